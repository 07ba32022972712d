#include "game/braxel/carrender.h"

void R3DCar_BuildCarModel(carObj*) {}
void R3DCar_FreeCarNodes(carObj*) {}
void R3DCar_NextLivery(carObj*) {}
void WheelFx_AddSkidPoint(carObj*, int32_t, const FixVec&, int32_t) {}
void WheelFx_SpawnParticle(carObj*, int32_t, const FixVec&, int32_t, const FixVec*) {}
void WheelFx_SpawnDust(const FixVec&) {}
void Colour_FreeWorkBuffer() {}

uint32_t Colour_gCarPalettes[Colour_kCarPalettes][256] = {};

void Particle_Update() {}
void Particle_DrawView(const RenderView&) {}
void Particle_Reset() {}
void Skid_DrawView(const RenderView&) {}
void Skid_Reset() {}
void WheelFx_Reset() {}
void R3DCar_DrawCars(const RenderView&) {}
