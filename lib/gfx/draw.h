// Solid rectangles, lines and single pixels in the current window, clipped
// to its clip rectangle; pixel values are of the window's depth (from
// rgbtopixel), except for blendpixel, which takes a colour.
#pragma once

#include <cstdint>

void fillrect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t pixel);
// Both end points included; 0 when nothing of the line is inside.
int plotline(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel);
// Clips in place (the points may be exchanged); 1 when the result is inside.
int clipline(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
void putpixel(int32_t x, int32_t y, uint32_t pixel);
void blendpixel(int32_t x, int32_t y, uint32_t colour);
// A 4-bit mask over 8-bit pixels through a 16 x 256 table; the high nibble
// of each mask byte is the left pixel.
void maskremap8(const uint8_t* table, const uint8_t* mask, uint8_t* destination, int32_t maskbytes,
                int32_t rows, int32_t maskextra, int32_t destinationextra);
