#include "tools/lib/demomovies.h"

#include <algorithm>
#include <cmath>

#include "tools/lib/canvas.h"
#include "tools/lib/movieencoder.h"
#include "tools/lib/soundsynth.h"

namespace demomovies {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t W = kWidth, H = kHeight;
constexpr double kHorizon = H * 0.42;
constexpr double kCamHeight = 1.5, kFocal = 200;  // metres, pixels

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

struct Image {
  std::vector<Rgb> px = std::vector<Rgb>(size_t(W) * H);
  Rgb& at(int32_t x, int32_t y) { return px[size_t(y) * W + x]; }
  // A light's glow: full at its centre, falling with the square of the
  // distance over radius.
  void glow(double cx, double cy, double radius, Rgb colour, double strength) {
    if (radius < 0.3) radius = 0.3;
    const int32_t reach = int32_t(radius * 5) + 1;
    for (int32_t y = std::max(0, int32_t(cy) - reach); y < std::min(H, int32_t(cy) + reach + 1); y++)
      for (int32_t x = std::max(0, int32_t(cx) - reach); x < std::min(W, int32_t(cx) + reach + 1); x++) {
        const double dx = (x + 0.5 - cx) / radius, dy = (y + 0.5 - cy) / radius;
        const double k = strength / (1 + (dx * dx + dy * dy) * 1.5);
        const double f = k * k;
        Rgb& p = at(x, y);
        p.r += colour.r * f, p.g += colour.g * f, p.b += colour.b * f;
      }
  }
  std::vector<uint32_t> rgb() const {
    std::vector<uint32_t> out(px.size());
    for (size_t i = 0; i < px.size(); i++) {
      auto c = [](double v) { return uint32_t(std::clamp(v, 0.0, 255.0)); };
      out[i] = c(px[i].r) << 16 | c(px[i].g) << 8 | c(px[i].b);
    }
    return out;
  }
};

// The light of the scene: dusk (0), night (1) or sunset (2).
struct Look {
  Rgb top, middle, low;  // sky from the top to the horizon
  Rgb haze;              // distance colour of the ground
  Rgb asphalt, grass, hills;
  double lines;  // brightness of the road's paint
};
Look look(int32_t kind) {
  switch (kind) {
    case 1:
      return {{4, 6, 20}, {14, 18, 48}, {40, 38, 70}, {30, 30, 52}, {26, 26, 32}, {10, 16, 12}, {8, 8, 18}, 0.35};
    case 2:
      return {{40, 30, 90}, {190, 80, 80}, {255, 170, 70}, {170, 100, 80}, {60, 54, 60}, {46, 58, 30}, {50, 26, 46}, 0.8};
    default:
      return {{18, 22, 70}, {110, 60, 110}, {245, 135, 70}, {130, 80, 90}, {48, 46, 56}, {34, 50, 28}, {36, 22, 48}, 0.7};
  }
}

// The road's centre line bends away towards the horizon.
double bendAt(double d, double bend) { return bend * 600 / (d + 12); }

// Screen position of a point X metres to the side at z metres ahead, h
// metres above the road.
bool project(double X, double z, double h, double bend, double* sx, double* sy) {
  if (z < 0.5) return false;
  const double d = kCamHeight * kFocal / z;
  *sx = W / 2.0 + bendAt(d, bend) + X * kFocal / z;
  *sy = kHorizon + (kCamHeight - h) * kFocal / z;
  return true;
}

// Sky, hills and the road, the camera travelled distance metres.
void drawWorld(Image& img, const Look& lk, double travelled, double bend, uint32_t seed, bool stars) {
  for (int32_t y = 0; y < int32_t(kHorizon); y++) {
    const double t = y / kHorizon;
    const Rgb c = t < 0.55 ? mix(lk.top, lk.middle, t / 0.55) : mix(lk.middle, lk.low, (t - 0.55) / 0.45);
    for (int32_t x = 0; x < W; x++) img.at(x, y) = c;
  }
  if (stars) {
    synth::Noise n(seed);
    for (int32_t i = 0; i < 90; i++) {
      const int32_t x = n.below(W), y = n.below(int32_t(kHorizon * 0.8));
      const double b = 60 + n.below(160);
      img.at(x, y) = {b, b, b * 1.1};
    }
  }
  // Hills: two rolling outlines against the sky.
  for (int32_t x = 0; x < W; x++) {
    const double top = kHorizon - (9 + 6 * std::sin(x * 0.031 + 0.7) + 4 * std::sin(x * 0.083 + 2.1));
    for (int32_t y = std::max(0, int32_t(top)); y < int32_t(kHorizon) + 1; y++) img.at(x, y) = lk.hills;
  }
  for (int32_t y = int32_t(kHorizon) + 1; y < H; y++) {
    const double d = y + 0.5 - kHorizon, z = kCamHeight * kFocal / d;
    const double fog = std::exp(-z / 70.0);
    const double centre = W / 2.0 + bendAt(d, bend), scale = d / kCamHeight;  // pixels a metre
    const bool dash = std::fmod(z + travelled, 9.0) < 4.0;
    for (int32_t x = 0; x < W; x++) {
      const double X = (x + 0.5 - centre) / scale;
      Rgb c;
      if (std::fabs(X) < 4.2) {
        c = lk.asphalt;
        // Grain of the surface, fixed to the road.
        const double grain = std::fmod(std::fabs(std::sin((z + travelled) * 12.9898 + X * 78.233)) * 43758.5453, 1.0);
        c = mix(c, {c.r * 1.25, c.g * 1.25, c.b * 1.25}, grain * fog * 0.5);
        const bool centreLine = std::fabs(X) < 0.09 && dash;
        const bool edge = std::fabs(std::fabs(X) - 3.9) < 0.1;
        if (centreLine || edge) c = mix(c, {235, 225, 200}, lk.lines);
      } else {
        c = lk.grass;
        const double stripe = std::fmod(z + travelled, 14.0) < 7.0 ? 1.0 : 0.85;
        c = {c.r * stripe, c.g * stripe, c.b * stripe};
      }
      img.at(x, y) = mix(lk.haze, c, fog);
    }
  }
}

// An upright of the given height and thickness (metres) standing at X, z;
// false when it is behind the camera. *tx, *ty its top on screen.
bool drawUpright(Image& img, double X, double z, double height, double thick, double bend, Rgb colour, double* tx,
                 double* ty) {
  double bx, by;
  if (!project(X, z, 0, bend, &bx, &by) || !project(X, z, height, bend, tx, ty)) return false;
  const double wpx = std::max(1.0, thick * kFocal / z);
  for (int32_t y = std::max(0, int32_t(*ty)); y < std::min(H, int32_t(by)); y++)
    for (int32_t x = std::max(0, int32_t(bx - wpx / 2)); x < std::min(W, int32_t(bx + wpx / 2) + 1); x++)
      img.at(x, y) = colour;
  return true;
}

// Posts at the road's edges every 25 metres, their reflectors catching the light.
void drawPosts(Image& img, double travelled, double bend, double light) {
  const double first = 25.0 - std::fmod(travelled, 25.0);
  for (double z = first; z < 200; z += 25)
    for (double side : {-4.6, 4.6}) {
      double x1, y1;
      if (!drawUpright(img, side, z, 1.0, 0.12, bend, {200 * light, 200 * light, 190 * light}, &x1, &y1)) continue;
      img.glow(x1, y1 + 1, 0.06 * kFocal / z, side < 0 ? Rgb{255, 120, 40} : Rgb{255, 250, 240}, 0.6 * light);
    }
}

// Street lamps every 40 metres on both sides.
void drawLamps(Image& img, double travelled, double bend) {
  const double first = 40.0 - std::fmod(travelled, 40.0);
  for (double z = first; z < 260; z += 40)
    for (double side : {-6.0, 6.0}) {
      double tx, ty;
      if (!drawUpright(img, side, z, 6.5, 0.18, bend, {20, 20, 26}, &tx, &ty)) continue;
      double lx = 0, ly = 0;
      project(side * 0.8, z, 6.4, bend, &lx, &ly);
      img.glow(lx, ly, 0.35 * kFocal / z, {255, 170, 80}, 1.0);
      // The pool of light on the road below.
      double px = 0, py = 0;
      project(side * 0.7, z, 0, bend, &px, &py);
      img.glow(px, py, 1.6 * kFocal / z, {120, 80, 40}, 0.35);
    }
}

// A car's pair of lamps seen from in front (white) or behind (red).
void drawCarLights(Image& img, double X, double z, double bend, bool headlights) {
  for (double side : {-0.75, 0.75}) {
    double sx, sy;
    if (!project(X + side, z, 0.65, bend, &sx, &sy)) continue;
    const double r = (headlights ? 0.22 : 0.12) * kFocal / z;
    img.glow(sx, sy, r, headlights ? Rgb{255, 245, 215} : Rgb{255, 40, 30}, headlights ? 1.2 : 1.0);
  }
  if (headlights) {
    double sx, sy;
    if (project(X, z * 0.7, 0, bend, &sx, &sy)) img.glow(sx, sy, 2.0 * kFocal / z, {90, 85, 70}, 0.4);
  }
}

void drawSun(Image& img, double height) {
  const double cx = W * 0.5, cy = kHorizon - height;
  img.glow(cx, cy, 28, {200, 90, 30}, 0.6);
  for (int32_t y = std::max(0, int32_t(cy - 20)); y < std::min(int32_t(kHorizon - 4), int32_t(cy + 21)); y++)
    for (int32_t x = int32_t(cx - 20); x <= int32_t(cx + 20); x++) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy < 400) img.at(x, y) = mix(img.at(x, y), {255, 215, 130}, 0.9);
    }
  // The hills stay in front of the sun.
  for (int32_t x = 0; x < W; x++) {
    const double top = kHorizon - (9 + 6 * std::sin(x * 0.031 + 0.7) + 4 * std::sin(x * 0.083 + 2.1));
    for (int32_t y = std::max(0, int32_t(top)); y < int32_t(kHorizon) + 1; y++) img.at(x, y) = {50, 26, 46};
  }
}

