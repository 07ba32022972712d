// Render targets: the back buffer and the extra targets that are also
// textures, the lock of the current target under the host's display lock,
// and rectangles copied in and out.
#include <cstring>

#include "dx8/dx8.h"

namespace dx8 {

namespace {

// Does nothing when the host has supplied no display lock, so callers need not test for one. Each
// call with 1 needs a later call with 0.
void displaylock(int32_t enter) {
  if (g.hasHost && g.host.displaylock) g.host.displaylock(enter);
}

// Replaces the surface a slot holds, with the slot owning one reference. The new surface gains its
// reference before the old one loses its own, so storing the surface already held cannot drop its
// count to zero on the way.
void keep(d3d::Surface** slot, d3d::Surface* s) {
  if (s) s->add_ref();
  if (*slot) (*slot)->release();
  *slot = s;
}

// Codes other than the two named, including PixelCode's 0 for an unlisted format, count as 2
// bytes.
int32_t bytesper(uint32_t code) { return code == BRAXEL_kFormat8888 ? 4 : code == BRAXEL_kFormat888 ? 3 : 2; }

}  // namespace

// Formats that differ only in having alpha share one code at 32 bits, but 555 and 1555 stay apart.
// Formats outside the list give 0.
uint32_t PixelCode(d3d::Format f) {
  switch (f) {
    case d3d::kFmtX8R8G8B8:
    case d3d::kFmtA8R8G8B8:
      return BRAXEL_kFormat8888;
    case d3d::kFmtR8G8B8:
      return BRAXEL_kFormat888;
    case d3d::kFmtR5G6B5:
      return BRAXEL_kFormat565;
    case d3d::kFmtX1R5G5B5:
      return BRAXEL_kFormatX555;
    case d3d::kFmtA1R5G5B5:
      return BRAXEL_kFormat1555;
    case d3d::kFmtA4R4G4B4:
      return BRAXEL_kFormat4444;
    default:
      return 0;
  }
}

namespace {

// Copies a rectangle between the current target and a buffer; the
// rectangle must lie inside the target and the buffer's pitch hold a row.
int32_t transfer(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer, int32_t pitch, bool read) {
  if (!buffer || x < 0 || y < 0 || w <= 0 || h <= 0 || pitch < 0) return 0;
  // From here every way out goes through UnlockWindow, which also ends the host's display lock and
  // begins the scene again.
  BraxelLock* l = LockWindow();
  if (!l) return 0;
  int32_t bpp = bytesper(l->format);
  int32_t row = w * bpp;
  // Both operands are known to be non-negative, so the unsigned sum cannot wrap: even 2147483647 +
  // 2147483647 = 4294967294 still fits in 32 bits and is refused as too large.
  if (static_cast<uint32_t>(x) + static_cast<uint32_t>(w) > l->width ||
      static_cast<uint32_t>(y) + static_cast<uint32_t>(h) > l->height || (pitch && pitch < row)) {
    UnlockWindow();
    return 0;
  }
  // A pitch of 0 means the buffer's rows are packed with no gap.
  int32_t step = pitch ? pitch : row;
  // With x = 10, y = 2, a pitch of 2560 and 4 bytes a pixel, the copy starts at 2 * 2560 + 10 * 4
  // = 5160 bytes.
  auto* t = static_cast<uint8_t*>(l->pixels) + static_cast<intptr_t>(y) * l->pitch + x * bpp;
  auto* b = static_cast<uint8_t*>(buffer);
  // Rows are copied one at a time because the surface's pitch and the buffer's step may differ;
  // bytes beyond a row are left alone on both sides.
  for (int32_t r = 0; r < h; r++) {
    if (read)
      Copy(b, t, static_cast<size_t>(row));
    else
      Copy(t, b, static_cast<size_t>(row));
    t += l->pitch;
    b += step;
  }
  return UnlockWindow();
}

}  // namespace

// A handle is the address of the record inside a slot, so it is compared with the live slots and
// never followed. A destroyed slot has no texture and no longer matches.
ExtraTarget* FindExtra(BraxelTexture h) {
  for (int32_t i = kFirstExtraTarget; i < kFirstExtraTarget + g.extraCount && i < kMaxTargets; i++)
    if (g.extra[i].texture && reinterpret_cast<BraxelTexture>(&g.extra[i].record) == h) return &g.extra[i];
  return nullptr;
}

void DestroyExtraTargets() {
  // Walks all the slots up to kMaxTargets, whatever extraCount says; empty ones pass through
  // unharmed.
  for (int32_t i = kFirstExtraTarget; i < kMaxTargets; i++) {
    ExtraTarget& e = g.extra[i];
    // A stage must let go of the texture before its reference is released here.
    if (g.device)
      for (uint32_t s = 0; s < plat::gpu::kStages; s++)
        if (e.texture && g.device->texture(s) == e.texture) g.device->set_texture(s, nullptr);
    if (e.depth) e.depth->release();
    if (e.texture) e.texture->release();
    e = ExtraTarget{};
  }
  g.extraCount = 0;
}

// Makes a window the current target: 2 is the back buffer, and kFirstExtraTarget upwards are the
// created ones. Returns 1 on success and 0 when the index is refused or the device fails.
int32_t SelectWindow(int32_t index) {
  if (!g.device) return 0;
  if (index == g.targetIndex && !g.depthOnlyClear) return 1;
  Record(BRAXEL_WINDOW, 0, index);
  g.depthOnlyClear = false;
  // These two indices bind no new surface. They only raise the flag, and the target selected
  // before stays current; selecting that target again clears the flag and returns at the test
  // below.
  if (index == 3 || index == 5) {
    g.depthOnlyClear = true;
    return 1;
  }
  if (index == g.targetIndex) return 1;
  if (index <= 1) return 0;
  d3d::Surface* colour = nullptr;
  d3d::Surface* depth = nullptr;
  bool levelref = false;
  if (index == 2) {
    colour = g.backBuffer;
    depth = g.depthSurface;
  } else if (index >= 4 && index <= 7) {
    return 0;  // slots without a surface
  } else if (index >= kFirstExtraTarget && index < kFirstExtraTarget + g.extraCount && index < kMaxTargets &&
             g.extra[index].texture) {
    colour = g.extra[index].texture->level(0);
    levelref = true;
    depth = g.extra[index].depth;
  } else {
    return 0;
  }
  // With keepDepth set, the depth surface in use is carried over to the new target in place of the
  // target's own.
  if (g.keepDepth) depth = g.targetDepth;
  // The target is changed between scenes, so the scene is closed here and opened again below, also
  // when the change fails.
  EndScene();
  d3d::Result r = colour ? g.device->set_render_target(colour, depth) : d3d::kErrInvalidCall;
  // The recorded target changes only once the device has accepted it, so after a failure the old
  // surfaces and index still stand.
  if (r == d3d::kOk) {
    keep(&g.target, colour);
    keep(&g.targetDepth, depth);
    g.targetIndex = index;
  }
  // level(0) handed over a reference of its own, and keep has taken another for the slot. The back
  // buffer came without one and must not be released here.
  if (levelref) colour->release();
  BeginScene();
  return r == d3d::kOk ? 1 : 0;
}

// Locks the current target and describes it in g.lock, which stays filled until UnlockWindow.
// Extra targets are refused, so the rectangle copies do not work on them either.
BraxelLock* LockWindow() {
  if (!g.target || g.targetIndex == 1 || g.targetIndex == 3 || g.targetIndex >= kFirstExtraTarget) return nullptr;
  // One lock at a time: an earlier one is ended first, which also pairs its display lock.
  if (g.locked) UnlockWindow();
  EndScene();
  displaylock(1);
  d3d::Locked l;
  if (g.target->lock(&l, nullptr, false) != d3d::kOk) {
    displaylock(0);
    return nullptr;
  }
  g.lock.pixels = l.bits;
  g.lock.pitch = l.pitch;
  g.lock.format = PixelCode(g.target->format());
  g.lock.width = g.target->width();
  g.lock.height = g.target->height();
  // Remembered separately so that the unlock reaches this surface even if another target is
  // selected meanwhile.
  g.lockedSurface = g.target;
  g.locked = true;
  return &g.lock;
}

int32_t UnlockWindow() {
  // Unlocking with nothing locked counts as success, so callers may call this freely.
  if (!g.locked) return 1;
  // When the device refuses, the lock's record and the display lock are left as they are, and a
  // later call can try again.
  if (g.lockedSurface->unlock() != d3d::kOk) return 0;
  g.lock = BraxelLock{};
  g.locked = false;
  g.lockedSurface = nullptr;
  displaylock(0);
  BeginScene();
  return 1;
}

}  // namespace dx8

