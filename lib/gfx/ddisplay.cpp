/*
 * Opens the display object, sets modes, and creates, locks and blits the screen surfaces, keeping
 * its state in the shared ddisplay record. A mode call applies the display flags, opens the window
 * and object if needed, then posts a request with sendmoderequest. The handlers h_open and
 * h_switch do the work and answer through requestword and requesterror. The mode has to be set
 * before createsurfaces runs, because the surfaces take their size and depth from it. Drawing code
 * reaches pixels through the installed hooks, and displaylock stays held from a successful
 * lockwindowsurface until unlocksurface.
 */
#include "lib/gfx/ddisplay.h"

#include <atomic>
#include <cstring>

#include "lib/gfx/gfxinit.h"
#include "lib/gfx/palette.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/window.h"

namespace dd = plat::ddraw;

DDisplay ddisplay = {};
// Goes up when a display object is opened and again when one is released, so a remembered value
// that differs means the object has changed since.
int32_t ddgeneration = 0;
void (*surfacesrestored)() = nullptr;
int32_t displaypages = 2;
const char* ddlasterror = nullptr;

namespace {

constexpr int32_t kMaxVideoWidth = 1280;
constexpr int32_t kMaxVideoHeight = 1024;
// A client x below this means the window has no chosen place yet, and setdisplaymode centres it.
constexpr int32_t kUnplaced = -5000;

// Request state of the mode calls.
std::atomic<int32_t> requestword{0};
// requestword is 1 while a request is pending, 0 when it is finished and -1 when it has to be
// posted again once the program is active. requesterror is the answer of a finished request, null
// for success.
std::atomic<const char*> requesterror{nullptr};
bool handlersset = false;
// closevideo sets this again after freeing the row table, so the next mode call builds the table
// anew.
bool firstuse = true;

// Returns 0 so that a caller can record the reason and fail in one statement.
int fail(const char* why) {
  ddlasterror = why;
  return 0;
}

// Rounds an odd depth up to the bits a pixel occupies: 15 gives 16, while 8, 16, 24 and 32 stay as
// they are. Dividing the result by 8 then gives whole bytes.
int32_t columnbits(int32_t bits) { return (bits + 1) & ~1; }

bool appactive() { return std::atomic_ref<int32_t>(displayctx.appactive).load() != 0; }

// setcooplevel copies these bits into the flags of each mode entry and getmodeinfo tests them by
// number, so a value changed here must change there too.
uint32_t capabilityword(const dd::DeviceCaps& c) {
  uint32_t w = c.bankswitched ? 0x8 : 0;
  if (c.canflip) w |= 0x10;
  if (c.threed) w |= 0x20;
  // A 3D device with boundary alignment does not report its blit, fill, stretch and system memory
  // blit abilities.
  if (!(c.threed && c.alignboundary)) {
    if (c.blit) w |= 0x40;
    if (c.colourfill) w |= 0x80;
    if (c.stretch) w |= 0x100;
    if (c.sysmemblit) w |= 0x400;
  }
  if (c.colourkey) w |= 0x200;
  if (c.vblank) w |= 0x800;
  return w;
}

// Offsets a rectangle on the primary by the context's origin.
void onprimary(DDSurface* s, int32_t* x, int32_t* y) {
  // The origin is the client corner in a window and the centring offset in full screen. Other
  // surfaces start at 0,0 and keep their coordinates.
  if (s && s == ddisplay.primary) {
    *x += ddisplay.originx;
    *y += ddisplay.originy;
  }
}

void restoredcallback() {
  if (surfacesrestored) surfacesrestored();
  repainthook();
}

// The library's services for the window layer and the 2D drawers.
int hooklock(ImageWindow* window) {
  return lockwindowsurface(&displayctx, static_cast<DDSurface*>(window->surface), window);
}
void hookunlock() { unlocksurface(&displayctx); }
void hookrelease(void* surface) { releasesurface(&displayctx, static_cast<DDSurface*>(surface)); }
// With nothing locked there is nothing to give up, so the answer is 1. A 0 means the lock was lost
// and the old pixel addresses no longer hold.
int hookyield() { return ddisplay.locked ? relocksurface(&displayctx) : 1; }
// The colours passed in are not used: pushpalette reads screenpalette, which must be up to date
// before this runs. The range only widens here, so changes still unsent, such as those from
// markallchanged, go out in the same push.
void hookpalette(DisplayContext* ctx, uint32_t*, int32_t first, int32_t count) {
  if (first < ddisplay.palfirst) ddisplay.palfirst = int16_t(first);
  if (first + count - 1 > ddisplay.pallast) ddisplay.pallast = int16_t(first + count - 1);
  pushpalette(ctx);
}

void markallchanged() {
  ddisplay.palfirst = 0;
  ddisplay.pallast = 255;
}

// Clears the top byte of each entry; pushpalette puts 0xFF back there when it copies colours the
// other way.
void fillentries(uint32_t* out) {
  for (int i = 0; i < 256; i++) out[i] = screenpalette[i] & 0xFFFFFF;
}

}  // namespace

int32_t countbits(uint32_t v) { return __builtin_popcount(v); }
int32_t getddgeneration() { return ddgeneration; }

// ---- Opening ----------------------------------------------------------------

int opendirectdraw(DisplayContext* ctx) {
  // The lock is made once and outlives the display object, as disposedirectdraw releases the
  // object but leaves the lock for the next opening.
  if (!displaylock) displaylock = allocmutex();
  dd::DirectDraw* obj = nullptr;
  // Flag 0x80 skips the first kind of object. Without the flag, the second kind is still the
  // fallback when the first cannot be made.
  if (!(displayflags & 0x80)) obj = dd::create(false);
  if (!obj) obj = dd::create(true);
  if (!obj) return fail("no display object");
  ddisplay.dd = obj;
  ctx->directdraw = obj;
  ctx->directdrawpresent = 1;
  ddgeneration++;
  dd::DeviceCaps caps;
  dd::device_caps(obj, &caps);
  ddisplay.capword = capabilityword(caps);
  ddlasterror = nullptr;
  return 1;
}

