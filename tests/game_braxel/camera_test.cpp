// The cameras: mode cycling, the mode in effect and the mirror, the moving
// track-side camera's bands, the frames of a view (mirror, mirrored track,
// listener), the look-at, the wall correction, and the crash, reset, pause
// and finish cameras, on a car of the builder's track.
#include "game/braxel/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/game_braxel/camerafixture.h"

namespace {

using CameraTest = CameraCarTest;

TEST_F(CameraTest, CyclingFollowsTheNextModeTables) {
  struct Case {
    int32_t comm, mode, finished, next;
  };
  const Case cases[] = {
      {0, 1, 0, 2},  {0, 2, 0, 3},  {0, 3, 0, 1},  // never 0, which only setting reaches
      {0, 4, 0, 5},  {0, 5, 0, 6},  {0, 6, 0, 7},  {0, 7, 0, 1}, {0, 8, 0, 1},
      {0, 12, 0, 6}, {4, 12, 0, 1},  // a linked race leaves the finish camera for mode 1
      {1, 3, 1, 4},  {1, 7, 1, 1},  {1, 8, 1, 4},  // split screen, this row's car finished
      {1, 3, 0, 1},  {0, 11, 0, 11},  // the start camera is not left by the key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "comm " << c.comm << " mode " << c.mode << " finished " << c.finished);
    GameSetup_gData.commMode = c.comm;
    gCamContexts[0].split = c.comm == GameSetup_kSplitScreen;
    gCamContexts[0].mode = uint8_t(c.mode);
    gCamContexts[0].smoothing = 0;
    car.status = c.finished ? 2 : 0;
    Cam_CycleMode(0);
    EXPECT_EQ(gCamContexts[0].mode, c.next);
    EXPECT_EQ(gCamContexts[0].smoothing, c.mode == 11 ? 0 : 50);
  }
  // Outside split screen a new mode below 4 is kept for the next race.
  GameSetup_gData.commMode = 0;
  gCamContexts[0].split = 0;
  gCamContexts[0].mode = 1;
  Cam_CycleMode(0);
  EXPECT_EQ(DashHUD_gConfig.cameraMode, 2);
  gCamContexts[0].mode = 3;
  Cam_CycleMode(0);
  EXPECT_EQ(DashHUD_gConfig.cameraMode, 1);
}

TEST_F(CameraTest, KeysHeldAtTheResetAddTheOrbitAndOverheadModes) {
  struct Case {
    bool c, b;
    int32_t after3, after7;
  };
  const Case cases[] = {{false, false, 0, 0}, {true, false, 4, 0}, {false, true, 8, 0}, {true, true, 4, 8}};
  for (const Case& k : cases) {
    keydowntable[0x36] = 1;
    keydowntable[0x2E] = k.c;
    keydowntable[0x30] = k.b;
    Cam_ResetCameras();
    EXPECT_EQ(Cam_gNextMode[0][3], k.after3) << k.c << k.b;
    EXPECT_EQ(Cam_gNextMode[0][7], k.after7) << k.c << k.b;
  }
  // Without the right shift nothing is added.
  keydowntable[0x36] = 0;
  Cam_ResetCameras();
  EXPECT_EQ(Cam_gNextMode[0][3], 0);
}

TEST_F(CameraTest, TheModeInEffectAndTheMirror) {
  struct Case {
    int32_t mode, look, crash, hold, paused;
    int32_t effective, mirror;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 9, 0}, {1, 1, 0, 0, 0, 1, 0},  // looking back hides the mirror
      {3, 0, 0, 0, 0, 3, 1}, {4, 0, 0, 0, 0, 4, 0}, {2, 0, 5, 0, 0, 9, 0},  // crash
      {2, 0, 0, 20, 0, 9, 0},                                               // reset
      {2, 0, 0, 0, 1, 9, 0},                                                // pause
  };
  for (const Case& c : cases) {
    gCamContexts[0].mode = uint8_t(c.mode);
    Cam_gLookBehind[0] = c.look;
    car.crashTimer = c.crash;
    car.dyn.holdTicks = c.hold;
    Race_PausedFlag = c.paused;
    EXPECT_EQ(Cam_EffectiveMode(0), c.effective) << c.mode << c.look << c.crash << c.hold << c.paused;
    EXPECT_EQ(Cam_ShowsRearMirror(0), c.mirror) << c.mode << c.look << c.crash << c.hold << c.paused;
  }
}

