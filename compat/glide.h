// The 3D-card entry points the race renderer calls through the game's
// extension table (blend function, chroma key, table fog, texture clamp),
// emulated with driver states; and the fog-coloured background the clear
// gives the sky's views when classic textures and fog are both on.
#pragma once

#include <cstdint>

#include "include/compat.h"

// Only the two colour factors count: (1, 5) normal, (1, 4) additive,
// (0, 5) and (2, 0); any other pair changes nothing.
void Patch_GrAlphaBlendFunction(int32_t rgbsrc, int32_t rgbdst, int32_t alphasrc, int32_t alphadst);
// Mode 0 off, else on, through the driver's transparency: what on and off
// mean depends on the driver's API version and, where the driver answers,
// on its current transparency (a blended transparency stays blended).
void Patch_GrChromakeyMode(int32_t mode);
void Patch_GrChromakeyValue(uint32_t colour);
// Texture unit (unused), s and t modes: 0 wrap, 1 clamp.
void Patch_GrTexClampMode(int32_t unit, int32_t smode, int32_t tmode);

// The fog entries do nothing when the Fog setting is off.
void Patch_GrFogColorValue(uint32_t colour);
void Patch_GrFogMode(int32_t mode);
void Patch_GrFogTable(const uint8_t* table);
// Keeps density as the table's. The card's own driver gets a 64-entry
// table of depths; other drivers a density, so the table's first word
// becomes 1 / density rounded. A density that is not positive and finite
// leaves the fog as it was.
void Patch_GuFogGenerateExp(uint8_t* table, float density);

// The depth the fog table's entry i stands for.
float Compat_FogTableDepth(int32_t i);

// The fog state a clear of one clip kind last drew its background with.
struct FogColourRecord {
  int32_t dirty;
  uint32_t background;
  uint32_t fogcolour;
  const uint8_t* fogtable;
};
// Records of the rear panel (clip kind 0) and the scaled views (kind 1).
extern FogColourRecord Compat_gFogRecords[2];
extern int32_t Compat_gFogBackgroundInUse;

// Row 1 clearwindow: under classic textures with fog, the background of
// the views that draw the sky takes the fog's colour at the sky's depth.
int32_t Patch_ClearWindow();
// Before each fixed-depth draw: the clip kind's record takes the current
// background, fog colour and fog table, dirty when any changed.
void Patch_CaptureFogState();
// The fogged background of a record into the driver's background colour.
void Patch_FogBackgroundColour(FogColourRecord* record);

// The densities and records back to the start.
void Compat_ClearFogState();
