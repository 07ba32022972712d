// Track stream reader: opens a track's geometry stream (read-only mapped,
// or an image already in memory), answers the header queries and locates
// meta chunks, chunks, geometry and items in place.
//
// Everything is checked once, when the stream is opened: offsets, counts,
// polygon vertex indices, item extents, the chunk directory and the
// meta-chunk index. A stream that fails any check is refused (handle 0) with
// a reason that names the file (Stm_LastError). The accessors below then
// trust what they read. One stream is open at a time.
#pragma once

#include <cstdint>

#include "lib/sys/file.h"
#include "lib/sys/fixmath.h"

// Records in the stream, reached through the accessors only (they sit at
// any byte offset).
struct TrackMetaChunk;
struct TrackChunk;
struct TrackItem;

// The 32-byte header as stored.
struct TrackStreamHeader {
  char magic[4];
  int32_t version;
  int32_t word2;
  int32_t word3;
  int32_t reserved[2];
  int32_t metaCount;
  int32_t lChunkCount;
};
static_assert(sizeof(TrackStreamHeader) == 32);

constexpr int32_t kStmVersion = 22;
constexpr int32_t kStmMaxChunks = 300;
constexpr int32_t kStmMaxVisible = 100;
constexpr int32_t kStmChunkHeader = 64;
constexpr int32_t kStmGeometryHeader = 24;
constexpr int32_t kStmPolygonSize = 8;
// Handle of a stream opened from memory (never a file-layer handle).
constexpr FileHandle kStmMemoryHandle = INT32_MIN;

// Item types.
enum : uint16_t {
  STM_VISIBLE = 4,
  STM_POLYATTR = 5,
  STM_SLICEROWS = 6,
  STM_INSTANCES = 7,
  STM_SHAPES = 8,
  STM_STRIPS = 9,
  STM_ITEM10 = 10,
  STM_OBJECTS = 11,
  STM_ITEM12 = 12,
  STM_SURFACES = 13,
  STM_SOUNDS = 17,
  STM_INSTANCES18 = 18,
  STM_INSTANCES19 = 19,
};

// Record sizes of the typed items.
constexpr int32_t kStmPolyAttrSize = 2;
constexpr int32_t kStmSliceRowSize = 8;
constexpr int32_t kStmObjectSize = 20;
constexpr int32_t kStmSurfaceSize = 12;

// ---- Little-endian field reads ----------------------------------------------

inline uint32_t Stm_U8(const void* p) { return *static_cast<const uint8_t*>(p); }
inline uint32_t Stm_U16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8;
}
inline int32_t Stm_I16(const void* p) { return int16_t(Stm_U16(p)); }
inline int32_t Stm_I32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}
inline const uint8_t* Stm_Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// ---- The renderer's records ---------------------------------------------------
//
// Items 7, 18 and 19 (and the track's global instances) hold scenery object
// instances, item 8 (and the global shapes) the shapes they draw, item 10
// keyed animations. Each of these items gives its byte length in its first
// word, and its records are chained by their own byte lengths. They are
// checked when the stream opens: every record within its item, every index
// within the table it names.

// Object instance: +0 u16 byte length (at least 20), +2 u8 type, +3 u8
// index (type 3: the chunk's animation; type 4: the object state entry),
// +4 u16 shape, +6 u16 heading (Angle16, static objects), +8 x, y, z
// (Fixed, world).
constexpr int32_t kStmInstanceSize = 20;
enum : int32_t { STM_OBJ_STATIC = 1, STM_OBJ_ANIMATED = 3, STM_OBJ_MOVABLE = 4 };
inline int32_t Stm_InstanceLength(const uint8_t* r) { return int32_t(Stm_U16(r)); }
inline int32_t Stm_InstanceType(const uint8_t* r) { return int32_t(r[2]); }
inline int32_t Stm_InstanceIndex(const uint8_t* r) { return int32_t(r[3]); }
inline int32_t Stm_InstanceShape(const uint8_t* r) { return int32_t(Stm_U16(r + 4)); }
inline Angle16 Stm_InstanceHeading(const uint8_t* r) { return Angle16(Stm_U16(r + 6)); }
inline FixVec Stm_InstancePosition(const uint8_t* r) { return {Stm_I32(r + 8), Stm_I32(r + 12), Stm_I32(r + 16)}; }

