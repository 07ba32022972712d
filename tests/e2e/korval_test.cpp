// The program itself, run headless on a data folder holding a text setup:
// start-up in its order, one race from the setup, the post-race screens,
// shutdown in its order and a clean exit with no thread left behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/common/gamesetup.h"
#include "tests/e2e/demofixture.h"
#include "tests/e2e/harness.h"
#include "tests/sys/runcommand.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"
#include "tools/lib/fileio.h"
#include "tools/lib/pngwriter.h"

namespace {

// Position of want[i] in have, each after the previous one; the index of
// the first one missing, or -1 when all are there in order.
int missingfrom(const std::vector<std::string>& have, const std::vector<std::string>& want) {
  size_t k = 0;
  for (size_t i = 0; i < want.size(); i++) {
    while (k < have.size() && have[k] != want[i]) k++;
    if (k == have.size()) return static_cast<int>(i);
    k++;
  }
  return -1;
}

int count(const std::vector<std::string>& have, const std::string& s) {
  int n = 0;
  for (const auto& h : have) n += h == s;
  return n;
}

using Korval = DemoTreeTest;

TEST_F(Korval, StartsRacesAndShutsDownInOrder) {
  RunResult r = runkorval(dir);
  ASSERT_EQ(r.status, 0) << r.output;

  const std::vector<std::string> startup = {
      "Platform_Startup", "checkinstance", "Platform_CheckResources", "initmemman", "SST_SLIDETECT", "initlib",
      "initkeyhook filter", "setwinhandler power", "NET_InstallHooks", "inittimer", "initkeyhook",
      "Platform_LoadConfig", "initasync", "QZInput_Create", "Front_LoadConfig", "Audio_InitSound",
      "PACKET_ResetLink", "Input_StartThread", "Controls_LoadCalibration", "Fe3d_Init", "chromakeymode",
      "driver states", "Clip_InitReciprocalTable", "Mem_RecordLargestFree", "RaceView_InitProgram"};
  EXPECT_EQ(missingfrom(r.trace, startup), -1) << r.output;

  const std::vector<std::string> race = {
      "Front_FrontEnd", "MinFront_BuildSetupStream(1)", "Front_BuildDataStream", "GameSetup_Apply",
      "Replay_BeginRace", "Input_StartTimer", "Race_Init", "SimQueue_StartLink", "Fe3d_Shutdown",
      "Race_ClearRestartFlag", "SimQueue_Reset", "Race_Loop", "Fe3d_Init(1,1)", "Replay_EndRace", "Input_StopTimer",
      "Front_PostRace", "Front_FrontEnd"};
  EXPECT_EQ(missingfrom(r.trace, race), -1) << r.output;
  EXPECT_EQ(count(r.trace, "Race_Loop"), 1);
  EXPECT_EQ(count(r.trace, "Front_FrontEnd"), 2);

  const std::vector<std::string> shutdown = {
      "BRAXEL_pageflip", "RaceView_Shutdown", "Platform_Shutdown", "Platform_SaveConfig",
      "Controls_FreeCalibration", "Audio_Shutdown", "Input_StopThread", "removekeyhook", "ForceFb_Close",
      "QZInput_Release", "BRAXEL_restore", "Glide_FreeExtensions", "exit"};
  EXPECT_EQ(missingfrom(r.trace, shutdown), -1) << r.output;
  // The last exit handler finds every thread of the program ended.
  ASSERT_FALSE(r.trace.empty());
  EXPECT_EQ(r.trace.back(), "exit threads=0") << r.output;
  EXPECT_NE(r.output.find("Race over"), std::string::npos);
}

TEST_F(Korval, TheDemoRaceEndsWithItsStandings) {
  // Ten seconds of racing after the countdown; nobody drives the player's
  // car, the computer drivers are under way when the time runs out.
  RunResult r = runkorval(dir, "", "KORVAL_TICKS=1152");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Race over: 6 cars"), std::string::npos) << r.output;
  // The opponents are placed 1 to 3 with their estimated times; the
  // player, who never left the grid, is retired and last of the racers.
  int opponents = 0;
  for (const char* place : {"   1. car", "   2. car", "   3. car"}) {
    size_t at = r.output.find(place);
    ASSERT_NE(at, std::string::npos) << r.output;
    std::string line = r.output.substr(at, r.output.find('\n', at) - at);
    EXPECT_NE(line.find("computer finished"), std::string::npos) << line;
    EXPECT_EQ(line.find("0:00.00"), std::string::npos) << line;
    opponents++;
  }
  EXPECT_EQ(opponents, demotree::kOpponents);
  EXPECT_NE(r.output.find("   4. car  0  MCF1 player   retired  0:00.00"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("traffic\n"), std::string::npos) << r.output;
}

TEST_F(Korval, TheRaceIsHeardThroughTheSoundDriver) {
  // SDL's disk output keeps what the sound driver played: the countdown and
  // the start of the race, loud enough and never clipped.
  const std::string raw = dir.path("sound.raw");
  RunResult r = runkorval(dir, "", "KORVAL_TICKS=700 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(readfile(raw.c_str(), &bytes));
  // 16-bit stereo at 22050 Hz, as the game asks the driver for.
  const size_t frames = bytes.size() / 4;
  ASSERT_GT(frames, 22050u * 5) << "the race's ten seconds were not played";
  // The loading screens before the race are quiet; from the countdown on
  // every second is heard.
  double sum = 0, peak = 0;
  size_t loud = 0, seconds = 0;
  for (size_t s = 0; s + 22050 <= frames; s += 22050) {
    double second = 0;
    for (size_t i = s; i < s + 22050; ++i)
      for (int c = 0; c < 2; ++c) {
        const double v = int16_t(bytes[4 * i + 2 * c] | bytes[4 * i + 2 * c + 1] << 8) / 32768.0;
        second += v * v;
        peak = std::max(peak, std::fabs(v));
      }
    const bool heard = std::sqrt(second / 44100) > 0.02;
    if (!heard && loud == 0) continue;
    sum += second;
    seconds += 1;
    loud += heard;
  }
  ASSERT_GT(seconds, 5u) << "the race's ten seconds were not heard";
  EXPECT_GT(std::sqrt(sum / (seconds * 22050 * 2)), 0.02);
  EXPECT_GE(loud, seconds - 1) << "silent seconds";
  EXPECT_LT(peak, 0.99);
}

TEST_F(Korval, RaceComesFromTheTextSetupAndTheCommandLine) {
  // The command line comes after default.txt.
  // The set-up's TIME is kept as a value and limits nothing.
  RunResult r = runkorval(dir, "NUMLAPS=5 TIME=32");
  ASSERT_EQ(r.status, 0) << r.output;
  // The race's replay holds the applied set-up at its start.
  std::vector<uint8_t> replay = dir.read("run/replay.rpy");
  ASSERT_GE(replay.size(), 1456u) << r.output;
  EXPECT_EQ(le32(replay, 0x004), 5);  // NUMLAPS
  EXPECT_EQ(le32(replay, 0x024), demotree::kTrack);  // TRACK
  EXPECT_EQ(le32(replay, 0x068), demotree::kCars);   // NUMCARS
  EXPECT_EQ(le32(replay, offsetof(GameSetup, TIME)), 32);  // as given
  // The loop ran the tick limit: 64 simulation ticks.
  EXPECT_EQ(le32(replay, 1456), 64);
}

TEST_F(Korval, DisplayGammaSurvivesARun) {
  // 2.0 is kept; the saved file holds it again.
  dir.write("FeData/pc/config/platcfg.dat", {0x00, 0x00, 0x00, 0x40});
  RunResult r = runkorval(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(dir.read("FeData/pc/config/platcfg.dat"), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x40}));
  // Out of range: the default 1.5 is saved in its place.
  dir.write("FeData/pc/config/platcfg.dat", {0x0A, 0xD7, 0x13, 0x40});  // 2.31
  r = runkorval(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(dir.read("FeData/pc/config/platcfg.dat"), (std::vector<uint8_t>{0x00, 0x00, 0xC0, 0x3F}));
}

TEST_F(Korval, TheDisplayChoicesOfConfigDatComeBackAfterARace) {
  // The first run writes the file; the player's choices are then changed
  // in it (view size 2, view distance 1, car detail 1, no horizon), and a
  // race that does not touch them saves them back as they were.
  ASSERT_EQ(runkorval(dir).status, 0);
  std::vector<uint8_t> config = dir.read("FeData/pc/config/config.dat");
  ASSERT_GT(config.size(), 0x132u);
  config[0x12E] = 2;
  config[0x130] = 1;
  config[0x131] = 1;
  config[0x132] = 0;
  dir.write("FeData/pc/config/config.dat", config);
  RunResult r = runkorval(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<uint8_t> after = dir.read("FeData/pc/config/config.dat");
  ASSERT_EQ(after.size(), config.size());
  EXPECT_EQ(after[0x12E], 2);
  EXPECT_EQ(after[0x130], 1);
  EXPECT_EQ(after[0x131], 1);
  EXPECT_EQ(after[0x132], 0);
}

TEST_F(Korval, TheLoadedRaceHasItsTrackTexturesAndCarArt) {
  // Six cars and three objects, every one with its art; the demo track's
  // texture file gives a record for each of its shapes.
  auto artline = [](const RunResult& r) {
    const auto line = std::find_if(r.trace.begin(), r.trace.end(),
                                   [](const std::string& t) { return t.rfind("race art ", 0) == 0; });
    return line == r.trace.end() ? std::string() : *line;
  };
  RunResult r = runkorval(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  int textures = -1, art = -1, cars = -1;
  ASSERT_EQ(std::sscanf(artline(r).c_str(), "race art textures %d cars %d/%d", &textures, &art, &cars), 3)
      << r.output;
  EXPECT_GT(textures, 0);
  EXPECT_EQ(cars, demotree::kCars + 3);
  EXPECT_EQ(art, cars);
  // Without the texture file the track has none.
  std::filesystem::remove(dir.path("GameData/Tracks/se/Tr030.qfs"));
  r = runkorval(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(artline(r).rfind("race art textures 0 ", 0), 0u) << r.output;
}

// ---- Input, pictures and the pause menu ----------------------------------------

// A key pressed and let go at ms (PC set-1 scan codes).
std::string tap(int ms, int scan, const std::string& from = "") {
  return from + std::to_string(ms) + " key " + std::to_string(scan) + " down\n" + from + std::to_string(ms + 60) +
         " key " + std::to_string(scan) + " up\n";
}
// A tap ms after the race's start, however long the loading took.
std::string racetap(int ms, int scan) { return tap(ms, scan, "race+"); }

constexpr int kEsc = 0x01, kTab = 0x0F, kEnter = 0x1C, kUp = 0xE048, kDown = 0xE050, kLeft = 0xE04B, kF3 = 0x3D;

TEST_F(Korval, TheScreenshotKeyWritesTheFrameAsATgaFile) {
  RunResult r = runscripted(dir, racetap(500, kTab), 64 * 3);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<uint8_t> tga = dir.read("DESKTOP/korval01.tga");
  ASSERT_EQ(tga.size(), 614418u) << r.output;
  EXPECT_EQ(tga[1], 0);     // no colour map
  EXPECT_EQ(tga[2], 2);     // true colour
  EXPECT_EQ(le32(tga, 12), 640 | 480 << 16);
  EXPECT_EQ(tga[16], 16);
  EXPECT_EQ(tga[17], 0x20);  // top row first
  // The memory driver's frame holds its test card (a cleared frame): pixel
  // (x, y) is x + 640 y in 5-6-5, stored as 5-5-5.
  for (int32_t at : {0, 1, 641, 480 * 640 - 1}) {
    const uint16_t card = uint16_t(at);
    const uint16_t want = uint16_t((card >> 1 & 0x7FE0) | (card & 0x1F));
    EXPECT_EQ(tga[18 + 2 * at] | tga[19 + 2 * at] << 8, want) << at;
  }
  EXPECT_FALSE(dir.exists("DESKTOP/korval02.tga"));
}

TEST_F(Korval, ShotsAtSetTicksShowTheSameFramesInEveryRun) {
  // The race holds its ticks at a listed tick until that frame is written,
  // so two runs write the same files.
  std::vector<std::vector<uint8_t>> first;
  for (int run = 0; run < 2; run++) {
    dir.mkdirs("shots");
    RunResult r = runscripted(dir, "", 300, kShippedDriver, "WindowedMode=1\n",
                              "KORVAL_SHOTS='" + dir.path("shots") + "' KORVAL_SHOT_TICKS=64,200");
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::vector<uint8_t>> shots;
    for (const char* name : {"shots/tick00064.tga", "shots/tick00200.tga"}) {
      shots.push_back(dir.read(name));
      ASSERT_EQ(shots.back().size(), 18u + 640 * 480 * 4) << name << r.output;
    }
    EXPECT_FALSE(dir.exists("shots/tick00300.tga"));
    if (run == 0) first = shots;
    else EXPECT_TRUE(shots == first);
    std::filesystem::remove_all(dir.path("shots"));
    std::filesystem::remove_all(dir.path("bin"));
  }
  // A list out of order is refused, and nothing is written.
  dir.mkdirs("shots");
  RunResult r = runscripted(dir, "", 100, kShippedDriver, "WindowedMode=1\n",
                            "KORVAL_SHOTS='" + dir.path("shots") + "' KORVAL_SHOT_TICKS=64,32");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("KORVAL_SHOT_TICKS wants ascending tick numbers"), std::string::npos) << r.output;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("shots")));
}

TEST_F(Korval, TheShippedDriverStartsAndItsFramesAreReadBack) {
  // A screenshot of the race's screen, then Esc pauses and a second one is
  // taken in the pause; the menu's "continue" lets the race run out. The
  // race draws its instruments over the clear, the pause its menu.
  // The keys count from the race's start, after the loading screens.
  RunResult r = runscripted(dir, racetap(500, kTab) + racetap(6000, kEsc) + racetap(7000, kTab) + racetap(7800, kEnter),
                            64 * 16,
                            kShippedDriver);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(missingfrom(r.trace, {"initlib", "driver states", "Race_CheckPause paused"}), -1) << r.output;
  const std::vector<uint8_t> first = dir.read("DESKTOP/korval01.tga"), second = dir.read("DESKTOP/korval02.tga");
  const std::vector<uint32_t> cleared = shotpixels(first, "shipped_cleared");
  const std::vector<uint32_t> paused = shotpixels(second, "shipped_paused");
  ASSERT_EQ(cleared.size(), 640u * 480u) << r.output;
  ASSERT_EQ(paused.size(), 640u * 480u) << r.output;
  // The window's target has the desktop's 32 bits, and the screen took
  // them: the frame read back is the driver's, its opaque alpha and all,
  // where a read that did not happen leaves zeros.
  ASSERT_EQ(first[16], 32) << r.output;
  size_t opaque = 0;
  for (size_t at = 18 + 3; at < first.size(); at += 4) opaque += first[at] == 0xFF;
  EXPECT_EQ(opaque, 640u * 480u);
  // The camera's view of the world covers most of the screen: less than
  // half of it keeps the clear's background colour (the horizon's).
  EXPECT_LT(std::count(cleared.begin(), cleared.end(), 0x3A6CC6u), 640 * 480 / 2);
  EXPECT_NE(paused, cleared);
}

TEST_F(Korval, TheHudAndThePauseMenuAppearInTheScreenshots) {
  // A screenshot while the race runs, Esc, a screenshot of the pause menu,
  // down to "restart" and a third one, then "continue" with the pause key
  // (the keys count from the race's start).
  // F3 in the pause holds the pause camera still, so the two menu shots
  // show the same view behind the menu.
  const std::string script = racetap(500, kTab) + racetap(6000, kEsc) + racetap(6500, kF3) + racetap(7000, kTab) +
                             racetap(7300, kDown) + racetap(7700, kTab) + racetap(8200, kEsc);
  RunResult r = runscripted(dir, script, 64 * 16, kShippedDriver);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(missingfrom(r.trace, {"Race_CheckPause paused", "Race_Paused continue"}), -1) << r.output;
  const std::vector<uint32_t> race = shotpixels(dir.read("DESKTOP/korval01.tga"), "hud_racing");
  const std::vector<uint32_t> menu = shotpixels(dir.read("DESKTOP/korval02.tga"), "hud_paused");
  const std::vector<uint32_t> restart = shotpixels(dir.read("DESKTOP/korval03.tga"), "hud_paused_restart");
  ASSERT_EQ(race.size(), 640u * 480u) << r.output;
  ASSERT_EQ(menu.size(), 640u * 480u) << r.output;
  ASSERT_EQ(restart.size(), 640u * 480u) << r.output;
  // The instruments: the lap time, lap and position in white under the
  // mirror, the speed in amber beside the rev bar's grey panels, the map's
  // outline at the bottom right.
  EXPECT_GT(countnear(race, 0xFFFFFF, 540, 128, 626, 214, 30), 200);
  EXPECT_GT(countnear(race, 0xFFC020, 184, 20, 282, 44, 40), 40);
  EXPECT_GT(countnear(race, 0x525552, 10, 32, 53, 57, 12), 200);
  EXPECT_GT(countnear(race, 0xE0E0E0, 537, 323, 634, 450, 16), 100);
  // The pause menu over the paused view: the title in white, the chosen
  // row bright, the others dim; after "down" the next row is the bright one.
  EXPECT_GT(countnear(menu, 0xFFFFFF, 255, 48, 385, 77, 30), 200);
  // Outside the menu's panel the held camera's view is the same in both.
  int32_t same = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 64; x++) same += menu[size_t(y) * 640 + x] == restart[size_t(y) * 640 + x];
  EXPECT_GT(same, 64 * 480 * 9 / 10);
  // The row's letters, summed: the light of the whole row.
  auto light = [](const std::vector<uint32_t>& p, int y) {
    int64_t n = 0;
    for (int yy = y; yy < y + 24; yy++)
      for (int x = 134; x < 330; x++) {
        const uint32_t c = p[size_t(yy) * 640 + x];
        n += (c >> 16 & 255) + (c >> 8 & 255) + (c & 255);
      }
    return n;
  };
  // The chosen row is drawn brighter than when it is not chosen.
  EXPECT_GT(light(menu, 124), light(restart, 124) + 20000) << "continue";
  EXPECT_GT(light(restart, 159), light(menu, 159) + 20000) << "restart";
}

// The "video mode" trace line, empty when there is none.
std::string videomode(const RunResult& r) {
  const auto line = std::find_if(r.trace.begin(), r.trace.end(),
                                 [](const std::string& t) { return t.rfind("video mode ", 0) == 0; });
  return line == r.trace.end() ? std::string() : *line;
}

TEST_F(Korval, TheShippedDriverRunsInTheModeTheSettingsChoose) {
  // 800x600 in a window: the driver lists it at 32 bits, the screen takes
  // its depth, and the screenshot is the whole display.
  RunResult r = runscripted(dir, racetap(500, kTab), 64 * 8, kShippedDriver, "Resolution=3\nWindowedMode=1\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(videomode(r).rfind("video mode 800x600x32 (mode ", 0), 0u) << r.output;
  EXPECT_NE(videomode(r).find(") window 800x600"), std::string::npos) << videomode(r);
  const std::vector<uint8_t> tga = dir.read("DESKTOP/korval01.tga");
  ASSERT_EQ(tga.size(), 18u + 800 * 600 * 4) << r.output;
  EXPECT_EQ(le32(tga, 12), 800 | 600 << 16);
  EXPECT_EQ(tga[16], 32);
  // Every pixel read back is the driver's: opaque, where an unread one
  // would be zero.
  size_t opaque = 0;
  for (size_t at = 18 + 3; at < tga.size(); at += 4) opaque += tga[at] == 0xFF;
  EXPECT_EQ(opaque, 800u * 600u);
}

TEST_F(Korval, TheDirect3D5DriverRunsTheGameInTheModeTheSettingsChoose) {
  // The settings name the older driver's folder: the game starts in the
  // mode they choose, and its screenshot is that driver's frame, read
  // back whole.
  RunResult r = runscripted(dir, racetap(500, kTab), 64 * 3, kD3D5Driver, "Resolution=3\nWindowedMode=1\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(missingfrom(r.trace, {"initlib", "driver states"}), -1) << r.output;
  EXPECT_EQ(videomode(r).rfind("video mode 800x600x32 (mode ", 0), 0u) << r.output;
  const std::vector<uint8_t> tga = dir.read("DESKTOP/korval01.tga");
  ASSERT_EQ(tga.size(), 18u + 800 * 600 * 4) << r.output;
  EXPECT_EQ(le32(tga, 12), 800 | 600 << 16);
  // The frame read back whole, with the opaque alpha of a target (a read
  // that did not happen leaves zeros). The camera's view of the world
  // covers most of the screen: less than half keeps the clear's background
  // colour (the horizon's).
  size_t background = 0, opaque = 0;
  for (size_t at = 18; at + 3 < tga.size(); at += 4) {
    opaque += tga[at + 3] == 0xFF;
    background += tga[at] == 0xC6 && tga[at + 1] == 0x6C && tga[at + 2] == 0x3A;
  }
  EXPECT_EQ(opaque, 800u * 600u);
  EXPECT_LT(background, 800u * 600u / 2);
}

TEST_F(Korval, AModeTheDriverLacksFallsBackTo640x480) {
  RunResult r = runscripted(dir, racetap(500, kTab), 64 * 3, kMemoryDriver, "Resolution=3\nWindowedMode=1\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(videomode(r).rfind("video mode 640x480x16 (mode 1)", 0), 0u) << r.output;
  const std::vector<uint8_t> tga = dir.read("DESKTOP/korval01.tga");
  ASSERT_EQ(tga.size(), 614418u) << r.output;
  EXPECT_EQ(le32(tga, 12), 640 | 480 << 16);
  EXPECT_EQ(tga[16], 16);
}

TEST_F(Korval, TheSettingsShowInWhatTheDriverReceives) {
  // The driver folder the settings name is the one bound (its driver
  // writes the log); the windowed flag, the mode switch, the line width and
  // the filter follow the settings.
  struct Case {
    const char* settings;
    std::vector<std::string> want;  // in this order
    std::vector<std::string> absent;
  } const cases[] = {
      {"Resolution=3\nWindowedMode=1\nFiltering=0\n",
       {"setstate(25,P);", "setstate(19,P);setstate(18,1);", "setvideomode(1,2,1);setstate(16,1);setstate(7,0);"},
       {}},
      {"WindowedMode=0\n",
       {"setstate(25,P);", "setstate(19,P);setstate(18,0);", "setvideomode(1,2,1);setstate(16,1);"},
       {"setstate(7,0);"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    std::filesystem::remove_all(dir.path("bin"));
    std::filesystem::remove(dir.path("driver.log"));
    RunResult r = runscripted(dir, "", 64, kMemoryDriver, c.settings);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> bytes = dir.read("driver.log");
    const std::string log(bytes.begin(), bytes.end());
    size_t at = 0;
    for (const std::string& w : c.want) {
      at = log.find(w, at);
      ASSERT_NE(at, std::string::npos) << w << "\n" << log;
    }
    for (const std::string& a : c.absent) EXPECT_EQ(log.find(a), std::string::npos) << a << "\n" << log;
  }
}

TEST_F(Korval, ClassicTexturesComeFromTheirOwnFolder) {
  // The demo tree has its track textures in the usual folder only: with
  // classic textures the track has none, until the classic folder holds
  // the file.
  auto textures = [](const RunResult& r) {
    int n = -1;
    for (const std::string& t : r.trace)
      if (std::sscanf(t.c_str(), "race art textures %d", &n) == 1) break;
    return n;
  };
  RunResult r = runscripted(dir, "", 64, kMemoryDriver, "ClassicTextures=1\nWindowedMode=1\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(textures(r), 0) << r.output;
  dir.mkdirs("GameData/Tracks/pc");
  std::filesystem::copy_file(dir.path("GameData/Tracks/se/Tr030.qfs"), dir.path("GameData/Tracks/pc/Tr030.qfs"));
  std::filesystem::remove(dir.path("GameData/Tracks/se/Tr030.qfs"));
  std::filesystem::remove_all(dir.path("bin"));
  r = runscripted(dir, "", 64, kMemoryDriver, "ClassicTextures=1\nWindowedMode=1\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_GT(textures(r), 0) << r.output;
}

TEST_F(Korval, TheMouseAnswersTheRaceLoop) {
  // Moved past the 640 x 480 limits and pressed as the input devices come
  // up; the race loop's first read drains it.
  RunResult r = runscripted(dir, "0 mouse move 700 500\n0 mouse left down\n", 64);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto line = std::find_if(r.trace.begin(), r.trace.end(),
                                 [](const std::string& t) { return t.rfind("Race_Loop mouse ", 0) == 0; });
  ASSERT_NE(line, r.trace.end()) << r.output;
  EXPECT_EQ(*line, "Race_Loop mouse 1 640 480") << r.output;
}

TEST_F(Korval, KeysDriveThePauseMenu) {
  // No pause before tick 320 (5 s): Esc at 7 s pauses, the menu takes keys
  // half a second later.
  {
    SCOPED_TRACE("continue");
    RunResult r = runscripted(dir, racetap(5500, kEsc) + racetap(6500, kEnter), 64 * 10);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(missingfrom(r.trace, {"Race_CheckPause paused", "Race_Paused continue", "Front_PostRace"}), -1)
        << r.output;
  }
  {
    SCOPED_TRACE("quit");
    ScratchDir again;
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(demotree::build(again.root()));
    again.mkdirs("FeData/pc/config");
    // Down to "quit race", select; the confirmation starts on "no": left
    // to "yes", select.
    std::string script = racetap(5500, kEsc);
    for (int i = 0; i < 4; i++) script += racetap(6300 + 200 * i, kDown);
    script += racetap(7300, kEnter) + racetap(7700, kLeft) + racetap(8100, kEnter);
    RunResult r = runscripted(again, script, 64 * 60);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(missingfrom(r.trace, {"Race_CheckPause paused", "Race_Paused quit race", "Front_PostRace"}), -1)
        << r.output;
    EXPECT_EQ(count(r.trace, "Race_Paused continue"), 0);
    // Quit long before the limit: the replay holds the ticks run.
    std::vector<uint8_t> replay = again.read("run/replay.rpy");
    ASSERT_GE(replay.size(), 1460u);
    EXPECT_LT(le32(replay, 1456), 64 * 20);
  }
  {
    SCOPED_TRACE("restart");
    ScratchDir again;
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(demotree::build(again.root()));
    again.mkdirs("FeData/pc/config");
    // Down to "restart", select: the same load runs again from its reset.
    RunResult r = runscripted(again, racetap(5500, kEsc) + racetap(6300, kDown) + racetap(6700, kEnter), 64 * 9);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(count(r.trace, "GameSetup_Apply"), 1);
    EXPECT_EQ(count(r.trace, "Race_Loop"), 2);
    EXPECT_EQ(missingfrom(r.trace, {"Race_Paused restart", "Race_GetRestartFlag", "Race_ClearRestartFlag",
                                    "Replay_Reset", "Race_Reset", "BW_ResetWorld", "Cam_ResetCameras",
                                    "Sfx_ResetViewChannels", "runsystemtasks(0)", "SimQueue_Reset", "Race_Loop",
                                    "Front_PostRace"}),
              -1)
        << r.output;
  }
  {
    SCOPED_TRACE("exit game");
    ScratchDir again;
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(demotree::build(again.root()));
    again.mkdirs("FeData/pc/config");
    // Up from "continue" wraps to "exit game"; its confirmation as above.
    const std::string script =
        racetap(5500, kEsc) + racetap(6300, kUp) + racetap(6700, kEnter) + racetap(7100, kLeft) + racetap(7500, kEnter);
    RunResult r = runscripted(again, script, 64 * 60);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(missingfrom(r.trace, {"Race_Paused exit game", "Replay_EndRace", "Race_Shutdown", "RaceView_Shutdown",
                                    "Platform_Shutdown", "exit threads=0"}),
              -1)
        << r.output;
    EXPECT_EQ(count(r.trace, "Front_PostRace"), 0);
  }
}

TEST_F(Korval, APadDrivesThePauseMenu) {
  // Paused by the keyboard (the pad has no pause binding), then the pad's
  // stick down to "restart" and a button to select it: the same load runs
  // again.
  std::string script = racetap(5500, kEsc);
  script += "race+6300 pad axis 1 32767\nrace+6500 pad axis 1 0\n";
  script += "race+6900 pad button 0 down\nrace+7000 pad button 0 up\n";
  RunResult r = runscripted(dir, script, 64 * 9);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(missingfrom(r.trace, {"Race_CheckPause paused", "Race_Paused restart", "Race_Loop"}), -1) << r.output;
  EXPECT_EQ(count(r.trace, "Race_Loop"), 2) << r.output;
}

TEST_F(Korval, ARaceOfNoCarsIsRefused) {
  RunResult r = runkorval(dir, "NUMCARS=0");
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Race set-up refused: no cars"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Race over"), std::string::npos) << r.output;
}

TEST_F(Korval, OneGameAtATimeOnADataTree) {
  // A first game races on the tree; a second on the same tree says another
  // instance runs and fails; one on another tree runs beside it.
  ScratchDir other;
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(demotree::build(other.root()));
  dir.mkdirs("run");
  const std::string env = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KORVAL_TRACE=1 XDG_RUNTIME_DIR='" +
                          dir.root() + "' ";
  const std::string exe = std::string("'") + KORVAL_EXE + "'";
  const std::string cmd =
      "cd '" + dir.path("run") + "' && { env " + env + "KORVAL_TICKS=0 KORVAL_DATA='" + dir.root() + "' timeout 60 " +
      exe + " > first.txt 2>&1 & first=$!; }; for i in $(seq 300); do grep -q Race_Loop first.txt && break; " +
      "sleep 0.1; done; env " + env + "KORVAL_TICKS=64 KORVAL_DATA='" + dir.root() + "' timeout 60 " + exe +
      " > second.txt 2>&1; echo second=$?; env " + env + "KORVAL_TICKS=64 KORVAL_DATA='" + other.root() +
      "' timeout 60 " + exe + " > third.txt 2>&1; echo third=$?; kill $first; wait $first";
  std::string output;
  runcommand(cmd, &output);
  const std::vector<uint8_t> second = dir.read("run/second.txt"), third = dir.read("run/third.txt");
  const std::string secondtext(second.begin(), second.end()), thirdtext(third.begin(), third.end());
  EXPECT_NE(output.find("second=2"), std::string::npos) << output << secondtext;
  EXPECT_NE(secondtext.find("another instance is running on " + dir.root()), std::string::npos) << secondtext;
  EXPECT_EQ(secondtext.find("Race over"), std::string::npos) << secondtext;
  EXPECT_NE(output.find("third=0"), std::string::npos) << output << thirdtext;
  EXPECT_NE(thirdtext.find("Race over"), std::string::npos) << thirdtext;
}

TEST_F(Korval, ALinkRaceWithNoLinkEndsAsALostLink) {
  // No time limit: without the lost link nothing would end the race.
  for (const char* mode : {"COMMMODE=2", "COMMMODE=3", "COMMMODE=4"}) {
    SCOPED_TRACE(mode);
    RunResult r = runkorval(dir, mode, "KORVAL_TICKS=0");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("No race link is open"), std::string::npos) << r.output;
    EXPECT_EQ(count(r.trace, "Race_Loop"), 0) << r.output;
    EXPECT_EQ(r.output.find("Race over"), std::string::npos) << r.output;
  }
}

}  // namespace
