#include "game/common/colrdr.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/common/bworld.h"
#include "tests/game_common/trackfixture.h"

namespace {

using trackbuilder::BuiltTrack;

// A collection file made by hand: {type, count, record bytes} each.
struct Col {
  uint16_t type;
  uint16_t count;
  std::vector<uint8_t> records;
};
std::vector<uint8_t> colfile(const std::vector<Col>& cols, int32_t version = 11) {
  std::vector<uint8_t> f(16 + 4 * cols.size());
  std::memcpy(f.data(), "COLL", 4);
  put32(f, 4, uint32_t(version));
  put32(f, 12, uint32_t(cols.size()));
  for (size_t i = 0; i < cols.size(); i++) {
    put32(f, 16 + 4 * i, uint32_t(f.size() - 16));
    const size_t at = f.size();
    f.resize(at + 8);
    put16(f, at + 4, cols[i].type);
    put16(f, at + 6, cols[i].count);
    f.insert(f.end(), cols[i].records.begin(), cols[i].records.end());
  }
  put32(f, 8, uint32_t(f.size()));
  return f;
}

// n slice records whose chunk field is the index.
std::vector<uint8_t> slices(int32_t n) {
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

class ColTest : public TrackWorldTest {
 protected:
  void TearDown() override {
    BW_FreeCollections();
    BW_FreeArtResources(&BW_gArtRes);
    BW_gClassicTextureFolder = nullptr;
    TrackWorldTest::TearDown();
  }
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
  EXPECT_EQ(BW_SliceEnclosed(435), 1);
  EXPECT_EQ(BW_SliceEnclosed(434), 0);
  EXPECT_EQ(BW_WrapSlice(-1), 643);
  EXPECT_EQ(BW_WrapSlice(644 + 5), 5);
  EXPECT_EQ(BW_gTextureAttrCount, 3);
  for (int32_t k = 0; k < 2; k++)
    for (int32_t i = 0; i < 3; i++)
      EXPECT_EQ(BW_gTextureTables[k][i].attribute, BW_gTextureTables[0][0].attribute + 10 * i);
  EXPECT_EQ(BW_gTextureTables[0][3].attribute, nullptr);
  EXPECT_NE(BW_gGlobalInstances, nullptr);
  EXPECT_NE(BW_gGlobalShapes, nullptr);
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
    const std::vector<uint8_t> f =
        colfile({{99, 5, std::vector<uint8_t>(7, 0xEE)}, {15, uint16_t(c.slices), slices(c.slices)}});
    const int32_t before = BW_AllocTotal();
    ASSERT_EQ(loadMemory(f), 1) << BW_LastLoadError();
    EXPECT_EQ(gNumTrackSlices, c.slices);
    EXPECT_EQ(gTrackSlices[c.slices - 1].chunk, c.slices - 1);
    EXPECT_EQ(BW_gTextureAttrCount, 0);
    EXPECT_EQ(BW_gGlobalInstances, nullptr);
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
    std::vector<uint8_t> b = good;
    c.spoil(b);
    dir.write("tracks/x.col", b);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Col_OpenColFile(name.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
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
  EXPECT_EQ(Col_TotalSize(0), 0);
  EXPECT_EQ(AbortCatcher::all(), "Assertion failed: colHandle == sColHandle\n");
  Col_CloseColFile(b);
}

TEST_F(ColTest, AShortBodyReadIsAFailure) {
  std::vector<uint8_t> f = colfile({{15, 2, slices(2)}});
  put32(f, 8, uint32_t(f.size() + 100));  // the header promises more than there is
  dir.write("tracks/short.col", f);
  const std::string name = trackFolder + "short.col";
  const FileHandle h = Col_OpenColFile(name.c_str());
  ASSERT_NE(h, 0);
  std::vector<uint8_t> block(f.size() + 100);
  EXPECT_EQ(Col_ReadBody(h, block.data()), 0);
  Col_CloseColFile(h);
  EXPECT_EQ(BW_LoadCollections(name.c_str()), 0);
  EXPECT_NE(std::string(BW_LastLoadError()).find("short.col: header gives"), std::string::npos);
  EXPECT_EQ(gTrackSlices, nullptr);
}

TEST_F(ColTest, RefusesABodyWhoseOffsetsOrCountsLeaveIt) {
  const std::vector<uint8_t> good = colfile({{2, 1, attr(0, 0, 1)}, {15, 4, slices(4)}});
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
         put32(b, 12, 1000);
         return b;
       }(),
       "1000 collections"},
      {"negative count",
       [&] {
         auto b = good;
         put32(b, 12, uint32_t(-1));
         return b;
       }(),
       "-1 collections"},
      {"collection outside",
       [&] {
         auto b = good;
         put32(b, 16, uint32_t(b.size()));
         return b;
       }(),
       "collection 0 outside"},
      {"slices past the end",
       [&] {
         auto b = good;
         put16(b, get32(b, 20) + 16 + 6, 5);
         return b;
       }(),
       "collection 1 (type 15) runs past"},
      {"no slices", colfile({{15, 0, {}}}), "an empty slice table"},
      {"801 texture attributes", colfile({{2, 801, many}}), "801 texture attributes"},
      {"wrong version", colfile({{15, 1, slices(1)}}, 12), "not a collection file"},
      {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 12), "shorter than its header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loadMemory(c.file), 0);
    EXPECT_NE(std::string(BW_LastLoadError()).find(c.reason), std::string::npos) << BW_LastLoadError();
    EXPECT_EQ(std::string(BW_LastLoadError()).rfind("Tr05.col: ", 0), 0u);
    EXPECT_EQ(gTrackSlices, nullptr);
    EXPECT_EQ(BW_gPersist, nullptr);
  }
}

