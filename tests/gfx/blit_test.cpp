#include "lib/gfx/blit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/scaleblit.h"
#include "lib/sys/window.h"
#include "tests/gfx/blitfixture.h"

namespace {

class Blits : public BlitTest {};

// Every blit of a shape clipped by hand: positions on each side of a clip
// rectangle, for each native pixel type (and the padded types).
TEST_F(Blits, CopyClipsEveryEdgePerType) {
  struct Type {
    uint8_t type;
    int32_t depth;
    uint32_t mult;  // spreads a small number over every byte of the pixel
  } types[] = {
      {SHAPE_8BIT, 8, 1},          {SHAPE_8BITPAD, 8, 1},       {SHAPE_565, 16, 0x0101},
      {SHAPE_1555, 15, 0x0101},    {SHAPE_24BIT, 24, 0x010101}, {SHAPE_24BITPAD, 24, 0x010101},
      {SHAPE_32BIT, 32, 0x01010101},
  };
  struct Pos {
    int32_t x, y;
  } positions[] = {{3, 2}, {0, 0}, {-1, -1}, {7, 5}, {9, 6}, {-3, -2}, {10, 1}, {2, 7}, {2, -4}, {-100, 3}};
  constexpr int W = 5, H = 4;
  for (const Type& t : types) {
    std::vector<uint32_t> pix;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) pix.push_back(uint32_t(y * 16 + x + 1) * t.mult);
    const uint8_t* s = shape(t.type, W, H, pix);
    for (const Pos& p : positions) {
      SCOPED_TRACE(testing::Message() << "type " << int(t.type) << " at " << p.x << "," << p.y);
      ImageWindow* win = window(12, 9, t.depth);
      setclip(2, 1, 10, 7);
      copyshape(s, p.x, p.y);
      const int bits = t.depth == 15 ? 16 : t.depth;
      const uint32_t sentinel = 0xEEEEEEEEu & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
      for (int y = 0; y < 9; y++)
        for (int x = 0; x < 12; x++) {
          const int sx = x - p.x, sy = y - p.y;
          const bool drawn = x >= 2 && x < 10 && y >= 1 && y < 7 && sx >= 0 && sx < W && sy >= 0 && sy < H;
          ASSERT_EQ(px(win, x, y), drawn ? uint32_t(sy * 16 + sx + 1) * t.mult : sentinel) << x << "," << y;
        }
    }
  }
}

TEST_F(Blits, EmptyOrReversedClipDrawsNothing) {
  const uint8_t* s = shape(SHAPE_8BIT, 2, 2, {1, 2, 3, 4});
  ImageWindow* win = window(8, 8, 8);
  for (auto c : {std::vector<int>{5, 5, 5, 5}, {6, 1, 3, 7}, {1, 6, 7, 2}}) {
    setwindow(win);
    setclip(c[0], c[1], c[2], c[3]);
    copyshape(s, 4, 4);
    keyshape(s, 2, 2);
    blendshape(s, 3, 3, 128);
    alphashape(s, 1, 1);
  }
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) ASSERT_EQ(px(win, x, y), 0xEEu);
}

// A shape whose pixel area leaves its block must not be read: with the block
// fenced, any read past it is reported under the address sanitizer.
TEST_F(Blits, ShapeLeavingItsBlockDrawsNothing) {
  std::vector<uint8_t> bytes(16 + 2 * 4, 5);
  bytes[0] = SHAPE_8BIT;
  bytes[1] = bytes[2] = bytes[3] = 0;
  bytes[4] = 4, bytes[5] = 0, bytes[6] = 100, bytes[7] = 0;  // 4 x 100, 2 rows there
  for (int i = 8; i < 16; i++) bytes[size_t(i)] = 0;
  ImageWindow* win8 = window(8, 8, 8);
  ImageWindow* win16 = window(8, 8, 16);
  ImageWindow* win32 = window(8, 8, 32);
  // Keeps the windows' pixels out of the fences around the shape blocks.
  void* spacer = allocmem("spacer", 256, 0);
  {
    Fenced f(bytes);
    for (ImageWindow* w : {win8, win16, win32}) {
      setwindow(w);
      copyshape(f.data(), 0, 0);
      keyshape(f.data(), 0, 0);
      blendshape(f.data(), 0, 0, 100);
      alphashape(f.data(), 0, 0);
      grabshape(f.data(), 0, 0);
      stretchshape(f.data(), 0, 0, 8, 8);
    }
    EXPECT_EQ(f.data()[12], 0) << "no position stored into a refused shape";
  }
  for (ImageWindow* w : {win8, win16, win32})
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) ASSERT_EQ(px(w, x, y) & 0xFF, 0xEEu) << int(w->depth);
  // The same shape whole in its block draws.
  bytes.resize(16 + 4 * 100, 5);
  {
    Fenced f(bytes);
    setwindow(win8);
    copyshape(f.data(), 0, 0);
    EXPECT_EQ(px(win8, 3, 7), 5u);
  }
  freemem(spacer);
}

