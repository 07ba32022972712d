// Front-end fonts of any content that the 2D library takes: the texture
// fonts' glyph atlases built from them place every glyph inside the three
// 256 x 256 textures, or leave it out.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frontend/common/fe3d.h"
#include "lib/gfx/font.h"
#include "lib/gfx/imagewin.h"
#include "lib/sys/mem.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool setup() {
  if (!initmemmanlimit(1000, 16 << 20) || !initrow()) return false;
  inittextstate();
  return setfont(systemfont()) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  if (!ready || size > (1u << 15)) return 0;
  // The input is both fonts: the small one's and, after it, the capitals'.
  auto* font = static_cast<uint8_t*>(allocmem("fuzzfont", int32_t(size ? size : 1), 0));
  if (!font) return 0;
  if (size) std::memcpy(font, data, size);
  if (setfont(reinterpret_cast<const FontFile*>(font))) {
    Fe3d_BuildFontAtlasesFrom(font, font);
    for (int32_t g = 0; g < 252; g++) {
      int32_t t = 0, x = 0, y = 0, w = 0;
      if (!Fe3d_GlyphPlace(g, &t, &x, &y, &w)) continue;
      require(t >= 0 && t < 3 && x >= 0 && x + w <= 256 && y >= 0 && y + 51 <= 256);
    }
  }
  setfont(systemfont());
  freemem(font);
  return 0;
}