// Needs both the display object and the window, so it runs after opendirectdraw. It replaces the
// mode list, which makes mode indexes from an earlier call meaningless.
int setcooplevel(DisplayContext* ctx) {
  if (!ddisplay.dd || !ctx->window) return fail("no display object or window");
  if (dd::set_cooperative(ddisplay.dd, ctx->window, ctx->fullscreen != 0) != dd::kOk) return fail("cooperative level");
  const int32_t n = dd::mode_count(ddisplay.dd);
  if (ddisplay.modes) freemem(ddisplay.modes);
  // At least 16 entries are allocated, so a display that reports no modes still gets a valid,
  // empty list instead of a zero-sized block.
  const int32_t capacity = n < 16 ? 16 : n;
  ddisplay.modes = static_cast<DisplayModeEntry*>(allocmem("DDRAWMODES", capacity * int32_t(sizeof(DisplayModeEntry)), 0));
  if (!ddisplay.modes) return fail("no memory for the mode list");
  int32_t count = 0;
  for (int32_t i = 0; i < n && count < capacity; i++) {
    dd::Mode m;
    // A mode that cannot be read is skipped without leaving a gap, so an index into this list may
    // differ from the display object's own index.
    if (!dd::mode(ddisplay.dd, i, &m)) continue;
    DisplayModeEntry& e = ddisplay.modes[count++];
    e = {};
    e.width = m.width;
    e.height = m.height;
    e.refresh = m.refresh;
    e.flags = ddisplay.capword | (m.format.alpha ? uint32_t(kModeAlpha) : 0u);
    e.pages = uint16_t(1 + m.backbuffers);
    // findmode matches on rawbits, while depth is what getmodeinfo and the depth mask report.
    e.rawbits = uint8_t(m.format.bits);
    e.depth = uint8_t(dd::format_depth(m.format));
  }
  ddisplay.modecount = count;
  ddlasterror = nullptr;
  return 1;
}

// Surfaces and palette go before the object that made them. The generation goes up only if there
// was an object, so a repeated call leaves it alone.
void disposedirectdraw(DisplayContext* ctx) {
  lockmutex(displaylock);
  releasesurfaces(ctx);
  if (ddisplay.palette) dd::palette_release(ddisplay.palette);
  ddisplay.palette = nullptr;
  if (ddisplay.dd) {
    dd::release(ddisplay.dd);
    ddgeneration++;
  }
  ddisplay.dd = nullptr;
  ctx->directdraw = nullptr;
  ctx->directdrawpresent = 0;
  if (ddisplay.modes) freemem(ddisplay.modes);
  ddisplay.modes = nullptr;
  ddisplay.modecount = 0;
  unlockmutex(displaylock);
}

// ---- Modes ------------------------------------------------------------------

void centremode(int32_t requested, int32_t actual, int32_t* size, int32_t* offset) {
  if (requested < actual) {
    *size = requested;
    *offset = (actual - requested) / 2;
  } else {
    *size = actual;
    *offset = 0;
  }
}

// Returns 1 when the mode is set, 0 when it cannot be, and -1 when exclusive access is missing and
// the request should be tried again later. In a window no mode is switched, and the result is 1.
int setdisplaymode(DisplayContext* ctx, int32_t index) {
  if (!ddisplay.dd) return fail("no display object");
  if (!ctx->fullscreen) {
    const int32_t w = ddisplay.reqwidth ? ddisplay.reqwidth : 640, h = ddisplay.reqheight ? ddisplay.reqheight : 480;
    if (ctx->clientx < kUnplaced)
      centrewindow(w, h);
    else
      placewindow(ctx->clientx, ctx->clienty, w, h);
    // The requested size stands in when there is no window to ask; otherwise the real client area
    // decides, which may differ from the request.
    int x = 0, y = 0, cw = w, ch = h;
    if (ctx->window) {
      plat::window_client_origin(ctx->window, &x, &y);
      plat::window_client_size(ctx->window, &cw, &ch);
    }
    ddisplay.originx = x;
    ddisplay.originy = y;
    ddisplay.width = cw;
    ddisplay.height = ch;
    dd::Mode desk;
    // A window shares the desktop's pixel format, so the requested depth counts only when the
    // desktop mode cannot be read.
    ddisplay.bits = dd::desktop_mode(&desk) ? dd::format_depth(desk.format) : ddisplay.reqbits;
    ddisplay.modebits = uint8_t(ddisplay.bits);
    ddisplay.curmode = index;
    return 1;
  }
  // These defaults serve index -1 and an empty mode list. An index past the end falls back to
  // entry 0.
  uint32_t w = 640, h = 480, bits = 16, refresh = 0;
  int32_t entry = index;
  if (index >= 0) {
    if (index >= ddisplay.modecount) entry = 0;
    if (entry < ddisplay.modecount) {
      const DisplayModeEntry& e = ddisplay.modes[entry];
      w = e.width, h = e.height, bits = e.rawbits, refresh = e.refresh;
    }
  }
  // The palette is blacked out so that old colours do not show during the switch. Marking every
  // entry changed makes the next pushpalette send the real colours again.
  if (ddisplay.palette) {
    uint32_t black[256] = {};
    dd::palette_set(ddisplay.palette, 0, 256, black);
    markallchanged();
  }
  const dd::Result r = dd::set_display_mode(ddisplay.dd, w, h, bits, refresh);
  // The mode is read back even after a failure, so size, origin and depth describe what the
  // display really shows.
  dd::Mode actual{};
  dd::display_mode(ddisplay.dd, &actual);
  centremode(int32_t(w), int32_t(actual.width), &ddisplay.width, &ddisplay.originx);
  centremode(int32_t(h), int32_t(actual.height), &ddisplay.height, &ddisplay.originy);
  int result;
  if (r == dd::kOk && actual.format.bits == bits) {
    result = 1;
  } else if (r == dd::kErrNoExclusive) {
    result = -1;
  } else {
    result = 0;
    // findmode passes over marked entries, so the search in choosemode does not pick this mode
    // again.
    if (index >= 0 && entry < ddisplay.modecount) ddisplay.modes[entry].flags |= kModeUnusable;
  }
  // A 16-bit format may hold fewer colour bits, so its depth is taken from the format; other sizes
  // are used directly. modebits keeps the raw size.
  ddisplay.bits = int32_t(actual.format.bits == 16 ? dd::format_depth(actual.format) : actual.format.bits);
  ddisplay.modebits = uint8_t(actual.format.bits);
  ddisplay.curmode = index;
  return result;
}

// ---- Surfaces ---------------------------------------------------------------

