/*
 * Turns the clip rectangle of the current window into a TGA image in memory and writes it to a
 * file. tgasize gives the size of the buffer that maketga fills with a header, a palette for
 * indexed windows and the pixels from readrectpixels. These read the global curwindow, so it must
 * stay the same from one call to the next.
 */
#include "lib/gfx/tga.h"

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

namespace {

constexpr int32_t kHeaderBytes = 18;
constexpr int32_t kMapBytes = 768;

int32_t pixelbytes(int32_t depth) { return (depth + 7) / 8; }
bool indexed() { return curwindow.depth <= 8; }

int32_t clipwidth() {
  const int32_t w = curwindow.x1 - curwindow.x0;
  return w > 0 ? w : 0;
}
int32_t clipheight() {
  const int32_t h = curwindow.y1 - curwindow.y0;
  return h > 0 ? h : 0;
}

void put16(uint8_t* p, int32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

int32_t tgasize() {
  // Worked out in 64 bits so the limit test sees the true size: 640 x 480 at 16 bits is 614400 +
  // 18 = 614418.
  const int64_t n = int64_t(clipwidth()) * clipheight() * pixelbytes(curwindow.depth) + kHeaderBytes +
                    (indexed() ? kMapBytes : 0);
  return n <= INT32_MAX ? int32_t(n) : 0;
}

void readrectpixels(int32_t x, int32_t y, int32_t width, int32_t rows, void* destination) {
  auto* out = static_cast<uint8_t*>(destination);
  const int32_t depth = curwindow.depth;
  const int32_t n = pixelbytes(depth);
  for (int32_t j = 0; j < rows; j++) {
    for (int32_t i = 0; i < width; i++) {
      uint32_t p = getpixel(x + i, y + j);
      // The lowest green bit is lost: 0xFFFF becomes 0x7FFF.
      if (depth == 16) p = (p >> 1 & 0x7FE0) | (p & 0x1F);
      for (int32_t b = 0; b < n; b++) *out++ = uint8_t(p >> (8 * b));
    }
  }
}

void maketga(void* buffer) {
  auto* p = static_cast<uint8_t*>(buffer);
  const bool map = indexed();
  const int32_t w = clipwidth(), h = clipheight();
  p[0] = 0;
  p[1] = map ? 1 : 0;
  p[2] = map ? 1 : 2;
  put16(p + 3, 0);
  put16(p + 5, map ? 256 : 0);
  p[7] = map ? 24 : 0;
  put16(p + 8, curwindow.x0);
  // TGA measures the origin from the bottom: height 480 and y1 100 give 380.
  put16(p + 10, curwindow.height - curwindow.y1);
  put16(p + 12, w);
  put16(p + 14, h);
  p[16] = uint8_t(pixelbytes(curwindow.depth) * 8);
  // Bit 5 says the top row comes first, as readrectpixels delivers it.
  p[17] = 0x20;
  p += kHeaderBytes;
  if (map) {
    for (int i = 0; i < 256; i++, p += 3) {
      p[0] = uint8_t(screenpalette[i]);
      p[1] = uint8_t(screenpalette[i] >> 8);
      p[2] = uint8_t(screenpalette[i] >> 16);
    }
  }
  readrectpixels(curwindow.x0, curwindow.y0, w, h, p);
}

int32_t savescreentga(const char* name) {
  const int32_t size = tgasize();
  void* buffer = galloc(size);
  if (!buffer) return 0;
  maketga(buffer);
  alignas(ImageWindow) uint8_t state[kWindowStateSize];
  savewindowstate(state);
  // The pixels are already copied, and the saved window state is put back once the file is
  // written.
  unlockdisplay();
  const int32_t written = savefile0(name, buffer, size);
  restorewindowstate(state);
  gfree(buffer);
  return written;
}
