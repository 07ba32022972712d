// Standings: laps counted at the start line, progress, the table and its
// order, the end of the race, final times and the catch-up factor. Unit
// cases place the cars directly; the last ones drive them on a built track.

#include "game/common/standings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "lib/comm/packet.h"
#include "tests/game_common/carrace.h"

namespace {

constexpr Fixed kOne = 0x10000;
constexpr int32_t kSlices = 600;

// Racers made by hand and filed into the role lists the way the car module
// does (humans first, then opponents); everything the standings read or
// write is put back afterwards.
class Field {
 public:
  Field() : setup(GameSetup_gData), tick(Race_Tick), over(Race_OverFlag), slices(gNumTrackSlices) {
    std::memcpy(simtune, Cars_gSimTune, sizeof simtune);
    std::memcpy(linkStatus, gPlayerStatus, sizeof linkStatus);
    saveLists(true);
    GameSetup_gData = GameSetup{};
    GameSetup_gData.NUMLAPS = 2;
    gNumTrackSlices = kSlices;
    Race_OverFlag = 0;
    Race_Tick = Standings_kStartTick;
    gNumCarObjs = gNumRacerCars = gNumHumanCars = gNumOpponentCars = 0;
    Standings_ClearPlayerStatus();
    Standings_gStatRandom = 1;
  }
  ~Field() {
    GameSetup_gData = setup;
    Race_Tick = tick;
    Race_OverFlag = over;
    gNumTrackSlices = slices;
    std::memcpy(Cars_gSimTune, simtune, sizeof simtune);
    std::memcpy(gPlayerStatus, linkStatus, sizeof linkStatus);
    saveLists(false);
    Standings_ClearPlayerStatus();
    Standings_Clear();
  }

  carObj* add(uint8_t role, int32_t type = 12) {
    auto car = std::make_unique<carObj>();
    std::memset(static_cast<void*>(car.get()), 0, sizeof(carObj));
    auto rec = std::make_unique<GameSetupCar>();
    rec->carType = type;
    carObj* c = car.get();
    c->typeRecord = rec.get();
    c->flags = uint8_t(Cars_kRacer | role);
    c->carIndex = gNumCarObjs;
    c->humanIndex = -1;
    c->lapStartTick = Standings_kStartTick;
    c->catchUp = kOne;
    gCarObjs[gNumCarObjs++] = c;
    gRacerCars[gNumRacerCars++] = c;
    if (role & Cars_kHuman) {
      c->humanIndex = gNumHumanCars;
      gHumanCars[gNumHumanCars++] = c;
    }
    if (role & Cars_kOpponent) gOpponentCars[gNumOpponentCars++] = c;
    cars.push_back(std::move(car));
    records.push_back(std::move(rec));
    return c;
  }

  // One simulation tick in the race's order; returns 1 when the finish
  // check ended the race on it.
  int32_t step() {
    Standings_Clear();
    int32_t ended = 0;
    if ((Race_Tick & 1) == 0) {
      const int32_t before = Race_OverFlag;
      Standings_CheckFinish();
      ended = !before && Race_OverFlag;
    }
    for (int32_t i = 0; i < gNumRacerCars; ++i) Standings_CarProgress(gRacerCars[i]);
    ++Race_Tick;
    Standings_Update();
    return ended;
  }
  // The car as the car module leaves it at tick t, then that tick.
  int32_t at(int32_t t, carObj* c, int32_t slice, int32_t lapsDone) {
    Race_Tick = t;
    c->body.tracker.slice = slice;
    c->lapsDone = lapsDone;
    return step();
  }
  // Runs ticks until the race ends (its tick) or until limit (-1).
  int32_t runToEnd(int32_t limit) {
    while (Race_Tick < limit) {
      const int32_t t = Race_Tick;
      if (step()) return t;
    }
    return -1;
  }
  // A car whose progress the next tick leaves as given.
  static void standAt(carObj* c, int32_t progress, int32_t progressTick) {
    c->progress = progress;
    c->progressTick = progressTick;
    c->lastSlice = c->body.tracker.slice;
    c->lap = c->lapsDone;
  }

