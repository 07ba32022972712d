#include "frontend/common/postrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/common/front.h"
#include "frontend/common/handoff.h"
#include "frontend/common/results.h"
#include "frontend/common/stattool.h"
#include "frontend/common/tournament.h"
#include "game/common/gamesetup.h"
#include "lib/sys/mem.h"

namespace {

// A racer of a fixture: human or not, car id, finishing place (0 none),
// finished or not, race time.
struct Racer {
  bool human;
  int32_t car;
  int32_t position;
  bool finished;
  int32_t time;
};

class PostraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    savedsetup = GameSetup_gData;
    Front_gSettings = FeSettings{};
    Front_gTournament = nullptr;
    Front_gKnockout = nullptr;
    std::memset(cars, 0, sizeof cars);
  }
  void TearDown() override {
    Tournament_End();
    Front_EndKnockout();
    GameSetup_gData = savedsetup;
    Front_gSettings = FeSettings{};
  }
  // The race: players humans first, then the computer cars.
  int32_t race(const std::vector<Racer>& racers, int32_t players, int32_t comm = 0) {
    GameSetup& g = GameSetup_gData;
    g.commMode = comm;
    g.NUMPLAYERRACECARS = players;
    g.NUMOPPONENTRACECARS = int32_t(racers.size()) - players;
    g.NUMLAPS = 4;
    Front_gSettings.bytes[FeSettings_kCommMode] = uint8_t(comm);
    for (size_t i = 0; i < racers.size(); i++) {
      carObj& c = cars[i];
      c.flags = uint8_t(Cars_kRacer | (racers[i].human ? Cars_kHuman : 0));
      c.position = racers[i].position;
      c.status = racers[i].finished ? 2 : 1;
      c.lapStartTick = racers[i].time;
      g.cars[i].carType = racers[i].car;
    }
    return int32_t(racers.size());
  }
  void knockout(std::vector<int> in) {
    Front_BeginKnockout();
    for (int32_t s = 0; s < 9; s++) Front_gKnockout[2 * s] = uint8_t(in[size_t(s)]);
  }
  std::vector<int> slots() const {
    std::vector<int> out;
    for (int32_t s = 0; s < 9; s++) out.push_back(Front_gKnockout[2 * s]);
    return out;
  }

  carObj cars[Postrace_kCars];
  GameSetup savedsetup;
};

TEST_F(PostraceTest, TournamentPointsGoByPlaceAndAHumanWhoDidNotFinishGetsNone) {
  Tournament_Begin();
  // The human (car 0) quit early with the lowest time of all: placed last
  // for points, and none for it.
  const int32_t n = race({{true, 0, 1, false, 900},
                          {false, 3, 2, true, 6000},
                          {false, 4, 3, true, 6100},
                          {false, 5, 4, true, 6050},
                          {false, 6, 5, true, 7000}},
                         1);
  GameSetup_gData.TRACK = Front_TrackId(3);
  Postrace_AddTournamentPoints(cars, n);
  const int32_t want[5] = {0, 30, 20, 25, 16};
  for (int32_t i = 0; i < n; i++) EXPECT_EQ(Tournament_Points(i), want[i]) << i;
  EXPECT_EQ(Tournament_TrackMask(), 0x04);
  EXPECT_EQ(Tournament_RacesDone(), 1);
  // A second race on statistics index 2 adds up; races done count the mask.
  cars[0].status = 2;
  cars[0].lapStartTick = 5000;
  GameSetup_gData.TRACK = Front_TrackId(2);
  Postrace_AddTournamentPoints(cars, n);
  EXPECT_EQ(Tournament_Points(0), 30);
  EXPECT_EQ(Tournament_Points(1), 55);
  EXPECT_EQ(Tournament_TrackMask(), 0x04 | 0x10);
  EXPECT_EQ(Tournament_RacesDone(), 2);
}

