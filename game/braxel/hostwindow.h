// The program's window services for the compatibility module's mode set,
// exported by name (include/compat.h): the module carries its own copy of
// the platform layer, which does not know the program's windows.
#pragma once

#include <cstdint>

#include "include/compat.h"

extern "C" {
int32_t KorvalWindow_ClientSize(void* window, int32_t* width, int32_t* height);
int32_t KorvalWindow_MonitorRect(void* window, int32_t rect[4]);
int32_t KorvalWindow_FrameSize(void* window, int32_t frame[4]);
int32_t KorvalWindow_Place(void* window, const int32_t rect[4]);
}
