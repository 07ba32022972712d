// The cars drawn through the real driver on the GL core: the race view's
// 3D scene with the car renderer, the skid marks and the particles, over a
// plain road, read back from the target and checked by what the pictures
// must show. Each picture is kept under the build tree's tests/cars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/braxel/drivertable.h"
#include "game/braxel/geometry.h"
#include "game/braxel/particle.h"
#include "game/braxel/primpacket.h"
#include "game/braxel/raceview.h"
#include "game/braxel/skidmark.h"
#include "game/braxel/texture.h"
#include "game/braxel/viewlayout.h"
#include "include/compat.h"
#include "tests/dx8/host.h"
#include "tests/game_braxel/carscene.h"
#include "tests/game_braxel/worldcamera.h"
#include "tests/render_gl/gamerow.h"
#include "tools/lib/fxart.h"
#include "tools/lib/pngwriter.h"

using namespace dx8test;
using carscene::at;
using carscene::fx;

namespace {

// The 3D-card entries the compatibility module fills, as it maps them onto
// the driver's states: blend function and texture clamp (the chroma key
// changes nothing on this driver).
void blend(int32_t src, int32_t dst, int32_t, int32_t) {
  if (src == 1 && dst == 4) host().api.setstate(BRAXEL_ALPHA2, 1);
  if (src == 1 && dst == 5) host().api.setstate(BRAXEL_ALPHA2, 0);
}
void clamp(int32_t, int32_t s, int32_t) { host().api.setstate(BRAXEL_TEXTURECLAMP, s == 0 ? 1 : 0); }

constexpr uint32_t kBackground = 0xFF6E8296;  // a grey-blue sky
constexpr uint32_t kRoad = 0xFF585C60;

struct Rgb {
  int32_t r, g, b;
};
Rgb split(uint32_t c) { return {int32_t(c >> 16 & 255), int32_t(c >> 8 & 255), int32_t(c & 255)}; }

class CarPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(Switch(640, 480, 32), 0);
    BindGameRow();
    Glide_gExtensions.alphablendfunction = blend;
    Glide_gExtensions.texclampmode = clamp;
    Draw_InitPrimHandlers();
    Draw_ForgetTexture();
    scene = new carscene::Scene;
    Draw_InitRenderingLoop();
    // The effects art as the race load takes it.
    const std::vector<uint8_t> file = fxart::file();
    fxArt = allocmem("fxtext", int32_t(file.size()), 0);
    std::memcpy(fxArt, file.data(), file.size());
    RaceView_gEffectsArt = fxArt;
    Texture_LoadRace();
    RaceView_gEffectsArt = nullptr;
    SkidMark_Init();
    WheelFx_Reset();
    Particle_Reset();
  }
  void TearDown() override {
    SkidMark_Free();
    Texture_FreeRace();
    freemem(fxArt);
    delete scene;
    Glide_gExtensions = GlideExtensions{};
    UnbindGameRow();
  }

  // The frame of the camera: cleared, a road at y = 0 (and a wall when
  // asked), then the race view of the camera.
  Picture draw(const CameraFrame& camera, const char* name, double wallX = 0) {
    const Api& a = host().api;
    a.window(2);
    a.setstate(BRAXEL_BACKGROUNDCOLOUR, kBackground);
    a.clearwindow();
    a.clip(0, 0, 640, 480);
    RaceView_gView.camera = camera;
    RaceView_gView.kind = 0;
    worldcamera::hold(camera);
    Draw_SetupViewProjection(RaceView_gView);
    RenderList_Rewind();
    std::vector<PrimPoly> ground;
    std::vector<ViewVertex> v(8);
    auto quad = [&](FixVec c0, FixVec c1, FixVec c2, FixVec c3, uint32_t colour, int32_t first) {
      const FixVec c[4] = {c0, c1, c2, c3};
      for (int32_t k = 0; k < 4; k++) {
        const FixVec rel = {c[k].x - camera.position.x, c[k].y - camera.position.y, c[k].z - camera.position.z};
        Geom_ProjectVertices(camera.viewMatrix, {0, 0, 0}, 1, &rel, &v[size_t(first + k)]);
      }
      PrimPoly p{};
      p.kind = Prim_kPolyQuadTinted;
      p.sidedness = 2;
      p.shading = colour;
      for (int32_t k = 0; k < 4; k++) p.vertex[k] = &v[size_t(first + k)];
      ground.push_back(p);
    };
    const double cx = camera.position.x / 65536.0, cz = camera.position.z / 65536.0;
    quad(at(cx - 40, 0, cz - 8), at(cx + 40, 0, cz - 8), at(cx + 40, 0, cz + 90), at(cx - 40, 0, cz + 90), kRoad, 0);
    if (wallX != 0)
      quad(at(wallX, 0, cz - 8), at(wallX, 0, cz + 90), at(wallX, 4.0, cz + 90), at(wallX, 4.0, cz - 8), 0xFF8A8478, 4);
    for (size_t i = 0; i + 1 < ground.size(); i++) ground[i].next = &ground[i + 1];
    Draw_RunPrimList(&ground[0]);
    RaceView_DrawView(0, 0, 0, 0, 0);
    a.flushwindow();
    Picture p = Read();
    Save(p, name);
    return p;
  }

  // The screen position of a world point in the camera.
  static void screenOf(const CameraFrame& camera, FixVec w, float* x, float* y) {
    const FixVec rel = {w.x - camera.position.x, w.y - camera.position.y, w.z - camera.position.z};
    ViewVertex v;
    Geom_ProjectVertices(camera.viewMatrix, {0, 0, 0}, 1, &rel, &v);
    *x = v.screen.x, *y = v.screen.y;
  }

  // Pixels of the box that are neither sky nor road.
  static int32_t carPixels(const Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t n = 0;
    for (int32_t y = std::max(0, y0); y < std::min(480, y1); y++)
      for (int32_t x = std::max(0, x0); x < std::min(640, x1); x++) {
        const uint32_t c = p.rgb(uint32_t(x), uint32_t(y));
        n += Distance(c, kBackground & 0xFFFFFF) > 6 && Distance(c, kRoad & 0xFFFFFF) > 6;
      }
    return n;
  }

  // The share of the box's strongly coloured pixels whose hue lies within
  // 14 (of 256) of hue.
  static double hueShare(const Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t hue) {
    int32_t coloured = 0, match = 0;
    for (int32_t y = std::max(0, y0); y < std::min(480, y1); y++)
      for (int32_t x = std::max(0, x0); x < std::min(640, x1); x++) {
        const Rgb c = split(p.rgb(uint32_t(x), uint32_t(y)));
        int32_t h, s, v;
        Colour_RgbToHsv(c.r, c.g, c.b, &h, &s, &v);
        if (s < 110 || v < 50) continue;
        coloured++;
        const int32_t d = std::abs(h - hue);
        match += std::min(d, 256 - d) <= 14;
      }
    return coloured ? double(match) / coloured : 0.0;
  }

  // A part of a picture, four times as large, for a reader to look at.
  static void saveCrop(const Picture& p, int32_t x0, int32_t y0, int32_t w, int32_t h, const char* name) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < 4 * h; y++)
      for (int32_t x = 0; x < 4 * w; x++) {
        const int32_t sx = std::clamp(x0 + x / 4, 0, 639), sy = std::clamp(y0 + y / 4, 0, 479);
        out.push_back(p.rgb(uint32_t(sx), uint32_t(sy)));
      }
    const std::vector<uint8_t> png = pngfromrgb(uint32_t(4 * w), uint32_t(4 * h), out);
    const std::string path = std::string(DX8_PICTURES) + "/" + name + ".png";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(png.data(), 1, png.size(), f);
      std::fclose(f);
    }
  }

  carscene::Scene* scene = nullptr;
  void* fxArt = nullptr;
};

