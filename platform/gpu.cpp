/*
 * Draws two-stage, fixed-function style geometry through an OpenGL 3.3 core context made by SDL
 * for one window, with a single shader pair doing the texture combining, fog, colour key and alpha
 * test. A shared Context holds the GL objects, the current target pair and a record of the state
 * last sent; open fills it and close empties it. A caller picks a target with set_target, then
 * hands draw or draw_memory a State, which apply compares with the record before the vertices are
 * laid out and drawn. Rendering lands in an image's own frame buffer, row 0 at the top, until
 * present blits it to the window. Code that changes recorded GL state must go through the helpers
 * or update the record, or later draws will skip calls they need.
 */
#include "platform/gpu.h"

#include <SDL2/SDL.h>
// Must stand before the GL header, which declares the function prototypes only when this is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstring>
#include <vector>

#include "platform/kernel.h"
#include "platform/window.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif

namespace plat::gpu {

namespace {

// One row per Format value, so the rows must keep the order of that enum. internal is how GL
// stores the texels, while format and type describe the caller's bytes; both are 0 for compressed
// and depth rows, whose storage calls do not take them. swizzle decides what the shader reads as
// r, g, b and a: {R, R, R, G} spreads the first channel over the colour and takes alpha from the
// second, and a final ONE makes an unused alpha field read as opaque.
struct GlFormat {
  GLenum internal, format, type;
  GLint swizzle[4];
};

constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// How each format lies in a GL texture. A4L4 is widened to two bytes on
// upload; P8 keeps its indices and is looked up in the shader.
const GlFormat kGl[kFmtCount] = {
    {0, 0, 0, {R, G, B, A}},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}},
    {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}},
    {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}},
    {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}},
    {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, ONE}},
    {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, ONE}},
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, A}},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, R}},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}},
    {GL_DEPTH_COMPONENT16, 0, 0, {R, G, B, A}},
    {GL_DEPTH_COMPONENT24, 0, 0, {R, G, B, A}},
    {GL_DEPTH_COMPONENT32F, 0, 0, {R, G, B, A}},
};

// Positions arrive already in target pixels, with aPos.w holding the reciprocal of w. The shader
// recovers w and multiplies it back in, so GL's divide restores the same pixel while colours and
// coordinates are still interpolated in perspective; a reciprocal of 0.5 gives w = 2. On a target
// 640 wide, x = 0 maps to 0.5 * 2 / 640 - 1 = -0.9984, the centre of the first pixel. Depth goes
// from 0..1 to GL's -1..1. A reciprocal of zero or less is treated as w = 1.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aDiffuse;
layout(location = 2) in vec4 aSpecular;
layout(location = 3) in vec2 aUV0;
layout(location = 4) in vec2 aUV1;
uniform vec2 uSize;
out vec4 vDiffuse;
flat out vec4 vDiffuseFlat;
out vec4 vSpecular;
flat out vec4 vSpecularFlat;
out vec2 vUV0;
out vec2 vUV1;
out float vW;
void main() {
  float w = aPos.w > 0.0 ? 1.0 / aPos.w : 1.0;
  // Pixel centres lie on whole coordinates; the top row is image row 0.
  vec2 ndc = vec2((aPos.x + 0.5) * 2.0 / uSize.x - 1.0, (aPos.y + 0.5) * 2.0 / uSize.y - 1.0);
  gl_Position = vec4(ndc * w, (aPos.z * 2.0 - 1.0) * w, w);
  vDiffuse = aDiffuse;
  vDiffuseFlat = aDiffuse;
  vSpecular = aSpecular;
  vSpecularFlat = aSpecular;
  vUV0 = aUV0;
  vUV1 = aUV1;
  vW = w;
}
)";

// Runs colour key, stage 0, stage 1, specular, fog and alpha test in that order. In an argument
// code the low four bits pick the source, 16 inverts it and 32 copies its alpha to all channels,
// so 18 means one minus the texture. A colour op of 1 or less ends the chain, so stage 1 cannot
// run without stage 0. Linear fog from 10 to 50 at w = 20 keeps (50 - 20) / 40 = 0.75 of the
// colour. Fog mode 1 takes its factor from the interpolated specular alpha, even with flat
// shading. An unbound stage samples as white.
const char* const kFragmentShader = R"(#version 330 core
in vec4 vDiffuse;
flat in vec4 vDiffuseFlat;
in vec4 vSpecular;
flat in vec4 vSpecularFlat;
in vec2 vUV0;
in vec2 vUV1;
in float vW;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform sampler2D uPal0;
uniform sampler2D uPal1;
uniform ivec2 uBound;  // 0 none, 1 texture, 2 palette indices
uniform ivec3 uColour0, uColour1, uAlpha0, uAlpha1;
uniform ivec2 uCoord;
uniform vec4 uFactor;
uniform int uFlat;
uniform int uSpecularOn;
uniform int uAlphaFunc;
uniform int uAlphaRef;
uniform int uFog;
uniform vec3 uFogColour;
uniform vec3 uFogParams;  // start, end, density
uniform int uKeyOn;
uniform ivec3 uKey;
out vec4 oColour;

vec4 arg(int a, vec4 diffuse, vec4 current, vec4 tex, vec4 specular) {
  int s = a & 15;
  vec4 v = s == 0 ? diffuse : s == 1 ? current : s == 2 ? tex : s == 3 ? uFactor : s == 4 ? specular : current;
  if ((a & 16) != 0) v = vec4(1.0) - v;
  if ((a & 32) != 0) v = vec4(v.a);
  return v;
}

vec4 op(int o, vec4 a1, vec4 a2, vec4 diffuse, vec4 current, vec4 tex) {
  vec4 r;
  if (o == 2) r = a1;
  else if (o == 3) r = a2;
  else if (o == 4) r = a1 * a2;
  else if (o == 5) r = 2.0 * a1 * a2;
  else if (o == 6) r = 4.0 * a1 * a2;
  else if (o == 7) r = a1 + a2;
  else if (o == 8) r = a1 + a2 - 0.5;
  else if (o == 9) r = 2.0 * (a1 + a2 - 0.5);
  else if (o == 10) r = a1 - a2;
  else if (o == 11) r = a1 + a2 - a1 * a2;
  else if (o == 12) r = mix(a2, a1, diffuse.a);
  else if (o == 13) r = mix(a2, a1, tex.a);
  else if (o == 14) r = mix(a2, a1, uFactor.a);
  else if (o == 15) r = a1 + a2 * (1.0 - tex.a);
  else if (o == 16) r = mix(a2, a1, current.a);
  else if (o == 24) r = vec4(clamp(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5), 0.0, 1.0));
  else r = current;
  return clamp(r, 0.0, 1.0);
}

