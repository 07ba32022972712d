/*
 * Sample kernels for mixing 16-bit voices into an interleaved stereo buffer: resampling, gain,
 * reverb send and return, and conversion to the output format. SNDresampleneed tells how many
 * source frames SNDresampleprocess uses for the same n, and the resampler carries its fraction and
 * up to two frames into the next block. SNDgainmix and SNDreverbout add to what the mix already
 * holds, so it must be initialised first.
 */
#include "lib/snd/mixkern.h"

#include <cmath>
#include <cstring>

void SNDgaininit(SndGainStage* g, uint8_t channels) {
  *g = SndGainStage{};
  g->channels = channels == 2 ? 2 : 1;
}

// With the later shift by 16, a gain of 256 leaves a sample unchanged; 64 is stored as 16384 and
// turns 1000 into 250.
void SNDgainset(SndGainStage* g, int32_t left, int32_t right) {
  g->gl = left * 256;
  g->gr = right * 256;
}

void SNDgainmix(const SndGainStage* g, int32_t n, const int16_t* src, int16_t* dst) {
  // Both sides silent: nothing to add (the caller still advanced the source).
  if (g->gl == 0 && g->gr == 0) return;
  // The high half of the 16 x 16 product, as the packed multiply gives it.
  if (g->channels == 2) {
    for (int32_t i = 0; i < n; i++) {
      dst[2 * i] = SNDsat16(dst[2 * i] + ((src[2 * i] * g->gl) >> 16));
      dst[2 * i + 1] = SNDsat16(dst[2 * i + 1] + ((src[2 * i + 1] * g->gr) >> 16));
    }
  } else {
    for (int32_t i = 0; i < n; i++) {
      dst[2 * i] = SNDsat16(dst[2 * i] + ((src[i] * g->gl) >> 16));
      dst[2 * i + 1] = SNDsat16(dst[2 * i + 1] + ((src[i] * g->gr) >> 16));
    }
  }
}

void SNDresampleinit(SndResampler* r, uint8_t channels) {
  *r = SndResampler{};
  r->channels = channels == 2 ? 2 : 1;
}

void SNDresamplestep(SndResampler* r, int32_t step) {
  if (step > SND_MAXSTEP) step = SND_MAXSTEP;
  if (step < 1) step = 1;
  const int32_t cls = step < 0x10000 ? -1 : (step == 0x10000 ? 0 : 1);
  // A change of class drops the held frames and restarts the fraction. Within a class both
  // survive, so a new step carries on from the same position.
  if (cls != r->cls) {
    r->frac = 0;
    r->held = 0;
    r->skip = 0;
  }
  r->cls = cls;
  r->step = step;
}

namespace {

// Window length (held frames plus new ones) the next n outputs look at:
// the last output interpolates between its frame and the one after.
int64_t windowlen(const SndResampler* r, int32_t n) {
  // Step 0x8000, n = 4 and frac 0 give last = 1, a window of 3 frames. The product needs 64 bits
  // for long blocks.
  const int64_t last = (r->frac + static_cast<int64_t>(r->step) * (n - 1)) >> 16;
  return r->skip + last + 2;
}

}  // namespace

int32_t SNDresampleneed(const SndResampler* r, int32_t n) {
  if (n <= 0) return 0;
  if (r->cls == 0) return n;
  // Never negative: the window has at least 2 frames and held is at most 2.
  return static_cast<int32_t>(windowlen(r, n) - r->held);
}

