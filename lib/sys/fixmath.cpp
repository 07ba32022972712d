/*
 * Does signed fixed-point maths with 16 fraction bits, so 65536 is 1.0, using tables and integer
 * operations. Angles come in two scales, 1024 or 65536 to a turn: the coarse ones index the tables
 * directly, and the fine ones add an interpolation or a correction. The vector code halves large
 * inputs until their squares fit 32 bits, takes a table-based root and then undoes or cancels the
 * halving. Matrices act on row vectors, and the rotation builders and the product follow that
 * convention. The projection functions share one state record: setprojection and
 * setprojectionorigin fill it, and projectpoint reads its scales and centre for each point.
 */
#include "lib/sys/fixmath.h"

#include <bit>

// ---- Tables -------------------------------------------------------------------

// floor(65536 x sin(k x pi / 512)), except entries 105, 142, 144 and 222,
// which are one lower (the values lie just above whole numbers).
const int32_t fixsinetab[257] = {
    0, 402, 804, 1206, 1608, 2010, 2412, 2814, 3215, 3617,
    4018, 4420, 4821, 5222, 5622, 6023, 6423, 6823, 7223, 7623,
    8022, 8421, 8819, 9218, 9616, 10013, 10410, 10807, 11204, 11600,
    11995, 12390, 12785, 13179, 13573, 13966, 14359, 14751, 15142, 15533,
    15923, 16313, 16702, 17091, 17479, 17866, 18253, 18638, 19024, 19408,
    19792, 20175, 20557, 20938, 21319, 21699, 22078, 22456, 22833, 23210,
    23586, 23960, 24334, 24707, 25079, 25450, 25820, 26189, 26557, 26925,
    27291, 27656, 28020, 28383, 28745, 29105, 29465, 29824, 30181, 30538,
    30893, 31247, 31600, 31952, 32302, 32651, 32999, 33346, 33692, 34036,
    34379, 34721, 35061, 35400, 35738, 36074, 36409, 36743, 37075, 37406,
    37736, 38064, 38390, 38716, 39039, 39361, 39682, 40002, 40319, 40636,
    40950, 41263, 41575, 41885, 42194, 42501, 42806, 43110, 43412, 43712,
    44011, 44308, 44603, 44897, 45189, 45480, 45768, 46055, 46340, 46624,
    46906, 47186, 47464, 47740, 48015, 48288, 48558, 48828, 49095, 49360,
    49624, 49886, 50145, 50403, 50659, 50914, 51166, 51416, 51665, 51911,
    52155, 52398, 52639, 52877, 53114, 53348, 53581, 53811, 54040, 54266,
    54491, 54713, 54933, 55152, 55368, 55582, 55794, 56004, 56212, 56417,
    56621, 56822, 57022, 57219, 57414, 57606, 57797, 57986, 58172, 58356,
    58538, 58718, 58895, 59070, 59243, 59414, 59583, 59749, 59913, 60075,
    60235, 60392, 60547, 60700, 60850, 60998, 61144, 61288, 61429, 61568,
    61705, 61839, 61971, 62100, 62228, 62353, 62475, 62596, 62714, 62829,
    62942, 63053, 63162, 63268, 63371, 63473, 63571, 63668, 63762, 63854,
    63943, 64030, 64114, 64197, 64276, 64353, 64428, 64501, 64571, 64638,
    64703, 64766, 64826, 64884, 64939, 64992, 65043, 65091, 65136, 65179,
    65220, 65258, 65294, 65327, 65358, 65386, 65412, 65436, 65457, 65475,
    65491, 65505, 65516, 65524, 65531, 65534, 65536,
};

// Entry k is the arc tangent of k/256 in 1024ths of a turn, rounded. The last entry, 128, is an
// eighth of a turn; it is reachable because fixatan2tab rounds its index up to 256.
const uint8_t fixatanbytes[257] = {
    0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9, 10,
    10, 11, 11, 12, 13, 13, 14, 15, 15, 16, 16, 17, 18, 18, 19, 20,
    20, 21, 22, 22, 23, 23, 24, 25, 25, 26, 27, 27, 28, 28, 29, 30,
    30, 31, 31, 32, 33, 33, 34, 34, 35, 36, 36, 37, 38, 38, 39, 39,
    40, 41, 41, 42, 42, 43, 44, 44, 45, 45, 46, 46, 47, 48, 48, 49,
    49, 50, 51, 51, 52, 52, 53, 53, 54, 55, 55, 56, 56, 57, 57, 58,
    58, 59, 60, 60, 61, 61, 62, 62, 63, 63, 64, 65, 65, 66, 66, 67,
    67, 68, 68, 69, 69, 70, 70, 71, 71, 72, 72, 73, 74, 74, 75, 75,
    76, 76, 77, 77, 78, 78, 79, 79, 80, 80, 81, 81, 82, 82, 83, 83,
    84, 84, 84, 85, 85, 86, 86, 87, 87, 88, 88, 89, 89, 90, 90, 91,
    91, 91, 92, 92, 93, 93, 94, 94, 95, 95, 96, 96, 96, 97, 97, 98,
    98, 99, 99, 99, 100, 100, 101, 101, 102, 102, 102, 103, 103, 104, 104, 104,
    105, 105, 106, 106, 106, 107, 107, 108, 108, 108, 109, 109, 110, 110, 110, 111,
    111, 112, 112, 112, 113, 113, 113, 114, 114, 115, 115, 115, 116, 116, 116, 117,
    117, 118, 118, 118, 119, 119, 119, 120, 120, 120, 121, 121, 121, 122, 122, 122,
    123, 123, 123, 124, 124, 124, 125, 125, 125, 126, 126, 126, 127, 127, 127, 128,
    128,
};

