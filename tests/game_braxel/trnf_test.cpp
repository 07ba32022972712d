// Transform nodes and the back end's polygon packets of model parts.
#include "game/braxel/trnf.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/braxel/trackrender.h"
#include "game/braxel/viewlayout.h"
#include "lib/sys/mem.h"

namespace {

// One unit in 16.16 fixed point, used for positions and matrix entries alike.
constexpr int32_t kOne = 65536;
constexpr FixMatrix kIdentity = {{{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}}};

// Sets up a small scene for each test: an arena for packets, a camera at the origin looking along
// z, a square in front of it and a two-entry texture table. The camera's transform is the
// identity, so world and view coordinates agree.
class Trnf : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    arena.resize(1 << 16);
    RenderList_UseArena(arena.data(), int32_t(arena.size()));
    Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
    Geom_gSwitches = GeomSwitches{0, 1, 0, {0, 1, 2, 3, 4}, {0, 0}, 0xFFFFFFFFu, 0, 50};
    Trnf_ClearLayers();
    camera = {{0, 0, 0}, kIdentity};
    // Four vertices of a square 10 units ahead, in model units (x 256).
    const int16_t v[4][3] = {{-256, 256, 2560}, {256, 256, 2560}, {256, -256, 2560}, {-256, -256, 2560}};
    // Stored as x, y, z triples. A depth of 2560 model units is 10 world units, or 10 * kOne after
    // conversion.
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 3; j++) vertices[3 * i + j] = v[i][j];
    // Entry 0 has no shape and stands for an empty slot; entry 1 is usable because its shape
    // pointer is set.
    table[0] = {nullptr, {0, 1, 2, 3}, 0, 0};
    table[1] = {shape, {0, 1, 2, 3}, 0x77, 0};
    Geom_SetTextureTable(table, 2);
  }
  void TearDown() override {
    // The arena and the table belong to the fixture, so the globals must let go of them before it
    // is destroyed.
    RenderList_UseArena(nullptr, 0);
    Geom_SetTextureTable(nullptr, 0);
    Trnf_FreeAll();
  }
  // The part only points at the polygons and vertices, so the caller's array must outlive it.
  GeomPart part(const GeomPolygon* polys, int32_t n, uint16_t layer = 0) {
    GeomPart p{};
    p.vertexCount = 4;
    p.polygonCount = n;
    p.vertices = vertices;
    p.polygons = polys;
    p.layer = layer;
    // A low x of 2.0 switches the hide box off, so only the test that sets its own box can hide a
    // part.
    p.hide[0] = 2 * kOne;
    return p;
  }
  std::vector<uint8_t> arena;
  GeomCamera camera{};
  int16_t vertices[12] = {};
  uint8_t shape[16] = {1};
  tPixMap table[2] = {};
};

TEST_F(Trnf, PolygonsBecomePacketsOfTheirKindOrderAndSidedness) {
  struct Case {
    uint8_t flags;
    bool shine;
    int32_t kind;
    // Indices of the part's vertices in packet order. A triangle repeats its last vertex to fill
    // the fourth place. Reversing a triangle starts from vertex 2, while a reversed quad keeps
    // vertex 0 first and runs round the other way.
    int32_t order[4];
    int16_t sidedness;
  };
  const Case cases[] = {
      {Geom_kTriangle, false, Prim_kPolyTriShaded, {0, 1, 2, 2}, Prim_kOneSided},
      {Geom_kTriangle | Geom_kReversed, false, Prim_kPolyTriShaded, {2, 1, 0, 0}, Prim_kOneSided},
      {0, false, Prim_kPolyQuadShaded, {0, 1, 2, 3}, Prim_kOneSided},
      {Geom_kReversed, false, Prim_kPolyQuadShaded, {0, 3, 2, 1}, Prim_kOneSided},
      {Geom_kTwoSided, false, Prim_kPolyQuadShaded, {0, 1, 2, 3}, 2},
      {Geom_kTriangle, true, Prim_kPolyTriShine, {0, 1, 2, 2}, Prim_kOneSided},
      {0, true, Prim_kPolyQuadShine, {0, 1, 2, 3}, Prim_kOneSided},
  };
  const FixVec normals[4] = {{0, kOne, 0}, {0, kOne, 0}, {0, kOne, 0}, {0, kOne, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags) + 100 * c.shine);
    // Starts the arena afresh for each case. The layer needs no clearing, since a new part
    // replaces the one before.
    RenderList_Rewind();
    const GeomPolygon poly = {c.flags, 0, 1, {0, 1, 2, 3}, {}};
    GeomPart p = part(&poly, 1, 3);
    // Normals are given in every case, so the shine mode alone decides between the shaded and
    // shine kinds.
    p.shineMode = c.shine ? 1 : 0;
    p.normals = normals;
    Geom_SetShade(0x1234);
    Geom_EmitPart(p, kIdentity, kIdentity, {0, 0, 0}, {0, 0, 0}, 3, 0);
    RenderNodeList l = Trnf_Layer(3);
    ASSERT_NE(l.head, nullptr);
    EXPECT_EQ(l.head, l.tail);
    auto* pp = static_cast<PrimPoly*>(l.head);
    EXPECT_EQ(pp->kind, c.kind);
    EXPECT_EQ(pp->sidedness, c.sidedness);
    EXPECT_EQ(pp->texture, &table[1]);
    EXPECT_EQ(pp->shading, Geom_gSwitches.shade);
    // The four vertex pointers follow the order, into the part's projected
    // vertices: the first vertex of the arena is vertex 0, 10 units ahead.
    const ViewVertex* v0 = pp->vertex[0] - c.order[0];
    for (int k = 0; k < 4; k++) EXPECT_EQ(pp->vertex[k] - v0, c.order[k]) << k;
    EXPECT_EQ(v0->z, 10 * kOne);
    // One over the depth of 10.
    EXPECT_NEAR(v0->screen.oow, 0.1f, 1e-6f);
  }
}

