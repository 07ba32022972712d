// The bevelled frame around the rear-view panel, which the mode set moves
// and enlarges with the screen: the frame's left and bottom edges follow
// the panel by its offsets (Compat_gDisplay.panel.x0, y0).
#pragma once

#include <cstdint>

#include "include/compat.h"

// The frame's colours (0xAARRGGBB): outer edge, inner bevel at the top and
// right, inner bevel at the bottom and left.
inline constexpr uint32_t Compat_kFrameOuter = 0xFF101010u;
inline constexpr uint32_t Compat_kFrameLit = 0xFF2F2F2Fu;
inline constexpr uint32_t Compat_kFrameShade = 0xFF707070u;

// The eight flat quads of the frame in drawing order (outer top, right,
// bottom, left, then the inner bevel's), 640x480 units, and their colours.
// Returns 8.
int32_t Patch_DrawPanelFrame(CompatQuad quads[8], uint32_t colours[8]);
