/*
 * Clips textured polygons to the current window's clip rectangle, one edge per call, and draws
 * rows of texels with nearest or filtered sampling. The span renderers read the texture and its
 * steps from texspan, which must be set up before a table entry is called. Filtered drawing looks
 * up a shape's rows in the shared texrowtable, mixes four texels through filterkernel and blends
 * the result into the window. scaleshapefiltered converts the shape to 32 bits where needed and
 * draws it as one filtered span per row.
 */
#include "lib/gfx/texspan.h"

#include <utility>

#include "lib/gfx/draw.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/palette.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/pixmem.h"
#include "lib/gfx/scaleblit.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"

TexSpanState texspan = {};
float recipfloat[kRecipEntries];
// buildtexrows fills the rows in groups of four, so a height of kTexRows may write up to three
// entries more.
int32_t texrowtable[kTexRows + 3];
int32_t texrowbytes = -1;
int32_t texrowcount = 0;
const uint32_t* texpalette = nullptr;

// Weights in eighths for the texel, its right neighbour, the one below and the one diagonally
// below, indexed by vertical eighth x 8 + horizontal eighth. Each row adds up to 8, which keeps
// the sums in filterkernel within a byte: entry 9, one eighth right and down, is 6, 1, 1, 0.
const uint8_t filterweights[64][4] = {
    {8, 0, 0, 0}, {7, 1, 0, 0}, {6, 2, 0, 0}, {5, 3, 0, 0}, {4, 4, 0, 0}, {3, 5, 0, 0}, {2, 6, 0, 0}, {1, 7, 0, 0},
    {7, 0, 1, 0}, {6, 1, 1, 0}, {5, 2, 1, 0}, {4, 3, 1, 0}, {4, 4, 0, 0}, {3, 4, 0, 1}, {2, 5, 0, 1}, {1, 6, 0, 1},
    {6, 0, 2, 0}, {5, 1, 2, 0}, {4, 2, 2, 0}, {4, 2, 1, 1}, {3, 3, 1, 1}, {2, 4, 1, 1}, {2, 4, 0, 2}, {1, 5, 0, 2},
    {5, 0, 3, 0}, {4, 1, 3, 0}, {4, 1, 2, 1}, {3, 2, 2, 1}, {2, 2, 2, 2}, {2, 3, 1, 2}, {1, 4, 1, 2}, {1, 4, 0, 3},
    {4, 0, 4, 0}, {4, 0, 4, 0}, {3, 1, 3, 1}, {2, 2, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 2}, {1, 3, 1, 3}, {0, 4, 0, 4},
    {3, 0, 5, 0}, {3, 0, 4, 1}, {2, 1, 4, 1}, {2, 1, 3, 2}, {2, 2, 2, 2}, {1, 2, 2, 3}, {1, 2, 1, 4}, {0, 3, 1, 4},
    {2, 0, 6, 0}, {2, 0, 5, 1}, {2, 0, 4, 2}, {1, 1, 4, 2}, {1, 1, 3, 3}, {1, 1, 2, 4}, {0, 2, 2, 4}, {0, 2, 1, 5},
    {1, 0, 7, 0}, {1, 0, 6, 1}, {1, 0, 5, 2}, {1, 0, 4, 3}, {0, 0, 4, 4}, {0, 1, 3, 4}, {0, 1, 2, 5}, {0, 1, 1, 6},
};

