// The track, records and statistics pages run with typed keys and drawn
// through the real driver: what each shows (pictures in the build tree's
// tests/frontend), how their items step, what they store in the settings,
// the clear item, the viewer that changes nothing, and the records a won
// race leaves there through the result pages.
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

class RecordPages : public FrontEndLoopOnDriver {
 protected:
  void SetUp() override {
    FrontEndLoopOnDriver::SetUp();
    stats = dir.winpath("FeData/pc/stats/");
    prh = dir.winpath("FeData/pc/stats/prh/");
    PathTable[24] = stats.c_str();
    PathTable[30] = prh.c_str();
    savedSetup = GameSetup_gData;
  }
  void TearDown() override {
    GameSetup_gData = savedSetup;
    FrontEndLoopOnDriver::TearDown();
  }
  // What the last frame showed.
  static Picture shown(const char* name) {
    host().api.window(BRAXEL_kFrontBuffer);
    Picture p = Read();
    host().api.window(BRAXEL_kBackBuffer);
    Save(p, name);
    return p;
  }
  // Pixels of a colour (within a few steps) in a rectangle.
  static int count(const Picture& p, int x0, int y0, int x1, int y1, uint32_t rgb) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += Distance(p.rgb(uint32_t(x), uint32_t(y)), rgb) <= 12;
    return n;
  }
  // Pixels of text in a rectangle: unlike the background at the left edge
  // of their row (the pages' backgrounds change from row to row only).
  static int bright(const Picture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += Distance(p.rgb(uint32_t(x), uint32_t(y)), p.rgb(4, uint32_t(y))) > 60;
    return n;
  }
  // Runs a page with the keys typed one at a time, each once the page is
  // up and has taken the one before.
  intptr_t run(intptr_t (*handler)(MenuScreen*), int32_t id, std::vector<Typed> keys) {
    type(keys, true);
    MenuScreen* s = Menu_Screen(id);
    s->current = 0;
    const intptr_t r = handler(s);
    feeder.join();
    return r;
  }
  void records(int32_t track, const TrackRecordFile& f) {
    ASSERT_EQ(Stattool_RebuildRecords(track, 1), 1);
    ASSERT_EQ(Stattool_SaveRecords(track, f), 1);
  }
  static TrackRecordFile table() {
    TrackRecordFile f;
    Stattool_ClearRecords(&f);
    f.entries[0] = {"Tester", 3, 4872, 0};
    Stattool_InsertRaceRecord(&f, 2, {"Quick", 4, 9800, 0});
    Stattool_InsertRaceRecord(&f, 2, {"Steady", 9, 10400, 2});
    Stattool_InsertRaceRecord(&f, 2, {"Wild", 11, 11250, 1});
    Stattool_InsertRaceRecord(&f, 4, {"Four", 2, 20000, 0});
    return f;
  }

  // Keys typed once a result page's check has run (its pending flag
  // cleared after the page's first frame), each after the one before was
  // taken.
  void afterflag(const uint8_t* flag, std::vector<uint16_t> keys) {
    feeder = std::thread([flag, keys] {
      for (int i = 0; i < 3000 && *static_cast<const volatile uint8_t*>(flag); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (const uint16_t k : keys) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        writekeyring(k, 0, 0);
        untiltaken();
      }
    });
  }

  std::string stats, prh;
  GameSetup savedSetup;
};

