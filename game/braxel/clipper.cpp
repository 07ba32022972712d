#include "game/braxel/clipper.h"

#include <cstring>

#include "game/braxel/drivertable.h"
#include "game/braxel/viewlayout.h"
#include "include/compat.h"

ClipBounds Clip_gBounds = {0.0f, 0.0f, 640.0f, 480.0f, Clip_kNearW, Clip_kFarW};

namespace {

uint32_t gReciprocal[256];

uint32_t bitsof(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
float floatof(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Planes in cutting order, by outcode bit.
constexpr uint32_t kPlanes[6] = {Prim_kOutNear, Prim_kOutFar,  Prim_kOutBottom,
                                 Prim_kOutTop,  Prim_kOutLeft, Prim_kOutRight};
constexpr uint32_t kEdges = Prim_kOutLeft | Prim_kOutRight | Prim_kOutBottom | Prim_kOutTop;

// A triangle cut by six planes gains at most one vertex a plane.
constexpr int32_t kMaxVertices = 12;
struct Poly {
  BraxelVertex v[kMaxVertices];
  int32_t n;
};

float coordOf(const BraxelVertex& v, uint32_t plane) {
  switch (plane) {
    case Prim_kOutNear:
    case Prim_kOutFar:
      return v.oow;
    case Prim_kOutBottom:
    case Prim_kOutTop:
      return v.y;
    default:
      return v.x;
  }
}

float valueOf(uint32_t plane) {
  const ClipBounds& b = Clip_gBounds;
  switch (plane) {
    case Prim_kOutNear:
      return b.nearW;
    case Prim_kOutFar:
      return b.farW;
    case Prim_kOutBottom:
      return b.bottom;
    case Prim_kOutTop:
      return b.top;
    case Prim_kOutLeft:
      return b.left;
    default:
      return b.right;
  }
}

bool insideOf(const BraxelVertex& v, uint32_t plane) {
  const ClipBounds& b = Clip_gBounds;
  switch (plane) {
    case Prim_kOutNear:
      return v.oow < b.nearW;
    case Prim_kOutFar:
      return v.oow >= b.farW;
    case Prim_kOutBottom:
      return v.y <= b.bottom;
    case Prim_kOutTop:
      return v.y >= b.top;
    case Prim_kOutLeft:
      return v.x >= b.left;
    default:
      return v.x <= b.right;
  }
}

// The far and edge bits whatever the near test says.
uint32_t farAndEdgeCode(const BraxelVertex& v) {
  const ClipBounds& b = Clip_gBounds;
  uint32_t code = v.oow < b.farW ? uint32_t(Prim_kOutFar) : 0u;
  if (v.y < b.top)
    code |= Prim_kOutTop;
  else if (v.y > b.bottom)
    code |= Prim_kOutBottom;
  if (v.x < b.left)
    code |= Prim_kOutLeft;
  else if (v.x > b.right)
    code |= Prim_kOutRight;
  return code;
}
uint32_t edgeCode(const BraxelVertex& v) { return farAndEdgeCode(v) & kEdges; }

uint8_t channel(uint32_t colour, int32_t shift) { return uint8_t(colour >> shift); }
uint8_t lerpByte(uint8_t a, uint8_t b, float t) {
  return uint8_t(int32_t(a) - int32_t(t * float(int32_t(a) - int32_t(b))));
}
// Red, green and blue each: a grey shade stays grey, and a tinted polygon
// keeps its tint where it is cut.
uint32_t lerpRgb(uint32_t a, uint32_t b, float t) {
  return uint32_t(lerpByte(channel(a, 16), channel(b, 16), t)) << 16 |
         uint32_t(lerpByte(channel(a, 8), channel(b, 8), t)) << 8 | lerpByte(channel(a, 0), channel(b, 0), t);
}

// The vertex where the edge a->b meets the plane; t runs from a.
BraxelVertex cutEdge(const BraxelVertex& a, const BraxelVertex& b, uint32_t plane, bool textured, uint8_t alpha) {
  const float pa = coordOf(a, plane);
  const float pb = coordOf(b, plane);
  const float t = (pa - valueOf(plane)) / (pa - pb);
  BraxelVertex r = a;
  r.x = a.x - t * (a.x - b.x);
  r.y = a.y - t * (a.y - b.y);
  r.z = a.z - t * (a.z - b.z);
  r.oow = a.oow - t * (a.oow - b.oow);
  r.u = a.u - t * (a.u - b.u);
  r.v = a.v - t * (a.v - b.v);
  switch (plane) {
    case Prim_kOutNear:
      r.oow = valueOf(plane), r.z = 0.0f;
      break;
    case Prim_kOutFar:
      r.oow = valueOf(plane), r.z = 1.0f;
      break;
    case Prim_kOutBottom:
    case Prim_kOutTop:
      r.y = valueOf(plane);
      break;
    default:
      r.x = valueOf(plane);
      break;
  }
  r.colour = uint32_t(alpha) << 24 | lerpRgb(a.colour, b.colour, t);
  return r;
}

int32_t drawTri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, bool textured) {
  if (!textured && Compat_gHooks.drawtrifixedw) return Compat_gHooks.drawtrifixedw(a, b, c);
  return BRAXEL_drawtri(a, b, c);
}
int32_t drawQuad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d,
                 bool textured) {
  if (!textured && Compat_gHooks.drawquadfixedw) return Compat_gHooks.drawquadfixedw(a, b, c, d);
  return BRAXEL_drawquad(a, b, c, d);
}

// Cuts the polygon against the planes of mask (and those its new vertices
// fall outside of, later in the order) and draws what is left as a fan.
void cutAndDraw(Poly& p, uint32_t mask, bool textured) {
  const uint8_t alpha = channel(p.v[0].colour, 24);
  if (textured)
    for (int32_t i = 0; i < p.n; i++) p.v[i].u *= p.v[i].oow, p.v[i].v *= p.v[i].oow;
  for (int32_t k = 0; k < 6 && p.n >= 3; k++) {
    const uint32_t plane = kPlanes[k];
    if (!(mask & plane)) continue;
    // Outcode bits still to be visited.
    uint32_t later = 0;
    for (int32_t j = k + 1; j < 6; j++) later |= kPlanes[j];
    later &= kEdges;
    Poly out;
    out.n = 0;
    for (int32_t i = 0; i < p.n; i++) {
      const BraxelVertex& a = p.v[(i + p.n - 1) % p.n];
      const BraxelVertex& b = p.v[i];
      const bool ina = insideOf(a, plane);
      const bool inb = insideOf(b, plane);
      if (ina != inb && out.n < kMaxVertices) {
        out.v[out.n] = cutEdge(a, b, plane, textured, alpha);
        mask |= edgeCode(out.v[out.n]) & later;
        out.n++;
      }
      if (inb && out.n < kMaxVertices) out.v[out.n++] = b;
    }
    p = out;
  }
  if (p.n < 3) return;
  if (textured)
    for (int32_t i = 0; i < p.n; i++) p.v[i].u /= p.v[i].oow, p.v[i].v /= p.v[i].oow;
  for (int32_t k = p.n - 2; k >= 1; k--) drawTri(&p.v[0], &p.v[k], &p.v[k + 1], textured);
}

// A screen-space triangle: dropped, drawn or cut. A vertex behind the camera
// (w negative) has no place on the screen: such a triangle is the 3D path's
// to cut, and here it is dropped.
void screenTri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, bool textured) {
  const uint32_t ca = Clip_Code(*a), cb = Clip_Code(*b), cc = Clip_Code(*c);
  if (ca & cb & cc) return;
  if (!(ca | cb | cc)) {
    drawTri(a, b, c, textured);
    return;
  }
  if (a->oow < 0.0f || b->oow < 0.0f || c->oow < 0.0f) return;
  Poly p;
  p.v[0] = *a, p.v[1] = *b, p.v[2] = *c;
  p.n = 3;
  // The near bit stands alone in an outcode: with it, the edges are unknown.
  uint32_t mask = ca | cb | cc;
  if (mask & Prim_kOutNear) mask |= kEdges;
  cutAndDraw(p, mask, textured);
}

