/*
 * Checks, byte by byte, the TGA files that savescreentga writes from the current window. A test
 * makes a window through the fixture, selects it with setwindow, plots a few pixels and then saves
 * and reloads the file through shoot. The expected bytes cover the 18-byte header, the palette of
 * indexed depths and the pixel data. Other checks cover the select hook calls around a save, the
 * window state afterwards, and readrectpixels on its own.
 */
#include "lib/gfx/tga.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/gfx/draw.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "tests/gfx/gfxfixture.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/fileio.h"

namespace {

class Screenshots : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    ASSERT_TRUE(dir_.ok());
  }
  ImageWindow* window(int32_t w, int32_t h, int32_t depth) {
    ImageWindow* win = makewindow(w, h, depth, 0);
    EXPECT_NE(win, nullptr);
    // Zeroes pitch * h bytes starting 16 past base, so that pixels a test doesn't plot compare as
    // 0 in the saved data.
    if (win) std::memset(win->base + 16, 0, size_t(win->pitch) * size_t(h));
    // A failed window is recorded as null too; TearDown skips those.
    made_.push_back(win);
    return win;
  }
  void TearDown() override {
    unlockdisplay();
    for (ImageWindow* w : made_)
      if (w) removewindow(w);
    GfxTest::TearDown();
  }
  // Saves the current window and reads the file back.
  std::vector<uint8_t> shoot(const char* name, int32_t* written) {
    *written = savescreentga(dir_.winpath(name).c_str());
    std::vector<uint8_t> bytes;
    readfile(dir_.path(name).c_str(), &bytes);
    return bytes;
  }
  ScratchDir dir_;
  std::vector<ImageWindow*> made_;
};

// Reads two bytes, low byte first, without a bounds check, so the file's size is asserted before
// it is used.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }

TEST_F(Screenshots, SixteenBitFullScreen) {
  ImageWindow* w = window(640, 480, 16);
  setwindow(w);
  putpixel(0, 0, 0xFFFF);
  putpixel(1, 0, 0xF800);
  putpixel(639, 479, 0x07E0);
  putpixel(0, 1, 0x001F);
  // 640 * 480 pixels * 2 bytes = 614400, plus the 18-byte header.
  EXPECT_EQ(tgasize(), 614418);
  int32_t written = 0;
  const std::vector<uint8_t> f = shoot("full.tga", &written);
  EXPECT_EQ(written, 614418);
  ASSERT_EQ(f.size(), 614418u);
  // Type 2 is uncompressed true colour; 0x0280 is 640 and 0x01E0 is 480, low byte first. The 0x20
  // marks rows stored top to bottom, so row 1 starts at 18 + 640 * 2.
  const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 16, 0x20};
  EXPECT_EQ(std::memcmp(f.data(), header, 18), 0);
  EXPECT_EQ(u16(f, 18), 0x7FFFu) << "white 5-6-5 as 5-5-5";
  EXPECT_EQ(u16(f, 20), 0x7C00u) << "red";
  EXPECT_EQ(u16(f, 18 + 640 * 2), 0x001Fu) << "row 1: blue";
  EXPECT_EQ(u16(f, 614418 - 2), 0x03E0u) << "green loses its low bit";
}

TEST_F(Screenshots, ClipRectangleSetsOriginAndSize) {
  ImageWindow* w = window(640, 480, 16);
  setwindow(w);
  putpixel(10, 20, 0x1234);
  putpixel(109, 69, 0xFFFF);
  putpixel(9, 20, 0xFFFF);  // left of the clip
  // Right and bottom are exclusive: 110 - 10 = 100 wide and 70 - 20 = 50 high, which makes (109,
  // 69) the last pixel saved.
  setclip(10, 20, 110, 70);
  EXPECT_EQ(tgasize(), 100 * 50 * 2 + 18);
  int32_t written = 0;
  const std::vector<uint8_t> f = shoot("clip.tga", &written);
  ASSERT_EQ(f.size(), size_t(100 * 50 * 2 + 18));
  EXPECT_EQ(u16(f, 8), 10u);
  // The y origin counts from the bottom of the screen: 480 - 70 = 410.
  EXPECT_EQ(u16(f, 10), 410u);
  EXPECT_EQ(u16(f, 12), 100u);
  EXPECT_EQ(u16(f, 14), 50u);
  // 0x1234 = r 2, g 17, b 20 -> 2 << 10 | 8 << 5 | 20.
  EXPECT_EQ(u16(f, 18), 0x0914u);
  EXPECT_EQ(u16(f, f.size() - 2), 0x7FFFu);
  EXPECT_EQ(curwindow.x0, 10) << "the clip survives the save";
  EXPECT_EQ(curwindow.base, w->base);
}

