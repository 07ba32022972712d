/*
 * Runs the main window on a thread of its own and routes its messages to handlers. openmainwindow
 * starts windowthread, which creates the window, publishes an event as a handshake and waits while
 * the opener closes any previous window; only then does the new window become the current one. The
 * message loop hands messages to mainwindowproc, which tries the sorted handler table through
 * dispatch and leaves whatever no handler took to the platform's default. To close, closewindow
 * posts a stop message, waits for the window pointer to clear and joins the thread. The threads
 * share displayctx and g, and the handler lock guards the table.
 */
#include "lib/sys/window.h"

#include <atomic>
#include <cstdio>

#include "lib/sys/debug.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mouse.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/window.h"

DisplayContext displayctx;
// 0x45 leaves bit 5 (kResizableFrame) clear, so the window gets a fixed frame unless this is
// changed before it is created.
uint32_t displayflags = 0x45;
const char* apptitle = nullptr;
int32_t windowiconid = 1;

namespace {

void countrepaint() { repaintcount++; }

}  // namespace

// Handlers call this without a null test, so a replacement must be a real function, even if it
// does nothing.
void (*repainthook)() = countrepaint;
int32_t repaintcount = 0;

void (*winsetstatehook)(int32_t key, intptr_t value) = nullptr;
void (*windowcreatedhook)(plat::Window* window) = nullptr;
Mutex displaylock = nullptr;
void (*winreleasedisplay)() = nullptr;
int (*winyielddisplay)() = nullptr;
int (*winhwdisplaylocked)() = nullptr;
void (*windisposedirectdraw)(DisplayContext* ctx) = nullptr;
void (*winsavedisplay)() = nullptr;
void (*winrestoredisplay)() = nullptr;

namespace {

constexpr int32_t kDriverStateWindow = 25;
constexpr uint32_t kResizableFrame = 0x20;

struct HandlerEntry {
  uint32_t message;
  WinHandler handler;
};

// The atomic members are exchanged between the window thread and others without a lock; table and
// count change only while handlerlock is held.
struct WindowGlobals {
  // The first count entries are in use, in ascending message order and with no message twice; the
  // binary search depends on both.
  HandlerEntry table[kMaxWinHandlers];
  int32_t count;
  std::atomic<Mutex> handlerlock;
  int32_t registered;
  // Non-null from the new thread's attempt to create its window until it has published the
  // outcome; openmainwindow polls both changes.
  std::atomic<EventHandle> handshake;
  std::atomic<int32_t> stoprequest;
  int32_t havesaved;      // the blanking state below was saved by a full-screen open
  int32_t savedblanking;  // screen saver / power-off were on
  std::atomic<void (*)(int32_t)> focushook;
  // Filled in last by openmainwindow, because closing the previous window still needs the old
  // thread's handle.
  ThreadRec thread;
  // With 0 here checkinstance returns 1 instead of ending the program.
  int32_t exitifrunning = 1;
  char instancescope[512] = "";
  int32_t exithandler;
  // Storage behind apptitle when checkinstance has to set it.
  char title[260];
};
WindowGlobals g;

// The window handle and the active flag are read on other threads.
plat::Window* curwindow() { return std::atomic_ref<plat::Window*>(displayctx.window).load(); }
void setcurwindow(plat::Window* w) { std::atomic_ref<plat::Window*>(displayctx.window).store(w); }
int32_t appactive() { return std::atomic_ref<int32_t>(displayctx.appactive).load(); }
void setappactive(int32_t v) { std::atomic_ref<int32_t>(displayctx.appactive).store(v); }

bool onwindowthread() {
  plat::Window* w = curwindow();
  return w && plat::window_on_own_thread(w);
}

// Finds the message by binary search: the index of its entry, or of where
// it would go.
int32_t findhandler(uint32_t message, bool* found) {
  // The caller must hold the handler lock. With messages 2, 5 and 15 in the table, looking for 8
  // tries index 1 (5, too small), then index 2 (15, not smaller), and ends at 2 with found false:
  // the place where 8 belongs.
  int32_t lo = 0, hi = g.count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (g.table[mid].message < message)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = lo < g.count && g.table[lo].message == message;
  return lo;
}

// The handler runs with the lock held, so no other thread can change the table meanwhile. The lock
// must allow nesting: the message loop already holds it on arrival here, and a handler may itself
// call setwinhandler.
int dispatch(plat::Window* w, uint32_t message, intptr_t wparam, intptr_t lparam, intptr_t* result) {
  Mutex lock = winhandlerlock();
  lockmutex(lock);
  bool found;
  int32_t i = findhandler(message, &found);
  WinHandler h = found ? g.table[i].handler : nullptr;
  int handled = h ? h(&displayctx, w, message, wparam, lparam, result) : 0;
  unlockmutex(lock);
  debugprintf(&winloglevel, 6, "MSG=%08x [%1x %08x %08x] %c\n", message, w ? 1 : 0,
              static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam), handled ? '=' : ';');
  return handled;
}

