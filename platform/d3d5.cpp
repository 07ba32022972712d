/*
 * Provides a Direct3D 5 style device on top of ddraw surfaces and the gpu layer. Render states are
 * merely stored when set; each draw turns them into a gpu::State. A draw checks its arguments and
 * the scene flag, then bind opens the GPU if needed and selects the target, fill translates the
 * states and uploads a changed texture, and the gpu layer draws. Textures live in surfaces with a
 * GPU copy beside them, which a dirty flag keeps in step. GPU images are never destroyed directly:
 * they go to a shared list that collect empties on the drawing thread.
 */
#include "platform/d3d5.h"

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window.h"

namespace plat::d3d5 {

namespace {

// One texture known to a device. A null surface marks a free slot. The entry owns its two images
// but not the surface, and starts dirty so that the first draw uploads it.
struct TextureEntry {
  ddraw::Surface* surface = nullptr;
  gpu::Image* image = nullptr;
  gpu::Image* palette = nullptr;
  bool dirty = true;
  int width = 0, height = 0;
  gpu::Format format = gpu::kFmtNone;
};

// Texture images are made on the drawing thread; one released on another
// thread (a mode set on the window thread) waits there for the next draw.
std::thread::id glthread;
// Guards grave, which releasing threads add to and the drawing thread empties.
std::mutex gravelock;
std::vector<gpu::Image*> grave;

// Only queues the image, so the caller must drop its own pointer.
void destroy(gpu::Image* image) {
  if (!image) return;
  std::lock_guard<std::mutex> g(gravelock);
  grave.push_back(image);
}

gpu::Format gpuformat(const ddraw::PixelFormat& f) {
  switch (f.bits) {
    case 8:
      // Eight bits with any colour mask would be a direct-colour format, which is not supported;
      // without masks the texels are palette indices.
      return f.red | f.green | f.blue ? gpu::kFmtNone : gpu::kFmtP8;
    case 16:
      if (f.alpha == 0x8000) return gpu::kFmtARGB1555;
      if (f.alpha == 0xF000) return gpu::kFmtARGB4444;
      // A green mask of 0x7E0 is six bits wide and means 5-6-5. Any other 16-bit layout without a
      // known alpha mask is taken as 5-5-5.
      return f.green == 0x7E0 ? gpu::kFmtRGB565 : gpu::kFmtXRGB1555;
    case 24:
      return gpu::kFmtRGB888;
    case 32:
      return f.alpha ? gpu::kFmtARGB8888 : gpu::kFmtXRGB8888;
    default:
      return gpu::kFmtNone;
  }
}

}  // namespace

// The surfaces, the window and dd are borrowed; releasing the device leaves them alone.
struct Device {
  ddraw::DirectDraw* dd = nullptr;
  DeviceType type{};
  ddraw::Surface* target = nullptr;
  ddraw::Surface* depth = nullptr;
  Window* window = nullptr;
  bool inScene = false;
  // Raw 32-bit values indexed by state number; states that are floats hold their bit pattern.
  uint32_t rs[kRsCount] = {};
  int viewport[4] = {};  // no width: the whole target
  std::vector<TextureEntry> textures;  // handle n is entry n - 1
};

bool available(ddraw::DirectDraw* dd) { return dd != nullptr; }

void describe(ddraw::DirectDraw* dd, DeviceType type, DeviceDesc* hardware, DeviceDesc* emulation) {
  // Starts as zeros, so without a DirectDraw object no 3D hardware is reported.
  ddraw::DeviceCaps caps{};
  if (dd) ddraw::device_caps(dd, &caps);
  DeviceDesc d{};
  d.valid = true;
  d.depthBits = kDepth16 | kDepth24 | kDepth32;
  d.depthCaps = 0xFF;
  d.textureWrap = d.textureClamp = true;
  d.blendSrcAlpha = d.blendInvSrcAlpha = true;
  d.filterLinear = true;
  d.rasterFog = true;
  if (hardware) {
    *hardware = d;
    // Hardware is valid only when the caller asks for that type and the display has 3D; the other
    // fields are filled in regardless.
    hardware->valid = type == kHardware && caps.threed;
  }
  if (emulation) {
    *emulation = d;
    // The ramp device shades through a palette ramp: no blending.
    if (type == kRamp) emulation->blendSrcAlpha = emulation->blendInvSrcAlpha = false;
    emulation->depthBits = kDepth16;
  }
}

// Writes at most max formats to out and returns how many were written.
int texture_formats(DeviceType type, TextureFormat* out, int max) {
  static const TextureFormat kAll[] = {
      {{8, 0, 0, 0, 0}, 8},
      {{16, 0x7C00, 0x3E0, 0x1F, 0x8000}, 0},
      {{16, 0x7C00, 0x3E0, 0x1F, 0}, 0},
      {{16, 0xF800, 0x7E0, 0x1F, 0}, 0},
      {{24, 0xFF0000, 0xFF00, 0xFF, 0}, 0},
      {{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 0},
      {{16, 0xF00, 0xF0, 0xF, 0xF000}, 0},
  };
  // The ramp device samples paletted and 5-5-5 texels only.
  const int n = type == kRamp ? 3 : int(sizeof kAll / sizeof kAll[0]);
  int k = 0;
  for (int i = 0; i < n && k < max; i++) {
    // Entry 1 is 5-5-5 with an alpha bit. The ramp device thus gets entries 0 and 2, two formats
    // in all.
    if (type == kRamp && i == 1) continue;
    out[k++] = kAll[i];
  }
  return k;
}

Result create_device(ddraw::DirectDraw* dd, DeviceType type, ddraw::Surface* target, ddraw::Surface* depth,
                     Window* window, Device** out) {
  if (!out) return kErrInvalid;
  *out = nullptr;
  if (!dd) return kErrNoDirect3D;
  if (!target) return kErrInvalid;
  ddraw::SurfaceDesc td{};
  ddraw::surface_desc(target, &td, nullptr);
  // The target must be made for 3D and have a direct-colour format; a paletted one is refused.
  if (!(td.caps & ddraw::kCaps3DDevice) || gpuformat(td.format) == gpu::kFmtNone || td.format.bits == 8)
    return kErrInvalid;
  if (depth) {
    ddraw::SurfaceDesc zd{};
    ddraw::surface_desc(depth, &zd, nullptr);
    // The depth buffer must match the target's size exactly.
    if (!(zd.caps & ddraw::kCapsZBuffer) || zd.width != td.width || zd.height != td.height) return kErrInvalid;
  }
  auto* d = new Device;
  d->dd = dd, d->type = type, d->target = target, d->depth = depth, d->window = window;
  d->rs[kRsTextureAddress] = d3d8::kAddrWrap;
  d->rs[kRsTexturePerspective] = 1;
  // Depth testing starts enabled only if there is a depth buffer to test against.
  d->rs[kRsZEnable] = depth ? 1 : 0;
  d->rs[kRsFillMode] = d3d8::kFillSolid;
  d->rs[kRsShadeMode] = d3d8::kShadeGouraud;
  d->rs[kRsZWriteEnable] = 1;
  d->rs[kRsTextureMag] = d->rs[kRsTextureMin] = d3d8::kFilterPoint;
  d->rs[kRsSrcBlend] = d3d8::kBlendOne;
  d->rs[kRsDestBlend] = d3d8::kBlendZero;
  d->rs[kRsTextureMapBlend] = kMapBlendModulate;
  d->rs[kRsCullMode] = d3d8::kCullCounterClockwise;
  d->rs[kRsZFunc] = d3d8::kCmpLessEqual;
  d->rs[kRsAlphaFunc] = d3d8::kCmpAlways;
  // Float state: 1.0f is stored as 0x3F800000, and fill turns it back.
  d->rs[kRsFogEnd] = d3d8::float_bits(1.0f);
  *out = d;
  return kOk;
}

// The images go to the shared list first. If this is the drawing thread, collect destroys them at
// once; otherwise they wait for a later call there.
void device_release(Device* d) {
  if (!d) return;
  for (TextureEntry& t : d->textures) {
    destroy(t.image);
    destroy(t.palette);
  }
  delete d;
  collect();
}

void collect() {
  if (!gpu::is_open() || std::this_thread::get_id() != glthread) return;
  std::lock_guard<std::mutex> g(gravelock);
  for (gpu::Image* i : grave) gpu::image_destroy(i);
  grave.clear();
}

DeviceType device_type(const Device* d) { return d->type; }

// Handle 0 means no texture. Other handles must name a slot in use; the range test comes first
// because the next line indexes the list with value - 1.
Result set_render_state(Device* d, RenderState s, uint32_t value) {
  if (!d || s >= kRsCount) return kErrInvalid;
  if (s == kRsTextureHandle && value > d->textures.size()) return kErrInvalid;
  if (s == kRsTextureHandle && value && !d->textures[value - 1].surface) return kErrInvalid;
  // Without the capability the device refuses to antialias.
  if (s == kRsAntialias && value) return kErrInvalid;
  d->rs[s] = value;
  return kOk;
}

uint32_t render_state(const Device* d, RenderState s) { return d && s < kRsCount ? d->rs[s] : 0; }

// A scene is only a flag here: draws demand it, while clear works without it.
Result begin_scene(Device* d) {
  if (!d) return kErrInvalid;
  if (d->inScene) return kErrInScene;
  d->inScene = true;
  return kOk;
}

Result end_scene(Device* d) {
  if (!d) return kErrInvalid;
  if (!d->inScene) return kErrNotInScene;
  d->inScene = false;
  return kOk;
}

bool in_scene(const Device* d) { return d && d->inScene; }

namespace {

// Opens the GPU side on the drawing thread and points drawing at the
// target; false when the target cannot be drawn now.
bool bind(Device* d, int* width, int* height) {
  // Surfaces can be lost at any time, so this is asked before every draw and clear; callers report
  // kErrSurfaceLost.
  if (ddraw::is_lost(d->target) || (d->depth && ddraw::is_lost(d->depth))) return false;
  if (!gpu::is_open() && (!d->window || !gpu::open(window_native(d->window)))) return false;
  // Must precede collect, which does nothing unless the calling thread is the recorded one.
  glthread = std::this_thread::get_id();
  collect();
  gpu::Image* colour = ddraw::surface_target(d->target);
  if (!colour) return false;
  gpu::set_target(colour, d->depth ? ddraw::surface_depth(d->depth) : nullptr);
  *width = gpu::image_width(colour, 0);
  *height = gpu::image_height(colour, 0);
  return true;
}

// Uploads a texture whose texels or palette changed since its last draw.
gpu::Image* upload(TextureEntry& t) {
  // A failure below leaves dirty set, so the next draw tries again; meanwhile fill draws without
  // the texture.
  if (!t.dirty) return t.image;
  if (!t.image) t.image = gpu::image_create(t.width, t.height, 1, t.format, false);
  if (!t.image) return nullptr;
  void* pixels = nullptr;
  int32_t pitch = 0;
  if (ddraw::lock(t.surface, &pixels, &pitch) != ddraw::kOk) return nullptr;
  gpu::image_write(t.image, 0, 0, 0, t.width, t.height, pixels, size_t(pitch));
  ddraw::unlock(t.surface);
  if (t.format == gpu::kFmtP8) {
    uint32_t entries[256] = {};
    if (ddraw::Palette* p = ddraw::surface_palette(t.surface)) ddraw::palette_get(p, 0, 256, entries);
    // Palette entries carry no alpha of their own here, so all are made opaque. With no palette
    // attached they are still zero and become opaque black, 0xFF000000.
    for (uint32_t& e : entries) e |= 0xFF000000u;
    if (!t.palette) t.palette = gpu::image_create(256, 1, 1, gpu::kFmtARGB8888, false);
    if (t.palette) gpu::image_write(t.palette, 0, 0, 0, 256, 1, entries, sizeof entries);
  }
  t.dirty = false;
  return t.image;
}

// Starts from the gpu layer's defaults and overrides what the render states cover.
void fill(Device* d, gpu::State* s, int width, int height) {
  const uint32_t* rs = d->rs;
  gpu::default_state(s);
  s->blend = rs[kRsBlendEnable] != 0;
  s->srcBlend = uint8_t(rs[kRsSrcBlend]);
  s->dstBlend = uint8_t(rs[kRsDestBlend]);
  s->alphaTest = rs[kRsAlphaTestEnable] != 0;
  s->alphaFunc = uint8_t(rs[kRsAlphaFunc]);
  // Clamped before narrowing; otherwise 256 would wrap to 0.
  s->alphaRef = uint8_t(rs[kRsAlphaRef] > 255 ? 255 : rs[kRsAlphaRef]);
  const bool depth = d->depth != nullptr;
  // Without a depth buffer both test and write stay off, whatever the states say.
  s->depthTest = depth && rs[kRsZEnable] != 0;
  s->depthWrite = depth && rs[kRsZWriteEnable] != 0;
  s->depthFunc = uint8_t(rs[kRsZFunc]);
  s->cull = uint8_t(rs[kRsCullMode]);
  s->flat = rs[kRsShadeMode] == d3d8::kShadeFlat;
  s->specular = rs[kRsSpecularEnable] != 0;
  s->wireframe = rs[kRsFillMode] == d3d8::kFillWireframe;
  s->fog = rs[kRsFogEnable] ? gpu::kFogVertex : gpu::kFogNone;
  s->fogColour = rs[kRsFogColour] & 0xFFFFFFu;
  s->fogStart = d3d8::bits_float(rs[kRsFogStart]);
  s->fogEnd = d3d8::bits_float(rs[kRsFogEnd]);
  s->viewport[0] = s->viewport[1] = 0;
  s->viewport[2] = width;
  s->viewport[3] = height;
  if (d->viewport[2] > 0) {
    // Clips the viewport to the target. On a target 640 wide, x -10 with width 100 becomes 0 with
    // width 90; x 700 gives 640 - 700 = -60, which is then raised to 0.
    const int x0 = d->viewport[0] > 0 ? d->viewport[0] : 0, y0 = d->viewport[1] > 0 ? d->viewport[1] : 0;
    const int x1 = d->viewport[0] + d->viewport[2], y1 = d->viewport[1] + d->viewport[3];
    s->viewport[0] = x0;
    s->viewport[1] = y0;
    s->viewport[2] = (x1 < width ? x1 : width) - x0;
    s->viewport[3] = (y1 < height ? y1 : height) - y0;
    if (s->viewport[2] < 0) s->viewport[2] = 0;
    if (s->viewport[3] < 0) s->viewport[3] = 0;
  }
  gpu::Stage& t = s->stages[0];
  gpu::Image* image = nullptr;
  const gpu::Image* palette = nullptr;
  if (uint32_t h = rs[kRsTextureHandle]; h && h <= d->textures.size()) {
    image = upload(d->textures[h - 1]);
    // Read after upload, which creates the palette image on first use.
    palette = d->textures[h - 1].palette;
  }
  t.image = image;
  t.palette = palette;
  t.colorArg1 = t.alphaArg1 = d3d8::kArgTexture;
  t.colorArg2 = t.alphaArg2 = d3d8::kArgDiffuse;
  // Without a texture only the vertex colour counts. Decal takes colour and alpha from the
  // texture, modulate multiplies the colours but takes the texture's alpha, and other modes
  // multiply both.
  if (!image) {
    t.colorOp = t.alphaOp = d3d8::kOpSelectArg2;
  } else if (rs[kRsTextureMapBlend] == kMapBlendDecal) {
    t.colorOp = t.alphaOp = d3d8::kOpSelectArg1;
  } else if (rs[kRsTextureMapBlend] == kMapBlendModulate) {
    t.colorOp = d3d8::kOpModulate;
    t.alphaOp = d3d8::kOpSelectArg1;
  } else {
    t.colorOp = t.alphaOp = d3d8::kOpModulate;
  }
  t.magFilter = uint8_t(rs[kRsTextureMag]);
  t.minFilter = uint8_t(rs[kRsTextureMin]);
  t.mipFilter = 0;
  // One state serves both directions.
  t.addressU = t.addressV = uint8_t(rs[kRsTextureAddress]);
  s->stages[1].colorOp = s->stages[1].alphaOp = d3d8::kOpDisable;
}

}  // namespace

Result draw_indexed(Device* d, gpu::Primitive p, const void* vertices, int vertexCount, const uint16_t* indices,
                    int indexCount) {
  if (!d || !vertices || vertexCount <= 0) return kErrInvalid;
  if (!d->inScene) return kErrNotInScene;
  // Without indices the vertices are used in order, so their count decides. Seven in a triangle
  // list make 7 / 3 = 2 triangles and the last is left over; four in a strip make 4 - 2 = 2.
  int n = indices ? indexCount : vertexCount;
  int primitives = 0;
  switch (p) {
    case gpu::kPoints: primitives = n; break;
    case gpu::kLines: primitives = n / 2; break;
    case gpu::kLineStrip: primitives = n - 1; break;
    case gpu::kTriangles: primitives = n / 3; break;
    case gpu::kTriangleStrip:
    case gpu::kTriangleFan: primitives = n - 2; break;
  }
  // Also catches a zero or negative index count and strips too short for one primitive.
  if (primitives <= 0) return kErrInvalid;
  // An index at or past vertexCount would read beyond the caller's vertices, so the whole draw is
  // refused before the GPU is touched.
  if (indices)
    for (int i = 0; i < indexCount; i++)
      if (indices[i] >= vertexCount) return kErrInvalid;
  int w = 0, h = 0;
  if (!bind(d, &w, &h)) return kErrSurfaceLost;
  gpu::State s;
  fill(d, &s, w, h);
  return gpu::draw_memory(s, p, vertices, 32, vertexCount, indices, primitives) ? kOk : kErrGeneric;
}

Result draw(Device* d, gpu::Primitive p, const void* vertices, int vertexCount) {
  return draw_indexed(d, p, vertices, vertexCount, nullptr, 0);
}

// A width of 0 is accepted and goes back to the whole target, as fill ignores such a rectangle.
Result set_viewport(Device* d, const int rect[4]) {
  if (!d || !rect || rect[2] < 0 || rect[3] < 0) return kErrInvalid;
  std::memcpy(d->viewport, rect, sizeof d->viewport);
  return kOk;
}

Result clear(Device* d, const int rect[4], bool depth, uint32_t colour) {
  if (!d || !rect) return kErrInvalid;
  int w = 0, h = 0;
  if (!bind(d, &w, &h)) return kErrSurfaceLost;
  // Depth is cleared, to the far value 1.0, only when asked for and when the device has a depth
  // buffer.
  uint32_t what = gpu::kClearColour | (depth && d->depth ? uint32_t(gpu::kClearDepth) : 0u);
  gpu::clear(rect, what, colour & 0xFFFFFFu, 1.0f);
  return kOk;
}

// Asking again for the same surface returns the same handle, so a surface has at most one entry.
Result texture_handle(Device* d, ddraw::Surface* texture, uint32_t* handle) {
  if (!d || !texture || !handle) return kErrInvalid;
  ddraw::SurfaceDesc sd{};
  ddraw::surface_desc(texture, &sd, nullptr);
  const gpu::Format f = gpuformat(sd.format);
  if (!(sd.caps & ddraw::kCapsTexture) || f == gpu::kFmtNone) return kErrInvalid;
  for (size_t i = 0; i < d->textures.size(); i++)
    if (d->textures[i].surface == texture) {
      *handle = uint32_t(i + 1);
      return kOk;
    }
  TextureEntry e;
  e.surface = texture;
  e.width = int(sd.width);
  e.height = int(sd.height);
  e.format = f;
  size_t slot = d->textures.size();
  // The first free slot is reused: with slots A, free, C the new texture gets index 1 and handle
  // 2.
  for (size_t i = 0; i < d->textures.size(); i++)
    if (!d->textures[i].surface) {
      slot = i;
      break;
    }
  if (slot == d->textures.size()) d->textures.push_back(e);
  else d->textures[slot] = e;
  *handle = uint32_t(slot + 1);
  return kOk;
}

Result texture_load(Device* d, ddraw::Surface* dst, ddraw::Surface* src) {
  if (!d || !dst || !src) return kErrInvalid;
  ddraw::SurfaceDesc a{}, b{};
  int32_t pa = 0, pb = 0;
  ddraw::surface_desc(dst, &a, &pa);
  ddraw::surface_desc(src, &b, &pb);
  // Only the size and the bits per texel must agree; the texels are copied as they are, without
  // conversion.
  if (a.width != b.width || a.height != b.height || a.format.bits != b.format.bits) return kErrInvalid;
  void *to = nullptr, *from = nullptr;
  if (ddraw::lock(dst, &to, &pa) != ddraw::kOk) return kErrSurfaceLost;
  if (ddraw::lock(src, &from, &pb) != ddraw::kOk) {
    ddraw::unlock(dst);
    return kErrSurfaceLost;
  }
  // Bytes of texels in a row: 64 texels of 24 bits make 192. Rows are copied one at a time because
  // the two pitches can differ and may include padding.
  const size_t row = size_t(a.width) * ((a.format.bits + 7) / 8);
  for (uint32_t y = 0; y < a.height; y++)
    std::memcpy(static_cast<uint8_t*>(to) + size_t(y) * size_t(pa), static_cast<uint8_t*>(from) + size_t(y) * size_t(pb),
                row);
  ddraw::unlock(src);
  ddraw::unlock(dst);
  // The GPU copy is refreshed at the next draw that uses the texture, not here.
  for (TextureEntry& t : d->textures)
    if (t.surface == dst) t.dirty = true;
  return kOk;
}

// Upload rewrites the palette image along with the texels, so marking the entry is enough. A
// surface without a handle is an error.
Result texture_palette_changed(Device* d, ddraw::Surface* texture) {
  if (!d || !texture) return kErrInvalid;
  for (TextureEntry& t : d->textures)
    if (t.surface == texture) {
      t.dirty = true;
      return kOk;
    }
  return kErrInvalid;
}

void texture_release(Device* d, ddraw::Surface* texture) {
  if (!d || !texture) return;
  for (size_t i = 0; i < d->textures.size(); i++) {
    TextureEntry& t = d->textures[i];
    if (t.surface != texture) continue;
    destroy(t.image);
    destroy(t.palette);
    // The slot is emptied but stays in the list, because removing it would shift the handles of
    // later textures.
    t = TextureEntry{};
    // If the texture was selected, the state goes back to none; the handle would otherwise point
    // at an empty slot, or at whichever texture takes it next.
    if (d->rs[kRsTextureHandle] == i + 1) d->rs[kRsTextureHandle] = 0;
  }
}

}  // namespace plat::d3d5
