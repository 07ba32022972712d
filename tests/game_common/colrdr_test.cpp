/*
 * Loads track collection files and track textures and checks the global tables they leave behind.
 * Files are either built byte by byte with the helpers below or taken from the track builder, then
 * handed to the loader from memory or through the scratch folder. Results are read from globals
 * such as gTrackSlices, BW_gPersist, BW_gArtRes and BW_gTextureTables, so the fixture releases
 * them after each test. The full texture path has an order: load the texture file, set up the art
 * entries, load the collections with their attributes, then build the tables.
 */
#include "game/common/colrdr.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iterator>

#include "game/common/bworld.h"
#include "tests/game_common/trackfixture.h"
#include "tools/lib/worldart.h"
#include "tools/lib/fileio.h"

namespace {

using trackbuilder::BuiltTrack;

// A collection file made by hand: {type, count, record bytes} each.
struct Col {
  uint16_t type;
  uint16_t count;
  // Raw bytes, never checked against count, so a case can declare more records than it carries.
  std::vector<uint8_t> records;
};
// Layout: a 16-byte header (magic, version, total size, collection count), a table of 4-byte
// offsets, then the collections, each with 8 bytes of its own header before its records.
std::vector<uint8_t> colfile(const std::vector<Col>& cols, int32_t version = 11) {
  std::vector<uint8_t> f(16 + 4 * cols.size());
  std::memcpy(f.data(), "COLL", 4);
  put32(f, 4, uint32_t(version));
  put32(f, 12, uint32_t(cols.size()));
  for (size_t i = 0; i < cols.size(); i++) {
    // Offsets count from the end of the 16-byte header, not from the start of the file. With two
    // collections the first starts at byte 24, so its entry holds 8.
    put32(f, 16 + 4 * i, uint32_t(f.size() - 16));
    const size_t at = f.size();
    f.resize(at + 8);
    put16(f, at + 4, cols[i].type);
    put16(f, at + 6, cols[i].count);
    f.insert(f.end(), cols[i].records.begin(), cols[i].records.end());
  }
  // The total can only be filled in once the last collection has been appended.
  put32(f, 8, uint32_t(f.size()));
  return f;
}

// n slice records whose chunk field is the index.
std::vector<uint8_t> slices(int32_t n) {
  // A slice record is 36 bytes with the chunk at byte 22; fields not set here stay zero.
  std::vector<uint8_t> r(36 * size_t(n));
  for (int32_t i = 0; i < n; i++) {
    put32(r, 36 * size_t(i), uint32_t(i * 4 * kFixOne));
    put16(r, 36 * size_t(i) + 22, uint32_t(i));
  }
  return r;
}

// Texture attribute record: first texture, variant flags, frame count.
std::vector<uint8_t> attr(uint16_t first, uint8_t variant, uint8_t frames) {
  std::vector<uint8_t> r(10);
  put16(r, 0, first);
  r[3] = variant;
  r[7] = frames;
  return r;
}

// Each test works on the same process-wide tables, so what one test loads has to be released
// before the next begins.
class ColTest : public TrackWorldTest {
 protected:
  void TearDown() override {
    // The world's own blocks go before the base fixture is torn down. The classic folder is
    // cleared here too because it can point into a test's local string, which is gone if an
    // assertion ended that test early.
    BW_FreeCollections();
    BW_FreeArtResources(&BW_gArtRes);
    BW_gClassicTextureFolder = nullptr;
    TrackWorldTest::TearDown();
  }
  // Returns the loader's 1 or 0. The name passed in is the one that must open every load error,
  // which the refusal test checks.
  int32_t loadMemory(const std::vector<uint8_t>& f) {
    return BW_LoadCollectionsMemory(f.data(), int32_t(f.size()), "Tr05.col");
  }
};

TEST_F(ColTest, InstallsTheBuildersSliceTableAndTextureAttributes) {
  const BuiltTrack& t = figureEightTrack();
  dir.write("tracks/Tr05.col", t.collection);
  const std::string name = trackFolder + "Tr05.col";
  ASSERT_EQ(BW_LoadCollections(name.c_str()), 1) << BW_LastLoadError();
  ASSERT_EQ(gNumTrackSlices, 644);
  for (int32_t s : {0, 1, 274, 435, 643}) {
    SCOPED_TRACE(s);
    const TrackSlice& got = gTrackSlices[s];
    const auto& want = t.slices[size_t(s)];
    EXPECT_EQ(got.x, want.point.x);
    EXPECT_EQ(got.y, want.point.y);
    EXPECT_EQ(got.z, want.point.z);
    EXPECT_EQ(got.chunk, want.chunk);
    EXPECT_EQ(got.sides, want.sides);
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(got.up[k], want.upb[k]);
      EXPECT_EQ(got.forward[k], want.forwardb[k]);
      EXPECT_EQ(got.right[k], want.rightb[k]);
    }
    EXPECT_EQ(got.lanes, 0x22);
    EXPECT_EQ(got.leftExtent, 8 * 256);  // two lanes of 4.0
    EXPECT_EQ(got.rightExtent, 8 * 256);
    EXPECT_EQ(got.leftLaneWidth, 8);
    // Lanes 5..8 open: bits 9..6.
    EXPECT_EQ(got.laneMask, 0x3C0);
  }
  // 435 and 434 are neighbours on either side of a change, so an index off by one fails here.
  EXPECT_EQ(BW_SliceEnclosed(435), 1);
  EXPECT_EQ(BW_SliceEnclosed(434), 0);
  // Indices wrap at both ends of the 644 slices: -1 becomes 643, and 649 becomes 5.
  EXPECT_EQ(BW_WrapSlice(-1), 643);
  EXPECT_EQ(BW_WrapSlice(644 + 5), 5);
  EXPECT_EQ(BW_gTextureAttrCount, 3);
  for (int32_t k = 0; k < 2; k++)
    for (int32_t i = 0; i < 3; i++)
      EXPECT_EQ(BW_gTextureTables[k][i].attribute, BW_gTextureTables[0][0].attribute + 10 * i);
  // The entry after the last attribute must stay null.
  EXPECT_EQ(BW_gTextureTables[0][3].attribute, nullptr);
  EXPECT_NE(BW_gGlobalInstances, nullptr);
  EXPECT_NE(BW_gGlobalShapes, nullptr);
  // Index 3 is the last collection in this file, so asking for 4 below must trip the range
  // assertion and still return null.
  EXPECT_EQ(Col_Type(Col_GetCollection(BW_gPersist, 3)), COL_SLICES);
  AbortCatcher catcher;
  EXPECT_EQ(Col_GetCollection(BW_gPersist, 4), nullptr);
  EXPECT_EQ(AbortCatcher::all(), "Assertion failed: iIndex < sColFileHeader.numCollections\n");
}