vec4 sampleStage(sampler2D t, sampler2D p, int bound, vec2 uv) {
  if (bound == 0) return vec4(1.0);
  if (bound == 2) return texelFetch(p, ivec2(int(texture(t, uv).r * 255.0 + 0.5), 0), 0);
  return texture(t, uv);
}

vec4 stage(ivec3 c, ivec3 a, vec4 tex, vec4 diffuse, vec4 current, vec4 specular) {
  vec4 rc = op(c.x, arg(c.y, diffuse, current, tex, specular), arg(c.z, diffuse, current, tex, specular), diffuse,
               current, tex);
  vec4 ra = a.x <= 1 ? current
                     : op(a.x, arg(a.y, diffuse, current, tex, specular), arg(a.z, diffuse, current, tex, specular),
                          diffuse, current, tex);
  return vec4(rc.rgb, ra.a);
}

bool compare(int f, int a, int ref) {
  return f == 1 ? false : f == 2 ? a < ref : f == 3 ? a == ref : f == 4 ? a <= ref : f == 5 ? a > ref
       : f == 6 ? a != ref : f == 7 ? a >= ref : true;
}

void main() {
  vec4 diffuse = uFlat != 0 ? vDiffuseFlat : vDiffuse;
  vec4 specular = uFlat != 0 ? vSpecularFlat : vSpecular;
  vec4 t0 = sampleStage(uTex0, uPal0, uBound.x, uCoord.x == 1 ? vUV1 : vUV0);
  if (uKeyOn != 0 && uBound.x != 0 && ivec3(t0.rgb * 255.0 + 0.5) == uKey) discard;
  vec4 current = diffuse;
  if (uColour0.x > 1) {
    current = stage(uColour0, uAlpha0, t0, diffuse, current, specular);
    if (uColour1.x > 1) {
      vec4 t1 = sampleStage(uTex1, uPal1, uBound.y, uCoord.y == 1 ? vUV1 : vUV0);
      current = stage(uColour1, uAlpha1, t1, diffuse, current, specular);
    }
  }
  if (uSpecularOn != 0) current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);
  if (uFog != 0) {
    float f = 1.0;
    if (uFog == 1) f = vSpecular.a;
    else if (uFog == 2) f = exp(-uFogParams.z * vW);
    else if (uFog == 3) f = exp(-(uFogParams.z * vW) * (uFogParams.z * vW));
    else if (uFogParams.y != uFogParams.x) f = (uFogParams.y - vW) / (uFogParams.y - uFogParams.x);
    current.rgb = mix(uFogColour, current.rgb, clamp(f, 0.0, 1.0));
  }
  if (!compare(uAlphaFunc, int(current.a * 255.0 + 0.5), uAlphaRef)) discard;
  oColour = current;
}
)";

// Each value indexes the uniform locations, the name table below and both value caches, so a new
// entry needs its name at the same position in kUniformNames. kUniforms must stay last, as it is
// the count.
enum Uniform {
  uSize,
  uTex0,
  uTex1,
  uPal0,
  uPal1,
  uBound,
  uColour0,
  uColour1,
  uAlpha0,
  uAlpha1,
  uCoord,
  uFactor,
  uFlat,
  uSpecularOn,
  uAlphaFunc,
  uAlphaRef,
  uFog,
  uFogColour,
  uFogParams,
  uKeyOn,
  uKey,
  kUniforms,
};
// build looks these up by position. The spelling must match the GLSL declarations: an unknown name
// yields location -1, and glUniform calls on that location are silently ignored.
const char* const kUniformNames[kUniforms] = {
    "uSize",   "uTex0",  "uTex1",       "uPal0",      "uPal1",     "uBound",    "uColour0",
    "uColour1", "uAlpha0", "uAlpha1",    "uCoord",     "uFactor",   "uFlat",     "uSpecularOn",
    "uAlphaFunc", "uAlphaRef", "uFog",   "uFogColour", "uFogParams", "uKeyOn",   "uKey",
};

// What the context was last given, so a draw sends only what changed: a
// software GL redoes its work for every state it is handed, changed or not.
struct Applied {
  bool known = false;  // nothing below holds until the first draw sets it all
  int size[2];
  bool scissorOn;
  int scissor[4];
  bool blend;
  // Updated together with glBlendFunc, which apply calls only while blending is on.
  uint8_t srcBlend, dstBlend;
  bool depthOn, depthMask;
  uint8_t depthFunc;
  float depthBias;
  uint8_t cull;
  bool wireframe;
  GLuint unit[4];  // texture bound on each unit: the two stages, then their palettes
  GLuint active;   // the active unit
  GLuint arrayBuffer;
  GLuint layoutBuffer;  // the buffer, stride and base the attributes point at
  int layoutStride;
  size_t layoutBase;
  // Both caches are indexed by Uniform. An integer uniform uses the first and a float one the
  // second, with unused components left out of the comparison or held at zero.
  GLint ints[kUniforms][4];
  GLfloat floats[kUniforms][4];
};

struct Context {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  GLuint program = 0, vao = 0, stream = 0, elements = 0, readfb = 0;
  GLint uniforms[kUniforms] = {};
  Limits limits{};
  uint64_t calls = 0, presents = 0;
  // colour and depth are borrowed, not owned. image_destroy and depth_destroy clear them through
  // set_target before freeing the object they point at.
  Image* colour = nullptr;
  Depth* depth = nullptr;
  GLuint targetfb = 0;  // frame buffer of the current pair
  Applied a;
};
Context g;

// Counts the processor time of the scope it stands in, while metered.
struct Timed {
  // The meter is read once, at the start of the scope. If it were read again in the destructor and
  // had been switched on meanwhile, start would still be 0 and the thread's whole processor time
  // would be added.
  bool on = library_metered();
  uint64_t start = on ? thread_cpu_ns() : 0;
  ~Timed() {
    if (on) library_add_ns(thread_cpu_ns() - start);
  }
};

