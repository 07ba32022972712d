/*
 * Starts voices for a play request, from either a patch or a stream of note tags. SNDplaypatch
 * takes the first region matching key and velocity and starts one voice. SNDplaynotes gathers tags
 * record by record and hands each matching record to SNDstartnote, so one request can start
 * several voices, joined as a group. Both paths fill the SndVoice, derive pitch and gain from it,
 * then start the sample, and release the voice if that fails. SNDstartnote takes no lock itself
 * and relies on its caller holding the sound lock.
 */
#include "lib/snd/sndplay.h"

#include <cstring>

#include "lib/snd/voice.h"
#include "lib/sys/fvec.h"

namespace {

using Locked = SndLocked;

// Stands for a segment that does not run out; segmentticks gives it for a negative tick count.
constexpr int32_t kHold = 0x7FFFFFFF;
constexpr int32_t kCurveBytes = 128;
constexpr int32_t kMaxNotes = 16;

// The envelope a note without one plays: held at full level.
const uint8_t kBuiltinEnvelope[8] = {0xFF, 0xFF, 0xFF, 0x7F, 127, 0, 0, 0};

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Built byte by byte, so the table needs no alignment and the host's byte order does not matter.
int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// A request byte: -1 takes the default, other negative bytes (128..254 as
// the caller wrote them) are refused.
bool requestvalue(int8_t v, int32_t dflt, int32_t* out) {
  if (v == -1) {
    *out = dflt;
    return true;
  }
  if (v < 0) return false;
  *out = v;
  return true;
}

int32_t segmentticks(const uint8_t* seg) {
  const int32_t t = le32(seg);
  return t < 0 ? kHold : t;
}

// Saturates instead of wrapping: 40000 cents become 32767, not a large negative pitch.
int16_t pitch16(int32_t cents) { return static_cast<int16_t>(clamp(cents, -32768, 32767)); }

// --- Note tags ----------------------------------------------------------------------

enum : int {
  kTagMode = 0, kTagVelLo = 1, kTagVelHi = 2, kTagKeyLo = 3, kTagKeyHi = 4, kTagMask = 5,
  kTagPriority = 6, kTagRoot = 7, kTagSegments = 9, kTagBendRange = 10, kTagVoices = 11,
  kTagPan = 12, kTagPanSpread = 13, kTagLevel = 14, kTagLevelSpread = 15, kTagTune = 16,
  kTagTuneSpread = 17, kTagVolCurve = 18, kTagReverb = 19, kTagPanCurve = 21, kTagBendCurve = 23,
  kTagEnvelope = 25, kTagBlockRate = 27, kTagEnvStart = 28, kTagVolMod = 29, kTagVolModLen = 30,
  kTagVolModRandom = 31, kTagPitchMod = 32, kTagPitchModLen = 33, kTagPitchModDepth = 34,
  kTagPitchModRandom = 35, kTagSharedTune = 36, kTagPanScale = 37,
};

// With these defaults a record that gives no ranges matches key and velocity 0..127, and its voice
// mask has each bit set.
int32_t tagdefault(int n) {
  switch (n) {
    case kTagMode: return 1;
    case kTagVelHi: case kTagKeyHi: case kTagLevel: case kTagEnvStart: return 127;
    case kTagMask: case 8: return -1;
    case kTagRoot: return 60;
    case kTagSegments: case kTagVoices: case kTagPanScale: return 1;
    case kTagPan: return 64;
    case kTagBlockRate: return 15;
    default: return 0;
  }
}

// Header-wide tags, and the stored ones that no record resets.
bool keptbetweenrecords(int n) {
  return n == kTagMode || n == kTagBlockRate || n == kTagSharedTune || n == 20 || n == 22 ||
         n == 24 || n == 26;
}

// Resets values and tags but not sampletags or the shared tune, so a record without its own sample
// tags uses those of the record before.
void resettags(SndNoteTags* t, bool all) {
  for (int n = 0; n < SndNoteTags::kTags; n++) {
    if (!all && keptbetweenrecords(n)) continue;
    t->value[n] = tagdefault(n);
    t->tag[n] = SndTag{};
  }
}

bool matches(const SndNoteTags& t, int32_t key, int32_t velocity) {
  return t.value[kTagVelLo] <= velocity && velocity <= t.value[kTagVelHi] &&
         t.value[kTagKeyLo] <= key && key <= t.value[kTagKeyHi];
}

// The table of a pointer tag: *out null when the tag is absent or 0; false
// when it designates bytes outside the image.
bool pointer(const SndItemRef& item, const SndNoteTags& t, int n, size_t need, const uint8_t** out) {
  *out = nullptr;
  const SndTag& tag = t.tag[n];
  if (!tag.hasvalue || tag.value == 0) return true;
  *out = SNDtagpointer(item, tag, need);
  return *out != nullptr;
}

int32_t patchplay(const SndItemRef& item, const SndPlayRequest* req) { return SNDplaypatch(item, req); }
int32_t noteplay(const SndItemRef& item, const SndPlayRequest* req) { return SNDplaynotes(item, req); }

}  // namespace

