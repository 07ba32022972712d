// Track animation scripts: keyframed paths (animkey.h) played back against
// the 64 Hz race tick. A track has up to seven script files ("TrNN00a.can",
// "TrNN01.can" .. "TrNN06.can", each a key list, little-endian); the start
// and finish cameras fly along them, and trackside objects a car knocks
// over are animated by them, in 32 playback slots.
#pragma once

#include <cstdint>

#include "game/braxel/animkey.h"
#include "lib/sys/fixmath.h"

constexpr int32_t Anim_kScripts = 7;
constexpr int32_t Anim_kSlots = 32;

// Loads the track's scripts (name prefix "%sTr%02d"), after emptying the
// playback slots and the table; loading stops at the first file missing or
// refused (reported). The number loaded.
int32_t Anim_LoadTrackScripts(const char* name);
void Anim_FreeTrackScripts();
// Script n (0..6), null when not loaded.
const uint8_t* Anim_Script(int32_t n);
void Anim_ResetPlayback();
// A free slot playing script n from the race tick now (once, turned), or
// -1 when no slot is free or n is not loaded.
int32_t Anim_StartScript(int32_t n);
// 1, or -1 when the slot is free; frees it.
int32_t Anim_StopSlot(int32_t slot);
int32_t Anim_SlotRunning(int32_t slot);
// The slot's object state (mode 2 or 3, and two values).
void Anim_SetObjectState(int32_t slot, int32_t mode, int32_t a, int32_t b);
// The slot's key at the race tick: 1 playing, 0 ended (the slot is freed),
// -1 free.
int32_t Anim_GetSlotKey(int32_t slot, FixVec* position, FixMatrix* orientation);
// The last key of script n (turned when bit 0 of turn is set); 0 when n is
// not loaded.
int32_t Anim_GetLastKey(int32_t n, int32_t ignored, int32_t turn, FixVec* position, FixMatrix* orientation);
// The slot's key index and K - 1; the loops completed (-1 when free).
int32_t Anim_KeyIndex(int32_t slot, int32_t* index, int32_t* last);
