// The system hot keys' boxes: Ctrl+P's pause box and Ctrl+X's exit
// question, drawn straight onto the screen window with the built-in font
// over whatever is shown. The screen under a box is saved first and put
// back afterwards, with the current window, the screen record and the text
// state. Also a timed status line along the bottom of the screen.
//
// A box waits for the next key from the key ring (readkey), so a test feeds
// it by writing the ring before the call. Main thread.
#pragma once

#include <cstdint>

#include "lib/gfx/imagewin.h"

// The program's normal exit (exit handlers, then the end), which a yes to
// the exit question runs; replaceable so that the question can be answered
// without ending the process.
extern void (*overlayexit)(int32_t code);

int pauseprompt();
int exitprompt();
// 1 for the answer yes (Y or y, or the left button within the mask), else 0.
int msgbox(const char* text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t buttons);
void statusline(const char* text, int32_t ticks);

ImageWindow* setcliprect(ImageWindow* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void resetcliprect(ImageWindow* window);
// A one-pixel outline, both corners included, in any order.
void drawframe(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel);
// Centred on the screen width at row y; the text cursor is put back.
void centretext(const char* text, int32_t y);
void centretextf(int32_t y, const char* format, ...) __attribute__((format(printf, 2, 3)));
void savescreenrect(ImageWindow* window, int32_t x, int32_t y);
void restorescreenrect(ImageWindow* window, int32_t x, int32_t y);
