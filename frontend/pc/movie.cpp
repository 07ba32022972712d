#include "frontend/pc/movie.h"

int32_t Movie_Play(const char*) { return 0; }
