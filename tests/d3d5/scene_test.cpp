// The Direct3D 8 driver's shared scenes (tests/dx8/scenes.cpp) through this
// driver: the same pixels.
#include "tests/dx8/scenes.h"

using namespace dx8test;

namespace {

struct D3d5Scene : ::testing::Test {
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no scene runs without its mode.
    ASSERT_GT(Switch(640, 480, 32), 0);
    host().api.window(2);
    // With culling off, winding does not decide whether a primitive shows until a scene sets the
    // state itself.
    host().api.setstate(BRAXEL_CULL, 0);
  }
};

}  // namespace

TEST_F(D3d5Scene, Primitives) { ScenePrimitives(); }
TEST_F(D3d5Scene, TextureFormats) { SceneTextureFormats(); }
TEST_F(D3d5Scene, BlendRecipes) { SceneBlendRecipes(); }
TEST_F(D3d5Scene, Depth) { SceneDepth(); }
TEST_F(D3d5Scene, Culling) { SceneCulling(); }
TEST_F(D3d5Scene, Gouraud) { SceneGouraud(); }
TEST_F(D3d5Scene, DrawOrder) { SceneDrawOrder(); }
TEST_F(D3d5Scene, SplitViews) { SceneSplitViews(); }