namespace {

// ---- Clipping ---------------------------------------------------------------

struct ClipArrays {
  PolyVertex v[kClipVertices];
  TexCoord t[kClipVertices];
};
// One set per edge, so the output of one clip call can be the input of the next without being
// overwritten. Results stay valid until the next call for the same edge.
ClipArrays gClipLeft, gClipRight, gClipTop, gClipBottom;

// a + (b - a) x t rounded, in 64 bits: the operands may be anywhere in the
// 32-bit range and the result lies between them.
inline int32_t lerp(int32_t a, int32_t b, int64_t t) {
  if (a == b) return a;
  return int32_t(a + (((int64_t(b) - a) * t + 0x8000) >> 16));
}

// t = (x - a) / (b - a) as a 16.16 fraction, quotient and remainder apart.
inline int64_t fraction(int64_t num, int64_t den) {
  if (den == 0) return 0;
  return (num / den) * 65536 + (num % den) * 65536 / den;
}

// ap and bp lie across the boundary, aq and bq along it. The clipper passes the inside vertex as a
// in both directions, so an edge shared by two polygons is cut at the same rounded point whichever
// way it is walked. A crossing that falls on a gives 0 and stores nothing, since a itself goes
// into the output.
template <bool Vertical>
int edge(const PolyVertex& a, const PolyVertex& b, const TexCoord& ta, const TexCoord& tb, PolyVertex* out,
         TexCoord* oc, int32_t boundary) {
  const int32_t ap = Vertical ? a.x : a.y, bp = Vertical ? b.x : b.y;
  const int32_t aq = Vertical ? a.y : a.x, bq = Vertical ? b.y : b.x;
  const int64_t t = fraction(int64_t(boundary) - ap, int64_t(bp) - ap);
  const int32_t q = lerp(aq, bq, t);
  if (boundary == ap && q == aq) return 0;
  if (Vertical) {
    *out = {boundary, q};
  } else {
    *out = {q, boundary};
  }
  *oc = {lerp(ta.u, tb.u, t), lerp(ta.v, tb.v, t)};
  return 1;
}

// One Sutherland-Hodgman pass: inside vertices are copied and a crossing is added where an edge
// changes side. On return the caller's pointers lead to out, ready for the next edge; with missing
// input they are left alone and the count is 0.
template <typename Inside>
int32_t clip(int32_t count, PolyVertex** vertices, TexCoord** coords, ClipArrays& out, Inside inside,
             bool vertical, int32_t boundary) {
  if (count <= 0 || !vertices || !coords || !*vertices || !*coords) return 0;
  const PolyVertex* v = *vertices;
  const TexCoord* t = *coords;
  int32_t n = 0;
  bool full = false;
  auto put = [&](const PolyVertex& p, const TexCoord& c) {
    if (n == kClipVertices) {
      full = true;
      return;
    }
    out.v[n] = p, out.t[n] = c, n++;
  };
  for (int32_t i = 0; i < count; i++) {
    const int32_t j = i + 1 == count ? 0 : i + 1;
    const bool in = inside(v[i]), nextin = inside(v[j]);
    PolyVertex p;
    TexCoord c;
    if (in) {
      put(v[i], t[i]);
      if (!nextin && (vertical ? edge<true>(v[i], v[j], t[i], t[j], &p, &c, boundary)
                               : edge<false>(v[i], v[j], t[i], t[j], &p, &c, boundary)))
        put(p, c);
    } else if (nextin) {
      if (vertical ? edge<true>(v[j], v[i], t[j], t[i], &p, &c, boundary)
                   : edge<false>(v[j], v[i], t[j], t[i], &p, &c, boundary))
        put(p, c);
    }
  }
  // More than the arrays hold: the polygon is refused rather than cut short.
  if (full) n = 0;
  *vertices = out.v;
  *coords = out.t;
  return n;
}

// ---- Span renderers ---------------------------------------------------------

inline const uint8_t* texel(uint32_t u, uint32_t v, int bytes) {
  // The coordinates are unsigned so that stepping may wrap, and turn signed here before the shift:
  // 0x00028000 is column 2, 0xFFFF0000 is column -1 and is held at 0.
  int32_t c = int32_t(u) >> 16, r = int32_t(v) >> 16;
  c = c < 0 ? 0 : (c >= texspan.width ? texspan.width - 1 : c);
  r = r < 0 ? 0 : (r >= texspan.height ? texspan.height - 1 : r);
  return texspan.pixels + int64_t(r) * texspan.rowbytes + int64_t(c) * bytes;
}

// f gets each texel and its destination pixel. Nothing is clipped here, so the caller must keep
// all n pixels inside the window. The bias is added once to v, before the first sample.
template <int Bytes, typename F>
inline void walk(uint32_t u, uint32_t v, uint8_t* d, int32_t n, F f) {
  if (!texspan.pixels || texspan.width <= 0 || texspan.height <= 0) return;
  v += uint32_t(texspan.vbias);
  for (int32_t i = 0; i < n; i++, d += Bytes, u += uint32_t(texspan.du), v += uint32_t(texspan.dv))
    f(texel(u, v, Bytes), d);
}

const uint8_t* const* gBlendTable = nullptr;

void span8copy(uint32_t u, uint32_t v, uint8_t* d, int32_t n) {
  walk<1>(u, v, d, n, [](const uint8_t* t, uint8_t* p) { *p = *t; });
}
void span8trans(uint32_t u, uint32_t v, uint8_t* d, int32_t n) {
  walk<1>(u, v, d, n, [](const uint8_t* t, uint8_t* p) {
    if (*t != 255) *p = *t;
  });
}
void span8shade(uint32_t u, uint32_t v, uint8_t* d, int32_t n) {
  walk<1>(u, v, d, n, [](const uint8_t* t, uint8_t* p) {
    if (*t < 254)
      *p = *t;
    else if (*t == 254)
      *p = shadetable[*p];
  });
}
// The destination's column and row come back from its address through the
// window's layout, so the filtered span can draw with its own clipping.
void span8filtered(uint32_t u, uint32_t v, uint8_t* d, int32_t n) {
  const ImageWindow& w = curwindow;
  if (!w.base || w.pitch <= 0 || !texspan.shape || shapetype(texspan.shape) != SHAPE_32BIT) return;
  if (!w.rowrun) return;
  // Taking off the start of row 0 leaves y x pitch + x, so with a pitch of 640 an offset of 1930
  // is row 3, column 10. This needs rows one pitch apart and one byte a pixel.
  const int64_t off = d - w.base - w.rowrun[0];
  if (off < 0) return;
  const int32_t y = int32_t(off / w.pitch), x = int32_t(off % w.pitch);
  filteredspan32(texspan.shape, int32_t(u), int32_t(v + uint32_t(texspan.vbias)), texspan.du, texspan.dv, x, y, n);
}
void span8remap(uint32_t u, uint32_t v, uint8_t* d, int32_t n) {
  walk<1>(u, v, d, n, [](const uint8_t* t, uint8_t* p) { *p = spanremaptable[*t]; });
}
void span8remaptrans(uint32_t u, uint32_t v, uint8_t* d, int32_t n) {
  walk<1>(u, v, d, n, [](const uint8_t* t, uint8_t* p) {
    if (*t != 255) *p = spanremaptable[*t];
  });
}
void span8remapshade(uint32_t u, uint32_t v, uint8_t* d, int32_t n) {
  walk<1>(u, v, d, n, [](const uint8_t* t, uint8_t* p) {
    // The tests look at the remapped value: a texel of 254 that maps to 10 is written as 10, and
    // one that maps to 254 darkens.
    const uint8_t r = spanremaptable[*t];
    if (r < 254)
      *p = r;
    else if (r == 254)
      *p = shadetable[*p];
  });
}
void span8blend(uint32_t u, uint32_t v, uint8_t* d, int32_t n) {
  if (!gBlendTable) return;
  walk<1>(u, v, d, n, [](const uint8_t* t, uint8_t* p) {
    if (const uint8_t* row = gBlendTable[*t]) *p = row[*p];
  });
}

template <int Bytes>
inline uint32_t load(const uint8_t* p) {
  uint32_t x = 0;
  for (int b = 0; b < Bytes; b++) x |= uint32_t(p[b]) << (8 * b);
  return x;
}
template <int Bytes>
void spancopy(uint32_t u, uint32_t v, uint8_t* d, int32_t n) {
  walk<Bytes>(u, v, d, n, [](const uint8_t* t, uint8_t* p) {
    for (int b = 0; b < Bytes; b++) p[b] = t[b];
  });
}
template <int Bytes>
void spankey(uint32_t u, uint32_t v, uint8_t* d, int32_t n) {
  walk<Bytes>(u, v, d, n, [](const uint8_t* t, uint8_t* p) {
    // The whole element is compared, so a 32-bit black texel with alpha, 0xFF000000, is drawn and
    // just an all-zero one is skipped.
    if (load<Bytes>(t) != 0)
      for (int b = 0; b < Bytes; b++) p[b] = t[b];
  });
}

// Filter terms: eighths built from shifted copies, each masked so that no
// bit crosses into the byte below.
inline uint32_t eighths(uint32_t t, int w) {
  const uint32_t h = t >> 1 & 0x7F7F7F7F, q = t >> 2 & 0x3F3F3F3F, e = t >> 3 & 0x1F1F1F1F;
  switch (w) {
    case 8: return t;
    case 7: return t - e;
    case 6: return h + q;
    case 5: return h + e;
    case 4: return h;
    case 3: return q + e;
    case 2: return q;
    case 1: return e;
    default: return 0;
  }
}

// c is added whole, as for a colour already multiplied by its alpha, and d is scaled by f / 65536
// with rounding. For c = 100, d = 200 and f = 32640 the result is 100 + 100 = 200.
inline uint32_t clampcomp(uint32_t c, uint32_t d, uint32_t f) {
  const uint32_t v = c + uint32_t((uint64_t(d) * f + 0x8000) >> 16);
  return v > 255 ? 255 : v;
}

inline uint32_t mix16(uint32_t s, uint32_t d, uint32_t a) {
  const uint32_t v = s + ((d * (255 - a)) >> 8);
  return v > 255 ? 255u : v;
}

// One filtered pixel into the current window at (x, y), inside the clip.
void filteredpixel(int32_t x, int32_t y, uint32_t colour) {
  const ImageWindow& w = curwindow;
  uint8_t* row = w.base + w.rowrun[y];
  const uint32_t a = colour >> 24, r = colour >> 16 & 255, g = colour >> 8 & 255, b = colour & 255;
  if ((w.depth == 16 || w.depth == 15) && w.hwtarget == 0) {
    // Nearly clear pixels are dropped, and from 0xFC up the pixel is written without reading the
    // destination.
    if (a < 0x10) return;
    uint8_t* p = row + x * 2;
    uint32_t rr = r, gg = g, bb = b;
    if (a < 0xFC) {
      const uint32_t d = ld16(p);
      if (w.depth == 15) {
        rr = mix16(r, (d >> 10 & 31) << 3, a), gg = mix16(g, (d >> 5 & 31) << 3, a), bb = mix16(b, (d & 31) << 3, a);
      } else {
        rr = mix16(r, (d >> 11 & 31) << 3, a), gg = mix16(g, (d >> 5 & 63) << 2, a), bb = mix16(b, (d & 31) << 3, a);
      }
    }
    st16(p, w.depth == 15 ? (rr >> 3) << 10 | (gg >> 3) << 5 | bb >> 3 : (rr >> 3) << 11 | (gg >> 2) << 5 | bb >> 3);
  } else if (w.depth == 8 && w.hwtarget == 0) {
    blendindexpixel(row + x, colour);
  } else {
    blendpixel(x, y, colour);
  }
}

template <bool Indexed>
void filteredspan(const void* texture, int32_t u, int32_t v, int32_t du, int32_t dv, int32_t x, int32_t y,
                  int32_t count) {
  if (count <= 0 || !texture) return;
  const int32_t tw = shapewidth(texture), th = shapeheight(texture);
  if (tw <= 0 || th <= 0) return;
  if (shapetype(texture) != (Indexed ? SHAPE_8BIT : SHAPE_32BIT)) return;
  if (!buildtexrows(texture)) return;
  const ClipRect c = currentclip();
  if (y < c.y0 || y >= c.y1 || c.x1 <= c.x0) return;
  const uint32_t* pal = texpalette ? texpalette : screenpalette;
  const uint8_t* px = static_cast<const uint8_t*>(texture) + 16;
  const int bytes = Indexed ? 1 : 4;
  auto fetch = [&](int32_t i, int32_t j) {
    const uint8_t* p = px + texrowtable[j] + i * bytes;
    return Indexed ? pal[*p] : ld32(p);
  };
  // Pixels left of the clip still step the coordinates.
  int64_t first = c.x0 > x ? int64_t(c.x0) - x : 0;
  // With a clip of 10 to 50, x = 4 and count = 100, first is 6 and last 46, which draws columns 10
  // to 49.
  int64_t last = int64_t(c.x1) - x;
  if (last > count) last = count;
  // The skipped steps are multiplied out in 64 bits, where the product cannot overflow; the casts
  // in the loop then wrap as 32-bit stepping would.
  int64_t uu = int64_t(u) + first * du, vv = int64_t(v) + first * dv;
  for (int64_t k = first, xx = x + first; k < last; k++, xx++, uu += du, vv += dv) {
    // Coordinates and the right and lower neighbours are held inside the
    // texture: the last row and column filter with themselves.
    int32_t i = int32_t(int32_t(uu) >> 16), j = int32_t(int32_t(vv) >> 16);
    i = i < 0 ? 0 : (i >= tw ? tw - 1 : i);
    j = j < 0 ? 0 : (j >= th ? th - 1 : j);
    const int32_t i1 = i + 1 < tw ? i + 1 : i, j1 = j + 1 < th ? j + 1 : j;
    // Bits 13 to 15 are the top three bits of the fraction: 0x00018000 is column 1 and four
    // eighths.
    const int32_t fu = int32_t(uu) >> 13 & 7, fv = int32_t(vv) >> 13 & 7;
    filteredpixel(int32_t(xx), y, filterkernel(fv * 8 + fu, fetch(i, j), fetch(i1, j), fetch(i, j1), fetch(i1, j1)));
  }
}

}  // namespace

