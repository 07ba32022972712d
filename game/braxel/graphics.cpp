#include "game/braxel/graphics.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/braxel/drivertable.h"
#include "game/braxel/hostwindow.h"
#include "game/braxel/platform.h"
#include "lib/gfx/gfxinit.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/tga.h"
#include "include/compat.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "lib/sys/window.h"
#include "platform/kernel.h"
#include "platform/window.h"

int32_t RaceView_gGraphicsUp = 0;

namespace {

struct State {
  int32_t started = 0;
  int32_t exitregistered = 0;
  int32_t closeregistered = 0;
  Mutex hostlock = nullptr;
  Mutex tablelock = nullptr;  // guards the driver's message handlers
  int32_t handoffs = 0;
  int32_t lockvalue = 0;
  int32_t displaydepth = 0;  // the started driver's target depth, 0 unknown
  BraxelHost host{};
};
State g;

// ---- The host record ---------------------------------------------------------

void hostyield() { runsystemtasks(0); }

void* hostmainwindow() { return std::atomic_ref<plat::Window*>(displayctx.window).load(); }

// The driver's handlers have the driver's signature; each message the
// driver takes goes to one trampoline of the window layer's kind, which
// finds the driver's handler for it here.
constexpr int kMaxDriverHandlers = 16;
struct DriverHandler {
  uint32_t message;
  BraxelWinHandler handler;
};
DriverHandler g_handlers[kMaxDriverHandlers];
int32_t g_handlercount = 0;

BraxelWinHandler findhandler(uint32_t message) {
  lockmutex(g.tablelock);
  BraxelWinHandler h = nullptr;
  for (int32_t i = 0; i < g_handlercount; i++)
    if (g_handlers[i].message == message) h = g_handlers[i].handler;
  unlockmutex(g.tablelock);
  return h;
}

int trampoline(DisplayContext* ctx, plat::Window* window, uint32_t message, intptr_t wparam, intptr_t lparam,
               intptr_t* result) {
  BraxelWinHandler h = findhandler(message);
  if (!h) return 0;
  return h(ctx, window, message, static_cast<uintptr_t>(wparam), lparam, result) != 0;
}

void hostregisterhandler(uint32_t message, BraxelWinHandler handler) {
  lockmutex(g.tablelock);
  int32_t i = 0;
  while (i < g_handlercount && g_handlers[i].message != message) i++;
  bool ok = true;
  if (i < g_handlercount) {
    if (handler) {
      g_handlers[i].handler = handler;
    } else {
      for (int32_t j = i; j + 1 < g_handlercount; j++) g_handlers[j] = g_handlers[j + 1];
      g_handlercount--;
    }
  } else if (handler && g_handlercount < kMaxDriverHandlers) {
    g_handlers[g_handlercount++] = {message, handler};
  } else {
    ok = !handler;
  }
  unlockmutex(g.tablelock);
  if (!ok) {
    debugprintf(nullptr, 0, "driver message %u: no room for its handler\n", message);
    return;
  }
  setwinhandler(message, handler ? trampoline : nullptr);
}

BraxelWinHandler hostfindhandler(uint32_t message) { return findhandler(message); }

// No DirectDraw object exists here: the display context only keeps what it
// is handed, as the window thread expects to find it on its way out.
void hosthandoff(void* ddraw) {
  displayctx.directdraw = ddraw;
  displayctx.directdrawpresent = ddraw ? 1 : 0;
  g.handoffs++;
}

void hostdisplaylock(int32_t enter) {
  if (enter)
    lockmutex(g.hostlock);
  else
    unlockmutex(g.hostlock);
  g.lockvalue = enter;
}

void hostreport(int32_t kind, const char* text) {
  if (!text) return;
  switch (kind) {
    case 0:
      debugprintf(nullptr, 0, "%s", text);
      break;
    case 1:
      monoprintf("%s", text);
      break;
    case 2:
      std::fputs(text, stdout);
      std::fflush(stdout);
      break;
    case 3:
      plat::debug_output(text);
      break;
    default:
      break;
  }
}

// The window layer hands each new window to the active driver, unless the
// compatibility module takes it.
void windowstate(int32_t key, intptr_t value) { BRAXEL_setstate(key, value); }
void windowcreated(plat::Window* window) {
  if (Compat_gHooks.windowcreated) Compat_gHooks.windowcreated(window);
}

// The module's mode set decided the display: its colour depth is the
// screen's, and the trace says what was chosen.
int32_t compatvideomode() {
  Compat_gHooks.setvideomode();
  const CompatDisplay* d = Compat_gHooks.display;
  if (!d) return 16;
  int32_t cw = 0, ch = 0;
  KorvalWindow_ClientSize(hostmainwindow(), &cw, &ch);
  char line[96];
  std::snprintf(line, sizeof line, "video mode %dx%dx%d (mode %d) window %dx%d", d->width, d->height,
                d->colourdepth, d->modeindex, cw, ch);
  Platform_Trace(line);
  return d->colourdepth == 32 ? 32 : 16;
}

// The game's own video-mode step, when the compatibility module supplies
// none: the driver started in its fallback mode (entry 1, 640x480 at 16
// bits) with one back buffer and a 16-bit depth buffer. 0 when the driver
// would not start.
int32_t ownvideomode() {
  auto about = reinterpret_cast<BraxelAboutFn>(driverslots[BRAXEL_kAbout]);
  auto init = reinterpret_cast<BraxelInitFn>(driverslots[BRAXEL_kInit]);
  auto setmode = reinterpret_cast<BraxelSetVideoModeFn>(driverslots[BRAXEL_kSetVideoMode]);
  if (!about || !init || !setmode) return 0;
  about();
  if (init() <= 0) return 0;
  about();
  return setmode(1, 2, 1) != 0;
}

// The 2D library draws straight into the driver's target, so the screen
// takes the target's depth: a window on a 32-bit desktop gets a 32-bit back
// buffer whatever mode was asked for.
int32_t targetdepth() {
  BRAXEL_window(BRAXEL_kBackBuffer);
  BraxelLock* lock = BRAXEL_lockwindow();
  if (!lock) return 0;
  const int32_t depth = lock->format == BRAXEL_kFormat8888 ? 32 : 16;
  BRAXEL_unlockwindow(lock);
  return depth;
}

// A row with about and init holds a driver to start; without them the game
// runs without pictures.
bool driverbound() { return driverslots[BRAXEL_kAbout] && driverslots[BRAXEL_kInit]; }

void exitstop() { Draw_StopDriver(1); }

void say(const char* what) {
  char line[160];
  std::snprintf(line, sizeof line, "%s: %s\n", apptitle ? apptitle : "graphics", what);
  plat::debug_output(line);
}

}  // namespace

