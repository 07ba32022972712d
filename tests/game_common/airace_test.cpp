// A whole race with the computer drivers wired in: one scripted human car,
// opponents and traffic on a built track, run to the finish through the
// race's tick order, twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/common/ai.h"
#include "game/common/aispeeds.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/personal.h"
#include "game/common/race.h"
#include "game/common/schedule.h"
#include "game/common/standings.h"
#include "include/compat.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/game_common/carrace.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/aiwriter.h"
#include "tools/lib/trackbuilder.h"

namespace {

using carrace::CarSetup;

constexpr int32_t kLaps = 2;
constexpr int32_t kMaxTicks = 64 * 400;
constexpr Fixed kRoadHalf = 8 * kFixOne;  // two lanes of 4 m either side

// 600 m straights and half turns of radius about 191 m (600 slices: laps
// count only on tracks above 500); the racer speeds ask for 40 m/s on the
// straights and 30 m/s in the turns. Track row 6 is one-way with traffic,
// so no traffic comes head-on.
trackbuilder::TrackDesc track() {
  trackbuilder::TrackDesc d = bodyworld::flatLoop(150, 150, 10);
  d.number = 6;
  d.segments[0].speed = d.segments[2].speed = 40;
  d.segments[1].speed = d.segments[3].speed = 30;
  return d;
}

// Everything the race set-up changes outside the car fixture, put back.
struct Kept {
  AI_TrafficConfig cfg = AI_gTrafcfg;
  carObj* ref = AI_RefCar;
  Fixed values[AI_kTrackValues];
  PersonalityTable personal = Personal_gTable;
  const char* paths[PathTable_kSlots];
  int32_t over = Race_OverFlag;
  Kept() {
    std::memcpy(values, AI_gTrackValues, sizeof values);
    std::memcpy(paths, PathTable, sizeof paths);
  }
  ~Kept() {
    AI_gTrafcfg = cfg;
    AI_RefCar = ref;
    std::memcpy(AI_gTrackValues, values, sizeof values);
    Personal_gTable = personal;
    std::memcpy(PathTable, paths, sizeof paths);
    Race_OverFlag = over;
  }
};

// The memory manager for the whole race, with the file table in it.
struct Memory {
  Memory() { initmemmanlimit(2000, 64 << 20); }
  ~Memory() {
    closewinfiles();
    restorememman();
  }
};

struct Outcome {
  std::vector<uint64_t> hashes;  // per tick: every car and the standings
  int32_t ticks = 0;
  bool over = false;
  int32_t finishTick[Cars_kMaxCars] = {};  // the tick a racer's status turned to finished, 0 never
  int32_t finalTime[Cars_kMaxCars] = {};
  int32_t position[Cars_kMaxCars] = {};
  int32_t startPosition[Cars_kMaxCars] = {};
  int32_t laps[Cars_kMaxCars] = {};
  int32_t status[Cars_kMaxCars] = {};
  int32_t badLapSlices = 0;   // laps counted away from the start line
  int32_t offRoadTicks = 0;   // opponent ticks with the centre off the road
  int32_t overtakes = 0;      // position swaps among cars still racing
  int32_t trafficMoving = 0;  // traffic ticks on the road with the car moving
  int32_t numTraffic = 0;
  int32_t numOpponents = 0;
};

uint64_t mix(uint64_t h, int32_t v) {
  for (int i = 0; i < 4; ++i) {
    h ^= uint8_t(uint32_t(v) >> (8 * i));
    h *= 1099511628211ull;
  }
  return h;
}

Outcome runRace(const std::string& aiFolder, const std::string& dataFolder) {
  Outcome out;
  Kept kept;
  Memory memory;
  PathTable[2] = dataFolder.c_str();
  PathTable[10] = aiFolder.c_str();
  // The human car starts at the front of the grid and keeps a steady
  // 24 m/s in the left lane: the opponents have to get past it.
  const std::vector<CarSetup> cars = {
      CarSetup{12, GameSetup_kHuman},   CarSetup{2, GameSetup_kAI},       CarSetup{6, GameSetup_kAI},
      CarSetup{9, GameSetup_kAI},       CarSetup{13, GameSetup_kAI},      CarSetup{20, GameSetup_kTraffic},
      CarSetup{20, GameSetup_kTraffic}, CarSetup{20, GameSetup_kTraffic},
  };
  {
    carrace::Race race(track(), cars, 0, [] {
      GameSetup& g = GameSetup_gData;
      g.NUMLAPS = kLaps;
      g.RACETYPE = GameSetup_kSingleRace;
      g.RANDOM = 4711;
      // Racers' grid slots: the human in the highest (the front).
      g.LINEUP[0] = 4;
      for (int32_t i = 1; i <= 4; ++i) g.LINEUP[i] = i - 1;
      for (int32_t i = 5; i < 8; ++i) g.LINEUP[i] = i;
      AI_SeedRandom(g.RANDOM);
      AI_InitRace();
    });
    // The race load and reset, in the race's order.
    AI_LoadRaceData();
    AI_SeedRandom(GameSetup_gData.RANDOM);
    AI_ClearParkedCount();
    Cars_ResetAll();
    AI_ResetRace();
    Race_OverFlag = 0;
    carrace::script() = [](carObj* c, int32_t) { return carrace::drive(c, -4 * kFixOne, 24 * kFixOne); };

    const int32_t n = gNumTrackSlices;
    const int32_t numCars = gNumCarObjs;
    for (int32_t i = 0; i < numCars; ++i) {
      if (race.car(i)->flags & Cars_kTraffic) ++out.numTraffic;
      if (race.car(i)->flags & Cars_kOpponent) ++out.numOpponents;
    }
    int32_t lastLaps[Cars_kMaxCars] = {};
    int32_t lastPos[Cars_kMaxCars] = {};
    FixVec lastAt[Cars_kMaxCars] = {};
    for (int32_t t = 0; t < kMaxTicks && !Race_OverFlag; ++t) {
      // The race tick.
      Standings_Clear();
      if ((Race_Tick & 1) == 0) {
        Schedule_Run(race.sc32);
        Standings_CheckFinish();
      }
      Schedule_Run(race.sc64);
      ++Race_Tick;
      Standings_Update();
      ++out.ticks;

      uint64_t h = 1469598103934665603ull;
      for (int32_t i = 0; i < numCars; ++i) {
        carObj* c = race.car(i);
        h ^= carrace::stateHash(c);
        h *= 1099511628211ull;
        for (int32_t v : {c->position, c->status, c->progress, c->lap, int32_t(c->aiState), c->aiTargetSpeed,
                          c->dyn.laneTarget, c->roadOffset})
          h = mix(h, v);
        if (c->flags & Cars_kRacer) {
          if (c->lapsDone != lastLaps[i]) {
            const int32_t s = c->body.tracker.slice;
            if (s > 6 && s < n - 6) ++out.badLapSlices;
            lastLaps[i] = c->lapsDone;
          }
          if (c->status == 2 && out.finishTick[i] == 0) out.finishTick[i] = Race_Tick - 1;
        }
        if ((c->flags & Cars_kOpponent) && (c->roadOffset > kRoadHalf || c->roadOffset < -kRoadHalf))
          ++out.offRoadTicks;
        if ((c->flags & Cars_kTraffic) && !(c->aiState & 0x10)) {
          const FixVec& p = c->body.position;
          if (p.x != lastAt[i].x || p.z != lastAt[i].z) ++out.trafficMoving;
        }
        lastAt[i] = c->body.position;
      }
      for (const StandingsRow& r : Standings_Table) {
        h = mix(h, r.car);
        h = mix(h, r.progress);
      }
      out.hashes.push_back(h);
      // Overtakes: two racers still racing whose order turned round.
      if (Race_Tick > Standings_kStartTick + 64) {
        for (int32_t a = 0; a < numCars; ++a)
          for (int32_t b = a + 1; b < numCars; ++b) {
            const carObj* ca = race.car(a);
            const carObj* cb = race.car(b);
            if (!(ca->flags & Cars_kRacer) || !(cb->flags & Cars_kRacer) || ca->status || cb->status) continue;
            if (lastPos[a] && lastPos[b] && (lastPos[a] < lastPos[b]) != (ca->position < cb->position))
              ++out.overtakes;
          }
      }
      for (int32_t i = 0; i < numCars; ++i) lastPos[i] = race.car(i)->position;
      if (t == 0)
        for (int32_t i = 0; i < numCars; ++i) out.startPosition[i] = race.car(i)->position;
    }
    out.over = Race_OverFlag != 0;
    for (int32_t i = 0; i < numCars; ++i) {
      const carObj* c = race.car(i);
      out.finalTime[i] = c->lapStartTick;
      out.position[i] = c->position;
      out.laps[i] = c->lapsDone;
      out.status[i] = c->status;
    }
    AI_FreeSpeeds();
  }
  return out;
}

class AIRace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    std::string error;
    ASSERT_TRUE(aiwriter::writePersonalities(dir.path("data"), aiwriter::demoPersonalities(), &error)) << error;
    const trackbuilder::BuiltTrack built = trackbuilder::build(track());
    ASSERT_TRUE(aiwriter::writeSpeedFile(dir.path("ai"), 6, false, aiwriter::racerExtension(0), built.racerSpeeds,
                                         &error))
        << error;
    ASSERT_TRUE(
        aiwriter::writeSpeedFile(dir.path("ai"), 6, false, aiwriter::lineExtension(0), built.speedLine, &error))
        << error;
    aiFolder = dir.winpath("ai") + "\\";
    dataFolder = dir.winpath("data") + "\\";
  }

  ScratchDir dir;
  std::string aiFolder, dataFolder;
};

