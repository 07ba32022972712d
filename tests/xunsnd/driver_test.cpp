// The driver over the test device: the cursor moves only when a test moves
// it, so every span, tick and write-ahead below is worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dsound.h"
#include "platform/kernel.h"
#include "xunsnd/xunsnd.h"

namespace {

struct Recorder {
  int frame_bytes = 4;
  int64_t out = 0;               // frames handed to the fill callback so far
  std::vector<int32_t> fills;    // frames per fill call
  std::vector<int64_t> tick_at;  // output frame at each tick
  std::vector<std::string> errors;
};
Recorder* g_rec = nullptr;

// Stamps each frame with its output number + 1 (never silence).
void on_fill(void* dest, int32_t frames) {
  auto* p = static_cast<uint8_t*>(dest);
  for (int32_t i = 0; i < frames; i++) {
    uint32_t stamp = static_cast<uint32_t>(g_rec->out + i + 1);
    std::memcpy(p + i * g_rec->frame_bytes, &stamp, static_cast<size_t>(g_rec->frame_bytes));
  }
  g_rec->out += frames;
  g_rec->fills.push_back(frames);
}
void on_tick() { g_rec->tick_at.push_back(g_rec->out); }
void on_error(const char* text) { g_rec->errors.push_back(text); }

constexpr int32_t floor16(int64_t v) { return static_cast<int32_t>(v & ~int64_t{15}); }

// Ticks called once f frames are out: tick k comes when the output reaches
// the 16-frame floor of (k - 1) hundredths of a second.
int64_t ticks_for(int32_t rate, int64_t f) {
  int64_t k = 0;
  while (f > 0 && floor16(int64_t{rate} * k / 100) < f) k++;
  return k;
}

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = &rec;
    plat::sound_test_install(&dev);
    iSNDdllversion_();
    iSNDdirectsetfunctions_(on_fill, on_error, on_tick, nullptr);
  }
  void TearDown() override {
    for (auto& f : dev.fail) f = 0;
    iSNDdirectstop_();
    EXPECT_EQ(dev.live_devices, 0);
    EXPECT_EQ(dev.live_buffers, 0);
    plat::sound_test_install(nullptr);
    g_rec = nullptr;
  }

  // As the game does: caps, then start. Counters start afresh after caps,
  // so a fault's call number counts within the start.
  int32_t start(SndFormatFlags flags) {
    EXPECT_GT(iSNDdirectcaps_(nullptr), 0);
    std::fill(std::begin(dev.calls), std::end(dev.calls), 0);
    return iSNDdirectstart_(flags, nullptr);
  }
  plat::SoundBuffer* play() { return dev.secondary ? dev.secondary : dev.primary; }
  int32_t ring_frames() {
    uint32_t bytes = 0;
    plat::sound_test_ring(play(), &bytes);
    return static_cast<int32_t>(bytes / static_cast<uint32_t>(rec.frame_bytes));
  }
  // Serves with the write cursor at output frame cursor; the frames filled.
  int64_t serve(int64_t cursor) {
    plat::sound_test_set_cursor(play(), static_cast<uint32_t>((cursor % ring_frames()) * rec.frame_bytes));
    int64_t before = rec.out;
    iSNDdirectserve_();
    return rec.out - before;
  }

  plat::SoundTestDevice dev;
  Recorder rec;
};

