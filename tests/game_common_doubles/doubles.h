// Test doubles of two modules that have nothing to observe yet: the
// in-race sound (game/pc/racesound) and the track animation
// (game/braxel/anim). This test program links them in place of the real
// ones, so the requests the simulation makes of them can be seen; every
// other module is the real one.
#pragma once

#include <cstdint>
#include <vector>

struct carObj;

namespace doubles {

struct HornCall {
  const carObj* car;
  int32_t honks, on, off;
  bool operator==(const HornCall&) const = default;
};
// Every Sfx_RequestHorn since the last clear.
std::vector<HornCall>& horns();
// Every gear-change sound (Sfx_ContactSound with row -1 and surface kind
// 7) since the last clear, with its pan.
std::vector<int32_t>& gearSounds();

struct ScriptCall {
  int32_t script;
  int32_t slot;  // the answer given
};
// Every Anim_StartScript since the last clear, and Anim_SetObjectState's.
std::vector<ScriptCall>& scripts();
struct ObjectState {
  int32_t slot, mode, a, b;
  bool operator==(const ObjectState&) const = default;
};
std::vector<ObjectState>& objectStates();
// The slot Anim_StartScript answers (-1: none free).
int32_t& freeSlot();

void clear();

}  // namespace doubles
