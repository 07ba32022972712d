#include "game/braxel/carrender.h"

#include <cstring>

#include "game/braxel/carpaint.h"
#include "game/braxel/depthsort.h"
#include "game/braxel/geometry.h"
#include "game/braxel/particle.h"
#include "game/braxel/raceview.h"
#include "game/braxel/renderlist.h"
#include "game/common/bworld.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/newton.h"
#include "game/common/race.h"

namespace {

R3DCarState gCars[Cars_kMaxCars] = {};

// ---- Material sets: per part, its shine mode, its place in the car's
// painter's order and the view angles from which it is hidden ----------------

constexpr int32_t kRows = 26;
constexpr uint8_t kLayers[2][kRows] = {
    {9, 18, 10, 15, 16, 11, 12, 13, 14, 20, 19, 17, 5, 1, 6, 2, 7, 3, 8, 4, 3, 4, 2, 1, 2, 1},
    {5, 14, 26, 11, 12, 7, 8, 9, 10, 25, 6, 13, 21, 1, 22, 2, 23, 3, 24, 4, 2, 3, 4, 1, 2, 1},
};
constexpr uint8_t kShine[6][kRows] = {
    {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0},
    {0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0},
    {0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0},
    {0, 2, 0, 2, 2, 2, 2, 2, 2, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0},
    {2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0},
};
// Set 0's hide boxes (16-bit angles: low x, high x, low y, high y); the
// other rows and sets never hide.
struct HideRow {
  int32_t part;
  int32_t box[4];
};
constexpr HideRow kHide[] = {
    {3, {-13824, 13824, -32256, 32256}}, {4, {16384, 32256, -32256, 32256}},  {5, {-1024, 28160, -32256, 32256}},
    {6, {-28160, 1024, -32256, 32256}},  {12, {-2048, 32256, -32256, 32256}}, {13, {-2048, 25600, -32256, -2560}},
    {14, {-32256, 2048, -32256, 32256}}, {15, {-25600, 2048, -32256, -2560}}, {16, {-2048, 32256, -32256, 32256}},
    {17, {-2048, 32256, -32256, -2560}}, {18, {-32256, 2048, -32256, 32256}}, {19, {-32256, 2048, -32256, -2560}},
};

int32_t materialSet(int32_t type) {
  switch (type) {
    case 1:
    case 9:
    case 13: return 4;
    case 4: return 1;
    case 5: return 2;
    case 11:
    case 14: return 5;
    case 12: return 3;
    default: return 0;
  }
}

// Row k of the type's set into part k, then the part onto the node.
void attach(TrnfNode* node, CarModel* m, int32_t k) {
  if (!node || k >= kRows) return;
  GeomPart& p = m->parts[k];
  const int32_t set = materialSet(m->type);
  p.layer = kLayers[set == 1 ? 1 : 0][k];
  p.hide[0] = 2 * kFixOne, p.hide[1] = p.hide[2] = p.hide[3] = 0;
  if (set == 0)
    for (const HideRow& h : kHide)
      if (h.part == k) std::memcpy(p.hide, h.box, sizeof p.hide);
  const uint8_t info[2] = {kShine[set][k], 0};
  Trnf_AttachPart(node, &p, info);
}

// ---- Reading the car --------------------------------------------------------------

int32_t typeOf(const carObj* car) { return Cars_CarType(car); }
Fixed absFixed(Fixed v) { return v < 0 ? wrapneg(v) : v; }
int32_t clampTo(int32_t v, int32_t lim) { return v < -lim ? -lim : (v > lim ? lim : v); }
FixVec sub(const FixVec& a, const FixVec& b) { return {wrapsub(a.x, b.x), wrapsub(a.y, b.y), wrapsub(a.z, b.z)}; }
Fixed dot(const FixVec& a, const Fixed* row) {
  return wrapadd(wrapadd(fixmul(a.x, row[0]), fixmul(a.y, row[1])), fixmul(a.z, row[2]));
}
bool finishedSlow(const carObj* c) { return c->status == 2 && absFixed(c->dyn.speed) < 2 * kFixOne; }
// The lock flags of the wheels: the rear ones lock under the handbrake;
// either pair locks while it slides.
bool frontLocked(const carObj* c) { return (c->dyn.skidAxles & 1) != 0; }
bool rearLocked(const carObj* c) { return c->dyn.wheelLock || (c->dyn.skidAxles & 2) != 0; }

// ---- The moving parts -------------------------------------------------------------

void bodyMotion(TrnfNode* self, intptr_t arg) {
  R3DCarState& d = gCars[arg];
  const carObj* c = d.car;
  if (!c) return;
  int32_t pitch = clampTo(c->bodyPitch, 0x4000);
  const int32_t roll = clampTo(c->bodyRoll, 19660);
  if (finishedSlow(c)) pitch = 0;
  FixMatrix rz, rx;
  fixmatrotz(rz, roll);
  fixmatrotx(rx, pitch);
  fixmatmul(rz, rx, self->localOrientation);
  CarModel* m = d.model;
  for (int32_t i = 0; i < m->brakeCount; i++) m->brake[i]->frame = c->dyn.brakeInput ? 1 : 0;
  int32_t front = R3DCar_SpinFrame(c->dyn.speed, Race_Tick), rear = front;
  if (rearLocked(c)) rear = 3;
  if (frontLocked(c)) front = 3;
  if (finishedSlow(c)) d.stopMask = 3;
  if (d.stopMask & 1) front = 0;
  if (d.stopMask & 2) rear = 0;
  for (int32_t w = 0; w < 4; w++)
    if (GeomPolygon* t = m->tread[w]) t->frame = uint8_t(w < 2 ? front : rear);
}

// Once a race tick: the wheel's vertical jiggle.
void bounce(TrnfNode* self, R3DCarState& d, int32_t pair) {
  const carObj* c = d.car;
  if (d.bounceTick[pair] != Race_Tick) {
    d.bounceTick[pair] = Race_Tick;
    Fixed w = c->suspensionFactor;
    if (absFixed(c->dyn.sideSpeed) > 44 * kFixOne && w < 9830) w = 9830;  // sliding hard: 0.15
    if ((pair < 2 ? frontLocked(c) : rearLocked(c)) && w < 45875) w = 45875;  // 0.7
    Fixed lift = 0;
    if (w >= 655) {
      const Fixed yaw = absFixed(c->dyn.localSpin.y) + 655;
      lift = yaw < 2621 ? yaw : 2621;  // at most 0.04
    }
    const int32_t span = (w >> 4) + 1;
    Fixed jiggle = Fixed(int64_t(Particle_Random()) * span >> 15);
    if (Particle_Random() & 1) jiggle = wrapneg(jiggle);
    d.bounce[pair] = wrapsub(jiggle, lift);
  }
  self->offset.y = d.bounce[pair];
}

void steering(TrnfNode* self, intptr_t arg) {
  R3DCarState& d = gCars[arg & 0xFF];
  const int32_t pair = int32_t(arg >> 8);
  const carObj* c = d.car;
  if (!c) return;
  const int32_t steer = c->dyn.steerInput;
  int32_t a = 42;
  if (typeOf(c) != 4 && steer != 0) {
    // Seen from near the side or the front, the wheels turn less, so that
    // they stay inside the body's outline.
    const int32_t h = Geom_gSwitches.hidePoint[0];
    const int32_t ah = h < 0 ? -h : h;
    if (ah >= 12800 && ah <= 17920)
      a = 0;
    else if (h > 17920)
      a = 0x7F00 - h;
    else if (h < -17920)
      a = h + 0x7F00;
    else
      a = ah;
    if (Cam_EffectiveMode(RaceView_gView.row) == 7 && steer > 0) a = typeOf(c) == 7 ? a / 4 : a / 2;
    a /= 256;
    if (a > 42) a = 42;
    if (a < 0) a = 0;
  }
  fixmatroty(self->localOrientation, wrapmul(a, steer));
  bounce(self, d, pair);
}

void wheelBounce(TrnfNode* self, intptr_t arg) {
  R3DCarState& d = gCars[arg & 0xFF];
  if (d.car) bounce(self, d, int32_t(arg >> 8));
}

// The animated parts: they move toward their targets once a race tick.
Angle16 approach(Angle16 angle, Angle16 target, Angle16 up, Angle16 down) {
  constexpr Angle16 kBand = 328;  // 0.005
  if (angle < target - kBand) return angle + up;
  if (angle > target + kBand) return angle - down;
  return angle;
}

void animated(TrnfNode* self, intptr_t arg) {
  R3DCarState& d = gCars[arg];
  const carObj* c = d.car;
  if (!c) return;
  const Fixed speed = absFixed(c->dyn.speed);
  const bool hardBrake = c->dyn.brakeInput > 100;
  const int32_t type = typeOf(c);
  if (d.animTick != Race_Tick) {
    d.animTick = Race_Tick;
    switch (type) {
      case 0: {  // the spoiler
        Angle16 target = 2621;
        if (speed < 10 * kFixOne)
          target = 0;
        else if (hardBrake)
          target = 5243;
        else if (speed < 67 * kFixOne)
          target = 0;
        d.animAngle = approach(d.animAngle, target, 1311, 655);
        break;
      }
      case 3:
      case 16:  // the pop-up lamps
        if (speed >= 44 * kFixOne)
          d.animAngle = d.animAngle + 328 > 8520 ? 8520 : d.animAngle + 328;
        else
          d.animAngle = d.animAngle - 328 < 0 ? 0 : d.animAngle - 328;
        break;
      case 11: {  // the air brake
        const Angle16 target = speed < 14 * kFixOne ? 0 : (hardBrake ? 10486 : 3932);
        d.animAngle = approach(d.animAngle, target, 1311, 1311);
        break;
      }
      case 12: {  // the engine, shaking with its revs
        Angle16 shake = 2048;  // 1/32 turn
        if (c->flags & Cars_kHuman) {
          const int32_t rpm = c->dyn.rpm < 10000 ? c->dyn.rpm : 10000;
          shake = rpm <= 1000 ? 0 : Angle16(int64_t(10000 - rpm) * 2048 / 10000);
        }
        d.animAngle = d.animAngle > 0 ? -shake : shake;
        break;
      }
      default: d.animAngle = 0; break;
    }
  }
  if (type == 12)
    fixmatrotz(self->localOrientation, d.animAngle);
  else if (type == 0 || type == 3 || type == 16 || type == 11)
    fixmatrotx(self->localOrientation, wrapneg(d.animAngle));
  else
    Math_Identity(self->localOrientation);
}

// ---- Building ------------------------------------------------------------------------

TrnfNode* leaf(CarModel* m, int32_t first, int32_t last) {
  TrnfNode* n = Trnf_NewNode(2);
  for (int32_t k = first; k <= last; k++) attach(n, m, k);
  return n;
}

void buildSets(R3DCarState& d, int32_t index) {
  CarModel* m = d.model;
  const int32_t type = m->type;
  d.sets[R3DCar_kMiddle] = leaf(m, 20, 23);
  d.sets[R3DCar_kLow] = type < 40 ? leaf(m, 24, 25) : d.sets[R3DCar_kMiddle];
  if (type > 16) {
    d.sets[R3DCar_kDetailed] = d.sets[R3DCar_kMiddle];
    return;
  }
  const Fixed lower = m->parts[1].origin.y;
  TrnfNode* root = Trnf_NewNode(1);
  TrnfNode* motion = Trnf_AddGroup(root, bodyMotion, index);
  if (!root || !motion) return;
  TrnfNode* moving = Trnf_AddChild(motion, animated, index);
  attach(moving, m, 9);
  if (moving) moving->localPosition.y = wrapsub(moving->localPosition.y, lower);
  TrnfNode* body = Trnf_AddChild(motion, nullptr, 0);
  for (int32_t k = 0; k <= 8; k++) attach(body, m, k);
  attach(body, m, 10);
  attach(body, m, 11);
  if (body) body->localPosition.y = 0;
  for (int32_t w = 0; w < 4; w++) {
    TrnfNode* wheel = Trnf_AddChild(root, w < 2 ? steering : wheelBounce, index | w << 8);
    attach(wheel, m, 12 + 2 * w);
    attach(wheel, m, 13 + 2 * w);
    if (wheel) wheel->localPosition.y = wrapsub(wheel->localPosition.y, lower);
  }
  d.sets[R3DCar_kDetailed] = root;
}

void extents(R3DCarState& d) {
  d.low = d.model->low;
  d.high = d.model->high;
  d.halfExtents = {Fixed((int64_t(d.high.x) - d.low.x) / 2), Fixed((int64_t(d.high.y) - d.low.y) / 2),
                   Fixed((int64_t(d.high.z) - d.low.z) / 2)};
  d.radius = Math_Length(d.halfExtents);
}

int32_t anyBuilt() {
  for (const R3DCarState& d : gCars)
    if (d.car) return 1;
  return 0;
}

// ---- Culling and detail -------------------------------------------------------------

struct Limits {
  Fixed a, b, far;
};

Limits limitsOf(const RenderView& view) {
  if (view.kind == 1) return {0, 1747845, 150 * kFixOne};  // 26.67
  if (Draw_SplitScreen()) return {1228800, 30 * kFixOne, 150 * kFixOne};  // 18.75
  return {25 * kFixOne, 40 * kFixOne, 200 * kFixOne};
}

bool sliceNear(const carObj* car, const carObj* followed) {
  if (!followed || gNumTrackSlices <= 0) return true;
  const int32_t n = gNumTrackSlices;
  int32_t d = (car->body.tracker.slice - followed->body.tracker.slice) % n;
  if (d < 0) d += n;
  return d <= 50 || n - d <= 50;
}

FixVec viewOf(const CameraFrame& camera, const FixVec& p) {
  FixVec v;
  fixvecmat(sub(p, camera.position), camera.viewMatrix, v);
  return v;
}

// The car's own packets: the chroma key around its polygons.
PrimPacket* statePacket(int32_t first, int32_t second) {
  PrimState* p = RenderList_NewPacket<PrimState>(Prim_kState);
  if (p) p->first = first, p->second = second;
  return p;
}
void append(RenderNodeList* list, PrimPacket* p) {
  if (p) *list = RenderList_Concat(*list, RenderList_Single(p));
}

// The shadow under the car's box on the road plane.
PrimPacket* shadow(const carObj* c, const R3DCarState& d, const GeomCamera& camera) {
  const RigidBody& b = c->body;
  const Fixed* right = b.orientation.m[0];
  const Fixed* forward = b.orientation.m[2];
  const Fixed xs[2] = {d.low.x, d.high.x}, zs[2] = {d.high.z, d.low.z};
  FixVec normal = {b.roadFrame.m[1][0], b.roadFrame.m[1][1], b.roadFrame.m[1][2]};
  const bool road = normal.y > kFixOne / 4;
  FixVec p[4];
  // Front left, front right, rear left, rear right.
  for (int32_t k = 0; k < 4; k++) {
    const Fixed x = xs[k & 1], z = zs[k >> 1];
    p[k] = {wrapadd(b.position.x, wrapadd(fixmul(x, right[0]), fixmul(z, forward[0]))),
            b.position.y,
            wrapadd(b.position.z, wrapadd(fixmul(x, right[2]), fixmul(z, forward[2])))};
    p[k].y = road ? Newton_PlaneHeight(p[k], normal, b.roadPoint) : wrapsub(b.position.y, b.halfHeight);
  }
  return Trnf_ShadowQuad(p, camera);
}

void drawCar(const RenderView& view, R3DCarState& d, int32_t detail, int32_t shine, int32_t near) {
  const carObj* c = d.car;
  const CameraFrame& cam = view.camera;
  const GeomCamera camera = {cam.position, cam.viewMatrix};
  const RigidBody& b = c->body;
  const int32_t type = typeOf(c);
  TrnfNode* root = d.sets[detail];
  if (!root) return;
  root->worldOrientation = b.orientation;
  root->worldPosition = {b.position.x, wrapadd(b.position.y, kFixOne / 8), b.position.z};
  GeomSwitches& g = Geom_gSwitches;
  g.hidePoint[0] = g.hidePoint[1] = 0;
  if (detail == R3DCar_kDetailed) {
    const FixVec v = sub(b.position, cam.position);
    const Fixed f = dot(v, b.orientation.m[2]);
    g.hidePoint[0] = fixatan2(dot(v, b.orientation.m[0]), f);
    g.hidePoint[1] = fixatan2(dot(v, b.orientation.m[1]), f);
  }
  // No light word under the cars: full light.
  Geom_SetShade(0xFFFF);
  const bool ghost = type == 14 && d.paint == 88;
  g.shine = shine && (view.kind != 1 || ghost);
  g.lowDetail = ghost;
  g.remap = 0;
  int32_t h, s, v, pivot;
  Colour_GetPaintRow(d.paint, &h, &s, &v, &pivot);
  g.shineColour = uint32_t(v / 4 + 64) << 24;
  if (type == 4 || type == 12) g.shineColour = 0x80000000u;
  if (type == 13) g.shineColour = 0x70000000u;
  if (type == 14) g.shineColour = 0x90000000u;

  RenderNodeList list = {nullptr, nullptr};
  if (c->crashTimer == 0 || b.airTicks == 0) append(&list, shadow(c, d, camera));
  append(&list, statePacket(1, 8));
  append(&list, statePacket(0, 11));
  const int32_t slot = CarIO_Livery(c->carIndex, d.page);
  append(&list, Trnf_PalettePacket(slot < 0 ? 0 : slot));
  Trnf_ClearLayers();
  Trnf_RenderNode(root, camera, d.base[d.page]);
  Trnf_CollectLayers(&list);
  append(&list, statePacket(0xFF00, 11));
  append(&list, statePacket(0, 8));
  if (!list.head) return;
  void* room = nullptr;
  if (!RenderList_Reserve(&room, int32_t(sizeof(ViewVertex)))) return;
  ViewVertex* centre = static_cast<ViewVertex*>(room);
  const FixVec rel = sub(root->worldPosition, cam.position);
  Geom_ProjectVertices(cam.viewMatrix, {0, 0, 0}, 1, &rel, centre);
  ViewVertex* at[4] = {centre, centre, centre, centre};
  Risk_PushChain(at, 10 * kFixOne, list.head, list.tail, near ? 0 : 1);
}

}  // namespace