TEST_F(Driver, CapsReportsEveryFormatAndTheRatesTheOutputTakes) {
  struct Case {
    std::vector<uint32_t> refused;
    int32_t word;
  } cases[] = {
      {{}, 0x3E0F},
      {{32000}, 0x2E0F},
      {{11025, 44100}, 0x1C0F},
      {{11025, 16000, 22050, 32000, 44100}, 0x000F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::fill(std::begin(dev.refused_rates), std::end(dev.refused_rates), 0u);
    std::copy(c.refused.begin(), c.refused.end(), dev.refused_rates);
    iSNDdllversion_();
    EXPECT_EQ(iSNDdirectcaps_(nullptr), c.word);
    EXPECT_FALSE(dev.write_primary);
    EXPECT_EQ(dev.live_devices, 0);  // the probe leaves nothing open
    EXPECT_EQ(dev.live_buffers, 0);
  }
  EXPECT_TRUE(rec.errors.empty());
}

TEST_F(Driver, CapsIsCachedUntilTheVersionIsAskedAgain) {
  ASSERT_EQ(iSNDdirectcaps_(nullptr), 0x3E0F);
  int calls = dev.total_calls();
  dev.refused_rates[0] = 44100;
  EXPECT_EQ(iSNDdirectcaps_(nullptr), 0x3E0F);
  EXPECT_EQ(dev.total_calls(), calls);  // the device was not touched
  EXPECT_EQ(iSNDdllversion_(), 0x60002);
  EXPECT_EQ(iSNDdirectcaps_(nullptr), 0x1E0F);
  EXPECT_GT(dev.total_calls(), calls);
}

TEST_F(Driver, CapsFailuresGiveTheirCodesAndAreNotCached) {
  struct Case {
    int create_error;
    plat::SoundOp op;  // fails on its first call unless kSoundOpCount
    int32_t result;
  } cases[] = {
      {plat::kSoundAllocated, plat::kSoundOpCount, -18},
      {plat::kSoundNoDriver, plat::kSoundOpCount, -10},
      {plat::kSoundFailed, plat::kSoundOpCount, -1},
      {plat::kSoundOk, plat::kSoundOpDeviceCaps, -1},
      {plat::kSoundOk, plat::kSoundOpCooperative, -1},
      {plat::kSoundOk, plat::kSoundOpCreatePrimary, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.create_error << " " << c.op);
    std::fill(std::begin(dev.calls), std::end(dev.calls), 0);
    dev.create_error = c.create_error;
    if (c.op != plat::kSoundOpCount) dev.fail[c.op] = 1;
    EXPECT_EQ(iSNDdirectcaps_(nullptr), c.result);
    EXPECT_EQ(dev.live_devices, 0);
    EXPECT_EQ(dev.live_buffers, 0);
    dev.create_error = plat::kSoundOk;
    if (c.op != plat::kSoundOpCount) dev.fail[c.op] = 0;
    EXPECT_EQ(iSNDdirectcaps_(nullptr), 0x3E0F);  // probed again
    iSNDdllversion_();
  }
  EXPECT_TRUE(rec.errors.empty());
}

// Rate order 44100, 32000, 16000, 22050, 11025; format order stereo 16,
// stereo 8, mono 16, mono 8. The ring holds 400 ms and the first serve
// fills 20 ms, both rounded down to 16 frames.
TEST_F(Driver, StartChoosesRateAndFormatFromTheFlags) {
  struct Case {
    SndFormatFlags flags;
    uint32_t rate;
    uint16_t channels, bits;
    int32_t ring, first;
  } cases[] = {
      {0x808, 22050, 2, 16, 8816, 432},
      {0xC08, 16000, 2, 16, 6400, 320},
      {0x2201, 44100, 1, 8, 17632, 880},
      {0x1006, 32000, 2, 8, 12800, 640},
      {0x204, 11025, 1, 16, 4400, 208},
      {0x3E0F, 44100, 2, 16, 17632, 880},
      {0x10908, 22050, 2, 16, 8816, 432},  // the game's device bit and 8000 Hz are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    rec.frame_bytes = c.channels * c.bits / 8;
    ASSERT_EQ(start(c.flags), 0);
    EXPECT_EQ(dev.secondary_format.rate, c.rate);
    EXPECT_EQ(dev.secondary_format.channels, c.channels);
    EXPECT_EQ(dev.secondary_format.bits, c.bits);
    EXPECT_EQ(ring_frames(), c.ring);
    EXPECT_TRUE(plat::sound_test_playing(dev.secondary));
    // Silence before the first fill: 8-bit samples are unsigned.
    uint32_t bytes = 0;
    const uint8_t* ring = plat::sound_test_ring(dev.secondary, &bytes);
    uint8_t silence = c.bits == 8 ? 0x80 : 0;
    EXPECT_EQ(std::count(ring, ring + bytes, silence), static_cast<long>(bytes));
    EXPECT_EQ(serve(0), c.first);
    EXPECT_EQ(std::count(ring + c.first * rec.frame_bytes, ring + bytes, silence),
              static_cast<long>(bytes - static_cast<uint32_t>(c.first * rec.frame_bytes)));
  }
  EXPECT_TRUE(rec.errors.empty());
}

TEST_F(Driver, EmulatedDeviceUsesALargeRingAndNoDirectWriting) {
  struct Case {
    SndFormatFlags flags;
    int frame_bytes;
    int32_t first;
  } cases[] = {
      {0x808, 4, 0x2000},
      {0x804, 2, 0x4000},
      {0x802, 2, 0x4000},
      {0x801, 1, 0x8000},
  };
  dev.emulated = true;
  dev.primary_hardware = true;  // would be written directly if not emulated
  dev.primary_bytes = 4096 * 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    rec.frame_bytes = c.frame_bytes;
    ASSERT_EQ(start(c.flags), 0);
    EXPECT_EQ(dev.calls[plat::kSoundOpCooperative], 1);
    EXPECT_FALSE(dev.write_primary);
    ASSERT_NE(dev.secondary, nullptr);
    EXPECT_EQ(ring_frames(), 40960);
    EXPECT_EQ(serve(0), c.first);
  }
}

