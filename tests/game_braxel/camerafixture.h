// A car on the builder's figure-eight track for the camera tests: the track
// loaded through its files, one human car placed on a slice facing along
// the road, and the cameras reset on it.
#pragma once

#include <cmath>

#include "game/braxel/camera.h"
#include "game/braxel/dashhud.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "lib/sys/keyboard.h"
#include "tests/game_common/trackfixture.h"

// A car on slice s at a lateral offset, facing along the road, its road
// frame the slice's.
inline void placeCar(carObj& car, int32_t s, Fixed lateral) {
  s = BW_WrapSlice(s);
  const FixVec r = BW_SliceRight(s), u = BW_SliceUp(s), f = BW_SliceForward(s), p = BW_SlicePoint(s);
  car.body.position = {p.x + fixmul(lateral, r.x), p.y + kFixOne / 2, p.z + fixmul(lateral, r.z)};
  car.body.orientation = {{{r.x, r.y, r.z}, {u.x, u.y, u.z}, {f.x, f.y, f.z}}};
  car.body.roadFrame = car.body.orientation;
  BW_InitTracker(s, &car.body.tracker);
  BW_UpdateTracker(car.body.position, &car.body.tracker, 0);
}

class CameraCarTest : public TrackWorldTest {
 protected:
  static constexpr Fixed kOne = kFixOne;

  void SetUp() override {
    TrackWorldTest::SetUp();
    ASSERT_TRUE(load(figureEightTrack()));
    entry = GameSetupCar{};
    car = carObj{};
    car.typeRecord = &entry;
    car.flags = Cars_kRacer | Cars_kHuman;
    car.body.upDotNormal = kOne;
    car.body.halfHeight = kOne / 2;
    car.body.halfLength = 2 * kOne;
    place(kStartSlice, 0);
    gHumanCars[0] = &car;
    gNumHumanCars = 1;
    Cam_ResetCameras();
  }
  void TearDown() override {
    gHumanCars[0] = nullptr;
    gNumHumanCars = 0;
    for (CamContext& c : gCamContexts) c = CamContext{};
    Cam_gLookBehind[0] = Cam_gLookBehind[1] = 0;
    Cam_gPausedTurn = Cam_gPausedManual = Cam_gCameraOnly = 0;
    for (auto& k : keydowntable) k = 0;
    DashHUD_gConfig = HudConfig{};
    Race_PausedFlag = 0;
    Replay_State = Replay_kRecording;
    TrackWorldTest::TearDown();
  }

  void place(int32_t s, Fixed lateral) { placeCar(car, s, lateral); }

  static double length(const FixVec& v) {
    const double x = v.x / 65536.0, y = v.y / 65536.0, z = v.z / 65536.0;
    return std::sqrt(x * x + y * y + z * z);
  }
  static FixVec minus(const FixVec& a, const FixVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  static double dot(const FixVec& a, const FixVec& b) {
    return (double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z) / 65536.0 / 65536.0;
  }
  static FixVec row(const FixMatrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

  static constexpr int32_t kStartSlice = 40;
  GameSetupCar entry{};
  carObj car{};
};
