// Software textured-polygon rasteriser: a convex polygon textured with a
// shape, drawn into the current window by clipping it, walking its left and
// right edges from the top scanline down and handing each span to a
// texture span renderer. Coordinates are interpolated linearly on screen.
// Main thread only.
#pragma once

#include <cstdint>

#include "lib/gfx/texspan.h"

// 1 drawn, 0 nothing to draw (rejected, clipped away, degenerate, bad
// arguments), -1 stopped early because the polygon was not convex (the
// scanlines drawn so far stay). Winding 0 is taken from the polygon;
// otherwise its sign chooses the walk. Modes 0..7 as the span tables; mode 3
// in 8-bit windows is the filtered span. At most kClipVertices vertices.
int drawtexpoly(const void* texture, int32_t count, const TexCoord* coords, const PolyVertex* vertices,
                int32_t winding, int32_t mode);
// The shape's corners as coordinates: top-left, top-right, bottom-right,
// bottom-left, the right and bottom ones one unit inside.
int drawtexshape(const void* texture, const PolyVertex* vertices, int32_t winding, int32_t mode);
int drawtexpolyptr(const void* texture, int32_t count, const TexCoord* coords, const PolyVertex* const* vertices,
                   int32_t winding, int32_t mode);

// Entry 0 = 0, entry i = 2^32 / (4 i) + 1; built once.
extern uint32_t reciptbl[1024];
void initreciptbl();
