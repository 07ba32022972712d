// The weather as the race's drawing builds it each frame: a row's main
// view with its camera on the followed car, and the weather list built
// (which is where the weather measures how hard it rains there). Without
// it the race sound hears no rain.
#pragma once

#include <cstdint>

#include "game/braxel/raceview.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/trackrender.h"
#include "game/braxel/viewlayout.h"
#include "game/braxel/weather.h"
#include "game/common/cars.h"

namespace raceweather {

// The row's weather for this frame; the render view is left as the frame
// leaves it. The render list's arena must be set.
inline void build(int32_t row) {
  const carObj* car = Cam_GetFollowedCar(row);
  if (!car) return;
  RenderView& view = RaceView_gView;
  view.kind = 0, view.row = row;
  view.camera = Cam_FrameAt(car->body.position, car->body.orientation);
  RenderList_Rewind();
  BW_ViewSetup(view);
  Draw_SetupViewProjection(view);
  Weather_BuildList(view);
}

}  // namespace raceweather