TEST_F(Trnf, EmptyTextureEntriesUseTheShadowAndALayerKeepsItsLastPart) {
  // The table has two entries, so number 5 lies beyond it, while number 0 finds an entry without a
  // shape.
  const GeomPolygon a[2] = {{0, 0, 0, {0, 1, 2, 3}, {}}, {0, 0, 5, {0, 1, 2, 3}, {}}};
  const GeomPolygon b = {0, 1, 0, {0, 1, 2, 3}, {}};  // number 0 + frame 1
  const GeomPolygon bad = {0, 0, 1, {0, 1, 2, 9}, {}};
  GeomPart pa = part(a, 2), pb = part(&b, 1), pbad = part(&bad, 1);
  Geom_EmitPart(pa, kIdentity, kIdentity, {0, 0, 0}, {0, 0, 0}, 0, 0);
  auto* first = static_cast<PrimPoly*>(Trnf_Layer(0).head);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->texture, &Texture_gShadow) << "entry 0 has no shape";
  // The packets are linked in polygon order, so the second polygon is the next of the first.
  EXPECT_EQ(static_cast<PrimPoly*>(first->next)->texture, &Texture_gShadow) << "number 5 is past the table";
  Geom_EmitPart(pb, kIdentity, kIdentity, {0, 0, 0}, {0, 0, 0}, 0, 0);
  RenderNodeList l = Trnf_Layer(0);
  // The first part left two packets; a single one now shows that the second part replaced them and
  // was not appended.
  ASSERT_EQ(l.head, l.tail);
  EXPECT_EQ(static_cast<PrimPoly*>(l.head)->texture, &table[1]);
  // A polygon that points past the part's vertices is left out.
  Geom_EmitPart(pbad, kIdentity, kIdentity, {0, 0, 0}, {0, 0, 0}, 1, 0);
  EXPECT_EQ(Trnf_Layer(1).head, nullptr);
  // Layers are collected in order.
  RenderNodeList all = {nullptr, nullptr};
  Trnf_CollectLayers(&all);
  EXPECT_EQ(all.head, l.head);
}

TEST_F(Trnf, NodesComposeTheirParentsTransformAfterTheirUpdate) {
  TrnfNode* root = Trnf_NewNode(1);
  // A quarter turn: the parent's x axis points along the world's -z.
  root->worldOrientation = {{{0, 0, -kOne}, {0, kOne, 0}, {kOne, 0, 0}}};
  root->worldPosition = {0, 0, 20 * kOne};
  // Static so that the update function can reach it without a capture, and reset below in case the
  // test runs more than once in a process.
  static int32_t updates = 0;
  updates = 0;
  TrnfNode* child = Trnf_AddChild(
      root,
      [](TrnfNode* self, intptr_t arg) {
        ++updates;
        self->offset = {int32_t(arg), 0, 0};
      },
      3 * kOne);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->self, child);
  const GeomPolygon q = {0, 0, 1, {0, 1, 2, 3}, {}};
  GeomPart p = part(&q, 1, 4);
  p.origin = {kOne, 0, 0};
  ASSERT_EQ(Trnf_AttachPart(child, &p, nullptr), 1);
  // Attaching a part takes its origin as the node's local position, which the update's offset is
  // added to.
  EXPECT_EQ(child->localPosition.x, kOne);
  Trnf_RenderNode(root, camera, 0);
  EXPECT_EQ(updates, 1);
  // Local 1 + offset 3 along the parent's x: 4 units along world -z.
  EXPECT_EQ(child->worldPosition.x, 0);
  // The parent's first matrix row is (0, 0, -1), so 4 units along x become -4 in z, and 20 - 4 =
  // 16. If the transform were composed before the update set the offset, the result would be 19.
  EXPECT_EQ(child->worldPosition.z, 16 * kOne);
  EXPECT_EQ(child->worldOrientation.m[0][2], -kOne);
  EXPECT_NE(Trnf_Layer(4).head, nullptr);
  // Six children do not fit: the sixth is refused.
  for (int i = 1; i < Trnf_kChildren; i++) EXPECT_NE(Trnf_AddChild(root, nullptr, 0), nullptr);
  // One child was added earlier and the loop adds the rest up to the limit, so this one finds no
  // room.
  EXPECT_EQ(Trnf_AddChild(root, nullptr, 0), nullptr);
}

