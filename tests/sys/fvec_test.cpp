/*
 * Checks the float vector, matrix and angle functions against values worked out by hand or with
 * the standard maths library, and the random generator against fixed words and a separate model of
 * its step. Many vector and matrix cases also pass an output that overlaps an input. The generator
 * has one state for the whole program, so its tests share a fixture that puts that state back
 * after each of them.
 */
#include "lib/sys/fvec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Taken before any test runs: the state the program starts with.
const RandomState kAtStart = getrandomstate();

const long double kPi = 3.141592653589793238462643383279502884L;

// A tolerance of 0 demands equal values, used where small whole numbers make the float results
// exact. A NaN component fails at any tolerance.
void expectvec(const FltVec& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// ---- Vectors and turns ------------------------------------------------------

TEST(FltVector, LengthsProductsAndDistances) {
  FltVec a{3, 4, 12}, b{1, 0, 0}, c{0, 1, 0}, out;
  EXPECT_FLOAT_EQ(fltlength(a), 13.0f);
  EXPECT_FLOAT_EQ(fltdistance(b, a), std::sqrt(4.0f + 16 + 144));
  EXPECT_FLOAT_EQ(fltdot(a, FltVec{2, -1, 0.5f}), 8.0f);
  fltnormalize(a, out);
  expectvec(out, 3 / 13.0f, 4 / 13.0f, 12 / 13.0f);
  fltcross(b, c, out);
  expectvec(out, 0, 0, 1, 0);
  fltcross(a, FltVec{1, 2, 3}, out);  // (4*3 - 12*2, 12*1 - 3*3, 3*2 - 4*1)
  expectvec(out, -12, 3, 2, 0);
  // Storing y = 12 before z is computed would turn z = 3*0 - 4*1 = -4 into -12.
  fltcross(a, b, a);  // the output may be an operand
  expectvec(a, 0, 12, -4, 0);
  fltunitcross(FltVec{2, 0, 0}, FltVec{0, 0, -5}, out);
  expectvec(out, 0, 1, 0);
  fltsetlength(FltVec{0, 3, 4}, 10, out);
  expectvec(out, 0, 6, 8, 1e-5f);
  // A zero vector has no direction: the result is NaN in all three components, not zero.
  fltnormalize(FltVec{0, 0, 0}, out);
  EXPECT_TRUE(std::isnan(out.x) && std::isnan(out.y) && std::isnan(out.z));
}

TEST(FltVector, AngleBetweenDirections) {
  // Rounding must neither leave a small angle between a vector and itself
  // nor push the cosine past 1, where the arc cosine has no value.
  for (FltVec v : {FltVec{1, 1, 1}, FltVec{0.1f, 0.7f, 0.3f}, FltVec{3, 4, 12}, FltVec{1e-3f, 5, -7},
                   FltVec{0.3f, 0.3f, 0.3f}, FltVec{123.456f, -0.001f, 77.7f}}) {
    EXPECT_EQ(fltangle(v, v), 0.0f) << v.x << " " << v.y << " " << v.z;
    FltVec neg{-v.x, -v.y, -v.z};
    // Angles are in turns, so opposite directions are 0.5 apart.
    EXPECT_NEAR(fltangle(v, neg), 0.5f, 1e-6f);
  }
  EXPECT_NEAR(fltangle(FltVec{1, 0, 0}, FltVec{0, 5, 0}), 0.25f, 1e-6f);
  EXPECT_NEAR(fltangle(FltVec{1, 0, 0}, FltVec{1, 1, 0}), 0.125f, 1e-6f);
}

TEST(FltTurns, TrigonometryInTurns) {
  EXPECT_FLOAT_EQ(fltsin(0.25f), 1.0f);
  EXPECT_FLOAT_EQ(fltcos(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(fltcos(0.5f), -1.0f);
  EXPECT_FLOAT_EQ(fltatan2(1, 0), 0.25f);
  EXPECT_FLOAT_EQ(fltatan2(0, -1), 0.5f);
  EXPECT_FLOAT_EQ(fltatan2(-1, 0), -0.25f);
  EXPECT_EQ(fltatan2(0, 1), 0.0f);
  EXPECT_NEAR(flttan(0.125f), 1.0f, 1e-6f);
  // A turn is 6.283184714 radians here, a little under 2 pi: half a turn
  // misses pi by 2.966e-7.
  EXPECT_NEAR(fltsin(0.5f), 2.9659e-7, 1e-10);
  for (float x : {0.0f, 0.1f, -0.3f, 0.77f, 12.3f}) {
    float s, c;
    fltsincos(x, s, c);
    EXPECT_EQ(s, fltsin(x));
    EXPECT_EQ(c, fltcos(x));
    // The reference uses the full 2 pi, so the gap grows with x: at 12.3 turns it is 12.3 *
    // 5.93e-7 = 7.3e-6 radians, still within 1e-5.
    EXPECT_NEAR(s, float(std::sin(2 * kPi * x)), 1e-5f);
    // The angle comes back without its whole turns: 0.77 returns as -0.23 and 12.3 as 0.3.
    EXPECT_NEAR(fltatan2(s, c), float(x - std::round(x)), 1e-5f) << x;
  }
  EXPECT_FLOAT_EQ(fltmul(3, 0.5f), 1.5f);
  EXPECT_FLOAT_EQ(fltdiv(3, 4), 0.75f);
  EXPECT_FLOAT_EQ(fltrecip(8), 0.125f);
  EXPECT_FLOAT_EQ(fltsqrt(2.25f), 1.5f);
}

TEST(FltMatrixOps, ProductAllowsAliasing) {
  FltMatrix a{{{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}}, b{{{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}}};
  FltMatrix out;
  fltmatmul(a, b, out);  // b is a's inverse
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out.m[i][k], i == k ? 1.0f : 0.0f);
  FltMatrix c{{{1, 2, 0}, {0, 1, 0}, {0, 0, 2}}}, want;
  fltmatmul(a, c, want);
  EXPECT_EQ(want.m[0][1], 4.0f);  // 1*2 + 2*1
  FltMatrix x = a;
  fltmatmul(x, c, x);
  // Here the output is the second operand. Storing [0][1] = 4 too early would make [2][1] 5*4 +
  // 6*1 = 26 instead of 5*2 + 6*1 = 16.
  FltMatrix y = c;
  fltmatmul(a, y, y);
  FltMatrix sq = a, sqwant;
  fltmatmul(a, a, sqwant);
  fltmatmul(sq, sq, sq);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(x.m[i][k], want.m[i][k]);
      EXPECT_EQ(y.m[i][k], want.m[i][k]);
      EXPECT_EQ(sq.m[i][k], sqwant.m[i][k]);
    }
}

TEST(FltMatrixOps, ArrayOperations) {
  // A quarter turn about y in the row convention: x -> -z, z -> x.
  FltMatrix m{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  FltVec pts[3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, out[3];
  flttransform(3, pts, m, out);
  expectvec(out[0], 0, 0, -1, 0);
  expectvec(out[1], 0, 2, 0, 0);
  expectvec(out[2], 3, 0, 0, 0);
  // The offset is added after the turn: (1, 0, 0) becomes (0, 0, -1), then (10, 20, 29).
  flttransformadd(3, pts, m, FltVec{10, 20, 30}, pts);  // in place
  expectvec(pts[0], 10, 20, 29, 0);
  expectvec(pts[1], 10, 22, 30, 0);
  expectvec(pts[2], 13, 20, 30, 0);

  FltVec v[2] = {{1, 2, 3}, {4, 5, 6}};
  // The second element must still add the old (1, 2, 3), giving (5, 7, 9); the overwritten (2, 4,
  // 6) would give (6, 9, 12).
  fltvecadd(2, v, v[0], v);  // b is the first element and also an output
  expectvec(v[0], 2, 4, 6, 0);
  expectvec(v[1], 5, 7, 9, 0);
  fltvecsub(2, v, FltVec{1, 1, 1}, out);
  expectvec(out[0], 1, 3, 5, 0);
  expectvec(out[1], 4, 6, 8, 0);
  fltvecscale(2, out, 0.5f, out);
  expectvec(out[0], 0.5f, 1.5f, 2.5f, 0);
  float dots[2];
  fltvecdots(2, out, FltVec{2, 0, 1}, dots);
  EXPECT_EQ(dots[0], 3.5f);
  EXPECT_EQ(dots[1], 8.0f);
  flttransform(0, nullptr, m, nullptr);  // nothing to do
}

// ---- Random generator -------------------------------------------------------

// Carries found by comparison, the counter's overflow by looking for runs
// of all-ones words.
uint32_t modelstep(uint32_t w[6]) {
  // w[5] is the counter and w[4] the first word added to it. An unsigned sum smaller than one of
  // its operands has wrapped, which is the carry.
  uint32_t t = w[5] + w[4];
  uint32_t cy = t < w[5];
  w[4] = t;
  for (int i = 3; i >= 0; --i) {
    uint32_t s = t + w[i];
    uint32_t c1 = s < t;
    uint32_t s2 = s + cy;
    // At most one of the two additions can wrap: after a wrap s is at most 0xFFFFFFFE, so adding
    // the carry cannot wrap again. cy stays 0 or 1.
    cy = c1 | (s2 < s);
    t = s2;
    if (i > 0) w[i] = t;
  }
  bool ripple = true;
  // Adds one to the counter; a word of all ones wraps to 0 and passes the one on to the word
  // before it. w[0] waits in t, because a ripple through all five words still has to reach it.
  for (int i = 5; i >= 1; --i) {
    if (!ripple) break;
    ripple = w[i] == 0xFFFFFFFFu;
    w[i] += 1;
  }
  if (ripple) t += 1;
  w[0] = t;
  return t;
}

class Random : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = getrandomstate(); }
  void TearDown() override { setrandomstate(saved_); }
  RandomState saved_;
};

// A program that never seeds must draw the same numbers as one seeded with 0.
TEST_F(Random, StartsAsIfSeededWithZero) {
  const uint32_t want[6] = {0xF22D0E56, 0x883126E9, 0xC624DD2F, 0x0702C49C, 0x9E353F7D, 0x6FDF3B64};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kAtStart.w[i], want[i]) << i;
  seedrandom(0);
  RandomState s = getrandomstate();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.w[i], want[i]) << i;
}