TEST_F(Blits, ShapeFromAFileDraws) {
  ShapeFileWriter fw;
  fw.add(ShapeDesc{{'a', 'b', 'c', 'd'}, SHAPE_8BIT, 2, 2, 0, 0, 0, 0, {9, 8, 7, 6}});
  uint8_t* file = inblock(fw.build());
  const ShapeHeader* s = findshape(reinterpret_cast<ShapeFile*>(file), "abcd");
  ASSERT_NE(s, nullptr);
  ImageWindow* win = window(4, 4, 8);
  copyshape(s, 1, 1);
  EXPECT_EQ(px(win, 1, 1), 9u);
  EXPECT_EQ(px(win, 2, 2), 6u);
  freemem(file);
}

TEST_F(Blits, ConversionsFreeTheirCopiesAndOutsideAllocatesNothing) {
  screenpalette[7] = 0xFFFF0000;
  // 24-bit to 8-bit takes three steps (24 to 32, to 5-6-5, to 8): a copy.
  const uint8_t* s = shape(SHAPE_24BIT, 2, 1, {0xFF0000, 0xFF0000});
  ImageWindow* win = window(4, 2, 8);
  const int32_t before = freememtotal();
  copyshape(s, 1, 0);
  EXPECT_EQ(freememtotal(), before);
  EXPECT_EQ(px(win, 0, 0), 0xEEu);
  EXPECT_EQ(px(win, 1, 0), 7u);
  EXPECT_EQ(px(win, 2, 0), 7u);
  copyshape(s, 40, 40);
  keyshape(s, -40, 0);
  EXPECT_EQ(freememtotal(), before);
}

TEST_F(Blits, CopyConvertsPlainly) {
  // 8-bit with an 8-bit triplet palette on 5-6-5: black stays 0.
  std::vector<uint8_t> pal(256 * 3, 0);
  pal[3] = 255;  // entry 1 pure red
  const uint8_t* s8 = shape(SHAPE_8BIT, 2, 1, {0, 1}, {palettebody(ATT_PAL8, 256, pal)});
  ImageWindow* w16 = window(2, 1, 16);
  copyshape(s8, 0, 0);
  EXPECT_EQ(px(w16, 0, 0), 0x0000u);
  EXPECT_EQ(px(w16, 1, 0), 0xF800u);
  // 4-4-4-4 on 32-bit: each nibble times 17.
  const uint8_t* s4444 = shape(SHAPE_4444, 2, 1, {0xF000, 0x0F0F});
  ImageWindow* w32 = window(2, 1, 32);
  copyshape(s4444, 0, 0);
  EXPECT_EQ(px(w32, 0, 0), 0xFF000000u);
  EXPECT_EQ(px(w32, 1, 0), 0x00FF00FFu);
  // 5-6-5 on 5-6-5: rows unchanged (and a clipped contiguous window).
  const uint8_t* s565 = shape(SHAPE_565, 2, 2, {0x1234, 0, 0xFFFF, 0x8001});
  ImageWindow* w = window(2, 2, 16);
  copyshape(s565, 0, 0);
  EXPECT_EQ(px(w, 0, 0), 0x1234u);
  EXPECT_EQ(px(w, 1, 0), 0u);
  EXPECT_EQ(px(w, 0, 1), 0xFFFFu);
  EXPECT_EQ(px(w, 1, 1), 0x8001u);
}