TEST_F(ColTest, SkipsUnknownTypesAndGivesASmallFileTheMinimumBlock) {
  struct Case {
    int32_t slices;
  } cases[] = {{3}, {3000}};
  for (const Case& c : cases) {
    // The unknown collection claims 5 records in 7 bytes, so no record size fits it and the slices
    // can only be found through the offset table.
    const std::vector<uint8_t> f =
        colfile({{99, 5, std::vector<uint8_t>(7, 0xEE)}, {15, uint16_t(c.slices), slices(c.slices)}});
    const int32_t before = BW_AllocTotal();
    ASSERT_EQ(loadMemory(f), 1) << BW_LastLoadError();
    EXPECT_EQ(gNumTrackSlices, c.slices);
    EXPECT_EQ(gTrackSlices[c.slices - 1].chunk, c.slices - 1);
    EXPECT_EQ(BW_gTextureAttrCount, 0);
    EXPECT_EQ(BW_gGlobalInstances, nullptr);
    // The file block has a floor of 92160 bytes and the slice table is allocated on top. Three
    // slices make a 155-byte file, so the growth is 92160 + 108; 3000 slices make 108047 bytes, so
    // it is 108047 + 108000.
    const int32_t persist = std::max(int32_t(f.size()), 92160);
    EXPECT_EQ(BW_AllocTotal() - before, persist + 36 * c.slices);
  }
}

