#include "lib/gfx/raster.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/palette.h"
#include "lib/gfx/shapes.h"
#include "tests/gfx/blitfixture.h"

namespace {

constexpr uint32_t kSentinel8 = 0xEE;

class RasterTest : public BlitTest {
 protected:
  // The window's sentinel value at its depth.
  static uint32_t sentinel(int depth) {
    switch (depth) {
      case 8: return 0xEE;
      case 15:
      case 16: return 0xEEEE;
      case 24: return 0xEEEEEE;
      default: return 0xEEEEEEEE;
    }
  }
  static uint8_t nativetype(int depth) {
    switch (depth) {
      case 8: return SHAPE_8BIT;
      case 15: return SHAPE_1555;
      case 16: return SHAPE_565;
      case 24: return SHAPE_24BIT;
      default: return SHAPE_32BIT;
    }
  }
  // Texel value of (x, y) in a 16 x 16 texture: distinct, never 0, and in
  // wide types spread over every byte.
  static uint32_t texelvalue(int depth, int x, int y) {
    const uint32_t k = uint32_t(y * 16 + x + 1);
    switch (depth) {
      case 8: return k;
      case 15: return k * 0x41 & 0x7FFF;
      case 16: return k * 0x101 & 0xFFFF;
      case 24: return k * 0x10101;
      default: return k * 0x1010101;
    }
  }
  uint8_t* gridtexture(int depth) {
    std::vector<uint32_t> p;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) p.push_back(texelvalue(depth, x, y));
    return shape(nativetype(depth), 16, 16, p);
  }
  // Screen-space coordinates: pixel (x, y) samples texel (x, y), half a
  // texel in, so that the rounding of crossings does not move a sample
  // across a texel boundary.
  static std::vector<TexCoord> identity(const std::vector<PolyVertex>& v) {
    std::vector<TexCoord> t;
    for (const PolyVertex& p : v) t.push_back({p.x * 65536 + 0x8000, p.y * 65536 + 0x8000});
    return t;
  }
  int draw(const uint8_t* tex, const std::vector<PolyVertex>& v, int32_t winding = 0, int32_t mode = 0) {
    const std::vector<TexCoord> t = identity(v);
    return drawtexpoly(tex, int32_t(v.size()), t.data(), v.data(), winding, mode);
  }
  // Every pixel of the window: drawn ones show texel (x, y), the rest the
  // sentinel.
  template <typename Inside>
  void expectgrid(const ImageWindow* w, Inside inside) {
    for (int y = 0; y < w->height; y++)
      for (int x = 0; x < w->width; x++)
        ASSERT_EQ(px(w, x, y), inside(x, y) ? texelvalue(w->depth, x, y) : sentinel(w->depth))
            << "depth " << int(w->depth) << " at " << x << "," << y;
  }
};

// (0, 0), (10, 0), (0, 10): scanlines 0 to 9, 10 pixels down to 1; right
// edges and the bottom scanline are exclusive.
bool inside_triangle(int x, int y) { return y < 10 && x < 10 - y; }

TEST_F(RasterTest, TriangleAtEveryDepth) {
  for (int depth : {8, 15, 16, 24, 32}) {
    ImageWindow* w = window(16, 12, depth);
    const uint8_t* tex = gridtexture(depth);
    for (int32_t winding : {0, 1}) {
      std::memset(w->base + 16, 0xEE, size_t(w->pitch) * 12);
      EXPECT_EQ(draw(tex, {{0, 0}, {10, 0}, {0, 10}}, winding), 1) << depth;
      expectgrid(w, inside_triangle);
    }
    // The same triangle listed the other way round, walked by its winding.
    std::memset(w->base + 16, 0xEE, size_t(w->pitch) * 12);
    EXPECT_EQ(draw(tex, {{0, 10}, {10, 0}, {0, 0}}), 1);
    expectgrid(w, inside_triangle);
  }
}

TEST_F(RasterTest, ClippedAgainstTheClipRectangle) {
  struct Case {
    ClipRect clip;
  };
  const Case cases[] = {{{3, 0, 16, 12}}, {{0, 3, 16, 6}}, {{2, 2, 6, 8}}, {{0, 0, 5, 12}}};
  for (int depth : {8, 16}) {
    ImageWindow* w = window(16, 12, depth);
    const uint8_t* tex = gridtexture(depth);
    for (const Case& c : cases) {
      setclip(0, 0, 16, 12);
      std::memset(w->base + 16, 0xEE, size_t(w->pitch) * 12);
      setclip(c.clip.x0, c.clip.y0, c.clip.x1, c.clip.y1);
      EXPECT_EQ(draw(tex, {{0, 0}, {10, 0}, {0, 10}}), 1);
      expectgrid(w, [&](int x, int y) {
        return inside_triangle(x, y) && x >= c.clip.x0 && x < c.clip.x1 && y >= c.clip.y0 && y < c.clip.y1;
      });
    }
  }
}

