/*
 * Decodes a bit stream into 16-bit mono samples for one-shot and streamed sounds. lpcreaderinit
 * installs a read function, which copies from the last decoded frame and has lpcdecodeframe make
 * another when that is used up. A frame takes its coefficients and coded excitation from LpcBits,
 * adds earlier excitation at a lag and filters the sum into d->out. A stream header must precede
 * the first frame: it sets the gains and clears the filter state that frames then pass on to each
 * other.
 */
#include "lib/snd/lpc.h"

#include <cstring>

#include "lib/snd/sndread.h"

// Entries 33 to 63 mirror 31 to 1 with the sign changed. Every magnitude is below 1, which keeps
// the all-pole filter stable, so a changed value must stay below 1 too.
const float kLpcReflection[64] = {
    0.0f,       -0.996776f, -0.990327f, -0.983879f, -0.977431f, -0.970982f, -0.964534f, -0.958085f,
    -0.951637f, -0.930754f, -0.90496f,  -0.879167f, -0.853373f, -0.827579f, -0.801786f, -0.775992f,
    -0.750198f, -0.724405f, -0.698611f, -0.670635f, -0.619048f, -0.56746f,  -0.515873f, -0.464286f,
    -0.412698f, -0.361111f, -0.309524f, -0.257937f, -0.206349f, -0.154762f, -0.103175f, -0.051587f,
    0.0f,       0.051587f,  0.103175f,  0.154762f,  0.206349f,  0.257937f,  0.309524f,  0.361111f,
    0.412698f,  0.464286f,  0.515873f,  0.56746f,   0.619048f,  0.670635f,  0.698611f,  0.724405f,
    0.750198f,  0.775992f,  0.801786f,  0.827579f,  0.853373f,  0.879167f,  0.90496f,   0.930754f,
    0.951637f,  0.958085f,  0.964534f,  0.970982f,  0.977431f,  0.983879f,  0.990327f,  0.996776f,
};

