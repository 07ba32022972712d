/*
 * Opens one track stream at a time, from a mapped file or a block of memory, checks it, and then
 * answers lookups with pointers straight into its bytes. Both openers set handle, base and size
 * and call openimage, which copies the header and index tables and passes each chunk to
 * checkchunk; a chunk enters the directory only after its checks. The lookups do little checking
 * of their own and rely on that pass. They share the state st, so pointers handed out should be
 * dropped at the next open or close.
 */
#include "game/common/trackstream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "game/common/simassert.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "lib/sys/memcopy.h"

namespace {

// Item types from this number up are not indexed; Stm_FindChunkItem finds them by walking the
// chunk's table.
constexpr int32_t kIndexedTypes = 20;

// State of the one open stream; handle 0 means none. base is not owned: it is the file mapping or
// the caller's memory. The three tables are allocated by openimage and freed by freetables.
struct StreamState {
  FileHandle handle = 0;  // sTrackHandle
  const uint8_t* base = nullptr;
  int32_t size = 0;
  // Cursor of StmPc_Read, 0 .. size.
  int32_t position = 0;
  TrackStreamHeader header{};  // sTrackStream
  int32_t* chunkF = nullptr;   // "StmChunkF"
  FixVec* center = nullptr;    // "StmCenter"
  int16_t* metaI = nullptr;    // "StmMetaI"
  // Chunk directory, by chunk number, for lookups that must not depend on
  // the cache.
  const TrackChunk* chunk[kStmMaxChunks] = {};
  // The first item of each type below 20 of every chunk: trackers look
  // items up many times a tick.
  const uint8_t* items[kStmMaxChunks][kIndexedTypes] = {};
  char name[128] = {};
};

StreamState st;
// lasterror carries the stream name in front, lastreason does not. Its 320 bytes hold the longest
// name (127), the separator and the longest reason (159) uncut. Both outlive reset, so the reason
// can still be read after a failed open.
char lasterror[320];
char lastreason[160];

int32_t stmloglevel = 0;

void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Fills lastreason first, since the full message is built from it. Only records the failure: the
// caller still has to return false and the opener to clean up.
void fail(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(lastreason, sizeof lastreason, format, ap);
  va_end(ap);
  std::snprintf(lasterror, sizeof lasterror, "%s: %s", st.name, lastreason);
  debugprintf(&stmloglevel, 1, "[STM] %s\n", lasterror);
}

void freetables() {
  freemem(st.chunkF);
  freemem(st.center);
  freemem(st.metaI);
  // Nulled so that a second call hands no stale pointer to freemem and Stm_ChunkCenterAddress sees
  // that the table is gone.
  st.chunkF = nullptr;
  st.center = nullptr;
  st.metaI = nullptr;
  std::memset(st.chunk, 0, sizeof st.chunk);
  std::memset(st.items, 0, sizeof st.items);
}

void reset() {
  // Does not close the file; that is up to the caller. The zeroed header makes the chunk count 0,
  // so no chunk number is in range afterwards.
  freetables();
  st.handle = 0;
  st.base = nullptr;
  st.size = 0;
  st.position = 0;
  std::memset(&st.header, 0, sizeof st.header);
}

// 64-bit arguments let offsets and lengths taken from the file be added without wrapping. A block
// may end exactly at the end: offset 90 with length 10 fits 100 bytes.
bool within(int64_t offset, int64_t length) { return offset >= 0 && length >= 0 && offset + length <= st.size; }

// Extent of an item's records for the types whose layout this reader knows;
// 0 for the others (their header is all it checks).
int32_t recordsize(int32_t type) {
  switch (type) {
    case STM_VISIBLE:
      return 2;
    case STM_POLYATTR:
      return kStmPolyAttrSize;
    case STM_SLICEROWS:
      return kStmSliceRowSize;
    case STM_STRIPS:
      return 4;
    case STM_OBJECTS:
      return kStmObjectSize;
    case STM_SURFACES:
      return kStmSurfaceSize;
    // The chained types land here too. Their records vary in length, so checkchunk leaves them to
    // Stm_CheckChain.
    default:
      return 0;
  }
}

// Checks one chunk record at offset off of the stream.
bool checkchunk(int32_t meta, int64_t off) {
  if (!within(off, kStmChunkHeader + kStmGeometryHeader)) {
    fail("chunk of meta chunk %d outside the file", meta);
    return false;
  }
  const uint8_t* c = st.base + off;
  const int32_t number = Stm_I16(c + 12);
  if (number < 0 || number >= st.header.lChunkCount) {
    fail("chunk number %d out of range", number);
    return false;
  }
  // Repeats are refused here and gaps at the end of openimage, so each number ends up with exactly
  // one chunk.
  if (st.chunk[number]) {
    fail("chunk %d stored twice", number);
    return false;
  }
  // The index and the place where the chunk was found must agree, because Stm_MetaChunkOf answers
  // from the index alone.
  if (st.metaI[number] != meta) {
    fail("chunk %d lies in meta chunk %d, the index says %d", number, meta, st.metaI[number]);
    return false;
  }
  const uint8_t* g = c + kStmChunkHeader;
  const int64_t gsize = Stm_GeometrySize(g);
  const int32_t seam = Stm_GeometrySeamCount(g);
  // Count 2 is the number of vertices stored after the seam vertices; counts 0 and 1 must not
  // exceed it.
  const int32_t own = Stm_GeometryOwnCount(g, 2);
  if (Stm_GeometryOwnCount(g, 0) > own || Stm_GeometryOwnCount(g, 1) > own) {
    fail("chunk %d: band vertex counts above the vertices stored", number);
    return false;
  }
  int64_t polys = 0;
  for (int32_t l = 0; l < 6; l++) polys += Stm_GeometryPolyCount(g, l);
  // Six bytes a vertex plus the polygons of all six lists: 8 seam and 40 own vertices take 288
  // bytes. The block may be longer than this but not shorter.
  const int64_t need = kStmGeometryHeader + 6 * int64_t(seam + own) + kStmPolygonSize * polys;
  if (gsize < need || !within(off + kStmChunkHeader, gsize)) {
    fail("chunk %d: geometry block of %lld bytes does not hold its contents", number, (long long)gsize);
    return false;
  }
  const uint8_t* p = g + kStmGeometryHeader + 6 * (seam + own);
  // The tracker fetches vertices by these indices without a test of its own, so all four must name
  // a stored vertex.
  for (int64_t i = 0; i < polys; i++, p += kStmPolygonSize)
    for (int32_t k = 0; k < 4; k++)
      if (Stm_PolyVertex(p, k) >= seam + own) {
        fail("chunk %d: polygon %lld names vertex %d of %d", number, (long long)i, Stm_PolyVertex(p, k), seam + own);
        return false;
      }

  const int32_t items = Stm_I16(c + 8);
  // The item table follows the geometry block directly. Its 4-byte entries are offsets from the
  // start of the chunk: entry 600 in a chunk at 1000 puts the item at 1600.
  const int64_t table = off + kStmChunkHeader + gsize;
  if (items < 0 || !within(table, 4 * int64_t(items))) {
    fail("chunk %d: item table outside the file", number);
    return false;
  }
  const int32_t roadpolys = Stm_GeometryPolyCount(g, 4);
  const uint8_t* first[kIndexedTypes] = {};
  for (int32_t i = 0; i < items; i++) {
    const int64_t io = off + int64_t(Stm_I32(st.base + table + 4 * i));
    if (!within(io, 8)) {
      fail("chunk %d: item %d outside the file", number, i);
      return false;
    }
    const uint8_t* it = st.base + io;
    const int32_t type = int32_t(Stm_U16(it + 4)), count = int32_t(Stm_U16(it + 6));
    // An item has an 8-byte header, with type at 4 and record count at 6, and its records follow.
    if (!within(io + 8, int64_t(count) * recordsize(type))) {
      fail("chunk %d: item %d (type %d) runs past the end of the file", number, i, type);
      return false;
    }
    // The first item of a type wins, the same one that a walk through the table would meet.
    if (type < kIndexedTypes && !first[type]) first[type] = it;
  }
  // The records that lookups index: visible list, rows, attributes, objects.
  if (const uint8_t* it = first[STM_VISIBLE]) {
    const int32_t count = int32_t(Stm_U16(it + 6));
    if (count > kStmMaxVisible) {
      fail("chunk %d: %d visible chunks, at most %d", number, count, kStmMaxVisible);
      return false;
    }
    for (int32_t i = 0; i < count; i++) {
      const int32_t v = Stm_I16(it + 8 + 2 * i);
      // -1 is accepted as an entry besides the real chunk numbers.
      if (v < -1 || v >= st.header.lChunkCount) {
        fail("chunk %d: visible chunk %d out of range", number, v);
        return false;
      }
    }
  }
  if (const uint8_t* it = first[STM_SLICEROWS]) {
    const int32_t count = int32_t(Stm_U16(it + 6));
    for (int32_t i = 0; i < count; i++) {
      const uint8_t* r = it + 8 + kStmSliceRowSize * i;
      // scanrow reads this range of polygons unchecked. A row with first polygon 10 and 4 polygons
      // needs at least 14 in the list.
      if (int32_t(Stm_U16(r)) + int32_t(r[2]) > roadpolys) {
        fail("chunk %d: row %d beyond the road polygons", number, i);
        return false;
      }
      // -1 means no link. The upper end is not tested here; BW_UpdateTracker compares a link with
      // the number of slices before it follows it.
      if (Stm_I16(r + 4) < -1 || Stm_I16(r + 6) < -1) {
        fail("chunk %d: row %d has a bad link slice", number, i);
        return false;
      }
    }
  }
  if (const uint8_t* it = first[STM_POLYATTR]) {
    const int32_t count = int32_t(Stm_U16(it + 6));
    // Attributes are looked up by a polygon's index in list 4, so a shorter item would be read
    // past its end. A longer one is accepted.
    if (count < roadpolys) {
      fail("chunk %d: %d road attributes for %d road polygons", number, count, roadpolys);
      return false;
    }
    // Byte 0 of an attribute picks the surface frame the tracker points at, hence the limit.
    // Without a surface item there is nothing to compare, and the tracker's surface stays null.
    if (const uint8_t* fr = first[STM_SURFACES]) {
      const int32_t frames = int32_t(Stm_U16(fr + 6));
      for (int32_t i = 0; i < count; i++)
        if (int32_t(it[8 + 2 * i]) >= frames) {
          fail("chunk %d: road attribute %d names surface frame %d of %d", number, i, it[8 + 2 * i], frames);
          return false;
        }
    }
  }
  if (const uint8_t* it = first[STM_OBJECTS]) {
    const int32_t count = int32_t(Stm_U16(it + 6));
    for (int32_t i = 0; i < count; i++)
      if (Stm_U16(it + 8 + kStmObjectSize * i + 14) > 255) {
        fail("chunk %d: object %d has state entry above 255", number, i);
        return false;
      }
  }
  // The renderer's items: strips name vertices of the geometry and slices
  // of the chunk; instances, shapes and animations are chained records.
  if (const uint8_t* it = first[STM_STRIPS]) {
    const int32_t count = int32_t(Stm_U16(it + 6));
    // Without a row item this is 0, and then any strip at all gets the chunk refused.
    const int32_t slices = first[STM_SLICEROWS] ? int32_t(Stm_U16(first[STM_SLICEROWS] + 6)) : 0;
    for (int32_t i = 0; i < count; i++) {
      const uint8_t* r = it + 8 + kStmStripSize * i;
      if (r[0] >= seam + own || r[2] >= seam + own || r[1] >= slices || (r[3] & 15) > 9) {
        fail("chunk %d: road strip %d names vertices %d, %d of %d, slice %d of %d, kind %d", number, i, r[0], r[2],
             seam + own, r[1], slices, r[3] & 15);
        return false;
      }
    }
  }
  // Bytes from the start of the chunk to the end of the stream. Less an item's offset, it is the
  // room for that item: a chunk at 1000 in 5000 bytes gives 4000, and an item at offset 600 has
  // 3400.
  const int64_t end = st.size - (c - st.base);
  auto chained = [&](int32_t type) -> int32_t {
    const uint8_t* it = first[type];
    return it ? int32_t(Stm_U16(it + 6)) : 0;
  };
  // A missing item counts as 0 records, so an instance that names shape 0 is refused when the
  // chunk has no shapes.
  const int32_t shapes = chained(STM_SHAPES), animations = chained(STM_ITEM10);
  for (int32_t type : {STM_SHAPES, STM_ITEM10, STM_INSTANCES, STM_INSTANCES18, STM_INSTANCES19}) {
    const uint8_t* it = first[type];
    if (!it) continue;
    char why[120];
    if (!Stm_CheckChain(it, end - (it - c), shapes, animations, why)) {
      fail("chunk %d: %s", number, why);
      return false;
    }
  }
  // Entered last, so a chunk found in the directory has passed every test above.
  st.chunk[number] = reinterpret_cast<const TrackChunk*>(c);
  std::memcpy(st.items[number], first, sizeof first);
  return true;
}

// Reads and checks everything; on failure the caller resets the state.
bool openimage() {
  st.position = 0;
  if (st.size < int32_t(sizeof(TrackStreamHeader))) {
    fail("shorter than its header (%d bytes)", st.size);
    return false;
  }
  // StmPc_Read moves the shared cursor on, so header and tables must be read in the order they are
  // stored. Decoding field by field keeps the result independent of the host's byte order.
  uint8_t raw[32];
  StmPc_Read(st.handle, raw, 32);
  std::memcpy(st.header.magic, raw, 4);
  st.header.version = Stm_I32(raw + 4);
  st.header.word2 = Stm_I32(raw + 8);
  st.header.word3 = Stm_I32(raw + 12);
  st.header.reserved[0] = Stm_I32(raw + 16);
  st.header.reserved[1] = Stm_I32(raw + 20);
  st.header.metaCount = Stm_I32(raw + 24);
  st.header.lChunkCount = Stm_I32(raw + 28);
  if (std::memcmp(st.header.magic, "TRAC", 4) != 0) {
    fail("not a track stream");
    return false;
  }
  if (st.header.version != kStmVersion) {
    fail("version %d, expected %d", st.header.version, kStmVersion);
    return false;
  }
  const int32_t m = st.header.metaCount, n = st.header.lChunkCount;
  // The upper limit keeps chunk numbers inside the fixed arrays chunk and items.
  if (n < 1 || n > kStmMaxChunks || m < 1 || m > kStmMaxChunks) {
    fail("%d meta chunks and %d chunks (1 to %d each)", m, n, kStmMaxChunks);
    return false;
  }
  // Each chunk takes 14 bytes: 12 for its centre and 2 for its meta chunk index. Tested before the
  // tables are read, so those reads cannot come up short.
  if (!within(32, 4 * int64_t(m) + 14 * int64_t(n))) {
    fail("index tables run past the end of the file");
    return false;
  }
  // Failures from here on leave the tables in st; the reset in the opener frees them.
  st.chunkF = static_cast<int32_t*>(allocmem("StmChunkF", 4 * m, defmemflags));
  st.center = static_cast<FixVec*>(allocmem("StmCenter", 12 * n, defmemflags));
  st.metaI = static_cast<int16_t*>(allocmem("StmMetaI", 2 * n, defmemflags));
  if (!st.chunkF || !st.center || !st.metaI) {
    fail("no memory for the index tables");
    return false;
  }
  StmPc_Read(st.handle, st.chunkF, 4 * m);
  StmPc_Read(st.handle, st.center, 12 * n);
  StmPc_Read(st.handle, st.metaI, 2 * n);
  // Stored little-endian: put every entry in host order.
  for (int32_t i = 0; i < m; i++) st.chunkF[i] = Stm_I32(&st.chunkF[i]);
  for (int32_t i = 0; i < n; i++) {
    FixVec& c = st.center[i];
    // The braces build a new FixVec first, so all three values are read before any is overwritten.
    c = {Stm_I32(&c.x), Stm_I32(&c.y), Stm_I32(&c.z)};
    st.metaI[i] = int16_t(Stm_I16(&st.metaI[i]));
    // Must be settled before the chunk pass below, where checkchunk compares against metaI.
    if (st.metaI[i] < 0 || st.metaI[i] >= m) {
      fail("chunk %d indexed to meta chunk %d of %d", i, st.metaI[i], m);
      return false;
    }
  }
  for (int32_t k = 0; k < m; k++) {
    // Offsets in chunkF count from the start of the stream, those in a meta chunk's own table from
    // that meta chunk.
    const int64_t mo = st.chunkF[k];
    if (!within(mo, 12)) {
      fail("meta chunk %d outside the file", k);
      return false;
    }
    const int32_t count = int32_t(Stm_U16(st.base + mo + 4));
    if (!within(mo + 12, 4 * int64_t(count))) {
      fail("meta chunk %d: chunk table outside the file", k);
      return false;
    }
    for (int32_t i = 0; i < count; i++)
      if (!checkchunk(k, mo + int64_t(Stm_I32(st.base + mo + 12 + 4 * i)))) return false;
  }
  // After this loop Stm_ChunkByNumber gives a chunk for every number below the count.
  for (int32_t i = 0; i < n; i++)
    if (!st.chunk[i]) {
      fail("chunk %d is missing", i);
      return false;
    }
  return true;
}

}  // namespace

