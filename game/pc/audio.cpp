/*
 * Loads the sound banks for the front end and for races, and starts, fades and stops the music
 * over the sound library. Bank images sit in numbered slots, which own their memory; one stream
 * record and one music map, held in the same shared state, serve whichever piece is playing. A
 * piece plays either as a map whose path picks its way through a "mus" file, or as a plain "asf"
 * file. The library must be started and the music stream created before a piece can start, and
 * race music reads the copy that Audio_CacheMusic has written to disk. Memory is given up only
 * after the path, the stream or the banks using it have been stopped or unregistered.
 */
#include "game/pc/audio.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/fesettings.h"
#include "game/common/gamesetup.h"
#include "game/pc/soundnames.h"
#include "include/compat.h"
#include "lib/snd/snddrv.h"
#include "lib/snd/sndcore.h"
#include "lib/snd/sndmusic.h"
#include "lib/snd/sndplay.h"
#include "lib/snd/sndstream.h"
#include "lib/snd/voice.h"
#include "lib/sys/file.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"
#include "lib/sys/stream.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/files.h"
#include "platform/kernel.h"

// Indexed by the piece after the style shift, so entries 2 to 8 repeat at 11 to 17: piece 2 and
// its counterpart 11 both give 4. Read only for backward races.
const uint8_t Audio_kStartEvents[Audio_kMusicPieces] = {0, 0, 4, 2, 2, 5, 5, 6, 5, 0,
                                                        0, 4, 2, 2, 5, 5, 6, 5, 0, 0};
// Follows the requested index, set before the map or file is opened: nonzero for any piece but 0.
// Audio_StopMusic leaves it unchanged.
int32_t Audio_gMusicPlaying = 0;
// 1 from the setup of an "asf" piece until the music is stopped or an interactive start replaces
// it.
int32_t Audio_gPlainMusic = 0;

