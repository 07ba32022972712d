// Track records files and their text sources of any content. A taken
// records file holds only values in range, each top ten in order, and reads
// back the same from its own image; a source always gives such a table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/common/stattool.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void sound(const TrackRecordFile& f) {
  for (int32_t k = 0; k < Stattool_kEntries; k++) {
    const TrackRecordEntry& e = f.entries[k];
    require(std::memchr(e.name, 0, Stattool_kMaxName + 1) != nullptr);
    require(e.car >= 0 && e.car < Stattool_kCarIds);
    require(e.time >= 0 && e.time <= Stattool_kMaxTime);
    require(e.style >= 0 && e.style <= 2);
    const bool first = k == 0 || (k - 1) % Stattool_kGroupSize == 0;
    if (!first && e.time) require(f.entries[k - 1].time && f.entries[k - 1].time <= e.time);
  }
  uint8_t image[Stattool_kFileSize];
  Stattool_EncodeRecords(f, image);
  TrackRecordFile back;
  char why[96];
  require(Stattool_ParseRecords(image, Stattool_kFileSize, &back, why, sizeof why) == 1);
  uint8_t again[Stattool_kFileSize];
  Stattool_EncodeRecords(back, again);
  require(std::memcmp(image, again, sizeof image) == 0);
}

}  // namespace

// The first byte chooses: even a records file image, odd a source text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 14)) return 0;
  const uint8_t* body = data + 1;
  const int32_t n = int32_t(size - 1);
  TrackRecordFile f;
  if (data[0] & 1) {
    Stattool_ParseSource(reinterpret_cast<const char*>(body), n, &f);
    sound(f);
    return 0;
  }
  char why[96];
  std::memset(&f, 0x5A, sizeof f);
  if (Stattool_ParseRecords(body, n, &f, why, sizeof why)) {
    require(n == Stattool_kFileSize);
    sound(f);
  } else {
    for (const TrackRecordEntry& e : f.entries) require(e.time == 0 && e.name[0] == 0);
  }
  return 0;
}