// The 258th word lets an interpolation read one past the last angle.
const int32_t fixatanwords[258] = {
    0, 41, 81, 122, 163, 204, 244, 285, 326, 367, 407, 448,
    489, 529, 570, 610, 651, 692, 732, 773, 813, 854, 894, 935,
    975, 1015, 1056, 1096, 1136, 1177, 1217, 1257, 1297, 1337, 1377, 1417,
    1457, 1497, 1537, 1577, 1617, 1656, 1696, 1736, 1775, 1815, 1854, 1894,
    1933, 1973, 2012, 2051, 2090, 2129, 2168, 2207, 2246, 2285, 2324, 2363,
    2401, 2440, 2478, 2517, 2555, 2594, 2632, 2670, 2708, 2746, 2784, 2822,
    2860, 2897, 2935, 2973, 3010, 3047, 3085, 3122, 3159, 3196, 3233, 3270,
    3307, 3344, 3380, 3417, 3453, 3490, 3526, 3562, 3599, 3635, 3670, 3706,
    3742, 3778, 3813, 3849, 3884, 3920, 3955, 3990, 4025, 4060, 4095, 4129,
    4164, 4199, 4233, 4267, 4302, 4336, 4370, 4404, 4438, 4471, 4505, 4539,
    4572, 4605, 4639, 4672, 4705, 4738, 4771, 4803, 4836, 4869, 4901, 4933,
    4966, 4998, 5030, 5062, 5094, 5125, 5157, 5188, 5220, 5251, 5282, 5313,
    5344, 5375, 5406, 5437, 5467, 5498, 5528, 5559, 5589, 5619, 5649, 5679,
    5708, 5738, 5768, 5797, 5826, 5856, 5885, 5914, 5943, 5972, 6000, 6029,
    6058, 6086, 6114, 6142, 6171, 6199, 6227, 6254, 6282, 6310, 6337, 6365,
    6392, 6419, 6446, 6473, 6500, 6527, 6554, 6580, 6607, 6633, 6660, 6686,
    6712, 6738, 6764, 6790, 6815, 6841, 6867, 6892, 6917, 6943, 6968, 6993,
    7018, 7043, 7068, 7092, 7117, 7141, 7166, 7190, 7214, 7238, 7262, 7286,
    7310, 7334, 7358, 7381, 7405, 7428, 7451, 7475, 7498, 7521, 7544, 7566,
    7589, 7612, 7635, 7657, 7679, 7702, 7724, 7746, 7768, 7790, 7812, 7834,
    7856, 7877, 7899, 7920, 7942, 7963, 7984, 8005, 8026, 8047, 8068, 8089,
    8110, 8131, 8151, 8172, 8192, 8192,
};

// Entry k is the arc sine of k/512 in 1024ths of a turn, rounded: entry 256 (sine 0.5) is 85, or
// 30 degrees. There is no entry for a sine of 1, so fixasin supplies that 256 itself.
const uint8_t fixasinbytes[512] = {
    0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5,
    5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10,
    10, 11, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15,
    15, 16, 16, 16, 17, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20,
    20, 21, 21, 21, 22, 22, 22, 23, 23, 23, 24, 24, 24, 25, 25, 25,
    26, 26, 26, 27, 27, 27, 28, 28, 28, 28, 29, 29, 29, 30, 30, 30,
    31, 31, 31, 32, 32, 32, 33, 33, 33, 34, 34, 34, 35, 35, 35, 36,
    36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 40, 40, 40, 41, 41,
    41, 42, 42, 42, 42, 43, 43, 43, 44, 44, 44, 45, 45, 45, 46, 46,
    46, 47, 47, 47, 48, 48, 48, 49, 49, 49, 50, 50, 50, 51, 51, 51,
    52, 52, 52, 53, 53, 53, 54, 54, 54, 55, 55, 55, 56, 56, 57, 57,
    57, 58, 58, 58, 59, 59, 59, 60, 60, 60, 61, 61, 61, 62, 62, 62,
    63, 63, 63, 64, 64, 64, 65, 65, 65, 66, 66, 66, 67, 67, 67, 68,
    68, 69, 69, 69, 70, 70, 70, 71, 71, 71, 72, 72, 72, 73, 73, 73,
    74, 74, 75, 75, 75, 76, 76, 76, 77, 77, 77, 78, 78, 78, 79, 79,
    80, 80, 80, 81, 81, 81, 82, 82, 82, 83, 83, 84, 84, 84, 85, 85,
    85, 86, 86, 86, 87, 87, 88, 88, 88, 89, 89, 89, 90, 90, 91, 91,
    91, 92, 92, 92, 93, 93, 94, 94, 94, 95, 95, 95, 96, 96, 97, 97,
    97, 98, 98, 99, 99, 99, 100, 100, 100, 101, 101, 102, 102, 102, 103, 103,
    104, 104, 104, 105, 105, 106, 106, 106, 107, 107, 108, 108, 108, 109, 109, 110,
    110, 110, 111, 111, 112, 112, 112, 113, 113, 114, 114, 115, 115, 115, 116, 116,
    117, 117, 118, 118, 118, 119, 119, 120, 120, 120, 121, 121, 122, 122, 123, 123,
    124, 124, 124, 125, 125, 126, 126, 127, 127, 128, 128, 128, 129, 129, 130, 130,
    131, 131, 132, 132, 133, 133, 133, 134, 134, 135, 135, 136, 136, 137, 137, 138,
    138, 139, 139, 140, 140, 141, 141, 142, 142, 143, 143, 144, 144, 145, 145, 146,
    146, 147, 147, 148, 148, 149, 149, 150, 150, 151, 151, 152, 152, 153, 153, 154,
    155, 155, 156, 156, 157, 157, 158, 158, 159, 160, 160, 161, 161, 162, 162, 163,
    164, 164, 165, 165, 166, 167, 167, 168, 169, 169, 170, 170, 171, 172, 172, 173,
    174, 174, 175, 176, 176, 177, 178, 178, 179, 180, 180, 181, 182, 183, 183, 184,
    185, 186, 186, 187, 188, 189, 190, 190, 191, 192, 193, 194, 195, 195, 196, 197,
    198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 213, 214,
    215, 216, 218, 219, 221, 222, 224, 225, 227, 229, 231, 233, 236, 238, 242, 246,
};

