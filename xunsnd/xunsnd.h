// The sound driver module: owns the output device and one looping buffer,
// keeps the buffer filled a little ahead of its write cursor through the
// game's fill callback and calls the game's tick before every hundredth of
// a second of output. Its whole interface is the six exports of isnd.h.
//
// The game keeps start, stop and serve from overlapping; the driver takes
// no lock of its own.
#pragma once

#include "include/isnd.h"
