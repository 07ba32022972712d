// The linear-predictive codec of speech and streamed sound (codecs 8 and 9,
// decoded alike): a bit stream of frames of 432 samples, each with twelve
// reflection coefficients and four subframes of pitch predictor and coded
// excitation, synthesised by a 12-tap all-pole filter in single precision.
//
// The bit stream comes from files, so the bit reader knows where its data
// ends: a frame that would need bits past the end fails instead of reading
// on, and a run of escape bits is bounded.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t LPC_FRAME = 432;
constexpr int32_t LPC_SUBFRAME = 108;
constexpr int32_t LPC_ORDER = 12;
// Excitation history: 324 samples of earlier frames, then the frame.
constexpr int32_t LPC_HISTORY = 324;
constexpr int32_t LPC_EXCITATION = LPC_HISTORY + LPC_FRAME;
// A pitch lag of up to 255 reaches this many samples before the history.
constexpr int32_t LPC_LAGPAD = 40;

// Bits least significant first; at least 8 unread bits stay in the buffer
// while data lasts. Bytes past the end read as 0 and count as overrun.
struct LpcBits {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  uint32_t buffer = 0;
  int32_t count = 0;
  int64_t left = 0;  // bits of real data not yet consumed; negative: overrun
};

void lpcbitsinit(LpcBits* b, const uint8_t* data, size_t len);
uint32_t lpcreadbits(LpcBits* b, int32_t n);  // n <= 8
uint32_t lpcpeek8(const LpcBits* b);

struct LpcDecoder {
  LpcBits bits;
  bool reduced = false;   // reduced-bandwidth stream
  int32_t threshold = 32; // k index 0 below this: Huffman-coded excitation
  float gain[64] = {};
  float k[LPC_ORDER] = {};
  float hist[LPC_ORDER] = {};  // last outputs, hist[0] the newest
  // LPC_LAGPAD zeros, then the excitation buffer; the pad stays zero.
  float exc[LPC_LAGPAD + LPC_EXCITATION] = {};
  int16_t out[LPC_FRAME] = {};
};

// Reflection-coefficient table; six-bit indices read R[i], five-bit R[16 + i].
extern const float kLpcReflection[64];

// Reads a stream header (bandwidth flag, threshold, base gain, gain ratio)
// and clears the filter state. 0, or -1 when the data ends inside it.
int lpcstreamheader(LpcDecoder* d);

// Decodes one frame into d->out. 0, or -1 when the frame runs past the end
// of the data or is malformed (d->out then holds silence).
int lpcdecodeframe(LpcDecoder* d);

// Reads n excitation values (Huffman or ternary mode) into x; a zero run is
// cut at n. 0, or -1 on overrun or an escape run too long to be data.
int lpcexcitation(LpcBits* b, bool huffman, int32_t n, int32_t* x);

// Reflection coefficients to direct-form filter coefficients:
// y[n] = e[n] + a[0] y[n-1] + ... + a[11] y[n-12].
void lpcreflectiontofilter(const float k[LPC_ORDER], float a[LPC_ORDER]);

// Single-precision output to 16 bits: rounded to nearest (ties to even),
// limited to -32768..32767, NaN as 0.
int16_t lpcround(float y);

struct SndReader;
// Reader set-up for codec 8/9 samples (one-shot or stream); see sndread.h.
int lpcreaderinit(SndReader* r, uint8_t kind, const void* data, size_t datalen, int32_t count);
