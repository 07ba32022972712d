/*
 * Draws menu art in code and packs it into named files. Each picture starts as a Canvas whose
 * drawing calls mostly end in blend, which mixes a colour in and raises the pixel's alpha. That
 * alpha is the shared state to mind: zero means untouched, and shape565 turns such pixels into the
 * keyed value 0. A finished canvas becomes a ShapeDesc through shape565 or shapeargb, a
 * ShapeFileWriter collects the shapes, and its build call comes last to give the bytes. Fonts take
 * another path, from feglyphs::makefont straight into buildfont.
 */
#include "tools/lib/feart.h"

#include <algorithm>
#include <cmath>

#include "tools/lib/feglyphs.h"
#include "tools/lib/fetexts.h"
#include "tools/lib/fontwriter.h"
#include "tools/lib/optionsart.h"

namespace feart {

namespace {

// Mixes each 8-bit channel apart and rounds it: 0 and 255 at t 0.5 give 127.5, stored as 128. The
// top byte of the result is zero, so callers add alpha themselves.
uint32_t lerp(uint32_t a, uint32_t b, float t) {
  auto ch = [&](int s) {
    const float x = float(a >> s & 255) + (float(b >> s & 255) - float(a >> s & 255)) * t;
    return uint32_t(std::clamp(std::lround(x), 0L, 255L)) << s;
  };
  return ch(16) | ch(8) | ch(0);
}

feglyphs::Style style(int32_t pixels, float weight) {
  feglyphs::Style s;
  s.pixels = pixels;
  s.weight = weight;
  return s;
}

}  // namespace

Canvas::Canvas(int32_t w, int32_t h, uint32_t fill) : width(w), height(h), px(size_t(w) * size_t(h), fill) {}

// Pixels off the canvas are dropped here, which lets the shape loops run past the edges. Keep a at
// 255 or below: 255 - a is unsigned and would wrap.
void Canvas::blend(int32_t x, int32_t y, uint32_t rgb, uint32_t a) {
  if (x < 0 || y < 0 || x >= width || y >= height || a == 0) return;
  uint32_t& d = at(x, y);
  const uint32_t da = d >> 24;
  const uint32_t mixed = lerp(d & 0xFFFFFF, rgb & 0xFFFFFF, float(a) / 255.0f);
  // Coverage fills part of what is still clear: 128 over 128 gives 128 + 128 * 127 / 255 = 191.
  const uint32_t na = std::min(255u, a + da * (255 - a) / 255);
  // On an untouched pixel the colour goes in whole. Mixing it with the empty pixel's zero would
  // darken every soft edge.
  d = na << 24 | (da ? mixed : rgb & 0xFFFFFF);
}

// Overwrites full rows as opaque instead of blending. y1 is exclusive, and rows off the canvas are
// skipped without shifting the colours of the rest.
void Canvas::vgradient(int32_t y0, int32_t y1, uint32_t top, uint32_t bottom) {
  for (int32_t y = std::max(0, y0); y < std::min(height, y1); y++) {
    // Dividing by one less than the height lets the last row reach the bottom colour: for 0 to
    // 300, row 299 gives 299 / 299 = 1. A single row takes the top colour, which avoids dividing
    // by zero.
    const uint32_t c = lerp(top, bottom, y1 > y0 + 1 ? float(y - y0) / float(y1 - y0 - 1) : 0);
    for (int32_t x = 0; x < width; x++) at(x, y) = 0xFF000000 | c;
  }
}

void Canvas::rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb, uint32_t a) {
  for (int32_t j = y; j < y + h; j++)
    for (int32_t i = x; i < x + w; i++) blend(i, j, rgb, a);
}

