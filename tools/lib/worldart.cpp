/*
 * Paints the art of two demonstration tracks by formula and dresses the tracks with it. The
 * painters fill Images of 24-bit colours, which shapeOf() packs into 16-bit shapes for the
 * texture, line and sky files. demoTrack() and ringTrack() build the bare track first to read its
 * slices, then call dress() for textures, attributes and three shared shapes, and then append
 * scenery. Textures and shapes are referred to by position, so the order in which they are added
 * matters. Variation comes from a hash of position and seed, so the art repeats from run to run.
 */
#include "tools/lib/worldart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace worldart {

using trackbuilder::AnimKeyDesc;
using trackbuilder::KeyedAnimation;
using trackbuilder::ObjectPoly;
using trackbuilder::ObjectShape;
using trackbuilder::Scenery;
using trackbuilder::TextureAttr;
using trackbuilder::TrackDesc;

namespace {

// ---- Drawing ------------------------------------------------------------------------

uint32_t hash(int32_t x, int32_t y, int32_t seed) {
  // The casts to unsigned make negative coordinates and overflowing products wrap in a defined
  // way.
  uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ uint32_t(seed) * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x9E3779B1u;
  return h ^ (h >> 16);
}
// -amount..amount.
int32_t grain(int32_t x, int32_t y, int32_t seed, int32_t amount) {
  // An amount of 9 takes the hash modulo 19, giving 0..18, and shifts it to -9..9.
  return int32_t(hash(x, y, seed) % uint32_t(2 * amount + 1)) - amount;
}

// Painters rely on this clamp and pass sums that leave 0..255; without it a negative channel would
// flood the others.
uint32_t rgb(int32_t r, int32_t g, int32_t b) {
  return uint32_t(std::clamp(r, 0, 255)) << 16 | uint32_t(std::clamp(g, 0, 255)) << 8 | uint32_t(std::clamp(b, 0, 255));
}
uint32_t tint(uint32_t c, int32_t d) {
  return rgb(int32_t(c >> 16 & 255) + d, int32_t(c >> 8 & 255) + d, int32_t(c & 255) + d);
}

Image blank(int32_t w, int32_t h, uint32_t c) { return {w, h, std::vector<uint32_t>(size_t(w * h), c)}; }

// f is given the pixel's present colour as well, so a painter can leave it as it is, as sign()
// does inside its border.
template <typename F>
void paint(Image& im, F f) {
  for (int32_t y = 0; y < im.height; y++)
    for (int32_t x = 0; x < im.width; x++) {
      const uint32_t c = f(x, y, im.at(x, y));
      im.at(x, y) = c;
    }
}

// Two layers of noise: one per pixel and a weaker one shared by blocks of 3 x 3, which makes the
// surface look clumped. The grey stays within 82 plus or minus 13.
uint32_t asphalt(int32_t x, int32_t y, int32_t seed) {
  const int32_t g = 82 + grain(x, y, seed, 9) + grain(x / 3, y / 3, seed + 1, 4);
  return rgb(g, g, g + 4);
}
constexpr uint32_t kPaint = 0xE8E8E0;

// x1 and y1 are exclusive, and the rectangle is cut to the image, so callers may overshoot.
void rect(Image& im, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
  for (int32_t y = std::max(0, y0); y < std::min(im.height, y1); y++)
    for (int32_t x = std::max(0, x0); x < std::min(im.width, x1); x++) im.at(x, y) = c;
}

// ---- The track's textures (u across: 0 the polygon's right side; v along) -------------

Image road() {
  Image im = blank(256, 256, 0);
  paint(im, [](int32_t x, int32_t y, uint32_t) { return asphalt(x, y, 1); });
  rect(im, 4, 0, 10, 256, kPaint);
  rect(im, 246, 0, 252, 256, kPaint);
  rect(im, 121, 0, 125, 256, kPaint);
  rect(im, 131, 0, 135, 256, kPaint);
  // The lane marks fill only half of the rows, so the texture repeated along the road shows
  // dashes.
  for (int32_t x : {62, 190}) rect(im, x, 128, x + 4, 256, kPaint);
  return im;
}

Image lane(bool edge) {
  Image im = blank(64, 64, 0);
  paint(im, [](int32_t x, int32_t y, uint32_t) { return asphalt(x, y, 2); });
  if (edge) rect(im, 2, 0, 6, 64, kPaint);
  return im;
}

// u: 0 the top of the wall.
Image wall() {
  Image im = blank(64, 64, 0);
  paint(im, [](int32_t x, int32_t y, uint32_t) {
    // Two columns of blocks, each 16 rows long, with the colours swapped between them: in rows 0
    // to 15, x 0 to 6 is white and 7 to 13 is red.
    if (x < 14) return ((y / 16 + (x > 6)) & 1) ? rgb(200, 30, 30) : rgb(235, 235, 235);
    // A dark joint every 32 rows and a darker strip along the foot of the wall.
    const int32_t g = 150 + grain(x, y, 3, 10) - (y % 32 == 0 ? 50 : 0) - (x > 56 ? 30 : 0);
    return rgb(g, g, g - 6);
  });
  return im;
}

Image tunnelWall() {
  Image im = blank(64, 64, 0);
  paint(im, [](int32_t x, int32_t y, uint32_t) {
    // An unbroken bright strip along the tunnel; the rest is tiles of 8 x 8 with dark joints.
    if (x >= 10 && x < 15) return rgb(255, 220, 120);
    const int32_t g = 185 + grain(x, y, 4, 6) - (x % 8 == 0 || y % 8 == 0 ? 40 : 0);
    return rgb(g, g, g - 10);
  });
  return im;
}

Image ceiling() {
  Image im = blank(64, 64, 0);
  paint(im, [](int32_t x, int32_t y, uint32_t) {
    // Two lamps per texture, 8 across and 24 along, in rows 4 to 27 and 36 to 59.
    if (x >= 28 && x < 36 && (y % 32) >= 4 && (y % 32) < 28) return rgb(255, 245, 210);
    const int32_t g = 70 + grain(x, y, 5, 8);
    return rgb(g, g, g);
  });
  return im;
}

Image grass() {
  Image im = blank(64, 64, 0);
  paint(im, [](int32_t x, int32_t y, uint32_t) {
    // Half of the rows are lighter by 12, which gives mown bands when the texture repeats. Green
    // takes the full variation and the other channels less, so the hue hardly shifts.
    const int32_t d = grain(x, y, 6, 16) + (y < 32 ? 12 : 0);
    return rgb(58 + d / 2, 118 + d, 38 + d / 3);
  });
  return im;
}

// Image space from here: y 0 the top.
Image tree() {
  Image im = blank(64, 128, kClear);
  rect(im, 28, 96, 36, 128, rgb(96, 64, 34));
  for (int32_t y = 6; y < 104; y++) {
    // The crown widens downward, with a step every 12 rows for the tiers. In the last rows half is
    // 29 + 3 = 32, exactly half the image; the write below is not clipped, so a wider crown would
    // leave the row.
    const int32_t half = (y - 6) * 30 / 98 + ((y / 12) % 2 ? 0 : 3);
    for (int32_t x = 32 - half; x < 32 + half; x++) {
      // The outer four pixels on each side are darker, which rounds the crown.
      const int32_t d = grain(x, y, 7, 18) - (std::abs(x - 32) > half - 4 ? 25 : 0);
      im.at(x, y) = rgb(34 + d / 3, 102 + d, 40 + d / 3);
    }
  }
  return im;
}

Image sign() {
  Image im = blank(128, 64, rgb(245, 245, 240));
  paint(im, [](int32_t x, int32_t y, uint32_t c) {
    if (x < 6 || x >= 122 || y < 6 || y >= 58) return rgb(210, 20, 20);
    // Three arrows pointing along the road.
    const int32_t ax = (x - 10) % 38, ay = std::abs(y - 32);
    // Each row's stroke is 12 wide and starts half a pixel further on for each row away from the
    // middle: ax 0 to 11 at the centre, 10 to 21 at ay 20. That makes an arrow with its tip at the
    // low x side.
    return ax >= ay / 2 && ax < ay / 2 + 12 && ay < 22 ? rgb(20, 20, 20) : c;
  });
  return im;
}

Image rotor() {
  Image im = blank(64, 64, kClear);
  rect(im, 29, 2, 35, 62, rgb(240, 240, 240));
  rect(im, 2, 29, 62, 35, rgb(240, 240, 240));
  rect(im, 29, 2, 35, 10, rgb(220, 30, 30));
  rect(im, 29, 54, 35, 62, rgb(220, 30, 30));
  rect(im, 2, 29, 10, 35, rgb(220, 30, 30));
  rect(im, 54, 29, 62, 35, rgb(220, 30, 30));
  // The hub is drawn last, to cover the crossing of the blades.
  rect(im, 27, 27, 37, 37, rgb(60, 60, 60));
  return im;
}

Image tower() {
  Image im = blank(32, 128, 0);
  paint(im, [](int32_t x, int32_t y, uint32_t) {
    // Joints run every 8 rows and 8 columns, and every second course is shifted by 4 columns, as
    // in laid brick.
    const bool mortar = y % 8 == 0 || (x + (y / 8 % 2) * 4) % 8 == 0;
    const int32_t d = grain(x, y, 8, 12);
    return mortar ? rgb(170, 165, 150) : rgb(150 + d, 70 + d / 2, 50 + d / 2);
  });
  return im;
}

Image cone() {
  Image im = blank(32, 32, rgb(245, 120, 20));
  rect(im, 0, 9, 32, 13, rgb(250, 250, 250));
  rect(im, 0, 19, 32, 23, rgb(250, 250, 250));
  return im;
}

// The flashing board's two frames: the arrows swap colour.
Image board(int32_t frame) {
  Image im = blank(128, 32, rgb(15, 15, 15));
  const uint32_t on = frame ? rgb(255, 60, 30) : rgb(255, 210, 40);
  for (int32_t i = 0; i < 4; i++)
    for (int32_t y = 4; y < 28; y++) {
      // The same kind of arrow, drawn one row at a time. Frame 1 also moves it by 6 pixels, so the
      // arrows step sideways as they change colour.
      const int32_t x0 = 12 + 28 * i + std::abs(y - 16) / 2 + (frame ? 6 : 0);
      rect(im, x0, y, x0 + 8, y + 1, on);
    }
  return im;
}

// Skylines over a clear sky: hills, woods and town, of different heights.
Image skyline(int32_t k) {
  // One height for each k, so k has to stay within 0..7.
  static const int32_t heights[8] = {64, 48, 64, 32, 48, 64, 40, 56};
  const int32_t h = heights[k];
  Image im = blank(128, h, kClear);
  for (int32_t x = 0; x < 128; x++) {
    int32_t top = 0;
    uint32_t c = 0;
    switch (k % 4) {
      case 0:  // rolling hills
        // k shifts the phase of the wave, so the two hill pictures differ.
        top = h / 3 + int32_t(std::lround(h / 6.0 * std::sin(x * 0.049 + k)));
        c = rgb(70, 96, 80);
        break;
      case 1:  // woods
        // Three columns share one hash and so one height, with the middle one 2 pixels taller as
        // the tip of a tree.
        top = h / 3 + int32_t(hash(x / 3, k, 9) % uint32_t(h / 3)) - (x % 3 == 1 ? 2 : 0);
        c = rgb(44, 78, 54);
        break;
      case 2:  // town
        // Each house is 11 columns wide. At a height of 64 its roof lies between rows 16 and 47.
        top = h / 4 + int32_t(hash(x / 11, k, 10) % uint32_t(h / 2));
        c = rgb(92, 94, 110);
        break;
      default:  // low ridge
        top = h / 2 + int32_t(std::lround(h / 8.0 * std::sin(x * 0.11 + k)));
        c = rgb(88, 100, 96);
        break;
    }
    // The clamp leaves at least the bottom row painted in each column; rows above top stay clear.
    for (int32_t y = std::clamp(top, 0, h - 1); y < h; y++) {
      uint32_t p = tint(c, grain(x, y, 11 + k, 6));
      // Lit windows: two columns per house, every sixth row, starting at least three rows under
      // the roof.
      if (k % 4 == 2 && (x % 11 == 3 || x % 11 == 7) && (y % 6 == 2) && y > top + 2) p = rgb(240, 230, 150);
      im.at(x, y) = p;
    }
  }
  return im;
}

// Takes exactly four characters and drops the terminator, so a shorter name would be read past its
// end.
ShapeDesc named(const char* name, const Image& im) {
  char n[4];
  std::copy(name, name + 4, n);
  return shapeOf(n, im);
}

// ---- Objects ---------------------------------------------------------------------------

int16_t unit(double v) { return int16_t(std::clamp(std::lround(v * 256.0), -32767L, 32767L)); }

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// An upright quad of the texture: corners top-left, top-right,
// bottom-right, bottom-left.
void quad(ObjectShape& s, uint16_t texture, Vec tl, Vec tr, Vec br, Vec bl, uint16_t shade = kShadeOpen) {
  // Indices are bytes, so one shape holds at most 256 vertices, or 64 quads.
  const uint8_t at = uint8_t(s.vertices.size());
  // Stored from the top right, which puts the top left second. unit() makes each coordinate fixed
  // point with 8 fraction bits, clamped just short of 128 units.
  for (const Vec& v : {tr, tl, bl, br}) s.vertices.push_back({unit(v.x), unit(v.y), unit(v.z)});
  // The renderer takes the second index for the texture's top-left corner.
  s.polygons.push_back({texture, shade, {at, uint8_t(at + 1), uint8_t(at + 2), uint8_t(at + 3)}});
}

// A flat board of width w and height h from base upward, its face along a.
void board(ObjectShape& s, uint16_t texture, Vec a, double w, double base, double h) {
  const Vec up = {0, 1, 0};
  // a has to be of unit length for w to be the true width; the board reaches half of it to each
  // side of the origin.
  const Vec l = a * (-w / 2), r = a * (w / 2);
  quad(s, texture, l + up * (base + h), r + up * (base + h), r + up * base, l + up * base);
}

// Two boards crossed at right angles, so that one of them shows its width when the other is seen
// edge-on.
ObjectShape treeShape() {
  ObjectShape s;
  board(s, kTree, {1, 0, 0}, 3.2, 0, 6.5);
  board(s, kTree, {0, 0, 1}, 3.2, 0, 6.5);
  return s;
}

ObjectShape towerShape() {
  ObjectShape s;
  const double w = 0.9, h = 9.0;
  const Vec c[4] = {{-w, 0, -w}, {w, 0, -w}, {w, 0, w}, {-w, 0, w}};
  // Four walls and no roof; the modulo joins the last corner to the first.
  for (int32_t i = 0; i < 4; i++) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    quad(s, kTower, a + Vec{0, h, 0}, b + Vec{0, h, 0}, b, a);
  }
  return s;
}

