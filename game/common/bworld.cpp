/*
 * Loads a track and keeps part of its chunk stream installed in a fixed set of slots. A request
 * only notes a pending meta chunk; a second step installs the chunks of that group, taking slots
 * from chunks whose flags no longer protect them. Views feed this cache: beginning a view moves
 * its tracker, marking its chunks sets the wanted flags, and the streaming step loads one missing
 * group and then clears the frame's marks. Detail presets hold the distances and polygon budget of
 * each view. The rest is object matrices, vertex output and allocation helpers.
 */
#include "game/common/bworld.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/braxel/anim.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/trackrender.h"
#include "game/common/gamesetup.h"
#include "game/pc/loading.h"
#include "include/compat.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

// Owned here: allocated by loadtrack and released by BW_FreeTrack. It is null while no track is
// loaded, which the cache functions test before touching it.
ChunkList* gChunkList = nullptr;
const BW_View* BW_gRenderView = nullptr;
int32_t BW_gViewSlice = 0;
Fixed BW_gRenderOffset = 0;

BW_DetailPreset BW_gPresets[kBW_Presets] = {};
int32_t BW_gPresetCount = 0;
int32_t BW_gPresetMarker = 0;
// BW_SelectDetailLevel sets this index and BW_gCurrentTextures together, so the textures match the
// preset.
int32_t BW_gCurrentPreset = 0;
BW_TextureEntry* BW_gCurrentTextures = nullptr;

BW_ObjectState gObjectStates[256] = {};
int32_t BW_gFramePolyRecords = 0;
void* BW_gRenderOut = nullptr;

