// What the race renderer does for the track world: the horizon's textures,
// the track's fog, and the world pass, road strips, sky and weather of a
// view; the track's textures (texture.h) and the geometry back end
// (geometry.h).
#pragma once

#include <cstdint>

#include "game/braxel/geometry.h"
#include "game/braxel/texture.h"
#include "include/braxel.h"
#include "lib/sys/fixmath.h"

struct BW_ArtResources;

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