// ---- Clipping entries ---------------------------------------------------------

int32_t clippolyleft(int32_t count, PolyVertex** vertices, TexCoord** coords) {
  const int32_t b = currentclip().x0;
  return clip(count, vertices, coords, gClipLeft, [b](const PolyVertex& p) { return p.x >= b; }, true, b);
}
int32_t clippolyright(int32_t count, PolyVertex** vertices, TexCoord** coords) {
  // Vertices on x1 count as outside, but crossings are placed on x1 itself: with x1 = 100 an edge
  // from 90 to 110 is cut at 100, so the output may contain x1.
  const int32_t b = currentclip().x1;
  return clip(count, vertices, coords, gClipRight, [b](const PolyVertex& p) { return p.x < b; }, true, b);
}
int32_t clippolytop(int32_t count, PolyVertex** vertices, TexCoord** coords) {
  const int32_t b = currentclip().y0;
  return clip(count, vertices, coords, gClipTop, [b](const PolyVertex& p) { return p.y >= b; }, false, b);
}
int32_t clippolybottom(int32_t count, PolyVertex** vertices, TexCoord** coords) {
  const int32_t b = currentclip().y1;
  return clip(count, vertices, coords, gClipBottom, [b](const PolyVertex& p) { return p.y < b; }, false, b);
}

