/*
 * Draws the car textures in code and packs them into one shape file. Small functions paint palette
 * indices into an Image, shape turns the result into a named entry, and file collects the entries
 * and adds the palette last. The painters work from back to front: the base coat covers the image
 * first and details replace it, so their order matters. Colours are offsets into the bands
 * declared in the header, which palette fills in, so a change to a band must suit both sides.
 */
#include "tools/lib/carart.h"

#include <cmath>
#include <cstring>

#include "tools/lib/cardata.h"
#include "tools/lib/carmodel.h"
#include "tools/lib/shapewriter.h"

namespace carart {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One palette index a pixel, row after row. set drops points outside the image, so callers may
// paint across the edges; rect leaves out its right and bottom bounds.
struct Image {
  int32_t w, h;
  std::vector<uint8_t> px;
  Image(int32_t width, int32_t height, uint8_t fill) : w(width), h(height), px(size_t(width * height), fill) {}
  void set(int32_t x, int32_t y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y * w + x)] = c;
  }
  void rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t c) {
    for (int32_t y = y0; y < y1; y++)
      for (int32_t x = x0; x < x1; x++) set(x, y, c);
  }
};

// The name must have at least four characters, since exactly four are read and no terminator is
// looked for.
ShapeDesc shape(const char* name, const Image& im) {
  ShapeDesc d{{name[0], name[1], name[2], name[3]}, 0x7B, uint16_t(im.w), uint16_t(im.h)};
  d.pixels = im.px;
  return d;
}

// Paint shaded from light at the top to darker at the bottom.
void paintPanel(Image& im, int32_t top, int32_t bottom) {
  for (int32_t y = 0; y < im.h; y++) {
    // The first row gets top and the last gets bottom. From 118 to 84 over 32 rows, row 16 is 118
    // - 34 * 16 / 31 = 101. An image one row high divides by 1 instead of 0.
    const int32_t level = top + (bottom - top) * y / (im.h > 1 ? im.h - 1 : 1);
    for (int32_t x = 0; x < im.w; x++) im.set(x, y, paintLevel(level));
  }
}

// Digits of a 3 x 5 font, rows top first, bit 2 the left column.
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// A number in a white disc, each font pixel s x s.
void number(Image& im, int32_t cx, int32_t cy, int32_t n, int32_t s) {
  // Handles one or two digits; from 100 on the hundreds would be lost. At s = 2 a two-digit number
  // is 14 wide and 10 high, which gives a disc of radius 14 / 2 + 2 + 1 = 10.
  const int32_t digits = n >= 10 ? 2 : 1;
  const int32_t width = digits * 4 * s - s, height = 5 * s;
  const int32_t r = (width > height ? width : height) / 2 + s + 1;
  for (int32_t y = -r; y <= r; y++)
    for (int32_t x = -r; x <= r; x++)
      if (x * x + y * y <= r * r) im.set(cx + x, cy + y, kWhite + 14);
  int32_t x0 = cx - width / 2;
  const int32_t y0 = cy - height / 2;
  for (int32_t d = digits - 1; d >= 0; d--) {
    // Runs from the tens to the ones, so 47 paints the 4 first, on the left.
    const int32_t digit = d == 1 ? n / 10 % 10 : n % 10;
    for (int32_t row = 0; row < 5; row++)
      for (int32_t col = 0; col < 3; col++)
        if (kDigits[digit][row] & (4 >> col)) im.rect(x0 + col * s, y0 + row * s, x0 + col * s + s, y0 + row * s + s, kGrey + 1);
    // Three font columns and one blank column to the next digit.
    x0 += 4 * s;
  }
}

// ---- The textures ---------------------------------------------------------------------

Image paint() {
  Image im(32, 32, 0);
  paintPanel(im, 118, 84);
  for (int32_t k = 0; k < 32; k++) im.set(k, 0, paintLevel(60)), im.set(k, 31, paintLevel(60));
  // A highlight streak along the panel.
  for (int32_t x = 4; x < 28; x++) im.set(x, 6, kHighlight + 10), im.set(x, 7, kHighlight + 6);
  return im;
}