TEST_F(ColTest, RefusesAHeaderThatIsShortOrOfAnotherKind) {
  std::vector<uint8_t> good = colfile({{15, 2, slices(2)}});
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* report;
  } cases[] = {
      {"short", [](auto& b) { b.resize(10); }, "Col_OpenColFile: ERROR: rc:10\n"},
      {"magic", [](auto& b) { b[0] = 'K'; }, "Col_OpenColFile: ERROR: #2\n"},
      {"version 10", [](auto& b) { put32(b, 4, 10); }, "Col_OpenColFile: ERROR: #3\n"},
      {"version 12", [](auto& b) { put32(b, 4, 12); }, "Col_OpenColFile: ERROR: #3\n"},
  };
  const std::string name = trackFolder + "x.col", goodname = trackFolder + "good.col";
  dir.write("tracks/good.col", good);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case spoils a fresh copy, so the faults don't add up.
    std::vector<uint8_t> b = good;
    c.spoil(b);
    dir.write("tracks/x.col", b);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Col_OpenColFile(name.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
    // A refused file must not leave the reader stuck: a good one has to open straight afterwards.
    const FileHandle h = Col_OpenColFile(goodname.c_str());
    ASSERT_NE(h, 0);
    EXPECT_EQ(Col_NumCollections(h), 1);
    Col_CloseColFile(h);
  }
  // Opening while another is open reports it and closes the first.
  const FileHandle a = Col_OpenColFile(goodname.c_str());
  testing::internal::CaptureStdout();
  const FileHandle b = Col_OpenColFile(goodname.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Col_OpenColFile: ERROR: collection file still open\n");
  ASSERT_NE(b, 0);
  AbortCatcher catcher;
  EXPECT_NE(a, 0);
  // Handle 0 is not the open one, so the call asserts and gives 0 instead of a size.
  EXPECT_EQ(Col_TotalSize(0), 0);
  EXPECT_EQ(AbortCatcher::all(), "Assertion failed: colHandle == sColHandle\n");
  Col_CloseColFile(b);
}

TEST_F(ColTest, AShortBodyReadIsAFailure) {
  std::vector<uint8_t> f = colfile({{15, 2, slices(2)}});
  // The file is 100 bytes long and its header now claims 200. Opening still succeeds because only
  // the body read comes up short.
  put32(f, 8, uint32_t(f.size() + 100));  // the header promises more than there is
  dir.write("tracks/short.col", f);
  const std::string name = trackFolder + "short.col";
  const FileHandle h = Col_OpenColFile(name.c_str());
  ASSERT_NE(h, 0);
  // Sized for what the header promises, so a read of the full claimed length would still fit.
  std::vector<uint8_t> block(f.size() + 100);
  EXPECT_EQ(Col_ReadBody(h, block.data()), 0);
  Col_CloseColFile(h);
  EXPECT_EQ(BW_LoadCollections(name.c_str()), 0);
  EXPECT_NE(std::string(BW_LastLoadError()).find("short.col: header gives"), std::string::npos);
  EXPECT_EQ(gTrackSlices, nullptr);
}

// The dressed demo track's collection file, its first global object (the
// mast, at) spoilt.
std::vector<uint8_t> globalObject(void (*spoil)(std::vector<uint8_t>&, size_t at)) {
  // Built once and kept, as each caller spoils its own copy of the bytes.
  static const trackbuilder::BuiltTrack t = trackbuilder::build(worldart::demoTrack(5));
  std::vector<uint8_t> b = t.collection;
  for (uint32_t i = 0; i < get32(b, 12); i++) {
    // Turns the header-relative offset into a file position. The spoiler gets the position of the
    // first record, 8 bytes further on, so the collection's count lies at at - 2.
    const size_t c = 16 + get32(b, 16 + 4 * i);
    if (get16(b, c + 4) == 7) spoil(b, c + 8);
  }
  return b;
}