// Row k: 65536 x the chord slope of the root over [2^k, 2^(k+1)), and an
// offset set about 1.4 percent above the chord's intercept to centre the
// error.
const uint32_t fixsqrttab[33][2] = {
    {6949350, 152}, {4913933, 215}, {3474675, 304},
    {2456966, 430}, {1737338, 608}, {1228483, 860},
    {868669, 1217}, {614242, 1721}, {434334, 2433},
    {307121, 3441}, {217167, 4867}, {153560, 6883},
    {108584, 9734}, {76780, 13765}, {54292, 19467},
    {38390, 27531}, {27146, 38934}, {19195, 55061},
    {13573, 77868}, {9598, 110122}, {6786, 155736},
    {4799, 220244}, {3393, 311472}, {2399, 440488},
    {1697, 622945}, {1200, 880977}, {848, 1245890},
    {600, 1761954}, {424, 2491779}, {300, 3523908},
    {212, 4983558}, {150, 7047816}, {106, 9967116},
};

// ---- Shared rules -------------------------------------------------------------

Fixed fixdivrem(Fixed a, Fixed b, Fixed& rem) {
  // A zero divisor leaves no remainder to report, and the quotient is whatever fixdiv gives for
  // it.
  if (b == 0) {
    rem = 0;
    return fixdiv(a, b);
  }
  // The dividend is widened first, so its 16 added fraction bits cannot overflow. The remainder
  // takes the sign of a and is in units of 1/65536 of a's last place: a = 1, b = 3 gives 65536 / 3
  // = 21845 with remainder 1.
  int64_t n = int64_t(a) * 65536;
  rem = Fixed(n % b);
  // A quotient too large for 32 bits keeps its low 32 bits.
  return Fixed(uint32_t(uint64_t(n / b)));
}

Fixed fixsqrt(uint32_t x) {
  // Zero has no top bit, so the row index would be -1.
  if (x == 0) return 0;
  const uint32_t* row = fixsqrttab[std::bit_width(x) - 1];
  return Fixed(uint32_t((uint64_t(x) * row[0]) >> 16) + row[1]);
}

// ---- Angles and trigonometry -----------------------------------------------------

namespace {

// Table sine and cosine of an Angle1024 (any int; bits 8-9 pick the quarter).
Fixed sn(int32_t i) {
  // Masking and shifting also work for negative angles in two's complement: -1 gives j = 255 in
  // quarter 3, hence -fixsinetab[1] = -402.
  int32_t j = i & 0xFF;
  switch ((i >> 8) & 3) {
    case 0: return fixsinetab[j];
    // The odd quarters read the table backwards. With j = 0 this reads entry 256, the peak of
    // 65536, which is why the table has 257 entries.
    case 1: return fixsinetab[256 - j];
    case 2: return -fixsinetab[j];
    default: return -fixsinetab[256 - j];
  }
}

// The cosine is the sine a quarter turn further on.
Fixed cs(int32_t i) { return sn(wrapadd(i, 256)); }

// The remainder below one table step, as radians scaled by 2^23.
int32_t steprad(Angle16 a) { return ((a & 63) * 411774) >> 9; }

}  // namespace

