// The polling service: a thread woken on every timer tick that runs up to
// eight polling callbacks, for work that must go on while the main thread
// is busy. It runs only while a callback is registered.
#pragma once

#include <cstdint>

using WinTimerFn = void (*)(int32_t arg);

// Registers fn (starting the service when it is stopped); a duplicate or a
// ninth callback is ignored.
void addwintimer(WinTimerFn fn);
// Takes fn out; the service stops once no callback is left.
void removewintimer(WinTimerFn fn);
void wininittimer();
void stopwintimer();
// Wakes the service thread; the timer calls it on every tick.
void signalwintimer();
// Milliseconds of the system clock.
uint32_t getmstime();
