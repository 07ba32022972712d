// Computer drivers: race factors, lanes, target speeds and lane choice on a
// hand-made strip of road.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/common/ai.h"
#include "game/common/aispeeds.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/personal.h"

namespace {

constexpr Fixed kOne = 0x10000;

// A straight strip: two lanes a side, 3.5 m wide (7 half metres), road 8 m
// each side, every lane open.
class AIStrip : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSetup = GameSetup_gData;
    savedSlices = gTrackSlices;
    savedCount = gNumTrackSlices;
    slices.assign(100, TrackSlice{});
    for (int32_t i = 0; i < 100; ++i) {
      TrackSlice& t = slices[size_t(i)];
      t.z = i * 4 * kOne;
      t.forward[2] = 127;
      t.right[0] = 127;
      t.up[1] = 127;
      t.laneMask = 0xFFFF;
      t.leftExtent = t.rightExtent = 8 * 256;
      t.lanes = 0x22;
      t.leftLaneWidth = t.rightLaneWidth = 7;
    }
    gTrackSlices = slices.data();
    gNumTrackSlices = 100;
    std::memset(&GameSetup_gData, 0, sizeof GameSetup_gData);
    GameSetup_gData.TRACK = 10;
    GameSetup_gData.NUMLAPS = 3;
    AI_InitRace();
    std::memset(&car, 0, sizeof car);
    car.body.active = 1;
    car.body.halfWidth = kOne;
    car.body.halfLength = 2 * kOne;
    car.roadHalfWidth = kOne;
    car.body.roadFrame.m[2][2] = kOne;
    car.aiLeader = &car;
    gCarObjs[0] = gCarsBySlice[0] = &car;
    gNumCarObjs = 1;
    gNumTrafficCars = gNumOpponentCars = gNumHumanCars = gNumCopCars = 0;
    AI_RefCar = nullptr;
  }
  void TearDown() override {
    GameSetup_gData = savedSetup;
    gTrackSlices = savedSlices;
    gNumTrackSlices = savedCount;
    gNumCarObjs = 0;
  }
  GameSetup savedSetup;
  TrackSlice* savedSlices;
  int32_t savedCount;
  std::vector<TrackSlice> slices;
  static carObj car;
};
carObj AIStrip::car;

TEST(AIPick, TiesKeepTheLaneAndLeftBeatsRight) {
  struct Case {
    Fixed l, s, r;
    int32_t want;
  } cases[] = {
      {0, 0, 0, 0}, {kOne, kOne, 0, 0}, {0, kOne, kOne, 0}, {kOne, 0, kOne, -1},
      {-kOne, 0, kOne, 1}, {2 * kOne, 0, kOne, -1}, {0, -kOne, -2 * kOne, -1},
  };
  for (const Case& c : cases) {
    const Fixed sums[3] = {c.l, c.s, c.r};
    EXPECT_EQ(AI_PickColumn(sums), c.want) << c.l << " " << c.s << " " << c.r;
  }
}

TEST_F(AIStrip, LaneOfOffsetAndLaneMask) {
  struct Case {
    Fixed x;
    int32_t lane;
  } cases[] = {{0, 7},          {3 * kOne, 7}, {0x3A000, 8}, {-kOne / 8, 6},
               {-0x3A000, 5},   {100 * kOne, 13}, {-100 * kOne, 0}};
  for (const Case& c : cases) EXPECT_EQ(AI_LaneOfOffset(5, c.x), c.lane) << c.x;
  slices[5].laneMask = uint16_t(0xFFFF & ~(1 << (14 - 8)));  // lane 8 closed
  EXPECT_EQ(AI_LaneOpen(5, 8), 0);
  EXPECT_EQ(AI_LaneOpen(5, 7), 1);
  // A lane width the reciprocal table does not cover reads as no division.
  slices[6].rightLaneWidth = 200;
  EXPECT_EQ(AI_LaneOfOffset(6, 5 * kOne), 7);
}

