// The in-race pause menu driven by its keys through each of its choices
// and drawn over the paused frame from the pause art, through the real
// driver: the row chosen stands out, the level bars follow the levels, the
// confirmation pages answer, and each choice gives its result.
#include <gtest/gtest.h>

#include "game/common/pausemenu.h"
#include "game/common/simqueue.h"
#include "game/pc/audio.h"
#include "tests/hud/scene.h"

namespace {

using hudscene::count;

constexpr uint32_t kUp = 1u << Race_kKeyUp, kDown = 1u << Race_kKeyDown, kLeft = 1u << Race_kKeyLeft,
                   kRight = 1u << Race_kKeyRight, kSelect = 1u << Race_kKeySelect, kPause = 1u << Race_kKeyPause;

class PausePictures : public hudscene::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    savedMusic = gMusicLevelRace, savedSfx = gSfxLevel;
    gMusicLevelRace = 0;
    gSfxLevel = 127;
    Race_PausedFlag = 1;
  }
  void TearDown() override {
    for (auto& m : Input_InterfaceRing) m = 0;
    Race_Sample = 0;
    gMusicLevelRace = savedMusic, gSfxLevel = gSfxLevelSaved = savedSfx;
    PauseMenu_gState = PauseMenu{};
    Scene::TearDown();
  }
  // One input sample with the keys newly down; the menu's answer.
  int32_t press(uint32_t bits) {
    sample += 2;
    Input_InterfaceRing[(sample - 1) & 31] = 0;
    Input_InterfaceRing[sample & 31] = bits;
    Race_Sample = sample;
    return MinFront_PauseMenuInput();
  }
  // Samples with the keys held down.
  void hold(uint32_t bits, int32_t samples) {
    for (int32_t i = 0; i < samples; i++) {
      sample += 1;
      Input_InterfaceRing[sample & 31] = bits;
      Race_Sample = sample;
      MinFront_PauseMenuInput();
    }
  }
  dx8test::Picture show(const char* name) {
    dx8test::Picture p = frame(1);
    dx8test::Save(p, name);
    return p;
  }
  // A row's label: its letters bright when chosen, dim else.
  static int32_t row(const dx8test::Picture& p, int32_t r, uint32_t level = 100) {
    static constexpr int32_t kY[6] = {124, 159, 194, 229, 264, 300};
    return hudscene::lit(p, 134, kY[r], 330, kY[r] + 28, level);  // short of the bars
  }
  int32_t sample = 10;
  int32_t savedMusic = 0, savedSfx = 0;
};

TEST_F(PausePictures, KeysTakeTheMenuThroughEachChoice) {
  // The first paused frame opens the menu on "continue".
  dx8test::Picture p = show("pause_main");
  ASSERT_EQ(PauseMenu_gState.active, 1);
  EXPECT_GT(count(p, 0xFFFFFF, 255, 48, 385, 77, 30), 200) << "the title";
  EXPECT_GT(row(p, 0), 100);
  EXPECT_EQ(row(p, 1), 0);
  // Down to "restart".
  EXPECT_EQ(press(kDown), 0);
  p = show("pause_restart");
  EXPECT_GT(row(p, 1), 100);
  EXPECT_EQ(row(p, 0), 0);
  // Down to the music and up to full: 43 samples at 3 a sample.
  press(kDown);
  hold(kRight, 43);
  EXPECT_EQ(gMusicLevelRace, 127);
  EXPECT_EQ(PauseMenu_gState.shownMusic, 130);
  p = show("pause_music_full");
  EXPECT_GT(count(p, 0x808000, 357, 204, 483, 212, 40), 120 * 6) << "the music bar full";
  // Down to the effects and all the way down.
  press(kDown);
  hold(kLeft, 43);
  EXPECT_EQ(gSfxLevel, 0);
  EXPECT_EQ(gSfxLevelSaved, 0);
  p = show("pause_effects_off");
  EXPECT_GT(row(p, 3), 100);
  EXPECT_EQ(row(p, 2), 0);
  EXPECT_EQ(count(p, 0x808000, 357, 240, 483, 248, 40), 0) << "the effects bar empty";
  // Down to "quit race": its page opens on "no".
  press(kDown);
  EXPECT_EQ(press(kSelect), 0);
  EXPECT_EQ(PauseMenu_gState.page, PauseMenu_kQuitPage);
  p = show("pause_quit_no");
  EXPECT_GT(hudscene::lit(p, 195, 230, 288, 269), 100) << "no";
  EXPECT_EQ(hudscene::lit(p, 348, 230, 441, 269), 0) << "yes";
  // Left to "yes", and the race is quit.
  press(kLeft);
  p = show("pause_quit_yes");
  EXPECT_GT(hudscene::lit(p, 348, 230, 441, 269), 100) << "yes";
  EXPECT_EQ(hudscene::lit(p, 195, 230, 288, 269), 0) << "no";
  EXPECT_EQ(press(kSelect), Race_kMenuQuit);
}

TEST_F(PausePictures, ExitRestartAndContinue) {
  show("pause_open");
  // Up from "continue" wraps to "exit game"; its page; "no" goes back to
  // the exit row.
  press(kUp);
  EXPECT_EQ(PauseMenu_gState.row, PauseMenu_kExit);
  press(kSelect);
  EXPECT_EQ(PauseMenu_gState.page, PauseMenu_kExitPage);
  show("pause_exit_no");
  EXPECT_EQ(press(kSelect), 0);
  EXPECT_EQ(PauseMenu_gState.page, PauseMenu_kMainPage);
  EXPECT_EQ(PauseMenu_gState.row, PauseMenu_kExit);
  dx8test::Picture p = show("pause_exit_row");
  EXPECT_GT(row(p, 5), 100);
  EXPECT_EQ(row(p, 0), 0);
  // Yes on the exit page ends the game.
  press(kSelect);
  press(kRight);
  EXPECT_EQ(press(kSelect), Race_kMenuExit);
  // Restart from its row; the pause key continues from anywhere.
  MinFront_OpenPauseMenu();
  press(kDown);
  EXPECT_EQ(press(kSelect), Race_kMenuRestart);
  MinFront_OpenPauseMenu();
  press(kDown);
  press(kDown);
  EXPECT_EQ(press(kPause), Race_kMenuContinue);
}

TEST_F(PausePictures, ATournamentSkipsRestartAndGreysIt) {
  GameSetup_gData.RACETYPE = GameSetup_kTournament;
  const dx8test::Picture p = show("pause_tournament");
  EXPECT_EQ(PauseMenu_gState.noRestart, 1);
  // The restart row dimmer than the rows that are not chosen.
  EXPECT_GT(row(p, 2, 40), 100);
  EXPECT_EQ(row(p, 1, 40), 0);
  press(kDown);
  EXPECT_EQ(PauseMenu_gState.row, PauseMenu_kMusic);
  press(kUp);
  EXPECT_EQ(PauseMenu_gState.row, PauseMenu_kContinue);
}

}  // namespace
