/*
 * Sends the game's graphics calls to whichever driver row is active. selectdriver copies a row of
 * BraxelDriverTable into driverslots, and every BRAXEL_ wrapper fetches its function from there,
 * casts it to the slot's type and calls it if present. Because the row is copied, a later change
 * to the table takes effect only after selectdriver runs again.
 */
#include "game/braxel/drivertable.h"

#include "lib/gfx/glide.h"
#include "lib/gfx/powervr.h"

// Row 1 starts as the built-in 3D-card back end (the compatibility module
// overwrites it with the driver it binds), row 2 as the tile renderer's. The rows are addresses only, so
// the table is still filled before any code runs.
#define OP(f) reinterpret_cast<BraxelOp>(&f)
// Row 0 and the rows after the two named ones start out as null pointers.
BraxelOp BraxelDriverTable[BRAXEL_kRows][BRAXEL_kSlots] = {{}, GLIDE_ROW(OP), POWERVR_ROW(OP)};
#undef OP

// All null until the first selectdriver, so earlier calls simply return zero.
BraxelOp driverslots[BRAXEL_kSlots] = {};
int32_t driverindex = 0;

void selectdriver(int32_t row) {
  // An unknown row falls back to row 0, which is empty unless something has filled it, rather than
  // keeping the previous driver.
  if (row < 0 || row >= BRAXEL_kRows) row = 0;
  driverindex = row;
  for (int i = 0; i < BRAXEL_kSlots; i++) driverslots[i] = BraxelDriverTable[row][i];
}

int32_t getdriverindex() { return driverindex; }
// Counts the table's rows, empty ones included, not the drivers that are bound.
int32_t drivercount() { return BRAXEL_kRows; }

namespace {
template <typename Fn>
Fn slot(int n) {
  // The cast checks nothing: Fn must be the exact type of the function stored in slot n, and n
  // must lie within the table, or the call is undefined.
  return reinterpret_cast<Fn>(driverslots[n]);
}
}  // namespace

const BraxelCaps* BRAXEL_about() {
  auto fn = slot<BraxelAboutFn>(BRAXEL_kAbout);
  return fn ? fn() : nullptr;
}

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
  // ReadRectFn is spelled out just above, so it has to be kept equal to the driver function's
  // signature by hand.
  auto fn = slot<ReadRectFn>(BRAXEL_kReadRect);
  return fn ? fn(x, y, width, height, buffer) : 0;
}

namespace {
// A call through slot n with the slot's signature; an empty slot gives R{}.
template <typename Fn, typename... A>
auto callslot(int n, A... args) {
  using R = decltype(slot<Fn>(n)(args...));
  // The decltype above only works out the return type and calls nothing, so this null test still
  // comes before any call. R{} is 0 for a number and null for a pointer.
  auto fn = slot<Fn>(n);
  return fn ? fn(args...) : R{};
}
}  // namespace

BraxelTexture BRAXEL_talloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                            int32_t levelsAndStage) {
  // The arguments are passed on by value in the types given here, so they must convert to those in
  // the slot's function type.
  return callslot<BraxelTallocFn>(BRAXEL_kTalloc, width, height, format, paletteKind, levelsAndStage);
}
BraxelTexture BRAXEL_tupdate(BraxelTexture texture, const void* texels, const uint32_t* palette) {
  return callslot<BraxelTupdateFn>(BRAXEL_kTupdate, texture, texels, palette);
}
int32_t BRAXEL_treset() { return callslot<BraxelTresetFn>(BRAXEL_kTreset); }
int32_t BRAXEL_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return callslot<BraxelClipFn>(BRAXEL_kClip, x0, y0, x1, y1);
}
int32_t BRAXEL_settexture(BraxelTexture texture) { return callslot<BraxelSetTextureFn>(BRAXEL_kSetTexture, texture); }
BraxelLock* BRAXEL_lockwindow() { return callslot<BraxelLockWindowFn>(BRAXEL_kLockWindow); }
int32_t BRAXEL_unlockwindow(BraxelLock* lock) { return callslot<BraxelUnlockWindowFn>(BRAXEL_kUnlockWindow, lock); }
int32_t BRAXEL_drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                        const BraxelVertex* d) {
  return callslot<BraxelDrawQuadFn>(BRAXEL_kDrawQuad, a, b, c, d);
}
int32_t BRAXEL_drawquadmesh(int32_t count, const BraxelVertex* vertices, const void* indices) {
  return callslot<BraxelMeshFn>(BRAXEL_kDrawQuadMesh, count, vertices, indices);
}
int32_t BRAXEL_drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c) {
  return callslot<BraxelDrawTriFn>(BRAXEL_kDrawTri, a, b, c);
}
int32_t BRAXEL_drawline(const BraxelVertex* a, const BraxelVertex* b) {
  return callslot<BraxelDrawLineFn>(BRAXEL_kDrawLine, a, b);
}

// Hands out the pointer without calling it. A copy fetched earlier does not follow a later
// selectdriver.
BraxelOp BRAXEL_idleslot() { return driverslots[BRAXEL_kIdle]; }
