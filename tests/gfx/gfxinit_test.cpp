#include "lib/gfx/gfxinit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/gfx/draw.h"
#include "lib/gfx/font.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/palette.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/fixmath.h"
#include "lib/sys/keyboard.h"
#include "tests/gfx/gfxfixture.h"

namespace {

// A driver with two lockable targets of 640 x 480 x 16 whose rows are
// padded to a pitch of 1536 bytes; it records its calls.
struct FakeDriver {
  std::vector<uint8_t> pixels[3];
  BraxelLock locks[3];
  int32_t current = 0;
  int32_t lockcount = 0, unlockcount = 0, flips = 0;
  bool refuse = false;
  std::vector<int32_t> windows;
};
FakeDriver* gDrv = nullptr;

int32_t fakewindow(int32_t t) {
  gDrv->windows.push_back(t);
  gDrv->current = t;
  return 1;
}
BraxelLock* fakelock() {
  if (gDrv->refuse || gDrv->current < 1 || gDrv->current > 2) return nullptr;
  gDrv->lockcount++;
  return &gDrv->locks[gDrv->current];
}
int32_t fakeunlock(BraxelLock*) { return ++gDrv->unlockcount, 1; }
int32_t fakeflip() { return ++gDrv->flips, 1; }

constexpr HwDriver kFake = {fakewindow, fakelock, fakeunlock, fakeflip};
constexpr int32_t kPitch = 1536;

int32_t gOpenResult = 0;
std::vector<int32_t> gOpenArgs;
// As graphics start-up does once the driver is up: the screen record from
// target 1.
int32_t fakeopen(int32_t w, int32_t h, int32_t bits) {
  gOpenArgs = {w, h, bits};
  if (gOpenResult) initvideowindow(1, nullptr, &screenwindow);
  return gOpenResult;
}
int gCloses = 0;
void fakeclose() { gCloses++; }

class HwHooksTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    screenwidth = 640;
    screenheight = 480;
    for (int t = 1; t <= 2; t++) {
      drv_.pixels[t].assign(size_t(kPitch) * 480, 0);
      drv_.locks[t] = {drv_.pixels[t].data(), kPitch, 0, 640, 480};
    }
    gDrv = &drv_;
    sethwhooks(fakeclose, fakeopen, kFake);
  }
  void TearDown() override {
    unlockdisplay();
    releaserow(screenwindow.rowrun);
    releaserow(screenwindow.colrun);
    screenwindow = {};
    // The dummy's runs live in this test's row table, which the next test
    // replaces.
    if (dummywindow) removewindow(dummywindow);
    dummywindow = nullptr;
    clearhwhooks();
    hwdriver = {};
    hwlock = nullptr;
    hwlockwindow = nullptr;
    GfxTest::TearDown();
  }
  int held() const { return drv_.lockcount - drv_.unlockcount; }
  FakeDriver drv_;
};

TEST_F(HwHooksTest, SetHooksInstallsLibraryOperations) {
  EXPECT_EQ(hwhooks.select, &selectvideowindow);
  EXPECT_EQ(hwhooks.init, &initvideowindow);
  EXPECT_EQ(hwhooks.close, &fakeclose);
  ASSERT_NE(hwhooks.flip, nullptr);
  hwhooks.flip();
  EXPECT_EQ(drv_.flips, 1);
  clearhwhooks();
  EXPECT_EQ(hwhooks.close, nullptr);
  EXPECT_EQ(hwhooks.open, nullptr);
  EXPECT_EQ(hwhooks.select, nullptr);
  EXPECT_EQ(hwhooks.flip, nullptr);
  EXPECT_EQ(hwhooks.init, nullptr);
}

TEST_F(HwHooksTest, InitVideoWindowBuildsScreenRecordFromLock) {
  initvideowindow(1, nullptr, &screenwindow);
  EXPECT_EQ(drv_.windows, std::vector<int32_t>{1});
  EXPECT_EQ(drv_.lockcount, 1);
  EXPECT_EQ(held(), 0);  // locked only to read the pitch
  const ImageWindow& w = screenwindow;
  EXPECT_EQ(w.tag, kWindowTag);
  EXPECT_EQ(w.width, 640);
  EXPECT_EQ(w.height, 480);
  EXPECT_EQ(w.x0, 0);
  EXPECT_EQ(w.y0, 0);
  EXPECT_EQ(w.x1, 640);
  EXPECT_EQ(w.y1, 480);
  EXPECT_EQ(w.depth, 16);
  EXPECT_EQ(w.type, SHAPE_565);
  EXPECT_EQ(w.hwtarget, 1);
  EXPECT_EQ(w.base, drv_.pixels[1].data());
  EXPECT_EQ(w.pitch, kPitch);
  ASSERT_NE(w.rowrun, nullptr);
  ASSERT_NE(w.colrun, nullptr);
  for (int32_t y : {0, 1, 2, 479}) EXPECT_EQ(w.rowrun[y], y * kPitch);
  for (int32_t x : {0, 1, 2, 639}) EXPECT_EQ(w.colrun[x], x * 2);

  // Drawn through a select: the pixel lands at row 3 of the padded rows.
  setwindow(&screenwindow);
  EXPECT_EQ(held(), 1);
  putpixel(5, 3, 0xBEEF);
  unlockdisplay();
  EXPECT_EQ(held(), 0);
  uint16_t got;
  std::memcpy(&got, drv_.pixels[1].data() + 3 * kPitch + 10, 2);
  EXPECT_EQ(got, 0xBEEF);
}

