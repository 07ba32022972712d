// The stream player over an in-memory reader: blocks reach the mixer's
// output in order, underruns, ends, loops, format changes, the queue limit
// and the disk coordination.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/snd/streamfixture.h"

namespace sndtest {

TEST_F(SndStreamTest, BlocksPlayInOrderAcrossChunkBoundaries) {
  // Blocks of 100, 60 and 150 frames: the mixer's 256-frame requests cut
  // across them.
  const auto b1 = ramp(1000, 100, 3), b2 = ramp(2000, 60, 5), b3 = ramp(4000, 150, 2);
  startqueued(file({b1, b2, b3}));
  service();
  // Three blocks, the reader idle: the voice starts with what is there.
  ASSERT_EQ(gSndStream.state, 2);
  EXPECT_EQ(SNDstreamblocksahead(), 3);
  EXPECT_EQ(SNDstreamtimeahead(), 3 * 1000 / 15);
  EXPECT_EQ(left(310), expect({b1, b2, b3}));
  // The last block is handed out once, then silence while nothing comes.
  EXPECT_EQ(SNDstreamposition(), 2);
  EXPECT_EQ(SNDstreamblocksahead(), 0);
  EXPECT_EQ(left(300), std::vector<int16_t>(300, 0));
  EXPECT_EQ(gSndStream.underrun, 2);
}

TEST_F(SndStreamTest, UnderrunPlaysTheLastBlockOnceThenSilenceUntilBlocksArrive) {
  const auto b1 = ramp(500, 80), b2 = ramp(900, 40, 7), b3 = ramp(3000, 70, 4), b4 = ramp(100, 30);
  startqueued(file({b1, b2, b3, b4}));
  fake_.allow = 4;  // header, count, two blocks
  service();
  // Two blocks and a reader that is merely slow: the voice waits.
  EXPECT_EQ(gSndStream.state, 1);
  fake_.stalled = true;
  service();
  fake_.stalled = false;
  ASSERT_EQ(gSndStream.state, 2);
  // 120 frames of data, then 200 of silence: the reader is behind.
  std::vector<int16_t> want = expect({b1, b2});
  want.resize(320, 0);
  EXPECT_EQ(left(320), want);
  EXPECT_EQ(SNDstreamblocksahead(), 0);
  // The last block was overwritten with silence, held until the next came.
  EXPECT_EQ(fake_.held.size(), 2u);
  fake_.allow = SIZE_MAX;
  service();
  EXPECT_EQ(SNDstreamblocksahead(), 2);
  EXPECT_EQ(left(100), expect({b3, std::vector<int16_t>(b4.begin(), b4.begin() + 30)}));
  // b1, b2 and b3 played; b4 is the last and stays at the head.
  EXPECT_EQ(SNDstreamposition(), 3);
}

TEST_F(SndStreamTest, LoopFlagClearEndsAtTheLastBlockUnplayed) {
  const auto b1 = ramp(700, 50), b2 = ramp(1500, 50), b3 = ramp(2500, 50);
  fake_.files["a.asf"] = file({b1, b2, b3});
  fake_.load("a.asf", 0);
  EXPECT_EQ(SNDstreamprefill(kRec, 2, 100, 0, 0), 2);
  EXPECT_EQ(gSndStream.state, 1);
  // Not yet playing; the rest comes with the service.
  EXPECT_EQ(SNDstreamtimeahead(), SND_ENOSTREAM);
  const int32_t ends = gSndStream.endcount;
  service();  // buffering without queue mode stops at the wanted blocks
  EXPECT_EQ(gSndStream.received, 2);
  const int32_t h = SNDstreamplay(15, 127);
  ASSERT_GE(h, 0);
  EXPECT_EQ(SNDstreamplay(15, 127), -1);
  service();
  EXPECT_EQ(gSndStream.endcount, ends + 1);
  ASSERT_TRUE(gSndStream.blocks[(gSndStream.head + 2) % SND_STREAMBLOCKMAX].endmark);
  std::vector<int16_t> want = expect({b1, b2});
  want.resize(200, 0);
  EXPECT_EQ(left(200), want);
  // The marked block went back to the reader; the voice has ended.
  EXPECT_EQ(fake_.held.size(), 1u);  // b2, the block played last
  mix(256);
  EXPECT_EQ(SNDvoicedone(h), 1);
}

TEST_F(SndStreamTest, QueuedFileFollowsWithoutAGap) {
  const auto a1 = ramp(100, 90, 2), a2 = ramp(600, 90), c1 = ramp(5000, 120, -3), c2 = ramp(10, 10);
  const int32_t ends = gSndStream.endcount;
  startqueued(file({a1, a2}));
  fake_.files["c.asf"] = file({c1, c2});
  ASSERT_EQ(SNDstreamqueue("c.asf", 0), 0);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"rewind a.asf", "queue c.asf"}));
  service();
  ASSERT_EQ(gSndStream.state, 2);
  // The second header has the same format: no restart, the blocks run on.
  EXPECT_EQ(left(310), expect({a1, a2, c1, c2}));
  EXPECT_EQ(gSndStream.endcount, ends + 2);
}

