// The loading screens: slides while a race loads, the progress bar up the
// left edge, and the localised background on the way back to the menus.
//
// The slides and the bar are drawn through the rendering driver, which the
// race does not draw through yet; until then these keep their call sites
// and draw nothing, and a race loads without them.
#pragma once

#include <cstdint>

// Slide 0 the first player's car, 1 the second player's (split screen),
// 2 the track.
void Loading_Slides(int32_t slide);
// Progress step 1..10 of the race load.
void Loading_Progress(int32_t step);
void Loading_DrawBackground();