namespace {

constexpr int32_t kMusicLead = 1500;            // ms of sound the path keeps ahead
// In bytes (300 KB), whereas Audio_CreateMusicStream takes its size in KB.
constexpr int32_t kFrontEndRing = 307200;
constexpr int32_t kStreamRead = 0x4000;
constexpr int32_t kCacheReserve = 0xF00000;     // 15 MB, the largest piece
constexpr int32_t kCacheCopyBlock = 0x80000;
constexpr int32_t kFade = 100;                   // ticks of a music fade
constexpr int32_t kSilenceWait = 1500;          // ms a fade may take when the output runs
constexpr int32_t kQuietOutput = 100;           // ms without a sound tick: the output is not running
constexpr uint32_t kVoiceWait = 500;            // ms a music start waits for its stream's voice

// The slot owns memory; id is -1 while no bank is registered for it.
struct BankSlot {
  int32_t id = -1;
  void* memory = nullptr;  // the file image, or the kept header
};

struct AudioState {
  BankSlot slots[Audio_kBankSlots];
  // Reused from piece to piece; stopStreams leaves it alone and only Audio_FreeMusicStream deletes
  // it.
  StreamRecord* stream = nullptr;
  void* map = nullptr;  // the loaded music map ("musicmap")
  int32_t lastIndex = -1;
  // The "show" music alternates between two files, separately for plain,
  // race and front-end starts.
  int32_t showPlain = 0, showRace = 0, showFrontEnd = 0;
  int32_t savedSfxLevel = 127, savedMusicOn = 1;
};
AudioState gAudio;

// An unset folder becomes an empty prefix, so the names built from it stay valid strings.
const char* folder(int32_t slot) { return PathTable[slot] ? PathTable[slot] : ""; }
uint8_t setting(int32_t offset) { return FeSettings_Byte(Front_gSettings, offset); }
bool remote() { return setting(FeSettings_kRemote) != 0; }
bool started() { return gSnd.started; }
// The gate for the music functions below. A failed library start clears Audio_gMusicOn and so
// turns them all into no-ops.
bool musicOn() { return Audio_gMusicOn && started() && !remote(); }
int32_t clampLevel(int32_t v) { return v < 0 ? 0 : (v > 127 ? 127 : v); }

// English and Swedish share the English banks.
const char* languageStem(int32_t language) { return Audio_kLanguageStems[language >= 0 && language < 6 ? language : 0]; }
const char* languageLetter(int32_t language) {
  return Audio_kLanguageLetters[language >= 0 && language < 6 ? language : 0];
}

// The sound tick count (the output's clock), read under the sound lock.
int32_t soundTicks() {
  SndLocked lock;
  return gSnd.tickcounter;
}

// Runs the system tasks while busy() holds and the output plays: the
// sound's clock stands still when it does not (no device, or a stopped
// one), and then nothing waited for can come.
template <class F>
void whileOutputRuns(F busy) {
  const uint32_t begin = plat::clock_ms();
  uint32_t lastMove = begin;
  int32_t lastTick = soundTicks();
  while (busy()) {
    runsystemtasks(0);
    const uint32_t now = plat::clock_ms();
    const int32_t tick = soundTicks();
    if (tick != lastTick) {
      lastTick = tick;
      lastMove = now;
    }
    // Two limits: 100 ms without a new tick, or 1500 ms in total even if ticks keep coming. The
    // unsigned differences stay right when the clock wraps: from 0xFFFFFFF0 to 0x10 counts as 32
    // ms.
    if (now - lastMove > kQuietOutput || now - begin > kSilenceWait) return;
    sleepms(1);
  }
}

// Waits until no voice plays any more: a stopped voice's channel still
// reads its sample for the ramp of the next block.
void waitVoicesQuiet() {
  if (!started()) return;
  whileOutputRuns([] {
    // The lock is taken afresh for each look and released before the sleep, so the sound side can
    // finish the voices being waited for.
    SndLocked lock;
    for (const SndVoice& v : gSnd.voices)
      if (v.state != 0 && v.handle >= 0) return true;
    return false;
  });
}

// Frees memory only and does not unregister the bank. The functions that empty the slots
// unregister and wait for quiet voices first.
void freeSlot(int32_t slot) {
  BankSlot& s = gAudio.slots[slot];
  if (s.memory) freemem(s.memory);
  s = BankSlot{};
}

bool loadCarBank(int32_t carId, char set, int32_t slot) {
  char name[32];
  if (!Audio_CarBankName(carId, set, GameSetup_gData.LANGUAGE, name, sizeof name)) return false;
  return Audio_LoadBank(name, slot) >= 0;
}

// Starts the library in the given format, or with -1 when Audio_WantedFormat found no match. On
// failure all three sound flags go to 0, so later bank and music calls return early instead of
// each meeting the error.
int32_t startLibrary(int32_t format) {
  SNDinstalldriver();
  SNDinstallplay();
  const int32_t r = SNDinit(format, 0);
  if (r < 0) {
    Audio_gSfxOn = Audio_gSpeechOn = Audio_gMusicOn = 0;
    return r;
  }
  SNDsetquality(setting(FeSettings_kSoundQuality) ? 0 : -50);
  Sfx_InitReverb();
  // Installed only after a successful start; Audio_Shutdown takes it out again.
  diskbusywaithook = SNDdiskbusywait;
  return 0;
}

// The tech pieces follow the rock pieces nine places on.
int32_t styled(int32_t index) { return gMusicStyle == 1 && index < 9 ? index + 9 : index; }

// Loads and installs a map; false when it is missing or refused (the music
// then stays silent).
bool installMap(const char* name) {
  // The path works from the old map, so it is stopped before that memory is freed.
  if (gAudio.map) SNDpathstop();
  if (gAudio.map) {
    freemem(gAudio.map);
    gAudio.map = nullptr;
  }
  void* map = loadfile0(name, 0);
  if (!map) return false;
  const int32_t r = SNDpathinit(static_cast<const uint8_t*>(map), static_cast<size_t>(getmemsize(map)));
  // Ownership passes to gAudio.map before the result is checked; the failure branch frees it and
  // clears the pointer, so no stale map remains for stopStreams.
  gAudio.map = map;
  if (r < 0) {
    SNDpathstop();
    freemem(gAudio.map);
    gAudio.map = nullptr;
    return false;
  }
  return true;
}

// The fades of a music start: at once to 0, then up to the level. The
// stream's voice starts once the reader has brought the stream's header,
// and a fade needs the voice: the start waits for it a little while.
void fadeIn(int32_t level) {
  const uint32_t begin = plat::clock_ms();
  auto waiting = [] {
    SndLocked lock;
    // The wait also ends if the reader goes away, since no voice would come then.
    return gSnd.streamhandle < 0 && gSndStream.reader;
  };
  while (waiting() && plat::clock_ms() - begin < kVoiceWait) {
    runsystemtasks(0);
    sleepms(1);
  }
  // Reached after at most about 500 ms, with or without a voice.
  SNDstreamvolume(0);
  SNDstreamfade(kFade, clampLevel(level));
}

// What every start of interactive music does first; the piece's index as
// the style makes it.
int32_t beginInteractive(int32_t index) {
  // Must come before the new map is installed, because stopping also frees the current map.
  Audio_StopMusic();
  Audio_gPlainMusic = 0;
  // Taken before the style shift: piece 0 still counts as no music even when the tech style turns
  // it into 9.
  Audio_gMusicPlaying = index != 0;
  // With style 1, piece 2 becomes 11. Indices from 9 up pass unchanged, so shifting twice does no
  // harm.
  index = styled(index);
  gAudio.lastIndex = index;
  return index;
}

// Path first, then the stream, then the map memory they were playing from. Each step is skipped
// when there is nothing to stop, so repeated calls are harmless.
void stopStreams() {
  if (!started()) return;
  if (gSndMusic.map) SNDpathstop();
  if (gSndStream.reader) SNDstreamstop();
  if (gAudio.map) {
    freemem(gAudio.map);
    gAudio.map = nullptr;
  }
}

}  // namespace