TEST_F(HwHooksTest, InitVideoWindowTargetZeroLeavesRecord) {
  ImageWindow w;
  std::memset(&w, 0xAB, sizeof w);
  ImageWindow before = w;
  initvideowindow(0, nullptr, &w);
  EXPECT_EQ(std::memcmp(&w, &before, sizeof w), 0);
  EXPECT_TRUE(drv_.windows.empty());
}

TEST_F(HwHooksTest, UnlockableTargetGivesRecordThatDrawsNothing) {
  drv_.refuse = true;
  initvideowindow(1, nullptr, &screenwindow);
  EXPECT_EQ(screenwindow.base, nullptr);
  EXPECT_EQ(screenwindow.rowrun, nullptr);
  // The driver now locks, yet the record without runs stays undrawable.
  drv_.refuse = false;
  EXPECT_EQ(setwindow(&screenwindow), 1);
  fillrect(0, 0, 640, 480, 0xFFFF);
  unlockdisplay();
  for (uint8_t b : drv_.pixels[1]) ASSERT_EQ(b, 0);
}

TEST_F(HwHooksTest, SelectHoldsOneLockAtATime) {
  initvideowindow(1, nullptr, &screenwindow);
  initvideowindow(2, nullptr, &screenwindow2);
  drv_.windows.clear();
  EXPECT_EQ(setwindow(&screenwindow), 1);
  EXPECT_EQ(setwindow(&screenwindow), 1);  // unlock, lock again
  EXPECT_EQ(held(), 1);
  EXPECT_EQ(hwlockwindow, &screenwindow);
  EXPECT_EQ(setwindow(&screenwindow2), 1);
  EXPECT_EQ(held(), 1);
  EXPECT_EQ(hwlock, &drv_.locks[2]);
  EXPECT_EQ(drv_.windows, (std::vector<int32_t>{1, 1, 2}));
  EXPECT_EQ(selectvideowindow(nullptr), 1);
  EXPECT_EQ(held(), 0);
  EXPECT_EQ(hwlock, nullptr);
  EXPECT_EQ(hwlockwindow, nullptr);
}

TEST_F(HwHooksTest, FailedLockFallsBackToDummy) {
  initvideowindow(1, nullptr, &screenwindow);
  drv_.refuse = true;
  EXPECT_EQ(setwindow(&screenwindow), 0);
  EXPECT_EQ(hwlock, nullptr);
  EXPECT_EQ(hwlockwindow, nullptr);
  ASSERT_NE(dummywindow, nullptr);
  EXPECT_EQ(curwindow.base, dummywindow->base);
}

TEST_F(HwHooksTest, NewPitchAtLockMovesRows) {
  initvideowindow(1, nullptr, &screenwindow);
  drv_.locks[1].pitch = 1280;  // the driver now packs its rows
  setwindow(&screenwindow);
  EXPECT_EQ(screenwindow.pitch, 1280);
  EXPECT_EQ(curwindow.rowrun[479], 479 * 1280);
  putpixel(639, 479, 0x1234);
  unlockdisplay();
  uint16_t got;
  std::memcpy(&got, drv_.pixels[1].data() + 479 * 1280 + 639 * 2, 2);
  EXPECT_EQ(got, 0x1234);
}

TEST_F(HwHooksTest, RestoredScreenStateFollowsANewPitchOnTheScreenRecord) {
  // The pause box saves the state with the screen selected and restores it;
  // the driver then hands back another pitch. The screen record itself gets
  // the new rows, and the lock's window is the screen record, not a copy.
  initvideowindow(1, nullptr, &screenwindow);
  setwindow(&screenwindow);
  setclip(10, 20, 300, 200);
  alignas(ImageWindow) uint8_t state[kWindowStateSize];
  savewindowstate(state);
  unlockdisplay();
  drv_.locks[1].pitch = 1280;
  restorewindowstate(state);
  EXPECT_EQ(hwlockwindow, &screenwindow);
  EXPECT_EQ(screenwindow.pitch, 1280);
  EXPECT_EQ(curwindow.rowrun, screenwindow.rowrun);
  EXPECT_EQ(screenwindow.rowrun[479], 479 * 1280);
  EXPECT_EQ(curwindow.x0, 10);
  EXPECT_EQ(curwindow.y1, 200);
  putpixel(20, 199, 0x4321);
  unlockdisplay();
  uint16_t got;
  std::memcpy(&got, drv_.pixels[1].data() + 199 * 1280 + 20 * 2, 2);
  EXPECT_EQ(got, 0x4321);
  // The screen again, by its own record: still the packed rows.
  setwindow(&screenwindow);
  EXPECT_EQ(curwindow.rowrun[1], 1280);
}