int32_t R3DCar_SpinFrame(Fixed speed, int32_t tick) {
  const Fixed s = absFixed(speed);
  if (s > 20 * kFixOne) return 3;
  if (s > 7 * kFixOne) return 1 + (tick & 1);
  if (s > 5 * kFixOne / 2) return 1 + ((tick >> 1) & 1);
  if (s >= 13107) return 1 + ((tick >> 2) & 1);  // 0.2
  return 0;
}

const R3DCarState* R3DCar_State(int32_t carIndex) {
  return carIndex >= 0 && carIndex < Cars_kMaxCars ? &gCars[carIndex] : nullptr;
}

void R3DCar_BuildCarModel(carObj* car) {
  if (!car || car->carIndex < 0 || car->carIndex >= Cars_kMaxCars) return;
  const int32_t index = car->carIndex;
  R3DCarState& d = gCars[index];
  d = R3DCarState{};
  d.copyOf = -1;
  const int32_t type = typeOf(car);
  if (type < 0 || type >= CarModel_kTypes) return;
  if (car->body.index & 0x100) {
    d.paint = GameSetup_gData.cars[index % 16].Colour;
  } else if (type < 40) {
    // An object shaped like a car takes a car's model and paint.
    const int32_t n = GameSetup_gData.NUMCARS;
    const int32_t from = n > 0 ? 2 * n - 1 - index % 32 : 0;
    if (from >= 0 && from < Cars_kMaxCars && from != index && gCars[from].car) {
      d = gCars[from];
      d.car = car;
      d.copyOf = from;
      return;
    }
  } else {
    d.paint = 0;
  }
  d.model = R3DCar_LoadModel(Cars_kCarIds[type], type);
  if (!d.model) return;
  d.car = car;
  d.base[0] = CarIO_LoadCarTextures(d.model, car, d.paint);
  d.pages = 1;
  if (type >= 17 && type <= 39 && type != 36) {
    d.base[1] = CarIO_AddLivery(car, d.model, 1, (type + d.paint) * 2 % 73 + 15);
    d.base[2] = CarIO_AddLivery(car, d.model, 2, ((type / 2 + d.paint / 2) * 2 + 1) % 73 + 15);
    d.pages = 3;
  }
  buildSets(d, index);
  extents(d);
}

