/*
 * Places a moving point on the track: first the nearest slice, by walking the slice ring downhill,
 * then the road polygon beneath, by scanning that slice's row and its neighbours. BW_InitTracker
 * starts a TrackTracker, BW_UpdateTracker relocates and searches, and the queries that take a
 * tracker read the slice, chunk and attribute left in it, so they need an update first. Public
 * calls that use the slice table return a neutral value when there is none. Camera height and
 * spacing are kept between calls outside the tracker.
 */
#include "game/common/tracker.h"

#include <algorithm>
#include <climits>

#include "game/common/bworld.h"
#include "game/common/gamesetup.h"

namespace {

// Reads as 0 while the table pointer is null, whatever the count holds, so one test covers both
// before gTrackSlices is indexed.
int32_t slicecount() { return gTrackSlices ? gNumTrackSlices : 0; }

// The walk's measure: ((dx >> 9)^2 + (dz >> 9)^2).
int64_t walkdist(const FixVec& p, int32_t s) {
  const TrackSlice& t = gTrackSlices[s];
  // Taken in 64 bits, as two 32-bit coordinates can lie further apart than an int32_t holds.
  // Height plays no part.
  const int64_t dx = (int64_t(p.x) - t.x) >> 9, dz = (int64_t(p.z) - t.z) >> 9;
  return dx * dx + dz * dz;
}

// Moves to a nearer neighbour until neither is nearer. Each move needs a strictly smaller measure,
// so equal distances end the walk and it cannot circle for ever. The result is only a local
// minimum, and s must already lie in 0 .. n-1.
int32_t walk(const FixVec& p, int32_t s) {
  const int32_t n = gNumTrackSlices;
  for (;;) {
    const int64_t here = walkdist(p, s);
    const int32_t up = s + 1 == n ? 0 : s + 1;
    if (walkdist(p, up) < here) {
      s = up;
      continue;
    }
    const int32_t down = s == 0 ? n - 1 : s - 1;
    if (walkdist(p, down) < here) {
      s = down;
      continue;
    }
    return s;
  }
}

// What a lookup needs of one chunk, read from the stream.
struct ChunkData {
  const TrackChunk* chunk;
  const uint8_t* road;  // polygon list 4
  const uint8_t* vertices;
  int32_t seam;
  const uint8_t* attributes;  // records of item 5, null none
  const uint8_t* surfaces;    // records of item 13, null none
  FixVec c0, c1;              // own centre, next chunk's centre
};

// False when the number has no chunk. A chunk found also means an open stream with its centre
// table, so the centre addresses below are not null.
bool chunkdata(int32_t n, ChunkData* d) {
  const TrackChunk* chunk = Stm_ChunkByNumber(n);
  if (!chunk) return false;
  const uint8_t* g = Stm_ChunkGeometry(chunk);
  d->chunk = chunk;
  d->road = Stm_GeometryPolyList(g, 4);
  d->vertices = Stm_GeometryVertices(g);
  d->seam = Stm_GeometrySeamCount(g);
  const TrackItem* a = Stm_FindChunkItem(chunk, STM_POLYATTR);
  const TrackItem* f = Stm_FindChunkItem(chunk, STM_SURFACES);
  d->attributes = a ? Stm_ItemRecords(a) : nullptr;
  d->surfaces = f ? Stm_ItemRecords(f) : nullptr;
  // The track is a ring: with 50 chunks, chunk 49 takes the centre of chunk 0 as its next.
  const int32_t last = Stm_ChunkCount(Stm_Handle()) - 1;
  d->c0 = *Stm_ChunkCenterAddress(n);
  d->c1 = *Stm_ChunkCenterAddress(n >= last ? 0 : n + 1);
  return true;
}

// Vertex v of the chunk relative to its centre (1/256 units): seam vertices
// carry the offset to the next chunk's centre.
void vertex(const ChunkData& d, int32_t v, int32_t seamdx, int32_t seamdy, int32_t seamdz, int32_t out[3]) {
  // Six bytes a vertex, the seam vertices first. Adding the offset brings all corners of a polygon
  // into one frame for the edge test.
  const uint8_t* p = d.vertices + 6 * v;
  out[0] = Stm_I16(p);
  out[1] = Stm_I16(p + 2);
  out[2] = Stm_I16(p + 4);
  if (v < d.seam) {
    out[0] += seamdx;
    out[1] += seamdy;
    out[2] += seamdz;
  }
}

int16_t clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Row set-up: the slice's chunk touched and its row taken from the stream.
void rowsetup(TrackTracker* t) {
  // Chunk and row must follow the same slice, since scanrow applies the row's indices to the
  // geometry of t->chunk.
  BW_TrackerEnsureChunk(t);
  t->row = BW_SliceRow(t->slice);
}

// Scans the current row for the polygon under p. Returns true when found
// (the tracker filled), else false with the row index hint updated.
bool scanrow(const FixVec& p, TrackTracker* t, bool early) {
  ChunkData d;
  if (!t->row || !chunkdata(t->chunk, &d)) return false;
  // A row names its first road polygon in bytes 0 and 1 and the polygon count in byte 2; they lie
  // consecutively in list 4.
  const int32_t first = int32_t(Stm_U16(t->row));
  const int32_t n = int32_t(t->row[2]);
  if (n == 0) return false;
  // The point about the chunk centre in 1/256 units; a point beyond the
  // 16-bit range cannot lie on this chunk's geometry.
  const int64_t px = (int64_t(p.x) - d.c0.x) >> 8, pz = (int64_t(p.z) - d.c0.z) >> 8;
  if (px < INT16_MIN || px > INT16_MAX || pz < INT16_MIN || pz > INT16_MAX) return false;
  const int32_t sdx = int32_t((int64_t(d.c1.x) - d.c0.x) >> 8);
  const int32_t sdy = int32_t((int64_t(d.c1.y) - d.c0.y) >> 8);
  const int32_t sdz = int32_t((int64_t(d.c1.z) - d.c0.z) >> 8);
  const int64_t qx = px >> 2, qz = pz >> 2;  // 1/1024 units for the edge test

  int32_t corner[4][3];
  auto load = [&](int32_t k) {
    const uint8_t* poly = d.road + kStmPolygonSize * (first + k);
    for (int32_t c = 0; c < 4; c++) vertex(d, Stm_PolyVertex(poly, c), sdx, sdy, sdz, corner[c]);
    return poly;
  };
  // A positive cross product puts the point outside an edge. An edge from (0, 0) to (10, 0) in x,
  // z rejects (5, 3), as 10 * 3 = 30, and keeps (5, -3). Zero passes, so points on an edge count
  // as inside and a repeated corner rejects nothing. Works on corner, so load(k) must run first.
  auto under = [&](int32_t k) {
    static constexpr int kEdges[4][2] = {{2, 1}, {1, 0}, {0, 3}, {3, 2}};
    for (const auto& e : kEdges) {
      const int64_t ax = corner[e[0]][0] >> 2, az = corner[e[0]][2] >> 2;
      const int64_t bx = corner[e[1]][0] >> 2, bz = corner[e[1]][2] >> 2;
      if ((bx - ax) * (qz - az) - (bz - az) * (qx - ax) > 0) return false;
    }
    // Kind 14 is never the road under a point.
    return !(d.attributes && d.attributes[2 * (first + k) + 1] == 14);
  };
  auto found = [&](int32_t k, const uint8_t* poly) {
    t->rowIndex = k;
    t->state = BW_TRACKER_POLY;
    t->polygon = poly;
    t->attribute = d.attributes ? d.attributes + 2 * (first + k) : nullptr;
    t->surface = t->attribute && d.surfaces ? d.surfaces + kStmSurfaceSize * t->attribute[0] : nullptr;
    for (int32_t c = 0; c < 4; c++) {
      const int32_t v = Stm_PolyVertex(poly, c);
      // Times 256 goes from 1/256 units to the 16.16 of the centres. Seam vertices start from the
      // next chunk's centre.
      const FixVec& base = v < d.seam ? d.c1 : d.c0;
      const uint8_t* raw = d.vertices + 6 * v;
      t->corners[c] = {wrapadd(Stm_I16(raw) * 256, base.x), wrapadd(Stm_I16(raw + 2) * 256, base.y),
                       wrapadd(Stm_I16(raw + 4) * 256, base.z)};
      // The seam offset can push a value past 16 bits, where a plain cast could flip its sign.
      for (int32_t a = 0; a < 3; a++) t->work[c][a] = clamp16(corner[c][a]);
    }
    return true;
  };
  // Sum of the x and z gaps to corner 0, enough to tell whether the scan is closing in or moving
  // away.
  auto distance = [&]() { return std::abs(pz - corner[0][2]) + std::abs(px - corner[0][0]); };

  // The old index is the starting guess, cut to this row: 6 in a row of 4 starts at 3. Polygons
  // from there up come first, then those below.
  const int32_t k0 = t->rowIndex < 0 ? 0 : std::min(t->rowIndex, n - 1);
  int32_t end = n;
  int64_t previous = -1;
  for (int32_t k = k0; k < n; k++) {
    const uint8_t* poly = load(k);
    if (under(k)) return found(k, poly);
    const int64_t dd = distance();
    // Distances 900, 400, 700 stop the scan at k = 2, and a tracker without a hint then carries 1
    // into the next row.
    if (early && previous >= 0 && dd > previous) {
      end = k;
      break;
    }
    previous = dd;
  }
  if (t->rowIndex == -1) t->rowIndex = end - 1;
  previous = -1;
  for (int32_t k = k0 - 1; k >= 0; k--) {
    const uint8_t* poly = load(k);
    if (under(k)) return found(k, poly);
    const int64_t dd = distance();
    if (early && previous >= 0 && dd > previous) break;
    previous = dd;
  }
  return false;
}

// The polygon search over the rows of s, s+1, s-1, ... s+4.
bool search(const FixVec& p, TrackTracker* t, bool early) {
  // Steps add up, so the rows tried are 0, +1, -1, +2, -2, +3, -3 and +4 from the start. The last
  // step leads to -4, which is not scanned, and taking off the sum restores the start. On success
  // the slice stays where the polygon was found.
  static constexpr int32_t kSteps[8] = {1, -2, 3, -4, 5, -6, 7, -8};
  t->point = p;
  t->polygon = nullptr;
  t->attribute = nullptr;
  t->moved = 1;
  int32_t sum = 0;
  for (int32_t step : kSteps) {
    rowsetup(t);
    if (scanrow(p, t, early)) return true;
    t->slice = BW_WrapSlice(t->slice + step);
    sum += step;
  }
  t->slice = BW_WrapSlice(t->slice - sum);
  // Chunk, slot and row still belong to the last neighbour tried, so they are set again.
  rowsetup(t);
  t->polygon = nullptr;
  t->attribute = nullptr;
  t->surface = nullptr;
  t->state = BW_TRACKER_NOPOLY;
  t->rowIndex = -1;
  return false;
}

const uint8_t* objectrecord(const TrackTracker* t, int32_t i) {
  const TrackItem* item = Stm_FindChunkItem(Stm_ChunkByNumber(t->chunk), STM_OBJECTS);
  // A missing chunk also gives a null item, so this covers that case too.
  if (!item || i < 0 || i >= Stm_ItemCount(item)) return nullptr;
  return Stm_ItemRecords(item) + kStmObjectSize * i;
}

// Callers here use only the sign, so the scale of the byte vector does not matter.
int64_t dot(const FixVec& v, const int8_t* b) {
  return int64_t(v.x) * b[0] + int64_t(v.y) * b[1] + int64_t(v.z) * b[2];
}

Fixed cameraHeight = 0;
int32_t cameraSpacing = 1;

}  // namespace

