/*
 * Checks how colours, pixels and whole shapes move between pixel formats, against values worked
 * out by hand. The single-colour tests set the current window's depth and the screen palette
 * directly, then call the lookups that read them. The shape tests build a shape in memory, pass it
 * to convshp, which may go through several intermediate types, and compare the pixel bytes that
 * follow the 16-byte header. The palette tests look at the tables that converters draw on, some of
 * them global, so the order of calls within a test matters. Results of convshp belong to the test,
 * which frees them.
 */
#include "lib/gfx/pixfmt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/gfx/imagewin.h"
#include "tests/gfx/gfxfixture.h"
#include "tools/lib/shapewriter.h"

namespace {

// Fixture that owns the source shapes: blocks made by makeshape are collected in blocks_ and freed
// at TearDown, before the base fixture goes. Converted shapes are not collected, so a test frees
// those itself.
class PixelFormats : public GfxTest {
 protected:
  // A standalone shape (with attachments) in a block; returns the header.
  uint8_t* makeshape(const ShapeDesc& s) {
    int32_t header = 0;
    // Attachments can put the header somewhere other than the start of the block. The block's own
    // address is therefore what is kept for freemem, while callers get the header.
    uint8_t* block = inblock(shapeelement(s, &header), "shape");
    blocks_.push_back(block);
    return block + header;
  }
  void TearDown() override {
    for (uint8_t* b : blocks_) freemem(b);
    GfxTest::TearDown();
  }
  std::vector<uint8_t*> blocks_;
};

ShapeDesc desc(uint8_t type, uint16_t w, uint16_t h, std::vector<uint8_t> pixels) {
  ShapeDesc s{{'t', 'e', 's', 't'}, type, w, h};
  s.pixels = std::move(pixels);
  return s;
}

// Low byte first, as pixels lie in memory: 0xFFDF becomes DF FF. Bits above the sixteenth are
// dropped.
std::vector<uint8_t> le16(std::initializer_list<uint32_t> v) {
  std::vector<uint8_t> out;
  for (uint32_t x : v) out.push_back(uint8_t(x)), out.push_back(uint8_t(x >> 8));
  return out;
}
std::vector<uint8_t> le32(std::initializer_list<uint32_t> v) {
  std::vector<uint8_t> out;
  for (uint32_t x : v)
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(x >> (8 * i)));
  return out;
}
// Copies from just past the 16-byte header, row bytes times height. Row padding is included; the
// trailer or attachments after the last row are not.
std::vector<uint8_t> pixelsof(const ShapeHeader* s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  return std::vector<uint8_t>(p + 16, p + 16 + size_t(shaperowbytes(s)) * size_t(shapeheight(s)));
}

// At depth 15 the top bit is set for any nonzero colour value, so only 0x00000000 gives 0. At
// depth 16 black gives 0 whatever its alpha. Worked for 0x12345678 at depth 16: red 0x34 >> 3 is
// 6, green 0x56 >> 2 is 21, blue 0x78 >> 3 is 15, and 6 << 11 | 21 << 5 | 15 is 0x32AF. An
// unsupported depth such as 12 gives 0.
TEST_F(PixelFormats, ColourToPixelByDepth) {
  struct Case {
    uint8_t depth;
    uint32_t colour, pixel;
  } cases[] = {
      {15, 0x00000000, 0x0000}, {15, 0x00010101, 0x8000}, {15, 0xFF000000, 0x8000},
      {15, 0xFFFFFFFF, 0xFFFF}, {15, 0x00FF0000, 0xFC00}, {15, 0x12345678, 0x994F},
      {16, 0xFF000000, 0x0000}, {16, 0x00000000, 0x0000}, {16, 0x12345678, 0x32AF},
      {16, 0x00FFFFFF, 0xFFFF}, {16, 0x0000FC00, 0x07E0}, {24, 0x12345678, 0x12345678},
      {32, 0x12345678, 0x12345678}, {12, 0x12345678, 0},
  };
  for (const auto& c : cases) {
    curwindow.depth = c.depth;
    EXPECT_EQ(rgbtopixel(c.colour), c.pixel) << int(c.depth) << " " << std::hex << c.colour;
  }
}