void R3DCar_FreeCarNodes(carObj* car) {
  if (!car || car->carIndex < 0 || car->carIndex >= Cars_kMaxCars) return;
  R3DCarState& d = gCars[car->carIndex];
  if (d.car != car) return;
  d = R3DCarState{};
  // The node blocks and models go with the race's last car.
  if (!anyBuilt()) {
    Trnf_FreeAll();
    R3DCar_FreeModels();
  }
}

void R3DCar_NextLivery(carObj* car) {
  if (!car || car->carIndex < 0 || car->carIndex >= Cars_kMaxCars) return;
  R3DCarState& d = gCars[car->carIndex];
  if (d.car != car || d.pages < 2 || (GameSetup_gData.SGGE & 0x1000)) return;
  d.page = (d.page + 1) % d.pages;
}

int32_t R3DCar_ChooseDetail(const RenderView& view, int32_t* out, int32_t* nearOut, int32_t* shineOut) {
  const CameraFrame& cam = view.camera;
  const Limits lim = limitsOf(view);
  const carObj* followed = Cam_GetFollowedCar(view.row);
  const bool sliceFree = (GameSetup_gData.TRACK == 3 || GameSetup_gData.TRACK == 5) && GameSetup_gData.commMode != 0;
  FixVec at[Cars_kMaxCars];
  for (int32_t i = 0; i < gNumCarObjs; i++) {
    out[i] = -1;
    nearOut[i] = shineOut[i] = 0;
    const carObj* c = gCarObjs[i];
    if (!c || c->carIndex < 0 || c->carIndex >= Cars_kMaxCars || gCars[c->carIndex].car != c) continue;
    if (!c->body.active) continue;
    if (sliceFree ? c->body.pinned != 0 : !sliceNear(c, followed)) continue;
    if (Math_ApproxDistXZ(c->body.position, cam.position) > lim.far) continue;
    const FixVec v = viewOf(cam, c->body.position);
    if (v.z < -2 * kFixOne || v.z > lim.far) continue;
    const int64_t ax = v.x < 0 ? -int64_t(v.x) : v.x, ay = v.y < 0 ? -int64_t(v.y) : v.y;
    const bool near = v.z < 10 * kFixOne && ax < 30 * kFixOne;
    if (!(near || (v.z >= ax / 2 && v.z >= ay / 2))) continue;
    nearOut[i] = near;
    out[i] = 0;
    at[i] = v;
    const Fixed shineFar = Cam_EffectiveMode(view.row) == 5 ? 80 * kFixOne : 40 * kFixOne;
    shineOut[i] = typeOf(c) <= 15 && v.z < shineFar && !GameSetup_gData.FEI_CARDETAIL;
  }
  const Fixed steps[4][2] = {{lim.a, lim.b}, {10 * kFixOne, 20 * kFixOne}, {5 * kFixOne, 10 * kFixOne}, {0, 0}};
  int32_t pass = 0;
  for (;; pass++) {
    const Fixed a = steps[pass][0], b = steps[pass][1];
    int32_t cost = 0;
    for (int32_t i = 0; i < gNumCarObjs; i++) {
      if (out[i] < 0) continue;
      const carObj* c = gCarObjs[i];
      const Fixed z = at[i].z;
      int32_t level;
      if (z < a || i == view.row || fixprojection.hscale > 500)
        level = 0;
      else if (z < b || c->crashTimer != 0 || c->body.upDotNormal < 52429)  // 0.8
        level = 1;
      else
        level = 2;
      out[i] = level;
      cost += level == 0 ? 66 : (level == 1 ? 26 : 4);
    }
    if (cost < 1400 || pass == 3) break;
  }
  return pass;
}

