// The module's operations between the game and the bound driver: the
// row 1 slots (render-state translation, 640x480 scaling of 2D draws and
// clips, the depth recomputed for the driver's depth buffer, the Fog,
// Shading and Filtering settings, 8-bit paletted textures emulated on
// drivers that cannot take them), the draw call sites the hook record
// hands the game, and two hooks in the game's texture code. With no driver
// bound each does nothing and gives 0.
#pragma once

#include <cstdint>

#include "compat/driverload.h"
#include "compat/glide.h"
#include "include/braxel.h"
#include "include/compat.h"

// Game state keys the translation knows beyond those in include/braxel.h.
enum {
  Compat_kGameFilter = 3,
  Compat_kGameDither = 6,
  Compat_kGameTransparency = 8,
  Compat_kGameFogMode = 13,
  Compat_kGameFogColour = 14,
  Compat_kGameTextureClamp = 15,
  Compat_kGameDepthBias = 102,
};

// What the clip last set up: the rear panel, a scaled view, a quad mesh.
enum { Compat_kClipRearPanel = 0, Compat_kClipScaled = 1, Compat_kClipMesh = 2 };

struct PalTexture;

// The translator's state, shared with the fog and blend emulation.
struct CompatRenderState {
  int32_t depthmode;  // 0 off, 1 on, 2 the card's own buffer mode
  int32_t depthbias;
  int32_t clipkind;   // Compat_kClip...
  uint32_t background;  // the game's background colour
  int32_t fogmode;
  uint32_t fogcolour;
  const uint8_t* fogtable;
  PalTexture* texture;            // current texture
  const uint32_t* palette;        // current palette, 256 entries
  BraxelTexture lastexpansion;    // driver texture last selected from an expansion
};
extern CompatRenderState Compat_gRender;

// The game's hook record, for what the game writes there (the track
// number); null until the module's start has run.
extern CompatHooks* Compat_gGameHooks;
int32_t Compat_TrackNumber();

// A driver call by slot; R{} when none is bound.
template <typename Fn, typename... A>
auto Compat_Call(int32_t slot, A... args) {
  using R = decltype(reinterpret_cast<Fn>(Compat_gDriver.exports[slot])(args...));
  auto fn = reinterpret_cast<Fn>(Compat_gDriver.exports[slot]);
  return fn ? fn(args...) : R{};
}
inline int32_t Compat_SetDriverState(int32_t key, intptr_t value) {
  return Compat_Call<BraxelSetStateFn>(BRAXEL_kSetState, key, value);
}

// Row 1 slots.
BraxelTexture Patch_TAlloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                           int32_t levelsAndStage);
BraxelTexture Patch_TUpdate(BraxelTexture texture, const void* texels, const uint32_t* palette);
int32_t Patch_TReset();
int32_t Patch_Clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t Patch_SetState(int32_t key, intptr_t value);
int32_t Patch_SetTexture(BraxelTexture texture);
int32_t Patch_DrawQuad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d);
int32_t Patch_DrawQuadMesh(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t Patch_DrawTri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c);
int32_t Patch_DrawLine(const BraxelVertex* a, const BraxelVertex* b);

// Call sites.
int32_t Patch_Draw2DQuad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d);
int32_t Patch_DrawQuadMeshAsQuads(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t Patch_DrawTriFixedW(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c);
int32_t Patch_DrawQuadFixedW(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                             const BraxelVertex* d);
int32_t Patch_ClipRearPanel(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Texture code hooks. An 8-bit texel through the game's palette of 3-byte
// entries (red, green, blue) to 1-5-5-5; index 0xFF is the transparent
// texel, 0.
uint16_t Patch_PaletteEntryTo1555(const uint8_t* palette, uint32_t index);
// A texture's edge for a shape: the override when non-zero, else the
// smallest power of two from 1024 down that holds the larger side, kept
// within the driver's limits; never below 2 but for a larger minimum.
int32_t Patch_TextureSize(int32_t override, int32_t width, int32_t height);

// Texel bytes of a texture with levels word levels (low 16 bits: extra mip
// levels), one byte a texel; false when the sum, or four times it, does
// not fit in 32 bits.
bool Compat_TexelBytes(uint32_t width, uint32_t height, uint32_t levels, uint32_t* bytes);

// The depth mode starts again at every mode set; the rest of the state
// (bias, current texture, fog) carries on.
void Compat_ResetRenderState();
// Everything back to the module's start: textures freed (without the
// driver), the render state and the fog records cleared. For a module that
// runs more than once in one process (tests).
void Compat_ClearRenderState();