// Until the first draw the record is not trusted, so the call is sent each time, but the value is
// still stored.
void activate(GLuint unit) {
  if (g.a.known && g.a.active == unit) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  g.a.active = unit;
}

// The active unit changes only when a bind is really needed. A caller that goes on to set texture
// parameters must therefore call activate as well, as edittexture and apply do.
void bindtexture(GLuint unit, GLuint tex) {
  if (g.a.known && g.a.unit[unit] == tex) return;
  activate(unit);
  glBindTexture(GL_TEXTURE_2D, tex);
  g.a.unit[unit] = tex;
}

// Binds a texture to be worked on: texture calls go to the active unit.
void edittexture(GLuint tex) {
  bindtexture(0, tex);
  activate(0);
}

void bindarray(GLuint vbo) {
  if (g.a.known && g.a.arrayBuffer == vbo) return;
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  g.a.arrayBuffer = vbo;
}

// The rectangle is x, y, width, height in target pixels. Because row 0 of a target is its top row,
// y counts downwards from the top without being flipped.
void scissor(const int r[4]) {
  if (g.a.known && g.a.scissorOn && std::memcmp(g.a.scissor, r, sizeof g.a.scissor) == 0) return;
  if (!g.a.known || !g.a.scissorOn) glEnable(GL_SCISSOR_TEST);
  glScissor(r[0], r[1], r[2], r[3]);
  g.a.scissorOn = true;
  std::memcpy(g.a.scissor, r, sizeof g.a.scissor);
}

void depthmask(bool on) {
  if (g.a.known && g.a.depthMask == on) return;
  glDepthMask(on ? GL_TRUE : GL_FALSE);
  g.a.depthMask = on;
}

}  // namespace

struct Image {
  GLuint tex = 0;
  GLuint fb = 0;  // targets
  // Lets set_target skip the attachment call when the image returns with the same depth buffer.
  GLuint fbDepth = 0;  // depth renderbuffer attached to fb
  int width = 0, height = 0, levels = 1;
  Format format = kFmtNone;
  // Sampler state last applied, so unchanged stages cost nothing.
  uint8_t minF = 0xFF, magF = 0xFF, mipF = 0xFF, au = 0xFF, av = 0xFF, aniso = 0xFF;
  float bias = -1000.0f;
};

struct Depth {
  GLuint rb = 0;
  int width = 0, height = 0;
};

struct Buffer {
  GLuint vbo = 0;
  size_t bytes = 0;
};

// Block-compressed formats and unknown values give 0, so sizes for those must come from row_bytes,
// which tests for blocks first.
int format_bytes(Format f) {
  switch (f) {
    case kFmtRGB565:
    case kFmtXRGB1555:
    case kFmtARGB1555:
    case kFmtARGB4444:
    case kFmtA8L8:
    case kFmtDepth16:
      return 2;
    case kFmtRGB888:
      return 3;
    case kFmtXRGB8888:
    case kFmtARGB8888:
    case kFmtDepth24:
    case kFmtDepth32:
      return 4;
    case kFmtP8:
    case kFmtA8:
    case kFmtL8:
    case kFmtA4L4:
      return 1;
    default:
      return 0;
  }
}

bool format_block(Format f) { return f == kFmtDXT1 || f == kFmtDXT3 || f == kFmtDXT5; }

// For block formats this is the size of one row of 4x4 blocks, with a partial block counted whole:
// a DXT1 row 5 texels wide takes (5 + 3) / 4 = 2 blocks, or 16 bytes. For the others it is the
// tightly packed size of one texel row.
size_t row_bytes(Format f, int w) {
  if (w <= 0) return 0;
  if (format_block(f)) return static_cast<size_t>((w + 3) / 4) * (f == kFmtDXT1 ? 8 : 16);
  return static_cast<size_t>(w) * static_cast<size_t>(format_bytes(f));
}

bool format_is_depth(Format f) { return f == kFmtDepth16 || f == kFmtDepth24 || f == kFmtDepth32; }

bool format_texture(Format f) {
  if (f == kFmtNone || f >= kFmtCount || format_is_depth(f)) return false;
  if (format_block(f)) return g.limits.blockFormats;
  return true;
}

// None of these is block-compressed or widened on upload, which is what lets image_read use
// row_bytes and the kGl transfer format directly.
bool format_target(Format f) {
  return f == kFmtRGB565 || f == kFmtXRGB1555 || f == kFmtARGB1555 || f == kFmtARGB4444 || f == kFmtXRGB8888 ||
         f == kFmtARGB8888;
}

// ---- Context ----------------------------------------------------------------

namespace {

GLuint compile(GLenum kind, const char* text) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    SDL_Log("[gpu] shader: %s", log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Compiles and links the program, then sets the state that stays fixed for the life of the
// context. It needs the context to be current. On failure it leaves what it made in g for close to
// release.
bool build() {
  GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader), fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  if (!vs || !fs) return false;
  g.program = glCreateProgram();
  glAttachShader(g.program, vs);
  glAttachShader(g.program, fs);
  glLinkProgram(g.program);
  // The shaders are only marked for deletion here; GL keeps them while they are attached to the
  // program, so they go when the program does.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(g.program, GL_LINK_STATUS, &ok);
  if (!ok) return false;
  for (int i = 0; i < kUniforms; i++) g.uniforms[i] = glGetUniformLocation(g.program, kUniformNames[i]);
  glUseProgram(g.program);
  // The unit numbers are fixed once. apply relies on them: stage i binds its image to unit i and
  // its palette to unit 2 + i.
  glUniform1i(g.uniforms[uTex0], 0);
  glUniform1i(g.uniforms[uTex1], 1);
  glUniform1i(g.uniforms[uPal0], 2);
  glUniform1i(g.uniforms[uPal1], 3);
  glGenVertexArrays(1, &g.vao);
  glBindVertexArray(g.vao);
  glGenBuffers(1, &g.stream);
  glGenBuffers(1, &g.elements);
  glGenFramebuffers(1, &g.readfb);
  // Uploads and reads use tightly packed rows. Under GL's default alignment of 4, an RGB565 row 3
  // texels wide would be taken as 8 bytes instead of 6 and later rows would shift.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glDisable(GL_DITHER);
  glFrontFace(GL_CCW);
  // Flat shading then takes its colours from the first vertex of each primitive; GL's default is
  // the last.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  return true;
}

}  // namespace

