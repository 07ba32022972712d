// Task schedules: ordered lists of (function, argument) that the race runs
// at a fixed rate, and the distance-dependent update-rate test that lets far
// cars be simulated less often.
#pragma once

#include <cstdint>

using ScheduleFn = void (*)(void* arg);

struct ScheduleEntry {
  int32_t priority;
  ScheduleFn fn;
  void* arg;
};

// One named block: the header, then capacity + 1 entries (the last a spare
// that is never live). Entries 0 .. count - 1 are live, sorted by ascending
// priority, equal priorities in registration order.
struct Schedule {
  int32_t capacity;
  int32_t count;
  ScheduleEntry entries[1];
};

// Priority of a free entry.
constexpr int32_t Schedule_kFreePriority = 32766;

// Null when the block cannot be allocated (or capacity is negative).
Schedule* Schedule_Create(const char* name, int32_t capacity);
// 1 when inserted; 0 when the schedule already holds capacity entries (it
// never grows past its block).
int Schedule_Add(Schedule* s, ScheduleFn fn, void* arg, int32_t priority);
// Removes the first entry with both the function and the argument.
void Schedule_Remove(Schedule* s, ScheduleFn fn, void* arg);
// Runs entries from 0 while the index is below count, count read afresh
// after every task: tasks may add or remove entries during the run.
void Schedule_Run(Schedule* s);
void Schedule_Free(Schedule* s);

// 1 when this tick (Race_Tick) is an update tick of the rate-table row at
// the given distance (16.16); writes the level's updates per second, ticks
// per update and period (16.16 seconds). Rows outside 0..3 and negative
// distances are clamped into the table.
int Schedule_UpdateRate(int32_t staggerFactor, int32_t row, int32_t distance, int32_t staggerIndex,
                        int32_t* rateOut, int32_t* ticksOut, int32_t* periodOut);
