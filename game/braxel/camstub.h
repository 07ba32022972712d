// The camera's answers the race sound needs: the listener's frame of a view
// row and the car a row follows. The cameras are built elsewhere; until
// they are merged, camstub.cpp holds the least bodies.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

// The frame of a drawn view or of the listener: position, orientation
// (rows right, up, forward), the position in view space and the view
// matrix (the orientation transposed).
struct CameraFrame {
  FixVec position;
  FixMatrix orientation;
  FixVec viewPosition;
  FixMatrix viewMatrix;
};

// The listener of a row (0 the single or upper view, 1 the lower one):
// the camera's frame without the shake and the mirrored-track flip; kind 1
// would turn it round as for the rear-view mirror.
void Cam_ComputeListenerFrame(int32_t row, CameraFrame* frame, int32_t kind);
// The car the row's camera follows, null before the race has cars.
carObj* Cam_GetFollowedCar(int32_t row);