namespace {

// Weights for the neighbours 1, 3 and 5 samples away on both sides of an interpolated sample.
constexpr float kC1 = 0.59738597f, kC3 = -0.11459156f, kC5 = 0.01803268f;

// An escape longer than this many 1 bits is not data (values would pass any
// sound's range).
constexpr int32_t kMaxEscapeOnes = 32;

// Huffman excitation codes: {bits in reading order, value}; value 100 is the
// escape, 101 the zero run.
constexpr int kEscape = 100, kRun = 101;
struct Code {
  const char* bits;
  int value;
  int next;
};
constexpr Code kState0[] = {
    {"00", 0, 0},         {"01", -1, 0},        {"10", 1, 0},         {"1100", -2, 1},
    {"1101", 2, 1},       {"11100", -3, 1},     {"11101", 3, 1},      {"111100", -4, 1},
    {"111101", 4, 1},     {"1111100", -5, 1},   {"1111101", 5, 1},    {"11111100", -6, 1},
    {"11111101", 6, 1},   {"11111110", kEscape, 1}, {"11111111", kRun, 0},
};
// Follows an escape or a value of 2 or more either way. Large values are cheaper here: -2 takes 3
// bits instead of 4, while -1 takes 3 instead of 2.
constexpr Code kState1[] = {
    {"00", 0, 0},        {"010", -1, 0},      {"011", 1, 0},       {"100", -2, 1},
    {"101", 2, 1},       {"1100", -3, 1},     {"1101", 3, 1},      {"11100", -4, 1},
    {"11101", 4, 1},     {"111100", -5, 1},   {"111101", 5, 1},    {"1111100", -6, 1},
    {"1111101", 6, 1},   {"1111110", kEscape, 1}, {"1111111", kRun, 0},
};

// 8-bit look-up: the code that the next 8 bits (first bit in bit 0) start with.
struct Entry {
  int8_t value;
  uint8_t used;
  uint8_t next;
};
// Both code sets are prefix-free and complete, so each byte value matches exactly one code and no
// entry stays unset. Byte 0x03 starts with the bits 1, 1, 0, 0, which in state 0 gives -2 with 4
// bits used.
struct Tables {
  Entry t[2][256];
  Tables() {
    for (int s = 0; s < 2; s++) {
      const Code* codes = s ? kState1 : kState0;
      const int ncodes = 15;
      for (int v = 0; v < 256; v++) {
        for (int c = 0; c < ncodes; c++) {
          const char* b = codes[c].bits;
          const int len = static_cast<int>(std::strlen(b));
          bool match = true;
          for (int j = 0; j < len && match; j++) match = ((v >> j) & 1) == (b[j] - '0');
          if (match) {
            t[s][v] = Entry{static_cast<int8_t>(codes[c].value), static_cast<uint8_t>(len),
                            static_cast<uint8_t>(codes[c].next)};
            break;
          }
        }
      }
    }
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

// Leaves 8 to 15 bits in the buffer, so a read or peek of up to 8 bits needs no check of its own.
void fill(LpcBits* b) {
  while (b->count < 8) {
    const uint32_t byte = b->p < b->end ? *b->p++ : 0;
    b->buffer |= byte << b->count;
    b->count += 8;
  }
}

void skipbits(LpcBits* b, int32_t n) {
  b->buffer >>= n;
  b->count -= n;
  // Padding zeros are counted too, so left goes negative on overrun and stays so until
  // lpcbitsinit; one test can cover several reads.
  b->left -= n;
  fill(b);
}

void resetfilter(LpcDecoder* d) {
  std::memset(d->k, 0, sizeof d->k);
  std::memset(d->hist, 0, sizeof d->hist);
  std::memset(d->exc, 0, sizeof d->exc);
}

}  // namespace

void lpcbitsinit(LpcBits* b, const uint8_t* data, size_t len) {
  b->p = data;
  b->end = data ? data + len : data;
  b->buffer = 0;
  b->count = 0;
  b->left = data ? static_cast<int64_t>(len) * 8 : 0;
  fill(b);
}

uint32_t lpcreadbits(LpcBits* b, int32_t n) {
  const uint32_t v = b->buffer & ((1u << n) - 1);
  skipbits(b, n);
  return v;
}

uint32_t lpcpeek8(const LpcBits* b) { return b->buffer & 0xFF; }

int lpcstreamheader(LpcDecoder* d) {
  LpcBits* b = &d->bits;
  d->reduced = lpcreadbits(b, 1) != 0;
  d->threshold = 32 - static_cast<int32_t>(lpcreadbits(b, 4));
  const uint32_t base = lpcreadbits(b, 4);
  const uint32_t ratio = lpcreadbits(b, 6);
  // The gains form a geometric series: base 0 and ratio 10 give 8, 8.4, 8.82 and so on.
  d->gain[0] = static_cast<float>(base + 1) * 8.0f;
  const float r = static_cast<float>(ratio) * 0.001f + 1.04f;
  for (int i = 0; i < 63; i++) d->gain[i + 1] = d->gain[i] * r;
  resetfilter(d);
  return b->left < 0 ? -1 : 0;
}

int lpcexcitation(LpcBits* b, bool huffman, int32_t n, int32_t* x) {
  int32_t i = 0;
  if (!huffman) {
    while (i < n) {
      if (lpcreadbits(b, 1) == 0)
        x[i++] = 0;
      else
        x[i++] = lpcreadbits(b, 1) ? 2 : -2;
      if (b->left < 0) return -1;
    }
    return 0;
  }
  const Tables& t = tables();
  int state = 0;
  while (i < n) {
    const Entry e = t.t[state][lpcpeek8(b)];
    skipbits(b, e.used);
    state = e.next;
    if (e.value == kEscape) {
      int32_t ones = 0;
      while (lpcreadbits(b, 1) == 1) {
        if (++ones > kMaxEscapeOnes || b->left < 0) return -1;
      }
      // The codes themselves reach 6, so escapes start at 7: the bits 1, 1, 0, 1 after the escape
      // code give 7 + 2 = 9, positive.
      const int32_t m = 7 + ones;
      x[i++] = lpcreadbits(b, 1) ? m : -m;
    } else if (e.value == kRun) {
      int32_t run = static_cast<int32_t>(lpcreadbits(b, 6)) + 7;
      if (run > n - i) run = n - i;
      while (run-- > 0) x[i++] = 0;
    } else {
      x[i++] = e.value;
    }
    if (b->left < 0) return -1;
  }
  return 0;
}

// Feeds one impulse through the lattice filter and recovers the direct-form taps from the
// response. u and w start as the state just after an impulse of 1, and h[n] is the output n + 1
// steps later; subtracting what the earlier taps account for leaves a[n]. With k[0] = 0.5 and the
// rest 0, h begins -0.5, 0.25, so a[0] = -0.5 and a[1] = 0.25 - 0.25 = 0.
void lpcreflectiontofilter(const float k[LPC_ORDER], float a[LPC_ORDER]) {
  float u[LPC_ORDER - 1];
  for (int i = 0; i < LPC_ORDER - 1; i++) u[i] = k[i];
  float w = 1.0f;
  float h[LPC_ORDER];
  for (int n = 0; n < LPC_ORDER; n++) {
    float y = -k[11] * u[10];
    // Runs downwards because u[i] needs u[i - 1] from the previous step.
    for (int i = 10; i >= 0; i--) {
      const float prev = i == 0 ? w : u[i - 1];
      y = y - k[i] * prev;
      u[i] = k[i] * y + prev;
    }
    w = y;
    h[n] = y;
    float s = 0.0f;
    for (int j = 0; j < n; j++) s = s + a[j] * h[n - 1 - j];
    a[n] = h[n] - s;
  }
}

int16_t lpcround(float y) {
  // NaN would fail both limit tests and reach the integer conversion, which is undefined for it.
  if (!(y == y)) return 0;
  if (y >= 32767.0f) return 32767;
  if (y <= -32768.0f) return -32768;
  // Adding 1.5 x 2^23 leaves the integer nearest y (ties to even) in the
  // float's low bits; subtracting it again is exact.
  const float r = y + 12582912.0f;
  return static_cast<int16_t>(static_cast<int32_t>(r - 12582912.0f));
}

// On failure the coefficients, output history and excitation history keep their values, and the
// next frame continues from them.
int lpcdecodeframe(LpcDecoder* d) {
  LpcBits* b = &d->bits;
  float nk[LPC_ORDER], delta[LPC_ORDER];
  uint32_t idx0 = 0;
  for (int i = 0; i < LPC_ORDER; i++) {
    const uint32_t idx = lpcreadbits(b, i < 4 ? 6 : 5);
    if (i == 0) idx0 = idx;
    nk[i] = kLpcReflection[i < 4 ? idx : 16 + idx];
    // A quarter of the change, as the synthesis loop adds it four times, at samples 0, 12, 24 and
    // 36; from sample 36 on the new coefficients apply in full.
    delta[i] = (nk[i] - d->k[i]) * 0.25f;
  }
  const bool huffman = static_cast<int32_t>(idx0) < d->threshold;
  float* B = d->exc + LPC_LAGPAD;
  int32_t coded[LPC_SUBFRAME];
  for (int s = 0; s < 4; s++) {
    const int32_t lag = static_cast<int32_t>(lpcreadbits(b, 8));
    const float gp = static_cast<float>(lpcreadbits(b, 4)) / 15.0f;
    float gf = d->gain[lpcreadbits(b, 6)];
    uint32_t phase = 0, zerofill = 0;
    if (d->reduced) {
      phase = lpcreadbits(b, 1);
      zerofill = lpcreadbits(b, 1);
    }
    const int32_t n = d->reduced ? LPC_SUBFRAME / 2 : LPC_SUBFRAME;
    // Also catches an overrun in the coefficient and gain reads above.
    if (b->left < 0 || lpcexcitation(b, huffman, n, coded) != 0) {
      std::memset(d->out, 0, sizeof d->out);
      return -1;
    }
    // Five zeros either side for the interpolation.
    float xp[5 + LPC_SUBFRAME + 5] = {};
    float* x = xp + 5;
    if (!d->reduced) {
      for (int i = 0; i < LPC_SUBFRAME; i++) x[i] = static_cast<float>(coded[i]);
    } else {
      for (int i = 0; i < n; i++) x[phase + 2 * i] = static_cast<float>(coded[i]);
      // Coded samples sit at every second place from phase. The places between are filled from
      // coded neighbours at half gain, or with zerofill stay 0 at full gain.
      if (!zerofill) {
        for (int j = 1 - static_cast<int>(phase); j < LPC_SUBFRAME; j += 2)
          x[j] = kC1 * (x[j - 1] + x[j + 1]) + kC3 * (x[j - 3] + x[j + 3]) +
                 kC5 * (x[j - 5] + x[j + 5]);
        gf = gf * 0.5f;
      }
    }
    // The source starts 108 + lag samples before dst, so even at lag 0 it ends just before dst.
    // Subframe 0 with lag 255 gives -39, inside the 40 zeros of the pad.
    const int32_t p = 216 + LPC_SUBFRAME * s - lag;  // may be below 0: the pad
    float* dst = B + LPC_HISTORY + LPC_SUBFRAME * s;
    for (int i = 0; i < LPC_SUBFRAME; i++) dst[i] = gf * x[i] + gp * B[p + i];
  }
  // Excitation history for the next frame (the frame itself stays).
  std::memcpy(B, B + LPC_FRAME, sizeof(float) * LPC_HISTORY);

  static constexpr int kSteps[5] = {0, 12, 24, 36, LPC_FRAME};
  const float* e = B + LPC_HISTORY;
  float a[LPC_ORDER];
  for (int st = 0; st < 4; st++) {
    for (int i = 0; i < LPC_ORDER; i++) d->k[i] = d->k[i] + delta[i];
    lpcreflectiontofilter(d->k, a);
    for (int nn = kSteps[st]; nn < kSteps[st + 1]; nn++) {
      float y = e[nn];
      for (int j = 0; j < LPC_ORDER; j++) y = y + a[j] * d->hist[j];
      for (int j = LPC_ORDER - 1; j > 0; j--) d->hist[j] = d->hist[j - 1];
      // The unrounded value feeds back; rounding and limiting affect the output alone.
      d->hist[0] = y;
      d->out[nn] = lpcround(y);
    }
  }
  return 0;
}

// --- Readers -------------------------------------------------------------

namespace {

void nextframe(SndReader* r) {
  lpcdecodeframe(&r->lpc);  // a failed frame leaves silence in out
  r->blkidx = 0;
  r->blkend = LPC_FRAME;
}

// With 100 samples left and n = 256, the call gives 100 samples and 156 zeros. pos then lies past
// count, so the next call returns -1.
int lpconeshot(SndReader* r, int32_t n, int16_t* scratch, const int16_t** out) {
  if (r->pos >= r->count) return -1;
  *out = scratch;
  int16_t* d = scratch;
  int32_t want = n, left = r->count - r->pos;
  while (want > 0 && left > 0) {
    if (r->blkidx >= r->blkend) nextframe(r);
    int32_t run = r->blkend - r->blkidx;
    if (run > want) run = want;
    if (run > left) run = left;
    std::memcpy(d, r->lpc.out + r->blkidx, sizeof(int16_t) * run);
    d += run;
    r->blkidx += run;
    want -= run;
    left -= run;
  }
  if (want > 0) std::memset(d, 0, sizeof(int16_t) * want);
  r->pos += n;
  return 0;
}

int32_t lpcposition(const SndReader* r) { return r->pos; }

// A new stream buffer: a header byte, then a stream header (reset) or the
// continuing bit stream. Bits left in the previous buffer are dropped.
bool takebuffer(SndReader* r) {
  if (!r->buf || r->buflen < 1) return false;
  lpcbitsinit(&r->lpc.bits, r->buf + 1, r->buflen - 1);
  // With a header byte of 0, the earlier gains, coefficients and history stay in use.
  if (r->buf[0] != 0 && lpcstreamheader(&r->lpc) != 0) return false;
  return true;
}

int lpcstream(SndReader* r, int32_t n, int16_t* scratch, const int16_t** out) {
  if (!r->open) return -1;
  *out = scratch;
  int16_t* d = scratch;
  while (n > 0) {
    if (r->pos >= r->buffered) {
      // streamfn has to leave buf, buflen and buffered describing new data, and open is tested
      // again in case it was cleared meanwhile. On failure the rest is silence, and the zeroed
      // counts make the next call ask again.
      if (!r->streamfn || r->streamfn(r) != 0 || !r->open || !takebuffer(r) || r->buffered <= 0) {
        std::memset(d, 0, sizeof(int16_t) * n);
        r->pos = 0;
        r->buffered = 0;
        return 0;
      }
      r->pos = 0;
    }
    if (r->blkidx >= r->blkend) nextframe(r);
    int32_t run = n;
    if (run > r->buffered - r->pos) run = r->buffered - r->pos;
    if (run > r->blkend - r->blkidx) run = r->blkend - r->blkidx;
    std::memcpy(d, r->lpc.out + r->blkidx, sizeof(int16_t) * run);
    d += run;
    r->blkidx += run;
    r->pos += run;
    n -= run;
  }
  return 0;
}

}  // namespace

// A one-shot parses its header here and returns -7 when the data ends inside it. A stream gets its
// header with its buffers.
int lpcreaderinit(SndReader* r, uint8_t kind, const void* data, size_t datalen, int32_t count) {
  r->bits = 16;
  r->channels = 1;
  r->codec = SND_CODEC_LPC;
  r->kind = kind;
  if (kind == SND_STREAM) {
    r->open = true;
    r->read = lpcstream;
    return 0;
  }
  if (kind != SND_ONESHOT) return -14;
  r->data = static_cast<const uint8_t*>(data);
  r->datalen = data ? datalen : 0;
  r->count = count < 0 ? 0 : count;
  lpcbitsinit(&r->lpc.bits, r->data, r->datalen);
  if (lpcstreamheader(&r->lpc) != 0) return -7;
  r->read = lpconeshot;
  r->position = lpcposition;
  return 0;
}
