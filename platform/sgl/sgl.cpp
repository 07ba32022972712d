// sgl.so: the tile renderer's library with the calls the graphics library's
// built-in back end makes. A frame is drawn through platform/gpu into the
// device's own target with a depth buffer; render writes the finished
// picture to the memory the address callback reports. It runs in the host
// process and resolves the 3D core's names from it, as the rendering
// drivers do. One device; 4 MB of texture memory.
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/gpu.h"
#include "platform/sgl.h"
#include "platform/window.h"

namespace {

namespace sg = plat::sgl;
namespace gpu = plat::gpu;

// Belongs to its entry in Card::textures: made by sgl_create_texture, released by
// sgl_delete_texture. A levels of 1 means no smaller copies.
struct Texture {
  gpu::Image* image = nullptr;
  int32_t side = 0, format = 0, levels = 1;
  // What was charged to Card::used at creation; deletion gives back this same figure.
  uint32_t bytes = 0;
};

// All state of the library. Textures hang on the card and not on the device, so dropping or
// remaking the device keeps them.
struct Card {
  sg::AddressFn address = nullptr;
  int32_t device = 0;  // the open device's number, 0 none
  int32_t width = 0, height = 0, mode = 0;
  gpu::Image* target = nullptr;
  gpu::Depth* depth = nullptr;
  // complete starts true and is false only between a frame's start and its render.
  bool frameOpen = false, complete = true;
  std::map<int32_t, Texture> textures;
  // Names count up from 1 and go to new textures only, so a stale name finds nothing and neither
  // does 0.
  int32_t nextName = 1;
  uint32_t used = 0;
};
Card g;

// Shared by deletion, re-creation and a failed creation. An open frame is abandoned and counted as
// complete, so a caller polling for completion is not left waiting.
void dropdevice() {
  gpu::image_destroy(g.target);
  gpu::depth_destroy(g.depth);
  g.target = nullptr;
  g.depth = nullptr;
  g.device = 0;
  g.frameOpen = false;
  g.complete = true;
}

// Halves the side down to 1, counting: 256 with mipmaps gives 9 levels (256, 128, ... 2, 1),
// without them 1.
int32_t levelsof(int32_t side, bool mipmapped) {
  int32_t n = 1;
  if (mipmapped)
    while (side > 1) side >>= 1, n++;
  return n;
}

// Sums the squares of all levels: side 32 with 6 levels at 2 bytes is (1024 + 256 + 64 + 16 + 4 +
// 1) * 2 = 2730.
uint32_t bytesof(int32_t side, int32_t levels, int32_t bytes) {
  uint32_t total = 0;
  for (int32_t l = 0; l < levels; l++, side >>= 1) total += uint32_t(side) * side * bytes;
  return total;
}

// Translates a context into a complete state for one draw. Nothing carries over from the draw
// before, so a caller may change flags, clip or texture between calls.
gpu::State state(const sg::Context& c, bool textured) {
  gpu::State s;
  gpu::default_state(&s);
  // The clip is cut to the device here, since the caller's rectangle may reach past the target on
  // any side.
  const int32_t x0 = c.clip[0] < 0 ? 0 : c.clip[0], y0 = c.clip[1] < 0 ? 0 : c.clip[1];
  const int32_t x1 = c.clip[2] >= g.width ? g.width - 1 : c.clip[2];
  const int32_t y1 = c.clip[3] >= g.height ? g.height - 1 : c.clip[3];
  s.viewport[0] = x0;
  s.viewport[1] = y0;
  // The clip's far corner is inclusive, hence the + 1: 0 to 639 is 640 wide. A reversed or wholly
  // outside clip gives size 0 and not a negative one.
  s.viewport[2] = x1 >= x0 ? x1 - x0 + 1 : 0;
  s.viewport[3] = y1 >= y0 ? y1 - y0 + 1 : 0;
  s.depthTest = (c.flags & sg::kDepthTest) != 0;
  s.depthWrite = s.depthTest;
  s.depthFunc = 4;  // less or equal
  s.cull = (c.flags & sg::kCull) ? 2 : 1;
  // The two bits can also hold 3, which falls in with 2 and blends additively.
  const uint32_t blend = (c.flags & sg::kBlendMask) >> sg::kBlendShift;
  s.blend = blend != 0;
  s.srcBlend = blend == 1 ? 5 : 2;  // source alpha, or one
  s.dstBlend = blend == 1 ? 6 : 2;  // one minus source alpha, or one
  gpu::Stage& st = s.stages[0];
  auto it = g.textures.find(c.texture);
  // A flag that is off, an unknown or deleted name, or an untextured kind of primitive all end in
  // the plain vertex colour; the draw still happens.
  if (textured && (c.flags & sg::kTexture) && it != g.textures.end() && it->second.image) {
    st.image = it->second.image;
    st.colorOp = st.alphaOp = 4;      // modulate
    st.colorArg1 = st.alphaArg1 = 2;  // texture
    st.colorArg2 = st.alphaArg2 = 0;  // diffuse
    st.minFilter = st.magFilter = (c.flags & sg::kFilter) ? 2 : 1;
    st.mipFilter = it->second.levels > 1 ? 1 : 0;
  } else {
    st.image = nullptr;
    st.colorOp = st.alphaOp = 3;  // the second argument: diffuse
    st.colorArg2 = st.alphaArg2 = 0;
  }
  s.stages[1].colorOp = s.stages[1].alphaOp = 1;
  return s;
}

// Drawing goes into the open frame; none is open before startofframe.
void draw(const sg::Context* c, const gpu::State& s, gpu::Primitive p, const sg::Vertex* v, int32_t vertices,
          const uint16_t* indices, int32_t primitives) {
  // The callers leave the check for an open frame, and most leave the null vertex check, to this
  // line. It must stay ahead of the index loop.
  if (!c || !g.frameOpen || !v || !indices || primitives <= 0) return;
  for (int32_t i = 0; i < gpu::primitive_vertices(p, primitives); i++)
    if (indices[i] >= vertices) return;
  // Set again for each draw, so that drawing does not depend on which target was bound last.
  gpu::set_target(g.target, g.depth);
  gpu::draw_memory(s, p, v, sizeof(sg::Vertex), vertices, indices, primitives);
}

// Highest index + 1 of a list.
int32_t span(const uint16_t* k, int32_t n) {
  // The calls carry no vertex count, so it is derived from the indices: {0, 2, 5} needs 6
  // vertices. An empty list gives 0.
  int32_t top = 0;
  for (int32_t i = 0; i < n; i++) top = k[i] + 1 > top ? k[i] + 1 : top;
  return top;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

// Only stored here; sgltri_render calls it once per picture. With null the pictures are dropped.
EXPORT void sgl_use_address_mode(sg::AddressFn fn) { g.address = fn; }

// The device draws with the 3D core of the screen's window.
EXPORT int32_t sgl_create_screen_device(int32_t device, int32_t width, int32_t height, int32_t mode, void* window) {
  // The caller asks for device 0 and gets number 1 back, because 0 stands for no device in
  // Card::device. Failures are -1 for arguments, -2 for the 3D core and -3 for the target or depth
  // buffer.
  if (device != 0 || width <= 0 || height <= 0 || (mode != sg::kMode16 && mode != sg::kMode32) || !window) return -1;
  if (!gpu::open(plat::window_native(static_cast<plat::Window*>(window)))) return -2;
  // The old device goes only once the core is open, so failures -1 and -2 leave it usable; after
  // -3 there is none.
  dropdevice();
  // The target has 32 bits in either mode. Conversion to the display's layout waits until
  // sgltri_render, where the callback tells the layout.
  g.target = gpu::image_create(width, height, 1, gpu::kFmtXRGB8888, true);
  g.depth = gpu::depth_create(width, height, gpu::kFmtDepth16);
  if (!g.target || !g.depth) {
    dropdevice();
    return -3;
  }
  g.width = width;
  g.height = height;
  g.mode = mode;
  g.device = 1;
  return g.device;
}

EXPORT void sgl_delete_device(int32_t device) {
  if (device == g.device) dropdevice();
}

EXPORT int32_t sgl_get_free_texture_mem() { return static_cast<int32_t>(sg::kTextureMemory - g.used); }

EXPORT int32_t sgl_create_texture(int32_t format, int32_t size, int32_t mipmapped) {
  if (size < sg::kSize32 || size > sg::kSize256 || format < sg::kTex555 || format > sg::kTexMap) return -1;
  Texture t;
  t.side = 32 << size;
  t.format = format;
  t.levels = levelsof(t.side, mipmapped != 0);
  // A map texture takes 4 bytes a texel, the two 16-bit formats take 2.
  t.bytes = bytesof(t.side, t.levels, format == sg::kTexMap ? 4 : 2);
  // Checked before anything is made. A 256 x 256 map texture without mipmaps takes 262144 bytes,
  // so 16 fill the memory and the 17th gets -2.
  if (g.used + t.bytes > sg::kTextureMemory) return -2;
  const gpu::Format f = format == sg::kTex555 ? gpu::kFmtARGB1555
                        : format == sg::kTex4444 ? gpu::kFmtARGB4444
                                                 : gpu::kFmtARGB8888;
  t.image = gpu::is_open() ? gpu::image_create(t.side, t.side, t.levels, f, false) : nullptr;
  if (!t.image) return -3;
  // Charged only once the image exists, so a failed creation leaves the count as it was.
  g.used += t.bytes;
  const int32_t name = g.nextName++;
  g.textures[name] = t;
  return name;
}

// Twiddled 16-bit levels, largest first.
EXPORT int32_t sgl_direct_set_texture(int32_t name, const void* texels) {
  auto it = g.textures.find(name);
  if (it == g.textures.end() || !texels || it->second.format == sg::kTexMap) return -1;
  const Texture& t = it->second;
  const uint16_t* p = static_cast<const uint16_t*>(texels);
  int32_t side = t.side;
  for (int32_t l = 0; l < t.levels; l++, side >>= 1) {
    std::vector<uint16_t> rows(size_t(side) * side);
    for (int32_t y = 0; y < side; y++)
      for (int32_t x = 0; x < side; x++) {
        // Each level has its own twiddled order starting at p: texel (1, 0) is read from index 2
        // and texel (0, 1) from index 1.
        const uint16_t w = p[sg::twiddle(x, y)];
        // 5-5-5 is opaque; the 4-4-4-4 alpha nibble counts transparency.
        rows[size_t(y) * side + x] = t.format == sg::kTex555 ? uint16_t(w | 0x8000) : uint16_t(w ^ 0xF000);
      }
    gpu::image_write(t.image, l, 0, 0, side, side, rows.data(), size_t(side) * 2);
    // The levels lie one behind the other without gaps, so the next starts side * side texels on.
    p += size_t(side) * side;
  }
  return 0;
}

// A map record of rows; further levels are made here by averaging.
EXPORT int32_t sgl_set_texture(int32_t name, const sg::Map* map) {
  auto it = g.textures.find(name);
  if (it == g.textures.end() || !map || !map->pixels || it->second.format != sg::kTexMap ||
      map->width != it->second.side || map->height != it->second.side)
    return -1;
  const Texture& t = it->second;
  // A working copy, because the alpha fill and the averaging below overwrite it and the caller's
  // rows are const.
  std::vector<uint32_t> level(map->pixels, map->pixels + size_t(map->width) * map->height);
  // Done before the averaging, so that the smaller levels come out opaque too: (4 * 255 + 2) / 4
  // is 255 again.
  if (!map->alpha)
    for (uint32_t& w : level) w |= 0xFF000000u;
  int32_t side = t.side;
  for (int32_t l = 0; l < t.levels; l++) {
    gpu::image_write(t.image, l, 0, 0, side, side, level.data(), size_t(side) * 4);
    if (side == 1) break;
    const int32_t half = side / 2;
    std::vector<uint32_t> next(size_t(half) * half);
    for (int32_t y = 0; y < half; y++)
      for (int32_t x = 0; x < half; x++) {
        uint32_t out = 0;
        // One channel at a time, so that no sum carries into the neighbouring channel.
        for (int s = 0; s < 32; s += 8) {
          // Starting at 2 rounds the quarter to nearest: 10, 10, 11, 11 sum to 44 with it and give
          // 11, where plain division of 42 would give 10.
          uint32_t sum = 2;
          for (int dy = 0; dy < 2; dy++)
            for (int dx = 0; dx < 2; dx++) sum += (level[size_t(2 * y + dy) * side + 2 * x + dx] >> s) & 0xFF;
          out |= (sum / 4) << s;
        }
        next[size_t(y) * half + x] = out;
      }
    level.swap(next);
    side = half;
  }
  return 0;
}

EXPORT void sgl_delete_texture(int32_t name) {
  auto it = g.textures.find(name);
  if (it == g.textures.end()) return;
  gpu::image_destroy(it->second.image);
  // Must come before the erase, which ends the life of the entry that holds the figure.
  g.used -= it->second.bytes;
  g.textures.erase(it);
}

// Opens the frame that draw needs. Called again before a render, it clears what was collected and
// starts over.
EXPORT void sgltri_startofframe(sg::Context* c) {
  if (!c || !g.device) return;
  gpu::set_target(g.target, g.depth);
  const int all[4] = {0, 0, g.width, g.height};
  // Clamps and rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
  auto byte = [](float f) { return f <= 0 ? 0u : f >= 1 ? 255u : static_cast<uint32_t>(f * 255.0f + 0.5f); };
  const uint32_t colour = byte(c->background[0]) << 16 | byte(c->background[1]) << 8 | byte(c->background[2]);
  // Depth starts at the far end, 1, so that the first surface at a pixel passes the less-or-equal
  // test.
  gpu::clear(all, gpu::kClearColour | gpu::kClearDepth, 0xFF000000u | colour, 1.0f);
  g.frameOpen = true;
  g.complete = false;
  c->clipChanged = 0;
}

// Draws the frame out to the address the callback reports, in its layout.
EXPORT void sgltri_render(sg::Context* c) {
  if (!c || !g.frameOpen) return;
  // Closed at once, whatever happens below: later primitives are ignored until the next start.
  g.frameOpen = false;
  std::vector<uint32_t> rgb(size_t(g.width) * g.height);
  void* pixels = nullptr;
  int32_t pitch = 0, bits = 0;
  // The picture is read back before the callback is asked, so the destination is not locked when
  // there is nothing to write.
  if (gpu::image_read(g.target, rgb.data(), size_t(g.width) * 4) && g.address && g.address(&pixels, &pitch, &bits) &&
      pixels) {
    for (int32_t y = 0; y < g.height; y++) {
      // pitch counts bytes and may exceed the width of a row, so rows are stepped by it and not by
      // width.
      uint8_t* row = static_cast<uint8_t*>(pixels) + size_t(y) * pitch;
      const uint32_t* src = &rgb[size_t(y) * g.width];
      for (int32_t x = 0; x < g.width; x++) {
        const uint32_t w = src[x];
        const uint32_t r = (w >> 16) & 0xFF, gr = (w >> 8) & 0xFF, b = w & 0xFF;
        if (bits == 32) {
          const uint32_t o = w & 0xFFFFFF;
          std::memcpy(row + x * 4, &o, 4);
        } else {
          // 0xFF8040 becomes 0xFC08 in 5-6-5 and 0x7E08 in 5-5-5. A bits value other than 32 or 16
          // is taken as 5-5-5.
          const uint16_t o = bits == 16 ? uint16_t((r >> 3) << 11 | (gr >> 2) << 5 | b >> 3)
                                        : uint16_t((r >> 3) << 10 | (gr >> 3) << 5 | b >> 3);
          std::memcpy(row + x * 2, &o, 2);
        }
      }
    }
  }
  // Set even when the picture was dropped; otherwise a caller waiting for completion would wait
  // forever.
  g.complete = true;
}

// sgltri_render does its work before it returns, so this reads 0 only from a frame's start to its
// render. The context is not looked at.
EXPORT int32_t sgltri_isrendercomplete(sg::Context*) { return g.complete ? 1 : 0; }

EXPORT void sgltri_triangles(sg::Context* c, int32_t count, const uint16_t (*tris)[3], const sg::Vertex* v) {
  if (!c || !tris) return;
  draw(c, state(*c, true), gpu::kTriangles, v, span(tris[0], count * 3), tris[0], count);
}

EXPORT void sgltri_quads(sg::Context* c, int32_t count, const uint16_t (*quads)[4], const sg::Vertex* v) {
  if (!c || !quads || count <= 0) return;
  std::vector<uint16_t> k;
  for (int32_t i = 0; i < count; i++) {
    const uint16_t* q = quads[i];
    // Splits the quad along the diagonal from corner 0 to corner 2. Both halves keep the quad's
    // turning direction, so culling treats them alike.
    k.insert(k.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
  }
  draw(c, state(*c, true), gpu::kTriangles, v, span(k.data(), int32_t(k.size())), k.data(), count * 2);
}

EXPORT void sgltri_lines(sg::Context* c, int32_t count, const uint16_t (*pairs)[2], const sg::Vertex* v) {
  // Lines and points ask state for no texture, whatever the context's flag says.
  if (!c || !pairs) return;
  draw(c, state(*c, false), gpu::kLines, v, span(pairs[0], count * 2), pairs[0], count);
}

EXPORT void sgltri_points(sg::Context* c, int32_t count, const uint16_t* indices, const sg::Vertex* v) {
  if (!c || !indices) return;
  draw(c, state(*c, false), gpu::kPoints, v, span(indices, count), indices, count);
}

// Shadow volumes darken what lies behind them to the context's shadow
// brightness; they leave the depth as it was.
EXPORT void sgltri_shadow(sg::Context* c, int32_t count, const uint16_t (*tris)[3], const sg::Vertex* v) {
  // v is checked here and not left to draw, because the vertices are copied first.
  if (!c || !tris || !v || count <= 0) return;
  const int32_t n = span(tris[0], count * 3);
  const float f = c->shadow[0] < 0 ? 0 : c->shadow[0] > 1 ? 1 : c->shadow[0];
  const uint32_t b = static_cast<uint32_t>(f * 255.0f + 0.5f);
  // Copied because the caller's vertices are const; only the colour changes, to a grey of the
  // brightness: 0.5 gives 128 in each channel.
  std::vector<sg::Vertex> grey(v, v + n);
  for (sg::Vertex& x : grey) x.colour = 0xFF000000u | b << 16 | b << 8 | b;
  gpu::State s = state(*c, false);
  // Source times zero plus target times source colour: the target is multiplied by the grey, so
  // 200 under a grey of 128 becomes about 100.
  s.blend = true;
  s.srcBlend = 1;  // zero
  s.dstBlend = 3;  // source colour
  // state() turned depth writing on together with the depth test, so this has to follow it.
  s.depthWrite = false;
  draw(c, s, gpu::kTriangles, grey.data(), n, tris[0], count);
}