// ---- Opening and closing -----------------------------------------------------

FileHandle StmPc_OpenTrack(const char* path, int32_t dataSize) {
  // The old stream goes first: checkchunk takes a filled directory entry for a duplicate, so the
  // tables have to start empty.
  if (st.handle) StmPc_CloseTrack(st.handle);
  lasterror[0] = 0;
  lastreason[0] = 0;
  std::snprintf(st.name, sizeof st.name, "%s", path ? path : "");
  FileHandle fh = 0;
  if (!path || !openwinfile(path, FM_MAPPED | FM_READ, 2048, &fh)) {
    abortfile = __FILE__;
    abortline = __LINE__;
    abortmessage("ERROR - Could not allocate track memory.\n");
    fail("cannot be opened");
    return 0;
  }
  int32_t filesize = 0;
  infowinfile(fh, nullptr, nullptr, &filesize, nullptr);
  st.handle = fh;
  st.base = static_cast<const uint8_t*>(mapadrwinfile(fh));
  // dataSize can only shorten the stream: for a file of 10000 bytes, 4096 uses 4096, while -1 or
  // 20000 uses all 10000.
  st.size = dataSize >= 0 && dataSize < filesize ? dataSize : filesize;
  // A file without a mapping counts as empty, and openimage turns it down by the header length.
  if (!st.base) st.size = 0;
  if (!openimage()) {
    closewinfile(fh);
    reset();
    return 0;
  }
  return st.handle;
}

