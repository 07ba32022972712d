/*
 * Paints small pictures with Canvas calls and hands them on as named shapes. Local helpers each
 * build one canvas, and the two public functions turn those canvases into shapes: one returns a
 * list for another bank, the other writes a complete file. Nothing is kept between calls, so the
 * results depend only on the constants here. The credits' headings copy the background's gradient,
 * so those two must change together.
 */
#include "tools/lib/optionsart.h"

#include <cmath>
#include <string>

namespace optionsart {

using feart::Canvas;
using feart::shape565;
using feart::shapeargb;
using feart::textwidth;

namespace {

constexpr uint32_t kGold = 0xF4CC28;

Canvas arrow(bool right, bool pressed) {
  Canvas c(14, 14, 0);
  c.roundrect(0, 0, 14, 14, 3, pressed ? 0xF4CC28 : 0x2A3A58, 230);
  const uint32_t ink = pressed ? 0x101010 : 0xF0F0F0;
  for (int32_t y = 3; y < 11; y++) {
    // Rows 3 to 10 get widths 1, 2, 3, 4, 4, 3, 2, 1; the extra 1 above row 7 makes the halves
    // mirror each other. The flat side stays at x 5 or 9 and the tip grows away from it.
    const int32_t half = 4 - std::abs(y - 7) + (y >= 7 ? 0 : 1);
    for (int32_t i = 0; i < half; i++) c.blend(right ? 5 + i : 9 - i, y, ink, 255);
  }
  return c;
}

// A chequered flag on its pole, waving.
Canvas flag() {
  Canvas c(190, 150, 0);
  c.rect(8, 6, 6, 144, 0xC8C8D0, 255);
  c.disc(11, 6, 5, kGold, 255);
  for (int32_t y = 0; y < 100; y++)
    for (int32_t x = 0; x < 170; x++) {
      const int32_t wave = int32_t(8.0 * std::sin(x / 22.0));
      const int32_t fy = y + wave;
      if (fy < 0) continue;
      // The squares are chosen by the unshifted y, so they bend with the cloth; using fy would
      // leave a straight pattern inside a wavy edge.
      const bool dark = ((x / 17) + (y / 17)) % 2 == 0;
      const uint32_t shade = dark ? 0x141414 : 0xF4F4F4;
      c.blend(14 + x, 14 + fy, shade, 255);
    }
  return c;
}

// A low racing car seen from the side.
Canvas car() {
  Canvas c(250, 110, 0);
  c.roundrect(6, 48, 236, 34, 14, 0xC81E1E, 255);        // body
  c.roundrect(70, 22, 100, 36, 16, 0xB01818, 255);       // cabin
  c.roundrect(82, 28, 78, 22, 8, 0x7FB0E0, 240);         // glass
  c.rect(118, 28, 4, 22, 0xB01818, 255);                  // pillar
  c.rect(196, 36, 44, 6, 0x202020, 255);                  // rear wing
  c.rect(226, 36, 6, 16, 0x202020, 255);
  c.rect(10, 62, 232, 4, kGold, 255);                     // stripe
  for (float wx : {56.0f, 192.0f}) {
    c.disc(wx, 84, 22, 0x141414, 255);
    c.disc(wx, 84, 12, 0xA0A0A8, 255);
    c.disc(wx, 84, 4, 0x303030, 255);
  }
  return c;
}

Canvas background() {
  Canvas c(640, 480);
  c.vgradient(0, 480, 0x060A18, 0x18243C);
  // A road running to the horizon beneath the lines.
  for (int32_t y = 300; y < 480; y++) {
    const float t = float(y - 300) / 180.0f;
    // The half width grows from 20 at the horizon to 318 on the last row, which spans x 2 to 637.
    const int32_t half = int32_t(20 + 300 * t);
    for (int32_t x = 320 - half; x < 320 + half; x++)
      if (x >= 0 && x < 640) c.blend(x, y, 0x242830, 200);
    // Dashes are 12 rows on and 12 off, widening from 4 to 9 pixels towards the viewer.
    if (((y - 300) / 12) % 2 == 0) c.rect(318 - int32_t(3 * t), y, 4 + int32_t(6 * t), 1, 0xE0E0E0, 160);
  }
  c.rect(0, 96, 640, 2, kGold, 160);
  c.rect(0, 452, 640, 2, kGold, 160);
  return c;
}

// The background's gradient at row y, so that a heading drawn opaque over
// it shows no box.
uint32_t backgroundat(int32_t y) {
  // Blends one colour channel in whole numbers and shifts it back to its place. For red at y 240
  // that is 6 + 18 * 240 / 480 = 15.
  auto mix = [&](int32_t s) {
    const int32_t a = 0x060A18 >> s & 255, b = 0x18243C >> s & 255;
    return uint32_t(a + (b - a) * y / 480) << s;
  };
  return mix(16) | mix(8) | mix(0);
}

Canvas heading(const char* word) {
  Canvas c(640, 70, 0);
  // Rows 20 and 90 are where this 70-row strip starts and ends on the page; they must match the 20
  // that creditsBank gives shape565.
  c.vgradient(0, 70, backgroundat(20), backgroundat(90));
  const std::string w = word;
  c.text(w, (640 - textwidth(w, 44, 1.3f)) / 2, 14, 44, 1.3f, kGold, 2, 0x2A0C00);
  return c;
}

}  // namespace

std::vector<ShapeDesc> sliderShapes() {
  std::vector<ShapeDesc> v;
  Canvas bar(144, 14, 0);
  bar.roundrect(0, 0, 144, 14, 6, 0x0A101C, 255);
  bar.roundrect(2, 5, 140, 4, 2, 0x5A6A88, 255);
  for (int32_t i = 0; i <= 140; i += 14) bar.rect(2 + i, 10, 1, 3, 0x8898B8, 255);
  v.push_back(shapeargb("audi", bar));
  Canvas knob(8, 18, 0);
  knob.roundrect(0, 0, 8, 18, 3, kGold, 255);
  knob.rect(3, 3, 2, 12, 0x6A4A00, 255);
  v.push_back(shapeargb("abar", knob));
  v.push_back(shapeargb("laud", arrow(false, false)));
  v.push_back(shapeargb("raud", arrow(true, false)));
  v.push_back(shapeargb("laul", arrow(false, true)));
  v.push_back(shapeargb("raul", arrow(true, true)));
  // The calibration's scale: 0..255 from 45 pixels in.
  Canvas scale(310, 24, 0);
  scale.roundrect(0, 0, 310, 24, 6, 0x0A101C, 220);
  scale.rect(45, 11, 256, 2, 0x8898B8, 255);
  // The loop includes 256, so nine ticks run from x 45 to 301 and the last closes the scale.
  for (int32_t i = 0; i <= 256; i += 32) scale.rect(45 + i, 6, 1, 12, 0x8898B8, 255);
  v.push_back(shapeargb("cali", scale));
  Canvas mark(3, 24, 0);
  mark.rect(0, 0, 3, 24, kGold, 255);
  v.push_back(shapeargb("ctab", mark));
  return v;
}

feart::File creditsBank() {
  ShapeFileWriter file;
  file.add(shape565("Bac1", background()));
  file.add(shapeargb("knwd", flag()));
  file.add(shapeargb("chy2", car()));
  static const char* const kNames[6] = {"engl", "germ", "fren", "span", "itly", "swed"};
  static const char* const kWords[6] = {"CREDITS", "MITWIRKENDE", "GENERIQUE", "CREDITOS", "RICONOSCIMENTI",
                                        "MEDVERKANDE"};
  // kNames and kWords are paired by index, so a new language needs an entry at the same place in
  // both.
  for (int32_t l = 0; l < 6; l++) file.add(shape565(kNames[l], heading(kWords[l]), 0, 20));
  return {"credits.fsh", file.build()};
}

}  // namespace optionsart
