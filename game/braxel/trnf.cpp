/*
 * Turns trees of transform nodes into polygon packets, sorted by layer. Trnf_RenderNode walks a
 * tree from the root, runs a node's callback, composes its transform with the parent's and passes
 * the parts that survive the detail and hide tests to Geom_EmitPart, which projects them and fills
 * a list in gLayers. Trnf_CollectLayers then joins those lists without emptying them, so
 * Trnf_ClearLayers has to run before the next model or old packets are joined again. The switches,
 * the shade and the texture table are shared state read while parts are emitted, so they must be
 * set before rendering.
 */
#include "game/braxel/trnf.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "game/braxel/geometry.h"
#include "game/braxel/trackrender.h"
#include "lib/sys/mem.h"

GeomSwitches Geom_gSwitches = {0, 1, 0, {0, 1, 2, 3, 4}, {0, 0}, 0xFFFFFFFFu, 0, 50};

namespace {

constexpr FixMatrix kIdentity = {{{kFixOne, 0, 0}, {0, kFixOne, 0}, {0, 0, kFixOne}}};

// Node blocks of ten, chained through a link before the nodes; all freed
// together.
struct NodeBlock {
  NodeBlock* next;
  // Index of the next free node; a new block is added when the head block is full, so the head is
  // the one place with room.
  int32_t used;
  TrnfNode nodes[Trnf_kBlockNodes];
};
NodeBlock* gBlocks = nullptr;

RenderNodeList gLayers[Trnf_kLayers];
// Borrowed, not copied: the table must stay alive for as long as parts are emitted with it.
const tPixMap* gTable = nullptr;
int32_t gTableCount = 0;

FixVec sub(const FixVec& a, const FixVec& b) { return {wrapsub(a.x, b.x), wrapsub(a.y, b.y), wrapsub(a.z, b.z)}; }
FixVec add(const FixVec& a, const FixVec& b) { return {wrapadd(a.x, b.x), wrapadd(a.y, b.y), wrapadd(a.z, b.z)}; }

const tPixMap* textureOf(int32_t n) {
  if (gTable && n >= 0 && n < gTableCount && gTable[n].shape) return &gTable[n];
  return &Texture_gShadow;
}

int32_t clampByte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The shine pass's u, v and colour of one vertex: from its normal in the
// world and the direction from the camera to it.
void shineVertex(const GeomPart& part, const FixMatrix& orientation, const FixVec& rel, int32_t i, BraxelVertex* s) {
  const GeomSwitches& g = Geom_gSwitches;
  FixVec n;
  fixvecmat(part.normals[i], orientation, n);
  // A zero normal has no direction to reflect, so the vertex gets the plain opaque grey and
  // texture corner 0, 0.
  if (n.x == 0 && n.y == 0 && n.z == 0) {
    s->u = s->v = 0.0f;
    s->colour = 0xFF000000u | uint32_t(g.grey) << 16 | uint32_t(g.grey) << 8 | uint32_t(g.grey);
    return;
  }
  const FixVec model = {int32_t(part.vertices[3 * i]) * 256, int32_t(part.vertices[3 * i + 1]) * 256,
                        int32_t(part.vertices[3 * i + 2]) * 256};
  FixVec world;
  fixvecmat(model, orientation, world);
  // Doubles, because the sum could overflow 32 bits and the squares of 16.16 values certainly can.
  const double ex = double(world.x) + rel.x, ey = double(world.y) + rel.y, ez = double(world.z) + rel.z;
  const double len = std::sqrt(ex * ex + ey * ey + ez * ez);
  Fixed e = 0;  // a zero direction counts as straight up: x is 0
  if (len > 0) {
    const double x = std::fmax(-1.0, std::fmin(1.0, ex / len));
    e = Fixed(x * kFixOne);
  }
  const int32_t angle = fixacos(e) + fixacos(wrapneg(n.x));
  s->u = float(angle << 9) / 65536.0f;
  const Fixed ny = n.y;
  // Mode 2 uses the whole upper half of the normals, others just the steeper part: a normal y of
  // 0.75 gives v 0.75 in mode 2 and 2 * 0.75 - 1 = 0.5 otherwise.
  if (part.shineMode == 2)
    s->v = float(ny > 0 ? ny : 0) / 65536.0f;
  else
    s->v = ny > kFixOne / 2 ? float(2 * int64_t(ny) - kFixOne) / 65536.0f : 0.0f;
  const int32_t shineAlpha = int32_t(g.shineColour >> 24);
  // Dim light weakens the shine but bright light can't lift it over its own alpha: alpha 255 with
  // grey 50 gives 152.
  const int32_t alpha = std::min(shineAlpha, (g.grey + shineAlpha) / 2);
  // Scales the grey by (y + 1) / 2, so a normal pointing down gives 0, a level one half and one
  // pointing up the full grey. The product needs 64 bits.
  const int32_t grey = clampByte(int32_t(int64_t(g.grey) * (int64_t(ny) + kFixOne) / (2 * kFixOne)));
  s->colour = uint32_t(alpha) << 24 | uint32_t(grey) << 16 | uint32_t(grey) << 8 | uint32_t(grey);
}

}  // namespace

