// Least bodies of the camera's answers to the race sound (camstub.h): the
// listener sits on the followed car, facing the way it faces.
#include "game/braxel/camstub.h"

#include <initializer_list>

#include "game/common/cars.h"
#include "game/common/gamesetup.h"

carObj* Cam_GetFollowedCar(int32_t row) {
  row &= 1;
  const bool split = GameSetup_gData.commMode == GameSetup_kSplitScreen;
  const int32_t i = split ? row : (GameSetup_gData.LOCALCAR > 0 && GameSetup_gData.LOCALCAR < gNumHumanCars ? GameSetup_gData.LOCALCAR : 0);
  return i < gNumHumanCars ? gHumanCars[i] : nullptr;
}

void Cam_ComputeListenerFrame(int32_t row, CameraFrame* frame, int32_t kind) {
  if (!frame) return;
  *frame = CameraFrame{};
  const carObj* car = Cam_GetFollowedCar(row);
  if (!car) {
    for (int32_t i = 0; i < 3; ++i) frame->orientation.m[i][i] = frame->viewMatrix.m[i][i] = kFixOne;
    return;
  }
  frame->position = car->body.position;
  frame->orientation = car->body.orientation;
  if (kind == 1)
    for (int32_t r : {0, 2})
      for (Fixed& v : frame->orientation.m[r]) v = -v;
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) frame->viewMatrix.m[i][j] = frame->orientation.m[j][i];
  const FixVec p = frame->position;
  const FixMatrix& v = frame->viewMatrix;
  frame->viewPosition = {-(fixmul(p.x, v.m[0][0]) + fixmul(p.y, v.m[1][0]) + fixmul(p.z, v.m[2][0])),
                         -(fixmul(p.x, v.m[0][1]) + fixmul(p.y, v.m[1][1]) + fixmul(p.z, v.m[2][1])),
                         -(fixmul(p.x, v.m[0][2]) + fixmul(p.y, v.m[1][2]) + fixmul(p.z, v.m[2][2]))};
}
