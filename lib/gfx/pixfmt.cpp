/*
 * Converts pixels, palettes and whole shapes between 4-, 8-, 15-, 16-, 24- and 32-bit forms.
 * classof sorts shape types into eight classes, kNext names the type to go to next on the way from
 * one class to another, and pick supplies the row function for that single step. convshp walks
 * these steps, making a new shape at each, while convertshapetype hands out a row function only
 * when one step is enough. Going from indices to colours depends on the shared curclut and
 * clut16table, which must be filled before the row function runs and are overwritten by later
 * conversions.
 */
#include "lib/gfx/pixfmt.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixmem.h"

static_assert(std::endian::native == std::endian::little, "pixels are stored little-endian");

// May point at gClutStorage, at screenpalette or straight into a shape's palette attachment. In
// the last case it is valid only as long as that shape is.
const uint32_t* curclut = nullptr;
// The entries of curclut packed to 15 or 16 bits by fillclut16. A 4-bit source refreshes only the
// first 16.
uint16_t clut16table[256] = {};

namespace {

// curclut's own storage when the palette has to be built.
uint32_t gClutStorage[256];


// ---- Single-value rules ---------------------------------------------------

inline uint32_t c565to32(uint32_t p) {
  // Pixel 0 stands for transparent and gets alpha 0; every other value becomes opaque. The freed
  // low bits stay zero, so 0xFFFF gives 0xFFF8FCF8, not full white.
  if (p == 0) return 0;
  return 0xFF000000u | (p >> 11 & 31) << 19 | (p >> 5 & 63) << 10 | (p & 31) << 3;
}
inline uint32_t c555to32(uint32_t p) {
  // Bit 15 matters only in this test: 0x8000 is not zero and so becomes opaque black, 0xFF000000.
  if (p == 0) return 0;
  return 0xFF000000u | (p >> 10 & 31) << 19 | (p >> 5 & 31) << 11 | (p & 31) << 3;
}
inline uint32_t c32to565(uint32_t c) { return (c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31); }
inline uint32_t c32to555(uint32_t c) { return (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31); }
inline uint32_t c32to565keep(uint32_t c) {
  // Alpha below 0x40 counts as transparent. An opaque colour that packs to 0 becomes 1, the
  // darkest blue, so that black is not mistaken for transparent.
  if ((c >> 24) < 0x40) return 0;
  const uint32_t v = c32to565(c);
  return v ? v : 1;
}
// Ignores alpha, so opaque black becomes 0 here.
inline uint32_t c32to565plain(uint32_t c) { return c32to565(c); }
// Bit 15 marks an opaque pixel, so black is stored as 0x8000 and needs no substitute colour as in
// c32to565keep.
inline uint32_t c32to1555keep(uint32_t c) { return (c >> 24) < 0x40 ? 0 : 0x8000 | c32to555(c); }
// Only the word 0 stays 0. Any other colour is marked opaque whatever its alpha: 0x00FF0000 gives
// 0xFC00.
inline uint32_t c32to1555plain(uint32_t c) { return c == 0 ? 0 : 0x8000 | c32to555(c); }
// Keeps bit 15 and green and exchanges the outer fields. Applying it twice restores the pixel,
// which is why cswap15 serves both directions.
inline uint32_t swaprb15(uint32_t p) { return (p & 0x83E0) | (p >> 10 & 31) | (p & 31) << 10; }
inline uint32_t c4444to32(uint32_t p) {
  // Multiplying by 17 repeats the four bits: 8 becomes 0x88 and 15 becomes 0xFF. c32to4444 takes
  // the upper four bits again, so 4444 values survive the round trip.
  return (p >> 12 & 15) * 17u << 24 | (p >> 8 & 15) * 17u << 16 | (p >> 4 & 15) * 17u << 8 | (p & 15) * 17u;
}
inline uint32_t c32to4444(uint32_t c) {
  return (c >> 28) << 12 | (c >> 20 & 15) << 8 | (c >> 12 & 15) << 4 | (c >> 4 & 15);
}
// Alpha stays in the top byte and the 565 colour goes into the low 16 bits; bits 16 to 23 are
// zero.
inline uint32_t alpha565(uint32_t c) { return (c & 0xFF000000u) | c32to565(c); }
// Scales 0..63 to 0..255 with rounding: 63 gives 255 and 12 gives 49. setpalette6 repeats bits
// instead and gets 48 for 12, so the two can differ by one.
inline uint32_t six(uint32_t v) { return ((v & 63) * 255 + 32) / 63; }

// The index of a colour: the inverse table or the nearest-colour search.
inline uint32_t colourtoindex(uint32_t c) {
  // The table answers for the centre of the colour's cell, the search for the exact colour, so the
  // two may pick different entries.
  if (inversetable) return inversetable[inversecell(c)];
  return uint32_t(nearestcolour(c));
}

// ---- Row converters -------------------------------------------------------

void copy4(const uint8_t* s, uint8_t* d, int32_t n) { std::memmove(d, s, size_t((n + 1) / 2)); }
void copy8(const uint8_t* s, uint8_t* d, int32_t n) { std::memmove(d, s, size_t(n)); }
void copy16(const uint8_t* s, uint8_t* d, int32_t n) { std::memmove(d, s, size_t(n) * 2); }
void copy24(const uint8_t* s, uint8_t* d, int32_t n) { std::memmove(d, s, size_t(n) * 3); }
void copy32(const uint8_t* s, uint8_t* d, int32_t n) { std::memmove(d, s, size_t(n) * 4); }

// Even pixels sit in the low half of the byte, as in getpixel.
inline uint32_t nibble(const uint8_t* s, int32_t i) { return i & 1 ? s[i / 2] >> 4 : s[i / 2] & 15; }

void c4to8(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t(nibble(s, i));
}
void c8to4(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    uint8_t& b = d[i / 2];
    // Only half of the destination byte is replaced, so its previous contents matter; convshp
    // clears the pixels beforehand for this reason. Indices above 15 lose their high bits: 0x1F
    // becomes 15.
    b = i & 1 ? uint8_t((b & 0x0F) | (s[i] & 15) << 4) : uint8_t((b & 0xF0) | (s[i] & 15));
  }
}
void c4to16(const uint8_t* s, uint8_t* d, int32_t n) {
  // The table already holds the format of the next type, so the same loop serves both 15- and
  // 16-bit output.
  for (int32_t i = 0; i < n; i++) st16(d + 2 * i, clut16table[nibble(s, i)]);
}
void c8to16(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) st16(d + 2 * i, clut16table[s[i]]);
}
void c8to32(const uint8_t* s, uint8_t* d, int32_t n) {
  // Needs curclut to cover all 256 indices, since any byte may occur in the source.
  for (int32_t i = 0; i < n; i++) st32(d + 4 * i, curclut[s[i]]);
}
void c8to24(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    const uint32_t c = curclut[s[i]];
    // 24-bit pixels are stored blue, green, red, the byte order of a little-endian colour word
    // without its alpha.
    d[3 * i] = uint8_t(c);
    d[3 * i + 1] = uint8_t(c >> 8);
    d[3 * i + 2] = uint8_t(c >> 16);
  }
}
void c1555to565(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    const uint32_t p = ld16(s + 2 * i);
    // The 5 green bits go to the top of the 6-bit field. Bit 15 is dropped, so 0x8000 and 0 both
    // become 0.
    st16(d + 2 * i, (p >> 10 & 31) << 11 | (p >> 5 & 31) << 6 | (p & 31));
  }
}
void c1555to32(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    const uint32_t p = ld16(s + 2 * i);
    st32(d + 4 * i, p == 0 ? 0 : 0xFF000000u | (p >> 10 & 31) << 19 | (p >> 5 & 31) << 11 | (p & 31) << 3);
  }
}
void cswap15(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) st16(d + 2 * i, swaprb15(ld16(s + 2 * i)));
}
void c565to8(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    const uint32_t p = ld16(s + 2 * i);
    if (inversetable) {
      // Builds the inversecell number directly from the 565 fields; green gives up its lowest bit
      // because the table has 5 bits per component.
      d[i] = inversetable[(p >> 11 & 31) << 10 | (p >> 6 & 31) << 5 | (p & 31)];
    } else {
      d[i] = uint8_t(nearestcolour(0xFF000000u | (p >> 11 & 31) << 19 | (p >> 5 & 63) << 10 | (p & 31) << 3));
    }
  }
}
void c565to1555(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    const uint32_t p = ld16(s + 2 * i);
    st16(d + 2 * i, (p >> 11 & 31) << 10 | (p >> 6 & 31) << 5 | (p & 31));
  }
}
void c565to24(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    const uint32_t p = ld16(s + 2 * i);
    d[3 * i] = uint8_t((p & 31) << 3);
    d[3 * i + 1] = uint8_t((p >> 5 & 63) << 2);
    d[3 * i + 2] = uint8_t((p >> 11 & 31) << 3);
  }
}
void c565to32(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) st32(d + 4 * i, c565to32(ld16(s + 2 * i)));
}
void c24to32(const uint8_t* s, uint8_t* d, int32_t n) {
  // Backwards, so that a conversion in place would still be right.
  for (int32_t i = n; i-- > 0;)
    st32(d + 4 * i, 0xFF000000u | uint32_t(s[3 * i + 2]) << 16 | uint32_t(s[3 * i + 1]) << 8 | s[3 * i]);
}
void c32to24(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    const uint32_t c = ld32(s + 4 * i);
    d[3 * i] = uint8_t(c);
    d[3 * i + 1] = uint8_t(c >> 8);
    d[3 * i + 2] = uint8_t(c >> 16);
  }
}
void c32to4444(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) st16(d + 2 * i, c32to4444(ld32(s + 4 * i)));
}
void c4444to32(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) st32(d + 4 * i, c4444to32(ld16(s + 2 * i)));
}
// The packing rule is a template argument, so the keep and plain variants share this loop and the
// choice is made once in pick, not for each pixel.
template <uint32_t (*F)(uint32_t)>
void c32to16(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) st16(d + 2 * i, F(ld32(s + 4 * i)));
}

