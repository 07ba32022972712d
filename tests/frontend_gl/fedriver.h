// The front end's tests through the real driver on the GL core: the
// front-end data of fedata.h, a 640 x 480 display, the driver's exports the
// front end calls in row 1 of the driver table, and the front end's drawing
// started on them.
#pragma once

#include "frontend/common/fe3d.h"
#include "frontend/common/pointer.h"
#include "game/braxel/drivertable.h"
#include "tests/dx8/host.h"
#include "tests/frontend_common/fedata.h"

template <typename F>
BraxelOp FeDriverOp(F f) {
  return reinterpret_cast<BraxelOp>(f);
}

// Row 1 given the GL host's operations the front end's drawing uses, as the
// compatibility module binds them.
inline void FillFrontRow(BraxelOp* r) {
  const dx8test::Api& a = dx8test::host().api;
  r[BRAXEL_kWindow] = FeDriverOp(a.window);
  r[BRAXEL_kClearWindow] = FeDriverOp(a.clearwindow);
  r[BRAXEL_kFlushWindow] = FeDriverOp(a.flushwindow);
  r[BRAXEL_kPageFlip] = FeDriverOp(a.pageflip);
  r[BRAXEL_kSync] = FeDriverOp(a.sync);
  r[BRAXEL_kClip] = FeDriverOp(a.clip);
  r[BRAXEL_kSetState] = FeDriverOp(a.setstate);
  r[BRAXEL_kTalloc] = FeDriverOp(a.talloc);
  r[BRAXEL_kTupdate] = FeDriverOp(a.tupdate);
  r[BRAXEL_kTreset] = FeDriverOp(a.treset);
  r[BRAXEL_kSetTexture] = FeDriverOp(a.settexture);
  r[BRAXEL_kDrawQuadMesh] = FeDriverOp(a.drawquadmesh);
  r[BRAXEL_kLockWindow] = FeDriverOp(a.lockwindow);
  r[BRAXEL_kUnlockWindow] = FeDriverOp(a.unlockwindow);
}

inline void SelectFrontRow() {
  selectdriver(1);
  dx8test::host().api.setstate(BRAXEL_BACKGROUNDCOLOUR, 0);
}

inline void BindFrontDriver() {
  FillFrontRow(BraxelDriverTable[1]);
  SelectFrontRow();
}

inline void UnbindFrontDriver() {
  for (BraxelOp& o : BraxelDriverTable[1]) o = nullptr;
  selectdriver(0);
}

class FrontEndOnDriver : public FrontEndData {
 protected:
  void SetUp() override {
    FrontEndData::SetUp();
    ASSERT_GT(dx8test::Switch(640, 480, 32), 0);
    FillFrontRow(BraxelDriverTable[1]);
    route(BraxelDriverTable[1]);
    SelectFrontRow();
    Fe3d_Init(1, 1);
    Front_gPointerOn = 0;
  }
  // A test's own functions in the row, before it is selected.
  virtual void route(BraxelOp* row) { (void)row; }
  void TearDown() override {
    Fe3d_Shutdown();
    UnbindFrontDriver();
    FrontEndData::TearDown();
  }
  // What the last frame showed, kept as a picture.
  static dx8test::Picture shown(const char* name) {
    dx8test::host().api.window(BRAXEL_kFrontBuffer);
    dx8test::Picture p = dx8test::Read();
    dx8test::host().api.window(BRAXEL_kBackBuffer);
    dx8test::Save(p, name);
    return p;
  }
};

// The page loops of fedata.h on the driver: the fast timer and scripted
// input, the display, the row bound, the front end's drawing started, the
// pointer off and the English texts loaded.
class FrontEndLoopOnDriver : public FrontEndLoop {
 protected:
  void SetUp() override {
    FrontEndLoop::SetUp();
    ASSERT_GT(dx8test::Switch(640, 480, 32), 0);
    BindFrontDriver();
    Fe3d_Init(1, 1);
    Front_gPointerOn = 0;
    ASSERT_EQ(Text_Load(0), 1);
  }
  void TearDown() override {
    Fe3d_Shutdown();
    UnbindFrontDriver();
    FrontEndLoop::TearDown();
  }
};
