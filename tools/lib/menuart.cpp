/*
 * Draws the menu's pictures on canvases and returns them as named shapes in one list. Small
 * helpers each make one kind of picture (glow, track, car), and panelart feeds them from parallel
 * tables, where a row's index ties name, label and colours together. The glows and tournament
 * marks become ARGB shapes, because they need soft or see-through edges, and the rest become 565
 * shapes. The 248x128 pictures are all given the same position, so they share one place on the
 * panel.
 */
#include "tools/lib/menuart.h"

#include <cmath>
#include <string>

#include "tools/lib/feart.h"

namespace menuart {

namespace {

using feart::Canvas;

constexpr int32_t kPanelX = 297;  // the side panel image's left edge on screen
constexpr float kPi = 3.14159265f;

// A soft round glow, its hot spot placed so that drawn at offset 0, 0 it
// sits centred on (cx, cy) of the screen.
ShapeDesc glow(const char* name, int32_t cx, int32_t cy, float r, uint32_t rgb) {
  // The size is cut to a whole number with two pixels to spare: a radius of 46 gives 94, so the
  // disc is not clipped at the canvas edge.
  const int32_t size = int32_t(2 * r) + 2;
  Canvas c(size, size, 0);
  for (int32_t j = 0; j < size; j++)
    for (int32_t i = 0; i < size; i++) {
      const float d = std::hypot(float(i) + 0.5f - float(size) / 2, float(j) + 0.5f - float(size) / 2) / r;
      if (d >= 1) continue;
      // The strength falls with the square of the distance left to the rim: 255 at the centre, 63
      // halfway out and 0 at the rim, which leaves no visible edge.
      c.blend(i, j, rgb, uint32_t(255 * (1 - d) * (1 - d)));
    }
  ShapeDesc s = feart::shapeargb(name, c, cx - size / 2, cy - size / 2);
  // The hot spot is the negated corner, taken from the panel's left edge in x and from the
  // screen's top in y. For "nedb" at (560, 44) the size is 94, the corner (513, -3) and the hot
  // spot (-216, 3).
  s.hotx = int16_t(-(cx - size / 2 - kPanelX));
  s.hoty = int16_t(-(cy - size / 2));
  return s;
}

std::string centred(Canvas& c, const std::string& t, float y, int32_t px, uint32_t rgb) {
  // The width is measured with the same size and spacing as the text is drawn with, or the text
  // would sit off centre. A text wider than the canvas starts left of it.
  c.text(t, (float(c.width) - feart::textwidth(t, px, 1.0f)) / 2, y, px, 1.0f, rgb, 1.5f, 0x000008);
  return t;
}

// A track's picture: its sky, the land and the road's loop seen from above.
ShapeDesc track(const char* name, const std::string& label, int32_t seed, uint32_t land, uint32_t sky) {
  Canvas c(248, 128, 0);
  c.vgradient(0, 128, sky, land);
  c.roundrect(0, 0, 248, 128, 6, 0xF4CC28, 60);
  const float cx = 124, cy = 70;
  // One lap is 720 steps of half a degree. The seed sets the number of bulges (2 to 4) and where
  // they fall, so each track keeps its own outline. The wobble stays within 0.78 to 1.22, so the
  // loop reaches at most about 112 pixels sideways and 46 up or down from its centre and stays on
  // the canvas.
  auto along = [&](int32_t k, float* x, float* y) {
    const float t = float(k) * 2 * kPi / 720;
    const float wobble = 1 + 0.22f * std::sin(t * float(2 + seed % 3) + float(seed));
    *x = cx + 92 * wobble * std::cos(t), *y = cy + 38 * wobble * std::sin(t);
  };
  float x, y;
  // The whole road is laid before the centre line; in a single pass later road discs would cover
  // the light dots.
  for (int32_t k = 0; k < 720; k++) along(k, &x, &y), c.disc(x, y, 4.5f, 0x202024, 255);
  for (int32_t k = 0; k < 720; k += 6) along(k, &x, &y), c.disc(x, y, 1.0f, 0xF0F0F0, 255);
  c.rect(int32_t(cx) + 88, int32_t(cy) - 6, 10, 3, 0xFFFFFF, 255);
  centred(c, label, 4, 18, 0xFFFFFF);
  return feart::shape565(name, c, 211, 316);
}

// A car's picture: its body in profile, wheels and name.
ShapeDesc car(const char* name, const std::string& label, uint32_t paint, int32_t style) {
  Canvas c(248, 128, 0);
  c.vgradient(0, 128, 0x2A3448, 0x0C1018);
  c.rect(0, 100, 248, 28, 0x30343C, 255);
  const int32_t low = style % 3;  // three shapes of body
  // The top moves down as the height shrinks, so the body's bottom stays at 92 for each style,
  // level with the wheels. With low 2 it spans 66 to 92 and the roof 50 to 76, still overlapping
  // it.
  c.roundrect(24, 62 + low * 2, 200, 30 - low * 2, 10, paint, 255);
  c.roundrect(70 - low * 8, 44 + low * 3, 100 + low * 10, 26, 12, paint, 255);
  c.roundrect(82 - low * 8, 49 + low * 3, 76 + low * 10, 14, 6, 0x9CC4E8, 255);
  for (float wx : {66.0f, 182.0f}) {
    c.disc(wx, 94, 15, 0x101010, 255);
    c.disc(wx, 94, 7, 0xB0B0B8, 255);
  }
  c.rect(212, 70, 10, 6, 0xFFF0A0, 255);
  centred(c, label, 6, 18, 0xFFFFFF);
  return feart::shape565(name, c, 211, 316);
}

}  // namespace

std::vector<ShapeDesc> panelart() {
  std::vector<ShapeDesc> out;
  // Glows: big and small of each; the fourth has three pairs.
  const struct {
    const char* name;
    int32_t x, y;
    float r;
    uint32_t rgb;
  } kGlows[] = {{"nedb", 560, 44, 46, 0xFFB040}, {"neds", 560, 44, 30, 0xFFD070}, {"spdb", 560, 262, 46, 0x40C0FF},
                {"spds", 560, 262, 30, 0x80E0FF}, {"forb", 560, 380, 46, 0xFF50C0}, {"fors", 560, 380, 30, 0xFF90E0},
                {"bspb", 488, 160, 28, 0x60FF60}, {"bsps", 488, 160, 18, 0xA0FFA0}, {"bndb", 488, 340, 28, 0xFFFF60},
                {"bnds", 488, 340, 18, 0xFFFFA0}, {"bfrb", 488, 450, 28, 0xFF6060}, {"bfrs", 488, 450, 18, 0xFFA0A0}};
  for (const auto& g : kGlows) out.push_back(glow(g.name, g.x, g.y, g.r, g.rgb));
  // Track pictures, by track index.
  const char* const kTrackPictures[8] = {"trk6", "trk5", "trk8", "trk4", "trk1", "trk3", "trk2", "trk7"};
  const char* const kTrackLabels[8] = {"COAST", "OUTBACK", "RED ROCK", "PINES", "OCEAN", "HARBOUR", "HIGHLAND", "MONOLITH"};
  const uint32_t kLand[8] = {0x3C7A3A, 0xB07838, 0x9A3A24, 0x24502C, 0x2A6A8A, 0x5A5A60, 0x4A6A3A, 0x6A5A4A};
  const uint32_t kSky[8] = {0x6AA8E0, 0xE0B070, 0xE07840, 0x5A80A0, 0x70C0F0, 0x8090A8, 0xA0B8D0, 0x2A2440};
  // The index doubles as the seed, so reordering these tables also changes the outline drawn for a
  // track.
  for (int32_t i = 0; i < 8; i++) out.push_back(track(kTrackPictures[i], kTrackLabels[i], i, kLand[i], kSky[i]));
  // Car pictures, by car id.
  const char* const kCarPictures[15] = {"car1", "car9", "carc", "car7", "car8", "cara", "car4", "car6",
                                        "car3", "carb", "car5", "car2", "carf", "care", "card"};
  const char* const kCarLabels[15] = {"ASTER", "BRAVA", "CORVO", "DORADO", "INDRA",  "MISTRAL", "JARRA",  "LANCET",
                                      "LYNX",  "NADIR", "CALDER", "ISOLA", "BOLIDE", "TORNADO", "FUSION"};
  const uint32_t kPaint[15] = {0xD02020, 0xE0C020, 0x2050D0, 0x20A040, 0xE06010, 0x808890, 0x102060, 0xC0C0C0,
                               0x602080, 0x20A0A0, 0xA02040, 0x404040, 0xF08020, 0x40E040, 0x20C0F0};
  // The index picks the body too: ids 0, 3, 6 and so on share the first of the three shapes.
  for (int32_t i = 0; i < 15; i++) out.push_back(car(kCarPictures[i], kCarLabels[i], kPaint[i], i));
  // The random classes: three cars in a row under the class's letter.
  const char* const kClassPictures[3] = {"clsa", "clsb", "clsc"};
  for (int32_t k = 0; k < 3; k++) {
    Canvas c(248, 128, 0);
    c.vgradient(0, 128, 0x3A2A18, 0x120C08);
    for (int32_t n = 0; n < 3; n++) {
      // Three cars 62 wide at a pitch of 76 start at 18, 94 and 170, the last ending at 232 of
      // 248.
      const int32_t x = 18 + 76 * n;
      // Each car is a step lighter. The last is 0xC0A080, so no channel overflows into its
      // neighbour.
      c.roundrect(x, 78, 62, 16, 6, 0x806040 + uint32_t(n) * 0x202020, 255);
      c.roundrect(x + 14, 68, 34, 14, 6, 0x806040 + uint32_t(n) * 0x202020, 255);
      c.disc(float(x) + 14, 94, 6, 0x101010, 255);
      c.disc(float(x) + 48, 94, 6, 0x101010, 255);
    }
    centred(c, std::string("CLASS ") + char('A' + k), 10, 36, 0xF4CC28);
    centred(c, "?", 100, 18, 0xFFFFFF);
    out.push_back(feart::shape565(kClassPictures[k], c, 211, 316));
  }
  // The rating graph: four lanes, and one bar for each (12 steps of 9).
  {
    Canvas c(248, 128, 0);
    c.vgradient(0, 128, 0x1A2030, 0x0A0E16);
    for (int32_t k = 0; k < 4; k++) {
      c.rect(26, 11 + 30 * k, 108, 18, 0x2A3040, 255);
      // Lines at 1 to 11 times 9 split the 108 pixels into 12 steps; the lane's two ends need
      // none.
      for (int32_t t = 1; t < 12; t++) c.rect(26 + 9 * t, 11 + 30 * k, 1, 18, 0x3A4458, 255);
    }
    out.push_back(feart::shape565("grph", c, 211, 316));
    const struct {
      const char* name;
      uint32_t rgb;
    } kBars[4] = {{"grpg", 0x30D040}, {"grpb", 0x3070F0}, {"grpr", 0xE03030}, {"grpy", 0xF0D030}};
    for (const auto& b : kBars) {
      Canvas bar(108, 18, 0);
      // Setting the 0x40 bit in each channel lightens the top edge: 0x30D040 starts as 0x70D040.
      bar.vgradient(0, 18, b.rgb | 0x404040, b.rgb);
      // The bar has the lane's size and the same 9 pixel spacing, so its divisions fall on the
      // lane's when it is laid over it. Change both together.
      for (int32_t t = 1; t < 12; t++) bar.rect(9 * t, 0, 1, 18, 0x000000, 90);
      out.push_back(feart::shape565(b.name, bar, 0, 0));
    }
  }
  // The tournament's mark on a track already raced, and its stamp by language.
  {
    Canvas c(60, 60, 0);
    c.disc(30, 30, 28, 0xC02020, 230);
    c.disc(30, 30, 22, 0x000000, 0);
    c.rect(14, 28, 32, 5, 0xFFFFFF, 255);
    out.push_back(feart::shapeargb("trnm", c, 0, 0));
    const char* const kStamps[6] = {"come", "comg", "comf", "coms", "comi", "comw"};
    const char* const kWords[6] = {"RACED", "GEFAHREN", "COURUE", "CORRIDA", "CORSA", "KORD"};
    for (int32_t i = 0; i < 6; i++) {
      Canvas s(66, 24, 0);
      s.roundrect(0, 0, 66, 24, 5, 0xC02020, 230);
      centred(s, kWords[i], 5, 12, 0xFFFFFF);
      out.push_back(feart::shapeargb(kStamps[i], s, 0, 0));
    }
  }
  return out;
}

}  // namespace menuart
