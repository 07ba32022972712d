// Least body of the camera's listener (camstub.h): the listener sits on the
// followed car, facing the way it faces.
#include "game/braxel/camstub.h"

#include <initializer_list>

#include "game/braxel/raceview.h"
#include "game/common/cars.h"

void Cam_ComputeListenerFrame(int32_t row, CameraFrame* frame, int32_t kind) {
  if (!frame) return;
  const carObj* car = Cam_GetFollowedCar(row);
  if (!car) {
    FixMatrix identity = {};
    for (int32_t i = 0; i < 3; ++i) identity.m[i][i] = kFixOne;
    *frame = Cam_FrameAt({0, 0, 0}, identity);
    return;
  }
  FixMatrix orientation = car->body.orientation;
  if (kind == 1)
    for (int32_t r : {0, 2})
      for (Fixed& v : orientation.m[r]) v = -v;
  *frame = Cam_FrameAt(car->body.position, orientation);
}
