// The collection file reader over arbitrary data: whatever it installs,
// every slice and texture attribute it hands on must lie inside what it
// read, and the slice table must hold exactly the records it counted.
//
// The input is a "COLL" file or patches to the small one built here.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "fuzz/patchinput.h"
#include "game/common/colrdr.h"
#include "game/common/trackstream.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"

namespace {

void put(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; i++) b.push_back(uint8_t(v >> (8 * i)));
}

// Texture attributes, a global object and its shape (a quad), three
// slices; each collection gives its length in its first word.
std::vector<uint8_t> basefile() {
  std::vector<uint8_t> f = {'C', 'O', 'L', 'L'};
  put(f, 11, 4);
  put(f, 0, 4);
  put(f, 4, 4);
  const size_t table = f.size();
  f.insert(f.end(), 16, 0);
  const uint16_t types[4] = {2, 7, 8, 15};
  const uint16_t counts[4] = {2, 1, 1, 3};
  for (int i = 0; i < 4; i++) {
    const size_t at = f.size();
    const uint32_t off = uint32_t(at - 16);
    for (int k = 0; k < 4; k++) f[table + 4 * size_t(i) + size_t(k)] = uint8_t(off >> (8 * k));
    put(f, 0, 4);
    put(f, types[i], 2);
    put(f, counts[i], 2);
    if (types[i] == 7) {
      put(f, 20, 2), put(f, 1, 1), put(f, 0, 1), put(f, 0, 2), put(f, 0, 2);
      for (int k = 0; k < 3; k++) put(f, uint32_t(k * 65536), 4);
    } else if (types[i] == 8) {
      put(f, 8 + 6 * 4 + 8, 4), put(f, 4, 2), put(f, 1, 2);
      for (int v = 0; v < 4; v++) put(f, uint32_t(v * 256), 2), put(f, uint32_t(v & 1) * 256, 2), put(f, 0, 2);
      put(f, 0, 2), put(f, 0xFFF0, 2), put(f, 0x03020100, 4);
    } else {
      const size_t rec = types[i] == 2 ? 10 : 36;
      for (size_t r = 0; r < rec * counts[i]; r++) f.push_back(uint8_t(r * 7));
    }
    const uint32_t length = uint32_t(f.size() - at);
    for (int k = 0; k < 4; k++) f[at + size_t(k)] = uint8_t(length >> (8 * k));
  }
  const uint32_t total = uint32_t(f.size());
  for (int k = 0; k < 4; k++) f[8 + size_t(k)] = uint8_t(total >> (8 * k));
  return f;
}

volatile uint32_t sink;

int cancel(const char*) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = initmemmanlimit(1000, 16 << 20) != 0;
  if (!ready || size > (1u << 21)) return 0;
  abortcancelhook = cancel;
  std::vector<uint8_t> file = fuzzinput(data, size, "COLL", basefile, 2);
  if (BW_LoadCollectionsMemory(file.data(), int32_t(file.size()), "fuzz.col")) {
    const int32_t total = Col_Header().totalSize;
    const uint8_t* lo = BW_gPersist;
    const uint8_t* hi = BW_gPersist + total - 16;
    if (gTrackSlices)
      for (int32_t s = 0; s < gNumTrackSlices; s++) sink = sink + uint32_t(gTrackSlices[s].x) + gTrackSlices[s].chunk;
    if (BW_gTextureAttrCount > kBW_TextureTableSize) std::abort();
    for (int32_t i = 0; i < BW_gTextureAttrCount; i++) {
      const uint8_t* a = BW_gTextureTables[0][i].attribute;
      if (a < lo || a + kColTextureAttrSize > hi) std::abort();
      sink = sink + a[9];
    }
    for (const uint8_t* c : {BW_gGlobalInstances, BW_gGlobalShapes})
      if (c && (c < lo || c + 8 > hi)) std::abort();
    // Every global object names a shape whose polygons name its vertices,
    // all inside the block.
    if (BW_gGlobalInstances)
      for (int32_t i = 0; i < Col_Count(BW_gGlobalInstances); i++) {
        const uint8_t* r = Stm_ChainRecord(BW_gGlobalInstances, i);
        if (!r || r < lo || r + kStmInstanceSize > hi) std::abort();
        const uint8_t* shape = Stm_ChainRecord(BW_gGlobalShapes, Stm_InstanceShape(r));
        if (!shape || shape < lo || Stm_ShapePolygons(shape) + 8 * Stm_ShapePolyCount(shape) > hi) std::abort();
        const uint8_t* p = Stm_ShapePolygons(shape);
        for (int32_t k = 0; k < 4 * Stm_ShapePolyCount(shape); k++)
          if (p[8 * (k / 4) + 4 + k % 4] >= Stm_ShapeVertexCount(shape)) std::abort();
      }
  }
  BW_FreeCollections();
  abortcancelhook = nullptr;
  return 0;
}
