// The polygon clipper: trivial accepts and rejects, cuts at the view's
// edges and depth limits, and polygons that straddle the camera plane.
#include "game/braxel/clipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/braxel/viewlayout.h"
#include "include/compat.h"
#include "tests/game_braxel/recorddriver.h"

namespace {

BraxelVertex sv(float x, float y, float w = 0.5f, uint32_t colour = 0xFF404040u, float u = 0, float v = 0) {
  BraxelVertex r{};
  r.x = x, r.y = y, r.oow = w, r.z = 0.5f, r.colour = colour, r.u = u, r.v = v;
  Clip_SetCode(r, Clip_Outcode(r));
  return r;
}

ViewVertex at(float x, float y, float z, float u = 0, float v = 0, uint32_t colour = 0xFF808080u) {
  ViewVertex r{};
  r.x = int32_t(std::lround(x * 65536.0)), r.y = int32_t(std::lround(y * 65536.0)),
  r.z = int32_t(std::lround(z * 65536.0));
  const ViewProjection& p = Draw_gProjection;
  r.screen.oow = 1.0f / z;
  r.screen.x = p.centreX + p.scaleX * x / z;
  r.screen.y = p.centreY + p.scaleY * y / z;
  r.screen.colour = colour;
  r.screen.u = u, r.screen.v = v;
  Clip_SetCode(r.screen, Clip_Outcode(r.screen));
  return r;
}

class Clipper : public ::testing::Test {
 protected:
  void SetUp() override {
    recdriver::install();
    Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
  }
  void TearDown() override { recdriver::uninstall(); }