// The rotor across the road, facing the traffic, about its hub.
ObjectShape rotorShape(Vec across) {
  ObjectShape s;
  // Centred on its own origin, since the animation turns it about that point; the scenery entry
  // sets where the hub goes.
  const double r = 4.0;
  const Vec up = {0, 1, 0};
  quad(s, kRotor, across * -r + up * r, across * r + up * r, across * r + up * -r, across * -r + up * -r);
  return s;
}

ObjectShape signShape(Vec across) {
  ObjectShape s;
  board(s, kSign, across, 4.0, 1.2, 2.0);
  return s;
}

ObjectShape boardShape(Vec across) {
  ObjectShape s;
  board(s, kBoard, across, 6.0, 1.5, 1.5);
  return s;
}

ObjectShape coneShape() {
  ObjectShape s;
  const double b = 0.35, h = 0.9;
  const Vec top = {0, h, 0};
  const Vec c[4] = {{-b, 0, -b}, {b, 0, -b}, {b, 0, b}, {-b, 0, b}};
  // Passing the tip for both upper corners folds each quad into a triangle.
  for (int32_t i = 0; i < 4; i++) quad(s, kCone, top, top, c[(i + 1) % 4], c[i]);
  return s;
}

// A turn about a unit axis, as a quaternion in 2.14.
AnimKeyDesc turnKey(Vec axis, double degrees, FixVec at = {0, 0, 0}) {
  // A quaternion holds half the angle, hence 360 and not 180. A turn of 90 degrees gives a sine
  // and cosine of 0.7071, stored as 11585.
  const double h = degrees * 3.14159265358979 / 360.0;
  const double sn = std::sin(h), cs = std::cos(h);
  return {at,
          {int16_t(std::lround(axis.x * sn * 16384)), int16_t(std::lround(axis.y * sn * 16384)),
           int16_t(std::lround(axis.z * sn * 16384)), int16_t(std::lround(cs * 16384))}};
}