TEST_F(Screenshots, IndexedWindowsCarryTheScreenPalette) {
  for (int i = 0; i < 256; i++) screenpalette[i] = 0xFF000000 | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | 7;
  for (int depth : {8, 4}) {
    SCOPED_TRACE(depth);
    ImageWindow* w = window(4, 3, depth);
    setwindow(w);
    putpixel(1, 0, 9);
    putpixel(3, 2, 14);
    int32_t written = 0;
    const std::vector<uint8_t> f = shoot("idx.tga", &written);
    // Both depths save one byte per pixel, so the 4-bit window gives 12 bytes as well; 786 is the
    // header plus 256 palette entries of 3 bytes.
    ASSERT_EQ(f.size(), size_t(4 * 3 + 786));
    EXPECT_EQ(written, 798);
    EXPECT_EQ(f[1], 1);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(u16(f, 3), 0u);
    EXPECT_EQ(u16(f, 5), 256u);
    EXPECT_EQ(f[7], 24);
    EXPECT_EQ(f[16], 8);
    EXPECT_EQ(f[17], 0x20);
    // Entry 1: blue 7, green 254, red 1.
    EXPECT_EQ(f[18 + 3], 7);
    EXPECT_EQ(f[18 + 4], 254);
    EXPECT_EQ(f[18 + 5], 1);
    // Row by row, (1, 0) lands at index 1 and (3, 2) at 2 * 4 + 3 = 11.
    const uint8_t pixels[12] = {0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 14};
    EXPECT_EQ(std::memcmp(f.data() + 786, pixels, 12), 0);
  }
}

TEST_F(Screenshots, TrueColourDepths) {
  struct Case {
    int32_t depth;
    uint32_t pixel;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {15, 0x8001, {0x01, 0x80}},  // stored as it is
      {24, 0x112233, {0x33, 0x22, 0x11}},
      {32, 0x80112233, {0x33, 0x22, 0x11, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    ImageWindow* w = window(2, 1, c.depth);
    setwindow(w);
    putpixel(1, 0, c.pixel);
    int32_t written = 0;
    const std::vector<uint8_t> f = shoot("tc.tga", &written);
    const size_t n = c.bytes.size();
    ASSERT_EQ(f.size(), 18 + 2 * n);
    EXPECT_EQ(f[2], 2);
    EXPECT_EQ(f[16], n * 8);
    // Skips the header and the untouched pixel 0, leaving the n bytes of pixel 1.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 18 + long(n), f.end()), c.bytes);
  }
}

int gSelects = 0;
// One entry per select call, true for a null window; it outlives a save, so it is cleared before
// each one.
std::vector<bool> gSelectNull;
int recordselect(ImageWindow* w) {
  gSelects++;
  gSelectNull.push_back(w == nullptr);
  return 1;
}

TEST_F(Screenshots, DisplayIsReleasedForTheWriteAndTakenBack) {
  ImageWindow* w = window(8, 8, 16);
  setwindow(w);
  setclip(1, 1, 5, 5);
  hwhooks.select = recordselect;
  gSelectNull.clear();
  int32_t written = 0;
  shoot("hook.tga", &written);
  EXPECT_EQ(written, 4 * 4 * 2 + 18);
  // Null comes first to release the display, then the window is selected again.
  EXPECT_EQ(gSelectNull, (std::vector<bool>{true, false}));
  EXPECT_EQ(curwindow.x1, 5);

  // A file that cannot be created: 0, and the window state is back all the same.
  gSelectNull.clear();
  EXPECT_EQ(savescreentga(dir_.winpath("no\\such\\dir\\x.tga").c_str()), 0);
  EXPECT_EQ(gSelectNull, (std::vector<bool>{true, false}));
  EXPECT_EQ(curwindow.base, w->base);
  EXPECT_EQ(curwindow.x0, 1);
}

TEST_F(Screenshots, ReadRectPixels) {
  ImageWindow* w = window(3, 2, 16);
  setwindow(w);
  putpixel(0, 0, 0xFFFF);
  putpixel(2, 1, 0x0041);  // green 2, blue 1 -> green 1, blue 1
  uint8_t out[12];
  // The filler makes any byte that readrectpixels leaves unwritten fail the comparison.
  std::memset(out, 0xEE, sizeof out);
  readrectpixels(0, 0, 3, 2, out);
  // Rows are packed without padding: 3 * 2 pixels * 2 bytes = 12. The last pixel is 1 << 5 | 1 =
  // 0x0021.
  const uint8_t want[12] = {0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x00};
  EXPECT_EQ(std::memcmp(out, want, 12), 0);
}

}  // namespace
