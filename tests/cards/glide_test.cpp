// The 3D-card back end in row 1 of the driver table, selected as the game
// selects a row, over the card library stand-in; and without the library.
#include <cstring>

#include "lib/gfx/glide.h"
#include "tests/cards/cardfixture.h"

using namespace cardtest;

namespace {

class GlideBackEnd : public CardBackEnd<1> {
 protected:
  void open() { CardBackEnd::open(1); }
};

TEST_F(GlideBackEnd, RowOneHoldsTheBackEndAndItsRecord) {
  for (int i = 0; i < BRAXEL_kSlots; i++) EXPECT_EQ(BraxelDriverTable[1][i], glideops[i]) << i;
  EXPECT_EQ(glideops[BRAXEL_kIdle], nullptr);
  const BraxelCaps* c = slot<BraxelAboutFn>(BRAXEL_kAbout)();
  EXPECT_EQ(c->signature, 0x33444658u);
  EXPECT_EQ(c->size, 128u);
  EXPECT_EQ(c->version, 100u);
  EXPECT_EQ(c->flags, 0x1DFu);
  EXPECT_EQ(c->texturewidthmax, 256u);
  EXPECT_EQ(c->clipalign, 1u);
  ASSERT_EQ(c->formatCount, 9u);
  EXPECT_EQ(std::vector<uint32_t>(c->formats, c->formats + 9), (std::vector<uint32_t>{0, 0, 2, 3, 4, 0, 6, 7, 8}));
  ASSERT_EQ(c->paletteKindCount, 4u);
  EXPECT_EQ(std::vector<uint32_t>(c->paletteKinds, c->paletteKinds + 4), (std::vector<uint32_t>{0, 0, 2, 0}));
  ASSERT_EQ(c->modeCount, 13u);
  const uint32_t want[][4] = {{0, 0, 0, 0},     {640, 480, 3, 2}, {800, 600, 2, 1}, {320, 200, 3, 3},
                              {320, 240, 3, 3}, {400, 256, 3, 3}, {512, 384, 3, 3}, {640, 200, 3, 3},
                              {640, 350, 3, 3}, {640, 400, 3, 3}, {960, 720, 1, 0}, {856, 480, 2, 1},
                              {512, 256, 3, 3}};
  for (uint32_t i = 0; i < 13; i++) {
    const BraxelMode& m = c->modes[i];
    EXPECT_EQ((std::vector<uint32_t>{m.width, m.height, m.buffers, m.buffersDepth}),
              (std::vector<uint32_t>(want[i], want[i] + 4)))
        << i;
    if (i) {
      EXPECT_EQ(m.bits * 100 + m.format, 1604u) << i;
    }
  }
}

TEST(GlideVersion, ScoresTheVersionTextAgainstTwoPointThree) {
  const struct {
    const char* text;
    int32_t score;
  } cases[] = {{"2.3", 100}, {"v2.3 beta", 100}, {"2.2", 90}, {"1.9", 90}, {"2.43", 95}, {"3.0", 95}, {"", 90}};
  for (const auto& c : cases) EXPECT_EQ(glideversionscore(c.text), c.score) << c.text;
}

TEST_F(GlideBackEnd, DrawsTheSceneThroughTheCardLibrary) {
  EXPECT_EQ(slot<BraxelIsFn>(BRAXEL_kIs)(), 100);
  open();
  // No culling and point sampling, so each pixel is worked out exactly.
  EXPECT_EQ(BRAXEL_setstate(2, 0), 1);
  EXPECT_EQ(BRAXEL_setstate(3, 0), 1);
  EXPECT_EQ(BRAXEL_setstate(4, 0x00202020), 1);
  EXPECT_EQ(BRAXEL_clearwindow(), 1);

  // A 16x16 5-6-5 texture of four quadrants.
  const uint16_t tl = W565(0xFF0000), tr = W565(0x0000FF), bl = W565(0xFFFFFF), br = W565(0xFFFF00);
  std::vector<uint16_t> texels(256);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) texels[y * 16 + x] = y < 8 ? (x < 8 ? tl : tr) : (x < 8 ? bl : br);
  BraxelTexture t = BRAXEL_talloc(16, 16, BRAXEL_kFormat565, 0, 0);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(BRAXEL_tupdate(t, texels.data(), nullptr), t);

