// The library's own display on the 2D display layer, headless: modes set
// through the window thread, the 2D drawers on locked surfaces, flips read
// back from the GPU, lost surfaces and the mode choice.
#include <cstdio>
#include <filesystem>
#include <string>

#include "lib/gfx/ddisplay.h"
#include "lib/gfx/draw.h"
#include "lib/gfx/font.h"
#include "lib/gfx/gfxinit.h"
#include "lib/gfx/palette.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "tests/gfx/gfxfixture.h"
#include "tools/lib/pngwriter.h"

namespace {

// Fixture for tests that open a display. SetUp picks the full-screen flipping setup before any
// mode is set, so a test that wants a windowed display must change displayflags before calling
// setvideomode. TearDown closes the display and puts the changed globals back.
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
    // setvideomode rewrites these globals, so without this a mode such as 320 x 200 x 8 would
    // carry over into whatever runs next in the process.
    screenwidth = 640, screenheight = 480, screendepth = 16;
    GfxTest::TearDown();
    // Built again only when the row table is gone by this point, so later code in the same process
    // finds one.
    if (!rowtbl) initrow();
  }
  // What the screen shows, and a picture of it in the build tree.
  std::vector<uint32_t> shown(const char* picture) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    // EXPECT rather than ASSERT, because ASSERT macros can only be used in functions returning
    // void. On failure w and h may still be 0 and the function carries on.
    EXPECT_TRUE(plat::ddraw::shown(ddisplay.dd, &px, &w, &h));
    // at() and count() use this as their row length, so shown() has to run before either of them,
    // and again after a mode change.
    width = w;
    std::filesystem::create_directories(GFX_PICTURES);
    const std::vector<uint8_t> png = pngfromrgb(uint32_t(w), uint32_t(h), px);
    // The picture is only for people to look at: if it can't be opened for writing, no check
    // fails.
    if (FILE* f = std::fopen((std::string(GFX_PICTURES) + "/" + picture + ".png").c_str(), "wb")) {
      std::fwrite(png.data(), 1, png.size(), f);
      std::fclose(f);
    }
    return px;
  }
  // Rows lie one after the other: at width 640, point (10, 10) is element 10 * 640 + 10 = 6410.
  // The point must lie inside the picture, as nothing is checked here.
  uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * size_t(width) + size_t(x)]; }
  // Pixels of the colour in [x0, x1) x [y0, y1).
  int count(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, uint32_t colour) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += at(px, x, y) == colour;
    return n;
  }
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
  // Covers x 10 to 109 and y 10 to 59, so (109, 59) below is its last pixel and (110, 60) is
  // already background.
  fillrect(10, 10, 100, 50, rgbtopixel(0xFFFF0000));
  setfont(systemfont());
  settextcolor(rgbtopixel(0xFFFFFFFF), rgbtopixel(0xFF000000));
  drawtextat("KORVAL", 200, 100);
  // The drawing went to screenwindow2, and the flip brings it to the front, so it must come before
  // shown().
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);
  std::vector<uint32_t> px = shown("ddisplay_16");
  ASSERT_EQ(width, 640);
  EXPECT_EQ(at(px, 10, 10), 0xFF0000u);
  EXPECT_EQ(at(px, 109, 59), 0xFF0000u);
  EXPECT_EQ(at(px, 110, 60), 0u);
  // A loose bound on a 60 x 20 area: it proves that glyph pixels arrived without fixing the shape
  // of the font.
  EXPECT_GT(count(px, 200, 100, 260, 120, 0xFFFFFFu), 20);  // the text is there
  // 60 x 10 = 600, so every pixel of this strip below the text is black.
  EXPECT_EQ(count(px, 200, 130, 260, 140, 0u), 600);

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
  px = shown("ddisplay_16_restored");
  EXPECT_EQ(at(px, 300, 200), 0x00FF00u);
  // This point was inside the red rectangle of the first frame, so black shows that the old
  // picture is gone.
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
  // At 8 bits the drawers take palette indices, not colours: 6 is the grey of 90, read back as
  // 0x5A per channel, and 5 is the blue.
  fillclip(6);
  fillrect(0, 0, 50, 40, 5);
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);
  std::vector<uint32_t> px = shown("ddisplay_8");
  EXPECT_EQ(at(px, 0, 0), 0x0000FFu);
  EXPECT_EQ(at(px, 60, 60), 0x5A5A5Au);
  // A new palette entry shows on the same pixels.
  const uint8_t red[3] = {255, 0, 0};
  setpalette24(5, 1, red);
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);  // the old front (grey) comes back
  // The second flip returns the page drawn earlier. Its pixels still hold index 5 and were never
  // redrawn, so the red can only come from the changed palette entry.
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);
  px = shown("ddisplay_8_red");
  EXPECT_EQ(at(px, 0, 0), 0xFF0000u);
}

