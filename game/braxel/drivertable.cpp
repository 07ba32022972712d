#include "game/braxel/drivertable.h"

BraxelOp BraxelDriverTable[BRAXEL_kRows][BRAXEL_kSlots] = {};

BraxelOp driverslots[BRAXEL_kSlots] = {};
int32_t driverindex = 0;

void selectdriver(int32_t row) {
  if (row < 0 || row >= BRAXEL_kRows) row = 0;
  driverindex = row;
  for (int i = 0; i < BRAXEL_kSlots; i++) driverslots[i] = BraxelDriverTable[row][i];
}

int32_t getdriverindex() { return driverindex; }
int32_t drivercount() { return BRAXEL_kRows; }

namespace {
template <typename Fn>
Fn slot(int n) {
  return reinterpret_cast<Fn>(driverslots[n]);
}
}  // namespace

int32_t BRAXEL_restore() {
  auto fn = slot<BraxelRestoreFn>(BRAXEL_kRestore);
  return fn ? fn() : 0;
}

int32_t BRAXEL_window(int32_t target) {
  auto fn = slot<BraxelWindowFn>(BRAXEL_kWindow);
  return fn ? fn(target) : 0;
}

int32_t BRAXEL_clearwindow() {
  auto fn = slot<BraxelVoidFn>(BRAXEL_kClearWindow);
  return fn ? fn() : 0;
}

int32_t BRAXEL_flushwindow() {
  auto fn = slot<BraxelVoidFn>(BRAXEL_kFlushWindow);
  return fn ? fn() : 0;
}

int32_t BRAXEL_pageflip() {
  auto fn = slot<BraxelVoidFn>(BRAXEL_kPageFlip);
  return fn ? fn() : 0;
}

int32_t BRAXEL_sync(int32_t wait) {
  auto fn = slot<BraxelSyncFn>(BRAXEL_kSync);
  return fn ? fn(wait) : 0;
}

int32_t BRAXEL_setstate(int32_t key, intptr_t value) {
  auto fn = slot<BraxelSetStateFn>(BRAXEL_kSetState);
  return fn ? fn(key, value) : 0;
}

int32_t BRAXEL_readrect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer) {
  using ReadRectFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, void*);
  auto fn = slot<ReadRectFn>(BRAXEL_kReadRect);
  return fn ? fn(x, y, width, height, buffer) : 0;
}

BraxelOp BRAXEL_idleslot() { return driverslots[BRAXEL_kIdle]; }