intptr_t mainwindowproc(plat::Window* w, uint32_t message, intptr_t wparam, intptr_t lparam) {
  intptr_t result = 0;
  if (dispatch(w, message, wparam, lparam, &result)) return result;
  return plat::window_default({w, message, wparam, lparam});
}

// ---- Handlers -------------------------------------------------------------

// The mode as the window thread's handlers see it: a new window may be
// opened on the main thread while the old window's thread still handles
// its last messages.
bool fullscreenmode(const DisplayContext* ctx) {
  // atomic_ref needs a non-const object, hence the cast; the value is only loaded.
  return std::atomic_ref<uint8_t>(const_cast<DisplayContext*>(ctx)->fullscreen).load() != 0;
}

int lib_activeapp(DisplayContext* ctx, plat::Window*, uint32_t, intptr_t wparam, intptr_t, intptr_t*) {
  std::atomic_ref<int32_t>(ctx->appactive).store(static_cast<int32_t>(wparam));
  return 0;
}

int lib_setfocus(DisplayContext* ctx, plat::Window* w, uint32_t, intptr_t, intptr_t, intptr_t*) {
  // Messages of a window that is not, or not yet, the current one are ignored.
  if (w != ctx->window) return 0;
  if (auto fn = g.focushook.load()) fn(1);
  if (fullscreenmode(ctx)) plat::cursor_show(false);
  if (!appactive()) setappactive(1);
  return 0;
}

int lib_killfocus(DisplayContext* ctx, plat::Window* w, uint32_t, intptr_t, intptr_t, intptr_t*) {
  if (w != ctx->window) return 0;
  if (auto fn = g.focushook.load()) fn(0);
  plat::cursor_show(true);
  // Key releases go to another window once focus is lost, so keys held at that moment would
  // otherwise stay down in the table.
  clearkeydowntable();
  return 0;
}

int lib_winchange(DisplayContext* ctx, plat::Window* w, uint32_t, intptr_t, intptr_t, intptr_t*) {
  // A full-screen window keeps the origin 0, 0 that windowthread gave it.
  if (fullscreenmode(ctx)) return 0;
  int x, y;
  if (plat::window_client_origin(w, &x, &y)) {
    ctx->clientx = x;
    ctx->clienty = y;
  }
  repainthook();
  return 0;
}

int lib_close(DisplayContext*, plat::Window*, uint32_t, intptr_t, intptr_t, intptr_t* result) {
  // The close is taken over, so the default processing does not destroy the window. The quit
  // message reaches the loop in windowthread, which schedules the program's exit.
  plat::window_post_quit(0);
  *result = 0;
  return 1;
}

int lib_windestroyed(DisplayContext* ctx, plat::Window* w, uint32_t, intptr_t, intptr_t, intptr_t*) {
  // A late destroy of an old window must not clear its successor.
  if (w == ctx->window) setcurwindow(nullptr);
  return 0;
}

// Runs with the handler lock held and then takes displaylock. A thread holding displaylock must
// therefore not wait for the handler lock, or the two block each other.
int lib_paint(DisplayContext*, plat::Window*, uint32_t, intptr_t, intptr_t, intptr_t* result) {
  // Nothing is drawn here: the display belongs to the drawing thread, and
  // taking its lock only waits until a frame in progress is done.
  lockmutex(displaylock);
  unlockmutex(displaylock);
  repainthook();
  *result = 1;
  return 1;
}

