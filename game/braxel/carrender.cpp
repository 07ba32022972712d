/*
 * Supplies the car renderer's entry points as empty functions, so callers can run their normal
 * sequence with nothing drawn or stored. The working part is the paint lookup: Colour_GetPaintRow
 * reads hue, saturation, value and pivot for a paint index, and Colour_HsvToRgb turns such a
 * colour into RGB. Neither keeps state, so they can be called in any order.
 */
#include "game/braxel/carrender.h"

void R3DCar_BuildCarModel(carObj*) {}
void R3DCar_FreeCarNodes(carObj*) {}
void R3DCar_NextLivery(carObj*) {}
void WheelFx_AddSkidPoint(carObj*, int32_t, const FixVec&, int32_t) {}
void WheelFx_SpawnParticle(carObj*, int32_t, const FixVec&, int32_t, const FixVec*) {}
void WheelFx_SpawnDust(const FixVec&) {}
void Colour_FreeWorkBuffer() {}

// Nothing in these functions writes to it, so it stays all zero, alpha included.
uint32_t Colour_gCarPalettes[Colour_kCarPalettes][256] = {};

void Particle_Update() {}
void Particle_DrawView(const RenderView&) {}
void Particle_Reset() {}
void Skid_DrawView(const RenderView&) {}
void Skid_Reset() {}
void WheelFx_Reset() {}
void R3DCar_DrawCars(const RenderView&) {}

namespace {
constexpr uint8_t kPaint[Colour_kPaintRows][4] = {
    {0, 0, 210, 80},     {0, 0, 60, 110},     {254, 215, 249, 96}, {253, 219, 133, 100}, {249, 179, 101, 81},
    {28, 253, 209, 58},  {13, 225, 249, 89},  {42, 151, 89, 92},   {89, 175, 63, 105},   {150, 255, 230, 106},
    {169, 165, 177, 117}, {211, 205, 132, 79}, {127, 207, 100, 100}, {25, 196, 200, 73},  {0, 0, 120, 86},
    {248, 197, 210, 95}, {120, 163, 211, 102}, {163, 86, 211, 102}, {26, 89, 250, 94},   {43, 211, 239, 102},
    {15, 204, 244, 159}, {26, 218, 255, 123}, {53, 167, 176, 145}, {246, 112, 247, 105}, {228, 255, 125, 143},
    {88, 223, 101, 231}, {8, 24, 48, 152},    {136, 24, 240, 136}, {249, 240, 135, 128}, {32, 24, 255, 48},
    {253, 241, 248, 88}, {26, 254, 255, 58},  {142, 229, 55, 74},  {160, 32, 37, 148},   {20, 16, 255, 52},
    {128, 8, 224, 112},  {254, 248, 176, 96}, {163, 240, 129, 97}, {40, 248, 238, 73},   {206, 248, 46, 72},
    {70, 8, 255, 73},    {78, 8, 31, 177},    {253, 223, 165, 127}, {170, 194, 70, 80},  {5, 248, 198, 48},
    {254, 248, 216, 104}, {31, 245, 255, 49}, {109, 223, 165, 127}, {45, 16, 86, 56},    {162, 224, 55, 97},
    {70, 8, 255, 73},    {8, 24, 48, 152},    {254, 255, 224, 104}, {26, 254, 255, 58},  {176, 225, 136, 112},
    {70, 8, 255, 73},    {0, 255, 208, 88},   {88, 175, 45, 127},  {163, 208, 97, 97},   {45, 0, 254, 104},
    {8, 24, 48, 152},    {26, 254, 255, 58},  {142, 229, 55, 74},  {128, 9, 224, 64},    {0, 0, 200, 128},
    {252, 240, 135, 120}, {45, 0, 254, 104},  {254, 248, 216, 104}, {136, 24, 240, 136}, {8, 24, 16, 128},
    {26, 254, 255, 58},  {163, 240, 129, 97}, {157, 74, 250, 110}, {78, 8, 31, 177},     {163, 208, 97, 97},
    {254, 248, 176, 96}, {131, 230, 27, 56},  {26, 254, 255, 58},  {2, 255, 176, 120},   {206, 248, 54, 104},
    {107, 176, 30, 128}, {128, 8, 255, 104},  {254, 248, 216, 104}, {26, 254, 255, 58},  {45, 0, 14, 80},
    {163, 208, 97, 97},  {45, 0, 254, 86},    {254, 248, 216, 104}, {0, 0, 0, 0},
};
}  // namespace

void Colour_GetPaintRow(int32_t n, int32_t* hue, int32_t* saturation, int32_t* value, int32_t* pivot) {
  // An index outside the table, negative ones included, is sent to the last row, which is all
  // zero.
  const uint8_t* r = kPaint[n >= 0 && n < Colour_kPaintRows ? n : Colour_kPaintRows - 1];
  // Each output may be null, so a caller can ask for just the parts it needs.
  if (hue) *hue = r[0];
  if (saturation) *saturation = r[1];
  if (value) *value = r[2];
  if (pivot) *pivot = r[3];
}

void Colour_HsvToRgb(int32_t hue, int32_t saturation, int32_t value, int32_t* r, int32_t* g, int32_t* b) {
  // Starting from black covers a value of zero or less, which skips both branches.
  int32_t c[3] = {0, 0, 0};
  if (value > 0 && saturation <= 0) {
    c[0] = c[1] = c[2] = value;
  } else if (value > 0) {
    const int32_t s = saturation, v = value;
    // Hue 256 gives sector 6, which wraps to 0, the same red as hue 0. Hue must not be negative,
    // as the remainder would then be a negative row index.
    const int32_t d = (hue * 6 >> 8) % 6;
    // Uses the sector before wrapping, so hue 256 gives f = 0 and not 1536.
    const int32_t f = hue * 6 - 256 * (hue * 6 >> 8);
    const int32_t p = (256 - s) * v >> 8;
    const int32_t q = v * (256 - ((s * f + 128) >> 8)) >> 8;
    const int32_t t = v * (256 - ((s * (256 - f) + 128) >> 8)) >> 8;
    // Each row names, for red, green and blue, which of v, p, q, t to take. Hue 128, saturation 8,
    // value 224 falls in sector 3 with f = 0: p = 217 and q = 224, so {1, 2, 0} gives RGB 217,
    // 224, 224.
    static constexpr int32_t kSector[6][3] = {{0, 3, 1}, {2, 0, 1}, {1, 0, 3}, {1, 2, 0}, {3, 1, 0}, {0, 1, 2}};
    const int32_t value4[4] = {v, p, q, t};
    for (int32_t k = 0; k < 3; k++) c[k] = value4[kSector[d][k]];
  }
  // The upper limit is 256, not 255, so a caller storing bytes has to clamp again.
  for (int32_t& x : c) x = x < 0 ? 0 : x > 256 ? 256 : x;
  if (r) *r = c[0];
  if (g) *g = c[1];
  if (b) *b = c[2];
}
