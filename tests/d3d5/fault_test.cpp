// The driver's reports that end the program, and the inputs and orders of
// calls that must neither end it nor corrupt what it holds: a second mode
// set, a window's own format and its place on the desktop, lost surfaces in
// a window, freed texture handles, bad texture sizes and a palette changed
// inside a scene.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/ddraw.h"
#include "tests/dx8/scenes.h"

using namespace dx8test;

namespace {

const Api& A() { return host().api; }

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
constexpr int32_t kKeyDeviceType = 400;

// The driver ends the process with code 0 after its fatal reports: one that
// comes where no test awaits it would end the run early and look like a
// pass, so the host's report fails the run instead.
bool gFatalAwaited = false;
void report(int32_t, const char* text) {
  std::fprintf(stderr, "report: %s", text);
  std::fflush(stderr);
  if (!gFatalAwaited) std::_Exit(3);
}

struct FatalGuard : ::testing::Environment {
  void SetUp() override {
    Init();
    host().record.report = report;
    ASSERT_EQ(A().setstate(BRAXEL_HOST, reinterpret_cast<intptr_t>(&host().record)), 1);
  }
};
::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new FatalGuard);

plat::ddraw::DirectDraw* gHanded = nullptr;
void handoff(void* dd) { gHanded = static_cast<plat::ddraw::DirectDraw*>(dd); }

struct D3d5Fault : ::testing::Test {
  void SetUp() override {
    ASSERT_GT(Switch(640, 480, 32), 0);
    A().window(2);
    A().setstate(BRAXEL_CULL, 0);
    A().setstate(BRAXEL_TRANSPARENCY, 0);
  }
  // Selects the display again in a window, with a host that hands over the
  // DirectDraw object; the tear-down goes back to full screen.
  void reselect() {
    static BraxelHost record;
    record = host().record;
    record.ddrawhandoff = handoff;
    windowedRun = true;
    ASSERT_EQ(A().setstate(BRAXEL_HOST, reinterpret_cast<intptr_t>(&record)), 1);
    ASSERT_EQ(A().setstate(BRAXEL_WINDOWED, 1), 1);
    ASSERT_EQ(A().selectdisplay(0), 1);
  }
  void TearDown() override {
    plat::window_set_client_rect(host().window, 0, 0, 640, 480);
    A().setstate(BRAXEL_HOST, reinterpret_cast<intptr_t>(&host().record));
    if (A().setstate(BRAXEL_WINDOWED, 0) && windowedRun) A().selectdisplay(0);
  }
  bool windowedRun = false;
};

}  // namespace

