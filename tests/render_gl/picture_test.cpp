// The render layer drawing through the real driver on the GL core: packets
// run by the executor, through the clipper, into the driver, and the target
// read back.
#include <gtest/gtest.h>

#include "game/braxel/drivertable.h"
#include "game/braxel/geometry.h"
#include "game/braxel/primpacket.h"
#include "game/braxel/viewlayout.h"
#include "tests/dx8/host.h"
#include "tests/render_gl/gamerow.h"

using namespace dx8test;

namespace {

constexpr int32_t kOne = 65536;
constexpr uint32_t kRed = 0xFFFF0000u;
// 3D polygons are shaded in grey: the clipper carries one grey level.
constexpr uint32_t kGrey = 0xFFC0C0C0u;

TEST(RenderPicture, AFlatQuadAndAGroundThroughTheCameraPlane) {
  ASSERT_GT(Switch(640, 480, 32), 0);
  BindGameRow();
  const Api& a = host().api;
  a.window(2);
  a.setstate(BRAXEL_BACKGROUNDCOLOUR, 0xFF000000);
  a.clearwindow();
  a.clip(0, 0, 640, 480);
  Draw_InitPrimHandlers();
  Draw_ForgetTexture();
  Draw_gExec.originX = Draw_gExec.originY = 0;
  Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);

  // The ground one unit below the eye, from 2 units behind the camera to
  // 20 ahead: the two far corners project, the near two are behind.
  const FixVec corners[4] = {
      {-3 * kOne, -kOne, 20 * kOne}, {3 * kOne, -kOne, 20 * kOne}, {3 * kOne, -kOne, -2 * kOne}, {-3 * kOne, -kOne, -2 * kOne}};
  const FixMatrix identity = {{{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}}};
  ViewVertex v[4];
  Geom_ProjectVertices(identity, {0, 0, 0}, 4, corners, v);
  PrimPoly ground{};
  ground.kind = Prim_kPolyQuadTinted;
  ground.sidedness = 2;
  ground.shading = kGrey;
  for (int k = 0; k < 4; k++) ground.vertex[k] = &v[k];
  // A red panel in the layout's top-left.
  PrimFlatQuad panel{};
  panel.kind = Prim_kFlatQuad;
  const int32_t c[8] = {20, 20, 120, 20, 120, 80, 20, 80};
  std::copy(c, c + 8, panel.corner);
  panel.colour = kRed;
  ground.next = &panel;
  Draw_RunPrimList(&ground);
  a.flushwindow();
  const Picture p = Read();
  Save(p, "ground_and_panel");

  auto ground_at = [&](uint32_t x, uint32_t y) { return Distance(p.rgb(x, y), 0xC0C0C0u) <= 2; };
  EXPECT_EQ(p.rgb(70, 50), 0xFF0000u) << "the panel";
  EXPECT_TRUE(ground_at(320, 470)) << "the ground just in front of the camera";
  EXPECT_TRUE(ground_at(320, 300)) << "the ground 5.5 units ahead";
  EXPECT_TRUE(ground_at(5, 470)) << "the ground fills the width near the camera";
  EXPECT_TRUE(ground_at(300, 262)) << "near its far edge, 20 units ahead";
  EXPECT_EQ(p.rgb(320, 252), 0u) << "past the far edge";
  EXPECT_EQ(p.rgb(5, 300), 0u) << "beside the ground";
  // Above the horizon there is no ground: nothing of the part behind the
  // camera comes back mirrored.
  int32_t lit = 0;
  for (uint32_t y = 0; y < 240; y++)
    for (uint32_t x = 130; x < 640; x++) lit += p.rgb(x, y) != 0;
  EXPECT_EQ(lit, 0);
  UnbindGameRow();
}

}  // namespace
