// The game's audio module: starts the sound library with the output format
// the player's audio options allow (the library loads the sound driver
// beside the program), loads the front end's and a race's sound banks into
// nine bank slots, chooses and plays the music (interactive ".mus" music
// steered by its ".map", or plain ".asf" streams), keeps the race's music
// in a cache file on the local disk, and shuts sound down at a race's end
// and at exit.
//
// When the library does not start, effects, speech and music are off for
// the session and every operation below has nothing to play, stop or free.
// The levels and flags live apart (audiolevels.cpp), so the pause menu, the
// HUD and the settings read and change them whatever plays the sound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/pc/soundnames.h"

// 1 while effects / speech / music are on: on from the start, off for the
// session once sound fails to start.
extern int32_t Audio_gSfxOn;
extern int32_t Audio_gSpeechOn;
extern int32_t Audio_gMusicOn;

extern int32_t gMusicLevelFrontEnd;  // 0..127, the front end's music level
extern int32_t gMusicLevelRace;  // 0..127, the race music level
extern int32_t gSfxLevel;        // 0..127, the effects level
extern int32_t gSfxLevelSaved;   // what the effects mute key restores
extern int32_t gMusicStyle;      // 0 rock, 1 tech; flipped after every race
extern int32_t g3DSound;         // 1 when sounds are placed by angle
// The library bank id of the count-down cues (bank slot 3 in a race).
extern int32_t Sfx_gCountdownBank;
// 256 fixed random bytes and the position of their last use: every use
// reads the byte after the position and moves the position on.
extern const uint8_t Sfx_gRandomTable[256];
extern uint8_t Sfx_gRandomPos;
uint8_t Sfx_NextRandomByte();

// ---- Bank slots ---------------------------------------------------------------

constexpr int32_t Audio_kBankSlots = 9;
enum : int32_t {
  Audio_kSlotEngine = 0,   // the player's engine (front end: its effects bank)
  Audio_kSlotEngine2 = 1,  // the second player's engine, else the other car's
  Audio_kSlotGeneral = 2,  // road noise, traffic, horns, crashes, scrapes
  Audio_kSlotCountdown = 3,
  Audio_kSlotSpeech = 4,
  Audio_kSlotAmbience = 5,
  Audio_kSlotVoice = 6,    // the player's car voice
  Audio_kSlotVoice2 = 7,   // the second player's car voice (split screen)
  Audio_kSlotRain = 8,
};
// The library bank id a slot holds, -1 when none (also a missing file).
int32_t Audio_BankId(int32_t slot);

// The bank file names (without folder and ".bnk"). set is 0 for the
// player's car, 'o' the other car, 's' a split-screen player, 'w' the car
// voice (language 0..5 picks its letter). Car ids 16 and up are traffic
// and special vehicles; false when the id has no bank of that set.
bool Audio_CarBankName(int32_t carId, char set, int32_t language, char* out, size_t size);
// "cnt" or "spch" with the language's three letters.
void Audio_LanguageBankName(const char* stem, int32_t language, char* out, size_t size);

// ---- Start and stop -----------------------------------------------------------

void Audio_InitSound();
// The same choice from the audio options screen's flags and the device
// capabilities; on failure music, speech and effects go off. 0 or the
// library's code.
int32_t Audio_ReinitSound(int32_t eightBit, int32_t mono, int32_t caps, int32_t keep);
// The format word the flags ask for when the capabilities hold it, else -1
// (the library chooses).
int32_t Audio_WantedFormat(int32_t eightBit, int32_t mono, int32_t caps);
void Audio_Shutdown();

// ---- Banks ----------------------------------------------------------------------

// Loads "name.bnk" of the effects folder whole into slot and registers it;
// the bank id, or -1 when the file is missing or refused.
int32_t Audio_LoadBank(const char* name, int32_t slot);
// A registered bank that needed no relocating keeps only its header: a
// block of that name takes it and the image is freed. The memory that now
// holds the bank (the image when the header stays in it).
void* Audio_KeepBankHeader(int32_t id, void* image, const char* block);
void Audio_FreeFrontEndBank();
void Audio_FreeBanks();
void Sfx_LoadFrontEndBank();
void Sfx_LoadRaceBanks();

// ---- Music ------------------------------------------------------------------------

// Interactive music's start event by music index (queued in a reversed race).
extern const uint8_t Audio_kStartEvents[Audio_kMusicPieces];
// 1 while a music piece other than index 0 plays (the cues steer it).
extern int32_t Audio_gMusicPlaying;
// 1 while plain ".asf" music plays, 0 for interactive music.
extern int32_t Audio_gPlainMusic;

void Audio_CreateFrontEndMusicStream();
// A music stream of kb x 1024 bytes when music is on.
void Audio_CreateMusicStream(int32_t kb);
void Audio_FreeMusicStream();
void Audio_StartRaceMusic(int32_t index, int32_t level);
void Audio_StartFrontEndMusic(int32_t index, int32_t level);
void Audio_PlayAsfMusic(int32_t index, int32_t level);
// The music index the player's music choice makes of index.
int32_t Audio_ChooseMusic(int32_t index);
void Audio_StopMusic();
// Fades the music out and waits until it is silent, running the system
// tasks (a little while at most when the output does not run).
void Audio_FadeOutMusic();
// The file a music piece plays from: the index as the music choice, the
// style and the alternation of "show" left it (kind "map", "mus", "asf").
void Audio_MusicFileName(int32_t index, const char* folder, const char* kind, int32_t alternate, char* out,
                         size_t size);

// 1 when the cache file is reserved or nothing asks for one.
int32_t Audio_ReserveMusicCache();
void Audio_CacheMusic(int32_t index);
void Audio_DeleteMusicCache();

// ---- The race's sound as the game flow calls it (racesfx.cpp) ----------------------

void Sfx_ResetViewChannels();
void Sfx_ShutdownRaceSound();
void Sfx_ResetRace();
// Plays a sample of a library bank: pan 0..127, volume 0..127, pitch-bend
// controller 0..127 (64 none); the voice handle or a library code.
int32_t Sfx_PlayEffect(int32_t bank, int32_t sample, int32_t pan, int32_t volume, int32_t pitch);
int32_t Sfx_PlayFrontEndEffect(int32_t sample, int32_t volume);
void Sfx_UpdateRaceSound();
void Sfx_MuteSound();
void Sfx_ResumeSound();
void Sfx_FadeInMusic();
void Sfx_StopAll();
void Sfx_StopAllAndReset();
void Sfx_StopCarSlots();
void Sfx_ToggleMusic();
void Sfx_ToggleEffects();
void Sfx_InitReverb();
// The stereo flag: clear for mono output (the menus follow the settings'
// mono choice), every sound then centred.
void Sfx_SetStereo(int32_t on);
