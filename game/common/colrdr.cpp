/*
 * Turns a collection file, read from disk or from memory, into the tables of the track world. Both
 * load paths check the header, put the body without its 16 header bytes into a new block and meet
 * in fromblock, which checks the body and installs it. Installed pointers lead into that block, so
 * they live and die with it; the slices alone are decoded into a table of their own. Textures come
 * later: BW_InitArtResources, BW_LoadTrackTextures and the installed attribute records must all
 * precede BW_BuildTextureTables.
 */
#include "game/common/colrdr.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "game/common/bworld.h"
#include "game/common/gamesetup.h"
#include "game/common/simassert.h"
#include "include/compat.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

TrackSlice* gTrackSlices = nullptr;
int32_t gNumTrackSlices = 0;

uint8_t* BW_gPersist = nullptr;
// These two point into BW_gPersist and own nothing, so they must be cleared whenever that block is
// freed.
const uint8_t* BW_gGlobalInstances = nullptr;
const uint8_t* BW_gGlobalShapes = nullptr;
int32_t BW_gTextureAttrCount = 0;

BW_ArtResources BW_gArtRes = {};
// The attribute pointers in here lead into BW_gPersist, the texture pointers into the entries of
// BW_gArtRes.
BW_TextureEntry BW_gTextureTables[2][kBW_TextureTableSize] = {};
int32_t gWorldTrackType = 0;
const char* BW_gClassicTextureFolder = nullptr;
intptr_t BW_gTextureArgument = 0;

