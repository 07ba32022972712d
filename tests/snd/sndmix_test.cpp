/*
 * Plays short synthetic samples through the mixer and compares the output with values worked out
 * by hand. A fixture test packs samples into bytes, starts a channel on them and pulls frames with
 * a fill, which advances the channel and writes the output. Mixer and reverb are global, so the
 * fixture sets both up again before each test and registers a callback that collects the ended
 * channels. A start gets a raw pointer to the sample bytes, so their vector has to outlive the
 * fills that read it. The silence test at the end needs no running mixer and sets a channel info
 * entry directly.
 */
#include "lib/snd/sndmix.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/snd/voice.h"

namespace {

// Ended channel numbers in the order reported, filled both from within SNDmixfill (a one-shot
// running out) and from within SNDmixstop.
std::vector<int32_t> gEnded;
void onend(int32_t ch) { gEnded.push_back(ch); }

// Low byte first: -3000 is 0xF448 and becomes 0x48, 0xF4.
std::vector<uint8_t> pcm16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b;
  for (int16_t v : s) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return b;
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gEnded.clear();
    SNDreverbinit(44100);  // no reverb unless a test sets it up
    // 0x808 is 16-bit stereo at 22050 Hz; fill16 relies on this layout when it sizes its buffer.
    ASSERT_EQ(SNDmixinit(0x808, onend), 0);
  }
  // Channels go without a ramp: their data belongs to the test body.
  void TearDown() override { SNDmixinit(0x808, nullptr); }
  // A 16-bit mono channel over data.
  static int32_t start(int32_t ch, const std::vector<uint8_t>& data, int32_t frames,
                       int32_t loopend, int32_t l, int32_t r, int32_t step = 0x10000,
                       int32_t send = 0) {
    // A loopend above 0 loops from frame 0; otherwise the loop start is -1 and the channel is a
    // one-shot. The step is 16.16 fixed point, so the default 0x10000 reads one source frame per
    // output frame.
    return SNDmixstart(ch, 16, 1, 0, 1, data.data(), data.size(), frames, loopend > 0 ? 0 : -1,
                       loopend, l, r, step, 0, send);
  }
  static std::vector<int16_t> fill16(int32_t frames) {
    // The 64 extra samples keep the 0x1234 pattern unless a fill writes past the frames asked for.
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2 + 64, 0x1234);
    SNDmixfill(out.data(), frames);
    return out;
  }
};

TEST_F(MixerTest, FillMixesBlocksOf256AndWritesNothingPast) {
  const auto data = pcm16(std::vector<int16_t>(64, 1000));
  ASSERT_EQ(start(0, data, 64, 63, 127, 127), 0);
  // 600 frames are two full blocks of 256 and a partial one of 88, so the fill has to cut the last
  // block short.
  auto out = fill16(600);
  // 1000 at gain 127 adds 496 at half scale; the output doubles it.
  for (int32_t i = 0; i < 1200; i++) ASSERT_EQ(out[i], 992) << i;
  for (int32_t i = 1200; i < 1264; i++) ASSERT_EQ(out[i], 0x1234) << i;
  EXPECT_EQ(SNDmixblockbytes(), 1024);
}

TEST_F(MixerTest, OneShotSoundsThenZerosAndEndsAtTheNextBlock) {
  const auto data = pcm16(std::vector<int16_t>(100, -3000));
  ASSERT_EQ(start(3, data, 100, 0, 127, 127), 0);
  auto out = fill16(256);
  // -3000 x 32512 >> 16 = floor(-1488.28) = -1489, doubled.
  for (int32_t i = 0; i < 200; i++) ASSERT_EQ(out[i], -2978) << i;
  for (int32_t i = 200; i < 512; i++) ASSERT_EQ(out[i], 0) << i;
  EXPECT_TRUE(gEnded.empty());
  // The position counts output past the data: 256 after a whole block, though the sample has 100
  // frames.
  EXPECT_EQ(SNDmixposition(3), 256);
  out = fill16(256);
  EXPECT_EQ(gEnded, std::vector<int32_t>{3});
  EXPECT_FALSE(SNDmixchannel(3)->active);
  for (int32_t i = 0; i < 512; i++) ASSERT_EQ(out[i], 0);
}