// The bytes are used in place and stay the caller's, so they must last until the stream is closed.
// Null data or a size of 0 or less makes an empty stream, which fails the header test. The special
// handle tells StmPc_CloseTrack that there is no file to close.
FileHandle Stm_OpenMemory(const void* data, int32_t size, const char* name) {
  if (st.handle) StmPc_CloseTrack(st.handle);
  lasterror[0] = 0;
  lastreason[0] = 0;
  std::snprintf(st.name, sizeof st.name, "%s", name ? name : "(memory)");
  st.handle = kStmMemoryHandle;
  st.base = static_cast<const uint8_t*>(data);
  st.size = data && size > 0 ? size : 0;
  if (!openimage()) {
    reset();
    return 0;
  }
  return st.handle;
}

// Copies the next n bytes and returns how many there were. With 10 bytes left, a request for 32
// gives 10 and the next one 0. After opening, the cursor stands just past the index tables.
int32_t StmPc_Read(FileHandle handle, void* buffer, int32_t n) {
  SIM_ASSERT(handle == st.handle && handle != 0, "trackHandle == sTrackHandle", 0);
  if (n <= 0) return 0;
  const int32_t left = st.size - st.position;
  if (n > left) n = left;
  movemem(st.base + st.position, buffer, n);
  st.position += n;
  return n;
}