const uint8_t* BW_SliceRow(int32_t s) {
  if (!slicecount()) return nullptr;
  s = BW_WrapSlice(s);
  const TrackChunk* chunk = Stm_ChunkByNumber(gTrackSlices[s].chunk);
  const TrackItem* rows = Stm_FindChunkItem(chunk, STM_SLICEROWS);
  if (!rows) return nullptr;
  // Rows count from the chunk's first slice: slice 43 in a chunk starting at 40 uses row 3. A null
  // chunk has already returned through the null item.
  const int32_t k = s - Stm_ChunkFirstSlice(chunk);
  if (k < 0 || k >= Stm_ItemCount(rows)) return nullptr;
  return Stm_ItemRecords(rows) + kStmSliceRowSize * k;
}

// The slice is stored unchecked; BW_RelocateTracker treats one out of range as never placed. The
// chunk is not set here, so relocate or update before asking about objects.
int32_t BW_InitTracker(int32_t slice, TrackTracker* t) {
  t->row = nullptr;
  t->polygon = nullptr;
  t->attribute = nullptr;
  t->surface = nullptr;
  t->sliceChanged = 0;
  t->moved = 0;
  t->state = BW_TRACKER_NOPOLY;
  t->rowIndex = -1;
  t->slice = slice;
  return slice;
}

