// The front end's text tables ("text.eng" ... "text.swe" in the text
// folder) and the writer that builds them.
//
// A table is an array of 12-byte entries, entry i for text id i: u8 font
// (13, 14, 16, 18 or 36), u8 colour, u8 highlight colour, u8 alignment
// (0 left, 1 right, 2 centred, 3..5 the same with a shadow), i16 x, i16 y
// (640x480), u32 offset of the zero-terminated string from the file's
// start; the strings follow the entries. Strings are in the front end's
// single-byte code page (the first 256 code points).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fetexts {

constexpr int32_t kLanguages = 6;
constexpr int32_t kTextCount = 1501;  // ids 0..1500
extern const char* const kFileNames[kLanguages];

struct Entry {
  uint8_t font = 18;
  uint8_t colour = 2;
  uint8_t highlight = 4;
  uint8_t alignment = 0;
  int16_t x = 0, y = 0;
  std::string text;  // code-page bytes
};

std::vector<uint8_t> build(const std::vector<Entry>& entries);

// UTF-8 to the code page; characters beyond it become '?'.
std::string codepage(const char* utf8);

// The table of a language (0..5), laid out for the front end's screens.
std::vector<Entry> table(int32_t language);

// Texts the demo's art uses: the title's subtitle of a language.
std::string subtitle(int32_t language);

}  // namespace fetexts
