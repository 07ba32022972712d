// The rendering driver interface as the game and the compatibility module
// share it: the dispatch table of driver operations and the state keys the
// game passes.
//
// So far this holds what the program flow needs; the records of the
// drawing calls (capabilities, vertices, locks, host) join it with the
// graphics library.
#pragma once

#include <cstdint>

extern "C" {

// One table slot. Each slot has its own signature (below); the table keeps
// them as plain operation pointers, null when empty.
typedef void (*BraxelOp)(void);

enum {
  BRAXEL_kRows = 7,
  BRAXEL_kSlots = 35,
};

// Slot numbers in the table's order.
enum {
  BRAXEL_kAbout = 0,
  BRAXEL_kIs = 1,
  BRAXEL_kInit = 2,
  BRAXEL_kRestore = 3,
  BRAXEL_kSelectDisplay = 4,
  BRAXEL_kSetVideoMode = 5,
  BRAXEL_kTalloc = 6,
  BRAXEL_kTupdate = 7,
  BRAXEL_kTreset = 8,
  BRAXEL_kWindow = 9,
  BRAXEL_kClearWindow = 10,
  BRAXEL_kFlushWindow = 11,
  BRAXEL_kPageFlip = 12,
  BRAXEL_kIdle = 13,
  BRAXEL_kSync = 14,
  BRAXEL_kClip = 15,
  BRAXEL_kSetState = 16,
  BRAXEL_kSetTexture = 17,
  BRAXEL_kLockWindow = 18,
  BRAXEL_kUnlockWindow = 19,
  BRAXEL_kReadRect = 20,
};

// Signatures of the slots the program flow calls.
typedef int32_t (*BraxelRestoreFn)(void);
typedef int32_t (*BraxelWindowFn)(int32_t target);
typedef int32_t (*BraxelVoidFn)(void);  // clearwindow, flushwindow, pageflip, idle
typedef int32_t (*BraxelSyncFn)(int32_t wait);
typedef int32_t (*BraxelSetStateFn)(int32_t key, intptr_t value);

// State keys of setstate in the game's numbering.
enum {
  BRAXEL_kStateTexture = 1,
  BRAXEL_kStateCulling = 2,
  BRAXEL_kStateBackground = 4,  // 0xAARRGGBB
  BRAXEL_kStateDepthMode = 10,
  BRAXEL_kStateFullScreen = 18,
  BRAXEL_kStateHost = 19,
  BRAXEL_kStateWindow = 25,
};

// Render targets of window.
enum { BRAXEL_kFrontBuffer = 1, BRAXEL_kBackBuffer = 2 };

// Seven rows of driver operations; the compatibility module writes row 1
// before the program's main function runs. Constant-initialised (all
// empty), so its writes are never overwritten by the program's own start.
extern BraxelOp BraxelDriverTable[BRAXEL_kRows][BRAXEL_kSlots];

}  // extern "C"