TEST_F(Blits, FourBitCopyDropsTheOddLastPixel) {
  const uint8_t* s = shape(SHAPE_4BIT, 3, 2, {1, 2, 3, 4, 5, 6});
  ImageWindow* win = window(4, 2, 4);
  copyshape(s, 0, 0);
  const uint32_t expect[2][4] = {{1, 2, 0xE, 0xE}, {4, 5, 0xE, 0xE}};
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(px(win, x, y), expect[y][x]) << x << "," << y;
}

// At odd nibbles on either side the pixels still land in their own columns.
TEST_F(Blits, FourBitRowsAtOddColumns) {
  const uint8_t* s = shape(SHAPE_4BIT, 4, 1, {1, 2, 3, 4});
  ImageWindow* win = window(6, 1, 4);
  copyshape(s, 1, 0);
  const uint32_t at1[6] = {0xE, 1, 2, 3, 4, 0xE};
  for (int x = 0; x < 6; x++) EXPECT_EQ(px(win, x, 0), at1[x]) << x;
  // Clipped at an odd source column: pixels 2, 3, 4, of which the pair 2, 3.
  win = window(6, 1, 4);
  setclip(2, 0, 6, 1);
  copyshape(s, 1, 0);
  const uint32_t clipped[6] = {0xE, 0xE, 2, 3, 0xE, 0xE};
  for (int x = 0; x < 6; x++) EXPECT_EQ(px(win, x, 0), clipped[x]) << x;
  // Converted to 8 bits from an odd source column.
  ImageWindow* w8 = window(4, 1, 8);
  copyshape(s, -1, 0);
  const uint32_t conv[4] = {2, 3, 4, 0xEE};
  for (int x = 0; x < 4; x++) EXPECT_EQ(px(w8, x, 0), conv[x]) << x;
  // Grabbed from an odd window column into an odd shape column.
  uint8_t* g = shape(SHAPE_4BIT, 4, 1, {0, 0, 0, 0});
  ImageWindow* src = window(4, 1, 4);
  for (int x = 0; x < 4; x++) setpx(src, x, 0, uint32_t(5 + x));
  grabshape(g, -1, 0);  // shape columns 1..3 from window columns 0..2
  EXPECT_EQ(g[16], 0x50);
  EXPECT_EQ(g[17] & 0x0F, 6);
}