  std::vector<std::unique_ptr<carObj>> cars;
  std::vector<std::unique_ptr<GameSetupCar>> records;

 private:
  void saveLists(bool save) {
    struct L {
      carObj** list;
      int32_t* count;
    };
    const L lists[] = {{gCarObjs, &gNumCarObjs}, {gRacerCars, &gNumRacerCars}, {gHumanCars, &gNumHumanCars},
                       {gOpponentCars, &gNumOpponentCars}};
    for (int i = 0; i < 4; ++i) {
      if (save) {
        std::memcpy(savedList[i], lists[i].list, sizeof savedList[i]);
        savedCount[i] = *lists[i].count;
      } else {
        std::memcpy(lists[i].list, savedList[i], sizeof savedList[i]);
        *lists[i].count = savedCount[i];
      }
    }
  }
  GameSetup setup;
  int32_t tick, over, slices;
  int32_t simtune[2][Cars_kSimTuneValues];
  int16_t linkStatus[PACKET_kMaxPlayers];
  carObj* savedList[4][Cars_kMaxCars];
  int32_t savedCount[4];
};

TEST(Standings, LapsCountAtTheStartLineAndTheLastOneFinishes) {
  Field f;
  carObj* c = f.add(Cars_kHuman);
  f.at(512, c, 2, 0);
  EXPECT_EQ(c->progress, 2);
  f.at(1000, c, 599, 0);
  EXPECT_EQ(c->progress, 599);
  EXPECT_EQ(c->lap, 0);
  // Over the line: the lap is counted, its time kept.
  f.at(1001, c, 0, 1);
  EXPECT_EQ(c->lap, 1);
  EXPECT_EQ(c->lapTimes[0], 1001 - 512);
  EXPECT_EQ(c->lapStartTick, 1001);
  EXPECT_EQ(c->progress, 600);
  EXPECT_EQ(c->progressTick, 1001);
  EXPECT_EQ(c->status, 0);
  f.at(1300, c, 300, 1);
  EXPECT_EQ(c->progress, 900);
  // The second and last lap: finished.
  f.at(1500, c, 1, 2);
  EXPECT_EQ(c->status, 2);
  EXPECT_EQ(c->lapTimes[1], 1500 - 1001);
  EXPECT_EQ(c->lapStartTick, 1500 - 512);  // the race time
  EXPECT_EQ(c->progress, 3 * kSlices);
  EXPECT_EQ(c->progressTick, 1500);
  EXPECT_EQ(c->position, 1);
  // Nothing moves a finished car's record any more.
  f.at(1600, c, 40, 3);
  EXPECT_EQ(c->lap, 2);
  EXPECT_EQ(c->progress, 3 * kSlices);
  EXPECT_EQ(c->progressTick, 1500);
  EXPECT_EQ(c->lapStartTick, 988);
  EXPECT_EQ(c->lapTimes[2], 0);
}

TEST(Standings, ProgressCountsOwedLapsAndMirrorsBackwardSlices) {
  struct Case {
    int32_t lap, owed, slice, backward, progress;
  };
  const Case cases[] = {
      {0, 0, 5, 0, 5},       {1, 0, 0, 0, 600},       {3, 1, 17, 0, 1217},
      {0, 1, 598, 1, -598},  // a backward start, owing a lap: 600 - 598 - 600
      {0, 0, 598, 1, 2},     {2, 1, 10, 1, 1190},
  };
  for (const Case& k : cases) {
    Field f;
    GameSetup_gData.BACKWARD = k.backward;
    GameSetup_gData.NUMLAPS = 8;
    carObj* c = f.add(Cars_kHuman);
    c->lap = c->lapsDone = k.lap;
    c->lapsOwed = k.owed;
    c->lastSlice = -1;
    f.at(2000, c, k.slice, k.lap);
    EXPECT_EQ(c->progress, k.progress) << k.lap << " " << k.owed << " " << k.slice << " " << k.backward;
  }
}

TEST(Standings, LapsBeyondEightKeepNoTimeOrTopSpeed) {
  Field f;
  GameSetup_gData.NUMLAPS = 20;
  carObj* c = f.add(Cars_kHuman);
  for (int32_t k = 1; k <= 10; ++k) {
    c->dyn.speed = (10 + k) * kOne;
    f.at(1000 + 100 * k - 1, c, 300, k - 1);  // fastest point of lap k - 1
    c->dyn.speed = kOne;
    f.at(1000 + 100 * k, c, 0, k);
  }
  EXPECT_EQ(c->lap, 10);
  EXPECT_EQ(c->lapTimes[0], 1100 - 512);
  for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(c->lapTimes[i], 100) << i;
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(c->lapTopSpeed[i], (11 + i) * kOne) << i;
  EXPECT_EQ(c->status, 0);
}

TEST(Standings, TableOrdersByProgressThenTickThenCarIndex) {
  Field f;
  carObj* human = f.add(Cars_kHuman);                              // 0
  carObj* a = f.add(Cars_kOpponent);                               // 1
  carObj* b = f.add(Cars_kOpponent);                               // 2
  carObj* never = f.add(Cars_kOpponent, Standings_kNeverFinishes);  // 3
  carObj* done = f.add(Cars_kOpponent);                            // 4
  Field::standAt(human, 100, 900);
  Field::standAt(a, 100, 900);
  Field::standAt(b, 100, 899);
  Field::standAt(never, 5000, 100);
  Field::standAt(done, 3 * kSlices, 1200);
  done->status = 2;
  Race_Tick = 1300;
  f.step();
  const int32_t order[4] = {4, 2, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Standings_Table[i].car, order[i]) << i;
  EXPECT_EQ(Standings_Table[2].human, Cars_kHuman);
  EXPECT_EQ(Standings_Table[0].human, 0);
  EXPECT_EQ(Standings_Table[4].car, -1);
  EXPECT_EQ(Standings_Table[4].progress, Standings_kEmptyProgress);
  EXPECT_EQ(done->position, 1);
  EXPECT_EQ(b->position, 2);
  EXPECT_EQ(human->position, 3);
  EXPECT_EQ(a->position, 4);
  EXPECT_EQ(never->position, 0);
  EXPECT_EQ(Standings_Count(), 4);
  EXPECT_EQ(Standings_CarAhead(1), nullptr);
  EXPECT_EQ(Standings_CarAhead(2), done);
  EXPECT_EQ(Standings_CarAhead(3), b);
  EXPECT_EQ(Standings_CarAhead(5), a);
  EXPECT_EQ(Standings_CarAhead(6), nullptr);  // the empty fifth row
  EXPECT_EQ(Standings_CarAhead(40), nullptr);
}

TEST(Standings, LaterFinisherStandsBehindWhateverItsSlice) {
  Field f;
  GameSetup_gData.NUMLAPS = 1;
  carObj* first = f.add(Cars_kHuman);
  carObj* second = f.add(Cars_kHuman);
  f.at(990, first, 590, 0);
  f.at(990, second, 595, 0);
  f.at(1000, first, 0, 1);
  f.at(1002, second, 3, 1);  // finished two ticks later, three slices further on
  EXPECT_EQ(second->status, 2);
  EXPECT_EQ(first->position, 1);
  EXPECT_EQ(second->position, 2);
  EXPECT_EQ(Standings_Table[0].tick, 1000);
  EXPECT_EQ(Standings_Table[1].tick, 1002);
}

TEST(Standings, RaceEndsOnTheFirstEvenTickMoreThan320AfterTheLastHumanFinished) {
  struct Case {
    int32_t finishA, finishB, end;  // finishB 0: one human
  };
  const Case cases[] = {{1000, 0, 1322}, {1001, 0, 1322}, {1002, 0, 1324}, {1000, 1100, 1422}, {1100, 1000, 1422}};
  for (const Case& k : cases) {
    Field f;
    GameSetup_gData.NUMLAPS = 1;
    carObj* a = f.add(Cars_kHuman);
    carObj* b = k.finishB ? f.add(Cars_kHuman) : nullptr;
    carObj* opp = f.add(Cars_kOpponent);
    f.at(900, opp, 300, 0);
    const int32_t firstFinish = k.finishB && k.finishB < k.finishA ? k.finishB : k.finishA;
    Race_Tick = 950;
    EXPECT_EQ(f.runToEnd(firstFinish), -1);
    for (int32_t t = firstFinish; t <= 1100; ++t) {
      if (t == k.finishA) a->body.tracker.slice = 0, a->lapsDone = 1;
      if (b && t == k.finishB) b->body.tracker.slice = 0, b->lapsDone = 1;
      ASSERT_EQ(Race_Tick, t);
      ASSERT_EQ(f.step(), 0) << t;
    }
    EXPECT_EQ(f.runToEnd(3000), k.end) << k.finishA << " " << k.finishB;
    // The final times: humans keep their race time, the opponent still on
    // its first lap gets its estimate and counts as finished.
    EXPECT_EQ(a->status, 2);
    EXPECT_EQ(a->lapStartTick, k.finishA - 512);
    EXPECT_EQ(opp->status, 2);
    EXPECT_EQ(opp->lapStartTick, kSlices * 1 * (900 - 512) / 300);
  }
}

TEST(Standings, DropsCountOnlyThroughTheLockstepEntryOfANetworkRace) {
  struct Case {
    int32_t commMode;
    bool aFinishes;
    bool dropThroughLockstep;  // else only the link's own status says so
    int32_t end;
  };
  const Case cases[] = {
      {GameSetup_kNetWork, true, true, 1322},   // the dropped player counts at once, A still waits 320
      {GameSetup_kNetWork, false, true, -1},    // A is still racing
      {GameSetup_kNetWork, true, false, -1},    // the link's status alone differs between machines
      {GameSetup_kModem, true, true, -1},       // not a network race
  };
  for (const Case& k : cases) {
    Field f;
    GameSetup_gData.NUMLAPS = 1;
    GameSetup_gData.commMode = k.commMode;
    carObj* a = f.add(Cars_kHuman);
    f.add(Cars_kHuman);
    if (k.aFinishes) f.at(1000, a, 0, 1);
    Race_Tick = 1001;
    f.runToEnd(1010);
    if (k.dropThroughLockstep) Standings_SetPlayerStatus(1, 2);
    gPlayerStatus[1] = 2;
    EXPECT_EQ(f.runToEnd(2000), k.end) << k.commMode << " " << k.aFinishes << " " << k.dropThroughLockstep;
  }
  Standings_SetPlayerStatus(8, 1);  // out of range: ignored
  Standings_SetPlayerStatus(-1, 1);
}

TEST(Standings, CarsOfTheNeverFinishingTypeDoNotCount) {
  {
    Field f;
    GameSetup_gData.NUMLAPS = 1;
    carObj* never = f.add(Cars_kHuman, Standings_kNeverFinishes);
    carObj* a = f.add(Cars_kHuman);
    f.at(1000, never, 0, 1);  // its lap is counted, but it does not finish
    EXPECT_EQ(never->status, 0);
    EXPECT_EQ(never->lap, 1);
    f.at(1000, a, 0, 1);
    Race_Tick = 1001;
    EXPECT_EQ(f.runToEnd(2000), 1322);
    EXPECT_EQ(never->status, Standings_kRaceOver);
  }
  {
    Field f;  // only such cars: the race never ends by itself
    GameSetup_gData.NUMLAPS = 1;
    carObj* never = f.add(Cars_kHuman, Standings_kNeverFinishes);
    f.at(1000, never, 0, 1);
    Race_Tick = 1001;
    EXPECT_EQ(f.runToEnd(3000), -1);
  }
}

TEST(Standings, CatchUpFollowsTheGapToTheLeadingHuman) {
  // Thresholds 20, 50, 100, 200 slices; factors 1.1, 1.2, 1.3, 1.4 in the
  // simulation set, something else in the arcade set.
  const int32_t t[4] = {20, 50, 100, 200};
  const Fixed fac[4] = {72089, 78643, 85196, 91750};
  struct Case {
    int32_t gap;
    Fixed factor;
  };
  const Case cases[] = {{0, kOne},      {19, kOne},     {20, fac[0]},  {49, fac[0]},  {50, fac[1]},
                        {99, fac[1]},   {100, fac[2]},  {199, fac[2]}, {200, fac[3]}, {5000, fac[3]}};
  for (const Case& k : cases) {
    Field f;
    GameSetup_gData.CATCHUPLOGIC = 1;
    for (int i = 0; i < 4; ++i) {
      Cars_gSimTune[0][21 + i] = t[i];
      Cars_gSimTune[0][25 + i] = fac[i];
      Cars_gSimTune[1][21 + i] = 1;
      Cars_gSimTune[1][25 + i] = 3 * kOne;
    }
    carObj* opp = f.add(Cars_kOpponent);  // ahead of everyone: not the leading human
    carObj* lead = f.add(Cars_kHuman);
    carObj* never = f.add(Cars_kHuman, Standings_kNeverFinishes);  // far ahead, but not in the table
    carObj* back = f.add(Cars_kHuman);
    Field::standAt(opp, 9000, 10);
    Field::standAt(lead, 6000, 10);
    Field::standAt(never, 8000, 10);
    Field::standAt(back, 6000 - k.gap, 10);
    never->catchUp = 2 * kOne;
    f.step();
    EXPECT_EQ(back->catchUp, k.factor) << k.gap;
    EXPECT_EQ(lead->catchUp, kOne);
    EXPECT_EQ(never->catchUp, kOne);
    EXPECT_EQ(opp->catchUp, kOne);  // opponents are not touched

    // Without the set-up's catch-up logic nothing changes.
    GameSetup_gData.CATCHUPLOGIC = 0;
    back->catchUp = kOne;
    f.step();
    EXPECT_EQ(back->catchUp, kOne);
  }
}

TEST(Standings, TopSpeedsOfOpponentsAreCappedTheSameOnEveryMachine) {
  // Type 12 tops out at 73.7 m/s = 4830003; 0.1 m/s a car index is 0x1999.
  struct Case {
    int32_t commMode;
    uint8_t role;
    int32_t type;
    Fixed speed, recorded;
  };
  const Case cases[] = {
      {GameSetup_kModem, Cars_kOpponent, 12, 100 * kOne, 4830003 - 2 * 6553},
      {GameSetup_kNetWork, Cars_kOpponent, 12, 50 * kOne, 50 * kOne},
      {GameSetup_kLink, Cars_kHuman, 12, 100 * kOne, 100 * kOne},
      {GameSetup_kModem, Cars_kOpponent, 20, 200 * kOne, 200 * kOne},  // no table entry
      // One machine: the general generator from state 1 draws 16838, then
      // 5758; 73.7 - 3 x 16838 / 65536 is below the speed, so the record is
      // 73.7 - 3 x 5758 / 65536.
      {GameSetup_kNoComm, Cars_kOpponent, 12, 4830003 - 3 * 16838 + 1, 4830003 - 3 * 5758},
      {GameSetup_kNoComm, Cars_kOpponent, 12, 4830003 - 3 * 16838, 4830003 - 3 * 16838},
  };
  for (const Case& k : cases) {
    Field f;
    GameSetup_gData.commMode = k.commMode;
    f.add(Cars_kHuman);
    f.add(Cars_kHuman);
    carObj* c = f.add(k.role, k.type);  // car index 2
    c->dyn.speed = k.speed;
    f.at(600, c, 10, 0);
    EXPECT_EQ(c->lapTopSpeed[0], k.recorded) << k.commMode << " " << k.type << " " << k.speed;
  }
  // Two opponents of one type differ by 0.1 m/s a car index.
  Field f;
  GameSetup_gData.commMode = GameSetup_kLink;
  carObj* x = f.add(Cars_kOpponent, 14);
  carObj* y = f.add(Cars_kOpponent, 14);
  x->dyn.speed = y->dyn.speed = 300 * kOne;
  Race_Tick = 600;
  f.step();
  EXPECT_EQ(x->lapTopSpeed[0], 8054374);  // 122.9 m/s
  EXPECT_EQ(x->lapTopSpeed[0] - y->lapTopSpeed[0], 0x1999);
}

TEST(Standings, TopSpeedTableHoldsTheTruncatedSpeeds) {
  EXPECT_EQ(CarTopSpeed[0], 6769868);   // 103.3 x 65536 = 6769868.8
  EXPECT_EQ(CarTopSpeed[8], 5124915);   // 78.2 x 65536 = 5124915.2
  EXPECT_EQ(CarTopSpeed[14], 8054374);  // 122.9 x 65536 = 8054374.4
  EXPECT_EQ(Standings_TopSpeedOf(15), 0);
  EXPECT_EQ(Standings_TopSpeedOf(-1), 0);
}

TEST(Standings, FinalTimesByReasonAndRaceType) {
  // Human 0 finished; human 1 (LOCALCAR) and human 2 racing; opponent 3
  // finished, opponent 4 racing. Racing cars stand at progress 900 reached
  // at tick 2512: estimate 600 x 3 x 2000 / 900 = 4000.
  struct Case {
    int32_t raceType, reason;
    int32_t status[5];
  };
  const Case cases[] = {
      {GameSetup_kSingleRace, 2, {2, 1, 1, 2, 2}},
      {GameSetup_kSingleRace, 1, {1, 1, 1, 1, 1}},
      {GameSetup_kTournament, 2, {2, 1, 0, 2, 2}},
      {GameSetup_kTournament, 1, {2, 1, 0, 1, 1}},
      {GameSetup_kKnockOut, 2, {2, 1, 1, 2, 2}},
  };
  for (const Case& k : cases) {
    Field f;
    GameSetup_gData.NUMLAPS = 3;
    GameSetup_gData.RACETYPE = k.raceType;
    GameSetup_gData.LOCALCAR = 1;
    carObj* c[5] = {f.add(Cars_kHuman), f.add(Cars_kHuman), f.add(Cars_kHuman), f.add(Cars_kOpponent),
                    f.add(Cars_kOpponent)};
    for (carObj* car : c) Field::standAt(car, 900, 2512);
    for (int i : {0, 3}) {
      c[i]->status = 2;
      c[i]->progress = 4 * kSlices;
      c[i]->lapStartTick = 3333;
    }
    Standings_FinalTimes(k.reason);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(c[i]->status, k.status[i]) << "race type " << k.raceType << " reason " << k.reason << " car " << i;
      EXPECT_EQ(c[i]->lapStartTick, i == 0 || i == 3 ? 3333 : 4000) << i;
    }
  }
}