// The title: the letters with a shadow, blended in by alpha.
void drawTitle(Image& img, double alpha, int32_t y, bool subtitle) {
  if (alpha <= 0) return;
  Canvas c(W, H, 0);
  const std::string title = "KORVAL";
  c.text((W - Canvas::textWidth(title, 8)) / 2, y, title, 8, 8, 0xFFFFE6A0, 0xFF301020);
  if (subtitle) {
    const std::string sub = "RACING INTO THE NIGHT";
    c.text((W - Canvas::textWidth(sub, 2)) / 2, y + 70, sub, 2, 2, 0xFFF0F0FF, 0xFF101020);
  }
  alpha = std::min(alpha, 1.0);
  for (int32_t yy = 0; yy < H; yy++)
    for (int32_t x = 0; x < W; x++) {
      const uint32_t p = c.at(x, yy);
      if (!(p >> 24)) continue;
      const Rgb t{double(p >> 16 & 0xFF), double(p >> 8 & 0xFF), double(p & 0xFF)};
      img.at(x, yy) = mix(img.at(x, yy), t, alpha);
    }
}

constexpr int32_t kFrames[4] = {60, 90, 75, 60};

}  // namespace

int32_t sceneFrames(int32_t scene) { return scene >= 0 && scene < 4 ? kFrames[scene] : 0; }

