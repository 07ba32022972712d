// The race's cameras: one camera per view row (row 0 the single view or the
// upper split view, row 1 the lower one), moved once per 64 Hz tick by the
// view's camera mode, and turned into a camera frame each time a view is
// drawn. Other modules ask which car a view shows, which mode is really in
// effect (look-behind, crash, reset and pause cameras report 9) and whether
// the rear-view mirror is drawn.
//
// The cameras read the race and never write it: their trackers, the
// animation slots of the start and finish cameras and the projection of the
// track-side camera are the renderer's own.
#pragma once

#include <cstdint>

#include "game/braxel/renderlist.h"  // CameraFrame, RenderView
#include "game/common/tracker.h"
#include "lib/sys/fixmath.h"

struct carObj;

enum : int32_t {
  Cam_kInCar = 0,       // with the dashboard
  Cam_kInCarPlain = 1,  // without
  Cam_kChase = 2,
  Cam_kNearChase = 3,
  Cam_kOrbit = 4,
  Cam_kTrackSpot = 5,
  Cam_kTrackMoving = 6,
  Cam_kSideChase = 7,
  Cam_kOverhead = 8,
  Cam_kOther = 9,  // effective only: look-behind, crash, reset, pause
  Cam_kStart = 11,
  Cam_kFinish = 12,
  Cam_kModes = 13,
};

struct CamContext {
  carObj* followed;  // the car the camera is attached to
  carObj* shown;     // the car the HUD and the look-at refer to (the same)
  uint8_t mode;
  int32_t split;     // 1 in a split-screen race
  FixVec position;
  FixVec offset;     // smoothed position relative to the followed car (world axes)
  FixMatrix orientation;
  int32_t pitch;     // Angle16 with the shake, 1024 a turn with the look-at
  Fixed tilt;        // x of the look-at's up hint during replay playback
  TrackTracker tracker;
  int32_t spotSlice;  // slice of the last track-side spot, -1 none
  int32_t startScriptStarted;
  int32_t script;     // animation script of the start or finish camera
  int32_t slot;       // its playback slot, -1 none
  int32_t finished;   // the followed car's finish is handled
  int32_t orbitTick;
  int32_t orbitAngle;  // 1024 a turn
  int32_t correctPosition;
  int32_t tumbleReversed;
  int32_t smoothing;   // ticks of slow smoothing left
  int32_t shake;       // 0 off, 2 on
  int32_t lookAtCar;
  int32_t tumbleCount;
  int32_t zoom;        // the track-side spot camera zooms at this spot
};
extern CamContext gCamContexts[2];

// The moving track-side camera of a row.
struct TrackSideState {
  int32_t step;
  int32_t slice;
  int32_t band;
};
extern TrackSideState Cam_gTrackSide[2];

// The next-mode tables (normal, and split screen with this row's car
// finished), built at reset with the held-key extras.
extern uint8_t Cam_gNextMode[2][Cam_kModes];

// Set on replay loop ticks that run no simulation tick.
extern int32_t Cam_gCameraOnly;
// 1 while the row's look-behind key is held (the race loop writes it).
extern int32_t Cam_gLookBehind[2];
// The pause camera's turn (-1, 0, +1) and manual flag (the race loop's
// paused controls write them).
extern int32_t Cam_gPausedTurn;
extern int32_t Cam_gPausedManual;

// Race load and every restart.
void Cam_ResetCameras();
// The camera task (64 Hz schedule, priority 100; the race loop also calls
// it for paused passes and camera-only replay ticks).
void Cam_UpdateCameras();
// The camera-cycle key of a row.
void Cam_CycleMode(int32_t row);
// Sets a mode (finish, replay director, end of the start camera); an
// unusable one moves on to the next.
void Cam_SetMode(int32_t row, int32_t mode);
void Cam_SetTilt(int32_t row, Fixed tilt);
// Starts the moving track-side camera of mode 6.
void Cam_PlaceTrackSideCamera(int32_t row);

// The mode the row's player sees: 9 for the look-behind of mode 0, a crash,
// a reset or the pause; else the mode.
int32_t Cam_EffectiveMode(int32_t row);
// The mode byte of the row.
int32_t Cam_GetMode(int32_t row);
// 1 when the row's look-behind key is not held and the effective mode is
// 0 to 3.
int32_t Cam_ShowsRearMirror(int32_t row);
carObj* Cam_GetViewCar(int32_t row);
carObj* Cam_GetFollowedCar(int32_t row);
CamContext* Cam_GetViewContext(int32_t row);

// The frame of a drawn view; kind 1 (the rear-view mirror) looks back.
void Cam_ComputeRenderFrame(int32_t row, CameraFrame* frame, int32_t kind);
// The same frame for the sound listener, without the shake and without the
// mirrored track's flip.
void Cam_ComputeListenerFrame(int32_t row, CameraFrame* frame, int32_t kind);
// The camera's steps of a view: 0 at its start (the frame into the view
// record, then its projection), 1 before the sky, 2 after the view.
void Cam_ViewStep(int32_t step, RenderView& view);
