// Road strips: the line textures a segment draws with, the quads of far and
// near segments, and the strip lists of a view and their depth.
#include "game/braxel/roadstrip.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/braxel/depthsort.h"
#include "game/braxel/geometry.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/texture.h"
#include "game/braxel/viewlayout.h"
#include "lib/sys/mem.h"

namespace {

constexpr Fixed kOne = kFixOne;

class Strips : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    Risk_Alloc();
    Risk_Clear();
    arena.resize(RenderList_kArenaBytes);
    RenderList_UseArena(arena.data(), int32_t(arena.size()));
    Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
    Strip_ResetLists();
  }
  void TearDown() override {
    RenderList_UseArena(nullptr, 0);
    Risk_Free();
  }

  // A segment one unit wide from depth z to z + 4, its left edge at x.
  StripRecord segment(int32_t kind, Fixed z, int32_t style = 0, Fixed x = -kOne / 2) {
    ViewVertex* v = corners.emplace_back(new ViewVertex[4]).get();
    const FixVec p[4] = {{x, -kOne, z}, {x + kOne, -kOne, z}, {x, -kOne, z + 4 * kOne}, {x + kOne, -kOne, z + 4 * kOne}};
    for (int32_t k = 0; k < 4; k++) Geom_ProjectView(p[k], &v[k]);
    return {kind, 0x7770, style, &v[1], &v[0], &v[2], &v[3]};
  }
  // The packets of the last stored list.
  static std::vector<PrimPoly*> packets(RenderNodeList l) {
    std::vector<PrimPoly*> out;
    for (PrimPacket* p = l.head; p; p = p == l.tail ? nullptr : p->next) out.push_back(static_cast<PrimPoly*>(p));
    return out;
  }
  RenderNodeList emitted(std::vector<StripRecord> r) {
    RenderNodeList out = {nullptr, nullptr};
    for (const StripRecord& s : r) {
      const int32_t back = s.kind >= 5;
      Strip_Gen(back ? s.kind - 5 : s.kind, s, back, &out);
    }
    return out;
  }

  std::vector<uint8_t> arena;
  std::vector<std::unique_ptr<ViewVertex[]>> corners;
};

TEST_F(Strips, TheStyleAndBackFlagChooseTheLineTextures) {
  struct Case {
    int32_t style, back, first, second;
  };
  const Case cases[] = {{0, 0, 2, 6}, {0, 1, 3, 7}, {2, 0, 4, 4}, {2, 1, 5, 5},
                        {4, 0, 6, 2}, {6, 1, 5, 5}, {9, 0, 2, 6}, {-2, 0, 4, 4}};
  for (const Case& c : cases) {
    int32_t first = -1, second = -1;
    Strip_LineTextures(c.style, c.back, &first, &second);
    EXPECT_EQ(first, c.first) << c.style << " " << c.back;
    EXPECT_EQ(second, c.second) << c.style << " " << c.back;
  }
}

