/*
 * Draws the weather as a flat list of additive or textured screen quads built from pools of
 * world-space drops that travel with the camera. Weather_LoadTextures and Weather_Init fill the
 * shared state gW, and Weather_Init keeps the textures and the seed that are already there. For a
 * main view, Weather_BuildList then works out how many drops fall at this slice and tick, moves
 * that row's pool at most every second tick, projects the drops and turns near ones into splashes.
 * It switches to the wide projection while it places the drops and sets the view's normal
 * projection again before it returns. The rain intensity that others read is a by-product of the
 * last list built for the row.
 */
#include "game/braxel/weather.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/braxel/clipper.h"
#include "game/braxel/raceview.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/texture.h"
#include "game/braxel/trackrender.h"
#include "game/braxel/viewlayout.h"
#include "game/common/bworld.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"

// Row 4 as an example: kind 1 between slices 600 and 740, building up over 15 slices at each end.
// Its timetable is full to tick 960, fades out until 1920, stays dry until 2560 and is full again
// at 3200, where the cycle restarts.
const WeatherTrack Weather_kTrackTable[Weather_kTracks] = {
    {1, 0, 0, 0, {3840, 4800, 5120, 6080}},  {0, 0, 0, 0, {0, 0, 0, 0}},
    {3, 1350, 1450, 35, {0, 0, 0, 0}},       {1, 0, 0, 0, {3840, 4800, 5120, 6080}},
    {1, 600, 740, 15, {960, 1920, 2560, 3200}}, {0, 0, 0, 0, {0, 0, 0, 0}},
    {0, 0, 0, 0, {0, 0, 0, 0}},              {2, 550, 1790, 50, {0, 0, 0, 0}},
    {4, 201, 321, 20, {0, 0, 0, 0}},
};

