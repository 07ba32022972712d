// The track world: loads one track per race (collections, textures, the
// stream copy and its reader, the draw counts), keeps the chunk cache the
// renderer draws from, and holds the detail presets, the view distance and
// the trackside object states.
//
// The chunk cache is the renderer's: residency and the frame flags say what
// is drawn. Simulation lookups (trackers, slice queries, trackside objects)
// read the whole stream in memory and never depend on what it holds.
#pragma once

#include <cstdint>

#include "game/common/colrdr.h"
#include "game/common/tracker.h"
#include "game/common/trackstream.h"

constexpr int32_t kBW_Slots = 100;
constexpr int32_t kBW_Chunks = 300;
constexpr int32_t kBW_Loaded = 0x1234;
constexpr int32_t kBW_NoChunk = 300;  // BW_RequestNextChunk: nothing wanted
constexpr int32_t kBW_CopyLength = 1126400;

// Chunk flags.
enum : uint8_t {
  BW_CURRENT = 0x01,
  BW_WANTED = 0x02,
  BW_RESIDENT = 0x04,
  BW_MARK1 = 0x10,
  BW_MARK2 = 0x20,
  BW_TOUCHED = 0x40,
  BW_KEEPFLAGS = 0x8C,  // what the end of a streaming step keeps
};

struct ChunkSlot {
  const TrackChunk* chunk;  // null for a free slot
  const uint8_t* geometry;
  const TrackItem* shapes;       // item 8
  const TrackItem* instances;    // 7
  const TrackItem* instances19;  // 19
  const TrackItem* instances18;  // 18
  const TrackItem* rows;         // 6
  const TrackItem* surfaces;     // 13
  const TrackItem* attributes;   // 5
  const TrackItem* objects;      // 11
  const TrackItem* sounds;       // 17
  const TrackItem* item10;       // 10
  const uint8_t* lists[6];
  int16_t visible[kStmMaxVisible];
  int32_t firstSlice;
};

struct ChunkList {
  int16_t slotChunk[kBW_Slots];
  int16_t chunkSlot[kBW_Chunks];
  uint8_t chunkFlags[kBW_Chunks];
  ChunkSlot slots[kBW_Slots];
};

extern ChunkList* gChunkList;

// The view being drawn, as the track world reads it.
struct BW_View {
  int32_t kind;  // 0 main 3D view, 1 rear-view mirror, 2 HUD, 3 rear panel
  FixVec position;
  FixVec direction;
};
enum : int32_t { BW_VIEW_MAIN = 0, BW_VIEW_MIRROR = 1 };

// The renderer's current view (null none) and current view slice.
extern const BW_View* BW_gRenderView;
extern int32_t BW_gViewSlice;
// Render offset of the world renderer: -12.0 on track 2, else 0.
extern Fixed BW_gRenderOffset;

// ---- Track files ------------------------------------------------------------------------

// "%sTr%02d%s" from the track folder (".col", ".trk", ".dis") or the track
// data folder; each returns a static buffer the next call overwrites.
const char* BW_TrackFileName(const char* suffix);
const char* BW_TrackDataFileName(const char* suffix);
// "%smain.trk" in the temporary track folder.
const char* BW_StreamCopyName();

// ---- Load, reset, free --------------------------------------------------------------------

// The track part of the race load. A file that is missing or fails its
// checks stops the program with a report naming it; should the report be
// cancelled, what was loaded is freed again (BW_TrackLoaded gives 0).
void BW_LoadTrack();
void BW_ResetWorld();
void BW_FreeTrack();
// 1 between a complete BW_LoadTrack and BW_FreeTrack.
int32_t BW_TrackLoaded();
FileHandle BW_StreamHandle();
int32_t BW_LastChunk();
// Checks that the slice table and the stream agree (every slice's chunk
// exists and has its row; links name slices); false with the reason.
bool BW_CheckTrack(char* why, int32_t size);

// ---- Chunk cache ---------------------------------------------------------------------------

