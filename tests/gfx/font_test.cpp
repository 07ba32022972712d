#include "lib/gfx/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/gfx/draw.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/mem.h"
#include "tests/gfx/gfxfixture.h"
#include "tools/lib/fontwriter.h"

namespace {

class Fonts : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    endtextstate();
  }
  void TearDown() override {
    endtextstate();
    settextkerning(nullptr, 0);
    tabstops = nullptr;
    tabstopcount = 0;
    unlockdisplay();
    for (ImageWindow* w : windows_) removewindow(w);
    for (uint8_t* b : blocks_) freemem(b);
    GfxTest::TearDown();
  }
  // A window of the depth filled with a pixel value, made current.
  ImageWindow* window(int32_t w, int32_t h, int32_t depth, uint32_t fill = 0) {
    ImageWindow* win = makewindow(w, h, depth, 0);
    EXPECT_NE(win, nullptr);
    windows_.push_back(win);
    setwindow(win);
    fillrect(0, 0, w, h, fill);
    return win;
  }
  // A font image in a block of its own.
  const FontFile* font(const FontDesc& d, FontLayout* layout = nullptr) {
    uint8_t* b = inblock(buildfont(d, layout), "font.fnt");
    blocks_.push_back(b);
    return reinterpret_cast<const FontFile*>(b);
  }
  static uint32_t px16(int32_t x, int32_t y) {
    uint16_t v;
    std::memcpy(&v, curwindow.base + curwindow.rowrun[y] + curwindow.colrun[x], 2);
    return v;
  }
  static uint8_t* at(int32_t x, int32_t y) { return curwindow.base + curwindow.rowrun[y] + curwindow.colrun[x]; }
  // The set pixels of a 16-bit window as rows of '#' and '.'.
  static std::vector<std::string> picture(int32_t x0, int32_t y0, int32_t w, int32_t h) {
    std::vector<std::string> rows;
    for (int32_t y = y0; y < y0 + h; y++) {
      std::string row;
      for (int32_t x = x0; x < x0 + w; x++) row += px16(x, y) ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  static int32_t setcount(int32_t w, int32_t h) {
    int32_t n = 0;
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) n += px16(x, y) != 0;
    return n;
  }
  std::vector<ImageWindow*> windows_;
  std::vector<uint8_t*> blocks_;
};

const std::vector<std::string> kA = {"..###...", ".#...#..", ".#...#..", ".#####..",
                                     ".#...#..", ".#...#..", ".#...#..", "........"};
const std::vector<std::string> kB = {".####...", ".#...#..", ".#...#..", ".####...",
                                     ".#...#..", ".#...#..", ".####...", "........"};

// A glyph of one set pixel (top left), for following the pen.
FontGlyphDesc dot(uint16_t code, int8_t advance, int8_t xoff = 0, int8_t yoff = 0) {
  return FontGlyphDesc{code, 1, 1, advance, xoff, yoff, {1}};
}

TEST_F(Fonts, SystemFontDrawsLinesAndMovesTheCursor) {
  const uint8_t* f = systemfont()->bytes;
  EXPECT_EQ(systemfontsize(), 2160);
  EXPECT_EQ(f[10] | f[11] << 8, 111);
  EXPECT_EQ(f[28] | f[29] << 8, 1256);
  window(40, 40, 16);
  ASSERT_EQ(setfont(systemfont()), 1);
  EXPECT_EQ(fontlineheight(), 10);
  settextcolor(0xFFFF, 0);
  drawtextat("A\nB", 10, 20);
  EXPECT_EQ(picture(10, 20, 8, 8), kA);
  EXPECT_EQ(picture(10, 30, 8, 8), kB);
  EXPECT_EQ(setcount(40, 40), 18 + 20);  // nothing else was written
  EXPECT_EQ(px16(12, 20), 0xFFFFu);
  EXPECT_EQ(textstate.cursorx, 18);
  EXPECT_EQ(textstate.cursory, 30);
}

TEST_F(Fonts, SystemFontWidthsAndTab) {
  window(40, 16, 16);
  setfont(systemfont());
  settextcolor(0xFFFF, 0);
  struct Case {
    const char* text;
    int32_t n, width;
  } cases[] = {{"ABC", 256, 24}, {"ABCD", 2, 16}, {"", 256, 0}, {"A B", 256, 24}, {"\tA", 256, 8}};
  for (const Case& c : cases) EXPECT_EQ(textwidthn(c.text, c.n), c.width) << c.text;
  EXPECT_EQ(textwidth("ABC"), 24);
  // A tab without tab stops advances like a space.
  drawtextat("\tA", 0, 0);
  EXPECT_EQ(picture(8, 0, 8, 8), kA);
  EXPECT_EQ(textstate.cursorx, 16);
}

