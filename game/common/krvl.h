// Program flow from start-up to exit: the front end, the race load, the
// runs of the race loop, the post-race clean-up and the post-race screens,
// until the player quits.
#pragma once

#include <cstdint>

// The program's main (game/main.cpp calls it). Ends the process inside
// Platform_Shutdown; returns only when that has been replaced (tests).
int Krvl_Main(int argc, char** argv);

// Post-race clean-up; also the pause menu's "exit game" path.
void Krvl_EndRace();
// Resets the race for a fresh run without reloading (the race loop calls it
// when a replay starts over).
void Krvl_RestartRace();
// Renderer clean-up and platform shutdown; ends the process.
void Krvl_ExitProgram();

// Turns the hand-off list into a loaded race. Afterwards Krvl_gLoadAborted
// tells whether the race can run.
void Krvl_LoadRace(void* list);
// Loads "fxtext.fsh" from the render art folder and hands it to the race
// renderer (RaceView_gEffectsArt) for its textures.
void Krvl_LoadEffectsArt();
// The waiting screen of a live link race.
void Race_NetWaitScreen();
// A stored three-letter extension code (code[0..2]) made usable in a file
// name, in place: each byte plus 1.
void Krvl_ShiftExtensionCode(char* code);

// Set when a link race lost its link while loading: the race is skipped.
extern int32_t Krvl_gLoadAborted;
// 1 while the in-race music plays.
extern uint8_t Krvl_gRaceMusicOn;
