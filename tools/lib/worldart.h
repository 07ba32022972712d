// The race world's art, drawn in code: the demonstration track dressed
// with verges, lane markings, trees, signs, a windmill whose rotor turns, a
// flashing board and knockable cones; its texture file (road with lane
// markings, verge, walls, tunnel, scenery, horizon skylines); the horizon
// file, the sky shape file (clouds, raindrops, splashes), the line
// textures of the effects file, and the track's animation scripts. The
// same call gives the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/shapewriter.h"
#include "tools/lib/trackbuilder.h"

namespace worldart {

// Texture numbers (attribute indexes) of the dressed track.
enum : uint16_t {
  kRoad = 0,
  kWall = 1,
  kCeiling = 2,
  kLaneRight = 3,
  kLaneLeft = 4,
  kLaneInner = 5,
  kWallLeft = 6,
  kTunnelWall = 7,
  kTunnelWallLeft = 8,
  kVerge = 9,
  kTree = 10,
  kSign = 11,
  kRotor = 12,
  kTower = 13,
  kCone = 14,
  kBoard = 15,  // animated: two frames
  kAttributes = 16,
};
// Shapes of the texture file before the eight horizon skylines.
constexpr int32_t kOwnShapes = 14;
// Shading words: every level 7 in the open, 3 in the tunnel.
constexpr uint16_t kShadeOpen = 0xFFF0;
constexpr uint16_t kShadeTunnel = 0x6DB0;

// 5-6-5 texels with 0x07C0 as the transparent key.
constexpr uint32_t kClear = 0xFFFFFFFFu;
struct Image {
  int32_t width, height;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB or kClear, row by row
  uint32_t& at(int32_t x, int32_t y) { return rgb[size_t(y * width + x)]; }
};
ShapeDesc shapeOf(const char name[4], const Image& image);

// The track texture file: kOwnShapes textures, then the skylines "hz00"
// .. "hz07" (the horizon's segments).
std::vector<uint8_t> trackTextures();
// The line textures "lin0".. "lin7" of the effects file.
std::vector<ShapeDesc> lineTextures();
// The sky shape file: clouds "CLD2".."CLD7", drops "DRP1".."DRP4", splashes
// "SPL1".."SPL4".
std::vector<uint8_t> skyFile();
// The horizon file's text for the dressed track.
std::string horizonText();

// The figure of eight dressed for the renderer (track number).
trackbuilder::TrackDesc demoTrack(int32_t number);
// The scenery objects that are animated, as the track holds them: the
// windmill's rotor at slice kWindmillSlice.
constexpr int32_t kWindmillSlice = 40;
constexpr int32_t kWindmillLateral = -18;  // whole units, left of the centre line

// The short ring dressed the same way (track number), and the distance of
// its centre from the centre line (to the right), in whole units.
trackbuilder::TrackDesc ringTrack(int32_t number);
constexpr int32_t kRingRadius = 56;

// A script file image of a keyed animation.
std::vector<uint8_t> scriptFile(const trackbuilder::KeyedAnimation& a);
// The track's seven scripts: 0 the start camera's flight, 1 the finish
// camera's orbit, 2 and 3 a knocked object toppling and flung, 4 to 6
// small sways.
std::vector<trackbuilder::KeyedAnimation> trackScripts(const trackbuilder::BuiltTrack& t);
// "TrNN00a.can", "TrNN01.can" ...
std::string scriptFileName(int32_t number, int32_t script);
std::string horizonFileName(int32_t number);

}  // namespace worldart
