/*
 * Draws into the pixel memory of the current window: filled rectangles, lines, single and blended
 * pixels, plus a table remap over raw 8-bit rows. The window functions read curwindow at the time
 * of the call, so the intended window must be current first. They clip before forming an address,
 * because pixeladdress does no check of its own. Lines pass through clipline once and then write
 * directly at 8, 15 and 16 bits; other depths go through putpixel, which clips again.
 */
#include "lib/gfx/draw.h"

#include <cstring>
#include <utility>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/memcopy.h"

namespace {

// Longest line drawn through putpixel (depths other than 8, 15 and 16).
constexpr int32_t kLineCap = 1999;

using Rect = ClipRect;
inline Rect cliprect() { return currentclip(); }

// Repeats one pixel value across 32 bits for fillmem32: at 4 bits, 5 becomes 0x55555555; at 16
// bits, 0x1234 becomes 0x12341234. A 24-bit pixel does not repeat within 32 bits, so fillrect
// writes those bytes itself.
uint32_t fillpattern(int32_t depth, uint32_t pixel) {
  switch (depth) {
    case 4: return (pixel & 15) * 0x11111111u;
    case 8: return (pixel & 255) * 0x01010101u;
    case 15:
    case 16: return (pixel & 0xFFFF) * 0x00010001u;
    default: return pixel;
  }
}

inline uint8_t* pixeladdress(int32_t x, int32_t y) { return curwindow.base + curwindow.rowrun[y] + curwindow.colrun[x]; }

inline void store16(uint8_t* p, uint32_t v) {
  const uint16_t w = uint16_t(v);
  std::memcpy(p, &w, 2);
}
inline uint32_t load16(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}

}  // namespace

void fillrect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t pixel) {
  if (width <= 0 || height <= 0) return;
  const Rect c = cliprect();
  // The sums are taken in 64 bits so that x plus a huge width cannot wrap. With a clip starting at
  // 0, x = -5 and width 10 leave columns 0 to 4, a count of 5.
  const int64_t fx0 = x < c.x0 ? c.x0 : x, fy0 = y < c.y0 ? c.y0 : y;
  const int64_t fx1 = int64_t(x) + width > c.x1 ? c.x1 : int64_t(x) + width;
  const int64_t fy1 = int64_t(y) + height > c.y1 ? c.y1 : int64_t(y) + height;
  if (fx0 >= fx1 || fy0 >= fy1) return;
  const int32_t count = int32_t(fx1 - fx0);
  const uint32_t pattern = fillpattern(curwindow.depth, pixel);
  for (int32_t row = int32_t(fy0); row < fy1; row++) {
    uint8_t* p = pixeladdress(int32_t(fx0), row);
    switch (curwindow.depth) {
      case 4: fillmem32(p, count / 2, pattern); break;
      case 8: fillmem32(p, count, pattern); break;
      case 15:
      case 16: fillmem32(p, count * 2, pattern); break;
      case 32: fillmem32(p, count * 4, pattern); break;
      case 24:
        for (int32_t i = 0; i < count; i++, p += 3) {
          p[0] = uint8_t(pixel);
          p[1] = uint8_t(pixel >> 8);
          p[2] = uint8_t(pixel >> 16);
        }
        break;
      default: return;
    }
  }
}

int clipline(int32_t* px0, int32_t* py0, int32_t* px1, int32_t* py1) {
  const Rect c = cliprect();
  // 64-bit, so that the products cannot overflow for any coordinates.
  int64_t x0 = *px0, y0 = *py0, x1 = *px1, y1 = *py1;
  auto in = [&](int64_t x, int64_t y) { return x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1; };
  if (in(x0, y0) && in(x1, y1)) return 1;
  if ((x0 >= c.x1 && x1 >= c.x1) || (x0 < c.x0 && x1 < c.x0) || (y0 >= c.y1 && y1 >= c.y1) ||
      (y0 < c.y0 && y1 < c.y0))
    return 0;
  if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
  if (x0 < c.x0 && x0 != x1) {
    y0 += (y1 - y0) * (c.x0 - x0) / (x1 - x0);
    x0 = c.x0;
  }
  // The new y is taken at the edge c.x1, while the end point moves to the last inside column. With
  // x clipped to 0..10, (0,0)-(20,10) gives y1 = 10 * 10 / 20 = 5 and x1 = 9.
  if (x1 >= c.x1 && x1 != x0) {
    y1 = y0 + (y1 - y0) * (c.x1 - x0) / (x1 - x0);
    x1 = c.x1 - 1;
  }
  if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
  if (y0 < c.y0 && y0 != y1) {
    x0 += (x1 - x0) * (c.y0 - y0) / (y1 - y0);
    y0 = c.y0;
  }
  if (y1 >= c.y1 && y1 != y0) {
    x1 = x0 + (c.y1 - y0) * (x1 - x0) / (y1 - y0);
    y1 = c.y1 - 1;
  }
  // Every stored value lies between the original end points.
  *px0 = int32_t(x0), *py0 = int32_t(y0), *px1 = int32_t(x1), *py1 = int32_t(y1);
  // A line that passes outside a corner gets through the tests above and can still end outside, so
  // the final points are checked.
  return in(x0, y0) && in(x1, y1) ? 1 : 0;
}

