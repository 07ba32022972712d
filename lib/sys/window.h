// The main window and its message-loop thread.
//
// One thread of its own creates and owns the main window, pumps its
// messages and dispatches each through a sorted table of handlers while it
// holds the handler lock. Other threads never touch the window: they post
// messages to it, and work that must run on the window thread is a handler
// of a private message that the poster waits for.
#pragma once

#include <cstdint>

#include "include/compat.h"
#include "lib/sys/thread.h"

namespace plat {
struct Window;
}

struct DisplayContext {
  plat::Window* window;  // null while there is none
  uint8_t fullscreen;
  int32_t width, height;    // client size
  int32_t clientx, clienty; // screen position of the client area
  int32_t appactive;
  void* lockedsurface;      // display surface locked for drawing (graphics library)
  void* directdraw;         // display object, disposed of by the window thread on its way out
  int32_t directdrawpresent;
};

extern DisplayContext displayctx;

// A message handler: nonzero when it has handled the message, whose result
// it then stores through result.
using WinHandler = int (*)(DisplayContext* ctx, plat::Window* window, uint32_t message, intptr_t wparam,
                           intptr_t lparam, intptr_t* result);

// Private message numbers.
enum : uint32_t {
  kMsgOpenDisplay = 0x464,
  kMsgSetDisplayMode = 0x465,
  kMsgStopWindowThread = 0x466,
  kMsgSoundDriver = 0x8200,
};

constexpr int kMaxWinHandlers = 128;

// displayflags (bit 0 full screen, bit 5 a resizable frame) is declared
// with what the compatibility layer sets before start-up.

// Application title: also the name of the single-instance lock.
extern const char* apptitle;
extern int32_t windowiconid;

// What else the single-instance lock is named by (the data root the
// program runs on); "" none. Set before checkinstance.
void setinstancescope(const char* scope);
// The program's exit code when another instance runs.
constexpr int kInstanceRunningExit = 2;
// 0 when no other instance of title (and scope) runs; otherwise says so on
// standard error and exits with kInstanceRunningExit.
int checkinstance(const char* title);
plat::Window* openmainwindow(int32_t width, int32_t height, int32_t fullscreen);
void closemainwindow();
int sendwinmessage(uint32_t message, intptr_t lparam, intptr_t wparam, int32_t synchronous);
int setwinhandler(uint32_t message, WinHandler handler);
WinHandler getwinhandler(uint32_t message);
int32_t countwinhandlers();
// Looks the message up and calls its handler under the handler lock; nonzero
// when a handler took it (the window procedure's first half).
int callwinhandler(uint32_t message, intptr_t wparam, intptr_t lparam, intptr_t* result);
void setfocushook(void (*fn)(int32_t gained));
int32_t placewindow(int32_t x, int32_t y, int32_t width, int32_t height);
int32_t centrewindow(int32_t width, int32_t height);
int iswindowactive();
int isdisplaylocked();
int yielddisplay();

// The handler lock (created on first use; the second form only reports it)
// and the window thread's record.
Mutex winhandlerlock();
Mutex existingwinhandlerlock();
const ThreadRec* getwinthreadrec();

// Called after painting, after a move or resize and when display surfaces
// have been restored; the default only counts.
extern void (*repainthook)();
extern int32_t repaintcount;

// Seams for the modules above this one, installed by them; null does
// nothing.
//  - the active driver's state call: (25, window) right after the window is
//    created hands it the render window;
//  - the compatibility layer's window-created hook, which keeps the window
//    (null when it could not be created);
//  - the display lock and the graphics library's display operations.
extern void (*winsetstatehook)(int32_t key, intptr_t value);
extern void (*windowcreatedhook)(plat::Window* window);
extern Mutex displaylock;
extern void (*winreleasedisplay)();            // releases the display (drawing window unlocked)
extern int (*winyielddisplay)();               // lets the window thread run while drawing holds a surface
extern int (*winhwdisplaylocked)();            // the hardware display holds the display lock
extern void (*windisposedirectdraw)(DisplayContext* ctx);
extern void (*winsavedisplay)();               // saves the drawing window and releases the display
extern void (*winrestoredisplay)();            // restores what winsavedisplay saved