// The converter from class s to the class of the next step.
constexpr RowConverter pick(int s, int next, bool keep) {
  // Source class times 8 plus next class: 32-bit to 565 is 5 * 8 + 3 = 43. The null default marks
  // pairs that have no direct converter. Here next means the following step, not the final target.
  switch (s * 8 + next) {
    case 0 * 8 + 0: return copy4;
    case 0 * 8 + 1: return c4to8;
    case 0 * 8 + 2:
    case 0 * 8 + 3: return c4to16;
    case 1 * 8 + 0: return c8to4;
    case 1 * 8 + 1: return copy8;
    case 1 * 8 + 2:
    case 1 * 8 + 3: return c8to16;
    case 1 * 8 + 4: return c8to24;
    case 1 * 8 + 5: return c8to32;
    case 2 * 8 + 2: return copy16;
    case 2 * 8 + 3: return c1555to565;
    case 2 * 8 + 5: return c1555to32;
    case 2 * 8 + 7: return cswap15;
    case 3 * 8 + 1: return c565to8;
    case 3 * 8 + 2: return c565to1555;
    case 3 * 8 + 3: return copy16;
    case 3 * 8 + 4: return c565to24;
    case 3 * 8 + 5: return c565to32;
    case 4 * 8 + 4: return copy24;
    case 4 * 8 + 5: return c24to32;
    case 5 * 8 + 2: return keep ? c32to16<c32to1555keep> : c32to16<c32to1555plain>;
    case 5 * 8 + 3: return keep ? c32to16<c32to565keep> : c32to16<c32to565plain>;
    case 5 * 8 + 4: return c32to24;
    case 5 * 8 + 5: return copy32;
    case 5 * 8 + 6: return c32to4444;
    case 6 * 8 + 5: return c4444to32;
    case 6 * 8 + 6: return copy16;
    case 7 * 8 + 2: return cswap15;
    case 7 * 8 + 7: return copy16;
    default: return nullptr;
  }
}