TEST_F(Trnf, HideBoxesAndLowDetail) {
  const GeomPolygon q = {0, 0, 1, {0, 1, 2, 3}, {}};
  struct Case {
    int32_t hide[4];
    int32_t point[2];
    int32_t lowDetail;
    uint8_t shineMode;
    bool drawn;
  };
  // The last two cases put the point well outside the box, so that only low detail can hide the
  // part: it drops the plain part and keeps the one with a shine mode.
  const Case cases[] = {
      {{-kOne, kOne, -kOne, kOne}, {0, 0}, 0, 0, false},
      {{-kOne, kOne, -kOne, kOne}, {kOne, 0}, 0, 0, true},   // on the edge: not strictly inside
      {{2 * kOne, -kOne, -kOne, kOne}, {0, 0}, 0, 0, true},  // low x 2.0: never hidden
      {{-kOne, kOne, -kOne, kOne}, {5 * kOne, 0}, 1, 0, false},
      {{-kOne, kOne, -kOne, kOne}, {5 * kOne, 0}, 1, 1, true},
  };
  for (const Case& c : cases) {
    // A layer keeps its packets until they are replaced, so without this a hidden part would seem
    // drawn because of the case before.
    Trnf_ClearLayers();
    RenderList_Rewind();
    TrnfNode* leaf = Trnf_NewNode(2);
    GeomPart p = part(&q, 1, 2);
    std::copy(c.hide, c.hide + 4, p.hide);
    const uint8_t info[1] = {c.shineMode};
    Trnf_AttachPart(leaf, &p, info);
    Geom_gSwitches.hidePoint[0] = c.point[0], Geom_gSwitches.hidePoint[1] = c.point[1];
    Geom_gSwitches.lowDetail = c.lowDetail;
    Trnf_RenderNode(leaf, camera, 0);
    EXPECT_EQ(Trnf_Layer(2).head != nullptr, c.drawn) << c.hide[0] << " " << c.point[0] << " " << c.lowDetail;
  }
}

TEST_F(Trnf, ShadesShadowsAndPalettes) {
  struct Case {
    uint32_t word, shade;
    int32_t grey;
  };
  // The word holds four 3-bit levels above its low four bits. Their mean, rounded down, goes back
  // into all four places, since 9360 has bits 4, 7, 10 and 13 set; the low bits are kept. Grey is
  // 50 plus 24 for each level: levels 1 to 4 sum to 10, give a mean of 2 and so a grey of 98.
  const Case cases[] = {
      {0, 0, 50},
      {(7u << 4) | (7u << 7) | (7u << 10) | (7u << 13) | 5, 5 | 7 * 9360, 218},
      {(1u << 4) | (2u << 7) | (3u << 10) | (4u << 13), 2 * 9360, 98},  // (1 + 2 + 3 + 4) >> 2
  };
  for (const Case& c : cases) {
    Geom_SetShade(c.word);
    EXPECT_EQ(Geom_gSwitches.shade, c.shade) << c.word;
    EXPECT_EQ(Geom_gSwitches.grey, c.grey) << c.word;
  }
  // Given in rows, the near pair at depth 5 and then the far pair at depth 7, each from left to
  // right.
  const FixVec corners[4] = {
      {-kOne, -kOne, 5 * kOne}, {kOne, -kOne, 5 * kOne}, {-kOne, -kOne, 7 * kOne}, {kOne, -kOne, 7 * kOne}};
  auto* s = static_cast<PrimPoly*>(Trnf_ShadowQuad(corners, camera));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, Prim_kPolyQuadTinted);
  EXPECT_EQ(s->shading, 0x8FFFFFFFu);
  EXPECT_EQ(s->sidedness, 1);
  EXPECT_EQ(s->texture, &Texture_gShadow);
  // The packet goes round the quad, so the last two corners trade places: 0, 1, 3, 2.
  EXPECT_EQ(s->vertex[2] - s->vertex[0], 3);
  EXPECT_EQ(s->vertex[3] - s->vertex[0], 2);
  // The height goes from -1 to -0.875.
  EXPECT_EQ(s->vertex[0]->y, -kOne + kOne / 8) << "raised an eighth";
  auto* pal = static_cast<PrimByte*>(Trnf_PalettePacket(9));
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(pal->kind, Prim_kPalette);
  EXPECT_EQ(pal->value, 9);
  // A full arena gives no packets.
  std::vector<uint8_t> tiny(RenderList_kReserve + 8);
  RenderList_UseArena(tiny.data(), int32_t(tiny.size()));
  // Only eight bytes are left beyond the reserve, too few for a quad, so callers must expect null.
  EXPECT_EQ(Trnf_ShadowQuad(corners, camera), nullptr);
}

}  // namespace