// --- Patch ------------------------------------------------------------------------------

int32_t SNDplaypatch(const SndItemRef& item, const SndPlayRequest* req) {
  if (!item.item || item.avail < SND_PATCHBYTES || !req) return SND_EARG;
  SndPatch pt;
  SNDreadpatch(item.item, &pt);
  if (pt.version != 1) return SND_EVERSION;
  int32_t velocity, key;
  if (!requestvalue(req->velocity, 127, &velocity) || !requestvalue(req->key, 60, &key))
    return SND_EARG;

  const uint8_t* region = nullptr;
  SndRegion rg{};
  // The first region whose ranges hold both key and velocity wins, so order matters where regions
  // overlap. A region that cannot be read ends the search.
  for (int32_t i = 0; i < pt.regions; i++) {
    const uint8_t* r = SNDpatchregion(item, i);
    if (!r) break;
    SNDreadregion(r, &rg);
    if (rg.vello <= velocity && velocity <= rg.velhi && rg.keylo <= key && key <= rg.keyhi) {
      region = r;
      break;
    }
  }
  if (!region) return SND_EFAIL;

  int32_t volume, reqpan;
  if (!requestvalue(req->volume, 127, &volume) || !requestvalue(req->pan, 64, &reqpan))
    return SND_EARG;

  // Both pans count from 64, so one centre is taken off: 70 and 60 give 66, and a request of 80
  // then gives 80 + 66 - 64 = 82.
  int32_t panoffset = pt.pan + rg.pan - 64;
  if (rg.panspread != 0) panoffset += SNDspread(rg.panspread);
  panoffset = clamp(panoffset, 0, 127);
  int32_t pan = clamp(reqpan + panoffset - 64, 0, 127);
  const uint8_t* pancurve = SNDregiontable(item, region, 28, kCurveBytes);
  // A curve may hold any signed byte; the voice keeps a pan of 0..127.
  if (pancurve) pan = clamp(static_cast<int8_t>(pancurve[pan]), 0, 127);

  int32_t bendctl;
  // Unlike the other request bytes, a negative value is kept here as its unsigned byte: -56
  // becomes 200.
  if (!requestvalue(req->bendctl, rg.bendctl, &bendctl)) bendctl = static_cast<uint8_t>(req->bendctl);

  // Cents, 100 per key: with a root of 60, key 67 adds 700 and key 57 takes off 300.
  int32_t basepitch = pt.tune + rg.tune - (rg.rootkey - key) * 100;
  if (rg.tunespread != 0) basepitch += SNDspread(rg.tunespread);

  // A region without its envelope table plays the held built-in one.
  const uint8_t* envelope = rg.segments ? SNDregiontable(item, region, 36, 8u * rg.segments) : nullptr;
  const int32_t segments = envelope ? rg.segments : 1;
  if (!envelope) envelope = kBuiltinEnvelope;

  // Taken after the region's envelope and pan curve are found and held to the return, so code
  // under the same lock does not see a half-filled voice.
  Locked lock;
  int32_t handle = -1;
  const int32_t idx = SNDvoicealloc(rg.voicemask, rg.voices, rg.priority, &handle);
  if (idx < 0) return idx;
  SndVoice& v = gSnd.voices[idx];
  v.volcurve = SNDregiontable(item, region, 24, kCurveBytes);
  v.pancurve = pancurve;
  v.bendcurve = SNDregiontable(item, region, 32, kCurveBytes);
  v.mode = pt.mode;
  v.blockrate = 15;
  v.item = static_cast<int16_t>(req->sample & 0xFFFF);
  v.group = 0;
  v.leader = 0;
  v.volmod = v.pitchmod = nullptr;
  v.volmodlen = v.pitchmodlen = 0;
  v.volmodphase = v.pitchmodphase = 0;
  v.pitchmoddepth = 0;
  v.panscale = 1;
  v.reverbsend = rg.reverb;
  v.reverbctl = 127;
  v.fadestep = 0;
  // 16.16 fixed point, as for the envelope level: a volume of 127 is stored as 8323072.
  v.fadelevel = v.fadetarget = volume * 65536;
  // Patch and region levels multiply on a scale of 127: 127 and 100 with nothing added by the
  // spread give 100, and a velocity of 100 is then stored as 100 * 100 / 127 = 78.
  const int32_t level = clamp(pt.level * rg.level / 127 + SNDspread(rg.levelspread), 0, 127);
  v.velocity = static_cast<uint8_t>(velocity * level / 127);
  v.panoffset = static_cast<uint8_t>(panoffset);
  v.pan = static_cast<uint8_t>(pan);
  v.basepitch = pitch16(basepitch);
  v.bendrange = static_cast<int16_t>(rg.bendrange * 100);
  v.bendctl = static_cast<uint8_t>(bendctl);
  // Comes after the base pitch, bend range, bend control and bend curve are stored, as it is given
  // nothing but the voice's index.
  SNDvoicepitch(idx);
  v.envelope = envelope;
  v.envstep = 0;
  v.envticks = segmentticks(envelope);
  // The envelope starts at its first segment's level, so the step is 0; a note instead moves
  // towards that level from a start level of its own.
  v.envlevel = le32(envelope + 4) * 65536;
  v.envindex = 0;
  v.envsegments = static_cast<uint8_t>(segments);
  v.bankslot = req->bankslot;
  const int32_t vol = SNDvoicegain(idx);
  const int32_t r = SNDstarttemplate(item, region, pt.mode, idx, v.pan, vol, v.pitch,
                                     gSnd.effect.level * rg.reverb / 127);
  if (r < 0) {
    SNDvoiceend(idx);
    return r;
  }
  return handle;
}