TEST_F(Fonts, OneBitGlyphIsClippedByTheClipRectangle) {
  window(40, 40, 16);
  setfont(systemfont());
  settextcolor(0xFFFF, 0);
  // Left edge at 13 (not a byte boundary of the glyph), bottom edge at 22.
  setclip(13, 0, 40, 22);
  drawtextat("A", 10, 20);
  EXPECT_EQ(setcount(40, 40), 3);
  EXPECT_EQ(px16(13, 20), 0xFFFFu);
  EXPECT_EQ(px16(14, 20), 0xFFFFu);
  EXPECT_EQ(px16(15, 21), 0xFFFFu);
  // Wholly outside: nothing, and the pen still moves.
  drawtextat("AA", -100, -100);
  EXPECT_EQ(setcount(40, 40), 3);
  EXPECT_EQ(textstate.cursorx, -84);
}

TEST_F(Fonts, OneBitWritersByDepth) {
  struct Case {
    int32_t depth;
    uint32_t pixel;
    std::vector<uint8_t> bytes;  // at a set pixel of the glyph
  } cases[] = {{8, 0x5A, {0x5A}},
               {15, 0x8123, {0x23, 0x81}},
               {24, 0x112233, {0x33, 0x22, 0x11}},
               {32, 0xAABBCCDD, {0xDD, 0xCC, 0xBB, 0xAA}}};
  for (const Case& c : cases) {
    window(16, 8, c.depth);
    setfont(systemfont());
    settextcolor(c.pixel, 0);
    textstate.foreground = c.pixel;  // the value itself, whatever the ramp made of it
    drawtextat("A", 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(at(2, 0), at(2, 0) + c.bytes.size()), c.bytes) << c.depth;
    EXPECT_EQ(*at(0, 0), 0) << c.depth;  // a clear bit
  }
  // No 1-bit writer for 4-bit windows.
  window(16, 8, 4, 0);
  settextcolor(15, 0);
  drawtextat("A", 0, 0);
  for (int32_t y = 0; y < 8; y++)
    for (int32_t i = 0; i < 8; i++) EXPECT_EQ(curwindow.base[curwindow.rowrun[y] + i], 0);
}

FontDesc fourbit(std::vector<uint8_t> pixels, uint8_t width) {
  FontDesc d;
  d.bits = 4;
  d.glyphs = {FontGlyphDesc{'X', width, 1, 8, 0, 0, std::move(pixels)}};
  return d;
}

TEST_F(Fonts, RampRendererLevels) {
  window(16, 4, 16, 0x1234);
  ASSERT_EQ(setfont(font(fourbit({15, 8, 0, 1}, 4))), 1);
  settextblend(0);
  // White on black at 5-6-5: white reads back as (248, 252, 248); level i
  // is (c x i) >> 4 per channel.
  settextcolor(0xFFFF, 0);
  EXPECT_EQ(textstate.ramp[15], 0xEF7Du);  // (232, 236, 232)
  EXPECT_EQ(textstate.ramp[8], 0x7BEFu);   // (124, 126, 124)
  EXPECT_EQ(textstate.ramp[1], 0x0861u);   // (15, 15, 15)
  drawtextat("X", 2, 1);
  EXPECT_EQ(px16(2, 1), 0xEF7Du);
  EXPECT_EQ(px16(3, 1), 0x7BEFu);
  EXPECT_EQ(px16(4, 1), 0x1234u);  // level 0 is transparent
  EXPECT_EQ(px16(5, 1), 0x0861u);
  EXPECT_EQ(px16(6, 1), 0x1234u);
}

TEST_F(Fonts, SameColoursTwiceLeaveTheRamp) {
  window(8, 8, 16);
  setfont(systemfont());
  settextcolor(0xFFFF, 0);
  textstate.ramp[3] = 0xDEAD;
  settextcolor(0xFFFF, 0);
  EXPECT_EQ(textstate.ramp[3], 0xDEADu);
  settextcolor(0xFFFF, 0x0001);
  EXPECT_NE(textstate.ramp[3], 0xDEADu);
}