namespace {

// The two pending fields change together: pendingChunk is -1 exactly when pendingMeta is null.
// drawCounts holds two bytes a slice, first all the counts for looking along the track, then all
// those for looking against it.
struct WorldState {
  FileHandle stream = 0;
  int32_t lastChunk = -1;
  const TrackMetaChunk* pendingMeta = nullptr;
  int32_t pendingChunk = -1;
  int32_t marker = 0;  // kBW_Loaded between load and free
  uint8_t* drawCounts = nullptr;
  int32_t allocTotal = 0;
  int32_t viewLevel = 0;
  // The last install found every slot resident, wanted and current. Only
  // clearing flags (the streaming step, a reset) can change that, so until
  // then no install looks for a slot again: without a renderer to clear the
  // marks, trackers outside a full cache would rescan it at every update.
  bool full = false;
};
WorldState w;

// View-distance factors of levels 0, 1 and 2.
constexpr Fixed kViewFactors[3] = {0x10000, 0x8CCC, 0x6666};

struct PresetMode {
  Fixed rendererDistance, drawDistance, nearRadius, farRadius;
  int32_t budget, chunkLimit, word0, word1;
};
// Indexed by the mode given to BW_AddDetailPreset. BW_ApplyViewDistance repeats the draw distance
// and radii of modes 0, 1 and 2 as its full-distance values, so a change to those here must be
// made there too.
constexpr PresetMode kModes[4] = {
    {500 * kFixOne, 500 * kFixOne, 110 * kFixOne, 150 * kFixOne, 2000, 42, 0, 0},
    {400 * kFixOne, 440 * kFixOne, 60 * kFixOne, 92 * kFixOne, 700, 24, 896, 1},
    {400 * kFixOne, 440 * kFixOne, 60 * kFixOne, 92 * kFixOne, 700, 24, 896, 1},
    {150 * kFixOne, 100 * kFixOne, 40 * kFixOne, 80 * kFixOne, 250, 6, 0, 0},
};

char trackname[kFileMaxPath + 1];
char dataname[kFileMaxPath + 1];
char copyname[kFileMaxPath + 1];

// An unset path entry becomes an empty string, because the name builders pass the result straight
// to %s.
const char* folder(int slot) { return PathTable[slot] ? PathTable[slot] : ""; }

// A load failure: the report ends the program unless it is cancelled.
bool fatal(const char* text) {
  abortfile = __FILE__;
  abortline = __LINE__;
  abortmessage("%s\n", text);
  // Reached when the report is cancelled. The false result travels through loadtrack to
  // BW_LoadTrack, which then releases whatever was already loaded.
  return false;
}

// Writes the data and pads it with zero bytes to kBW_CopyLength, in blocks of at most 4096: 10000
// bytes of padding go out as 4096, 4096 and 1808. Data already that long gets no padding. False
// means the copy must not be used.
bool writecopy(const char* name, const void* data, int32_t size) {
  FileHandle h = 0;
  int32_t offset = 0, existing = 0;
  if (!openwritehandle(name, &h, &offset, &existing)) return false;
  bool ok = writehandle(h, data, size) == size;
  // Filler up to the copy's fixed length; nothing reads it.
  static const uint8_t filler[4096] = {};
  for (int32_t left = kBW_CopyLength - size; ok && left > 0;) {
    const int32_t n = std::min<int32_t>(left, sizeof filler);
    ok = writehandle(h, filler, n) == n;
    left -= n;
  }
  // closefile stands first so that the handle is closed even when a write failed.
  return closefile(h) && ok;
}

// Steps depend on those before them: names and presets first, then the collections with the slice
// table, then the stream, which is checked against that table, and last the chunk list and first
// chunks. A false result can leave any of these half done; BW_LoadTrack cleans up.
bool loadtrack() {
  char text[kFileMaxPath * 2 + 200];
  if (gChunkList) {
    BW_Free(gChunkList);
    gChunkList = nullptr;
  }
  // Raised before anything is loaded, so the marker alone proves little; BW_TrackLoaded also asks
  // for the chunk list and an open stream.
  w.marker = kBW_Loaded;
  w.pendingMeta = nullptr;
  w.pendingChunk = -1;
  BW_ResetObjectStates();
  BW_gRenderOffset = gWorldTrackType == 2 ? -12 * kFixOne : 0;

  Anim_LoadTrackScripts(BW_TrackDataFileName(""));

  if (!BW_InitArtResources(&BW_gArtRes, kBW_ArtEntries)) return false;
  BW_ResetDetailPresets();
  // A preset's index is the order of these calls, not its mode: split screen gives presets 0 and 1
  // modes 1 and 2, otherwise they get modes 0 and 3. BW_ApplyViewDistance counts on this order.
  if (GameSetup_gData.commMode == GameSetup_kSplitScreen) {
    BW_AddDetailPreset(1, BW_MARK1, nullptr, BW_gTextureTables[0]);
    BW_AddDetailPreset(2, BW_MARK2, nullptr, BW_gTextureTables[1]);
  } else {
    BW_AddDetailPreset(0, BW_MARK1, nullptr, BW_gTextureTables[0]);
    BW_AddDetailPreset(3, BW_MARK1, nullptr, BW_gTextureTables[1]);
  }
  BW_SelectDetailLevel(0);
  // The level is kept between races in the set-up.
  BW_SetViewDistance(GameSetup_gData.VIEWDISTANCE);
  // Must follow the adding of the presets, which fills in the unscaled distances of their modes.
  BW_ApplyViewDistance();

  // The track file name is a static buffer the next name overwrites.
  char col[kFileMaxPath + 1];
  std::snprintf(col, sizeof col, "%s", BW_TrackFileName(".col"));
  if (!BW_LoadCollections(col)) {
    std::snprintf(text, sizeof text, "ERROR - cannot load the collection file %s", BW_LastLoadError());
    return fatal(text);
  }
  BW_BuildTextureTables();

  // The stream is copied to the temporary track folder and mapped from
  // there.
  char trk[kFileMaxPath + 1];
  std::snprintf(trk, sizeof trk, "%s", BW_TrackFileName(".trk"));
  const int32_t size = filesize(trk);
  int32_t loaded = 0;
  void* data = size > 0 ? Krvl_loadfileadr(trk, &loaded) : nullptr;
  if (!data || loaded != size) {
    if (data) gfree(data);
    std::snprintf(text, sizeof text, "ERROR - cannot read the track stream %s", trk);
    return fatal(text);
  }
  const char* copy = BW_StreamCopyName();
  const bool written = writecopy(copy, data, size);
  gfree(data);
  if (!written) {
    // No room for the copy (a missing or read-only folder or file): the
    // stream is mapped where it is.
    debugprintf(nullptr, 0, "[BW] cannot write %s; reading the stream from %s\n", copy, trk);
    copy = trk;
  }

  // The size passed is that of the track's own stream file, because the copy can be longer by its
  // filler.
  w.stream = StmPc_OpenTrack(copy, size);
  if (!w.stream) {
    std::snprintf(text, sizeof text, "ERROR - bad track stream %s: %s", trk, Stm_LastReason());
    return fatal(text);
  }
  Stm_MetaChunkCount(w.stream);
  Stm_HeaderWord2(w.stream);
  Stm_HeaderWord3(w.stream);
  w.lastChunk = Stm_ChunkCount(w.stream) - 1;
  char why[200];
  if (!BW_CheckTrack(why, sizeof why)) {
    // The slices are the collection file's; the stream was checked whole
    // when it opened.
    std::snprintf(text, sizeof text, "ERROR - collection file %s does not fit the track stream %s: %s", col, trk,
                  why);
    return fatal(text);
  }

  gChunkList = static_cast<ChunkList*>(BW_Alloc("ChunkList", int32_t(sizeof(ChunkList))));
  if (!gChunkList) return false;
  // Bytes of 0xFF read back as -1 in the signed entries, which means an empty slot in slotChunk
  // and a chunk without a slot in chunkSlot.
  std::memset(gChunkList->slotChunk, 0xFF, sizeof gChunkList->slotChunk);
  std::memset(gChunkList->chunkSlot, 0xFF, sizeof gChunkList->chunkSlot);
  std::memset(gChunkList->chunkFlags, 0, sizeof gChunkList->chunkFlags);
  std::memset(gChunkList->slots, 0, sizeof gChunkList->slots);
  w.full = false;

  BW_LoadDrawCounts();
  Loading_Progress(5);
  // Installs the whole meta chunk that contains chunk 0, not just that one chunk.
  BW_LoadChunk(0);
  Fog_InitTrack(gWorldTrackType);
  return true;
}

// Cuts the link between slot and chunk in both directions. The chunk's flags are left alone, so
// the caller has to clear BW_RESIDENT itself, or the chunk would count as loaded without having a
// slot.
void freeslot(int32_t slot) {
  const int32_t n = gChunkList->slotChunk[slot];
  if (n >= 0) gChunkList->chunkSlot[n] = -1;
  gChunkList->slotChunk[slot] = -1;
  gChunkList->slots[slot].chunk = nullptr;
}

}  // namespace