TEST_F(RasterTest, OneScanlineQuadDrawsOneSpan) {
  ImageWindow* w = window(16, 8, 16);
  const uint8_t* tex = gridtexture(16);
  for (int32_t winding : {0, 1, -1}) {
    std::memset(w->base + 16, 0xEE, size_t(w->pitch) * 8);
    const std::vector<PolyVertex> v = {{2, 5}, {8, 5}, {12, 5}, {4, 5}};
    std::vector<TexCoord> t;
    for (const PolyVertex& p : v) t.push_back({p.x * 65536, 0});
    EXPECT_EQ(drawtexpoly(tex, 4, t.data(), v.data(), winding, 0), 1);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++)
        ASSERT_EQ(px(w, x, y), y == 5 && x >= 2 && x < 12 ? texelvalue(16, x, 0) : 0xEEEEu) << x << "," << y;
  }
}

TEST_F(RasterTest, TextureShapeOnAQuad) {
  // A 2 x 2 texture stretched over a 4 x 4 square: each texel covers 2 x 2.
  ImageWindow* w = window(6, 6, 8);
  const uint8_t* tex = shape(SHAPE_8BIT, 2, 2, {1, 2, 3, 4});
  const PolyVertex v[4] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
  EXPECT_EQ(drawtexshape(tex, v, 0, 0), 1);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++) {
      const bool in = x >= 1 && x < 5 && y >= 1 && y < 5;
      const uint32_t want = in ? 1 + (x - 1) / 2 + 2 * ((y - 1) / 2) : kSentinel8;
      ASSERT_EQ(px(w, x, y), want) << x << "," << y;
    }
  // The same through pointers to the vertices.
  std::memset(w->base + 16, 0xEE, size_t(w->pitch) * 6);
  const PolyVertex* ptrs[4] = {&v[0], &v[1], &v[2], &v[3]};
  const TexCoord t[4] = {{0, 0}, {0x1FFFF, 0}, {0x1FFFF, 0x1FFFF}, {0, 0x1FFFF}};
  EXPECT_EQ(drawtexpolyptr(tex, 4, t, ptrs, 0, 0), 1);
  EXPECT_EQ(px(w, 4, 4), 4u);
  EXPECT_EQ(px(w, 1, 1), 1u);
}

TEST_F(RasterTest, TextureOfAnotherTypeIsConverted) {
  ImageWindow* w = window(4, 4, 16);
  const uint8_t* tex = shape(SHAPE_32BIT, 1, 1, {0xFFFF0000});
  const PolyVertex v[4] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};
  EXPECT_EQ(drawtexshape(tex, v, 0, 0), 1);
  EXPECT_EQ(px(w, 0, 0), 0xF800u);
  EXPECT_EQ(px(w, 3, 1), 0xF800u);
  EXPECT_EQ(px(w, 0, 2), 0xEEEEu);
}

TEST_F(RasterTest, ModesPassToTheSpans) {
  // Mode 1 in a 16-bit window skips texel 0; in an 8-bit window texel 255.
  ImageWindow* w16 = window(4, 1, 16);
  const uint8_t* t16 = shape(SHAPE_565, 2, 1, {0, 0x1234});
  const PolyVertex line[4] = {{0, 0}, {4, 0}, {4, 1}, {0, 1}};
  EXPECT_EQ(drawtexshape(t16, line, 0, 1), 1);
  EXPECT_EQ(px(w16, 0, 0), 0xEEEEu);
  EXPECT_EQ(px(w16, 1, 0), 0xEEEEu);
  EXPECT_EQ(px(w16, 2, 0), 0x1234u);
  ImageWindow* w8 = window(4, 1, 8);
  const uint8_t* t8 = shape(SHAPE_8BIT, 2, 1, {255, 9});
  EXPECT_EQ(drawtexshape(t8, line, 0, 1), 1);
  EXPECT_EQ(px(w8, 1, 0), 0xEEu);
  EXPECT_EQ(px(w8, 3, 0), 9u);
  EXPECT_EQ(drawtexshape(t8, line, 0, 8), 0);
  EXPECT_EQ(drawtexshape(t8, line, 0, -1), 0);
}

