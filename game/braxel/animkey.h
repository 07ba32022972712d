// Keyed paths of position and orientation: a list of keys, one every so
// many ticks, interpolated linearly (the quaternions too, without
// renormalising) and turned into a matrix. The track animation scripts
// (anim.h) and the keyed animations of the track's chunks share it.
//
// The key list layout: 4 bytes (a length, or not read), u16 key count K
// (at least 2), u16 ticks per key (0 or above 400: 6), then K keys of 20
// bytes: x, y, z (Fixed) and a rotation quaternion q0..q3 in 2.14 (1.0 =
// 0x4000, q3 the scalar part).
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

constexpr int32_t Anim_kHeader = 8;
constexpr int32_t Anim_kKeyBytes = 20;
// Playback modes: loop from tick 0 (chunk animations), play once, loop from
// the start tick.
enum : int32_t { Anim_kLoop = 1, Anim_kOnce = 2, Anim_kLoopFromStart = 3 };

// Checks a key list of size bytes: false with the reason in why (at least
// 80 bytes) when it is shorter than its keys or has fewer than 2.
bool Anim_CheckScript(const uint8_t* data, int32_t size, char* why);
int32_t Anim_KeyCount(const uint8_t* script);
int32_t Anim_TicksPerKey(const uint8_t* script);
// The keys at elapsed ticks in a mode: 0 when a once-played list has ended
// (or it has fewer than 2 keys), else 1.
int32_t Anim_Evaluate(const uint8_t* script, int32_t mode, int32_t elapsed, FixVec* position,
                      FixMatrix* orientation);

// A key: position and quaternion.
struct AnimKey {
  FixVec position;
  int32_t q[4];
};
AnimKey Anim_ReadKey(const uint8_t* script, int32_t i);
// (1 - t) a + t b for every component, each product rounded by itself.
AnimKey Quat_LerpKey(const AnimKey& a, const AnimKey& b, Fixed t);
void Quat_ToMatrix(const int32_t q[4], FixMatrix* m);
