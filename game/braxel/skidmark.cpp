/*
 * Records the trails of sliding wheels and limits how often wheels give off particles. A trail
 * point that has moved far enough becomes a segment, which is split when long and packed as small
 * offsets into the current record of a ring; the view pass later unpacks and projects the records
 * near the camera. The record block must be allocated first, as without it segments are discarded
 * and nothing is drawn. The effect timers are compared with the race tick, so they need resetting
 * whenever that tick starts over.
 */
#include "game/braxel/skidmark.h"

#include <cstring>
#include <new>

#include "game/braxel/depthsort.h"
#include "game/braxel/geometry.h"
#include "game/braxel/particle.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/renderutil.h"
#include "game/braxel/texture.h"
#include "game/common/cars.h"
#include "game/common/race.h"
#include "lib/sys/mem.h"

namespace {

// Records below count may hold segments; current is the one being filled. Count grows to 64 and
// stays there while current goes round.
struct Store {
  SkidRecord* records;  // the "SkidMark" block
  int32_t count;        // records in use
  int32_t current;
};
Store gStore = {nullptr, 0, 0};

// One wheel's state: last is meaningful only while active is set, and the two ticks limit trail
// points and particles separately.
struct Wheel {
  int32_t trailTick;
  int32_t active;
  FixVec last;
  int32_t particleTick;
};
struct Effects {
  Wheel wheels[16][4];
  int32_t dustTick;
};
Effects gFx = {};

// Corners are stored as 16-bit values in 1/256 units, which reach just under 128 units. Starting a
// new record at 64 leaves room for the segment's length and width.
constexpr Fixed kRecordReach = 64 * kFixOne;
constexpr Fixed kSplit = 14 * kFixOne;
constexpr Fixed kHalfWidth = 9830;  // 0.15
constexpr Fixed kLift = 6144;       // 0.09375
constexpr int32_t kBias = 6 * kFixOne;

bool fits(int32_t v) { return v >= -32768 && v <= 32767; }

FixVec mid(const FixVec& a, const FixVec& b) {
  return {Fixed((int64_t(a.x) + b.x) / 2), Fixed((int64_t(a.y) + b.y) / 2), Fixed((int64_t(a.z) + b.z) / 2)};
}

bool within(const FixVec& p, const FixVec& o, Fixed reach) {
  return magnitude(wrapsub(p.x, o.x)) < uint32_t(reach) && magnitude(wrapsub(p.y, o.y)) < uint32_t(reach) &&
         magnitude(wrapsub(p.z, o.z)) < uint32_t(reach);
}

// Appends one quad to the current record. A full record, or one whose origin is too far from b, is
// left for the next unused one; once all 64 are used, the ring overwrites the oldest.
void store(const FixVec& a, const FixVec& b, int32_t kind) {
  Store& s = gStore;
  if (!s.records) return;
  SkidRecord* r = &s.records[s.current];
  if (r->segments == 0) {
    r->origin = b;
  } else if (r->segments >= SkidMark_kSegments || !within(b, r->origin, kRecordReach)) {
    s.current = s.count < SkidMark_kRecords ? s.count : (s.current + 1) % SkidMark_kRecords;
    r = &s.records[s.current];
    r->segments = 0;
    r->origin = b;
  }
  if (s.count < s.current + 1) s.count = s.current + 1;
  // The corners across the segment, 0.15 either side.
  const Angle1024 t = fixatan2tab(wrapsub(b.x, a.x), wrapsub(b.z, a.z));
  Fixed sn, cs;
  fixsincostab(t, sn, cs);
  // The vector (-cos, sin) is perpendicular to the heading (sin, cos), so the offset runs across
  // the mark.
  const Fixed wx = wrapneg(fixmul(kHalfWidth, cs)), wz = fixmul(kHalfWidth, sn);
  const FixVec c[4] = {{a.x + wx, a.y, a.z + wz}, {a.x - wx, a.y, a.z - wz}, {b.x - wx, b.y, b.z - wz},
                       {b.x + wx, b.y, b.z + wz}};
  int16_t out[4][3];
  for (int32_t k = 0; k < 4; k++) {
    // Shifting 16.16 right by 8 leaves 1/256 units: 1.5 is 98304 and becomes 384.
    const int32_t rel[3] = {sar(wrapsub(c[k].x, r->origin.x), 8), sar(wrapsub(c[k].y, r->origin.y), 8),
                            sar(wrapsub(c[k].z, r->origin.z), 8)};
    for (int32_t j = 0; j < 3; j++) {
      // A piece too far from its record (a trail that jumped across the
      // track) is left out rather than wrapped.
      if (!fits(rel[j])) return;
      out[k][j] = int16_t(rel[j]);
    }
  }
  // The segment is counted only after all twelve values have fitted, so a rejected piece leaves no
  // half-written corners.
  const int32_t n = r->segments++;
  std::memcpy(r->corner[n], out, sizeof out);
  r->flags[n] = uint8_t((Particle_Random() & 1) | (kind == SkidMark_kEnd ? 2 : 0));
}

// Halves a long piece until it is below 14 units or has been halved three times, giving at most
// eight parts. A straight 40 becomes four pieces of 10. The kind goes to the second half alone, so
// an end mark appears once, at the far end.
void add(const FixVec& a, const FixVec& b, int32_t kind, int32_t depth) {
  if (!Math_ApproxDistXZBelow(a, b, kSplit) && depth < 3) {
    const FixVec m = mid(a, b);
    add(a, m, SkidMark_kNormal, depth + 1);
    add(m, b, kind, depth + 1);
    return;
  }
  store(a, b, kind);
}

FixVec sub(const FixVec& a, const FixVec& b) { return {wrapsub(a.x, b.x), wrapsub(a.y, b.y), wrapsub(a.z, b.z)}; }

}  // namespace

