// The front end as the game flow calls it: the menus before a race, the
// post-race screens, the hand-off list, the settings file, the front end's
// 3D drawing mode and the post-race statistics.
//
// With its data (the pages and the language's texts) the front end shows
// the title and runs the menus, and the race is the one chosen there. A
// data tree without them, or a race given on the command line, is raced
// from the text setup once: Front_FrontEnd starts it and then quits,
// Front_BuildDataStream hands the text setup's list on as it is. Either
// way Front_PostRace prints the standings the race left.
#pragma once

#include <cstdint>

#include "frontend/common/fe3d.h"
#include "frontend/common/handoff.h"

// 1 to start a race, 0 to quit the program.
int32_t Front_FrontEnd();
// 1 to race again at once, 0 to go back to the front end's entry. Releases
// the post-race statistics.
int32_t Front_PostRace();
// The settings file "config.dat" (configuration folder): an image of
// Front_gSettings. Loading takes a file of exactly the record's size, else
// removes it and applies the defaults (feconfig.h); saving is skipped when
// the drive is full.
void Front_LoadConfig();
void Front_SaveConfig();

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
// After such a replay: its standings printed, the statistics released and
// the next race a live one again.
void Front_ReplayEnded();

// The front end's statistics table; entry 4 holds the largest free block
// of the main memory arena at start-up.
constexpr int32_t Front_kStatCount = 8;
constexpr int32_t Front_kStatLargestFree = 4;
extern int32_t Front_gStatsTable[Front_kStatCount];

// The front end's 3D drawing mode: fe3d.h.

// The program's arguments: a set-up entry among them (KEYWORD=value) means
// the race is the text setup's, without the menus.
void Front_SetCommandLine(int argc, char** argv);
// 1 when the front end runs its menus: its pages and the language's texts
// are there and no race is given on the command line. Without them the
// text setup is raced once and the program ends.
int32_t Front_UsesMenus();
// Both drawing buffers black.
void Front_ClearFrames();
// The title picture, shown until a key, a click or 500 ticks.
void Front_TitleSequence();
// On a remote machine the items that do not apply are greyed.
void Front_RemoteMenus();
// The knockout's next round: -3 (the race), the race type single again
// when every human is out.
intptr_t Front_NextKnockoutRound();
// The knockout table: nine still-in flags, all in.
void Front_BeginKnockout();
void Front_EndKnockout();

#include "frontend/common/feutil.h"  // Feutil_EnoughDiskSpace
