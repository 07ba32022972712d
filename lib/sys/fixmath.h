// 16.16 fixed-point maths: products, quotients, roots, trigonometry on two
// angle scales, 3x3 matrices and the point projection.
//
// Every result is bit-exact: linked races and replays compare simulation
// state between machines, so nothing here may use floating point, and every
// overflow wraps exactly as 32-bit two's complement (the helpers below do it
// through unsigned arithmetic, so the code means the same with or without
// -fwrapv). Right shifts of negative values are arithmetic.
#pragma once

#include <cstdint>

// Signed 32-bit, 16 fractional bits (1.0 = 0x10000).
using Fixed = int32_t;
// 0x10000 a full turn; only the low 16 bits count.
using Angle16 = int32_t;
// 1024 a full turn; results in -512..512.
using Angle1024 = int32_t;

constexpr Fixed kFixOne = 0x10000;

struct FixVec {
  Fixed x, y, z;
};

// Three rows of three; a vector is a row multiplied from the left (v x M).
struct FixMatrix {
  Fixed m[3][3];
};

static_assert(sizeof(FixVec) == 12);
static_assert(sizeof(FixMatrix) == 36);

// ---- Wrapping 32-bit arithmetic ---------------------------------------------

constexpr int32_t wrapadd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
constexpr int32_t wrapsub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
constexpr int32_t wrapmul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
constexpr int32_t wrapneg(int32_t a) { return int32_t(0u - uint32_t(a)); }
// Shift left by n (0..31), bits past bit 31 lost.
constexpr int32_t wrapshl(int32_t a, int n) { return int32_t(uint32_t(a) << (n & 31)); }
// Arithmetic shift right by n (0..31): toward minus infinity.
constexpr int32_t sar(int32_t a, int n) { return a >> (n & 31); }
// Magnitude as an unsigned value (0x80000000 for the most negative value).
constexpr uint32_t magnitude(int32_t a) { return a < 0 ? 0u - uint32_t(a) : uint32_t(a); }
// Division truncating toward zero. A zero divisor saturates (the largest
// value of the dividend's sign, 0 for 0); the most negative value over -1
// wraps to itself.
constexpr int32_t wrapdiv(int32_t a, int32_t b) {
  if (b == 0) return a > 0 ? INT32_MAX : (a < 0 ? INT32_MIN : 0);
  if (b == -1) return wrapneg(a);
  return a / b;
}

// ---- Shared rules -------------------------------------------------------------

// Rounded product: (a x b + 0x8000) >> 16 on the 64-bit product, low 32 bits.
constexpr Fixed fixmul(Fixed a, Fixed b) {
  return Fixed(uint32_t(uint64_t((int64_t(a) * b + 0x8000) >> 16)));
}

// (a << 16) / b truncated toward zero, low 32 bits. This equals the text-book
// (a / b) << 16 plus ((a mod b) x 65536) / b, in one 64-bit division.
// A zero divisor saturates like wrapdiv.
constexpr Fixed fixdiv(Fixed a, Fixed b) {
  if (b == 0) return a > 0 ? INT32_MAX : (a < 0 ? INT32_MIN : 0);
  return Fixed(uint32_t(uint64_t((int64_t(a) * 65536) / b)));
}

// fixdiv with the remainder of the 64-bit division (a x 65536 - q x b, which
// always fits). A zero divisor saturates the quotient and leaves remainder 0.
Fixed fixdivrem(Fixed a, Fixed b, Fixed& rem);

// Square root of x read as unsigned, as a Fixed: one chord of a 33-row table
// per octave, within about 0.83 percent. 0 for 0.
Fixed fixsqrt(uint32_t x);

// ---- Tables -------------------------------------------------------------------

// Quarter sine: t[k] = sin(k x 90/256 degrees) in Fixed.
extern const int32_t fixsinetab[257];
// round(atan(k / 256) in 1024ths of a turn), k = 0..256.
extern const uint8_t fixatanbytes[257];
// round(atan(k / 256) in 65536ths of a turn), k = 0..256, then 8192 again.
extern const int32_t fixatanwords[258];
// round(asin(k x 128 / 65536) in 1024ths of a turn), k = 0..511.
extern const uint8_t fixasinbytes[512];
// Square-root chords: {slope, offset} for a value whose top bit is bit k.
extern const uint32_t fixsqrttab[33][2];

// ---- Angles and trigonometry -----------------------------------------------------

Fixed fixsin(Angle16 a);
Fixed fixcos(Angle16 a);
// Sine as fixsin; the cosine's correction is rounded the other way, so it
// may differ from fixcos by up to two units.
void fixsincos(Angle16 a, Fixed& s, Fixed& c);
// Table values of an Angle1024, no interpolation.
void fixsincostab(Angle1024 i, Fixed& s, Fixed& c);
// Angle of the direction (b, a): 0 along +b, 0x4000 along +a, -0x8000..0x8000.
Angle16 fixatan2(Fixed a, Fixed b);
// The same on the 1024 scale, straight from the byte table.
Angle1024 fixatan2tab(Fixed a, Fixed b);
// Arc sine of a Fixed sine, -256..256.
Angle1024 fixasin(Fixed s);
Angle1024 fixacos(Fixed x);
// fixasin(a / b) for b above 0, clamped to -256..256 outside -b..b.
Angle1024 fixasinratio(Fixed a, Fixed b);
// a - b brought into -512..512, for a and b in -512..511.
Angle1024 Math_AngleDiff(Angle1024 a, Angle1024 b);

