// Small utilities the race's render modules share: a cheap planar distance
// test and the horizon file's number reader.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

// 1 when the approximate planar distance of a and b (the larger of |dx| and
// |dz| plus a quarter of the smaller; y is ignored) is below limit.
int32_t Math_ApproxDistXZBelow(const FixVec& a, const FixVec& b, Fixed limit);
// 1 for '0' to '9', '-' and '+'.
int32_t Util_IsNumberChar(char c);
// The next signed decimal number of the text at *cursor, the cursor left
// after it. Characters that are no number characters are skipped, and a '/'
// starts a comment that runs to the next '/'. At the end of the text the
// result is 0 and the cursor stays at the end.
int32_t Util_ReadTextInt(const char** cursor);
// The same, the number into value: 1 when there was one, 0 at the end of
// the text.
int32_t Util_NextTextInt(const char** cursor, int32_t* value);