DDSurface* createsurface(DisplayContext*, int32_t width, int32_t height, int32_t bits, int32_t backbuffers,
                         int keepformat, uint32_t caps, dd::Palette* palette) {
  // Failures here return null without setting ddlasterror, which leaves the caller free to try
  // other placements first.
  if (!ddisplay.dd) return nullptr;
  dd::SurfaceDesc d{};
  d.caps = caps;
  d.backbuffers = uint32_t(backbuffers > 0 ? backbuffers : 0);
  if (backbuffers > 0) d.caps |= dd::kCapsFlip | dd::kCapsComplex;
  // A primary takes its size from the current mode, so width and height matter only for other
  // surfaces.
  if (!(caps & dd::kCapsPrimary)) {
    d.width = uint32_t(width);
    d.height = uint32_t(height);
    if (keepformat)
      d.format = dd::format_of_depth(bits);
  }
  // Without keepformat, a surface takes the pixel format of the primary, so pixels can move
  // between the two without conversion. It therefore needs the primary to exist first.
  if (!keepformat && ddisplay.primary && !(caps & dd::kCapsPrimary)) {
    dd::SurfaceDesc p;
    dd::surface_desc(ddisplay.primary, &p, nullptr);
    d.format = p.format;
  }
  DDSurface* s = nullptr;
  if (dd::create_surface(ddisplay.dd, d, &s) != dd::kOk) return nullptr;
  void* px;
  int32_t pitch;
  // A trial lock weeds out surfaces whose pixels cannot be reached. With notlockable set, as in
  // the second attempt of createsurfaces, such a surface is accepted.
  if (dd::lock(s, &px, &pitch) == dd::kOk) {
    dd::unlock(s);
  } else if (!ddisplay.notlockable) {
    dd::surface_release(s);
    return nullptr;
  }
  dd::SurfaceDesc got;
  dd::surface_desc(s, &got, nullptr);
  // The transparent colour is entry 255 on palette surfaces and 0 on deeper ones.
  dd::set_colour_key(s, got.format.bits > 8 ? 0 : 255);
  if (got.format.bits <= 8 && palette) dd::set_palette(s, palette);
  return s;
}

void releasesurface(DisplayContext*, DDSurface* surface) {
  if (!surface) return;
  // Unlocking first also gives up displaylock, which would otherwise stay held for a surface that
  // is gone.
  if (ddisplay.locked == surface) unlocksurface(&displayctx);
  dd::surface_release(surface);
}

// Tries the placement asked for, then no stated placement, then the other kind of memory, and last
// a single surface without a flip chain.
DDSurface* createprimary(DisplayContext* ctx, uint32_t caps) {
  const int32_t backs = ddisplay.chain - 1;
  const uint32_t place = dd::kCapsSystemMemory | dd::kCapsVideoMemory;
  DDSurface* s = createsurface(ctx, 0, 0, 0, backs, 0, caps, ddisplay.palette);
  if (!s) s = createsurface(ctx, 0, 0, 0, backs, 0, caps & ~place, ddisplay.palette);
  if (!s) {
    const uint32_t other = (caps & dd::kCapsVideoMemory) ? dd::kCapsSystemMemory : dd::kCapsVideoMemory;
    s = createsurface(ctx, 0, 0, 0, backs, 0, (caps & ~place) | other, ddisplay.palette);
  }
  if (!s && ddisplay.chain == 2) {
    // createsurfaces reads chain after this call, so lowering it here makes the caller look for a
    // separate back buffer and not an attached one.
    ddisplay.chain = 1;
    s = createsurface(ctx, 0, 0, 0, 0, 0, caps & ~place, ddisplay.palette);
  }
  return s;
}

ImageWindow* makevideowindow(int32_t width, int32_t height, int32_t pitch, int32_t bits, int32_t where, void* pixels,
                             DDSurface* surface) {
  // -1 and -2 for where pick the two static screen windows; other values are passed on as
  // allocation flags. Oversized windows are refused before anything is allocated.
  if (width < 0 || width > kMaxVideoWidth || height < 0 || height > kMaxVideoHeight) return nullptr;
  ImageWindow* w;
  if (where == -1)
    w = &screenwindow;
  else if (where == -2)
    w = &screenwindow2;
  else
    w = static_cast<ImageWindow*>(allocmem("VIDWIND", int32_t(sizeof(ImageWindow)), uint32_t(where)));
  if (!w) return nullptr;
  fillvideowindow(w, width, height, pitch, bits, pixels, surface);
  return w;
}

ImageWindow* createvideowindow(int32_t width, int32_t height, int32_t bits, int32_t where, uint32_t caps) {
  // Zero bits asks for the primary's format, any other depth is kept as given. The window is then
  // built from the size and depth the surface really got.
  DDSurface* s = createsurface(&displayctx, width, height, bits, 0, bits != 0, caps | dd::kCapsOffscreen,
                               ddisplay.palette);
  if (!s) return nullptr;
  int32_t w, h, b, pitch;
  surfacedesc(s, &w, &h, &b, &pitch, nullptr);
  ImageWindow* win = makevideowindow(w, h, pitch, b, where, nullptr, s);
  // A surface above the window size limit is released here, since no window exists to carry it.
  if (!win) dd::surface_release(s);
  return win;
}

// Runs at each new lock, because the pixel address and pitch are known only while the surface is
// locked. A null window means the current one.
void updatevideowindow(ImageWindow* window, int32_t pitch, void* pixels) {
  ImageWindow* w = window ? window : &curwindow;
  w->base = static_cast<uint8_t*>(pixels);
  // Row offsets depend on the pitch alone here, so the row table is rebuilt only when the pitch
  // differs.
  if (pitch != w->pitch) {
    releaserow(w->rowrun);
    w->rowrun = allocrow(0, pitch, 0, w->height);
    w->pitch = pitch;
  }
  // The start is clamped before the end, so the clip rectangle can become empty but not inverted.
  // With width 640, x0 700 and x1 900 both become 640.
  if (w->x0 > w->width) w->x0 = w->width;
  if (w->y0 > w->height) w->y0 = w->height;
  if (w->x1 > w->width) w->x1 = w->width;
  if (w->x1 < w->x0) w->x1 = w->x0;
  if (w->y1 > w->height) w->y1 = w->height;
  if (w->y1 < w->y0) w->y1 = w->y0;
}

