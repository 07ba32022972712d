// Car spec records: the engine, gearbox, brake, steering and
// handling constants of a race car, read from its spec entry in
// the car archive, and the values derived from them (and from the player's
// tuning) for human-driven cars.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct UdffHandle;
struct GameSetupCar;
struct carObj;

constexpr int32_t CarSpecs_kMaxGears = 8;
constexpr int32_t CarSpecs_kTorquePoints = 41;  // 0, 256, ... 10240 rpm
constexpr int32_t CarSpecs_kFileSize = 356;
// A redline beyond the last torque point would index past the curve.
constexpr int32_t CarSpecs_kMaxRedline = 256 * CarSpecs_kTorquePoints - 1;

// The record as held in memory (named block "carSpecs"). The file fields in
// file order, except that loadTransfer comes before engineBrake; then the
// derived values.
struct carSpecs {
  int32_t driveDivisor;
  int32_t gearCount;   // 0 reverse, 1 neutral, 2 first ... gearCount - 1
  int32_t shiftTicks;  // 32 Hz ticks
  Fixed gearRatio[CarSpecs_kMaxGears];  // rpm per m/s
  Fixed gearDrive[CarSpecs_kMaxGears];
  Fixed torqueCurve[CarSpecs_kTorquePoints];
  int32_t redline;  // rpm
  Fixed topSpeed;   // m/s
  Fixed frontDrive;
  Fixed brakeMax;  // m/s^2
  Fixed frontBrake;
  uint8_t unusedTable1[8];
  uint8_t unusedTable2[8];
  uint8_t brakeRampUp[8];    // by band of the ramped pedal (value / 32)
  uint8_t brakeRampDown[8];
  Fixed wheelbase;
  Fixed frontWeight;
  int32_t steerLock;  // 1/256 Angle16 units at full input
  int32_t steerRate;
  int32_t steerReturn;
  Fixed massScale;
  Fixed downforce;
  Fixed loadTransfer;  // stored after engineBrake in the file
  Fixed engineBrake;
  Fixed slideYawGain;
  Fixed yawLimit;
  Fixed slideYawDamp;
  int32_t slideSteerDeadband;
  int32_t spinThreshold;
  Fixed steerSpeedFactor[2];
  // Derived (human-driven cars).
  int32_t rpmScale;
  Fixed gearRpmFactor[CarSpecs_kMaxGears];
  Fixed gearSpeedPerRpm[CarSpecs_kMaxGears];
  Fixed gearForce[CarSpecs_kMaxGears];
  Fixed dragCoeff;
  Fixed yawLever;
  Fixed invYawLever;
  Fixed invMassScale;
  Fixed peakTorque;
};
static_assert(sizeof(carSpecs) == 476);

// Reads the 356 bytes of a spec entry in file order. The reader
// must hold the whole entry (a short entry ends the program through the
// reader).
void Physics_ReadSpecsFrom(carSpecs* specs, UdffHandle* reader);
void Physics_ReadSpecs(carObj* car, UdffHandle* reader);

// Checks every value that later indexes a table or divides: null when the
// record is sound, else a short reason.
const char* Physics_CheckSpecs(const carSpecs* specs);

// Derived values from the record, the race's style and option word and the
// car's set-up entry (its gear-ratio and steering-sensitivity tuning).
void Physics_DeriveSpecsFor(carSpecs* specs, const GameSetupCar* setup, int32_t carType,
                            int32_t style, int32_t sgge);
void Physics_DeriveSpecs(carObj* car);

// torqueCurve[index], the index clamped to 0..40.
Fixed Physics_TorqueAt(const carSpecs* specs, int32_t index);
Fixed Physics_TorqueAt(carObj* car, int32_t index);
