#include "game/braxel/renderutil.h"

#include <cstdlib>

int32_t Math_ApproxDistXZBelow(const FixVec& a, const FixVec& b, Fixed limit) {
  const int64_t dx = std::llabs(int64_t(a.x) - b.x);
  const int64_t dz = std::llabs(int64_t(a.z) - b.z);
  const int64_t d = (dx > dz ? dx : dz) + ((dx > dz ? dz : dx) >> 2);
  return d < limit ? 1 : 0;
}

int32_t Util_IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' ? 1 : 0; }

int32_t Util_ReadTextInt(const char** cursor) {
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
    if (n < 255) run[n++] = *p;
    ++p;
  }
  run[n] = '\0';
  *cursor = p;
  return n ? int32_t(std::strtol(run, nullptr, 10)) : 0;
}