// Opening the same window again is a no-op that returns true, while a different window first
// closes the current context. On failure nothing stays open.
bool open(void* sdl_window) {
  auto* w = static_cast<SDL_Window*>(sdl_window);
  if (!w) return false;
  if (g.gl && g.window == w) return true;
  close();
  {
    VideoGuard v;
    // SDL reads these attributes when it creates the context, so they have to be set first.
    // Version 3.3 core is what the shaders' #version line asks for.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    g.gl = SDL_GL_CreateContext(w);
    if (!g.gl) return false;
    if (SDL_GL_MakeCurrent(w, g.gl) != 0) {
      SDL_GL_DeleteContext(g.gl);
      g.gl = nullptr;
      return false;
    }
    SDL_GL_SetSwapInterval(0);
  }
  // Set before build, because close uses the window to release the context and is called if build
  // fails. The failure just above deletes the context by hand for the same reason: the window is
  // not recorded yet.
  g.window = w;
  if (!build()) {
    close();
    return false;
  }
  Limits& l = g.limits;
  l = Limits{};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &l.maxTextureSize);
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  // A core profile has no single extension string, so the names are fetched one at a time by
  // index.
  for (GLint i = 0; i < n; i++) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
    if (!e) continue;
    if (std::strcmp(e, "GL_EXT_texture_compression_s3tc") == 0) l.blockFormats = true;
    if (std::strcmp(e, "GL_EXT_texture_filter_anisotropic") == 0 ||
        std::strcmp(e, "GL_ARB_texture_filter_anisotropic") == 0) {
      GLfloat m = 1;
      glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &m);
      l.maxAnisotropy = static_cast<int>(m);
    }
  }
  // Free video memory where the GL tells it (in KiB); a renderer without
  // its own memory draws from RAM.
  for (GLint i = 0; i < n; i++) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
    if (e && std::strcmp(e, "GL_NVX_gpu_memory_info") == 0) {
      GLint kib = 0;
      glGetIntegerv(0x9049, &kib);  // current available video memory
      if (glGetError() == GL_NO_ERROR && kib > 0) l.textureMemory = static_cast<uint64_t>(kib) * 1024;
    }
  }
  if (!l.textureMemory) {
    MemStatus m{};
    memory_status(&m);
    l.textureMemory = m.avail_phys / 2;
  }
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::strncpy(l.renderer, r ? r : "", sizeof l.renderer - 1);
  return true;
}

// GL objects are deleted while the context is still current, and the context goes last. Images,
// depth buffers and vertex buffers are not freed here: they belong to the caller, who should
// destroy them before another context is opened, since their GL names mean nothing there. With no
// context open, the destroy functions just free the structs.
void close() {
  if (!g.gl) return;
  if (g.program) glDeleteProgram(g.program);
  if (g.vao) glDeleteVertexArrays(1, &g.vao);
  if (g.stream) glDeleteBuffers(1, &g.stream);
  if (g.elements) glDeleteBuffers(1, &g.elements);
  if (g.readfb) glDeleteFramebuffers(1, &g.readfb);
  {
    VideoGuard v;
    SDL_GL_MakeCurrent(g.window, nullptr);
    SDL_GL_DeleteContext(g.gl);
  }
  // The counters outlive the context. Everything else returns to its defaults, including a.known,
  // which makes the first draw on the next context send all its state.
  uint64_t calls = g.calls, presents = g.presents;
  g = Context{};
  g.calls = calls;
  g.presents = presents;
}

bool is_open() { return g.gl != nullptr; }
const Limits& limits() { return g.limits; }

// ---- Images -----------------------------------------------------------------

Image* image_create(int width, int height, int levels, Format format, bool target) {
  Timed timed;
  if (!g.gl || width <= 0 || height <= 0 || levels <= 0 || !format_texture(format)) return nullptr;
  if (target && !format_target(format)) return nullptr;
  if (width > g.limits.maxTextureSize || height > g.limits.maxTextureSize) return nullptr;
  int most = 1;
  // Counts halvings of the longer side down to 1, so 256x64 allows 9 levels: 256, 128, 64 and so
  // on to 1.
  for (int m = width > height ? width : height; m > 1; m >>= 1) most++;
  if (levels > most) levels = most;
  auto* im = new Image;
  im->width = width;
  im->height = height;
  im->levels = levels;
  im->format = format;
  const GlFormat& f = kGl[format];
  glGenTextures(1, &im->tex);
  edittexture(im->tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // GL expects a chain down to 1x1 unless told otherwise, and a shorter chain sampled with mipmaps
  // would be incomplete. This limits it to the levels allocated below.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
  // Clears errors left by earlier calls, so that the check after the loop speaks for this image
  // alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  for (int l = 0; l < levels; l++) {
    int w = image_width(im, l), h = image_height(im, l);
    if (format_block(format)) {
      // Compressed levels are sized in whole blocks and start zeroed. The plain branch passes
      // null, so those texels are undefined until written.
      size_t bytes = row_bytes(format, w) * static_cast<size_t>((h + 3) / 4);
      std::vector<uint8_t> zero(bytes);
      glCompressedTexImage2D(GL_TEXTURE_2D, l, f.internal, w, h, 0, static_cast<GLsizei>(bytes), zero.data());
    } else {
      glTexImage2D(GL_TEXTURE_2D, l, f.internal, w, h, 0, f.format, f.type, nullptr);
    }
  }
  bool ok = glGetError() == GL_NO_ERROR;
  if (ok && target) {
    glGenFramebuffers(1, &im->fb);
    glBindFramebuffer(GL_FRAMEBUFFER, im->fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, im->tex, 0);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The frame buffer binding is not part of the Applied record, so whoever changes it must put
    // the current target back or later draws would land in this image.
    glBindFramebuffer(GL_FRAMEBUFFER, g.targetfb);
  }
  if (!ok) {
    image_destroy(im);
    return nullptr;
  }
  return im;
}

// If the image is the current target, the target and its depth buffer are dropped first so that
// g.colour does not dangle. A State still naming the image in a stage must not be drawn with
// afterwards, as apply reads through that pointer.
void image_destroy(Image* im) {
  if (!im) return;
  if (g.colour == im) set_target(nullptr, nullptr);
  if (g.gl) {
    if (im->fb) glDeleteFramebuffers(1, &im->fb);
    glDeleteTextures(1, &im->tex);
    // Deleting unbinds it, and its name may come back for another.
    for (GLuint& u : g.a.unit)
      if (u == im->tex) u = 0;
  }
  delete im;
}

