/*
 * Turns SDL events into queues of Windows-style messages, one queue for each window and one window
 * at most for a thread. A thread calling window_get_message empties its own queue first, then
 * pumps SDL under one global video lock and routes what it finds to whichever window it belongs
 * to, so one thread's pump also feeds the others. window_translate then turns key messages and
 * queued text into character messages. Other threads reach SDL through the same lock, waking the
 * pump to get it. Synthesized and scripted input enters as SDL events and takes the same route as
 * real input.
 */
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/kernel.h"

namespace plat {

namespace {

// ---- The key table --------------------------------------------------------

struct KeyRow {
  // Compared directly with SDL scancodes, which follow the USB usage numbers.
  uint16_t usage;
  // vknav is 0 for keys that Num Lock does not change.
  uint8_t scan, extended, vk, vknav;
};

// USB HID usage -> PC set-1 make code (E0-prefixed codes have the extended
// flag), the virtual key, and the navigation key a keypad key gives while
// Num Lock is off. Num Lock is the extended 0x45 and Pause the plain one, as
// the system reports them.
constexpr KeyRow kKeys[] = {
    {0x04, 0x1E, 0, 'A', 0},  {0x05, 0x30, 0, 'B', 0},  {0x06, 0x2E, 0, 'C', 0},
    {0x07, 0x20, 0, 'D', 0},  {0x08, 0x12, 0, 'E', 0},  {0x09, 0x21, 0, 'F', 0},
    {0x0A, 0x22, 0, 'G', 0},  {0x0B, 0x23, 0, 'H', 0},  {0x0C, 0x17, 0, 'I', 0},
    {0x0D, 0x24, 0, 'J', 0},  {0x0E, 0x25, 0, 'K', 0},  {0x0F, 0x26, 0, 'L', 0},
    {0x10, 0x32, 0, 'M', 0},  {0x11, 0x31, 0, 'N', 0},  {0x12, 0x18, 0, 'O', 0},
    {0x13, 0x19, 0, 'P', 0},  {0x14, 0x10, 0, 'Q', 0},  {0x15, 0x13, 0, 'R', 0},
    {0x16, 0x1F, 0, 'S', 0},  {0x17, 0x14, 0, 'T', 0},  {0x18, 0x16, 0, 'U', 0},
    {0x19, 0x2F, 0, 'V', 0},  {0x1A, 0x11, 0, 'W', 0},  {0x1B, 0x2D, 0, 'X', 0},
    {0x1C, 0x15, 0, 'Y', 0},  {0x1D, 0x2C, 0, 'Z', 0},  {0x1E, 0x02, 0, '1', 0},
    {0x1F, 0x03, 0, '2', 0},  {0x20, 0x04, 0, '3', 0},  {0x21, 0x05, 0, '4', 0},
    {0x22, 0x06, 0, '5', 0},  {0x23, 0x07, 0, '6', 0},  {0x24, 0x08, 0, '7', 0},
    {0x25, 0x09, 0, '8', 0},  {0x26, 0x0A, 0, '9', 0},  {0x27, 0x0B, 0, '0', 0},
    {0x28, 0x1C, 0, 0x0D, 0}, {0x29, 0x01, 0, 0x1B, 0}, {0x2A, 0x0E, 0, 0x08, 0},
    {0x2B, 0x0F, 0, 0x09, 0}, {0x2C, 0x39, 0, 0x20, 0}, {0x2D, 0x0C, 0, 0xBD, 0},
    {0x2E, 0x0D, 0, 0xBB, 0}, {0x2F, 0x1A, 0, 0xDB, 0}, {0x30, 0x1B, 0, 0xDD, 0},
    {0x31, 0x2B, 0, 0xDC, 0}, {0x32, 0x2B, 0, 0xDC, 0}, {0x33, 0x27, 0, 0xBA, 0},
    {0x34, 0x28, 0, 0xDE, 0}, {0x35, 0x29, 0, 0xC0, 0}, {0x36, 0x33, 0, 0xBC, 0},
    {0x37, 0x34, 0, 0xBE, 0}, {0x38, 0x35, 0, 0xBF, 0}, {0x39, 0x3A, 0, 0x14, 0},
    {0x3A, 0x3B, 0, 0x70, 0}, {0x3B, 0x3C, 0, 0x71, 0}, {0x3C, 0x3D, 0, 0x72, 0},
    {0x3D, 0x3E, 0, 0x73, 0}, {0x3E, 0x3F, 0, 0x74, 0}, {0x3F, 0x40, 0, 0x75, 0},
    {0x40, 0x41, 0, 0x76, 0}, {0x41, 0x42, 0, 0x77, 0}, {0x42, 0x43, 0, 0x78, 0},
    {0x43, 0x44, 0, 0x79, 0}, {0x44, 0x57, 0, 0x7A, 0}, {0x45, 0x58, 0, 0x7B, 0},
    {0x46, 0x37, 1, 0x2C, 0}, {0x47, 0x46, 0, 0x91, 0}, {0x48, 0x45, 0, 0x13, 0},
    {0x49, 0x52, 1, 0x2D, 0}, {0x4A, 0x47, 1, 0x24, 0}, {0x4B, 0x49, 1, 0x21, 0},
    {0x4C, 0x53, 1, 0x2E, 0}, {0x4D, 0x4F, 1, 0x23, 0}, {0x4E, 0x51, 1, 0x22, 0},
    {0x4F, 0x4D, 1, 0x27, 0}, {0x50, 0x4B, 1, 0x25, 0}, {0x51, 0x50, 1, 0x28, 0},
    {0x52, 0x48, 1, 0x26, 0}, {0x53, 0x45, 1, 0x90, 0}, {0x54, 0x35, 1, 0x6F, 0},
    {0x55, 0x37, 0, 0x6A, 0}, {0x56, 0x4A, 0, 0x6D, 0}, {0x57, 0x4E, 0, 0x6B, 0},
    {0x58, 0x1C, 1, 0x0D, 0}, {0x59, 0x4F, 0, 0x61, 0x23}, {0x5A, 0x50, 0, 0x62, 0x28},
    {0x5B, 0x51, 0, 0x63, 0x22}, {0x5C, 0x4B, 0, 0x64, 0x25}, {0x5D, 0x4C, 0, 0x65, 0x0C},
    {0x5E, 0x4D, 0, 0x66, 0x27}, {0x5F, 0x47, 0, 0x67, 0x24}, {0x60, 0x48, 0, 0x68, 0x26},
    {0x61, 0x49, 0, 0x69, 0x21}, {0x62, 0x52, 0, 0x60, 0x2D}, {0x63, 0x53, 0, 0x6E, 0x2E},
    {0x64, 0x56, 0, 0xE2, 0}, {0x65, 0x5D, 1, 0x5D, 0}, {0x67, 0x59, 0, 0x92, 0},
    {0x68, 0x64, 0, 0x7C, 0}, {0x69, 0x65, 0, 0x7D, 0}, {0x6A, 0x66, 0, 0x7E, 0},
    {0x6B, 0x67, 0, 0x7F, 0}, {0x6C, 0x68, 0, 0x80, 0}, {0x6D, 0x69, 0, 0x81, 0},
    {0x6E, 0x6A, 0, 0x82, 0}, {0x6F, 0x6B, 0, 0x83, 0}, {0x70, 0x6C, 0, 0x84, 0},
    {0x71, 0x6D, 0, 0x85, 0}, {0x72, 0x6E, 0, 0x86, 0}, {0x73, 0x76, 0, 0x87, 0},
    {0x87, 0x73, 0, 0xC1, 0}, {0x88, 0x70, 0, 0x15, 0}, {0x89, 0x7D, 0, 0xDC, 0},
    {0x8A, 0x79, 0, 0x1C, 0}, {0x8B, 0x7B, 0, 0x1D, 0}, {0xE0, 0x1D, 0, 0x11, 0},
    {0xE1, 0x2A, 0, 0x10, 0}, {0xE2, 0x38, 0, 0x12, 0}, {0xE3, 0x5B, 1, 0x5B, 0},
    {0xE4, 0x1D, 1, 0x11, 0}, {0xE5, 0x36, 0, 0x10, 0}, {0xE6, 0x38, 1, 0x12, 0},
    {0xE7, 0x5C, 1, 0x5C, 0},
};

// Modifier bits by usage.
enum : uint32_t {
  // Each bit is 1 << (usage - 0xE0): right Shift, 0xE5, is 32. The places of the two GUI keys, 8
  // and 128, stay unused.
  kModLCtrl = 1,
  kModLShift = 2,
  kModLAlt = 4,
  kModRCtrl = 16,
  kModRShift = 32,
  kModRAlt = 64,
  kModCtrl = kModLCtrl | kModRCtrl,
  kModShift = kModLShift | kModRShift,
  kModAlt = kModLAlt | kModRAlt,
};

// 0 for everything that is not Ctrl, Shift or Alt, so routekey leaves the modifiers alone for
// those keys.
uint32_t modbit(uint32_t usage) {
  switch (usage) {
    case 0xE0: return kModLCtrl;
    case 0xE1: return kModLShift;
    case 0xE2: return kModLAlt;
    case 0xE4: return kModRCtrl;
    case 0xE5: return kModRShift;
    case 0xE6: return kModRAlt;
    default: return 0;
  }
}

// Gives the bit number in Globals::locks. kLockUsage is the same mapping backwards, so the two
// must be changed together.
int lockfromusage(uint32_t usage) {
  switch (usage) {
    case 0x39: return kCapsLock;
    case 0x53: return kNumLock;
    case 0x47: return kScrollLock;
    default: return -1;
  }
}
constexpr uint32_t kLockUsage[3] = {0x39, 0x53, 0x47};

// Marks key events this layer made for a lock key whose toggle it has
// already flipped.
constexpr uint16_t kSyntheticLock = 0x4C4B;

// ---- Queues ---------------------------------------------------------------

enum QKind : uint8_t { kQMsg, kQText };

// A kQMsg entry uses msg, a kQText entry uses text and waits for window_get_message to decide
// whether it counts. mods is stored because Ctrl may be up again by the time a key-down is taken.
struct QEntry {
  QKind kind;
  uint32_t mods;  // modifiers held when the event came in
  WinMsg msg;
  // As large as the text of an SDL text event, which route copies at this full size; a larger
  // array here would read past the event.
  char text[32];
};

}  // namespace

// Created, pumped and destroyed by one thread, while other threads may add to its queue. sdl, id,
// proc and thread are set before the window is registered and stay as they are, so they need no
// lock.
struct Window {
  SDL_Window* sdl = nullptr;
  uint32_t id = 0;
  WinProc proc = nullptr;
  uint32_t thread = 0;
  std::mutex qlock;
  std::deque<QEntry> queue;
  bool focused = false;     // under the video lock
  std::atomic<uint32_t> focuslosses{0};
  // Owner thread only:
  bool expecttext = false;  // the last key-down was translated: its text becomes characters
  // The lparam of that key-down, given to each character made from its text.
  intptr_t textlparam = 0;
  // Lets window_translate judge Ctrl as it was when the key went down.
  uint32_t lastmods = 0;    // of the message last taken
};

namespace {

// Where more than one of the window locks is held, the order is video, then reg, then a window's
// qlock. Taking them the other way round can deadlock.
struct Globals {
  // Recursive, because the key filter and the event forward run while the pump holds it and may
  // call something here that locks again.
  std::recursive_mutex video;  // every SDL video call
  // Threads waiting for the video lock; the pump stays back while this is above 0.
  std::atomic<int> videowaiters{0};
  // One for each living window, under the video lock. SDL's video part runs while it is above 0.
  int videorefs = 0;
  std::mutex reg;
  std::vector<Window*> windows;  // newest last
  std::atomic<uint32_t> waketype{0};
  std::atomic<KeyFilter> filter{nullptr};
  std::atomic<EventForward> forward{nullptr};
  std::atomic<uint32_t> mods{0};
  std::atomic<uint32_t> buttons{0};  // kMouse* bits of the buttons held
  std::atomic<uint32_t> locks{0};    // bit per LockKey
  std::atomic<bool> gl{true};
  int cursorcount = 0;
  std::mutex instancelock;
  std::string exepath;
};

// Never destroyed: window threads may outlive static destruction.
Globals& G() {
  static Globals* g = new Globals;
  return *g;
}

thread_local Window* tl_window = nullptr;

// Registers the private event type on first use. call_once keeps two threads from registering two
// types, which would leave route recognising only one.
uint32_t waketype() {
  uint32_t t = G().waketype.load();
  if (t) return t;
  static std::once_flag once;
  std::call_once(once, [] { G().waketype = SDL_RegisterEvents(1); });
  return G().waketype.load();
}

void wake() {
  SDL_Event e{};
  e.type = waketype();
  // SDL answers -1 when it has no event types left; the pump then notices waiters only when its
  // wait times out.
  if (e.type != static_cast<uint32_t>(-1)) SDL_PushEvent(&e);
}

// The caller holds reg.
Window* newestlocked() { return G().windows.empty() ? nullptr : G().windows.back(); }

// The caller holds reg. Only addresses are compared, so a pointer to a window already destroyed
// can be asked about without touching its memory.
bool registered(const Window* w) {
  for (Window* x : G().windows)
    if (x == w) return true;
  return false;
}

void push(Window* w, const QEntry& e, bool front = false) {
  std::lock_guard<std::mutex> l(w->qlock);
  if (front)
    w->queue.push_front(e);
  else
    w->queue.push_back(e);
}

// Takes qlock itself, so the caller must not hold it. The modifiers are those of the moment of
// queueing.
void pushmsg(Window* w, uint32_t message, intptr_t wparam, intptr_t lparam) {
  QEntry e{};
  e.kind = kQMsg;
  e.mods = G().mods.load();
  e.msg = {w, message, wparam, lparam};
  push(w, e);
}

// The video lock for a thread that is not pumping: the pumping thread lets
// it in at its next pass.
struct VideoLock {
  VideoLock() {
    // Counted before the wake, so that the pump sees the waiter when it comes round, and uncounted
    // only once the lock is held, so that it does not take the lock back first.
    G().videowaiters++;
    wake();
    G().video.lock();
    G().videowaiters--;
  }
  ~VideoLock() { G().video.unlock(); }
  VideoLock(const VideoLock&) = delete;
  VideoLock& operator=(const VideoLock&) = delete;
};

// Runs f under the video lock while w exists; false when it does not. A
// window stays alive while the lock is held: its destruction unregisters it
// and then waits for the lock.
template <class F>
bool withwindow(Window* w, F&& f) {
  VideoLock l;
  {
    // reg is held only for the check. From there the video lock keeps the window alive, and f can
    // run without blocking the window list.
    std::lock_guard<std::mutex> r(G().reg);
    if (!w || !registered(w)) return false;
  }
  f();
  return true;
}

// Runs f under the video lock when the video layer is up.
template <class F>
void withvideo(F&& f) {
  VideoLock l;
  // Otherwise f is skipped without notice, so callers preset the answer they give when no window
  // exists.
  if (G().videorefs > 0) f();
}

// Counts one user and starts SDL video for the first. On failure the count is unchanged, so the
// caller must not release.
bool videoacquire() {
  Globals& g = G();
  VideoLock l;
  if (g.videorefs == 0) {
    // Hints have to be set before the start to take effect. Without this one SDL would turn SIGINT
    // and SIGTERM into quit events, which route throws away.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      debug_output("[plat] video start failed: ");
      debug_output(SDL_GetError());
      debug_output("\n");
      return false;
    }
    const char* drv = SDL_GetCurrentVideoDriver();
    // These drivers run without a screen anyone sees, so the display is reported as not available.
    bool real = drv && std::strcmp(drv, "offscreen") != 0 && std::strcmp(drv, "dummy") != 0 &&
                std::strcmp(drv, "evdev") != 0;
    set_display_available(real);
    SDL_Keymod m = SDL_GetModState();
    // Read from SDL once; afterwards routekey and lock_key_press keep the toggles. Caps Lock and
    // Num Lock on give 3.
    g.locks = ((m & KMOD_CAPS) ? 1u : 0u) | ((m & KMOD_NUM) ? 2u : 0u) | ((m & KMOD_SCROLL) ? 4u : 0u);
    g.mods = 0;
    g.buttons = 0;
    g.cursorcount = 0;
    waketype();
  }
  g.videorefs++;
  return true;
}

void videorelease() {
  Globals& g = G();
  VideoLock l;
  if (g.videorefs > 0 && --g.videorefs == 0) {
    set_display_available(false);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

// The caller holds reg. An id that matches no window, such as 0 for input without a focused
// window, goes to the newest one; null only when there are no windows.
Window* windowbyid(uint32_t id) {
  for (Window* w : G().windows)
    if (w->id == id) return w;
  return newestlocked();
}

// x in the low word and y in the high word: (10, 20) gives 0x0014000A. Negative values keep their
// low 16 bits, so -1 is stored as 0xFFFF.
intptr_t xylparam(int x, int y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu));
}

uintptr_t mousewparam() {
  uint32_t m = G().mods.load();
  return G().buttons.load() | ((m & kModShift) ? kMouseShift : 0u) | ((m & kModCtrl) ? kMouseControl : 0u);
}

// 0 for further buttons, which route then drops.
uint32_t buttonbit(int button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return kMouseLeft;
    case SDL_BUTTON_RIGHT: return kMouseRight;
    case SDL_BUTTON_MIDDLE: return kMouseMiddle;
    default: return 0;
  }
}