  std::vector<BraxelVertex> drawn() {
    std::vector<BraxelVertex> all;
    for (const auto& c : recdriver::calls())
      if (c.op == BRAXEL_kDrawTri || c.op == BRAXEL_kDrawQuad)
        all.insert(all.end(), c.vertices.begin(), c.vertices.end());
    return all;
  }
  void expectInsideBounds() {
    const ClipBounds& b = Clip_gBounds;
    for (const BraxelVertex& v : drawn()) {
      EXPECT_GE(v.x, b.left - 1e-3f);
      EXPECT_LE(v.x, b.right + 1e-3f);
      EXPECT_GE(v.y, b.top - 1e-3f);
      EXPECT_LE(v.y, b.bottom + 1e-3f);
      EXPECT_GT(v.oow, 0.0f);
      EXPECT_LE(v.oow, b.nearW);
      EXPECT_GE(v.oow, b.farW * (1 - 1e-5f));
    }
  }
};

TEST_F(Clipper, TrivialCasesTouchTheDriverOnceOrNotAtAll) {
  Clip_SetBounds(0, 0, 640, 480);
  struct Case {
    float x[4], y[4];
    const char* expect;
  };
  const Case cases[] = {
      {{-40, -10, -10, -40}, {10, 10, 50, 50}, ""},      // all left
      {{10, 50, 50, 10}, {500, 500, 540, 540}, ""},      // all below
      {{10, 50, 50, 10}, {10, 10, 50, 50}, "drawquad"},  // inside
      // Over the top-left corner: a triangle, and a quadrilateral (one
      // vertex exactly on the left bound, kept twice).
      {{-10, -5, 5, -10}, {-10, -10, 5, 5}, "drawtri drawtri drawtri"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    BraxelVertex v[4];
    for (int k = 0; k < 4; k++) v[k] = sv(c.x[k], c.y[k]);
    recdriver::clear();
    Clip_DrawTexQuad(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(recdriver::trace(), c.expect);
    expectInsideBounds();
  }
}

TEST_F(Clipper, ATriangleOverTheLeftEdgeBecomesAFanSharingItsFirstVertex) {
  Clip_SetBounds(0, 0, 640, 480);
  // Depth differs per vertex, so u must come out perspective-correct.
  // A tinted polygon: each colour byte is carried through the cut.
  BraxelVertex a = sv(-100, 100, 0.5f, 0xFF204060u, 0, 0);
  BraxelVertex b = sv(100, 100, 0.25f, 0x80A0C0E0u, 1, 0);
  BraxelVertex c = sv(100, 200, 0.25f, 0x40A0C0E0u, 1, 1);
  Clip_DrawTexTri(&a, &b, &c);
  const auto tris = recdriver::of(BRAXEL_kDrawTri);
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_EQ(std::memcmp(&tris[0].vertices[0], &tris[1].vertices[0], sizeof(BraxelVertex)), 0);
  expectInsideBounds();
  for (const auto& t : tris)
    for (const BraxelVertex& v : t.vertices)
      if (v.x == 0.0f) EXPECT_EQ(v.colour >> 24, 0xFFu) << "every cut vertex takes a's alpha";
  // The new vertex on edge a-b at x = 0: half way on the screen, where w
  // is (0.5 + 0.25) / 2 and u = (0 * 0.5 + 0.5 * 1 * 0.25) / w.
  bool found = false;
  for (const auto& t : tris)
    for (const BraxelVertex& v : t.vertices)
      if (v.x == 0.0f && std::fabs(v.y - 100.0f) < 1e-3f) {
        found = true;
        EXPECT_NEAR(v.oow, 0.375f, 1e-6f);
        EXPECT_NEAR(v.u, 0.125f / 0.375f, 1e-5f);
        EXPECT_EQ(v.colour & 0xFFFFFF, 0x6080A0u);  // each byte half way, the differences truncated
      }
  EXPECT_TRUE(found);
}

TEST_F(Clipper, ATriangleCutToNothingDrawsNothing) {
  Clip_SetBounds(0, 0, 640, 480);
  // Left, above and above-left of the top-left corner, sharing no outcode
  // bit, with the corner itself outside.
  BraxelVertex a = sv(-10, 5), b = sv(5, -10), c = sv(-10, -10);
  Clip_DrawTexTri(&a, &b, &c);
  EXPECT_EQ(recdriver::trace(), "");
}

TEST_F(Clipper, UntexturedPolygonsKeepTheirColoursAndMayUseTheFixedDepthDraws) {
  Clip_SetBounds(0, 0, 640, 480);
  BraxelVertex v[4] = {sv(-100, 10, 0.5f, 0xFFFF0000u), sv(100, 10, 0.5f, 0xFF0000FFu), sv(100, 50, 0.5f, 0xFF0000FFu),
                       sv(-100, 50, 0.5f, 0xFFFF0000u)};
  Clip_DrawColourQuad(&v[0], &v[1], &v[2], &v[3]);
  bool half = false;
  for (const BraxelVertex& x : drawn())
    if (x.x == 0.0f) half = half || ((x.colour >> 16) & 0xFF) == 0x80 || ((x.colour >> 16) & 0xFF) == 0x7F;
  EXPECT_TRUE(half) << "red runs from 255 to 0 across the cut";
  expectInsideBounds();
  static int32_t fixed = 0;
  fixed = 0;
  Compat_gHooks.drawtrifixedw = [](const BraxelVertex*, const BraxelVertex*, const BraxelVertex*) -> int32_t {
    return ++fixed;
  };
  recdriver::clear();
  Clip_DrawColourQuad(&v[0], &v[1], &v[2], &v[3]);
  EXPECT_GT(fixed, 0);
  EXPECT_TRUE(recdriver::of(BRAXEL_kDrawTri).empty());
  Compat_gHooks = CompatHooks{};
}

// A polygon through the camera plane: one vertex behind the camera. The
// near cut happens in view space, so every vertex drawn is a point of the
// polygon in front of the camera and on the screen.
TEST_F(Clipper, APolygonStraddlingTheCameraPlaneGivesOnlyVerticesOfThePolygon) {
  struct Case {
    float p[3][3];
    size_t tris;  // triangles drawn
  };
  const Case cases[] = {
      // One vertex behind: the front part is a quadrilateral on the screen.
      {{{0, -0.3f, -2}, {-1, -0.3f, 5}, {1, -0.3f, 10}}, 2},
      // Two behind: a triangle.
      {{{0, -0.3f, 6}, {-1, -0.3f, -3}, {1, -0.3f, -2}}, 1},
      // Behind and wide: the near cut's vertices fall off the screen's
      // sides too and are cut again.
      {{{0, -0.3f, -2}, {-30, -0.3f, 4}, {30, -0.3f, 4}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p[0][2]);
    ViewVertex v[3];
    for (int k = 0; k < 3; k++) v[k] = at(c.p[k][0], c.p[k][1], c.p[k][2], float(k == 1), float(k == 2));
    ViewVertex* const tri[3] = {&v[0], &v[1], &v[2]};
    recdriver::clear();
    Clip_DrawPolyTri(tri);
    const auto tris = recdriver::of(BRAXEL_kDrawTri);
    if (c.tris)
      EXPECT_EQ(tris.size(), c.tris);
    else
      EXPECT_GE(tris.size(), 2u);
    expectInsideBounds();
    // Each drawn vertex, taken back to view space, lies in the triangle's
    // plane and inside it, with the u, v of that point.
    const ViewProjection& pr = Draw_gProjection;
    double P[3][3];
    for (int k = 0; k < 3; k++)
      for (int j = 0; j < 3; j++) P[k][j] = c.p[k][j];
    for (const BraxelVertex& s : drawn()) {
      const double z = 1.0 / s.oow;
      const double q[3] = {(s.x - pr.centreX) * z / pr.scaleX, (s.y - pr.centreY) * z / pr.scaleY, z};
      // Barycentric coordinates by least squares on the plane: solve q =
      // P0 + a (P1 - P0) + b (P2 - P0).
      double e1[3], e2[3], d[3];
      for (int j = 0; j < 3; j++) e1[j] = P[1][j] - P[0][j], e2[j] = P[2][j] - P[0][j], d[j] = q[j] - P[0][j];
      auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
      const double a11 = dot(e1, e1), a12 = dot(e1, e2), a22 = dot(e2, e2), b1 = dot(e1, d), b2 = dot(e2, d);
      const double det = a11 * a22 - a12 * a12;
      const double a = (b1 * a22 - b2 * a12) / det, b = (a11 * b2 - a12 * b1) / det;
      double off = 0;
      for (int j = 0; j < 3; j++) off += std::pow(P[0][j] + a * e1[j] + b * e2[j] - q[j], 2);
      EXPECT_LT(std::sqrt(off), 1e-3) << "off the polygon's plane";
      EXPECT_GE(a, -1e-4);
      EXPECT_GE(b, -1e-4);
      EXPECT_LE(a + b, 1 + 1e-4);
      EXPECT_NEAR(s.u, a, 1e-3);
      EXPECT_NEAR(s.v, b, 1e-3);
      EXPECT_GE(z, 1.0 - 1e-4) << "behind the near limit";
    }
  }
}

TEST_F(Clipper, TheFarLimitCutsAtW1Over499) {
  ViewVertex v[3] = {at(0, -1, 100), at(-10, -1, 900), at(10, -1, 900)};
  ViewVertex* const tri[3] = {&v[0], &v[1], &v[2]};
  Clip_DrawPolyTri(tri);
  // One vertex in front of the limit: a smaller triangle.
  ASSERT_EQ(recdriver::of(BRAXEL_kDrawTri).size(), 1u);
  expectInsideBounds();
  int32_t atFar = 0;
  for (const BraxelVertex& s : drawn())
    if (s.oow == Clip_kFarW) {
      ++atFar;
      EXPECT_EQ(s.z, 1.0f);
    }
  EXPECT_GT(atFar, 0);
}

TEST_F(Clipper, TheReciprocalKeepsTheSignAndIsExactToSinglePrecision) {
  Clip_InitReciprocalTable();
  for (float d : {1.0f, 1.5f, 2.0f, 3.0f, 65536.0f, 1e-3f, 123456.7f, 7.0e6f, -1.0f, -3.0f, -65536.0f * 4}) {
    SCOPED_TRACE(d);
    EXPECT_NEAR(Clip_Reciprocal(d) * d, 1.0f, 2e-6f);
  }
}

}  // namespace
