// Points the main window at a dummy for the object's life: the input layer
// only asks that there is a window, it never uses it.
#pragma once

#include "lib/sys/window.h"
#include "platform/window.h"

class WindowStandIn {
 public:
  WindowStandIn() : saved_(displayctx.window) { displayctx.window = handle(); }
  ~WindowStandIn() { displayctx.window = saved_; }
  WindowStandIn(const WindowStandIn&) = delete;
  WindowStandIn& operator=(const WindowStandIn&) = delete;

  plat::Window* handle() { return reinterpret_cast<plat::Window*>(&dummy_); }

 private:
  int dummy_ = 0;
  plat::Window* saved_;
};