TEST_F(Random, GoldenSequences) {
  struct Case {
    uint32_t seed;
    uint32_t first[4];
  } cases[] = {
      {0, {0x559A51ED, 0x274EA7F5, 0xE827F7E0, 0x76B65632}},
      {1, {0x559A51F3, 0x274EA80A, 0xE827F818, 0x76B656B0}},
      {0x12345678, {0xC2D458BD, 0xA599BFCE, 0xE39AE223, 0x6C78E547}},
      {0xFFFFFFFF, {0x559A51E7, 0x274EA7E0, 0xE827F7A8, 0x76B655B4}},
  };
  for (const Case& c : cases) {
    seedrandom(c.seed);
    for (uint32_t want : c.first) EXPECT_EQ(nextrandom(), want) << std::hex << c.seed;
  }
  for (uint32_t seed : {0u, 7u, 0xDEADBEEFu}) {
    seedrandom(seed);
    RandomState m = getrandomstate();
    // The model's state is copied once and then runs on its own, so an error in any word persists
    // into later draws. The assertion stops at the first mismatch.
    for (int n = 0; n < 100000; ++n) ASSERT_EQ(nextrandom(), modelstep(m.w)) << seed << " draw " << n;
  }
}

// First row: 0xFFFFFFFF + 5 wraps to 4 with a carry, then 4+4+1 = 9, 9+3 = 0xC, 0xC+2 = 0xE and
// 0xE+1 = 0xF, the first draw. The counter wraps to 0 and raises w[4] from 4 to 5.
TEST_F(Random, CounterCarriesRippleIntoTheResult) {
  struct Case {
    uint32_t state[6];
    uint32_t draws[2];
    uint32_t after[6];
  } cases[] = {
      {{1, 2, 3, 4, 5, 0xFFFFFFFF}, {0xF, 0x37}, {0x37, 0x28, 0x1A, 0xE, 0x5, 0x1}},
      {{1, 2, 3, 4, 0xFFFFFFFF, 0xFFFFFFFF}, {0xA, 0x1D}, {0x1D, 0x13, 0xA, 0x2, 0xFFFFFFFF, 0x1}},
      {{7, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
       {0x6, 0x2},
       {0x2, 0xFFFFFFFB, 0xFFFFFFFC, 0xFFFFFFFD, 0xFFFFFFFF, 0x1}},
      {{0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000},
       {0x2, 0x80000008},
       {0x80000008, 0x80000006, 0x4, 0x2, 0x80000001, 0x80000002}},
  };
  for (const Case& c : cases) {
    RandomState s;
    std::copy(c.state, c.state + 6, s.w);
    setrandomstate(s);
    EXPECT_EQ(nextrandom(), c.draws[0]);
    EXPECT_EQ(nextrandom(), c.draws[1]);
    RandomState after = getrandomstate();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(after.w[i], c.after[i]) << i;
  }
}

TEST_F(Random, ThreadsShareOneSequenceWithoutLosingDraws) {
  constexpr int kThreads = 4, kEach = 20000;
  seedrandom(0x5EED);
  std::vector<uint32_t> serial(kThreads * kEach);
  for (uint32_t& v : serial) v = nextrandom();

  seedrandom(0x5EED);
  // Sized before the threads start, so each appends to its own vector and only the generator is
  // shared.
  std::vector<std::vector<uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&got, t] {
      for (int n = 0; n < kEach; ++n) got[t].push_back(nextrandom());
    });
  for (std::thread& th : threads) th.join();
  std::vector<uint32_t> all;
  for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
  // Which thread gets which draw varies from run to run, so the sorted values are compared. A draw
  // handed out twice or skipped would still show.
  std::sort(all.begin(), all.end());
  std::sort(serial.begin(), serial.end());
  EXPECT_EQ(all, serial);
}

}  // namespace
