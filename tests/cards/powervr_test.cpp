// The tile-renderer back end in row 2 of the driver table, selected as the
// game selects a row, over the card library stand-in; and without it.
#include <cstring>
#include <string>

#include "lib/gfx/powervr.h"
#include "platform/sgl.h"
#include "tests/cards/cardfixture.h"

using namespace cardtest;

namespace {

// Drives row 2 of the driver table through its active slots and checks the capability record, the
// colour and texel conversions, the pixels of drawn frames and the result of each state. The
// fixture selects the row before a test and restores it after, so a body that draws only has to
// open the mode first. Drawing calls gather a frame, flushwindow starts its render and sync(0)
// gives 0 once it is done; pixels are read back after that flush. The conversion tests call their
// functions directly and need no window or library.
class PowerVRBackEnd : public CardBackEnd<2> {
 protected:
  // Hides the base's open(int32_t), hence the qualified call. It asks for no depth buffers, yet
  // the depth test below still expects near surfaces to cover far ones.
  void open() { CardBackEnd::open(0); }
};

TEST_F(PowerVRBackEnd, RowTwoHoldsTheBackEndAndItsRecord) {
  for (int i = 0; i < BRAXEL_kSlots; i++) {
    EXPECT_EQ(BraxelDriverTable[2][i], powervrops[i]) << i;
    // Row 1 leaves its idle slot null; here each slot must be filled.
    EXPECT_NE(powervrops[i], nullptr) << i;
  }
  ASSERT_EQ(slot<BraxelInitFn>(BRAXEL_kInit)(), 1);
  const BraxelCaps* c = slot<BraxelAboutFn>(BRAXEL_kAbout)();
  EXPECT_EQ(c->signature, 0x50575652u);
  EXPECT_EQ(c->size, 128u);
  EXPECT_EQ(c->version, 100u);
  EXPECT_EQ(c->flags, 0x1FFu);
  EXPECT_EQ(c->texturewidthmin, 16u);
  EXPECT_EQ(c->textureheightmax, 256u);
  EXPECT_EQ(c->texturewidthmultiple, 16u);
  EXPECT_EQ(c->clipalign, 32u);
  EXPECT_EQ(c->formatCount, 7u);
  EXPECT_EQ(c->paletteKindCount, 4u);
  // An ASSERT, because the loop below indexes entries 1 and 2. The count has only a lower bound,
  // as entries from 3 on are display modes the test cannot know beforehand.
  ASSERT_GE(c->modeCount, 3u);
  EXPECT_EQ(c->modes[0].width, 0u);
  // Row 0 only keeps the indices level with the record's own; the loop starts at 1 and never
  // compares it.
  const uint32_t fixed[3][4] = {{0, 0, 0, 0}, {640, 480, 16, 4}, {800, 600, 16, 4}};
  for (int i = 1; i < 3; i++) {
    const BraxelMode& m = c->modes[i];
    EXPECT_EQ((std::vector<uint32_t>{m.width, m.height, m.bits, m.format}),
              (std::vector<uint32_t>(fixed[i], fixed[i] + 4)))
        << i;
    EXPECT_GE(m.buffers, 1u);
    // Depth costs no buffer here, whereas row 1 lists 640x480 with 3 buffers and only 2 with
    // depth.
    EXPECT_EQ(m.buffers, m.buffersDepth);
  }
  // Listed display modes fit at least two screens and have a known layout.
  for (uint32_t i = 3; i < c->modeCount; i++) {
    const BraxelMode& m = c->modes[i];
    EXPECT_GE(m.buffers, 2u) << i;
    EXPECT_NE(m.format, 0u) << i;
    // Compares two conditions, so it fails both for a 15-bit mode with another format and for
    // format 3 at another depth.
    EXPECT_EQ(m.bits == 15, m.format == 3) << i;
  }
}

// Depth and all four masks must match together, and 0 means no known layout. The 4-4-4 masks give
// 7 only with the alpha mask 0xF000, 8-8-8 masks at 16 bits give 0, and so do 32-bit masks with
// red in the low byte.
TEST(PowerVRFormats, ColourMasksGiveTheFormatCode) {
  const struct {
    uint32_t bits, r, g, b, a, code;
  } cases[] = {
      {16, 0x7C00, 0x3E0, 0x1F, 0, 3},          {16, 0xF800, 0x7E0, 0x1F, 0, 4},
      {24, 0xFF0000, 0xFF00, 0xFF, 0, 5},       {32, 0xFF0000, 0xFF00, 0xFF, 0, 6},
      {16, 0xF00, 0xF0, 0xF, 0xF000, 7},        {16, 0xF00, 0xF0, 0xF, 0, 0},
      {16, 0xFF0000, 0xFF00, 0xFF, 0, 0},       {32, 0xFF, 0xFF00, 0xFF0000, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(powervrformatcode(c.bits, c.r, c.g, c.b, c.a), c.code) << std::hex << c.r << " " << c.bits;
}

// Bit n of y lands on bit 2n and bit n of x on bit 2n + 1. For x 5, y 2: x gives 2 + 32, y gives
// 4, together 38.
TEST(PowerVRTexels, TwiddledOrderInterleavesYIntoTheEvenBits) {
  const struct {
    uint32_t x, y, index;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {0, 2, 4}, {2, 0, 8}, {3, 3, 15}, {5, 2, 38}, {255, 255, 65535}};
  for (const auto& c : cases) EXPECT_EQ(plat::sgl::twiddle(c.x, c.y), c.index) << c.x << "," << c.y;
}

TEST(PowerVRTexels, ConvertsTwiddlesAndAveragesLevels) {
  // 2x2, rows top first: a b / c d goes out as a c b d.
  const struct {
    int32_t format;
    uint16_t in[4];
    // The average adds 2 before dividing by 4, which rounds to nearest. In the 5-6-5 case each
    // channel has a single 31 left, so (31 + 2) / 4 = 8 three times over, which packs to 0x2108.
    uint16_t out[5];  // the level, then its 1x1 average
  } cases[] = {
      // 5-6-5 loses green's lowest bit: 0x0020 becomes 0.
      {4, {0xF800, 0x07E0, 0x0020, 0x001F}, {0x7C00, 0x0000, 0x03E0, 0x001F, 0x2108}},
      // 1-5-5-5 is kept; red (31 + 0 + 0 + 0 + 2) / 4 = 8, blue (31 + 2) / 4 = 8.
      {3, {0xFC00, 0x801F, 0x8000, 0x8000}, {0xFC00, 0x8000, 0x801F, 0x8000, 0xA008}},
      // 4-4-4-4 with the alpha nibble inverted; blue (0 + 1 + 2 + 3 + 2) / 4 = 2.
      {7, {0xF000, 0xF001, 0xF002, 0x0F03}, {0x0000, 0x0002, 0x0001, 0xFF03, 0x4402}},
  };
  for (const auto& c : cases) {
    uint16_t out[5] = {};
    powervrtexels(c.in, 2, c.format, true, out);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 5), std::vector<uint16_t>(c.out, c.out + 5)) << c.format;
    // Filled with ones, a value none of the expected averages has, so a write past the first level
    // would show in the last element.
    uint16_t one[5] = {1, 1, 1, 1, 1};
    powervrtexels(c.in, 2, c.format, false, one);
    EXPECT_EQ(one[4], 1) << c.format;  // one level only
  }
}

TEST_F(PowerVRBackEnd, DrawsTheSceneThroughTheCardLibrary) {
  EXPECT_EQ(slot<BraxelIsFn>(BRAXEL_kIs)(), 100);
  open();
  EXPECT_EQ(BRAXEL_setstate(2, 0), 1);  // no culling
  EXPECT_EQ(BRAXEL_setstate(3, 0), 1);  // point sampling
  EXPECT_EQ(BRAXEL_setstate(4, 0x00202020), 1);
  EXPECT_EQ(BRAXEL_clearwindow(), 1);

  // A 32x32 5-6-5 texture of four quadrants.
  const uint16_t tl = W565(0xFF0000), tr = W565(0x0000FF), bl = W565(0xFFFFFF), br = W565(0xFFFF00);
  std::vector<uint16_t> texels(32 * 32);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) texels[y * 32 + x] = y < 16 ? (x < 16 ? tl : tr) : (x < 16 ? bl : br);
  BraxelTexture t = BRAXEL_talloc(32, 32, BRAXEL_kFormat565, 0, 0);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(BRAXEL_tupdate(t, texels.data(), nullptr), t);

