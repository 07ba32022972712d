// The race renderer's car services: the render model of each car, the
// particles and crash dust of the car effects, and the skid trails of the
// wheels.
//
// The car renderer is not built yet: no model is built or drawn, and the
// particles and trail points the effects ask for have nowhere to go, so each
// call below is taken and dropped. None of it feeds the simulation: the car
// keeps the mass and extents its body was made with, and the effects task
// keeps its own record of the last skid points.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;

// Builds the car's render model at creation; frees its model nodes at
// deletion.
void R3DCar_BuildCarModel(carObj* car);
void R3DCar_FreeCarNodes(carObj* car);
// The next of the car's three liveries (a parked traffic car coming back).
void R3DCar_NextLivery(carObj* car);
// A skid-trail point for wheel 0..3 of the car; end 1 closes the open trail.
void WheelFx_AddSkidPoint(carObj* car, int32_t wheel, const FixVec& point, int32_t end);
// A particle of type 1..9 at the point, with a velocity or none.
void WheelFx_SpawnParticle(carObj* car, int32_t wheel, const FixVec& point, int32_t type, const FixVec* velocity);
// Crash dust at the point.
void WheelFx_SpawnDust(const FixVec& point);
// Releases the car-paint module's work buffer once the car art is loaded.
// The paint module keeps no buffer yet.
void Colour_FreeWorkBuffer();

// The car palette table the paint module fills: 64 palettes of 256 ARGB
// entries, which the render lists select by number. All zero until the
// paint module colours them.
enum { Colour_kCarPalettes = 64 };
extern uint32_t Colour_gCarPalettes[Colour_kCarPalettes][256];

// The car side of a view's scene: particles, skid marks and the cars. They
// come with their own modules; until then they put no packets into the
// depth buckets.
struct RenderView;
void Particle_Update();
void Particle_DrawView(const RenderView& view);
void Particle_Reset();
void Skid_DrawView(const RenderView& view);
void Skid_Reset();
void WheelFx_Reset();
void R3DCar_DrawCars(const RenderView& view);

// The car paint table: 89 rows {hue, saturation, value, pivot} by paint
// index (row 88 does not recolour); out of range reads row 88.
constexpr int32_t Colour_kPaintRows = 89;
void Colour_GetPaintRow(int32_t n, int32_t* hue, int32_t* saturation, int32_t* value, int32_t* pivot);
// HSV (0..255 each) to RGB (0..255).
void Colour_HsvToRgb(int32_t hue, int32_t saturation, int32_t value, int32_t* r, int32_t* g, int32_t* b);