namespace {

// Fall and wind are kept in tenths.
constexpr Fixed tenths(int32_t t) { return Fixed(int64_t(t) * kFixOne / 10); }
// Indexed by kind minus one, fields in the order of WeatherKind. The first entry falls 1.2 a step
// and has a density of 50, so it uses 400 of the 800 drops.
const WeatherKind kKinds[4] = {
    {tenths(12), 3, 50, 25, 15, 5, 180, tenths(3), 126, 16, 64, 128, 100},
    {tenths(2), 6, 100, 20, 20, 5, 0, tenths(0), 200, 96, 96, 128, 100},
    {tenths(0), 48, 40, 20, 20, 5, 180, tenths(1), 240, 1024, 96, 255, 100},
    {tenths(0), 3, 100, 25, 15, 5, 0, tenths(0), 200, 16, 64, 128, 100},
};

// The state of one view row. Each row has its own pool because the drops sit in a box around that
// row's camera and remember where they were on that view's screen.
struct Row {
  WeatherDrop drops[Weather_kDrops];
  WeatherSplash splashes[Weather_kSplashes];
  int32_t intensity;
  int32_t lastUpdate;
  int32_t lastMode;
};

struct Weather {
  int32_t kind = 0;
  WeatherTrack track = {};
  // The tick at which the running timetable cycle began; Weather_TimetableCount moves it on when a
  // cycle ends.
  int32_t clock = 0;
  int32_t count = 0;  // N
  int32_t splashCount = 0;
  // World movement of a drop in one update, fall and wind together; the same for the whole pool.
  FixVec move = {0, 0, 0};
  int32_t on = 0;
  int32_t shift = 0;  // the motes' wandering stretch
  int32_t parity = 0;
  uint32_t seed = 1;
  Row rows[2];
  tPixMap drop = {}, splash = {};
};
Weather gW;

// Its own sequence, so the weather draws from nothing the race uses.
uint32_t draw() {
  gW.seed = gW.seed * 1664525u + 1013904223u;
  // The low bits of such a generator repeat in short cycles, so the lowest eight are dropped.
  return gW.seed >> 8;
}
// Gives a value from lo up to but not including hi in steps of 1/256. For -25 and 25 there are
// 12800 steps, so the largest result is 24 and 255/256. The max keeps the modulo from dividing by
// zero when lo equals hi.
Fixed randomIn(int32_t lo, int32_t hi) {
  const uint32_t span = uint32_t(hi - lo) * 256;
  return Fixed(int64_t(lo) * kFixOne + int64_t(draw() % std::max<uint32_t>(span, 1)) * 256);
}

// A track number outside the table takes row 1, which has no weather.
int32_t trackOf() { return gWorldTrackType >= 0 && gWorldTrackType < Weather_kTracks ? gWorldTrackType : 1; }

// A drop somewhere in the box around the camera.
FixVec inBox(const WeatherKind& k, const FixVec& eye) {
  // The braces fix the order of the three draws as x, y, z, so the same seed gives the same
  // places.
  return {wrapadd(eye.x, randomIn(-k.halfWidth, k.halfWidth)), wrapadd(eye.y, randomIn(-k.below, k.above)),
          wrapadd(eye.z, randomIn(-k.halfWidth, k.halfWidth))};
}

// A drop that left the box comes back in on the opposite side.
bool rebox(const WeatherKind& k, const FixVec& eye, FixVec* p) {
  // Offsets from the eye are taken with wrapping, so the test also holds where world coordinates
  // wrap round.
  const FixVec r = {wrapsub(p->x, eye.x), wrapsub(p->y, eye.y), wrapsub(p->z, eye.z)};
  const Fixed w = k.halfWidth * kFixOne;
  if (r.y >= -k.below * kFixOne && r.y <= k.above * kFixOne && r.x >= -w && r.x <= w && r.z >= -w && r.z <= w)
    return false;
  // The other two axes get fresh random values, so a drop does not come down the same line again.
  // Only the axis it left by is set to the opposite face: one that sinks more than 5 below the eye
  // returns 15 above it in kind 1. Height is tested first and decides when several limits are
  // passed.
  FixVec n = inBox(k, eye);
  if (r.y < -k.below * kFixOne)
    n.y = wrapadd(eye.y, k.above * kFixOne);
  else if (r.y > k.above * kFixOne)
    n.y = wrapsub(eye.y, k.below * kFixOne);
  else if (r.x < -w || r.x > w)
    n.x = wrapadd(eye.x, r.x < 0 ? w : -w);
  else
    n.z = wrapadd(eye.z, r.z < 0 ? w : -w);
  *p = n;
  return true;
}

// Puts the same value in all four bytes, so alpha and brightness fade together: 126 becomes
// 0x7E7E7E7E.
uint32_t grey(int32_t a) {
  const uint32_t v = uint32_t(std::clamp(a, 0, 255));
  return v << 24 | v << 16 | v << 8 | v;
}

// Returns null when no packet is to be had; push then leaves the list as it is. The corners are
// copied, but the texture is kept as a pointer, so it must outlive the list.
PrimScreenQuad* quad(int32_t kind, const int32_t c[8], const tPixMap* texture, uint32_t colour, float w) {
  auto* p = RenderList_NewPacket<PrimScreenQuad>(kind);
  if (!p) return nullptr;
  std::copy(c, c + 8, p->corner);
  p->texture = texture;
  p->colour = colour;
  p->w = w;
  return p;
}

void push(RenderNodeList* list, PrimPacket* p) {
  if (p) *list = RenderList_Concat(*list, RenderList_Single(p));
}

// Half-open bounds: a point exactly on the right or bottom limit is outside.
bool inside(float x, float y) {
  const ClipBounds& b = Clip_gBounds;
  return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
}

// Starts a splash at (x, y) when a slot is free.
bool splashAt(Row& r, const WeatherKind& k, int32_t x, int32_t y) {
  for (int32_t i = 0; i < gW.splashCount; i++) {
    WeatherSplash& s = r.splashes[i];
    if (s.life > 0) continue;
    const int32_t life = k.splashLife;
    // Up to a quarter of the life is taken off at random so that splashes do not end together: a
    // life of 16 starts at 13 to 16. Lives under 8 start at 1.
    s.life = life < 8 ? 1 : life - int32_t(draw() % uint32_t(std::max(1, life / 4)));
    s.size = uint8_t(draw() % uint32_t(k.splashSize + 1));
    s.spin = Angle16(draw() & 0xFFFF);
    s.x = x, s.y = y;
    return true;
  }
  // With no free slot the caller draws the drop in the ordinary way instead.
  return false;
}

}  // namespace

