// Sample readers on arbitrary data: PCM and ADPCM one-shot, looping and
// stream readers with counts, loop points and stream buffers taken from the
// input; every read stays inside the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/snd/sndread.h"

namespace {

struct Feed {
  const uint8_t* p;
  size_t left;
  int calls;
};
Feed gFeed;

// Stream buffers cut from the input: a length byte, a frame count byte, data.
int feed(SndReader* r) {
  if (gFeed.left < 2 || ++gFeed.calls > 64) return 1;
  size_t len = gFeed.p[0];
  const int32_t frames = gFeed.p[1] * 3;
  gFeed.p += 2;
  gFeed.left -= 2;
  if (len > gFeed.left) len = gFeed.left;
  // A heap copy so an overrun is seen.
  static std::vector<uint8_t> buf;
  buf.assign(gFeed.p, gFeed.p + len);
  gFeed.p += len;
  gFeed.left -= len;
  SNDreadersetbuffer(r, len ? buf.data() : nullptr, len, frames);
  return 0;
}

int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 14) return 0;
  const uint8_t mode = data[0];
  const uint8_t bits = (mode & 1) ? 16 : 8;
  const uint8_t channels = (mode & 2) ? 2 : 1;
  const uint8_t codec = (mode & 4) ? 7 : 0;
  const uint8_t kind = static_cast<uint8_t>((mode >> 3) % 3);
  const int32_t count = le32(data + 1) % 100000;
  const int32_t loopstart = le32(data + 5);
  const int32_t loopend = le32(data + 9) % 100000;
  const uint8_t reqsize = data[13];
  std::vector<uint8_t> body(data + 14, data + size);
  gFeed = Feed{body.data(), body.size(), 0};
  static SndReader r;
  if (SNDreaderinit(&r, bits, channels, codec, kind, body.data(), body.size(), count, loopstart, loopend,
                    feed) != 0)
    return 0;
  std::vector<int16_t> scratch(2 * 600);
  for (int i = 0; i < 40; i++) {
    const int32_t n = 1 + (reqsize + 37 * i) % 500;
    const int16_t* out = nullptr;
    if (r.read(&r, n, scratch.data(), &out) != 0) break;
    volatile int32_t sum = 0;
    for (int32_t k = 0; k < n * channels; k++) sum = sum + out[k];
  }
  return 0;
}