TEST_F(CarPictures, TheRacersInTheirPaintsAndTheBusInItsLiveries) {
  // The demo race's racers in four paints, side by side, seen from behind
  // and above; hues of rows 2, 9, 19 and 16.
  struct Car {
    int32_t type, paint;
    double x;
  } const racers[] = {{0, 2, -4.5}, {3, 9, -1.5}, {6, 19, 1.5}, {9, 16, 4.5}};
  for (const Car& c : racers) scene->add(c.type, c.x, 12, 0, c.paint);
  const CameraFrame camera = carscene::lookAt(0, 3.5, 2, 0, 0.5, 12);
  const Picture p = draw(camera, "paints");
  for (const Car& c : racers) {
    SCOPED_TRACE(c.paint);
    float x, y;
    screenOf(camera, at(c.x, 0.6, 12), &x, &y);
    const int32_t cx = int32_t(x), cy = int32_t(y);
    EXPECT_GT(carPixels(p, cx - 40, cy - 40, cx + 40, cy + 40), 2500);
    int32_t h, s, v, pivot;
    Colour_GetPaintRow(c.paint, &h, &s, &v, &pivot);
    EXPECT_GT(hueShare(p, cx - 40, cy - 40, cx + 40, cy + 40, h), 0.6);
  }
  // Between the cars only the road shows.
  float x, y;
  screenOf(camera, at(0, 0.6, 12), &x, &y);
  EXPECT_EQ(carPixels(p, int32_t(x) - 4, int32_t(y) - 4, int32_t(x) + 4, int32_t(y) + 4), 0);

  scene->clear();
  // The bus in paint 5 and its liveries 65 and 40: orange, dark red, white.
  carObj* bus = scene->add(20, 0, 14, 0, 5);
  const CameraFrame side = carscene::lookAt(9, 3, 8, 0, 1.2, 14);
  const char* names[3] = {"bus_livery0", "bus_livery1", "bus_livery2"};
  Rgb mean[3];
  for (int32_t page = 0; page < 3; page++) {
    const Picture b = draw(side, names[page]);
    float bx, by;
    screenOf(side, at(0, 0.4, 14), &bx, &by);
    EXPECT_GT(carPixels(b, int32_t(bx) - 80, int32_t(by) - 60, int32_t(bx) + 80, int32_t(by) + 60), 9000) << page;
    // The lower body's colour about the middle of its side.
    float sx, sy;
    screenOf(side, at(1.25, 0.5, 14), &sx, &sy);
    int64_t sum[3] = {0, 0, 0};
    int32_t n = 0;
    for (int32_t y = int32_t(sy) - 6; y < int32_t(sy) + 6; y++)
      for (int32_t x = int32_t(sx) - 30; x < int32_t(sx) + 30; x++) {
        const Rgb c = split(b.rgb(uint32_t(x), uint32_t(y)));
        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, n++;
      }
    mean[page] = {int32_t(sum[0] / n), int32_t(sum[1] / n), int32_t(sum[2] / n)};
    R3DCar_NextLivery(bus);
  }
  auto apart = [](Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); };
  EXPECT_GT(apart(mean[0], mean[1]), 40);
  EXPECT_GT(apart(mean[1], mean[2]), 40);
  EXPECT_GT(apart(mean[0], mean[2]), 40);
  EXPECT_GT(mean[0].r, mean[0].b + 60);  // orange
  EXPECT_GT(mean[1].r, mean[1].g + 30);  // dark red
  EXPECT_LT(apart(mean[2], {mean[2].g, mean[2].g, mean[2].g}), 30);  // white: no hue to speak of
}

