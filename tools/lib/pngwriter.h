// A picture as a PNG file, for tests that leave what they saw where a
// person can look at it: 8-bit RGB, stored (uncompressed) deflate blocks.
#pragma once

#include <cstdint>
#include <vector>

// rgb: width x height pixels 0x00RRGGBB, top row first.
std::vector<uint8_t> pngfromrgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgb);
