/*
 * Implements the 3D device interface on platform/gpu: it lists adapters and modes through SDL,
 * holds render and stage states, and hands images, depth buffers and vertex memory to the GPU
 * layer. State setters only store values; each draw builds a gpu::State from them, so a change
 * reaches the GPU with the next draw, while render targets are bound at once. Pixels and vertices
 * are written through CPU copies, surfaces uploading on unlock and vertex buffers on the next draw
 * from them. Surfaces, textures, vertex buffers and the device are reference counted, and the
 * device holds its own reference to whatever is bound. The GPU context has to be open before a
 * device builds its buffers and is closed last.
 */
#include "platform/d3d8.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel.h"
#include "platform/window.h"

namespace plat::d3d8 {

namespace {

// Maps a public format to the GPU layer's. kFmtNone means there is no counterpart, and the check
// and create functions turn it into a refusal. Both 16-bit depth formats share one GPU format.
gpu::Format togpu(Format f) {
  switch (f) {
    case kFmtR8G8B8:
      return gpu::kFmtRGB888;
    case kFmtA8R8G8B8:
      return gpu::kFmtARGB8888;
    case kFmtX8R8G8B8:
      return gpu::kFmtXRGB8888;
    case kFmtR5G6B5:
      return gpu::kFmtRGB565;
    case kFmtX1R5G5B5:
      return gpu::kFmtXRGB1555;
    case kFmtA1R5G5B5:
      return gpu::kFmtARGB1555;
    case kFmtA4R4G4B4:
      return gpu::kFmtARGB4444;
    case kFmtA8:
      return gpu::kFmtA8;
    case kFmtP8:
      return gpu::kFmtP8;
    case kFmtL8:
      return gpu::kFmtL8;
    case kFmtA8L8:
      return gpu::kFmtA8L8;
    case kFmtA4L4:
      return gpu::kFmtA4L4;
    case kFmtDXT1:
      return gpu::kFmtDXT1;
    case kFmtDXT3:
      return gpu::kFmtDXT3;
    case kFmtDXT5:
      return gpu::kFmtDXT5;
    case kFmtD16:
    case kFmtD16Lockable:
      return gpu::kFmtDepth16;
    case kFmtD24X8:
      return gpu::kFmtDepth24;
    case kFmtD32:
      return gpu::kFmtDepth32;
    default:
      // Stencil formats, bump maps, YUV and palette with alpha have no
      // counterpart here.
      return gpu::kFmtNone;
  }
}

// Display modes come in these two formats only; modelist offers each size in both, and the check
// functions refuse any other display format.
bool displayformat(Format f) { return f == kFmtR5G6B5 || f == kFmtX8R8G8B8; }

// Gives the nearest public format for a desktop's pixel layout. 24-bit layouts count as R8G8B8
// whatever their byte order, and any other layout of four bytes per pixel counts as X8R8G8B8, even
// one with alpha or another channel order.
Format fromsdl(uint32_t sdl) {
  switch (sdl) {
    case SDL_PIXELFORMAT_RGB565:
      return kFmtR5G6B5;
    case SDL_PIXELFORMAT_RGB555:
      return kFmtX1R5G5B5;
    case SDL_PIXELFORMAT_RGB24:
    case SDL_PIXELFORMAT_BGR24:
      return kFmtR8G8B8;
    default:
      return SDL_BYTESPERPIXEL(sdl) == 4 ? kFmtX8R8G8B8 : kFmtUnknown;
  }
}

// Drawing goes to images that the present scales to the window, so every
// common size up to the desktop's is a mode as well as the display's own;
// without a screen (the offscreen video driver) every common size is.
constexpr uint32_t kStandard[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1280, 1024}, {1600, 1200}};

// Builds the list anew on each call, so an index given to mode() matches an earlier mode_count()
// only while SDL reports the same displays. Without SDL video the list is empty.
std::vector<DisplayMode> modelist(uint32_t adapter) {
  std::vector<DisplayMode> out;
  VideoGuard v;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return out;
  // Adds a size once per display format. The refresh rate is not compared, so the first entry of a
  // size wins: if 1024x768 is already listed at 60, the display's own 1024x768 at 75 is dropped.
  auto add = [&](uint32_t w, uint32_t h, uint32_t refresh) {
    for (Format f : {kFmtR5G6B5, kFmtX8R8G8B8}) {
      bool known = false;
      for (const DisplayMode& m : out) known |= m.width == w && m.height == h && m.format == f;
      if (!known) out.push_back({w, h, refresh, f});
    }
  };
  SDL_DisplayMode d{};
  const char* video = SDL_GetCurrentVideoDriver();
  // The offscreen driver's desktop size says nothing about a real screen, so it does not limit the
  // standard sizes.
  bool desk = SDL_GetDesktopDisplayMode(static_cast<int>(adapter), &d) == 0 && d.w > 0 && d.h > 0 &&
              !(video && std::strcmp(video, "offscreen") == 0);
  for (const auto& s : kStandard)
    if (!desk || (s[0] <= static_cast<uint32_t>(d.w) && s[1] <= static_cast<uint32_t>(d.h))) add(s[0], s[1], 60);
  // A negative count, SDL's sign of an error, skips the loop and leaves the standard sizes alone.
  int n = SDL_GetNumDisplayModes(static_cast<int>(adapter));
  for (int i = 0; i < n; i++) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(static_cast<int>(adapter), i, &m) == 0 && m.w > 0 && m.h > 0)
      add(static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h), static_cast<uint32_t>(m.refresh_rate));
  }
  return out;
}

}  // namespace

