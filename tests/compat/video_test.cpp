// The display mode: the search over a driver's mode list, the geometry
// that follows from the chosen size, the view layout hooks, and the mode
// set itself through the recording test driver with the program's window
// services stood in for here.
#include "compat/video.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compat/display.h"
#include "compat/driverload.h"
#include "compat/panel.h"
#include "compat/settings.h"
#include "compat/shims.h"
#include "compat/startup.h"
#include "platform/window.h"
#include "tests/compat/driverfixture.h"

// ---- The program's window services, stood in for ------------------------------

namespace {

struct Host {
  int32_t answers = 1;  // 0: every service fails
  int32_t client[2] = {640, 480};
  // When set, the client area after the driver's mode switch: the driver
  // resizes the window as it switches.
  int32_t switched[2] = {0, 0};
  // A function and not a string, so that the log is read at the moment a service is called. Left
  // empty, it keeps the switched size out of use.
  std::function<std::string()> driverlog;
  int32_t monitor[4] = {0, 0, 1920, 1080};
  // Border widths in the order left, top, right, bottom. Together they add 16 to a window's width
  // and 39 to its height.
  int32_t frame[4] = {8, 31, 8, 8};
  // Each rectangle handed to KorvalWindow_Place, in call order.
  std::vector<std::vector<int32_t>> placed;
} gHost;

}  // namespace

extern "C" {
// Answers with the size before or after the driver's switch, told apart by whether setvideomode is
// in the driver's log yet. The sizes are written even when answers is 0, so a caller that ignores
// the result picks them up.
int32_t KorvalWindow_ClientSize(void*, int32_t* width, int32_t* height) {
  const bool after = gHost.switched[0] && gHost.driverlog &&
                     gHost.driverlog().find("setvideomode") != std::string::npos;
  *width = after ? gHost.switched[0] : gHost.client[0];
  *height = after ? gHost.switched[1] : gHost.client[1];
  return gHost.answers;
}
int32_t KorvalWindow_MonitorRect(void*, int32_t rect[4]) {
  for (int i = 0; i < 4; i++) rect[i] = gHost.monitor[i];
  return gHost.answers;
}
int32_t KorvalWindow_FrameSize(void*, int32_t frame[4]) {
  for (int i = 0; i < 4; i++) frame[i] = gHost.frame[i];
  return gHost.answers;
}
// Records the request even when it answers failure. The rectangle holds edges, not a position and
// a size: 1024x768 arrives as {440, 136, 1480, 943}, which is 1040 by 807 with the frame.
int32_t KorvalWindow_Place(void*, const int32_t rect[4]) {
  gHost.placed.push_back({rect[0], rect[1], rect[2], rect[3]});
  return gHost.answers;
}
}

