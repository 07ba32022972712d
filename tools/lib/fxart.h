// Effects art writer: the race's effect shape file ("fxtext.fsh" in the
// render art folder) with the textures of the cars' effects: the shadow
// under a car, four skid marks, the two shine (reflection) pictures and the
// particle sets (smoke, dirt, gravel, snow, grass, sparks and the other
// sparks of track 8). The soft ones are 32-bit with their own alpha; the
// shine pictures are 16-bit.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/lib/shapewriter.h"

namespace fxart {

// The file's file name.
inline constexpr const char* kFileName = "fxtext.fsh";

// Every shape of the file, in its order.
std::vector<ShapeDesc> shapes();
std::vector<uint8_t> file();

}  // namespace fxart
