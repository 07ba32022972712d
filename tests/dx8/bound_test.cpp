// The driver bound as the compatibility module binds it, into a row of the
// driver table, and started in the order the game's graphics start-up
// follows: its frames (a cleared screen with the pause box over it) read
// back through the row.
#include "compat/driverload.h"
#include "tests/dx8/host.h"

using namespace dx8test;

namespace {

template <typename Fn>
Fn slot(BraxelOp* row, int32_t s) {
  return reinterpret_cast<Fn>(row[s]);
}

}  // namespace

TEST(Dx8Bound, TheRowDrivesTheDriverFromStartToARereadFrame) {
  Open();
  BraxelOp row[BRAXEL_kSlots] = {};
  ASSERT_EQ(Patch_LoadDriver(DX8_SO, row).status, Compat_kBound);
  auto setstate = slot<BraxelSetStateFn>(row, BRAXEL_kSetState);
  auto about = slot<BraxelAboutFn>(row, BRAXEL_kAbout);
  Host& h = host();
  // The host's records first, then about, init, about and the mode.
  ASSERT_EQ(setstate(BRAXEL_WINDOWHANDLE, reinterpret_cast<intptr_t>(h.window)), 1);
  ASSERT_EQ(setstate(BRAXEL_HOST, reinterpret_cast<intptr_t>(&h.record)), 1);
  ASSERT_EQ(setstate(BRAXEL_WINDOWED, 0), 1);
  about();
  ASSERT_GE(slot<BraxelInitFn>(row, BRAXEL_kInit)(), 1);
  h.initialised = true;
  const BraxelCaps* caps = about();
  ASSERT_EQ(caps->signature, 0x44334438u);
  int32_t mode = ModeIndex(640, 480, 16);
  ASSERT_EQ(mode, 1);
  ASSERT_EQ(slot<BraxelSetVideoModeFn>(row, BRAXEL_kSetVideoMode)(mode, 2, 1), 1);

  // A frame: the screen cleared to the background, the pause box (a
  // half-dark panel with a light border line) over its middle.
  ASSERT_EQ(slot<BraxelWindowFn>(row, BRAXEL_kWindow)(2), 1);
  slot<BraxelClipFn>(row, BRAXEL_kClip)(0, 0, 640, 480);
  // The row's setstate takes the game's keys.
  setstate(BRAXEL_kStateBackground, 0x3060C0);
  setstate(BRAXEL_kStateCulling, 0);
  slot<BraxelVoidFn>(row, BRAXEL_kClearWindow)();
  auto quad = slot<BraxelDrawQuadFn>(row, BRAXEL_kDrawQuad);
  BraxelVertex a = V(200, 180, 0x80000000), b = V(440, 180, 0x80000000), c = V(440, 300, 0x80000000),
               d = V(200, 300, 0x80000000);
  quad(&a, &b, &c, &d);
  BraxelVertex l0 = V(200, 180.5f, 0xFFFFFFFF), l1 = V(440, 180.5f, 0xFFFFFFFF);
  slot<BraxelDrawLineFn>(row, BRAXEL_kDrawLine)(&l0, &l1);
  uint64_t presents = plat::gpu::presents();
  slot<BraxelVoidFn>(row, BRAXEL_kFlushWindow)();
  slot<BraxelVoidFn>(row, BRAXEL_kPageFlip)();
  EXPECT_EQ(plat::gpu::presents(), presents + 1);

  BraxelLock* l = slot<BraxelLockWindowFn>(row, BRAXEL_kLockWindow)();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->format, static_cast<uint32_t>(BRAXEL_kFormat565));
  auto at = [&](int x, int y) {
    uint16_t w;
    std::memcpy(&w, static_cast<uint8_t*>(l->pixels) + y * l->pitch + x * 2, 2);
    return w;
  };
  // 0x3060C0 in 5-6-5 is (6, 24, 23); half of it under the box, (3, 12, 11.5).
  EXPECT_EQ(at(10, 10), (6 << 11) | (24 << 5) | 23);
  uint16_t box = at(320, 240);
  EXPECT_LE(std::abs(((box >> 11) & 31) - 3), 1);
  EXPECT_LE(std::abs(((box >> 5) & 63) - 12), 1);
  EXPECT_LE(std::abs((box & 31) - 11), 1);
  EXPECT_EQ(at(300, 180), 0xFFFF);
  EXPECT_EQ(at(300, 179), (6 << 11) | (24 << 5) | 23);
  EXPECT_EQ(slot<BraxelUnlockWindowFn>(row, BRAXEL_kUnlockWindow)(l), 1);
  Save(Read(), "pausebox");
  setstate(BRAXEL_kStateBackground, 0);
}