int polyedgex(const PolyVertex& a, const PolyVertex& b, const TexCoord& ta, const TexCoord& tb, PolyVertex* out,
              TexCoord* outcoord, int32_t boundary) {
  return edge<true>(a, b, ta, tb, out, outcoord, boundary);
}
int polyedgey(const PolyVertex& a, const PolyVertex& b, const TexCoord& ta, const TexCoord& tb, PolyVertex* out,
              TexCoord* outcoord, int32_t boundary) {
  return edge<false>(a, b, ta, tb, out, outcoord, boundary);
}

// ---- Span tables --------------------------------------------------------------

const TexSpanRenderer texspantable8[8] = {span8copy,  span8trans,      span8shade,      span8filtered,
                                          span8remap, span8remaptrans, span8remapshade, span8blend};
// Slots follow texspantable8. For wider pixels 0 and 4 copy every texel and the other six skip
// zero texels, whatever the 8-bit slot does.
const TexSpanRenderer texspantable16[8] = {spancopy<2>, spankey<2>,  spankey<2>, spankey<2>,
                                           spancopy<2>, spankey<2>,  spankey<2>, spankey<2>};
const TexSpanRenderer texspantable24[8] = {spancopy<3>, spankey<3>,  spankey<3>, spankey<3>,
                                           spancopy<3>, spankey<3>,  spankey<3>, spankey<3>};