TEST_F(D3d5Fault, TheReportsThatEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the window thread runs in the child too
  BraxelVertex a = V(0, 0, kRed), b = V(30, 30, kRed);
  struct Case {
    const char* text;
    std::function<void()> calls;
  };
  const Case cases[] = {
      {"D3D Setting videomode in 3d scene !!!!",
       [&] {
         A().settexture(0);  // opens the scene
         A().setvideomode(ModeIndex(640, 480, 32), 2, 1);
       }},
      {"D3D lock called while locked",
       [&] {
         A().lockwindow();
         A().lockwindow();
       }},
      {"D3D pageflip called in while locked",
       [&] {
         A().lockwindow();
         A().pageflip();
       }},
      {"D3D startrender called in while locked",
       [&] {
         A().lockwindow();
         A().drawline(&a, &b);
       }},
      // The hardware device has no 4-bit paletted format.
      {"D3D_talloc Tried to allocate an unsupported texture format", [&] { A().talloc(8, 8, 1, 0, 0); }},
      {"D3D_setdisplay - error", [&] { A().setvideomode(999, 2, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text reaches the host's report, and the process ends with 0.
    EXPECT_EXIT(
        {
          gFatalAwaited = true;
          c.calls();
          std::_Exit(5);
        },
        ::testing::ExitedWithCode(0), std::string("report: ") + c.text);
  }
}

TEST_F(D3d5Fault, TwoModeSetsInARow) {
  // The first states of a mode set are applied in a scene, which must not
  // stay open: the next mode set would end the program.
  const int32_t mode = ModeIndex(640, 480, 32);
  EXPECT_EQ(A().setvideomode(mode, 2, 1), 1);
  EXPECT_EQ(A().setvideomode(mode, 2, 1), 1);
  A().window(2);
  Picture p = Frame([&] { Quad(0, 0, 32, 32, kGreen); });
  EXPECT_EQ(p.rgb(16, 16), 0x00FF00u);
}

TEST_F(D3d5Fault, AWindowInAModeOfAnotherDepth) {
  // The back buffer is copied to the desktop, so it takes the desktop's
  // format whatever the mode's depth; the flip then works.
  reselect();
  ASSERT_GT(Switch(640, 480, 16), 0);
  A().window(2);
  Picture back = Frame([&] { Quad(0, 0, 32, 32, kRed); });
  EXPECT_EQ(back.format, 6u);
  EXPECT_EQ(back.rgb(16, 16), 0xFF0000u);
  EXPECT_EQ(A().pageflip(), 1);
  ASSERT_EQ(A().window(1), 1);
  EXPECT_EQ(Read().rgb(16, 16), 0xFF0000u);
}

TEST_F(D3d5Fault, AWindowOverTheDesktopsEdge) {
  reselect();
  ASSERT_GT(Switch(640, 480, 32), 0);
  int sw = 0, sh = 0;
  plat::screen_size(&sw, &sh);
  // 100 x 50 pixels of the client area lie on the desktop.
  plat::window_set_client_rect(host().window, sw - 100, sh - 50, 640, 480);
  int x = 0, y = 0;
  ASSERT_TRUE(plat::window_client_origin(host().window, &x, &y));
  ASSERT_EQ(x, sw - 100) << "the window could not be placed";
  A().window(2);
  // Past the edges, which rasterisers round either way.
  Frame([&] { Quad(-1, -1, 641, 481, kBlue); });
  EXPECT_EQ(A().pageflip(), 1);  // only what lies on the desktop is copied
  ASSERT_EQ(A().window(1), 1);
  BraxelLock* l = A().lockwindow();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->width, 100u);
  EXPECT_EQ(l->height, 50u);
  A().unlockwindow(l);
  uint32_t px[100 * 50];
  EXPECT_EQ(A().readrect(0, 0, 640, 480, px), 0);
  EXPECT_EQ(A().readrect(50, 0, 51, 1, px), 0);
  ASSERT_EQ(A().readrect(0, 0, 100, 50, px), 1);
  EXPECT_EQ(px[0] & 0xFFFFFFu, 0x0000FFu);
  EXPECT_EQ(px[100 * 50 - 1] & 0xFFFFFFu, 0x0000FFu);
  // Off the desktop's top-left the front cannot be locked at all.
  plat::window_set_client_rect(host().window, -20, 0, 640, 480);
  ASSERT_TRUE(plat::window_client_origin(host().window, &x, &y));
  if (x == -20) {
    EXPECT_EQ(A().lockwindow(), nullptr);
    EXPECT_EQ(host().displayDepth.load(), 0);
    EXPECT_EQ(A().pageflip(), 1);
  }
  A().window(2);
}

TEST_F(D3d5Fault, InAWindowALostDisplayComesBackWhole) {
  reselect();
  ASSERT_NE(gHanded, nullptr);
  ASSERT_GT(Switch(640, 480, 32), 0);
  A().window(2);
  BraxelTexture t = A().talloc(2, 2, BRAXEL_kFormat565, 0, 0);
  ASSERT_NE(t, 0u);
  const std::vector<uint8_t> green = Words16({0x07E0, 0x07E0, 0x07E0, 0x07E0});
  ASSERT_EQ(A().tupdate(t, green.data(), nullptr), t);
  // An unlock that finds the surface lost says so, and leaves the host's
  // display lock.
  BraxelLock* l = A().lockwindow();
  ASSERT_NE(l, nullptr);
  plat::ddraw::lose_surfaces(gHanded);
  EXPECT_EQ(A().unlockwindow(l), 0);
  EXPECT_EQ(host().displayDepth.load(), 0);
  EXPECT_EQ(A().pageflip(), 0);
  // The device check brings back the window's back buffer and the texture's
  // system copy as well as the front.
  EXPECT_EQ(A().setstate(BRAXEL_DEVICECHECK, 0), 1);
  EXPECT_EQ(A().tupdate(t, green.data(), nullptr), t);
  A().settexture(t);
  Picture p = Frame([&] { Quad(0, 0, 32, 32, 0xFFFFFFFF); });
  EXPECT_EQ(p.rgb(16, 16), 0x00FF00u);
  EXPECT_EQ(A().pageflip(), 1);
}

TEST_F(D3d5Fault, HandlesAndSizesThatNameNoTexture) {
  BraxelTexture t = A().talloc(8, 8, BRAXEL_kFormat565, 0, 0);
  ASSERT_NE(t, 0u);
  const std::vector<uint8_t> texels(8 * 8 * 2, 0xFF);
  ASSERT_EQ(A().tupdate(t, texels.data(), nullptr), t);
  EXPECT_EQ(A().treset(), 1);
  // The record is gone: the old handle and one never given are refused.
  for (BraxelTexture h : {t, BraxelTexture(12345)}) {
    EXPECT_EQ(A().settexture(h), 0);
    EXPECT_EQ(A().setstate(BRAXEL_TEXTURE, static_cast<intptr_t>(h)), 0);
    EXPECT_EQ(A().tupdate(h, texels.data(), nullptr), 0u);
  }
  A().flushwindow();
  // A size that names no texture is refused alone; one the display cannot
  // make fails every texture until treset.
  EXPECT_EQ(A().talloc(0, 8, BRAXEL_kFormat565, 0, 0), 0u);
  EXPECT_EQ(A().talloc(8, -1, BRAXEL_kFormat565, 0, 0), 0u);
  EXPECT_NE(A().talloc(8, 8, BRAXEL_kFormat565, 0, 0), 0u);
  EXPECT_EQ(A().talloc(8192, 8192, BRAXEL_kFormat565, 0, 0), 0u);
  EXPECT_EQ(A().talloc(8, 8, BRAXEL_kFormat565, 0, 0), 0u);
  A().treset();
  EXPECT_NE(A().talloc(8, 8, BRAXEL_kFormat565, 0, 0), 0u);
  A().treset();
}

TEST_F(D3d5Fault, APaletteChangedInASceneLeavesTheBatchAsItWas) {
  // This driver takes a palette without texels; the quad batched before the
  // change keeps the old colours.
  BraxelTexture t = A().talloc(2, 2, BRAXEL_kFormatPal8, 4, 0);
  ASSERT_NE(t, 0u);
  uint32_t red[256], green[256];
  for (int i = 0; i < 256; i++) red[i] = kRed, green[i] = kGreen;
  const uint8_t idx[4] = {1, 1, 1, 1};
  ASSERT_EQ(A().tupdate(t, idx, red), t);
  A().settexture(t);
  Picture p = Frame([&] {
    Quad(0, 0, 32, 32, 0xFFFFFFFF);
    EXPECT_EQ(A().tupdate(t, nullptr, green), t);
    Quad(40, 0, 72, 32, 0xFFFFFFFF);
  });
  EXPECT_EQ(p.rgb(16, 16), 0xFF0000u);
  EXPECT_EQ(p.rgb(56, 16), 0x00FF00u);
  A().settexture(0);
  A().flushwindow();  // settexture opened a scene, which a mode set may not find
}

TEST_F(D3d5Fault, TheRampDeviceWithOnlyPlainFiveFiveFive) {
  // The ramp device samples paletted and alpha-less 5-5-5 texels: format 3
  // is offered as 5 and made in that format.
  ASSERT_EQ(A().setstate(kKeyDeviceType, 0), 1);
  A().selectdisplay(0);
  ASSERT_GT(Switch(640, 480, 32), 0);
  A().window(2);
  const uint32_t expect[9] = {0, 0, 1, 5, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9; i++) EXPECT_EQ(A().about()->formats[i], expect[i]) << i;
  CheckTextureCase({BRAXEL_kFormat1555, Words16({0x7C00, 0x03E0, 0x001F, 0x7FFF}), 0,
                    {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}});
  A().treset();
  ASSERT_EQ(A().setstate(kKeyDeviceType, 3), 1);
  A().selectdisplay(0);
  ASSERT_GT(Switch(640, 480, 32), 0);
  EXPECT_EQ(A().about()->formats[4], 1u);
}

TEST_F(D3d5Fault, NoDepthSurfaceNoDepthTarget) {
  // After restore there is no depth surface: window(3) selects nothing and
  // nothing locks.
  A().restore();
  EXPECT_EQ(A().window(3), 0);
  EXPECT_EQ(A().lockwindow(), nullptr);
  EXPECT_EQ(host().displayDepth.load(), 0);
}