TEST_F(AIStrip, RaceFactorIsTheProductOfTheSixEntries) {
  GameSetup_gData.RACETYPE = GameSetup_kTournament;
  GameSetup_gData.NUMLAPS = 4;
  GameSetup_gData.STYLE = GameSetup_kArcadeStyle;
  GameSetup_gData.SKILL = GameSetup_kExpert;
  gNumTrafficCars = 1;
  gNumOpponentCars = 3;
  std::memset(AI_gTrafcfg.factors, 0, sizeof AI_gTrafcfg.factors);
  auto& f = AI_gTrafcfg.factors[1];
  for (auto& pair : f) pair[0] = pair[1] = kOne;
  f[0][0] = 0x12000;   // base 1.125
  f[2][0] = 0x11000;   // 4 laps 1.0625
  f[5][0] = 0x10800;   // arcade 1.03125
  f[7][0] = 0x8000;    // expert 0.5
  f[9][0] = 0x20000;   // traffic 2.0
  f[11][0] = 0x18000;  // more than one opponent 1.5
  f[1][0] = 0x40000;   // 2 laps: not taken
  AI_ComputeRaceFactors();
  // 1.5 x 2 x 0.5 x 1.03125 x 1.0625 x 1.125 = 1.848..., all products exact
  // in 16.16 here: 1.5 x 2 x 0.5 = 1.5; x 1.03125 = 1.546875; x 1.0625 =
  // 1.6435546875; x 1.125 = 1.8489990234375 = 121176 / 65536 exactly.
  EXPECT_EQ(AI_gTrafcfg.r0, 121176);
  EXPECT_EQ(AI_gTrafcfg.r1, kOne);
  EXPECT_EQ(AI_gTrafcfg.invR0, int32_t((int64_t(kOne) << 16) / 121176));
  // A zero factor gives a neutral band rather than a division by zero.
  f[0][1] = 0;
  AI_ComputeRaceFactors();
  EXPECT_EQ(AI_gTrafcfg.r1, kOne);
  EXPECT_EQ(AI_gTrafcfg.invR1, kOne);
}

TEST_F(AIStrip, TrackRowsAndOptionBit) {
  GameSetup_gData.TRACK = 5;
  AI_InitRace();
  EXPECT_EQ(AI_gTrackValues[AI_kMaxTraffic], 12);
  EXPECT_EQ(AI_gTrackValues[AI_kSimFactor], 0xF0A3);
  EXPECT_EQ(AI_InvTable[7], 4 * kOne / 7);
  GameSetup_gData.SGGE = 0x400;
  GameSetup_gData.TRACK = -3;  // from outside the table: defaults
  AI_InitRace();
  EXPECT_EQ(AI_gTrackValues[AI_kMaxTraffic], 15);
  EXPECT_EQ(AI_gTrackValues[AI_kMaxParkTicks], 0);
  EXPECT_EQ(AI_TrackRow[2][AI_kMaxTraffic], 15);
  EXPECT_EQ(AI_TrackRow[2][AI_kDrivingSide], -1);
}

TEST_F(AIStrip, OpponentStartBoostAndRubberBand) {
  GameSetup_gData.RACETYPE = GameSetup_kKnockOut;  // no skill factors
  car.flags = Cars_kOpponent | Cars_kRacer | Cars_kAIDriven;
  gNumOpponentCars = 1;
  AI_gSkillOn = 0;
  AI_gPersonality[0] = Personal_Get(0);
  AI_gPersonalityNumber[0] = 0;
  car.body.tracker.slice = 10;
  // On the line: 50 m/s times 1 + 65 x 1008 / 65536.
  car.body.raceDistance = 0;
  EXPECT_EQ(AI_OpponentTargetSpeed(&car), 50 * (65536 + 65 * 1008));
  // Past the boost and the phase-in, level with nobody: the band's middle.
  car.body.raceDistance = 2000;
  const Fixed level = AI_OpponentTargetSpeed(&car);
  EXPECT_EQ(level, fixmul(50 * kOne, Personal_Get(0)->speedFactor[10]));
  EXPECT_EQ(car.body.gravityScale, car.aiSpeedFactor > kOne ? car.aiSpeedFactor : kOne);
}

TEST_F(AIStrip, TrafficNeverBelowTenAndOncomingByLeaderSpeed) {
  car.flags = Cars_kTraffic | Cars_kAIDriven;
  car.aiSpeedScale = kOne / 4;
  car.aiSpeedMul = kOne / 4;
  AI_TargetSpeed(&car);
  EXPECT_EQ(car.aiTargetSpeed, 10 * kOne);
  GameSetup_gData.BACKWARD = 1;
  AI_TargetSpeed(&car);
  EXPECT_EQ(car.aiTargetSpeed, -10 * kOne);
  GameSetup_gData.BACKWARD = 0;
  // Oncoming behind a leader at 30 m/s: 40 km/h (11.11), scaled by the
  // floor of 8.9 m/s, times the multiplier 1.0, against the slice order.
  static carObj leader;
  std::memset(&leader, 0, sizeof leader);
  leader.roadSpeed = 30 * kOne;
  car.aiLeader = &leader;
  car.aiDir = 0x10;
  car.aiSpeedMul = kOne;
  car.aiSpeedScale = kOne;
  AI_TargetSpeed(&car);
  EXPECT_EQ(car.aiTargetSpeed, -int32_t(int64_t(1111) * 65536 / 100));
}