// Gives bits per pixel for the 16, 24 and 32-bit colour formats listed; 0 stands for any other,
// including depth, palette and compressed formats.
int format_bits(Format f) {
  switch (f) {
    case kFmtR5G6B5:
    case kFmtX1R5G5B5:
    case kFmtA1R5G5B5:
      return 16;
    case kFmtR8G8B8:
      return 24;
    case kFmtX8R8G8B8:
    case kFmtA8R8G8B8:
      return 32;
    default:
      return 0;
  }
}

// Returns the references left. The object deletes itself at 0, so a caller must not touch it after
// giving up its last reference.
uint32_t Counted::release() {
  if (refs_ == 0) return 0;
  uint32_t n = --refs_;
  if (n == 0) delete this;
  return n;
}

// ---- Surfaces ---------------------------------------------------------------

Surface::~Surface() {
  std::free(copy_);
  // A surface holds either an image or a depth buffer: depth surfaces leave image_ null, which is
  // also why lock refuses them.
  if (depth_) gpu::depth_destroy(depth_);
  // A back buffer owns its image; a texture level shares its texture's.
  if (image_ && !owner_) gpu::image_destroy(image_);
}

// Hands out a CPU copy of the whole level; the rectangle only moves the returned pointer. One lock
// may be open at a time. An empty rectangle, or one reaching outside the surface, is refused
// rather than cut.
Result Surface::lock(Locked* out, const Rect* r, bool readonly) {
  if (!out || locked_ || !image_) return kErrInvalidCall;
  Rect whole{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
  if (!r) r = &whole;
  if (r->left < 0 || r->top < 0 || r->right > whole.right || r->bottom > whole.bottom || r->left >= r->right ||
      r->top >= r->bottom)
    return kErrInvalidCall;
  gpu::Format g = gpu::image_format(image_);
  // Block-compressed formats have no address for a single pixel, so they cannot be locked;
  // load_surface is the way to fill them.
  if (gpu::format_block(g)) return kErrInvalidCall;
  size_t pitch = gpu::row_bytes(g, static_cast<int>(width_));
  // The copy is made at the first lock and kept until the surface dies, so later locks of a
  // surface that is not a target need no read from the GPU.
  if (!copy_) {
    copy_ = static_cast<unsigned char*>(std::calloc(pitch, height_));
    if (!copy_) return kErrInvalidCall;
  }
  pitch_ = static_cast<int32_t>(pitch);
  // A target's pixels live in the GPU: read them into the copy.
  if (target_ && !gpu::image_read(image_, copy_, pitch)) return kErrInvalidCall;
  locked_ = true;
  readonly_ = readonly;
  out->pitch = pitch_;
  // With a pitch of 128 bytes and 2 bytes per pixel, a rectangle at left 10, top 2 starts 128 * 2
  // + 2 * 10 = 276 bytes into the copy.
  out->bits = copy_ + pitch * r->top + static_cast<size_t>(gpu::format_bytes(g)) * r->left;
  return kOk;
}

// Uploads the whole level, not just the locked rectangle, unless the lock was read-only. The lock
// counts as ended even when the upload fails.
Result Surface::unlock() {
  if (!locked_) return kErrInvalidCall;
  locked_ = false;
  if (!readonly_ && !gpu::image_write(image_, level_, 0, 0, static_cast<int>(width_), static_cast<int>(height_), copy_,
                                      static_cast<size_t>(pitch_)))
    return kErrInvalidCall;
  return kOk;
}

// Writes caller memory straight to one level of an image, without a lock. The source must already
// be in the surface's format, as nothing is converted. A null destination rectangle means the
// whole level; a null source rectangle means src already points at the first pixel to take.
Result load_surface(Surface* dst, const Rect* dr, const void* src, Format sf, uint32_t pitch, const Rect* sr) {
  if (!dst || !src || !dst->image_ || sf != dst->format_ || pitch == 0) return kErrInvalidCall;
  Rect whole{0, 0, static_cast<int32_t>(dst->width_), static_cast<int32_t>(dst->height_)};
  if (!dr) dr = &whole;
  if (dr->left < 0 || dr->top < 0 || dr->right > whole.right || dr->bottom > whole.bottom || dr->left >= dr->right ||
      dr->top >= dr->bottom)
    return kErrInvalidCall;
  int w = dr->right - dr->left, h = dr->bottom - dr->top;
  gpu::Format g = gpu::image_format(dst->image_);
  const auto* s = static_cast<const unsigned char*>(src);
  if (sr) {
    // No filtering: the source rectangle has the destination's size.
    if (sr->left < 0 || sr->top < 0 || sr->right - sr->left != w || sr->bottom - sr->top != h)
      return kErrInvalidCall;
    size_t unit = gpu::format_block(g) ? 0 : static_cast<size_t>(gpu::format_bytes(g));
    // For compressed formats one pitch spans a row of blocks four pixels high, so a source top of
    // 8 skips two pitches, not eight.
    s += static_cast<size_t>(pitch) * (gpu::format_block(g) ? sr->top / 4 : sr->top) + unit * sr->left;
  }
  if (!gpu::image_write(dst->image_, dst->level_, dr->left, dr->top, w, h, s, pitch)) return kErrInvalidCall;
  // Keep a lock's copy in step with what the level now holds.
  if (dst->copy_ && !gpu::format_block(g)) {
    size_t bpp = static_cast<size_t>(gpu::format_bytes(g));
    for (int y = 0; y < h; y++)
      std::memcpy(dst->copy_ + static_cast<size_t>(dst->pitch_) * (dr->top + y) + bpp * dr->left,
                  s + static_cast<size_t>(pitch) * y, bpp * w);
  }
  return kOk;
}

// ---- Textures and buffers ---------------------------------------------------

Texture::~Texture() {
  for (uint32_t i = 0; i < levels_; i++)
    if (surfaces_[i]) surfaces_[i]->release();
  delete[] surfaces_;
  gpu::image_destroy(image_);
}

// The caller gets a reference of its own and must release it; a level out of range gives null.
Surface* Texture::level(uint32_t n) {
  if (n >= levels_) return nullptr;
  surfaces_[n]->add_ref();
  return surfaces_[n];
}

VertexBuffer::~VertexBuffer() {
  gpu::buffer_destroy(buffer_);
  std::free(copy_);
}

// Gives a pointer into the CPU copy and touches no GPU memory. A byte count of 0 means everything
// from the offset to the end: in a 1000-byte buffer, offset 200 with 0 bytes locks 800. The offset
// is checked first so that size_ - offset cannot wrap, which offset + bytes could.
Result VertexBuffer::lock(uint32_t offset, uint32_t bytes, void** out, uint32_t flags) {
  if (!out || locked_ || offset > size_ || bytes > size_ - offset) return kErrInvalidCall;
  if (bytes == 0) bytes = size_ - offset;
  locked_ = true;
  lockFlags_ = flags;
  lockOffset_ = offset;
  lockBytes_ = bytes;
  *out = copy_ + offset;
  return kOk;
}

// Adds the locked range to what the next flush must upload. Equal begin and end mark an empty
// dirty range.
Result VertexBuffer::unlock() {
  if (!locked_) return kErrInvalidCall;
  locked_ = false;
  if (lockFlags_ & kLockDiscard) dirtyDiscard_ = true;
  else if (!(lockFlags_ & kLockNoOverwrite)) dirtyWait_ = true;
  if (dirtyEnd_ == dirtyBegin_) {
    dirtyBegin_ = lockOffset_;
    dirtyEnd_ = lockOffset_ + lockBytes_;
  } else {
    // The dirty range is one span covering every lock since the last flush: bytes 0 to 64 and then
    // 256 to 320 give 0 to 320. The bytes between are re-sent from the copy.
    if (lockOffset_ < dirtyBegin_) dirtyBegin_ = lockOffset_;
    if (lockOffset_ + lockBytes_ > dirtyEnd_) dirtyEnd_ = lockOffset_ + lockBytes_;
  }
  return kOk;
}

// Sends the pending range to the GPU buffer; draw_primitive calls it before each draw from the
// stream, so several locks between two draws cost one upload. It succeeds at once when nothing has
// changed.
bool VertexBuffer::flush() {
  if (dirtyEnd_ == dirtyBegin_) return true;
  // A discard drops what lies outside the range too; one plain lock among
  // them makes the write wait for the draws queued before it.
  const gpu::Write how = dirtyDiscard_ ? gpu::kWriteDiscard : dirtyWait_ ? gpu::kWriteWait : gpu::kWriteAppend;
  bool ok = gpu::buffer_write(buffer_, dirtyBegin_, copy_ + dirtyBegin_, dirtyEnd_ - dirtyBegin_, how);
  dirtyBegin_ = dirtyEnd_ = 0;
  dirtyDiscard_ = dirtyWait_ = false;
  return ok;
}

// ---- The system object ------------------------------------------------------

uint32_t adapter_count() {
  VideoGuard v;
  int n = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumVideoDisplays() : 0;
  // A GL context can always be had on the first display.
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

bool adapter_identifier(uint32_t adapter, AdapterId* out) {
  if (!out || adapter >= adapter_count()) return false;
  *out = AdapterId{};
  const char* name = nullptr;
  {
    VideoGuard v;
    if (SDL_WasInit(SDL_INIT_VIDEO)) name = SDL_GetDisplayName(static_cast<int>(adapter));
  }
  std::snprintf(out->description, sizeof out->description, "OpenGL on %s", name ? name : "display");
  // GL does not tell the card's PCI identifiers; KORVAL_ADAPTER_ID
  // ("vendor:device" in hexadecimal) stands in for a given card.
  if (const char* id = env_get("KORVAL_ADAPTER_ID")) {
    char* end = nullptr;
    // For example, "1234:00ab" gives vendor 0x1234 and device 0xab. Without the colon only the
    // vendor is set.
    out->vendor = static_cast<uint32_t>(std::strtoul(id, &end, 16));
    if (end && *end == ':') out->device = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 16));
  }
  return true;
}

