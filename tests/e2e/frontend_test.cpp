// The program with the front end's data, through the shipped driver, driven
// by scripted keys, a pad and the mouse: the title, then the main menu,
// moving through the menus, a question asked and answered, and a race
// chosen in the menus raced with the set-up a text setup of the same
// choices gives. Screenshots (Alt+P) are read back from the driver and kept
// as pictures in the build tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/common/gamesetup.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/steps.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

namespace {

constexpr int kEnter = 0x1C, kEsc = 0x01, kDown = 0xE050, kRight = 0xE04D, kN = 0x31, kY = 0x15;

class FrontEnd : public FrontEndRuns {
 protected:
  // The names in a folder of the scratch tree, for a failure's message.
  std::string files(const char* folder) const {
    std::string names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir.path(folder), ec))
      names += " " + e.path().filename().string() + " (" + std::to_string(e.file_size(ec)) + " bytes)";
    return names;
  }
};

int indexof(const std::vector<std::string>& have, const std::string& s, int from = 0) {
  for (size_t i = size_t(from); i < have.size(); i++)
    if (have[i] == s) return int(i);
  return -1;
}

// Each wanted line after the one before; the first one missing, or -1.
int missingfrom(const std::vector<std::string>& have, const std::vector<std::string>& want) {
  int at = 0;
  for (size_t i = 0; i < want.size(); i++) {
    at = indexof(have, want[i], at);
    if (at < 0) return int(i);
    at++;
  }
  return -1;
}

// Pixels of the area in the highlight yellow of the menus.
int yellow(const std::vector<uint32_t>& p, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const uint32_t c = p[size_t(y) * 640 + size_t(x)];
      n += (c >> 16 & 255) > 200 && (c >> 8 & 255) > 160 && (c & 255) < 110;
    }
  return n;
}

// The main menu's item rows: text at y 120 + 40 i.
int itemyellow(const std::vector<uint32_t>& p, int item) { return yellow(p, 64, 118 + 40 * item, 300, 142 + 40 * item); }

uint32_t at(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * 640 + size_t(x)]; }

TEST_F(FrontEnd, TheTitleThenTheMainMenuMovedThroughWithKeysAPadAndThePointer) {
  // The title stays up 500 ticks or until a key; the main menu comes in
  // with a wipe and a fade.
  // Each page's steps count from its entry, so a slow page only waits.
  // Screenshots held long (Alt+P), so a loaded machine still sees both keys.
  constexpr int kHeld = 600;
  Steps s;
  s.at("title", 1500).shot(kHeld);            // 1: the title
  s.at(3000).key(kEnter);                     // ends it
  s.at("page34", 2400).shot(kHeld);           // 2: the main menu, its first item current
  s.at(3300).key(kDown).at(4000).shot(kHeld);  // 3: the second item
  s.at(4900).raw("pad axis 1 32767").at(5200).raw("pad axis 1 0").at(5800).shot(kHeld);  // 4: on from it
  // The pointer: far off to its limits, then back onto the fifth item.
  s.at(6600).raw("mouse move 2000 2000").at(7000).raw("mouse move 1500 1810").at(7400).shot(kHeld);  // 5
  s.at(8300).raw("mouse left down").at(8360).raw("mouse left up");  // opens the opponents page
  s.at("page17", 1000).shot(kHeld);           // 6: the opponents page
  s.at(1900).key(kEsc);                       // back
  s.at("page34", 1000).key(kEsc).at(2000).shot(kHeld);  // 7: the quit question
  s.at(2900).type(kN, 'n');                   // no
  s.at(3800).shot(kHeld);                     // 8: the main menu again
  s.at(4700).key(kEsc).at(5700).type(kY, 'y');  // yes
  const RunResult r = run(s);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(missingfrom(r.trace, {"Front_FrontEnd", "Front_TitleSequence", "Menu page 34", "Fe3d_TransitionIn",
                                  "Fe3d_FadeUp", "Menu page 17", "Menu page 34", "Dialog_Confirm no",
                                  "Dialog_Confirm yes", "Fe3d_FadeDown", "Fe3d_TransitionOut", "Platform_Shutdown",
                                  "exit threads=0"}),
            -1)
      << r.output;
  EXPECT_EQ(indexof(r.trace, "Race_Loop"), -1);

  const std::vector<uint32_t> title = picture(1, "title"), menu = picture(2, "main_menu"),
                              second = picture(3, "main_menu_down"), third = picture(4, "main_menu_pad"),
                              pointed = picture(5, "main_menu_pointer"), opponents = picture(6, "opponents"),
                              question = picture(7, "quit_question"), again = picture(8, "main_menu_again");
  int n = 0;
  for (const auto* p : {&title, &menu, &second, &third, &pointed, &opponents, &question, &again}) {
    n++;
    ASSERT_EQ(p->size(), 640u * 480u) << "screenshot " << n << " (run/ holds:" << files("run") << ")\n" << r.output;
  }

  // The title: an evening sky over the horizon, the road below, the name in
  // yellow above.
  const uint32_t sky = at(title, 60, 250), road = at(title, 200, 450);
  EXPECT_GT(int(sky >> 16 & 255), int(sky & 255) + 60) << std::hex << sky;
  EXPECT_LT(std::abs(int(road >> 16 & 255) - int(road & 255)), 24) << std::hex << road;
  EXPECT_GT(yellow(title, 40, 40, 600, 140), 4000);

  // The main menu: the current item in yellow, the others not; down, the
  // pad and the pointer each move it.
  // The pad's stick is read every 30 ticks: it moves the item on by one
  // or, read twice, by two (past the greyed second player).
  EXPECT_LT(itemyellow(third, 1), 10);
  EXPECT_GT(itemyellow(third, 2) + itemyellow(third, 4), 60);
  const std::vector<uint32_t>* steps[3] = {&menu, &second, &pointed};
  const int current[3] = {0, 1, 4};
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    for (int item = 0; item < 5; item++) {
      if (item == current[k])
        EXPECT_GT(itemyellow(*steps[k], item), 60) << item;
      else
        EXPECT_LT(itemyellow(*steps[k], item), 10) << item;
    }
  }
  // The opponents page is a page of its own; the question's box darkens
  // the middle of the page; answered no, the menu is back as it was.
  EXPECT_LT(yellow(opponents, 40, 24, 340, 70), yellow(menu, 40, 24, 340, 70));
  EXPECT_LT(int(at(question, 320, 240) & 255), int(at(menu, 320, 240) & 255));
  EXPECT_GT(itemyellow(again, 4), 60);
}

