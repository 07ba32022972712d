// A camera placed on a loaded track, for the world's and the cars' tests:
// the render view's camera frame as a camera would fill it.
#pragma once

#include <cstdint>

#include "game/braxel/camera.h"
#include "game/braxel/renderlist.h"
#include "game/common/colrdr.h"
#include "lib/sys/fixmath.h"

namespace worldcamera {

// At slice s, height units over the road and lateral along its right,
// looking along the road turned by yaw (an Angle16, positive to the right).
inline CameraFrame at(int32_t s, Fixed height, Fixed lateral = 0, Angle16 yaw = 0) {
  const FixVec p = BW_SlicePoint(s), up = BW_SliceUp(s), f = BW_SliceForward(s), r = BW_SliceRight(s);
  Fixed sn, cs;
  fixsincos(yaw, sn, cs);
  const FixVec fw = {fixmul(f.x, cs) + fixmul(r.x, sn), fixmul(f.y, cs) + fixmul(r.y, sn),
                     fixmul(f.z, cs) + fixmul(r.z, sn)};
  const FixVec rt = {fixmul(r.x, cs) - fixmul(f.x, sn), fixmul(r.y, cs) - fixmul(f.y, sn),
                     fixmul(r.z, cs) - fixmul(f.z, sn)};
  const FixVec eye = {p.x + fixmul(up.x, height) + fixmul(r.x, lateral), p.y + fixmul(up.y, height),
                      p.z + fixmul(up.z, height) + fixmul(r.z, lateral)};
  const FixMatrix o = {{{rt.x, rt.y, rt.z}, {up.x, up.y, up.z}, {fw.x, fw.y, fw.z}}};
  return Cam_FrameAt(eye, o);
}

// Holds row's camera at the frame: the cameras' context placed there with
// no car to follow, so every view of the row drawn shows that frame.
inline void hold(const CameraFrame& frame, int32_t row = 0) {
  CamContext& c = gCamContexts[row & 1];
  c = CamContext{};
  c.mode = Cam_kChase;
  c.slot = -1;
  c.spotSlice = -1;
  c.position = frame.position;
  c.orientation = frame.orientation;
}

}  // namespace worldcamera