// ---- Track files ----------------------------------------------------------------------------

const char* BW_TrackFileName(const char* suffix) {
  // Track type 2 with ".trk" gives path entry 7 followed by "Tr02.trk"; a null suffix adds
  // nothing. The next call overwrites the result, so copy a name that must last.
  std::snprintf(trackname, sizeof trackname, "%sTr%02d%s", folder(7), int(gWorldTrackType), suffix ? suffix : "");
  return trackname;
}

// Same pattern under path entry 9, in a separate buffer, so a name from BW_TrackFileName survives
// this call.
const char* BW_TrackDataFileName(const char* suffix) {
  std::snprintf(dataname, sizeof dataname, "%sTr%02d%s", folder(9), int(gWorldTrackType), suffix ? suffix : "");
  return dataname;
}

// The name does not depend on the track type, so each load writes over the copy of the one before.
const char* BW_StreamCopyName() {
  std::snprintf(copyname, sizeof copyname, "%smain.trk", folder(8));
  return copyname;
}

// ---- Load, reset, free ------------------------------------------------------------------------

void BW_LoadTrack() {
  if (!loadtrack()) BW_FreeTrack();
}

// Empties the cache and restarts the trackers' surroundings without reloading the track: the
// stream, collections and draw counts stay as they are.
void BW_ResetWorld() {
  w.pendingMeta = nullptr;
  w.pendingChunk = -1;
  BW_ResetObjectStates();
  BW_SelectDetailLevel(0);
  if (gChunkList) {
    std::memset(gChunkList->slotChunk, 0xFF, sizeof gChunkList->slotChunk);
    std::memset(gChunkList->chunkSlot, 0xFF, sizeof gChunkList->chunkSlot);
    std::memset(gChunkList->chunkFlags, 0, sizeof gChunkList->chunkFlags);
    for (ChunkSlot& s : gChunkList->slots) s.chunk = nullptr;
    w.full = false;
    const int32_t n = w.lastChunk + 1;
    // With 100 chunks these calls ask for 91, 99, 0 and 8, near both ends of the numbering. On a
    // shorter track n - 9 can be negative; BW_RequestChunk turns that into chunk 0, except -1,
    // which it ignores.
    BW_LoadChunk(n - 9);
    BW_LoadChunk(n - 1);
    BW_LoadChunk(0);
    BW_LoadChunk(8);
  }
  Anim_ResetPlayback();
}

// Also the clean-up after a failed load, so any part of the track may be absent. Pointers and
// handles are reset after release, so that a second call does not release them again.
void BW_FreeTrack() {
  w.marker = 0;
  BW_FreeTrackTextureFile();
  // The slots hold pointers obtained from the stream, so the list is dropped before the stream is
  // closed.
  BW_Free(gChunkList);
  gChunkList = nullptr;
  freemem(w.drawCounts);
  w.drawCounts = nullptr;
  if (w.stream) StmPc_CloseTrack(w.stream);
  w.stream = 0;
  Stm_CloseTrack();
  w.lastChunk = -1;
  w.pendingMeta = nullptr;
  w.pendingChunk = -1;
  w.full = false;
  BW_ResetDetailPresets();
  if (BW_gPersist || gTrackSlices) BW_FreeCollections();
  Anim_FreeTrackScripts();
  BW_FreeArtResources(&BW_gArtRes);
}

int32_t BW_TrackLoaded() { return w.marker == kBW_Loaded && gChunkList && w.stream ? 1 : 0; }
FileHandle BW_StreamHandle() { return w.stream; }
int32_t BW_LastChunk() { return w.lastChunk; }

