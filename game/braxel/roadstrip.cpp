/*
 * Turns road-strip records into textured quads and holds them until they are depth sorted. Each
 * emit call walks its records: a far one becomes a single quad, a near one is cut into bands whose
 * extra points are projected on demand. The call's quads form one list, parked in a shared store
 * until the flush hands it to the depth buckets. The store only links packets living in the render
 * arena, so it has to be flushed or reset before the arena is rewound.
 */
#include "game/braxel/roadstrip.h"

#include "game/braxel/depthsort.h"
#include "game/braxel/geometry.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/texture.h"

// Used twice: entries 0 to 7 give the first texture, and that texture's number plus 2 indexes the
// table again for the second. The largest first texture is 7, hence ten entries. Style 0 without
// the back flag gives first 2, then entry 4, which is 6.
const int32_t Strip_kLineTable[10] = {2, 3, 4, 5, 6, 7, 4, 5, 2, 3};

namespace {

struct Lists {
  RenderNodeList list[Strip_kMaxLists];
  int32_t count;
};
Lists gStrips = {};

// Band edges across the width (0, 5/16, 11/16, 1) and positions along the
// segment (start, middle, end).
enum { kLeft = 0, kInner = 1, kOuter = 2, kRight = 3 };
enum { kStart = 0, kMiddle = 1, kEnd = 2 };

struct Band {
  int32_t second;  // 0 the first line texture, 1 the second
  int32_t lo, hi;  // across
  int32_t from;    // along: kStart or kMiddle, to the end
};
struct Pattern {
  int32_t bands;
  Band band[2];
};
constexpr Pattern kPatterns[5] = {
    {1, {{0, kInner, kOuter, kStart}}},
    {1, {{0, kInner, kOuter, kMiddle}}},
    {2, {{0, kOuter, kRight, kStart}, {1, kLeft, kInner, kStart}}},
    {2, {{0, kOuter, kRight, kStart}, {1, kLeft, kInner, kMiddle}}},
    {2, {{0, kOuter, kRight, kMiddle}, {1, kLeft, kInner, kStart}}},
};

// 5/16 of a difference, per component, as shifts.
Fixed inset(Fixed d) { return wrapadd(sar(d, 2), sar(d, 4)); }
// Summed in 64 bits, so two large coordinates of one sign cannot overflow before the halving.
Fixed mid(Fixed a, Fixed b) { return Fixed((int64_t(a) + b) >> 1); }
FixVec viewOf(const ViewVertex* v) { return {v->x, v->y, v->z}; }

// The points of a segment's bands, projected when first asked for; the
// corners are the record's own vertices.
struct Grid {
  FixVec edge[3][4];  // [along][across], view space
  ViewVertex* vertex[3][4] = {};
  bool full = false;

  explicit Grid(const StripRecord& r) {
    const FixVec ends[2][2] = {{viewOf(r.corner0), viewOf(r.corner1)}, {viewOf(r.corner2), viewOf(r.corner3)}};
    for (int32_t e = 0; e < 2; e++) {
      const FixVec& a = ends[e][0];
      const FixVec& b = ends[e][1];
      // The inset is taken from both edges, inward from a and back from b, so the bands are
      // symmetric: a width of 16 puts the inner lines at 5 and 11.
      const FixVec f = {inset(wrapsub(b.x, a.x)), inset(wrapsub(b.y, a.y)), inset(wrapsub(b.z, a.z))};
      FixVec* row = edge[e ? kEnd : kStart];
      row[kLeft] = a;
      row[kInner] = {wrapadd(a.x, f.x), wrapadd(a.y, f.y), wrapadd(a.z, f.z)};
      row[kOuter] = {wrapsub(b.x, f.x), wrapsub(b.y, f.y), wrapsub(b.z, f.z)};
      row[kRight] = b;
    }
    // The halfway row is found in view space, before projection; halving screen positions would
    // misplace it under perspective.
    for (int32_t k = 0; k < 4; k++) {
      const FixVec& s = edge[kStart][k];
      const FixVec& e = edge[kEnd][k];
      edge[kMiddle][k] = {mid(s.x, e.x), mid(s.y, e.y), mid(s.z, e.z)};
    }
    // With the record's own vertices preset, asking for a corner costs neither arena space nor a
    // second projection.
    vertex[kStart][kLeft] = r.corner0;
    vertex[kStart][kRight] = r.corner1;
    vertex[kEnd][kLeft] = r.corner2;
    vertex[kEnd][kRight] = r.corner3;
  }