TEST_F(ColTest, RefusesABodyWhoseOffsetsOrCountsLeaveIt) {
  const std::vector<uint8_t> good = colfile({{2, 1, attr(0, 0, 1)}, {15, 4, slices(4)}});
  // The unspoilt file must load first, or the refusals below would prove nothing. It is freed
  // again so that the null checks start from empty tables.
  ASSERT_EQ(loadMemory(good), 1);
  BW_FreeCollections();
  std::vector<uint8_t> many;
  for (int i = 0; i < 801; i++) {
    const std::vector<uint8_t> a = attr(0, 0, 1);
    many.insert(many.end(), a.begin(), a.end());
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {"total beyond the data",
       [&] {
         auto b = good;
         // One byte more than the data: 195 claimed for 194 held.
         put32(b, 8, uint32_t(b.size() + 1));
         return b;
       }(),
       "header gives"},
      {"total below the header",
       [&] {
         auto b = good;
         put32(b, 8, 8);
         return b;
       }(),
       "header gives"},
      {"offset table too long",
       [&] {
         auto b = good;
         // A table of 1000 offsets would need 4000 bytes, far beyond this file.
         put32(b, 12, 1000);
         return b;
       }(),
       "1000 collections"},
      {"negative count",
       [&] {
         auto b = good;
         // Stored as all ones and read back as signed, so a check for too large a count alone
         // would let it through.
         put32(b, 12, uint32_t(-1));
         return b;
       }(),
       "-1 collections"},
      {"collection outside",
       [&] {
         auto b = good;
         // Relative to the header's end, this offset lands at 210, past the 194 bytes there are.
         put32(b, 16, uint32_t(b.size()));
         return b;
       }(),
       "collection 0 outside"},
      {"slices past the end",
       [&] {
         auto b = good;
         // Offset entry 1 is at byte 20, and 16 + 6 leads from it to that collection's count. Five
         // slices need 180 bytes where 144 follow.
         put16(b, get32(b, 20) + 16 + 6, 5);
         return b;
       }(),
       "collection 1 (type 15) runs past"},
      {"no slices", colfile({{15, 0, {}}}), "an empty slice table"},
      {"801 texture attributes", colfile({{2, 801, many}}), "801 texture attributes"},
      {"wrong version", colfile({{15, 1, slices(1)}}, 12), "not a collection file"},
      {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 12), "shorter than its header"},
      {"a global object without its shape", globalObject([](std::vector<uint8_t>& b, size_t at) { put16(b, at + 4, 7); }),
       "draws shape 7 of 1"},
      {"global objects past their collection",
       globalObject([](std::vector<uint8_t>& b, size_t at) { put16(b, at - 8 + 6, 9); }), "runs past its item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loadMemory(c.file), 0);
    EXPECT_NE(std::string(BW_LastLoadError()).find(c.reason), std::string::npos) << BW_LastLoadError();
    // A search limited to position 0 is a starts-with test: the message must open with the file
    // name.
    EXPECT_EQ(std::string(BW_LastLoadError()).rfind("Tr05.col: ", 0), 0u);
    // A refused file must leave nothing half installed.
    EXPECT_EQ(gTrackSlices, nullptr);
    EXPECT_EQ(BW_gPersist, nullptr);
  }
}

// ---- Textures --------------------------------------------------------------------

