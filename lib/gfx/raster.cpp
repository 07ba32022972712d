#include "lib/gfx/raster.h"

#include <cstring>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"

uint32_t reciptbl[1024];

namespace {

bool gRecipBuilt = false;

// Adding 1.5 x 2^52 leaves a double whose low 32 bits are the value rounded
// to an integer; the edges keep their u and v in that form so each step
// rounds as it accumulates.
constexpr double kBias = 6755399441055744.0;
inline int32_t lowword(double biased) {
  uint64_t bits;
  std::memcpy(&bits, &biased, 8);
  return int32_t(uint32_t(bits));
}
inline int32_t rounded(double v) { return lowword(v + kBias); }

// Spans and edges are short after clipping, but a window may be wider or
// taller than the table reaches.
inline float recip(int64_t n) { return n < kRecipEntries ? recipfloat[n] : 1.0f / float(n); }

struct Edge {
  double u, v;      // biased
  float dudy, dvdy;
  int32_t x, dxdy;  // 16.16
  int32_t top, lines;
};

Edge gEdges[kClipVertices + 1];

void setupedge(Edge& e, const PolyVertex& p, const TexCoord& tp, const PolyVertex& q, const TexCoord& tq) {
  const bool down = p.y <= q.y;
  const PolyVertex& a = down ? p : q;
  const PolyVertex& b = down ? q : p;
  const TexCoord& ta = down ? tp : tq;
  const TexCoord& tb = down ? tq : tp;
  e.top = a.y;
  e.lines = b.y - a.y;
  e.x = int32_t(uint32_t(a.x) << 16);
  e.u = double(ta.u) + kBias;
  e.v = double(ta.v) + kBias;
  e.dxdy = 0, e.dudy = 0, e.dvdy = 0;
  if (e.lines == 0) return;
  const float r = recip(e.lines);
  e.dxdy = rounded(double((int64_t(b.x) - a.x) * 65536) * r);
  e.dudy = float(double(int64_t(tb.u) - ta.u) * r);
  e.dvdy = float(double(int64_t(tb.v) - ta.v) * r);
}

// One span from edge s (start) towards edge t, count pixels from column x.
void drawspan(TexSpanRenderer render, int32_t y, int32_t x, int32_t count, const Edge& s, const Edge& t,
              int32_t bytes, const ClipRect& c) {
  if (y < c.y0 || y >= c.y1 || count <= 0) return;
  const float r = recip(count);
  int32_t du = rounded((t.u - s.u) * r), dv = rounded((t.v - s.v) * r);
  uint32_t u = uint32_t(lowword(s.u)), v = uint32_t(lowword(s.v));
  int64_t x0 = x, x1 = int64_t(x) + count;
  // The edges' rounding may stray a unit past a clip boundary.
  if (x0 < c.x0) {
    u += uint32_t(du) * uint32_t(c.x0 - x0), v += uint32_t(dv) * uint32_t(c.x0 - x0);
    x0 = c.x0;
  }
  if (x1 > c.x1) x1 = c.x1;
  if (x1 <= x0) return;
  texspan.du = du, texspan.dv = dv;
  render(u, v, curwindow.base + curwindow.rowrun[y] + int64_t(x0) * bytes, int32_t(x1 - x0));
}

int walk(int32_t n, int32_t top, int32_t first, bool forwardright, TexSpanRenderer render, int32_t bytes,
         const ClipRect& c) {
  // The forward cursor takes edges first, first + 1, ...; the backward one
  // first - 1, first - 2, ... (both wrapping).
  int32_t fwd = first, bwd = (first - 1 + n) % n;
  int32_t taken = 2;
  Edge* f = &gEdges[fwd];
  Edge* b = &gEdges[bwd];
  int32_t y = top;
  auto advance = [&](Edge*& e, int32_t& idx, int32_t step) -> int {
    while (e->lines == 0) {
      if (taken >= n) return 1;
      idx = (idx + step + n) % n;
      taken++;
      e = &gEdges[idx];
      if (e->lines != 0 && e->top != y) return -1;
    }
    return 0;
  };
  // The first two edges must start at the top too.
  if ((f->lines && f->top != y) || (b->lines && b->top != y)) return -1;
  for (;;) {
    int rf = advance(f, fwd, 1);
    if (rf < 0) return -1;
    int rb = advance(b, bwd, -1);
    if (rb < 0) return -1;
    if (rf > 0 || rb > 0) return 1;
    Edge& l = forwardright ? *b : *f;
    Edge& r = forwardright ? *f : *b;
    const int32_t lines = l.lines < r.lines ? l.lines : r.lines;
    l.lines -= lines, r.lines -= lines;
    for (int32_t k = 0; k < lines; k++, y++) {
      const int32_t width = int32_t((int64_t(r.x) - (l.x & ~0xFFFF)) >> 16);
      if (width > 0) {
        drawspan(render, y, l.x >> 16, width, l, r, bytes, c);
      } else if (width < 0) {
        int32_t w2 = int32_t((int64_t(l.x) - (r.x & ~0xFFFF)) >> 16);
        if (w2 < 1) w2 = 1;
        drawspan(render, y, r.x >> 16, w2, r, l, bytes, c);
      }
      l.u += l.dudy, l.v += l.dvdy, l.x += l.dxdy;
      r.u += r.dudy, r.v += r.dvdy, r.x += r.dxdy;
    }
  }
}

struct Extremes {
  int32_t top, bottom, left, right;
  int32_t itop, ileft, iright;
};
Extremes extremes(const PolyVertex* v, int32_t n) {
  Extremes e{v[0].y, v[0].y, v[0].x, v[0].x, 0, 0, 0};
  for (int32_t i = 1; i < n; i++) {
    if (v[i].y < e.top) e.top = v[i].y, e.itop = i;
    if (v[i].y > e.bottom) e.bottom = v[i].y;
    if (v[i].x < e.left) e.left = v[i].x, e.ileft = i;
    if (v[i].x > e.right) e.right = v[i].x, e.iright = i;
  }
  return e;
}

// Sign of the first turn that is not straight; 0 when every vertex lies on
// one line (no area).
int turn(const PolyVertex* v, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    const PolyVertex &a = v[i], &b = v[(i + 1) % n], &c = v[(i + 2) % n];
    const int64_t p = (int64_t(b.x) - a.x) * (int64_t(c.y) - b.y);
    const int64_t q = (int64_t(b.y) - a.y) * (int64_t(c.x) - b.x);
    if (p != q) return p > q ? 1 : -1;
  }
  return 0;
}

}  // namespace