TEST_F(PostraceTest, TheKnockoutLosesItsLastPlacedRacerByLinkMode) {
  struct Case {
    const char* what;
    int32_t comm, players;
    std::vector<Racer> racers;
    std::vector<int> before, after;
  };
  const Case cases[] = {
      {"one player: the last opponent, on the slots still in",
       0, 1,
       {{true, 0, 1, true, 5000}, {false, 3, 3, true, 5200}, {false, 4, 2, true, 5100}},
       {1, 0, 1, 0, 1, 0, 0, 0, 0},
       {1, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"an empty slot placed last is passed over",
       0, 1,
       {{true, 0, 2, true, 5000}, {false, 3, 1, true, 4000}, {false, Postrace_kNoCar, 3, true, 9000}},
       {1, 1, 1, 1, 0, 0, 0, 0, 0},
       {0, 1, 1, 1, 0, 0, 0, 0, 0}},
      {"one machine, a racer that did not finish: the series is lost",
       0, 1,
       {{true, 0, 1, false, 900}, {false, 3, 2, true, 5000}, {false, 4, 3, true, 5100}},
       {1, 1, 1, 1, 1, 1, 1, 1, 1},
       {0, 0, 0, 1, 1, 1, 1, 1, 1}},
      {"split screen, both playing: slots counted from 0",
       1, 2,
       {{true, 0, 1, true, 5000}, {true, 1, 2, true, 5100}, {false, 4, 3, true, 5200}},
       {1, 1, 0, 1, 1, 0, 0, 0, 0},
       {1, 1, 0, 0, 1, 0, 0, 0, 0}},
      {"split screen, player two alone: car 0 is slot 1",
       1, 1,
       {{true, 0, 2, true, 5000}, {false, 4, 1, true, 4900}},
       {0, 1, 1, 0, 0, 0, 0, 0, 0},
       {0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"split screen, player two alone: car 1 is the first slot in from 2",
       1, 1,
       {{true, 0, 1, true, 5000}, {false, 4, 2, true, 5100}},
       {0, 1, 0, 1, 1, 0, 0, 0, 0},
       {0, 1, 0, 0, 1, 0, 0, 0, 0}},
      {"network: a human is its own slot",
       4, 2,
       {{true, 0, 1, true, 5000}, {true, 1, 3, true, 5200}, {false, 4, 2, true, 5100}},
       {1, 1, 1, 1, 0, 0, 0, 0, 0},
       {1, 0, 1, 1, 0, 0, 0, 0, 0}},
      {"network: an opponent counted from the players",
       4, 2,
       {{true, 0, 1, true, 5000}, {true, 1, 2, true, 5100}, {false, 4, 4, true, 5300}, {false, 5, 3, true, 5200}},
       {1, 1, 0, 1, 1, 1, 0, 0, 0},
       {1, 1, 0, 0, 1, 1, 0, 0, 0}},
      {"network quitter: it is out and the last finished human stays in",
       4, 2,
       {{true, 0, 1, false, 900}, {true, 1, 2, true, 5100}},
       {1, 1, 0, 0, 0, 0, 0, 0, 0},
       {0, 1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = race(c.racers, c.players, c.comm);
    knockout(c.before);
    Postrace_EliminateKnockout(cars, n);
    EXPECT_EQ(slots(), c.after);
    Front_EndKnockout();
  }
}

TEST_F(PostraceTest, ResultsArePreparedFromTheRacesCopy) {
  // A human who quit a single race: every computer car unfinished; laps
  // done cut to the laps less one.
  race({{true, 0, 3, false, 900}, {false, 3, 1, true, 5000}, {false, 4, 2, true, 5100}}, 1);
  cars[1].lapsDone = 9;
  GameSetup_gData.mode = 0;
  Front_gPassStats = cars;
  Front_gPassStatsRecordSize = int32_t(sizeof(carObj));
  Front_gPassStatsCount = 3;
  Postrace_PrepareResults();
  Front_gPassStats = nullptr;
  Front_gPassStatsCount = 0;
  EXPECT_EQ(Postrace_gCount, 3);
  EXPECT_FALSE(Postrace_Finished(Postrace_gResults[1]));
  EXPECT_FALSE(Postrace_Finished(Postrace_gResults[2]));
  EXPECT_EQ(Postrace_gResults[1].lapsDone, 3);
  EXPECT_EQ(Postrace_HumanFinished(Postrace_gResults, 3), 0);
  // Without a copy the table is empty.
  Postrace_PrepareResults();
  EXPECT_EQ(Postrace_gCount, 0);
  EXPECT_EQ(Postrace_gResults[0].flags, 0);
}

TEST_F(PostraceTest, TheBestLapIsTheFastestAndOnATieTheEarlier) {
  carObj c{};
  const int32_t laps[4] = {700, 640, 655, 640};
  std::memcpy(c.lapTimes, laps, sizeof laps);
  EXPECT_EQ(Stattool_BestLap(c, 4), 1);
  EXPECT_EQ(Stattool_BestLap(c, 1), 0);
  c.lapTimes[0] = 0;  // a lap not driven is never the best
  EXPECT_EQ(Stattool_BestLap(c, 4), 1);
}

TEST_F(PostraceTest, StandingsBreakTiesForHumansAndByTheLastRace) {
  struct Case {
    const char* what;
    std::vector<int32_t> points;
    std::vector<bool> human;
    std::vector<int32_t> places;
    std::vector<int32_t> order;
  } cases[] = {
      {"by points", {10, 30, 20}, {false, false, false}, {1, 2, 3}, {1, 2, 0}},
      {"a human before a computer car on equal points", {20, 20, 5}, {false, true, false}, {1, 2, 3}, {1, 0, 2}},
      {"two humans on equal points: the better last race first", {20, 20, 5}, {true, true, false}, {3, 1, 2}, {1, 0, 2}},
      {"two computer cars on equal points keep slot order", {20, 20, 5}, {false, false, true}, {3, 1, 2}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = int32_t(c.points.size());
    bool human[8];
    for (int32_t i = 0; i < n; i++) human[i] = c.human[size_t(i)];
    std::vector<int32_t> order(static_cast<size_t>(n), 0);
    Results_StandingsOrder(c.points.data(), human, c.places.data(), n, order.data());
    EXPECT_EQ(order, c.order);
  }
  // The final's unlocks: never fewer bonus cars than before.
  const int32_t table[4][4] = {{3, 3, 3, 3}, {2, 2, 2, 3}, {1, 1, 2, 3}, {0, 1, 2, 3}};
  for (int32_t standing = 0; standing < 4; standing++)
    for (int32_t before = 0; before < 4; before++)
      EXPECT_EQ(Results_BonusCarsAfter(standing, before), table[standing][before]) << standing << " " << before;
}

}  // namespace
