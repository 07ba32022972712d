// The tile renderer's library the graphics library's second built-in back
// end runs on: the records and codes its calls take. The library itself is
// sgl.so (platform/sgl), loaded by name at run time and drawing through
// platform/gpu; this header has no calls of its own, only what both sides
// agree on.
//
// The renderer draws a whole frame at once: a frame starts, primitives are
// collected into it, and render draws them and writes the finished picture
// to the memory the address callback reports (the display's surface),
// after which isrendercomplete says so.
#pragma once

#include <cstdint>

namespace plat::sgl {

// A vertex: screen x and y, depth 0 near to 1 far, 1/w, colour
// 0xAARRGGBB, specular, texture u and v (0 to 1 across the texture).
struct Vertex {
  float x, y, z, oow;
  uint32_t colour, specular;
  float u, v;
};
static_assert(sizeof(Vertex) == 32);

// Context flags.
enum : uint32_t {
  kTexture = 1u << 0,     // draw with the context's texture
  kCull = 1u << 1,        // drop triangles turning clockwise on screen
  kFilter = 1u << 2,      // bilinear texture filtering
  kDepthTest = 1u << 3,   // nearer or equal passes and is kept
  kBlendShift = 4,        // 2 bits: 0 opaque, 1 alpha, 2 additive
  kBlendMask = 3u << kBlendShift,
  kStrip = 1u << 6,       // the caller's strip flag, carried only
  kOption = 1u << 7,      // the caller's stored option, carried only
  kShadowMode = 1u << 8,  // triangle meshes are shadow volumes
  kDither = 1u << 9,
  kOptionBits = 0xFFu << 16,  // the back end's further render options
};

// The render context passed to every sgltri_ call: 144 bytes.
struct Context {
  float scale[3];         // screen x, y and depth scale factors
  uint32_t flags;
  float background[3];    // red, green and blue, 0 to 1: the frame's clear colour
  int32_t clip[4];        // x0, y0, x1, y1 inclusive
  int32_t clipChanged;    // the clip differs from the open frame's
  int32_t texture;        // name from create_texture
  float shadow[4];        // brightness in shadow, three further parameters
  uint32_t options[4];    // option words 201 to 206 keep
  uint8_t reserved[144 - 84];
};
static_assert(sizeof(Context) == 144);

// Screen device modes: 16-bit 5-6-5 or 5-5-5 (the address callback says
// which), 32-bit 0x00RRGGBB.
enum : int32_t { kMode16 = 0, kMode32 = 1 };

// The address callback: the frame's destination, locked until the back end
// releases it when the render is complete. bits 16 is 5-6-5, 15 is 5-5-5.
// False when no destination can be locked (the picture is dropped).
using AddressFn = bool (*)(void** pixels, int32_t* pitch, int32_t* bits);

// Texture size codes (the side is 32 << code) and formats.
enum : int32_t { kSize32 = 0, kSize64, kSize128, kSize256 };
enum : int32_t {
  kTex555 = 0,   // 16-bit 5-5-5, twiddled
  kTex4444 = 1,  // 16-bit 4-4-4-4, twiddled; alpha nibble 0 is opaque
  kTexMap = 2,   // a map record of 0xAARRGGBB rows (set_texture)
};
// A texture handed over in rows rather than twiddled.
struct Map {
  int32_t width, height;
  const uint32_t* pixels;  // 0xAARRGGBB, width x height, top row first
  int32_t alpha;           // nonzero: the alpha byte counts, else opaque
};

// Twiddled texel order: the bits of y and x interleaved, y's in the even
// places, so 2x2 blocks, then 4x4 blocks, lie together.
inline uint32_t twiddle(uint32_t x, uint32_t y) {
  uint32_t r = 0;
  for (int b = 0; b < 16; b++) r |= ((y >> b) & 1u) << (2 * b) | ((x >> b) & 1u) << (2 * b + 1);
  return r;
}

// Texture memory of the card.
constexpr uint32_t kTextureMemory = 4u << 20;

}  // namespace plat::sgl
