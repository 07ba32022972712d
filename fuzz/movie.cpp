// Movie files of any content: their video chunks decode into frames of the
// size the first one names (at most 640 x 480, as the player takes them)
// or are refused with a reason, and every decoded frame converts into a
// 64 x 64 window at the tile offsets the player uses, all within their
// buffers. The input is also taken whole as one coded frame of 32 x 32.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/pc/dct.h"
#include "lib/gfx/imagewin.h"
#include "lib/sys/mem.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

ImageWindow* g_window = nullptr;

bool setup() {
  if (!initmemmanlimit(1000, 16 << 20) || !initrow()) return false;
  g_window = makewindow(64, 64, 16, 0);
  return g_window != nullptr;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool known(int32_t r) { return r <= Dct_kOk && r >= Dct_kBadArgument; }

void convert(const std::vector<uint32_t>& image, int32_t w, int32_t h) {
  setwindow(g_window);
  for (int32_t y = 0; y < h; y += 64)
    for (int32_t x = 0; x < w; x += 64) require(Dct_ConvertRows(image.data(), -x, -y, w, h, 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  if (!ready || size > (1u << 20)) return 0;
  {
    // Whole as a coded frame: two macroblocks wide, two high.
    std::vector<uint32_t> image(16 * 32);
    std::vector<uint16_t> tokens(32 * 32);
    int32_t blocks = -1;
    const int32_t r = Dct_ExpandTokens(data, size, 24, tokens.data(), tokens.size(), &blocks);
    require(known(r) && blocks >= 0 && blocks <= 24);
  }
  int32_t w = 0, h = 0;
  std::vector<uint32_t> image;
  std::vector<uint16_t> tokens;
  for (size_t at = 0; at + 8 <= size;) {
    const uint32_t n = le32(data + at + 4);
    if (n < 8 || n > size - at) break;
    if (std::memcmp(data + at, "mTCD", 4) == 0) {
      DctChunkHeader hd;
      if (w == 0 && Dct_ReadHeader(data + at, n, &hd) == Dct_kOk && hd.width <= 640 && hd.height <= 480) {
        w = hd.width;
        h = hd.height;
        image.assign(size_t(w / 2) * size_t(h), 0);
        tokens.assign(size_t(w) * size_t(h), 0);
      }
      if (w) {
        const int32_t r = Dct_DecodeFrame(data + at, n, image.data(), w, h, tokens.data(), tokens.size());
        require(known(r));
        if (r == Dct_kOk) convert(image, w, h);
      }
    }
    at += n;
  }
  return 0;
}