uint32_t mode_count(uint32_t adapter) { return static_cast<uint32_t>(modelist(adapter).size()); }

bool mode(uint32_t adapter, uint32_t index, DisplayMode* out) {
  std::vector<DisplayMode> l = modelist(adapter);
  if (!out || index >= l.size()) return false;
  *out = l[index];
  return true;
}

// Reports the desktop as it is, so the format may be one that displayformat refuses, or
// kFmtUnknown. A false return leaves a given out untouched.
bool desktop_mode(uint32_t adapter, DisplayMode* out) {
  if (!out) return false;
  VideoGuard v;
  SDL_DisplayMode d{};
  if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDesktopDisplayMode(static_cast<int>(adapter), &d) != 0) return false;
  *out = {static_cast<uint32_t>(d.w), static_cast<uint32_t>(d.h), static_cast<uint32_t>(d.refresh_rate),
          fromsdl(d.format)};
  return true;
}

Result check_device_type(uint32_t adapter, Format display, Format back, bool windowed) {
  if (adapter >= adapter_count() || !displayformat(display)) return kErrNotAvailable;
  // Full screen needs the back buffer in exactly the display's format, so A8R8G8B8 on an X8R8G8B8
  // display passes only in a window.
  if (!windowed && back != display) return kErrNotAvailable;
  return gpu::format_target(togpu(back)) ? kOk : kErrNotAvailable;
}