// Components are shifted up with zeros below, so a full 5-bit value gives 0xF8 and not 0xFF. Depth
// 15 takes alpha from bit 15. Depth 16 has no such bit, so pixel 0 becomes fully transparent and
// other values opaque: 0x0001 gives 0xFF000008. Depths 8 and 4 return the palette entry with its
// own alpha.
TEST_F(PixelFormats, PixelToColourByDepth) {
  screenpalette[7] = 0x80112233;
  struct Case {
    uint8_t depth;
    uint32_t pixel, colour;
  } cases[] = {
      {15, 0x7FFF, 0x00F8F8F8}, {15, 0xFFFF, 0xFFF8F8F8}, {15, 0x8000, 0xFF000000}, {15, 0x7C00, 0x00F80000},
      {16, 0x0000, 0x00000000}, {16, 0xFFFF, 0xFFF8FCF8}, {16, 0xF800, 0xFFF80000}, {16, 0x0001, 0xFF000008},
      {24, 0x123456, 0x123456}, {32, 0x80123456, 0x80123456}, {8, 7, 0x80112233},    {4, 7, 0x80112233},
  };
  for (const auto& c : cases) {
    curwindow.depth = c.depth;
    EXPECT_EQ(pixeltorgb(c.pixel), c.colour) << int(c.depth) << " " << std::hex << c.pixel;
  }
}

TEST_F(PixelFormats, NearestColour) {
  for (int i = 0; i < 256; i++) screenpalette[i] = 0xFF808080;
  screenpalette[10] = 0xFF102030;
  screenpalette[20] = 0xFF102030;  // the same: the lower index wins
  screenpalette[254] = 0xFFFF0000;
  screenpalette[255] = 0xFF00FF00;
  EXPECT_EQ(nearestcolour(0xFF112131), 10);
  // With squared differences, red to grey 0x808080 is 127² + 128² + 128² = 48897 and to entry 10
  // it is 239² + 32² + 48² = 60449, so grey wins. Plain sums, 383 against 319, would have picked
  // entry 10.
  EXPECT_EQ(nearestcolour(0xFFFF0000), 0) << "254 is never chosen; grey 0 is nearer than 10";
  EXPECT_EQ(nearestcolour(0x0000FF00), 0) << "nor 255";
  // Every usable entry is far away (more than 99999): the nearest still wins.
  for (int i = 0; i < 254; i++) screenpalette[i] = 0xFFFFFFFF;
  screenpalette[5] = 0xFFFFFF00;
  // Black to white is 3 × 255² = 195075 and black to entry 5 is 2 × 255² = 130050. Both exceed any
  // small starting limit a search might use.
  EXPECT_EQ(nearestcolour(0xFF000000), 5);
  for (int i = 0; i < 256; i++) paletteusable[i] = 0;
  EXPECT_EQ(nearestcolour(0xFFFFFFFF), 0) << "nothing usable";
  // The ≤8-bit conversion uses it, or the inverse table when there is one.
  for (int i = 0; i < 256; i++) paletteusable[i] = i < 254;
  curwindow.depth = 8;
  EXPECT_EQ(rgbtopixel(0xFFFFFF00), 5u);
  std::vector<uint8_t> inverse(32768, 0);
  // The inverse table is indexed by a 5-5-5 colour: 2 << 10 | 6 << 5 | 10 is cell 2250. Entry 77
  // of the palette is white here, so an answer of 77 can only come from the table.
  inverse[(0x12 >> 3) << 10 | (0x34 >> 3) << 5 | (0x56 >> 3)] = 77;
  // The global only borrows the local vector's storage, so it is cleared again before the vector
  // is destroyed.
  inversetable = inverse.data();
  EXPECT_EQ(rgbtopixel(0x00123456), 77u);
  inversetable = nullptr;
}

