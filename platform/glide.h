// The 3D card library the graphics library's first built-in back end runs
// on: the records and codes its calls take. The library itself is
// glide2x.so (platform/glide), loaded by name at run time and drawing
// through platform/gpu; this header has no calls of its own, only what
// both sides agree on.
#pragma once

#include <cstdint>

namespace plat::glide {

// A vertex as the card takes it: x and y carry the snapping bias
// (kSnapBias), so that the float's fraction holds a fixed 1/16 pixel.
struct Vertex {
  float x, y;
  float ooz;  // depth x 65536
  float oow;  // 1/w
  float r, g, b, a;  // 0 to 255
  float sow, tow;    // texture coordinates x 1/w, 0 to 256 across the texture
};
constexpr float kSnapBias = 786432.0f;

struct HwConfig {
  int32_t boards;
  int32_t memoryMb;  // of texture memory, per board
};

// Level-of-detail codes: 0 is 256 texels along the longer side, 8 is 1.
// Aspect codes: 0 is 8 wide to 1 high, 3 square, 6 1 wide to 8 high.
struct TexInfo {
  int32_t smallLod, largeLod, aspect, format;
  const void* data;  // the levels one after the other, largest first
};
enum TexFormat : int32_t {
  kTexRgb332 = 0,
  kTexP8 = 5,  // indices into the downloaded palette
  kTexArgb1555 = 11,
  kTexRgb565 = 10,
  kTexArgb4444 = 12,
};
// Width and height in texels of a level of an aspect.
inline void level_size(int32_t lod, int32_t aspect, int32_t* width, int32_t* height) {
  const int32_t longer = 256 >> lod;
  const int32_t shift = aspect < 3 ? 3 - aspect : aspect - 3;
  const int32_t shorter = longer >> shift > 0 ? longer >> shift : 1;
  *width = aspect <= 3 ? longer : shorter;
  *height = aspect >= 3 ? longer : shorter;
}

// Screen resolutions of window open, by code.
enum : int32_t { kResolutions = 12 };
constexpr int32_t kResolutionSize[kResolutions][2] = {
    {320, 200}, {320, 240}, {400, 256}, {512, 384}, {640, 200}, {640, 350},
    {640, 400}, {640, 480}, {800, 600}, {960, 720}, {856, 480}, {512, 256},
};

enum Buffer : int32_t { kFront = 0, kBack = 1 };

// Colour and alpha combine: the function, its factor, the local and the
// other source.
enum : int32_t {
  kCombineZero = 0,
  kCombineLocal = 1,       // the local source alone
  kCombineScaleOther = 3,  // other x factor
  kCombineOther = 2,       // the other source alone
};
enum : int32_t { kFactorNone = 0, kFactorLocal = 1, kFactorOne = 8 };
enum : int32_t { kLocalIterated = 0, kLocalConstant = 1 };
enum : int32_t { kOtherIterated = 0, kOtherTexture = 1, kOtherConstant = 2 };
// The texture unit's own combine (what it passes on).
enum : int32_t { kTexCombineDecal = 1, kTexCombineZero = 0 };

// Comparisons (alpha test, depth), from never to always.
enum : int32_t { kNever = 0, kLess, kEqual, kLessEqual, kGreater, kNotEqual, kGreaterEqual, kAlways };
// Blend factors.
enum : int32_t { kBlendZero = 0, kBlendSrcAlpha = 1, kBlendOne = 4, kBlendOneMinusSrcAlpha = 5 };
enum : int32_t { kCullNone = 0, kCullNegative = 1, kCullPositive = 2 };  // negative: clockwise on screen
enum : int32_t { kFilterPoint = 0, kFilterBilinear = 1 };
enum : int32_t { kDepthDisable = 0, kDepthZ = 1, kDepthW = 2 };
enum : int32_t { kFogDisable = 0, kFogTable = 2 };
enum : int32_t { kClamp = 1, kWrap = 0 };
enum : int32_t { kMipMapNone = 0 };
enum : int32_t { kDither4x4 = 2, kDitherDisable = 0 };
enum : int32_t { kColourArgb = 0 };
enum : int32_t { kOriginUpperLeft = 0 };
enum : int32_t { kLfbRead = 0, kLfbWrite = 1 };
enum : int32_t { kLfbRgb565 = 0 };
constexpr int32_t kFogTableSize = 64;

struct LfbInfo {
  int32_t size;  // the caller's record size
  void* pointer;
  int32_t stride;  // bytes
  int32_t writeMode, origin;
};

// The palette download: 256 words 0x00RRGGBB.
enum : int32_t { kTablePalette = 2 };

}  // namespace plat::glide
