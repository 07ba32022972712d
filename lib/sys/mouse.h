// Mouse state: position, buttons and limits fed by the main window's mouse
// messages (the window mouse), and the table of pointer operations the rest
// of the program calls. The operations do nothing until the window mouse is
// switched on (nothing in this program does; input devices feed their own
// mouse).
#pragma once

#include <cstdint>

#include "lib/sys/window.h"

// Buttons: bit 0 left, bit 1 right, bit 2 middle.
struct MouseState {
  int32_t x, y;
  int32_t buttons;
};

struct MouseOps {
  int (*hidepointer)();
  int (*hidepointer2)();
  int (*showpointer)();
  int (*read)();                  // fills mousecopy, returns the buttons
  int (*buttonevent)(int32_t buttons);
};

extern MouseOps mouseops;
extern MouseState mousecopy;  // filled by the read operation
extern int32_t mouseshowcount;
extern int32_t winmouseon;

int initwinmouse();
void setwinmouselimits(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void updatemouse(int32_t x, int32_t y, int32_t buttons, int32_t event);
int lib_mouse(DisplayContext* ctx, plat::Window* w, uint32_t msg, intptr_t wparam, intptr_t lparam,
              intptr_t* result);
int lib_mbutton(DisplayContext* ctx, plat::Window* w, uint32_t msg, intptr_t wparam, intptr_t lparam,
                intptr_t* result);
void setmousepos(DisplayContext* ctx, int32_t x, int32_t y);
void getwinmouse(int32_t* buttons, int32_t* x, int32_t* y);
int readmouse();
void setwinmouse(int32_t x, int32_t y);