// Padded types share the class of their plain form because the pixels are the same. Callers test
// for -1 before using the class as a table index.
constexpr int classof(uint8_t type) {
  switch (type) {
    case SHAPE_4BIT:
    case SHAPE_4BITPAD: return 0;
    case SHAPE_8BIT:
    case SHAPE_8BITPAD: return 1;
    case SHAPE_1555: return 2;
    case SHAPE_565: return 3;
    case SHAPE_24BIT:
    case SHAPE_24BITPAD: return 4;
    case SHAPE_32BIT: return 5;
    case SHAPE_4444: return 6;
    case SHAPE_15SWAPPAD: return 7;
    default: return -1;
  }
}

// Indexed by source class, then by final target class, in the order of classof. A cell holds the
// type to produce next, so a conversion without a direct converter is reached by looking up again
// from that type.
constexpr uint8_t kNext[8][8] = {
    {0x7A, 0x7B, 0x7E, 0x78, 0x7B, 0x7B, 0x7B, 0x7E}, {0x7A, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x7D, 0x7E},
    {0x78, 0x78, 0x7E, 0x78, 0x78, 0x7D, 0x7D, 0x42}, {0x7B, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x7D, 0x7E},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7F, 0x7D, 0x7D, 0x7D}, {0x78, 0x78, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x7E},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x6D, 0x7D}, {0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x42},
};

}  // namespace