TEST_F(AIRace, RaceRunsToTheFinishAndRepeatsBitForBit) {
  const Outcome a = runRace(aiFolder, dataFolder);
  ASSERT_EQ(a.numOpponents, 4);
  ASSERT_EQ(a.numTraffic, 3);
  ASSERT_TRUE(a.over) << "the race did not end in " << a.ticks << " ticks";

  // Every racer ran both laps, each lap counted at the start line.
  EXPECT_EQ(a.badLapSlices, 0);
  std::vector<std::pair<int32_t, int32_t>> finishers;  // (finish tick, car)
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a.laps[i], kLaps) << "car " << i;
    EXPECT_EQ(a.status[i], 2) << "car " << i;
    ASSERT_GT(a.finishTick[i], 0) << "car " << i << " never finished";
    // The final time is the race time from the start signal to the line.
    EXPECT_EQ(a.finalTime[i], a.finishTick[i] - Standings_kStartTick) << "car " << i;
    finishers.push_back({a.finishTick[i], i});
  }
  // Positions follow the order of arrival.
  std::sort(finishers.begin(), finishers.end());
  for (size_t k = 0; k < finishers.size(); ++k) {
    if (k > 0 && finishers[k].first == finishers[k - 1].first) continue;  // a dead heat
    EXPECT_EQ(a.position[finishers[k].second], int32_t(k) + 1) << "car " << finishers[k].second;
  }
  // The steady human car leaves the grid in front and is passed.
  EXPECT_EQ(a.startPosition[0], 1);
  EXPECT_GE(a.position[0], 3);
  EXPECT_GE(a.overtakes, 2);
  // Opponents keep to the road; traffic came onto it and drove.
  EXPECT_EQ(a.offRoadTicks, 0);
  EXPECT_GT(a.trafficMoving, 64 * 10);

  const Outcome b = runRace(aiFolder, dataFolder);
  ASSERT_EQ(a.hashes.size(), b.hashes.size());
  for (size_t i = 0; i < a.hashes.size(); ++i) ASSERT_EQ(a.hashes[i], b.hashes[i]) << "first difference at tick " << i;
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a.finalTime[i], b.finalTime[i]);
    EXPECT_EQ(a.position[i], b.position[i]);
  }
}

}  // namespace
