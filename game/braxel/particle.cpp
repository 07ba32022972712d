/*
 * Keeps a fixed pool of short-lived particles and turns them into draw packets. Spawning fills the
 * entry after the last live one, or replaces one when the pool is full; updating moves and ages
 * the live entries and closes the gaps the dead leave. Rendering projects the entries in place and
 * queues textured sprites or additive streaks in the depth buckets. Frame, size and colour are
 * worked out from the life left, so a particle stores no frame number.
 */
#include "game/braxel/particle.h"

#include <new>

#include "game/braxel/depthsort.h"
#include "game/braxel/geometry.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/renderutil.h"
#include "game/braxel/texture.h"
#include "game/braxel/viewlayout.h"
#include "game/common/race.h"

namespace {

// Entries 0 to count - 1 are in use and packed; what lies beyond is stale and is cleared when
// spawned into.
struct Pool {
  Particle entries[Particle_kPool];
  int32_t count;
  int32_t phase;       // the wobble's, 1024 a turn
  int32_t lastUpdate;  // race tick
  uint32_t seed;
};
Pool gPool = {};

// Starting life by type. The frame, size and colour formulas count from these same numbers, so
// change them together.
constexpr int32_t kLife[10] = {0, 32, 32, 32, 8, 8, 16, 3, 3, 4};
constexpr Fixed kNear = 50 * kFixOne;
constexpr int32_t kBias = 11 * kFixOne + kFixOne / 2;

enum { kSetSmoke, kSetDirt, kSetGravel, kSetSnow, kSetGrass, kSetSparks };

bool spark(int32_t type) { return type == Particle_kSpark || type == Particle_kSpark2; }

// Start life minus life left is the age, which picks the frame. Smoke shows frame 0 at life 32 and
// frame 7 at life 1; grass at lives 3, 2, 1 shows frames 0, 0, 1.
const tPixMap* frameOf(const Particle& p) {
  const int32_t life = p.life;
  switch (p.type) {
    case 1:
    case 2:
    case 3: return &Texture_gParticles[kSetSmoke][((32 - life) >> 2) & 7];
    case 4:
    case 5: return &Texture_gParticles[kSetSparks][(8 - life) & 7];
    case 6: return &Texture_gParticles[kSetDirt][((16 - life) >> 1) & 7];
    case 7: return &Texture_gParticles[kSetGrass][((3 - life) >> 1) % 3];
    case 8: return &Texture_gParticles[kSetGravel][((3 - life) >> 1) % 3];
    default: return &Texture_gParticles[kSetSnow][((4 - life) >> 1) % 3];
  }
}

FixVec sub(const FixVec& a, const FixVec& b) { return {wrapsub(a.x, b.x), wrapsub(a.y, b.y), wrapsub(a.z, b.z)}; }

// A camera-facing sprite (screen corners about the projected centre).
void emitSprite(Particle& p) {
  PrimScreenQuad* q = RenderList_NewPacket<PrimScreenQuad>(p.type == Particle_kGravel ? 4 : 5);
  if (!q) return;
  // Particle_Render has raised z to at least 1.0, which keeps the divisions below bounded.
  const float z = float(p.projected.z) / 65536.0f;
  const float size = float(Particle_Size(p));
  float half = size * (float(Draw_gParticleDistance) / 65536.0f) / (p.type == Particle_kDirt ? 2.0f * z : z);
  // A zoomed camera's projection: a fixed size on the screen.
  if (fixprojection.hscale > 500) half = size * (104857.0f / 65536.0f);
  const float hx = half, hy = half / float(1 << (Draw_gShiftY & 7));
  Fixed s, c;
  fixsincostab(p.angle & 1023, s, c);
  const float sn = float(s) / 65536.0f, cs = float(c) / 65536.0f;
  const float cx = p.projected.screen.x, cy = p.projected.screen.y;
  const float corner[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
  for (int32_t k = 0; k < 4; k++) {
    // The corners are turned by the particle's angle about the centre, in screen pixels.
    const float x = corner[k][0] * cs - corner[k][1] * sn, y = corner[k][0] * sn + corner[k][1] * cs;
    q->corner[2 * k] = int32_t(cx + x);
    q->corner[2 * k + 1] = int32_t(cy + y);
  }
  q->texture = frameOf(p);
  q->colour = Particle_Colour(p);
  float w, screenz;
  Draw_DepthToScreen(p.projected.z, &w, &screenz);
  q->w = w;
  // A sprite has a single depth, so its centre stands in for all four vertices in the depth sort.
  ViewVertex* v[4] = {&p.projected, &p.projected, &p.projected, &p.projected};
  Risk_PushQuad(v, kBias, q);
}

// A spark: a streak from the particle back along its flight, or a small
// square where it has no flight to streak along.
void emitSpark(Particle& p, const CameraFrame& camera) {
  void* room = nullptr;
  // One block holds the four vertices with the packet right behind them; this size must match the
  // layout used below. Without room the spark is dropped for this frame.
  if (!RenderList_Reserve(&room, int32_t(4 * sizeof(ViewVertex) + sizeof(PrimPoly)))) return;
  ViewVertex* v = static_cast<ViewVertex*>(room);
  PrimPoly* q = new (v + 4) PrimPoly{};
  q->kind = Prim_kPolyQuadAdditive;
  const FixVec head = {p.projected.x, p.projected.y, p.projected.z};
  FixVec dir = p.velocity;
  FixVec corner[4];
  constexpr Fixed kAcross = 19661, kHalf = kFixOne / 2, kDot = 9830;  // 0.3, 0.5, 0.15
  if (Math_NormalizeLarge(dir) == 0 && dir.x == 0 && dir.y == 0) {
    corner[0] = {head.x - kDot, head.y + kDot, head.z};
    corner[1] = {head.x + kDot, head.y + kDot, head.z};
    corner[2] = {head.x + kDot, head.y - kDot, head.z};
    corner[3] = {head.x - kDot, head.y - kDot, head.z};
  } else {
    const Fixed back = p.type == Particle_kSpark ? 4 * kFixOne : 2 * kFixOne;
    const FixVec tailWorld = {wrapsub(p.position.x, fixmul(dir.x, back)), wrapsub(p.position.y, fixmul(dir.y, back)),
                              wrapsub(p.position.z, fixmul(dir.z, back))};
    FixVec tail;
    // The tail is found in world space, then brought into the view space that head is already in.
    fixvecmat(sub(tailWorld, camera.position), camera.viewMatrix, tail);
    if (p.type == Particle_kSpark) {
      // This streak's thickness runs along y, so head and tail are kept at least 0.5 apart in x or
      // it could shrink to a line. A tail 0.1 to the right of the head moves to 0.5. The other
      // spark type does the same with the axes swapped.
      if (magnitude(wrapsub(tail.x, head.x)) < uint32_t(kHalf)) tail.x = head.x + (tail.x >= head.x ? kHalf : -kHalf);
      corner[0] = {head.x, head.y + kAcross, head.z};
      corner[1] = {tail.x, tail.y + kAcross, tail.z};
      corner[2] = {tail.x, tail.y - kAcross, tail.z};
      corner[3] = {head.x, head.y - kAcross, head.z};
    } else {
      if (magnitude(wrapsub(tail.y, head.y)) < uint32_t(kHalf)) tail.y = head.y + (tail.y >= head.y ? kHalf : -kHalf);
      corner[0] = {head.x - kHalf, head.y, head.z};
      corner[1] = {head.x + kHalf, head.y, head.z};
      corner[2] = {tail.x + kHalf, tail.y, tail.z};
      corner[3] = {tail.x - kHalf, tail.y, tail.z};
    }
  }
  for (int32_t k = 0; k < 4; k++) Geom_ProjectView(corner[k], &v[k]);
  for (int32_t k = 0; k < 4; k++) q->vertex[k] = &v[k];
  q->sidedness = 2;
  q->texture = frameOf(p);
  q->shading = Particle_Colour(p);
  Risk_PushQuad(q->vertex, kBias, q);
}

}  // namespace

int32_t Particle_Random() {
  // A linear congruential step; the upper bits are returned because the low ones repeat quickly.
  // The seed starts at zero, so the first number drawn is 0.
  gPool.seed = gPool.seed * 1103515245u + 12345u;
  return int32_t((gPool.seed >> 16) & 0x7FFF);
}

// The seed is left alone, so the random sequence runs on across resets.
void Particle_Reset() {
  gPool.count = 0;
  gPool.phase = 0;
  gPool.lastUpdate = Race_Tick;
}

void Particle_SetLife(Particle* p) {
  if (p) p->life = p->type < 10 ? kLife[p->type] : 0;
}

// Returns null for a type outside 1..9. The pointer is into the pool, and a later update or spawn
// may put another particle in that entry.
Particle* Particle_Spawn(const FixVec& position, int32_t type, const FixVec* velocity) {
  if (type < 1 || type > 9) return nullptr;
  int32_t at = gPool.count;
  if (gPool.count == Particle_kPool) {
    at = 0;
    // The least life left loses its place; on a tie the lowest index does.
    for (int32_t i = 1; i < Particle_kPool; i++)
      if (gPool.entries[i].life < gPool.entries[at].life) at = i;
  } else {
    gPool.count++;
  }
  Particle& p = gPool.entries[at];
  p = Particle{};
  p.position = position;
  p.type = uint8_t(type);
  p.slot = uint8_t(at);
  if (type <= 3 || type == Particle_kDirt) {
    // Drift is 0..1023 in x and z and 2047..3070 in y, with 65536 as 1.0. A velocity passed in is
    // ignored for these types.
    p.velocity = {Particle_Random() & 1023, 2047 + (Particle_Random() & 1023), Particle_Random() & 1023};
    p.wobble = 1;
  } else if (velocity) {
    p.velocity = {sar(velocity->x, 5), sar(velocity->y, 5), sar(velocity->z, 5)};
  }
  p.angle = Particle_Random() & 1023;
  p.spin = (Particle_Random() & 127) - 63;
  Particle_SetLife(&p);
  return &p;
}

void Particle_Update() {
  // However long the gap, one step is made; missed steps are not caught up.
  if (Race_Tick - gPool.lastUpdate <= 3) return;
  gPool.lastUpdate = Race_Tick;
  if (gPool.count == 0) return;
  gPool.phase = (gPool.phase + 2) & 1023;
  Fixed s, c;
  fixsincostab(gPool.phase, s, c);
  // The sway is about 0.05 at its widest and shared by all wobbling particles, so they swing
  // together. A full turn takes 512 updates.
  const Fixed wx = Fixed((int64_t(s) * 3276) >> 16), wz = Fixed((int64_t(c) * 3276) >> 16);
  for (int32_t i = 0; i < gPool.count; i++) {
    Particle& p = gPool.entries[i];
    p.position.x = wrapadd(p.position.x, wrapadd(p.velocity.x, p.wobble ? wx : 0));
    p.position.y = wrapadd(p.position.y, p.velocity.y);
    p.position.z = wrapadd(p.position.z, wrapadd(p.velocity.z, p.wobble ? wz : 0));
    p.angle = (p.angle + p.spin) & 1023;
    // Spin slows by one an update until it is within -3..3, then holds.
    if (p.spin > 3) p.spin--;
    if (p.spin < -3) p.spin++;
    if (--p.life <= 0) p.type = 0;
  }
  // The dead are filled from the end, so the live stay packed.
  int32_t i = 0;
  while (i < gPool.count) {
    if (gPool.entries[i].type != 0) {
      i++;
      continue;
    }
    // The index stays put, because the entry just moved in may be dead too. The moved particle
    // keeps its old slot value, so its size does not jump.
    gPool.entries[i] = gPool.entries[--gPool.count];
  }
}

void Particle_Render(const RenderView& view) {
  if (view.kind != 0 && view.kind != 1) return;
  const CameraFrame& camera = view.camera;
  int32_t order[Particle_kPool];
  int32_t n = 0;
  for (int32_t i = 0; i < gPool.count; i++) {
    Particle& p = gPool.entries[i];
    if (!Math_ApproxDistXZBelow(p.position, camera.position, kNear)) continue;
    const FixVec rel = sub(p.position, camera.position);
    // The position is already relative to the camera, hence the zero translation.
    Geom_ProjectVertices(camera.viewMatrix, {0, 0, 0}, 1, &rel, &p.projected);
    if (p.projected.z <= 0) continue;  // at or behind the eye
    if (spark(p.type)) {
      emitSpark(p, camera);
      continue;
    }
    if (p.projected.z < kFixOne) p.projected.z = kFixOne;
    // Nearest first: in a bucket the last pushed draws first.
    int32_t k = n++;
    while (k > 0 && gPool.entries[order[k - 1]].projected.z > p.projected.z) {
      order[k] = order[k - 1];
      k--;
    }
    order[k] = i;
  }
  for (int32_t k = 0; k < n; k++) emitSprite(gPool.entries[order[k]]);
}

int32_t Particle_Count() { return gPool.count; }
Particle* Particle_Pool() { return gPool.entries; }

// Sizes grow as life runs out: smoke in a slot divisible by 4 goes from 16 at life 32 to 78 at
// life 1, in other slots from 8 to 132.
int32_t Particle_Size(const Particle& p) {
  const int32_t life = p.life;
  switch (p.type) {
    case 1: return p.slot % 4 == 0 ? 80 - 2 * life : 136 - 4 * life;
    case 2:
    case 3: return 80 - 2 * life;
    case 6: return 64 - 2 * life;
    case 7:
    case 8: return 22 - 2 * life;
    case 9: return 20 - life;
    default: return 0;
  }
}

// The result is alpha, red, green, blue from the top byte down. Type 1 fades from alpha 128 at
// life 32 to 66 at life 1; lives within kLife keep the bytes from overflowing into each other.
uint32_t Particle_Colour(const Particle& p) {
  const uint32_t life = uint32_t(p.life);
  switch (p.type) {
    case 1: return (64 + 2 * life) << 24 | 0xFFFFFFu;
    case 2: return 128u << 24 | (255 - life) << 16 | 175u << 8 | 175u;
    case 3: {
      const uint32_t g = 62 + 2 * life;
      return (48 + 4 * life) << 24 | g << 16 | g << 8 | g;
    }
    case 4:
    case 5: return 0xE2FFFFFFu;
    case 6: return 144u << 24 | 0xFFFFFFu;
    case 8: return 0xFFEFFFEFu;
    case 9: return 0x80808080u;
    default: return 0xFFFFFFFFu;
  }
}
