// Graphics library start-up and the hardware-display hooks. The screen
// belongs to the rendering driver: the hooks send opening and closing the
// display to the race renderer's graphics start-up, and locking a window's
// pixels to the driver's window and lock operations. initlib then brings
// up what the 2D library needs, in a fixed order. Main thread only.
#pragma once

#include <cstdint>

#include "include/braxel.h"
#include "lib/gfx/imagewin.h"

// The driver operations the hooks call: the active slots of the driver
// table, as the game hands them over. A null entry does nothing (a lock then
// fails).
struct HwDriver {
  BraxelWindowFn window;
  BraxelLockWindowFn lockwindow;
  BraxelUnlockWindowFn unlockwindow;
  BraxelVoidFn pageflip;
};
extern HwDriver hwdriver;

// 0 none, 1 opened through the open hook, 7 the library's own display.
extern int32_t videomode;

// The held driver lock, and the record whose pixels came from it (null when
// the lock belongs to curwindow, set up by lockscreenwindow). At most one.
extern BraxelLock* hwlock;
extern ImageWindow* hwlockwindow;

// 1 once the mouse is set up: initlib starts the input devices' mouse
// (QZInput_InitMouse) unless it is, and keeps its answer here.
extern int32_t mouseready;

// Installs close and open (the race renderer's graphics close and start-up)
// and the library's select, flip and init over the driver; 1.
int sethwhooks(void (*close)(), int32_t (*open)(int32_t width, int32_t height, int32_t bits),
               const HwDriver& driver);
void clearhwhooks();

// Start-up; the result of its last step (0 when the display did not open).
int initlib();

int selectvideowindow(ImageWindow* window);
void releasehwlock();
void initvideowindow(int32_t target, void* surface, ImageWindow* window);
void fillvideowindow(ImageWindow* window, int32_t width, int32_t height, int32_t pitch, int32_t bits,
                     void* pixels, void* surface);
void lockscreenwindow();