int32_t BW_RelocateTracker(const FixVec& p, TrackTracker* t) {
  const int32_t n = slicecount();
  if (n <= 0) return 0;
  const int32_t before = t->slice;
  int32_t s = before;
  if (s >= 0 && s < n) s = walk(p, s);
  // Put down elsewhere (or never placed): the nearest of every eighth slice.
  if (s < 0 || s >= n || BW_DistanceSq(p, BW_SlicePoint(s)) > 0x10000) {
    // The walk can settle in a dip far from the point where the track bends back. A fresh start
    // from the best of slices 0, 8, 16 and so on can get past it.
    int32_t best = 0;
    int64_t bestd = walkdist(p, 0);
    for (int32_t k = 8; k < n; k += 8) {
      const int64_t dd = walkdist(p, k);
      if (dd < bestd) bestd = dd, best = k;
    }
    s = walk(p, best);
  }
  t->slice = s;
  t->chunk = gTrackSlices[s].chunk;
  const int16_t changed = s != before ? 1 : 0;
  t->sliceChanged = changed;
  t->moved = changed;
  return changed;
}

// Without precise only slice and chunk are refreshed. With it, up to three searches run: around
// the relocated slice, around the nearer link slice of its row, then with the point pulled towards
// the centre line.
int32_t BW_UpdateTracker(const FixVec& p, TrackTracker* t, int32_t precise) {
  t->precise = precise;
  if (!precise) {
    t->state = BW_TRACKER_NOPOLY;
    t->rowIndex = -1;
    t->row = nullptr;
    t->polygon = nullptr;
    t->attribute = nullptr;
    return BW_RelocateTracker(p, t);
  }
  if (!slicecount()) return 0;
  const int32_t before = t->slice;
  BW_RelocateTracker(p, t);
  BW_TrackerEnsureChunk(t);
  bool found = search(p, t, true);
  // The failed search has put back the starting slice's row. Bytes 4 and 6 name two more slices to
  // try, -1 for none.
  if (!found && t->row && (Stm_I16(t->row + 4) != -1 || Stm_I16(t->row + 6) != -1)) {
    const TrackTracker copy = *t;
    const int32_t a = Stm_I16(t->row + 4), b = Stm_I16(t->row + 6);
    // A slice the track does not have counts as infinitely far; if both are, b is taken and the
    // range test below turns it down.
    const int64_t da = a >= 0 && a < gNumTrackSlices ? BW_DistanceSq(p, BW_SlicePoint(a)) : INT64_MAX;
    const int64_t db = b >= 0 && b < gNumTrackSlices ? BW_DistanceSq(p, BW_SlicePoint(b)) : INT64_MAX;
    const int32_t link = da < db ? a : b;
    if (link >= 0 && link < gNumTrackSlices) {
      t->slice = link;
      BW_RelocateTracker(p, t);
      found = search(p, t, true);
    }
    // The whole tracker goes back, so the last search starts from the original slice and not the
    // linked one.
    if (!found) {
      *t = copy;
      t->row = nullptr;
    }
  }
  if (!found) {
    // The point moved an eighth of the way to the centre line.
    const FixVec c = BW_SlicePoint(t->slice);
    // With p.x 0 and c.x 800 the point moves to 100. The early stop is off, so rows are scanned to
    // both ends.
    const FixVec q = {wrapadd(p.x, sar(wrapsub(c.x, p.x), 3)), p.y, wrapadd(p.z, sar(wrapsub(c.z, p.z), 3))};
    search(q, t, false);
  }
  // Compared with the slice before the whole update, as a search can move it after
  // BW_RelocateTracker set the flag.
  t->sliceChanged = t->slice != before ? 1 : 0;
  if (gChunkList && t->chunk >= 0 && t->chunk < kBW_Chunks)
    gChunkList->chunkFlags[t->chunk] |= BW_CURRENT | BW_WANTED | BW_TOUCHED;
  return t->sliceChanged;
}