// Frees the row and column tables and the window record but not the surface, which has to be
// released separately. The two static screen windows are emptied and kept.
void freevideowindow(ImageWindow* window) {
  if (!window) return;
  releaserow(window->rowrun);
  releaserow(window->colrun);
  window->rowrun = window->colrun = nullptr;
  if (window != &screenwindow && window != &screenwindow2) freemem(window);
}

int createsurfaces(DisplayContext* ctx) {
  lockmutex(displaylock);
  // Old surfaces go first, which also gives up any surface lock. The flags in ddisplay must have
  // been set by applydisplayflags before this point.
  releasesurfaces(ctx);
  if (ddisplay.pages == 0) ddisplay.pages = 1;
  if (ddisplay.pages > 2) {
    unlockmutex(displaylock);
    return fail("more than two pages");
  }
  dd::DeviceCaps dc;
  dd::device_caps(ddisplay.dd, &dc);
  ddisplay.canflip = dc.canflip;
  ddisplay.bankswitched = dc.bankswitched;
  uint32_t caps = 0;
  // A primary in system memory uses two pages but no flip chain, so its back buffer is made as a
  // separate surface further down.
  if (ddisplay.sysmemprimary) {
    ddisplay.pages = 2;
    ddisplay.chain = 1;
    caps = dd::kCapsSystemMemory | dd::kCaps3DDevice;
  } else if (ddisplay.noseparateback) {
    ddisplay.backsysmem = ddisplay.backprefsysmem = 1;
  }
  caps |= dd::kCapsPrimary;
  // Placement matters only for a flip chain, whose surfaces are created together. Bank-switched
  // video memory without flipping goes to system memory, as does an explicit preference for it.
  if (ddisplay.chain == 2) {
    if (!ddisplay.canflip && ddisplay.bankswitched)
      caps |= dd::kCapsSystemMemory;
    else if ((ddisplay.backsysmem || ddisplay.backprefsysmem) && !ddisplay.sysmemprimary)
      caps |= dd::kCapsSystemMemory;
    else
      caps |= dd::kCapsVideoMemory;
  }
  uint32_t entries[256];
  fillentries(entries);
  if (!ddisplay.palette)
    ddisplay.palette = dd::create_palette(ddisplay.dd, entries);
  else
    dd::palette_set(ddisplay.palette, 0, 256, entries);
  markallchanged();
  ddisplay.primary = createprimary(ctx, caps);
  // The second attempt accepts surfaces that fail the trial lock. The chain is set to 2 again
  // because createprimary may have lowered it to 1.
  if (!ddisplay.primary) {
    ddisplay.notlockable = 1;
    ddisplay.pages = ddisplay.chain = 2;
    ddisplay.primary = createprimary(ctx, caps);
    if (!ddisplay.primary) {
      unlockmutex(displaylock);
      return fail("no primary surface");
    }
  }
  int32_t pw, ph, pb, pitch;
  surfacedesc(ddisplay.primary, &pw, &ph, &pb, &pitch, nullptr);
  if (ctx->fullscreen) {
    // The display keeps the requested size of a smaller mode.
    if (ddisplay.width > pw || ddisplay.width <= 0) ddisplay.width = pw;
    if (ddisplay.height > ph || ddisplay.height <= 0) ddisplay.height = ph;
  }
  ddisplay.bits = pb;
  if (ddisplay.curmode >= 0 && ddisplay.curmode < ddisplay.modecount) {
    DisplayModeEntry& e = ddisplay.modes[ddisplay.curmode];
    // The flag records whether the flip chain was really made in this mode, replacing what the
    // device claimed in general.
    e.flags = (e.flags & ~kModeCanFlip) | (ddisplay.chain == 2 ? uint32_t(kModeCanFlip) : 0u);
  }
  ddisplay.back = nullptr;
  if (ddisplay.chain == 2) {
    ddisplay.back = getbackbuffer(ddisplay.primary);
  } else if (!ddisplay.noseparateback && ddisplay.pages == 2) {
    // Video memory is tried first unless system memory is preferred; system memory is also the
    // fallback when the first attempt fails.
    if (!ddisplay.backprefsysmem)
      ddisplay.back = createsurface(ctx, ddisplay.width, ddisplay.height, 0, 0, 0,
                                    dd::kCapsOffscreen | dd::kCapsVideoMemory, ddisplay.palette);
    if (!ddisplay.back)
      ddisplay.back = createsurface(ctx, ddisplay.width, ddisplay.height, 0, 0, 0,
                                    dd::kCapsOffscreen | dd::kCapsSystemMemory, ddisplay.palette);
  }
  // The window has the display's size, which may be smaller than the surface. lockwindowsurface
  // adds the origin that centres it.
  ddisplay.primarywin = makevideowindow(ddisplay.width, ddisplay.height, pitch, pb, -1, nullptr, ddisplay.primary);
  // From here displaypages tells how many pages were obtained: 1 for the primary window and one
  // more for a back window.
  displaypages = ddisplay.primarywin ? 1 : 0;
  if (ddisplay.back) {
    int32_t bw, bh, bb, bp;
    surfacedesc(ddisplay.back, &bw, &bh, &bb, &bp, nullptr);
    ddisplay.backwin = makevideowindow(ddisplay.width, ddisplay.height, bp, bb, -2, nullptr, ddisplay.back);
  } else if (ddisplay.pages == 2) {
    // A back buffer in memory: an image of the screen's size.
    ImageWindow* mem = makewindow(ddisplay.width, ddisplay.height, pb, ddisplay.backmemflags);
    if (mem) {
      screenwindow2 = *mem;
      ddisplay.backwin = &screenwindow2;
    }
  }
  if (ddisplay.backwin) displaypages++;
  unlockmutex(displaylock);
  // Called after displaylock is given up, so the repaint can lock surfaces without this function's
  // hold in the way.
  restoredcallback();
  ddlasterror = nullptr;
  return 1;
}