// In 4-bit rows the low nibble is the left pixel: 0x21 holds 1, then 2. Wider pixels are stored
// low byte first, so bytes 78 56 read as 0x5678.
TEST_F(PixelFormats, GetPixelReadsEachDepthInsideTheClip) {
  struct Case {
    int32_t depth;
    std::vector<uint8_t> row;  // written at row 1
    int32_t x;
    uint32_t want;
  } cases[] = {
      {4, {0x21, 0x43}, 0, 1},
      {4, {0x21, 0x43}, 1, 2},
      {4, {0x21, 0x43}, 3, 4},
      {8, {5, 6, 7}, 2, 7},
      {16, {0x34, 0x12, 0x78, 0x56}, 1, 0x5678},
      {15, {0x01, 0x80}, 0, 0x8001},
      {24, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 1, 0x665544},
      {32, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 0x08070605},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    ImageWindow* w = makewindow(4, 3, c.depth, 0);
    ASSERT_NE(w, nullptr);
    std::memset(w->base + 16, 0, size_t(w->pitch) * 3);
    // Row 1 is used, with row 0 zeroed, so a read that ignored the pitch would return the wrong
    // value.
    std::memcpy(w->base + 16 + w->pitch, c.row.data(), c.row.size());
    setwindow(w);
    EXPECT_EQ(getpixel(c.x, 1), c.want);
    // The clip's right edge is exclusive. Moving it to the pixel's own x leaves the pixel just
    // outside, and the read gives 0 although the memory still holds a value.
    setclip(0, 0, c.x, 3);
    EXPECT_EQ(getpixel(c.x, 1), 0u) << "x1 is outside";
    EXPECT_EQ(getpixel(-1, 1), 0u);
    removewindow(w);
  }
}