TEST(Standings, EstimatedTimesStayExactOnLongRaces) {
  Field f;
  carObj* c = f.add(Cars_kHuman);
  struct Case {
    int32_t slices, laps, tick, progress, time;
  };
  const Case cases[] = {
      {600, 3, 2512, 900, 4000},
      {600, 3, 2512, 0, 0},
      {600, 3, 2513, -7, 600 * 3 * -2001 / 7},  // truncated toward zero
      // 1800 x 8 x 200000 = 2.88e9 does not fit in 32 bits; the time does.
      {1800, 8, 512 + 200000, 1000, 2880000},
  };
  for (const Case& k : cases) {
    gNumTrackSlices = k.slices;
    GameSetup_gData.NUMLAPS = k.laps;
    c->progressTick = k.tick;
    c->progress = k.progress;
    EXPECT_EQ(Standings_EstimatedTime(c), k.time) << k.progress;
  }
  // A car that never reached the finishing distance keeps its estimate;
  // the never-finishing type is given the reason as its status.
  gNumTrackSlices = 600;
  GameSetup_gData.NUMLAPS = 3;
  carObj* never = f.add(Cars_kHuman, Standings_kNeverFinishes);
  Field::standAt(never, 1800, 2512);
  never->lapStartTick = 55;
  c->status = 2;
  Standings_FinalTimes(Standings_kPlayersLeft);
  EXPECT_EQ(never->lapStartTick, 55);  // at 3 laps: no estimate
  EXPECT_EQ(never->status, 1);
}

