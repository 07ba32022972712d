// The library's own display, for a configuration without the hardware
// hooks: the display object and its mode list, the primary surface with one
// or two pages, the 8-bit palette, surface locks for the software drawers
// with recovery from lost surfaces, off-screen surfaces, blits, fills and
// flips; and the video-mode call, the mode choice and the video windows
// over it. Mode changes run on the window thread as requests the caller
// waits for.
#pragma once

#include <cstdint>

#include "lib/gfx/imagewin.h"
#include "lib/sys/window.h"
#include "platform/ddraw.h"

using DDSurface = plat::ddraw::Surface;

// One entry of the mode list (a named block DDRAWMODES).
struct DisplayModeEntry {
  uint32_t width, height, refresh;
  uint32_t flags;  // capability word, plus the bits below
  uint16_t pages;  // 1 + back buffers
  uint8_t rawbits;
  uint8_t depth;  // 15 or 16 for 16-bit formats
};
enum : uint32_t {
  kModeAlpha = 0x1,
  kModeZBuffer = 0x2,
  kModeX = 0x4,
  kModeCanFlip = 0x10,
  kModeUnusable = 0x80000000u,
};

struct VideoModeInfo {
  int32_t width, height, depth, type, caps;
};

// The display state of the main context.
struct DDisplay {
  plat::ddraw::DirectDraw* dd;
  plat::ddraw::Palette* palette;
  int32_t modecount;
  int32_t curmode;  // negative: the 640x480x16 default
  DisplayModeEntry* modes;
  int32_t width, height, bits;
  uint8_t modebits;
  int16_t palfirst, pallast;  // changed range; 256, -1 when nothing is pending
  uint8_t backsysmem, backprefsysmem, noseparateback, pages, sysmemprimary, notlockable, canflip, bankswitched,
      chain;
  DDSurface* primary;
  DDSurface* back;
  ImageWindow* primarywin;
  ImageWindow* backwin;
  DDSurface* locked;
  void* lockaddr;
  int32_t originx, originy;  // client origin, or the centring offsets of a smaller mode
  uint32_t backmemflags;
  uint32_t capword;
  int32_t reqwidth, reqheight, reqbits;
  uint8_t opened;  // the display was opened once
};
extern DDisplay ddisplay;

// Bumped at every creation and release of the display object.
extern int32_t ddgeneration;
// Called after surfaces are made or restored.
extern void (*surfacesrestored)();
// Requested pages; after a mode is set, the screen records made.
extern int32_t displaypages;
// The last failure (null after a success).
extern const char* ddlasterror;

int opendirectdraw(DisplayContext* ctx);
int setcooplevel(DisplayContext* ctx);
void disposedirectdraw(DisplayContext* ctx);
int setdisplaymode(DisplayContext* ctx, int32_t index);
int createsurfaces(DisplayContext* ctx);
void releasesurfaces(DisplayContext* ctx);
DDSurface* createprimary(DisplayContext* ctx, uint32_t caps);
DDSurface* createsurface(DisplayContext* ctx, int32_t width, int32_t height, int32_t bits, int32_t backbuffers,
                         int keepformat, uint32_t caps, plat::ddraw::Palette* palette);
void releasesurface(DisplayContext* ctx, DDSurface* surface);
int32_t locksurface(DisplayContext* ctx, DDSurface* surface, void** pixels, int32_t* pitch);
int lockwindowsurface(DisplayContext* ctx, DDSurface* surface, ImageWindow* window);
void unlocksurface(DisplayContext* ctx);
int relocksurface(DisplayContext* ctx);
int testlocksurface(DDSurface* surface);
int flipsurface(DisplayContext* ctx, int wait);
int fillsurface(DDSurface* surface, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
int bltsurface(DDSurface* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, DDSurface* dst, int32_t dx, int32_t dy,
               int32_t dw, int32_t dh, uint32_t flags);
void pushpalette(DisplayContext* ctx);
int getddpalette(DisplayContext* ctx, uint32_t* out);
void surfacedesc(DDSurface* surface, int32_t* width, int32_t* height, int32_t* bits, int32_t* pitch, void** pixels);
int getvideomemory(DisplayContext* ctx, uint32_t* total, uint32_t* free, int32_t* bankswitched, int32_t* depthmask);
int islostsurface(DDSurface* surface);
DDSurface* getbackbuffer(DDSurface* surface);
DDSurface* getalphasurface(DDSurface* surface);
DDSurface* getzbuffersurface(DDSurface* surface);
// A point or rectangle (x0, y0, x1, y1) on the primary offset by the
// context's origin; unchanged on any other surface.
void surfacepoint(DDSurface* surface, int32_t* x, int32_t* y);
void surfacerect(DDSurface* surface, int32_t rect[4]);
plat::Window* getmainwindow();
plat::ddraw::DirectDraw* getdirectdraw();
void getclientsize(int32_t* width, int32_t* height);
// Nonzero hides the main window, 0 shows it.
void showmainwindow(int32_t hide);
void setforegroundmain();
// The display's scan line, -1 when there is none (in the vertical blank).
int32_t getscanline();
int getvblankstatus();
// 2 waits for the end of the vertical blank, anything else for its start.
void waitvblank(int32_t mode);
int getflipstatus(DDSurface* surface);
int getbltstatus(DDSurface* surface);
int pagelocksurface(DDSurface* surface);
int pageunlocksurface(DDSurface* surface);
// Calls fn with each display device's identifier, description and name;
// the number of devices.
int enumdisplaydevices(int (*fn)(const uint8_t id[16], const char* description, const char* name, void* arg),
                       void* arg);
int32_t getddgeneration();
int32_t countbits(uint32_t v);

// The mode search of the video-mode call over a list: the entry with the raw
// bits b, usable and at least w x h, with the smallest width excess (ties
// to the earlier entry); -1 when none.
int32_t findmode(const DisplayModeEntry* list, int32_t count, int32_t w, int32_t h, int32_t b);
// A mode that came back larger keeps the requested size, centred.
void centremode(int32_t requested, int32_t actual, int32_t* size, int32_t* offset);

int32_t setvideomode(int32_t width, int32_t height, int32_t bits);
int choosemode(DisplayContext* ctx, int32_t width, int32_t height, int32_t bits);
// Posts the request to the window thread and waits for it: null when done.
const char* sendmoderequest(uint32_t message, intptr_t argument);
int setmodeindex(int32_t index);
int reopenmode();
int closevideo();
Mutex displayabortprep();
int32_t modecount();
int getmodeinfo(int32_t index, VideoModeInfo* out);
uint32_t videomemory(int32_t* depthmask, int32_t* bankswitched);

ImageWindow* makevideowindow(int32_t width, int32_t height, int32_t pitch, int32_t bits, int32_t where, void* pixels,
                             DDSurface* surface);
ImageWindow* createvideowindow(int32_t width, int32_t height, int32_t bits, int32_t where, uint32_t caps);
void updatevideowindow(ImageWindow* window, int32_t pitch, void* pixels);
void freevideowindow(ImageWindow* window);
