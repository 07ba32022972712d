// The track stream reader over arbitrary data: whatever it accepts, every
// record the accessors reach (polygons and their vertices, rows, road
// attributes, surface frames, visible lists, objects) must lie inside the
// data, and trackers run over it must stay inside too.
//
// The input is a "TRAC" stream or patches to the small one built here.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fuzz/patchinput.h"
#include "game/braxel/animkey.h"
#include "game/common/bworld.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"

namespace {

// Appends little-endian values. at32 overwrites four bytes already written, which is how offsets
// and sizes left as 0 are filled in once they are known.
struct Out {
  std::vector<uint8_t> b;
  void u8(uint32_t v) { b.push_back(uint8_t(v)); }
  void u16(uint32_t v) { u8(v), u8(v >> 8); }
  void u32(uint32_t v) { u16(v), u16(v >> 16); }
  void at32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
  }
};

// Two chunks of one slice each in one meta chunk: a road quad apiece.
std::vector<uint8_t> basestream() {
  Out o;
  for (char c : {'T', 'R', 'A', 'C'}) o.u8(uint8_t(c));
  o.u32(22);
  for (int i = 0; i < 4; i++) o.u32(0);
  o.u32(1);  // meta chunks
  o.u32(2);  // chunks
  // Remembers where the meta chunk's file offset goes. The header comes to 64 bytes, so 64 is
  // stored here at byte 32.
  const size_t metaF = o.b.size();
  o.u32(0);
  for (int c = 0; c < 2; c++) o.u32(0), o.u32(0), o.u32(uint32_t(c * 4 * 65536));
  o.u16(0), o.u16(0);
  const size_t meta = o.b.size();
  o.at32(metaF, uint32_t(meta));
  o.u32(0), o.u16(2), o.u16(0), o.u32(0);
  const size_t offs = o.b.size();
  o.u32(0), o.u32(0);
  for (int c = 0; c < 2; c++) {
    const size_t chunk = o.b.size();
    // Chunk offsets count from the meta chunk, not from the file: the first chunk starts at byte
    // 84 and is stored as 84 - 64 = 20.
    o.at32(offs + 4 * size_t(c), uint32_t(chunk - meta));
    o.u32(0), o.u32(0), o.u16(9), o.u16(uint32_t(c)), o.u16(uint32_t(c)), o.u16(0);
    for (int i = 0; i < 12; i++) o.u32(0);
    // The size, 56, is this 24-byte header, four vertices of 6 bytes and one polygon of 8. Of the
    // six polygon lists only list 4, the road, has an entry.
    o.u32(24 + 24 + 8), o.u16(2), o.u16(2), o.u16(2), o.u16(2);
    for (int l = 0; l < 6; l++) o.u16(l == 4 ? 1 : 0);
    // Seam vertices (the next chunk's near edge), then this chunk's.
    for (int v : {-4, 4, -4, 4}) o.u16(uint32_t(v * 256)), o.u16(0), o.u16(0);
    o.u16(0), o.u16(0);
    for (int v : {2, 3, 1, 0}) o.u8(uint32_t(v));
    const size_t table = o.b.size();
    for (int i = 0; i < 9; i++) o.u32(0);
    size_t itemStart = 0;
    // Starts item i: puts its offset from the chunk's start in the table, then writes an 8-byte
    // header whose size word stays 0 until length() fills it. Call length() before the next item()
    // moves itemStart; only items 6, 7 and 8 do so.
    auto item = [&](int i, uint32_t type, uint32_t count) {
      itemStart = o.b.size();
      o.at32(table + 4 * size_t(i), uint32_t(itemStart - chunk));
      o.u32(0), o.u16(type), o.u16(count);
    };
    auto length = [&] { o.at32(itemStart, uint32_t(o.b.size() - itemStart)); };
    item(0, STM_VISIBLE, 2), o.u16(uint32_t(c)), o.u16(uint32_t(1 - c));
    // One 8-byte row: first road polygon 0, then a count of 1 in byte 2, the two fields walk()
    // uses to index the road list.
    item(1, STM_SLICEROWS, 1), o.u16(0), o.u8(1), o.u8(0), o.u16(0xFFFF), o.u16(0xFFFF);
    item(2, STM_POLYATTR, 1), o.u8(0), o.u8(1);
    item(3, STM_SURFACES, 1);
    for (int i = 0; i < 6; i++) o.u16(i == 1 ? 32767 : 0);
    item(4, STM_OBJECTS, 1);
    for (int i = 0; i < 5; i++) o.u32(0);
    // The renderer's: a strip, a shape, a turning animation, an object
    // playing it.
    item(5, STM_STRIPS, 1), o.u8(2), o.u8(0), o.u8(0), o.u8(0x31);
    // The record's own size: 8 bytes of header, four 6-byte vertices and one 8-byte polygon, 40 in
    // all. The polygon's last word stores its vertex indices 0, 1, 2, 3 in byte order.
    item(6, STM_SHAPES, 1), o.u32(8 + 6 * 4 + 8), o.u16(4), o.u16(1);
    for (int v = 0; v < 4; v++) o.u16(uint32_t(v * 256)), o.u16(uint32_t(v & 1) * 256), o.u16(0);
    o.u16(0), o.u16(0xFFF0), o.u32(0x03020100);
    length();
    // Two keys of 20 bytes after an 8-byte header make 48.
    item(7, STM_ITEM10, 1), o.u32(8 + 2 * 20), o.u16(2), o.u16(8);
    for (int k = 0; k < 2; k++) o.u32(0), o.u32(0), o.u32(0), o.u16(0), o.u16(uint32_t(k * 0x4000)), o.u16(0), o.u16(0x4000);
    length();
    item(8, STM_INSTANCES, 1), o.u16(20), o.u8(STM_OBJ_ANIMATED), o.u8(0), o.u16(0), o.u16(0);
    o.u32(0), o.u32(0), o.u32(0);
    length();
  }
  return o.b;
}

