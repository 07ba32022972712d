/*
 * Turns voice settings such as fade, bend, pan, angle and reverb send into the gains and steps the
 * mixer takes, starts mixer channels from templates and tagged items, and runs a four-stage
 * reverb. The start functions record rate, format and placement in gSndChanInfo; later volume,
 * pan, angle and pitch changes work from that record, so they depend on the channel's last start.
 * Group controllers check the range, take the sound lock and let SNDforgroup run a small function
 * per voice, which updates gSnd.voices before passing the result to the channel. SNDreverbinit
 * must lay out the delay lines before SNDreverbprocess alters a sample.
 */
#include "lib/snd/voice.h"

#include <cstring>
#include <initializer_list>

#include "lib/snd/sndcore.h"
#include "lib/snd/sndmix.h"

namespace {

// 2^(2^k / 1200) for k = 0..12, single precision.
constexpr float kPitchFactor[13] = {
    0x1.0025dep+0f, 0x1.004bcp+0f, 0x1.009798p+0f, 0x1.012f8ap+0f, 0x1.02607ep+0f,
    0x1.04c6ap+0f,  0x1.09a41p+0f, 0x1.13a512p+0f, 0x1.28cc1p+0f,  0x1.58188ap+0f,
    0x1.ce81f4p+0f, 0x1.a1cca6p+1f, 0x1.54ee2ep+3f,
};

// 65536 x sin(i x 90 degrees / 256), rounded down.
constexpr int32_t kAngle[257] = {
    0, 402, 804, 1206, 1608, 2010, 2412, 2814, 3215, 3617, 4018, 4420,
    4821, 5222, 5622, 6023, 6423, 6823, 7223, 7623, 8022, 8421, 8819, 9218,
    9616, 10013, 10410, 10807, 11204, 11600, 11995, 12390, 12785, 13179, 13573, 13966,
    14359, 14751, 15142, 15533, 15923, 16313, 16702, 17091, 17479, 17866, 18253, 18638,
    19024, 19408, 19792, 20175, 20557, 20938, 21319, 21699, 22078, 22456, 22833, 23210,
    23586, 23960, 24334, 24707, 25079, 25450, 25820, 26189, 26557, 26925, 27291, 27656,
    28020, 28383, 28745, 29105, 29465, 29824, 30181, 30538, 30893, 31247, 31600, 31952,
    32302, 32651, 32999, 33346, 33692, 34036, 34379, 34721, 35061, 35400, 35738, 36074,
    36409, 36743, 37075, 37406, 37736, 38064, 38390, 38716, 39039, 39362, 39682, 40002,
    40319, 40636, 40950, 41263, 41575, 41885, 42194, 42501, 42806, 43110, 43412, 43712,
    44011, 44308, 44603, 44897, 45189, 45480, 45768, 46055, 46340, 46624, 46906, 47186,
    47464, 47740, 48015, 48288, 48558, 48828, 49095, 49360, 49624, 49886, 50146, 50403,
    50660, 50914, 51166, 51416, 51665, 51911, 52155, 52398, 52639, 52877, 53114, 53348,
    53581, 53811, 54040, 54266, 54491, 54713, 54933, 55152, 55368, 55582, 55794, 56004,
    56212, 56417, 56621, 56822, 57022, 57219, 57414, 57606, 57797, 57986, 58172, 58356,
    58538, 58718, 58895, 59070, 59243, 59414, 59583, 59749, 59913, 60075, 60235, 60392,
    60547, 60700, 60850, 60998, 61144, 61288, 61429, 61568, 61705, 61839, 61971, 62100,
    62228, 62353, 62475, 62596, 62714, 62829, 62942, 63053, 63162, 63268, 63371, 63473,
    63571, 63668, 63762, 63854, 63943, 64030, 64115, 64197, 64276, 64353, 64428, 64501,
    64571, 64638, 64703, 64766, 64826, 64884, 64939, 64992, 65043, 65091, 65136, 65179,
    65220, 65258, 65294, 65327, 65358, 65386, 65412, 65436, 65457, 65475, 65491, 65505,
    65516, 65524, 65531, 65534, 65536,};

// Capacity in floats for the four delay lines, which lie end to end. At 22050 Hz they take 2207 +
// 1543 + 1087 + 757 = 5594 slots.
constexpr int32_t kReverbMemory = 5699;
constexpr float kReverbGain[4] = {0.5f, 0.5f, 0.6f, 0.6f};

// Each line i owns the slice mem[start[i]] to mem[start[i] + len[i] - 1], with its own write and
// read positions. z[i] carries the scaled feedback from one sample to the next, so the sound
// continues unbroken across calls.
struct Reverb {
  bool ready = false;
  float mem[kReverbMemory] = {};
  int32_t start[4] = {}, len[4] = {}, wr[4] = {}, rd[4] = {};
  float z[4] = {};
  float a = 0.0f, b = 0.0f;  // the low-pass states
};
Reverb gRev;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool validindex(int32_t i) { return i >= 0 && i < SND_VOICES; }

using Locked = SndLocked;

// Trial division up to the square root. Values below 2 are not prime, so a line length of 0 or 1
// at a tiny rate is raised to 2.
bool isprime(int32_t n) {
  if (n < 2) return false;
  for (int32_t d = 2; d * d <= n; d++)
    if (n % d == 0) return false;
  return true;
}

// Channel gains of the placement: 0 pan or angle, 1 signed (stored).
int32_t placementgains(int32_t index, int32_t pan, int32_t volume, int32_t* l, int32_t* r) {
  // On an error return *l and *r stay unset, so callers must test the result before they use the
  // gains.
  SndChanInfo& info = gSndChanInfo[index];
  if (info.placement == 0) {
    if (info.panmode)
      SNDpanlaw(pan, volume, l, r);
    else
      SNDanglelaw(info.angle, volume, l, r);
    return 0;
  }
  if (info.placement == 1) {
    // Maps the pan to a 16-bit angle where 65536 is a full circle: pan 64 gives 0, pan 0 gives
    // -16384, which the mask turns into 49152 (full left), and pan 127 gives 16128, just short of
    // full right.
    const uint32_t angle = info.panmode ? static_cast<uint32_t>((pan - 64) * 256) & 0xFFFF : info.angle;
    SNDsignedplacement(angle, volume, info.sleft, info.sright, l, r);
    // The gains are kept with their signs because the next call derives its signs from them. The
    // result therefore depends on the calls before it, not on the angle and volume alone.
    info.sleft = static_cast<int8_t>(*l);
    info.sright = static_cast<int8_t>(*r);
    return 0;
  }
  return SND_EFORMAT;
}

bool sampleformat(uint8_t bits, uint8_t channels) {
  return (bits == 8 || bits == 16) && (channels == 1 || channels == 2);
}

}  // namespace