TEST_F(AIStrip, LaneChoiceKeepsRightAndTargetsTheLaneMiddle) {
  car.flags = Cars_kTraffic | Cars_kAIDriven;
  car.body.raceDistance = 1000;
  car.body.tracker.slice = 20;
  car.roadSpeed = car.aiTargetSpeed = 10 * kOne;
  // In lane 6 (left of the centre line): it moves right, to lane 7.
  car.roadOffset = -2 * kOne;
  AI_UpdateLaneOccupancy(&car);
  ASSERT_EQ(car.aiLane, 6);
  AI_DriveStep(&car);
  EXPECT_EQ(AI_gChosenLane, 7);
  EXPECT_EQ(car.dyn.laneTarget, 7 * kOne / 4);  // middle of a 3.5 m lane
  // In lane 7 it stays.
  car.roadOffset = 2 * kOne;
  AI_UpdateLaneOccupancy(&car);
  AI_DriveStep(&car);
  EXPECT_EQ(AI_gChosenLane, 7);
  // A lane closed ahead of it pushes it out: lane 7 closes 10 slices on.
  for (int32_t s = 30; s < 60; ++s) slices[size_t(s)].laneMask = uint16_t(0xFFFF & ~(1 << (14 - 7)));
  AI_DriveStep(&car);
  EXPECT_EQ(AI_gChosenLane, 8);
  // At the right edge the candidate beyond the edge lanes scores -1000.
  for (auto& t : slices) t.laneMask = 0xFFFF;
  car.roadOffset = 10 * kOne;
  AI_UpdateLaneOccupancy(&car);
  ASSERT_EQ(car.aiLane, 9);
  AI_DriveStep(&car);
  EXPECT_EQ(AI_gScores[11][2], -1000 * kOne);
  EXPECT_LT(AI_gChosenLane, 10);
}

TEST_F(AIStrip, SlowerCarAheadLimitsTheTargetSpeed) {
  static carObj slow;
  std::memset(&slow, 0, sizeof slow);
  slow.body.active = 1;
  slow.flags = Cars_kTraffic | Cars_kAIDriven;
  slow.carIndex = 1;
  slow.sliceOrder = 1;
  slow.body.tracker.slice = 30;
  slow.body.position.z = 120 * kOne;
  slow.roadOffset = 2 * kOne;
  slow.roadHalfWidth = kOne;
  slow.roadSpeed = 5 * kOne;
  gCarObjs[1] = gCarsBySlice[1] = &slow;
  gNumCarObjs = 2;
  car.flags = Cars_kTraffic | Cars_kAIDriven;
  car.carIndex = 0;
  car.body.raceDistance = 1000;
  car.body.tracker.slice = 20;
  car.body.position.z = 80 * kOne;
  car.roadOffset = 2 * kOne;
  car.roadSpeed = car.aiTargetSpeed = 20 * kOne;
  AI_UpdateLaneOccupancy(&slow);
  AI_UpdateLaneOccupancy(&car);
  AI_DriveStep(&car);
  // 10 slices ahead counts as 10 m: k = 8, lane speed 5 + 8 x 5 = 45, above
  // its own speed, so the stay lane keeps the target; move it to 3 slices.
  EXPECT_EQ(car.aiTargetSpeed, 20 * kOne);
  slow.body.tracker.slice = 23;
  slow.body.position.z = 92 * kOne;
  car.aiTargetSpeed = 20 * kOne;
  AI_DriveStep(&car);
  // Gap 3 slices = 3 m: k = max(1 - 2, 0) = 0 -> lane speed 5.
  if (AI_gChosenLane == 7) {
    EXPECT_EQ(car.aiTargetSpeed, 5 * kOne);
  }
  EXPECT_LT(AI_gScores[0][1], 0);
}

}  // namespace