namespace {

// Zero means that no file is open; the reader holds one file at a time.
FileHandle sColHandle = 0;
ColFileHeader sColFileHeader = {};
int32_t sColFileSize = 0;
// Collections in the installed body (the header copy may be a later file's).
int32_t sNumInstalled = 0;
char sLoadError[256];

int32_t colloglevel = 0;

int32_t le32(const uint8_t* p) { return Stm_I32(p); }

// Formats the reason first, then joins it to the name in sLoadError, cutting the text where a
// buffer ends. A null name prints as nothing, so a load called without a name can still report
// through here.
void loaderror(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
void loaderror(const char* name, const char* format, ...) {
  char reason[200];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(reason, sizeof reason, format, ap);
  va_end(ap);
  std::snprintf(sLoadError, sizeof sLoadError, "%s: %s", name ? name : "", reason);
  debugprintf(&colloglevel, 1, "[COL] %s\n", sLoadError);
}

void freeslices() {
  BW_Free(gTrackSlices);
  gTrackSlices = nullptr;
  gNumTrackSlices = 0;
}

// Installs a checked body held in block (which the track world now owns).
int32_t install(uint8_t* block, int32_t num) {
  // The old body has to go first: BW_FreeCollections resets the same globals that are filled
  // below, so a later call would free the new block.
  BW_FreeCollections();
  BW_gPersist = block;
  sNumInstalled = num;
  for (int32_t i = 0; i < num; i++) {
    // Offsets count from the start of the body, not of the file, and Col_CheckBody has already
    // held them inside it.
    const uint8_t* c = block + le32(block + 4 * i);
    switch (Col_Type(c)) {
      case COL_TEXTUREATTR:
        // Both tables start from the same records; BW_BuildTextureTables relies on that when it
        // lets them share entries.
        BW_SetTextureRecords(c, BW_gTextureTables[0]);
        BW_SetTextureRecords(c, BW_gTextureTables[1]);
        BW_gTextureAttrCount = Col_Count(c);
        break;
      case COL_INSTANCES:
        BW_gGlobalInstances = c;
        break;
      case COL_SHAPES:
        BW_gGlobalShapes = c;
        break;
      case COL_SLICES:
        // BW_gPersist already holds the block here, so after this failure the caller cleans up
        // with BW_FreeCollections instead of freeing the block itself.
        if (!BW_InstallSlices(c)) return 0;
        break;
      default:
        break;
    }
  }
  return 1;
}

// totalSize counts the 16 header bytes and may be less than the file's size, but not more. The
// count is widened before it is multiplied, so a huge one cannot wrap around and pass. A totalSize
// of 96 leaves 80 bytes of body, room for at most 20 offsets.
bool checkheader(const ColFileHeader& h, int32_t filesize, const char* name) {
  if (h.totalSize < int32_t(sizeof(ColFileHeader)) || h.totalSize > filesize) {
    loaderror(name, "header gives %d bytes, the file has %d", h.totalSize, filesize);
    return false;
  }
  if (h.numCollections < 0 || int64_t(h.numCollections) * 4 > h.totalSize - 16) {
    loaderror(name, "%d collections do not fit", h.numCollections);
    return false;
  }
  return true;
}

ColFileHeader decodeheader(const uint8_t* raw) {
  ColFileHeader h;
  std::memcpy(h.magic, raw, 4);
  h.version = le32(raw + 4);
  h.totalSize = le32(raw + 8);
  h.numCollections = le32(raw + 12);
  return h;
}

// Takes over block in every outcome: it is freed here when the check fails, kept in BW_gPersist on
// success, and released through BW_FreeCollections when the slice table cannot be allocated.
int32_t fromblock(uint8_t* block, int32_t bodysize, int32_t num, const char* name) {
  char why[200];
  if (!Col_CheckBody(block, bodysize, num, why)) {
    loaderror(name, "%s", why);
    BW_Free(block);
    return 0;
  }
  if (!install(block, num)) {
    loaderror(name, "no room for the slice table");
    BW_FreeCollections();
    return 0;
  }
  return 1;
}

}  // namespace

// ---- Reader ---------------------------------------------------------------------------

FileHandle Col_OpenColFile(const char* name) {
  if (sColHandle) {
    debugprintf(&colloglevel, 0, "Col_OpenColFile: ERROR: collection file still open\n");
    Col_CloseColFile(sColHandle);
  }
  FileHandle h = 0;
  int32_t offset = 0, size = 0;
  if (!openhandle(name, &h, &offset, &size)) {
    debugprintf(&colloglevel, 0, "Col_OpenColFile: ERROR: rc:%d\n", 0);
    return 0;
  }
  uint8_t raw[16];
  const int32_t rc = readhandle(h, raw, 16);
  if (rc != 16) {
    debugprintf(&colloglevel, 0, "Col_OpenColFile: ERROR: rc:%d\n", int(rc));
    closefile(h);
    return 0;
  }
  const ColFileHeader hd = decodeheader(raw);
  if (std::memcmp(hd.magic, "COLL", 4) != 0) {
    debugprintf(&colloglevel, 0, "Col_OpenColFile: ERROR: #2\n");
    closefile(h);
    return 0;
  }
  if (hd.version != kColVersion) {
    debugprintf(&colloglevel, 0, "Col_OpenColFile: ERROR: #3\n");
    closefile(h);
    return 0;
  }
  // The shared state changes only after all the tests, so a failed open leaves the header copy of
  // the last good file in place.
  sColFileHeader = hd;
  sColFileSize = size;
  sColHandle = h;
  return h;
}

int32_t Col_NumCollections(FileHandle colHandle) {
  SIM_ASSERT(colHandle == sColHandle, "colHandle == sColHandle", 0);
  return sColFileHeader.numCollections;
}

int32_t Col_TotalSize(FileHandle colHandle) {
  SIM_ASSERT(colHandle == sColHandle, "colHandle == sColHandle", 0);
  return sColFileHeader.totalSize;
}

// The test against 0 matters because sColHandle is 0 while nothing is open and would match a zero
// handle. The block must hold totalSize - 16 bytes; a file that is all header succeeds without a
// read.
int Col_ReadBody(FileHandle colHandle, void* block) {
  SIM_ASSERT(colHandle == sColHandle && colHandle != 0, "colHandle == sColHandle", 0);
  const int32_t n = sColFileHeader.totalSize - 16;
  if (n < 0) return 0;
  if (seekhandle(colHandle, 16) != 16) return 0;
  // A short read would leave part of the block unset: it is a failure.
  return n == 0 || readhandle(colHandle, block, n) == n ? 1 : 0;
}

// With nothing open, a handle of 0 passes the assertion and closes nothing. The header copy stays
// readable after the close.
void Col_CloseColFile(FileHandle colHandle) {
  SIM_ASSERT(colHandle == sColHandle, "colHandle == sColHandle", );
  if (colHandle) closefile(colHandle);
  sColHandle = 0;
}

// The block must be the installed body, because the index is held against sNumInstalled whichever
// block is passed.
const uint8_t* Col_GetCollection(const void* block, int32_t iIndex) {
  SIM_ASSERT(iIndex < sNumInstalled, "iIndex < sColFileHeader.numCollections", nullptr);
  SIM_ASSERT(iIndex >= 0, "iIndex >= 0", nullptr);
  const uint8_t* b = static_cast<const uint8_t*>(block);
  return b + le32(b + 4 * iIndex);
}

const ColFileHeader& Col_Header() { return sColFileHeader; }

// The first loop holds offsets, collection headers and fixed-size records inside the body. The
// second part walks the chained records of shapes and instances and can read their headers because
// the first loop has passed them. Collections of other types have just their 8-byte header
// checked.
bool Col_CheckBody(const uint8_t* body, int32_t size, int32_t num, char* why) {
  if (num < 0 || int64_t(num) * 4 > size) {
    std::snprintf(why, 160, "offset table of %d collections outside the body", num);
    return false;
  }
  for (int32_t i = 0; i < num; i++) {
    // A negative stored offset turns into a large positive one here, so the single upper test
    // refuses it too: -4 reads as 4294967292.
    const int64_t off = uint32_t(le32(body + 4 * i));
    if (off + 8 > size) {
      std::snprintf(why, 160, "collection %d outside the body", i);
      return false;
    }
    const uint8_t* c = body + off;
    const int32_t type = Col_Type(c), count = Col_Count(c);
    int64_t recsize = 0;
    if (type == COL_TEXTUREATTR) {
      recsize = kColTextureAttrSize;
      if (count > kBW_TextureTableSize) {
        std::snprintf(why, 160, "%d texture attributes, at most %d", count, kBW_TextureTableSize);
        return false;
      }
    }
    if (type == COL_SLICES) {
      recsize = kColSliceSize;
      if (count < 1) {
        std::snprintf(why, 160, "an empty slice table");
        return false;
      }
    }
    // For example, 100 slices at offset 64 end at 64 + 8 + 3600 = 3672, which must not exceed
    // size.
    if (off + 8 + recsize * count > size) {
      std::snprintf(why, 160, "collection %d (type %d) runs past the end of the body", i, type);
      return false;
    }
  }
  // The global objects: chained records as a chunk's, the instances naming
  // shapes of the shape collection; they play no animations.
  int32_t shapes = 0;
  // Pass 0 takes the shapes and pass 1 the instances, so the shape count is known before instances
  // are checked against it, whatever their order in the file.
  for (int32_t pass = 0; pass < 2; pass++)
    for (int32_t i = 0; i < num; i++) {
      const int64_t off = uint32_t(le32(body + 4 * i));
      const uint8_t* c = body + off;
      const int32_t type = Col_Type(c);
      if (type != (pass ? COL_INSTANCES : COL_SHAPES)) continue;
      char reason[120];
      if (!Stm_CheckChain(c, size - off, shapes, 0, reason)) {
        std::snprintf(why, 160, "collection %d: %s", i, reason);
        return false;
      }
      if (!pass) shapes = Col_Count(c);  // the last one is installed
    }
  return true;
}

// ---- Collections and slices ------------------------------------------------------------

int32_t BW_LoadCollections(const char* name) {
  // Cleared before any test, so both are null after a file is refused by a check, although the
  // earlier block and slice table are still held.
  BW_gGlobalInstances = nullptr;
  BW_gGlobalShapes = nullptr;
  sLoadError[0] = 0;
  if (!name || !fileexists(name)) {
    loaderror(name, "missing");
    return 0;
  }
  FileHandle h = Col_OpenColFile(name);
  if (!h) {
    loaderror(name, "not a collection file of version %d", kColVersion);
    return 0;
  }
  const ColFileHeader hd = sColFileHeader;
  if (!checkheader(hd, sColFileSize, name)) {
    Col_CloseColFile(h);
    return 0;
  }
  // The size is 16 bytes more than the body needs, and a small file still gets kColPersistMin
  // bytes.
  auto* block = static_cast<uint8_t*>(BW_Alloc("Persist", std::max(hd.totalSize, kColPersistMin)));
  if (!block) {
    Col_CloseColFile(h);
    return 0;
  }
  const int ok = Col_ReadBody(h, block);
  Col_CloseColFile(h);
  if (!ok) {
    loaderror(name, "shorter than its header says");
    BW_Free(block);
    return 0;
  }
  return fromblock(block, hd.totalSize - 16, hd.numCollections, name);
}

int32_t BW_LoadCollectionsMemory(const void* data, int32_t size, const char* name) {
  BW_gGlobalInstances = nullptr;
  BW_gGlobalShapes = nullptr;
  sLoadError[0] = 0;
  const uint8_t* d = static_cast<const uint8_t*>(data);
  if (!d || size < 16) {
    loaderror(name, "shorter than its header");
    return 0;
  }
  const ColFileHeader hd = decodeheader(d);
  if (std::memcmp(hd.magic, "COLL", 4) != 0 || hd.version != kColVersion) {
    loaderror(name, "not a collection file of version %d", kColVersion);
    return 0;
  }
  if (!checkheader(hd, size, name)) return 0;
  // Col_Header then describes this image, although no file handle was opened for it.
  sColFileHeader = hd;
  auto* block = static_cast<uint8_t*>(BW_Alloc("Persist", std::max(hd.totalSize, kColPersistMin)));
  if (!block) return 0;
  std::memcpy(block, d + 16, size_t(hd.totalSize - 16));
  return fromblock(block, hd.totalSize - 16, hd.numCollections, name);
}

// Frees the old table before allocating, so a failure leaves no slices at all, and publishes the
// new table once the last record is decoded. The count is taken as given, so the collection must
// have passed Col_CheckBody.
int32_t BW_InstallSlices(const uint8_t* collection) {
  const int32_t n = Col_Count(collection);
  freeslices();
  auto* table = static_cast<TrackSlice*>(BW_Alloc("TrackSlices", n * int32_t(sizeof(TrackSlice))));
  if (!table) return 0;
  const uint8_t* r = Col_Records(collection);
  for (int32_t i = 0; i < n; i++, r += kColSliceSize) {
    TrackSlice& s = table[i];
    s.x = le32(r);
    s.y = le32(r + 4);
    s.z = le32(r + 8);
    for (int k = 0; k < 3; k++) {
      // The casts bring back the sign: a stored 0xC0 becomes -64, which bytevec turns into -32768,
      // or minus one half.
      s.up[k] = int8_t(r[12 + k]);
      s.forward[k] = int8_t(r[15 + k]);
      s.right[k] = int8_t(r[18 + k]);
    }
    s.reserved0 = r[21];
    s.chunk = uint16_t(Stm_U16(r + 22));
    s.laneMask = uint16_t(Stm_U16(r + 24));
    s.leftExtent = uint16_t(Stm_U16(r + 26));
    s.rightExtent = uint16_t(Stm_U16(r + 28));
    s.sides = r[30];
    s.lanes = r[31];
    s.leftLaneWidth = r[32];
    s.rightLaneWidth = r[33];
    s.reserved1[0] = r[34];
    s.reserved1[1] = r[35];
  }
  gTrackSlices = table;
  gNumTrackSlices = n;
  return 1;
}

// Wipes both texture tables too, since their attribute pointers led into the freed block. With
// sNumInstalled at zero, Col_GetCollection accepts no index.
void BW_FreeCollections() {
  freeslices();
  BW_Free(BW_gPersist);
  BW_gPersist = nullptr;
  BW_gGlobalInstances = nullptr;
  BW_gGlobalShapes = nullptr;
  BW_gTextureAttrCount = 0;
  sNumInstalled = 0;
  std::memset(BW_gTextureTables, 0, sizeof BW_gTextureTables);
}

const char* BW_LastLoadError() { return sLoadError; }

// Lets callers step past either end of the table as on a closed loop. A C++ remainder keeps the
// sign of the dividend, hence the last addition: with 100 slices, 205 gives 5, while -1 stays -1
// and becomes 99. Without a table the result 0 is no usable index, so the helpers below test
// gTrackSlices first.
int32_t BW_WrapSlice(int32_t s) {
  const int32_t n = gNumTrackSlices;
  if (n <= 0) return 0;
  if (s >= 0 && s < n) return s;  // most calls: no division
  s %= n;
  return s < 0 ? s + n : s;
}

namespace {
// The factor makes 128 equal to Fixed one: -128 gives exactly -1.0 and 127 gives 65024, just short
// of 1.0.
FixVec bytevec(const int8_t* b) { return {int32_t(b[0]) * 512, int32_t(b[1]) * 512, int32_t(b[2]) * 512}; }
}  // namespace

FixVec BW_SlicePoint(int32_t s) {
  if (!gTrackSlices) return {0, 0, 0};
  const TrackSlice& t = gTrackSlices[BW_WrapSlice(s)];
  return {t.x, t.y, t.z};
}
FixVec BW_SliceUp(int32_t s) { return gTrackSlices ? bytevec(gTrackSlices[BW_WrapSlice(s)].up) : FixVec{0, 0, 0}; }
FixVec BW_SliceForward(int32_t s) {
  return gTrackSlices ? bytevec(gTrackSlices[BW_WrapSlice(s)].forward) : FixVec{0, 0, 0};
}
FixVec BW_SliceRight(int32_t s) {
  return gTrackSlices ? bytevec(gTrackSlices[BW_WrapSlice(s)].right) : FixVec{0, 0, 0};
}

// A sides value of 0x21 counts through its high nibble and 0x12 through its low one; 0x11 does not
// count.
int32_t BW_SliceEnclosed(int32_t s) {
  if (!gTrackSlices) return 0;
  const uint8_t sides = gTrackSlices[BW_WrapSlice(s)].sides;
  return (sides >> 4) == 2 || (sides & 15) == 2 ? 1 : 0;
}

// ---- Textures ------------------------------------------------------------------------------

int32_t BW_InitArtResources(BW_ArtResources* header, int32_t) {
  // Frees an earlier table first, so entries must be null or a live allocation on entry. The count
  // argument is ignored: the table gets kBW_ArtEntries entries.
  BW_Free(header->entries);
  header->entries = static_cast<BW_ArtEntry*>(BW_Alloc("ArtRes", kBW_ArtEntries * int32_t(sizeof(BW_ArtEntry))));
  header->textureCount = 0;
  header->nextFree = 0;
  header->firstFreeAfterOwn = 0;
  if (!header->entries) return 0;
  std::memset(header->entries, 0, kBW_ArtEntries * sizeof(BW_ArtEntry));
  return 1;
}

void BW_FreeArtResources(BW_ArtResources* header) {
  BW_Free(header->entries);
  header->entries = nullptr;
  header->textureCount = 0;
  header->nextFree = 0;
  header->firstFreeAfterOwn = 0;
}

// Returns a static buffer that the next call overwrites. Track 3 gives Tr030.qfs after the folder,
// or Tr030m.qfs when MIRRORED is set. The number comes from gWorldTrackType, which
// BW_LoadTrackTextures therefore sets before calling.
const char* BW_TrackTextureName() {
  static char name[kFileMaxPath + 1];
  const char* folder = BW_gClassicTextureFolder ? BW_gClassicTextureFolder : PathTable[7];
  std::snprintf(name, sizeof name, "%sTr%02d%s", folder ? folder : "", int(gWorldTrackType),
                GameSetup_gData.MIRRORED ? "0m.qfs" : "0.qfs");
  return name;
}

int32_t BW_LoadTrackTextures() {
  gWorldTrackType = GameSetup_gData.TRACK;
  ShapeFile* file = loadshapefile(BW_TrackTextureName(), defmemflags);
  BW_gArtRes.shapeFile = file;
  if (!file) return 0;
  BW_gTextureArgument = Texture_NoLoadHook(1, file, 0);
  return 1;
}

void BW_FreeTrackTextureFile() {
  if (BW_gArtRes.shapeFile) freemem(BW_gArtRes.shapeFile);
  BW_gArtRes.shapeFile = nullptr;
}

// Appends one entry per shape from nextFree on, in file order. Counting from 0, shape 10 lands in
// entry 10, which lets BW_DeriveTextures use the number in an attribute record as an entry index.
// The expansion palette is set for this conversion and cleared again before the caller frees the
// file.
void BW_ConvertTrackTextures(ShapeFile* file, BW_ArtResources* table, intptr_t argument) {
  const int32_t count = std::min(shapecount(file), kBW_ArtEntries);
  // Touch every shape once, so a purgeable file is all in before the
  // textures are made.
  for (int32_t i = 0; i < count; i++) shapebyindex(file, i);
  const uint8_t* clut = getshapeclut(findshape(file, "!pal"));
  Texture_SetExpansionPalette(clut ? clut + 16 : nullptr);
  for (int32_t i = 0; i < count && table->nextFree < kBW_ArtEntries; i++)
    Texture_CreateFromShape(nullptr, shapebyindex(file, i), argument, &table->entries[table->nextFree++].record);
  Texture_SetExpansionPalette(nullptr);
}

void BW_BuildTextureTables() {
  BW_ArtResources& a = BW_gArtRes;
  if (a.shapeFile && a.entries) {
    a.textureCount = std::clamp(shapecount(a.shapeFile), 0, kBW_ArtEntries);
    a.nextFree = 0;
    BW_ConvertTrackTextures(a.shapeFile, &a, BW_gTextureArgument);
    a.firstFreeAfterOwn = a.nextFree;
    BW_DeriveTextures(BW_gTextureTables[0], BW_gTextureAttrCount, &a);
    // Going back to the first entry after the file's own textures makes the second table reuse the
    // entries of the first. The attribute records are the same, so the same variants land in the
    // same places and the first table's pointers still fit.
    a.nextFree = a.firstFreeAfterOwn;
    BW_DeriveTextures(BW_gTextureTables[1], BW_gTextureAttrCount, &a);
    BW_FreeTrackTextureFile();
  }
  // Runs with or without a texture file, and after the variants, so nextFree already lies past
  // them.
  Hrz_GetHorizonPixMap(&a);
}

// Stores pointers into the collection, not copies, so the collection must outlive the table.
// Entries beyond its count keep what they had.
void BW_SetTextureRecords(const uint8_t* collection, BW_TextureEntry* table) {
  const int32_t n = std::min(Col_Count(collection), kBW_TextureTableSize);
  const uint8_t* r = Col_Records(collection);
  for (int32_t i = 0; i < n; i++) table[i].attribute = r + kColTextureAttrSize * i;
}

// Gives each attribute record its texture. A plain record uses the art entry it names; one with
// variant bits gets rotated copies of its frames, taken from nextFree on. A frame count of 0 is
// treated as 1.
void BW_DeriveTextures(BW_TextureEntry* table, int32_t count, BW_ArtResources* artres) {
  if (!artres->entries) return;
  count = std::min(count, kBW_TextureTableSize);
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* attr = table[i].attribute;
    if (!attr) continue;
    const int32_t first = int32_t(Stm_U16(attr));
    const uint8_t variant = attr[3];
    const int32_t frames = std::max(1, int32_t(attr[7]));
    const bool plain = !(variant & (0x02 | 0x04 | 0x08 | 0x10 | 0x40));
    // Each group yields at most one rotation, the first matching bit winning. A variant of 0x14
    // gives pa 0 and pb 3, so the source is rotated twice by way of tmp; 0x08 alone gives pa -1
    // and pb 4 and needs one call.
    const int32_t pa = variant & 0x10 ? 0 : variant & 0x40 ? 1 : -1;
    const int32_t pb = variant & 0x02 ? 2 : variant & 0x04 ? 3 : variant & 0x08 ? 4 : -1;
    BW_ArtEntry* firstVariant = nullptr;
    for (int32_t j = 0; j < frames; j++) {
      const int32_t src = first + j;
      if (src >= kBW_ArtEntries) break;
      BW_ArtEntry* source = &artres->entries[src];
      // Out of entries, a variant falls back to its source.
      if (plain || artres->nextFree >= kBW_ArtEntries) {
        // When entries run out after the first frame, the table is left alone here and gets the
        // first copy after the loop.
        if (j == 0) table[i].texture = source;
        if (plain) continue;
        break;
      }
      // Copies take consecutive entries, as their sources do: with first 10, three frames and
      // nextFree at 200, entries 10 to 12 become 200 to 202 and the table points at 200.
      BW_ArtEntry* dst = &artres->entries[artres->nextFree++];
      std::memcpy(dst, source, sizeof *dst);
      if (pa >= 0 && pb >= 0) {
        tPixMap tmp;
        Texture_RotateShapeRect(&source->record, pa, &tmp);
        Texture_RotateShapeRect(&tmp, pb, &dst->record);
      } else {
        Texture_RotateShapeRect(&source->record, pa >= 0 ? pa : pb, &dst->record);
      }
      if (!firstVariant) firstVariant = dst;
    }
    if (firstVariant) table[i].texture = firstVariant;
  }
}
