// Vehicle dynamics entry and road-edge walls: the per-car dynamics block
// (what the handling models, the dashboard and the sound read), the 32 Hz
// dynamics task of human cars with its care of cars on their side or roof,
// the horn push, and the walls at the road's left and right extents with
// the impulses that push bodies back onto the road.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"
#include "game/common/newton.h"

struct carObj;
struct carSpecs;

// The dynamics block of a carObj (it follows the rigid body and the car
// module's own fields). The control bytes and the engine speed live here
// and nowhere else in the car.
struct CarDynamics {
  int32_t surfaceClass;  // grip class of the surface under the car
  int32_t heading;       // 1024-unit circle, written by the car update
  int32_t wallSide;      // -1 or 1 after a road-edge wall hit this tick
  FixVec worldForce;     // m/s^2, world axes
  FixVec worldTorque;    // turns/s^2, world axes
  FixVec localForce;     // contact-frame axes (side, normal, forward)
  Fixed sideSpeed, normalSpeed, speed;  // along contactFrame rows 0, 1, 2
  FixVec localSpin;      // along the contact-frame rows (1: yaw rate)
  // Controls.
  uint8_t gasInput, brakeInput, gearRequest, gas, brake, prevGear, gear, shiftTimer, wheelLock, horn;
  int32_t steerInput, steer;
  int32_t holdTicks;     // no tyre forces while nonzero
  const carSpecs* specs;
  int32_t rpm;
  int32_t slideState;
  int32_t launchBoost;
  int32_t skidAxles;     // +1 front slid, +2 rear slid (this tick)
  Fixed travelSpeed;     // horizontal speed, sign of speed
  Fixed steerOut;
  Fixed slipRatio;       // sideSpeed / speed
  uint8_t boostReady;
  int32_t boostTicks;
  Fixed loadShift;
  Fixed frontSkid, rearSkid;  // 0 .. 40.0
  Fixed frontGripLoad, frontGripUse;
  Fixed laneTarget;
};

// The pending contact kind: the wall kind of the last hit.
extern int32_t Physics_gPendingKind;
// Set by the car-to-object collision when a human car reverses fast into a
// smackable object; lets the launch walls throw a car over.
extern int32_t gWallLaunch;

// ---- Dynamics task ------------------------------------------------------------

// Car task of human cars, 32 Hz, priority 30.
void Physics_CarTask(carObj* car);
void Physics_CarTaskFn(void* car);  // the schedule form
void Physics_HornPush(carObj* car);
void Physics_Tumble(carObj* car);
void Physics_ResetDynamics(carObj* car);

// ---- Road-edge walls ------------------------------------------------------------

// -1 left wall hit, 1 right wall hit, 0 none.
int32_t Physics_RoadEdgeWalls(RigidBody* body);
int32_t Physics_AfterWallHit(RigidBody* body);
// Moves the body out of the wall by depth along the frame's row 0 and
// removes its motion into it; returns the impulse (half the approach speed).
Fixed Physics_WallImpulse(RigidBody* body, Fixed depth, const FixMatrix& frame);
void Physics_ApplyWallImpulse(RigidBody* body, Fixed impulse, const FixVec& axis);
void Physics_SetContactKind(int32_t kind);
void Physics_ArcadeWallHit(carObj* car);
void Physics_ResetSlide(carObj* car);
