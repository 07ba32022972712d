// Render states, texture formats and textures, the indexed triangle batch,
// the immediate primitives, scenes, clearing and clipping.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d3d5/d3d5.h"

namespace d3d5drv {

namespace {

using plat::d3d8::float_bits;
namespace b = plat::d3d8;

// Key numbers of this driver's API version beyond the shared ones.
enum : int32_t {
  // Numbers taken by BRAXEL_setstate together with the shared BRAXEL_ keys. They share one switch
  // there, so a new number must not equal any shared key.
  kKeyAlpha = 104,
  kKeyFogTable = 105,
  kKeyDepthWrite = 106,
  kKeyDeviceType = 400,
  kKey401 = 401,
  kKeyDeviceLimits = 403,
  kKeySrcBlend = 404,
  kKeyDestBlend = 405,
};

// Sets one render state and reports success. With no device it returns false and the value is
// dropped, not kept for a later device.
bool rs(d3::RenderState s, uint32_t v) { return g.device && d3::set_render_state(g.device, s, v) == d3::kOk; }

// Turns a blend number from 0 to 9 into the device's factor: 0 gives one, 1 gives zero, 2 gives
// source alpha. Outside that range it returns false and leaves *out unwritten, so callers must
// test the result before using it.
bool blendfactor(intptr_t v, uint32_t* out) {
  static const uint32_t k[10] = {b::kBlendOne,         b::kBlendZero,      b::kBlendSrcAlpha,   b::kBlendInvSrcAlpha,
                                 b::kBlendDestAlpha,   b::kBlendInvDestAlpha, b::kBlendSrcColour, b::kBlendDestColour,
                                 b::kBlendInvSrcColour, b::kBlendInvDestColour};
  if (v < 0 || v > 9) return false;
  *out = k[v];
  return true;
}

// Copies a vertex into the batch with its fog factor and depth bias.
BraxelVertex prepared(const BraxelVertex& v) {
  BraxelVertex o = v;
  // Depths outside 0 to 1 (or not a number) take the nearest end's factor.
  const int i = v.z > 0.0f ? (v.z < 1.0f ? int(std::lround(v.z * 255.0f)) : 255) : 0;
  // The factor fills the top byte of specular and the rest becomes zero, so a specular colour in
  // the caller's vertex is lost. A depth of 0.5 gives 127.5, which rounds to entry 128.
  o.specular = uint32_t(g.fog[i]) << 24;
  // The fog entry was picked from the unbiased depth, so a depth bias shifts the vertex without
  // changing its fog.
  o.z = v.z + g.bias;
  return o;
}

// Appends one vertex with no check for room. The caller must submit a nearly full batch first, as
// BRAXEL_drawtri and BRAXEL_drawquad do.
void add(const BraxelVertex& v) {
  g.batch[g.vertices] = prepared(v);
  g.vertices++;
}

// An immediate primitive: what the batch holds was drawn before it, so it
// lands after those in the picture.
bool draw(plat::gpu::Primitive p, const BraxelVertex* v, int n, const uint16_t* idx = nullptr, int ni = 0) {
  if (!g.device) return false;
  if (g.locked) Fatal("D3D startrender called in while locked\n");
  Submit();
  // Submit returns early on an empty batch without opening a scene, so the scene has to be opened
  // here as well.
  BeginScene();
  return d3::draw_indexed(g.device, p, v, n, idx, ni) == d3::kOk;
}

// Gives the bytes per texel for a format number: 6 takes 4 bytes, 5 takes 3. Numbers outside 0 to
// 7 give 0.
int32_t bytesof(int32_t format) {
  static const int32_t k[8] = {0, 1, 1, 2, 2, 3, 4, 2};
  return format >= 0 && format < 8 ? k[format] : 0;
}

// Frees a texture in whatever state of completion it is: each part is tested first, so
// BRAXEL_talloc can use it after a failed step. The device lets go of the surface before the
// surface itself is released. It does not unlink the texture from g.textures; that is up to the
// caller.
void releasetexture(Texture* t) {
  if (g.device && t->surface) d3::texture_release(g.device, t->surface);
  if (t->system) dd::surface_release(t->system);
  if (t->surface) dd::surface_release(t->surface);
  if (t->palette) dd::palette_release(t->palette);
  std::free(t);
}

// The device takes at most this many vertices in one call.
constexpr int32_t kMaxCallVertices = 65535;

}  // namespace

// Looks a handle up by comparing it with the address of each live texture. The handle itself is
// not dereferenced, so a stale value can be passed in and simply finds no match.
Texture* FindTexture(BraxelTexture h) {
  if (!h) return nullptr;
  for (Texture* t = g.textures; t; t = t->next)
    if (reinterpret_cast<BraxelTexture>(t) == h) return t;
  return nullptr;
}

// Opens a scene unless one is open, so drawing code can call it freely. If the device refuses,
// inScene stays false and the next call tries again.
void BeginScene() {
  if (g.inScene || !g.device) return;
  if (g.locked) Fatal("D3D startrender called in while locked\n");
  if (d3::begin_scene(g.device) == d3::kOk) g.inScene = true;
}

// Draws the batched triangles in one call and empties the batch. Anything that must not affect
// triangles already queued, such as a new texture or clip rectangle, has to call this first.
void Submit() {
  if (!g.vertices) return;
  if (g.device) {
    BeginScene();
    d3::draw_indexed(g.device, plat::gpu::kTriangles, g.batch, g.vertices, g.indices, g.indexCount);
  }
  // The counts are reset even without a device, so queued triangles are discarded then rather than
  // left to overflow the batch.
  g.vertices = g.indexCount = 0;
}

void EndScene() {
  // Submit may itself open a scene, so inScene is tested only after it.
  Submit();
  if (!g.inScene) return;
  g.bias = 0;
  // The texture is unbound while the device still has its scene, so no handle stays selected into
  // the next one.
  rs(d3::kRsTextureHandle, 0);
  d3::end_scene(g.device);
  g.inScene = false;
}

// Frees every texture and makes all handles given out by BRAXEL_talloc invalid. An open scene is
// flushed first, so queued triangles are drawn while their texture still exists and the texture is
// unbound before it is freed.
void ResetTextures() {
  if (g.inScene) BRAXEL_flushwindow();
  for (Texture* t = g.textures; t;) {
    // The link is read before the release, because releasetexture frees the node.
    Texture* n = t->next;
    releasetexture(t);
    t = n;
  }
  g.textures = nullptr;
  g.defaultTexture = nullptr;
  // BRAXEL_talloc refuses all work while this flag is set, so clearing it lets allocation start
  // again.
  g.outOfTextureMemory = false;
}

void EnumerateFormats() {
  g.formatCount = d3::texture_formats(d3::device_type(g.device), g.formats, 16);
  for (int32_t& r : g.formatRecord) r = -1;
  auto bitsof = [](uint32_t m) { return __builtin_popcount(m); };
  struct Want {
    uint32_t palette;
    int r, gr, bl, a;
  };
  // The position in this table is the format number, with entry 0 left empty because the loops
  // start at 1. Entry 3 wants 5-5-5 colour with one alpha bit, entry 4 wants 5-6-5 and entry 7
  // wants four bits for each channel.
  const Want want[8] = {{}, {4, 0, 0, 0, 0}, {8, 0, 0, 0, 0}, {0, 5, 5, 5, 1}, {0, 5, 6, 5, 0},
                        {0, 8, 8, 8, 0}, {0, 8, 8, 8, 8}, {0, 4, 4, 4, 4}};
  bool alphaless555 = false;
  for (int32_t i = 0; i < g.formatCount; i++) {
    const d3::TextureFormat& f = g.formats[i];
    for (int k = 1; k < 8; k++) {
      const Want& w = want[k];
      const bool match = w.palette ? f.paletteBits == w.palette
                                   : !f.paletteBits && bitsof(f.format.red) == w.r && bitsof(f.format.green) == w.gr &&
                                         bitsof(f.format.blue) == w.bl && bitsof(f.format.alpha) == w.a;
      // The first matching format wins, so the device's order decides between several that fit.
      if (match && g.formatRecord[k] < 0) g.formatRecord[k] = i;
    }
    // Notes a 16-bit format with five green bits and no alpha. A 5-6-5 format has six green bits
    // and does not count.
    if (!f.paletteBits && f.format.bits == 16 && bitsof(f.format.green) == 5 && !f.format.alpha && g.formatRecord[3] < 0)
      alphaless555 = true;
  }
  int32_t plain555 = -1;
  for (int32_t i = 0; i < g.formatCount; i++)
    if (!g.formats[i].paletteBits && g.formats[i].format.bits == 16 && bitsof(g.formats[i].format.green) == 5 &&
        !g.formats[i].format.alpha)
      plain555 = i;
  std::memset(g.formatTable, 0, sizeof g.formatTable);
  // Format 3 may have found its match later in the list, so its record is tested again. Only when
  // it is still empty does the format without alpha take its place.
  if (g.formatRecord[3] < 0 && alphaless555 && plain555 >= 0) {
    g.formatRecord[3] = plain555;
    g.formatTable[3] = 5;
  }
  // Entries already set are skipped, which keeps the 5 written for format 3.
  for (int k = 1; k < 8; k++)
    if (g.formatRecord[k] >= 0 && !g.formatTable[k]) g.formatTable[k] = 1;
}

// Puts a new device into the driver's starting states, with ordinary alpha blending, depth testing
// and smooth filtering on and fog off. The results are not checked, so a state the device refuses
// does not stop the others.
void InitialStates() {
  BeginScene();
  rs(d3::kRsColourKeyEnable, 0);
  rs(d3::kRsBlendEnable, 1);
  rs(d3::kRsSrcBlend, b::kBlendSrcAlpha);
  rs(d3::kRsDestBlend, b::kBlendInvSrcAlpha);
  rs(d3::kRsAlphaTestEnable, 1);
  rs(d3::kRsAlphaFunc, b::kCmpGreater);
  rs(d3::kRsZEnable, 1);
  rs(d3::kRsZWriteEnable, 1);
  rs(d3::kRsZFunc, b::kCmpLessEqual);
  rs(d3::kRsTexturePerspective, 1);
  rs(d3::kRsTextureMag, b::kFilterLinear);
  rs(d3::kRsTextureMin, b::kFilterLinear);
  rs(d3::kRsTextureMapBlend, d3::kMapBlendModulateAlpha);
  rs(d3::kRsTextureAddress, b::kAddrClamp);
  rs(d3::kRsShadeMode, b::kShadeGouraud);
  rs(d3::kRsFillMode, b::kFillSolid);
  rs(d3::kRsDitherEnable, 0);
  rs(d3::kRsSpecularEnable, 0);
  rs(d3::kRsAntialias, 0);
  rs(d3::kRsFogEnable, 0);
  rs(d3::kRsFogColour, 0x010101);
  rs(d3::kRsFogTableMode, b::kFogLinear);
  // Render states carry 32-bit integers, so these two distances are passed as the bit patterns of
  // floats; a plain conversion of 1.0 would send the integer 1.
  rs(d3::kRsFogStart, float_bits(0.0f));
  rs(d3::kRsFogEnd, float_bits(1.0f));
  // Closed again: a scene left open would make the next mode set fail.
  EndScene();
}

int32_t SetTexture(BraxelTexture t) {
  BeginScene();
  // The queued triangles belong to the old texture, so they are drawn before the handle changes.
  Submit();
  if (!t) {
    if (g.defaultTexture) rs(d3::kRsTextureHandle, g.defaultTexture->handle);
    return rs(d3::kRsTextureHandle, 0) ? 1 : 0;
  }
  // A handle that is no live texture (one freed by treset) is refused rather
  // than followed.
  Texture* live = FindTexture(t);
  return live && rs(d3::kRsTextureHandle, live->handle) ? 1 : 0;
}

}  // namespace d3d5drv

