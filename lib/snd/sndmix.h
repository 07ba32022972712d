// The software mixer: one channel per voice, each a reader, a resampler and
// two gain stages (mix and reverb send). The driver's fill callback mixes
// blocks of at most 256 frames, runs the reverb over the send buffer, and
// converts the mix into the output format. Every entry runs under the
// sound lock (the driver's serve holds it around the fill); the mixer has
// no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/snd/mixkern.h"
#include "lib/snd/sndread.h"

constexpr int32_t SND_CHANNELS = 16;

struct SndMixChannel {
  bool active = false;
  int8_t left = 0, right = 0;  // gains in use
  uint8_t reverbsend = 0;
  int8_t tleft = 0, tright = 0;  // gains being ramped to
  int8_t lstep = 0, rstep = 0;
  uint8_t reverbgain = 0;  // 0: feeds no reverb
  SndReader reader;
  SndResampler resampler;
  SndGainStage gain, reverbstage;
};

// What the library keeps about the sample of each channel's voice.
struct SndChanInfo {
  uint16_t rate = 0;
  uint8_t bits = 0, channels = 0, codec = 0;
  uint8_t placement = 0;  // 0 pan or angle, 1 signed placement
  uint8_t panmode = 1;    // 1 pan, 0 angle
  int8_t sleft = 0, sright = 0;  // signed gains of placement 1
  uint16_t angle = 0;
  int32_t count = 0;
};
extern SndChanInfo gSndChanInfo[SND_CHANNELS];

using SndChanEndFn = void (*)(int32_t channel);

// Format word (SndFormatFlags) -> output converter, block bytes and rate;
// channels deactivated without their end callback, buffers cleared. -8
// without a sample-format or rate bit.
int32_t SNDmixinit(uint32_t format, SndChanEndFn endfn);
// The same converter and rate choice alone; -8 with nothing changed.
int32_t SNDmixformat(uint32_t format);
int32_t SNDmixrate();        // output frames per second, 0 before init
int32_t SNDmixblockbytes();  // output bytes per 256 frames

// Starts a channel. mode 1 one-shot (loop end <= 0) or looping, 2 stream.
// data/datalen bound the sample data. -7, -14 or -15 as the reader refuses
// the format, codec or kind; the channel then stays inactive.
int32_t SNDmixstart(int32_t ch, uint8_t bits, uint8_t channels, uint8_t codec, uint8_t mode,
                    const void* data, size_t datalen, int32_t count, int32_t loopstart,
                    int32_t loopend, int32_t left, int32_t right, int32_t step, int32_t quality,
                    int32_t reverbsend);
int32_t SNDmixgains(int32_t ch, int32_t left, int32_t right);
int32_t SNDmixreverb(int32_t ch, int32_t unit, int32_t send);
int32_t SNDmixstep(int32_t ch, int32_t step);
int32_t SNDmixposition(int32_t ch);
int32_t SNDmixstop(int32_t ch);
// The driver's fill callback (SndFillFn).
void SNDmixfill(void* output, int32_t frames);
void SNDmixblock(void* output, int32_t n);
// The stream player's data callback, given to stream channels started
// afterwards.
void SNDmixsetstreamfn(SndStreamFn fn);
// The reader of a channel, for the stream player.
SndReader* SNDmixreader(int32_t ch);
const SndMixChannel* SNDmixchannel(int32_t ch);
// Encoded silence of frames frames in the channel's sample format, written
// to buf of size bytes: the bytes written, or -8 when they do not fit.
int32_t SNDsilence(void* buf, size_t size, int32_t frames, int32_t ch);
// Blocks mixed since a channel last fed the reverb.
int32_t SNDmixquietblocks();