// Runs under the video lock. A report that changes nothing is ignored, so gains and losses
// alternate even when window_activate has set the focus ahead of SDL.
void setfocus(Window* w, bool on) {
  if (w->focused == on) return;
  w->focused = on;
  if (!on) w->focuslosses++;
  if (on) {
    pushmsg(w, kMsgActivateApp, 1, 0);
    pushmsg(w, kMsgSetFocus, 0, 0);
  } else {
    // Keys released while another window has the focus are not reported here, so a held modifier
    // would stick. Cleared before the two messages, which therefore carry none.
    G().mods = 0;
    pushmsg(w, kMsgKillFocus, 0, 0);
    pushmsg(w, kMsgActivateApp, 0, 0);
  }
}

void routekey(Window* w, const SDL_KeyboardEvent& k) {
  Globals& g = G();
  KeyInfo ki;
  uint32_t usage = static_cast<uint32_t>(k.keysym.scancode);
  // A key without a row in the table produces no message and does not reach the filter.
  if (!key_from_usage(usage, &ki)) return;
  bool down = k.type == SDL_KEYDOWN;
  // Updated before alt is read below, so pressing Alt itself already counts as Alt held and goes
  // out as a system key.
  if (uint32_t b = modbit(usage)) {
    if (down)
      g.mods |= b;
    else
      g.mods &= ~b;
  }
  int lock = lockfromusage(usage);
  // Only the first press toggles, not auto-repeat. A press from lock_key_press has flipped the bit
  // already; flipping again would undo it.
  if (lock >= 0 && down && !k.repeat && k.keysym.unused != kSyntheticLock) g.locks ^= 1u << lock;
  uint32_t vk = ki.vk;
  // Keypad 1 is 0x61 with Num Lock on and becomes End, 0x23, with it off.
  if (ki.vknav && !(g.locks & (1u << kNumLock))) vk = ki.vknav;
  uint32_t m = g.mods;
  bool alt = (m & kModAlt) != 0;
  intptr_t lp = key_lparam(1, ki.scan, ki.extended != 0, alt, down ? k.repeat != 0 : true, !down);
  KeyFilter f = g.filter.load();
  // A filter returning true swallows the key. It runs after the modifiers and locks are updated,
  // so those stay right for swallowed keys too.
  if (f && f(vk, lp)) return;
  // Alt together with Ctrl is left an ordinary key.
  bool sys = (alt && !(m & kModCtrl)) || vk == 0x79;  // F10 is a system key too
  uint32_t msg = down ? (sys ? kMsgSysKeyDown : kMsgKeyDown) : (sys ? kMsgSysKeyUp : kMsgKeyUp);
  pushmsg(w, msg, static_cast<intptr_t>(vk), lp);
}