// Object shape: +0 i32 byte length, +4 u16 vertex count (at most 256), +6
// u16 polygon count, +8 the vertices (i16 x, y, z, 1/256 units), then the
// polygons (8 bytes, as the chunk geometry's).
constexpr int32_t kStmShapeHeader = 8;
inline int32_t Stm_ShapeLength(const uint8_t* r) { return Stm_I32(r); }
inline int32_t Stm_ShapeVertexCount(const uint8_t* r) { return int32_t(Stm_U16(r + 4)); }
inline int32_t Stm_ShapePolyCount(const uint8_t* r) { return int32_t(Stm_U16(r + 6)); }
inline const uint8_t* Stm_ShapeVertices(const uint8_t* r) { return r + kStmShapeHeader; }
inline const uint8_t* Stm_ShapePolygons(const uint8_t* r) { return r + kStmShapeHeader + 6 * Stm_ShapeVertexCount(r); }

// Keyed animation (item 10): +0 i32 byte length, then the layout of a track
// animation script from its key count on (+4 u16 keys, at least 2, +6 u16
// ticks per key, +8 the keys of 20 bytes).
constexpr int32_t kStmKeySize = 20;

// Road strip (item 9, 4 bytes): +0 start vertex (of the chunk geometry's
// vertices: the strip runs centred on it, from it to the end vertex), +1
// slice offset from the chunk's first slice (whose right vector gives the
// strip's width), +2 end vertex, +3 kind (low nibble, 0..9) and width (high
// nibble w: (w + 1) / 8 units).
constexpr int32_t kStmStripSize = 4;

// Record r of a chained item or global collection (both have the type at
// +4, the count at +6 and the records from +8), or null when r is not below
// the count. The item must have passed Stm_CheckChain.
const uint8_t* Stm_ChainRecord(const void* item, int32_t r);
// Checks a chained item or collection of type 7, 8, 10, 18 or 19 that has
// room bytes from its start before the end of its file: its length word
// within them, its records within its length, each shape's polygons within
// its vertices, each animation with two keys or more, each instance's
// shape below shapes and, for type 3, its animation below animations.
// False with the reason in why (at least 120 bytes).
bool Stm_CheckChain(const void* item, int64_t room, int32_t shapes, int32_t animations, char* why);

// ---- Opening and closing -----------------------------------------------------

// Opens the file as a read-only mapped view (FileMode 0x801, block 2048)
// and checks it. dataSize is the length of the stream data at the front of
// the file (a copy may carry filler behind it); -1 takes the whole file. A
// file that cannot be opened is fatal ("ERROR - Could not allocate track
// memory."); a stream that fails a check gives 0 with the file closed.
FileHandle StmPc_OpenTrack(const char* path, int32_t dataSize = -1);
// The same over an image in memory that outlives the stream; name is for
// the reports. Returns kStmMemoryHandle or 0.
FileHandle Stm_OpenMemory(const void* data, int32_t size, const char* name);
// Copies up to n bytes at the read position and advances it; returns the
// count copied (short at the end of the stream).
int32_t StmPc_Read(FileHandle handle, void* buffer, int32_t n);
const TrackMetaChunk* StmPc_MetaChunkAddress(FileHandle handle, int32_t m);
void StmPc_CloseTrack(FileHandle handle);
void Stm_CloseTrack();
int Stm_StreamAvailable();

// Why the last open failed, "name: reason" ("" when it did not), and the
// reason alone.
const char* Stm_LastError();
const char* Stm_LastReason();
// The open stream's handle (0 none), base address and data length.
FileHandle Stm_Handle();
const uint8_t* Stm_Base();
int32_t Stm_Size();

