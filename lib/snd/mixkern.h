// Mixer kernels: the stages that do arithmetic on samples. Readers deliver
// interleaved signed 16-bit frames; the mix and reverb-send buffers hold
// signed 16-bit left/right pairs at half scale (a full-scale sample at gain
// 127 adds about half of full scale), added with saturation, and the output
// converters double them again with saturation. All integer, so a mix is
// the same on every machine.
#pragma once

#include <cstdint>

constexpr int32_t SND_BLOCKFRAMES = 256;
constexpr int32_t SND_MAXSTEP = 0x80000;  // eight source frames per output frame

inline int16_t SNDsat16(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// --- Gain stage ---------------------------------------------------------------

// Gains -127..127 held as gain x 256; a negative gain inverts its side.
struct SndGainStage {
  int32_t gl = 0, gr = 0;
  uint8_t channels = 1;  // source layout
};
void SNDgaininit(SndGainStage* g, uint8_t channels);
void SNDgainset(SndGainStage* g, int32_t left, int32_t right);
// dst (n left/right pairs) += src (n frames of the stage's layout) x gains.
void SNDgainmix(const SndGainStage* g, int32_t n, const int16_t* src, int16_t* dst);

// --- Resampler ------------------------------------------------------------------

// Linear interpolation by a 16.16 step. Source frames are consumed
// contiguously across calls: frames read but still needed are held, and
// frames a large step jumps over at a block's end are skipped at the start
// of the next read.
struct SndResampler {
  int32_t step = 0x10000;
  int32_t frac = 0;    // 0..65535
  int32_t cls = 0;     // -1 below 1.0, 0 exactly 1.0, 1 above
  int32_t held = 0;    // 0..2 frames kept from the last block
  int32_t skip = 0;    // frames of the next read before the first one used
  int16_t hold[2][2] = {};
  uint8_t channels = 1;
};
void SNDresampleinit(SndResampler* r, uint8_t channels);
// Limits the step to 1..SND_MAXSTEP; a change of class (below, at, above
// 1.0) restarts the interpolation.
void SNDresamplestep(SndResampler* r, int32_t step);
// New source frames that the next n output frames consume.
int32_t SNDresampleneed(const SndResampler* r, int32_t n);
// Makes n output frames from the SNDresampleneed(n) frames at src. At step
// 1.0 *out is src itself; otherwise the frames go to dst and *out = dst.
void SNDresampleprocess(SndResampler* r, int32_t n, const int16_t* src, int16_t* dst,
                        const int16_t** out);

// --- Output converters and buffers -----------------------------------------------

// Bytes one frame takes in the output format (sample bits of the format
// word: 8 16-bit stereo, 2 8-bit stereo, 4 16-bit mono, 1 8-bit mono); 0
// when none is set. The first present bit wins, in that order.
int32_t SNDoutformat(uint32_t format);
int32_t SNDframebytes(int32_t outformat);
// Converts n mix frames into out in the output format (one of 8, 2, 4, 1).
void SNDconvert(int32_t outformat, const int16_t* mix, int32_t n, void* out);
void SNDclearwords(void* buf, int32_t words);

// Reverb input and output: work[i] = send left + send right; after the
// reverb, each side of the mix buffer += rounded work[i], saturated.
void SNDreverbin(const int16_t* send, int32_t n, float* work);
void SNDreverbout(const float* work, int32_t n, int16_t* mix);