void Geom_SetTextureTable(const tPixMap* table, int32_t count) {
  gTable = table;
  gTableCount = table ? count : 0;
}

// Takes a node from the head block, which keeps ownership; nodes can't be freed singly. Null when
// a new block can't be allocated.
TrnfNode* Trnf_NewNode(int32_t kind) {
  if (!gBlocks || gBlocks->used == Trnf_kBlockNodes) {
    void* p = allocmem("TrnfSet", int32_t(sizeof(NodeBlock)), 0);
    if (!p) return nullptr;
    NodeBlock* b = new (p) NodeBlock{};
    b->next = gBlocks;
    gBlocks = b;
  }
  TrnfNode* n = &gBlocks->nodes[gBlocks->used++];
  *n = TrnfNode{};
  n->kind = kind;
  n->localOrientation = kIdentity;
  // A root is not composed with anything when drawn, so this identity stays its world orientation
  // until its callback or owner sets another.
  n->worldOrientation = kIdentity;
  return n;
}

namespace {
TrnfNode* addNode(TrnfNode* parent, int32_t kind, TrnfUpdate update, intptr_t argument) {
  // Tested before a node is taken, so a full parent doesn't use up a slot in the block. A null
  // parent makes a root.
  if (parent && parent->childCount >= Trnf_kChildren) return nullptr;
  TrnfNode* n = Trnf_NewNode(kind);
  if (!n) return nullptr;
  n->update = update;
  n->self = n;
  n->argument = argument;
  n->parent = parent;
  if (parent) parent->children[parent->childCount++] = n;
  return n;
}
}  // namespace

TrnfNode* Trnf_AddChild(TrnfNode* parent, TrnfUpdate update, intptr_t argument) {
  return addNode(parent, 2, update, argument);
}
TrnfNode* Trnf_AddGroup(TrnfNode* parent, TrnfUpdate update, intptr_t argument) {
  return addNode(parent, 1, update, argument);
}

int32_t Trnf_AttachPart(TrnfNode* node, GeomPart* part, const uint8_t* info) {
  if (!node || !part || node->partCount >= Trnf_kParts) return 0;
  node->parts[node->partCount++] = part;
  // With several parts the last one attached decides the node's position. The node doesn't own the
  // part; Trnf_FreeAll leaves it alone.
  node->localPosition = part->origin;
  if (info) part->shineMode = info[0];
  return 1;
}

void Trnf_FreeAll() {
  while (gBlocks) {
    // The link lies inside the block, so it is read before the block goes. Node pointers held
    // elsewhere dangle from here on.
    NodeBlock* next = gBlocks->next;
    freemem(gBlocks);
    gBlocks = next;
  }
}

