// The front end's sound until the game audio comes: effects and speech play
// nothing (sound start takes its failure path), and the speech service runs
// the system tasks every frame as it will.
#include "game/pc/audio.h"

#include "lib/sys/timer.h"

namespace {

// A fixed scramble of the byte values: every value once, the same on every
// machine.
struct RandomTable {
  uint8_t bytes[256];
  constexpr RandomTable() : bytes() {
    uint32_t x = 0x2545F491u;
    for (int i = 0; i < 256; i++) bytes[i] = uint8_t(i);
    for (int i = 255; i > 0; i--) {
      x = x * 1103515245u + 12345u;
      const int j = int((x >> 16) % uint32_t(i + 1));
      const uint8_t t = bytes[i];
      bytes[i] = bytes[j];
      bytes[j] = t;
    }
  }
};
constexpr RandomTable kTable;

}  // namespace

const uint8_t Sfx_gRandomTable[256] = {
#define R(i) kTable.bytes[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};
uint8_t Sfx_gRandomPos = 0;

uint8_t Sfx_NextRandomByte() {
  Sfx_gRandomPos = uint8_t(Sfx_gRandomPos + 1);
  return Sfx_gRandomTable[Sfx_gRandomPos];
}

void Sfx_LoadFrontEndBank() {}
void Audio_FreeFrontEndBank() {}
// No bank: the library's "no voice" answer.
int32_t Sfx_PlayFrontEndEffect(int32_t, int32_t) { return -1; }
void Audio_StartFrontEndMusic(int32_t, int32_t) {}
void Audio_StopMusic() {}
void Audio_ReserveMusicCache() {}
void Sfx_SetStereo(int32_t) {}
void* Feaudio_OpenSpeech(int32_t) { return nullptr; }
void Feaudio_CloseSpeech() {}
int32_t Feaudio_PlayClip(const char*) { return 1; }
int32_t Feaudio_Service() { return runsystemtasks(0); }
