// Textures: the record talloc fills, uploads of whole levels and of
// rectangles, palette numbers, release, and the sizes, formats, handles
// and rectangles that are refused.
#include <cstdlib>
#include <vector>

#include "tests/dx8/host.h"

using namespace dx8test;

namespace {

const Api& A() { return host().api; }

// The head of the driver's texture record, as the handle points at it.
struct Record {
  uint32_t reserved;
  int32_t width, height;
  uint32_t format;
  int32_t paletteKind;
  uint32_t levels;
  uint32_t stage;
};
const Record& R(BraxelTexture t) { return *reinterpret_cast<const Record*>(t); }

// The handle's palette number sits after the record's pointers.
uint32_t PaletteOf(BraxelTexture t) {
  struct Full {
    Record head;
    void* next;
    uint32_t bytes, d3dformat, state, alpha;
    void* texture;
    uint32_t palette;
  };
  return reinterpret_cast<const Full*>(t)->palette;
}

struct Dx8Texture : ::testing::Test {
  void SetUp() override {
    ASSERT_GT(Switch(640, 480, 32), 0);
    A().window(2);
    A().setstate(BRAXEL_CULL, 0);
    A().setstate(BRAXEL_FILTER, 0);
  }
};

}  // namespace

TEST_F(Dx8Texture, TallocFillsTheRecordFromItsArguments) {
  BraxelTexture a = A().talloc(16, 8, BRAXEL_kFormat565, 0, (3 << 16) | 2);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(R(a).width, 16);
  EXPECT_EQ(R(a).height, 8);
  EXPECT_EQ(R(a).format, static_cast<uint32_t>(BRAXEL_kFormat565));
  EXPECT_EQ(R(a).levels, 3u);
  EXPECT_EQ(R(a).stage, 3u);
  BraxelTexture b = A().talloc(4, 4, BRAXEL_kFormat4444, 7, 0);
  EXPECT_EQ(R(b).levels, 1u);
  EXPECT_EQ(R(b).stage, 0u);
  EXPECT_EQ(R(b).paletteKind, 7);
  // A stage word above 7 leaves stage 0; the texture stage keys move it.
  BraxelTexture c = A().talloc(4, 4, BRAXEL_kFormat4444, 0, 9 << 16);
  EXPECT_EQ(R(c).stage, 0u);
  EXPECT_EQ(A().setstate(BRAXEL_TEXTURESTAGE0 + 5, static_cast<intptr_t>(c)), 1);
  EXPECT_EQ(R(c).stage, 5u);
  // Palette numbers: 0 first, then 1; a freed number comes back first.
  BraxelTexture p0 = A().talloc(2, 2, BRAXEL_kFormatPal8, 4, 0);
  BraxelTexture p1 = A().talloc(2, 2, BRAXEL_kFormatPal8, 4, 0);
  BraxelTexture none = A().talloc(2, 2, BRAXEL_kFormatPal8, 0, 0);
  EXPECT_EQ(PaletteOf(p0), 0u);
  EXPECT_EQ(PaletteOf(p1), 1u);
  EXPECT_EQ(PaletteOf(none), 0xFFFFu);
  EXPECT_EQ(A().tfree(p0), 1);
  EXPECT_EQ(A().tfree(p0), 0);
  BraxelTexture p2 = A().talloc(2, 2, BRAXEL_kFormatPal8, 4, 0);
  EXPECT_EQ(PaletteOf(p2), 0u);
  // treset frees them all and counts.
  intptr_t resets = A().getstate(BRAXEL_TEXTURERESETS);
  EXPECT_EQ(A().treset(), 1);
  EXPECT_EQ(A().getstate(BRAXEL_TEXTURERESETS), resets + 1);
  EXPECT_EQ(A().tfree(a), 0);
  EXPECT_EQ(A().tupdate(b, &resets, nullptr), 0u);
  BraxelTexture p3 = A().talloc(2, 2, BRAXEL_kFormatPal8, 4, 0);
  EXPECT_EQ(PaletteOf(p3), 0u);
}