// Called by the pumping thread with the video lock held. A window found
// here stays alive until the lock is released: its destruction unregisters
// it first and then waits for the video lock.
void route(const SDL_Event& e) {
  Globals& g = G();
  // Wake events have done their work by ending the pump's wait.
  if (e.type == g.waketype.load()) return;
  uint32_t id;
  switch (e.type) {
    case SDL_WINDOWEVENT: id = e.window.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: id = e.key.windowID; break;
    case SDL_TEXTINPUT: id = e.text.windowID; break;
    case SDL_MOUSEMOTION: id = e.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
    case SDL_QUIT:  // the close of the last window already came as kMsgClose
      return;
    default:
      // Kinds of events not listed above belong to no window here. The forward runs with the video
      // lock held.
      if (EventForward f = g.forward.load()) f(&e);
      return;
  }
  Window* w;
  {
    std::lock_guard<std::mutex> r(g.reg);
    w = windowbyid(id);
  }
  if (!w) return;
  switch (e.type) {
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_MOVED: pushmsg(w, kMsgMove, 0, xylparam(e.window.data1, e.window.data2)); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          pushmsg(w, kMsgSize, 0, xylparam(e.window.data1, e.window.data2));
          break;
        case SDL_WINDOWEVENT_MINIMIZED: pushmsg(w, kMsgSize, 1, 0); break;
        case SDL_WINDOWEVENT_EXPOSED: pushmsg(w, kMsgPaint, 0, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: setfocus(w, true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: setfocus(w, false); break;
        case SDL_WINDOWEVENT_CLOSE: pushmsg(w, kMsgClose, 0, 0); break;
        default: break;
      }
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: routekey(w, e.key); return;
    case SDL_TEXTINPUT: {
      // Queued as text and not as characters: whether it counts depends on the key-down before it,
      // which the owner thread may not have translated yet.
      QEntry q{};
      q.kind = kQText;
      q.msg.window = w;
      std::memcpy(q.text, e.text.text, sizeof q.text);
      q.text[sizeof q.text - 1] = 0;
      push(w, q);
      return;
    }
    case SDL_MOUSEMOTION:
      // Sent ahead of each move. The low word of lparam is 1, the high word the mouse message it
      // is about.
      pushmsg(w, kMsgSetCursor, 0, 1 | static_cast<intptr_t>(kMsgMouseMove) << 16);
      pushmsg(w, kMsgMouseMove, static_cast<intptr_t>(mousewparam()), xylparam(e.motion.x, e.motion.y));
      return;
    default: {
      uint32_t bit = buttonbit(e.button.button);
      if (!bit) return;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // Changed before mousewparam is called, so a press reports its own button as held and a
      // release does not.
      if (down)
        g.buttons |= bit;
      else
        g.buttons &= ~bit;
      // Relies on the message codes of a button being consecutive: press, release, double-click.
      // Only a click count of exactly 2 is a double-click; the third press of a quick series is a
      // plain one.
      uint32_t base = bit == kMouseLeft ? kMsgLButtonDown : bit == kMouseRight ? kMsgRButtonDown : kMsgMButtonDown;
      uint32_t msg = down ? (e.button.clicks == 2 ? base + 2 : base) : base + 1;
      pushmsg(w, msg, static_cast<intptr_t>(mousewparam()), xylparam(e.button.x, e.button.y));
      return;
    }
  }
}

// Appends the characters of UTF-8 text that the 8-bit character set holds.
void textchars(Window* w, const char* s, intptr_t lparam) {
  std::vector<QEntry> out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t cp;
    int n;
    if (*p < 0x80) {
      cp = *p;
      n = 1;
    } else if ((*p & 0xE0) == 0xC0) {
      // The letter é arrives as C3 A9: 0x03 << 6 | 0x29 is 0xE9, which is sent as one character.
      cp = *p & 0x1Fu;
      n = 2;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0Fu;
      n = 3;
    } else {
      // 0x100 marks a character to leave out; continuation bytes shifted in below only make it
      // larger.
      cp = 0x100;  // beyond the set, or malformed
      n = (*p & 0xF8) == 0xF0 ? 4 : 1;
    }
    int i = 1;
    // Stops at the first byte that is no continuation, the terminator included, so a cut-off
    // sequence cannot lead past the end of the text.
    for (; i < n && (p[i] & 0xC0) == 0x80; i++) cp = cp << 6 | (p[i] & 0x3Fu);
    if (i < n) cp = 0x100;
    p += i;
    // Control characters are left out because window_translate makes them from the key itself.
    if (cp >= 0x20 && cp < 0x100 && cp != 0x7F) {
      QEntry q{};
      q.kind = kQMsg;
      q.msg = {w, kMsgChar, static_cast<intptr_t>(cp), lparam};
      out.push_back(q);
    }
  }
  std::lock_guard<std::mutex> l(w->qlock);
  // Put in front in reverse order, so that they come out in order and before messages queued
  // later: for "ab" first b goes to the front, then a before it.
  for (auto it = out.rbegin(); it != out.rend(); ++it) w->queue.push_front(*it);
}