void Trnf_RenderNode(TrnfNode* node, const GeomCamera& camera, int32_t base) {
  if (!node) return;
  // Runs before the transforms are composed, so a callback can move or turn the node and have it
  // show in this same draw.
  if (node->update) node->update(node->self, node->argument);
  if (const TrnfNode* p = node->parent) {
    fixmatmul(node->localOrientation, p->worldOrientation, node->worldOrientation);
    FixVec turned;
    // The offset is turned by the parent's orientation, not the node's own, so it shifts the node
    // along the parent's axes.
    fixvecmat(add(node->localPosition, node->offset), p->worldOrientation, turned);
    node->worldPosition = add(p->worldPosition, turned);
  }
  if (node->kind == 1) {
    for (int32_t i = 0; i < node->childCount; i++) Trnf_RenderNode(node->children[i], camera, base);
    return;
  }
  const GeomSwitches& g = Geom_gSwitches;
  for (int32_t i = 0; i < node->partCount; i++) {
    const GeomPart* part = node->parts[i];
    if (!part || part->vertexCount == 0) continue;
    if (g.lowDetail && !part->shineMode) continue;
    // Hides the part while the hide point lies strictly inside its box; a point on the edge still
    // shows it.
    if (part->hide[0] != 2 * kFixOne && part->hide[0] < g.hidePoint[0] && g.hidePoint[0] < part->hide[1] &&
        part->hide[2] < g.hidePoint[1] && g.hidePoint[1] < part->hide[3])
      continue;
    int32_t layer = part->layer;
    if (g.remap && layer >= 0 && layer < 5) layer = g.remapTable[layer];
    // Emitting replaces the layer's list, so of two parts that end up in one layer, after
    // remapping too, just the later one is drawn.
    Geom_EmitPart(*part, camera.matrix, node->worldOrientation, node->worldPosition, camera.position, layer, base);
  }
}

void Trnf_ClearLayers() {
  for (RenderNodeList& l : gLayers) l = {nullptr, nullptr};
}

void Trnf_CollectLayers(RenderNodeList* list) {
  if (!list) return;
  for (const RenderNodeList& l : gLayers) *list = RenderList_Concat(*list, l);
}

RenderNodeList Trnf_Layer(int32_t layer) {
  return layer >= 0 && layer < Trnf_kLayers ? gLayers[layer] : RenderNodeList{nullptr, nullptr};
}

void Geom_SetShade(uint32_t word) {
  // Truncated average of the levels at bits 4, 7, 10 and 13: 7, 7, 4 and 4 give 22 >> 2 = 5, hence
  // grey 170. The factor 9360 has exactly those four bits set and so copies the level into each
  // field.
  const uint32_t l = (((word >> 4) & 7) + ((word >> 7) & 7) + ((word >> 10) & 7) + ((word >> 13) & 7)) >> 2;
  Geom_gSwitches.shade = (word & 0xF) | l * 9360;
  Geom_gSwitches.grey = int32_t(24 * l + 50);
}