TEST_F(Dx8Texture, BadSizesFormatsAndHandlesAreRefused) {
  uint32_t max = A().about()->texturewidthmax;
  struct Case {
    int32_t w, h, format;
  };
  const Case bad[] = {{0, 4, BRAXEL_kFormat565},  {4, 0, BRAXEL_kFormat565},       {-4, 4, BRAXEL_kFormat565},
                      {4, 4, -1},                 {4, 4, 34},                      {4, 4, BRAXEL_kFormatD16},
                      {4, 4, BRAXEL_kFormatYUY2}, {4, 4, 15},                      {4, 4, BRAXEL_kFormatA8P8},
                      {static_cast<int32_t>(max) + 1, 4, BRAXEL_kFormat565}, {4, static_cast<int32_t>(max) * 2, 4}};
  for (const Case& c : bad) EXPECT_EQ(A().talloc(c.w, c.h, c.format, 0, 0), 0u) << c.w << "x" << c.h << " " << c.format;
  BraxelTexture t = A().talloc(4, 4, BRAXEL_kFormat565, 0, 1);  // 2 levels
  ASSERT_NE(t, 0u);
  uint16_t texels[16 + 4] = {};
  EXPECT_EQ(A().tupdate(t, nullptr, nullptr), 0u);
  EXPECT_EQ(A().tupdate(0, texels, nullptr), 0u);
  EXPECT_EQ(A().tupdate(t + 8, texels, nullptr), 0u);  // not a handle
  EXPECT_EQ(A().settexture(t + 8), 0);
  EXPECT_EQ(A().tfree(t + 8), 0);
  // Rectangles: inside the level, a pitch that holds a row, a level that
  // exists.
  struct Rect {
    int32_t x, y, w, h, pitch, level;
  };
  const Rect rects[] = {{-1, 0, 2, 2, 4, 0}, {0, -1, 2, 2, 4, 0}, {3, 0, 2, 2, 4, 0}, {0, 3, 2, 2, 4, 0},
                        {0, 0, 0, 2, 4, 0},  {0, 0, 2, 2, 0, 0},  {0, 0, 2, 2, 3, 0}, {0, 0, 2, 2, 4, 2},
                        {0, 0, 2, 2, 4, -1}, {1, 1, 2, 2, 4, 1}};
  for (const Rect& r : rects)
    EXPECT_EQ(A().tupdaterect(t, texels, nullptr, r.x, r.y, r.w, r.h, r.pitch, r.level), 0u)
        << r.x << "," << r.y << " " << r.w << "x" << r.h << " pitch " << r.pitch << " level " << r.level;
  EXPECT_EQ(A().tupdaterect(t, texels, nullptr, 2, 2, 2, 2, 4, 0), t);
  EXPECT_EQ(A().tupdaterect(t, texels, nullptr, 0, 0, 2, 2, 4, 1), t);
  A().treset();
}

TEST_F(Dx8Texture, ARectangleUploadChangesOnlyItsTexels) {
  BraxelTexture t = A().talloc(4, 4, BRAXEL_kFormat565, 0, 0);
  std::vector<uint16_t> red(16, 0xF800);
  ASSERT_EQ(A().tupdate(t, red.data(), nullptr), t);
  // A 2x1 green run at (1, 2), read from a source 3 texels wide.
  uint16_t src[3] = {0x07E0, 0x07E0, 0x1234};
  ASSERT_EQ(A().tupdaterect(t, src, nullptr, 1, 2, 2, 1, 6, 0), t);
  A().settexture(t);
  A().clearwindow();
  Quad(0, 0, 64, 64, ~0u);  // 16 pixels per texel
  A().flushwindow();
  Picture p = Read();
  Save(p, "tupdaterect");
  EXPECT_EQ(p.rgb(8, 40), 0xFF0000u);
  EXPECT_EQ(p.rgb(24, 40), 0x00FF00u);
  EXPECT_EQ(p.rgb(40, 40), 0x00FF00u);
  EXPECT_EQ(p.rgb(56, 40), 0xFF0000u);
  EXPECT_EQ(p.rgb(24, 24), 0xFF0000u);
  // Setting the current texture again changes nothing; settexture(0)
  // leaves the vertex colour.
  EXPECT_EQ(A().settexture(t), 1);
  EXPECT_EQ(A().getstate(BRAXEL_TEXTURE), static_cast<intptr_t>(t));
  EXPECT_EQ(A().settexture(0), 1);
  A().clearwindow();
  Quad(0, 0, 64, 64, ~0u);
  A().flushwindow();
  EXPECT_EQ(Read().rgb(24, 40), 0xFFFFFFu);
  A().treset();
  EXPECT_EQ(A().getstate(BRAXEL_TEXTURE), 0);
}

TEST_F(Dx8Texture, TheHostAllocatorHoldsTheRecords) {
  static int allocs, frees;
  allocs = frees = 0;
  A().setstate(BRAXEL_HOSTALLOC, reinterpret_cast<intptr_t>(+[](size_t n) -> void* {
                 allocs++;
                 return std::calloc(1, n);
               }));
  A().setstate(BRAXEL_HOSTFREE, reinterpret_cast<intptr_t>(+[](void* p) {
                 frees++;
                 std::free(p);
               }));
  BraxelTexture a = A().talloc(2, 2, BRAXEL_kFormat565, 0, 0);
  BraxelTexture b = A().talloc(2, 2, BRAXEL_kFormat565, 0, 0);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_EQ(A().talloc(0, 2, BRAXEL_kFormat565, 0, 0), 0u);
  EXPECT_EQ(allocs, 2);
  A().tfree(a);
  EXPECT_EQ(frees, 1);
  A().treset();
  EXPECT_EQ(frees, 2);
  A().setstate(BRAXEL_HOSTALLOC, 0);
  A().setstate(BRAXEL_HOSTFREE, 0);
}
