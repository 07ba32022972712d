// The stream player's tests over an in-memory streaming reader and a
// stand-in note-header play that starts the stream voice.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "lib/snd/sndstream.h"
#include "lib/sys/thread.h"
#include "tests/snd/sndfixture.h"
#include "tools/lib/sndstreamwriter.h"

namespace sndtest {

// The streaming reader as the player sees it: named files split into
// chunks, handed out in order while the "disk" allows, each a heap copy so
// that a use after release shows under the sanitizers.
struct FakeReader {
  std::map<std::string, std::vector<uint8_t>> files;
  std::deque<std::vector<uint8_t>> pending;
  std::string current;
  std::set<StreamChunk*> held;
  std::vector<std::string> log;
  size_t allow = SIZE_MAX;  // chunks it may still hand out
  int freecmds = 8;
  bool stalled = false;
  bool unlocked = false;  // a chunk was taken outside the sound lock

  // Chunks from offset up to and including the next end chunk.
  void load(const std::string& name, size_t off) {
    const auto& f = files[name];
    while (off + 8 <= f.size()) {
      const uint32_t size = f[off + 4] | f[off + 5] << 8 | f[off + 6] << 16 | uint32_t(f[off + 7]) << 24;
      if (size < 8 || size > f.size() - off) break;  // not a chunk boundary
      pending.emplace_back(f.begin() + off, f.begin() + off + size);
      const bool end = std::memcmp(&f[off], "SCEl", 4) == 0;
      off += size;
      if (end) break;
    }
  }
};
inline FakeReader* gFake = nullptr;
inline StreamRecord* const kRec = reinterpret_cast<StreamRecord*>(0x1000);

inline StreamChunk* fgetchunk(StreamRecord*) {
  if (gSnd.lockdepth <= 0) gFake->unlocked = true;
  if (gFake->pending.empty() || gFake->allow == 0) return nullptr;
  gFake->allow--;
  auto& b = gFake->pending.front();
  auto* c = reinterpret_cast<StreamChunk*>(new uint8_t[b.size()]);
  std::memcpy(c, b.data(), b.size());
  gFake->pending.pop_front();
  gFake->held.insert(c);
  return c;
}
inline void frelease(StreamRecord*, StreamChunk* c) {
  ASSERT_EQ(gFake->held.erase(c), 1u);
  delete[] reinterpret_cast<uint8_t*>(c);
}
inline int fqueuefile(StreamRecord*, const char* n) {
  gFake->log.push_back(std::string("queue ") + n);
  gFake->current = n;
  gFake->load(n, 0);
  return 1;
}
inline int fqueueopen(StreamRecord*, const char* n) {
  gFake->log.push_back(std::string("open ") + n);
  gFake->current = n;
  return 1;
}
inline int freadfrom(StreamRecord*, int32_t off) {
  gFake->log.push_back("from " + std::to_string(off));
  gFake->load(gFake->current, static_cast<size_t>(off));
  return 1;
}
inline int fresetfile(StreamRecord*, const char* n) {
  gFake->log.push_back(std::string("reset ") + n);
  gFake->pending.clear();
  gFake->current = n;
  return 1;
}
inline int frewind(StreamRecord*, const char* n) {
  gFake->log.push_back(std::string("rewind ") + n);
  gFake->pending.clear();
  gFake->current = n;
  gFake->load(n, 0);
  return 1;
}
inline int fseek(StreamRecord*, int32_t off) {
  gFake->log.push_back("seek " + std::to_string(off));
  gFake->pending.clear();
  gFake->load(gFake->current, static_cast<size_t>(off));
  return 1;
}
inline int32_t fstalled(StreamRecord*) { return gFake->stalled ? 1 : 0; }
inline int fidle() { return gFake->pending.empty() ? 1 : 0; }
inline int fblocksfree(int32_t n) { return gFake->freecmds >= n ? 1 : 0; }

// The note-header play of a stream header: one voice whose channel runs
// in stream mode from the header's sample tags.
inline int32_t teststreamplay(const SndItemRef& item, const SndPlayRequest* req) {
  SndTagCursor c;
  if (SNDtagstream(item.item, item.avail, &c) != 0) return -1;
  SndTag t;
  while (SNDnexttag(&c, &t) == 1 && t.number != SND_TAG_SAMPLES) {
  }
  int32_t h = -1;
  SNDlock();
  const int32_t idx = SNDvoicealloc(0xFFFF, 1, 0, &h);
  if (idx < 0) {
    SNDunlock();
    return idx;
  }
  SndVoice& v = gSnd.voices[idx];
  v.mode = 2;
  v.blockrate = 15;
  v.fadestep = 0;
  v.fadelevel = v.fadetarget = (req->volume < 0 ? 127 : req->volume) * 65536;
  v.velocity = 127;
  v.pan = v.panoffset = 64;
  v.panscale = 1;
  v.basepitch = 0;
  v.bendctl = 64;
  v.bendrange = 0;
  v.envelope = nullptr;
  v.volcurve = v.pancurve = v.bendcurve = nullptr;
  v.volmod = v.pitchmod = nullptr;
  v.envticks = 0x7FFFFFFF;
  v.envlevel = 127 * 65536;
  v.envstep = 0;
  SNDvoicepitch(idx);
  const int32_t vol = SNDvoicegain(idx);
  const int32_t r = SNDstartsample(item, 0, c.pos, 2, idx, 64, vol, v.pitch, 0, 0, 0, 1);
  if (r < 0) SNDvoiceend(idx);
  SNDunlock();
  return r < 0 ? r : h;
}

// Frames with values base, base + step, ...
inline std::vector<int16_t> ramp(int32_t base, int32_t n, int32_t step = 1) {
  std::vector<int16_t> v;
  for (int32_t i = 0; i < n; i++) v.push_back(static_cast<int16_t>(base + i * step));
  return v;
}

// A sample v of a mono stream at volume 127 and centre pan comes out on
// both sides as 2 x (v x 127 x 256 >> 16).
inline int16_t out(int16_t v) { return static_cast<int16_t>(2 * ((v * 127 * 256) >> 16)); }

class SndStreamTest : public SndLibTest {
 protected:
  void SetUp() override {
    SndLibTest::SetUp();
    static const SndPlayHooks ph{testpatchplay, teststreamplay};
    SNDsetplayhooks(&ph);
    fake_ = FakeReader{};
    gFake = &fake_;
    SndStreamReaderOps ops;
    ops.getchunk = fgetchunk;
    ops.release = frelease;
    ops.queuefile = fqueuefile;
    ops.queueopen = fqueueopen;
    ops.readfrom = freadfrom;
    ops.resetfile = fresetfile;
    ops.rewindfile = frewind;
    ops.seek = fseek;
    ops.stalled = fstalled;
    ops.idle = fidle;
    ops.blocksfree = fblocksfree;
    SNDstreamsetreaderops(&ops);
  }
  void TearDown() override {
    stop();
    EXPECT_TRUE(fake_.held.empty()) << "chunks kept after stop";
    EXPECT_FALSE(fake_.unlocked) << "reader used outside the sound lock";
    SndLibTest::TearDown();
    SNDstreamsetreaderops(nullptr);
    gFake = nullptr;
  }

