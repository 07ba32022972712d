// Small fixed-point vector helpers shared by the simulation modules. Sums
// wrap and products round exactly as fixmul does, so every module that uses
// them gets the same bits a linked race compares.
#pragma once

#include "lib/sys/fixmath.h"

namespace simmath {

inline Fixed absfix(Fixed v) { return v < 0 ? wrapneg(v) : v; }
inline Fixed maxfix(Fixed a, Fixed b) { return a > b ? a : b; }
inline Fixed minfix(Fixed a, Fixed b) { return a < b ? a : b; }

inline FixVec add(const FixVec& a, const FixVec& b) {
  return {wrapadd(a.x, b.x), wrapadd(a.y, b.y), wrapadd(a.z, b.z)};
}
inline FixVec sub(const FixVec& a, const FixVec& b) {
  return {wrapsub(a.x, b.x), wrapsub(a.y, b.y), wrapsub(a.z, b.z)};
}
inline FixVec scale(const FixVec& v, Fixed s) { return {fixmul(v.x, s), fixmul(v.y, s), fixmul(v.z, s)}; }
inline void scalevec(FixVec& v, Fixed k) {
  v.x = fixmul(v.x, k);
  v.y = fixmul(v.y, k);
  v.z = fixmul(v.z, k);
}
inline FixVec neg(const FixVec& v) { return {wrapneg(v.x), wrapneg(v.y), wrapneg(v.z)}; }
inline Fixed dot(const FixVec& a, const FixVec& b) {
  return wrapadd(wrapadd(fixmul(a.x, b.x), fixmul(a.y, b.y)), fixmul(a.z, b.z));
}
inline FixVec cross(const FixVec& a, const FixVec& b) {
  return {wrapsub(fixmul(a.y, b.z), fixmul(a.z, b.y)), wrapsub(fixmul(a.z, b.x), fixmul(a.x, b.z)),
          wrapsub(fixmul(a.x, b.y), fixmul(a.y, b.x))};
}

inline FixVec row(const FixMatrix& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
inline void setrow(FixMatrix& m, int i, const FixVec& v) {
  m.m[i][0] = v.x;
  m.m[i][1] = v.y;
  m.m[i][2] = v.z;
}
// Local (row components) back to world axes, each product rounded.
inline FixVec toworld(const FixMatrix& f, Fixed a, Fixed b, Fixed c) {
  FixVec w;
  w.x = wrapadd(wrapadd(fixmul(a, f.m[0][0]), fixmul(b, f.m[1][0])), fixmul(c, f.m[2][0]));
  w.y = wrapadd(wrapadd(fixmul(a, f.m[0][1]), fixmul(b, f.m[1][1])), fixmul(c, f.m[2][1]));
  w.z = wrapadd(wrapadd(fixmul(a, f.m[0][2]), fixmul(b, f.m[1][2])), fixmul(c, f.m[2][2]));
  return w;
}

// Speed over the ground without a root: max + min / 4 of |x| and |z|.
inline Fixed groundspeed(const FixVec& v) {
  const Fixed ax = absfix(v.x), az = absfix(v.z);
  return wrapadd(maxfix(ax, az), sar(minfix(ax, az), 2));
}

}  // namespace simmath
