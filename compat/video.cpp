/*
 * Picks a display mode from the Resolution setting and the bound driver's mode list, sets it
 * through the driver's export table, and derives what depends on the chosen size.
 * Patch_SetVideoMode ties this together: it queries the driver, has Compat_ChooseMode search the
 * list, stores size and scale factors in Compat_gDisplay, switches the mode, then places the
 * window and works out the panel. Patch_ScaleViewRect reads those factors, so it needs a mode set
 * first. The window services and the row and hook pointers are filled in beforehand; where one is
 * null, its step is skipped or a fallback is used.
 */
#include "compat/video.h"

#include <cmath>
#include <cstddef>

#include "compat/display.h"
#include "compat/driverload.h"
#include "compat/panel.h"
#include "compat/shims.h"
#include "compat/startup.h"
#include "platform/module.h"
#include "platform/window.h"

CompatWindowServices Compat_gWindowServices = {};

namespace {

// Resolution 3 to 28.
constexpr uint16_t kSizes[26][2] = {
    {800, 600},   {1024, 600},  {1024, 768},  {1152, 864},  {1280, 720},  {1280, 768},  {1280, 800},
    {1280, 960},  {1280, 1024}, {1360, 768},  {1366, 768},  {1400, 1050}, {1440, 900},  {1440, 1080},
    {1536, 864},  {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {1920, 1440},
    {2048, 1536}, {2560, 1440}, {2560, 1600}, {3840, 2160}, {7680, 4320},
};

BraxelOp* g_row = nullptr;
CompatHooks* g_hooks = nullptr;

// Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2, whereas std::lround
// would give -3.
int32_t roundhalfup(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

template <typename Fn>
Fn driverop(int32_t slot) {
  // The slot is not range-checked and the entry may be null, so callers test the result before
  // calling it.
  return reinterpret_cast<Fn>(Compat_gDriver.exports[slot]);
}

// The 640x480-at-32-bits search, with index 1 as its fallback.
CompatModeChoice vga32(const BraxelMode* modes, uint32_t count) {
  for (uint32_t i = 1; i < count; i++)
    if (modes[i].width == 640 && modes[i].height == 480 && modes[i].bits == 32) return {static_cast<int32_t>(i), 1};
  // Entry 1 is reported as not 32-bit without looking at it, so the recorded colour depth becomes
  // 16.
  return {1, 0};
}

// What the capability record tells the shims; fields past its stated size
// are not trusted.
void keepabilities(const BraxelCaps* caps) {
  // Reset first, so that a null or short record leaves the defaults and not an earlier driver's
  // values.
  Compat_gAbilities = CompatDriverAbilities{};
  if (!caps || caps->size < offsetof(BraxelCaps, modeCount)) return;
  Compat_gAbilities.apiversion = caps->version;
  // One limit has to hold for both sides, so the smaller maximum and the larger minimum count:
  // maxima of 256 and 128 give 128, minima of 8 and 16 give 16.
  Compat_gAbilities.texturemax =
      caps->texturewidthmax < caps->textureheightmax ? caps->texturewidthmax : caps->textureheightmax;
  Compat_gAbilities.texturemin =
      caps->texturewidthmin > caps->textureheightmin ? caps->texturewidthmin : caps->textureheightmin;
  Compat_gAbilities.paletted = caps->formatCount > 2 && caps->formats && caps->formats[2] != 0;
  // The Direct3D 5 driver lists four palette kinds, so index 4 is out of range there and this
  // stays false.
  Compat_gAbilities.palettekind4 = caps->paletteKindCount > 4 && caps->paletteKinds && caps->paletteKinds[4] != 0;
}

// The client area as it was before the mode switch: the driver resizes the
// window to the mode as it switches, and a window it grew still wants
// centring.
bool clientmeasures(int32_t* width, int32_t* height) {
  const CompatWindowServices& s = Compat_gWindowServices;
  return s.clientsize && s.clientsize(Compat_gWindow, width, height);
}

void windowedplacement(int32_t width, int32_t height, bool measured, int32_t cw, int32_t ch) {
  const CompatWindowServices& s = Compat_gWindowServices;
  void* window = Compat_gWindow;
  // A window that already had the mode's client size before the switch keeps its position. An
  // unmeasured one is centred regardless.
  if (measured && cw == width && ch == height) return;
  int32_t frame[4] = {0, 0, 0, 0};
  if (s.framesize && !s.framesize(window, frame)) frame[0] = frame[1] = frame[2] = frame[3] = 0;
  int32_t monitor[4], rect[4];
  Patch_MonitorRect(window, monitor);
  Compat_CentredWindow(width, height, frame, monitor, rect);
  if (s.place) s.place(window, rect);
}

}  // namespace

bool Compat_ResolutionSize(int32_t resolution, uint32_t* width, uint32_t* height) {
  uint32_t w = 0, h = 0;
  if (resolution == 2) {
    w = 640, h = 480;
  } else if (resolution >= 3 && resolution < Compat_kResolutionCount) {
    // Row 0 belongs to value 3: 3 gives 800x600 and 28 gives row 25, 7680x4320.
    w = kSizes[resolution - 3][0], h = kSizes[resolution - 3][1];
  } else {
    return false;
  }
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

CompatModeChoice Compat_ChooseMode(const BraxelMode* modes, uint32_t count, int32_t resolution, uint32_t monitorw,
                                   uint32_t monitorh) {
  // Index 1 comes back even when the list has no such entry, so the caller must check it against
  // the count before indexing.
  if (!modes || count < 2) return {1, 0};
  if (resolution < 0 || resolution >= Compat_kResolutionCount) resolution = Compat_kResolutionDefault;
  if (resolution == 2) return vga32(modes, count);
  if (resolution == 0) {
    CompatModeChoice best{1, 0};
    uint32_t largest = 0;
    for (uint32_t i = 1; i < count; i++) {
      // Depth weighs in as well as area: 1024x768 at 32 bits (25165824) beats 1280x1024 at 16 bits
      // (20971520). On a tie the earlier entry stays.
      const uint32_t product = modes[i].width * modes[i].height * modes[i].bits;
      if (product > largest) {
        largest = product;
        best = {static_cast<int32_t>(i), modes[i].bits == 32};
      }
    }
    return best;
  }
  uint32_t w = monitorw, h = monitorh;
  if (resolution != 1) Compat_ResolutionSize(resolution, &w, &h);
  int32_t candidate = 0;
  for (uint32_t i = 1; i < count; i++) {
    if (modes[i].width != w || modes[i].height != h) continue;
    if (modes[i].bits == 32) return {static_cast<int32_t>(i), 1};
    // A match of another depth is only remembered, as a 32-bit entry of the same size may still
    // follow; the last such match wins.
    candidate = static_cast<int32_t>(i);
  }
  // 0 means no match. A match at entry 1, the fallback, is treated the same way, and the 640x480
  // search decides.
  if (candidate <= 1) return vga32(modes, count);
  return {candidate, 0};
}

CompatRearPanel Compat_RearPanelGeometry(int32_t width, int32_t height) {
  const float sx = static_cast<float>(width) * 0.0015625f;
  const float sy = static_cast<float>(height) * 0.0020833334f;
  const double w = width, h = height;
  // The diagonal is measured against 800, that of 640x480, where k is 1.1. The panel there is
  // 165x78 at (471, 40), with x0 = 151 - 165 = -14 and y0 = 78 - 71 = 7.
  const double k = std::sqrt(w * w + h * h) / std::sqrt(640000.0) * static_cast<double>(1.1f);
  CompatRearPanel p{};
  p.x = roundhalfup(636.0 * sx - 150.0 * k);
  p.y = roundhalfup(40.0 * sy);
  p.width = roundhalfup(150.0 * k);
  p.height = roundhalfup(71.0 * k);
  // Both offsets start from the rounded pixel size, divided back into 640x480 units, so they match
  // the panel as it is placed.
  p.x0 = 151 - roundhalfup(p.width / static_cast<double>(sx));
  p.y0 = roundhalfup(p.height / static_cast<double>(sy)) - 71;
  return p;
}

void Compat_CentredWindow(int32_t width, int32_t height, const int32_t frame[4], const int32_t monitor[4],
                          int32_t out[4]) {
  const int32_t w = width + frame[0] + frame[2];
  const int32_t h = height + frame[1] + frame[3];
  // A 640x480 client in a frame of 8, 30, 8, 8 is 656x518 outside; on a 1920x1080 monitor it goes
  // to (632, 281). A window larger than the monitor gets a negative margin and hangs over both
  // sides.
  out[0] = monitor[0] + (monitor[2] - monitor[0] - w) / 2;
  out[1] = monitor[1] + (monitor[3] - monitor[1] - h) / 2;
  out[2] = out[0] + w;
  out[3] = out[1] + h;
}

void Compat_FindWindowServices() {
  void* program = plat::module_program();
  CompatWindowServices s{};
  s.clientsize = reinterpret_cast<CompatClientSizeFn>(plat::module_symbol(program, COMPAT_WINDOW_CLIENTSIZE));
  s.monitorrect = reinterpret_cast<CompatMonitorRectFn>(plat::module_symbol(program, COMPAT_WINDOW_MONITORRECT));
  s.framesize = reinterpret_cast<CompatFrameSizeFn>(plat::module_symbol(program, COMPAT_WINDOW_FRAMESIZE));
  s.place = reinterpret_cast<CompatPlaceWindowFn>(plat::module_symbol(program, COMPAT_WINDOW_PLACE));
  Compat_gWindowServices = s;
}

void Compat_SetVideoTargets(BraxelOp* row, CompatHooks* hooks) {
  g_row = row;
  g_hooks = hooks;
}

void Patch_WindowCreatedHook(void* window) {
  // Kept before the row is tested, so the mode set can measure and place the window even if no
  // driver row took the handle.
  Compat_gWindow = window;
  if (auto setstate = g_row ? reinterpret_cast<BraxelSetStateFn>(g_row[BRAXEL_kSetState]) : nullptr)
    setstate(BRAXEL_WINDOWHANDLE, reinterpret_cast<intptr_t>(window));
}

void Patch_MonitorRect(void* window, int32_t rect[4]) {
  if (const CompatMonitorRectFn fn = Compat_gWindowServices.monitorrect) {
    int32_t r[4];
    if (fn(window, r)) {
      for (int i = 0; i < 4; i++) rect[i] = r[i];
      return;
    }
  }
  int w = 640, h = 480;
  plat::screen_size(&w, &h);
  rect[0] = 0, rect[1] = 0, rect[2] = w, rect[3] = h;
}

void Patch_SetVideoMode() {
  const auto about = driverop<BraxelAboutFn>(BRAXEL_kAbout);
  const auto init = driverop<BraxelInitFn>(BRAXEL_kInit);
  const auto setmode = driverop<BraxelSetVideoModeFn>(BRAXEL_kSetVideoMode);
  const auto setstate = driverop<BraxelSetStateFn>(BRAXEL_kSetState);
  // All four are checked before the first call, so a driver lacking one is not touched and
  // Compat_gDisplay keeps its values.
  if (!about || !init || !setmode || !setstate) return;
  const CompatSettings& s = Compat_gSettings;

  // The first record is dropped and the one fetched after init is used. With the Direct3D 5 driver
  // this first call can also select the display, which creates DirectDraw and fills the mode list.
  about();
  init();
  const BraxelCaps* caps = about();
  keepabilities(caps);

  // A record that ends before numstages counts as having no mode list, and the search then falls
  // back to index 1.
  const bool haslist = caps && caps->size >= offsetof(BraxelCaps, numstages) && caps->modes;
  const BraxelMode* modes = haslist ? caps->modes : nullptr;
  const uint32_t count = haslist ? caps->modeCount : 0;
  uint32_t monitorw = 0, monitorh = 0;
  if (s.Resolution == 1) {
    int32_t m[4];
    Patch_MonitorRect(Compat_gWindow, m);
    monitorw = static_cast<uint32_t>(m[2] - m[0]);
    monitorh = static_cast<uint32_t>(m[3] - m[1]);
  }
  const CompatModeChoice choice = Compat_ChooseMode(modes, count, s.Resolution, monitorw, monitorh);

  CompatDisplay& d = Compat_gDisplay;
  d.colourdepth = choice.depth32 ? 32 : 16;
  d.modeindex = choice.index;
  // A list too short to hold entry 1 leaves its 640x480.
  const bool listed = modes && static_cast<uint32_t>(choice.index) < count;
  d.width = listed ? static_cast<int32_t>(modes[choice.index].width) : 640;
  d.height = listed ? static_cast<int32_t>(modes[choice.index].height) : 480;
  // The factors are 1/640 and 1/480, from layout units to pixels: 1920x1080 gives 3.0 and 2.25.
  d.scalex = static_cast<float>(d.width) * 0.0015625f;
  d.scaley = static_cast<float>(d.height) * 0.0020833334f;

  int32_t cw = 0, ch = 0;
  const bool measured = s.WindowedMode && clientmeasures(&cw, &ch);
  init();
  setmode(choice.index, 2, 1);
  Compat_ResetRenderState();
  if (s.WindowedMode) windowedplacement(d.width, d.height, measured, cw, ch);
  // States follow the mode set because the Direct3D 5 driver replaces its device there. The width
  // is the larger factor, rounded: 3 pixels at 1920x1080.
  setstate(BRAXEL_LINEWIDTH, roundhalfup(d.scalex > d.scaley ? d.scalex : d.scaley));
  if (!s.Filtering) setstate(BRAXEL_FILTER, 0);

  d.panel = Compat_RearPanelGeometry(d.width, d.height);
  if (g_hooks) g_hooks->panelframe = Patch_DrawPanelFrame;
}

void Patch_ScaleViewRect(const uint16_t rect[4], int32_t out[4]) {
  const CompatDisplay& d = Compat_gDisplay;
  // Position and size are truncated separately: at a scaley of 2.25, a y of 241 becomes 542.25 and
  // then 542.
  out[0] = static_cast<int32_t>(static_cast<float>(rect[0]) * d.scalex);
  out[1] = static_cast<int32_t>(static_cast<float>(rect[1]) * d.scaley);
  out[2] = static_cast<int32_t>(static_cast<float>(rect[2]) * d.scalex);
  out[3] = static_cast<int32_t>(static_cast<float>(rect[3]) * d.scaley);
}

void Patch_ViewTable(uint16_t table[2][4][4], int32_t splitscreen) {
  // Both branches below, with the two calls after them, write all four views of both rows, so
  // nothing of an earlier layout remains.
  auto set = [&](int row, int view, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    table[row][view][0] = x, table[row][view][1] = y, table[row][view][2] = w, table[row][view][3] = h;
  };
  auto both = [&](int view, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    set(0, view, x, y, w, h);
    set(1, view, x, y, w, h);
  };
  if (splitscreen) {
    // The lower view starts a line below the upper one's last.
    set(0, 0, 0, 0, 640, 240);
    set(1, 0, 0, 241, 640, 240);
    both(1, 0, 0, 0, 0);
  } else {
    both(0, 0, 0, 640, 480);
    both(1, 0, 0, 150, 70);
  }
  both(2, 0, 0, 640, 480);
  both(3, 0, 0, 108, 135);
}

float Patch_FieldOfView(float, float width, float height) {
  const double r = static_cast<double>(width) / static_cast<double>(height);
  if (r <= 4.0 / 3.0) return 44.0f;
  // 0.767944848 radians is 44 degrees: continuous at 4:3.
  return static_cast<float>(std::atan((3.0 * r) / (4.0 / std::tan(0.767944848))) * 57.29578121995553);
}
