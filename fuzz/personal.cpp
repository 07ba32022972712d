// Personality file images of any size and content: a short image or a
// record out of order is refused with the table untouched; an accepted one
// yields letters in range for every slot and row.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/common/personal.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"

namespace {

int cancel(const char*) { return 0; }

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = initmemmanlimit(1000, 4 << 20) != 0;
  if (!ready || size > (1u << 16)) return 0;
  abortcancelhook = cancel;
  Personal_gTable = Personal_kBuiltIn;
  const int32_t ok = Personal_LoadMemory(data, int32_t(size));
  if (!ok) require(std::memcmp(&Personal_gTable, &Personal_kBuiltIn, sizeof Personal_gTable) == 0);
  if (ok) require(size >= size_t(Personal_kFileSize));
  for (int32_t row = -1; row <= Personal_kRows; ++row)
    for (int32_t slot = -1; slot <= Personal_kSlots; ++slot) {
      const int32_t k = Personal_Letter(slot, row);
      require(k >= 0 && k < Personal_kCount);
      require(Personal_Get(k)->id == uint8_t('a' + k) || !ok);
    }
  abortcancelhook = nullptr;
  return 0;
}
