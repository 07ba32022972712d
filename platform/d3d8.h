// The 3D device layer the Direct3D 8 rendering driver runs on: a system
// object listing adapters and display modes and checking formats, a device
// with render states, texture-stage states, textures, surfaces and one
// vertex stream, and the surface loader that uploads texels. It draws
// through platform/gpu. Objects are counted: add_ref and release, the last
// release frees.
//
// The device's GL work runs on the thread that created it (the main
// thread); the display-mode side of a switch (window size, full screen)
// is window_mode(), which the window thread calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gpu.h"

namespace plat::d3d8 {

enum Result : int32_t {
  kOk = 0,
  kErrInvalidCall,
  kErrNotAvailable,
  kErrOutOfVideoMemory,
  kErrDeviceLost,
  kErrDeviceNotReset,
};

// Surface and texture formats.
enum Format : uint32_t {
  kFmtUnknown = 0,
  kFmtR8G8B8,
  kFmtA8R8G8B8,
  kFmtX8R8G8B8,
  kFmtR5G6B5,
  kFmtX1R5G5B5,
  kFmtA1R5G5B5,
  kFmtA4R4G4B4,
  kFmtA8,
  kFmtP8,
  kFmtA8P8,
  kFmtL8,
  kFmtA8L8,
  kFmtA4L4,
  kFmtV8U8,
  kFmtL6V5U5,
  kFmtYUY2,
  kFmtDXT1,
  kFmtDXT3,
  kFmtDXT5,
  kFmtD16Lockable,
  kFmtD32,
  kFmtD15S1,
  kFmtD24S8,
  kFmtD16,
  kFmtD24X8,
  kFmtD24X4S4,
  kFmtCount,
};
int format_bits(Format f);  // bits per pixel of a display format, 0 otherwise

// Float-valued states travel as the float's bit pattern.
inline uint32_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
inline float bits_float(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Comparison functions.
enum Compare : uint32_t { kCmpNever = 1, kCmpLess, kCmpEqual, kCmpLessEqual, kCmpGreater, kCmpNotEqual,
                          kCmpGreaterEqual, kCmpAlways };
// Blend factors.
enum Blend : uint32_t { kBlendZero = 1, kBlendOne, kBlendSrcColour, kBlendInvSrcColour, kBlendSrcAlpha,
                        kBlendInvSrcAlpha, kBlendDestAlpha, kBlendInvDestAlpha, kBlendDestColour,
                        kBlendInvDestColour, kBlendSrcAlphaSat };
enum Cull : uint32_t { kCullNone = 1, kCullClockwise, kCullCounterClockwise };
enum Shade : uint32_t { kShadeFlat = 1, kShadeGouraud };
enum Fill : uint32_t { kFillPoint = 1, kFillWireframe, kFillSolid };
enum FogMode : uint32_t { kFogNone = 0, kFogExp, kFogExp2, kFogLinear };
enum DepthMode : uint32_t { kDepthOff = 0, kDepthOn, kDepthW };
enum StencilOp : uint32_t { kStencilKeep = 1, kStencilZero, kStencilReplace, kStencilIncrSat, kStencilDecrSat,
                            kStencilInvert, kStencilIncr, kStencilDecr };

// Texture-stage operations; an operation n is in the capability mask as
// bit n - 1.
enum TexOp : uint32_t {
  kOpDisable = 1,
  kOpSelectArg1,
  kOpSelectArg2,
  kOpModulate,
  kOpModulate2x,
  kOpModulate4x,
  kOpAdd,
  kOpAddSigned,
  kOpAddSigned2x,
  kOpSubtract,
  kOpAddSmooth,
  kOpBlendDiffuseAlpha,
  kOpBlendTextureAlpha,
  kOpBlendFactorAlpha,
  kOpBlendTextureAlphaPM,
  kOpBlendCurrentAlpha,
  kOpPremodulate,
  kOpModulateAlphaAddColour,
  kOpModulateColourAddAlpha,
  kOpModulateInvAlphaAddColour,
  kOpModulateInvColourAddAlpha,
  kOpBumpEnvMap,
  kOpBumpEnvMapLuminance,
  kOpDotProduct3,
};
// Texture-stage arguments, with the modifier bits.
enum TexArg : uint32_t {
  kArgDiffuse = 0,
  kArgCurrent = 1,
  kArgTexture = 2,
  kArgFactor = 3,
  kArgSpecular = 4,
  kArgComplement = 0x10,
  kArgAlphaReplicate = 0x20,
};
enum Filter : uint32_t { kFilterNone = 0, kFilterPoint, kFilterLinear, kFilterAnisotropic };
enum Address : uint32_t { kAddrWrap = 1, kAddrMirror, kAddrClamp, kAddrBorder };

enum RenderState : uint32_t {
  kRsZEnable,
  kRsFillMode,
  kRsShadeMode,
  kRsZWriteEnable,
  kRsAlphaTestEnable,
  kRsSrcBlend,
  kRsDestBlend,
  kRsCullMode,
  kRsZFunc,
  kRsAlphaRef,
  kRsAlphaFunc,
  kRsDitherEnable,
  kRsAlphaBlendEnable,
  kRsFogEnable,
  kRsSpecularEnable,
  kRsFogColour,
  kRsFogTableMode,
  kRsFogStart,  // float bits
  kRsFogEnd,    // float bits
  kRsFogDensity,  // float bits
  kRsZBias,
  kRsStencilEnable,
  kRsStencilFail,
  kRsStencilZFail,
  kRsStencilPass,
  kRsStencilFunc,
  kRsTextureFactor,
  kRsClipping,
  kRsLighting,
  kRsFogVertexMode,
  kRsCount,
};

enum StageState : uint32_t {
  kTsColourOp,
  kTsColourArg1,
  kTsColourArg2,
  kTsAlphaOp,
  kTsAlphaArg1,
  kTsAlphaArg2,
  kTsBumpEnvMat00,
  kTsBumpEnvMat01,
  kTsBumpEnvMat10,
  kTsBumpEnvMat11,
  kTsTexCoordIndex,
  kTsAddressU,
  kTsAddressV,
  kTsMagFilter,
  kTsMinFilter,
  kTsMipFilter,
  kTsMipLodBias,
  kTsMaxAnisotropy,
  kTsBumpEnvLScale,
  kTsBumpEnvLOffset,
  kTsCount,
};

enum Transform : uint32_t { kWorld, kView, kProjection, kTransforms };

enum Primitive : uint32_t {
  kPointList = 1,
  kLineList,
  kLineStrip,
  kTriangleList,
  kTriangleStrip,
  kTriangleFan,
};

// Capability bits.
enum : uint32_t {
  kDevHardwareRaster = 1u << 0,
  kDevSeparateTextureMemories = 1u << 1,
  kDevCanRenderWindowed = 1u << 2,
};
enum : uint32_t {
  kTexPow2 = 1u << 0,
  kTexSquareOnly = 1u << 1,
  kTexAlpha = 1u << 2,
  kTexPerspective = 1u << 3,
};
enum : uint32_t {
  kRasterDither = 1u << 0,
  kRasterWBuffer = 1u << 1,
  kRasterWFog = 1u << 2,
  kRasterAnisotropy = 1u << 3,
  kRasterLodBias = 1u << 4,
  kRasterZBias = 1u << 5,
  kRasterEdgeAntialias = 1u << 6,
};
enum : uint32_t {
  kShadeColourGouraud = 0x8,
  kShadeSpecularGouraud = 0x200,
  kShadeAlphaGouraudBlend = 0x4000,
};
enum : uint32_t { kFilterLinearMip = 1u << 0 };
enum : uint32_t { kAddressIndependentUV = 1u << 0 };
enum : uint32_t { kCaps2FullScreenGamma = 1u << 0 };

struct Caps {
  uint32_t deviceCaps;
  uint32_t textureCaps;
  uint32_t rasterCaps;
  uint32_t shadeCaps;
  uint32_t filterCaps;
  uint32_t addressCaps;
  uint32_t caps2;
  uint32_t srcBlendCaps;   // bit n - 1 for blend factor n
  uint32_t destBlendCaps;
  uint32_t textureOpCaps;  // bit n - 1 for operation n
  uint32_t maxTextureWidth, maxTextureHeight;
  uint32_t maxTextureRepeat;
  uint32_t maxAnisotropy;
  uint32_t maxSimultaneousTextures;
  uint32_t maxPrimitiveCount;
  float guardBand[4];  // left, top, right, bottom
};

struct AdapterId {
  char description[512];
  uint32_t vendor, device;
};

struct DisplayMode {
  uint32_t width, height, refresh;
  Format format;
};

struct Rect {
  int32_t left, top, right, bottom;
};

struct Viewport {
  uint32_t x, y, width, height;
  float minZ, maxZ;
};

struct PresentParams {
  uint32_t width, height;
  Format backFormat;
  uint32_t backCount;
  void* window;  // platform window
  bool windowed;
  bool autoDepth;
  Format depthFormat;
  bool lockableBack;
};

struct Locked {
  int32_t pitch;
  void* bits;
};

class Device;

// Something counted.
class Counted {
 public:
  uint32_t add_ref() { return ++refs_; }
  uint32_t release();

 protected:
  virtual ~Counted() = default;
  uint32_t refs_ = 1;
};

// A level of a texture, a back buffer or a depth buffer. Colour surfaces
// lock as a CPU copy: a target is read back on lock and written back on
// unlock.
class Surface : public Counted {
 public:
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  Format format() const { return format_; }
  Result lock(Locked* out, const Rect* rect, bool readonly);
  Result unlock();

 private:
  friend class Device;
  friend class Texture;
  friend Result load_surface(Surface*, const Rect*, const void*, Format, uint32_t, const Rect*);
  ~Surface() override;
  uint32_t width_ = 0, height_ = 0;
  Format format_ = kFmtUnknown;
  gpu::Image* image_ = nullptr;  // colour
  int level_ = 0;
  gpu::Depth* depth_ = nullptr;  // depth
  class Texture* owner_ = nullptr;
  bool target_ = false;
  bool locked_ = false, readonly_ = false;
  unsigned char* copy_ = nullptr;
  int32_t pitch_ = 0;
};

class Texture : public Counted {
 public:
  uint32_t levels() const { return levels_; }
  Surface* level(uint32_t n);  // counted: the caller releases it
  Format format() const { return format_; }
  gpu::Image* image() const { return image_; }

 private:
  friend class Device;
  ~Texture() override;
  uint32_t levels_ = 0;
  Format format_ = kFmtUnknown;
  gpu::Image* image_ = nullptr;
  Surface** surfaces_ = nullptr;
};

// Lock flags of a vertex buffer: kLockNoOverwrite promises the range
// holds nothing a draw since the last discard used; kLockDiscard gives up
// the whole contents.
enum : uint32_t { kLockNoOverwrite = 1u << 0, kLockDiscard = 1u << 1 };

class VertexBuffer : public Counted {
 public:
  Result lock(uint32_t offset, uint32_t bytes, void** out, uint32_t flags = 0);
  Result unlock();
  uint32_t size() const { return size_; }

 private:
  friend class Device;
  ~VertexBuffer() override;
  // Unlocked ranges reach the GPU together, before the next draw from
  // the buffer.
  bool flush();
  gpu::Buffer* buffer_ = nullptr;
  unsigned char* copy_ = nullptr;
  uint32_t size_ = 0, lockOffset_ = 0, lockBytes_ = 0;
  uint32_t dirtyBegin_ = 0, dirtyEnd_ = 0;
  uint32_t lockFlags_ = 0;
  bool dirtyDiscard_ = false, dirtyWait_ = false;  // what the dirty range's locks asked
  bool locked_ = false;
};

// Vertex format codes the device draws: position with 1/w, diffuse,
// specular and one or two coordinate pairs.
enum : uint32_t { kFvfTex1 = 0x1C4, kFvfTex2 = 0x2C4 };

class Device : public Counted {
 public:
  Result reset(const PresentParams& p);
  Result test_cooperative_level();
  void caps(Caps* out) const;
  uint32_t available_texture_memory() const;

  Result set_render_state(RenderState s, uint32_t value);
  uint32_t render_state(RenderState s) const { return s < kRsCount ? rs_[s] : 0; }
  Result set_stage_state(uint32_t stage, StageState s, uint32_t value);
  uint32_t stage_state(uint32_t stage, StageState s) const;
  Result set_transform(Transform t, const float m[16]);
  Result set_material(const float diffuse[4], const float ambient[4]);
  Result set_texture(uint32_t stage, Texture* t);
  Texture* texture(uint32_t stage) const { return stage < gpu::kStages ? textures_[stage] : nullptr; }
  Result set_palette_entries(uint32_t palette, const uint8_t entries[1024]);  // r, g, b, a each
  Result set_current_palette(uint32_t palette);
  uint32_t current_palette() const { return palette_; }

  Result create_texture(uint32_t width, uint32_t height, uint32_t levels, bool target, Format f, Texture** out);
  Result create_depth_surface(uint32_t width, uint32_t height, Format f, Surface** out);
  Result create_vertex_buffer(uint32_t bytes, VertexBuffer** out);

  Result back_buffer(Surface** out);     // counted
  Result depth_surface(Surface** out);   // counted; kErrNotAvailable without one
  Result set_render_target(Surface* colour, Surface* depth);
  Result set_viewport(const Viewport& v);
  Viewport viewport() const { return viewport_; }
  Result set_vertex_shader(uint32_t fvf);
  uint32_t vertex_shader() const { return fvf_; }
  Result set_stream(VertexBuffer* b, uint32_t stride);

  Result begin_scene();
  Result end_scene();
  Result draw_primitive(Primitive p, uint32_t start, uint32_t count);
  Result draw_primitive_up(Primitive p, uint32_t count, const void* data, uint32_t stride);
  Result draw_indexed_primitive_up(Primitive p, uint32_t vertices, uint32_t count, const uint16_t* indices,
                                   const void* data, uint32_t stride);
  enum : uint32_t { kClearTarget = 1, kClearZ = 2, kClearStencil = 4 };
  Result clear(const Rect* rect, uint32_t flags, uint32_t colour, float z, uint32_t stencil);
  Result present();
  // The display reports no raster position here, so the device is taken
  // to be in the vertical blank whenever asked.
  bool in_vblank() const { return true; }
  void gamma_ramp(uint16_t out[3][256]) const;
  void set_gamma_ramp(const uint16_t ramp[3][256]);

 private:
  friend Result create_device(uint32_t, const PresentParams&, Device**);
  ~Device() override;
  bool build(const PresentParams& p);
  void drop_buffers();
  void fill(gpu::State* s) const;

  PresentParams params_{};
  uint32_t rs_[kRsCount] = {};
  uint32_t ts_[gpu::kStages][kTsCount] = {};
  float transforms_[kTransforms][16] = {};
  float material_[8] = {};
  Texture* textures_[gpu::kStages] = {};
  std::vector<gpu::Image*> palettes_;  // by number, 256x1 images made on first use
  uint32_t palette_ = 0;
  Surface* back_ = nullptr;
  Surface* depth_ = nullptr;
  Surface* target_ = nullptr;
  Surface* targetDepth_ = nullptr;
  Viewport viewport_{};
  uint32_t fvf_ = 0;
  VertexBuffer* stream_ = nullptr;
  uint32_t stride_ = 0;
  bool inScene_ = false;
  uint16_t gamma_[3][256] = {};
};

// ---- The system object ----------------------------------------------------

uint32_t adapter_count();
bool adapter_identifier(uint32_t adapter, AdapterId* out);
// Display modes of an adapter in a format (16 or 32 bits).
uint32_t mode_count(uint32_t adapter);
bool mode(uint32_t adapter, uint32_t index, DisplayMode* out);
bool desktop_mode(uint32_t adapter, DisplayMode* out);
Result check_device_type(uint32_t adapter, Format display, Format back, bool windowed);
enum Usage : uint32_t { kUsageTexture = 0, kUsageRenderTarget = 1, kUsageDepthStencil = 2, kUsageTargetTexture = 3 };
Result check_format(uint32_t adapter, Format display, Usage usage, Format f);
Result check_depth_match(uint32_t adapter, Format display, Format target, Format depth);
// Makes a device for the window (platform window): its 3D context goes to
// the calling thread.
Result create_device(uint32_t adapter, const PresentParams& p, Device** out);

// The window side of a mode switch, on the window's thread: sizes the
// window to the back buffer and puts it in or out of full screen.
void window_mode(void* window, uint32_t width, uint32_t height, bool windowed);

// The surface loader: copies a rectangle of src (its format, pitch bytes
// apart) into a rectangle of the surface, without filtering. Both
// rectangles default to the whole; the formats must match.
Result load_surface(Surface* dst, const Rect* dstRect, const void* src, Format srcFormat, uint32_t srcPitch,
                    const Rect* srcRect);

}  // namespace plat::d3d8