TEST_F(CameraTest, TheMovingTrackSideCameraTakesItsBandFromTheSpeed) {
  struct Case {
    double speed;
    int32_t band, ahead;  // slices from the car
  };
  const Case cases[] = {{3, 0, -3},  {5, 0, 3},    {10.5, 1, 3}, {12, 1, 3},   {15, 1, 5},
                        {39, 2, 5},  {139, 6, 7},  {141, 7, 3},   {150, 7, 5},  {170, 7, 7}};
  for (const Case& c : cases) {
    car.dyn.speed = Fixed(c.speed * 65536);
    Cam_PlaceTrackSideCamera(0);
    const TrackSideState& st = Cam_gTrackSide[0];
    EXPECT_EQ(st.band, c.band) << c.speed;
    EXPECT_EQ(st.slice, BW_WrapSlice(kStartSlice + c.ahead)) << c.speed;
    EXPECT_EQ(st.step, 0);
  }
  // At band 1 the camera moves a slice every 32 ticks; far behind the car
  // it is put ahead of it again.
  car.dyn.speed = 12 * kOne;
  Cam_SetMode(0, Cam_kTrackMoving);
  Cam_PlaceTrackSideCamera(0);
  for (int32_t t = 0; t < 31; t++) Cam_UpdateCameras();
  EXPECT_EQ(Cam_gTrackSide[0].slice, kStartSlice + 3);
  Cam_UpdateCameras();
  EXPECT_EQ(Cam_gTrackSide[0].slice, kStartSlice + 4);
  place(kStartSlice + 20, 0);
  for (int32_t t = 0; t < 32; t++) Cam_UpdateCameras();
  EXPECT_EQ(Cam_gTrackSide[0].slice, kStartSlice + 23);
  // The camera rides above the road near the car.
  const double d = length(minus(gCamContexts[0].position, car.body.position));
  EXPECT_GT(d, 3.0);
  EXPECT_LT(d, 30.0);
}

TEST_F(CameraTest, TheInCarViewItsMirrorAndTheMirroredTrack) {
  Cam_SetMode(0, Cam_kInCarPlain);
  Cam_UpdateCameras();
  CameraFrame view, mirror, flipped;
  Cam_ComputeRenderFrame(0, &view, 0);
  Cam_ComputeRenderFrame(0, &mirror, 1);
  // The eye 0.6 up in the car, looking along it; the mirror from the same
  // eye, its right and forward the car's reversed.
  EXPECT_NEAR(length(minus(view.position, car.body.position)), 0.6, 0.01);
  EXPECT_EQ(mirror.position.x, view.position.x);
  EXPECT_EQ(mirror.position.z, view.position.z);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(mirror.orientation.m[0][k], -car.body.orientation.m[0][k]);
    EXPECT_EQ(mirror.orientation.m[1][k], car.body.orientation.m[1][k]);
    EXPECT_EQ(mirror.orientation.m[2][k], -car.body.orientation.m[2][k]);
  }
  // The view matrix is the orientation turned over; the eye in view space
  // is at the origin.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(view.viewMatrix.m[i][j], view.orientation.m[j][i]);
  FixVec eye;
  fixvecmat(view.position, view.viewMatrix, eye);
  EXPECT_NEAR(eye.x + view.viewPosition.x, 0, 8);
  EXPECT_NEAR(eye.z + view.viewPosition.z, 0, 8);
  // On a mirrored track the picture's right is the other way; the listener
  // hears the world as it is.
  GameSetup_gData.MIRRORED = 1;
  Cam_ComputeRenderFrame(0, &flipped, 0);
  CameraFrame listener;
  Cam_ComputeListenerFrame(0, &listener, 0);
  GameSetup_gData.MIRRORED = 0;
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(flipped.orientation.m[0][k], -view.orientation.m[0][k]);
    EXPECT_EQ(flipped.orientation.m[2][k], view.orientation.m[2][k]);
    EXPECT_EQ(listener.orientation.m[0][k], car.body.orientation.m[0][k]);
  }
}