// Takes the table value at the step below and adds the slope times the remaining angle, from sin(i
// + d) ~ sin(i) + d cos(i). The slope drops two bits so that the product stays in 32 bits: at most
// 16384 x 50667, about 830 million. That leaves 14 + 23 fraction bits, and the shift by 21 returns
// to 16.
Fixed fixsin(Angle16 a) {
  int32_t i = a >> 6, d = steprad(a);
  return sn(i) + (((cs(i) >> 2) * d) >> 21);
}

// Same scheme as fixsin, with -sin as the slope of the cosine.
Fixed fixcos(Angle16 a) {
  int32_t i = a >> 6, d = steprad(a);
  return cs(i) + (((-sn(i)) >> 2) * d >> 21);
}

// Looks up both table values once and uses each as the other's slope. The cosine subtracts a
// rounded-down product where fixcos adds a negated one, so the two can differ in the last place:
// angle 65 gives 65534 here and 65533 from fixcos.
void fixsincos(Angle16 a, Fixed& s, Fixed& c) {
  int32_t i = a >> 6, d = steprad(a);
  Fixed si = sn(i), co = cs(i);
  s = si + (((co >> 2) * d) >> 21);
  c = co - (((si >> 2) * d) >> 21);
}

void fixsincostab(Angle1024 i, Fixed& s, Fixed& c) {
  s = sn(i);
  c = cs(i);
}

namespace {

// Octant of the direction (b, a) for the two arc tangents.
struct Octant {
  bool equal, swapped, bneg, aneg;
  uint32_t q;  // floor(smaller x 2^32 / larger), when not equal
};

// Here a is the sine side and b the cosine side. Dividing the smaller magnitude by the larger
// keeps the ratio below 1, so one table covering an eighth of a turn serves all directions.
Octant octant(Fixed a, Fixed b) {
  Octant o{};
  o.bneg = b < 0;
  o.aneg = a < 0;
  uint32_t ma = magnitude(a), mb = magnitude(b);
  // Equal magnitudes would give a ratio of exactly 1, which does not fit q. The zero vector also
  // lands here, so both arc tangents return an eighth of a turn for (0, 0).
  if (ma == mb) {
    o.equal = true;
    return o;
  }
  o.swapped = ma > mb;
  uint32_t n = o.swapped ? mb : ma, m = o.swapped ? ma : mb;
  o.q = div64u(uint64_t(widen64(int32_t(n), 32)), m);  // n < m <= 2^31
  return o;
}

// Places the first-octant angle v by the octant; quarter is a quarter turn.
int32_t place(const Octant& o, int32_t v, int32_t quarter) {
  // Swapped means the table angle was measured from the a axis, so it is taken from or added to a
  // quarter turn. The results run from minus to plus half a turn; a = 0 with negative b gives plus
  // half.
  bool sw = o.swapped && !o.equal;
  if (!o.aneg) {
    if (!o.bneg) return sw ? quarter - v : v;
    return sw ? v + quarter : 2 * quarter - v;
  }
  if (!o.bneg) return sw ? v - quarter : -v;
  return sw ? -v - quarter : v - 2 * quarter;
}

}  // namespace

// The top 8 bits of the ratio pick the table entry and the next 16 interpolate to the following
// one. For (1, 2) the ratio is 0.5, k = 128 and the result 4836; for (2, 1) the octant is swapped
// and the result is 16384 - 4836 = 11548.
Angle16 fixatan2(Fixed a, Fixed b) {
  Octant o = octant(a, b);
  int32_t v = 0x2000;
  if (!o.equal) {
    uint32_t k = o.q >> 24;
    int32_t w0 = fixatanwords[k], w1 = fixatanwords[k + 1];
    v = w0 + (((w1 - w0) * int32_t((o.q >> 8) & 0xFFFF)) >> 16);
  }
  return place(o, v, 0x4000);
}

Angle1024 fixatan2tab(Fixed a, Fixed b) {
  Octant o = octant(a, b);
  int32_t v = 128;
  // Bit 23 rounds the index to the nearest entry instead of interpolating. A ratio of 0.5 gives
  // entry 128, which is 76.
  if (!o.equal) v = fixatanbytes[(o.q >> 24) + ((o.q >> 23) & 1)];
  return place(o, v, 256);
}

Angle1024 fixasin(Fixed s) {
  uint32_t m = magnitude(s);
  int32_t v;
  if (m <= 64000) {
    // Bit 6 rounds to the nearest of the 512 steps. At the limit of 64000 the index is 500, so
    // this branch stays inside the table.
    v = fixasinbytes[(m >> 7) + ((m >> 6) & 1)];
  } else if (m >= 65536) {
    // Sines at or beyond 1 in magnitude are clamped to a quarter turn.
    v = 256;
  } else {
    // Near 1 the table is too coarse: interpolate, the last row toward 256.
    uint32_t k = m >> 7;
    // For m = 65472 the row is 511 and r = 64, so the result is 246 + (10 x 64 >> 7) = 251.
    int32_t r = int32_t(m & 127), e = fixasinbytes[k];
    int32_t next = k == 511 ? 256 : fixasinbytes[k + 1];
    v = e + (((next - e) * r) >> 7);
  }
  return s < 0 ? -v : v;
}

// The arc sine lies in -256..256, so this lies in 0..512.
Angle1024 fixacos(Fixed x) { return 256 - fixasin(x); }

