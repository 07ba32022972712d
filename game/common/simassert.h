// The loaders' internal assertion: reports the failed condition with this
// file and line (the report ends the program unless it is cancelled) and
// makes the caller return its fallback, so bad data never runs on.
#pragma once

#include "lib/sys/debug.h"

// The text is the condition as the reports have always named it.
#define SIM_ASSERT(cond, text, fallback)                 \
  do {                                                   \
    if (!(cond)) {                                       \
      ABORTMSG("Assertion failed: %s\n", text);          \
      return fallback;                                   \
    }                                                    \
  } while (0)