  // Stops the player while a stand-in driver serves the mixer, which the
  // stop waits on to ramp the voice down.
  void stop() {
    std::atomic<bool> run{true};
    std::thread serve([&] {
      std::vector<int16_t> buf(2 * 256 + 512);
      while (run) {
        SNDlock();
        SNDmixfill(buf.data(), 64);
        SNDunlock();
        sleepms(1);
      }
    });
    SNDstreamstop();
    run = false;
    serve.join();
  }

  static void service() { iSNDstreamservice(0, 0); }

  // A file of one header, one section of the blocks and an end chunk.
  static std::vector<uint8_t> file(const std::vector<std::vector<int16_t>>& blocks, int32_t rate = 22050) {
    SndStreamWriter w;
    w.header(streamheader(16, 1, 0, rate)).count(static_cast<uint32_t>(blocks.size()));
    for (const auto& b : blocks) w.data(static_cast<uint32_t>(b.size()), pcm16bytes(b));
    return w.end().bytes();
  }

  void startqueued(const std::vector<uint8_t>& f) {
    fake_.files["a.asf"] = f;
    SndPlayRequest req;
    SNDinitrequest(&req);
    ASSERT_EQ(SNDstreamsetup(kRec, &req), 0);
    ASSERT_EQ(SNDstreamqueue("a.asf", 0), 0);
  }

  // The left side of frames of output.
  static std::vector<int16_t> left(int32_t frames) {
    const auto o = mix(frames);
    std::vector<int16_t> l;
    for (int32_t i = 0; i < frames; i++) {
      EXPECT_EQ(o[2 * i], o[2 * i + 1]) << i;
      l.push_back(o[2 * i]);
    }
    return l;
  }

  static std::vector<int16_t> expect(const std::vector<std::vector<int16_t>>& parts) {
    std::vector<int16_t> e;
    for (const auto& p : parts)
      for (int16_t v : p) e.push_back(out(v));
    return e;
  }

  FakeReader fake_;
};

}  // namespace sndtest
