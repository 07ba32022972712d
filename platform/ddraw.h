// The 2D display layer: a display object listing the display modes and
// setting one, surfaces (the primary with an attached back buffer, off-screen
// surfaces, depth buffers), locks, blits and colour fills, 8-bit palettes and
// lost surfaces. Surfaces live in memory; the primary is shown through
// platform/gpu, an 8-bit one through its palette. A surface that a 3D device
// draws into also has a GPU target: a lock then reads it back and an unlock
// uploads the copy, as for the 3D device layer's surfaces.
//
// Modes are set and surfaces made on any thread (the window thread does it);
// showing the primary runs on the thread that opened the GPU context (the
// first thread that shows), and a show from another thread waits for the
// next show on that one.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu.h"

namespace plat {
struct Window;
}

namespace plat::ddraw {

enum Result : int32_t {
  kOk = 0,
  kErrGeneric,
  kErrInvalid,
  kErrSurfaceLost,
  kErrNoExclusive,  // the mode call needs the exclusive level
  kErrLocked,       // the surface is locked already
  kErrNotLocked,
  kErrUnsupported,
  kErrOutOfMemory,
  kErrVerticalBlank,  // no scan line: the display is in its vertical blank
};

// Pixel layout: bits per pixel and the colour masks (all zero with a
// palette, 8 bits).
struct PixelFormat {
  uint32_t bits;
  uint32_t red, green, blue, alpha;
};
PixelFormat format_of_depth(int depth);  // 8, 15, 16, 24 or 32 bits; 16 is 5-6-5
int format_depth(const PixelFormat& f);   // the colour depth: 15 or 16 for 16-bit formats

struct Mode {
  uint32_t width, height, refresh;
  PixelFormat format;
  uint32_t backbuffers;  // how many back buffers the mode can flip
};

enum Caps : uint32_t {
  kCapsPrimary = 0x1,
  kCapsFlip = 0x2,
  kCapsBackBuffer = 0x4,
  kCapsOffscreen = 0x8,
  kCapsSystemMemory = 0x10,
  kCapsVideoMemory = 0x20,
  kCaps3DDevice = 0x40,
  kCapsZBuffer = 0x80,
  kCapsTexture = 0x100,
  kCapsComplex = 0x200,
  kCapsModeX = 0x400,
  kCapsAlpha = 0x800,
};

struct DeviceCaps {
  bool bankswitched, canflip, threed, blit, colourfill, stretch, colourkey, sysmemblit, vblank, alignboundary;
  uint32_t totalmemory, freememory;
};

struct DirectDraw;
struct Surface;
struct Palette;

// Null when no display object can be made (no video subsystem).
DirectDraw* create(bool emulationonly);
void release(DirectDraw* dd);
void device_caps(const DirectDraw* dd, DeviceCaps* out);

// Exclusive is the full-screen level: only then can the mode be set.
Result set_cooperative(DirectDraw* dd, Window* window, bool exclusive);
int mode_count(const DirectDraw* dd);
bool mode(const DirectDraw* dd, int index, Mode* out);
// Sets one of the listed modes; every surface of the object is lost.
Result set_display_mode(DirectDraw* dd, uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh);
Result display_mode(const DirectDraw* dd, Mode* out);
bool desktop_mode(Mode* out);
// Another program took the display (or the window lost the focus): every
// surface of the object is lost until restored.
void lose_surfaces(DirectDraw* dd);

struct SurfaceDesc {
  uint32_t caps;
  uint32_t width, height;  // ignored for the primary: the mode's
  PixelFormat format;      // bits 0: the primary's (the mode's) format
  uint32_t backbuffers;    // with kCapsFlip on the primary: the attached chain
};
Result create_surface(DirectDraw* dd, const SurfaceDesc& desc, Surface** out);
// Releasing a primary releases its attached back buffer too.
void surface_release(Surface* s);
Surface* attached(Surface* s, uint32_t caps);
// Attaches a depth or alpha surface of the same size (one of each kind);
// it stays attached until it is released.
Result attach(Surface* s, Surface* extra);
void surface_desc(const Surface* s, SurfaceDesc* out, int32_t* pitch);

Result lock(Surface* s, void** pixels, int32_t* pitch);
Result unlock(Surface* s);
bool is_lost(const Surface* s);
// Brings a lost surface back; its contents are undefined.
Result restore(Surface* s);
Result set_colour_key(Surface* s, uint32_t key);

enum BltFlags : uint32_t {
  kBltRotate90 = 1,
  kBltRotate180 = 2,
  kBltRotate270 = 3,
  kBltMirrorLR = 4,
  kBltMirrorUD = 8,
  kBltSourceKey = 16,
};
// Copies src's rectangle (x, y, width, height) to dst's, scaled to fit.
Result blt(Surface* dst, const int drect[4], Surface* src, const int srect[4], uint32_t flags);
Result fill(Surface* dst, const int rect[4], uint32_t colour);
// Swaps the primary and its back buffer and shows the new front.
Result flip(Surface* primary);

// The line the display is showing now, at the mode's refresh rate;
// kErrVerticalBlank between frames.
Result scan_line(const DirectDraw* dd, uint32_t* line);
bool in_vertical_blank(const DirectDraw* dd);
// Waits for the next start of the vertical blank, or for its end.
Result wait_vertical_blank(const DirectDraw* dd, bool end);
// Calls fn with each display device (identifier, description, name) until
// it returns false; the number of devices.
int enumerate_devices(bool (*fn)(const uint8_t id[16], const char* description, const char* name, void* ctx),
                      void* ctx);

// 256 entries 0x00RRGGBB.
Palette* create_palette(DirectDraw* dd, const uint32_t* entries);
void palette_release(Palette* p);
Result palette_set(Palette* p, int first, int count, const uint32_t* entries);
Result palette_get(const Palette* p, int first, int count, uint32_t* entries);
Result set_palette(Surface* s, Palette* p);
Palette* surface_palette(const Surface* s);

// For the 3D device: the surface's GPU target (made on the GPU thread), or
// its depth buffer; a later lock reads what was drawn back.
gpu::Image* surface_target(Surface* s);
gpu::Depth* surface_depth(Surface* s);

// Ends the showing when the display's window goes (on the thread that
// showed): the GPU context belongs to that window.
void end_showing(DirectDraw* dd);

// The last picture shown, as 0x00RRGGBB rows read back from the GPU; false
// when nothing was shown.
bool shown(DirectDraw* dd, std::vector<uint32_t>* pixels, int* width, int* height);

}  // namespace plat::ddraw
