// Collisions: each car's collision task tests the car against the trackside
// objects of its chunk (knocking knockable ones over, bouncing off solid
// ones), runs the road-edge wall check of its footprint, then tests it
// against the cars that have already run their collision task this tick
// (each pair once, by the later of the two) as oriented boxes.
//
// Angular velocities are kept in turns per second; the contact code works
// in radians per second and converts on entry and exit.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"
#include "game/common/newton.h"

struct carObj;

constexpr Fixed Collide_kTwoPi = 411774;       // 2 pi, turns to radians
constexpr Fixed Collide_kInvTwoPi = 10430;     // 1 / 2 pi, radians to turns
constexpr Fixed Collide_kSpinLimit = 0x1CCCC;  // 1.8 turns per second
constexpr Fixed Collide_kNearDetail = 100 * kFixOne;  // farther bodies collide with nothing
constexpr int32_t Collide_kMaxHandled = 16;

// Contact kinds written here.
constexpr int32_t Collide_kContactPlane = 0x30000;  // | the body's surface id
constexpr int32_t Collide_kContactCar = 0x50001;
constexpr int32_t Collide_kContactObject = 0x60005;

// Cars handled so far in this tick, in the order they ran.
extern carObj* Collide_gHandled[Collide_kMaxHandled];
extern int32_t Collide_gNumHandled;

// Car task, 32 Hz, priority 40.
void Collide_CarTask(carObj* car);
void Collide_CarTaskFn(void* car);  // the schedule form
// Empties the handled list (start of every simulation tick).
void Collide_ResetFrame();

// 1 when the object at position (radius R) lies in the car's footprint
// grown by R; d gets the object's offset from the car, y 0.
int32_t Collide_ObjectFootprint(const carObj* car, const FixVec& position, Fixed R, FixVec* d);
// The car meets trackside object i of its chunk: 1 it stands and is solid,
// 0 it lies knocked over (the car passes), -1 knocked over now.
int32_t BW_HitTracksideObject(carObj* car, int32_t i);

// Body against the plane through point with normal n (a zero n is taken as
// straight up): pushes it out, applies the plane impulse, keeps the energy
// of an upward push. Angular velocity in turns per second on entry and exit.
void Collide_BodyPlaneContact(RigidBody* body, const FixVec& n, const FixVec& point);
// The impulse of a body whose point moves with cornerVelocity into the
// plane of normal n; angular velocity in radians per second. Returns 1 when
// an impulse was applied.
int32_t Collide_PlaneImpulse(RigidBody* body, const FixVec& point, const FixVec& cornerVelocity, const FixVec& n);

// The pair code (angular velocities in radians per second).
void Collide_CarPair(carObj* a, carObj* b);
// Finds the first point of one box inside the other, separating the two in
// up to 32 small steps; returns 1 when they overlapped, with the last
// contact point and its normal (from b towards a).
int32_t Collide_BoxContact(carObj* a, carObj* b, FixVec* point, FixVec* normal);
// One overlap test without moving anything: 1 with the point and normal.
int32_t Collide_ContactPoint(const carObj* a, const carObj* b, FixVec* point, FixVec* normal);
// The impulse at point along normal; returns 0 when the bodies separate.
int32_t Collide_PairImpulse(carObj* a, carObj* b, const FixVec& point, const FixVec& normal);

// The crash kick: a spin and a hop whose signs follow the race tick.
void Collide_CrashKick(RigidBody* body);
void Collide_CrashKickCar(carObj* car);
// Each component of the angular velocity within +-1.8 turns per second.
void Collide_ClampSpin(RigidBody* body);
