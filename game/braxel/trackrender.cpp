/*
 * Builds the draw lists of the track world for one view. BW_RenderWorld tracks the view, takes the
 * visible list of the chunk the tracker is in, and has BW_RenderChunks cull those chunks, choose a
 * detail band for each and project their vertices. Polygons and objects become packets on four
 * lists, pushed at the end with a depth bias per list, while road strips go out through
 * Strip_Emit. BW_RenderChunks and BW_EmitPolygons read the preset from BW_gCurrentPreset instead
 * of taking it as an argument, so the view's own preset must be current before they run.
 */
#include "game/braxel/trackrender.h"

#include <algorithm>

#include "game/braxel/anim.h"
#include "game/braxel/camera.h"
#include "game/braxel/depthsort.h"
#include "game/braxel/raceview.h"
#include "game/braxel/renderlist.h"
#include "game/common/bworld.h"
#include "game/common/cars.h"
#include "game/common/race.h"

namespace {

// The track world's record of each preset's view, alive while it is drawn.
BW_View gViews[kBW_Presets] = {};
// Slice of the view tracked last, whichever preset it had; BW_ViewTrackerSlice hands it out.
int32_t gTrackerSlice = 0;

// Detail bands: the own-vertex count entry and the first polygon list.
constexpr int32_t kBandList[3] = {0, 2, 4};

// Coordinates wrap on overflow here and in add, because overflow of plain signed arithmetic is
// undefined in C++.
FixVec sub(const FixVec& a, const FixVec& b) { return {wrapsub(a.x, b.x), wrapsub(a.y, b.y), wrapsub(a.z, b.z)}; }
FixVec add(const FixVec& a, const FixVec& b) { return {wrapadd(a.x, b.x), wrapadd(a.y, b.y), wrapadd(a.z, b.z)}; }

void append(RenderNodeList* out, RenderNodeList run) { *out = RenderList_Concat(*out, run); }

// A chunk's vertex v (of the geometry's seam and own vertices) in world
// coordinates: seam vertices lie about the next chunk's centre.
FixVec worldVertex(const uint8_t* geometry, int32_t v, const FixVec& centre, const FixVec& nextCentre) {
  // Six bytes a vertex, three signed 16-bit numbers. Times 256 they become 16.16 fixed point, so a
  // raw 512 is 2.0 from the centre.
  const uint8_t* p = Stm_GeometryVertices(geometry) + 6 * v;
  const FixVec& c = v < Stm_GeometrySeamCount(geometry) ? nextCentre : centre;
  return {wrapadd(c.x, Stm_I16(p) * 256), wrapadd(c.y, Stm_I16(p + 2) * 256), wrapadd(c.z, Stm_I16(p + 4) * 256)};
}

// The average of a shading word's four levels, as a road strip shades it.
uint32_t stripLevel(uint32_t shading) {
  // Four three-bit levels from bit 4 upwards, averaged and rounded down.
  const uint32_t l = (((shading >> 4) & 7) + ((shading >> 7) & 7) + ((shading >> 10) & 7) + ((shading >> 13) & 7)) >> 2;
  // Squeezes 0..7 into 1..6: 0 gives 1, 2 and 3 both give 3, 6 and 7 both give 6. The result still
  // fits the three-bit fields it is packed into.
  return l + 1 - ((2 * l + 2) >> 3);
}

// The shading word of the first road polygon of row j of a chunk (its
// slice's row), or all levels full without one.
uint32_t rowShading(const ChunkSlot& s, int32_t j) {
  // 0xFFF0 has the four three-bit levels at 7. It also stands in for the row after the last and
  // for a first polygon beyond the end of list 4.
  if (!s.rows || j < 0 || j >= Stm_ItemCount(s.rows)) return 0xFFF0;
  const int32_t first = int32_t(Stm_U16(Stm_ItemRecords(s.rows) + kStmSliceRowSize * j));
  if (first >= Stm_GeometryPolyCount(s.geometry, 4)) return 0xFFF0;
  return uint32_t(Stm_PolyValue(s.lists[4] + kStmPolygonSize * first));
}

}  // namespace

