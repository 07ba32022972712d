/*
 * Draws text strings in the current window from a font held in memory. setfontn checks the font
 * bytes, points the shared textstate into them without copying and has selectrenderer choose a
 * drawing routine by the glyph depth. drawtext then turns bytes into character codes through the
 * chosen reader, finds each glyph's record and passes its image rectangle to that routine while
 * the pen moves on. Choosing a font resets colours, kerning and blending, so those are set after
 * it. The blend buffer is the one block allocated here; it outlives font changes and is freed by
 * endtextstate.
 */
#include "lib/gfx/font.h"

#include <array>
#include <cstring>

#include "lib/gfx/draw.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"
#include "platform/kernel.h"

// A state of all zeros means no font: findglyph then finds nothing and reader falls back to single
// bytes. The font, glyph and kerning pointers are borrowed, so their memory must stay in place
// while they are set.
TextState textstate = {};
// Stops are compared in array order with the pen's x in the window, so they need to ascend; a null
// pointer makes a tab advance like a space.
int32_t tabstopcount = 0;
const int32_t* tabstops = nullptr;

namespace {

// Built from single bytes, so the values are little-endian on any host and need no alignment:
// 0x34, 0x12 reads as 0x1234.
inline uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t rd32(const uint8_t* p) { return rd16(p) | rd16(p + 2) << 16; }

// ---- The built-in font ----------------------------------------------------

// Glyphs of codes 32 to 142, eight rows each, most significant bit leftmost.
constexpr uint8_t kSystemGlyphs[111 * 8] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 32
    0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x10, 0x00,  // '!'
    0x28, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // '"'
    0x28, 0x7C, 0x28, 0x28, 0x7C, 0x28, 0x00, 0x00,  // '#'
    0x10, 0x3C, 0x50, 0x38, 0x14, 0x78, 0x10, 0x00,  // '$'
    0x64, 0x68, 0x08, 0x10, 0x20, 0x2C, 0x4C, 0x00,  // '%'
    0x30, 0x48, 0x50, 0x20, 0x54, 0x48, 0x34, 0x00,  // '&'
    0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // "'"
    0x08, 0x10, 0x20, 0x20, 0x20, 0x10, 0x08, 0x00,  // '('
    0x20, 0x10, 0x08, 0x08, 0x08, 0x10, 0x20, 0x00,  // ')'
    0x00, 0x10, 0x54, 0x38, 0x54, 0x10, 0x00, 0x00,  // '*'
    0x00, 0x10, 0x10, 0x7C, 0x10, 0x10, 0x00, 0x00,  // '+'
    0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x10, 0x20,  // ','
    0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x00,  // '-'
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,  // '.'
    0x04, 0x04, 0x08, 0x10, 0x20, 0x40, 0x40, 0x00,  // '/'
    0x38, 0x44, 0x4C, 0x54, 0x64, 0x44, 0x38, 0x00,  // '0'
    0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00,  // '1'
    0x38, 0x44, 0x04, 0x18, 0x20, 0x40, 0x7C, 0x00,  // '2'
    0x7C, 0x08, 0x10, 0x08, 0x04, 0x44, 0x38, 0x00,  // '3'
    0x08, 0x18, 0x28, 0x48, 0x7C, 0x08, 0x08, 0x00,  // '4'
    0x7C, 0x40, 0x78, 0x04, 0x04, 0x44, 0x38, 0x00,  // '5'
    0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x38, 0x00,  // '6'
    0x7C, 0x04, 0x08, 0x10, 0x20, 0x20, 0x20, 0x00,  // '7'
    0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38, 0x00,  // '8'
    0x38, 0x44, 0x44, 0x3C, 0x04, 0x08, 0x30, 0x00,  // '9'
    0x00, 0x00, 0x10, 0x00, 0x00, 0x10, 0x00, 0x00,  // ':'
    0x00, 0x00, 0x10, 0x00, 0x00, 0x10, 0x10, 0x20,  // ';'
    0x08, 0x10, 0x20, 0x40, 0x20, 0x10, 0x08, 0x00,  // '<'
    0x00, 0x00, 0x7C, 0x00, 0x7C, 0x00, 0x00, 0x00,  // '='
    0x20, 0x10, 0x08, 0x04, 0x08, 0x10, 0x20, 0x00,  // '>'
    0x38, 0x44, 0x04, 0x08, 0x10, 0x00, 0x10, 0x00,  // '?'
    0x38, 0x44, 0x5C, 0x54, 0x5C, 0x40, 0x38, 0x00,  // '@'
    0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00,  // 'A'
    0x78, 0x44, 0x44, 0x78, 0x44, 0x44, 0x78, 0x00,  // 'B'
    0x38, 0x44, 0x40, 0x40, 0x40, 0x44, 0x38, 0x00,  // 'C'
    0x70, 0x48, 0x44, 0x44, 0x44, 0x48, 0x70, 0x00,  // 'D'
    0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x7C, 0x00,  // 'E'
    0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x40, 0x00,  // 'F'
    0x38, 0x44, 0x40, 0x5C, 0x44, 0x44, 0x3C, 0x00,  // 'G'
    0x44, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00,  // 'H'
    0x38, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00,  // 'I'
    0x1C, 0x08, 0x08, 0x08, 0x08, 0x48, 0x30, 0x00,  // 'J'
    0x44, 0x48, 0x50, 0x60, 0x50, 0x48, 0x44, 0x00,  // 'K'
    0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7C, 0x00,  // 'L'
    0x44, 0x6C, 0x54, 0x54, 0x44, 0x44, 0x44, 0x00,  // 'M'
    0x44, 0x44, 0x64, 0x54, 0x4C, 0x44, 0x44, 0x00,  // 'N'
    0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00,  // 'O'
    0x78, 0x44, 0x44, 0x78, 0x40, 0x40, 0x40, 0x00,  // 'P'
    0x38, 0x44, 0x44, 0x44, 0x54, 0x48, 0x34, 0x00,  // 'Q'
    0x78, 0x44, 0x44, 0x78, 0x50, 0x48, 0x44, 0x00,  // 'R'
    0x3C, 0x40, 0x40, 0x38, 0x04, 0x04, 0x78, 0x00,  // 'S'
    0x7C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00,  // 'T'
    0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00,  // 'U'
    0x44, 0x44, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00,  // 'V'
    0x44, 0x44, 0x44, 0x54, 0x54, 0x54, 0x28, 0x00,  // 'W'
    0x44, 0x44, 0x28, 0x10, 0x28, 0x44, 0x44, 0x00,  // 'X'
    0x44, 0x44, 0x44, 0x28, 0x10, 0x10, 0x10, 0x00,  // 'Y'
    0x7C, 0x04, 0x08, 0x10, 0x20, 0x40, 0x7C, 0x00,  // 'Z'
    0x38, 0x20, 0x20, 0x20, 0x20, 0x20, 0x38, 0x00,  // '['
    0x40, 0x40, 0x20, 0x10, 0x08, 0x04, 0x04, 0x00,  // 'backslash'
    0x38, 0x08, 0x08, 0x08, 0x08, 0x08, 0x38, 0x00,  // ']'
    0x10, 0x28, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00,  // '^'
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7C, 0x00,  // '_'
    0x20, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // '`'
    0x00, 0x00, 0x38, 0x04, 0x3C, 0x44, 0x3C, 0x00,  // 'a'
    0x40, 0x40, 0x58, 0x64, 0x44, 0x44, 0x78, 0x00,  // 'b'
    0x00, 0x00, 0x38, 0x40, 0x40, 0x44, 0x38, 0x00,  // 'c'
    0x04, 0x04, 0x34, 0x4C, 0x44, 0x44, 0x3C, 0x00,  // 'd'
    0x00, 0x00, 0x38, 0x44, 0x7C, 0x40, 0x38, 0x00,  // 'e'
    0x18, 0x24, 0x20, 0x70, 0x20, 0x20, 0x20, 0x00,  // 'f'
    0x00, 0x00, 0x3C, 0x44, 0x44, 0x3C, 0x04, 0x38,  // 'g'
    0x40, 0x40, 0x58, 0x64, 0x44, 0x44, 0x44, 0x00,  // 'h'
    0x10, 0x00, 0x30, 0x10, 0x10, 0x10, 0x38, 0x00,  // 'i'
    0x08, 0x00, 0x18, 0x08, 0x08, 0x08, 0x48, 0x30,  // 'j'
    0x40, 0x40, 0x48, 0x50, 0x60, 0x50, 0x48, 0x00,  // 'k'
    0x30, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00,  // 'l'
    0x00, 0x00, 0x68, 0x54, 0x54, 0x44, 0x44, 0x00,  // 'm'
    0x00, 0x00, 0x58, 0x64, 0x44, 0x44, 0x44, 0x00,  // 'n'
    0x00, 0x00, 0x38, 0x44, 0x44, 0x44, 0x38, 0x00,  // 'o'
    0x00, 0x00, 0x78, 0x44, 0x44, 0x78, 0x40, 0x40,  // 'p'
    0x00, 0x00, 0x3C, 0x44, 0x44, 0x3C, 0x04, 0x04,  // 'q'
    0x00, 0x00, 0x58, 0x64, 0x40, 0x40, 0x40, 0x00,  // 'r'
    0x00, 0x00, 0x3C, 0x40, 0x38, 0x04, 0x78, 0x00,  // 's'
    0x20, 0x20, 0x70, 0x20, 0x20, 0x24, 0x18, 0x00,  // 't'
    0x00, 0x00, 0x44, 0x44, 0x44, 0x4C, 0x34, 0x00,  // 'u'
    0x00, 0x00, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00,  // 'v'
    0x00, 0x00, 0x44, 0x44, 0x54, 0x54, 0x28, 0x00,  // 'w'
    0x00, 0x00, 0x44, 0x28, 0x10, 0x28, 0x44, 0x00,  // 'x'
    0x00, 0x00, 0x44, 0x44, 0x44, 0x3C, 0x04, 0x38,  // 'y'
    0x00, 0x00, 0x7C, 0x08, 0x10, 0x20, 0x7C, 0x00,  // 'z'
    0x08, 0x10, 0x10, 0x20, 0x10, 0x10, 0x08, 0x00,  // '{'
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00,  // '|'
    0x20, 0x10, 0x10, 0x08, 0x10, 0x10, 0x20, 0x00,  // '}'
    0x00, 0x00, 0x20, 0x54, 0x08, 0x00, 0x00, 0x00,  // '~'
    0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x00,  // 127
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 128
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 129
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 130
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 131
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 132
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 133
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 134
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 135
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 136
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 137
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 138
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 139
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 140
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 141
    0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00,  // 142
};

