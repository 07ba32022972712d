// A rendering driver for the end-to-end tests: one 640 x 480 16-bit frame
// in memory that every target shares. Locks hand out its pixels, read-backs
// copy them; a clear paints the test card (pixel (x, y) holds the 16 bits
// of x + 640 y), so that a read-back has something to show. The 3D calls
// draw nothing. With
// KORVAL_MEMDRV_DUMP set, every unlock leaves the frame as a numbered raw
// file (name.NNN, the first 200), so that a test sees what the 2D library
// drew into it. Its mode list holds 640 x 480 at 16 bits alone. With
// KORVAL_MEMDRV_LOG set, the mode switch and the state calls it received
// (the first 16 KB of them) are left in that file when it is unloaded.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/braxel.h"

#define MEM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kWidth = 640, kHeight = 480, kPitch = kWidth * 2;
uint16_t g_frame[kWidth * kHeight];
BraxelLock g_lock = {g_frame, kPitch, 0, kWidth, kHeight};
const BraxelMode g_modes[2] = {{}, {kWidth, kHeight, 16, BRAXEL_kFormat565, BRAXEL_kModeUsable, 3, 2, {0, 0, 0}}};
BraxelCaps makecaps() {
  BraxelCaps c{};
  c.size = sizeof c;
  c.version = 107;
  c.modeCount = 2;
  c.modes = g_modes;
  return c;
}
BraxelCaps g_caps = makecaps();
int g_dumps = 0;

char g_log[1 << 18];
size_t g_logged = 0;

void note(const char* format, long a, long b, long c) {
  if (g_logged >= sizeof g_log - 1) return;
  const int n = std::snprintf(g_log + g_logged, sizeof g_log - g_logged, format, a, b, c);
  if (n > 0) g_logged = std::min(g_logged + size_t(n), sizeof g_log - 1);
}

__attribute__((destructor)) void onunload() {
  const char* name = std::getenv("KORVAL_MEMDRV_LOG");
  if (!name) return;
  if (std::FILE* f = std::fopen(name, "w")) {
    std::fwrite(g_log, 1, g_logged, f);
    std::fclose(f);
  }
}

void dump() {
  const char* name = std::getenv("KORVAL_MEMDRV_DUMP");
  if (!name || g_dumps >= 200) return;
  char file[512];
  std::snprintf(file, sizeof file, "%s.%03d", name, g_dumps++);
  if (std::FILE* f = std::fopen(file, "wb")) {
    std::fwrite(g_frame, 1, sizeof g_frame, f);
    std::fclose(f);
  }
}

}  // namespace

MEM_EXPORT const BraxelCaps* BRAXEL_about() { return &g_caps; }
MEM_EXPORT int32_t BRAXEL_is() { return 1; }
MEM_EXPORT int32_t BRAXEL_init() { return 1; }
MEM_EXPORT int32_t BRAXEL_restore() { return 1; }
MEM_EXPORT int32_t BRAXEL_selectdisplay(int32_t) { return 1; }
MEM_EXPORT int32_t BRAXEL_setvideomode(int32_t mode, int32_t buffers, int32_t depth) {
  note("setvideomode(%ld,%ld,%ld);", mode, buffers, depth);
  return 1;
}
MEM_EXPORT BraxelTexture BRAXEL_talloc(int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }
MEM_EXPORT BraxelTexture BRAXEL_tupdate(BraxelTexture t, const void*, const uint32_t*) { return t; }
MEM_EXPORT int32_t BRAXEL_treset() { return 1; }
MEM_EXPORT int32_t BRAXEL_window(int32_t) { return 1; }
MEM_EXPORT int32_t BRAXEL_clearwindow() {
  for (int32_t i = 0; i < kWidth * kHeight; i++) g_frame[i] = uint16_t(i);
  return 1;
}
MEM_EXPORT int32_t BRAXEL_flushwindow() { return 1; }
MEM_EXPORT int32_t BRAXEL_pageflip() { return 1; }
MEM_EXPORT int32_t BRAXEL_sync(int32_t) { return 1; }
MEM_EXPORT int32_t BRAXEL_clip(int32_t, int32_t, int32_t, int32_t) { return 1; }
MEM_EXPORT int32_t BRAXEL_setstate(int32_t key, intptr_t value) {
  // Pointers (the window, the host record) are noted as P.
  if (key == BRAXEL_WINDOWHANDLE || key == BRAXEL_HOST)
    note("setstate(%ld,P);", key, 0, 0);
  else
    note("setstate(%ld,%ld);", key, long(value), 0);
  return 1;
}
MEM_EXPORT intptr_t BRAXEL_getstate(int32_t) { return 0; }
MEM_EXPORT int32_t BRAXEL_settexture(BraxelTexture) { return 1; }
MEM_EXPORT BraxelLock* BRAXEL_lockwindow() { return &g_lock; }
MEM_EXPORT int32_t BRAXEL_unlockwindow(BraxelLock*) {
  dump();
  return 1;
}
MEM_EXPORT int32_t BRAXEL_readrect(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer) {
  if (!buffer || x < 0 || y < 0 || w < 0 || h < 0 || x + w > kWidth || y + h > kHeight) return 0;
  auto* out = static_cast<uint16_t*>(buffer);
  for (int32_t r = 0; r < h; r++) std::memcpy(out + r * w, g_frame + (y + r) * kWidth + x, size_t(w) * 2);
  return 1;
}
MEM_EXPORT int32_t BRAXEL_drawquad(const BraxelVertex*, const BraxelVertex*, const BraxelVertex*,
                                   const BraxelVertex*) {
  return 1;
}
MEM_EXPORT int32_t BRAXEL_drawquadmesh(int32_t, const BraxelVertex*, const void*) { return 1; }
MEM_EXPORT int32_t BRAXEL_drawtri(const BraxelVertex*, const BraxelVertex*, const BraxelVertex*) { return 1; }
MEM_EXPORT int32_t BRAXEL_drawline(const BraxelVertex*, const BraxelVertex*) { return 1; }