// --- Computations ------------------------------------------------------------------

int32_t SNDvoicegain(int32_t index) {
  if (!validindex(index)) return 0;
  SndVoice& v = gSnd.voices[index];
  // A fade heading for -1 dips below 0 before the voice stops: silent, not
  // a wrapped byte.
  const int64_t fade = v.fadelevel > 0 ? v.fadelevel / 65536 : 0;
  const int64_t env = v.envlevel > 0 ? v.envlevel / 65536 : 0;
  // The divisor is 127 x 127 x 127, so four factors of 127 give 127 again. The product is formed
  // in 64 bits, because fade and env are int64_t, and narrowed only after the division.
  int32_t vol = static_cast<int32_t>(fade * v.velocity * env * gSnd.mastervolume / 2048383);
  // The modulation table scales the volume by entry / 127, so an entry of 127 leaves it unchanged.
  // The modulo keeps a phase past the end of the table inside it.
  if (v.volmod && v.volmodlen) vol = v.volmod[v.volmodphase % v.volmodlen] * vol / 127;
  vol = clamp(vol, 0, 127);
  if (v.volcurve) vol = clamp(v.volcurve[vol], 0, 127);
  // SNDchanpan and SNDchanangle take the volume from here when only the placement changes.
  v.volume = static_cast<uint8_t>(vol);
  return vol;
}

