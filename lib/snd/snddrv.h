// The game's side of the sound driver: the xunsnd module loaded beside the
// program when sound starts, its version checked and the mixer's callbacks
// handed over, started and stopped on the window thread (which owns the
// output device's cooperative level) through a private message, and served
// once per timer tick on the timer-service thread under the sound lock.
#pragma once

#include <cstdint>

#include "include/isnd.h"

// Binds the driver: 0, or -1 (no module, or an export missing) or -11 (an
// interface version other than the one accepted). A refused module is
// unloaded again, so none of its entries is ever called.
int32_t SNDloaddriver();
int32_t SNDfreedriver();
bool SNDdriverloaded();

// The driver's caps with kSndFmtDevice added when above 0, or a code.
int32_t SNDgetcaps(int32_t unused = 0);
// Starts the output in format on the window thread and waits for it: 0 or
// a code (-16 without a timer or a main window, -8 without a rate bit).
int32_t SNDstartdriver(SndFormatFlags format, int32_t unused = 0);
// Stops the output on the window thread, then unloads the module.
int32_t SNDstopdriver();

// Stop and restart around a format change, under the sound lock; -10 when
// the library is not started.
int32_t SNDdriverstop();
int32_t SNDdriverstart();
int32_t SNDsetformat(SndFormatFlags format);

// Output rate of a format word (first rate bit in the order the driver
// prefers), -8 when it has none.
int32_t SNDformatrate(SndFormatFlags format);

// The format words of the last start request and of the running output.
SndFormatFlags SNDrequestedformat();
SndFormatFlags SNDcurrentformat();

// Makes the library use this binding (SNDsetdriverhooks).
void SNDinstalldriver();

// The module file to load; null (the default) is "xunsnd.so" in the
// program's folder. For tests and tools that run from elsewhere.
void SNDsetdriverpath(const char* path);
