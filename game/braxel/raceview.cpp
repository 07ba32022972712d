#include "game/braxel/raceview.h"

#include "frontend/common/front.h"
#include "game/braxel/carrender.h"
#include "game/braxel/particle.h"
#include "game/braxel/skidmark.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "game/braxel/trackrender.h"
#include "game/common/bworld.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/pausemenu.h"
#include "game/common/race.h"
#include "game/common/simqueue.h"
#include "game/pc/loading.h"
#include "lib/gfx/gfxinit.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/raster.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "lib/sys/timer.h"
#include "lib/sys/window.h"
#include "platform/window.h"

void* RaceView_gEffectsArt = nullptr;
int32_t RaceView_gFrames = 0;

int32_t RaceView_gPausedFrame = 0;
int32_t RaceView_gDebugView = 0;

void Mem_RecordLargestFree() { Front_gStatsTable[Front_kStatLargestFree] = largestfreemem(); }

// ---- Life of the render layer ------------------------------------------------------

// The graphics library's reciprocal table, then the packet handlers.
void Draw_InitLibRender() {
  initreciptbl();
  Draw_InitPrimHandlers();
}

void RaceView_InitProgram() { Draw_InitLibRender(); }
void RaceView_Shutdown() {}

void RaceView_FreeRace() {
  if (void* block = RenderList_ArenaBlock()) Platform_FreeRenderBuffer(block);
  RenderList_UseArena(nullptr, 0);
  gViewList = {nullptr, nullptr};
  // The cameras forget the race's cars, which go with it.
  for (CamContext& c : gCamContexts) c.followed = c.shown = nullptr;
  DashHUD_Free();
  Texture_FreeRace();
  SkidMark_Free();
  WheelFx_FreeHook();
  Risk_Free();
}

void RaceView_LoadRace() {
  Draw_InitRenderingLoop();
  Texture_LoadRace();
  Particle_Reset();
  SkidMark_Init();
  WheelFx_Reset();
  DashHUD_Init();
  DashHUD_SelectDash();
  Loading_Progress(3);
  Hrz_LoadLanguageTexture();
  Hrz_ResetSkyCycle();
  Weather_Init();
  Risk_Alloc();
}

void RaceView_BeginRace() {
  // The race's display choices are the set-up's; the race end saves them
  // back as they are then.
  Draw_gHorizonOn = GameSetup_gData.HORIZONDISPLAY ? 1 : 0;
  Draw_SetBackgroundColour();
  RaceView_gPausedFrame = 0;
  // A texture the executor selected in an earlier race may be gone.
  Draw_ForgetTexture();
  if (!RenderList_ArenaBlock()) RenderList_InitArena();
}

void RaceView_ResetRace() {
  SkidMark_Reset();
  Particle_Reset();
  WheelFx_Reset();
  Hrz_ResetSkyCycle();
  Weather_Init();
}

void RaceView_ToggleDebugView() {
  if (Input_DebugKey(0, 1)) RaceView_gDebugView = !RaceView_gDebugView;
}

// ---- The frame ---------------------------------------------------------------------

namespace {

// The frame drawn last time is shown as this one begins; the paused frame
// was shown at once, so nothing is flushed or flipped after it.
void beginFrame3D(int32_t present, int32_t flush) {
  Draw_UpdateViewShifts();
  BRAXEL_window(BRAXEL_kBackBuffer);
  if (flush) BRAXEL_flushwindow();
  if (present) BRAXEL_pageflip();
  BRAXEL_window(BRAXEL_kBackBuffer);
  Hrz_CycleSkyColour();
  BRAXEL_clearwindow();
}

void beginFrame(int32_t pausedFrame) {
  BW_StreamStep();
  Particle_Update();
  beginFrame3D(!pausedFrame, !pausedFrame);
}

void presentNow() {
  BRAXEL_clip(0, 0, 640, 480);
  BRAXEL_flushwindow();
  BRAXEL_pageflip();
}

// The viewport packet of the rear-view mirror: it clips to the rear panel
// and clears it before the mirror's scene.
void pushMirrorViewport() {
  void* room = nullptr;
  if (!RenderList_HasRoom(&room)) return;
  PrimViewport* p = RenderList_NewPacket<PrimViewport>(Prim_kViewport);
  if (!p) return;
  p->clear = 1;
  p->x0 = 486, p->y0 = 40, p->x1 = 150, p->y1 = 70;
  gViewList = RenderList_Concat(RenderList_Single(p), gViewList);
}

}  // namespace

int32_t RaceView_PlanViews(int32_t split, int32_t pausedFrame, int32_t debugView, int32_t rearSwitch,
                           int32_t mirrorShown, RaceViewPlan out[5]) {
  int32_t n = 0;
  if (split) {
    out[n++] = {0, 0};
    out[n++] = {0, 1};
    if (!pausedFrame) {
      out[n++] = {2, 0};
      out[n++] = {3, 0};
      out[n++] = {3, 1};
    }
    return n;
  }
  out[n++] = {0, 0};
  if (!pausedFrame) {
    if (!debugView && rearSwitch && mirrorShown) out[n++] = {1, 0};
    out[n++] = {2, 0};
    out[n++] = {3, 0};
  }
  return n;
}

