// Sample readers: the first stage of a mixer channel. A reader turns a
// sample's stored data (PCM, 4-bit ADPCM blocks, or the linear-predictive
// codec of lpc.h) into interleaved signed 16-bit frames for the resampler.
//
// Only the integer family is built here: PCM comes out as the data's samples
// widened to the 16-bit scale (8-bit x 256), ADPCM as 16-bit integers from an
// 8.8 fixed-point predictor limited to 16 bits.
//
// Sample data comes from banks and streams, so every reader is given the
// length of its data and never reads past it: a sample count, loop point or
// stream frame count that the data cannot hold is cut to what the data holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/snd/lpc.h"

// Reader kinds, in the mixer's table order.
constexpr uint8_t SND_ONESHOT = 0;
constexpr uint8_t SND_LOOPING = 1;
constexpr uint8_t SND_STREAM = 2;

// Codec numbers of the sample headers.
constexpr uint8_t SND_CODEC_PCM = 0;
constexpr uint8_t SND_CODEC_NIBBLE = 2;  // 4-bit without block headers: no reader
constexpr uint8_t SND_CODEC_ADPCM = 7;
constexpr uint8_t SND_CODEC_LPC = 8;
constexpr uint8_t SND_CODEC_LPC2 = 9;

// ADPCM block geometry.
constexpr int32_t SND_ADPCM_FRAMES = 28;
constexpr int32_t SND_ADPCM_MONOBLOCK = 15;
constexpr int32_t SND_ADPCM_STEREOBLOCK = 30;
constexpr int32_t SND_ADPCM_HISTORY = 8;  // history prefix of a stream buffer

struct SndReader;

// read(reader, n, scratch, out): delivers n frames. The frames go into
// scratch (room for n x channels samples) and *out is set to scratch, or
// *out is pointed at the sample data itself. 0 when delivered, -1 when a
// one-shot sample has ended or a stream reader has been closed.
using SndReadFn = int (*)(SndReader* r, int32_t n, int16_t* scratch, const int16_t** out);
// Current source frame of a one-shot reader.
using SndPosFn = int32_t (*)(const SndReader* r);
// The stream data callback: installs the next buffer with SNDreadersetbuffer
// and returns 0, or returns non-zero when there is no more data.
using SndStreamFn = int (*)(SndReader* r);

// The reader block of a mixer channel. The mixer treats it as opaque and
// calls read/position; the stream player reaches buffer and user.
struct SndReader {
  SndReadFn read = nullptr;
  SndPosFn position = nullptr;

  uint8_t bits = 16, channels = 1, codec = 0, kind = 0;
  const uint8_t* data = nullptr;  // sample data (one-shot, looping)
  size_t datalen = 0;
  int32_t count = 0;      // frames, cut to what the data holds
  int32_t loopstart = 0;  // looping readers: first frame of the loop
  int32_t loopend = 0;    // looping readers: last frame of the loop, inclusive
  int32_t pos = 0;        // one-shot, looping: next frame; stream: frame in buffer

  // Stream readers.
  SndStreamFn streamfn = nullptr;
  void* user = nullptr;  // the stream player's own use
  bool open = false;     // false: the stream has been closed (requests fail)
  const uint8_t* buf = nullptr;
  size_t buflen = 0;
  int32_t buffered = 0;  // frames in the current buffer

  // ADPCM decoder: history per channel (newest, previous), the last decoded
  // block and the frames of it still to deliver, the next block to decode.
  int32_t h1[2] = {0, 0}, h2[2] = {0, 0};
  int32_t s1[2] = {0, 0}, s2[2] = {0, 0};  // looping: history kept for the loop
  int16_t block[SND_ADPCM_FRAMES * 2] = {};
  int32_t blkidx = 0, blkend = 0;
  int32_t nextblock = 0;
  bool restart = false;  // looping: the next block is the loop start's

  // Linear-predictive codec (codec 8 and 9).
  LpcDecoder lpc;
};

// The nibble table of the integer family: (nibble as signed 4 bits x 4096)
// shifted right by shift, times 256 (8.8). Shifts above 12 read row 12.
int32_t SNDadpcmnibble(int32_t shift, int32_t nibble);

// Decodes one block: mono (15 bytes) into 28 samples, stereo (30 bytes) into
// 28 interleaved frames, carrying the history h1 (newest) and h2 per channel.
// Filter indices above 3 decode without prediction, shifts above 12 as 12.
void SNDadpcmdecodemono(const uint8_t* block, int32_t* h1, int32_t* h2, int16_t* out);
void SNDadpcmdecodestereo(const uint8_t* block, int32_t h1[2], int32_t h2[2], int16_t* out);

// Bytes of sample data needed for count frames of a format and codec;
// 0 when the codec's size does not follow from the count (lpc).
size_t SNDsampledatabytes(uint8_t bits, uint8_t channels, uint8_t codec, int32_t count);

// Reader set-up. Each clears the state and installs read (and, for one-shot
// readers, position). Returns 0, -7 for a bits/channels pair the codec does
// not decode, -14 for a kind the codec has no reader for, -15 for an unknown
// codec. Stream readers ignore data, count and loop values; they start open,
// with no buffer, and ask streamfn at their first request.
int SNDreaderinit(SndReader* r, uint8_t bits, uint8_t channels, uint8_t codec, uint8_t kind,
                  const void* data, size_t datalen, int32_t count, int32_t loopstart,
                  int32_t loopend, SndStreamFn streamfn);

// For the stream callback: the next buffer of len bytes holding frames
// frames (PCM: frames; ADPCM: the 8-byte history then blocks; lpc: the
// header byte then bit stream). A null buffer closes the stream.
void SNDreadersetbuffer(SndReader* r, const void* buf, size_t len, int32_t frames);
// The stream player ends a stream: later requests fail.
void SNDreaderclose(SndReader* r);