// One pixel (or a few) through convshp, against values worked out by hand.
TEST_F(PixelFormats, SinglePixelConversions) {
  // The keep flag matters when alpha is lost. With it, alpha below 0x40 becomes pixel 0, and an
  // opaque colour that would come out as 0 in 5-6-5 becomes 1, so 0x3FFFFFFF gives 0 and
  // 0x40000000 gives 1. Without it, alpha does not decide the 5-6-5 result: 0x00FFFFFF gives
  // 0xFFFF. Going from 1-5-5-5 to 5-6-5, green gains a zero low bit, hence 0xFFDF for white.
  struct Case {
    const char* what;
    uint8_t from;
    std::vector<uint8_t> in;
    uint8_t to;
    int keep;
    std::vector<uint8_t> out;
  } cases[] = {
      {"1555 white to 565", 0x7E, le16({0x7FFF}), 0x78, 1, le16({0xFFDF})},
      {"1555 opaque black to 32", 0x7E, le16({0x8000, 0}), 0x7D, 1, le32({0xFF000000, 0})},
      {"1555 to 32 components", 0x7E, le16({0x0421}), 0x7D, 0, le32({0xFF080808})},
      {"1555 to swapped", 0x7E, le16({0x7C00, 0x83E0, 0x801F}), 0x42, 1, le16({0x001F, 0x83E0, 0xFC00})},
      {"swapped to 1555", 0x42, le16({0x001F}), 0x7E, 1, le16({0x7C00})},
      {"565 white to 1555", 0x78, le16({0xFFFF, 0x0020}), 0x7E, 1, le16({0x7FFF, 0x0000})},
      {"565 to 24", 0x78, le16({0xF81F, 0x07E0}), 0x7F, 1, {0xF8, 0x00, 0xF8, 0x00, 0xFC, 0x00}},
      {"565 to 32", 0x78, le16({0, 0x07E0}), 0x7D, 1, le32({0, 0xFF00FC00})},
      {"24 to 32", 0x7F, {1, 2, 3}, 0x7D, 1, le32({0xFF030201})},
      {"32 to 24", 0x7D, le32({0x80112233}), 0x7F, 1, {0x33, 0x22, 0x11}},
      {"32 to 4444", 0x7D, le32({0xF0E0D0C0}), 0x6D, 1, le16({0xFEDC})},
      {"4444 to 32", 0x6D, le16({0xF000, 0x0F0F}), 0x7D, 1, le32({0xFF000000, 0x00FF00FF})},
      {"32 to 565 plain", 0x7D, le32({0x3F000000, 0xFF000000, 0x00FFFFFF}), 0x78, 0, le16({0, 0, 0xFFFF})},
      {"32 to 565 keep", 0x7D, le32({0x3FFFFFFF, 0x40000000, 0xFF000000, 0xFFFFFFFF}), 0x78, 1,
       le16({0, 1, 1, 0xFFFF})},
      {"32 to 1555 plain", 0x7D, le32({0, 0x00000008, 0x12FF0000}), 0x7E, 0, le16({0, 0x8001, 0xFC00})},
      {"32 to 1555 keep", 0x7D, le32({0x3FFFFFFF, 0x40000000}), 0x7E, 1, le16({0, 0x8000})},
      {"4-bit to 8-bit", 0x7A, {0x21, 0x03}, 0x7B, 1, {1, 2, 3}},
      {"8-bit to 4-bit", 0x7B, {3, 4, 0x15}, 0x7A, 1, {0x43, 0x05}},
      {"padded 8-bit to 8-bit", 0x41, {9, 8, 7, 0}, 0x7B, 1, {9, 8, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The width: as many pixels as the result holds.
    const int32_t outbits = shapebits(c.to) == 15 ? 16 : shapebits(c.to);
    // A 4-bit result of three pixels fills two bytes with a spare nibble, which the division would
    // count as four pixels, so its width is given outright.
    const uint16_t width = uint16_t(c.to == 0x7A ? 3 : c.out.size() * 8 / size_t(outbits));
    uint8_t* s = makeshape(desc(c.from, width, 1, c.in));
    ShapeHeader* r = convshp(s, c.to, 0, c.keep);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(shapetype(r), c.to);
    EXPECT_EQ(pixelsof(r), c.out);
    freemem(r);
  }
}

TEST_F(PixelFormats, IndexedShapesUseTheirPalette) {
  ShapeDesc s = desc(0x7B, 2, 1, {0, 1});
  s.attachments.push_back(palettebody(0x24, 2, {10, 20, 30, 255, 0, 0}));
  uint8_t* shape = makeshape(s);
  ShapeHeader* r = convshp(shape, 0x7D, 0, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pixelsof(r), le32({0xFF0A141E, 0xFFFF0000}));
  freemem(r);

  // With the screen palette in place of the shape's.
  screenpalette[0] = 0xFF123456;
  screenpalette[1] = 0x80ABCDEF;
  // The third argument selects the screen palette over the attached one. Alpha then comes from the
  // screen entry as well, as 0x80 shows.
  r = convshp(shape, 0x7D, 1, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pixelsof(r), le32({0xFF123456, 0x80ABCDEF}));
  freemem(r);

  // 4-bit through a 6-bit palette to 1-5-5-5: 63, 32, 1 become 255, 130, 4.
  ShapeDesc four = desc(0x7A, 2, 1, {0x10});
  // Widening 6 bits to 8 repeats the top bits below: 32 << 2 | 32 >> 4 is 130. The pixel byte 0x10
  // means index 0 first, then index 1.
  four.attachments.push_back(palettebody(0x22, 2, {63, 32, 1, 0, 0, 0}));
  uint8_t* fs = makeshape(four);
  r = convshp(fs, 0x7E, 0, 1);
  ASSERT_NE(r, nullptr);
  // (255, 130, 4) -> 0x8000 | 31 << 10 | 16 << 5 | 0; black opaque -> 0x8000.
  EXPECT_EQ(pixelsof(r), le16({0xFE00, 0x8000}));
  freemem(r);
}

TEST_F(PixelFormats, KeepingGivesTransparentIndex255AndOpaqueBlackOne) {
  std::vector<uint8_t> black(256 * 3, 0);
  ShapeDesc s = desc(0x7B, 2, 1, {0, 255});
  s.attachments.push_back(palettebody(0x24, 256, black));
  uint8_t* shape = makeshape(s);
  // Both indices are black in this palette, and entry 255 of a full 8-bit palette has alpha 0.
  // Only the keep flag separates them: index 0 becomes 1, index 255 becomes 0.
  ShapeHeader* keep = convshp(shape, 0x78, 0, 1);
  ShapeHeader* plain = convshp(shape, 0x78, 0, 0);
  ASSERT_TRUE(keep && plain);
  EXPECT_EQ(pixelsof(keep), le16({1, 0}));
  EXPECT_EQ(pixelsof(plain), le16({0, 0}));
  freemem(keep);
  freemem(plain);
}

TEST_F(PixelFormats, TwentyFourToFourBitTakesFourSteps) {
  for (int i = 0; i < 254; i++) screenpalette[i] = 0xFF000000 | uint32_t(i) * 0x010101;
  // The entry must survive the 5-6-5 step unchanged to be an exact match, and its index must be
  // below 16, because the last step keeps only the low nibble.
  screenpalette[9] = 0xFF804020;  // exact in 5-6-5
  ShapeDesc s = desc(0x7F, 2, 1, {0x20, 0x40, 0x80, 0x20, 0x40, 0x80});
  s.hotx = 5;
  s.hoty = -6;
  s.xpos = 0x7123;  // flags dropped in the copy
  s.ypos = 0x0FFF;
  uint8_t* shape = makeshape(s);
  ShapeHeader* r = convshp(shape, 0x7A, 0, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(getblockname(getmemblock(r)), "8to4");
  // Intermediate shapes are named after their step, so finding none of these names shows that
  // convshp released them and kept only the last.
  for (const char* gone : {"24to32", "32to16", "16to8"}) EXPECT_EQ(findblock(gone), nullptr) << gone;
  EXPECT_EQ(shapetype(r), 0x7A);
  EXPECT_EQ(pixelsof(r), std::vector<uint8_t>({0x99}));
  EXPECT_EQ(shapehotx(r), 5);
  EXPECT_EQ(shapehoty(r), -6);
  EXPECT_EQ(shapexposfield(r), 0x123);
  EXPECT_EQ(shapeyposfield(r), 0xFFF);
  EXPECT_EQ(shapenext(r), 0);
  // 16 header bytes, one byte for two 4-bit pixels, and the four-byte CSHP trailer.
  EXPECT_EQ(getmemsize(r), 16 + 1 + 4);
  EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(r) + 17, "CSHP", 4), 0);
  freemem(r);
}

TEST_F(PixelFormats, EveryPairReachesItsTargetWithoutLeaks) {
  const uint8_t types[8] = {0x7A, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x42};
  const int32_t before = freememtotal();
  for (uint8_t from : types) {
    for (uint8_t to : types) {
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      const int32_t bytes = shaperowbytesof(from, 3) * 2;
      std::vector<uint8_t> px(static_cast<size_t>(bytes));
      for (int32_t i = 0; i < bytes; i++) px[size_t(i)] = uint8_t(i * 37 + 11);
      // Without attachments the header is at the start of the block, so this pointer can go
      // straight to freemem. makeshape is not used because its blocks live until TearDown and
      // would upset the memory total compared below.
      uint8_t* shape = inblock(shapeelement(desc(from, 3, 2, px), nullptr), "pair");
      ShapeHeader* r = convshp(shape, to, 0, 1);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(shapetype(r), to);
      EXPECT_EQ(shapewidth(r), 3);
      EXPECT_EQ(getmemsize(r), 16 + shaperowbytesof(to, 3) * 2 + 4);
      EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(r) + 16 + shaperowbytesof(to, 3) * 2, "CSHP", 4), 0);
      // One step exactly when the table names the target.
      EXPECT_EQ(convertshapetype(shape, to, 1) != nullptr, convnexttype[shapeclass(from)][shapeclass(to)] == to);
      freemem(r);
      freemem(shape);
    }
  }
  EXPECT_EQ(freememtotal(), before);
  uint8_t* one = inblock(shapeelement(desc(0x79, 8, 1, {0xFF}), nullptr), "pair");
  EXPECT_EQ(convertshapetype(one, 0x7B, 1), nullptr);
  EXPECT_EQ(convshp(one, 0x7B, 0, 1), nullptr) << "1-bit shapes have no class";
  freemem(one);
}

