// The directory of the front end's speech archive: a 16-byte big-endian
// header whose fourth word is the directory's size, then entries of a
// big-endian offset, a big-endian size and a zero-ended name.
#pragma once

#include <cstdint>

// The entry named clip in a directory of bytes bytes (its header first): 1
// with its offset and size, 0 when it is missing or empty or the directory
// ends first.
int32_t Feaudio_FindEntry(const uint8_t* directory, int32_t bytes, const char* clip, int32_t* offset, int32_t* size);