TEST_F(Fonts, BlendedRendererOn16Bits) {
  window(16, 4, 16, 0x1234);
  ASSERT_EQ(setfont(font(fourbit({15, 8, 0, 1}, 4))), 1);
  EXPECT_EQ(gettextblend(), 1);
  settextcolor(0xFFFF, 0);
  // Level 8: alpha 136, colour (248, 252, 248) x 8 / 15 = (132, 134, 132);
  // the window 0x1234 widens to (16, 68, 160); c + w x 119 >> 8 gives
  // (139, 165, 206). Level 1: alpha 17, colour (16, 16, 16).
  const uint32_t level8 = 0x8D39, level15 = 0xFFFF;
  const uint32_t level1 = ((16 + ((16 * 238) >> 8)) >> 3) << 11 | ((16 + ((68 * 238) >> 8)) >> 2) << 5 |
                          (16 + ((160 * 238) >> 8)) >> 3;
  drawtextat("X", 2, 1);  // strictly inside: the direct path
  EXPECT_EQ(px16(2, 1), level15);
  EXPECT_EQ(px16(3, 1), level8);
  EXPECT_EQ(px16(4, 1), 0x1234u);
  EXPECT_EQ(px16(5, 1), level1);
  // Touching the right edge of the clip: pixel by pixel, clipped, same values.
  setclip(0, 0, 14, 4);
  drawtextat("X", 11, 2);
  EXPECT_EQ(px16(11, 2), level15);
  EXPECT_EQ(px16(12, 2), level8);
  EXPECT_EQ(px16(13, 2), 0x1234u);
  EXPECT_EQ(px16(14, 2), 0x1234u);  // outside the clip
}

TEST_F(Fonts, BlendedRendererOn8BitsUsesThePaletteTable) {
  // Black everywhere, 1 white, 2 grey 136.
  for (int i = 0; i < 256; i++) screenpalette[i] = 0xFF000000;
  screenpalette[1] = 0xFFFFFFFF;
  screenpalette[2] = 0xFF888888;
  window(16, 4, 8, 0);
  *at(6, 1) = 2;
  *at(7, 1) = 2;
  ASSERT_EQ(setfont(font(fourbit({15, 8, 1, 0, 8, 8, 0}, 7))), 1);
  settextcolor(1, 0);
  // Over black: level 15 white (1); level 8 is 136 grey (2); level 1 is
  // (17, 17, 17), nearest black. Over grey 136 at level 8: 136 x 119 / 255
  // + 136 = 199, nearest white.
  drawtextat("X", 2, 1);
  const uint8_t want[] = {1, 2, 0, 0, 1, 1, 0};
  for (int i = 0; i < 7; i++) EXPECT_EQ(*at(2 + i, 1), want[i]) << i;
  EXPECT_EQ(*at(9, 1), 0);
}

TEST_F(Fonts, FourBitGlyphOverTheLeftClipEdge) {
  window(16, 4, 16, 0);
  FontDesc d = fourbit({15, 15, 15, 15}, 4);
  setfont(font(d));
  settextcolor(0xFFFF, 0);
  setclip(4, 0, 16, 4);
  for (int32_t blend = 0; blend < 2; blend++) {
    settextblend(blend);
    fillrect(0, 0, 16, 4, 0);
    drawtextat("X", 2, 0);
    EXPECT_EQ(picture(0, 0, 8, 1)[0], "....##..") << blend;
  }
}

TEST_F(Fonts, KerningBiasesAndOffsets) {
  FontDesc d;
  d.xbias = 2;
  d.ybias = 1;
  d.spacing1 = 3;
  d.spacing2 = 4;
  d.glyphs = {dot('A', 5), dot('T', 4, 1, -1), dot('V', 6)};
  window(40, 20, 16);
  ASSERT_EQ(setfont(font(d)), 1);
  EXPECT_EQ(fontlineheight(), 7);
  settextcolor(0xFFFF, 0);
  const KernPair pairs[] = {{'A', 'V', -2}, {'A', 'V', 5}, {'V', 'T', 3}};
  settextkerning(pairs, 3);
  // Pen from (10 + 2, 10 + 1). A at 12 (+5); V kerned by the first (A, V)
  // pair to 15 (+6); A at 21 (+5); T follows A, so the (V, T) pair does not
  // apply: T at 26 plus its offset (1, -1), pen 30; the newline returns to
  // 12 one line advance (7) down; V at (12, 18).
  drawtextat("AVAT\nV", 10, 10);
  EXPECT_EQ(setcount(40, 20), 5);
  EXPECT_NE(px16(12, 11), 0u);
  EXPECT_NE(px16(15, 11), 0u);
  EXPECT_NE(px16(21, 11), 0u);
  EXPECT_NE(px16(27, 10), 0u);
  EXPECT_NE(px16(12, 18), 0u);
  EXPECT_EQ(textstate.cursorx, 18 - 2);
  EXPECT_EQ(textstate.cursory, 18 - 1);
  // Widths are the plain sum of advances.
  EXPECT_EQ(textwidth("AVAT"), 20);
  EXPECT_EQ(textwidth("AQ"), 5);  // no glyph for Q
}