const TrackMetaChunk* StmPc_MetaChunkAddress(FileHandle handle, int32_t m) {
  SIM_ASSERT(handle == st.handle && handle != 0, "trackHandle == sTrackHandle", nullptr);
  SIM_ASSERT(m >= 0 && m < st.header.metaCount, "iMetaChunk < sTrackStream.metaCount", nullptr);
  // openimage has checked each offset in chunkF, so testing m is enough.
  return reinterpret_cast<const TrackMetaChunk*>(st.base + st.chunkF[m]);
}

// Ends the stream: the file is closed unless the bytes came from memory, and reset frees the
// tables. Chunk, item and centre pointers obtained earlier must not be used after this.
void StmPc_CloseTrack(FileHandle handle) {
  SIM_ASSERT(handle != 0 && handle == st.handle, "trackHandle == sTrackHandle", );
  if (handle != kStmMemoryHandle) closewinfile(handle);
  reset();
}

void Stm_CloseTrack() {
  // Does nothing with no stream open, a case in which StmPc_CloseTrack would assert.
  if (st.handle) StmPc_CloseTrack(st.handle);
}

int Stm_StreamAvailable() { return 1; }

// Both hand out the static buffers themselves. The next open clears them, so copy any text that
// has to be kept.
const char* Stm_LastError() { return lasterror; }
const char* Stm_LastReason() { return lastreason; }
FileHandle Stm_Handle() { return st.handle; }
const uint8_t* Stm_Base() { return st.base; }
int32_t Stm_Size() { return st.size; }

