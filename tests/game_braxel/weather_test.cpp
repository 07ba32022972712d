// Weather: how many drops fall where and when, the weather switched off,
// and drops right in front of the camera.
#include "game/braxel/weather.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/braxel/depthsort.h"
#include "game/braxel/trackrender.h"
#include "game/braxel/viewlayout.h"
#include "game/common/race.h"
#include "tests/game_braxel/worldcamera.h"
#include "tests/game_common/bodyworld.h"
#include "tests/game_common/trackfixture.h"

namespace {

TEST(WeatherCount, TheTimetableFadesTheWeatherOutAndBackAndStartsAgain) {
  const WeatherTrack t = Weather_kTrackTable[0];  // 3840, 4800, 5120, 6080
  struct Case {
    int32_t tick, count, clock;
  };
  const Case cases[] = {
      {0, 400, 0},    {3839, 400, 0},  // a minute of it
      {3840, 400, 0}, {4320, 200, 0},  {4799, 0, 0},  // fading over 15 s
      {4800, 0, 0},   {5119, 0, 0},    // 5 s dry
      {5120, 0, 0},   {5600, 200, 0},  {6079, 400, 0},  // back over 15 s
      {6080, 400, 6080},               // and round again from here
  };
  for (const Case& c : cases) {
    int32_t clock = 0;
    EXPECT_EQ(Weather_TimetableCount(t, 400, c.tick, &clock), c.count) << c.tick;
    EXPECT_EQ(clock, c.clock) << c.tick;
  }
  int32_t clock = 0;
  EXPECT_EQ(Weather_TimetableCount(Weather_kTrackTable[2], 400, 5000, &clock), 400) << "no timetable";
}

TEST(WeatherCount, TheStretchRampsAndMayRunOverTheStartLine) {
  struct Case {
    WeatherTrack t;
    int32_t slice, count;
  };
  const WeatherTrack whole = {1, 0, 0, 0, {}}, stretch = {1, 600, 740, 15, {}}, wrap = {1, 900, 100, 20, {}},
                     sharp = {1, 600, 740, 0, {}};
  const Case cases[] = {
      {whole, 5, 400},   {stretch, 599, 0}, {stretch, 600, 0},   {stretch, 605, 134}, {stretch, 615, 400},
      {stretch, 700, 400}, {stretch, 735, 134}, {stretch, 741, 0}, {sharp, 600, 400},  {sharp, 741, 0},
      {wrap, 950, 400},  {wrap, 10, 400},   {wrap, 90, 200},     {wrap, 500, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Weather_RegionCount(c.t, 400, c.slice, 1000), c.count) << c.t.start << ".." << c.t.end << " at " << c.slice;
}

// A long loop as track 2 (floating motes), 1600 slices so that their
// stretch (1350 to 1450) is on it, or as track 3 (rain everywhere).
class WeatherView : public TrackWorldTest {
 protected:
  void load(int32_t number) {
    trackbuilder::TrackDesc d = bodyworld::flatLoop(650, 150, 10);
    d.number = number;
    ASSERT_TRUE(TrackWorldTest::load(trackbuilder::build(d))) << AbortCatcher::all();
    BW_ResetWorld();
    arena.resize(RenderList_kArenaBytes);
    RenderList_UseArena(arena.data(), int32_t(arena.size()));
    Draw_InitViewTable();
    Race_Tick = 2;
    Weather_Init();
  }
  void TearDown() override {
    Race_PausedFlag = 0;
    Race_Tick = 0;
    RaceView_gView.camera = CameraFrame{};
    RenderList_UseArena(nullptr, 0);
    TrackWorldTest::TearDown();
  }
  std::vector<PrimScreenQuad*> build(int32_t slice) {
    RenderView& v = RaceView_gView;
    v.kind = 0, v.row = 0;
    v.camera = worldcamera::at(slice, 2 * kFixOne);
    RenderList_Rewind();
    BW_ViewSetup(v);
    Draw_SetupViewProjection(v);
    const RenderNodeList l = Weather_BuildList(v);
    std::vector<PrimScreenQuad*> out;
    for (PrimPacket* p = l.head; p; p = p == l.tail ? nullptr : p->next) out.push_back(static_cast<PrimScreenQuad*>(p));
    return out;
  }
  AbortCatcher aborts;
  std::vector<uint8_t> arena;
};

TEST_F(WeatherView, AMoteRightInFrontOfTheCameraIsAsLargeAsMotesGet) {
  load(2);
  ASSERT_EQ(Weather_DropCount(), 320);
  build(1400);
  // Paused, no splash starts: the mote half a unit ahead is drawn, where
  // its size over its whole units of depth would divide by zero.
  Race_PausedFlag = 1;
  const CameraFrame& c = RaceView_gView.camera;
  WeatherDrop* d = Weather_Drops(0);
  for (int32_t i = 0; i < Weather_kDrops; i++) d[i].position = {c.position.x, c.position.y - 100 * kFixOne, c.position.z};
  const Fixed* f = c.orientation.m[2];
  d[0].position = {c.position.x + f[0] / 2, c.position.y + f[1] / 2, c.position.z + f[2] / 2};
  const std::vector<PrimScreenQuad*> quads = build(1400);
  ASSERT_EQ(quads.size(), 1u);
  const PrimScreenQuad* q = quads[0];
  EXPECT_EQ(q->kind, Prim_kScreenTexQuad + 1);
  EXPECT_EQ(q->corner[0] - q->corner[2], 2 * Weather_Kind(3)->size) << "the largest square";
  // Off the motes' stretch nothing falls.
  EXPECT_TRUE(build(200).empty());
}

TEST_F(WeatherView, RainOffFallsSilent) {
  load(3);
  ASSERT_EQ(Weather_DropCount(), 400);
  int32_t drawn = 0;
  for (int32_t i = 0; i < 4; i++) {
    Race_Tick += 2;
    drawn += int32_t(build(300).size());
  }
  EXPECT_GT(drawn, 100);
  EXPECT_GT(Weather_RainIntensity(0), 0);
  Draw_ToggleWeather(1);
  EXPECT_EQ(Weather_On(), 0);
  Race_Tick += 2;
  EXPECT_TRUE(build(300).empty());
  EXPECT_EQ(Weather_RainIntensity(0), 0);
  Draw_ToggleWeather(1);
  EXPECT_EQ(Weather_On(), 1);
  // Not in the rear-view mirror.
  RaceView_gView.kind = 1;
  EXPECT_EQ(Weather_BuildList(RaceView_gView).head, nullptr);
}

}  // namespace