// ---- On a built track ---------------------------------------------------------

// The race tick's order around the fixture's schedules.
int32_t raceTick(carrace::Race& r) {
  Standings_Clear();
  int32_t ended = 0;
  if ((Race_Tick & 1) == 0) {
    Schedule_Run(r.sc32);
    const int32_t before = Race_OverFlag;
    Standings_CheckFinish();
    ended = !before && Race_OverFlag;
  }
  Schedule_Run(r.sc64);
  ++Race_Tick;
  Standings_Update();
  return ended;
}

struct OverFlagScope {
  int32_t saved = Race_OverFlag;
  OverFlagScope() { Race_OverFlag = 0; }
  ~OverFlagScope() { Race_OverFlag = saved; }
};

TEST(StandingsDriven, OneLapRaceCountsAtTheLineFinishesAndEnds) {
  OverFlagScope over;
  carrace::Race r(carrace::oval600(), {carrace::CarSetup{}}, 0, [] { GameSetup_gData.NUMLAPS = 1; });
  carObj* c = r.car(0);
  carrace::script() = [](carObj* car, int32_t) { return carrace::drive(car, -2 * kOne, 28 * kOne); };
  int32_t finish = -1, end = -1, prevSlice = c->body.tracker.slice;
  for (int32_t i = 0; i < 64 * 110 && end < 0; ++i) {
    const int32_t t = Race_Tick;
    if (raceTick(r)) end = t;
    if (finish < 0 && c->status == 2) {
      finish = t;
      // Counted where the car crossed the start line.
      EXPECT_GT(prevSlice, 500);
      EXPECT_LE(c->body.tracker.slice, 50);
    }
    prevSlice = c->body.tracker.slice;
  }
  ASSERT_GT(finish, 0);
  EXPECT_EQ(c->lap, 1);
  EXPECT_EQ(c->progressTick, finish);
  EXPECT_EQ(c->lapTimes[0], finish - Standings_kStartTick);
  EXPECT_EQ(c->lapStartTick, finish - Standings_kStartTick);
  EXPECT_EQ(c->progress, 2 * 600);
  EXPECT_EQ(c->position, 1);
  EXPECT_GT(c->lapTopSpeed[0], 25 * kOne);
  EXPECT_LT(c->lapTopSpeed[0], 30 * kOne);
  EXPECT_EQ(end, (finish + 322) & ~1);  // the first even tick more than 320 later
  EXPECT_EQ(c->status, 2);
}