// ---- Header queries --------------------------------------------------------------

int32_t Stm_ChunkCount(FileHandle trackHandle) {
  // With no stream open, st.handle and the count are both 0, so Stm_ChunkCount(Stm_Handle())
  // passes the assert and gives 0.
  SIM_ASSERT(trackHandle == st.handle, "trackHandle == sTrackHandle", 0);
  return st.header.lChunkCount;
}
int32_t Stm_MetaChunkCount(FileHandle trackHandle) {
  SIM_ASSERT(trackHandle == st.handle, "trackHandle == sTrackHandle", 0);
  return st.header.metaCount;
}
int32_t Stm_HeaderWord2(FileHandle trackHandle) {
  SIM_ASSERT(trackHandle == st.handle, "trackHandle == sTrackHandle", 0);
  return st.header.word2;
}
int32_t Stm_HeaderWord3(FileHandle trackHandle) {
  SIM_ASSERT(trackHandle == st.handle, "trackHandle == sTrackHandle", 0);
  return st.header.word3;
}

// ---- Meta chunks and chunks -------------------------------------------------------

int32_t Stm_MetaChunkOf(int32_t iChunkNum) {
  SIM_ASSERT(iChunkNum < st.header.lChunkCount, "iChunkNum < sTrackStream.lChunkCount", -1);
  SIM_ASSERT(iChunkNum >= 0, "iChunkNum >= 0", -1);
  return st.metaI[iChunkNum];
}

