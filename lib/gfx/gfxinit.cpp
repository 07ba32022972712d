#include "lib/gfx/gfxinit.h"

#include <cstring>

#include "frontend/pc/qzinput.h"
#include "lib/gfx/ddisplay.h"
#include "lib/gfx/font.h"
#include "lib/gfx/overlay.h"
#include "lib/gfx/palette.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/cpu.h"
#include "lib/sys/crcf.h"
#include "lib/sys/fixmath.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "lib/sys/window.h"

HwDriver hwdriver = {};
int32_t videomode = 0;
BraxelLock* hwlock = nullptr;
ImageWindow* hwlockwindow = nullptr;
int32_t mouseready = 0;

namespace {

int32_t drvwindow(int32_t target) { return hwdriver.window ? hwdriver.window(target) : 0; }
BraxelLock* drvlock() { return hwdriver.lockwindow ? hwdriver.lockwindow() : nullptr; }
void drvunlock(BraxelLock* lock) {
  if (hwdriver.unlockwindow) hwdriver.unlockwindow(lock);
}

void flipframe() {
  if (hwdriver.pageflip) hwdriver.pageflip();
}

// Bits a column of the depth takes in the row: 15 counts as 16, and odd
// depths are rounded up the same way.
int32_t columnbits(int32_t bits) { return (bits + 1) & ~1; }

// The library's video-mode call as it runs with the hooks installed: the
// open hook opens the display. A hook that reports success without setting
// the mode itself has still opened it through the hook.
void openvideo() {
  const int32_t r = setvideomode(screenwidth, screenheight, screendepth);
  if (r && videomode == 0) videomode = 1;
}

// A driver may hand back another pitch at each lock; the record's row run
// must follow it or rows would land outside the locked pixels.
void followpitch(ImageWindow* window, int32_t pitch) {
  if (window->pitch == pitch || !window->rowrun) {
    window->pitch = pitch;
    return;
  }
  releaserow(window->rowrun);
  window->rowrun = allocrow(0, pitch, 0, window->height);
  window->pitch = pitch;
}

}  // namespace

int sethwhooks(void (*close)(), int32_t (*open)(int32_t, int32_t, int32_t), const HwDriver& driver) {
  hwdriver = driver;
  hwhooks.close = close;
  hwhooks.open = open;
  hwhooks.select = selectvideowindow;
  hwhooks.flip = flipframe;
  hwhooks.init = initvideowindow;
  return 1;
}

void clearhwhooks() { hwhooks = {}; }

int initlib() {
  initthreads();
  if (!lowmemadr) initmemmanauto(200);
  if (videomode == 0) openvideo();
  if (videomode == 0) return 0;
  setdefaultpalette();
  inittimer(tickspersecond);
  detectcpu();
  getcpuspeed();
  inittextstate();
  setfont(systemfont());
  // Nothing is current yet: convert the colours in the screen's format.
  if (curwindow.tag != kWindowTag) unlockdisplay();
  settextcolor(rgbtopixel(0xFFFFFFFF), rgbtopixel(0xFF000000));
  if (!mouseready) mouseready = QZInput_InitMouse();
  numlockoff();
  enablerawkeys();
  checkjapankeyboard();
  setinputhook(readhotkey);
  pauseprompthook = [](int32_t) { pauseprompt(); };
  exitprompthook = [](int32_t) { exitprompt(); };
  addsystemhotkeys();
  initcrcfcheck();
  setprojectiondeg(30, 20, screenwidth, screenheight);
  setprojectionorigin(0, 0);
  return 1;
}

int selectvideowindow(ImageWindow* window) {
  if (hwlock) releasehwlock();
  if (displayctx.lockedsurface && surfacehooks.unlock) surfacehooks.unlock();
  if (!window) return 1;
  if (window->hwtarget >= 1 && window->hwtarget <= 254) {
    drvwindow(window->hwtarget);
    hwlock = drvlock();
    if (!hwlock) {
      hwlockwindow = nullptr;
      return 0;
    }
    window->base = static_cast<uint8_t*>(hwlock->pixels);
    followpitch(window, hwlock->pitch);
    hwlockwindow = window;
    return 1;
  }
  // The library's own surfaces (not used with a driver display).
  if (window->surface) return surfacehooks.lock ? surfacehooks.lock(window) : 0;
  return 1;
}

void releasehwlock() {
  // Nothing held: in particular curwindow's runs are not ours to drop.
  if (!hwlock) return;
  drvunlock(hwlock);
  hwlock = nullptr;
  if (hwlockwindow) {
    hwlockwindow = nullptr;
    return;
  }
  releaserow(curwindow.rowrun);
  releaserow(curwindow.colrun);
  curwindow.rowrun = nullptr;
  curwindow.colrun = nullptr;
}

void initvideowindow(int32_t target, void* surface, ImageWindow* window) {
  // Target 255 is a surface of the library's own display, not used with a
  // driver display: the record stays as it is, as for target 0.
  if (!window || target <= 0 || target >= 255) return;
  drvwindow(target);
  BraxelLock* lock = drvlock();
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  if (lock) {
    pixels = static_cast<uint8_t*>(lock->pixels);
    pitch = lock->pitch;
    drvunlock(lock);
  }
  // A record filled before (the display opened again) gives its runs back.
  if (window->tag == kWindowTag && window->hwtarget >= 1 && window->hwtarget <= 254) {
    releaserow(window->rowrun);
    releaserow(window->colrun);
  }
  setwindowrecord(window, screenwidth, screenheight, screendepth, uint8_t(target), pixels, pitch, surface);
  // A target the driver would not lock gets no runs: nothing is drawn into
  // it, however it is selected later.
  if (!lock) return;
  window->rowrun = allocrow(0, pitch, 0, screenheight);
  window->colrun = allocrow(0, columnbits(screendepth), 3, screenwidth);
}

void fillvideowindow(ImageWindow* window, int32_t width, int32_t height, int32_t pitch, int32_t bits,
                     void* pixels, void* surface) {
  if (!window) return;
  if (bits == 0) bits = screendepth ? screendepth : 8;
  setwindowrecord(window, width, height, bits, 255, static_cast<uint8_t*>(pixels), pitch, surface);
  window->rowrun = allocrow(0, pitch, 0, height);
  window->colrun = allocrow(0, columnbits(bits), 3, width);
}

void lockscreenwindow() {
  if (hwlock) releasehwlock();
  hwlock = drvlock();
  hwlockwindow = nullptr;
  if (!hwlock) return;
  ImageWindow& w = curwindow;
  std::memset(&w, 0, sizeof w);
  w.tag = kWindowTag;
  w.width = screenwidth;
  w.height = screenheight;
  w.x1 = screenwidth;
  w.y1 = screenheight;
  w.depth = uint8_t(screendepth);
  w.type = windowdepthtype(screendepth);
  w.hwtarget = 1;
  w.base = static_cast<uint8_t*>(hwlock->pixels);
  w.pitch = hwlock->pitch;
  w.rowrun = allocrow(0, w.pitch, 0, screenheight);
  w.colrun = allocrow(0, columnbits(screendepth), 3, screenwidth);
}
