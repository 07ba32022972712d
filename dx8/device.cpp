// Device, display and video modes: init, the adapter and mode lists, the
// mode switch (its window side on the host's window thread, its device
// side on the caller's), restore.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dx8/dx8.h"
#include "platform/kernel.h"
#include "platform/window.h"

namespace dx8 {

// Static storage zeroes every member without an initialiser of its own. createDevice starts true,
// so the first mode switch creates a device rather than resetting one.
Driver g;

// Direct3D format of each talloc format index (unknown where the index
// names none).
const d3d::Format kIndexFormat[BRAXEL_kFormatCount] = {
    d3d::kFmtUnknown, d3d::kFmtUnknown, d3d::kFmtP8,     d3d::kFmtA1R5G5B5, d3d::kFmtR5G6B5,      d3d::kFmtR8G8B8,
    d3d::kFmtA8R8G8B8, d3d::kFmtA4R4G4B4, d3d::kFmtA4L4, d3d::kFmtA8P8,     d3d::kFmtYUY2,        d3d::kFmtX1R5G5B5,
    d3d::kFmtDXT1,     d3d::kFmtDXT3,     d3d::kFmtDXT5, d3d::kFmtUnknown,  d3d::kFmtV8U8,        d3d::kFmtUnknown,
    d3d::kFmtL6V5U5,   d3d::kFmtUnknown,  d3d::kFmtUnknown, d3d::kFmtUnknown, d3d::kFmtUnknown,   d3d::kFmtA8,
    d3d::kFmtUnknown,  d3d::kFmtL8,       d3d::kFmtA8L8, d3d::kFmtD16,      d3d::kFmtD24S8,       d3d::kFmtD16Lockable,
    d3d::kFmtD32,      d3d::kFmtD15S1,    d3d::kFmtD24X8, d3d::kFmtD24X4S4,
};

namespace {

// One pending window-side switch or restore: the handler runs only for the
// request the caller still waits on, so a late answer after a time-out
// does nothing.
struct Request {
  // Guards the fields below between the caller and the window thread. The caller must not hold it
  // while waiting, because the handler needs it to answer.
  std::mutex lock;
  // Created by the first request and kept for later ones.
  plat::Event* done = nullptr;
  uint32_t serial = 0;
  bool pending = false;
  // A restore is marked by -1, which no mode index uses.
  int32_t mode = 0;
  int32_t buffers = 0;
  intptr_t result = 0;
} gRequest;

// The window side of a switch: the presentation parameters for the mode,
// and the window sized (and made full screen or not) for them.
bool choose(int32_t index, int32_t buffers, void* window) {
  // These values stand when the index is 0, out of range or not marked usable.
  uint32_t w = 640, h = 480, bits = 16;
  if (index > 0 && index < g.modeCount && (g.modes[index].flags & BRAXEL_kModeUsable)) {
    w = g.modes[index].width;
    h = g.modes[index].height;
    bits = g.modes[index].bits;
  }
  const d3d::Format* depths = nullptr;
  // Both lists hold the same six formats and differ only in order, so a request for one depth can
  // still end with the other.
  static const d3d::Format k16[] = {d3d::kFmtD16, d3d::kFmtD32, d3d::kFmtD24S8, d3d::kFmtD24X8, d3d::kFmtD24X4S4,
                                    d3d::kFmtD15S1};
  static const d3d::Format k32[] = {d3d::kFmtD32, d3d::kFmtD24S8, d3d::kFmtD24X8, d3d::kFmtD24X4S4, d3d::kFmtD16,
                                    d3d::kFmtD15S1};
  if (g.depthRequest == 16) depths = k16;
  if (g.depthRequest == 32) depths = k32;
  // Succeeds at once, leaving out untouched, when no depth was requested. Otherwise the first
  // format that passes both checks is taken, so list order decides.
  auto depthfor = [&](d3d::Format display, d3d::Format target, d3d::Format* out) {
    if (!depths) return true;
    for (int i = 0; i < 6; i++)
      if (d3d::check_format(g.adapter, display, d3d::kUsageDepthStencil, depths[i]) == d3d::kOk &&
          d3d::check_depth_match(g.adapter, display, target, depths[i]) == d3d::kOk) {
        *out = depths[i];
        return true;
      }
    return false;
  };

  d3d::PresentParams p{};
  d3d::Format depth = d3d::kFmtUnknown;
  bool windowed = false;
  // A window needs a 16 or 32 bit desktop at least 640 wide and a depth format that fits it. If
  // any condition fails, windowed stays false and the full-screen choice below is used instead.
  if (g.windowed) {
    d3d::DisplayMode desk{};
    if (d3d::desktop_mode(g.adapter, &desk)) {
      int dbits = d3d::format_bits(desk.format);
      bool checked = d3d::check_format(g.adapter, desk.format, d3d::kUsageRenderTarget, desk.format) != d3d::kOk ||
                     d3d::check_device_type(g.adapter, desk.format, desk.format, true) == d3d::kOk;
      if ((dbits == 16 || dbits == 32) && desk.width >= 640 && checked && depthfor(desk.format, desk.format, &depth)) {
        windowed = true;
        // A window is never larger than the desktop: 1024x768 on an 800x600 desktop becomes
        // 800x600.
        w = w < desk.width ? w : desk.width;
        h = h < desk.height ? h : desk.height;
        p.backFormat = desk.format;
        p.window = window;
      }
    }
  }
  if (!windowed) {
    d3d::Format order[2] = {d3d::kFmtR5G6B5, d3d::kFmtX8R8G8B8};
    // The preferred depth is tried first and the other remains as fallback, so a 32 bit mode can
    // end up with a 16 bit back buffer.
    if (bits == 32) std::swap(order[0], order[1]);
    bool found = false;
    for (d3d::Format f : order) {
      depth = d3d::kFmtUnknown;
      if (d3d::check_device_type(g.adapter, f, f, false) == d3d::kOk &&
          d3d::check_format(g.adapter, f, d3d::kUsageRenderTarget, f) == d3d::kOk && depthfor(f, f, &depth)) {
        p.backFormat = f;
        found = true;
        break;
      }
    }
    if (!found) return false;
    p.window = g.window;
  }
  if (!p.window) p.window = window ? window : g.window;
  p.width = w;
  p.height = h;
  // The caller's count includes the front buffer, the device's does not: 3 gives 2 back buffers,
  // while 0, 1 and 2 all give 1.
  p.backCount = buffers > 1 ? static_cast<uint32_t>(buffers - 1) : 1;
  p.windowed = windowed;
  p.autoDepth = depths != nullptr;
  p.depthFormat = depth;
  p.lockableBack = true;
  // This is the hand-over to devicewithparams(), which may run on another thread. A failed choice
  // returns earlier and leaves the previous parameters in place.
  g.params = p;
  g.depthFormat = depth;
  d3d::window_mode(p.window, w, h, windowed);
  return true;
}

void buildformats() {
  // Texture support depends on the display format, so the table holds only for this back buffer
  // format and is rebuilt when it changes.
  d3d::Format display = g.params.backFormat;
  for (int32_t i = 0; i < BRAXEL_kFormatCount; i++) {
    d3d::Format f = kIndexFormat[i];
    g.formatTable[i] = f != d3d::kFmtUnknown && d3d::check_format(0, display, d3d::kUsageTexture, f) == d3d::kOk;
  }
}

void releasesurfaces() {
  // Each pointer is cleared after its release, so a second call does nothing. That matters in the
  // retry loop of devicewithparams(), which can come here once per size.
  if (g.buffer) g.buffer->release(), g.buffer = nullptr;
  for (d3d::Surface** s : {&g.target, &g.targetDepth, &g.backBuffer, &g.depthSurface})
    if (*s) (*s)->release(), *s = nullptr;
  g.targetIndex = 0;
}

// The device side of a switch, on the caller's thread (the device's GL
// context lives there): create or reset, stepping the size down when video
// memory runs out.
bool devicewithparams() {
  if (g.createDevice) {
    if (g.inScene) {
      // Queued draws must reach the old device before its textures, buffer and surfaces are
      // released.
      Submit();
      if (g.device) {
        LockWindow();
        UnlockWindow();
      }
    }
    ResetTextures();
    DestroyExtraTargets();
    releasesurfaces();
    g.inScene = false;
    if (g.device) g.device->release(), g.device = nullptr;
  }
  for (;;) {
    d3d::Result r;
    bool created = false;
    if (g.createDevice || !g.device) {
      r = d3d::create_device(g.adapter, g.params, &g.device);
      created = r == d3d::kOk;
    } else {
      // Direct3D 8 refuses a reset while references to the back buffer or other default-pool
      // resources are held. They are fetched again after success.
      releasesurfaces();
      r = g.device->reset(g.params);
    }
    if (r == d3d::kOk) {
      uint32_t count = g.params.backCount + 1;
      for (int32_t i = 0; i < kMaxModes; i++)
        if (g.modes[i].width) {
          // With two back buffers count is 3, so this becomes 4 when there is a depth buffer and 3
          // when there is none.
          g.modes[i].buffers = count + (g.params.autoDepth ? 1 : 0);
          g.modes[i].buffersDepth = count;
        }
      g.device->set_viewport({0, 0, g.params.width, g.params.height, 0.0f, 1.0f});
      // BeginScene() does nothing while the flag is set, so it is cleared to open a scene on the
      // new or reset device.
      g.inScene = false;
      BeginScene();
      g.device->back_buffer(&g.backBuffer);
      g.target = g.backBuffer;
      // target and backBuffer are released separately by releasesurfaces(), so each needs its own
      // reference. The depth surface below is handled the same way.
      g.target->add_ref();
      g.targetIndex = 2;
      g.caps.depthBuffer = false;
      if (g.params.autoDepth && g.device->depth_surface(&g.depthSurface) == d3d::kOk) {
        g.targetDepth = g.depthSurface;
        g.targetDepth->add_ref();
        g.caps.depthBuffer = true;
      }
      g.screenWidth = static_cast<int32_t>(g.params.width);
      g.screenHeight = static_cast<int32_t>(g.params.height);
      // The format table survives a switch that keeps the back buffer format. restorenow() sets
      // the remembered format to unknown, which forces a rebuild.
      if (g.params.backFormat != g.lastBackFormat) {
        buildformats();
        g.lastBackFormat = g.params.backFormat;
      }
      // Done for a new device only; a reset skips this block and keeps the capabilities, initial
      // gamma and clip rectangle read earlier.
      if (created) {
        ReadCaps();
        g.device->gamma_ramp(g.initialGamma);
        g.clip[0] = g.clip[1] = 0;
        g.clip[2] = g.screenWidth;
        g.clip[3] = g.screenHeight;
        d3d::Format df = g.params.depthFormat;
        if (g.params.autoDepth && (df == d3d::kFmtD15S1 || df == d3d::kFmtD24S8 || df == d3d::kFmtD24X4S4)) {
          SetState(BRAXEL_STENCILCMP, 7);
          SetState(BRAXEL_STENCILFAIL, 1);
          SetState(BRAXEL_STENCILDEPTHFAIL, 1);
          SetState(BRAXEL_STENCILPASS, 1);
          SetState(BRAXEL_STENCILBUFFER, 0);
        }
        // From here on a switch resets this device instead of creating another, until restorenow()
        // sets the flag again.
        g.createDevice = false;
      }
      g.caps.stencilBuffer = g.params.autoDepth && g.params.depthFormat == d3d::kFmtD15S1;
      g.info.word[5] = g.caps.depthBuffer;
      g.info.word[27] = g.caps.stencilBuffer;
      // The divisor falls back to 1 when the count of memories is zero.
      g.textureMemory = g.device->available_texture_memory() / (g.caps.memories ? g.caps.memories : 1);
      // Both the reset and the teardown path released the vertex buffer, so it is made again here.
      if (!g.buffer) CreateBuffer();
      return true;
    }
    // Only a shortage of video memory is worth a smaller size; any other error ends the switch.
    if (r != d3d::kErrOutOfVideoMemory) return false;
    // References into g.params, so the next round sees the smaller size. A failing 1600x1200 goes
    // to 1280x1024, then 1024x768, 800x600 and 640x480. Width shrinks each time, and below 800 the
    // function gives up, so the loop ends.
    uint32_t& w = g.params.width;
    uint32_t& h = g.params.height;
    if (w >= 2048) w = 1600, h = 1200;
    else if (w >= 1600) w = 1280, h = 1024;
    else if (w >= 1280) w = 1024, h = 768;
    else if (w >= 1024) w = 800, h = 600;
    else if (w >= 800) w = 640, h = 480;
    else return false;
  }
}

intptr_t switchhandler(void*, void* window, uint32_t, uintptr_t wparam, intptr_t lparam, intptr_t* result) {
  intptr_t ok = 0;
  {
    std::lock_guard<std::mutex> l(gRequest.lock);
    // Leaves without touching result when nobody waits or the wait is for another mode.
    if (!gRequest.pending || static_cast<int32_t>(wparam) != gRequest.mode) return 0;
    ok = choose(static_cast<int32_t>(wparam), static_cast<int32_t>(lparam), window) ? 1 : 0;
    gRequest.result = ok;
    // Cleared under the lock and before the event is set, so the woken caller finds the request
    // already answered.
    gRequest.pending = false;
    if (gRequest.done) plat::event_set(gRequest.done);
  }
  if (result) *result = ok;
  return ok;
}

intptr_t restorehandler(void*, void* window, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  {
    std::lock_guard<std::mutex> l(gRequest.lock);
    if (!gRequest.pending || gRequest.mode != -1) return 0;
    // Back to a plain window.
    d3d::window_mode(window, static_cast<uint32_t>(g.screenWidth > 0 ? g.screenWidth : 640),
                     static_cast<uint32_t>(g.screenHeight > 0 ? g.screenHeight : 480), true);
    gRequest.result = 1;
    gRequest.pending = false;
    if (gRequest.done) plat::event_set(gRequest.done);
  }
  if (result) *result = 1;
  return 1;
}

// Posts the request to the host's window thread and waits at most 10 s.
// True when the handler answered.
bool onwindowthread(uint32_t message, int32_t mode, int32_t buffers) {
  void* w = g.host.getmainwindow ? g.host.getmainwindow() : nullptr;
  if (!w) return false;
  {
    std::lock_guard<std::mutex> l(gRequest.lock);
    if (!gRequest.done) gRequest.done = plat::event_create(false, false);
    // Clears a signal left by an earlier request whose answer came just after its wait ran out.
    plat::event_reset(gRequest.done);
    // The request must be complete before the message is posted, since the handler may run before
    // window_post returns.
    gRequest.pending = true;
    gRequest.mode = mode;
    gRequest.buffers = buffers;
    gRequest.serial++;
  }
  plat::window_activate(static_cast<plat::Window*>(w), true);
  bool answered = plat::window_post(static_cast<plat::Window*>(w), message, mode, buffers) &&
                  plat::event_wait(gRequest.done, 10000);
  std::lock_guard<std::mutex> l(gRequest.lock);
  // The handler can finish between the time-out and this lock. Then pending is already false and
  // the request counts as answered. If it is still true, clearing it makes the handler ignore the
  // message when it arrives.
  if (!answered && gRequest.pending) {
    gRequest.pending = false;
    return false;
  }
  return true;
}

// The order matters: the lock and the scene are finished while the device still exists, then
// textures and surfaces go, and the device last. The flags reset at the end make the next mode
// switch start from a new device.
void restorenow() {
  if (g.locked) UnlockWindow();
  if (g.device) EndScene();
  DestroyExtraTargets();
  ResetTextures();
  releasesurfaces();
  if (g.device) g.device->release(), g.device = nullptr;
  g.inScene = false;
  g.adapter = 0;
  g.displaySelected = false;
  g.report = nullptr;
  g.window = nullptr;
  g.createDevice = true;
  g.lastBackFormat = d3d::kFmtUnknown;
  g.initialised = false;
}

// Runs when the module is unloaded or the process exits. After BRAXEL_restore the device is null
// and nothing is left to do.
__attribute__((destructor)) void unload() {
  if (g.initialised && g.device) restorenow();
}

}  // namespace

// False without the host's hooks or a main window, and the mode switch then runs wholly on the
// caller's thread.
bool WindowIsForeign() {
  if (!g.hasHost || !g.host.registerhandler || !g.host.getmainwindow) return false;
  void* w = g.host.getmainwindow();
  return w && !plat::window_on_own_thread(static_cast<plat::Window*>(w));
}

void ReleaseAll() { restorenow(); }

}  // namespace dx8

