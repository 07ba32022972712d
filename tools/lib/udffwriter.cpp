/*
 * Appends fields to one growing buffer in call order; each method returns the writer, so calls can
 * be chained.
 */
#include "tools/lib/udffwriter.h"

UdffWriter& UdffWriter::byte(uint32_t value) {
  out_.push_back(static_cast<uint8_t>(value));
  return *this;
}

UdffWriter& UdffWriter::int32(int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  // Lowest byte first: 258 becomes 2, 1, 0, 0.
  for (int i = 0; i < 4; i++) out_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  return *this;
}

UdffWriter& UdffWriter::bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
  return *this;
}