// ---- Textures --------------------------------------------------------------------

struct Rotation {
  int32_t source;  // record[0] of the source
  int32_t permutation;
};
std::vector<Rotation>& rotations() {
  static std::vector<Rotation> r;
  return r;
}
// Copies the record and notes the permutation in it (one more byte set).
void fakeRotate(const void* src, int32_t perm, void* dst) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t rec[28];
  std::memcpy(rec, s, 28);
  rotations().push_back({rec[0], perm});
  int k = 1;
  while (k < 27 && rec[k]) k++;
  rec[k] = uint8_t(0x80 | perm);
  std::memcpy(dst, rec, 28);
}

TEST_F(ColTest, DerivedTexturesCarryTheirCornerPermutations) {
  BW_gServices.Texture_RotateShapeRect = fakeRotate;
  struct Case {
    const char* name;
    uint8_t variant, frames;
    std::vector<int32_t> perms;  // applied to each frame, in order
  } cases[] = {
      {"none", 0x00, 3, {}},
      {"flip and rotate", 0x10 | 0x02, 3, {0, 2}},
      {"flip wins over the other flip", 0x10 | 0x40, 1, {0}},
      {"second flip", 0x40, 2, {1}},
      {"rotations in order", 0x04 | 0x08, 1, {3}},
      {"last rotation", 0x08, 1, {4}},
      {"second flip and rotation", 0x40 | 0x08, 2, {1, 4}},
      {"no frames is one frame", 0x02, 0, {2}},
      {"other bits are no variant", 0x01 | 0x20 | 0x80, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(BW_InitArtResources(&BW_gArtRes, 800));
    for (int32_t i = 0; i < 20; i++) BW_gArtRes.entries[i].record[0] = uint8_t(i);
    BW_gArtRes.nextFree = 20;
    const std::vector<uint8_t> rec = attr(4, c.variant, c.frames);
    BW_TextureEntry table[1] = {{rec.data(), nullptr}};
    rotations().clear();
    BW_DeriveTextures(table, 1, &BW_gArtRes);
    const int32_t frames = std::max<int32_t>(1, c.frames);
    if (c.perms.empty()) {
      EXPECT_EQ(BW_gArtRes.nextFree, 20);  // no entry made
      EXPECT_EQ(table[0].texture, &BW_gArtRes.entries[4]);
      EXPECT_TRUE(rotations().empty());
      continue;
    }
    EXPECT_EQ(BW_gArtRes.nextFree, 20 + frames);
    EXPECT_EQ(table[0].texture, &BW_gArtRes.entries[20]);
    for (int32_t j = 0; j < frames; j++) {
      const uint8_t* made = BW_gArtRes.entries[20 + j].record;
      EXPECT_EQ(made[0], 4 + j);  // made from frame j's source
      for (size_t k = 0; k < c.perms.size(); k++) EXPECT_EQ(made[1 + k], 0x80 | c.perms[k]) << j;
      EXPECT_EQ(made[1 + c.perms.size()], 0);
    }
    EXPECT_EQ(rotations().size(), c.perms.size() * size_t(frames));
  }
  // Out of entries, a variant falls back to its source.
  BW_gArtRes.nextFree = 800;
  const std::vector<uint8_t> rec = attr(6, 0x02, 2);
  BW_TextureEntry table[1] = {{rec.data(), nullptr}};
  BW_DeriveTextures(table, 1, &BW_gArtRes);
  EXPECT_EQ(table[0].texture, &BW_gArtRes.entries[6]);
  EXPECT_EQ(BW_gArtRes.nextFree, 800);
}

TEST_F(ColTest, TextureFileNamesFollowTrackMirrorAndClassicFolder) {
  static std::string loaded;
  BW_gServices.loadshapefile = [](const char* name) -> void* {
    loaded = name;
    return nullptr;
  };
  struct Case {
    int32_t track, mirrored;
    const char* classic;
    std::string want;
  } cases[] = {
      {3, 0, nullptr, trackFolder + "Tr030.qfs"},
      {3, 1, nullptr, trackFolder + "Tr030m.qfs"},
      {12, 0, nullptr, trackFolder + "Tr120.qfs"},
      {3, 0, ".\\GameData\\Tracks\\pc\\", ".\\GameData\\Tracks\\pc\\Tr030.qfs"},
  };
  for (const Case& c : cases) {
    GameSetup_gData.TRACK = c.track;
    GameSetup_gData.MIRRORED = c.mirrored;
    BW_gClassicTextureFolder = c.classic;
    EXPECT_EQ(BW_LoadTrackTextures(), 0);
    EXPECT_EQ(gWorldTrackType, c.track);
    EXPECT_EQ(loaded, c.want);
    EXPECT_EQ(BW_gArtRes.shapeFile, nullptr);
  }
}

TEST_F(ColTest, TrackTexturesBecomeArtEntriesAndBothTables) {
  // A texture file of four shapes and a palette.
  struct Shapes {
    int32_t count = 4;
    uint8_t shape[4] = {10, 11, 12, 13};
    uint8_t palette[4] = {1, 2, 3, 4};
  };
  static Shapes file;
  static std::vector<std::string> log;
  log.clear();
  BW_gServices.loadshapefile = [](const char*) -> void* { return &file; };
  BW_gServices.Texture_NoLoadHook = [](intptr_t flag, void*, intptr_t) { return flag + 41; };
  BW_gServices.shapecount = [](const void* f) { return static_cast<const Shapes*>(f)->count; };
  BW_gServices.getshape = [](const void* f, int32_t i) -> const void* {
    return &static_cast<const Shapes*>(f)->shape[i];
  };
  BW_gServices.shapepalette = [](const void* f) -> const void* { return static_cast<const Shapes*>(f)->palette; };
  BW_gServices.setconversion = [](int32_t on, const void* pal) {
    log.push_back("convert " + std::to_string(on) + (pal == file.palette ? " palette" : ""));
  };
  BW_gServices.Texture_CreateFromShape = [](intptr_t, const void* shape, intptr_t arg, void* record) {
    static_cast<uint8_t*>(record)[0] = *static_cast<const uint8_t*>(shape);
    static_cast<uint8_t*>(record)[1] = uint8_t(arg);
  };
  BW_gServices.Texture_RotateShapeRect = fakeRotate;
  BW_gServices.freeshapefile = [](void*) { log.push_back("free"); };
  BW_gServices.Hrz_GetHorizonPixMap = [](BW_ArtResources* a) { log.push_back(a == &BW_gArtRes ? "horizon" : "?"); };

  GameSetup_gData.TRACK = 5;
  ASSERT_EQ(BW_LoadTrackTextures(), 1);
  ASSERT_TRUE(BW_InitArtResources(&BW_gArtRes, 800));
  std::vector<uint8_t> attrs = attr(1, 0, 1), variant = attr(2, 0x02, 1);
  attrs.insert(attrs.end(), variant.begin(), variant.end());
  ASSERT_EQ(loadMemory(colfile({{2, 2, attrs}, {15, 2, slices(2)}})), 1);
  BW_BuildTextureTables();

  EXPECT_EQ(log, (std::vector<std::string>{"convert 1 palette", "convert 0", "free", "horizon"}));
  EXPECT_EQ(BW_gArtRes.textureCount, 4);
  EXPECT_EQ(BW_gArtRes.firstFreeAfterOwn, 4);
  EXPECT_EQ(BW_gArtRes.shapeFile, nullptr);
  for (int32_t i = 0; i < 4; i++) {
    EXPECT_EQ(BW_gArtRes.entries[i].record[0], 10 + i);
    EXPECT_EQ(BW_gArtRes.entries[i].record[1], 42);  // the load hook's argument
  }
  for (int32_t k = 0; k < 2; k++) {
    EXPECT_EQ(BW_gTextureTables[k][0].texture, &BW_gArtRes.entries[1]);
    // Both tables make their variants from the same first free entry.
    EXPECT_EQ(BW_gTextureTables[k][1].texture, &BW_gArtRes.entries[4]);
  }
  EXPECT_EQ(BW_gArtRes.entries[4].record[0], 12);
}

}  // namespace
