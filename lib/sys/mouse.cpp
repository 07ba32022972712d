/*
 * Holds the window mouse's position, buttons and limits. Mouse messages reach lib_mouse or
 * lib_mbutton, are unpacked by frommessage and end in updatemouse, which clamps and stores them.
 * Readers poll getwinmouse, or call readmouse, which goes through the mouseops table and refreshes
 * mousecopy. Until initwinmouse has run, updatemouse drops its input and the table holds
 * do-nothing entries.
 */
#include "lib/sys/mouse.h"

#include <atomic>

#include "lib/sys/thread.h"
#include "platform/kernel.h"
#include "platform/window.h"

namespace {

int nothing() { return 0; }
int nobutton(int32_t) { return 0; }

// getwinmouse and winread load x, y and buttons without a lock, hence the atomics. Each value is
// whole, but the three may come from different updates.
struct MouseGlobals {
  std::atomic<int32_t> x, y, buttons;
  int32_t x0, y0, x1, y1;  // inclusive limits
};
MouseGlobals m;

int winhide() {
  mouseshowcount--;
  return 0;
}
int winshow() {
  mouseshowcount++;
  return 0;
}
int winread() {
  mousecopy.x = m.x;
  mousecopy.y = m.y;
  mousecopy.buttons = m.buttons;
  return mousecopy.buttons;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Mouse-message wparam -> bit 0 left, 1 right, 2 middle.
int32_t buttonsfrom(intptr_t wparam) {
  uint32_t w = static_cast<uint32_t>(wparam);
  return ((w & plat::kMouseLeft) ? 1 : 0) | ((w & plat::kMouseRight) ? 2 : 0) | ((w & plat::kMouseMiddle) ? 4 : 0);
}

void frommessage(DisplayContext* ctx, intptr_t wparam, intptr_t lparam, int32_t event) {
  if (!ctx) return;
  // Signed: a drag past the left or top edge reports small negative values.
  int32_t x = static_cast<int16_t>(lparam & 0xFFFF);
  // An lparam of 0xFFFE0005 gives x = 5 and y = -2.
  int32_t y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
  updatemouse(x, y, buttonsfrom(wparam), event);
}

}  // namespace

MouseOps mouseops = {nothing, nothing, nothing, nothing, nobutton};
MouseState mousecopy;
int32_t mouseshowcount = 0;
int32_t winmouseon = 0;

int initwinmouse() {
  // The logical screen is the main window's client area here.
  m.x0 = 0;
  m.y0 = 0;
  m.x1 = displayctx.width;
  m.y1 = displayctx.height;
  mouseshowcount = 0;
  mouseops.hidepointer = winhide;
  mouseops.hidepointer2 = winhide;
  mouseops.showpointer = winshow;
  mouseops.read = winread;
  winmouseon = 1;
  return 1;
}

void setwinmouselimits(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The window thread reads the limits as its mouse messages come in.
  Mutex lock = existingwinhandlerlock();
  if (lock) lockmutex(lock);
  m.x0 = x0;
  m.y0 = y0;
  m.x1 = x1;
  m.y1 = y1;
  // Running the stored position through updatemouse again pulls the pointer inside the new limits:
  // x = 700 with x1 = 639 becomes 639. The lock is released first because updatemouse takes it
  // itself, and event 0 keeps buttonevent from firing.
  const int32_t x = m.x, y = m.y, buttons = m.buttons;
  if (lock) unlockmutex(lock);
  updatemouse(x, y, buttons, 0);
}

void updatemouse(int32_t x, int32_t y, int32_t buttons, int32_t event) {
  Mutex lock = existingwinhandlerlock();
  if (!winmouseon || !lock) return;
  lockmutex(lock);
  const int32_t cx = clamp(x, m.x0, m.x1);
  const int32_t cy = clamp(y, m.y0, m.y1);
  m.buttons = buttons;
  // The system cursor is moved only when clamping changed the position.
  if (cx != x || cy != y) setmousepos(&displayctx, cx, cy);
  if (cx != m.x || cy != m.y) {
    m.x = cx;
    m.y = cy;
  }
  unlockmutex(lock);
  // Called after unlocking, so the handler does not run with the window lock held.
  if (event && mouseops.buttonevent) mouseops.buttonevent(buttons);
}

int lib_mouse(DisplayContext* ctx, plat::Window*, uint32_t, intptr_t wparam, intptr_t lparam, intptr_t*) {
  frommessage(ctx, wparam, lparam, 0);
  return 0;
}

int lib_mbutton(DisplayContext* ctx, plat::Window*, uint32_t, intptr_t wparam, intptr_t lparam, intptr_t*) {
  frommessage(ctx, wparam, lparam, 1);
  return 0;
}

void setmousepos(DisplayContext* ctx, int32_t x, int32_t y) {
  // Without a window the values are taken as screen coordinates.
  plat::cursor_warp(ctx ? ctx->window : nullptr, x, y);
}

void getwinmouse(int32_t* buttons, int32_t* x, int32_t* y) {
  if (buttons) *buttons = m.buttons;
  if (x) *x = m.x;
  if (y) *y = m.y;
}

int readmouse() { return mouseops.read ? mouseops.read() : 0; }

void setwinmouse(int32_t x, int32_t y) {
  // One kind of thread brackets the change with the save and restore hooks, where set; the others
  // hold displaylock instead.
  bool main = isthread(nullptr) != 0;
  if (main) {
    if (winsavedisplay) winsavedisplay();
  } else {
    lockmutex(displaylock);
  }
  x = clamp(x, m.x0, m.x1);
  y = clamp(y, m.y0, m.y1);
  m.x = x;
  m.y = y;
  // Updated here too, so mousecopy shows the new position without a readmouse call.
  mousecopy.x = x;
  mousecopy.y = y;
  setmousepos(&displayctx, x, y);
  if (main) {
    if (winrestoredisplay) winrestoredisplay();
  } else {
    unlockmutex(displaylock);
  }
}
