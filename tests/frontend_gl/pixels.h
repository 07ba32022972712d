// Counting pixels of a picture read back from the driver: near a colour,
// of a strong red, or differing between two pictures, in a rectangle.
#pragma once

#include <cstdint>

#include "tests/dx8/host.h"

inline int near(const dx8test::Picture& p, uint32_t colour, int x0, int y0, int x1, int y1, int d = 40) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += dx8test::Distance(p.rgb(uint32_t(x), uint32_t(y)), colour) <= d;
  return n;
}
// Pixels whose red leads green and blue by far (a red car's paint).
inline int reddish(const dx8test::Picture& p, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const uint32_t c = p.rgb(uint32_t(x), uint32_t(y));
      n += int(c >> 16 & 255) > int(c >> 8 & 255) + 60 && int(c >> 16 & 255) > int(c & 255) + 60;
    }
  return n;
}
inline int differing(const dx8test::Picture& a, const dx8test::Picture& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      n += dx8test::Distance(a.rgb(uint32_t(x), uint32_t(y)), b.rgb(uint32_t(x), uint32_t(y))) > 24;
  return n;
}
