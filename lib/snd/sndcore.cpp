/*
 * Keeps the table of voices and does the work on it: choosing or stealing voices for a sound,
 * ending them, and moving their fades, modulation and envelopes on each tick. A sound goes from
 * SNDplaybank through SNDplay to an installed play hook. Control calls take a handle, and
 * SNDforgroup turns it into one voice index or those of a whole group. A voice is freed through
 * SNDvoiceend, which keeps a group's handle valid until its last member ends. The state is in
 * gSnd, and the voice work runs under the sound lock. SNDinit must succeed before the control
 * calls accept a handle.
 */
#include "lib/snd/sndcore.h"

#include <cstring>
#include <initializer_list>

#include "lib/snd/sndmix.h"
#include "lib/snd/voice.h"
#include "lib/sys/fvec.h"
#include "lib/sys/timer.h"

SndLib gSnd;

namespace {

// Pointers left null are tested before use: a missing getcaps or startdriver counts as SND_EFAIL,
// a missing stopdriver as success.
SndDriverHooks gDriver;
SndPlayHooks gPlay;

using Locked = SndLocked;

bool libstarted() { return gSnd.started; }

void stopslotvoices(int32_t slot) {
  for (int32_t i = 0; i < SND_VOICES; i++) {
    // Extra voices have a negative handle and are passed over here; they are released when their
    // primary is freed.
    const SndVoice& v = gSnd.voices[i];
    if (v.state != 0 && v.handle >= 0 && v.bankslot == slot) SNDvoicestop(v.handle);
  }
}

void unregisterall(int32_t arg) { SNDunregisterbank(arg); }
void installclosehook() { gSnd.closehooks[3] = unregisterall; }

// Built byte by byte, so the table needs no alignment and the host's byte order does not matter.
int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Frees the extra voices a primary reserved: they hold slots only for it.
void releaseextras(SndVoice& v, int32_t index) {
  for (int32_t k = 0; k < v.nextra; k++) {
    SndVoice& e = gSnd.voices[v.extra[k]];
    // An extra may have been taken over since it was reserved. It is freed only while it is still
    // an extra and still names this primary as its owner.
    if (e.handle < 0 && e.owner == index) e.state = 0;
  }
  v.nextra = 0;
}

void freevoice(int32_t index) {
  SndVoice& v = gSnd.voices[index];
  v.state = 0;
  releaseextras(v, index);
}

}  // namespace

void SNDsetdriverhooks(const SndDriverHooks* hooks) { gDriver = hooks ? *hooks : SndDriverHooks{}; }
void SNDsetplayhooks(const SndPlayHooks* hooks) { gPlay = hooks ? *hooks : SndPlayHooks{}; }

namespace {
// The sound lock lives as long as the process: the driver's serve (timer
// thread) and focus changes (window thread) may take it while the main
// thread starts or stops the library, so it is never freed under them.
Mutex soundlock() {
  // C++ runs this initialiser once even if several threads arrive together, so they all get the
  // same mutex.
  static const Mutex m = allocmutex();
  return m;
}
}  // namespace

void SNDlock() {
  lockmutex(soundlock());
  // The depth is changed only while the mutex is held, which is why SNDunlock lowers it before
  // letting go.
  gSnd.lockdepth++;
}

void SNDunlock() {
  gSnd.lockdepth--;
  unlockmutex(soundlock());
}

// --- Start and stop -------------------------------------------------------------

uint32_t SNDderiveformat(int32_t caps, int32_t format) {
  const uint32_t c = static_cast<uint32_t>(caps);
  const uint32_t cand = format == -1 ? c : static_cast<uint32_t>(format);
  const uint32_t m = c & cand;
  if (!(m & 0xFF) || !(m & 0xFF00)) return 0;
  uint32_t w = 0;
  for (uint32_t b : {8u, 2u, 4u, 1u})
    if (m & b) {
      w = b;
      break;
    }
  // This stays the choice when the shared bits hold none of the rates in the list below.
  uint32_t rate = 0x100;
  for (uint32_t b : {0x800u, 0x1000u, 0x400u, 0x2000u, 0x200u})
    if (m & b) {
      rate = b;
      break;
    }
  w |= rate;
  if (format != -1 && (m & 0x20000)) w |= 0x20000;
  return w;
}

