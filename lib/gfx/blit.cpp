#include "lib/gfx/blit.h"

#include <cstring>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixmem.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"
#include "lib/sys/memcopy.h"
#include "lib/sys/window.h"

uint8_t blendopacitytable[256];

namespace {

// ---- Drawer state -----------------------------------------------------------

int32_t gTableOpacity = -1;  // opacity the table was last built for
RowConverter gRowConv = nullptr;
alignas(8) uint8_t gConvBuffer[kBlitConvBytes];
// 4-bit rows that start at an odd nibble: the phases the 4-bit handlers
// honour, and the realigned source for everything else.
int32_t gSrcPhase = 0;
int32_t gDstPhase = 0;
bool gRealign = false;
uint8_t gAlignBuffer[kBlitConvBytes];

// Prepared palettes of an 8-bit shape on a 16-bit window.
const uint32_t* gKeyClut = nullptr;
const uint32_t* gBlendClut = nullptr;
const uint32_t* gAlphaClut = nullptr;
uint32_t gKeyStorage[256];
uint32_t gBlendStorage[256];
uint32_t gAlphaStorage[256];


// source + (destination x (255 - alpha)) >> 8. A source brighter than the
// alpha leaves room for would carry into the next component; it is held
// at full intensity instead.
inline uint32_t mix(uint32_t s, uint32_t d, uint32_t a) {
  const uint32_t v = s + ((d * (255 - a)) >> 8);
  return v > 255 ? 255u : v;
}

// Nibble i of a 4-bit row: even pixels in the low nibble.
inline uint8_t nibble(const uint8_t* row, int32_t i) { return uint8_t(row[i >> 1] >> ((i & 1) * 4) & 15); }
inline void setnibble(uint8_t* row, int32_t i, uint32_t v) {
  const int shift = (i & 1) * 4;
  row[i >> 1] = uint8_t((row[i >> 1] & ~(15 << shift)) | (v & 15) << shift);
}

inline uint32_t pack565(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }
inline uint32_t pack555(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; }

// ---- Copy and grab ----------------------------------------------------------

// 4-bit rows move whole pixel pairs (an odd last pixel is left alone); at
// an odd nibble on either side they go pixel by pixel.
void copy4(const uint8_t* s, uint8_t* d, int32_t n) {
  if (!gSrcPhase && !gDstPhase) {
    movemem(s, d, n / 2);
    return;
  }
  for (int32_t i = 0; i < (n & ~1); i++) setnibble(d, gDstPhase + i, nibble(s, gSrcPhase + i));
}
void copy8(const uint8_t* s, uint8_t* d, int32_t n) { movemem(s, d, n); }
void copy16(const uint8_t* s, uint8_t* d, int32_t n) { movemem(s, d, 2 * n); }
void copy24(const uint8_t* s, uint8_t* d, int32_t n) { movemem(s, d, 3 * n); }
void copy32(const uint8_t* s, uint8_t* d, int32_t n) { movemem(s, d, 4 * n); }

// The source row is the shape's, written here; the shape is the caller's
// writable one (grabshape takes it non-const).
void grab4(const uint8_t* s, uint8_t* d, int32_t n) {
  if (!gSrcPhase && !gDstPhase) {
    movemem(d, const_cast<uint8_t*>(s), n / 2);
    return;
  }
  uint8_t* shape = const_cast<uint8_t*>(s);
  for (int32_t i = 0; i < (n & ~1); i++) setnibble(shape, gSrcPhase + i, nibble(d, gDstPhase + i));
}
void grab8(const uint8_t* s, uint8_t* d, int32_t n) { movemem(d, const_cast<uint8_t*>(s), n); }
void grab16(const uint8_t* s, uint8_t* d, int32_t n) { movemem(d, const_cast<uint8_t*>(s), 2 * n); }
void grab24(const uint8_t* s, uint8_t* d, int32_t n) { movemem(d, const_cast<uint8_t*>(s), 3 * n); }
void grab32(const uint8_t* s, uint8_t* d, int32_t n) { movemem(d, const_cast<uint8_t*>(s), 4 * n); }

// ---- Key ----------------------------------------------------------------------

void key4(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (const uint8_t v = nibble(s, gSrcPhase + i)) setnibble(d, gDstPhase + i, v);
}
void key8(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (s[i] != 255) d[i] = s[i];
}
void key16(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (const uint32_t v = ld16(s + 2 * i)) st16(d + 2 * i, v);
}
void key24(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++, s += 3, d += 3)
    if (s[0] | s[1] | s[2]) d[0] = s[0], d[1] = s[1], d[2] = s[2];
}
void key32(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++, s += 4, d += 4)
    if (s[3]) std::memcpy(d, s, 4);
}

