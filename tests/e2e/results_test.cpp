// The result pages and the files page through the program with the front
// end's data and the shipped driver: a race chosen in the menus ends on the
// results and lap-times pages, its replay is saved on the files page, and
// in a second run that saved replay, chosen on the files page, plays back
// to the same standings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/steps.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

namespace {

constexpr int kEnter = 0x1C, kEsc = 0x01, kTab = 0x0F, kBackspace = 0x0E, kDown = 0xE050, kRight = 0xE04D, kY = 0x15;
// Where the items are: the main menu's rows, the option pages' rows.
int mainrow(int r) { return 130 + 40 * r; }
int subrow(int r) { return 112 + 28 * r; }

using Results = FrontEndRuns;

// The standings printed after the line that starts with after.
std::string standings(const std::string& output, const std::string& after) {
  const size_t from = output.find("Race over:", output.find(after));
  if (from == std::string::npos) return "";
  return output.substr(from, output.find("[TRACE]", from) - from);
}

// Each page's steps count from that page's entry (pageN+MS), so that a
// slow start or a slow race moves nothing.
constexpr const char* kMain = "page34";
constexpr const char* kOptions = "page26";
constexpr const char* kFiles = "page25";

TEST_F(Results, ARaceEndsOnItsResultPagesAndItsSavedReplayPlaysBackToTheSameStandings) {
  // The demo's track four on, the race; on the results page Enter (Tab
  // takes the item the pointer left) to the lap times, on to the menus;
  // Options, Files, Save Replay, the name "best"; back and quit.
  Steps a;
  a.at("title", 3000).key(kEnter).at(kMain, 1500).point(85, mainrow(1));
  // Keys well apart: a menu frame takes the first key waiting and drops
  // the rest, and a loaded machine's frame can be slow.
  for (int i = 0; i < 4; i++) a.at(kMain, 2300 + 700 * i).key(kRight);
  a.at(kMain, 5600).click(85, mainrow(5));
  for (const char* page : {"page32", "page31"}) a.at(page, 1500).shot().at(page, 2500).key(kTab).at(page, 3000).key(kEnter);
  a.at(kMain, 2000).click(85, mainrow(6)).at(kOptions, 2000).click(240, subrow(3));
  a.at(kFiles, 2000).click(240, subrow(3));
  // The name's dialog: its steps count from when it is up; the files page
  // is left from there too (the page is not entered again under it).
  for (int i = 0; i < 4; i++) a.at("dialog", 500 + 250 * i).key(kBackspace);
  const int scans[4] = {48, 18, 31, 20};
  for (int i = 0; i < 4; i++) a.at("dialog", 1600 + 250 * i).type(scans[i], "best"[i]);
  // Off the files page once the message that the replay is saved has gone.
  a.at("dialog", 2800).key(kEnter).at("message", 5000).key(kEsc);
  a.at(kOptions, 2000).key(kEsc).at(kMain, 2000).key(kEsc).at(kMain, 4000).type(kY, 'y');
  const RunResult first = run(a);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(hasinorder(first.trace, {"Front_PostRace", "Menu page 32", "Menu page 31", "Front_FrontEnd",
                                       "Menu page 26", "Menu page 25", "exit threads=0"}))
      << first.output;
  const std::vector<uint8_t> replay = dir.read("run/replay.rpy");
  ASSERT_FALSE(replay.empty());
  EXPECT_EQ(dir.read("FeData/pc/save/best.rpy"), replay);
  EXPECT_FALSE(dir.exists("FeData/pc/save/best.rpy.new"));

  // The pages: the title in yellow in the top band, the table's rows of
  // text on the dark panel (eight racers on the results, four laps).
  const std::vector<uint32_t> summary = picture(1, "results_summary"), laps = picture(2, "results_laptimes");
  ASSERT_EQ(summary.size(), 640u * 480u);
  ASSERT_EQ(laps.size(), 640u * 480u);
  for (const auto* page : {&summary, &laps}) EXPECT_GT(countnear(*page, 0xF4CC28, 180, 24, 460, 76, 60), 400);
  for (int row = 0; row < 8; row++)
    EXPECT_GT(countnear(summary, 0xFFFFFF, 110, 120 + 26 * row, 560, 140 + 26 * row, 40) +
                  countnear(summary, 0xF4CC28, 110, 120 + 26 * row, 560, 140 + 26 * row, 40),
              60)
        << "row " << row;
  EXPECT_LT(countnear(summary, 0xFFFFFF, 110, 120 + 26 * 8, 560, 140 + 26 * 8, 40), 10);
  for (int lap = 0; lap < 4; lap++)
    EXPECT_GT(countnear(laps, 0xFFFFFF, 200, 190 + 26 * lap, 440, 210 + 26 * lap, 40), 40) << "lap " << lap;

  // Second run: Options, Files, Watch Replay, the second entry ("best"
  // after the last race's); the replay runs and its standings are the
  // race's.
  Steps b;
  b.at("title", 3000).key(kEnter).at(kMain, 2000).click(85, mainrow(6)).at(kOptions, 2000).click(240, subrow(3));
  b.at(kFiles, 2000).click(240, subrow(4)).at("dialog", 1000).key(kDown).at("dialog", 2000).key(kEnter);
  b.at("race", 12000).key(kEsc).at("race", 14000).type(kY, 'y');
  const RunResult second = run(b);
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_TRUE(hasinorder(second.trace, {"Menu page 25", "Fefiles_WatchReplay", "Front_BuildDataStream",
                                        "Front_ReplayEnded", "Front_FrontEnd", "exit threads=0"}))
      << second.output;
  // A replay's end shows no result pages.
  EXPECT_FALSE(hasinorder(second.trace, {"Front_ReplayEnded", "Menu page 32"})) << second.output;
  const std::string raced = standings(first.output, "Front_PostRace"), replayed = standings(second.output, "Front_ReplayEnded");
  ASSERT_NE(raced.find("8 cars"), std::string::npos) << first.output;
  EXPECT_EQ(replayed, raced) << second.output;
}

}  // namespace
