// The sound library core: sixteen voices with signed handles, their
// allocation and stealing, voice groups, the 1/100 s control tick, the
// public voice and library operations, and the disk coordination with the
// stream player. One re-entrant lock, the sound lock, serialises every
// voice, channel and mixer access; the driver's serve holds it around the
// fill and the tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "lib/snd/sndbank.h"
#include "lib/sys/thread.h"

constexpr int32_t SND_VOICES = 16;
constexpr int32_t SND_ENOREADER = -14;
constexpr int32_t SND_ETIMER = -16;

struct SndVoice {
  int32_t handle = 0;  // negative: an extra voice reserved by another voice
  uint8_t extra[4] = {};
  uint8_t nextra = 0;  // entries of extra in use
  int16_t item = 0;
  uint8_t bankslot = 0xFF;
  uint8_t blockrate = 15;
  uint8_t state = 0;  // 0 free, 1 playing, 2 group leader waiting for its group
  uint8_t mode = 1;   // 1 sample, 2 stream
  uint8_t priority = 0;
  uint8_t pan = 64;
  int16_t basepitch = 0, pitch = 0;
  int32_t starttick = 0;
  int32_t fadestep = 0, fadetarget = 0, fadelevel = 0;  // 16.16
  int32_t envstep = 0, envlevel = 0;                     // 16.16
  int32_t envticks = 0;
  uint8_t velocity = 127;
  uint8_t volume = 0;
  uint8_t panoffset = 64;
  uint8_t bendctl = 64;
  uint8_t envsegments = 0, envindex = 0;
  uint8_t panscale = 1;
  uint8_t reverbsend = 0;
  uint8_t reverbctl = 127;
  uint8_t leader = 0;
  uint8_t group = 0;
  uint8_t volmodlen = 0, pitchmodlen = 0;
  uint8_t volmodphase = 0, pitchmodphase = 0;
  int16_t pitchmoddepth = 0;
  int16_t bendrange = 0;
  uint8_t owner = 0;
  // Tables of the playing item: the envelope ({ticks, level} pairs,
  // little-endian, envsegments of them) and 128-byte curves, or null.
  const uint8_t* envelope = nullptr;
  const uint8_t* volcurve = nullptr;
  const uint8_t* pancurve = nullptr;
  const uint8_t* bendcurve = nullptr;
  const int8_t* volmod = nullptr;
  const int8_t* pitchmod = nullptr;
};

struct SndEffectUnit {
  int32_t preset = 0, level = 0, param1 = 0, param2 = 0;
};

struct SndPlayRequest {
  int32_t sample = -1;
  uint8_t bankslot = 255;
  int8_t key = 60, velocity = 127, pan = 64, volume = 127, bendctl = 64, reverbctl = 127;
  uint8_t use3d = 0;
  uint16_t angle = 0, elevation = 0;
};

using SndHook = void (*)();
using SndCloseHook = void (*)(int32_t arg);
using SndDiskHook = void (*)(int32_t ms);

struct SndLib {
  bool started = false;
  uint8_t voicecount = SND_VOICES;
  int32_t lockdepth = 0;
  SndVoice voices[SND_VOICES];
  SndEffectUnit effect;
  uint8_t mastervolume = 127;
  int32_t tickcounter = 0;
  int32_t handlecounter = 0;
  uint8_t groupcounter = 0;
  int32_t quality = 0;
  SndHook tickhooks[3] = {};
  SndHook thirdtickhook = nullptr;
  // Called by SNDshutdown in this order: three unused, unregister-all,
  // interactive-music stop, stream stop.
  SndCloseHook closehooks[6] = {};
  int32_t ticknesting = 0;
  SndDiskHook diskhook = nullptr;
  std::atomic<int32_t> diskready{0};  // set by the stream player's thread
  EventHandle diskevent = nullptr;
  int32_t lastplay = 0;
  int32_t streamhandle = -1;  // the stream voice (the stream player's)
  int32_t streamvolume = 127;
  uint8_t config[16] = {};
};
extern SndLib gSnd;

// What the library needs of the driver binding; it installs these. Without
// them the library behaves as with a missing driver file (-1).
struct SndDriverHooks {
  int32_t (*getcaps)() = nullptr;
  int32_t (*startdriver)(uint32_t format) = nullptr;
  int32_t (*stopdriver)() = nullptr;
};
void SNDsetdriverhooks(const SndDriverHooks* hooks);

// The play paths of patches and note headers; installed by their module.
// Without them SNDplay fails with -1.
struct SndPlayHooks {
  int32_t (*patch)(const SndItemRef& item, const SndPlayRequest* req) = nullptr;
  int32_t (*note)(const SndItemRef& item, const SndPlayRequest* req) = nullptr;
};
void SNDsetplayhooks(const SndPlayHooks* hooks);

// The output format word SNDinit asks the driver for: format -1 takes the
// best the caps offer.
uint32_t SNDderiveformat(int32_t caps, int32_t format);

int32_t SNDinit(int32_t format, int32_t unused);
int32_t SNDshutdown();

int32_t SNDinitrequest(SndPlayRequest* req);
int32_t SNDplaybank(const SndPlayRequest* req);
int32_t SNDplay(const SndItemRef* item, const SndPlayRequest* req);

// Under the sound lock. The primary voice's index, or -9; *handle gets the
// primary's new handle.
int32_t SNDvoicealloc(uint32_t mask, int32_t n, int32_t priority, int32_t* handle);
void SNDvoiceend(int32_t index);
uint8_t SNDnewgroup();
void SNDtick();
int32_t SNDspread(int32_t amount);

int32_t SNDvoicestop(int32_t handle);
int32_t SNDvoicedone(int32_t handle);
int32_t SNDvoicefade(int32_t handle, int32_t ticks, int32_t volume);
int32_t SNDvoicevolume(int32_t handle, int32_t volume);
int32_t SNDvoicelevel(int32_t handle);
int32_t SNDvoiceposition(int32_t index);
int32_t SNDvoicetimeleft(int32_t index);
int32_t SNDvoiceindex(int32_t handle);
void SNDlock();
void SNDunlock();
// The sound lock for the life of a scope.
struct SndLocked {
  SndLocked() { SNDlock(); }
  ~SndLocked() { SNDunlock(); }
  SndLocked(const SndLocked&) = delete;
  SndLocked& operator=(const SndLocked&) = delete;
};

int32_t SNDmastervolume(int32_t volume);
int32_t SNDstopall();
int32_t SNDsetquality(int32_t offset);
int32_t SNDgetconfig(uint8_t* record);
int32_t SNDsetconfig(const uint8_t* record);
int32_t SNDstreamvolume(int32_t volume);
int32_t SNDstreamfade(int32_t ticks, int32_t volume);
int32_t SNDstreamlevel();

void SNDsetdiskhook(SndDiskHook hook);
void SNDdiskbusy(int32_t ms);
void SNDdiskready(int32_t value);
int32_t SNDdiskisready();
void SNDdiskbusywait(int32_t ms);
void SNDdiskwait();

// For the voice modules: the voice of a valid handle (state not 0, stored
// handle equal), else null; and calls fn for the voice or, in a group, for
// every playing member with a non-negative handle. The last result.
SndVoice* SNDhandlevoice(int32_t handle);
int32_t SNDforgroup(int32_t handle, int32_t (*fn)(int32_t index, intptr_t arg), intptr_t arg);