// 8-bit shape on a 16-bit window: the low half of the alpha-5-6-5 entry.
void keyidx16(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (s[i] != 255) st16(d + 2 * i, gKeyClut[s[i]]);
}
// Between the two index depths the key of the source is skipped directly:
// the index conversion alone would turn it into a drawn index.
void keyidx4to8(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (const uint8_t v = nibble(s, gSrcPhase + i)) d[i] = v;
}
void keyidx8to4(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (s[i] != 255) setnibble(d, gDstPhase + i, s[i]);
}

// ---- Blend and alpha ------------------------------------------------------------

// One 32-bit source pixel (bytes blue, green, red, alpha), through the
// opacity table for the blend family.
template <bool Table>
inline void sourcebytes(const uint8_t* s, uint32_t& b, uint32_t& g, uint32_t& r, uint32_t& a) {
  if (Table) {
    b = blendopacitytable[s[0]], g = blendopacitytable[s[1]], r = blendopacitytable[s[2]], a = blendopacitytable[s[3]];
  } else {
    b = s[0], g = s[1], r = s[2], a = s[3];
  }
}

// The 15/16-bit rule of both families: skip below 0x10, the source from
// 0xFC, blended between (window components expanded to 8 bits).
template <bool Fifteen>
inline void blend16pixel(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (a < 0x10) return;
  if (a < 0xFC) {
    const uint32_t p = ld16(d);
    if (Fifteen) {
      r = mix(r, (p >> 10 & 31) << 3, a), g = mix(g, (p >> 5 & 31) << 3, a), b = mix(b, (p & 31) << 3, a);
    } else {
      r = mix(r, (p >> 11 & 31) << 3, a), g = mix(g, (p >> 5 & 63) << 2, a), b = mix(b, (p & 31) << 3, a);
    }
  }
  st16(d, Fifteen ? pack555(r, g, b) : pack565(r, g, b));
}

template <bool Table>
void blend8(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++, s += 4) {
    uint32_t b, g, r, a;
    sourcebytes<Table>(s, b, g, r, a);
    if (!Table && a == 0) continue;
    const uint32_t dst = pixeltorgb(d[i]);
    if (!Table && (dst >> 24) == 0) {
      d[i] = uint8_t(rgbtopixel(dst));
      continue;
    }
    r = mix(r, dst >> 16 & 255, a), g = mix(g, dst >> 8 & 255, a), b = mix(b, dst & 255, a);
    d[i] = uint8_t(rgbtopixel(r << 16 | g << 8 | b));
  }
}

template <bool Table, bool Fifteen>
void blend16(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++, s += 4, d += 2) {
    uint32_t b, g, r, a;
    sourcebytes<Table>(s, b, g, r, a);
    blend16pixel<Fifteen>(d, r, g, b, a);
  }
}

template <bool Table>
void blend24(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++, s += 4, d += 3) {
    uint32_t b, g, r, a;
    sourcebytes<Table>(s, b, g, r, a);
    if (!Table && a == 0) continue;
    d[0] = uint8_t(mix(b, d[0], a)), d[1] = uint8_t(mix(g, d[1], a)), d[2] = uint8_t(mix(r, d[2], a));
  }
}

void blendrow32(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++, s += 4, d += 4) {
    uint32_t b, g, r, a;
    sourcebytes<true>(s, b, g, r, a);
    d[0] = uint8_t(mix(b, d[0], a)), d[1] = uint8_t(mix(g, d[1], a)), d[2] = uint8_t(mix(r, d[2], a));
    d[3] = 255;
  }
}

void alpharow32(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++, s += 4, d += 4) {
    const uint32_t a = s[3];
    if (a == 0) continue;
    const uint32_t da = d[3];
    if (da == 0) {
      std::memcpy(d, s, 4);
      continue;
    }
    d[0] = uint8_t(mix(s[0], d[0], a)), d[1] = uint8_t(mix(s[1], d[1], a)), d[2] = uint8_t(mix(s[2], d[2], a));
    d[3] = uint8_t(255 - (((255 - a) * (255 - da)) >> 8));
  }
}

// 8-bit shape on a 16-bit window, blend: 32-bit palette entries (already
// scaled by the opacity).
void blendidx16(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++, d += 2) {
    const uint32_t e = gBlendClut[s[i]];
    blend16pixel<false>(d, e >> 16 & 255, e >> 8 & 255, e & 255, e >> 24);
  }
}