// Proves that each slice names a chunk present in the stream and that this chunk has a row for it.
// Rows count from the chunk's first slice: with first slice 40 and 8 rows, slices 40 to 47 pass
// and 48 fails. The reason is written to why only on failure. The stream must already be open.
bool BW_CheckTrack(char* why, int32_t size) {
  const int32_t chunks = Stm_ChunkCount(Stm_Handle());
  if (!gTrackSlices || gNumTrackSlices < 1) {
    std::snprintf(why, size_t(size), "no slice table");
    return false;
  }
  for (int32_t s = 0; s < gNumTrackSlices; s++) {
    const int32_t c = gTrackSlices[s].chunk;
    const TrackChunk* chunk = c < chunks ? Stm_ChunkByNumber(c) : nullptr;
    if (!chunk) {
      std::snprintf(why, size_t(size), "slice %d lies in chunk %d of %d", s, c, chunks);
      return false;
    }
    const TrackItem* rows = Stm_FindChunkItem(chunk, STM_SLICEROWS);
    const int32_t k = s - Stm_ChunkFirstSlice(chunk);
    if (!rows || k < 0 || k >= Stm_ItemCount(rows)) {
      std::snprintf(why, size_t(size), "chunk %d has no row for slice %d", c, s);
      return false;
    }
    const uint8_t* r = Stm_ItemRecords(rows) + kStmSliceRowSize * k;
    // Bytes 4 and 6 of a row hold slice links. With 300 slices a link of 299 passes and 300 is
    // refused.
    if (Stm_I16(r + 4) >= gNumTrackSlices || Stm_I16(r + 6) >= gNumTrackSlices) {
      std::snprintf(why, size_t(size), "slice %d links to a slice beyond %d", s, gNumTrackSlices - 1);
      return false;
    }
  }
  return true;
}

// ---- Chunk cache -----------------------------------------------------------------------------

int32_t BW_LoadChunk(int32_t n) {
  // The result is 1 on every path and does not tell whether the chunk was installed;
  // BW_ChunkResident does.
  if (w.full) {
    // Nothing could be installed: the request would come to nothing.
    w.pendingMeta = nullptr;
    w.pendingChunk = -1;
    return 1;
  }
  // A waiting request is installed first, because BW_RequestChunk refuses a new one while another
  // is pending.
  if (w.pendingMeta) BW_LoadChunkPending();
  if (BW_RequestChunk(n) == 0) BW_LoadChunkPending();
  return 1;
}

// Returns 0 when a meta chunk is now pending and -1 when there is nothing to install. The cache
// itself does not change until BW_LoadChunkPending runs.
int32_t BW_RequestChunk(int32_t n) {
  if (n == -1 || w.pendingMeta) return -1;
  // With a last chunk of 99, both 100 and -2 become 0, so the flag lookup below stays in range; -1
  // alone means no chunk and was turned away above.
  if (n < 0 || n > w.lastChunk || w.marker != kBW_Loaded) n = 0;
  if (!gChunkList || !w.stream) return -1;
  if (gChunkList->chunkFlags[n] & BW_RESIDENT) return -1;
  const int32_t m = Stm_MetaChunkOf(n);
  if (m < 0) return -1;
  w.pendingMeta = StmPc_MetaChunkAddress(w.stream, m);
  w.pendingChunk = w.pendingMeta ? n : -1;
  return w.pendingMeta ? 0 : -1;
}

// Requests the lowest-numbered chunk that is wanted but not resident, at most one a call.
// kBW_NoChunk means nothing is missing, while -1 from BW_RequestChunk means that the request was
// not taken.
int32_t BW_RequestNextChunk() {
  if (!gChunkList) return kBW_NoChunk;
  for (int32_t n = 0; n <= w.lastChunk; n++) {
    const uint8_t f = gChunkList->chunkFlags[n];
    if ((f & BW_WANTED) && !(f & BW_RESIDENT)) return BW_RequestChunk(n);
  }
  return kBW_NoChunk;
}

