// The loading screens' pictures of our own: a slide per car (several per
// car type, drawn in different light), a slide per track with its caption
// in each language, and the localised loading background. Shape files,
// packed as the game's slide files are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/canvas.h"
#include "tools/lib/shapewriter.h"

namespace slides {

// The car slide names by car type 0..14 and the track slide names by track
// (track 1 has none; other tracks use track 0's).
extern const char* const kCarNames[15];
const char* trackName(int32_t track);
// Language codes of the track captions and of the background's shapes.
extern const char* const kCaptions[6];
extern const char* const kBackgrounds[6];

// "sld<name>[n].qfs": the shape "back" (640x480), car type and slide
// number 1..8; packed.
std::vector<uint8_t> carSlide(int32_t type, int32_t number);
std::string carSlideName(int32_t type, int32_t number);
// "<name>load.qfs": "back" and the captions "eng1".."swe1" at their own
// positions; packed.
std::vector<uint8_t> trackSlide(int32_t track);
std::string trackSlideName(int32_t track);
// "Load.qfs": "engl".."swed", each a banner at its own position; packed.
std::vector<uint8_t> loadingBackground();

// A canvas as a 5-6-5 shape at its own position (transparent pixels the
// 0x07C0 key), and a shape file packed as the slides are.
ShapeDesc shapeOf(const char* name, const Canvas& c, int32_t x = 0, int32_t y = 0);
std::vector<uint8_t> packed(const ShapeFileWriter& w);

// Where a caption and a background banner stand (screen pixels).
constexpr int32_t kCaptionX = 40, kCaptionY = 408;
constexpr int32_t kBannerX = 160, kBannerY = 200;

}  // namespace slides