  // The flat quad, untextured.
  BraxelVertex q[4] = {V(100, 100, 0xFF00FF00), V(200, 100, 0xFF00FF00), V(200, 200, 0xFF00FF00),
                       V(100, 200, 0xFF00FF00)};
  EXPECT_EQ(BRAXEL_drawquad(&q[0], &q[1], &q[2], &q[3]), 1);
  // The textured triangle, its right angle at the top left.
  EXPECT_EQ(BRAXEL_setstate(1, static_cast<intptr_t>(t)), 1);
  BraxelVertex a = V(300, 100, 0xFFFFFFFF, 0, 0), b = V(460, 100, 0xFFFFFFFF, 1, 0), c = V(300, 260, 0xFFFFFFFF, 0, 1);
  EXPECT_EQ(BRAXEL_drawtri(&a, &b, &c), 1);
  // A red line along row 300.
  EXPECT_EQ(BRAXEL_settexture(0), 1);
  BraxelVertex l0 = V(50, 300.5f, 0xFFFF0000), l1 = V(250, 300.5f, 0xFFFF0000);
  EXPECT_EQ(BRAXEL_drawline(&l0, &l1), 1);

  const std::vector<uint16_t> all = read(0, 0, 640, 480);
  save(all, 640, 480, "glide_scene");
  expectscene(all, tl, tr, bl);
  const uint16_t green = W565(0x00FF00);

  // The frame goes to the front; the other buffer is now drawn into.
  EXPECT_EQ(BRAXEL_pageflip(), 1);
  EXPECT_EQ(BRAXEL_window(1), 1);
  EXPECT_EQ(read(150, 150, 1, 1)[0], green);
  EXPECT_EQ(BRAXEL_window(2), 1);
  EXPECT_NE(read(150, 150, 1, 1)[0], green);  // the buffer that was the front
}

TEST_F(GlideBackEnd, DepthClipAndChromaKeyReachTheCard) {
  open();
  EXPECT_EQ(BRAXEL_setstate(2, 0), 1);
  EXPECT_EQ(BRAXEL_setstate(10, 1), 1);  // Z buffer, less-or-equal; clears to the far plane
  EXPECT_EQ(BRAXEL_clearwindow(), 1);
  // A near blue quad, then a far red one over it: the blue stays.
  BraxelVertex n[4] = {V(0, 0, 0xFF0000FF, 0, 0, 0.2f), V(64, 0, 0xFF0000FF, 0, 0, 0.2f),
                       V(64, 64, 0xFF0000FF, 0, 0, 0.2f), V(0, 64, 0xFF0000FF, 0, 0, 0.2f)};
  BraxelVertex f[4] = {V(32, 0, 0xFFFF0000, 0, 0, 0.8f), V(96, 0, 0xFFFF0000, 0, 0, 0.8f),
                       V(96, 64, 0xFFFF0000, 0, 0, 0.8f), V(32, 64, 0xFFFF0000, 0, 0, 0.8f)};
  BRAXEL_drawquad(&n[0], &n[1], &n[2], &n[3]);
  BRAXEL_drawquad(&f[0], &f[1], &f[2], &f[3]);
  std::vector<uint16_t> row = read(0, 10, 100, 1);
  EXPECT_EQ(row[16], W565(0x0000FF));
  EXPECT_EQ(row[48], W565(0x0000FF));
  EXPECT_EQ(row[80], W565(0xFF0000));
  // A clip rectangle keeps a quad inside it.
  EXPECT_EQ(BRAXEL_setstate(10, 0), 1);
  EXPECT_EQ(BRAXEL_clip(0, 100, 20, 120), 1);
  BraxelVertex g[4] = {V(0, 90, 0xFF00FF00), V(40, 90, 0xFF00FF00), V(40, 130, 0xFF00FF00), V(0, 130, 0xFF00FF00)};
  BRAXEL_drawquad(&g[0], &g[1], &g[2], &g[3]);
  row = read(0, 110, 40, 1);
  EXPECT_EQ(row[10], W565(0x00FF00));
  EXPECT_EQ(row[30], 0);
  EXPECT_EQ(read(10, 95, 1, 1)[0], 0);
  EXPECT_EQ(BRAXEL_clip(0, 0, 640, 480), 1);
  // Chroma key on (key 8 = 1): black texels are dropped and the blue
  // background shows; off (0): drawn.
  BRAXEL_setstate(4, 0x0000FF);
  BRAXEL_clearwindow();
  const uint16_t texels[4] = {0, W565(0xFFFFFF), W565(0xFFFFFF), 0};
  BraxelTexture t = BRAXEL_talloc(2, 2, BRAXEL_kFormat565, 0, 0);
  BRAXEL_tupdate(t, texels, nullptr);
  BRAXEL_settexture(t);
  BRAXEL_setstate(3, 0);
  for (int32_t key : {1, 0}) {
    const float y0 = key ? 200 : 300;
    BraxelVertex k[4] = {V(0, y0, 0xFFFFFFFF, 0, 0), V(64, y0, 0xFFFFFFFF, 1, 0), V(64, y0 + 64, 0xFFFFFFFF, 1, 1),
                         V(0, y0 + 64, 0xFFFFFFFF, 0, 1)};
    EXPECT_EQ(BRAXEL_setstate(8, key), 1);
    BRAXEL_drawquad(&k[0], &k[1], &k[2], &k[3]);
    row = read(0, static_cast<int32_t>(y0) + 10, 64, 1);
    EXPECT_EQ(row[10], key ? W565(0x0000FF) : 0) << key;
    EXPECT_EQ(row[50], W565(0xFFFFFF)) << key;
  }
}