// Arc sine of a / b. The two tests also keep the division valid: with b zero or negative one of
// them always returns, so only b > |a| gets past them. For a = 1, b = 2 the quotient is 8192,
// times 4 is 32768, and the angle is 85.
Angle1024 fixasinratio(Fixed a, Fixed b) {
  if (a <= wrapneg(b)) return -256;
  if (a >= b) return 256;
  // Here |a| < b, so the quotient is below 0x4000 in magnitude.
  return fixasin(int32_t((int64_t(a) * 0x4000) / b) * 4);
}

// Expects angles in -512..512. A whole turn is added or removed only when the signs differ and the
// gap exceeds half a turn: -500 and 500 give -1000 + 1024 = 24. Angles of the same sign are not
// reduced, so 1000 and 0 give 1000.
Angle1024 Math_AngleDiff(Angle1024 a, Angle1024 b) {
  int32_t d = wrapsub(a, b);
  if (a < 0 && b >= 0 && wrapsub(b, a) > 512) return wrapadd(d, 1024);
  if (b < 0 && a >= 0 && wrapsub(a, b) > 512) return wrapsub(d, 1024);
  return d;
}

// ---- Vectors --------------------------------------------------------------------

namespace {

// Rounded square with 16 fraction bits. Even the most negative input gives only 2^46, so three of
// them add up safely in 64 bits.
uint64_t square64(Fixed x) { return uint64_t(int64_t(x) * x + 0x8000) >> 16; }

uint64_t squares64(const FixVec& v) { return square64(v.x) + square64(v.y) + square64(v.z); }

void halve(FixVec& v) {
  v.x >>= 1;
  v.y >>= 1;
  v.z >>= 1;
}

// Halves v until the sum of its squares fits 32 bits; returns the count.
int shrink(FixVec& v) {
  int h = 0;
  // Brings each component down to 256.0, the bound the quarter squares below depend on.
  while (magnitude(v.x) > 0x1000000 || magnitude(v.y) > 0x1000000 || magnitude(v.z) > 0x1000000) {
    halve(v);
    ++h;
  }
  // Quarter squares: each at most 0x40000000 here, so their sum fits.
  auto quarter = [](Fixed x) { return uint32_t(uint64_t(int64_t(x) * x) >> 18); };
  // For (256.0, 256.0, 0) the quarter squares add up to 0x80000000, so the vector is halved once
  // more to (128.0, 128.0, 0), whose full sum is 2^31.
  while (quarter(v.x) + quarter(v.y) + quarter(v.z) >= 0x40000001u) {
    halve(v);
    ++h;
  }
  // A quarter sum of exactly 0x40000000, or rounding just below it, still
  // leaves a full sum of 2^32 or more, which would wrap to a tiny value.
  while (squares64(v) > 0xFFFFFFFFu) {
    halve(v);
    ++h;
  }
  return h;
}

// The halving count is dropped because vector and length shrink alike, leaving their ratio
// unchanged. Returns the new z, or 0 with v untouched when the squares round to nothing; a valid
// result with z = 0 looks the same to the caller.
Fixed normalizelarge(FixVec& v) {
  FixVec w = v;
  shrink(w);
  uint32_t sum = uint32_t(squares64(w));
  if (sum == 0) return 0;
  Fixed len = fixsqrt(sum);
  v = {fixdiv(w.x, len), fixdiv(w.y, len), fixdiv(w.z, len)};
  return v.z;
}

}  // namespace

Fixed Math_Normalize(FixVec& v) {
  uint64_t sum = squares64(v);
  // A squared length past 65535.99 would wrap and give a wrong length.
  if (sum > 0xFFFFFFFFu) return normalizelarge(v);
  // Components of at most 181 each square to less than half a unit and round to 0, so such tiny
  // vectors are left as they are.
  if (sum == 0) return 0;
  // One division and three multiplications. The result's length carries the root's error: (1.0, 0,
  // 0) becomes about 64996 rather than 65536, and other inputs can come out slightly above 1.0.
  Fixed inv = fixdiv(kFixOne, fixsqrt(uint32_t(sum)));
  v = {fixmul(v.x, inv), fixmul(v.y, inv), fixmul(v.z, inv)};
  return v.z;
}

Fixed Math_NormalizeLarge(FixVec& v) { return normalizelarge(v); }

// Clamps each component on its own, so a vector well outside the range changes direction as well
// as length.
void Math_ClampUnit(FixVec& v) {
  auto clamp = [](Fixed c) { return c < -kFixOne ? -kFixOne : (c > kFixOne ? kFixOne : c); };
  v = {clamp(v.x), clamp(v.y), clamp(v.z)};
}

uint32_t Math_LengthSquared(const FixVec& v) {
  FixVec w = v;
  int h = shrink(w);
  // Each halving divided the squares by four, hence two bits back per halving. Lengths of 256.0
  // and above have squares past 32 bits: (300.0, 0, 0) shrinks to 150.0, its 22500.0 goes back to
  // 90000.0, and that is capped at the maximum.
  uint64_t r = squares64(w) << (2 * h);
  return r > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(r);
}