  BraxelVertex q[4] = {V(100, 100, 0xFF00FF00), V(200, 100, 0xFF00FF00), V(200, 200, 0xFF00FF00),
                       V(100, 200, 0xFF00FF00)};
  EXPECT_EQ(BRAXEL_drawquad(&q[0], &q[1], &q[2], &q[3]), 1);
  EXPECT_EQ(BRAXEL_setstate(1, static_cast<intptr_t>(t)), 1);
  // The 160-pixel legs span the whole texture, so a texel is 5 pixels wide and the quadrants meet
  // at x 380, y 180. Probe 420,110 has u near 0.75 and v near 0.06 and so falls in tr.
  BraxelVertex a = V(300, 100, 0xFFFFFFFF, 0, 0), b = V(460, 100, 0xFFFFFFFF, 1, 0), c = V(300, 260, 0xFFFFFFFF, 0, 1);
  EXPECT_EQ(BRAXEL_drawtri(&a, &b, &c), 1);
  EXPECT_EQ(BRAXEL_settexture(0), 1);
  BraxelVertex l0 = V(50, 300.5f, 0xFFFF0000), l1 = V(250, 300.5f, 0xFFFF0000);
  EXPECT_EQ(BRAXEL_drawline(&l0, &l1), 1);
  // Nothing reaches the screen before the frame is rendered.
  EXPECT_EQ(BRAXEL_flushwindow(), 1);
  EXPECT_EQ(BRAXEL_sync(0), 0);