// Measures each pixel centre against the nearest point of the rectangle shrunk by r, so straight
// sides stay full and corners come out round. Twice r must not exceed w or h, or the clamp bounds
// would cross.
void Canvas::roundrect(int32_t x, int32_t y, int32_t w, int32_t h, float r, uint32_t rgb, uint32_t a) {
  for (int32_t j = y; j < y + h; j++)
    for (int32_t i = x; i < x + w; i++) {
      const float cx = std::clamp(float(i) + 0.5f, float(x) + r, float(x + w) - r);
      const float cy = std::clamp(float(j) + 0.5f, float(y) + r, float(y + h) - r);
      const float d = std::hypot(float(i) + 0.5f - cx, float(j) + 0.5f - cy);
      // Coverage falls from 1 to 0 over one pixel around the radius. With r 9 the corner pixel
      // lies about 12.0 from its clamped point, so 9 - 12.0 + 0.5 is negative and it stays
      // untouched.
      const float cover = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
      blend(i, j, rgb, uint32_t(float(a) * cover));
    }
}

// Pixel centres sit at half coordinates, so a centre of 8, 8 on a 16 by 16 canvas is its exact
// middle. The loop reaches a pixel beyond r to take in the soft rim.
void Canvas::disc(float cx, float cy, float r, uint32_t rgb, uint32_t a) {
  for (int32_t j = int32_t(cy - r - 1); j <= int32_t(cy + r + 1); j++)
    for (int32_t i = int32_t(cx - r - 1); i <= int32_t(cx + r + 1); i++) {
      const float d = std::hypot(float(i) + 0.5f - cx, float(j) + 0.5f - cy);
      blend(i, j, rgb, uint32_t(float(a) * std::clamp(r - d + 0.5f, 0.0f, 1.0f)));
    }
}

// Letters are first rendered as coverage into a buffer the size of the canvas, then blended in
// colour. The outline goes down before the letters so that they stay on top of it.
void Canvas::text(const std::string& s, float x, float y, int32_t pixels, float weight, uint32_t rgb, float outline,
                  uint32_t outlinergb) {
  std::vector<uint8_t> grey(size_t(width) * size_t(height), 0);
  feglyphs::drawtext(grey, width, height, style(pixels, weight), s.c_str(), x, y);
  if (outline > 0) {
    // Rounded up to whole pixels, so an outline of 1.5 spreads by 2.
    const int32_t r = int32_t(std::ceil(outline));
    std::vector<uint8_t> spread(grey.size(), 0);
    for (int32_t j = 0; j < height; j++)
      for (int32_t i = 0; i < width; i++) {
        uint8_t m = 0;
        // Takes the strongest coverage within a disc of radius r. With r 2 the offset (2, 0)
        // counts, as 4 <= 4, but (2, 1) does not, as 5 > 4. The work per pixel grows with the
        // square of r.
        for (int32_t dy = -r; dy <= r; dy++)
          for (int32_t dx = -r; dx <= r; dx++) {
            const int32_t u = i + dx, v = j + dy;
            if (u < 0 || v < 0 || u >= width || v >= height || dx * dx + dy * dy > r * r) continue;
            m = std::max(m, grey[size_t(v) * size_t(width) + size_t(u)]);
          }
        // Written to a second buffer, because spreading in place would let widened pixels widen
        // again.
        spread[size_t(j) * size_t(width) + size_t(i)] = m;
      }
    for (int32_t j = 0; j < height; j++)
      for (int32_t i = 0; i < width; i++) blend(i, j, outlinergb, spread[size_t(j) * size_t(width) + size_t(i)]);
  }
  for (int32_t j = 0; j < height; j++)
    for (int32_t i = 0; i < width; i++) blend(i, j, rgb, grey[size_t(j) * size_t(width) + size_t(i)]);
}

// Uses the same style as Canvas::text, so callers can centre a line by this width before drawing
// it.
float textwidth(const std::string& s, int32_t pixels, float weight) {
  return feglyphs::textwidth(style(pixels, weight), s.c_str());
}