void releasesurfaces(DisplayContext* ctx) {
  if (ddisplay.locked) unlocksurface(ctx);
  if (ddisplay.primarywin) freevideowindow(ddisplay.primarywin);
  if (ddisplay.backwin && ddisplay.back) freevideowindow(ddisplay.backwin);
  ddisplay.primarywin = ddisplay.backwin = nullptr;
  // Attached back buffers go with their primary.
  if (ddisplay.back && !ddisplay.primary) dd::surface_release(ddisplay.back);
  // Only a separately made back buffer is released by hand. The test asks the primary for its
  // attached buffer, so it must come before the primary's own release.
  if (ddisplay.back && ddisplay.primary && getbackbuffer(ddisplay.primary) != ddisplay.back)
    dd::surface_release(ddisplay.back);
  if (ddisplay.primary) dd::surface_release(ddisplay.primary);
  ddisplay.back = ddisplay.primary = nullptr;
}

// ---- Locks ------------------------------------------------------------------

int32_t locksurface(DisplayContext* ctx, DDSurface* surface, void** pixels, int32_t* pitch) {
  // Returns the display library's result code, not 1 or 0. Only a lost surface starts the recovery
  // below, and only when a context is given.
  dd::Result r = dd::lock(surface, pixels, pitch);
  if (r != dd::kErrSurfaceLost || !ctx) return r;
  dd::restore(surface);
  // Surfaces are usually lost together, so the screen pair is restored along with the one asked
  // for.
  if (ddisplay.primary && dd::is_lost(ddisplay.primary)) dd::restore(ddisplay.primary);
  if (ddisplay.back && dd::is_lost(ddisplay.back)) dd::restore(ddisplay.back);
  if (dd::is_lost(surface)) return dd::kErrSurfaceLost;
  r = dd::lock(surface, pixels, pitch);
  if (r != dd::kOk) {
    // Reopening waits for handlers that take displaylock themselves. Holding it across that wait
    // could block both threads, so it is given up first and taken back after.
    unlockmutex(displaylock);
    reopenmode();
    lockmutex(displaylock);
    r = dd::lock(surface, pixels, pitch);
  }
  if (r == dd::kOk) {
    // Restored surfaces have lost their contents, so the palette is sent and attached again and
    // the callback has the picture redrawn.
    markallchanged();
    pushpalette(ctx);
    if (ddisplay.primary && ddisplay.palette) dd::set_palette(ddisplay.primary, ddisplay.palette);
    restoredcallback();
  }
  return r;
}

// Success leaves displaylock held until unlocksurface, while each failure path gives it back. A
// surface already locked returns at once, and a different locked one is unlocked first, so at most
// one is locked at a time.
int lockwindowsurface(DisplayContext* ctx, DDSurface* surface, ImageWindow* window) {
  if (surface && ddisplay.locked == surface) return 1;
  if (ddisplay.locked) unlocksurface(ctx);
  lockmutex(displaylock);
  // A full-screen program in the background does not own the display, so the lock is refused and
  // the caller should skip drawing.
  if (ctx->fullscreen && !appactive()) {
    unlockmutex(displaylock);
    return 0;
  }
  void* px = nullptr;
  int32_t pitch = 0;
  if (!surface || locksurface(ctx, surface, &px, &pitch) != dd::kOk) {
    unlockmutex(displaylock);
    return 0;
  }
  ddisplay.locked = surface;
  ddisplay.lockaddr = px;
  ctx->lockedsurface = surface;
  uint8_t* addr = static_cast<uint8_t*>(px);
  if (surface == ddisplay.primary) {
    int32_t bits;
    surfacedesc(surface, nullptr, nullptr, &bits, nullptr, nullptr);
    // Moves the address to the visible origin. With origin 80,60, 16 bits and pitch 1600 this adds
    // 80 * 2 + 60 * 1600 = 96160 bytes.
    addr += ddisplay.originx * (columnbits(bits) / 8) + ddisplay.originy * pitch;
  }
  updatevideowindow(window, pitch, addr);
  return 1;
}

void unlocksurface(DisplayContext* ctx) {
  if (!ddisplay.locked) return;
  dd::unlock(ddisplay.locked);
  // The record is cleared before the mutex is given up, so the next thread to take it does not see
  // a stale lock.
  ddisplay.locked = nullptr;
  ddisplay.lockaddr = nullptr;
  ctx->lockedsurface = nullptr;
  unlockmutex(displaylock);
}

// Opens a short gap in which a waiting thread can take displaylock. Callers go on using their
// pixel pointers, so the surface must come back at the same address to count as success.
int relocksurface(DisplayContext* ctx) {
  DDSurface* s = ddisplay.locked;
  if (!s) return 0;
  void* before = ddisplay.lockaddr;
  dd::unlock(s);
  unlockmutex(displaylock);
  lockmutex(displaylock);
  void* px = nullptr;
  int32_t pitch;
  if (dd::lock(s, &px, &pitch) == dd::kOk && px == before) return 1;
  if (px) dd::unlock(s);
  ddisplay.locked = nullptr;
  ddisplay.lockaddr = nullptr;
  ctx->lockedsurface = nullptr;
  unlockmutex(displaylock);
  // After a lost lock, drawing is sent to the dummy window, so that code still running does not
  // write through the old address.
  if (dummywindow) curwindow = *dummywindow;
  return 0;
}

// Only a probe: it leaves ddisplay.locked and displaylock untouched.
int testlocksurface(DDSurface* surface) {
  void* px;
  int32_t pitch;
  if (dd::lock(surface, &px, &pitch) != dd::kOk) return 0;
  dd::unlock(surface);
  return 1;
}

// ---- Blits, flips, palette --------------------------------------------------

int flipsurface(DisplayContext* ctx, int) {
  if (ddisplay.locked) unlocksurface(ctx);
  return dd::flip(ddisplay.primary) == dd::kOk ? 1 : 0;
}

int fillsurface(DDSurface* surface, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  onprimary(surface, &x, &y);
  // The rectangle is a corner with width and height, so only the corner moves with the origin;
  // surfacerect shifts both its points.
  const int r[4] = {x, y, width, height};
  return dd::fill(surface, r, colour) == dd::kOk ? 1 : 0;
}

int bltsurface(DDSurface* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, DDSurface* dst, int32_t dx, int32_t dy,
               int32_t dw, int32_t dh, uint32_t flags) {
  onprimary(src, &sx, &sy);
  onprimary(dst, &dx, &dy);
  const int s[4] = {sx, sy, sw, sh}, d[4] = {dx, dy, dw, dh};
  // Only the low five flag bits reach the display library; higher ones are dropped.
  return dd::blt(dst, d, src, s, flags & 0x1F) == dd::kOk ? 1 : 0;
}