TEST_F(ColTest, DerivedTexturesCarryTheirCornerPermutations) {
  // Corners each drawing corner takes, from a record made with 0, 1, 2, 3;
  // worked out from the rotation table (a flipped record turns the other
  // way).
  using Corners = std::array<int32_t, 4>;
  // Flips come before turns. 0x02 alone gives {3, 0, 1, 2}, each corner taking the one before it.
  // After the 0x10 flip {1, 0, 3, 2} the same bit takes the next one instead, giving {0, 3, 2, 1}.
  struct Case {
    const char* name;
    uint8_t variant, frames;
    bool made;
    Corners want;
  } cases[] = {
      {"none", 0x00, 3, false, {}},
      {"flip and rotate", 0x10 | 0x02, 3, true, {0, 3, 2, 1}},
      {"flip wins over the other flip", 0x10 | 0x40, 1, true, {1, 0, 3, 2}},
      {"second flip", 0x40, 2, true, {3, 2, 1, 0}},
      {"rotations in order", 0x04 | 0x08, 1, true, {2, 3, 0, 1}},
      {"last rotation", 0x08, 1, true, {1, 2, 3, 0}},
      {"second flip and rotation", 0x40 | 0x08, 2, true, {0, 3, 2, 1}},
      {"no frames is one frame", 0x02, 0, true, {3, 0, 1, 2}},
      {"other bits are no variant", 0x01 | 0x20 | 0x80, 2, false, {}},
  };
  // Only the addresses matter: each source entry gets its own header, so the shape pointer tells
  // which frame a variant was made from.
  static const uint8_t headers[20][16] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(BW_InitArtResources(&BW_gArtRes, 800));
    for (int32_t i = 0; i < 20; i++) Texture_CreateFromShape(nullptr, headers[i], 1, &BW_gArtRes.entries[i].record);
    // Marks the 20 sources as taken, so the first variant must land in entry 20.
    BW_gArtRes.nextFree = 20;
    const std::vector<uint8_t> rec = attr(4, c.variant, c.frames);
    BW_TextureEntry table[1] = {{rec.data(), nullptr}};
    BW_DeriveTextures(table, 1, &BW_gArtRes);
    const int32_t frames = std::max<int32_t>(1, c.frames);
    // Without a variant bit the table points straight at the source entry, whatever the frame
    // count.
    if (!c.made) {
      EXPECT_EQ(BW_gArtRes.nextFree, 20);  // no entry made
      EXPECT_EQ(table[0].texture, &BW_gArtRes.entries[4]);
      continue;
    }
    EXPECT_EQ(BW_gArtRes.nextFree, 20 + frames);
    EXPECT_EQ(table[0].texture, &BW_gArtRes.entries[20]);
    // Frames are copied in step: with three frames, entries 4, 5 and 6 become 20, 21 and 22.
    for (int32_t j = 0; j < frames; j++) {
      const tPixMap& made = BW_gArtRes.entries[20 + j].record;
      EXPECT_EQ(made.shape, BW_gArtRes.entries[4 + j].record.shape) << j;  // made from frame j's source
      const Corners got = {made.corner[0], made.corner[1], made.corner[2], made.corner[3]};
      EXPECT_EQ(got, c.want) << j;
    }
  }
  // Out of entries, a variant falls back to its source.
  BW_gArtRes.nextFree = 800;
  // The last case left room for 800 entries, so a next free index of 800 means full. The two-frame
  // variant must leave that index alone.
  const std::vector<uint8_t> rec = attr(6, 0x02, 2);
  BW_TextureEntry table[1] = {{rec.data(), nullptr}};
  BW_DeriveTextures(table, 1, &BW_gArtRes);
  EXPECT_EQ(table[0].texture, &BW_gArtRes.entries[6]);
  EXPECT_EQ(BW_gArtRes.nextFree, 800);
}