using namespace dx8;

DX8_EXPORT int32_t BRAXEL_is() { return 100; }

DX8_EXPORT int32_t BRAXEL_init() {
  g.adapterCount = 0;
  uint32_t n = d3d::adapter_count();
  for (uint32_t a = 0; a < n && g.adapterCount < kMaxAdapters; a++) {
    // An adapter is listed if it can run full screen in at least one of the two 16 bit formats.
    if (d3d::check_device_type(a, d3d::kFmtR5G6B5, d3d::kFmtR5G6B5, false) != d3d::kOk &&
        d3d::check_device_type(a, d3d::kFmtX1R5G5B5, d3d::kFmtX1R5G5B5, false) != d3d::kOk)
      continue;
    d3d::AdapterId id;
    if (!d3d::adapter_identifier(a, &id)) continue;
    // 79 characters and the terminator fill the 80-byte entry exactly.
    std::snprintf(g.adapters[g.adapterCount++], 80, "%.79s", id.description);
  }
  if (g.adapterCount == 0) return 0;

  // Modes of the selected adapter: entry 0 empty, 1 for 640x480x16.
  std::memset(g.modes, 0, sizeof g.modes);
  int32_t next = 2;
  uint32_t count = d3d::mode_count(g.adapter);
  for (uint32_t i = 0; i < count; i++) {
    d3d::DisplayMode m;
    if (!d3d::mode(g.adapter, i, &m)) continue;
    uint32_t code = PixelCode(m.format), bits = static_cast<uint32_t>(d3d::format_bits(m.format));
    if (!code || !bits || m.width < 640 || m.height < 480) continue;
    int32_t slot;
    // This mode has a fixed place because BRAXEL_setvideomode falls back to index 1 for any index
    // it cannot use.
    if (m.width == 640 && m.height == 480 && bits == 16) {
      slot = 1;
    } else {
      bool dup = false;
      // Direct3D lists a mode once per refresh rate, so the same size and format can come up
      // repeatedly; only the first is kept.
      for (int32_t e = 2; e < next && !dup; e++) {
        const BraxelMode& x = g.modes[e];
        dup = x.width == m.width && x.height == m.height && x.bits == bits && x.format == code &&
              (x.flags & BRAXEL_kModeUsable);
      }
      // Indices stop at 255, the last entry of the table. The loop still goes on, as 640x480x16
      // may come later and has its own slot.
      if (dup || next > 255) continue;
      slot = next++;
    }
    g.modes[slot] = {m.width, m.height, bits, code, BRAXEL_kModeUsable, 3, 2, {0, 0, 0}};
  }
  // One past the last entry used, and at least 2 even when the adapter lists no modes.
  g.modeCount = next;

  ClearStore();
  if (g.hasHost && g.host.registerhandler) {
    g.host.registerhandler(BRAXEL_kMsgSetVideoMode, switchhandler);
    g.host.registerhandler(BRAXEL_kMsgRestore, restorehandler);
  }
  ResetFogTable();
  DestroyExtraTargets();
  g.initialised = true;
  return g.adapterCount;
}

