// The linear-predictive decoder on arbitrary bit streams, one-shot and
// streamed: frames that run past the data fail, nothing reads beyond it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib/snd/sndread.h"

namespace {

const uint8_t* gP;
size_t gLeft;
std::vector<uint8_t> gBuf;

int feed(SndReader* r) {
  if (gLeft < 3) return 1;
  size_t len = gP[0] | gP[1] << 8;
  const int32_t frames = gP[2] * 8;
  gP += 3;
  gLeft -= 3;
  if (len > gLeft) len = gLeft;
  gBuf.assign(gP, gP + len);
  gP += len;
  gLeft -= len;
  SNDreadersetbuffer(r, gBuf.data(), gBuf.size(), frames);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  static SndReader r;
  const bool stream = data[0] & 1;
  gP = body.data();
  gLeft = body.size();
  if (SNDreaderinit(&r, 16, 1, 8, stream ? SND_STREAM : SND_ONESHOT, body.data(), body.size(),
                    2000, -1, 0, feed) != 0)
    return 0;
  std::vector<int16_t> scratch(700);
  for (int i = 0; i < 8; i++) {
    const int16_t* out;
    if (r.read(&r, 100 + 77 * i, scratch.data(), &out) != 0) break;
  }
  return 0;
}