constexpr int32_t kSystemCount = 111;
constexpr int32_t kSystemImageAt = 1256;
constexpr int32_t kSystemRowBytes = kSystemCount;  // 888 pixels of 1 bit
constexpr int32_t kSystemSize = kSystemImageAt + 16 + kSystemRowBytes * 8;

// Lays the glyph rows out at compile time as a complete font: header, glyph records, then one wide
// 1-bit image with the glyphs side by side. Bytes not written here stay zero, which gives zero
// biases and offsets.
constexpr std::array<uint8_t, kSystemSize> makesystemfont() {
  std::array<uint8_t, kSystemSize> f{};
  auto put16 = [&](int32_t at, uint32_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](int32_t at, uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
  };
  f[0] = 'F', f[1] = 'N', f[2] = 'T', f[3] = 'F';
  put32(4, kSystemSize);
  put16(8, 100);
  put16(10, kSystemCount);
  f[19] = 10;  // line spacing 0 and 10
  put32(20, kFontHeaderSize);
  put32(28, kSystemImageAt);
  for (int32_t n = 0; n < kSystemCount; n++) {
    const int32_t g = kFontHeaderSize + n * kGlyphRecordSize;
    put16(g, uint32_t(32 + n));
    f[g + 2] = 8, f[g + 3] = 8;
    put16(g + 4, uint32_t(8 * n));
    f[g + 8] = 8;
  }
  f[kSystemImageAt] = SHAPE_1BIT;
  put16(kSystemImageAt + 4, 8 * kSystemCount);
  put16(kSystemImageAt + 6, 8);
  // The source keeps the eight rows of a glyph together, while the image needs row 0 of all glyphs
  // first. Row 1 of 'A', 0x44, lands at 1272 + 111 + 33 = 1416.
  for (int32_t row = 0; row < 8; row++)
    for (int32_t n = 0; n < kSystemCount; n++)
      f[kSystemImageAt + 16 + row * kSystemRowBytes + n] = kSystemGlyphs[n * 8 + row];
  return f;
}
constexpr std::array<uint8_t, kSystemSize> kSystemFont = makesystemfont();
static_assert(kFontHeaderSize + kSystemCount * kGlyphRecordSize <= kSystemImageAt);