const BW_View* BW_RenderViewOf(const RenderView& view) {
  // One record per preset, rewritten on each call: the pointer stays valid, but its contents
  // change with the next view of the same preset.
  BW_View& v = gViews[BW_PresetOf(view)];
  v.kind = view.kind;
  v.position = view.camera.position;
  const Fixed* f = view.camera.orientation.m[2];
  v.direction = {f[0], f[1], f[2]};
  return &v;
}

const carObj* BW_ViewCar(int32_t row) { return Cam_GetFollowedCar(row); }

// Gives 0 or 1, which is also the index into gViews. Views of kind 1 share preset 1 with the odd
// rows.
int32_t BW_PresetOf(const RenderView& view) { return view.kind == 1 ? 1 : (view.row & 1); }

void BW_ViewSetup(const RenderView& view) {
  // Views of kind 1 are not tracked here; BW_RenderWorld tracks both kinds itself before drawing.
  if (view.kind != 0 || !Cam_FramePlaced(view.camera)) return;
  BW_TrackView(view, BW_PresetOf(view));
}

void BW_TrackView(const RenderView& view, int32_t k) {
  if (k < 0 || k >= BW_gPresetCount) return;
  BW_BeginView(BW_RenderViewOf(view), k);
  gTrackerSlice = BW_gPresets[k].tracker.slice;
}

int32_t BW_ViewTrackerSlice() { return gTrackerSlice; }

// Both ends count: slice 51 and slice 99 get the bias, 50 and 100 do not. BW_RenderWorld applies
// it to the list of the global objects.
Fixed BW_GlobalBias(int32_t track, int32_t slice) { return track == 3 && slice >= 51 && slice <= 99 ? -16 * kFixOne : 0; }

BW_PolyLook BW_LookOf(int32_t texture, uint32_t shading, int32_t objectFlag) {
  // The look when the texture number is outside the table: no texture, the plain shaded kind and
  // sidedness 1. With objectFlag set the polygon's own shading is replaced by all ones.
  BW_PolyLook look = {nullptr, Prim_kPolyQuadShaded, 1, objectFlag ? 0xFFFFFFFFu : shading};
  if (!BW_gCurrentTextures || texture < 0 || texture >= std::min(BW_gTextureAttrCount, kBW_TextureTableSize))
    return look;
  const BW_TextureEntry& e = BW_gCurrentTextures[texture];
  // Without an attribute the flags are 0, so the animation branch, which reads attribute bytes 7
  // and 8, is not entered with a null attribute.
  const uint8_t flags = e.attribute ? e.attribute[2] : 0;
  const BW_ArtEntry* art = e.texture;
  if (art && (flags & 0x04) && BW_gArtRes.entries) {
    // The frames are consecutive records.
    const int32_t frames = std::max<int32_t>(1, e.attribute[7]);
    // At least 1, as for the frame count, because both are divisors below.
    const int32_t ticks = std::max<int32_t>(1, e.attribute[8]);
    // Counted from the view's shared frame counter, so polygons with the same texture change
    // together. With 4 frames of 3 ticks, frame counter 20 gives 20 / 3 = 6 and 6 % 4 = 2.
    const int64_t frame = (RaceView_gFrames / ticks) % frames;
    // A frame that would lie past the end of the art table leaves the first picture in place.
    if (art - BW_gArtRes.entries + frame < kBW_ArtEntries) art += frame;
    look.shading = 0xFFFFFFFFu;
  }
  look.texture = art ? &art->record : nullptr;
  // Flag 0x20 picks the next packet kind. Of the sidedness flags below, 0x10 wins when 0x40 is set
  // as well.
  if (flags & 0x20) look.kind = Prim_kPolyQuadShaded + 1;
  if (flags & 0x10)
    look.sidedness = 2;
  else if (flags & 0x40)
    look.sidedness = 0;
  return look;
}

