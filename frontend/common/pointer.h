// The front end's mouse pointer: a shape drawn as a texture over every
// frame, hot-spot rectangles built from the current screen's items, the
// hit test that makes the item under the pointer the current one, and the
// clicks counted by the mouse-button hook.
#pragma once

#include <cstdint>

struct MenuScreen;

constexpr int32_t Pointer_kMaxHotSpots = 40;
constexpr int32_t Pointer_kNoItem = 100;

struct PointerHotSpot {
  int32_t x0, y0, x1, y1;
  int32_t item;
};

// The pointer is drawn by Fe3d_PresentFrame only while this is set.
extern int32_t Front_gPointerOn;

// The pointer shape file "mouse.fsh" of the art folder (loaded when hot
// spots are first built); null until then.
const void* Pointer_ShapeFile();
// The shape of a 4-character name in it, null when absent.
const void* Pointer_Shape(const char* name);

void Pointer_Release();
void Pointer_BuildHotSpots(MenuScreen* screen);
int32_t Pointer_HotSpotCount();
const PointerHotSpot* Pointer_HotSpots();
void Pointer_MoveToItem(const MenuScreen* screen);
void Pointer_Update();
// Reads the mouse (clicks are counted, not taken); 1 when it moved.
int32_t Pointer_Poll();
int32_t Pointer_HitTest(MenuScreen* screen);
int32_t Pointer_InRect(int32_t x0, int32_t y0, int32_t w, int32_t h);
int32_t Pointer_Row(int32_t top, int32_t rowHeight);
int32_t Pointer_Clicked();
void Pointer_Set(int32_t x, int32_t y);
int32_t Pointer_X();
int32_t Pointer_Y();
// The item the pointer left, kept while no item is current.
int32_t Pointer_RememberedItem();
void Pointer_SetRememberedItem(int32_t item);
// The mouse-button hook: counts a click.
int Pointer_ClickHook(int32_t buttons);
void Pointer_InstallClickHook();
// Confines the pointer to a rectangle (the full screen again with 0, 0,
// 640, 480).
void Pointer_SetLimits(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
