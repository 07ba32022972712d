/*
 * Turns model or world points into projected view vertices. A batch entry rotates a point, adds
 * the translation and hands the view-space result to Geom_ProjectView, which scales it by
 * Draw_gProjection and marks how it lies against the clip bounds. That global must hold the view
 * being drawn before a batch runs.
 */
#include "game/braxel/geometry.h"

#include <cstring>

#include "game/braxel/clipper.h"
#include "game/braxel/viewlayout.h"

void Geom_RotateVector(const FixVec& v, const FixMatrix& m, FixVec* out) {
  if (out) fixvecmat(v, m, *out);
}

void Geom_ProjectView(const FixVec& view, ViewVertex* out) {
  out->x = view.x;
  out->y = view.y;
  out->z = view.z;
  out->depthShift = 0;
  // A depth of exactly 0 is treated as 1 (1/65536 of a unit), so the reciprocal exists; negative
  // depths go through unchanged.
  const float d = view.z ? float(view.z) : 1.0f;
  const float r = Clip_Reciprocal(d);
  const ViewProjection& p = Draw_gProjection;
  BraxelVertex& s = out->screen;
  // The reciprocal of the depth in whole units: a view z of 2.0 is 131072 and gives 0.5.
  s.oow = 65536.0f * r;
  s.x = p.centreX + p.scaleX * r * float(view.x);
  s.y = p.centreY + p.scaleY * r * float(view.y);
  // Depth 1.0 maps to 0 and depth 500.0 to 1.
  s.z = (d / 65536.0f - 1.0f) / 499.0f;
  const uint32_t code = Clip_Outcode(s);
  Clip_SetCode(s, code);
  out->behind = int16_t(code & Prim_kOutNear);
}

namespace {

void transform(const FixMatrix& m, const FixVec& translation, const FixVec& v, FixVec* view) {
  fixvecmat(v, m, *view);
  view->x = wrapadd(view->x, translation.x);
  view->y = wrapadd(view->y, translation.y);
  view->z = wrapadd(view->z, translation.z);
}

}  // namespace

void Geom_EmitVertices(const FixMatrix& m, const FixVec& translation, int32_t count, const void* vertices, void* out) {
  if (!vertices || !out) return;
  const uint8_t* src = static_cast<const uint8_t*>(vertices);
  ViewVertex* dst = static_cast<ViewVertex*>(out);
  for (int32_t i = 0; i < count; i++) {
    int16_t c[3];
    // Copied out because the packed 6-byte vertices need not be aligned.
    std::memcpy(c, src + 6 * i, sizeof c);
    const FixVec v = {int32_t(c[0]) * 256, int32_t(c[1]) * 256, int32_t(c[2]) * 256};
    FixVec view;
    transform(m, translation, v, &view);
    Geom_ProjectView(view, &dst[i]);
  }
}

namespace {

// Fixed vertices into view vertices; lift is added to each view y.
void projectFixed(const FixMatrix& m, const FixVec& translation, int32_t count, const FixVec* vertices, Fixed lift,
                  ViewVertex* out) {
  if (!vertices || !out) return;
  for (int32_t i = 0; i < count; i++) {
    FixVec view;
    transform(m, translation, vertices[i], &view);
    view.y = wrapadd(view.y, lift);
    Geom_ProjectView(view, &out[i]);
  }
}

}  // namespace

void Geom_ProjectVertices(const FixMatrix& m, const FixVec& translation, int32_t count, const FixVec* vertices,
                          ViewVertex* out) {
  projectFixed(m, translation, count, vertices, 0, out);
}

void Geom_ProjectPoints(const FixMatrix& m, const FixVec& translation, int32_t count, const FixVec* points,
                        ViewVertex* out) {
  projectFixed(m, translation, count, points, kFixOne / 8, out);
  if (!points || !out) return;
  // Replaces the near-plane bit left by the projection: a point between the camera and the near
  // plane counts as in front here.
  for (int32_t i = 0; i < count; i++) out[i].behind = out[i].z < 0 ? 1 : 0;
}
