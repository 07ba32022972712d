// Font writer: builds 'FNTF' font images (header, 11-byte glyph records,
// one 1-bit or 4-bit glyph image) for tests and demo data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FontGlyphDesc {
  uint16_t code;
  uint8_t width, height;
  int8_t advance = 0, xoffset = 0, yoffset = 0;
  // width x height values, row after row: 0/1 for a 1-bit font, 0..15 for
  // a 4-bit one.
  std::vector<uint8_t> pixels = {};
};

struct FontDesc {
  int bits = 1;  // 1 or 4
  uint16_t flags = 0;
  int8_t xbias = 0, ybias = 0;
  int8_t spacing1 = 0, spacing2 = 0;
  // Records are written in this order (the reader expects them sorted).
  std::vector<FontGlyphDesc> glyphs = {};
};

// Where the parts landed.
struct FontLayout {
  int32_t table;              // offset of the glyph table
  int32_t image;              // offset of the image's shape header
  int32_t imagewidth, imageheight, rowbytes;
  std::vector<int32_t> glyphx;  // x of each glyph in the image
};

// Glyphs stand side by side in the image, each at an x that is a multiple
// of 8 (1-bit) or even (4-bit), top-aligned; the image follows the table on
// a 4-byte boundary.
std::vector<uint8_t> buildfont(const FontDesc& font, FontLayout* layout = nullptr);