// 8-bit shape on a 16-bit window, alpha: alpha-5-6-5 entries, blended field
// by field. Each field is held at its maximum rather than carried into the
// next one.
void alphaidx16(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++, d += 2) {
    const uint32_t e = gAlphaClut[s[i]];
    const uint32_t a = e >> 24;
    if (a < 0x10) continue;
    if (a > 0xFB) {
      st16(d, e & 0xFFFF);
      continue;
    }
    const uint32_t p = ld16(d), k = 255 - a;
    auto field = [&](int shift, uint32_t max) {
      const uint32_t v = (e >> shift & max) + (((p >> shift & max) * k) >> 8);
      return (v > max ? max : v) << shift;
    };
    st16(d, field(11, 31) | field(5, 63) | field(0, 31));
  }
}

void nothing(const uint8_t*, uint8_t*, int32_t) {}

// ---- Geometry -------------------------------------------------------------------

using Rect = ClipRect;
inline Rect cliprect() { return currentclip(); }


inline int32_t rowbits(uint8_t type) {
  const int32_t bits = shapebits(type);
  return bits == 15 ? 16 : bits;
}

ShapeRowFn depthhandler(const ShapeDrawOps& ops, int32_t depth) {
  switch (depth) {
    case 4: return ops.row4;
    case 8: return ops.row8;
    case 15: return ops.row15;
    case 16: return ops.row16;
    case 24: return ops.row24;
    case 32: return ops.row32;
    default: return nullptr;
  }
}

// One row through the handler, its source realigned and converted first
// where needed (in pieces that fit the buffers).
void drawrow(ShapeRowFn handler, const uint8_t* src, uint8_t* dst, int32_t count, int32_t srcbits,
             int32_t convbits, int32_t dstbits) {
  if (!gRowConv && !gRealign) {
    handler(src, dst, count);
    return;
  }
  // Even pieces, so that 4-bit offsets stay whole bytes.
  int32_t piece = gRowConv ? (kBlitConvBytes * 8 / convbits) & ~1 : kBlitConvBytes * 2;
  if (gRealign && piece > kBlitConvBytes * 2) piece = kBlitConvBytes * 2;
  for (int32_t done = 0; done < count; done += piece) {
    const int32_t n = count - done < piece ? count - done : piece;
    const uint8_t* s = src + int64_t(done) * srcbits / 8;
    if (gRealign) {
      // src holds the first pixel in its high nibble.
      for (int32_t i = 0; i < n; i++) setnibble(gAlignBuffer, i, nibble(s, 1 + i));
      s = gAlignBuffer;
    }
    uint8_t* d = dst + int64_t(done) * dstbits / 8;
    if (gRowConv) {
      gRowConv(s, gConvBuffer, n);
      handler(gConvBuffer, d, n);
    } else {
      handler(s, d, n);
    }
  }
}

}  // namespace

// ---- Operation records ------------------------------------------------------------

const ShapeDrawOps copyops = {copy4, copy8, copy16, copy16, copy24, copy32, nullptr, 2, 0};
const ShapeDrawOps keyops = {key4, key8, key16, key16, key24, key32, nullptr, 0, 0};
const ShapeDrawOps blendops = {nothing,   blend8<true>, blend16<true, true>, blend16<true, false>, blend24<true>,
                               blendrow32, nullptr,     3,                   SHAPE_32BIT};
const ShapeDrawOps alphaops = {nothing,    blend8<false>, blend16<false, true>, blend16<false, false>, blend24<false>,
                               alpharow32, nullptr,       3,                    SHAPE_32BIT};
const ShapeDrawOps grabops = {grab4, grab8, grab16, grab16, grab24, grab32, nullptr, 0, 0};

// ---- Generic drawer -------------------------------------------------------------

