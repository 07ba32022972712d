// Standings: laps and lap times of every racer, its progress as one number,
// the standings table rebuilt every simulation tick, positions, the
// catch-up factor of the human cars, the end of the race and the final
// status and time of every car. Racers are the cars with the racer bit
// (human cars and opponents); car type 36 races but never finishes, never
// stands in the table and never counts towards the end of the race.
//
// Main thread only, inside the race tick.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

constexpr int32_t Standings_kRows = 12;           // the race holds at most 12 racers
constexpr int32_t Standings_kNeverFinishes = 36;  // the car type that never finishes
constexpr int32_t Standings_kFinishWait = 320;    // ticks after the last human finished
constexpr int32_t Standings_kStartTick = 512;     // the start signal
constexpr int32_t Standings_kEmptyProgress = -99999;
constexpr int32_t Standings_kTopSpeedTypes = 15;
constexpr int32_t Standings_kMaxPlayers = 8;

struct StandingsRow {
  int32_t car;       // car index, -1 empty
  int32_t progress;  // the car's progress, -99999 empty
  int32_t tick;      // the car's progressTick
  int32_t human;     // the car's human bit (4 or 0)
};

// Row 0 leads. Only the first n rows are used, n the number of racers (at
// most 12).
extern StandingsRow Standings_Table[Standings_kRows];

// Nominal top speed of the race-car types 0..14, Fixed m/s.
extern const Fixed CarTopSpeed[Standings_kTopSpeedTypes];
// That speed; 0 for a type outside the table.
Fixed Standings_TopSpeedOf(int32_t carType);

// The reasons of Standings_FinalTimes.
enum : int32_t { Standings_kPlayersLeft = 1, Standings_kRaceOver = 2 };

// Per tick, in the race tick's order: Clear first; on even ticks after the
// 32 Hz schedule CheckFinish; every racer's CarProgress in the 64 Hz
// schedule; Update after the tick counter has advanced.
void Standings_Clear();
void Standings_CarProgress(carObj* car);
void Standings_CarProgressTask(void* car);  // the schedule form
void Standings_CheckFinish();
void Standings_Update();
// Fixes every car's final status and time (reason 2 the race is over, 1 the
// players left it).
void Standings_FinalTimes(int32_t reason);

// 1-based position of the car, 0 when not in the table.
int32_t Standings_Position(const carObj* car);
// Filled rows among the first n.
int32_t Standings_Count();
// The car in position p - 1; null for p < 2 or no such row.
carObj* Standings_CarAhead(int32_t p);

// The estimated race time of a car that has not finished: slice count x
// NUMLAPS x (progressTick - 512) / progress, 0 when progress is 0.
int32_t Standings_EstimatedTime(const carObj* car);

// ---- Players who left a network race ------------------------------------------

// Per place in the human list, nonzero once that player has left a network
// race (1 released, 2 dropped); the finish check counts such a player as
// done. This decides the tick the race ends on, so it is simulation state
// and must change at the same tick on every machine: the link's own
// gPlayerStatus changes whenever each machine notices the drop, so the
// finish check never reads it. Standings_SetPlayerStatus is the entry for
// the lockstep stream to call when the input frame carrying the drop is
// taken; nothing else writes this.
extern int16_t Standings_gPlayerStatus[Standings_kMaxPlayers];
void Standings_SetPlayerStatus(int32_t humanPlace, int32_t status);
void Standings_ClearPlayerStatus();

// The general generator that the top-speed statistic of opponents in a race
// on one machine draws from (x * 1103515245 + 12345, bits 16 to 30). Only
// that statistic uses it; it feeds nothing else of the simulation.
extern uint32_t Standings_gStatRandom;
int32_t Standings_StatRandom();
