#include "lib/snd/lpc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "lib/snd/sndread.h"
#include "tools/lib/lpcwriter.h"

namespace {

LpcDecoder* decoderon(const std::vector<uint8_t>& bytes) {
  static LpcDecoder d;
  d = LpcDecoder{};
  lpcbitsinit(&d.bits, bytes.data(), bytes.size());
  return &d;
}

TEST(LpcHeader, ThresholdAndGainTable) {
  LpcBitWriter w;
  lpcputheader(w, LpcStreamSpec{false, 15, 0, 0});
  auto b = w.bytes();
  LpcDecoder* d = decoderon(b);
  ASSERT_EQ(lpcstreamheader(d), 0);
  EXPECT_EQ(d->threshold, 17);
  EXPECT_FALSE(d->reduced);
  EXPECT_FLOAT_EQ(d->gain[0], 8.0f);
  EXPECT_NEAR(d->gain[63], 8.0 * std::pow(1.04, 63), 8.0 * std::pow(1.04, 63) * 1e-5);

  LpcBitWriter w2;
  lpcputheader(w2, LpcStreamSpec{true, 0, 15, 63});
  b = w2.bytes();
  d = decoderon(b);
  ASSERT_EQ(lpcstreamheader(d), 0);
  EXPECT_TRUE(d->reduced);
  EXPECT_EQ(d->threshold, 32);
  EXPECT_FLOAT_EQ(d->gain[0], 128.0f);
  EXPECT_NEAR(d->gain[1], 128.0 * 1.103, 1e-3);

  // A header cut short is refused.
  std::vector<uint8_t> one = {0xFF};
  d = decoderon(one);
  EXPECT_EQ(lpcstreamheader(d), -1);
}

TEST(LpcExcitation, HandCodedBits) {
  struct Case {
    const char* name;
    bool huffman;
    const char* bits;
    std::vector<int32_t> expect;
  } cases[] = {
      // Escape, three more 1 bits would be 10; here 1, 1, 0: m = 9, sign 0.
      {"escape", true, "11111110" "110" "0", {-9}},
      {"escape plus", true, "11111110" "0" "1", {7}},
      // +2 moves to state 1, where -1 is 010 and 0 is 00.
      {"state 1", true, "1101" "010" "00" "01", {2, -1, 0, -1}},
      {"state 1 big", true, "1100" "1111101" "100" "101", {-2, 6, -2, 2}},
      {"small", true, "00" "01" "10" "11111101", {0, -1, 1, 6}},
      {"ternary", false, "0" "10" "11" "0", {0, -2, 2, 0}},
  };
  for (const Case& c : cases) {
    LpcBitWriter w;
    w.putcode(c.bits);
    w.put(0, 16);
    auto b = w.bytes();
    LpcBits bits;
    lpcbitsinit(&bits, b.data(), b.size());
    std::vector<int32_t> x(c.expect.size());
    ASSERT_EQ(lpcexcitation(&bits, c.huffman, static_cast<int32_t>(x.size()), x.data()), 0) << c.name;
    EXPECT_EQ(x, c.expect) << c.name;
  }
}

TEST(LpcExcitation, ZeroRunIsCutAtTheSubframeEnd) {
  LpcBitWriter w;
  for (int i = 0; i < 100; i++) w.putcode("10");  // +1
  w.putcode("11111111");  // zero run in state 0
  w.put(63, 6);           // 70 zeros, only 8 fit
  w.put(0x2A, 6);         // what follows the subframe
  auto b = w.bytes();
  LpcBits bits;
  lpcbitsinit(&bits, b.data(), b.size());
  std::vector<int32_t> x(108, 99);
  ASSERT_EQ(lpcexcitation(&bits, true, 108, x.data()), 0);
  for (int i = 0; i < 100; i++) ASSERT_EQ(x[i], 1);
  for (int i = 100; i < 108; i++) EXPECT_EQ(x[i], 0);
  EXPECT_EQ(lpcreadbits(&bits, 6), 0x2Au);
}

TEST(LpcExcitation, WriterRoundTripAndOverrun) {
  std::vector<int32_t> x;
  for (int i = -20; i <= 20; i++) x.push_back(i);
  x.insert(x.end(), 7, 0);
  x.push_back(3);
  x.insert(x.end(), 75, 0);  // one run of 70, then 5 coded zeros
  x.push_back(-1);
  LpcBitWriter w;
  ASSERT_TRUE(lpcputexcitation(w, true, x));
  auto b = w.bytes();
  LpcBits bits;
  lpcbitsinit(&bits, b.data(), b.size());
  std::vector<int32_t> got(x.size());
  ASSERT_EQ(lpcexcitation(&bits, true, static_cast<int32_t>(got.size()), got.data()), 0);
  EXPECT_EQ(got, x);
  // Cut short: the decoder reports it instead of reading on.
  std::vector<uint8_t> cut(b.begin(), b.begin() + b.size() / 2);
  lpcbitsinit(&bits, cut.data(), cut.size());
  EXPECT_EQ(lpcexcitation(&bits, true, static_cast<int32_t>(got.size()), got.data()), -1);
  // An endless escape is not data.
  LpcBits e;
  std::vector<uint8_t> esc(64, 0xFF);
  esc[0] = 0x7F;  // bits 1111111 0: state 0 code 11111110, the escape
  lpcbitsinit(&e, esc.data(), esc.size());
  EXPECT_EQ(lpcexcitation(&e, true, 4, got.data()), -1);
}

// A stream: header, then the frames.
std::vector<uint8_t> stream(const LpcStreamSpec& s, const std::vector<LpcFrameSpec>& frames,
                            bool withheader = true) {
  LpcBitWriter w;
  if (withheader) lpcputheader(w, s);
  for (const auto& f : frames) EXPECT_TRUE(lpcputframe(w, f, s));
  w.put(0xA5, 8);
  w.put(0, 32);
  return w.bytes();
}

std::vector<int16_t> decodeall(const std::vector<uint8_t>& b, int frames) {
  LpcDecoder* d = decoderon(b);
  EXPECT_EQ(lpcstreamheader(d), 0);
  std::vector<int16_t> out;
  for (int i = 0; i < frames; i++) {
    EXPECT_EQ(lpcdecodeframe(d), 0);
    out.insert(out.end(), d->out, d->out + LPC_FRAME);
  }
  EXPECT_EQ(lpcreadbits(&d->bits, 8), 0xA5u);
  return out;
}

TEST(LpcFrame, ZeroFilterPassesTheExcitationAndThePitchPredictor) {
  LpcFrameSpec f;
  f.sub[0].x.assign(108, 0);
  f.sub[0].x[5] = 1;      // gain[0] = 8
  f.sub[0].lag = 255;     // reaches before the history: reads zeros
  f.sub[0].pitchgain = 15;
  f.sub[1].lag = 0;       // 108 back: subframe 0 again, at gain 15/15
  f.sub[1].pitchgain = 15;
  f.sub[2].gain = 1;      // gain[1] = 8 x 1.04 = 8.32; x 3 = 24.96
  f.sub[2].x.assign(108, 0);
  f.sub[2].x[0] = 3;
  f.sub[3].x.assign(108, 0);
  f.sub[3].x[107] = -20;  // escape: -160
  const auto out = decodeall(stream(LpcStreamSpec{}, {f}), 1);
  std::vector<int16_t> expect(LPC_FRAME, 0);
  expect[5] = 8;
  expect[113] = 8;
  expect[216] = 25;
  expect[431] = -160;
  EXPECT_EQ(out, expect);
}

TEST(LpcFrame, ModeFollowsTheThreshold) {
  // Threshold value 15 gives 17: k index 16 codes in Huffman mode, 17 in
  // ternary. A wrong choice loses the bit position (checked by decodeall).
  LpcStreamSpec s{false, 15, 0, 0};
  for (uint8_t k0 : {0, 16, 17, 63}) {
    LpcFrameSpec f;
    f.k[0] = k0;
    for (auto& sf : f.sub) sf.x.assign(108, 0);
    f.sub[0].x[0] = 2;
    if (k0 < 17) f.sub[1].x[3] = -1;  // Huffman only
    decodeall(stream(s, {f}), 1);
  }
}

TEST(LpcFrame, ReducedBandwidthInterpolates) {
  LpcStreamSpec s{true, 0, 15, 0};  // gain[0] = 128
  const double c1 = 0.59738597, c3 = -0.11459156, c5 = 0.01803268;
  struct Case {
    uint8_t phase, zerofill;
    std::vector<std::pair<int, int>> expect;  // sample, value
  } cases[] = {
      // x[0] = 6; odd positions interpolated, gain halved to 64.
      {0, 0, {{0, 384}, {1, int(std::lround(64 * 6 * c1))}, {3, int(std::lround(64 * 6 * c3))},
              {5, int(std::lround(64 * 6 * c5))}, {7, 0}, {2, 0}}},
      {0, 1, {{0, 768}, {1, 0}, {3, 0}}},
      // Phase 1: the coded value lands at x[1]; x[0] and x[2] both see it.
      {1, 0, {{1, 384}, {0, int(std::lround(64 * 6 * c1))}, {2, int(std::lround(64 * 6 * c1))},
              {4, int(std::lround(64 * 6 * c3))}, {6, int(std::lround(64 * 6 * c5))}}},
  };
  for (const Case& c : cases) {
    LpcFrameSpec f;
    for (auto& sf : f.sub) {
      sf.x.assign(54, 0);
      sf.phase = c.phase;
      sf.zerofill = c.zerofill;
    }
    f.sub[0].x[0] = 6;
    const auto out = decodeall(stream(s, {f}), 1);
    for (auto [i, v] : c.expect) EXPECT_EQ(out[i], v) << "phase " << int(c.phase) << " fill " << int(c.zerofill) << " sample " << i;
  }
}

TEST(LpcFilter, ConversionMatchesTheStepUpRecursion) {
  uint32_t seed = 12345;
  for (int trial = 0; trial < 20; trial++) {
    float k[12];
    for (int i = 0; i < 12; i++) {
      seed = seed * 1103515245u + 12345u;
      k[i] = kLpcReflection[(seed >> 16) % 64] * (i < 4 ? 1.0f : 0.75f);
    }
    float a[12];
    lpcreflectiontofilter(k, a);
    // Step-up in double: A_m[m] = k_m, A_m[i] = A_{m-1}[i] + k_m A_{m-1}[m-i];
    // the filter runs y = e - sum A[j] y[n-j], so a[j-1] = -A[j].
    double A[13] = {1.0};
    for (int m = 1; m <= 12; m++) {
      double prev[13];
      std::copy(A, A + 13, prev);
      A[m] = k[m - 1];
      for (int i = 1; i < m; i++) A[i] = prev[i] + k[m - 1] * prev[m - i];
    }
    for (int j = 0; j < 12; j++) EXPECT_NEAR(a[j], -A[j + 1], 2e-4) << "trial " << trial << " a" << j;
  }
}

TEST(LpcFilter, OneCoefficientGivesAGeometricResponse) {
  // Two frames with only k0 = R[24]: the second frame's coefficients no
  // longer move, so its impulse decays by -k0 per sample.
  LpcStreamSpec s{false, 0, 15, 0};  // gain 128
  LpcFrameSpec a;
  a.k[0] = 24;
  for (auto& sf : a.sub) sf.x.assign(108, 0);
  LpcFrameSpec b = a;
  b.sub[0].x[0] = 6;
  a.sub[0].x[11] = 6;
  const auto out = decodeall(stream(s, {a, b}), 2);
  const double k0 = -0.412698;
  // The first frame moves from k = 0 in quarters: samples 0..11 filter with
  // k0 / 4, 12..23 with k0 / 2, so the impulse at 11 decays by 0.206349.
  EXPECT_EQ(out[11], 768);
  EXPECT_EQ(out[12], 158);  // 768 x 0.206349 = 158.48
  EXPECT_EQ(out[13], 33);   // 158.48 x 0.206349 = 32.70
  for (int n = 0; n < 40; n++)
    EXPECT_NEAR(out[LPC_FRAME + n], 768.0 * std::pow(-k0, n), 1.0) << n;
  EXPECT_EQ(out[LPC_FRAME + 1], 317);  // 768 x 0.412698 = 316.95
}

TEST(LpcRound, NearestEvenAndLimited) {
  const std::pair<float, int16_t> cases[] = {
      {2.5f, 2},        {3.5f, 4},       {-2.5f, -2},      {1.49f, 1},      {-0.6f, -1},
      {32766.6f, 32767}, {40000.f, 32767}, {70000.f, 32767}, {-70000.f, -32768},
      {-32768.4f, -32768}, {NAN, 0},     {INFINITY, 32767}, {-INFINITY, -32768},
  };
  for (auto [y, want] : cases) EXPECT_EQ(lpcround(y), want) << y;
}

// --- Readers.

std::vector<LpcFrameSpec> impulses(int n) {
  std::vector<LpcFrameSpec> fs(n);
  for (int i = 0; i < n; i++) {
    for (auto& sf : fs[i].sub) sf.x.assign(108, 0);
    fs[i].sub[i % 2].x[10 + i] = 1 + i;
  }
  return fs;
}

std::vector<int16_t> readn(SndReader& r, int32_t n, int* res) {
  std::vector<int16_t> scratch(n);
  const int16_t* out = nullptr;
  *res = r.read(&r, n, scratch.data(), &out);
  return *res == 0 ? std::vector<int16_t>(out, out + n) : std::vector<int16_t>{};
}

TEST(LpcReader, OneShotDeliversTheCountThenZerosThenEnds) {
  const auto data = stream(LpcStreamSpec{}, impulses(3));
  std::vector<int16_t> expect(1000, 0);
  for (int i = 0; i < 3; i++) expect[i * LPC_FRAME + (i % 2) * 108 + 10 + i] = static_cast<int16_t>(8 * (1 + i));
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 9, SND_ONESHOT, data.data(), data.size(), 1000, -1, 0, nullptr), 0);
  std::vector<int16_t> got;
  int res = 0;
  for (int n : {1, 431, 300, 200}) {
    auto part = readn(r, n, &res);
    ASSERT_EQ(res, 0);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(r.position(&r), 932);
  auto last = readn(r, 100, &res);
  ASSERT_EQ(res, 0);
  got.insert(got.end(), last.begin(), last.end());
  expect.resize(1032, 0);
  EXPECT_EQ(got, expect);
  readn(r, 1, &res);
  EXPECT_EQ(res, -1);
}

