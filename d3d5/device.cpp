// Displays, DirectDraw on the window thread, the mode set with its front,
// back and depth surfaces, page flips, the lock and pixel transfer.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d3d5/d3d5.h"
#include "platform/kernel.h"
#include "platform/window.h"

namespace d3d5drv {

// Shared by the calling thread and the host's window thread. While a posted handler works on it
// the caller waits in onwindow, so the two take turns.
Driver g;

namespace {

constexpr uint32_t kForever = 0xFFFFFFFFu;
const char kNoVideoMemory[] =
    "There was not enough video memory to create the rendering surface.\nTo run this program in a window of this "
    "size, please adjust your display settings for a smaller desktop area or a lower palette size and restart the "
    "program.";

void say(const char* text) {
  std::fputs(text, stdout);
  // Flushed at once, so the text is out before Fatal ends the process.
  std::fflush(stdout);
}

uint32_t formatcode(const dd::PixelFormat& f) {
  switch (dd::format_depth(f)) {
    case 15: return 3;
    // An alpha mask of 0xF000 marks 4-4-4-4 texels, code 7; other 16-bit layouts count as 5-6-5,
    // code 4. Code 0 makes createdirectdraw skip a mode.
    case 16: return f.alpha == 0xF000 ? 7 : 4;
    case 24: return 5;
    case 32: return 6;
    default: return 0;
  }
}

plat::Window* mainwindow() {
  // The host is asked on each call and the window is not kept here, so a result can be null at one
  // time and not at another.
  if (g.hasHost && g.host.getmainwindow) return static_cast<plat::Window*>(g.host.getmainwindow());
  return nullptr;
}

// Whether the work goes to the host's window thread: a host with a window,
// called from another thread.
bool posted() {
  plat::Window* w = mainwindow();
  // Without registerhandler a posted message would find no handler, so the work then stays on the
  // calling thread.
  return w && g.host.registerhandler && !plat::window_on_own_thread(w);
}

void releasesurfaces() {
  // The depth surface goes before the back buffer it is attached to. In fullscreen g.back may be
  // the primary itself, and the test below then also prevents a second release. The cleared
  // pointers make a repeated call harmless.
  if (g.depth) dd::surface_release(g.depth);
  // Releasing the primary releases its attached back buffer; a window's
  // off-screen back buffer is its own.
  if (g.back && (g.windowed || !g.primary)) dd::surface_release(g.back);
  if (g.primary) dd::surface_release(g.primary);
  g.depth = g.back = g.primary = g.current = nullptr;
}

// DirectDraw for the selected device; 0 or an error code.
int32_t createdirectdraw(plat::Window* window, bool viathread) {
  // The flag is true for types 0 to 2, which setmode maps to the ramp, RGB and MMX devices, and
  // false for hardware.
  g.ddraw = dd::create(g.deviceType == 1 || g.deviceType == 0 || g.deviceType == 2);
  if (!g.ddraw) return 1;
  if (g.hasHost && g.host.ddrawhandoff) g.host.ddrawhandoff(g.ddraw);
  dd::set_cooperative(g.ddraw, window, !g.windowed);
  dd::SurfaceDesc pd{dd::kCapsPrimary, 0, 0, {}, 0};
  dd::Surface* primary = nullptr;
  uint32_t primaryBytes = 0;
  if (dd::create_surface(g.ddraw, pd, &primary) != dd::kOk) {
    // Not an error for the caller: primaryBytes stays 0 and the estimate below is the free memory
    // alone.
    say("*** FAILURE in creating primary surface***\n");
  } else {
    dd::SurfaceDesc d{};
    int32_t pitch = 0;
    dd::surface_desc(primary, &d, &pitch);
    primaryBytes = uint32_t(pitch) * d.height;
  }
  // The free memory is read while the primary holds its share, which the
  // estimate then adds back.
  dd::DeviceCaps caps{};
  dd::device_caps(g.ddraw, &caps);
  if (primary) dd::surface_release(primary);
  // When no total is reported, 2 MB is assumed, so that the surface counts below still have
  // something to divide.
  g.videoMemory = caps.totalmemory ? caps.freememory + primaryBytes : 2097152u;
  g.hardware3d = caps.threed;
  g.caps.textureramsize = caps.freememory;
  // The display has one memory, all of it local: no non-local share to add
  // (with a window thread) or to report (without one).
  g.caps.textureramtype = viathread ? (caps.freememory ? 3u : 0u) : 0u;

  // Entry 1 is always 640x480 in 5-6-5.
  std::memset(g.modes, 0, sizeof g.modes);
  g.modes[1] = BraxelMode{640, 480, 16, 4, BRAXEL_kModeUsable, viathread ? 3u : 1u, viathread ? 2u : 1u, {}};
  // Entry 0 stays zeroed and is never a valid mode number, so the count is 2 with one real mode in
  // the list.
  g.modeCount = 2;
  for (int i = 0; i < dd::mode_count(g.ddraw); i++) {
    dd::Mode m{};
    if (!dd::mode(g.ddraw, i, &m)) continue;
    const uint32_t code = formatcode(m.format);
    if (!code || m.width < 640 || m.height < 480) continue;
    const uint32_t bits = uint32_t(dd::format_depth(m.format));
    const uint64_t frame = uint64_t(m.width) * m.height * ((m.format.bits + 7) / 8);
    // How many frames fit, at most 3. With 8 MB, 1024x768 at 16 bits takes 1572864 bytes, so 5 fit
    // and n is 3; 1920x1080 at 32 bits takes 8294400, so n is 1 and the count after it 0.
    uint32_t n = uint32_t(g.videoMemory / frame);
    if (n > 3) n = 3;
    BraxelMode e{m.width, m.height, bits, code, BRAXEL_kModeUsable, n, n ? n - 1 : 0, {}};
    // A mode of the same size and depth is overwritten in place, so the list has no duplicates.
    // The search starts at 1, so the display's own 640x480 at 16 bits replaces the preset entry
    // and keeps its index.
    uint32_t at = g.modeCount;
    for (uint32_t k = 1; k < g.modeCount; k++)
      if (g.modes[k].width == m.width && g.modes[k].height == m.height && g.modes[k].bits == bits) at = k;
    if (at == g.modeCount) {
      // Goes on instead of stopping, since a later mode may still replace an entry in a full list.
      if (g.modeCount >= uint32_t(kMaxModes)) continue;
      g.modeCount++;
    }
    g.modes[at] = e;
  }
  return 0;
}

void releasedirectdraw() {
  if (!g.ddraw) return;
  // The surfaces were made by this DirectDraw object and must go before it does.
  releasesurfaces();
  dd::release(g.ddraw);
  g.ddraw = nullptr;
}

// The depth surface of the screen's size, attached to the back buffer.
void createdepth() {
  // No failure in here reaches the caller: g.depth stays null and setmode carries on without a
  // depth surface.
  if (!g.depthBits) {
    say("zbuffer depth = 0\n");
    return;
  }
  dd::SurfaceDesc zd{dd::kCapsZBuffer | (g.hardware3d ? dd::kCapsVideoMemory : dd::kCapsSystemMemory),
                     uint32_t(g.screenWidth), uint32_t(g.screenHeight), {g.depthBits, 0, 0, 0, 0}, 0};
  dd::Result r = dd::create_surface(g.ddraw, zd, &g.depth);
  if (r != dd::kOk) {
    if (r == dd::kErrOutOfMemory)
      say("There was not enough video memory to create the Z-buffer surface.\nPlease restart the program and try "
          "another fullscreen mode with less resolution or lower bit depth.\n");
    else
      Message("CreateSurface for Z-buffer failed %d.\n", int(r));
    g.depth = nullptr;
    return;
  }
  if (g.back && (r = dd::attach(g.back, g.depth)) != dd::kOk) {
    Message("AddAttachedBuffer failed for Z-Buffer %d.\n", int(r));
    dd::surface_release(g.depth);
    g.depth = nullptr;
    return;
  }
  dd::SurfaceDesc got{};
  dd::surface_desc(g.depth, &got, nullptr);
  // The request for video memory is checked against what was really given. A hardware device does
  // without a depth surface rather than use one in system memory.
  if (g.hardware3d && !(got.caps & dd::kCapsVideoMemory)) {
    say("Could not fit the Z-buffer in video memory for this hardware device.\n");
    dd::surface_release(g.depth);
    g.depth = nullptr;
  }
}

// The mode set; 0 or an error code.
int32_t setmode(int32_t index, int32_t buffers) {
  // The device draws into the surfaces, so it is released first. Any error code below is returned
  // after the old mode is gone, and BRAXEL_setvideomode treats each as fatal.
  ReleaseDevice();
  releasesurfaces();
  if (index < 1 || uint32_t(index) >= g.modeCount) return 1;
  const BraxelMode& m = g.modes[index];
  // A 15-bit mode is asked for by its storage size, as its pixels take 16 bits.
  const uint32_t bits = m.bits == 15 ? 16 : m.bits;
  // buffers includes the front one, so the 2 that Patch_SetVideoMode passes means one back buffer.
  int32_t count = buffers - 1;
  g.screenWidth = int32_t(m.width);
  g.screenHeight = int32_t(m.height);
  const uint32_t memory = g.deviceType == 3 || g.deviceType == -1 ? dd::kCapsVideoMemory : dd::kCapsSystemMemory;
  if (g.windowed) {
    dd::SurfaceDesc pd{dd::kCapsPrimary, 0, 0, {}, 0};
    dd::Result r = dd::create_surface(g.ddraw, pd, &g.primary);
    if (r != dd::kOk) {
      if (r == dd::kErrOutOfMemory) say(kNoVideoMemory);
      else Message("CreateSurface for window front buffer failed %8x.\n", unsigned(r));
      return 2;
    }
    // The copy to the desktop needs the desktop's format, whatever the
    // mode's depth: format bits 0 take the primary's.
    dd::SurfaceDesc bd{dd::kCapsOffscreen | dd::kCaps3DDevice | memory, m.width, m.height, {}, 0};
    r = dd::create_surface(g.ddraw, bd, &g.back);
    if (r != dd::kOk) {
      if (r == dd::kErrOutOfMemory) Message("%s\n", kNoVideoMemory);
      else Message("CreateSurface for window back buffer failed %8x.\n", unsigned(r));
      return 3;
    }
  } else {
    if (dd::set_display_mode(g.ddraw, m.width, m.height, bits, 0) != dd::kOk) return 4;
    dd::Result r;
    for (;;) {
      dd::SurfaceDesc pd{dd::kCapsPrimary | dd::kCapsFlip | dd::kCapsComplex | dd::kCaps3DDevice |
                             (g.hardware3d ? dd::kCapsVideoMemory : 0u),
                         0, 0, {}, uint32_t(count < 0 ? 0 : count)};
      r = dd::create_surface(g.ddraw, pd, &g.primary);
      // The chain shrinks until it fits.
      if ((r == dd::kErrOutOfMemory || r == dd::kErrUnsupported) && count >= 2) {
        // One back buffer is the least tried: a request for three buffers starts with a count of
        // 2, then 1, and a failure at 1 is final.
        count--;
        continue;
      }
      break;
    }
    if (r != dd::kOk) return 5;
    g.back = dd::attached(g.primary, dd::kCapsBackBuffer);
    // With no back buffer attached, drawing goes straight to the primary; releasesurfaces allows
    // for the two being the same.
    if (!g.back) g.back = g.primary;
  }
  dd::SurfaceDesc bd{};
  dd::surface_desc(g.back, &bd, nullptr);
  g.backInVideo = (bd.caps & dd::kCapsVideoMemory) != 0;

  // The 3D side.
  if (!d3::available(g.ddraw)) Fatal("D3DINIT D3D_createD3D() Creation of IDirect3D2 failed.\nCheck DX5 installed.\n");
  const d3::DeviceType type = g.deviceType == 0   ? d3::kRamp
                              : g.deviceType == 1 ? d3::kRgb
                              : g.deviceType == 2 ? d3::kMmx
                                                  : d3::kHardware;
  // The depth format is known only after describe below, so this first device gets no depth
  // surface and is replaced once createdepth has run.
  if (d3::create_device(g.ddraw, type, g.back, nullptr, mainwindow() ? mainwindow()
                                                                     : static_cast<plat::Window*>(g.windowHandle),
                        &g.device) != d3::kOk)
    Fatal("D3DINIT D3D_createD3D() IDirect3D2_CreateDevice failed .\n");
  d3::describe(g.ddraw, type, &g.hw, &g.emu);
  const d3::DeviceDesc& desc = g.hw.valid ? g.hw : g.emu;
  // The deepest format on offer wins: a device with 16 and 24 bits gets 24. 0 makes createdepth
  // leave the surface out.
  g.depthBits = desc.depthBits & d3::kDepth32   ? 32
                : desc.depthBits & d3::kDepth24 ? 24
                : desc.depthBits & d3::kDepth16 ? 16
                : desc.depthBits & d3::kDepth8  ? 8
                                                : 0;
  g.canAntialias = desc.antialias;
  createdepth();
  // Made again so that it sees the depth surface.
  d3::device_release(g.device);
  g.device = nullptr;
  plat::Window* w = mainwindow() ? mainwindow() : static_cast<plat::Window*>(g.windowHandle);
  if (d3::create_device(g.ddraw, type, g.back, g.depth, w, &g.device) != d3::kOk)
    Fatal("D3DINIT D3D_createD3D() IDirect3D2_CreateDevice failed .\n");
  // Runs after the second create_device, so that formats and states belong to the device that
  // stays.
  EnumerateFormats();
  g.background = 0;
  InitialStates();
  g.clip[0] = g.clip[1] = g.clip[2] = g.clip[3] = 0;
  // Locks and pixel transfers use the back buffer until BRAXEL_window picks another target.
  g.current = g.back;
  return 0;
}

intptr_t createhandler(void*, void*, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  // Runs on the window thread. The result has to be in g.error before the event is set, because
  // onwindow reads it as soon as it wakes.
  g.error = createdirectdraw(mainwindow(), true);
  if (result) *result = g.error;
  plat::event_set(g.event);
  return 1;
}

intptr_t releasehandler(void*, void*, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  // g.error keeps the value onwindow preset; BRAXEL_restore, the sender of this message, does not
  // look at it.
  releasedirectdraw();
  if (result) *result = 0;
  plat::event_set(g.event);
  return 1;
}

intptr_t modehandler(void*, void*, uint32_t, uintptr_t wparam, intptr_t lparam, intptr_t* result) {
  // The message carries the mode index in wparam and the buffer count in lparam, as
  // BRAXEL_setvideomode passes them to onwindow.
  g.error = setmode(int32_t(wparam), int32_t(lparam));
  if (result) *result = g.error;
  plat::event_set(g.event);
  return 1;
}

// Runs a handler's work on the window thread and waits for it.
int32_t onwindow(uint32_t message, intptr_t wparam, intptr_t lparam) {
  if (!g.event) g.event = plat::event_create(false, false);
  // The event is made once and reused, so a signal left from earlier must be cleared or the wait
  // would end before the handler ran.
  plat::event_reset(g.event);
  // A non-zero preset, so that work which never stored a result reads as failed.
  g.error = 1400;
  if (!plat::window_post(mainwindow(), message, wparam, lparam)) return 1400;
  // There is no time limit, so the window thread must keep handling messages. Called on that
  // thread this would wait for itself, which the posted() test in the callers rules out.
  plat::event_wait(g.event, kForever);
  return g.error;
}

void registerhandlers() {
  static bool done = false;
  // done is set only after a real registration, so a call made before the host record arrives does
  // not block a later one.
  if (done || !g.hasHost || !g.host.registerhandler) return;
  g.host.registerhandler(kMsgCreate, createhandler);
  g.host.registerhandler(kMsgRelease, releasehandler);
  g.host.registerhandler(kMsgSetMode, modehandler);
  done = true;
}

// The window's client area on the desktop-sized primary: its origin and the
// part of the screen's size that lies on the primary (a window may hang over
// the desktop's edge).
void clientarea(int* x, int* y, int* w, int* h) {
  *x = *y = 0;
  // An 800 wide client at x = 1500 on a 1920 wide desktop gets w = 420. A negative x is passed on
  // as it is, and the width can come out zero or below, so callers handle both.
  plat::Window* win = mainwindow() ? mainwindow() : static_cast<plat::Window*>(g.windowHandle);
  if (win) plat::window_client_origin(win, x, y);
  dd::SurfaceDesc d{};
  dd::surface_desc(g.primary, &d, nullptr);
  *w = std::min(g.screenWidth, int(d.width) - *x);
  *h = std::min(g.screenHeight, int(d.height) - *y);
}

int32_t lockcode(dd::Surface* s) {
  dd::SurfaceDesc d{};
  dd::surface_desc(s, &d, nullptr);
  // A depth surface reports its bit count here and not a format code, so the caller must know
  // which kind of surface it locked.
  if (d.caps & dd::kCapsZBuffer) return int32_t(d.format.bits);
  // A green mask of 0x7E0 has six bits and means 5-6-5.
  if (d.format.bits == 16) return d.format.green == 0x7E0 ? 4 : 11;
  if (d.format.bits == 32) return 6;
  return 0;
}

}  // namespace

void Message(const char* format, ...) {
  char text[512];
  va_list a;
  va_start(a, format);
  // Longer text is cut to 511 characters and still ends in a null.
  std::vsnprintf(text, sizeof text, format, a);
  va_end(a);
  say(text);
}

int32_t Fatal(const char* format, ...) {
  // BRAXEL_restore below can run into another error and come back here; the flag ends that nested
  // call. Callers have a return after Fatal for the same case.
  if (g.fatal) return 1;
  g.fatal = true;
  char text[512];
  va_list a;
  va_start(a, format);
  std::vsnprintf(text, sizeof text, format, a);
  va_end(a);
  plat::debug_output(text);
  say(text);
  // The display is given up before the host receives the text.
  BRAXEL_restore();
  if (g.hasHost && g.host.report) g.host.report(0, text);
  plat::process_exit(0);
  return 1;
}

bool EnvInt(const char* name, int32_t* out) {
  const char* s = plat::env_get(name);
  if (!s || !*s) return false;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  // With no digits the output is left alone, so callers keep their preset value. Trailing text is
  // ignored: "12abc" gives 12.
  if (end == s) return false;
  *out = int32_t(v);
  return true;
}

void ReleaseDevice() {
  if (g.device) {
    // The scene is ended and the textures reset while the device still exists. Without a device
    // the whole call does nothing, so it can be repeated.
    if (g.inScene) EndScene();
    ResetTextures();
    d3::device_release(g.device);
    g.device = nullptr;
  }
}

}  // namespace d3d5drv