void Geom_EmitPart(const GeomPart& part, const FixMatrix& view, const FixMatrix& orientation, const FixVec& position,
                   const FixVec& camera, int32_t layer, int32_t base) {
  if (layer < 0 || layer >= Trnf_kLayers) return;
  RenderNodeList& out = gLayers[layer];
  // Emptied before the checks, so a part that fails them or finds the arena full leaves an empty
  // layer, not the previous part's polygons.
  out = {nullptr, nullptr};
  const GeomSwitches& g = Geom_gSwitches;
  const bool shine = g.shine && part.normals && part.shineMode;
  void* room = nullptr;
  if (part.vertexCount <= 0 || !part.vertices ||
      !RenderList_Reserve(&room, part.vertexCount * int32_t(sizeof(ViewVertex))))
    return;
  ViewVertex* v = static_cast<ViewVertex*>(room);
  FixMatrix m;
  fixmatmul(orientation, view, m);
  // Subtracting before rotating keeps the numbers small; the wrapped difference is right as long
  // as the true distance fits 16.16.
  const FixVec rel = sub(position, camera);
  FixVec t;
  fixvecmat(rel, view, t);
  Geom_EmitVertices(m, t, part.vertexCount, part.vertices, v);
  for (int32_t i = 0; i < part.vertexCount; i++) {
    BraxelVertex& s = v[i].screen;
    s.u = s.v = 0.0f;
    s.colour = 0xFF000000u | uint32_t(g.grey) * 0x010101u;
    if (shine) shineVertex(part, orientation, rel, i, &s);
  }
  if (part.polygonCount <= 0 || !part.polygons ||
      !RenderList_Reserve(&room, part.polygonCount * int32_t(sizeof(PrimPoly))))
    return;
  PrimPoly* packets = static_cast<PrimPoly*>(room);
  PrimPoly* last = nullptr;
  for (int32_t k = 0; k < part.polygonCount; k++) {
    const GeomPolygon& src = part.polygons[k];
    const bool tri = src.flags & Geom_kTriangle;
    const int32_t n = tri ? 3 : 4;
    bool ok = true;
    for (int32_t j = 0; j < n; j++) ok = ok && src.index[j] < part.vertexCount;
    if (!ok) continue;  // a polygon of the model that points past its vertices
    PrimPoly* p = new (&packets[k]) PrimPoly{};
    p->kind =
        shine ? (tri ? Prim_kPolyTriShine : Prim_kPolyQuadShine) : (tri ? Prim_kPolyTriShaded : Prim_kPolyQuadShaded);
    const uint8_t* i = src.index;
    // Rows are quad, reversed quad, triangle, reversed triangle. Packets have four corners, so a
    // triangle repeats its last one: a reversed triangle takes 2, 1, 0, 0.
    static constexpr int32_t kOrder[4][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}, {0, 1, 2, 2}, {2, 1, 0, 0}};
    const int32_t* order = kOrder[(tri ? 2 : 0) + ((src.flags & Geom_kReversed) ? 1 : 0)];
    for (int32_t j = 0; j < 4; j++) p->vertex[j] = &v[i[order[j]]];
    p->sidedness = (src.flags & Geom_kTwoSided) ? 2 : Prim_kOneSided;
    p->texture = textureOf(base + src.texture + src.frame);
    p->shading = g.shade;
    // Links just the packets kept; a skipped polygon leaves a hole in the array but none in the
    // list.
    if (last)
      last->next = p;
    else
      out.head = p;
    last = p;
  }
  out.tail = last;
}

PrimPacket* Trnf_ShadowQuad(const FixVec points[4], const GeomCamera& camera) {
  void* room = nullptr;
  if (!RenderList_Reserve(&room, 4 * int32_t(sizeof(ViewVertex)))) return nullptr;
  ViewVertex* v = static_cast<ViewVertex*>(room);
  FixVec rel[4];
  for (int32_t k = 0; k < 4; k++) rel[k] = sub(points[k], camera.position);
  Geom_ProjectPoints(camera.matrix, {0, 0, 0}, 4, rel, v);
  PrimPoly* p = RenderList_NewPacket<PrimPoly>(Prim_kPolyQuadTinted);
  if (!p) return nullptr;
  p->texture = &Texture_gShadow;
  p->shading = 0x8FFFFFFFu;
  p->sidedness = 1;
  // The last two are swapped, so points given as two rows, 0-1 and 2-3, form the loop 0, 1, 3, 2
  // instead of crossing over.
  p->vertex[0] = &v[0], p->vertex[1] = &v[1], p->vertex[2] = &v[3], p->vertex[3] = &v[2];
  return p;
}

PrimPacket* Trnf_PalettePacket(int32_t n) {
  PrimByte* p = RenderList_NewPacket<PrimByte>(Prim_kPalette);
  if (p) p->value = uint8_t(n);
  return p;
}