TEST_F(CarPictures, EachLevelOfDetailAtTheDistanceThatChoosesIt) {
  struct Case {
    double z;
    int32_t detail;
    const char* name;
  } const cases[] = {{10, 0, "detail0"}, {27, 1, "detail1"}, {44, 2, "detail2"}};
  int32_t lastPixels = 1 << 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene->clear();
    scene->add(12, 0, 100, 0, 0);  // the view's own row's car, out of the way
    scene->add(0, 0, c.z, 35, 9);
    const CameraFrame camera = carscene::lookAt(-1.5, 2.2, 0, 0, 0.6, c.z);
    int32_t detail[Cars_kMaxCars], near[Cars_kMaxCars], shine[Cars_kMaxCars];
    R3DCar_ChooseDetail(carscene::Scene::view(camera), detail, near, shine);
    EXPECT_EQ(detail[1], c.detail);
    const Picture p = draw(camera, c.name);
    float x, y;
    screenOf(camera, at(0, 0.6, c.z), &x, &y);
    const int32_t half = int32_t(2.6 * 330 / c.z) + 4;
    const int32_t n = carPixels(p, int32_t(x) - half, int32_t(y) - half, int32_t(x) + half, int32_t(y) + half);
    EXPECT_GT(n, half * half / 4);
    EXPECT_LT(n, lastPixels);
    lastPixels = n;
    // The car's paint shows at every level.
    EXPECT_GT(hueShare(p, int32_t(x) - half, int32_t(y) - half, int32_t(x) + half, int32_t(y) + half, 150), 0.4);
    const std::string crop = std::string(c.name) + "_close";
    saveCrop(p, int32_t(x) - half, int32_t(y) - half, 2 * half, 2 * half, crop.c_str());
  }
}

