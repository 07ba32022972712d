// The race view frame: the driver calls of normal and paused frames, the
// views drawn, the mirror's scene and each view's submission.
#include "game/braxel/raceview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/common/gamesetup.h"
#include "game/common/pausemenu.h"
#include "game/common/race.h"
#include "lib/sys/mem.h"
#include "tests/game_braxel/recorddriver.h"

namespace {

class RaceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    saved = GameSetup_gData;
    GameSetup_gData.commMode = 0;
    GameSetup_gData.MIRRORED = 0;
    recdriver::install();
    RaceView_InitProgram();
    RaceView_LoadRace();
    RaceView_BeginRace();
    // No cars: the start camera, which shows no mirror; the instruments
    // off (their lists are the HUD's tests), the map on.
    Cam_ResetCameras();
    DashHUD_gConfig.hud[0] = DashHUD_gConfig.hud[1] = 0;
    ASSERT_NE(RenderList_ArenaBlock(), nullptr);
    Draw_gExec.texture = 0;
    recdriver::clear();
  }
  void TearDown() override {
    RaceView_FreeRace();
    recdriver::uninstall();
    GameSetup_gData = saved;
    Race_MenuHidden = 0;
  }
  GameSetup saved{};
};

TEST_F(RaceViewTest, FramesPresentTheLastOneFirstAndPausedFramesAtOnce) {
  const std::string begin = "window(2) flushwindow pageflip window(2) clearwindow ";
  const std::string beginAfterPause = "window(2) window(2) clearwindow ";
  const std::string main = "clip(0,0,640,480) setstate(2,0) ";
  // The map view clips to its panel, then inside its frame.
  const std::string hudAndMap =
      "clip(0,0,640,480) setstate(2,0) clip(532,318,640,453) setstate(2,0) clip(532,318,640,453) "
      "clip(537,323,634,450) ";
  const std::string present = "clip(0,0,640,480) flushwindow pageflip";
  // The menu's main page: its clip, then 32 quads (the background, 14 title
  // tiles, the title, two bar frames, the two bars in two parts each, four
  // frame edges and six rows). The first paused frame drops the texture
  // that the pause art's upload left unknown.
  std::string menu = "clip(64,48,576,432) ";
  for (int32_t i = 0; i < 32; i++) menu += "drawquad ";
  std::string firstMenu = menu;
  firstMenu.insert(std::string("clip(64,48,576,432) ").size(), "setstate(1,0) ");
  struct Frame {
    int32_t paused;
    std::string trace;
    int32_t pausedFrameAfter;
  };
  const Frame frames[] = {
      {0, begin + main + hudAndMap + "clip(0,0,640,480)", 0},
      // The first paused frame is drawn whole, the pause art goes into the
      // swap texture, then the overlay, and the frame is shown.
      {1, begin + main + hudAndMap + "tupdate sync(0) window(2) " + firstMenu + "clip(0,0,640,480) " + present, 1},
      // Later paused frames: the 3D view only, nothing flushed before it.
      {1, beginAfterPause + main + "sync(0) window(2) " + menu + "clip(0,0,640,480) " + present, 1},
      // The first frame after the pause was already shown before it; the
      // HUD page goes back into the swap texture.
      {0, beginAfterPause + main + "clip(0,0,640,480) tupdate", 0},
      {0, begin + main + hudAndMap + "clip(0,0,640,480)", 0},
  };
  const int32_t start = RaceView_gFrames;
  int32_t n = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE(n);
    recdriver::clear();
    RaceView_RenderFrame(f.paused);
    EXPECT_EQ(recdriver::trace(), f.trace);
    EXPECT_EQ(RaceView_gPausedFrame, f.pausedFrameAfter);
    EXPECT_EQ(PauseMenu_gState.active, f.paused) << "the menu opens on the first paused frame and closes after";
    EXPECT_EQ(RaceView_gFrames, start + ++n);
  }
}