TEST_F(Driver, StartWithoutARateOrFormatReleasesTheEarlierBuffers) {
  struct Case {
    SndFormatFlags flags;
    const char* text;
  } cases[] = {
      {0x008, "iSNDdirectstart - NO VALID RATE SPECIFIED."},
      {0x108, "iSNDdirectstart - NO VALID RATE SPECIFIED."},
      {0x000, "iSNDdirectstart - NO VALID RATE SPECIFIED."},
      {0x800, "iSNDdirectstart - NO VALID FORMAT SPECIFIED."},
      {0x10800, "iSNDdirectstart - NO VALID FORMAT SPECIFIED."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_EQ(start(0x808), 0);
    ASSERT_GT(serve(0), 0);
    rec.errors.clear();
    std::fill(std::begin(dev.calls), std::end(dev.calls), 0);
    EXPECT_EQ(iSNDdirectstart_(c.flags, nullptr), -1);
    EXPECT_EQ(rec.errors, std::vector<std::string>{c.text});
    EXPECT_EQ(dev.live_buffers, 0);
    EXPECT_EQ(dev.live_devices, 1);  // the device itself stays
    EXPECT_EQ(dev.calls[plat::kSoundOpCreatePrimary] + dev.calls[plat::kSoundOpCreateSecondary], 0);
    int64_t out = rec.out;
    iSNDdirectserve_();
    EXPECT_EQ(rec.out, out);
  }
}

// Within a start on a device without a hardware primary: the direct set-up
// makes the 1st call of each step up to the primary's caps, then fails
// silently; the secondary set-up makes the 2nd.
TEST_F(Driver, StartFailuresReportTheirStepAndReleaseEverything) {
  struct Case {
    plat::SoundOp op;
    uint64_t calls;  // which calls fail (bit n-1: the nth)
    int32_t result;
    std::vector<std::string> texts;
  } cases[] = {
      {plat::kSoundOpCooperative, 0x1, 0, {"iSNDdirectstart - COULDN'T SET COOPERATION LEVEL."}},
      {plat::kSoundOpCooperative,
       0x3,
       -1,
       {"iSNDdirectstart - COULDN'T SET COOPERATION LEVEL.",
        "iSNDdirectstart - COULDN'T SET COOPERATION LEVEL."}},
      {plat::kSoundOpCreatePrimary, 0x2, -1, {"iSNDdirectstart - COULDN'T CREATE PRIMARY BUFFER."}},
      {plat::kSoundOpSetFormat, 0x2, -1, {"iSNDdirectstart - COULDN'T SET PRIMARY BUFFER FORMAT."}},
      {plat::kSoundOpBufferCaps, 0x2, -1, {"iSNDdirectstart - COULDN'T GET PRIMARY BUFFER CAPS."}},
      {plat::kSoundOpCreateSecondary, 0x1, -1, {"iSNDdirectstart - COULDN'T CREATE SECONDARY BUFFER."}},
      {plat::kSoundOpLock, 0x1, -1, {}},
      {plat::kSoundOpPlay, 0x1, -1, {"iSNDdirectstart - COULDN'T PLAY SECONDARY BUFFER."}},
      {plat::kSoundOpCreate, 0x1, 0, {}},   // the secondary set-up creates it anew
      {plat::kSoundOpCreate, 0x3, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " " << c.calls);
    iSNDdirectstop_();
    rec.errors.clear();
    ASSERT_GT(iSNDdirectcaps_(nullptr), 0);
    std::fill(std::begin(dev.calls), std::end(dev.calls), 0);
    dev.fail[c.op] = c.calls;
    EXPECT_EQ(iSNDdirectstart_(0x808, nullptr), c.result);
    dev.fail[c.op] = 0;
    EXPECT_EQ(rec.errors, c.texts);
    if (c.result == 0) {
      EXPECT_TRUE(plat::sound_test_playing(dev.secondary));
      EXPECT_FALSE(dev.write_primary);
    } else {
      EXPECT_EQ(dev.live_devices, 0);
      EXPECT_EQ(dev.live_buffers, 0);
    }
  }
}

TEST_F(Driver, StartWhenTheDeviceIsTakenGivesItsCode) {
  ASSERT_GT(iSNDdirectcaps_(nullptr), 0);
  dev.create_error = plat::kSoundAllocated;
  EXPECT_EQ(iSNDdirectstart_(0x808, nullptr), -18);
  dev.create_error = plat::kSoundNoDriver;
  EXPECT_EQ(iSNDdirectstart_(0x808, nullptr), -10);
  EXPECT_TRUE(rec.errors.empty());
}

TEST_F(Driver, HardwarePrimaryIsWrittenDirectlyWhenItsSizeFits) {
  struct Case {
    uint32_t primary_frames;
    bool direct;
  } cases[] = {{4096, true}, {4100, false}};
  dev.primary_hardware = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.primary_frames);
    dev.primary_bytes = c.primary_frames * 4;
    ASSERT_EQ(start(0x808), 0);
    EXPECT_EQ(dev.calls[plat::kSoundOpCreateSecondary], c.direct ? 0 : 1);
    EXPECT_EQ(dev.write_primary, c.direct);
    EXPECT_EQ(ring_frames(), c.direct ? 4096 : 8816);
    EXPECT_EQ(serve(0), 432);
    EXPECT_TRUE(rec.errors.empty());
  }
}

