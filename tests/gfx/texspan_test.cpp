#include "lib/gfx/texspan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/palette.h"
#include "lib/gfx/scaleblit.h"
#include "lib/gfx/shapes.h"
#include "tests/gfx/blitfixture.h"

namespace {

using TexSpanTest = BlitTest;

// ---- Kernels --------------------------------------------------------------------

TEST(FilterKernel, HandWorkedCells) {
  struct Case {
    int fu, fv;
    uint32_t t00, t01, t10, t11, want;
  };
  const Case cases[] = {
      // Equal texels come back whole only where no term truncates.
      {4, 0, 0x80808080, 0x80808080, 0x80808080, 0x80808080, 0x80808080},
      {4, 3, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFCFCFCFC},
      // Each byte on its own: no bit of 0x01 reaches the byte below.
      {4, 3, 0x01FF01FF, 0x01FF01FF, 0x01FF01FF, 0x01FF01FF, 0x00FC00FC},
      // Blue bytes 240, 16, 128, 8.
      {0, 0, 240, 16, 128, 8, 240},
      {1, 0, 240, 16, 128, 8, 210 + 2},        // 7/8 = 240 - 30
      {2, 0, 240, 16, 128, 8, 180 + 4},        // 6/8 = 120 + 60
      {3, 0, 240, 16, 128, 8, 150 + 4 + 2},    // 5/8 of 240, 3/8 of 16
      {3, 2, 240, 16, 128, 8, 120 + 4 + 16 + 1},  // 4 2 1 1
      {7, 7, 240, 16, 128, 8, 2 + 16 + 4 + 2},    // 0 1 1 6
      {0, 7, 240, 16, 128, 8, 30 + 112},          // 1 0 7 0
      // 3/8, 5/8 and 6/8 are sums of the shifted copies, each truncated:
      // of 7 they give 1 (0 + 1), 3 (3 + 0) and 4 (3 + 1).
      {3, 0, 7, 7, 0, 0, 3 + 1},
      {2, 0, 7, 7, 0, 0, 4 + 1},
      // The row below is ignored at fu 4, fv 1.
      {4, 1, 0x00200040, 0x00400020, 0xFFFFFFFF, 0xFFFFFFFF, 0x00300030},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filterkernel(c.fv * 8 + c.fu, c.t00, c.t01, c.t10, c.t11), c.want) << c.fu << "," << c.fv;
}

TEST(FilterKernel, EveryCellWeighsEightEighths) {
  for (int k = 0; k < 64; k++) {
    const uint8_t* w = filterweights[k];
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 8) << k;
    // A texel of 8 in every byte loses nothing, whichever cell.
    EXPECT_EQ(filterkernel(k, 0x08080808, 0x08080808, 0x08080808, 0x08080808), 0x08080808u) << k;
  }
  EXPECT_EQ(std::memcmp(filterweights[12], filterweights[4], 4), 0);
}

TEST(Tables, Reciprocals) {
  initrecipfloat();
  EXPECT_EQ(recipfloat[0], 1.0f);
  EXPECT_EQ(recipfloat[1], 1.0f);
  EXPECT_EQ(recipfloat[4], 0.25f);
  EXPECT_EQ(recipfloat[1023], 1.0f / 1023.0f);
}

TEST_F(TexSpanTest, RowTableExtendsRebuildsAndRefuses) {
  uint8_t* a = shape(SHAPE_8BIT, 5, 3, std::vector<uint32_t>(15, 1));
  uint8_t* b = shape(SHAPE_8BIT, 5, 6, std::vector<uint32_t>(30, 1));
  uint8_t* c = shape(SHAPE_565, 3, 2, std::vector<uint32_t>(6, 1));
  uint8_t* tall = shape(SHAPE_8BIT, 1, kTexRows + 1, std::vector<uint32_t>(kTexRows + 1, 1));
  ASSERT_EQ(buildtexrows(a), 1);
  EXPECT_EQ(texrowbytes, 5);
  for (int r = 0; r < 4; r++) EXPECT_EQ(texrowtable[r], r * 5);  // four at a time
  ASSERT_EQ(buildtexrows(b), 1);
  for (int r = 0; r < 8; r++) EXPECT_EQ(texrowtable[r], r * 5);
  ASSERT_EQ(buildtexrows(c), 1);
  EXPECT_EQ(texrowbytes, 6);
  for (int r = 0; r < 4; r++) EXPECT_EQ(texrowtable[r], r * 6);
  EXPECT_EQ(buildtexrows(tall), 0);
  EXPECT_EQ(texrowbytes, 6);
}

