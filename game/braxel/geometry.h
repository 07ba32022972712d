// The geometry back end's projection: model or world vertices turned into
// view space and projected into view vertices for the packets, with the
// current view's projection and clip bounds.
#pragma once

#include <cstdint>

#include "game/braxel/primpacket.h"
#include "lib/sys/fixmath.h"

// out = v rotated by m.
void Geom_RotateVector(const FixVec& v, const FixMatrix& m, FixVec* out);
// count 16-bit model vertices (x, y, z; shifted left 8 into 16.16) times m
// plus translation, projected into out (count view vertices).
void Geom_EmitVertices(const FixMatrix& m, const FixVec& translation, int32_t count, const void* vertices, void* out);
// The same for 16.16 vertices.
void Geom_ProjectVertices(const FixMatrix& m, const FixVec& translation, int32_t count, const FixVec* vertices,
                          ViewVertex* out);
// As Geom_ProjectVertices with 0.125 added to each view y; the behind flag
// is 1 for a point behind the camera.
void Geom_ProjectPoints(const FixMatrix& m, const FixVec& translation, int32_t count, const FixVec* points,
                        ViewVertex* out);
// Projects one view-space point (16.16) into a view vertex.
void Geom_ProjectView(const FixVec& view, ViewVertex* out);
