/*
 * Opens track streams from memory and from a file, and checks that good ones are read in place and
 * damaged ones refused with the right reason. The good stream comes from the track builder, whose
 * own records of offsets, counts and points serve as the expected values. The refusal tests copy
 * that stream, change a field or cut it short, and look for a phrase in the error text. One stream
 * is open at a time and the reader keeps it as global state, so the image must outlive its use and
 * the fixture closes it after each test.
 */
#include "game/common/trackstream.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/game_common/trackfixture.h"
#include "tools/lib/worldart.h"

namespace {

using trackbuilder::BuiltTrack;

// File offset of the first item of a type in the chunk at offset c (the
// layout read here independently of the reader).
size_t itemAt(const std::vector<uint8_t>& b, size_t c, uint32_t type) {
  const size_t table = c + 64 + get32(b, c + 64);
  const uint32_t count = get16(b, c + 8);
  for (uint32_t i = 0; i < count; i++) {
    const size_t it = c + get32(b, table + 4 * i);
    if (get16(b, it + 4) == type) return it;
  }
  return 0;
}

// A spoilt copy of a stream, refused for the reason given.
struct Spoilt {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;
  // Only a pointer is kept, so a text put together at run time must live until expectRefused
  // returns.
  const char* reason;
};
void expectRefused(const std::vector<uint8_t>& stream, const std::vector<Spoilt>& cases) {
  for (const Spoilt& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case spoils a fresh copy, so that damage from one cannot cause the refusal expected of
    // the next.
    std::vector<uint8_t> b = stream;
    c.spoil(b);
    EXPECT_EQ(Stm_OpenMemory(b.data(), int32_t(b.size()), "Tr05.trk"), 0);
    // A refusal alone is not enough, since the stream might be turned down by some other check
    // than the one the case is aimed at.
    EXPECT_NE(std::string(Stm_LastError()).find(c.reason), std::string::npos) << Stm_LastError();
    EXPECT_EQ(Stm_Handle(), 0);
  }
}

FixVec pointAt(const uint8_t* p) { return {Stm_I32(p), Stm_I32(p + 4), Stm_I32(p + 8)}; }
bool same(const FixVec& a, const FixVec& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

class StreamTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the track is closed while the memory manager is
  // still up.
  void TearDown() override { Stm_CloseTrack(); }
  MemScope mem;
};

TEST_F(StreamTest, ReadsTheBuildersStreamInPlace) {
  const BuiltTrack& t = figureEightTrack();
  const FileHandle h = Stm_OpenMemory(t.stream.data(), int32_t(t.stream.size()), "Tr05.trk");
  ASSERT_EQ(h, kStmMemoryHandle) << Stm_LastError();
  EXPECT_EQ(Stm_ChunkCount(h), 161);
  EXPECT_EQ(Stm_MetaChunkCount(h), 41);
  EXPECT_EQ(Stm_HeaderWord2(h), 0);
  EXPECT_EQ(Stm_HeaderWord3(h), 0);
  EXPECT_EQ(Stm_StreamAvailable(), 1);

  // Collects whether some item starts at an odd offset in the stream, to show that the lookups
  // above also cope with unaligned records.
  bool oddItem = false;
  for (const trackbuilder::BuiltChunk& c : t.chunks) {
    SCOPED_TRACE(c.number);
    const int32_t m = Stm_MetaChunkOf(c.number);
    ASSERT_EQ(m, c.meta);
    const TrackMetaChunk* meta = StmPc_MetaChunkAddress(h, m);
    // 161 chunks in groups of four fill 40 meta chunks and leave chunk 160 alone in the last one,
    // number 40.
    ASSERT_EQ(Stm_MetaChunkSize(meta), m == 40 ? 1 : 4);
    const TrackChunk* chunk = Stm_MetaChunkEntry(meta, c.number - 4 * m);
    // Compares addresses, not contents: the reader hands out pointers into the caller's buffer and
    // makes no copy of the chunk.
    ASSERT_EQ(Stm_Bytes(chunk), t.stream.data() + c.fileOffset);
    ASSERT_EQ(Stm_ChunkByNumber(c.number), chunk);
    EXPECT_EQ(Stm_ChunkNumber(chunk), c.number);
    EXPECT_EQ(Stm_ChunkFirstSlice(chunk), c.firstSlice);
    FixVec centre;
    Stm_GetChunkCenter(h, c.number, &centre);
    EXPECT_TRUE(same(centre, c.centre));
    EXPECT_TRUE(same(*Stm_ChunkCenterAddress(c.number), c.centre));

    // Corners: the road edges of the first section and of the seam section.
    FixVec corners[4];
    Stm_GetChunkCorners(chunk, corners);
    const auto& s0 = t.slices[size_t(c.firstSlice)];
    // The section that closes a chunk is the first section of the next one, and for chunk 160 the
    // remainder leads back to chunk 0.
    const auto& sk = t.slices[size_t(t.chunks[size_t((c.number + 1) % 161)].firstSlice)];
    // The four corners run round the chunk: out along the first section from front to back, then
    // back along the seam section from back to front.
    EXPECT_TRUE(same(corners[0], s0.boundary.front()));
    EXPECT_TRUE(same(corners[1], s0.boundary.back()));
    EXPECT_TRUE(same(corners[2], sk.boundary.back()));
    EXPECT_TRUE(same(corners[3], sk.boundary.front()));
    // Byte 24 is two points of 12 bytes in, so this reads the third corner straight from the
    // record.
    EXPECT_TRUE(same(pointAt(Stm_ChunkCorners(chunk) + 24), sk.boundary.back()));

    const uint8_t* g = Stm_ChunkGeometry(chunk);
    EXPECT_EQ(g, Stm_Bytes(chunk) + 64);
    EXPECT_EQ(Stm_GeometrySeamCount(g), c.seamVertices);
    EXPECT_EQ(Stm_GeometryOwnCount(g, 2), c.ownVertices);
    EXPECT_EQ(Stm_GeometryVertices(g), g + 24);
    EXPECT_EQ(Stm_GeometryPolygons(g), g + 24 + 6 * (c.seamVertices + c.ownVertices));
    // The geometry block has a 24-byte head, then 6 bytes for each seam and own vertex, then six
    // polygon lists with 8 bytes a polygon. The offset moves on by each list's length, so the
    // lists must follow one another without gaps.
    size_t at = 24 + 6 * size_t(c.seamVertices + c.ownVertices);
    for (int32_t l = 0; l < 6; l++) {
      EXPECT_EQ(Stm_GeometryPolyCount(g, l), c.polyCounts[l]);
      EXPECT_EQ(Stm_GeometryPolyList(g, l), g + at);
      at += 8 * size_t(c.polyCounts[l]);
    }

    const TrackItem* rows = Stm_FindChunkItem(chunk, STM_SLICEROWS);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(Stm_ItemCount(rows), c.sliceCount);
    const TrackItem* vis = Stm_FindChunkItem(chunk, STM_VISIBLE);
    ASSERT_NE(vis, nullptr);
    ASSERT_EQ(Stm_ItemCount(vis), int32_t(c.visible.size()));
    for (size_t i = 0; i < c.visible.size(); i++) EXPECT_EQ(Stm_I16(Stm_ItemRecords(vis) + 2 * i), c.visible[i]);
    EXPECT_EQ(Stm_FindChunkItem(chunk, STM_OBJECTS) != nullptr, c.number == 62 || c.number == 150);
    EXPECT_EQ(Stm_FindChunkItem(chunk, 99), nullptr);
    for (int32_t type : {4, 5, 6, 13})
      oddItem |= (Stm_Bytes(Stm_FindChunkItem(chunk, type)) - t.stream.data()) % 2 == 1;
  }
  EXPECT_TRUE(oddItem);

  // The seam vertices of the last chunk hang off chunk 0's centre: the first
  // one is the right road edge of slice 0.
  const uint8_t* v = Stm_GeometryVertices(Stm_ChunkGeometry(Stm_ChunkByNumber(160)));
  const FixVec c0 = *Stm_ChunkCenterAddress(0);
  // A vertex is three signed 16-bit numbers in steps of 256 raw units from a chunk centre. Seam
  // vertices use the centre of the next chunk, so both chunks arrive at the same world point.
  const FixVec edge = {Stm_I16(v) * 256 + c0.x, Stm_I16(v + 2) * 256 + c0.y, Stm_I16(v + 4) * 256 + c0.z};
  EXPECT_TRUE(same(edge, t.slices[0].boundary.front()));

  StmPc_CloseTrack(h);
  EXPECT_EQ(Stm_Handle(), 0);
  EXPECT_EQ(Stm_ChunkByNumber(0), nullptr);
  Stm_CloseTrack();  // nothing open: nothing happens
}

TEST_F(StreamTest, ItemLookupsFindTheFirstItemOfATypeInTheStreamNowOpen) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_EQ(Stm_OpenMemory(t.stream.data(), int32_t(t.stream.size()), "Tr05.trk"), kStmMemoryHandle);
  // A second image of the same stream: after it is opened every lookup
  // answers from it, and a chunk of the first image still finds its own.
  const std::vector<uint8_t> copy = t.stream;
  // Opened over the first stream without closing it, so this also checks that a new open takes the
  // old one's place.
  ASSERT_EQ(Stm_OpenMemory(copy.data(), int32_t(copy.size()), "Tr05.trk"), kStmMemoryHandle);
  for (const trackbuilder::BuiltChunk& c : t.chunks) {
    SCOPED_TRACE(c.number);
    // Points into the first image, whose bytes are still there although its stream is no longer
    // the open one.
    const auto* old = reinterpret_cast<const TrackChunk*>(t.stream.data() + c.fileOffset);
    // Covers types the chunk does not hold as well, for which both lookups must give null. Where
    // an item exists, the address shows which of the two images it came from.
    for (uint32_t type = 0; type < 25; type++) {
      const size_t at = itemAt(copy, size_t(c.fileOffset), type);
      const auto* want = at ? reinterpret_cast<const TrackItem*>(copy.data() + at) : nullptr;
      ASSERT_EQ(Stm_FindChunkItem(Stm_ChunkByNumber(c.number), int32_t(type)), want) << type;
      const auto* wantOld = at ? reinterpret_cast<const TrackItem*>(t.stream.data() + at) : nullptr;
      ASSERT_EQ(Stm_FindChunkItem(old, int32_t(type)), wantOld) << type;
    }
  }
}

