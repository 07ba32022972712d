// A test driver for a car: holds the lateral offset "line" from the centre
// line and the road's heading, and keeps to "speed" with full gas or none.
#pragma once

#include <cstdint>

#include "game/common/cars.h"
#include "game/common/simmath.h"
#include "game/common/simqueue.h"

inline InputFrame laneDriverFrame(const carObj* c, Fixed line, Fixed speed) {
  const int32_t gas = c->dyn.speed < speed ? 255 : 0;
  const int32_t err = Math_AngleDiff(c->dyn.heading, c->body.roadHeading);
  int64_t s = ((int64_t(line) - c->roadOffset) * 24 >> 16) - err * 4;
  if (s > 127) s = 127;
  if (s < -127) s = -127;
  return InputFrame{int8_t(s), uint8_t(gas), 0, 0};
}