TEST_F(CarPictures, WheelsTurnWithTheSpeedAndTheFrontOnesSteer) {
  carObj* car = scene->add(3, 0, 10, 0, 2);
  // From the car's right: the right wheels' discs.
  const CameraFrame side = carscene::lookAt(6, 1.0, 10, 0, 0.4, 10);
  float fx0, fy0, rx0, ry0;
  const R3DCarState* r = R3DCar_State(car->carIndex);
  const FixVec front = {r->model->parts[12].origin.x, r->model->parts[12].origin.y + fx(0.725), r->model->parts[12].origin.z + fx(10)};
  screenOf(side, front, &fx0, &fy0);
  const FixVec rear = {r->model->parts[16].origin.x, r->model->parts[16].origin.y + fx(0.725), r->model->parts[16].origin.z + fx(10)};
  screenOf(side, rear, &rx0, &ry0);
  auto wheelDiff = [&](const Picture& a, const Picture& b, float cx, float cy) {
    int32_t n = 0;
    for (int32_t y = int32_t(cy) - 22; y < int32_t(cy) + 22; y++)
      for (int32_t x = int32_t(cx) - 22; x < int32_t(cx) + 22; x++)
        n += Distance(a.rgb(uint32_t(x), uint32_t(y)), b.rgb(uint32_t(x), uint32_t(y))) > 24;
    return n;
  };
  car->dyn.speed = 0;
  Race_Tick = 4000;
  const Picture still = draw(side, "wheels_still");
  car->dyn.speed = fx(10);
  const Picture turnA = draw(side, "wheels_turning_a");
  Race_Tick++;
  const Picture turnB = draw(side, "wheels_turning_b");
  car->dyn.speed = fx(30);
  const Picture blur = draw(side, "wheels_blur");
  // The spokes move from frame to frame (still, then two turning frames,
  // then the blur), in both wheels alike; the body stays.
  EXPECT_GT(wheelDiff(still, turnA, fx0, fy0), 40);
  EXPECT_GT(wheelDiff(turnA, turnB, fx0, fy0), 40);
  EXPECT_GT(wheelDiff(turnA, turnB, rx0, ry0), 40);
  EXPECT_GT(wheelDiff(turnB, blur, rx0, ry0), 40);
  float bx, by;
  screenOf(side, at(0, 0.9, 10), &bx, &by);
  EXPECT_LT(wheelDiff(turnA, turnB, bx, by), 10);

  // From above, behind and to the left: the front wheels turn with the
  // steering, the rear ones do not.
  car->dyn.speed = 0;
  const CameraFrame above = carscene::lookAt(-3.5, 3.0, 4.5, 0, 0.3, 10.5);
  const Picture straight = draw(above, "steer_straight");
  car->dyn.steerInput = 127;
  const Picture steered = draw(above, "steer_right");
  car->dyn.steerInput = -127;
  const Picture other = draw(above, "steer_left");
  float lx, ly, qx, qy;
  const FixVec leftFront = {r->model->parts[14].origin.x, r->model->parts[14].origin.y + fx(0.725),
                            r->model->parts[14].origin.z + fx(10)};
  const FixVec leftRear = {r->model->parts[18].origin.x, r->model->parts[18].origin.y + fx(0.725),
                           r->model->parts[18].origin.z + fx(10)};
  screenOf(above, leftFront, &lx, &ly);
  screenOf(above, leftRear, &qx, &qy);
  EXPECT_GT(wheelDiff(straight, steered, lx, ly), 30);
  EXPECT_GT(wheelDiff(steered, other, lx, ly), 30);
  EXPECT_LT(wheelDiff(straight, steered, qx, qy), 10);
}

