#include "tools/lib/victoryart.h"

#include <cmath>

#include "frontend/common/carsel.h"
#include "frontend/common/victory.h"
#include "tools/lib/cardata.h"
#include "tools/lib/feart.h"
#include "tools/lib/fileio.h"
#include "tools/lib/shapewriter.h"
#include "tools/lib/showcaseart.h"
#include "tools/lib/slides.h"
#include "tools/lib/turntable.h"

namespace victoryart {

namespace {

using feart::Canvas;

// The bonus cars' paint (the regular cars take the showcase's).
constexpr uint32_t kBonusPaint[3] = {0xFFC8A040u, 0xFF40C0B0u, 0xFFB0B8C8u};

uint32_t paintOf(int32_t carType) {
  const uint32_t p = carType < Victory_kRegularCars ? showcaseart::kPaint[carType] : kBonusPaint[carType - 12];
  return p & 0xFFFFFF;
}

uint32_t mix(uint32_t a, uint32_t b, int32_t t) {  // t of 256
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8)
    out |= uint32_t((int32_t(a >> s & 255) * (256 - t) + int32_t(b >> s & 255) * t) >> 8) << s;
  return out;
}

// A small fixed generator for the confetti, the same every build.
uint32_t next(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 16 & 0x7FFF;
}

// The page: a night sky tinted by the car's paint, two spotlights crossing
// on the car, a podium with the winner's "1", gold confetti.
Canvas back(uint32_t paint) {
  Canvas c(640, 480);
  c.vgradient(0, 330, mix(0x060814, paint, 40), mix(0x1A1C34, paint, 70));
  c.vgradient(330, 480, 0x26262C, 0x0C0C0E);
  // The spotlights: cones from the top corners, brightest at the car.
  for (int32_t y = 0; y < 360; y++)
    for (int32_t x = 0; x < 640; x++)
      for (int32_t side = 0; side < 2; side++) {
        const double sx = side ? 600 : 40, tx = 330, ty = 290;
        const double dx = x - sx, dy = y + 20, ax = tx - sx, ay = ty + 20;
        const double along = (dx * ax + dy * ay) / (ax * ax + ay * ay);
        if (along <= 0) continue;
        const double off = std::fabs(dx * ay - dy * ax) / std::sqrt(ax * ax + ay * ay);
        const double half = 18 + 90 * along;
        if (off < half) c.blend(x, y, 0xFFF4D8, uint32_t(44 * (1 - off / half) * (along < 1 ? along : 1)));
      }
  // The floor's pool of light and the podium.
  for (int32_t y = 330; y < 420; y++)
    for (int32_t x = 100; x < 560; x++) {
      const double ex = (x - 330) / 230.0, ey = (y - 362) / 40.0, d = ex * ex + ey * ey;
      if (d < 1) c.blend(x, y, 0xFFF0D0, uint32_t(90 * (1 - d)));
    }
  c.roundrect(200, 346, 260, 24, 4, mix(0x8A6A1E, paint, 30));
  c.rect(200, 346, 260, 4, 0xF4CC28);
  c.roundrect(236, 370, 188, 70, 4, mix(0x6A5016, paint, 30));
  c.rect(236, 370, 188, 3, 0xF4CC28, 200);
  c.text("1", 316, 378, 48, 1.0f, 0xF4CC28, 2.0f, 0x281C04);
  uint32_t seed = paint;
  for (int32_t k = 0; k < 160; k++) {
    const int32_t x = int32_t(next(&seed) % 640), y = int32_t(next(&seed) % 330);
    const uint32_t colour = k % 3 == 0 ? 0xF4CC28 : k % 3 == 1 ? 0xFFFFFF : mix(paint, 0xFFFFFF, 96);
    if (k % 2)
      c.rect(x, y, 3, 6, colour, 200);
    else
      c.rect(x, y, 6, 3, colour, 200);
  }
  return c;
}

// The congratulation, gold on a dark band, across the top.
Canvas title(int32_t language) {
  Canvas c(600, 84);
  c.roundrect(0, 6, 600, 72, 10, 0x0A101C, 190);
  c.rect(16, 74, 568, 2, 0xF4CC28, 220);
  const std::string s = congratulation(language);
  int32_t pixels = 44;
  while (pixels > 20 && feart::textwidth(s, pixels, 1.0f) > 560) pixels -= 2;
  c.text(s, (600 - feart::textwidth(s, pixels, 1.0f)) / 2, float(42 - pixels / 2), pixels, 1.0f, 0xF4CC28, 2.0f,
         0x201404);
  return c;
}

// The glint: a four-pointed star, placed at the middle of the 256 x 256
// highlight it is drawn into.
Canvas glint() {
  Canvas c(128, 128);
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) {
      const double dx = std::fabs(x - 63.5) / 64, dy = std::fabs(y - 63.5) / 64;
      const double star = std::sqrt(dx) + std::sqrt(dy);
      if (star < 0.62) c.at(x, y) = 0xFFFFFFFFu;
      else if (star < 0.72) c.at(x, y) = 0xFFF8E8A0u;
    }
  return c;
}

// The showcase's car picture as a colour-keyed shape. The showcase has no
// bonus cars: theirs are drawn the same way, as wide as a picture from the
// overlay's left edge (where the page puts them).
ShapeDesc carShape(int32_t car) {
  turntable::View view;
  view.yaw = 32;
  view.pitch = 12;
  const ::Canvas picture =
      car < Victory_kRegularCars
          ? showcaseart::carPicture(car)
          : turntable::draw(car, kBonusPaint[car - Victory_kRegularCars], showcaseart::kPictureRight - Carsel_kOverlayX,
                            showcaseart::kPictureHeight, view);
  Canvas c(picture.width(), picture.height());
  for (int32_t y = 0; y < c.height; y++)
    for (int32_t x = 0; x < c.width; x++) {
      const uint32_t p = picture.at(x, y);
      if (p >> 24) c.at(x, y) = p | 0xFF000000u;
    }
  return feart::shape565("car6", c);
}

}  // namespace

std::string congratulation(int32_t language) {
  static const char* const kWords[6] = {"CONGRATULATIONS!", "HERZLICHEN GL\xDC"
                                                            "CKWUNSCH!",
                                        "F\xC9LICITATIONS !", "\xA1"
                                                              "ENHORABUENA!",
                                        "CONGRATULAZIONI!", "GRATTIS!"};
  return kWords[language >= 0 && language < 6 ? language : 0];
}

std::vector<uint8_t> bank(int32_t carType) {
  const int32_t car = carType >= 0 && carType < Victory_kCarTypes ? carType : 0;
  ShapeFileWriter w;
  w.add(feart::shape565("back", back(paintOf(car))));
  w.add(carShape(car));
  for (int32_t l = 0; l < 6; l++) w.add(feart::shapeargb(Victory_TitleName(l), title(l), 20, 36));
  w.add(feart::shapeargb("glnt", glint(), 64, 64));
  return slides::packed(w);
}

bool writeFiles(const std::string& artFolder, std::string* error) {
  for (int32_t car = 0; car < Victory_kCarTypes; car++) {
    char name[8];
    Victory_BankNameOf(cardata::carId(car), name);
    if (!writefilein(artFolder, std::string(name) + ".qfs", bank(car), error)) return false;
  }
  return true;
}

}  // namespace victoryart