// ---- Characters -------------------------------------------------------------

uint32_t readsingle(const uint8_t** text) { return *(*text)++; }

// Reads a code of one or two bytes: 0x82, 0x60 gives 0x8260, and so does a plain 'A', which is
// widened first. A space comes out as 0x8140, so drawtext then looks it up as a glyph instead of
// treating it as a control code.
uint32_t readdouble(const uint8_t** text) {
  const uint8_t b = *(*text)++;
  if (b & 0x80) {
    // A lead byte right before the end ends the text: the terminator is
    // never stepped over.
    const uint8_t second = **text;
    if (!second) return 0;
    (*text)++;
    return uint32_t(b) << 8 | second;
  }
  if (b >= 32 && b <= 127) return fullwidthcode(b);
  return b;
}

CharReader reader() { return textstate.reader ? textstate.reader : readsingle; }

struct Glyph {
  uint32_t code;
  int32_t width, height, imagex, imagey;
  int32_t advance, xoffset, yoffset;
};

// Sizes and image positions are unsigned; advance and offsets are signed bytes, so 0xFF moves by
// -1.
Glyph glyphat(const uint8_t* r) {
  return Glyph{rd16(r),
               r[2],
               r[3],
               int32_t(rd16(r + 4)),
               int32_t(rd16(r + 6)),
               int8_t(r[8]),
               int8_t(r[9]),
               int8_t(r[10])};
}

