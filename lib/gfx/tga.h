// Screenshot writer: the clip rectangle of the current window as an
// uncompressed TGA image (colour-mapped with the screen palette for
// windows of 8 bits or fewer, true colour otherwise), top row first.
#pragma once

#include <cstdint>

// Bytes written, 0 on failure.
int32_t savescreentga(const char* name);
int32_t tgasize();
// buffer: tgasize() bytes.
void maketga(void* buffer);
// Pixel values of rows rows of width pixels from (x, y), each in 1, 2, 3 or
// 4 bytes by depth; 5-6-5 pixels become 5-5-5 with bit 15 clear.
void readrectpixels(int32_t x, int32_t y, int32_t width, int32_t rows, void* destination);