void screenQuad(BraxelVertex* a, BraxelVertex* b, BraxelVertex* c, BraxelVertex* d, bool textured) {
  const uint32_t ca = Clip_Code(*a), cb = Clip_Code(*b), cc = Clip_Code(*c), cd = Clip_Code(*d);
  if (ca & cb & cc & cd) return;
  if (!(ca | cb | cc | cd)) {
    drawQuad(a, b, c, d, textured);
    return;
  }
  screenTri(a, b, c, textured);
  screenTri(a, c, d, textured);
}

// A view-space vertex of the near cut: position in units, the rest as drawn.
struct ViewPoint {
  float x, y, z;
  const BraxelVertex* screen;  // the projected vertex, for vertices in front
  float u, v;
  uint32_t colour;
};

BraxelVertex projectPoint(const ViewPoint& p) {
  const ViewProjection& pr = Draw_gProjection;
  BraxelVertex r{};
  const float w = 1.0f / p.z;
  r.x = pr.centreX + pr.scaleX * p.x * w;
  r.y = pr.centreY + pr.scaleY * p.y * w;
  r.oow = w;
  r.z = (p.z - 1.0f) / 499.0f;
  r.colour = p.colour;
  r.u = p.u;
  r.v = p.v;
  Clip_SetCode(r, farAndEdgeCode(r));
  return r;
}

