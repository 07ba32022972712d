#include "tools/lib/fxart.h"

#include <cmath>
#include <cstdio>

namespace fxart {

namespace {

// A 32-bit picture (0xAARRGGBB); a texel of exactly 0 would read as opaque
// black, so clear texels keep a trace of colour.
struct Argb {
  int32_t w, h;
  std::vector<uint32_t> px;
  Argb(int32_t width, int32_t height) : w(width), h(height), px(size_t(width * height), 0x00010101u) {}
  void set(int32_t x, int32_t y, uint32_t c) { px[size_t(y * w + x)] = c ? c : 0x00010101u; }
};

uint32_t argb(double a, int32_t r, int32_t g, int32_t b) {
  const int32_t al = a <= 0 ? 0 : (a >= 1 ? 255 : int32_t(a * 255 + 0.5));
  return uint32_t(al) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

ShapeDesc shape32(const char* name, const Argb& im) {
  ShapeDesc d{{name[0], name[1], name[2], name[3]}, 0x7D, uint16_t(im.w), uint16_t(im.h)};
  d.pixels.reserve(im.px.size() * 4);
  for (uint32_t c : im.px)
    for (int32_t b = 0; b < 4; b++) d.pixels.push_back(uint8_t(c >> (8 * b)));
  return d;
}

// A repeatable lumpiness in 0..1 for texel (x, y) of picture n.
double lump(int32_t x, int32_t y, int32_t n) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(n) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return double(h & 1023) / 1023.0;
}

// The soft dark patch under a car.
ShapeDesc shadow() {
  Argb im(32, 32);
  for (int32_t y = 0; y < 32; y++)
    for (int32_t x = 0; x < 32; x++) {
      const double dx = std::fabs(x - 15.5) / 16.0, dy = std::fabs(y - 15.5) / 16.0;
      const double d = std::fmax(dx, dy);
      im.set(x, y, argb(d < 0.7 ? 0.85 : 0.85 * (1.0 - d) / 0.3, 8, 8, 10));
    }
  return shape32("shad", im);
}

// A skid mark: across in x (soft edges), along in y (streaks of rubber).
ShapeDesc skid(int32_t n) {
  Argb im(16, 32);
  for (int32_t y = 0; y < 32; y++)
    for (int32_t x = 0; x < 16; x++) {
      const double across = std::fabs(x - 7.5) / 8.0;
      const double streak = 0.6 + 0.4 * lump(x, y / 4, n);
      im.set(x, y, argb((across < 0.6 ? 0.95 : 0.95 * (1 - across) / 0.4) * streak, 18, 18, 20));
    }
  char name[5];
  std::snprintf(name, sizeof name, "skd%d", int(n));
  return shape32(name, im);
}

// The reflection picture: a bright sky band over a darker ground, with
// the upright streaks of what stands about.
ShapeDesc shine(int32_t n) {
  ShapeDesc d{{'c', 'h', 'r', char('0' + n)}, 0x78, 64, 64};
  for (int32_t y = 0; y < 64; y++)
    for (int32_t x = 0; x < 64; x++) {
      // v grows with the normal's upward part: the sky at the bottom rows.
      const double sky = y > 36 ? 1.0 : (y > 28 ? (y - 28) / 8.0 : 0.15);
      const double streak = (x / 4) % 5 == 0 ? 0.5 : 1.0;
      const double k = sky * streak * (n == 0 ? 0.6 : 0.8);
      const int32_t r = int32_t(k * 31), g = int32_t(k * 63), b = int32_t(std::fmin(1.0, k * 1.15) * 31);
      uint16_t v = uint16_t(r << 11 | g << 5 | b);
      if (v == 0x07C0) v = 0x07A0;  // never the transparent green
      d.pixels.push_back(uint8_t(v));
      d.pixels.push_back(uint8_t(v >> 8));
    }
  return d;
}

// A puff of smoke (or dust) at frame k of 8, thinning as it goes.
ShapeDesc puff(const char* prefix, int32_t k, int32_t r, int32_t g, int32_t b) {
  Argb im(32, 32);
  const double fade = 1.0 - k / 10.0;
  for (int32_t y = 0; y < 32; y++)
    for (int32_t x = 0; x < 32; x++) {
      const double d = std::sqrt((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5)) / 16.0;
      if (d >= 1) continue;
      const double a = (1 - d * d) * (0.7 + 0.3 * lump(x / 3, y / 3, k)) * fade;
      const double shade = 0.85 + 0.15 * lump(x / 2, y / 2, k + 8);
      im.set(x, y, argb(a, int32_t(r * shade), int32_t(g * shade), int32_t(b * shade)));
    }
  char name[5];
  std::snprintf(name, sizeof name, "%s%02d", prefix, int(k));
  return shape32(name, im);
}

// Specks (gravel, snow, grass): a few small blobs.
ShapeDesc specks(const char* prefix, int32_t k, int32_t r, int32_t g, int32_t b, bool blades) {
  Argb im(16, 16);
  for (int32_t s = 0; s < 6; s++) {
    const int32_t cx = 2 + int32_t(lump(s, k, 3) * 11), cy = 2 + int32_t(lump(k, s, 5) * 11);
    for (int32_t y = -2; y <= 2; y++)
      for (int32_t x = -1; x <= 1; x++) {
        if (!blades && x * x + y * y > 2) continue;
        const int32_t px = cx + (blades ? x + y / 2 : x), py = cy + y;
        if (px >= 0 && px < 16 && py >= 0 && py < 16) im.set(px, py, argb(0.95, r, g, b));
      }
  }
  char name[5];
  std::snprintf(name, sizeof name, "%s%02d", prefix, int(k));
  return shape32(name, im);
}

// A spark: a hot white core in an orange (or blue) glow, cooling with k.
ShapeDesc spark(const char* prefix, int32_t k, bool blue) {
  Argb im(16, 16);
  const double heat = 1.0 - k / 9.0;
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 16; x++) {
      const double d = std::sqrt((x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5)) / 8.0;
      if (d >= 1) continue;
      const double core = d < 0.35 ? 1.0 : (1 - d) / 0.65;
      const int32_t r = blue ? int32_t(120 + 135 * core) : 255;
      const int32_t g = int32_t((blue ? 170 : 150) + 100 * core * heat);
      const int32_t b = blue ? 255 : int32_t(40 + 200 * core * core * heat);
      im.set(x, y, argb(core * heat + 0.1, r, g > 255 ? 255 : g, b));
    }
  char name[5];
  std::snprintf(name, sizeof name, "%s%02d", prefix, int(k));
  return shape32(name, im);
}

}  // namespace

std::vector<ShapeDesc> shapes() {
  std::vector<ShapeDesc> out;
  out.push_back(shadow());
  for (int32_t n = 0; n < 4; n++) out.push_back(skid(n));
  out.push_back(shine(0));
  out.push_back(shine(1));
  for (int32_t k = 0; k < 8; k++) out.push_back(puff("sm", k, 228, 228, 232));
  for (int32_t k = 0; k < 8; k++) out.push_back(puff("di", k, 150, 112, 70));
  for (int32_t k = 0; k < 3; k++) out.push_back(specks("ga", k, 150, 146, 138, false));
  for (int32_t k = 0; k < 3; k++) out.push_back(specks("sn", k, 250, 250, 255, false));
  for (int32_t k = 0; k < 3; k++) out.push_back(specks("gr", k, 70, 150, 40, true));
  for (int32_t k = 0; k < 8; k++) out.push_back(spark("sp", k, false));
  for (int32_t k = 0; k < 8; k++) out.push_back(spark("ms", k, true));
  return out;
}

std::vector<uint8_t> file() {
  ShapeFileWriter w;
  for (const ShapeDesc& s : shapes()) w.add(s);
  return w.build();
}

}  // namespace fxart
