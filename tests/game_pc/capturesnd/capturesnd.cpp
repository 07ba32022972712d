// A sound driver whose output device is memory: what the game mixes is
// kept, so tests can measure it. Two clocks drive it: served by the timer
// (each serve takes the frames the time since the last one holds, as a
// device plays them), or pumped by the test a given number of frames at a
// time, so the output follows a simulation that runs faster than time.
// Either way the tick callback comes before every hundredth of a second of
// output, as in the real driver.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "include/isnd.h"

namespace {

struct Capture {
  SndFillFn fill = nullptr;
  SndTickFn tick = nullptr;
  int32_t caps = 0x3E0F;
  int32_t startResult = 0;
  bool clocked = false;
  bool running = false;
  uint32_t format = 0;
  int32_t rate = 0, frameBytes = 0;
  int32_t ticks = 0, tickFrames = 0, tickLeft = 0;
  int32_t starts = 0, stops = 0;
  std::chrono::steady_clock::time_point last;
  double owed = 0;  // frames of elapsed time not yet produced
  std::vector<uint8_t> out;
  std::vector<uint8_t> scratch;
  std::mutex lock;  // the test reads out while the serve writes it
};
Capture g;

int32_t rateOf(uint32_t f) {
  if (f & kSndFmt44100) return 44100;
  if (f & kSndFmt32000) return 32000;
  if (f & kSndFmt22050) return 22050;
  if (f & kSndFmt16000) return 16000;
  if (f & kSndFmt11025) return 11025;
  return 0;
}

int32_t bytesOf(uint32_t f) {
  if (f & kSndFmtStereo16) return 4;
  if (f & kSndFmtStereo8) return 2;
  if (f & kSndFmtMono16) return 2;
  if (f & kSndFmtMono8) return 1;
  return 0;
}

void produce(int32_t frames) {
  if (!g.running || !g.fill || frames <= 0) return;
  g.scratch.resize(static_cast<size_t>(frames) * g.frameBytes);
  int32_t done = 0;
  while (done < frames) {
    if (g.tickLeft == 0) {
      ++g.ticks;
      if (g.tick) g.tick();
      const int32_t next = static_cast<int32_t>(int64_t{g.rate} * g.ticks / 100) - g.tickFrames;
      g.tickFrames += next;
      g.tickLeft = next;
      if (g.ticks >= 30000) g.ticks = g.tickFrames = 0;
    }
    const int32_t n = frames - done < g.tickLeft ? frames - done : g.tickLeft;
    g.fill(g.scratch.data() + static_cast<size_t>(done) * g.frameBytes, n);
    g.tickLeft -= n;
    done += n;
  }
  std::lock_guard<std::mutex> hold(g.lock);
  g.out.insert(g.out.end(), g.scratch.begin(), g.scratch.end());
}

}  // namespace

extern "C" {

ISND_EXPORT int32_t iSNDdllversion_(void) { return kSndInterfaceVersion; }
ISND_EXPORT void iSNDdirectsetfunctions_(SndFillFn fill, SndErrorFn, SndTickFn tick, SndPrintFn) {
  g.fill = fill;
  g.tick = tick;
}
ISND_EXPORT int32_t iSNDdirectcaps_(void*) { return g.caps; }
ISND_EXPORT int32_t iSNDdirectstart_(SndFormatFlags flags, void*) {
  ++g.starts;
  g.format = flags;
  if (g.startResult < 0) return g.startResult;
  g.rate = rateOf(flags);
  g.frameBytes = bytesOf(flags);
  if (!g.rate || !g.frameBytes) return -1;
  g.ticks = g.tickFrames = g.tickLeft = 0;
  g.owed = 0;
  g.last = std::chrono::steady_clock::now();
  g.running = true;
  return 0;
}
ISND_EXPORT int32_t iSNDdirectstop_(void) {
  ++g.stops;
  g.running = false;
  return 0;
}
ISND_EXPORT void iSNDdirectserve_(void) {
  if (!g.clocked || !g.running) return;
  const auto now = std::chrono::steady_clock::now();
  g.owed += std::chrono::duration<double>(now - g.last).count() * g.rate;
  g.last = now;
  const int32_t n = static_cast<int32_t>(g.owed);
  g.owed -= n;
  produce(n);
}

// The test's side. The pump runs under the game's sound lock, as a serve
// would.
ISND_EXPORT void capturesnd_pump(int32_t frames) { produce(frames); }
ISND_EXPORT void capturesnd_setclocked(int32_t on) {
  g.clocked = on != 0;
  g.last = std::chrono::steady_clock::now();
  g.owed = 0;
}
ISND_EXPORT void capturesnd_setcaps(int32_t caps, int32_t startResult) {
  g.caps = caps;
  g.startResult = startResult;
}
ISND_EXPORT uint32_t capturesnd_format(void) { return g.format; }
ISND_EXPORT int32_t capturesnd_starts(void) { return g.starts; }
// Copies up to max bytes of the output from byte offset at; the bytes
// copied. The output so far is out's total.
ISND_EXPORT int64_t capturesnd_read(int64_t at, void* to, int64_t max, int64_t* total) {
  std::lock_guard<std::mutex> hold(g.lock);
  if (total) *total = static_cast<int64_t>(g.out.size());
  if (at < 0 || at >= static_cast<int64_t>(g.out.size())) return 0;
  const int64_t n = std::min<int64_t>(max, static_cast<int64_t>(g.out.size()) - at);
  if (to && n > 0) std::memcpy(to, g.out.data() + at, static_cast<size_t>(n));
  return n;
}
ISND_EXPORT void capturesnd_clear(void) {
  std::lock_guard<std::mutex> hold(g.lock);
  g.out.clear();
}

}  // extern "C"
