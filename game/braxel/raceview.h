// The race renderer as the game flow calls it: program set-up and clean-up,
// the per-race load, begin, reset and free, cameras, horizon, HUD, overlay
// drawing and textures; graphics start-up (graphics.h) starts the bound
// driver.
//
// The renderer itself comes with its own modules. Until then these keep
// their state and draw nothing into the driver's started frame.
#pragma once

#include <cstdint>

#include "game/braxel/graphics.h"  // graphics start-up, the 2D library's open and close hooks

void Mem_RecordLargestFree();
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

// The effects shape file "fxtext.fsh" while the race load builds its
// textures from it (null otherwise).
extern void* RaceView_gEffectsArt;

void Cam_ResetCameras();
void Cam_UpdateCameras();
void Cam_CycleMode(int32_t view);
void Cam_SetMode(int32_t view, int32_t mode);
void Cam_SetTilt(int32_t view, int32_t tilt);
void Cam_PlaceTrackSideCamera(int32_t view);
extern int32_t Cam_gCameraOnly;
extern int32_t Cam_gLookBehind[2];
extern int32_t Cam_gPausedTurn;
extern int32_t Cam_gPausedManual;

void Horizon_Init();
void Horizon_Kill();
void Hrz_ReadHorizonData();
void Hrz_ToggleHorizon();
void Palette_InitRace();

void Hud_OpenHudArchive();
void Hud_FreeHudArchive();
void Hud_BuildMapOutline();
void Hud_DrawText(const char* text, int32_t x, int32_t y);
void Hud_ReplayPanel();
// In-race text n of the loaded text table; "" while none is loaded.
const char* DashHUD_GetText(int32_t n);
void DashHUD_ToggleMap(int32_t player);
void DashHUD_ToggleRearView();
void DashHUD_PauseRefresh();
void DashHUD_SaveConfig();

void Draw_ToggleWeather(int32_t key);
void Draw_ToggleCarDetail();
void Draw_BeginOverlay();
void Draw_SetBackgroundColour();
int32_t Draw_GetViewSizeIndex();
extern int32_t Draw_gHorizonOn;

void Texture_UploadSwapBuffer(int32_t n);
void R3DCar_InitModelCache();
void R3DCar_ResetCounters();
void R3DCar_FreeModels();
void CarIO_AllocPixMaps();
void CarIO_FreePixMaps();
void Clip_InitReciprocalTable();
void Glide_FreeExtensions();