namespace {

// Copies exactly four characters without a terminator, so shorter names must be padded first.
// Positions keep 12 bits: -1 would be stored as 4095.
ShapeDesc header(const char* name, uint8_t type, const Canvas& c, int32_t x, int32_t y) {
  ShapeDesc d{};
  std::copy(name, name + 4, d.name);
  d.type = type;
  d.width = uint16_t(c.width);
  d.height = uint16_t(c.height);
  d.xpos = uint16_t(x & 0xFFF);
  d.ypos = uint16_t(y & 0xFFF);
  return d;
}

}  // namespace

// Alpha only decides between drawn and untouched here. A faint edge pixel is written as solid as a
// full one.
ShapeDesc shape565(const char* name, const Canvas& c, int32_t x, int32_t y) {
  ShapeDesc d = header(name, 0x78, c, x, y);
  for (uint32_t p : c.px) {
    // Only a pixel left untouched keys out; a drawn black stays just above
    // zero so colour keying keeps it.
    uint32_t v = (p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F);
    // 0x0821 is the lowest step of red, green and blue together, the darkest grey that is not the
    // key value.
    if (v == 0 && (p >> 24)) v = 0x0821;
    if (!(p >> 24)) v = 0;
    // Low byte first, then the high byte.
    d.pixels.push_back(uint8_t(v));
    d.pixels.push_back(uint8_t(v >> 8));
  }
  return d;
}

ShapeDesc shapeargb(const char* name, const Canvas& c, int32_t x, int32_t y) {
  ShapeDesc d = header(name, 0x7D, c, x, y);
  // Colours stored premultiplied by their alpha, as the blits take them.
  for (uint32_t p : c.px) {
    const uint32_t a = p >> 24;
    // Bytes go out as blue, green, red, then alpha. A channel of 200 at alpha 128 is stored as 200
    // * 128 / 255 = 100.
    for (int s = 0; s < 24; s += 8) d.pixels.push_back(uint8_t((p >> s & 255) * a / 255));
    d.pixels.push_back(uint8_t(a));
  }
  return d;
}

std::vector<File> fonts() {
  struct Face {
    const char* name;
    int32_t pixels;
    float weight;
    // Advance in pixels shared by the face's glyphs, or 0 to let each glyph have its own width.
    int32_t fixed;
  };
  const Face kFaces[] = {{"swiss13.ffn", 13, 0.85f, 0}, {"fixed14.ffn", 14, 0.85f, 8},  {"swiss16.ffn", 16, 0.85f, 0},
                         {"swiss18.ffn", 18, 0.85f, 0}, {"swiss36.ffn", 36, 1.2f, 0}, {"swiss36a.ffn", 36, 1.2f, 0}};
  std::vector<File> out;
  for (const Face& f : kFaces) {
    feglyphs::Style s = style(f.pixels, f.weight);
    s.fixed = f.fixed;
    std::vector<uint16_t> codes = feglyphs::allcodes();
    // The large capitals need just the space, A to Z and code 214, the O with two dots. The name
    // is wrapped in a string because comparing two char pointers would compare addresses.
    if (std::string(f.name) == "swiss36a.ffn") {
      codes = {32};
      for (uint16_t c = 'A'; c <= 'Z'; c++) codes.push_back(c);
      codes.push_back(214);
    }
    out.push_back({f.name, buildfont(feglyphs::makefont(s, codes))});
  }
  return out;
}

