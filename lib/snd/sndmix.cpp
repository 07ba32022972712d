/*
 * Mixes the active voice channels into 16-bit stereo blocks, adds the reverb and writes the result
 * in the output format. SNDmixfill cuts a request into blocks, and SNDmixblock runs each channel
 * through its reader, resampler and gain stages into the shared buffers of gMix. SNDmixinit has to
 * come first, since it chooses the converter and the rate. Gain changes and stops set targets that
 * ramp follows one step per frame. The mix buffer carries sound between blocks, because SNDmixstop
 * writes its fade there ahead of time.
 */
#include "lib/snd/sndmix.h"

#include <cstring>

#include "lib/snd/voice.h"

SndChanInfo gSndChanInfo[SND_CHANNELS];

namespace {

// Blocks without reverb input before the reverb is left out: 500 blocks of 256 frames are 128000
// frames, about 2.9 seconds at 44100.
constexpr int32_t kQuietLimit = 500;
// A block at the largest step reads eight source frames per output frame,
// plus the frames a step skips and the one interpolation looks ahead.
constexpr int32_t kReadFrames = SND_BLOCKFRAMES * 8 + 16;

struct Mixer {
  int32_t outformat = 0;
  int32_t blockbytes = 0;
  int32_t rate = 0;
  SndChanEndFn endfn = nullptr;
  int32_t quiet = kQuietLimit;
  SndStreamFn streamfn = nullptr;
  SndMixChannel chans[SND_CHANNELS];
  alignas(16) int16_t mix[SND_BLOCKFRAMES * 2];
  alignas(16) int16_t send[SND_BLOCKFRAMES * 2];
  alignas(16) float work[SND_BLOCKFRAMES];
  alignas(16) int16_t in[kReadFrames * 2];
  alignas(16) int16_t out[(SND_BLOCKFRAMES + 8) * 2];
};
Mixer gMix;

// The highest rate bit wins: 0x2200 gives 44100, not 11025. 0 means no rate bit, which
// SNDmixformat refuses.
int32_t ratefrom(uint32_t format) {
  if (format & 0x2000) return 44100;
  if (format & 0x1000) return 32000;
  if (format & 0x800) return 22050;
  if (format & 0x400) return 16000;
  if (format & 0x200) return 11025;
  if (format & 0x100) return 8000;
  return 0;
}

bool valid(int32_t ch) { return ch >= 0 && ch < SND_CHANNELS; }

void setreverbgain(SndMixChannel& c) {
  // A phase-inverted side can make the sum negative: such a channel feeds
  // no reverb rather than a wrapped gain.
  int32_t g = c.reverbsend * (c.left + c.right) / 256;
  if (g < 0) g = 0;
  if (g > 127) g = 127;
  c.reverbgain = static_cast<uint8_t>(g);
  SNDgainset(&c.reverbstage, g, g);
}

// Mixes n frames of the channel at frame d of the mix buffer. -1 when the
// reader has failed.
int32_t mixframes(SndMixChannel& c, int32_t n, int32_t d) {
  // The resampler says how many source frames n output frames take. The reader may point src at
  // memory other than gMix.in. A failed read returns before anything reaches the mix.
  const int32_t need = SNDresampleneed(&c.resampler, n);
  const int16_t* src = gMix.in;
  if (c.reader.read(&c.reader, need, gMix.in, &src) < 0) return -1;
  const int16_t* res = nullptr;
  SNDresampleprocess(&c.resampler, n, src, gMix.out, &res);
  SNDgainmix(&c.gain, n, res, gMix.mix + 2 * d);
  if (c.reverbgain) SNDgainmix(&c.reverbstage, n, res, gMix.send + 2 * d);
  return 0;
}

int8_t toward(int8_t cur, int8_t target) {
  return static_cast<int8_t>(cur < target ? cur + 1 : (cur > target ? cur - 1 : cur));
}

// Frame by frame while the gains move; the frames mixed.
int32_t ramp(SndMixChannel& c, int32_t n, bool* fed) {
  int32_t d = 0;
  // One step per frame: from 100 to 40 takes 60 frames, and the widest change, -127 to 127, takes
  // 254, less than a 256-frame block. In a shorter block the rest carries over to the next call.
  while ((c.left != c.tleft || c.right != c.tright) && d < n) {
    c.left = toward(c.left, c.tleft);
    c.right = toward(c.right, c.tright);
    SNDgainset(&c.gain, c.left, c.right);
    if (mixframes(c, 1, d) < 0) break;
    if (c.reverbgain) *fed = true;
    d++;
  }
  return d;
}

}  // namespace

