#include "game/braxel/raceview.h"

#include "frontend/common/front.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "game/common/bworld.h"
#include "game/common/gamesetup.h"
#include "game/common/pausemenu.h"
#include "game/common/race.h"
#include "lib/gfx/gfxinit.h"
#include "lib/gfx/imagewin.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "lib/sys/timer.h"
#include "lib/sys/window.h"
#include "platform/window.h"

void* RaceView_gEffectsArt = nullptr;
int32_t Cam_gCameraOnly = 0;
int32_t Cam_gLookBehind[2] = {0, 0};
int32_t Cam_gPausedTurn = 0;
int32_t Cam_gPausedManual = 0;
int32_t Draw_gHorizonOn = 1;
int32_t RaceView_gFrames = 0;

namespace {
// The frame's render-list arena, held from the end of a race load to the
// race's end.
void* g_renderlist = nullptr;
int32_t g_renderlistsize = 0;
}  // namespace

void Mem_RecordLargestFree() { Front_gStatsTable[Front_kStatLargestFree] = largestfreemem(); }

void RaceView_InitProgram() {}
void RaceView_Shutdown() {}
void RaceView_FreeRace() {
  if (g_renderlist) Platform_FreeRenderBuffer(g_renderlist);
  g_renderlist = nullptr;
  g_renderlistsize = 0;
}

void RaceView_LoadRace() {}

namespace {
int32_t g_viewsize = 0;  // the set-up's view size index, changed by the view-size keys
}

void RaceView_BeginRace() {
  // The race's display choices are the set-up's; the race end saves them
  // back as they are then.
  g_viewsize = GameSetup_gData.WINDOWSIZE;
  Draw_gHorizonOn = GameSetup_gData.HORIZONDISPLAY ? 1 : 0;
  BRAXEL_setstate(BRAXEL_kStateBackground, 0);
  if (!g_renderlist) g_renderlist = Platform_AllocRenderBuffer(&g_renderlistsize);
}
void RaceView_ResetRace() {}

namespace {
int32_t g_menuopen = 0;
}

// No pictures yet: a frame draws nothing, but the pause menu is opened on
// the first paused frame and closed with the pause, and the frame's
// streaming step runs (it brings in a wanted chunk and clears the frame's
// chunk marks), as they will with pictures.
void RaceView_RenderFrame(int32_t paused) {
  RaceView_gFrames += 1;
  BW_StreamStep();
  if (paused && !g_menuopen) {
    MinFront_OpenPauseMenu();
    g_menuopen = 1;
  } else if (!paused && g_menuopen) {
    MinFront_ClosePauseMenu();
    g_menuopen = 0;
  }
  if (paused && !Race_MenuHidden) MinFront_DrawPauseMenu();
}
void RaceView_ToggleDebugView() {}

void Cam_ResetCameras() {}
void Cam_UpdateCameras() {}
void Cam_CycleMode(int32_t) {}
void Cam_SetMode(int32_t, int32_t) {}
void Cam_SetTilt(int32_t, int32_t) {}
void Cam_PlaceTrackSideCamera(int32_t) {}

void Horizon_Init() {}
void Horizon_Kill() {}
void Hrz_ReadHorizonData() {}
void Hrz_ToggleHorizon() { Draw_gHorizonOn = !Draw_gHorizonOn; }
void Palette_InitRace() {}

void Hud_OpenHudArchive() {}
void Hud_FreeHudArchive() {}
void Hud_BuildMapOutline() {}
void Hud_DrawText(const char*, int32_t, int32_t) {}
void Hud_ReplayPanel() {}
const char* DashHUD_GetText(int32_t) { return ""; }
void DashHUD_ToggleMap(int32_t) {}
void DashHUD_ToggleRearView() {}
void DashHUD_PauseRefresh() {}
void DashHUD_SaveConfig() {}

void Draw_ToggleWeather(int32_t) {}
void Draw_ToggleCarDetail() {}
void Draw_BeginOverlay() { BRAXEL_sync(0); BRAXEL_window(BRAXEL_kBackBuffer); }
void Draw_SetBackgroundColour() { BRAXEL_setstate(BRAXEL_kStateBackground, 0); }
int32_t Draw_GetViewSizeIndex() { return g_viewsize; }

void Texture_UploadSwapBuffer(int32_t) {}
void R3DCar_InitModelCache() {}
void R3DCar_ResetCounters() {}
void R3DCar_FreeModels() {}
void CarIO_AllocPixMaps() {}
void CarIO_FreePixMaps() {}
void Clip_InitReciprocalTable() {}
// No Glide extension library is ever loaded in this system.
void Glide_FreeExtensions() {}