void SNDresampleprocess(SndResampler* r, int32_t n, const int16_t* src, int16_t* dst,
                        const int16_t** out) {
  // At a step of exactly 1.0 the source itself is handed back and dst stays unwritten, so the
  // caller must read through out.
  if (r->cls == 0) {
    *out = src;
    return;
  }
  *out = dst;
  if (n <= 0) return;
  const int32_t ch = r->channels;
  const int32_t held = r->held;
  // Frame w of the window: the held frames, then the source.
  auto at = [&](int64_t w, int32_t c) -> int32_t {
    return w < held ? r->hold[w][c] : src[(w - held) * ch + c];
  };
  const int64_t base = r->skip;
  const int64_t len = windowlen(r, n);
  int64_t p = r->frac;
  for (int32_t k = 0; k < n; k++) {
    const int64_t i = base + (p >> 16);
    const int32_t f = static_cast<int32_t>(p & 0xFFFF);
    for (int32_t c = 0; c < ch; c++) {
      const int32_t a = at(i, c), b = at(i + 1, c);
      dst[k * ch + c] = static_cast<int16_t>(a + (((b - a) * f) >> 16));
    }
    p += r->step;
  }
  // The next output's frame and what of the window is still ahead of it.
  const int64_t next = base + (p >> 16);
  r->frac = static_cast<int32_t>(p & 0xFFFF);
  // At most 2, since next is never below the last output's frame, so tmp has room. In the
  // half-step example next is 2 and one frame is held. A negative value means the position has
  // passed the window, and the next block skips that many source frames.
  const int64_t keep = len - next;
  // A separate copy, because at() still reads hold while the frames are gathered.
  int16_t tmp[2][2] = {};
  for (int64_t w = 0; w < keep; w++)
    for (int32_t c = 0; c < ch; c++) tmp[w][c] = static_cast<int16_t>(at(next + w, c));
  if (keep >= 0) {
    r->held = static_cast<int32_t>(keep);
    r->skip = 0;
    std::memcpy(r->hold, tmp, sizeof tmp);
  } else {
    r->held = 0;
    r->skip = static_cast<int32_t>(-keep);
  }
}

// When several bits are set the order of the tests decides: 6 gives 2, not 4.
int32_t SNDoutformat(uint32_t format) {
  if (format & 8) return 8;
  if (format & 2) return 2;
  if (format & 4) return 4;
  if (format & 1) return 1;
  return 0;
}

int32_t SNDframebytes(int32_t outformat) {
  switch (outformat) {
    case 8: return 4;
    case 2: case 4: return 2;
    case 1: return 1;
    default: return 0;
  }
}

// Doubling for stereo and summing for mono give equal levels when both sides match. The 8-bit
// forms are centred on 128: a stereo 1000 becomes 2000 >> 8 = 7, stored as 135.
void SNDconvert(int32_t outformat, const int16_t* mix, int32_t n, void* out) {
  switch (outformat) {
    case 8: {
      auto* o = static_cast<int16_t*>(out);
      for (int32_t i = 0; i < 2 * n; i++) o[i] = SNDsat16(2 * mix[i]);
      break;
    }
    case 4: {
      auto* o = static_cast<int16_t*>(out);
      for (int32_t i = 0; i < n; i++) o[i] = SNDsat16(mix[2 * i] + mix[2 * i + 1]);
      break;
    }
    case 2: {
      auto* o = static_cast<uint8_t*>(out);
      for (int32_t i = 0; i < 2 * n; i++) o[i] = static_cast<uint8_t>((SNDsat16(2 * mix[i]) >> 8) + 128);
      break;
    }
    case 1: {
      auto* o = static_cast<uint8_t*>(out);
      for (int32_t i = 0; i < n; i++)
        o[i] = static_cast<uint8_t>((SNDsat16(mix[2 * i] + mix[2 * i + 1]) >> 8) + 128);
      break;
    }
    default:
      break;
  }
}

void SNDclearwords(void* buf, int32_t words) {
  if (words > 0) std::memset(buf, 0, static_cast<size_t>(words) * 4);
}

void SNDreverbin(const int16_t* send, int32_t n, float* work) {
  for (int32_t i = 0; i < n; i++) work[i] = static_cast<float>(send[2 * i] + send[2 * i + 1]);
}

void SNDreverbout(const float* work, int32_t n, int16_t* mix) {
  for (int32_t i = 0; i < n; i++) {
    // Limit before converting: a float outside the integer range has no value.
    float w = work[i];
    // Written as a negated test so that NaN is limited too. Both limits are so wide that adding a
    // 16-bit mix value still lands outside the 16-bit range.
    if (!(w > -70000.0f)) w = -70000.0f;
    if (w > 70000.0f) w = 70000.0f;
    const int32_t v = static_cast<int32_t>(std::nearbyint(w));
    mix[2 * i] = SNDsat16(mix[2 * i] + v);
    mix[2 * i + 1] = SNDsat16(mix[2 * i + 1] + v);
  }
}
