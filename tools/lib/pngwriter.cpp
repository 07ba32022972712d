/*
 * Builds a PNG in memory from packed pixels. Rows are laid out as bytes, wrapped in a zlib stream
 * without compression, and placed between the header and end chunks.
 */
#include "tools/lib/pngwriter.h"

#include <cstddef>

namespace {

uint32_t crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    // The reversed CRC-32 one bit at a time; 0 - (c & 1) is all ones or zero and so replaces a
    // branch.
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

void be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 3; i >= 0; i--) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The length counts the data alone, while the checksum also covers the four type letters.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  be32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  be32(out, crc(body.data(), body.size()));
}

}  // namespace

std::vector<uint8_t> pngfromrgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgb) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
  for (uint32_t y = 0; y < height; y++) {
    raw.push_back(0);  // no filter
    for (uint32_t x = 0; x < width; x++) {
      const size_t at = static_cast<size_t>(y) * width + x;
      // Pixels beyond the end of rgb come out black.
      const uint32_t c = at < rgb.size() ? rgb[at] : 0;
      raw.push_back(static_cast<uint8_t>(c >> 16));
      raw.push_back(static_cast<uint8_t>(c >> 8));
      raw.push_back(static_cast<uint8_t>(c));
    }
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  uint32_t s1 = 1, s2 = 0;
  // Adler-32 over the uncompressed rows, reduced at each byte so the sums cannot overflow.
  for (uint8_t b : raw) s1 = (s1 + b) % 65521, s2 = (s2 + s1) % 65521;
  size_t at = 0;
  // A stored block holds at most 65535 bytes, so 70000 go out as 65535 and 4465. The loop runs
  // once even for no rows, because the stream needs a final block.
  do {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    // The length's complement must follow it in a stored block.
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  be32(z, s2 << 16 | s1);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  // Eight bits per sample, colour type 2 for RGB, then the standard compression and filter methods
  // and no interlace.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}
