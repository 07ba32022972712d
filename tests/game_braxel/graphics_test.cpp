// Graphics start-up over a bound driver: the recording test driver, loaded
// and bound into row 1 as the compatibility module binds one, sees the
// window handle, the host record, the windowed flag, then about, init and
// the mode switch, before anything draws; the host record's callbacks are
// the game's; a failed window or driver makes initgraphics say so.
#include "game/braxel/graphics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "game/braxel/drivertable.h"
#include "game/braxel/hostwindow.h"
#include "include/compat.h"
#include "lib/gfx/gfxinit.h"
#include "lib/gfx/imagewin.h"
#include "lib/sys/mem.h"
#include "lib/sys/window.h"
#include "platform/kernel.h"
#include "platform/module.h"
#include "platform/window.h"

// The leak checker's options for the GL window are screenwindow_test's.

namespace {

struct FakeDriver {
  void* module = plat::module_load(FAKEDRV_FULL);
  std::string log() const {
    auto fn = reinterpret_cast<const char* (*)()>(plat::module_symbol(module, "FakeDriver_Log"));
    return fn ? fn() : "(no log)";
  }
  void clear() const {
    if (auto fn = reinterpret_cast<void (*)()>(plat::module_symbol(module, "FakeDriver_Clear"))) fn();
  }
};

FakeDriver& fake() {
  static FakeDriver* d = new FakeDriver;
  return *d;
}

int32_t failinit() { return 0; }

std::atomic<int> gHandled{0};
intptr_t driverhandler(void* display, void* window, uint32_t message, uintptr_t wparam, intptr_t, intptr_t*) {
  if (display == &displayctx && window == displayctx.window && message == 0x7123 && wparam == 5) gHandled++;
  return 1;
}

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fake().module, nullptr) << FAKEDRV_FULL;
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    for (int i = 0; i < BRAXEL_kSlots; i++)
      BraxelDriverTable[1][i] = reinterpret_cast<BraxelOp>(plat::module_symbol(fake().module, BRAXEL_kExportNames[i]));
    savedflags = displayflags;
    fake().clear();
  }
  void TearDown() override {
    closegraphics();
    for (auto& op : BraxelDriverTable[1]) op = nullptr;
    selectdriver(0);
    displayflags = savedflags;
  }
  static std::string num(const void* p) { return std::to_string(reinterpret_cast<intptr_t>(p)); }
  uint32_t savedflags = 0;
};

TEST_F(Graphics, TheDriverIsStartedInOrderBeforeAnythingDraws) {
  displayflags &= ~1u;  // windowed
  ASSERT_EQ(initgraphics(0, 0, 0), 1);
  EXPECT_EQ(screenwidth, 640);
  EXPECT_EQ(screenheight, 480);
  EXPECT_EQ(screendepth, 16);
  ASSERT_EQ(Draw_DriverStarted(), 1);
  ASSERT_NE(displayctx.window, nullptr);
  EXPECT_EQ(displayctx.fullscreen, 0);
  const std::string start = "setstate(25," + num(displayctx.window) + ");setstate(19," + num(Draw_HostRecord()) +
                            ");setstate(18,1);about;init;about;setvideomode(1,2,1);";
  const std::string log = fake().log();
  EXPECT_EQ(log.rfind(start, 0), 0u) << log;
  for (const char* later : {"clearwindow", "pageflip", "sync", "lockwindow", "window("})
    EXPECT_GT(log.find(later), start.size() - 1) << later << " in " << log;

  // Once per program: a second call resets the screen records only.
  fake().clear();
  ASSERT_EQ(initgraphics(-1, -1, 15), 1);
  EXPECT_EQ(screenwidth, 1024);
  EXPECT_EQ(screenheight, 768);
  EXPECT_EQ(screendepth, 16);
  EXPECT_EQ(fake().log().find("init;"), std::string::npos) << fake().log();
  EXPECT_EQ(fake().log().find("setvideomode"), std::string::npos) << fake().log();

  // Stopping restores once, removes the idle task and closes the window.
  fake().clear();
  EXPECT_EQ(Draw_StopDriver(1), 0);
  EXPECT_EQ(Draw_StopDriver(1), 0);
  EXPECT_EQ(fake().log(), "restore;");
  EXPECT_EQ(Draw_DriverStarted(), 0);
  EXPECT_EQ(displayctx.window, nullptr);
}

