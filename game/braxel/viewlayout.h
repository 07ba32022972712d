// The race's views on the screen: the view table in the 640x480 layout,
// each view's scissor, and its perspective projection in display pixels.
//
// Rectangles that go to the driver's clip stay in the layout (the
// compatibility module's clip scales them); rectangles that feed the
// projection are scaled here. Where the module gives no hook, the layout is
// the game's own and the display 640x480.
#pragma once

#include <cstdint>

struct RenderView;

// The projection of the current view: a view-space point (x, y, z) lands at
// (centreX + scaleX * x / z, centreY + scaleY * y / z). Half-angles in
// degrees.
struct ViewProjection {
  float centreX, centreY;
  float scaleX, scaleY;
  float halfH, halfV;
};
extern ViewProjection Draw_gProjection;

enum { Draw_kViewRows = 2, Draw_kViewKinds = 4 };
// [row][kind] rectangles x, y, width, height (640x480 layout).
extern uint16_t Draw_gViewTable[Draw_kViewRows][Draw_kViewKinds][4];
// Set when the layout may have changed; the camera recomputes the shifts.
extern int32_t Draw_gLayoutRefresh;
// The view shifts (y one more in split screen) and the particle distance
// (16.16) of the view size.
extern int32_t Draw_gShiftX, Draw_gShiftY;
extern int32_t Draw_gParticleDistance;
// The scissor of the current view (layout pixels, before the view origin).
struct ViewScissor {
  int32_t left, top, right, bottom;
};
extern ViewScissor Draw_gScissor;

// The display size and its scale from the layout, and the rear panel in
// display pixels (x, y, width, height): the module's, else 640x480.
struct DisplayScale {
  int32_t width, height;
  float sx, sy;
  int32_t panel[4];
};
DisplayScale Draw_Display();

void Draw_InitRenderingLoop();
void Draw_InitViewTable();
void Draw_UpdateViewShifts();
// The main view rectangle of the row in display pixels: x, y, width, height.
void Draw_GetViewRect(int32_t row, int32_t out[4]);
void Draw_SetViewClip(const RenderView& view);
void Draw_SetupViewProjection(const RenderView& view);
void Draw_SetupWideProjection(const RenderView& view);
void Draw_SetProjection(int32_t x, int32_t y, int32_t w, int32_t h, int32_t fov, int32_t clipx, int32_t clipy,
                        int32_t flip);
void Draw_SetFloatProjection(int32_t x, int32_t y, float hh, float hv, int32_t w, int32_t h, int32_t flip);
// The horizontal half-angle (degrees) for a projection window of w x h.
float Draw_FieldOfView(float hh, float w, float h);
// For a 16.16 view depth: w = 1/d and the driver's depth (d - 1) / 499.
void Draw_DepthToScreen(int32_t z, float* w, float* screenz);
int32_t Draw_GetGraphicsDetail();
int32_t Draw_ViewsReady();
// 1 in a two-player split-screen race.
int32_t Draw_SplitScreen();