// --- Note header --------------------------------------------------------------------------

int32_t SNDstartnote(const SndItemRef& item, const SndNoteTags& t, const SndPlayRequest* req,
                     int32_t key, int32_t velocity) {
  // A record before any sample tags has no sample to play.
  if (t.sampletags == 0) return SND_EFAIL;
  const int32_t segments = clamp(t.value[kTagSegments], 1, 255);
  const int32_t volmodlen = clamp(t.value[kTagVolModLen], 0, 255);
  const int32_t pitchmodlen = clamp(t.value[kTagPitchModLen], 0, 255);
  const uint8_t *volcurve, *pancurve, *bendcurve, *envelope, *volmod, *pitchmod;
  // The tables are checked before a voice is allocated, so a bad image does not cost a playing
  // voice.
  if (!pointer(item, t, kTagVolCurve, kCurveBytes, &volcurve) ||
      !pointer(item, t, kTagPanCurve, kCurveBytes, &pancurve) ||
      !pointer(item, t, kTagBendCurve, kCurveBytes, &bendcurve) ||
      !pointer(item, t, kTagEnvelope, 8u * segments, &envelope) ||
      !pointer(item, t, kTagVolMod, static_cast<size_t>(volmodlen ? volmodlen : 1), &volmod) ||
      !pointer(item, t, kTagPitchMod, static_cast<size_t>(pitchmodlen ? pitchmodlen : 1), &pitchmod))
    return SND_EFORMAT;
  const int32_t envsegments = envelope ? segments : 1;
  if (!envelope) envelope = kBuiltinEnvelope;

  int32_t volume, reqpan, bendctl, reverbctl;
  if (!requestvalue(req->volume, 127, &volume) || !requestvalue(req->pan, 64, &reqpan) ||
      !requestvalue(req->bendctl, 64, &bendctl) || !requestvalue(req->reverbctl, 127, &reverbctl))
    return SND_EARG;

  int32_t panoffset = t.value[kTagPan];
  if (t.value[kTagPanSpread] != 0) panoffset += SNDspread(t.value[kTagPanSpread]);
  panoffset = clamp(panoffset, 0, 127);
  const int32_t panscale = t.value[kTagPanScale];
  // The scale weighs the request: with an offset of 64, a request of 80 gives 80 at scale 1 and 64
  // at scale 0.
  int32_t pan = clamp(panoffset + panscale * (reqpan - 64), 0, 127);

  int32_t handle = -1;
  const int32_t idx = SNDvoicealloc(static_cast<uint32_t>(t.value[kTagMask]), t.value[kTagVoices],
                                    clamp(t.value[kTagPriority], 0, 255), &handle);
  if (idx < 0) return idx;
  SndVoice& v = gSnd.voices[idx];
  v.panscale = static_cast<uint8_t>(panscale);
  int32_t basepitch = t.value[kTagTune] - (t.value[kTagRoot] - key) * 100;
  // One random tune, drawn in SNDplaynotes when its tag is read and shared by the notes started
  // after it, so they keep their intervals. The spread below is drawn per note.
  if (t.sharedgiven) basepitch += t.sharedtune;
  if (t.value[kTagTuneSpread] != 0) basepitch += SNDspread(t.value[kTagTuneSpread]);
  v.basepitch = pitch16(basepitch);
  v.volcurve = volcurve;
  v.pancurve = pancurve;
  if (pancurve) pan = clamp(static_cast<int8_t>(pancurve[pan]), 0, 127);
  v.bendcurve = bendcurve;
  const int32_t mode = t.value[kTagMode];
  v.mode = static_cast<uint8_t>(mode);
  v.fadestep = 0;
  v.fadelevel = v.fadetarget = volume * 65536;
  const int32_t level = clamp(t.value[kTagLevel] + SNDspread(t.value[kTagLevelSpread]), -128, 127);
  // A negative level is silence, not a wrapped loud byte.
  v.velocity = static_cast<uint8_t>(clamp(velocity * level / 127, 0, 127));
  v.panoffset = static_cast<uint8_t>(panoffset);
  v.pan = static_cast<uint8_t>(pan);
  v.bendrange = static_cast<int16_t>(clamp(t.value[kTagBendRange] * 100, -32768, 32767));
  v.bendctl = static_cast<uint8_t>(bendctl);
  v.envelope = envelope;
  v.envindex = 0;
  v.envsegments = static_cast<uint8_t>(envsegments);
  v.envlevel = clamp(t.value[kTagEnvStart], 0, 127) * 65536;
  v.envticks = segmentticks(envelope);
  // A first segment of no ticks reaches its level in one.
  const int32_t ticks = v.envticks > 0 ? v.envticks : 1;
  // From a start of 0 to a level of 127 in 100 ticks the step is 127 * 65536 / 100 = 83230. The
  // product is taken in 64 bits because a level read from the envelope may exceed 32 bits once
  // scaled.
  v.envstep = static_cast<int32_t>((static_cast<int64_t>(le32(envelope + 4)) * 65536 - v.envlevel) / ticks);
  v.volmod = reinterpret_cast<const int8_t*>(volmod);
  v.pitchmod = reinterpret_cast<const int8_t*>(pitchmod);
  v.volmodlen = static_cast<uint8_t>(volmodlen);
  v.pitchmodlen = static_cast<uint8_t>(pitchmodlen);
  v.pitchmoddepth = static_cast<int16_t>(clamp(t.value[kTagPitchModDepth], -32768, 32767));
  // The length is tested as well as the flag, because a length of 0 would divide by zero in the
  // modulo.
  v.volmodphase = static_cast<uint8_t>(t.value[kTagVolModRandom] && volmodlen ? nextrandom() % volmodlen : 0);
  v.pitchmodphase =
      static_cast<uint8_t>(t.value[kTagPitchModRandom] && pitchmodlen ? nextrandom() % pitchmodlen : 0);
  SNDvoicepitch(idx);
  v.blockrate = static_cast<uint8_t>(t.value[kTagBlockRate]);
  const int32_t reverbsend = clamp(t.value[kTagReverb], 0, 127);
  v.reverbsend = static_cast<uint8_t>(reverbsend);
  v.reverbctl = static_cast<uint8_t>(reverbctl);
  v.bankslot = req->bankslot;
  v.item = static_cast<int16_t>(req->sample & 0xFFFF);
  const int32_t vol = SNDvoicegain(idx);
  // 16129 is 127 * 127, which scales the send back after two factors of 0..127: an effect level of
  // 127, a send of 64 and a control of 127 give 64.
  const int32_t r = SNDstartsample(item, item.item[2], t.sampletags, mode, idx, v.pan, vol, v.pitch,
                                   gSnd.effect.level * reverbsend * reverbctl / 16129, req->angle,
                                   req->elevation, req->use3d ? 0 : 1);
  if (r < 0) {
    SNDvoiceend(idx);
    return SND_EFAIL;
  }
  return handle;
}

