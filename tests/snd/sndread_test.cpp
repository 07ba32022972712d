/*
 * Tests the sample readers by comparing decoded frames with values worked by hand or with the
 * encoder library's own model of the decoder. The block tests call the ADPCM decoders directly,
 * while the reader tests set up an SndReader and pull interleaved 16-bit frames through readn or
 * readchunks. Uneven request sizes make reads cross block, loop and buffer borders, where a reader
 * has to carry its state over. The streaming tests share one global pointer to a fake player,
 * which must be set before the first read because the callback takes its buffers from there.
 */
#include "lib/snd/sndread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "tools/lib/adpcmencoder.h"
#include "tools/lib/soundbankwriter.h"

namespace {

// Reads n frames through the reader into a vector (channels interleaved).
std::vector<int16_t> readn(SndReader& r, int32_t n, int* result = nullptr) {
  // The filler 0x5555 (21845) makes samples the reader claims but never wrote show up in the
  // comparisons, where zeros could pass for silence.
  std::vector<int16_t> scratch(static_cast<size_t>(n) * r.channels + 8, 0x5555);
  const int16_t* out = nullptr;
  const int res = r.read(&r, n, scratch.data(), &out);
  if (result) *result = res;
  if (res != 0) return {};
  // Copied from where the reader pointed out, without assuming that this is scratch, and copied
  // now because scratch ends with this call.
  return std::vector<int16_t>(out, out + static_cast<size_t>(n) * r.channels);
}

// Reads total frames in requests of the given sizes, cycling.
std::vector<int16_t> readchunks(SndReader& r, int32_t total, std::vector<int32_t> sizes) {
  std::vector<int16_t> all;
  size_t k = 0;
  // The last request is trimmed so that exactly total frames come back: with total 1000 and sizes
  // 1, 37, 256, 5 the reads reach 935, and the next 256 becomes 65.
  while (static_cast<int32_t>(all.size() / r.channels) < total) {
    int32_t n = sizes[k++ % sizes.size()];
    n = std::min(n, total - static_cast<int32_t>(all.size() / r.channels));
    int res = 0;
    auto got = readn(r, n, &res);
    EXPECT_EQ(res, 0);
    // EXPECT does not stop the test, and a failed read adds no frames, so without this break the
    // loop would never end.
    if (res != 0) break;
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

// freq is in radians per frame. Each further channel runs 7 frames ahead of the one before it, so
// swapped or mixed channels cannot compare equal. amp has to stay within the 16-bit range for the
// cast.
std::vector<int16_t> sine(size_t n, double freq, double amp, int channels = 1) {
  std::vector<int16_t> s(n * channels);
  for (size_t i = 0; i < n; i++)
    for (int c = 0; c < channels; c++)
      s[i * channels + c] = static_cast<int16_t>(std::lround(amp * std::sin(freq * (i + 7 * c))));
  return s;
}

// --- ADPCM block decoding, worked by hand from the filter and nibble tables.

struct BlockCase {
  const char* name;
  std::vector<uint8_t> block;  // 15 bytes, rest zero
  // Output history before the block: h1 is the latest sample, h2 the one before it.
  int32_t h1, h2;
  std::vector<int16_t> expect;  // first samples
};

// The first byte of a block holds the filter in its high nibble and the shift in its low one, and
// the samples follow high nibble first. So 0x0C is filter 0 with shift 12, and 0x78 gives 7, then
// -8.
TEST(AdpcmBlock, MonoDecodesByTheTables) {
  const BlockCase cases[] = {
      // Filter 0, shift 12: the nibble itself.
      {"f0s12", {0x0C, 0x78}, 0, 0, {7, -8}},
      // Filter 1 (240/256), shift 0: 1 x 4096, then 4096 x 240 >> 8 and on.
      {"f1s0", {0x10, 0x10, 0x00}, 0, 0, {4096, 3840, 3600, 3375}},
      // Filter 2: the output and the kept history are limited to 16 bits:
      // 28672; (460*28672 + 7*4096*256) >> 8 = 80192 -> 32767; then 32767;
      // then (460*32767 - 208*32767 - 8*4096*256) >> 8 = -513 (floor).
      {"f2clamp", {0x20, 0x77, 0x78}, 0, 0, {28672, 32767, 32767, -513}},
      // History from outside: (240 * 1000) >> 8 = 937, (240 * 937) >> 8 = 878.
      {"history", {0x1C, 0x00}, 1000, 0, {937, 878}},
      // Shift 4, filter 3: -1 x 4096 >> 4 = -256 -> (-256*256) >> 8 = -256;
      // then (392*-256 + 3*256*256) >> 8 = -392 + 768 = 376.
      {"f3s4", {0x34, 0xF3}, 0, 0, {-256, 376}},
  };
  for (const BlockCase& c : cases) {
    std::vector<uint8_t> blk = c.block;
    // A mono block is one header byte and 14 bytes of nibbles, 28 samples; the cases spell out
    // only its beginning.
    blk.resize(15, 0);
    // The decoder takes the history by pointer, so each case hands it copies.
    int32_t h1 = c.h1, h2 = c.h2;
    int16_t out[28];
    SNDadpcmdecodemono(blk.data(), &h1, &h2, out);
    for (size_t i = 0; i < c.expect.size(); i++) EXPECT_EQ(out[i], c.expect[i]) << c.name << " sample " << i;
  }
}

// A stereo block has two header bytes, filters then shifts, and 28 data bytes. In each byte the
// high nibble belongs to the left channel and the low one to the right, and the output is
// interleaved.
TEST(AdpcmBlock, StereoDecodesLeftAndRightApart) {
  std::vector<uint8_t> blk(30, 0);
  blk[0] = 0x10;  // left filter 1, right filter 0
  blk[1] = 0x0C;  // left shift 0, right shift 12
  blk[2] = 0x17;  // left nibble 1, right nibble 7
  blk[3] = 0x08;  // left nibble 0, right nibble -8
  int32_t h1[2] = {0, 0}, h2[2] = {0, 0};
  int16_t out[56];
  SNDadpcmdecodestereo(blk.data(), h1, h2, out);
  EXPECT_EQ(out[0], 4096);
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(out[2], 3840);
  EXPECT_EQ(out[3], -8);
  EXPECT_EQ(h1[1], 0);  // right channel has no prediction: zeros after
}

TEST(AdpcmBlock, HeaderValuesOutsideTheTablesStayBounded) {
  // Filter 15 decodes without prediction, shift 15 as shift 12.
  std::vector<uint8_t> blk(15, 0);
  blk[0] = 0xFF;
  blk[1] = 0x70;
  // A large history makes any prediction visible in the output. The nibble 7 also tells the shifts
  // apart: 7 x 4096 >> 12 is 7, while a real shift by 15 would give 0.
  int32_t h1 = 20000, h2 = 20000;
  int16_t out[28];
  SNDadpcmdecodemono(blk.data(), &h1, &h2, out);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 0);
}

// --- Reader set-up codes.

TEST(ReaderInit, RefusesWhatHasNoReader) {
  // Codec 0 is PCM and 7 is ADPCM. A width or channel count the codec does not take gives -7,
  // which is why codec 8 answers -14 in mono but -7 in stereo. An unknown kind (3) also gives -14.
  struct Case {
    uint8_t bits, channels, codec, kind;
    int expect;
  } cases[] = {
      {16, 1, 0, SND_ONESHOT, 0},  {8, 2, 0, SND_LOOPING, 0},  {16, 2, 7, SND_STREAM, 0},
      {8, 1, 7, SND_ONESHOT, -7},  {16, 3, 0, SND_ONESHOT, -7}, {12, 1, 0, SND_ONESHOT, -7},
      {16, 1, 2, SND_ONESHOT, -14}, {16, 1, 5, SND_ONESHOT, -15}, {16, 1, 8, SND_LOOPING, -14},
      {16, 2, 8, SND_ONESHOT, -7},  {16, 1, 0, 3, -14},
  };
  // 600 bytes are more than 10 frames need in the accepted formats, and the loop 0..5 lies inside
  // them, so a refusal comes from the format and not from the range.
  std::vector<uint8_t> data(600, 0);
  data[0] = 0;
  for (const Case& c : cases) {
    SndReader r;
    EXPECT_EQ(SNDreaderinit(&r, c.bits, c.channels, c.codec, c.kind, data.data(), data.size(), 10, 0, 5,
                            nullptr),
              c.expect)
        << int(c.bits) << "/" << int(c.channels) << " codec " << int(c.codec) << " kind " << int(c.kind);
  }
}

// ADPCM counts round up to whole blocks: 29 mono frames need 2 x 15 bytes, 28 stereo frames 1 x
// 30. The codec 2 figures are half a byte per sample, rounded up: 3 samples take 2 bytes, 6 take
// 3. A negative count gives 0.
TEST(ReaderInit, DataBytesOfACount) {
  EXPECT_EQ(SNDsampledatabytes(16, 2, 0, 10), 40u);
  EXPECT_EQ(SNDsampledatabytes(8, 1, 0, 10), 10u);
  EXPECT_EQ(SNDsampledatabytes(16, 1, 7, 29), 30u);  // two blocks
  EXPECT_EQ(SNDsampledatabytes(16, 2, 7, 28), 30u);
  EXPECT_EQ(SNDsampledatabytes(16, 1, 2, 3), 2u);
  EXPECT_EQ(SNDsampledatabytes(16, 2, 2, 3), 3u);
  EXPECT_EQ(SNDsampledatabytes(16, 1, 8, 1000), 0u);
  EXPECT_EQ(SNDsampledatabytes(16, 1, 0, -5), 0u);
}

// --- PCM readers.

TEST(PcmReader, EightBitScalesBy256) {
  // The bytes are signed: 0x80 is -128, so -32768, and 0xFF is -1, so -256.
  const std::vector<uint8_t> data = {0x80, 0x7F, 0x01, 0xFF};
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 8, 1, 0, SND_ONESHOT, data.data(), data.size(), 4, -1, 0, nullptr), 0);
  EXPECT_EQ(readn(r, 4), (std::vector<int16_t>{-32768, 32512, 256, -256}));
}