Vec toVec(const FixVec& v) { return {v.x / 65536.0, v.y / 65536.0, v.z / 65536.0}; }
// Drops the height and scales to length 1. A vector with no horizontal part falls back to +z,
// which avoids dividing by zero.
Vec flat(Vec v) {
  const double l = std::sqrt(v.x * v.x + v.z * v.z);
  return l > 0 ? Vec{v.x / l, 0, v.z / l} : Vec{0, 0, 1};
}

}  // namespace

ShapeDesc shapeOf(const char name[4], const Image& im) {
  ShapeDesc d{};
  std::copy(name, name + 4, d.name);
  d.type = 0x78;  // 5-6-5
  d.width = uint16_t(im.width);
  d.height = uint16_t(im.height);
  for (uint32_t c : im.rgb) {
    // 0x07C0 is the transparent key: green 62 with no red or blue. A painted colour that packs to
    // the same value is moved to green 63, or it would turn into a hole.
    uint16_t t = 0x07C0;
    if (c != kClear) {
      t = uint16_t((c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31));
      if (t == 0x07C0) t = 0x07E0;  // a green that is not the key
    }
    // Low byte first.
    d.pixels.push_back(uint8_t(t));
    d.pixels.push_back(uint8_t(t >> 8));
  }
  return d;
}