int lib_ncpaint(DisplayContext* ctx, plat::Window* w, uint32_t, intptr_t, intptr_t, intptr_t* result) {
  // Claiming the message keeps the default from painting a frame over the full-screen picture. In
  // a window the default does paint it, once the frame in progress is done.
  if (fullscreenmode(ctx) && w == ctx->window) {
    *result = 0;
    return 1;
  }
  lockmutex(displaylock);
  unlockmutex(displaylock);
  return 0;
}

// If a settings change turns screen blanking on during full screen, it is switched off again and
// remembered, so that restoreblanking brings it back on closing.
int lib_setchange(DisplayContext* ctx, plat::Window*, uint32_t, intptr_t, intptr_t, intptr_t* result) {
  if (fullscreenmode(ctx) && plat::screen_blanking_active()) {
    g.savedblanking = 1;
    g.havesaved = 1;
    plat::screen_blanking_set(false);
  }
  *result = 0;
  return 0;
}

int lib_syscommand(DisplayContext* ctx, plat::Window*, uint32_t, intptr_t wparam, intptr_t, intptr_t* result) {
  // The low four bits of a system command are used by the system itself and must be masked off
  // before comparing: 0xF012 becomes 0xF010.
  switch (static_cast<uint32_t>(wparam) & 0xFFF0u) {
    case plat::kCmdMinimize:
    case plat::kCmdMaximize:
    case plat::kCmdClose:
    case plat::kCmdRestore: return 0;
    default: break;
  }
  // In full screen every command other than the four above is swallowed, which keeps things like
  // the screen saver from starting over the display.
  if (!fullscreenmode(ctx)) return 0;
  *result = 0;
  return 1;
}

int lib_stopthread(DisplayContext*, plat::Window*, uint32_t, intptr_t, intptr_t, intptr_t* result) {
  g.stoprequest = 1;
  *result = 0;
  return 1;
}

// The order here does not matter, since setwinhandler inserts each entry at its sorted place.
const HandlerEntry kBuiltinHandlers[] = {
    {plat::kMsgActivateApp, lib_activeapp},
    {plat::kMsgSetFocus, lib_setfocus},
    {plat::kMsgKillFocus, lib_killfocus},
    {plat::kMsgSize, lib_winchange},
    {plat::kMsgMove, lib_winchange},
    {plat::kMsgClose, lib_close},
    {plat::kMsgDestroy, lib_windestroyed},
    {plat::kMsgPaint, lib_paint},
    {plat::kMsgNcPaint, lib_ncpaint},
    {plat::kMsgSettingChange, lib_setchange},
    {plat::kMsgSysCommand, lib_syscommand},
    {kMsgStopWindowThread, lib_stopthread},
    {plat::kMsgKeyDown, lib_keydown},
    {plat::kMsgSysKeyDown, lib_keydown},
    {plat::kMsgKeyUp, lib_keyup},
    {plat::kMsgSysKeyUp, lib_keyup},
    {plat::kMsgChar, lib_char},
    {plat::kMsgLButtonDown, lib_mbutton},
    {plat::kMsgRButtonDown, lib_mbutton},
    {plat::kMsgMButtonDown, lib_mbutton},
    {plat::kMsgLButtonDblClk, lib_mbutton},
    {plat::kMsgRButtonDblClk, lib_mbutton},
    {plat::kMsgMButtonDblClk, lib_mbutton},
    {plat::kMsgMouseMove, lib_mouse},
    {plat::kMsgLButtonUp, lib_mouse},
    {plat::kMsgRButtonUp, lib_mouse},
    {plat::kMsgMButtonUp, lib_mouse},
};

// ---- The window thread ----------------------------------------------------

int forceexittask(int32_t, int32_t) {
  // Runs as a system task, on whichever thread runs those, after the loop has seen a quit message.
  // The display is released first because process_exit does not come back.
  debugprintf(&winloglevel, 1, "System task forcing exit.\n");
  if (winreleasedisplay) winreleasedisplay();
  removesystemtask(forceexittask);
  plat::process_exit(0);
}

