// Track animation scripts: the moving scenery and the knocked-over objects
// of a track, played in 32 slots against the race tick.
//
// No script files are read yet, so no script is loaded: starting one finds
// none and answers -1, as it does for any script a track lacks.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

// Loads the track's scripts (name prefix); the number loaded.
int32_t Anim_LoadTrackScripts(const char* name);
void Anim_FreeTrackScripts();
void Anim_ResetPlayback();
// A free slot playing script n from the race tick now, or -1 when no slot
// is free or n is not loaded.
int32_t Anim_StartScript(int32_t n);
// The slot's object state (mode 2 or 3, and two values).
void Anim_SetObjectState(int32_t slot, int32_t mode, int32_t a, int32_t b);
// Frees the slot: 1, or -1 when it was free.
int32_t Anim_StopSlot(int32_t slot);
// The slot's key now: 1 playing, 0 ended (the slot is freed), -1 free.
int32_t Anim_GetSlotKey(int32_t slot, FixVec* position, FixMatrix* orientation);
// The last key of script n (rows turned when bit 0 of turn is set); 0 when
// n is not loaded.
int32_t Anim_GetLastKey(int32_t n, int32_t ignored, int32_t turn, FixVec* position, FixMatrix* orientation);
