/*
 * Checks the rules applied once a race is over: tournament points, knockout elimination, the
 * results table, standings order, and the race and lap records with the question for the holder's
 * name. A case lists its racers, setrace() turns the list into car records plus the global set-up
 * and settings, and the rule under test is then run on that array. The first fixture works in
 * memory only. The second points the records path at a temporary folder and puts the typed answers
 * in the key ring before the call that reads them. The race set-up and settings are process-wide,
 * so the fixtures save or clear them around a test.
 */
#include "frontend/common/postrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/dialog.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/front.h"
#include "frontend/common/handoff.h"
#include "frontend/common/results.h"
#include "frontend/common/stattool.h"
#include "frontend/common/tournament.h"
#include "game/common/gamesetup.h"
#include "game/pc/feaudio.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "platform/kernel.h"
#include "tests/frontend_common/fedata.h"

namespace {

// A racer of a fixture: human or not, car id, finishing place (0 none),
// finished or not, race time.
struct Racer {
  bool human;
  int32_t car;
  int32_t position;
  bool finished;
  // Goes into lapStartTick, which the points and records checks take as the race time in ticks.
  // The times of single laps are filled in separately.
  int32_t time;
};

// The race into cars and the set-up: players humans first, then the
// computer cars. The racer count.
int32_t setrace(carObj* cars, const std::vector<Racer>& racers, int32_t players, int32_t comm, int32_t laps) {
  GameSetup& g = GameSetup_gData;
  g.commMode = comm;
  g.NUMPLAYERRACECARS = players;
  // The opponents are whatever the list holds beyond the players, so a list must never be shorter
  // than the player count.
  g.NUMOPPONENTRACECARS = int32_t(racers.size()) - players;
  g.NUMLAPS = laps;
  // The link mode lives in two places, the race set-up and the settings byte; writing both keeps
  // the code under test from seeing two different modes.
  Front_gSettings.bytes[FeSettings_kCommMode] = uint8_t(comm);
  for (size_t i = 0; i < racers.size(); i++) {
    carObj& c = cars[i];
    c.flags = uint8_t(Cars_kRacer | (racers[i].human ? Cars_kHuman : 0));
    c.position = racers[i].position;
    // Status 2 is a finished car and 1 one that did not finish. Position and time are stored
    // either way, so a quitter can carry a low time and a good place.
    c.status = racers[i].finished ? 2 : 1;
    c.lapStartTick = racers[i].time;
    // The car id belongs to the set-up, not to the car record, so the two arrays must stay in step
    // by index.
    g.cars[i].carType = racers[i].car;
  }
  // Cars past this count are not touched and may still hold an earlier case's race, so the callers
  // pass the count on to the code under test.
  return int32_t(racers.size());
}

// Fixture for the rules that need neither pages nor files: a car array, the memory manager and
// clean global state.
class PostraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory manager lasts for the whole process, so it is set up only by the first test that
    // finds it missing.
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    savedsetup = GameSetup_gData;
    Front_gSettings = FeSettings{};
    Front_gTournament = nullptr;
    Front_gKnockout = nullptr;
    std::memset(cars, 0, sizeof cars);
  }
  void TearDown() override {
    // These run after tests that began no tournament or knockout as well, so both calls are also
    // made with nothing to end.
    Tournament_End();
    Front_EndKnockout();
    GameSetup_gData = savedsetup;
    Front_gSettings = FeSettings{};
  }
  int32_t race(const std::vector<Racer>& racers, int32_t players, int32_t comm = 0) {
    // The race is fixed at four laps; the cut of laps done to 3 in the results test depends on it.
    return setrace(cars, racers, players, comm, 4);
  }
  void knockout(std::vector<int> in) {
    Front_BeginKnockout();
    // A knockout slot takes two bytes and the first says whether it is still in, hence the step of
    // two. The list must name nine slots, since it is read without a size check.
    for (int32_t s = 0; s < 9; s++) Front_gKnockout[2 * s] = uint8_t(in[size_t(s)]);
  }
  std::vector<int> slots() const {
    std::vector<int> out;
    // Reads the live knockout, so it has to be called before Front_EndKnockout().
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
  // The bit set in the track mask does not follow the index given here: index 3 marks 0x04, and
  // index 2, used for the second race, marks 0x10.
  GameSetup_gData.TRACK = Front_TrackId(3);
  Postrace_AddTournamentPoints(cars, n);
  // Points follow the race time, not the position field. Car 2 has position 3 and time 6100, car 3
  // position 4 and time 6050, so car 3 gets the 25 of second place and car 2 the 20 of third. Car
  // 0, with 900 but unfinished, gets nothing and does not push the others down.
  const int32_t want[5] = {0, 30, 20, 25, 16};
  for (int32_t i = 0; i < n; i++) EXPECT_EQ(Tournament_Points(i), want[i]) << i;
  EXPECT_EQ(Tournament_TrackMask(), 0x04);
  EXPECT_EQ(Tournament_RacesDone(), 1);
  // A second race on statistics index 2 adds up; races done count the mask.
  cars[0].status = 2;
  // Now finished and fastest at 5000, car 0 takes 30. Car 1 at 6000 drops to second and adds 25 to
  // its 30, giving 55.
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
  // Cars are numbered without gaps but knockout slots are not, so the cases turn on matching the
  // two. In the first, slots 0, 2 and 4 are in. Car 1 is placed last and is the first slot still
  // in after the human's, slot 2, so slot 2 is cleared while slot 4, which had no car in this
  // race, stays.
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
    // Changes only the slots; the lost series with an unfinished human clears slots 0 to 2, those
    // of its three racers, and leaves slots 3 to 8 set.
    Postrace_EliminateKnockout(cars, n);
    EXPECT_EQ(slots(), c.after);
    // Ends the series inside the loop because the next case begins a new one of its own.
    Front_EndKnockout();
  }
}

