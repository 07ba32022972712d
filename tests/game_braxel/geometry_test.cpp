// The geometry back end's projection of vertices into view vertices.
#include "game/braxel/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/braxel/clipper.h"
#include "game/braxel/viewlayout.h"

namespace {

constexpr int32_t kOne = 65536;
const FixMatrix kIdentity = {{{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}}};

TEST(Geometry, VerticesProjectWithTheViewsProjectionAndOutcodes) {
  Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
  const ViewProjection& p = Draw_gProjection;
  struct Case {
    FixVec v;
    float w;
    uint32_t code;
  };
  const Case cases[] = {
      {{0, 0, kOne}, 1.0f, Prim_kOutNear},  // one unit away: at the near limit
      {{0, 0, 2 * kOne}, 0.5f, 0},
      {{kOne / 4, -kOne / 4, 10 * kOne}, 0.1f, 0},
      {{0, 0, -3 * kOne}, -1.0f / 3, Prim_kOutNear},
      {{-20 * kOne, 0, 10 * kOne}, 0.1f, Prim_kOutLeft},
      {{20 * kOne, 20 * kOne, 10 * kOne}, 0.1f, Prim_kOutRight | Prim_kOutTop},
      {{0, -20 * kOne, 10 * kOne}, 0.1f, Prim_kOutBottom},
      {{0, 0, 600 * kOne}, 1.0f / 600, Prim_kOutFar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.z / double(kOne));
    ViewVertex out[1];
    Geom_ProjectVertices(kIdentity, {0, 0, 0}, 1, &c.v, out);
    EXPECT_NEAR(out[0].screen.oow, c.w, 1e-6f * std::fabs(c.w) + 1e-9f);
    EXPECT_EQ(Clip_Code(out[0].screen), c.code);
    EXPECT_EQ(out[0].behind, int16_t(c.code & Prim_kOutNear));
    EXPECT_EQ(out[0].z, c.v.z);
    if (!(c.code & Prim_kOutNear)) {
      EXPECT_NEAR(out[0].screen.x, p.centreX + p.scaleX * float(c.v.x) / float(c.v.z), 1e-3);
      EXPECT_NEAR(out[0].screen.y, p.centreY + p.scaleY * float(c.v.y) / float(c.v.z), 1e-3);
    }
  }
}

TEST(Geometry, ModelVerticesAreShiftedRotatedAndMoved) {
  Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
  // A quarter turn about y: model x becomes view -z and model z view x.
  const FixMatrix turn = {{{0, 0, -kOne}, {0, kOne, 0}, {kOne, 0, 0}}};
  const int16_t model[2][3] = {{256, 0, 0}, {0, 512, 768}};  // 1.0, 0, 0 and 0, 2.0, 3.0 units
  uint8_t bytes[12];
  std::memcpy(bytes, model, sizeof bytes);
  ViewVertex out[2];
  Geom_EmitVertices(turn, {0, 0, 10 * kOne}, 2, bytes, out);
  FixVec want0, want1;
  fixvecmat({kOne, 0, 0}, turn, want0);
  fixvecmat({0, 2 * kOne, 3 * kOne}, turn, want1);
  EXPECT_EQ(out[0].x, want0.x);
  EXPECT_EQ(out[0].z, want0.z + 10 * kOne);
  EXPECT_EQ(out[1].y, want1.y);
  EXPECT_EQ(out[1].z, want1.z + 10 * kOne);
  // Points are raised by an eighth of a unit and marked behind by z alone.
  const FixVec pts[2] = {{0, 0, 5 * kOne}, {0, 0, -kOne}};
  ViewVertex pv[2];
  Geom_ProjectPoints(kIdentity, {0, 0, 0}, 2, pts, pv);
  EXPECT_EQ(pv[0].y, kOne / 8);
  EXPECT_EQ(pv[0].behind, 0);
  EXPECT_EQ(pv[1].behind, 1);
}

}  // namespace