TEST_F(Fonts, TabStops) {
  FontDesc d;
  d.glyphs = {dot(' ', 3), dot('A', 5)};
  window(64, 4, 16);
  setfont(font(d));
  settextcolor(0xFFFF, 0);
  const int32_t stops[] = {10, 20, 30};
  tabstops = stops;
  tabstopcount = 3;
  drawtextat("A\tA\tA", 0, 0);  // A at 0, tab to 10, A, tab to 20 (15 < 20), A
  EXPECT_NE(px16(10, 0), 0u);
  EXPECT_NE(px16(20, 0), 0u);
  EXPECT_EQ(textstate.cursorx, 25);
  drawtextat("\t\t\t\tA", 0, 0);  // past the last stop: no move
  EXPECT_EQ(textstate.cursorx, 35);
  tabstopcount = 0;  // a table with no stops
  drawtextat("\tA", 40, 0);
  EXPECT_EQ(textstate.cursorx, 45);
}

TEST_F(Fonts, GlyphLookUpDirectAndBySearch) {
  FontDesc d;
  d.glyphs = {dot(32, 1), dot(34, 2), dot(35, 3), dot(50, 4), dot(300, 5), dot(1000, 6)};
  // flags 0, first code 32: single-byte reader.
  ASSERT_EQ(setfont(font(d)), 1);
  struct Case {
    uint32_t code;
    int advance;  // 0: no glyph
  } cases[] = {{32, 1}, {34, 2}, {35, 3}, {50, 4}, {300, 5}, {1000, 6}, {33, 0}, {36, 0}, {999, 0}, {0, 0}};
  for (const Case& c : cases) {
    const uint8_t* g = findglyph(c.code);
    if (!c.advance) {
      EXPECT_EQ(g, nullptr) << c.code;
      continue;
    }
    ASSERT_NE(g, nullptr) << c.code;
    EXPECT_EQ(uint32_t(g[0] | g[1] << 8), c.code);
    EXPECT_EQ(int(int8_t(g[8])), c.advance);
  }
}

TEST_F(Fonts, DoubleByteFonts) {
  EXPECT_EQ(fullwidthcode('A'), 0x8260u);
  EXPECT_EQ(fullwidthcode('0'), 0x824Fu);
  EXPECT_EQ(fullwidthcode('9'), 0x8258u);
  EXPECT_EQ(fullwidthcode('z'), 0x829Au);
  EXPECT_EQ(fullwidthcode(' '), 0x8140u);
  EXPECT_EQ(fullwidthcode('@'), 0x8197u);
  EXPECT_EQ(fullwidthcode('~'), 0x8160u);
  EXPECT_EQ(fullwidthcode(127), 0x81A6u);

  // The reader is double-byte by the flags, by more than 255 glyphs, or by
  // a first code above 255; 'A' is then glyph 0x8260.
  struct Case {
    uint16_t flags;
    bool wide_first, many;
    int32_t width;  // of "A": 3 single-byte, 7 double-byte
  } cases[] = {{0, false, false, 3}, {2, false, false, 7}, {1, false, false, 3},
               {0, true, false, 7},  {0, false, true, 7}};
  for (const Case& c : cases) {
    FontDesc d;
    d.flags = c.flags;
    if (c.wide_first) d.glyphs.push_back(dot(0x8140, 1));
    if (!c.wide_first) d.glyphs.push_back(dot('A', 3));
    if (c.many)
      for (uint16_t k = 0; k < 256; k++) d.glyphs.push_back(dot(uint16_t(0x7000 + k), 1));
    d.glyphs.push_back(dot(0x8260, 7));
    ASSERT_EQ(setfont(font(d)), 1);
    EXPECT_EQ(textwidth("A"), c.width) << c.flags << c.wide_first << c.many;
  }
  // Two-byte codes as given; a missing glyph adds nothing; "AB" counts as
  // two characters for textwidthn.
  EXPECT_EQ(textwidth("\x82\x60"), 7);
  EXPECT_EQ(textwidth("AB"), 7);
  EXPECT_EQ(textwidthn("\x82\x60\x82\x60", 1), 7);
  // A lead byte before the end: the text ends there, nothing beyond it is read.
  window(8, 8, 16);
  Fenced lone({0x82, 0});
  EXPECT_EQ(textwidth(reinterpret_cast<const char*>(lone.data())), 0);
  drawtext(reinterpret_cast<const char*>(lone.data()));
}

