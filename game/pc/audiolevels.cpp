// The audio's levels and flags, apart from its operations: the pause menu,
// the HUD and the settings read and change them whatever plays the sound
// (the race tests link a recording stand-in for the operations).
#include "game/pc/audio.h"

int32_t Audio_gSfxOn = 1;
int32_t Audio_gSpeechOn = 1;
int32_t Audio_gMusicOn = 1;

int32_t gMusicLevelFrontEnd = 127;
int32_t gMusicLevelRace = 0;
int32_t gSfxLevel = 127;
int32_t gSfxLevelSaved = 127;
int32_t gMusicStyle = 0;
int32_t g3DSound = 0;
int32_t Sfx_gCountdownBank = 0;

// A fixed sequence, the same in every build.
const uint8_t Sfx_gRandomTable[256] = {
    225, 139, 100,   0, 242, 254, 138,  18, 150,  70,  19, 157, 142, 158,  38, 231,
    238,  74,  18, 169, 252,  60, 136, 120, 141,  99,   6, 234,   0,  89,  87,  22,
    221, 112,  82,  45, 230,   8,  89, 212, 220, 164,  72, 139, 249, 235,  63, 108,
    165,  55, 150,  87,  33, 247,  31, 239,  82, 193,  68, 116, 179,   8,  72, 100,
     83,  45, 230, 165,  16, 237,  86,  98, 110,  32, 202, 220, 242, 208,  19, 164,
    196,  67, 162,  73, 185, 206,  15, 165,  23, 104, 181, 242,  78,  71, 208, 241,
     77, 118,  71,  92, 250, 178, 234, 193, 178,  10, 226, 158, 132, 119, 215,  48,
    167,  86,  67, 143, 113,  59, 253, 183,  31, 245, 150,  37, 166, 190,  21,  29,
    154, 185,  21, 216,  56,  51, 250,  40,  39, 111,  21,  80, 218, 184, 250, 105,
    216, 204,  91, 142,  61, 100, 104, 141,  41,  47,  61, 247, 250, 202, 207, 183,
    220, 209,  68, 111, 199, 244,  81, 114,  33, 204, 250,  39, 144,  98, 235, 192,
     46,  94, 247, 255, 219, 192,  84, 158, 247,  75, 157,  32, 174, 239,  48,  72,
     39, 240,  28, 188, 225, 247, 133,   5, 233,  94, 142, 106,  90, 244, 208, 190,
     15,   1, 221, 137, 201,  52, 242,  45, 163, 105,  27,  46,  53,  91, 158, 225,
     58, 145,  58, 229, 238,   3,  78, 242, 213, 118, 253, 251,   9, 122, 207, 118,
     72, 144,  79, 250,  74, 109, 156, 173,  19,  47,  86,  88,  17,  44, 234, 165,
};
uint8_t Sfx_gRandomPos = 0;

uint8_t Sfx_NextRandomByte() {
  Sfx_gRandomPos = static_cast<uint8_t>(Sfx_gRandomPos + 1);
  return Sfx_gRandomTable[Sfx_gRandomPos];
}