TEST_F(PostraceTest, ResultsArePreparedFromTheRacesCopy) {
  // A human who quit a single race: every computer car unfinished; laps
  // done cut to the laps less one.
  race({{true, 0, 3, false, 900}, {false, 3, 1, true, 5000}, {false, 4, 2, true, 5100}}, 1);
  // More laps than the race has: with four laps, 9 must come out as 3. The car also has to be
  // turned into an unfinished one for the cut to make sense.
  cars[1].lapsDone = 9;
  GameSetup_gData.mode = 0;
  // Lends the fixture's own array as the race's copy. Pointer, record size and count belong
  // together, and the pointer is taken back right after the call so that it never outlives the
  // array.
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
  // Car 0 had its racer and human flags set in the table just before, so a zero here shows that
  // the old entries were wiped and not merely left uncounted.
  EXPECT_EQ(Postrace_gResults[0].flags, 0);
}

TEST_F(PostraceTest, TheBestLapIsTheFastestAndOnATieTheEarlier) {
  carObj c{};
  const int32_t laps[4] = {700, 640, 655, 640};
  std::memcpy(c.lapTimes, laps, sizeof laps);
  EXPECT_EQ(Stattool_BestLap(c, 4), 1);
  // The second argument limits how many laps are looked at: with only the first one, 700 wins
  // although 640 follows it.
  EXPECT_EQ(Stattool_BestLap(c, 1), 0);
  c.lapTimes[0] = 0;  // a lap not driven is never the best
  EXPECT_EQ(Stattool_BestLap(c, 4), 1);
}

