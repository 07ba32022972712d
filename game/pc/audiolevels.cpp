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