TEST_F(Fonts, SaveAndRestoreTheState) {
  FontDesc d;
  d.spacing2 = 13;
  d.glyphs = {dot('A', 5)};
  const FontFile* custom = font(d);
  window(8, 8, 16);
  setfont(custom);
  settextcolor(0x1234, 0x0001);
  settextpos(5, 6);
  std::vector<uint8_t> saved(kTextStateSize);
  savefontstate(saved.data());
  // The saved blend buffer goes away with the module's text state...
  endtextstate();
  setfont(systemfont());
  settextpos(0, 0);
  uint8_t* fresh = textstate.blendbuffer;
  ASSERT_NE(fresh, nullptr);
  restorefontstate(saved.data());
  EXPECT_EQ(fontlineheight(), 13);
  EXPECT_EQ(textwidth("AA"), 10);
  EXPECT_EQ(textstate.cursorx, 5);
  EXPECT_EQ(textstate.cursory, 6);
  EXPECT_EQ(textstate.foreground, 0x1234u);
  // ...so the restored state keeps the live one.
  EXPECT_EQ(textstate.blendbuffer, fresh);
}

TEST_F(Fonts, BadFontsAreRefused) {
  FontLayout l;
  FontDesc d;
  d.glyphs = {FontGlyphDesc{'A', 8, 2, 8, 0, 0, std::vector<uint8_t>(16, 1)}, dot('B', 4)};
  const std::vector<uint8_t> good = buildfont(d, &l);
  auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto mutate = [&](const char* what, auto f) {
    std::vector<uint8_t> b = good;
    f(b);
    cases.push_back({what, b});
  };
  mutate("magic", [](auto& b) { b[3] = 'X'; });
  mutate("short", [](auto& b) { b.resize(31); });
  mutate("stated size", [&](auto& b) { put32(b, 4, 31); });
  mutate("glyph count", [](auto& b) { b[10] = 0xFF; });
  mutate("glyph table", [&](auto& b) { put32(b, 20, uint32_t(b.size()) - 5); });
  mutate("image offset", [&](auto& b) { put32(b, 28, uint32_t(b.size()) - 8); });
  mutate("image height", [&](auto& b) { b[size_t(l.image) + 6] = 200; });
  mutate("truncated image", [](auto& b) { b.pop_back(); });
  window(32, 8, 16);
  // Keeps the fences below off the window's pixels.
  void* gap = allocmem("gap", 256, 0);
  ASSERT_EQ(setfont(systemfont()), 1);
  for (const Case& c : cases) {
    Fenced f(c.bytes);
    EXPECT_EQ(setfontn(reinterpret_cast<const FontFile*>(f.data()), int32_t(c.bytes.size())), 0) << c.what;
    EXPECT_EQ(textstate.font, systemfont()->bytes) << c.what;
  }
  // The good one passes, and a font in no memory block is refused.
  {
    Fenced f(good);
    EXPECT_EQ(setfontn(reinterpret_cast<const FontFile*>(f.data()), int32_t(good.size())), 1);
  }
  EXPECT_EQ(setfont(reinterpret_cast<const FontFile*>(good.data())), 0);

  // A glyph whose rectangle leaves the image is skipped, but still advances.
  std::vector<uint8_t> wide = good;
  wide[size_t(l.table) + 4] = 0xF8;  // image x of A far past the image
  {
    Fenced f(wide);
    ASSERT_EQ(setfontn(reinterpret_cast<const FontFile*>(f.data()), int32_t(wide.size())), 1);
    settextcolor(0xFFFF, 0);
    drawtextat("AB", 0, 0);
    EXPECT_EQ(setcount(32, 8), 1);  // only B
    EXPECT_NE(px16(8, 0), 0u);
    EXPECT_EQ(textstate.cursorx, 12);
    setfont(systemfont());
  }
  freemem(gap);
}

}  // namespace
