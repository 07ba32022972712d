#include "game/braxel/trackrender.h"

#include <cstring>

#include "game/braxel/renderlist.h"
#include "lib/gfx/shapes.h"

namespace {

struct TextureState {
  uint8_t ring[kTexture_HeaderRing][kTexture_HeaderBytes];
  int32_t next;
  const uint8_t* expansionPalette;
};
TextureState tex;

int32_t fogTrack = -1;
int32_t fogTable = -1;

}  // namespace

tPixMap Texture_gShadow = {nullptr, {0, 1, 2, 3}, 0, 0};

intptr_t Texture_NoLoadHook(intptr_t flag, void*, intptr_t) { return flag; }

void Texture_SetExpansionPalette(const uint8_t* palette) { tex.expansionPalette = palette; }
const uint8_t* Texture_ExpansionPalette() { return tex.expansionPalette; }

BraxelTexture Texture_CreateFromShape(void* shapeFile, const void* shape, intptr_t, tPixMap* record) {
  if (!record) return 0;
  if (shapeFile) shape = findshape(static_cast<ShapeFile*>(shapeFile), shape);
  record->shape = nullptr;
  for (int32_t c = 0; c < 4; c++) record->corner[c] = c;
  record->texture = 0;
  record->transparent = 0;
  if (!shape) return 0;
  // The shape file may go once its textures are made: the record keeps a
  // copy of the header. Only the 16 bytes every shape has are copied.
  uint8_t* copy = tex.ring[tex.next];
  tex.next = (tex.next + 1) % kTexture_HeaderRing;
  std::memset(copy, 0, kTexture_HeaderBytes);
  std::memcpy(copy, shape, sizeof(ShapeHeader));
  record->shape = copy;
  return record->texture;
}

void Texture_RotateShapeRect(const tPixMap* source, int32_t type, tPixMap* destination) {
  const tPixMap s = *source;
  const int32_t* c = s.corner;
  // The source corner each drawing corner takes, per rotation type.
  static constexpr int32_t kOrder[5][4] = {
      {1, 0, 3, 2}, {3, 2, 1, 0}, {3, 0, 1, 2}, {2, 3, 0, 1}, {1, 2, 3, 0},
  };
  static constexpr int32_t kReversed[5][4] = {
      {1, 0, 3, 2}, {3, 2, 1, 0}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2},
  };
  *destination = s;
  if (type < 0 || type > 4) return;
  // A flipped record (corner 1 before corner 0) turns the other way.
  const int32_t(&order)[4] = (type == 2 || type == 4) && c[1] < c[0] ? kReversed[type] : kOrder[type];
  for (int32_t k = 0; k < 4; k++) destination->corner[k] = c[order[k]];
}

void Hrz_GetHorizonPixMap(BW_ArtResources*) {}

void Fog_InitTrack(int32_t track) {
  fogTrack = track;
  fogTable = -1;
}
int32_t Fog_Track() { return fogTrack; }
int32_t Fog_CurrentTable() { return fogTable; }



void BW_ViewSetup(const RenderView&) {}
void BW_RenderWorld(const RenderView&) {}
void Strip_DrawView(const RenderView&) {}
void Fog_SetForView(int32_t) {}
RenderNodeList Sky_BuildList(const RenderView&) { return {nullptr, nullptr}; }
void Sky_CycleStep() {}
void Sky_ResetCycle() {}
RenderNodeList Weather_BuildList(const RenderView&) { return {nullptr, nullptr}; }
void Weather_Reset() {}
