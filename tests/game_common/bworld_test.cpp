#include "game/common/bworld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "tests/game_common/trackfixture.h"

namespace {

using trackbuilder::BuiltTrack;

class WorldTest : public TrackWorldTest {
 protected:
  // Every slot free, every map -1, every flag 0.
  void emptyCache() {
    BW_ResetWorld();
    std::memset(gChunkList->slotChunk, 0xFF, sizeof gChunkList->slotChunk);
    std::memset(gChunkList->chunkSlot, 0xFF, sizeof gChunkList->chunkSlot);
    std::memset(gChunkList->chunkFlags, 0, sizeof gChunkList->chunkFlags);
  }
  std::set<int32_t> resident() const {
    std::set<int32_t> r;
    for (int32_t c = 0; c < kBW_Chunks; c++)
      if (BW_ChunkResident(c)) r.insert(c);
    return r;
  }
  uint8_t flags(int32_t c) const { return gChunkList->chunkFlags[c]; }
  // Chunks 0..99 in slots 0..99, each with the given flags.
  void fillCache(uint8_t f) {
    emptyCache();
    for (int32_t n = 0; n < kBW_Slots; n += 4) BW_LoadChunk(n);
    for (int32_t c = 0; c < kBW_Slots; c++) {
      ASSERT_EQ(gChunkList->slotChunk[c], c);
      gChunkList->chunkFlags[c] = f;
    }
  }
};

TEST_F(WorldTest, LoadCopiesTheStreamAndOpensItWithTheFirstChunkResident) {
  Fog_InitTrack(-1);
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t)) << AbortCatcher::all();

  EXPECT_EQ(Fog_Track(), 5);
  EXPECT_EQ(Fog_CurrentTable(), 0);  // the load selects the first table
  // The track's textures, read through the shape library: one record per
  // shape of Tr050.qfs (and its palette), each attribute drawing with its own.
  EXPECT_EQ(BW_gArtRes.shapeFile, nullptr);
  ASSERT_EQ(BW_gArtRes.textureCount, t.desc.textureAttributes + 1);
  for (int32_t i = 0; i < t.desc.textureAttributes; i++) {
    SCOPED_TRACE(i);
    const tPixMap& r = BW_gArtRes.entries[i].record;
    ASSERT_NE(r.shape, nullptr);
    EXPECT_EQ(shapewidth(r.shape), trackbuilder::textureWidth(i));
    EXPECT_EQ(shapeheight(r.shape), trackbuilder::textureHeight(i));
    for (int32_t k = 0; k < 2; k++) EXPECT_EQ(BW_gTextureTables[k][i].texture, &BW_gArtRes.entries[i]);
  }
  const std::vector<uint8_t> copy = dir.read("tmp/main.trk");
  ASSERT_EQ(copy.size(), size_t(kBW_CopyLength));
  EXPECT_TRUE(std::equal(t.stream.begin(), t.stream.end(), copy.begin()));
  EXPECT_EQ(BW_LastChunk(), 160);
  EXPECT_EQ(gNumTrackSlices, 644);
  EXPECT_EQ(BW_gRenderOffset, 0);
  EXPECT_EQ(resident(), (std::set<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(flags(0), BW_CURRENT | BW_WANTED | BW_RESIDENT);
  EXPECT_EQ(flags(1), BW_WANTED | BW_RESIDENT);
  // The slot's items and lists are the chunk's own.
  const ChunkSlot& slot = gChunkList->slots[gChunkList->chunkSlot[2]];
  EXPECT_EQ(slot.chunk, Stm_ChunkByNumber(2));
  EXPECT_EQ(slot.firstSlice, 8);
  EXPECT_EQ(Stm_ItemCount(slot.rows), 4);
  EXPECT_EQ(slot.objects, nullptr);
  EXPECT_EQ(slot.lists[4], Stm_GeometryPolyList(slot.geometry, 4));
  EXPECT_EQ(std::vector<int16_t>(slot.visible, slot.visible + t.chunks[2].visible.size()), t.chunks[2].visible);
  EXPECT_EQ(slot.visible[kStmMaxVisible - 1], -1);

  BW_ResetWorld();
  BW_FreeTrack();
  EXPECT_EQ(BW_TrackLoaded(), 0);
  EXPECT_EQ(Stm_Handle(), 0);
  EXPECT_EQ(gTrackSlices, nullptr);

  // Without a temporary folder the stream is read where it lies.
  std::filesystem::remove_all(dir.path("tmp"));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(load(t));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot write " + tempFolder + "main.trk"), std::string::npos);
  EXPECT_FALSE(dir.exists("tmp/main.trk"));
  EXPECT_EQ(Stm_ChunkCount(Stm_Handle()), 161);
  BW_FreeTrack();

  // Track 2 draws with a render offset.
  BuiltTrack two = t;
  two.desc.number = 2;
  ASSERT_TRUE(load(two));
  EXPECT_EQ(BW_gRenderOffset, -12 * kFixOne);
}

TEST_F(WorldTest, ResetLeavesTheMetaChunksAroundTheStartResident) {
  ASSERT_TRUE(load(figureEightTrack()));
  BW_ResetWorld();
  // N - 9, N - 1, 0 and 8 of 161 chunks, four chunks a meta chunk.
  const std::set<int32_t> want = {152, 153, 154, 155, 160, 0, 1, 2, 3, 8, 9, 10, 11};
  EXPECT_EQ(resident(), want);
  for (int32_t c : want) {
    const uint8_t current = (c == 152 || c == 160 || c == 0 || c == 8) ? BW_CURRENT : 0;
    EXPECT_EQ(flags(c), current | BW_WANTED | BW_RESIDENT) << c;
  }
  EXPECT_EQ(BW_PendingChunk(), -1);
}

TEST_F(WorldTest, RequestsTakeOneMetaChunkAtATimeAndMapBadNumbersToZero) {
  ASSERT_TRUE(load(figureEightTrack()));
  BW_ResetWorld();
  EXPECT_EQ(BW_RequestChunk(-1), -1);
  EXPECT_EQ(BW_PendingChunk(), -1);
  EXPECT_EQ(BW_RequestChunk(0), -1);  // resident
  EXPECT_EQ(BW_RequestChunk(21), 0);
  EXPECT_EQ(BW_PendingChunk(), 21);
  EXPECT_EQ(BW_RequestChunk(30), -1);  // one pending at a time
  EXPECT_EQ(BW_PendingChunk(), 21);
  BW_LoadChunkPending();
  EXPECT_EQ(BW_PendingChunk(), -1);
  EXPECT_EQ(flags(21), BW_CURRENT | BW_WANTED | BW_RESIDENT);
  for (int32_t c : {20, 22, 23}) EXPECT_EQ(flags(c), BW_WANTED | BW_RESIDENT);

  for (int32_t bad : {161, 500, -7}) {
    emptyCache();
    EXPECT_EQ(BW_RequestChunk(bad), 0) << bad;
    EXPECT_EQ(BW_PendingChunk(), 0) << bad;
    BW_LoadChunkPending();
  }
  // A pending meta chunk is installed before the next load.
  emptyCache();
  ASSERT_EQ(BW_RequestChunk(40), 0);
  BW_LoadChunk(60);
  EXPECT_EQ(resident(), (std::set<int32_t>{40, 41, 42, 43, 60, 61, 62, 63}));

  BW_FreeTrack();
  EXPECT_EQ(BW_RequestChunk(5), -1);
  EXPECT_EQ(BW_RequestNextChunk(), kBW_NoChunk);
}

TEST_F(WorldTest, TheStreamingStepLoadsTheLowestWantedChunkAndClearsTheFrameFlags) {
  ASSERT_TRUE(load(figureEightTrack()));
  BW_ResetWorld();
  EXPECT_EQ(BW_RequestNextChunk(), kBW_NoChunk);
  gChunkList->chunkFlags[50] |= BW_WANTED | BW_MARK1;
  gChunkList->chunkFlags[30] |= BW_WANTED | BW_MARK2;
  gChunkList->chunkFlags[0] |= BW_TOUCHED;
  BW_StreamStep();
  EXPECT_TRUE(BW_ChunkResident(30));
  EXPECT_FALSE(BW_ChunkResident(50));
  for (int32_t c = 0; c < kBW_Chunks; c++) ASSERT_EQ(flags(c) & ~BW_KEEPFLAGS, 0) << c;
  EXPECT_EQ(flags(30), BW_RESIDENT);
  EXPECT_EQ(flags(50), 0);
  // The renderer marks again each frame.
  gChunkList->chunkFlags[50] |= BW_WANTED;
  BW_StreamStep();
  EXPECT_TRUE(BW_ChunkResident(50));
  EXPECT_EQ(BW_RequestNextChunk(), kBW_NoChunk);
}

TEST_F(WorldTest, ReplacementTakesAFreeSlotThenAnUnwantedChunkThenOneThatIsNotCurrent) {
  ASSERT_TRUE(load(figureEightTrack()));
  const uint8_t all = BW_CURRENT | BW_WANTED | BW_RESIDENT;

  emptyCache();
  EXPECT_EQ(BW_FindFreeSlot(), 0);

  // Every slot resident, wanted and current: nothing comes in, no slot changes.
  fillCache(all);
  const std::vector<int16_t> before(gChunkList->slotChunk, gChunkList->slotChunk + kBW_Slots);
  BW_LoadChunk(120);
  EXPECT_EQ(std::vector<int16_t>(gChunkList->slotChunk, gChunkList->slotChunk + kBW_Slots), before);
  for (int32_t c = 120; c < 124; c++) EXPECT_FALSE(BW_ChunkResident(c));
  EXPECT_EQ(BW_FindFreeSlot(), -1);

  // One chunk not wanted: its slot goes first; it loses current and resident.
  fillCache(all);
  gChunkList->chunkFlags[37] = BW_CURRENT | BW_RESIDENT;
  BW_LoadChunk(120);
  EXPECT_EQ(gChunkList->slotChunk[37], 120);
  EXPECT_EQ(gChunkList->chunkSlot[37], -1);
  EXPECT_EQ(flags(37), 0);
  for (int32_t c = 121; c < 124; c++) EXPECT_FALSE(BW_ChunkResident(c));
  // Chunks of the same meta chunk that are resident keep their slots.
  BW_LoadChunk(37);
  EXPECT_FALSE(BW_ChunkResident(37));
  for (int32_t c : {36, 38, 39}) EXPECT_EQ(gChunkList->chunkSlot[c], c);

  // An unwanted chunk before one that is only not current.
  fillCache(all);
  gChunkList->chunkFlags[37] = BW_WANTED | BW_RESIDENT;
  gChunkList->chunkFlags[60] = BW_CURRENT | BW_RESIDENT;
  BW_LoadChunk(120);
  EXPECT_EQ(gChunkList->slotChunk[60], 120);
  EXPECT_EQ(flags(60), 0);
  EXPECT_EQ(flags(37), BW_WANTED);  // still wanted: asked for again
  // The meta chunk's other chunks come in wanted but not current, so each
  // takes the slot from the one before it.
  EXPECT_EQ(gChunkList->slotChunk[37], 123);
  EXPECT_EQ(flags(121), BW_WANTED);
  EXPECT_EQ(flags(122), BW_WANTED);
  EXPECT_EQ(flags(123), BW_WANTED | BW_RESIDENT);
  EXPECT_EQ(BW_RequestNextChunk(), 0);
  EXPECT_EQ(BW_PendingChunk(), 37);
  BW_LoadChunkPending();
}

TEST_F(WorldTest, ATrackerOutsideAFullCacheFindsItsRoadWithoutRescanningTheSlots) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  fillCache(BW_CURRENT | BW_WANTED | BW_RESIDENT);
  const std::vector<int16_t> before(gChunkList->slotChunk, gChunkList->slotChunk + kBW_Slots);
  const int32_t s = 4 * 120 + 1;  // in chunk 120
  const FixVec p = t.rowPoint(s, 1, kFixOne / 2, kFixOne / 2);
  TrackTracker k;
  BW_InitTracker(s, &k);
  for (int32_t pass = 0; pass < 3; pass++) {
    SCOPED_TRACE(pass);
    BW_UpdateTracker(p, &k, 1);
    EXPECT_EQ(k.state, BW_TRACKER_POLY);
    EXPECT_EQ(k.chunk, 120);
    EXPECT_EQ(k.slot, -1);
    EXPECT_FALSE(BW_ChunkResident(120));
    // The failed install is remembered: later requests look at no slot.
    EXPECT_EQ(BW_CacheFull(), 1);
    EXPECT_EQ(BW_FindFreeSlot(), -1);
    EXPECT_EQ(BW_PendingChunk(), -1);
    EXPECT_EQ(std::vector<int16_t>(gChunkList->slotChunk, gChunkList->slotChunk + kBW_Slots), before);
  }
  const TrackTracker outside = k;
  // The streaming step clears the marks: the next update brings the chunk
  // in, and finds the same road.
  BW_StreamStep();
  EXPECT_EQ(BW_CacheFull(), 0);
  BW_UpdateTracker(p, &k, 1);
  EXPECT_TRUE(BW_ChunkResident(120));
  EXPECT_EQ(k.slot, gChunkList->chunkSlot[120]);
  EXPECT_EQ(k.polygon, outside.polygon);
  EXPECT_EQ(k.rowIndex, outside.rowIndex);
  EXPECT_EQ(std::memcmp(k.corners, outside.corners, sizeof k.corners), 0);
  // A reset forgets a full cache too.
  fillCache(BW_CURRENT | BW_WANTED | BW_RESIDENT);
  BW_LoadChunk(120);
  ASSERT_EQ(BW_CacheFull(), 1);
  BW_ResetWorld();
  EXPECT_EQ(BW_CacheFull(), 0);
}

