// The front end's movies (".dct" files of the movies folder). The movie
// player comes with the movie screens; until then a movie plays nothing and
// is over at once.
#pragma once

#include <cstdint>

// Plays the movie of that name; 1 when it played, 0 when it did not.
int32_t Movie_Play(const char* name);