int32_t SNDvoicepitch(int32_t index) {
  if (!validindex(index)) return 0;
  SndVoice& v = gSnd.voices[index];
  int32_t pitch = v.basepitch;
  if (v.bendrange != 0) {
    const int32_t c = v.bendcurve ? static_cast<int8_t>(v.bendcurve[v.bendctl & 127]) : v.bendctl;
    // A controller of 64 means no bend. With a range of 200, controller 0 gives -200 and
    // controller 127 gives 63 x 200 / 64, rounded down to 196.
    pitch += ((c - 64) * v.bendrange) >> 6;
  }
  if (v.pitchmod && v.pitchmodlen)
    pitch += ((v.pitchmod[v.pitchmodphase % v.pitchmodlen] - 64) * v.pitchmoddepth) >> 6;
  // Clamped before narrowing, so a large bend stops at the 16-bit limit instead of wrapping to the
  // opposite sign.
  v.pitch = static_cast<int16_t>(clamp(pitch, -32768, 32767));
  return v.pitch;
}

// Returns the source step per output sample in 16.16 fixed point: 11025 Hz into 22050 Hz at 0
// cents gives 32768, half a sample. A rate of zero or less gives step 0.
int32_t SNDpitchstep(int32_t rate, int32_t outrate, int32_t cents) {
  if (outrate <= 0 || rate <= 0) return 0;
  // The table covers 8191 cents either way.
  const int32_t c = clamp(cents < 0 ? -cents : cents, 0, 8191);
  float f = 1.0f;
  // Each set bit of the cents value multiplies in its own factor: 1200 = 1024 + 128 + 32 + 16
  // takes four factors whose product is about 2, one octave.
  for (int32_t k = 12; k >= 0; k--)
    if (c & (1 << k)) f *= kPitchFactor[k];
  if (cents < 0) f = 1.0f / f;
  const float step = f * static_cast<float>(rate) / static_cast<float>(outrate) * 65536.0f;
  // Converting a float beyond the int32_t range is undefined, so the limit is tested first.
  // Written as a negated comparison, the test also catches a NaN.
  if (!(step < 2147483520.0f)) return 0x7FFFFFFF;
  return static_cast<int32_t>(step);
}

void SNDpanlaw(int32_t pan, int32_t volume, int32_t* left, int32_t* right) {
  *left = *right = volume;
  // Both sides keep the full volume at pan 64, and moving away lowers only the opposite side.
  // Volume 100 at pan 96 gives left 100 x 31 / 64 = 48 and right 100; pan 127 gives left 0.
  if (pan > 64) *left = (volume * (127 - pan)) >> 6;
  if (pan < 64) *right = (pan * volume) >> 6;
}

void SNDanglelaw(uint32_t angle, int32_t volume, int32_t* left, int32_t* right) {
  angle &= 0xFFFF;
  // Each quarter circle has 256 steps of 64 angle units. The second and fourth quarters read the
  // table backwards, which is why it needs entry 256: angle 16384 has i = 0, mirrored to 256, the
  // full sine.
  int32_t i = static_cast<int32_t>((angle >> 6) & 255);
  const uint32_t quarter = angle >> 14;
  if (quarter == 1 || quarter == 3) i = 256 - i;
  int64_t s = kAngle[i];
  // The second half circle has a negative sine. At angle 49152 and volume 50 the left gain is 100
  // and the right 0; at volume 100 the left would be 200 and is clamped to 127.
  if (angle >= 32768) s = -s;
  *left = static_cast<int32_t>(clamp(static_cast<int32_t>(((65536 - s) * volume) >> 16), -127, 127));
  *right = static_cast<int32_t>(clamp(static_cast<int32_t>(((65536 + s) * volume) >> 16), -127, 127));
}

void SNDsignedplacement(uint32_t angle, int32_t volume, int32_t pl, int32_t pr, int32_t* left,
                        int32_t* right) {
  int32_t l, r;
  SNDanglelaw(angle, volume, &l, &r);
  // e sums up the previous gains: 1 and 2 mean equal signs, 3 and 4 opposite signs. Within each
  // pair it tells which side was larger in magnitude; zero counts as positive.
  int32_t e;
  if (pl < 0 && pr < 0)
    e = pl < pr ? 1 : 2;
  else if (pl >= 0 && pr >= 0)
    e = pl < pr ? 2 : 1;
  else
    e = (pl < 0 ? -pl : pl) > (pr < 0 ? -pr : pr) ? 4 : 3;
  angle &= 0xFFFF;
  // The front half of the circle wants equal signs on both sides, the back half opposite signs. f
  // is 0 when the previous signs already fit, 1 to flip the left side and 2 to flip the right.
  const bool front = angle < 16384 || angle >= 49152;
  int32_t f;
  if (front)
    f = e < 3 ? 0 : ((l < r && e == 3) ? 1 : 2);
  else
    f = e > 2 ? 0 : ((l < r && e == 2) ? 1 : 2);
  // The previous signs are carried over first, then at most one side is flipped. From stored gains
  // 100, 100, angle 32768 at volume 100 gives 100, -100; angle 0 after that gives 100, 100 again.
  if (pl < 0) l = -l;
  if (pr < 0) r = -r;
  if (f == 1) l = -l;
  if (f == 2) r = -r;
  *left = l;
  *right = r;
}