int32_t Stm_MetaChunkSize(const TrackMetaChunk* meta) { return meta ? int32_t(Stm_U16(Stm_Bytes(meta) + 4)) : 0; }

// iChunkNum is a position in this meta chunk's table here, not the chunk number that
// Stm_ChunkByNumber takes.
const TrackChunk* Stm_MetaChunkEntry(const TrackMetaChunk* metaChunk, int32_t iChunkNum) {
  SIM_ASSERT(metaChunk != nullptr, "metaChunk", nullptr);
  SIM_ASSERT(iChunkNum < Stm_MetaChunkSize(metaChunk), "iChunkNum < metaChunk->chunkCount", nullptr);
  SIM_ASSERT(iChunkNum >= 0, "iChunkNum >= 0", nullptr);
  const uint8_t* m = Stm_Bytes(metaChunk);
  return reinterpret_cast<const TrackChunk*>(m + Stm_I32(m + 12 + 4 * iChunkNum));
}

// Null without a stream or for a number out of range. The trackers count on that instead of
// testing the number themselves.
const TrackChunk* Stm_ChunkByNumber(int32_t n) {
  if (!st.handle || n < 0 || n >= st.header.lChunkCount) return nullptr;
  return st.chunk[n];
}

void Stm_GetChunkCenter(FileHandle handle, int32_t n, FixVec* out) {
  SIM_ASSERT(handle == st.handle, "trackHandle == sTrackHandle", );
  SIM_ASSERT(n >= 0 && n < st.header.lChunkCount, "iChunkNum < sTrackStream.lChunkCount", );
  *out = st.center[n];
}