// Kinds count from 1. Null for 0 is how the rest of the code learns that a track has no weather.
const WeatherKind* Weather_Kind(int32_t kind) { return kind >= 1 && kind <= 4 ? &kKinds[kind - 1] : nullptr; }

// Works on distances from the start of the stretch, taken round the lap. With full 400, a stretch
// from 600 to 740 and a ramp of 15, slice 605 is 5 in from the edge, so 10 * 400 / 15 = 266 drops
// are taken off and 134 remain. At the very edge nothing falls.
int32_t Weather_RegionCount(const WeatherTrack& t, int32_t full, int32_t s, int32_t slices) {
  if (t.start == t.end && t.ramp == 0) return full;
  if (slices <= 0) return 0;
  // The remainder of a negative number is negative here, so the slice count is added before the
  // second modulo.
  auto wrap = [slices](int32_t v) { return ((v % slices) + slices) % slices; };
  // The stretch may run over the start line.
  const int32_t length = wrap(t.end - t.start), at = wrap(s - t.start);
  if (at > length) return 0;
  if (t.ramp <= 0) return full;
  const int32_t edge = std::min(at, length - at);
  if (edge >= t.ramp) return full;
  return full - (t.ramp - edge) * full / t.ramp;
}

int32_t Weather_TimetableCount(const WeatherTrack& t, int32_t n, int32_t tick, int32_t* clock) {
  if (!t.t[0] || !t.t[1] || !t.t[2] || !t.t[3]) return n;
  // Time since the cycle began. With times 960, 1920, 2560 and 3200 and n of 400, a time of 1440
  // is halfway through the fade and gives 200. The cycle restarts at the tick of the call that
  // finds it over, so the clock must be set to the race tick whenever that is reset, as
  // Weather_Init does.
  const int32_t c = tick - *clock;
  if (c < t.t[0]) return n;
  if (c < t.t[1]) return t.t[1] > t.t[0] ? int32_t(int64_t(n) * (t.t[1] - c) / (t.t[1] - t.t[0])) : 0;
  if (c < t.t[2]) return 0;
  if (c < t.t[3]) return t.t[3] > t.t[2] ? n - int32_t(int64_t(n) * (t.t[3] - c) / (t.t[3] - t.t[2])) : n;
  *clock = tick;
  return n;
}

void Weather_Init() {
  const int32_t track = trackOf();
  const uint32_t seed = gW.seed;
  const tPixMap drop = gW.drop, splash = gW.splash;
  // Clears everything, including the drops' marks and old screen positions; the seed and the two
  // textures are put back below because they are not made here.
  gW = Weather{};
  gW.seed = seed;
  gW.drop = drop, gW.splash = splash;
  gW.track = Weather_kTrackTable[track];
  gW.kind = gW.track.kind;
  gW.clock = Race_Tick;
  gW.on = 1;
  const WeatherKind* k = Weather_Kind(gW.kind);
  if (!k) return;
  gW.count = int32_t(int64_t(k->density) * Weather_kDrops / 100);
  gW.splashCount = k->splashSlots * Weather_kSplashes / 100;
  Fixed sn, cs;
  // Degrees become a 16-bit angle with 65536 to the turn, so 180 gives 32768.
  fixsincos(Angle16(int64_t(k->windDegrees) * 65536 / 360), sn, cs);
  gW.move = {fixmul(sn, k->wind), wrapneg(k->fall), fixmul(cs, k->wind)};
  for (Row& r : gW.rows) {
    r.lastUpdate = Race_Tick;
    r.lastMode = -1;
    for (WeatherDrop& d : r.drops) {
      // The box is placed around the present camera. If the camera is elsewhere by the first
      // update, rebox brings the drops to it.
      d.position = inBox(*k, RaceView_gView.camera.position);
      d.lastX = d.lastY = -1;
    }
  }
}

