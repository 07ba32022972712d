// Textures from shapes: the edge chosen, the texels converted, the driver
// calls of an upload, the swap pictures, corner permutations and shape-file
// palettes.
#include "game/braxel/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/compat.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"
#include "tests/game_braxel/recorddriver.h"
#include "tools/lib/shapewriter.h"

namespace {

// A shape in memory: its header and pixels.
std::vector<uint8_t> shapeOf(uint8_t type, int32_t w, int32_t h, const std::vector<uint8_t>& pixels) {
  // The header takes 16 bytes and the pixels follow at once. The result owns both, so a pointer
  // from data() is good only while the vector lives.
  std::vector<uint8_t> s(16 + pixels.size());
  setshapeheader(s.data(), type, w, h);
  std::copy(pixels.begin(), pixels.end(), s.begin() + 16);
  return s;
}
// Puts the low byte first by shifting, whatever the host's byte order: 0x07C0 becomes C0 07.
std::vector<uint8_t> le16s(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> b;
  for (uint16_t x : v) b.push_back(uint8_t(x)), b.push_back(uint8_t(x >> 8));
  return b;
}
// Lowest byte first again: 0x80FF8040 becomes 40 80 FF 80, so the top byte of the word is the
// pixel's fourth byte.
std::vector<uint8_t> le32s(const std::vector<uint32_t>& v) {
  std::vector<uint8_t> b;
  for (uint32_t x : v)
    for (int k = 0; k < 4; k++) b.push_back(uint8_t(x >> (8 * k)));
  return b;
}
// Reads row i, column j of a converted texture, past its 16-byte header. With an edge of 4, row 1
// column 2 is texel 6 and starts at byte 28. It suits two-byte texels only; the paletted case
// reads the buffer directly.
uint16_t texel16(const std::vector<uint8_t>& buffer, int32_t edge, int32_t i, int32_t j) {
  const uint8_t* p = buffer.data() + 16 + 2 * (i * edge + j);
  return uint16_t(p[0] | p[1] << 8);
}

// Runs each test against a recording driver with zeroed capabilities, so a test sets only the
// limits it needs. The memory manager is started if no earlier test did so, and then left running
// for the next one.
class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    recdriver::install();
    caps = BraxelCaps{};
    // Must follow the line above, which zeroes the size as well.
    caps.size = sizeof(BraxelCaps);
    // The driver gets a pointer to the member, and the edge test later changes the limits through
    // it without another setCaps.
    recdriver::setCaps(&caps);
  }
  void TearDown() override {
    recdriver::uninstall();
    // These settings are globals and outlive the fixture. An override of 64 left behind, for
    // instance, would decide the edges of later tests.
    Texture_gSizeOverride = 0;
    Texture_gPaletted = 0;
    Texture_SetExpansionPalette(nullptr);
    Texture_FreeRace();
  }
  BraxelCaps caps{};
};

// The longer side decides: 100 x 60 rounds up to 128, and 513 x 2 to 1024. Without driver limits
// the result still stays between 2 and 1024, as the 1 x 1 and 3000 x 10 cases show. An override of
// 64 is taken even though the shape is 100 wide.
TEST_F(Textures, TheEdgeIsTheSmallestPowerOfTwoWithinTheDriversLimits) {
  struct Case {
    int32_t w, h, minimum, maximum, override, edge;
  };
  const Case cases[] = {
      {100, 60, 0, 0, 0, 128},   {256, 256, 0, 0, 0, 256},    {1, 1, 0, 0, 0, 2},      {1, 1, 8, 0, 0, 8},
      {1, 1, 4, 0, 0, 4},        {300, 20, 0, 256, 0, 256},   {300, 20, 0, 0, 0, 512}, {100, 60, 0, 0, 64, 64},
      {3000, 10, 0, 0, 0, 1024}, {513, 2, 16, 2048, 0, 1024},
  };
  for (const Case& c : cases) {
    caps.texturewidthmin = caps.textureheightmin = uint32_t(c.minimum);
    // Zero means that the driver states no limit. A maximum of 256 gives limits of 256 by 512, and
    // the 300-wide shape, which would otherwise need 512, must stop at 256.
    caps.texturewidthmax = c.maximum ? uint32_t(c.maximum) : 0;
    caps.textureheightmax = c.maximum ? uint32_t(c.maximum) * 2 : 0;  // the smaller maximum counts
    Texture_gSizeOverride = c.override;
    EXPECT_EQ(Texture_EdgeSize(c.w, c.h), c.edge) << c.w << "x" << c.h << " " << c.minimum << "-" << c.maximum;
  }
  Texture_gSizeOverride = 0;
  // Without the hook a 5 x 5 shape would round up to 8, so 32 can only come from here.
  Compat_gHooks.texturesize = [](int32_t, int32_t w, int32_t) { return w == 5 ? 32 : 0; };
  EXPECT_EQ(Texture_EdgeSize(5, 5), 32) << "the module's rule wins";
  // TearDown does not reset the hooks, so the test has to do it before it ends.
  Compat_gHooks = CompatHooks{};
}