// 22050 Hz: ticks before 208 + 224 + 224 + 224 + 208 ... frames; the
// write-ahead grows by what the cursor moved past the written frames.
TEST_F(Driver, ServeFillsAheadOfTheCursorAndTicksEveryHundredth) {
  ASSERT_EQ(start(0x808), 0);

  EXPECT_EQ(serve(0), 432);
  EXPECT_EQ(rec.fills, (std::vector<int32_t>{208, 224}));
  EXPECT_EQ(rec.tick_at, (std::vector<int64_t>{0, 208}));

  // 300 counts as 288; the target is 288 + 432, and the 288 frames played
  // past the written ones grow the write-ahead to 720.
  EXPECT_EQ(serve(300), 288);
  EXPECT_EQ(rec.fills, (std::vector<int32_t>{208, 224, 224, 64}));
  EXPECT_EQ(rec.tick_at, (std::vector<int64_t>{0, 208, 432, 656}));

  EXPECT_EQ(serve(300), 288);  // to 288 + 720
  EXPECT_EQ(rec.fills, (std::vector<int32_t>{208, 224, 224, 64, 160, 128}));
  EXPECT_EQ(rec.tick_at, (std::vector<int64_t>{0, 208, 432, 656, 880}));

  uint32_t bytes = 0;
  const uint8_t* ring = plat::sound_test_ring(dev.secondary, &bytes);
  for (uint32_t f = 0; f < bytes / 4; f++) {
    uint32_t v;
    std::memcpy(&v, ring + f * 4, 4);
    ASSERT_EQ(v, f < 1008 ? f + 1 : 0u) << f;
  }
}