void R3DCar_RenderCars(const RenderView& view) {
  if (view.kind != 0 && view.kind != 1) return;
  // The cars' polygons index the car texture table (other models may have
  // pointed the back end elsewhere).
  Geom_SetTextureTable(CarIO_PixMaps(), CarIO_PixMaps() ? CarIO_kPixMaps : 0);
  int32_t detail[Cars_kMaxCars], near[Cars_kMaxCars], shine[Cars_kMaxCars];
  R3DCar_ChooseDetail(view, detail, near, shine);
  const carObj* followed = Cam_GetFollowedCar(view.row);
  const int32_t mode = Cam_EffectiveMode(view.row);
  const bool paused = Race_PausedFlag.load() != 0;
  // The cars set the back end's switches each their own way; the other
  // models drawn after them find them as they were.
  const GeomSwitches before = Geom_gSwitches;
  for (int32_t i = 0; i < gNumCarObjs; i++) {
    if (detail[i] < 0) continue;
    const carObj* c = gCarObjs[i];
    if (c == followed && (mode == 0 || mode == 1 || view.kind == 1)) continue;
    // A car that was just put back blinks.
    if (c->dyn.holdTicks > 0 && !paused && (Race_Tick & 1)) continue;
    drawCar(view, gCars[c->carIndex], detail[i], shine[i], near[i]);
  }
  Geom_gSwitches = before;
}
