// The arcade handling model (any STYLE but 0): a human car is driven by
// targets instead of tyre forces. A wheel-speed model gives the speed along
// the nose, the steering step a yaw rate and the slide step a sideways
// drift; each 32 Hz tick the car's velocity and yaw rate are set to them in
// the contact frame. Named slide states shape all three.
//
// Arcade meanings of the dynamics fields: travelSpeed is the target speed
// along the nose (then the approximate horizontal speed), steerOut the
// target yaw rate (turns/s about the contact normal), slipRatio the target
// drift speed (m/s), frontGripLoad / frontGripUse the steering demand and
// output for the dashboard.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

// Slide states (sign = side).
enum : int32_t {
  Physics_kSlideNone = 0,
  Physics_kSlideWheelspin = 1,
  Physics_kSlideKick = 2,
  Physics_kSlidePower = 3,
  Physics_kSlideLock = 4,
  Physics_kSlideSpin = 5,
};

// Per-state tables, by abs(slideState).
extern const Fixed Physics_kSlideSteerGain[6];
extern const Fixed Physics_kSlideSteerRate[6];
extern const Fixed Physics_kSlideDriftRate[6];
extern const Fixed Physics_kSlideDriftGain[6];

// Values of the car being handled, shared by the arcade steps.
struct Physics_ArcadeShared {
  int32_t curve;     // road curvature ahead, -512..512 (1024 a turn)
  Fixed slideGain;   // slide steer gain, set by the steering step
};
extern Physics_ArcadeShared Physics_gArcade;

// One tick of the model (32 Hz, car upright).
void Physics_ArcadeModel(carObj* car);
// The road curvature ahead into Physics_gArcade.curve.
void Physics_ArcadeInput(carObj* car);
// The wheel-speed model: sets travelSpeed.
void Physics_ArcadeEngine(carObj* car);
// Levels a falling car with the road and starts power slides at racing
// speed (WILDARCADE only).
void Physics_ArcadeLanding(carObj* car);
void Physics_ArcadeBoost(carObj* car);
void Physics_BoostRecharge(carObj* car);

// Steering: the target yaw rate into steerOut.
void Physics_ArcadeSteer(carObj* car);
// Automatic steering along the lane (hands over to Physics_ArcadeSteer
// off the lane or rolling backwards).
void Physics_AutoSteer(carObj* car);
// The lane's sideways offset from the centre line on the car's slice, on
// the side the track's traffic drives.
Fixed Physics_LaneOffset(carObj* car);
// Slide states and the drift target into slipRatio.
void Physics_ArcadeSlide(carObj* car);

// The wrong-way count, kept by the simulation so that every machine and
// every replay agrees on it whether sound is on or off (the sound only
// reads it): counts up each 32 Hz tick while the car moves against the
// track direction, 0 otherwise. The car update runs it for every car.
void Physics_WrongWayUpdate(carObj* car);
