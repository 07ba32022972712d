// glide2x.so: the 3D card library with the calls the graphics library's
// built-in back end makes, drawing through platform/gpu into a 5-6-5 front
// and back buffer with a depth buffer. It runs in the host process and
// resolves the 3D core's names from it, as the rendering drivers do. One
// board with 2 MB of texture memory.
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/glide.h"
#include "platform/gpu.h"
#include "platform/window.h"

namespace {

namespace gl = plat::glide;
namespace gpu = plat::gpu;

// Gives both the size reported by grSstQueryHardware and the address limit of grTexMaxAddress.
// Texels are not stored at these addresses; a start address serves as the key of the texture map.
constexpr uint32_t kTextureMemory = 2u << 20;

// Size and format describe the image as created, so a later download to the same address can tell
// whether it still fits. The map's owner destroys the image by hand, as there is no destructor.
struct Texture {
  gpu::Image* image = nullptr;
  int32_t width = 0, height = 0, format = 0;
};

// The card's whole state. Most entry points only record a setting here; draw reads the settings
// when a primitive arrives, so they must be made before it.
struct Card {
  bool initialised = false, open = false;
  int32_t width = 0, height = 0;
  // Index 0 is the front buffer and 1 the back; grBufferSwap exchanges the pointers, so the
  // indices keep their meaning.
  gpu::Image* buffers[2] = {};
  gpu::Depth* depth = nullptr;
  int32_t render = gl::kBack;
  gpu::State state{};
  int32_t colourFunction = gl::kCombineLocal, colourFactor = gl::kFactorNone, colourOther = gl::kOtherIterated;
  int32_t texCombine = gl::kTexCombineDecal;
  int32_t depthMode = gl::kDepthDisable;
  bool depthMask = false;
  bool chroma = false;
  uint32_t chromaValue = 0;
  std::map<uint32_t, Texture> textures;  // by start address
  // Stands for no source: the lookup in draw then finds no texture, and the primitive takes its
  // vertex colours.
  uint32_t source = UINT32_MAX;
  gpu::Image* palette = nullptr;
  std::vector<uint8_t> lfb;  // the locked buffer's copy
  // -1 means not locked. One buffer can be locked at a time, and the unlock must name the same
  // buffer and type.
  int32_t lockedBuffer = -1, lockType = -1;
  float gamma = 1.0f;
};
Card g;

gpu::Format gpuformat(int32_t f) {
  switch (f) {
    case gl::kTexRgb565: return gpu::kFmtRGB565;
    case gl::kTexArgb1555: return gpu::kFmtARGB1555;
    case gl::kTexArgb4444: return gpu::kFmtARGB4444;
    case gl::kTexP8: return gpu::kFmtP8;
    default: return gpu::kFmtXRGB8888;  // 3-3-2, widened on download
  }
}

// Bytes per texel in the caller's data, which for 3-3-2 differs from the image: 1 here, 4 once
// widened.
int32_t texelbytes(int32_t f) { return f == gl::kTexRgb332 || f == gl::kTexP8 ? 1 : 2; }

void drop_buffers() {
  for (auto*& b : g.buffers) gpu::image_destroy(b), b = nullptr;
  gpu::depth_destroy(g.depth);
  g.depth = nullptr;
}

void drop_textures() {
  // The images have to go before the map is cleared, since the map holds the only pointers to
  // them.
  for (auto& [a, t] : g.textures) gpu::image_destroy(t.image);
  g.textures.clear();
  g.source = UINT32_MAX;
}

// Looked up for each draw and clear, because a swap changes which image is the back buffer.
gpu::Image* target() { return g.buffers[g.render == gl::kFront ? 0 : 1]; }

// Converted vertex as the 3D core takes it.
struct CoreVertex {
  // Handed to the 3D core as raw memory with sizeof as the stride, so the order and size of the
  // fields are part of the interface.
  float x, y, z, oow;
  uint32_t diffuse, specular;
  float u, v;
};

// Clamps first, then rounds to nearest: -3 gives 0, 127.5 gives 128 and 300 gives 255.
uint8_t channel(float f) { return f <= 0 ? 0 : f >= 255 ? 255 : static_cast<uint8_t>(f + 0.5f); }

// The result depends on the depth mode and texture source in force at the call, not just on the
// vertex.
CoreVertex convert(const gl::Vertex& v) {
  CoreVertex c{};
  // Takes the snapping bias off again: 786532.5 becomes pixel 100.5.
  c.x = v.x - gl::kSnapBias;
  c.y = v.y - gl::kSnapBias;
  // In W mode the depth is made from 1/w so that nearer is still smaller: w = 2 gives 0.5 and w =
  // 4 gives 0.75. A vertex without a positive 1/w goes to the far end, 1.0.
  if (g.depthMode == gl::kDepthW)
    c.z = v.oow > 0 ? 1.0f - v.oow : 1.0f;
  else
    c.z = v.ooz / 65536.0f;
  c.oow = v.oow;
  c.diffuse = uint32_t(channel(v.a)) << 24 | uint32_t(channel(v.r)) << 16 | uint32_t(channel(v.g)) << 8 |
              channel(v.b);
  // Multiplying by w undoes the division the caller made in sow and tow; a 1/w of zero counts as
  // 1.
  const float w = v.oow != 0 ? 1.0f / v.oow : 1.0f;
  // s and t run 0 to 256 across the longer side.
  float su = 256, sv = 256;
  auto it = g.textures.find(g.source);
  if (it != g.textures.end()) {
    // Coordinates are measured along the longer side, so the shorter one spans less than 256. A
    // 128 by 64 texture has su = 256 and sv = 128, and t = 128 is its bottom edge, v = 1.
    const int32_t longer = it->second.width > it->second.height ? it->second.width : it->second.height;
    su = 256.0f * it->second.width / longer;
    sv = 256.0f * it->second.height / longer;
  }
  c.u = v.sow * w / su;
  c.v = v.tow * w / sv;
  return c;
}

// Common path of triangles, lines and points; n must not exceed the 3 vertices c can hold. Outside
// an open window nothing is drawn.
void draw(gpu::Primitive p, const gl::Vertex* const* vs, int n) {
  if (!g.open) return;
  gpu::set_target(target(), g.depth);
  CoreVertex c[3];
  for (int i = 0; i < n; i++) c[i] = convert(*vs[i]);
  // Works on a copy, so what is derived for this primitive does not leak into the state the entry
  // points maintain.
  gpu::State s = g.state;
  s.depthTest = g.depthMode != gl::kDepthDisable;
  // The depth mask alone writes nothing: depth is written only while the depth mode is also on.
  s.depthWrite = s.depthTest && g.depthMask;
  s.colourKey = g.chroma;
  s.keyColour = g.chromaValue & 0xFFFFFF;
  gpu::Stage& st = s.stages[0];
  auto it = g.textures.find(g.source);
  // Texture is used only if the colour combine asks for it, the source address holds a download
  // and the texture unit passes it on. Otherwise the vertex colour is drawn alone.
  const bool textured = g.colourOther == gl::kOtherTexture && g.colourFunction != gl::kCombineLocal &&
                        it != g.textures.end() && g.texCombine != gl::kTexCombineZero;
  if (textured) {
    st.image = it->second.image;
    st.palette = it->second.format == gl::kTexP8 ? g.palette : nullptr;
    const uint8_t op = g.colourFunction == gl::kCombineOther ? 2 /* texture alone */ : 4 /* modulate */;
    st.colorOp = st.alphaOp = op;
    st.colorArg1 = st.alphaArg1 = 2;  // texture
    st.colorArg2 = st.alphaArg2 = 0;  // diffuse
  } else {
    st.image = nullptr;
    st.colorOp = st.alphaOp = 3;  // the second argument: diffuse
    st.colorArg2 = st.alphaArg2 = 0;
  }
  s.stages[1].colorOp = s.stages[1].alphaOp = 1;
  gpu::draw_memory(s, p, c, sizeof(CoreVertex), n, nullptr, 1);
}

}  // namespace