// Halves per level and stops at 1: a width of 5 gives 2 at level 1, and 1 at level 2 and beyond.
int image_width(const Image* im, int level) {
  int w = im->width >> level;
  return w > 0 ? w : 1;
}
int image_height(const Image* im, int level) {
  int h = im->height >> level;
  return h > 0 ? h : 1;
}
int image_levels(const Image* im) { return im->levels; }
Format image_format(const Image* im) { return im->format; }

// Copies a rectangle into one level. pitch is the distance in bytes between source rows, and
// between rows of blocks for compressed formats. Data is repacked when its rows are not tight;
// otherwise src goes to GL as it is.
bool image_write(Image* im, int level, int x, int y, int width, int height, const void* src, size_t pitch) {
  Timed timed;
  if (!g.gl || !im || !src || level < 0 || level >= im->levels || x < 0 || y < 0 || width <= 0 || height <= 0)
    return false;
  int lw = image_width(im, level), lh = image_height(im, level);
  // Written as a subtraction because x + width could overflow an int, while lw - x cannot once x
  // is known to be non-negative.
  if (width > lw - x || height > lh - y) return false;
  const GlFormat& f = kGl[im->format];
  edittexture(im->tex);
  const auto* s = static_cast<const uint8_t*>(src);
  if (format_block(im->format)) {
    // Blocks can be replaced only whole, so the rectangle has to start on a multiple of 4 both
    // ways.
    if ((x & 3) || (y & 3)) return false;
    size_t row = row_bytes(im->format, width);
    int rows = (height + 3) / 4;
    std::vector<uint8_t> packed(row * static_cast<size_t>(rows));
    for (int r = 0; r < rows; r++) std::memcpy(&packed[row * r], s + pitch * r, row);
    glCompressedTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, f.internal,
                              static_cast<GLsizei>(packed.size()), packed.data());
    return glGetError() == GL_NO_ERROR;
  }
  size_t row = row_bytes(im->format, width);
  std::vector<uint8_t> packed;
  if (im->format == kFmtA4L4) {
    packed.resize(static_cast<size_t>(width) * 2 * height);
    for (int r = 0; r < height; r++)
      for (int c = 0; c < width; c++) {
        uint8_t b = s[pitch * r + c];
        // The low four bits go to the first channel and the high four to the second. Multiplying
        // by 17 stretches 0..15 over 0..255 exactly: 0xA3 becomes 3 * 17 = 51 and 10 * 17 = 170.
        packed[(static_cast<size_t>(r) * width + c) * 2] = static_cast<uint8_t>((b & 15) * 17);
        packed[(static_cast<size_t>(r) * width + c) * 2 + 1] = static_cast<uint8_t>((b >> 4) * 17);
      }
  } else if (pitch != row) {
    packed.resize(row * height);
    for (int r = 0; r < height; r++) std::memcpy(&packed[row * r], s + pitch * r, row);
  }
  glTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, f.format, f.type, packed.empty() ? src : packed.data());
  return glGetError() == GL_NO_ERROR;
}

// Works only for images created as targets, since it reads through their frame buffer. Rows come
// out top first, because the vertex shader puts image row 0 at GL's lowest row. A pitch wider than
// the row goes through a packed copy, which leaves the bytes between rows in dst untouched.
bool image_read(Image* im, void* dst, size_t pitch) {
  Timed timed;
  if (!g.gl || !im || !im->fb || !dst) return false;
  const GlFormat& f = kGl[im->format];
  size_t row = row_bytes(im->format, im->width);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, im->fb);
  if (pitch == row) {
    glReadPixels(0, 0, im->width, im->height, f.format, f.type, dst);
  } else {
    std::vector<uint8_t> packed(row * im->height);
    glReadPixels(0, 0, im->width, im->height, f.format, f.type, packed.data());
    for (int r = 0; r < im->height; r++) std::memcpy(static_cast<uint8_t*>(dst) + pitch * r, &packed[row * r], row);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g.targetfb);
  return glGetError() == GL_NO_ERROR;
}

// The depth buffer is a renderbuffer, so it can be attached to a target but not sampled by a
// stage.
Depth* depth_create(int width, int height, Format format) {
  if (!g.gl || width <= 0 || height <= 0 || !format_is_depth(format)) return nullptr;
  auto* d = new Depth;
  d->width = width;
  d->height = height;
  glGenRenderbuffers(1, &d->rb);
  glBindRenderbuffer(GL_RENDERBUFFER, d->rb);
  glRenderbufferStorage(GL_RENDERBUFFER, kGl[format].internal, width, height);
  if (glGetError() != GL_NO_ERROR) {
    depth_destroy(d);
    return nullptr;
  }
  return d;
}

void depth_destroy(Depth* d) {
  if (!d) return;
  // Detaches it from the current target before its name is deleted, and keeps the colour image in
  // place.
  if (g.depth == d) set_target(g.colour, nullptr);
  if (g.gl) glDeleteRenderbuffers(1, &d->rb);
  delete d;
}

// ---- Drawing ----------------------------------------------------------------

void default_state(State* s) {
  *s = State{};
  s->srcBlend = 2;  // one
  s->dstBlend = 1;  // zero
  // Code 8 passes everything, both in the shader's compare and in kCompare.
  s->alphaFunc = 8;
  s->depthTest = true;
  s->depthWrite = true;
  // Less-or-equal, by position in kCompare.
  s->depthFunc = 4;
  s->cull = 3;
  s->fogEnd = 1.0f;
  s->fogDensity = 1.0f;
  s->textureFactor = 0xFFFFFFFFu;
  for (int i = 0; i < kStages; i++) {
    Stage& t = s->stages[i];
    // Stage 0 multiplies the texture (2) by the current colour (1), which at that point is the
    // diffuse colour, and takes alpha from the texture alone. Without an image the texture reads
    // as white, so the result is the diffuse colour with alpha 1. Op 1 leaves stage 1 switched
    // off.
    t.colorOp = i == 0 ? 4 : 1;
    t.colorArg1 = 2;
    t.colorArg2 = 1;
    t.alphaOp = i == 0 ? 2 : 1;
    t.alphaArg1 = 2;
    t.alphaArg2 = 1;
    t.minFilter = t.magFilter = 1;
    t.addressU = t.addressV = 1;
    t.texCoord = 0;
    t.anisotropy = 1;
  }
}

