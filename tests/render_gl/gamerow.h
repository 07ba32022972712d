// The real driver's exports in row 1 of the game's driver table, as the
// compatibility module's binding puts them, and that row active; and the
// row emptied again. For the render layer's tests through the real driver.
#pragma once

#include "game/braxel/drivertable.h"
#include "tests/dx8/host.h"

namespace dx8test {

template <typename F>
BraxelOp gameop(F f) {
  return reinterpret_cast<BraxelOp>(f);
}

inline void BindGameRow() {
  const Api& a = host().api;
  BraxelOp* r = BraxelDriverTable[1];
  r[BRAXEL_kAbout] = gameop(a.about);
  r[BRAXEL_kWindow] = gameop(a.window);
  r[BRAXEL_kClearWindow] = gameop(a.clearwindow);
  r[BRAXEL_kFlushWindow] = gameop(a.flushwindow);
  r[BRAXEL_kPageFlip] = gameop(a.pageflip);
  r[BRAXEL_kClip] = gameop(a.clip);
  r[BRAXEL_kSetState] = gameop(a.setstate);
  r[BRAXEL_kTalloc] = gameop(a.talloc);
  r[BRAXEL_kTupdate] = gameop(a.tupdate);
  r[BRAXEL_kDrawQuad] = gameop(a.drawquad);
  r[BRAXEL_kDrawTri] = gameop(a.drawtri);
  r[BRAXEL_kDrawLine] = gameop(a.drawline);
  selectdriver(1);
}

inline void UnbindGameRow() {
  for (BraxelOp& o : BraxelDriverTable[1]) o = nullptr;
  selectdriver(0);
}

}  // namespace dx8test
