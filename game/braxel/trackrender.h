// What the race renderer does for the track world: texture records made
// from the track's shapes and their corner permutations, the horizon's
// textures, the track's fog, the frame's render list and the geometry back
// end.
//
// The race renderer comes with its own modules. Until then these keep what
// the track world hands them and draw nothing: a texture record is filled
// (header copy, corners, no driver texture yet), and no frame builds a render
// list, so no vertex is emitted.
#pragma once

#include <cstdint>

#include "game/braxel/geometry.h"
#include "include/braxel.h"
#include "lib/sys/fixmath.h"

struct BW_ArtResources;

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

// The texture module's hook for a loaded track texture file; gives flag
// back, which the track world passes to every Texture_CreateFromShape.
intptr_t Texture_NoLoadHook(intptr_t flag, void* file, intptr_t zero);
// The palette 8-bit shapes are expanded with (256 triplets red, green,
// blue), null none; the track texture loader sets it around its textures.
void Texture_SetExpansionPalette(const uint8_t* palette);
const uint8_t* Texture_ExpansionPalette();
// Fills record from a shape: with a shape file the shape is found by its
// four-character name, else shape is the shape itself. The header goes into
// the next ring copy, the corners are 0, 1, 2, 3, the record has no driver
// texture and no transparency yet (texture 0, transparent 0). A shape that
// cannot be found leaves a record without a header (shape null). Returns the
// record's texture.
BraxelTexture Texture_CreateFromShape(void* shapeFile, const void* shape, intptr_t argument, tPixMap* record);
// The shadow texture "shad" of the race's effects, which polygons without a
// texture of their own use too (no driver texture until it is loaded).
extern tPixMap Texture_gShadow;

// A copy of source with its corners reordered for the track textures'
// rotation type: 0 and 1 flips, 2 to 4 rotations, others unchanged.
// source and destination may be the same record.
void Texture_RotateShapeRect(const tPixMap* source, int32_t type, tPixMap* destination);

// The horizon's eight segment textures are the art-resource table's; the
// horizon is not drawn yet, so it keeps nothing of them.
void Hrz_GetHorizonPixMap(BW_ArtResources* table);

// The track's fog set-up at the end of the track load: the track it is for
// and the current table, -1 until the renderer selects one.
void Fog_InitTrack(int32_t track);
int32_t Fog_Track();
int32_t Fog_CurrentTable();


// The world pass, road strips, fog, sky and weather of a view. They come
// with their own modules; until then the world pass and the strips put no
// packets into the depth buckets, the sky and weather lists are empty and
// the fog is left as the track load set it.
struct RenderView;
struct RenderNodeList;
void BW_ViewSetup(const RenderView& view);
void BW_RenderWorld(const RenderView& view);
void Strip_DrawView(const RenderView& view);
void Fog_SetForView(int32_t mirror);
RenderNodeList Sky_BuildList(const RenderView& view);
void Sky_CycleStep();
void Sky_ResetCycle();
RenderNodeList Weather_BuildList(const RenderView& view);
void Weather_Reset();
