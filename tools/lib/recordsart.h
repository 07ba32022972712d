// The track records' data of our own: the text sources of the records files
// the game ships (one per track, in the stats folder), and the writer of a
// source from its entries that tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The source the game ships for a track (stat index 0..7).
std::string shippedSource(int32_t track);
// Its file stem ("oval", "oz", ...).
const char* stem(int32_t track);

}  // namespace recordsart