int32_t SNDmixformat(uint32_t format) {
  const int32_t of = SNDoutformat(format);
  const int32_t rate = ratefrom(format);
  if (!of || !rate) return -8;
  gMix.outformat = of;
  gMix.blockbytes = SNDframebytes(of) * SND_BLOCKFRAMES;
  gMix.rate = rate;
  return 0;
}

int32_t SNDmixinit(uint32_t format, SndChanEndFn endfn) {
  if (SNDmixformat(format) != 0) return -8;
  gMix.endfn = endfn;
  for (auto& c : gMix.chans) c.active = false;
  std::memset(gMix.mix, 0, sizeof gMix.mix);
  std::memset(gMix.send, 0, sizeof gMix.send);
  // At the limit the reverb stays out until a channel feeds it.
  gMix.quiet = kQuietLimit;
  return 0;
}

int32_t SNDmixrate() { return gMix.rate; }
int32_t SNDmixblockbytes() { return gMix.blockbytes; }
int32_t SNDmixquietblocks() { return gMix.quiet; }
void SNDmixsetstreamfn(SndStreamFn fn) { gMix.streamfn = fn; }
SndReader* SNDmixreader(int32_t ch) { return valid(ch) ? &gMix.chans[ch].reader : nullptr; }
const SndMixChannel* SNDmixchannel(int32_t ch) { return valid(ch) ? &gMix.chans[ch] : nullptr; }

int32_t SNDmixstart(int32_t ch, uint8_t bits, uint8_t channels, uint8_t codec, uint8_t mode,
                    const void* data, size_t datalen, int32_t count, int32_t loopstart,
                    int32_t loopend, int32_t left, int32_t right, int32_t step, int32_t quality,
                    int32_t reverbsend) {
  (void)quality;  // the integer family interpolates at every quality
  if (!valid(ch)) return -8;
  SndMixChannel& c = gMix.chans[ch];
  // A sound still running here is cut with no ramp and no end callback.
  c.active = false;
  uint8_t kind;
  if (mode == 1)
    kind = loopend > 0 ? SND_LOOPING : SND_ONESHOT;
  else if (mode == 2)
    kind = SND_STREAM;
  else
    kind = 3;  // the reader refuses it with -14 after the format checks
  const int r = SNDreaderinit(&c.reader, bits, channels, codec, kind, data, datalen, count,
                              loopstart, loopend, gMix.streamfn);
  if (r != 0) return r;
  SNDgaininit(&c.gain, channels);
  SNDgaininit(&c.reverbstage, channels);
  SNDresampleinit(&c.resampler, channels);

  SNDresamplestep(&c.resampler, step);
  auto clampgain = [](int32_t g) { return static_cast<int8_t>(g < -127 ? -127 : (g > 127 ? 127 : g)); };
  // Gain and target start equal, so the first block plays at the requested gain without a ramp.
  c.left = c.tleft = clampgain(left);
  c.right = c.tright = clampgain(right);
  c.lstep = c.rstep = 0;
  c.reverbsend = static_cast<uint8_t>(reverbsend < 0 ? 0 : (reverbsend > 127 ? 127 : reverbsend));
  setreverbgain(c);
  SNDgainset(&c.gain, c.left, c.right);
  c.active = true;
  return 0;
}

int32_t SNDmixgains(int32_t ch, int32_t left, int32_t right) {
  if (!valid(ch) || !gMix.chans[ch].active) return -1;
  SndMixChannel& c = gMix.chans[ch];
  c.tleft = static_cast<int8_t>(left < -127 ? -127 : (left > 127 ? 127 : left));
  c.tright = static_cast<int8_t>(right < -127 ? -127 : (right > 127 ? 127 : right));
  c.lstep = static_cast<int8_t>(c.left < c.tleft ? 1 : -1);
  c.rstep = static_cast<int8_t>(c.right < c.tright ? 1 : -1);
  setreverbgain(c);
  return 0;
}

int32_t SNDmixreverb(int32_t ch, int32_t unit, int32_t send) {
  (void)unit;
  if (!valid(ch) || !gMix.chans[ch].active) return -1;
  SndMixChannel& c = gMix.chans[ch];
  c.reverbsend = static_cast<uint8_t>(send < 0 ? 0 : (send > 127 ? 127 : send));
  setreverbgain(c);
  return 0;
}