TEST_F(MixerTest, GainsRampOneUnitPerFrame) {
  const auto data = pcm16(std::vector<int16_t>(16, 1000));
  // Starting at gain 0 gives the following gain change the full 0 to 127 range to ramp over.
  ASSERT_EQ(start(0, data, 16, 15, 0, 0), 0);
  ASSERT_EQ(SNDmixgains(0, 127, 127), 0);
  auto out = fill16(256);
  // Frame k mixes at gain k + 1 until 127 is reached at frame 126.
  for (int32_t k = 0; k < 256; k++) {
    const int32_t g = k < 127 ? k + 1 : 127;
    const int16_t want = static_cast<int16_t>(2 * ((1000 * g * 256) >> 16));
    ASSERT_EQ(out[2 * k], want) << k;
    ASSERT_EQ(out[2 * k + 1], want) << k;
  }
  // Stop ramps down at the start of the next block and reports the end.
  ASSERT_EQ(SNDmixstop(0), 0);
  // The end is reported by the stop call itself, before the fill that mixes the ramp-down.
  EXPECT_EQ(gEnded, std::vector<int32_t>{0});
  out = fill16(256);
  for (int32_t k = 0; k < 256; k++) {
    // The ramp goes down from 127, so frame 0 already has gain 126 and frame 126 reaches 0.
    const int32_t g = k < 127 ? 126 - k : 0;
    ASSERT_EQ(out[2 * k], static_cast<int16_t>(2 * ((1000 * g * 256) >> 16))) << k;
  }
  EXPECT_EQ(SNDmixstop(0), -1);
}

TEST_F(MixerTest, OutputFormatsOfOneChannelAtKnownPan) {
  const auto data = pcm16(std::vector<int16_t>(32, 1000));
  struct Case {
    uint32_t format;
    std::vector<int32_t> frame;  // values of one frame
  };
  // Mix pair (496, 250): 16-bit stereo (992, 500); 16-bit mono 746;
  // 8-bit stereo 992 >> 8 = 3 and 500 >> 8 = 1, + 128; 8-bit mono 746 >> 8 = 2, + 128.
  const Case cases[] = {{0x808, {992, 500}}, {0x804, {746}}, {0x802, {131, 129}}, {0x801, {130}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(SNDmixinit(c.format, onend), 0);
    ASSERT_EQ(start(1, data, 32, 31, 127, 64), 0);
    std::vector<uint8_t> out(1100, 0xAB);
    SNDmixfill(out.data(), 40);
    const size_t per = c.frame.size();
    // The format's low four bits pick the layout: 1 and 2 are 8-bit mono and stereo, 4 and 8 are
    // 16-bit mono and stereo, so the mask 0xC finds the two-byte samples.
    const bool wide = c.format & 0xC;
    const size_t bytes = 40 * per * (wide ? 2 : 1);
    for (size_t f = 0; f < 40; f++)
      for (size_t s = 0; s < per; s++) {
        const size_t i = f * per + s;
        const int32_t v = wide ? static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8)) : out[i];
        ASSERT_EQ(v, c.frame[s]) << f;
      }
    for (size_t i = bytes; i < out.size(); i++) ASSERT_EQ(out[i], 0xAB) << i;
    SNDmixstop(1);
  }
}

