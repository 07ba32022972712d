// The scripted session that headless scripts/run plays (scripts/session.txt),
// run through the program with the shipped driver on two fresh demo trees:
// menu choices by keys, the player's pad bound on the keys page, a single
// race on the ring driven to its finish by the pad's sticks held from
// before its start, the new record's name, the result pages, back to the
// menus and quit. Checked: the hand-off list the menus built and the
// set-up the race ran, the standings, the settings and the track's records
// on disk afterwards, the menu and race pictures, and that the two runs
// give the same standings, records and replay.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frontend/common/feconfig.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/stattool.h"
#include "game/common/gamesetup.h"
#include "tests/e2e/harness.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"
#include "tools/lib/fileio.h"

namespace {

// As headless scripts/run runs the session: the clock held (the front end
// seeds the race from it), the race left to end by itself (the tick limit
// far beyond its finish), two race pictures.
constexpr int64_t kClock = 946684800;
constexpr int32_t kTicks = 64 * 150;
constexpr const char* kShotTicks = "1500,2000";
// What the script chooses: the first track (the demo's ring, track 0 of
// the race) and two laps (the third laps choice); the demo tree's default
// race has the player and seven computer drivers.
constexpr int32_t kTrackIndex = 0, kTrack = 0, kLapsChoice = 2, kLaps = 2, kCars = 8;
// Its screenshots, in the order the script takes them.
enum Shot { kMainMenu, kTrackPage, kMainMenuAgain, kResults, kLapTimes, kShots };
constexpr const char* kStatsFolder = "FeData/pc/stats/";
constexpr const char* kConfig = "FeData/pc/config/config.dat";

struct Session {
  ScratchDir dir;
  RunResult run;
  std::string error;