using namespace d3d5drv;

// Sets one driver state. Most keys return 1 even when the device refuses the state or is absent,
// so 1 means that the key was accepted, not that it took effect. Unknown keys return 0.
D3D5_EXPORT int32_t BRAXEL_setstate(int32_t key, intptr_t value) {
  // This keeps only the low 32 bits. Cases that receive a pointer must read value instead.
  const uint32_t u = uint32_t(value);
  switch (key) {
    case BRAXEL_TEXTURE:
      return SetTexture(BraxelTexture(value));
    case BRAXEL_CULL:
      if (value < 0 || value > 2) return 0;
      rs(d3::kRsCullMode, value == 0 ? b::kCullNone : value == 1 ? b::kCullCounterClockwise : b::kCullClockwise);
      return 1;
    case BRAXEL_BACKGROUNDCOLOUR:
      g.background = u & 0xFFFFFFu;
      return 1;
    case BRAXEL_DEPTHBUFFER:
      // This sets depth writes as well as the test, so it overrides an earlier kKeyDepthWrite. To
      // test depth without writing it, send kKeyDepthWrite afterwards.
      rs(d3::kRsZEnable, value != 0);
      rs(d3::kRsZWriteEnable, value != 0);
      rs(d3::kRsZFunc, value ? b::kCmpLessEqual : b::kCmpAlways);
      return 1;
    // These keys are accepted without effect, so a host that sets them sees no failure.
    case 0:
    case BRAXEL_DITHER:
    case BRAXEL_MIPMAP:
    case BRAXEL_LINEWIDTH:
    case BRAXEL_FLATFANS:
      return 1;
    case BRAXEL_SHADE:
      rs(d3::kRsShadeMode, value ? b::kShadeGouraud : b::kShadeFlat);
      return 1;
    case BRAXEL_FILTER:
      if (value != 0 && value != 1) return 0;
      rs(d3::kRsTextureMag, value ? b::kFilterLinear : b::kFilterPoint);
      rs(d3::kRsTextureMin, value ? b::kFilterLinear : b::kFilterPoint);
      return 1;
    case BRAXEL_ANTIALIAS: {
      // The state is sent before support is tested. Turning it off succeeds on any device that
      // takes the state, while turning it on also needs canAntialias.
      const bool ok = rs(d3::kRsAntialias, u);
      return ok && (value == 0 || g.canAntialias) ? 1 : 0;
    }
    case BRAXEL_TRANSPARENCY:
      if (value == 0) rs(d3::kRsBlendEnable, 0);
      else if (value == 2) rs(d3::kRsBlendEnable, 1);
      else if (value == 1) return 0;
      return 1;
    case BRAXEL_TEXTURECLAMP:
      if (value == 0) rs(d3::kRsTextureAddress, b::kAddrClamp);
      else if (value == 1) rs(d3::kRsTextureAddress, b::kAddrWrap);
      return 1;
    case BRAXEL_FOGDENSITY:
      // Stored as a reciprocal, so 4 becomes 0.25. Zero is handled apart to avoid dividing by it.
      g.fogDensity = value ? 1.0f / float(value) : 0.0f;
      return 1;
    case BRAXEL_FOGCOLOUR:
      rs(d3::kRsFogColour, u & 0xFFFFFFu);
      return 1;
    case BRAXEL_WINDOWED:
      g.windowed = int32_t(value);
      return 1;
    case BRAXEL_HOST:
      if (value) {
        // The record is copied, so the caller need not keep its own. A null value leaves the
        // earlier host in place.
        g.host = *reinterpret_cast<const BraxelHost*>(value);
        g.hasHost = true;
      }
      return 1;
    case BRAXEL_STATE_FOGZNEAR:
      g.fogStart = float(value);
      return 1;
    case BRAXEL_FOGZFAR:
      g.fogEnd = float(value);
      return 1;
    case BRAXEL_DEPTHBIAS:
      Submit();
      // A value of 50 adds 0.001 to the depth of later vertices that pass through prepared. Ending
      // the scene sets the bias back to 0.
      g.bias = float(value) * 0.00002f;
      return 1;
    case BRAXEL_WINDOWHANDLE:
      g.windowHandle = reinterpret_cast<void*>(value);
      return 1;
    case BRAXEL_DEVICECHECK:
      // A window's back buffer is no part of the primary's chain, and the
      // textures' system copies are lost with the display too: without them
      // nothing would draw or load again.
      if (g.primary) dd::restore(g.primary);
      if (g.windowed && g.back) dd::restore(g.back);
      if (g.depth) dd::restore(g.depth);
      for (Texture* t = g.textures; t; t = t->next) {
        if (t->surface) dd::restore(t->surface);
        if (t->system) dd::restore(t->system);
      }
      return 1;
    case BRAXEL_ALPHATEST:
      rs(d3::kRsAlphaTestEnable, value != 0);
      // With the reference at 0, "greater" drops just the pixels whose alpha is zero. When the
      // test is off, the comparison passes everything.
      rs(d3::kRsAlphaFunc, value ? b::kCmpGreater : b::kCmpAlways);
      if (value) rs(d3::kRsAlphaRef, 0);
      return 1;
    case kKeyAlpha: {
      // Each row holds a source and a destination factor: 0 mixes by source alpha, 1 adds light, 2
      // darkens what is there by source alpha and 3 multiplies the two colours. Other values
      // change nothing but still return 1.
      static const uint32_t k[4][2] = {{b::kBlendSrcAlpha, b::kBlendInvSrcAlpha},
                                       {b::kBlendSrcAlpha, b::kBlendOne},
                                       {b::kBlendZero, b::kBlendInvSrcAlpha},
                                       {b::kBlendDestColour, b::kBlendZero}};
      if (value >= 0 && value < 4) {
        rs(d3::kRsSrcBlend, k[value][0]);
        rs(d3::kRsDestBlend, k[value][1]);
      }
      return 1;
    }
    // Stretches a table of 64 bytes over the 256 entries of g.fog and inverts it, so a table value
    // of 0 becomes 255. Vertices already in the batch keep the factors they were given on entry,
    // so no Submit is needed.
    case kKeyFogTable: {
      if (!value) return 1;
      const auto* t = reinterpret_cast<const uint8_t*>(value);
      for (int i = 0; i < 256; i++) {
        const int k = 63 * i / 255;
        const int rem = 63 * i % 255;
        // An exact hit, at i = 0, 85, 170 and 255, takes the table value directly. At i = 255, k
        // is 63, so this branch also keeps t[k + 1] from reading past the table.
        if (rem == 0) {
          g.fog[i] = uint8_t(255 - t[k]);
        } else {
          const float f = float(rem) / 255.0f;
          // Between two table values the result is interpolated. For i = 1, k is 0 and rem is 63,
          // so f is about 0.247; with t[0] = 0 and t[1] = 4, v is about 0.99 and the entry becomes
          // 254.
          const float v = float(t[k]) + float(int(t[k + 1]) - int(t[k])) * f;
          g.fog[i] = uint8_t(255 - int(std::lround(v)));
        }
      }
      return 1;
    }
    case kKeyDepthWrite:
      rs(d3::kRsZWriteEnable, value != 0);
      return 1;
    case kKeyDeviceType:
      g.deviceType = int32_t(value);
      return 1;
    case kKey401:
      g.key401 = value;
      return 1;
    case kKeyDeviceLimits: {
      if (!value) return 0;
      // The value points to the caller's array, which needs room for at least 15 words. Words 3,
      // 4, 5 and 12 are left as they were.
      auto* r = reinterpret_cast<uint32_t*>(value);
      const d3::DeviceDesc& d = g.hw.valid ? g.hw : g.emu;
      r[0] = g.hardware3d;
      r[1] = g.depthBits;
      r[2] = d.depthCaps;
      r[6] = d.textureClamp;
      r[7] = d.blendSrcAlpha;
      r[8] = d.blendInvSrcAlpha;
      r[9] = d.textureWrap;
      r[10] = d.filterLinear;
      r[13] = d.rasterDither;
      r[14] = d.rasterFog;
      // Reads r[13], so it must come after that word is filled.
      r[11] = r[13] ? d.antialiasSortIndependent : 0;
      return int32_t(value);
    }
    case kKeySrcBlend:
    case kKeyDestBlend: {
      uint32_t f;
      // A number outside 0 to 9 leaves the device's factor alone, and f is not read then.
      if (blendfactor(value, &f)) rs(key == kKeySrcBlend ? d3::kRsSrcBlend : d3::kRsDestBlend, f);
      return 1;
    }
    default:
      return 0;
  }
}

