// The race renderer as the game flow calls it: program set-up and clean-up,
// the per-race load, begin, reset and free, the frame and its views,
// cameras, horizon, HUD, overlay drawing and textures; graphics start-up
// (graphics.h) starts the bound driver.
//
// A frame is built view by view: each view's packets go into the render-list
// arena (renderlist.h), the 3D scene's through the depth buckets
// (depthsort.h), and the executor (primpacket.h) hands them to the driver.
// The scene's producers are the world pass, road strips, weather and sky
// (trackrender.h, roadstrip.h, weather.h, sky.h), skid marks and particles
// (skidmark.h, particle.h) and the cars (carrender.h); the cameras
// (camera.h) place each view and the HUD (hud.h, dashhud.h) draws over it.
#pragma once

#include <cstdint>

#include "game/braxel/camera.h"
#include "game/braxel/clipper.h"
#include "game/braxel/dashhud.h"
#include "game/braxel/depthsort.h"
#include "game/braxel/graphics.h"  // graphics start-up, the 2D library's open and close hooks
#include "game/braxel/hud.h"
#include "game/braxel/primpacket.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/sky.h"  // the horizon, the background colour
#include "game/braxel/texture.h"
#include "game/braxel/viewlayout.h"
#include "game/braxel/weather.h"

void Mem_RecordLargestFree();
void Draw_InitLibRender();
void RaceView_InitProgram();
void RaceView_Shutdown();
void RaceView_FreeRace();
void RaceView_LoadRace();
void RaceView_BeginRace();
void RaceView_ResetRace();
// One frame after a pass of the race loop (paused: the pause menu's frame).
void RaceView_RenderFrame(int32_t paused);
// Frames rendered since the program started.
extern int32_t RaceView_gFrames;
void RaceView_ToggleDebugView();
// 1 from the first frame drawn in pause until the first frame after it.
extern int32_t RaceView_gPausedFrame;
extern int32_t RaceView_gDebugView;

// The views of a frame in drawing order: kind and row of each, written to
// out (up to 5); the count.
struct RaceViewPlan {
  int32_t kind, row;
};
int32_t RaceView_PlanViews(int32_t split, int32_t pausedFrame, int32_t debugView, int32_t rearSwitch,
                           int32_t mirrorShown, RaceViewPlan out[5]);
void RaceView_DrawView(int32_t kind, int32_t row, int32_t offsetX, int32_t offsetY, int32_t third);
// The 3D scene of a view into gViewList.
void RaceView_BuildScene(int32_t kind);
// Runs a view's list through the executor after the fog, view origin,
// scissor and winding sense of the view are set.
void Draw_SubmitView(const RenderView& view, RenderNodeList list);
// Links the buckets far to near, appends them to gViewList and clears them.
void RaceView_FlushBuckets();

// The effects shape file "fxtext.fsh" while the race load builds its
// textures from it (null otherwise).
extern void* RaceView_gEffectsArt;

void Draw_ToggleCarDetail();
void Draw_BeginOverlay();
int32_t Draw_GetViewSizeIndex();

void Glide_FreeExtensions();