// Addresses a made-up event to the newest window and hands it to SDL. The window id sits in a
// different member for each event type, so a new type needs its own case; default serves the mouse
// buttons.
void pushevent(SDL_Event& e) {
  {
    std::lock_guard<std::mutex> r(G().reg);
    Window* w = newestlocked();
    if (w) {
      switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: e.key.windowID = w->id; break;
        case SDL_TEXTINPUT: e.text.windowID = w->id; break;
        case SDL_WINDOWEVENT: e.window.windowID = w->id; break;
        case SDL_MOUSEMOTION: e.motion.windowID = w->id; break;
        default: e.button.windowID = w->id; break;
      }
    }
  }
  e.common.timestamp = SDL_GetTicks();
  SDL_PushEvent(&e);
}

}  // namespace

// ---- Windows --------------------------------------------------------------

Window* window_create(const WindowDesc& d, WinProc proc) {
  // One window for a thread, as window_get_message finds its queue through tl_window.
  if (tl_window || !proc) return nullptr;
  // This reference belongs to the window: given back below if creation fails, else in
  // window_destroy.
  if (!videoacquire()) return nullptr;
  Globals& g = G();
  SDL_Window* s;
  {
    VideoLock l;
    uint32_t flags = SDL_WINDOW_SHOWN;
    if (d.fullscreen)
      flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    else if (d.resizable)
      flags |= SDL_WINDOW_RESIZABLE;
    if (d.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    const char* title = d.title ? d.title : "";
    int x = d.fullscreen ? 0 : d.x, y = d.fullscreen ? 0 : d.y;
    int w = d.width > 0 ? d.width : 1, h = d.height > 0 ? d.height : 1;
    s = nullptr;
    // Tries for a window that OpenGL can draw to and settles for a plain one, so a missing OpenGL
    // does not stop the program.
    if (g.gl) s = SDL_CreateWindow(title, x, y, w, h, flags | SDL_WINDOW_OPENGL);
    if (!s) s = SDL_CreateWindow(title, x, y, w, h, flags);
  }
  if (!s) {
    videorelease();
    return nullptr;
  }
  Window* w = new Window;
  w->sdl = s;
  w->id = SDL_GetWindowID(s);
  w->proc = proc;
  w->thread = current_thread_id();
  {
    std::lock_guard<std::mutex> r(g.reg);
    // From here on pumps of other threads can queue messages to the window, so it has to be filled
    // in before this.
    g.windows.push_back(w);
  }
  tl_window = w;
  return w;
}

void window_destroy(Window* w) {
  if (!w || !window_on_own_thread(w)) return;
  // Called directly and not queued, while the window is still whole and registered, so the
  // procedure can still use it.
  w->proc(w, kMsgDestroy, 0, 0);
  Globals& g = G();
  {
    std::lock_guard<std::mutex> r(g.reg);
    // Unregistering comes first, so that no one new can find the window; taking the video lock
    // next waits for those already using it. Only then can it be freed.
    for (auto it = g.windows.begin(); it != g.windows.end(); ++it)
      if (*it == w) {
        g.windows.erase(it);
        break;
      }
  }
  {
    VideoLock l;
    SDL_DestroyWindow(w->sdl);
  }
  // Lets the thread create another window.
  if (tl_window == w) tl_window = nullptr;
  delete w;
  // After the SDL window is gone, as the last release shuts SDL video down.
  videorelease();
  // The thread is done with SDL: its per-thread state (the error text)
  // would otherwise outlive it.
  SDL_TLSCleanup();
}

// Blocks until a message is there. False means only that the thread has no window or out is null;
// a quit message comes back like the others, with true, and the caller has to look for it.
bool window_get_message(WinMsg* out) {
  Window* w = tl_window;
  if (!w || !out) return false;
  Globals& g = G();
  for (;;) {
    QEntry e;
    bool have = false;
    {
      std::lock_guard<std::mutex> l(w->qlock);
      if (!w->queue.empty()) {
        e = w->queue.front();
        w->queue.pop_front();
        have = true;
      }
    }
    if (have) {
      switch (e.kind) {
        case kQText:
          // Text counts once and only after a translated key-down that gave no character of its
          // own; otherwise it is dropped. textchars puts the characters at the front, and the next
          // pass returns the first.
          if (w->expecttext) {
            w->expecttext = false;
            textchars(w, e.text, w->textlparam);
          }
          continue;
        case kQMsg:
          // A new key-down ends the wait for the text of the one before, as with an arrow key,
          // which gives none.
          if (e.msg.message == kMsgKeyDown || e.msg.message == kMsgSysKeyDown) w->expecttext = false;
          w->lastmods = e.mods;
          *out = e.msg;
          return true;
      }
    }
    // Reached only with an empty queue, so scripted input waits until the program has dealt with
    // what it has. The video lock is not held here.
    input_script_step();
    // Another window thread waiting for the video lock goes first.
    while (g.videowaiters.load() > 0) sleep_ms(1);
    // Taken directly and not through VideoLock, which would count the pump itself as a waiter and
    // wake it for nothing.
    std::lock_guard<std::recursive_mutex> l(g.video);
    SDL_Event ev;
    // The wait is short because the lock is held through it, and because the queue, the script and
    // the waiters are looked at again only after it.
    if (SDL_WaitEventTimeout(&ev, 10)) {
      route(ev);
      while (SDL_PollEvent(&ev)) route(ev);
    }
  }
}

bool window_post(Window* w, uint32_t message, intptr_t wparam, intptr_t lparam) {
  if (!w) return false;
  {
    std::lock_guard<std::mutex> r(G().reg);
    if (!registered(w)) return false;
    // Pushed while reg is still held, so the window cannot be unregistered and freed between the
    // check and the push.
    pushmsg(w, message, wparam, lparam);
  }
  // The owner may be waiting inside SDL; without a wake the message would lie there until the wait
  // times out.
  if (!window_on_own_thread(w)) wake();
  return true;
}

void window_post_quit(int code) {
  if (tl_window) pushmsg(tl_window, kMsgQuit, code, 0);
}

// Expects the message just taken, since lastmods describes that one. It either queues a character
// at once or sets expecttext for the text event to come.
void window_translate(const WinMsg& m) {
  Window* w = m.window;
  if (!w || !window_on_own_thread(w)) return;
  if (m.message != kMsgKeyDown && m.message != kMsgSysKeyDown) return;
  w->expecttext = false;
  if (m.message == kMsgSysKeyDown) return;  // Alt combinations give no characters
  bool ctrl = (w->lastmods & kModCtrl) != 0;
  uint32_t vk = static_cast<uint32_t>(m.wparam) & 0xFF;
  int ch = -1;
  switch (vk) {
    case 0x0D: ch = ctrl ? 0x0A : 0x0D; break;
    case 0x1B: ch = 0x1B; break;
    case 0x08: ch = ctrl ? 0x7F : 0x08; break;
    // With Ctrl, Tab gives no character, and the check for Ctrl at the end keeps it from waiting
    // for text.
    case 0x09: ch = ctrl ? -1 : 0x09; break;
    default:
      if (ctrl) {
        // Ctrl with a letter gives its control code: C is 0x43 - 0x40 = 3.
        if (vk >= 'A' && vk <= 'Z') ch = static_cast<int>(vk - 0x40);
        else if (vk == 0xDB) ch = 0x1B;
        else if (vk == 0xDC) ch = 0x1C;
        else if (vk == 0xDD) ch = 0x1D;
      }
      break;
  }
  if (ch >= 0) {
    QEntry q{};
    q.kind = kQMsg;
    // Bits 30 and 31, the previous key state and the release mark, are cleared for the character.
    q.msg = {w, kMsgChar, ch, m.lparam & ~(intptr_t(3) << 30)};
    // In front of the queue, so the character directly follows its key-down even when more keys
    // are waiting.
    push(w, q, true);
    return;
  }
  // The character depends on the keyboard layout, so it is left to SDL's text event.
  if (!ctrl) {
    w->expecttext = true;
    w->textlparam = m.lparam & ~(intptr_t(3) << 30);
  }
}

intptr_t window_default(const WinMsg& m) {
  Window* w = m.window;
  if (!w || m.message != kMsgSysCommand || !window_on_own_thread(w)) return 0;
  VideoLock l;
  // The low four bits are not part of the command and are masked off before comparing.
  switch (static_cast<uint32_t>(m.wparam) & 0xFFF0u) {
    case kCmdMinimize: SDL_MinimizeWindow(w->sdl); break;
    case kCmdMaximize: SDL_MaximizeWindow(w->sdl); break;
    case kCmdRestore: SDL_RestoreWindow(w->sdl); break;
    // Only asks: the window stays until the program answers the message by destroying it.
    case kCmdClose: pushmsg(w, kMsgClose, 0, 0); break;
    default: break;
  }
  return 0;
}

bool window_on_own_thread(const Window* w) { return w && w->thread == current_thread_id(); }

void window_activate(Window* w, bool foreground) {
  if (!window_on_own_thread(w)) return;
  VideoLock l;
  if (foreground) SDL_RaiseWindow(w->sdl);
  // The focus may never be reported (no window manager, offscreen): the
  // window counts as focused from here; a later report only confirms it.
  setfocus(w, true);
}

bool window_client_origin(Window* w, int* x, int* y) {
  int px = 0, py = 0;
  // When the window is gone the outputs are left untouched. The other size and frame queries keep
  // to this too.
  if (!withwindow(w, [&] { SDL_GetWindowPosition(w->sdl, &px, &py); })) return false;
  if (x) *x = px;
  if (y) *y = py;
  return true;
}

void window_show(Window* w, bool show) {
  withwindow(w, [&] {
    if (show)
      SDL_ShowWindow(w->sdl);
    else
      SDL_HideWindow(w->sdl);
  });
}

// The count only rises, so two readings that differ show a loss in between even if the focus has
// come back.
uint32_t window_focus_losses(const Window* w) { return w ? w->focuslosses.load() : 0; }

void window_set_client_rect(Window* w, int x, int y, int width, int height) {
  withwindow(w, [&] {
    // A width or height of 0 or less means move only.
    if (width > 0 && height > 0) SDL_SetWindowSize(w->sdl, width, height);
    SDL_SetWindowPosition(w->sdl, x, y);
  });
}

bool window_client_size(Window* w, int* width, int* height) {
  int cw = 0, ch = 0;
  if (!withwindow(w, [&] { SDL_GetWindowSize(w->sdl, &cw, &ch); })) return false;
  if (width) *width = cw;
  if (height) *height = ch;
  return true;
}

bool window_screen_rect(Window* w, int rect[4]) {
  bool ok = false;
  SDL_Rect r{};
  withwindow(w, [&] {
    const int display = SDL_GetWindowDisplayIndex(w->sdl);
    ok = display >= 0 && SDL_GetDisplayBounds(display, &r) == 0;
  });
  if (!ok) return false;
  // Right and bottom are one past the last pixel: a 1920 x 1080 display at the origin gives 0, 0,
  // 1920, 1080.
  rect[0] = r.x, rect[1] = r.y, rect[2] = r.x + r.w, rect[3] = r.y + r.h;
  return true;
}

bool window_frame_size(Window* w, int frame[4]) {
  int t = 0, l = 0, b = 0, r = 0;
  if (!withwindow(w, [&] {
        // Drivers that cannot say (offscreen, full screen) have no frame.
        if (SDL_GetWindowBordersSize(w->sdl, &t, &l, &b, &r) != 0) t = l = b = r = 0;
      }))
    return false;
  // SDL reports top, left, bottom, right; the result is ordered left, top, right, bottom.
  frame[0] = l, frame[1] = t, frame[2] = r, frame[3] = b;
  return true;
}

void screen_size(int* width, int* height) {
  // The answer while no window exists or SDL cannot tell.
  int sw = 640, sh = 480;
  withvideo([&] {
    int display = 0;
    {
      std::lock_guard<std::mutex> r(G().reg);
      if (Window* nw = newestlocked()) display = SDL_GetWindowDisplayIndex(nw->sdl);
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0) {
      sw = mode.w;
      sh = mode.h;
    }
  });
  if (width) *width = sw;
  if (height) *height = sh;
}

void* window_native(Window* w) { return w ? w->sdl : nullptr; }

// Read when a window is created; windows that exist are not changed.
void window_set_gl_capable(bool on) { G().gl = on; }

// The steps of VideoLock for callers that hold the lock across several calls. Each enter needs a
// leave on the same thread.
void video_lock_enter() {
  G().videowaiters++;
  wake();
  G().video.lock();
  G().videowaiters--;
}
void video_lock_leave() { G().video.unlock(); }

int cursor_show(bool show) {
  VideoLock l;
  Globals& g = G();
  // A counter and not a switch: the cursor shows while it is 0 or more, so two hides need two
  // shows.
  g.cursorcount += show ? 1 : -1;
  if (g.videorefs > 0) SDL_ShowCursor(g.cursorcount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return g.cursorcount;
}

void cursor_warp(Window* w, int x, int y) {
  // Without a window the position is in screen coordinates, otherwise relative to the window.
  if (w)
    withwindow(w, [&] { SDL_WarpMouseInWindow(w->sdl, x, y); });
  else
    withvideo([&] { SDL_WarpMouseGlobal(x, y); });
}

bool cursor_position(Window* w, int* x, int* y) {
  int px = 0, py = 0;
  bool ok = false;
  withwindow(w, [&] {
    SDL_GetMouseState(&px, &py);
    SDL_Window* f = SDL_GetMouseFocus();
    // False when the pointer is over another of the program's windows. Over none it still counts
    // as ours. The position is written either way, 0, 0 if the window is gone.
    ok = f == nullptr || f == w->sdl;
  });
  if (x) *x = px;
  if (y) *y = py;
  return ok;
}

bool screen_blanking_active() {
  // Without a video layer nothing holds the screen saver back, so it counts as active.
  bool on = true;
  withvideo([&] { on = SDL_IsScreenSaverEnabled() == SDL_TRUE; });
  return on;
}

void screen_blanking_set(bool on) {
  withvideo([&] {
    if (on)
      SDL_EnableScreenSaver();
    else
      SDL_DisableScreenSaver();
  });
}

// ---- Keyboard -------------------------------------------------------------

bool key_from_usage(uint32_t usage, KeyInfo* out) {
  for (const KeyRow& r : kKeys)
    if (r.usage == usage) {
      if (out) *out = {r.scan, r.extended, r.vk, r.vknav};
      return true;
    }
  return false;
}

void set_key_filter(KeyFilter f) { G().filter = f; }

// Knows only the general codes for Shift, Ctrl and Alt, either side; other keys read as not held.
bool key_held(uint32_t vk) {
  uint32_t m = G().mods.load();
  switch (vk) {
    case 0x10: return (m & kModShift) != 0;
    case 0x11: return (m & kModCtrl) != 0;
    case 0x12: return (m & kModAlt) != 0;
    default: return false;
  }
}

bool lock_key_state(int key) {
  if (key < 0 || key > 2) return false;
  return (G().locks.load() >> key & 1u) != 0;
}

void lock_key_press(int key) {
  if (key < 0 || key > 2) return;
  // Flipped now, so that lock_key_state is right on return and not only once the events have been
  // pumped.
  G().locks ^= 1u << key;
  for (int down = 1; down >= 0; down--) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(kLockUsage[key]);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    // Carries the mark through SDL's queue to routekey, in a field SDL does not use.
    e.key.keysym.unused = kSyntheticLock;
    pushevent(e);
  }
}

void keyboard_type(int* type, int* subtype) {
  if (type) *type = 4;
  if (subtype) *subtype = 0;
}

// Goes through routekey like a real key, so it moves the modifiers and passes the filter. SDL's
// own keyboard state does not change.
void synthesize_key(uint32_t usage, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(usage);
  e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
  pushevent(e);
}

void synthesize_focus(bool gained) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  pushevent(e);
}