D3D5_EXPORT int32_t BRAXEL_settexture(BraxelTexture t) { return SetTexture(t); }

D3D5_EXPORT BraxelTexture BRAXEL_talloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                                        int32_t) {
  // A record of -1 means that EnumerateFormats found nothing on the device for this format.
  if (format < 1 || format > 7 || g.formatRecord[format] < 0) {
    Fatal("D3D_talloc Tried to allocate an unsupported texture format\n");
    return 0;
  }
  // Once an allocation has failed, later ones are refused at once until ResetTextures clears the
  // flag.
  if (g.outOfTextureMemory || !g.ddraw || !g.device) return 0;
  // A size that names no texture is refused without taking the memory flag
  // for every later texture.
  if (width <= 0 || height <= 0) return 0;
  // Zeroed memory leaves every pointer null, which releasetexture relies on if a later step fails.
  auto* t = static_cast<Texture*>(std::calloc(1, sizeof(Texture)));
  if (!t) {
    Fatal("D3D texture allocation ran out of memory\n");
    return 0;
  }
  const d3::TextureFormat& f = g.formats[g.formatRecord[format]];
  t->width = width;
  t->height = height;
  t->bytesPerTexel = bytesof(format);
  t->formatRecord = g.formatRecord[format];
  t->format = format;
  t->paletteKind = paletteKind;
  t->alphaKind = f.format.alpha ? (f.format.alpha == 0x8000 ? 1 : 2) : 0;
  t->alpha = format == 3 || format == 7;
  t->paletteSize = f.paletteBits == 8 ? 256 : f.paletteBits == 4 ? 16 : 0;
  // Two surfaces are made: this one in system memory, which BRAXEL_tupdate locks and writes, and a
  // device copy that is loaded from it. Both share size and format.
  t->desc = dd::SurfaceDesc{dd::kCapsTexture | dd::kCapsSystemMemory, uint32_t(width), uint32_t(height), f.format, 0};
  bool ok = dd::create_surface(g.ddraw, t->desc, &t->system) == dd::kOk;
  dd::SurfaceDesc dev = t->desc;
  dev.caps = dd::kCapsTexture | (g.hardware3d ? dd::kCapsVideoMemory : dd::kCapsSystemMemory);
  // From here each step runs only if the ones before it succeeded, so the first failure falls
  // through to the cleanup.
  ok = ok && dd::create_surface(g.ddraw, dev, &t->surface) == dd::kOk;
  if (ok && t->paletteSize) {
    uint32_t zero[256] = {};
    t->palette = dd::create_palette(g.ddraw, zero);
    ok = t->palette && dd::set_palette(t->surface, t->palette) == dd::kOk;
  }
  ok = ok && d3::texture_handle(g.device, t->surface, &t->handle) == d3::kOk;
  if (!ok) {
    // The texture is not in the list yet, so releasing it is enough.
    releasetexture(t);
    g.outOfTextureMemory = true;
    return 0;
  }
  // Linked only once complete, so each texture in the list has both surfaces and a device handle.
  t->next = g.textures;
  g.textures = t;
  if (!g.defaultTexture && !t->alpha) g.defaultTexture = t;
  return reinterpret_cast<BraxelTexture>(t);
}