// n counts primitives, not vertices: 10 triangles take 30 vertices as a list but 12 as a strip or
// fan. An unknown type gives 0.
int primitive_vertices(Primitive p, int n) {
  switch (p) {
    case kPoints:
      return n;
    case kLines:
      return n * 2;
    case kLineStrip:
      return n + 1;
    case kTriangles:
      return n * 3;
    case kTriangleStrip:
    case kTriangleFan:
      return n + 2;
  }
  return 0;
}

// A null colour also drops the depth buffer. Frame buffer 0 is then bound, but apply and clear
// refuse to work without a colour image, so nothing is drawn to the window that way. Without a
// context only the pointers are recorded.
void set_target(Image* colour, Depth* depth) {
  Timed timed;
  g.colour = colour;
  g.depth = colour ? depth : nullptr;
  if (!g.gl) return;
  g.targetfb = colour ? colour->fb : 0;
  glBindFramebuffer(GL_FRAMEBUFFER, g.targetfb);
  if (colour && colour->fbDepth != (g.depth ? g.depth->rb : 0)) {
    colour->fbDepth = g.depth ? g.depth->rb : 0;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, colour->fbDepth);
  }
}

Buffer* buffer_create(size_t bytes) {
  if (!g.gl || bytes == 0) return nullptr;
  auto* b = new Buffer;
  b->bytes = bytes;
  glGenBuffers(1, &b->vbo);
  bindarray(b->vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
  if (glGetError() != GL_NO_ERROR) {
    buffer_destroy(b);
    return nullptr;
  }
  return b;
}

void buffer_destroy(Buffer* b) {
  if (!b) return;
  if (g.gl) {
    glDeleteBuffers(1, &b->vbo);
    // GL may hand the freed name to the next buffer, and a stale record would make bindarray take
    // that new buffer as already bound.
    if (g.a.arrayBuffer == b->vbo) g.a.arrayBuffer = 0;
    // The attributes no longer point at it.
    if (g.a.layoutBuffer == b->vbo) g.a.layoutBuffer = 0;
  }
  delete b;
}

// kWriteAppend is a promise by the caller that no queued draw still reads the range, since the
// mapping does not wait for the GPU. If mapping fails, the write falls back to glBufferSubData.
// The bounds test subtracts so that a huge offset plus size cannot wrap round and pass. False
// after an append can also mean GL lost the mapped contents.
bool buffer_write(Buffer* b, size_t offset, const void* data, size_t bytes, Write how) {
  Timed timed;
  if (!g.gl || !b || !data || offset > b->bytes || bytes > b->bytes - offset) return false;
  bindarray(b->vbo);
  // Gives the buffer fresh storage, so queued draws keep the old one and the write need not wait.
  // Everything outside the written range becomes undefined.
  if (how == kWriteDiscard)
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(b->bytes), nullptr, GL_DYNAMIC_DRAW);
  if (how == kWriteAppend && bytes > 0) {
    // A software rasteriser would otherwise finish every queued draw that
    // reads the buffer before the write.
    void* p = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes),
                               GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (p) {
      std::memcpy(p, data, bytes);
      return glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
    }
  }
  glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
  return true;
}

namespace {

// Indexed by the same codes as the shader's compare function; 0 and 8 both let everything pass.
const GLenum kCompare[9] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                            GL_ALWAYS};
const GLenum kBlend[12] = {GL_ONE,       GL_ZERO,      GL_ONE,        GL_SRC_COLOR,
                           GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                           GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
// Indexed by Primitive. draw and draw_memory check the range before using it.
const GLenum kMode[7] = {GL_POINTS, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                         GL_TRIANGLE_FAN};

GLenum blendfactor(uint8_t f) { return f < 12 ? kBlend[f] : GL_ONE; }

GLint wrap(uint8_t a) { return a == 2 ? GL_MIRRORED_REPEAT : a == 3 || a == 4 ? GL_CLAMP_TO_EDGE : GL_REPEAT; }

// GL keeps these settings in the texture object, so the cache lives in the Image. The texture must
// already be bound on the active unit.
void sampler(Image* im, const Stage& t) {
  bool paletted = im->format == kFmtP8;
  // An image with a single level ignores the mip filter.
  uint8_t mip = im->levels > 1 ? t.mipFilter : 0;
  // Palette indices must not be averaged within a level: halfway between entries 10 and 200 lies
  // 105, an unrelated colour. Paletted images are therefore sampled with the nearest texel
  // whatever the stage asks for.
  uint8_t minf = paletted ? 1 : t.minFilter, magf = paletted ? 1 : t.magFilter;
  if (im->minF != minf || im->mipF != mip) {
    GLint m = minf >= 2 ? GL_LINEAR : GL_NEAREST;
    if (mip == 1) m = minf >= 2 ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip == 2) m = minf >= 2 ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m);
    im->minF = minf;
    im->mipF = mip;
  }
  if (im->magF != magf) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magf >= 2 ? GL_LINEAR : GL_NEAREST);
    im->magF = magf;
  }
  if (im->au != t.addressU) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap(t.addressU)), im->au = t.addressU;
  if (im->av != t.addressV) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap(t.addressV)), im->av = t.addressV;
  if (im->bias != t.lodBias) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, t.lodBias), im->bias = t.lodBias;
  uint8_t aniso = (t.minFilter == 3 || t.magFilter == 3) && g.limits.maxAnisotropy > 1 ? t.anisotropy : 1;
  if (im->aniso != aniso && g.limits.maxAnisotropy > 1) {
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, aniso > 0 ? aniso : 1);
    im->aniso = aniso;
  }
}

void uniform(Uniform u, GLint x, GLint y = 0, GLint z = 0) {
  GLint* c = g.a.ints[u];
  if (g.a.known && c[0] == x && c[1] == y && c[2] == z) return;
  c[0] = x, c[1] = y, c[2] = z;
  glUniform3i(g.uniforms[u], x, y, z);
}