const TexSpanRenderer texspantable32[8] = {spancopy<4>, spankey<4>,  spankey<4>, spankey<4>,
                                           spancopy<4>, spankey<4>,  spankey<4>, spankey<4>};

// The pointer is kept, not the rows, so the table must outlive its use; null turns span8blend off.
void settexblendtable(const uint8_t* const* table) { gBlendTable = table; }

// ---- Tables -------------------------------------------------------------------

void initrecipfloat() {
  static bool built = false;
  if (built) return;
  recipfloat[0] = 1.0f;
  for (int32_t i = 1; i < kRecipEntries; i++) recipfloat[i] = 1.0f / float(i);
  built = true;
}

int buildtexrows(const void* shape) {
  const int32_t rb = shaperowbytes(shape), h = shapeheight(shape);
  if (rb <= 0 || h <= 0 || h > kTexRows) return 0;
  // The rows depend on the row size alone, so textures of equal row size share the table and it is
  // emptied when the size changes.
  if (rb != texrowbytes) texrowbytes = rb, texrowcount = 0;
  // texrowcount is a multiple of four, so filling carries on where it stopped: a height of 10
  // fills rows 0 to 11, and a later 14 adds 12 to 15.
  for (int32_t r = texrowcount; r < h; r += 4)
    for (int32_t k = 0; k < 4; k++) texrowtable[r + k] = (r + k) * rb;
  if (h > texrowcount) texrowcount = (h + 3) & ~3;
  return 1;
}