// ---- Renderers --------------------------------------------------------------

using Rect = ClipRect;
inline Rect cliprect() { return currentclip(); }

inline uint8_t* pixeladdress(int32_t x, int32_t y) { return curwindow.base + curwindow.rowrun[y] + curwindow.colrun[x]; }

// The high nibble is the left pixel. With 10 bytes a row, x = 5, y = 2 reads the low nibble of
// byte 22.
inline uint32_t nibbleat(const uint8_t* image, int32_t rowbytes, int32_t x, int32_t y) {
  const uint8_t b = image[int64_t(y) * rowbytes + x / 2];
  return x & 1 ? b & 15u : uint32_t(b >> 4);
}

// 1-bit glyphs: the foreground pixel value for every set bit, clipped.
void render1(int32_t x, int32_t y, const uint8_t* image, int32_t imagex, int32_t imagey, int32_t width,
             int32_t height, int32_t rowbytes) {
  const int32_t depth = curwindow.depth;
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return;
  const Rect c = cliprect();
  // Clips in glyph columns and rows: a glyph of width 8 at x = -3 with the clip at 0 draws columns
  // 3 to 7. A glyph wholly outside gives an empty range, and the loops do nothing.
  const int64_t cx0 = x < c.x0 ? c.x0 - int64_t(x) : 0, cy0 = y < c.y0 ? c.y0 - int64_t(y) : 0;
  const int64_t cx1 = int64_t(x) + width > c.x1 ? c.x1 - int64_t(x) : width;
  const int64_t cy1 = int64_t(y) + height > c.y1 ? c.y1 - int64_t(y) : height;
  const uint32_t pixel = textstate.foreground;
  for (int64_t r = cy0; r < cy1; r++) {
    const uint8_t* src = image + (imagey + r) * rowbytes;
    for (int64_t col = cx0; col < cx1; col++) {
      const int64_t bit = imagex + col;
      if (!(src[bit >> 3] & (0x80 >> (bit & 7)))) continue;
      uint8_t* p = pixeladdress(int32_t(x + col), int32_t(y + r));
      switch (depth) {
        case 8: *p = uint8_t(pixel); break;
        case 15:
        case 16: p[0] = uint8_t(pixel), p[1] = uint8_t(pixel >> 8); break;
        case 24: p[0] = uint8_t(pixel), p[1] = uint8_t(pixel >> 8), p[2] = uint8_t(pixel >> 16); break;
        default: std::memcpy(p, &pixel, 4); break;
      }
    }
  }
}

// 4-bit glyphs through the ramp: nibble 0 is transparent.
void renderramp(int32_t x, int32_t y, const uint8_t* image, int32_t imagex, int32_t imagey, int32_t width,
                int32_t height, int32_t rowbytes) {
  for (int32_t r = 0; r < height; r++)
    for (int32_t col = 0; col < width; col++) {
      const uint32_t n = nibbleat(image, rowbytes, imagex + col, imagey + r);
      if (n) putpixel(x + col, y + r, textstate.ramp[n]);
    }
}

// True once buildblend has filled the remap table that follows the 64 bytes of blend colours.
// While it is false, 8-bit text is blended pixel by pixel through blendpixel.
bool gTable8Valid = false;

inline uint32_t blendcolour(int32_t level) {
  uint32_t c;
  std::memcpy(&c, textstate.blendbuffer + 4 * level, 4);
  return c;
}

// One 15- or 16-bit window pixel under a blend level.
uint32_t blend16(uint32_t d, uint32_t c, bool is565) {
  // The colour already has its alpha multiplied in, so it is added whole to the dimmed window
  // pixel. With a = 136, a component of 136 over 248 gives 136 + (248 * 119 >> 8) = 251.
  const uint32_t a = c >> 24;
  const uint32_t cr = c >> 16 & 255, cg = c >> 8 & 255, cb = c & 255;
  uint32_t r = cr, g = cg, b = cb;
  if (a != 255) {
    const uint32_t wr = is565 ? (d >> 11 & 31) << 3 : (d >> 10 & 31) << 3;
    const uint32_t wg = is565 ? (d >> 5 & 63) << 2 : (d >> 5 & 31) << 3;
    const uint32_t wb = (d & 31) << 3;
    auto mix = [a](uint32_t s, uint32_t w) {
      const uint32_t v = s + ((w * (255 - a)) >> 8);
      return v > 255 ? 255u : v;
    };
    r = mix(cr, wr), g = mix(cg, wg), b = mix(cb, wb);
  }
  if (is565) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
  return 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
}

