// The program's clock: a drift-free tick from a chain of one-shot timer
// events, per-tick timer callbacks on the timer thread, the timer-service
// thread, and the system tasks the main thread polls inside its waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "lib/sys/thread.h"

// The running rate: 100 before any timer runs, 0 after a failed start or a
// stop. Callers that divide by it use 100 in place of 0.
extern std::atomic<int32_t> tickspersecond;
// Ticks seen by the timer thread since inittimer (or resettickcount).
extern std::atomic<int32_t> tickcount;
// Ticks since the first start, never reset: the clock of the system tasks.
extern std::atomic<int32_t> taskclock;

using TimerCallback = void (*)(int32_t arg);
using TimerService = void (*)(EventHandle wake);
using SystemTaskFn = int (*)(int32_t arg, int32_t late);

void inittimer(int32_t rate);
void stoptimer();

void addtimer(TimerCallback fn);
void removetimer(TimerCallback fn);
int32_t counttimers();
void holdtimer();
void releasetimer();
void cleartimers();

// Non-null: sets the service and starts its thread when there is none
// (stacksize as for startthread). Null: ends the thread and waits for it.
void settimerservice(TimerService fn, int32_t stacksize = 0);

int32_t readtickcount();
int32_t ticksince(int32_t t);
int32_t tickselapsed();
void resettickcount();

int32_t settimeout(int32_t n);
int timedout();
int32_t waittimeout();
int32_t waitticks(int32_t n);

void addsystemtask(SystemTaskFn fn, int32_t interval, int32_t delay);
void removesystemtask(SystemTaskFn fn);
int runsystemtasks(int32_t arg);
int waittasks(int32_t n);

// The firing schedule: milliseconds per tick in 16.16, the fraction carried
// between firings, and the millisecond time the next tick is due.
struct TimerSchedule {
  uint32_t period;
  uint32_t fraction;
  uint32_t due;
};
// Milliseconds per tick in 16.16 for a rate taken as inittimer takes it
// (outside 1..10000 gives 100).
uint32_t timerperiod(int32_t rate);
// Advances the schedule by one tick at system time now and returns the delay
// in ms of the one-shot that brings the next one (fired 1 ms early to absorb
// its latency). More than a second late, the schedule starts again from now.
uint32_t timernextdelay(TimerSchedule* s, uint32_t now);