// Painted back to front: sky and ground, sun, hills, road, then the name. Each step covers the
// ones before it, so their order matters.
File title() {
  Canvas back(640, 480);
  back.vgradient(0, 300, 0x0B1230, 0xE07A3A);
  back.vgradient(300, 480, 0x1A1822, 0x08080C);
  back.disc(320, 300, 64, 0xFFD27A);
  // Hills on the horizon and the road to it.
  for (int32_t x = 0; x < 640; x++) {
    // Two sine waves of different length keep the ridge from looking regular. Its height stays
    // within 45 rows of the horizon at row 300.
    const float h = 22 + 14 * std::sin(float(x) * 0.013f) + 9 * std::sin(float(x) * 0.041f + 1.3f);
    for (int32_t y = int32_t(300 - h); y < 300; y++) back.blend(x, y, 0x22182E, 255);
  }
  for (int32_t y = 300; y < 480; y++) {
    // t runs from 0 at the horizon to almost 1 at the bottom row, and widens the road, its edge
    // lines and the centre line together.
    const float t = float(y - 300) / 180.0f;
    const float half = 8 + 300 * t, edge = 2 + 6 * t;
    for (int32_t x = 0; x < 640; x++) {
      const float d = std::fabs(float(x) + 0.5f - 320);
      if (d < half) back.blend(x, y, 0x3A3A46, 255);
      if (d < half && d > half - edge) back.blend(x, y, 0xE8E8E8, 255);
      // The square root stretches the dashes towards the viewer. Near the horizon they last a row
      // or so, while the last one fills rows 463 to 471.
      if (d < 1 + 3 * t && std::fmod(std::pow(t, 0.5f) * 40.0f, 2.0f) < 1.0f) back.blend(x, y, 0xF4CC28, 255);
    }
  }
  const std::string name = "VELODRAX";
  const float w = textwidth(name, 96, 1.5f);
  back.text(name, (640 - w) / 2, 44, 96, 1.5f, 0xF4CC28, 4, 0x2A0C00);

  ShapeFileWriter file;
  file.add(shape565("back", back));
  // Paired with the fetexts language numbers by position. Raising kLanguages without adding a name
  // would leave a null pointer for header to copy from.
  static const char* const kNames[fetexts::kLanguages] = {"engl", "germ", "fren", "span", "itly", "swed"};
  for (int32_t lang = 0; lang < fetexts::kLanguages; lang++) {
    const std::string sub = fetexts::subtitle(lang);
    // Eight pixels on each side of the text, matching the x of 8 below and leaving room for the
    // outline of 2.
    const int32_t sw = int32_t(textwidth(sub, 26, 0.95f)) + 16;
    Canvas c(sw, 40, 0);
    c.text(sub, 8, 6, 26, 0.95f, 0xFFFFFF, 2, 0x10101A);
    file.add(shape565(kNames[lang], c, (640 - sw) / 2, 168));
  }
  return {"title.qfs", file.build()};
}

File mouse() {
  ShapeFileWriter file;
  // An arrow with its tip at (7, 0).
  Canvas ptr(24, 28, 0);
  for (int32_t y = 0; y < 28; y++)
    for (int32_t x = 0; x < 24; x++) {
      const float fx = float(x) + 0.5f - 7, fy = float(y) + 0.5f;
      // The left side is upright and the right side slopes out by 0.62 of a pixel per row, down to
      // row 17. The tail is a slanted strip four pixels wide.
      const bool head = fy < 18 && fx >= -0.5f && fx <= fy * 0.62f;
      const bool tail = fy >= 12 && fy < 26 && fx >= fy * 0.35f - 1.5f && fx <= fy * 0.35f + 2.5f;
      if (head || tail) ptr.blend(x, y, 0x000008, 255);
    }
  Canvas inner = ptr;
  // Stops one pixel short of each border, because at() does no bounds check and the test reads all
  // eight neighbours.
  for (int32_t y = 1; y < 27; y++)
    for (int32_t x = 1; x < 23; x++) {
      bool all = true;
      for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) all = all && (ptr.at(x + dx, y + dy) >> 24) != 0;
      // Turns white only where the whole 3 by 3 block is drawn, which leaves a dark rim one pixel
      // wide.
      if (all) inner.at(x, y) = 0xFFFFFFFF;
    }
  file.add(shapeargb("ptr0", inner));
  // The stripe behind a dialog's first line and the badge at its left.
  // Placed 31 rows above the box's middle; the line's letters sit low in it.
  Canvas bar(315, 38, 0);
  for (int32_t x = 0; x < 315; x++) {
    // Fades in from the left: 0 at column 0, 35 at column 80 and 70 from column 160 on. The two
    // rows at top and bottom take three times that, at most 210, so still within blend's range.
    const uint32_t a = uint32_t(std::min(1.0f, float(x) / 160.0f) * 70);
    for (int32_t y = 9; y < 36; y++) bar.blend(x, y, 0xF4CC28, y < 11 || y > 33 ? a * 3 : a);
  }
  file.add(shapeargb("dbar", bar));
  Canvas badge(40, 40, 0);
  badge.disc(20, 20, 18, 0xF4CC28, 240);
  // A smaller disc over the first leaves a ring four pixels wide.
  badge.disc(20, 20, 14, 0x1C2A40, 255);
  badge.text("!", 17, 10, 22, 1.2f, 0xF4CC28);
  ShapeDesc dlog = shapeargb("dlog", badge);
  // Placed at (x0 - 164, y0 - 142) by its hot spot: on the box's left edge.
  dlog.hotx = -120;
  dlog.hoty = -122;
  file.add(dlog);
  return {"mouse.fsh", file.build()};
}