// The order of these calls is the numbering that dress() uses: road is 0, wall 1, and so on to
// lit0 at 12. A texture inserted among them would shift the numbers after it.
std::vector<uint8_t> trackTextures() {
  ShapeFileWriter w;
  w.add(named("road", road())).add(named("wall", wall())).add(named("ceil", ceiling()));
  w.add(named("lane", lane(true))).add(named("asph", lane(false))).add(named("tunw", tunnelWall()));
  w.add(named("gras", grass())).add(named("tree", tree())).add(named("sign", sign()));
  w.add(named("blad", rotor())).add(named("towr", tower())).add(named("cone", cone()));
  w.add(named("lit0", board(0))).add(named("lit1", board(1)));
  for (int32_t k = 0; k < 8; k++) {
    char n[5];
    std::snprintf(n, sizeof n, "hz%02d", int(k));
    w.add(named(n, skyline(k)));
  }
  return w.build();
}

std::vector<ShapeDesc> lineTextures() {
  std::vector<ShapeDesc> out;
  for (int32_t i = 0; i < 8; i++) {
    Image im = blank(16, 16, kClear);
    if (i < 2) {
      // A whole far segment: the middle band only.
      rect(im, 5, 0, 11, 16, kPaint);
    } else {
      // The other lines fill the whole image, darkened by 0 to 23 per pixel; i is the seed, so
      // each has its own wear.
      paint(im, [i](int32_t x, int32_t y, uint32_t) { return tint(kPaint, -(int32_t(hash(x, y, i) % 24))); });
    }
    char n[5];
    std::snprintf(n, sizeof n, "lin%d", int(i));
    out.push_back(named(n, im));
  }
  return out;
}

