/*
 * Draws the loading pictures for cars, tracks and languages and returns them as shape file bytes.
 * Each picture is painted on a Canvas, turned into a 5-6-5 shape by shapeOf, added to a
 * ShapeFileWriter and finished by packed. The small name tables choose file names, shape names and
 * the word painted on the picture, and out-of-range car types and tracks fall back to entry 0.
 * Nothing is kept between calls, so the same arguments draw the same picture.
 */
#include "tools/lib/slides.h"

#include <cstring>

#include "lib/gfx/shapes.h"
#include "lib/sys/packed.h"
#include "tools/lib/canvas.h"
#include "tools/lib/packer.h"
#include "tools/lib/shapewriter.h"

namespace slides {

const char* const kCarNames[15] = {"mac", "fer", "355f", "frd", "ind", "mus", "jag", "gt1",
                                   "v8",  "naz", "ita",  "isd", "bra", "blk", "fzr"};
const char* const kCaptions[6] = {"eng1", "ger1", "fre1", "spa1", "ita1", "swe1"};
const char* const kBackgrounds[6] = {"engl", "germ", "fren", "span", "itly", "swed"};

// Copies exactly four characters, so name must hold at least four, as "back" and "eng1" do. The
// position is kept to its low 12 bits: x = 40 stays 40, while -1 would become 4095.
ShapeDesc shapeOf(const char* name, const Canvas& c, int32_t x, int32_t y) {
  ShapeDesc d{};
  std::memcpy(d.name, name, 4);
  d.type = SHAPE_565;
  d.width = uint16_t(c.width());
  d.height = uint16_t(c.height());
  d.xpos = uint16_t(x & 0xFFF);
  d.ypos = uint16_t(y & 0xFFF);
  d.pixels = c.pixels565();
  return d;
}

// Falls back to the plain image when packimage reports failure, so the caller gets a usable shape
// file either way.
std::vector<uint8_t> packed(const ShapeFileWriter& w) {
  const std::vector<uint8_t> plain = w.build();
  std::vector<uint8_t> out;
  if (!packimage(plain, out, PACK_LZ)) return plain;
  return out;
}

namespace {

// Indexed by track number. Entry 1 is an empty string, which trackSlide has to allow for when it
// paints the name.
const char* const kTrackNames[9] = {"pio", "", "out", "pac", "las", "nor", "med", "mys", "mon"};

uint32_t rgb(int32_t r, int32_t g, int32_t b) {
  // Clamps each channel to 0..255, so the computed light values cannot spill into the neighbouring
  // channel when shifted.
  auto c = [](int32_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Body colours by car type.
constexpr uint32_t kPaint[15] = {0xFFD02020u, 0xFFE03030u, 0xFFC81818u, 0xFF2050C0u, 0xFFF0F0F0u,
                                 0xFF30A040u, 0xFF205030u, 0xFFE0C020u, 0xFF404048u, 0xFF8040C0u,
                                 0xFFE07020u, 0xFF2090D0u, 0xFFB0B0B8u, 0xFF181818u, 0xFF40E0E0u};

// A sports car in side view: body, cabin, windows, lights and two wheels.
void car(Canvas& c, int32_t x, int32_t y, int32_t s, uint32_t paint) {
  // Measures are in units of s: the car is 100 units long and reaches from y - 8 * s at the roof
  // to y + 35 * s under the wheels. At s = 4 and y = 200 that is rows 168 to 340.
  const uint32_t dark = 0xFF101010u, glass = 0xFF90B8D8u;
  c.fill(x, y + 10 * s, 100 * s, 16 * s, paint);                           // body
  c.triangle(x, y + 10 * s, x + 12 * s, y + 4 * s, x + 12 * s, y + 10 * s, paint);
  c.fill(x + 12 * s, y + 4 * s, 80 * s, 6 * s, paint);
  c.triangle(x + 92 * s, y + 4 * s, x + 100 * s, y + 10 * s, x + 92 * s, y + 10 * s, paint);
  c.triangle(x + 28 * s, y + 4 * s, x + 40 * s, y - 8 * s, x + 40 * s, y + 4 * s, paint);  // cabin
  c.fill(x + 40 * s, y - 8 * s, 26 * s, 12 * s, paint);
  c.triangle(x + 66 * s, y - 8 * s, x + 78 * s, y + 4 * s, x + 66 * s, y + 4 * s, paint);
  c.triangle(x + 32 * s, y + 3 * s, x + 41 * s, y - 6 * s, x + 41 * s, y + 3 * s, glass);
  c.fill(x + 42 * s, y - 6 * s, 10 * s, 9 * s, glass);
  c.fill(x + 55 * s, y - 6 * s, 10 * s, 9 * s, glass);
  c.triangle(x + 66 * s, y - 6 * s, x + 75 * s, y + 3 * s, x + 66 * s, y + 3 * s, glass);
  c.fill(x + 96 * s, y + 12 * s, 4 * s, 3 * s, 0xFFFFF0A0u);  // lamps
  c.fill(x, y + 12 * s, 3 * s, 3 * s, 0xFFFF3030u);
  c.line(x + 4 * s, y + 18 * s, x + 96 * s, y + 18 * s, dark, s);
  // The wheels come last because their discs overlap the lower edge of the body.
  for (int32_t wx : {22, 78}) {
    c.disc(x + wx * s, y + 26 * s, 9 * s, dark);
    c.disc(x + wx * s, y + 26 * s, 5 * s, 0xFFA0A0A8u);
    c.disc(x + wx * s, y + 26 * s, 2 * s, dark);
  }
}

}  // namespace

const char* trackName(int32_t track) { return kTrackNames[track >= 0 && track < 9 ? track : 0]; }

// Slide 1 has no number in its name: type 0 gives "sldmac.qfs" for slide 1 and "sldmac3.qfs" for
// slide 3.
std::string carSlideName(int32_t type, int32_t number) {
  std::string s = std::string("sld") + kCarNames[type >= 0 && type < 15 ? type : 0];
  if (number > 1) s += std::to_string(number);
  return s + ".qfs";
}

std::vector<uint8_t> carSlide(int32_t type, int32_t number) {
  const int32_t t = type >= 0 && type < 15 ? type : 0;
  Canvas c(640, 480);
  // Evening to midday light by the slide number, a floor, the car, its name.
  const int32_t k = (number - 1) & 7;
  // k runs from 0 to 7 and shifts both sky colours. Slide 1 goes from (20, 30, 80) to (200, 150,
  // 110), slide 8 from (104, 128, 192) to (144, 192, 180).
  c.gradient(0, 0, 640, 300, rgb(20 + 12 * k, 30 + 14 * k, 80 + 16 * k), rgb(200 - 8 * k, 150 + 6 * k, 110 + 10 * k));
  c.gradient(0, 300, 640, 180, rgb(70, 70, 78), rgb(24, 24, 28));
  // The floor marks and the car below also move with k, so slides of one car type differ in more
  // than their light.
  for (int32_t x = -40 + 20 * k; x < 640; x += 160) c.fill(x, 360, 80, 6, 0xFFD0D0D0u);
  car(c, 110 + 8 * k, 200, 4, kPaint[t]);
  std::string name = kCarNames[t];
  // Only a..z are raised, so "355f" becomes "355F" with its digits untouched.
  for (char& ch : name) ch = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  c.text(40, 40, name, 8, 8, 0xFFFFFFFFu, 0xFF000000u);
  ShapeFileWriter w;
  w.add(shapeOf("back", c));
  return packed(w);
}

// Track 0 gives "pioload.qfs". Track 1, whose name is empty, gives plain "load.qfs".
std::string trackSlideName(int32_t track) { return std::string(trackName(track)) + "load.qfs"; }

std::vector<uint8_t> trackSlide(int32_t track) {
  Canvas c(640, 480);
  // Sky, hills and a road running into the distance.
  c.gradient(0, 0, 640, 240, rgb(60, 110, 200), rgb(190, 210, 235));
  c.gradient(0, 240, 640, 240, rgb(60, 130, 60), rgb(20, 70, 20));
  for (int32_t i = 0; i < 5; i++) c.disc(80 + 130 * i, 270, 90 - 10 * (i % 3), rgb(40 + 8 * i, 100, 50));
  // Two triangles sharing the edge from (300, 240) to (600, 480) make the road, 40 pixels wide at
  // the horizon and 560 at the bottom.
  c.triangle(300, 240, 340, 240, 600, 480, 0xFF505058u);
  c.triangle(300, 240, 600, 480, 40, 480, 0xFF505058u);
  // y advances by three times the old h before h grows, so marks and gaps widen towards the
  // viewer: y = 250, 262, 280, 304 with h = 4, 6, 8, 10.
  for (int32_t y = 250, h = 4; y < 480; y += h * 3, h += 2) c.fill(318 - h / 2, y, h, h, 0xFFF0F0F0u);
  std::string name = trackName(track);
  for (char& ch : name) ch = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  c.text(40, 40, name.empty() ? "TRACK" : name, 8, 8, 0xFFFFFFFFu, 0xFF000000u);
  ShapeFileWriter w;
  w.add(shapeOf("back", c));
  static const char* const kWords[6] = {"LOADING TRACK", "STRECKE WIRD GELADEN", "CHARGEMENT DU CIRCUIT",
                                        "CARGANDO CIRCUITO", "CARICAMENTO PISTA", "LADDAR BANAN"};
  // One caption shape per language joins "back" in the same file. At 560x40 from (40, 408) a
  // caption ends at (600, 448), inside the 640x480 picture.
  for (int32_t l = 0; l < 6; l++) {
    Canvas cap(560, 40, 0xC0000000u);
    cap.textIn(0, 0, 560, 40, kWords[l], 3, 3, 0xFFFFE040u, 0xFF000000u);
    w.add(shapeOf(kCaptions[l], cap, kCaptionX, kCaptionY));
  }
  return packed(w);
}

// Unlike the slides this file holds no "back", just six banners. A 320x80 banner at (160, 200) is
// centred on a 640x480 screen.
std::vector<uint8_t> loadingBackground() {
  static const char* const kWords[6] = {"LOADING", "LADEN", "CHARGEMENT", "CARGANDO", "CARICAMENTO", "LADDAR"};
  ShapeFileWriter w;
  for (int32_t l = 0; l < 6; l++) {
    Canvas b(320, 80);
    b.gradient(0, 0, 320, 80, rgb(40, 60, 120), rgb(10, 16, 40));
    b.frame(0, 0, 320, 80, 0xFFA0B0D0u, 2);
    b.textIn(0, 0, 320, 80, kWords[l], 4, 4, 0xFFFFFFFFu, 0xFF000000u);
    w.add(shapeOf(kBackgrounds[l], b, kBannerX, kBannerY));
  }
  return packed(w);
}

}  // namespace slides
