// In-race sound as the simulation and the render passes call it: contact
// and crash sounds, the horn requests of the computer drivers, the rain
// drops of the weather and the sounds of trackside objects. What is heard
// follows the simulation; nothing here is read back by it (the wrong-way
// count the race audio reads is the car update's own).
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

// Remembers the horn pattern for the horn player when no horn is pending
// and the car is one of the cars a view's sound tracks; otherwise nothing.
void Sfx_RequestHorn(carObj* car, int32_t honks, int32_t onFrames, int32_t offFrames);
// A contact: row -1 a crash (the sample chosen by the surface and object
// kinds and the strength), a row a scrape or skid that goes on until a
// strength of 0 (or its end event) stops it. Surface kind 7 is the gear
// change. Squared distance 0 plays at full volume; the first direction
// value places it (-1.0 left .. 1.0 right). Nothing plays while effects
// are off.
void Sfx_ContactSound(int32_t row, int32_t surfaceKind, int32_t objectKind, int32_t strength, int32_t distance2,
                      const Fixed direction[2]);
// A drop of rain for a view: a random drop sample at a random level (sample
// -1), or the given one.
void Sfx_PlayRainSound(int32_t view, int32_t sample);
// A trackside object's sound in a row, keeping or restarting what the row
// plays; in split screen the second view's objects (view tag 32) go left.
void Sfx_PlayObjectSound(int32_t row, int32_t sample, int32_t bend, int32_t volume, int32_t placement, int32_t viewTag);

// The crash and scrape samples a contact plays (-1 none); the crash choice
// remembers its last sample, so repeats sound different.
int32_t Sfx_CrashSample(int32_t surfaceKind, int32_t objectKind, int32_t level);
int32_t Sfx_ScrapeSample(int32_t surfaceKind, int32_t objectKind);
// A contact's strength as a level 0..127.
int32_t Sfx_ContactLevel(int32_t strength);