int32_t BW_EmitPolygons(int32_t count, const uint8_t* polygons, ViewVertex* vertices, int32_t vertexCount,
                        int32_t objectFlag, RenderNodeList* out) {
  const Fixed depth = BW_gPresets[BW_gCurrentPreset].rendererDistance;
  RenderNodeList run = {nullptr, nullptr};
  int32_t emitted = 0;
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* p = polygons + kStmPolygonSize * i;
    // Packet corner 0 takes the polygon's vertex 1, corner 1 its vertex 0, corner 2 its vertex 3
    // and corner 3 its vertex 2.
    static constexpr int32_t kOrder[4] = {1, 0, 3, 2};
    ViewVertex* v[4];
    bool inside = true;
    for (int32_t k = 0; k < 4; k++) {
      const int32_t index = Stm_PolyVertex(p, kOrder[k]);
      // One index out of range keeps inside false for the remaining corners, so no pointer past
      // the vertex array is formed, and the polygon is skipped.
      inside = inside && index < vertexCount;
      v[k] = inside ? &vertices[index] : nullptr;
    }
    if (!inside) continue;
    // Keeps the bits that the codes of all four corners have in common: codes 1, 1, 5, 1 leave 1
    // and the polygon is dropped, while 1, 2, 1, 1 leave 0 and it goes on.
    uint32_t shared = 0xFF;
    for (ViewVertex* x : v) shared &= Clip_Code(x->screen);
    // Depth is judged by packet corner 0 alone, so a polygon straddling the limit is kept or
    // dropped whole.
    if (shared || v[0]->z > depth) continue;
    const BW_PolyLook look = BW_LookOf(Stm_PolyTexture(p), uint32_t(Stm_PolyValue(p)), objectFlag);
    PrimPoly* packet = RenderList_NewPacket<PrimPoly>(look.kind);
    // When no packet can be had the rest is given up, but the run built so far is still appended
    // and counted.
    if (!packet) break;
    packet->sidedness = look.sidedness;
    // The packet points into the caller's vertex array and copies nothing, so that array has to
    // last until the packets are drawn.
    for (int32_t k = 0; k < 4; k++) packet->vertex[k] = v[k];
    packet->texture = look.texture;
    packet->shading = look.shading;
    append(&run, RenderList_Single(packet));
    emitted++;
  }
  append(out, run);
  return emitted;
}

int32_t BW_EmitObjects(const RenderView& view, RenderNodeList* out, const void* instances, const void* shapes,
                       const void* animations, Fixed limit) {
  if (!instances) return 0;
  const BW_View* world = BW_RenderViewOf(view);
  const FixMatrix& m = view.camera.viewMatrix;
  const int32_t count = int32_t(Stm_U16(Stm_Bytes(instances) + 6));
  int32_t total = 0;
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* r = Stm_ChainRecord(instances, i);
    const uint8_t* shape = r ? Stm_ChainRecord(shapes, Stm_InstanceShape(r)) : nullptr;
    if (!shape) continue;
    const int32_t type = Stm_InstanceType(r);
    FixVec position = Stm_InstancePosition(r);
    if (type != STM_OBJ_STATIC && type != STM_OBJ_ANIMATED && type != STM_OBJ_MOVABLE) continue;
    // A limit of 0 means none. Movable objects are drawn at any distance; the others are measured
    // from the position in their record, before an animation offset is added.
    if (limit && type != STM_OBJ_MOVABLE &&
        BW_DistanceSq(position, world->position) >= BW_RadiusMeasure(limit))
      continue;
    const int32_t n = Stm_ShapeVertexCount(shape);
    auto* vertices = static_cast<ViewVertex*>(BW_AllocPolyRecords(n));
    if (!vertices) continue;
    FixMatrix turn;
    bool rotated = false;
    if (type == STM_OBJ_ANIMATED) {
      FixVec offset;
      const uint8_t* keys = Stm_ChainRecord(animations, Stm_InstanceIndex(r));
      // Without usable keys the object is drawn unturned at the position in its record.
      if (keys && Anim_Evaluate(keys, Anim_kLoop, Race_Tick, &offset, &turn)) {
        position = add(position, offset);
        rotated = true;
      }
    } else if (type == STM_OBJ_MOVABLE) {
      BW_ObjectState& st = gObjectStates[Stm_InstanceIndex(r)];
      // State 255 leaves the object as its record has it, 254 means at rest after a motion, and
      // other values are the animation slot that moves it.
      if (st.state != 255 && st.state != 254) {
        FixVec offset;
        if (Anim_GetSlotKey(st.state, &offset, &turn) == 1) {
          position = add(position, offset);
          rotated = true;
        } else {
          st.state = 254;  // its motion is over: it lies where it fell
        }
      }
      // Tested after the block above and not as its else, so an object whose motion ended just now
      // is already drawn turned by its heading in this frame.
      if (st.state == 254) {
        BW_ObjectFacingMatrix(Angle16(st.heading) << 8, Angle16(st.heading) << 8, &turn);
        rotated = true;
      }
    }
    if (rotated)
      BW_EmitRotatedObject(world, m, turn, n, position, Stm_ShapeVertices(shape), vertices);
    else
      BW_EmitObject(world, m, n, position, Stm_ShapeVertices(shape), vertices);
    total += BW_EmitPolygons(Stm_ShapePolyCount(shape), Stm_ShapePolygons(shape), vertices, n,
                             type == STM_OBJ_MOVABLE ? 1 : 0, out);
  }
  return total;
}

