// The HUD's settings and values: hudcon.dat read and written, lap times per
// language, the map and mirror keys, the direction warning, the lap-time
// and best-lap logic, the in-race text table and the dash hooks.
#include "game/braxel/dashhud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "game/braxel/viewlayout.h"
#include "game/common/cars.h"
#include "game/common/standings.h"
#include "tests/game_braxel/hudfixture.h"

namespace {

using DashHudTest = HudTest;

std::vector<uint8_t> image(int32_t camera, int32_t mirror, int32_t map, int32_t hud1, int32_t hud2) {
  hudart::Choices c;
  c.cameraMode = camera, c.mirror = mirror, c.map = map, c.hud1 = hud1, c.hud2 = hud2;
  return hudart::hudcon(c);
}

TEST_F(DashHudTest, TheSettingsFileIsTakenOnlyWhole) {
  struct Case {
    int32_t size;  // bytes of the file, -1 none
    int32_t camera, mirror, map;
  };
  std::vector<uint8_t> file = image(3, 0, 0, 1, 1);
  const Case cases[] = {{-1, 1, 1, 1}, {151, 1, 1, 1}, {152, 3, 0, 0}, {153, 1, 1, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = file;
    bytes.resize(size_t(c.size < 0 ? 0 : c.size), 0);
    if (c.size < 0)
      std::remove(dir.path("config/hudcon.dat").c_str());
    else
      dir.write("config/hudcon.dat", bytes);
    loadHud();
    EXPECT_EQ(DashHUD_gConfig.cameraMode, c.camera) << c.size;
    EXPECT_EQ(DashHUD_gConfig.mirror, c.mirror) << c.size;
    EXPECT_EQ(DashHUD_gConfig.map[0], c.map) << c.size;
  }
  // A saved camera mode of 0 comes back as 1; 3 stays.
  for (int32_t m : {0, 3}) {
    dir.write("config/hudcon.dat", image(m, 1, 1, 1, 1));
    loadHud();
    EXPECT_EQ(DashHUD_gConfig.cameraMode, m == 0 ? 1 : 3);
  }
  // Only the player's choices come from the file; the rest is set afresh.
  std::vector<uint8_t> odd = image(2, 1, 1, 0, 1);
  odd[0x70] = 9;  // a position
  dir.write("config/hudcon.dat", odd);
  loadHud();
  EXPECT_EQ(DashHUD_gConfig.hud[0], 0);
  EXPECT_EQ(DashHUD_gConfig.position, 0);
  EXPECT_EQ(DashHUD_gConfig.message, -1);
  EXPECT_EQ(DashHUD_gConfig.nameCar, -1);
}

TEST_F(DashHudTest, TheSettingsAreSavedAtTheRaceEndButNotInSplitScreenOrReplays) {
  loadHud();
  DashHUD_gConfig.cameraMode = 3;
  DashHUD_gConfig.mirror = 0;
  DashHUD_SaveConfig();
  const std::vector<uint8_t> saved = dir.read("config/hudcon.dat");
  ASSERT_EQ(saved.size(), 152u);
  HudConfig back{};
  ASSERT_EQ(DashHUD_ReadConfigImage(saved.data(), int32_t(saved.size()), &back), 1);
  EXPECT_EQ(back.cameraMode, 3);
  EXPECT_EQ(back.mirror, 0);
  EXPECT_EQ(back.speedFactor, DashHUD_kMph);
  // Split screen reads and writes nothing and starts both maps off; a
  // replay starts without the mirror.
  std::remove(dir.path("config/hudcon.dat").c_str());
  dir.write("config/hudcon.dat", image(3, 1, 1, 1, 1));
  GameSetup_gData.commMode = GameSetup_kSplitScreen;
  loadHud();
  EXPECT_EQ(DashHUD_gConfig.cameraMode, 1);
  EXPECT_EQ(DashHUD_gConfig.map[0] + DashHUD_gConfig.map[1], 0);
  EXPECT_EQ(DashHUD_gConfig.mirror, 0);
  std::remove(dir.path("config/hudcon.dat").c_str());
  DashHUD_SaveConfig();
  EXPECT_FALSE(dir.exists("config/hudcon.dat"));
  GameSetup_gData.commMode = 0;
  GameSetup_gData.mode = 2;
  loadHud();
  EXPECT_EQ(DashHUD_gConfig.mirror, 0);
  DashHUD_SaveConfig();
  EXPECT_FALSE(dir.exists("config/hudcon.dat"));
}

TEST_F(DashHudTest, LapTimesInEachLanguage) {
  struct Case {
    int32_t language, ticks;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, " 0:00.00"},       {0, 3839, " 0:59.98"}, {0, 3840, " 1:00.00"}, {0, 65 * 64 + 32, " 1:05.50"},
      {0, -100, " 0:01.56"},    {1, 3840, " 1:00:00"}, {2, 65 * 64 + 32, " 1'05''50"}, {3, 64, " 0'01''00"},
      {4, 64, " 0'01''00"},     {5, 65 * 64 + 32, " 1.05,50"}, {7, 3840, " 1:00.00"},  // unknown: English
      {0, 3840 * 61, " 1:00.00"},  // minutes wrap at the hour
  };
  for (const Case& c : cases) {
    char t[16];
    DashHUD_FormatTimeIn(c.language, t, c.ticks);
    EXPECT_STREQ(t, c.text) << c.language << " " << c.ticks;
  }
}

TEST_F(DashHudTest, TheMapKeyCyclesMapAndInstrumentsAndTheMirrorKeyFlips) {
  loadHud();
  HudConfig& c = DashHUD_gConfig;
  // Both on -> map off -> instruments off -> both on again.
  const int32_t states[][2] = {{1, 0}, {0, 0}, {1, 1}, {1, 0}};
  for (const auto& s : states) {
    Draw_gLayoutRefresh = 0;
    DashHUD_ToggleMap(0);
    EXPECT_EQ(c.hud[0], s[0]);
    EXPECT_EQ(c.map[0], s[1]);
    EXPECT_EQ(Draw_gLayoutRefresh, 1);
  }
  DashHUD_ToggleRearView();
  EXPECT_EQ(c.mirror, 0);
  DashHUD_ToggleRearView();
  EXPECT_EQ(c.mirror, 1);
  for (int32_t mode : {int32_t(GameSetup_kSplitScreen), -1}) {
    GameSetup_gData.commMode = mode == -1 ? 0 : mode;
    GameSetup_gData.mode = mode == -1 ? 2 : 0;
    DashHUD_ToggleRearView();
    EXPECT_EQ(c.mirror, 1) << "nothing in split screen or in a replay";
  }
}

class DashHudCarTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    loadHud();
    car.typeRecord = &entry;
    car.flags = Cars_kRacer | Cars_kHuman;
    gCamContexts[0].followed = gCamContexts[0].shown = &car;
  }
  GameSetupCar entry{};
  carObj car{};
};