void pushpalette(DisplayContext* ctx) {
  // Deeper modes have no palette to send. 256 and -1 form the empty range: the next change lowers
  // one and raises the other, whatever entry it touches.
  if (!ddisplay.palette || ddisplay.bits > 8) {
    ddisplay.palfirst = 256;
    ddisplay.pallast = -1;
    return;
  }
  if (ddisplay.palfirst < 256 && ddisplay.pallast >= ddisplay.palfirst) {
    uint32_t entries[256];
    fillentries(entries);
    // Both ends are included, so a range of 10 to 19 sends 10 entries, taken from the same
    // positions in the array.
    const int first = ddisplay.palfirst, count = ddisplay.pallast - ddisplay.palfirst + 1;
    dd::palette_set(ddisplay.palette, first, count, entries + first);
    if (!ctx->fullscreen) {
      // A window reads back what the system accepted.
      dd::palette_get(ddisplay.palette, first, count, entries + first);
      for (int i = first; i < first + count; i++) screenpalette[i] = 0xFF000000u | entries[i];
    }
  }
  ddisplay.palfirst = 256;
  ddisplay.pallast = -1;
}

// The output array needs room for 256 entries. Without a palette object the colours come from
// screenpalette.
int getddpalette(DisplayContext*, uint32_t* out) {
  if (ddisplay.palette) {
    dd::palette_get(ddisplay.palette, 0, 256, out);
  } else {
    fillentries(out);
  }
  return 256;
}

// Each output may be null, and a null surface gives zeros. pixels is set only for the surface now
// locked, and is its raw start without the origin offset.
void surfacedesc(DDSurface* surface, int32_t* width, int32_t* height, int32_t* bits, int32_t* pitch, void** pixels) {
  dd::SurfaceDesc d{};
  int32_t p = 0;
  if (surface) dd::surface_desc(surface, &d, &p);
  if (width) *width = int32_t(d.width);
  if (height) *height = int32_t(d.height);
  if (bits) *bits = surface ? dd::format_depth(d.format) : 0;
  if (pitch) *pitch = p;
  if (pixels) *pixels = surface && surface == ddisplay.locked ? ddisplay.lockaddr : nullptr;
}

int getvideomemory(DisplayContext*, uint32_t* total, uint32_t* free, int32_t* bankswitched, int32_t* depthmask) {
  dd::DeviceCaps c;
  dd::device_caps(ddisplay.dd, &c);
  if (total) *total = c.totalmemory;
  if (free) *free = c.freememory;
  if (bankswitched) *bankswitched = c.bankswitched;
  int32_t mask = 0;
  // One bit per depth found: modes of 16 and 32 bits give 4 + 16 = 20. The outputs are filled even
  // when the result is 0 for an empty mode list.
  for (int32_t i = 0; i < ddisplay.modecount; i++) {
    switch (ddisplay.modes[i].depth) {
      case 8: mask |= 1; break;
      case 15: mask |= 2; break;
      case 16: mask |= 4; break;
      case 24: mask |= 8; break;
      case 32: mask |= 16; break;
      default: break;
    }
  }
  if (depthmask) *depthmask = mask;
  return ddisplay.modecount > 0;
}

int islostsurface(DDSurface* surface) { return dd::is_lost(surface) ? 1 : 0; }
DDSurface* getbackbuffer(DDSurface* surface) { return dd::attached(surface, dd::kCapsBackBuffer); }
DDSurface* getalphasurface(DDSurface* surface) { return dd::attached(surface, dd::kCapsAlpha); }
DDSurface* getzbuffersurface(DDSurface* surface) { return dd::attached(surface, dd::kCapsZBuffer); }

void surfacepoint(DDSurface* surface, int32_t* x, int32_t* y) { onprimary(surface, x, y); }
void surfacerect(DDSurface* surface, int32_t rect[4]) {
  onprimary(surface, &rect[0], &rect[1]);
  onprimary(surface, &rect[2], &rect[3]);
}

plat::Window* getmainwindow() { return displayctx.window; }
plat::ddraw::DirectDraw* getdirectdraw() { return ddisplay.dd; }

void getclientsize(int32_t* width, int32_t* height) {
  int w = 0, h = 0;
  if (!displayctx.window || !plat::window_client_size(displayctx.window, &w, &h)) w = h = 0;
  if (width) *width = w;
  if (height) *height = h;
}

void showmainwindow(int32_t hide) {
  if (displayctx.window) plat::window_show(displayctx.window, hide == 0);
}
void setforegroundmain() {
  if (displayctx.window) plat::window_activate(displayctx.window, true);
}

int32_t getscanline() {
  uint32_t line = 0;
  return ddisplay.dd && dd::scan_line(ddisplay.dd, &line) == dd::kOk ? int32_t(line) : -1;
}
int getvblankstatus() { return ddisplay.dd && dd::in_vertical_blank(ddisplay.dd) ? 1 : 0; }
void waitvblank(int32_t mode) {
  if (ddisplay.dd) dd::wait_vertical_blank(ddisplay.dd, mode == 2);
}
// Flips and blits finish before the call that asks for them returns.
int getflipstatus(DDSurface*) { return 1; }
int getbltstatus(DDSurface* surface) { return surface && !dd::is_lost(surface) ? 1 : 0; }
// Surfaces live in ordinary memory, which is never paged out under a lock.
int pagelocksurface(DDSurface* surface) { return surface ? 1 : 0; }
int pageunlocksurface(DDSurface* surface) { return surface ? 1 : 0; }

int enumdisplaydevices(int (*fn)(const uint8_t id[16], const char* description, const char* name, void* arg),
                       void* arg) {
  if (!fn) return 0;
  // The library passes on a single pointer, so the callback and its argument travel together in
  // this local record.
  struct Call {
    int (*fn)(const uint8_t*, const char*, const char*, void*);
    void* arg;
  } call{fn, arg};
  return dd::enumerate_devices(
      [](const uint8_t id[16], const char* description, const char* name, void* ctx) {
        const Call* c = static_cast<const Call*>(ctx);
        return c->fn(id, description, name, c->arg) != 0;
      },
      &call);
}

// ---- The video-mode call ------------------------------------------------------