Fixed Math_Length(const FixVec& v) {
  FixVec w = v;
  int h = shrink(w);
  // The root scales with the vector itself, so one bit per halving is restored here, in 64 bits so
  // that the cap below can see an overflow.
  int64_t r = int64_t(fixsqrt(uint32_t(squares64(w)))) << h;
  return r > INT32_MAX ? INT32_MAX : Fixed(r);
}

void Math_Rotate2D(Fixed x, Fixed z, int32_t angle, Fixed& outx, Fixed& outz) {
  // The angle has 2^24 units to a turn. The division drops the low 8 bits toward zero, so angles
  // from -255 to 255 do not rotate at all. A quarter turn takes (1, 0) to (0, 1).
  Angle16 a = angle / 256;
  Fixed si = fixsin(a), co = fixcos(a);
  outx = wrapsub(fixmul(x, co), fixmul(z, si));
  outz = wrapadd(fixmul(x, si), fixmul(z, co));
}

// Estimates the root of a^2 + b^2 as the larger side plus a fraction of the smaller, the fraction
// built from shifts and chosen by the ratio of the sides. Signs are not removed, so both sides
// should be non-negative. For 3.0 and 4.0 the last list adds 73530 to 262144, giving 335674 or
// about 5.12.
Fixed Math_Hypot(Fixed a, Fixed b) {
  int32_t m = a < b ? a : b, M = a < b ? b : a;
  static constexpr int8_t kNear0[] = {4, 6, 7, 9, 14, 15, 16};
  static constexpr int8_t kBelowHalf[] = {3, 5, 6, 7, 8, 9, 12, 13, 14, 16};
  static constexpr int8_t kBelowThreeQuarters[] = {2, 5, 8, 10, 11, 12, 13};
  static constexpr int8_t kUpToEqual[] = {2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15};
  auto add = [&](const auto& shifts) {
    int32_t r = M;
    for (int8_t s : shifts) r = wrapadd(r, m >> s);
    return r;
  };
  if (m < (M >> 2)) return add(kNear0);
  if (m < (M >> 1)) return add(kBelowHalf);
  // The bound is three quarters of M, made from two shifts.
  if (m < wrapadd(M >> 1, M >> 2)) return add(kBelowThreeQuarters);
  return add(kUpToEqual);
}

namespace {

uint32_t maxplusquarter(uint32_t p, uint32_t q) {
  return p > q ? p + (q >> 2) : q + (p >> 2);
}

}  // namespace

// Folds in one axis at a time as the larger plus a quarter of the smaller. Offsets of 3.0, 4.0 and
// 12.0 give 4.75, then 12 + 1.1875 = 13.1875 against a true 13.
Fixed Math_ApproxDist(const FixVec& p, const FixVec& q) {
  uint32_t dx = magnitude(wrapsub(p.x, q.x)), dy = magnitude(wrapsub(p.y, q.y));
  uint32_t dz = magnitude(wrapsub(p.z, q.z));
  return Fixed(maxplusquarter(maxplusquarter(dx, dy), dz));
}

Fixed Math_ApproxDistXZ(const FixVec& p, const FixVec& q) {
  return Fixed(maxplusquarter(magnitude(wrapsub(p.x, q.x)), magnitude(wrapsub(p.z, q.z))));
}

// t is not clamped, so values outside 0..65536 extrapolate. The 0x8000 rounds to nearest, and t =
// 65536 gives exactly b.
Fixed fixlerp(Fixed a, Fixed b, Fixed t) {
  return wrapadd(a, Fixed(uint32_t(uint64_t((int64_t(wrapsub(b, a)) * t + 0x8000) >> 16))));
}

void fixvecmat(const FixVec& v, const FixMatrix& m, FixVec& out) {
  // Each column's sum may pass 2^63; only bits 16..47 are kept, and those
  // are the same whether the sum wraps or not.
  auto column = [&](int i) {
    uint64_t s = uint64_t(int64_t(v.x) * m.m[0][i]) + uint64_t(int64_t(v.y) * m.m[1][i]) +
                 uint64_t(int64_t(v.z) * m.m[2][i]);
    return Fixed(uint32_t(s >> 16));
  };
  // All three columns are computed before the store, so out may be the same vector as v.
  FixVec r{column(0), column(1), column(2)};
  out = r;
}

// ---- Matrices -----------------------------------------------------------------

void Math_Identity(FixMatrix& m) { m = {{{kFixOne, 0, 0}, {0, kFixOne, 0}, {0, 0, kFixOne}}}; }

// The rows are the images of the axes under row-vector multiplication: the y axis goes to (0, co,
// si).
void fixmatrotx(FixMatrix& m, Angle16 a) {
  Fixed si, co;
  fixsincos(a, si, co);
  m = {{{kFixOne, 0, 0}, {0, co, si}, {0, -si, co}}};
}

void fixmatroty(FixMatrix& m, Angle16 a) {
  Fixed si, co;
  fixsincos(a, si, co);
  m = {{{co, 0, -si}, {0, kFixOne, 0}, {si, 0, co}}};
}

