// A tournament through the program with the front end's data and the
// shipped driver: chosen on the main menu, two races run, each followed by
// the standings with the points adding up, the tournament saved on the
// files page; in a second run loaded back there and carried on with a third
// race whose standings start from the saved points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/steps.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

namespace {

constexpr int kEnter = 0x1C, kEsc = 0x01, kTab = 0x0F, kBackspace = 0x0E, kRight = 0xE04D, kY = 0x15;
int mainrow(int r) { return 130 + 40 * r; }
int subrow(int r) { return 112 + 28 * r; }

constexpr const char* kMain = "page34";
constexpr const char* kOptions = "page26";
constexpr const char* kFiles = "page25";
constexpr const char* kStandings = "page30";

class Tournament : public FrontEndRuns {
 protected:
  void SetUp() override {
    FrontEndRuns::SetUp();
    // A tournament races each track once: the demo's track (number 3) is
    // copied under the other tracks' numbers.
    for (const char* number : {"02", "04", "05", "06", "07", "08"}) copytrack(number);
  }
  void copytrack(const std::string& number) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path("GameData")))
      if (e.is_regular_file()) files.push_back(e.path());
    for (const fs::path& f : files) {
      std::string name = f.filename().string();
      bool renamed = false;
      for (const char* stem : {"Tr", "Sm", "amb"}) {
        const size_t at = name.find(std::string(stem) + "03");
        if (at == std::string::npos) continue;
        name.replace(at + std::strlen(stem), 2, number);
        renamed = true;
      }
      if (renamed) fs::copy_file(f, f.parent_path() / name, fs::copy_options::overwrite_existing);
    }
  }
};

// The main menu's track moved on by steps to the right (the menu itself
// moves off a raced one), then Race.
void race(Steps& s, int after, int steps = 0) {
  s.at(kMain, after).point(85, mainrow(1));
  // Keys well apart: a menu frame takes the first key waiting and drops
  // the rest, and a loaded machine's frame can be slow.
  for (int i = 0; i < steps; i++) s.at(kMain, after + 800 + 700 * i).key(kRight);
  s.at(kMain, after + 2000 + 700 * steps).click(85, mainrow(5));
}

// The summary, the lap times and the standings, each left by Enter on its
// first item (Tab takes the item the pointer left); the standings' first
// item leads back to the menus.
void resultpages(Steps& s) {
  for (const char* page : {"page32", "page31", kStandings})
    s.at(page, 2000).key(kTab).at(page, 2500).key(kEnter);
}

struct Standing {
  int races = -1;
  std::vector<int> points;
};
// Every "Tournament standings" trace line in order.
std::vector<Standing> standings(const RunResult& r) {
  std::vector<Standing> all;
  for (const std::string& line : r.trace) {
    int races = 0, p[8] = {};
    if (std::sscanf(line.c_str(), "Tournament standings races=%d points=%d,%d,%d,%d,%d,%d,%d,%d", &races, &p[0],
                    &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]) != 9)
      continue;
    all.push_back({races, std::vector<int>(p, p + 8)});
  }
  return all;
}

int total(const std::vector<int>& points) {
  int sum = 0;
  for (int p : points) sum += p;
  return sum;
}

int16_t le16(const std::vector<uint8_t>& b, size_t at) { return int16_t(b[at] | b[at + 1] << 8); }

TEST_F(Tournament, IsCarriedOverSeveralRacesSavedAndLoadedBackToGoOn) {
  // The race type stepped to tournament on the main menu, the first race
  // with its result pages; then Options, Files, Save Tournament, the name
  // "cup"; back and quit. (A run stays short: the harness stops a run
  // after two minutes.)
  Steps a;
  a.at("title", 3000).key(kEnter).at(kMain, 1500).point(85, mainrow(0)).at(kMain, 2300).key(kRight);
  race(a, 3000, 4);
  resultpages(a);
  a.at(kMain, 2500).click(85, mainrow(6)).at(kOptions, 2000).click(240, subrow(3));
  a.at(kFiles, 2000).click(240, subrow(0));
  // The name's dialog: its steps count from when it is up; the files page
  // is left from there too (the page is not entered again under it).
  for (int i = 0; i < 6; i++) a.at("dialog", 500 + 250 * i).key(kBackspace);
  const int scans[3] = {46, 22, 25};
  for (int i = 0; i < 3; i++) a.at("dialog", 2300 + 250 * i).type(scans[i], "cup"[i]);
  // Off the files page once the message that it is saved has gone.
  a.at("dialog", 3300).key(kEnter).at("message", 5000).key(kEsc);
  a.at(kOptions, 2000).key(kEsc).at(kMain, 2000).key(kEsc).at(kMain, 4000).type(kY, 'y');
  const RunResult first = run(a);
  ASSERT_EQ(first.status, 0) << first.output;
  const std::vector<Standing> raced = standings(first);
  ASSERT_EQ(raced.size(), 1u) << first.output;
  EXPECT_EQ(raced[0].races, 1) << first.output;
  EXPECT_GT(total(raced[0].points), 0);

  // The saved file holds the race and its points.
  const std::vector<uint8_t> saved = dir.read("FeData/pc/save/cup.tou");
  ASSERT_EQ(saved.size(), 712u);
  EXPECT_EQ(le16(saved, 704), 1);
  for (int i = 0; i < 8; i++) EXPECT_EQ(le16(saved, 688 + 2 * i), raced[0].points[i]) << "racer " << i;
  EXPECT_FALSE(dir.exists("FeData/pc/save/cup.tou.new"));

  // Second run: Options, Files, Load Tournament, the only file; on the
  // main menu (which steps off the raced track) the second race and its
  // pages, then the third; back on the menus, quit.
  Steps b;
  b.at("title", 3000).key(kEnter).at(kMain, 2000).click(85, mainrow(6)).at(kOptions, 2000).click(240, subrow(3));
  b.at(kFiles, 2000).click(240, subrow(1)).at("dialog", 1000).key(kEnter);
  race(b, 2500);
  resultpages(b);
  race(b, 2500);
  resultpages(b);
  b.at(kMain, 2500).key(kEsc).at(kMain, 4500).type(kY, 'y');
  const RunResult second = run(b);
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_TRUE(std::find(second.trace.begin(), second.trace.end(), "Fefiles_LoadTournament refused") ==
              second.trace.end())
      << second.output;
  // Each race after the saved one counts on from it: a race more, points
  // added and none lost.
  const std::vector<Standing> carried = standings(second);
  ASSERT_EQ(carried.size(), 2u) << second.output;
  const Standing* before = &raced[0];
  for (const Standing& now : carried) {
    EXPECT_EQ(now.races, before->races + 1) << second.output;
    EXPECT_GT(total(now.points), total(before->points));
    for (int i = 0; i < 8; i++) EXPECT_GE(now.points[i], before->points[i]) << "racer " << i;
    before = &now;
  }
}

}  // namespace
