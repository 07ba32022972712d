// A driver-table row that records every call with its arguments (and the
// vertices of every draw), beside the real driver, for the render layer's
// tests. The 3D-card entries of the compatibility module's table are
// recorded too, under their own call numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/braxel.h"

namespace recdriver {

// Call numbers: the driver slot (BRAXEL_k*), or one of these.
enum {
  kBlend = 100,  // alphablendfunction (4 arguments)
  kChromaMode,   // chromakeymode
  kChromaValue,  // chromakeyvalue
  kClamp,        // texclampmode (3 arguments)
};

struct Call {
  int32_t op;
  std::vector<intptr_t> args;
  std::vector<BraxelVertex> vertices;
};

// The calls since the last clear.
std::vector<Call>& calls();
void clear();
// Fills the row (and the 3D-card entries) and selects it; empties them
// again and selects the empty row.
void install(int32_t row = 1);
void uninstall();
// The capability record the row's about gives (null: none).
void setCaps(const BraxelCaps* caps);
// The calls of one number, in order.
std::vector<Call> of(int32_t op);
// The call numbers in order, draws and states only as "name(args)", for
// reading a trace: e.g. "setstate(1,4660) drawquad clip(0,0,640,480)".
std::string trace();

}  // namespace recdriver
