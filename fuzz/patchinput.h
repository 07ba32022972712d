// The fuzzers' input rule: an input that starts with the format's magic is
// the file itself; any other input patches a small valid file (triples of
// offset high byte, low byte and value, up to a 0xFF, then a length in
// units to cut it to), so the fuzzer starts deep inside the format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint8_t> fuzzinput(const uint8_t* data, size_t size, const char (&magic)[5],
                                      std::vector<uint8_t> (*base)(), size_t unit) {
  if (size >= 4 && std::memcmp(data, magic, 4) == 0) return std::vector<uint8_t>(data, data + size);
  std::vector<uint8_t> file = base();
  size_t i = 0;
  for (; i + 3 <= size && data[i] != 0xFF; i += 3)
    file[(size_t(data[i]) << 8 | data[i + 1]) % file.size()] = data[i + 2];
  if (i + 1 < size) file.resize(std::min(file.size(), size_t(data[i + 1]) * unit));
  return file;
}