void fixmatrotz(FixMatrix& m, Angle16 a) {
  Fixed si, co;
  fixsincos(a, si, co);
  m = {{{co, si, 0}, {-si, co, 0}, {0, 0, kFixOne}}};
}

// With row vectors the product applies a first and then b. The result is built in r so that out
// may be a or b.
void fixmatmul(const FixMatrix& a, const FixMatrix& b, FixMatrix& out) {
  FixMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      r.m[i][k] = wrapadd(wrapadd(fixmul(a.m[i][0], b.m[0][k]), fixmul(a.m[i][1], b.m[1][k])),
                          fixmul(a.m[i][2], b.m[2][k]));
  out = r;
}

void fixmattranspose(const FixMatrix& m, FixMatrix& out) {
  // The copy is needed when out is m itself: writing in place would overwrite elements that are
  // still to be read.
  FixMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r.m[i][k] = m.m[k][i];
  out = r;
}

void fixmatadd(const FixMatrix& a, const FixMatrix& b, FixMatrix& out) {
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) out.m[i][k] = wrapadd(a.m[i][k], b.m[i][k]);
}

void fixmatsub(const FixMatrix& a, const FixMatrix& b, FixMatrix& out) {
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) out.m[i][k] = wrapsub(a.m[i][k], b.m[i][k]);
}

void fixmatscale(const FixMatrix& a, Fixed s, FixMatrix& out) {
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) out.m[i][k] = fixmul(a.m[i][k], s);
}

// Pulls a matrix that has drifted slightly back toward a pure rotation. Four rounds leave about
// 0.75^4, or a third, of the deviation: an axis scaled by 1.01 ends near 1.003. The series only
// holds for small deviations.
void fixmatorthonormal(FixMatrix& m) {
  // (M^T M)^(-1/2) ~ I - D/2 + 3D^2/8 - 5D^3/16 with D = M^T M - I; a quarter
  // of each term is taken, so each round removes about a quarter of the
  // deviation and never overshoots.
  static constexpr Fixed kCoef[3] = {-0x2000, 0x1800, -0x1400};
  FixMatrix ident;
  Math_Identity(ident);
  for (int round = 0; round < 4; ++round) {
    FixMatrix t, d, acc = ident, s = ident, term;
    fixmattranspose(m, t);
    fixmatmul(t, m, d);
    fixmatsub(d, ident, d);
    for (Fixed c : kCoef) {
      // s runs through D, D^2 and D^3, matching the order of the coefficients.
      fixmatmul(s, d, s);
      fixmatscale(s, c, term);
      fixmatadd(acc, term, acc);
    }
    fixmatmul(m, acc, m);
  }
}

namespace {

// Length of (a, b), both not negative, through their arc tangent: a over the
// sine or b over the cosine, whichever is the larger.
Fixed triglength(Fixed a, Fixed b) {
  if (a == 0 && b == 0) return 0;
  Angle16 t = fixatan2(a, b);
  // Dividing the larger side keeps the sine or cosine at about 0.7 or more, so the divisor never
  // nears zero and the quotient keeps its precision.
  return a >= b ? fixdiv(a, fixsin(t)) : fixdiv(b, fixcos(t));
}

}  // namespace

void fixmataxisrot(const FixVec& axis, Angle1024 i, FixMatrix& out) {
  FixVec u = axis;
  uint32_t big = magnitude(u.x) | magnitude(u.y) | magnitude(u.z);
  // The zero axis must leave here, as the doubling loop below would never end on it. Whole turns
  // give an exact identity.
  if ((i & 1023) == 0 || big == 0) {
    Math_Identity(out);
    return;
  }
  // By a power of two into [0.5, 1.0): the lengths below cannot overflow,
  // and small axes keep their precision.
  while (magnitude(u.x) >= 0x10000 || magnitude(u.y) >= 0x10000 || magnitude(u.z) >= 0x10000)
    halve(u);
  while ((magnitude(u.x) | magnitude(u.y) | magnitude(u.z)) < 0x8000) {
    u.x *= 2;
    u.y *= 2;
    u.z *= 2;
  }
  Fixed len = triglength(Fixed(magnitude(u.y)), triglength(Fixed(magnitude(u.x)), Fixed(magnitude(u.z))));
  u = {fixdiv(u.x, len), fixdiv(u.y, len), fixdiv(u.z, len)};
  Fixed s, c;
  fixsincostab(i, s, c);
  // Lies between 0 and 2.0. With the axis along z the terms reduce to the same layout as
  // fixmatrotz.
  Fixed omc = kFixOne - c;
  Fixed xy = fixmul(omc, fixmul(u.x, u.y)), xz = fixmul(omc, fixmul(u.x, u.z));
  Fixed yz = fixmul(omc, fixmul(u.y, u.z));
  Fixed sx = fixmul(s, u.x), sy = fixmul(s, u.y), sz = fixmul(s, u.z);
  // The transpose of the column-vector rotation, as the axis rotations are.
  out = {{{c + fixmul(omc, fixmul(u.x, u.x)), xy + sz, xz - sy},
          {xy - sz, c + fixmul(omc, fixmul(u.y, u.y)), yz + sx},
          {xz + sy, yz - sx, c + fixmul(omc, fixmul(u.z, u.z))}}};
}

