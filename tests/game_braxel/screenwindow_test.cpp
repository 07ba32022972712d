// Graphics start-up fills the screen window from the driver's front
// buffer, and the library's pause box draws into it: a driver with its
// frame in memory, bound in the driver table as the compatibility module
// binds one, sees the box's pixels when the box releases the display.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/braxel/drivertable.h"
#include "game/braxel/raceview.h"
#include "lib/gfx/gfxinit.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/overlay.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"

// With a driver bound the main window carries a GL surface: what the
// system's GL library keeps at exit is its own. The slow unwinder finds the
// SDL frame under its frames, which keep no frame pointers.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }

namespace {

constexpr int32_t kW = 640, kH = 480;
uint16_t gFrame[kW * kH];
BraxelLock gLock = {gFrame, kW * 2, 0, kW, kH};
std::vector<std::vector<uint16_t>> gUnlocked;  // the frame at each unlock

int32_t memWindow(int32_t) { return 1; }
BraxelLock* memLock() { return &gLock; }
int32_t memUnlock(BraxelLock*) {
  gUnlocked.emplace_back(gFrame, gFrame + kW * kH);
  return 1;
}
int32_t memSetState(int32_t, intptr_t) { return 1; }

TEST(ScreenWindow, GraphicsStartUpFillsItAndThePauseBoxDrawsIntoIt) {
  if (!lowmemadr) initmemmanlimit(1000, 10485760);
  BraxelOp saved[BRAXEL_kSlots];
  std::memcpy(saved, BraxelDriverTable[1], sizeof saved);
  BraxelDriverTable[1][BRAXEL_kWindow] = reinterpret_cast<BraxelOp>(memWindow);
  BraxelDriverTable[1][BRAXEL_kLockWindow] = reinterpret_cast<BraxelOp>(memLock);
  BraxelDriverTable[1][BRAXEL_kUnlockWindow] = reinterpret_cast<BraxelOp>(memUnlock);
  BraxelDriverTable[1][BRAXEL_kSetState] = reinterpret_cast<BraxelOp>(memSetState);
  for (auto& p : gFrame) p = 0x1234;  // what was on the screen

  const HwDriver driver = {BRAXEL_window, BRAXEL_lockwindow, BRAXEL_unlockwindow, BRAXEL_pageflip};
  sethwhooks(closegraphics, initgraphics, driver);
  ASSERT_EQ(initgraphics(640, 480, 16), 1);
  EXPECT_EQ(screenwindow.tag, kWindowTag);
  EXPECT_EQ(screenwindow.width, 640);
  EXPECT_EQ(screenwindow.height, 480);
  EXPECT_EQ(screenwindow.depth, 16);
  EXPECT_EQ(screenwindow.hwtarget, BRAXEL_kFrontBuffer);
  EXPECT_EQ(screenwindow.base, reinterpret_cast<uint8_t*>(gFrame));
  EXPECT_EQ(screenwindow.pitch, kW * 2);
  EXPECT_EQ(screenwindow2.hwtarget, BRAXEL_kBackBuffer);

  // A key is waiting: the box is drawn, released, and taken away again.
  initkeyring();
  writekeyring(' ', 0x39, 0);
  gUnlocked.clear();
  pauseprompt();
  // The 288 x 24 box at (176, 232): black, a dark red frame 4 pixels in.
  const uint16_t red = uint16_t(rgbtopixel(0xFFAA0000));
  bool drawn = false;
  for (const auto& f : gUnlocked)
    drawn = drawn || (f[232 * kW + 176] == 0 && f[236 * kW + 180] == red && f[236 * kW + 300] == red &&
                      f[240 * kW + 180] == red && f[200 * kW + 100] == 0x1234);
  EXPECT_TRUE(drawn) << gUnlocked.size() << " unlocks";
  // Afterwards the screen is as it was.
  EXPECT_EQ(gFrame[232 * kW + 176], 0x1234);
  EXPECT_EQ(gFrame[236 * kW + 180], 0x1234);

  closegraphics();
  clearhwhooks();
  std::memcpy(BraxelDriverTable[1], saved, sizeof saved);
  selectdriver(1);
}

}  // namespace