TEST_F(RaceViewTest, TheViewsOfAFrame) {
  struct Case {
    int32_t split, pausedFrame, debug, rear, shown;
    std::vector<std::pair<int32_t, int32_t>> views;
  };
  const Case cases[] = {
      {1, 0, 0, 1, 1, {{0, 0}, {0, 1}, {2, 0}, {3, 0}, {3, 1}}},  // no mirror in split screen
      {1, 1, 0, 1, 1, {{0, 0}, {0, 1}}},
      {0, 0, 0, 1, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {0, 0, 1, 1, 1, {{0, 0}, {2, 0}, {3, 0}}},  // debug view
      {0, 0, 0, 0, 1, {{0, 0}, {2, 0}, {3, 0}}},  // the HUD's rear-view switch off
      {0, 0, 0, 1, 0, {{0, 0}, {2, 0}, {3, 0}}},  // the camera does not show it
      {0, 1, 0, 1, 1, {{0, 0}}},
  };
  for (const Case& c : cases) {
    RaceViewPlan plan[5];
    const int32_t n = RaceView_PlanViews(c.split, c.pausedFrame, c.debug, c.rear, c.shown, plan);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t i = 0; i < n; i++) got.push_back({plan[i].kind, plan[i].row});
    EXPECT_EQ(got, c.views) << c.split << c.pausedFrame << c.debug << c.rear << c.shown;
  }
}

TEST_F(RaceViewTest, TheMirrorClearsTheRearPanelBeforeItsScene) {
  RaceView_DrawView(1, 0, 0, 0, 0);
  EXPECT_EQ(recdriver::trace(), "clip(0,0,150,70) setstate(2,0) clip(486,40,636,110) clearwindow");
  EXPECT_EQ(Draw_gExec.winding, 1);
  // A full arena has no room for the viewport packet: the view draws what
  // fitted, here nothing.
  std::vector<uint8_t> tiny(RenderList_kReserve);
  void* block = RenderList_ArenaBlock();
  RenderList_UseArena(tiny.data(), int32_t(tiny.size()));
  void* p;
  RenderList_Reserve(&p, 8);
  recdriver::clear();
  RaceView_DrawView(1, 0, 0, 0, 0);
  EXPECT_EQ(recdriver::trace(), "clip(0,0,150,70) setstate(2,0)");
  RenderList_UseArena(block, RenderList_kArenaBytes);
  // Kinds beyond the map draw an empty view.
  recdriver::clear();
  RaceView_DrawView(7, 0, 0, 0, 0);
  EXPECT_EQ(recdriver::trace(), "setstate(2,0)");
}

TEST_F(RaceViewTest, SubmissionSetsTheWindingAndTheMapsOrigin) {
  struct Case {
    int32_t comm, mirrored, kind, row;
    int32_t winding, originX, originY;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0},     {0, 1, 0, 0, 1, 0, 0},  {0, 0, 1, 0, 1, 0, 0},   {0, 1, 1, 0, 0, 0, 0},
      {0, 0, 3, 0, 0, 532, 318}, {1, 0, 3, 0, 0, 0, 69}, {1, 0, 3, 1, 0, 0, 309},
  };
  DashHUD_gConfig.map[0] = DashHUD_gConfig.map[1] = 1;
  for (const Case& c : cases) {
    GameSetup_gData.commMode = c.comm;
    GameSetup_gData.MIRRORED = c.mirrored;
    RenderView v{};
    v.kind = c.kind, v.row = c.row;
    Draw_SubmitView(v, {nullptr, nullptr});
    EXPECT_EQ(Draw_gExec.winding, c.winding) << c.kind << " mirrored " << c.mirrored;
    EXPECT_EQ(Draw_gExec.originX, c.originX);
    EXPECT_EQ(Draw_gExec.originY, c.originY);
  }
}

TEST_F(RaceViewTest, AFlushAppendsTheBucketsFarToNearAndEmptiesThem) {
  PrimPacket first{}, farther{}, nearer{};
  gViewList = RenderList_Single(&first);
  Risk_PushIndex(3, &nearer);
  Risk_PushIndex(800, &farther);
  RaceView_FlushBuckets();
  EXPECT_EQ(gViewList.head, &first);
  EXPECT_EQ(first.next, &farther);
  EXPECT_EQ(farther.next, &nearer);
  EXPECT_EQ(gViewList.tail, &nearer);
  RaceView_FlushBuckets();
  EXPECT_EQ(gViewList.tail, &nearer) << "the buckets were emptied";
}

}  // namespace