TEST(PcmReader, OneShotEndsWithZerosThenFails) {
  std::vector<int16_t> s = {11, 12, 13, 14, 15};
  auto data = pcm16bytes(s);
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 0, SND_ONESHOT, data.data(), data.size(), 5, -1, 0, nullptr), 0);
  EXPECT_EQ(readn(r, 3), (std::vector<int16_t>{11, 12, 13}));
  EXPECT_EQ(r.position(&r), 3);
  // A read that starts before the end still succeeds and is filled up with zeros; only the next
  // one, starting at the end, fails.
  EXPECT_EQ(readn(r, 3), (std::vector<int16_t>{14, 15, 0}));
  int res = 0;
  readn(r, 1, &res);
  EXPECT_EQ(res, -1);
}

TEST(PcmReader, CountBeyondTheDataIsCutToTheData) {
  // A header claiming 1000 frames over 4 frames of data: 4 frames, then zeros.
  std::vector<int16_t> s = {1, -2, 3, -4, 5, -6, 7, -8};  // stereo
  auto data = pcm16bytes(s);
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 2, 0, SND_ONESHOT, data.data(), data.size(), 1000, -1, 0, nullptr), 0);
  EXPECT_EQ(readn(r, 6), (std::vector<int16_t>{1, -2, 3, -4, 5, -6, 7, -8, 0, 0, 0, 0}));
  int res = 0;
  readn(r, 1, &res);
  EXPECT_EQ(res, -1);
}

