// The library's own display on the 2D display layer, headless: modes set
// through the window thread, the 2D drawers on locked surfaces, flips read
// back from the GPU, lost surfaces and the mode choice.
#include <cstdio>
#include <string>

#include "lib/gfx/ddisplay.h"
#include "lib/gfx/draw.h"
#include "lib/gfx/font.h"
#include "lib/gfx/gfxinit.h"
#include "lib/gfx/palette.h"
#include "tests/gfx/gfxfixture.h"

namespace {

class DisplayTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    savedflags = displayflags;
    displayflags = 0x01;  // full screen, a flipping chain of two
    displaypages = 2;
  }
  void TearDown() override {
    closevideo();
    displayflags = savedflags;
    screenwidth = 640, screenheight = 480, screendepth = 16;
    GfxTest::TearDown();
    if (!rowtbl) initrow();
  }
  // What the screen shows, and a picture of it in the build tree.
  std::vector<uint32_t> shown(const char* picture) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    EXPECT_TRUE(plat::ddraw::shown(ddisplay.dd, &px, &w, &h));
    width = w;
    if (FILE* f = std::fopen(picture, "wb")) {
      std::fprintf(f, "P6 %d %d 255\n", w, h);
      for (uint32_t p : px) {
        const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        std::fwrite(rgb, 1, 3, f);
      }
      std::fclose(f);
    }
    return px;
  }
  uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * size_t(width) + size_t(x)]; }
  int width = 0;
  uint32_t savedflags = 0;
};

TEST_F(DisplayTest, DrawsFlipsAndRecoversALostSurface) {
  ASSERT_EQ(setvideomode(640, 480, 16), 1);
  EXPECT_EQ(videomode, 7);
  EXPECT_EQ(screenwidth, 640);
  EXPECT_EQ(screenheight, 480);
  EXPECT_EQ(screendepth, 16);
  EXPECT_EQ(displaypages, 2);
  ASSERT_NE(ddisplay.back, nullptr);

  ASSERT_EQ(setwindow(&screenwindow2), 1);
  fillclip(0);
  fillrect(10, 10, 100, 50, rgbtopixel(0xFFFF0000));
  setfont(systemfont());
  settextcolor(rgbtopixel(0xFFFFFFFF), rgbtopixel(0xFF000000));
  drawtextat("KORVAL", 200, 100);
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);
  std::vector<uint32_t> px = shown("ddisplay_16.ppm");
  ASSERT_EQ(width, 640);
  EXPECT_EQ(at(px, 10, 10), 0xFF0000u);
  EXPECT_EQ(at(px, 109, 59), 0xFF0000u);
  EXPECT_EQ(at(px, 110, 60), 0u);
  int white = 0;
  for (int y = 100; y < 120; y++)
    for (int x = 200; x < 260; x++) white += at(px, x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 20);  // the text is there
  for (int y = 130; y < 140; y++)
    for (int x = 200; x < 260; x++) EXPECT_EQ(at(px, x, y), 0u);

  // Another program takes the display: the next lock restores the surfaces
  // and drawing goes on.
  plat::ddraw::lose_surfaces(ddisplay.dd);
  EXPECT_EQ(islostsurface(ddisplay.back), 1);
  ASSERT_EQ(setwindow(&screenwindow2), 1);
  EXPECT_EQ(islostsurface(ddisplay.back), 0);
  EXPECT_EQ(islostsurface(ddisplay.primary), 0);
  fillclip(0);
  fillrect(300, 200, 40, 30, rgbtopixel(0xFF00FF00));
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);
  px = shown("ddisplay_16_restored.ppm");
  EXPECT_EQ(at(px, 300, 200), 0x00FF00u);
  EXPECT_EQ(at(px, 20, 20), 0u);
}