// Installs the chunks of the pending group that are not yet resident. The request is dropped at
// the end whatever happened, so the next one can be accepted; chunks that found no slot have to be
// asked for again.
void BW_LoadChunkPending() {
  const TrackMetaChunk* meta = w.pendingMeta;
  if (meta && gChunkList) {
    const int32_t count = Stm_MetaChunkSize(meta);
    for (int32_t k = 0; k < count; k++) {
      const TrackChunk* chunk = Stm_MetaChunkEntry(meta, k);
      const int32_t n = Stm_ChunkNumber(chunk);
      if (gChunkList->chunkFlags[n] & BW_RESIDENT) continue;
      const int32_t slot = BW_FindFreeSlot();
      if (slot < 0) {
        // From here on BW_FindFreeSlot answers -1 at once, so the rest of the group passes through
        // without searching the slots.
        w.full = true;
        continue;
      }
      ChunkSlot& s = gChunkList->slots[slot];
      s.chunk = chunk;
      s.geometry = Stm_ChunkGeometry(chunk);
      s.firstSlice = Stm_ChunkFirstSlice(chunk);
      s.shapes = Stm_FindChunkItem(chunk, STM_SHAPES);
      s.instances = Stm_FindChunkItem(chunk, STM_INSTANCES);
      s.instances19 = Stm_FindChunkItem(chunk, STM_INSTANCES19);
      s.instances18 = Stm_FindChunkItem(chunk, STM_INSTANCES18);
      s.sounds = Stm_FindChunkItem(chunk, STM_SOUNDS);
      s.item10 = Stm_FindChunkItem(chunk, STM_ITEM10);
      s.attributes = Stm_FindChunkItem(chunk, STM_POLYATTR);
      s.surfaces = Stm_FindChunkItem(chunk, STM_SURFACES);
      s.rows = Stm_FindChunkItem(chunk, STM_SLICEROWS);
      s.objects = Stm_FindChunkItem(chunk, STM_OBJECTS);
      s.lists[0] = Stm_GeometryPolygons(s.geometry);
      // The six polygon lists lie end to end, so each start is the previous one plus its length:
      // with 10 and 4 polygons in the first two, lists 1 and 2 start 10 and 14 records in.
      for (int32_t l = 1; l < 6; l++)
        s.lists[l] = s.lists[l - 1] + kStmPolygonSize * Stm_GeometryPolyCount(s.geometry, l - 1);
      // slotChunk and chunkSlot must stay inverse to each other; freeslot undoes both.
      gChunkList->slotChunk[slot] = int16_t(n);
      gChunkList->chunkSlot[n] = int16_t(slot);
      // The chunk asked for is the one made current. The others of its group become wanted and
      // resident, so the last pass of BW_FindFreeSlot may still take their slots.
      if (n == w.pendingChunk) gChunkList->chunkFlags[n] |= BW_CURRENT;
      gChunkList->chunkFlags[n] |= BW_WANTED | BW_RESIDENT;
      BW_ChunkNeighbourList(slot, chunk);
    }
  }
  w.pendingMeta = nullptr;
  w.pendingChunk = -1;
}

// Tries an empty slot, then one whose chunk is no longer wanted, then one whose chunk is wanted
// but not current. The slot returned is already unlinked and ready to fill. -1 means that every
// slot holds a current, wanted chunk or that w.full already says so.
int32_t BW_FindFreeSlot() {
  if (!gChunkList || w.full) return -1;
  ChunkList& c = *gChunkList;
  for (int32_t i = 0; i < kBW_Slots; i++)
    if (c.slotChunk[i] == -1) return i;
  // No slot is empty here, since the first pass would have returned it, so slotChunk[i] is a valid
  // index into the flags.
  for (int32_t i = 0; i < kBW_Slots; i++) {
    uint8_t& f = c.chunkFlags[c.slotChunk[i]];
    if ((f & BW_RESIDENT) && !(f & BW_WANTED)) {
      f &= uint8_t(~(BW_CURRENT | BW_RESIDENT));
      freeslot(i);
      return i;
    }
  }
  for (int32_t i = 0; i < kBW_Slots; i++) {
    uint8_t& f = c.chunkFlags[c.slotChunk[i]];
    if ((f & BW_RESIDENT) && !(f & BW_CURRENT)) {
      // Still wanted: a later streaming step asks for it again.
      f &= uint8_t(~BW_RESIDENT);
      freeslot(i);
      return i;
    }
  }
  return -1;
}

// The wanted marks must be set before this call: they choose the group to load and are then
// cleared down to BW_KEEPFLAGS. The request's result can be ignored, because pendingMeta shows
// whether there is work, including a request left from earlier.
void BW_StreamStep() {
  BW_RequestNextChunk();
  if (w.pendingMeta) BW_LoadChunkPending();
  BW_ClearFrameFlags();
}

void BW_ClearFrameFlags() {
  if (!gChunkList) return;
  for (uint8_t& f : gChunkList->chunkFlags) f &= BW_KEEPFLAGS;
  w.full = false;
}

// Copies the chunk's visible list into its slot, cut at kStmMaxVisible. Unused entries become -1,
// so nothing remains from the slot's previous chunk; a chunk without a list gets all -1.
void BW_ChunkNeighbourList(int32_t slot, const TrackChunk* chunk) {
  if (!gChunkList || slot < 0 || slot >= kBW_Slots) return;
  int16_t* list = gChunkList->slots[slot].visible;
  int32_t count = 0;
  if (const TrackItem* item = Stm_FindChunkItem(chunk, STM_VISIBLE)) {
    count = std::min(Stm_ItemCount(item), kStmMaxVisible);
    const uint8_t* r = Stm_ItemRecords(item);
    for (int32_t i = 0; i < count; i++) list[i] = int16_t(Stm_I16(r + 2 * i));
  }
  for (int32_t i = count; i < kStmMaxVisible; i++) list[i] = -1;
}