std::vector<uint8_t> skyFile() {
  ShapeFileWriter w;
  for (int32_t t = 2; t <= 7; t++) {
    Image im = blank(64, 64, 0);
    paint(im, [t](int32_t x, int32_t y, uint32_t) {
      // Soft puffs, black between them (the dome adds them to the sky).
      double v = 0;
      for (int32_t k = 0; k < 5; k++) {
        // Centres fall in 8..55 and radii in 9..16, so a puff near the side can be cut off by the
        // edge.
        const double cx = 8 + hash(k, t, 12) % 48, cy = 8 + hash(k, t, 13) % 48, r = 9 + hash(k, t, 14) % 8;
        const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r;
        // Takes the strongest puff instead of the sum, so overlaps don't burn out. The peak is a
        // grey of 150, with blue at 165.
        v = std::max(v, 1.0 - d);
      }
      const int32_t g = int32_t(std::lround(std::clamp(v, 0.0, 1.0) * 150));
      return rgb(g, g, g + g / 10);
    });
    char n[5];
    std::snprintf(n, sizeof n, "CLD%d", int(t));
    w.add(named(n, im));
  }
  // The pictures don't depend on k: the four drops are alike, and so are the four splashes.
  for (int32_t k = 1; k <= 4; k++) {
    Image drop = blank(8, 8, 0);
    paint(drop, [](int32_t x, int32_t y, uint32_t) {
      // Brighter toward the bottom and dimmer to both sides of the middle. The top corner comes to
      // 120 - 105 = 15, where red goes below 0 and is clamped.
      const int32_t g = 120 + 16 * y - 30 * std::abs(2 * x - 7) / 2;
      return rgb(g - 30, g - 10, g + 20);
    });
    Image splash = blank(32, 32, 0);
    paint(splash, [](int32_t x, int32_t y, uint32_t) {
      const double d = std::sqrt((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5));
      // A bright ring between radii 11 and 15 around a dimmer core.
      const int32_t g = d > 11 && d < 15 ? 220 : d < 4 ? 120 : 0;
      return rgb(g - 20, g, g + 20);
    });
    char n[5];
    std::snprintf(n, sizeof n, "DRP%d", int(k));
    w.add(named(n, drop));
    std::snprintf(n, sizeof n, "SPL%d", int(k));
    w.add(named(n, splash));
  }
  return w.build();
}