int32_t SNDplaynotes(const SndItemRef& item, const SndPlayRequest* req) {
  if (!item.item || !req) return SND_EARG;
  int32_t velocity, key;
  if (!requestvalue(req->velocity, 127, &velocity) || !requestvalue(req->key, 60, &key))
    return SND_EARG;
  SndTagCursor c;
  if (SNDtagstream(item.item, item.avail, &c) != 0) return SND_EFORMAT;

  SndNoteTags t;
  resettags(&t, true);
  int32_t handles[kMaxNotes];
  int32_t started = 0;
  int32_t failure = 0;
  // Held over the whole walk, so the notes of one play start together. Each exit below has to
  // unlock by hand.
  SNDlock();
  const uint8_t group = SNDnewgroup();
  // Notes past the sixteenth would only steal this play's own voices.
  auto startif = [&]() {
    if (!matches(t, key, velocity) || started >= kMaxNotes) return;
    const int32_t h = SNDstartnote(item, t, req, key, velocity);
    if (h < 0)
      failure = h;
    else
      handles[started++] = h;
  };
  for (;;) {
    SndTag tag;
    const int32_t r = SNDnexttag(&c, &tag);
    if (r < 0) {
      failure = r;
      break;
    }
    if (r == 0) break;
    if (tag.number == SND_TAG_RECORDEND || tag.number == SND_TAG_END) {
      startif();
      if (failure < 0 || tag.number == SND_TAG_END) break;
      resettags(&t, false);
      continue;
    }
    if (tag.number == SND_TAG_SAMPLES) {
      // Remembers the position just after this tag; SNDstartnote passes it on as the place of the
      // record's sample tags.
      t.sampletags = c.pos;
      continue;
    }
    if (tag.number >= SndNoteTags::kTags || !tag.hasvalue) continue;
    t.value[tag.number] = tag.value;
    t.tag[tag.number] = tag;
    if (tag.number == kTagSharedTune) {
      t.sharedtune = SNDspread(tag.value);
      t.sharedgiven = true;
    }
  }
  // A play is all or nothing: one failing note stops those already started. The lock is released
  // before the voices are stopped.
  if (failure < 0) {
    SNDunlock();
    for (int32_t i = 0; i < started; i++) SNDvoicestop(handles[i]);
    return failure;
  }
  if (started == 0) {
    SNDunlock();
    return SND_EFULL;
  }
  if (started > 1) {
    for (int32_t i = 0; i < started; i++) {
      SndVoice* v = SNDhandlevoice(handles[i]);
      // A later note of this play may have taken an earlier one's voice, so a handle can be stale.
      if (!v) continue;
      v->group = group;
      // The last note started leads the group, and its handle is the one returned for the whole
      // play.
      v->leader = i == started - 1 ? 1 : 0;
    }
  } else if (SndVoice* v = SNDhandlevoice(handles[0])) {
    v->group = 0;
    v->leader = 0;
  }
  SNDunlock();
  return handles[started - 1];
}

void SNDinstallplay() {
  // Static because the hooks are handed over by address and have to outlive this call.
  static const SndPlayHooks hooks{patchplay, noteplay};
  SNDsetplayhooks(&hooks);
}