TEST_F(MixerTest, LoudChannelsClipInsteadOfWrapping) {
  const auto up = pcm16(std::vector<int16_t>(8, 30000));
  const auto down = pcm16(std::vector<int16_t>(8, -30000));
  // Four channels of 14882 each saturate the half-scale mix at 32767.
  for (int32_t c = 0; c < 4; c++) ASSERT_EQ(start(c, up, 8, 7, 127, 127), 0);
  auto out = fill16(16);
  for (int32_t i = 0; i < 32; i++) ASSERT_EQ(out[i], 32767);
  // These starts take over channels that are still looping the positive data. Each sums to about
  // -59532 over four channels, well below the 16-bit minimum.
  for (int32_t c = 0; c < 4; c++) ASSERT_EQ(start(c, down, 8, 7, 127, 127), 0);
  // The ramp-down of the stops went into this block's start: mix afresh.
  fill16(256);
  out = fill16(16);
  for (int32_t i = 0; i < 32; i++) ASSERT_EQ(out[i], -32768);
}

TEST_F(MixerTest, EightBitStereoSourceAndPitchedRamp) {
  // 8-bit stereo: 0x80 is -32768 on the 16-bit scale, 0x40 is 16384.
  const std::vector<uint8_t> b8 = {0x80, 0x40, 0x80, 0x40, 0x80, 0x40, 0x80, 0x40};
  ASSERT_EQ(SNDmixstart(0, 8, 2, 0, 1, b8.data(), b8.size(), 4, 0, 3, 127, 127, 0x10000, 0, 0), 0);
  auto out = fill16(4);
  // -32768 x 32512 >> 16 = -16256; 16384 x 32512 >> 16 = 8128; doubled.
  for (int32_t k = 0; k < 4; k++) {
    EXPECT_EQ(out[2 * k], -32512);
    EXPECT_EQ(out[2 * k + 1], 16256);
  }
  SNDmixstop(0);
  // Takes up the stopped channel's ramp-down, so the next sound mixes into an empty block.
  fill16(256);
  // A ramp 0, 256, 512, ... at step 0.5: frames interpolate halfway.
  std::vector<int16_t> ramp(64);
  for (int i = 0; i < 64; i++) ramp[i] = static_cast<int16_t>(256 * i);
  const auto data = pcm16(ramp);
  ASSERT_EQ(start(2, data, 64, 0, 127, 0, 0x8000), 0);
  out = fill16(8);
  for (int32_t k = 0; k < 8; k++) {
    // Frame 1 lies halfway between 0 and 256, giving 128; 128 x 32512 >> 16 is 63, doubled to 126.
    const int32_t s = 128 * k;  // source value at position k / 2
    EXPECT_EQ(out[2 * k], 2 * ((s * 32512) >> 16)) << k;
    EXPECT_EQ(out[2 * k + 1], 0);
  }
}

