// The front end's tests on the real driver: row 1 of the driver table bound
// to the GL host's operations the front end's drawing uses, as the
// compatibility module binds them, and selected.
#pragma once

#include "game/braxel/drivertable.h"
#include "tests/dx8/host.h"

template <typename F>
BraxelOp FrontDriverOp(F f) {
  return reinterpret_cast<BraxelOp>(f);
}

// The texture update and the quad mesh may be given (to count the calls).
inline void BindFrontDriver(BraxelOp tupdate = nullptr, BraxelOp mesh = nullptr) {
  const dx8test::Api& a = dx8test::host().api;
  BraxelOp* r = BraxelDriverTable[1];
  r[BRAXEL_kWindow] = FrontDriverOp(a.window);
  r[BRAXEL_kClearWindow] = FrontDriverOp(a.clearwindow);
  r[BRAXEL_kFlushWindow] = FrontDriverOp(a.flushwindow);
  r[BRAXEL_kPageFlip] = FrontDriverOp(a.pageflip);
  r[BRAXEL_kSync] = FrontDriverOp(a.sync);
  r[BRAXEL_kClip] = FrontDriverOp(a.clip);
  r[BRAXEL_kSetState] = FrontDriverOp(a.setstate);
  r[BRAXEL_kTalloc] = FrontDriverOp(a.talloc);
  r[BRAXEL_kTupdate] = tupdate ? tupdate : FrontDriverOp(a.tupdate);
  r[BRAXEL_kTreset] = FrontDriverOp(a.treset);
  r[BRAXEL_kSetTexture] = FrontDriverOp(a.settexture);
  r[BRAXEL_kDrawQuadMesh] = mesh ? mesh : FrontDriverOp(a.drawquadmesh);
  r[BRAXEL_kLockWindow] = FrontDriverOp(a.lockwindow);
  r[BRAXEL_kUnlockWindow] = FrontDriverOp(a.unlockwindow);
  selectdriver(1);
  a.setstate(BRAXEL_BACKGROUNDCOLOUR, 0);
}

inline void UnbindFrontDriver() {
  for (BraxelOp& o : BraxelDriverTable[1]) o = nullptr;
  selectdriver(0);
}