int plotline(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) {
  if (!clipline(&x0, &y0, &x1, &y1)) return 0;
  const int32_t depth = curwindow.depth;
  int32_t left = kLineCap;
  // The 8, 15 and 16-bit writes skip the clip test: both ends are inside the rectangle after
  // clipline, so the pixels between them are too.
  auto plot = [&](int32_t x, int32_t y) {
    if (depth == 8) {
      curwindow.base[curwindow.rowrun[y] + x] = uint8_t(pixel);
    } else if (depth == 15 || depth == 16) {
      store16(curwindow.base + curwindow.rowrun[y] + 2 * x, pixel);
    } else {
      if (left <= 0) return false;
      left--;
      putpixel(x, y, pixel);
    }
    return true;
  };
  int32_t dx = x1 - x0, dy = y1 - y0;
  const int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (ady < adx) {
    if (dx < 0) std::swap(x0, x1), std::swap(y0, y1), dy = -dy;
    const int32_t sy = dy < 0 ? -1 : 1;
    // The error starts at half the longer side, and y steps when it falls below zero. From (0,0)
    // to (4,1) it runs 2, 1, 0, -1, so the step to row 1 comes after x = 2.
    int32_t err = adx / 2;
    for (int32_t x = x0, y = y0; x <= x1; x++) {
      if (!plot(x, y)) break;
      err -= ady;
      if (err < 0) y += sy, err += adx;
    }
  } else {
    if (dy < 0) std::swap(x0, x1), std::swap(y0, y1), dx = -dx;
    const int32_t sx = dx < 0 ? -1 : 1;
    int32_t err = ady / 2;
    for (int32_t y = y0, x = x0; y <= y1; y++) {
      if (!plot(x, y)) break;
      err -= adx;
      if (err < 0) x += sx, err += ady;
    }
  }
  return 1;
}

void putpixel(int32_t x, int32_t y, uint32_t pixel) {
  const Rect c = cliprect();
  if (x < c.x0 || x >= c.x1 || y < c.y0 || y >= c.y1) return;
  uint8_t* p = pixeladdress(x, y);
  switch (curwindow.depth) {
    case 4: *p = x & 1 ? uint8_t((*p & 0x0F) | (pixel & 15) << 4) : uint8_t((*p & 0xF0) | (pixel & 15)); break;
    case 8: *p = uint8_t(pixel); break;
    case 15:
    case 16: store16(p, pixel); break;
    case 24:
      p[0] = uint8_t(pixel);
      p[1] = uint8_t(pixel >> 8);
      p[2] = uint8_t(pixel >> 16);
      break;
    case 32: std::memcpy(p, &pixel, 4); break;
    default: break;
  }
}

void blendpixel(int32_t x, int32_t y, uint32_t colour) {
  const Rect c = cliprect();
  if (x < c.x0 || x >= c.x1 || y < c.y0 || y >= c.y1) return;
  const uint32_t a = colour >> 24;
  const uint32_t sr = colour >> 16 & 255, sg = colour >> 8 & 255, sb = colour & 255;
  if (curwindow.depth == 16 && curwindow.hwtarget == 0) {
    if (a < 0x10) return;
    uint8_t* p = pixeladdress(x, y);
    if (a >= 0xFC) {
      store16(p, (sr >> 3) << 11 | (sg >> 2) << 5 | sb >> 3);
      return;
    }
    const uint32_t d = load16(p);
    // Taken to 8 bits before packing, so no component spills into the next.
    auto mix = [&](uint32_t s, uint32_t d8) {
      // The source is added unscaled, so the colour must already be multiplied by its alpha. With
      // a = 128, s = 100 and d8 = 200 the sum is 100 + (200 * 127 >> 8) = 199.
      const uint32_t v = s + ((d8 * (255 - a)) >> 8);
      return v > 255 ? 255u : v;
    };
    const uint32_t r = mix(sr, (d >> 11 & 31) << 3), g = mix(sg, (d >> 5 & 63) << 2), b = mix(sb, (d & 31) << 3);
    store16(p, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    return;
  }
  if (a == 0) return;
  if (a == 255) {
    putpixel(x, y, rgbtopixel(colour));
    return;
  }
  const uint32_t dst = pixeltorgb(getpixel(x, y));
  const uint32_t f = (256 - a) * 256;
  auto mix = [&](uint32_t s, uint32_t d) {
    const uint32_t t = d * f;
    const uint32_t v = s + (t >> 16) + (t >> 15 & 1);
    return v > 255 ? 255u : v;
  };
  const uint32_t da = dst >> 24;
  const uint32_t na = 255 - (255 - a) * (255 - da) / 255;
  const uint32_t out = na << 24 | mix(sr, dst >> 16 & 255) << 16 | mix(sg, dst >> 8 & 255) << 8 | mix(sb, dst & 255);
  putpixel(x, y, rgbtopixel(out));
}

void maskremap8(const uint8_t* table, const uint8_t* mask, uint8_t* destination, int32_t maskbytes,
                int32_t rows, int32_t maskextra, int32_t destinationextra) {
  if (maskbytes <= 0 || rows <= 0) return;
  for (int32_t r = 0; r < rows; r++) {
    for (int32_t i = 0; i < maskbytes; i++) {
      const uint8_t m = *mask++;
      // The nibble picks one of 16 rows of 256 and the old pixel the column: mask 0x3F over pixels
      // 10 and 20 reads entries 778 and 3860. Row 0 has to map each pixel to itself if a zero
      // nibble is to leave it alone.
      destination[0] = table[(m >> 4) * 256 + destination[0]];
      destination[1] = table[(m & 15) * 256 + destination[1]];
      destination += 2;
    }
    mask += maskextra;
    destination += destinationextra;
  }
}