// 4-bit glyphs blended over the window with the blend colours.
void renderblend(int32_t x, int32_t y, const uint8_t* image, int32_t imagex, int32_t imagey, int32_t width,
                 int32_t height, int32_t rowbytes) {
  // selectrenderer does not pick this routine without a buffer, but restorefontstate can bring the
  // pointer back while none is allocated.
  if (!textstate.blendbuffer) {
    renderramp(x, y, image, imagex, imagey, width, height, rowbytes);
    return;
  }
  const Rect c = cliprect();
  const int32_t depth = curwindow.depth;
  // Right and bottom edges strictly inside, as the direct paths ask.
  const bool inside = curwindow.hwtarget == 0 && x >= c.x0 && y >= c.y0 && int64_t(x) + width < c.x1 &&
                      int64_t(y) + height < c.y1;
  if (inside && (depth == 15 || depth == 16)) {
    for (int32_t r = 0; r < height; r++)
      for (int32_t col = 0; col < width; col++) {
        const uint32_t n = nibbleat(image, rowbytes, imagex + col, imagey + r);
        if (!n) continue;
        uint8_t* p = pixeladdress(x + col, y + r);
        const uint32_t v = blend16(rd16(p), blendcolour(int32_t(n)), depth == 16);
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
      }
    return;
  }
  if (inside && depth == 8 && gTable8Valid) {
    const uint8_t* table = textstate.blendbuffer + 64;
    for (int32_t r = 0; r < height; r++) {
      uint8_t* d = pixeladdress(x, y + r);
      int32_t col = 0;
      // maskremap8 takes whole bytes starting with the high nibble, so it needs an even imagex. A
      // width of 7 then goes as three pairs, and the loop below does column 6; with an odd imagex
      // that loop does them all.
      if (!(imagex & 1) && width >= 2) {
        // Whole mask bytes, two pixels each.
        const int32_t pairs = width / 2;
        maskremap8(table, image + int64_t(imagey + r) * rowbytes + imagex / 2, d, pairs, 1, 0, 0);
        col = 2 * pairs;
      }
      for (; col < width; col++) d[col] = table[nibbleat(image, rowbytes, imagex + col, imagey + r) * 256 + d[col]];
    }
    return;
  }
  for (int32_t r = 0; r < height; r++)
    for (int32_t col = 0; col < width; col++) {
      const uint32_t n = nibbleat(image, rowbytes, imagex + col, imagey + r);
      if (n) blendpixel(x + col, y + r, blendcolour(int32_t(n)));
    }
}

// Blend colours from the foreground, and the 8-bit table when the window
// has 8 bits or fewer.
void buildblend() {
  // Cleared first, so that each early return leaves the table marked unusable.
  gTable8Valid = false;
  if (!textstate.blendbuffer) return;
  const uint32_t fg = pixeltorgb(textstate.foreground);
  // Level i has alpha 17 * i and the foreground scaled by i / 15, the premultiplied form
  // blendpixel and blend16 expect. For a component of 255, level 8 gives alpha 136 and component
  // 136; level 15 gives alpha 255 and the foreground itself.
  uint32_t colours[16];
  for (uint32_t i = 0; i < 16; i++)
    colours[i] = (17 * i) << 24 | ((fg >> 16 & 255) * i / 15) << 16 | ((fg >> 8 & 255) * i / 15) << 8 |
                 (fg & 255) * i / 15;
  std::memcpy(textstate.blendbuffer, colours, sizeof colours);
  if (curwindow.depth == 0 || curwindow.depth > 8) return;
  uint8_t* table = textstate.blendbuffer + 64;
  // Row 0 is the identity, so the 8-bit path needs no test for transparent nibbles.
  for (int32_t p = 0; p < 256; p++) table[p] = uint8_t(p);
  // Each entry blends a palette colour with a level and stores the index rgbtopixel returns for
  // it: a component of 200 under level 8 of a 255 foreground gives 200 * 119 / 255 + 136 = 229.
  // The table reflects the palette as it stood when built, and with row 0 takes 16 * 256 bytes
  // after the colours.
  for (uint32_t i = 1; i < 16; i++) {
    const uint32_t a = colours[i] >> 24;
    for (int32_t p = 0; p < 256; p++) {
      const uint32_t e = screenpalette[p];
      uint32_t out = 0xFF000000u;
      for (int s = 0; s < 24; s += 8) {
        const uint32_t v = (e >> s & 255) * (255 - a) / 255 + (colours[i] >> s & 255);
        out |= (v > 255 ? 255u : v) << s;
      }
      table[i * 256 + uint32_t(p)] = uint8_t(rgbtopixel(out));
    }
  }
  gTable8Valid = true;
}