int32_t BW_LoadChunk(int32_t n);
int32_t BW_RequestChunk(int32_t n);
int32_t BW_RequestNextChunk();
void BW_LoadChunkPending();
int32_t BW_FindFreeSlot();
void BW_StreamStep();
void BW_ClearFrameFlags();
void BW_ChunkNeighbourList(int32_t slot, const TrackChunk* chunk);
// The pending chunk number (-1 none).
int32_t BW_PendingChunk();
// 1 when chunk n is resident.
int32_t BW_ChunkResident(int32_t n);
// 1 when an install found no slot it may free (every chunk held is wanted
// and current). Until the streaming step or a reset clears flags, requests
// then install nothing and look at no slot. Flags are cleared only through
// these functions; code that clears them by hand breaks the rule.
int32_t BW_CacheFull();

// ---- Draw counts and distances ---------------------------------------------------------

void BW_LoadDrawCounts();
int32_t BW_ViewDrawDistance(const BW_View* view);
// ((dz >> 12)^2 >> 6) + ((dx >> 12)^2 >> 6): 4 (dx^2 + dz^2) in whole units
// squared, taken in 64 bits.
int64_t BW_DistanceSq(const FixVec& a, const FixVec& b);
// The measure of a radius: ((r >> 12)^2 >> 6).
int64_t BW_RadiusMeasure(Fixed r);
// Loads a whole file into a galloc block; size receives its length. A
// failed allocation is fatal; a missing file gives null.
void* Krvl_loadfileadr(const char* name, int32_t* size);

// ---- Detail presets and view distance --------------------------------------------------

struct BW_DetailPreset {
  int32_t mark;
  TrackTracker tracker;
  int32_t rendererFlag;
  int32_t viewChunk;
  int32_t viewSlot;
  int32_t stopIndex;
  int32_t prevStopIndex;
  int32_t* viewRecord;
  BW_TextureEntry* textureTable;
  Fixed rendererValue;
  Fixed rendererDistance;
  Fixed drawDistance;
  Fixed nearRadius;
  Fixed farRadius;
  int32_t budget;
  int32_t chunkLimit;
  int32_t index;
};

constexpr int32_t kBW_Presets = 4;
extern BW_DetailPreset BW_gPresets[kBW_Presets];
extern int32_t BW_gPresetCount;
extern int32_t BW_gPresetMarker;
extern int32_t BW_gCurrentPreset;
// The texture table the polygons draw with.
extern BW_TextureEntry* BW_gCurrentTextures;

void BW_ResetDetailPresets();
// Returns the preset's number, -1 when all four are made.
int32_t BW_AddDetailPreset(int32_t mode, int32_t mark, int32_t* viewRecord, BW_TextureEntry* table);
void BW_SelectDetailLevel(int32_t k);
void BW_ApplyViewDistance();
void BW_CycleViewDistance();
int32_t BW_GetViewDistance();
void BW_SetViewDistance(int32_t level);
int32_t BW_ChunkBudgetStop(int32_t i, int32_t total);
// Start of a view's world pass (see the renderer): selects the preset, the
// view slice, updates the preset's tracker to the view position and notes a
// change of chunk.
void BW_BeginView(const BW_View* view, int32_t preset);
// The marking part of the world pass: the view chunk's visible chunks, up
// to the preset's chunk limit, get the preset's mark and "wanted".
void BW_MarkViewChunks(int32_t preset);

// ---- Object states, allocation, object geometry ------------------------------------------

struct BW_ObjectState {
  uint8_t state;  // 255 idle, 254 knocked without animation, else a playback slot
  uint8_t heading;
  uint8_t spare;
};
extern BW_ObjectState gObjectStates[256];

void BW_ResetObjectStates();
// galloc with the module's allocation total; a failed allocation is fatal.
void* BW_Alloc(const char* name, int32_t size);
void BW_Free(void* block);
int32_t BW_AllocTotal();
void* BW_AllocPolyRecords(int32_t n);
extern int32_t BW_gFramePolyRecords;
extern void* BW_gRenderOut;
void BW_EmitObject(const BW_View* view, const FixMatrix& viewMatrix, int32_t n, const FixVec& position,
                   const void* vertices, void* out);
void BW_EmitRotatedObject(const BW_View* view, const FixMatrix& viewMatrix, const FixMatrix& rotation, int32_t n,
                          const FixVec& position, const void* vertices, void* out);
void BW_ObjectFacingMatrix(Angle16 a, Angle16 b, FixMatrix* out);
void BW_ObjectBillboardMatrix(Fixed t, Angle16 h1, Angle16 h2, FixMatrix* m);
uint8_t BW_ObjectHeading(const FixVec points[2]);
void BW_RaceStartHook();
void BW_RaceStartHook2();