int32_t SNDinit(int32_t format, int32_t unused) {
  (void)unused;
  // A second call succeeds without looking at its format; the running setup stays as it is.
  if (gSnd.started) return 0;
  static const SndBankHooks hooks{libstarted, stopslotvoices, installclosehook};
  SNDsetbankhooks(&hooks);
  // The handle counter is not reset with the voices, so handles kept from an earlier run do not
  // match the first new ones.
  for (auto& v : gSnd.voices) v = SndVoice{};
  gSnd.tickcounter = 0;
  gSnd.mastervolume = 127;
  const int32_t caps = gDriver.getcaps ? gDriver.getcaps() : SND_EFAIL;
  const uint32_t w = SNDderiveformat(caps, format);
  const int32_t r = gDriver.startdriver ? gDriver.startdriver(w) : SND_EFAIL;
  if (r < 0) {
    // The start may have failed half way, with the driver loaded or mixer set up, so the stop hook
    // is called to undo it.
    if (gDriver.stopdriver) gDriver.stopdriver();
    return r;
  }
  gSnd.started = true;
  return 0;
}

int32_t SNDshutdown() {
  if (!gSnd.started) return SND_ENOTSTARTED;
  // The order matters: voices stop first, then the close hooks run, then the driver goes. The
  // started flag falls last because SNDvoicestop refuses to work without it. If the driver's stop
  // fails the flag stays set, and a later call can try again.
  SNDstopall();
  for (int32_t i = 0; i < 6; i++)
    if (gSnd.closehooks[i]) gSnd.closehooks[i](i == 3 ? -1 : 0);
  const int32_t r = gDriver.stopdriver ? gDriver.stopdriver() : 0;
  if (r >= 0) gSnd.started = false;
  return r;
}

// --- Play -------------------------------------------------------------------------

int32_t SNDinitrequest(SndPlayRequest* req) {
  if (!req) return SND_EARG;
  *req = SndPlayRequest{};
  return 0;
}

int32_t SNDplaybank(const SndPlayRequest* req) {
  if (!req) return SND_EARG;
  const SndBankSlot* slot = SNDbankslot(req->bankslot);
  if (!slot || !slot->image) return SND_EARG;
  const int32_t count = SNDbankitemcount(req->bankslot);
  if (req->sample < 0 || req->sample >= count) return SND_EARG;
  SndItemRef ref;
  // The null item makes SNDplay return SND_EARG.
  if (!SNDbankitem(req->bankslot, req->sample, &ref)) return SNDplay(nullptr, req);
  return SNDplay(&ref, req);
}

int32_t SNDplay(const SndItemRef* item, const SndPlayRequest* req) {
  if (!item || !item->item || !req) return SND_EARG;
  const uint8_t* p = item->item;
  // The length is tested before the tag is read, so an item shorter than its tag falls through to
  // SND_EFORMAT.
  if (item->avail >= 4 && std::memcmp(p, "PATl", 4) == 0)
    return gPlay.patch ? gPlay.patch(*item, req) : SND_EFAIL;
  if (item->avail >= 2 && p[0] == 'P' && p[1] == 'T')
    return gPlay.note ? gPlay.note(*item, req) : SND_EFAIL;
  return SND_EFORMAT;
}

// --- Voices ----------------------------------------------------------------------

SndVoice* SNDhandlevoice(int32_t handle) {
  if (handle < 0) return nullptr;
  const int32_t index = handle & 31;
  if (index >= SND_VOICES) return nullptr;
  SndVoice& v = gSnd.voices[index];
  return v.state != 0 && v.handle == handle ? &v : nullptr;
}