TEST_F(SndStreamTest, LoopChunkReadsOnFromItsOffset) {
  const auto b1 = ramp(300, 40), b2 = ramp(800, 40, 2);
  SndStreamWriter w;
  w.header(streamheader(16, 1, 0, 22050));
  const size_t section = w.offset();
  w.count(2).data(40, pcm16bytes(b1)).data(40, pcm16bytes(b2)).loop(static_cast<uint32_t>(section)).end();
  startqueued(w.bytes());
  fake_.allow = 5 + 4 + 3;  // header, count, b1, b2, loop; count, b1, b2, loop; count, b1, b2
  fake_.stalled = true;
  service();
  fake_.stalled = false;
  EXPECT_EQ(left(240), expect({b1, b2, b1, b2, b1, b2}));
  EXPECT_EQ(fake_.log[1], "seek " + std::to_string(section));
}

TEST_F(SndStreamTest, FormatChangeRestartsTheVoiceWithTheNewHeader) {
  const auto a1 = ramp(100, 60), a2 = ramp(200, 60), c1 = ramp(1000, 50), c2 = ramp(1000, 50);
  SndStreamWriter w;
  w.header(streamheader(16, 1, 0, 22050)).count(2).data(60, pcm16bytes(a1)).data(60, pcm16bytes(a2));
  w.header(streamheader(16, 1, 0, 11025)).count(2).data(50, pcm16bytes(c1)).data(50, pcm16bytes(c2)).end();
  startqueued(w.bytes());
  service();
  // The second header stops the intake; the old blocks play first.
  ASSERT_EQ(gSndStream.state, 3);
  const int32_t first = gSndStream.voicehandle;
  EXPECT_EQ(gSndChanInfo[first & 31].rate, 22050);
  EXPECT_EQ(left(120), expect({a1, a2}));
  // No block ahead: the voice is stopped and, once done, the player goes
  // back to buffering.
  for (int i = 0; i < 4 && gSndStream.state == 3; i++) {
    mix(64);
    service();
  }
  ASSERT_EQ(gSndStream.state, 1);
  EXPECT_EQ(SNDvoicedone(first), 1);
  service();  // the new format's blocks, then the voice again
  ASSERT_EQ(gSndStream.state, 2);
  EXPECT_NE(gSndStream.voicehandle, first);
  EXPECT_EQ(gSndChanInfo[gSndStream.voicehandle & 31].rate, 11025);
  EXPECT_EQ(SNDstreamblocksahead(), 2);
}

