/*
 * Stretches shapes into the current window by picking the nearest source pixel, and supplies the
 * span loops that copy, remap, shade or blend one row. A step table holds a source element offset
 * for each destination pixel, so a table built once per strip of columns serves every row of that
 * strip. stretchshape clips, converts the shape when its type differs, fills the table and calls
 * one span per row. The spans read their source and steps from shared state, so setspansource must
 * run before them, and stretchshape replaces what it set. They do no clipping themselves.
 */
#include "lib/gfx/scaleblit.h"

#include <cstring>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/pixmem.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"

int32_t steptable[kStepTableSize];

// Entries 0..7 follow the game palette's layout; the rest of the layout
// is not known here, so those shade to black.
const uint8_t shadetable[256] = {0, 0x9E, 0x6E, 0x7E, 0x2E, 0xBE, 0x3E, 0x08};
const uint8_t* spanremaptable = defaultremap;

namespace {

const uint8_t* gSpanSource = nullptr;
const int32_t* gSpanSteps = steptable;
// Rows are picked by source pixel; while this is null spanblend draws nothing.
const uint8_t* const* gBlendRows = nullptr;
// Nibble of the first destination pixel of a 4-bit span.
int32_t gSpanPhase = 0;


// The span loop: f(source element address, destination pixel address).
template <int SrcBytes, int DstBytes, typename F>
inline void span(int32_t destination, int32_t source, int32_t count, F f) {
  // Both offsets are in bytes, while the step entries count elements and are scaled by SrcBytes
  // here.
  uint8_t* d = curwindow.base + destination;
  const uint8_t* s = gSpanSource + source;
  for (int32_t i = 0; i < count; i++, d += DstBytes) f(s + int64_t(gSpanSteps[i]) * SrcBytes, d);
}

// 4-bit windows: elements and destination pixels are nibbles.
void spancopy4(int32_t destination, int32_t source, int32_t count) {
  uint8_t* d = curwindow.base + destination;
  const uint8_t* s = gSpanSource + source;
  for (int32_t i = 0; i < count; i++) {
    const int32_t e = gSpanSteps[i];
    // Even elements sit in the low nibble: element 5 is the high nibble of byte 2.
    const uint8_t v = uint8_t(s[e >> 1] >> ((e & 1) * 4) & 15);
    const int32_t n = gSpanPhase + i;
    const int shift = (n & 1) * 4;
    // Merges into the byte so the neighbouring pixel survives, which matters at the odd ends of a
    // span.
    d[n >> 1] = uint8_t((d[n >> 1] & ~(15 << shift)) | v << shift);
  }
}


inline int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Steps through the source in 16.16 and stores whole element offsets: u 0x4000 with du 0x8000
// gives 0, 0, 1, 1. The running sums are 64-bit so that long spans cannot wrap them.
void buildsteptable(int32_t* table, int32_t u, int32_t v, int32_t du, int32_t dv, int32_t stride, int32_t count) {
  if (!table || count <= 0) return;
  // An odd count is rounded up, so a count of 5 writes 6 entries and the table needs room for
  // them.
  const int32_t n = (count + 1) & ~1;
  int64_t uu = u, vv = v;
  for (int32_t i = 0; i < n; i++, uu += du, vv += dv) table[i] = int32_t((vv >> 16) * stride + (uu >> 16));
}

// Only the pointers are kept, so the source and steps must outlive the spans that use them. Null
// steps select steptable.
void setspansource(const void* source, const int32_t* steps) {
  gSpanSource = static_cast<const uint8_t*>(source);
  gSpanSteps = steps ? steps : steptable;
}

void setblendtable(const uint8_t* const* table) { gBlendRows = table; }

// ---- Spans ------------------------------------------------------------------------

void spancopy8(int32_t d, int32_t s, int32_t n) {
  span<1, 1>(d, s, n, [](const uint8_t* e, uint8_t* p) { *p = *e; });
}
void spancopy16(int32_t d, int32_t s, int32_t n) {
  span<2, 2>(d, s, n, [](const uint8_t* e, uint8_t* p) { std::memcpy(p, e, 2); });
}
void spancopy24(int32_t d, int32_t s, int32_t n) {
  span<3, 3>(d, s, n, [](const uint8_t* e, uint8_t* p) { std::memcpy(p, e, 3); });
}
void spancopy32(int32_t d, int32_t s, int32_t n) {
  span<4, 4>(d, s, n, [](const uint8_t* e, uint8_t* p) { std::memcpy(p, e, 4); });
}
void spanindex16(int32_t d, int32_t s, int32_t n) {
  span<1, 2>(d, s, n, [](const uint8_t* e, uint8_t* p) { st16(p, clut16table[*e]); });
}
void spantrans8(int32_t d, int32_t s, int32_t n) {
  span<1, 1>(d, s, n, [](const uint8_t* e, uint8_t* p) {
    if (*e != 255) *p = *e;
  });
}
// Zero is the transparent value here, unlike the 255 of the 8-bit spans.
void spantrans16(int32_t d, int32_t s, int32_t n) {
  span<2, 2>(d, s, n, [](const uint8_t* e, uint8_t* p) {
    if (ld16(e)) std::memcpy(p, e, 2);
  });
}
void spantrans32(int32_t d, int32_t s, int32_t n) {
  span<4, 4>(d, s, n, [](const uint8_t* e, uint8_t* p) {
    // All four bytes must be zero to skip a pixel, so black with a nonzero fourth byte is still
    // drawn.
    if (e[0] | e[1] | e[2] | e[3]) std::memcpy(p, e, 4);
  });
}
void spanremap(int32_t d, int32_t s, int32_t n) {
  span<1, 1>(d, s, n, [](const uint8_t* e, uint8_t* p) { *p = spanremaptable[*e]; });
}
void spanremaptrans(int32_t d, int32_t s, int32_t n) {
  span<1, 1>(d, s, n, [](const uint8_t* e, uint8_t* p) {
    // Transparency is tested before remapping, so an index that remaps to 255 is still written;
    // spanremapshade tests the remapped value instead.
    if (*e != 255) *p = spanremaptable[*e];
  });
}
void spanshade(int32_t d, int32_t s, int32_t n) {
  span<1, 1>(d, s, n, [](const uint8_t* e, uint8_t* p) {
    // 254 darkens the pixel already in the window through shadetable, and 255 leaves it alone.
    if (*e < 254)
      *p = *e;
    else if (*e == 254)
      *p = shadetable[*p];
  });
}
void spanremapshade(int32_t d, int32_t s, int32_t n) {
  span<1, 1>(d, s, n, [](const uint8_t* e, uint8_t* p) {
    const uint8_t v = spanremaptable[*e];
    if (v < 254)
      *p = v;
    else if (v == 254)
      *p = shadetable[*p];
  });
}
void spanblend(int32_t d, int32_t s, int32_t n) {
  if (!gBlendRows) return;
  span<1, 1>(d, s, n, [](const uint8_t* e, uint8_t* p) {
    // The source picks the row and the window's pixel the entry in it; a null row leaves the pixel
    // unchanged.
    if (const uint8_t* row = gBlendRows[*e]) *p = row[*p];
  });
}
void spanindex16trans(int32_t d, int32_t s, int32_t n) {
  span<1, 2>(d, s, n, [](const uint8_t* e, uint8_t* p) {
    if (*e != 255) st16(p, clut16table[*e]);
  });
}
void spanindex16shade(int32_t d, int32_t s, int32_t n) {
  span<1, 2>(d, s, n, [](const uint8_t* e, uint8_t* p) {
    const uint32_t v = ld16(p);
    if (*e <= 252)
      st16(p, clut16table[*e]);
    else if (*e == 253)
      st16(p, v - ((v >> 2) & 0x39E7));
    else if (*e == 254)
      st16(p, (v >> 1) & 0x7BEF);
  });
}

// ---- Scaled blit --------------------------------------------------------------------

void stretchshape(const void* shape, int32_t x, int32_t y, int32_t width, int32_t height) {
  // A negative size mirrors the shape along that axis, still covering the area from x, y
  // rightwards and down. Zero is refused because the sizes are divisors below.
  if (width == 0 || height == 0 || !shapeusable(shape)) return;
  const int32_t depth = curwindow.depth;
  SpanRenderer copy;
  switch (depth) {
    case 4: copy = spancopy4; break;
    case 8: copy = spancopy8; break;
    case 15:
    case 16: copy = spancopy16; break;
    case 24: copy = spancopy24; break;
    case 32: copy = spancopy32; break;
    default: return;
  }
  const ImageWindow& w = curwindow;
  if (!w.base || !w.rowrun || !w.colrun) return;
  // The window's clip rectangle may reach past its bitmap, so it is cut to the bitmap first.
  int32_t cx0 = w.x0 < 0 ? 0 : w.x0, cy0 = w.y0 < 0 ? 0 : w.y0;
  int32_t cx1 = w.x1 > w.width ? w.width : w.x1, cy1 = w.y1 > w.height ? w.height : w.y1;
  const int64_t aw = width < 0 ? -int64_t(width) : width, ah = height < 0 ? -int64_t(height) : height;
  if (x >= cx1 || y >= cy1 || x + aw <= cx0 || y + ah <= cy0 || cx0 >= cx1 || cy0 >= cy1) return;

  const uint8_t* src = static_cast<const uint8_t*>(shape);
  ShapeHeader* made = nullptr;
  SpanRenderer spanfn = copy;
  if (shapetype(shape) != w.type) {
    if (shapeclass(shapetype(shape)) == 1 && depth == 16) {
      const uint16_t* t = getclut16ptr(shape, clut16table);
      // spanindex16 reads only clut16table, so the shape's own colours are copied there and stay
      // after the call.
      if (t != clut16table) std::memcpy(clut16table, t, sizeof clut16table);
      spanfn = spanindex16;
    } else {
      made = convshp(shape, w.type, 0, 0);
      if (!made) return;
      src = reinterpret_cast<const uint8_t*>(made);
    }
  }

  const int32_t sw = shapewidth(src), sh = shapeheight(src), stride = shaperowbytes(src);
  // Steps carry the sign of the size, and starting half a step in samples pixel centres. Four
  // columns drawn at width -4 give a step of -0x10000 and a start of 0x38000, so columns 3, 2, 1,
  // 0 are read.
  const int64_t sx = (int64_t(sw) << 16) / width, sy = (int64_t(sh) << 16) / height;
  int64_t u = sx / 2, v = sy / 2;
  if (width < 0) u += int64_t(sw) << 16;
  if (height < 0) v += int64_t(sh) << 16;

  const int64_t left = x > cx0 ? x : cx0, top = y > cy0 ? y : cy0;
  const int64_t right = x + aw < cx1 ? x + aw : cx1, bottom = y + ah < cy1 ? y + ah : cy1;
  // Skips the source covered by clipped pixels, so clipping does not shift the picture.
  u += (left - x) * sx;
  v += (top - y) * sy;
  const int32_t cols = int32_t(right - left), rows = int32_t(bottom - top);

  setspansource(src + 16, steptable);
  // Strips no wider than steptable let a blit of any width through; each restarts from the exact
  // u, so no error builds up between them.
  for (int32_t off = 0; off < cols; off += kStepTableSize) {
    const int32_t n = cols - off < kStepTableSize ? cols - off : kStepTableSize;
    const int64_t u0 = u + off * sx;
    // Within the shape u0 fits 32 bits; outside it the entries are clamped.
    buildsteptable(steptable, int32_t(clamp(u0, INT32_MIN, INT32_MAX)), 0, int32_t(sx), 0, sw, n);
    // A size far beyond the shape's (a step that truncates to 0) or a
    // mirrored start can name the column past the edge: keep to the shape.
    for (int32_t i = 0; i < n; i++) steptable[i] = int32_t(clamp(steptable[i], 0, sw - 1));
    const int32_t column = int32_t(left) + off;
    // In 4-bit windows a byte offset cannot tell which nibble comes first, so the column's parity
    // is passed separately.
    gSpanPhase = column & 1;
    int64_t vv = v;
    for (int32_t r = 0; r < rows; r++, vv += sy) {
      // The row is clamped for the same reason as the columns.
      const int64_t row = clamp(vv >> 16, 0, sh - 1);
      spanfn(w.rowrun[top + r] + w.colrun[column], int32_t(row * stride), n);
    }
  }
  if (made) freemem(made);
}

void stretchshapehot(const void* shape, int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t sw = shapewidth(shape), sh = shapeheight(shape);
  if (!shape || sw <= 0 || sh <= 0 || width == 0 || height == 0) return;
  // Rounded products of the hot spot and the 16.16 scale.
  auto moved = [](int32_t at, int32_t hot, int32_t size, int32_t extent) {
    const int64_t mag = ((size < 0 ? -int64_t(size) : size) << 16) / extent;
    // Mirroring puts the hot spot at its distance from the opposite edge. With extent 10 and hot
    // 3, size 20 moves the start back by 6 and size -20 by 14.
    const int64_t by = size < 0 ? extent - hot : hot;
    return int32_t(clamp(at - ((by * mag + 0x8000) >> 16), INT32_MIN, INT32_MAX));
  };
  stretchshape(shape, moved(x, shapehotx(shape), width, sw), moved(y, shapehoty(shape), height, sh), width, height);
}

// Uses the position stored in the shape as the top-left corner, unscaled and without the hot spot.
void stretchshapepos(const void* shape, int32_t width, int32_t height) {
  stretchshape(shape, shapexpos(shape), shapeypos(shape), width, height);
}
// The wh forms differ only in argument order, so negative sizes mirror here too.
void stretchshapewh(int32_t width, int32_t height, const void* shape, int32_t x, int32_t y) {
  stretchshape(shape, x, y, width, height);
}
void stretchshapehotwh(int32_t width, int32_t height, const void* shape, int32_t x, int32_t y) {
  stretchshapehot(shape, x, y, width, height);
}
void stretchshapeposwh(int32_t width, int32_t height, const void* shape) { stretchshapepos(shape, width, height); }
