// Tournament file images of any size and content: only an image of exactly
// the record's size with its size word is taken; a taken one has points
// seven races can give, the races done equal to the mask's bits, race
// choices in range, and the places it gives are each place once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/common/feconfig.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/handoff.h"
#include "frontend/common/tournament.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// A file of the record's size is the image itself; any other input patches
// a valid image (triples of offset high byte, low byte and value, up to a
// 0xFF, then a length to cut it to), so the fuzzer starts from a good file.
std::vector<uint8_t> input(const uint8_t* data, size_t size) {
  if (size == size_t(Tournament_kSize)) return std::vector<uint8_t>(data, data + size);
  static const std::vector<uint8_t> base = [] {
    Front_DefaultSettings();
    std::vector<uint8_t> b(Tournament_kSize, 0);
    b[0] = Tournament_kSize & 0xFF;
    b[1] = Tournament_kSize >> 8;
    std::memcpy(b.data() + Tournament_kSettingsOffset, Front_gSettings.bytes, FeSettings_kSize);
    return b;
  }();
  std::vector<uint8_t> file = base;
  size_t i = 0;
  for (; i + 3 <= size && data[i] != 0xFF; i += 3) file[(size_t(data[i]) << 8 | data[i + 1]) % file.size()] = data[i + 2];
  if (i + 2 < size) file.resize(std::min(file.size(), size_t(data[i + 1]) << 8 | data[i + 2]));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 12)) return 0;
  std::vector<uint8_t> file = input(data, size);
  const int32_t ok = Tournament_CheckFile(file.data(), int32_t(file.size()));
  if (!ok) return 0;
  require(file.size() == size_t(Tournament_kSize));
  require((file[0] | file[1] << 8) == Tournament_kSize);
  const uint8_t* settings = file.data() + Tournament_kSettingsOffset;
  require(settings[FeSettings_kTrackIndex] <= FeSettings_kTracks);
  require(settings[FeSettings_kP1Car] < FeSettings_kCarIds);
  require(settings[FeSettings_kCommMode] <= 4 && settings[FeSettings_kStyle] <= 2);
  // The record as the current state: its counts and the places it gives.
  static uint8_t state[Tournament_kSize];
  std::memcpy(state, file.data(), sizeof state);
  Front_gTournament = state;
  int32_t bits = 0;
  for (uint8_t m = Tournament_TrackMask(); m; m &= uint8_t(m - 1)) bits++;
  require(Tournament_RacesDone() == bits);
  for (int32_t i = 0; i < Tournament_kRacers; i++) require(Tournament_Points(i) >= 0 && Tournament_Points(i) <= 210);
  Tournament_PlacesFromPoints();
  int32_t seen = 0;
  for (uint8_t place : Front_gTournamentPlaces) {
    require(place < Tournament_kRacers);
    seen |= 1 << place;
  }
  require(seen == 0xFF);
  Front_gTournament = nullptr;
  return 0;
}