int32_t SNDvoiceindex(int32_t handle) {
  return SNDhandlevoice(handle) ? (handle & 31) : SND_EARG;
}

int32_t SNDforgroup(int32_t handle, int32_t (*fn)(int32_t index, intptr_t arg), intptr_t arg) {
  const SndVoice* v = SNDhandlevoice(handle);
  if (!v) return SND_EARG;
  // Group 0 means no group; without this test all ungrouped voices would be treated as one.
  if (v->group == 0) return fn(handle & 31, arg);
  // Members first, then the calls: a call may end members as it goes.
  int32_t members[SND_VOICES];
  int32_t n = 0;
  for (int32_t j = 0; j < SND_VOICES; j++) {
    const SndVoice& m = gSnd.voices[j];
    if (m.group == v->group && m.state != 0 && m.handle >= 0) members[n++] = j;
  }
  int32_t r = 0;
  for (int32_t k = 0; k < n; k++) r = fn(members[k], arg);
  return r;
}

// Takes n voices allowed by mask, free ones first, then stolen ones, and makes the first the
// primary that carries the handle. Nothing is stopped until all n are found, so a request that
// finds too few leaves the playing sounds alone.
int32_t SNDvoicealloc(uint32_t mask, int32_t n, int32_t priority, int32_t* handle) {
  Locked lock;
  // The primary has room for four extra voices.
  if (n < 1) n = 1;
  if (n > 5) n = 5;
  int32_t chosen[5];
  int32_t nch = 0;
  bool taken[SND_VOICES] = {};
  // Steps of 32 leave the five index bits clear. The wrap to 0 keeps handles non-negative, since a
  // negative one marks an extra voice.
  uint32_t hc = static_cast<uint32_t>(gSnd.handlecounter) + 32u;
  if (hc & 0x80000000u) hc = 0;
  gSnd.handlecounter = static_cast<int32_t>(hc);
  const int32_t count = gSnd.voicecount < SND_VOICES ? gSnd.voicecount : SND_VOICES;
  for (int32_t j = 0; j < count && nch < n; j++) {
    if (!(mask & (1u << j)) || gSnd.voices[j].state != 0) continue;
    chosen[nch++] = j;
    taken[j] = true;
  }
  while (nch < n) {
    int32_t best = -1;
    for (int32_t j = 0; j < count; j++) {
      if (!(mask & (1u << j)) || taken[j]) continue;
      const SndVoice& v = gSnd.voices[j];
      // Voices above priority 102 cannot be stolen, whatever the request's priority.
      if (v.priority > 102) continue;
      // The lowest priority wins, and among equals the oldest start. With priorities 40, 40 and 60
      // started at ticks 100, 80 and 10, the second is taken. A request may steal a voice of its
      // own priority but not a higher one.
      if (best < 0 || v.priority < gSnd.voices[best].priority ||
          (v.priority == gSnd.voices[best].priority && v.starttick < gSnd.voices[best].starttick))
        best = j;
    }
    if (best < 0 || gSnd.voices[best].priority > priority) break;
    chosen[nch++] = best;
    taken[best] = true;
  }
  if (nch < n) return SND_EFULL;
  // Stop the sounds that own the voices being taken (the owner's sound for
  // an extra voice) before any handle changes, so the stop reaches them.
  for (int32_t k = 0; k < nch; k++) {
    const SndVoice& v = gSnd.voices[chosen[k]];
    // Stopping one sound can free several chosen voices at once; those already freed need no
    // second stop.
    if (v.state != 1) continue;
    const int32_t old = v.handle >= 0 ? v.handle : gSnd.voices[v.owner].handle;
    SNDvoicestop(old);
    if (SNDvoicedone(old) == 0) return SND_EFULL;
  }
  // A taken voice may still hold extras of its own (a group leader waiting
  // on its group is taken without a stop): they are released, or they would
  // stay reserved and name the new sound as their owner.
  for (int32_t k = 0; k < nch; k++) releaseextras(gSnd.voices[chosen[k]], chosen[k]);
  const int32_t p = chosen[0];
  for (int32_t k = 0; k < nch; k++) {
    SndVoice& v = gSnd.voices[chosen[k]];
    v.state = 1;
    v.starttick = gSnd.tickcounter;
    v.priority = static_cast<uint8_t>(priority);
    v.group = 0;
    v.leader = 0;
    v.nextra = 0;
  }
  SndVoice& pv = gSnd.voices[p];
  pv.handle = gSnd.handlecounter | p;
  if (handle) *handle = pv.handle;
  for (int32_t k = 1; k < nch; k++) {
    pv.extra[pv.nextra++] = static_cast<uint8_t>(chosen[k]);
    SndVoice& e = gSnd.voices[chosen[k]];
    e.handle = -1;
    e.owner = static_cast<uint8_t>(p);
  }
  return p;
}

