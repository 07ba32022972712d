// Windows and shapes for the blit tests: windows filled with a sentinel,
// shapes built by the shape writer into blocks of their own, and pixel
// access by depth and type worked out from the formats themselves.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"
#include "tests/gfx/gfxfixture.h"
#include "tools/lib/shapewriter.h"

namespace {

// Bytes of one pixel of a depth or type (0 for 4-bit).
inline int pixelbytes(int bits) { return bits == 4 ? 0 : (bits == 15 ? 2 : bits / 8); }

class BlitTest : public GfxTest {
 protected:
  ImageWindow* window(int32_t w, int32_t h, int32_t depth, uint8_t fill = 0xEE) {
    ImageWindow* win = makewindow(w, h, depth, 0);
    EXPECT_NE(win, nullptr);
    if (!win) return nullptr;
    std::memset(win->base + 16, fill, size_t(win->pitch) * size_t(h));
    setwindow(win);
    windows_.push_back(win);
    return win;
  }

  // The pixel value at (x, y) of a window, read straight from its bytes.
  static uint32_t px(const ImageWindow* w, int x, int y) {
    const uint8_t* row = w->base + 16 + y * w->pitch;
    switch (w->depth) {
      case 4: return x & 1 ? row[x / 2] >> 4 : row[x / 2] & 15;
      case 8: return row[x];
      case 15:
      case 16: return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
      case 24: return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
      default: {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
      }
    }
  }
  static void setpx(ImageWindow* w, int x, int y, uint32_t v) {
    uint8_t* row = w->base + 16 + y * w->pitch;
    if (w->depth == 4) {
      uint8_t* p = row + x / 2;
      *p = x & 1 ? uint8_t((*p & 15) | v << 4) : uint8_t((*p & 0xF0) | (v & 15));
      return;
    }
    for (int b = 0; b < pixelbytes(w->depth); b++) row[x * pixelbytes(w->depth) + b] = uint8_t(v >> (8 * b));
  }

  // A shape of the type with the pixel values given row after row, in a
  // block of its own. Returns its header.
  uint8_t* shape(uint8_t type, int w, int h, const std::vector<uint32_t>& pixels,
                 std::vector<ShapeAttachmentDesc> attachments = {}, int16_t hotx = 0, int16_t hoty = 0,
                 uint16_t xpos = 0, uint16_t ypos = 0) {
    const int bits = shapebits(type), rowbytes = shaperowbytesof(type, w);
    std::vector<uint8_t> bytes(size_t(rowbytes) * size_t(h), 0);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint32_t v = pixels[size_t(y * w + x)];
        uint8_t* p = bytes.data() + y * rowbytes;
        if (bits == 4) {
          p[x / 2] |= uint8_t(x & 1 ? (v & 15) << 4 : v & 15);
        } else {
          for (int b = 0; b < pixelbytes(bits); b++) p[x * pixelbytes(bits) + b] = uint8_t(v >> (8 * b));
        }
      }
    ShapeDesc d{{'s', 'h', 'p', ' '}, type, uint16_t(w), uint16_t(h), hotx, hoty, xpos, ypos, bytes, attachments};
    int32_t at = 0;
    uint8_t* block = inblock(shapeelement(d, &at), "shape");
    blocks_.push_back(block);
    return block + at;
  }

  // A full 256-entry 32-bit palette attachment.
  static ShapeAttachmentDesc argbpalette(const std::vector<std::pair<int, uint32_t>>& set) {
    std::vector<uint8_t> e(256 * 4, 0);
    for (auto [i, c] : set)
      for (int b = 0; b < 4; b++) e[size_t(i * 4 + b)] = uint8_t(c >> (8 * b));
    return palettebody(ATT_PALARGB, 256, e);
  }

  void TearDown() override {
    unlockdisplay();
    for (ImageWindow* w : windows_) removewindow(w);
    for (uint8_t* b : blocks_) freemem(b);
    GfxTest::TearDown();
  }

  std::vector<ImageWindow*> windows_;
  std::vector<uint8_t*> blocks_;
};

}  // namespace
