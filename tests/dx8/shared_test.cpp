// The scenes the Direct3D 5 driver's tests draw too (tests/d3d5), here
// through this driver: the pixels both give.
#include "tests/dx8/scenes.h"

using namespace dx8test;

namespace {

struct Dx8Shared : ::testing::Test {
  void SetUp() override {
    ASSERT_GT(Switch(640, 480, 32), 0);
    host().api.window(2);
    host().api.setstate(BRAXEL_CULL, 0);
  }
};

}  // namespace

TEST_F(Dx8Shared, Primitives) { ScenePrimitives(); }
TEST_F(Dx8Shared, TextureFormats) { SceneTextureFormats(); }
TEST_F(Dx8Shared, BlendRecipes) { SceneBlendRecipes(); }
TEST_F(Dx8Shared, Depth) { SceneDepth(); }
TEST_F(Dx8Shared, Culling) { SceneCulling(); }
TEST_F(Dx8Shared, Gouraud) { SceneGouraud(); }
TEST_F(Dx8Shared, DrawOrder) { SceneDrawOrder(); }
TEST_F(Dx8Shared, SplitViews) { SceneSplitViews(); }
