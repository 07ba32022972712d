// Writes sound banks: a "BNKl" image with patch items (regions, templates,
// envelopes, curves and sample data) and "PT" note headers built tag by tag.
// Sample data goes after the items; its offsets count from the bank's start,
// so the image is its own data base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

struct SndTemplateSpec {
  uint8_t version = 0, bits = 16, channels = 1, codec = 0;
  uint16_t rate = 22050;
  int32_t count = 0, loopstart = -1, loopend = 0;
  std::vector<uint8_t> data;
};

struct SndRegionSpec {
  uint8_t vello = 0, velhi = 127, keylo = 0, keyhi = 127;
  uint32_t voicemask = 0xFFFFFFFFu;
  uint8_t priority = 0, rootkey = 60, bendctl = 64, bendrange = 2, reverb = 0, voices = 1;
  uint8_t pan = 64, panspread = 0, level = 127, levelspread = 0;
  int16_t tune = 0, tunespread = 0;
  std::vector<std::pair<int32_t, int32_t>> envelope{{0x7FFFFFFF, 127}};
  std::vector<uint8_t> volcurve, pancurve, bendcurve;  // empty: none, else 128 bytes
  SndTemplateSpec tmpl;
};

struct SndPatchSpec {
  uint8_t version = 1, mode = 1;
  int16_t tune = 0;
  uint8_t pan = 64, level = 127;
  std::vector<SndRegionSpec> regions;
};

// A "PT" item: its bytes, and the sample data whose offsets the bank writer
// fills into 4-byte 0x88 values.
struct SndPtItem {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> data;  // 0x88 value position, data
};

class SndTagWriter {
 public:
  // withsize: flag bit 1 and the item size field.
  explicit SndTagWriter(bool withsize = false, uint8_t playbyte = 0);
  // A tag with a big-endian value of length 0..4 bytes.
  SndTagWriter& tag(uint8_t number, int32_t value, int length = 4);
  // A tag with arbitrary value bytes; longform uses the 0xFF length form.
  SndTagWriter& bytes(uint8_t number, const std::vector<uint8_t>& value, bool longform = false);
  // A pointer tag to a table placed after the tag stream.
  SndTagWriter& pointer(uint8_t number, const std::vector<uint8_t>& table);
  // 0x88 (filled with the data's offset) and a 4-byte 0x8A.
  SndTagWriter& sampledata(const std::vector<uint8_t>& data);
  SndTagWriter& samples();    // 0xFD
  SndTagWriter& recordend();  // 0xFE
  SndTagWriter& filler();     // 0xFC
  SndTagWriter& end();        // 0xFF
  SndTagWriter& raw(uint8_t b);
  SndPtItem finish() const;

 private:
  bool withsize_;
  std::vector<uint8_t> b_;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> tables_;  // value position, table
  std::vector<std::pair<size_t, std::vector<uint8_t>>> data_;
};

using SndBankItem = std::variant<std::monostate, SndPatchSpec, SndPtItem, std::vector<uint8_t>>;

struct SndBankSpec {
  uint8_t version = 2;
  int32_t countfield = -1;  // -1: the number of items
  int32_t headersize = -1;  // version 2+: -1 = up to the end of the table
  std::vector<SndBankItem> items;
};

std::vector<uint8_t> writesoundbank(const SndBankSpec& spec);

// Little-endian 16-bit PCM bytes of samples.
std::vector<uint8_t> pcm16bytes(const std::vector<int16_t>& s);
