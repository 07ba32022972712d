// The weather's answer the race sound needs: how hard it rains in a view
// row. The weather is built elsewhere; until it is merged, weatherstub.cpp
// holds the least body.
#pragma once

#include <cstdint>

// 0..100 for row 0 or 1; 0 while the weather flag is clear.
int32_t Weather_RainIntensity(int32_t row);
// The weather flag: 1 shows the track's weather (the weather key flips it).
extern int32_t Weather_gEnabled;