void synthesize_text(const char* utf8) {
  if (!utf8) return;
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // Text longer than the event holds is cut, with the terminator kept.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
  pushevent(e);
}

void synthesize_mouse_motion(int x, int y) {
  // The motion from the previous synthesized position, as a device reports it.
  static std::atomic<int> lastx{0}, lasty{0};
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  // exchange stores the new position and returns the old: from x 100 to 130 gives 30.
  e.motion.xrel = x - lastx.exchange(x);
  e.motion.yrel = y - lasty.exchange(y);
  pushevent(e);
}

// clicks of 2 makes a press arrive as a double-click.
void synthesize_mouse_button(int button, bool down, int clicks, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = static_cast<uint8_t>(button);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = static_cast<uint8_t>(clicks);
  e.button.x = x;
  e.button.y = y;
  pushevent(e);
}

void set_event_forward(EventForward f) { G().forward = f; }

// ---- Process --------------------------------------------------------------

bool instance_acquire(const char* name) {
  Globals& g = G();
  std::string n = name ? name : "";
  std::lock_guard<std::mutex> l(g.instancelock);
  // The file name keeps the title's plain characters and a hash of all of
  // it, so that no title can reach outside the directory.
  uint32_t h = 2166136261u;
  // The 32-bit FNV-1a hash. It tells apart titles whose plain form is the same, such as "A b" and
  // "A_b".
  for (unsigned char c : n) h = (h ^ c) * 16777619u;
  std::string safe;
  for (unsigned char c : n) {
    if (safe.size() >= 48) break;
    safe += (std::isalnum(c) || c == '-' || c == '_') ? static_cast<char>(c) : '_';
  }
  const char* dir = env_get("XDG_RUNTIME_DIR");
  struct stat st;
  // Only an absolute path to an existing directory is used, else /tmp.
  if (!dir || dir[0] != '/' || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) dir = "/tmp";
  char path[512];
  // The user id in the name gives each user a lock of their own, as /tmp is shared.
  std::snprintf(path, sizeof path, "%s/%s-%u-%08x.lock", dir, safe.c_str(), static_cast<unsigned>(geteuid()), h);
  // A symbolic link in this place is refused, and programs started from this one do not inherit
  // the descriptor, which would keep the lock held after the exit.
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;  // no lock to be had: do not keep the program from running
  // A file that is not regular or belongs to another user is not used; the program then runs
  // without a lock.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Taken before close, which may change errno. Only a lock held elsewhere gives false; other
    // failures let the program run.
    bool held = errno == EWOULDBLOCK;
    close(fd);
    return !held;
  }
  return true;  // the descriptor stays open for the life of the process
}