TEST_F(Blits, KeySkipsTheKeyOfEachDepth) {
  struct Case {
    uint8_t type;
    int32_t depth;
    uint32_t key, shown, sentinel;
  } cases[] = {
      {SHAPE_8BIT, 8, 255, 0x42, 0xEE},
      {SHAPE_565, 16, 0, 0x0001, 0xEEEE},
      {SHAPE_1555, 15, 0, 0x8000, 0xEEEE},
      {SHAPE_24BIT, 24, 0, 0x000100, 0xEEEEEE},
      {SHAPE_32BIT, 32, 0x00FFFFFF, 0x01000000, 0xEEEEEEEE},
      {SHAPE_4BIT, 4, 0, 3, 0xE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    const uint8_t* s = shape(c.type, 4, 1, {c.key, c.shown, c.key, c.shown});
    ImageWindow* win = window(6, 1, c.depth);
    keyshape(s, 1, 0);
    const uint32_t expect[6] = {c.sentinel, c.sentinel, c.shown, c.sentinel, c.shown, c.sentinel};
    for (int x = 0; x < 6; x++) EXPECT_EQ(px(win, x, 0), expect[x]) << x;
  }
}

TEST_F(Blits, KeyOfAnIndexShapeOnOtherDepths) {
  // No palette, 16-bit window: 255 skipped, 0 in screen palette entry 0's colour.
  screenpalette[0] = 0xFF00FF00;
  screenpalette[255] = 0xFFFFFFFF;
  const uint8_t* s8 = shape(SHAPE_8BIT, 3, 1, {0, 255, 0});
  ImageWindow* w16 = window(3, 1, 16);
  keyshape(s8, 0, 0);
  EXPECT_EQ(px(w16, 0, 0), 0x07E0u);
  EXPECT_EQ(px(w16, 1, 0), 0xEEEEu);
  EXPECT_EQ(px(w16, 2, 0), 0x07E0u);
  EXPECT_EQ(screenpalette[255], 0xFFFFFFFFu) << "the key entry is restored";
  // On 32 bits the key entry, zeroed for the call, converts to alpha 0.
  ImageWindow* w32 = window(3, 1, 32);
  keyshape(s8, 0, 0);
  EXPECT_EQ(px(w32, 0, 0), 0xFF00FF00u);
  EXPECT_EQ(px(w32, 1, 0), 0xEEEEEEEEu);
  // Between the index depths the source's own key is skipped.
  const uint8_t* s4 = shape(SHAPE_4BIT, 2, 1, {0, 3});
  ImageWindow* w8 = window(2, 1, 8);
  keyshape(s4, 0, 0);
  EXPECT_EQ(px(w8, 0, 0), 0xEEu);
  EXPECT_EQ(px(w8, 1, 0), 3u);
  const uint8_t* s84 = shape(SHAPE_8BIT, 2, 1, {255, 0x17});
  ImageWindow* w4 = window(2, 1, 4);
  keyshape(s84, 0, 0);
  EXPECT_EQ(px(w4, 0, 0), 0xEu);
  EXPECT_EQ(px(w4, 1, 0), 7u);
}

// Blend at opacity 128 of 0x80402010 over (200, 160, 100): the table halves
// every byte (a 0x40, r 0x20, g 0x10, b 0x08), 255 - 0x40 = 191. At opacity
// 0 a white source leaves each byte x 255 >> 8.
TEST_F(Blits, BlendFormulaPerDepthAndOpacity) {
  struct Case {
    int32_t opacity, depth;
    uint32_t source, before, after;
  } cases[] = {
      // 32: r 32 + 200*191>>8 = 181, g 16 + 119 = 135, b 8 + 74 = 82, alpha 255.
      {128, 32, 0x80402010, 0x11C8A064, 0xFFB58752},
      {128, 24, 0x80402010, 0xC8A064, 0xB58752},
      // 16: window (25, 40, 12) expands to (200, 160, 96); b 8 + 71 = 79.
      {128, 16, 0x80402010, 0xCD0C, 22u << 11 | 33u << 5 | 9u},
      // 15: (25, 20, 12) expands to (200, 160, 96); bit 15 of the result 0.
      {128, 15, 0x80402010, 0xE68C, 22u << 10 | 16u << 5 | 9u},
      {0, 16, 0xFFFFFFFF, 0xCD0C, 0xCD0C},  // alpha 0 is below 0x10
      {0, 15, 0xFFFFFFFF, 0x668C, 0x668C},
      {0, 24, 0xFFFFFFFF, 0xC8A064, 0xC79F63},
      {0, 32, 0xFFFFFFFF, 0x00C8A064, 0xFFC79F63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opacity << " " << c.depth);
    const uint8_t* s = shape(SHAPE_32BIT, 1, 1, {c.source});
    ImageWindow* win = window(1, 1, c.depth);
    setpx(win, 0, 0, c.before);
    blendshape(s, 0, 0, c.opacity);
    EXPECT_EQ(px(win, 0, 0), c.after);
  }
  // 8-bit: through the screen palette both ways.
  struct Case8 {
    int32_t opacity;
    uint32_t source, result;
    uint8_t index;
  } cases8[] = {{128, 0x80402010, 0xFFB58752, 9}, {0, 0xFFFFFFFF, 0xFFC79F63, 4}};
  for (const Case8& c : cases8) {
    SCOPED_TRACE(c.opacity);
    std::memset(screenpalette, 0, sizeof screenpalette);
    screenpalette[3] = 0xFFC8A064;
    screenpalette[c.index] = c.result;
    const uint8_t* s = shape(SHAPE_32BIT, 1, 1, {c.source});
    ImageWindow* w8 = window(1, 1, 8, 3);
    blendshape(s, 0, 0, c.opacity);
    EXPECT_EQ(px(w8, 0, 0), uint32_t(c.index));
  }
}

TEST_F(Blits, AlphaFormulaAndThresholds) {
  struct Case {
    int32_t depth;
    uint32_t source, before, after;
  } cases[] = {
      {16, 0x0F123456, 0xCD0C, 0xCD0C},  // below 0x10: skipped
      {16, 0xFC123456, 0xCD0C, 0x11AA},  // from 0xFC: the source exactly
      // 0x10: r 18 + 200*239>>8 = 204, g 52 + 149 = 201, b 86 + 89 = 175.
      {16, 0x10123456, 0xCD0C, 25u << 11 | 50u << 5 | 21u},
      {16, 0x10F0F0F0, 0xFFFF, 0xFFFF},  // sums above 255 held at 255
      {32, 0x40112233, 0x00FFFFFF, 0x40112233},  // window alpha 0: written as is
      // r 17 + 149, g 34 + 119, b 51 + 74; alpha 255 - (191 x 127 >> 8) = 161.
      {32, 0x40112233, 0x80C8A064, 0xA1A6997D},
      {32, 0x00112233, 0x80C8A064, 0x80C8A064},
      {24, 0x00112233, 0xC8A064, 0xC8A064},
      {24, 0x40112233, 0xC8A064, 0xA6997D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " " << std::hex << c.source);
    const uint8_t* s = shape(SHAPE_32BIT, 1, 1, {c.source});
    ImageWindow* win = window(1, 1, c.depth);
    setpx(win, 0, 0, c.before);
    alphashape(s, 0, 0);
    EXPECT_EQ(px(win, 0, 0), c.after);
  }
  // 8-bit: a window colour with alpha 0 is rewritten unchanged in colour.
  screenpalette[3] = 0xFFC8A064;
  screenpalette[4] = 0x00C8A064;
  const uint8_t* s = shape(SHAPE_32BIT, 2, 1, {0x40112233, 0});
  ImageWindow* w8 = window(2, 1, 8, 4);
  alphashape(s, 0, 0);
  EXPECT_EQ(px(w8, 0, 0), 3u);
  EXPECT_EQ(px(w8, 1, 0), 4u) << "alpha 0 skipped";
  // 4-bit windows take nothing.
  ImageWindow* w4 = window(2, 1, 4);
  alphashape(s, 0, 0);
  blendshape(s, 0, 0, 200);
  EXPECT_EQ(px(w4, 0, 0), 0xEu);
}

TEST_F(Blits, IndexShapeBlendsOnSixteenBits) {
  const auto pal = argbpalette({{1, 0xFF102030}, {2, 0xFC123456}, {3, 0x80102030}, {4, 0x0F102030}});
  const uint8_t* s = shape(SHAPE_8BIT, 4, 1, {1, 2, 3, 4}, {pal});
  ImageWindow* win = window(4, 1, 16);
  auto reset = [&] {
    for (int x = 0; x < 4; x++) setpx(win, x, 0, 0xCD0C);
  };
  reset();
  blendshape(s, 0, 0, 255);  // full opacity: the palette as it is
  EXPECT_EQ(px(win, 0, 0), 0x1106u);
  EXPECT_EQ(px(win, 1, 0), 0x11AAu);
  EXPECT_EQ(px(win, 3, 0), 0xCD0Cu);
  reset();
  // 128: entry 1 becomes 0x7F081018, blended over (200, 160, 96) with 128:
  // r 8 + 100, g 16 + 80, b 24 + 48.
  blendshape(s, 0, 0, 128);
  EXPECT_EQ(px(win, 0, 0), 13u << 11 | 24u << 5 | 9u);
  reset();
  blendshape(s, 0, 0, 0);
  for (int x = 0; x < 4; x++) EXPECT_EQ(px(win, x, 0), 0xCD0Cu);
  // Alpha: fields blended as 5-6-5 (2, 8, 6) over (25, 40, 12) with 127.
  reset();
  alphashape(s, 0, 0);
  EXPECT_EQ(px(win, 0, 0), 0x1106u);
  EXPECT_EQ(px(win, 1, 0), 0x11AAu);
  EXPECT_EQ(px(win, 2, 0), 14u << 11 | 27u << 5 | 11u);
  EXPECT_EQ(px(win, 3, 0), 0xCD0Cu);
}

// Rows longer than the conversion buffer are converted in pieces.
TEST_F(Blits, LongConvertedRows) {
  screenpalette[5] = 0xFF102030;
  std::vector<uint32_t> idx(2000, 5);
  const uint8_t* s = shape(SHAPE_8BIT, 2000, 1, idx);
  ImageWindow* w24 = window(2000, 1, 24, 0);
  blendshape(s, 0, 0, 255);  // 255 x 255 >> 8 = 254 on every byte
  for (int x : {0, 1279, 1280, 1999}) EXPECT_EQ(px(w24, x, 0), 15u << 16 | 31u << 8 | 47u) << x;
  ImageWindow* w32 = window(2000, 1, 32, 0);
  alphashape(s, 0, 0);
  for (int x : {0, 1279, 1280, 1999}) EXPECT_EQ(px(w32, x, 0), 0xFF102030u) << x;
}

TEST_F(Blits, GrabCopiesTheWindowAndStoresThePosition) {
  ImageWindow* win = window(6, 4, 8);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) setpx(win, x, y, uint32_t(x + 10 * y));
  uint8_t* s = shape(SHAPE_8BIT, 3, 2, {0, 0, 0, 0, 0, 0}, {}, 0, 0, 0xA123, 0x57FF);
  grabshape(s, 2, 1);
  const uint8_t expect[6] = {12, 13, 14, 22, 23, 24};
  EXPECT_EQ(std::memcmp(s + 16, expect, 6), 0);
  EXPECT_EQ(shapexposfield(s), 0xA002);
  EXPECT_EQ(shapeyposfield(s), 0x5001);
  // Clipped on the left and at the bottom: only the part inside is taken.
  std::memset(s + 16, 0x77, 6);
  grabshape(s, -1, 3);
  const uint8_t clipped[6] = {0x77, 30, 31, 0x77, 0x77, 0x77};
  EXPECT_EQ(std::memcmp(s + 16, clipped, 6), 0);
  EXPECT_EQ(shapexpos(s), -1);
  EXPECT_EQ(shapexposfield(s) & 0xF000, 0xA000);
  // The position form grabs at the shape's own place.
  grabshapepos(s);
  EXPECT_EQ(s[17], 30);
  // Another type: the pixels stay, the position is still stored.
  uint8_t* s16 = shape(SHAPE_565, 1, 1, {0x1234});
  grabshape(s16, 4, 2);
  EXPECT_EQ(s16[16] | s16[17] << 8, 0x1234);
  EXPECT_EQ(shapexpos(s16), 4);
  EXPECT_EQ(shapeypos(s16), 2);
}

