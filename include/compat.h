// What the compatibility module fills in the game before the game's main
// function runs: the data folders and the Glide extension entries.
//
// These globals are constant-initialised, so they already hold their
// defaults when the module's constructor writes them, and the game's own
// start never overwrites them.
#pragma once

#include <cstdint>

extern "C" {

enum { PathTable_kSlots = 40 };

// Data folders, each ending in a backslash; slot 0 the language name, slot
// 1 "local". Loaders put a slot's folder in front of a file name.
extern const char* PathTable[PathTable_kSlots];

// The Glide extension entries the game calls; the module points the
// chroma-key entry at its own emulation (mode 0 turns the driver's
// transparency off). Null does nothing.
struct GlideExtensions {
  void (*chromakeymode)(int32_t mode);
};
extern GlideExtensions Glide_gExtensions;

}  // extern "C"
