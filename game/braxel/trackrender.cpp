#include "game/braxel/trackrender.h"

#include "game/braxel/renderlist.h"

namespace {

int32_t fogTrack = -1;
int32_t fogTable = -1;

}  // namespace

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