void drawshapeops(const void* shape, int32_t x, int32_t y, const ShapeDrawOps* ops) {
  gRowConv = nullptr;
  if (!ops || !shapeusable(shape)) return;
  const int32_t depth = curwindow.depth;
  const int32_t dstbits = windowstoragebits(depth);
  ShapeRowFn handler = ops->forced ? ops->forced : depthhandler(*ops, depth);
  if (!handler || dstbits == 0) return;

  // Clip first: a shape outside the clip rectangle costs no conversion.
  const Rect c = cliprect();
  const int32_t w = shapewidth(shape), h = shapeheight(shape);
  const int64_t left = x > c.x0 ? x : c.x0, top = y > c.y0 ? y : c.y0;
  const int64_t right = int64_t(x) + w < c.x1 ? int64_t(x) + w : c.x1;
  const int64_t bottom = int64_t(y) + h < c.y1 ? int64_t(y) + h : c.y1;
  if (right <= left || bottom <= top) return;
  const int32_t cols = int32_t(right - left), rows = int32_t(bottom - top);
  const int32_t skipx = int32_t(left - x), skipy = int32_t(top - y);

  const uint8_t target = uint8_t(ops->target ? ops->target : curwindow.type);
  const uint8_t* src = static_cast<const uint8_t*>(shape);
  ShapeHeader* copy = nullptr;
  if (!ops->forced && shapetype(shape) != target) {
    const RowConverter conv = convertshapetype(shape, target, ops->mode != 2);
    if (conv) {
      // Straight into the window, except into 4-bit rows, which the
      // window's own handler writes at the right nibble.
      if (ops->mode == 2 && depth != 4)
        handler = conv;
      else
        gRowConv = conv;
    } else {
      copy = convshp(shape, target, ops->mode == 1, ops->mode != 2);
      if (!copy) return;
      src = reinterpret_cast<const uint8_t*>(copy);
    }
  }

  const int32_t srcbits = rowbits(shapetype(src));
  const int32_t stride = shaperowbytes(src);
  const uint8_t* s = src + 16 + int64_t(skipy) * stride + int64_t(skipx) * srcbits / 8;
  const int32_t convbits = gRowConv ? rowbits(target) : srcbits;
  // The grab writes into the source, so it takes the phase itself.
  const bool oddsource = srcbits == 4 && (skipx & 1);
  const bool grab = handler == grab4;
  gSrcPhase = oddsource && grab ? 1 : 0;
  gRealign = oddsource && !grab;
  gDstPhase = dstbits == 4 ? int32_t(left & 1) : 0;
  const int32_t pitch = curwindow.pitch;
  uint8_t* d = curwindow.base + curwindow.rowrun[top] + curwindow.colrun[left];

  if (curwindow.surface) {
    // A display surface: let the window thread in every so often. The relock
    // may move the surface, so each row is addressed afresh.
    int32_t drawn = 0;
    for (int32_t r = 0; r < rows; r++, s += stride) {
      if (curwindow.width < right || curwindow.height < bottom || !curwindow.base) break;
      d = curwindow.base + curwindow.rowrun[top + r] + curwindow.colrun[left];
      drawrow(handler, s, d, cols, srcbits, convbits, dstbits);
      drawn += cols;
      if (drawn > kBlitYieldPixels) {
        drawn = 0;
        if (!yielddisplay()) break;
      }
    }
  } else {
    const bool dstwhole = int64_t(cols) * dstbits % 8 == 0 && int64_t(pitch) * 8 == int64_t(cols) * dstbits;
    const bool srcwhole = cols == w && int64_t(w) * srcbits % 8 == 0 && int64_t(stride) * 8 == int64_t(w) * srcbits;
    if (dstwhole && srcwhole && !gRowConv && !gRealign && !gSrcPhase && !gDstPhase &&
        int64_t(cols) * rows <= INT32_MAX) {
      handler(s, d, cols * rows);
    } else {
      for (int32_t r = 0; r < rows; r++, s += stride, d += pitch)
        drawrow(handler, s, d, cols, srcbits, convbits, dstbits);
    }
  }
  gRowConv = nullptr;
  gRealign = false;
  gSrcPhase = gDstPhase = 0;
  if (copy) freemem(copy);
}

void blendtable(int32_t opacity) {
  if (opacity == gTableOpacity) return;
  for (int32_t i = 0; i < 256; i++) blendopacitytable[i] = uint8_t((i * opacity) >> 8);
  gTableOpacity = opacity;
}

// ---- Copy ------------------------------------------------------------------------

void copyshape(const void* shape, int32_t x, int32_t y) { drawshapeops(shape, x, y, &copyops); }
void copyshapepos(const void* shape) { copyshape(shape, shapexpos(shape), shapeypos(shape)); }
void copyshapehot(const void* shape, int32_t x, int32_t y) {
  copyshape(shape, x - shapehotx(shape), y - shapehoty(shape));
}
void drawshape(const void* shape, int32_t x, int32_t y) { copyshape(shape, x, y); }
void drawshapepos(const void* shape) { copyshapepos(shape); }
void drawshapehot(const void* shape, int32_t x, int32_t y) { copyshapehot(shape, x, y); }

// ---- Key ------------------------------------------------------------------------

namespace {

inline bool indexshape(const void* shape, int cls) { return shapeclass(shapetype(shape)) == cls; }

}  // namespace