TEST_F(WorldTest, DrawCountsByViewDirection) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  const int32_t n = t.sliceCount();
  std::vector<uint8_t> dis(2 * size_t(n));
  for (int32_t s = 0; s < n; s++) {
    dis[size_t(s)] = uint8_t(1 + s % 50);
    dis[size_t(n + s)] = uint8_t(51 + s % 49);
  }
  dis[7] = 200;  // more than a visible list holds
  dir.write(trackFile(".dis"), dis);
  BW_LoadDrawCounts();
  for (int32_t s : {0, 7, 17, 643}) {
    BW_View view{BW_VIEW_MAIN, t.slices[size_t(s)].point, t.slices[size_t(s)].forward};
    BW_gViewSlice = s;
    EXPECT_EQ(BW_ViewDrawDistance(&view), s == 7 ? 100 : 1 + s % 50) << s;
    view.direction = {-view.direction.x, -view.direction.y, -view.direction.z};
    EXPECT_EQ(BW_ViewDrawDistance(&view), 51 + s % 49) << s;
  }
  // Missing, or too short for the slices: every count 100.
  for (bool missing : {true, false}) {
    if (missing)
      std::filesystem::remove(dir.path(trackFile(".dis")));
    else
      dir.write(trackFile(".dis"), std::vector<uint8_t>(size_t(n), 5));
    BW_LoadDrawCounts();
    BW_View view{BW_VIEW_MAIN, t.slices[3].point, t.slices[3].forward};
    BW_gViewSlice = 3;
    EXPECT_EQ(BW_ViewDrawDistance(&view), 100);
    view.direction.z = -view.direction.z;
    view.direction.x = -view.direction.x;
    EXPECT_EQ(BW_ViewDrawDistance(&view), 100);
  }
}