// --- Hand-over to the channel -----------------------------------------------------------

int32_t SNDchanvolume(int32_t index, int32_t volume) {
  if (!validindex(index)) return SND_EARG;
  int32_t l, r;
  const int32_t res = placementgains(index, gSnd.voices[index].pan, volume, &l, &r);
  if (res < 0) return res;
  return SNDmixgains(index, l, r);
}

int32_t SNDchanpan(int32_t index, int32_t pan) {
  if (!validindex(index)) return SND_EARG;
  // Selects pan again after an earlier angle call, so that later volume changes also use the pan.
  gSndChanInfo[index].panmode = 1;
  int32_t l, r;
  const int32_t res = placementgains(index, pan, gSnd.voices[index].volume, &l, &r);
  if (res < 0) return res;
  return SNDmixgains(index, l, r);
}

int32_t SNDchanangle(int32_t index, uint32_t angle, uint32_t elevation) {
  (void)elevation;
  if (!validindex(index)) return SND_EARG;
  gSndChanInfo[index].angle = static_cast<uint16_t>(angle);
  // With panmode 0, later volume changes follow the stored angle instead of the voice's pan.
  gSndChanInfo[index].panmode = 0;
  int32_t l, r;
  const int32_t res = placementgains(index, gSnd.voices[index].pan, gSnd.voices[index].volume, &l, &r);
  if (res < 0) return res;
  return SNDmixgains(index, l, r);
}

int32_t SNDchanpitch(int32_t index, int32_t pitch) {
  if (!validindex(index)) return SND_EARG;
  if (gSndChanInfo[index].placement > 1) return SND_EFORMAT;
  // Uses the rate recorded by the channel's start, so the step stays relative to the sample that
  // is playing.
  return SNDmixstep(index, SNDpitchstep(gSndChanInfo[index].rate, SNDmixrate(), pitch));
}

int32_t SNDchanstop(int32_t index) {
  if (!validindex(index)) return SND_EARG;
  return SNDmixstop(index);
}

// --- Public controllers -------------------------------------------------------------------

namespace {

int32_t panone(int32_t index, intptr_t arg) {
  SndVoice& v = gSnd.voices[index];
  const int32_t pan = static_cast<int32_t>(arg);
  // The scale stretches the distance from the centre: with scale 2, pan 80 becomes 2 x 16 + 64 =
  // 96. An offset of 64 then leaves the value alone, and the clamp keeps it a valid index into
  // pancurve.
  int32_t p = v.panscale == 1 ? pan : v.panscale * (pan - 64) + 64;
  p = clamp(p + v.panoffset - 64, 0, 127);
  if (v.pancurve) p = clamp(static_cast<int8_t>(v.pancurve[p]), 0, 127);
  v.pan = static_cast<uint8_t>(p);
  return SNDchanpan(index, p);
}

int32_t angleone(int32_t index, intptr_t arg) {
  // Unpacks what SNDvoiceangle packed: the angle in the low 16 bits, the elevation above them.
  return SNDchanangle(index, static_cast<uint32_t>(arg & 0xFFFF), static_cast<uint32_t>(arg >> 16));
}

int32_t bendone(int32_t index, intptr_t arg) {
  SndVoice& v = gSnd.voices[index];
  // An unchanged controller skips the work. A voice without a bend range also returns here, and
  // its bendctl keeps the old value.
  if (v.bendctl == arg || v.bendrange == 0) return 0;
  v.bendctl = static_cast<uint8_t>(arg);
  // bendctl must be stored first, because SNDvoicepitch reads it to work out the new pitch.
  return SNDchanpitch(index, SNDvoicepitch(index));
}

int32_t reverbone(int32_t index, intptr_t arg) {
  SndVoice& v = gSnd.voices[index];
  v.reverbctl = static_cast<uint8_t>(arg);
  // 16129 is 127 x 127, so controller, voice send and effect level all at 127 give a send of 127,
  // and a zero in one of them gives none.
  const int32_t send = v.reverbctl * v.reverbsend * gSnd.effect.level / 16129;
  return SNDmixreverb(index, 0, send);
}

// A controller value 0..127 applied to every voice of the handle's group.
int32_t controlgroup(int32_t handle, int32_t value, int32_t (*fn)(int32_t, intptr_t)) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  // The limit also protects the per-voice functions, which narrow the value to a byte.
  if (value < 0 || value > 127) return SND_EARG;
  Locked lock;
  return SNDforgroup(handle, fn, value);
}

}  // namespace

