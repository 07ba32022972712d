// Front-end text tables of any size and content: a table is taken only when
// every entry and string lies inside it, and every field read of a taken
// table stays there (the 64 bytes on either side are poisoned).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frontend/common/fetext.h"
#include "lib/sys/mem.h"
#include "tests/sys/fence.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = initmemmanlimit(1000, 8 << 20) != 0;
  if (!ready || size > (1u << 16)) return 0;
  auto* copy = static_cast<uint8_t*>(std::malloc(size + 128));
  if (!copy) return 0;
  uint8_t* image = copy + 64;
  if (size) std::memcpy(image, data, size);
  POISON(copy, 64);
  POISON(image + size, 64);
  char why[160];
  const int32_t count = FeText_Check(image, int32_t(size), why, sizeof why);
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* e = image + FeText_kEntrySize * i;
    require(e[0] == 13 || e[0] == 14 || e[0] == 16 || e[0] == 18 || e[0] == 36);
    require(e[1] < FeText_kColours && e[2] < FeText_kColours && e[3] <= 5);
    const uint32_t offset = rd32(e + 8);
    require(offset < size);
    // The string ends inside the image.
    require(std::strlen(reinterpret_cast<const char*>(image + offset)) < size - offset);
  }
  UNPOISON(copy, 64);
  UNPOISON(image + size, 64);
  std::free(copy);
  return 0;
}