std::string horizonText() {
  // The words between slashes label the number before them. Bottom and height belong together:
  // -400 + 1200 puts the top of the band at 800.
  return "/ Horizon of the demonstration track: a ring 1000 units out, its band from 400 under to /\n"
         "/ 800 over the ground, hills, woods and town on it, pale at the horizon, deep blue above. /\n"
         "150 /dome offset/ 60 /dome scale/ 0 /flat sky/ 1 /mirror ring/\n"
         "1000 /ring radius/ 0 /ring angle/ 1000 /ring depth/ -400 /ring bottom/ 1200 /band height/\n"
         "420 /D/ 520 /E/ 385 /F/\n"
         "178 196 206 /colour A: the haze over the land/\n"
         "104 124 96 /colour B: the land under it/\n"
         "58 108 198 /background: the sky overhead/\n"
         "196 214 232 /gradient start/ 232 198 162 /gradient end/\n";
}

namespace {

// The textures, the road's look and the shared shapes (0 tree, 1 tower,
// 2 cone) of a dressed track.
void dress(TrackDesc& d) {
  d.textureArt = trackTextures();
  d.attributes.assign(kAttributes, TextureAttr{});
  // Positions in the texture file, one per attribute. Numbers 1, 3 and 5 occur twice, as two
  // attributes can share a texture.
  const uint16_t first[kAttributes] = {0, 1, 2, 3, 3, 4, 1, 5, 5, 6, 7, 8, 9, 10, 11, 12};
  for (int32_t i = 0; i < kAttributes; i++) d.attributes[size_t(i)].first = first[i];
  for (int32_t i : {kLaneLeft, kWallLeft, kTunnelWallLeft}) d.attributes[size_t(i)].variants = 0x10;
  // Replaces the whole entry, so it has to come after the loops above.
  d.attributes[kBoard] = {12, 0x04, 0, 2, 16};
  d.look = {kRoad, kLaneRight, kLaneLeft, kLaneInner, kWall, kWallLeft, kTunnelWall, kTunnelWallLeft, kCeiling,
            kVerge, kShadeOpen, kShadeTunnel};
  d.vergeWidth = 14 * kFixOne;
  d.strips = true;
  // Assigns the list instead of adding to it, so dress() must run before any addShape(). Scenery
  // entries use 0, 1 and 2 as literals, and added shapes start at 3.
  d.shapes = {treeShape(), towerShape(), coneShape()};
}

uint16_t addShape(TrackDesc& d, ObjectShape s) {
  d.shapes.push_back(std::move(s));
  return uint16_t(d.shapes.size() - 1);
}

}  // namespace

