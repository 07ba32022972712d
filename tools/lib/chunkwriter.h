// Writes chunk stream files: each chunk its four-character id, its size as
// a little-endian 32-bit value (the 8-byte header included), then its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

void appendstreamchunk(std::vector<uint8_t>* out, const char id[4], const uint8_t* data, size_t n);
void appendstreamchunk(std::vector<uint8_t>* out, const char id[4], const std::vector<uint8_t>& data);
// The end chunk "SCEl" with no data.
void appendstreamend(std::vector<uint8_t>* out);
// A bare header claiming any size, for damaged files.
void appendstreamheader(std::vector<uint8_t>* out, const char id[4], uint32_t size);
