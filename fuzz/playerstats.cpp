// Player statistics files and their text sources of any content. A taken
// file holds every entry in its own car's and length's list, filled ones
// first, and reads back the same from its own image; a source always gives
// such a table.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frontend/common/prhstat.h"
#include "frontend/common/stattool.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

uint8_t image[Prhstat_kFileSize], again[Prhstat_kFileSize];
PlayerStatsFile stats, back;

void sound(const PlayerStatsFile& f) {
  for (int32_t c = 0; c < Prhstat_kCars; c++)
    for (int32_t g = 0; g < Prhstat_kGroups; g++)
      for (int32_t i = 0; i < Prhstat_kHistory; i++) {
        const PlayerStatsEntry& e = f.list[c][g][i];
        if (!e.bestLap) continue;
        require(e.car == c && Stattool_LapGroup(e.laps) == g && e.laps >= 1);
        require(e.bestLap > 0 && e.raceTime >= e.bestLap && e.topVelocity >= 0);
        require(i == 0 || f.list[c][g][i - 1].bestLap);
      }
  Prhstat_Encode(f, image);
  char why[96];
  require(Prhstat_Parse(image, Prhstat_kFileSize, &back, why, sizeof why) == 1);
  Prhstat_Encode(back, again);
  require(std::memcmp(image, again, sizeof image) == 0);
}

}  // namespace

// The first byte chooses: even a file image, odd a source text. Shorter
// inputs than a file patch a valid empty file (pairs of offset and value).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 15)) return 0;
  const uint8_t* body = data + 1;
  const int32_t n = int32_t(size - 1);
  if (data[0] & 1) {
    Prhstat_ParseSource(reinterpret_cast<const char*>(body), n, &stats);
    sound(stats);
    return 0;
  }
  static uint8_t file[Prhstat_kFileSize];
  const uint8_t* input = body;
  int32_t length = n;
  if (n != Prhstat_kFileSize && (data[0] & 2)) {
    std::memset(file, 0, sizeof file);
    for (int32_t i = 0; i + 2 < n; i += 3) file[(body[i] << 8 | body[i + 1]) % Prhstat_kFileSize] = body[i + 2];
    input = file;
    length = Prhstat_kFileSize;
  }
  char why[96];
  if (Prhstat_Parse(input, length, &stats, why, sizeof why)) {
    require(length == Prhstat_kFileSize);
    sound(stats);
  } else {
    for (const auto& car : stats.list)
      for (const auto& group : car)
        for (const PlayerStatsEntry& e : group) require(e.bestLap == 0 && e.car == 0);
  }
  return 0;
}