TEST_F(DashHudCarTest, TheDirectionWarningFollowsTheWrongWayCount) {
  const int32_t counts[][2] = {{63, 0}, {64, 1}, {147, 1}, {148, 2}, {0, 0}};
  for (const auto& c : counts) {
    car.wrongWayCount = c[0];
    DashHUD_UpdateDirection(0);
    EXPECT_EQ(DashHUD_gConfig.direction[0], c[1]) << c[0];
  }
}

TEST_F(DashHudCarTest, TheLapTimeRunsThenHoldsTheLastLapAndMarksANewBest) {
  struct Step {
    int32_t tick, lap, lapStart, lastLap, status;
    int32_t time, best, flash;
  };
  const Step steps[] = {
      {100, 0, 512, 0, 0, 0, 0, 0},            // before the start: nothing runs
      {1000, 0, 512, 0, 0, 488, 0, 0},         // the first lap runs
      {4000, 1, 3900, 3388, 0, 3388, 3388, 1},  // just done: a new best, shown
      {4300, 1, 3900, 3388, 0, 400, 3388, 0},  // 320 ticks later the next lap runs
      {7500, 2, 7300, 3400, 0, 3400, 3388, 0},  // slower: held, no flash
      {9000, 3, 8900, 3388, 2, 3388, 3388, 1},  // finished on a lap equal to the best
  };
  for (const Step& s : steps) {
    Race_Tick = s.tick;
    car.lap = s.lap;
    car.lapStartTick = s.lapStart;
    if (s.lap > 0) car.lapTimes[s.lap - 1] = s.lastLap;
    car.status = s.status;
    car.progressTick = s.tick;
    DashHUD_UpdateValues(0);
    EXPECT_EQ(DashHUD_gConfig.lapTime, s.time) << s.tick;
    EXPECT_EQ(DashHUD_gConfig.bestLap, s.best) << s.tick;
    EXPECT_EQ(DashHUD_gConfig.bestLapFlash, s.flash) << s.tick;
    EXPECT_EQ(DashHUD_gConfig.lap, std::min(s.lap + 1, GameSetup_gData.NUMLAPS)) << s.tick;
  }
  // The flash goes out 192 ticks after the car last moved on a slice.
  Race_Tick = 9000 + 193;
  car.progressTick = 9000;
  DashHUD_UpdateValues(0);
  EXPECT_EQ(DashHUD_gConfig.bestLapFlash, 0);
  EXPECT_EQ(DashHUD_gConfig.lapTime, 3388) << "a finished car keeps its last lap";
  Race_Tick = 0;
}