// Cuts a textured triangle at z = 1 unit in view space, then hands the
// front part to the screen-space cutter.
void nearCutTri(ViewVertex* const v[3]) {
  constexpr float kUnit = 65536.0f;
  ViewPoint in[3];
  for (int32_t i = 0; i < 3; i++) {
    const BraxelVertex& s = v[i]->screen;
    in[i] = {float(v[i]->x) / kUnit, float(v[i]->y) / kUnit, float(v[i]->z) / kUnit, &s, s.u, s.v, s.colour};
  }
  const uint8_t alpha = channel(in[0].colour, 24);
  const float nearZ = 1.0f / Clip_gBounds.nearW;
  Poly p;
  p.n = 0;
  uint32_t mask = 0;
  for (int32_t i = 0; i < 3; i++) {
    const ViewPoint& a = in[(i + 2) % 3];
    const ViewPoint& b = in[i];
    const bool ina = a.z > nearZ;
    const bool inb = b.z > nearZ;
    if (ina != inb) {
      const float t = (a.z - nearZ) / (a.z - b.z);
      ViewPoint c;
      c.x = a.x - t * (a.x - b.x);
      c.y = a.y - t * (a.y - b.y);
      c.z = nearZ;
      c.u = a.u - t * (a.u - b.u);
      c.v = a.v - t * (a.v - b.v);
      c.colour = uint32_t(alpha) << 24 | lerpRgb(a.colour, b.colour, t);
      p.v[p.n] = projectPoint(c);
      mask |= Clip_Code(p.v[p.n]);
      p.n++;
    }
    if (inb) {
      p.v[p.n] = *b.screen;
      Clip_SetCode(p.v[p.n], farAndEdgeCode(p.v[p.n]));
      mask |= Clip_Code(p.v[p.n]);
      p.n++;
    }
  }
  if (p.n < 3) return;
  cutAndDraw(p, mask & ~uint32_t(Prim_kOutNear), true);
}

}  // namespace

void Clip_SetBounds(float left, float top, float right, float bottom) {
  Clip_gBounds = {left, top, right, bottom, Clip_kNearW, Clip_kFarW};
}

uint32_t Clip_Outcode(const BraxelVertex& v) {
  if (v.oow < 0.0f || v.oow >= Clip_gBounds.nearW) return Prim_kOutNear;
  return farAndEdgeCode(v);
}

void Clip_DrawTexQuad(BraxelVertex* a, BraxelVertex* b, BraxelVertex* c, BraxelVertex* d) {
  screenQuad(a, b, c, d, true);
}
void Clip_DrawTexTri(BraxelVertex* a, BraxelVertex* b, BraxelVertex* c) { screenTri(a, b, c, true); }
void Clip_DrawColourQuad(BraxelVertex* a, BraxelVertex* b, BraxelVertex* c, BraxelVertex* d) {
  screenQuad(a, b, c, d, false);
}

void Clip_DrawPolyTri(ViewVertex* const v[3]) {
  const uint32_t c0 = Clip_Code(v[0]->screen), c1 = Clip_Code(v[1]->screen), c2 = Clip_Code(v[2]->screen);
  if (c0 & c1 & c2) return;
  if (!((c0 | c1 | c2) & Prim_kOutNear)) {
    screenTri(&v[0]->screen, &v[1]->screen, &v[2]->screen, true);
    return;
  }
  nearCutTri(v);
}

void Clip_DrawPolyQuad(ViewVertex* const v[4]) {
  const uint32_t c0 = Clip_Code(v[0]->screen), c1 = Clip_Code(v[1]->screen), c2 = Clip_Code(v[2]->screen),
                 c3 = Clip_Code(v[3]->screen);
  if (c0 & c1 & c2 & c3) return;
  if (!(c0 | c1 | c2 | c3)) {
    BRAXEL_drawquad(&v[0]->screen, &v[1]->screen, &v[2]->screen, &v[3]->screen);
    return;
  }
  ViewVertex* const first[3] = {v[0], v[1], v[2]};
  ViewVertex* const second[3] = {v[0], v[2], v[3]};
  Clip_DrawPolyTri(first);
  Clip_DrawPolyTri(second);
}

void Clip_InitReciprocalTable() {
  for (uint32_t i = 0; i < 256; i++) {
    const float r = 1.0f / (1.0f + (float(i) + 0.5f) / 256.0f);
    gReciprocal[i] = (bitsof(r) & 0x007FFFFF) | 0x7E800000;
  }
}

float Clip_Reciprocal(float d) {
  if (gReciprocal[0] == 0) Clip_InitReciprocalTable();
  const uint32_t bits = bitsof(d);
  // The estimate keeps the sign of d: a point behind the camera keeps a
  // negative w.
  const uint32_t estimate = (gReciprocal[(bits >> 15) & 0xFF] - (bits & 0x7F800000)) | (bits & 0x80000000u);
  float r = floatof(estimate);
  r = r * (2.0f - d * r);
  r = r * (2.0f - d * r);
  return r;
}