DX8_EXPORT int32_t BRAXEL_selectdisplay(int32_t index) {
  // The first choice holds until restorenow() clears the flag; later calls change nothing.
  if (g.displaySelected) return 1;
  if ((g.host.getmainwindow || g.window) && plat::env_get("BRAXEL_DISPLAY"))
    index = std::atoi(plat::env_get("BRAXEL_DISPLAY"));
  // An index outside the list selects adapter 0.
  g.adapter = index >= 0 && index < g.adapterCount ? static_cast<uint32_t>(index) : 0;
  std::snprintf(g.adapterName, sizeof g.adapterName, "%s", g.adapters[g.adapter]);
  g.displaySelected = true;
  return 1;
}

DX8_EXPORT int32_t BRAXEL_setvideomode(int32_t mode, int32_t buffers, int32_t depth) {
  if (mode < 0 || mode >= g.modeCount || !(g.modes[mode].flags & BRAXEL_kModeUsable)) mode = 1;
  // 1 asks for 16 bits, 2 for 32, anything else for no depth buffer. It must be set before
  // choose() runs, which reads it on whichever thread that is.
  g.depthRequest = depth == 1 ? 16 : depth == 2 ? 32 : 0;
  int32_t result = 1;
  bool chosen;
  if (WindowIsForeign()) {
    if (!onwindowthread(BRAXEL_kMsgSetVideoMode, mode, buffers)) return 0;
    // Read without the lock: once the request is answered, pending is false and the handlers no
    // longer write the result.
    chosen = gRequest.result != 0;
  } else {
    chosen = choose(mode, buffers, g.window);
  }
  // The device is touched only after the parameters were chosen.
  bool switched = chosen && devicewithparams();
  if (!switched || !g.device) return result;
  BeginScene();
  ApplyDefaults(mode, true);
  SelectWindow(2);
  if (LockWindow()) UnlockWindow();
  // The recorded address stays valid for the life of the module, because g is static.
  Record(BRAXEL_LOCKRECORD, 0, reinterpret_cast<intptr_t>(&g.lock));
  return result;
}

DX8_EXPORT int32_t BRAXEL_restore() {
  if (!g.initialised) return 0;
  // The answer is not checked, so the device is released below even if the window thread does not
  // respond in time.
  if (WindowIsForeign()) onwindowthread(BRAXEL_kMsgRestore, -1, 0);
  restorenow();
  return 1;
}
