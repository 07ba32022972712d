// The front end's art and fonts of our own, drawn from code: the five menu
// fonts and the large capitals of the texture text, the title picture with
// each language's subtitle, the pointer and dialog shapes, and the main
// menu's bank (backgrounds, side panel, lights and panel entries).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/shapewriter.h"

namespace feart {

// An ARGB picture the art is drawn on.
struct Canvas {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> px;  // 0xAARRGGBB, top row first
  Canvas(int32_t w, int32_t h, uint32_t fill = 0);
  uint32_t& at(int32_t x, int32_t y) { return px[size_t(y) * size_t(width) + size_t(x)]; }
  // The colour over the pixel at coverage a (0..255); alpha adds up.
  void blend(int32_t x, int32_t y, uint32_t rgb, uint32_t a);
  void vgradient(int32_t y0, int32_t y1, uint32_t top, uint32_t bottom);
  void rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb, uint32_t a = 255);
  void roundrect(int32_t x, int32_t y, int32_t w, int32_t h, float r, uint32_t rgb, uint32_t a = 255);
  void disc(float cx, float cy, float r, uint32_t rgb, uint32_t a = 255);
  // Text of the front end's face (code-page bytes), its top-left at x, y,
  // with an outline of the given width (0: none).
  void text(const std::string& s, float x, float y, int32_t pixels, float weight, uint32_t rgb,
            float outline = 0, uint32_t outlinergb = 0);
};

float textwidth(const std::string& s, int32_t pixels, float weight);

// Shapes of a canvas: opaque 5-6-5 (untouched pixels zero, for colour
// keying) or 32-bit with alpha (colours premultiplied).
ShapeDesc shape565(const char* name, const Canvas& c, int32_t x = 0, int32_t y = 0);
ShapeDesc shapeargb(const char* name, const Canvas& c, int32_t x = 0, int32_t y = 0);

// File name and bytes.
struct File {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The fonts: swiss13, fixed14, swiss16, swiss18, swiss36 and swiss36a
// (".ffn").
std::vector<File> fonts();
// "title.qfs": "back" and the subtitles "engl" ... "swed".
File title();
// "mouse.fsh": the pointer "ptr0" and the dialog shapes "dbar", "dlog".
File mouse();
// "main.fsh": the main menu's bank, with further shapes added to it.
File mainbank(const std::vector<ShapeDesc>& extra = {});

}  // namespace feart
