// A race the player won with a record, through the result pages drawn by the
// real driver: the summary asks the holder's name and enters the race time,
// the lap-times page stores the lap record without asking again, the
// records file on disk holds both, the track select page shows the new lap
// record and the player's statistics have the race.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/front.h"
#include "frontend/common/handoff.h"
#include "frontend/common/postrace.h"
#include "frontend/common/prhstat.h"
#include "frontend/common/results.h"
#include "frontend/common/stattool.h"
#include "frontend/common/trkstat.h"
#include "game/braxel/drivertable.h"
#include "game/common/gamesetup.h"
#include "tests/dx8/host.h"
#include "tests/frontend_common/fedata.h"
#include "tests/frontend_gl/fedriver.h"

using namespace dx8test;

namespace {

uint8_t& at(int32_t offset) { return Front_gSettings.bytes[offset]; }

class RaceRecords : public FrontEndLoop {
 protected:
  void SetUp() override {
    FrontEndLoop::SetUp();
    Fe3d_Shutdown();
    ASSERT_GT(Switch(640, 480, 32), 0);
    BindFrontDriver();
    Fe3d_Init(1, 1);
    Front_gPointerOn = 0;
    ASSERT_EQ(Text_Load(0), 1);
    ASSERT_EQ(Font_LoadAll(), 5);
    stats = dir.winpath("FeData/pc/stats/");
    prh = dir.winpath("FeData/pc/stats/prh/");
    PathTable[24] = stats.c_str();
    PathTable[30] = prh.c_str();
    savedSetup = GameSetup_gData;
    Front_ClearTypedCodes();
    Postrace_ArmChecks();
  }
  void TearDown() override {
    Front_gPassStats = nullptr;
    Front_gPassStatsCount = 0;
    GameSetup_gData = savedSetup;
    Fe3d_Shutdown();
    UnbindFrontDriver();
    FrontEndLoop::TearDown();
  }
  static Picture shown(const char* name) {
    host().api.window(BRAXEL_kFrontBuffer);
    Picture p = Read();
    host().api.window(BRAXEL_kBackBuffer);
    Save(p, name);
    return p;
  }
  // Pixels of text in a rectangle: unlike the background at the left edge
  // of their row.
  static int bright(const Picture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += Distance(p.rgb(uint32_t(x), uint32_t(y)), p.rgb(4, uint32_t(y))) > 60;
    return n;
  }
  intptr_t run(intptr_t (*handler)(MenuScreen*), int32_t id, std::vector<Typed> keys) {
    type(keys, true);
    MenuScreen* s = Menu_Screen(id);
    s->current = 0;
    const intptr_t r = handler(s);
    feeder.join();
    return r;
  }

