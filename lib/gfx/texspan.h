// Textured spans: polygon clipping with texture coordinates against the
// current window's clip rectangle, the span renderers the rasteriser picks
// by render mode, the 2 x 2 filtered span and its 64 kernels, and the
// tables they read. All state is global: main thread only.
#pragma once

#include <cstdint>

struct PolyVertex {
  int32_t x, y;
};
// Texture coordinate in the rasteriser's 16.16 texels.
struct TexCoord {
  int32_t u, v;
};

// Room of each clip step's output arrays.
constexpr int32_t kClipVertices = 64;

// Each step writes into its own static pair of arrays and points the
// caller's pointers at them; they stay valid until the same step runs again.
// Returns the new count: 0 when nothing is left inside, or when the result
// would not fit the output arrays (a bad polygon draws nothing).
int32_t clippolyleft(int32_t count, PolyVertex** vertices, TexCoord** coords);
int32_t clippolyright(int32_t count, PolyVertex** vertices, TexCoord** coords);
int32_t clippolytop(int32_t count, PolyVertex** vertices, TexCoord** coords);
int32_t clippolybottom(int32_t count, PolyVertex** vertices, TexCoord** coords);
// The crossing of edge a -> b with the boundary; 0 when it coincides with a.
int polyedgex(const PolyVertex& a, const PolyVertex& b, const TexCoord& ta, const TexCoord& tb, PolyVertex* out,
              TexCoord* outcoord, int32_t boundary);
int polyedgey(const PolyVertex& a, const PolyVertex& b, const TexCoord& ta, const TexCoord& tb, PolyVertex* out,
              TexCoord* outcoord, int32_t boundary);

// What a span renderer reads, set before each span. The texture's pixels
// are of the window's own element size; coordinates outside the texture
// are held at its edge, so a bad coordinate never reads outside it.
struct TexSpanState {
  const uint8_t* shape;   // the texture shape (mode 3 in 8-bit windows)
  const uint8_t* pixels;  // its first texel
  int32_t rowbytes;
  int32_t width, height;
  int32_t du, dv;  // 16.16 steps per pixel
  int32_t vbias;   // added to v at the start of each span
};
extern TexSpanState texspan;

// u, v unsigned 16.16; destination pixel address in the current window.
using TexSpanRenderer = void (*)(uint32_t u, uint32_t v, uint8_t* destination, int32_t count);
extern const TexSpanRenderer texspantable8[8];
extern const TexSpanRenderer texspantable16[8];
// 24- and 32-bit windows: mode 0 and 4 write, the others skip texel 0.
extern const TexSpanRenderer texspantable24[8];
extern const TexSpanRenderer texspantable32[8];

// The blend table of mode 7 (256 rows of 256: new = table[texel][dst]);
// null (the default) makes a blended span draw nothing.
void settexblendtable(const uint8_t* const* table);

// recipfloat[0] = 1, recipfloat[i] = 1 / i.
constexpr int32_t kRecipEntries = 1024;
extern float recipfloat[kRecipEntries];
void initrecipfloat();

// Row offsets of the current filtered texture; rows are filled four at a
// time, hence the three spare entries.
constexpr int32_t kTexRows = 756;
extern int32_t texrowtable[kTexRows + 3];
extern int32_t texrowbytes;
extern int32_t texrowcount;
// 0 (table untouched) for a texture taller than the table.
int buildtexrows(const void* shape);

// Weights (w00 w01 w10 w11, eighths) of kernel fv * 8 + fu.
extern const uint8_t filterweights[64][4];
// Kernel index fv * 8 + fu applied to the four texels t(i, j), t(i + 1, j),
// t(i, j + 1), t(i + 1, j + 1), each byte on its own.
uint32_t filterkernel(int32_t index, uint32_t t00, uint32_t t01, uint32_t t10, uint32_t t11);

// Palette of the 8-bit filtered span (null: the screen palette).
extern const uint32_t* texpalette;

void blendindexpixel(uint8_t* pixel, uint32_t colour);
// count filtered pixels from (x, y) rightwards in the current window,
// clipped to its clip rectangle (skipped pixels still step u and v).
void filteredspan32(const void* texture, int32_t u, int32_t v, int32_t du, int32_t dv, int32_t x, int32_t y,
                    int32_t count);
void filteredspan8(const void* texture, int32_t u, int32_t v, int32_t du, int32_t dv, int32_t x, int32_t y,
                   int32_t count);

// The shape drawn filtered at |width| x |height| with its top-left corner at
// (x, y); a negative width mirrors both ways. Sizes below 2 are taken as 2,
// and a reduction past about 1/100 draws nothing.
void scaleshapefiltered(const void* shape, int32_t x, int32_t y, int32_t width, int32_t height);
