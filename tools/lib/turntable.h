// A car model of our own drawn in software: the detailed parts of a demo
// model projected from a camera circling it, flat-shaded by texture name
// (paint in the car's colour, glass, lamps, tyres, trim) with a depth
// buffer, drawn at twice the size and averaged down so edges are smooth.
// The showcase's car pictures and the frames of its turntable movies come
// from it.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/lib/canvas.h"

namespace turntable {

struct View {
  double yaw = 35;      // degrees the car is turned (0: its nose towards the camera's right)
  double pitch = 14;    // degrees the camera looks down
  double distance = 9;  // world units from the car's centre
  double scale = 1;     // of the picture: 1 fills its width with the car at this distance
};

// The car type's model drawn into a width x height canvas, transparent
// outside the car unless a background is given (0xAARRGGBB, alpha set).
Canvas draw(int32_t type, uint32_t paint, int32_t width, int32_t height, const View& view, uint32_t background = 0);

// A full turn in count frames (yaw from start on by 360 / count each),
// each on the background.
std::vector<Canvas> turn(int32_t type, uint32_t paint, int32_t width, int32_t height, int32_t count,
                         uint32_t background, double startYaw = 0);

}  // namespace turntable
