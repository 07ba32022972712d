// Archive writer: builds an archive image in either directory form, the
// directory first and then every entry's data in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BigEntry {
  std::string name;
  std::vector<uint8_t> data;
};

enum class BigForm {
  compact,  // C0 FB: 24-bit offsets and sizes, 16-bit directory length and count
  bigf,     // "BIGF": 32-bit fields
};

// Bytes of the directory (header and entries) for these names.
uint64_t bigdirectorysize(BigForm form, const std::vector<BigEntry>& entries);

// Builds the image. False, with the reason in *error, when the entries cannot
// be expressed in the form: a name holding a zero byte, a count, directory
// length, offset or size beyond the form's fields.
bool buildbigfile(BigForm form, const std::vector<BigEntry>& entries, std::vector<uint8_t>* out,
                  std::string* error);