// ---- Bank slots ---------------------------------------------------------------

int32_t Audio_BankId(int32_t slot) {
  // An out-of-range slot gives the same -1 as an empty one.
  return slot >= 0 && slot < Audio_kBankSlots ? gAudio.slots[slot].id : -1;
}

// Builds the bank name for a car and a set: 'o', 's', 'w', or anything else for the plain bank.
// False when the car has no such bank or the name does not fit.
bool Audio_CarBankName(int32_t carId, char set, int32_t language, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  int32_t column = set == 'o' ? 1 : set == 's' ? 2 : set == 'w' ? 3 : 0;
  // The 'o' set has no names from 15 up, so those cars borrow the entry of car 0.
  if (set == 'o' && carId >= 15) carId = 0;
  const char* name = nullptr;
  if (carId >= 0 && carId < 15) {
    name = Audio_kCarBanks[carId][column];
  } else if (carId >= 16 && (column == 0 || column == 2)) {
    // Cars from 16 up have only the plain bank and its "s" form; 'w' falls through to false, as
    // does car 15.
    const int n = std::snprintf(out, size, "%s%s", column == 2 ? "s" : "", Audio_VehicleBank(carId));
    // snprintf returns the length it needed, without the terminator: 32 characters in a 32-byte
    // buffer count as cut off and give false.
    return n > 0 && static_cast<size_t>(n) < size;
  }
  if (!name) return false;
  const int n = std::snprintf(out, size, "%s%s", name, column == 3 ? languageLetter(language) : "");
  return n > 0 && static_cast<size_t>(n) < size;
}

void Audio_LanguageBankName(const char* stem, int32_t language, char* out, size_t size) {
  std::snprintf(out, size, "%s%s", stem, languageStem(language));
}

// ---- Start and stop -----------------------------------------------------------