// Refreshes the chunk number alone, without loading or flags. The unnamed arguments are ignored.
int32_t BW_TrackerSetChunk(TrackTracker* t, const char*, int32_t) {
  if (slicecount()) t->chunk = gTrackSlices[BW_WrapSlice(t->slice)].chunk;
  return 1;
}

int32_t BW_TrackerEnsureChunk(TrackTracker* t) {
  if (!slicecount()) return 1;
  // The chunk of the slice as it is now (a stale chunk number would mark
  // the wrong chunk); the lookups read the stream whatever this loads.
  const int32_t c = gTrackSlices[BW_WrapSlice(t->slice)].chunk;
  // Loads before the slot is read, so the slot below reflects the load.
  if (gChunkList && !BW_ChunkResident(c)) BW_LoadChunk(c);
  t->chunk = c;
  t->slot = gChunkList && c < kBW_Chunks ? gChunkList->chunkSlot[c] : -1;
  if (gChunkList && c < kBW_Chunks) gChunkList->chunkFlags[c] |= BW_WANTED | BW_TOUCHED;
  return 1;
}

int32_t BW_GetRoadAttr(TrackTracker* t, int32_t mark) {
  if (mark && !t->polygon) {
    t->precise = -1;
    return 1;
  }
  return t->attribute ? int32_t(t->attribute[1]) : 1;
}

