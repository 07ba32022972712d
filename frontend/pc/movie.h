// The front end's movies (".dct" files of the movies folder): video chunks
// "mTCD" and a sound track in stream chunks whose ids start with "SC". The
// sound plays through the sound library's stream player and the frames
// follow it (dropped when they fall more than a block behind); a movie
// without sound shows 15 frames a second. Frames are drawn as 64x64
// texture tiles at twice their size, centred on the 640x480 screen. Any
// key but the four arrows stops a movie.
#pragma once

#include <cstdint>

// Plays the movie of that name from the movies folder: 1 when a key
// stopped it or its sound stalled for two seconds, else 0 (also when a bad
// chunk stopped it, with a message). A missing file, or one without video,
// ends the program through the fatal report: callers that may skip movies
// do so before calling.
int32_t Movie_Play(const char* name);

// 1 when the movies folder holds that file.
int32_t Movie_Exists(const char* name);

// What the last movie did.
struct MovieStats {
  int32_t width = 0, height = 0;
  int32_t columns = 0, rows = 0;  // the tile grid
  int32_t shown = 0;    // frames counted through, dropped ones included
  int32_t decoded = 0;  // frames decoded and drawn
  int32_t dropped = 0;
  int32_t withSound = 0;
  int32_t stalled = 0;  // the sound stopped advancing
  int32_t keyStopped = 0;
  int32_t error = 0;    // the decoder's result that stopped it, 0 none
};
const MovieStats& Movie_LastStats();