// ---- Header queries (each asserts the handle) ---------------------------------

int32_t Stm_ChunkCount(FileHandle handle);
int32_t Stm_MetaChunkCount(FileHandle handle);
int32_t Stm_HeaderWord2(FileHandle handle);
int32_t Stm_HeaderWord3(FileHandle handle);

// ---- Meta chunks and chunks ----------------------------------------------------

// Meta chunk holding chunk n; asserts n < lChunkCount (and n >= 0): -1 then.
int32_t Stm_MetaChunkOf(int32_t n);
int32_t Stm_MetaChunkSize(const TrackMetaChunk* meta);
// Chunk k of a meta chunk; asserts k < chunkCount: null then.
const TrackChunk* Stm_MetaChunkEntry(const TrackMetaChunk* meta, int32_t k);
// The chunk with number n straight from the stream, whatever the cache
// holds; null when n is out of range or no stream is open.
const TrackChunk* Stm_ChunkByNumber(int32_t n);
void Stm_GetChunkCenter(FileHandle handle, int32_t n, FixVec* out);
// Address of the centre entry of chunk n (null when out of range).
const FixVec* Stm_ChunkCenterAddress(int32_t n);

int32_t Stm_ChunkItemCount(const TrackChunk* chunk);
int32_t Stm_ChunkFirstSlice(const TrackChunk* chunk);
int32_t Stm_ChunkNumber(const TrackChunk* chunk);
// The four corner points (12 bytes each, three Fixed) as stored; use
// Stm_GetChunkCorners for values.
const uint8_t* Stm_ChunkCorners(const TrackChunk* chunk);
void Stm_GetChunkCorners(const TrackChunk* chunk, FixVec out[4]);
const uint8_t* Stm_ChunkGeometry(const TrackChunk* chunk);

// ---- Geometry block ----------------------------------------------------------------

inline int32_t Stm_GeometrySize(const uint8_t* g) { return Stm_I32(g); }
inline int32_t Stm_GeometrySeamCount(const uint8_t* g) { return int32_t(Stm_U16(g + 4)); }
// Own vertices used at band 0, 1 or 2 (band 2: all own vertices, V).
inline int32_t Stm_GeometryOwnCount(const uint8_t* g, int32_t band) { return int32_t(Stm_U16(g + 6 + 2 * band)); }
inline int32_t Stm_GeometryPolyCount(const uint8_t* g, int32_t list) { return int32_t(Stm_U16(g + 12 + 2 * list)); }
const uint8_t* Stm_GeometryVertices(const uint8_t* geometry);
// Start of polygon list 0.
const uint8_t* Stm_GeometryPolygons(const uint8_t* geometry);
// Start of polygon list 0..5.
const uint8_t* Stm_GeometryPolyList(const uint8_t* geometry, int32_t list);

// Polygon fields.
inline int32_t Stm_PolyTexture(const uint8_t* p) { return int32_t(Stm_U16(p)); }
inline int32_t Stm_PolyValue(const uint8_t* p) { return int32_t(Stm_U16(p + 2)); }
inline int32_t Stm_PolyVertex(const uint8_t* p, int32_t corner) { return int32_t(p[4 + corner]); }

// ---- Items -----------------------------------------------------------------------

// The first item of the type in the chunk's item table, or null.
const TrackItem* Stm_FindChunkItem(const TrackChunk* chunk, int32_t type);
inline int32_t Stm_ItemType(const TrackItem* item) { return int32_t(Stm_U16(Stm_Bytes(item) + 4)); }
inline int32_t Stm_ItemCount(const TrackItem* item) { return int32_t(Stm_U16(Stm_Bytes(item) + 6)); }
inline const uint8_t* Stm_ItemRecords(const TrackItem* item) { return Stm_Bytes(item) + 8; }
