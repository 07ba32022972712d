/*
 * Appends a checksum trailer to a byte vector, in place or on a copy.
 */
#include "tools/lib/crcwriter.h"

#include "lib/sys/crcf.h"

void appendcrcf(std::vector<uint8_t>* bytes) {
  const uint32_t crc = crc16(bytes->data(), bytes->size());
  // A sum of 0x1234 ends the trailer as 34 12 00 00.
  const uint8_t trailer[12] = {'C', 'R', 'C', 'F', 0, 0, 0, 0,
                               static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), 0, 0};
  bytes->insert(bytes->end(), trailer, trailer + 12);
}

std::vector<uint8_t> withcrcf(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out = bytes;
  appendcrcf(&out);
  return out;
}