void BW_EmitRoadStrips(const RenderView& view, int32_t slot) {
  if (!gChunkList || slot < 0 || slot >= kBW_Slots) return;
  const ChunkSlot& s = gChunkList->slots[slot];
  const TrackItem* item = s.chunk ? Stm_FindChunkItem(s.chunk, STM_STRIPS) : nullptr;
  const int32_t count = item ? Stm_ItemCount(item) : 0;
  if (count <= 0) return;
  void* room = nullptr;
  // All records are reserved as one block because Strip_Emit takes them as an array; if there is
  // no room, the chunk goes without strips.
  if (!RenderList_Reserve(&room, int32_t(sizeof(StripRecord)) * count)) return;
  auto* records = static_cast<StripRecord*>(room);
  auto* corners = static_cast<ViewVertex*>(BW_AllocPolyRecords(4 * count));
  if (!corners) return;
  const int32_t n = Stm_ChunkNumber(s.chunk);
  FixVec centre, next;
  Stm_GetChunkCenter(BW_StreamHandle(), n, &centre);
  // The track is closed: the chunk after the last is chunk 0.
  Stm_GetChunkCenter(BW_StreamHandle(), n == BW_LastChunk() ? 0 : n + 1, &next);
  const int32_t rows = s.rows ? Stm_ItemCount(s.rows) : 0;
  const FixVec eye = view.camera.position;
  const FixMatrix& m = view.camera.viewMatrix;
  constexpr FixVec kOrigin = {0, 0, 0};
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* r = Stm_ItemRecords(item) + kStmStripSize * i;
    const int32_t j = r[1];
    // The high four bits give the width in eighths, from 1/8 to 2: a byte of 0x72 is 8/8 = 1.0
    // wide, and its low bits give kind 2.
    const Fixed width = (int32_t(r[3] >> 4) + 1) * (kFixOne / 8);
    const FixVec right = BW_SliceRight(s.firstSlice + j);
    const FixVec w = {fixmul(right.x, width), fixmul(right.y, width), fixmul(right.z, width)};
    // Centred on the vertices, 16 model units above the road.
    const FixVec back = {wrapneg(sar(w.x, 1)), wrapsub(16 * 256, sar(w.y, 1)), wrapneg(sar(w.z, 1))};
    const FixVec a = add(worldVertex(s.geometry, r[0], centre, next), back);
    const FixVec b = add(worldVertex(s.geometry, r[2], centre, next), back);
    // The eye is already subtracted here, which is why the projection below is given a zero
    // origin.
    const FixVec world[4] = {sub(a, eye), sub(add(a, w), eye), sub(b, eye), sub(add(b, w), eye)};
    ViewVertex* c = corners + 4 * i;
    Geom_ProjectVertices(m, kOrigin, 4, world, c);
    const uint8_t* raw = Stm_GeometryVertices(s.geometry) + 6 * r[0];
    const uint32_t l1 = stripLevel(rowShading(s, j));
    // The far end takes the level of the next row, so shading runs on from strip to strip; the
    // chunk's last row uses its own level at both ends.
    const uint32_t l2 = j + 1 < rows ? stripLevel(rowShading(s, j + 1)) : l1;
    StripRecord& rec = records[i];
    rec.kind = r[3] & 15;
    // The near level fills the first two fields and the far level the last two: 3 and 5 give
    // 0xB5B0.
    rec.shading = l1 << 4 | l1 << 7 | l2 << 10 | l2 << 13;
    // Made from the stored x and z of the first vertex, so a strip's style does not change as the
    // camera moves.
    rec.style = Stm_I16(raw) + Stm_I16(raw + 4);
    rec.corner1 = &c[1];
    rec.corner0 = &c[0];
    rec.corner2 = &c[2];
    rec.corner3 = &c[3];
  }
  Strip_Emit(count, records);
}