namespace {

// The message result is 0 in each case; the outcome goes through requestword. When opening fails,
// requesterror keeps the text that sendmoderequest stored, so the requester still sees an error.
int h_open(DisplayContext* ctx, plat::Window* window, uint32_t, intptr_t, intptr_t, intptr_t* result) {
  *result = 0;
  if (appactive()) {
    if (ddisplay.dd) disposedirectdraw(ctx);
    if (opendirectdraw(ctx) && setcooplevel(ctx)) requesterror = nullptr;
    requestword = 0;
  } else {
    if (window) plat::window_activate(window, true);
    requestword = -1;
  }
  return 1;
}

int h_switch(DisplayContext* ctx, plat::Window*, uint32_t, intptr_t, intptr_t lparam, intptr_t* result) {
  *result = 0;
  if (!appactive()) {
    requestword = -1;
    return 1;
  }
  // The old surfaces belong to the mode being left, so they go before the switch.
  releasesurfaces(ctx);
  const int r = setdisplaymode(ctx, int32_t(lparam));
  // Missing exclusive access leaves the request open to be posted again, while a mode that cannot
  // be set finishes it with an error, so choosemode can try another.
  if (r == -1) {
    requestword = -1;
  } else if (r == 0) {
    requesterror = "the mode could not be set";
    requestword = 0;
  } else if (createsurfaces(ctx)) {
    requesterror = nullptr;
    requestword = 0;
  } else if (requesterror.load()) {
    requestword = 0;
  } else {
    requesterror = "no surfaces";
    requestword = -1;
  }
  return 1;
}

// The display options into the context; true when full screen changed.
bool applydisplayflags() {
  const uint8_t full = (displayflags & 1) ? 1 : 0;
  const bool changed = full != displayctx.fullscreen;
  ddisplay.backprefsysmem = (displayflags & 2) ? 1 : 0;
  ddisplay.backsysmem = (displayflags & 4) ? 1 : 0;
  ddisplay.noseparateback = (displayflags & 8) ? 1 : 0;
  ddisplay.sysmemprimary = (displayflags & 0x10) ? 1 : 0;
  ddisplay.pages = uint8_t(displaypages < 1 ? 1 : displaypages);
  // A flip chain needs two pages and neither flag 0x40 nor 0x08; otherwise the primary stands
  // alone.
  ddisplay.chain = (displayflags & 0x48) || ddisplay.pages < 2 ? 1 : 2;
  // A primary in system memory overrides the three back buffer choices.
  if (ddisplay.sysmemprimary) ddisplay.backprefsysmem = ddisplay.backsysmem = ddisplay.noseparateback = 0;
  ddisplay.backmemflags = defmemflags;
  if (firstuse) {
    firstuse = false;
    initrow();
    plat::add_exit_handler([] { closevideo(); });
    videomode = 7;
  }
  abortdisplayhook = displayabortprep;
  // The hooks are set on each call because closevideo clears them.
  surfacehooks = {hooklock, hookunlock, hookrelease};
  winyielddisplay = hookyield;
  windisposedirectdraw = disposedirectdraw;
  winpalettehook = hookpalette;
  videomode = 7;
  unlockdisplay();
  return changed;
}

int opendisplay(bool reopen) {
  if (!handlersset) {
    handlersset = true;
    setwinhandler(kMsgOpenDisplay, h_open);
    setwinhandler(kMsgSetDisplayMode, h_switch);
  }
  const uint8_t full = (displayflags & 1) ? 1 : 0;
  // setmodeindex can arrive here without a requested size, so a first full-screen opening gets 640
  // by 480.
  if (!ddisplay.opened && full) {
    if (!ddisplay.reqwidth) ddisplay.reqwidth = 640;
    if (!ddisplay.reqheight) ddisplay.reqheight = 480;
  }
  if (!ddisplay.dd || reopen || !displayctx.window) {
    // The library shows its surfaces through the GPU.
    plat::window_set_gl_capable(true);
    if (!openmainwindow(ddisplay.reqwidth, ddisplay.reqheight, full)) return fail("no main window");
    // The window is opened first because h_open needs it for the cooperative level. A non-null
    // answer is an error text.
    if (sendmoderequest(kMsgOpenDisplay, 0)) return 0;
    if (displayctx.window) plat::window_activate(displayctx.window, true);
  }
  // The default palette is set only on the first opening, so a later reopening keeps the program's
  // colours.
  if (!ddisplay.opened) {
    ddisplay.opened = 1;
    setdefaultpalette();
  }
  return 1;
}

void publish() {
  screenwidth = ddisplay.width;
  screenheight = ddisplay.height;
  screendepth = ddisplay.bits;
}

}  // namespace

// Takes the usable mode of the exact raw depth that is large enough and has the least extra width.
// For 640 by 480, 800 by 600 has an excess of 160 and loses to 640 by 480. Height does not rank
// modes, and the first of equals wins. Returns -1 when none fits.
int32_t findmode(const DisplayModeEntry* list, int32_t count, int32_t w, int32_t h, int32_t b) {
  int32_t best = -1;
  uint32_t excess = 0;
  for (int32_t i = 0; i < count; i++) {
    const DisplayModeEntry& e = list[i];
    if (e.rawbits != b || (e.flags & kModeUnusable) || e.width < uint32_t(w) || e.height < uint32_t(h)) continue;
    if (best < 0 || e.width - uint32_t(w) < excess) best = i, excess = e.width - uint32_t(w);
  }
  return best;
}

const char* sendmoderequest(uint32_t message, intptr_t argument) {
  static const char kPostFailed[] = "the request could not be posted";
  // Both are set before posting, since the handler may run and answer before sendwinmessage
  // returns. Setting them later would overwrite its answer.
  requestword = 1;
  requesterror = kPostFailed;
  // The handlers take displaylock, so the caller's surface lock has to go before the wait starts.
  unlockdisplay();
  if (!sendwinmessage(message, argument, 0, 0)) return kPostFailed;
  while (requestword.load() != 0) {
    // A window that went away answers nothing more.
    if (!std::atomic_ref<plat::Window*>(displayctx.window).load()) return kPostFailed;
    // A negative word means the program was inactive or lacked the display. The request is posted
    // again when it becomes active, and there is no time limit on this wait.
    if (requestword.load() < 0) {
      sleepms(100);
      if (appactive()) {
        requestword = 1;
        plat::window_activate(displayctx.window, true);
        if (!sendwinmessage(message, argument, 0, 0)) return kPostFailed;
      }
      continue;
    }
    sleepms(1);
    runsystemtasks(0);
  }
  return requesterror.load();
}

