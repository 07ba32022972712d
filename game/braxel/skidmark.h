// Skid marks and the wheel effects. Sliding wheels leave trails of thin
// quads between their successive points, kept in a ring of 64 records for
// the rest of the race and drawn near the camera; the per-wheel effects
// (16 cars x 4 wheels) limit how often trail points and the tyre smoke,
// dust and sparks the car effects ask for are taken.
//
// None of it feeds the simulation: the car effects keep their own record
// of their trails.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;
struct RenderView;

enum {
  SkidMark_kRecords = 64,
  SkidMark_kSegments = 16,
  SkidMark_kNormal = 1,
  SkidMark_kEnd = 2,
};

// A record: up to 16 segments of four corners each about its origin (i16
// x, y, z in 1/256 units) and their flags (bit 0 the texture variant, bit
// 1 an end segment).
struct SkidRecord {
  FixVec origin;
  int32_t segments;
  int16_t corner[SkidMark_kSegments][4][3];
  uint8_t flags[SkidMark_kSegments];
};

void SkidMark_Init();
void SkidMark_Reset();
void SkidMark_Free();
// A segment from a to b of kind 1 (normal) or 2 (end).
void SkidMark_AddSegment(const carObj* car, int32_t wheel, const FixVec& a, const FixVec& b, int32_t kind);
// The records within 50.0 of the view's camera into the depth buckets.
void SkidMark_BuildList(const RenderView& view);
// The records in use and the one being filled (tests, pictures).
int32_t SkidMark_Count();
int32_t SkidMark_Current();
const SkidRecord* SkidMark_Record(int32_t n);

void WheelFx_Reset();
void WheelFx_FreeHook();
// A trail point of wheel 0..3 of the car; end 1 closes the open trail.
void WheelFx_AddSkidPoint(const carObj* car, int32_t wheel, const FixVec& point, int32_t end);
// A particle of type 1..9 at the point, with a velocity or none (sparks
// with none fly off with the car).
void WheelFx_SpawnParticle(const carObj* car, int32_t wheel, const FixVec& point, int32_t type, const FixVec* velocity);
// Crash dust at the point.
void WheelFx_SpawnDust(const FixVec& point);