Image side(int32_t type) {
  Image im(64, 32, 0);
  // The base coat overwrites every pixel, so it must come before the seams, stripe and number.
  paintPanel(im, 120, 80);
  // The door's seams and handle, a stripe, the number.
  for (int32_t y = 2; y < 30; y++) im.set(14, y, paintLevel(40)), im.set(50, y, paintLevel(40));
  im.rect(40, 9, 46, 11, kSilver + 10);
  im.rect(0, 23, 64, 26, kWhite + 12);
  im.rect(0, 26, 64, 27, kOrange + 8);
  number(im, 32, 14, type, 2);
  return im;
}

Image nose() {
  Image im(32, 32, 0);
  paintPanel(im, 116, 90);
  // The grille and its slats, the lamps either side, the lip below.
  im.rect(9, 12, 23, 24, kGrey + 2);
  // Slats on rows 13, 16, 19 and 22, inside the grille's dark frame.
  for (int32_t y = 13; y < 24; y += 3) im.rect(10, y, 22, y + 1, kGrey + 6);
  for (int32_t x : {1, 24}) {
    im.rect(x, 11, x + 7, 19, kSilver + 6);
    im.rect(x + 1, 12, x + 6, 18, kLamp + 14);
  }
  im.rect(0, 27, 32, 32, kGrey + 3);
  return im;
}

// The two versions differ in the lamps alone, so swapping one for the other lights the brakes
// without changing the panel.
Image tail(bool braking) {
  Image im(32, 16, 0);
  paintPanel(im, 100, 76);
  // The lamps cover columns 2 to 10 and 21 to 29, mirrored about the middle of the 32 columns.
  for (int32_t x : {2, 21}) {
    im.rect(x, 4, x + 9, 12, kGrey + 1);
    im.rect(x + 1, 5, x + 8, 11, braking ? kRed + 15 : kRed + 4);
    if (braking) im.rect(x + 3, 6, x + 6, 10, kLamp + 12);
  }
  im.rect(13, 6, 19, 10, kWhite + 10);  // the number plate
  return im;
}

Image glass() {
  Image im(32, 32, 0);
  for (int32_t y = 0; y < 32; y++)
    for (int32_t x = 0; x < 32; x++) {
      // Brightens by one entry every five rows, from 3 to 9, and so stays inside the 16 glass
      // entries. The streak is a diagonal three pixels wide that repeats every 24.
      const int32_t shade = 3 + y / 5;
      const bool streak = (x + y) % 24 < 3;
      im.set(x, y, uint8_t(kGlass + (streak ? 13 : shade)));
    }
  for (int32_t k = 0; k < 32; k++) im.set(k, 0, kGrey + 1), im.set(k, 31, kGrey + 1);
  return im;
}

// A wheel seen from its side: tyre, rim and four spokes at angle a (in
// degrees), or a blurred rim; transparent outside the tyre.
Image rim(int32_t frame) {
  Image im(32, 32, kClear);
  // The middle of 32 pixels lies between columns 15 and 16, so no pixel has a zero offset.
  const double c = 15.5;
  // Frames 0 to 2 turn the spokes by 0, 30 and 60 degrees. Four spokes look the same again after
  // 90, so three frames make a full cycle; frame 3 is the blurred wheel and has no spokes.
  const double turn = frame * 30.0 * kPi / 180.0;
  for (int32_t y = 0; y < 32; y++)
    for (int32_t x = 0; x < 32; x++) {
      const double dx = x - c, dy = y - c, r = std::sqrt(dx * dx + dy * dy);
      if (r > 15.8) continue;
      uint8_t col;
      if (r > 11.0) {
        // Splits the tyre into 16 sectors of two alternating greys. Adding 16 keeps the value
        // positive, from 8 to 24; otherwise truncation toward zero would merge the two sectors
        // around angle 0.
        col = uint8_t(kGrey + ((int32_t(std::atan2(dy, dx) * 8 / kPi + 16) & 1) ? 2 : 1));
      } else if (frame == 3) {
        col = uint8_t(r < 3 ? kSilver + 4 : kSilver + 8);
      } else if (r < 3.0) {
        col = kSilver + 3;
      } else if (r > 9.5) {
        col = kSilver + 12;
      } else {
        col = kSilver + 9;
        for (int32_t s = 0; s < 4; s++) {
          const double a = turn + s * kPi / 2;
          // Turns the pixel into the spoke's own axes. A positive along keeps just the half of the
          // line that runs outward from the hub, and across limits the spoke to 1.6 pixels on
          // either side.
          const double along = dx * std::cos(a) + dy * std::sin(a);
          const double across = -dx * std::sin(a) + dy * std::cos(a);
          if (along > 0 && std::fabs(across) < 1.6) col = kGrey + 3;
        }
      }
      im.set(x, y, col);
    }
  return im;
}