// Only the blended renderer reads the blend buffer.
void refreshblend() {
  if (textstate.blend && textstate.bits == 4)
    buildblend();
  else
    gTable8Valid = false;
}

void selectrenderer() {
  // The buffer is allocated at the first selection and kept for later fonts. If galloc fails, the
  // pointer stays null with size 0, and the next selection tries again.
  if (!textstate.blendbuffer) {
    textstate.blendbuffer = static_cast<uint8_t*>(galloc(kBlendBufferSize));
    textstate.blendsize = textstate.blendbuffer ? kBlendBufferSize : 0;
  }
  if (textstate.bits == 1) {
    textstate.renderer = render1;
  } else if (textstate.bits == 4) {
    // Without a blend buffer the blended renderer has nothing to blend with.
    textstate.renderer = textstate.blend && textstate.blendbuffer ? renderblend : renderramp;
  } else {
    textstate.renderer = nullptr;  // no other glyph depth is drawn
  }
  refreshblend();
}

bool gInitDone = false;

}  // namespace

const FontFile* systemfont() { return reinterpret_cast<const FontFile*>(kSystemFont.data()); }
int32_t systemfontsize() { return kSystemSize; }

// Maps single-byte characters to full-width Shift-JIS codes. Digits, capitals and small letters
// are three separate runs, so 'C' becomes 0x8260 + 2 = 0x8262; punctuation is listed singly, and a
// code with no entry comes back unchanged.
uint32_t fullwidthcode(uint32_t c) {
  if (c >= '0' && c <= '9') return 0x824F + (c - '0');
  if (c >= 'A' && c <= 'Z') return 0x8260 + (c - 'A');
  if (c >= 'a' && c <= 'z') return 0x8281 + (c - 'a');
  switch (c) {
    case ' ': return 0x8140;
    case '!': return 0x8149;
    case '"': return 0x8167;
    case '#': return 0x8194;
    case '$': return 0x8190;
    case '%': return 0x8193;
    case '&': return 0x8195;
    case '\'': return 0x8166;
    case '(': return 0x8169;
    case ')': return 0x816A;
    case '*': return 0x8196;
    case '+': return 0x817B;
    case ',': return 0x8143;
    case '-': return 0x817C;
    case '.': return 0x8144;
    case '/': return 0x815E;
    case ':': return 0x8146;
    case ';': return 0x8147;
    case '<': return 0x8183;
    case '=': return 0x8181;
    case '>': return 0x8184;
    case '?': return 0x8148;
    case '@': return 0x8197;
    case '[': return 0x816D;
    case '\\': return 0x815F;
    case ']': return 0x816E;
    case '^': return 0x81AA;
    case '_': return 0x8151;
    case '`': return 0x8165;
    case '{': return 0x816F;
    case '|': return 0x8162;
    case '}': return 0x8170;
    case '~': return 0x8160;
    case 127: return 0x81A6;
    default: return c;
  }
}