// Frees a voice, or keeps a group leader as a placeholder. Take a group of voices 0, 5 and 7 led
// by 0: when 0 ends it goes to state 2, so the group's handle still works. When 5 ends it is just
// freed. When 7 ends only it and the leader are left, and both are freed.
void SNDvoiceend(int32_t index) {
  if (index < 0 || index >= SND_VOICES) return;
  Locked lock;
  SndVoice& v = gSnd.voices[index];
  if (v.group == 0) {
    freevoice(index);
    return;
  }
  int32_t members = 0, leader = -1;
  for (int32_t j = 0; j < SND_VOICES; j++) {
    const SndVoice& m = gSnd.voices[j];
    if (m.group != v.group || m.state == 0 || m.handle < 0) continue;
    members++;
    if (m.leader) leader = j;
  }
  if (members <= 1) {
    freevoice(index);
    return;
  }
  if (leader >= 0) {
    SndVoice& l = gSnd.voices[leader];
    if (l.state == 2 && leader != index && members == 2) {
      freevoice(index);
      freevoice(leader);
      return;
    }
    if (l.state == 1 && leader == index) {
      l.state = 2;  // the group's handle stays valid until the rest has ended
      return;
    }
  }
  freevoice(index);
}

// Numbers run from 1 to 255, as 0 means no group. The search ends because there are far fewer
// voices than numbers. A number counts as used only once a live voice carries it, so the caller
// should keep the lock until it has stored it.
uint8_t SNDnewgroup() {
  Locked lock;
  for (;;) {
    gSnd.groupcounter = static_cast<uint8_t>(gSnd.groupcounter == 255 ? 1 : gSnd.groupcounter + 1);
    bool used = false;
    for (const auto& v : gSnd.voices)
      if (v.state != 0 && v.group == gSnd.groupcounter) used = true;
    if (!used) return gSnd.groupcounter;
  }
}