TEST_F(HwHooksTest, FillVideoWindowDepths) {
  struct Case {
    int32_t bits, screen;
    int32_t depth, colstep;
    uint8_t type;
  };
  const Case cases[] = {
      {0, 0, 8, 1, SHAPE_8BIT},     // neither given: 8 bits
      {0, 32, 32, 4, SHAPE_32BIT},  // the screen's depth
      {15, 16, 15, 2, SHAPE_1555},  // 15 bits take 16 a column
      {16, 16, 16, 2, SHAPE_565},
  };
  uint8_t surfacepixels[4];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    screendepth = c.screen;
    ImageWindow w;
    std::memset(&w, 0xCD, sizeof w);
    fillvideowindow(&w, 100, 20, 400, c.bits, surfacepixels, &w);
    EXPECT_EQ(w.tag, kWindowTag);
    EXPECT_EQ(w.hwtarget, 255);
    EXPECT_EQ(w.depth, c.depth);
    EXPECT_EQ(w.type, c.type);
    EXPECT_EQ(w.width, 100);
    EXPECT_EQ(w.height, 20);
    EXPECT_EQ(w.x1, 100);
    EXPECT_EQ(w.y1, 20);
    EXPECT_EQ(w.base, surfacepixels);
    EXPECT_EQ(w.surface, &w);
    ASSERT_NE(w.rowrun, nullptr);
    ASSERT_NE(w.colrun, nullptr);
    EXPECT_EQ(w.rowrun[19], 19 * 400);
    EXPECT_EQ(w.colrun[99], 99 * c.colstep);
    releaserow(w.rowrun);
    releaserow(w.colrun);
  }
  screendepth = 16;
}

TEST_F(HwHooksTest, LockScreenWindowAndRelease) {
  drv_.current = 1;
  lockscreenwindow();
  EXPECT_EQ(held(), 1);
  EXPECT_EQ(hwlockwindow, nullptr);
  EXPECT_EQ(curwindow.hwtarget, 1);
  EXPECT_EQ(curwindow.base, drv_.pixels[1].data());
  EXPECT_EQ(curwindow.rowrun[2], 2 * kPitch);
  releasehwlock();
  EXPECT_EQ(held(), 0);
  EXPECT_EQ(curwindow.rowrun, nullptr);
  releasehwlock();  // nothing held: nothing happens
  EXPECT_EQ(drv_.unlockcount, 1);
}

// initlib over fake hooks. The keyboard, timer and processor steps run for
// real; what is checked is the state they leave.
class InitLib : public HwHooksTest {
 protected:
  void SetUp() override {
    HwHooksTest::SetUp();
    videomode = 0;
    endtextstate();
    pauseprompthook = nullptr;
    exitprompthook = nullptr;
    setinputhook(nullptr);
    gOpenArgs.clear();
  }
  void TearDown() override {
    videomode = 0;
    setinputhook(nullptr);
    endtextstate();
    HwHooksTest::TearDown();
  }
};

TEST_F(InitLib, StopsWhenDisplayDoesNotOpen) {
  gOpenResult = 0;
  EXPECT_EQ(initlib(), 0);
  EXPECT_EQ(gOpenArgs, (std::vector<int32_t>{640, 480, 16}));
  EXPECT_EQ(videomode, 0);
  // Nothing later ran: palette, font and hot keys untouched.
  EXPECT_EQ(screenpalette[255], 0u);
  EXPECT_EQ(textstate.font, nullptr);
  EXPECT_EQ(pauseprompthook, nullptr);
  EXPECT_EQ(getkey(), 0);
}

TEST_F(InitLib, BringsUpPaletteTextKeysAndProjection) {
  gOpenResult = 1;
  EXPECT_EQ(initlib(), 1);
  EXPECT_EQ(videomode, 1);
  for (int i : {0, 1, 128, 255}) {
    SCOPED_TRACE(i);
    const uint32_t rgb = uint32_t(defaultpalette[3 * i]) << 16 | uint32_t(defaultpalette[3 * i + 1]) << 8 |
                         defaultpalette[3 * i + 2];
    EXPECT_EQ(screenpalette[i] & 0xFFFFFF, rgb);
  }
  EXPECT_EQ(textstate.font, reinterpret_cast<const uint8_t*>(systemfont()));
  EXPECT_EQ(textstate.foreground, 0xFFFFu);  // white in 5-6-5
  EXPECT_EQ(textstate.background, 0u);
  EXPECT_EQ(rawkeys, 1);
  EXPECT_NE(pauseprompthook, nullptr);
  EXPECT_NE(exitprompthook, nullptr);
  EXPECT_EQ(fixprojection.halfwidth, 320);
  EXPECT_EQ(fixprojection.halfheight, 240);
  EXPECT_EQ(fixprojection.left, 0);
  EXPECT_EQ(fixprojection.top, 0);
  // A plain key passes the installed input hook untouched.
  flushkeys();
  writekeyring('a', 0, 0);
  EXPECT_EQ(getkey(), 'a');

  // Already open: a second start does not open again.
  gOpenArgs.clear();
  EXPECT_EQ(initlib(), 1);
  EXPECT_TRUE(gOpenArgs.empty());
}

}  // namespace
