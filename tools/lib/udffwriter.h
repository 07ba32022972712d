// Udff writer: builds the byte sequence a Udff reader reads back field by
// field (bytes, little-endian 32-bit integers, raw blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class UdffWriter {
 public:
  UdffWriter& byte(uint32_t value);   // the low 8 bits
  UdffWriter& int32(int32_t value);   // little-endian
  UdffWriter& bytes(const void* data, size_t n);

  const std::vector<uint8_t>& data() const { return out_; }
  size_t size() const { return out_.size(); }

 private:
  std::vector<uint8_t> out_;
};