// Advances each playing primary by one step. Pitch changes go to the channel at once, while volume
// changes from modulation, fade and envelope are gathered into one update at the end.
void SNDtick() {
  Locked lock;
  gSnd.ticknesting++;
  gSnd.tickcounter++;
  for (auto h : gSnd.tickhooks)
    if (h) h();
  for (int32_t i = 0; i < SND_VOICES; i++) {
    SndVoice& v = gSnd.voices[i];
    if (v.state != 1 || v.handle < 0) continue;
    bool changed = false;
    if (v.pitchmod && v.pitchmodlen) {
      // The phase wraps at the table's length: with length 4 it runs 1, 2, 3, 0.
      v.pitchmodphase = static_cast<uint8_t>(v.pitchmodphase + 1 >= v.pitchmodlen ? 0 : v.pitchmodphase + 1);
      SNDchanpitch(i, SNDvoicepitch(i));
    }
    if (v.volmod && v.volmodlen) {
      v.volmodphase = static_cast<uint8_t>(v.volmodphase + 1 >= v.volmodlen ? 0 : v.volmodphase + 1);
      changed = true;
    }
    if (v.fadestep != 0) {
      v.fadelevel += v.fadestep;
      changed = true;
      // Steps are rounded toward zero, so the level seldom meets the target exactly; it is clamped
      // once it reaches or passes it.
      if ((v.fadestep < 0 && v.fadelevel <= v.fadetarget) ||
          (v.fadestep > 0 && v.fadelevel >= v.fadetarget)) {
        v.fadelevel = v.fadetarget;
        v.fadestep = 0;
      }
      // A fade to volume -1 crosses zero and ends the sound, while a fade to 0 leaves it playing
      // silently. After the stop the voice may be free, so the rest of its step is skipped.
      if (v.fadelevel < 0) {
        SNDvoicestop(v.handle);
        continue;
      }
    }
    if (v.envstep != 0) {
      v.envlevel += v.envstep;
      changed = true;
    }
    // The segment has run out: load the next, or end the sound after the last.
    if (v.envticks == 0) {
      v.envindex++;
      if (v.envindex >= v.envsegments || !v.envelope) {
        SNDvoicestop(v.handle);
        continue;
      }
      const uint8_t* seg = v.envelope + 8 * static_cast<size_t>(v.envindex);
      int32_t ticks = le32(seg);
      // A negative count makes the segment last practically without end.
      if (ticks < 0) ticks = 0x7FFFFFFF;
      // A segment of no ticks takes one: its level is reached next tick.
      if (ticks == 0) ticks = 1;
      v.envticks = ticks;
      // The step starts from the level really reached, so rounding does not build up over
      // segments. From level 0, a segment of 4 ticks to level 64 adds 16 a tick; the first
      // addition comes on the next tick, and 64 is reached just as the following segment is
      // loaded.
      v.envstep = static_cast<int32_t>((static_cast<int64_t>(le32(seg + 4)) * 65536 - v.envlevel) / ticks);
    }
    v.envticks--;
    if (changed) {
      const int32_t vol = SNDvoicegain(i);
      if (v.handle >= 0) SNDchanvolume(i, vol);
    }
  }
  if (gSnd.thirdtickhook && gSnd.tickcounter % 3 == 0) gSnd.thirdtickhook();
  gSnd.ticknesting--;
}

// Returns a random offset within plus or minus amount. The random part runs from -16384 to 16383
// and is divided by 16384, so an amount of 100 gives -100 to 99.
int32_t SNDspread(int32_t amount) {
  if (amount < 0) amount = 0;
  if (amount > 65536) amount = 65536;
  const uint32_t r = nextrandom();
  return static_cast<int32_t>((static_cast<int64_t>(amount) * (static_cast<int32_t>(r & 0x7FFF) - 16384)) >> 14);
}

// --- Voice control ------------------------------------------------------------------

namespace {

int32_t stopone(int32_t index, intptr_t) {
  SndVoice& v = gSnd.voices[index];
  // A voice whose channel is not running (it never started, or it holds
  // only a slot) has nothing to report its end: end it here.
  if (SNDchanstop(index) < 0 && v.state == 1) SNDvoiceend(index);
  return 0;
}

// The argument packs ticks above the low 16 bits and the volume within them, where the cast to
// int16_t brings -1 back from 0xFFFF. The caller guarantees at least one tick, as it is the
// divisor. From level 127 to 0 in 100 ticks the step is -83230, which leaves 72 after 100 ticks,
// so the target is met on the next one.
int32_t fadeone(int32_t index, intptr_t arg) {
  SndVoice& v = gSnd.voices[index];
  const int32_t ticks = static_cast<int32_t>(static_cast<uint64_t>(arg) >> 16);
  const int32_t volume = static_cast<int32_t>(static_cast<int16_t>(arg & 0xFFFF));
  v.fadetarget = volume * 65536;
  const int64_t span = static_cast<int64_t>(v.fadetarget) - v.fadelevel;
  v.fadestep = static_cast<int32_t>(span / ticks);
  // A fade longer than its span in 1/65536 steps still moves.
  if (v.fadestep == 0 && span != 0) v.fadestep = span > 0 ? 1 : -1;
  return 0;
}

int32_t volumeone(int32_t index, intptr_t arg) {
  SndVoice& v = gSnd.voices[index];
  const int32_t level = static_cast<int32_t>(arg) * 65536;
  // Setting a volume cancels a running fade, even when the level is already right.
  v.fadestep = 0;
  v.fadetarget = level;
  if (v.fadelevel == level) return 0;
  v.fadelevel = level;
  SNDchanvolume(index, SNDvoicegain(index));
  return 0;
}

}  // namespace