int32_t BW_PendingChunk() { return w.pendingChunk; }
int32_t BW_CacheFull() { return gChunkList && w.full ? 1 : 0; }

// The range test uses the size of the flag array, so a number beyond the track's last chunk is
// merely reported as not resident.
int32_t BW_ChunkResident(int32_t n) {
  return gChunkList && n >= 0 && n < kBW_Chunks && (gChunkList->chunkFlags[n] & BW_RESIDENT) ? 1 : 0;
}

// ---- Draw counts and distances ---------------------------------------------------------------

void BW_LoadDrawCounts() {
  freemem(w.drawCounts);
  w.drawCounts = nullptr;
  // At least one slice is assumed, so the fallback table has a size above zero even without a
  // slice table.
  const int32_t n = std::max(gNumTrackSlices, 1);
  const char* name = BW_TrackFileName(".dis");
  if (auto* p = static_cast<uint8_t*>(loadfile0(name, 0))) {
    // A table shorter than two counts a slice would be read past its end.
    if (getmemsize(p) >= 2 * n) {
      w.drawCounts = p;
      return;
    }
    debugprintf(nullptr, 1, "[BW] %s: %d bytes, %d expected; all counts 100\n", name, int(getmemsize(p)), 2 * n);
    freemem(p);
  }
  // If this allocation fails too, the pointer stays null and BW_ViewDrawDistance answers with
  // kStmMaxVisible.
  w.drawCounts = static_cast<uint8_t*>(allocmem("BWDistFront", 2 * n, defmemflags));
  if (w.drawCounts) std::memset(w.drawCounts, 100, size_t(2 * n));
}

int32_t BW_ViewDrawDistance(const BW_View* view) {
  if (!w.drawCounts || !gTrackSlices || !view) return kStmMaxVisible;
  const int32_t s = BW_WrapSlice(BW_gViewSlice);
  const int8_t* f = gTrackSlices[s].forward;
  // Only the sign matters, so the scale of the forward vector plays no part; 64-bit products keep
  // the sum from overflowing. With 300 slices, slice 20 uses entry 20 when looking along the track
  // and entry 320 when looking back or exactly sideways.
  const int64_t dot =
      int64_t(view->direction.x) * f[0] + int64_t(view->direction.y) * f[1] + int64_t(view->direction.z) * f[2];
  const int32_t count = dot > 0 ? w.drawCounts[s] : w.drawCounts[gNumTrackSlices + s];
  return std::min(count, kStmMaxVisible);
}

// Squared distance in x and z only; height is ignored. The shifts leave four times the square in
// whole units: 10 units apart gives 160, squared 25600, shifted to 400. Differences are taken in
// 64 bits, so far-apart points do not overflow.
int64_t BW_DistanceSq(const FixVec& a, const FixVec& b) {
  const int64_t dz = (int64_t(a.z) - b.z) >> 12, dx = (int64_t(a.x) - b.x) >> 12;
  return ((dz * dz) >> 6) + ((dx * dx) >> 6);
}

// Puts a radius on the scale of BW_DistanceSq, so the two compare directly without a square root:
// 10 units also gives 400.
int64_t BW_RadiusMeasure(Fixed r) {
  const int64_t q = int64_t(r) >> 12;
  return (q * q) >> 6;
}

// The caller owns the block and releases it with gfree. The size is 0 until the whole file has
// been read, so it stays 0 on every failure; an empty or absent file gives null.
void* Krvl_loadfileadr(const char* name, int32_t* size) {
  if (size) *size = 0;
  const int32_t n = filesize(name);
  if (n <= 0) return nullptr;
  void* p = galloc(n);
  if (!p) {
    abortfile = __FILE__;
    abortline = __LINE__;
    abortmessage("Krvl_loadfileadr mem error: %s\n", name);
    return nullptr;
  }
  if (!loadfileadr(name, p, n)) {
    gfree(p);
    return nullptr;
  }
  if (size) *size = n;
  return p;
}

// ---- Detail presets and view distance -------------------------------------------------------

void BW_ResetDetailPresets() {
  BW_gPresetCount = 0;
  BW_gPresetMarker = kBW_Loaded;
  for (BW_DetailPreset& p : BW_gPresets) p.stopIndex = -1;
}