using namespace d3d5drv;

D3D5_EXPORT int32_t BRAXEL_is() {
  // Probes with a DirectDraw object of its own and leaves g alone, so it works before a display is
  // selected.
  dd::DirectDraw* d = dd::create(false);
  if (!d) return 0;
  const bool ok = d3::available(d);
  dd::release(d);
  return ok ? 80 : 0;
}

namespace {

bool listdisplay(const uint8_t*, const char* description, const char*, void*) {
  if (g.displayCount >= kMaxDisplays) return false;
  // Copies at most 31 characters. BRAXEL_init zeroed the array, so the name always ends in a null.
  std::strncpy(g.displays[g.displayCount], description ? description : "", sizeof g.displays[0] - 1);
  g.displayCount++;
  return true;
}

}  // namespace

D3D5_EXPORT int32_t BRAXEL_init() {
  // Only the display list is rebuilt; the selected display and its DirectDraw object stay, so it
  // may be called again at any time.
  std::memset(g.displays, 0, sizeof g.displays);
  g.displayCount = 0;
  dd::enumerate_devices(listdisplay, nullptr);
  return g.displayCount;
}

D3D5_EXPORT int32_t BRAXEL_selectdisplay(int32_t index) {
  // Must come before g.selected is assigned, since BRAXEL_restore sets it back to -1.
  if (g.ddraw) BRAXEL_restore();
  if (!g.displayCount) BRAXEL_init();
  if (index < 0 || index >= g.displayCount) index = 0;
  g.selected = index;
  std::memset(g.caps.name, 0, sizeof g.caps.name);
  std::memcpy(g.caps.name, g.displays[index], sizeof g.caps.name);
  if (posted()) {
    registerhandlers();
    plat::window_activate(mainwindow(), true);
    g.error = onwindow(kMsgCreate, 0, 0);
  } else {
    // Called on the window thread itself, the host's window serves; without
    // a host window, the one of the window-handle key.
    plat::Window* w = mainwindow();
    g.error = createdirectdraw(w ? w : static_cast<plat::Window*>(g.windowHandle), w != nullptr);
  }
  int32_t type = 0;
  // setmode reads the type later, when it chooses the device and the memory for the back buffer.
  if (EnvInt("BRAXEL_D3DDEVICETYPE", &type)) g.deviceType = type;
  // Also returned when DirectDraw could not be made: g.error holds the code, and
  // BRAXEL_setvideomode finds g.ddraw null and returns 0.
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_setvideomode(int32_t mode, int32_t buffers, int32_t) {
  if (g.inScene) {
    Fatal("D3D Setting videomode in 3d scene !!!!\n");
    return 0;
  }
  if (g.selected < 0) BRAXEL_selectdisplay(0);
  if (!g.ddraw) return 0;
  // Accepts -1 to 3; -1 is treated as hardware, like 3.
  if (g.deviceType != 3 && g.deviceType != -1 && (g.deviceType < 0 || g.deviceType > 2)) {
    Message("D3D device type not recognised\n");
    return 0;
  }
  int32_t r = posted() ? onwindow(kMsgSetMode, mode, buffers) : setmode(mode, buffers);
  if (r) {
    Fatal("D3D_setdisplay - error\n");
    return 0;
  }
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_restore() {
  // The unlock needs g.current, which releasing the surfaces clears, so it comes first.
  if (g.locked) BRAXEL_unlockwindow(&g.lock);
  ReleaseDevice();
  // Lets the next BRAXEL_about or BRAXEL_setvideomode select a display afresh.
  g.selected = -1;
  if (g.ddraw) {
    // The GPU side ends here, on the drawing thread, with the images of
    // the surfaces and textures.
    d3::collect();
    dd::end_showing(g.ddraw);
    if (posted()) onwindow(kMsgRelease, 0, 0);
    else releasedirectdraw();
  }
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_window(int32_t index) {
  switch (index) {
    case 1: g.current = g.primary; break;
    case 2: g.current = g.back; break;
    case 3: g.current = g.depth; break;
    default: g.current = nullptr; return 0;
  }
  // A target that does not exist, such as a missing depth surface, gives 0, and locks then return
  // null until another is picked.
  return g.current ? 1 : 0;
}

D3D5_EXPORT int32_t BRAXEL_pageflip() {
  if (g.inScene) EndScene();
  if (g.locked) {
    Fatal("D3D pageflip called in while locked\n");
    return 0;
  }
  if (!g.primary || !g.back) return 0;
  dd::Result r;
  if (g.windowed) {
    // Only the part of the client area on the desktop is copied.
    int x, y, w, h;
    clientarea(&x, &y, &w, &h);
    // What hangs over the left or top edge is skipped in the source: an 800 wide window at x =
    // -100 copies 700 columns from source column 100 to desktop column 0.
    const int sx = std::max(0, -x), sy = std::max(0, -y);
    w -= sx, h -= sy;
    // A window wholly off the desktop has nothing to show and counts as a success.
    if (w <= 0 || h <= 0) return 1;
    const int to[4] = {x + sx, y + sy, w, h};
    const int from[4] = {sx, sy, w, h};
    r = dd::blt(g.primary, to, g.back, from, 0);
    // A lost surface is reported as 0 and does not end the process, unlike other errors.
    if (r == dd::kErrSurfaceLost) return 0;
    if (r != dd::kOk) Fatal("D3D showbackbuffer - error %8x \n", unsigned(r));
  } else {
    r = dd::flip(g.primary);
    if (r == dd::kErrSurfaceLost) return 0;
    if (r != dd::kOk) Fatal("D3D Flipping complex display surface failed err %8x \n", unsigned(r));
  }
  return 1;
}

D3D5_EXPORT BraxelLock* BRAXEL_lockwindow() {
  if (!g.current) return nullptr;
  if (g.locked) {
    Fatal("D3D lock called while locked\n");
    return nullptr;
  }
  // The scene is closed before the surface is locked for direct access to its pixels.
  if (g.inScene) EndScene();
  // In a window the front's record starts at the client area; one that
  // hangs over the desktop's right or bottom edge is cut there, and one that
  // starts off it cannot be locked.
  int x = 0, y = 0, w = g.screenWidth, h = g.screenHeight;
  const bool client = g.windowed && g.current == g.primary;
  if (client) {
    clientarea(&x, &y, &w, &h);
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return nullptr;
  }
  // The host hears 1 before the lock and 0 after it, on the failure path below or in
  // BRAXEL_unlockwindow, so the calls stay paired.
  if (g.hasHost && g.host.displaylock) g.host.displaylock(1);
  void* pixels = nullptr;
  int32_t pitch = 0;
  if (dd::lock(g.current, &pixels, &pitch) != dd::kOk) {
    if (g.hasHost && g.host.displaylock) g.host.displaylock(0);
    return nullptr;
  }
  dd::SurfaceDesc d{};
  dd::surface_desc(g.current, &d, nullptr);
  auto* p = static_cast<uint8_t*>(pixels);
  // With x = 100, y = 50, a pitch of 3840 and 16-bit pixels the offset is 50 * 3840 + 100 * 2 =
  // 192200 bytes.
  if (client) p += intptr_t(y) * pitch + intptr_t(x) * ((d.format.bits + 7) / 8);
  g.lock = BraxelLock{p, pitch, uint32_t(lockcode(g.current)), uint32_t(w), uint32_t(h)};
  g.locked = true;
  // There is one lock record, held in g; its pixel pointer is good only until the unlock.
  return &g.lock;
}

D3D5_EXPORT int32_t BRAXEL_unlockwindow(BraxelLock*) {
  if (!g.locked) return 1;
  // The argument is ignored and g.current is unlocked, so the target must stay the same between
  // lock and unlock.
  const bool ok = dd::unlock(g.current) == dd::kOk;
  g.locked = false;
  if (g.hasHost && g.host.displaylock) g.host.displaylock(0);
  return ok ? 1 : 0;
}

namespace {

// Moves a rectangle between the current target and packed rows.
int32_t transfer(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer, bool read) {
  if (!buffer || w <= 0 || h <= 0 || x < 0 || y < 0) return 0;
  BraxelLock* l = BRAXEL_lockwindow();
  if (!l) return 0;
  // Within what the lock holds (in 64 bits: x + w may pass the int range).
  if (int64_t(x) + w > int64_t(l->width) || int64_t(y) + h > int64_t(l->height)) {
    BRAXEL_unlockwindow(l);
    return 0;
  }
  // Format 6 is the 32-bit code; every other one is moved as two bytes per pixel.
  const int32_t bytes = l->format == 6 ? 4 : 2;
  auto* rows = static_cast<uint8_t*>(buffer);
  for (int32_t r = 0; r < h; r++) {
    uint8_t* at = static_cast<uint8_t*>(l->pixels) + intptr_t(y + r) * l->pitch + intptr_t(x) * bytes;
    // Rows in the buffer follow each other without padding while the surface steps by its pitch,
    // so each row is copied on its own. At 100 pixels of 4 bytes, row 2 starts at byte 800.
    uint8_t* row = rows + size_t(r) * size_t(w) * size_t(bytes);
    if (read) std::memcpy(row, at, size_t(w) * size_t(bytes));
    else std::memcpy(at, row, size_t(w) * size_t(bytes));
  }
  return BRAXEL_unlockwindow(l);
}

}  // namespace

D3D5_EXPORT int32_t BRAXEL_readrect(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer) {
  // The buffer must hold w * h pixels: 64x64 takes 8192 bytes, or 16384 with a 32-bit target.
  return transfer(x, y, w, h, buffer, true);
}

D3D5_EXPORT int32_t BRAXEL_writerect(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer) {
  return transfer(x, y, w, h, buffer, false);
}

D3D5_EXPORT const BraxelCaps* BRAXEL_about() {
  // A display is selected on demand, but only once a window can be had, because DirectDraw's
  // cooperative level is set on one. After BRAXEL_restore the next call selects again.
  if (g.selected < 0 && ((g.hasHost && g.host.getmainwindow) || g.windowHandle)) {
    int32_t index = 0;
    EnvInt("BRAXEL_DISPLAY", &index);
    BRAXEL_selectdisplay(index);
  }
  BraxelCaps& c = g.caps;
  c.signature = BRAXEL_kSignatureD3D5;
  c.size = sizeof(BraxelCaps);
  c.version = BRAXEL_kVersionD3D5;
  c.flags = BRAXEL_kCapLineWidth | BRAXEL_kCapTextureSquare | BRAXEL_kCapTextureWidthPow2 |
            BRAXEL_kCapTextureHeightPow2;
  c.texturewidthmin = c.textureheightmin = 8;
  c.texturewidthmax = c.textureheightmax = 256;
  c.texturewidthmultiple = c.textureheightmultiple = 1;
  c.clipalign = 0;
  c.formatCount = kFormatIndices;
  c.formats = g.formatTable;
  // No palette kind is offered: a paletted format always has its palette.
  static const uint32_t kPaletteKinds[4] = {};
  c.paletteKindCount = 4;
  c.paletteKinds = kPaletteKinds;
  // Empty until DirectDraw made the list.
  c.modeCount = g.modeCount;
  c.modes = g.modes;
  c.numstages = 0;
  c.subtype = 0;
  c.buildText = nullptr;
  c.dxversion = 0;
  // The same record is returned each time, so a pointer kept by the caller sees the mode list
  // change when another display is selected.
  return &c;
}