// Must run on the window thread, which thereby owns the window and receives its messages. The size
// comes from displayctx, which openmainwindow fills in before starting the thread.
plat::Window* createmainwindow() {
  plat::WindowDesc d{};
  d.title = apptitle ? apptitle : "";
  d.resizable = (displayflags & kResizableFrame) != 0;
  d.fullscreen = displayctx.fullscreen != 0;
  if (d.fullscreen) {
    plat::screen_size(&d.width, &d.height);
    d.topmost = true;
  } else {
    // While a previous window is still open, the new one appears at its position.
    bool old = curwindow() != nullptr;
    d.x = old ? displayctx.clientx : -8192;  // off screen until it is centred
    d.y = old ? displayctx.clienty : -8192;
    d.width = displayctx.width;
    d.height = displayctx.height;
  }
  plat::Window* w = plat::window_create(d, mainwindowproc);
  if (!w) {
    // The window-created hook hears of a failure as well.
    if (windowcreatedhook) windowcreatedhook(nullptr);
    return nullptr;
  }
  plat::cursor_show(false);
  if (winsetstatehook) winsetstatehook(kDriverStateWindow, reinterpret_cast<intptr_t>(w));
  if (windowcreatedhook) windowcreatedhook(w);
  if (d.fullscreen) plat::cursor_show(false);
  capsflag = 0;
  if (!scanremap) {
    setlockkey(0, 0);
    setlockkey(1, 0);
    setlockkey(2, 0);
  }
  return w;
}

void windowthread() {
  plat::Window* w = createmainwindow();
  EventHandle hs = allocevent();
  g.handshake = hs;
  // The opener closes the previous window before it signals. Setting the current window any
  // earlier would make that close hit the new window instead.
  waitevent(hs);
  freeevent(hs);
  setcurwindow(w);
  // Drops a request left from an earlier window, which would otherwise destroy this one after its
  // first message.
  g.stoprequest = 0;
  // The client origin is kept before the opener is let go: it places the
  // window next and writes the origin again.
  if (w && displayctx.fullscreen) {
    displayctx.clientx = 0;
    displayctx.clienty = 0;
    plat::window_activate(w, true);
  } else if (w) {
    int x, y;
    if (plat::window_client_origin(w, &x, &y)) {
      displayctx.clientx = x;
      displayctx.clienty = y;
    }
    plat::window_activate(w, false);
  }
  // Lets the opener go on; everything it reads about the new window must be written before this.
  // After a failed creation the window pointer is null here, and that is how the opener learns of
  // it.
  g.handshake = nullptr;
  if (!w) return;
  plat::WinMsg m;
  while (curwindow() == w) {
    if (!plat::window_get_message(&m)) break;
    if (m.message == plat::kMsgQuit) {
      // Quit does not end the loop: messages are still handled until the task ends the program.
      addsystemtask(forceexittask, 1, 10);
      continue;
    }
    Mutex lock = winhandlerlock();
    lockmutex(lock);
    bool keydown = m.message == plat::kMsgKeyDown || m.message == plat::kMsgSysKeyDown;
    // Translation is what produces character messages, so it is skipped for raw keys and for a key
    // press that keysubstitution has dealt with.
    if (!rawkeys && !(keydown && keysubstitution(static_cast<uint32_t>(m.wparam)))) plat::window_translate(m);
    mainwindowproc(m.window, m.message, m.wparam, m.lparam);
    unlockmutex(lock);
    // Acted on after the handler lock is released. The display object goes before the window it
    // belongs to; the destroy message then clears the current window through lib_windestroyed,
    // which ends the loop.
    if (g.stoprequest) {
      g.stoprequest = 0;
      if (displayctx.directdraw && displayctx.directdrawpresent && windisposedirectdraw)
        windisposedirectdraw(&displayctx);
      plat::window_destroy(w);
    }
  }
}

void restoreblanking() {
  if (g.havesaved && g.savedblanking) plat::screen_blanking_set(true);
  g.havesaved = 0;
  g.savedblanking = 0;
}

// Closes the window and joins its thread; waits at most maxms (forever with
// kWaitForever) for the window to go.
void closewindow(uint32_t maxms) {
  if (!curwindow()) return;
  debugprintf(&winloglevel, 2, "[WIND] closemainwindow\n");
  restoreblanking();
  if (onwindowthread()) {  // cannot wait for itself: the loop ends after this message
    g.stoprequest = 1;
    return;
  }
  sendwinmessage(kMsgStopWindowThread, 0, 0, 0);
  uint32_t start = plat::clock_ms();
  while (curwindow()) {
    if (maxms != plat::kWaitForever && plat::clock_ms() - start >= maxms) return;
    // System tasks are kept running during the wait, so work the window thread may depend on does
    // not stall.
    runsystemtasks(0);
    sleepms(1);
  }
  if (g.thread.handle) {
    // The limit counts afresh for the join. If it runs out, the handle stays in g.thread.
    if (!plat::thread_join(g.thread.handle, maxms)) return;
    plat::thread_close(g.thread.handle);
    g.thread.handle = nullptr;
  }
}

