// A small drawing surface for the art the tools make: rectangles, frames,
// discs, lines, gradients and text in a built-in 5x7 letter set, on ARGB
// pixels (alpha 0 transparent), turned into 16-bit shapes at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Canvas {
 public:
  Canvas(int32_t width, int32_t height, uint32_t fill = 0);
  int32_t width() const { return w_; }
  int32_t height() const { return h_; }
  uint32_t at(int32_t x, int32_t y) const;
  void set(int32_t x, int32_t y, uint32_t argb);
  // Rectangles [x, x + w) x [y, y + h), clipped to the canvas.
  void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb);
  // Back to transparent.
  void erase(int32_t x, int32_t y, int32_t w, int32_t h);
  void frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb, int32_t thickness = 1);
  // Top to bottom from one colour to the other.
  void gradient(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top, uint32_t bottom);
  void disc(int32_t cx, int32_t cy, int32_t r, uint32_t argb);
  void ring(int32_t cx, int32_t cy, int32_t outer, int32_t inner, uint32_t argb);
  void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb, int32_t thickness = 1);
  void triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t argb);
  // Text in the letter set, each cell 5x7 dots of sx x sy pixels with one
  // dot between letters; upper case, digits and common marks (others as a
  // blank). A shadow a pixel down and right when its alpha is non-zero.
  void text(int32_t x, int32_t y, const std::string& s, int32_t sx, int32_t sy, uint32_t argb,
            uint32_t shadow = 0);
  // Width of such text.
  static int32_t textWidth(const std::string& s, int32_t sx);
  // Text centred in a box.
  void textIn(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& s, int32_t sx, int32_t sy, uint32_t argb,
              uint32_t shadow = 0);
  // A copy of [x, x + w) x [y, y + h).
  Canvas crop(int32_t x, int32_t y, int32_t w, int32_t h) const;

  // 5-6-5 pixels, little-endian, row after row; transparent pixels are the
  // key 0x07C0, which no opaque pixel takes.
  std::vector<uint8_t> pixels565() const;
  // 0x00RRGGBB with transparent pixels as the given colour, for pictures.
  std::vector<uint32_t> rgb(uint32_t background = 0) const;

 private:
  int32_t w_, h_;
  std::vector<uint32_t> px_;
};

// The 5x7 dots of a character (row-major, bit 4 the leftmost); false for
// characters the set lacks.
bool canvasGlyph(char c, uint8_t rows[7]);
