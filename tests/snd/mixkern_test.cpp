/*
 * Checks the sample-level steps of a mixer against values worked out by hand: turning 16-bit
 * stereo mix frames into four output layouts, adding sources through a gain, resampling by a 16.16
 * step, and passing sums through a float reverb buffer. The resampler is the part that carries
 * state from block to block: a caller asks SNDresampleneed for a frame count, hands
 * SNDresampleprocess its source, and moves that source on by the same count.
 */
#include "lib/snd/mixkern.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// --- Output converters: mix pairs at half scale, worked by hand.

TEST(MixConvert, EveryOutputFormatWithClipping) {
  // Mix frames (left, right).
  const std::vector<int16_t> mix = {1000, -1000, 20000, -20000, 0, -1, 300, 200};
  {
    // The trailing 0x7777 elements are guards: 4 frames fill 8 samples here, and a converter that
    // wrote one frame too many would change them. The buffers below end in a guard too.
    std::vector<int16_t> o(8 + 2, 0x7777);
    SNDconvert(8, mix.data(), 4, o.data());
    EXPECT_EQ(o, (std::vector<int16_t>{2000, -2000, 32767, -32768, 0, -2, 600, 400, 0x7777, 0x7777}));
  }
  {
    std::vector<int16_t> o(4 + 1, 0x7777);
    SNDconvert(4, mix.data(), 4, o.data());
    EXPECT_EQ(o, (std::vector<int16_t>{0, 0, -1, 500, 0x7777}));
  }
  {
    std::vector<uint8_t> o(8 + 1, 0x77);
    SNDconvert(2, mix.data(), 4, o.data());
    // High byte of the doubled value, + 128: 2000 -> 7, -2000 -> -8, -2 -> -1.
    EXPECT_EQ(o, (std::vector<uint8_t>{135, 120, 255, 0, 128, 127, 130, 129, 0x77}));
  }
  {
    const std::vector<int16_t> loud = {20000, 20000, -256, 0, 256, 256, 127, 128};
    std::vector<uint8_t> o(4 + 1, 0x77);
    SNDconvert(1, loud.data(), 4, o.data());
    // Sum saturated, high byte + 128: 40000 -> 32767 -> 255; -256 -> 127; 512 -> 130; 255 -> 128.
    EXPECT_EQ(o, (std::vector<uint8_t>{255, 127, 130, 128, 0x77}));
  }
}

// With several format bits set the order is 8, 2, 4, 1, which is not numeric: 0x7 holds 4, 2 and 1
// and yields 2. A word with none of the low four bits yields 0.
TEST(MixConvert, FormatWordPicksStereo16First) {
  EXPECT_EQ(SNDoutformat(0xF), 8);
  EXPECT_EQ(SNDoutformat(0x7), 2);
  EXPECT_EQ(SNDoutformat(0x5), 4);
  EXPECT_EQ(SNDoutformat(0x1), 1);
  EXPECT_EQ(SNDoutformat(0x800), 0);
  EXPECT_EQ(SNDframebytes(8) * 256, 1024);
  EXPECT_EQ(SNDframebytes(2) * 256, 512);
  EXPECT_EQ(SNDframebytes(4) * 256, 512);
  EXPECT_EQ(SNDframebytes(1) * 256, 256);
}

// --- Gain stage: dst += (s x gain x 256) >> 16, saturated.

