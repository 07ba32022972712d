// Every camera mode follows the car: the player's car (a box whose back is
// blue, front red, sides green and top yellow) drives along the builder's
// track on grey road, each camera mode moves with it, and the view each one
// gives is drawn through the real driver; the faces that show and where the
// car stands in the picture say where the camera is.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/hud/scene.h"

namespace {

using hudscene::count;

constexpr uint32_t kBack = 0x2040FF, kFront = 0xFF2020, kSide = 0x20C020, kTop = 0xFFE000;

struct Face {
  int32_t corners[4];  // box corners, bit 0 right, bit 1 up, bit 2 front
  FixVec normal;        // in the car's frame
  uint32_t colour;
};
constexpr Face kFaces[6] = {
    {{0, 1, 3, 2}, {0, 0, -kFixOne}, kBack},  {{4, 6, 7, 5}, {0, 0, kFixOne}, kFront},
    {{1, 5, 7, 3}, {kFixOne, 0, 0}, kSide},   {{0, 2, 6, 4}, {-kFixOne, 0, 0}, kSide},
    {{2, 3, 7, 6}, {0, kFixOne, 0}, kTop},    {{0, 4, 5, 1}, {0, -kFixOne, 0}, 0x404040},
};

struct Centroid {
  int32_t n = 0;
  double x = 0, y = 0;
};

class CameraPictures : public hudscene::Scene {
 protected:
  // One polygon of world corners in a colour, into the list when all its
  // corners are ahead of the eye.
  void polygon(const CameraFrame& f, const FixVec world[4], uint32_t colour, std::vector<std::pair<double, PrimPacket*>>* out) {
    void* room = nullptr;
    if (!RenderList_Reserve(&room, int32_t(4 * sizeof(ViewVertex)))) return;
    auto* v = static_cast<ViewVertex*>(room);
    Geom_ProjectVertices(f.viewMatrix, f.viewPosition, 4, world, v);
    double z = 0;
    for (int k = 0; k < 4; k++) {
      if (v[k].z < kFixOne / 2) return;
      z += v[k].z;
    }
    auto* p = RenderList_NewPacket<PrimPoly>(Prim_kPolyQuadTinted);
    if (!p) return;
    p->sidedness = 2;
    for (int k = 0; k < 4; k++) p->vertex[k] = &v[k];
    p->shading = 0xFF000000u | colour;
    out->push_back({z, p});
  }

  // The road around the car and a box on it, far to near.
  RenderNodeList scene(const CameraFrame& f, const FixVec& boxAt, const FixMatrix& boxAxes) {
    std::vector<std::pair<double, PrimPacket*>> polys;
    const int32_t s0 = cars[0].body.tracker.slice;
    for (int32_t s = s0 - 30; s < s0 + 60; s++) {
      FixVec q[4];
      const int32_t a = BW_WrapSlice(s), b = BW_WrapSlice(s + 1);
      const Fixed w = 8 * kOne;
      const FixVec pa = BW_SlicePoint(a), pb = BW_SlicePoint(b), ra = BW_SliceRight(a), rb = BW_SliceRight(b);
      q[0] = {pa.x - fixmul(w, ra.x), pa.y, pa.z - fixmul(w, ra.z)};
      q[1] = {pa.x + fixmul(w, ra.x), pa.y, pa.z + fixmul(w, ra.z)};
      q[2] = {pb.x + fixmul(w, rb.x), pb.y, pb.z + fixmul(w, rb.z)};
      q[3] = {pb.x - fixmul(w, rb.x), pb.y, pb.z - fixmul(w, rb.z)};
      polygon(f, q, (s / 4) & 1 ? 0x505058 : 0x686870, &polys);
    }
    // The box: 1.0 wide each side, 1.2 high, 2.2 long each way.
    const Fixed half[3] = {kOne, 3 * kOne / 5, 11 * kOne / 5};
    FixVec corner[8];
    for (int32_t c = 0; c < 8; c++) {
      const FixVec local = {c & 1 ? half[0] : -half[0], c & 2 ? half[1] : -half[1], c & 4 ? half[2] : -half[2]};
      FixVec r;
      fixvecmat(local, boxAxes, r);
      corner[c] = {boxAt.x + r.x, boxAt.y + r.y, boxAt.z + r.z};
    }
    std::vector<std::pair<double, PrimPacket*>> faces;
    for (const Face& face : kFaces) {
      FixVec n;
      fixvecmat(face.normal, boxAxes, n);
      FixVec centre{0, 0, 0};
      for (int32_t c : face.corners) centre.x += corner[c].x / 4, centre.y += corner[c].y / 4, centre.z += corner[c].z / 4;
      const double toward = double(f.position.x - centre.x) * n.x + double(f.position.y - centre.y) * n.y +
                            double(f.position.z - centre.z) * n.z;
      if (toward <= 0) continue;
      const FixVec q[4] = {corner[face.corners[0]], corner[face.corners[1]], corner[face.corners[2]], corner[face.corners[3]]};
      polygon(f, q, face.colour, &faces);
    }
    // The road first, far to near; the box's faces over it, far to near.
    auto far = [](const auto& a, const auto& b) { return a.first > b.first; };
    std::stable_sort(polys.begin(), polys.end(), far);
    std::stable_sort(faces.begin(), faces.end(), far);
    RenderNodeList list{nullptr, nullptr};
    for (auto* v : {&polys, &faces})
      for (auto& e : *v) list = RenderList_Concat(list, RenderList_Single(e.second));
    return list;
  }

  // The car drives on for ticks 64 Hz ticks at 32 m/s (eight slices a
  // second), the cameras moving each tick.
  void drive(int32_t ticks) {
    for (int32_t t = 0; t < ticks; t++) {
      progress += 1;
      place(0, kStartSlice + progress / 8, 0);
      cars[0].dyn.speed = 32 * kOne;
      Cam_UpdateCameras();
    }
  }

