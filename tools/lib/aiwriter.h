// Writers for the computer drivers' data files: the personality file
// "prsonal.dat" and the per-track AI speed files (racer speeds and speed
// line, one byte a slice) under the extensions the game looks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/trackbuilder.h"

namespace aiwriter {

constexpr int32_t kRows = 4;
constexpr int32_t kSlots = 12;
constexpr int32_t kRecords = 13;
constexpr int32_t kValues = 56;  // 21 speed factors, 21 acceleration factors, 14 more
constexpr int32_t kRecordSize = 228;
constexpr int32_t kFileSize = kRows * kSlots + kRecords * kRecordSize;  // 3012

struct Record {
  uint8_t id = 0;  // 'a' + its index in the file; the game refuses any other
  int32_t values[kValues] = {};
};

struct Personalities {
  char rows[kRows][kSlots] = {};  // one letter a grid slot
  Record records[kRecords];
};

// Rows "abcdefghijkl", "abcdefghijkl", "mmmmmmmmmmmm", "abcdefghijkl" and
// thirteen drivable records with ids 'a'..'m'.
Personalities demoPersonalities();
// The file image: the 48 row bytes, then each record's id, three zero bytes
// and its 56 values little-endian.
std::vector<uint8_t> encode(const Personalities& p);
// Writes folder/"prsonal.dat" (the folder is created when missing).
bool writePersonalities(const std::string& folder, const Personalities& p, std::string* error);

// The speed-file extensions by style (0 simulation, 1 arcade).
std::string racerExtension(int32_t style);
std::string lineExtension(int32_t style);
// Both styles' extensions, for the track builder's writer.
void useGameExtensions(trackbuilder::OutputFolders* folders);
// One speed file: folder/"Tr%02d%s.%s" holding bytes.
bool writeSpeedFile(const std::string& folder, int32_t track, bool backward, const std::string& extension,
                    const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace aiwriter