TEST(MixGain, MonoAndStereoSourcesAtKnownGains) {
  struct Case {
    const char* name;
    uint8_t channels;
    int32_t left, right;
    std::vector<int16_t> src, dst, expect;
  };
  // In the stereo row's second frame -1000 x 32512 >> 16 floors to -497, and 10 - 497 = -487;
  // -2000 x 8192 >> 16 is exactly -250, giving -240. In the saturate row each side gains 16255, so
  // 46255 clips to 32767 while -30000 + 16255 = -13745 fits.
  const Case cases[] = {
      // 1000 x 32512 >> 16 = 496; 1000 x 16384 >> 16 = 250.
      {"mono127x64", 1, 127, 64, {1000, 1000, 1000}, {0, 0, 0, 0, 0, 0}, {496, 250, 496, 250, 496, 250}},
      // A negative gain inverts its side: floor(-496.09) = -497.
      {"inverted", 1, -127, 127, {1000}, {0, 0}, {-497, 496}},
      {"silent", 1, 0, 0, {30000, -30000}, {5, 6, 7, 8}, {5, 6, 7, 8}},
      // Stereo: each side its own sample; 2000 x 8192 >> 16 = 250.
      {"stereo", 2, 127, 32, {1000, 2000, -1000, -2000}, {0, 0, 10, 10}, {496, 250, -487, -240}},
      // Accumulation saturates instead of wrapping.
      {"saturate", 1, 127, 127, {32767}, {30000, -30000}, {32767, -13745}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SndGainStage g;
    SNDgaininit(&g, c.channels);
    SNDgainset(&g, c.left, c.right);
    std::vector<int16_t> dst = c.dst;
    SNDgainmix(&g, static_cast<int32_t>(c.src.size() / c.channels), c.src.data(), dst.data());
    EXPECT_EQ(dst, c.expect);
  }
}

// --- Resampler ----------------------------------------------------------------

// The expected output of a stream resampled from its start: frame k at
// position k x step, interpolated between its two neighbours.
std::vector<int16_t> expected(const std::vector<int16_t>& x, int32_t step, int32_t n) {
  // Reads x[i + 1] even when the fraction is 0, so x must hold one frame past the last position.
  // The product fits 32 bits while neighbours differ by less than 32768; the ramp's largest jump
  // is 29974. At step 0x8000, k = 3 gives p = 0x18000: frame 1, halfway to frame 2.
  std::vector<int16_t> y;
  for (int64_t k = 0; k < n; k++) {
    const int64_t p = k * step;
    const int64_t i = p >> 16;
    const int32_t f = static_cast<int32_t>(p & 0xFFFF);
    y.push_back(static_cast<int16_t>(x[i] + (((x[i + 1] - x[i]) * f) >> 16)));
  }
  return y;
}

TEST(MixResample, BlocksConsumeTheSourceContiguously) {
  std::vector<int16_t> ramp(40000);
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<int16_t>((i * 37) % 30011 - 15000);
  const int32_t steps[] = {0x8000, 0xE666, 0x10000, 0x18000, 0x20000, 0x7E000, 0x80000};
  const int32_t blocks[] = {1, 37, 256, 88, 5, 256};
  for (int32_t step : steps) {
    SCOPED_TRACE(step);
    SndResampler r;
    SNDresampleinit(&r, 1);
    SNDresamplestep(&r, step);
    std::vector<int16_t> got;
    size_t cursor = 0;  // frames handed to the resampler so far
    for (int pass = 0; pass < 4; pass++)
      for (int32_t n : blocks) {
        // The answer holds for the resampler's current state, so it is asked before each block is
        // processed. A source frame skipped or read twice at a block edge would differ from the
        // stream computed in one piece.
        const int32_t need = SNDresampleneed(&r, n);
        ASSERT_GE(need, 0);
        ASSERT_LE(cursor + need, ramp.size());
        int16_t dst[256];
        const int16_t* out = nullptr;
        SNDresampleprocess(&r, n, ramp.data() + cursor, dst, &out);
        cursor += need;
        got.insert(got.end(), out, out + n);
      }
    const auto want = expected(ramp, step, static_cast<int32_t>(got.size()));
    EXPECT_EQ(got, want);
    // Consumption follows the position of the next output frame.
    const int64_t next = (static_cast<int64_t>(got.size()) * step) >> 16;
    EXPECT_LE(cursor, static_cast<size_t>(next + 2));
    EXPECT_GE(cursor + 8, static_cast<size_t>(next));
  }
}

TEST(MixResample, StereoInterpolatesEachSide) {
  const std::vector<int16_t> x = {0, 1000, 100, 2000, 200, 3000, 300, 4000};
  SndResampler r;
  SNDresampleinit(&r, 2);
  SNDresamplestep(&r, 0x8000);
  const int32_t need = SNDresampleneed(&r, 4);
  EXPECT_EQ(need, 3);
  int16_t dst[8];
  const int16_t* out = nullptr;
  SNDresampleprocess(&r, 4, x.data(), dst, &out);
  EXPECT_EQ(std::vector<int16_t>(out, out + 8),
            (std::vector<int16_t>{0, 1000, 50, 1500, 100, 2000, 150, 2500}));
}

TEST(MixResample, StepOneIsPassThroughAndClassChangesRestart) {
  SndResampler r;
  SNDresampleinit(&r, 1);
  SNDresamplestep(&r, 0x10000);
  const int16_t src[4] = {1, 2, 3, 4};
  int16_t dst[8];
  const int16_t* out = nullptr;
  EXPECT_EQ(SNDresampleneed(&r, 4), 4);
  SNDresampleprocess(&r, 4, src, dst, &out);
  // At step one nothing is copied: out points at the source itself, which must stay valid while
  // out is read.
  EXPECT_EQ(out, src);

  // 0.9 -> 1.1 crosses 1.0: fraction and held frames start over.
  SNDresamplestep(&r, 0xE666);
  std::vector<int16_t> s(64, 7);
  SNDresampleprocess(&r, 5, s.data(), dst, &out);
  // Five outputs end at 5 x 58982 = 294910, which is 4 frames and 32766 over. Frame 4 was already
  // read as a right neighbour and is needed again by the next block, so it is held.
  EXPECT_NE(r.frac, 0);
  EXPECT_GT(r.held, 0);
  SNDresamplestep(&r, 0x11999);
  EXPECT_EQ(r.frac, 0);
  EXPECT_EQ(r.held, 0);
  // 1.1 -> 1.2 stays in its class: the state is kept.
  SNDresampleprocess(&r, 5, s.data(), dst, &out);
  const int32_t frac = r.frac, held = r.held;
  SNDresamplestep(&r, 0x13333);
  EXPECT_EQ(r.frac, frac);
  EXPECT_EQ(r.held, held);
  // The step is limited to eight.
  SNDresamplestep(&r, 0x100000);
  EXPECT_EQ(r.step, 0x80000);
}

TEST(MixReverbIo, SumsSidesAndAddsRoundedSaturated) {
  const int16_t send[6] = {100, 23, -5, -6, 30000, 30000};
  float work[3];
  SNDreverbin(send, 3, work);
  EXPECT_EQ(work[0], 123.0f);
  EXPECT_EQ(work[1], -11.0f);
  EXPECT_EQ(work[2], 60000.0f);
  const float w[3] = {2.5f, -3.5f, 40000.0f};
  // Each work value goes to both sides. In the last frame 40000 - 100 still gives 32767, so the
  // sum is formed before it is clipped; clipping 40000 first would leave 32667.
  int16_t mix[6] = {0, 10, 0, 0, 100, -100};
  SNDreverbout(w, 3, mix);
  // Ties to even: 2.5 -> 2, -3.5 -> -4.
  EXPECT_EQ(std::vector<int16_t>(mix, mix + 6), (std::vector<int16_t>{2, 12, -4, -4, 32767, 32767}));
}

}  // namespace
