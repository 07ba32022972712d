// The showcase's art of our own: for each of the twelve regular cars its
// art bank (the showroom "back", the three page pictures "gnrl", "perf"
// and "mech", and the car itself as "car6", drawn from its model), the
// history banks (a page "back" and a title picture in each language), and
// the texts the three car screens show: the page labels, every car's
// technical data and its history, invented for this game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/common/carsel.h"
#include "tools/lib/canvas.h"

namespace showcaseart {

constexpr int32_t kCars = Carsel_kCars;
// The model's and the pictures' paint of each car, 0xAARRGGBB.
extern const uint32_t kPaint[kCars];
// The car picture: from the car's picture x in the overlay to a common
// right edge, this high.
constexpr int32_t kPictureRight = 632, kPictureHeight = 150;
// The page pictures' panel.
constexpr int32_t kPanelX = 24, kPanelY = 40, kPanelW = 312, kPanelH = 400;
// The history banks' title pictures by language.
extern const char* const kTitleNames[6];

// "<bank>.qfs" of a car (0..11).
std::vector<uint8_t> carBank(int32_t car);
// The car's picture as the showcase shows it.
Canvas carPicture(int32_t car);
// "<history>.qfs" of a history bank name.
std::vector<uint8_t> historyBank(const std::string& name);
// The history bank names, each once.
std::vector<std::string> historyBanks();

// ---- Texts --------------------------------------------------------------------------

struct PlacedText {
  int16_t id;
  std::string text;  // UTF-8
  int16_t x, y;
  uint8_t font, alignment, colour, highlight;
};
// Every text the car screens add to the table of a language (0..5),
// placed.
std::vector<PlacedText> texts(int32_t language);

// The showcase's spoken clips: "%02d0" for each car and "120" (car 7's
// metric English clip), "h%d0" for each car's history; with what they say.
struct Clip {
  std::string name;
  std::string phrase;  // for the speech synthesiser
};
std::vector<Clip> clips();

// Writes the car banks and history banks into the art folder; false (the
// reason in *error) when a file cannot be written.
bool writeFiles(const std::string& artFolder, std::string* error);

// The turntable movies: the car turning once on its showroom's turntable,
// kMovieFrames frames of kMovieWidth x kMovieHeight (shown at twice that).
constexpr int32_t kMovieWidth = 256, kMovieHeight = 160, kMovieFrames = 36;
// A frame of car's movie as 0x00RRGGBB pixels.
std::vector<uint32_t> movieFrame(int32_t car, int32_t frame);
// "<movie>.dct" of a car.
std::vector<uint8_t> turntableMovie(int32_t car);
// Every car's movie into the movies folder.
bool writeMovies(const std::string& movieFolder, std::string* error);

}  // namespace showcaseart