namespace {

// The modes built here differ only in size and depth, so nothing else in an entry can decide a
// search.
BraxelMode mode(uint32_t w, uint32_t h, uint32_t bits) { return {w, h, bits, 0, BRAXEL_kModeUsable, 3, 2, {}}; }

// ---- Mode search ------------------------------------------------------------------

struct SearchCase {
  const char* what;
  int32_t resolution;
  std::vector<BraxelMode> list;  // entry 0 included
  // Filled in only for the case that asks for the monitor's size; the others pass 0.
  uint32_t monitorw, monitorh;
  CompatModeChoice want;
};

// A match at 32 bits ends the walk, while a 16-bit match is kept and replaced by later ones. Index
// 1 doubles as the answer for no match, so a size found only in entry 1 still goes on to the
// 640x480x32 search. With 800x600 wanted and present only as entry 1, the 640x480x32 in entry 3 is
// chosen.
TEST(VideoMode, TheSearchTable) {
  // A blank entry 0, which keeps the real modes numbered from 1.
  const BraxelMode none{};
  const SearchCase cases[] = {
      {"1024x768 at 16 bits only: that mode, 16 bits",
       5, {none, mode(640, 480, 16), mode(800, 600, 32), mode(1024, 768, 16)}, 0, 0, {3, 0}},
      {"32 bits wins and stops the walk",
       5, {none, mode(640, 480, 16), mode(1024, 768, 32), mode(1024, 768, 16), mode(1024, 768, 32)}, 0, 0, {2, 1}},
      {"of several 16-bit matches the last",
       5, {none, mode(640, 480, 16), mode(1024, 768, 16), mode(800, 600, 32), mode(1024, 768, 16)}, 0, 0, {4, 0}},
      {"no 1024x768: 640x480 at 32 bits",
       5, {none, mode(640, 480, 16), mode(800, 600, 32), mode(640, 480, 32)}, 0, 0, {3, 1}},
      {"no 1024x768 and no 640x480x32: entry 1",
       5, {none, mode(640, 480, 16), mode(800, 600, 32)}, 0, 0, {1, 0}},
      {"only entry 1 matches: the 640x480x32 search decides",
       3, {none, mode(800, 600, 16), mode(1024, 768, 32), mode(640, 480, 32)}, 0, 0, {3, 1}},
      {"only entry 1 matches and no 640x480x32: entry 1", 3, {none, mode(800, 600, 16), mode(640, 480, 16)}, 0, 0,
       {1, 0}},
      {"entry 0 is never chosen", 3, {mode(800, 600, 32), mode(640, 480, 16)}, 0, 0, {1, 0}},
      {"the largest product", 0, {none, mode(640, 480, 32), mode(800, 600, 16), mode(800, 600, 32)}, 0, 0, {3, 1}},
      {"the largest product: a tie keeps the first",
       0, {none, mode(640, 480, 16), mode(1024, 768, 32), mode(800, 600, 16), mode(1024, 768, 32)}, 0, 0, {2, 1}},
      {"the monitor's size",
       1, {none, mode(640, 480, 16), mode(1920, 1080, 16), mode(1920, 1080, 32), mode(1280, 1024, 32)}, 1920, 1080,
       {3, 1}},
      {"640x480 at 32 bits", 2, {none, mode(640, 480, 16), mode(800, 600, 32), mode(640, 480, 32)}, 0, 0, {3, 1}},
      {"640x480 without 32 bits: entry 1", 2, {none, mode(640, 480, 16), mode(800, 600, 32)}, 0, 0, {1, 0}},
      {"the table: 13 is 1366x768", 13,
       {none, mode(640, 480, 16), mode(1360, 768, 32), mode(1366, 768, 32), mode(1366, 768, 16)}, 0, 0, {3, 1}},
      {"the table: 28 is 7680x4320", 28, {none, mode(640, 480, 16), mode(7680, 4320, 32)}, 0, 0, {2, 1}},
      {"outside the table: as 2", 29, {none, mode(640, 480, 16), mode(640, 480, 32), mode(1024, 768, 32)}, 0, 0,
       {2, 1}},
      {"a list without entry 1", 5, {none}, 0, 0, {1, 0}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The count includes entry 0, so a list holding nothing but the blank entry is passed as 1.
    CompatModeChoice got = Compat_ChooseMode(c.list.data(), static_cast<uint32_t>(c.list.size()), c.resolution,
                                             c.monitorw, c.monitorh);
    EXPECT_EQ(got.index, c.want.index);
    EXPECT_EQ(got.depth32, c.want.depth32);
  }
  // No list at all gives the same answer as a list without a match, so index 1 does not show that
  // such an entry exists.
  EXPECT_EQ(Compat_ChooseMode(nullptr, 0, 5, 0, 0).index, 1);
}

// ---- Geometry -------------------------------------------------------------------

TEST(VideoMode, TheRearPanelGrowsWithTheDiagonal) {
  // The expected sizes follow 165 by 78 scaled by the diagonal over 800, rounded to nearest.
  // 1920x1080 has a diagonal of about 2203, a factor of 2.754, which gives 454 by 215. The top
  // edge is a twelfth of the height, and x0 and y0 change between the 4:3 sizes and the wide ones.
  struct Case {
    int32_t w, h;
    CompatRearPanel want;
  } const cases[] = {
      {640, 480, {471, 40, 165, 78, -14, 7}},   {800, 600, {589, 50, 206, 98, -14, 7}},
      {1280, 960, {942, 80, 330, 156, -14, 7}}, {1920, 1080, {1454, 90, 454, 215, 0, 25}},
      {1366, 768, {1034, 64, 323, 153, 0, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    CompatRearPanel p = Compat_RearPanelGeometry(c.w, c.h);
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
    EXPECT_EQ(p.width, c.want.width);
    EXPECT_EQ(p.height, c.want.height);
    EXPECT_EQ(p.x0, c.want.x0);
    EXPECT_EQ(p.y0, c.want.y0);
  }
}

TEST(VideoMode, AWindowIsCentredOnItsMonitorFrameIncluded) {
  // The result is the outer rectangle. 1280x720 with its frame is 1296 by 759, so the left edge is
  // (1920 - 1296) / 2 = 312 and the top is 321 / 2 = 160; adding the outer size gives 1608 and
  // 919. In the last case -17 / 2 must come out as -8, where rounding down would give -9.
  struct Case {
    const char* what;
    int32_t w, h, frame[4], monitor[4], want[4];
  } const cases[] = {
      {"1280x720 on 1920x1080", 1280, 720, {8, 31, 8, 8}, {0, 0, 1920, 1080}, {312, 160, 1608, 919}},
      {"a monitor left of the first", 1280, 720, {8, 31, 8, 8}, {-1920, 0, 0, 1080}, {-1608, 160, -312, 919}},
      {"no frame", 800, 600, {0, 0, 0, 0}, {0, 0, 1024, 768}, {112, 84, 912, 684}},
      // Larger than the monitor: the halves truncate toward zero.
      {"wider than the monitor", 1920, 1080, {8, 31, 9, 8}, {0, 0, 1920, 1080}, {-8, -19, 1929, 1100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t out[4];
    Compat_CentredWindow(c.w, c.h, c.frame, c.monitor, out);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), std::vector<int32_t>(c.want, c.want + 4));
  }
}

TEST(VideoMode, TheFieldOfViewWidensPastFourToThree) {
  // Shapes of 4:3 and narrower all give 44 for an input of 60, so 1280x1024 and a square are not
  // reduced below it. Beyond that the angle grows with the ratio of width to height.
  struct Case {
    float w, h, want;
  } const cases[] = {
      {640, 480, 44.0f}, {1280, 1024, 44.0f}, {1024, 1024, 44.0f},
      {1920, 1080, 52.16538f}, {1680, 1050, 49.207714f}, {2560, 1080, 59.779808f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_NEAR(Patch_FieldOfView(60.0f, c.w, c.h), c.want, 1e-4);
  }
  // Continuous at 4:3.
  EXPECT_NEAR(Patch_FieldOfView(60.0f, 640.001f, 480.0f), 44.0f, 1e-3);
}

TEST(VideoMode, TheViewTableSplitAndSingle) {
  using Table = uint16_t[2][4][4];
  // Every cell gets a marker first, so one that Patch_ViewTable leaves unwritten shows up as
  // 0xEEEE and not as a plausible zero.
  auto fill = [](Table& t, int32_t split) {
    for (auto& row : t)
      for (auto& view : row)
        for (auto& v : view) v = 0xEEEE;
    Patch_ViewTable(t, split);
  };
  // Widens one view's x, y, width and height to int, so that it compares and prints as a list.
  auto rect = [](const Table& t, int row, int view) {
    return std::vector<int>(t[row][view], t[row][view] + 4);
  };
  using R = std::vector<int>;
  Table split, single;
  fill(split, 1);
  fill(single, 0);
  EXPECT_EQ(rect(split, 0, 0), (R{0, 0, 640, 240}));
  EXPECT_EQ(rect(split, 1, 0), (R{0, 241, 640, 240}));
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rect(split, row, 1), (R{0, 0, 0, 0}));
    EXPECT_EQ(rect(single, row, 0), (R{0, 0, 640, 480}));
    EXPECT_EQ(rect(single, row, 1), (R{0, 0, 150, 70}));
    // Views 2 and 3 do not depend on the split, so both tables are held to the same values.
    for (const Table* t : {&split, &single}) {
      EXPECT_EQ(rect(*t, row, 2), (R{0, 0, 640, 480}));
      EXPECT_EQ(rect(*t, row, 3), (R{0, 0, 108, 135}));
    }
  }
}

TEST(VideoMode, ViewRectanglesScaleToTheScreenTruncated) {
  // After a reset the scale leaves a rectangle as it is, which the first check relies on.
  Compat_ResetDisplay();
  int32_t out[4];
  const uint16_t lower[4] = {0, 241, 640, 240};
  Patch_ScaleViewRect(lower, out);
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{0, 241, 640, 240}));  // before the mode set
  // The factors are the screen size over 640 and 480, here 2.134375 and 1.6. The lower view's top
  // edge becomes 241 x 1.6 = 385.6 and is cut to 385, where rounding would give 386.
  Compat_gDisplay.scalex = 1366 * 0.0015625f;
  Compat_gDisplay.scaley = 768 * 0.0020833334f;
  Patch_ScaleViewRect(lower, out);
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{0, 385, 1366, 384}));
  const uint16_t mirror[4] = {486, 40, 150, 70};
  Patch_ScaleViewRect(mirror, out);
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{1037, 64, 320, 112}));
  // The display state is global, so the scale set here would carry over into later tests.
  Compat_ResetDisplay();
}

