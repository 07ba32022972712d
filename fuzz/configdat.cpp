// Settings file images of any size and content: only an image of exactly
// the record's size is taken; a taken one has every choice in range, every
// text terminated, and a second pass of the range checks changes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/common/feconfig.h"
#include "frontend/common/fesettings.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// A file of the record's size is the image itself; any other input patches
// the default image (triples of offset high byte, low byte and value, up to
// a 0xFF, then a length to cut it to), so the fuzzer starts from a valid
// file.
std::vector<uint8_t> input(const uint8_t* data, size_t size) {
  if (size == size_t(FeSettings_kSize)) return std::vector<uint8_t>(data, data + size);
  static const std::vector<uint8_t> base = [] {
    Front_DefaultSettings();
    return std::vector<uint8_t>(Front_gSettings.bytes, Front_gSettings.bytes + FeSettings_kSize);
  }();
  std::vector<uint8_t> file = base;
  size_t i = 0;
  for (; i + 3 <= size && data[i] != 0xFF; i += 3) file[(size_t(data[i]) << 8 | data[i + 1]) % file.size()] = data[i + 2];
  if (i + 2 < size) file.resize(std::min(file.size(), size_t(data[i + 1]) << 8 | data[i + 2]));
  return file;
}

bool terminated(const FeSettings& s, int32_t offset, int32_t size) {
  return std::memchr(s.bytes + offset, 0, size_t(size)) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 12)) return 0;
  std::vector<uint8_t> file = input(data, size);
  FeSettings s;
  std::memset(s.bytes, 0xA5, sizeof s.bytes);
  const int32_t ok = FeConfig_TakeImage(s, file.data(), int32_t(file.size()));
  require(ok == (file.size() == size_t(FeSettings_kSize)));
  if (!ok) {
    for (uint8_t b : s.bytes) require(b == 0xA5);
    return 0;
  }
  FeSettings again = s;
  FeSettings_Sanitize(again);
  require(std::memcmp(again.bytes, s.bytes, sizeof s.bytes) == 0);

  const uint8_t* b = s.bytes;
  require(b[FeSettings_kCommMode] == 0 && b[FeSettings_kRaceType] == 0);
  require(FeSettings_Word32(s, FeSettings_kModemRecord) == 0);
  require(b[FeSettings_kTrackIndex] < FeSettings_kTracks + (b[FeSettings_kExtraTrack] & 1));
  require(b[FeSettings_kBonusCars] <= 3);
  for (int32_t p = 0; p < 2; p++) {
    require(FeSettings_Byte(s, FeSettings_PlayerOffset(p, FeSettings_PlayerField::car)) <
            FeSettings_kRegularCars + b[FeSettings_kBonusCars]);
    for (int32_t car = 0; car < FeSettings_kCarIds; car++) require(FeSettings_ColourOfCar(car, FeSettings_Colour(s, p, car)));
    require(terminated(s, FeSettings_PlayerOffset(p, FeSettings_PlayerField::name), FeSettings_kNameSize));
  }
  require(b[FeSettings_kLanguage] < FeSettings_kLanguages);
  require(b[FeSettings_kOpponentCar] <= 15 && b[FeSettings_kNetOpponentCar] <= 15);
  require(b[FeSettings_kForceStrength] <= 100 && b[FeSettings_kLinkPort] <= 3);
  int32_t shift = FeSettings_Int32(s, FeSettings_kTourPersonaShift);
  require(shift >= 0 && shift < Front_kNicknameCount);
  for (int32_t r = 0; r < FeSettings_kRacerCount; r++)
    require(terminated(s, FeSettings_kRacerNames + FeSettings_kNameSize * r, FeSettings_kNameSize));
  require(terminated(s, FeSettings_kPhoneNumber, FeSettings_kPhoneNumberSize));
  require(terminated(s, FeSettings_kPhoneEntry, FeSettings_kPhoneEntrySize));
  for (int32_t p = 0; p < FeSettings_kNetPlayers; p++) {
    int16_t car = FeSettings_NetCar(s, FeSettings_kNetCar, p);
    require(car == FeSettings_kNoCar || (car >= 0 && car < FeSettings_kCarIds));
    for (int32_t a = FeSettings_kNetSteering; a <= FeSettings_kNetBrakeBias; a++) {
      int16_t v = FeSettings_NetCar(s, a, p);
      require(v >= 0 && v <= 2);
    }
  }
  return 0;
}