// Points decide first, then human before computer, then the last race's place between two humans.
// In the third case slots 0 and 1 are humans on 20 points with places 3 and 1, so slot 1 leads;
// the same places between two computer cars change nothing.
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
    // std::vector<bool> packs its values and cannot hand out a bool pointer, so they are copied
    // into a plain array, which limits a case to eight racers.
    bool human[8];
    for (int32_t i = 0; i < n; i++) human[i] = c.human[size_t(i)];
    std::vector<int32_t> order(static_cast<size_t>(n), 0);
    Results_StandingsOrder(c.points.data(), human, c.places.data(), n, order.data());
    EXPECT_EQ(order, c.order);
  }
  // The final's unlocks: never fewer bonus cars than before.
  const int32_t table[4][4] = {{3, 3, 3, 3}, {2, 2, 2, 3}, {1, 1, 2, 3}, {0, 1, 2, 3}};
  // Rows are the final standing, columns the bonus cars held before. The result is the larger of 3
  // minus the standing and the old count: standing 2 is worth 1, so 0 becomes 1, while 2 and 3 are
  // kept.
  for (int32_t standing = 0; standing < 4; standing++)
    for (int32_t before = 0; before < 4; before++)
      EXPECT_EQ(Results_BonusCarsAfter(standing, before), table[standing][before]) << standing << " " << before;
}

// ---- Records -------------------------------------------------------------------------

// The record checks on a real records folder, with the name question
// answered by keys waiting in the ring before it opens.
class PostraceRecords : public FrontEndLoop {
 protected:
  void SetUp() override {
    FrontEndLoop::SetUp();
    ASSERT_EQ(Text_Load(0), 1);
    ASSERT_EQ(Font_LoadAll(), 5);
    savedsetup = GameSetup_gData;
    // PathTable is shared by the whole process, so the old pointer is kept for TearDown to put
    // back.
    savedstats = PathTable[24];
    dir.mkdirs("stats");
    stats = dir.winpath("stats/");
    // The table holds only a pointer into the string, which is why stats is a member: it must
    // live, unchanged, until TearDown restores the old path.
    PathTable[24] = stats.c_str();
    reset();
  }
  void TearDown() override {
    // A case whose question is not asked leaves its answer in the ring, where the next test would
    // read it as its own input.
    flushkeys();
    Front_ClearTypedCodes();
    Front_EndKnockout();
    PathTable[24] = savedstats;
    GameSetup_gData = savedsetup;
    FrontEndLoop::TearDown();
  }
  // Each case from scratch: no records file, the default names, nothing
  // said, no typed code.
  void reset() {
    flushkeys();
    // Removing a file that is not there is no error, so this also works for the first case.
    std::filesystem::remove(dir.path("stats/oval.stf"));
    Front_ClearTypedCodes();
    for (int32_t i = 0; i < FeSettings_kRacerCount; i++) setname(FeSettings_RacerName(Front_gSettings, i), "Player1");
    setname(reinterpret_cast<uint8_t*>(FeSettings_PlayerName(Front_gSettings, 0)), "Player1");
    setname(reinterpret_cast<uint8_t*>(FeSettings_PlayerName(Front_gSettings, 1)), "Player2");
    // Has to come after the loop above, which has just given this racer the first player's name
    // too.
    setname(FeSettings_RacerName(Front_gSettings, 1), "Player2");
    std::memset(cars, 0, sizeof cars);
    std::memset(places, 0, sizeof places);
    // Replaces the last clip asked, which Feaudio_LastAsked() would otherwise still report from
    // the case before.
    Feaudio_PlayClip("");
  }
  static void setname(uint8_t* to, const char* name) {
    // Clearing the field first keeps the tail of a longer old name from showing behind a shorter
    // one. The new name must fit in FeSettings_kNameSize, as the copy is not cut.
    std::memset(to, 0, FeSettings_kNameSize);
    std::memcpy(to, name, std::strlen(name));
  }
  // A name may fill its field with no zero at the end, so the length search stops at the field's
  // size.
  static std::string name(const uint8_t* b) { return std::string(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), FeSettings_kNameSize)); }
  static std::string player(int32_t p) { return name(reinterpret_cast<const uint8_t*>(FeSettings_PlayerName(Front_gSettings, p))); }
  static std::string racer(int32_t i) { return name(FeSettings_RacerName(Front_gSettings, i)); }
  static void typed(const char* s) {
    // The carriage return in a text ends one answer, so "Bo\rAl\r" serves two questions in turn.
    for (; *s; s++) key(uint8_t(*s));
  }
  // The race on the first track; with lap, each racer's laps that long
  // and the second 10 ticks faster.
  int32_t race(const std::vector<Racer>& racers, int32_t players, int32_t comm, int32_t laps, int32_t lap = 0) {
    GameSetup& g = GameSetup_gData;
    g.TRACK = Front_TrackId(0);
    g.RACETYPE = 0;
    g.STYLE = 0;
    g.WILDARCADE = 0;
    // Put back to car 0 on each call, like the race type above, so a test that needs another value
    // sets it after race() and not before.
    g.LOCALCAR = 0;
    const int32_t n = setrace(cars, racers, players, comm, laps);
    // The added term is 10 on laps other than the second: 640 over two laps gives 650 and 640.
    // Without a lap length the slots are zeroed, which the best-lap search treats as laps not
    // driven.
    for (int32_t i = 0; i < n; i++)
      for (int32_t k = 0; k < laps && k < Cars_kLapSlots; k++) cars[i].lapTimes[k] = lap ? lap + 10 * (k != 1) : 0;
    return n;
  }
  TrackRecordFile ondisk() const {
    TrackRecordFile f;
    // Starting from a cleared table makes a missing or empty file read as one without records.
    Stattool_ClearRecords(&f);
    const std::vector<uint8_t> b = dir.read("stats/oval.stf");
    if (!b.empty()) Stattool_ParseRecords(b.data(), int32_t(b.size()), &f, nullptr, 0);
    return f;
  }
  bool written() const { return dir.exists("stats/oval.stf"); }

  carObj cars[Postrace_kCars];
  int32_t places[Postrace_kCars];
  GameSetup savedsetup;
  const char* savedstats = nullptr;
  std::string stats;
};