// Volatile, so the reads summed into it cannot be optimised away.
volatile uint32_t sink;

// Visits each chunk of an accepted stream, touching the last bytes of its records and aborting on
// an index out of range. It relies on the reader's checks: the counts and offsets it follows are
// the stream's own.
void walk(int32_t chunks) {
  for (int32_t n = 0; n < chunks; n++) {
    const TrackChunk* c = Stm_ChunkByNumber(n);
    if (!c) std::abort();
    const uint8_t* g = Stm_ChunkGeometry(c);
    const uint8_t* v = Stm_GeometryVertices(g);
    // Every polygon index in the chunk is held against this total of seam and own vertices.
    const int32_t nv = Stm_GeometrySeamCount(g) + Stm_GeometryOwnCount(g, 2);
    for (int32_t l = 0; l < 6; l++) {
      const uint8_t* p = Stm_GeometryPolyList(g, l);
      for (int32_t k = 0; k < Stm_GeometryPolyCount(g, l); k++, p += 8)
        for (int32_t q = 0; q < 4; q++) {
          const int32_t i = Stm_PolyVertex(p, q);
          if (i >= nv) std::abort();
          sink = sink + uint32_t(Stm_I16(v + 6 * i + 4));
        }
    }
    const TrackItem* rows = Stm_FindChunkItem(c, STM_SLICEROWS);
    const TrackItem* attrs = Stm_FindChunkItem(c, STM_POLYATTR);
    const TrackItem* frames = Stm_FindChunkItem(c, STM_SURFACES);
    const uint8_t* road = Stm_GeometryPolyList(g, 4);
    for (int32_t r = 0; rows && r < Stm_ItemCount(rows); r++) {
      const uint8_t* row = Stm_ItemRecords(rows) + 8 * r;
      for (int32_t k = 0; k < row[2]; k++) {
        // The same index serves the road list and the attributes. For i = 3 the last polygon byte
        // is 31 and the attribute starts at byte 6; its first byte then picks a 12-byte surface
        // frame.
        const int32_t i = int32_t(Stm_U16(row)) + k;
        sink = sink + road[8 * i + 7];
        if (attrs) {
          const uint8_t* a = Stm_ItemRecords(attrs) + 2 * i;
          if (frames) sink = sink + Stm_ItemRecords(frames)[12 * a[0] + 11];
        }
      }
    }
    if (const TrackItem* vis = Stm_FindChunkItem(c, STM_VISIBLE))
      for (int32_t i = 0; i < Stm_ItemCount(vis); i++) sink = sink + uint32_t(Stm_I16(Stm_ItemRecords(vis) + 2 * i));
    if (const TrackItem* obj = Stm_FindChunkItem(c, STM_OBJECTS))
      for (int32_t i = 0; i < Stm_ItemCount(obj); i++) sink = sink + Stm_ItemRecords(obj)[20 * i + 19];
    // The renderer's records, as the world pass reads them.
    const TrackItem* rowsItem = Stm_FindChunkItem(c, STM_SLICEROWS);
    if (const TrackItem* st = Stm_FindChunkItem(c, STM_STRIPS))
      for (int32_t i = 0; i < Stm_ItemCount(st); i++) {
        const uint8_t* r = Stm_ItemRecords(st) + 4 * i;
        // Bytes 0 and 2 are vertex indices and byte 1 a row, so a strip in a chunk without rows is
        // an error. They are tested before the vertices are read below.
        if (r[0] >= nv || r[2] >= nv || !rowsItem || r[1] >= Stm_ItemCount(rowsItem) || (r[3] & 15) > 9) std::abort();
        sink = sink + uint32_t(Stm_I16(v + 6 * r[0])) + uint32_t(Stm_I16(v + 6 * r[2] + 4));
      }
    const TrackItem* shapes = Stm_FindChunkItem(c, STM_SHAPES);
    const TrackItem* anims = Stm_FindChunkItem(c, STM_ITEM10);
    for (int32_t type : {STM_INSTANCES, STM_INSTANCES18, STM_INSTANCES19})
      if (const TrackItem* inst = Stm_FindChunkItem(c, type))
        for (int32_t i = 0; i < Stm_ItemCount(inst); i++) {
          const uint8_t* r = Stm_ChainRecord(inst, i);
          const uint8_t* shape = Stm_ChainRecord(shapes, Stm_InstanceShape(r));
          // An accepted instance must lead to a shape, and an animated one to its keys as well.
          if (!r || !shape) std::abort();
          const uint8_t* p = Stm_ShapePolygons(shape);
          for (int32_t k = 0; k < Stm_ShapePolyCount(shape); k++)
            for (int32_t q = 0; q < 4; q++) {
              const int32_t vi = Stm_PolyVertex(p + 8 * k, q);
              if (vi >= Stm_ShapeVertexCount(shape)) std::abort();
              sink = sink + uint32_t(Stm_I16(Stm_ShapeVertices(shape) + 6 * vi));
            }
          if (Stm_InstanceType(r) == STM_OBJ_ANIMATED) {
            const uint8_t* keys = Stm_ChainRecord(anims, Stm_InstanceIndex(r));
            if (!keys) std::abort();
            FixVec at;
            FixMatrix m;
            // Widely spaced ticks make the looping evaluation wrap as well as start at 0.
            for (int32_t tick : {0, 7, 1000, 123456}) Anim_Evaluate(keys, Anim_kLoop, tick, &at, &m);
            sink = sink + uint32_t(at.x) + uint32_t(m.m[2][2]);
          }
        }
  }
}