int32_t BW_AddDetailPreset(int32_t mode, int32_t mark, int32_t* viewRecord, BW_TextureEntry* table) {
  if (BW_gPresetCount >= kBW_Presets) return -1;
  const int32_t k = BW_gPresetCount++;
  BW_DetailPreset& p = BW_gPresets[k];
  p = BW_DetailPreset{};
  // An unknown mode takes the values of mode 0 but leaves viewRecord unwritten.
  const bool known = mode >= 0 && mode < 4;
  const PresetMode& m = kModes[known ? mode : 0];
  p.mark = mark;
  BW_InitTracker(0, &p.tracker);
  p.rendererFlag = 1;
  p.viewChunk = -1;
  p.viewSlot = -1;
  p.stopIndex = -1;
  p.prevStopIndex = -1;
  p.viewRecord = viewRecord;
  p.textureTable = table;
  p.rendererValue = -5 * kFixOne;
  p.rendererDistance = m.rendererDistance;
  p.drawDistance = m.drawDistance;
  p.nearRadius = m.nearRadius;
  p.farRadius = m.farRadius;
  p.budget = m.budget;
  p.chunkLimit = m.chunkLimit;
  p.index = k;
  if (known && viewRecord) {
    viewRecord[0] = m.word0;
    viewRecord[1] = m.word1;
  }
  return k;
}

void BW_SelectDetailLevel(int32_t k) {
  if (k < 0 || k >= kBW_Presets) return;
  // Preset k takes over the slice of preset 0 when the current view is a mirror. The test reads
  // BW_gRenderView, which is why BW_BeginView sets that before calling here.
  if (BW_gRenderView && BW_gRenderView->kind == BW_VIEW_MIRROR)
    BW_gPresets[k].tracker.slice = BW_gPresets[0].tracker.slice;
  BW_gCurrentPreset = k;
  BW_gCurrentTextures = BW_gPresets[k].textureTable;
}

// Scales from the full distances rather than the present ones, so repeated calls do not shrink
// them further. Level 1 is about 0.55, taking 500 to just under 275; level 2 is about 0.4, giving
// just under 200. Outside split screen, preset 1 keeps its mode's values.
void BW_ApplyViewDistance() {
  const Fixed f = kViewFactors[std::clamp(w.viewLevel, 0, 2)];
  if (GameSetup_gData.commMode == GameSetup_kSplitScreen) {
    for (int32_t k = 0; k < 2; k++) {
      BW_gPresets[k].drawDistance = fixmul(440 * kFixOne, f);
      BW_gPresets[k].nearRadius = fixmul(60 * kFixOne, f);
      BW_gPresets[k].farRadius = fixmul(92 * kFixOne, f);
    }
  } else {
    BW_gPresets[0].drawDistance = fixmul(500 * kFixOne, f);
    BW_gPresets[0].nearRadius = fixmul(110 * kFixOne, f);
    BW_gPresets[0].farRadius = fixmul(150 * kFixOne, f);
  }
}

void BW_CycleViewDistance() {
  w.viewLevel = (w.viewLevel + 1) % 3;
  BW_ApplyViewDistance();
}

int32_t BW_GetViewDistance() { return w.viewLevel; }

// Only stores the level; the presets follow at the next BW_ApplyViewDistance.
void BW_SetViewDistance(int32_t level) { w.viewLevel = std::clamp(level, 0, 2); }

// Returns 1 where drawing should stop at chunk index i, given the running total. Once found, the
// stop stays at that index although the total varies, so the cut does not jump about from pass to
// pass.
int32_t BW_ChunkBudgetStop(int32_t i, int32_t total) {
  BW_DetailPreset& p = BW_gPresets[BW_gCurrentPreset];
  if (p.stopIndex == -1) {
    // After a change of chunk the new stop may lie at most one index before the old one. With
    // budget 2000 and an old stop of 12, a total of 2100 at index 9 does not stop, but at index 11
    // it does.
    if (total < p.budget || i < p.prevStopIndex - 1) return 0;
    p.stopIndex = i;
    return 1;
  }
  if (i != p.stopIndex) return 0;
  // A total 500 or more over budget at the stop forgets it, so the next pass searches afresh
  // without a lower limit; this pass still stops here.
  if (total >= p.budget + 500) {
    p.stopIndex = -1;
    p.prevStopIndex = -1;
  }
  return 1;
}

// Must run before BW_MarkViewChunks for the same preset, which reads the viewChunk set here.
void BW_BeginView(const BW_View* view, int32_t k) {
  if (k < 0 || k >= kBW_Presets || !view) return;
  BW_gRenderView = view;
  BW_SelectDetailLevel(k);
  BW_DetailPreset& p = BW_gPresets[k];
  // Taken before the update below, so BW_ViewDrawDistance works from the tracker's slice as it
  // stood before this call moved it.
  BW_gViewSlice = p.tracker.slice;
  BW_UpdateTracker(view->position, &p.tracker, 1);
  p.viewSlot = p.tracker.slot;
  if (p.tracker.chunk != p.viewChunk) {
    p.viewChunk = p.tracker.chunk;
    // The old stop becomes the lower limit for the search in the new chunk. If there was none, -1
    // is carried over and sets no limit.
    p.prevStopIndex = p.stopIndex;
    p.stopIndex = -1;
  }
}