// ---- Vectors --------------------------------------------------------------------

// Scales v to length 1.0 and returns the new z; a vector whose squares
// round to 0 stays as it is and gives 0. From length 256.0 up, where the
// squares no longer fit 32 bits, it works as Math_NormalizeLarge.
Fixed Math_Normalize(FixVec& v);
// The same for vectors of any size: halves a copy until its squares fit,
// then divides by the length. Returns the new z (0, v unchanged, when the
// squares round to 0).
Fixed Math_NormalizeLarge(FixVec& v);
// Each component clamped to -1.0..1.0.
void Math_ClampUnit(FixVec& v);
// Squared length; saturates at 0xFFFFFFFF when it does not fit.
uint32_t Math_LengthSquared(const FixVec& v);
// Length; saturates at 0x7FFFFFFF when it does not fit.
Fixed Math_Length(const FixVec& v);
// Rotates (x, z) by a 24-bit angle (0x1000000 a full turn).
void Math_Rotate2D(Fixed x, Fixed z, int32_t angle, Fixed& outx, Fixed& outz);
// sqrt(a^2 + b^2) for a, b >= 0 by shifts and adds only.
Fixed Math_Hypot(Fixed a, Fixed b);
// Distance estimates without multiplication: max + min / 4 per pair.
Fixed Math_ApproxDist(const FixVec& p, const FixVec& q);
Fixed Math_ApproxDistXZ(const FixVec& p, const FixVec& q);
// a + (b - a) x t, rounded.
Fixed fixlerp(Fixed a, Fixed b, Fixed t);
// out = v x M; each sum of three products is taken in 64 bits and shifted
// without rounding. out may be v.
void fixvecmat(const FixVec& v, const FixMatrix& m, FixVec& out);

// ---- Matrices -----------------------------------------------------------------

void Math_Identity(FixMatrix& m);
void fixmatrotx(FixMatrix& m, Angle16 a);
void fixmatroty(FixMatrix& m, Angle16 a);
void fixmatrotz(FixMatrix& m, Angle16 a);
// out = A x B, each product rounded on its own; out may be A or B.
void fixmatmul(const FixMatrix& a, const FixMatrix& b, FixMatrix& out);
// out may be m.
void fixmattranspose(const FixMatrix& m, FixMatrix& out);
void fixmatadd(const FixMatrix& a, const FixMatrix& b, FixMatrix& out);
void fixmatsub(const FixMatrix& a, const FixMatrix& b, FixMatrix& out);
void fixmatscale(const FixMatrix& a, Fixed s, FixMatrix& out);
// Pulls m back toward a rotation: four rounds of a truncated inverse
// square-root series.
void fixmatorthonormal(FixMatrix& m);
// Rotation by the Angle1024 i about axis (any length; the unit matrix for
// i = 0 or a zero axis).
void fixmataxisrot(const FixVec& axis, Angle1024 i, FixMatrix& out);

// ---- Projection ---------------------------------------------------------------

struct ProjectionState {
  int32_t left = 0;
  int32_t top = 0;
  int32_t halfwidth = 160;
  int32_t halfheight = 100;
  int32_t centrex = 160;
  int32_t centrey = 100;
  int32_t hscale = 0;
  int32_t vscale = 0;
  Angle1024 hangle = 0;
  Angle1024 vangle = 0;
  Fixed aspect = kFixOne;
  // Set by projectpoint when a point lay behind the eye; the caller clears it.
  int32_t behind = 0;
};

// The library's one projection.
extern ProjectionState fixprojection;

// Both screen coordinates of a point at or behind the eye.
constexpr int32_t kBehindEye = INT32_MIN;

void setprojectionorigin(int32_t left, int32_t top);
// h, v are Angle1024 half-angles; a zero sine (a multiple of 512) gives a
// saturated scale rather than a division fault. v = 0 derives the vertical
// scale from the horizontal one and the aspect.
void setprojection(Angle1024 h, Angle1024 v, int32_t width, int32_t height);
void setprojectiondeg(int32_t h, int32_t v, int32_t width, int32_t height);
// Screen position of p; a point at or behind the eye gives kBehindEye for
// both and sets the behind flag. Products and quotients are 32-bit and wrap.
void projectpoint(const FixVec& p, int32_t& sx, int32_t& sy);

// ---- 64-bit integer operations ------------------------------------------------

uint64_t mul64u(uint32_t a, uint32_t b);
int64_t mul64s(int32_t a, int32_t b);
// floor(n / d); the high word of n must be below d, else 0xFFFFFFFF.
uint32_t div64u(uint64_t n, uint32_t d);
// Quotient truncated toward zero; saturates when it does not fit 32 bits
// (or d is 0).
int32_t div64s(int64_t n, int32_t d);
// The remainder n - quotient x d of the truncating division (0 when d is 0).
uint32_t rem64u(uint64_t n, uint32_t d);
int32_t rem64s(int64_t n, int32_t d);
int64_t add64(int64_t a, int64_t b);
int64_t neg64(int64_t a);
// a x 2^n into 64 bits (sign-extended), n 0..32.
int64_t widen64(int32_t a, int n);
int64_t shl64(int64_t a, int n);
uint64_t shr64(uint64_t a, int n);
int64_t sar64(int64_t a, int n);
