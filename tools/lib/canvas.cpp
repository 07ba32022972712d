/*
 * Paints into one row-major array of ARGB pixels and converts it to shape or picture pixels at the
 * end. The painting calls all end in set, mostly by way of fill, so blending is decided in one
 * place; erase and crop write the array directly because set ignores paint with zero alpha. Text
 * takes its dots from the letter table and paints them as small rectangles. Later calls paint over
 * earlier ones, so the order of calls is the stacking order.
 */
#include "tools/lib/canvas.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct GlyphRow {
  char c;
  uint8_t rows[7];
};

// Rows of five dots, bit 4 leftmost.
constexpr GlyphRow kLetters[] = {
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
    {';', {0, 0x0C, 0x0C, 0, 0x0C, 0x04, 0x08}},
    {'\'', {0x0C, 0x04, 0x08, 0, 0, 0, 0}},
    {'"', {0x0A, 0x0A, 0, 0, 0, 0, 0}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}},
    {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},
    {'=', {0, 0, 0x1F, 0, 0x1F, 0, 0}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'*', {0, 0x04, 0x15, 0x0E, 0x15, 0x04, 0}},
    {'|', {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
};

// The cast keeps the low eight bits after the shift: s is 24 for alpha, 16 for red, 8 for green
// and 0 for blue.
uint8_t channel(uint32_t c, int s) { return uint8_t(c >> s); }

}  // namespace

// Folds lower case to upper case, then searches the table from the start. When the character is
// missing, rows is left untouched, so the caller must not read it after false.
bool canvasGlyph(char c, uint8_t rows[7]) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (const GlyphRow& g : kLetters)
    if (g.c == c) {
      std::copy(g.rows, g.rows + 7, rows);
      return true;
    }
  return false;
}

// Both sizes must be zero or more: a negative one would turn into a huge size_t.
Canvas::Canvas(int32_t width, int32_t height, uint32_t fill)
    : w_(width), h_(height), px_(size_t(width) * size_t(height), fill) {}

// Outside the canvas this reads as transparent, which lets crop reach past the edges.
uint32_t Canvas::at(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
  return px_[size_t(y) * w_ + x];
}

void Canvas::set(int32_t x, int32_t y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  const uint32_t a = argb >> 24;
  uint32_t& p = px_[size_t(y) * w_ + x];
  if (a == 0) return;
  // The shapes have one bit of alpha: paint on nothing is opaque.
  if (a == 0xFF || (p >> 24) == 0) {
    p = argb | 0xFF000000u;
    return;
  }
  // Partly transparent paint blends over what is there.
  auto mix = [&](int s) { return uint32_t((channel(argb, s) * a + channel(p, s) * (255 - a)) / 255) << s; };
  // Each channel is weighted by the paint's alpha: red 255 at alpha 128 over red 0 gives 255 * 128
  // / 255 = 128. The result is stored opaque.
  p = 0xFF000000u | mix(16) | mix(8) | mix(0);
}

void Canvas::fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
  for (int32_t j = std::max(0, y); j < std::min(h_, y + h); j++)
    for (int32_t i = std::max(0, x); i < std::min(w_, x + w); i++) set(i, j, argb);
}

// Writes the pixels directly, since set returns early on alpha 0 and could not clear anything.
void Canvas::erase(int32_t x, int32_t y, int32_t w, int32_t h) {
  for (int32_t j = std::max(0, y); j < std::min(h_, y + h); j++)
    for (int32_t i = std::max(0, x); i < std::min(w_, x + w); i++) px_[size_t(j) * w_ + i] = 0;
}

// The top and bottom bars take the corners and the side bars fit between them. For h of at least 2
// * t no pixel is painted twice, which keeps translucent paint even.
void Canvas::frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb, int32_t t) {
  fill(x, y, w, t, argb);
  fill(x, y + h - t, w, t, argb);
  fill(x, y + t, t, h - 2 * t, argb);
  fill(x + w - t, y + t, t, h - 2 * t, argb);
}

void Canvas::gradient(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top, uint32_t bottom) {
  for (int32_t j = 0; j < h; j++) {
    auto lerp = [&](int s) {
      const int32_t a = channel(top, s), b = channel(bottom, s);
      // Dividing by h - 1 makes the last row exactly the bottom colour: 0 to 255 over four rows
      // gives 0, 85, 170, 255. The max keeps a single row from dividing by zero.
      return uint32_t(a + (b - a) * j / std::max(1, h - 1)) << s;
    };
    fill(x, y + j, w, 1, lerp(24) | lerp(16) | lerp(8) | lerp(0));
  }
}

// An inner radius of -1 switches off the hole test; 0 would still leave out the centre pixel.
void Canvas::disc(int32_t cx, int32_t cy, int32_t r, uint32_t argb) { ring(cx, cy, r, -1, argb); }

