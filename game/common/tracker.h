// Track trackers and slice queries: the nearest slice to a point, the road
// polygon under it (searched through the road rows of the chunk geometry),
// and the small questions other modules ask of the track world.
//
// Every lookup reads the track stream directly (Stm_ChunkByNumber), never
// the chunk cache: the cache belongs to the renderer, and a race must come
// out the same whatever it holds. A precise update still touches the cache
// (loads the chunk, sets its flags) for the renderer's benefit.
#pragma once

#include <cstdint>

#include "game/common/trackstream.h"
#include "lib/sys/fixmath.h"

struct TrackTracker {
  FixVec point;              // the point of the last update
  int32_t slice;             // 0 .. N-1
  const uint8_t* polygon;    // road polygon under the point (list 4), null none
  const uint8_t* attribute;  // its PolyAttr, null none
  const uint8_t* surface;    // the SurfaceFrame the attribute names
  const uint8_t* row;        // SliceRow of the current slice
  FixVec corners[4];         // world corners 0..3 of the polygon
  int16_t work[4][3];        // the same about the chunk centre, 1/256 units
  int32_t state;             // 1 no polygon, 2 polygon found
  int16_t sliceChanged;
  int16_t moved;     // the slice changed or a polygon search ran
  int32_t rowIndex;  // polygon within its row, -1 none
  int32_t chunk;     // chunk of the current slice
  int32_t slot;      // its cache slot, -1 when not resident
  int32_t precise;   // the last update's precise argument; -1 after a failed mark
};

enum : int32_t { BW_TRACKER_NOPOLY = 1, BW_TRACKER_POLY = 2 };

int32_t BW_InitTracker(int32_t slice, TrackTracker* tracker);
// Returns the slice-changed flag.
int32_t BW_UpdateTracker(const FixVec& point, TrackTracker* tracker, int32_t precise);
int32_t BW_RelocateTracker(const FixVec& point, TrackTracker* tracker);
int32_t BW_TrackerSetChunk(TrackTracker* tracker, const char* file, int32_t line);
int32_t BW_TrackerEnsureChunk(TrackTracker* tracker);

// Road-surface kind byte under the point, 1 when none.
int32_t BW_GetRoadAttr(TrackTracker* tracker, int32_t mark);
// Trackside object i of the tracker's chunk: 0 with position and radius
// filled, -1 when there is no such object (no item, i out of range, no
// track).
int32_t BW_GetTracksideObject(const TrackTracker* tracker, int32_t i, FixVec* position, Fixed* radius);
int32_t BW_CountTracksideObjects(const TrackTracker* tracker);
// Object state entry (0..255) and kind byte of object i; -1 when none.
int32_t BW_TracksideObjectState(const TrackTracker* tracker, int32_t i);
int32_t BW_TracksideObjectKind(const TrackTracker* tracker, int32_t i);

// Music section of the slice min(|vx| + |vz|, 100) whole units ahead of
// slice (behind when wrongWay is nonzero or the track runs backward).
int32_t BW_GetMusicSectionAhead(int32_t slice, const FixVec& velocity, int32_t wrongWay);
// The camera views: the view's position and direction, the current view
// slice (BW_gViewSlice).
struct BW_View;
int32_t BW_TunnelAheadOfCamera(const BW_View* view);
// Car followed by a view: its slice and wrong-way counter.
int32_t BW_CarInTunnel(int32_t carSlice, int32_t wrongWay);
int32_t BW_IsCarSliceEnclosed(int32_t carSlice);
void BW_SetTrackCameraSpacing(Fixed height, int32_t spacing);
int32_t BW_GetTrackCameraSpot(const TrackTracker* tracker, FixVec* out, int32_t right);
// Level-of-detail band for the squared distance measure d.
int32_t BW_LodBand(const BW_View* view, int64_t d);

// The SliceRow record of slice s, read from the stream; null without one.
const uint8_t* BW_SliceRow(int32_t s);
