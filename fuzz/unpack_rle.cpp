// Arbitrary bytes as a run-length image: the first two bytes are bent into a
// run-length type and mark, the rest is taken as it comes. The output buffer is
// exactly the stated size, so any write past it (or read past the image)
// shows under the sanitizers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/sys/packed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> img(data, data + size);
  if (img.size() >= 2) {
    img[0] = uint8_t(PACK_RLE | (img[0] & 1));
    img[1] = (img[1] & 1) ? PACK_MARK : PACK_MARK2;
  }
  const uint32_t n = unpackedsize(img.data(), img.size());
  if (n > (1u << 16)) return 0;  // keep runs quick; the bounds checks do not depend on the size
  std::vector<uint8_t> out(n), again(n);
  const uint32_t got = unpackrle(img.data(), img.size(), out.data(), out.size());
  if (got != 0 && got != n) __builtin_trap();
  // The dispatcher must agree with the decoder it picks.
  const uint32_t viadispatch = unpack(img.data(), img.size(), again.data(), again.size());
  if (viadispatch != got) __builtin_trap();
  if (got && std::memcmp(out.data(), again.data(), n) != 0) __builtin_trap();
  return 0;
}
