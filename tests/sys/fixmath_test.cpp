// Bit-exactness of the fixed-point maths. Expected values come from a model
// written here from first principles: floor divisions on 64/128-bit
// integers instead of shifts, tables rebuilt from long double sines and arc
// tangents, and octants placed by reflections rather than a case table.
#include "lib/sys/fixmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// ---- Reference model --------------------------------------------------------

using i64 = int64_t;
using i128 = __int128;

const long double kPi = 3.141592653589793238462643383279502884L;

// C++ division truncates toward zero, so the quotient drops by one when the division is inexact
// and the signs differ. For -5 / 2, q starts at -2 and becomes -3, which is what an arithmetic
// right shift by one gives. d must not be 0.
i128 floordiv(i128 n, i128 d) {
  i128 q = n / d;
  if (n % d != 0 && ((n < 0) != (d < 0))) --q;
  return q;
}

// The value passes through unsigned types, so it is reduced modulo 2^32 before its sign is read:
// 2^32 becomes 0 and 2^31 becomes INT32_MIN.
int32_t low32(i128 v) { return int32_t(uint32_t(uint64_t(v))); }

// Adding half a unit before the floor sends exact halves toward plus infinity. For -1 x 0x8000 the
// product -0x8000 plus 0x8000 is 0, so the result is 0 rather than -1.
int32_t refmul(int32_t a, int32_t b) { return low32(floordiv(i128(a) * b + 0x8000, 65536)); }

// The quotient as two truncating 32-bit steps (b other than 0 and -1).
int32_t refdiv(int32_t a, int32_t b) {
  // Both operations run on 32-bit operands, so INT32_MIN / -1 would overflow, which is why -1 is
  // excluded along with 0. The remainder has the sign of a, so both truncated parts lean the same
  // way and their sum is the truncated whole: 0x70000 / 0x20000 gives q = 3 and r = 0x10000, then
  // 3 x 65536 + 0x8000 = 0x38000.
  i64 q = a / b, r = a % b;
  return low32(i128(q) * 65536 + (r * 65536) / b);
}

// Tables rebuilt from their definitions.
struct RefTables {
  int32_t sine[257];
  int32_t atanw[258];
  int32_t atanb[257];
  int32_t asinb[512];
  RefTables() {
    // The quarter wave includes both ends, so entry 256 is exactly 65536 and refsn can mirror
    // around it.
    for (int k = 0; k <= 256; ++k) sine[k] = int32_t(std::floor(65536.0L * std::sin(k * kPi / 512)));
    // The expected table holds one less than the floor at these four entries. FixTables also
    // checks them by number, for example 39361 at entry 105.
    for (int k : {105, 142, 144, 222}) --sine[k];
    for (int k = 0; k <= 256; ++k) {
      // t is a fraction of a full turn, so the same value scales to 65536 or 1024 units. At k =
      // 256 it is one eighth, giving 8192 and 128.
      long double t = std::atan(k / 256.0L) / (2 * kPi);
      atanw[k] = int32_t(std::llround(t * 65536));
      atanb[k] = int32_t(std::llround(t * 1024));
    }
    atanw[257] = 8192;
    // Entry k stands for the ratio k / 512, so 1.0 itself has no entry. refasin has to supply 256
    // for it.
    for (int k = 0; k < 512; ++k)
      asinb[k] = int32_t(std::llround(std::asin(k * 128 / 65536.0L) / (2 * kPi) * 1024));
  }
};

const RefTables& ref() {
  // The static local is built once, on the first call, and is then shared by the model functions.
  static const RefTables t;
  return t;
}

// Sine of an Angle1024 from the quarter table by half-turn symmetry.
int32_t refsn(i64 i) {
  // The C++ remainder of a negative number is negative or zero, so a full turn is added and
  // reduced again: -1 becomes 1023.
  i = ((i % 1024) + 1024) % 1024;
  // Taking off half a turn leaves an index below 512, so the recursion goes one level deep at
  // most. Indices above 256 are then mirrored, for example 300 reads entry 212.
  if (i >= 512) return -refsn(i - 512);
  return ref().sine[i <= 256 ? i : 512 - i];
}
int32_t refcs(i64 i) { return refsn(i + 256); }

// There are two cosines because fixcos and fixsincos round differently. sin serves both functions,
// cos is the result expected of fixcos, and sincos_cos is the one expected of fixsincos.
struct RefTrig {
  int32_t sin, cos, sincos_cos;
};

RefTrig reftrig(int32_t a) {
  // One table step covers 64 angle units. i is the step and f, from 0 to 63, is what remains:
  // angle 100 gives i = 1 and f = 36.
  i64 i = i64(floordiv(a, 64));
  i64 f = a - i * 64;
  // d / 2^23 is the remaining angle in radians. For f = 32, d is 25735 and d / 2^23 is about
  // 0.003068, which is 32 / 65536 of a turn. The divisions by 4 and by 2^21 below make up that
  // 2^23.
  i64 d = i64(floordiv(f * 411774, 512));
  i64 s = refsn(i), c = refcs(i);
  RefTrig r;
  r.sin = int32_t(s + floordiv(floordiv(c, 4) * d, 1 << 21));
  // Flooring the negated sine puts this cosine at or below the unrounded value. The next line
  // subtracts a floored product instead, which puts it at or above, so the two cannot be merged.
  r.cos = int32_t(c + floordiv(floordiv(-s, 4) * d, 1 << 21));
  r.sincos_cos = int32_t(c - floordiv(floordiv(s, 4) * d, 1 << 21));
  return r;
}

// First-octant angle v placed by reflections: across the diagonal, across
// the a axis, then across the b axis.
int32_t refplace(int32_t a, int32_t b, bool swapped, i64 v, i64 quarter) {
  // The order matters, because each reflection works on the result of the one before. For (2, -1)
  // the ratio 0.5 gives 4836; the swap makes it 16384 - 4836 = 11548, the negative b makes it
  // 32768 - 11548 = 21220, and the sign of a is applied last.
  if (swapped) v = quarter - v;
  if (b < 0) v = 2 * quarter - v;
  if (a < 0) v = -v;
  return int32_t(v);
}

// q is the smaller magnitude over the larger as a fraction of 2^32. Equal magnitudes need their
// own flag, since a ratio of one would be 2^32 and fall outside that range; q means nothing when
// equal is set.
struct RefOct {
  bool equal, swapped;
  uint64_t q;
};

RefOct refoct(int32_t a, int32_t b) {
  // Widening comes before the negation because the magnitude of INT32_MIN does not fit in 32 bits.
  i64 ma = a < 0 ? -i64(a) : a, mb = b < 0 ? -i64(b) : b;
  // This also takes (0, 0), so m below is greater than n and cannot be 0.
  if (ma == mb) return {true, false, 0};
  i64 n = ma < mb ? ma : mb, m = ma < mb ? mb : ma;
  return {false, ma > mb, uint64_t(floordiv(i128(n) << 32, m))};
}

int32_t refatan2(int32_t a, int32_t b) {
  RefOct o = refoct(a, b);
  // An eighth of a turn is placed by the signs alone. (-1, -1) goes from 0x2000 to 0x6000 and then
  // to -0x6000, while (0, 0) simply yields 0x2000.
  if (o.equal) return refplace(a, b, false, 0x2000, 0x4000);
  // The top 8 bits of q choose the entry and the next 16 interpolate toward the following one; the
  // lowest 8 are dropped. As q is below 2^32, k is at most 255 and k + 1 stays inside the table.
  i64 k = i64(o.q / (1u << 24)), frac = i64((o.q / 256) % 65536);
  i64 w0 = ref().atanw[k], w1 = ref().atanw[k + 1];
  return refplace(a, b, o.swapped, w0 + i64(floordiv((w1 - w0) * frac, 65536)), 0x4000);
}