std::vector<uint32_t> sceneFrame(int32_t scene, int32_t frame) {
  Image img;
  const double t = frame / double(movie::kFrameRate);
  switch (scene) {
    case 0: {  // the intro: driving at dusk, the title rising in
      const double travelled = 14 * t, bend = 0.6 * std::sin(t * 0.7);
      drawWorld(img, look(0), travelled, bend, 1, false);
      drawPosts(img, travelled, bend, 0.8);
      drawCarLights(img, 2.0, 40 - 3 * t, bend, false);
      drawTitle(img, (t - 1.0) / 1.5, 36, t > 2.5);
      break;
    }
    case 1: {  // the dusk road: oncoming cars pass, tail lights ahead
      const double travelled = 18 * t, bend = 0.9 * std::sin(t * 0.5 + 0.4);
      drawWorld(img, look(0), travelled, bend, 2, false);
      drawPosts(img, travelled, bend, 0.8);
      for (int32_t car = 0; car < 3; car++) {
        const double z = 140 - 45 * (t - 1.7 * car);
        if (z > 1 && z < 160) drawCarLights(img, -2.1, z, bend, true);
      }
      drawCarLights(img, 2.0, 30 + 8 * std::sin(t * 0.8), bend, false);
      drawCarLights(img, 2.1, 75 - 4 * t, bend, false);
      break;
    }
    case 2: {  // night: street lamps going by
      const double travelled = 22 * t, bend = -0.7 * std::sin(t * 0.6);
      drawWorld(img, look(1), travelled, bend, 3, true);
      drawLamps(img, travelled, bend);
      drawCarLights(img, 2.0, 26 + 5 * std::sin(t * 1.1), bend, false);
      const double z = 170 - 50 * (t - 1.5);
      if (z > 1 && z < 180) drawCarLights(img, -2.1, z, bend, true);
      break;
    }
    case 3: {  // the sun setting over the road, then the title
      const double travelled = 10 * t;
      drawWorld(img, look(2), travelled, 0.2, 4, false);
      drawSun(img, 24 - 7 * t);
      drawPosts(img, travelled, 0.2, 0.9);
      drawTitle(img, (t - 0.5) / 1.0, 30, true);
      break;
    }
  }
  return img.rgb();
}

