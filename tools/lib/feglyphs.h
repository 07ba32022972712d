// The front end's typeface: a sans-serif of our own drawn as strokes on a
// unit grid and rendered, anti-aliased, into 4-bit bitmap fonts at any
// pixel size. It covers the single-byte code page the front end's texts
// use (32 to 255: ASCII, the typographic marks of 128 to 159 and the
// accented letters of the western European languages).
//
// The grid: 17 units a line; capitals stand from 3 to the baseline at 13,
// small letters from 6, descenders reach 16 and accents sit above.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/lib/fontwriter.h"

namespace feglyphs {

struct Style {
  int32_t pixels = 18;      // line height in pixels
  float weight = 0.9f;      // stroke half-width in units
  int32_t fixed = 0;        // cell width in pixels for a fixed-pitch face, 0 proportional
  float squeeze = 1.0f;     // horizontal scale of the strokes
};

// A font of the codes given (sorted, each 32..255; codes the face has no
// strokes for are left out), in 4 bits a pixel.
FontDesc makefont(const Style& style, const std::vector<uint16_t>& codes);
// Every code 32..255 the face draws.
std::vector<uint16_t> allcodes();

// Coverage (0..255) of text drawn with the style into a width x height
// grey image at (x, y) (top of the line); for the art writers.
void drawtext(std::vector<uint8_t>& grey, int32_t width, int32_t height, const Style& style, const char* text,
              float x, float y);
// The width in pixels the text takes.
float textwidth(const Style& style, const char* text);

}  // namespace feglyphs