int32_t SNDvoicestop(int32_t handle) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  Locked lock;
  const int32_t r = SNDforgroup(handle, stopone, 0);
  return r < 0 ? r : 0;
}

// Returns 1 for a handle that no longer names a voice, including one that never did. A group whose
// leader is only waiting still counts as playing.
int32_t SNDvoicedone(int32_t handle) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  Locked lock;
  return SNDhandlevoice(handle) ? 0 : 1;
}

int32_t SNDvoicefade(int32_t handle, int32_t ticks, int32_t volume) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  if (volume < -1 || volume > 127) return SND_EARG;
  if (ticks < 1) ticks = 1;
  Locked lock;
  const intptr_t arg = static_cast<intptr_t>((static_cast<uint64_t>(ticks) << 16) | (volume & 0xFFFF));
  const int32_t r = SNDforgroup(handle, fadeone, arg);
  return r < 0 ? r : 0;
}

int32_t SNDvoicevolume(int32_t handle, int32_t volume) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  if (volume < 0 || volume > 127) return SND_EARG;
  Locked lock;
  const int32_t r = SNDforgroup(handle, volumeone, volume);
  return r < 0 ? r : 0;
}

int32_t SNDvoicelevel(int32_t handle) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  Locked lock;
  const SndVoice* v = SNDhandlevoice(handle);
  return v ? v->volume : SND_EARG;
}

int32_t SNDvoiceposition(int32_t index) {
  if (index < 0 || index >= SND_VOICES) return SND_EARG;
  if (gSndChanInfo[index].placement > 1) return SND_EFORMAT;
  return SNDmixposition(index);
}

int32_t SNDvoicetimeleft(int32_t index) {
  if (index < 0 || index >= SND_VOICES) return SND_EARG;
  if (gSndChanInfo[index].placement > 1) return SND_EFORMAT;
  const int32_t pos = SNDmixposition(index);
  if (pos < 0) return pos;
  const SndChanInfo& info = gSndChanInfo[index];
  if (info.rate == 0) return 0;
  const int64_t left = static_cast<int64_t>(info.count) - pos;
  if (left < 0) return static_cast<int32_t>(left);
  // Time is in 1/100 s. With 22050 samples left at rate 22050 this gives 100; a pitch of 1200 then
  // halves it to 50 and -1200 doubles it to 200. Multiplying before dividing keeps the fraction
  // from being lost.
  int64_t t = left * 100 / info.rate;
  const int32_t pitch = gSnd.voices[index].pitch;
  t = pitch >= 0 ? t * 1200 / (pitch + 1200) : t * (1200 - pitch) / 1200;
  return static_cast<int32_t>(t);
}

// --- Whole library -------------------------------------------------------------------

int32_t SNDmastervolume(int32_t volume) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  if (volume < 0 || volume > 127) return SND_EARG;
  Locked lock;
  gSnd.mastervolume = static_cast<uint8_t>(volume);
  for (int32_t i = 0; i < SND_VOICES; i++) {
    const SndVoice& v = gSnd.voices[i];
    // The master volume is part of no stored level, so the gain of each playing primary is worked
    // out and sent again.
    if (v.state == 1 && v.handle >= 0) SNDchanvolume(i, SNDvoicegain(i));
  }
  return 0;
}