const uint8_t (&convnexttype)[8][8] = kNext;

// A cell is looked up by the final target but holds the converter for the first step towards it.
// The index s * 8 + t used by convshp and convertshapetype must match the order of these rows.
#define CELL(s, t, k) pick(s, classof(kNext[s][t]), k)
#define ROW(s, k) CELL(s, 0, k), CELL(s, 1, k), CELL(s, 2, k), CELL(s, 3, k), \
                  CELL(s, 4, k), CELL(s, 5, k), CELL(s, 6, k), CELL(s, 7, k)
const RowConverter rowconvkeep[64] = {ROW(0, true), ROW(1, true), ROW(2, true), ROW(3, true),
                                      ROW(4, true), ROW(5, true), ROW(6, true), ROW(7, true)};
const RowConverter rowconvplain[64] = {ROW(0, false), ROW(1, false), ROW(2, false), ROW(3, false),
                                       ROW(4, false), ROW(5, false), ROW(6, false), ROW(7, false)};
#undef ROW
#undef CELL

// Maps every index to itself; convshp reads the screen palette through it.
const uint8_t defaultremap[256] = {
#define R8(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
#define R64(n) R8(n), R8(n + 8), R8(n + 16), R8(n + 24), R8(n + 32), R8(n + 40), R8(n + 48), R8(n + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
};

int shapeclass(uint8_t type) { return classof(type); }

int depthclass(int32_t bits) {
  switch (bits) {
    case 8: return 1;
    case 15: return 2;
    case 16: return 3;
    case 24: return 4;
    case 32: return 5;
    // A depth not listed falls into class 0, which is also the 4-bit class, so 0 does not signal
    // an error.
    default: return 0;
  }
}

// ---- Colours and pixels ---------------------------------------------------

uint32_t rgbtopixel(uint32_t colour) {
  // The result depends on the current window, so that must be set before the call, and a pixel
  // value is valid only for windows of the same kind.
  const int32_t depth = curwindow.depth;
  if (depth <= 8) return colourtoindex(colour);
  switch (depth) {
    // Opaque black, 0xFF000000, becomes 0x8000; only the word 0 gives pixel 0. At 16 bits both
    // become 0.
    case 15: return colour == 0 ? 0 : 0x8000 | c32to555(colour);
    case 16: return c32to565(colour);
    case 24:
    case 32: return colour;
    default: return 0;
  }
}