TEST_F(RecordPages, TrackSelectShowsTheTrackItsPictureAndItsRecordAndWraps) {
  records(3, table());
  at(FeSettings_kExtraTrack) = 0;
  at(FeSettings_kLaps) = 2;
  at(FeSettings_kTrackIndex) = 2;
  // Right to the fourth track, the picture slides in, then Back.
  EXPECT_EQ(run(Trkstat_TrackSelect, Menu_kTrackSelect,
                {{200, Menu_kKeyRight}, {600, Menu_kKeyDown}, {200, Menu_kKeyEnter}}),
            Menu_kBack);
  EXPECT_EQ(at(FeSettings_kTrackIndex), 3);
  const Picture p = shown("track_select");
  // The picture settled at its place: white road edges in the overlay.
  EXPECT_GT(count(p, 360 + 53, 150, 360 + 53 + 200, 150 + 170, 0xE8E8E8), 300);
  // The record lines hold text; the title shape's yellow letters are up top.
  EXPECT_GT(bright(p, 40, 318, 340, 334), 40);
  EXPECT_GT(bright(p, 40, 358, 340, 374), 40);
  EXPECT_GT(count(p, 24, 20, 400, 80, 0xF4CC28), 200);

  // Without the extra track the list wraps from the seventh to the first;
  // with it, from the eighth.
  at(FeSettings_kTrackIndex) = 6;
  run(Trkstat_TrackSelect, Menu_kTrackSelect, {{200, Menu_kKeyRight}, {200, Menu_kKeyDown}, {200, Menu_kKeyEnter}});
  EXPECT_EQ(at(FeSettings_kTrackIndex), 0);
  at(FeSettings_kExtraTrack) = 1;
  at(FeSettings_kTrackIndex) = 6;
  run(Trkstat_TrackSelect, Menu_kTrackSelect, {{200, Menu_kKeyRight}, {200, Menu_kKeyDown}, {200, Menu_kKeyEnter}});
  EXPECT_EQ(at(FeSettings_kTrackIndex), 7);
  run(Trkstat_TrackSelect, Menu_kTrackSelect, {{200, Menu_kKeyEnter}, {200, Menu_kKeyDown}, {200, Menu_kKeyEnter}});
  EXPECT_EQ(at(FeSettings_kTrackIndex), 0);
  run(Trkstat_TrackSelect, Menu_kTrackSelect, {{200, Menu_kKeyLeft}, {200, Menu_kKeyDown}, {200, Menu_kKeyEnter}});
  EXPECT_EQ(at(FeSettings_kTrackIndex), 7);
}

TEST_F(RecordPages, TrackRecordsShowTheTopTenStoreTheirChoiceAndClearOnTheWord) {
  records(1, table());
  at(FeSettings_kTrackIndex) = 1;
  at(FeSettings_kLaps) = 4;
  at(FeSettings_kLapsChoice) = 0;
  // Laps: 4 halved is 2; then down to Back.
  EXPECT_EQ(run(Trkstat_TrackRecords, Menu_kTrackRecords,
                {{200, Menu_kKeyDown}, {200, Menu_kKeyLeft}, {200, Menu_kKeyDown}, {200, Menu_kKeyDown},
                 {200, Menu_kKeyDown}, {300, Menu_kKeyEnter}}),
            Menu_kBack);
  EXPECT_EQ(at(FeSettings_kLaps), 2);
  EXPECT_EQ(at(FeSettings_kLapsChoice), 2);
  EXPECT_EQ(at(FeSettings_kTrackIndex), 1);
  const Picture p = shown("track_records");
  // Three filled rows of the 2-lap ten, the rest empty; the lap record line.
  for (int row = 0; row < 10; row++)
    EXPECT_EQ(bright(p, 84, 298 + 17 * row, 560, 298 + 17 * row + 15) > 30, row < 3) << row;
  EXPECT_GT(bright(p, 200, 250, 560, 266), 40);
  EXPECT_GT(count(p, 470, 24, 620, 154, 0xE8E8E8), 200);  // the record art's picture
  EXPECT_EQ(Menu_Screen(Menu_kTrackRecords)->items[2]->flags & MenuItem_kGreyed, 0);

  // 2 halved is 8, 8 doubled is 2; the lap choice byte follows.
  run(Trkstat_TrackRecords, Menu_kTrackRecords, {{200, Menu_kKeyDown}, {200, Menu_kKeyLeft}, {200, Menu_kKeyEsc}});
  EXPECT_EQ(at(FeSettings_kLaps), 8);
  EXPECT_EQ(at(FeSettings_kLapsChoice), 1);
  run(Trkstat_TrackRecords, Menu_kTrackRecords, {{200, Menu_kKeyDown}, {200, Menu_kKeyRight}, {200, Menu_kKeyEsc}});
  EXPECT_EQ(at(FeSettings_kLaps), 2);

  // Clear: asked, and on yes the file is rebuilt empty and the item greys.
  run(Trkstat_TrackRecords, Menu_kTrackRecords,
      {{200, Menu_kKeyDown}, {200, Menu_kKeyDown}, {200, Menu_kKeyEnter}, {300, 'y'}, {400, Menu_kKeyEsc}});
  TrackRecordFile f;
  ASSERT_EQ(Stattool_ReadRecords(1, &f), 1);
  EXPECT_EQ(Stattool_HasRecords(f), 0);
  EXPECT_NE(Menu_Screen(Menu_kTrackRecords)->items[2]->flags & MenuItem_kGreyed, 0);
  shown("track_records_cleared");

  // A track whose 31 entries are empty shows the clear item greyed.
  records(5, TrackRecordFile{});
  at(FeSettings_kTrackIndex) = 0;
  records(0, table());
  run(Trkstat_TrackRecords, Menu_kTrackRecords, {{200, Menu_kKeyEsc}});
  EXPECT_EQ(Menu_Screen(Menu_kTrackRecords)->items[2]->flags & MenuItem_kGreyed, 0);
  at(FeSettings_kTrackIndex) = 5;
  run(Trkstat_TrackRecords, Menu_kTrackRecords, {{200, Menu_kKeyEsc}});
  EXPECT_NE(Menu_Screen(Menu_kTrackRecords)->items[2]->flags & MenuItem_kGreyed, 0);
}