int choosemode(DisplayContext* ctx, int32_t width, int32_t height, int32_t bits) {
  if (!ctx->fullscreen) return sendmoderequest(kMsgSetDisplayMode, -1) == nullptr;
  int32_t w = width, h = height, b = bits;
  for (;;) {
    const int32_t i = findmode(ddisplay.modes, ddisplay.modecount, w, h, b);
    if (i >= 0) {
      if (!sendmoderequest(kMsgSetDisplayMode, i)) return 1;
      // Marking the failed mode makes the next findmode choose another, so the loop cannot repeat
      // the same entry.
      ddisplay.modes[i].flags |= kModeUnusable;
      continue;
    }
    // findmode wants modes at least this large, so a smaller request lets more of them match. 640
    // by 480 steps to 440 by 280 and 240 by 80, then starts again at full size with 8 bits, and
    // last falls back to the default mode.
    if (w > 320) {
      w -= 200;
      h -= 200;
    } else if (b != 8) {
      w = width, h = height, b = 8;
    } else {
      return sendmoderequest(kMsgSetDisplayMode, -1) == nullptr;
    }
  }
}

int32_t setvideomode(int32_t width, int32_t height, int32_t bits) {
  // An installed hardware hook takes over the whole call, and none of the state here is touched.
  if (hwhooks.open) return hwhooks.open(width, height, bits);
  // Zero means 640 by 480 and -1 means 1024 by 768. A depth of 15 becomes 16 because findmode
  // compares the raw pixel size.
  if (width == 0) width = 640;
  if (width == -1) width = 1024;
  if (height == 0) height = 480;
  if (height == -1) height = 768;
  if (bits == 0 || bits == 15 || bits == -1) bits = 16;
  const uint32_t saved = displayflags;
  for (;;) {
    const bool changed = applydisplayflags();
    ddisplay.reqwidth = width;
    ddisplay.reqheight = height;
    ddisplay.reqbits = bits;
    if (!opendisplay(changed)) {
      videomode = 0;
      return 0;
    }
    if (choosemode(&displayctx, width, height, bits)) {
      publish();
      displayflags = saved;
      videomode = 7;
      return 1;
    }
    if (displayflags & 0x80) {
      displayflags = saved;
      videomode = 0;
      return 0;
    }
    // The flag doubles as the mark of a second round, so the loop runs at most twice, and once if
    // the caller had set it already.
    displayflags |= 0x80;
  }
}

int setmodeindex(int32_t index) {
  applydisplayflags();
  if (!opendisplay(false)) {
    videomode = 0;
    return 0;
  }
  // A bad index becomes -1, which in full screen means the 640 by 480, 16-bit default.
  if (index < 0 || index >= ddisplay.modecount) index = -1;
  const char* err = sendmoderequest(kMsgSetDisplayMode, index);
  // The screen size is published even after an error, because ddisplay then holds what the display
  // really has.
  publish();
  return videomode == 7 && !err;
}

int reopenmode() {
  closemainwindow();
  return setmodeindex(ddisplay.curmode);
}

int closevideo() {
  unlockdisplay();
  // A hardware driver closes its own display, so nothing below runs for it.
  if (hwhooks.close) {
    hwhooks.close();
    return 1;
  }
  if (videomode == 7) plat::ddraw::end_showing(ddisplay.dd);
  if (displayctx.window) closemainwindow();
  // videomode is 0 after the first close, so a second call, such as the one from the exit handler,
  // skips this teardown.
  if (videomode == 7) {
    if (dummywindow) removewindow(dummywindow);
    dummywindow = nullptr;
    freerowtable();
    videomode = 0;
    abortdisplayhook = nullptr;
    surfacehooks = {};
    winyielddisplay = nullptr;
    winpalettehook = nullptr;
    firstuse = true;
  }
  return 1;
}

// A non-null result is displaylock, now held on behalf of the caller; null means that nothing was
// taken and the thread's own lock was given up.
Mutex displayabortprep() {
  Mutex held = nullptr;
  // The window thread must not wait for the drawing thread's lock; the
  // drawing thread gives its own up.
  if (displayctx.window && plat::window_on_own_thread(displayctx.window)) {
    lockmutex(displaylock);
    held = displaylock;
  } else {
    unlockdisplay();
  }
  return held;
}

int32_t modecount() {
  // Asking for the count opens the default mode when there is no display object yet, because the
  // list exists only after an opening.
  if (!ddisplay.dd) setvideomode(0, 0, 0);
  return ddisplay.modecount;
}

int getmodeinfo(int32_t index, VideoModeInfo* out) {
  if (!ddisplay.dd) setvideomode(0, 0, 0);
  if (!out || index < 0 || index >= ddisplay.modecount) return 0;
  const DisplayModeEntry& e = ddisplay.modes[index];
  out->width = int32_t(e.width);
  out->height = int32_t(e.height);
  out->depth = e.depth;
  out->type = windowdepthtype(e.rawbits);
  // Moves the internal flags to the public bit positions: 0x8 becomes 2 and 0x800 becomes 2048.
  // The blit group is left out for entries marked kModeX.
  int32_t c = 0;
  if (e.flags & 0x8) c |= 1 << 1;
  if (e.flags & kModeX) c |= 1 << 2;
  if (e.flags & kModeCanFlip) c |= 1 << 3;
  if (e.flags & kModeZBuffer) c |= 1 << 4;
  if (e.flags & 0x800) c |= 1 << 11;
  if (!(e.flags & kModeX)) {
    if (e.flags & 0x400) c |= 1 << 5;
    if (e.flags & 0x40) c |= 1 << 6;
    if (e.flags & 0x80) c |= 1 << 7;
    if (e.flags & 0x100) c |= 1 << 8;
    if (e.flags & 0x200) c |= 1 << 9;
    if (e.flags & 0x20) c |= 1 << 10;
  }
  out->caps = c;
  return 1;
}

uint32_t videomemory(int32_t* depthmask, int32_t* bankswitched) {
  if (!ddisplay.dd) setvideomode(0, 0, 0);
  uint32_t total = 0;
  // An empty mode list also gives 0, though the depth mask and bank switching outputs have been
  // written by then.
  if (!getvideomemory(&displayctx, &total, nullptr, bankswitched, depthmask)) return 0;
  return total;
}