void SkidMark_Init() {
  if (!gStore.records) {
    void* block = allocmem("SkidMark", SkidMark_kRecords * int32_t(sizeof(SkidRecord)), 0);
    if (block) gStore.records = new (block) SkidRecord[SkidMark_kRecords]{};
  }
  gStore.count = 0;
  gStore.current = 0;
  // Clearing the first record is enough when the block is reused: store empties each later record
  // as the ring enters it.
  if (gStore.records) gStore.records[0].segments = 0;
}

void SkidMark_Reset() {
  SkidMark_Free();
  SkidMark_Init();
}

void SkidMark_Free() {
  if (gStore.records) freemem(gStore.records);
  // Clearing the pointer makes a second free harmless and lets the next init allocate again.
  gStore = {nullptr, 0, 0};
}

void SkidMark_AddSegment(const carObj*, int32_t, const FixVec& a, const FixVec& b, int32_t kind) {
  add(a, b, kind, 0);
}

void SkidMark_BuildList(const RenderView& view) {
  if (!gStore.records || (view.kind != 0 && view.kind != 1)) return;
  const CameraFrame& camera = view.camera;
  for (int32_t i = gStore.count - 1; i >= 0; i--) {
    const SkidRecord& r = gStore.records[i];
    if (r.segments == 0 || !Math_ApproxDistXZBelow(r.origin, camera.position, 50 * kFixOne)) continue;
    void* room = nullptr;
    const int32_t corners = 4 * r.segments;
    // One reservation holds all the record's vertices. When it fails the whole pass stops, leaving
    // the remaining records undrawn.
    if (!RenderList_Reserve(&room, corners * int32_t(sizeof(ViewVertex)))) return;
    ViewVertex* v = static_cast<ViewVertex*>(room);
    FixVec t;
    // The origin's offset from the camera is turned into view space once; the corners, being
    // relative to that origin, then need only the rotation plus t.
    fixvecmat(sub(r.origin, camera.position), camera.viewMatrix, t);
    FixVec at[4 * SkidMark_kSegments];
    // Multiplying by 256 restores 16.16, and the lift raises the mark slightly above its recorded
    // height.
    for (int32_t s = 0; s < r.segments; s++)
      for (int32_t k = 0; k < 4; k++)
        at[4 * s + k] = {r.corner[s][k][0] * 256, wrapadd(r.corner[s][k][1] * 256, kLift), r.corner[s][k][2] * 256};
    Geom_ProjectVertices(camera.viewMatrix, t, corners, at, v);
    for (int32_t s = 0; s < r.segments; s++) {
      PrimPoly* p = RenderList_NewPacket<PrimPoly>(Prim_kPolyQuadTinted);
      if (!p) return;
      ViewVertex* q = v + 4 * s;
      // Corners were stored as a+w, a-w, b-w, b+w; this order still follows the outline, but in
      // the opposite direction.
      p->vertex[0] = &q[1], p->vertex[1] = &q[0], p->vertex[2] = &q[3], p->vertex[3] = &q[2];
      p->texture = &Texture_gSkid[r.flags[s] & 3];
      p->shading = 0x8FFFFFFFu;
      p->sidedness = 1;
      Risk_PushChain(p->vertex, kBias, p, p, 1);
    }
  }
}