TEST_F(DashHudTest, InRaceTextsAreReadWithinTheirTable) {
  loadHud();
  EXPECT_STREQ(DashHUD_GetText(11), "LAP");
  EXPECT_STREQ(DashHUD_GetText(1), "WAITING FOR THE OTHER PLAYERS");
  EXPECT_STREQ(DashHUD_GetText(100), "");
  // A language past the six reads English.
  GameSetup_gData.LANGUAGE = 6;
  loadHud();
  EXPECT_STREQ(DashHUD_GetText(12), "TIME");
  GameSetup_gData.LANGUAGE = 1;
  loadHud();
  EXPECT_STREQ(DashHUD_GetText(12), "ZEIT");
  // Offsets that leave the table, and a last text without its end.
  std::vector<uint8_t> t = hudart::textTable({"A", "BB", "CCC"});
  t[4] = 0xFF, t[5] = 0xFF;      // text 1 at -1
  t[8] = uint8_t(t.size() + 2);  // text 2 past the end
  std::vector<uint8_t> open = hudart::textTable({"A", "BB"});
  open.pop_back();
  DashHUD_UseTexts(t.data(), int32_t(t.size()));
  EXPECT_STREQ(DashHUD_GetText(0), "A");
  EXPECT_STREQ(DashHUD_GetText(1), "");
  EXPECT_STREQ(DashHUD_GetText(2), "");
  DashHUD_UseTexts(open.data(), int32_t(open.size()));
  EXPECT_STREQ(DashHUD_GetText(0), "A");
  EXPECT_STREQ(DashHUD_GetText(1), "");
  DashHUD_UseTexts(nullptr, 0);
  EXPECT_STREQ(DashHUD_GetText(0), "");
}

TEST_F(DashHudTest, TheDashWindowAndViewHeightOfTheDashType) {
  gCamContexts[0].mode = Cam_kInCar;
  struct Case {
    int32_t type, height;
    std::array<int32_t, 4> rect;
  };
  const Case cases[] = {{0, 297, {0, 32, 640, 233}}, {7, 337, {0, 66, 640, 205}}, {11, 322, {0, 39, 640, 244}},
                        {-1, 480, {0, 0, 640, 480}}};
  for (const Case& c : cases) {
    DashHUD_gConfig.dashType = c.type;
    std::array<int32_t, 4> r;
    PcHook_DashRect(r.data());
    EXPECT_EQ(r, c.rect) << c.type;
    EXPECT_EQ(PcHook_DashViewHeight(), c.height) << c.type;
  }
  // Out of the in-car view the whole height.
  DashHUD_gConfig.dashType = 0;
  gCamContexts[0].mode = Cam_kChase;
  EXPECT_EQ(PcHook_DashViewHeight(), 480);
}

}  // namespace