  // The main view as the camera sets it up, with the scene: the car, or a
  // marker 20 ahead of it for the in-car views.
  dx8test::Picture view(const char* name, bool marker = false) {
    const dx8test::Api& a = dx8test::host().api;
    a.window(2);
    a.clearwindow();
    RenderList_Rewind();
    RaceView_gView = {0, 0, {}, 0, 0, 0};
    Cam_ViewStep(0, RaceView_gView);
    FixVec at = cars[0].body.position;
    if (marker) {
      const int32_t s = BW_WrapSlice(cars[0].body.tracker.slice + 5);
      at = BW_SlicePoint(s);
      at.y += kOne;
    }
    Draw_SubmitView(RaceView_gView, scene(RaceView_gView.camera, at, cars[0].body.orientation));
    Cam_ViewStep(2, RaceView_gView);
    a.flushwindow();
    dx8test::Picture p = dx8test::Read();
    dx8test::Save(p, name);
    return p;
  }

  static Centroid centroid(const dx8test::Picture& p) {
    Centroid c;
    for (uint32_t y = 0; y < p.height; y++)
      for (uint32_t x = 0; x < p.width; x++) {
        const uint32_t px = p.rgb(x, y);
        for (uint32_t k : {kBack, kFront, kSide, kTop})
          if (dx8test::Distance(px, k) <= 30) {
            c.n++, c.x += x, c.y += y;
            break;
          }
      }
    if (c.n) c.x /= c.n, c.y /= c.n;
    return c;
  }
  static int32_t faces(const dx8test::Picture& p, uint32_t colour) { return count(p, colour, 0, 0, 640, 480, 30); }

  int32_t progress = 0;
};

TEST_F(CameraPictures, EveryModeFollowsTheCar) {
  struct Case {
    int32_t mode;
    bool lookBehind;
    const char* name;
    uint32_t shows, hides;  // a face the camera sees and one it does not (0: no test)
  };
  const Case cases[] = {
      {Cam_kChase, false, "camera_chase", kBack, kFront},
      {Cam_kChase, true, "camera_chase_looking_back", kFront, kBack},
      {Cam_kNearChase, false, "camera_near_chase", kBack, kFront},
      {Cam_kOrbit, false, "camera_orbit", 0, 0},
      {Cam_kTrackSpot, false, "camera_track_spot", 0, 0},
      {Cam_kTrackMoving, false, "camera_track_moving", 0, 0},
      {Cam_kSideChase, false, "camera_side_chase", kSide, kFront},
      {Cam_kOverhead, false, "camera_overhead", kTop, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cam_gLookBehind[0] = c.lookBehind;
    Cam_SetMode(0, c.mode);
    if (c.mode == Cam_kTrackMoving) Cam_PlaceTrackSideCamera(0);
    // Two seconds on the move, then a second more: the car stays in view.
    for (int32_t pass = 0; pass < 2; pass++) {
      drive(pass == 0 ? 128 : 64);
      const dx8test::Picture p = view(pass == 0 ? c.name : (std::string(c.name) + "_later").c_str());
      const Centroid at = centroid(p);
      EXPECT_GT(at.n, 300) << "the car is in the picture";
      EXPECT_NEAR(at.x, 320, 110);
      EXPECT_NEAR(at.y, 270, 130);
      if (c.shows) {
        EXPECT_GT(faces(p, c.shows), 150);
      }
      if (c.hides) {
        EXPECT_EQ(faces(p, c.hides), 0);
      }
    }
  }
  Cam_gLookBehind[0] = 0;
}

TEST_F(CameraPictures, TheInCarViewLooksDownTheRoad) {
  Cam_SetMode(0, Cam_kInCarPlain);
  drive(64);
  const dx8test::Picture p = view("camera_in_car", true);
  const Centroid at = centroid(p);
  EXPECT_GT(at.n, 100) << "the marker ahead";
  EXPECT_NEAR(at.x, 320, 60);
  // The road fills the lower half.
  EXPECT_GT(count(p, 0x505058, 0, 300, 640, 480, 30) + count(p, 0x686870, 0, 300, 640, 480, 30), 640 * 100);
}

TEST_F(CameraPictures, CyclingRunsThroughTheRacingCameras) {
  // The start camera (no script on this track) gives way to the preferred
  // mode, then the key cycles 1, 2, 3 and back to 1.
  DashHUD_gConfig.cameraMode = 1;
  drive(2);
  ASSERT_EQ(gCamContexts[0].mode, 1);
  const int32_t sequence[] = {2, 3, 1, 2};
  const char* names[] = {"cycle_2", "cycle_3", "cycle_1", "cycle_2_again"};
  for (int32_t i = 0; i < 4; i++) {
    Cam_CycleMode(0);
    EXPECT_EQ(gCamContexts[0].mode, sequence[i]);
    drive(96);
    const dx8test::Picture p = view(names[i], sequence[i] == 1);
    EXPECT_GT(centroid(p).n, 100) << names[i];
  }
}

TEST_F(CameraPictures, TheFinishCameraStaysWithTheCar) {
  Cam_SetMode(0, Cam_kSideChase);
  drive(96);
  cars[0].status = 2;
  drive(1);
  ASSERT_EQ(gCamContexts[0].mode, Cam_kFinish);
  const Centroid before = centroid(view("camera_finish"));
  drive(64);
  const Centroid after = centroid(view("camera_finish_later"));
  EXPECT_GT(after.n, 300);
  EXPECT_NEAR(after.x, before.x, 40);
  EXPECT_NEAR(after.y, before.y, 40);
}

}  // namespace