TEST_F(Textures, TexelsConvertByShapeType) {
  const uint8_t palette[768] = {};
  std::vector<uint8_t> pal(palette, palette + 768);
  // Three bytes an entry, so entry 5 starts at byte 15 with red, then green and blue.
  pal[15] = 255, pal[16] = 128, pal[17] = 8;  // entry 5
  Texture_SetExpansionPalette(pal.data());
  // Sized for the largest edge used below; the conversions to an edge of 2 fit in it too. It is
  // not cleared between conversions, so each one has to write all the texels checked after it.
  std::vector<uint8_t> buffer(Texture_BufferBytes(4));
  int32_t clear, format, kind;

  // 8-bit, expanded to 1-5-5-5; 255 is transparent.
  auto s8 = shapeOf(SHAPE_8BIT, 2, 1, {5, 255});
  ASSERT_EQ(Texture_ResampleShape(buffer.data(), s8.data(), 2, &clear, &format, &kind), 1);
  EXPECT_EQ(format, BRAXEL_kFormat1555);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(clear, 1);
  EXPECT_EQ(shapewidth(buffer.data()), 2);
  // Each colour loses its low three bits: 255, 128 and 8 become 31, 16 and 1. With the opaque bit
  // on top the texel is 0xFE01.
  EXPECT_EQ(texel16(buffer, 2, 0, 0), 0x8000 | 31 << 10 | 16 << 5 | 1);
  EXPECT_EQ(texel16(buffer, 2, 0, 1), 0);
  EXPECT_EQ(texel16(buffer, 2, 1, 0), texel16(buffer, 2, 0, 0)) << "rows repeat when the shape is shorter";
  // Kept as indices when the driver takes paletted textures.
  Texture_gPaletted = 1;
  ASSERT_EQ(Texture_ResampleShape(buffer.data(), s8.data(), 2, &clear, &format, &kind), 1);
  EXPECT_EQ(format, BRAXEL_kFormatPal8);
  EXPECT_EQ(kind, 4);
  // Indices take one byte each, so the two texels of the first row are bytes 16 and 17. Index 255
  // is stored as it is.
  EXPECT_EQ(buffer[16], 5);
  EXPECT_EQ(buffer[17], 255);
  Texture_gPaletted = 0;

  // 5-6-5 to 1-5-5-5: pure green is transparent, the lowest green bit goes.
  auto s16 = shapeOf(SHAPE_565, 3, 1, le16s({0x07C0, 0xFFFF, 0x0000}));
  ASSERT_EQ(Texture_ResampleShape(buffer.data(), s16.data(), 4, &clear, &format, &kind), 1);
  EXPECT_EQ(clear, 1);
  // Three columns stretched over four give a step of 0.75, so the columns read are 0, 0, 1 and 2.
  // Black stays visible as 0x8000, because only the green key turns into an all-zero texel.
  const uint16_t row[4] = {0, 0, 0xFFFF, 0x8000};  // source columns 0, 0.75, 1.5, 2.25 truncated
  for (int j = 0; j < 4; j++) EXPECT_EQ(texel16(buffer, 4, 0, j), row[j]) << j;
  auto opaque = shapeOf(SHAPE_565, 1, 1, le16s({0x1234}));
  ASSERT_EQ(Texture_ResampleShape(buffer.data(), opaque.data(), 2, &clear, &format, &kind), 1);
  EXPECT_EQ(clear, 0);
  // Shifting right by 6 drops blue and the lowest green bit, and shifting left by 5 puts red and
  // green back above blue: 0x1234 gives 0x900, blue adds 0x14, and the opaque bit makes it 0x8914.
  EXPECT_EQ(texel16(buffer, 2, 1, 1), 0x8000 | (0x1234 >> 6) << 5 | (0x1234 & 0x1F));

  // 32-bit to 4-4-4-4, copied into the corner, the rest transparent.
  auto s32 =
      shapeOf(SHAPE_32BIT, 3, 2, le32s({0x00000000, 0xFF00F800, 0xFF00FB00, 0x80FF8040, 0xFFFFFFFF, 0x12345678}));
  ASSERT_EQ(Texture_ResampleShape(buffer.data(), s32.data(), 4, &clear, &format, &kind), 1);
  EXPECT_EQ(format, BRAXEL_kFormat4444);
  EXPECT_EQ(clear, 1);
  // Each byte keeps its high four bits, so 0x12345678 becomes 0x1357. Two words are special: an
  // all-zero pixel turns into opaque black, 0xF000, and the strong greens 0xF8 and 0xFB turn
  // transparent. The fourth column is padding, since this type is not stretched.
  const uint16_t want[2][4] = {{0xF000, 0, 0, 0}, {0x8F84, 0xFFFF, 0x1357, 0}};
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 4; j++) EXPECT_EQ(texel16(buffer, 4, i, j), want[i][j]) << i << "," << j;
  for (int j = 0; j < 4; j++) EXPECT_EQ(texel16(buffer, 4, 3, j), 0);
}

