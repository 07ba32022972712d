/*
 * Checks the drawing primitives by drawing into small in-memory windows of each pixel depth and
 * comparing the resulting bytes. The drawing calls take no window argument: they act on the window
 * last passed to setwindow, so each test makes its window first and sets any clip after that.
 * Expected values are read straight from memory, where pixels start 16 bytes past base and rows
 * lie pitch bytes apart. The fixture keeps a list of the windows a test makes and removes them at
 * the end.
 */
#include "lib/gfx/draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "tests/gfx/gfxfixture.h"

namespace {

class Drawing : public GfxTest {
 protected:
  // A window of the depth with every byte set to fill, made current.
  ImageWindow* window(int32_t w, int32_t h, int32_t depth, uint8_t fill = 0) {
    ImageWindow* win = makewindow(w, h, depth, 0);
    EXPECT_NE(win, nullptr);
    if (!win) return nullptr;
    // The fill covers pitch times height, so any padding at the row ends gets the value too.
    std::memset(win->base + 16, fill, size_t(win->pitch) * size_t(h));
    setwindow(win);
    made_.push_back(win);
    return win;
  }
  void TearDown() override {
    // The display is unlocked before the windows go, and the base tear-down follows, since it
    // removes the dummy window and clears the hooks.
    unlockdisplay();
    for (ImageWindow* w : made_) removewindow(w);
    GfxTest::TearDown();
  }
  // The set of pixels that differ from 0 in an 8-bit window.
  static std::set<std::pair<int, int>> lit(const ImageWindow* w) {
    // A set ignores drawing order and repeated writes, so a line compares equal whichever end it
    // starts from. Pixels written with 0 do not show, so the tests draw with nonzero colours.
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < w->height; y++)
      for (int x = 0; x < w->width; x++)
        if (w->base[16 + y * w->pitch + x]) out.insert({x, y});
    return out;
  }
  std::vector<ImageWindow*> made_;
};

using Points = std::set<std::pair<int, int>>;