TEST_F(WorldTest, DetailPresetsByCommunicationMode) {
  struct Want {
    int32_t mark;
    int32_t draw, nearR, farR, rendererDistance, budget, limit;
  };
  struct Case {
    int32_t commMode;
    Want p[2];
  } cases[] = {
      {0, {{16, 500, 110, 150, 500, 2000, 42}, {16, 100, 40, 80, 150, 250, 6}}},
      {1, {{16, 440, 60, 92, 400, 700, 24}, {32, 440, 60, 92, 400, 700, 24}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commMode);
    ASSERT_TRUE(load(figureEightTrack(), c.commMode));
    ASSERT_EQ(BW_gPresetCount, 2);
    for (int32_t k = 0; k < 2; k++) {
      const BW_DetailPreset& p = BW_gPresets[k];
      const Want& w = c.p[k];
      EXPECT_EQ(p.mark, w.mark);
      EXPECT_EQ(p.drawDistance, w.draw * kFixOne);
      EXPECT_EQ(p.nearRadius, w.nearR * kFixOne);
      EXPECT_EQ(p.farRadius, w.farR * kFixOne);
      EXPECT_EQ(p.rendererDistance, w.rendererDistance * kFixOne);
      EXPECT_EQ(p.rendererValue, -5 * kFixOne);
      EXPECT_EQ(p.budget, w.budget);
      EXPECT_EQ(p.chunkLimit, w.limit);
      EXPECT_EQ(p.textureTable, BW_gTextureTables[k]);
      EXPECT_EQ(p.index, k);
      EXPECT_EQ(p.stopIndex, -1);
      EXPECT_EQ(p.tracker.slice, 0);
    }
    EXPECT_EQ(BW_gCurrentPreset, 0);
    EXPECT_EQ(BW_gCurrentTextures, BW_gTextureTables[0]);
    BW_FreeTrack();
  }

  // The view record words of each mode; at most four presets.
  BW_ResetDetailPresets();
  const int32_t words[5][2] = {{0, 0}, {896, 1}, {896, 1}, {0, 0}, {7, 7}};
  for (int32_t mode = 0; mode < 4; mode++) {
    int32_t record[2] = {7, 7};
    EXPECT_EQ(BW_AddDetailPreset(mode, 16, record, nullptr), mode);
    EXPECT_EQ(record[0], words[mode][0]);
    EXPECT_EQ(record[1], words[mode][1]);
  }
  int32_t record[2] = {7, 7};
  EXPECT_EQ(BW_AddDetailPreset(0, 16, record, nullptr), -1);
  EXPECT_EQ(record[0], 7);
}

TEST_F(WorldTest, ViewDistanceLevelsCycleThroughTheFactors) {
  for (int32_t commMode : {0, 1}) {
    SCOPED_TRACE(commMode);
    ASSERT_TRUE(load(figureEightTrack(), commMode));
    const bool split = commMode == 1;
    const int32_t draw = split ? 440 : 500, nearR = split ? 60 : 110, farR = split ? 92 : 150;
    // 1.0, 0.55 and 0.40 as 16.16 values; whole numbers times them are exact.
    const int32_t factors[] = {0x10000, 0x8CCC, 0x6666, 0x10000};
    for (int32_t step = 0; step < 4; step++) {
      EXPECT_EQ(BW_GetViewDistance(), step % 3);
      for (int32_t k = 0; k < (split ? 2 : 1); k++) {
        EXPECT_EQ(BW_gPresets[k].drawDistance, draw * factors[step]);
        EXPECT_EQ(BW_gPresets[k].nearRadius, nearR * factors[step]);
        EXPECT_EQ(BW_gPresets[k].farRadius, farR * factors[step]);
      }
      if (!split) {
        EXPECT_EQ(BW_gPresets[1].drawDistance, 100 * kFixOne);  // the mirror keeps its own
      }
      BW_CycleViewDistance();
    }
    BW_CycleViewDistance();
    BW_CycleViewDistance();
    BW_FreeTrack();
  }
  BW_SetViewDistance(9);
  EXPECT_EQ(BW_GetViewDistance(), 2);
  BW_SetViewDistance(-3);
  EXPECT_EQ(BW_GetViewDistance(), 0);
}

TEST_F(WorldTest, TheMirrorTakesTheMainViewsSliceWhenSelected) {
  ASSERT_TRUE(load(figureEightTrack()));
  BW_gPresets[0].tracker.slice = 77;
  BW_gPresets[1].tracker.slice = 5;
  const BW_View main{BW_VIEW_MAIN, {}, {}}, mirror{BW_VIEW_MIRROR, {}, {}};
  BW_gRenderView = &main;
  BW_SelectDetailLevel(1);
  EXPECT_EQ(BW_gPresets[1].tracker.slice, 5);
  EXPECT_EQ(BW_gCurrentTextures, BW_gTextureTables[1]);
  BW_gRenderView = &mirror;
  BW_SelectDetailLevel(1);
  EXPECT_EQ(BW_gPresets[1].tracker.slice, 77);
}

TEST_F(WorldTest, BudgetStopHoldsItsIndexUntilTheTotalPassesBudgetAnd500) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t, 1));  // split screen: budget 700
  BW_View view{BW_VIEW_MAIN, t.slices[100].point, t.slices[100].forward};
  BW_BeginView(&view, 0);
  ASSERT_EQ(BW_gPresets[0].viewChunk, 25);
  // One pass: polygon totals at each visible-list index; the index it
  // stopped at (-1 none).
  auto pass = [](const std::vector<int32_t>& totals) {
    for (size_t i = 0; i < totals.size(); i++)
      if (BW_ChunkBudgetStop(int32_t(i), totals[i])) return int32_t(i);
    return -1;
  };
  std::vector<int32_t> reach700at9, below1200at9, reach1200at9, reach700at5;
  for (int32_t i = 0; i < 20; i++) {
    reach700at9.push_back(i < 9 ? 70 * i : 700 + i);
    below1200at9.push_back(std::min(140 * i, 1199));  // 700 at 5
    reach1200at9.push_back(i < 9 ? 100 * i : 1200);
    reach700at5.push_back(140 * i);
  }
  EXPECT_EQ(pass(reach700at9), 9);
  EXPECT_EQ(pass(below1200at9), 9);  // held at 9 though 700 came at 5
  EXPECT_EQ(BW_gPresets[0].stopIndex, 9);
  EXPECT_EQ(pass(reach1200at9), 9);  // 1200 at 9: this pass stops, the stop is cleared
  EXPECT_EQ(BW_gPresets[0].stopIndex, -1);
  EXPECT_EQ(pass(reach700at5), 5);  // found anew

  // Entering another chunk: the old stop becomes the previous stop, and no
  // new stop comes before it less one.
  view.position = t.slices[140].point;
  BW_BeginView(&view, 0);
  EXPECT_EQ(BW_gPresets[0].viewChunk, 35);
  EXPECT_EQ(BW_gPresets[0].prevStopIndex, 5);
  EXPECT_EQ(BW_gPresets[0].stopIndex, -1);
  std::vector<int32_t> early(20, 800);
  EXPECT_EQ(pass(early), 4);
  // The same chunk again changes nothing.
  BW_BeginView(&view, 0);
  EXPECT_EQ(BW_gPresets[0].stopIndex, 4);
  EXPECT_EQ(BW_gViewSlice, 140);
}