int32_t BW_RenderChunks(const RenderView& view, const int16_t* visible, int32_t count, BW_WorldLists* lists) {
  const int32_t k = BW_gCurrentPreset;
  const BW_DetailPreset& p = BW_gPresets[k];
  const BW_View* world = BW_RenderViewOf(view);
  const FixMatrix& m = view.camera.viewMatrix;
  BW_MarkViewChunks(k);
  // The shortest of the list's length, the view's draw distance and the preset's chunk limit ends
  // the walk.
  const int32_t walk = std::min({count, BW_ViewDrawDistance(world), p.chunkLimit});
  const int64_t far = BW_RadiusMeasure(p.drawDistance);
  const int32_t chunks = BW_LastChunk() + 1;
  int32_t total = 0;
  for (int32_t i = 0; i < walk; i++) {
    if (BW_ChunkBudgetStop(i, total)) break;
    const int32_t n = visible[i];
    // Entries that are no chunk number, or whose chunk is not resident, are passed over, and the
    // walk goes on. chunkSlot is looked up after the residency test.
    if (n < 0 || n >= chunks || !BW_ChunkResident(n)) continue;
    const int32_t slot = gChunkList->chunkSlot[n];
    const ChunkSlot& s = gChunkList->slots[slot];
    FixVec centre, next;
    Stm_GetChunkCenter(BW_StreamHandle(), n, &centre);
    Stm_GetChunkCenter(BW_StreamHandle(), n + 1 == chunks ? 0 : n + 1, &next);
    const int64_t d = BW_DistanceSq(centre, world->position);
    if (d > far) continue;
    // The 90-degree wedge: all four corners beyond the same side.
    FixVec corners[4];
    Stm_GetChunkCorners(s.chunk, corners);
    int32_t left = 0, right = 0;
    for (const FixVec& c : corners) {
      FixVec v;
      fixvecmat(sub(c, world->position), m, v);
      // A corner behind the camera can count for both sides: x 0, z -5 is right of z and left of
      // -z. A chunk wholly behind is thereby dropped as well.
      right += v.x > v.z;
      left += v.x < wrapneg(v.z);
    }
    // Corners split between the two sides keep the chunk, since it may span the view.
    if (right == 4 || left == 4) continue;
    const int32_t band = BW_LodBand(world, d);
    const int32_t listIndex = kBandList[band];
    // Marks the chunk when it is drawn in band 1 or 2; band 0 has list index 0 and leaves the flag
    // alone.
    if (listIndex) gChunkList->chunkFlags[n] |= BW_CURRENT;
    const int32_t seam = Stm_GeometrySeamCount(s.geometry);
    const int32_t own = Stm_GeometryOwnCount(s.geometry, band);
    // One array with the seam vertices first and the band's own after them, the order in which the
    // polygons number them.
    auto* v = static_cast<ViewVertex*>(BW_AllocPolyRecords(seam + own));
    if (!v) continue;
    const uint8_t* raw = Stm_GeometryVertices(s.geometry);
    // Two calls because the seam is stored about the next chunk's centre and the rest about this
    // chunk's own.
    BW_EmitObject(world, m, seam, next, raw, v);
    BW_EmitObject(world, m, own, centre, raw + 6 * seam, v + seam);
    total += BW_EmitPolygons(Stm_GeometryPolyCount(s.geometry, listIndex), s.lists[listIndex], v, seam + own, 0,
                             &lists->list[0]);
    // The band's second polygon list goes to list 1, and its count is left out of total, so it
    // does not use up the chunk budget.
    BW_EmitPolygons(Stm_GeometryPolyCount(s.geometry, listIndex + 1), s.lists[listIndex + 1], v, seam + own, 0,
                    &lists->list[1]);
    // Strips take their shading from polygon list 4, which is the list that band 2 draws.
    if (band == 2) BW_EmitRoadStrips(view, slot);
    total += BW_EmitObjects(view, &lists->list[1], s.instances, s.shapes, s.item10, 0);
    total += BW_EmitObjects(view, &lists->list[3], s.instances18, s.shapes, s.item10, 0);
    total += BW_EmitObjects(view, &lists->list[0], s.instances19, s.shapes, s.item10, 0);
  }
  if (BW_gGlobalInstances)
    total += BW_EmitObjects(view, &lists->list[2], BW_gGlobalInstances, BW_gGlobalShapes, nullptr, p.rendererDistance);
  // Ends each list in a null link before it is handed on; an empty list has no tail.
  for (RenderNodeList& l : lists->list)
    if (l.tail) l.tail->next = nullptr;
  return total;
}