int32_t SNDmixstep(int32_t ch, int32_t step) {
  if (!valid(ch) || !gMix.chans[ch].active) return -1;
  SNDresamplestep(&gMix.chans[ch].resampler, step);
  return 0;
}

int32_t SNDmixposition(int32_t ch) {
  if (!valid(ch)) return -1;
  const SndReader& r = gMix.chans[ch].reader;
  return r.position ? r.position(&r) : -1;
}

int32_t SNDmixstop(int32_t ch) {
  if (!valid(ch) || !gMix.chans[ch].active) return -1;
  SndMixChannel& c = gMix.chans[ch];
  c.tleft = c.tright = 0;
  // The ramp down goes into the start of the mix buffer: it sounds at the
  // beginning of the next block.
  bool fed = false;
  ramp(c, SND_BLOCKFRAMES, &fed);
  // Cleared before the callback, so stopping the same channel again from inside it returns -1
  // instead of recursing.
  c.active = false;
  if (gMix.endfn) gMix.endfn(ch);
  return 0;
}

void SNDmixblock(void* output, int32_t n) {
  if (n <= 0) return;
  if (n > SND_BLOCKFRAMES) n = SND_BLOCKFRAMES;
  bool fed = false;
  for (int32_t i = 0; i < SND_CHANNELS; i++) {
    SndMixChannel& c = gMix.chans[i];
    if (!c.active) continue;
    // Moving gains cost one pass per frame, settled gains one pass for the rest. With 60 ramp
    // frames in a block of 256, the other 196 are mixed in one call at offset 60.
    const int32_t d = ramp(c, n, &fed);
    if (n - d > 0) {
      if (mixframes(c, n - d, d) < 0) {
        SNDmixstop(i);
        continue;
      }
      if (c.reverbgain) fed = true;
    }
  }
  if (fed)
    gMix.quiet = 0;
  else if (gMix.quiet < kQuietLimit)
    gMix.quiet++;
  if (gMix.quiet < kQuietLimit && SNDreverbready()) {
    SNDreverbin(gMix.send, n, gMix.work);
    // Emptied once taken, in both branches, since channels add to it and old input would return in
    // the next block.
    std::memset(gMix.send, 0, sizeof(int16_t) * 2 * n);
    SNDreverbprocess(n, gMix.work);
    SNDreverbout(gMix.work, n, gMix.mix);
  } else {
    std::memset(gMix.send, 0, sizeof(int16_t) * 2 * n);
  }
  // Conversion comes after the reverb so that its output is heard. The mix is emptied here and not
  // at the start of the block: a channel stopped between two blocks has already put its fade into
  // it.
  SNDconvert(gMix.outformat, gMix.mix, n, output);
  SNDclearwords(gMix.mix, n);
}

void SNDmixfill(void* output, int32_t frames) {
  auto* out = static_cast<uint8_t*>(output);
  while (frames > 0) {
    // A request of 600 frames becomes blocks of 256, 256 and 88.
    const int32_t n = frames < SND_BLOCKFRAMES ? frames : SND_BLOCKFRAMES;
    SNDmixblock(out, n);
    out += gMix.blockbytes;
    frames -= SND_BLOCKFRAMES;
  }
}

int32_t SNDsilence(void* buf, size_t size, int32_t frames, int32_t ch) {
  if (!valid(ch) || frames < 0) return -8;
  const SndChanInfo& info = gSndChanInfo[ch];
  const size_t f = static_cast<size_t>(frames);
  const size_t stereo = info.channels == 2 ? 2 : 1;
  size_t bytes = 0;
  switch (info.codec) {
    case SND_CODEC_ADPCM:
      // Groups of 28 frames are rounded up, 15 bytes per channel each, after 8 leading bytes: 100
      // stereo frames take 4 groups, 8 + 4 * 15 * 2 = 128 bytes.
      bytes = 8 + (f + 27) / 28 * 15 * stereo;
      break;
    case SND_CODEC_NIBBLE:
      // Mono packs two frames in a byte, so 101 frames take 8 + 51 = 59 bytes; stereo uses one
      // byte per frame.
      bytes = 8 + (stereo == 2 ? f : (f + 1) / 2);
      break;
    case SND_CODEC_PCM:
      bytes = f * stereo * (info.bits == 8 ? 1 : 2);
      break;
    default:
      return 0;
  }
  if (bytes > size || !buf) return -8;
  std::memset(buf, 0, bytes);
  return static_cast<int32_t>(bytes);
}
