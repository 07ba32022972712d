// Force feedback of the race: short jolts (a constant force with a
// direction), a rumble (a square wave following the car's speed and the
// road surface) and a centring spring following the car's body motion,
// played on the first force-feedback controller. The car code reports
// events; a 32 Hz task of the player's car keeps the rumble and the spring
// up to date. The front end opens the device, sets its strength and plays a
// test vibration.
//
// The module reads the race's state where it lives: the set-up
// (GameSetup_gData), the settings record's strength and split-screen maps
// (Front_gSettings), the human cars, the replay panel's speed, the 128 Hz
// input count and the 32 Hz schedule (Race_gSc32).
//
// All calls come from the main thread.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

// Results of opening the device: the set-up's force-feedback modes (no
// force feedback 0, the force-feedback device 2).
enum : int32_t { ForceFb_kClosed = 0, ForceFb_kOpen = 2 };

// What the force feedback reads of a car (filled by Cars_ForceFbState).
struct ForceFb_CarState {
  int32_t carIndex;
  int32_t type;         // first word of the car's type record
  Fixed halfWidth;
  Fixed speed;          // the dynamics' speed
  Fixed aiGroundSpeed;  // the AI's ground speed
  Fixed frontSkid;
  Fixed clearance;
  int32_t airTicks;
  int32_t surface;
  int32_t gear;
  int32_t rpm;
  int32_t roll, pitch;  // visual body motion
  FixVec position;
  FixVec contactPoint;
  Fixed forwardDotSlice;  // the car's forward row . its slice's forward vector
};


// Effect slots of the three effects (-1 until created).
extern int32_t ForceFb_gJolt, ForceFb_gRumble, ForceFb_gCentring;

int32_t ForceFb_OpenDevice();
void ForceFb_SetStrength(int32_t percent);
void ForceFb_StartTestEffect();
void ForceFb_SetTestStrength(int32_t percent);
void ForceFb_StopTestEffect();
void ForceFb_RaceStart();
int32_t ForceFb_Player();
int ForceFb_Active(carObj* car);
void ForceFb_StopAll();
void ForceFb_StopRace();
void ForceFb_Pause();
void ForceFb_Continue();
void ForceFb_ActuatorsOff();
void ForceFb_ActuatorsOn();
void ForceFb_Close();
void ForceFb_Event(int32_t value);

void ForceFb_Bump(carObj* car);
void ForceFb_KerbSide(carObj* car, int32_t side);
void ForceFb_ObjectHit(carObj* car, int32_t hit, Fixed dx, Fixed dz);
void ForceFb_CarHit(carObj* car, carObj* other, Fixed impact);
void ForceFb_GearChange(carObj* car);
// The 32 Hz task of the force-feedback car (a schedule entry; the argument
// is the car).
void ForceFb_CarTask(void* car);

int32_t ForceFb_SpeedMph(const carObj* car);
void ForceFb_Jolt(int32_t direction, int32_t duration, int32_t magnitude);
void ForceFb_Rumble(carObj* car);
void ForceFb_Centring(carObj* car);

// Back to the state at program start (closed, no effects, stored gear
// 100), for a restart of the input layer.
void ForceFb_ResetState();

// The state the game layer keeps, for the front end and tests.
int ForceFb_IsOpen();
int ForceFb_RaceEnabled();
int ForceFb_AlternativeDevice();
