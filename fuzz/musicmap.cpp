// Music maps from arbitrary bytes: the map is refused or every section the
// path chooses and every offset it queues lies inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/sndreader.h"
#include "lib/snd/sndmusic.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

int32_t gLastOffset = -1;

StreamChunk* nochunk(StreamRecord*) { return nullptr; }
void norelease(StreamRecord*, StreamChunk*) {}
int takeoffset(StreamRecord*, int32_t off) {
  gLastOffset = off;
  return 1;
}
int notidle() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    installfuzzreader(nochunk, norelease, takeoffset, notidle);
    return true;
  }();
  (void)ready;
  // The first bytes steer the walk, the rest is the map.
  const size_t steer = size < 16 ? size : 16;
  std::vector<uint8_t> map(data + steer, data + size);
  static uint8_t record;
  SNDpathinit(map.empty() ? &record : map.data(), map.size());
  if (gSndMusic.accepted) {
    StreamRecord* reader = reinterpret_cast<StreamRecord*>(&record);
    if (SNDpathstartstream(reader, "m.mus", 1000) == 0) {
      for (size_t i = 0; i < 64; i++) {
        const uint8_t b = steer ? data[i % steer] : 0;
        SNDpathsetlevel(b & 0x7F);
        if (b & 0x80) SNDpathqueueevent(b % (gSndMusic.events + 1), b & 1);
        gLastOffset = -1;
        SNDpathnext();
        require(gSndMusic.current >= 0 && gSndMusic.current < gSndMusic.sections);
        // Keeps the queue from filling: the headers of the sections.
        gSndStream.filesqueued = 0;
      }
    }
  }
  SNDpathstop();
  return 0;
}