void initreciptbl() {
  if (gRecipBuilt) return;
  reciptbl[0] = 0;
  for (uint32_t i = 1; i < 1024; i++) reciptbl[i] = uint32_t((uint64_t(1) << 32) / (4 * i) + 1);
  gRecipBuilt = true;
}

int drawtexpoly(const void* texture, int32_t count, const TexCoord* coords, const PolyVertex* vertices,
                int32_t winding, int32_t mode) {
  initrecipfloat();
  if (!texture || !coords || !vertices || count < 3 || count > kClipVertices || mode < 0 || mode > 7) return 0;
  if (!shapeusable(texture) || shapewidth(texture) <= 0 || shapeheight(texture) <= 0) return 0;
  const ImageWindow& w = curwindow;
  if (!w.base || !w.rowrun) return 0;

  const TexSpanRenderer* table;
  int32_t bytes;
  switch (w.depth) {
    case 8: table = texspantable8, bytes = 1; break;
    case 15:
    case 16: table = texspantable16, bytes = 2; break;
    case 24: table = texspantable24, bytes = 3; break;
    case 32: table = texspantable32, bytes = 4; break;
    default: return 0;  // 1- and 4-bit windows have no span renderers
  }
  const TexSpanRenderer render = table[mode];
  const bool filtered = w.depth == 8 && mode == 3;

  const ClipRect c = currentclip();
  if (c.x1 <= c.x0 || c.y1 <= c.y0) return 0;
  Extremes e = extremes(vertices, count);
  if (e.top >= c.y1 || e.bottom < c.y0 || e.left >= c.x1 || e.right < c.x0) return 0;

  // Work on copies: the clip steps write into their own arrays.
  static PolyVertex vin[kClipVertices];
  static TexCoord tin[kClipVertices];
  std::memcpy(vin, vertices, sizeof(PolyVertex) * size_t(count));
  std::memcpy(tin, coords, sizeof(TexCoord) * size_t(count));
  PolyVertex* v = vin;
  TexCoord* t = tin;
  int32_t n = count;
  if (e.left < c.x0 && (n = clippolyleft(n, &v, &t)) < 3) return 0;
  if (e.right > c.x1 && (n = clippolyright(n, &v, &t)) < 3) return 0;
  if (e.top < c.y0 && (n = clippolytop(n, &v, &t)) < 3) return 0;
  if (e.bottom > c.y1 && (n = clippolybottom(n, &v, &t)) < 3) return 0;
  e = extremes(v, n);
  if (e.top > e.bottom) return 0;

  // After clipping the coordinates are small, so the turn cannot overflow;
  // a polygon without area draws nothing whatever winding it is given.
  // A single scanline draws its one span; otherwise a polygon without area
  // draws nothing whatever winding it is given.
  const int sign = turn(v, n);
  if (sign == 0 && (e.top < e.bottom || e.left == e.right)) return 0;
  const bool forwardright = (winding != 0 ? winding : (sign != 0 ? sign : 1)) > 0;

  // The texture in the window's own pixels (32 bits for the filtered span).
  const uint8_t target = filtered ? uint8_t(SHAPE_32BIT) : w.type;
  const uint8_t* tex = static_cast<const uint8_t*>(texture);
  ShapeHeader* copy = nullptr;
  if (shapetype(tex) != target) {
    copy = convshpto(tex, target);
    if (!copy) return 0;
    tex = reinterpret_cast<const uint8_t*>(copy);
  }
  texspan.shape = tex;
  texspan.pixels = tex + 16;
  texspan.rowbytes = shaperowbytes(tex);
  texspan.width = shapewidth(tex);
  texspan.height = shapeheight(tex);
  texspan.vbias = 0;

  int result;
  if (e.top < e.bottom) {
    for (int32_t i = 0; i < n; i++) {
      const int32_t p = i == 0 ? n - 1 : i - 1;
      setupedge(gEdges[i], v[p], t[p], v[i], t[i]);
    }
    result = walk(n, e.top, (e.itop + 1) % n, forwardright, render, bytes, c);
  } else {
    // One scanline: two one-line edges at the leftmost and rightmost vertex.
    const PolyVertex below[2] = {{v[e.ileft].x, e.top + 1}, {v[e.iright].x, e.top + 1}};
    setupedge(gEdges[0], v[e.ileft], t[e.ileft], below[0], t[e.ileft]);
    setupedge(gEdges[1], v[e.iright], t[e.iright], below[1], t[e.iright]);
    // Forward from edge 1 is the right one in the positive walk.
    result = walk(2, e.top, 1, forwardright, render, bytes, c);
  }
  if (copy) freemem(copy);
  return result;
}

int drawtexshape(const void* texture, const PolyVertex* vertices, int32_t winding, int32_t mode) {
  if (!texture || !vertices) return 0;
  const int32_t W = int32_t((uint32_t(shapewidth(texture)) << 16) - 1);
  const int32_t H = int32_t((uint32_t(shapeheight(texture)) << 16) - 1);
  const TexCoord corners[4] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  return drawtexpoly(texture, 4, corners, vertices, winding, mode);
}

int drawtexpolyptr(const void* texture, int32_t count, const TexCoord* coords, const PolyVertex* const* vertices,
                   int32_t winding, int32_t mode) {
  if (!vertices || count < 3 || count > kClipVertices) return 0;
  PolyVertex copy[kClipVertices];
  for (int32_t i = 0; i < count; i++) {
    if (!vertices[i]) return 0;
    copy[i] = *vertices[i];
  }
  return drawtexpoly(texture, count, coords, copy, winding, mode);
}