TEST_F(MixerTest, StartRefusesWhatNoReaderPlays) {
  const std::vector<uint8_t> d(64, 0);
  struct Case {
    uint8_t bits, channels, codec, mode;
    int32_t loopend, result;
  };
  const Case cases[] = {
      {16, 1, 2, 1, 0, -14},   // codec 2 has no reader
      {8, 1, 7, 1, 0, -7},     // ADPCM decodes to 16 bits only
      {16, 1, 5, 1, 0, -15},   // unknown codec
      {16, 1, 8, 1, 10, -14},  // looping linear-predictive
      {16, 1, 0, 3, 0, -14},   // unknown play mode
      {12, 1, 0, 1, 0, -7},    // bits
      {16, 1, 7, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // The casts to int make the trace print numbers, as uint8_t would stream as characters.
    SCOPED_TRACE(testing::Message() << int(c.codec) << "/" << int(c.bits) << "/" << int(c.mode));
    EXPECT_EQ(SNDmixstart(5, c.bits, c.channels, c.codec, c.mode, d.data(), d.size(), 28, -1,
                          c.loopend, 127, 127, 0x10000, 0, 0),
              c.result);
    // A refused start has to leave the channel inactive. The one accepted row stands last, so no
    // earlier row leaves channel 5 playing.
    EXPECT_EQ(SNDmixchannel(5)->active, c.result == 0);
  }
}

TEST_F(MixerTest, SilentChannelStillAdvances) {
  const auto data = pcm16(std::vector<int16_t>(300, 5000));
  ASSERT_EQ(start(0, data, 300, 0, 0, 0), 0);
  auto out = fill16(256);
  for (int32_t i = 0; i < 512; i++) ASSERT_EQ(out[i], 0);
  // A channel at gain 0 keeps its place in time, so raising the gain later would not resume from
  // the beginning.
  EXPECT_EQ(SNDmixposition(0), 256);
}

TEST_F(MixerTest, ReverbRunsWhileFedAndStopsAfter500QuietBlocks) {
  ASSERT_EQ(SNDreverbinit(22050), 0);
  const auto data = pcm16(std::vector<int16_t>(16, 8000));
  ASSERT_EQ(start(0, data, 16, 15, 127, 127, 0x10000, 127), 0);
  ASSERT_GT(SNDmixchannel(0)->reverbgain, 0);
  auto out = fill16(256);
  EXPECT_EQ(SNDmixquietblocks(), 0);
  // The dry value is 2 x 3968; the reverb adds to it.
  bool wet = false;
  for (int32_t i = 0; i < 512; i++) wet |= out[i] != 7936;
  EXPECT_TRUE(wet);
  // Only the reverb send goes to 0; the channel plays on at full gain, so quiet blocks are counted
  // by what feeds the reverb, not by the output.
  ASSERT_EQ(SNDmixreverb(0, 0, 0), 0);
  for (int i = 0; i < 499; i++) fill16(256);
  EXPECT_EQ(SNDmixquietblocks(), 499);
  fill16(256);
  EXPECT_EQ(SNDmixquietblocks(), 500);
  out = fill16(256);
  // After 500 quiet blocks the output is exactly the dry value again, with no reverb tail added.
  for (int32_t i = 0; i < 512; i++) ASSERT_EQ(out[i], 7936) << i;
  ASSERT_EQ(SNDmixreverb(0, 0, 127), 0);
  fill16(16);
  EXPECT_EQ(SNDmixquietblocks(), 0);
  SNDreverbinit(44100);
}

TEST(MixSilence, EncodedSilenceOfEachCodec) {
  struct Case {
    uint8_t codec, bits, channels;
    int32_t frames, bytes;
  };
  // Codec 7 takes 15 bytes per started group of 28 frames and channel, after 8 bytes: 29 mono
  // frames need two groups, 38 bytes. Codec 2 packs two samples to a byte after 8 bytes, so 5 mono
  // frames round up to 3.
  const Case cases[] = {{7, 16, 1, 29, 8 + 2 * 15}, {7, 16, 2, 28, 8 + 30}, {2, 16, 1, 5, 8 + 3},
                        {2, 16, 2, 5, 8 + 5},       {0, 16, 2, 10, 40},      {0, 8, 1, 10, 10},
                        {8, 16, 1, 10, 0}};
  for (const Case& c : cases) {
    gSndChanInfo[4].codec = c.codec;
    gSndChanInfo[4].bits = c.bits;
    gSndChanInfo[4].channels = c.channels;
    std::vector<uint8_t> buf(64, 0xEE);
    EXPECT_EQ(SNDsilence(buf.data(), buf.size(), c.frames, 4), c.bytes);
    for (int32_t i = 0; i < 64; i++) ASSERT_EQ(buf[i], i < c.bytes ? 0 : 0xEE);
    // One byte of room is too little for every row except codec 8, which writes nothing and so
    // still returns 0.
    EXPECT_EQ(SNDsilence(buf.data(), 1, c.frames, 4), c.bytes > 1 ? -8 : c.bytes);
  }
  // The entry is global and no fixture resets it here.
  gSndChanInfo[4] = SndChanInfo{};
}

}  // namespace
