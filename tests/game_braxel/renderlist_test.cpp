// The render-list arena and the node lists.
#include "game/braxel/renderlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Arena : public ::testing::Test {
 protected:
  // The tests' blocks are locals and already gone here, so the arena must let go of them before
  // another test reserves from it.
  void TearDown() override { RenderList_UseArena(nullptr, 0); }
};

TEST_F(Arena, ReservationsFailAtTheLimitAndTheReserveStaysFree) {
  // 64 bytes of arena and a guard after them.
  constexpr int32_t kSize = RenderList_kReserve + 64;
  std::vector<uint8_t> block(kSize + 256, 0xAA);
  RenderList_UseArena(block.data(), kSize);
  void* p = nullptr;
  // Asking for room gives the cursor's address without moving it: the reservation below gets the
  // same address.
  EXPECT_EQ(RenderList_HasRoom(&p), 1);
  EXPECT_EQ(p, block.data());
  EXPECT_EQ(RenderList_Reserve(&p, 40), 1);  // rounded up to 40
  EXPECT_EQ(p, block.data());
  // 40 + 24 = 64, which is kSize less the reserve.
  EXPECT_EQ(RenderList_Reserve(&p, 24), 1);  // ends exactly at the limit
  EXPECT_EQ(p, block.data() + 40);
  EXPECT_EQ(RenderList_HasRoom(&p), 1) << "the reserve is still there for one packet";
  // One byte is rounded up to 8, so the cursor goes from 64 to 72, past the limit. It stays there,
  // which is why the later requests fail until the rewind.
  EXPECT_EQ(RenderList_Reserve(&p, 1), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(RenderList_Used(), 72) << "a failed reservation moves the cursor too";
  EXPECT_EQ(RenderList_HasRoom(&p), 0);
  PrimPacket* node = nullptr;
  EXPECT_EQ(RenderList_AllocNode(&node, 8), 0);
  EXPECT_EQ(RenderList_GetScratch().head, nullptr) << "nothing linked on failure";
  // A new view starts with the whole arena.
  RenderList_Rewind();
  EXPECT_EQ(RenderList_Reserve(&p, 64), 1);
  // No arena: nothing fits.
  RenderList_UseArena(nullptr, 0);
  EXPECT_EQ(RenderList_HasRoom(&p), 0);
  EXPECT_EQ(RenderList_Reserve(&p, 8), 0);
}

TEST_F(Arena, AFullArenaDropsPacketsAndNeverWritesPastItsEnd) {
  constexpr int32_t kSize = 4096;
  // The 1024 bytes beyond the size given to the arena keep 0xAA; the packets are filled with 0x55,
  // so a write past the end shows.
  std::vector<uint8_t> block(kSize + 1024, 0xAA);
  RenderList_UseArena(block.data(), kSize);
  int32_t made = 0;
  for (int32_t i = 0; i < 1000; i++) {
    PrimPoly* p = RenderList_NewPacket<PrimPoly>(Prim_kPolyQuadShaded);
    // Goes on instead of stopping, so the requests after the first failure are tested too.
    if (!p) continue;
    std::memset(static_cast<void*>(p), 0x55, sizeof *p);
    ++made;
  }
  // The division rounds down: a remainder too small for a whole packet stays unused.
  EXPECT_EQ(made, (kSize - RenderList_kReserve) / int32_t(sizeof(PrimPoly)));
  for (int32_t i = kSize; i < int32_t(block.size()); i++) ASSERT_EQ(block[i], 0xAA) << i;
  // The race's arena holds as many polygons (a packet and about two
  // vertices each) as the 32-bit layout's 716800 bytes of 36-byte packets
  // and 48-byte vertices did.
  EXPECT_GE(RenderList_kArenaBytes / int32_t(sizeof(PrimPoly) + 2 * sizeof(ViewVertex)), 716800 / (36 + 2 * 48));
}

TEST_F(Arena, ScratchListKeepsAllocationOrder) {
  std::vector<uint8_t> block(4096);
  RenderList_UseArena(block.data(), 4096);
  PrimPacket *a, *b, *c;
  ASSERT_EQ(RenderList_AllocNode(&a, sizeof(PrimPacket)), 1);
  ASSERT_EQ(RenderList_AllocNode(&b, sizeof(PrimPacket)), 1);
  ASSERT_EQ(RenderList_AllocNode(&c, sizeof(PrimPacket)), 1);
  // Makes a ring of a, b, c and a again; reading the scratch list has to end it at c, or a walk
  // over it would not stop.
  c->next = a;  // whatever a producer left there
  RenderNodeList l = RenderList_GetScratch();
  EXPECT_EQ(l.head, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(l.tail, c);
  EXPECT_EQ(c->next, nullptr);
  RenderList_ResetScratch();
  EXPECT_EQ(RenderList_GetScratch().head, nullptr);
}

TEST(RenderLists, ConcatSingleAndClear) {
  PrimPacket a{}, b{}, c{};
  const RenderNodeList empty = {nullptr, nullptr};
  const RenderNodeList la = RenderList_Single(&a);
  EXPECT_EQ(la.head, &a);
  EXPECT_EQ(la.tail, &a);
  EXPECT_EQ(RenderList_Single(nullptr).head, nullptr);
  RenderNodeList r = RenderList_Concat(empty, empty);
  EXPECT_EQ(r.head, nullptr);
  // An empty side adds nothing: the result has the head and tail of the other list.
  r = RenderList_Concat(empty, la);
  EXPECT_EQ(r.head, &a);
  EXPECT_EQ(r.tail, &a);
  r = RenderList_Concat(la, empty);
  EXPECT_EQ(r.head, &a);
  EXPECT_EQ(r.tail, &a);
  b.next = &c;
  r = RenderList_Concat(la, {&b, &c});
  EXPECT_EQ(r.head, &a);
  // Joining writes into the node itself, so a now leads on to b even for a holder of la, whose own
  // tail is still a.
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(r.tail, &c);
  RenderList_Clear(&r);
  EXPECT_EQ(r.head, nullptr);
  EXPECT_EQ(r.tail, nullptr);
}

}  // namespace
