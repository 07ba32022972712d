#include "game/braxel/anim.h"

#include <algorithm>
#include <cstdio>

#include "game/common/race.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

namespace {

struct Slot {
  const uint8_t* script;  // null: free
  int32_t start;          // -1 when free
  int32_t flags;          // bit 0: turn the orientation
  int32_t mode, a, b;     // the object state
};

struct Anim {
  uint8_t* scripts[Anim_kScripts] = {};
  Slot slots[Anim_kSlots] = {};
};
Anim gAnim;

// The second row becomes the old third, the third the old second negated.
void turn(FixMatrix* m) {
  for (int32_t i = 0; i < 3; i++) {
    const Fixed up = m->m[1][i];
    m->m[1][i] = m->m[2][i];
    m->m[2][i] = wrapneg(up);
  }
}

bool validSlot(int32_t slot) { return slot >= 0 && slot < Anim_kSlots; }

}  // namespace

int32_t Anim_LoadTrackScripts(const char* name) {
  Anim_FreeTrackScripts();
  Anim_ResetPlayback();
  int32_t n = 0;
  for (; n < Anim_kScripts; n++) {
    char file[kFileMaxPath + 1];
    std::snprintf(file, sizeof file, n == 0 ? "%s%02da.can" : "%s%02d.can", name ? name : "", int(n));
    auto* data = static_cast<uint8_t*>(loadfile(file, 0));
    if (!data) break;
    char why[80];
    if (!Anim_CheckScript(data, getmemsize(data), why)) {
      debugprintf(nullptr, 0, "[ANIM] script %s: %s; not loaded\n", file, why);
      freemem(data);
      break;
    }
    gAnim.scripts[n] = data;
  }
  return n;
}

void Anim_FreeTrackScripts() {
  for (uint8_t*& s : gAnim.scripts) {
    if (s) freemem(s);
    s = nullptr;
  }
  // A slot may not outlive its script.
  Anim_ResetPlayback();
}

const uint8_t* Anim_Script(int32_t n) { return n >= 0 && n < Anim_kScripts ? gAnim.scripts[n] : nullptr; }

void Anim_ResetPlayback() {
  for (Slot& s : gAnim.slots) s = {nullptr, -1, 0, 0, 0, 0};
}

int32_t Anim_StartScript(int32_t n) {
  const uint8_t* script = Anim_Script(n);
  if (!script) return -1;
  for (int32_t i = 0; i < Anim_kSlots; i++) {
    Slot& s = gAnim.slots[i];
    if (s.script) continue;
    s = {script, Race_Tick, 1, Anim_kOnce, 0, 0};
    return i;
  }
  return -1;
}

int32_t Anim_StopSlot(int32_t slot) {
  if (!validSlot(slot) || !gAnim.slots[slot].script) return -1;
  gAnim.slots[slot] = {nullptr, -1, 0, 0, 0, 0};
  return 1;
}

int32_t Anim_SlotRunning(int32_t slot) { return validSlot(slot) && gAnim.slots[slot].script ? 1 : 0; }

void Anim_SetObjectState(int32_t slot, int32_t mode, int32_t a, int32_t b) {
  if (!validSlot(slot)) return;
  Slot& s = gAnim.slots[slot];
  s.mode = mode, s.a = a, s.b = b;
}

int32_t Anim_GetSlotKey(int32_t slot, FixVec* position, FixMatrix* orientation) {
  if (!validSlot(slot) || !gAnim.slots[slot].script) return -1;
  Slot& s = gAnim.slots[slot];
  FixVec p;
  FixMatrix m;
  if (!Anim_Evaluate(s.script, s.mode, wrapsub(Race_Tick, s.start), &p, &m)) {
    Anim_StopSlot(slot);
    return 0;
  }
  if (s.flags & 1) turn(&m);
  if (position) *position = p;
  if (orientation) *orientation = m;
  return 1;
}

int32_t Anim_GetLastKey(int32_t n, int32_t, int32_t turnFlag, FixVec* position, FixMatrix* orientation) {
  const uint8_t* script = Anim_Script(n);
  if (!script) return 0;
  const AnimKey k = Anim_ReadKey(script, Anim_KeyCount(script) - 1);
  FixMatrix m;
  Quat_ToMatrix(k.q, &m);
  if (turnFlag & 1) turn(&m);
  if (position) *position = k.position;
  if (orientation) *orientation = m;
  return 1;
}

int32_t Anim_KeyIndex(int32_t slot, int32_t* index, int32_t* last) {
  if (!validSlot(slot) || !gAnim.slots[slot].script) return -1;
  const Slot& s = gAnim.slots[slot];
  const int32_t span = Anim_KeyCount(s.script) - 1;
  const int32_t elapsed = std::max(0, wrapsub(Race_Tick, s.start));
  const int32_t keys = elapsed / Anim_TicksPerKey(s.script);
  if (index) *index = keys % span;
  if (last) *last = span;
  return keys / span;
}