// Points into the centre table, which is freed with the stream; Stm_GetChunkCenter copies the
// value instead.
const FixVec* Stm_ChunkCenterAddress(int32_t n) {
  if (!st.center || n < 0 || n >= st.header.lChunkCount) return nullptr;
  return &st.center[n];
}

// This and the three header readers below do not test for null, so a chunk from Stm_ChunkByNumber
// has to be tested first.
int32_t Stm_ChunkItemCount(const TrackChunk* chunk) { return Stm_I16(Stm_Bytes(chunk) + 8); }
int32_t Stm_ChunkFirstSlice(const TrackChunk* chunk) { return Stm_I16(Stm_Bytes(chunk) + 10); }
int32_t Stm_ChunkNumber(const TrackChunk* chunk) { return Stm_I16(Stm_Bytes(chunk) + 12); }
const uint8_t* Stm_ChunkCorners(const TrackChunk* chunk) { return Stm_Bytes(chunk) + 16; }

void Stm_GetChunkCorners(const TrackChunk* chunk, FixVec out[4]) {
  const uint8_t* p = Stm_ChunkCorners(chunk);
  for (int i = 0; i < 4; i++, p += 12) out[i] = {Stm_I32(p), Stm_I32(p + 4), Stm_I32(p + 8)};
}

const uint8_t* Stm_ChunkGeometry(const TrackChunk* chunk) { return Stm_Bytes(chunk) + kStmChunkHeader; }

const uint8_t* Stm_GeometryVertices(const uint8_t* geometry) { return geometry + kStmGeometryHeader; }

// The polygons start right after the vertices, so the two counts are added and skipped at six
// bytes each.
const uint8_t* Stm_GeometryPolygons(const uint8_t* geometry) {
  return geometry + kStmGeometryHeader + 6 * (Stm_U16(geometry + 4) + Stm_U16(geometry + 10));
}

// The six lists lie end to end, and a list is reached by skipping those before it: the road, list
// 4, follows lists 0 to 3. A number of 6 or more gives the end of the last list.
const uint8_t* Stm_GeometryPolyList(const uint8_t* geometry, int32_t list) {
  const uint8_t* p = Stm_GeometryPolygons(geometry);
  for (int32_t l = 0; l < list && l < 6; l++) p += kStmPolygonSize * Stm_GeometryPolyCount(geometry, l);
  return p;
}

// ---- Items ---------------------------------------------------------------------------

namespace {

// Byte length of a chained record: shapes and animations give it in 32 bits,
// instances in 16.
int64_t chainlength(int32_t type, const uint8_t* r) {
  return type == STM_SHAPES || type == STM_ITEM10 ? int64_t(Stm_I32(r)) : int64_t(Stm_U16(r));
}

}  // namespace

// Records vary in length, so record r is reached by stepping over the r before it, and the cost
// grows with r. The stored lengths are followed unchecked: the item must have passed
// Stm_CheckChain. Null for a null item or r out of range.
const uint8_t* Stm_ChainRecord(const void* item, int32_t r) {
  const uint8_t* it = Stm_Bytes(item);
  if (!it || r < 0 || r >= int32_t(Stm_U16(it + 6))) return nullptr;
  const int32_t type = int32_t(Stm_U16(it + 4));
  const uint8_t* p = it + 8;
  for (int32_t i = 0; i < r; i++) p += chainlength(type, p);
  return p;
}