int32_t SNDstopall() {
  int32_t r = 0;
  // Handles of free and extra voices are rejected by SNDhandlevoice, so the whole table can be
  // passed through.
  for (int32_t i = 0; i < SND_VOICES; i++) r = SNDvoicestop(gSnd.voices[i].handle);
  return r;
}

int32_t SNDsetquality(int32_t offset) {
  gSnd.quality = offset;
  return 0;
}

int32_t SNDgetconfig(uint8_t* record) {
  if (!record) return SND_EARG;
  std::memcpy(record, gSnd.config, sizeof gSnd.config);
  return 0;
}

int32_t SNDsetconfig(const uint8_t* record) {
  // Byte 6 may not exceed 16; a refused record leaves the current one unchanged. The caller's
  // buffer must hold all 16 bytes.
  if (!record || record[6] > 16) return SND_EARG;
  std::memcpy(gSnd.config, record, sizeof gSnd.config);
  return 0;
}

int32_t SNDstreamvolume(int32_t volume) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  if (volume < 0 || volume > 127) return SND_EARG;
  // The volume is kept even when no stream voice is playing, and SNDstreamlevel then reports it.
  gSnd.streamvolume = volume;
  SNDvoicevolume(gSnd.streamhandle, volume);
  return 0;
}

int32_t SNDstreamfade(int32_t ticks, int32_t volume) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  // Unlike SNDvoicefade this refuses -1, so a stream fade cannot end the voice.
  if (volume < 0 || volume > 127) return SND_EARG;
  gSnd.streamvolume = volume;
  SNDvoicefade(gSnd.streamhandle, ticks, volume);
  return 0;
}

int32_t SNDstreamlevel() {
  if (!gSnd.started) return SND_ENOTSTARTED;
  const int32_t r = SNDvoicelevel(gSnd.streamhandle);
  return r < 0 ? gSnd.streamvolume : r;
}

// --- Disk coordination -----------------------------------------------------------------

void SNDsetdiskhook(SndDiskHook hook) {
  gSnd.diskhook = hook;
  // Without a hook nobody would ever report ready: release a waiter.
  if (!hook && gSnd.diskevent) {
    gSnd.diskready = 1;
    signalevent(nullptr, gSnd.diskevent);
  }
}

void SNDdiskbusy(int32_t ms) {
  if (!gSnd.diskevent) gSnd.diskevent = allocevent();
  if (gSnd.diskhook) {
    // Cleared before the hook is called, because the hook's side may report ready at once and
    // clearing afterwards would lose that.
    gSnd.diskready = 0;
    gSnd.diskhook(ms);
  } else {
    gSnd.diskready = 1;
    signalevent(nullptr, gSnd.diskevent);
  }
}

void SNDdiskready(int32_t value) {
  (void)value;
  if (!gSnd.diskevent) return;
  // The flag goes up before the signal, so a woken waiter finds it set.
  gSnd.diskready = 1;
  signalevent(nullptr, gSnd.diskevent);
}

int32_t SNDdiskisready() { return gSnd.diskready.load(); }

void SNDdiskbusywait(int32_t ms) {
  // With no hook or no running timer the disk is not waited for at all.
  if (!gSnd.diskhook || tickspersecond.load() == 0) return;
  SNDdiskbusy(ms);
  SNDdiskwait();
}

void SNDdiskwait() {
  if (isthread(nullptr)) {
    while (gSnd.diskevent && !gSnd.diskready) {
      runsystemtasks(0);
      const int32_t rate = tickspersecond.load();
      // Sleeps about one timer tick between rounds of system tasks: 10 ms at a rate of 100, and
      // also when the timer is not running.
      sleepms(rate > 0 ? static_cast<uint32_t>(1000 / rate) : 10);
    }
    return;
  }
  // The event may hold a signal from an earlier report: wait for the flag.
  while (gSnd.diskevent && !gSnd.diskready) waitevent(gSnd.diskevent);
}