TEST_F(WorldTest, MarkingTheViewsChunksStopsAtTheChunkLimit) {
  const BuiltTrack& t = figureEightTrack();
  ASSERT_TRUE(load(t));
  BW_ResetWorld();
  BW_ClearFrameFlags();
  BW_View mirror{BW_VIEW_MIRROR, t.slices[200].point, t.slices[200].forward};
  BW_BeginView(&mirror, 1);  // the mirror's limit is 6
  BW_MarkViewChunks(1);
  const std::vector<int16_t>& list = t.chunks[50].visible;
  ASSERT_EQ(BW_gPresets[1].viewChunk, 50);
  for (size_t i = 0; i < list.size(); i++) EXPECT_EQ((flags(list[i]) & BW_MARK1) != 0, i < 6) << i;
  // The next streaming steps bring them in, lowest first.
  ASSERT_EQ(list[2], 52);
  ASSERT_FALSE(BW_ChunkResident(52));
  BW_StreamStep();
  EXPECT_TRUE(BW_ChunkResident(52));
}

TEST_F(WorldTest, ABadTrackFileStopsTheLoadWithAReportNamingIt) {
  const BuiltTrack& t = figureEightTrack();
  struct Case {
    const char* name;
    const char* file;
    void (*spoil)(std::vector<uint8_t>&);
    const char* report;
    const char* check = nullptr;  // a second text the report must hold
  } cases[] = {
      {"no collection file", ".col", nullptr, "Tr05.col: missing"},
      {"collection version", ".col", [](std::vector<uint8_t>& b) { b[4] = 12; }, "Tr05.col"},
      {"collection cut short", ".col", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }, "Tr05.col"},
      {"no stream", ".trk", nullptr, "Tr05.trk"},
      {"stream version", ".trk", [](std::vector<uint8_t>& b) { b[4] = 23; }, "Tr05.trk: version 23"},
      {"stream cut short", ".trk", [](std::vector<uint8_t>& b) { b.erase(b.begin() + 5000, b.end()); }, "Tr05.trk"},
      {"slice in a chunk the stream lacks", ".col",
       [](std::vector<uint8_t>& b) {
         // The first slice record: collection 3's records, chunk at +22.
         const size_t at = 16 + size_t(Stm_I32(&b[16 + 12])) + 8 + 22;
         b[at] = 170;
       },
       "collection file", "Tr05.col does not fit the track stream"},
      {"slice past the chunk's rows", ".col",
       [](std::vector<uint8_t>& b) {
         // The first slice record moved to the last chunk, which holds
         // rows for its own slices only.
         const size_t at = 16 + size_t(Stm_I32(&b[16 + 12])) + 8 + 22;
         b[at] = 1;
       },
       "Tr05.col does not fit the track stream", "slice 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(t);
    const std::string path = trackFile(c.file);
    if (c.spoil) {
      std::vector<uint8_t> b = dir.read(path);
      c.spoil(b);
      dir.write(path, b);
    } else {
      std::filesystem::remove(dir.path(path));
    }
    AbortCatcher catcher;
    GameSetup_gData.TRACK = 5;
    BW_LoadTrackTextures();
    BW_LoadTrack();
    ASSERT_EQ(AbortCatcher::texts().size(), 1u);
    EXPECT_NE(AbortCatcher::texts()[0].find(c.report), std::string::npos) << AbortCatcher::texts()[0];
    if (c.check) EXPECT_NE(AbortCatcher::texts()[0].find(c.check), std::string::npos) << AbortCatcher::texts()[0];
    EXPECT_EQ(BW_TrackLoaded(), 0);
    EXPECT_EQ(gChunkList, nullptr);
    EXPECT_EQ(Stm_Handle(), 0);
    EXPECT_EQ(gTrackSlices, nullptr);
  }
  ASSERT_TRUE(load(t));
}