// Integer uniforms of fewer parts take the same cache; the call must match
// the uniform's type.
void uniform1(Uniform u, GLint x) {
  GLint* c = g.a.ints[u];
  if (g.a.known && c[0] == x) return;
  c[0] = x;
  glUniform1i(g.uniforms[u], x);
}

void uniform2(Uniform u, GLint x, GLint y) {
  GLint* c = g.a.ints[u];
  if (g.a.known && c[0] == x && c[1] == y) return;
  c[0] = x, c[1] = y;
  glUniform2i(g.uniforms[u], x, y);
}

void uniformf(Uniform u, int n, GLfloat x, GLfloat y, GLfloat z = 0, GLfloat w = 0) {
  GLfloat* c = g.a.floats[u];
  // All four components are compared whatever n is; callers passing fewer get zeros for the rest,
  // so the comparison stays consistent.
  const GLfloat v[4] = {x, y, z, w};
  if (g.a.known && std::memcmp(c, v, sizeof v) == 0) return;
  std::memcpy(c, v, sizeof v);
  if (n == 2) glUniform2f(g.uniforms[u], x, y);
  else if (n == 3) glUniform3f(g.uniforms[u], x, y, z);
  else glUniform4f(g.uniforms[u], x, y, z, w);
}

// Every GL state a draw depends on, sent where it differs from what the
// context holds. The first draw after open sends it all.
bool apply(const State& s, int stride) {
  if (!g.colour) return false;
  Applied& a = g.a;
  // a.known stays false until the end of this function, so the helpers called along the way also
  // send everything on the first draw.
  const bool all = !a.known;
  if (all) {
    glUseProgram(g.program);
    glBindVertexArray(g.vao);
  }
  if (all || a.size[0] != g.colour->width || a.size[1] != g.colour->height) {
    // The GL viewport covers the whole target because vertices are already in target pixels. The
    // viewport in the State acts purely as a clipping rectangle, through the scissor.
    glViewport(0, 0, g.colour->width, g.colour->height);
    a.size[0] = g.colour->width;
    a.size[1] = g.colour->height;
  }
  uniformf(uSize, 2, static_cast<float>(g.colour->width), static_cast<float>(g.colour->height));
  scissor(s.viewport);

  if (all || a.blend != s.blend) {
    if (s.blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    a.blend = s.blend;
  }
  if (s.blend && (all || a.srcBlend != s.srcBlend || a.dstBlend != s.dstBlend)) {
    glBlendFunc(blendfactor(s.srcBlend), blendfactor(s.dstBlend));
    a.srcBlend = s.srcBlend;
    a.dstBlend = s.dstBlend;
  }
  // Without a depth buffer the test is switched off whatever the State says. GL writes no depth
  // while the test is off, so the write mask matters only inside the branch below.
  bool depth = g.depth && s.depthTest;
  if (all || a.depthOn != depth) {
    if (depth) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    a.depthOn = depth;
  }
  if (depth) {
    uint8_t func = s.depthFunc < 9 ? s.depthFunc : 8;
    if (all || a.depthFunc != func) glDepthFunc(kCompare[func]), a.depthFunc = func;
    depthmask(s.depthWrite);
  }
  if (all || a.depthBias != s.depthBias) {
    if (s.depthBias != 0.0f) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      // Negated so that a positive bias pulls surfaces towards the viewer: a bias of 2 offsets by
      // -2 depth units.
      glPolygonOffset(0.0f, -s.depthBias);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
    a.depthBias = s.depthBias;
  }
  // On the target, rows run downwards as on the screen, so a triangle the
  // screen shows clockwise winds counter-clockwise for GL.
  uint8_t cull = s.cull == 2 || s.cull == 3 ? s.cull : 1;
  if (all || a.cull != cull) {
    if (cull == 1) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      // With that winding, 2 removes triangles that are clockwise on the screen and 3 removes the
      // anticlockwise ones. For example (0,0), (10,0), (0,10) is clockwise on a screen whose rows
      // run down, and is a front face for GL.
      glCullFace(cull == 2 ? GL_FRONT : GL_BACK);
    }
    a.cull = cull;
  }
  if (all || a.wireframe != s.wireframe) {
    glPolygonMode(GL_FRONT_AND_BACK, s.wireframe ? GL_LINE : GL_FILL);
    a.wireframe = s.wireframe;
  }

  if (all) {
    // Puts all four units in a known state, including palette units this draw may not touch. The
    // loop ends on unit 3, which is why active is set to 3.
    for (GLuint u = 0; u < 4; u++) {
      glActiveTexture(GL_TEXTURE0 + u);
      glBindTexture(GL_TEXTURE_2D, 0);
      a.unit[u] = 0;
    }
    a.active = 3;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    a.arrayBuffer = 0;
    a.layoutBuffer = 0;
  }
  int bound[kStages] = {};
  for (int i = 0; i < kStages; i++) {
    const Stage& t = s.stages[i];
    if (t.image) {
      bindtexture(static_cast<GLuint>(i), t.image->tex);
      // bindtexture leaves the active unit alone when the image is already bound, and sampler's
      // calls would then change another unit's texture.
      activate(static_cast<GLuint>(i));
      sampler(t.image, t);
      bound[i] = 1;
      if (t.image->format == kFmtP8) {
        // A paletted image without a palette counts as unbound, so the stage samples white instead
        // of showing raw indices.
        bound[i] = t.palette ? 2 : 0;
        // A palette unit bound to nothing stays as it was: the shader reads
        // it only for paletted images.
        if (t.palette) bindtexture(static_cast<GLuint>(2 + i), t.palette->tex);
      }
    } else {
      bindtexture(static_cast<GLuint>(i), 0);
    }
  }
  const Stage& a0 = s.stages[0];
  const Stage& b = s.stages[1];
  uniform2(uBound, bound[0], bound[1]);
  uniform(uColour0, a0.colorOp, a0.colorArg1, a0.colorArg2);
  uniform(uAlpha0, a0.alphaOp, a0.alphaArg1, a0.alphaArg2);
  uniform(uColour1, b.colorOp, b.colorArg1, b.colorArg2);
  uniform(uAlpha1, b.alphaOp, b.alphaArg1, b.alphaArg2);
  // Vertices shorter than 40 bytes carry one coordinate set, so both stages are sent to set 0.
  uniform2(uCoord, stride >= 40 ? a0.texCoord : 0, stride >= 40 ? b.texCoord : 0);
  uint32_t f = s.textureFactor;
  // Colours are packed with alpha in the top byte, then red, green and blue: 0x80FF0000 becomes
  // red 1.0 with alpha 128 / 255, about 0.5.
  uniformf(uFactor, 4, ((f >> 16) & 255) / 255.0f, ((f >> 8) & 255) / 255.0f, (f & 255) / 255.0f,
           (f >> 24) / 255.0f);
  uniform1(uFlat, s.flat ? 1 : 0);
  uniform1(uSpecularOn, s.specular ? 1 : 0);
  // There is no alpha test to switch off in a core profile, so a disabled test is sent as code 8,
  // which passes every fragment.
  uniform1(uAlphaFunc, s.alphaTest ? s.alphaFunc : 8);
  uniform1(uAlphaRef, s.alphaRef);
  uniform1(uFog, s.fog);
  uint32_t c = s.fogColour;
  uniformf(uFogColour, 3, ((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f);
  uniformf(uFogParams, 3, s.fogStart, s.fogEnd, s.fogDensity);
  uniform1(uKeyOn, s.colourKey ? 1 : 0);
  uint32_t k = s.keyColour;
  uniform(uKey, (k >> 16) & 255, (k >> 8) & 255, k & 255);
  a.known = true;
  return true;
}

// Points the attributes at a buffer: the stride and where the vertices
// start in it.
void layout(GLuint vbo, int stride, size_t base) {
  // Bound before the early return, because draw_memory uploads to whatever GL_ARRAY_BUFFER names
  // after this call, even when the attributes need no change.
  bindarray(vbo);
  Applied& a = g.a;
  if (a.layoutBuffer == vbo && a.layoutStride == stride && a.layoutBase == base) return;
  auto at = [base](size_t o) { return reinterpret_cast<const void*>(base + o); };
  if (a.layoutBuffer == 0)
    for (GLuint i = 0; i < 5; i++) glEnableVertexAttribArray(i);
  // A vertex is 16 bytes of position, 4 of diffuse, 4 of specular and 8 of coordinates, then 8
  // more for a second set when the stride is 40 or above. GL_BGRA puts the blue, green, red, alpha
  // byte order of the packed colours right. Shorter vertices repeat the first set for attribute 4,
  // which keeps the fetch inside the vertex.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, at(0));
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(16));
  glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(20));
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at(24));
  glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, at(stride >= 40 ? 32 : 24));
  a.layoutBuffer = vbo;
  a.layoutStride = stride;
  a.layoutBase = base;
}

}  // namespace

