// A race on the short ring driven to its finish through the program with
// the front end's data and the shipped driver: the player's steering and
// gas bound to a pad's sticks on the keys page, held from before the start
// at one angle and one pedal, take the car round two laps by themselves. The race ends on
// its result pages with a race record and a lap record (named in the
// dialog once), the records file holds them with the time the standings
// printed, the track select page shows the lap record, and the player's
// statistics have the race, drawn on their page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/common/prhstat.h"
#include "frontend/common/stattool.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/steps.h"
#include "tools/lib/demotree.h"

namespace {

constexpr int kEnter = 0x1C, kEsc = 0x01, kBackspace = 0x0E, kDown = 0xE050, kUp = 0xE048, kRight = 0xE04D, kY = 0x15;
constexpr const char* kMain = "page34";
constexpr const char* kTrack = "page8";
constexpr const char* kTrackSelect = "page5";
constexpr const char* kStats = "page4";
constexpr const char* kOptions = "page26";
constexpr const char* kControls = "page23";
constexpr const char* kKeys = "page19";
int mainrow(int r) { return 130 + 40 * r; }

class Finish : public FrontEndRuns {
 protected:
  // A run with the race left to end by itself (the tick limit far beyond
  // its finish) and race pictures at the given ticks.
  RunResult race(const Steps& s, const std::string& shotTicks) {
    dir.mkdirs("shots");
    return run(s, "", 64 * 150, "KORVAL_SHOTS='" + dir.path("shots") + "' KORVAL_SHOT_TICKS=" + shotTicks);
  }
  std::vector<uint32_t> picture(const std::string& file, const char* name) { return shotpixels(dir.read(file), name); }
};

TEST_F(Finish, TheRingIsRacedToItsFinishItsRecordsAndStatisticsShownOnTheirPages) {
  // First run: the track page's track select page (no lap record yet);
  // then Options, Controls, Keys: the player's steering and gas bound by
  // moving a pad's sticks while each waits for its control (left: the
  // first stick to the left; right: to the right; accelerate: the second
  // stick up), each stick let go at once; Accept, back and Quit by the
  // menu's item. The settings are saved.
  Steps look;
  look.at("title", 3000).key(kEnter).at(kMain, 1500).key(kDown).at(kMain, 2500).key(kEnter);
  look.at(kTrack, 1500).click(200, 168).at(kTrackSelect, 2500).shot().at(kTrackSelect, 3500).key(kEsc);
  look.at(kTrack, 1500).key(kEsc);
  look.at(kMain, 1500).click(85, mainrow(6));
  // (A second apart: a menu frame takes the first key waiting, and a
  // loaded machine's frame can be slow.)
  look.at(kOptions, 1500).key(kDown).at(kOptions, 2500).key(kDown).at(kOptions, 3500).key(kEnter);
  look.at(kControls, 1500).key(kEnter);
  look.at(kKeys, 1500).key(kEnter).at(2500).pad(0, -32768).at(2900).pad(0, 0);
  look.at(4000).key(kDown).at(5000).key(kEnter).at(6000).pad(0, 32767).at(6400).pad(0, 0);
  look.at(7500).key(kDown).at(8500).key(kEnter).at(9500).pad(1, 32767).at(9900).pad(1, 0);
  for (int i = 0; i < 4; i++) look.at(11000 + 1000 * i).key(kUp);  // round to Accept
  look.at(15000).key(kEnter);
  look.at(kControls, 1500).key(kUp).at(kControls, 2500).key(kEnter);
  for (int i = 0; i < 3; i++) look.at(kOptions, 1500 + 1000 * i).key(kUp);
  look.at(kOptions, 4500).key(kEnter);
  look.at(kMain, 1500).key(kDown).at(kMain, 2500).key(kEnter).at("dialog", 1000).type(kY, 'y');
  const RunResult first = run(look);
  ASSERT_EQ(first.status, 0) << first.output;
  const std::vector<uint32_t> before = picture("run/scn0001.tga", "ring_track_select_before");
  ASSERT_EQ(before.size(), 640u * 480u) << first.output;
  std::vector<uint8_t> config = dir.read(std::string(demotree::kConfigFolder) + "/config.dat");
  ASSERT_EQ(config.size(), size_t(FeSettings_kSize)) << first.output;
  FeSettings settings;
  std::copy(config.begin(), config.end(), settings.bytes);
  // Each an axis binding of the pad (device 0): the first stick's two
  // sides, the second stick's upper side.
  expectpadbound(settings);
  // No opponents, so that the race is the player's alone; the simulation
  // style, whose races the player's statistics keep.
  settings.bytes[FeSettings_kOpponentCar] = 15;
  settings.bytes[FeSettings_kOpponentMode] = 0;
  settings.bytes[FeSettings_kStyle] = 0;
  config.assign(settings.bytes, settings.bytes + FeSettings_kSize);
  dir.write(std::string(demotree::kConfigFolder) + "/config.dat", config);

  // Second run. The main menu's track is the ring (the first track); on
  // the track page two laps, taken; race. The sticks are set in the
  // countdown and held: the car goes round by itself. The race record's
  // name dialog comes up on the results page; on to the lap times and the
  // menus; the track page's track select page; quit.
  Steps s;
  s.at("title", 3000).key(kEnter);
  s.at(kMain, 1500).key(kDown).at(kMain, 2500).key(kEnter);
  s.at(kTrack, 1500).key(kDown).at(kTrack, 2500).key(kRight).at(kTrack, 3500).key(kRight);
  for (int i = 0; i < 4; i++) s.at(kTrack, 4500 + 1000 * i).key(kDown);  // to OK
  s.at(kTrack, 8500).key(kEnter);
  s.at(kMain, 1500).click(85, mainrow(5));
  // Right of the centre: a steady turn to the right, and somewhat under
  // half the gas past the bindings' dead zone (as much as the tyres hold
  // on the ring).
  s.at("race", 1000).pad(0, 15872).pad(1, 19000);
  // Once the race is over the sticks go back to the centre: held, the
  // menus would read them as Down every few ticks.
  s.at("over", 0).pad(0, 0).pad(1, 0);
  for (int i = 0; i < 8; i++) s.at("dialog", 500 + 200 * i).key(kBackspace);
  const int scans[4] = {0x13, 0x17, 0x31, 0x22};
  for (int i = 0; i < 4; i++) s.at("dialog", 2400 + 250 * i).type(scans[i], "RING"[i]);
  s.at("dialog", 3800).key(kEnter);
  // The results page takes keys once its dialog is gone (its page mark
  // counts from then): Lap Times. The lap record goes to the name just
  // typed without asking again; after a single race Standings leads back
  // to the menus (Continue would race again).
  s.at("page32", 1500).shot().at("page32", 2500).click(120, 448);
  s.at("page31", 1500).shot().at("page31", 2500).click(75, 448);
  s.at(kMain, 1500).click(85, mainrow(1));
  s.at(kTrack, 1500).click(200, 168);
  s.at(kTrackSelect, 2500).shot().at(kTrackSelect, 3500).key(kEsc);
  s.at(kTrack, 1500).click(170, 224);
  s.at(kStats, 2500).shot().at(kStats, 3500).key(kEsc);
  s.at(kTrack, 1500).key(kEsc).at(kMain, 1500).key(kEsc).at(kMain, 3500).type(kY, 'y');
  const RunResult r = race(s, "1500,2000");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(hasinorder(r.trace, {"Front_BuildDataStream", "Race_Loop", "Front_PostRace", "Menu page 32",
                                   "Menu page 31", "Menu page 34", "Menu page 5", "Menu page 4", "exit threads=0"}))
      << r.output;
  ASSERT_NE(r.output.find("Race over: 1 cars"), std::string::npos) << r.output;
  const std::string time = playertime(r.output);
  ASSERT_FALSE(time.empty()) << r.output;

  // The records file: the race record first of the two-lap races, named,
  // at the time the standings printed; the lap record under the same name,
  // one of the two laps.
  char name[64];
  Stattool_FileNameIn("", "", demotree::kShortTrack, name, sizeof name);
  const std::vector<uint8_t> bytes = dir.read(std::string("FeData/pc/stats/") + name);
  TrackRecordFile records;
  char why[128];
  ASSERT_TRUE(Stattool_ParseRecords(bytes.data(), int32_t(bytes.size()), &records, why, sizeof why)) << why;
  const TrackRecordEntry& race = records.entries[Stattool_GroupFirst(2)];
  const TrackRecordEntry& lap = records.entries[0];
  EXPECT_STREQ(race.name, "RING");
  EXPECT_EQ(raceclock(race.time), time);
  EXPECT_STREQ(lap.name, "RING");
  EXPECT_GT(lap.time, race.time / 4);
  EXPECT_LE(lap.time, race.time / 2);

  // The race pictures: the road under a sky, the car on it.
  for (const char* tick : {"01500", "02000"}) {
    const std::vector<uint32_t> p = picture(std::string("shots/tick") + tick + ".tga", (std::string("ring_") + tick).c_str());
    ASSERT_EQ(p.size(), 640u * 480u) << tick;
    EXPECT_GT(countnear(p, 0x3A6CC6, 0, 60, 460, 140, 24), 460 * 80 / 2) << "sky at " << tick;
    EXPECT_GT(countnear(p, 0x44444A, 300, 400, 520, 480, 24), 220 * 80 / 3) << "road at " << tick;
  }
  // The track select page: the lap record's line, where "no record yet"
  // was, and the race record's line below it changed; the page above them
  // as it was.
  // (Each run numbers its screenshots from 1.)
  const std::vector<uint32_t> after = picture("run/scn0003.tga", "ring_track_select");
  ASSERT_EQ(after.size(), 640u * 480u);
  EXPECT_GT(differing(before, after, 40, 316, 420, 336), 200);
  EXPECT_GT(differing(before, after, 40, 356, 420, 376), 200);
  EXPECT_LT(differing(before, after, 0, 0, 380, 280), 2000);

  // The player's statistics: the race, the only one in the track's file
  // (named as its records file, in the statistics folder), with its race
  // time and best lap; its point on the statistics page's chart.
  const std::vector<uint8_t> statbytes = dir.read(std::string("FeData/pc/stats/prh/") + name);
  PlayerStatsFile stats;
  ASSERT_EQ(Prhstat_Parse(statbytes.data(), int32_t(statbytes.size()), &stats, why, sizeof why), 1) << why;
  std::vector<PlayerStatsEntry> kept;
  for (const auto& car : stats.list)
    for (const auto& group : car)
      for (const PlayerStatsEntry& e : group)
        if (e.bestLap) kept.push_back(e);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].laps, 2);
  EXPECT_EQ(kept[0].raceTime, race.time);
  EXPECT_EQ(kept[0].bestLap, lap.time);
  const std::vector<uint32_t> chart = picture("run/scn0004.tga", "ring_player_stats");
  ASSERT_EQ(chart.size(), 640u * 480u);
  EXPECT_GT(countnear(chart, 0xAAAAAA, 243, 143, 628, 433, 24), 2000) << "the grid";
  EXPECT_GT(countnear(chart, 0xF4CC28, 243, 143, 628, 433, 40), 10) << "the point";
}

}  // namespace
