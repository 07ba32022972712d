/*
 * Replacement functions that append horn, gear-sound, script-start and object-state requests to
 * lists the tests read back, and answer the other calls with fixed values. The lists and the slot
 * to answer last for the whole program, so a test calls clear() before it counts requests.
 */
#include "tests/game_common_doubles/doubles.h"

#include "game/braxel/anim.h"
#include "game/pc/racesound.h"

namespace doubles {

std::vector<HornCall>& horns() {
  static std::vector<HornCall> v;
  return v;
}
std::vector<int32_t>& gearSounds() {
  static std::vector<int32_t> v;
  return v;
}
std::vector<ScriptCall>& scripts() {
  static std::vector<ScriptCall> v;
  return v;
}
std::vector<ObjectState>& objectStates() {
  static std::vector<ObjectState> v;
  return v;
}
int32_t& freeSlot() {
  static int32_t slot = -1;
  return slot;
}
// Also sets the slot back to none free, so a test chooses its slot after this call.
void clear() {
  horns().clear();
  gearSounds().clear();
  scripts().clear();
  objectStates().clear();
  freeSlot() = -1;
}

}  // namespace doubles

void Sfx_RequestHorn(carObj* car, int32_t honks, int32_t onFrames, int32_t offFrames) {
  doubles::horns().push_back({car, honks, onFrames, offFrames});
}

void Sfx_ContactSound(int32_t row, int32_t surfaceKind, int32_t, int32_t, int32_t, const Fixed direction[2]) {
  // Other contact sounds are dropped; the pan is kept as raw 16.16, so 1.0 reads back as 65536.
  if (row == -1 && surfaceKind == 7) doubles::gearSounds().push_back(direction[0]);
}

int32_t Anim_LoadTrackScripts(const char*) { return 0; }
void Anim_FreeTrackScripts() {}
void Anim_ResetPlayback() {}
// The slot is not used up: with freeSlot() at 3, two starts both return 3. A start answered -1 is
// still recorded.
int32_t Anim_StartScript(int32_t n) {
  doubles::scripts().push_back({n, doubles::freeSlot()});
  return doubles::freeSlot();
}
void Anim_SetObjectState(int32_t slot, int32_t mode, int32_t a, int32_t b) {
  doubles::objectStates().push_back({slot, mode, a, b});
}
// No slot the double gives out plays a script.
int32_t Anim_StopSlot(int32_t) { return -1; }
int32_t Anim_GetSlotKey(int32_t, FixVec*, FixMatrix*) { return -1; }
// Neither output is written, so the caller's vector and matrix keep their contents.
int32_t Anim_GetLastKey(int32_t, int32_t, int32_t, FixVec*, FixMatrix*) { return 0; }
