// The display mode and what follows from it: the mode chosen from the
// Resolution setting and the driver's mode list, set through the bound
// driver at graphics start, the windowed placement, the 640x480 layout's
// scale factors, the rear-view panel's geometry, and the view layout hooks
// the game calls with the chosen size.
#pragma once

#include <cstdint>

#include "include/braxel.h"
#include "include/compat.h"

// Resolution values run 0 to 28: 0 the largest mode, 1 the monitor's size,
// 2 to 28 fixed sizes. The default, also for a value outside them, is 2.
inline constexpr int32_t Compat_kResolutionCount = 29;
inline constexpr int32_t Compat_kResolutionDefault = 2;
// The size of a fixed Resolution value (2 to 28); false for the others.
bool Compat_ResolutionSize(int32_t resolution, uint32_t* width, uint32_t* height);

struct CompatModeChoice {
  int32_t index;    // in the mode list
  int32_t depth32;  // the entry has 32 bits per pixel
};
// The mode search over entries 1 to count-1 of modes (entry 0 is never
// chosen, entry 1 is the fallback). monitorw x monitorh is the target of
// Resolution 1. A list of fewer than two entries gives index 1.
CompatModeChoice Compat_ChooseMode(const BraxelMode* modes, uint32_t count, int32_t resolution, uint32_t monitorw,
                                   uint32_t monitorh);

// The rear-view panel for a width x height screen: it grows with the
// screen's diagonal, keeps its place at the right edge, and the frame's
// offsets follow its left and bottom edges.
CompatRearPanel Compat_RearPanelGeometry(int32_t width, int32_t height);

// The outer rectangle (left, top, right, bottom) of a window whose client
// area is width x height inside the frame (left, top, right, bottom
// thickness), centred on the monitor rectangle.
void Compat_CentredWindow(int32_t width, int32_t height, const int32_t frame[4], const int32_t monitor[4],
                          int32_t out[4]);

// The program's window services (null where the program exports none).
struct CompatWindowServices {
  CompatClientSizeFn clientsize;
  CompatMonitorRectFn monitorrect;
  CompatFrameSizeFn framesize;
  CompatPlaceWindowFn place;
};
extern CompatWindowServices Compat_gWindowServices;
// Looks the services up in the program by their names.
void Compat_FindWindowServices();

// Where the mode set reports to: the driver-table row whose setstate takes
// the window (row 1 once bound), and the hook record that gets the panel
// frame once the mode is set. Set at binding; null before.
void Compat_SetVideoTargets(BraxelOp* row, CompatHooks* hooks);

// The game's main window exists (window null when it could not be
// created): kept, and handed to the row's setstate as WINDOWHANDLE.
void Patch_WindowCreatedHook(void* window);
// The mode set at graphics start, after the driver has the host record and
// the windowed flag.
void Patch_SetVideoMode();
// The rectangle of the monitor nearest the window (left, top, right,
// bottom); the desktop's when the program cannot say.
void Patch_MonitorRect(void* window, int32_t rect[4]);

// View layout. A view rectangle (x, y, width, height, 640x480 units)
// scaled to screen pixels, each value truncated.
void Patch_ScaleViewRect(const uint16_t rect[4], int32_t out[4]);
// The view table for a split-screen race or a single view.
void Patch_ViewTable(uint16_t table[2][4][4], int32_t splitscreen);
// 44 degrees up to a 4:3 projection; wider ones widen it so that the
// vertical field stays that of 4:3.
float Patch_FieldOfView(float fov, float width, float height);
