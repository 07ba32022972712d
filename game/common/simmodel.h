// Human cars' controls, engine and gearbox, and the handling model of the
// simulation style: pedal and steering ramps, manual and automatic gears,
// the engine speed and drive force, then per 32 Hz tick the two axles'
// tyre forces from the car's motion in its contact frame, limited by a
// friction circle and turned into changes of velocity and yaw.
//
// All quantities are Fixed (16.16) unless said; forces are accelerations
// (m/s^2) and one thirty-second of them is added each tick.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

// Values shared by the handling steps of the car being handled (and by the
// arcade model for its own car): the pedal fractions, gravity in
// contact-frame axes and the grip factors.
struct Physics_SimShared {
  Fixed throttle;       // 0 .. 1.0
  Fixed brakeFraction;  // 0 .. 1.0
  Fixed steerFraction;
  Fixed gside, gnormal, gforward;  // gravity (10.0 m/s^2) along contactFrame rows
  Fixed frontGrip, rearGrip;       // downforce factors
  Fixed surfaceGrip;
};
extern Physics_SimShared Physics_gSim;

// One axle, built afresh each tick.
struct Physics_Axle {
  Fixed drive;    // longitudinal request (drive plus brake) along the wheel
  Fixed load;     // normal load
  int32_t steer;  // wheel angle, 1/256 Angle16 units (front only)
  FixVec target;  // (side, normal, forward): cancels the axle's velocity in a tick
  Fixed side;     // resulting side force
  Fixed forward;  // resulting longitudinal force
  int32_t front;  // 1 front, 0 rear
  Fixed skid;     // how far the demand exceeded the grip
};

constexpr int32_t Physics_kSurfaceKinds = 20;
// Grip class by surface kind; kinds outside the table count as class 0.
extern const uint8_t Physics_kSurfaceClass[Physics_kSurfaceKinds];
// Grip by style set x 10 + class.
extern const Fixed Physics_kSurfaceGrip[20];
int32_t Physics_SurfaceClass(int32_t surface);

// Automatic cars are held in drive until this tick (60 ticks after the start).
constexpr int32_t Physics_kAutoDriveUntil = 572;

// ---- Controls, engine, gearbox -------------------------------------------------

void Physics_Controls(carObj* car);
void Physics_AutoShift(carObj* car);
// The drive force along the car's forward axis after drag (m/s^2).
Fixed Physics_Engine(carObj* car);
// The pedal fraction of a ramped pedal byte, and the steering fraction.
Fixed Physics_PedalFraction(int32_t pedal);
Fixed Physics_SteerFraction(int32_t steer);
// Engine speed at travelSpeed in gear g (plain rpm).
int32_t Physics_GearRpm(const carObj* car, int32_t gear);
// Gear change sound (for the local car, or any car without a link).
void Physics_GearSound(carObj* car);
// 1 when this machine plays the gear change of the car (every car on one
// machine, the local car in a linked race), with its pan: -1.0 and 1.0 for
// the two players of split screen, 0 otherwise.
int Physics_GearSoundPan(const carObj* car, Fixed* pan);

// ---- Simulation handling model ---------------------------------------------------

void Physics_SimModel(carObj* car);
void Physics_AxleForces(carObj* car, Physics_Axle* axle);
void Physics_FrictionLimit(carObj* car, Physics_Axle* axle);
void Physics_AxleSlide(carObj* car, Physics_Axle* axle);
void Physics_Grip(carObj* car);

// Dot product with rounded products.
Fixed Physics_Dot(const FixVec& a, const FixVec& b);
