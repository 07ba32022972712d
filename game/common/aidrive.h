// AI car handling: the dynamics task of every computer-driven car. It turns
// the target speed and the lateral target of the lane step into motion,
// either by the simple handling (a car pinned to the road far from every
// watched human: its road speed is integrated directly and it is laid on
// the road) or by the full handling (two steering controllers, normal and
// recovery, giving a side force, a drive force and a yaw torque applied to
// the rigid body). It also reverses cars out of walls and off steep ground,
// drives the engine note of AI cars, and runs the traffic moves.
//
// Main thread only, inside the 32 Hz schedule. No floating point.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

// The update being run: updates per second, 64 Hz ticks per update and dt
// (seconds, 16.16) of the car's distance-based rate. Set by AI_CarPhysics
// before anything else runs; the tests set it directly.
struct AI_Update {
  int32_t rate;
  int32_t ticks;
  Fixed dt;
};
extern AI_Update AI_gUpdate;

// Steering sets A (normal) and B (recovery): indices of the eleven values.
enum : int32_t {
  AI_kSteerLateralGain = 0,
  AI_kSteerLateralLimit = 1,
  AI_kSteerForceGain = 2,
  AI_kSteerYawGain = 4,  // used as value / 512 per heading unit
  AI_kSteerYawLimit = 5,
  AI_kSteerTorqueGain = 6,
  AI_kSteerLowSpeed = 8,
  AI_kSteerLowLateral = 9,
  AI_kSteerLowYaw = 10,
};

// Speeds the handling and the reverse manoeuvre use (m/s).
constexpr Fixed AI_kReverseSpeedLimit = 20 * kFixOne;
constexpr Fixed AI_kBumpReverseSpeed = 10 * kFixOne;
constexpr int32_t AI_kWallReverseTicks = 64;
constexpr int32_t AI_kBumpReverseTicks = 96;
constexpr int32_t AI_kRecoveryHeading = 115;

// By personality number and SKILL (beginner, expert).
extern const Fixed AI_AccelSkillFactor[14][2];

// The dynamics task (Sc32, priority 30) and its schedule form.
void AI_CarPhysics(carObj* car);
void AI_CarPhysicsTask(void* car);

// +1 when the car drives with the slice order, -1 against it.
int32_t AI_TravelDirection(const carObj* car);

void AI_SmoothLateralTarget(carObj* car);

// Simple handling of a pinned car.
void AI_SimpleHandling(carObj* car);
void AI_IntegrateSpeed(carObj* car);

Fixed AI_Acceleration(carObj* car);
Fixed AI_RubberBandAccel(carObj* car);
Fixed AI_Braking(const carObj* car);

// Full handling and its steps. The steering steps leave the force in road
// axes in *roadForce for AI_ApplyForces.
void AI_FullHandling(carObj* car);
void AI_Measure(carObj* car);
void AI_SteerNormal(carObj* car, FixVec* roadForce);
void AI_SteerRecover(carObj* car, FixVec* roadForce);
void AI_ApplyForces(carObj* car, const FixVec& roadForce);

// Reverse manoeuvre.
void AI_StartReverse(carObj* car, int32_t ticks);
void AI_ReverseCheck(carObj* car);
int32_t AI_OffLaneSlope(carObj* car);

// Collision hooks: the car effects task (horn and reverse after a hit) and
// the corner wall check (reverse).
void AI_CollisionHorn(carObj* car);
void AI_CollisionReverse(carObj* car);

void AI_EngineSound(carObj* car);

// The wall impulse of a car that is not human, in place of the human one.
void AI_WallImpulse(carObj* car, Fixed impulse, const FixVec& direction, int32_t kind);