TEST_F(ColTest, TextureFileNamesFollowTrackMirrorAndClassicFolder) {
  // Must outlive the loads below, since the global keeps only a pointer to its characters.
  const std::string classic = dir.winpath("classic") + "\\";
  dir.mkdirs("tracks");
  dir.mkdirs("classic");
  struct Case {
    int32_t track, mirrored;
    bool classic;
    std::string file;  // in the scratch folder
  } cases[] = {
      {3, 0, false, "tracks/Tr030.qfs"},
      {3, 1, false, "tracks/Tr030m.qfs"},
      {12, 0, false, "tracks/Tr120.qfs"},
      {3, 0, true, "classic/Tr030.qfs"},
  };
  // Each file holds as many shapes as its case number, so the count says
  // which one was read.
  for (size_t i = 0; i < std::size(cases); i++)
    ASSERT_TRUE(writefile(dir.path(cases[i].file).c_str(), trackbuilder::textureFile(int32_t(i))));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.file);
    GameSetup_gData.TRACK = c.track;
    GameSetup_gData.MIRRORED = c.mirrored;
    BW_gClassicTextureFolder = c.classic ? classic.c_str() : nullptr;
    ASSERT_EQ(BW_LoadTrackTextures(), 1);
    EXPECT_EQ(gWorldTrackType, c.track);
    // The palette adds one to the count: case 0 has no textures and reads as 1, case 2 reads as 3.
    EXPECT_EQ(shapecount(BW_gArtRes.shapeFile), int32_t(i) + 1);  // and "!pal"
    BW_FreeTrackTextureFile();
  }
  // Cleared while the string still exists, and so that the missing track is looked up in the
  // normal folder.
  BW_gClassicTextureFolder = nullptr;
  // A track without a texture file.
  GameSetup_gData.TRACK = 4;
  GameSetup_gData.MIRRORED = 0;
  EXPECT_EQ(BW_LoadTrackTextures(), 0);
  EXPECT_EQ(BW_gArtRes.shapeFile, nullptr);
}

TEST_F(ColTest, TrackTexturesBecomeArtEntriesAndBothTables) {
  // Four textures and the palette.
  dir.mkdirs("tracks");
  ASSERT_TRUE(writefile(dir.path("tracks/Tr050.qfs").c_str(), trackbuilder::textureFile(4)));
  GameSetup_gData.TRACK = 5;
  ASSERT_EQ(BW_LoadTrackTextures(), 1);
  // Kept aside because building the tables clears the global pointer; afterwards it serves only as
  // an address to look up.
  ShapeFile* file = BW_gArtRes.shapeFile;
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(BW_InitArtResources(&BW_gArtRes, 800));
  std::vector<uint8_t> attrs = attr(1, 0, 1), variant = attr(2, 0x02, 1);
  attrs.insert(attrs.end(), variant.begin(), variant.end());
  ASSERT_EQ(loadMemory(colfile({{2, 2, attrs}, {15, 2, slices(2)}})), 1);
  BW_BuildTextureTables();

  EXPECT_EQ(BW_gArtRes.textureCount, 5);
  EXPECT_EQ(BW_gArtRes.firstFreeAfterOwn, 5);
  // The file is freed; the records keep their shapes' headers.
  EXPECT_EQ(BW_gArtRes.shapeFile, nullptr);
  EXPECT_EQ(findblockbyadr(file), nullptr);
  EXPECT_EQ(Texture_ExpansionPalette(), nullptr);
  for (int32_t i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    const tPixMap& r = BW_gArtRes.entries[i].record;
    ASSERT_NE(r.shape, nullptr);
    EXPECT_EQ(shapetype(r.shape), SHAPE_8BIT);
    // Entries 0 to 3 are the textures; entry 4 is the palette, which counts as a 1 by 1 shape.
    EXPECT_EQ(shapewidth(r.shape), i < 4 ? trackbuilder::textureWidth(i) : 1);
    EXPECT_EQ(shapeheight(r.shape), i < 4 ? trackbuilder::textureHeight(i) : 1);
    EXPECT_EQ(r.texture, 0u);  // no driver texture before the renderer
  }
  for (int32_t k = 0; k < 2; k++) {
    EXPECT_EQ(BW_gTextureTables[k][0].texture, &BW_gArtRes.entries[1]);
    // Both tables make their variants from the same first free entry.
    EXPECT_EQ(BW_gTextureTables[k][1].texture, &BW_gArtRes.entries[5]);
  }
  // The variant shares the shape of its source, entry 2, and differs in its corners: 0x02 makes
  // the first corner 3.
  EXPECT_EQ(BW_gArtRes.entries[5].record.shape, BW_gArtRes.entries[2].record.shape);
  EXPECT_EQ(BW_gArtRes.entries[5].record.corner[0], 3);
}

}  // namespace
