// The track records' data of our own: the text sources of the records files
// the game ships (one per track, in the stats folder), and the writer of a
// source from its entries that tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/feart.h"

namespace recordsart {

struct Line {
  std::string name;  // at most 8 characters
  int32_t car = 0, time = 0, style = 0;
  // The name padded with blanks to 8 characters, the numbers on its line;
  // else the name alone on its line and the numbers on the next.
  bool field = false;
};

// A records source: the lap record, then the 2-lap, 4-lap and other-length
// top tens. Missing lines are written as empty slots named "-", and an
// empty name so too (the reader skips blank lines). Extra lines in a group
// are written as well, to make a foreign source.
std::string source(const Line& lap, const std::vector<Line>& two, const std::vector<Line>& four,
                   const std::vector<Line>& other, const std::string& title = "Track records");

// A source of the house drivers' times for a track (stat index 0..7), with
// or without a lap record. The game ships it without one: the first lap
// raced on a track is its first lap record.
std::string houseSource(int32_t track, bool lapRecord);
std::string shippedSource(int32_t track);
// Its file stem ("oval", "oz", ...).
const char* stem(int32_t track);

// The texts of the track, records and statistics pages (English, German,
// French, Spanish, Italian, Swedish; UTF-8), with the positions of those
// the pages place themselves (placed).
struct Text {
  int16_t id;
  const char* t[6];
  bool placed = false;
  int16_t x = 0, y = 0;
  uint8_t font = 18, alignment = 3, colour = 2;
};
const std::vector<Text>& texts();

// The art banks of a track: "<info stem>info.qfs" (the page background
// "back", a title "engl" ... "swed" for each language, the track strip
// "sldr" and the picture "rec6") and "<stem>rec.qfs" ("back", "rec6").
std::vector<feart::File> banks(int32_t track);

// Every track's banks into the front end's art folder and its records
// source into the stats folder, under the data root.
bool writeFiles(const std::string& root, std::string* error);

}  // namespace recordsart