TEST_F(CameraTest, TheShakeFollowsTheBodyButNotTheListener) {
  Cam_SetMode(0, Cam_kInCarPlain);
  Cam_UpdateCameras();
  car.bodyPitch = 0x800;
  car.bodyRoll = 0x1000;
  CameraFrame view, listener;
  Cam_ComputeRenderFrame(0, &view, 0);
  Cam_ComputeListenerFrame(0, &listener, 0);
  // The view dips with the body and the camera's -5 degrees (the track's
  // byte vectors are a little short of unit length); the listener keeps
  // the car's own axes.
  const FixVec forward = row(car.body.orientation, 2);
  // 0x800 of the body's pitch (11.25 degrees) and the camera's -910 (-5).
  const double turn = (0x800 - 910) / 65536.0 * 2 * M_PI;
  EXPECT_NEAR(dot(row(view.orientation, 2), forward) / dot(forward, forward), std::cos(turn), 0.002);
  for (int k = 0; k < 3; k++) EXPECT_EQ(listener.orientation.m[2][k], car.body.orientation.m[2][k]);
}

TEST_F(CameraTest, TheChaseAndOverheadCamerasLookAtTheCar) {
  struct Case {
    int32_t mode;
    double nearest, farthest;
  };
  const Case cases[] = {{Cam_kChase, 5, 13}, {Cam_kNearChase, 4, 7}, {Cam_kOrbit, 5.5, 7}, {Cam_kSideChase, 4, 6},
                        {Cam_kOverhead, 14, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Cam_SetMode(0, c.mode);
    for (int32_t t = 0; t < 120; t++) Cam_UpdateCameras();
    CameraFrame f;
    Cam_ComputeRenderFrame(0, &f, 0);
    const FixVec to = minus(car.body.position, f.position);
    const double d = length(to);
    EXPECT_GT(d, c.nearest);
    EXPECT_LT(d, c.farthest);
    // Forward at the car but for the look-at's pitch (42 of 1024 a turn,
    // about 14.8 degrees up in the chase modes).
    const double pitch = c.mode == Cam_kChase || c.mode == Cam_kNearChase ? 42.0 / 1024 * 2 * M_PI : 0;
    EXPECT_NEAR(dot(row(f.orientation, 2), to) / d, std::cos(pitch), 0.02);
    // The rows stay a rotation.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(length(row(f.orientation, i)), 1.0, 0.01);
    EXPECT_NEAR(dot(row(f.orientation, 0), row(f.orientation, 1)), 0.0, 0.01);
  }
}

TEST_F(CameraTest, LookingBehindPutsTheChaseCameraInFrontOfTheCar) {
  Cam_SetMode(0, Cam_kChase);
  for (int32_t t = 0; t < 60; t++) Cam_UpdateCameras();
  const FixVec forward = row(car.body.orientation, 2);
  EXPECT_LT(dot(minus(gCamContexts[0].position, car.body.position), forward), -4.0);
  Cam_gLookBehind[0] = 1;
  Cam_UpdateCameras();  // at once, without the smoothing
  EXPECT_GT(dot(minus(gCamContexts[0].position, car.body.position), forward), 4.0);
}

TEST_F(CameraTest, AWallBesideTheRoadPullsTheCameraBackOverIt) {
  // A slice with a wall on its right.
  int32_t s = -1;
  for (int32_t i = 0; i < gNumTrackSlices && s < 0; i++)
    if ((gTrackSlices[i].sides & 0x0F) == 1 && gTrackSlices[i].rightExtent) s = i;
  ASSERT_GE(s, 0);
  place(s, 0);
  Cam_SetMode(0, Cam_kInCarPlain);  // corrections on, no ground correction
  CamContext& c = gCamContexts[0];
  c.shake = 0;
  c.lookAtCar = 0;
  c.correctPosition = 1;
  const FixVec origin = BW_SlicePoint(s), n = BW_SliceRight(s), up = BW_SliceUp(s);
  const double R = gTrackSlices[s].rightExtent / 256.0;
  auto at = [&](double lateral, double height) {
    return FixVec{origin.x + Fixed(lateral * n.x) + Fixed(height * up.x), origin.y + Fixed(lateral * n.y) + Fixed(height * up.y),
                  origin.z + Fixed(lateral * n.z) + Fixed(height * up.z)};
  };
  // One unit past the edge: worked out from the road frame's numbers.
  const double n1 = length(n);
  double x = (R + 1.0) * n1 * n1, e = R;
  const bool shifted = e < 3.5;
  if (shifted) x += 3.5, e += 3.5;
  const double k = x - e + 3.5, m = (x + 1.0 / k - e + 1.5) / x;
  double x2 = x - m * x;
  if (shifted) x2 -= 3.5;
  const double y2 = 2.0 * length(up) * length(up) + 3.0 * m;
  c.position = at(R + 1.0, 2.0);
  CameraFrame f;
  Cam_ComputeRenderFrame(0, &f, 0);
  const FixVec rel = minus(f.position, origin);
  EXPECT_NEAR(dot(rel, n), x2 * n1 * n1, 0.05);
  EXPECT_NEAR(dot(rel, up), y2 * length(up) * length(up), 0.05);
  // Far beyond the wall (more than 6 past the edge) the camera stays.
  c.position = at(R + 7.0, 2.0);
  Cam_ComputeRenderFrame(0, &f, 0);
  EXPECT_EQ(f.position.x, c.position.x);
  EXPECT_EQ(f.position.z, c.position.z);
}

TEST_F(CameraTest, CrashResetAndPauseCameras) {
  Cam_SetMode(0, Cam_kChase);
  for (int32_t t = 0; t < 60; t++) Cam_UpdateCameras();
  CamContext& c = gCamContexts[0];
  // Crash: 0.05 of the way to 4 above the car, looking at it.
  car.crashTimer = 100;
  const FixVec before = c.position;
  const FixVec target = {car.body.position.x, car.body.position.y + 4 * kOne, car.body.position.z};
  Cam_UpdateCameras();
  EXPECT_NEAR(length(minus(c.position, before)), 0.05 * length(minus(target, before)), 0.01);
  EXPECT_EQ(c.lookAtCar, 1);
  car.crashTimer = 0;
  // Reset: an orbit at radius 6 whose angle runs down with the counter,
  // on the side the slice's parity gives.
  car.dyn.holdTicks = 48;
  Cam_UpdateCameras();
  EXPECT_EQ(c.orbitAngle, 0);
  car.dyn.holdTicks = 24;
  Cam_UpdateCameras();
  EXPECT_EQ(c.orbitAngle, -128);
  const FixVec rel = minus(c.position, car.body.position);
  EXPECT_NEAR(std::hypot(dot(rel, row(car.body.orientation, 0)), dot(rel, row(car.body.orientation, 2))), 6.0, 0.1);
  car.dyn.holdTicks = 0;
  // Pause: 6 a frame by itself (backwards for -1), by the step in manual.
  Race_PausedFlag = 1;
  c.orbitAngle = 100;
  Cam_UpdateCameras();
  EXPECT_EQ(c.orbitAngle, 106);
  Cam_gPausedTurn = -1;
  Cam_UpdateCameras();
  EXPECT_EQ(c.orbitAngle, 100);
  Cam_gPausedManual = 1;
  Cam_UpdateCameras();
  EXPECT_EQ(c.orbitAngle, 99);
  Cam_gPausedTurn = 0;
  Cam_UpdateCameras();
  EXPECT_EQ(c.orbitAngle, 99);
  EXPECT_EQ(Cam_EffectiveMode(0), Cam_kOther);
}

TEST_F(CameraTest, TheFinishCameraTakesOverWhenTheCarFinishes) {
  // No track scripts here: the start camera hands over to the preferred
  // mode at once, the finish camera keeps its place by the car.
  DashHUD_gConfig.cameraMode = 3;
  Cam_UpdateCameras();
  EXPECT_EQ(gCamContexts[0].mode, 3);
  Cam_SetMode(0, Cam_kChase);
  for (int32_t t = 0; t < 60; t++) Cam_UpdateCameras();
  car.status = 2;
  Cam_UpdateCameras();
  EXPECT_EQ(gCamContexts[0].mode, Cam_kFinish);
  EXPECT_EQ(gCamContexts[0].finished, 1);
  EXPECT_EQ(DashHUD_gConfig.cameraMode, 2) << "the mode raced in is kept";
  const FixVec offset = minus(gCamContexts[0].position, car.body.position);
  place(kStartSlice + 6, 0);
  Cam_UpdateCameras();
  EXPECT_NEAR(length(minus(minus(gCamContexts[0].position, car.body.position), offset)), 0, 0.01);
}

}  // namespace