int32_t Audio_WantedFormat(int32_t eightBit, int32_t mono, int32_t caps) {
  // Both bits of the wanted value must be in caps. Neither flag set asks for 0x808: caps 0x80C
  // grants it, caps 0x804 gives -1.
  const int32_t wanted = eightBit ? (mono ? 0x801 : 0x802) : (mono ? 0x804 : 0x808);
  return caps > 0 && (caps & wanted) == wanted ? wanted : -1;
}

void Audio_InitSound() {
  for (BankSlot& s : gAudio.slots) s = BankSlot{};
  // Set even when sound is off and the library is never started.
  Sfx_SetStereo(setting(FeSettings_kMonoSound) ? 0 : 1);
  if (!Audio_gSfxOn && !Audio_gMusicOn) return;
  // The caps query below needs the driver before startLibrary, which installs it again, gets its
  // turn.
  SNDinstalldriver();
  const int32_t caps = SNDgetcaps(0);
  startLibrary(Audio_WantedFormat(setting(FeSettings_kEightBitSound), setting(FeSettings_kMonoSound), caps));
}

int32_t Audio_ReinitSound(int32_t eightBit, int32_t mono, int32_t caps, int32_t keep) {
  (void)keep;
  if (started()) {
    // Done while the library still runs, since stopStreams does nothing once it is shut down.
    stopStreams();
    SNDshutdown();
  }
  return startLibrary(Audio_WantedFormat(eightBit, mono, caps));
}

void Audio_Shutdown() {
  // Removed even if the library never started, but only if the hook is still this one.
  if (diskbusywaithook == SNDdiskbusywait) diskbusywaithook = nullptr;
  if (!started()) return;
  stopStreams();
  // Unregister, wait for the voices to fall quiet, shut down, and only then free: a voice may read
  // its sample until its last block is done.
  SNDunregisterbank(-1);
  waitVoicesQuiet();
  SNDshutdown();
  for (int32_t i = 0; i < Audio_kBankSlots; i++) freeSlot(i);
}

// ---- Banks ----------------------------------------------------------------------

int32_t Audio_LoadBank(const char* name, int32_t slot) {
  if (slot < 0 || slot >= Audio_kBankSlots || !name || !started()) return -1;
  // Emptied before the file is read, so a failed load leaves an empty slot, not the previous bank.
  freeSlot(slot);
  char path[kFileMaxPath + 1];
  std::snprintf(path, sizeof path, "%s%s.bnk", folder(16), name);
  void* image = loadfile0(path, 0);
  if (!image) return -1;
  int32_t id = -1;
  const int32_t r = SNDregisterbankimage(&id, static_cast<uint8_t*>(image), static_cast<size_t>(getmemsize(image)));
  if (r < 0) {
    freemem(image);
    return -1;
  }
  BankSlot& s = gAudio.slots[slot];
  s.id = id;
  // Only a result of 7 allows the image to be swapped for its header; otherwise the whole image
  // stays for as long as the slot is in use.
  s.memory = r == 7 ? Audio_KeepBankHeader(id, image, "bhdr") : image;
  return id;
}

// Returns the block the caller must own from now on: the new header, or the untouched image when
// the size, the allocation or the move fails. The image is freed only once the move has succeeded.
void* Audio_KeepBankHeader(int32_t id, void* image, const char* block) {
  const int32_t hs = SNDbankheadersize(id);
  void* header = hs > 0 ? allocmem(block, hs, 0) : nullptr;
  if (!header) return image;
  if (SNDmovebankheader(static_cast<uint8_t*>(header), static_cast<size_t>(hs), id) != 0) {
    freemem(header);
    return image;
  }
  freemem(image);
  return header;
}

void Audio_FreeFrontEndBank() {
  if (started()) {
    SNDunregisterbank(-1);
    waitVoicesQuiet();
  }
  // The -1 above covers all banks, so every id is dropped, though only the engine slot, where the
  // front-end bank lives, is freed.
  for (BankSlot& s : gAudio.slots) s.id = -1;
  freeSlot(Audio_kSlotEngine);
}