// ---- Projection ---------------------------------------------------------------

ProjectionState fixprojection;

// Both setters recompute the centre from the stored corner and half size, so they may be called in
// either order.
void setprojectionorigin(int32_t left, int32_t top) {
  ProjectionState& p = fixprojection;
  p.left = left;
  p.top = top;
  p.centrex = wrapadd(left, p.halfwidth);
  p.centrey = wrapadd(top, p.halfheight);
}

// h and v are half angles: a point at angle h off the axis lands halfwidth from the centre. With h
// = 128 (45 degrees) and width 640, sine and cosine are equal and hscale is 320. Multiplying
// before dividing keeps the precision of the ratio.
void setprojection(Angle1024 h, Angle1024 v, int32_t width, int32_t height) {
  ProjectionState& p = fixprojection;
  p.halfwidth = width >> 1;
  p.halfheight = height >> 1;
  p.centrex = wrapadd(p.left, p.halfwidth);
  p.centrey = wrapadd(p.top, p.halfheight);
  p.hangle = h;
  p.vangle = v;
  p.hscale = wrapdiv(wrapmul(p.halfwidth, cs(h)), sn(h));
  if (v != 0) {
    // The vertical scale is negated so that positive y goes up a screen whose rows count downward.
    p.vscale = wrapneg(wrapdiv(wrapmul(p.halfheight, cs(v)), sn(v)));
  } else {
    // A zero v asks for a vertical scale that follows from the horizontal one and the aspect.
    p.vscale = wrapneg(fixmul(p.hscale, p.aspect));
    p.vangle = fixatan2tab(p.vscale, p.halfheight);
  }
}

void setprojectiondeg(int32_t h, int32_t v, int32_t width, int32_t height) {
  // Rounds toward zero: 45 degrees becomes 128 and 60 becomes 170. A v of 0 stays 0 and still
  // selects the aspect rule.
  setprojection(wrapmul(h, 1024) / 360, wrapmul(v, 1024) / 360, width, height);
}

void projectpoint(const FixVec& pt, int32_t& sx, int32_t& sy) {
  ProjectionState& p = fixprojection;
  // Rejects points at or behind the eye, which also avoids dividing by zero. The behind flag is
  // only set here, not cleared by later points in front.
  if (pt.z <= 0) {
    sx = sy = kBehindEye;
    p.behind = 1;
    return;
  }
  // The fixed-point scales of x and z cancel, leaving pixels: x = 1.0, z = 2.0 with hscale 320
  // lands 160 to the right of the centre.
  sx = wrapadd(wrapmul(pt.x, p.hscale) / pt.z, p.centrex);
  sy = wrapadd(wrapmul(pt.y, p.vscale) / pt.z, p.centrey);
}

// ---- 64-bit integer operations ------------------------------------------------

uint64_t mul64u(uint32_t a, uint32_t b) { return uint64_t(a) * b; }

int64_t mul64s(int32_t a, int32_t b) { return int64_t(a) * b; }

uint32_t div64u(uint64_t n, uint32_t d) {
  // A high word of d or more means the quotient needs over 32 bits; that and a zero divisor both
  // give all ones.
  if (d == 0 || (n >> 32) >= d) return 0xFFFFFFFFu;
  return uint32_t(n / d);
}

// Divides magnitudes, rounding toward zero, and saturates instead of wrapping. A zero divisor
// counts as a huge quotient, so the result is INT32_MIN for negative n and INT32_MAX otherwise,
// including 0 / 0.
int32_t div64s(int64_t n, int32_t d) {
  bool neg = (n < 0) != (d < 0);
  uint64_t mn = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
  uint64_t md = magnitude(d);
  uint64_t q = md == 0 ? UINT64_MAX : mn / md;
  if (neg) return q >= 0x80000000u ? INT32_MIN : -int32_t(q);
  return q > 0x7FFFFFFFu ? INT32_MAX : int32_t(q);
}

uint32_t rem64u(uint64_t n, uint32_t d) { return d == 0 ? 0 : uint32_t(n % d); }

int32_t rem64s(int64_t n, int32_t d) {
  // Any remainder by -1 is 0, and returning it early avoids the overflow of the most negative n
  // divided by -1.
  if (d == 0 || d == -1) return 0;
  return int32_t(n % d);
}

// Adds as unsigned, so overflow wraps instead of being undefined.
int64_t add64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

int64_t neg64(int64_t a) { return int64_t(0 - uint64_t(a)); }

// Sign-extends a and then shifts it up. As in the shifts below, the count is masked to 0..63, so a
// shift by 64 leaves the value unchanged.
int64_t widen64(int32_t a, int n) { return int64_t(uint64_t(int64_t(a)) << (n & 63)); }

int64_t shl64(int64_t a, int n) { return int64_t(uint64_t(a) << (n & 63)); }

uint64_t shr64(uint64_t a, int n) { return a >> (n & 63); }

// Copies the sign bit in from the top, so -1 stays -1 for every count, unlike shr64.
int64_t sar64(int64_t a, int n) { return a >> (n & 63); }