// ---- The mode set through the driver --------------------------------------------------

// The test driver bound into a row of sentinels, answering about with a
// mode list of the test's, and the settings of each case.
class ModeSet : public ::testing::Test {
 protected:
  // The driver must be bound before the targets are set, since the mode set calls it through
  // row.slots. The log is cleared last, so each test sees only the calls it causes.
  void SetUp() override {
    Compat_ResetDisplay();
    gHost = Host{};
    Compat_DefaultSettings(&Compat_gSettings);
    ASSERT_EQ(Patch_LoadDriver(FAKEDRV_FULL, row.slots).status, Compat_kBound);
    Compat_FindWindowServices();
    // Without a placing service, the cases that expect no placement would pass for the wrong
    // reason.
    ASSERT_NE(Compat_gWindowServices.place, nullptr);
    Compat_SetVideoTargets(row.slots, &hooks);
    caps.size = sizeof caps;
    caps.version = 107;
    // The two ranges differ so that the merged limits can be told apart: the smaller maximum,
    // 1024, and the larger minimum, 8, are what the mode set reports.
    caps.texturewidthmin = 1, caps.texturewidthmax = 2048;
    caps.textureheightmin = 8, caps.textureheightmax = 1024;
    caps.formatCount = 3, caps.formats = formats;
    caps.paletteKindCount = 5, caps.paletteKinds = kinds;
    caps.modeCount = 4, caps.modes = modes;
    // The driver keeps the address and reads the record later, so a test may still change caps
    // after this call.
    drv.setcaps(&caps);
    drv.clear();
  }
  void TearDown() override {
    gHost.switched[0] = gHost.switched[1] = 0;
    // The function may hold this fixture's address, while gHost lives on after the fixture is
    // gone.
    gHost.driverlog = nullptr;
    // The driver and the video targets point into this fixture, so both are let go before its
    // members are destroyed.
    drv.setcaps(nullptr);
    Compat_SetVideoTargets(nullptr, nullptr);
    Compat_ResetDisplay();
    Compat_DefaultSettings(&Compat_gSettings);
  }

