#include "lib/gfx/scaleblit.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "tests/gfx/blitfixture.h"

namespace {

class Stretch : public BlitTest {
 protected:
  std::vector<uint32_t> row(const ImageWindow* w, int y = 0) {
    std::vector<uint32_t> out;
    for (int x = 0; x < w->width; x++) out.push_back(px(w, x, y));
    return out;
  }
};

using Row = std::vector<uint32_t>;
constexpr uint32_t S = 0xEE;

// One-row cases on an 8-bit window of 10 columns, sampled by hand from
// u0 = sx / 2 (mirrored: (width << 16) + sx / 2) and step sx.
TEST_F(Stretch, SamplingTable) {
  struct Case {
    const char* what;
    std::vector<uint32_t> shape;
    int32_t x, width, clipx0;
    Row expect;
  } cases[] = {
      {"4 to 8: every column twice", {1, 2, 3, 4}, 0, 8, 0, {1, 1, 2, 2, 3, 3, 4, 4, S, S}},
      {"5 to 2: columns 1 and 3", {10, 11, 12, 13, 14}, 0, 2, 0, {11, 13, S, S, S, S, S, S, S, S}},
      {"mirrored, same size", {1, 2, 3, 4}, 3, -4, 0, {S, S, S, 4, 3, 2, 1, S, S, S}},
      {"mirrored, doubled", {1, 2, 3, 4}, 0, -8, 0, {4, 4, 3, 3, 2, 2, 1, 1, S, S}},
      // 5 to 20 from x = -10: u = 8192 + 10 x 16384 at the edge, i.e. 2.625.
      {"10 left of the clip edge", {10, 11, 12, 13, 14}, -10, 20, 0, {12, 12, 13, 13, 13, 13, 14, 14, 14, 14}},
      {"clip edge at 2", {10, 11, 12, 13, 14}, -10, 20, 2, {S, S, 13, 13, 13, 13, 14, 14, 14, 14}},
      {"right edge", {1, 2, 3, 4}, 7, 8, 0, {S, S, S, S, S, S, S, 1, 1, 2}},
      {"zero width", {1, 2, 3, 4}, 0, 0, 0, {S, S, S, S, S, S, S, S, S, S}},
      {"wholly left", {1, 2, 3, 4}, -8, 8, 0, {S, S, S, S, S, S, S, S, S, S}},
      {"wholly right", {1, 2, 3, 4}, 10, 3, 0, {S, S, S, S, S, S, S, S, S, S}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t* s = shape(SHAPE_8BIT, int(c.shape.size()), 1, c.shape);
    ImageWindow* w = window(10, 1, 8);
    setclip(c.clipx0, 0, 10, 1);
    stretchshape(s, c.x, 0, c.width, 1);
    EXPECT_EQ(row(w), c.expect);
  }
}

TEST_F(Stretch, RowsMirrorAndClip) {
  const uint8_t* s = shape(SHAPE_8BIT, 1, 3, {1, 2, 3});
  ImageWindow* w = window(1, 6, 8);
  stretchshape(s, 0, 0, 1, -3);
  EXPECT_EQ(px(w, 0, 0), 3u);
  EXPECT_EQ(px(w, 0, 1), 2u);
  EXPECT_EQ(px(w, 0, 2), 1u);
  EXPECT_EQ(px(w, 0, 3), S);
  // 3 rows to 6 from y = -2: rows 2..5 of the doubled image.
  w = window(1, 6, 8);
  stretchshape(s, 0, -2, 1, 6);
  const Row expect = {2, 2, 3, 3, S, S};
  Row got;
  for (int y = 0; y < 6; y++) got.push_back(px(w, 0, y));
  EXPECT_EQ(got, expect);
  stretchshape(s, 0, 0, 1, 0);
  EXPECT_EQ(px(w, 0, 5), S);
}

// 2 x 2 doubled and mirrored on every depth; the 4-bit window is drawn
// from an odd column.
TEST_F(Stretch, EveryDepth) {
  struct Case {
    uint8_t type;
    int32_t depth;
    uint32_t p[4];
    int32_t x;
  } cases[] = {
      {SHAPE_8BIT, 8, {1, 2, 3, 4}, 0},
      {SHAPE_565, 16, {0x1234, 0xF800, 0x07E0, 0x001F}, 0},
      {SHAPE_1555, 15, {0x8001, 0x7C00, 0x83E0, 0x0000}, 0},
      {SHAPE_24BIT, 24, {0x010203, 0xA0B0C0, 0x0F0E0D, 0xFFFFFF}, 0},
      {SHAPE_32BIT, 32, {0x01020304, 0xA0B0C0D0, 0x00000000, 0xFFFFFFFF}, 0},
      {SHAPE_4BIT, 4, {1, 2, 3, 4}, 1},
  };
  for (const Case& c : cases) {
    for (int mirror : {0, 1}) {
      SCOPED_TRACE(testing::Message() << int(c.type) << (mirror ? " mirrored" : ""));
      const uint8_t* s = shape(c.type, 2, 2, {c.p[0], c.p[1], c.p[2], c.p[3]});
      ImageWindow* w = window(6, 5, c.depth);
      const uint32_t sentinel = px(w, 0, 0);
      stretchshape(s, c.x, 0, mirror ? -4 : 4, mirror ? -4 : 4);
      for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++) {
          const int dx = x - c.x;
          uint32_t want = sentinel;
          if (dx >= 0 && dx < 4 && y < 4) {
            const int sx = mirror ? 1 - dx / 2 : dx / 2, sy = mirror ? 1 - y / 2 : y / 2;
            want = c.p[sy * 2 + sx];
          }
          ASSERT_EQ(px(w, x, y), want) << x << "," << y;
        }
    }
  }
}

TEST_F(Stretch, IndexShapeOnSixteenBitsDrawsEveryIndex) {
  std::vector<uint8_t> pal(256 * 3, 0);
  pal[3] = 255;                                  // entry 1 red
  pal[765] = pal[766] = pal[767] = 255;          // entry 255 white, made 0 by the 16-bit table
  const uint8_t* s = shape(SHAPE_8BIT, 2, 1, {1, 255}, {palettebody(ATT_PAL8, 256, pal)});
  ImageWindow* w = window(5, 1, 16);
  stretchshape(s, 0, 0, 4, 1);
  EXPECT_EQ(row(w), (Row{0xF800, 0xF800, 0, 0, 0xEEEE}));
}

TEST_F(Stretch, ConvertedCopyIsFreed) {
  const uint8_t* s = shape(SHAPE_565, 1, 1, {0xF800});
  screenpalette[6] = 0xFFFF0000;
  ImageWindow* w = window(2, 1, 8);
  const int32_t before = freememtotal();
  stretchshape(s, 0, 0, 2, 1);
  EXPECT_EQ(row(w), (Row{6, 6}));
  stretchshape(s, 5, 0, 2, 1);
  EXPECT_EQ(freememtotal(), before);
}

// Rows wider than the step table are drawn in pieces: 4 to 2000 columns,
// sx = (4 << 16) / 2000 = 131, column i = (65 + 131 i) >> 16.
TEST_F(Stretch, RowsWiderThanTheStepTable) {
  const uint8_t* s = shape(SHAPE_8BIT, 4, 1, {1, 2, 3, 4});
  ImageWindow* w = window(2000, 1, 8);
  stretchshape(s, 0, 0, 2000, 1);
  const struct {
    int x;
    uint32_t v;
  } spots[] = {{0, 1}, {499, 1}, {500, 2}, {1500, 3}, {1501, 4}, {1551, 4}, {1552, 4}, {1999, 4}};
  for (auto p : spots) EXPECT_EQ(px(w, p.x, 0), p.v) << p.x;
}

// Sizes far beyond the shape's: the step truncates to 0 and a mirrored start
// names the column past the edge; the sample stays inside the shape.
TEST_F(Stretch, ExtremeSizesStayInsideTheShape) {
  std::vector<uint8_t> one(16 + 1, 0);
  one[0] = SHAPE_8BIT;
  one[4] = 1, one[6] = 1, one[16] = 9;
  ImageWindow* w = window(8, 4, 8);
  // Keeps the window's pixels out of the fence around the next block.
  void* spacer = allocmem("spacer", 256, 0);
  {
    Fenced f(one);
    stretchshape(f.data(), -50000, -50000, -100000, -100000);
    for (int y = 0; y < 4; y++) EXPECT_EQ(row(w, y), Row(8, 9));
    stretchshape(f.data(), -2000000000, 0, 2100000000, 2);
    EXPECT_EQ(px(w, 0, 0), 9u);
  }
  freemem(spacer);
}

TEST_F(Stretch, HotSpotScalesWithTheShape) {
  const uint8_t* s = shape(SHAPE_8BIT, 4, 4, std::vector<uint32_t>(16, 0), {}, 1, 1);
  // Only the top-left pixel marked.
  const_cast<uint8_t*>(s)[16] = 7;
  ImageWindow* w = window(10, 10, 8, 0);
  stretchshapehot(s, 5, 5, 8, 8);  // hot spot (1, 1) x 2.0
  EXPECT_EQ(px(w, 3, 3), 7u);
  EXPECT_EQ(px(w, 2, 3), 0u);
  // 3 wide to 4: scale 87381; hot x 2 moves 2.67, rounded to 3.
  const uint8_t* t = shape(SHAPE_8BIT, 3, 1, {7, 0, 0}, {}, 2, 0);
  w = window(10, 1, 8, 0);
  stretchshapehotwh(4, 1, t, 5, 0);
  EXPECT_EQ(px(w, 2, 0), 7u);
  // Mirrored: (3 - 2) x 1.33 = 1; the left source column is now rightmost.
  w = window(10, 1, 8, 0);
  stretchshapehot(t, 5, 0, -4, 1);
  EXPECT_EQ(row(w), (Row{0, 0, 0, 0, 0, 0, 0, 7, 0, 0}));
  // At the shape's own 12-bit position.
  const uint8_t* p = shape(SHAPE_8BIT, 1, 1, {4}, {}, 0, 0, uint16_t(0x3000 | 2), 0);
  stretchshapeposwh(2, 1, p);
  EXPECT_EQ(px(w, 2, 0), 4u);
  EXPECT_EQ(px(w, 3, 0), 4u);
}

TEST_F(Stretch, StepTableRule) {
  int32_t t[6] = {-1, -1, -1, -1, -1, -1};
  // u 1.5 step 1, v 2 step 0.5, stride 8: count 3 fills 4 entries.
  buildsteptable(t, 0x18000, 0x20000, 0x10000, 0x8000, 8, 3);
  EXPECT_EQ((std::vector<int32_t>(t, t + 6)), (std::vector<int32_t>{17, 18, 27, 28, -1, -1}));
  buildsteptable(t, 0, 0, 0, 0, 8, 0);
  EXPECT_EQ(t[0], 17);
}

// The spans the scaled blit does not choose, driven directly.
TEST_F(Stretch, UnchosenSpans) {
  ImageWindow* w = window(4, 1, 8, 1);
  const uint8_t src[4] = {5, 254, 255, 3};
  const int32_t steps[4] = {0, 1, 2, 3};
  setspansource(src, steps);
  spanshade(w->rowrun[0], 0, 3);
  EXPECT_EQ(row(w), (Row{5, 0x9E, 1, 1}));
  spanblend(w->rowrun[0], 0, 4);  // no blend table: nothing
  EXPECT_EQ(row(w), (Row{5, 0x9E, 1, 1}));
  uint8_t rows[256][256] = {};
  const uint8_t* table[256];
  for (int i = 0; i < 256; i++) table[i] = rows[i];
  rows[3][1] = 0x44;
  setblendtable(table);
  spanblend(w->rowrun[0] + 3, 3, 1);
  EXPECT_EQ(px(w, 3, 0), 0x44u);
  setblendtable(nullptr);

  const uint8_t idx[4] = {253, 254, 255, 3};
  clut16table[3] = 0x1234;
  ImageWindow* w16 = window(4, 1, 16, 0xFF);
  setspansource(idx, steps);
  spanindex16shade(w16->rowrun[0], 0, 4);
  EXPECT_EQ(row(w16), (Row{0xFFFF - 0x39E7, 0x7BEF, 0xFFFF, 0x1234}));
  setspansource(nullptr, nullptr);
}

}  // namespace