int32_t Draw_StartDriver(int32_t windowed) {
  if (g.started) return 1;
  if (!g.hostlock) g.hostlock = allocmutex();
  if (!g.tablelock) g.tablelock = allocmutex();
  winsetstatehook = Compat_gHooks.windowcreated ? nullptr : windowstate;
  windowcreatedhook = Compat_gHooks.windowcreated ? windowcreated : nullptr;
  if (!openmainwindow(640, 480, windowed ? 0 : 1)) return 0;
  g.host = BraxelHost{hostyield,    hostmainwindow,  hostregisterhandler, hostfindhandler, hosthandoff,
                      hostdisplaylock, hostreport, nullptr};
  BRAXEL_setstate(BRAXEL_kStateHost, reinterpret_cast<intptr_t>(&g.host));
  BRAXEL_setstate(BRAXEL_kStateWindowed, windowed);
  if (driverbound()) {
    if (Compat_gHooks.setvideomode) {
      g.displaydepth = compatvideomode();
    } else {
      if (!ownvideomode()) return 0;
      g.displaydepth = targetdepth();
    }
  }
  if (BRAXEL_idleslot()) addsystemtask(Draw_IdleTask, 1, 1);
  if (!g.exitregistered) {
    g.exitregistered = 1;
    plat::add_exit_handler(exitstop);
  }
  g.started = 1;
  return 1;
}

