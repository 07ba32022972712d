/*
 * Decides where on the screen a view is drawn and how its points are projected.
 * Draw_InitRenderingLoop reads the set-up and fills the view table, whose rectangles are in 640 by
 * 480 units; it must run before views are clipped or projected. For a view, Draw_SetViewClip then
 * sets the scissor, and Draw_SetupViewProjection or its wide variant picks a rectangle and passes
 * it to Draw_SetProjection. That feeds the fixed-point projection, the clipper and
 * Draw_gProjection from the same numbers, so the three stay in step. Compat hooks can replace the
 * table, the scaling and the field of view.
 */
#include "game/braxel/viewlayout.h"

#include <cmath>
#include <cstring>

#include "game/braxel/clipper.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/primpacket.h"
#include "game/braxel/raceview.h"
#include "game/braxel/renderlist.h"
#include "game/common/bworld.h"
#include "game/common/gamesetup.h"
#include "include/compat.h"
#include "lib/sys/fixmath.h"

ViewProjection Draw_gProjection = {320.0f, 240.0f, 320.0f, -240.0f, 45.0f, 36.0f};
// Indexed by row, then kind; the four values are x, y, width and height.
uint16_t Draw_gViewTable[Draw_kViewRows][Draw_kViewKinds][4] = {};
int32_t Draw_gLayoutRefresh = 1;
int32_t Draw_gShiftX = 0;
int32_t Draw_gShiftY = 0;
int32_t Draw_gParticleDistance = 10 * kFixOne;
ViewScissor Draw_gScissor = {0, 0, 640, 480};

namespace {

int32_t gViewSize = 0;  // the set-up's view size, 0 in split screen
int32_t gShiftIndex = 0;
// Every view size shifts nothing; the particles see less far in the
// smaller views.
constexpr int32_t kParticleDistance[3] = {10 * kFixOne, 7 * kFixOne + kFixOne / 2, 5 * kFixOne};

constexpr double kDegrees = 57.29578121995553;
constexpr float kRadiansPerDegree = 0.017453279f;

}  // namespace

int32_t Draw_SplitScreen() { return GameSetup_gData.commMode == GameSetup_kSplitScreen ? 1 : 0; }

DisplayScale Draw_Display() {
  DisplayScale d{640, 480, 1.0f, 1.0f, {486, 40, 150, 70}};
  if (const CompatDisplay* m = Compat_gHooks.display) {
    d.width = m->width;
    d.height = m->height;
    d.sx = m->scalex;
    d.sy = m->scaley;
    d.panel[0] = m->panel.x;
    d.panel[1] = m->panel.y;
    d.panel[2] = m->panel.width;
    d.panel[3] = m->panel.height;
  }
  return d;
}

void Draw_InitRenderingLoop() {
  // Split screen forces size 0, which also selects the longest particle distance.
  gViewSize = Draw_SplitScreen() ? 0 : GameSetup_gData.WINDOWSIZE;
  BW_SetViewDistance(GameSetup_gData.VIEWDISTANCE);
  Draw_gLayoutRefresh = 1;
  gShiftIndex = GameSetup_gData.GRAPHICSDETAIL;
  Draw_InitViewTable();
}

void Draw_InitViewTable() {
  const int32_t split = Draw_SplitScreen();
  // A hook takes over the whole table; none of the defaults below are written then.
  if (Compat_gHooks.viewtable) {
    Compat_gHooks.viewtable(Draw_gViewTable, split);
    return;
  }
  auto set = [](int32_t row, int32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    uint16_t* r = Draw_gViewTable[row][kind];
    r[0] = x, r[1] = y, r[2] = w, r[3] = h;
  };
  for (int32_t row = 0; row < Draw_kViewRows; row++) {
    if (split) {
      set(row, 0, 0, row ? 241 : 0, 640, 240);  // the row 240 parts the halves
      set(row, 1, 0, 0, 0, 0);
    } else {
      set(row, 0, 0, 0, 640, 480);
      set(row, 1, 0, 0, 150, 70);
    }
    set(row, 2, 0, 0, 640, 480);
    set(row, 3, 0, 0, 108, 135);
  }
}