TEST(LpcReader, TruncatedOrTooShortData) {
  SndReader r;
  std::vector<uint8_t> tiny = {0x01};
  EXPECT_EQ(SNDreaderinit(&r, 16, 1, 8, SND_ONESHOT, tiny.data(), tiny.size(), 100, -1, 0, nullptr), -7);
  auto data = stream(LpcStreamSpec{}, impulses(2));
  data.resize(data.size() * 3 / 5);  // the second frame cut off
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 8, SND_ONESHOT, data.data(), data.size(), 864, -1, 0, nullptr), 0);
  int res = 0;
  auto got = readn(r, 864, &res);
  ASSERT_EQ(res, 0);
  EXPECT_EQ(got[10], 8);
  for (int i = LPC_FRAME; i < 864; i++) ASSERT_EQ(got[i], 0) << i;
}

std::deque<std::pair<std::vector<uint8_t>, int32_t>> gQueue;
std::vector<uint8_t> gCurrent;
int lpcfeed(SndReader* r) {
  if (gQueue.empty()) return 1;
  gCurrent = gQueue.front().first;
  SNDreadersetbuffer(r, gCurrent.data(), gCurrent.size(), gQueue.front().second);
  gQueue.pop_front();
  return 0;
}

TEST(LpcReader, StreamBuffersResetOrContinue) {
  LpcStreamSpec s{};
  LpcFrameSpec a;  // impulse at 400: its excitation is history for the next frame
  for (auto& sf : a.sub) sf.x.assign(108, 0);
  a.sub[3].x[76] = 1;
  LpcFrameSpec b;  // nothing of its own; subframe 0 repeats 108 samples back
  for (auto& sf : b.sub) sf.x.assign(108, 0);
  b.sub[0].lag = 0;
  b.sub[0].pitchgain = 15;
  auto with = [](uint8_t first, std::vector<uint8_t> bits) {
    bits.insert(bits.begin(), first);
    return bits;
  };
  gQueue.clear();
  auto b1 = with(1, stream(s, {a}));
  b1.insert(b1.end(), {0xFF, 0xFF, 0xFF});  // unread bits: dropped
  gQueue.push_back({b1, LPC_FRAME});
  gQueue.push_back({with(0, stream(s, {b}, false)), LPC_FRAME});  // continues: A's history
  gQueue.push_back({with(1, stream(s, {b})), LPC_FRAME});         // reset: silence
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 8, SND_STREAM, nullptr, 0, 0, 0, 0, lpcfeed), 0);
  std::vector<int16_t> got;
  int res = 0;
  for (int n : {500, 500, 500}) {
    auto part = readn(r, n, &res);
    ASSERT_EQ(res, 0);
    got.insert(got.end(), part.begin(), part.end());
  }
  std::vector<int16_t> expect(1500, 0);
  expect[400] = 8;
  // In B, subframe 0 reads B[216 + i]: A's excitation at 108 + 216 + i, so
  // A's 400 returns at i = 76.
  expect[LPC_FRAME + 76] = 8;
  EXPECT_EQ(got, expect);
  EXPECT_EQ(r.buffered, 0);
  SNDreaderclose(&r);
  readn(r, 1, &res);
  EXPECT_EQ(res, -1);
}

}  // namespace
