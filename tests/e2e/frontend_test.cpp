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
#include "tests/sys/runcommand.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"
#include "tools/lib/fileio.h"
#include "tools/lib/pngwriter.h"

namespace {

struct Session {
  int status = -1;
  std::string output;
  std::vector<std::string> trace;
};

// The scripted session of one run, built step by step in milliseconds from
// the title's start, or from a menu page's entry once from() names it.
class Script {
 public:
  Script& from(const char* page) {
    mark_ = page;
    return *this;
  }
  Script& at(int ms) {
    ms_ = ms;
    return *this;
  }
  Script& key(int scan, int hold = 60) {
    line(when(ms_) + " key " + std::to_string(scan) + " down");
    line(when(ms_ + hold) + " key " + std::to_string(scan) + " up");
    return *this;
  }
  // A character key: its down, the text it gives, its up.
  Script& type(int scan, const char* text) {
    line(when(ms_) + " key " + std::to_string(scan) + " down");
    line(when(ms_) + " text " + text);
    line(when(ms_ + 60) + " key " + std::to_string(scan) + " up");
    return *this;
  }
  // Alt+P, held long enough that a loaded machine's front end still sees
  // both keys down at once (a page's transition or a dialog's slide does
  // not look at the keys).
  Script& shot() {
    line(when(ms_) + " key 56 down");
    line(when(ms_ + 40) + " key 25 down");
    line(when(ms_ + 640) + " key 25 up");
    line(when(ms_ + 680) + " key 56 up");
    return *this;
  }
  Script& raw(const std::string& what) {
    line(when(ms_) + " " + what);
    return *this;
  }
  std::string text() const { return text_; }