// C linkage leaves the names unmangled so they can be looked up at run time, and default
// visibility keeps them exported even in a build that hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

// Must come before grSstWinOpen, which refuses to open without it. It also puts the core state
// back to its defaults, so blend, filter or cull settings made earlier are lost.
EXPORT void grGlideInit() {
  g.initialised = true;
  gpu::default_state(&g.state);
}

EXPORT int32_t grSstQueryHardware(gl::HwConfig* config) {
  if (!config) return 0;
  config->boards = 1;
  config->memoryMb = static_cast<int32_t>(kTextureMemory >> 20);
  return 1;
}

// Textures go with the window and have to be downloaded again after the next open; the palette
// stays until grGlideShutdown.
EXPORT void grSstWinClose() {
  drop_buffers();
  drop_textures();
  g.open = false;
}

EXPORT void grGlideShutdown() {
  grSstWinClose();
  gpu::image_destroy(g.palette);
  g.palette = nullptr;
  g.initialised = false;
}

EXPORT void grSstSelect(int32_t) {}

EXPORT int32_t grSstWinOpen(void* window, int32_t resolution, int32_t, int32_t, int32_t, int32_t colourBuffers,
                            int32_t auxBuffers) {
  if (!g.initialised || !window || resolution < 0 || resolution >= gl::kResolutions || colourBuffers < 1) return 0;
  if (!gpu::open(plat::window_native(static_cast<plat::Window*>(window)))) return 0;
  // The old buffers are dropped only once the arguments and the 3D core have passed, so a call
  // refused above leaves the open window working.
  grSstWinClose();
  g.width = gl::kResolutionSize[resolution][0];
  g.height = gl::kResolutionSize[resolution][1];
  for (auto*& b : g.buffers) b = gpu::image_create(g.width, g.height, 1, gpu::kFmtRGB565, true);
  if (auxBuffers > 0) g.depth = gpu::depth_create(g.width, g.height, gpu::kFmtDepth16);
  // If one buffer cannot be made, the others are released too; open is still false from the close
  // above, so later draws do nothing.
  if (!g.buffers[0] || !g.buffers[1] || (auxBuffers > 0 && !g.depth)) {
    drop_buffers();
    return 0;
  }
  g.state.viewport[0] = g.state.viewport[1] = 0;
  g.state.viewport[2] = g.width;
  g.state.viewport[3] = g.height;
  g.render = gl::kBack;
  g.open = true;
  return 1;
}

