// A rendering driver for the end-to-end tests: one 640 x 480 16-bit frame
// in memory that every target shares. Locks hand out its pixels, read-backs
// copy them; a clear paints the test card (pixel (x, y) holds the 16 bits
// of x + 640 y), so that a read-back has something to show. The 3D calls
// draw nothing. With
// KORVAL_MEMDRV_DUMP set, every unlock leaves the frame as a numbered raw
// file (name.NNN, the first 200), so that a test sees what the 2D library
// drew into it.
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
BraxelCaps g_caps = {};
int g_dumps = 0;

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
MEM_EXPORT int32_t BRAXEL_setvideomode(int32_t, int32_t, int32_t) { return 1; }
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
MEM_EXPORT int32_t BRAXEL_setstate(int32_t, intptr_t) { return 1; }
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