void keyshape(const void* shape, int32_t x, int32_t y) {
  if (!shape) return;
  const int key = indexshape(shape, 0) ? 0 : 255;
  const uint32_t saved = screenpalette[key];
  // Conversions through the screen palette then turn the key transparent.
  screenpalette[key] = 0;
  ShapeDrawOps ops = keyops;
  const int32_t depth = curwindow.depth;
  if (indexshape(shape, 1) && depth == 16) {
    gKeyClut = getclut16aptr(shape, gKeyStorage);
    ops.forced = keyidx16;
    ops.target = SHAPE_8BIT;
  } else if (indexshape(shape, 0) && depth == 8) {
    ops.forced = keyidx4to8;
  } else if (indexshape(shape, 1) && depth == 4) {
    ops.forced = keyidx8to4;
  }
  drawshapeops(shape, x, y, &ops);
  screenpalette[key] = saved;
}
void keyshapepos(const void* shape) { keyshape(shape, shapexpos(shape), shapeypos(shape)); }
void keyshapehot(const void* shape, int32_t x, int32_t y) {
  keyshape(shape, x - shapehotx(shape), y - shapehoty(shape));
}
void keyshapepos2(const void* shape) { keyshapepos(shape); }
void keyshapehot2(const void* shape, int32_t x, int32_t y) { keyshapehot(shape, x, y); }

// ---- Blend and alpha --------------------------------------------------------------

void blendshape(const void* shape, int32_t x, int32_t y, int32_t opacity) {
  if (!shape) return;
  if (opacity < 0) opacity = 0;
  if (opacity > 255) opacity = 255;
  if (indexshape(shape, 1) && curwindow.depth == 16) {
    const uint32_t* pal = getclutptr(shape, gBlendStorage);
    if (opacity < 255) {
      // A local copy: the palette may be the shape's own or the screen's.
      uint32_t scaled[256];
      for (int i = 0; i < 256; i++) {
        const uint32_t e = pal[i];
        uint32_t out = 0;
        for (int b = 0; b < 32; b += 8) out |= (((e >> b & 255) * uint32_t(opacity)) >> 8) << b;
        scaled[i] = out;
      }
      std::memcpy(gBlendStorage, scaled, sizeof scaled);
      pal = gBlendStorage;
    }
    gBlendClut = pal;
    ShapeDrawOps ops = blendops;
    ops.forced = blendidx16;
    ops.target = SHAPE_8BIT;
    drawshapeops(shape, x, y, &ops);
    return;
  }
  blendtable(opacity);
  drawshapeops(shape, x, y, &blendops);
}
void blendshapepos(const void* shape, int32_t opacity) {
  blendshape(shape, shapexpos(shape), shapeypos(shape), opacity);
}
void blendshapehot(const void* shape, int32_t x, int32_t y, int32_t opacity) {
  blendshape(shape, x - shapehotx(shape), y - shapehoty(shape), opacity);
}

void alphashape(const void* shape, int32_t x, int32_t y) {
  if (!shape) return;
  if (indexshape(shape, 1) && curwindow.depth == 16) {
    gAlphaClut = getclut16aptr(shape, gAlphaStorage);
    ShapeDrawOps ops = alphaops;
    ops.forced = alphaidx16;
    ops.target = SHAPE_8BIT;
    drawshapeops(shape, x, y, &ops);
    return;
  }
  drawshapeops(shape, x, y, &alphaops);
}
void alphashapepos(const void* shape) { alphashape(shape, shapexpos(shape), shapeypos(shape)); }
void alphashapehot(const void* shape, int32_t x, int32_t y) {
  alphashape(shape, x - shapehotx(shape), y - shapehoty(shape));
}

// ---- Grab ------------------------------------------------------------------------

void grabshape(void* shape, int32_t x, int32_t y) {
  if (!shapeusable(shape)) return;
  drawshapeops(shape, x, y, &grabops);
  const uint16_t fx = shapexposfield(shape), fy = shapeyposfield(shape);
  setshapeposfields(shape, uint16_t((fx & 0xF000) | (uint32_t(x) & 0xFFF)),
                    uint16_t((fy & 0xF000) | (uint32_t(y) & 0xFFF)));
}
void grabshapepos(void* shape) { grabshape(shape, shapexpos(shape), shapeypos(shape)); }
void grabshapehot(void* shape, int32_t x, int32_t y) { grabshape(shape, x - shapehotx(shape), y - shapehoty(shape)); }
void grabshapepos2(void* shape) { grabshapepos(shape); }
void grabshapehot2(void* shape, int32_t x, int32_t y) { grabshapehot(shape, x, y); }
