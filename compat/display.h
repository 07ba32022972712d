// The display state the mode set decides and the shims read: the mode and
// its scale factors, the rear-view panel, and what the driver's capability
// record says about texture sizes and paletted textures.
#pragma once

#include <cstdint>

#include "include/compat.h"

struct CompatDriverAbilities {
  uint32_t apiversion;      // the capability record's version; 0 before the mode set
  uint32_t texturemax;      // the smaller of the maximum texture width and height; 0 unknown
  uint32_t texturemin;      // the larger of the minimum texture width and height; 0 unknown
  int32_t paletted;         // format 2 (8-bit paletted) usable
  int32_t palettekind4;     // palette kind 4 usable
};

// Written by the mode set, read by the shims. Before the mode set: 640x480,
// scale 1, the panel at (486, 40, 150, 70, 0, 0), no abilities known.
extern CompatDisplay Compat_gDisplay;
extern CompatDriverAbilities Compat_gAbilities;
// The window the game created (null until then, or when that failed).
extern void* Compat_gWindow;

// Back to the state before any mode set (tests run the module more than
// once in one process).
void Compat_ResetDisplay();