Result check_format(uint32_t adapter, Format display, Usage usage, Format f) {
  if (adapter >= adapter_count() || !displayformat(display)) return kErrNotAvailable;
  gpu::Format g = togpu(f);
  switch (usage) {
    case kUsageTexture:
      // Whether compressed textures work is known only from an open GPU's limits. Before that they
      // are reported as available, so the answer may change once a device exists.
      return g != gpu::kFmtNone && !gpu::format_is_depth(g) &&
                     (gpu::format_block(g) ? !gpu::is_open() || gpu::limits().blockFormats : true)
                 ? kOk
                 : kErrNotAvailable;
    case kUsageRenderTarget:
    case kUsageTargetTexture:
      return gpu::format_target(g) ? kOk : kErrNotAvailable;
    case kUsageDepthStencil:
      return gpu::format_is_depth(g) ? kOk : kErrNotAvailable;
  }
  return kErrNotAvailable;
}

// Any supported depth format goes with any format that can be a target; no pairing by bit depth is
// asked for.
Result check_depth_match(uint32_t adapter, Format display, Format target, Format depth) {
  if (check_format(adapter, display, kUsageDepthStencil, depth) != kOk) return kErrNotAvailable;
  return gpu::format_target(togpu(target)) ? kOk : kErrNotAvailable;
}

Result create_device(uint32_t adapter, const PresentParams& p, Device** out) {
  if (!out || adapter >= adapter_count() || !p.window) return kErrInvalidCall;
  *out = nullptr;
  // The context must be open before build, which creates the back buffer's image in it.
  if (!gpu::open(window_native(static_cast<Window*>(p.window)))) return kErrNotAvailable;
  auto* d = new Device;
  if (!d->build(p)) {
    // This drops the only reference, so the destructor frees what build had made and closes the
    // GPU again.
    d->release();
    return kErrOutOfVideoMemory;
  }
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++) d->gamma_[c][i] = static_cast<uint16_t>(i * 257);
  *out = d;
  return kOk;
}

