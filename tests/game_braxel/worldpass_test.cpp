// The world pass over a loaded track: which chunks a view draws and at what
// detail, the chunk cache it keeps streaming, the polygons and objects it
// emits and the looks their textures give.
#include "game/braxel/trackrender.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/braxel/anim.h"
#include "game/braxel/clipper.h"
#include "game/braxel/depthsort.h"
#include "game/braxel/raceview.h"
#include "game/braxel/viewlayout.h"
#include "game/common/race.h"
#include "tests/game_braxel/worldcamera.h"
#include "tests/game_common/trackfixture.h"
#include "tools/lib/fileio.h"
#include "tools/lib/worldart.h"

namespace {

const trackbuilder::BuiltTrack& dressedTrack() {
  static const trackbuilder::BuiltTrack t = trackbuilder::build(worldart::demoTrack(5));
  return t;
}

class WorldPass : public TrackWorldTest {
 protected:
  void SetUp() override {
    TrackWorldTest::SetUp();
    const trackbuilder::BuiltTrack& t = dressedTrack();
    const std::vector<trackbuilder::KeyedAnimation> scripts = worldart::trackScripts(t);
    for (size_t i = 0; i < scripts.size(); i++)
      ASSERT_TRUE(writefile(dir.path("data/" + worldart::scriptFileName(5, int32_t(i))).c_str(),
                            worldart::scriptFile(scripts[i])));
    ASSERT_TRUE(load(t)) << AbortCatcher::all();
    BW_ResetWorld();
    arena.resize(RenderList_kArenaBytes);
    RenderList_UseArena(arena.data(), int32_t(arena.size()));
    Risk_Alloc();
    Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
    RaceView_gView.kind = 0;
    RaceView_gView.row = 0;
    Race_Tick = 0;
  }
  void TearDown() override {
    RaceView_gView.camera = CameraFrame{};
    RenderList_UseArena(nullptr, 0);
    Risk_Free();
    Race_Tick = 0;
    TrackWorldTest::TearDown();
  }

  // The view placed and set up as a frame does it.
  RenderView& view(const CameraFrame& c) {
    RaceView_gView.camera = c;
    RenderList_Rewind();
    Risk_Clear();
    BW_ViewSetup(RaceView_gView);
    return RaceView_gView;
  }
  // The vertices the chunk walk projects for the one chunk: a chunk it
  // culls has none touched.
  int32_t drawn(int32_t chunk) {
    BW_LoadChunk(chunk);
    BW_ClearFrameFlags();  // installing it marked it current
    const int16_t visible[1] = {int16_t(chunk)};
    BW_WorldLists lists = {};
    int32_t before = BW_gFramePolyRecords;
    BW_RenderChunks(RaceView_gView, visible, 0, &lists);  // the track's global objects alone
    const int32_t global = BW_gFramePolyRecords - before;
    before = BW_gFramePolyRecords;
    BW_RenderChunks(RaceView_gView, visible, 1, &lists);
    return BW_gFramePolyRecords - before - global;
  }
  // Frames of the world pass and the streaming step.
  void frames(int32_t n) {
    for (int32_t i = 0; i < n; i++) {
      RenderList_Rewind();
      Risk_Clear();
      BW_ViewSetup(RaceView_gView);
      BW_RenderWorld(RaceView_gView);
      BW_StreamStep();
    }
  }
  static int32_t chunkOf(int32_t slice) { return dressedTrack().slices[size_t(slice)].chunk; }