void Draw_UpdateViewShifts() {
  (void)gShiftIndex;  // every detail level's shifts are 0
  Draw_gShiftX = 0;
  // In split screen the dashboard rectangle's vertical coordinates are halved by this shift in
  // Draw_SetViewClip.
  Draw_gShiftY = Draw_SplitScreen() ? 1 : 0;
  Draw_gParticleDistance = kParticleDistance[gViewSize >= 0 && gViewSize < 3 ? gViewSize : 0];
}

int32_t Draw_GetViewSizeIndex() { return gViewSize; }
// The car models read the flag (1: no shine pass); the race end saves it.
void Draw_ToggleCarDetail() { GameSetup_gData.FEI_CARDETAIL = GameSetup_gData.FEI_CARDETAIL ? 0 : 1; }
int32_t Draw_GetGraphicsDetail() { return 0; }
int32_t Draw_ViewsReady() { return 1; }

void Draw_GetViewRect(int32_t row, int32_t out[4]) {
  const uint16_t* r = Draw_gViewTable[row & 1][0];
  if (Compat_gHooks.scaleviewrect) {
    Compat_gHooks.scaleviewrect(r, out);
    return;
  }
  const DisplayScale d = Draw_Display();
  // Position and size are scaled and truncated separately: y 241 at a scale of 2.25 becomes 542,
  // height 240 becomes 540.
  out[0] = int32_t(float(r[0]) * d.sx);
  out[1] = int32_t(float(r[1]) * d.sy);
  out[2] = int32_t(float(r[2]) * d.sx);
  out[3] = int32_t(float(r[3]) * d.sy);
}

void Draw_SetViewClip(const RenderView& view) {
  ViewScissor& s = Draw_gScissor;
  const int32_t kind = view.kind;
  if (kind < 0 || kind >= Draw_kViewKinds) return;  // no such view: nothing to clip to
  // Kind 0 takes its table rectangle unless camera mode 0 is on, when the dashboard's rectangle
  // bounds it. The mode asked for is row 0's, whatever the view's row.
  if (kind != 0 || Cam_EffectiveMode(0) != 0) {
    const uint16_t* r = Draw_gViewTable[view.row & 1][kind];
    s.left = r[0] + view.offsetX;
    s.top = r[1] + view.offsetY;
    s.right = s.left + r[2];
    s.bottom = s.top + r[3];
  } else {
    int32_t dash[4];
    PcHook_DashRect(dash);
    s.left = dash[0] >> Draw_gShiftX;
    s.top = dash[1] >> Draw_gShiftY;
    // The far edge is summed before shifting, so an odd position and size don't lose a line twice:
    // 41 and 101 end at 71, not 70.
    s.right = (dash[0] + dash[2]) >> Draw_gShiftX;
    s.bottom = (dash[1] + dash[3]) >> Draw_gShiftY;
  }
  // The origin is added just for this call; Draw_gScissor stays relative to it.
  BRAXEL_clip(s.left + Draw_gExec.originX, s.top + Draw_gExec.originY, s.right + Draw_gExec.originX,
              s.bottom + Draw_gExec.originY);
}

void Draw_SetupViewProjection(const RenderView& view) {
  if (view.kind == 1) {
    const DisplayScale d = Draw_Display();
    const int32_t x = view.offsetX + d.panel[0];
    const int32_t y = view.offsetY + d.panel[1];
    Draw_SetProjection(x, y, d.panel[2], d.panel[3], 90, x, y, 1);
    return;
  }
  int32_t r[4];
  if (Draw_SplitScreen()) {
    Draw_GetViewRect(view.row, r);
    // Projects as if the view were twice as high and began half a view further up, which keeps
    // full-screen proportions with the centre in the middle of the half: y 241 and height 240
    // become 121 and 480, centre 361. Clipping starts at the half's real top.
    Draw_SetProjection(r[0], r[1] - r[3] / 2, r[2], 2 * r[3], 90, r[0], r[1], 0);
    return;
  }
  const int32_t mode = Cam_EffectiveMode(view.row);
  if (mode == 5) return;  // that camera sets its projection itself
  Draw_GetViewRect(0, r);
  if (mode == 0) r[1] -= r[3] / 12;
  Draw_SetProjection(r[0], r[1], r[2], r[3], 90, r[0], r[1], 0);
}

