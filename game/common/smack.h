// Smackable objects: loose objects a track places on the road (boxes, logs,
// barrels) that cars knock about. Each is a full carObj with the object
// role, its own rigid body and the object tasks: body-axis speeds in the
// dynamics slot, damping and settling in the effects slot.
//
// The per-track placement file ("%sSm%02d%s" from the track data folder,
// the set-up's TRACK and ".dat") holds little-endian int32 values: a count,
// then per object its car type, slice, x, y, z (world, Fixed) and yaw
// (Angle16 in the low 16 bits).
#pragma once

#include <cstdint>

#include "game/common/gamesetup.h"
#include "game/common/cars.h"
#include "lib/sys/fixmath.h"

// Sc32 passes from an object's last hard impact to its settling.
constexpr int32_t Smack_kSettleTicks = 448;

// One object: its type record (the head of a set-up car entry: type, class
// 16) and where the file places it.
struct Smack_Record {
  GameSetupCar head;
  int32_t slice;
  FixVec position;
  int32_t yaw;
};

extern Smack_Record Smack_gRecords[Cars_kMaxCars];
extern int32_t Smack_gCount;

// The placement file name for the suffix, in a static buffer.
const char* Smack_FileName(const char* suffix);
// Race load: reads the placement file. The count is the smallest of the
// file's count, NUMSMACKABLES and the room the set-up's cars leave in the
// 16 car slots; NUMSMACKABLES becomes that count. No file means no objects.
// A short file, a negative count, or an entry whose type or slice is out of
// range is refused with a report naming the file (and no objects).
void Smack_LoadObjects();
// Object i's type record; null outside the loaded objects.
GameSetupCar* Smack_GetRecord(int32_t i);
// Places the object (instead of a grid slot): slice, position and yaw from
// its record, pinned to the road, then one road-frame update.
void Smack_PlaceObject(carObj* object);
// Dynamics slot (Sc32, 30): the velocity in body axes, for the collisions.
void Smack_BodyTask(carObj* object);
// Effects slot (Sc32, 50): damping, crash kicks and settling.
void Smack_DampTask(carObj* object);
// Still, and resting on the road under it.
void Smack_Settle(carObj* object);
void Smack_ResetRace();

// The schedule forms of the two tasks.
void Smack_BodyTaskFn(void* object);
void Smack_DampTaskFn(void* object);
