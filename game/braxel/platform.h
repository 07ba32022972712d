// Platform start-up and shutdown: the fixed order in which the library, the
// display, the input devices, the front end's settings, sound, the link
// defaults and the input thread come up and go down; the platform settings
// file "platcfg.dat" (the display gamma); the data folders; and the small
// hooks the race renderer calls.
#pragma once

#include <cstdint>

#include "game/braxel/renderlist.h"
#include "include/compat.h"
#include "lib/sys/mem.h"
#include "lib/sys/window.h"

// Start-up; ends the process on a second instance, a refused resource
// warning or a display that does not open.
void Platform_Startup();
// Shutdown; ends the process through Platform_gExit (code 0).
void Platform_Shutdown();

void Platform_LoadConfig();
void Platform_SaveConfig();
void Platform_CheckResources(int32_t language);

// Race renderer hooks. The render-list block is sized for the renderer's
// own packets.
constexpr int32_t Platform_kRenderBufferSize = RenderList_kArenaBytes;
void Platform_SwapInPauseArt();
void Platform_SwapOutPauseArt();
void* Platform_AllocRenderBuffer(int32_t* size);
void Platform_FreeRenderBuffer(void* block);
// The user's folder that screenshots go under (its "DESKTOP" folder): its
// length, 0 when it does not fit in size bytes with the terminator.
int32_t Platform_GetWindowsFolder(char* buffer, int32_t size);

// The answers start-up wires into the window layer: the power broadcast
// handler refuses suspend and standby queries; the start-up key filter
// swallows every key the keyboard hook passes it and marks Print Screen
// (scan 55) down.
constexpr uint32_t Platform_kMsgPowerBroadcast = 0x218;
constexpr intptr_t Platform_kQueryDeny = 0x424D5144;
int Platform_PowerHandler(DisplayContext* ctx, plat::Window* window, uint32_t message, intptr_t wparam,
                          intptr_t lparam, intptr_t* result);
int Platform_StartupKeyFilter(int32_t modscan, int32_t key, int32_t pressed);

// The application title (window, window class, single-instance lock) when
// the compatibility module has supplied none.
extern const char* const Platform_kTitle;

// Seams of start-up and shutdown:
//  - graphics start: the logical screen, the hardware hooks and the library
//    start (sethwhooks, initlib); 1 when the display opened;
//  - every exit of this module (start-up refusals and the final exit);
//  - the memory status, free-disk test and warning box of the resource
//    check.
extern int (*Platform_gStartGraphics)(int32_t width, int32_t height, int32_t depth);
extern void (*Platform_gExit)(int code);
extern void (*Platform_gMemoryStatus)(MemoryStatus* out);
extern int32_t (*Platform_gEnoughDiskSpace)(uint32_t bytes);
extern int (*Platform_gMessageBox)(const char* text, const char* title);

// Start-up trace: with the environment variable KORVAL_TRACE set (to
// anything), each step of start-up, the program flow and shutdown prints a
// line "[TRACE] step" on standard output, and the very last exit handler
// prints "[TRACE] exit threads=N" with the number of the program's own
// threads still running.
extern int32_t Platform_gTraceLevel;
void Platform_Trace(const char* step);

// Puts every data folder of PathTable under root (a folder name, with or
// without a trailing separator): ".\GameData\Prefs\pc\" becomes
// "<root>\GameData\Prefs\pc\". Slots 0 and 1 and empty slots stay. The
// program calls it before start-up when KORVAL_DATA names a root.
void Platform_SetDataRoot(const char* root);

// The classic track textures' folder, in place of PathTable slot 7 for the
// track-texture (and horizon) files when the compatibility settings ask
// for classic textures; under the data root like the others. Null when
// they do not.
inline constexpr const char* Platform_kClassicTrackFolder = ".\\GameData\\Tracks\\pc\\";
const char* Platform_ClassicTextureFolder();