  const std::vector<uint16_t> all = read(0, 0, 640, 480);
  save(all, 640, 480, "powervr_scene");
  // The br colour is not passed: the triangle covers only u + v up to 1, and that quadrant has
  // both above 0.5.
  expectscene(all, tl, tr, bl);
  const uint16_t green = W565(0x00FF00);

  // The flip shows the frame: the primary holds it now.
  EXPECT_EQ(BRAXEL_pageflip(), 1);
  EXPECT_EQ(BRAXEL_sync(0), 0);
  // Points reads at the front buffer; window(2) below turns them back to the buffer being drawn.
  EXPECT_EQ(BRAXEL_window(1), 1);
  EXPECT_EQ(read(150, 150, 1, 1)[0], green);
  // The next frame starts from the background colour.
  EXPECT_EQ(BRAXEL_window(2), 1);
  // No clearwindow follows, so the frame itself must bring in the new colour: pixel 150,150, green
  // before, has to come out blue.
  EXPECT_EQ(BRAXEL_setstate(4, 0x000000FF), 1);
  BraxelVertex p0 = V(600, 10, 0xFFFFFFFF), p1 = V(610, 10, 0xFFFFFFFF), p2 = V(600, 20, 0xFFFFFFFF);
  EXPECT_EQ(BRAXEL_drawtri(&p0, &p1, &p2), 1);
  EXPECT_EQ(BRAXEL_flushwindow(), 1);
  BRAXEL_sync(0);
  EXPECT_EQ(read(150, 150, 1, 1)[0], W565(0x0000FF));
  EXPECT_EQ(read(602, 12, 1, 1)[0], 0xFFFF);
}

