// Pixel formats: colours (0xAARRGGBB) to pixel values of the current window
// and back, single pixels, palettes stored with shapes as tables, and shape
// conversion between the eight conversion classes, row by row or as a new
// shape. The conversion state is global: one conversion at a time, main
// thread only.
#pragma once

#include <cstdint>

// The palette store (screenpalette, paletteusable, inversetable) is in
// palette.h.
#include "lib/gfx/palette.h"
#include "lib/gfx/shapes.h"

// Conversion state: the 32-bit palette the index-to-colour rows read, and
// the palette in the destination's 16-bit format for the index-to-16 rows.
extern const uint32_t* curclut;
extern uint16_t clut16table[256];
extern const uint8_t defaultremap[256];

// Classes 0..7 (4-bit, 8-bit, 1-5-5-5, 5-6-5, 24-bit, 32-bit, 4-4-4-4,
// swapped 15-bit); -1 for a type without conversion.
int shapeclass(uint8_t type);
int depthclass(int32_t bits);
// The type of the next step from class s towards class t.
extern const uint8_t (&convnexttype)[8][8];

using RowConverter = void (*)(const uint8_t* source, uint8_t* destination, int32_t count);
// Indexed by source class x 8 + target class; the keeping table keeps
// transparency (0 in a 16-bit result means transparent).
extern const RowConverter rowconvkeep[64];
extern const RowConverter rowconvplain[64];

uint32_t rgbtopixel(uint32_t colour);
uint32_t pixeltorgb(uint32_t pixel);
uint32_t getpixel(int32_t x, int32_t y);
int32_t nearestcolour(uint32_t colour);

// Palette tables. Each returns the shape's palette in the wanted form: its
// own entries when it is stored that way (and whole), else the given table,
// filled; with no palette the screen palette.
const uint32_t* getclutptr(const void* shape, uint32_t* table);
const uint16_t* getclut16ptr(const void* shape, uint16_t* table);
const uint32_t* getclut16aptr(const void* shape, uint32_t* table);

RowConverter convertshapetype(const void* shape, uint8_t target, int keep);
// A new shape block "%dto%d" (free with freemem), or null.
ShapeHeader* convshp(const void* shape, uint8_t target, int usescreenpalette, int keep);
ShapeHeader* convshpto(const void* shape, uint8_t target);
ShapeHeader* convshpdepth(const void* shape, int32_t bits);

// Palette arrays: triplets are red, green, blue bytes.
void pal6to8(int32_t count, const uint8_t* source, uint8_t* destination);
void pal8to6(int32_t count, const uint8_t* source, uint8_t* destination);
void pal6toargb(int32_t count, const uint8_t* source, uint32_t* destination);
void pal8toargb(int32_t count, const uint8_t* source, uint32_t* destination);
void palargbto6(int32_t count, const uint32_t* source, uint8_t* destination);
void palargbto8(int32_t count, const uint32_t* source, uint8_t* destination);
void palrgbtoargb(const uint8_t* source, uint32_t* destination, int32_t count);