// A slice table made from the chunks' rows, when they number the slices
// 0.. in order; trackers then run over the stream at points from the input.
void track(int32_t chunks, const uint8_t* data, size_t size) {
  // An 8-byte header, whose bytes 6 and 7 receive the slice count at the end, followed by 36 bytes
  // a slice: two slices make 80 bytes.
  std::vector<uint8_t> col(8);
  int32_t next = 0;
  for (int32_t n = 0; n < chunks; n++) {
    const TrackChunk* c = Stm_ChunkByNumber(n);
    const TrackItem* rows = Stm_FindChunkItem(c, STM_SLICEROWS);
    // A gap in the numbering ends the run before anything is installed, so there is nothing to
    // free.
    if (!rows || Stm_ChunkFirstSlice(c) != next) return;
    for (int32_t r = 0; r < Stm_ItemCount(rows); r++, next++) {
      uint8_t rec[36] = {};
      // All slices of a chunk share its centre; bytes 22 and 23 hold the chunk's number, low byte
      // first.
      const FixVec centre = *Stm_ChunkCenterAddress(n);
      std::memcpy(rec, &centre, 12);
      rec[22] = uint8_t(n);
      rec[23] = uint8_t(n >> 8);
      col.insert(col.end(), rec, rec + 36);
    }
  }
  // The count has only two bytes in the header.
  if (next < 1 || next > 0xFFFF) return;
  col[6] = uint8_t(next);
  col[7] = uint8_t(next >> 8);
  if (!BW_InstallSlices(col.data())) return;
  char why[200];
  if (BW_CheckTrack(why, sizeof why)) {
    TrackTracker t;
    BW_InitTracker(0, &t);
    // Up to eight points, each 4 bytes of x and 4 of z, taken from the raw input. One tracker is
    // carried through them all, so each update starts from the slice the last one found.
    for (size_t i = 0; i + 8 <= size && i < 64; i += 8) {
      FixVec p;
      std::memcpy(&p.x, data + i, 4);
      std::memcpy(&p.z, data + i + 4, 4);
      p.y = 0;
      BW_UpdateTracker(p, &t, 1);
      if (t.slice < 0 || t.slice >= next) std::abort();
      BW_GetRoadAttr(&t, 1);
      FixVec pos;
      Fixed radius;
      BW_GetTracksideObject(&t, 0, &pos, &radius);
    }
  }
  // Reached whether or not BW_CheckTrack passed, since the slices are installed by then.
  BW_FreeCollections();
}

int cancel(const char*) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = initmemmanlimit(1000, 16 << 20) != 0;
  if (!ready || size > (1u << 21)) return 0;
  abortcancelhook = cancel;
  // With a unit of 4 the length byte can cut anywhere up to 1020 bytes, beyond the 856 of the
  // built stream; a length of 10 leaves 40.
  const std::vector<uint8_t> stream = fuzzinput(data, size, "TRAC", basestream, 4);
  // The stream's exact extent, so any read past it is seen.
  std::vector<uint8_t> exact(stream);
  const FileHandle h = Stm_OpenMemory(exact.data(), int32_t(exact.size()), "fuzz.trk");
  if (h) {
    const int32_t chunks = Stm_ChunkCount(h);
    // walk() goes first: it aborts on a chunk number that finds no chunk, and track() uses the
    // same look-up without testing it.
    walk(chunks);
    track(chunks, data, size);
    Stm_CloseTrack();
  }
  abortcancelhook = nullptr;
  return 0;
}
