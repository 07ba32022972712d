// Multimedia-style timers: one-shot events at 1 ms resolution, run on a
// firing thread of their own against absolute deadlines on the monotonic
// clock, plus the millisecond system time.
#pragma once

#include <cstdint>

namespace plat {

struct TimerCaps {
  uint32_t period_min;  // ms
  uint32_t period_max;  // ms
};

// Always available here.
bool timer_caps(TimerCaps* out);

// A timer period brackets the use of one-shot events. The firing thread
// lives while a period is open or an event is pending; ending the last
// period with nothing pending waits for a firing in progress and stops the
// thread (unless called from a firing itself, which cannot wait for itself).
bool timer_begin_period(uint32_t ms);
bool timer_end_period(uint32_t ms);

using TimerProc = void (*)(uint32_t id, void* arg);

// Arms a one-shot event that calls fn(id, arg) on the firing thread delay ms
// from now. Returns its id (never 0), or 0 when the delay is outside the
// caps or no slot is free.
uint32_t timer_set_event(uint32_t delay_ms, uint32_t resolution_ms, TimerProc fn, void* arg);
// Cancels a pending event; false when it is not pending (already fired or
// unknown).
bool timer_kill_event(uint32_t id);

// Milliseconds of the monotonic clock (wraps at 32 bits).
uint32_t timer_time();

// True on the firing thread (inside an event's call).
bool timer_on_firing_thread();

}  // namespace plat