// Lossless pairs over every 16-bit value.
TEST_F(PixelFormats, RoundTrips) {
  // A 256 x 256 shape has one pixel for each 16-bit value, so pixel v holds v and a mismatch can
  // be found by position.
  std::vector<uint8_t> all(65536 * 2);
  for (uint32_t v = 0; v < 65536; v++) all[2 * v] = uint8_t(v), all[2 * v + 1] = uint8_t(v >> 8);
  struct Trip {
    uint8_t type, via;
    uint32_t mask;  // bits that survive
  } trips[] = {{0x78, 0x7D, 0xFFFF}, {0x7E, 0x42, 0xFFFF}, {0x6D, 0x7D, 0xFFFF}, {0x7E, 0x78, 0x7FFF}};
  for (const auto& t : trips) {
    SCOPED_TRACE(std::to_string(t.type) + " via " + std::to_string(t.via));
    uint8_t* shape = makeshape(desc(t.type, 256, 256, all));
    ShapeHeader* mid = convshp(shape, t.via, 0, 0);
    ASSERT_NE(mid, nullptr);
    ShapeHeader* back = convshp(mid, t.type, 0, 0);
    ASSERT_NE(back, nullptr);
    const uint8_t* p = reinterpret_cast<uint8_t*>(back) + 16;
    int wrong = 0;
    for (uint32_t v = 0; v < 65536; v++) {
      uint32_t want = v & t.mask;
      if (t.type == 0x7E && t.via == 0x78) want = v & 0x7FFF;  // bit 15 is not carried by 5-6-5
      if (uint32_t(p[2 * v] | p[2 * v + 1] << 8) != want) wrong++;
    }
    EXPECT_EQ(wrong, 0);
    freemem(mid);
    freemem(back);
  }
}