int32_t SNDvoicepan(int32_t handle, int32_t pan) { return controlgroup(handle, pan, panone); }

int32_t SNDvoiceangle(int32_t handle, int32_t angle, int32_t elevation) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  if (angle < 0 || angle > 65535) return SND_EARG;
  Locked lock;
  return SNDforgroup(handle, angleone,
                     static_cast<intptr_t>(angle) | (static_cast<intptr_t>(elevation & 0xFFFF) << 16));
}

int32_t SNDvoicepitchbend(int32_t handle, int32_t controller) { return controlgroup(handle, controller, bendone); }

int32_t SNDvoicereverb(int32_t handle, int32_t unit, int32_t controller) {
  // The unit is checked only once the system is started, so before that the caller gets
  // SND_ENOTSTARTED whatever the unit.
  if (gSnd.started && unit != 0) return SND_EARG;
  return controlgroup(handle, controller, reverbone);
}

int32_t SNDsetreverb(int32_t unit, int32_t level, int32_t preset, int32_t param1, int32_t param2) {
  if (unit != 0) return SND_EARG;
  gSnd.effect.preset = preset;
  gSnd.effect.param1 = param1;
  gSnd.effect.param2 = param2;
  if (gSnd.started) {
    // Only the listed presets lay out and clear the delay lines again. Preset 0 leaves them alone
    // and mutes through a level of 0 below.
    for (int32_t p : {10, 20, 30, 40, 50, 100, 110, 120})
      if (p == preset) {
        Locked lock;
        SNDreverbinit(SNDmixrate());
      }
  }
  return SNDreverblevel(unit, preset ? level : 0);
}

int32_t SNDreverblevel(int32_t unit, int32_t level) {
  if (unit != 0 || level < 0 || level > 127) return SND_EARG;
  // The new level must be stored before the loop: sending each voice its own controller value
  // again makes reverbone recompute the send from it. Before start-up the loop changes nothing and
  // only the level is kept.
  gSnd.effect.level = level;
  for (int32_t i = 0; i < SND_VOICES; i++)
    SNDvoicereverb(gSnd.voices[i].handle, 0, gSnd.voices[i].reverbctl);
  return 0;
}

// --- Channel starts -------------------------------------------------------------------------

int32_t SNDstarttemplate(const SndItemRef& item, const uint8_t* region, int32_t mode,
                         int32_t index, int32_t pan, int32_t volume, int32_t pitch,
                         int32_t reverbsend) {
  if (!validindex(index) || !region) return SND_EARG;
  SndChanInfo& info = gSndChanInfo[index];
  // A template start drops the placement of the channel's earlier sound and goes back to plain
  // pan.
  info.placement = 0;
  info.panmode = 1;
  info.angle = 0;
  const uint8_t* t = region + 40;
  if (std::memcmp(t, "TMpl", 4) != 0) return SND_EFORMAT;
  SndTemplate tm;
  SNDreadtemplate(t, &tm);
  if (tm.version != 0) return SND_EVERSION;
  if (!sampleformat(tm.bits, tm.channels)) return SND_EFORMAT;
  int32_t count = tm.count, ls = tm.loopstart, le = tm.loopend;
  // Mode 2 starts with no sample count and no loop, whatever the template says. In other modes
  // each loop point below -1 is brought up to -1.
  if (mode == 2) {
    count = 0;
    ls = le = -1;
  } else {
    if (ls < -1) ls = -1;
    if (le < -1) le = -1;
  }
  // SNDchanpitch works from this rate for as long as the channel keeps this sound.
  info.rate = tm.rate;
  info.bits = tm.bits;
  info.channels = tm.channels;
  info.codec = tm.codec;
  info.count = count;
  const int32_t step = SNDpitchstep(tm.rate, SNDmixrate(), pitch);
  int32_t l, r;
  SNDpanlaw(pan, volume, &l, &r);
  size_t avail = 0;
  const uint8_t* data = SNDtemplatedata(item, region, &avail);
  return SNDmixstart(index, tm.bits, tm.channels, tm.codec, static_cast<uint8_t>(mode), data,
                     data ? avail : 0, count, ls, le, l, r, step, clamp(gSnd.quality, 0, 100),
                     reverbsend);
}

