// Stream files from arbitrary bytes: the player takes every chunk the
// reader would route and the blocks it hands the mixer lie inside them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/sndreader.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

struct Input {
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  int held = 0;
  bool seeked = false;
} gIn;

// The reader's split: the size field bounds each chunk, at least 8 bytes;
// each chunk a heap copy so that a read past it shows.
StreamChunk* getchunk(StreamRecord*) {
  if (gIn.pos + 8 > gIn.size) return nullptr;
  const uint8_t* p = gIn.data + gIn.pos;
  uint32_t n = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
  if (n < 8 || n > gIn.size - gIn.pos) return STREAM_END;
  auto* c = reinterpret_cast<StreamChunk*>(new uint8_t[n]);
  std::memcpy(c, p, n);
  gIn.pos += n;
  gIn.held++;
  return c;
}
void release(StreamRecord*, StreamChunk* c) {
  gIn.held--;
  delete[] reinterpret_cast<uint8_t*>(c);
}
int seek(StreamRecord*, int32_t off) {
  // Seeks once only, so a loop cannot run for ever.
  if (!gIn.seeked && off >= 0 && static_cast<size_t>(off) < gIn.size) gIn.pos = static_cast<size_t>(off);
  gIn.seeked = true;
  return 1;
}
int idle() { return gIn.pos >= gIn.size ? 1 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    installfuzzreader(getchunk, release, seek, idle);
    return true;
  }();
  (void)ready;
  gIn = Input{data, size, 0, 0, false};
  static uint8_t record;
  StreamRecord* reader = reinterpret_cast<StreamRecord*>(&record);
  SndPlayRequest req;
  SNDinitrequest(&req);
  require(SNDstreamsetup(reader, &req) == 0);
  SNDstreamqueue("a.asf", 0);
  for (int round = 0; round < 64 && gIn.pos < gIn.size; round++) {
    iSNDstreamservice(0, 0);
    // The voice cannot start here (no play path): let the feed run anyway.
    gSndStream.state = 2;
    for (int k = 0; k < 8; k++) {
      const uint8_t* d = nullptr;
      size_t len = 0;
      int32_t frames = 0;
      if (SNDstreamnextblock(&d, &len, &frames) != 0) break;
      require(frames >= 0);
      if (len) (void)*(volatile const uint8_t*)(d + len - 1);
    }
  }
  SNDstreamstop();
  require(gIn.held == 0);
  return 0;
}