int32_t Draw_StopDriver(int32_t closewindow) {
  if (!g.started) return 0;
  BRAXEL_restore();
  removesystemtask(Draw_IdleTask);
  if (closewindow) closemainwindow();
  g.started = 0;
  return 0;
}

int Draw_IdleTask(int32_t, int32_t) {
  if (auto fn = reinterpret_cast<BraxelVoidFn>(BRAXEL_idleslot())) fn();
  return 0;
}

int32_t Draw_DriverStarted() { return g.started; }
const BraxelHost* Draw_HostRecord() { return &g.host; }
int32_t Draw_HandoffCount() { return g.handoffs; }
int32_t Draw_DisplayLockValue() { return g.lockvalue; }

int32_t initgraphics(int32_t width, int32_t height, int32_t bits) {
  if (!lowmemadr) {
    ABORTMSG("initgraphics - INITMEMMAN REQUIRED BEFORE INITGRAPHICS\n");
    return 0;
  }
  if (width == 0) width = 640;
  if (width == -1) width = 1024;
  if (height == 0) height = 480;
  if (height == -1) height = 768;
  if (bits == 0 || bits == 15 || bits == -1) bits = 16;
  setscreensize(width, height, g.displaydepth ? g.displaydepth : bits);
  selectdriver(1);
  if (!RaceView_gGraphicsUp) {
    // Without a bound driver nothing draws into the window: a plain one
    // does, and the 3D libraries stay unloaded.
    plat::window_set_gl_capable(driverbound());
    // Bit 0 of the display options is full screen.
    const int32_t windowed = (displayflags & 1) ? 0 : 1;
    if (!Draw_StartDriver(windowed)) {
      say(hostmainwindow() ? "the rendering driver did not start" : "the main window could not be opened");
      return 0;
    }
    if (g.displaydepth && g.displaydepth != screendepth) {
      screendefaultdepth = g.displaydepth;
      setscreensize(width, height, g.displaydepth);
    }
    if (!g.closeregistered) {
      g.closeregistered = 1;
      plat::add_exit_handler(closegraphics);
    }
  }
  RaceView_gGraphicsUp = 1;
  // The 2D library draws on the screen through these records (the pause
  // and exit boxes): the front and the back page. A record filled before
  // gives its runs back.
  initvideowindow(BRAXEL_kFrontBuffer, nullptr, &screenwindow);
  initvideowindow(BRAXEL_kBackBuffer, nullptr, &screenwindow2);
  return 1;
}

void closegraphics() {
  if (!RaceView_gGraphicsUp) return;
  selectvideowindow(nullptr);
  Draw_StopDriver(1);
  RaceView_gGraphicsUp = 0;
}

int32_t Draw_SaveScreenshot(const char* name, int32_t buffer) {
  // The driver copies the front buffer in the display's own format: the
  // image is made at the screen's depth (16 or 32), so the read-back fits it
  // and the file holds it as it was read.
  const int32_t depth = screendepth == 32 ? 32 : 16;
  // The whole display: the mode the compatibility module set, else the
  // 640x480 screen.
  const CompatDisplay* display = Compat_gHooks.display;
  const int32_t width = display ? display->width : 640;
  const int32_t height = display ? display->height : 480;
  ImageWindow* shot = makewindow(width, height, depth, gfxmemflags);
  if (!shot) return 0;
  setwindow(shot);
  fillclip(0);
  // Read into room for 4 bytes a pixel: a driver whose format is wider than
  // the screen depth says must not write past the image.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  BRAXEL_window(buffer);
  BRAXEL_readrect(0, 0, width, height, pixels.data());
  std::memcpy(shot->base + shot->rowrun[0], pixels.data(), static_cast<size_t>(width) * height * (depth / 8));
  const int32_t written = savescreentga(name);
  unlockdisplay();
  removewindow(shot);
  return written ? 1 : 0;
}