uint32_t pixeltorgb(uint32_t pixel) {
  switch (curwindow.depth) {
    // Bit 15 alone decides the alpha here, while c555to32 treats any nonzero pixel as opaque.
    case 15: return (pixel & 0x8000 ? 0xFF000000u : 0) | (pixel >> 10 & 31) << 19 | (pixel >> 5 & 31) << 11 |
                    (pixel & 31) << 3;
    case 16: return c565to32(pixel & 0xFFFF);
    case 24:
    case 32: return pixel;
    default: return screenpalette[pixel & 0xFF];
  }
}

uint32_t getpixel(int32_t x, int32_t y) {
  const ImageWindow& w = curwindow;
  // The right and bottom edges are exclusive. A position outside returns 0, which a caller cannot
  // tell from a real pixel of value 0.
  if (x < w.x0 || x >= w.x1 || y < w.y0 || y >= w.y1) return 0;
  if (!w.base || !w.rowrun || !w.colrun) return 0;
  // rowrun and colrun hold byte offsets for each row and column; at 4 bits the lowest bit of x
  // then picks the half of the byte.
  const uint8_t* p = w.base + w.rowrun[y] + w.colrun[x];
  switch (w.depth) {
    case 4: return x & 1 ? *p >> 4 : *p & 15;
    case 8: return *p;
    case 15:
    case 16: return ld16(p);
    case 24: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 32: return ld32(p);
    default: return 0;
  }
}

