// The audio's levels and flags, apart from its operations: the pause menu,
// the HUD and the settings read and change them whatever plays the sound
// (the race tests link a recording stand-in for the operations).
#include "game/pc/audio.h"

int32_t Audio_gSfxOn = 0;
int32_t Audio_gMusicOn = 0;

int32_t gMusicLevelFrontEnd = 127;
int32_t gMusicLevelRace = 0;
int32_t gSfxLevel = 127;
int32_t gSfxLevelSaved = 127;
int32_t gMusicStyle = 0;
int32_t g3DSound = 0;
int32_t Sfx_gCountdownBank = 0;

namespace {
// The table's bytes: a fixed run of a 32-bit mixing generator.
struct RandomBytes {
  uint8_t b[256];
  constexpr RandomBytes() : b{} {
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& v : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      v = uint8_t(x >> 24);
    }
  }
};
constexpr RandomBytes kRandomBytes{};
}  // namespace

const uint8_t* const Sfx_gRandomTable = kRandomBytes.b;
uint8_t Sfx_gRandomPos = 0;

uint8_t Sfx_NextRandomByte() {
  Sfx_gRandomPos = uint8_t(Sfx_gRandomPos + 1);
  return Sfx_gRandomTable[Sfx_gRandomPos];
}
