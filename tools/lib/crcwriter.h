// Appends the data-file trailer: "CRCF", 4 zero bytes, then the CRC-16 of
// everything before the trailer as a little-endian 32-bit value.
#pragma once

#include <cstdint>
#include <vector>

void appendcrcf(std::vector<uint8_t>* bytes);
std::vector<uint8_t> withcrcf(const std::vector<uint8_t>& bytes);