TEST_F(SndStreamTest, QueueTakesEighteenAndRefusesTheNineteenth) {
  fake_.files["a.asf"] = file({ramp(0, 10)});
  SndPlayRequest req;
  SNDinitrequest(&req);
  ASSERT_EQ(SNDstreamsetup(kRec, &req), 0);
  EXPECT_EQ(SNDstreamsetup(kRec, &req), SND_EBUSY);
  // The first file makes the player active; 18 more find the sum at 1..18.
  for (int i = 0; i < 19; i++) ASSERT_EQ(SNDstreamqueue("a.asf", 0), 0) << i;
  EXPECT_EQ(gSndStream.filesqueued, 19);
  EXPECT_EQ(SNDstreamqueue("a.asf", 0), SND_EQUEUEFULL);
  EXPECT_EQ(gSndStream.filesqueued, 19);
  fake_.pending.clear();
}

TEST_F(SndStreamTest, QueueNeedsFreeReaderCommands) {
  startqueued(file({ramp(0, 10)}));
  struct Case {
    int freecmds;
    const char* name;
    int32_t offset, result;
    std::vector<std::string> log;
  } cases[] = {
      {0, "a.asf", 0, SND_EQUEUEFULL, {}},
      {1, "a.asf", 0, 0, {"queue a.asf"}},
      {1, "a.asf", 40, SND_EQUEUEFULL, {}},
      {2, "a.asf", 40, 0, {"from 40"}},          // same file: read on from the offset
      {2, "b.asf", 40, 0, {"open b.asf", "from 40"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.offset));
    fake_.log.clear();
    fake_.freecmds = c.freecmds;
    EXPECT_EQ(SNDstreamqueue(c.name, c.offset), c.result);
    EXPECT_EQ(fake_.log, c.log);
  }
  fake_.pending.clear();
}

TEST_F(SndStreamTest, TimeAheadAndDiskCoordination) {
  std::vector<std::vector<int16_t>> blocks;
  for (int i = 0; i < 30; i++) blocks.push_back(ramp(i * 10, 20));
  std::vector<uint8_t> f = file(blocks);
  f.resize(f.size() - 8);  // no end chunk: the reader is not idle
  startqueued(f);
  fake_.files["a.asf"].push_back(0);  // one stray byte stays pending
  fake_.pending.push_back({'S', 'C', 'E', 'l', 8, 0, 0, 0});
  fake_.allow = 32;  // header, count and the 30 blocks
  service();
  ASSERT_EQ(gSndStream.state, 2);
  EXPECT_EQ(SNDstreamtimeahead(), 2000);
  int32_t told = -1;
  static int32_t* tellp;
  tellp = &told;
  SNDstreamsetcallback([](int32_t ms) { *tellp = ms; });
  // Covered by the time ahead: ready at once.
  SNDdiskbusy(1500);
  EXPECT_EQ(SNDdiskisready(), 1);
  EXPECT_EQ(told, -1);
  // Not covered: the wish waits and is passed on.
  SNDdiskbusy(2500);
  EXPECT_EQ(SNDdiskisready(), 0);
  EXPECT_EQ(told, 2500);
  service();
  EXPECT_EQ(SNDdiskisready(), 0);
  // The reader's ring is full: the service gives the go-ahead.
  fake_.stalled = true;
  service();
  EXPECT_EQ(SNDdiskisready(), 1);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(gSndStream.wantedms, 0);
  fake_.stalled = false;
  fake_.allow = SIZE_MAX;
  SNDstreamsetcallback(nullptr);
}

TEST_F(SndStreamTest, BadChunksAreHandedBack) {
  SndStreamWriter w;
  w.header(streamheader(16, 1, 0, 22050)).chunk("XXXX", {1, 2, 3}).chunk("SCDl", {1, 0});
  w.chunk("SCHl", {'P', 'T', 0, 0, 0x10});  // no sound header
  w.count(1).data(20, pcm16bytes(ramp(50, 20))).end();
  startqueued(w.bytes());
  const std::vector<int32_t> results = {1, SND_EUNKNOWN, SND_EFORMAT, SND_EFORMAT, 2, 3, 5};
  for (size_t i = 0; i < results.size(); i++) {
    SNDlock();
    StreamChunk* c = fgetchunk(kRec);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SNDstreamchunk(c), results[i]) << i;
    SNDunlock();
  }
  EXPECT_EQ(gSndStream.received, 1);
  EXPECT_EQ(fake_.held.size(), 1u);
}

