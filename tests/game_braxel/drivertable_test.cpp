// The driver table: row selection and calls through the active slots.
#include "game/braxel/drivertable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Calls to fakesetstate in order, as key and value. The list is global and outlives a test, so a
// test that reads it clears it first.
std::vector<std::pair<int32_t, intptr_t>> gStates;
// The answer 7 differs from the 0 an empty slot gives, so seeing it shows that the call got
// through and that its result came back.
int32_t fakesetstate(int32_t key, intptr_t value) {
  gStates.push_back({key, value});
  return 7;
}
int32_t fakewindow(int32_t target) { return target == 2 ? 1 : 0; }

// A driver row that records what reaches it.
struct Seen {
  int32_t tallocArgs[5] = {};
  int32_t meshCount = -1;
  const BraxelVertex* meshVertices = nullptr;
  const void* meshIndices = nullptr;
  BraxelLock* unlocked = nullptr;
  int32_t clip[4] = {};
} gSeen;
BraxelLock gLock = {nullptr, 1280, BRAXEL_kFormat565, 640, 480};
// Starts a fresh record, wiping what the other fakes stored. A test must therefore call talloc
// before the calls whose records it wants to check.
BraxelTexture faketalloc(int32_t w, int32_t h, int32_t f, int32_t k, int32_t l) {
  gSeen = Seen{};
  int32_t a[5] = {w, h, f, k, l};
  std::copy(a, a + 5, gSeen.tallocArgs);
  return 0x1234;
}
int32_t fakemesh(int32_t count, const BraxelVertex* v, const void* i) {
  gSeen.meshCount = count;
  gSeen.meshVertices = v;
  gSeen.meshIndices = i;
  return 1;
}
BraxelLock* fakelock() { return &gLock; }
int32_t fakeunlock(BraxelLock* lock) {
  gSeen.unlocked = lock;
  return 1;
}
int32_t fakeclip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int32_t a[4] = {x0, y0, x1, y1};
  std::copy(a, a + 4, gSeen.clip);
  return 1;
}

class DriverTable : public ::testing::Test {
 protected:
  // The table and the selection are global. Both are put back here, because the next test counts
  // on empty rows and on nothing being selected.
  void TearDown() override {
    for (auto& row : BraxelDriverTable)
      for (auto& op : row) op = nullptr;
    selectdriver(0);
  }
};

TEST_F(DriverTable, RowsOutsideTheTableSelectTheEmptyRow) {
  BraxelDriverTable[1][BRAXEL_kSetState] = reinterpret_cast<BraxelOp>(fakesetstate);
  // With seven rows, 0 to 6, row 7 is the first one past the end.
  for (int32_t row : {7, -1, 100}) {
    // Row 1, which has a filled slot, is selected again on each pass. The empty slots seen below
    // must then come from the bad row number and not from the pass before.
    selectdriver(1);
    selectdriver(row);
    EXPECT_EQ(getdriverindex(), 0) << row;
    for (BraxelOp op : driverslots) EXPECT_EQ(op, nullptr);
  }
  EXPECT_EQ(drivercount(), 7);
}

TEST_F(DriverTable, CallsReachTheSelectedRowAndEmptySlotsDoNothing) {
  BraxelDriverTable[1][BRAXEL_kSetState] = reinterpret_cast<BraxelOp>(fakesetstate);
  BraxelDriverTable[1][BRAXEL_kWindow] = reinterpret_cast<BraxelOp>(fakewindow);
  gStates.clear();
  EXPECT_EQ(BRAXEL_setstate(BRAXEL_kStateDepthMode, 2), 0);  // nothing selected yet
  EXPECT_TRUE(gStates.empty());
  selectdriver(1);
  EXPECT_EQ(getdriverindex(), 1);
  EXPECT_EQ(BRAXEL_setstate(BRAXEL_kStateBackground, 0x12345678), 7);
  EXPECT_EQ(BRAXEL_window(BRAXEL_kBackBuffer), 1);
  // A 0 here could also come from an empty slot; the 1 for the back buffer shows that the slot is
  // live.
  EXPECT_EQ(BRAXEL_window(BRAXEL_kFrontBuffer), 0);
  // One entry, not two: the call made before selectdriver(1) left no trace, although row 1 was
  // already filled.
  ASSERT_EQ(gStates.size(), 1u);
  EXPECT_EQ(gStates[0].first, 4);
  EXPECT_EQ(gStates[0].second, 0x12345678);
  // The row's empty slots stay empty through the calls.
  EXPECT_EQ(BRAXEL_clearwindow(), 0);
  EXPECT_EQ(BRAXEL_pageflip(), 0);
  EXPECT_EQ(BRAXEL_restore(), 0);
  EXPECT_EQ(BRAXEL_idleslot(), nullptr);
}