  // A point shared by two bands is reserved and projected once, then served from the table. Null
  // means the arena had no room.
  ViewVertex* at(int32_t along, int32_t across) {
    ViewVertex*& v = vertex[along][across];
    if (!v) {
      void* p = nullptr;
      if (!RenderList_Reserve(&p, int32_t(sizeof(ViewVertex)))) {
        full = true;
        return nullptr;
      }
      v = static_cast<ViewVertex*>(p);
      Geom_ProjectView(edge[along][across], v);
    }
    return v;
  }
};

PrimPoly* quad(ViewVertex* a, ViewVertex* b, ViewVertex* c, ViewVertex* d, const tPixMap* texture, uint32_t shading) {
  // A corner that could not be reserved arrives here as null and cancels the quad.
  if (!a || !b || !c || !d) return nullptr;
  PrimPoly* p = RenderList_NewPacket<PrimPoly>(Prim_kPolyQuadShaded);
  if (!p) return nullptr;
  p->sidedness = 1;
  p->vertex[0] = a, p->vertex[1] = b, p->vertex[2] = c, p->vertex[3] = d;
  p->texture = texture;
  p->shading = shading;
  return p;
}

}  // namespace

void Strip_ResetLists() { gStrips.count = 0; }
int32_t Strip_ListCount() { return gStrips.count; }

void Strip_LineTextures(int32_t style, int32_t back, int32_t* first, int32_t* second) {
  const int32_t i = (style & 6) | (back ? 1 : 0);
  if (first) *first = Strip_kLineTable[i];
  if (second) *second = Strip_kLineTable[Strip_kLineTable[i] + 2];
}

int32_t Strip_Gen(int32_t pattern, const StripRecord& r, int32_t back, RenderNodeList* out) {
  if (pattern < 0 || pattern > 4) return 0;
  int32_t first = 0, second = 0;
  Strip_LineTextures(r.style, back, &first, &second);
  const Pattern& pat = kPatterns[pattern];
  Grid g(r);
  int32_t n = 0;
  for (int32_t b = 0; b < pat.bands; b++) {
    const Band& band = pat.band[b];
    // Right edge at the start, left at the start, left at the end, right at
    // the end: the corner order of a whole segment.
    PrimPoly* p = quad(g.at(band.from, band.hi), g.at(band.from, band.lo), g.at(kEnd, band.lo), g.at(kEnd, band.hi),
                       &Texture_gLines[band.second ? second : first], r.shading);
    // Bands finished before the arena ran out stay linked in out, and their number is returned.
    if (!p) return n;
    *out = RenderList_Concat(*out, RenderList_Single(p));
    n++;
  }
  return n;
}

int32_t Strip_Emit(int32_t count, const StripRecord* records) {
  // Room is tested once for the whole call, so a nearly full arena loses the call's markings as a
  // group.
  if (RenderList_Left() < Strip_kRoom) return 0;
  RenderNodeList list = {nullptr, nullptr};
  int32_t result = 0;
  for (int32_t i = count - 1; i >= 0; i--) {
    const StripRecord& r = records[i];
    // The kind range also bounds the pattern: 5 to 9 become 0 to 4 with the back flag set.
    if (r.kind < 0 || r.kind > 9 || !r.corner0 || !r.corner1 || !r.corner2 || !r.corner3) continue;
    const int32_t back = r.kind >= 5 ? 1 : 0;
    // A far segment ignores its pattern and style; the back flag alone picks texture 0 or 1. It
    // leaves the result untouched.
    if (r.corner0->z > Strip_kFarDepth) {
      PrimPoly* p = quad(r.corner1, r.corner0, r.corner2, r.corner3, &Texture_gLines[back], r.shading);
      if (p) list = RenderList_Concat(list, RenderList_Single(p));
      continue;
    }
    result = Strip_Gen(back ? r.kind - 5 : r.kind, r, back, &list);
  }
  // An empty list takes no slot. Once ten are kept, a further list is not stored and its packets
  // are not drawn.
  if (gStrips.count < Strip_kMaxLists && list.head) gStrips.list[gStrips.count++] = list;
  return result;
}

void Strip_Flush() {
  for (int32_t i = gStrips.count - 1; i >= 0; i--) Risk_PushList(gStrips.list[i], Strip_kBias, 1);
  gStrips.count = 0;
}