void BW_MarkViewChunks(int32_t k) {
  if (!gChunkList || k < 0 || k >= BW_gPresetCount) return;
  const BW_DetailPreset& p = BW_gPresets[k];
  const TrackItem* item = Stm_FindChunkItem(Stm_ChunkByNumber(p.viewChunk), STM_VISIBLE);
  if (!item) return;
  // The preset's limit takes entries from the front of the list: with a limit of 24 and 40
  // entries, the first 24 are marked.
  const int32_t count = std::min(Stm_ItemCount(item), p.chunkLimit);
  for (int32_t i = 0; i < count; i++) {
    const int32_t v = Stm_I16(Stm_ItemRecords(item) + 2 * i);
    if (v >= 0 && v < kBW_Chunks) gChunkList->chunkFlags[v] |= uint8_t(p.mark | BW_WANTED);
  }
}

// ---- Object states, allocation, object geometry ----------------------------------------------

void BW_ResetObjectStates() {
  for (BW_ObjectState& s : gObjectStates) s = {255, 0, 0};
}

void* BW_Alloc(const char*, int32_t size) {
  void* p = galloc(size);
  if (!p) {
    abortfile = __FILE__;
    abortline = __LINE__;
    abortmessage("malloc returned NULL: size:%d\n", int(size));
    return nullptr;
  }
  // A running sum of all sizes handed out; BW_Free does not lower it.
  w.allocTotal += size;
  return p;
}

void BW_Free(void* block) {
  if (block) gfree(block);
}

int32_t BW_AllocTotal() { return w.allocTotal; }

// Reserves room for n ViewVertex records in the render list, not through BW_Alloc. The frame
// counter rises only when the space was granted; zero, a negative n or a failed reserve gives
// null.
void* BW_AllocPolyRecords(int32_t n) {
  if (n <= 0) return nullptr;
  void* p = nullptr;
  if (!RenderList_Reserve(&p, int32_t(sizeof(ViewVertex)) * n)) return nullptr;
  BW_gFramePolyRecords += n;
  return p;
}

void BW_EmitObject(const BW_View* view, const FixMatrix& viewMatrix, int32_t n, const FixVec& position,
                   const void* vertices, void* out) {
  if (!view) return;
  const FixVec rel = {wrapsub(position.x, view->position.x), wrapsub(position.y, view->position.y),
                      wrapsub(position.z, view->position.z)};
  FixVec t;
  // The object's offset from the viewer is turned into view space once and then serves all its
  // vertices as their translation.
  Geom_RotateVector(rel, viewMatrix, &t);
  Geom_EmitVertices(viewMatrix, t, n, vertices, out);
}

void BW_EmitRotatedObject(const BW_View* view, const FixMatrix& viewMatrix, const FixMatrix& rotation, int32_t n,
                          const FixVec& position, const void* vertices, void* out) {
  if (!view) return;
  const FixVec rel = {wrapsub(position.x, view->position.x), wrapsub(position.y, view->position.y),
                      wrapsub(position.z, view->position.z)};
  FixVec t;
  Geom_RotateVector(rel, viewMatrix, &t);
  FixMatrix m;
  // The vertices get the object's rotation combined with the view's, while the offset above uses
  // the view matrix alone: the object turns about its own origin, not about the viewer.
  fixmatmul(rotation, viewMatrix, m);
  Geom_EmitVertices(m, t, n, vertices, out);
}

// Multiplies a turn by -a about y, a quarter turn about x and a turn by b about y, in that order;
// rotations do not commute, so the order matters.
void BW_ObjectFacingMatrix(Angle16 a, Angle16 b, FixMatrix* out) {
  FixMatrix ya, x, yb, t;
  fixmatroty(ya, wrapneg(a));
  fixmatrotx(x, 0x4000);
  fixmatroty(yb, b);
  fixmatmul(ya, x, t);
  fixmatmul(t, yb, *out);
}

// m is both input and result: it is multiplied by a turn of -a before it and h2 after it. The
// angle a runs from h2 at t = 0 to h1 at t = 1; halfway between 0x1000 and 0x2000 it is 0x1800.
void BW_ObjectBillboardMatrix(Fixed t, Angle16 h1, Angle16 h2, FixMatrix* m) {
  const Angle16 a = wrapadd(fixmul(kFixOne - t, h2), fixmul(t, h1));
  FixMatrix ya, yb, r;
  fixmatroty(ya, wrapneg(a));
  fixmatroty(yb, h2);
  fixmatmul(ya, *m, r);
  fixmatmul(r, yb, *m);
}

uint8_t BW_ObjectHeading(const FixVec points[2]) {
  const Angle16 a = fixatan2(wrapsub(points[1].x, points[0].x), wrapsub(points[1].z, points[0].z));
  // Subtracts a quarter turn and keeps the high byte, giving 256 steps a turn. An angle of 0x6000
  // becomes 32; an angle of 0 goes negative and wraps to 192.
  return uint8_t(sar(a - 0x4000, 8));
}

void BW_RaceStartHook() {}
void BW_RaceStartHook2() {}