TEST_F(StreamTest, RefusesAWrongMagicOrVersionAndOpensTheNextGoodOne) {
  const BuiltTrack& t = figureEightTrack();
  struct Case {
    const char* name;
    // Plain function pointers are enough because these lambdas capture nothing.
    void (*spoil)(std::vector<uint8_t>&);
    const char* reason;
  } cases[] = {
      {"magic", [](std::vector<uint8_t>& b) { b[3] = 'K'; }, "not a track stream"},
      {"version 21", [](std::vector<uint8_t>& b) { put32(b, 4, 21); }, "version 21"},
      {"version 23", [](std::vector<uint8_t>& b) { put32(b, 4, 23); }, "version 23"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = t.stream;
    c.spoil(b);
    EXPECT_EQ(Stm_OpenMemory(b.data(), int32_t(b.size()), "Tr07.trk"), 0) << c.name;
    EXPECT_EQ(Stm_Handle(), 0);
    // The full message is the name given at the open followed by the bare reason, so a load
    // failure tells which track it concerns.
    EXPECT_EQ(std::string(Stm_LastError()), std::string("Tr07.trk: ") + Stm_LastReason());
    EXPECT_NE(std::string(Stm_LastReason()).find(c.reason), std::string::npos) << Stm_LastReason();
    // Opening the good stream straight after each refusal shows that a failed open leaves nothing
    // behind, and that success clears the message.
    EXPECT_EQ(Stm_OpenMemory(t.stream.data(), int32_t(t.stream.size()), "Tr05.trk"), kStmMemoryHandle);
    EXPECT_STREQ(Stm_LastError(), "");
  }
}

TEST_F(StreamTest, RefusesEveryBadOffsetCountAndIndex) {
  const BuiltTrack& t = figureEightTrack();
  // Three chunks are spoilt: an ordinary one, one with objects, and the last, where a count that
  // is too large soon runs past the end of the stream.
  const size_t c10 = size_t(t.chunks[10].fileOffset);
  const size_t c62 = size_t(t.chunks[62].fileOffset);
  const size_t c160 = size_t(t.chunks[160].fileOffset);
  // The index tables follow a 32-byte header: 41 meta chunk offsets of 4 bytes put the centres at
  // 196, and 161 centres of 12 bytes put the 2-byte meta chunk numbers at 2128.
  const size_t metaF = 32, centres = 32 + 4 * 41, metaI = centres + 12 * 161;
  // The first polygon of chunk 10 lies behind its header, the 24-byte geometry head and the 6-byte
  // vertices; the case below overwrites a vertex index at its byte 6.
  const size_t poly0 = c10 + 64 + 24 + 6 * size_t(t.chunks[10].seamVertices + t.chunks[10].ownVertices);
  // Many cases go just one past a limit, such as 301 chunks of 300, chunk number 161 of 0 to 160,
  // or 101 visible chunks, so a check that is off by one fails here. The value -40 written as
  // unsigned tries an offset before the start.
  expectRefused(t.stream, {
      {"header cut", [](auto& b) { b.resize(20); }, "shorter than its header"},
      {"too many chunks", [](auto& b) { put32(b, 28, 301); }, "chunks (1 to 300"},
      {"no meta chunks", [](auto& b) { put32(b, 24, 0); }, "0 meta chunks"},
      {"tables cut", [](auto& b) { b.resize(100); }, "index tables"},
      {"meta chunk beyond the end", [&](auto& b) { put32(b, metaF + 8, uint32_t(b.size() - 4)); },
       "meta chunk 2 outside"},
      {"meta chunk before the start", [&](auto& b) { put32(b, metaF + 8, uint32_t(-40)); }, "meta chunk 2 outside"},
      {"meta chunk count", [&](auto& b) { put16(b, get32(b, metaF + 4 * 40) + 4, 60000); },
       "meta chunk 40: chunk table"},
      {"chunk beyond the end", [&](auto& b) { put32(b, get32(b, metaF) + 12, 0x7FFFFF00); },
       "chunk of meta chunk 0 outside"},
      {"chunk number out of range", [&](auto& b) { put16(b, c10 + 12, 161); }, "chunk number 161"},
      {"chunk stored twice", [&](auto& b) { put16(b, c10 + 12, 9); }, "chunk 9 stored twice"},
      {"meta index out of range", [&](auto& b) { put16(b, metaI + 2 * 7, 99); }, "chunk 7 indexed to meta chunk 99"},
      {"meta index disagrees", [&](auto& b) { put16(b, metaI + 2 * 7, 3); }, "chunk 7 lies in meta chunk 1"},
      {"band count above the vertices", [&](auto& b) { put16(b, c10 + 64 + 8, 200); }, "band vertex counts"},
      {"geometry block too small", [&](auto& b) { put32(b, c10 + 64, 30); }, "chunk 10: geometry block"},
      {"geometry past the end", [&](auto& b) { put32(b, c160 + 64, 0x100000); }, "chunk 160: geometry block"},
      {"polygon vertex index", [&](auto& b) { b[poly0 + 6] = 250; }, "names vertex 250"},
      {"item table past the end", [&](auto& b) { put16(b, c160 + 8, 30000); }, "chunk 160: item table"},
      {"item outside", [&](auto& b) { put32(b, c10 + 64 + get32(b, c10 + 64), 0x7FFFFFF0); },
       "chunk 10: item 0 outside"},
      {"item records past the end", [&](auto& b) { put16(b, itemAt(b, c160, 13) + 6, 65000); }, "runs past the end"},
      {"visible list too long", [&](auto& b) { put16(b, itemAt(b, c10, 4) + 6, 101); }, "101 visible chunks"},
      {"visible chunk out of range", [&](auto& b) { put16(b, itemAt(b, c10, 4) + 10, 161); }, "visible chunk 161"},
      {"row beyond the road", [&](auto& b) { put16(b, itemAt(b, c10, 6) + 8 + 8 * 3, 13); }, "row 3 beyond"},
      {"bad link", [&](auto& b) { put16(b, itemAt(b, c10, 6) + 8 + 4, uint32_t(-2)); }, "bad link slice"},
      {"too few attributes", [&](auto& b) { put16(b, itemAt(b, c10, 5) + 6, 15); }, "15 road attributes for 16"},
      {"attribute frame", [&](auto& b) { b[itemAt(b, c10, 5) + 8 + 2 * 5] = 4; }, "names surface frame 4 of 4"},
      {"object state", [&](auto& b) { put16(b, itemAt(b, c62, 11) + 8 + 14, 256); }, "state entry above 255"},
      {"chunk missing", [&](auto& b) { put16(b, get32(b, metaF + 4 * 40) + 4, 0); }, "chunk 160 is missing"},
  });
}

TEST_F(StreamTest, RefusesRendererRecordsThatNameWhatIsNotThere) {
  // The dressed track: the windmill's chunk holds its shapes (tower,
  // rotor), the rotor's animation and both object lists; every chunk its
  // road strips.
  static const BuiltTrack t = trackbuilder::build(worldart::demoTrack(5));
  const size_t c = size_t(t.chunks[size_t(t.slices[worldart::kWindmillSlice].chunk)].fileOffset);
  // The stream has to open unspoilt first, otherwise each refusal below might come from the
  // dressed track itself.
  ASSERT_EQ(Stm_OpenMemory(t.stream.data(), int32_t(t.stream.size()), "Tr05.trk"), kStmMemoryHandle);
  const std::vector<uint8_t>& b0 = t.stream;
  const size_t strips = itemAt(b0, c, 9), shapes = itemAt(b0, c, 8), anims = itemAt(b0, c, 10);
  const size_t statics = itemAt(b0, c, 7), rotor = itemAt(b0, c, 19);
  // itemAt gives 0 for a missing item, and the cases would then patch the stream's header and be
  // refused for the wrong reason.
  ASSERT_TRUE(strips && shapes && anims && statics && rotor);
  const uint32_t shapeCount = get16(b0, shapes + 6);
  // The number of shapes depends on the track description, so the expected text is built from the
  // stream. The string must stay alive through the call below, which holds only its characters.
  const std::string missingShape = "draws shape 9 of " + std::to_string(shapeCount);
  // A shape record has an 8-byte head with its vertex count at byte 4, then 6 bytes a vertex, then
  // the polygons.
  const size_t shape0 = shapes + 8, shape0polys = shape0 + 8 + 6 * get16(b0, shape0 + 4);
  expectRefused(t.stream, {
      {"strip vertex", [&](auto& b) { b[strips + 8] = 250; }, "road strip 0 names vertices 250"},
      {"strip end vertex", [&](auto& b) { b[strips + 8 + 4 * 3 + 2] = 251; }, "road strip 3 names vertices"},
      {"strip slice", [&](auto& b) { b[strips + 8 + 1] = 9; }, "slice 9 of 4"},
      {"strip kind", [&](auto& b) { b[strips + 8 + 3] = 0x3A; }, "kind 10"},
      {"shape vertex", [&](auto& b) { b[shape0polys + 5] = 200; }, "shape 0: polygon 0 names vertex 200"},
      {"shape vertex count", [&](auto& b) { put16(b, shape0 + 4, 300); }, "shape 0: 300 vertices"},
      {"animation of one key", [&](auto& b) { put16(b, anims + 8 + 4, 1); }, "animation 0: 1 keys"},
      {"instance shape", [&](auto& b) { put16(b, statics + 8 + 4, 9); }, missingShape.c_str()},
      {"instance animation", [&](auto& b) { b[rotor + 8 + 3] = 3; }, "plays animation 3 of 1"},
      {"instance length", [&](auto& b) { put16(b, statics + 8, 60000); }, "record 0 of type 7: length 60000"},
      {"item length", [&](auto& b) { put32(b, shapes, 0x7FFFFFF0); }, "item of type 8 gives length"},
      {"record past its item", [&](auto& b) { put16(b, rotor + 6, 2); }, "record 1 of type 19 runs past its item"},
  });
}

TEST_F(StreamTest, EveryTruncationIsRefused) {
  const BuiltTrack& t = figureEightTrack();
  const int32_t size = int32_t(t.stream.size());
  std::vector<uint8_t> copy;
  // Short steps cover the header and the index tables, which end at byte 2450; longer ones keep
  // the rest of the stream quick to test.
  for (int32_t n = 0; n < size; n += (n < 4000 ? 13 : 509)) {
    copy.assign(t.stream.begin(), t.stream.begin() + n);  // exact length, so ASan sees over-reads
    ASSERT_EQ(Stm_OpenMemory(copy.data(), n, "Tr05.trk"), 0) << n;
  }
  // The steps above may miss the smallest cut of all, a single byte off the end, so it is tried
  // separately.
  copy.assign(t.stream.begin(), t.stream.end() - 1);
  EXPECT_EQ(Stm_OpenMemory(copy.data(), size - 1, "Tr05.trk"), 0);
}

TEST_F(StreamTest, AssertionsNameTheirCondition) {
  const BuiltTrack& t = figureEightTrack();
  const FileHandle h = Stm_OpenMemory(t.stream.data(), int32_t(t.stream.size()), "Tr05.trk");
  ASSERT_NE(h, 0);
  // From here on a failed assertion is recorded and the code carries on, which is why the cases
  // can also check the value returned after the report.
  AbortCatcher catcher;
  // Chunk 160 is the last valid one and must pass without a report, so the limit itself is right
  // and not one too low.
  EXPECT_EQ(Stm_MetaChunkOf(160), 40);
  EXPECT_TRUE(AbortCatcher::texts().empty());
  struct Case {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[] { EXPECT_EQ(Stm_MetaChunkOf(161), -1); }, "Assertion failed: iChunkNum < sTrackStream.lChunkCount\n"},
      {[] { EXPECT_EQ(Stm_MetaChunkOf(-1), -1); }, "Assertion failed: iChunkNum >= 0\n"},
      {[] { EXPECT_EQ(Stm_ChunkCount(-3), 0); }, "Assertion failed: trackHandle == sTrackHandle\n"},
      {[h] { EXPECT_EQ(Stm_MetaChunkEntry(StmPc_MetaChunkAddress(h, 40), 1), nullptr); },
       "Assertion failed: iChunkNum < metaChunk->chunkCount\n"},
  };
  for (const Case& c : cases) {
    // The recorded texts are shared by all catchers, so they are emptied before each call to leave
    // exactly one report per case.
    AbortCatcher::texts().clear();
    c.call();
    ASSERT_EQ(AbortCatcher::texts().size(), 1u);
    EXPECT_EQ(AbortCatcher::texts()[0], c.text);
  }
}