TEST_F(Drawing, FillRectByDepth) {
  struct Case {
    // Values are stored low byte first, and bits beyond the depth are dropped: 0x1AB at 8 bits
    // leaves 0xAB. 15-bit pixels take two bytes, like 16-bit ones.
    int32_t depth;
    uint32_t value;
    std::vector<uint8_t> pixel;  // bytes of one filled pixel (or byte for 4-bit)
  } cases[] = {
      {8, 0x1AB, {0xAB}},
      {16, 0x1234, {0x34, 0x12}},
      {15, 0x8001, {0x01, 0x80}},
      {24, 0x112233, {0x33, 0x22, 0x11}},
      {32, 0x80112233, {0x33, 0x22, 0x11, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    ImageWindow* w = window(10, 6, c.depth, 0xEE);
    fillrect(2, 1, 3, 4, c.value);
    const size_t n = c.pixel.size();
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 10; x++) {
        const uint8_t* p = w->base + 16 + y * w->pitch + x * int(n);
        // The right and bottom edges are exclusive: x = 2 with width 3 covers columns 2 to 4.
        // Pixels outside must still hold the 0xEE background.
        const bool in = x >= 2 && x < 5 && y >= 1 && y < 5;
        for (size_t b = 0; b < n; b++) ASSERT_EQ(p[b], in ? c.pixel[b] : 0xEE) << x << "," << y;
      }
  }
}

TEST_F(Drawing, FillRectFourBitAndDegenerateSizes) {
  ImageWindow* w = window(8, 2, 4, 0);
  // Only the low nibble of 0x17 counts. Eight pixels take four bytes a row, so the flat index over
  // eight bytes below covers both rows.
  fillrect(0, 0, 8, 2, 0x17);
  for (int i = 0; i < 8; i++) EXPECT_EQ(w->base[16 + i], 0x77) << "nibble 7 in both halves";
  std::memset(w->base + 16, 0, 8);
  // Pixel pairs: a width of 3 fills one byte (count / 2).
  fillrect(2, 0, 3, 1, 5);
  // x = 2 starts at byte 1, and 3 / 2 = 1 byte is written, so the third pixel, in byte 2, stays 0.
  EXPECT_EQ(w->base[16 + 0], 0);
  EXPECT_EQ(w->base[16 + 1], 0x55);
  EXPECT_EQ(w->base[16 + 2], 0);

  ImageWindow* e = window(4, 4, 8, 0);
  fillrect(1, 1, 0, 2, 9);
  fillrect(1, 1, 2, 0, 9);
  fillrect(1, 1, -2, 2, 9);
  fillrect(3, 3, 5, 5, 9);  // clipped to one pixel
  EXPECT_EQ(lit(e), (Points{{3, 3}}));
  // The rectangle ends at -50, still left of and above the window. In the next call x + width does
  // not fit in 32 bits.
  fillrect(-100, -100, 50, 50, 9);
  fillrect(INT32_MAX - 1, 0, 100, 1, 9);  // no overflow at the edge
  EXPECT_EQ(lit(e), (Points{{3, 3}}));
}

TEST_F(Drawing, LinePixelSets) {
  struct Case {
    const char* what;
    int32_t x0, y0, x1, y1;
    Points want;
  } cases[] = {
      {"a point", 10, 10, 10, 10, {{10, 10}}},
      {"horizontal", 2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
      {"vertical upwards", 4, 6, 4, 3, {{4, 3}, {4, 4}, {4, 5}, {4, 6}}},
      {"diagonal, y-major", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"anti-diagonal", 3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      {"steep", 0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}}},
      {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
      {"shallow reversed", 4, 1, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
      {"clipped at the right", 14, 2, 25, 2, {{14, 2}, {15, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new zeroed window for each case keeps earlier lines out of the set. In the shallow cases
    // the exact line is at y = 0.5 when x = 2; both directions must settle on y = 0 there.
    ImageWindow* w = window(16, 16, 8);
    EXPECT_EQ(plotline(c.x0, c.y0, c.x1, c.y1, 1), 1);
    EXPECT_EQ(lit(w), c.want);
  }
}

TEST_F(Drawing, LongLineIsClippedToTheWindow) {
  ImageWindow* w = window(640, 10, 8);
  EXPECT_EQ(plotline(-100, 5, 700, 5, 3), 1);
  Points want;
  for (int x = 0; x < 640; x++) want.insert({x, 5});
  EXPECT_EQ(lit(w), want);
  // 6400 is 640 bytes a row times 10 rows; without this clearing the first line would still be lit
  // in the last check.
  std::memset(w->base + 16, 0, 6400);
  EXPECT_EQ(plotline(-10, -1, 700, -1, 3), 0) << "wholly outside";
  EXPECT_EQ(plotline(-10, 5, -5, -10, 3), 0);
  EXPECT_TRUE(lit(w).empty());
}

TEST_F(Drawing, SixteenBitLinesWriteWordsDirectly) {
  ImageWindow* w = window(8, 8, 16);
  plotline(1, 1, 1, 3, 0xBEEF);
  for (int y = 0; y < 8; y++) {
    uint16_t v;
    // The 2 is the byte offset of column 1.
    std::memcpy(&v, w->base + 16 + y * w->pitch + 2, 2);
    EXPECT_EQ(v, (y >= 1 && y <= 3) ? 0xBEEF : 0) << y;
  }
}

TEST_F(Drawing, OtherDepthLinesStopAfter1999Points) {
  ImageWindow* w = window(2100, 1, 24);
  plotline(0, 0, 2099, 0, 0x010203);
  for (int x = 0; x < 2100; x++) {
    const uint8_t* p = w->base + 16 + 3 * x;
    // Checks both sides of the limit: x = 0 to 1998 must hold the colour, and x = 1999 to 2099
    // must still be zero.
    ASSERT_EQ(p[0] == 3 && p[1] == 2 && p[2] == 1, x < 1999) << x;
  }
}

TEST_F(Drawing, ClipLine) {
  ImageWindow* w = window(10, 10, 8);
  (void)w;
  // Output ends are inclusive, so a 10-wide window clips to 9. The ends may be swapped: (3, 20) to
  // (3, -20) comes back top first. A rejected line can also come back changed: in the corner miss
  // both ends have moved along x + y = -5 before the result is 0.
  struct Case {
    const char* what;
    int32_t in[4];
    int result;
    int32_t out[4];
  } cases[] = {
      {"inside", {1, 2, 8, 9}, 1, {1, 2, 8, 9}},
      {"both right", {10, 0, 12, 5}, 0, {10, 0, 12, 5}},
      {"both above", {0, -1, 9, -3}, 0, {0, -1, 9, -3}},
      {"across x", {-10, 5, 20, 5}, 1, {0, 5, 9, 5}},
      {"across y, reordered", {3, 20, 3, -20}, 1, {3, 0, 3, 9}},
      {"corner miss", {-10, 5, 5, -10}, 0, {-5, 0, 0, -5}},
      {"diagonal through", {-2, -2, 12, 12}, 1, {0, 0, 9, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t x0 = c.in[0], y0 = c.in[1], x1 = c.in[2], y1 = c.in[3];
    EXPECT_EQ(clipline(&x0, &y0, &x1, &y1), c.result);
    EXPECT_EQ(x0, c.out[0]);
    EXPECT_EQ(y0, c.out[1]);
    EXPECT_EQ(x1, c.out[2]);
    EXPECT_EQ(y1, c.out[3]);
  }
}

TEST_F(Drawing, PutPixelByDepthAndClip) {
  ImageWindow* four = window(4, 1, 4, 0);
  // In 4-bit windows the odd column is the high nibble: x = 1 gives 0xA0 in byte 0, and x = 2
  // gives 0x03 in byte 1.
  putpixel(1, 0, 0xA);
  putpixel(2, 0, 0x3);
  EXPECT_EQ(four->base[16], 0xA0);
  EXPECT_EQ(four->base[17], 0x03);
  ImageWindow* w = window(4, 4, 8);
  // The clip's right and bottom are exclusive, leaving columns and rows 1 and 2 drawable.
  setclip(1, 1, 3, 3);
  putpixel(3, 1, 5);  // x1: outside
  putpixel(1, 3, 5);
  putpixel(0, 1, 5);
  putpixel(2, 2, 5);
  EXPECT_EQ(lit(w), (Points{{2, 2}}));
  // Selecting another window replaces the clip, otherwise row 0 would be cut off here.
  ImageWindow* tc = window(2, 1, 24);
  putpixel(1, 0, 0x112233);
  EXPECT_EQ(tc->base[16 + 3], 0x33);
  EXPECT_EQ(tc->base[16 + 5], 0x11);
}

TEST_F(Drawing, BlendPixel32) {
  struct Case {
    // The colour's channels are added in full and only the pixel underneath is scaled down, so
    // 0x40 over black stays 0x40 even at alpha 0x80.
    uint32_t under, colour, want;
  } cases[] = {
      {0xFF000000, 0x80404040, 0xFF404040},  // opaque black under half alpha
      {0xFFFFFFFF, 0x80FFFFFF, 0xFFFFFFFF},  // clamped at 255
      {0x00000000, 0x80404040, 0x80404040},  // alpha 255 - 127 * 255 / 255
      {0xFF656565, 0x80000000, 0xFF333333},  // 101 * 128 / 256 = 50.5, rounded up
      {0x12345678, 0x00FFFFFF, 0x12345678},  // alpha 0 leaves it
      {0x12345678, 0xFFABCDEF, 0xFFABCDEF},  // alpha 255 writes it
  };
  for (const auto& c : cases) {
    ImageWindow* w = window(1, 1, 32);
    std::memcpy(w->base + 16, &c.under, 4);
    blendpixel(0, 0, c.colour);
    uint32_t got;
    std::memcpy(&got, w->base + 16, 4);
    EXPECT_EQ(got, c.want) << std::hex << c.under << " " << c.colour;
  }
  window(1, 1, 32);
  blendpixel(1, 0, 0xFFFFFFFF);  // outside: nothing
}

TEST_F(Drawing, BlendPixel16) {
  struct Case {
    // The blend works on channels widened to 8 bits and then packs them again. For 0x80404040 over
    // white, red and blue give 187 >> 3 = 23 and green gives 64 + 252 * 127 / 256 = 189, >> 2 =
    // 47, which pack to 0xBDF7.
    uint16_t under;
    uint32_t colour;
    uint16_t want;
  } cases[] = {
      {0xFFFF, 0x0FFFFFFF, 0xFFFF},  // below 0x10: left alone
      {0xFFFF, 0xFC102030, 0x1106},  // from 0xFC: the colour's 5-6-5
      {0xFFFF, 0x80404040, 0xBDF7},  // 64 + 248 * 127 / 256 = 187 ...
      {0xFFFF, 0x10FFFFFF, 0xFFFF},  // sums above 255 stay 255
  };
  for (const auto& c : cases) {
    ImageWindow* w = window(1, 1, 16);
    std::memcpy(w->base + 16, &c.under, 2);
    blendpixel(0, 0, c.colour);
    uint16_t got;
    std::memcpy(&got, w->base + 16, 2);
    EXPECT_EQ(got, c.want) << std::hex << c.colour;
  }
}

TEST_F(Drawing, MaskRemap8) {
  // Sixteen rows of 256 entries, indexed by mask nibble and then by destination value. Row 0 maps
  // every value to itself, so a zero nibble leaves its pixel as it was.
  std::vector<uint8_t> table(16 * 256);
  for (int n = 0; n < 16; n++)
    for (int d = 0; d < 256; d++) table[size_t(n * 256 + d)] = uint8_t(d + n * 10);
  const uint8_t mask[] = {0x12, 0x30, 0xFF, 0x00, 0x21};
  // The 99s mark the skipped destination bytes, and 0xFF sits in the skipped mask byte, so a wrong
  // step after a row would alter the result.
  uint8_t dst[] = {1, 2, 3, 4, 99, 5, 6, 7, 8, 99};
  // Two rows of two mask bytes, one mask byte and one destination byte
  // skipped after each row.
  maskremap8(table.data(), mask, dst, 2, 2, 1, 1);
  // Row 1: 0x12 -> (1 + 10, 2 + 20), 0x30 -> (3 + 30, 4 + 0); mask[2] and
  // dst[4] are skipped; row 2: 0x00 -> (5, 6), 0x21 -> (7 + 20, 8 + 10).
  const uint8_t want[] = {11, 22, 33, 4, 99, 5, 6, 27, 18, 99};
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 10), std::vector<uint8_t>(want, want + 10));
  uint8_t untouched[2] = {1, 2};
  // A zero width or a zero height must write nothing, even when the other count is 5.
  maskremap8(table.data(), mask, untouched, 0, 5, 0, 0);
  maskremap8(table.data(), mask, untouched, 5, 0, 0, 0);
  EXPECT_EQ(untouched[0], 1);
}

}  // namespace