TEST_F(DisplayTest, AnEightBitModeIsShownThroughItsPalette) {
  ASSERT_EQ(setvideomode(320, 200, 8), 1);
  EXPECT_EQ(screendepth, 8);
  EXPECT_EQ(screenwidth, 320);
  const uint8_t blue[3] = {0, 0, 255}, grey[3] = {90, 90, 90};
  setpalette24(5, 1, blue);
  setpalette24(6, 1, grey);
  ASSERT_EQ(setwindow(&screenwindow2), 1);
  fillclip(6);
  fillrect(0, 0, 50, 40, 5);
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);
  std::vector<uint32_t> px = shown("ddisplay_8.ppm");
  EXPECT_EQ(at(px, 0, 0), 0x0000FFu);
  EXPECT_EQ(at(px, 60, 60), 0x5A5A5Au);
  // A new palette entry shows on the same pixels.
  const uint8_t red[3] = {255, 0, 0};
  setpalette24(5, 1, red);
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);  // the old front (grey) comes back
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);
  px = shown("ddisplay_8_red.ppm");
  EXPECT_EQ(at(px, 0, 0), 0xFF0000u);
}

TEST_F(DisplayTest, ArgumentsAreNormalised) {
  struct Case {
    int32_t w, h, b;
    int32_t ew, eh, eb;
  } cases[] = {{0, 0, 0, 640, 480, 16}, {-1, -1, 15, 1024, 768, 16}, {800, 600, -1, 800, 600, 16}};
  for (const Case& c : cases) {
    ASSERT_EQ(setvideomode(c.w, c.h, c.b), 1) << c.w;
    EXPECT_EQ(screenwidth, c.ew);
    EXPECT_EQ(screenheight, c.eh);
    EXPECT_EQ(screendepth, c.eb);
  }
}

TEST_F(DisplayTest, ChoosesTheNearestUsableMode) {
  ASSERT_EQ(setvideomode(640, 480, 16), 1);
  struct Entry {
    uint32_t w, h;
    uint8_t bits;
  };
  struct Case {
    const char* what;
    std::vector<Entry> list;
    int32_t w, h, b;
    int32_t ew, eh, eb;
    int32_t unusable;  // entry marked after the choice, or -1
  } cases[] = {
      {"shrinks by 200 and takes the smaller excess", {{800, 600, 16}, {640, 480, 16}}, 1024, 768, 16, 640, 480, 16, -1},
      {"an exact fit", {{800, 600, 16}, {640, 480, 16}}, 800, 600, 16, 800, 600, 16, -1},
      {"a mode that fails is marked and passed over", {{1000, 700, 16}, {640, 480, 16}}, 900, 650, 16, 640, 480, 16, 0},
      {"8 bits from the requested size", {{320, 200, 32}, {640, 480, 8}}, 640, 480, 16, 640, 480, 8, -1},
      {"nothing fits: the default", {{320, 200, 32}}, 640, 480, 16, 640, 480, 16, -1},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.list.size(); i++)
      ddisplay.modes[i] = {c.list[i].w, c.list[i].h, 60, 0, 2, c.list[i].bits, c.list[i].bits};
    ddisplay.modecount = int32_t(c.list.size());
    ASSERT_EQ(choosemode(&displayctx, c.w, c.h, c.b), 1) << c.what;
    EXPECT_EQ(ddisplay.width, c.ew) << c.what;
    EXPECT_EQ(ddisplay.height, c.eh) << c.what;
    EXPECT_EQ(ddisplay.bits, c.eb) << c.what;
    for (int32_t i = 0; i < ddisplay.modecount; i++)
      EXPECT_EQ((ddisplay.modes[i].flags & kModeUnusable) != 0, i == c.unusable) << c.what << " entry " << i;
  }
}

TEST_F(DisplayTest, ThreePagesFailBeforeAnySurface) {
  ASSERT_EQ(setvideomode(640, 480, 16), 1);
  unlockdisplay();
  releasesurfaces(&displayctx);
  ddisplay.pages = 3;
  EXPECT_EQ(createsurfaces(&displayctx), 0);
  EXPECT_EQ(ddisplay.primary, nullptr);
}

TEST(DisplayModes, CentringAndVideoWindows) {
  int32_t size, offset;
  centremode(800, 1024, &size, &offset);
  EXPECT_EQ(size, 800);
  EXPECT_EQ(offset, 112);
  centremode(600, 768, &size, &offset);
  EXPECT_EQ(offset, 84);
  centremode(1024, 800, &size, &offset);
  EXPECT_EQ(size, 800);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(makevideowindow(1281, 480, 2562, 16, -1, nullptr, nullptr), nullptr);
  EXPECT_EQ(makevideowindow(640, 1025, 1280, 16, -1, nullptr, nullptr), nullptr);
}

}  // namespace