EXPORT void grTexCombineFunction(int32_t, int32_t function) { g.texCombine = function; }
// Sets the same field as grTexCombineFunction, so the later of the two calls decides. Only the
// colour function counts, and only zero against nonzero.
EXPORT void grTexCombine(int32_t, int32_t rgbFunction, int32_t, int32_t, int32_t, int32_t, int32_t) {
  g.texCombine = rgbFunction == gl::kCombineZero ? gl::kTexCombineZero : gl::kTexCombineDecal;
}
EXPORT void grChromakeyValue(uint32_t colour) { g.chromaValue = colour; }
EXPORT void grChromakeyMode(int32_t on) { g.chroma = on != 0; }
EXPORT void grAlphaTestReferenceValue(uint8_t value) { g.state.alphaRef = value; }
EXPORT void grAlphaTestFunction(int32_t function) {
  g.state.alphaTest = function != gl::kAlways;
  // The core's comparison codes lie one above the card's: kGreater, 4, is passed as 5.
  // grDepthBufferFunction shifts in the same way.
  g.state.alphaFunc = static_cast<uint8_t>(function + 1);
}

EXPORT void grTexDownloadTable(int32_t, int32_t type, const void* data) {
  if (type != gl::kTablePalette || !data) return;
  // Made at the first download and then rewritten in place, so later palettes reuse the same
  // image.
  if (!g.palette) g.palette = gpu::image_create(256, 1, 1, gpu::kFmtARGB8888, false);
  uint32_t words[256];
  std::memcpy(words, data, sizeof words);
  // The words arrive with a zero top byte, which the ARGB image would take as transparent:
  // 0x00102030 becomes 0xFF102030.
  for (uint32_t& w : words) w |= 0xFF000000u;
  if (g.palette) gpu::image_write(g.palette, 0, 0, 0, 256, 1, words, sizeof words);
}