  fixture::SentinelRow row;
  fixture::DriverView drv{FAKEDRV_FULL};
  CompatHooks hooks{};
  const uint32_t formats[3] = {1, 1, 1};
  // Only the last entry is 0, so that paletted and palettekind4 come out different.
  const uint32_t kinds[5] = {1, 1, 1, 1, 0};
  // Has neither 800x600 nor 640x480 at 32 bits, so that asking for 800x600 runs through to entry
  // 1.
  const BraxelMode modes[4] = {{}, mode(640, 480, 16), mode(1024, 768, 16), mode(1280, 1024, 32)};
  BraxelCaps caps{};
};

TEST_F(ModeSet, TheWindowGoesToTheRowsSetStateAndIsKept) {
  int window = 0;
  Patch_WindowCreatedHook(&window);
  EXPECT_EQ(Compat_gWindow, &window);
  EXPECT_EQ(drv.log(), "setstate(25," + std::to_string(reinterpret_cast<intptr_t>(&window)) + ");");
  drv.clear();
  // A null window is passed on as well: it clears the kept pointer and reaches the driver as 0.
  Patch_WindowCreatedHook(nullptr);
  EXPECT_EQ(Compat_gWindow, nullptr);
  EXPECT_EQ(drv.log(), "setstate(25,0);");
}

