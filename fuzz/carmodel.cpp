// Car model files from arbitrary bytes: the reader keeps nothing it has not
// checked against the image, and a model it accepts can have its wheels
// tweaked, its normals built and every part drawn without reading outside
// its own records.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/braxel/carmodel.h"
#include "game/braxel/geometry.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/viewlayout.h"
#include "lib/sys/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  static std::vector<uint8_t> arena(1 << 20);
  if (!ready) {
    initmemmanlimit(2000, 32 << 20);
    Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
    ready = true;
  }
  if (size < 1 || size > (1 << 20)) return 0;
  // The first byte picks the car type (its tweaks, normals and set).
  const int32_t type = data[0] % CarModel_kTypes;
  const std::vector<uint8_t> image(data + 1, data + size);
  const char* why = nullptr;
  CarModel* m = CarModel_Parse(image.data(), int32_t(image.size()), type, &why);
  if (!m) {
    if (!why) std::abort();  // a refusal always says why
    return 0;
  }
  CarModel_TweakWheels(m);
  CarModel_BuildNormals(m);
  RenderList_UseArena(arena.data(), int32_t(arena.size()));
  const FixMatrix identity = {{{kFixOne, 0, 0}, {0, kFixOne, 0}, {0, 0, kFixOne}}};
  Trnf_ClearLayers();
  for (int32_t k = 0; k < CarModel_kParts; k++) {
    RenderList_Rewind();
    GeomPart& p = m->parts[k];
    p.layer = uint16_t(k);
    p.shineMode = uint8_t(k & 1);
    Geom_EmitPart(p, identity, identity, {0, 0, 20 * kFixOne}, {0, 0, 0}, k, 0);
  }
  RenderList_UseArena(nullptr, 0);
  CarModel_Free(m);
  R3DCar_FreeModels();  // the normals table
  return 0;
}