EXPORT void grRenderBuffer(int32_t buffer) { g.render = buffer == gl::kFront ? gl::kFront : gl::kBack; }

EXPORT void grBufferClear(uint32_t colour, uint8_t alpha, uint16_t depth) {
  if (!g.open) return;
  gpu::set_target(target(), g.depth);
  // Depth is cleared only when there is a depth buffer and the depth mask is on. The clear covers
  // the clip window, not the whole buffer, and a depth of 65535 becomes 1.0.
  const uint32_t what = gpu::kClearColour | (g.depth && g.depthMask ? gpu::kClearDepth : 0u);
  gpu::clear(g.state.viewport, what, uint32_t(alpha) << 24 | (colour & 0xFFFFFF), depth / 65535.0f);
}

EXPORT void grBufferSwap(int32_t) {
  if (!g.open) return;
  // No pixels are copied: the finished back buffer becomes the front one and is shown, and the
  // next frame is drawn over the former front buffer's contents.
  std::swap(g.buffers[0], g.buffers[1]);
  gpu::present(g.buffers[0]);
}

EXPORT uint32_t grSstStatus() { return 0x0FFFF000u; }  // idle, every buffer free
EXPORT void grSstIdle() {}
EXPORT int32_t grSstIsBusy() { return 0; }

EXPORT void grClipWindow(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = x0 < 0 ? 0 : x0;
  y0 = y0 < 0 ? 0 : y0;
  x1 = x1 > g.width ? g.width : x1;
  y1 = y1 > g.height ? g.height : y1;
  g.state.viewport[0] = x0;
  g.state.viewport[1] = y0;
  // Corners become origin and size: 10, 20, 110, 70 gives a 100 by 50 area at 10, 20. A reversed
  // or fully outside window gets size 0 rather than a negative one.
  g.state.viewport[2] = x1 > x0 ? x1 - x0 : 0;
  g.state.viewport[3] = y1 > y0 ? y1 - y0 : 0;
}

EXPORT void grColorCombine(int32_t function, int32_t factor, int32_t, int32_t other, int32_t) {
  g.colourFunction = function;
  g.colourFactor = factor;
  g.colourOther = other;
}
EXPORT void grAlphaCombine(int32_t, int32_t, int32_t, int32_t, int32_t) {}  // follows the colour combine

EXPORT void grAlphaBlendFunction(int32_t src, int32_t dst, int32_t, int32_t) {
  auto factor = [](int32_t f) -> uint8_t {
    switch (f) {
      case gl::kBlendSrcAlpha: return 5;
      case gl::kBlendOne: return 2;
      case gl::kBlendOneMinusSrcAlpha: return 6;
      default: return 1;
    }
  };
  g.state.srcBlend = factor(src);
  g.state.dstBlend = factor(dst);
  // One and zero together just overwrite the target, so blending is switched off for that pair.
  g.state.blend = !(src == gl::kBlendOne && dst == gl::kBlendZero);
}

EXPORT void grCullMode(int32_t mode) {
  g.state.cull = mode == gl::kCullNegative ? 2 : mode == gl::kCullPositive ? 3 : 1;
}

EXPORT void grTexFilterMode(int32_t, int32_t minify, int32_t magnify) {
  g.state.stages[0].minFilter = minify == gl::kFilterBilinear ? 2 : 1;
  g.state.stages[0].magFilter = magnify == gl::kFilterBilinear ? 2 : 1;
}
EXPORT void grDitherMode(int32_t) {}
// The mode does two jobs: draw turns the depth test on for anything but kDepthDisable, and convert
// chooses which vertex field the depth comes from.
EXPORT void grDepthBufferMode(int32_t mode) { g.depthMode = mode; }
EXPORT void grDepthBufferFunction(int32_t function) { g.state.depthFunc = static_cast<uint8_t>(function + 1); }
EXPORT void grDepthMask(int32_t on) { g.depthMask = on != 0; }
EXPORT void grFogColorValue(uint32_t colour) { g.state.fogColour = colour & 0xFFFFFF; }
// Table fog is not drawn: the back end hands over a table it leaves empty.
EXPORT void grFogMode(int32_t) {}
EXPORT void grFogTable(const uint8_t*) {}

