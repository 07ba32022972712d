// A knockout through the program with the front end's data and the shipped
// driver: chosen with the main menu's quick change, raced, and judged on
// the knockout results page after the summary and the lap times. The race
// is cut short, so on one machine the series is lost for everybody (a race
// not run to its end), the page shows every racer as not finished, and
// going on ends the series back in the menus as a single race.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

namespace {

// Input lines by mark (title, race, pageN for a menu page's entry) and
// milliseconds after it.
struct Script {
  std::string text;
  int corner = 0;
  void add(const std::string& mark, int ms, const std::string& what) {
    text += mark + "+" + std::to_string(ms) + " " + what + "\n";
  }
  void press(const std::string& mark, int ms, int scan) {
    add(mark, ms, "key " + std::to_string(scan) + " down");
    add(mark, ms + 60, "key " + std::to_string(scan) + " up");
  }
  // The pointer runs by the mouse's motion: into the corner, then back.
  void point(const std::string& mark, int ms, int x, int y) {
    corner += 3000;
    add(mark, ms, "mouse move " + std::to_string(corner) + " " + std::to_string(corner));
    add(mark, ms + 100, "mouse move " + std::to_string(corner - (639 - x)) + " " + std::to_string(corner - (479 - y)));
  }
  void click(const std::string& mark, int ms, int x, int y) {
    point(mark, ms, x, y);
    add(mark, ms + 300, "mouse left down");
    add(mark, ms + 360, "mouse left up");
  }
  // Alt+P writes the screen as scnNNNN.tga.
  void shot(const std::string& mark, int ms) {
    add(mark, ms, "key 56 down");
    add(mark, ms + 40, "key 25 down");
    add(mark, ms + 340, "key 25 up");
    add(mark, ms + 380, "key 56 up");
  }
};

// A knockout starts on the first track; the demo's one track is copied
// to stand as the first (its files under the first track's names).
void demotrackasfirst(const ScratchDir& dir) {
  namespace fs = std::filesystem;
  std::vector<std::pair<fs::path, fs::path>> copies;
  for (const auto& e : fs::recursive_directory_iterator(dir.path("GameData"))) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    bool renamed = false;
    for (const char* stem : {"Tr0", "Sm0", "amb0"}) {
      const size_t at = name.find(std::string(stem) + "3");
      if (at == std::string::npos) continue;
      name[at + std::string(stem).size()] = '0';
      renamed = true;
    }
    if (renamed) copies.push_back({e.path(), e.path().parent_path() / name});
  }
  for (const auto& c : copies) fs::copy_file(c.first, c.second, fs::copy_options::overwrite_existing);
}

constexpr int kEnter = 0x1C, kEsc = 0x01, kTab = 0x0F, kRight = 0xE04D, kY = 0x15;
const std::string kMain = "page34", kSummary = "page32", kLaps = "page31", kKnockout = "page28";

TEST(KnockoutRun, AKnockoutChosenInTheMenusEndsOnItsResultsPage) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string error;
  ASSERT_TRUE(demotree::build(dir.root(), &error)) << error;
  ASSERT_TRUE(demotree::buildFrontEnd(dir.root(), &error)) << error;
  demotrackasfirst(dir);
  Script s;
  s.press("title", 3000, kEnter);
  // Race settings (the first row): right twice, single race to knockout.
  s.point(kMain, 1500, 85, 130);
  s.press(kMain, 2500, kRight);
  s.press(kMain, 2900, kRight);
  s.click(kMain, 4000, 85, 130 + 40 * 5);
  for (const std::string& page : {kSummary, kLaps}) {
    s.press(page, 2500, kTab);
    s.press(page, 3000, kEnter);
  }
  s.shot(kKnockout, 1500);
  s.press(kKnockout, 2500, kTab);
  s.press(kKnockout, 3000, kEnter);
  s.press(kMain, 3000, kEsc);
  s.add(kMain, 5000, "key 21 down");
  s.add(kMain, 5000, "text y");
  s.add(kMain, 5060, "key 21 up");
  installwithdriver(dir, "", kShippedDriver);
  dir.write("input.txt", {s.text.begin(), s.text.end()});
  const RunResult r = runkorval(dir, "", "KORVAL_TICKS=64 KORVAL_INPUT='" + dir.path("input.txt") + "' HOME='" + dir.root() + "'",
                                dir.path("bin/korval"));
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> want = {"Front_PostRace", "Menu page 32", "Menu page 31", "Menu page 28",
                                   "Front_FrontEnd", "Menu page 34", "exit threads=0"};
  size_t at = 0;
  for (const std::string& w : want) {
    while (at < r.trace.size() && r.trace[at] != w) at++;
    EXPECT_LT(at, r.trace.size()) << "no " << w << " in order\n" << r.output;
    at++;
  }
  // The page: the nine racers of a knockout, each line with "Did not
  // finish" right-aligned at x 560; nothing below the last.
  const std::vector<uint32_t> page = shotpixels(dir.read("run/scn0001.tga"), "knockout_run_results");
  ASSERT_EQ(page.size(), 640u * 480u);
  int rows = 0;
  for (int row = 0; row < 12; row++)
    rows += countnear(page, 0xFFFFFF, 400, 122 + 26 * row, 560, 140 + 26 * row, 40) +
                countnear(page, 0xF4CC28, 400, 122 + 26 * row, 560, 140 + 26 * row, 40) >
            60;
  EXPECT_EQ(rows, 9);
  // After it the menus ran a single race's settings: no knockout left.
  EXPECT_EQ(r.output.find("Menu page 27"), std::string::npos);
}

}  // namespace
