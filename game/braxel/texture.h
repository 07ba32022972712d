// Textures from shapes: a shape of a shape file becomes a square
// power-of-two driver texture within the driver's limits, its texels
// resampled or padded into the texture's format with transparent texels
// marked, and a texture record the packets point to.
//
// Also the race's effect and particle textures, one shared 256x256 swap
// texture for two pictures that take turns (the HUD page and the pause
// art), the corner permutations of records, and the palettes of shape
// files.
#pragma once

#include <cstdint>

#include "include/braxel.h"

// A texture record as drawn: the copy of its shape's header, the texture
// corner each drawing corner takes (0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left), the driver texture (0 none) and whether any texel is
// transparent.
struct tPixMap {
  const uint8_t* shape;
  int32_t corner[4];
  BraxelTexture texture;
  int32_t transparent;
};

// Header copies are kept in a ring of this many; a record made 3000
// textures ago points at a reused copy.
constexpr int32_t kTexture_HeaderRing = 3000;
constexpr int32_t kTexture_HeaderBytes = 20;
// The largest edge a texture may have.
constexpr int32_t kTexture_MaxEdge = 1024;
// A swap buffer: a 16-byte header and 256 x 256 16-bit texels.
constexpr int32_t kTexture_SwapBytes = 16 + 256 * 256 * 2;

// When non-zero, every texture gets this edge.
extern int32_t Texture_gSizeOverride;
// When set, 8-bit shapes stay 8-bit paletted textures.
extern int32_t Texture_gPaletted;

// The race's effect textures from "fxtext.fsh": eight line textures, the
// shadow (also for polygons without a texture of their own), four skid
// marks and the shine texture; the particle sets.
extern tPixMap Texture_gLines[8];
extern tPixMap Texture_gShadow;
extern tPixMap Texture_gSkid[4];
extern tPixMap Texture_gShine;
enum { Texture_kParticleSets = 6, Texture_kParticlesPerSet = 8 };
extern tPixMap Texture_gParticles[Texture_kParticleSets][Texture_kParticlesPerSet];

// The texture module's hook for a loaded track texture file; gives flag
// back, which the track world passes to every Texture_CreateFromShape.
intptr_t Texture_NoLoadHook(intptr_t flag, void* file, intptr_t zero);
// The palette 8-bit shapes are expanded with (256 triplets red, green,
// blue), null none; the track and car texture loaders set it.
void Texture_SetExpansionPalette(const uint8_t* palette);
const uint8_t* Texture_ExpansionPalette();

// Fills record from a shape: with a shape file the shape is found by its
// four-character name, else shape is the shape itself. The header goes into
// the next ring copy and the corners are 0, 1, 2, 3; the texture is
// uploaded (or, for the effects file's "paz" and "tpg" pictures, goes to a
// swap buffer). A shape that cannot be found leaves a record without a
// header or texture. Returns the record's texture.
BraxelTexture Texture_CreateFromShape(void* shapeFile, const void* shape, intptr_t argument, tPixMap* record);
// The edge of a shape's texture: the override, the module's rule when it
// gives one, else the smallest power of two holding the shape between 2 and
// 1024 within the driver's limits.
int32_t Texture_EdgeSize(int32_t width, int32_t height);
// Converts a shape into buffer (a 16-byte header with the edge as width and
// height, then edge x edge texels) and gives the driver format; transparent
// is set when a texel is. buffer must hold Texture_BufferBytes (edge).
// 0 when the shape cannot be converted.
int32_t Texture_ResampleShape(uint8_t* buffer, const void* shape, int32_t edge, int32_t* transparent, int32_t* format,
                              int32_t* paletteKind);
int32_t Texture_BufferBytes(int32_t edge);
// Converts and uploads a shape; the driver texture or 0.
BraxelTexture Texture_Upload(const void* shape, int32_t* transparent);

void Texture_LoadRace();
void Texture_FreeRace();
// n 0 or 1: the shape resampled into swap buffer n (buffer 0 is uploaded
// at once); the swap texture. Other n do nothing and give 0.
BraxelTexture Texture_FillSwapBuffer(const void* shape, int32_t n);
void Texture_UploadSwapBuffer(int32_t n);
BraxelTexture Texture_SwapTexture();

// Copies of source with the corners reordered for the track textures' and
// the car textures' rotation types (0 to 4; others copy unchanged). source
// and destination may be the same record.
void Texture_RotateShapeRect(const tPixMap* source, int32_t type, tPixMap* destination);
void Texture_RotateCarRect(const tPixMap* source, int32_t type, tPixMap* destination);
void Texture_CopyRect(const tPixMap* source, tPixMap* destination);

// The car texture loader's palettes: cleared at race load; the work palette
// holds 256 triplets red, green, blue.
void Palette_InitRace();
uint8_t* Palette_GetWorkPalette();
// The palette of a shape file into out (768 bytes), from its last palette
// entry; the entry's count word, or 0 when it has none.
int32_t Palette_FromShapeFile(void* shapeFile, uint8_t* out);
