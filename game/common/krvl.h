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

// What the flow calls in other modules, one entry per operation, in the
// order the flow first uses them. The defaults are the real operations; an
// entry left null (a module that is not part of the program yet) is
// skipped, and a skipped call that has a result gives 0. Tests put
// recording fakes here.
//
// The race loop's restart flag is read and cleared through two entries, and
// the post-race copy takes each car's record and its size through two more:
// so the flow needs neither the race loop's nor the car module's layout.
// LinkLost reads the race link's lost flag.
#define KRVL_SERVICES(X)                                                   \
  X(void, Platform_Startup, ())                                            \
  X(void, Mem_RecordLargestFree, ())                                       \
  X(void, RaceView_InitProgram, ())                                        \
  X(int32_t, Front_FrontEnd, ())                                           \
  X(int32_t*, MinFront_BuildSetupStream, (int argc, char** argv))          \
  X(void*, Front_BuildDataStream, (void* block))                           \
  X(void, GameSetup_Apply, (void* list))                                   \
  X(void, Replay_BeginRace, ())                                            \
  X(void, Loading_Slides, (int32_t slide))                                 \
  X(void, Smack_LoadObjects, ())                                           \
  X(void, Palette_InitRace, ())                                            \
  X(void, BW_LoadTrackTextures, ())                                        \
  X(void, Krvl_LoadEffectsArt, ())                                         \
  X(void, Cars_LoadArt, ())                                                \
  X(void, Hud_OpenHudArchive, ())                                          \
  X(void, Hrz_ReadHorizonData, ())                                         \
  X(int32_t, LinkLost, ())                                                 \
  X(void, Loading_Progress, (int32_t step))                                \
  X(void, Audio_FreeMusicStream, ())                                       \
  X(void, Audio_CreateMusicStream, (int32_t kb))                           \
  X(void, Input_StartTimer, ())                                            \
  X(void, Sfx_LoadRaceBanks, ())                                           \
  X(void, RaceView_LoadRace, ())                                           \
  X(void, Hud_FreeHudArchive, ())                                          \
  X(void, BW_LoadTrack, ())                                                \
  X(void, Horizon_Init, ())                                                \
  X(void, Race_Init, ())                                                   \
  X(void, RaceView_BeginRace, ())                                          \
  X(void, Hud_BuildMapOutline, ())                                         \
  X(void, freeinversetbl, ())                                              \
  X(void, Draw_BeginOverlay, ())                                           \
  X(int32_t, BRAXEL_window, (int32_t target))                              \
  X(int32_t, BRAXEL_setstate, (int32_t key, intptr_t value))               \
  X(int32_t, BRAXEL_clearwindow, ())                                       \
  X(const char*, DashHUD_GetText, (int32_t n))                             \
  X(void, Hud_DrawText, (const char* text, int32_t x, int32_t y))          \
  X(int32_t, BRAXEL_flushwindow, ())                                       \
  X(int32_t, BRAXEL_pageflip, ())                                          \
  X(void, Draw_SetBackgroundColour, ())                                    \
  X(void, SimQueue_StartLink, ())                                          \
  X(void, Fe3d_Shutdown, ())                                               \
  X(int32_t, Race_GetRestartFlag, ())                                      \
  X(void, Race_ClearRestartFlag, ())                                       \
  X(void, Replay_Reset, ())                                                \
  X(void, Race_Reset, ())                                                  \
  X(void, BW_ResetWorld, ())                                               \
  X(void, Cam_ResetCameras, ())                                            \
  X(void, Sfx_ResetViewChannels, ())                                       \
  X(void, Audio_StartRaceMusic, (int32_t track, int32_t level))            \
  X(int, runsystemtasks, (int32_t arg))                                    \
  X(void, PACKET_Checkpoint, (int32_t timeout, int32_t id))                \
  X(void, SimQueue_Reset, ())                                              \
  X(void, Race_Loop, ())                                                   \
  X(void, Fe3d_Init, (int32_t resetTextures, int32_t clear))               \
  X(void, Sfx_ShutdownRaceSound, ())                                       \
  X(void, Audio_FadeOutMusic, ())                                          \
  X(void, RaceView_FreeRace, ())                                           \
  X(int32_t, Cars_RecordSize, ())                                          \
  X(const void*, Cars_Record, (int32_t index))                             \
  X(void, Replay_EndRace, ())                                              \
  X(void, Input_StopTimer, ())                                             \
  X(void, AI_RandomPostRace, ())                                           \
  X(void, Race_Shutdown, ())                                               \
  X(void, Horizon_Kill, ())                                                \
  X(void, BW_FreeTrack, ())                                                \
  X(int32_t, Front_PostRace, ())                                           \
  X(void, restoreasync, ())                                                \
  X(void, Audio_DeleteMusicCache, ())                                      \
  X(void, RaceView_Shutdown, ())                                           \
  X(void, Platform_Shutdown, ())

#define KRVL_SERVICE_FIELD(ret, name, params) ret(*name) params;
struct Krvl_Services {
  KRVL_SERVICES(KRVL_SERVICE_FIELD)
};
#undef KRVL_SERVICE_FIELD

extern Krvl_Services Krvl_gServices;
// The defaults, for tests to start from and go back to.
extern const Krvl_Services Krvl_kDefaultServices;
