// Every operation of the race audio (game/pc/audio.h, and the contacts and
// horn requests of racesound.h that the simulation calls), so that the
// linker takes these and leaves the real modules out (their levels and
// flags are audiolevels.cpp's); effects and mutes are recorded, the rest
// does what the modules do without a sound library.
#include "tests/game_race/audiodouble.h"

#include "game/pc/audio.h"
#include "game/pc/feaudio.h"
#include "game/pc/racesound.h"

std::vector<PlayedEffect> AudioDouble_gPlayed;
std::vector<int> AudioDouble_gMutes;

void Audio_InitSound() {}
void Audio_CreateFrontEndMusicStream() {}
void Audio_CreateMusicStream(int32_t) {}
void Audio_FreeMusicStream() {}
void Audio_StartRaceMusic(int32_t, int32_t) {}
void Audio_FadeOutMusic() {}
void Audio_StopMusic() {}
void Audio_Shutdown() {}
void Audio_DeleteMusicCache() {}
void Audio_CacheMusic(int32_t) {}
void Sfx_ResetViewChannels() {}
void Sfx_ShutdownRaceSound() {}
void Sfx_LoadRaceBanks() {}
void Sfx_ResetRace() {}
int32_t Sfx_PlayEffect(int32_t bank, int32_t sample, int32_t pan, int32_t volume, int32_t pitch) {
  AudioDouble_gPlayed.push_back({bank, sample, pan, volume, pitch});
  return -1;
}
void Sfx_UpdateRaceSound() {}
void Sfx_MuteSound() { AudioDouble_gMutes.push_back(1); }
void Sfx_ResumeSound() { AudioDouble_gMutes.push_back(-1); }
void Sfx_FadeInMusic() {}
void Sfx_StopAll() {}
void Sfx_StopAllAndReset() {}
void Sfx_StopCarSlots() {}
void Sfx_ToggleMusic() {}
void Sfx_ToggleEffects() {}
void Sfx_RequestHorn(carObj*, int32_t, int32_t, int32_t) {}
void Sfx_ContactSound(int32_t, int32_t, int32_t, int32_t, int32_t, const Fixed*) {}
// The front end's calls (the race tests never open it): nothing plays.
void Sfx_LoadFrontEndBank() {}
void Audio_FreeFrontEndBank() {}
int32_t Sfx_PlayFrontEndEffect(int32_t, int32_t) { return -1; }
void Audio_StartFrontEndMusic(int32_t, int32_t) {}
void Audio_PlayAsfMusic(int32_t, int32_t) {}
int32_t Audio_ChooseMusic(int32_t index) { return index; }
int32_t Audio_ReinitSound(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t Audio_ReserveMusicCache() { return 1; }
void Sfx_SetStereo(int32_t) {}
void* Feaudio_OpenSpeech(int32_t) { return nullptr; }
void Feaudio_CloseSpeech() {}
int32_t Feaudio_PlayClip(const char*) { return 1; }
void Feaudio_StopSpeech() {}
int32_t Feaudio_Service() { return 0; }
const char* Feaudio_CurrentClip() { return ""; }