void BW_RenderWorld(const RenderView& view) {
  if ((view.kind != 0 && view.kind != 1) || !BW_TrackLoaded() || !Cam_FramePlaced(view.camera)) return;
  const int32_t k = BW_PresetOf(view);
  if (k >= BW_gPresetCount) return;
  // Comes before the tracker is read: its chunk and slice below are meant to be those of this
  // view.
  BW_TrackView(view, k);
  const TrackTracker& t = BW_gPresets[k].tracker;
  const Fixed bias = BW_GlobalBias(gWorldTrackType, t.slice);
  // The view chunk's visible list: its slot's copy, or the stream's while
  // the chunk is not resident.
  int16_t visible[kStmMaxVisible];
  int32_t count = 0;
  // A resident chunk's slot holds a full-length copy, so the count is the maximum and
  // BW_RenderChunks passes over entries that are no chunk number. With neither slot nor stream
  // item the count stays 0, and the global objects can still be drawn.
  if (BW_ChunkResident(t.chunk)) {
    const ChunkSlot& s = gChunkList->slots[gChunkList->chunkSlot[t.chunk]];
    std::copy(s.visible, s.visible + kStmMaxVisible, visible);
    count = kStmMaxVisible;
  } else if (const TrackItem* item = Stm_FindChunkItem(Stm_ChunkByNumber(t.chunk), STM_VISIBLE)) {
    count = std::min(Stm_ItemCount(item), kStmMaxVisible);
    for (int32_t i = 0; i < count; i++) visible[i] = int16_t(Stm_I16(Stm_ItemRecords(item) + 2 * i));
  }
  // Called once per view, ahead of the chunks whose road strips are emitted.
  Strip_ResetLists();
  BW_WorldLists lists = {};
  BW_RenderChunks(view, visible, count, &lists);
  Risk_PushList(lists.list[0], 0, 0);
  Risk_PushList(lists.list[1], BW_kBiasList1, 0);
  Risk_PushList(lists.list[3], BW_kBiasList3, 0);
  Risk_PushList(lists.list[2], bias, 0);
}
