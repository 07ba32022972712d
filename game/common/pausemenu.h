// The in-race pause menu's state and input: continue, restart, the music
// and effects levels, quit race and exit game, with a confirmation page for
// the last two. The race rendering opens it on the first paused frame and
// draws it; the race loop feeds it the input samples once the pause has
// lasted its delay.
#pragma once

#include <cstdint>

// Pages and rows.
enum : int32_t { PauseMenu_kMainPage, PauseMenu_kQuitPage, PauseMenu_kExitPage };
enum : int32_t {
  PauseMenu_kContinue,
  PauseMenu_kRestart,
  PauseMenu_kMusic,
  PauseMenu_kEffects,
  PauseMenu_kQuit,
  PauseMenu_kExit,
};
// Rows of a confirmation page.
enum : int32_t { PauseMenu_kAccept, PauseMenu_kDecline };

struct PauseMenu {
  int32_t page, row;
  int32_t shownMusic, shownEffects;  // bar lengths 0..130
  int32_t linkRace, remote, noRestart;
  int32_t active;
};
extern PauseMenu PauseMenu_gState;

void MinFront_OpenPauseMenu();
// 0 nothing yet, 1 continue, 2 restart, 3 quit race, 4 exit game (the race
// loop's Race_kMenu... results).
int32_t MinFront_PauseMenuInput();
// Draws the menu over the paused view from the pause art (the swap
// texture's second picture while paused), in the 640x480 layout.
void MinFront_DrawPauseMenu();
void PauseMenu_Draw();
void MinFront_ClosePauseMenu();
