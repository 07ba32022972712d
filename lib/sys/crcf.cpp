/*
 * Checks and removes the 12-byte trailer that may end a data file. Once initcrcfcheck has filled
 * postloadhook, a loaded block passes through hascrcf, checkcrcf and a shrink in place.
 * crcfloadhook frees the block when it refuses it, so its caller must go on with the returned
 * pointer only.
 */
#include "lib/sys/crcf.h"

#include <array>
#include <cstring>

PostLoadHook postloadhook = nullptr;
int32_t crcrequired = 0;

namespace {

constexpr std::array<uint16_t, 256> makecrctable() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    // Runs one byte value through eight shifts, low bit first, so that crc16 needs a single lookup
    // per byte; entry 1 is 0xC0C1.
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}
constexpr std::array<uint16_t, 256> kCrcTable = makecrctable();

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint16_t crc16(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t crc = CRC16_INIT;
  for (size_t i = 0; i < length; i++) crc = (crc >> 8) ^ kCrcTable[(crc ^ p[i]) & 0xFF];
  return static_cast<uint16_t>(crc);
}

int hascrcf(const void* data, size_t size) {
  if (!data || size < static_cast<size_t>(CRCF_TRAILERSIZE)) return 0;
  const auto* t = static_cast<const uint8_t*>(data) + size - CRCF_TRAILERSIZE;
  return std::memcmp(t, "CRCF", 4) == 0 ? 1 : 0;
}

int checkcrcf(const void* data, size_t size) {
  if (!hascrcf(data, size)) return 1;
  const size_t body = size - CRCF_TRAILERSIZE;
  const auto* t = static_cast<const uint8_t*>(data) + body;
  // The whole 32-bit field is compared, so a value with upper bits set never matches.
  return le32(t + 8) == crc16(data, body) ? 1 : 0;
}

namespace {
size_t blockbytes(MemBlock* block) {
  const int32_t n = getblocksize(block);
  // A negative size must not turn into a huge size_t; as 0 it is too short for a trailer.
  return n > 0 ? static_cast<size_t>(n) : 0;
}
}  // namespace

int hascrcf(MemBlock* block) { return block ? hascrcf(getblockadr(block), blockbytes(block)) : 0; }

int checkcrcf(MemBlock* block) {
  return block ? checkcrcf(getblockadr(block), blockbytes(block)) : 1;
}

MemBlock* crcfloadhook(MemBlock* block, const char* /*name*/, uint32_t /*memflags*/, int flag) {
  if (!block) return nullptr;
  if (!hascrcf(block)) {
    if (!crcrequired) return block;
    freeblock(block);
    return nullptr;
  }
  if (!checkcrcf(block)) {
    freeblock(block);
    return nullptr;
  }
  // A 100-byte block shrinks to 88; a file that is nothing but a trailer leaves a block of size 0,
  // which is still returned.
  const int32_t body = getblocksize(block) - CRCF_TRAILERSIZE;
  // A shrink succeeds in place; the result is tested by the size it leaves,
  // since a new size of 0 reads like a failure.
  resizememx(getblockadr(block), body, flag);
  if (getblocksize(block) != body) {
    freeblock(block);
    return nullptr;
  }
  return block;
}

void initcrcfcheck() { postloadhook = crcfloadhook; }
