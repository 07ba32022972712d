// The world pass: the track of one 3D view. It walks the chunks the track's
// visibility lists give for the view's chunk, culls them by distance and by
// a 90-degree wedge, picks each chunk's level of detail by distance,
// projects its vertices and emits its polygons, trackside objects and road
// strips, and sorts them into the depth buckets. Marking the chunks it
// sees keeps the chunk cache streaming them in (bworld.h); the simulation
// never reads the cache, so none of this changes a race.
//
// With it come the renderer's other track modules: the road strips
// (roadstrip.h), the fog (fog.h), the sky and horizon (sky.h), the weather
// (weather.h), the track's textures (texture.h) and the geometry back end
// (geometry.h).
#pragma once

#include <cstdint>

#include "game/braxel/fog.h"
#include "game/braxel/geometry.h"
#include "game/braxel/roadstrip.h"
#include "game/braxel/sky.h"
#include "game/braxel/texture.h"
#include "game/braxel/weather.h"
#include "include/braxel.h"
#include "lib/sys/fixmath.h"

struct RenderView;
struct RenderNodeList;
struct BW_View;
struct TrackTracker;
struct carObj;

// The four lists of a view's world: 0 chunk polygons and the chunks' third
// object lists, 1 second polygon lists and first object lists, 2 the
// track's global objects, 3 second object lists.
struct BW_WorldLists {
  RenderNodeList list[4];
};
// Depth biases of lists 1 and 3 (lists 0 and 2: 0 and the per-track bias).
constexpr Fixed BW_kBiasList1 = 6 * kFixOne;
constexpr Fixed BW_kBiasList3 = 10 * kFixOne;

// The track-world view of a render view: its kind and camera (the world
// keeps a pointer to it while the view is drawn).
const BW_View* BW_RenderViewOf(const RenderView& view);
// The detail preset (and view tracker) of a view: the row for the main
// views, 1 for the rear-view mirror.
int32_t BW_PresetOf(const RenderView& view);

// The car a view row shows: the one its camera follows (null none).
const carObj* BW_ViewCar(int32_t row);

// Per main view: the view's tracker follows its camera.
void BW_ViewSetup(const RenderView& view);
// Makes preset k current and moves its tracker to the camera (precisely);
// its slice is what the fog of the view reads.
void BW_TrackView(const RenderView& view, int32_t k);
// The slice of the tracker of the view last set up (the fog's).
int32_t BW_ViewTrackerSlice();
// The depth bias of the global objects' list for the view.
Fixed BW_GlobalBias(int32_t track, int32_t slice);
// The world of a 3D view into the depth buckets.
void BW_RenderWorld(const RenderView& view);
// The chunk walk of a view over the visible list (count entries), filling
// lists; the running polygon total.
int32_t BW_RenderChunks(const RenderView& view, const int16_t* visible, int32_t count, BW_WorldLists* lists);
// One packet per world polygon (count records of 8 bytes over vertices, of
// which there are vertexCount), appended to out; objectFlag draws with all
// shade levels full. Polygons off the view (their vertices' outcodes share
// a bit), beyond the depth limit or naming a vertex outside the vertices
// are left out. The number emitted.
int32_t BW_EmitPolygons(int32_t count, const uint8_t* polygons, ViewVertex* vertices, int32_t vertexCount,
                        int32_t objectFlag, RenderNodeList* out);
// The objects of an instance item (or collection) drawn with the shapes and
// animations of their chunk; instances at least limit away (a radius,
// Fixed; 0 none) are left out. The polygon count.
int32_t BW_EmitObjects(const RenderView& view, RenderNodeList* out, const void* instances, const void* shapes,
                       const void* animations, Fixed limit);
// The road strips (item 9) of the chunk in a cache slot: each segment's
// four corners, 1/16 unit over the road, projected into strip records for
// the road strips.
void BW_EmitRoadStrips(const RenderView& view, int32_t slot);

// The texture record a world polygon draws with (null: untextured), and
// its kind, sidedness and shading for the texture's flags.
struct BW_PolyLook {
  const tPixMap* texture;
  int32_t kind;
  int16_t sidedness;
  uint32_t shading;
};
BW_PolyLook BW_LookOf(int32_t texture, uint32_t shading, int32_t objectFlag);