TEST_F(RecordPages, TheViewerStartsAtTheRaceChangesTracksAndNoSetting) {
  TrackRecordFile f = table();
  records(4, f);
  GameSetup_gData.TRACK = 3;  // stat index 4
  GameSetup_gData.NUMLAPS = 2;
  Menu_ApplyRules(Menu_Screen(Menu_kRecordsViewer));  // as every page does
  const FeSettings before = Front_gSettings;
  // Right and left come back to the race's track; Back leaves.
  EXPECT_EQ(run(Trkstat_ViewTrackRecords, Menu_kRecordsViewer,
                {{200, Menu_kKeyRight}, {200, Menu_kKeyLeft}, {200, Menu_kKeyDown}, {200, Menu_kKeyDown},
                 {300, Menu_kKeyEnter}}),
            Menu_kBack);
  EXPECT_EQ(std::memcmp(before.bytes, Front_gSettings.bytes, sizeof before.bytes), 0);
  const Picture p = shown("records_viewer");
  for (int row = 0; row < 10; row++)
    EXPECT_EQ(bright(p, 84, 298 + 17 * row, 560, 298 + 17 * row + 15) > 30, row < 3) << row;
  // No clear item: Enter on the second item does nothing, and a damaged
  // file shows its message and stays as it is.
  std::vector<uint8_t> junk(300, 'j');
  ScratchDir& d = dir;
  d.write("FeData/pc/stats/pac.stf", junk);
  testing::internal::CaptureStderr();
  run(Trkstat_ViewTrackRecords, Menu_kRecordsViewer,
      {{200, Menu_kKeyDown}, {200, Menu_kKeyEnter}, {200, Menu_kKeyDown}, {300, Menu_kKeyEnter}});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.read("FeData/pc/stats/pac.stf"), junk);
  const Picture q = shown("records_viewer_refused");
  EXPECT_GT(bright(q, 40, 250, 560, 266), 40);  // the message
  for (int row = 0; row < 10; row++) EXPECT_LT(bright(q, 84, 298 + 17 * row, 560, 298 + 17 * row + 15), 5) << row;
}