  AbortCatcher aborts;
  std::vector<uint8_t> arena;
};

TEST_F(WorldPass, ChunksInTheWedgeAreDrawnAndTheOthersNot) {
  // On the first straight, a chunk 80 units ahead.
  const int32_t ahead = chunkOf(260);
  struct Case {
    int32_t slice;
    Angle16 yaw;
    bool drawn;
  };
  const Case cases[] = {
      {240, 0, true},
      {240, 0x2000, true},    // turned 45 degrees: the chunk straddles the left edge
      {240, -0x2000, true},   // and the right one
      {240, 0x3000, false},   // wholly left of the wedge
      {240, -0x3000, false},  // wholly right
      {300, 0, false},        // behind the camera
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slice " << c.slice << " yaw " << c.yaw);
    view(worldcamera::at(c.slice, 2 * kFixOne, 0, c.yaw));
    EXPECT_EQ(drawn(ahead) > 0, c.drawn);
  }
}

TEST_F(WorldPass, AChunkAtTheDrawDistanceIsDrawnAndOneBeyondIsNot) {
  view(worldcamera::at(230, 2 * kFixOne));
  const int32_t far = chunkOf(290);
  FixVec centre;
  Stm_GetChunkCenter(BW_StreamHandle(), far, &centre);
  const int64_t d = BW_DistanceSq(centre, RaceView_gView.camera.position);
  // The smallest distance whose measure reaches the chunk's.
  Fixed r = 0;
  while (BW_RadiusMeasure(r) < d) r += 1 << 12;
  BW_DetailPreset& p = BW_gPresets[0];
  const Fixed saved = p.drawDistance;
  p.drawDistance = r;
  EXPECT_GT(drawn(far), 0);
  p.drawDistance = r - (1 << 12);
  ASSERT_LT(BW_RadiusMeasure(p.drawDistance), d);
  EXPECT_EQ(drawn(far), 0);
  p.drawDistance = saved;
}

TEST_F(WorldPass, NearChunksGetTheirDetailAndTheirRoadStrips) {
  view(worldcamera::at(240, 2 * kFixOne));
  struct Case {
    int32_t slice;
    int32_t band;
  };
  const Case cases[] = {{244, 2}, {270, 1}, {300, 0}};  // 16, 120 and 240 units ahead
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slice);
    const int32_t n = chunkOf(c.slice);
    BW_ClearFrameFlags();
    Strip_ResetLists();
    EXPECT_GT(drawn(n), 0);
    FixVec centre;
    Stm_GetChunkCenter(BW_StreamHandle(), n, &centre);
    EXPECT_EQ(BW_LodBand(BW_RenderViewOf(RaceView_gView), BW_DistanceSq(centre, RaceView_gView.camera.position)),
              c.band);
    EXPECT_EQ(Strip_ListCount(), c.band == 2 ? 1 : 0) << "the lane markings of the nearest chunks";
    EXPECT_EQ((gChunkList->chunkFlags[n] & BW_CURRENT) != 0, c.band > 0);
  }
}

TEST_F(WorldPass, TheViewKeepsTheChunksItSeesStreamingIn) {
  // Far from the start, where nothing is resident after the reset.
  view(worldcamera::at(402, 2 * kFixOne));
  const int32_t here = BW_gPresets[0].tracker.chunk;
  EXPECT_EQ(here, chunkOf(402));
  EXPECT_EQ(BW_ChunkResident(here), 1) << "the view's tracker brought its own chunk in";
  BW_RenderWorld(RaceView_gView);
  const std::vector<int16_t>& visible = dressedTrack().chunks[size_t(here)].visible;
  const int32_t limit = std::min<int32_t>(int32_t(visible.size()), BW_gPresets[0].chunkLimit);
  for (int32_t i = 0; i < limit; i++)
    EXPECT_EQ(gChunkList->chunkFlags[visible[size_t(i)]] & (BW_WANTED | BW_MARK1), BW_WANTED | BW_MARK1) << i;
  // Frame by frame one meta chunk comes in, until all of them are there.
  frames(40);
  for (int32_t i = 0; i < limit; i++) EXPECT_EQ(BW_ChunkResident(visible[size_t(i)]), 1) << visible[size_t(i)];
  // The world pass filled the buckets: the road in front is drawn.
  RenderNodeList list;
  Risk_Link(&list);
  EXPECT_NE(list.head, nullptr);
}

TEST_F(WorldPass, PolygonsOffTheViewBeyondTheDepthOrNamingNoVertexAreLeftOut) {
  view(worldcamera::at(240, 2 * kFixOne));
  ViewVertex v[4];
  const FixVec in[4] = {{-kFixOne, 0, 10 * kFixOne}, {kFixOne, 0, 10 * kFixOne}, {kFixOne, 0, 12 * kFixOne},
                        {-kFixOne, 0, 12 * kFixOne}};
  const FixMatrix identity = {{{kFixOne, 0, 0}, {0, kFixOne, 0}, {0, 0, kFixOne}}};
  Geom_ProjectVertices(identity, {0, 0, 0}, 4, in, v);
  ViewVertex left[4];
  const FixVec out[4] = {{-90 * kFixOne, 0, 10 * kFixOne}, {-80 * kFixOne, 0, 10 * kFixOne},
                         {-80 * kFixOne, 0, 12 * kFixOne}, {-90 * kFixOne, 0, 12 * kFixOne}};
  Geom_ProjectVertices(identity, {0, 0, 0}, 4, out, left);
  const uint8_t good[8] = {0, 0, 0xF0, 0xFF, 0, 1, 2, 3};
  const uint8_t missing[8] = {0, 0, 0xF0, 0xFF, 0, 1, 2, 9};
  RenderNodeList l = {nullptr, nullptr};
  EXPECT_EQ(BW_EmitPolygons(1, good, v, 4, 0, &l), 1);
  auto* p = static_cast<PrimPoly*>(l.head);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->vertex[0], &v[1]);
  EXPECT_EQ(p->vertex[1], &v[0]);
  EXPECT_EQ(p->vertex[2], &v[3]);
  EXPECT_EQ(p->vertex[3], &v[2]);
  EXPECT_EQ(p->shading, 0xFFF0u);
  l = {nullptr, nullptr};
  EXPECT_EQ(BW_EmitPolygons(1, missing, v, 4, 0, &l), 0);
  EXPECT_EQ(BW_EmitPolygons(1, good, left, 4, 0, &l), 0) << "every vertex left of the view";
  BW_DetailPreset& preset = BW_gPresets[BW_gCurrentPreset];
  const Fixed depth = preset.rendererDistance;
  preset.rendererDistance = 9 * kFixOne;
  EXPECT_EQ(BW_EmitPolygons(1, good, v, 4, 0, &l), 0) << "beyond the depth limit";
  preset.rendererDistance = depth;
  EXPECT_EQ(l.head, nullptr);
}

