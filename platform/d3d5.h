// The older 3D device layer: a device made on a DirectDraw surface
// (platform/ddraw) that draws pre-transformed vertices straight from memory
// (no vertex buffers), with render states, a depth surface, a viewport
// clear and textures that are DirectDraw surfaces named by handles. It
// draws through platform/gpu.
//
// A device may be made and released on any thread (the window thread makes
// it); its GL objects are made on the first draw or clear, on the drawing
// thread, which opens the GPU context for the device's window when none is
// open, and destroyed there.
#pragma once

#include <cstdint>

#include "platform/d3d8.h"
#include "platform/ddraw.h"
#include "platform/gpu.h"

namespace plat {
struct Window;
}

namespace plat::d3d5 {

enum Result : int32_t {
  kOk = 0,
  kErrGeneric,
  kErrInvalid,
  kErrNoDirect3D,  // the display object has no 3D side
  kErrOutOfMemory,
  kErrSurfaceLost,
  kErrNotInScene,
  kErrInScene,
};

// Device types: the hardware device and the three emulation devices.
enum DeviceType : int32_t { kHardware = 0, kRamp, kRgb, kMmx };

// Depth-bit flags of a device description.
enum : uint32_t { kDepth8 = 1, kDepth16 = 2, kDepth24 = 4, kDepth32 = 8 };

struct DeviceDesc {
  bool valid;
  uint32_t depthBits;  // kDepth* flags
  uint32_t depthCaps;  // comparison functions supported, bit n - 1 for function n
  bool antialias, antialiasSortIndependent;
  bool textureWrap, textureClamp;
  bool blendSrcAlpha, blendInvSrcAlpha;
  bool filterLinear;
  bool rasterDither, rasterFog;
};

// Whether the display object offers the 3D interfaces.
bool available(ddraw::DirectDraw* dd);
// The hardware and emulation descriptions of a device type.
void describe(ddraw::DirectDraw* dd, DeviceType type, DeviceDesc* hardware, DeviceDesc* emulation);

// A texture format the device samples: the surface's pixel layout, and for
// a paletted format its palette bits (4 or 8).
struct TextureFormat {
  ddraw::PixelFormat format;
  uint32_t paletteBits;
};
int texture_formats(DeviceType type, TextureFormat* out, int max);

struct Device;
// Draws into target (a 3D-device surface); depth, when given, is a depth
// surface of the target's size.
Result create_device(ddraw::DirectDraw* dd, DeviceType type, ddraw::Surface* target, ddraw::Surface* depth,
                     Window* window, Device** out);
void device_release(Device* d);
DeviceType device_type(const Device* d);

enum RenderState : uint32_t {
  kRsTextureHandle,
  kRsAntialias,
  kRsTextureAddress,  // d3d8::Address
  kRsTexturePerspective,
  kRsZEnable,
  kRsFillMode,  // d3d8::Fill
  kRsShadeMode,  // d3d8::Shade
  kRsZWriteEnable,
  kRsAlphaTestEnable,
  kRsTextureMag,  // d3d8::Filter
  kRsTextureMin,
  kRsSrcBlend,  // d3d8::Blend
  kRsDestBlend,
  kRsTextureMapBlend,  // kMapBlend*
  kRsCullMode,  // d3d8::Cull
  kRsZFunc,     // d3d8::Compare
  kRsAlphaRef,
  kRsAlphaFunc,
  kRsDitherEnable,
  kRsBlendEnable,
  kRsFogEnable,
  kRsSpecularEnable,
  kRsFogColour,
  kRsFogTableMode,  // d3d8::FogMode
  kRsFogStart,      // float bits
  kRsFogEnd,
  kRsColourKeyEnable,
  kRsCount,
};
enum : uint32_t { kMapBlendDecal = 1, kMapBlendModulate, kMapBlendModulateAlpha };
Result set_render_state(Device* d, RenderState s, uint32_t value);
uint32_t render_state(const Device* d, RenderState s);

Result begin_scene(Device* d);
Result end_scene(Device* d);
bool in_scene(const Device* d);

// 32-byte transformed-and-lit vertices (x, y, z, 1/w, diffuse, specular,
// u, v). Drawing needs an open scene.
Result draw(Device* d, gpu::Primitive p, const void* vertices, int vertexCount);
Result draw_indexed(Device* d, gpu::Primitive p, const void* vertices, int vertexCount, const uint16_t* indices,
                    int indexCount);

// The viewport: draws land only inside the rectangle (x, y, width, height),
// cut to the target; a rectangle of no width is the whole target, as on a
// new device.
Result set_viewport(Device* d, const int rect[4]);

// Clears the rectangle (x, y, width, height) of the target, and of the depth
// surface when asked, to colour 0x00RRGGBB and the far depth.
Result clear(Device* d, const int rect[4], bool depth, uint32_t colour);

// Textures: a texture surface gets a handle for the TEXTUREHANDLE state;
// load copies a system-memory surface's texels (and palette) into it.
Result texture_handle(Device* d, ddraw::Surface* texture, uint32_t* handle);
Result texture_load(Device* d, ddraw::Surface* dst, ddraw::Surface* src);
// The texture's palette entries changed.
Result texture_palette_changed(Device* d, ddraw::Surface* texture);
// Forgets the texture (before its surface is released).
void texture_release(Device* d, ddraw::Surface* texture);

// Destroys the GPU objects of released devices and textures; on the
// drawing thread, before its GPU context ends.
void collect();

}  // namespace plat::d3d5