// The loop end is inclusive: frames 0..19 play once, then 10..19 three times, 50 frames in all,
// and frames 20..29 are never heard. With requests of 7, 1 and 13 the sixth covers output frames
// 29..41 and so wraps twice, at 30 and at 40.
TEST(PcmReader, LoopPlaysToTheLoopEndThenRepeatsFromTheLoopStart) {
  std::vector<int16_t> s(30);
  for (int i = 0; i < 30; i++) s[i] = static_cast<int16_t>(i);
  auto data = pcm16bytes(s);
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 0, SND_LOOPING, data.data(), data.size(), 30, 10, 19, nullptr), 0);
  std::vector<int16_t> expect;
  for (int i = 0; i <= 19; i++) expect.push_back(static_cast<int16_t>(i));
  for (int pass = 0; pass < 3; pass++)
    for (int i = 10; i <= 19; i++) expect.push_back(static_cast<int16_t>(i));
  EXPECT_EQ(readchunks(r, static_cast<int32_t>(expect.size()), {7, 1, 13}), expect);
}

TEST(PcmReader, LoopPastTheDataIsCutToTheData) {
  std::vector<int16_t> s = {0, 1, 2, 3};
  auto data = pcm16bytes(s);
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 0, SND_LOOPING, data.data(), data.size(), 4, 2, 5000, nullptr), 0);
  // The end 5000 becomes the last frame, 3, so the loop is 2..3, and this single read passes
  // through it three times.
  EXPECT_EQ(readn(r, 8), (std::vector<int16_t>{0, 1, 2, 3, 2, 3, 2, 3}));
}

