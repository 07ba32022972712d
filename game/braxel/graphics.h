// Graphics start-up and the driver hook-up: the logical screen, the driver
// row, the main window, and the rendering driver started once per program
// with the game's host record; the screen's window records for 2D drawing.
//
// Start order into the driver: the window handle (25, as the window is
// created; the compatibility module's window hook passes it on when it
// supplies one), the host record (19), the windowed flag (18), then the
// video mode step (the compatibility module's when it supplies one, whose
// colour depth the screen takes, else the game's own: about, init, about,
// setvideomode), all before any clear, flip, sync or lock. A row without about and init is no driver: the game runs
// without pictures.
#pragma once

#include <cstdint>

#include "include/braxel.h"

// 1 (and the screen records set up) when the display is open; 0 when the
// main window could not be opened or the bound driver did not start, which
// it reports on the program's error output.
int32_t initgraphics(int32_t width, int32_t height, int32_t bits);
// When initialised: the screen deselected and the driver stopped (the main
// window closed).
void closegraphics();
// 1 between initgraphics and closegraphics.
extern int32_t RaceView_gGraphicsUp;

// Opens the main window (full screen unless windowed) and starts the
// driver; 1 when started (at once when it already was), 0 when the window
// or the driver failed.
int32_t Draw_StartDriver(int32_t windowed);
// When started: driver restore, the idle task removed, and with closewindow
// the main window closed. 0.
int32_t Draw_StopDriver(int32_t closewindow);
// The system task that runs the driver's idle operation each tick; 0.
int Draw_IdleTask(int32_t arg, int32_t late);
// 1 while the driver is started.
int32_t Draw_DriverStarted();

// The record the driver was handed (its callbacks are the game's).
const BraxelHost* Draw_HostRecord();
// Times the DirectDraw hand-off ran, and the display lock's last value.
int32_t Draw_HandoffCount();
int32_t Draw_DisplayLockValue();

// The whole display as a TGA file: the buffer (the front one unless told)
// read back at the screen's depth. 0 when no image could be made or
// written.
int32_t Draw_SaveScreenshot(const char* name, int32_t buffer = BRAXEL_kFrontBuffer);