std::vector<int16_t> sceneSound(int32_t scene) {
  const double seconds = sceneFrames(scene) / double(movie::kFrameRate);
  const size_t n = size_t(seconds * synth::kRate);
  synth::Wave w(n, 0.0);
  synth::MusicStyle style;
  style.bpm = 120;  // two beats a second: the four-second scenes are two bars
  style.root = scene == 2 ? 98 : 110;
  style.minor = scene != 3;
  style.tech = scene == 1;
  style.seed = uint32_t(7 + scene);
  const int32_t bars = int32_t(seconds / 2 + 0.999);
  const int32_t kind = scene == 0 ? 1 : scene == 3 ? 2 : 0;
  const int32_t level = scene == 1 ? 1 : 0;
  synth::add(w, synth::musicSection(style, level, scene % 2, kind, bars), 0.6);
  if (scene == 1)  // the oncoming cars going by
    for (int32_t car = 0; car < 3; car++) {
      const double at = 1.7 * car + 140.0 / 45 - 0.5;
      if (at > 0 && at + 1 < seconds) synth::add(w, synth::whoosh(1.0, false, uint32_t(30 + car)), 0.5, size_t(at * synth::kRate));
    }
  if (scene == 2) synth::add(w, synth::windLoop(500, int32_t(n), 11), 0.2);
  if (scene == 0) synth::add(w, synth::whoosh(2.0, true, 21), 0.3, size_t(0.8 * synth::kRate));
  w.resize(n);
  synth::fade(w, 0.05, 0.4);
  synth::normalise(w, 0.7);
  return synth::pcm(w);
}

std::string fileName(int32_t scene) {
  return scene == 0 ? "titleav.dct" : "demoav" + std::to_string(scene - 1) + ".dct";
}

std::vector<uint8_t> movieFile(int32_t scene) {
  movie::MovieWriter m(W, H, 3);
  m.sound(sceneSound(scene), synth::kRate);
  for (int32_t f = 0; f < sceneFrames(scene); f++) m.frame(sceneFrame(scene, f));
  return m.bytes();
}

}  // namespace demomovies
