// The world of a race drawn through the real driver on the demo data: the
// road in front of the camera, fog thickening with distance, the sky and
// horizon behind the world, rain falling and a trackside animation playing.
#include "tests/render_gl/worldfixture.h"

#include <cmath>

namespace worldtest {
namespace {

// The pixels of a rectangle that pass a test.
template <typename F>
int32_t count(const Picture& p, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, F f) {
  int32_t n = 0;
  for (uint32_t y = y0; y < y1; y++)
    for (uint32_t x = x0; x < x1; x++) n += f(p.rgb(x, y)) ? 1 : 0;
  return n;
}

int channelDistance(uint32_t a, uint32_t b) { return dx8test::Distance(a, b); }

bool asphalt(uint32_t c) { return std::abs(red(c) - blue(c)) < 24 && luma(c) > 35 && luma(c) < 130; }
bool paint(uint32_t c) { return luma(c) > 170 && std::abs(red(c) - blue(c)) < 30; }
bool grass(uint32_t c) { return green(c) > red(c) + 30 && green(c) > blue(c) + 30; }
bool skyBlue(uint32_t c) { return blue(c) > red(c) + 30; }

TEST_F(World, TheRoadLiesInFrontOfTheCamera) {
  // Over the left lanes of the start straight, looking along the road.
  const Picture p = render(cameraAt(20, 2 * kFixOne, -6 * kFixOne));
  savePicture(p, "road");
  // The lower half is road: asphalt, with the lane lines painted on it.
  EXPECT_GT(count(p, 200, 360, 440, 480, asphalt), 200 * 120 * 7 / 10);
  EXPECT_GT(count(p, 0, 300, 640, 480, paint), 600) << "lane lines";
  // The verges beyond the walls, the sky above.
  EXPECT_GT(count(p, 0, 250, 640, 300, grass), 1500);
  EXPECT_GT(count(p, 0, 0, 640, 40, skyBlue), 640 * 40 * 9 / 10);
  // Turned round the camera sees the road it came along: the track is
  // there whichever way the camera looks.
  const Picture back = render(cameraAt(20, 2 * kFixOne, -6 * kFixOne, 0x8000));
  savePicture(back, "road_behind");
  EXPECT_GT(count(back, 200, 360, 440, 480, asphalt), 200 * 120 * 7 / 10);
}

TEST_F(World, FogThickensWithDistance) {
  const CameraFrame camera = cameraAt(20, 2 * kFixOne, -6 * kFixOne);
  const Picture fogged = render(camera);
  // The same view without the fog.
  Glide_gExtensions.fogmode(0);
  const Picture clear = render(camera);
  savePicture(fogged, "fog");
  savePicture(clear, "fog_off");
  const uint32_t fog = Fog_GetColour() & 0xFFFFFF;
  // How far the fog moved a row's pixels towards the fog colour: the rows
  // of the ground from the camera's feet (3 units ahead) to the horizon
  // (20 units at row 273, about 65 at row 250).
  auto pull = [&](uint32_t y) {
    double sum = 0;
    int32_t n = 0;
    for (uint32_t x = 0; x < 640; x++) {
      const int before = channelDistance(clear.rgb(x, y), fog), after = channelDistance(fogged.rgb(x, y), fog);
      if (before > 16) sum += double(before - after) / before, n++;
    }
    return n > 100 ? sum / n : -1.0;
  };
  const double near = pull(470), middle = pull(273), far = pull(250);
  EXPECT_GE(near, 0.0);
  EXPECT_LT(near, 0.03);
  EXPECT_GT(middle, near + 0.02);
  EXPECT_GT(far, middle + 0.05);
}

TEST_F(World, TheSkyAndHorizonLieBehindTheWorld) {
  const CameraFrame camera = cameraAt(20, 2 * kFixOne, -6 * kFixOne);
  const Picture sky = render(camera);
  Hrz_ToggleHorizon();
  const Picture bare = render(camera);
  Hrz_ToggleHorizon();
  savePicture(sky, "sky");
  savePicture(bare, "sky_off");
  const uint32_t background = Hrz_BackgroundColour() & 0xFFFFFF;
  // Without the horizon only the clear colour is behind the world.
  EXPECT_EQ(count(bare, 0, 0, 640, 100, [&](uint32_t c) { return c == background; }), 640 * 100);
  // With it the sky is blue overhead and pales towards the horizon, where
  // the skylines stand.
  auto blueness = [&](uint32_t y) {
    int32_t sum = 0;
    for (uint32_t x = 0; x < 640; x++) sum += blue(sky.rgb(x, y)) - red(sky.rgb(x, y));
    return sum / 640;
  };
  EXPECT_GT(blueness(5), blueness(200) + 30);
  EXPECT_EQ(count(sky, 0, 0, 640, 100, [&](uint32_t c) { return c == background; }), 0);
  int32_t skyline = 0;
  for (uint32_t y = 200; y < 250; y++)
    for (uint32_t x = 0; x < 640; x++)
      skyline += bare.rgb(x, y) == background && luma(sky.rgb(x, y)) < 120 ? 1 : 0;
  EXPECT_GT(skyline, 2000);
  // The world is drawn over it: the road below is the same with or
  // without the horizon.
  int32_t differ = 0;
  for (uint32_t y = 330; y < 480; y++)
    for (uint32_t x = 0; x < 640; x++) differ += channelDistance(sky.rgb(x, y), bare.rgb(x, y)) > 2 ? 1 : 0;
  EXPECT_EQ(differ, 0);
}

TEST_F(World, RainFalls) {
  // Looking away from the windmill, whose rotor turns with the ticks too.
  const CameraFrame camera = cameraAt(120, 2 * kFixOne, -6 * kFixOne);
  // Each tick the wet frame and the dry one: the rain is what differs.
  std::vector<std::vector<bool>> streaks;
  int32_t intensity = 0;
  for (int32_t i = 0; i < 3; i++) {
    Race_Tick += 2;
    const Picture wet = render(camera, 1);
    intensity = Weather_RainIntensity(0);
    Draw_ToggleWeather(1);
    const Picture dry = render(camera, 1);
    Draw_ToggleWeather(1);
    EXPECT_EQ(Weather_RainIntensity(0), 0) << "no rain sound while it is off";
    std::vector<bool> s(640 * 480);
    for (uint32_t y = 0; y < 480; y++)
      for (uint32_t x = 0; x < 640; x++) s[y * 640 + x] = luma(wet.rgb(x, y)) > luma(dry.rgb(x, y)) + 12;
    streaks.push_back(s);
    if (i == 2) {
      savePicture(wet, "rain");
      savePicture(dry, "rain_off");
    }
  }
  int32_t na = 0, nb = 0, both = 0;
  for (size_t i = 0; i < streaks[1].size(); i++)
    na += streaks[1][i], nb += streaks[2][i], both += streaks[1][i] && streaks[2][i];
  EXPECT_GT(na, 400);
  EXPECT_GT(nb, 400);
  // They move on between ticks.
  EXPECT_LT(both, na / 2);
  EXPECT_GT(intensity, 40);
}

TEST_F(World, TheWindmillTurns) {
  Draw_ToggleWeather(1);  // the rain would move too
  const CameraFrame camera = cameraAt(30, 3 * kFixOne, -4 * kFixOne, -0xA00);
  render(camera);  // every chunk in view streamed in
  std::vector<Picture> frames;
  for (int32_t tick : {0, 12, 20, 96}) {
    Race_Tick = tick;
    frames.push_back(render(camera, 2));
  }
  savePicture(frames[0], "windmill");
  savePicture(frames[1], "windmill_turned");
  savePicture(frames[3], "windmill_round");
  auto changed = [&](const Picture& a, const Picture& b, int32_t* x, int32_t* y) {
    int32_t n = 0;
    int64_t sx = 0, sy = 0;
    for (uint32_t j = 0; j < 480; j++)
      for (uint32_t i = 0; i < 640; i++)
        if (channelDistance(a.rgb(i, j), b.rgb(i, j)) > 24) n++, sx += i, sy += j;
    if (n) *x = int32_t(sx / n), *y = int32_t(sy / n);
    return n;
  };
  int32_t x = 0, y = 0;
  const int32_t moved = changed(frames[0], frames[1], &x, &y);
  EXPECT_GT(moved, 200) << "the rotor turned between ticks 0 and 12";
  // Only the rotor moved: everything that changed lies about one point,
  // and a turn later the windmill is as it was.
  int32_t far = 0;
  for (uint32_t j = 0; j < 480; j++)
    for (uint32_t i = 0; i < 640; i++)
      if (channelDistance(frames[0].rgb(i, j), frames[1].rgb(i, j)) > 24)
        far += std::hypot(double(int32_t(i) - x), double(int32_t(j) - y)) > 60 ? 1 : 0;
  EXPECT_EQ(far, 0);
  int32_t x2 = 0, y2 = 0;
  EXPECT_GT(changed(frames[0], frames[2], &x2, &y2), 200);
  EXPECT_LT(std::hypot(double(x2 - x), double(y2 - y)), 12.0) << "the same rotor";
  EXPECT_EQ(changed(frames[0], frames[3], &x2, &y2), 0) << "96 ticks are one whole turn";
}

}  // namespace
}  // namespace worldtest