// first counts vertices and primitives counts primitives. Two listed triangles from vertex 0 at
// stride 32 need 6 * 32 = 192 bytes, and a draw that would pass the end of the buffer is refused.
// False means nothing was drawn.
bool draw(const State& s, Primitive p, Buffer* b, int stride, int first, int primitives) {
  Timed timed;
  if (!g.gl || !b || p < kPoints || p > kTriangleFan || primitives <= 0 || stride < 32 || first < 0) return false;
  int count = primitive_vertices(p, primitives);
  if (static_cast<size_t>(first + count) * static_cast<size_t>(stride) > b->bytes) return false;
  if (!apply(s, stride)) return false;
  layout(b->vbo, stride, 0);
  glDrawArrays(kMode[p], first, count);
  g.calls++;
  return true;
}

// Draws straight from the caller's memory by copying it into the shared stream buffers. indices
// may be null, in which case vertices are taken in order. Each index used is checked first, since
// one at or beyond vertexCount would read outside the uploaded data.
bool draw_memory(const State& s, Primitive p, const void* vertices, int stride, int vertexCount,
                 const uint16_t* indices, int primitives) {
  Timed timed;
  if (!g.gl || !vertices || p < kPoints || p > kTriangleFan || primitives <= 0 || stride < 32 || vertexCount <= 0)
    return false;
  int count = primitive_vertices(p, primitives);
  if (!indices && count > vertexCount) return false;
  if (indices)
    for (int i = 0; i < count; i++)
      if (indices[i] >= vertexCount) return false;
  if (!apply(s, stride)) return false;
  // The attributes record the buffer and offset, not its storage, so replacing the storage on the
  // next line keeps them valid. New storage on each call also means earlier draws still queued
  // keep their own data.
  layout(g.stream, stride, 0);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * stride, vertices, GL_STREAM_DRAW);
  if (indices) {
    // The element binding belongs to the vertex array object and is not in the Applied record, so
    // it is set on each indexed draw.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.elements);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 2, indices, GL_STREAM_DRAW);
    glDrawElements(kMode[p], count, GL_UNSIGNED_SHORT, nullptr);
  } else {
    glDrawArrays(kMode[p], 0, count);
  }
  g.calls++;
  return true;
}

// glClear obeys the scissor and the write masks, so both are set here first. They go through the
// recording helpers, which lets the next draw see the change and send its own values. A depth
// request without a depth buffer is ignored.
void clear(const int rect[4], uint32_t what, uint32_t colour, float depth) {
  Timed timed;
  if (!g.gl || !g.colour) return;
  GLbitfield bits = 0;
  if (what & kClearColour) {
    glClearColor(((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f,
                 (colour >> 24) / 255.0f);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if ((what & kClearDepth) && g.depth) {
    glClearDepth(depth);
    depthmask(true);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (!bits) return;
  scissor(rect);
  glClear(bits);
}

// Stretches the image over the whole drawable area of the window, with linear filtering when the
// sizes differ, and swaps. The image has to have been created as a target.
bool present(Image* colour) {
  Timed timed;
  if (!g.gl || !colour || !colour->fb) return false;
  int w = 0, h = 0;
  {
    VideoGuard v;
    SDL_GL_GetDrawableSize(g.window, &w, &h);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, colour->fb);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The scissor would clip both the clear and the blit. Recording it as off makes the next draw or
  // clear enable it again.
  glDisable(GL_SCISSOR_TEST);
  g.a.scissorOn = false;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The target's top row is its row 0; the window's is its last.
  glBlitFramebuffer(0, 0, colour->width, colour->height, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, g.targetfb);
  VideoGuard v;
  SDL_GL_SwapWindow(g.window);
  g.presents++;
  return true;
}

uint64_t draw_calls() { return g.calls; }
uint64_t presents() { return g.presents; }

}  // namespace plat::gpu
