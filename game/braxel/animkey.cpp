/*
 * Reads keyed paths straight from their bytes and interpolates between neighbouring keys.
 * Anim_CheckScript should pass before the other functions touch a list, because they take no size
 * and index by the stored count. Anim_Evaluate then picks two keys, blends them with Quat_LerpKey
 * and converts the rotation with Quat_ToMatrix.
 */
#include "game/braxel/animkey.h"

#include <cstdio>

#include "game/common/trackstream.h"

int32_t Anim_KeyCount(const uint8_t* s) { return int32_t(Stm_U16(s + 4)); }

int32_t Anim_TicksPerKey(const uint8_t* s) {
  const int32_t c = int32_t(Stm_U16(s + 6));
  // Anim_Evaluate divides by this value, so a stored 0 must not get through.
  return c == 0 || c > 400 ? 6 : c;
}

bool Anim_CheckScript(const uint8_t* data, int32_t size, char* why) {
  if (!data || size < Anim_kHeader) {
    std::snprintf(why, 80, "%d bytes, shorter than its header", int(size));
    return false;
  }
  const int32_t k = Anim_KeyCount(data);
  // Two keys need 8 + 2 * 20 = 48 bytes; extra bytes after the last key are accepted.
  if (k < 2 || Anim_kHeader + int64_t(k) * Anim_kKeyBytes > size) {
    std::snprintf(why, 80, "%d keys in %d bytes", int(k), int(size));
    return false;
  }
  return true;
}

AnimKey Anim_ReadKey(const uint8_t* script, int32_t i) {
  const uint8_t* p = script + Anim_kHeader + Anim_kKeyBytes * i;
  return {{Stm_I32(p), Stm_I32(p + 4), Stm_I32(p + 8)}, {Stm_I16(p + 12), Stm_I16(p + 14), Stm_I16(p + 16), Stm_I16(p + 18)}};
}

AnimKey Quat_LerpKey(const AnimKey& a, const AnimKey& b, Fixed t) {
  const Fixed u = wrapsub(kFixOne, t);
  auto mix = [&](int32_t x, int32_t y) { return wrapadd(fixmul(u, x), fixmul(t, y)); };
  AnimKey r;
  r.position = {mix(a.position.x, b.position.x), mix(a.position.y, b.position.y), mix(a.position.z, b.position.z)};
  for (int32_t i = 0; i < 4; i++) r.q[i] = mix(a.q[i], b.q[i]);
  return r;
}

void Quat_ToMatrix(const int32_t q[4], FixMatrix* m) {
  const int64_t x = q[0], y = q[1], z = q[2], w = q[3];
  // Two 2.14 factors give 28 fraction bits; the shift by 12 leaves the 16 of Fixed.
  constexpr int64_t kOne = int64_t(1) << 28;  // 1.0 in the products' units
  const int64_t e[3][3] = {
      {kOne - 2 * y * y - 2 * z * z, 2 * w * z + 2 * x * y, 2 * x * z - 2 * w * y},
      {2 * x * y - 2 * w * z, kOne - 2 * x * x - 2 * z * z, 2 * x * w + 2 * y * z},
      {2 * w * y + 2 * x * z, 2 * y * z - 2 * x * w, kOne - 2 * x * x - 2 * y * y},
  };
  for (int32_t r = 0; r < 3; r++)
    for (int32_t c = 0; c < 3; c++) m->m[r][c] = Fixed(e[r][c] >> 12);
}

int32_t Anim_Evaluate(const uint8_t* script, int32_t mode, int32_t elapsed, FixVec* position,
                      FixMatrix* orientation) {
  if (!script) return 0;
  const int32_t k = Anim_KeyCount(script);
  if (k < 2) return 0;
  const int32_t c = Anim_TicksPerKey(script);
  if (elapsed < 0) elapsed = 0;
  const int32_t step = elapsed / c;
  if (mode == Anim_kOnce && step >= k - 1) return 0;
  // K keys make K - 1 spans, so i + 1 stays a valid key. With 5 keys of 6 ticks, tick 24 is step
  // 4: a loop is back at key 0, and a once-played list has ended.
  const int32_t i = step % (k - 1);
  const Fixed t = Fixed(int64_t(elapsed % c) * 65536 / c);
  const AnimKey key = Quat_LerpKey(Anim_ReadKey(script, i), Anim_ReadKey(script, i + 1), t);
  if (position) *position = key.position;
  if (orientation) Quat_ToMatrix(key.q, orientation);
  return 1;
}