// A fake stream player: hands out queued buffers; none left -> non-zero.
struct FakeStream {
  // Each entry is a buffer's bytes and the frame count claimed for it, which may be more than the
  // bytes hold.
  std::deque<std::pair<std::vector<uint8_t>, int32_t>> queue;
  // Keeps the bytes alive after their entry is popped, since the reader is given a pointer into
  // them; the next callback replaces them.
  std::vector<uint8_t> current;
  int calls = 0;
};
// The callback receives only the reader, so the player has to be reached through a global. It
// points to a local of the running test, which clears it at the end.
FakeStream* gStream = nullptr;
int streamcallback(SndReader* r) {
  gStream->calls++;
  if (gStream->queue.empty()) return 1;
  gStream->current = gStream->queue.front().first;
  const int32_t frames = gStream->queue.front().second;
  gStream->queue.pop_front();
  SNDreadersetbuffer(r, gStream->current.data(), gStream->current.size(), frames);
  return 0;
}

TEST(PcmReader, StreamRunsAcrossBuffersThenZerosUntilClosed) {
  FakeStream fs;
  gStream = &fs;
  fs.queue.push_back({pcm16bytes({1, 2, 3}), 3});
  fs.queue.push_back({pcm16bytes({4, 5}), 9});  // claims more frames than it holds
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 0, SND_STREAM, nullptr, 0, 0, 0, 0, streamcallback), 0);
  EXPECT_EQ(readn(r, 4), (std::vector<int16_t>{1, 2, 3, 4}));
  EXPECT_EQ(readn(r, 4), (std::vector<int16_t>{5, 0, 0, 0}));  // dry: zeros, still a success
  // Only the 2 frames really held by the second buffer were counted, not the 9 claimed, so nothing
  // is left over.
  EXPECT_EQ(r.buffered, 0);
  EXPECT_EQ(readn(r, 2), (std::vector<int16_t>{0, 0}));
  // Closing is what turns a dry stream's zeros into a failed read.
  SNDreaderclose(&r);
  int res = 0;
  readn(r, 1, &res);
  EXPECT_EQ(res, -1);
  gStream = nullptr;
}

// --- ADPCM readers against the encoder's own model of the decoder.