TEST_F(FrontEnd, ARaceChosenInTheMenusIsTheRaceATextSetupOfTheSameChoicesGives) {
  // On the main menu: the track four on (the demo's track), the opponent
  // car three on (none, so no opponents), then race. After the race the
  // results page goes back to the menu, and the program is quit.
  Steps s;
  // Keys well apart: a menu frame takes the first key waiting and drops
  // the rest. After the race, each page's keys count from its entry.
  s.at("title", 3000).key(kEnter);  // past the title
  s.at("page34", 1500).key(kDown);
  for (int i = 0; i < 4; i++) s.at(2100 + 600 * i).key(kRight);
  s.at(4500).key(kDown).at(5100).key(kDown);
  for (int i = 0; i < 3; i++) s.at(5700 + 600 * i).key(kRight);
  s.at(7500).key(kDown).at(8100).key(kEnter);
  s.at("page32", 2000).key(kEsc);
  s.at("page34", 2000).key(kEsc).at(4000).type(kY, 'y');
  const RunResult menus = run(s);
  ASSERT_EQ(menus.status, 0) << menus.output;
  EXPECT_EQ(missingfrom(menus.trace, {"Menu page 34", "Fe3d_FadeDown", "Fe3d_TransitionOut", "Front_BuildDataStream",
                                      "GameSetup_Apply", "Race_Loop", "Front_PostRace", "Menu page 32", "Menu page 34",
                                      "Dialog_Confirm yes", "exit threads=0"}),
            -1)
      << menus.output;
  EXPECT_NE(menus.output.find("Race over: 1 cars"), std::string::npos) << menus.output;
  const std::vector<uint8_t> chosen = dir.read("run/replay.rpy");
  ASSERT_GE(chosen.size(), sizeof(GameSetup)) << menus.output;

  // The same race as a text setup on the command line (no default.txt).
  std::filesystem::remove(dir.path(std::string(demotree::kPrefsFolder) + "/default.txt"));
  std::filesystem::remove(dir.path("run/replay.rpy"));
  std::string lineup = "LINEUP=0";
  for (int i = 1; i < 13; i++) lineup += "," + std::to_string(i);
  const std::string args =
      "RACETYPE=0 NUMLAPS=4 SKILL=0 STYLE=1 WILDARCADE=1 COMMMODE=0 LOCALCAR=0 CATCHUPLOGIC=0 TRACK=3 RANDOM=0 "
      "NUMCARS=1 NUMPLAYERRACECARS=1 NUMOPPONENTRACECARS=0 OPPONENTCARTYPE=15 NUMSMACKABLES=3 LANGUAGE=0 BESTLAP=0 "
      "BACKWARD=0 MIRRORED=0 WINDOWSIZE=0 GRAPHICSDETAIL=0 FEI_CARDETAIL=0 VIEWDISTANCE=0 HORIZONDISPLAY=0 "
      "INTERACTIVE=1 SGGE=0 " + lineup +
      " 'CAR[0].carType=0' 'CAR[0].carClass=GameSetup_kHuman' 'CAR[0].Transmission=1' 'CAR[0].Colour=60' "
      "'CAR[0].RampSteering=1' 'CAR[0].RampGas=1' 'CAR[0].RampBrake=1' 'CAR[0].FrontDownForce=65536' "
      "'CAR[0].RearDownForce=65536' 'CAR[0].SteeringSensitivity=65536' 'CAR[0].BrakeBias=0' "
      "'CAR[0].GearRatio=65536'";
  const RunResult text = run(Steps(), args);
  ASSERT_EQ(text.status, 0) << text.output;
  EXPECT_EQ(indexof(text.trace, "Front_TitleSequence"), -1) << text.output;
  const std::vector<uint8_t> typed = dir.read("run/replay.rpy");
  ASSERT_GE(typed.size(), sizeof(GameSetup)) << text.output;

  // Field by field the same, but for the race's random seed (the clock's).
  GameSetup a, b;
  std::memcpy(&a, chosen.data(), sizeof a);
  std::memcpy(&b, typed.data(), sizeof b);
  EXPECT_EQ(a.TRACK, 3);
  EXPECT_EQ(a.NUMCARS, 1);
  EXPECT_EQ(a.cars[0].carClass, GameSetup_kHuman);
  a.RANDOM = b.RANDOM = 0;
  for (size_t i = 0; i < sizeof a; i++)
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&a)[i], reinterpret_cast<const uint8_t*>(&b)[i]) << "byte " << i;
}

TEST_F(FrontEnd, WithTheMenusTurnedOffTheTextSetupIsRacedOnce) {
  const RunResult r = run(Steps(), "", 64, "KORVAL_MENUS=0");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(indexof(r.trace, "Front_TitleSequence"), -1) << r.output;
  EXPECT_NE(indexof(r.trace, "Race_Loop"), -1) << r.output;
  EXPECT_NE(r.output.find("Race over:"), std::string::npos) << r.output;
}

}  // namespace