int32_t nearestcolour(uint32_t colour) {
  // Alpha plays no part in the match.
  const int32_t r = colour >> 16 & 255, g = colour >> 8 & 255, b = colour & 255;
  // Starts above the largest squared distance (3 x 255^2), so that the
  // nearest usable entry is found however far it is.
  uint32_t best = 0xFFFFFFFFu;
  int32_t index = 0;
  for (int32_t i = 0; i < 256; i++) {
    if (!paletteusable[i]) continue;
    const uint32_t e = screenpalette[i];
    const int32_t dr = int32_t(e >> 16 & 255) - r, dg = int32_t(e >> 8 & 255) - g, db = int32_t(e & 255) - b;
    const uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
    // On equal distances the lower index wins, as in makeinversetbl. With no usable entry the
    // result is 0.
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

// ---- Palettes -------------------------------------------------------------

namespace {

int32_t attcount(const uint8_t* att) {
  // The entry count is the 16-bit value at offset 4; limiting it to 256 protects the fixed-size
  // tables the callers pass.
  const int32_t n = int32_t(ld16(att + 4));
  return n > 256 ? 256 : n;
}

// The attachment's entries as 32-bit colours into table (entry 255 first
// cleared); returns whether the type has a 32-bit form.
bool attachmentcolours(const uint8_t* att, uint32_t* table) {
  const uint8_t type = att[0];
  const uint8_t* e = att + 16;
  int32_t n = attcount(att);
  // With fewer than 256 entries, index 255 thus reads as transparent; the slots between the last
  // entry and 255 keep what the table held before.
  table[255] = 0;
  switch (type) {
    case ATT_PAL6:
    case ATT_PAL8:
      for (int32_t i = 0; i < n; i++) {
        const uint8_t* t = e + 3 * i;
        uint32_t r = t[0], g = t[1], b = t[2];
        if (type == ATT_PAL6) r = six(r), g = six(g), b = six(b);
        // Entry 255 keeps its red, green and blue but gets alpha 0, which the keep converters then
        // treat as transparent.
        table[i] = (i == 255 ? 0u : 0xFF000000u) | r << 16 | g << 8 | b;
      }
      return true;
    case ATT_PAL565:
      for (int32_t i = 0; i < n; i++) table[i] = c565to32(ld16(e + 2 * i));
      return true;
    case ATT_PAL555:
      for (int32_t i = 0; i < n; i++) table[i] = c555to32(ld16(e + 2 * i));
      return true;
    case ATT_PAL15SWAP:
      // This type is read as 256 entries whatever its count says, so callers also use 256 for it
      // instead of attcount.
      for (int32_t i = 0; i < 256; i++) table[i] = c555to32(swaprb15(ld16(e + 2 * i)));
      return true;
    case ATT_PALA565:
      for (int32_t i = 0; i < n; i++) {
        const uint32_t w = ld32(e + 4 * i);
        table[i] = (w & 0xFF000000u) | (w >> 11 & 31) << 19 | (w >> 5 & 63) << 10 | (w & 31) << 3;
      }
      return true;
    case ATT_PALARGB:
      for (int32_t i = 0; i < n; i++) table[i] = ld32(e + 4 * i);
      return true;
    default:  // ATT_PAL32: nothing reads it
      return false;
  }
}

// The attachment's own entries when all 256 are there (so that any index
// may be read) and aligned; otherwise they are copied out.
bool whole(const uint8_t* att, size_t align) {
  // The alignment test is needed because callers read the entries in place as 16- or 32-bit words.
  return ld16(att + 4) >= 256 && reinterpret_cast<uintptr_t>(att + 16) % align == 0;
}

// curclut for a palette attachment (or none: the screen palette).
const uint32_t* clutfor(const uint8_t* att, uint32_t* table) {
  if (!att) return screenpalette;
  // Gives the attachment's memory without a copy, so table is untouched. Read through the returned
  // pointer, not through table.
  if (att[0] == ATT_PALARGB && whole(att, 4)) return reinterpret_cast<const uint32_t*>(att + 16);
  attachmentcolours(att, table);
  return table;
}

}  // namespace

const uint32_t* getclutptr(const void* shape, uint32_t* table) { return clutfor(getshapeclut(shape), table); }

const uint16_t* getclut16ptr(const void* shape, uint16_t* table) {
  const uint8_t* att = getshapeclut(shape);
  if (!att) {
    // The keep rule makes entries with alpha below 0x40 into 0 and moves opaque black to 1.
    for (int i = 0; i < 256; i++) table[i] = uint16_t(c32to565keep(screenpalette[i]));
    return table;
  }
  if (att[0] == ATT_PAL565 && whole(att, 2)) return reinterpret_cast<const uint16_t*>(att + 16);
  uint32_t colours[256];
  const int32_t n = att[0] == ATT_PAL15SWAP ? 256 : attcount(att);
  table[255] = 0;
  if (att[0] == ATT_PALA565) {
    // The low 16 bits are already a 565 colour, so the alpha byte is simply cut off and does not
    // affect the result.
    for (int32_t i = 0; i < n; i++) table[i] = uint16_t(ld32(att + 16 + 4 * i));
    return table;
  }
  if (att[0] == ATT_PAL565) {
    for (int32_t i = 0; i < n; i++) table[i] = uint16_t(ld16(att + 16 + 2 * i));
    return table;
  }
  if (!attachmentcolours(att, colours)) return table;
  for (int32_t i = 0; i < n; i++) table[i] = uint16_t(c32to565keep(colours[i]));
  return table;
}

const uint32_t* getclut16aptr(const void* shape, uint32_t* table) {
  const uint8_t* att = getshapeclut(shape);
  if (!att) {
    for (int i = 0; i < 256; i++) table[i] = alpha565(screenpalette[i]);
    return table;
  }
  if (att[0] == ATT_PALA565 && whole(att, 4)) return reinterpret_cast<const uint32_t*>(att + 16);
  const int32_t n = att[0] == ATT_PAL15SWAP ? 256 : attcount(att);
  if (att[0] == ATT_PALA565) {
    table[255] = 0;
    for (int32_t i = 0; i < n; i++) table[i] = ld32(att + 16 + 4 * i);
    return table;
  }
  if (!attachmentcolours(att, table)) return table;
  // Packs in place: attachmentcolours has just filled the same table with 32-bit colours, and each
  // entry depends only on itself.
  for (int32_t i = 0; i < n; i++) table[i] = alpha565(table[i]);
  return table;
}

// ---- Shape conversion -----------------------------------------------------

namespace {

// clut16table from curclut for a 15- or 16-bit next type.
void fillclut16(uint8_t next, int32_t entries, bool keep) {
  const int32_t bits = shapebits(next);
  for (int32_t i = 0; i < entries; i++) {
    // Targets of other depths leave clut16table alone, since c8to24 and c8to32 read curclut
    // directly.
    const uint32_t c = curclut[i];
    if (bits == 15)
      clut16table[i] = uint16_t(keep ? c32to1555keep(c) : c32to1555plain(c));
    else if (bits == 16)
      clut16table[i] = uint16_t(keep ? c32to565keep(c) : c32to565plain(c));
  }
}

}  // namespace

RowConverter convertshapetype(const void* shape, uint8_t target, int keep) {
  const int s = classof(shapetype(shape)), t = classof(target);
  if (s < 0 || t < 0) return nullptr;
  // Refuses a conversion that needs an intermediate type; convshp handles those.
  if (kNext[s][t] != target) return nullptr;
  const RowConverter conv = (keep ? rowconvkeep : rowconvplain)[s * 8 + t];
  const int32_t bits = shapebits(shapetype(shape));
  // Besides choosing the function, this prepares the tables it will read. Run the converter before
  // anything else replaces curclut or clut16table, and while the shape still exists.
  if (bits <= 8 && shapebits(target) > 8) {
    curclut = getclutptr(shape, gClutStorage);
    fillclut16(target, 1 << bits, keep != 0);
  }
  return conv;
}

// Returns a new shape that the caller owns, or null. The source is neither changed nor freed, and
// a source already of the target class still yields a copy.
ShapeHeader* convshp(const void* shape, uint8_t target, int usescreenpalette, int keep) {
  const int t = classof(target);
  if (!shape || t < 0 || classof(shapetype(shape)) < 0) return nullptr;
  const uint8_t* palette = getshapeclut(shape);
  const RowConverter* table = keep ? rowconvkeep : rowconvplain;
  const uint8_t* current = static_cast<const uint8_t*>(shape);
  uint8_t* made = nullptr;
  bool screenused = false;
  const int32_t width = shapewidth(shape), height = shapeheight(shape);
  for (int step = 0; step < 10; step++) {
    const uint8_t type = shapetype(current);
    const int s = classof(type);
    const uint8_t next = kNext[s][t];
    const RowConverter conv = table[s * 8 + t];
    const int32_t bits = shapebits(type), nextbits = shapebits(next);
    if (bits <= 8 && nextbits > 8) {
      const int32_t entries = 1 << bits;
      // The screen palette is used for the first change from indices to colours only.
      if (usescreenpalette && !screenused) {
        for (int32_t i = 0; i < entries; i++) gClutStorage[i] = screenpalette[defaultremap[i]];
        curclut = gClutStorage;
        screenused = true;
      } else {
        // The palette comes from the source shape, because the intermediate shapes are written
        // with header, pixels and tag but no attachment.
        curclut = clutfor(palette, gClutStorage);
      }
      fillclut16(next, entries, keep != 0);
    }
    const int32_t srcrow = shaperowbytesof(type, width), dstrow = shaperowbytesof(next, width);
    // 16 header bytes, the rows and a 4-byte tag: 4 rows of 40 bytes take 16 + 160 + 4 = 180. The
    // 64-bit sum is checked before it is narrowed for allocmem.
    const int64_t size = 16 + int64_t(height) * dstrow + 4;
    char name[16];
    std::snprintf(name, sizeof name, "%dto%d", int(bits), int(nextbits));
    auto* out = size <= INT32_MAX ? static_cast<uint8_t*>(allocmem(name, int32_t(size), gfxmemflags)) : nullptr;
    if (!out) {
      // Only a shape made by an earlier step is released, never the caller's source.
      if (made) freemem(made);
      return nullptr;
    }
    setshapeheader(out, next, width, height);
    setshapehotspot(out, shapehotx(shape), shapehoty(shape));
    // Keeps the low 12 bits of each position field: 0x5123 is passed on as 0x123.
    setshapeposfields(out, shapexposfield(shape) & 0xFFF, shapeyposfield(shape) & 0xFFF);
    std::memcpy(out + 16 + int64_t(height) * dstrow, "CSHP", 4);
    // c8to4 merges into existing bytes, so they must start at zero; this also clears row bytes
    // that the converter does not write.
    if (conv == c8to4 || conv == copy4) std::memset(out + 16, 0, size_t(int64_t(height) * dstrow));
    for (int32_t y = 0; y < height; y++) conv(current + 16 + int64_t(y) * srcrow, out + 16 + int64_t(y) * dstrow, width);
    // From the second step on, the previous shape is the one being read, so it can go only after
    // its last row is converted.
    if (made) freemem(made);
    made = out;
    current = out;
    // The padded types share their class's pixels; the step table never
    // names them, so a shape of the target's class is the result.
    if (next == target || classof(next) == t) break;
  }
  return reinterpret_cast<ShapeHeader*>(made);
}

// Uses the shape's own palette where it has one and keeps transparent pixels apart from black.
ShapeHeader* convshpto(const void* shape, uint8_t target) { return convshp(shape, target, 0, 1); }

ShapeHeader* convshpdepth(const void* shape, int32_t bits) {
  return convshpto(shape, windowdepthtype(bits));
}

// ---- Palette arrays -------------------------------------------------------

void pal6to8(int32_t count, const uint8_t* source, uint8_t* destination) {
  // Works byte by byte, so source and destination may be the same array.
  for (int32_t i = 0; i < count * 3; i++) destination[i] = uint8_t(six(source[i]));
}

void pal8to6(int32_t count, const uint8_t* source, uint8_t* destination) {
  // Undoes pal6to8 exactly: 12 became 49, and 49 >> 2 is 12 again.
  for (int32_t i = 0; i < count * 3; i++) destination[i] = uint8_t(source[i] >> 2);
}

void pal6toargb(int32_t count, const uint8_t* source, uint32_t* destination) {
  // Every entry becomes opaque, 255 included, unlike the colours attachmentcolours reads from an
  // ATT_PAL6 palette.
  for (int32_t i = 0; i < count; i++)
    destination[i] = 0xFF000000u | six(source[3 * i]) << 16 | six(source[3 * i + 1]) << 8 | six(source[3 * i + 2]);
}

void pal8toargb(int32_t count, const uint8_t* source, uint32_t* destination) {
  for (int32_t i = 0; i < count; i++)
    destination[i] = 0xFF000000u | uint32_t(source[3 * i]) << 16 | uint32_t(source[3 * i + 1]) << 8 | source[3 * i + 2];
}

void palargbto6(int32_t count, const uint32_t* source, uint8_t* destination) {
  for (int32_t i = 0; i < count; i++) {
    // Takes the top six bits of each component: red 0xA8 gives 42. Alpha is lost.
    destination[3 * i] = uint8_t(source[i] >> 18 & 63);
    destination[3 * i + 1] = uint8_t(source[i] >> 10 & 63);
    destination[3 * i + 2] = uint8_t(source[i] >> 2 & 63);
  }
}

void palargbto8(int32_t count, const uint32_t* source, uint8_t* destination) {
  for (int32_t i = 0; i < count; i++) {
    destination[3 * i] = uint8_t(source[i] >> 16);
    destination[3 * i + 1] = uint8_t(source[i] >> 8);
    destination[3 * i + 2] = uint8_t(source[i]);
  }
}

// Same conversion as pal8toargb, but with the count as the last argument.
void palrgbtoargb(const uint8_t* source, uint32_t* destination, int32_t count) { pal8toargb(count, source, destination); }
