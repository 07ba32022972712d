/*
 * Loads a track's horizon description and draws the sky behind the main view and the mirror.
 * Reading the horizon file fills the colours and band heights and then builds the cloud dome from
 * them; the eight panorama textures are picked separately, and the ring is set up last because it
 * needs both. Each view then gets a packet list: a plain fill when the sky is flat or covered,
 * otherwise gradient bands, clouds and panorama around the camera. All of this state sits in one
 * static object, with the background colour also kept as bytes for other modules.
 */
#include "game/braxel/sky.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/braxel/carpaint.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/fog.h"
#include "game/braxel/geometry.h"
#include "game/braxel/raceview.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/renderutil.h"
#include "game/braxel/texture.h"
#include "game/braxel/trackrender.h"
#include "game/braxel/viewlayout.h"
#include "game/braxel/weather.h"
#include "game/common/bworld.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "include/compat.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

int32_t Draw_gHorizonOn = 1;
uint8_t Hrz_gBackground[3] = {0, 0, 0};

namespace {

// Sixteen segments need seventeen points, the last repeating the first direction to close the
// ring.
constexpr int32_t kRingPoints = 17;
constexpr int32_t kRingRoom = 32;
// Thirteen points 150 apart, starting at -1000, end at 800 and enclose 12 by 12 cells.
constexpr int32_t kDomeSide = 13;
constexpr int32_t kDomeStep = 150;
constexpr int32_t kDomeFirst = -1000;
// The largest horizon file read.
constexpr int32_t kMaxText = 8192;
// Depths of the sky's screen quads: in front of everything, and (the
// ring's lower bands off track 0) at the fog's distance of 100 units.
constexpr float kNearW = 0.99998474f;
constexpr float kRingW = 0.009999847f;

// A background of 0 stands for a flat sky; the ring replaces it with opaque black. domeTrack
// remembers which track the dome was built for, since that decides how the clouds are blended.
struct Sky {
  HorizonState s = {};
  uint32_t background = 0;
  tPixMap cloud = {};
  tPixMap pauseArt = {};
  FixVec dome[kDomeSide][kDomeSide] = {};
  int32_t domeTrack = 0;
  int32_t cycleTick = 0;  // the race tick the hue was last turned at
};
Sky gSky;

int32_t clamp255(int32_t v) { return std::clamp(v, 0, 255); }

uint32_t argb(const uint8_t c[3]) {
  return 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
}

struct Screen {
  float x, y;
};
Screen lerp(const Screen& a, const Screen& b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
float frac(Fixed f) { return float(f) / 65536.0f; }

// A packet the full arena refused arrives as null and is skipped, so the list stays valid with one
// quad less.
void pushPacket(RenderNodeList* list, PrimPacket* p) {
  if (p) *list = RenderList_Concat(*list, RenderList_Single(p));
}

// Neighbouring quads compute their common corners from the same values and round them the same
// way, so no gap opens between them.
void setCorners(int32_t* corner, const Screen q[4]) {
  for (int32_t k = 0; k < 4; k++) {
    corner[2 * k] = int32_t(std::lround(q[k].x));
    corner[2 * k + 1] = int32_t(std::lround(q[k].y));
  }
}

// Corners top-left, top-right, bottom-right, bottom-left; mirrored: the
// top pair and the bottom pair exchanged.
void order(Screen q[4], bool mirrored) {
  if (!mirrored) return;
  std::swap(q[0], q[1]);
  std::swap(q[2], q[3]);
}

PrimPacket* shaded(const Screen q[4], const uint32_t colour[4], float w) {
  auto* p = RenderList_NewPacket<PrimShadedQuad>(Prim_kScreenShadedQuad);
  if (!p) return nullptr;
  setCorners(p->corner, q);
  for (int32_t k = 0; k < 4; k++) p->colour[k] = colour[k];
  p->w = w;
  return p;
}

PrimPacket* textured(const Screen q[4], const tPixMap* texture, float w) {
  auto* p = RenderList_NewPacket<PrimScreenQuad>(Prim_kScreenTexQuad);
  if (!p) return nullptr;
  setCorners(p->corner, q);
  p->texture = texture;
  p->colour = 0xFFFFFFFFu;
  p->w = w;
  return p;
}

PrimPacket* depthState(int32_t mode) {
  auto* p = RenderList_NewPacket<PrimState>(Prim_kState);
  if (!p) return nullptr;
  p->first = BRAXEL_kStateDepthMode;
  p->second = mode;
  return p;
}

// One flat quad of one colour over the rectangle (x, y, width, height).
PrimPacket* flat(const int32_t r[4], uint32_t colour) {
  const Screen q[4] = {{float(r[0]), float(r[1])},
                       {float(r[0] + r[2]), float(r[1])},
                       {float(r[0] + r[2]), float(r[1] + r[3])},
                       {float(r[0]), float(r[1] + r[3])}};
  const uint32_t c[4] = {colour, colour, colour, colour};
  return shaded(q, c, kNearW);
}

// The stretch of track 4 that lies under a roof.
bool enclosedStretch(int32_t track, int32_t s, const FixVec& forward) {
  if (track != 4 || !gTrackSlices || s < 0 || s >= gNumTrackSlices) return false;
  if (s >= 1096 && s <= 1365) return true;
  const int8_t* f = gTrackSlices[s].forward;
  const int64_t along = int64_t(forward.x) * f[0] + int64_t(forward.y) * f[1] + int64_t(forward.z) * f[2];
  return (s >= 1014 && s <= 1093 && along > 0) || (s >= 1366 && s <= 1433 && along < 0);
}

// The cloud dome's cells, each showing the whole cloud texture.
void domeCells(const RenderView& view, RenderNodeList* list) {
  void* room = nullptr;
  // Neighbouring cells share their corners, so all 169 vertices are reserved and projected once,
  // before any cell is built.
  if (!RenderList_Reserve(&room, int32_t(sizeof(ViewVertex)) * kDomeSide * kDomeSide)) return;
  auto* v = static_cast<ViewVertex*>(room);
  const CameraFrame& cam = view.camera;
  for (int32_t j = 0; j < kDomeSide; j++)
    for (int32_t i = 0; i < kDomeSide; i++) {
      const FixVec& p = gSky.dome[j][i];
      // The dome stands still in the world: the camera's full position is subtracted, unlike the
      // ring, which follows the camera in x and z.
      const FixVec rel = {wrapsub(p.x, cam.position.x), wrapsub(p.y, cam.position.y),
                          wrapsub(p.z, cam.position.z)};
      FixVec q;
      fixvecmat(rel, cam.viewMatrix, q);
      Geom_ProjectView(q, &v[j * kDomeSide + i]);
    }
  const bool tinted = gSky.domeTrack == 7;
  for (int32_t j = 0; j + 1 < kDomeSide; j++)
    for (int32_t i = 0; i + 1 < kDomeSide; i++) {
      ViewVertex* c[4] = {&v[j * kDomeSide + i], &v[j * kDomeSide + i + 1], &v[(j + 1) * kDomeSide + i + 1],
                          &v[(j + 1) * kDomeSide + i]};
      // A cell is skipped only when all four corners are behind the camera; one that crosses the
      // camera plane is kept.
      if (c[0]->z <= 0 && c[1]->z <= 0 && c[2]->z <= 0 && c[3]->z <= 0) continue;
      auto* p = RenderList_NewPacket<PrimPoly>(tinted ? Prim_kPolyQuadTinted : Prim_kPolyQuadAdditive);
      // Cells already linked stay in the list when the arena runs out.
      if (!p) return;
      p->sidedness = 2;
      for (int32_t k = 0; k < 4; k++) p->vertex[k] = c[k];
      p->texture = &gSky.cloud;
      p->shading = tinted ? 0x7FFFFFFFu : 0xFFFFFFFFu;
      pushPacket(list, p);
    }
}

// The ring around the camera, projected at the ring's depth.
void ring(const RenderView& view, RenderNodeList* list) {
  const HorizonState& s = gSky.s;
  const HorizonData& d = s.data;
  const CameraFrame& cam = view.camera;
  const ViewProjection& pr = Draw_gProjection;
  // Every point is divided by this one depth instead of its own z. It cannot be zero: the parser
  // demands at least 1, and a failed load sets the flat sky, which keeps the ring from being
  // drawn.
  const float depth = frac(d.depth);
  Screen top[kRingPoints], bottom[kRingPoints];
  bool high[kRingPoints];
  for (int32_t k = 0; k < kRingPoints; k++) {
    for (int32_t r = 0; r < 2; r++) {
      const FixVec& p = r ? s.bottom[k] : s.top[k];
      FixVec v;
      // Only the height is taken relative to the camera. Leaving x and z alone keeps the ring
      // centred on the viewer wherever the car drives.
      fixvecmat({p.x, wrapsub(p.y, cam.position.y), p.z}, cam.viewMatrix, v);
      const Screen at = {pr.centreX + pr.scaleX * frac(v.x) / depth, pr.centreY + pr.scaleY * frac(v.y) / depth};
      (r ? bottom : top)[k] = at;
      // The projection ignores z, so points behind the camera would land on the screen as well. A
      // point counts when it lies at least a quarter of the radius ahead (200 for a radius of
      // 800), and a segment is drawn when either end counts.
      if (!r) high[k] = v.z >= d.radius / 4;
    }
  }
  const float w = gWorldTrackType != 0 ? kRingW : kNearW;
  const uint32_t back = gSky.background ? gSky.background : 0xFF000000u;
  // Fractions run from the bottom edge upwards: 0 is the bottom, 1 the top.
  auto line = [&](int32_t k, float f) { return lerp(bottom[k], top[k], f); };
  auto visible = [&](int32_t k) { return high[k] || high[k + 1]; };
  auto mirrored = [&](int32_t k) { return d.mirrorRing && k > 7; };
  const float fd = frac(d.fracD), ff = frac(d.fracF);
  // The upper band comes first, running from the ring colours at the fd line to the background at
  // the top. The clouds, the lower band and the panorama are appended after it in that order, so
  // each lies over what came before.
  for (int32_t k = 0; k < 16; k++) {
    if (!visible(k)) continue;
    Screen q[4] = {top[k], top[k + 1], line(k + 1, fd), line(k, fd)};
    uint32_t c[4] = {back, back, s.ring[k + 1], s.ring[k]};
    // The corner exchange below would part the two lower colours from their points; exchanging
    // them too keeps each colour where it belongs. The upper two are equal.
    if (mirrored(k)) std::swap(c[2], c[3]);
    order(q, mirrored(k));
    pushPacket(list, shaded(q, c, w));
  }
  if (view.kind != 1 && s.dome && gSky.cloud.texture) domeCells(view, list);
  const uint32_t a = argb(d.colourA), b = argb(d.colourB);
  // From the fd line down to the bottom edge, colour A fades into colour B, covering whatever the
  // clouds put there.
  for (int32_t k = 0; k < 16; k++) {
    if (!visible(k)) continue;
    Screen q[4] = {line(k, fd), line(k + 1, fd), bottom[k + 1], bottom[k]};
    const uint32_t c[4] = {a, a, b, b};
    order(q, mirrored(k));
    pushPacket(list, shaded(q, c, w));
  }
  for (int32_t k = 0; k < 16; k++) {
    if (!visible(k) || !s.segment[k]) continue;
    const float t = frac(s.textured[k]);
    const Screen tl = line(k, t), tr = line(k + 1, t);
    // The top right corner overshoots by 3 percent of the segment, so the panorama reaches
    // slightly past the next one's edge: from x 100 to 200 it ends at 203.
    Screen q[4] = {tl, {tl.x + (tr.x - tl.x) * 1.03f, tl.y + (tr.y - tl.y) * 1.03f}, line(k + 1, ff), line(k, ff)};
    order(q, mirrored(k));
    pushPacket(list, textured(q, s.segment[k], w));
  }
}

}  // namespace

const HorizonState& Hrz_State() { return gSky.s; }
const tPixMap* Hrz_CloudTexture() { return &gSky.cloud; }
uint32_t Hrz_BackgroundColour() { return gSky.background; }

// The gradient climbs over points 0 to 7 and comes back over 8 to 15, so both halves match and the
// ring closes without a jump. With a channel going from 0 to 80 the step is 10: point 3 gives 30,
// and so does point 12, as 15 - 12 = 3. Point 7 gives 70, so the end colour itself is not reached.
uint32_t Hrz_RingColour(const uint8_t start[3], const uint8_t end[3], int32_t k) {
  if (k == 16) k = 0;
  if (k > 7) k = 15 - k;
  uint32_t c = 0xFF000000u;
  for (int32_t ch = 0; ch < 3; ch++) {
    // 16.16 steps of an eighth, truncated.
    const int32_t step = (int32_t(end[ch]) - int32_t(start[ch])) * 65536 / 8;
    const int32_t v = clamp255((int32_t(start[ch]) * 65536 + k * step) >> 16);
    c |= uint32_t(v) << (16 - 8 * ch);
  }
  return c;
}

// Reads all numbers, then checks them, then writes. On failure out is untouched and why, which
// must hold 120 characters, tells the reason.
bool Hrz_ParseHorizon(const char* text, int32_t size, HorizonData* out, char* why) {
  const size_t kWhy = 120;
  if (!text || size < 0 || size > kMaxText) {
    std::snprintf(why, kWhy, "%d bytes, at most %d", int(size), int(kMaxText));
    return false;
  }
  // The number reader stops at a zero byte, which the file's text need not have, so a terminated
  // copy is read.
  char buffer[kMaxText + 1];
  std::memcpy(buffer, text, size_t(size));
  buffer[size] = 0;
  int32_t v[Hrz_kValues];
  const char* cursor = buffer;
  for (int32_t i = 0; i < Hrz_kValues; i++)
    if (!Util_NextTextInt(&cursor, &v[i])) {
      std::snprintf(why, kWhy, "%d numbers, %d expected", int(i), int(Hrz_kValues));
      return false;
    }
  struct Limit {
    int32_t first, last, lo, hi;
    const char* what;
  };
  // The band height caps the three band lines. It is checked before them, and its minimum of 1
  // rules out a division by zero further down.
  const int32_t h = v[8];
  // A limit of 30000 whole units keeps the 16.16 values within 32 bits: 30000 x 65536 is
  // 1966080000.
  const Limit limits[] = {
      {0, 1, -30000, 30000, "dome height"}, {4, 4, 1, 30000, "ring radius"}, {6, 6, 1, 30000, "ring depth"},
      {7, 7, -30000, 30000, "ring bottom"}, {8, 8, 1, 30000, "band height"}, {9, 11, 0, std::max(h, 0), "band line"},
      {12, 26, 0, 255, "colour"},
  };
  for (const Limit& l : limits)
    for (int32_t i = l.first; i <= l.last; i++)
      if (v[i] < l.lo || v[i] > l.hi) {
        std::snprintf(why, kWhy, "value %d (%s) is %d, outside %d..%d", int(i + 1), l.what, int(v[i]), int(l.lo),
                      int(l.hi));
        return false;
      }
  HorizonData& d = *out;
  d.domeOffset = float(v[0]);
  d.domeScale = float(v[1]);
  d.flatSky = v[2] ? 1 : 0;
  d.mirrorRing = v[3] ? 1 : 0;
  d.radius = v[4] * kFixOne;
  // Degrees become 65536ths of a turn, and the mask wraps negative angles: 90 gives 16384, -90
  // gives 49152.
  d.angle = Angle16((int64_t(v[5]) * 65536 / 360) & 0xFFFF);
  d.depth = v[6] * kFixOne;
  d.bottom = v[7] * kFixOne;
  d.height = h * kFixOne;
  d.fracD = Fixed(int64_t(v[9]) * 65536 / h);
  d.fracE = Fixed(int64_t(v[10]) * 65536 / h);
  d.fracF = Fixed(int64_t(v[11]) * 65536 / h);
  uint8_t* colours[5] = {d.colourA, d.colourB, d.background, d.gradStart, d.gradEnd};
  for (int32_t c = 0; c < 5; c++)
    for (int32_t ch = 0; ch < 3; ch++) colours[c][ch] = uint8_t(v[12 + 3 * c + ch]);
  return true;
}

// The name is built in a static buffer, so the result holds only until the next call. Track 4
// gives 3Tr04.hrz after the folder.
const char* Hrz_FileName(int32_t track) {
  static char name[kFileMaxPath + 1];
  const char* folder = BW_gClassicTextureFolder ? BW_gClassicTextureFolder : PathTable[7];
  std::snprintf(name, sizeof name, "%s3Tr%02d.hrz", folder ? folder : "", int(track));
  return name;
}

void Hrz_ReadHorizonData() {
  HorizonState& s = gSky.s;
  s.loaded = 0;
  const char* name = Hrz_FileName(GameSetup_gData.TRACK);
  // This text remains the reason when the file cannot be loaded at all.
  char why[120] = "missing";
  if (void* file = loadfile(name, 0)) {
    if (Hrz_ParseHorizon(static_cast<const char*>(file), getmemsize(file), &s.data, why)) s.loaded = 1;
    freemem(file);
  }
  if (!s.loaded) {
    // The race goes on under a plain black sky.
    debugprintf(nullptr, 0, "[HRZ] horizon file %s: %s; no horizon\n", name, why);
    s.data = HorizonData{};
    s.data.flatSky = 1;
  }
  const HorizonData& d = s.data;
  std::memcpy(Hrz_gBackground, d.background, 3);
  gSky.background = d.flatSky ? 0 : argb(d.background);
  for (int32_t k = 0; k < kRingPoints; k++) s.ring[k] = Hrz_RingColour(d.gradStart, d.gradEnd, k);
  // Must follow the parsing, because the dome's heights come from the offset and scale just read.
  Hrz_LoadSkyTextures();
}

void Hrz_LoadSkyTextures() {
  const int32_t track = GameSetup_gData.TRACK;
  HorizonState& s = gSky.s;
  s.dome = track >= 2 && track <= 7 ? 1 : 0;
  gSky.domeTrack = track;
  gSky.cloud = tPixMap{};
  char name[kFileMaxPath + 1];
  std::snprintf(name, sizeof name, "%ssky.fsh", PathTable[13] ? PathTable[13] : "");
  if (void* file = loadfile(name, 0)) {
    char shape[8];
    // The last digit of the track number selects the cloud shape.
    std::snprintf(shape, sizeof shape, "CLD%d", int(track % 10));
    Texture_CreateFromShape(file, shape, 0, &gSky.cloud);
    // The weather textures come from the same file, so they are taken before it is freed. Without
    // the file the weather loader is still called, with null.
    Weather_LoadTextures(file);
    freemem(file);
  } else {
    Weather_LoadTextures(nullptr);
  }
  const HorizonData& d = s.data;
  for (int32_t j = 0; j < kDomeSide; j++)
    for (int32_t i = 0; i < kDomeSide; i++) {
      const double x = kDomeFirst + kDomeStep * i, z = kDomeFirst + kDomeStep * j;
      // The dome follows a cosine with a period of 4000 units. With offset 100 and scale 300 it is
      // 400 high at the centre and down to 100 at a distance of 1000.
      const double turn = std::sqrt(x * x + z * z) * 0.25 * 0.001 * 6.283185307179586;
      const double y = d.domeOffset + d.domeScale * std::cos(turn);
      // Offset and scale together can reach 60000, too much for 16.16, hence the clamp before the
      // conversion.
      gSky.dome[j][i] = {Fixed(x * 65536.0), Fixed(std::clamp(y, -30000.0, 30000.0) * 65536.0), Fixed(z * 65536.0)};
    }
}

void Hrz_GetHorizonPixMap(BW_ArtResources* table) {
  HorizonState& s = gSky.s;
  // Cleared first, so that an early return leaves no pointers into an older table. The pointers
  // set below refer to the table's own entries, which must outlive them.
  for (const tPixMap*& h : s.horizon) h = nullptr;
  if (!table || !table->entries) return;
  // They follow the textures the attributes draw with.
  int32_t first = 0;
  // Finds the first index past every range the attributes use, a count of 0 taken as 1: a start of
  // 40 with count 4 moves it to 44.
  for (int32_t i = 0; i < std::min(BW_gTextureAttrCount, kBW_TextureTableSize); i++)
    if (const uint8_t* a = BW_gTextureTables[0][i].attribute)
      first = std::max(first, int32_t(Stm_U16(a)) + std::max<int32_t>(1, a[7]));
  // The panorama needs all eight textures; with fewer left, none is set.
  if (first + 8 > table->textureCount) return;
  for (int32_t k = 0; k < 8; k++) s.horizon[k] = &table->entries[first + k].record;
}

void Horizon_Init() {
  HorizonState& s = gSky.s;
  if (!s.top) s.top = static_cast<FixVec*>(allocmem("gRngCoordTop", kRingRoom * int32_t(sizeof(FixVec)), 0));
  if (!s.bottom) s.bottom = static_cast<FixVec*>(allocmem("gRngCoordBottom", kRingRoom * int32_t(sizeof(FixVec)), 0));
  // The ring needs both arrays. If either allocation failed, the other is released and no sky is
  // built.
  if (!s.top || !s.bottom) {
    Horizon_Kill();
    return;
  }
  Draw_gHorizonOn = GameSetup_gData.HORIZONDISPLAY ? 1 : 0;
  const HorizonData& d = s.data;
  for (int32_t k = 0; k < kRingPoints; k++) {
    Fixed sn, cs;
    // 0x1000 is a sixteenth of a turn, so point 16 faces the same way as point 0.
    fixsincos(d.angle + k * 0x1000, sn, cs);
    const Fixed x = fixmul(d.radius, sn), z = fixmul(d.radius, cs);
    s.bottom[k] = {x, d.bottom, z};
    s.top[k] = {x, wrapadd(d.bottom, d.height), z};
  }
  // Starting at 1 keeps the division below defined when no segment has a shape.
  int32_t tallest = 1;
  for (int32_t k = 0; k < 16; k++) {
    // Eight textures cover sixteen segments. The second half repeats them, or runs backwards when
    // mirrored: segment 9 shows texture 1 or, mirrored, texture 6.
    s.segment[k] = s.horizon[d.mirrorRing && k > 7 ? (15 - k) % 8 : k % 8];
    if (s.segment[k] && s.segment[k]->shape) tallest = std::max(tallest, shapeheight(s.segment[k]->shape));
  }
  for (int32_t k = 0; k < 16; k++) {
    const int32_t h = s.segment[k] && s.segment[k]->shape ? shapeheight(s.segment[k]->shape) : 0;
    // The panorama's upper edge rises from line D towards line E by the shape's share of the
    // tallest. With lines at 0.25 and 0.75, a shape half as tall ends at 0.5.
    s.textured[k] = wrapadd(d.fracD, Fixed(int64_t(wrapsub(d.fracE, d.fracD)) * h / tallest));
  }
}

void Horizon_Kill() {
  HorizonState& s = gSky.s;
  if (s.top) freemem(s.top);
  if (s.bottom) freemem(s.bottom);
  // The list builder tests the top array, so a cleared pointer also stops the sky from being
  // drawn.
  s.top = s.bottom = nullptr;
}

void Hrz_ToggleHorizon() { Draw_gHorizonOn = !Draw_gHorizonOn; }

RenderNodeList Hrz_BuildSkyList(const RenderView& view) {
  RenderNodeList list = {nullptr, nullptr};
  const HorizonState& s = gSky.s;
  if (!s.top || (view.kind != 0 && view.kind != 1) || !Cam_FramePlaced(view.camera)) return list;
  int32_t rect[4];
  if (view.kind == 1) {
    const DisplayScale d = Draw_Display();
    std::copy(d.panel, d.panel + 4, rect);
  } else {
    Draw_GetViewRect(view.row, rect);
  }
  // The depth mode is changed for the sky's quads and set to 2 once they are done, so the two
  // state packets must enclose everything added between them.
  pushPacket(&list, depthState(0));
  const carObj* car = BW_ViewCar(view.row);
  const Fixed* f = view.camera.orientation.m[2];
  // In a tunnel the mirror is filled with the fog colour. This case is tested first, so it wins
  // over the flat sky and the ring.
  if (view.kind == 1 && car && BW_CarInTunnel(car->body.tracker.slice, car->wrongWayCount)) {
    pushPacket(&list, flat(rect, Fog_GetColour()));
  } else if (s.data.flatSky || enclosedStretch(gWorldTrackType, BW_ViewTrackerSlice(), {f[0], f[1], f[2]})) {
    pushPacket(&list, flat(rect, 0xFF000000u));
  } else if (Draw_gHorizonOn) {
    // With the horizon switched off and no fill needed, the list holds just the two state packets.
    ring(view, &list);
  }
  pushPacket(&list, depthState(2));
  return list;
}

void Hrz_LoadLanguageTexture() {
  char name[8];
  std::snprintf(name, sizeof name, "paz%d", int(std::clamp(GameSetup_gData.LANGUAGE, 0, GameSetup_kMaxLanguage)));
  // Emptied before the test, so missing art leaves a blank picture and not the previous
  // language's.
  gSky.pauseArt = tPixMap{};
  if (!RaceView_gEffectsArt) return;
  // The size override is global and affects later textures too, so it is restored right after this
  // one is made.
  const int32_t size = Texture_gSizeOverride;
  Texture_gSizeOverride = 256;
  Texture_CreateFromShape(RaceView_gEffectsArt, name, 0, &gSky.pauseArt);
  Texture_gSizeOverride = size;
}

const tPixMap* Hrz_PauseArt() { return &gSky.pauseArt; }

void Hrz_CycleSkyColour() {
  const int32_t track = GameSetup_gData.TRACK;
  const int32_t ticks = Race_Tick - gSky.cycleTick;
  // The tick is not advanced on this path, so a second call within the same tick changes nothing.
  if (!(GameSetup_gData.SGGE & 0x200) || track == 0 || track == 8 || ticks <= 0) return;
  gSky.cycleTick = Race_Tick;
  int32_t h, s, v, r, g, b;
  const uint32_t c = gSky.background;
  Colour_RgbToHsv(int32_t(c >> 16 & 255), int32_t(c >> 8 & 255), int32_t(c & 255), &h, &s, &v);
  // A step of 4 for every race tick since the last frame.
  Colour_HsvToRgb(int32_t((int64_t(h) + 4 * int64_t(ticks)) & 255), s, v, &r, &g, &b);
  const auto byte = [](int32_t x) { return uint8_t(std::clamp(x, 0, 255)); };
  Hrz_gBackground[0] = byte(r), Hrz_gBackground[1] = byte(g), Hrz_gBackground[2] = byte(b);
  gSky.background = argb(Hrz_gBackground);
  // The ring reads the stored colour on its own; the renderer's background has to be told
  // separately, or the two would differ.
  Draw_SetBackgroundColour();
}

// Needed when the race tick starts over: a stored tick from a longer race would make the
// difference negative and hold the colour still.
void Hrz_ResetSkyCycle() { gSky.cycleTick = Race_Tick; }

void Draw_SetBackgroundColour() { BRAXEL_setstate(BRAXEL_kStateBackground, intptr_t(gSky.background)); }
