#include "lib/sys/fvec.h"

#include <cmath>
#include <limits>
#include <mutex>

// Sums are formed in double and stored as float, which stands in for the
// extended-precision sums this kit was written for.

namespace {

// Turns to radians and back; deliberately not quite 2 pi and 1 / (2 pi).
constexpr double kTurn = 6.283184714;
constexpr double kInvTurn = 0.159154958;

double dot(const FltVec& a, const FltVec& b) {
  return (double(a.x) * b.x + double(a.y) * b.y) + double(a.z) * b.z;
}

FltVec rowtimes(const FltVec& v, const FltMatrix& m) {
  FltVec r;
  r.x = float(double(v.x) * m.m[0][0] + double(v.y) * m.m[1][0] + double(v.z) * m.m[2][0]);
  r.y = float(double(v.x) * m.m[0][1] + double(v.y) * m.m[1][1] + double(v.z) * m.m[2][1]);
  r.z = float(double(v.x) * m.m[0][2] + double(v.y) * m.m[1][2] + double(v.z) * m.m[2][2]);
  return r;
}

}  // namespace

float fltlength(const FltVec& v) { return float(std::sqrt(dot(v, v))); }

void fltnormalize(const FltVec& v, FltVec& out) {
  double len = std::sqrt(dot(v, v));
  if (len == 0) {
    // What 0 / 0 gives, without dividing by zero.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    out = {kNaN, kNaN, kNaN};
    return;
  }
  out = {float(v.x / len), float(v.y / len), float(v.z / len)};
}

float fltdot(const FltVec& a, const FltVec& b) { return float(dot(a, b)); }

void fltcross(const FltVec& a, const FltVec& b, FltVec& out) {
  FltVec r{float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
           float(double(a.x) * b.y - double(a.y) * b.x)};
  out = r;
}

void fltunitcross(const FltVec& a, const FltVec& b, FltVec& out) {
  FltVec c;
  fltcross(a, b, c);
  fltnormalize(c, out);
}

float fltangle(const FltVec& a, const FltVec& b) {
  // The cosine as a . b / (|a| |b|) in double: for equal or opposite
  // vectors it comes out as exactly +-1 (the root of a rounded square is
  // exact), which normalised float vectors would miss by several units.
  double n = std::sqrt(dot(a, a) * dot(b, b));
  if (n == 0) return std::numeric_limits<float>::quiet_NaN();
  double c = dot(a, b) / n;
  c = c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c);
  return float(std::acos(c) * kInvTurn);
}

float fltdistance(const FltVec& a, const FltVec& b) {
  FltVec d{b.x - a.x, b.y - a.y, b.z - a.z};
  return fltlength(d);
}

float fltsin(float x) { return float(std::sin(x * kTurn)); }

float fltcos(float x) { return float(std::cos(x * kTurn)); }

void fltsincos(float x, float& s, float& c) {
  double r = x * kTurn;
  s = float(std::sin(r));
  c = float(std::cos(r));
}

float flttan(float x) {
  double r = x * kTurn;
  return float(std::sin(r) / std::cos(r));
}

float fltatan2(float a, float b) { return float(std::atan2(double(a), double(b)) * kInvTurn); }

float fltmul(float a, float b) { return a * b; }

float fltdiv(float a, float b) { return a / b; }

float fltrecip(float x) { return 1.0f / x; }

float fltsqrt(float x) { return std::sqrt(x); }

void fltmatmul(const FltMatrix& a, const FltMatrix& b, FltMatrix& out) {
  FltMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      r.m[i][k] = float(double(a.m[i][0]) * b.m[0][k] + double(a.m[i][1]) * b.m[1][k] +
                        double(a.m[i][2]) * b.m[2][k]);
  out = r;
}

void flttransform(int n, const FltVec* in, const FltMatrix& m, FltVec* out) {
  for (int i = 0; i < n; ++i) out[i] = rowtimes(in[i], m);
}

void flttransformadd(int n, const FltVec* in, const FltMatrix& m, const FltVec& t, FltVec* out) {
  FltVec d = t;  // t may be one of the outputs
  for (int i = 0; i < n; ++i) {
    const FltVec& v = in[i];
    out[i] = {float(double(v.x) * m.m[0][0] + double(v.y) * m.m[1][0] + double(v.z) * m.m[2][0] + d.x),
              float(double(v.x) * m.m[0][1] + double(v.y) * m.m[1][1] + double(v.z) * m.m[2][1] + d.y),
              float(double(v.x) * m.m[0][2] + double(v.y) * m.m[1][2] + double(v.z) * m.m[2][2] + d.z)};
  }
}

void fltvecadd(int n, const FltVec* a, const FltVec& b, FltVec* out) {
  FltVec d = b;  // b may be one of the outputs
  for (int i = 0; i < n; ++i) out[i] = {a[i].x + d.x, a[i].y + d.y, a[i].z + d.z};
}

void fltvecsub(int n, const FltVec* a, const FltVec& b, FltVec* out) {
  FltVec d = b;
  for (int i = 0; i < n; ++i) out[i] = {a[i].x - d.x, a[i].y - d.y, a[i].z - d.z};
}

void fltvecscale(int n, const FltVec* in, float s, FltVec* out) {
  for (int i = 0; i < n; ++i) out[i] = {in[i].x * s, in[i].y * s, in[i].z * s};
}

void fltvecdots(int n, const FltVec* in, const FltVec& b, float* out) {
  FltVec d = b;
  for (int i = 0; i < n; ++i) out[i] = float(dot(in[i], d));
}

void fltsetlength(const FltVec& v, float s, FltVec& out) {
  FltVec u;
  fltnormalize(v, u);
  out = {u.x * s, u.y * s, u.z * s};
}

// ---- Platform random generator --------------------------------------------------

namespace {

// The start-up state is that of seedrandom(0).
RandomState gRandom = {{0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u}};
// Callers on any thread share the state; the lock keeps each step whole.
std::mutex gRandomLock;

}  // namespace

uint32_t nextrandom() {
  std::lock_guard<std::mutex> hold(gRandomLock);
  uint32_t* w = gRandom.w;
  // The chain w5 + w4 + w3 + w2 + w1 + w0, each partial sum kept in the
  // word it consumed, the carry passed along.
  uint64_t s = uint64_t(w[5]) + w[4];
  w[4] = uint32_t(s);
  for (int i = 3; i >= 1; --i) {
    s = uint64_t(uint32_t(s)) + w[i] + (s >> 32);
    w[i] = uint32_t(s);
  }
  uint32_t t = uint32_t(uint32_t(s) + w[0] + uint32_t(s >> 32));
  // w5..w1 count as one 160-bit number; its overflow bumps the result.
  int i = 5;
  while (i >= 1 && ++w[i] == 0) --i;
  if (i == 0) ++t;
  w[0] = t;
  return t;
}

void seedrandom(uint32_t seed) {
  static constexpr uint32_t kStep[5] = {0x96041893u, 0x3DF3B646u, 0x40DDE76Du, 0x97327AE1u, 0xD1A9FBE7u};
  std::lock_guard<std::mutex> hold(gRandomLock);
  gRandom.w[0] = seed + 0xF22D0E56u;
  for (int i = 0; i < 5; ++i) gRandom.w[i + 1] = gRandom.w[i] + kStep[i];
}

RandomState getrandomstate() {
  std::lock_guard<std::mutex> hold(gRandomLock);
  return gRandom;
}

void setrandomstate(const RandomState& s) {
  std::lock_guard<std::mutex> hold(gRandomLock);
  gRandom = s;
}