TrackDesc demoTrack(int32_t number) {
  // The undressed track is built once just for its slices and crossings; the scenery below is
  // placed from that geometry.
  TrackDesc d = trackbuilder::figureEight(number);
  // Where the loop crosses itself and in the tunnel no scenery stands.
  const trackbuilder::BuiltTrack plain = trackbuilder::build(d);
  const int32_t n = plain.sliceCount();
  const auto crossings = plain.crossings();
  auto clear = [&](int32_t s) {
    if (plain.slices[size_t(s)].sides == 0x22) return false;
    for (const auto& [a, b] : crossings)
      for (int32_t c : {a, b}) {
        // Slices form a ring, so the shorter way round counts: with 400 slices, 398 and 3 are 5
        // apart, not 395, and too close.
        const int32_t dd = std::abs(s - c);
        if (std::min(dd, n - dd) < 14) return false;
      }
    return true;
  };

  dress(d);
  // After the shared shapes, one rotor, sign or board per place (they
  // face the road).
  auto shapeAt = [&](ObjectShape s) { return addShape(d, std::move(s)); };
  const Fixed edge = 8 * kFixOne;  // the road's half width
  // The hash spreads the trees 13 to 18 units from the centre line on one side. The other side
  // gets one only at odd slices, 14 to 19 units out.
  for (int32_t s = 4; s < n; s += 9) {
    if (!clear(s)) continue;
    d.scenery.push_back({s, edge + 5 * kFixOne + int32_t(hash(s, 1, 15) % 6) * kFixOne, kFixOne, 1, 0, 0, 0});
    if (s % 2) d.scenery.push_back({s, -edge - 6 * kFixOne - int32_t(hash(s, 2, 15) % 6) * kFixOne, kFixOne, 1, 0});
  }
  for (int32_t s = 70; s < n; s += 70) {
    if (!clear(s)) continue;
    // The direction across the road is built into the vertices, so each sign needs a shape of its
    // own.
    const Vec across = flat(toVec(plain.slices[size_t(s)].right));
    d.scenery.push_back({s, edge + 3 * kFixOne, kFixOne, 1, shapeAt(signShape(across)), 0, 1});
  }
  // The windmill left of the start straight, its rotor turning once in
  // 96 ticks.
  {
    const trackbuilder::BuiltSlice& w = plain.slices[kWindmillSlice];
    const Vec across = flat(toVec(w.right)), axis = flat(toVec(w.forward));
    const Fixed lateral = kWindmillLateral * kFixOne;
    d.scenery.push_back({kWindmillSlice, lateral, kFixOne, 1, 1, 0, 0});
    KeyedAnimation spin;
    spin.ticksPerKey = 8;
    // Thirteen keys make twelve steps of 8 ticks, 96 in all. The angle runs on to 360 instead of
    // returning to 0, so neighbouring quaternions stay close and the last step turns the same way
    // as the others.
    for (int32_t k = 0; k <= 12; k++) spin.keys.push_back(turnKey(axis, 30.0 * k));
    d.animations.push_back(spin);
    d.scenery.push_back({kWindmillSlice, lateral - kFixOne, 9 * kFixOne, 3, shapeAt(rotorShape(across)), 0, 2});
  }
  // The flashing board by the start line.
  d.scenery.push_back(
      {6, edge + 4 * kFixOne, kFixOne, 1, shapeAt(boardShape(flat(toVec(plain.slices[6].right)))), 0, 1});
  // A cone on each knockable object, moved by its object state.
  for (const trackbuilder::Object& o : d.objects)
    if (o.kind == 2) d.scenery.push_back({o.slice, o.lateral, kFixOne, 4, 2, uint8_t(o.state), 2});
  // A mast inside the first loop, seen from everywhere near.
  d.globals.push_back({120, -110 * kFixOne, 0, 1, 1, 0, 0});
  return d;
}

TrackDesc ringTrack(int32_t number) {
  TrackDesc d = trackbuilder::ring(number);
  const trackbuilder::BuiltTrack plain = trackbuilder::build(d);
  const int32_t n = plain.sliceCount();
  // As in demoTrack(), this comes after the bare build and before the first addShape().
  dress(d);
  const Fixed edge = 8 * kFixOne;
  // Trees on both sides, a sign on the outside at each quarter, the
  // flashing board by the start line, and a mast in the middle of the ring.
  for (int32_t s = 12; s < n; s += 40) {
    d.scenery.push_back({s, edge + 5 * kFixOne + int32_t(hash(s, 3, 15) % 6) * kFixOne, kFixOne, 1, 0, 0, 0});
    // Half a spacing further on than the tree opposite, so the two rows alternate; the modulo
    // wraps past the last slice.
    d.scenery.push_back({(s + 20) % n, -edge - 6 * kFixOne - int32_t(hash(s, 4, 15) % 4) * kFixOne, kFixOne, 1, 0});
  }
  // n / 4 is also the step, so the track needs at least four slices for the loop to end. The start
  // line itself gets no sign.
  for (int32_t s = n / 4; s < n; s += n / 4) {
    const Vec across = flat(toVec(plain.slices[size_t(s)].right));
    d.scenery.push_back({s, -edge - 3 * kFixOne, kFixOne, 1, addShape(d, signShape(across)), 0, 1});
  }
  d.scenery.push_back(
      {20, edge + 4 * kFixOne, kFixOne, 1, addShape(d, boardShape(flat(toVec(plain.slices[20].right)))), 0, 1});
  // Going sideways from slice 0 by the ring's radius leads to its centre.
  d.globals.push_back({0, kRingRadius * kFixOne, 0, 1, 1, 0, 0});
  return d;
}