const char* program_path() {
  Globals& g = G();
  std::lock_guard<std::mutex> l(g.instancelock);
  // Read once and kept. The string does not change after that, so the returned pointer stays
  // valid; a failed read gives an empty string and is tried again next time.
  if (g.exepath.empty()) {
    char buf[4096];
    // readlink does not terminate the text, so its length is passed on.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) g.exepath.assign(buf, static_cast<size_t>(n));
  }
  return g.exepath.c_str();
}

}  // namespace plat

// ---- Scripted input ---------------------------------------------------------

namespace plat {

namespace {

enum ScriptKind { kScriptKey, kScriptMove, kScriptButton, kScriptPadButton, kScriptPadAxis, kScriptText };

// The marks a time can count from, in the order a session meets them;
// pageN+ counts from an entry of menu page N.
constexpr const char* kMarks[3] = {"", "title+", "race+"};
// kPageMark follows the indices of kMarks, and the three extra pages follow the menu pages.
// Script::entered is sized for them.
constexpr int32_t kPageMark = 3, kPages = 256;
// dialog+ lines count from a dialog coming up, message+ ones from a
// message, over+ ones from a race's end; each kept as one more page.
constexpr int32_t kDialogPage = kPages, kMessagePage = kPages + 1, kOverPage = kPages + 2;

struct ScriptEvent {
  uint32_t ms;
  int32_t mark;  // 0: ms since the load; else ms after that mark (kMarks, kPageMark)
  int32_t page;  // the page of a page mark
  int32_t run;   // page marks: which run of one page's events, in file order
  ScriptKind kind;
  int32_t a, b;  // key: usage, down; move: x, y; button: button, down; pad: index, value
  char text[16];  // text: the characters typed (UTF-8)
};

// Written by the thread that loads and by those that report marks, and stepped by the pump, so
// everything in it is under lock. events is sorted into playing order and next is the first not
// yet played.
struct Script {
  std::mutex lock;
  std::vector<ScriptEvent> events;
  size_t next = 0;
  uint64_t start = 0;
  uint64_t marks[3] = {};  // when each mark was set, 0 not yet
  uint64_t entered[kPages + 3] = {};  // each page's (dialogs', messages', race ends') latest entry, 0 not yet
  // The run of the last event played (mark and page run) and when its first
  // event played; the page run waiting and the entry it counts from.
  int32_t lastmark = -1, lastrun = -1;
  uint64_t runstart = 0;
  int32_t boundrun = -1;
  uint64_t boundentry = 0;
  int32_t pad = -1;
  // Where the last scripted move went; button lines give no position and use this one.
  int32_t mousex = 0, mousey = 0;
};

// Never destroyed: the window thread may still step it while the process
// exits.
Script& S() {
  static Script* s = new Script;
  return *s;
}

// The USB usage of a PC set-1 scan code (0xE0nn extended), 0 when none.
uint32_t usagefromscan(int32_t code) {
  // 0xE048 is extended with scan 0x48, the up arrow, and gives usage 0x52; a plain 0x1E gives
  // 0x04, the A key.
  const bool extended = (code & 0xFF00) == 0xE000;
  const int32_t scan = code & 0xFF;
  if (code < 0 || (code > 0xFF && !extended)) return 0;
  // Counts upward, so the lower usage wins where two keys share a code: 0x2B gives 0x31 and not
  // 0x32.
  for (uint32_t u = 1; u < 512; u++) {
    KeyInfo k;
    if (key_from_usage(u, &k) && k.scan == scan && (k.extended != 0) == extended) return u;
  }
  return 0;
}

bool readint(const char* word, int32_t lo, int32_t hi, int32_t* out) {
  if (!word) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 accepts hexadecimal such as 0x1E, but also reads a leading zero as octal: 010 is 8.
  const long v = std::strtol(word, &end, 0);
  // The word has to be a number to its last character and within the limits; otherwise out keeps
  // its value.
  if (errno || end == word || *end || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool readdown(const char* word, int32_t* out) {
  if (!word) return false;
  if (!std::strcmp(word, "down")) *out = 1;
  else if (!std::strcmp(word, "up")) *out = 0;
  else return false;
  return true;
}

// One line's event; false when it does not read.
bool parseline(char* line, ScriptEvent* e) {
  // The line is cut up in place and must hold at least one word, which input_script_load makes
  // sure of by skipping blank lines.
  char* words[6] = {};
  int n = 0;
  for (char* w = std::strtok(line, " \t\r\n"); w && n < 6; w = std::strtok(nullptr, " \t\r\n")) words[n++] = w;
  if (std::strtok(nullptr, " \t\r\n")) return false;  // more than six words
  int32_t ms = 0;
  const char* time = words[0];
  e->mark = 0;
  for (int32_t m = 1; m < 3; m++)
    if (std::strncmp(time, kMarks[m], std::strlen(kMarks[m])) == 0) {
      e->mark = m;
      time += std::strlen(kMarks[m]);
    }
  if (std::strncmp(time, "dialog+", 7) == 0) {
    e->mark = kPageMark;
    e->page = kDialogPage;
    time += 7;
  } else if (std::strncmp(time, "message+", 8) == 0) {
    e->mark = kPageMark;
    e->page = kMessagePage;
    time += 8;
  } else if (std::strncmp(time, "over+", 5) == 0) {
    e->mark = kPageMark;
    e->page = kOverPage;
    time += 5;
  } else if (std::strncmp(time, "page", 4) == 0) {
    char digits[8] = {};
    const char* plus = std::strchr(time, '+');
    // One to seven digits have to stand before the plus: page12+500 is 500 ms after page 12 comes
    // up.
    if (!plus || plus - time - 4 < 1 || plus - time - 4 >= int(sizeof digits)) return false;
    std::memcpy(digits, time + 4, size_t(plus - time - 4));
    if (!readint(digits, 0, kPages - 1, &e->page)) return false;
    e->mark = kPageMark;
    time = plus + 1;
  }
  if (n < 3 || !readint(time, 0, INT32_MAX, &ms)) return false;
  e->ms = static_cast<uint32_t>(ms);
  const char* what = words[1];
  if (!std::strcmp(what, "key")) {
    int32_t scan = 0;
    if (n != 4 || !readint(words[2], 0, 0xE0FF, &scan) || !readdown(words[3], &e->b)) return false;
    e->kind = kScriptKey;
    e->a = static_cast<int32_t>(usagefromscan(scan));
    // A scan code without a key in the table makes the whole line invalid.
    return e->a != 0;
  }
  if (!std::strcmp(what, "mouse")) {
    if (n == 5 && !std::strcmp(words[2], "move")) {
      e->kind = kScriptMove;
      return readint(words[3], -32768, 32767, &e->a) && readint(words[4], -32768, 32767, &e->b);
    }
    static const char* const kButtons[] = {"left", "middle", "right"};
    if (n != 4) return false;
    for (int32_t i = 0; i < 3; i++)
      if (!std::strcmp(words[2], kButtons[i])) {
        e->kind = kScriptButton;
        // SDL's button numbers: left 1, middle 2, right 3.
        e->a = i + 1;
        return readdown(words[3], &e->b);
      }
    return false;
  }
  if (!std::strcmp(what, "text") && n == 3) {
    // What a keyboard's text input gives for the keys typed.
    e->kind = kScriptText;
    std::snprintf(e->text, sizeof e->text, "%s", words[2]);
    // At most 15 bytes; longer text is refused and not typed in part. Words are split at blanks,
    // so the text cannot contain any.
    return std::strlen(words[2]) < sizeof e->text;
  }
  if (!std::strcmp(what, "pad") && n == 5) {
    if (!std::strcmp(words[2], "button")) {
      e->kind = kScriptPadButton;
      // The ranges for buttons and axes match the 16 buttons and 6 axes the pad is attached with.
      return readint(words[3], 0, 15, &e->a) && readdown(words[4], &e->b);
    }
    if (!std::strcmp(words[2], "axis")) {
      e->kind = kScriptPadAxis;
      return readint(words[3], 0, 5, &e->a) && readint(words[4], -32768, 32767, &e->b);
    }
  }
  return false;
}

// Called with the script's lock held. Keys, mouse and text go into SDL's queue and are routed on a
// later pump; pad changes go straight to the virtual pad.
void play(Script& s, const ScriptEvent& e) {
  switch (e.kind) {
    case kScriptKey:
      synthesize_key(static_cast<uint32_t>(e.a), e.b != 0);
      break;
    case kScriptMove:
      s.mousex = e.a;
      s.mousey = e.b;
      synthesize_mouse_motion(e.a, e.b);
      break;
    case kScriptButton:
      synthesize_mouse_button(e.a, e.b != 0, 1, s.mousex, s.mousey);
      break;
    case kScriptPadButton:
      set_virtual_pad_button(s.pad, e.a, e.b != 0);
      break;
    case kScriptPadAxis:
      set_virtual_pad_axis(s.pad, e.a, e.b);
      break;
    case kScriptText:
      synthesize_text(e.text);
      break;
  }
}

}  // namespace

int32_t input_script_load(const char* path) {
  // Done before the file is opened, so a failed load leaves no script running.
  input_script_clear();
  std::FILE* f = path ? std::fopen(path, "r") : nullptr;
  if (!f) {
    std::fprintf(stderr, "%s: cannot read the input script\n", path ? path : "(none)");
    return -1;
  }
  std::vector<ScriptEvent> events;
  bool pads = false;
  char line[256];
  int lineno = 0;
  while (std::fgets(line, sizeof line, f)) {
    lineno++;
    // Without a newline the line either filled the buffer or is the file's last; the end-of-file
    // test accepts the latter.
    const bool whole = std::strchr(line, '\n') || std::feof(f);
    if (!whole) {  // too long: skip the rest of it
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (char* hash = std::strchr(line, '#')) *hash = 0;
    const char* p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p) continue;
    ScriptEvent e{};
    if (!whole || !parseline(line, &e)) {
      std::fprintf(stderr, "%s:%d: input line not understood, skipped\n", path, lineno);
      continue;
    }
    pads = pads || e.kind == kScriptPadButton || e.kind == kScriptPadAxis;
    events.push_back(e);
  }
  std::fclose(f);
  // The race's events and a page's written together are one run; the runs
  // keep file order, after the plain and title events.
  int32_t run = -1, runkey = -1;
  for (ScriptEvent& e : events) {
    if (e.mark < 2) continue;
    // The race's key is -2 because pages are 0 and up and -1 is the start value.
    const int32_t key = e.mark == kPageMark ? e.page : -2;
    // With page3+0, race+500, race+100, page3+900 the runs are 0, 1, 1, 2: returning to page 3
    // opens a new run.
    if (key != runkey) run++;
    runkey = key;
    e.run = run;
  }
  std::stable_sort(events.begin(), events.end(), [](const ScriptEvent& a, const ScriptEvent& b) {
    // Race and page events share class 2, so their runs interleave as written. Within a run the
    // times decide, putting race+100 before race+500; the stable sort keeps file order for equal
    // times.
    const int32_t ca = std::min(a.mark, 2), cb = std::min(b.mark, 2);
    if (ca != cb) return ca < cb;
    return a.run != b.run ? a.run < b.run : a.ms < b.ms;
  });
  // Attached only if a line needs it.
  const int32_t pad = pads ? attach_virtual_pad(PadType::kGamepad, "Scripted pad", 6, 16, 0) : -1;
  Script& s = S();
  std::lock_guard<std::mutex> l(s.lock);
  s.events = std::move(events);
  s.next = 0;
  s.pad = pad;
  // Lines without a mark count from here, the end of the load, so reading the file takes nothing
  // off their times.
  s.start = clock_ns();
  for (uint64_t& m : s.marks) m = 0;
  for (uint64_t& m : s.entered) m = 0;
  s.lastmark = s.lastrun = s.boundrun = -1;
  s.runstart = s.start;
  s.boundentry = 0;
  return static_cast<int32_t>(s.events.size());
}

// Plays everything due, strictly in sorted order. The first event not yet due stops the pass, so
// later ones wait behind it even if their own time has come.
void input_script_step() {
  Script& s = S();
  std::lock_guard<std::mutex> l(s.lock);
  if (s.next >= s.events.size()) return;
  const uint64_t now = clock_ns();
  const uint64_t ms = (now - s.start) / 1000000u;
  while (s.next < s.events.size()) {
    const ScriptEvent& e = s.events[s.next];
    if (e.mark == kPageMark) {
      // A run counts from an entry of its page after the run before it
      // began, so a page met again later waits for its next entry.
      if (e.run != s.boundrun) {
        // An entry from before the previous run began belongs to an earlier visit and does not
        // count.
        if (!s.entered[e.page] || s.entered[e.page] < s.runstart) break;
        s.boundrun = e.run;
        // Kept for the whole run, so entering the page again halfway does not restart its times.
        s.boundentry = s.entered[e.page];
      }
      if (e.ms > (now - s.boundentry) / 1000000u) break;
    } else if (e.mark ? !s.marks[e.mark] || e.ms > (now - s.marks[e.mark]) / 1000000u : e.ms > ms) {
      break;
    }
    // The first event of a new run sets the moment later page entries are measured against.
    if (e.mark != s.lastmark || e.run != s.lastrun) s.runstart = now;
    s.lastmark = e.mark;
    s.lastrun = e.run;
    play(s, s.events[s.next++]);
  }
}

void input_script_page(int32_t page) {
  if (page < 0 || page >= kPages) return;
  Script& s = S();
  std::lock_guard<std::mutex> l(s.lock);
  // The latest entry replaces earlier ones; step picks it up when it comes to bind a run.
  s.entered[page] = clock_ns();
}

void input_script_dialog(bool message) {
  Script& s = S();
  std::lock_guard<std::mutex> l(s.lock);
  s.entered[message ? kMessagePage : kDialogPage] = clock_ns();
}

void input_script_mark(ScriptMark mark) {
  Script& s = S();
  std::lock_guard<std::mutex> l(s.lock);
  if (mark == ScriptMark::kOver) {
    // Kept like a page entry because a race can end more than once, and each end may start a run.
    s.entered[kOverPage] = clock_ns();
    return;
  }
  const int32_t m = mark == ScriptMark::kTitle ? 1 : 2;
  // Title and race count from their first occurrence; later ones do not move the times.
  if (!s.marks[m]) s.marks[m] = clock_ns();
}

void input_script_clear() {
  Script& s = S();
  int32_t pad;
  {
    std::lock_guard<std::mutex> l(s.lock);
    s.events.clear();
    s.next = 0;
    pad = s.pad;
    // The pad is taken out under the lock and detached after it, so the input layer is not called
    // with the script locked.
    s.pad = -1;
  }
  if (pad >= 0) detach_virtual_pad(pad);
}

// Events not yet played; 0 once the script has run out or been cleared.
int32_t input_script_pending() {
  Script& s = S();
  std::lock_guard<std::mutex> l(s.lock);
  return static_cast<int32_t>(s.events.size() - s.next);
}

}  // namespace plat