EXPORT int32_t grLfbLock(int32_t type, int32_t buffer, int32_t, int32_t, int32_t, gl::LfbInfo* info) {
  if (!g.open || !info || g.lockedBuffer >= 0) return 0;
  gpu::Image* b = g.buffers[buffer == gl::kFront ? 0 : 1];
  g.lfb.assign(size_t(g.width) * g.height * 2, 0);
  // Read back for a write lock as well, because the unlock writes the whole frame: pixels the
  // caller leaves alone must return unchanged.
  if (!gpu::image_read(b, g.lfb.data(), size_t(g.width) * 2)) return 0;
  g.lockedBuffer = buffer == gl::kFront ? 0 : 1;
  g.lockType = type;
  // The caller works on this copy, not on the buffer. The next lock refills the vector, so the
  // pointer should not be kept past the unlock.
  info->pointer = g.lfb.data();
  info->stride = g.width * 2;
  info->writeMode = gl::kLfbRgb565;
  info->origin = gl::kOriginUpperLeft;
  return 1;
}

EXPORT int32_t grLfbUnlock(int32_t type, int32_t buffer) {
  const int32_t b = buffer == gl::kFront ? 0 : 1;
  if (g.lockedBuffer != b || g.lockType != type) return 0;
  // Changes made under a read lock are discarded; only a write lock puts the copy back.
  if (type == gl::kLfbWrite) gpu::image_write(g.buffers[b], 0, 0, 0, g.width, g.height, g.lfb.data(), g.width * 2);
  g.lockedBuffer = g.lockType = -1;
  return 1;
}

namespace {
// A region must fit completely, since nothing is clipped; an empty one inside the screen passes.
bool inside(int32_t x, int32_t y, int32_t w, int32_t h) {
  return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= g.width && y + h <= g.height;
}
}  // namespace

EXPORT int32_t grLfbWriteRegion(int32_t buffer, int32_t x, int32_t y, int32_t format, int32_t w, int32_t h,
                                int32_t stride, const void* data) {
  if (!g.open || format != gl::kLfbRgb565 || !data || !inside(x, y, w, h)) return 0;
  return gpu::image_write(g.buffers[buffer == gl::kFront ? 0 : 1], 0, x, y, w, h, data, stride) ? 1 : 0;
}

EXPORT int32_t grLfbReadRegion(int32_t buffer, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stride,
                               void* data) {
  if (!g.open || !data || !inside(x, y, w, h)) return 0;
  std::vector<uint8_t> all(size_t(g.width) * g.height * 2);
  if (!gpu::image_read(g.buffers[buffer == gl::kFront ? 0 : 1], all.data(), size_t(g.width) * 2)) return 0;
  // The whole buffer is read and the rows picked out of it. On a 640-wide screen, x = 10 and y = 2
  // start at byte (2 * 640 + 10) * 2 = 2580.
  for (int32_t r = 0; r < h; r++)
    std::memcpy(static_cast<uint8_t*>(data) + size_t(r) * stride, all.data() + (size_t(y + r) * g.width + x) * 2,
                size_t(w) * 2);
  return 1;
}

EXPORT void grDrawTriangle(const gl::Vertex* a, const gl::Vertex* b, const gl::Vertex* c) {
  const gl::Vertex* v[3] = {a, b, c};
  draw(gpu::kTriangles, v, 3);
}
EXPORT void grDrawLine(const gl::Vertex* a, const gl::Vertex* b) {
  const gl::Vertex* v[2] = {a, b};
  draw(gpu::kLines, v, 2);
}
EXPORT void grDrawPoint(const gl::Vertex* a) {
  const gl::Vertex* v[1] = {a};
  draw(gpu::kPoints, v, 1);
}

