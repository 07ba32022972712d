// Writes stream files (".asf", ".mus"): chunks of a four-character id and a
// little-endian size that counts the 8-byte header, and a "PT" header for
// the "SCHl" chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SndStreamWriter {
 public:
  SndStreamWriter& header(const std::vector<uint8_t>& pt);      // "SCHl"
  SndStreamWriter& count(uint32_t blocks);                       // "SCCl"
  SndStreamWriter& data(uint32_t samples, const std::vector<uint8_t>& bytes);  // "SCDl"
  SndStreamWriter& loop(uint32_t offset);                        // "SCLl"
  SndStreamWriter& end();                                        // "SCEl"
  SndStreamWriter& chunk(const char* id, const std::vector<uint8_t>& payload);
  // Offset of the next chunk: where a section starts.
  size_t offset() const { return b_.size(); }
  const std::vector<uint8_t>& bytes() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

// A stream header of sample tags: bits, channels, codec and rate.
std::vector<uint8_t> streamheader(int32_t bits, int32_t channels, int32_t codec, int32_t rate);

// Music maps (".map"): "PFDx", version, start section, the 28-byte section
// records, the event table and big-endian section offsets.
struct MusicBranch {
  int8_t lo = 0, hi = 127;
  uint8_t next = 0;
};
struct MusicSectionSpec {
  uint8_t row = 0;
  int32_t branchcount = -1;  // -1: the number of branches
  std::vector<MusicBranch> branches;
  uint32_t offset = 0;
};
struct MusicMapSpec {
  char magic[4] = {'P', 'F', 'D', 'x'};
  uint8_t version = 0, start = 0, events = 0;
  std::vector<std::vector<uint8_t>> eventrows;  // rows x events entries
  std::vector<MusicSectionSpec> sections;
};
std::vector<uint8_t> writemusicmap(const MusicMapSpec& spec);
