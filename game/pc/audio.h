// The race audio and music as the rest of the game calls them.
//
// The game does not start the sound library yet, so sound start-up takes
// its failure path: effects and music are off, and every operation below
// then has nothing to play, stop or free. The levels and flags are kept, so
// the pause menu and the HUD read and change them as they will with sound.
#pragma once

#include <cstdint>

// 1 while effects / music are on (both 0 after a failed sound start).
extern int32_t Audio_gSfxOn;
extern int32_t Audio_gMusicOn;

extern int32_t gMusicLevelFrontEnd;  // 0..127, the front end's music level
extern int32_t gMusicLevelRace;  // 0..127, the race music level
extern int32_t gSfxLevel;        // 0..127, the effects level
extern int32_t gSfxLevelSaved;   // what the effects mute key restores
extern int32_t gMusicStyle;      // 0 or 1, flipped after every race
extern int32_t g3DSound;         // 1 when sounds are placed by angle
extern int32_t Sfx_gCountdownBank;

void Audio_InitSound();
void Audio_CreateFrontEndMusicStream();
// A music stream of kb x 1024 bytes when music is on.
void Audio_CreateMusicStream(int32_t kb);
void Audio_FreeMusicStream();
void Audio_StartRaceMusic(int32_t track, int32_t level);
void Audio_FadeOutMusic();
void Audio_Shutdown();
void Audio_DeleteMusicCache();
void Audio_CacheMusic(int32_t track);

void Sfx_ResetViewChannels();
void Sfx_ShutdownRaceSound();
void Sfx_LoadRaceBanks();
void Sfx_ResetRace();
void Sfx_PlayEffect(int32_t bank, int32_t sample, int32_t pan, int32_t volume, int32_t pitch);
void Sfx_UpdateRaceSound();
void Sfx_MuteSound();
void Sfx_ResumeSound();
void Sfx_FadeInMusic();
void Sfx_StopAll();
void Sfx_StopAllAndReset();
void Sfx_StopCarSlots();
void Sfx_ToggleMusic();
void Sfx_ToggleEffects();

// ---- The front end's sound -------------------------------------------------------

// 256 fixed random bytes and the position of their last use: every use
// reads the byte after the position and moves the position on.
extern const uint8_t Sfx_gRandomTable[256];
extern uint8_t Sfx_gRandomPos;
uint8_t Sfx_NextRandomByte();
// The front end's effects bank "fesfx" into bank slot 0, and its release.
void Sfx_LoadFrontEndBank();
void Audio_FreeFrontEndBank();
// A sample of the front end's bank, centred; the voice handle or a library
// code.
int32_t Sfx_PlayFrontEndEffect(int32_t sample, int32_t volume);
void Audio_StartFrontEndMusic(int32_t index, int32_t level);
void Audio_StopMusic();
// The interactive music's cache file made ready before a race.
void Audio_ReserveMusicCache();
// Mono output clears the library's stereo flag.
void Sfx_SetStereo(int32_t on);
// Front-end speech: the archive of a language (its directory, null when it
// cannot be read), clips by name, and the service every front-end frame
// runs.
void* Feaudio_OpenSpeech(int32_t language);
void Feaudio_CloseSpeech();
int32_t Feaudio_PlayClip(const char* name);
int32_t Feaudio_Service();
