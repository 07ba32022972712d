// Car paint and car textures. Each car's art is 8-bit shapes whose
// paintwork uses a band of "paint-key" green palette entries; every car
// gets a palette of its own in which those entries become shades of its
// paint, and a set of texture records (one a frame of every polygon of its
// model) that the geometry back end indexes from the car's texture base.
// Traffic cars get three liveries, each a palette and a set of its own.
//
// The shapes are expanded through the car's palette when its textures are
// made: the drivers keep a palette per texture and take none for all
// textures at once, so a car's colours are in its textures. The palette
// table is still kept and selected per car (the palette packet), for a
// driver that colours paletted textures at draw time.
#pragma once

#include <cstdint>

#include "game/braxel/texture.h"

struct carObj;
struct CarModel;

enum {
  Colour_kCarPalettes = 64,
  Colour_kPaintRows = 89,  // row 88 is all zero: no recolouring
  CarIO_kPixMaps = 3000,   // the car texture table's records
  CarIO_kPages = 3,
};

// The car palettes: 64 of 256 entries 0xAARRGGBB (the 4 bytes blue, green,
// red, alpha), used in turn; the palette packets select one.
extern uint32_t Colour_gCarPalettes[Colour_kCarPalettes][256];

// HSV and RGB in 0..255 fixed point (each result within 0..256).
void Colour_HsvToRgb(int32_t hue, int32_t saturation, int32_t value, int32_t* r, int32_t* g, int32_t* b);
void Colour_RgbToHsv(int32_t r, int32_t g, int32_t b, int32_t* hue, int32_t* saturation, int32_t* value);
// Row n of the paint table (hue, saturation, value, pivot level); row 88
// for rows outside the table.
void Colour_GetPaintRow(int32_t n, int32_t* hue, int32_t* saturation, int32_t* value, int32_t* pivot);
// The paint-key entries (red below 86, green 128 and up, blue below 86) of
// count RGB triplets recoloured with paint row n.
void Colour_RecolourPalette(int32_t ignored, int32_t n, uint8_t* rgb, int32_t count);
// Releases the paint module's work buffer once the car art is loaded: it
// keeps none between races.
void Colour_FreeWorkBuffer();

// The car texture table: allocated at the first race and kept; its fill
// counter starts again every race.
void CarIO_AllocPixMaps();
void CarIO_FreePixMaps();
tPixMap* CarIO_PixMaps();
int32_t CarIO_PixMapsUsed();
// The texture base of a car whose set did not fit the table: past the
// table, so its polygons fall back on the shadow texture.
constexpr int32_t CarIO_kNoTextures = CarIO_kPixMaps;

// The next palette slot becomes the car's palette for the page (0..2): the
// art's palette recoloured with paint index n, the dark channels lifted to
// 1 (or, under the all-zero row, cleared below 80), entry 255 transparent
// black. The slot.
int32_t CarIO_MakeCarPalette(const carObj* car, int32_t page, int32_t paint);
// The RGB triplets of palette slot n (the expansion palette of its textures).
const uint8_t* CarIO_PaletteRGB(int32_t slot);
// The palette slot of (car index, page), -1 none.
int32_t CarIO_Livery(int32_t carIndex, int32_t page);
// The car's page-0 textures with the paint index; the texture base.
int32_t CarIO_LoadCarTextures(const CarModel* model, const carObj* car, int32_t paint);
// Page 1 or 2 with its own palette of paint index n; the page's base.
int32_t CarIO_AddLivery(const carObj* car, const CarModel* model, int32_t page, int32_t paint);
