// Car art writer: the shape file of each car type that the car models'
// polygons name their textures from. Every shape is 8-bit over one palette
// of the file; the paintwork uses the palette's paint-key band (green
// levels that the game replaces with shades of each car's paint), the rest
// (glass, lights, tyres, trim, wood, metal) has colours of its own, and
// index 255 is transparent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace carart {

constexpr int32_t kArtTypes = 56;  // types 0..55 have art

// Palette layout.
enum : int32_t {
  kGrey = 0,        // 16 greys, dark to light
  kGlass = 16,      // 16 glass blues
  kRed = 32,        // 16 reds, dim to bright
  kLamp = 48,       // 16 lamp whites
  kSilver = 64,     // 16 silvers
  kWood = 80,       // 16 browns
  kOrange = 96,     // 16 oranges and yellows
  kWhite = 112,     // 16 whites
  kPaint = 128,     // 112 paint-key levels 16..127: green 144..255, red and blue 0
  kHighlight = 240,  // 15 paint-key levels with a highlight (red and blue 40)
  kClear = 255,
};
// The paint-key entry of level 16..127.
constexpr uint8_t paintLevel(int32_t level) {
  return uint8_t(kPaint + (level < 16 ? 0 : (level > 127 ? 111 : level - 16)));
}

// The palette's 256 RGB triplets.
std::vector<uint8_t> palette();
// "%sa.qfs" with the id for types 0..16, "%s.qfs" above.
std::string fileName(int32_t type);
// The type's shape file: every texture the demo models name, the side
// panels numbered with the type, and the palette entry.
std::vector<uint8_t> file(int32_t type);

}  // namespace carart