TEST_F(GlideBackEnd, LocksTexturesAndStatesFollowTheTable) {
  open();
  // The lock is the back buffer in 5-6-5; what is written shows after unlock.
  BraxelLock* lock = BRAXEL_lockwindow();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->pitch, 640 * 2);
  EXPECT_EQ(lock->format, uint32_t(BRAXEL_kFormat565));
  static_cast<uint16_t*>(lock->pixels)[5 * 640 + 7] = 0x1234;
  EXPECT_EQ(BRAXEL_unlockwindow(lock), 1);
  EXPECT_EQ(read(7, 5, 1, 1)[0], 0x1234);
  // writerect puts rows back where readrect finds them.
  const uint16_t block[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(slot<BraxelRectFn>(BRAXEL_kWriteRect)(20, 30, 3, 2, const_cast<uint16_t*>(block)), 1);
  EXPECT_EQ(read(20, 30, 3, 2), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));

  // 2 MB of texture memory holds sixteen 256x256 5-6-5 textures; a reset
  // frees them all.
  for (int round = 0; round < 2; round++) {
    int n = 0;
    while (BRAXEL_talloc(256, 256, BRAXEL_kFormat565, 0, 0)) n++;
    EXPECT_EQ(n, 16) << round;
    EXPECT_EQ(BRAXEL_treset(), 1);
  }
  EXPECT_EQ(BRAXEL_talloc(512, 512, BRAXEL_kFormat565, 0, 0), 0u);
  EXPECT_EQ(BRAXEL_talloc(256, 16, BRAXEL_kFormat565, 0, 0), 0u);  // past 8 to 1

  const struct {
    int32_t key;
    intptr_t value;
    int32_t result;
  } states[] = {{2, 1, 1},   {3, 1, 1},   {4, 0x123456, 1}, {6, 0, 1},  {8, 2, 1},   {8, 3, 0},  {10, 2, 1},
                {10, 5, 0},  {13, 0, 1},  {13, 1, 0},       {14, 0, 1}, {15, 1, 1},  {101, 0x3F800000, 1},
                {102, 0x40000000, 1},     {103, 1, 1},      {5, 0, 0},  {7, 1, 0},   {9, 0, 0},  {104, 0, 0}};
  for (const auto& s : states) EXPECT_EQ(BRAXEL_setstate(s.key, s.value), s.result) << s.key << "=" << s.value;
  EXPECT_EQ(BRAXEL_sync(1), 0);  // not busy
  EXPECT_EQ(BRAXEL_sync(0), 0);
}

TEST_F(GlideBackEnd, WithoutTheLibraryThereIsNoHardwareAndNothingIsDrawn) {
  setcardlibfolder("/nonexistent/cards");
  const uint64_t calls = plat::gpu::draw_calls();
  EXPECT_EQ(slot<BraxelIsFn>(BRAXEL_kIs)(), 0);
  EXPECT_EQ(slot<BraxelInitFn>(BRAXEL_kInit)(), 0);
  EXPECT_EQ(slot<BraxelSetVideoModeFn>(BRAXEL_kSetVideoMode)(1, 2, 1), 0);
  BraxelVertex a = V(0, 0, 0xFFFFFFFF), b = V(10, 0, 0xFFFFFFFF), c = V(0, 10, 0xFFFFFFFF);
  EXPECT_EQ(BRAXEL_drawtri(&a, &b, &c), 0);
  EXPECT_EQ(BRAXEL_drawline(&a, &b), 0);
  EXPECT_EQ(BRAXEL_lockwindow(), nullptr);
  EXPECT_EQ(BRAXEL_talloc(16, 16, BRAXEL_kFormat565, 0, 0), 0u);
  EXPECT_EQ(BRAXEL_setstate(2, 0), 0);
  EXPECT_EQ(plat::gpu::draw_calls(), calls);
  EXPECT_EQ(slot<BraxelRestoreFn>(BRAXEL_kRestore)(), 1);
}

}  // namespace