TEST_F(Textures, AnUploadAllocatesTheEdgeAndSendsTheTexels) {
  // 300 x 20 with no driver limit: a 512 x 512 texture, larger than the
  // 256 x 256 a fixed conversion buffer would hold.
  std::vector<uint16_t> texels(300 * 20, 0x001F);
  auto wide = shapeOf(SHAPE_565, 300, 20, le16s(texels));
  tPixMap record{};
  const BraxelTexture t = Texture_CreateFromShape(nullptr, wide.data(), 0, &record);
  EXPECT_NE(t, 0u);
  EXPECT_EQ(record.texture, t);
  EXPECT_EQ(record.transparent, 0);
  ASSERT_NE(record.shape, nullptr);
  EXPECT_EQ(shapewidth(record.shape), 300);
  // The 22 characters are the whole first call with its trailing space, so the allocation has to
  // come before any other driver call.
  EXPECT_EQ(recdriver::trace().substr(0, 22), "talloc(512,512,3,0,0) ");
  const auto ups = recdriver::of(BRAXEL_kTupdate);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].args[0], intptr_t(t));
  // A 32-bit shape becomes 4-4-4-4.
  auto s32 = shapeOf(SHAPE_32BIT, 200, 100, std::vector<uint8_t>(200 * 100 * 4, 0x40));
  recdriver::clear();
  Texture_CreateFromShape(nullptr, s32.data(), 0, &record);
  EXPECT_EQ(recdriver::of(BRAXEL_kTalloc)[0].args, (std::vector<intptr_t>{256, 256, 7, 0, 0}));
  // No pixel of this shape is zero or green, so the flag can come only from the area that 200 x
  // 100 leaves empty in 256 x 256.
  EXPECT_EQ(record.transparent, 1) << "the padding is transparent";
  // A shape missing from its file: no header, no texture, no driver call.
  ShapeFileWriter w;
  w.add(ShapeDesc{{'a', 'b', 'c', 'd'}, SHAPE_565, 1, 1, 0, 0, 0, 0, {0, 0}});
  std::vector<uint8_t> bytes = w.build();
  void* file = allocmem("shapes", int32_t(bytes.size()), 0);
  std::memcpy(file, bytes.data(), bytes.size());
  recdriver::clear();
  EXPECT_EQ(Texture_CreateFromShape(file, "none", 0, &record), 0u);
  // The record still held the previous upload's values, so a null here shows that a failed lookup
  // overwrites the old header.
  EXPECT_EQ(record.shape, nullptr);
  EXPECT_EQ(recdriver::trace(), "");
  // The same file with a name it does hold, which shows that the name alone made the lookup above
  // fail.
  EXPECT_NE(Texture_CreateFromShape(file, "abcd", 0, &record), 0u);
  freemem(file);
}

TEST_F(Textures, SwapPicturesShareOneTexture) {
  // Has to run before the swap texture is asked for; TearDown frees what it made.
  Texture_LoadRace();
  const BraxelTexture swap = Texture_SwapTexture();
  ASSERT_NE(swap, 0u);
  auto s = shapeOf(SHAPE_565, 2, 2, le16s({1, 2, 3, 4}));
  // Drops the calls made while loading, so that the traces below show only what filling a buffer
  // does.
  recdriver::clear();
  EXPECT_EQ(Texture_FillSwapBuffer(s.data(), 2), 0u);
  EXPECT_EQ(recdriver::trace(), "") << "only buffers 0 and 1";
  EXPECT_EQ(Texture_FillSwapBuffer(s.data(), 1), swap);
  EXPECT_EQ(recdriver::trace(), "") << "buffer 1 waits for the pause";
  EXPECT_EQ(Texture_FillSwapBuffer(s.data(), 0), swap);
  Texture_UploadSwapBuffer(1);
  const auto ups = recdriver::of(BRAXEL_kTupdate);
  // One update comes from filling buffer 0, which uploads at once, and one from the explicit
  // upload of buffer 1.
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[0].args[0], intptr_t(swap));
  EXPECT_NE(ups[0].args[1], ups[1].args[1]) << "two buffers";
}

