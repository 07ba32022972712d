// Text setups and set-up records from arbitrary bytes: the parser stays
// inside its text and its block and writes only whole records; a validated
// record is sound.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/common/gamesetup.h"
#include "game/common/minfront.h"
#include "lib/sys/mem.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void quiet(const char*) {}

// Walks a written list by the record forms; it must end exactly at count.
void check_shapes(const int32_t* w, int32_t count) {
  int32_t i = 0;
  while (i < count) {
    int32_t tag = w[i];
    require(tag > 0 && tag < SETUP_TAGCOUNT && tag != SETUP_IMPORT);
    if (tag >= SETUP_CARTYPE) {
      require(w[i + 1] >= 0 && w[i + 1] < GameSetup_kMaxCars);
      i += 3;
    } else if (tag == SETUP_LINEUP) {
      require(w[i + 1] >= 0);
      i += 2 + w[i + 1];
    } else {
      i += 2;
    }
  }
  require(i == count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = initmemmanlimit(1000, 4 << 20) > 0;
  require(ready);
  MinFront_gReport = quiet;
  MinFront_gPrefsFolder = "/nonexistent-korval-fuzz/";
  constexpr int32_t kCapacity = 64;
  int32_t words[kCapacity + 8];
  for (int32_t& v : words) v = 0x5A5A5A5A;
  for (int comments = 0; comments <= 1; comments++) {
    MinFront_Writer w;
    MinFront_InitWriter(&w, words, kCapacity);
    MinFront_ParseText(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), "fuzz", comments, &w);
    require(w.count >= 0 && w.count <= kCapacity - 1);
    require(w.depth == 0);
    check_shapes(words, w.count);
    for (int32_t i = kCapacity; i < kCapacity + 8; i++) require(words[i] == 0x5A5A5A5A);
  }

  GameSetup g{};
  std::memcpy(&g, data, size < sizeof g ? size : sizeof g);
  GameSetup_Validate(&g);
  GameSetup again = g;
  require(GameSetup_Validate(&again) == 0);
  require(std::memcmp(&again, &g, sizeof g) == 0);
  return 0;
}