TEST_F(PixelFormats, PaletteTablesFromEachAttachmentType) {
  struct Case {
    const char* what;
    uint8_t type;
    uint16_t count;
    std::vector<uint8_t> entries;
    std::vector<uint32_t> want;  // first entries of getclutptr
  } cases[] = {
      {"6-bit", 0x22, 2, {63, 32, 1, 0, 0, 0}, {0xFFFF8204, 0xFF000000}},
      {"8-bit", 0x24, 1, {1, 2, 3}, {0xFF010203}},
      {"5-6-5", 0x29, 2, le16({0xF800, 0}), {0xFFF80000, 0}},
      {"5-5-5", 0x2D, 2, le16({0x7C00, 0}), {0xFFF80000, 0}},
      {"alpha 5-6-5", 0x2C, 1, le32({0x8000F81F}), {0x80F800F8}},
      {"argb short", 0x2A, 1, le32({0x12345678}), {0x12345678}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShapeDesc s = desc(0x7B, 1, 1, {0});
    s.attachments.push_back(palettebody(c.type, c.count, c.entries));
    uint8_t* shape = makeshape(s);
    uint32_t table[256];
    // The filler makes entries that getclutptr leaves alone visible. Entry 255 is expected to be 0
    // even when the palette has only one or two entries.
    for (auto& e : table) e = 0xDEADBEEF;
    const uint32_t* t = getclutptr(shape, table);
    ASSERT_EQ(t, table);
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(t[i], c.want[i]) << i;
    EXPECT_EQ(t[255], 0u);
  }
  // The swapped 15-bit palette: always 256 entries, red in the low bits.
  std::vector<uint8_t> swapped(512, 0);
  swapped[0] = 0x1F;
  ShapeDesc s = desc(0x7B, 1, 1, {0});
  s.attachments.push_back(palettebody(0x23, 1, swapped));
  uint32_t table[256];
  const uint32_t* t = getclutptr(makeshape(s), table);
  EXPECT_EQ(t[0], 0xFFF80000u);
  EXPECT_EQ(t[1], 0u);
  // 256 entries of 8-bit triplets: entry 255 gets alpha 0.
  std::vector<uint8_t> full(768, 0x40);
  ShapeDesc f = desc(0x7B, 1, 1, {0});
  f.attachments.push_back(palettebody(0x24, 256, full));
  t = getclutptr(makeshape(f), table);
  EXPECT_EQ(t[254], 0xFF404040u);
  EXPECT_EQ(t[255], 0x00404040u);
  // 0x2E: found, but fills nothing beyond entry 255.
  ShapeDesc e = desc(0x7B, 1, 1, {0});
  e.attachments.push_back(palettebody(0x2E, 1, le32({0x11111111})));
  for (auto& v : table) v = 0xDEADBEEF;
  t = getclutptr(makeshape(e), table);
  EXPECT_EQ(t[0], 0xDEADBEEFu);
  EXPECT_EQ(t[255], 0u);
  // No palette: the screen palette itself.
  EXPECT_EQ(getclutptr(makeshape(desc(0x7B, 1, 1, {0})), table), screenpalette);
}

TEST_F(PixelFormats, SixteenBitPaletteTables) {
  screenpalette[0] = 0x3FFFFFFF;  // alpha below 0x40: transparent
  screenpalette[1] = 0xFF000000;  // opaque black: 1
  screenpalette[2] = 0xFFFF0000;
  uint16_t t16[256];
  const uint16_t* p = getclut16ptr(makeshape(desc(0x7B, 1, 1, {0})), t16);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(p[2], 0xF800);
  uint32_t t32[256];
  // This table keeps alpha in the top byte and the 5-6-5 colour in the low half. Low alpha does
  // not blank the colour: 0x3FFFFFFF gives 0x3F00FFFF, where the plain 16-bit table gives 0.
  const uint32_t* a = getclut16aptr(makeshape(desc(0x7B, 1, 1, {0})), t32);
  EXPECT_EQ(a[0], 0x3F00FFFFu);
  EXPECT_EQ(a[2], 0xFF00F800u);

  ShapeDesc s = desc(0x7B, 1, 1, {0});
  s.attachments.push_back(palettebody(0x24, 2, {255, 0, 0, 0, 0, 0}));
  uint8_t* shape = makeshape(s);
  p = getclut16ptr(shape, t16);
  EXPECT_EQ(p[0], 0xF800);
  EXPECT_EQ(p[1], 1) << "opaque black is kept apart from transparent";
  EXPECT_EQ(p[255], 0);
  a = getclut16aptr(shape, t32);
  EXPECT_EQ(a[0], 0xFF00F800u);
  EXPECT_EQ(a[255], 0u);

  ShapeDesc c = desc(0x7B, 1, 1, {0});
  c.attachments.push_back(palettebody(0x2C, 1, le32({0x8012F81F})));
  shape = makeshape(c);
  EXPECT_EQ(getclut16ptr(shape, t16)[0], 0xF81F) << "the low 16 bits";
  EXPECT_EQ(getclut16aptr(shape, t32)[0], 0x8012F81Fu);
}

TEST_F(PixelFormats, ConvertShapeTypePreparesThePalettes) {
  ShapeDesc s = desc(0x7B, 2, 1, {0, 1});
  s.attachments.push_back(palettebody(0x24, 2, {255, 0, 0, 0, 0, 255}));
  uint8_t* shape = makeshape(s);
  // Besides returning the row converter, the call fills the global curclut and clut16table for the
  // target format. The next call refills them: red in entry 0 changes from 0xF800 to 0xFC00 once
  // 1-5-5-5 is asked for.
  RowConverter conv = convertshapetype(shape, 0x78, 1);
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(clut16table[0], 0xF800);
  EXPECT_EQ(clut16table[1], 0x001F);
  EXPECT_EQ(curclut[0], 0xFFFF0000u);
  uint8_t out[4];
  conv(reinterpret_cast<uint8_t*>(shape) + 16, out, 2);
  EXPECT_EQ(out[0] | out[1] << 8, 0xF800);
  ASSERT_NE(convertshapetype(shape, 0x7E, 0), nullptr);
  EXPECT_EQ(clut16table[0], 0xFC00);
  EXPECT_EQ(convertshapetype(shape, 0x6D, 1), nullptr) << "two steps: through 32-bit";
}

TEST_F(PixelFormats, PaletteArrays) {
  const uint8_t six[6] = {63, 32, 1, 0, 16, 47};
  uint8_t eight[6];
  pal6to8(2, six, eight);
  const uint8_t want8[6] = {255, 130, 4, 0, 65, 190};
  EXPECT_EQ(std::memcmp(eight, want8, 6), 0);
  uint8_t back[6];
  // Dropping the two low bits undoes the widening exactly: 190 >> 2 is 47 again.
  pal8to6(2, eight, back);
  EXPECT_EQ(std::memcmp(back, six, 6), 0);
  uint32_t argb[2];
  pal6toargb(2, six, argb);
  EXPECT_EQ(argb[0], 0xFFFF8204u);
  pal8toargb(2, want8, argb);
  EXPECT_EQ(argb[1], 0xFF0041BEu);
  palargbto8(2, argb, back);
  EXPECT_EQ(std::memcmp(back, want8, 6), 0);
  palargbto6(2, argb, back);
  EXPECT_EQ(std::memcmp(back, six, 6), 0);
  const uint8_t rgb[3] = {1, 2, 3};
  // Here the count comes last and the source first, unlike the other palette functions in this
  // test.
  palrgbtoargb(rgb, argb, 1);
  EXPECT_EQ(argb[0], 0xFF010203u);
}

// Types that differ only in layout, such as 0x7B and 0x41, share a class. Classes index the
// conversion step table, so -1 marks types that cannot be converted. depthclass uses the same
// numbering: depth 16 and type 0x78 both give 3.
TEST_F(PixelFormats, Classes) {
  const std::pair<uint8_t, int> table[] = {{0x7A, 0}, {0x40, 0}, {0x7B, 1}, {0x41, 1}, {0x7E, 2}, {0x78, 3},
                                           {0x7F, 4}, {0x43, 4}, {0x7D, 5}, {0x6D, 6}, {0x42, 7}, {0x79, -1},
                                           {0x44, -1}, {0x22, -1}, {0x00, -1}};
  for (auto [type, cls] : table) EXPECT_EQ(shapeclass(type), cls) << std::hex << int(type);
  EXPECT_EQ(depthclass(8), 1);
  EXPECT_EQ(depthclass(15), 2);
  EXPECT_EQ(depthclass(16), 3);
  EXPECT_EQ(depthclass(24), 4);
  EXPECT_EQ(depthclass(32), 5);
  EXPECT_EQ(depthclass(4), 0);
  for (int i = 0; i < 256; i++) ASSERT_EQ(defaultremap[i], i);
}

}  // namespace
