// The front end as the game flow calls it: the menus before a race, the
// post-race screens, the hand-off list, the settings file, the front end's
// 3D drawing mode and the post-race statistics.
//
// The menus themselves come with the front end's own modules. Until then a
// race is described by the text setup alone: Front_FrontEnd starts one race
// and then quits, Front_BuildDataStream hands the text setup's list on as
// it is, and Front_PostRace prints what the race left and goes back.
#pragma once

#include <cstdint>

// 1 to start a race, 0 to quit the program.
int32_t Front_FrontEnd();
// 1 to race again at once, 0 to go back to the front end's entry. Releases
// the post-race statistics.
int32_t Front_PostRace();
// Network checkpoint 24, then the hand-off list for the race in the same
// block; returns the block.
void* Front_BuildDataStream(void* block);
// The settings file "config.dat" (configuration folder): an image of
// Front_gSettings. Loading takes a file of exactly the record's size, else
// removes it and applies the defaults (feconfig.h); saving is skipped when
// the drive is full.
void Front_LoadConfig();
void Front_SaveConfig();
// 1 when that racer takes part in the next race.
int32_t Front_RacerInRace(int32_t slot);

// The post-race statistics block: 12 car records made by the race's end,
// read and released by the post-race screens; null when there is none.
constexpr int32_t Front_kPassStatsCars = 12;
extern void* Front_gPassStats;
// Bytes of one record in the block and records filled after the last live
// race.
extern int32_t Front_gPassStatsRecordSize;
extern int32_t Front_gPassStatsCount;
// 1 when the replay screen has started a saved replay.
extern int16_t Front_gReplayStarted;

// The front end's statistics table; entry 4 holds the largest free block
// of the main memory arena at start-up.
constexpr int32_t Front_kStatCount = 8;
constexpr int32_t Front_kStatLargestFree = 4;
extern int32_t Front_gStatsTable[Front_kStatCount];

// The front end's drawing through the 3D driver (fe3d.cpp): pages are
// composed in a 640x480 16-bit image, which is drawn as 300 textured tiles
// of 32x32. The image exists while the mode is active.
void Fe3d_Init(int32_t resetTextures, int32_t clear);
void Fe3d_Shutdown();
// The front-end image becomes the drawing window; the back buffer is
// cleared.
void Fe3d_ClearFrame();
// The image drawn to the back buffer, which is then shown.
void Fe3d_PresentFrame();
void Fe3d_ResetTextures();
// The front-end image, null while the mode is off.
struct ImageWindow;
ImageWindow* Fe3d_Image();
// 0 raises the gamma by 0.1 (past 2.3 to 1.0), 1 lowers it (below 1.0 to
// 2.3).
void Fe3d_StepGamma(int32_t direction);
extern float Fe3d_gGamma;  // 1.0 .. 2.3
extern int32_t Fe3d_gActive;

// 1 when the current drive has at least bytes free (also when it cannot be
// asked).
int32_t Feutil_EnoughDiskSpace(uint32_t bytes);