int32_t BW_GetTracksideObject(const TrackTracker* t, int32_t i, FixVec* position, Fixed* radius) {
  const uint8_t* r = objectrecord(t, i);
  if (!r) return -1;
  if (position) *position = {Stm_I32(r), Stm_I32(r + 4), Stm_I32(r + 8)};
  // Stored in 1/256 units: 512 becomes 131072, or 2.0.
  if (radius) *radius = Stm_I16(r + 12) * 256;
  return 0;
}

int32_t BW_CountTracksideObjects(const TrackTracker* t) {
  const TrackItem* item = Stm_FindChunkItem(Stm_ChunkByNumber(t->chunk), STM_OBJECTS);
  return item ? Stm_ItemCount(item) : 0;
}

int32_t BW_TracksideObjectState(const TrackTracker* t, int32_t i) {
  const uint8_t* r = objectrecord(t, i);
  return r ? int32_t(Stm_U16(r + 14)) : -1;
}

int32_t BW_TracksideObjectKind(const TrackTracker* t, int32_t i) {
  const uint8_t* r = objectrecord(t, i);
  return r ? int32_t(r[19]) : -1;
}

int32_t BW_GetMusicSectionAhead(int32_t slice, const FixVec& velocity, int32_t wrongWay) {
  if (!slicecount()) return 0;
  // 30 units in x and -20 in z look 50 slices ahead. wrongWay and BACKWARD together still look
  // back; they do not cancel.
  const int64_t speed = (int64_t(magnitude(velocity.x)) + magnitude(velocity.z)) >> 16;
  int32_t d = int32_t(std::min<int64_t>(speed, 100));
  if (wrongWay || GameSetup_gData.BACKWARD) d = -d;
  const uint8_t* row = BW_SliceRow(slice + d);
  return row ? int32_t(row[3]) : 0;
}