TEST_F(CarPictures, SkidMarksAndSmokeBehindASlidingCar) {
  // A car sliding sideways along z: its rear wheels leave trails and smoke
  // every tick for two seconds, as the car effects ask.
  carObj* car = scene->add(6, 0, 4, 28, 19);
  const FixMatrix o = carscene::heading(28);
  Race_Tick = 5000;
  WheelFx_Reset();
  Particle_Reset();
  for (int32_t t = 0; t < 128; t++) {
    Race_Tick++;
    const double z = 4 + 0.16 * t, x = 0.8 * std::sin(t / 40.0);
    car->body.position = at(x, 0.6, z);
    for (int32_t w = 2; w < 4; w++) {
      const double side = (w == 2 ? -0.7 : 0.7), back = -1.6;
      const FixVec point = {fx(x) + fixmul(fx(side), o.m[0][0]) + fixmul(fx(back), o.m[2][0]), 0,
                            fx(z) + fixmul(fx(side), o.m[0][2]) + fixmul(fx(back), o.m[2][2])};
      WheelFx_AddSkidPoint(car, w, point, 0);
      WheelFx_SpawnParticle(car, w, point, Particle_kSmoke, nullptr);
    }
    Particle_Update();
  }
  EXPECT_GT(SkidMark_Count(), 0);
  EXPECT_GT(Particle_Count(), 10);
  const double z = 4 + 0.16 * 127;
  const CameraFrame camera = carscene::lookAt(-2.5, 3.2, z - 12, 0, 0.2, z - 4);
  const Picture p = draw(camera, "skid_smoke");
  // Dark rubber on the road behind the car (seen alone, the smoke taken
  // away), and pale smoke over it.
  Particle_Reset();
  const Picture marks = draw(camera, "skid_marks");
  const Rgb road = split(kRoad);
  int32_t rubber = 0, smoke = 0;
  int64_t lighter = 0;
  for (int32_t y = 200; y < 480; y++)
    for (int32_t x = 0; x < 640; x++) {
      const Rgb m = split(marks.rgb(uint32_t(x), uint32_t(y)));
      const Rgb c = split(p.rgb(uint32_t(x), uint32_t(y)));
      if (m.r < road.r - 16 && m.g < road.g - 16 && m.b < road.b - 16 && std::abs(m.r - m.b) < 16) {
        rubber++;
        lighter += c.g - m.g;
      }
      const int32_t lo = std::min({c.r, c.g, c.b}), hi = std::max({c.r, c.g, c.b});
      smoke += lo > road.r + 30 && hi - lo < 30;
    }
  EXPECT_GT(rubber, 1500);
  EXPECT_GT(smoke, 1500);
  // The smoke lies over the marks: they show lighter through it.
  EXPECT_GT(lighter / std::max(rubber, 1), 10);
}

TEST_F(CarPictures, SparksFlyFromACarScrapingAWall) {
  // The car runs along a wall at x = 1.3 with its right side against it;
  // the crash task's sparks come at the two contact points (front and rear
  // of its side) as often as the wheel effects take them, and fall behind
  // the car, which is faster than they are.
  carObj* car = scene->add(0, 0.35, 10, 0, 9);
  car->body.velocity = at(0, 0, 26);
  Race_Tick = 7000;
  WheelFx_Reset();
  Particle_Reset();
  for (int32_t t = 0; t < 48; t++) {
    Race_Tick++;
    const double z = 10 - 26.0 / 64 * (47 - t);
    WheelFx_SpawnParticle(car, 0, at(1.28, 0.35, z + 1.6), Particle_kSpark, nullptr);
    WheelFx_SpawnParticle(car, 1, at(1.28, 0.5, z - 1.4), Particle_kSpark2, nullptr);
    Particle_Update();
  }
  ASSERT_GT(Particle_Count(), 6);
  const CameraFrame camera = carscene::lookAt(-1.2, 3.4, 0, 1.0, 0.4, 9);
  const Picture p = draw(camera, "wall_sparks", 1.3);
  auto hotPixels = [](const Picture& q) {
    int32_t n = 0;
    for (int32_t y = 0; y < 480; y++)
      for (int32_t x = 0; x < 640; x++) {
        const Rgb c = split(q.rgb(uint32_t(x), uint32_t(y)));
        n += c.r > 225 && c.g > 170 && c.r > c.b + 30;
      }
    return n;
  };
  // Hot, bright streaks along the wall; without the sparks the same frame
  // has none of them.
  const int32_t hot = hotPixels(p);
  EXPECT_GT(hot, 300);
  Particle_Reset();
  const Picture cold = draw(camera, "wall_nosparks", 1.3);
  EXPECT_LT(hotPixels(cold), hot / 20);
}

}  // namespace