TEST_F(Blits, PosAndHotForms) {
  // Position (-3, 2) as 12-bit fields with flag bits, hot spot (2, 1).
  const uint8_t* s = shape(SHAPE_8BIT, 1, 1, {9}, {}, 2, 1, uint16_t(0x1000 | (-3 & 0xFFF)), 0x2002);
  ImageWindow* win = window(8, 8, 8);
  copyshapehot(s, 5, 5);
  EXPECT_EQ(px(win, 3, 4), 9u);
  keyshapehot2(s, 3, 1);
  EXPECT_EQ(px(win, 1, 0), 9u);
  const uint8_t* t = shape(SHAPE_8BIT, 4, 1, {1, 2, 3, 4}, {}, 0, 0, uint16_t(-3 & 0xFFF), 0x2002);
  drawshapepos(t);
  EXPECT_EQ(px(win, 0, 2), 4u);
  EXPECT_EQ(px(win, 1, 2), 0xEEu);
}

// Display surfaces: the lock is yielded after every 40000 pixels, and a
// failed relock ends the drawing.
int gYields = 0;
int gYieldResult = 1;
int countingyield() {
  gYields++;
  return gYieldResult;
}

TEST_F(Blits, SurfaceDrawingYieldsEvery40000Pixels) {
  std::vector<uint32_t> fill(300 * 300, 7);
  const uint8_t* s = shape(SHAPE_8BIT, 300, 300, fill);
  int dummy = 0;
  winyielddisplay = countingyield;
  // Rows of 300: the count passes 40000 after rows 134 and 268.
  for (int result : {1, 0}) {
    ImageWindow* win = window(300, 300, 8, 0);
    curwindow.surface = &dummy;
    gYields = 0;
    gYieldResult = result;
    copyshape(s, 0, 0);
    EXPECT_EQ(gYields, result ? 2 : 1);
    EXPECT_EQ(px(win, 299, 133), 7u);
    EXPECT_EQ(px(win, 0, 134), result ? 7u : 0u);
    EXPECT_EQ(px(win, 0, 299), result ? 7u : 0u);
    curwindow.surface = nullptr;
  }
  winyielddisplay = nullptr;
}

}  // namespace
