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
int32_t RaceView_gGraphicsUp = 0;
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

namespace {

// Runs the driver's idle operation once per timer tick.
int driveridletask(int32_t, int32_t) {
  if (auto fn = reinterpret_cast<BraxelVoidFn>(BRAXEL_idleslot())) fn();
  return 0;
}

}  // namespace

int32_t initgraphics(int32_t width, int32_t height, int32_t bits) {
  if (!lowmemadr) {
    ABORTMSG("initgraphics - INITMEMMAN REQUIRED BEFORE INITGRAPHICS\n");
    return 0;
  }
  if (width == 0 || height == 0) width = 640, height = 480;
  if (width == -1 || height == -1) width = 1024, height = 768;
  if (bits == 0 || bits == 15 || bits == -1) bits = 16;
  setscreensize(width, height, bits);
  selectdriver(1);
  if (!RaceView_gGraphicsUp) {
    // Without a bound driver nothing draws into the window: a plain one
    // does, and the 3D libraries stay unloaded.
    bool bound = false;
    for (BraxelOp op : driverslots) bound = bound || op;
    plat::window_set_gl_capable(bound);
    // Bit 0 of the display options is full screen; the driver is told
    // whether the game runs in a window.
    const int32_t windowed = (displayflags & 1) ? 0 : 1;
    if (!openmainwindow(640, 480, windowed ? 0 : 1)) return 0;
    BRAXEL_setstate(BRAXEL_kStateWindowed, windowed);
    // The 2D library draws on the screen through these records (the pause
    // and exit boxes): the front and the back page.
    initvideowindow(BRAXEL_kFrontBuffer, nullptr, &screenwindow);
    initvideowindow(BRAXEL_kBackBuffer, nullptr, &screenwindow2);
    if (BRAXEL_idleslot()) addsystemtask(driveridletask, 1, 0);
  }
  RaceView_gGraphicsUp = 1;
  return 1;
}

void closegraphics() {
  if (!RaceView_gGraphicsUp) return;
  removesystemtask(driveridletask);
  RaceView_gGraphicsUp = 0;
}
