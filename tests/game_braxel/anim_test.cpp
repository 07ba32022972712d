// Track animation scripts: key interpolation, playback in the slots, and
// the scripts read from their files and checked.
#include "game/braxel/anim.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/common/race.h"
#include "include/compat.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/fileio.h"
#include "tools/lib/worldart.h"

namespace {

using trackbuilder::AnimKeyDesc;
using trackbuilder::KeyedAnimation;

constexpr int16_t kQ1 = 0x4000;
const AnimKeyDesc kStill = {{0, 0, 0}, {0, 0, 0, kQ1}};

// Keys at x = 0, 10, 20 ... units, unturned.
std::vector<uint8_t> path(int32_t keys, uint16_t ticks) {
  KeyedAnimation a;
  a.ticksPerKey = ticks;
  for (int32_t k = 0; k < keys; k++) a.keys.push_back({{k * 10 * kFixOne, 0, 0}, {0, 0, 0, kQ1}});
  return worldart::scriptFile(a);
}

TEST(AnimKeys, PathsPlayAtTheirTicksPerKeyAndEndOrWrapByMode) {
  struct Case {
    uint16_t ticks;
    int32_t mode, elapsed;
    int32_t playing;
    Fixed x;
  };
  // Three keys: two stretches of 10 units.
  const Case cases[] = {
      {4, Anim_kOnce, 0, 1, 0},
      {4, Anim_kOnce, 2, 1, 5 * kFixOne},
      {4, Anim_kOnce, 7, 1, 17 * kFixOne + kFixOne / 2},
      {4, Anim_kOnce, 8, 0, 0},  // elapsed / 4 reaches K - 1: over
      {4, Anim_kLoopFromStart, 8, 1, 0},
      {4, Anim_kLoop, 9, 1, 2 * kFixOne + kFixOne / 2},
      {0, Anim_kOnce, 3, 1, 5 * kFixOne},  // 0 ticks a key plays at 6
      {401, Anim_kOnce, 12, 0, 0},         // so does anything above 400
      {400, Anim_kOnce, 200, 1, 5 * kFixOne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ticks << " ticks, mode " << c.mode << ", " << c.elapsed << " elapsed");
    const std::vector<uint8_t> s = path(3, c.ticks);
    FixVec p = {-1, -1, -1};
    FixMatrix m{};
    EXPECT_EQ(Anim_Evaluate(s.data(), c.mode, c.elapsed, &p, &m), c.playing);
    if (c.playing) EXPECT_EQ(p.x, c.x);
  }
}

TEST(AnimKeys, QuaternionsBecomeMatricesOfTheirTurn) {
  FixMatrix m;
  const int32_t still[4] = {0, 0, 0, kQ1};
  Quat_ToMatrix(still, &m);
  EXPECT_EQ(m.m[0][0], kFixOne);
  EXPECT_EQ(m.m[1][1], kFixOne);
  EXPECT_EQ(m.m[2][2], kFixOne);
  EXPECT_EQ(m.m[0][1], 0);
  // A quarter turn about y: (sin 45, cos 45) in 2.14.
  const int32_t quarter[4] = {0, 11585, 0, 11585};
  Quat_ToMatrix(quarter, &m);
  EXPECT_NEAR(m.m[0][0], 0, 8);
  EXPECT_NEAR(m.m[0][2], -kFixOne, 8);  // x goes to -z
  EXPECT_NEAR(m.m[2][0], kFixOne, 8);   // z goes to x
  EXPECT_NEAR(m.m[1][1], kFixOne, 8);
  // Halfway between still and the quarter: products rounded one by one,
  // nothing renormalised.
  const AnimKey a = {{0, 0, 0}, {0, 0, 0, kQ1}}, b = {{3, 0, 0}, {0, 11585, 0, 11585}};
  const AnimKey h = Quat_LerpKey(a, b, kFixOne / 2);
  EXPECT_EQ(h.q[1], 5793);
  EXPECT_EQ(h.q[3], 13985);
  EXPECT_EQ(h.position.x, 2);  // 1.5 rounds up
}

TEST(AnimKeys, ScriptsAreCheckedAgainstTheirKeys) {
  const std::vector<uint8_t> good = path(3, 6);
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
  };
  std::vector<uint8_t> oneKey = path(1, 6), short3 = good;
  short3.pop_back();
  const Case cases[] = {
      {good, true}, {path(2, 0), true}, {oneKey, false}, {short3, false}, {{0, 0, 0, 0, 2, 0}, false}, {{}, false},
  };
  for (const Case& c : cases) {
    char why[80] = "";
    EXPECT_EQ(Anim_CheckScript(c.bytes.data(), int32_t(c.bytes.size()), why), c.ok) << c.bytes.size();
    if (!c.ok) EXPECT_NE(why[0], 0);
  }
}

class AnimSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    owned = !lowmemadr;
    if (owned) initmemmanlimit(200, 4 << 20);
    Race_Tick = 100;
  }
  void TearDown() override {
    Anim_FreeTrackScripts();
    Race_Tick = 0;
    if (owned) {
      closewinfiles();
      restorememman();
    }
  }
  // Scripts 0 .. n - 1 written as the track's files (prefix returned).
  std::string write(const std::vector<std::vector<uint8_t>>& scripts) {
    for (size_t i = 0; i < scripts.size(); i++)
      EXPECT_TRUE(writefile(dir.path(worldart::scriptFileName(7, int32_t(i))).c_str(), scripts[i]));
    return dir.winpath("Tr07");
  }
  ScratchDir dir;
  bool owned = false;
};

TEST_F(AnimSlots, LoadingStopsAtTheFirstMissingOrRefusedScript) {
  const std::vector<uint8_t> s = path(3, 6);
  EXPECT_EQ(Anim_LoadTrackScripts(write({s, s, s}).c_str()), 3);
  EXPECT_NE(Anim_Script(2), nullptr);
  EXPECT_EQ(Anim_Script(3), nullptr);
  // A script of one key ends the loading there.
  EXPECT_EQ(Anim_LoadTrackScripts(write({s, s, path(1, 6), s}).c_str()), 2);
  EXPECT_EQ(Anim_Script(2), nullptr);
  EXPECT_EQ(Anim_StartScript(2), -1) << "not loaded";
}

TEST_F(AnimSlots, SlotsPlayOnceTurnedAndAreFreedWhenTheScriptEnds) {
  ASSERT_EQ(Anim_LoadTrackScripts(write({path(3, 4)}).c_str()), 1);
  // 32 slots, the 33rd start finds none.
  for (int32_t i = 0; i < Anim_kSlots; i++) ASSERT_EQ(Anim_StartScript(0), i);
  EXPECT_EQ(Anim_StartScript(0), -1);
  Anim_ResetPlayback();
  const int32_t slot = Anim_StartScript(0);
  ASSERT_EQ(slot, 0);
  Race_Tick = 106;
  FixVec p;
  FixMatrix m;
  ASSERT_EQ(Anim_GetSlotKey(slot, &p, &m), 1);
  EXPECT_EQ(p.x, 15 * kFixOne);
  // Turned: the second row is the old third, the third the old second
  // negated.
  EXPECT_EQ(m.m[1][2], kFixOne);
  EXPECT_EQ(m.m[2][1], -kFixOne);
  int32_t index = -1, last = -1;
  EXPECT_EQ(Anim_KeyIndex(slot, &index, &last), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(last, 2);
  // Mode 3 from the knocked-object code wraps where mode 2 ends.
  Anim_SetObjectState(slot, Anim_kLoopFromStart, 0, 0);
  Race_Tick = 108;
  EXPECT_EQ(Anim_GetSlotKey(slot, &p, &m), 1);
  EXPECT_EQ(p.x, 0);
  Anim_SetObjectState(slot, Anim_kOnce, 0, 0);
  EXPECT_EQ(Anim_GetSlotKey(slot, &p, &m), 0);
  EXPECT_EQ(Anim_SlotRunning(slot), 0);
  EXPECT_EQ(Anim_GetSlotKey(slot, &p, &m), -1);
  EXPECT_EQ(Anim_StopSlot(slot), -1);
  EXPECT_EQ(Anim_GetLastKey(0, 0, 0, &p, &m), 1);
  EXPECT_EQ(p.x, 20 * kFixOne);
  EXPECT_EQ(m.m[1][1], kFixOne);
}

}  // namespace