int32_t SNDstartsample(const SndItemRef& item, uint8_t flagbyte, size_t tagpos, int32_t mode,
                       int32_t index, int32_t pan, int32_t volume, int32_t pitch,
                       int32_t reverbsend, uint32_t angle, uint32_t elevation, int32_t panmode) {
  (void)elevation;
  if (!validindex(index)) return SND_EARG;
  SndChanInfo& info = gSndChanInfo[index];
  info.placement = 0;
  info.panmode = panmode ? 1 : 0;
  info.angle = static_cast<uint16_t>(angle);
  if (flagbyte != 0) return SND_EFORMAT;
  SndTagCursor c;
  if (SNDtagstream(item.item, item.avail, &c) != 0) return SND_EFORMAT;
  // The start position must lie within the tag stream the cursor covers; reading then begins there
  // and not at the first tag.
  if (tagpos < c.pos || tagpos > c.len) return SND_EFORMAT;
  c.pos = tagpos;
  // These defaults stand for tags that are absent: 16 bits, mono, codec 0, 22050 Hz, no loop. If a
  // tag comes twice, the later value wins.
  int32_t bits = 16, channels = 1, codec = 0, rate = 22050, count = 0, ls = -1, le = -1;
  int32_t dataoffset = 0, quality = 0, placement = 0;
  SndTag t;
  for (;;) {
    const int32_t r = SNDnexttag(&c, &t);
    if (r < 0) return SND_EFORMAT;
    if (r == 0 || t.number == SND_TAG_END || t.number == SND_TAG_RECORDEND) break;
    if (!t.hasvalue) continue;
    switch (t.number) {
      case 0x81: bits = t.value; break;
      case 0x82: channels = t.value; break;
      case 0x83: codec = t.value; break;
      case 0x84: rate = t.value; break;
      case 0x85: count = t.value; break;
      case 0x86: ls = t.value; break;
      case 0x87: le = t.value; break;
      case 0x88: dataoffset = t.value; break;
      case 0x91: quality = t.value; break;
      case 0x92: placement = t.value; break;
      default: break;
    }
  }
  if (mode == 2) {
    count = 0;
    ls = le = -1;
  } else {
    if (ls < -1) ls = -1;
    if (le < -1) le = -1;
  }
  // Checked at full width before the casts to a byte; otherwise 264 bits would turn into 8 and
  // pass.
  if (bits < 0 || bits > 255 || channels < 0 || channels > 255 || codec < 0 || codec > 255 ||
      !sampleformat(static_cast<uint8_t>(bits), static_cast<uint8_t>(channels)))
    return SND_EFORMAT;
  info.rate = static_cast<uint16_t>(rate);
  info.bits = static_cast<uint8_t>(bits);
  info.channels = static_cast<uint8_t>(channels);
  info.codec = static_cast<uint8_t>(codec);
  info.count = count;
  int32_t l, r;
  if (placement == 1) {
    // Signed placement spreads one channel over both sides, so a stereo item is refused.
    if (channels != 1) return SND_EFORMAT;
    info.placement = 1;
    const uint32_t a = panmode ? static_cast<uint32_t>((pan - 64) * 256) & 0xFFFF : angle;
    // sleft and sright still hold the gains of this channel's previous signed placement, so the
    // new sound takes over its signs.
    SNDsignedplacement(a, volume, info.sleft, info.sright, &l, &r);
    info.sleft = static_cast<int8_t>(l);
    info.sright = static_cast<int8_t>(r);
  } else if (placement == 0) {
    if (panmode)
      SNDpanlaw(pan, volume, &l, &r);
    else
      SNDanglelaw(angle, volume, &l, &r);
  } else {
    return SND_EFORMAT;
  }
  // Sample data counts from the slot's data base; a stream header has none.
  const uint8_t* data = nullptr;
  size_t avail = 0;
  // An offset outside the data does not fail the start: the channel is started with a null pointer
  // and length 0. An offset equal to the size is accepted and also leaves no bytes.
  if (item.database && dataoffset >= 0 && static_cast<size_t>(dataoffset) <= item.datasize) {
    data = item.database + dataoffset;
    avail = item.datasize - static_cast<size_t>(dataoffset);
  }
  // The mask matches the 16-bit rate stored in info, so a later SNDchanpitch with the same pitch
  // gives the same step.
  const int32_t step = SNDpitchstep(rate & 0xFFFF, SNDmixrate(), pitch);
  return SNDmixstart(index, static_cast<uint8_t>(bits), static_cast<uint8_t>(channels),
                     static_cast<uint8_t>(codec), static_cast<uint8_t>(mode), data, avail, count,
                     ls, le, l, r, step, clamp(quality + gSnd.quality, 0, 100), reverbsend);
}

