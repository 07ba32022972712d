/*
 * Keeps tasks in one allocated block sorted by priority and runs them from front to back.
 * Schedule_Create fills the slots with free markers, Schedule_Add and Schedule_Remove shift
 * entries so the live ones stay contiguous, and Schedule_Run walks them. Separately,
 * Schedule_UpdateRate turns a distance into an update level and tells from Race_Tick whether an
 * update is due.
 */
#include "game/common/schedule.h"

#include <cstddef>

#include "game/common/race.h"
#include "lib/sys/mem.h"

namespace {

// The offset stops short of the one entry declared in the struct, so capacity + 1 counts the
// spare.
size_t blocksize(int32_t capacity) {
  return offsetof(Schedule, entries) + sizeof(ScheduleEntry) * (static_cast<size_t>(capacity) + 1);
}

struct RateLevel {
  int32_t rate;
  int32_t ticks;
  int32_t period;
  int32_t mask;
};

// In each level rate times ticks is 32, apart from level 0, which has no rate. The mask is tested
// against half of Race_Tick.
constexpr RateLevel kLevels[7] = {
    {0, 32, 0, 63},      {1, 32, 0x10000, 31}, {2, 16, 0x8000, 15}, {4, 8, 0x4000, 7},
    {8, 4, 0x2000, 3},   {16, 2, 0x1000, 1},   {32, 1, 0x800, 0},
};

constexpr int kColumns = 20;
constexpr uint8_t kRateTable[4][kColumns] = {
    // AI lane and steering
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3},
    // AI car physics
    {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    // unused row
    {6, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    // ground contact
    {6, 6, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
};

}  // namespace

Schedule* Schedule_Create(const char* name, int32_t capacity) {
  if (capacity < 0 || capacity > 0x100000) return nullptr;
  auto* s = static_cast<Schedule*>(allocmem(name, static_cast<int32_t>(blocksize(capacity)), 0));
  if (!s) return nullptr;
  s->capacity = capacity;
  s->count = 0;
  for (int32_t i = 0; i <= capacity; i++) s->entries[i] = ScheduleEntry{Schedule_kFreePriority, nullptr, nullptr};
  return s;
}

int Schedule_Add(Schedule* s, ScheduleFn fn, void* arg, int32_t priority) {
  if (!s || s->count >= s->capacity) return 0;
  const int32_t live = s->count;
  s->count = live + 1;
  // In front of the first entry of greater priority: behind all equal ones.
  int32_t i = live;
  // The strict comparison keeps registration order: adding 5 to 1, 5, 5, 9 stops at index 3, in
  // front of the 9.
  for (int32_t j = 0; j < live; j++)
    if (s->entries[j].priority > priority) {
      i = j;
      break;
    }
  for (int32_t j = live; j > i; j--) s->entries[j] = s->entries[j - 1];
  s->entries[i] = ScheduleEntry{priority, fn, arg};
  return 1;
}

void Schedule_Remove(Schedule* s, ScheduleFn fn, void* arg) {
  if (!s) return;
  for (int32_t i = 0; i < s->count; i++) {
    if (s->entries[i].fn != fn || s->entries[i].arg != arg) continue;
    for (int32_t j = i; j < s->count - 1; j++) s->entries[j] = s->entries[j + 1];
    s->count -= 1;
    s->entries[s->count] = ScheduleEntry{Schedule_kFreePriority, nullptr, nullptr};
    return;
  }
}

void Schedule_Run(Schedule* s) {
  if (!s) return;
  for (int32_t i = 0; i < s->count; i++) {
    const ScheduleEntry e = s->entries[i];
    if (e.fn) e.fn(e.arg);
  }
}

void Schedule_Free(Schedule* s) {
  if (s) freemem(s);
}

int Schedule_UpdateRate(int32_t staggerFactor, int32_t row, int32_t distance, int32_t staggerIndex,
                        int32_t* rateOut, int32_t* ticksOut, int32_t* periodOut) {
  if (row < 0) row = 0;
  if (row > 3) row = 3;
  // A column spans 16 units of 16.16 distance: 100 units falls in column 6, and everything from
  // 304 up shares column 19.
  int32_t column = distance / (1 << 20);
  if (column < 0) column = 0;
  if (column > kColumns - 1) column = kColumns - 1;
  const RateLevel& level = kLevels[kRateTable[row][column]];
  if (rateOut) *rateOut = level.rate;
  if (ticksOut) *ticksOut = level.ticks;
  if (periodOut) *periodOut = level.period;
  const int32_t tick = Race_Tick;
  // A zero mask passes any phase, so at tick 0 every caller gets an update whatever its stagger.
  const uint32_t mask = tick == 0 ? 0 : static_cast<uint32_t>(level.mask);
  // Halving gives both ticks of a pair the same answer: with mask 3 and no stagger, ticks 6 and 7
  // both pass. The stagger shifts the phase so that cars sharing a level need not update together.
  const uint32_t phase = static_cast<uint32_t>(tick / 2) +
                         static_cast<uint32_t>(staggerFactor) * static_cast<uint32_t>(staggerIndex);
  return (phase & mask) == mask ? 1 : 0;
}
