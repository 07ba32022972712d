/*
 * Builds a demo set of opponent tuning records, serialises it to bytes and writes it, along with
 * speed files, into a folder. Callers get a Personalities from demoPersonalities, may change it,
 * and pass it to writePersonalities, which encodes it before saving. The extension helpers supply
 * the track builder's output settings, with style 0 first and style 1 second.
 */
#include "tools/lib/aiwriter.h"

#include <cstdio>
#include <filesystem>

#include "tools/lib/fileio.h"

namespace aiwriter {

namespace {

constexpr int32_t kOne = 0x10000;
// Thousandths to 16.16 fixed point, truncated toward zero: 780 gives 51118. The product is taken
// in 64 bits because it passes 32 bits once v exceeds 32767.
constexpr int32_t milli(int32_t v) { return int32_t(int64_t(v) * kOne / 1000); }

// Low byte first whatever the host's byte order; negative values go out as two's complement.
void put32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

bool save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes, std::string* error) {
  return writefilein(folder, name, bytes, error);
}

}  // namespace

Personalities demoPersonalities() {
  Personalities p;
  const char* rows[kRows] = {"abcdefghijkl", "abcdefghijkl", "mmmmmmmmmmmm", "abcdefghijkl"};
  for (int32_t r = 0; r < kRows; ++r)
    for (int32_t s = 0; s < kSlots; ++s) p.rows[r][s] = rows[r][s];
  for (int32_t k = 0; k < kRecords; ++k) {
    Record& rec = p.records[k];
    rec.id = uint8_t('a' + k);
    int32_t* v = rec.values;
    // Speed factors: from hi thousandths well behind to 1.0 level and 0.52
    // well ahead; 'm' (the one-opponent race) pulls harder both ways.
    const int32_t hi = k == 12 ? 3000 : 2800 + 20 * k, lo = k == 12 ? 200 : 520;
    // With k = 0, i = 5 gives 2800 - 1800 * 5 / 10 = 1900 thousandths; i = 10 lands on exactly
    // 1.0.
    for (int32_t i = 0; i <= 10; ++i) v[i] = milli(hi - (hi - 1000) * i / 10);
    for (int32_t i = 11; i <= 20; ++i) v[i] = milli(1000 - (1000 - lo) * (i - 10) / 10);
    for (int32_t i = 21; i <= 41; ++i) v[i] = kOne;
    // Must follow the loop above, which sets this slot to 1.0.
    v[21] = 9 * kOne;
    if (k == 12) {
      v[22] = 8 * kOne;
      v[23] = 5 * kOne;
      v[24] = 3 * kOne;
      v[25] = 2 * kOne;
    }
    // Mixes 16.16 values with plain integers such as 20 and 200, so not every entry is scaled.
    const int32_t rest[14] = {milli(780), kOne, 20, 10 * kOne, milli(3800), milli(300), 30, 0, 0, 0, 0, 40, 200, 1};
    for (int32_t i = 0; i < 14; ++i) v[42 + i] = rest[i];
    const int32_t lanes[3][4] = {{200, 400, -200, -400}, {500, 250, -500, -250}, {200, -200, 400, -400}};
    const int32_t which = k == 2 ? 0 : k == 5 ? 1 : k == 6 ? 2 : -1;
    // Overwrites the zeros that rest[7] to rest[10] put in v[49] to v[52], so it has to come after
    // that copy.
    if (which >= 0)
      for (int32_t i = 0; i < 4; ++i) v[49 + i] = milli(lanes[which][i]);
  }
  return p;
}

std::vector<uint8_t> encode(const Personalities& p) {
  std::vector<uint8_t> out;
  out.reserve(kFileSize);
  for (const auto& row : p.rows)
    for (char c : row) out.push_back(uint8_t(c));
  for (const Record& r : p.records) {
    out.push_back(r.id);
    // Pads the one-byte id to four bytes ahead of the 32-bit values.
    out.insert(out.end(), 3, 0);
    for (int32_t v : r.values) put32(out, v);
  }
  return out;
}

bool writePersonalities(const std::string& folder, const Personalities& p, std::string* error) {
  return save(folder, "prsonal.dat", encode(p), error);
}

// The game stores these one below each letter.
std::string racerExtension(int32_t style) { return style ? "spa" : "spd"; }
std::string lineExtension(int32_t style) { return style ? "lna" : "lin"; }

void useGameExtensions(trackbuilder::OutputFolders* folders) {
  folders->racerExtensions = {racerExtension(0), racerExtension(1)};
  folders->lineExtensions = {lineExtension(0), lineExtension(1)};
}

bool writeSpeedFile(const std::string& folder, int32_t track, bool backward, const std::string& extension,
                    const std::vector<uint8_t>& bytes, std::string* error) {
  return save(folder, trackbuilder::speedFileName(track, backward, extension), bytes, error);
}

}  // namespace aiwriter