int32_t BW_TunnelAheadOfCamera(const BW_View* view) {
  if (!slicecount() || !view) return 0;
  const int32_t v = BW_WrapSlice(BW_gViewSlice);
  // The sign picks the slice two up or two down, and BACKWARD turns it round. A view square to the
  // track gives 0 and looks two up.
  const int64_t along = dot(view->direction, gTrackSlices[v].forward);
  const bool against = GameSetup_gData.BACKWARD ? along > 0 : along < 0;
  const int32_t s = BW_WrapSlice(v + (against ? -2 : 2));
  if (BW_SliceEnclosed(s)) return 1;
  // On track type 0, slices 1233 to 1269 also count for a camera on the side away from the right
  // vector.
  if (gWorldTrackType == 0 && s > 1232 && s < 1270) {
    const TrackSlice& ts = gTrackSlices[s];
    const FixVec rel = {wrapsub(view->position.x, ts.x), wrapsub(view->position.y, ts.y),
                        wrapsub(view->position.z, ts.z)};
    return dot(rel, ts.right) < 0 ? 1 : 0;
  }
  return 0;
}

int32_t BW_CarInTunnel(int32_t carSlice, int32_t wrongWay) {
  if (!slicecount()) return 0;
  // Car slice 100 tests 92, or 108 when wrongWay is nonzero.
  return BW_SliceEnclosed(carSlice + (wrongWay ? 8 : -8));
}

int32_t BW_IsCarSliceEnclosed(int32_t carSlice) { return slicecount() ? BW_SliceEnclosed(carSlice) : 0; }

void BW_SetTrackCameraSpacing(Fixed height, int32_t spacing) {
  cameraHeight = height;
  // BW_GetTrackCameraSpot divides by the spacing, so it must not be 0.
  cameraSpacing = std::max(spacing, 1);
}

int32_t BW_GetTrackCameraSpot(const TrackTracker* t, FixVec* out, int32_t right) {
  if (!slicecount()) return 0;
  // Rounds to the nearest multiple of the spacing: with 10, slice 17 becomes 22, then 20. Wrapping
  // first lets slices near the end of the ring land on 0.
  int32_t s = BW_WrapSlice(t->slice + cameraSpacing / 2);
  s = BW_WrapSlice(s - s % cameraSpacing);
  const TrackSlice& ts = gTrackSlices[s];
  const FixVec r = BW_SliceRight(s), u = BW_SliceUp(s);
  // Signed offset from the centre line, positive along the right vector. The low four bits of
  // lanes count the right lanes, the rest the left: 2 right lanes of width 8 give 262144, or 4.0.
  Fixed across;
  if (right)
    across = (ts.lanes & 15) * ts.rightLaneWidth * 32768 / 2;
  else
    across = -((ts.lanes >> 4) * ts.leftLaneWidth * 32768 / 2);
  if (out)
    *out = {ts.x + fixmul(across, r.x) + fixmul(cameraHeight, u.x),
            ts.y + fixmul(across, r.y) + fixmul(cameraHeight, u.y),
            ts.z + fixmul(across, r.z) + fixmul(cameraHeight, u.z)};
  return s;
}

int32_t BW_LodBand(const BW_View* view, int64_t d) {
  if (view && view->kind == BW_VIEW_MIRROR) return 0;
  const BW_DetailPreset& p = BW_gPresets[BW_gCurrentPreset];
  // The far radius is tested first; a distance equal to a radius falls in the nearer, higher band.
  if (d > BW_RadiusMeasure(p.farRadius)) return 0;
  if (d > BW_RadiusMeasure(p.nearRadius)) return 1;
  return 2;
}