  void play(const std::string& script) {
    if (!dir.ok() || !demotree::build(dir.root(), &error) || !demotree::buildFrontEnd(dir.root(), &error)) return;
    const std::string program = installwithdriver(dir, script, kShippedDriver);
    dir.mkdirs("run");
    run = runkorval(dir, "",
                    "KORVAL_CLOCK=" + std::to_string(kClock) + " KORVAL_TICKS=" + std::to_string(kTicks) +
                        " KORVAL_SHOTS='" + dir.path("run") + "' KORVAL_SHOT_TICKS=" + kShotTicks +
                        " KORVAL_INPUT='" + dir.path("input.txt") + "' HOME='" + dir.root() + "'",
                    program);
  }
  std::vector<uint32_t> picture(const std::string& file, const std::string& name) const {
    return shotpixels(dir.read("run/" + file), name.c_str());
  }
};

// The words of the "hand-off" trace lines, in order.
std::vector<int32_t> handoffwords(const std::vector<std::string>& trace) {
  std::vector<int32_t> words;
  for (const std::string& line : trace) {
    if (line.rfind("hand-off ", 0) != 0) continue;
    std::istringstream in(line.substr(9));
    long long w;
    while (in >> w) words.push_back(int32_t(w));
  }
  return words;
}

// The list read by its records' shapes: scalars by tag, per-car values by
// tag and car, bindings by tag, the line-up. ended: the end word closes it
// as its last word.
struct HandOff {
  std::map<int32_t, int32_t> scalar, binding;
  std::map<std::pair<int32_t, int32_t>, int32_t> car;
  std::vector<int32_t> lineup;
  bool ended = false;
  int32_t repeats = 0;  // records given twice
};

HandOff readhandoff(const std::vector<int32_t>& w) {
  HandOff h;
  size_t i = 0;
  auto put = [&](auto& map, auto key, int32_t value) { h.repeats += !map.emplace(key, value).second; };
  while (i < w.size()) {
    const int32_t tag = w[i];
    if (tag == SETUP_END) {
      h.ended = i + 1 == w.size();
      break;
    }
    if (tag >= SETUP_CARTYPE && i + 2 < w.size()) {
      put(h.car, std::make_pair(tag, w[i + 1]), w[i + 2]);
      i += 3;
    } else if (tag >= SETUP_FIRSTBINDING && tag <= SETUP_LASTBINDING && i + 1 < w.size()) {
      put(h.binding, tag, w[i + 1]);
      i += 2;
    } else if (tag == SETUP_LINEUP && i + 1 < w.size() && w[i + 1] >= 0 && i + 2 + size_t(w[i + 1]) <= w.size()) {
      h.lineup.assign(w.begin() + long(i) + 2, w.begin() + long(i) + 2 + w[i + 1]);
      i += 2 + size_t(w[i + 1]);
    } else if (tag > 0 && tag < SETUP_LINEUP && i + 1 < w.size()) {
      put(h.scalar, tag, w[i + 1]);
      i += 2;
    } else {
      break;  // a record cut off or a tag no record has
    }
  }
  return h;
}

// The standings printed at the race's end: from "Race over" to the line
// before the next trace line.
std::string standings(const std::string& output) {
  const size_t from = output.find("Race over:");
  if (from == std::string::npos) return "";
  return output.substr(from, output.find("[TRACE]", from) - from);
}



std::string recordsfile() {
  return std::string(kStatsFolder) + Stattool_Stem(Stattool_StatIndexOfTrack(kTrack)) + ".stf";
}
std::string recordssource() {
  return std::string(kStatsFolder) + Stattool_Stem(Stattool_StatIndexOfTrack(kTrack)) + ".ssf";
}

int red(uint32_t c) { return int(c >> 16 & 255); }
int green(uint32_t c) { return int(c >> 8 & 255); }
int blue(uint32_t c) { return int(c & 255); }
int32_t countif(const std::vector<uint32_t>& p, int x0, int y0, int x1, int y1,
                const std::function<bool(uint32_t)>& is) {
  int32_t n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += is(p[size_t(y) * 640 + size_t(x)]);
  return n;
}
// Menu text is white or the highlight's yellow.
bool text(uint32_t c) { return red(c) > 200 && green(c) > 160 && (blue(c) > 200 || blue(c) < 120); }
bool sky(uint32_t c) { return blue(c) > red(c) + 60 && blue(c) > green(c) + 30; }
bool asphalt(uint32_t c) {
  return std::abs(red(c) - green(c)) < 16 && std::abs(green(c) - blue(c)) < 16 && red(c) > 40 && red(c) < 150;
}

// The menus hand the chosen race to the game and its results come back.
void handoffandresults(const Session& s) {
  std::vector<std::string> want = {"Front_FrontEnd", "Menu page 34", "Menu page 26", "Menu page 23",
                                   "Menu page 19", "Menu page 23", "Menu page 26", "Menu page 34",
                                   "Menu page 8", "Menu page 34", "Front_BuildDataStream", "GameSetup_Apply",
                                   "Race_Loop", "Front_PostRace", "Menu page 32", "Menu page 31",
                                   "Menu page 34", "Dialog_Confirm yes", "exit threads=0"};
  size_t at = 0;
  for (const std::string& line : s.run.trace)
    if (at < want.size() && line == want[at]) at++;
  ASSERT_EQ(at, want.size()) << "missing " << want[at < want.size() ? at : 0] << "\n" << s.run.output;

  // The list: whole, each record once, the choices made and the race's seed
  // from the clock.
  const HandOff h = readhandoff(handoffwords(s.run.trace));
  EXPECT_TRUE(h.ended) << s.run.output;
  EXPECT_EQ(h.repeats, 0);
  const std::map<int32_t, int32_t> scalars = {{SETUP_RACETYPE, GameSetup_kSingleRace},
                                              {SETUP_NUMLAPS, kLaps},
                                              {SETUP_TRACK, kTrack},
                                              {SETUP_RANDOM, int32_t(int16_t(kClock & 0xFFFF))},
                                              {SETUP_COMMMODE, GameSetup_kNoComm},
                                              {SETUP_NUMCARS, kCars},
                                              {SETUP_NUMPLAYERRACECARS, 1},
                                              {SETUP_NUMOPPONENTRACECARS, kCars - 1}};
  for (const auto& [tag, value] : scalars) {
    ASSERT_TRUE(h.scalar.count(tag)) << "tag " << tag;
    EXPECT_EQ(h.scalar.at(tag), value) << "tag " << tag;
  }
  for (int32_t c = 0; c < kCars; c++) {
    const auto klass = h.car.find({SETUP_CARCLASS, c});
    ASSERT_NE(klass, h.car.end()) << "car " << c;
    EXPECT_EQ(klass->second, c == 0 ? GameSetup_kHuman : GameSetup_kAI) << "car " << c;
  }
  // The player's steering and accelerator: the pad's axes, as bound.
  for (int32_t tag : {SETUP_C1_LEFT, SETUP_C1_RIGHT, SETUP_C1_GAS}) {
    ASSERT_TRUE(h.binding.count(tag)) << "tag " << tag;
    EXPECT_EQ(h.binding.at(tag) & 0xFF, 1) << "tag " << tag << ": an analog binding";
  }

  // The set-up the race ran (the replay starts with it) is the list's.
  const std::vector<uint8_t> replay = s.dir.read("run/replay.rpy");
  ASSERT_GE(replay.size(), sizeof(GameSetup));
  GameSetup g;
  std::memcpy(&g, replay.data(), sizeof g);
  EXPECT_EQ(g.TRACK, kTrack);
  EXPECT_EQ(g.NUMLAPS, kLaps);
  EXPECT_EQ(g.NUMCARS, kCars);
  EXPECT_EQ(g.RANDOM, h.scalar.at(SETUP_RANDOM));
  for (int32_t c = 0; c < kCars; c++) {
    EXPECT_EQ(g.cars[c].carType, h.car.at({SETUP_CARTYPE, c})) << "car " << c;
    EXPECT_EQ(g.cars[c].carClass, h.car.at({SETUP_CARCLASS, c})) << "car " << c;
  }

  // The standings: every car once by place, the player among them,
  // finished.
  const std::string table = standings(s.run.output);
  ASSERT_NE(table.find("Race over: 8 cars"), std::string::npos) << s.run.output;
  for (int32_t place = 1; place <= kCars; place++)
    EXPECT_NE(table.find(" " + std::to_string(place) + ". car "), std::string::npos) << table;
  EXPECT_FALSE(playertime(s.run.output).empty()) << table;
}

// The settings and the track's records are on disk, whole.
void settingsandrecords(const Session& s) {
  // The settings: a whole record with the session's choices.
  const std::vector<uint8_t> config = s.dir.read(kConfig);
  ASSERT_EQ(config.size(), size_t(FeSettings_kSize));
  EXPECT_FALSE(s.dir.exists(std::string(kConfig) + ".new"));
  // Every choice in range: loading brings nothing back into it (but for
  // which pads were there, found again at each start).
  FeSettings taken{};
  ASSERT_EQ(FeConfig_TakeImage(taken, config.data(), int32_t(config.size())), 1);
  std::vector<uint8_t> kept = config;
  for (int32_t d = 0; d < 2 * FeSettings_kJoysticks; d++) kept[size_t(FeSettings_kJoyPresent + d)] = 0;
  EXPECT_EQ(std::vector<uint8_t>(taken.bytes, taken.bytes + FeSettings_kSize), kept);
  EXPECT_EQ(taken.bytes[FeSettings_kTrackIndex], kTrackIndex);
  EXPECT_EQ(taken.bytes[FeSettings_kLapsChoice], kLapsChoice);
  EXPECT_EQ(taken.bytes[FeSettings_kLaps], kLaps);
  EXPECT_EQ(FeSettings_Int16(taken, FeSettings_kSeed), int16_t(kClock & 0xFFFF));

  // The player's pad on the keys page: steering on the first stick's two
  // sides, the accelerator on the second's upper side.
  expectpadbound(taken);

  // The track's records: a whole table; the lap record and a two-lap race
  // record the player's, under the settings' name, the race's at the time
  // the standings printed; the other lengths' as the source gives them.
  const std::vector<uint8_t> records = s.dir.read(recordsfile());
  ASSERT_EQ(records.size(), size_t(Stattool_kFileSize)) << recordsfile();
  TrackRecordFile onDisk, fromSource;
  char why[96] = "";
  ASSERT_EQ(Stattool_ParseRecords(records.data(), int32_t(records.size()), &onDisk, why, sizeof why), 1) << why;
  const std::vector<uint8_t> source = s.dir.read(recordssource());
  Stattool_ClearRecords(&fromSource);
  ASSERT_GT(Stattool_ParseSource(reinterpret_cast<const char*>(source.data()), int32_t(source.size()), &fromSource),
            0);
  char name[FeSettings_kNameSize + 1] = {};
  std::memcpy(name, FeSettings_RacerName(taken, 0), FeSettings_kNameSize);
  ASSERT_NE(name[0], 0);
  EXPECT_STREQ(onDisk.entries[0].name, name);
  const std::string time = playertime(s.run.output);
  int32_t raced = 0;
  for (int32_t i = 0; i < Stattool_kGroupSize; i++) {
    const TrackRecordEntry& e = onDisk.entries[Stattool_GroupFirst(kLaps) + i];
    raced += std::strcmp(e.name, name) == 0 && raceclock(e.time) == time;
  }
  EXPECT_EQ(raced, 1) << time;
  for (int32_t i = Stattool_GroupFirst(4); i < Stattool_kEntries; i++) {
    EXPECT_STREQ(onDisk.entries[i].name, fromSource.entries[i].name) << i;
    EXPECT_EQ(onDisk.entries[i].time, fromSource.entries[i].time) << i;
  }
}

// The menu and race pictures show what they claim.
void pictures(const Session& s) {
  const char* names[kShots] = {"session_mainmenu", "session_trackpage", "session_mainmenu_again", "session_results",
                               "session_laptimes"};
  std::vector<std::vector<uint32_t>> menus;
  for (int i = 0; i < kShots; i++) {
    char file[16];
    std::snprintf(file, sizeof file, "scn%04d.tga", i + 1);
    menus.push_back(s.picture(file, names[i]));
    ASSERT_EQ(menus.back().size(), 640u * 480u) << file << "\n" << s.run.output;
  }
  // The main menu's title in yellow and its items in text, but for the
  // second player's car, greyed with one player.
  for (Shot m : {kMainMenu, kMainMenuAgain}) {
    EXPECT_GT(countnear(menus[m], 0xF4CC28, 40, 28, 320, 76, 60), 1500) << names[m];
    for (int row = 0; row < 8; row++) {
      const int32_t n = countif(menus[m], 60, 118 + 40 * row, 300, 142 + 40 * row, text);
      if (row == 3)
        EXPECT_EQ(n, 0) << names[m];
      else
        EXPECT_GT(n, 40) << names[m] << " row " << row;
    }
  }
  // The track page's items beside their values, the laps item (current,
  // "Laps : 2") in the highlight's yellow.
  EXPECT_GT(countif(menus[kTrackPage], 60, 100, 440, 260, text), 600);
  EXPECT_GT(countnear(menus[kTrackPage], 0xF4CC28, 190, 130, 290, 152, 60), 60);
  // The results: eight racers' rows; the lap times: two laps, the lap
  // record's line below them, nothing further down.
  for (int row = 0; row < 8; row++)
    EXPECT_GT(countif(menus[kResults], 110, 120 + 26 * row, 560, 140 + 26 * row, text), 60) << "row " << row;
  EXPECT_LT(countif(menus[kResults], 110, 120 + 26 * 8, 560, 140 + 26 * 8, text), 10);
  for (int lap = 0; lap < kLaps; lap++)
    EXPECT_GT(countif(menus[kLapTimes], 200, 214 + 26 * lap, 440, 234 + 26 * lap, text), 40) << "lap " << lap;
  EXPECT_GT(countif(menus[kLapTimes], 100, 270, 540, 292, text), 200);
  EXPECT_LT(countif(menus[kLapTimes], 100, 294, 540, 420, text), 10);

  // The race pictures: the sky above, the road below (the cars on it
  // cover some).
  for (const char* tick : {"tick01500", "tick02000"}) {
    const std::vector<uint32_t> p = s.picture(std::string(tick) + ".tga", std::string("session_") + tick);
    ASSERT_EQ(p.size(), 640u * 480u) << tick;
    EXPECT_GT(countif(p, 0, 60, 460, 110, sky), 460 * 50 * 8 / 10) << tick;
    EXPECT_GT(countif(p, 120, 430, 520, 480, asphalt), 400 * 50 / 2) << tick;
  }
}

// Two runs give the same standings, records and replay.
void sametwice(const Session& a, const Session& b) {
  ASSERT_FALSE(standings(a.run.output).empty());
  EXPECT_EQ(standings(a.run.output), standings(b.run.output));
  EXPECT_EQ(handoffwords(a.run.trace), handoffwords(b.run.trace));
  for (const std::string& file : {recordsfile(), std::string(kConfig)}) {
    ASSERT_TRUE(a.dir.exists(file)) << file;
    EXPECT_EQ(a.dir.read(file), b.dir.read(file)) << file;
  }
  const std::vector<uint8_t> replay = a.dir.read("run/replay.rpy");
  ASSERT_GT(replay.size(), sizeof(GameSetup));
  EXPECT_EQ(replay, b.dir.read("run/replay.rpy"));
}

// One test, so that the two sessions are played once however the tests are
// split between processes; one after the other, as each run's software GL
// takes the processors an end-to-end entry has.
TEST(SessionRuns, TheSessionPlaysTheMenusARaceToItsFinishAndItsResultsTheSameTwice) {
  std::vector<uint8_t> bytes;
  readfile(SESSION_SCRIPT, &bytes);
  const std::string script(bytes.begin(), bytes.end());
  Session first, second;
  first.play(script);
  second.play(script);
  for (const Session* s : {&first, &second}) {
    ASSERT_TRUE(s->error.empty()) << s->error;
    ASSERT_EQ(s->run.status, 0) << s->run.output;
  }
  {
    SCOPED_TRACE("the hand-off list and the standings");
    handoffandresults(first);
  }
  {
    SCOPED_TRACE("the settings and the records on disk");
    settingsandrecords(first);
  }
  {
    SCOPED_TRACE("the pictures");
    pictures(first);
  }
  {
    SCOPED_TRACE("two runs the same");
    sametwice(first, second);
  }
}

}  // namespace