Image tread() {
  Image im(16, 16, kGrey + 1);
  // The shift runs 0, 1, 2, 3, 3, 2, 1, 0 over eight rows, which bends the grooves, five pixels
  // apart, into a zigzag.
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 16; x++)
      if ((x + (y % 8 < 4 ? y % 4 : 3 - y % 4)) % 5 == 0) im.set(x, y, kGrey + 3);
  return im;
}

Image dark() {
  Image im(8, 8, kGrey + 2);
  for (int32_t x = 0; x < 8; x++) im.set(x, 0, kGrey + 4);
  return im;
}

Image wing() {
  Image im(32, 8, 0);
  paintPanel(im, 110, 90);
  im.rect(0, 0, 32, 1, kGrey + 2);
  im.rect(0, 7, 32, 8, kGrey + 2);
  return im;
}

Image busSide(int32_t type) {
  Image im(64, 32, 0);
  paintPanel(im, 112, 88);
  im.rect(0, 26, 64, 28, kOrange + 10);
  im.rect(8, 10, 16, 26, kGrey + 4);  // the door
  number(im, 40, 17, type, 2);
  return im;
}

// A row of bus windows between pillars of the paint.
Image busWindows() {
  Image im(64, 32, 0);
  paintPanel(im, 116, 96);
  // Windows start at columns 3, 19, 35 and 51 and are 13 wide, so pillars of three pixels remain
  // and the last window ends at the image's edge.
  for (int32_t x0 = 3; x0 < 64; x0 += 16)
    for (int32_t y = 4; y < 27; y++)
      for (int32_t x = x0; x < x0 + 13 && x < 64; x++) {
        const bool streak = (x + y) % 20 < 3;
        im.set(x, y, uint8_t(kGlass + (streak ? 12 : 4 + y / 6)));
      }
  return im;
}

Image busFront() {
  Image im(32, 32, 0);
  paintPanel(im, 112, 90);
  im.rect(3, 3, 29, 10, kOrange + 12);  // the destination board
  im.rect(4, 16, 10, 22, kLamp + 14);
  im.rect(22, 16, 28, 22, kLamp + 14);
  im.rect(11, 18, 21, 26, kGrey + 3);
  return im;
}

// The end is a square with rings about its centre: distances whose whole part is 0, 3 or 6 are
// lighter, and beyond 7 comes a dark rim. The long side gets dark dashes of five pixels, each
// row's moved five to the right of the row above.
Image wood(bool end) {
  Image im(end ? 16 : 32, 16, kWood + 6);
  for (int32_t y = 0; y < im.h; y++)
    for (int32_t x = 0; x < im.w; x++) {
      if (end) {
        const double r = std::sqrt((x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5));
        im.set(x, y, uint8_t(kWood + (r > 7 ? 3 : 9 + (int32_t(r) % 3 == 0 ? 3 : 0))));
      } else if ((y * 7 + x / 5) % 4 == 0) {
        im.set(x, y, kWood + 2);
      }
    }
  return im;
}

Image crate() {
  Image im(32, 32, kWood + 11);
  for (int32_t y = 0; y < 32; y += 8) im.rect(0, y, 32, y + 1, kWood + 4);
  im.rect(0, 0, 3, 32, kWood + 7);
  im.rect(29, 0, 32, 32, kWood + 7);
  // A diagonal brace two pixels wide; at k = 31 the second pixel falls outside and set drops it.
  for (int32_t k = 0; k < 32; k++) im.rect(k, k, k + 2, k + 1, kWood + 7);
  return im;
}

