// Force feedback of the race: short jolts (a constant force with a
// direction), a rumble (a square wave following the car's speed and the
// road surface) and a centring spring following the car's body motion,
// played on the first force-feedback controller. The car code reports
// events; a 32 Hz task of the player's car keeps the rumble and the spring
// up to date. The front end opens the device, sets its strength and plays a
// test vibration.
//
// All calls come from the main thread.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

// Results of opening the device: the set-up's force-feedback modes (no
// force feedback 0, the force-feedback device 2).
enum : int32_t { ForceFb_kClosed = 0, ForceFb_kOpen = 2 };

// What the force feedback reads of a car.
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

// The services of the race, the settings and the sound this module uses;
// a null entry reads as 0 (or does nothing).
struct ForceFb_Host {
  void (*muteSound)();    // master volume to 0
  void (*fadeInMusic)();  // master volume back, music faded in
  int32_t (*strength)();  // the settings' force-feedback strength 0..100
  // The settings' split-screen control maps: ten pairs {player one's word,
  // player two's word}; null when there are none.
  const uint32_t* (*splitKeyMaps)();
  int32_t (*commMode)();
  int32_t (*localCar)();
  int32_t (*gameMode)();     // 2 or more a replay or demo
  int32_t (*replaySpeed)();  // the replay panel's speed, 2 normal
  int32_t (*ticks128)();     // the 128 Hz input count
  int32_t (*humanCount)();
  carObj* (*humanCar)(int32_t i);
  void (*readCar)(const carObj* car, ForceFb_CarState* out);
  // Adds the car's task to the 32 Hz schedule.
  void (*addCarTask)(void (*task)(carObj* car), carObj* car, int32_t priority);
};
extern ForceFb_Host ForceFb_gHost;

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
void ForceFb_CarTask(carObj* car);
void ForceFb_CarTaskFn(void* car);  // the schedule form (Sc32, priority 10)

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