 private:
  // Times count from the mark, however long start-up took.
  std::string when(int ms) const { return std::string(mark_) + "+" + std::to_string(ms); }
  void line(const std::string& l) { text_ += l + "\n"; }
  const char* mark_ = "title";
  int ms_ = 0;
  std::string text_;
};

constexpr int kEnter = 0x1C, kEsc = 0x01, kDown = 0xE050, kRight = 0xE04D, kN = 0x31, kY = 0x15;

class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    std::string error;
    ASSERT_TRUE(demotree::build(dir.root(), &error)) << error;
    ASSERT_TRUE(demotree::buildFrontEnd(dir.root(), &error)) << error;
    // The program beside its module and the shipped driver, in a window.
    dir.mkdirs("bin/drivers/d3d7drv");
    dir.mkdirs("run");
    std::filesystem::copy_file(KORVAL_EXE, dir.path("bin/korval"));
    std::filesystem::copy_file(KORVAL_MODULE, dir.path("bin/korval.p"));
    std::filesystem::copy_file(DX8DRV, dir.path("bin/drivers/d3d7drv/d3d8drv.so"));
    const std::string ini = "[KORVAL]\nBraxelDriver=d3d7drv\nWindowedMode=1\n";
    dir.write("bin/korval.ini", {ini.begin(), ini.end()});
    const std::string braxel = "[BRAXEL]\nFile=D3D8DRV.SO\nType=D3D\n";
    dir.write("bin/drivers/d3d7drv/braxel.ini", {braxel.begin(), braxel.end()});
  }

  // The video driver: offscreen, or the one KORVAL_E2E_VIDEO names (x11
  // under a virtual display).
  static std::string video() {
    const char* v = std::getenv("KORVAL_E2E_VIDEO");
    return v && v[0] ? v : "offscreen";
  }

  Session run(const Script& script, const std::string& args = "", int ticks = 64, const std::string& env = "") {
    const std::string s = script.text();
    dir.write("input.txt", {s.begin(), s.end()});
    // The menus draw whole pages of tiles every frame: on the rasteriser
    // with a JIT, and without the leak checker (whose slow unwinding shares
    // a lock with that JIT); the race's own runs check the program's leaks.
    const std::string cmd = "cd '" + dir.path("run") + "' && env -u GALLIUM_DRIVER ASAN_OPTIONS=detect_leaks=0 KORVAL_TICKS=" +
                            std::to_string(ticks) + " " + env + " KORVAL_INPUT='" + dir.path("input.txt") + "' KORVAL_DATA='" +
                            dir.root() + "' KORVAL_TRACE=1 HOME='" + dir.root() + "' XDG_RUNTIME_DIR='" + dir.root() +
                            "' SDL_VIDEODRIVER=" + video() + " SDL_AUDIODRIVER=dummy timeout -k 5 150 '" +
                            dir.path("bin/korval") + "' " + args + " 2>&1";
    Session r;
    r.status = runcommand(cmd, &r.output);
    r.trace = tracelines(r.output);
    return r;
  }

  // Screenshot n of the run as 0x00RRGGBB pixels, 640 x 480 (empty when it
  // is not one), kept as a picture.
  std::vector<uint32_t> shot(int n, const char* name) {
    char file[32];
    std::snprintf(file, sizeof file, "run/scn%04d.tga", n);
    std::vector<uint32_t> rgb;
    if (!dir.exists(file)) return rgb;
    const std::vector<uint8_t> tga = dir.read(file);
    if (tga.size() < 18) return rgb;
    const int w = tga[12] | tga[13] << 8, h = tga[14] | tga[15] << 8, bytes = tga[16] / 8;
    if (w != 640 || h != 480 || (bytes != 2 && bytes != 4) || tga.size() != size_t(18 + w * h * bytes)) {
      refused += std::string(" ") + file + " " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                 std::to_string(bytes * 8) + " in " + std::to_string(tga.size()) + " bytes";
      return rgb;
    }
    for (size_t at = 18; at < tga.size(); at += size_t(bytes)) {
      if (bytes == 4) {
        rgb.push_back(uint32_t(tga[at + 2]) << 16 | tga[at + 1] << 8 | tga[at]);
      } else {
        const uint32_t v = tga[at] | tga[at + 1] << 8;
        rgb.push_back((v >> 10 & 31) * 255 / 31 << 16 | (v >> 5 & 31) * 255 / 31 << 8 | (v & 31) * 255 / 31);
      }
    }
    std::filesystem::create_directories(FRONTEND_PICTURES);
    writefile((std::string(FRONTEND_PICTURES) + "/" + name + ".png").c_str(), pngfromrgb(640, 480, rgb));
    return rgb;
  }

  std::string refused;  // the screenshots that did not read, for a failure's message
  // The names in a folder of the scratch tree, for a failure's message.
  std::string files(const char* folder) const {
    std::string names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir.path(folder), ec))
      names += " " + e.path().filename().string();
    return names;
  }

  ScratchDir dir;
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
  Script s;
  s.at(1500).shot();                          // 1: the title
  s.at(3000).key(kEnter);                     // ends it
  s.from("page34").at(2400).shot();           // 2: the main menu, its first item current
  s.at(3300).key(kDown).at(4000).shot();      // 3: the second item
  s.at(4900).raw("pad axis 1 32767").at(5200).raw("pad axis 1 0").at(5800).shot();  // 4: on from it
  // The pointer: far off to its limits, then back onto the fifth item.
  s.at(6600).raw("mouse move 2000 2000").at(7000).raw("mouse move 1500 1810").at(7400).shot();  // 5
  s.at(8300).raw("mouse left down").at(8360).raw("mouse left up");  // opens the opponents page
  s.from("page17").at(1000).shot();           // 6: the opponents page
  s.at(1900).key(kEsc);                       // back
  s.from("page34").at(1000).key(kEsc).at(2000).shot();  // 7: the quit question
  s.at(2900).type(kN, "n");                   // no
  s.at(3800).shot();                          // 8: the main menu again
  s.at(4700).key(kEsc).at(5700).type(kY, "y");  // yes
  Session r = run(s);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(missingfrom(r.trace, {"Front_FrontEnd", "Front_TitleSequence", "Menu page 34", "Fe3d_TransitionIn",
                                  "Fe3d_FadeUp", "Menu page 17", "Menu page 34", "Dialog_Confirm no",
                                  "Dialog_Confirm yes", "Fe3d_FadeDown", "Fe3d_TransitionOut", "Platform_Shutdown",
                                  "exit threads=0"}),
            -1)
      << r.output;
  EXPECT_EQ(indexof(r.trace, "Race_Loop"), -1);

  const std::vector<uint32_t> title = shot(1, "title"), menu = shot(2, "main_menu"), second = shot(3, "main_menu_down"),
                              third = shot(4, "main_menu_pad"), pointed = shot(5, "main_menu_pointer"),
                              opponents = shot(6, "opponents"), question = shot(7, "quit_question"),
                              again = shot(8, "main_menu_again");
  int n = 0;
  for (const auto* p : {&title, &menu, &second, &third, &pointed, &opponents, &question, &again}) {
    n++;
    ASSERT_EQ(p->size(), 640u * 480u) << "screenshot " << n << " (run/ holds:" << files("run") << ";" << refused << ")\n" << r.output;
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
  Script s;
  // Keys well apart: a menu frame takes the first key waiting and drops
  // the rest. After the race, each page's keys count from its entry.
  s.at(3000).key(kEnter);  // past the title
  s.from("page34").at(1500).key(kDown);
  for (int i = 0; i < 4; i++) s.at(2100 + 600 * i).key(kRight);
  s.at(4500).key(kDown).at(5100).key(kDown);
  for (int i = 0; i < 3; i++) s.at(5700 + 600 * i).key(kRight);
  s.at(7500).key(kDown).at(8100).key(kEnter);
  s.from("page32").at(2000).key(kEsc);
  s.from("page34").at(2000).key(kEsc).at(4000).type(kY, "y");
  Session menus = run(s);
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
  Session text = run(Script(), args);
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
  Session r = run(Script(), "", 64, "KORVAL_MENUS=0");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(indexof(r.trace, "Front_TitleSequence"), -1) << r.output;
  EXPECT_NE(indexof(r.trace, "Race_Loop"), -1) << r.output;
  EXPECT_NE(r.output.find("Race over:"), std::string::npos) << r.output;
}

}  // namespace