void Audio_FreeBanks() {
  if (started()) {
    SNDunregisterbank(-1);
    waitVoicesQuiet();
  }
  for (int32_t i = 0; i < Audio_kBankSlots; i++) freeSlot(i);
}

void Sfx_LoadFrontEndBank() {
  if (!Audio_gSfxOn) return;
  Audio_LoadBank("fesfx", Audio_kSlotEngine);
}

void Sfx_LoadRaceBanks() {
  if (!Audio_gSfxOn || !started()) return;
  const GameSetup& g = GameSetup_gData;
  const bool split = g.commMode == GameSetup_kSplitScreen;
  const int32_t local = g.LOCALCAR >= 0 && g.LOCALCAR < GameSetup_kMaxCars ? g.LOCALCAR : 0;
  // The second car to load: in split screen the other of cars 0 and 1, otherwise the same choice
  // if there is more than one car, else -1. Local car 3 of 4 gives car 0.
  const int32_t other = split ? (local == 0 ? 1 : 0) : (g.NUMCARS > 1 ? (local == 0 ? 1 : 0) : -1);
  const int32_t own = g.cars[local].carType;
  // Clears the front-end bank too, which shares the engine slot.
  Audio_FreeBanks();
  loadCarBank(own, split ? 's' : 0, Audio_kSlotEngine);
  if (other >= 0) loadCarBank(g.cars[other].carType, split ? 's' : 'o', Audio_kSlotEngine2);
  Audio_LoadBank("Gen", Audio_kSlotGeneral);
  char name[32];
  Audio_LanguageBankName("cnt", g.LANGUAGE, name, sizeof name);
  Audio_LoadBank(name, Audio_kSlotCountdown);
  Audio_LanguageBankName("spch", g.LANGUAGE, name, sizeof name);
  Audio_LoadBank(name, Audio_kSlotSpeech);
  // Track 3 loads "tramb03".
  std::snprintf(name, sizeof name, "tramb%02d", int(g.TRACK));
  Audio_LoadBank(name, Audio_kSlotAmbience);
  // Only cars below 15 have a 'w' bank.
  if (own < 15) loadCarBank(own, 'w', Audio_kSlotVoice);
  if (split && other >= 0 && g.cars[other].carType < 15) loadCarBank(g.cars[other].carType, 'w', Audio_kSlotVoice2);
  Audio_LoadBank("rain", Audio_kSlotRain);
  // Becomes -1 if the countdown bank did not load.
  Sfx_gCountdownBank = Audio_BankId(Audio_kSlotCountdown);
}

// ---- Music ------------------------------------------------------------------------

void Audio_CreateMusicStream(int32_t kb) {
  // An existing stream is kept with its size; free it first to get a different one.
  if (!musicOn() || gAudio.stream) return;
  gAudio.stream = initcdstream1(kb * 1024, kStreamRead, 0);
}

void Audio_CreateFrontEndMusicStream() {
  if (!musicOn() || gAudio.stream) return;
  gAudio.stream = initcdstream1(kFrontEndRing, kStreamRead, 0);
}

void Audio_FreeMusicStream() {
  // The stream must be idle before its record is deleted.
  stopStreams();
  if (gAudio.stream) delstream(gAudio.stream);
  gAudio.stream = nullptr;
}

// An index out of range names piece 0. The alternate flag matters only for 18, which then gets a
// "2" before the extension.
void Audio_MusicFileName(int32_t index, const char* dir, const char* kind, int32_t alternate, char* out,
                         size_t size) {
  if (index < 0 || index >= Audio_kMusicPieces) index = 0;
  const char* name = Audio_kMusicNames[index];
  std::snprintf(out, size, "%s%s%s.%s", dir ? dir : "", name, index == 18 && alternate ? "2" : "", kind);
}