TEST_F(Graphics, TheFullScreenOptionTellsTheDriverAndOpensFullScreen) {
  displayflags |= 1u;
  ASSERT_EQ(initgraphics(640, 480, 16), 1);
  EXPECT_EQ(displayctx.fullscreen, 1);
  EXPECT_NE(fake().log().find("setstate(18,0);about;init;"), std::string::npos) << fake().log();
  closegraphics();
  EXPECT_EQ(Draw_DriverStarted(), 0);
  EXPECT_EQ(RaceView_gGraphicsUp, 0);
}

TEST_F(Graphics, TheHostRecordIsTheGames) {
  displayflags &= ~1u;
  ASSERT_EQ(initgraphics(640, 480, 16), 1);
  const BraxelHost* host = Draw_HostRecord();
  ASSERT_NE(host->getmainwindow, nullptr);
  EXPECT_EQ(host->getmainwindow(), displayctx.window);
  EXPECT_EQ(host->reserved, nullptr);

  // A handler the driver registers runs on the window thread for its
  // message, with the display context and the window.
  EXPECT_EQ(host->findhandler(0x7123), nullptr);
  host->registerhandler(0x7123, driverhandler);
  EXPECT_EQ(host->findhandler(0x7123), driverhandler);
  gHandled = 0;
  ASSERT_EQ(sendwinmessage(0x7123, 0, 5, 0), 1);
  for (int i = 0; i < 2000 && gHandled == 0; i++) plat::sleep_ms(1);
  EXPECT_EQ(gHandled.load(), 1);
  host->registerhandler(0x7123, nullptr);
  EXPECT_EQ(host->findhandler(0x7123), nullptr);
  EXPECT_EQ(getwinhandler(0x7123), nullptr);

  // The display lock keeps its last value; the hand-off counts both ways
  // and keeps the object in the display context.
  host->displaylock(1);
  EXPECT_EQ(Draw_DisplayLockValue(), 1);
  host->displaylock(0);
  EXPECT_EQ(Draw_DisplayLockValue(), 0);
  const int32_t before = Draw_HandoffCount();
  int object = 0;
  host->ddrawhandoff(&object);
  EXPECT_EQ(displayctx.directdraw, &object);
  host->ddrawhandoff(nullptr);
  EXPECT_EQ(displayctx.directdraw, nullptr);
  EXPECT_EQ(Draw_HandoffCount(), before + 2);

  // Reports of kind 2 reach the program's output; unknown kinds nothing.
  testing::internal::CaptureStdout();
  host->report(2, "driver says hello\n");
  host->report(9, "never\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "driver says hello\n");
}

// The compatibility module's hooks, recorded: the window it was handed, and
// a mode set that chose 800x600 at 32 bits.
struct ModuleHooks {
  int windows = 0;
  void* window = nullptr;
  int modesets = 0;
  CompatDisplay display{800, 600, 1.25f, 1.25f, 32, 3, {}};
} gModule;
void modulewindow(void* window) {
  gModule.windows++;
  gModule.window = window;
}
void modulemodeset() { gModule.modesets++; }

TEST_F(Graphics, TheModulesHooksTakeTheWindowAndChooseTheDepth) {
  gModule = ModuleHooks{};
  const CompatHooks saved = Compat_gHooks;
  Compat_gHooks.windowcreated = modulewindow;
  Compat_gHooks.setvideomode = modulemodeset;
  Compat_gHooks.display = &gModule.display;
  displayflags &= ~1u;
  const int32_t defaultdepth = screendefaultdepth;
  ASSERT_EQ(initgraphics(0, 0, 0), 1);
  EXPECT_EQ(gModule.windows, 1);
  EXPECT_EQ(gModule.window, displayctx.window);
  EXPECT_EQ(gModule.modesets, 1);
  // The window layer no longer hands the window over, and the game's own
  // mode step does not run.
  const std::string start = "setstate(19," + num(Draw_HostRecord()) + ");setstate(18,1);";
  EXPECT_EQ(fake().log().rfind(start, 0), 0u) << fake().log();
  EXPECT_EQ(fake().log().find("init;"), std::string::npos) << fake().log();
  EXPECT_EQ(screendepth, 32);
  EXPECT_EQ(screenwidth, 640);  // the layout stays 640x480
  closegraphics();
  screendefaultdepth = defaultdepth;
  Compat_gHooks = saved;
}

TEST_F(Graphics, TheWindowServicesTheProgramExportsForTheModule) {
  displayflags &= ~1u;
  ASSERT_EQ(initgraphics(0, 0, 0), 1);
  void* w = displayctx.window;
  int32_t width = 0, height = 0, rect[4] = {}, frame[4] = {-1, -1, -1, -1};
  ASSERT_EQ(KorvalWindow_ClientSize(w, &width, &height), 1);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  ASSERT_EQ(KorvalWindow_MonitorRect(w, rect), 1);
  EXPECT_GE(rect[2] - rect[0], 640);
  EXPECT_GE(rect[3] - rect[1], 480);
  ASSERT_EQ(KorvalWindow_FrameSize(w, frame), 1);
  for (int32_t f : frame) EXPECT_GE(f, 0);
  // The outer rectangle given: the client area inside its frame.
  const int32_t outer[4] = {100, 50, 100 + 800 + frame[0] + frame[2], 50 + 600 + frame[1] + frame[3]};
  ASSERT_EQ(KorvalWindow_Place(w, outer), 1);
  ASSERT_EQ(KorvalWindow_ClientSize(w, &width, &height), 1);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  int x = 0, y = 0;
  ASSERT_TRUE(plat::window_client_origin(static_cast<plat::Window*>(w), &x, &y));
  EXPECT_EQ(x, 100 + frame[0]);
  EXPECT_EQ(y, 50 + frame[1]);
  // No window: no answer.
  EXPECT_EQ(KorvalWindow_ClientSize(nullptr, &width, &height), 0);
  EXPECT_EQ(KorvalWindow_MonitorRect(nullptr, rect), 0);
}

TEST_F(Graphics, ADriverThatDoesNotStartIsReported) {
  BraxelDriverTable[1][BRAXEL_kInit] = reinterpret_cast<BraxelOp>(failinit);
  testing::internal::CaptureStderr();
  EXPECT_EQ(initgraphics(640, 480, 16), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the rendering driver did not start"), std::string::npos) << err;
  EXPECT_EQ(Draw_DriverStarted(), 0);
  EXPECT_EQ(RaceView_gGraphicsUp, 0);
  EXPECT_EQ(fake().log().find("setvideomode"), std::string::npos) << fake().log();
  closemainwindow();
}

TEST_F(Graphics, AWindowThatDoesNotOpenIsReported) {
  // In a fresh process whose display cannot open.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The module's window hook hears of the failure.
        gModule = ModuleHooks{};
        gModule.window = &gModule;
        Compat_gHooks.windowcreated = modulewindow;
        plat::env_set("SDL_VIDEODRIVER", "none-such");
        const int32_t r = initgraphics(640, 480, 16);
        const bool told = gModule.windows == 1 && gModule.window == nullptr;
        std::exit(r == 0 && !Draw_DriverStarted() && fake().log().empty() && told ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "the main window could not be opened");
}

}  // namespace
