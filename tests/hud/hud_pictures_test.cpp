// The HUD drawn over the race view through the real driver: the
// instruments (lap time, lap, position, speed, gear, rev bar, labels, the
// name ahead), the track map, the mirror's frame, the start lights and the
// wrong-way warning, checked by the pixels where each stands.
#include <gtest/gtest.h>

#include "game/braxel/carpaint.h"
#include "game/common/carspecs.h"
#include "tests/hud/scene.h"

namespace {

using hudscene::count;
using HudPictures = hudscene::Scene;

constexpr uint32_t kWhite = 0xFFFFFF, kAmber = 0xFFC020;

TEST_F(HudPictures, TheInstrumentsMapAndMirrorFrameOverTheView) {
  carSpecs specs{};
  specs.redline = 7000;
  carObj& car = cars[0];
  car.dyn.specs = &specs;
  car.dyn.rpm = 6900;  // level 13 of 14: all but the last red segment
  car.dyn.gear = 4;    // third
  car.dyn.speed = 33 * kOne + kOne / 3;  // 118 km/h
  car.lap = 1;
  car.lapTimes[0] = 3500;
  Race_Tick = 3000;
  car.lapStartTick = 2000;  // 15.62 s into the second lap
  car.progressTick = Race_Tick;
  Race_CountdownDone = 1;
  Cam_SetMode(0, Cam_kChase);
  for (int32_t t = 0; t < 30; t++) Cam_UpdateCameras();
  DashHUD_gConfig.bestLap = 3200;
  const dx8test::Picture p = frame();
  dx8test::Save(p, "hud_race");

  // The times column under the mirror: lap time, lap 2/3, position 2/4,
  // their labels and the best lap.
  EXPECT_GT(count(p, kWhite, 554, 128, 626, 154), 60) << "lap time";
  EXPECT_GT(count(p, kWhite, 576, 158, 626, 184), 40) << "lap";
  EXPECT_GT(count(p, kWhite, 576, 188, 616, 214), 40) << "position";
  EXPECT_GT(count(p, kWhite, 494, 132, 542, 148), 30) << "the TIME label";
  EXPECT_GT(count(p, kWhite, 554, 250, 626, 276), 60) << "best lap";
  // The speed in amber beside the rev bar, the gear in its cap.
  EXPECT_GT(count(p, kAmber, 184, 20, 282, 44), 150) << "speed";
  EXPECT_GT(count(p, kWhite, 12, 6, 27, 30), 25) << "gear";
  // The rev bar lit to its first red segment, the last one still grey.
  EXPECT_GT(count(p, 0xC53D3A, 141, 9, 150, 17, 60), 10) << "red";
  EXPECT_GT(count(p, 0x525552, 158, 9, 172, 17, 10), 40) << "grey";
  EXPECT_GT(count(p, 0xDEAE00, 12, 40, 50, 55, 30), 100) << "the first block";
  // The name of the racer ahead at the top.
  EXPECT_GT(count(p, kWhite, 370, 8, 432, 24), 40) << "name ahead";
  // The map: the outline in light grey, the player's dot in its paint at
  // the map's centre.
  EXPECT_GT(count(p, 0xE0E0E0, 537, 323, 634, 450, 12), 100) << "outline";
  int32_t h, s, v, pivot, r, g, b;
  Colour_GetPaintRow(entries[0].Colour, &h, &s, &v, &pivot);
  Colour_HsvToRgb(h, s, std::min(v, 180), &r, &g, &b);
  EXPECT_GT(count(p, uint32_t(r << 16 | g << 8 | b), 532 + 49, 318 + 64, 532 + 58, 318 + 73, 24), 60) << "dot";
  // The mirror's bevelled frame around the (empty) mirror.
  EXPECT_GT(count(p, 0x101010, 482, 40, 483, 110, 4), 60) << "outer frame";
  EXPECT_GT(count(p, 0x707070, 483, 40, 486, 110, 8), 40) << "left bevel";
  Race_CountdownDone = 0;
}

TEST_F(HudPictures, TheStartLightsCountDown) {
  struct Case {
    int32_t tick, state;
    const char* name;
    uint32_t lit;  // the lamp's colour (0 none)
  };
  const Case cases[] = {{200, 4, "hud_lights_none", 0},
                        {330, 3, "hud_lights_3", 0xA42626},
                        {400, 2, "hud_lights_2", 0xE30000},
                        {460, 1, "hud_lights_1", 0xFFFF30},
                        {520, 0, "hud_lights_0", 0x00F70D}};
  for (const Case& c : cases) {
    Race_Tick = c.tick;
    Race_CueState = uint8_t(c.state);
    const dx8test::Picture p = frame();
    dx8test::Save(p, c.name);
    for (int32_t x : {250, 320, 390}) {
      // The lamp's lower half, away from its highlight: the light's colour
      // as the lamp's grey shades it.
      const int32_t lamp = count(p, c.lit, x - 12, 130, x + 12, 145, 60);
      if (c.lit)
        EXPECT_GT(lamp, 200) << c.tick << " at " << x;
      else
        EXPECT_EQ(count(p, 0, x - 12, 130, x + 12, 145, 8), 24 * 15) << "dark at " << x;
    }
  }
}

TEST_F(HudPictures, TheWrongWayWarningHidesTheTimes) {
  cars[0].wrongWayCount = 100;
  Race_Tick = 3000;
  cars[0].lapStartTick = 2000;
  const dx8test::Picture p = frame();
  dx8test::Save(p, "hud_wrong_way");
  EXPECT_GT(count(p, 0xFF3030, 245, 180, 395, 200, 60), 300) << "the warning";
  EXPECT_EQ(count(p, kWhite, 554, 128, 626, 154), 0) << "no lap time";
  EXPECT_EQ(count(p, kWhite, 494, 132, 542, 148), 0) << "no labels";
  EXPECT_GT(count(p, kAmber, 184, 20, 282, 44), 20) << "the speed stays";
}

}  // namespace