// --- Reverb ------------------------------------------------------------------------------------

int32_t SNDreverbinit(int32_t rate) {
  if (rate <= 0 || rate > 22050) {
    gRev.ready = false;
    return SND_EFAIL;
  }
  std::memset(gRev.mem, 0, sizeof gRev.mem);
  int32_t at = 0;
  int64_t num = rate, den = 10;
  for (int32_t i = 0; i < 4; i++) {
    // rate x 0.1 x 0.7^i, truncated, in integers.
    int32_t n = static_cast<int32_t>(num / den);
    while (!isprime(n)) n++;
    gRev.start[i] = at;
    gRev.len[i] = n;
    // The write position starts past the ring, so the first advance wraps it to 0 while the read
    // position moves to 1.
    gRev.wr[i] = n - 1;
    gRev.rd[i] = 0;
    gRev.z[i] = 0.0f;
    at += n;
    num *= 7;
    den *= 10;
  }
  // The lines are used only if all four fit into mem; otherwise SNDreverbprocess leaves the
  // samples unchanged.
  gRev.ready = at <= kReverbMemory;
  return gRev.ready ? 0 : SND_EFAIL;
}

bool SNDreverbready() { return gRev.ready; }

// Works in place: each sample passes through the four lines in turn, and the result replaces it,
// so a caller that needs the dry signal must keep a copy.
void SNDreverbprocess(int32_t n, float* samples) {
  if (!gRev.ready) return;
  for (int32_t k = 0; k < n; k++) {
    float x = samples[k];
    for (int32_t i = 0; i < 4; i++) {
      // A line of n slots is a ring of n - 1, read one slot ahead of the write.
      const int32_t ring = gRev.len[i] - 1;
      if (++gRev.wr[i] >= ring) gRev.wr[i] = 0;
      if (++gRev.rd[i] >= ring) gRev.rd[i] = 0;
      float* line = gRev.mem + gRev.start[i];
      // Reading one slot ahead in a ring of n - 1 returns the value written n - 2 samples ago:
      // 2205 samples, a tenth of a second, for a line of 2207 at 22050 Hz.
      const float r = line[gRev.rd[i]];
      // z still holds the feedback from the previous sample here; it must be used before the line
      // below replaces it with this sample's.
      const float v = x + gRev.z[i];
      line[gRev.wr[i]] = v;
      gRev.z[i] = kReverbGain[i] * r;
      float out = r - kReverbGain[i] * v;
      // The second and fourth stages are smoothed by a low-pass that takes a quarter of the new
      // value and keeps three quarters of the old, so high tones fade while a steady level passes
      // unchanged.
      if (i == 1) {
        gRev.a = 0.75f * gRev.a + 0.25f * out;
        out = gRev.a;
      } else if (i == 3) {
        gRev.b = 0.75f * gRev.b + 0.25f * out;
        out = gRev.b;
      }
      x = out;
    }
    samples[k] = x;
  }
}