TEST(AdpcmReader, OneShotRoundTripIsExactAndClose) {
  for (int channels : {1, 2}) {
    const size_t frames = 1000;
    auto pcm = sine(frames, 0.05, 12000.0, channels);
    auto blocks = encodeadpcm(pcm.data(), frames, channels);
    // 1000 frames take 36 blocks, which have room for 1008; the 8 frames of padding must not be
    // played, as the failing read at the end confirms.
    ASSERT_EQ(blocks.size(), (frames + 27) / 28 * (channels == 2 ? 30 : 15));
    auto model = adpcmmodeldecode(blocks, frames, channels);
    SndReader r;
    ASSERT_EQ(SNDreaderinit(&r, 16, static_cast<uint8_t>(channels), 7, SND_ONESHOT, blocks.data(),
                            blocks.size(), static_cast<int32_t>(frames), -1, 0, nullptr),
              0);
    // The first request takes one frame, so the reader has to keep the other 27 of that block for
    // the next one.
    auto got = readchunks(r, static_cast<int32_t>(frames), {1, 37, 256, 5});
    EXPECT_EQ(got, model) << channels << " channels";
    double sig = 0, err = 0;
    for (size_t i = 0; i < pcm.size(); i++) {
      sig += double(pcm[i]) * pcm[i];
      err += double(pcm[i] - got[i]) * (pcm[i] - got[i]);
    }
    // 25 dB means the error energy is below about 1/316 of the signal's. Matching the model alone
    // would not show that the sound survives the encoding.
    EXPECT_GT(10 * std::log10(sig / err), 25.0) << channels << " channels";
    int res = 0;
    readn(r, 1, &res);
    EXPECT_EQ(res, -1);
  }
}

TEST(AdpcmReader, LoopRestartsFromTheLoopStartBlockWithTheSavedHistory) {
  // Loop 40..99: off the 28-frame grid at both ends. The loop start's block
  // (1) decodes from the history kept before the loop end's block (3).
  const size_t frames = 140;
  auto pcm = sine(frames, 0.11, 9000.0);
  auto blocks = encodeadpcm(pcm.data(), frames, 1);
  auto model = adpcmmodeldecode(blocks, frames, 1);
  // Each pass decodes frames 28..111 anew from the history kept before
  // block 3 in the pass before (frames 83 and 82).
  AdpcmHistory saved;
  // Block 3 begins at frame 84, so its history is frame 83, then 82.
  saved.h1[0] = model[83];
  saved.h2[0] = model[82];
  // Skips block 0, 15 bytes in mono, so index 0 of each pass is frame 28.
  std::vector<uint8_t> fromblock1(blocks.begin() + 15, blocks.end());
  std::vector<int16_t> expect(model.begin(), model.begin() + 100);
  for (int pass = 0; pass < 3; pass++) {
    auto again = adpcmmodeldecode(fromblock1, 84, 1, saved);
    // Index 12 is frame 40 and index 71 is frame 99, the 60 frames of the loop.
    expect.insert(expect.end(), again.begin() + 12, again.begin() + 72);
    // Indexes 55 and 54 are frames 83 and 82 again, now as this pass decoded them; they can differ
    // from the first pass because the pass began with another history.
    saved.h1[0] = again[55];
    saved.h2[0] = again[54];
  }
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 7, SND_LOOPING, blocks.data(), blocks.size(), 140, 40, 99, nullptr), 0);
  EXPECT_EQ(readchunks(r, static_cast<int32_t>(expect.size()), {29, 3, 64}), expect);
}

TEST(AdpcmReader, StreamSeedsEachBufferFromItsHistoryPrefix) {
  FakeStream fs;
  gStream = &fs;
  auto pcm = sine(100, 0.07, 8000.0, 2);
  AdpcmHistory h;
  AdpcmHistory h0 = h;
  auto b1 = adpcmstreambuffer(pcm.data(), 50, 2, &h);  // 2 blocks, 50 frames kept
  // The encoder moves h on, so the state between the two buffers has to be copied here to model
  // the second one.
  AdpcmHistory hmid = h;
  auto b2 = adpcmstreambuffer(pcm.data() + 100, 50, 2, &h);
  fs.queue.push_back({b1, 50});
  fs.queue.push_back({b2, 50});
  // The first 8 bytes are the history prefix; the model gets the same history as h0 and starts at
  // the blocks.
  std::vector<int16_t> expect = adpcmmodeldecode({b1.begin() + 8, b1.end()}, 50, 2, h0);
  auto e2 = adpcmmodeldecode({b2.begin() + 8, b2.end()}, 50, 2, hmid);
  expect.insert(expect.end(), e2.begin(), e2.end());
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 2, 7, SND_STREAM, nullptr, 0, 0, 0, 0, streamcallback), 0);
  // The requests end at frames 33, 34, 74 and 100, so the third crosses from one buffer to the
  // next at frame 50.
  EXPECT_EQ(readchunks(r, 100, {33, 1, 40}), expect);
  EXPECT_EQ(readn(r, 5), std::vector<int16_t>(10, 0));
  gStream = nullptr;
}

