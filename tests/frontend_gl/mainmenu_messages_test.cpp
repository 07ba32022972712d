// The main menu's messages through the real driver: no room for the
// interactive music's cache on the first entry, and a multiplayer notice
// shown once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/mainmenu.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "game/braxel/platform.h"
#include "lib/sys/keyboard.h"
#include "tests/frontend_common/fedata.h"
#include "tests/frontend_gl/fedriver.h"

namespace {

constexpr int kScanQ = 0x10;

// Overlapping matches count too, as the search resumes one character after each hit: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The menu's handler runs on the test's own thread while the feeder types; the tests judge by the
// trace text it printed and the settings it left.
class MainMenuMessages : public FrontEndLoopOnDriver {
 protected:
  void SetUp() override {
    FrontEndLoopOnDriver::SetUp();
    Pointer_BuildHotSpots(Menu_Screen(Menu_kMainMenu));
    keydowntable[kScanQ] = 0;
  }
  void TearDown() override {
    keydowntable[kScanQ] = 0;
    MainMenu_gMultiplayerNotice = 0;
    MainMenu_FreePanel();
    FrontEndLoopOnDriver::TearDown();
  }
  // The main menu from a loop's first entry until Esc with Q held leaves
  // it; what it traced.
  std::string runmenu() {
    // Called on every run, so that each case of a test counts as a first entry.
    MainMenu_BeginLoop();
    MenuScreen* main = Menu_Screen(Menu_kMainMenu);
    main->current = 0;
    // The feeder holds a reference to this local, so it has to be joined before the function
    // returns.
    std::atomic<bool> done{false};
    feeder = std::thread([&done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      keydowntable[kScanQ] = 1;
      // One Esc may be dropped, so it is typed again every half second until the handler has
      // returned, at most 40 times (20 seconds).
      for (int i = 0; i < 40 && !done.load(); i++) {
        writekeyring(Menu_kKeyEsc, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
    // The message boxes are counted from their trace lines, so tracing is on while stdout is
    // captured.
    const int32_t level = Platform_gTraceLevel;
    Platform_gTraceLevel = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(MainMenu_Handler(main), Menu_kUndo);
    done = true;
    const std::string out = testing::internal::GetCapturedStdout();
    Platform_gTraceLevel = level;
    feeder.join();
    // Only after the join, since the feeder could otherwise set Q again.
    keydowntable[kScanQ] = 0;
    return out;
  }
};

TEST_F(MainMenuMessages, NoRoomForTheMusicCacheIsToldOnceAndTurnsInteractiveMusicOff) {
  struct Case {
    const char* what;
    bool room;
  } const cases[] = {{"a cache folder to write in", true}, {"no cache folder", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cache = c.room ? dir.path("") : dir.path("missing/");
    PathTable[8] = cache.c_str();
    // Set for each case, because the case without room leaves it at 0.
    Front_gSettings.bytes[FeSettings_kInteractiveMusic] = 1;
    const std::string out = runmenu();
    EXPECT_EQ(count(out, "Dialog_MessageBox 780"), c.room ? 0u : 1u) << out;
    EXPECT_EQ(Front_gSettings.bytes[FeSettings_kInteractiveMusic], c.room ? 1 : 0);
    EXPECT_EQ(dir.exists(c.room ? "temp.mus" : "missing/temp.mus"), c.room);
  }
}

TEST_F(MainMenuMessages, AMultiplayerNoticeIsShownOnce) {
  PathTable[8] = nullptr;
  Front_gSettings.bytes[FeSettings_kInteractiveMusic] = 0;
  MainMenu_gMultiplayerNotice = 1;
  const std::string out = runmenu();
  EXPECT_EQ(count(out, "Dialog_MessageBox 768"), 1u) << out;
  // Read before TearDown clears it, so the zero is the menu's own doing.
  EXPECT_EQ(MainMenu_gMultiplayerNotice.load(), 0);
}

}  // namespace