void Canvas::ring(int32_t cx, int32_t cy, int32_t outer, int32_t inner, uint32_t argb) {
  for (int32_t j = -outer; j <= outer; j++)
    for (int32_t i = -outer; i <= outer; i++) {
      // Squared distances avoid a root. The outer edge belongs to the ring and the inner one does
      // not, so outer 2 and inner 1 keep the squares 2 to 4.
      const int32_t d = i * i + j * j;
      if (d <= outer * outer && (inner < 0 || d > inner * inner)) set(cx + i, cy + j, argb);
    }
}

void Canvas::line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb, int32_t thickness) {
  // Steps along the longer axis, so neighbouring stamps leave no gap. From (0,0) to (4,2) there
  // are five stamps, with y at 0, 0, 1, 1, 2. When both ends coincide n is 0, and one stamp is
  // painted without dividing.
  const int32_t n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int32_t k = 0; k <= n; k++) {
    const int32_t x = n ? x0 + (x1 - x0) * k / n : x0, y = n ? y0 + (y1 - y0) * k / n : y0;
    fill(x - thickness / 2, y - thickness / 2, thickness, thickness, argb);
  }
}

void Canvas::triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t argb) {
  const int32_t minx = std::min({x0, x1, x2}), maxx = std::max({x0, x1, x2});
  const int32_t miny = std::min({y0, y1, y2}), maxy = std::max({y0, y1, y2});
  // The sign tells on which side of the line from a to b the point p lies, and zero means on it.
  // The products are taken in 64 bits so that large coordinates do not overflow.
  auto edge = [](int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t px, int32_t py) {
    return int64_t(bx - ax) * (py - ay) - int64_t(by - ay) * (px - ax);
  };
  for (int32_t y = miny; y <= maxy; y++)
    for (int32_t x = minx; x <= maxx; x++) {
      const int64_t a = edge(x0, y0, x1, y1, x, y), b = edge(x1, y1, x2, y2, x, y), c = edge(x2, y2, x0, y0, x, y);
      // Accepting all signs positive or all negative lets the corners come in either turning
      // order. Zero passes both tests, so pixels on the edges are painted.
      if ((a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0)) set(x, y, argb);
    }
}

int32_t Canvas::textWidth(const std::string& s, int32_t sx) {
  // Six dots a character, less the gap after the last: two characters at sx = 2 take 2 * 6 * 2 - 2
  // = 22 pixels.
  return s.empty() ? 0 : int32_t(s.size()) * 6 * sx - sx;
}

void Canvas::text(int32_t x, int32_t y, const std::string& s, int32_t sx, int32_t sy, uint32_t argb, uint32_t shadow) {
  // The shadow goes first so the letters cover it. Passing 0 as its own shadow ends the recursion
  // after one level.
  if (shadow >> 24) text(x + 1, y + 1, s, sx, sy, shadow, 0);
  for (size_t k = 0; k < s.size(); k++) {
    uint8_t rows[7];
    // A character without a glyph still takes up its cell, because positions follow k; textWidth
    // counts it too.
    if (!canvasGlyph(s[k], rows)) continue;
    for (int32_t r = 0; r < 7; r++)
      for (int32_t c = 0; c < 5; c++)
        if (rows[r] & (0x10 >> c)) fill(x + int32_t(k) * 6 * sx + c * sx, y + r * sy, sx, sy, argb);
  }
}

void Canvas::textIn(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& s, int32_t sx, int32_t sy,
                    uint32_t argb, uint32_t shadow) {
  // Centres by the dot size, so a text 22 wide in a box of 30 starts 4 pixels in. A text larger
  // than the box gets a negative offset and spills over both sides.
  text(x + (w - textWidth(s, sx)) / 2, y + (h - 7 * sy) / 2, s, sx, sy, argb, shadow);
}

Canvas Canvas::crop(int32_t x, int32_t y, int32_t w, int32_t h) const {
  Canvas c(w, h);
  // Copies raw pixels instead of calling set, so transparent ones stay as they are. Parts outside
  // the source come out transparent.
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) c.px_[size_t(j) * w + i] = at(x + i, y + j);
  return c;
}

std::vector<uint8_t> Canvas::pixels565() const {
  std::vector<uint8_t> out;
  out.reserve(px_.size() * 2);
  for (uint32_t p : px_) {
    uint16_t v = 0x07C0;
    // Any non-zero alpha counts as opaque here. Red and blue below 8 with green 248 to 251 would
    // pack to the key itself, so that value moves one green step down.
    if (p >> 24) {
      v = uint16_t((channel(p, 16) >> 3) << 11 | (channel(p, 8) >> 2) << 5 | (channel(p, 0) >> 3));
      if (v == 0x07C0) v = 0x07A0;  // the key stays transparent
    }
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  return out;
}

std::vector<uint32_t> Canvas::rgb(uint32_t background) const {
  std::vector<uint32_t> out;
  out.reserve(px_.size());
  for (uint32_t p : px_) out.push_back((p >> 24) ? (p & 0xFFFFFF) : background);
  return out;
}
