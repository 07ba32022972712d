/*
 * Turns stored PCM or ADPCM sample data into interleaved 16-bit frames, on request and a run at a
 * time. SNDreaderinit checks the format and installs the read function for the codec and kind; the
 * caller then works through r->read, and the reader keeps its place between calls in pos, blkidx
 * and nextblock. Counts and loop points are cut to the data once, at set-up, and the read loops
 * rely on that instead of checking again. Stream readers start empty and call streamfn from inside
 * a request, which must install a buffer through SNDreadersetbuffer before it returns 0.
 */
#include "lib/snd/sndread.h"

#include <cstring>

namespace {

// 8.8 predictor pairs.
constexpr int32_t kFilter[4][2] = {{0, 0}, {240, 0}, {460, -208}, {392, -220}};

int16_t clamp16(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// 16-bit stereo gives 4. SNDreaderinit rejects other widths than 8 and 16 and other channel counts
// than 1 and 2, so the result can serve as a divisor.
int32_t framebytes(const SndReader* r) { return (r->bits / 8) * r->channels; }

// Both from and n count frames, not samples, and the caller must have checked that they lie inside
// data.
void pcmcopy(const uint8_t* data, uint8_t bits, uint8_t channels, int32_t from, int32_t n,
             int16_t* dst) {
  const int32_t total = n * channels;
  const uint8_t* s = data + static_cast<size_t>(from) * channels * (bits / 8);
  if (bits == 8) {
    // The signed byte fills the high half: -128 becomes -32768 and 127 becomes 32512.
    for (int32_t i = 0; i < total; i++) dst[i] = static_cast<int16_t>(static_cast<int8_t>(s[i]) * 256);
  } else {
    // Joining the two bytes by hand reads little-endian data on any host and at odd addresses too.
    for (int32_t i = 0; i < total; i++) dst[i] = static_cast<int16_t>(s[2 * i] | (s[2 * i + 1] << 8));
  }
}

void zero(int16_t* dst, int32_t frames, int32_t channels) {
  // A negative frame count would turn into a huge size_t in memset.
  if (frames > 0) std::memset(dst, 0, sizeof(int16_t) * frames * channels);
}

// --- PCM ----------------------------------------------------------------

int pcmoneshot(SndReader* r, int32_t n, int16_t* scratch, const int16_t** out) {
  if (r->pos >= r->count) return -1;
  *out = scratch;
  if (n <= 0) return 0;
  const int32_t left = r->count - r->pos;
  // With count 100 and pos 90, a request for 16 copies 10 frames, zeroes 6 and leaves pos at 106;
  // the next request then returns -1. The silent tail therefore still counts as delivered.
  if (n < left) {
    // 16-bit data on a little-endian host is already the output: hand it out.
    const uint8_t* at = r->data + static_cast<size_t>(r->pos) * framebytes(r);
    // An odd address cannot be handed out as int16_t samples, so such data takes the copying path.
    if (r->bits == 16 && (reinterpret_cast<uintptr_t>(at) & 1) == 0) {
      uint16_t probe = 1;
      uint8_t lo;
      std::memcpy(&lo, &probe, 1);
      if (lo == 1) {
        *out = reinterpret_cast<const int16_t*>(at);
        r->pos += n;
        return 0;
      }
    }
    pcmcopy(r->data, r->bits, r->channels, r->pos, n, scratch);
  } else {
    pcmcopy(r->data, r->bits, r->channels, r->pos, left, scratch);
    zero(scratch + left * r->channels, n - left, r->channels);
  }
  r->pos += n;
  return 0;
}

int32_t oneshotposition(const SndReader* r) { return r->pos; }

// Playback starts at frame 0, runs through the lead-in to loopend and only then stays inside the
// loop. With a loop of 10 to 19, pos 18 and n 5, it copies 18 and 19, wraps, copies 10 to 12 and
// leaves pos at 13.
int pcmlooping(SndReader* r, int32_t n, int16_t* scratch, const int16_t** out) {
  *out = scratch;
  int16_t* d = scratch;
  while (n > 0) {
    if (r->pos > r->loopend) r->pos = r->loopstart;
    // At least 1, because SNDreaderinit keeps loopstart at or below loopend; that is what
    // guarantees the loop makes progress.
    int32_t run = r->loopend + 1 - r->pos;
    if (run > n) run = n;
    pcmcopy(r->data, r->bits, r->channels, r->pos, run, d);
    d += run * r->channels;
    r->pos += run;
    n -= run;
  }
  return 0;
}

// Ends a stream request: the rest silent, the buffer forgotten.
void streamdry(SndReader* r, int16_t* d, int32_t n) {
  // The open flag is left alone: with pos and buffered both 0 the next request asks streamfn
  // again, so a stream that ran dry picks up once data arrives.
  zero(d, n, r->channels);
  r->pos = 0;
  r->buffered = 0;
}

// Running out of data is no failure here: the rest of the request is silent and the result is 0.
// If the callback closes the stream midway, this request still succeeds and the next one returns
// -1.
int pcmstream(SndReader* r, int32_t n, int16_t* scratch, const int16_t** out) {
  if (!r->open) return -1;
  *out = scratch;
  int16_t* d = scratch;
  while (n > 0) {
    if (r->pos >= r->buffered) {
      // The callback can close the reader itself, so open and buf have to be tested again after it
      // returns.
      if (!r->streamfn || r->streamfn(r) != 0 || !r->open || !r->buf) {
        streamdry(r, d, n);
        return 0;
      }
      r->pos = 0;
      // An empty buffer ends this request like a dry callback.
      if (r->buffered <= 0) {
        streamdry(r, d, n);
        return 0;
      }
    }
    int32_t run = r->buffered - r->pos;
    if (run > n) run = n;
    pcmcopy(r->buf, r->bits, r->channels, r->pos, run, d);
    d += run * r->channels;
    r->pos += run;
    n -= run;
  }
  return 0;
}

// --- ADPCM --------------------------------------------------------------

int32_t blockbytes(const SndReader* r) {
  return r->channels == 2 ? SND_ADPCM_STEREOBLOCK : SND_ADPCM_MONOBLOCK;
}

// Prediction runs on from block to block through h1 and h2, so blocks must be decoded in file
// order unless the history is restored first.
void decodeblock(SndReader* r, const uint8_t* blk) {
  if (r->channels == 2)
    SNDadpcmdecodestereo(blk, r->h1, r->h2, r->block);
  else
    SNDadpcmdecodemono(blk, &r->h1[0], &r->h2[0], r->block);
}

// Works through whole 28-frame blocks and keeps what is left of the last one in r->block for the
// next request.
int adpcmoneshot(SndReader* r, int32_t n, int16_t* scratch, const int16_t** out) {
  if (r->pos >= r->count) return -1;
  *out = scratch;
  const int32_t ch = r->channels;
  int16_t* d = scratch;
  int32_t want = n;
  int32_t left = r->count - r->pos;
  while (want > 0 && left > 0) {
    if (r->blkidx >= r->blkend) {
      decodeblock(r, r->data + static_cast<size_t>(r->nextblock) * blockbytes(r));
      r->nextblock++;
      r->blkidx = 0;
      r->blkend = SND_ADPCM_FRAMES;
    }
    int32_t run = r->blkend - r->blkidx;
    if (run > want) run = want;
    // The last block may hold fewer real frames than it decodes to: with count 30, the second
    // block yields 28 frames and only 2 are used.
    if (run > left) run = left;
    std::memcpy(d, r->block + r->blkidx * ch, sizeof(int16_t) * run * ch);
    d += run * ch;
    r->blkidx += run;
    want -= run;
    left -= run;
  }
  zero(d, want, ch);
  r->pos += n;
  return 0;
}

// The next block of a looping sample. The history from before the block
// that holds the loop end is what the loop start's block decodes from.
void loopblock(SndReader* r) {
  const int32_t ch = r->channels;
  const int32_t endblk = r->loopend / SND_ADPCM_FRAMES;
  int32_t start = 0;
  // With a loop start of 30, decoding resumes at block 1 and skips its first 2 frames.
  if (r->restart) {
    for (int32_t c = 0; c < ch; c++) {
      r->h1[c] = r->s1[c];
      r->h2[c] = r->s2[c];
    }
    r->nextblock = r->loopstart / SND_ADPCM_FRAMES;
    start = r->loopstart % SND_ADPCM_FRAMES;
    r->restart = false;
  }
  // The history must be saved before decodeblock, which overwrites it.
  if (r->nextblock == endblk) {
    for (int32_t c = 0; c < ch; c++) {
      r->s1[c] = r->h1[c];
      r->s2[c] = r->h2[c];
    }
  }
  decodeblock(r, r->data + static_cast<size_t>(r->nextblock) * blockbytes(r));
  r->blkidx = start;
  if (r->nextblock == endblk) {
    // A loop end of 100 lies in block 3 at frame 16, so 17 frames of that block are delivered
    // before the restart.
    r->blkend = r->loopend % SND_ADPCM_FRAMES + 1;
    r->restart = true;
  } else {
    r->blkend = SND_ADPCM_FRAMES;
  }
  r->nextblock++;
}

// Copies up to n frames of the decoded block to *d; returns how many.
int32_t takeblockframes(SndReader* r, int16_t** d, int32_t n) {
  const int32_t ch = r->channels;
  // Callers refill first, so at least one frame is waiting here; with none, their loops would not
  // end.
  int32_t run = r->blkend - r->blkidx;
  if (run > n) run = n;
  std::memcpy(*d, r->block + r->blkidx * ch, sizeof(int16_t) * run * ch);
  *d += run * ch;
  r->blkidx += run;
  return run;
}

// Unlike the PCM loop this leaves pos untouched; nextblock, blkidx and restart hold the place.
int adpcmlooping(SndReader* r, int32_t n, int16_t* scratch, const int16_t** out) {
  *out = scratch;
  int16_t* d = scratch;
  while (n > 0) {
    if (r->blkidx >= r->blkend) loopblock(r);
    n -= takeblockframes(r, &d, n);
  }
  return 0;
}

// Here pos counts the frames decoded from the buffer, not those delivered. A new buffer is asked
// for only when the decoded block is used up as well.
int adpcmstream(SndReader* r, int32_t n, int16_t* scratch, const int16_t** out) {
  if (!r->open) return -1;
  *out = scratch;
  const int32_t ch = r->channels;
  int16_t* d = scratch;
  while (n > 0) {
    if (r->blkidx >= r->blkend) {
      if (r->pos >= r->buffered) {
        if (!r->streamfn || r->streamfn(r) != 0 || !r->open || !r->buf) {
          streamdry(r, d, n);
          r->blkidx = r->blkend = 0;
          return 0;
        }
        r->pos = 0;
        if (r->buffered <= 0) {
          streamdry(r, d, n);
          r->blkidx = r->blkend = 0;
          return 0;
        }
        // A new buffer's history prefix seeds the predictor.
        const uint8_t* h = r->buf;
        // The prefix holds newest then previous for the first channel, then the same for the
        // second. Mono uses 4 of its 8 bytes, but the blocks still start after all 8.
        auto s16 = [&](int i) { return static_cast<int32_t>(static_cast<int16_t>(h[2 * i] | (h[2 * i + 1] << 8))); };
        if (ch == 2) {
          r->h1[0] = s16(0);
          r->h2[0] = s16(1);
          r->h1[1] = s16(2);
          r->h2[1] = s16(3);
        } else {
          r->h1[0] = s16(0);
          r->h2[0] = s16(1);
        }
        r->nextblock = 0;
      }
      decodeblock(r, r->buf + SND_ADPCM_HISTORY + static_cast<size_t>(r->nextblock) * blockbytes(r));
      r->nextblock++;
      r->blkidx = 0;
      // Only the frames inside the buffer count from its last, partial block.
      int32_t inbuf = r->buffered - r->pos;
      // A buffer of 70 frames gives blocks of 28, 28 and 14.
      r->blkend = inbuf < SND_ADPCM_FRAMES ? inbuf : SND_ADPCM_FRAMES;
      r->pos += r->blkend;
    }
    n -= takeblockframes(r, &d, n);
  }
  return 0;
}

}  // namespace

// Example: shift 4 and nibble 9 give -7 x 4096 = -28672, shifted to -1792, then times 256. With
// the shift held to 12 at most, the right shift drops no set bits.
int32_t SNDadpcmnibble(int32_t shift, int32_t nibble) {
  if (shift > 12) shift = 12;
  if (shift < 0) shift = 0;
  const int32_t k = (nibble & 8) ? (nibble & 15) - 16 : (nibble & 15);
  return ((k * 4096) >> shift) * 256;
}

namespace {

// Filter 1 with newest sample 1000, shift 12 and nibble 2 gives (240000 + 512) >> 8 = 939. The
// clamped value goes into the history, which keeps the next sum well inside 32 bits.
inline int16_t adpcmstep(int32_t filter, int32_t shift, int32_t nibble, int32_t* h1, int32_t* h2) {
  const int32_t* f = kFilter[filter > 3 ? 0 : filter];
  const int32_t y = clamp16((f[0] * *h1 + f[1] * *h2 + SNDadpcmnibble(shift, nibble)) >> 8);
  *h2 = *h1;
  *h1 = y;
  return static_cast<int16_t>(y);
}

}  // namespace

// One header byte (filter high, shift low) is followed by 14 bytes of two samples each, high
// nibble first.
void SNDadpcmdecodemono(const uint8_t* block, int32_t* h1, int32_t* h2, int16_t* out) {
  const int32_t filter = block[0] >> 4, shift = block[0] & 15;
  for (int32_t i = 0; i < 14; i++) {
    const uint8_t b = block[1 + i];
    out[2 * i] = adpcmstep(filter, shift, b >> 4, h1, h2);
    out[2 * i + 1] = adpcmstep(filter, shift, b & 15, h1, h2);
  }
}

// Byte 0 holds both filters and byte 1 both shifts, left in the high nibble. Each later byte is
// one frame, left sample high and right sample low.
void SNDadpcmdecodestereo(const uint8_t* block, int32_t h1[2], int32_t h2[2], int16_t* out) {
  const int32_t lf = block[0] >> 4, rf = block[0] & 15;
  const int32_t ls = block[1] >> 4, rs = block[1] & 15;
  for (int32_t i = 0; i < SND_ADPCM_FRAMES; i++) {
    const uint8_t b = block[2 + i];
    out[2 * i] = adpcmstep(lf, ls, b >> 4, &h1[0], &h2[0]);
    out[2 * i + 1] = adpcmstep(rf, rs, b & 15, &h1[1], &h2[1]);
  }
}

size_t SNDsampledatabytes(uint8_t bits, uint8_t channels, uint8_t codec, int32_t count) {
  if (count <= 0) return 0;
  const size_t n = static_cast<size_t>(count);
  switch (codec) {
    case SND_CODEC_PCM:
      return n * channels * (bits / 8);
    case SND_CODEC_ADPCM:
      // A started block counts whole: 30 mono frames need 2 blocks, 30 bytes.
      return (n + SND_ADPCM_FRAMES - 1) / SND_ADPCM_FRAMES *
             (channels == 2 ? SND_ADPCM_STEREOBLOCK : SND_ADPCM_MONOBLOCK);
    case SND_CODEC_NIBBLE:
      // Stereo packs a frame in one byte; mono rounds up, so 3 frames take 2 bytes.
      return channels == 2 ? n : (n + 1) / 2;
    default:
      return 0;
  }
}

int SNDreaderinit(SndReader* r, uint8_t bits, uint8_t channels, uint8_t codec, uint8_t kind,
                  const void* data, size_t datalen, int32_t count, int32_t loopstart,
                  int32_t loopend, SndStreamFn streamfn) {
  *r = SndReader{};
  if (codec == SND_CODEC_LPC || codec == SND_CODEC_LPC2) {
    if (bits != 16 || channels != 1) return -7;
    r->streamfn = streamfn;
    return lpcreaderinit(r, kind, data, datalen, count);
  }
  if (codec != SND_CODEC_PCM && codec != SND_CODEC_ADPCM && codec != SND_CODEC_NIBBLE) return -15;
  // The divisions by framebytes below depend on this check.
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return -7;
  if (codec != SND_CODEC_PCM && bits != 16) return -7;
  if (codec == SND_CODEC_NIBBLE || kind > SND_STREAM) return -14;
  r->bits = bits;
  r->channels = channels;
  r->codec = codec;
  r->kind = kind;
  r->streamfn = streamfn;
  if (kind == SND_STREAM) {
    r->open = true;
    r->read = codec == SND_CODEC_PCM ? pcmstream : adpcmstream;
    return 0;
  }
  r->data = static_cast<const uint8_t*>(data);
  // Null data counts as empty: a one-shot then ends at its first request and a looping reader is
  // refused with -7.
  r->datalen = data ? datalen : 0;
  // The frames the data really holds (whole ADPCM blocks only).
  int64_t avail;
  if (codec == SND_CODEC_PCM)
    avail = static_cast<int64_t>(r->datalen / static_cast<size_t>(framebytes(r)));
  else
    avail = static_cast<int64_t>(r->datalen / static_cast<size_t>(blockbytes(r))) * SND_ADPCM_FRAMES;
  if (kind == SND_ONESHOT) {
    // 1000 bytes of 16-bit stereo hold 250 frames, so a count of 300 becomes 250.
    r->count = count < 0 ? 0 : (count > avail ? static_cast<int32_t>(avail) : count);
    r->read = codec == SND_CODEC_PCM ? pcmoneshot : adpcmoneshot;
    r->position = oneshotposition;
    return 0;
  }
  // Looping: the loop must lie in the data; a loop start outside the loop
  // restarts from frame 0.
  if (avail <= 0) return -7;
  r->loopend = loopend > avail - 1 ? static_cast<int32_t>(avail - 1) : loopend;
  if (r->loopend < 0) r->loopend = 0;
  r->loopstart = (loopstart < 0 || loopstart > r->loopend) ? 0 : loopstart;
  // Kept as passed, not cut; the looping read functions go by loopend alone.
  r->count = count;
  r->read = codec == SND_CODEC_PCM ? pcmlooping : adpcmlooping;
  return 0;
}

// Leaves pos alone; the stream read functions reset it once the callback has returned. A mono
// ADPCM buffer of 53 bytes holds 3 blocks after its history, so frames is cut to 84 at most.
void SNDreadersetbuffer(SndReader* r, const void* buf, size_t len, int32_t frames) {
  r->buf = static_cast<const uint8_t*>(buf);
  r->buflen = buf ? len : 0;
  if (!buf) {
    r->open = false;
    r->buffered = 0;
    return;
  }
  if (frames < 0) frames = 0;
  int64_t avail;
  if (r->codec == SND_CODEC_PCM) {
    avail = static_cast<int64_t>(len / static_cast<size_t>(framebytes(r)));
  } else if (r->codec == SND_CODEC_ADPCM) {
    // The last block may be partial in frames but must be whole in bytes.
    avail = len < SND_ADPCM_HISTORY ? -1
                                    : static_cast<int64_t>((len - SND_ADPCM_HISTORY) /
                                                           static_cast<size_t>(blockbytes(r))) *
                                          SND_ADPCM_FRAMES;
    if (avail < 0) avail = 0;  // not even the history: nothing in it can be used
  } else {
    avail = frames;  // lpc: bounded by its bit reader
  }
  r->buffered = frames > avail ? static_cast<int32_t>(avail) : frames;
}

// Frames already decoded but not yet delivered are lost too, since the read functions test open
// first.
void SNDreaderclose(SndReader* r) {
  r->open = false;
  r->buf = nullptr;
  r->buffered = 0;
}