void closeatexit() { closewindow(2000); }

}  // namespace

// Threads may race to create the lock without harm: compare_exchange_strong lets one mutex in, and
// a loser frees its own and returns the winner's, which the failed exchange left in expected.
Mutex winhandlerlock() {
  Mutex m = g.handlerlock.load();
  if (m) return m;
  Mutex fresh = allocmutex();
  Mutex expected = nullptr;
  if (!g.handlerlock.compare_exchange_strong(expected, fresh)) {
    freemutex(fresh);
    return expected;
  }
  return fresh;
}

Mutex existingwinhandlerlock() { return g.handlerlock.load(); }

const ThreadRec* getwinthreadrec() { return &g.thread; }

void setinstancescope(const char* scope) {
  std::snprintf(g.instancescope, sizeof g.instancescope, "%s", scope ? scope : "");
}

int checkinstance(const char* title) {
  // A title set beforehand wins over the argument; without either, the program's path serves.
  if (!apptitle) {
    std::snprintf(g.title, sizeof g.title, "%s", title ? title : plat::program_path());
    apptitle = g.title;
  }
  // One instance per title and scope (the data it runs on): the lock is the
  // user's own, so other users and other data trees run beside it.
  char name[sizeof g.title + sizeof g.instancescope + 2];
  // Title "Game" with scope "/data" gives "Game", a line feed and "/data"; without a scope the
  // name is the title alone.
  std::snprintf(name, sizeof name, "%s%s%s", apptitle, g.instancescope[0] ? "\n" : "", g.instancescope);
  if (plat::instance_acquire(name)) return 0;
  // Another instance runs. Its window cannot be raised from here; leaving,
  // and saying why, is what matters: this run did not happen.
  char text[sizeof name + 64];
  std::snprintf(text, sizeof text, "%s: another instance is running%s%s\n", apptitle,
                g.instancescope[0] ? " on " : "", g.instancescope);
  plat::debug_output(text);
  if (g.exitifrunning) plat::process_exit(kInstanceRunningExit);
  return 1;
}

plat::Window* openmainwindow(int32_t width, int32_t height, int32_t fullscreen) {
  winhandlerlock();
  if (!g.registered) {
    // Done once, at the first open. A handler installed earlier for one of the built-in messages
    // is replaced here, so overrides belong after the first open.
    g.registered = 1;
    initkeyring();
    for (const HandlerEntry& e : kBuiltinHandlers) setwinhandler(e.message, e.handler);
  }
  if (!g.exithandler) {
    g.exithandler = 1;
    plat::add_exit_handler(closeatexit);
  }
  if (curwindow() && (fullscreen != 0) != (displayctx.fullscreen != 0)) {
    centrewindow(width, height);
    return reinterpret_cast<plat::Window*>(uintptr_t{1});
  }
  // Stored atomically because the previous window's thread may still be reading it in
  // fullscreenmode.
  std::atomic_ref<uint8_t>(displayctx.fullscreen).store(fullscreen ? 1 : 0);
  displayctx.width = width;
  displayctx.height = height;
  setappactive(1);
  ThreadRec rec{};
  if (!startthread(windowthread, 0, 1, 0, &rec)) return nullptr;
  while (!g.handshake.load()) {
    runsystemtasks(0);
    plat::thread_yield();
  }
  // The new window already exists at this point. closemainwindow joins the old thread, so the two
  // message loops never run side by side.
  if (curwindow()) closemainwindow();
  signalevent(nullptr, g.handshake.load());
  while (g.handshake.load()) {
    runsystemtasks(0);
    plat::thread_yield();
  }
  plat::Window* w = curwindow();
  if (!w) {
    // The thread returns by itself when it has no window; its record never reached g.thread, so it
    // is joined and closed here.
    plat::thread_join(rec.handle, plat::kWaitForever);
    plat::thread_close(rec.handle);
    return nullptr;
  }
  g.thread = rec;
  if (fullscreen) {
    // Read after the old window's closing has put the setting back, so this sees the user's own
    // choice and not one made for full screen.
    g.savedblanking = plat::screen_blanking_active() ? 1 : 0;
    g.havesaved = 1;
    if (g.savedblanking) plat::screen_blanking_set(false);
  } else {
    centrewindow(width, height);
    g.havesaved = 0;
    g.savedblanking = 0;
  }
  return w;
}