TEST_F(Textures, CornerPermutations) {
  struct Case {
    int32_t type;
    int32_t in[4];
    // The two functions differ in two ways. Types 0 and 1 trade results between track and car. For
    // flipped corners {1, 0, 3, 2} the track version turns types 2 and 4 the other way, while the
    // car version permutes by position regardless: type 2 gives {0, 3, 2, 1} for track and {2, 1,
    // 0, 3} for car.
    int32_t track[4], car[4];
  };
  const Case cases[] = {
      {0, {0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}}, {1, {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}},
      {2, {0, 1, 2, 3}, {3, 0, 1, 2}, {3, 0, 1, 2}}, {2, {1, 0, 3, 2}, {0, 3, 2, 1}, {2, 1, 0, 3}},
      {3, {0, 1, 2, 3}, {2, 3, 0, 1}, {2, 3, 0, 1}}, {4, {0, 1, 2, 3}, {1, 2, 3, 0}, {1, 2, 3, 0}},
      {4, {1, 0, 3, 2}, {2, 1, 0, 3}, {0, 3, 2, 1}}, {5, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    tPixMap s{};
    std::copy(c.in, c.in + 4, s.corner);
    tPixMap t, k;
    Texture_RotateShapeRect(&s, c.type, &t);
    Texture_RotateCarRect(&s, c.type, &k);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(t.corner[i], c.track[i]) << "track type " << c.type << " corner " << i;
      EXPECT_EQ(k.corner[i], c.car[i]) << "car type " << c.type << " corner " << i;
    }
  }
}

TEST_F(Textures, ThePaletteOfAShapeFileIsItsLastPaletteEntry) {
  std::vector<uint8_t> six(768), argb(1024);
  for (int k = 0; k < 768; k++) six[k] = uint8_t(k % 64);
  for (int k = 0; k < 256; k++) argb[4 * k] = 1, argb[4 * k + 1] = 2, argb[4 * k + 2] = 3, argb[4 * k + 3] = 0xFF;
  // Builds a raw palette entry: type in byte 0, count in bytes 4 and 5 with the low byte first,
  // data from byte 16.
  auto element = [](uint8_t type, uint16_t count, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> e(16 + data.size());
    e[0] = type;
    e[4] = uint8_t(count), e[5] = uint8_t(count >> 8);
    std::copy(data.begin(), data.end(), e.begin() + 16);
    return e;
  };
  struct Case {
    std::vector<std::vector<uint8_t>> entries;
    int32_t count;
    uint8_t first[3];
  };
  // The counts 256, 255 and 254 differ so that the returned count tells which entry was used. The
  // second and third cases put the types in opposite orders, which shows that position decides and
  // not type.
  const Case cases[] = {
      {{element(0x22, 256, six)}, 256, {0, 4, 8}},                            // 6-bit values shifted up
      {{element(0x22, 256, six), element(0x2A, 255, argb)}, 255, {3, 2, 1}},  // the last one, blue-green-red
      {{element(0x2A, 255, argb), element(0x24, 254, six)}, 254, {0, 1, 2}},
      {{element(SHAPE_565, 1, {0, 0})}, 0, {9, 9, 9}},
  };
  for (const Case& c : cases) {
    ShapeFileWriter w;
    char name[4] = {'p', 'a', 'l', '0'};
    for (const auto& e : c.entries) {
      w.addraw(name, e);
      name[3]++;
    }
    std::vector<uint8_t> bytes = w.build();
    void* file = allocmem("palettes", int32_t(bytes.size()), 0);
    std::memcpy(file, bytes.data(), bytes.size());
    uint8_t out[768];
    // The filler shows whether anything was written: a file without a palette must return 0 and
    // leave the nines alone.
    std::memset(out, 9, sizeof out);
    EXPECT_EQ(Palette_FromShapeFile(file, out), c.count);
    EXPECT_EQ(out[0], c.first[0]);
    EXPECT_EQ(out[1], c.first[1]);
    EXPECT_EQ(out[2], c.first[2]);
    freemem(file);
  }
}

}  // namespace