  std::string stats, prh;
  GameSetup savedSetup;
};

TEST_F(RaceRecords, AWonRaceSetsBothRecordsAndTheTrackSelectPageShowsThem) {
  // A 2-lap single race on the fourth track (stat index 3): the player
  // (car 0) first in 1:18.12 with a best lap of 38.00, three computer cars.
  constexpr int32_t kStat = 3, kRaceTime = 5000, kBestLap = 2432;
  GameSetup& g = GameSetup_gData;
  g.commMode = 0;
  g.mode = 0;
  g.RACETYPE = 0;
  g.STYLE = 0;
  g.WILDARCADE = 0;
  g.BACKWARD = 0;
  g.NUMLAPS = 2;
  g.NUMPLAYERRACECARS = 1;
  g.NUMOPPONENTRACECARS = 3;
  g.TRACK = Front_TrackId(kStat);
  ASSERT_EQ(Stattool_StatIndexOfTrack(g.TRACK), kStat);
  at(FeSettings_kRaceType) = 0;
  at(FeSettings_kKeepPlayerStats) = 1;
  at(FeSettings_kTrackIndex) = uint8_t(kStat);
  at(FeSettings_kLaps) = 2;
  at(FeSettings_kLapsChoice) = 2;
  at(FeSettings_kExtraTrack) = 0;
  std::memcpy(FeSettings_PlayerName(Front_gSettings, 0), "Player1", 8);
  carObj cars[4] = {};
  for (int32_t i = 0; i < 4; i++) {
    cars[i].flags = uint8_t(Cars_kRacer | (i == 0 ? Cars_kHuman : 0));
    cars[i].position = i + 1;
    cars[i].status = 2;
    cars[i].lapStartTick = kRaceTime + 300 * i;
    cars[i].lapTimes[0] = kRaceTime + 300 * i - kBestLap - 40 * i;
    cars[i].lapTimes[1] = kBestLap + 40 * i;
    g.cars[i].carType = 3 + i;
  }
  Front_gPassStats = cars;
  Front_gPassStatsRecordSize = int32_t(sizeof(carObj));
  Front_gPassStatsCount = 4;
  // The statistics file is made by the first race on a track; this is a
  // later one.
  ASSERT_EQ(Prhstat_RebuildFile(kStat, 0), 1);

  // Before: no records on the track; its select page shows no lap record.
  ASSERT_EQ(Stattool_RebuildRecords(kStat, 1), 1);
  run(Trkstat_TrackSelect, Menu_kTrackSelect, {{300, Menu_kKeyDown}, {200, Menu_kKeyEnter}});
  const Picture before = shown("race_records_track_select_before");

  // The summary: the name question over the page, "Ann", then on to the
  // lap times.
  EXPECT_NE(run(Results_Summary, Menu_kSummary,
                {{600, 'A'}, {100, 'n'}, {100, 'n'}, {200, Menu_kKeyEnter},
                 {600, Menu_kKeyEnter}}),
            0);
  EXPECT_EQ(Postrace_gRecordPlaces[0], 1);
  EXPECT_EQ(Postrace_gPending.records, 0);
  const Picture summary = shown("race_records_summary");
  // The winner's row holds its time and the place of its record.
  EXPECT_GT(bright(summary, 430, 120, 560, 140), bright(summary, 430, 146, 560, 166));
  TrackRecordFile f;
  ASSERT_EQ(Stattool_ReadRecords(kStat, &f), 1);
  EXPECT_STREQ(f.entries[1].name, "Ann");
  EXPECT_EQ(f.entries[1].time, kRaceTime);
  EXPECT_EQ(f.entries[1].car, 3);
  EXPECT_EQ(f.entries[2].time, 0);
  EXPECT_EQ(f.entries[0].time, 0);
  EXPECT_STREQ(FeSettings_PlayerName(Front_gSettings, 0), "Ann");

  // The lap times: the lap record found and stored under the name just
  // given, no second question; then on.
  EXPECT_NE(run(Results_LapTimes, Menu_kLapTimes, {{800, Menu_kKeyEnter}}), 0);
  EXPECT_EQ(Postrace_gPending.lapRecord, 0);
  shown("race_records_laptimes");
  ASSERT_EQ(Stattool_ReadRecords(kStat, &f), 1);
  EXPECT_STREQ(f.entries[0].name, "Ann");
  EXPECT_EQ(f.entries[0].time, kBestLap);
  EXPECT_EQ(f.entries[0].car, 3);
  EXPECT_STREQ(f.entries[1].name, "Ann");

  // A second opening of the pages in the same race changes nothing.
  const std::vector<uint8_t> once = dir.read("FeData/pc/stats/" + std::string(Stattool_Stem(kStat)) + ".stf");
  run(Results_Summary, Menu_kSummary, {{600, Menu_kKeyEnter}});
  run(Results_LapTimes, Menu_kLapTimes, {{600, Menu_kKeyEnter}});
  EXPECT_EQ(dir.read("FeData/pc/stats/" + std::string(Stattool_Stem(kStat)) + ".stf"), once);

  // Records (item 4) leads on to the records viewer.
  MenuScreen* laps = Menu_Screen(Menu_kLapTimes);
  ASSERT_GT(laps->count, 4);
  EXPECT_EQ(run(Results_LapTimes, Menu_kLapTimes,
                {{600, Menu_kKeyDown}, {200, Menu_kKeyDown}, {200, Menu_kKeyDown}, {200, Menu_kKeyDown},
                 {200, Menu_kKeyEnter}}),
            Menu_TargetResult(laps->items[4]));
  EXPECT_EQ(laps->items[4]->target, Menu_kRecordsViewer + 1);

  // The track select page: the lap record line now holds the record.
  char line[128];
  ASSERT_EQ(Stattool_FormatLapRecord(kStat, line, sizeof line), 1);
  EXPECT_NE(std::string(line).find("Ann"), std::string::npos) << line;
  run(Trkstat_TrackSelect, Menu_kTrackSelect, {{300, Menu_kKeyDown}, {200, Menu_kKeyEnter}});
  const Picture after = shown("race_records_track_select");
  EXPECT_GT(bright(after, 40, 318, 340, 334), bright(before, 40, 318, 340, 334) + 40);

  // The player's statistics have the race.
  PlayerStatsEntry h[Prhstat_kHistory];
  ASSERT_EQ(Prhstat_LoadHistory(h, kStat, 3, 2), 1);
  EXPECT_EQ(h[0].raceTime, kRaceTime);
  EXPECT_EQ(h[0].bestLap, kBestLap);
}

}  // namespace