TEST_F(WorldTest, ObjectStatesResetToIdle) {
  gObjectStates[3] = {7, 8, 9};
  BW_ResetObjectStates();
  for (const BW_ObjectState& s : gObjectStates) {
    ASSERT_EQ(s.state, 255);
    ASSERT_EQ(s.heading, 0);
    ASSERT_EQ(s.spare, 0);
  }
}

TEST(WorldObjects, HeadingFromTwoReferencePoints) {
  struct Case {
    Fixed dx, dz;
  } cases[] = {{0, kFixOne},
               {kFixOne, 0},
               {0, -kFixOne},
               {-kFixOne, 0},
               {kFixOne, kFixOne},
               {-3 * kFixOne, 5 * kFixOne},
               {7 * kFixOne, -2 * kFixOne}};
  for (const Case& c : cases) {
    const FixVec pts[2] = {{100 * kFixOne, 0, -50 * kFixOne}, {100 * kFixOne + c.dx, 0, -50 * kFixOne + c.dz}};
    // The heading byte: the angle from +z toward +x, less a quarter turn,
    // in 256ths of a turn.
    const double turn = std::atan2(double(c.dx), double(c.dz)) / (2 * M_PI) - 0.25;
    const int want = int(std::lround(turn * 256)) & 0xFF;
    const int got = BW_ObjectHeading(pts);
    EXPECT_LE(std::min((got - want) & 0xFF, (want - got) & 0xFF), 1) << c.dx << "," << c.dz;
  }
}