int32_t SkidMark_Count() { return gStore.count; }
int32_t SkidMark_Current() { return gStore.current; }
const SkidRecord* SkidMark_Record(int32_t n) {
  return gStore.records && n >= 0 && n < SkidMark_kRecords ? &gStore.records[n] : nullptr;
}

void WheelFx_Reset() {
  for (auto& car : gFx.wheels)
    for (Wheel& w : car) w = Wheel{Race_Tick, 0, {0, 0, 0}, Race_Tick};
  gFx.dustTick = Race_Tick;
}

// The wheel state is static, so there is nothing to release.
void WheelFx_FreeHook() {}

void WheelFx_AddSkidPoint(const carObj* car, int32_t wheel, const FixVec& point, int32_t end) {
  if (!car || wheel < 0 || wheel > 3) return;
  Wheel& w = gFx.wheels[car->carIndex & 15][wheel];
  // A wheel gets one trail point per tick, but an end is let through so that the trail still
  // closes.
  if (!end && w.trailTick == Race_Tick) return;
  w.trailTick = Race_Tick;
  if (!w.active) {
    if (end) return;
    w.active = 1;
    w.last = point;
    return;
  }
  if (end) {
    // A closing piece shorter than 0.2 is dropped; the trail closes either way.
    if (!Math_ApproxDistXZBelow(point, w.last, 13107)) SkidMark_AddSegment(car, wheel, w.last, point, SkidMark_kEnd);
    w.active = 0;
    return;
  }
  // The last point stays put for moves under 0.5, so slow sliding adds up until a segment is worth
  // storing.
  if (Math_ApproxDistXZBelow(point, w.last, kFixOne / 2)) return;
  SkidMark_AddSegment(car, wheel, w.last, point, SkidMark_kNormal);
  w.last = point;
}

void WheelFx_SpawnParticle(const carObj* car, int32_t wheel, const FixVec& point, int32_t type, const FixVec* velocity) {
  if (!car || wheel < 0 || wheel > 3 || type < 1 || type > 9) return;
  Wheel& w = gFx.wheels[car->carIndex & 15][wheel];
  // All particle types of a wheel share this timer: types 7 to 9 wait 3 ticks, the others 6.
  if (Race_Tick - w.particleTick < (type >= 7 ? 3 : 6)) return;
  w.particleTick = Race_Tick;
  // Declared out here because velocity may point to it until the spawn call below.
  FixVec fly;
  if (!velocity && (type == Particle_kSpark || type == Particle_kSpark2)) {
    // Scraped off the car: along its travel, spread a little each way.
    const FixVec& v = car->body.velocity;
    fly = {wrapadd(v.x, (Particle_Random() - 0x4000) * 8), wrapadd(v.y, Particle_Random() * 4),
           wrapadd(v.z, (Particle_Random() - 0x4000) * 8)};
    velocity = &fly;
  }
  Particle_Spawn(point, type, velocity);
}

void WheelFx_SpawnDust(const FixVec& point) {
  // One timer serves the dust of all cars, allowing a puff every 5 ticks.
  if (Race_Tick - gFx.dustTick < 5) return;
  gFx.dustTick = Race_Tick;
  const FixVec at = {point.x, wrapadd(point.y, 3932), point.z};
  // Hot smoke is left out when the draw's low three bits are all zero; grey smoke is spawned
  // regardless.
  if (Particle_Random() & 7) Particle_Spawn(at, Particle_kHotSmoke, nullptr);
  Particle_Spawn(at, Particle_kGreySmoke, nullptr);
}