TEST_F(DisplayTest, ArgumentsAreNormalised) {
  struct Case {
    int32_t w, h, b;
    int32_t ew, eh, eb;
  } cases[] = {{0, 0, 0, 640, 480, 16}, {-1, -1, 15, 1024, 768, 16}, {800, 600, -1, 800, 600, 16}};
  // Each mode is set on top of the previous one, without closing the display in between. The
  // expected depth is 16 even where 15 is asked for.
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
  // In the first case one shrink gives 824 x 568, wider than both entries; a second gives 624 x
  // 368, which both cover. 640 x 480 exceeds that by 16 x 112 and 800 x 600 by 176 x 232, so the
  // smaller mode is expected.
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
    // Whole entries are replaced, so an unusable mark left by an earlier case is wiped along with
    // the rest.
    for (size_t i = 0; i < c.list.size(); i++)
      ddisplay.modes[i] = {c.list[i].w, c.list[i].h, 60, 0, 2, c.list[i].bits, c.list[i].bits};
    // Limits the choice to the entries just written; older ones may still lie behind them in the
    // array.
    ddisplay.modecount = int32_t(c.list.size());
    ASSERT_EQ(choosemode(&displayctx, c.w, c.h, c.b), 1) << c.what;
    EXPECT_EQ(ddisplay.width, c.ew) << c.what;
    EXPECT_EQ(ddisplay.height, c.eh) << c.what;
    EXPECT_EQ(ddisplay.bits, c.eb) << c.what;
    // Checks every entry, not just the marked one. With unusable at -1 no index matches, so no
    // entry may carry the flag.
    for (int32_t i = 0; i < ddisplay.modecount; i++)
      EXPECT_EQ((ddisplay.modes[i].flags & kModeUnusable) != 0, i == c.unusable) << c.what << " entry " << i;
  }
}

TEST_F(DisplayTest, ThreePagesFailBeforeAnySurface) {
  ASSERT_EQ(setvideomode(640, 480, 16), 1);
  unlockdisplay();
  // The surfaces made by setvideomode have to go first, otherwise the null check on the primary
  // below could not tell a leftover from a new one.
  releasesurfaces(&displayctx);
  ddisplay.pages = 3;
  EXPECT_EQ(createsurfaces(&displayctx), 0);
  EXPECT_EQ(ddisplay.primary, nullptr);
}

// Waits (up to two seconds) for the window thread to see the application
// (in)active.
bool activeis(int on) {
  for (int i = 0; i < 200; i++) {
    if (iswindowactive() == on) return true;
    plat::sleep_ms(10);
  }
  return false;
}

TEST_F(DisplayTest, SwitchingAwayLosesTheFullScreenSurfacesUntilTheNextLock) {
  ASSERT_EQ(setvideomode(640, 480, 16), 1);
  ASSERT_EQ(setwindow(&screenwindow2), 1);
  fillclip(rgbtopixel(0xFF0000FF));
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);
  // Waits for the active state first, so that the focus loss below is a real change.
  ASSERT_TRUE(activeis(1));

  plat::synthesize_focus(false);
  // The window thread handles the focus change in its own time, so the surfaces are checked only
  // once it has been seen.
  ASSERT_TRUE(activeis(0));
  EXPECT_EQ(islostsurface(ddisplay.primary), 1);
  EXPECT_EQ(islostsurface(ddisplay.back), 1);
  // No drawing while the program is in the background.
  EXPECT_EQ(setwindow(&screenwindow2), 0);
  // The refused lock must not have restored anything as a side effect.
  EXPECT_EQ(islostsurface(ddisplay.back), 1);

  plat::synthesize_focus(true);
  ASSERT_TRUE(activeis(1));
  ASSERT_EQ(setwindow(&screenwindow2), 1);
  EXPECT_EQ(islostsurface(ddisplay.back), 0);
  EXPECT_EQ(islostsurface(ddisplay.primary), 0);
  fillclip(0);
  fillrect(100, 100, 20, 20, rgbtopixel(0xFFFFFF00));
  ASSERT_EQ(flipsurface(&displayctx, 1), 1);
  const std::vector<uint32_t> px = shown("ddisplay_refocused");
  EXPECT_EQ(at(px, 105, 105), 0xFFFF00u);
  // Blue before the switch, black now: the restored surface shows the new drawing.
  EXPECT_EQ(at(px, 10, 10), 0u);
}

