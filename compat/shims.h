// The module's operations in row 1 of the driver table and in the Glide
// extension table: each stands between the game's call and the bound
// driver. For now each hands its call straight to the driver's export
// (Compat_gDriver); the render-state translation, the 2D scaling and the
// fog and blend emulation belong in them. With no driver bound each does
// nothing and gives 0.
#pragma once

#include <cstdint>

#include "include/braxel.h"

BraxelTexture Patch_TAlloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                           int32_t levelsAndStage);
BraxelTexture Patch_TUpdate(BraxelTexture texture, const void* texels, const uint32_t* palette);
int32_t Patch_TReset();
int32_t Patch_ClearWindow();
int32_t Patch_Clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t Patch_SetState(int32_t key, intptr_t value);
int32_t Patch_SetTexture(BraxelTexture texture);
int32_t Patch_DrawQuad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d);
int32_t Patch_DrawQuadMesh(int32_t count, const BraxelVertex* vertices, const void* indices);
int32_t Patch_DrawTri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c);
int32_t Patch_DrawLine(const BraxelVertex* a, const BraxelVertex* b);

// The chroma-key entry of the Glide extension table: mode 0 turns the
// driver's transparency off, any other mode on.
void Patch_GrChromakeyMode(int32_t mode);

// The translator's state back to its start: depth mode 0, no bias, the
// clip kind 0, no current texture or palette. The mode set calls it (the
// depth mode starts again at every mode set).
void Compat_ResetRenderState();
