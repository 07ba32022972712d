/*
 * Builds the font in two passes over the glyphs: the first gives each its x in one shared strip
 * and finds the tallest, which fixes the offsets and the total size; the second writes the records
 * and ORs the pixels into the zeroed buffer.
 */
#include "tools/lib/fontwriter.h"

#include <cstddef>

#include "tools/lib/bytes.h"

std::vector<uint8_t> buildfont(const FontDesc& font, FontLayout* layout) {
  const int bits = font.bits == 4 ? 4 : 1;
  // Pixels per byte, so each glyph starts on a byte boundary; a 1-bit glyph 9 wide moves x on by
  // 16.
  const int32_t align = bits == 1 ? 8 : 2;
  FontLayout l{};
  int32_t x = 0, height = 1;
  for (const FontGlyphDesc& g : font.glyphs) {
    l.glyphx.push_back(x);
    x += (g.width + align - 1) / align * align;
    if (g.height > height) height = g.height;
  }
  // Without glyphs the image is still one byte wide and one row high.
  l.imagewidth = x > 0 ? x : align;
  l.imageheight = height;
  l.rowbytes = (bits * l.imagewidth + 7) / 8;
  l.table = 32;
  // Rounds up to a multiple of 4: three glyphs end the table at 65, so the image starts at 68.
  l.image = (l.table + 11 * int32_t(font.glyphs.size()) + 3) & ~3;
  const size_t size = size_t(l.image) + 16 + size_t(l.rowbytes) * size_t(height);

  std::vector<uint8_t> f(size, 0);
  f[0] = 'F', f[1] = 'N', f[2] = 'T', f[3] = 'F';
  put32(f, 4, uint32_t(size));
  put16(f, 8, 100);
  put16(f, 10, uint32_t(font.glyphs.size()));
  put16(f, 14, font.flags);
  f[16] = uint8_t(font.xbias);
  f[17] = uint8_t(font.ybias);
  f[18] = uint8_t(font.spacing1);
  f[19] = uint8_t(font.spacing2);
  put32(f, 20, uint32_t(l.table));
  put32(f, 28, uint32_t(l.image));

  const size_t img = size_t(l.image);
  f[img] = bits == 1 ? 0x79 : 0x7A;
  put16(f, img + 4, uint32_t(l.imagewidth));
  put16(f, img + 6, uint32_t(height));
  uint8_t* pixels = f.data() + img + 16;
  for (size_t n = 0; n < font.glyphs.size(); n++) {
    const FontGlyphDesc& g = font.glyphs[n];
    const size_t r = size_t(l.table) + 11 * n;
    put16(f, r, g.code);
    f[r + 2] = g.width;
    f[r + 3] = g.height;
    put16(f, r + 4, uint32_t(l.glyphx[n]));
    put16(f, r + 6, 0);
    f[r + 8] = uint8_t(g.advance);
    f[r + 9] = uint8_t(g.xoffset);
    f[r + 10] = uint8_t(g.yoffset);
    for (int32_t y = 0; y < g.height; y++)
      for (int32_t gx = 0; gx < g.width; gx++) {
        const size_t i = size_t(y) * g.width + size_t(gx);
        // Pixels missing from a short list stay clear.
        const uint8_t v = i < g.pixels.size() ? g.pixels[i] : 0;
        const int32_t px = l.glyphx[n] + gx;
        uint8_t& b = pixels[size_t(y) * size_t(l.rowbytes) + size_t(px * bits / 8)];
        if (bits == 1) {
          // The top bit is the leftmost pixel: px 10 sets 0x20 in the row's second byte.
          if (v) b |= uint8_t(0x80 >> (px & 7));
        } else {
          b |= px & 1 ? uint8_t(v & 15) : uint8_t((v & 15) << 4);  // high nibble leftmost
        }
      }
  }
  if (layout) *layout = l;
  return f;
}