TEST_F(RecordPages, StatisticsGrowByARaceAndAreDrawnAsAChart) {
  at(FeSettings_kTrackIndex) = 0;
  at(FeSettings_kLaps) = 2;
  at(FeSettings_kBackward) = 0;
  at(FeSettings_kUnits) = 1;
  at(FeSettings_PlayerOffset(0, FeSettings_PlayerField::car)) = 4;
  // The first entry makes the file and goes in it; then six races, the
  // last the best.
  PlayerStatsEntry e{4, 2, 2, 6000, 12500, 50 << 16};
  EXPECT_EQ(Prhstat_AddEntry(0, 0, e), 1);
  const int32_t kLaps[6] = {6100, 5900, 6050, 5800, 5850, 5600};
  for (int32_t lap : kLaps) {
    e.bestLap = lap;
    e.raceTime = 2 * lap + 300;
    e.topVelocity = (60 << 16) - lap * 64;
    ASSERT_EQ(Prhstat_AddEntry(0, 0, e), 1);
  }
  PlayerStatsEntry h[Prhstat_kHistory];
  ASSERT_EQ(Prhstat_LoadHistory(h, 0, 4, 2), 1);
  EXPECT_EQ(h[0].bestLap, 5600);
  EXPECT_EQ(h[5].bestLap, 6100);
  EXPECT_EQ(h[6].bestLap, 6000);
  EXPECT_EQ(h[7].bestLap, 0);
  int32_t low = 0, high = 0;
  fillclip(0);
  ASSERT_EQ(Prhstat_DrawChart(h, 0, Prhstat_kBestLap, &low, &high), 1);
  EXPECT_LE(low, 5600 * 100 / 64);
  EXPECT_GE(high, 6100 * 100 / 64);
  EXPECT_EQ(low % 100, 0);  // whole seconds
  PlayerStatsEntry none[Prhstat_kHistory] = {};
  EXPECT_EQ(Prhstat_DrawChart(none, 0, Prhstat_kBestLap), 0);

  // The page on the player's car: the chart of the seven, then the measure
  // stepped to the race time.
  EXPECT_EQ(run(Prhstat_StatsScreen, Menu_kPlayerStats,
                {{300, Menu_kKeyDown}, {200, Menu_kKeyDown}, {200, Menu_kKeyDown}, {200, Menu_kKeyDown},
                 {300, Menu_kKeyEnter}}),
            Menu_kBack);
  const Picture p = shown("player_stats");
  // The grid lines and the points' yellow inside the plot area.
  EXPECT_GT(count(p, 243, 143, 628, 433, 0xAAAAAA), 2000);
  EXPECT_GT(count(p, 243, 143, 628, 433, 0xF4CC28), 150);
  // Another car has no races: no points.
  run(Prhstat_StatsScreen, Menu_kPlayerStats,
      {{200, Menu_kKeyDown}, {200, Menu_kKeyDown}, {200, Menu_kKeyRight}, {300, Menu_kKeyEsc}});
  const Picture q = shown("player_stats_empty");
  EXPECT_LT(count(q, 243, 143, 628, 433, 0xF4CC28), 10);
}

// A race the player won with a record, through the result pages: the
// summary asks the holder's name and enters the race time, the lap-times
// page stores the lap record without asking again and leads on to the
// records viewer, the records file on disk holds both, the track select
// page shows the new lap record and the player's statistics have the race.
TEST_F(RecordPages, AWonRaceSetsBothRecordsAndTheTrackSelectPageShowsThem) {
  // A 2-lap single race on the fourth track (stat index 3): the player
  // (car 0) first in 1:18.12 with a best lap of 38.00, three computer cars.
  constexpr int32_t kStat = 3, kRaceTime = 5000, kBestLap = 2432;
  Front_ClearTypedCodes();
  Postrace_ArmChecks();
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
  static carObj cars[4];  // outlives the test: the race's copy points at it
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
  // The first race on the track: its statistics file is made for it.

  // Before: no records on the track; its select page shows no lap record.
  ASSERT_EQ(Stattool_RebuildRecords(kStat, 1), 1);
  run(Trkstat_TrackSelect, Menu_kTrackSelect, {{300, Menu_kKeyDown}, {200, Menu_kKeyEnter}});
  const Picture before = shown("race_records_track_select_before");

  // The summary: the name question comes over the page once its first
  // frame is up (the records check is no longer pending then): "Ann", then
  // on to the lap times.
  afterflag(&Postrace_gPending.records, {'A', 'n', 'n', Menu_kKeyEnter, Menu_kKeyEnter});
  MenuScreen* summarypage = Menu_Screen(Menu_kSummary);
  summarypage->current = 0;
  EXPECT_NE(Results_Summary(summarypage), 0);
  feeder.join();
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
  afterflag(&Postrace_gPending.lapRecord, {Menu_kKeyEnter});
  MenuScreen* lappage = Menu_Screen(Menu_kLapTimes);
  lappage->current = 0;
  EXPECT_NE(Results_LapTimes(lappage), 0);
  feeder.join();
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
  Front_gPassStats = nullptr;
  Front_gPassStatsCount = 0;
}

}  // namespace
