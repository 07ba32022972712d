// The main window and its messages over SDL2.
//
// A window belongs to the thread that creates it: that thread starts the
// video layer (the first window does), owns the window and pumps its
// events. SDL's events become the numbered window messages the library's
// handlers take (key messages carry PC set-1 scan codes); other threads
// post messages into the window's queue. Every SDL video call here holds
// one video lock, which the pumping thread gives up between waits, so the
// few window operations other threads call never wait for a window thread
// to answer.
#pragma once

#include <cstdint>

namespace plat {

// ---- Messages -------------------------------------------------------------

enum : uint32_t {
  kMsgDestroy = 0x0002,
  kMsgMove = 0x0003,
  kMsgSize = 0x0005,
  kMsgSetFocus = 0x0007,
  kMsgKillFocus = 0x0008,
  kMsgPaint = 0x000F,
  kMsgClose = 0x0010,
  kMsgQuit = 0x0012,
  kMsgSettingChange = 0x001A,
  kMsgActivateApp = 0x001C,
  kMsgSetCursor = 0x0020,
  kMsgNcPaint = 0x0085,
  kMsgKeyDown = 0x0100,
  kMsgKeyUp = 0x0101,
  kMsgChar = 0x0102,
  kMsgSysKeyDown = 0x0104,
  kMsgSysKeyUp = 0x0105,
  kMsgSysCommand = 0x0112,
  kMsgMouseMove = 0x0200,
  kMsgLButtonDown = 0x0201,
  kMsgLButtonUp = 0x0202,
  kMsgLButtonDblClk = 0x0203,
  kMsgRButtonDown = 0x0204,
  kMsgRButtonUp = 0x0205,
  kMsgRButtonDblClk = 0x0206,
  kMsgMButtonDown = 0x0207,
  kMsgMButtonUp = 0x0208,
  kMsgMButtonDblClk = 0x0209,
  kMsgPowerBroadcast = 0x0218,
  kMsgPrivate = 0x0400,  // first private message number
};

// wparam of mouse messages: the buttons and modifiers held.
enum : uint32_t {
  kMouseLeft = 0x01,
  kMouseRight = 0x02,
  kMouseShift = 0x04,
  kMouseControl = 0x08,
  kMouseMiddle = 0x10,
};

// Key messages: wparam the virtual key; lparam the repeat count (bits 0-15),
// scan code (16-23), extended flag (24), Alt held (29), key was down (30),
// key going up (31). Mouse messages: lparam x in the low, y in the high 16
// bits (signed), client coordinates.
constexpr intptr_t key_lparam(uint32_t repeat, uint32_t scan, bool extended, bool alt, bool wasdown,
                              bool up) {
  return static_cast<intptr_t>((repeat & 0xFFFFu) | (scan & 0xFFu) << 16 | (extended ? 1u << 24 : 0u) |
                               (alt ? 1u << 29 : 0u) | (wasdown ? 1u << 30 : 0u) | (up ? 1u << 31 : 0u));
}

// System commands (wparam of kMsgSysCommand, low 4 bits ignored).
enum : uint32_t {
  kCmdMinimize = 0xF020,
  kCmdMaximize = 0xF030,
  kCmdClose = 0xF060,
  kCmdRestore = 0xF120,
  kCmdScreenSave = 0xF140,
};

struct Window;  // opaque

struct WinMsg {
  Window* window;
  uint32_t message;
  intptr_t wparam;
  intptr_t lparam;
};

// The window procedure: messages sent rather than posted (kMsgDestroy while
// a window is destroyed) go straight to it on the window's thread.
using WinProc = intptr_t (*)(Window* w, uint32_t message, intptr_t wparam, intptr_t lparam);

// ---- Windows --------------------------------------------------------------

struct WindowDesc {
  const char* title;
  int x, y;           // client-area position (ignored in full screen)
  int width, height;  // client size (full screen: the screen's)
  bool fullscreen;
  bool resizable;
  bool topmost;
};

// Creates the calling thread's window (one per thread), starting the video
// layer when no window exists. Null on failure.
Window* window_create(const WindowDesc& desc, WinProc proc);
// On the window's thread: sends kMsgDestroy, destroys the window, drops its
// queue (pending cross-thread calls fail) and stops the video layer after
// the last window.
void window_destroy(Window* w);

// Waits for the next message of the calling thread's window. False when the
// thread has no window.
bool window_get_message(WinMsg* out);
// Queues a message for the window from any thread; false when the window
// does not exist.
bool window_post(Window* w, uint32_t message, intptr_t wparam, intptr_t lparam);
// Queues kMsgQuit (wparam the exit code) for the calling thread's window.
void window_post_quit(int code);
// Turns a key-down into character messages (kMsgChar, queued next):
// Return, Esc, Backspace, Tab and Control+letter here, printable text from
// the text the key produces. Keys not translated produce no characters.
void window_translate(const WinMsg& m);
// The system's processing of a message no handler took.
intptr_t window_default(const WinMsg& m);
bool window_on_own_thread(const Window* w);

// Brings the window to the front (when asked) and gives it the focus: the
// activation and focus messages follow in its queue.
void window_activate(Window* w, bool foreground);
// Screen position of the client area.
bool window_client_origin(Window* w, int* x, int* y);
// Shows or hides the window.
void window_show(Window* w, bool show);
// How often the window has lost the focus (another program took it).
uint32_t window_focus_losses(const Window* w);
// Moves and sizes the client area, without activating the window.
void window_set_client_rect(Window* w, int x, int y, int width, int height);
// Size of the screen the window is on (or the first screen).
void screen_size(int* width, int* height);
// The client area's size.
bool window_client_size(Window* w, int* width, int* height);
// The bounds (left, top, right, bottom) of the screen that holds the
// window.
bool window_screen_rect(Window* w, int rect[4]);
// The frame's thickness around the client area: left, top, right, bottom
// (0 each for a window without decorations).
bool window_frame_size(Window* w, int frame[4]);
// The underlying SDL_Window, for the 3D layer.
void* window_native(Window* w);
// Whether windows created from now on carry an OpenGL surface (default on;
// a window that cannot have one is created without).
void window_set_gl_capable(bool on);

// The pointer: a show count as the system keeps it (visible while >= 0);
// returns the new count.
int cursor_show(bool show);

// Holds SDL's video side still (the window thread's pump waits) while
// another thread starts or stops SDL subsystems. Recursive.
void video_lock_enter();
void video_lock_leave();
struct VideoGuard {
  VideoGuard() { video_lock_enter(); }
  ~VideoGuard() { video_lock_leave(); }
  VideoGuard(const VideoGuard&) = delete;
  VideoGuard& operator=(const VideoGuard&) = delete;
};
// Moves the pointer to client coordinates of the window (screen
// coordinates without a window).
void cursor_warp(Window* w, int x, int y);
// Where the pointer is, in client coordinates of the window.
bool cursor_position(Window* w, int* x, int* y);

// Screen saver and display power-off, as one switch here.
bool screen_blanking_active();
void screen_blanking_set(bool on);

// ---- Keyboard -------------------------------------------------------------

// A key by its USB HID usage (the SDL scan code): PC set-1 scan code,
// extended flag, virtual key, and for keypad keys the virtual key they give
// while Num Lock is off (0 for other keys).
struct KeyInfo {
  uint8_t scan;
  uint8_t extended;
  uint8_t vk;
  uint8_t vknav;
};
bool key_from_usage(uint32_t usage, KeyInfo* out);

// Sees every key event before it becomes a message, on the window's thread
// (keydata as the key message's lparam); true swallows the key.
using KeyFilter = bool (*)(uint32_t vk, intptr_t keydata);
void set_key_filter(KeyFilter f);
// Shift (0x10), Control (0x11) or Alt (0x12) held now.
bool key_held(uint32_t vk);

enum LockKey : int { kCapsLock = 0, kNumLock = 1, kScrollLock = 2 };
bool lock_key_state(int key);
// A press and release of the lock key, as if typed: the toggle flips now
// and the key's messages follow.
void lock_key_press(int key);
// The keyboard's type and subtype (4, 0: an enhanced keyboard).
void keyboard_type(int* type, int* subtype);

// Input as if from the devices, into the window's events (the messages
// follow asynchronously). Buttons: 1 left, 2 middle, 3 right. A motion
// carries its distance from the previous synthesized position (from 0, 0).
void synthesize_key(uint32_t usage, bool down);
void synthesize_text(const char* utf8);
// The user switching to another program and back.
void synthesize_focus(bool gained);
void synthesize_mouse_motion(int x, int y);
void synthesize_mouse_button(int button, bool down, int clicks, int x, int y);

// Events the window layer does not use (joysticks, audio devices ...) go to
// this function on the window's thread; without one they are dropped.
using EventForward = void (*)(const void* sdl_event);
void set_event_forward(EventForward f);

// ---- Scripted input (development option) ------------------------------------

// KORVAL_INPUT names a text file of timed input events, one a line, played
// into the window's events (keys and mouse) and into a virtual controller
// (pads) so that the whole input path runs as with the devices. Time is in
// milliseconds of the monotonic clock since the script was loaded, which the
// start of the input devices does (the SDL input backend's start, at
// graphics start-up). Lines ('#' starts a comment):
//   MS key SCAN down|up           PC set-1 scan code; 0xE0nn for extended keys
//   MS mouse move X Y             client coordinates
//   MS mouse left|right|middle down|up
//   MS pad button N down|up       N 0..15
//   MS pad axis N VALUE           N 0..5, VALUE -32768..32767
//   MS text CHARACTERS            what a keyboard's text input gives for the
//                                 key just pressed (up to 15 bytes of UTF-8;
//                                 it follows that key's down line)
// MS written title+MS counts from the first title's start instead, race+MS
// from the first race's start (the front end and the race loop mark them),
// however long start-up and loading took; such events come after the plain
// ones, title ones before race ones. pageN+MS counts from an entry of menu
// page N (from when it is up and takes its first key). Race lines and a page's lines written together are one run, and
// the runs come in file order after the title's events, a page's run
// counting from the page's first entry after the run before it began (so a
// page met twice is written as two runs with another's between). dialog+MS
// counts likewise from a dialog (a question, a name or a list) coming up,
// message+MS from a message coming up, over+MS from a race's end (each
// race's, as a page's entries).
// Events run in time order (file order at equal times), each once its time
// has come. A line that does
// not read is skipped with one message naming the file and the line. A
// script with pad lines attaches one virtual gamepad (6 axes, 16 buttons)
// when it is loaded. Returns the number of events read (-1: no such file).
int32_t input_script_load(const char* path);
// Plays the events that are due (on the window's thread, between waits).
void input_script_step();
// Forgets the script and detaches its controller.
void input_script_clear();
// Events still to come.
int32_t input_script_pending();
// The first title's or race's start: the title+MS or race+MS events'
// clock starts (later marks of the same kind change nothing). kOver: a
// race is over, before its result pages; the over+MS events' clock, met
// again at each race's end.
enum class ScriptMark { kTitle, kRace, kOver };
void input_script_mark(ScriptMark mark);
// Menu page N up and taking keys (0..255): the pageN+MS events' clock.
void input_script_page(int32_t page);
// A dialog (a message with message set) up and taking keys: the dialog+MS
// (message+MS) events' clock, whose runs go as a page's.
void input_script_dialog(bool message = false);

// ---- Process --------------------------------------------------------------

// Takes the single-instance lock named by name for the life of the process;
// false when it is held already (by another process, or by an earlier call
// in this one, as a named mutex made twice would report).
bool instance_acquire(const char* name);
// The program's own path ("" when unknown).
const char* program_path();

}  // namespace plat