// The shifted terms drop fractions, so the result can be a little darker: four texels of 255
// weighted 2 each give 4 x 63 = 252.
uint32_t filterkernel(int32_t index, uint32_t t00, uint32_t t01, uint32_t t10, uint32_t t11) {
  const uint8_t* w = filterweights[index & 63];
  return eighths(t00, w[0]) + eighths(t01, w[1]) + eighths(t10, w[2]) + eighths(t11, w[3]);
}

void blendindexpixel(uint8_t* pixel, uint32_t colour) {
  if (!pixel) return;
  const uint32_t a = colour >> 24;
  if (a == 0) return;
  uint32_t c = colour;
  if (a < 255) {
    const uint32_t f = 0x10000 - a * 257, dst = screenpalette[*pixel];
    const uint32_t r = clampcomp(colour >> 16 & 255, dst >> 16 & 255, f);
    const uint32_t g = clampcomp(colour >> 8 & 255, dst >> 8 & 255, f);
    const uint32_t b = clampcomp(colour & 255, dst & 255, f);
    c = 0xFF000000u | r << 16 | g << 8 | b;
  }
  *pixel = inversetable ? inversetable[inversecell(c)] : uint8_t(nearestcolour(c));
}

void filteredspan32(const void* texture, int32_t u, int32_t v, int32_t du, int32_t dv, int32_t x, int32_t y,
                    int32_t count) {
  filteredspan<false>(texture, u, v, du, dv, x, y, count);
}
void filteredspan8(const void* texture, int32_t u, int32_t v, int32_t du, int32_t dv, int32_t x, int32_t y,
                   int32_t count) {
  filteredspan<true>(texture, u, v, du, dv, x, y, count);
}

void scaleshapefiltered(const void* shape, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!shape || !shapeusable(shape)) return;
  const int32_t sw = shapewidth(shape), sh = shapeheight(shape);
  if (sw <= 0 || sh <= 0) return;
  const int64_t w = width < 0 ? -int64_t(width) : width, h = height < 0 ? -int64_t(height) : height;
  // At least 2, because the steps below divide by dw - 1 and dh - 1.
  const int64_t dw = w < 2 ? 2 : w, dh = h < 2 ? 2 : h;
  // Destination pixels per source pixel in 16.16. At 655 or less, about one hundredth, nothing is
  // drawn: 2 columns from a shape 200 wide give 131072 / 200 = 655.
  const int64_t scale = (width < 0 ? -dw : dw) * 65536 / sw;
  const int64_t mag = scale < 0 ? -scale : scale;
  if (mag <= 655) return;
  const uint8_t* tex = static_cast<const uint8_t*>(shape);
  ShapeHeader* copy = nullptr;
  // filteredspan32 accepts only SHAPE_32BIT. The converted copy belongs to this function and is
  // freed at the end, also when buildtexrows refuses it.
  if (shapetype(tex) != SHAPE_32BIT) {
    copy = convshpdepth(tex, 32);
    if (!copy) return;
    tex = reinterpret_cast<const uint8_t*>(copy);
  }
  if (buildtexrows(tex)) {
    // Half the source step less half a texel, which centres the samples when shrinking. Halving
    // gives mag = 32768 and an inset of 0x8000, so 8 columns are sampled at 0.5, 2.5, 4.5 and 6.5;
    // when enlarging it comes out negative and is set to 0.
    int64_t inset = ((int64_t(1) << 32) / mag) / 2 - 0x8000;
    if (inset < 0) inset = 0;
    int64_t u0 = inset, u1 = (int64_t(sw - 1) << 16) - inset;
    int64_t v0 = inset, v1 = (int64_t(sh - 1) << 16) - inset;
    if (scale < 0) std::swap(u0, u1), std::swap(v0, v1);
    const int64_t du = (u1 - u0) / (dw - 1), dv = (v1 - v0) / (dh - 1);
    const ClipRect c = currentclip();
    // Rows are clipped here and columns in filteredspan. Each row's v is worked out from r, so
    // rows skipped above the clip need no stepping.
    int64_t row0 = c.y0 > y ? int64_t(c.y0) - y : 0, rows = int64_t(c.y1) - y;
    if (rows > dh) rows = dh;
    const int64_t count = dw < 0x7FFFFFFF ? dw : 0x7FFFFFFF;
    for (int64_t r = row0; r < rows; r++)
      filteredspan32(tex, int32_t(u0), int32_t(v0 + r * dv), int32_t(du), 0, x, int32_t(y + r), int32_t(count));
  }
  if (copy) freemem(copy);
}
