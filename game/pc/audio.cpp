#include "game/pc/audio.h"

#include "lib/snd/sndcore.h"

#include "lib/sys/fileutil.h"

void Audio_InitSound() {
  // No sound library to start: the failure path, effects and music off.
  Audio_gSfxOn = 0;
  Audio_gMusicOn = 0;
  diskbusywaithook = SNDdiskbusywait;
}

void Audio_CreateFrontEndMusicStream() {}
void Audio_CreateMusicStream(int32_t) {}
void Audio_FreeMusicStream() {}
void Audio_StartRaceMusic(int32_t, int32_t) {}
void Audio_FadeOutMusic() {}

void Audio_Shutdown() {
  if (diskbusywaithook == SNDdiskbusywait) diskbusywaithook = nullptr;
  Audio_gSfxOn = 0;
  Audio_gMusicOn = 0;
}

void Audio_DeleteMusicCache() {}
void Audio_CacheMusic(int32_t) {}

void Sfx_ResetViewChannels() {}
void Sfx_ShutdownRaceSound() {}
void Sfx_LoadRaceBanks() {}
void Sfx_ResetRace() {}
void Sfx_PlayEffect(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void Sfx_UpdateRaceSound() {}
void Sfx_MuteSound() {}
void Sfx_ResumeSound() {}
void Sfx_FadeInMusic() {}
void Sfx_StopAll() {}
void Sfx_StopAllAndReset() {}
void Sfx_StopCarSlots() {}
void Sfx_ToggleMusic() {}
void Sfx_ToggleEffects() {}

