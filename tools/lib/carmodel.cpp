#include "tools/lib/carmodel.h"

#include <cmath>
#include <cstring>

#include "tools/lib/bytes.h"
#include "tools/lib/cardata.h"

namespace carmodel {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool fits16(int32_t v) { return v >= -32768 && v <= 32767; }

void setname(Polygon& p, const char* name) {
  for (int32_t i = 0; i < 4; i++) p.name[i] = name ? name[i] : ' ';
}

// The outward normal the game gives a reversed polygon a, b, c: the
// negated cross product of its first two edges.
void normalOf(P3 a, P3 b, P3 c, double n[3]) {
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  n[0] = -(uy * vz - uz * vy);
  n[1] = -(uz * vx - ux * vz);
  n[2] = -(ux * vy - uy * vx);
}

// A quad whose outside lies along out: the corners are taken in the order
// that faces that way.
void faceOut(Part& part, P3 a, P3 b, P3 c, P3 d, P3 out, const char* name, uint8_t extra = 0) {
  double n[3];
  normalOf(a, b, c, n);
  if (n[0] * out.x + n[1] * out.y + n[2] * out.z >= 0)
    face(part, a, b, c, d, name, extra);
  else
    face(part, b, a, d, c, name, extra);
}

constexpr int32_t u(double units) { return int32_t(units * kUnit + (units < 0 ? -0.5 : 0.5)); }

// ---- The shapes --------------------------------------------------------------------

// A car's proportions, world units; x right, y up, z forward, the car's
// position at the origin and the road 0.7 below it.
struct Dims {
  double length;  // half length
  double width;   // half width of the body
  double bottom, belt, noseTop, tailTop;
  double cabinFront, cabinRear;  // base of the cabin
  double roofFront, roofRear;
  double roof;
  double cabinWidth, roofWidth;  // half widths
  double wheelRadius, wheelWidth;  // the tyre's radius and half width
  double wheelX;                   // outer face of the wheels
  double frontAxle, rearAxle;
  bool wing;
  const char* side = names::kSide;
  const char* nose = names::kNose;
  const char* window = names::kGlass;  // the side windows
};

constexpr double kGround = -0.70;

// Wheel k: 0 front right, 1 front left, 2 rear right, 3 rear left.
P3 wheelCentre(const Dims& d, int32_t k) {
  const double x = (k & 1) ? -(d.wheelX - d.wheelWidth) : d.wheelX - d.wheelWidth;
  return {u(x), u(kGround + d.wheelRadius), u(k < 2 ? d.frontAxle : d.rearAxle)};
}

// The outer disc of a wheel, about its centre.
void wheelDisc(Part& p, const Dims& d, bool left, P3 at, const char* name, uint8_t extra) {
  const int32_t x = at.x + (left ? -u(d.wheelWidth) : u(d.wheelWidth));
  const int32_t r = u(d.wheelRadius);
  faceOut(p, {x, at.y - r, at.z - r}, {x, at.y - r, at.z + r}, {x, at.y + r, at.z + r}, {x, at.y + r, at.z - r},
          {left ? -1 : 1, 0, 0}, name, extra);
}

// The tread as a band of eight faces about the centre.
void treadBand(Part& p, const Dims& d, P3 at, int32_t faces) {
  const int32_t w = u(d.wheelWidth);
  for (int32_t k = 0; k < faces; k++) {
    const double a0 = (k + 0.5) * 2 * kPi / faces, a1 = (k + 1.5) * 2 * kPi / faces;
    const double r = d.wheelRadius / std::cos(kPi / faces);
    const int32_t y0 = at.y + u(r * std::cos(a0)), z0 = at.z + u(r * std::sin(a0));
    const int32_t y1 = at.y + u(r * std::cos(a1)), z1 = at.z + u(r * std::sin(a1));
    const double am = (a0 + a1) / 2;
    const P3 out = {0, u(std::cos(am) * 8), u(std::sin(am) * 8)};
    faceOut(p, {at.x - w, y0, z0}, {at.x + w, y0, z0}, {at.x + w, y1, z1}, {at.x - w, y1, z1}, out, names::kTread);
  }
}

// Parts 0..19: the detailed car.
void detailed(Model& m, const Dims& d) {
  const int32_t L = u(d.length), W = u(d.width), B = u(d.bottom), H = u(d.belt), N = u(d.noseTop),
                T = u(d.tailTop);
  const int32_t cf = u(d.cabinFront), cr = u(d.cabinRear), rf = u(d.roofFront), rr = u(d.roofRear), R = u(d.roof);
  const int32_t cw = u(d.cabinWidth), rw = u(d.roofWidth);
  const int32_t mid = (B + T) / 2;
  // Hood, sloping down to the nose, and the deck behind the cabin's front.
  Part& top = m.parts[kPartHullTop];
  face(top, {-W, H, cf}, {W, H, cf}, {W, N, L}, {-W, N, L}, names::kPaint);
  face(top, {-W, T, -L}, {W, T, -L}, {W, H, cf}, {-W, H, cf}, names::kPaint);
  // The cabin: roof, windscreen and rear window.
  Part& cabin = m.parts[kPartCabin];
  face(cabin, {-rw, R, rr}, {rw, R, rr}, {rw, R, rf}, {-rw, R, rf}, names::kPaint);
  face(cabin, {cw, H, cf}, {-cw, H, cf}, {-rw, R, rf}, {rw, R, rf}, names::kGlass);
  face(cabin, {-cw, H, cr}, {cw, H, cr}, {rw, R, rr}, {-rw, R, rr}, names::kGlass);
  face(m.parts[kPartFloor], {W, B, -L}, {-W, B, -L}, {-W, B, L}, {W, B, L}, names::kDark);
  face(m.parts[kPartNose], {W, B, L}, {-W, B, L}, {-W, N, L}, {W, N, L}, d.nose);
  // The rear below the lights; the light panel is part 11's.
  face(m.parts[kPartRear], {-W, B, -L}, {W, B, -L}, {W, mid, -L}, {-W, mid, -L}, names::kPaint);
  for (int32_t s = 0; s < 2; s++) {
    Part& p = m.parts[s == 0 ? kPartRightSide : kPartLeftSide];
    const int32_t x = s == 0 ? W : -W, g = s == 0 ? cw : -cw, r = s == 0 ? rw : -rw;
    // Seen from its side the car's front is to the right on the right side.
    if (s == 0) {
      face(p, {x, B, -L}, {x, B, cf}, {x, H, cf}, {x, T, -L}, d.side);
      face(p, {x, B, cf}, {x, B, L}, {x, N, L}, {x, H, cf}, names::kPaint);
      face(p, {g, H, cr}, {g, H, cf}, {r, R, rf}, {r, R, rr}, d.window);
    } else {
      face(p, {x, B, cf}, {x, B, -L}, {x, T, -L}, {x, H, cf}, d.side);
      face(p, {x, B, L}, {x, B, cf}, {x, H, cf}, {x, N, L}, names::kPaint);
      face(p, {g, H, cf}, {g, H, cr}, {r, R, rr}, {r, R, rf}, d.window);
    }
  }
  // Bumpers, a little proud of the body.
  const int32_t e = u(0.04), bh = u(0.16);
  box(m.parts[kPartFrontBumper], {-W - e, B - e, L - e}, {W + e, B + bh, L + 2 * e},
      BoxNames{names::kDark, names::kDark, names::kDark, nullptr, names::kDark, nullptr});
  box(m.parts[kPartRearBumper], {-W - e, B - e, -L - 2 * e}, {W + e, B + bh, -L + e},
      BoxNames{names::kDark, names::kDark, names::kDark, nullptr, nullptr, names::kDark});
  // Mirrors: flat plates beside the windscreen, seen from both sides.
  for (int32_t s = -1; s <= 1; s += 2) {
    const int32_t x0 = s * cw, x1 = s * (cw + u(0.16));
    const int32_t y0 = H + u(0.05), y1 = H + u(0.16), z = cf - u(0.15);
    faceOut(m.parts[kPartMirrors], {x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {0, 0, 1}, names::kDark,
            kTwoSided);
  }
  // The light panel across the upper rear: two frames, off and braking.
  face(m.parts[kPartBrakeLights], {-W, mid, -L}, {W, mid, -L}, {W, T, -L}, {-W, T, -L}, names::kTail,
       frameFlags(2));
  // The animated part: a rear wing about its front edge (or nothing).
  Part& wing = m.parts[kPartAnimated];
  if (d.wing) {
    const double pivotY = d.tailTop + 0.28, pivotZ = -d.length + 0.45;
    wing.origin[1] = int32_t(pivotY * 65536), wing.origin[2] = int32_t(pivotZ * 65536);
    const int32_t ww = W - u(0.06), t = u(0.04), c = u(0.42);
    box(wing, {-ww, 0, -c}, {ww, t, 0},
        BoxNames{names::kDark, names::kDark, names::kWing, names::kDark, names::kDark, names::kWing});
    for (int32_t s = -1; s <= 1; s += 2) {
      const int32_t x = s * (W / 2);
      faceOut(wing, {x, -u(0.28), -c / 2 - u(0.08)}, {x, -u(0.28), -c / 2 + u(0.08)}, {x, 0, -c / 2 + u(0.08)},
              {x, 0, -c / 2 - u(0.08)}, {s, 0, 0}, names::kDark, kTwoSided);
    }
  }
  // The wheels: the disc with its spin frames first, then the tread.
  for (int32_t k = 0; k < 4; k++) {
    Part& disc = m.parts[kPartWheels + 2 * k];
    Part& tread = m.parts[kPartWheels + 2 * k + 1];
    const P3 c = wheelCentre(d, k);
    for (Part* p : {&disc, &tread}) {
      p->origin[0] = c.x * 256, p->origin[1] = c.y * 256, p->origin[2] = c.z * 256;
    }
    wheelDisc(disc, d, k & 1, {0, 0, 0}, names::kRim, frameFlags(4));
    treadBand(tread, d, {0, 0, 0}, 8);
  }
}

// Parts 20..23: the middle detail (body, cabin, right and left wheels).
void middle(Model& m, const Dims& d) {
  const int32_t L = u(d.length), W = u(d.width), B = u(d.bottom), H = u(d.belt), T = u(d.tailTop);
  const int32_t cf = u(d.cabinFront), cr = u(d.cabinRear), rf = u(d.roofFront), rr = u(d.roofRear), R = u(d.roof);
  const int32_t cw = u(d.cabinWidth), rw = u(d.roofWidth);
  const int32_t top = (H + T) / 2;
  Part& body = m.parts[kPartMiddle];
  box(body, {-W, B, -L}, {W, top, L}, BoxNames{d.side, d.side, names::kPaint, nullptr, d.nose, names::kTail});
  Part& cabin = m.parts[kPartMiddle + 1];
  face(cabin, {-rw, R, rr}, {rw, R, rr}, {rw, R, rf}, {-rw, R, rf}, names::kPaint);
  face(cabin, {cw, top, cf}, {-cw, top, cf}, {-rw, R, rf}, {rw, R, rf}, names::kGlass);
  face(cabin, {-cw, top, cr}, {cw, top, cr}, {rw, R, rr}, {-rw, R, rr}, names::kGlass);
  face(cabin, {cw, top, cr}, {cw, top, cf}, {rw, R, rf}, {rw, R, rr}, d.window);
  face(cabin, {-cw, top, cf}, {-cw, top, cr}, {-rw, R, rr}, {-rw, R, rf}, d.window);
  for (int32_t k = 0; k < 4; k++) {
    Part& p = m.parts[kPartMiddle + 2 + (k & 1)];
    const P3 c = wheelCentre(d, k);
    wheelDisc(p, d, k & 1, c, names::kRim, 0);
    treadBand(p, d, c, 4);
  }
}

// Parts 24 and 25: the low detail (a box with a cabin on it, four discs).
void low(Model& m, const Dims& d) {
  const int32_t L = u(d.length), W = u(d.width), B = u(d.bottom), H = u(d.belt);
  const int32_t R = u(d.roof), rf = u(d.roofFront), rr = u(d.roofRear), rw = u(d.roofWidth);
  Part& body = m.parts[kPartLow];
  box(body, {-W, B, -L}, {W, H, L}, BoxNames{d.side, d.side, names::kPaint, nullptr, d.nose, names::kTail});
  box(body, {-rw, H, rr}, {rw, R, rf}, BoxNames{d.window, d.window, names::kPaint, nullptr, names::kGlass, names::kGlass});
  for (int32_t k = 0; k < 4; k++) wheelDisc(m.parts[kPartLow + 1], d, k & 1, wheelCentre(d, k), names::kRim, 0);
}

Model car(const Dims& d) {
  Model m;
  detailed(m, d);
  middle(m, d);
  low(m, d);
  return m;
}

Dims sports(double length, double roof, double belt, bool wing) {
  Dims d{};
  d.length = length;
  d.width = 0.84;
  d.bottom = -0.50;
  d.belt = belt;
  d.noseTop = belt - 0.22;
  d.tailTop = belt;
  d.cabinFront = 0.35;
  d.cabinRear = -1.15;
  d.roofFront = -0.15;
  d.roofRear = -0.85;
  d.roof = roof;
  d.cabinWidth = 0.74;
  d.roofWidth = 0.58;
  d.wheelRadius = 0.33;
  d.wheelWidth = 0.13;
  d.wheelX = 0.92;
  d.frontAxle = length - 0.75;
  d.rearAxle = -length + 0.75;
  d.wing = wing;
  return d;
}

// Saloons, vans and jeeps: a taller cabin further forward.
Dims saloon(double length, double width, double roof, double belt) {
  Dims d = sports(length, roof, belt, false);
  d.width = width;
  d.noseTop = belt - 0.12;
  d.cabinWidth = width - 0.08;
  d.roofWidth = width - 0.2;
  d.cabinFront = length * 0.25;
  d.cabinRear = -length * 0.62;
  d.roofFront = -length * 0.05;
  d.roofRear = -length * 0.55;
  d.wheelX = width + 0.06;
  return d;
}

// Buses and lorries: a band of windows over a long, tall body.
Dims bus(double length, double width, double roof) {
  Dims d = saloon(length, width, roof, 1.0);
  d.noseTop = 0.95;
  d.tailTop = 1.0;
  d.cabinFront = length - 0.05;
  d.roofFront = length - 0.25;
  d.cabinRear = -length + 0.05;
  d.roofRear = -length + 0.1;
  d.cabinWidth = width;
  d.roofWidth = width - 0.02;
  d.wheelRadius = 0.5;
  d.wheelWidth = 0.18;
  d.wheelX = width + 0.02;
  d.bottom = -0.3;
  d.frontAxle = length - 1.4;
  d.rearAxle = -length + 1.8;
  d.side = names::kBusSide;
  d.nose = names::kBusFront;
  d.window = names::kBusWindow;
  return d;
}

// Trackside objects: one shape in part 20 (log, crate, keg).
Model object(int32_t type) {
  Model m;
  Part& p = m.parts[kPartMiddle];
  Part& ends = m.parts[kPartMiddle + 1];
  const int32_t g = u(-0.625);
  if (type == 48 || type == 50) {
    // An eight-sided log lying across (x), or a keg standing up (y).
    const bool keg = type == 50;
    const double r = keg ? 0.42 : 0.3, h = keg ? 0.5 : 1.1;
    const int32_t n = 8;
    for (int32_t k = 0; k < n; k++) {
      const double a0 = (k + 0.5) * 2 * kPi / n, a1 = (k + 1.5) * 2 * kPi / n, am = (a0 + a1) / 2;
      const double rr = r / std::cos(kPi / n);
      auto at = [&](double a, double s) -> P3 {
        if (keg) return {u(rr * std::cos(a)), g + u(h + s * h), u(rr * std::sin(a))};
        return {u(s * h), g + u(r + rr * std::cos(a)), u(rr * std::sin(a))};
      };
      const P3 out = keg ? P3{u(std::cos(am) * 8), 0, u(std::sin(am) * 8)} : P3{0, u(std::cos(am) * 8), u(std::sin(am) * 8)};
      faceOut(p, at(a0, -1), at(a0, 1), at(a1, 1), at(a1, -1), out, keg ? names::kKeg : names::kWood);
    }
    // The ends: two quads each over the octagon's four outer corners.
    for (int32_t s = -1; s <= 1; s += 2) {
      const double rr = r / std::cos(kPi / n);
      auto at = [&](int32_t k) -> P3 {
        const double a = (k + 0.5) * 2 * kPi / n;
        if (keg) return {u(rr * std::cos(a)), g + u(h + s * h), u(rr * std::sin(a))};
        return {u(s * h), g + u(r + rr * std::cos(a)), u(rr * std::sin(a))};
      };
      const P3 out = keg ? P3{0, s, 0} : P3{s, 0, 0};
      faceOut(ends, at(0), at(1), at(2), at(3), out, keg ? names::kKegTop : names::kWoodEnd);
      faceOut(ends, at(4), at(5), at(6), at(7), out, keg ? names::kKegTop : names::kWoodEnd);
      faceOut(ends, at(0), at(3), at(4), at(7), out, keg ? names::kKegTop : names::kWoodEnd);
    }
    return m;
  }
  // A crate; the bigger objects are bigger crates.
  const double h = type == 42 ? 1.0 : (type == 43 || type == 51 ? 0.8 : 0.5);
  const double w = type == 42 ? 0.6 : h;
  box(p, {-u(w), g, -u(w)}, {u(w), g + u(2 * h), u(w)},
      BoxNames{names::kCrate, names::kCrate, names::kCrate, names::kCrate, names::kCrate, names::kCrate});
  return m;
}

}  // namespace

int32_t vertex(Part& part, P3 p) {
  if (!fits16(p.x) || !fits16(p.y) || !fits16(p.z)) return -1;
  for (size_t i = 0; i < part.vertices.size(); i++) {
    const Vertex& v = part.vertices[i];
    if (v.x == p.x && v.y == p.y && v.z == p.z) return int32_t(i);
  }
  if (part.vertices.size() >= 256) return -1;
  part.vertices.push_back({int16_t(p.x), int16_t(p.y), int16_t(p.z)});
  return int32_t(part.vertices.size() - 1);
}

namespace {

// A polygon of n corners (3 or 4), stored reversed; left out when a corner
// does not fit the part.
void polygon(Part& part, const P3* corners, int32_t n, const char* name, uint8_t flags) {
  int32_t i[4] = {};
  for (int32_t k = 0; k < n; k++)
    if ((i[k] = vertex(part, corners[k])) < 0) return;
  Polygon p;
  p.flags = uint8_t((n == 3 ? kTriangle : kQuad) | kReversed | flags);
  for (int32_t k = 0; k < n; k++) p.index[k] = uint8_t(i[k]);
  setname(p, name);
  part.polygons.push_back(p);
}

}  // namespace

void face(Part& part, P3 bl, P3 br, P3 tr, P3 tl, const char* name, uint8_t extra) {
  const P3 c[4] = {bl, br, tr, tl};
  polygon(part, c, 4, name, extra);
}

void tri(Part& part, P3 a, P3 b, P3 c, const char* name, uint8_t extra) {
  const P3 p[3] = {a, b, c};
  polygon(part, p, 3, name, extra);
}

void box(Part& part, P3 lo, P3 hi, const BoxNames& n, uint8_t extra) {
  // Each face as seen from outside, its texture upright (the top's upper
  // edge forward, the bottom's to the rear).
  if (n.right) face(part, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, n.right, extra);
  if (n.left) face(part, {lo.x, lo.y, hi.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, n.left, extra);
  if (n.top) face(part, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, n.top, extra);
  if (n.bottom)
    face(part, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, n.bottom, extra);
  if (n.front)
    face(part, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, n.front, extra);
  if (n.rear) face(part, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, n.rear, extra);
}

std::vector<uint8_t> encode(const Model& m) {
  std::vector<uint8_t> out(m.header, m.header + kFileHeader);
  for (const Part& p : m.parts) {
    const size_t at = out.size();
    out.resize(at + kPartHeader, 0);
    put32(out, at, uint32_t(p.vertices.size()));
    put32(out, at + 4, uint32_t(p.polygons.size()));
    for (int32_t k = 0; k < 3; k++) put32(out, at + 8 + 4 * size_t(k), uint32_t(p.origin[k]));
    std::memcpy(out.data() + at + 32, p.material, sizeof p.material);
    for (const Vertex& v : p.vertices) {
      const size_t vat = out.size();
      out.resize(vat + kVertexBytes);
      put16(out, vat, uint16_t(v.x));
      put16(out, vat + 2, uint16_t(v.y));
      put16(out, vat + 4, uint16_t(v.z));
    }
    if (p.vertices.size() % 2) out.resize(out.size() + kVertexBytes, 0);
    for (const Polygon& q : p.polygons) {
      const size_t qat = out.size();
      out.resize(qat + kPolygonBytes);
      out[qat] = q.flags;
      out[qat + 1] = q.frame;
      put16(out, qat + 2, q.texture);
      std::memcpy(out.data() + qat + 4, q.index, 4);
      std::memcpy(out.data() + qat + 8, q.name, 4);
    }
  }
  return out;
}

Model demoModel(int32_t type) {
  if (type >= 40) return object(type);
  switch (type) {
    case 0: return car(sports(2.2, 0.42, 0.02, true));    // a low open-wheel look, winged
    case 3: return car(sports(2.15, 0.48, 0.06, false));  // pop-up lamps are its animated part: none drawn
    case 4: return car(sports(2.0, 0.52, 0.08, false));
    case 6: return car(sports(2.3, 0.50, 0.08, false));
    case 9: return car(sports(2.25, 0.55, 0.10, true));   // a stock car with a wing
    case 11: return car(sports(2.1, 0.46, 0.04, true));
    case 12: return car(saloon(2.3, 0.9, 0.75, 0.25));    // a muscle car with its engine's scoop turning
    case 14: return car(sports(2.3, 0.40, 0.00, true));
    case 15:
    case 18: return car(saloon(1.8, 0.78, 0.8, 0.2));
    case 16: return car(sports(2.1, 0.5, 0.06, true));
    case 20:
    case 37:
    case 38:
    case 39: return car(bus(5.0, 1.25, 2.3));
    case 21:
    case 31:
    case 33: return car(bus(4.2, 1.2, 2.0));
    case 19:
    case 22:
    case 27: return car(saloon(2.2, 0.95, 1.35, 0.3));    // vans
    case 25:
    case 30: return car(saloon(1.9, 0.9, 1.2, 0.35));     // jeeps
    case 29: return car(saloon(1.8, 0.8, 0.75, 0.15));
    case 35: return car(saloon(3.2, 0.9, 0.75, 0.2));     // the long car
    default: break;
  }
  if (type < 17) return car(sports(2.1 + 0.02 * (type % 5), 0.46 + 0.02 * (type % 4), 0.05, type % 3 == 1));
  return car(saloon(2.2, 0.88, 0.8, 0.22));
}

std::string entryName(int32_t type) { return std::string(cardata::carId(type)) + ".geo"; }

std::vector<BigEntry> demoEntries() {
  std::vector<BigEntry> out;
  for (int32_t type = 0; type < cardata::kArtTypes; type++) {
    const std::string name = entryName(type);
    bool seen = false;
    for (const BigEntry& e : out) seen = seen || e.name == name;
    if (!seen) out.push_back({name, encode(demoModel(type))});
  }
  return out;
}

}  // namespace carmodel