void Draw_SetupWideProjection(const RenderView& view) {
  int32_t r[4];
  if (Draw_SplitScreen()) {
    Draw_GetViewRect(view.row, r);
    Draw_SetProjection(r[0], r[1] - r[3] / 2, r[2], 2 * r[3], 120, r[0], r[1], 0);
    return;
  }
  Draw_GetViewRect(0, r);
  Draw_SetProjection(r[0], r[1], r[2], r[3], 120, r[0], r[1], 0);
}

void Draw_SetProjection(int32_t x, int32_t y, int32_t w, int32_t h, int32_t fov, int32_t clipx, int32_t clipy,
                        int32_t flip) {
  const int32_t hh = fov / 2;
  // The vertical half angle is 13/16 of the horizontal, truncated: 90 degrees gives 45 and 36, 120
  // gives 60 and 48.
  const int32_t hv = hh * 13 / 16;
  setprojectionorigin(x, y);
  setprojectiondeg(hh, hv, w, h);
  Clip_SetBounds(float(clipx), float(clipy), float(clipx + w), float(clipy + h));
  Draw_SetFloatProjection(x, y, float(hh), float(hv), w, h, flip);
}

float Draw_FieldOfView(float hh, float w, float h) {
  if (Compat_gHooks.fieldofview) return Compat_gHooks.fieldofview(hh, w, h);
  const double r = double(w) / double(h);
  if (r <= 4.0 / 3.0) return 44.0f;
  // Widens the view so the vertical extent stays that of a 4:3 picture with a half angle of 44
  // degrees (0.767944848 radians); 16:9 gives about 52.
  return float(std::atan2(3.0 * r, 4.0 / std::tan(0.767944848)) * kDegrees);
}

void Draw_SetFloatProjection(int32_t x, int32_t y, float hh, float hv, int32_t w, int32_t h, int32_t flip) {
  ViewProjection& p = Draw_gProjection;
  // The caller's angle is replaced here; the test on h also keeps the aspect ratio from dividing
  // by zero.
  if (h > 0) hh = Draw_FieldOfView(hh, float(w), float(h));
  p.halfH = hh;
  p.halfV = hv;
  p.centreX = float(x) + float(w) / 2.0f;
  p.centreY = float(y) + float(h) / 2.0f;
  float sx, sy;
  // A zero angle has a zero tangent, so the scales fall back to values that need no division by
  // it.
  if (hh == 0.0f) {
    sx = sy = float(w);
  } else if (hv == 0.0f) {
    sx = sy = float(w) / std::tan(hh * kRadiansPerDegree);
  } else {
    sx = float(w) / std::tan(hh * kRadiansPerDegree);
    sy = float(h) / std::tan(hv * kRadiansPerDegree);
  }
  // Half the size over the tangent puts a point at the half angle on the view's edge: width 640 at
  // 44 degrees gives about 331. The vertical scale is negative because screen y grows downwards.
  p.scaleX = 0.5f * sx;
  p.scaleY = -0.5f * sy;
  if (flip) p.scaleX = -p.scaleX;
}

void Draw_DepthToScreen(int32_t z, float* w, float* screenz) {
  float d = float(z) / 65536.0f;
  // Keeps the reciprocal finite for a point at the camera.
  if (z == 0) d = 1e-8f;
  if (w) *w = 1.0f / d;
  // Maps depth 1 to 0 and depth 500 to 1 without clamping, so nearer points come out negative.
  if (screenz) *screenz = (d - 1.0f) / 499.0f;
}
