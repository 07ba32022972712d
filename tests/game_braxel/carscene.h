// A small scene of cars for the car renderer's tests: real car objects of
// the chosen types standing on a flat road at y = 0, their models from the
// demo car models in a car archive and their art from the demo car art,
// built by the renderer's own car set-up, and a camera frame placed in the
// render view's record the way the camera fills it.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/braxel/carmodel.h"
#include "game/braxel/carpaint.h"
#include "game/braxel/carrender.h"
#include "game/braxel/depthsort.h"
#include "game/braxel/renderlist.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "lib/sys/mem.h"
#include "tools/lib/bigwriter.h"
#include "tools/lib/carart.h"
#include "tools/lib/carmodel.h"

namespace carscene {

inline int32_t fx(double v) { return int32_t(std::lround(v * 65536.0)); }
inline FixVec at(double x, double y, double z) { return {fx(x), fx(y), fx(z)}; }

// The frame of a camera at eye looking at target, y up: rows right, up,
// forward; the view matrix its transpose.
inline CameraFrame lookAt(double ex, double ey, double ez, double tx, double ty, double tz) {
  double f[3] = {tx - ex, ty - ey, tz - ez};
  const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  for (double& c : f) c /= fl;
  // right = up x forward, up = forward x right (x right, y up, z ahead).
  double r[3] = {f[2], 0, -f[0]};
  const double rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
  for (double& c : r) c /= rl;
  const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
  CameraFrame c{};
  c.position = at(ex, ey, ez);
  for (int32_t k = 0; k < 3; k++) {
    c.orientation.m[0][k] = fx(r[k]);
    c.orientation.m[1][k] = fx(u[k]);
    c.orientation.m[2][k] = fx(f[k]);
  }
  fixmattranspose(c.orientation, c.viewMatrix);
  const FixVec minus = {wrapneg(c.position.x), wrapneg(c.position.y), wrapneg(c.position.z)};
  fixvecmat(minus, c.viewMatrix, c.viewPosition);
  return c;
}

// The orientation of a car heading yaw degrees from +z toward +x.
inline FixMatrix heading(double yaw) {
  const double a = yaw * 3.14159265358979323846 / 180.0;
  FixMatrix m{};
  m.m[0][0] = fx(std::cos(a)), m.m[0][2] = fx(-std::sin(a));
  m.m[1][1] = 65536;
  m.m[2][0] = fx(std::sin(a)), m.m[2][2] = fx(std::cos(a));
  return m;
}

// The packets the depth buckets hold, head to tail; the buckets cleared.
inline std::vector<PrimPacket*> bucketed() {
  RenderNodeList list;
  Risk_Link(&list);
  std::vector<PrimPacket*> out;
  for (PrimPacket* p = list.head; p; p = p == list.tail ? nullptr : p->next) out.push_back(p);
  Risk_Clear();
  return out;
}

class Scene {
 public:
  Scene() {
    if (!lowmemadr) initmemmanlimit(2000, 64 << 20);
    std::string error;
    buildbigfile(BigForm::bigf, carmodel::demoEntries(), &archive, &error);
    Cars_UseCarData(archive.data(), int32_t(archive.size()));
    arena.resize(size_t(RenderList_kArenaBytes));
    RenderList_UseArena(arena.data(), int32_t(arena.size()));
    Risk_Alloc();
    saved = GameSetup_gData;
    GameSetup_gData = GameSetup{};
    Race_Tick = 2000;
    CarIO_AllocPixMaps();
    R3DCar_InitModelCache();
  }
  ~Scene() {
    clear();
    R3DCar_FreeModels();
    Trnf_FreeAll();
    CarIO_FreePixMaps();
    Risk_Free();
    RenderList_UseArena(nullptr, 0);
    Cars_FreeCarData();
    for (void*& a : art)
      if (a) freemem(a), a = nullptr;
    GameSetup_gData = saved;
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A car of the type at the position (its centre, 0.6 over the road),
  // heading yaw degrees, in paint index paint; an object (no set-up entry)
  // when object is set.
  carObj* add(int32_t type, double x, double z, double yaw = 0, int32_t paint = 0, bool object = false) {
    const int32_t i = gNumCarObjs;
    carObj* c = &cars[i];
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    GameSetupCar& s = GameSetup_gData.cars[i];
    s.carType = type;
    s.Colour = paint;
    c->typeRecord = &s;
    c->carIndex = i;
    c->flags = object ? Cars_kSmackable : Cars_kRacer;
    c->body.index = i | (object ? 0x200 : 0x100);
    c->body.active = 1;
    c->body.position = at(x, 0.6, z);
    c->body.orientation = heading(yaw);
    Math_Identity(c->body.roadFrame);
    c->body.roadPoint = at(x, 0, z);
    c->body.upDotNormal = 65536;
    c->body.halfHeight = fx(0.6);
    if (!object) GameSetup_gData.NUMCARS = i + 1;
    if (!art[type]) {
      const std::vector<uint8_t> file = carart::file(type);
      art[type] = allocmem("art", int32_t(file.size()), 0);
      std::memcpy(art[type], file.data(), file.size());
    }
    Cars_gCarArt[i] = art[type];
    gCarObjs[i] = c;
    gNumCarObjs = i + 1;
    R3DCar_BuildCarModel(c);
    return c;
  }

  void clear() {
    for (int32_t i = 0; i < gNumCarObjs; i++) {
      R3DCar_FreeCarNodes(gCarObjs[i]);
      gCarObjs[i] = nullptr;
      Cars_gCarArt[i] = nullptr;
    }
    gNumCarObjs = 0;
  }

  // The render view of the main 3D view with the camera placed.
  static RenderView view(const CameraFrame& camera, int32_t kind = 0) {
    RenderView v = RaceView_gView;
    v.kind = kind;
    v.row = 0;
    v.camera = camera;
    return v;
  }

  carObj cars[Cars_kMaxCars] = {};
  std::vector<uint8_t> archive, arena;
  void* art[carart::kArtTypes] = {};
  GameSetup saved;
};

}  // namespace carscene