TEST_F(PowerVRBackEnd, DepthClipLocksAndStates) {
  open();
  EXPECT_EQ(BRAXEL_setstate(2, 0), 1);
  EXPECT_EQ(BRAXEL_setstate(10, 1), 1);
  // Near blue, then far red over it: the blue stays.
  BraxelVertex n[4] = {V(0, 0, 0xFF0000FF, 0, 0, 0.2f), V(64, 0, 0xFF0000FF, 0, 0, 0.2f),
                       V(64, 64, 0xFF0000FF, 0, 0, 0.2f), V(0, 64, 0xFF0000FF, 0, 0, 0.2f)};
  BraxelVertex f[4] = {V(32, 0, 0xFFFF0000, 0, 0, 0.8f), V(96, 0, 0xFFFF0000, 0, 0, 0.8f),
                       V(96, 64, 0xFFFF0000, 0, 0, 0.8f), V(32, 64, 0xFFFF0000, 0, 0, 0.8f)};
  BRAXEL_drawquad(&n[0], &n[1], &n[2], &n[3]);
  BRAXEL_drawquad(&f[0], &f[1], &f[2], &f[3]);
  // The clip keeps a quad inside x 0..19, y 100..119.
  EXPECT_EQ(BRAXEL_clip(0, 100, 20, 120), 1);
  BraxelVertex gq[4] = {V(0, 90, 0xFF00FF00, 0, 0, 0.1f), V(40, 90, 0xFF00FF00, 0, 0, 0.1f),
                        V(40, 130, 0xFF00FF00, 0, 0, 0.1f), V(0, 130, 0xFF00FF00, 0, 0, 0.1f)};
  BRAXEL_drawquad(&gq[0], &gq[1], &gq[2], &gq[3]);
  // The clip is widened before the frame is rendered, so the green quad must keep the rectangle
  // that held when it was drawn.
  EXPECT_EQ(BRAXEL_clip(0, 0, 640, 480), 1);
  EXPECT_EQ(BRAXEL_flushwindow(), 1);
  std::vector<uint16_t> row = read(0, 10, 100, 1);
  EXPECT_EQ(row[16], W565(0x0000FF));
  // x 48 is in the overlap, 32 to 63, where the later red quad would win without the depth
  // comparison.
  EXPECT_EQ(row[48], W565(0x0000FF));
  EXPECT_EQ(row[80], W565(0xFF0000));
  row = read(0, 110, 40, 1);
  EXPECT_EQ(row[10], W565(0x00FF00));
  // The clip ends at x 20. Were it widened to the record's clip alignment of 32, this pixel would
  // be green.
  EXPECT_EQ(row[30], 0);
  EXPECT_EQ(read(10, 95, 1, 1)[0], 0);

  // The lock is the target in 5-6-5; what is written shows after unlock.
  BraxelLock* lock = BRAXEL_lockwindow();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->format, uint32_t(BRAXEL_kFormat565));
  EXPECT_GE(lock->pitch, 640 * 2);
  // Rows are stepped by the lock's pitch in bytes, since it may exceed 1280. With a pitch of 1280
  // the offset is 5 * 1280 + 14 = 6414; the low byte goes first.
  std::memcpy(static_cast<uint8_t*>(lock->pixels) + 5 * lock->pitch + 7 * 2, "\x34\x12", 2);
  EXPECT_EQ(BRAXEL_unlockwindow(lock), 1);
  EXPECT_EQ(read(7, 5, 1, 1)[0], 0x1234);
  const uint16_t block[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(slot<BraxelRectFn>(BRAXEL_kWriteRect)(20, 30, 3, 2, const_cast<uint16_t*>(block)), 1);
  EXPECT_EQ(read(20, 30, 3, 2), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));

  // Square textures of 32 to 256 texels, formats 3 to 7 only.
  const struct {
    int32_t w, h, format;
    bool made;
  } textures[] = {{32, 32, 4, true},  {256, 256, 7, true}, {64, 64, 6, true}, {128, 128, 3, true},
                  {16, 16, 4, false}, {512, 512, 4, false}, {64, 32, 4, false}, {64, 64, 2, false},
                  {64, 64, 8, false}};
  for (const auto& t : textures)
    EXPECT_EQ(BRAXEL_talloc(t.w, t.h, t.format, 0, 0) != 0, t.made) << t.w << "x" << t.h << " " << t.format;
  EXPECT_EQ(BRAXEL_treset(), 1);

  // A result of 1 means the value was taken, 0 that the key or value was refused. The sets differ
  // from row 1's: key 6 with value 0 is taken there and refused here.
  const struct {
    int32_t key;
    intptr_t value;
    int32_t result;
  } states[] = {{0, 5, 1},   {8, 1, 1},   {9, 1, 1},    {2, 1, 1},    {2, 2, 0},   {3, 1, 1},   {4, 0x123456, 1},
                {6, 1, 1},   {6, 0, 0},   {7, 2, 1},    {7, 3, 0},    {10, 0, 1},  {16, 3, 1},  {17, 1, 1},
                {201, 4, 1}, {202, 1, 1}, {203, 0, 1},  {205, 1, 1},  {206, 2, 1}, {5, 0, 0},   {11, 0, 0},
                {101, 0, 0}, {207, 0, 0}};
  for (const auto& s : states) EXPECT_EQ(BRAXEL_setstate(s.key, s.value), s.result) << s.key << "=" << s.value;
}