TEST(WorldObjects, AKnockedObjectLiesFlatAlongItsSecondAngle) {
  // The up row of y(-a) x(quarter) y(b) is the up axis laid along z, then
  // turned by b about y: flat on the ground whatever a is, and turning with
  // b alone.
  auto flatAngle = [](Angle16 a, Angle16 b) {
    FixMatrix m;
    BW_ObjectFacingMatrix(a, b, &m);
    EXPECT_LE(std::abs(m.m[1][1]), 4) << a << " " << b;
    EXPECT_NEAR(std::hypot(m.m[1][0], m.m[1][2]) / 65536.0, 1.0, 2e-3);
    return std::atan2(double(m.m[1][0]), double(m.m[1][2]));
  };
  const double base = flatAngle(0, 0);
  for (Angle16 a : {0, 0x2000, 0x4000, -0x3000}) {
    for (Angle16 b : {0, 0x1000, 0x6000}) {
      double turn = std::remainder(flatAngle(a, b) - base, 2 * M_PI);
      EXPECT_NEAR(std::abs(turn), b * 2 * M_PI / 65536, 2e-3) << a << " " << b;
    }
  }
}

TEST(WorldAlloc, AFailedAllocationIsReportedWithItsSize) {
  MemScope mem;
  AbortCatcher catcher;
  EXPECT_EQ(BW_Alloc("x", -5), nullptr);
  ASSERT_EQ(AbortCatcher::texts().size(), 1u);
  EXPECT_EQ(AbortCatcher::texts()[0], "malloc returned NULL: size:-5\n");
}

}  // namespace