int32_t refatan2tab(int32_t a, int32_t b) {
  RefOct o = refoct(a, b);
  if (o.equal) return refplace(a, b, false, 128, 256);
  // Bit 23 rounds to the nearest entry instead of interpolating. A ratio just under one gives 255
  // + 1 = 256, which is why the byte table needs 257 entries.
  i64 idx = i64(o.q / (1u << 24)) + i64((o.q / (1u << 23)) % 2);
  return refplace(a, b, o.swapped, ref().atanb[idx], 256);
}

int32_t refasin(i64 s) {
  // s arrives as 64 bits, so negating INT32_MIN does not overflow here.
  i64 m = s < 0 ? -s : s, v;
  const int32_t* e = ref().asinb;
  // Up to 64000, which is 500 x 128, the nearest entry is used. Above that the arcsine climbs
  // steeply and the value is interpolated instead.
  if (m <= 64000) {
    v = e[m / 128 + (m / 64) % 2];
  } else if (m >= 65536) {
    v = 256;
  } else {
    i64 k = m / 128, r = m % 128;
    // The last interval has no upper entry, so 256 stands in for it. At m = 65472, k is 511 and r
    // is 64, giving 246 + (256 - 246) x 64 / 128 = 251.
    i64 next = k == 511 ? 256 : e[k + 1];
    v = e[k] + i64(floordiv((next - e[k]) * r, 128));
  }
  return int32_t(s < 0 ? -v : v);
}

uint32_t refsqrt(uint32_t x) {
  // Zero has no set bit, so the search below would run past bit 0 without this exit.
  if (x == 0) return 0;
  int k = 31;
  while (!((x >> k) & 1)) --k;
  // Row k holds a slope and an intercept for values whose highest set bit is k, and the result is
  // 256 times the root. For x = 1 that is 106 + 152 = 258. The rows come from the table under
  // test, so this model checks how they are applied, and TableRowsAreTheOctaveChords checks the
  // rows themselves.
  return uint32_t(floordiv(i128(x) * fixsqrttab[k][0], 65536)) + fixsqrttab[k][1];
}

// Small deterministic generator for sweeps.
struct Lcg {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The upper half is returned because the low bits of a generator that works modulo a power of
    // two repeat after short periods.
    return uint32_t(s >> 32);
  }
  // Mixed magnitudes: full range, 16.16-sized and tiny values.
  int32_t value() {
    // One draw picks the size and a second supplies the value, so each call advances the state
    // twice. The shifts keep the sign; the last one leaves only -32 to 31, which makes zeros and
    // equal pairs common.
    uint32_t r = next();
    switch (r & 3) {
      case 0: return int32_t(next());
      case 1: return int32_t(next()) >> 8;
      case 2: return int32_t(next()) >> 16;
      default: return int32_t(next()) >> 26;
    }
  }
};

// The values sit around one half, one and the two 32-bit limits. FixAtan2 pairs each with each,
// which brings up both axes, the origin and equal magnitudes with opposite signs.
std::vector<int32_t> edgevalues() {
  return {0, 1, -1, 2, -2, 3, 0x7FFF, 0x8000, -0x8000, 0xFFFF, 0x10000, -0x10000, 0x10001,
          0x12345678, -0x12345678, INT32_MAX, INT32_MIN, INT32_MIN + 1};
}

// ---- Wrapping helpers and the shared rules ----------------------------------