TEST_F(WorldPass, TexturesGiveTheirPolygonsTheirLook) {
  // An attribute of each drawing flag, in place of the track's first ones.
  uint8_t attrs[4][10] = {};
  const uint8_t flags[4] = {0x20, 0x10, 0x40, 0x50};
  BW_TextureEntry saved[4];
  for (int32_t i = 0; i < 4; i++) {
    saved[i] = BW_gCurrentTextures[i];
    attrs[i][2] = flags[i];
    BW_gCurrentTextures[i].attribute = attrs[i];
  }
  struct Case {
    int32_t texture, kind, sidedness;
  };
  const Case cases[] = {{0, 9, 1}, {1, 8, 2}, {2, 8, 0}, {3, 8, 2}};
  for (const Case& c : cases) {
    const BW_PolyLook look = BW_LookOf(c.texture, 0x1230, 0);
    EXPECT_EQ(look.kind, c.kind) << c.texture;
    EXPECT_EQ(look.sidedness, c.sidedness) << c.texture;
    EXPECT_EQ(look.shading, 0x1230u);
    EXPECT_EQ(look.texture, &BW_gCurrentTextures[c.texture].texture->record);
  }
  for (int32_t i = 0; i < 4; i++) BW_gCurrentTextures[i] = saved[i];
  EXPECT_EQ(BW_LookOf(0, 0x1230, 1).shading, 0xFFFFFFFFu) << "movable objects draw in full light";
  EXPECT_EQ(BW_LookOf(worldart::kAttributes, 0x1230, 0).texture, nullptr) << "no such texture";
  // The flashing board: two frames of 16 frames each, then round again.
  const BW_ArtEntry* first = BW_gCurrentTextures[worldart::kBoard].texture;
  const int32_t savedFrames = RaceView_gFrames;
  for (const auto& [frame, record] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {15, 0}, {16, 1}, {31, 1}, {32, 0}}) {
    RaceView_gFrames = frame;
    const BW_PolyLook look = BW_LookOf(worldart::kBoard, 0x1230, 0);
    EXPECT_EQ(look.texture, &first[record].record) << frame;
    EXPECT_EQ(look.shading, 0xFFFFFFFFu);
  }
  RaceView_gFrames = savedFrames;
}

TEST_F(WorldPass, TheGlobalObjectsOfTrackThreeAreBucketedFartherOnOneStretch) {
  struct Case {
    int32_t track, slice;
    Fixed bias;
  };
  const Case cases[] = {{3, 50, 0}, {3, 51, -16 * kFixOne}, {3, 60, -16 * kFixOne}, {3, 99, -16 * kFixOne},
                        {3, 100, 0}, {2, 60, 0}};
  for (const Case& c : cases) EXPECT_EQ(BW_GlobalBias(c.track, c.slice), c.bias) << c.track << " " << c.slice;
}

TEST_F(WorldPass, AKnockedConeLiesStillOnceItsScriptIsOver) {
  // The cone of the knockable object by slice 250, knocked at tick 0.
  const trackbuilder::Object& o = dressedTrack().desc.objects[0];
  ASSERT_EQ(o.kind, 2);
  BW_ObjectState& st = gObjectStates[o.state];
  const int32_t slot = Anim_StartScript(3);
  ASSERT_GE(slot, 0);
  st.state = uint8_t(slot);
  view(worldcamera::at(o.slice - 8, 2 * kFixOne, 4 * kFixOne, 0x800));
  frames(12);
  EXPECT_EQ(st.state, slot) << "still flying";
  Race_Tick = 100;
  frames(1);
  EXPECT_EQ(st.state, 254) << "its motion is over: resting";
  EXPECT_EQ(Anim_SlotRunning(slot), 0);
}

}  // namespace