void RaceView_RenderFrame(int32_t paused) {
  beginFrame(RaceView_gPausedFrame);
  RaceViewPlan plan[5];
  const int32_t n = RaceView_PlanViews(Draw_SplitScreen(), RaceView_gPausedFrame, RaceView_gDebugView,
                                       DashHUD_RearViewOn(), RaceView_gPausedFrame ? 0 : Cam_ShowsRearMirror(0), plan);
  for (int32_t i = 0; i < n; i++) RaceView_DrawView(plan[i].kind, plan[i].row, 0, 0, 0);
  if (paused) {
    if (!RaceView_gPausedFrame) {
      RaceView_gPausedFrame = 1;
      Platform_SwapInPauseArt();
      Draw_ForgetTexture();  // the upload changed the driver's texture
      MinFront_OpenPauseMenu();
    }
    Draw_BeginOverlay();
    if (!Race_MenuHidden) MinFront_DrawPauseMenu();
  }
  BRAXEL_clip(0, 0, 640, 480);
  RaceView_gFrames += 1;
  if (paused) {
    presentNow();
    return;
  }
  if (RaceView_gPausedFrame) {
    RaceView_gPausedFrame = 0;
    MinFront_ClosePauseMenu();
    Draw_gLayoutRefresh = 1;
    Platform_SwapOutPauseArt();
    Draw_ForgetTexture();
  }
}

void RaceView_DrawView(int32_t kind, int32_t row, int32_t offsetX, int32_t offsetY, int32_t third) {
  RenderList_Rewind();
  RenderList_ResetScratch();  // its nodes were in the arena just reused
  RaceView_gView = {kind, row, {}, offsetX, offsetY, third};
  RenderView& view = RaceView_gView;
  gViewList = {nullptr, nullptr};
  Cam_ViewStep(0, view);
  switch (kind) {
    case 2:
      gViewList = DashHUD_BuildHudList(view);
      break;
    case 3:
      gViewList = DashHUD_BuildMapList(row);
      break;
    case 0:
    case 1:
      BW_ViewSetup(view);
      RaceView_BuildScene(kind);
      break;
    default:
      break;
  }
  Cam_ViewStep(2, view);
  Draw_SubmitView(view, gViewList);
}

void RaceView_FlushBuckets() {
  RenderNodeList sorted;
  Risk_Link(&sorted);
  gViewList = RenderList_Concat(gViewList, sorted);
  Risk_Clear();
}

void RaceView_BuildScene(int32_t kind) {
  RenderView& view = RaceView_gView;
  Risk_Clear();
  // A view no camera has placed shows nothing of the world: every
  // projection of it would be degenerate.
  if (!Cam_FramePlaced(view.camera)) return;
  BW_RenderWorld(view);
  RaceView_FlushBuckets();
  Strip_Flush();
  RaceView_FlushBuckets();
  SkidMark_BuildList(view);
  RaceView_FlushBuckets();
  R3DCar_RenderCars(view);
  RaceView_FlushBuckets();
  Particle_Render(view);
  RenderNodeList particles;
  Risk_Link(&particles);
  gViewList = RenderList_Concat(gViewList, particles);
  gViewList = RenderList_Concat(gViewList, Weather_BuildList(view));
  Cam_ViewStep(1, view);
  gViewList = RenderList_Concat(Hrz_BuildSkyList(view), gViewList);
  if (kind == 1) pushMirrorViewport();
}

void Draw_SubmitView(const RenderView& view, RenderNodeList list) {
  const int32_t kind = view.kind;
  if (kind == 0 || kind == 1) Fog_SetForView(kind == 1);
  if (kind == 3) {
    if (!Draw_SplitScreen()) {
      Draw_gExec.originX = 532, Draw_gExec.originY = 318;
    } else if (view.row == 0 && DashHUD_MapOn(0)) {
      Draw_gExec.originX = 0, Draw_gExec.originY = 69;
    } else if (view.row == 1 && DashHUD_MapOn(1)) {
      Draw_gExec.originX = 0, Draw_gExec.originY = 309;
    }
  } else {
    Draw_gExec.originX = Draw_gExec.originY = 0;
  }
  Draw_SetViewClip(view);
  Draw_gExec.winding = (kind == 1 ? 1 : 0) ^ (GameSetup_gData.MIRRORED ? 1 : 0);
  if (list.tail) list.tail->next = nullptr;
  Draw_RunPrimList(list.head);
  if (kind == 0 && !Race_PausedFlag.load() && !RaceView_gPausedFrame) Hud_DrawStartLights(view.row);
}

void Draw_BeginOverlay() { BRAXEL_sync(0); BRAXEL_window(BRAXEL_kBackBuffer); }

// No 3D-card library is ever loaded in this system.
void Glide_FreeExtensions() {}