std::vector<uint8_t> scriptFile(const KeyedAnimation& a) {
  // Four zero bytes, the key count and the ticks per key make a header of 8 bytes. Each key adds
  // three 32-bit positions and four 16-bit quaternion parts, 20 bytes, so 13 keys take 268.
  std::vector<uint8_t> b = {0, 0, 0, 0};
  auto u16 = [&](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto i32 = [&](int32_t v) {
    // Goes through unsigned so that a negative position keeps its bit pattern; the low half is
    // written first.
    u16(uint32_t(v) & 0xFFFF);
    u16(uint32_t(v) >> 16);
  };
  u16(uint32_t(a.keys.size()));
  u16(a.ticksPerKey);
  for (const AnimKeyDesc& k : a.keys) {
    i32(k.position.x);
    i32(k.position.y);
    i32(k.position.z);
    for (int16_t q : k.q) u16(uint16_t(q));
  }
  return b;
}

std::vector<KeyedAnimation> trackScripts(const trackbuilder::BuiltTrack& t) {
  // The position in this list is the script number that scriptFileName() takes.
  std::vector<KeyedAnimation> out(7);
  const int32_t n = t.sliceCount();
  // 0: the start camera flies along the last slices to the start line.
  out[0].ticksPerKey = 32;
  for (int32_t i = -40; i <= 0; i += 8) {
    // Wraps the negative steps to the end of the track, which needs at least 40 slices.
    const int32_t s = (i + n) % n;
    const trackbuilder::BuiltSlice& sl = t.slices[size_t(s)];
    const Vec f = flat(toVec(sl.forward));
    const double heading = std::atan2(f.x, f.z) * 180.0 / 3.14159265358979;
    // The camera sinks from 10 units to 6 over the six keys. The integer division makes the last
    // two equal, as -8 / 10 is 0.
    const FixVec at = {sl.point.x, sl.point.y + (6 - i / 10) * kFixOne, sl.point.z};
    out[0].keys.push_back(turnKey({0, 1, 0}, heading, at));
  }
  // 1: the finish camera circles the start line.
  out[1].ticksPerKey = 24;
  const FixVec centre = t.slices[0].point;
  for (int32_t k = 0; k <= 8; k++) {
    const double a = k * 45.0 * 3.14159265358979 / 180.0;
    const FixVec at = {centre.x + Fixed(std::lround(std::sin(a) * 14 * 65536)), centre.y + 4 * kFixOne,
                       centre.z + Fixed(std::lround(std::cos(a) * 14 * 65536))};
    // The extra 180 degrees turn the camera back toward the centre it circles. The ninth key is at
    // the first one's place, which closes the circle.
    out[1].keys.push_back(turnKey({0, 1, 0}, k * 45.0 + 180.0, at));
  }
  // 2: a knocked object topples over; 3: one flung up and over.
  out[2].ticksPerKey = 6;
  out[2].keys = {turnKey({1, 0, 0}, 0), turnKey({1, 0, 0}, 40, {0, kFixOne / 4, kFixOne / 2}),
                 turnKey({1, 0, 0}, 90, {0, 0, kFixOne})};
  out[3].ticksPerKey = 5;
  // Rises to 2 units and comes down 4 units ahead. The turn goes through 120 and 240 degrees,
  // since a direct key at 270 could be taken the short way back.
  out[3].keys = {turnKey({1, 0, 0}, 0), turnKey({1, 0, 0}, 120, {0, 2 * kFixOne, kFixOne}),
                 turnKey({1, 0, 0}, 240, {0, 2 * kFixOne, 3 * kFixOne}), turnKey({1, 0, 0}, 270, {0, 0, 4 * kFixOne})};
  // 4 to 6: small sways.
  for (int32_t i = 4; i < 7; i++) {
    out[size_t(i)].ticksPerKey = uint16_t(8 * i);
    // First and last key are equal, so the sway can repeat without a jump. Script 4 swings 12
    // degrees each way and script 6 swings 18, more slowly.
    out[size_t(i)].keys = {turnKey({0, 0, 1}, -3.0 * i), turnKey({0, 0, 1}, 3.0 * i), turnKey({0, 0, 1}, -3.0 * i)};
  }
  return out;
}

std::string scriptFileName(int32_t number, int32_t script) {
  char buf[32];
  // Only script 0 has the extra letter: for track 3 the names are Tr0300a.can, then Tr0301.can and
  // so on.
  std::snprintf(buf, sizeof buf, script == 0 ? "Tr%02d%02da.can" : "Tr%02d%02d.can", int(number), int(script));
  return buf;
}

std::string horizonFileName(int32_t number) {
  char buf[32];
  // The leading 3 is fixed text; track 5 gives 3Tr05.hrz.
  std::snprintf(buf, sizeof buf, "3Tr%02d.hrz", int(number));
  return buf;
}

}  // namespace worldart