// A full 4-lap top ten, 4000 to 4900 ticks.
TrackRecordFile fulltopten() {
  TrackRecordFile f;
  Stattool_ClearRecords(&f);
  for (int32_t k = 0; k < Stattool_kGroupSize; k++) {
    // Entry 0 is the lap record and the two-lap top ten begins at entry 1, so the four-lap one
    // begins at 11.
    TrackRecordEntry& e = f.entries[11 + k];
    std::snprintf(e.name, sizeof e.name, "Old%d", int(k));
    e.car = 2;
    e.time = 4000 + 100 * k;
  }
  return f;
}

TEST_F(PostraceRecords, RaceTimesEnterTheTopTenOfTheLapCount) {
  struct Case {
    const char* what;
    int32_t comm, players, laps;
    std::vector<Racer> racers;
    bool full;          // the 4-lap top ten full beforehand
    const char* keys;   // the answers
    int32_t raceType, p1Extra, p2Extra, bonus, typed, localCar;
    int32_t result;
    // Counted from 1 within the top ten; 0 means the car did not enter.
    std::vector<int32_t> places;  // per car
    const char* clip;             // the last clip asked
    std::vector<std::pair<std::string, int32_t>> group;  // the lap count's entries from the first
    std::string p1, p2;           // the players' names after
  };
  // In the split-screen case car 1 won, so the first answer, Bo, goes to player two and Al to
  // player one. In the full table 4900 ties with Old9 and takes tenth place from it, while 4901
  // leaves the table as it was.
  const Case cases[] = {
      {"an empty file and a first place", 0, 1, 2, {{true, 3, 1, true, 5000}, {false, 4, 2, true, 5100}}, false, "Ann\r",
       0, 0, 0, 0, -1, 0, 1, {1, 0}, "c03", {{"Ann", 5000}, {"", 0}, {"", 0}}, "Ann", "Player2"},
      {"a time equal to the tenth qualifies and pushes the old tenth out", 0, 1, 4, {{true, 3, 1, true, 4900}}, true,
       "Eve\r", 0, 0, 0, 0, -1, 0, 1, {10}, "c06",
       {{"Old0", 4000}, {"Old1", 4100}, {"Old2", 4200}, {"Old3", 4300}, {"Old4", 4400}, {"Old5", 4500},
        {"Old6", 4600}, {"Old7", 4700}, {"Old8", 4800}, {"Eve", 4900}},
       "Eve", "Player2"},
      {"one tick slower than the tenth does not", 0, 1, 4, {{true, 3, 1, true, 4901}}, true, "Eve\r", 0, 0, 0, 0, -1, 0,
       0, {0}, "", {{"Old8", 4800}, {"Old9", 4900}}, "Player1", "Player2"},
      {"split screen: both players asked, the winner first", 1, 2, 4,
       {{true, 3, 2, true, 5100}, {true, 5, 1, true, 5000}, {false, 4, 3, true, 5200}}, false, "Bo\rAl\r", 0, 0, 0, 0,
       -1, 0, 1, {2, 1, 0}, "c07", {{"Bo", 5000}, {"Al", 5100}, {"", 0}}, "Al", "Bo"},
      {"networked: only this machine's car", 4, 2, 4, {{true, 3, 1, true, 5000}, {true, 5, 2, true, 5100}}, false,
       "Cy\r", 0, 0, 0, 0, -1, 1, 1, {0, 1}, "c03", {{"Cy", 5100}, {"", 0}}, "Player1", "Cy"},
      {"the first bonus car once unlocked", 0, 1, 4, {{true, 12, 1, true, 5000}}, false, "Di\r", 0, 0, 0, 1, -1, 0, 1,
       {1}, "c03", {{"Di", 5000}}, "Di", "Player2"},
      {"a bonus car not unlocked (the records are read all the same)", 0, 1, 4, {{true, 12, 1, true, 5000}}, false,
       "Di\r", 0, 0, 0, 0, -1, 0, 0, {0}, "", {{"", 0}}, "Player1", "Player2"},
      {"a multiplayer single race", 0, 1, 4, {{true, 3, 1, true, 5000}}, false, "Di\r", 3, 0, 0, 0, -1, 0, 0, {0}, "",
       {}, "Player1", "Player2"},
      {"player one's extra option", 0, 1, 4, {{true, 3, 1, true, 5000}}, false, "Di\r", 0, 1, 0, 0, -1, 0, 0, {0}, "",
       {}, "Player1", "Player2"},
      {"player two's extra option", 0, 1, 4, {{true, 3, 1, true, 5000}}, false, "Di\r", 0, 0, 1, 0, -1, 0, 0, {0}, "",
       {}, "Player1", "Player2"},
      {"a typed code in force", 0, 1, 4, {{true, 3, 1, true, 5000}}, false, "Di\r", 0, 0, 0, 0, Front_kTyped100, 0, 0,
       {0}, "", {}, "Player1", "Player2"},
      {"no human finished", 0, 1, 4, {{true, 3, 2, false, 900}, {false, 4, 1, true, 5000}}, false, "Di\r", 0, 0, 0, 0,
       -1, 0, 0, {0, 0}, "", {}, "Player1", "Player2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const int32_t n = race(c.racers, c.players, c.comm, c.laps);
    // race() has just set this to 0, so the order of the two matters.
    GameSetup_gData.LOCALCAR = c.localCar;
    uint8_t* b = Front_gSettings.bytes;
    b[FeSettings_kRaceType] = uint8_t(c.raceType);
    b[FeSettings_kP1Extra] = uint8_t(c.p1Extra);
    b[FeSettings_kP2Extra] = uint8_t(c.p2Extra);
    b[FeSettings_kBonusCars] = uint8_t(c.bonus);
    if (c.typed >= 0) Front_gTypedFlags[c.typed] = 1;
    if (c.full) {
      ASSERT_EQ(Stattool_SaveRecords(0, fulltopten()), 1);
    }
    // Taken after any prepared table is saved and before the update, so that the comparison at the
    // end shows only what the update changed.
    const TrackRecordFile before = ondisk();
    typed(c.keys);
    // Reads the name from the keys queued above; without them a question would have no answer
    // waiting.
    EXPECT_EQ(Postrace_UpdateRaceRecords(cars, n, places), c.result);
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(places[i], c.places[size_t(i)]) << "car " << i;
    EXPECT_STREQ(Feaudio_LastAsked(), c.clip);
    // A question not asked leaves its answer waiting.
    EXPECT_EQ(peekkey() != 0, c.result == 0);
    const TrackRecordFile after = ondisk();
    if (c.group.empty()) {
      // An empty list means that no records file may exist at all. A list, even one with a single
      // blank entry, is compared with the table instead.
      EXPECT_FALSE(written());
    } else {
      // Only the refused time on a full table is checked from the ninth entry on: 11 + 8 = 19,
      // where Old8 and then Old9 must still stand. Other cases start at the first entry of their
      // group.
      const int32_t first = Stattool_GroupFirst(c.laps) + (c.full && !c.result ? 8 : 0);
      for (size_t k = 0; k < c.group.size(); k++) {
        EXPECT_EQ(after.entries[first + int32_t(k)].name, c.group[k].first) << k;
        EXPECT_EQ(after.entries[first + int32_t(k)].time, c.group[k].second) << k;
      }
      for (int32_t i = 0; i < n; i++)
        if (c.places[size_t(i)]) {
          // Places count from 1 and entries from 0, hence the minus one.
          EXPECT_EQ(after.entries[first + c.places[size_t(i)] - 1].car, c.racers[size_t(i)].car);
        }
      // The other lap counts stay as they were.
      for (int32_t k = 0; k < Stattool_kEntries; k++)
        if (k < Stattool_GroupFirst(c.laps) || k >= Stattool_GroupFirst(c.laps) + Stattool_kGroupSize) {
          // Entry 0 lies outside the group as well, so this also holds the race-time update to
          // leaving the lap record alone.
          EXPECT_EQ(after.entries[k].time, before.entries[k].time) << k;
        }
    }
    EXPECT_EQ(player(0), c.p1);
    EXPECT_EQ(player(1), c.p2);
  }
}

TEST_F(PostraceRecords, TheBestLapIsCheckedAgainstTheLapRecordAndStored) {
  struct Case {
    const char* what;
    int32_t comm, players;
    std::vector<Racer> racers;
    std::vector<int32_t> laps;  // each car's best lap (its second lap)
    int32_t record;             // the lap record beforehand
    int32_t raceType, typed, localCar;
    int32_t result, car;
    const char* clip;
    std::string holder;
  };
  const Case cases[] = {
      {"no lap record yet", 0, 1, {{true, 3, 1, true, 5000}}, {640}, 0, 0, -1, 0, 1, 0, "c09", "Ann"},
      {"a lap equal to the record", 0, 1, {{true, 3, 1, true, 5000}}, {640}, 640, 0, -1, 0, 1, 0, "c09", "Ann"},
      {"a lap one tick slower", 0, 1, {{true, 3, 1, true, 5000}}, {641}, 640, 0, -1, 0, 0, 0, "", ""},
      {"split screen, only player two finished", 1, 2, {{true, 3, 2, false, 900}, {true, 5, 1, true, 5000}},
       {600, 650}, 0, 0, -1, 0, 1, 1, "c11", "Ann"},
      {"split screen, equal best laps: player two", 1, 2, {{true, 3, 1, true, 5000}, {true, 5, 2, true, 5100}},
       {640, 640}, 0, 0, -1, 0, 1, 1, "c11", "Ann"},
      {"split screen, player one strictly faster", 1, 2, {{true, 3, 1, true, 5000}, {true, 5, 2, true, 5100}},
       {639, 640}, 0, 0, -1, 0, 1, 0, "c10", "Ann"},
      {"split screen alone, not finished", 1, 1, {{true, 3, 2, false, 900}, {false, 4, 1, true, 5000}}, {600, 650},
       0, 0, -1, 0, 0, 0, "", ""},
      {"a multiplayer single race", 0, 1, {{true, 3, 1, true, 5000}}, {640}, 0, 3, -1, 0, 0, 0, "", ""},
      {"a typed code in force", 0, 1, {{true, 3, 1, true, 5000}}, {640}, 0, 0, Front_kTyped04, 0, 0, 0, "", ""},
      {"networked: this machine's car", 4, 2, {{true, 3, 1, true, 5000}, {true, 5, 2, true, 5100}}, {600, 650}, 0, 0,
       -1, 1, 1, 1, "c09", "Ann"},
      {"networked: this machine's car did not finish", 4, 2, {{true, 3, 1, true, 5000}, {true, 5, 2, false, 900}},
       {600, 650}, 0, 0, -1, 1, 0, 0, "", ""},
      {"networked: this machine's car is a bonus car not unlocked", 4, 2,
       {{true, 3, 1, true, 5000}, {true, 13, 2, true, 5100}}, {600, 650}, 0, 0, -1, 1, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const int32_t n = race(c.racers, c.players, c.comm, 4);
    // Makes the second lap the best by 30 ticks: 640 gives 670, 640, 670, 670. It overwrites the
    // zeros race() put there, so it must follow that call.
    for (int32_t i = 0; i < n && i < int32_t(c.laps.size()); i++)
      for (int32_t k = 0; k < 4; k++) cars[i].lapTimes[k] = c.laps[size_t(i)] + (k == 1 ? 0 : 30);
    GameSetup_gData.LOCALCAR = c.localCar;
    Front_gSettings.bytes[FeSettings_kRaceType] = uint8_t(c.raceType);
    if (c.typed >= 0) Front_gTypedFlags[c.typed] = 1;
    TrackRecordFile f;
    Stattool_ClearRecords(&f);
    // A time of 0 counts as no record even though the entry carries a name. Against a record of
    // 640 a lap of 640 takes it and 641 does not.
    f.entries[0] = {"Rex", 2, c.record, 0};
    ASSERT_EQ(Stattool_SaveRecords(0, f), 1);
    int32_t car = -1, lap = -1;
    EXPECT_EQ(Postrace_CheckLapRecord(cars, &car, &lap), c.result);
    if (c.result) {
      EXPECT_EQ(car, c.car);
      // The lap is an index from 0, so the second lap is 1.
      EXPECT_EQ(lap, 1);
      // The check asks nothing; the name is asked for by the store, so the answer is queued only
      // once a record is known to fall. The empty ring afterwards shows that it was read.
      typed("Ann\r");
      Postrace_StoreLapRecord(cars, car, lap);
      EXPECT_EQ(peekkey(), 0);
      const TrackRecordFile after = ondisk();
      EXPECT_STREQ(after.entries[0].name, c.holder.c_str());
      EXPECT_EQ(after.entries[0].time, c.laps[size_t(c.car)]);
      EXPECT_EQ(after.entries[0].car, c.racers[size_t(c.car)].car);
      EXPECT_EQ(racer(c.car), "Ann");
    }
    EXPECT_STREQ(Feaudio_LastAsked(), c.clip);
  }
}

TEST_F(PostraceRecords, AHolderWhoJustNamedARaceRecordIsNotAskedAgainForTheLap) {
  // Two laps of 650 and 640 ticks and a race time of 5000, so the one car earns both a race record
  // and the lap record.
  const int32_t n = race({{true, 3, 1, true, 5000}}, 1, 0, 2, 640);
  typed("Ann\r");
  ASSERT_EQ(Postrace_UpdateRaceRecords(cars, n, places), 1);
  int32_t car = -1, lap = -1;
  ASSERT_EQ(Postrace_CheckLapRecord(cars, &car, &lap), 1);
  // A decoy answer: if the question opened again it would take these keys, leaving the ring empty
  // and the lap record under Zed. Both must not happen.
  typed("Zed\r");
  Postrace_StoreLapRecord(cars, car, lap);
  EXPECT_NE(peekkey(), 0) << "asked again";
  const TrackRecordFile after = ondisk();
  EXPECT_STREQ(after.entries[0].name, "Ann");
  EXPECT_EQ(after.entries[0].time, 640);
  EXPECT_STREQ(after.entries[1].name, "Ann");
  EXPECT_EQ(after.entries[1].time, 5000);
}

// The records file is written whole or not at all: a disk without room
// for all of it keeps the file it had.
TEST_F(PostraceRecords, ADiskWithoutRoomForTheWholeFileKeepsTheOldOne) {
  // One byte short of the file's size and exactly its size, the two sides of the limit.
  for (const uint32_t room : {Stattool_kFileSize - 1, Stattool_kFileSize}) {
    SCOPED_TRACE(room);
    reset();
    TrackRecordFile old;
    Stattool_ClearRecords(&old);
    old.entries[0] = {"Rex", 2, 700, 0};
    ASSERT_EQ(Stattool_SaveRecords(0, old), 1);
    const std::vector<uint8_t> before = dir.read("stats/oval.stf");
    const int32_t n = race({{true, 3, 1, true, 5000}}, 1, 0, 2, 640);
    // Set only after the old file is saved, so that the limit applies to the update and not to the
    // preparation.
    plat::env_set("KORVAL_DISK_FREE", std::to_string(room).c_str());
    typed("Ann\r");
    // The result says that the time qualified, not that it reached the disk, so it is 1 on both
    // passes.
    EXPECT_EQ(Postrace_UpdateRaceRecords(cars, n, places), 1);
    int32_t car = -1, lap = -1;
    ASSERT_EQ(Postrace_CheckLapRecord(cars, &car, &lap), 1);
    // Without the race record on disk the lap's holder is asked again.
    typed("Ann\r");
    // On the pass with enough room the race record is on disk under the same name, so this answer
    // is not needed and waits in the ring until TearDown flushes it.
    Postrace_StoreLapRecord(cars, car, lap);
    // The environment belongs to the process; left set, the limit would also apply to later saves.
    plat::env_unset("KORVAL_DISK_FREE");
    const TrackRecordFile after = ondisk();
    if (room < Stattool_kFileSize) {
      // Compares the file's bytes, so a partly written file would fail here even if its first
      // entries still read well.
      EXPECT_EQ(dir.read("stats/oval.stf"), before);
    } else {
      EXPECT_EQ(after.entries[0].time, 640);
      EXPECT_EQ(after.entries[1].time, 5000);
    }
  }
}

TEST_F(PostraceRecords, TheNameQuestionNamesThePlayerWhoSetTheRecord) {
  struct Case {
    const char* what;
    // The car is an index into the race, which need not match the player number the prompt shows.
    int32_t comm, players, raceType, car, localCar;
    std::vector<int> knockout;  // the slots still in (empty: no knockout)
    const char* prompt;
  } const cases[] = {
      {"one player", 0, 1, 0, 0, 0, {}, "Player 1:  Enter your name"},
      {"split screen, player two", 1, 2, 0, 1, 0, {}, "Player 2:  Enter your name"},
      {"a knockout player two goes on alone in", 1, 1, 2, 0, 0, {0, 1, 1, 1, 0, 0, 0, 0, 0},
       "Player 2:  Enter your name"},
      {"a knockout both still race in", 1, 2, 2, 0, 0, {1, 1, 1, 1, 0, 0, 0, 0, 0}, "Player 1:  Enter your name"},
      {"networked, this machine's car", 4, 2, 0, 1, 1, {}, "Player 2:  Enter your name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    race({{true, 3, 1, true, 5000}, {true, 5, 2, true, 5100}}, c.players, c.comm, 4);
    // These two follow race() because it resets both to 0.
    GameSetup_gData.RACETYPE = c.raceType;
    GameSetup_gData.LOCALCAR = c.localCar;
    if (!c.knockout.empty()) {
      Front_BeginKnockout();
      // With slot 0 out and slot 1 in, the only human car, car 0, is player two. With both slots
      // in and two players, car 0 is player one again.
      for (int32_t k = 0; k < 9; k++) Front_gKnockout[2 * k] = uint8_t(c.knockout[size_t(k)]);
    }
    char prompt[128];
    Postrace_RecordPrompt(c.car, prompt, sizeof prompt);
    EXPECT_STREQ(prompt, c.prompt);
    // Also reached by cases that began no knockout; it keeps one case's slots from deciding the
    // next case's prompt.
    Front_EndKnockout();
  }
}

}  // namespace
