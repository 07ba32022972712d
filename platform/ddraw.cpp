/*
 * Keeps 2D surfaces as pixel arrays in system memory and does locks, blits, fills and flips on the
 * processor. A change to the primary ends in show(), which converts its pixels to 32-bit colour
 * and presents them through platform/gpu, at once on the drawing thread or later through a pending
 * flag. A surface can also lend a GPU image or depth buffer to a 3D device; what the device draws
 * is read back into the pixels when the processor next needs them. One thread owns the GPU
 * context, so images released elsewhere are queued until that thread calls in. Mode switches,
 * window changes and focus losses mark surfaces lost, and they refuse work until restored.
 */
#include "platform/ddraw.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/kernel.h"
#include "platform/window.h"

namespace plat::ddraw {

// Entries are 0x00RRGGBB; create_palette and palette_set mask off the top byte.
struct Palette {
  uint32_t entries[256];
};

// The pixels are the master copy except while gpunewer is set; readback() then has to run before
// they are used. Pointers to other surfaces and to the palette are plain links that own nothing.
struct Surface {
  DirectDraw* dd;
  SurfaceDesc desc;
  // Bytes from one row to the next, rounded up to a multiple of four, so it can exceed width times
  // pixel size.
  int32_t pitch;
  std::vector<uint8_t> pixels;
  bool locked = false;
  // Set by a mode switch, a new window or a focus loss; only restore() clears it.
  bool lost = false;
  // A raw pixel value in the surface's own format, compared bit for bit in blt; it counts only
  // once haskey is set.
  uint32_t key = 0;
  bool haskey = false;
  Palette* palette = nullptr;
  Surface* back = nullptr;   // the primary's attached back buffer
  Surface* owner = nullptr;  // the back buffer's primary
  std::vector<Surface*> extras;  // attached depth and alpha surfaces
  gpu::Image* image = nullptr;
  gpu::Depth* depth = nullptr;
  bool gpunewer = false;  // the 3D device drew since the last read-back
};

// The lock is recursive because functions holding it call others that take it again, such as
// attach() calling attached() and restore() calling itself for the back buffer.
struct DirectDraw {
  std::recursive_mutex lock;
  Window* window = nullptr;
  bool exclusive = false;
  uint32_t focusseen = 0;  // the window's focus losses when last looked at
  bool emulation = false;
  Mode current{};
  std::vector<Surface*> surfaces;
  gpu::Image* shown = nullptr;
  // The native window that the shown image was made for. A different one means the image belongs
  // to a context that no longer exists.
  void* shownwindow = nullptr;
  // Atomic because show() sets it on the wrong thread before taking the lock.
  std::atomic<bool> pending{false};
};

namespace {

// The sizes offered at each of the depths; the picture is scaled to the
// window, so they do not depend on the screen.
constexpr uint32_t kSizes[][2] = {{320, 200}, {320, 240}, {512, 384}, {640, 400},  {640, 480},
                                  {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1200}};
constexpr int kDepths[] = {8, 16, 32};
constexpr int kSizeCount = sizeof kSizes / sizeof kSizes[0];
constexpr int kDepthCount = sizeof kDepths / sizeof kDepths[0];

// The thread that owns the GPU context, or the default id when there is none. show() and
// surface_target() claim it and end_showing() gives it up.
std::atomic<std::thread::id> gputhread{};

// Rounds up to whole bytes: 15 or 16 bits give 2, 24 bits give 3.
int bytes_of(const PixelFormat& f) { return int(f.bits + 7) / 8; }

bool same_format(const PixelFormat& a, const PixelFormat& b) {
  return a.bits == b.bits && a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Widens one colour field to 8 bits. With mask 0x7E0 the shift is 5 and the width 6, so a full
// field of 63 becomes 252, and 252 >> 6 adds 3 to make 255. A zero mask gives 0 up front, since
// the search for its lowest bit would never end.
uint32_t expand(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) shift++;
  int n = 0;
  while ((mask >> (shift + n)) & 1) n++;
  uint32_t c = (v & mask) >> shift;
  if (n >= 8) return c >> (n - 8);
  // Repeat the top bits below, so full scale stays full scale.
  uint32_t r = c << (8 - n);
  return r | (r >> n);
}

// Starting from zero leaves the unread upper bytes clear, so pixels of one to three bytes compare
// properly with a colour key.
uint32_t readpixel(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  std::memcpy(&v, p, size_t(bytes));
  return v;
}

void writepixel(uint8_t* p, int bytes, uint32_t v) { std::memcpy(p, &v, size_t(bytes)); }

// One row of the surface as 0x00RRGGBB.
void torgb(const Surface* s, const uint8_t* row, uint32_t* out) {
  const PixelFormat& f = s->desc.format;
  const int bytes = bytes_of(f);
  // A back buffer without a palette of its own borrows its primary's. With neither, 8-bit pixels
  // come out black.
  const Palette* pal = s->palette ? s->palette : (s->owner ? s->owner->palette : nullptr);
  for (uint32_t x = 0; x < s->desc.width; x++) {
    const uint32_t v = readpixel(row + x * bytes, bytes);
    if (f.bits <= 8)
      out[x] = pal ? pal->entries[v & 0xFF] & 0xFFFFFF : 0;
    else
      out[x] = expand(v, f.red) << 16 | expand(v, f.green) << 8 | expand(v, f.blue);
  }
}

// At most one surface carries the primary bit, as create_surface refuses a second and strips the
// bit from the back buffer. The caller holds the lock.
Surface* primary_of(DirectDraw* dd) {
  for (Surface* s : dd->surfaces)
    if (s->desc.caps & kCapsPrimary) return s;
  return nullptr;
}

void bury();

// Puts the primary on the screen when called on the GPU thread; from any
// other thread the show waits for the next one there.
void show(DirectDraw* dd) {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id owner = gputhread.load();
  // The window's own thread never draws: its shows wait for the drawing
  // thread's.
  if ((owner != std::thread::id{} && owner != self) || (dd->window && window_on_own_thread(dd->window))) {
    dd->pending = true;
    return;
  }
  std::lock_guard<std::recursive_mutex> g(dd->lock);
  Surface* p = primary_of(dd);
  if (!p || p->lost || !dd->window) return;
  void* native = window_native(dd->window);
  if (!native || !gpu::open(native)) return;
  // Claim the thread before bury(), which does nothing unless the calling thread is the owner.
  gputhread = self;
  bury();
  dd->pending = false;
  // A window shows its client area of the desktop-sized primary.
  int ox = 0, oy = 0, w = int(p->desc.width), h = int(p->desc.height);
  if (!dd->exclusive) {
    int cw = 0, ch = 0;
    if (window_client_origin(dd->window, &ox, &oy) && window_client_size(dd->window, &cw, &ch)) {
      // The origin is clamped first so that at least one column and row remain for the size. On a
      // primary 1920 wide, a window at x 1800 with a client width of 640 shows 120 columns.
      ox = std::clamp(ox, 0, w - 1);
      oy = std::clamp(oy, 0, h - 1);
      w = std::clamp(cw, 1, w - ox);
      h = std::clamp(ch, 1, h - oy);
    } else {
      ox = oy = 0;
    }
  }
  // The shown image must match the visible area exactly, so a resized window or a new mode gets a
  // new image.
  if (dd->shownwindow != native || (dd->shown && (gpu::image_width(dd->shown, 0) != w ||
                                                  gpu::image_height(dd->shown, 0) != h))) {
    // An image of an old context is gone with it.
    if (dd->shownwindow == native && dd->shown) gpu::image_destroy(dd->shown);
    dd->shown = nullptr;
  }
  if (!dd->shown) dd->shown = gpu::image_create(w, h, 1, gpu::kFmtXRGB8888, true);
  dd->shownwindow = native;
  if (!dd->shown) return;
  std::vector<uint32_t> rgb(size_t(w) * size_t(h));
  std::vector<uint32_t> row(p->desc.width);
  for (int y = 0; y < h; y++) {
    // torgb converts the whole row of the primary, and the copy below then takes the w pixels
    // starting at ox.
    torgb(p, p->pixels.data() + size_t(oy + y) * size_t(p->pitch), row.data());
    std::memcpy(rgb.data() + size_t(y) * w, row.data() + ox, size_t(w) * 4);
  }
  gpu::image_write(dd->shown, 0, 0, 0, w, h, rgb.data(), size_t(w) * 4);
  gpu::present(dd->shown);
}

// A full-screen display loses every surface when its window loses the
// focus, as when the user switches to another program.
void checkfocus(DirectDraw* dd) {
  if (!dd->exclusive || !dd->window) return;
  const uint32_t n = window_focus_losses(dd->window);
  if (n == dd->focusseen) return;
  dd->focusseen = n;
  for (Surface* s : dd->surfaces) s->lost = true;
}

bool is_shown(const Surface* s) { return s && (s->desc.caps & kCapsPrimary); }

// Costs nothing unless the 3D device has had the image since the last read. Clearing the flag
// makes the pixels the master copy again.
void readback(Surface* s) {
  if (!s->gpunewer || !s->image) return;
  gpu::image_read(s->image, s->pixels.data(), size_t(s->pitch));
  s->gpunewer = false;
}

// The green mask tells the two 16-bit layouts apart: 0x7E0 is six bits wide, anything else is
// taken as five. Palettised surfaces have no GPU format, so they cannot be 3D targets.
gpu::Format gpuformat(const PixelFormat& f) {
  switch (f.bits) {
    case 16: return f.green == 0x7E0 ? gpu::kFmtRGB565 : gpu::kFmtXRGB1555;
    case 24: return gpu::kFmtRGB888;
    case 32: return gpu::kFmtXRGB8888;
    default: return gpu::kFmtNone;
  }
}

// The rectangle is x, y, width, height. On a surface 640 wide, x 600 with width 40 passes and
// width 41 does not; zero sizes pass.
bool inrect(const Surface* s, const int r[4]) {
  return r[0] >= 0 && r[1] >= 0 && r[2] >= 0 && r[3] >= 0 && uint32_t(r[0] + r[2]) <= s->desc.width &&
         uint32_t(r[1] + r[3]) <= s->desc.height;
}

// GPU objects of surfaces released on another thread (the window thread
// releases a mode's surfaces), destroyed on the GPU thread's next call.
std::mutex gravelock;
std::vector<gpu::Image*> graveimages;
std::vector<gpu::Depth*> gravedepths;

void bury() {
  if (!gpu::is_open() || gputhread.load() != std::this_thread::get_id()) return;
  std::lock_guard<std::mutex> g(gravelock);
  for (gpu::Image* i : graveimages) gpu::image_destroy(i);
  for (gpu::Depth* d : gravedepths) gpu::depth_destroy(d);
  graveimages.clear();
  gravedepths.clear();
}

// The caller holds the lock and has dealt with the back and owner links. The surface is removed
// from every attachment list so that no dangling pointer stays there; its own attached surfaces
// live on.
void freesurface(Surface* s) {
  DirectDraw* dd = s->dd;
  dd->surfaces.erase(std::remove(dd->surfaces.begin(), dd->surfaces.end(), s), dd->surfaces.end());
  for (Surface* o : dd->surfaces) o->extras.erase(std::remove(o->extras.begin(), o->extras.end(), s), o->extras.end());
  // Only the owning thread may destroy GPU objects; from any other they are queued for bury().
  if (gpu::is_open() && gputhread.load() == std::this_thread::get_id()) {
    if (s->image) gpu::image_destroy(s->image);
    if (s->depth) gpu::depth_destroy(s->depth);
  } else if (s->image || s->depth) {
    std::lock_guard<std::mutex> g(gravelock);
    if (s->image) graveimages.push_back(s->image);
    if (s->depth) gravedepths.push_back(s->depth);
  }
  delete s;
}

}  // namespace

// Depths 15 and 16 both give 16 bits per pixel and differ only in their masks. An unknown depth
// gives a format of 0 bits.
PixelFormat format_of_depth(int depth) {
  switch (depth) {
    case 8: return {8, 0, 0, 0, 0};
    case 15: return {16, 0x7C00, 0x3E0, 0x1F, 0};
    case 16: return {16, 0xF800, 0x7E0, 0x1F, 0};
    case 24: return {24, 0xFF0000, 0xFF00, 0xFF, 0};
    case 32: return {32, 0xFF0000, 0xFF00, 0xFF, 0};
    default: return {0, 0, 0, 0, 0};
  }
}

// Counts mask bits to tell 15 from 16: 0x7C00, 0x3E0 and 0x1F together have 15. A 16-bit format
// without masks gives 0, which create_surface rejects for colour surfaces.
int format_depth(const PixelFormat& f) {
  if (f.bits != 16) return int(f.bits);
  return __builtin_popcount(f.red | f.green | f.blue);
}

DirectDraw* create(bool emulationonly) {
  int w = 0, h = 0;
  screen_size(&w, &h);
  if (w <= 0 || h <= 0) return nullptr;
  auto* dd = new DirectDraw;
  dd->emulation = emulationonly;
  dd->current = {uint32_t(w), uint32_t(h), 60, format_of_depth(32), 0};
  return dd;
}

// Each pass may remove two surfaces, a primary and its back buffer, so the loop takes the last one
// until the list is empty. Surface pointers held by callers are dead afterwards; palettes are not
// touched.
void release(DirectDraw* dd) {
  if (!dd) return;
  while (!dd->surfaces.empty()) surface_release(dd->surfaces.back());
  if (dd->shown && gpu::is_open() && gputhread.load() == std::this_thread::get_id()) {
    gpu::image_destroy(dd->shown);
  } else if (dd->shown) {
    std::lock_guard<std::mutex> g(gravelock);
    graveimages.push_back(dd->shown);
  }
  delete dd;
}

void device_caps(const DirectDraw* dd, DeviceCaps* out) {
  if (!out) return;
  *out = DeviceCaps{};
  if (!dd) return;
  // Everything is done by the processor; an emulation-only object says so.
  out->canflip = true;
  out->blit = out->colourfill = out->stretch = out->colourkey = out->sysmemblit = true;
  out->threed = !dd->emulation;
  // A nominal 64 MiB that the pixel arrays are counted against, stopping at zero. One 1024x768
  // 16-bit surface takes 1572864 bytes and leaves 65536000.
  out->totalmemory = 64u << 20;
  size_t used = 0;
  for (const Surface* s : dd->surfaces) used += s->pixels.size();
  out->freememory = out->totalmemory > used ? out->totalmemory - uint32_t(used) : 0;
}

Result set_cooperative(DirectDraw* dd, Window* window, bool exclusive) {
  if (!dd || !window) return kErrInvalid;
  std::lock_guard<std::recursive_mutex> g(dd->lock);
  if (dd->window && dd->window != window) lose_surfaces(dd);
  dd->window = window;
  dd->exclusive = exclusive;
  // Losses from before this call are not held against the surfaces.
  dd->focusseen = window_focus_losses(window);
  return kOk;
}

int mode_count(const DirectDraw* dd) { return dd ? kSizeCount * kDepthCount : 0; }

bool mode(const DirectDraw* dd, int index, Mode* out) {
  if (!dd || !out || index < 0 || index >= mode_count(dd)) return false;
  // All sizes of one depth come before the next depth. Index 14 gives depth 1 and size 4, which is
  // 640x480 at 16 bits.
  const int d = index / kSizeCount, s = index % kSizeCount;
  *out = {kSizes[s][0], kSizes[s][1], 60, format_of_depth(kDepths[d]), 1};
  return true;
}

Result set_display_mode(DirectDraw* dd, uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh) {
  if (!dd) return kErrInvalid;
  if (!dd->exclusive || !dd->window) return kErrNoExclusive;
  Mode m{};
  int found = -1;
  // The search stops at the first match, leaving that mode in m. It ends before anything is
  // changed, so a refused mode costs no surfaces. A refresh of 0 accepts any rate.
  for (int i = 0; i < mode_count(dd) && found < 0; i++)
    if (mode(dd, i, &m) && m.width == width && m.height == height && m.format.bits == bits &&
        (refresh == 0 || refresh == m.refresh))
      found = i;
  if (found < 0) return kErrUnsupported;
  std::lock_guard<std::recursive_mutex> g(dd->lock);
  lose_surfaces(dd);
  dd->current = m;
  window_set_client_rect(dd->window, 0, 0, int(width), int(height));
  return kOk;
}

Result display_mode(const DirectDraw* dd, Mode* out) {
  if (!dd || !out) return kErrInvalid;
  *out = dd->current;
  return kOk;
}

bool desktop_mode(Mode* out) {
  int w = 0, h = 0;
  screen_size(&w, &h);
  if (!out || w <= 0 || h <= 0) return false;
  *out = {uint32_t(w), uint32_t(h), 60, format_of_depth(32), 0};
  return true;
}

void lose_surfaces(DirectDraw* dd) {
  if (!dd) return;
  std::lock_guard<std::recursive_mutex> g(dd->lock);
  // Only marks them: the pixels and GPU objects stay until the surface is restored or released.
  for (Surface* s : dd->surfaces) s->lost = true;
}

Result create_surface(DirectDraw* dd, const SurfaceDesc& desc, Surface** out) {
  if (!dd || !out) return kErrInvalid;
  *out = nullptr;
  // Held from the check for an existing primary until the new one is listed, so two threads cannot
  // both make one.
  std::lock_guard<std::recursive_mutex> g(dd->lock);
  SurfaceDesc d = desc;
  if (d.caps & kCapsPrimary) {
    if (primary_of(dd)) return kErrInvalid;
    if (d.caps & kCapsModeX) return kErrUnsupported;
    if (d.backbuffers > 1) return kErrUnsupported;
    // A primary takes its size and format from the current mode, whatever the caller asked for.
    d.width = dd->current.width;
    d.height = dd->current.height;
    d.format = dd->current.format;
  } else {
    if (d.width == 0 || d.height == 0 || d.width > 4096 || d.height > 4096) return kErrInvalid;
    if (d.format.bits == 0) d.format = dd->current.format;
    if (d.caps & kCapsZBuffer) {
      if (d.format.bits != 16 && d.format.bits != 24 && d.format.bits != 32) return kErrInvalid;
    } else if (format_depth(d.format) == 0 || (d.format.bits != 8 && d.format.bits != 16 && d.format.bits != 24 &&
                                                d.format.bits != 32)) {
      return kErrInvalid;
    }
  }
  auto make = [&](const SurfaceDesc& sd) {
    auto* s = new Surface;
    s->dd = dd;
    s->desc = sd;
    // Rounds up to four bytes: 5 pixels of 3 bytes make 15, so the pitch is 16.
    s->pitch = int32_t((sd.width * uint32_t(bytes_of(sd.format)) + 3) & ~3u);
    s->pixels.assign(size_t(s->pitch) * sd.height, 0);
    dd->surfaces.push_back(s);
    return s;
  };
  Surface* s = make(d);
  if ((d.caps & kCapsPrimary) && (d.caps & kCapsFlip) && d.backbuffers == 1) {
    SurfaceDesc b = d;
    // Without the primary bit, primary_of() cannot find the back buffer, and a lock or blit on it
    // does not trigger a show.
    b.caps = (d.caps & ~(kCapsPrimary | kCapsFlip)) | kCapsBackBuffer;
    b.backbuffers = 0;
    s->back = make(b);
    s->back->owner = s;
  }
  *out = s;
  return kOk;
}

void surface_release(Surface* s) {
  if (!s) return;
  // Kept in a local because s is deleted while the guard still needs the lock.
  DirectDraw* dd = s->dd;
  std::lock_guard<std::recursive_mutex> g(dd->lock);
  // A primary takes its back buffer with it. A back buffer released alone is unlinked from its
  // primary, whose flips then fail.
  if (s->back) freesurface(s->back);
  if (s->owner) s->owner->back = nullptr;
  freesurface(s);
}

// A match needs every requested bit. The back buffer is tried before the attached surfaces, and
// the result is not counted, so the caller must not release it as an extra reference.
Surface* attached(Surface* s, uint32_t caps) {
  if (!s) return nullptr;
  std::lock_guard<std::recursive_mutex> g(s->dd->lock);
  if (s->back && (s->back->desc.caps & caps) == caps) return s->back;
  for (Surface* e : s->extras)
    if ((e->desc.caps & caps) == caps) return e;
  return nullptr;
}

Result attach(Surface* s, Surface* extra) {
  if (!s || !extra || s == extra || s->dd != extra->dd) return kErrInvalid;
  if (!(extra->desc.caps & (kCapsZBuffer | kCapsAlpha)) || (extra->desc.caps & kCapsPrimary)) return kErrInvalid;
  if (extra->desc.width != s->desc.width || extra->desc.height != s->desc.height) return kErrInvalid;
  std::lock_guard<std::recursive_mutex> g(s->dd->lock);
  // One depth or alpha surface of a kind at a time. The attachment is a link only: the extra is
  // still released by whoever made it.
  if (attached(s, extra->desc.caps & (kCapsZBuffer | kCapsAlpha))) return kErrInvalid;
  s->extras.push_back(extra);
  return kOk;
}

void surface_desc(const Surface* s, SurfaceDesc* out, int32_t* pitch) {
  if (out) *out = s ? s->desc : SurfaceDesc{};
  if (pitch) *pitch = s ? s->pitch : 0;
}

// Hands out the whole surface. The pointer stays good while locked because the array is not
// resized and flip(), which would swap it away, refuses locked surfaces.
Result lock(Surface* s, void** pixels, int32_t* pitch) {
  if (!s || !pixels) return kErrInvalid;
  std::lock_guard<std::recursive_mutex> g(s->dd->lock);
  checkfocus(s->dd);
  if (s->lost) return kErrSurfaceLost;
  if (s->locked) return kErrLocked;
  readback(s);
  s->locked = true;
  *pixels = s->pixels.data();
  if (pitch) *pitch = s->pitch;
  return kOk;
}

Result unlock(Surface* s) {
  if (!s) return kErrInvalid;
  {
    std::lock_guard<std::recursive_mutex> g(s->dd->lock);
    if (!s->locked) return kErrNotLocked;
    // Cleared before the lost test, so a surface lost while locked does not stay locked after the
    // error.
    s->locked = false;
    if (s->image && gpu::is_open() && gputhread.load() == std::this_thread::get_id())
      gpu::image_write(s->image, 0, 0, 0, int(s->desc.width), int(s->desc.height), s->pixels.data(),
                       size_t(s->pitch));
    if (s->lost) return kErrSurfaceLost;
  }
  if (is_shown(s)) show(s->dd);
  return kOk;
}

bool is_lost(const Surface* s) {
  if (!s) return true;
  std::lock_guard<std::recursive_mutex> g(s->dd->lock);
  checkfocus(s->dd);
  return s->lost;
}

Result restore(Surface* s) {
  if (!s) return kErrInvalid;
  std::lock_guard<std::recursive_mutex> g(s->dd->lock);
  if (!s->lost) return kOk;
  // A primary made for another mode cannot come back: it is made again.
  if ((s->desc.caps & (kCapsPrimary | kCapsBackBuffer)) &&
      (s->desc.width != s->dd->current.width || s->desc.height != s->dd->current.height ||
       !same_format(s->desc.format, s->dd->current.format)))
    return kErrSurfaceLost;
  s->lost = false;
  std::fill(s->pixels.begin(), s->pixels.end(), uint8_t(0));
  // Otherwise a later readback would overwrite the cleared pixels with the old GPU picture.
  s->gpunewer = false;
  // A flipping chain comes back whole.
  if (s->back) return restore(s->back);
  return kOk;
}

Result set_colour_key(Surface* s, uint32_t key) {
  if (!s) return kErrInvalid;
  s->key = key;
  s->haskey = true;
  return kOk;
}

// Rectangles are x, y, width, height. Raw pixels are copied with no colour conversion, so formats
// must match and 8-bit surfaces exchange palette indices. Each destination pixel is traced back to
// one source pixel, which leaves no gaps when stretching.
Result blt(Surface* dst, const int drect[4], Surface* src, const int srect[4], uint32_t flags) {
  if (!dst || !src || !drect || !srect) return kErrInvalid;
  {
    std::lock_guard<std::recursive_mutex> g(dst->dd->lock);
    checkfocus(dst->dd);
    if (dst->lost || src->lost) return kErrSurfaceLost;
    if (dst->locked || src->locked) return kErrLocked;
    if (!inrect(dst, drect) || !inrect(src, srect)) return kErrInvalid;
    if (!same_format(dst->desc.format, src->desc.format)) return kErrUnsupported;
    readback(dst);
    readback(src);
    const int bytes = bytes_of(dst->desc.format);
    const int rot = int(flags & 3);
    const int sw = srect[2], sh = srect[3], dw = drect[2], dh = drect[3];
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return kOk;
    // Through a copy, so a surface may be blitted onto itself.
    std::vector<uint8_t> copy(src->pixels);
    for (int y = 0; y < dh; y++)
      for (int x = 0; x < dw; x++) {
        int u = x, v = y;
        if (flags & kBltMirrorLR) u = dw - 1 - u;
        if (flags & kBltMirrorUD) v = dh - 1 - v;
        // The destination point in source terms, before scaling.
        int su, sv, spanu, spanv;
        // Mirroring has already been applied, so it acts on the rotated picture. Case 1 turns
        // clockwise: for a 3x2 source and a 2x3 destination, point (0,0) gives su 0 and sv 1, the
        // source's bottom left corner. Case 3 turns the other way. The spans swap with the axes.
        switch (rot) {
          case 1: su = v, sv = dw - 1 - u, spanu = dh, spanv = dw; break;
          case 2: su = dw - 1 - u, sv = dh - 1 - v, spanu = dw, spanv = dh; break;
          case 3: su = dh - 1 - v, sv = u, spanu = dh, spanv = dw; break;
          default: su = u, sv = v, spanu = dw, spanv = dh; break;
        }
        // Scales by nearest lower pixel: 2 source columns over 4 destination columns read 0, 0, 1,
        // 1. As su is below spanu, the result stays inside the source rectangle; the 64-bit
        // product cannot overflow.
        const int sx = srect[0] + int(int64_t(su) * sw / spanu);
        const int sy = srect[1] + int(int64_t(sv) * sh / spanv);
        const uint32_t p = readpixel(copy.data() + size_t(sy) * size_t(src->pitch) + size_t(sx) * size_t(bytes), bytes);
        if ((flags & kBltSourceKey) && src->haskey && p == src->key) continue;
        writepixel(dst->pixels.data() + size_t(drect[1] + y) * size_t(dst->pitch) + size_t(drect[0] + x) * size_t(bytes),
                   bytes, p);
      }
  }
  if (is_shown(dst)) show(dst->dd);
  return kOk;
}

// The colour is a raw pixel value in the surface's format, a palette index at 8 bits. The surface
// is read back first so that 3D drawing outside the rectangle survives.
Result fill(Surface* dst, const int rect[4], uint32_t colour) {
  if (!dst || !rect) return kErrInvalid;
  {
    std::lock_guard<std::recursive_mutex> g(dst->dd->lock);
    checkfocus(dst->dd);
    if (dst->lost) return kErrSurfaceLost;
    if (dst->locked) return kErrLocked;
    if (!inrect(dst, rect)) return kErrInvalid;
    readback(dst);
    const int bytes = bytes_of(dst->desc.format);
    for (int y = 0; y < rect[3]; y++)
      for (int x = 0; x < rect[2]; x++)
        writepixel(dst->pixels.data() + size_t(rect[1] + y) * size_t(dst->pitch) + size_t(rect[0] + x) * size_t(bytes),
                   bytes, colour);
  }
  if (is_shown(dst)) show(dst->dd);
  return kOk;
}

Result flip(Surface* primary) {
  if (!primary || !(primary->desc.caps & kCapsPrimary)) return kErrInvalid;
  {
    std::lock_guard<std::recursive_mutex> g(primary->dd->lock);
    Surface* back = primary->back;
    if (!back) return kErrInvalid;
    checkfocus(primary->dd);
    if (primary->lost || back->lost) return kErrSurfaceLost;
    if (primary->locked || back->locked) return kErrLocked;
    readback(back);
    // Contents change places and not the surfaces, so callers' pointers, palettes and keys stay
    // where they are. The image and its flag must travel with the pixels they describe.
    std::swap(primary->pixels, back->pixels);
    std::swap(primary->image, back->image);
    std::swap(primary->gpunewer, back->gpunewer);
  }
  show(primary->dd);
  return kOk;
}

namespace {

// The refresh as the clock sees it: each frame of the mode's rate is its
// visible lines and then a blank of a sixteenth as many.
struct Beam {
  uint64_t period, phase;  // ns
  uint32_t lines, visible;
};

// For 480 visible lines at 60 Hz there are 480 + 30 + 1 = 511 lines in a period of 16666666 ns. A
// rate or height of zero falls back to 60 and 480 to avoid dividing by zero later.
Beam beam(const DirectDraw* dd) {
  const uint32_t rate = dd->current.refresh ? dd->current.refresh : 60;
  Beam b;
  b.visible = dd->current.height ? dd->current.height : 480;
  b.lines = b.visible + b.visible / 16 + 1;
  b.period = 1000000000ull / rate;
  b.phase = clock_ns() % b.period;
  return b;
}

}  // namespace

Result scan_line(const DirectDraw* dd, uint32_t* line) {
  if (!dd || !line) return kErrInvalid;
  const Beam b = beam(dd);
  const uint32_t l = uint32_t(b.phase * b.lines / b.period);
  if (l >= b.visible) return kErrVerticalBlank;
  *line = l;
  return kOk;
}

bool in_vertical_blank(const DirectDraw* dd) {
  uint32_t line = 0;
  return dd && scan_line(dd, &line) == kErrVerticalBlank;
}

// With end set, waits for the end of the frame. Otherwise waits for a blank to begin: this frame's
// if it is still ahead, or the next frame's if the blank is already under way. At 480 lines and 60
// Hz the blank starts at 15655576 ns, so from phase 10000000 the wait is 5655576 ns.
Result wait_vertical_blank(const DirectDraw* dd, bool end) {
  if (!dd) return kErrInvalid;
  const Beam b = beam(dd);
  const uint64_t start = b.period * b.visible / b.lines;  // where the blank begins
  // The blank ends with the frame.
  const uint64_t wait = end || b.phase >= start ? b.period - b.phase + (end ? 0 : start) : start - b.phase;
  // The extra microsecond makes up for the division rounding down, so the requested sleep is not
  // short of the target.
  sleep_us(wait / 1000 + 1);
  return kOk;
}

int enumerate_devices(bool (*fn)(const uint8_t id[16], const char* description, const char* name, void* ctx),
                      void* ctx) {
  if (!fn) return 0;
  // One display: the primary, which carries no identifier of its own.
  static const uint8_t kPrimary[16] = {};
  // The callback's answer is ignored, as there is no further device to stop at.
  fn(kPrimary, "Primary display", "display", ctx);
  return 1;
}

Palette* create_palette(DirectDraw* dd, const uint32_t* entries) {
  if (!dd) return nullptr;
  auto* p = new Palette;
  for (int i = 0; i < 256; i++) p->entries[i] = entries ? entries[i] & 0xFFFFFF : 0;
  return p;
}

// Surfaces keep plain pointers to their palette, so take it off them with set_palette before
// releasing it.
void palette_release(Palette* p) { delete p; }

// Surfaces using the palette show the new colours at the next show; nothing is redrawn here. The
// range may end exactly at 256.
Result palette_set(Palette* p, int first, int count, const uint32_t* entries) {
  if (!p || !entries || first < 0 || count < 0 || first + count > 256) return kErrInvalid;
  for (int i = 0; i < count; i++) p->entries[first + i] = entries[i] & 0xFFFFFF;
  return kOk;
}

Result palette_get(const Palette* p, int first, int count, uint32_t* entries) {
  if (!p || !entries || first < 0 || count < 0 || first + count > 256) return kErrInvalid;
  std::memcpy(entries, p->entries + first, size_t(count) * 4);
  return kOk;
}

Result set_palette(Surface* s, Palette* p) {
  if (!s) return kErrInvalid;
  // A null palette is accepted at any depth and removes the current one.
  if (s->desc.format.bits > 8 && p) return kErrUnsupported;
  s->palette = p;
  return kOk;
}

Palette* surface_palette(const Surface* s) { return s ? s->palette : nullptr; }

// Lends the surface to the 3D device as a colour target. The image is made on first use and starts
// with the current pixels, so earlier 2D drawing is kept under the 3D picture.
gpu::Image* surface_target(Surface* s) {
  if (!s || !gpu::is_open()) return nullptr;
  bury();
  if (!s->image) {
    const gpu::Format f = gpuformat(s->desc.format);
    if (f == gpu::kFmtNone) return nullptr;
    s->image = gpu::image_create(int(s->desc.width), int(s->desc.height), 1, f, true);
    if (!s->image) return nullptr;
    gputhread = std::this_thread::get_id();
    gpu::image_write(s->image, 0, 0, 0, int(s->desc.width), int(s->desc.height), s->pixels.data(), size_t(s->pitch));
  }
  // Set on each call, before the device draws, so callers should ask again for the target after a
  // lock or blit has read the image back.
  s->gpunewer = true;
  return s->image;
}

// Made on first use. Its contents stay on the GPU: readback() copies only the colour image, so a
// lock does not see depth values.
gpu::Depth* surface_depth(Surface* s) {
  if (!s || !(s->desc.caps & kCapsZBuffer) || !gpu::is_open()) return nullptr;
  if (!s->depth) {
    const gpu::Format f = s->desc.format.bits == 16 ? gpu::kFmtDepth16
                          : s->desc.format.bits == 24 ? gpu::kFmtDepth24
                                                      : gpu::kFmtDepth32;
    s->depth = gpu::depth_create(int(s->desc.width), int(s->desc.height), f);
  }
  return s->depth;
}

// Does nothing on a thread that does not own the context. GPU objects go before gpu::close(), and
// the owner is cleared last so that another thread can claim drawing. The pixel arrays remain.
void end_showing(DirectDraw* dd) {
  if (gputhread.load() != std::this_thread::get_id()) return;
  bury();
  if (dd) {
    std::lock_guard<std::recursive_mutex> g(dd->lock);
    if (dd->shown) gpu::image_destroy(dd->shown);
    dd->shown = nullptr;
    for (Surface* s : dd->surfaces) {
      if (s->image) gpu::image_destroy(s->image);
      if (s->depth) gpu::depth_destroy(s->depth);
      s->image = nullptr;
      s->depth = nullptr;
    }
  }
  gpu::close();
  gputhread = std::thread::id{};
}

// Returns the picture last presented, after making any show still pending. Call it on the drawing
// thread, as it reads a GPU image; the mask drops the unused top byte.
bool shown(DirectDraw* dd, std::vector<uint32_t>* pixels, int* width, int* height) {
  if (!dd || !pixels) return false;
  if (dd->pending) show(dd);
  if (!dd->shown) return false;
  const int w = gpu::image_width(dd->shown, 0), h = gpu::image_height(dd->shown, 0);
  pixels->assign(size_t(w) * size_t(h), 0);
  if (!gpu::image_read(dd->shown, pixels->data(), size_t(w) * 4)) return false;
  for (uint32_t& p : *pixels) p &= 0xFFFFFF;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

}  // namespace plat::ddraw
