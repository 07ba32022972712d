/*
 * Draws boxes and a status strip over whatever the screen shows, then puts everything back. msgbox
 * and statusline follow the same steps: allocate a window for the pixels underneath, save the
 * window and text state, grab the pixels, draw, unlock the display, wait, copy the pixels back,
 * restore the state and free the window. Allocation comes first, so that on failure nothing has
 * been changed yet. pauseprompt and exitprompt wrap msgbox with their own text, size and button
 * mask.
 */
#include "lib/gfx/overlay.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "lib/gfx/blit.h"
#include "lib/gfx/draw.h"
#include "lib/gfx/font.h"
#include "lib/gfx/gfxinit.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mouse.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "lib/sys/window.h"
#include "platform/kernel.h"

namespace {

void normalexit(int32_t code) { plat::process_exit(code); }

constexpr uint32_t kBoxFill = 0xFF000000;
constexpr uint32_t kBoxFrame = 0xFFAA0000;
constexpr uint32_t kBoxText = 0xFFFFFFFF;

// What a box changes and puts back: the current window with the screen
// record, and the text state.
struct SavedState {
  alignas(ImageWindow) unsigned char window[kWindowStateSize];
  alignas(TextState) unsigned char text[kTextStateSize];
};

void savestate(SavedState* s) {
  savewindowstate(s->window);
  savefontstate(s->text);
  // The font changes only after the save; the other way round restorestate would bring back the
  // system font instead of the caller's.
  setfont(systemfont());
}

void restorestate(const SavedState* s) {
  restorefontstate(s->text);
  restorewindowstate(s->window);
}

}  // namespace

void (*overlayexit)(int32_t code) = normalexit;

// Limits each edge to the window by itself, with x1 and y1 exclusive: in a window 640 wide, x0 =
// -5 becomes 0 and x1 = 700 becomes 640. Edges passed in the wrong order are not swapped.
ImageWindow* setcliprect(ImageWindow* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!window) return window;
  auto limit = [](int32_t v, int32_t max) { return v < 0 ? 0 : (v > max ? max : v); };
  window->x0 = limit(x0, window->width);
  window->y0 = limit(y0, window->height);
  window->x1 = limit(x1, window->width);
  window->y1 = limit(y1, window->height);
  return window;
}

void resetcliprect(ImageWindow* window) {
  if (window) setcliprect(window, 0, 0, window->width, window->height);
}

void drawframe(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const int32_t w = x1 - x0 + 1;
  fillrect(x0, y0, w, 1, pixel);
  if (y1 != y0) fillrect(x0, y1, w, 1, pixel);
  // The sides cover only the rows between the two horizontal lines, so no pixel is filled twice.
  // Corners (2,3) and (5,6) give 4-pixel lines at rows 3 and 6 and sides of 2 rows from row 4.
  if (y1 - y0 > 1) {
    fillrect(x0, y0 + 1, 1, y1 - y0 - 1, pixel);
    if (x1 != x0) fillrect(x1, y0 + 1, 1, y1 - y0 - 1, pixel);
  }
}

void centretext(const char* text, int32_t y) {
  if (!text) return;
  const int32_t cx = textstate.cursorx, cy = textstate.cursory;
  settextpos((screenwidth - textwidth(text)) / 2, y);
  drawtext(text);
  settextpos(cx, cy);
}

void centretextf(int32_t y, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  // Longer results are cut to 255 characters and the terminating zero.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  centretext(buffer, y);
}

void savescreenrect(ImageWindow* window, int32_t x, int32_t y) {
  if (!window) return;
  setscreenwindow();
  grabshape(window->base, x, y);
}

void restorescreenrect(ImageWindow* window, int32_t x, int32_t y) {
  if (!window) return;
  // The screen window stays current and the display is not unlocked until the copy is done.
  setscreenwindow();
  copyshape(window->base, x, y);
  unlockdisplay();
}

int msgbox(const char* text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t buttons) {
  // (The mouse-pointer hook would be taken and given back around the box;
  // it is the empty one here, so there is nothing to keep.)
  ImageWindow* under = makescreenwindow(width, height, gfxmemflags);
  if (!under) return 0;  // nothing saved: draw nothing rather than lose the screen
  SavedState saved;
  savestate(&saved);

  setcliprect(&screenwindow, x, y, x + width, y + height);
  mouseops.hidepointer();
  setwindow(under);
  savescreenrect(under, x, y);

  // The screen must be current before rgbtopixel runs, since that converts for the current
  // window's depth.
  setscreenwindow();
  fillrect(x, y, width, height, rgbtopixel(kBoxFill));
  drawframe(x + 4, y + 4, x + width - 5, y + height - 4, rgbtopixel(kBoxFrame));
  settextcolor(rgbtopixel(kBoxText), 0);
  centretext(text, y + 9);

  mouseops.showpointer();
  resetcliprect(&screenwindow);
  unlockdisplay();

  // The window thread keeps filling the ring while this polls.
  while (mouseops.read() & buttons) {
  }
  int32_t key = 0, pressed = 0;
  for (;;) {
    if ((key = readkey()) != 0) break;
    if ((pressed = mouseops.read() & buttons) != 0) break;
  }
  // Setting bit 0x20 folds Y (0x59) onto y (0x79). Of the buttons in the mask, only bit 0 means
  // yes; the others just close the box.
  const int yes = (key | 0x20) == 0x79 || (pressed & 1) ? 1 : 0;

  setcliprect(&screenwindow, x, y, x + width, y + height);
  mouseops.hidepointer();
  restorescreenrect(under, x, y);
  mouseops.showpointer();
  restorestate(&saved);
  removewindow(under);
  return yes;
}

int pauseprompt() {
  return msgbox("PAUSE - PRESS ANY KEY TO RESUME", screenwidth / 2 - 144, screenheight / 2 - 8, 288, 24, 1);
}

int exitprompt() {
  if (videomode != 0) {
    if (isthread(nullptr)) {
      unlockdisplay();
    } else {
      // Lets a drawing main thread finish its frame first.
      lockmutex(displaylock);
      unlockmutex(displaylock);
    }
  }
  // Mask 7 lets three buttons end the question. If a replaced overlayexit returns, the result is
  // still 0.
  if (msgbox("Exit (Y/N)", screenwidth / 2 - 80, screenheight / 2 - 8, 160, 24, 7)) overlayexit(0);
  return 0;
}

void statusline(const char* text, int32_t ticks) {
  const int32_t y = screenheight - 10;
  ImageWindow* under = makescreenwindow(screenwidth, 10, gfxmemflags);
  if (!under) return;
  SavedState saved;
  savestate(&saved);

  setcliprect(&screenwindow, 0, y, screenwidth, screenheight);
  mouseops.hidepointer();
  setwindow(under);
  savescreenrect(under, 0, y);

  setscreenwindow();
  fillrect(0, y, screenwidth, 10, rgbtopixel(kBoxFill));
  settextcolor(rgbtopixel(kBoxText), 0);
  centretext(text, screenheight - 9);

  mouseops.showpointer();
  resetcliprect(&screenwindow);
  unlockdisplay();

  // The display was unlocked above, so it is not held during the wait.
  waitticks(ticks);

  setcliprect(&screenwindow, 0, y, screenwidth, screenheight);
  mouseops.hidepointer();
  restorescreenrect(under, 0, y);
  mouseops.showpointer();
  restorestate(&saved);
  removewindow(under);
}
