// The main menu's panel art drawn from code, added to the main menu's bank:
// the side panel's glows in their variants, the submenus' picture panel
// (track and car pictures, the random classes, the rating graph and its
// bars) and the tournament's "already raced" mark with its language stamps.
#pragma once

#include <vector>

#include "tools/lib/shapewriter.h"

namespace menuart {

std::vector<ShapeDesc> panelart();

}  // namespace menuart