TEST(FixWrap, HelpersWrapAndSaturateAsDefined) {
  EXPECT_EQ(wrapadd(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(wrapsub(INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(wrapmul(0x10000, 0x10000), 0);
  // 0x10001 squared is 0x100020001, and dropping the bit at 2^32 leaves 0x20001.
  EXPECT_EQ(wrapmul(0x10001, 0x10001), 0x20001);
  EXPECT_EQ(wrapneg(INT32_MIN), INT32_MIN);
  EXPECT_EQ(wrapshl(-1, 31), INT32_MIN);
  EXPECT_EQ(wrapshl(0x12345, 16), 0x23450000);
  // A right shift floors, so -2.5 goes to -3, whereas wrapdiv further down truncates -3.5 to -3.
  EXPECT_EQ(sar(-5, 1), -3);
  EXPECT_EQ(sar(INT32_MIN, 31), -1);
  EXPECT_EQ(magnitude(INT32_MIN), 0x80000000u);
  EXPECT_EQ(wrapdiv(-7, 2), -3);
  // The true quotient 2^31 does not fit, and plain C++ division would be undefined here. The
  // helper must wrap it.
  EXPECT_EQ(wrapdiv(INT32_MIN, -1), INT32_MIN);
  // Division by zero saturates toward the sign of the dividend, and 0 / 0 gives 0. fixdiv and
  // setprojection are held to the same saturation below.
  EXPECT_EQ(wrapdiv(5, 0), INT32_MAX);
  EXPECT_EQ(wrapdiv(-5, 0), INT32_MIN);
  EXPECT_EQ(wrapdiv(0, 0), 0);
}

TEST(FixMul, RoundsHalfUpAndKeepsLow32Bits) {
  struct Case {
    int32_t a, b, want;
  } cases[] = {
      {0x10000, 0x10000, 0x10000},
      {1, 0x8000, 1},        // +0.5 rounds up
      {-1, 0x8000, 0},       // -0.5 rounds up too
      {-1, 0x8001, -1},      // just below -0.5
      {3, 0x8000, 2},        // 1.5 -> 2
      {-3, 0x8000, -1},      // -1.5 -> -1
      {0x18000, -0x18000, -0x24000},
      {INT32_MAX, INT32_MAX, -0x10000},  // 2^46 - 2^16, low 32 bits
      {INT32_MIN, INT32_MIN, 0},         // 2^46
      {INT32_MIN, 0x10000, INT32_MIN},
  };
  // EXPECT lets each row of the table report its own failure, while the sweep below uses ASSERT
  // and stops at the first mismatch.
  for (const Case& c : cases) EXPECT_EQ(fixmul(c.a, c.b), c.want) << c.a << " x " << c.b;

  // Each sweep seeds its own generator, so a failing pair turns up again on the next run and does
  // not depend on which other tests ran.
  Lcg g{1};
  for (int n = 0; n < 200000; ++n) {
    int32_t a = g.value(), b = g.value();
    ASSERT_EQ(fixmul(a, b), refmul(a, b)) << a << " x " << b;
  }
}

TEST(FixDiv, TruncatesTowardZeroAndWraps) {
  struct Case {
    int32_t a, b, want;
  } cases[] = {
      {0x10000, 0x30000, 21845},
      {-0x10000, 0x30000, -21845},
      {0x10000, -0x30000, -21845},
      {0x70000, 0x20000, 0x38000},
      {1, 0x20000, 0},   // 0.5 raw units truncate to 0
      {-1, 0x20000, 0},
      {0x40000000, 1, 0},   // 2^46: the low 32 bits
      {INT32_MIN, -1, 0},   // 2^47: wraps rather than faulting
      {-0x10000, -1, 0},    // 2^32
      {3, -1, -0x30000},
      {0x50000, 0, INT32_MAX},  // a zero divisor saturates
      {-0x50000, 0, INT32_MIN},
      {0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fixdiv(c.a, c.b), c.want) << c.a << " / " << c.b;

  Lcg g{2};
  for (int n = 0; n < 200000; ++n) {
    int32_t a = g.value(), b = g.value();
    // refdiv cannot take these two divisors. The case table above covers them by value.
    if (b == 0 || b == -1) continue;
    ASSERT_EQ(fixdiv(a, b), refdiv(a, b)) << a << " / " << b;
  }
}

TEST(FixDiv, RemainderCompletesTheQuotient) {
  Fixed rem = 99;
  EXPECT_EQ(fixdivrem(0x10000, 0x30000, rem), 21845);
  // The remainder is in units of the widened dividend: 2^32 - 21845 x 0x30000 = 65536.
  EXPECT_EQ(rem, 0x10000);
  EXPECT_EQ(fixdivrem(-0x10000, 0x30000, rem), -21845);
  EXPECT_EQ(rem, -0x10000);
  EXPECT_EQ(fixdivrem(7, 0, rem), INT32_MAX);
  // The remainder still holds -0x10000 from the previous call, so reading 0 shows that the
  // zero-divisor path writes it.
  EXPECT_EQ(rem, 0);
  Lcg g{3};
  for (int n = 0; n < 20000; ++n) {
    // Shrinking the divisor makes quotients beyond 32 bits more frequent. A divisor of -1 may stay
    // in this sweep because the expected value is computed in 128 bits.
    int32_t a = g.value(), b = g.value() >> 4;
    if (b == 0) continue;
    Fixed q = fixdivrem(a, b, rem);
    i128 exact = i128(a) * 65536 / b;
    ASSERT_EQ(q, low32(exact));
    // The remainder belongs to the full quotient, not to the low 32 bits returned in q, so it has
    // to be checked against exact.
    ASSERT_EQ(i128(rem), i128(a) * 65536 - exact * b);
  }
}

// ---- Square root ----------------------------------------------------------------

TEST(FixSqrt, TableRowsAreTheOctaveChords) {
  for (int k = 0; k <= 32; ++k) {
    // Row k joins the points of 256 x sqrt(x) at 2^k and 2^(k+1), and the slope is stored times
    // 65536. Row 32 is beyond the highest bit of a 32-bit input, so refsqrt does not reach it.
    long double slope = 65536.0L * 256 * (std::sqrt(2.0L) - 1) / std::pow(std::sqrt(2.0L), k);
    EXPECT_EQ(fixsqrttab[k][0], uint32_t(std::llround(slope))) << "row " << k;
    long double intercept = 256 * (2 - std::sqrt(2.0L)) * std::pow(std::sqrt(2.0L), k);
    // A chord lies below the curve, by about 1.5 percent at worst. Raising the intercept by
    // roughly 1.4 percent splits that error: about 0.8 percent too high at the octave ends and
    // about 0.8 percent too low between them. This is what makes the one percent bound of the
    // later sweep hold.
    long double above = fixsqrttab[k][1] / intercept - 1;
    EXPECT_GT(above, 0.0135L) << "row " << k;
    EXPECT_LT(above, 0.0145L) << "row " << k;
  }
}

// Octave ends are where a wrong row would be chosen: 0x3 must still use row 1 and 0x4 already row
// 2. The roots carry the factor 256, so 0x10000 gives 66080 against an exact 65536.
TEST(FixSqrt, GoldenValuesAtEveryOctaveBoundary) {
  // {x, root}: the first and last value of each octave.
  static const uint32_t kGolden[][2] = {
      {0x0, 0}, {0x1, 258}, {0x2, 364}, {0x3, 439}, {0x4, 516}, {0x7, 675}, {0x8, 729},
      {0xF, 992}, {0x10, 1032}, {0x1F, 1429}, {0x20, 1459}, {0x3F, 2040}, {0x40, 2065},
      {0x7F, 2900}, {0x80, 2920}, {0xFF, 4111}, {0x100, 4129}, {0x1FF, 5819}, {0x200, 5840},
      {0x3FF, 8235}, {0x400, 8260}, {0x7FF, 11650}, {0x800, 11681}, {0xFFF, 16478},
      {0x1000, 16520}, {0x1FFF, 23305}, {0x2000, 23362}, {0x3FFF, 32958}, {0x4000, 33040},
      {0x7FFF, 46612}, {0x8000, 46726}, {0xFFFF, 65920}, {0x10000, 66080}, {0x1FFFF, 93225},
      {0x20000, 93451}, {0x3FFFF, 131840}, {0x40000, 132160}, {0x7FFFF, 186451},
      {0x80000, 186906}, {0xFFFFF, 263689}, {0x100000, 264312}, {0x1FFFFF, 372887},
      {0x200000, 373812}, {0x3FFFFF, 527379}, {0x400000, 528624}, {0x7FFFFF, 745775},
      {0x800000, 747560}, {0xFFFFFF, 1054631}, {0x1000000, 1057377}, {0x1FFFFFF, 1491808},
      {0x2000000, 1495377}, {0x3FFFFFF, 2109776}, {0x4000000, 2114242}, {0x7FFFFFF, 2982593},
      {0x8000000, 2990754}, {0xFFFFFFF, 4219553}, {0x10000000, 4228483},
      {0x1FFFFFFF, 5965186}, {0x20000000, 5981508}, {0x3FFFFFFF, 8439107},
      {0x40000000, 8456966}, {0x7FFFFFFF, 11930373}, {0x80000000, 11963016},
      {0xFFFFFFFF, 16878215},
  };
  for (const auto& g : kGolden) EXPECT_EQ(uint32_t(fixsqrt(g[0])), g[1]) << std::hex << g[0];
}

TEST(FixSqrt, MatchesTheChordModelAndStaysWithinOnePercent) {
  Lcg g{4};
  for (int n = 0; n < 100000; ++n) {
    // The random shift spreads the values over the octaves. Unshifted draws would nearly all fall
    // into the top few.
    uint32_t x = g.next() >> (g.next() & 31);
    if (x == 0) continue;
    ASSERT_EQ(uint32_t(fixsqrt(x)), refsqrt(x)) << x;
    long double truth = 256 * std::sqrt((long double)x);
    ASSERT_NEAR(fixsqrt(x) / truth, 1.0L, 0.01L) << x;
  }
}

// ---- Tables and trigonometry --------------------------------------------------------

TEST(FixTables, MatchTheirDefinitions) {
  for (int k = 0; k <= 256; ++k) {
    EXPECT_EQ(fixsinetab[k], ref().sine[k]) << "sine " << k;
    EXPECT_EQ(fixatanbytes[k], ref().atanb[k]) << "atan byte " << k;
  }
  for (int k = 0; k < 258; ++k) EXPECT_EQ(fixatanwords[k], ref().atanw[k]) << "atan word " << k;
  for (int k = 0; k < 512; ++k) EXPECT_EQ(fixasinbytes[k], ref().asinb[k]) << "asin byte " << k;
  // Entries called out by value.
  EXPECT_EQ(fixsinetab[0], 0);
  // Literal values hold the table in place independently of the sine and arc tangent functions
  // that the model is built with.
  EXPECT_EQ(fixsinetab[1], 402);
  EXPECT_EQ(fixsinetab[105], 39361);
  EXPECT_EQ(fixsinetab[128], 46340);
  EXPECT_EQ(fixsinetab[142], 50145);
  EXPECT_EQ(fixsinetab[144], 50659);
  EXPECT_EQ(fixsinetab[222], 64114);
  EXPECT_EQ(fixsinetab[256], 65536);
  EXPECT_EQ(fixatanbytes[256], 128);
  EXPECT_EQ(fixatanwords[256], 8192);
  EXPECT_EQ(fixatanwords[257], 8192);
  EXPECT_EQ(fixasinbytes[511], 246);
}

TEST(FixTrig, SineAndCosineOfEveryAngle16) {
  for (int32_t a = 0; a < 0x10000; ++a) {
    RefTrig r = reftrig(a);
    ASSERT_EQ(fixsin(a), r.sin) << a;
    ASSERT_EQ(fixcos(a), r.cos) << a;
    Fixed s, c;
    fixsincos(a, s, c);
    ASSERT_EQ(s, r.sin) << a;
    ASSERT_EQ(c, r.sincos_cos) << a;
    // The two cosines round their corrections in opposite directions.
    ASSERT_LE(std::abs(c - fixcos(a)), 2) << a;
    long double t = 2 * kPi * a / 65536;
    // The correction is first order only. At f = 63 the omitted term reaches 65536 x 0.00604^2 /
    // 2, about 1.2 units, and the floored table entries add to that.
    ASSERT_NEAR(fixsin(a), 65536 * std::sin(t), 2.1L) << a;
    ASSERT_NEAR(fixcos(a), 65536 * std::cos(t), 2.1L) << a;
  }
}

TEST(FixTrig, OnlyTheLow16BitsOfAnAngleCount) {
  for (int32_t a : {0, 1, 0x1234, 0x4000, 0x8000, 0xC000, 0xFFFF}) {
    // Each offset is a multiple of 65536, and the sums stay within int: the largest, 0x7FFF0000 +
    // 0xFFFF, is exactly INT32_MAX.
    for (int32_t hi : {0x10000, -0x10000, 0x7FFF0000, INT32_MIN}) {
      EXPECT_EQ(fixsin(a + hi), fixsin(a)) << a << " " << hi;
      EXPECT_EQ(fixcos(a + hi), fixcos(a)) << a << " " << hi;
    }
  }
  // The low 16 bits of -0x4000 are 0xC000, three quarters of a turn.
  EXPECT_EQ(fixsin(-0x4000), -65536);
}

TEST(FixTrig, CardinalAngles) {
  // The peak is exact because entry 256 holds the full 65536 and the angle leaves no remainder to
  // correct.
  EXPECT_EQ(fixsin(0x4000), 65536);
  EXPECT_EQ(fixsin(0x8000), 0);
  EXPECT_EQ(fixsin(0xC000), -65536);
  EXPECT_EQ(fixcos(0), 65536);
  EXPECT_EQ(fixcos(0x8000), -65536);
}

TEST(FixTrig, TableSineAndCosineOfEveryAngle1024) {
  for (int32_t i = -1024; i < 2048; ++i) {
    Fixed s, c;
    fixsincostab(i, s, c);
    ASSERT_EQ(s, refsn(i)) << i;
    ASSERT_EQ(c, refcs(i)) << i;
  }
  Fixed s, c;
  fixsincostab(INT32_MAX, s, c);  // 1023 in the last quarter
  // The low ten bits of INT32_MAX are 1023, one step short of a full turn: the sine mirrors to
  // minus entry 1, and the cosine index 1023 + 256 wraps to 255.
  EXPECT_EQ(s, -fixsinetab[1]);
  EXPECT_EQ(c, fixsinetab[255]);
}

TEST(FixAtan2, DirectionsCalledOut) {
  // The first argument is the sine side and the second the cosine side, as in std::atan2. Unlike
  // there, (0, 0) yields an eighth of a turn.
  struct Case {
    int32_t a, b, want;
  } cases[] = {
      {0, 1, 0},       {1, 0, 0x4000}, {0, -1, 0x8000}, {-1, 0, -0x4000},
      {1, 1, 0x2000},  {-1, -1, -0x6000}, {0, 0, 0x2000}, {1, -1, 0x6000},
      {-1, 1, -0x2000}, {INT32_MIN, INT32_MIN, -0x6000},
  };
  for (const Case& c : cases) EXPECT_EQ(fixatan2(c.a, c.b), c.want) << c.a << ", " << c.b;
  EXPECT_EQ(fixatan2tab(1, 1), 128);
  EXPECT_EQ(fixatan2tab(1, -1), 384);
  EXPECT_EQ(fixatan2tab(0, -5), 512);
  EXPECT_EQ(fixatan2tab(-5, 0), -256);
}

TEST(FixAtan2, MatchesTheModelInEveryOctant) {
  std::vector<int32_t> vals = edgevalues();
  for (int32_t a : vals)
    for (int32_t b : vals) {
      ASSERT_EQ(fixatan2(a, b), refatan2(a, b)) << a << ", " << b;
      ASSERT_EQ(fixatan2tab(a, b), refatan2tab(a, b)) << a << ", " << b;
    }
  Lcg g{5};
  for (int n = 0; n < 200000; ++n) {
    int32_t a = g.value(), b = g.value();
    int32_t v = fixatan2(a, b);
    ASSERT_EQ(v, refatan2(a, b)) << a << ", " << b;
    ASSERT_EQ(fixatan2tab(a, b), refatan2tab(a, b)) << a << ", " << b;
    // std::atan2 gives 0 at the origin and fixatan2 gives 0x2000, so only the model comparison
    // applies there.
    if (a == 0 && b == 0) continue;
    // Within rounding of the true angle (the half turn may come out as
    // either +0x8000 or -0x8000).
    long double t = std::atan2((long double)a, (long double)b) / (2 * kPi) * 65536;
    long double d = v - t;
    if (d > 0x8000) d -= 0x10000;
    if (d < -0x8000) d += 0x10000;
    // The allowance has to cover up to half a unit from the rounded table entries and up to one
    // unit from the floored interpolation.
    ASSERT_LE(std::fabs(d), 1.5L) << a << ", " << b;
  }
}

TEST(FixAsin, EveryValueNearTheUnitRange) {
  // The range runs past 65536 on both sides, so it crosses the switch at 64000, the last interval
  // and the saturated ends.
  for (int32_t s = -70000; s <= 70000; ++s) ASSERT_EQ(fixasin(s), refasin(s)) << s;
  for (int32_t s : {INT32_MIN, INT32_MAX}) EXPECT_EQ(fixasin(s), refasin(s));
  EXPECT_EQ(fixasin(65536), 256);
  EXPECT_EQ(fixasin(-65536), -256);
  EXPECT_EQ(fixasin(0), 0);
  // The three arccosines equal 256 minus the arcsine of the same value.
  EXPECT_EQ(fixacos(0), 256);
  EXPECT_EQ(fixacos(65536), 0);
  EXPECT_EQ(fixacos(-65536), 512);
}

TEST(FixAsin, RatioClampsOutsideAndDividesWithoutOverflow) {
  struct Case {
    int32_t a, b, want;
  } cases[] = {
      {-0x20000, 0x10000, -256}, {-0x10000, 0x10000, -256}, {0x10000, 0x10000, 256},
      {0x30000, 0x10000, 256},
      {0x10000, 0x20000, refasin(0x8000)},           // 0.5
      {0x30000, 0x40000, refasin(0xC000)},           // 0.75; a x 0x4000 passes 2^31
      {-0x7000000, 0x7FFFFFFF, refasin(-i64(0x7000000) * 0x4000 / 0x7FFFFFFF * 4)},
      {0, 0, -256},  {5, 0, 256},  {3, -5, -256},  {9, -5, 256},  // b not above 0
      {INT32_MIN, INT32_MIN, -256}, {0, INT32_MIN, 256},
  };
  // The expected values for b not above 0 fit a comparison of a with -b first and then with b: 3
  // is not above 5 and gives -256, 9 is and gives 256. For b = INT32_MIN, -b wraps to itself, so a
  // = 0 gives 256.
  for (const Case& c : cases) EXPECT_EQ(fixasinratio(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// A difference outside -512 to 512 is moved by one full turn: -500 - 500 = -1000 becomes 24, and
// -513 becomes 511. Exactly half a turn keeps its sign, so both 512 and -512 can be returned.
TEST(FixAngles, DifferenceTakesTheShortWay) {
  struct Case {
    int32_t a, b, want;
  } cases[] = {
      {-500, 500, 24}, {500, -500, -24}, {10, 20, -10}, {-100, 411, -511},
      {-100, 413, 511}, {511, -512, -1}, {0, -512, 512}, {-512, 0, -512}, {300, -300, 600 - 1024},
  };
  for (const Case& c : cases) EXPECT_EQ(Math_AngleDiff(c.a, c.b), c.want) << c.a << " - " << c.b;
}

// ---- Vectors --------------------------------------------------------------------

// Sum of the rounded squares, exact.
i128 refsquares(const FixVec& v) {
  // Each square is rounded on its own before the sum, so rounding once at the end would not give
  // the same bits. The sum can pass 32 bits, and callers must check or shrink before narrowing it.
  return floordiv(i128(v.x) * v.x + 0x8000, 65536) + floordiv(i128(v.y) * v.y + 0x8000, 65536) +
         floordiv(i128(v.z) * v.z + 0x8000, 65536);
}

// Halvings until the squares fit 32 bits, as the large-vector operations do.
int refshrink(FixVec& v) {
  // 0x1000000 is 256.0, whose square 65536.0 is 2^32 in raw units, the first value that no longer
  // fits.
  auto big = [](i64 c) { return (c < 0 ? -c : c) > 0x1000000; };
  auto quarters = [](const FixVec& w) {
    return floordiv(i128(w.x) * w.x, 1 << 18) + floordiv(i128(w.y) * w.y, 1 << 18) +
           floordiv(i128(w.z) * w.z, 1 << 18);
  };
  int h = 0;
  // The loops go from a coarse test to an exact one. (0x1000000, 0, 0) passes the first two, since
  // neither limit is exceeded, but its rounded sum is exactly 2^32, so the last loop halves it
  // once. v is changed in place, and the returned count lets the caller scale results back up.
  auto halve = [&] {
    v = {int32_t(floordiv(v.x, 2)), int32_t(floordiv(v.y, 2)), int32_t(floordiv(v.z, 2))};
    ++h;
  };
  while (big(v.x) || big(v.y) || big(v.z)) halve();
  while (quarters(v) > 0x40000000) halve();
  while (refsquares(v) >= (i128(1) << 32)) halve();
  return h;
}

TEST(FixVector, NormalizeScalesToUnitLength) {
  const FixVec cases[] = {
      {0x30000, 0x40000, 0}, {-0x10000, 0x10000, 0x10000}, {0x1234, -0x5678, 0x9ABC},
      {0x7FFFFF, 0x10, -0x10}, {0xB6, 0, 0},  // the smallest that does not round to 0
  };
  for (FixVec v : cases) {
    FixVec in = v;
    uint32_t sum = uint32_t(refsquares(in));
    // The model takes a reciprocal first and then multiplies each component by it.
    // Math_NormalizeLarge is modelled further down with one division per component, and the two
    // round differently.
    int32_t inv = refdiv(0x10000, int32_t(refsqrt(sum)));
    FixVec want{refmul(in.x, inv), refmul(in.y, inv), refmul(in.z, inv)};
    EXPECT_EQ(Math_Normalize(v), want.z);
    EXPECT_EQ(v.x, want.x);
    EXPECT_EQ(v.y, want.y);
    EXPECT_EQ(v.z, want.z);
    // Squares of tiny vectors are too coarse for a good length.
    if (sum < 0x1000) continue;
    long double len = std::sqrt((long double)v.x * v.x + (long double)v.y * v.y + (long double)v.z * v.z);
    EXPECT_NEAR(len / 65536, 1.0L, 0.01L);
  }
  // 0xB5 is 181, and 181^2 = 32761 is just under half a unit, so its square rounds to 0. 182^2 =
  // 33124 rounds to 1.
  FixVec tiny{0xB5, -0xB5, 0x10};  // squares round to 0: left alone
  EXPECT_EQ(Math_Normalize(tiny), 0);
  EXPECT_EQ(tiny.x, 0xB5);
  EXPECT_EQ(tiny.y, -0xB5);
}

// Only the resulting length is checked here, to within one percent, and not the exact bits.
TEST(FixVector, NormalizeOfALongVectorIsStillAUnitVector) {
  // A squared length of 65536.0 or more no longer fits 32 bits.
  for (FixVec v : {FixVec{0x1000000, 0, 0}, FixVec{0, -0x3000000, 0x1000}, FixVec{INT32_MAX, INT32_MAX, INT32_MIN}}) {
    FixVec w = v;
    Math_Normalize(w);
    long double len = std::sqrt((long double)w.x * w.x + (long double)w.y * w.y + (long double)w.z * w.z);
    EXPECT_NEAR(len / 65536, 1.0L, 0.01L) << v.x << " " << v.y << " " << v.z;
  }
}

TEST(FixVector, LargeVectorsNormalizeLengthAndLengthSquared) {
  // The last fixed case is the counterpart of the boundary one: three components of 0x93CD3A bring
  // the sum to roughly 154 below 2^32, so no halving may happen.
  std::vector<FixVec> cases = {
      {0x30000, 0x40000, 0},
      {0x1000000, 0, 0},      // quarter squares exactly 0x40000000: full sum 2^32
      {0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
      {0x1000000, 0x1000000, 0x1000000},
      {-0x5000000, 0x123456, 0x7654321},
      {INT32_MIN, INT32_MIN, INT32_MIN},
      {INT32_MAX, -1, 0},
      {0x93CD3A, 0x93CD3A, 0x93CD3A},
  };
  Lcg g{6};
  for (int n = 0; n < 2000; ++n) cases.push_back({g.value(), g.value(), g.value()});
  for (FixVec v : cases) {
    FixVec w = v;
    int h = refshrink(w);
    uint32_t sum = uint32_t(refsquares(w));
    // Each halving divides the squares by 4 and the length by 2, so the results are shifted back
    // by 2h and h bits. What no longer fits saturates: the squared length at 0xFFFFFFFF, the
    // length at INT32_MAX.
    i128 fullsq = i128(refsquares(w)) << (2 * h);
    uint32_t wantsq = fullsq > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(fullsq);
    i128 fulllen = i128(refsqrt(sum)) << h;
    int32_t wantlen = fulllen > INT32_MAX ? INT32_MAX : int32_t(fulllen);
    ASSERT_EQ(Math_LengthSquared(v), wantsq) << v.x << " " << v.y << " " << v.z;
    ASSERT_EQ(Math_Length(v), wantlen) << v.x << " " << v.y << " " << v.z;

    FixVec n = v;
    Fixed z = Math_NormalizeLarge(n);
    // When the squares round to 0 there is no length to divide by, and the vector must come back
    // unchanged.
    if (sum == 0) {
      ASSERT_EQ(z, 0);
      ASSERT_EQ(n.x, v.x);
      ASSERT_EQ(n.y, v.y);
      ASSERT_EQ(n.z, v.z);
      continue;
    }
    int32_t len = int32_t(refsqrt(sum));
    // The shrunk components are divided by the shrunk length. Both carry the same factor, so the
    // halvings cancel and nothing is scaled back.
    ASSERT_EQ(n.x, refdiv(w.x, len));
    ASSERT_EQ(n.y, refdiv(w.y, len));
    ASSERT_EQ(n.z, refdiv(w.z, len));
    ASSERT_EQ(z, n.z);
  }
  // The boundary case in numbers: one extra halving to 128.0, root 8456966,
  // 2^39 / 8456966 = 65006.4. Without it the squares sum to 2^32, which
  // wraps to 0 and leaves the vector unnormalised.
  FixVec edge{0x1000000, 0, 0};
  Math_NormalizeLarge(edge);
  EXPECT_EQ(edge.x, 65006);
  // The root belongs to the halved vector, so the length is twice that number.
  EXPECT_EQ(Math_Length(FixVec{0x1000000, 0, 0}), 8456966 * 2);
  EXPECT_EQ(Math_LengthSquared(FixVec{0x30000, 0x40000, 0}), 25u * 65536);
  EXPECT_EQ(Math_Length(FixVec{0, 0, 0}), 0);
}

TEST(FixVector, ClampRotateHypotDistancesLerp) {
  FixVec c{0x20000, -0x30000, 0x8000};
  // Each component is limited separately. The direction may change, and the result need not have
  // unit length.
  Math_ClampUnit(c);
  EXPECT_EQ(c.x, 0x10000);
  EXPECT_EQ(c.y, -0x10000);
  EXPECT_EQ(c.z, 0x8000);

  Fixed ox, oz;
  // This angle has 8 more low bits than the one fixsin takes: 0x400000 / 256 = 0x4000.
  Math_Rotate2D(0x10000, 0, 0x400000, ox, oz);  // a quarter turn
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oz, 0x10000);
  // The angle is divided toward zero: -257 / 256 is -1, not -2.
  for (int32_t angle : {-257, 0x123456, -0x7FFFFF, 0x1000000 + 0x80}) {
    Fixed x = 0x12345, z = -0x6789A;
    RefTrig t = reftrig(angle / 256);
    Math_Rotate2D(x, z, angle, ox, oz);
    // The expected cosine is the one of fixcos, not the differently rounded one of fixsincos.
    EXPECT_EQ(ox, refmul(x, t.cos) - refmul(z, t.sin)) << angle;
    EXPECT_EQ(oz, refmul(x, t.sin) + refmul(z, t.cos)) << angle;
  }

  // {a, b, result}; the ratio boundaries M/4, M/2 and 3M/4 with M = 4.0.
  static const int32_t kHypot[][3] = {
      {0, 100, 100}, {100, 0, 100}, {262144, 0, 262144}, {65535, 262144, 267904},
      {65536, 262144, 274333}, {131071, 262144, 286512}, {131072, 262144, 299760},
      {196607, 262144, 318561}, {196608, 262144, 335674}, {262144, 262144, 360184},
      {12345, 67890, 68973},
  };
  for (const auto& h : kHypot) {
    // The formula changes at each ratio boundary and may jump there: raising the smaller value
    // from 65535 to 65536 moves the result from 267904 to 274333. The paired rows fix which side
    // each boundary belongs to, and swapping the arguments must not matter.
    EXPECT_EQ(Math_Hypot(h[0], h[1]), h[2]) << h[0] << ", " << h[1];
    EXPECT_EQ(Math_Hypot(h[1], h[0]), h[2]) << h[1] << ", " << h[0];
  }
  for (int32_t m = 0; m <= 0x10000; m += 97)
    ASSERT_NEAR(Math_Hypot(m, 0x10000) / std::hypot((long double)m, 65536.0L), 1.0L, 0.03L) << m;

  // max + min / 4 per pair: (3, 4) -> 4.75, then (4.75, 12) -> 13.1875.
  FixVec p{0x10000, 0x20000, -0x50000}, q{0x40000, 0x60000, 0x70000};
  EXPECT_EQ(Math_ApproxDist(p, q), 0xD3000);
  EXPECT_EQ(Math_ApproxDist(q, p), 0xD3000);
  EXPECT_EQ(Math_ApproxDistXZ(p, q), 0xCC000);  // (3, 12) -> 12.75

  // The step rounds halves up as fixmul does, so half of 1 gives 1 and half of -1 gives 0. t is
  // not clamped: 2.0 extrapolates to 0x20000.
  struct Lerp {
    int32_t a, b, t, want;
  } lerps[] = {
      {0, 0x10000, 0x8000, 0x8000}, {10, 20, 0x8000, 15}, {0, 1, 0x8000, 1}, {0, -1, 0x8000, 0},
      {0x10000, 0x30000, 0x4000, 0x18000}, {5, 5, 0x123456, 5}, {0, 0x10000, 0x20000, 0x20000},
  };
  for (const Lerp& l : lerps) EXPECT_EQ(fixlerp(l.a, l.b, l.t), l.want) << l.a << " " << l.b << " " << l.t;
}

TEST(FixVector, VecMatSumsIn64BitsWithoutRounding) {
  auto model = [](const FixVec& v, const FixMatrix& m, int i) {
    // The vector is a row, so component i uses column i of the matrix. The three products are
    // added exactly and floored once, in contrast to fixmatmul, which rounds each product.
    return low32(floordiv(i128(v.x) * m.m[0][i] + i128(v.y) * m.m[1][i] + i128(v.z) * m.m[2][i], 65536));
  };
  FixMatrix half{{{0x8000, 0, 0}, {0, 0x8000, 0}, {0, 0, 0x8000}}};
  FixVec one{1, -1, 3}, out;
  fixvecmat(one, half, out);
  EXPECT_EQ(out.x, 0);  // 0.5 raw units truncate; fixmul would give 1
  EXPECT_EQ(out.y, -1);
  EXPECT_EQ(out.z, 1);

  FixMatrix extreme{{{INT32_MIN, INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX, INT32_MAX}}};
  // Three products of 2^62 exceed a signed 64-bit sum. The result uses only bits 16 to 47, so a
  // sum that wraps modulo 2^64 still has to give the same answer as the 128-bit model.
  FixVec big{INT32_MIN, INT32_MIN, INT32_MIN};  // sums pass 2^63
  Lcg g{7};
  for (int n = 0; n < 2000; ++n) {
    FixMatrix m = extreme;
    FixVec v = big;
    if (n > 0) {
      for (auto& r : m.m)
        for (auto& e : r) e = g.value();
      v = {g.value(), g.value(), g.value()};
    }
    FixVec want{model(v, m, 0), model(v, m, 1), model(v, m, 2)};
    fixvecmat(v, m, out);
    ASSERT_EQ(out.x, want.x);
    ASSERT_EQ(out.y, want.y);
    ASSERT_EQ(out.z, want.z);
    // Input and output are the same vector here, so the routine must read all three components
    // before it overwrites one.
    fixvecmat(v, m, v);  // in place
    ASSERT_EQ(v.x, want.x);
    ASSERT_EQ(v.y, want.y);
    ASSERT_EQ(v.z, want.z);
  }
}

// ---- Matrices -----------------------------------------------------------------

FixMatrix refmatmul(const FixMatrix& a, const FixMatrix& b) {
  FixMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      i64 s = 0;
      // Each product is rounded before it is added. The 64-bit sum cannot overflow, and only its
      // low 32 bits are kept.
      for (int j = 0; j < 3; ++j) s += refmul(a.m[i][j], b.m[j][k]);
      r.m[i][k] = low32(s);
    }
  return r;
}

void expectmat(const FixMatrix& got, const FixMatrix& want, const char* what) {
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got.m[i][k], want.m[i][k]) << what << " [" << i << "][" << k << "]";
}

FixMatrix randommat(Lcg& g) {
  FixMatrix m;
  for (auto& r : m.m)
    for (auto& e : r) e = g.value();
  return m;
}

// Largest element of M^T M - I, in raw units.
i64 deviation(const FixMatrix& m) {
  i64 worst = 0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      i128 s = 0;
      // This is the dot product of columns i and k. In a rotation it is 1.0 for a column with
      // itself and 0 otherwise, so the result measures both stretch and shear.
      for (int j = 0; j < 3; ++j) s += i128(m.m[j][i]) * m.m[j][k];
      i64 d = i64(s / 65536) - (i == k ? 65536 : 0);
      worst = std::max(worst, d < 0 ? -d : d);
    }
  return worst;
}

TEST(FixMatrixOps, AxisRotationsFollowTheRowConvention) {
  for (int32_t a : {0, 0x1234, 0x4000, -0x2345, 0x9876}) {
    RefTrig t = reftrig(a);
    // The matrices take their cosine from fixsincos, so using t.cos could miss by a unit or two.
    Fixed s = t.sin, c = t.sincos_cos;
    FixMatrix m;
    fixmatrotx(m, a);
    expectmat(m, {{{0x10000, 0, 0}, {0, c, s}, {0, -s, c}}}, "rotx");
    fixmatroty(m, a);
    expectmat(m, {{{c, 0, -s}, {0, 0x10000, 0}, {s, 0, c}}}, "roty");
    fixmatrotz(m, a);
    expectmat(m, {{{c, s, 0}, {-s, c, 0}, {0, 0, 0x10000}}}, "rotz");
  }
  // A quarter turn about x takes +y to +z.
  FixMatrix m;
  fixmatrotx(m, 0x4000);
  FixVec y{0, 0x10000, 0}, out;
  // As the vector is a row, +y picks out the second matrix row, (0, c, s), which is (0, 0, 1.0) at
  // a quarter turn.
  fixvecmat(y, m, out);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(out.z, 0x10000);
  Math_Identity(m);
  expectmat(m, {{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x10000}}}, "identity");
}

TEST(FixMatrixOps, ProductRoundsEachTermAndAllowsAliasing) {
  // Rounded per product: 1 x 0.5 rounds to 1 twice, giving 2; rounding the
  // sum would give 1.
  FixMatrix a{{{1, 1, 0}, {0, 0, 0}, {0, 0, 0}}}, b{{{0x8000, 0, 0}, {0x8000, 0, 0}, {0, 0, 0}}}, out;
  fixmatmul(a, b, out);
  EXPECT_EQ(out.m[0][0], 2);

  Lcg g{8};
  for (int n = 0; n < 200; ++n) {
    FixMatrix x = randommat(g), y = randommat(g);
    FixMatrix want = refmatmul(x, y);
    fixmatmul(x, y, out);
    expectmat(out, want, "separate");
    // The output may be the first operand, the second or both. Writing elements directly would
    // spoil inputs still needed by later rows or columns, and each of these three calls would
    // expose that.
    FixMatrix ax = x;
    fixmatmul(ax, y, ax);
    expectmat(ax, want, "out = A");
    FixMatrix by = y;
    fixmatmul(x, by, by);
    expectmat(by, want, "out = B");
    FixMatrix sq = x;
    fixmatmul(sq, sq, sq);
    expectmat(sq, refmatmul(x, x), "out = A = B");
  }
}

TEST(FixMatrixOps, TransposeAddSubScale) {
  FixMatrix m{{{1, 2, 3}, {4, 5, 6}, {7, 8, INT32_MAX}}}, t;
  fixmattranspose(m, t);
  expectmat(t, {{{1, 4, 7}, {2, 5, 8}, {3, 6, INT32_MAX}}}, "transpose");
  fixmattranspose(m, m);
  expectmat(m, t, "transpose in place");

  FixMatrix one{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}, out;
  fixmatadd(m, one, out);
  expectmat(out, {{{2, 5, 8}, {3, 6, 9}, {4, 7, INT32_MIN}}}, "add wraps");
  // The output is also the first operand, and INT32_MIN - 1 wraps back to INT32_MAX, so m is
  // restored in full.
  fixmatsub(out, one, out);
  expectmat(out, m, "sub");
  FixMatrix s{{{0x20000, -3, 1}, {0, 0, 0}, {0, 0, 0x10000}}};
  fixmatscale(s, 0x8000, out);
  expectmat(out, {{{0x10000, -1, 1}, {0, 0, 0}, {0, 0, 0x8000}}}, "scale rounds");
}

// Four rounds of M <- M x (I + sum c_n D^n), D = M^T M - I.
FixMatrix reforthonormal(FixMatrix m) {
  FixMatrix id{{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}};
  for (int round = 0; round < 4; ++round) {
    FixMatrix t, d;
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) t.m[i][k] = m.m[k][i];
    d = refmatmul(t, m);
    for (int i = 0; i < 3; ++i) d.m[i][i] = low32(i64(d.m[i][i]) - 65536);
    FixMatrix acc = id, pw = id;
    // The coefficients are -1/8, 3/32 and -5/64, a quarter of the -1/2, 3/8 and -5/16 in the
    // series for (I + D)^(-1/2). A round therefore removes about a quarter of D, and four rounds
    // leave about 0.75^4 = 0.32 of it.
    for (int32_t coef : {-0x2000, 0x1800, -0x1400}) {
      pw = refmatmul(pw, d);
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) acc.m[i][k] = low32(i64(acc.m[i][k]) + refmul(pw.m[i][k], coef));
    }
    // The correction multiplies from the right because D was formed from the columns of M.
    m = refmatmul(m, acc);
  }
  return m;
}

TEST(FixMatrixOps, OrthonormalKeepsRotationsAndPullsOthersBack) {
  FixMatrix rx, ry, rz, rot;
  fixmatrotx(rx, 0x1357);
  fixmatroty(ry, -0x2468);
  fixmatrotz(rz, 0x3579);
  fixmatmul(rx, ry, rot);
  // The product is written over its own first operand, which fixmatmul has to allow.
  fixmatmul(rot, rz, rot);
  FixMatrix kept = rot;
  fixmatorthonormal(kept);
  expectmat(kept, reforthonormal(rot), "rotation");
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(kept.m[i][k] - rot.m[i][k]), 2) << i << k;

  // A rotation stretched by 3 percent and sheared: four rounds at about a
  // quarter each leave well under half the deviation.
  FixMatrix bent = rot;
  bent.m[0][0] += 0x800;
  bent.m[1][2] -= 0x600;
  bent.m[2][1] += 0x400;
  // 0x10800 is 1.03125, which stretches one element while the three offsets above add the shear.
  bent.m[2][2] = fixmul(bent.m[2][2], 0x10800);
  i64 before = deviation(bent);
  FixMatrix fixed = bent;
  fixmatorthonormal(fixed);
  expectmat(fixed, reforthonormal(bent), "bent");
  EXPECT_LT(deviation(fixed) * 2, before);
  EXPECT_GT(deviation(fixed), 0);  // four rounds do not finish the job

  Lcg g{9};
  for (int n = 0; n < 50; ++n) {
    // Each element is then moved by up to 0x800 either way, which is 1/32, so the result stays
    // close enough to a rotation for the short series to work.
    FixMatrix m = rot;
    for (auto& r : m.m)
      for (auto& e : r) e += int32_t(g.next() % 0x1001) - 0x800;
    FixMatrix got = m;
    fixmatorthonormal(got);
    expectmat(got, reforthonormal(m), "random");
  }
}

TEST(FixMatrixOps, AxisRotationAboutTheCoordinateAxesMatchesTheirMatrices) {
  for (int32_t i : {1, 100, 256, 300, 700, -5}) {
    FixMatrix want, got;
    // fixmataxisrot counts 1024 steps to a turn and fixmatrotx 65536, hence the factor 64. Such
    // angles fall exactly on table entries, so the matrices can be compared bit for bit.
    fixmatrotx(want, i * 64);
    fixmataxisrot(FixVec{0x10000, 0, 0}, i, got);
    expectmat(got, want, "x axis");
    fixmataxisrot(FixVec{0x123, 0, 0}, i, got);  // length does not matter
    expectmat(got, want, "short x axis");
    fixmatroty(want, i * 64);
    fixmataxisrot(FixVec{0, 0x50000, 0}, i, got);
    expectmat(got, want, "y axis");
    fixmatrotz(want, i * 64);
    fixmataxisrot(FixVec{0, 0, 0x7FFFFFFF}, i, got);
    expectmat(got, want, "z axis");
  }
  FixMatrix id, got;
  Math_Identity(id);
  fixmataxisrot(FixVec{1, 2, 3}, 0, got);
  expectmat(got, id, "angle 0");
  fixmataxisrot(FixVec{1, 2, 3}, 1024, got);
  expectmat(got, id, "full turn");
  // An axis without length has no direction, and the result has to be the identity whatever the
  // angle.
  fixmataxisrot(FixVec{0, 0, 0}, 77, got);
  expectmat(got, id, "zero axis");
}

TEST(FixMatrixOps, AxisRotationAboutAnyAxisKeepsTheAxis) {
  for (FixVec axis : {FixVec{0x10000, 0x20000, 0x30000}, FixVec{-0x5000, 0x100, 0x7000}, FixVec{3, -4, 5}}) {
    FixMatrix m;
    fixmataxisrot(axis, 123, m);
    // 64 raw units are about 0.001.
    EXPECT_LE(deviation(m), 64) << axis.x;
    FixVec out;
    fixvecmat(axis, m, out);
    long double len = std::sqrt((long double)axis.x * axis.x + (long double)axis.y * axis.y +
                                (long double)axis.z * axis.z);
    // A rotation leaves its own axis in place. The allowance grows with the axis length, and the
    // extra 2 covers rounding on short axes such as (3, -4, 5).
    EXPECT_NEAR(out.x, axis.x, len * 0.002L + 2);
    EXPECT_NEAR(out.y, axis.y, len * 0.002L + 2);
    EXPECT_NEAR(out.z, axis.z, len * 0.002L + 2);
    // The trace of a rotation by t is 1 + 2 cos t.
    long double trace = (long double)m.m[0][0] + m.m[1][1] + m.m[2][2];
    EXPECT_NEAR(trace / 65536, 1 + 2 * std::cos(2 * kPi * 123 / 1024), 0.003L);
  }
}

// ---- Projection ---------------------------------------------------------------

class FixProjection : public ::testing::Test {
 protected:
  // The projection functions work through one global state. It is reset before and after each test
  // because the tests change its scale, origin, aspect and behind flag.
  void SetUp() override { fixprojection = ProjectionState{}; }
  void TearDown() override { fixprojection = ProjectionState{}; }
};

TEST_F(FixProjection, DefaultWindowAndOrigin) {
  EXPECT_EQ(fixprojection.halfwidth, 160);
  EXPECT_EQ(fixprojection.halfheight, 100);
  EXPECT_EQ(fixprojection.centrex, 160);
  EXPECT_EQ(fixprojection.centrey, 100);
  EXPECT_EQ(fixprojection.aspect, 0x10000);
  setprojectionorigin(20, 30);
  // The origin is an offset from the middle of the window: 160 + 20 = 180 and 100 + 30 = 130.
  EXPECT_EQ(fixprojection.centrex, 180);
  EXPECT_EQ(fixprojection.centrey, 130);
}

TEST_F(FixProjection, DegreesScalesAndPoints) {
  // 30 and 20 degrees are 85 and 56 on the 1024 scale.
  setprojectiondeg(30, 20, 640, 480);
  // 30 x 1024 / 360 = 85.3 and 20 x 1024 / 360 = 56.9; both are truncated.
  EXPECT_EQ(fixprojection.hangle, 85);
  EXPECT_EQ(fixprojection.vangle, 56);
  EXPECT_EQ(fixprojection.halfwidth, 320);
  EXPECT_EQ(fixprojection.halfheight, 240);
  // Entry 171 is 256 - 85, so this is half the width times cosine over sine of the horizontal
  // angle. The vertical scale is built the same way from 200 = 256 - 56 and negated, so that a
  // larger y gives a smaller screen row.
  int32_t hs = 320 * ref().sine[171] / ref().sine[85];
  int32_t vs = -(240 * ref().sine[200] / ref().sine[56]);
  EXPECT_EQ(fixprojection.hscale, hs);
  EXPECT_EQ(fixprojection.vscale, vs);
  setprojectionorigin(10, 5);

  int32_t sx, sy;
  projectpoint(FixVec{0x10000, -0x20000, 0xA0000}, sx, sy);
  EXPECT_EQ(sx, i64(0x10000) * hs / 0xA0000 + 330);
  EXPECT_EQ(sy, i64(-0x20000) * vs / 0xA0000 + 245);
  EXPECT_EQ(fixprojection.behind, 0);
  // 32-bit products wrap, as they always did.
  projectpoint(FixVec{0x1000000, 0, 0x10000}, sx, sy);
  // Multiplying by 2^24 keeps only the low 8 bits of the scale in a 32-bit product, so the screen
  // position is the wrapped one.
  EXPECT_EQ(sx, wrapmul(0x1000000, hs) / 0x10000 + 330);
  EXPECT_EQ(sy, 245);
}

TEST_F(FixProjection, PointsAtOrBehindTheEye) {
  setprojectiondeg(45, 30, 320, 200);
  int32_t sx = 0, sy = 0;
  projectpoint(FixVec{100, 100, 0}, sx, sy);
  // At z = 0 there is nothing to divide by, so both coordinates get the marker value and the
  // behind flag is raised.
  EXPECT_EQ(sx, int32_t(0x80000000));
  EXPECT_EQ(sy, int32_t(0x80000000));
  EXPECT_EQ(fixprojection.behind, 1);
  fixprojection.behind = 0;
  projectpoint(FixVec{0, 0, -5}, sx, sy);
  EXPECT_EQ(sx, kBehindEye);
  EXPECT_EQ(fixprojection.behind, 1);
  projectpoint(FixVec{0, 0, 5}, sx, sy);  // the flag stays until cleared
  EXPECT_EQ(sx, 160);
  EXPECT_EQ(fixprojection.behind, 1);
}

TEST_F(FixProjection, VerticalScaleFromAspectAndDegenerateAngles) {
  setprojection(128, 0, 320, 200);
  int32_t hs = 160 * ref().sine[128] / ref().sine[128];
  EXPECT_EQ(fixprojection.hscale, hs);
  EXPECT_EQ(fixprojection.vscale, -hs);
  // A vertical angle of 0 asks for the scale to follow from the horizontal one and the aspect, and
  // the angle is then worked back from that scale and half the height. With hs = 160 the ratio 100
  // / 160 gives 91, the swap makes it 256 - 91 = 165, and the negative scale gives -165.
  EXPECT_EQ(fixprojection.vangle, refatan2tab(-hs, 100));
  fixprojection.aspect = 0x8000;
  setprojection(128, 0, 320, 200);
  // The aspect was set before the call and must survive it: 0.5 halves the scale from -160 to -80.
  EXPECT_EQ(fixprojection.vscale, -(hs / 2));

  // A zero sine saturates instead of dividing by zero.
  setprojection(0, 512, 320, 200);
  EXPECT_EQ(fixprojection.hscale, INT32_MAX);
  // At half a turn the sine is 0 and the cosine negative, so the quotient saturates to INT32_MIN,
  // and negating that wraps to itself. Only INT32_MIN has this magnitude.
  EXPECT_EQ(magnitude(fixprojection.vscale), 0x80000000u);
  setprojection(512, 1024, 320, 200);
  EXPECT_EQ(fixprojection.hscale, INT32_MIN);
}

// ---- 64-bit integer operations ------------------------------------------------

TEST(Fix64, OperationsAndTheirLimits) {
  EXPECT_EQ(mul64u(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFE00000001ull);
  EXPECT_EQ(mul64s(-2, 3), -6);
  EXPECT_EQ(mul64s(INT32_MIN, INT32_MIN), i64(1) << 62);
  // 5 x 2^32 + 7 is 21474836487, so the quotient is 2147483648 with remainder 7. It needs all 32
  // bits and would be negative if read as signed.
  EXPECT_EQ(div64u((uint64_t(5) << 32) + 7, 10), 2147483648u);
  EXPECT_EQ(rem64u((uint64_t(5) << 32) + 7, 10), 7u);
  // 10 x 2^32 / 10 is 2^32, one more than fits, so the quotient saturates.
  EXPECT_EQ(div64u(uint64_t(10) << 32, 10), 0xFFFFFFFFu);  // high word not below d
  EXPECT_EQ(div64u(5, 0), 0xFFFFFFFFu);
  EXPECT_EQ(rem64u(5, 0), 0u);
  EXPECT_EQ(div64s(-7, 2), -3);
  // Truncating toward zero gives the remainder the sign of the dividend: -7 = 2 x -3 - 1, and 7 =
  // -2 x -3 + 1.
  EXPECT_EQ(rem64s(-7, 2), -1);
  EXPECT_EQ(div64s(7, -2), -3);
  EXPECT_EQ(rem64s(7, -2), 1);
  EXPECT_EQ(div64s(-(i64(1) << 31), 1), INT32_MIN);
  // -2^31 still fits and is returned exactly, while +2^31 is one too large and saturates.
  EXPECT_EQ(div64s(i64(1) << 31, 1), INT32_MAX);
  // The quotient 2^63 does not fit even in 64 bits and would be undefined in plain C++, so it
  // needs its own path. The remainder is 0.
  EXPECT_EQ(div64s(INT64_MIN, -1), INT32_MAX);
  EXPECT_EQ(rem64s(INT64_MIN, -1), 0);
  EXPECT_EQ(div64s(-5, 0), INT32_MIN);
  EXPECT_EQ(add64(INT64_MAX, 1), INT64_MIN);
  EXPECT_EQ(neg64(INT64_MIN), INT64_MIN);
  EXPECT_EQ(neg64(5), -5);
  EXPECT_EQ(widen64(-1, 0), -1);
  // The sign is extended to 64 bits before the shift, so the upper half is filled correctly for
  // negative values.
  EXPECT_EQ(widen64(-1, 32), -(i64(1) << 32));
  EXPECT_EQ(widen64(5, 32), i64(5) << 32);
  EXPECT_EQ(shl64(-1, 63), INT64_MIN);
  EXPECT_EQ(shr64(UINT64_MAX, 60), 15u);
  EXPECT_EQ(sar64(-16, 2), -4);
}

}  // namespace