TEST_F(ModeSet, TheDriverCallsAndTheDisplayState) {
  // The first argument of setvideomode is the chosen index. setstate(7,0) appears only with
  // filtering off, and a placement only when windowed with a client area that differs from the
  // mode's size.
  struct Case {
    const char* what;
    int32_t resolution, windowed, filtering, client[2];
    std::string log;
    int32_t width, height, depth, index;
    std::vector<std::vector<int32_t>> placed;
  } const cases[] = {
      {"1024x768 at 16 bits, windowed, no filtering", 5, 1, 0, {640, 480},
       "about;init;about;init;setvideomode(2,2,1);setstate(16,2);setstate(7,0);", 1024, 768, 16, 2,
       {{440, 136, 1480, 943}}},
      {"a client area of the mode's size is not moved", 5, 1, 1, {1024, 768},
       "about;init;about;init;setvideomode(2,2,1);setstate(16,2);", 1024, 768, 16, 2, {}},
      {"full screen is not placed", 5, 0, 1, {640, 480},
       "about;init;about;init;setvideomode(2,2,1);setstate(16,2);", 1024, 768, 16, 2, {}},
      {"the monitor's size, 32 bits", 1, 0, 1, {640, 480},
       "about;init;about;init;setvideomode(3,2,1);setstate(16,2);", 1280, 1024, 32, 3, {}},
      {"the fallback", 3, 0, 1, {640, 480}, "about;init;about;init;setvideomode(1,2,1);setstate(16,1);", 640, 480,
       16, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Compat_ResetDisplay();
    // Cleared on each pass, so that the check at the end proves this mode set installed the hook
    // and not an earlier one.
    hooks.panelframe = nullptr;
    drv.clear();
    gHost.placed.clear();
    gHost.client[0] = c.client[0], gHost.client[1] = c.client[1];
    // Resolution 1 looks for the monitor's own size, so the monitor is made 1280x1024 to match
    // entry 3.
    gHost.monitor[2] = c.resolution == 1 ? 1280 : 1920, gHost.monitor[3] = c.resolution == 1 ? 1024 : 1080;
    Compat_gSettings.Resolution = c.resolution;
    Compat_gSettings.WindowedMode = c.windowed;
    Compat_gSettings.Filtering = c.filtering;
    Patch_SetVideoMode();
    EXPECT_EQ(drv.log(), c.log);
    EXPECT_EQ(gHost.placed, c.placed);
    const CompatDisplay& d = Compat_gDisplay;
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.colourdepth, c.depth);
    EXPECT_EQ(d.modeindex, c.index);
    EXPECT_FLOAT_EQ(d.scalex, c.width / 640.0f);
    EXPECT_FLOAT_EQ(d.scaley, c.height / 480.0f);
    // The geometry has its own test above; here it only has to have been stored for the chosen
    // size.
    const CompatRearPanel p = Compat_RearPanelGeometry(c.width, c.height);
    EXPECT_EQ(d.panel.x, p.x);
    EXPECT_EQ(d.panel.width, p.width);
    EXPECT_EQ(d.panel.y0, p.y0);
    EXPECT_EQ(hooks.panelframe, Patch_DrawPanelFrame);
  }
  // What the capability record says about textures.
  EXPECT_EQ(Compat_gAbilities.apiversion, 107u);
  EXPECT_EQ(Compat_gAbilities.texturemax, 1024u);
  EXPECT_EQ(Compat_gAbilities.texturemin, 8u);
  EXPECT_EQ(Compat_gAbilities.paletted, 1);
  EXPECT_EQ(Compat_gAbilities.palettekind4, 0);
}

TEST_F(ModeSet, AWindowTheDriverGrewAsItSwitchedIsStillCentred) {
  gHost.client[0] = 640, gHost.client[1] = 480;
  // Once the driver has switched, the client area already equals the mode. A mode set that
  // measured it only then would take the window as right and skip the placement.
  gHost.switched[0] = 1024, gHost.switched[1] = 768;
  gHost.driverlog = [this] { return drv.log(); };
  gHost.placed.clear();
  Compat_gSettings.Resolution = 5;
  Compat_gSettings.WindowedMode = 1;
  Patch_SetVideoMode();
  EXPECT_EQ(gHost.placed, (std::vector<std::vector<int32_t>>{{440, 136, 1480, 943}}));
}

TEST_F(ModeSet, ARecordTooShortForAModeListLeavesEntryOne) {
  // The mode list and the version of 107 are still in the record, so only the size can make the
  // mode set disregard them.
  caps.size = 16;  // the version and flags only
  Compat_gSettings.Resolution = 5;
  Patch_SetVideoMode();
  EXPECT_EQ(drv.log(), "about;init;about;init;setvideomode(1,2,1);setstate(16,1);");
  EXPECT_EQ(Compat_gDisplay.width, 640);
  EXPECT_EQ(Compat_gDisplay.height, 480);
  EXPECT_EQ(Compat_gDisplay.colourdepth, 16);
  EXPECT_EQ(Compat_gAbilities.apiversion, 0u);
}

TEST_F(ModeSet, WithoutTheProgramsMonitorTheDesktopIsTheMonitor) {
  gHost.answers = 0;
  int32_t rect[4];
  Patch_MonitorRect(nullptr, rect);
  int w = 0, h = 0;
  // The expected size is asked of the platform, so the test does not depend on the display it runs
  // on.
  plat::screen_size(&w, &h);
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{0, 0, w, h}));
  gHost.answers = 1;
  Patch_MonitorRect(nullptr, rect);
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{0, 0, 1920, 1080}));
}

}  // namespace