void Weather_LoadTextures(void* shapeFile) {
  // Cleared before the early return, so a track without weather does not keep the textures of the
  // one before.
  gW.drop = tPixMap{};
  gW.splash = tPixMap{};
  const int32_t kind = Weather_kTrackTable[GameSetup_gData.TRACK >= 0 && GameSetup_gData.TRACK < Weather_kTracks
                                               ? GameSetup_gData.TRACK
                                               : 1]
                           .kind;
  if (!shapeFile || !kind) return;
  char name[8];
  std::snprintf(name, sizeof name, "DRP%d", int(kind));
  Texture_CreateFromShape(shapeFile, name, 0, &gW.drop);
  std::snprintf(name, sizeof name, "SPL%d", int(kind));
  Texture_CreateFromShape(shapeFile, name, 0, &gW.splash);
}

void Draw_ToggleWeather(int32_t) {
  // While the weather is off the pool stands still, since Weather_BuildList returns before it
  // moves anything.
  if (gW.kind) gW.on = !gW.on;
}

int32_t Weather_RainIntensity(int32_t row) { return gW.rows[row & 1].intensity; }
int32_t Weather_On() { return gW.on; }
int32_t Weather_DropCount() { return gW.count; }
WeatherDrop* Weather_Drops(int32_t row) { return gW.rows[row & 1].drops; }
const WeatherSplash* Weather_SplashSlots(int32_t row) { return gW.rows[row & 1].splashes; }