void window_mode(void* window, uint32_t width, uint32_t height, bool windowed) {
  auto* w = static_cast<Window*>(window);
  auto* s = static_cast<SDL_Window*>(window_native(w));
  if (!s) return;
  VideoGuard v;
  if (windowed) {
    // Leaving full screen comes first so that the new size applies to an ordinary window.
    SDL_SetWindowFullscreen(s, 0);
    SDL_SetWindowSize(s, static_cast<int>(width), static_cast<int>(height));
  } else {
    // The size set here is the window's size outside full screen. The desktop variant of full
    // screen keeps the display's own mode, and the present scales the image to it.
    SDL_SetWindowSize(s, static_cast<int>(width), static_cast<int>(height));
    SDL_SetWindowFullscreen(s, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
}

// ---- The device -------------------------------------------------------------

Device::~Device() {
  for (Texture*& t : textures_)
    if (t) t->release(), t = nullptr;
  if (stream_) stream_->release();
  drop_buffers();
  // Slots can be null here, since set_palette_entries fills the gaps below a high palette number
  // with null.
  for (gpu::Image* im : palettes_) gpu::image_destroy(im);
  gpu::close();
}

void Device::drop_buffers() {
  // Unbinds first, so the GPU layer is not left drawing into an image that the releases below may
  // destroy.
  gpu::set_target(nullptr, nullptr);
  // target_ and back_ are often the same surface, but each holds its own reference, so releasing
  // both is balanced. The pointers are cleared so that a second call does nothing.
  for (Surface** s : {&target_, &targetDepth_, &back_, &depth_})
    if (*s) (*s)->release(), *s = nullptr;
}

// Makes the back and depth buffers and sets the starting states, for both a new device and a
// reset. Textures, palettes, transforms and the material are left alone, so they outlive a reset.
// On failure, whatever was already stored in the members is freed by the next drop_buffers.
bool Device::build(const PresentParams& p) {
  drop_buffers();
  params_ = p;
  gpu::Image* im = gpu::image_create(static_cast<int>(p.width), static_cast<int>(p.height), 1, togpu(p.backFormat), true);
  if (!im) return false;
  back_ = new Surface;
  back_->width_ = p.width;
  back_->height_ = p.height;
  back_->format_ = p.backFormat;
  back_->image_ = im;
  back_->target_ = true;
  if (p.autoDepth) {
    gpu::Depth* d = gpu::depth_create(static_cast<int>(p.width), static_cast<int>(p.height), togpu(p.depthFormat));
    if (!d) return false;
    depth_ = new Surface;
    depth_->width_ = p.width;
    depth_->height_ = p.height;
    depth_->format_ = p.depthFormat;
    depth_->depth_ = d;
  }
  target_ = back_;
  // back_ and target_ each count a reference, so set_render_target can drop the target without
  // destroying the back buffer.
  target_->add_ref();
  targetDepth_ = depth_;
  if (targetDepth_) targetDepth_->add_ref();
  gpu::set_target(im, depth_ ? depth_->depth_ : nullptr);
  viewport_ = {0, 0, p.width, p.height, 0.0f, 1.0f};

  // The states a new or reset device starts with.
  std::memset(rs_, 0, sizeof rs_);
  // Depth testing starts on only when the device makes its own depth buffer.
  rs_[kRsZEnable] = p.autoDepth ? kDepthOn : kDepthOff;
  rs_[kRsFillMode] = kFillSolid;
  rs_[kRsShadeMode] = kShadeGouraud;
  rs_[kRsZWriteEnable] = 1;
  rs_[kRsSrcBlend] = kBlendOne;
  rs_[kRsDestBlend] = kBlendZero;
  rs_[kRsCullMode] = kCullCounterClockwise;
  rs_[kRsZFunc] = kCmpLessEqual;
  rs_[kRsAlphaFunc] = kCmpAlways;
  // Fog distances and density live in the integer state array as float bits; fill turns them back
  // with bits_float.
  rs_[kRsFogStart] = float_bits(0.0f);
  rs_[kRsFogEnd] = float_bits(1.0f);
  rs_[kRsFogDensity] = float_bits(1.0f);
  rs_[kRsStencilFail] = rs_[kRsStencilZFail] = rs_[kRsStencilPass] = kStencilKeep;
  rs_[kRsStencilFunc] = kCmpAlways;
  rs_[kRsTextureFactor] = 0xFFFFFFFFu;
  rs_[kRsClipping] = 1;
  rs_[kRsLighting] = 1;
  for (uint32_t s = 0; s < gpu::kStages; s++) {
    uint32_t* t = ts_[s];
    std::memset(t, 0, sizeof ts_[s]);
    // Only the first stage is active at the start: it multiplies the texture by the current colour
    // and takes alpha from the texture. Stages above it stay off until the program sets an
    // operation.
    t[kTsColourOp] = s == 0 ? kOpModulate : kOpDisable;
    t[kTsColourArg1] = kArgTexture;
    t[kTsColourArg2] = kArgCurrent;
    t[kTsAlphaOp] = s == 0 ? kOpSelectArg1 : kOpDisable;
    t[kTsAlphaArg1] = kArgTexture;
    t[kTsAlphaArg2] = kArgCurrent;
    t[kTsTexCoordIndex] = s;
    t[kTsAddressU] = t[kTsAddressV] = kAddrWrap;
    t[kTsMagFilter] = t[kTsMinFilter] = kFilterPoint;
    t[kTsMipFilter] = kFilterNone;
    t[kTsMaxAnisotropy] = 1;
  }
  return true;
}

// The stream is dropped and an open scene is ended; the program has to set its vertex buffer
// again. Surfaces it still holds from back_buffer belong to the old buffers, not the new ones.
Result Device::reset(const PresentParams& p) {
  if (stream_) stream_->release(), stream_ = nullptr;
  inScene_ = false;
  return build(p) ? kOk : kErrOutOfVideoMemory;
}

// The device counts as lost only while no GPU context is open.
Result Device::test_cooperative_level() { return gpu::is_open() ? kOk : kErrDeviceLost; }

void Device::caps(Caps* out) const {
  *out = Caps{};
  const gpu::Limits& l = gpu::limits();
  out->deviceCaps = kDevHardwareRaster | kDevCanRenderWindowed;
  out->textureCaps = kTexAlpha | kTexPerspective;
  out->rasterCaps = kRasterWFog | kRasterLodBias | kRasterZBias | (l.maxAnisotropy > 1 ? kRasterAnisotropy : 0u);
  out->shadeCaps = kShadeColourGouraud | kShadeSpecularGouraud | kShadeAlphaGouraudBlend;
  out->filterCaps = kFilterLinearMip;
  out->addressCaps = kAddressIndependentUV;
  out->caps2 = kCaps2FullScreenGamma;
  // Sets all bits below kBlendSrcAlphaSat, so blend factor n is reported by bit n - 1, for source
  // and destination alike.
  out->srcBlendCaps = out->destBlendCaps = (1u << kBlendSrcAlphaSat) - 1;
  // The operations the shader combines; no bump mapping.
  for (uint32_t op = kOpDisable; op <= kOpBlendCurrentAlpha; op++) out->textureOpCaps |= 1u << (op - 1);
  out->textureOpCaps |= 1u << (kOpDotProduct3 - 1);
  out->maxTextureWidth = out->maxTextureHeight = static_cast<uint32_t>(l.maxTextureSize);
  out->maxTextureRepeat = 8192;
  out->maxAnisotropy = l.maxAnisotropy > 1 ? static_cast<uint32_t>(l.maxAnisotropy) : 1;
  out->maxSimultaneousTextures = gpu::kStages;
  // The draw calls refuse counts above this same value.
  out->maxPrimitiveCount = 0xFFFFF;
  // GL clips in homogeneous space, so the guard band is wide.
  out->guardBand[0] = -16384.0f;
  out->guardBand[1] = -16384.0f;
  out->guardBand[2] = 16384.0f;
  out->guardBand[3] = 16384.0f;
}

uint32_t Device::available_texture_memory() const {
  uint64_t m = gpu::limits().textureMemory;
  // Capped at 4 GiB less 1 MiB, because a plain cast would wrap: 8 GiB would be reported as 0.
  return m > 0xFFF00000u ? 0xFFF00000u : static_cast<uint32_t>(m);
}

// Stores any value unchecked; fill interprets or clamps it at draw time.
Result Device::set_render_state(RenderState s, uint32_t v) {
  if (s >= kRsCount) return kErrInvalidCall;
  rs_[s] = v;
  return kOk;
}

Result Device::set_stage_state(uint32_t stage, StageState s, uint32_t v) {
  if (stage >= gpu::kStages || s >= kTsCount) return kErrInvalidCall;
  ts_[stage][s] = v;
  return kOk;
}

uint32_t Device::stage_state(uint32_t stage, StageState s) const {
  return stage < gpu::kStages && s < kTsCount ? ts_[stage][s] : 0;
}

Result Device::set_transform(Transform t, const float m[16]) {
  if (t >= kTransforms || !m) return kErrInvalidCall;
  std::memcpy(transforms_[t], m, sizeof transforms_[t]);
  return kOk;
}

Result Device::set_material(const float diffuse[4], const float ambient[4]) {
  if (!diffuse || !ambient) return kErrInvalidCall;
  // Diffuse fills the first four floats of material_ and ambient the next four.
  std::memcpy(material_, diffuse, 16);
  std::memcpy(material_ + 4, ambient, 16);
  return kOk;
}

Result Device::set_texture(uint32_t stage, Texture* t) {
  if (stage >= gpu::kStages) return kErrInvalidCall;
  // Taking the new reference before dropping the old one keeps the texture alive when the same one
  // is set again. Null unbinds the stage.
  if (t) t->add_ref();
  if (textures_[stage]) textures_[stage]->release();
  textures_[stage] = t;
  return kOk;
}

// Palettes are 256 x 1 images made on first use. Writing to the current palette's number changes
// what later draws of paletted textures look up, with no call to set_current_palette.
Result Device::set_palette_entries(uint32_t n, const uint8_t entries[1024]) {
  if (!entries || n >= 16384) return kErrInvalidCall;
  if (palettes_.size() <= n) palettes_.resize(n + 1, nullptr);
  if (!palettes_[n]) palettes_[n] = gpu::image_create(256, 1, 1, gpu::kFmtARGB8888, false);
  if (!palettes_[n]) return kErrOutOfVideoMemory;
  // Entries come as r, g, b, a bytes; the image holds b, g, r, a.
  uint8_t bgra[1024];
  for (int i = 0; i < 256; i++) {
    bgra[i * 4] = entries[i * 4 + 2];
    bgra[i * 4 + 1] = entries[i * 4 + 1];
    bgra[i * 4 + 2] = entries[i * 4];
    bgra[i * 4 + 3] = entries[i * 4 + 3];
  }
  return gpu::image_write(palettes_[n], 0, 0, 0, 256, 1, bgra, 1024) ? kOk : kErrInvalidCall;
}

// The number may name a palette that has no entries yet; fill then passes a null palette.
Result Device::set_current_palette(uint32_t n) {
  if (n >= 16384) return kErrInvalidCall;
  palette_ = n;
  return kOk;
}

Result Device::create_texture(uint32_t w, uint32_t h, uint32_t levels, bool target, Format f, Texture** out) {
  if (!out || w == 0 || h == 0) return kErrInvalidCall;
  *out = nullptr;
  gpu::Format g = togpu(f);
  if (g == gpu::kFmtNone || gpu::format_is_depth(g)) return kErrInvalidCall;
  // A target texture has exactly one level, so 0, which asks for the full chain, is refused for it
  // as well.
  if (target && levels != 1) return kErrInvalidCall;
  int most = 1;
  // Counts the halvings of the larger side down to 1: for 256 x 64 that is 8 halvings, so most is
  // 9. A level count of 0, or one above most, gives the full chain.
  for (uint32_t m = w > h ? w : h; m > 1; m >>= 1) most++;
  int n = levels == 0 || static_cast<int>(levels) > most ? most : static_cast<int>(levels);
  gpu::Image* im = gpu::image_create(static_cast<int>(w), static_cast<int>(h), n, g, target);
  if (!im) return kErrOutOfVideoMemory;
  auto* t = new Texture;
  t->image_ = im;
  t->levels_ = static_cast<uint32_t>(n);
  t->format_ = f;
  t->surfaces_ = new Surface*[n];
  for (int i = 0; i < n; i++) {
    auto* s = new Surface;
    s->width_ = static_cast<uint32_t>(gpu::image_width(im, i));
    s->height_ = static_cast<uint32_t>(gpu::image_height(im, i));
    s->format_ = f;
    // Every level names the same image and is told apart by level_. owner_ stops a level's
    // destructor from destroying that shared image.
    s->image_ = im;
    s->level_ = i;
    s->owner_ = t;
    s->target_ = target;
    t->surfaces_[i] = s;
  }
  *out = t;
  return kOk;
}

Result Device::create_depth_surface(uint32_t w, uint32_t h, Format f, Surface** out) {
  if (!out || w == 0 || h == 0) return kErrInvalidCall;
  *out = nullptr;
  // A format that is not a depth format leaves d null, so it fails with the same result as an
  // allocation that did not work.
  gpu::Depth* d = gpu::format_is_depth(togpu(f)) ? gpu::depth_create(static_cast<int>(w), static_cast<int>(h), togpu(f))
                                                 : nullptr;
  if (!d) return kErrInvalidCall;
  auto* s = new Surface;
  s->width_ = w;
  s->height_ = h;
  s->format_ = f;
  s->depth_ = d;
  *out = s;
  return kOk;
}

Result Device::create_vertex_buffer(uint32_t bytes, VertexBuffer** out) {
  if (!out || bytes == 0) return kErrInvalidCall;
  *out = nullptr;
  gpu::Buffer* b = gpu::buffer_create(bytes);
  // The copy starts as zeros, and it is what locks hand out, so earlier contents can still be read
  // through a later lock.
  auto* copy = static_cast<unsigned char*>(std::calloc(bytes, 1));
  if (!b || !copy) {
    gpu::buffer_destroy(b);
    std::free(copy);
    return kErrOutOfVideoMemory;
  }
  auto* v = new VertexBuffer;
  v->buffer_ = b;
  v->copy_ = copy;
  v->size_ = bytes;
  *out = v;
  return kOk;
}

// The caller gets a new reference to the device's own back buffer, whatever the current target is,
// and must release it.
Result Device::back_buffer(Surface** out) {
  if (!out || !back_) return kErrInvalidCall;
  back_->add_ref();
  *out = back_;
  return kOk;
}

Result Device::depth_surface(Surface** out) {
  if (!out) return kErrInvalidCall;
  *out = nullptr;
  if (!depth_) return kErrNotAvailable;
  depth_->add_ref();
  *out = depth_;
  return kOk;
}

Result Device::set_render_target(Surface* colour, Surface* depth) {
  // Only level 0 of a surface made as a target can be drawn to. The depth surface may be larger
  // than the target but not smaller in either direction.
  if (!colour || !colour->target_ || !colour->image_ || colour->level_ != 0) return kErrInvalidCall;
  if (depth && (!depth->depth_ || depth->width_ < colour->width_ || depth->height_ < colour->height_))
    return kErrInvalidCall;
  // New references come before the old ones are dropped, so passing the current target or depth
  // surface again cannot destroy it in between.
  colour->add_ref();
  if (depth) depth->add_ref();
  if (target_) target_->release();
  if (targetDepth_) targetDepth_->release();
  target_ = colour;
  targetDepth_ = depth;
  gpu::set_target(colour->image_, depth ? depth->depth_ : nullptr);
  // A new target resets the viewport to its full size, so a program that wants a smaller one must
  // set it after this call.
  viewport_ = {0, 0, colour->width_, colour->height_, 0.0f, 1.0f};
  return kOk;
}

// The rectangle must lie within the current target; one that sticks out is refused, not cut.
Result Device::set_viewport(const Viewport& v) {
  if (!target_ || v.x + v.width > target_->width_ || v.y + v.height > target_->height_ || v.minZ < 0.0f ||
      v.maxZ > 1.0f || v.minZ > v.maxZ)
    return kErrInvalidCall;
  viewport_ = v;
  return kOk;
}

Result Device::set_vertex_shader(uint32_t fvf) {
  if (fvf != kFvfTex1 && fvf != kFvfTex2) return kErrInvalidCall;
  fvf_ = fvf;
  return kOk;
}

Result Device::set_stream(VertexBuffer* b, uint32_t stride) {
  // As in set_texture, the new reference is taken first so that setting the current buffer again
  // keeps it alive.
  if (b) b->add_ref();
  if (stream_) stream_->release();
  stream_ = b;
  stride_ = stride;
  return kOk;
}

Result Device::begin_scene() {
  if (inScene_) return kErrInvalidCall;
  inScene_ = true;
  return kOk;
}

Result Device::end_scene() {
  if (!inScene_) return kErrInvalidCall;
  inScene_ = false;
  return kOk;
}

// Translates all stored states into one gpu::State for a draw. Many values are only narrowed to a
// byte, not mapped, so the blend, compare, cull, filter, address, operation and argument numbers
// here must match those of the GPU layer.
void Device::fill(gpu::State* s) const {
  gpu::default_state(s);
  s->blend = rs_[kRsAlphaBlendEnable] != 0;
  s->srcBlend = static_cast<uint8_t>(rs_[kRsSrcBlend]);
  s->dstBlend = static_cast<uint8_t>(rs_[kRsDestBlend]);
  s->alphaTest = rs_[kRsAlphaTestEnable] != 0;
  s->alphaFunc = static_cast<uint8_t>(rs_[kRsAlphaFunc]);
  // Clamped before narrowing; a reference of 256 would otherwise become 0.
  s->alphaRef = static_cast<uint8_t>(rs_[kRsAlphaRef] > 255 ? 255 : rs_[kRsAlphaRef]);
  s->depthTest = rs_[kRsZEnable] != kDepthOff;
  s->depthWrite = rs_[kRsZWriteEnable] != 0;
  s->depthFunc = static_cast<uint8_t>(rs_[kRsZFunc]);
  s->depthBias = static_cast<float>(rs_[kRsZBias]);
  s->cull = static_cast<uint8_t>(rs_[kRsCullMode]);
  s->flat = rs_[kRsShadeMode] == kShadeFlat;
  s->specular = rs_[kRsSpecularEnable] != 0;
  s->wireframe = rs_[kRsFillMode] == kFillWireframe;
  s->fog = gpu::kFogNone;
  // Table fog takes its factor from depth by the chosen formula; with no table mode set, the
  // vertex supplies the factor.
  if (rs_[kRsFogEnable]) {
    switch (rs_[kRsFogTableMode]) {
      case kFogExp:
        s->fog = gpu::kFogExp;
        break;
      case kFogExp2:
        s->fog = gpu::kFogExp2;
        break;
      case kFogLinear:
        s->fog = gpu::kFogLinear;
        break;
      default:
        // Pre-transformed vertices bring their own factor, in the
        // specular alpha.
        s->fog = gpu::kFogVertex;
    }
  }
  // The top byte is dropped, leaving 0x00RRGGBB.
  s->fogColour = rs_[kRsFogColour] & 0xFFFFFFu;
  s->fogStart = bits_float(rs_[kRsFogStart]);
  s->fogEnd = bits_float(rs_[kRsFogEnd]);
  s->fogDensity = bits_float(rs_[kRsFogDensity]);
  s->textureFactor = rs_[kRsTextureFactor];
  s->viewport[0] = static_cast<int>(viewport_.x);
  s->viewport[1] = static_cast<int>(viewport_.y);
  s->viewport[2] = static_cast<int>(viewport_.width);
  s->viewport[3] = static_cast<int>(viewport_.height);
  for (uint32_t i = 0; i < gpu::kStages; i++) {
    const uint32_t* t = ts_[i];
    gpu::Stage& g = s->stages[i];
    g.colorOp = static_cast<uint8_t>(t[kTsColourOp]);
    g.colorArg1 = static_cast<uint8_t>(t[kTsColourArg1]);
    g.colorArg2 = static_cast<uint8_t>(t[kTsColourArg2]);
    g.alphaOp = static_cast<uint8_t>(t[kTsAlphaOp]);
    g.alphaArg1 = static_cast<uint8_t>(t[kTsAlphaArg1]);
    g.alphaArg2 = static_cast<uint8_t>(t[kTsAlphaArg2]);
    g.minFilter = static_cast<uint8_t>(t[kTsMinFilter]);
    g.magFilter = static_cast<uint8_t>(t[kTsMagFilter]);
    g.mipFilter = static_cast<uint8_t>(t[kTsMipFilter]);
    g.addressU = static_cast<uint8_t>(t[kTsAddressU]);
    g.addressV = static_cast<uint8_t>(t[kTsAddressV]);
    // Keeps the lowest bit, choosing between two coordinate sets: index 2 reads set 0 and index 3
    // reads set 1.
    g.texCoord = static_cast<uint8_t>(t[kTsTexCoordIndex] & 1);
    g.anisotropy = static_cast<uint8_t>(t[kTsMaxAnisotropy] > 16 ? 16 : t[kTsMaxAnisotropy]);
    g.lodBias = bits_float(t[kTsMipLodBias]);
    g.image = textures_[i] ? textures_[i]->image_ : nullptr;
    g.palette = nullptr;
    // Only paletted textures get a palette, and all stages share the current one. The size check
    // covers a current palette number beyond any that was filled.
    if (g.image && gpu::image_format(g.image) == gpu::kFmtP8 && palette_ < palettes_.size())
      g.palette = palettes_[palette_];
  }
}

Result Device::draw_primitive(Primitive p, uint32_t start, uint32_t count) {
  // The flush must come before the draw, or the GPU buffer would still hold the vertices from
  // before the last lock. count is in primitives, not vertices.
  if (!stream_ || count == 0 || count > 0xFFFFF || !stream_->flush()) return kErrInvalidCall;
  gpu::State s;
  fill(&s);
  return gpu::draw(s, static_cast<gpu::Primitive>(p), stream_->buffer_, static_cast<int>(stride_),
                   static_cast<int>(start), static_cast<int>(count))
             ? kOk
             : kErrInvalidCall;
}

// Draws from caller memory and leaves the bound stream as it is. The vertex count is worked out
// from the primitive type and count; the null index pointer means the vertices are taken in order.
Result Device::draw_primitive_up(Primitive p, uint32_t count, const void* data, uint32_t stride) {
  if (count == 0 || count > 0xFFFFF) return kErrInvalidCall;
  gpu::State s;
  fill(&s);
  int n = gpu::primitive_vertices(static_cast<gpu::Primitive>(p), static_cast<int>(count));
  return gpu::draw_memory(s, static_cast<gpu::Primitive>(p), data, static_cast<int>(stride), n, nullptr,
                          static_cast<int>(count))
             ? kOk
             : kErrInvalidCall;
}

Result Device::draw_indexed_primitive_up(Primitive p, uint32_t vertices, uint32_t count, const uint16_t* indices,
                                         const void* data, uint32_t stride) {
  // 16-bit indices reach vertices 0 to 65535, hence the limit of 65536.
  if (count == 0 || count > 0xFFFFF || vertices == 0 || vertices > 65536) return kErrInvalidCall;
  gpu::State s;
  fill(&s);
  return gpu::draw_memory(s, static_cast<gpu::Primitive>(p), data, static_cast<int>(stride),
                          static_cast<int>(vertices), indices, static_cast<int>(count))
             ? kOk
             : kErrInvalidCall;
}

// Clears part or all of the current target. The last parameter has no name and is ignored.
Result Device::clear(const Rect* r, uint32_t flags, uint32_t colour, float z, uint32_t) {
  if (!target_) return kErrInvalidCall;
  int rect[4] = {0, 0, static_cast<int>(target_->width_), static_cast<int>(target_->height_)};
  if (r) {
    int l = r->left < 0 ? 0 : r->left, t = r->top < 0 ? 0 : r->top;
    int rr = r->right > rect[2] ? rect[2] : r->right, b = r->bottom > rect[3] ? rect[3] : r->bottom;
    // The rectangle is cut to the target, unlike in set_viewport, and one that falls wholly
    // outside succeeds with nothing to do. On a 640 x 480 target, left -10, top 20, right 100,
    // bottom 500 becomes x 0, y 20, width 100, height 460.
    if (rr <= l || b <= t) return kOk;
    rect[0] = l;
    rect[1] = t;
    rect[2] = rr - l;
    rect[3] = b - t;
  }
  if ((flags & kClearZ) && !targetDepth_) return kErrInvalidCall;
  uint32_t what = ((flags & kClearTarget) ? gpu::kClearColour : 0u) | ((flags & kClearZ) ? gpu::kClearDepth : 0u);
  gpu::clear(rect, what, colour, z);
  return kOk;
}

// Shows the back buffer even when another surface is the current target.
Result Device::present() {
  if (!back_) return kErrInvalidCall;
  return gpu::present(back_->image_) ? kOk : kErrDeviceLost;
}

void Device::gamma_ramp(uint16_t out[3][256]) const { std::memcpy(out, gamma_, sizeof gamma_); }

// Always stored, so gamma_ramp returns what was set even when the display does not take it. The
// result of the SDL call is not reported.
void Device::set_gamma_ramp(const uint16_t ramp[3][256]) {
  std::memcpy(gamma_, ramp, sizeof gamma_);
  // The display takes it in full screen; a display without gamma ramps
  // (the offscreen one) keeps only the device's copy.
  auto* s = static_cast<SDL_Window*>(window_native(static_cast<Window*>(params_.window)));
  if (!s || params_.windowed) return;
  VideoGuard v;
  SDL_SetWindowGammaRamp(s, gamma_[0], gamma_[1], gamma_[2]);
}

}  // namespace plat::d3d8