// The host record takes the display lock around the render and gets the
// back end's messages; a message restores the back end.
struct TestHost {
  // Static because the host record holds plain function pointers with no context argument, so the
  // counts outlive a test and must be zeroed before use.
  static inline int enters = 0, leaves = 0;
  static inline std::string reported;
  static void* mainwindow() { return window(); }
  static void displaylock(int32_t enter) { (enter ? enters : leaves)++; }
  static void report(int32_t, const char* text) { reported = text; }
};

TEST_F(PowerVRBackEnd, HostRecordLocksAroundTheRenderAndTakesMessages) {
  BraxelHost host{};
  host.getmainwindow = TestHost::mainwindow;
  host.displaylock = TestHost::displaylock;
  host.report = TestHost::report;
  EXPECT_EQ(BRAXEL_setstate(19, reinterpret_cast<intptr_t>(&host)), 1);
  open();
  // Zeroed after open, so that only the render below is counted.
  TestHost::enters = TestHost::leaves = 0;
  BraxelVertex a = V(0, 0, 0xFFFFFFFF), b = V(10, 0, 0xFFFFFFFF), c = V(0, 10, 0xFFFFFFFF);
  EXPECT_EQ(BRAXEL_drawtri(&a, &b, &c), 1);
  EXPECT_EQ(BRAXEL_flushwindow(), 1);
  EXPECT_EQ(TestHost::enters, 1);  // the render's destination
  EXPECT_EQ(BRAXEL_sync(0), 0);
  // Checked only after sync(0), by which time the lock taken for the render has been given back.
  EXPECT_EQ(TestHost::leaves, 1);
  // Nothing is locked, so this fails on purpose to raise a message. It comes after the render
  // checks because the message also shuts the device.
  EXPECT_EQ(BRAXEL_unlockwindow(nullptr), 0);
  EXPECT_EQ(TestHost::reported, "POWERVR_unlockwindow - ATTEMPTING TO UNLOCK WINDOW THAT ISN`T LOCKED.\n");
  EXPECT_EQ(BRAXEL_drawtri(&a, &b, &c), 0);  // restored: no device
  EXPECT_EQ(BRAXEL_setstate(19, 0), 0);
}

TEST_F(PowerVRBackEnd, WithoutTheLibraryThereIsNoHardwareAndNothingIsDrawn) {
  setcardlibfolder("/nonexistent/cards");
  // The draw counter must not move, which shows that the failing calls below drew nothing as well
  // as returning 0.
  const uint64_t calls = plat::gpu::draw_calls();
  EXPECT_EQ(slot<BraxelIsFn>(BRAXEL_kIs)(), 0);
  EXPECT_EQ(slot<BraxelInitFn>(BRAXEL_kInit)(), 0);
  EXPECT_EQ(slot<BraxelSetVideoModeFn>(BRAXEL_kSetVideoMode)(1, 2, 0), 0);
  BraxelVertex a = V(0, 0, 0xFFFFFFFF), b = V(10, 0, 0xFFFFFFFF), c = V(0, 10, 0xFFFFFFFF);
  EXPECT_EQ(BRAXEL_drawtri(&a, &b, &c), 0);
  EXPECT_EQ(BRAXEL_drawline(&a, &b), 0);
  EXPECT_EQ(BRAXEL_lockwindow(), nullptr);
  EXPECT_EQ(BRAXEL_talloc(32, 32, BRAXEL_kFormat565, 0, 0), 0u);
  EXPECT_EQ(plat::gpu::draw_calls(), calls);
  // Restore succeeds with nothing opened, and TearDown calls it once more, so it has to bear being
  // repeated.
  EXPECT_EQ(slot<BraxelRestoreFn>(BRAXEL_kRestore)(), 1);
}

}  // namespace