void closemainwindow() { closewindow(plat::kWaitForever); }

// Note the order: lparam comes before wparam. A synchronous call runs the handler directly only on
// the window thread; from elsewhere the message is posted, and 1 means queued, not handled.
int sendwinmessage(uint32_t message, intptr_t lparam, intptr_t wparam, int32_t synchronous) {
  plat::Window* w = curwindow();
  if (!w) return 0;
  if (synchronous && plat::window_on_own_thread(w)) {
    mainwindowproc(w, message, wparam, lparam);
    return 1;
  }
  if (!plat::window_post(w, message, wparam, lparam)) {
    debugprintf(&winloglevel, 1, "sendwinmessage = %d\n", plat::last_error() & 0xFFFF);
    return 0;
  }
  return 1;
}

// Replaces, inserts, or with a null handler removes an entry. Returns 0 when nothing changed:
// removing a message that is not there, or adding one to a full table.
int setwinhandler(uint32_t message, WinHandler handler) {
  Mutex lock = winhandlerlock();
  lockmutex(lock);
  bool found;
  int32_t i = findhandler(message, &found);
  int changed = 0;
  if (found) {
    if (handler) {
      g.table[i].handler = handler;
    } else {
      for (int32_t j = i; j + 1 < g.count; j++) g.table[j] = g.table[j + 1];
      g.count--;
    }
    changed = 1;
  } else if (handler && g.count < kMaxWinHandlers) {
    // Moves the tail up from the end, so that no entry is overwritten before it has been copied.
    for (int32_t j = g.count; j > i; j--) g.table[j] = g.table[j - 1];
    g.table[i] = {message, handler};
    g.count++;
    changed = 1;
  }
  unlockmutex(lock);
  return changed;
}

WinHandler getwinhandler(uint32_t message) {
  Mutex lock = winhandlerlock();
  lockmutex(lock);
  bool found;
  int32_t i = findhandler(message, &found);
  WinHandler h = found ? g.table[i].handler : nullptr;
  unlockmutex(lock);
  return h;
}

int32_t countwinhandlers() {
  Mutex lock = winhandlerlock();
  lockmutex(lock);
  int32_t n = g.count;
  unlockmutex(lock);
  return n;
}

// Runs the handler on the calling thread and never falls back to the platform's default; *result
// is 0 if the handler stores nothing.
int callwinhandler(uint32_t message, intptr_t wparam, intptr_t lparam, intptr_t* result) {
  intptr_t r = 0;
  int handled = dispatch(curwindow(), message, wparam, lparam, &r);
  if (result) *result = r;
  return handled;
}

void setfocushook(void (*fn)(int32_t gained)) { g.focushook = fn; }

int32_t placewindow(int32_t x, int32_t y, int32_t width, int32_t height) {
  plat::Window* w = curwindow();
  displayctx.width = width;
  displayctx.height = height;
  if (w) {
    plat::window_set_client_rect(w, x, y, width, height);
    // The origin the platform reports replaces the requested one, as the window may not land
    // exactly there. Without a window the request itself is kept.
    int cx = x, cy = y;
    plat::window_client_origin(w, &cx, &cy);
    x = cx;
    y = cy;
  }
  displayctx.clientx = x;
  displayctx.clienty = y;
  return height;
}

int32_t centrewindow(int32_t width, int32_t height) {
  int sw, sh;
  plat::screen_size(&sw, &sh);
  // A 640 by 480 client area on a 1920 by 1080 screen goes to 640, 300. One larger than the screen
  // gets negative coordinates and overhangs evenly.
  return placewindow((sw - width) / 2, (sh - height) / 2, width, height);
}

int iswindowactive() { return appactive() && curwindow() ? 1 : 0; }

int isdisplaylocked() {
  if (displayctx.lockedsurface) return 1;
  return winhwdisplaylocked && winhwdisplaylocked() ? 1 : 0;
}

// Without a hook the answer is 1.
int yielddisplay() { return winyielddisplay ? winyielddisplay() : 1; }
