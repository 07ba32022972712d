/*
 * Gives the compatibility module plain C access to the window layer, with 1 for success and 0 for
 * failure, and leaves the caller's results unwritten on failure.
 */
#include "game/braxel/hostwindow.h"

#include "platform/window.h"

namespace {

plat::Window* win(void* window) { return static_cast<plat::Window*>(window); }

// The names and the module's types must agree.
[[maybe_unused]] constexpr CompatClientSizeFn kClientSize = KorvalWindow_ClientSize;
[[maybe_unused]] constexpr CompatMonitorRectFn kMonitorRect = KorvalWindow_MonitorRect;
[[maybe_unused]] constexpr CompatFrameSizeFn kFrameSize = KorvalWindow_FrameSize;
[[maybe_unused]] constexpr CompatPlaceWindowFn kPlace = KorvalWindow_Place;

}  // namespace

extern "C" {

int32_t KorvalWindow_ClientSize(void* window, int32_t* width, int32_t* height) {
  int w = 0, h = 0;
  if (!plat::window_client_size(win(window), &w, &h)) return 0;
  // Either result may be null when the caller wants just the other.
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

int32_t KorvalWindow_MonitorRect(void* window, int32_t rect[4]) {
  int r[4];
  if (!rect || !plat::window_screen_rect(win(window), r)) return 0;
  for (int i = 0; i < 4; i++) rect[i] = r[i];
  return 1;
}

int32_t KorvalWindow_FrameSize(void* window, int32_t frame[4]) {
  int f[4];
  if (!frame || !plat::window_frame_size(win(window), f)) return 0;
  for (int i = 0; i < 4; i++) frame[i] = f[i];
  return 1;
}

// The rectangle is the outer one as left, top, right, bottom. With 100, 100, 756, 619 and a frame
// of 8, 31, 8, 8 the client area goes to 108, 131 and measures 640 by 480.
int32_t KorvalWindow_Place(void* window, const int32_t rect[4]) {
  int f[4];
  if (!rect || !plat::window_frame_size(win(window), f)) return 0;
  // The window layer places the client area inside the frame.
  plat::window_set_client_rect(win(window), rect[0] + f[0], rect[1] + f[1], rect[2] - rect[0] - f[0] - f[2],
                               rect[3] - rect[1] - f[1] - f[3]);
  return 1;
}

}  // extern "C"
