/*
 * Renders a car model in software, one call of draw() for each picture. Each polygon's vertices go
 * through eye() into camera space and through screen() into raster points that keep their depth;
 * the polygon gets a single colour and goes to Raster::tri, which keeps the nearest surface at
 * each sample. The raster is twice the canvas in both directions, and a last pass averages every 2
 * x 2 block into one pixel. turn() repeats this with only the yaw changed.
 */
#include "tools/lib/turntable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/lib/carmodel.h"

namespace turntable {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct V3 {
  double x, y, z;
};

V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Clamps each channel before it is shifted into place, since the brightness factor can pass 1: 200
// * 1.36 is 272 and becomes 255 instead of spilling into the next channel. Alpha is forced to
// opaque.
uint32_t scaled(uint32_t argb, double k) {
  auto c = [&](int s) {
    const double v = double(argb >> s & 255) * k;
    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << s;
  };
  return 0xFF000000u | c(16) | c(8) | c(0);
}

// The colour a texture name stands for, and how shiny it is.
uint32_t colourOf(const char name[4], uint32_t paint, double* shine) {
  *shine = 0.15;
  // The first letter decides, except for 't', where the third letter splits near-black from red.
  switch (name[0]) {
    case 'g': *shine = 0.6; return 0xFF4A6A8Au;                     // glass
    case 'r': *shine = 0.3; return 0xFF6A6E74u;                     // rims
    case 'd': return 0xFF242428u;                                   // trim
    case 't': return name[2] == 'r' ? 0xFF141414u : 0xFFC02020u;    // tread or tail lamps
    case 'n': case 's': case 'p': case 'w': *shine = 0.35; return paint;
    default: return 0xFF808080u;
  }
}

struct Raster {
  int32_t w, h;
  std::vector<uint32_t> px;
  // Starts at the largest double, which doubles as the mark of a sample no triangle has reached;
  // draw() counts coverage by it.
  std::vector<double> depth;
  Raster(int32_t width, int32_t height, uint32_t fill)
      : w(width), h(height), px(size_t(width) * size_t(height), fill),
        depth(size_t(width) * size_t(height), std::numeric_limits<double>::max()) {}
  // A triangle of screen points (x, y, depth), nearer wins.
  void tri(const V3& a, const V3& b, const V3& c, uint32_t argb) {
    // Twice the signed area. Its sign follows the winding, and dividing the weights by it makes
    // them positive inside for both windings.
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (std::fabs(area) < 1e-9) return;
    // The box is clipped to the raster, so the indexing below stays in range and a triangle wholly
    // outside runs no loop.
    const int32_t x0 = std::max(0, int32_t(std::floor(std::min({a.x, b.x, c.x}))));
    const int32_t x1 = std::min(w - 1, int32_t(std::ceil(std::max({a.x, b.x, c.x}))));
    const int32_t y0 = std::max(0, int32_t(std::floor(std::min({a.y, b.y, c.y}))));
    const int32_t y1 = std::min(h - 1, int32_t(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int32_t y = y0; y <= y1; y++)
      for (int32_t x = x0; x <= x1; x++) {
        const double px_ = x + 0.5, py = y + 0.5;
        const double wa = ((b.x - px_) * (c.y - py) - (b.y - py) * (c.x - px_)) / area;
        const double wb = ((c.x - px_) * (a.y - py) - (c.y - py) * (a.x - px_)) / area;
        const double wc = 1 - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        const double z = wa * a.z + wb * b.z + wc * c.z;
        const size_t at = size_t(y) * size_t(w) + size_t(x);
        // On equal depth the earlier triangle stays.
        if (z >= depth[at]) continue;
        depth[at] = z;
        px[at] = argb;
      }
  }
};

}  // namespace

Canvas draw(int32_t type, uint32_t paint, int32_t width, int32_t height, const View& view, uint32_t background) {
  constexpr int32_t kSuper = 2;
  const int32_t W = width * kSuper, H = height * kSuper;
  Raster r(W, H, background);
  const carmodel::Model m = carmodel::demoModel(type);
  const double yaw = view.yaw * kPi / 180, pitch = view.pitch * kPi / 180;
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  // Model units to the camera's space: turn about the vertical, then tip.
  auto eye = [&](V3 p) {
    const V3 t{p.x * cy + p.z * sy, p.y, -p.x * sy + p.z * cy};
    // Adding the distance last puts the model's origin that far ahead of the camera, so a larger z
    // is farther away.
    return V3{t.x, t.y * cp + t.z * sp, -t.y * sp + t.z * cp + view.distance};
  };
  // At the car's distance, 5.4 units project to W * scale samples, so moving the camera changes
  // the perspective but not the size at the centre.
  const double focal = W * view.scale * view.distance / 5.4;
  auto screen = [&](V3 e) { return V3{W / 2.0 + e.x * focal / e.z, H * 0.55 - e.y * focal / e.z, e.z}; };
  const V3 light{-0.4, 0.8, -0.45};
  // The detailed parts: body, cabin, bumpers, mirrors, lamps and the four
  // wheels with their treads (the middle and low details are left out).
  for (int32_t p = 0; p < carmodel::kPartMiddle; p++) {
    const carmodel::Part& part = m.parts[p];
    const V3 origin{part.origin[0] / 65536.0, part.origin[1] / 65536.0, part.origin[2] / 65536.0};
    for (const carmodel::Polygon& poly : part.polygons) {
      if (p == carmodel::kPartAnimated) continue;
      const int32_t n = (poly.flags & carmodel::kTriangle) ? 3 : 4;
      V3 world[4], e[4], s[4];
      bool bad = false;
      for (int32_t k = 0; k < n; k++) {
        // One bad index drops the whole polygon. The break leaves later corners unset, so bad must
        // be tested before any of them is used.
        if (poly.index[k] >= part.vertices.size()) bad = true;
        if (bad) break;
        const carmodel::Vertex& v = part.vertices[poly.index[k]];
        world[k] = {origin.x + v.x / 256.0, origin.y + v.y / 256.0, origin.z + v.z / 256.0};
        e[k] = eye(world[k]);
        // The projection divides by z, so a polygon with a corner this near is dropped whole
        // instead of clipped.
        if (e[k].z < 0.5) bad = true;
        s[k] = screen(e[k]);
      }
      if (bad) continue;
      // Lit from both sides: the models' windings are not needed here.
      V3 normal = cross(sub(world[1], world[0]), sub(world[2], world[0]));
      const double len = std::sqrt(dot(normal, normal));
      if (len < 1e-12) continue;
      const double ll = std::sqrt(dot(light, light));
      const double lambert = std::fabs(dot(normal, light)) / (len * ll);
      double shine = 0;
      const uint32_t base = colourOf(poly.name, paint, &shine);
      // Edge-on to the light the factor is 0.38; facing it, glass reaches 0.38 + 0.62 + 0.6 * 0.6
      // = 1.36. The cube keeps the shine to faces near the light's direction.
      const uint32_t c = scaled(base, 0.38 + 0.62 * lambert + shine * lambert * lambert * lambert * 0.6);
      r.tri(s[0], s[1], s[2], c);
      if (n == 4) r.tri(s[0], s[2], s[3], c);
    }
  }
  // Averaged down; a pixel counts as covered when most of its samples are.
  Canvas out(width, height, background);
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      uint32_t sum[4] = {0, 0, 0, 0};
      int32_t covered = 0;
      for (int32_t j = 0; j < kSuper; j++)
        for (int32_t i = 0; i < kSuper; i++) {
          const size_t at = size_t(y * kSuper + j) * size_t(W) + size_t(x * kSuper + i);
          const uint32_t v = r.px[at];
          covered += r.depth[at] < std::numeric_limits<double>::max();
          for (int s = 0; s < 4; s++) sum[s] += v >> (8 * s) & 255;
        }
      // On a transparent background two of the four samples are enough; with none or one the pixel
      // stays as it was.
      if (!(background >> 24) && covered * 2 < kSuper * kSuper) continue;
      uint32_t v = 0;
      for (int s = 0; s < 4; s++) v |= (sum[s] / (kSuper * kSuper)) << (8 * s);
      // Averaging in transparent samples lowers alpha (two of four give 127), so it is set back to
      // opaque.
      if (!(background >> 24)) v |= 0xFF000000u;
      out.set(x, y, v);
    }
  return out;
}

std::vector<Canvas> turn(int32_t type, uint32_t paint, int32_t width, int32_t height, int32_t count,
                         uint32_t background, double startYaw) {
  std::vector<Canvas> frames;
  View v;
  for (int32_t i = 0; i < count; i++) {
    // 360.0 comes first to keep the division out of integers. With 8 frames the steps are 45
    // degrees and the last is 315, so the first frame follows on without a repeat.
    v.yaw = startYaw + 360.0 * i / count;
    frames.push_back(draw(type, paint, width, height, v, background));
  }
  return frames;
}

}  // namespace turntable