// Returns 1 when the font is set. The checks come before the first write to textstate, so a
// rejected font leaves the previous one in use.
int setfontn(const FontFile* font, int32_t size) {
  if (!font || size < kFontHeaderSize) return 0;
  const uint8_t* f = font->bytes;
  if (std::memcmp(f, "FNTF", 4) != 0) return 0;
  // The font's own size may only narrow what the caller vouches for.
  const int64_t stated = rd32(f + 4);
  const int64_t bound = stated < size ? stated : size;
  if (bound < kFontHeaderSize) return 0;
  const int64_t count = rd16(f + 10);
  const int64_t table = rd32(f + 20);
  const int64_t imageat = rd32(f + 28);
  if (table + count * kGlyphRecordSize > bound) return 0;
  if (imageat + 16 > bound) return 0;
  const uint8_t* image = f + imageat;
  const int32_t bits = shapebits(shapetype(image));
  // Rows are rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes. Glyph
  // rectangles are not compared with the image here; drawtext does that for each glyph.
  const int64_t rowbytes = (int64_t(bits) * shapewidth(image) + 7) / 8;
  if (imageat + 16 + rowbytes * shapeheight(image) > bound) return 0;

  textstate.xbias = int8_t(f[16]);
  textstate.ybias = int8_t(f[17]);
  textstate.spacing1 = int8_t(f[18]);
  textstate.spacing2 = int8_t(f[19]);
  textstate.lineadvance = textstate.spacing1 + textstate.spacing2;
  textstate.lineadvance2 = textstate.lineadvance;
  textstate.blend = 1;
  textstate.kerncount = 0;
  textstate.kerning = nullptr;
  textstate.glyphcount = int32_t(count);
  textstate.glyphs = f + table;
  textstate.image = image;
  textstate.bits = bits;
  textstate.rowbytes = int32_t(rowbytes);
  textstate.unused = 100;
  textstate.font = f;
  textstate.fontsize = int32_t(bound);
  // Two-byte reading is chosen by the low bits of the word at 14, by more than 255 glyphs, or by a
  // word at 32 above 255. That word ends at byte 34, hence the size test before it is read.
  const bool wide = (rd16(f + 14) & 3) == 2 || count > 255 || (bound >= 34 && rd16(f + 32) > 255);
  textstate.reader = wide ? readdouble : readsingle;
  textstate.foreground = textstate.background = 0;
  for (int i = 0; i < 4; i++) textstate.ramp[i] = 0;
  textstate.glyphpos = nullptr;
  // Must follow bits, blend and foreground, which the selection and the blend table are made from.
  selectrenderer();
  return 1;
}

int setfont(const FontFile* font) {
  if (font == systemfont()) return setfontn(font, kSystemSize);
  return setfontn(font, shapefilesize(font));
}