TEST_F(Strips, FarSegmentsAreOneQuadAndNearOnesAreCutIntoBands) {
  // Across: the bands' edges at 5/16 and 11/16 of the width, as view x
  // (16ths of a unit from the left edge); along: from the start or the
  // middle of the segment.
  struct Band {
    int32_t lo, hi;
    bool half;
    int32_t texture;
  };
  struct Case {
    int32_t kind, style;
    Fixed z;
    std::vector<Band> bands;
  };
  const Case cases[] = {
      {0, 0, 20 * kOne, {{5, 11, false, 2}}},
      {1, 0, 20 * kOne, {{5, 11, true, 2}}},
      {2, 0, 20 * kOne, {{11, 16, false, 2}, {0, 5, false, 6}}},
      {3, 0, 20 * kOne, {{11, 16, false, 2}, {0, 5, true, 6}}},
      {4, 2, 20 * kOne, {{11, 16, true, 4}, {0, 5, false, 4}}},
      {7, 2, 20 * kOne, {{11, 16, false, 5}, {0, 5, false, 5}}},  // back, pattern 2
      {2, 0, 110 * kOne, {{11, 16, false, 2}, {0, 5, false, 6}}},  // 110 units is still near
      {2, 0, 110 * kOne + 1, {{0, 16, false, 0}}},  // a far segment, whole
      {6, 0, 200 * kOne, {{0, 16, false, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.z / kOne);
    Strip_ResetLists();
    const StripRecord r = segment(c.kind, c.z, c.style);
    Strip_Emit(1, &r);
    RenderNodeList l = {nullptr, nullptr};
    Risk_Clear();
    ASSERT_EQ(Strip_ListCount(), 1);
    Strip_Flush();
    Risk_Link(&l);
    std::vector<PrimPoly*> p = packets(l);
    const std::vector<Band>& want = c.bands;
    ASSERT_EQ(p.size(), want.size());
    // Bucketed one by one: order within the view is by depth, so match
    // each packet to its band by its texture and its left edge.
    for (const Band& b : want) {
      bool found = false;
      for (PrimPoly* q : p) {
        const int32_t lo = int32_t((int64_t(q->vertex[1]->x) + kOne / 2) * 16 / kOne);
        const int32_t hi = int32_t((int64_t(q->vertex[0]->x) + kOne / 2) * 16 / kOne);
        const bool half = q->vertex[0]->z > c.z + kOne;
        if (lo == b.lo && hi == b.hi && half == b.half && q->texture == &Texture_gLines[b.texture]) {
          found = true;
          EXPECT_EQ(q->kind, Prim_kPolyQuadShaded);
          EXPECT_EQ(q->shading, 0x7770u);
          EXPECT_EQ(q->vertex[2]->z, c.z + 4 * kOne) << "every band runs to the segment's end";
        }
      }
      EXPECT_TRUE(found) << "band " << b.lo << ".." << b.hi << (b.half ? " second half" : "") << " lin" << b.texture;
    }
  }
}

TEST_F(Strips, AViewKeepsTenListsAndNothingWithoutTheRoom) {
  const StripRecord r = segment(0, 20 * kOne);
  for (int32_t i = 0; i < 11; i++) Strip_Emit(1, &r);
  EXPECT_EQ(Strip_ListCount(), Strip_kMaxLists);
  Strip_Flush();
  EXPECT_EQ(Strip_ListCount(), 0);
  // Less than a call's room left: the call emits nothing.
  void* p = nullptr;
  RenderList_Reserve(&p, RenderList_Left() - Strip_kRoom + 64);
  const int32_t used = RenderList_Used();
  EXPECT_EQ(Strip_Emit(1, &r), 0);
  EXPECT_EQ(Strip_ListCount(), 0);
  EXPECT_EQ(RenderList_Used(), used);
}

TEST_F(Strips, StripsAreDrawnOverTheRoadTheyLieOn) {
  // A road polygon just in front of the strip's own depth: without the
  // strips' pull it would be drawn after them and hide them.
  const StripRecord r = segment(0, 40 * kOne);
  ViewVertex road[4];
  const FixVec p[4] = {{-kOne, -kOne, 39 * kOne}, {kOne, -kOne, 39 * kOne}, {kOne, -kOne, 42 * kOne},
                       {-kOne, -kOne, 42 * kOne}};
  for (int32_t k = 0; k < 4; k++) Geom_ProjectView(p[k], &road[k]);
  PrimPoly* poly = RenderList_NewPacket<PrimPoly>(Prim_kPolyQuadShaded);
  ASSERT_NE(poly, nullptr);
  for (int32_t k = 0; k < 4; k++) poly->vertex[k] = &road[k];
  ASSERT_EQ(Risk_PushQuad(poly->vertex, 0, poly), 1);
  Strip_Emit(1, &r);
  Strip_Flush();
  RenderNodeList l;
  Risk_Link(&l);
  const std::vector<PrimPoly*> order = packets(l);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], poly) << "the road first, the strip over it";
}

}  // namespace
