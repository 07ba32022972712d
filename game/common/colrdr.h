// Collection file reader and what the track world takes from it: the
// texture attribute records, the global object instances and shapes, and
// the slice table (the track's centre line cut into numbered
// cross-sections); plus the track textures made into the art-resource table
// and the per-view texture tables.
//
// The collection body is checked before anything is installed: the offset
// table, every collection header and the records of the types used must lie
// inside the body, at most 800 texture attributes. A file that fails is not
// installed, with a reason naming it (BW_LastLoadError).
#pragma once

#include <cstdint>

#include "game/braxel/trackrender.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/file.h"
#include "lib/sys/fixmath.h"

// The 16-byte header as stored.
struct ColFileHeader {
  char magic[4];
  int32_t version;
  int32_t totalSize;
  int32_t numCollections;
};
static_assert(sizeof(ColFileHeader) == 16);

constexpr int32_t kColVersion = 11;
constexpr int32_t kColPersistMin = 92160;
constexpr int32_t kColTextureAttrSize = 10;
constexpr int32_t kColSliceSize = 36;
constexpr int32_t kBW_TextureTableSize = 800;
constexpr int32_t kBW_ArtEntries = 800;

enum : uint16_t {
  COL_TEXTUREATTR = 2,
  COL_INSTANCES = 7,
  COL_SHAPES = 8,
  COL_SLICES = 15,
};

// One slice of the centre line, decoded from its 36-byte record.
struct TrackSlice {
  Fixed x, y, z;  // centre-line point
  int8_t up[3];   // road normal; a value times 512 is Fixed
  int8_t forward[3];
  int8_t right[3];
  uint8_t reserved0;
  uint16_t chunk;  // track chunk holding the slice
  uint16_t laneMask;
  uint16_t leftExtent;  // drivable road left of the centre line, 1/256 units
  uint16_t rightExtent;
  uint8_t sides;          // high nibble left, low nibble right; 2 enclosed
  uint8_t lanes;          // high nibble lanes left, low nibble lanes right
  uint8_t leftLaneWidth;  // half units
  uint8_t rightLaneWidth;
  uint8_t reserved1[2];
};
static_assert(sizeof(TrackSlice) == kColSliceSize);

// The slice table (decoded into a block of its own, "TrackSlices") and its
// count; null and 0 without a track.
extern TrackSlice* gTrackSlices;
extern int32_t gNumTrackSlices;

// ---- Reader ------------------------------------------------------------------------

// Opens the file and reads the header; 0 (file closed) on a short read, a
// wrong magic or version. Reports go to the debug output.
FileHandle Col_OpenColFile(const char* name);
int32_t Col_NumCollections(FileHandle colHandle);
int32_t Col_TotalSize(FileHandle colHandle);
// Reads the body (total size - 16 bytes from offset 16) into block; 1 when
// all of it was read, else 0.
int Col_ReadBody(FileHandle colHandle, void* block);
void Col_CloseColFile(FileHandle colHandle);
// Collection i of a body; asserts i < numCollections (null then).
const uint8_t* Col_GetCollection(const void* block, int32_t iIndex);
// The header copy of the open (or last opened) file.
const ColFileHeader& Col_Header();

inline int32_t Col_Type(const uint8_t* c) { return int32_t(c[4] | c[5] << 8); }
inline int32_t Col_Count(const uint8_t* c) { return int32_t(c[6] | c[7] << 8); }
inline const uint8_t* Col_Records(const uint8_t* c) { return c + 8; }

// Checks a body of size bytes holding numCollections collections; false
// with the reason in why (at least 160 bytes).
bool Col_CheckBody(const uint8_t* body, int32_t size, int32_t numCollections, char* why);

// ---- Collections and slices ---------------------------------------------------------

// Loads and installs the collection file. 0 when it does not exist or fails
// a check (nothing installed then), else 1.
int32_t BW_LoadCollections(const char* name);
// The same from a whole file image in memory (it is copied).
int32_t BW_LoadCollectionsMemory(const void* data, int32_t size, const char* name);
// Installs a slice collection (decoding its records); returns 1, 0 when its
// records cannot be held.
int32_t BW_InstallSlices(const uint8_t* collection);
// Frees the collection block and the slice table.
void BW_FreeCollections();
// The reason of the last refused collection file ("" none).
const char* BW_LastLoadError();

// Collection block ("Persist"), global instances and shapes (null when
// absent) and the texture attribute count.
extern uint8_t* BW_gPersist;
extern const uint8_t* BW_gGlobalInstances;
extern const uint8_t* BW_gGlobalShapes;
extern int32_t BW_gTextureAttrCount;

// Slice helpers: the wrapped slice number, and the Fixed vectors of the
// byte vectors.
int32_t BW_WrapSlice(int32_t s);
FixVec BW_SlicePoint(int32_t s);
FixVec BW_SliceUp(int32_t s);
FixVec BW_SliceForward(int32_t s);
FixVec BW_SliceRight(int32_t s);
// 1 when either side of the slice is enclosed (kind 2).
int32_t BW_SliceEnclosed(int32_t s);

// ---- Textures --------------------------------------------------------------------------

// One art-resource entry: a texture record of the race renderer's texture
// module.
struct BW_ArtEntry {
  tPixMap record;
  uint8_t spare[8];
};

struct BW_ArtResources {
  ShapeFile* shapeFile;  // the loaded track texture file, or null
  int32_t textureCount;  // textures made from it
  BW_ArtEntry* entries;  // "ArtRes"
  int32_t nextFree;
  int32_t firstFreeAfterOwn;
};

struct BW_TextureEntry {
  const uint8_t* attribute;  // texture attribute record (10 bytes)
  BW_ArtEntry* texture;      // the texture record to draw with
};

extern BW_ArtResources BW_gArtRes;
extern BW_TextureEntry BW_gTextureTables[2][kBW_TextureTableSize];
// The set-up's TRACK as the track load uses it.
extern int32_t gWorldTrackType;
// Folder of the compatibility layer's classic track textures; null while
// the setting is off.
extern const char* BW_gClassicTextureFolder;
// The texture-creation argument the texture module's load hook gave.
extern intptr_t BW_gTextureArgument;

// Allocates "ArtRes" of n entries (n above 800 is held to 800); 0 when it
// cannot.
int32_t BW_InitArtResources(BW_ArtResources* header, int32_t n);
void BW_FreeArtResources(BW_ArtResources* header);
// Loads the track texture file (loadshapefile) into the art-resource header;
// 0 when there is none.
int32_t BW_LoadTrackTextures();
// Frees the held texture file, if any.
void BW_FreeTrackTextureFile();
void BW_BuildTextureTables();
void BW_ConvertTrackTextures(ShapeFile* file, BW_ArtResources* table, intptr_t argument);
void BW_SetTextureRecords(const uint8_t* collection, BW_TextureEntry* table);
void BW_DeriveTextures(BW_TextureEntry* table, int32_t count, BW_ArtResources* artres);
// The texture file's name as BW_LoadTrackTextures forms it.
const char* BW_TrackTextureName();
