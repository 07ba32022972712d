// Single-precision vectors for the rendering side (angles in turns, 1.0 a
// full circle) and the platform random generator shared by every module that
// wants noise. Nothing here may feed the simulation.
#pragma once

#include <cstdint>

struct FltVec {
  float x, y, z;
};

// Three rows of three; vectors are rows multiplied from the left (v x M).
struct FltMatrix {
  float m[3][3];
};

static_assert(sizeof(FltVec) == 12);
static_assert(sizeof(FltMatrix) == 36);

float fltlength(const FltVec& v);
// v over its length; a zero vector gives NaN components.
void fltnormalize(const FltVec& v, FltVec& out);
float fltdot(const FltVec& a, const FltVec& b);
void fltcross(const FltVec& a, const FltVec& b, FltVec& out);
void fltunitcross(const FltVec& a, const FltVec& b, FltVec& out);
// Angle between two directions in turns, 0 to 0.5 (NaN for a zero vector).
float fltangle(const FltVec& a, const FltVec& b);
float fltdistance(const FltVec& a, const FltVec& b);

float fltsin(float x);
float fltcos(float x);
void fltsincos(float x, float& s, float& c);
float flttan(float x);
// Direction (b, a) in turns: 0 along +b, 0.25 along +a.
float fltatan2(float a, float b);

float fltmul(float a, float b);
float fltdiv(float a, float b);
float fltrecip(float x);
float fltsqrt(float x);

// out = A x B; out may be A or B.
void fltmatmul(const FltMatrix& a, const FltMatrix& b, FltMatrix& out);
// The array forms accept out == in.
void flttransform(int n, const FltVec* in, const FltMatrix& m, FltVec* out);
void flttransformadd(int n, const FltVec* in, const FltMatrix& m, const FltVec& t, FltVec* out);
void fltvecadd(int n, const FltVec* a, const FltVec& b, FltVec* out);
void fltvecsub(int n, const FltVec* a, const FltVec& b, FltVec* out);
void fltvecscale(int n, const FltVec* in, float s, FltVec* out);
void fltvecdots(int n, const FltVec* in, const FltVec& b, float* out);
// v normalised, then times s.
void fltsetlength(const FltVec& v, float s, FltVec& out);

// ---- Platform random generator --------------------------------------------------

// Six words of add-with-carry state; w[5] also counts the draws.
struct RandomState {
  uint32_t w[6];
};

// The next 32-bit value. One state for the whole program: every caller's
// sequence depends on everyone else's draws.
uint32_t nextrandom();
// Restarts the sequence; the program starts as if seeded with 0.
void seedrandom(uint32_t seed);
RandomState getrandomstate();
void setrandomstate(const RandomState& s);