// Replaces a texture's texels, its palette or both; a null pointer leaves that part alone. It
// returns the same handle on success and 0 on failure. A failure in the palette step does not undo
// texels already loaded.
D3D5_EXPORT BraxelTexture BRAXEL_tupdate(BraxelTexture texture, const void* texels, const uint32_t* palette) {
  Texture* t = FindTexture(texture);
  if (!t || !g.device) return 0;
  if (texels) {
    void* pixels = nullptr;
    int32_t pitch = 0;
    if (dd::lock(t->system, &pixels, &pitch) != dd::kOk) return 0;
    // The caller's rows are packed without gaps, while the surface's rows lie pitch bytes apart,
    // so each is copied on its own. A 64-texel row at 2 bytes each is 128 bytes, whatever the
    // pitch.
    const size_t row = size_t(t->width) * size_t(t->bytesPerTexel);
    for (int32_t y = 0; y < t->height; y++)
      std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch),
                  static_cast<const uint8_t*>(texels) + size_t(y) * row, row);
    dd::unlock(t->system);
    // Triangles in the batch still need the old texels, so they are drawn before the load.
    if (g.inScene) Submit();
    if (d3::texture_load(g.device, t->surface, t->system) != d3::kOk) return 0;
    if (d3::texture_handle(g.device, t->surface, &t->handle) != d3::kOk) return 0;
  }
  if (palette && t->paletteKind) {
    if (!t->palette) return 0;
    uint32_t entries[256];
    // The caller's palette must hold 256 entries even for a 16-colour texture, because all are
    // read here. Only the first paletteSize are sent on.
    for (int i = 0; i < 256; i++) entries[i] = palette[i] & 0xFFFFFFu;
    // The batch goes first: its triangles were drawn with the old colours.
    if (g.inScene) Submit();
    if (dd::palette_set(t->palette, 0, t->paletteSize, entries) != dd::kOk) return 0;
    if (d3::texture_palette_changed(g.device, t->surface) != d3::kOk) return 0;
  }
  return texture;
}