TEST_F(SndStreamTest, StopGivesEverythingBackAndUnbinds) {
  startqueued(file({ramp(0, 50), ramp(50, 50), ramp(100, 50)}));
  service();
  left(70);
  ASSERT_EQ(SNDstreamstop(), 0);
  EXPECT_TRUE(fake_.held.empty());
  EXPECT_EQ(SNDstreamposition(), SND_ENOSTREAM);
  EXPECT_EQ(SNDstreamstop(), SND_ENOSTREAM);
  // The voice has ended and the output is silent.
  mix(256);
  EXPECT_EQ(left(64), std::vector<int16_t>(64, 0));
  // A new stream can be bound.
  SndPlayRequest req;
  SNDinitrequest(&req);
  EXPECT_EQ(SNDstreamsetup(kRec, &req), 0);
}

}  // namespace sndtest

namespace sndtest {

// The system's streaming reader behind the player: a file on disk reaches
// the mixer's output block by block.
class SndStreamDiskTest : public SndLibTest {};

TEST_F(SndStreamDiskTest, FileOnDiskPlaysThroughTheStreamingReader) {
  static const SndPlayHooks ph{testpatchplay, teststreamplay};
  SNDsetplayhooks(&ph);
  if (!lowmemadr) initmemmanlimit(1000, 10485760);
  char tmpl[] = "/tmp/korval_snd_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/m.asf";
  std::vector<std::vector<int16_t>> blocks;
  std::vector<int16_t> all;
  for (int i = 0; i < 12; i++) {
    blocks.push_back(ramp(100 * i + 7, 37 + i, 1 + i % 3));
    for (int16_t v : blocks.back()) all.push_back(out(v));
  }
  SndStreamWriter w;
  w.header(streamheader(16, 1, 0, 22050)).count(12);
  for (const auto& b : blocks) w.data(static_cast<uint32_t>(b.size()), pcm16bytes(b));
  const std::vector<uint8_t>& f = w.end().bytes();
  FILE* fp = fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  fwrite(f.data(), 1, f.size(), fp);
  fclose(fp);
  std::string win = "C:" + path;
  for (char& c : win)
    if (c == '/') c = '\\';

  StreamRecord* primary = initcdstream(16384, 2048, 0, 0);
  ASSERT_NE(primary, nullptr);
  SndPlayRequest req;
  SNDinitrequest(&req);
  ASSERT_EQ(SNDstreamsetup(primary, &req), 0);
  ASSERT_EQ(SNDstreamqueue(win.c_str(), 0), 0);
  // The reader runs on its own thread: service until the voice runs (a
  // bound against a hang, not a speed check).
  for (int i = 0; i < 5000 && gSndStream.state != 2; i++) {
    iSNDstreamservice(0, 0);
    if (gSndStream.state != 2) sleepms(1);
  }
  ASSERT_EQ(gSndStream.state, 2);
  for (int i = 0; i < 200 && SNDstreamblocksahead() < 12; i++) {
    iSNDstreamservice(0, 0);
    sleepms(1);
  }
  EXPECT_EQ(SNDstreamblocksahead(), 12);
  const auto o = mix(static_cast<int32_t>(all.size()));
  std::vector<int16_t> l;
  for (size_t i = 0; i < all.size(); i++) l.push_back(o[2 * i]);
  EXPECT_EQ(l, all);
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
  EXPECT_EQ(SNDstreamstop(), 0);
  run = false;
  serve.join();
  // Every chunk was given back: the reader reclaims them as it goes on.
  for (int i = 0; i < 5000 && streamheld(primary) != 0; i++) sleepms(1);
  EXPECT_EQ(streamheld(primary), 0);
  delstream(primary);
  closewinfiles();
  std::filesystem::remove_all(tmpl);
}

}  // namespace sndtest