// Returns the glyph's record, or null when no font is set or the code is absent. Records must be
// in ascending code order for the search to work.
const uint8_t* findglyph(uint32_t code) {
  if (!textstate.glyphs) return nullptr;
  const int32_t count = textstate.glyphcount;
  const uint8_t* g = textstate.glyphs;
  // First guess for fonts that start at 32 without gaps: code 65 is tried at record 33. The code
  // there is compared, so a wrong guess just falls through to the search.
  const int64_t direct = int64_t(code) - 32;
  if (direct >= 0 && direct < count && rd16(g + direct * kGlyphRecordSize) == code) return g + direct * kGlyphRecordSize;
  int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const uint32_t c = rd16(g + int64_t(mid) * kGlyphRecordSize);
    if (c == code) return g + int64_t(mid) * kGlyphRecordSize;
    if (c < code)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

void settextcolor(uint32_t foreground, uint32_t background) {
  if (foreground == textstate.foreground && background == textstate.background) return;
  textstate.foreground = foreground;
  textstate.background = background;
  const uint32_t fg = pixeltorgb(foreground), bg = pixeltorgb(background);
  for (uint32_t i = 0; i < 16; i++) {
    uint32_t c = (i * 16) << 24;
    // Components are mixed with weights 15 - i and i: foreground 255 over background 0 at level 8
    // is 2040 >> 4 = 127.
    for (int s = 0; s < 24; s += 8) c |= (((bg >> s & 255) * (15 - i) + (fg >> s & 255) * i) >> 4) << s;
    textstate.ramp[i] = rgbtopixel(c);
  }
  // The blend colours derive from the foreground and would otherwise keep the old one.
  if (textstate.blend && textstate.bits == 4) buildblend();
}

void settextpos(int32_t x, int32_t y) {
  textstate.cursorx = x;
  textstate.cursory = y;
}

// Draws up to the terminating zero and leaves the cursor after the last character, so a further
// call carries on from there. The begin and end hooks, where set, run once around the text, even
// for an empty string.
void drawtext(const char* text) {
  if (!text) return;
  const auto* start = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* p = start;
  const CharReader read = reader();
  const int32_t startx = textstate.cursorx + textstate.xbias;
  int32_t penx = startx;
  int32_t peny = textstate.cursory + textstate.ybias;
  if (textstate.begin) textstate.begin();
  // Spaces, and control codes without a case of their own, move the pen by the space glyph's
  // advance, or by nothing if the font lacks that glyph.
  const uint8_t* space = findglyph(32);
  const int32_t spaceadvance = space ? int8_t(space[8]) : 0;
  const uint8_t* image = textstate.image;
  const int32_t imagew = image ? shapewidth(image) : 0, imageh = image ? shapeheight(image) : 0;
  uint32_t previous = 0;
  for (int32_t index = 0;; index++) {
    const uint32_t code = read(&p);
    if (!code) break;
    if (code <= 32) {
      if (code == 10) {
        peny += textstate.lineadvance;
        penx = startx;
      } else if (code == 9 && tabstops) {
        // The first stop beyond the pen wins: with stops at 50 and 100, a pen at 60 moves to 100.
        // Past the last stop the pen stays put.
        for (int32_t i = 0; i < tabstopcount; i++)
          if (tabstops[i] > penx) {
            penx = tabstops[i];
            break;
          }
      } else {
        penx += spaceadvance;
      }
    } else if (const uint8_t* rec = findglyph(code)) {
      const Glyph g = glyphat(rec);
      // The first pair matching the previous and current codes shifts the pen before drawing, so
      // the rest of the line moves too. The casts make both sides compare as unsigned 16-bit
      // codes.
      for (int32_t i = 0; textstate.kerning && i < textstate.kerncount; i++) {
        const KernPair& k = textstate.kerning[i];
        if (uint16_t(k.previous) == previous && uint16_t(k.code) == code) {
          penx += k.adjust;
          break;
        }
      }
      int32_t gx = penx + g.xoffset, gy = peny + g.yoffset;
      // The hook gets the character index, not the byte offset, and can move this glyph alone, as
      // the pen is not passed.
      if (textstate.glyphpos) textstate.glyphpos(start, index, &gx, &gy);
      // A glyph whose rectangle leaves the image is not drawn.
      if (textstate.renderer && g.imagex + g.width <= imagew && g.imagey + g.height <= imageh)
        textstate.renderer(gx, gy, image + 16, g.imagex, g.imagey, g.width, g.height, textstate.rowbytes);
      // Advances even if the glyph was not drawn; a code missing from the font moves nothing.
      penx += g.advance;
    }
    previous = code;
  }
  if (textstate.end) textstate.end();
  // The bias is taken off again because the next call adds it: cursor 10 with bias 2 and an
  // advance of 8 ends at pen 20, cursor 18.
  textstate.cursorx = penx - textstate.xbias;
  textstate.cursory = peny - textstate.ybias;
}

void drawtextat(const char* text, int32_t x, int32_t y) {
  settextpos(x, y);
  drawtext(text);
}

// The limit n counts characters, not bytes. Only glyph advances are summed: kerning and tab stops
// have no part, and a line feed does not start a new count, so the result can differ from the
// distance drawtext moves.
int32_t textwidthn(const char* text, int32_t n) {
  if (!text) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const CharReader read = reader();
  int32_t width = 0;
  for (int32_t i = 0; i < n; i++) {
    const uint32_t code = read(&p);
    if (!code) break;
    if (const uint8_t* rec = findglyph(code)) width += int8_t(rec[8]);
  }
  return width;
}

// Measures no more than the first 256 characters.
int32_t textwidth(const char* text) { return textwidthn(text, 256); }
int32_t fontlineheight() { return textstate.lineadvance; }

// The renderer depends on the flag, so it is chosen again. setfontn sets the flag to 1, so a value
// given before the font is chosen does not last.
void settextblend(int32_t flag) {
  textstate.blend = flag;
  if (textstate.font) selectrenderer();
}
int32_t gettextblend() { return textstate.blend; }

// Copies the whole state, pointers included but not what they point to, so the font must still be
// in memory at restore. The buffer needs room for a complete TextState.
void savefontstate(void* buffer) {
  if (buffer) std::memcpy(buffer, &textstate, sizeof textstate);
}

void restorefontstate(const void* buffer) {
  if (!buffer) return;
  // The blend buffer belongs to the module, not to a saved state.
  uint8_t* blendbuffer = textstate.blendbuffer;
  const int32_t blendsize = textstate.blendsize;
  std::memcpy(&textstate, buffer, sizeof textstate);
  // A saved buffer pointer could be stale or null by now, and taking it over would lose the
  // current block.
  textstate.blendbuffer = blendbuffer;
  textstate.blendsize = blendsize;
  // The kept buffer still holds data for the colours in use before the restore.
  refreshblend();
}

void inittextstate() {
  // Clearing the state a second time would drop the only pointer to the blend buffer and register
  // the exit handler again.
  if (gInitDone) return;
  gInitDone = true;
  textstate = {};
  plat::add_exit_handler(endtextstate);
}

// The pointer is cleared with the rest, so a repeated call frees nothing twice. Text drawn
// afterwards finds no glyphs until a font is set.
void endtextstate() {
  if (textstate.blendbuffer) gfree(textstate.blendbuffer);
  textstate = {};
  gTable8Valid = false;
}

// Borrows the array, which must stay in place while it is set. A null pointer or a count of 0 or
// less switches kerning off, with both fields cleared together. Setting a font clears it too.
void settextkerning(const KernPair* pairs, int32_t count) {
  textstate.kerning = count > 0 ? pairs : nullptr;
  textstate.kerncount = pairs && count > 0 ? count : 0;
}