int32_t Audio_ChooseMusic(int32_t index) {
  // Alternates tech and rock versions: choice 3 gives 11, choice 4 gives 2. Pieces 1 and 10 cannot
  // be chosen.
  static const uint8_t kChoices[16] = {9, 0, 11, 2, 13, 4, 14, 5, 12, 3, 15, 6, 16, 7, 17, 8};
  const int32_t choice = setting(FeSettings_kMusicChoice);
  if (choice >= 1 && choice <= 16) return kChoices[choice - 1];
  if (choice == 17) return kChoices[Sfx_NextRandomByte() % 16];
  return index;
}

void Audio_StartRaceMusic(int32_t index, int32_t level) {
  // 99 stands for piece 0.
  if (index == 99) index = 0;
  if (!musicOn() || index < 0 || index >= Audio_kMusicPieces || !gAudio.stream) return;
  const bool interactive = setting(FeSettings_kInteractiveMusic) != 0;
  // Without the interactive setting only pieces below 9 go to the plain player; from 9 up they
  // still use a map.
  if (!interactive && index < 9) {
    if (setting(FeSettings_kMusicChoice) != 0) index = Audio_ChooseMusic(index);
    Audio_PlayAsfMusic(index, level);
    return;
  }
  index = beginInteractive(index);
  char name[kFileMaxPath + 1];
  Audio_MusicFileName(index, folder(15), "map", index == 18 ? gAudio.showRace : 0, name, sizeof name);
  // Flipped after the name is built. Audio_CacheMusic reads the same flag without flipping it, so
  // it must run before this start for the map and the cached file to belong together.
  if (index == 18) gAudio.showRace ^= 1;
  if (!installMap(name)) return;
  char cache[kFileMaxPath + 1];
  std::snprintf(cache, sizeof cache, "%stemp.mus", folder(8));
  if (SNDpathstartstream(gAudio.stream, cache, kMusicLead) < 0) {
    stopStreams();
    return;
  }
  fadeIn(level);
  // The event goes to a running path, so it is queued last. Pieces 0 and 9 get none.
  if (GameSetup_gData.BACKWARD && index != 0 && index != 9) SNDpathqueueevent(Audio_kStartEvents[index], 0);
}

void Audio_StartFrontEndMusic(int32_t index, int32_t level) {
  if (index == 99) index = 0;
  if (!musicOn() || index < 0 || index >= Audio_kMusicPieces || !gAudio.stream) return;
  const bool interactive = setting(FeSettings_kInteractiveMusic) != 0;
  if (!interactive) {
    // Pieces from 9 up stay silent here when the interactive setting is off.
    if (index < 9) Audio_PlayAsfMusic(index, level);
    return;
  }
  index = beginInteractive(index);
  // The front end starts "show" with its second file.
  const int32_t alternate = index == 18 ? !gAudio.showFrontEnd : 0;
  if (index == 18) gAudio.showFrontEnd ^= 1;
  char name[kFileMaxPath + 1];
  Audio_MusicFileName(index, folder(15), "map", alternate, name, sizeof name);
  if (!installMap(name)) return;
  char music[kFileMaxPath + 1];
  // Same alternate as the map, and read straight from the music folder, not from the cache.
  Audio_MusicFileName(index, folder(15), "mus", alternate, music, sizeof music);
  // Mutes all output until fadeIn has brought the stream to 0; the failure path must restore the
  // level as well.
  SNDmastervolume(0);
  const int32_t r = SNDpathstartstream(gAudio.stream, music, kMusicLead);
  if (r < 0) {
    SNDmastervolume(127);
    stopStreams();
    return;
  }
  fadeIn(level);
  SNDmastervolume(127);
}

