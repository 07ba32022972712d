/*
 * Measures planar distance without a square root and pulls signed numbers out of free text, moving
 * the caller's cursor past what was read.
 */
#include "game/braxel/renderutil.h"

#include <cstdlib>

int32_t Math_ApproxDistXZBelow(const FixVec& a, const FixVec& b, Fixed limit) {
  // The 64-bit differences cannot wrap for far-apart points. Offsets of 4.0 and 3.0 give 4.0 +
  // 0.75 = 4.75, where the true distance is 5.0.
  const int64_t dx = std::llabs(int64_t(a.x) - b.x);
  const int64_t dz = std::llabs(int64_t(a.z) - b.z);
  const int64_t d = (dx > dz ? dx : dz) + ((dx > dz ? dz : dx) >> 2);
  return d < limit ? 1 : 0;
}

int32_t Util_IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' ? 1 : 0; }

int32_t Util_NextTextInt(const char** cursor, int32_t* value) {
  if (value) *value = 0;
  if (!cursor || !*cursor) return 0;
  const char* p = *cursor;
  while (*p && !Util_IsNumberChar(*p)) {
    if (*p == '/') {
      ++p;
      while (*p && *p != '/') ++p;
      if (!*p) break;
    }
    ++p;
  }
  char run[256];
  int32_t n = 0;
  while (*p && Util_IsNumberChar(*p)) {
    // Characters past 255 are dropped but still consumed.
    if (n < 255) run[n++] = *p;
    ++p;
  }
  run[n] = '\0';
  *cursor = p;
  if (!n) return 0;
  // Beyond 32 bits a number saturates.
  const long long v = std::strtoll(run, nullptr, 10);
  if (value) *value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
  return 1;
}

int32_t Util_ReadTextInt(const char** cursor) {
  int32_t v = 0;
  Util_NextTextInt(cursor, &v);
  return v;
}