RenderNodeList Weather_BuildList(const RenderView& view) {
  RenderNodeList list = {nullptr, nullptr};
  const WeatherKind* k = Weather_Kind(gW.kind);
  if (view.kind != 0 || !k || !Cam_FramePlaced(view.camera)) return list;
  Row& r = gW.rows[view.row & 1];
  // The intensity is cleared as well, or its reader would keep the last value from before the
  // switch.
  if (!gW.on) {
    r.intensity = 0;
    return list;
  }
  const int32_t tick = Race_Tick;
  const FixVec eye = view.camera.position;
  const int32_t kind = gW.kind;

  // How many fall here and now.
  WeatherTrack stretch = gW.track;
  if (kind == 3) {
    // The stretch of the motes swings up to 200 slices either way on a sine. The angle grows by 4
    // a tick, so one swing takes 16384 ticks; odd ticks reuse the last value.
    if (!(tick & 1)) gW.shift = fixmul(fixsin(Angle16(4 * tick)), 200 * kFixOne) >> 16;
    stretch.start = int16_t(stretch.start + gW.shift);
    stretch.end = int16_t(stretch.end + gW.shift);
  }
  const carObj* car = BW_ViewCar(view.row);
  const int32_t slice = car ? car->body.tracker.slice : BW_ViewTrackerSlice();
  int32_t n = gNumTrackSlices > 0 ? Weather_RegionCount(stretch, gW.count, slice, gNumTrackSlices) : 0;
  // The timetable comes from the unshifted row, as only its times are read. The clamp keeps n
  // inside the part of the pool in use, because n bounds the drawing loop.
  n = std::clamp(Weather_TimetableCount(gW.track, n, tick, &gW.clock), 0, gW.count);

  // The drops move every other tick.
  if (tick - r.lastUpdate >= 2) {
    // Set to the present tick and not advanced by two, so a long gap between lists costs one step
    // and is not caught up.
    r.lastUpdate = tick;
    for (int32_t i = 0; i < gW.splashCount; i++)
      if (r.splashes[i].life > 0) r.splashes[i].life--;
    const int32_t tunnel = BW_TunnelAheadOfCamera(BW_RenderViewOf(view));
    // Drops beyond n are moved too, so they are still spread through the box when the count rises
    // again.
    for (int32_t i = 0; i < gW.count; i++) {
      WeatherDrop& d = r.drops[i];
      d.position = {wrapadd(d.position.x, gW.move.x), wrapadd(d.position.y, gW.move.y),
                    wrapadd(d.position.z, gW.move.z)};
      if (i < n && !d.marked) {
        // Neighbouring drops are 1/256 of a turn apart and the phase turns once in 256 ticks, so
        // the pool does not sway in step.
        const Angle16 a = Angle16((i + tick) * 256);
        if (kind == 2) {
          d.position.x = wrapadd(d.position.x, fixsin(a) / 16);
          d.position.z = wrapadd(d.position.z, fixcos(a) / 16);
        } else if (kind == 3) {
          d.position.y = wrapadd(d.position.y, fixsin(a) / 16);
        }
      }
      // The mark changes only when a drop re-enters the box. Near a tunnel the rain or snow
      // therefore thins as drops leave, and it fills again the same way once no tunnel is ahead.
      if (rebox(*k, eye, &d.position)) d.marked = (kind == 1 || kind == 2) && tunnel ? 1 : 0;
    }
  }
  if (kind == 1 || kind == 4) {
    int32_t mode = Cam_EffectiveMode(view.row);
    // Looking back counts as mode 0, so pressing or releasing it in modes 1 to 3 is seen as a
    // change of camera.
    if (mode >= 1 && mode <= 3 && Cam_gLookBehind[view.row & 1]) mode = 0;
    // Streaks reach back to the last screen position. After a camera cut that position means
    // nothing and would draw lines across the screen.
    if (mode != r.lastMode)
      for (WeatherDrop& d : r.drops) d.valid = 0;
    r.lastMode = mode;
  }

  Draw_SetupWideProjection(view);
  // A reference to the shared projection, which the call above has just set for the wide view.
  const ViewProjection& p = Draw_gProjection;
  const float W = float(k->halfWidth);
  const bool paused = Race_PausedFlag.load() != 0;
  int32_t falling = 0;
  if (kind == 3) gW.parity ^= 1;
  for (int32_t i = 0; i < n; i++) {
    WeatherDrop& d = r.drops[i];
    if (kind != 4 && d.marked) continue;
    // Counted before the screen test, so the intensity depends on unmarked drops and not on where
    // the camera looks.
    if (kind == 1) falling++;
    FixVec v;
    fixvecmat({wrapsub(d.position.x, eye.x), wrapsub(d.position.y, eye.y), wrapsub(d.position.z, eye.z)},
              view.camera.viewMatrix, v);
    const float z = float(v.z) / 65536.0f;
    bool drawn = false;
    // A drop just behind the eye has passed the viewer and is thrown back into the box at once.
    // Kind 4 is left to pass, since it makes no splashes.
    if (kind != 4 && z > -3.0f && z < 0.0f) {
      d.position = inBox(*k, eye);
    } else if (z > 0.0f && z <= W) {
      const float sx = p.centreX + p.scaleX * float(v.x) / float(v.z);
      const float sy = p.centreY + p.scaleY * float(v.y) / float(v.z);
      const int32_t x = int32_t(std::floor(sx)), y = int32_t(std::floor(sy));
      const bool seen = inside(sx, sy);
      // Only a visible drop within 3 units becomes a splash, and its drop starts anew elsewhere.
      // During a pause, or with the slots full, it is drawn as a drop.
      if (kind != 4 && z < 3.0f && seen && !paused && splashAt(r, *k, x, y)) {
        d.position = inBox(*k, eye);
      } else if (seen) {
        const float w = 1.0f / z;
        int32_t c[8];
        const int32_t size = k->size;
        // Size falls evenly with depth and stays at least 1: size 3 in a box of 25 gives 2 at
        // depth 10 and 1 at depth 20.
        const int32_t shrink = std::max(1, size - int32_t(float(size) * z / W));
        if (kind == 1 || kind == 4) {
          // The first two corners are the same point, so the quad is a triangle tapering back
          // towards the old position. Without a valid old position it has no length.
          const int32_t x0 = d.valid ? (d.lastX + x) / 2 : x, y0 = d.valid ? (d.lastY + y) / 2 : y;
          const int32_t corners[8] = {x0, y0, x0, y0, x + (kind == 1 ? 2 : shrink), y, x, y};
          std::copy(corners, corners + 8, c);
          const int32_t alpha = kind == 1 ? k->alpha : k->alpha - i % 80;
          push(&list, quad(Prim_kScreenAddQuad, c, &gW.drop, grey(alpha), w));
          // The midpoint is stored, not the new position, so the tail lags behind. Last x 100 and
          // new x 120 store 110; a next x of 140 then starts the tail at 125.
          d.lastX = d.valid ? (d.lastX + x) / 2 : x;
          d.lastY = d.valid ? (d.lastY + y) / 2 : y;
          d.valid = 1;
        } else if (kind == 2) {
          const int32_t s = 2 * shrink;
          const int32_t corners[8] = {x + s, y, x, y, x, y + s, x + s, y + s};
          push(&list, quad(Prim_kScreenAddQuad, corners, &gW.drop, grey(k->alpha), w));
        } else {
          // Nearer than a whole unit the mote is as large as it gets.
          const int32_t units = int32_t(z);
          // Half the side in pixels: size 48 gives 12 at depth 4.5 and 2 at depth 20.
          const int32_t h = std::clamp(units >= 1 ? size / units : size, 1, size);
          // The two corner orders mirror the texture left to right. Half the motes use each, and
          // the halves swap as the parity flips.
          const bool even = (i & 1) == gW.parity;
          const int32_t a[8] = {x + h, y - h, x - h, y - h, x - h, y + h, x + h, y + h};
          const int32_t b[8] = {x - h, y - h, x + h, y - h, x + h, y + h, x - h, y + h};
          push(&list, quad(Prim_kScreenTexQuad + 1, even ? a : b, &gW.drop, grey(k->alpha), w));
        }
        drawn = true;
      }
    }
    // A drop that left the screen, was placed anew or became a splash must not draw a streak from
    // its old position.
    if (!drawn) d.valid = 0;
  }
  Draw_SetupViewProjection(view);
  // Percent of the kind's full count, so stretch, timetable and tunnel marks all lower it: 134
  // unmarked of 400 give 33.
  if (kind == 1) r.intensity = gW.count && falling ? falling * 100 / gW.count : 0;

  // The splashes on the screen.
  if (kind <= 3) {
    float w = 1.0f, sz = 0.0f;
    // Splashes share one depth of 1.1, just in front of the eye.
    Draw_DepthToScreen(kFixOne + kFixOne / 10, &w, &sz);
    for (int32_t i = 0; i < gW.splashCount; i++) {
      const WeatherSplash& s = r.splashes[i];
      if (s.life <= 0) continue;
      const int32_t life = std::max(1, k->splashLife);
      // Rain splashes shrink as they age: size 64 with 8 of 16 left has radius 32. The others keep
      // their size and only fade.
      const float radius = kind == 1 ? float(s.size) * float(s.life) / float(life) : float(s.size);
      int32_t c[8];
      for (int32_t q = 0; q < 4; q++) {
        Fixed sn, cs;
        // The corners lie on a circle a quarter turn apart, so the random spin turns the whole
        // square.
        fixsincos(Angle16(s.spin + q * 0x4000), sn, cs);
        c[2 * q] = s.x + int32_t(radius * float(cs) / 65536.0f);
        c[2 * q + 1] = s.y + int32_t(radius * float(sn) / 65536.0f);
      }
      push(&list, quad(Prim_kScreenAddQuad, c, &gW.splash, grey(k->splashAlpha * s.life / life), w));
    }
  }
  return list;
}