TEST(StandingsDriven, CatchUpRisesAsTheOtherHumanDrivesAway) {
  OverFlagScope over;
  carrace::Race r(carrace::oval600(), {carrace::CarSetup{}, carrace::CarSetup{}}, 0, [] {
    GameSetup_gData.NUMLAPS = 3;
    GameSetup_gData.CATCHUPLOGIC = 1;
  });
  // Car 1 starts ahead (grid slot 1) and drives; car 0 stays.
  carrace::script() = [](carObj* car, int32_t) {
    return car->carIndex == 1 ? carrace::drive(car, -2 * kOne, 28 * kOne) : carrace::frame(0);
  };
  carObj* still = r.car(0);
  carObj* away = r.car(1);
  // The demonstration tuning: thresholds 20, 50, 100, 200; factors 1.0,
  // 1.01, 1.02, 1.03 (as 16.16, truncated).
  auto expected = [](int32_t gap) {
    return gap < 50 ? kOne : gap < 100 ? Fixed(66191) : gap < 200 ? Fixed(66846) : Fixed(67502);
  };
  int32_t seen = 0;
  for (int32_t i = 0; i < 64 * 40; ++i) {
    raceTick(r);
    // The gap by the trackers' slices, both cars on their first lap.
    const int32_t gap = away->body.tracker.slice - still->body.tracker.slice;
    ASSERT_EQ(still->catchUp, expected(gap)) << "gap " << gap;
    ASSERT_EQ(away->catchUp, kOne);
    if (gap >= 200) seen = 1;
  }
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(away->position, 1);
  EXPECT_EQ(still->position, 2);
}

}  // namespace
