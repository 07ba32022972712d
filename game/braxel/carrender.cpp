#include "game/braxel/carrender.h"

void R3DCar_BuildCarModel(carObj*) {}
void R3DCar_FreeCarNodes(carObj*) {}
void R3DCar_NextLivery(carObj*) {}
void WheelFx_AddSkidPoint(carObj*, int32_t, const FixVec&, int32_t) {}
void WheelFx_SpawnParticle(carObj*, int32_t, const FixVec&, int32_t, const FixVec*) {}
void WheelFx_SpawnDust(const FixVec&) {}
void Colour_FreeWorkBuffer() {}
