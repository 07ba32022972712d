// The loading screens: slides while a race loads (a picture of the
// player's car, or of the track with a caption in the player's language),
// the progress bar of ten segments up the left edge, and the localised
// background on the way back to the menus. Each progress step is also a
// network barrier, so the machines of a link race load in step.
#pragma once

#include <cstdint>

// Slide 0 the first player's car, 1 the second player's (split screen),
// 2 the track.
void Loading_Slides(int32_t slide);
// Progress step 1..10 of the race load: its segment, drawn into both
// display buffers, then the step's checkpoint (step + 4, 40 s).
void Loading_Progress(int32_t step);
void Loading_DrawBackground();

// Set once the track's music has been cached during this load.
extern int32_t Loading_gMusicCached;

// The slide names: by car type 0..14, and by track (track 1 has none;
// other tracks take track 0's).
extern const char* const Loading_kCarNames[15];
const char* Loading_TrackName(int32_t track);
// The file a slide comes from: the car slide of a type and number
// ("%ssld%s[n].qfs" in the slides folder), the track's ("%s%sload.qfs" in
// the render folder).
void Loading_CarSlideFile(int32_t carType, int32_t number, char* out, int32_t size);
void Loading_TrackSlideFile(int32_t track, char* out, int32_t size);
// The car type a slide shows, from the players' car choices in the
// settings record.
int32_t Loading_SlideCar(int32_t slide);
// The slide number for a car type: 1..8 (1..7 for types 3 and 5) from the
// game's random table, 1 for the other types.
int32_t Loading_PickSlide(int32_t carType);
