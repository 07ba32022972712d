// Image windows: the record of one drawable image (memory buffer or display
// surface), the current drawing window, the clip rectangle and the shared
// row table from which every window takes its row and column offset runs.
//
// A memory window is one named block laid out as the record, a 16-byte
// shape header and the pixels; its base address is that header, so the
// window is also a shape. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/sys/mem.h"

constexpr uint32_t kWindowTag = 0x57494E44;      // "WIND" while the window exists
constexpr uint32_t kWindowRemovedTag = 0x57494E6B;

struct ImageWindow {
  uint32_t tag;
  int32_t width;
  int32_t height;
  int32_t x0, y0;  // clip rectangle, inclusive
  int32_t x1, y1;  // exclusive
  uint8_t depth;     // 1, 4, 8, 15, 16, 24 or 32
  uint8_t type;      // native shape type of the depth
  uint8_t hwtarget;  // 0 memory, 1..254 driver window, 255 DirectDraw surface
  uint8_t* base;     // memory window: its embedded shape header
  int32_t pitch;
  int32_t* rowrun;  // byte offset of each row from base
  int32_t* colrun;  // byte offset of each column within its row
  void* surface;
};

// Bytes a savewindowstate buffer needs: two records.
constexpr size_t kWindowStateSize = 2 * sizeof(ImageWindow);

// The display hooks. The display layer installs them; all are null until
// then, and a null select hook leaves locking to the surface hooks below.
struct HwHooks {
  void (*close)();
  int32_t (*open)(int32_t width, int32_t height, int32_t bits);
  // Makes the window's pixels current and locked (null: release); 1 on
  // success or nothing to lock, 0 when the lock failed.
  int (*select)(ImageWindow* window);
  void (*flip)();
  void (*init)(int32_t target, void* surface, ImageWindow* window);
};
extern HwHooks hwhooks;

// The library's own surface locking, used when no select hook is installed.
// lock releases any other held lock first and returns 1 on success; without
// a lock function a window with a surface cannot be locked.
struct SurfaceHooks {
  int (*lock)(ImageWindow* window);
  void (*unlock)();
  void (*release)(void* surface);
};
extern SurfaceHooks surfacehooks;

extern ImageWindow curwindow;
extern ImageWindow screenwindow;
extern ImageWindow screenwindow2;
extern ImageWindow* dummywindow;

// The logical screen (set by the display layer; 640 x 480 x 16 until then).
extern int32_t screenwidth;
extern int32_t screenheight;
extern int32_t screendepth;
// The depth setscreensize takes for 0: 16, or the display mode's (16 or 32)
// as the compatibility module chose it.
extern int32_t screendefaultdepth;
// Stores the logical screen (0: 640, 480 and the default depth); while no
// display is open it also builds the shared row table.
void setscreensize(int32_t width, int32_t height, int32_t depth);

// Memory flags of the library's own blocks (row table, dummy window,
// converted shapes): the main arena.
extern uint32_t gfxmemflags;

// Row table: a chain of runs {count, reference count, values...}.
extern int32_t* rowtbl;
extern int32_t rowtablesize;  // entries; 14336 unless changed before initrow

// The current window's clip rectangle kept inside the window's own extent;
// empty when the window has no pixels.
struct ClipRect {
  int32_t x0, y0, x1, y1;
};
ClipRect currentclip();

// Fills a window record: the size, the whole window as its clip
// rectangle, the depth and its native type, the target, pixels and
// surface; no runs.
void setwindowrecord(ImageWindow* w, int32_t width, int32_t height, int32_t depth, uint8_t hwtarget, uint8_t* base,
                     int32_t pitch, void* surface);

uint8_t windowdepthtype(int32_t bits);
// Bits a pixel of the depth takes in memory (15 is kept in 16); 0 for a
// depth that is not a window depth.
int32_t windowstoragebits(int32_t depth);

MemBlock* createwindow(int32_t width, int32_t height, int32_t depth, uint32_t memflags, int report);
MemBlock* createwindowh(int32_t width, int32_t height, int32_t depth, uint32_t memflags);
MemBlock* createwindowhq(int32_t width, int32_t height, int32_t depth, uint32_t memflags);
ImageWindow* createwindowp(int32_t width, int32_t height, int32_t depth, uint32_t memflags, int report);
ImageWindow* makewindow(int32_t width, int32_t height, int32_t depth, uint32_t memflags);
ImageWindow* makewindowq(int32_t width, int32_t height, int32_t depth, uint32_t memflags);
ImageWindow* makescreenwindow(int32_t width, int32_t height, uint32_t memflags);
ImageWindow* makescreenwindowp(int32_t width, int32_t height, uint32_t memflags, int report);
ImageWindow* makescreenwindowq(int32_t width, int32_t height, uint32_t memflags);

// Selection. The flag is carried and ignored. Nonzero when the window is
// locked (or has nothing to lock); 0 when the lock failed and dummywindow
// became current.
int setwindowa(ImageWindow* window, int flag);
int setwindow(ImageWindow* window);
int setwindowq(ImageWindow* window);
int setscreenwindow();
int setscreenwindow2();
int unlockdisplay();
ImageWindow* getscreenwindow();
ImageWindow* getscreenwindow2();

void removewindow(ImageWindow* window);
void setclip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void fillclip(uint32_t pixel);
// buffer: kWindowStateSize bytes.
void savewindowstate(void* buffer);
void restorewindowstate(const void* buffer);

// Row table.
int initrow();
void freerowtable();
// Makes the caller's buffer the row table and resets it; entries below 3
// forget the table instead.
void setrowtable(int32_t* buffer, int32_t entries);
int32_t* allocrow(int32_t start, int32_t step, int32_t shift, int32_t count);
void releaserow(int32_t* values);