void Audio_PlayAsfMusic(int32_t index, int32_t level) {
  if (index == 99) index = 0;
  if (!musicOn() || index < 0 || index >= Audio_kMusicPieces || !gAudio.stream) return;
  Audio_StopMusic();
  Audio_gMusicPlaying = index != 0;
  if (setting(FeSettings_kInteractiveMusic)) index = styled(index);
  gAudio.lastIndex = index;
  char name[kFileMaxPath + 1];
  Audio_MusicFileName(index, folder(15), "asf", index == 18 ? gAudio.showPlain : 0, name, sizeof name);
  if (index == 18) gAudio.showPlain ^= 1;
  if (!fileexists(name)) return;
  SndPlayRequest req;
  SNDinitrequest(&req);
  // Starts silent, so nothing is heard before fadeIn raises the level.
  req.volume = 0;
  if (SNDstreamsetup(gAudio.stream, &req) < 0) return;
  Audio_gPlainMusic = 1;
  if (SNDstreamqueue(name, 0) < 0) {
    stopStreams();
    Audio_gPlainMusic = 0;
    return;
  }
  fadeIn(level);
}

// Silences the stream before cutting it, then frees the map. The stream record survives for the
// next piece.
void Audio_StopMusic() {
  if (!musicOn()) return;
  SNDstreamvolume(0);
  if (gSndStream.reader) SNDstreamreset();
  stopStreams();
  Audio_gPlainMusic = 0;
}

void Audio_FadeOutMusic() {
  if (!musicOn()) return;
  // No reader means nothing to fade, but a path or map may still need clearing.
  if (!gSndStream.reader) {
    stopStreams();
    return;
  }
  SNDstreamfade(kFade, 0);
  // May give up before the level reaches 0 when the output stands still or takes too long; the
  // music is stopped either way.
  whileOutputRuns([] { return SNDstreamlevel() > 0; });
  Audio_StopMusic();
}

// ---- Music cache ------------------------------------------------------------------

int32_t Audio_ReserveMusicCache() {
  // 1 also means that no cache is needed; 0 is a failure to create the file or reserve the space.
  if (!setting(FeSettings_kInteractiveMusic) || remote()) return 1;
  char cache[kFileMaxPath + 1];
  std::snprintf(cache, sizeof cache, "%stemp.mus", folder(8));
  if (fileexists(cache)) plat::file_delete(cache);
  FileHandle h = 0;
  if (!openwinfile(cache, FM_WRITE | FM_CREATE | FM_TRUNCATE, 0, &h) || h == 0) return 0;
  // The space the largest piece needs, taken before the track loads.
  const bool reserved = truncwinfile(h, kCacheReserve);
  closewinfile(h);
  return reserved ? 1 : 0;
}

// Copies the piece's "mus" file over temp.mus for Audio_StartRaceMusic. Failures are not reported
// to the caller.
void Audio_CacheMusic(int32_t index) {
  if (!setting(FeSettings_kInteractiveMusic) || remote() || index < 0 || index >= Audio_kMusicPieces) return;
  index = styled(index);
  char source[kFileMaxPath + 1], cache[kFileMaxPath + 1];
  Audio_MusicFileName(index, folder(15), "mus", index == 18 ? gAudio.showRace : 0, source, sizeof source);
  std::snprintf(cache, sizeof cache, "%stemp.mus", folder(8));
  FileHandle in = 0, out = 0;
  if (!openwinfile(source, FM_READ | FM_SHAREREAD, 0, &in) || in == 0) return;
  if (!openwinfile(cache, FM_WRITE | FM_CREATE | FM_TRUNCATE, 0, &out) || out == 0) {
    closewinfile(in);
    return;
  }
  void* block = allocmem("bufPtr", kCacheCopyBlock, 0);
  if (block) {
    for (;;) {
      const int32_t n = readwinfile(in, block, kCacheCopyBlock);
      if (n > 0 && writewinfile(out, block, n) != n) break;
      // A short read, 0 or an error ends the copy. A file of 1,200,000 bytes takes reads of
      // 524,288, 524,288 and 151,424; an exact multiple of the block needs one more read that
      // returns 0.
      if (n < kCacheCopyBlock) break;
    }
    freemem(block);
  }
  closewinfile(out);
  closewinfile(in);
}

void Audio_DeleteMusicCache() {
  char cache[kFileMaxPath + 1];
  std::snprintf(cache, sizeof cache, "%stemp.mus", folder(8));
  if (fileexists(cache)) plat::file_delete(cache);
}