TEST_F(RasterTest, FilteredModeInEightBitWindows) {
  // A grey texture filters to itself in every cell; alpha 0xFE over a black
  // palette entry adds nothing.
  std::vector<uint8_t> inv(32768, 0);
  inversetable = inv.data();
  inv[inversecell(0x808080)] = 42;
  ImageWindow* w = window(8, 6, 8);
  const uint8_t* tex = shape(SHAPE_32BIT, 2, 2, std::vector<uint32_t>(4, 0xFF808080));
  const PolyVertex v[4] = {{2, 2}, {6, 2}, {6, 4}, {2, 4}};
  EXPECT_EQ(drawtexshape(tex, v, 0, 3), 1);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++)
      ASSERT_EQ(px(w, x, y), x >= 2 && x < 6 && y >= 2 && y < 4 ? 42u : kSentinel8) << x << "," << y;
  inversetable = nullptr;
}

TEST_F(RasterTest, NothingToDrawLeavesTheWindowAlone) {
  ImageWindow* w = window(16, 12, 16);
  const uint8_t* tex = gridtexture(16);
  setclip(2, 2, 12, 10);
  const std::vector<uint8_t> before(w->base + 16, w->base + 16 + w->pitch * 12);
  struct Case {
    std::vector<PolyVertex> v;
    int32_t winding;
  };
  const Case cases[] = {
      {{{-9, 0}, {1, 0}, {-9, 10}}, 0},               // wholly left of x0
      {{{12, 0}, {15, 0}, {13, 5}}, 0},               // wholly right
      {{{0, 10}, {10, 10}, {0, 11}}, 0},              // wholly below
      {{{0, -5}, {10, -5}, {0, 2}}, 0},               // above: y0 is reached only at its exclusive end
      {{{2, 2}, {6, 6}, {9, 9}}, 0},                  // no area
      {{{2, 2}, {6, 6}, {9, 9}}, 1},                  // no area, winding given
      {{{4, 4}, {4, 4}, {4, 4}, {4, 4}}, 0},          // a point
      {{{3, 3}, {8, 3}}, 0},                          // two vertices
      {{{INT32_MIN, INT32_MIN}, {INT32_MIN + 5, INT32_MIN}, {INT32_MIN, INT32_MIN + 5}}, 0},
      {{{INT32_MAX - 5, INT32_MAX}, {INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX - 5}}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<TexCoord> t(c.v.size(), TexCoord{0, 0});
    EXPECT_EQ(drawtexpoly(tex, int32_t(c.v.size()), t.data(), c.v.data(), c.winding, 0), 0) << c.v[0].x;
    ASSERT_EQ(std::memcmp(before.data(), w->base + 16, before.size()), 0) << c.v[0].x;
  }
}

TEST_F(RasterTest, HugeCoordinatesFillTheClipRectangleOnly) {
  ImageWindow* w = window(16, 12, 32);
  const uint8_t* tex = shape(SHAPE_32BIT, 2, 2, std::vector<uint32_t>(4, 0x11223344));
  setclip(2, 3, 12, 10);
  const PolyVertex v[3] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {0, INT32_MAX}};
  // Texture coordinates far outside the texture are held at its edges.
  const TexCoord t[3] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {0, INT32_MAX}};
  EXPECT_EQ(drawtexpoly(tex, 3, t, v, 0, 0), 1);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 16; x++)
      ASSERT_EQ(px(w, x, y), x >= 2 && x < 12 && y >= 3 && y < 10 ? 0x11223344u : 0xEEEEEEEEu) << x << "," << y;
}

TEST_F(RasterTest, NonConvexPolygonStopsEarly) {
  ImageWindow* w = window(20, 12, 8);
  const uint8_t* tex = gridtexture(8);
  // An M: the right chain turns upwards at (12, 8).
  EXPECT_EQ(draw(tex, {{0, 0}, {16, 0}, {12, 8}, {8, 2}, {4, 8}}), -1);
  EXPECT_EQ(px(w, 8, 0), texelvalue(8, 8, 0));  // scanlines before the stop stay
  EXPECT_EQ(px(w, 8, 9), kSentinel8);
}

TEST(Reciprocals, IntegerTableBuiltOnce) {
  initreciptbl();
  EXPECT_EQ(reciptbl[0], 0u);
  EXPECT_EQ(reciptbl[1], 0x40000001u);
  EXPECT_EQ(reciptbl[3], 0x15555556u);  // 2^32 / 12 = 357913941
  EXPECT_EQ(reciptbl[1023], 0x100402u);
  reciptbl[5] = 0;
  initreciptbl();
  EXPECT_EQ(reciptbl[5], 0u);
  reciptbl[5] = uint32_t((uint64_t(1) << 32) / 20 + 1);
}

}  // namespace