TEST_F(DriverTable, EverySignatureCarriesItsArgumentsAndResult) {
  // The fakes are stored under one common pointer type. Each wrapper has to call through the
  // fake's real signature, or the call is undefined.
  BraxelOp* row = BraxelDriverTable[1];
  row[BRAXEL_kTalloc] = reinterpret_cast<BraxelOp>(faketalloc);
  row[BRAXEL_kDrawQuadMesh] = reinterpret_cast<BraxelOp>(fakemesh);
  row[BRAXEL_kLockWindow] = reinterpret_cast<BraxelOp>(fakelock);
  row[BRAXEL_kUnlockWindow] = reinterpret_cast<BraxelOp>(fakeunlock);
  row[BRAXEL_kClip] = reinterpret_cast<BraxelOp>(fakeclip);
  EXPECT_EQ(BRAXEL_lockwindow(), nullptr);  // nothing selected yet
  selectdriver(1);
  // Five different values, so swapped arguments would show. The last one, (2 << 16) | 3, must
  // arrive still packed as 0x20003.
  EXPECT_EQ(BRAXEL_talloc(64, 32, BRAXEL_kFormat4444, 4, (2 << 16) | 3), 0x1234u);
  EXPECT_EQ(std::vector<int32_t>(gSeen.tallocArgs, gSeen.tallocArgs + 5),
            (std::vector<int32_t>{64, 32, 7, 4, 0x20003}));
  BraxelVertex quad[4] = {};
  const int32_t indices[4] = {0, 1, 2, 3};
  EXPECT_EQ(BRAXEL_drawquadmesh(1, quad, indices), 1);
  EXPECT_EQ(gSeen.meshCount, 1);
  EXPECT_EQ(gSeen.meshVertices, quad);
  EXPECT_EQ(gSeen.meshIndices, indices);
  BraxelLock* lock = BRAXEL_lockwindow();
  // Stops the test on a wrong pointer, since the next line reads through it.
  ASSERT_EQ(lock, &gLock);
  EXPECT_EQ(lock->pitch, 1280);
  EXPECT_EQ(BRAXEL_unlockwindow(lock), 1);
  EXPECT_EQ(gSeen.unlocked, &gLock);
  EXPECT_EQ(BRAXEL_clip(0, 0, 640, 480), 1);
  EXPECT_EQ(std::vector<int32_t>(gSeen.clip, gSeen.clip + 4), (std::vector<int32_t>{0, 0, 640, 480}));
  // Slots the row leaves empty answer 0.
  EXPECT_EQ(BRAXEL_tupdate(0x1234, quad, nullptr), 0u);
  EXPECT_EQ(BRAXEL_drawtri(&quad[0], &quad[1], &quad[2]), 0);
}

// The low 16 bits are the key and the high 16 bits the stage: 0x80030002 has key 2, but its high
// word 0x8003 is above 7, so the stage is 0.
TEST(DriverStateKeys, KeyAndStageShareTheArgument) {
  struct {
    int32_t arg, key, stage;
  } const cases[] = {
      {7, 7, 0},
      {(3 << 16) | 7, 7, 3},
      {(7 << 16) | 13, 13, 7},
      {(8 << 16) | 13, 13, 0},     // a high word above 7 means stage 0
      {int32_t(0x80030002u), 2, 0},  // so does one with other bits in it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BRAXEL_StateKey(c.arg), c.key) << std::hex << c.arg;
    EXPECT_EQ(BRAXEL_StateStage(c.arg), c.stage) << std::hex << c.arg;
  }
  // Packing the other way: key 7 at stage 2 gives 0x20007.
  EXPECT_EQ(BRAXEL_StateArg(BRAXEL_FILTER, 2), (2 << 16) | 7);
}

}  // namespace
