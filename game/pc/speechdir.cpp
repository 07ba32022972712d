/*
 * Finds a clip by name in a packed directory in memory, walking its variable-length entries in
 * order; the outputs are written only on success.
 */
#include "game/pc/speechdir.h"

#include <cstring>

namespace {

constexpr int32_t kHeaderBytes = 16;

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

int32_t Feaudio_FindEntry(const uint8_t* d, int32_t end, const char* clip, int32_t* offset, int32_t* size) {
  if (!d || !clip || end < kHeaderBytes) return 0;
  int32_t at = kHeaderBytes;
  while (at + 9 <= end) {
    const uint32_t off = be32(d + at), len = be32(d + at + 4);
    const char* name = reinterpret_cast<const char*>(d + at + 8);
    // The search stops at the directory's end, so strcmp below cannot run past it.
    const void* nul = std::memchr(name, 0, static_cast<size_t>(end - at - 8));
    if (!nul) return 0;
    if (std::strcmp(name, clip) == 0) {
      if (len == 0 || off > 0x7FFFFFFFu || len > 0x7FFFFFFFu) return 0;
      *offset = static_cast<int32_t>(off);
      *size = static_cast<int32_t>(len);
      return 1;
    }
    // A three-letter name advances 8 + 3 + 1 = 12 bytes.
    at += 8 + static_cast<int32_t>(static_cast<const char*>(nul) - name) + 1;
  }
  return 0;
}