TEST(AdpcmReader, StreamHistoryPrefixOrder) {
  // Mono: s1 = 1000, s2 = 500; filter 2, shift 12, nibble 0:
  // (460 x 1000 - 208 x 500) >> 8 = 1390. Stereo: left s1, s2, right s1, s2;
  // right filter 1: (240 x -1000) >> 8 = -938.
  FakeStream fs;
  gStream = &fs;
  // The history is little-endian: E8 03 is 1000 and F4 01 is 500. The prefix takes 8 bytes in mono
  // too, so the block's header 0x2C comes at offset 8. With s1 and s2 swapped the result would be
  // 85 instead of 1390.
  std::vector<uint8_t> mono = {0xE8, 0x03, 0xF4, 0x01, 0, 0, 0, 0, 0x2C};
  mono.resize(8 + 15, 0);
  fs.queue.push_back({mono, 28});
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 7, SND_STREAM, nullptr, 0, 0, 0, 0, streamcallback), 0);
  EXPECT_EQ(readn(r, 1), std::vector<int16_t>{1390});
  // 18 FC is -1000. The header 0x21 gives filter 2 to the left and filter 1 to the right, and 0xCC
  // gives both shift 12. The shift right rounds down, so -937.5 becomes -938.
  std::vector<uint8_t> stereo = {0xE8, 0x03, 0xF4, 0x01, 0x18, 0xFC, 0x00, 0x00, 0x21, 0xCC};
  stereo.resize(8 + 30, 0);
  fs.queue.clear();
  fs.queue.push_back({stereo, 28});
  ASSERT_EQ(SNDreaderinit(&r, 16, 2, 7, SND_STREAM, nullptr, 0, 0, 0, 0, streamcallback), 0);
  EXPECT_EQ(readn(r, 1), (std::vector<int16_t>{1390, -938}));
  gStream = nullptr;
}

TEST(AdpcmReader, TruncatedDataAndBuffersReadOnlyWholeBlocks) {
  auto pcm = sine(112, 0.2, 5000.0);
  auto blocks = encodeadpcm(pcm.data(), 112, 1);  // 4 blocks
  // Only 2.5 blocks of bytes, on the heap so the sanitizer sees an overrun.
  std::vector<uint8_t> cut(blocks.begin(), blocks.begin() + 37);
  auto model = adpcmmodeldecode(blocks, 56, 1);
  SndReader r;
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 7, SND_ONESHOT, cut.data(), cut.size(), 112, -1, 0, nullptr), 0);
  auto got = readn(r, 112);
  std::vector<int16_t> expect = model;
  // 37 bytes hold two whole blocks, 56 frames; the 7 bytes left over are not decoded, and the rest
  // of the claimed 112 frames is zeros.
  expect.resize(112, 0);
  EXPECT_EQ(got, expect);

  // A stream buffer shorter than its history gives nothing.
  FakeStream fs;
  gStream = &fs;
  fs.queue.push_back({std::vector<uint8_t>(5, 0x11), 28});
  ASSERT_EQ(SNDreaderinit(&r, 16, 1, 7, SND_STREAM, nullptr, 0, 0, 0, 0, streamcallback), 0);
  // readn returns an empty vector when a read fails, so four zeros also show that the read
  // succeeded.
  EXPECT_EQ(readn(r, 4), std::vector<int16_t>(4, 0));
  gStream = nullptr;
}

}  // namespace
