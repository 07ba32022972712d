#include "tools/lib/resultsart.h"

#include <cstdlib>
#include <utility>

#include "tools/lib/shapewriter.h"

namespace resultsart {

using feart::Canvas;

feart::File postbank() {
  ShapeFileWriter file;
  // The background: a dark blue page, the title band at the top, the
  // button band at the bottom and the table's panel between.
  Canvas back(640, 480);
  back.vgradient(0, 480, 0x101A2C, 0x1C2A40);
  for (int32_t y = 0; y < 480; y++)
    for (int32_t x = 0; x < 640; x++)
      if ((x - y + 960) % 32 < 2) back.blend(x, y, 0x2A3A58, 70);
  back.rect(0, 14, 640, 66, 0x24344E, 210);
  back.rect(0, 80, 640, 2, 0xF4CC28, 220);
  back.rect(56, 100, 528, 320, 0x0A101C, 170);
  back.rect(56, 100, 3, 320, 0xF4CC28, 220);
  back.rect(0, 428, 640, 2, 0xF4CC28, 200);
  back.rect(0, 430, 640, 40, 0x0A101C, 190);
  file.add(feart::shape565("back", back));
  // The page picture: a small chequered flag in the title band's corner.
  Canvas flag(64, 44, 0);
  for (int32_t y = 0; y < 40; y++)
    for (int32_t x = 0; x < 56; x++) {
      const int32_t wave = (x / 8) % 2 ? 2 : 0;
      if (y + wave >= 40) continue;
      flag.at(x + 4, y + wave + 2) = ((x / 8 + y / 8) % 2) ? 0xFFF0F0F0 : 0xFF141414;
    }
  flag.rect(2, 0, 3, 44, 0xC0C0C0);
  file.add(feart::shapeargb("omg6", flag, 520, 24));
  // The arrows, white and lit.
  for (const auto& a : {std::pair{"bwlf", 0xE0E0E0u}, std::pair{"bylf", 0xF4CC28u}, std::pair{"bwrt", 0xE0E0E0u},
                        std::pair{"byrt", 0xF4CC28u}}) {
    Canvas c(24, 24, 0);
    const bool left = a.first[2] == 'l';
    for (int32_t y = 0; y < 24; y++)
      for (int32_t x = 0; x < 24; x++) {
        const int32_t d = left ? x : 23 - x;
        if (d * 2 >= std::abs(y - 12) * 2 + 2 && d < 20) c.at(x, y) = 0xFF000000 | a.second;
      }
    file.add(feart::shapeargb(a.first, c, left ? 12 : 604, 30));
  }
  return {"post.fsh", file.build()};
}

}  // namespace resultsart
