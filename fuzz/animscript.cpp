// The animation script reader over arbitrary data: a script it accepts is
// played in every mode at any tick, and its last key read, without reading
// past its keys.
//
// The input is patches to a small script of three keys, or the script
// itself when it starts with the 4 bytes the reader skips ("SCRP").
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "fuzz/patchinput.h"
#include "game/braxel/animkey.h"

namespace {

std::vector<uint8_t> basescript() {
  std::vector<uint8_t> b = {'S', 'C', 'R', 'P', 3, 0, 6, 0};
  for (int k = 0; k < 3; k++) {
    const uint8_t key[20] = {0, 0, uint8_t(k), 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0, 0};
    b.insert(b.end(), key, key + 20);
  }
  return b;
}

volatile uint32_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::vector<uint8_t> s = fuzzinput(data, size, "SCRP", basescript, 4);
  // The script's exact extent, so any read past it is seen.
  std::vector<uint8_t> exact(s);
  char why[80];
  if (!Anim_CheckScript(exact.data(), int32_t(exact.size()), why)) return 0;
  for (int32_t mode : {Anim_kLoop, Anim_kOnce, Anim_kLoopFromStart})
    for (int32_t tick : {0, 1, 5, 6, 399, 400, 12345, -7, 0x7FFFFFFF}) {
      FixVec p{};
      FixMatrix m{};
      if (Anim_Evaluate(exact.data(), mode, tick, &p, &m)) sink = sink + uint32_t(p.x) + uint32_t(m.m[1][1]);
    }
  const AnimKey last = Anim_ReadKey(exact.data(), Anim_KeyCount(exact.data()) - 1);
  sink = sink + uint32_t(last.q[3]);
  return 0;
}
