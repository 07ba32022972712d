// The horizon file's reader over arbitrary text: whatever it accepts lies
// in the ranges the ring is built from (no zero radius, depth or band
// height, fractions of the band within it, colours as bytes), and the ring
// colours of its gradient are made from it.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "game/braxel/sky.h"

volatile uint32_t sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  HorizonData d{};
  char why[120];
  if (!Hrz_ParseHorizon(reinterpret_cast<const char*>(data), int32_t(size), &d, why)) return 0;
  if (d.radius < kFixOne || d.depth < kFixOne || d.height < kFixOne) std::abort();
  for (Fixed f : {d.fracD, d.fracE, d.fracF})
    if (f < 0 || f > kFixOne) std::abort();
  if (d.angle < 0 || d.angle > 0xFFFF) std::abort();
  for (int32_t k = 0; k <= 16; k++) sink = sink + Hrz_RingColour(d.gradStart, d.gradEnd, k);
  return 0;
}
