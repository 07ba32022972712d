// The depth buckets: which bucket a packet goes to, the order they come out
// in, and the wedge test.
#include "game/braxel/depthsort.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/sys/mem.h"

namespace {

constexpr int32_t kOne = 65536;

ViewVertex atDepth(int32_t z, int32_t x = 0) {
  ViewVertex v{};
  v.x = x;
  v.z = z;
  return v;
}

class DepthSort : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    Risk_Alloc();
    ASSERT_TRUE(Risk_Allocated());
    Risk_Clear();
  }
  void TearDown() override { Risk_Free(); }

  static std::vector<PrimPacket*> linked() {
    RenderNodeList l;
    Risk_Link(&l);
    std::vector<PrimPacket*> out;
    for (PrimPacket* p = l.head; p; p = p->next) {
      out.push_back(p);
      if (p == l.tail) break;
    }
    if (!out.empty()) EXPECT_EQ(out.back(), l.tail);
    if (l.tail) EXPECT_EQ(l.tail->next, nullptr);
    return out;
  }
};

TEST_F(DepthSort, BucketsRunHalfAUnitEachFromTenUnitsBeforeTheBias) {
  struct Case {
    int64_t depth;
    int32_t bias;
    int32_t bucket;
  };
  const Case cases[] = {
      {-10 * kOne, 0, 0},
      {-10 * kOne - 1, 0, -1},
      {0, 0, 20},
      {kOne / 2 - 10 * kOne, 0, 1},
      {610 * kOne - 1, 0, 1239},
      {610 * kOne, 0, -1},
      {6 * kOne - 10 * kOne, 6 * kOne, 0},
      {6 * kOne + 610 * kOne - 1, 6 * kOne, 1239},
      {-4 * kOne, -16 * kOne, 44},  // a negative bias pushes a class back
      {4LL * 2000000000, 0, -1},    // far beyond 32 bits: no wrap into range
  };
  for (const Case& c : cases) EXPECT_EQ(Risk_Index(c.depth, c.bias), c.bucket) << c.depth << " bias " << c.bias;
  // The average of the four vertex depths, each shifted by its depth
  // shift.
  ViewVertex v[4] = {atDepth(kOne), atDepth(kOne), atDepth(3 * kOne), atDepth(kOne)};
  v[3].depthShift = 1;
  ViewVertex* q[4] = {&v[0], &v[1], &v[2], &v[3]};
  PrimPacket p{};
  ASSERT_EQ(Risk_PushQuad(q, 0, &p), 1);
  ASSERT_EQ(linked(), std::vector<PrimPacket*>{&p});
  EXPECT_EQ(Risk_Index((kOne + kOne + 3 * kOne + 2 * kOne) >> 2, 0), 23);
  Risk_Clear();
  v[2].z = 3000 * kOne;
  EXPECT_EQ(Risk_PushQuad(q, 0, &p), 0) << "beyond the last bucket";
  EXPECT_TRUE(linked().empty());
}

TEST_F(DepthSort, LinkingRunsFarToNearAndLastPushedFirstWithinABucket) {
  PrimPacket a{}, b{}, c{}, d{}, e{}, f{};
  EXPECT_TRUE(linked().empty());
  Risk_PushIndex(5, &a);
  Risk_PushIndex(5, &b);
  Risk_PushIndex(900, &c);
  Risk_PushIndex(0, &d);
  // A chain goes in as one unit, in front of what the bucket holds.
  e.next = &f;
  ViewVertex v[4] = {atDepth(0), atDepth(0), atDepth(0), atDepth(0)};
  ViewVertex* q[4] = {&v[0], &v[1], &v[2], &v[3]};
  ASSERT_EQ(Risk_PushChain(q, 0, &e, &f, 0), 1);  // bucket 20
  EXPECT_EQ(linked(), (std::vector<PrimPacket*>{&c, &e, &f, &b, &a, &d}));
  // Linking leaves the buckets; clearing empties them.
  Risk_Clear();
  EXPECT_TRUE(linked().empty());
}

TEST_F(DepthSort, TheWedgeTestDropsPolygonsWhollyOutsideNinetyDegrees) {
  struct Case {
    int32_t x[4];
    bool kept;
  };
  const Case cases[] = {
      {{-30, -30, 30, 30}, false},  // all outside, some left and some right: spans the view, still dropped
      {{-30, -30, -30, -30}, false},
      {{-30, 5, -30, -30}, true},  // one inside
      {{10, 10, 10, 10}, true},    // |x| equal to z is inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x[1]);
    Risk_Clear();
    ViewVertex v[4];
    for (int k = 0; k < 4; k++) v[k] = atDepth(10 * kOne, c.x[k] * kOne);
    ViewVertex* q[4] = {&v[0], &v[1], &v[2], &v[3]};
    PrimPacket p{};
    EXPECT_EQ(Risk_PushChain(q, 0, &p, &p, 1), c.kept ? 1 : 0);
    EXPECT_EQ(Risk_PushChain(q, 0, &p, &p, 0), 1) << "without the test";
    // A list of polygon packets is bucketed packet by packet.
    Risk_Clear();
    PrimPoly poly{}, near{};
    for (int k = 0; k < 4; k++) poly.vertex[k] = q[k];
    ViewVertex n[4] = {atDepth(2 * kOne), atDepth(2 * kOne), atDepth(2 * kOne), atDepth(2 * kOne)};
    for (int k = 0; k < 4; k++) near.vertex[k] = &n[k];
    poly.next = &near;
    Risk_PushList({&poly, &near}, 0, 1);
    EXPECT_EQ(linked(), c.kept ? (std::vector<PrimPacket*>{&poly, &near}) : std::vector<PrimPacket*>{&near});
  }
}

}  // namespace