TEST_F(StreamTest, OpensAMappedFileWithFillerBehindTheStream) {
  ScratchDir dir;
  const BuiltTrack& t = figureEightTrack();
  std::vector<uint8_t> padded = t.stream;
  // The filler makes the file longer than the stream, so the size must be taken from the argument
  // and not from the file.
  padded.resize(padded.size() + 5000, 0);
  dir.write("main.trk", padded);
  const std::string name = dir.winpath("main.trk");
  const FileHandle h = StmPc_OpenTrack(name.c_str(), int32_t(t.stream.size()));
  ASSERT_NE(h, 0) << Stm_LastError();
  // The sign tells this handle apart from a refusal, which returns 0.
  ASSERT_LT(h, 0);  // a file-layer handle
  EXPECT_EQ(Stm_Size(), int32_t(t.stream.size()));
  EXPECT_EQ(Stm_ChunkCount(h), 161);
  // Reads go on from where the open left them; the last one is short.
  uint8_t buf[64];
  // 32 bytes of header, 4 for each of the 41 meta chunks, and 12 + 2 for each of the 161 chunks
  // give 2450. The open has read that far, so the next read must begin there.
  const int32_t tables = 32 + 4 * 41 + 14 * 161;
  EXPECT_EQ(StmPc_Read(h, buf, 8), 8);
  EXPECT_EQ(std::memcmp(buf, t.stream.data() + tables, 8), 0);
  StmPc_CloseTrack(h);

  // A stream cut short inside its file is refused, the file closed.
  const FileHandle cut = StmPc_OpenTrack(name.c_str(), 4000);
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(Stm_Handle(), 0);

  // A file that cannot be opened is reported as fatal, so the catcher must be in place first or
  // the report would not be recorded.
  AbortCatcher catcher;
  const std::string missing = dir.winpath("none.trk");
  EXPECT_EQ(StmPc_OpenTrack(missing.c_str()), 0);
  ASSERT_EQ(AbortCatcher::texts().size(), 1u);
  EXPECT_EQ(AbortCatcher::texts()[0], "ERROR - Could not allocate track memory.\n");
}

}  // namespace
