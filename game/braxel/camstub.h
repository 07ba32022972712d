// The camera's listener the race sound needs. The cameras are built
// elsewhere; until they are merged, camstub.cpp holds its least body.
#pragma once

#include <cstdint>

#include "game/braxel/renderlist.h"

// The listener of a row (0 the single or upper view, 1 the lower one):
// the camera's frame without the shake and the mirrored-track flip; kind 1
// would turn it round as for the rear-view mirror.
void Cam_ComputeListenerFrame(int32_t row, CameraFrame* frame, int32_t kind);