TEST_F(DisplayTest, AWindowedDisplayDrawsIntoItsClientArea) {
  displayflags = 0;
  ASSERT_EQ(setvideomode(320, 240, 16), 1);
  EXPECT_EQ(screenwidth, 320);
  EXPECT_EQ(screenheight, 240);
  int32_t cw = 0, ch = 0;
  getclientsize(&cw, &ch);
  EXPECT_EQ(cw, 320);
  EXPECT_EQ(ch, 240);
  EXPECT_EQ(getmainwindow(), displayctx.window);
  EXPECT_EQ(getdirectdraw(), ddisplay.dd);
  // The primary is the desktop: points on it are offset by the client
  // origin, points elsewhere are not.
  int32_t x = 3, y = 4;
  surfacepoint(ddisplay.primary, &x, &y);
  EXPECT_EQ(x, 3 + ddisplay.originx);
  EXPECT_EQ(y, 4 + ddisplay.originy);
  int32_t r[4] = {1, 2, 30, 40};
  surfacerect(ddisplay.primary, r);
  EXPECT_EQ(r[2], 30 + ddisplay.originx);
  EXPECT_EQ(r[3], 40 + ddisplay.originy);
  // A windowed display may have no back buffer. x is set again because surfacepoint changes its
  // arguments in place; y keeps its earlier offset and is not checked.
  if (ddisplay.back) {
    x = 3;
    surfacepoint(ddisplay.back, &x, &y);
    EXPECT_EQ(x, 3);
  }

  ASSERT_EQ(setwindow(&screenwindow), 1);
  EXPECT_EQ(screenwindow.width, 320);
  fillclip(rgbtopixel(0xFF202040));
  fillrect(10, 20, 50, 30, rgbtopixel(0xFFFF8000));
  setfont(systemfont());
  settextcolor(rgbtopixel(0xFFFFFFFF), rgbtopixel(0xFF202040));
  drawtextat("WINDOW", 100, 100);
  // No flip here: the windowed picture is read back after the unlock alone.
  ASSERT_EQ(unlockdisplay(), 1);
  const std::vector<uint32_t> px = shown("ddisplay_window");
  ASSERT_EQ(width, 320);
  EXPECT_EQ(at(px, 10, 20), 0xFF8000u);
  EXPECT_EQ(at(px, 59, 49), 0xFF8000u);
  EXPECT_EQ(at(px, 60, 50), 0x202040u);
  EXPECT_GT(count(px, 100, 100, 160, 115, 0xFFFFFFu), 20);
}

TEST_F(DisplayTest, TheBeamAttachedSurfacesAndTheDeviceList) {
  ASSERT_EQ(setvideomode(640, 480, 16), 1);
  // Sampled over several frames the scan line stays on the screen, and the
  // blank between frames is seen.
  bool line = false, blank = false;
  // Both loops measure from this start: the first samples for 120 ms, the second has until 240 ms
  // and stops at the first blank it sees.
  const uint32_t start = plat::clock_ms();
  while (plat::clock_ms() - start < 120) {
    const int32_t l = getscanline();
    if (l < 0) {
      blank = true;
    } else {
      line = true;
      EXPECT_LT(l, 480);
    }
  }
  EXPECT_TRUE(line);
  EXPECT_TRUE(blank);
  bool vblank = false;
  while (plat::clock_ms() - start < 240 && !vblank) vblank = getvblankstatus() == 1;
  EXPECT_TRUE(vblank);

  // A depth surface attached to the back buffer is found there until it goes.
  EXPECT_EQ(getzbuffersurface(ddisplay.back), nullptr);
  plat::ddraw::Surface* z = nullptr;
  const plat::ddraw::SurfaceDesc zd{plat::ddraw::kCapsZBuffer, 640, 480, {16, 0, 0, 0, 0}, 0};
  ASSERT_EQ(plat::ddraw::create_surface(ddisplay.dd, zd, &z), plat::ddraw::kOk);
  ASSERT_EQ(plat::ddraw::attach(ddisplay.back, z), plat::ddraw::kOk);
  EXPECT_EQ(plat::ddraw::attach(ddisplay.back, z), plat::ddraw::kErrInvalid);  // one of a kind
  EXPECT_EQ(getzbuffersurface(ddisplay.back), z);
  EXPECT_EQ(getalphasurface(ddisplay.back), nullptr);
  EXPECT_EQ(getbackbuffer(ddisplay.primary), ddisplay.back);
  // The release alone takes the depth surface off the back buffer, with no separate detach, and z
  // is not to be used afterwards.
  plat::ddraw::surface_release(z);
  EXPECT_EQ(getzbuffersurface(ddisplay.back), nullptr);

  std::string names;
  // The callback captures nothing, so its result travels through the last argument. It appends, so
  // a second device would make the comparison of names fail.
  EXPECT_EQ(enumdisplaydevices(
                [](const uint8_t id[16], const char* description, const char* name, void* arg) {
                  for (int i = 0; i < 16; i++) EXPECT_EQ(id[i], 0);  // the primary display
                  *static_cast<std::string*>(arg) += std::string(description) + "/" + name;
                  return 1;
                },
                &names),
            1);
  EXPECT_EQ(names, "Primary display/display");
}

// Needs no fixture, as no display is opened. A smaller mode is centred, (1024 - 800) / 2 = 112 and
// (768 - 600) / 2 = 84, while a larger one is cut to the available size at offset 0.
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
  // Each call is one past 1280 x 1024 in a single dimension, with a matching pitch of two bytes
  // per pixel, so only the size can be the reason for the null result.
  EXPECT_EQ(makevideowindow(1281, 480, 2562, 16, -1, nullptr, nullptr), nullptr);
  EXPECT_EQ(makevideowindow(640, 1025, 1280, 16, -1, nullptr, nullptr), nullptr);
}

}  // namespace