Image keg(bool top) {
  Image im(top ? 16 : 32, top ? 16 : 32, kSilver + 8);
  if (top) {
    im.rect(6, 6, 10, 10, kGrey + 5);
    return im;
  }
  // Hoops three rows high; the highlight column comes after them and so crosses them.
  for (int32_t y : {3, 15, 27}) im.rect(0, y, 32, y + 3, kSilver + 3);
  for (int32_t y = 0; y < 32; y++) im.set(9, y, kSilver + 13);
  return im;
}

}  // namespace

std::vector<uint8_t> palette() {
  std::vector<uint8_t> p(768, 0);
  auto set = [&](int32_t i, int32_t r, int32_t g, int32_t b) {
    p[size_t(3 * i)] = uint8_t(r), p[size_t(3 * i + 1)] = uint8_t(g), p[size_t(3 * i + 2)] = uint8_t(b);
  };
  for (int32_t k = 0; k < 16; k++) {
    set(kGrey + k, 22 + 13 * k, 22 + 13 * k, 26 + 13 * k);
    set(kGlass + k, 18 + 7 * k, 30 + 9 * k, 52 + 11 * k);
    set(kRed + k, 70 + 12 * k, 12 + 3 * k, 10 + 3 * k);
    set(kLamp + k, 130 + 8 * k, 126 + 8 * k, 96 + 8 * k);
    set(kSilver + k, 96 + 9 * k, 100 + 9 * k, 108 + 9 * k);
    set(kWood + k, 64 + 9 * k, 38 + 7 * k, 18 + 4 * k);
    set(kOrange + k, 130 + 8 * k, 64 + 9 * k, 8 + 2 * k);
    set(kWhite + k, 196 + 4 * k, 196 + 4 * k, 196 + 4 * k);
  }
  // Levels 16 to 127 land on entries 128 to 239 with green 144 to 255.
  for (int32_t level = 16; level < 128; level++) set(paintLevel(level), 0, 128 + level, 0);
  // Green rises from 218 to 255 over 15 entries, 240 to 254, leaving 255 to the transparent index.
  for (int32_t k = 0; k < 15; k++) set(kHighlight + k, 40, 128 + 90 + k * 37 / 14, 40);
  set(kClear, 0, 0, 0);
  return p;
}

std::string fileName(int32_t type) {
  // A type without art gives an empty name, so callers must test for it. The "a" keeps types 15
  // and 18 apart, which share the id CITR: "CITRa.qfs" and "CITR.qfs".
  if (type < 0 || type >= kArtTypes) return "";
  return std::string(cardata::carId(type)) + (type <= 16 ? "a.qfs" : ".qfs");
}

// Every type gets the full set of textures, cars and buses alike; the type changes just the
// numbers on the two side panels.
std::vector<uint8_t> file(int32_t type) {
  namespace n = carmodel::names;
  ShapeFileWriter w;
  w.add(shape(n::kPaint, paint()));
  w.add(shape(n::kSide, side(type)));
  w.add(shape(n::kNose, nose()));
  w.add(shape("t0il", tail(false)));
  w.add(shape("t1il", tail(true)));
  w.add(shape(n::kGlass, glass()));
  const char* rims[4] = {"r0im", "r1im", "r2im", "r3im"};
  for (int32_t k = 0; k < 4; k++) w.add(shape(rims[k], rim(k)));
  w.add(shape(n::kTread, tread()));
  w.add(shape(n::kDark, dark()));
  w.add(shape(n::kWing, wing()));
  w.add(shape(n::kBusSide, busSide(type)));
  w.add(shape(n::kBusFront, busFront()));
  w.add(shape(n::kBusWindow, busWindows()));
  w.add(shape(n::kWood, wood(false)));
  w.add(shape(n::kWoodEnd, wood(true)));
  w.add(shape(n::kCrate, crate()));
  w.add(shape(n::kKeg, keg(false)));
  w.add(shape(n::kKegTop, keg(true)));
  // The palette, as an entry of its own (8-bit red, green, blue).
  std::vector<uint8_t> entry(16, 0);
  entry[0] = 0x24;
  // The count is little-endian, bytes 00 01. With 16 bytes of header and 768 of colours the entry
  // is 784 bytes long.
  entry[4] = 0, entry[5] = 1;  // 256 entries
  const std::vector<uint8_t> p = palette();
  entry.insert(entry.end(), p.begin(), p.end());
  w.addraw("!pal", entry);
  return w.build();
}

}  // namespace carart