EXPORT void grGammaCorrectionValue(float value) { g.gamma = value; }
// Levels count in 1/65536, the same scale as a vertex's ooz.
EXPORT void grDepthBiasLevel(int32_t level) { g.state.depthBias = static_cast<float>(level) / 65536.0f; }
EXPORT void grTexMipMapMode(int32_t, int32_t, int32_t) {}

EXPORT uint32_t grTexCalcMemRequired(int32_t smallLod, int32_t largeLod, int32_t aspect, int32_t format) {
  uint32_t bytes = 0;
  // Larger codes mean smaller levels, so this runs from largest to smallest. A square 8-bit
  // texture with levels 0 to 8 adds up to 87381 bytes, rounded up to 87384, a multiple of 8.
  for (int32_t lod = largeLod; lod <= smallLod && lod <= 8; lod++) {
    int32_t w, h;
    gl::level_size(lod, aspect, &w, &h);
    bytes += uint32_t(w) * h * texelbytes(format);
  }
  return (bytes + 7) & ~7u;
}

EXPORT void grTexDownloadMipMap(int32_t, uint32_t start, int32_t, const gl::TexInfo* info) {
  if (!g.open || !info || !info->data || info->largeLod < 0 || info->smallLod > 8 || info->largeLod > info->smallLod)
    return;
  int32_t w, h;
  gl::level_size(info->largeLod, info->aspect, &w, &h);
  const int32_t levels = info->smallLod - info->largeLod + 1;
  // Creates an empty entry for a new address; its null image leads to the creation below.
  Texture& t = g.textures[start];
  // The same size, format and level count reuse the image and only replace its texels; any
  // difference means a new image.
  if (!t.image || t.width != w || t.height != h || t.format != info->format ||
      gpu::image_levels(t.image) != levels) {
    gpu::image_destroy(t.image);
    t.image = gpu::image_create(w, h, levels, gpuformat(info->format), false);
    t.width = w;
    t.height = h;
    t.format = info->format;
  }
  // The entry stays without an image, so the next download to this address tries again.
  if (!t.image) return;
  const uint8_t* p = static_cast<const uint8_t*>(info->data);
  for (int32_t l = 0; l < levels; l++) {
    int32_t lw, lh;
    gl::level_size(info->largeLod + l, info->aspect, &lw, &lh);
    const size_t n = size_t(lw) * lh;
    if (info->format == gl::kTexRgb332) {
      std::vector<uint32_t> wide(n);
      for (size_t i = 0; i < n; i++) {
        const uint8_t c = p[i];
        // Each field is stretched to 0 to 255: 0x92 holds red 4, green 4 and blue 2, giving 145,
        // 145 and 170.
        wide[i] = 0xFF000000u | uint32_t((c >> 5) * 255 / 7) << 16 | uint32_t(((c >> 2) & 7) * 255 / 7) << 8 |
                  uint32_t((c & 3) * 255 / 3);
      }
      gpu::image_write(t.image, l, 0, 0, lw, lh, wide.data(), size_t(lw) * 4);
    } else {
      gpu::image_write(t.image, l, 0, 0, lw, lh, p, size_t(lw) * texelbytes(info->format));
    }
    // Steps by the size of the caller's texels, not the widened ones, to reach the next smaller
    // level.
    p += n * texelbytes(info->format);
  }
}

EXPORT uint32_t grTexMinAddress(int32_t) { return 0; }
EXPORT uint32_t grTexMaxAddress(int32_t) { return kTextureMemory; }
// Only the address counts: size and format come from what was downloaded there, so start must
// equal the download's start address exactly.
EXPORT void grTexSource(int32_t, uint32_t start, int32_t, const gl::TexInfo*) { g.source = start; }
EXPORT void grTexClampMode(int32_t, int32_t s, int32_t t) {
  g.state.stages[0].addressU = s == gl::kClamp ? 3 : 1;
  g.state.stages[0].addressV = t == gl::kClamp ? 3 : 1;
}

EXPORT void grGlideGetVersion(char version[80]) { std::strcpy(version, "2.3 korval"); }