namespace {

// A side-panel entry: a tile with its label.
ShapeDesc entry(const char* name, const std::string& label, int32_t x, int32_t y, uint32_t tint) {
  Canvas c(104, 62, 0);
  c.roundrect(0, 0, 104, 62, 9, 0xF4CC28, 255);
  // Inset by 2 with a radius 2 smaller, so the border keeps an even width round the corners.
  c.roundrect(2, 2, 100, 58, 7, tint, 255);
  // Shrinks the label until it fits 94 of the 104 pixels, but never below 11, where a long label
  // may still run wider.
  float size = 16;
  while (size > 11 && textwidth(label, int32_t(size), 0.9f) > 94) size -= 1;
  const float w = textwidth(label, int32_t(size), 0.9f);
  c.text(label, (104 - w) / 2, 31 - size / 2, int32_t(size), 0.9f, 0xFFFFFF, 1.5f, 0x000008);
  return shape565(name, c, x, y);
}

// Gives header its four characters: "sin" becomes "sin5" and "A" becomes "A5" with two spaces. A
// stem of four letters would lose its 5.
std::string padded(const std::string& stem) {
  std::string n = stem + "5";
  while (n.size() < 4) n += ' ';
  return n;
}

}  // namespace

File mainbank(const std::vector<ShapeDesc>& extra) {
  ShapeFileWriter file;
  // The art at the left stops at column 460, where the 180 pixel side panel begins.
  auto background = [](bool submenu) {
    Canvas c(640, 480);
    c.vgradient(0, 480, 0x0E1626, 0x1E2C44);
    for (int32_t y = 0; y < 480; y++)
      for (int32_t x = 0; x < 460; x++)
        if ((x + y) % 24 < 2) c.blend(x, y, 0x2A3A58, 90);
    c.rect(40, submenu ? 84 : 100, 420, submenu ? 340 : 330, 0x0A101C, 150);
    c.rect(40, submenu ? 84 : 100, 3, submenu ? 340 : 330, 0xF4CC28, 220);
    if (submenu) {
      c.rect(0, 20, 460, 52, 0x24344E, 200);
      c.rect(0, 72, 460, 2, 0xF4CC28, 200);
    } else {
      c.text("VELODRAX", 40, 26, 48, 1.3f, 0xF4CC28, 2, 0x2A0C00);
    }
    return c;
  };
  file.add(shape565("blk6", background(false)));
  file.add(shape565("blk4", background(true)));
  // The side panel with its six slots.
  Canvas side(180, 480);
  side.vgradient(0, 480, 0x3A4252, 0x1A1E28);
  side.rect(0, 0, 3, 480, 0xF4CC28, 200);
  // Each slot starts two rows above its listed y and is 66 high, four more than an entry. The last
  // one covers rows 413 to 478 of 480.
  for (int32_t slot : {8, 80, 152, 228, 321, 415}) side.roundrect(54, slot - 2, 112, 66, 10, 0x0C0E14, 220);
  file.add(shape565("side", side, 460, 0));
  // The name down the panel's left strip.
  Canvas logo(24, 190, 0);
  const std::string name = "VELODRAX";
  // Letters are centred one by one and set 23 rows apart. The eighth starts at row 163 and, at 20
  // pixels, ends inside the 190 rows.
  for (size_t i = 0; i < name.size(); i++) {
    const std::string letter(1, name[i]);
    logo.text(letter, (24 - textwidth(letter, 20, 1.0f)) / 2, float(2 + 23 * i), 20, 1.0f, 0xF4CC28, 1.5f, 0x000008);
  }
  file.add(shapeargb("logo", logo, 476, 250));
  const struct {
    const char* name;
    uint32_t rgb;
  } kLights[] = {{"gren", 0x30E040}, {"redd", 0xE03020}, {"yell", 0xF0D020}, {"blue", 0x3060F0}};
  for (int32_t i = 0; i < 4; i++) {
    Canvas l(16, 16, 0);
    l.disc(8, 8, 7, kLights[i].rgb, 255);
    l.disc(6, 6, 2.5f, 0xFFFFFF, 160);
    file.add(shapeargb(kLights[i].name, l, 480, 30 + 40 * i));
  }
  // Panel entries: link modes, race types, tracks, cars, opponent classes.
  const char* const kModes[] = {"sin", "two", "mod", "lnk", "net"};
  const char* const kModeLabels[] = {"SINGLE", "SPLIT", "MODEM", "LINK", "NETWORK"};
  // Names and labels are matched by index, here and in the lists below, so both arrays and the
  // loop count must change together.
  for (int i = 0; i < 5; i++) file.add(entry(padded(kModes[i]).c_str(), kModeLabels[i], 490, 17, 0x1C3A6A));
  const char* const kRaces[] = {"rac", "trn", "nok", "slt"};
  const char* const kRaceLabels[] = {"RACE", "TOURNEY", "KNOCKOUT", "MULTI"};
  for (int i = 0; i < 4; i++) file.add(entry(padded(kRaces[i]).c_str(), kRaceLabels[i], 490, 89, 0x5A1C1C));
  const char* const kTracks[] = {"cir", "out", "Lrs", "nor", "pac", "med", "him", "mon"};
  const char* const kTrackLabels[] = {"COAST", "OUTBACK", "RED ROCK", "PINES", "OCEAN", "HARBOUR", "HIGHLAND", "MONOLITH"};
  for (int i = 0; i < 8; i++) file.add(entry(padded(kTracks[i]).c_str(), kTrackLabels[i], 493, 83, 0x1C4A2A));
  const char* const kCars[] = {"mac", "F50", "355", "fgt", "ind", "mus", "jag", "lgt",
                               "lv8", "nas", "Cal", "isd", "bom", "tom", "fzr", "tko"};
  const char* const kCarLabels[] = {"ASTER",  "BRAVA",  "CORVO", "DORADO", "INDRA",  "MISTRAL", "JARRA",  "LANCET",
                                    "LYNX",   "NADIR",  "CALDER", "ISOLA", "BOLIDE", "TORNADO", "FUSION", "KNOCKOUT"};
  for (int i = 0; i < 16; i++) file.add(entry(padded(kCars[i]).c_str(), kCarLabels[i], 493, 52, 0x3A2A5A));
  const char* const kClasses[] = {"A", "B", "C"};
  const char* const kFrench[] = {"fre1", "fre2", "fre3"};
  for (int i = 0; i < 3; i++) {
    const std::string label = std::string("CLASS ") + kClasses[i];
    file.add(entry(padded(kClasses[i]).c_str(), label, 493, 52, 0x4A3A1C));
    // These names already have four characters and skip padded.
    file.add(entry(kFrench[i], std::string("CLASSE ") + kClasses[i], 493, 52, 0x4A3A1C));
  }
  for (const ShapeDesc& d : extra) file.add(d);
  for (const ShapeDesc& d : optionsart::sliderShapes()) file.add(d);
  return {"main.fsh", file.build()};
}

}  // namespace feart
