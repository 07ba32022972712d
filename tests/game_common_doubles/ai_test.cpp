// Computer drivers: race factors, lanes, target speeds and lane choice on a
// hand-made strip of road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/common/ai.h"
#include "game/common/aispeeds.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/personal.h"
#include "game/common/race.h"
#include "tests/game_common_doubles/doubles.h"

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

// ---- Lane step: blockers, rows, horns, target and speed limit ----------------

using doubles::HornCall;
std::vector<HornCall>& gHorns = doubles::horns();

// The AI generator set up so that its next step's product is the given
// one (multiplier 3, state product / 3 mod 2^32); draws() is the number of
// steps taken since.
AI_RandomState gStart;
void setProduct(uint32_t product) {
  gStart = AI_RandomState{product * 0xAAAAAAABu, 3u, 0x5EED5EEDu};
  AI_gRandom = gStart;
}
int32_t draws() {
  AI_RandomState g = gStart;
  for (int32_t n = 0; n <= 8; ++n) {
    if (g.s == AI_gRandom.s && g.m == AI_gRandom.m && g.p == AI_gRandom.p) return n;
    g.p = g.m * g.s;
    g.s = g.p & 0xFFFF;
  }
  return -1;
}

// The strip with a few more cars on it; cars are laid out by slice (4 m a
// slice along z), the lanes of their offsets taken as the occupancy step
// would.
class AILanes : public AIStrip {
 protected:
  void SetUp() override {
    AIStrip::SetUp();
    savedRandom = AI_gRandom;
    savedSmack = gNumSmackableCars;
    doubles::clear();
    setProduct(0x10000);
    gNumSmackableCars = 0;
    std::memset(&pers, 0, sizeof pers);
    pers.blockRange = 10;            // 40 m
    pers.blockMinDistance = 2 * kOne;
    pers.lateralSpeedLimit = 0x33333;
    pers.lateralPerForward = kOne / 4;
    pers.oncomingLookAhead = 30;
    for (auto& p : AI_gPersonality) p = nullptr;
    std::memset(others, 0, sizeof others);
    cars.clear();
    car.flags = Cars_kTraffic | Cars_kAIDriven;
    car.body.raceDistance = 1000;
    put(&car, 20, 2 * kOne, 20 * kOne);
    car.aiTargetSpeed = 20 * kOne;
  }
  void TearDown() override {
    AI_gRandom = savedRandom;
    gNumSmackableCars = savedSmack;
    for (auto& p : AI_gPersonality) p = nullptr;
    AIStrip::TearDown();
  }
  void makeOpponent() {
    car.flags = Cars_kOpponent | Cars_kRacer | Cars_kAIDriven;
    AI_gPersonality[0] = &pers;
    gNumOpponentCars = 1;
  }
  void put(carObj* c, int32_t slice, Fixed offset, Fixed speed) {
    c->body.active = 1;
    c->body.halfWidth = c->roadHalfWidth = kOne;
    c->body.halfLength = 2 * kOne;
    c->body.roadFrame.m[2][2] = kOne;
    c->body.tracker.slice = slice;
    c->body.position.z = slice * 4 * kOne;
    c->body.position.x = offset;
    c->roadOffset = offset;
    c->roadSpeed = speed;
    if (c->aiLeader == nullptr) c->aiLeader = c;
  }
  carObj* other(uint8_t flags, int32_t slice, Fixed offset, Fixed speed) {
    carObj* c = &others[cars.size()];
    c->flags = flags;
    put(c, slice, offset, speed);
    cars.push_back(c);
    return c;
  }
  // Lays the cars out in gCarObjs (the lane step's car first) and in slice
  // order, and takes their lanes.
  void layout() {
    std::vector<carObj*> all{&car};
    for (carObj* c : cars)
      if (!(c->flags & Cars_kSmackable)) all.push_back(c);
    gNumCarObjs = int32_t(all.size());
    gNumHumanCars = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      all[i]->carIndex = int32_t(i);
      gCarObjs[i] = all[i];
      if (all[i]->flags & Cars_kHuman) gHumanCars[gNumHumanCars++] = all[i];
    }
    std::vector<carObj*> bySlice = all;
    std::stable_sort(bySlice.begin(), bySlice.end(),
                     [](const carObj* a, const carObj* b) { return a->body.tracker.slice < b->body.tracker.slice; });
    for (size_t i = 0; i < bySlice.size(); ++i) {
      gCarsBySlice[i] = bySlice[i];
      bySlice[i]->sliceOrder = int32_t(i);
    }
    for (carObj* c : all) AI_UpdateLaneOccupancy(c);
    gNumSmackableCars = 0;
    for (carObj* c : cars)
      if (c->flags & Cars_kSmackable) gSmackableCars[gNumSmackableCars++] = c;
  }
  void expectRow(int32_t row, Fixed l, Fixed st, Fixed r, const char* what) {
    EXPECT_EQ(AI_gScores[row][0], l) << what << " row " << row << " left";
    EXPECT_EQ(AI_gScores[row][1], st) << what << " row " << row << " stay";
    EXPECT_EQ(AI_gScores[row][2], r) << what << " row " << row << " right";
  }
  AI_RandomState savedRandom;
  int32_t savedSmack;
  Personality pers;
  static carObj others[6];
  std::vector<carObj*> cars;
};
carObj AILanes::others[6];