// ---- Clipping -----------------------------------------------------------------

struct Poly {
  std::vector<PolyVertex> v;
  std::vector<TexCoord> t;
};

void expectpoly(int32_t n, const PolyVertex* v, const TexCoord* t, const Poly& want) {
  ASSERT_EQ(n, int32_t(want.v.size()));
  for (int32_t i = 0; i < n; i++) {
    EXPECT_EQ(v[i].x, want.v[size_t(i)].x) << i;
    EXPECT_EQ(v[i].y, want.v[size_t(i)].y) << i;
    if (!want.t.empty()) {
      EXPECT_EQ(t[i].u, want.t[size_t(i)].u) << i;
      EXPECT_EQ(t[i].v, want.t[size_t(i)].v) << i;
    }
  }
}

TEST_F(TexSpanTest, EachClipStepAgainstItsBoundary) {
  window(16, 16, 8);
  setclip(4, 4, 12, 12);
  using Clip = int32_t (*)(int32_t, PolyVertex**, TexCoord**);
  struct Case {
    Clip clip;
    Poly in, want;
  };
  const Poly wide{{{2, 6}, {14, 6}, {14, 10}, {2, 10}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
  const Poly tall{{{6, 2}, {10, 2}, {10, 14}, {6, 14}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
  const Case cases[] = {
      {clippolyleft, wide, {{{4, 6}, {14, 6}, {14, 10}, {4, 10}}, {}}},
      {clippolyright, wide, {{{2, 6}, {12, 6}, {12, 10}, {2, 10}}, {}}},
      {clippolytop, tall, {{{10, 4}, {10, 14}, {6, 14}, {6, 4}}, {}}},
      {clippolybottom, tall, {{{6, 2}, {10, 2}, {10, 12}, {6, 12}}, {}}},
  };
  for (const Case& c : cases) {
    std::vector<PolyVertex> v = c.in.v;
    std::vector<TexCoord> t = c.in.t;
    PolyVertex* pv = v.data();
    TexCoord* pt = t.data();
    const int32_t n = c.clip(int32_t(v.size()), &pv, &pt);
    EXPECT_NE(pv, v.data());  // the step's own arrays
    expectpoly(n, pv, pt, c.want);
  }
}

TEST_F(TexSpanTest, LeftClipOfTriangles) {
  window(32, 32, 8);
  struct Case {
    Poly in, want;
  };
  const Case cases[] = {
      // One vertex left of x0: a quadrilateral, coordinates halfway.
      {{{{-10, 0}, {10, 0}, {10, 20}}, {{0, 0}, {20 << 16, 0}, {20 << 16, 20 << 16}}},
       {{{0, 0}, {10, 0}, {10, 20}, {0, 10}},
        {{10 << 16, 0}, {20 << 16, 0}, {20 << 16, 20 << 16}, {10 << 16, 10 << 16}}}},
      // t = 2/3 truncated to 43690: y 3 - 3t rounds to 1, u = 3<<16 - 3t.
      {{{{-1, 0}, {2, 3}, {2, 0}}, {{0, 0}, {3 << 16, 0}, {3 << 16, 0}}},
       {{{0, 1}, {2, 3}, {2, 0}, {0, 0}}, {{65538, 0}, {3 << 16, 0}, {3 << 16, 0}, {(3 << 16) - 3 * 43690, 0}}}},
      // A vertex on x0 is kept once; the crossing at 7.5 rounds up.
      {{{{0, 0}, {10, 5}, {-10, 10}}, {}}, {{{0, 0}, {10, 5}, {0, 8}}, {}}},
      // Wholly outside.
      {{{{-3, 0}, {-1, 5}, {-2, 9}}, {}}, {{}, {}}},
  };
  for (const Case& c : cases) {
    std::vector<PolyVertex> v = c.in.v;
    std::vector<TexCoord> t = c.in.t.empty() ? std::vector<TexCoord>(v.size(), TexCoord{0, 0}) : c.in.t;
    PolyVertex* pv = v.data();
    TexCoord* pt = t.data();
    const int32_t n = clippolyleft(int32_t(v.size()), &pv, &pt);
    expectpoly(n, pv, pt, c.want);
  }
}

TEST_F(TexSpanTest, CrossingOfHugeCoordinatesDoesNotWrap) {
  window(8, 8, 8);
  PolyVertex out;
  TexCoord oc;
  // Halfway along the whole 32-bit range; the difference does not fit 32 bits.
  EXPECT_EQ(polyedgex({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, 0}, {INT32_MAX, 0}, &out, &oc, 0), 1);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(oc.u, 0);
  EXPECT_EQ(polyedgey({5, 3}, {9, 7}, {0, 0}, {0, 0}, &out, &oc, 3), 0);  // on a itself
}

TEST_F(TexSpanTest, ClipResultBeyondItsArraysIsRefused) {
  window(200, 32, 8);
  for (int32_t count : {63, 64}) {
    std::vector<PolyVertex> v;
    v.push_back({-5, 0});
    for (int32_t i = 1; i < count; i++) v.push_back({i, 10 + i % 2});
    std::vector<TexCoord> t(v.size(), TexCoord{0, 0});
    PolyVertex* pv = v.data();
    TexCoord* pt = t.data();
    // Two crossings replace one vertex: 64 fit, 65 do not.
    EXPECT_EQ(clippolyleft(count, &pv, &pt), count == 63 ? 64 : 0) << count;
  }
}

// ---- Span renderers -----------------------------------------------------------

class SpanTest : public BlitTest {
 protected:
  // A one-row texture of 8-bit texels, stepped one texel a pixel.
  void texture8(const std::vector<uint8_t>& texels) {
    tex_ = texels;
    texspan = {};
    texspan.pixels = tex_.data();
    texspan.rowbytes = int32_t(tex_.size());
    texspan.width = int32_t(tex_.size());
    texspan.height = 1;
    texspan.du = 0x10000;
  }
  std::vector<uint8_t> run(TexSpanRenderer r, std::vector<uint8_t> dst, uint32_t u = 0, int bytes = 1) {
    r(u, 0, dst.data(), int32_t(dst.size()) / bytes);
    return dst;
  }
  std::vector<uint8_t> tex_;
};

TEST_F(SpanTest, EightBitModes) {
  uint8_t remap[256];
  for (int i = 0; i < 256; i++) remap[i] = uint8_t(i);
  remap[10] = 254, remap[20] = 255;
  const uint8_t* saved = spanremaptable;
  spanremaptable = remap;
  texture8({10, 255, 254, 20});
  const std::vector<uint8_t> dst = {1, 2, 3, 4};
  struct Case {
    int mode;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {0, {10, 255, 254, 20}},
      {1, {10, 2, 254, 20}},
      {2, {10, 2, shadetable[3], 20}},
      {4, {254, 255, 254, 255}},
      {5, {254, 2, 254, 255}},
      {6, {shadetable[1], 2, shadetable[3], 4}},
      {7, {1, 2, 3, 4}},  // no blend table: nothing drawn
  };
  for (const Case& c : cases) EXPECT_EQ(run(texspantable8[c.mode], dst), c.want) << c.mode;
  spanremaptable = saved;

  static uint8_t rows[256][256];
  const uint8_t* table[256];
  for (int s = 0; s < 256; s++) {
    table[s] = rows[s];
    for (int d = 0; d < 256; d++) rows[s][d] = uint8_t(s + d);
  }
  settexblendtable(table);
  EXPECT_EQ(run(texspantable8[7], dst), (std::vector<uint8_t>{11, 1, 1, 24}));
  settexblendtable(nullptr);
}

TEST_F(SpanTest, CoordinatesAreHeldInsideTheTexture) {
  texture8({7, 8, 9});
  // From texel 1 on, past the right edge, and from a negative u.
  EXPECT_EQ(run(texspantable8[0], {0, 0, 0, 0, 0}, 0x10000), (std::vector<uint8_t>{8, 9, 9, 9, 9}));
  EXPECT_EQ(run(texspantable8[0], {0, 0}, uint32_t(-0x20000)), (std::vector<uint8_t>{7, 7}));
  // Rows: a 1 x 3 texture walked down.
  tex_ = {1, 2, 3};
  texspan.pixels = tex_.data();
  texspan.rowbytes = 1, texspan.width = 1, texspan.height = 3;
  texspan.du = 0, texspan.dv = 0x10000;
  std::vector<uint8_t> d(4, 0);
  texspantable8[0](0, 0, d.data(), 4);
  EXPECT_EQ(d, (std::vector<uint8_t>{1, 2, 3, 3}));
}

TEST_F(SpanTest, SixteenBitModesSkipZero) {
  const std::vector<uint8_t> texels = {0x34, 0x12, 0x00, 0x00, 0x01, 0x00};
  tex_ = texels;
  texspan = {};
  texspan.pixels = tex_.data();
  texspan.rowbytes = 6, texspan.width = 3, texspan.height = 1, texspan.du = 0x10000;
  const std::vector<uint8_t> dst = {0xAA, 0xAA, 0xBB, 0xBB, 0xCC, 0xCC};
  for (int mode = 0; mode < 8; mode++) {
    const bool writes = mode == 0 || mode == 4;
    const std::vector<uint8_t> want = {0x34, 0x12, uint8_t(writes ? 0 : 0xBB), uint8_t(writes ? 0 : 0xBB), 0x01, 0x00};
    EXPECT_EQ(run(texspantable16[mode], dst, 0, 2), want) << mode;
  }
}

// ---- Filtered spans and index blends ---------------------------------------------

TEST_F(TexSpanTest, BlendIndexPixel) {
  std::vector<uint8_t> inv(32768, 0);
  inversetable = inv.data();
  inv[inversecell(0x7F7F7F)] = 77;
  inv[inversecell(0x808080)] = 88;
  inv[inversecell(0xFF3F3F)] = 99;
  inv[inversecell(0x123456)] = 11;
  screenpalette[5] = 0xFFFFFFFF;
  struct Case {
    uint32_t colour;
    uint8_t pixel, want;
  };
  const Case cases[] = {
      {0x00123456, 5, 5},   // alpha 0: untouched
      {0xFF123456, 5, 11},  // alpha 255: the colour itself
      // f = 0x10000 - 128 x 257 = 32640: 255 x f / 65536 = 127.0, not 128.
      {0x80000000, 5, 77},
      // f = 16192: red 255 + 63 held at 255, green and blue 63.
      {0xC0FF0000, 5, 99},
  };
  for (const Case& c : cases) {
    uint8_t p = c.pixel;
    blendindexpixel(&p, c.colour);
    EXPECT_EQ(p, c.want) << std::hex << c.colour;
  }
  inversetable = nullptr;
}

TEST_F(TexSpanTest, FilteredSpanOnSixteenAndFifteenBits) {
  // Red 248, blue 248, green 252 opaque, and white nearly transparent.
  const std::vector<uint32_t> texels = {0xFFF80000, 0xFF0000F8, 0xFF00FC00, 0x08FFFFFF};
  const uint8_t* tex = shape(SHAPE_32BIT, 2, 2, texels);
  for (int depth : {16, 15}) {
    ImageWindow* w = window(8, 2, depth);
    // Row 0: u 0.5 (fu 4): half red, half blue, alpha 0xFE -> written;
    // then texel (1, 0) with the right neighbour held at column 1.
    filteredspan32(tex, 0x8000, 0, 0x8000, 0, 1, 0, 3);
    EXPECT_EQ(px(w, 0, 0), 0xEEEEu);
    EXPECT_EQ(px(w, 1, 0), depth == 16 ? 0x780Fu : 0x3C0Fu);
    EXPECT_EQ(px(w, 2, 0), depth == 16 ? 0x001Fu : 0x001Fu);
    EXPECT_EQ(px(w, 3, 0), 0x001Fu);
    EXPECT_EQ(px(w, 4, 0), 0xEEEEu);
    // Row 1 (v = 1.0, the lower neighbour held at row 1): half green and
    // half faint white blend at alpha 0x83; the faint texel alone is skipped.
    filteredspan32(tex, 0x8000, 0x10000, 0x8000, 0, 0, 1, 2);
    if (depth == 16) {
      // Over 0xEEEE (232, 220, 112): 127 + 112, 253 + 106 held, 127 + 54.
      EXPECT_EQ(px(w, 0, 1), uint32_t(29 << 11 | 63 << 5 | 22));
    } else {
      // 0xEEEE as 5-5-5 is (216, 184, 112): 127 + 104, 253 + 89, 127 + 54.
      EXPECT_EQ(px(w, 0, 1), uint32_t(28 << 10 | 31 << 5 | 22));
    }
    EXPECT_EQ(px(w, 1, 1), 0xEEEEu);
  }
}

TEST_F(TexSpanTest, FilteredSpanClipsAndStaysInsideTheTexture) {
  std::vector<uint8_t> bytes(16 + 8);
  setshapeheader(bytes.data(), SHAPE_32BIT, 2, 1);
  const uint32_t p[2] = {0xFF0000F8, 0xFF0000F8};
  std::memcpy(bytes.data() + 16, p, 8);
  ImageWindow* w = window(6, 3, 16);
  // A heap buffer of exactly the shape: any read past it is caught by the
  // address sanitizer.
  std::unique_ptr<uint8_t[]> tex(new uint8_t[bytes.size()]);
  std::memcpy(tex.get(), bytes.data(), bytes.size());
  setclip(1, 0, 4, 3);
  // fv 7 on a one-row texture: the lower neighbours are the row itself.
  filteredspan32(tex.get(), 0, 0xE000, 0x4000, 0x4000, -2, 1, 10);
  EXPECT_EQ(px(w, 0, 1), 0xEEEEu);
  for (int x = 1; x < 4; x++) EXPECT_EQ(px(w, x, 1), 0x001Fu) << x;
  EXPECT_EQ(px(w, 4, 1), 0xEEEEu);
  filteredspan32(tex.get(), 0, 0, 0, 0, 0, 3, 4);  // below the window
  for (int y = 0; y < 3; y += 2)
    for (int x = 0; x < 6; x++) EXPECT_EQ(px(w, x, y), 0xEEEEu);
}

TEST_F(TexSpanTest, FilteredSpanEightBitThroughPalette) {
  std::vector<uint8_t> bytes(16 + 2);
  setshapeheader(bytes.data(), SHAPE_8BIT, 2, 1);
  bytes[16] = 3, bytes[17] = 4;
  uint32_t pal[256] = {};
  pal[3] = 0xFF000080, pal[4] = 0xFF0000F0;
  texpalette = pal;
  std::vector<uint8_t> inv(32768, 0);
  inversetable = inv.data();
  inv[inversecell(0x0000B8)] = 42;  // 4/8 of 0x80 + 4/8 of 0xF0
  ImageWindow* w = window(4, 1, 8);
  std::unique_ptr<uint8_t[]> tex(new uint8_t[bytes.size()]);
  std::memcpy(tex.get(), bytes.data(), bytes.size());
  filteredspan8(tex.get(), 0x8000, 0, 0, 0, 1, 0, 2);
  // Alpha 0xFE blends with entry 0xEE of a black palette: nothing added.
  EXPECT_EQ(px(w, 0, 0), 0xEEu);
  EXPECT_EQ(px(w, 1, 0), 42u);
  EXPECT_EQ(px(w, 2, 0), 42u);
  EXPECT_EQ(px(w, 3, 0), 0xEEu);
  texpalette = nullptr;
  inversetable = nullptr;
}

TEST_F(TexSpanTest, FilteredScaledBlit) {
  // 2 x 2 to 4 x 4: scale 2, no inset, u and v step (1 << 16) / 3 = 21845,
  // so the columns sample fu 0, 2, 5, 7 of texel column 0.
  uint8_t* tex = shape(SHAPE_32BIT, 2, 2, {0xFF000000, 0xFF0000F8, 0xFF000000, 0xFF000000});
  ImageWindow* w = window(6, 5, 16);
  scaleshapefiltered(tex, 1, 0, 4, 4);
  // Blue 0, 2/8, 5/8 and 7/8 of 248: 0, 62, 155, 217, then to 5 bits.
  const uint32_t row0[6] = {0xEEEE, 0, 7, 19, 27, 0xEEEE};
  for (int x = 0; x < 6; x++) EXPECT_EQ(px(w, x, 0), row0[x]) << x;
  EXPECT_EQ(px(w, 1, 4), 0xEEEEu);
  // Mirrored: u and v run from 1.0 down; the last row samples texture row
  // 0 at v = 1, from texel (1, 0) alone to fu 5, 2 and 0 of column 0.
  ImageWindow* m = window(6, 5, 16);
  setclip(0, 0, 6, 5);
  scaleshapefiltered(tex, 1, 0, -4, 4);
  const uint32_t row3[6] = {0xEEEE, 31, 19, 7, 0, 0xEEEE};
  for (int x = 0; x < 6; x++) EXPECT_EQ(px(m, x, 3), row3[x]) << x;
  for (int x = 1; x < 5; x++) EXPECT_EQ(px(m, x, 0), 0u) << x;  // texture row 1 is black
  // Clipped: only the clip rectangle changes.
  ImageWindow* c = window(6, 5, 16);
  setclip(2, 0, 4, 1);
  scaleshapefiltered(tex, 1, 0, 4, 4);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(px(c, x, y), y == 0 && (x == 2 || x == 3) ? row0[x] : 0xEEEEu) << x;
  // A 200-wide shape to 2 pixels is below 1/100: nothing.
  uint8_t* wide = shape(SHAPE_32BIT, 200, 1, std::vector<uint32_t>(200, 0xFFFFFFFF));
  ImageWindow* n = window(4, 4, 16);
  scaleshapefiltered(wide, 0, 0, 1, 1);
  for (int x = 0; x < 4; x++) EXPECT_EQ(px(n, x, 0), 0xEEEEu);
}

}  // namespace
