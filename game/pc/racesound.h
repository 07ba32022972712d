// In-race sound as the car simulation calls it: the gear-change sound of a
// car and the horn requests of the computer drivers.
//
// The in-race sound is not built yet: no view tracks a car's sound, so a
// horn request finds no tracked car and is dropped, and with effects off the
// gear change has nothing to play. (The wrong-way count that the race audio
// reads is kept by the car update: the arcade model and the replay director
// read it too, so it cannot depend on sound being on.)
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

// Remembers the horn pattern for the horn player when no horn is pending
// and the car is one of the cars a view's sound tracks; otherwise nothing.
void Sfx_RequestHorn(carObj* car, int32_t honks, int32_t onFrames, int32_t offFrames);
// A contact or gear-change sound (row -1: the library picks the sample of
// the surface kind); squared distance 0 plays at full volume; the first
// direction value is the split-screen pan. Nothing plays while effects are
// off.
void Sfx_ContactSound(int32_t row, int32_t surfaceKind, int32_t objectKind, int32_t strength, int32_t distance2,
                      const Fixed direction[2]);
