// The art of the option pages and the credits, drawn from code: the audio
// and force-feedback sliders and the calibration's range marks (shapes of
// the main menu's bank), and the credits' bank with its background, the
// picture among the scrolling lines and each language's heading.
#pragma once

#include <vector>

#include "tools/lib/feart.h"
#include "tools/lib/shapewriter.h"

namespace optionsart {

// "audi" bar, "abar" knob, the arrows "laud"/"raud" and pressed "laul"/"raul",
// the calibration's "cali" scale and "ctab" mark.
std::vector<ShapeDesc> sliderShapes();
// "credits.fsh": "Bac1", "knwd", "chy2" and the headings "engl" ... "swed".
feart::File creditsBank();

}  // namespace optionsart
