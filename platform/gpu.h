// The shared 3D core over OpenGL 3.3 core: draws pre-transformed vertices
// (pixel x, y, depth z, 1/w, diffuse, specular with the fog factor in its
// alpha, up to two coordinate pairs) with two texture stages, alpha test,
// blending, depth, fog, culling and a colour key, into images that can be
// render targets. Every image is a GL texture; a target also has a frame
// buffer. Readback and upload move whole rows in the image's own pixel
// format, top row first, which is how a locked target becomes a CPU copy.
//
// The context belongs to the thread that opens it (the main thread); every
// call below runs on that thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::gpu {

// Pixel formats, as they lie in memory (little-endian words).
enum Format : uint8_t {
  kFmtNone = 0,
  kFmtRGB565,    // 16-bit 5-6-5
  kFmtXRGB1555,  // 16-bit, top bit ignored
  kFmtARGB1555,
  kFmtARGB4444,
  kFmtRGB888,    // 3 bytes b, g, r
  kFmtXRGB8888,  // 32-bit, top byte ignored
  kFmtARGB8888,
  kFmtP8,    // 8-bit palette index, looked up at draw time
  kFmtA8,    // alpha only
  kFmtL8,    // luminance
  kFmtA8L8,  // low byte luminance, high byte alpha
  kFmtA4L4,
  kFmtDXT1,
  kFmtDXT3,
  kFmtDXT5,
  kFmtDepth16,
  kFmtDepth24,  // 24-bit depth with 8 bits unused
  kFmtDepth32,
  kFmtCount,
};
// Bytes per pixel (0 for block formats).
int format_bytes(Format f);
bool format_block(Format f);
// Bytes of one row of w pixels (block formats: one row of 4x4 blocks).
size_t row_bytes(Format f, int w);
bool format_is_depth(Format f);
// Whether the format can be sampled, and whether it can be drawn into.
bool format_texture(Format f);
bool format_target(Format f);

// ---- Context ----------------------------------------------------------------

// Opens the context on the calling thread for an SDL window (the native
// handle of the platform window). False when no 3.3 core context can be
// made. Opening again for the same window keeps the context.
bool open(void* sdl_window);
void close();
bool is_open();
// What the context offers.
struct Limits {
  int maxTextureSize;
  int maxAnisotropy;
  bool blockFormats;
  uint64_t textureMemory;  // bytes for textures: the card's free memory where GL tells, else half the free RAM
  char renderer[64];
};
const Limits& limits();

// ---- Images -----------------------------------------------------------------

struct Image;  // a texture, with levels; a target when made as one
Image* image_create(int width, int height, int levels, Format format, bool target);
void image_destroy(Image* image);
int image_width(const Image* image, int level);
int image_height(const Image* image, int level);
int image_levels(const Image* image);
Format image_format(const Image* image);
// Writes a rectangle of a level from rows of the image's format (pitch in
// bytes). Block formats take whole blocks. False for a rectangle outside
// the level.
bool image_write(Image* image, int level, int x, int y, int width, int height, const void* src, size_t pitch);
// Reads level 0 of a target whole, top row first, pitch bytes apart.
bool image_read(Image* image, void* dst, size_t pitch);

struct Depth;  // a depth buffer
Depth* depth_create(int width, int height, Format format);
void depth_destroy(Depth* depth);

// ---- Drawing ----------------------------------------------------------------

// Comparison functions, blend factors, stage operations and arguments are
// numbered as the 3D device layer numbers them (platform/d3d8.h), so states
// pass through unchanged.
struct Stage {
  uint8_t colorOp, colorArg1, colorArg2;
  uint8_t alphaOp, alphaArg1, alphaArg2;
  uint8_t minFilter, magFilter, mipFilter;  // 0 none, 1 point, 2 linear, 3 anisotropic
  uint8_t addressU, addressV;               // 1 wrap, 2 mirror, 3 clamp
  uint8_t texCoord;                         // coordinate pair 0 or 1
  uint8_t anisotropy;
  float lodBias;
  Image* image;
  const Image* palette;  // 256x1 ARGB8888, for P8 images
};
enum { kStages = 2 };

enum Fog : uint8_t { kFogNone = 0, kFogVertex, kFogExp, kFogExp2, kFogLinear };

struct State {
  bool blend;
  uint8_t srcBlend, dstBlend;
  bool alphaTest;
  uint8_t alphaFunc, alphaRef;
  bool depthTest, depthWrite;
  uint8_t depthFunc;
  float depthBias;  // added to window depth
  uint8_t cull;     // 1 none, 2 clockwise, 3 counter-clockwise (on screen)
  bool flat;        // colours of the first vertex
  bool specular;    // add the specular colour
  bool wireframe;
  uint8_t fog;
  uint32_t fogColour;  // 0x00RRGGBB
  float fogStart, fogEnd, fogDensity;
  uint32_t textureFactor;  // 0xAARRGGBB
  bool colourKey;
  uint32_t keyColour;  // 0x00RRGGBB of texel colours dropped
  int viewport[4];     // x, y, width, height in target pixels
  Stage stages[kStages];
};
// The state a new device starts from.
void default_state(State* s);

enum Primitive : uint8_t {
  kPoints = 1,
  kLines = 2,
  kLineStrip = 3,
  kTriangles = 4,
  kTriangleStrip = 5,
  kTriangleFan = 6,
};
int primitive_vertices(Primitive p, int primitives);

// Selects where drawing and clearing go. Null colour: nothing is drawn.
void set_target(Image* colour, Depth* depth);

// A vertex buffer in GPU memory.
struct Buffer;
Buffer* buffer_create(size_t bytes);
void buffer_destroy(Buffer* b);
// How a write meets draws still queued from the buffer: kWriteWait lets
// them finish first; kWriteAppend promises the range is none of theirs, so
// nothing waits; kWriteDiscard drops the earlier contents, which they keep.
enum Write : uint8_t { kWriteWait = 0, kWriteAppend, kWriteDiscard };
bool buffer_write(Buffer* b, size_t offset, const void* data, size_t bytes, Write how = kWriteWait);

// Vertex layout: 32 bytes (one coordinate pair) or 40 (two).
bool draw(const State& s, Primitive p, Buffer* b, int stride, int first, int primitives);
// Draws from memory; indices (16-bit) may be null.
bool draw_memory(const State& s, Primitive p, const void* vertices, int stride, int vertexCount,
                 const uint16_t* indices, int primitives);

enum : uint32_t { kClearColour = 1, kClearDepth = 2 };
void clear(const int rect[4], uint32_t what, uint32_t colour, float depth);

// Shows a target in the window, scaled to the window's drawable.
bool present(Image* colour);

// Draw calls and presents issued in this process, for tests and
// measurements.
uint64_t draw_calls();
uint64_t presents();// The calls that reach GL (drawing, clearing, presenting, uploads and
// readbacks) count their processor time into plat::library_ns while the
// metering is on: the GL library's work, with this layer's thin share.

}  // namespace plat::gpu