using namespace dx8;

DX8_EXPORT int32_t BRAXEL_window(int32_t index) { return SelectWindow(index); }

DX8_EXPORT BraxelLock* BRAXEL_lockwindow() { return LockWindow(); }

DX8_EXPORT int32_t BRAXEL_unlockwindow(BraxelLock*) { return UnlockWindow(); }

DX8_EXPORT int32_t BRAXEL_readrect_pitch(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer, int32_t pitch) {
  return transfer(x, y, w, h, buffer, pitch, true);
}
DX8_EXPORT int32_t BRAXEL_writerect_pitch(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer, int32_t pitch) {
  return transfer(x, y, w, h, buffer, pitch, false);
}
DX8_EXPORT int32_t BRAXEL_readrect(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer) {
  return transfer(x, y, w, h, buffer, 0, true);
}
DX8_EXPORT int32_t BRAXEL_writerect(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer) {
  return transfer(x, y, w, h, buffer, 0, false);
}

// Creates a texture that can be drawn to and returns its window index, or 0. Flag 1 takes the back
// buffer's format and ignores the format argument; flag 2 leaves out the depth surface.
DX8_EXPORT int32_t BRAXEL_createwindow(int32_t width, int32_t height, int32_t format, int32_t flags) {
  if (!g.device || g.extraCount >= kMaxTargets - kFirstExtraTarget || !g.info.word[32] || width <= 0 || height <= 0)
    return 0;
  d3d::Format f, depth;
  int32_t index = format;
  if (flags & 1) {
    f = g.params.backFormat;
    index = static_cast<int32_t>(PixelCode(f));
    depth = g.params.autoDepth ? g.params.depthFormat : d3d::kFmtD16;
  } else {
    if (format < 0 || format >= BRAXEL_kFormatCount) return 0;
    f = kIndexFormat[format];
    depth = d3d::kFmtD16;
  }
  bool withdepth = !(flags & 2);
  d3d::Format display = g.params.backFormat;
  // Both formats are checked before anything is created, so these refusals have nothing to undo.
  if (d3d::check_format(g.adapter, display, d3d::kUsageTargetTexture, f) != d3d::kOk) return 0;
  if (withdepth && d3d::check_format(g.adapter, display, d3d::kUsageDepthStencil, depth) != d3d::kOk) return 0;
  d3d::Texture* t = nullptr;
  if (g.device->create_texture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, true, f, &t) != d3d::kOk)
    return 0;
  int32_t slot = kFirstExtraTarget + g.extraCount;
  ExtraTarget& e = g.extra[slot];
  e.texture = t;
  if (withdepth &&
      g.device->create_depth_surface(static_cast<uint32_t>(width), static_cast<uint32_t>(height), depth, &e.depth) !=
          d3d::kOk) {
    // extraCount has not been raised yet, so clearing the slot is enough to leave it free for the
    // next call.
    t->release();
    e = ExtraTarget{};
    return 0;
  }
  // The record lets SetTexture treat the target as an ordinary texture. It lies inside the slot
  // and is not linked into g.textures, so BRAXEL_tfree and the uploads do not find it.
  Texture& r = e.record;
  r.width = width;
  r.height = height;
  r.format = static_cast<uint32_t>(index);
  r.levels = 1;
  r.bytesPerTexel = static_cast<uint32_t>(BRAXEL_FormatBytes(index));
  r.d3dFormat = f;
  r.state = 2;
  r.texture = t;
  r.palette = kNoPalette;
  g.extraCount++;
  return slot;
}

DX8_EXPORT int32_t BRAXEL_destroywindow(int32_t index) {
  if (!g.device || index < kFirstExtraTarget || index >= kFirstExtraTarget + g.extraCount || index >= kMaxTargets)
    return 0;
  ExtraTarget& e = g.extra[index];
  if (!e.texture) return 0;
  // The back buffer is selected first, so that the current target is not the one being released.
  if (g.targetIndex == index) SelectWindow(2);
  for (uint32_t s = 0; s < plat::gpu::kStages; s++)
    if (g.device->texture(s) == e.texture) g.device->set_texture(s, nullptr);
  if (e.depth) e.depth->release();
  e.texture->release();
  // extraCount is left unchanged: lowering it would put the highest slot out of range while it may
  // still be live.
  e = ExtraTarget{};
  return 1;
}

DX8_EXPORT BraxelTexture BRAXEL_getwindowtexture(int32_t index) {
  if (index < kFirstExtraTarget || index >= kMaxTargets || !g.extra[index].texture) return 0;
  return reinterpret_cast<BraxelTexture>(&g.extra[index].record);
}