// Oncoming traffic on a forward track looks towards lower slices: cars 1 to
// 29 slices back count, k = gap + 2, speeds formed along the track
// direction; a traffic car within 3 slices of its blocker halves the limits.
TEST_F(AILanes, OncomingBlockersAndTheirHalving) {
  struct Case {
    const char* what;
    uint8_t flags;     // of the lane-step car
    int32_t slice;     // of the other car
    Fixed speed;       // of the other car
    Fixed row1[3], row2[3];
    Fixed row17right;
  } cases[] = {
      // Gap -2, k 0: stay lane 15 halved to 7.5; the blocker is above the
      // target (-12) so the others keep -12. Row 1 = -1 x (lane - -12) / 2,
      // row 2 = -1 x (cautious - -10) / 2.
      {"close, fast", Cars_kTraffic, 48, 15 * kOne, {0, -0x9C000, 0}, {kOne, -0x8C000, kOne}, -30 * kOne},
      // Blocker at -20, not above the target: every candidate halved; the
      // free ones to -6.
      {"close, slow", Cars_kTraffic, 48, -20 * kOne, {-3 * kOne, -kOne, -3 * kOne}, {-2 * kOne, 0, -2 * kOne},
       -30 * kOne},
      // A cop is never halved: 15 - (27/2).
      {"cop", Cars_kCop, 48, 15 * kOne, {0, -0xD8000, 0}, {kOne, -0xC8000, kOne}, -30 * kOne},
      // Gap -3: k = -1, lane 10, cautious 15 - 1.7167; no halving.
      {"three back", Cars_kTraffic, 47, 15 * kOne, {0, -11 * kOne, 0},
       {kOne, fixmul(-(15 * kOne - 0x1B779 + 10 * kOne), 0x8000), kOne}, -30 * kOne},
      // A slow blocker does not move it aside (row 17 needs more than 10).
      // k = -1: lane 8 - 5 = 3, row 1 = -(3 + 12) / 2; cautious 8 - 1.7167.
      {"slow mover", Cars_kTraffic, 47, 8 * kOne, {0, -0x78000, 0},
       {kOne, fixmul(-(8 * kOne - 0x1B779 + 10 * kOne), 0x8000), kOne}, 0},
      // 30 slices back and 2 slices ahead: no blocker, target everywhere.
      {"out of range", Cars_kTraffic, 20, 15 * kOne, {0, 0, 0}, {kOne, kOne, kOne}, 0},
      {"ahead", Cars_kTraffic, 52, 15 * kOne, {0, 0, 0}, {kOne, kOne, kOne}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cars.clear();
    std::memset(others, 0, sizeof others);
    car.flags = c.flags | Cars_kAIDriven;
    car.aiDir = 0x10;
    put(&car, 50, -2 * kOne, -10 * kOne);
    car.aiTargetSpeed = -12 * kOne;
    other(Cars_kTraffic | Cars_kAIDriven, c.slice, -2 * kOne, c.speed);
    layout();
    ASSERT_EQ(car.aiLane, 6);
    AI_DriveStep(&car);
    expectRow(1, c.row1[0], c.row1[1], c.row1[2], c.what);
    expectRow(2, c.row2[0], c.row2[1], c.row2[2], c.what);
    EXPECT_EQ(AI_gScores[17][2], c.row17right);
    EXPECT_EQ(AI_gScores[17][0], 0);
  }
  // Row 0 of the close fast blocker: (7.5 - -10) x 1.3 against the travel,
  // exact in 16.16: -17.5 x 85196.
  cars.clear();
  car.flags = Cars_kTraffic | Cars_kAIDriven;
  put(&car, 50, -2 * kOne, -10 * kOne);
  car.aiTargetSpeed = -12 * kOne;
  other(Cars_kTraffic | Cars_kAIDriven, 48, -2 * kOne, 15 * kOne);
  layout();
  AI_DriveStep(&car);
  EXPECT_EQ(AI_gScores[0][1], -Fixed(35 * 85196 / 2));
  // On a track driven on the left the oncoming car steps out to its left
  // column instead.
  AI_gTrackValues[AI_kDrivingSide] = -1;
  car.aiTargetSpeed = -12 * kOne;
  AI_DriveStep(&car);
  EXPECT_EQ(AI_gScores[17][0], -30 * kOne);
  EXPECT_EQ(AI_gScores[17][2], 0);
}

// The oncoming horn takes one generator step only when everything else
// holds, and sounds for a byte (bits 8..15 of the product) of 9 or less.
TEST_F(AILanes, OncomingHornDrawsOnlyNearAHuman) {
  struct Case {
    const char* what;
    Fixed humanZ;
    uint32_t product;
    int32_t comm;
    Fixed laneSpeedOfBlocker;  // other car's speed at 2 slices back
    int32_t draws;
    bool horn;
  } cases[] = {
      {"near, byte 9", 200 * kOne + 5 * kOne, 9u << 8, 0, 15 * kOne, 1, true},
      {"near, byte 10", 200 * kOne, 10u << 8, 0, 15 * kOne, 1, false},
      {"near, high bits ignored", 200 * kOne, 0x00FF0000u | (3u << 8), 0, 15 * kOne, 1, true},
      {"exactly 200 m", 400 * kOne, 0x10000, 0, 15 * kOne, 1, true},
      {"201 m away", 401 * kOne, 0x10000, 0, 15 * kOne, 0, false},
      {"split screen", 200 * kOne, 0x10000, 1, 15 * kOne, 0, false},
      // Blocker going its way at -10: lane speed halved to -5 < -3.
      {"lane speed below -3", 200 * kOne, 0x10000, 0, -10 * kOne, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cars.clear();
    std::memset(others, 0, sizeof others);
    gHorns.clear();
    setProduct(c.product);
    GameSetup_gData.commMode = c.comm;
    car.flags = Cars_kTraffic | Cars_kAIDriven;
    car.aiDir = 0x10;
    put(&car, 50, -2 * kOne, -10 * kOne);
    car.aiTargetSpeed = -12 * kOne;
    other(Cars_kTraffic | Cars_kAIDriven, 48, -2 * kOne, c.laneSpeedOfBlocker);
    carObj* h = other(Cars_kHuman | Cars_kRacer, 50, 5 * kOne, 0);
    h->body.position.x = car.body.position.x;  // straight behind along z
    h->body.position.z = c.humanZ;
    layout();
    AI_DriveStep(&car);
    EXPECT_EQ(draws(), c.draws);
    const std::vector<HornCall> want = c.horn ? std::vector<HornCall>{{&car, 2, 32, 8}} : std::vector<HornCall>{};
    EXPECT_EQ(gHorns, want);
  }
}

// Row 7: -(speed - 1.7167 x gap) / 2 for each smackable object within
// |speed| slices ahead, in its lane; none behind or further.
TEST_F(AILanes, SmackableObjectsAhead) {
  struct Case {
    Fixed speed;
    Fixed want[3];
  } cases[] = {
      // 20 m/s: slice 30 (gap 10) in lane 7: (20 - 17.167) / 2; slice 25
      // (gap 5) in lane 8: (20 - 8.5835) / 2 truncated; slice 45 too far.
      {20 * kOne, {0, -Fixed((20 * kOne - 10 * 112505) / 2), -Fixed((20 * kOne - 5 * 112505) / 2)}},
      // 12 m/s: the object at gap 10 is slow enough to pass; gap 5 is not.
      {12 * kOne, {0, 0, -Fixed((12 * kOne - 5 * 112505) / 2)}},
      // 4 m/s: both beyond 4 slices.
      {4 * kOne, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    cars.clear();
    std::memset(others, 0, sizeof others);
    put(&car, 20, 2 * kOne, c.speed);
    other(Cars_kSmackable, 30, 2 * kOne, 0);
    other(Cars_kSmackable, 25, 5 * kOne, 0);
    other(Cars_kSmackable, 45, 2 * kOne, 0);
    other(Cars_kSmackable, 15, 2 * kOne, 0);  // behind
    layout();
    AI_DriveStep(&car);
    expectRow(7, c.want[0], c.want[1], c.want[2], "smackables");
  }
}

// Row 12 (a car beside within 2.5 half lengths) and row 13 (lanes free from
// 4 m behind to 106 m ahead) for an opponent in lane 7 at slice 20.
TEST_F(AILanes, OpponentNeighboursAndFreeLanes) {
  struct Case {
    int32_t fourthSlice;
    Fixed row13stay;
  } cases[] = {{46, 0}, {47, 5 * kOne}, {19, 0}, {18, 5 * kOne}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fourthSlice);
    cars.clear();
    std::memset(others, 0, sizeof others);
    makeOpponent();
    put(&car, 20, 2 * kOne, 20 * kOne);
    other(Cars_kTraffic, 21, 5 * kOne, 20 * kOne);   // lane 8, 4 m ahead
    other(Cars_kTraffic, 20, -2 * kOne, 20 * kOne);  // lane 6, level
    other(Cars_kTraffic, 22, 5 * kOne, 20 * kOne);   // lane 8, 8 m: not beside
    other(Cars_kTraffic, c.fourthSlice, 2 * kOne, 20 * kOne);  // lane 7
    layout();
    AI_DriveStep(&car);
    expectRow(12, -5 * kOne, 0, -5 * kOne, "beside");
    expectRow(13, 0, c.row13stay, 0, "free lanes");
  }
  // A traffic car scores neither row.
  car.flags = Cars_kTraffic | Cars_kAIDriven;
  AI_DriveStep(&car);
  expectRow(12, 0, 0, 0, "traffic");
  expectRow(13, 0, 0, 0, "traffic");
}

// Row 15 and the horn at a human ahead, for an opponent in lane 7 at slice
// 50 (personality: block from 2.0 m up to 10 x 4 m behind).
TEST_F(AILanes, ExpertBlocksAFastHumanAndHornsAtOneAhead) {
  struct Case {
    const char* what;
    int32_t skill;
    int32_t slice;
    Fixed zBehind;  // metres behind the car when on (nearly) the same slice
    Fixed offset, speed;
    Fixed want[3];
  } cases[] = {
      {"lane 8, 20 m back", 1, 45, 0, 5 * kOne, 25 * kOne, {0, 0, 0x48000}},
      {"lane 7", 1, 45, 0, 2 * kOne, 25 * kOne, {0, 0x48000, 0}},
      {"lane 6", 1, 45, 0, -2 * kOne, 25 * kOne, {0x48000, 0, 0}},
      {"not faster than 20", 1, 45, 0, 5 * kOne, 20 * kOne, {0, 0, 0}},
      {"40 m back", 1, 40, 0, 5 * kOne, 25 * kOne, {0, 0, 0}},
      {"36 m back", 1, 41, 0, 5 * kOne, 25 * kOne, {0, 0, 0x48000}},
      {"beginner", 0, 45, 0, 5 * kOne, 25 * kOne, {0, 0, 0}},
      {"edge lane", 1, 45, 0, 8 * kOne, 25 * kOne, {0, 0, 0}},
      // Same slice: the road distance; 3 m is past the 2 m minimum, 1 m not.
      {"3 m back", 1, 50, 3 * kOne, 5 * kOne, 25 * kOne, {0, 0, 0x48000}},
      {"1 m back", 1, 50, kOne, 5 * kOne, 25 * kOne, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cars.clear();
    std::memset(others, 0, sizeof others);
    makeOpponent();
    GameSetup_gData.SKILL = c.skill;
    put(&car, 50, 2 * kOne, 20 * kOne);
    carObj* h = other(Cars_kHuman | Cars_kRacer, c.slice, c.offset, c.speed);
    if (c.zBehind) h->body.position.z = car.body.position.z - c.zBehind;
    layout();
    AI_DriveStep(&car);
    ASSERT_EQ(AI_gHeadingAhead[0], 0);
    expectRow(15, c.want[0], c.want[1], c.want[2], c.what);
    EXPECT_EQ(draws(), 0);
  }
  // A human 2 slices ahead in lane 7 is reached in 8 / 30 s, under 0.3 s:
  // the horn (3, 24, 8) and one unused generator step; at 3 slices it takes
  // 0.4 s; without traffic in the race there is no horn.
  struct HornCase {
    int32_t slice, traffic, distance;
    bool horn;
  } horns[] = {{52, 1, 1000, true}, {53, 1, 1000, false}, {52, 0, 1000, false}, {52, 1, 100, false}};
  for (const HornCase& c : horns) {
    SCOPED_TRACE(c.slice);
    cars.clear();
    std::memset(others, 0, sizeof others);
    gHorns.clear();
    setProduct(0x10000);
    makeOpponent();
    gNumTrafficCars = c.traffic;
    car.body.raceDistance = c.distance;
    put(&car, 50, 2 * kOne, 30 * kOne);
    car.aiTargetSpeed = 30 * kOne;
    other(Cars_kHuman | Cars_kRacer, c.slice, 2 * kOne, 0);
    layout();
    AI_DriveStep(&car);
    const HornCall want{&car, 3, 24, 8};
    EXPECT_EQ(std::count(gHorns.begin(), gHorns.end(), want), c.horn ? 1 : 0);
    EXPECT_EQ(draws(), c.horn ? 1 : 0);
  }
}

// Beside a blocker within 5 slices in the chosen lane (7: 0 .. 3.5 m) the
// target is the middle of the larger free room when 1.5 half widths fit.
TEST_F(AILanes, TargetBesideABlocker) {
  struct Case {
    const char* what;
    int32_t slice, distance;
    Fixed offset, want;
  } cases[] = {
      {"room on the left", 23, 1000, 0x2E000, 0xF000},    // (0 + 1.875) / 2
      {"room on the right", 23, 1000, 0xC000, 0x2A000},   // (1.75 + 3.5) / 2
      {"no room either side", 23, 1000, 0x1C000, 0x1C000},  // lane middle
      {"six slices on", 26, 1000, 0x2E000, 0x1C000},
      {"start zone", 23, 0, 0x2E000, 0x1C000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cars.clear();
    std::memset(others, 0, sizeof others);
    car.body.raceDistance = c.distance;
    put(&car, 20, 2 * kOne, 20 * kOne);
    car.aiTargetSpeed = 20 * kOne;
    other(Cars_kTraffic | Cars_kAIDriven, c.slice, c.offset, 20 * kOne);
    layout();
    AI_DriveStep(&car);
    ASSERT_EQ(AI_gChosenLane, 7);
    EXPECT_EQ(car.dyn.laneTarget, c.want);
  }
}

// The speed limit: an opponent staying close behind a blocker takes 0.8 of
// the lane speed (and horns when that is 15 under its target); a car
// pulling out takes the new lane's speed only when the move ends before the
// blocker, and keeps at least 4.0 while leaving a slow one.
TEST_F(AILanes, SpeedLimitFromTheLane) {
  struct Case {
    const char* what;
    int32_t slice;
    Fixed speed, target;
    Fixed want;
    bool horn;
  } cases[] = {
      // Gap 4 m < min(8, 4 x 3): blocker at 10, k 2: lane 20 x 0.8.
      {"close", 21, 20 * kOne, 40 * kOne, 20 * 0xCCCC, true},
      {"close, target 30", 21, 20 * kOne, 30 * kOne, 20 * 0xCCCC, false},
      // Gap 8 m is not below 8: lane 10 + 6 x 5 = 40.
      {"two slices", 22, 20 * kOne, 40 * kOne, 40 * kOne, false},
      // At 5 m/s the reach is 4 x 1 = 4, not above the gap: lane 20.
      {"slow", 21, 5 * kOne, 40 * kOne, 20 * kOne, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cars.clear();
    std::memset(others, 0, sizeof others);
    gHorns.clear();
    makeOpponent();
    put(&car, 20, 2 * kOne, c.speed);
    car.aiTargetSpeed = c.target;
    // One wide car over lanes 6 to 8: every candidate has the same blocker.
    carObj* b = other(Cars_kTraffic | Cars_kAIDriven, c.slice, 2 * kOne, 10 * kOne);
    b->roadHalfWidth = 5 * kOne;
    layout();
    AI_DriveStep(&car);
    ASSERT_EQ(AI_gChosenLane, 7);
    EXPECT_EQ(car.aiTargetSpeed, c.want);
    const HornCall want{&car, 1, 16, 5};
    EXPECT_EQ(std::count(gHorns.begin(), gHorns.end(), want), c.horn ? 1 : 0);
  }
  // Traffic pulling right (lane 8, target 5.25) around a blocker 5 slices
  // on (gap 5 m, k 3) at 3 m/s: lane speed 18. At offset 3.0, w = 2.25 and
  // 2.25 x 17 x 1.2 = 45.9 < 3.2 x 20: the free lane's 20; at 1.75,
  // 71.4 is not: 18. A blocker backing at -3 three slices on gives lane 2,
  // raised to 4. With option bit 10 a traffic car horns at its blocker.
  struct Pull {
    const char* what;
    Fixed offset;
    int32_t slice;
    Fixed blockerSpeed, want;
  } pulls[] = {
      {"ends in time", 3 * kOne, 25, 3 * kOne, 20 * kOne},
      {"too late", 0x1C000, 25, 3 * kOne, 18 * kOne},
      {"leaving a slow one", 0x1C000, 23, -3 * kOne, 4 * kOne},
  };
  for (const Pull& c : pulls) {
    SCOPED_TRACE(c.what);
    cars.clear();
    std::memset(others, 0, sizeof others);
    gHorns.clear();
    car.flags = Cars_kTraffic | Cars_kAIDriven;
    AI_gPersonality[0] = nullptr;
    gNumOpponentCars = 0;
    GameSetup_gData.SGGE = 0x400;
    put(&car, 20, c.offset, 20 * kOne);
    car.aiTargetSpeed = 20 * kOne;
    other(Cars_kTraffic | Cars_kAIDriven, c.slice, 0x1C000, c.blockerSpeed);
    layout();
    ASSERT_EQ(car.aiLane, 7);
    AI_DriveStep(&car);
    ASSERT_EQ(AI_gChosenLane, 8);
    EXPECT_EQ(car.dyn.laneTarget, 0x54000);
    EXPECT_EQ(car.aiTargetSpeed, c.want);
    EXPECT_EQ(gHorns, (std::vector<HornCall>{{&car, 2, 32, 8}}));
  }
}

// The horn triggers: the first car holding its handbrake on the last two
// slices before the line just before the start, and, with option bit 8, an
// opponent -1..4 slices behind the leading human in distance.
TEST_F(AILanes, HornTriggers) {
  struct Case {
    const char* what;
    int32_t tick, firstSlice, lock, backward;
    int32_t timer;
  } cases[] = {
      {"on the line", 1200, 99, 1, 0, 50000}, {"two before", 1153, 98, 1, 0, 50000},
      {"three before", 1200, 97, 1, 0, 0},    {"tick 1152", 1152, 99, 1, 0, 0},
      {"tick 1216", 1216, 99, 1, 0, 0},       {"no handbrake", 1200, 99, 0, 0, 0},
      {"backward, slice 2", 1200, 2, 1, 1, 50000}, {"backward, slice 99", 1200, 99, 1, 1, 0},
  };
  const int32_t savedTick = Race_Tick;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cars.clear();
    std::memset(others, 0, sizeof others);
    car.aiHornTimer = 0;
    car.aiHornTarget = nullptr;
    GameSetup_gData.BACKWARD = c.backward;
    Race_Tick = c.tick;
    put(&car, 50, 2 * kOne, 20 * kOne);
    car.aiTargetSpeed = 20 * kOne;
    carObj* h = other(Cars_kHuman | Cars_kRacer, c.firstSlice, -2 * kOne, 0);
    layout();
    // The human is the first car of the race.
    gCarObjs[0] = h;
    gCarObjs[1] = &car;
    h->dyn.wheelLock = uint8_t(c.lock);
    AI_DriveStep(&car);
    EXPECT_EQ(car.aiHornTimer, c.timer);
    EXPECT_EQ(car.aiHornTarget, c.timer ? h : nullptr);
  }
  Race_Tick = savedTick;
  GameSetup_gData.BACKWARD = 0;
  struct Level {
    int32_t refDistance, sgge, timer;
    bool set;
  } levels[] = {{997, 0x100, 0, false}, {999, 0x100, 1, true},  {1000, 0x100, 0, true},
                {1002, 0x100, 2, true},  {1004, 0x100, 4, true}, {1005, 0x100, 0, false},
                {1003, 0, 0, false}};
  for (const Level& c : levels) {
    SCOPED_TRACE(c.refDistance);
    cars.clear();
    std::memset(others, 0, sizeof others);
    makeOpponent();
    car.aiHornTimer = 0;
    car.aiHornTarget = nullptr;
    GameSetup_gData.SGGE = c.sgge;
    car.body.raceDistance = 1000;
    put(&car, 50, 2 * kOne, 20 * kOne);
    carObj* h = other(Cars_kHuman | Cars_kRacer, 10, -2 * kOne, 0);
    h->body.raceDistance = c.refDistance;
    layout();
    AI_RefCar = h;
    AI_DriveStep(&car);
    EXPECT_EQ(car.aiHornTimer, c.timer);
    EXPECT_EQ(car.aiHornTarget, c.set ? h : nullptr);
  }
}

}  // namespace