TEST_F(Driver, TickClockKeepsTheRateOnAverage) {
  struct Case {
    SndFormatFlags flags;
    int32_t rate;
    std::vector<int64_t> spans;  // frames between ticks
  } cases[] = {
      {0x808, 22050, {208, 224}},
      {0x208, 11025, {96, 112}},
      {0x408, 16000, {160}},
      {0x1008, 32000, {320}},
      {0x2008, 44100, {432, 448}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    rec = Recorder{};
    ASSERT_EQ(start(c.flags), 0);
    for (int64_t s = 0; s < 2000; s++) serve(s * 112);
    ASSERT_EQ(static_cast<int64_t>(rec.tick_at.size()), ticks_for(c.rate, rec.out));
    for (size_t i = 1; i < rec.tick_at.size(); i++) {
      int64_t d = rec.tick_at[i] - rec.tick_at[i - 1];
      ASSERT_NE(std::find(c.spans.begin(), c.spans.end(), d), c.spans.end()) << i << ": " << d;
    }
    iSNDdirectstop_();
  }
}

// After 30000 ticks the clock starts over; at 22050 Hz the 30000th tick
// covers up to floor16(6615000) = 6614992 frames, where the clock's first
// tick comes again, its 208 frames the first of a new count.
TEST_F(Driver, TickClockStartsOverAfter30000Ticks) {
  ASSERT_EQ(start(0x808), 0);
  int64_t cursor = 0;
  while (rec.out < 6614992 + 1000) serve(cursor += 2048);
  ASSERT_GT(rec.tick_at.size(), 30001u);
  EXPECT_EQ(rec.tick_at[29999], floor16(int64_t{22050} * 29999 / 100));
  EXPECT_EQ(rec.tick_at[30000], 6614992);
  EXPECT_EQ(rec.tick_at[30001], 6614992 + 208);
  EXPECT_EQ(static_cast<int64_t>(rec.tick_at.size()), 30000 + ticks_for(22050, rec.out - 6614992));
}

// Each output frame f lands at ring frame f mod N; the serve that passes
// the end writes two pieces, each in one lock.
TEST_F(Driver, FillWrapsAroundTheRingInTwoPieces) {
  ASSERT_EQ(start(0x808), 0);
  const int32_t n = 8816;
  // Cursor steps of 1600: write-ahead 432, then 2032, 3632.
  EXPECT_EQ(serve(0), 432);
  EXPECT_EQ(serve(1600), 1600);
  EXPECT_EQ(serve(3200), 3200);
  EXPECT_EQ(serve(4800), 3200);
  int locks = dev.calls[plat::kSoundOpLock];
  EXPECT_EQ(serve(6400), 1600);  // 8432 .. 8816, then 0 .. 1216
  EXPECT_EQ(dev.calls[plat::kSoundOpLock], locks + 2);
  EXPECT_EQ(rec.out, 10032);
  for (int64_t c = 8000; c < 40000; c += 1600) serve(c);

  uint32_t bytes = 0;
  const uint8_t* ring = plat::sound_test_ring(dev.secondary, &bytes);
  ASSERT_EQ(bytes, static_cast<uint32_t>(n * 4));
  for (int32_t f = 0; f < n; f++) {
    int64_t last = f + (rec.out - 1 - f) / n * n;  // latest output frame at f
    uint32_t v;
    std::memcpy(&v, ring + f * 4, 4);
    ASSERT_EQ(v, static_cast<uint32_t>(last + 1)) << f;
  }
}

TEST_F(Driver, WriteAheadGrowsToTheMaximumAtMost) {
  ASSERT_EQ(start(0x808), 0);
  EXPECT_EQ(serve(0), 432);
  EXPECT_EQ(serve(8000), 8000);  // to 8432; the shortfall of 8000 asks 8432
  // Capped at 0.8 x 8816 = 7040: the target is (8000 + 7040) mod 8816.
  EXPECT_EQ(serve(8000), (8000 + 7040) % 8816 + 8816 - 8432);
}

// Cursor steps of 160 after one jump of 1600 leave a write-ahead of 2192
// and a margin of 1600. From the 3000th calm serve on, every tenth shrinks
// it by 16 (seen as a 144-frame span one serve later) until the margin is
// down to 16: 99 times.
TEST_F(Driver, WriteAheadShrinksAfterCalmServes) {
  ASSERT_EQ(start(0x808), 0);
  serve(0);
  serve(1600);
  std::vector<int> short_spans;
  int64_t cursor = 1600;
  for (int s = 3; s <= 4200; s++) {
    int64_t span = serve(cursor += 160);
    if (s == 3) {
      EXPECT_EQ(span, 1760);
    } else if (s == 4) {
      EXPECT_EQ(span, 320);  // the growth of serve 3 shows
    } else if (span == 144) {
      short_spans.push_back(s);
    } else {
      ASSERT_EQ(span, 160) << s;
    }
  }
  std::vector<int> expected;
  for (int j = 0; j < 99; j++) expected.push_back(3004 + 10 * j);
  EXPECT_EQ(short_spans, expected);
}

TEST_F(Driver, StalledCursorRestartsThePlayOncePer501Serves) {
  ASSERT_EQ(start(0x808), 0);
  EXPECT_EQ(dev.calls[plat::kSoundOpPlay], 1);
  for (int s = 1; s <= 1503; s++) {
    serve(0);
    int restarts = s / 501;
    ASSERT_EQ(dev.calls[plat::kSoundOpPlay], 1 + restarts) << s;
  }
  EXPECT_EQ(rec.out, 432);
}

TEST_F(Driver, LostBufferIsRestoredAndTheServeEnds) {
  ASSERT_EQ(start(0x808), 0);
  EXPECT_EQ(serve(0), 432);
  plat::sound_test_lose(dev.secondary);
  int positions = dev.calls[plat::kSoundOpPosition];
  EXPECT_EQ(serve(160), 0);
  EXPECT_EQ(dev.calls[plat::kSoundOpRestore], 1);
  EXPECT_EQ(dev.calls[plat::kSoundOpPosition], positions);
  EXPECT_EQ(serve(160), 160);
}

// A restart begins a fresh ring: the spans and ticks of a second start are
// those of the first, whatever the old cursor was.
TEST_F(Driver, StopAndStartAgainBeginsAfresh) {
  auto session = [&] {
    std::vector<int64_t> spans;
    int64_t cursor = 0;
    spans.push_back(serve(cursor));
    for (int s = 0; s < 6; s++) spans.push_back(serve(cursor += 1440));
    return spans;
  };
  ASSERT_EQ(start(0x808), 0);
  std::vector<int64_t> first = session();
  EXPECT_EQ(first[0], 432);
  EXPECT_EQ(first[1], 1440);
  EXPECT_EQ(first[2], 2880);  // the write-ahead grew by 1440 after serve 2
  ASSERT_EQ(iSNDdirectstop_(), 0);
  EXPECT_EQ(dev.live_devices, 0);
  int64_t out = rec.out;
  iSNDdirectserve_();
  EXPECT_EQ(rec.out, out);

  rec = Recorder{};
  std::fill(std::begin(dev.calls), std::end(dev.calls), 0);
  ASSERT_EQ(iSNDdirectstart_(0x808, nullptr), 0);  // caps stays cached
  EXPECT_EQ(dev.calls[plat::kSoundOpCreate], 2);  // for the direct try, then the secondary
  EXPECT_EQ(session(), first);
  EXPECT_EQ(rec.tick_at[0], 0);
  EXPECT_EQ(rec.tick_at[1], 208);
}

TEST_F(Driver, StopReleasesInOrderAndReportsEachStep) {
  struct Case {
    plat::SoundOp op;
    uint64_t calls;
    int32_t result;
    std::vector<std::string> texts;
  } cases[] = {
      {plat::kSoundOpCount, 0, 0, {}},
      {plat::kSoundOpStop, 0x1, 0, {"iSNDdirectstop - COULDN'T STOP SECONDARY BUFFER."}},
      {plat::kSoundOpReleaseBuffer, 0x1, 0, {"iSNDdirectstop - COULDN'T RELEASE SECONDARY BUFFER."}},
      {plat::kSoundOpReleaseBuffer, 0x2, 0, {"iSNDdirectstop - COULDN'T RELEASE PRIMARY BUFFER."}},
      {plat::kSoundOpReleaseBuffer,
       0x3,
       0,
       {"iSNDdirectstop - COULDN'T RELEASE SECONDARY BUFFER.",
        "iSNDdirectstop - COULDN'T RELEASE PRIMARY BUFFER."}},
      {plat::kSoundOpRelease, 0x1, -1, {"iSNDdirectstop - COULDN'T RELEASE DIRECTSOUND."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " " << c.calls);
    ASSERT_EQ(start(0x808), 0);
    serve(0);
    rec.errors.clear();
    std::fill(std::begin(dev.calls), std::end(dev.calls), 0);
    if (c.op != plat::kSoundOpCount) dev.fail[c.op] = c.calls;
    EXPECT_EQ(iSNDdirectstop_(), c.result);
    for (auto& f : dev.fail) f = 0;
    EXPECT_EQ(rec.errors, c.texts);
    if (c.result == 0) {
      // Buffers whose release failed went with the device.
      EXPECT_EQ(dev.live_devices, 0);
      EXPECT_EQ(dev.live_buffers, 0);
    } else {
      EXPECT_EQ(dev.live_devices, 1);
      EXPECT_EQ(iSNDdirectstop_(), 0);  // kept, and released now
      EXPECT_EQ(dev.live_devices, 0);
    }
    // The next start and stop find nothing left over.
    rec.errors.clear();
    ASSERT_EQ(iSNDdirectstart_(0x808, nullptr), 0);
    EXPECT_EQ(iSNDdirectstop_(), 0);
    EXPECT_TRUE(rec.errors.empty());
  }
}

TEST_F(Driver, ErrorsGoToTheReporterElseToAMessageBox) {
  plat::set_display_available(false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(iSNDdirectstart_(0x8, nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rec.errors, std::vector<std::string>{"iSNDdirectstart - NO VALID RATE SPECIFIED."});

  iSNDdirectsetfunctions_(on_fill, nullptr, on_tick, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(iSNDdirectstart_(0x800, nullptr), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR"), std::string::npos);
  EXPECT_NE(err.find("iSNDdirectstart - NO VALID FORMAT SPECIFIED."), std::string::npos);
  EXPECT_EQ(rec.errors.size(), 1u);
}

}  // namespace
