#include "lib/sys/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "tests/sys/fixtures.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/chunkwriter.h"

namespace {

struct Chunk {
  std::string id;
  std::vector<uint8_t> data;
  bool operator==(const Chunk& o) const { return id == o.id && data == o.data; }
};

std::ostream& operator<<(std::ostream& os, const Chunk& c) {
  std::string shown;
  for (char ch : c.id) shown += (ch >= 32 && ch < 127) ? ch : '.';
  int seq = c.data.size() >= 4 ? c.data[0] | c.data[1] << 8 : -1;
  return os << shown << "#" << seq << "+" << c.data.size();
}

// Payloads carry their sequence number, so a chunk overwritten in a ring
// or delivered out of order shows.
std::vector<uint8_t> payload(int seq, size_t n) {
  std::vector<uint8_t> v = patternbytes(n, static_cast<uint8_t>(seq * 37));
  for (size_t i = 0; i < 4 && i < n; i++) v[i] = static_cast<uint8_t>(seq >> (8 * i));
  return v;
}

struct Built {
  std::vector<uint8_t> bytes;
  std::vector<Chunk> chunks;
  std::vector<size_t> offsets;  // of each chunk in the file
};

Built build(const std::vector<std::pair<std::string, size_t>>& specs, int firstseq = 0) {
  Built b;
  int seq = firstseq;
  for (const auto& [id, n] : specs) {
    Chunk c{id, payload(seq++, n)};
    b.offsets.push_back(b.bytes.size());
    appendstreamchunk(&b.bytes, id.c_str(), c.data);
    b.chunks.push_back(c);
  }
  return b;
}

std::vector<Chunk> only(const std::vector<Chunk>& all, const std::string& prefix) {
  std::vector<Chunk> out;
  for (const Chunk& c : all)
    if (c.id.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

std::vector<Chunk> without(const std::vector<Chunk>& all, const std::vector<std::string>& prefixes) {
  std::vector<Chunk> out;
  for (const Chunk& c : all) {
    bool drop = false;
    for (const std::string& p : prefixes) drop = drop || c.id.compare(0, p.size(), p) == 0;
    if (!drop) out.push_back(c);
  }
  return out;
}

const std::string kFault(4, '\0');

// What a consumer saw on each stream. STREAM_END is recorded as a chunk
// with the id "-END".
struct Seen {
  std::vector<std::vector<Chunk>> chunks;
  bool finished = false;
  bool intact = true;  // every held chunk unchanged when released
};

Chunk copyof(StreamChunk* c) {
  const uint8_t* d = streamchunkdata(c);
  return {std::string(c->id, 4), std::vector<uint8_t>(d, d + streamchunksize(c) - 8)};
}

// Takes chunks from all streams, holding up to hold of them per stream
// before releasing the oldest, until the reader is idle and no stream has
// anything left.
Seen drain(const std::vector<StreamRecord*>& ss, size_t hold = 0, uint32_t ms = 30000) {
  Seen seen;
  seen.chunks.resize(ss.size());
  std::vector<std::deque<std::pair<StreamChunk*, Chunk>>> held(ss.size());
  auto release = [&](size_t i) {
    auto [p, copy] = held[i].front();
    held[i].pop_front();
    if (!(copyof(p) == copy)) seen.intact = false;
    releasestreamchunk(ss[i], p);
  };
  uint64_t end = plat::clock_ns() + uint64_t(ms) * 1000000ull;
  while (plat::clock_ns() < end) {
    bool any = false;
    for (size_t i = 0; i < ss.size(); i++) {
      StreamChunk* c = getstreamchunk(ss[i]);
      if (c == STREAM_END) {
        seen.chunks[i].push_back({"-END", {}});
        any = true;
      } else if (c) {
        Chunk copy = copyof(c);
        seen.chunks[i].push_back(copy);
        held[i].push_back({c, copy});
        if (held[i].size() > hold) release(i);
        any = true;
      }
    }
    if (any) continue;
    bool done = streamidle();
    for (size_t i = 0; i < ss.size(); i++) done = done && streamended(ss[i], nullptr);
    if (done) {
      seen.finished = true;
      break;
    }
    plat::sleep_ms(1);
  }
  for (size_t i = 0; i < ss.size(); i++)
    while (!held[i].empty()) release(i);
  return seen;
}

std::vector<Chunk> withend(std::vector<Chunk> v) {
  v.push_back({"-END", {}});
  return v;
}
std::vector<Chunk> withfault(std::vector<Chunk> v, const std::string& id) {
  v.push_back({id, {}});
  return v;
}

constexpr uint32_t kSC = 0x53430000;  // "SC"
constexpr uint32_t kAU = 0x41550000;  // "AU"
constexpr uint32_t kPrefix = 0xFFFF0000;

class StreamReader : public TimedFileTest {
 protected:
  void TearDown() override {
    if (primary) delstream(primary);
    closewinfiles();
    setstreamblocks(8);
    expectreleased();
    EXPECT_EQ(streamidle(), 1);  // no primary left
  }

  void start(int32_t ring, int32_t readsize, int lenient = 0) {
    primary = initcdstream(ring, readsize, 0, lenient);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(running(), 1);
    EXPECT_EQ(streamidle(), 1);
  }
  // Lets the reader fill the primary's ring with nothing taken.
  bool fillprimary() {
    return eventually([&] { return streamstalled(primary) == 1; });
  }

  StreamRecord* primary = nullptr;
};

// A mixed file over rings far smaller than it: every stream gets exactly its
// chunks in file order, then one end marker; the first matching secondary
// wins.
TEST_F(StreamReader, RoutesChunksBySecondaryTag) {
  start(16384, 4096);
  StreamRecord* sc = initseccdstream(kSC, kPrefix, 12000, 0);
  StreamRecord* au = initseccdstream(kAU, kPrefix, 9000, 0);
  StreamRecord* late = initseccdstream(0x53436131, 0xFFFFFFFF, 8192, 0);  // "SCa1", behind "SC"
  ASSERT_TRUE(sc && au && late);
  std::vector<std::pair<std::string, size_t>> specs;
  const char* ids[] = {"SCa1", "MOVE", "AUxx", "SCb2", "AUyy", "MVhd"};
  for (int i = 0; i < 300; i++)
    specs.push_back({ids[(i * 7 + i / 5) % 6], static_cast<size_t>((i * 613) % 1500 + (i % 3))});
  Built f = build(specs);
  ASSERT_EQ(playstreamfile(primary, file("mix.str", f.bytes).c_str()), 1);

  Seen seen = drain({primary, sc, au, late}, 2);
  ASSERT_TRUE(seen.finished);
  EXPECT_TRUE(seen.intact);
  EXPECT_EQ(seen.chunks[0], withend(without(f.chunks, {"SC", "AU"})));
  EXPECT_EQ(seen.chunks[1], withend(only(f.chunks, "SC")));
  EXPECT_EQ(seen.chunks[2], withend(only(f.chunks, "AU")));
  EXPECT_EQ(seen.chunks[3], withend({}));
  for (StreamRecord* s : {primary, sc, au, late}) {
    EXPECT_EQ(getstreamchunk(s), nullptr);  // the end comes once
    EXPECT_EQ(streamended(s, nullptr), 1);
    EXPECT_EQ(streambuffered(s), 0);
    EXPECT_TRUE(eventually([s] { return streamheld(s) == 0; }));  // once the reader has reclaimed
  }
  // A secondary leaves the chain: its chunks go to the primary.
  delstream(au);
  ASSERT_EQ(playstreamfile(primary, file("mix.str", f.bytes).c_str()), 1);
  seen = drain({primary, sc, late});
  ASSERT_TRUE(seen.finished);
  EXPECT_EQ(seen.chunks[0], withend(without(f.chunks, {"SC"})));
  EXPECT_EQ(seen.chunks[1], withend(only(f.chunks, "SC")));
}

// The next file's chunks follow the first's with no end between, whether
// the first ends with "SCEl" (not delivered while a command waits) or just
// ends.
TEST_F(StreamReader, QueuedFileFollowsWithoutAGap) {
  for (bool endchunk : {true, false}) {
    SCOPED_TRACE(endchunk ? "SCEl" : "plain end");
    start(8192, 2048);
    std::vector<std::pair<std::string, size_t>> a, b;
    for (int i = 0; i < 30; i++) a.push_back({"DATA", 700 + i * 13});
    for (int i = 0; i < 20; i++) b.push_back({"NEXT", 900 - i * 11});
    Built fa = build(a), fb = build(b, 100);
    if (endchunk) appendstreamend(&fa.bytes);
    ASSERT_EQ(playstreamfile(primary, file("a.str", fa.bytes).c_str()), 1);
    ASSERT_TRUE(fillprimary());
    ASSERT_EQ(queuestreamfile(primary, file("b.str", fb.bytes).c_str()), 1);
    Seen seen = drain({primary}, 1);
    ASSERT_TRUE(seen.finished);
    std::vector<Chunk> expect = fa.chunks;
    expect.insert(expect.end(), fb.chunks.begin(), fb.chunks.end());
    EXPECT_EQ(seen.chunks[0], withend(expect));
    delstream(primary);
    primary = nullptr;
  }
}

// A consumer that keeps its chunks: the reader stops with the stalled flag
// set and overwrites nothing held; each release lets it go on.
TEST_F(StreamReader, FullRingStallsUntilChunksAreReleased) {
  start(10000, 2048);
  StreamRecord* sc = initseccdstream(kSC, kPrefix, 7000, 0);
  std::vector<std::pair<std::string, size_t>> specs;
  for (int i = 0; i < 120; i++)
    specs.push_back({i % 4 == 1 ? "SCpc" : "BODY", static_cast<size_t>(333 + (i * 997) % 1200)});
  Built f = build(specs);
  ASSERT_EQ(playstreamfile(primary, file("p.str", f.bytes).c_str()), 1);

  std::vector<std::pair<StreamChunk*, Chunk>> kept;
  ASSERT_TRUE(eventually([&] {
    while (StreamChunk* c = getstreamchunk(primary)) kept.push_back({c, copyof(c)});
    return streamstalled(primary) == 1;
  }));
  while (StreamChunk* c = getstreamchunk(primary)) kept.push_back({c, copyof(c)});
  ASSERT_FALSE(kept.empty());
  int32_t held = 0;
  for (auto& [c, copy] : kept) held += static_cast<int32_t>(copy.data.size());
  EXPECT_EQ(streamheld(primary), held);
  plat::sleep_ms(30);  // a reader that ignored the hold would overwrite now
  EXPECT_EQ(streamstalled(primary), 1);
  EXPECT_EQ(getstreamchunk(primary), nullptr);
  std::vector<Chunk> got;
  for (auto& [c, copy] : kept) {
    EXPECT_EQ(copyof(c), copy);
    got.push_back(copy);
    releasestreamchunk(primary, c);
  }
  releasestreamchunk(primary, kept.front().first);  // again: ignored

  Seen seen = drain({primary, sc}, 1);
  ASSERT_TRUE(seen.finished);
  EXPECT_TRUE(seen.intact);
  got.insert(got.end(), seen.chunks[0].begin(), seen.chunks[0].end());
  EXPECT_EQ(got, withend(without(f.chunks, {"SC"})));
  EXPECT_EQ(seen.chunks[1], withend(only(f.chunks, "SC")));
}

// Damaged files end every stream with its fault chunk (its own tag, 0 for
// the primary) after the chunks that were whole; the reader goes idle and
// never hangs.
TEST_F(StreamReader, DamagedFilesEndWithAFault) {
  struct Case {
    const char* what;
    int lenient;
    std::vector<uint8_t> tail;  // after two good chunks
    int32_t secring;
  };
  std::vector<uint8_t> cut;
  appendstreamheader(&cut, "BODY", 1000);
  cut.resize(cut.size() + 100, 7);  // 892 bytes missing
  std::vector<uint8_t> cutsec;
  appendstreamheader(&cutsec, "SCxx", 900);
  cutsec.resize(cutsec.size() + 50, 7);
  std::vector<uint8_t> zero, four, huge, marker, header, halfring, overring;
  appendstreamheader(&zero, "BODY", 0);
  appendstreamheader(&four, "BODY", 4);
  appendstreamheader(&huge, "BODY", 0xFFFFFFF0u);
  marker = {0xFF, 0xFF, 0xFF, 0xFF, 16, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  header = {'B', 'O', 'D'};
  appendstreamchunk(&halfring, "SCbg", std::vector<uint8_t>(4200, 1));  // > 8192 / 2
  appendstreamchunk(&overring, "SCbg", std::vector<uint8_t>(8200, 1));  // > the whole ring
  const Case cases[] = {
      {"chunk cut off", 0, cut, 8192},
      {"secondary chunk cut off", 0, cutsec, 8192},
      {"header cut off", 0, header, 8192},
      {"size 0", 0, zero, 8192},
      {"size 4", 0, four, 8192},
      {"size beyond any ring", 1, huge, 8192},
      {"ring marker as id", 1, marker, 8192},
      {"secondary chunk over half its ring", 0, halfring, 8192},
      {"lenient: secondary chunk over its ring", 1, overring, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(16384, 2048, c.lenient);
    StreamRecord* sc = initseccdstream(kSC, kPrefix, c.secring, 0);
    Built f = build({{"BODY", 300}, {"SCok", 200}});
    f.bytes.insert(f.bytes.end(), c.tail.begin(), c.tail.end());
    ASSERT_EQ(playstreamfile(primary, file("bad.str", f.bytes).c_str()), 1);
    Seen seen = drain({primary, sc});
    ASSERT_TRUE(seen.finished);
    EXPECT_EQ(seen.chunks[0], withfault({f.chunks[0]}, kFault));
    EXPECT_EQ(seen.chunks[1], withfault({f.chunks[1]}, std::string("SC\0\0", 4)));
    EXPECT_EQ(streamidle(), 1);
    delstream(primary);
    primary = nullptr;
  }
  // Lenient, the chunk over half the ring goes through.
  start(16384, 2048, 1);
  StreamRecord* sc = initseccdstream(kSC, kPrefix, 8192, 0);
  Built f = build({{"BODY", 300}, {"SCbg", 4200}, {"BODY", 10}});
  ASSERT_EQ(playstreamfile(primary, file("big.str", f.bytes).c_str()), 1);
  Seen seen = drain({primary, sc});
  ASSERT_TRUE(seen.finished);
  EXPECT_EQ(seen.chunks[0], withend({f.chunks[0], f.chunks[2]}));
  EXPECT_EQ(seen.chunks[1], withend({f.chunks[1]}));
}

// flushstreamat returns with every ring empty, then reading resumes at the
// offset (not on a block boundary); seekstream drops what the primary has
// not handed out.
TEST_F(StreamReader, FlushAndSeekRestartAtTheOffset) {
  start(8192, 2048);
  StreamRecord* sc = initseccdstream(kSC, kPrefix, 8192, 0);
  std::vector<std::pair<std::string, size_t>> specs;
  for (int i = 0; i < 60; i++) specs.push_back({i % 3 ? "BODY" : "SCsc", static_cast<size_t>(501 + i * 17)});
  Built f = build(specs);
  std::string name = file("f.str", f.bytes);
  ASSERT_EQ(playstreamfile(primary, name.c_str()), 1);
  ASSERT_TRUE(fillprimary());
  StreamChunk* taken = getstreamchunk(primary);
  ASSERT_NE(taken, nullptr);
  StreamChunk* takensc = getstreamchunk(sc);
  ASSERT_NE(takensc, nullptr);
  ASSERT_NE(f.offsets[31] % 2048, 0u);
  ASSERT_EQ(flushstreamat(primary, static_cast<int32_t>(f.offsets[31])), 1);
  // Only consumers count held chunks up, so these show the emptying came
  // before the return.
  EXPECT_EQ(streamheld(primary), 0);
  EXPECT_EQ(streamheld(sc), 0);
  releasestreamchunk(primary, taken);  // stale after the flush: ignored
  releasestreamchunk(sc, takensc);
  std::vector<Chunk> rest(f.chunks.begin() + 31, f.chunks.end());
  Seen seen = drain({primary, sc});
  ASSERT_TRUE(seen.finished);
  EXPECT_EQ(seen.chunks[0], withend(without(rest, {"SC"})));
  EXPECT_EQ(seen.chunks[1], withend(only(rest, "SC")));

  ASSERT_EQ(playstreamfile(primary, name.c_str()), 1);
  ASSERT_TRUE(fillprimary());
  ASSERT_EQ(seekstream(primary, static_cast<int32_t>(f.offsets[40])), 1);
  ASSERT_TRUE(eventually([] { return countstreamblocks() == 8; }));  // the reader has taken it
  seen = drain({primary, sc});
  ASSERT_TRUE(seen.finished);
  std::vector<Chunk> from40(f.chunks.begin() + 40, f.chunks.end());
  EXPECT_EQ(seen.chunks[0], withend(without(from40, {"SC"})));
}

// Eight nodes: the ninth appended command is refused while the reader
// takes none; a replacing command then still goes in and plays.
TEST_F(StreamReader, NinthAppendedCommandIsRefused) {
  start(8192, 2048);
  std::vector<std::pair<std::string, size_t>> specs(40, {"BODY", 1000});
  Built f = build(specs);
  std::string name = file("n.str", f.bytes);
  ASSERT_EQ(playstreamfile(primary, name.c_str()), 1);
  ASSERT_TRUE(fillprimary());
  EXPECT_EQ(countstreamblocks(), 8);
  for (int i = 0; i < 8; i++) EXPECT_EQ(queuestreamfile(primary, name.c_str()), 1) << i;
  EXPECT_EQ(queuestreamfile(primary, name.c_str()), 0);
  EXPECT_EQ(streamblocksfree(1), 0);
  EXPECT_EQ(countstreamblocks(), 0);
  ASSERT_EQ(playstreamfile(primary, name.c_str()), 1);
  // Until the reader has opened the file the old chunks are still there.
  ASSERT_TRUE(eventually([] { return countstreamblocks() == 8; }));
  Seen seen = drain({primary});
  ASSERT_TRUE(seen.finished);
  EXPECT_EQ(seen.chunks[0], withend(f.chunks));
  EXPECT_EQ(clearstreamqueue(primary), 0);
}

// Opening without reading, rewinding, and files that are not there.
TEST_F(StreamReader, OpenRewindAndMissingFiles) {
  setstreamblocks(3);
  start(8192, 2048);
  EXPECT_EQ(countstreamblocks(), 3);
  Built f = build({{"BODY", 100}, {"BODY", 200}, {"BODY", 300}});
  std::string name = file("o.str", f.bytes);
  std::string missing = dir.winpath("gone.str");

  ASSERT_EQ(openstreamfile(primary, name.c_str()), 1);
  ASSERT_TRUE(eventually([] { return streamidle() == 1; }));
  EXPECT_EQ(getstreamchunk(primary), nullptr);  // open, not reading
  ASSERT_EQ(readstreamfrom(primary, static_cast<int32_t>(f.offsets[1])), 1);
  Seen seen = drain({primary});
  ASSERT_TRUE(seen.finished);
  EXPECT_EQ(seen.chunks[0], withend({f.chunks[1], f.chunks[2]}));

  ASSERT_EQ(rewindstreamfile(primary, name.c_str()), 1);
  seen = drain({primary});
  EXPECT_EQ(seen.chunks[0], withend(f.chunks));
  EXPECT_EQ(resetstreamfile(primary, name.c_str()), 1);
  EXPECT_EQ(streambuffered(primary), 0);

  // A missing file lets a waiting caller go with 0 and leaves the reader idle.
  EXPECT_EQ(rewindstreamfile(primary, missing.c_str()), 0);
  EXPECT_EQ(resetstreamfile0(primary, missing.c_str()), 0);
  ASSERT_EQ(playstreamfile0(primary, missing.c_str()), 1);
  ASSERT_TRUE(eventually([] { return streamidle() == 1; }));
  EXPECT_EQ(getstreamchunk(primary), nullptr);
  EXPECT_EQ(streamended(primary, nullptr), 1);
  // Without a file, a flush only empties.
  EXPECT_EQ(flushstreamat(primary, 0), 1);
  ASSERT_TRUE(eventually([] { return streamidle() == 1; }));
  EXPECT_EQ(initcdstream(8192, 2048, 0, 0), nullptr);  // one primary at a time
}

TEST_F(StreamReader, DriveTiming) {
  std::string small = file("small.mov", patternbytes(16383));
  std::string big = file("big.mov", patternbytes(65536));
  defaultstreamrate();
  EXPECT_EQ(setstreamspeed(small.c_str(), small.c_str()), 0);
  EXPECT_EQ(setstreamspeed(dir.winpath("none.mov").c_str(), big.c_str()), 0);
  EXPECT_EQ(streamrate, 218);
  EXPECT_EQ(streamseek, 300);
  // The same handle twice, its second read at the file's end: it returns.
  EXPECT_GT(setstreamspeed(big.c_str(), big.c_str()), 0);
  EXPECT_GT(setstreamspeed(big.c_str(), small.c_str()), 0);
  defaultstreamrate();
  EXPECT_EQ(streamrate, 218);
  EXPECT_EQ(streamseek, 300);
}

}  // namespace