D3D5_EXPORT int32_t BRAXEL_treset() {
  if (g.inScene) {
    BRAXEL_flushwindow();
  }
  ResetTextures();
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The corners are kept even without a device, since BRAXEL_clearwindow reads them later.
  g.clip[0] = x0;
  g.clip[1] = y0;
  g.clip[2] = x1;
  g.clip[3] = y1;
  if (!g.device) return 1;
  // What the batch holds was drawn inside the old rectangle.
  Submit();
  // The device wants an origin and a size. Corners 10, 20 and 110, 70 become 10, 20, 100, 50, and
  // reversed corners give a size of 0 instead of a negative one.
  const int rect[4] = {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
  return d3::set_viewport(g.device, rect) == d3::kOk ? 1 : 0;
}

D3D5_EXPORT int32_t BRAXEL_clearwindow() {
  if (!g.device) return 0;
  // Queued triangles came before the clear, so they are drawn first; otherwise they would appear
  // on top of the cleared picture.
  Submit();
  int rect[4] = {0, 0, g.screenWidth, g.screenHeight};
  // A right edge of 0 counts as no clip rectangle, and the whole screen is cleared.
  if (g.clip[2]) rect[0] = g.clip[0], rect[1] = g.clip[1], rect[2] = g.clip[2] - g.clip[0], rect[3] = g.clip[3] - g.clip[1];
  return d3::clear(g.device, rect, g.depth != nullptr, g.background) == d3::kOk ? 1 : 0;
}

D3D5_EXPORT int32_t BRAXEL_flushwindow() {
  Submit();
  if (!g.inScene) return 1;
  g.bias = 0;
  rs(d3::kRsTextureHandle, 0);
  const bool ok = d3::end_scene(g.device) == d3::kOk;
  // The scene counts as closed even when the device reports an error, so the next draw opens a new
  // one.
  g.inScene = false;
  return ok ? 1 : 0;
}

D3D5_EXPORT int32_t BRAXEL_sync(int32_t) { return 1; }
D3D5_EXPORT int32_t BRAXEL_idle() { return 1; }

D3D5_EXPORT int32_t BRAXEL_drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c) {
  // At most 250 vertices are present when three more go in, so the batch never exceeds 253. The
  // same holds for quads with 249 and four. Raising either limit needs room in both g.batch and
  // g.indices, as a quad adds six indices.
  if (g.vertices > 250) Submit();
  // Taken before the vertices are added, because add moves the count on.
  const uint16_t n = uint16_t(g.vertices);
  add(*a), add(*b), add(*c);
  g.indices[g.indexCount++] = n;
  g.indices[g.indexCount++] = uint16_t(n + 1);
  g.indices[g.indexCount++] = uint16_t(n + 2);
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                                    const BraxelVertex* d) {
  if (g.vertices > 249) Submit();
  const uint16_t n = uint16_t(g.vertices);
  add(*a), add(*b), add(*c), add(*d);
  // The quad is split along the line from a to c. With n = 8 the indices are 8, 9, 10 and 8, 10,
  // 11.
  const uint16_t q[6] = {n, uint16_t(n + 1), uint16_t(n + 2), n, uint16_t(n + 2), uint16_t(n + 3)};
  for (uint16_t i : q) g.indices[g.indexCount++] = i;
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_drawtrimesh(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!v || !indices) return 0;
  const auto* idx = static_cast<const int32_t*>(indices);
  // The count is in triangles, with three 32-bit indices each. The indices are not checked against
  // the vertex array, whose length is not known here.
  for (int32_t i = 0; i < count; i++) BRAXEL_drawtri(&v[idx[3 * i]], &v[idx[3 * i + 1]], &v[idx[3 * i + 2]]);
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_drawquadmesh(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!v || !indices) return 0;
  const auto* idx = static_cast<const int32_t*>(indices);
  for (int32_t i = 0; i < count; i++)
    BRAXEL_drawquad(&v[idx[4 * i]], &v[idx[4 * i + 1]], &v[idx[4 * i + 2]], &v[idx[4 * i + 3]]);
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_drawline(const BraxelVertex* a, const BraxelVertex* b) {
  const BraxelVertex v[2] = {prepared(*a), prepared(*b)};
  return draw(plat::gpu::kLines, v, 2) ? 1 : 0;
}

D3D5_EXPORT int32_t BRAXEL_drawlinemesh(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!v || !indices) return 0;
  const auto* idx = static_cast<const int32_t*>(indices);
  for (int32_t i = 0; i < count; i++) BRAXEL_drawline(&v[idx[2 * i]], &v[idx[2 * i + 1]]);
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_drawlinestrip_seq(int32_t count, const BraxelVertex* v) {
  if (!v || count <= 0) return 0;
  // The count is in lines, so count + 1 vertices are read. Each line is its own device call.
  for (int32_t i = 0; i < count; i++) BRAXEL_drawline(&v[i], &v[i + 1]);
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_drawpoint(const BraxelVertex* a) { return draw(plat::gpu::kPoints, a, 1) ? 1 : 0; }

D3D5_EXPORT int32_t BRAXEL_drawpointmesh(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!v || !indices) return 0;
  const auto* idx = static_cast<const int32_t*>(indices);
  for (int32_t i = 0; i < count; i++) BRAXEL_drawpoint(&v[idx[i]]);
  return 1;
}

D3D5_EXPORT int32_t BRAXEL_drawpointstrip(int32_t count, const BraxelVertex* v) {
  if (!v || count <= 0 || count > kMaxCallVertices) return 0;
  return draw(plat::gpu::kPoints, v, count) ? 1 : 0;
}

D3D5_EXPORT int32_t BRAXEL_drawtristrip_seq(int32_t count, const BraxelVertex* v) {
  if (!v || count <= 0 || count > kMaxCallVertices - 2) return 0;
  // The count is in triangles: a strip of n triangles uses n + 2 vertices, which is why the limit
  // above is two below the device's.
  return draw(plat::gpu::kTriangleStrip, v, count + 2) ? 1 : 0;
}

D3D5_EXPORT int32_t BRAXEL_drawtrifan_seq(int32_t count, const BraxelVertex* v) {
  if (!v || count <= 0 || count > kMaxCallVertices - 2) return 0;
  // Nearly 400 kilobytes, so it is static rather than on the stack. The calls share it, so two
  // must not run at once.
  static uint16_t idx[3 * (kMaxCallVertices - 2)];
  // Every triangle starts at vertex 0: a count of 2 gives 0, 1, 2 and 0, 2, 3. The largest index
  // is count + 1, at most 65534, which fits 16 bits.
  for (int32_t i = 1; i <= count; i++) {
    idx[3 * (i - 1)] = 0;
    idx[3 * (i - 1) + 1] = uint16_t(i);
    idx[3 * (i - 1) + 2] = uint16_t(i + 1);
  }
  return draw(plat::gpu::kTriangles, v, count + 2, idx, 3 * count) ? 1 : 0;
}