// room is the number of bytes from the item to the end of the data. why needs at least 120 bytes
// and is written only on failure. A negative shapes or animations switches off the matching index
// test.
bool Stm_CheckChain(const void* item, int64_t room, int32_t shapes, int32_t animations, char* why) {
  const uint8_t* it = Stm_Bytes(item);
  const size_t kWhy = 120;
  if (room < 8) {
    std::snprintf(why, kWhy, "item outside the file");
    return false;
  }
  const int32_t type = int32_t(Stm_U16(it + 4)), count = int32_t(Stm_U16(it + 6));
  const int64_t length = Stm_I32(it);
  if (length < 8 || length > room) {
    std::snprintf(why, kWhy, "item of type %d gives length %lld, %lld bytes left", type, (long long)length,
                  (long long)room);
    return false;
  }
  int64_t at = 8;
  for (int32_t i = 0; i < count; i++) {
    // The least size for the type is tested before the record's length is read, so that read stays
    // inside the item.
    const int64_t head = type == STM_SHAPES ? kStmShapeHeader : type == STM_ITEM10 ? 8 : kStmInstanceSize;
    if (at + head > length) {
      std::snprintf(why, kWhy, "record %d of type %d runs past its item", i, type);
      return false;
    }
    const uint8_t* r = it + at;
    const int64_t n = chainlength(type, r);
    // Asking for at least the head also stops a zero or negative length from stalling the walk or
    // turning it back. Lengths 24 and 40 take at from 8 to 32 to 72, so the item must be 72 bytes
    // or longer.
    if (n < head || at + n > length) {
      std::snprintf(why, kWhy, "record %d of type %d: length %lld", i, type, (long long)n);
      return false;
    }
    if (type == STM_SHAPES) {
      const int32_t v = Stm_ShapeVertexCount(r), p = Stm_ShapePolyCount(r);
      if (v > 256 || kStmShapeHeader + 6 * int64_t(v) + kStmPolygonSize * int64_t(p) > n) {
        std::snprintf(why, kWhy, "shape %d: %d vertices and %d polygons in %lld bytes", i, v, p, (long long)n);
        return false;
      }
      const uint8_t* q = Stm_ShapePolygons(r);
      // The same rule as for chunk polygons, but counted against the shape's own vertices.
      for (int32_t k = 0; k < p; k++, q += kStmPolygonSize)
        for (int32_t j = 0; j < 4; j++)
          if (Stm_PolyVertex(q, j) >= v) {
            std::snprintf(why, kWhy, "shape %d: polygon %d names vertex %d of %d", i, k, Stm_PolyVertex(q, j), v);
            return false;
          }
    } else if (type == STM_ITEM10) {
      const int32_t keys = int32_t(Stm_U16(r + 4));
      if (keys < 2 || 8 + kStmKeySize * int64_t(keys) > n) {
        std::snprintf(why, kWhy, "animation %d: %d keys in %lld bytes", i, keys, (long long)n);
        return false;
      }
    } else {
      const int32_t shape = Stm_InstanceShape(r);
      if (shapes >= 0 && shape >= shapes) {
        std::snprintf(why, kWhy, "object %d draws shape %d of %d", i, shape, shapes);
        return false;
      }
      // The animation index is tested only for instances of the animated type; others may hold any
      // value there.
      if (Stm_InstanceType(r) == STM_OBJ_ANIMATED && animations >= 0 && Stm_InstanceIndex(r) >= animations) {
        std::snprintf(why, kWhy, "object %d plays animation %d of %d", i, Stm_InstanceIndex(r), animations);
        return false;
      }
    }
    at += n;
  }
  return true;
}

const TrackItem* Stm_FindChunkItem(const TrackChunk* chunk, int32_t type) {
  if (!chunk) return nullptr;
  const int32_t n = Stm_ChunkNumber(chunk);
  // The index answers only for a chunk pointer that is itself in the directory, and its null is
  // final: the type is absent. Other chunk pointers, and types outside the index, go through the
  // item table below.
  if (type >= 0 && type < kIndexedTypes && n >= 0 && n < kStmMaxChunks && st.chunk[n] == chunk)
    return reinterpret_cast<const TrackItem*>(st.items[n][type]);
  const uint8_t* c = Stm_Bytes(chunk);
  const int32_t count = Stm_ChunkItemCount(chunk);
  const uint8_t* table = Stm_ChunkGeometry(chunk) + Stm_GeometrySize(Stm_ChunkGeometry(chunk));
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* item = c + Stm_I32(table + 4 * i);
    if (int32_t(Stm_U16(item + 4)) == type) return reinterpret_cast<const TrackItem*>(item);
  }
  return nullptr;
}
