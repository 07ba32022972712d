#include "tools/lib/recordsart.h"

#include <cstdio>

namespace recordsart {

namespace {

constexpr const char* kStems[8] = {"oval", "oz", "last", "nort", "pac", "med", "myst", "mono"};

void put(std::string& out, const Line& given) {
  // The reader skips blank lines after an entry, so an empty slot has a
  // name all the same.
  Line l = given;
  if (l.name.empty()) l.name = "-";
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "%d %d %d\n", int(l.car), int(l.time), int(l.style));
  if (l.field) {
    std::string name = l.name.substr(0, 8);
    name.resize(8, ' ');
    out += name + numbers;
  } else {
    out += l.name.substr(0, 8) + "\n" + numbers;
  }
}

void group(std::string& out, const char* heading, const std::vector<Line>& lines) {
  out += heading;
  out += "\n";
  for (const Line& l : lines) put(out, l);
  for (size_t i = lines.size(); i < 10; i++) put(out, Line{});
}

}  // namespace

std::string source(const Line& lap, const std::vector<Line>& two, const std::vector<Line>& four,
                   const std::vector<Line>& other, const std::string& title) {
  std::string out = title + "\n1\nLap record\n";
  put(out, lap);
  group(out, "2 laps", two);
  group(out, "4 laps", four);
  group(out, "Other lengths", other);
  return out;
}

const char* stem(int32_t track) { return kStems[track >= 0 && track < 8 ? track : 0]; }

std::string shippedSource(int32_t track) {
  // The house drivers' times: a lap of about a minute and a half, races
  // near that many laps, a little slower down the table.
  static const char* const kNames[5] = {"Ada", "Bruno", "Carla", "Dmitri", "Elke"};
  const int32_t base = 64 * (80 + 6 * (track % 8));
  const int32_t lapRecord = base - 64 * 3;
  std::vector<Line> two, four, other;
  for (int32_t i = 0; i < 5; i++) {
    const int32_t car = (track + 3 * i) % 12, style = i % 3 == 1 ? 2 : 0;
    two.push_back({kNames[i], car, 2 * base + 64 * 2 * i + 37 * i, style});
    four.push_back({kNames[(i + 2) % 5], (car + 5) % 12, 4 * base + 64 * 3 * i + 19 * i, style});
    other.push_back({kNames[(i + 4) % 5], (car + 7) % 12, 8 * base + 64 * 5 * i + 11 * i, style});
  }
  return source({"Korval", track % 12, lapRecord, 0}, two, four, other, std::string(stem(track)) + " records");
}

}  // namespace recordsart
