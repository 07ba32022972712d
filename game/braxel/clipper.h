// The polygon clipper: every 3D polygon and screen quad that may cross the
// view's edges or its depth range passes through here before the driver.
//
// Polygons wholly inside go to the driver unchanged, polygons wholly
// outside one bound are dropped, and the rest are cut plane by plane into a
// convex polygon drawn as a fan of triangles. The depth limits are planes
// of w (1/z). A 3D polygon with a vertex at or behind the near limit is cut
// against the near plane in view space first: a point behind the camera
// projects mirrored, and w is not monotonic across z = 0, so a screen-space
// cut there would make vertices off the polygon.
#pragma once

#include <cstdint>

#include "game/braxel/primpacket.h"
#include "include/braxel.h"

// The clip bounds of the current view, screen pixels, and the depth
// limits of w: near 1.0 (one unit in front of the camera), far 1/499.
struct ClipBounds {
  float left, top, right, bottom;
  float nearW, farW;
};
extern ClipBounds Clip_gBounds;
constexpr float Clip_kNearW = 1.0f;
constexpr float Clip_kFarW = 1.0f / 499.0f;

void Clip_SetBounds(float left, float top, float right, float bottom);
// The outcode of a screen vertex against the bounds (Prim_kOut*).
uint32_t Clip_Outcode(const BraxelVertex& v);
// The outcode kept in the vertex (the low byte of specular), and setting it.
inline uint32_t Clip_Code(const BraxelVertex& v) { return v.specular & 0xFF; }
inline void Clip_SetCode(BraxelVertex& v, uint32_t code) { v.specular = (v.specular & ~0xFFu) | (code & 0xFF); }

// Screen-space polygons whose outcodes are set: the textured quad and
// triangle (perspective-correct u, v and a grey shade) and the untextured
// quad (four colour channels).
void Clip_DrawTexQuad(BraxelVertex* a, BraxelVertex* b, BraxelVertex* c, BraxelVertex* d);
void Clip_DrawTexTri(BraxelVertex* a, BraxelVertex* b, BraxelVertex* c);
void Clip_DrawColourQuad(BraxelVertex* a, BraxelVertex* b, BraxelVertex* c, BraxelVertex* d);
// Textured 3D polygons over view vertices (screen vertices projected, u, v
// and colours set).
void Clip_DrawPolyQuad(ViewVertex* const v[4]);
void Clip_DrawPolyTri(ViewVertex* const v[3]);

// The fast reciprocal of the projection: a table-seeded estimate of 1/d
// (sign kept) refined by two Newton steps.
void Clip_InitReciprocalTable();
float Clip_Reciprocal(float d);
