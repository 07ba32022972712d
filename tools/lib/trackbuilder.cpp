/*
 * Turns a description of a closed road, given as segments with turns and rises, into a track's
 * binary tables: chunked geometry, per-slice data, draw counts, AI speeds and placement. The
 * stages of build rest on one another: headings and heights, centre line, slice frames, chunks,
 * quantised cross-sections, links and visible lists, and then the bytes. Input that fails a check
 * throws BuildError, so no half-built result is returned. The finished BuiltTrack answers geometry
 * queries from its slices, and writeFiles saves its byte vectors. figureEight and ring supply
 * ready descriptions.
 */
#include "tools/lib/trackbuilder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/lib/shapewriter.h"
#include "tools/lib/udffwriter.h"

namespace trackbuilder {

namespace {

// ---- Little-endian byte output ------------------------------------------------

struct Bytes {
  // The buffer grows at its end. The writers below split values with shifts, so the output is
  // little-endian whatever the host's byte order, and nothing is aligned unless a caller pads.
  std::vector<uint8_t> v;
  size_t size() const { return v.size(); }
  void u8(uint32_t x) { v.push_back(uint8_t(x)); }
  void u16(uint32_t x) {
    u8(x);
    u8(x >> 8);
  }
  // Going through unsigned keeps the low 16 bits in two's complement, so -2 is written as FE FF.
  // Larger values are cut without notice; a range check belongs with the caller.
  void i16(int32_t x) { u16(uint32_t(x)); }
  void u32(uint32_t x) {
    u16(x);
    u16(x >> 16);
  }
  void i32(int32_t x) { u32(uint32_t(x)); }
  // Reads exactly four characters and writes no terminator, so t must hold at least four.
  void tag(const char* t) {
    for (int i = 0; i < 4; i++) u8(uint8_t(t[i]));
  }
  void append(const Bytes& b) { v.insert(v.end(), b.v.begin(), b.v.end()); }
  void pad(size_t n, uint8_t value = 0) { v.insert(v.end(), n, value); }
  // Overwrites bytes that are already there. Sizes and offsets are first written as zeros and
  // patched here once known, so at + 4 must not pass the current size.
  void put32(size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
  }
  void put16(size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
  }
};

// The remainder in C++ takes the sign of the dividend, hence the correction: wrap(-1, 10) gives 9
// and wrap(12, 10) gives 2. n must be positive.
int32_t wrap(int32_t s, int32_t n) {
  s %= n;
  return s < 0 ? s + n : s;
}

// Scales 1.0 to 128 with rounding, then clamps so both signs reach the same limit: 65536 becomes
// 128 and is held at 127, 32768 becomes 64.
int8_t tobyte(Fixed v) {
  int32_t b = (v + 256) >> 9;
  return int8_t(std::clamp(b, -127, 127));
}

// Halves a 16.16 value so that 1.0 would be 32768, one more than a short holds; the clamp makes it
// 32767.
int16_t toshort(Fixed v) { return int16_t(std::clamp(v >> 1, -32767, 32767)); }

FixVec add(FixVec a, FixVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
FixVec scale(FixVec v, Fixed s) { return {fixmul(v.x, s), fixmul(v.y, s), fixmul(v.z, s)}; }
// t is a 16.16 share, 0 giving a and 0x10000 giving b. The product is taken in 64 bits because a
// difference of a few units times t already overflows 32.
Fixed lerp(Fixed a, Fixed b, Fixed t) { return Fixed(a + ((int64_t(b) - a) * t >> 16)); }
FixVec lerpv(FixVec a, FixVec b, Fixed t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)}; }

// Squared distance in the ground plane, height ignored, in units of 1/256. Dropping 8 bits first
// keeps the squares well inside 64 bits; whatever is compared with the result must be scaled the
// same way, so 4 units are (4 * 256) squared.
int64_t planar2(FixVec a, FixVec b) {
  int64_t dx = (int64_t(a.x) - b.x) >> 8, dz = (int64_t(a.z) - b.z) >> 8;
  return dx * dx + dz * dz;
}

// Vertex roles within a cross-section: both road edges, both wall tops,
// both verge edges on a track with verges, then the lane lines from right
// to left.
enum { kEdgeR = 0, kEdgeL = 1, kWallR = 2, kWallL = 3, kVergeR = 4, kVergeL = 5 };

// One quad of a chunk's polygon lists, 8 bytes when written. v holds vertex numbers local to the
// chunk, one byte each; value is a shade, or the lane number where the chosen shade is negative.
struct Poly {
  uint16_t texture;
  uint16_t value;
  uint8_t v[4];
};

// The renderer's chained records.
Bytes shapeRecord(const ObjectShape& sh) {
  Bytes b;
  // The size includes the 8-byte header, then 6 bytes for a vertex's three shorts and 8 for a
  // polygon. Four vertices and one polygon give 8 + 24 + 8 = 40, which is also the step to the
  // next record.
  b.i32(int32_t(8 + 6 * sh.vertices.size() + 8 * sh.polygons.size()));
  b.u16(uint32_t(sh.vertices.size()));
  b.u16(uint32_t(sh.polygons.size()));
  for (const auto& v : sh.vertices)
    for (int16_t x : v) b.i16(x);
  for (const ObjectPoly& p : sh.polygons) {
    b.u16(p.texture);
    b.u16(p.shade);
    for (uint8_t v : p.v) b.u8(v);
  }
  return b;
}

// A key takes 20 bytes: three 32-bit coordinates and four shorts. Two keys, the fewest build
// accepts, make a record of 8 + 40 = 48 bytes.
Bytes animationRecord(const KeyedAnimation& a) {
  Bytes b;
  b.i32(int32_t(8 + 20 * a.keys.size()));
  b.u16(uint32_t(a.keys.size()));
  b.u16(a.ticksPerKey);
  for (const AnimKeyDesc& k : a.keys) {
    b.i32(k.position.x);
    b.i32(k.position.y);
    b.i32(k.position.z);
    for (int16_t q : k.q) b.i16(q);
  }
  return b;
}

// A fixed record of 20 bytes. The shape and index are parameters rather than read from o, because
// build renumbers them for the table that the record goes with.
Bytes instanceRecord(const Scenery& o, const FixVec& at, uint16_t shape, uint8_t index) {
  Bytes b;
  b.u16(20);
  b.u8(o.type);
  b.u8(index);
  b.u16(shape);
  b.u16(0);
  b.i32(at.x);
  b.i32(at.y);
  b.i32(at.z);
  return b;
}

}  // namespace

// ---- Geometry helpers of the result ------------------------------------------------

void BuiltTrack::rowCorners(int32_t s, int32_t p, FixVec out[4]) const {
  // The corners come out near left, near right, far right, far left, the order build uses for a
  // lane polygon's vertices. Boundaries are stored from right to left, so p is the lane's right
  // side and p + 1 its left; p must be below rowPolygons.
  const BuiltSlice& a = slices[size_t(s)];
  const BuiltSlice& b = slices[size_t(next(s))];
  out[0] = a.boundary[size_t(p + 1)];
  out[1] = a.boundary[size_t(p)];
  out[2] = b.boundary[size_t(p)];
  out[3] = b.boundary[size_t(p + 1)];
}

// Bilinear point on lane quad p: across runs from the right side (0) to the left (0x10000), along
// from slice s to the next one. It uses the quantised boundaries, so the point agrees with the
// written geometry.
FixVec BuiltTrack::rowPoint(int32_t s, int32_t p, Fixed along, Fixed across) const {
  FixVec c[4];
  rowCorners(s, p, c);
  FixVec nearp = lerpv(c[1], c[0], across);
  FixVec farp = lerpv(c[2], c[3], across);
  return lerpv(nearp, farp, along);
}

// lateral is a distance from the centre line, positive to the right, and may lie beyond the road.
// The offset is applied in both slices' own frames before blending, so the result follows the bend
// between them.
FixVec BuiltTrack::sidePoint(int32_t s, Fixed along, Fixed lateral) const {
  const BuiltSlice& a = slices[size_t(s)];
  const BuiltSlice& b = slices[size_t(next(s))];
  FixVec pa = add(a.point, scale(a.right, lateral));
  FixVec pb = add(b.point, scale(b.right, lateral));
  return lerpv(pa, pb, along);
}

// Finds places where the loop passes near itself, as pairs of slice numbers with the lower one
// first. It compares slices with one another throughout, so the cost grows at least with the
// square of the slice count.
std::vector<std::pair<int32_t, int32_t>> BuiltTrack::crossings() const {
  const int32_t n = sliceCount();
  std::vector<std::pair<int32_t, int32_t>> out;
  // Measures separation around the loop the shorter way. With 644 slices, 10 and 640 differ by 630
  // but lie only 14 apart, so they count as neighbours and not as a crossing. A loop of fewer than
  // 66 slices has no far pairs.
  auto far = [n](int32_t a, int32_t b) {
    int32_t d = std::abs(a - b);
    return std::min(d, n - d) > 32;
  };
  for (int32_t s = 0; s < n; s++) {
    int64_t best = -1;
    int32_t bt = -1;
    for (int32_t t = 0; t < n; t++) {
      if (!far(s, t)) continue;
      int64_t d = planar2(slices[size_t(s)].point, slices[size_t(t)].point);
      if (best < 0 || d < best) best = d, bt = t;
    }
    // Within one slice length, and the nearest of its neighbours.
    if (bt < 0 || best > int64_t(4 * 256) * (4 * 256)) continue;
    // A slice is kept if none of the three on either side comes closer to a far slice. That
    // reduces a run of near slices to the closest approach; a tie does not rule a slice out.
    bool localmin = true;
    for (int32_t ds = -3; ds <= 3 && localmin; ds++) {
      if (!ds) continue;
      int32_t s2 = wrap(s + ds, n);
      for (int32_t t = 0; t < n; t++)
        if (far(s2, t) && planar2(slices[size_t(s2)].point, slices[size_t(t)].point) < best) {
          localmin = false;
          break;
        }
    }
    // Reporting from the lower-numbered end keeps the same pair from also appearing as (bt, s).
    if (localmin && s < bt) out.push_back({s, bt});
  }
  return out;
}

// ---- Build ---------------------------------------------------------------------------

BuiltTrack build(const TrackDesc& d) {
  BuiltTrack t;
  t.desc = d;

  int32_t n = 0;
  int64_t turns = 0;
  for (const Segment& seg : d.segments) {
    if (seg.slices <= 0) throw BuildError("a segment without slices");
    n += seg.slices;
    turns += seg.turn;
  }
  if (n < 3) throw BuildError("fewer than three slices");
  // Slice numbers are stored as signed 16-bit values in the links and chunk headers, with -1
  // meaning no link.
  if (n > 32767) throw BuildError("more than 32767 slices");
  // 0x10000 is a full circle. The sum may be any whole number of circles, including none: four
  // quarters of a ring make 0x10000, and the two opposite loops of a figure of eight make 0.
  if (turns % 0x10000) throw BuildError("the turns do not close the loop");
  // Both counts share one byte later, four bits each, and the lane mask covers seven lanes on
  // either side of the centre.
  if (d.lanesLeft < 0 || d.lanesRight < 0 || d.lanesLeft + d.lanesRight < 1 || d.lanesLeft > 7 || d.lanesRight > 7)
    throw BuildError("lane counts out of range");
  // The width is in half units and is written as a single byte, so 8 means lanes 4 units wide.
  if (d.laneWidth < 1 || d.laneWidth > 255) throw BuildError("lane width out of range");
  if (d.slicesPerChunk < 1 || d.chunksPerMeta < 1) throw BuildError("chunk sizes out of range");
  if (d.sliceLength < kFixOne / 4 || d.sliceLength > 16 * kFixOne) throw BuildError("slice length out of range");

  // Heading and height of every cross-section 0..n (n closes on 0).
  std::vector<Angle16> heading(size_t(n) + 1);
  std::vector<Fixed> height(size_t(n) + 1);
  std::vector<const Segment*> owner(static_cast<size_t>(n));
  {
    int32_t i = 0;
    int64_t h = d.startHeading;
    Fixed base = 0;
    for (const Segment& seg : d.segments) {
      for (int32_t k = 0; k < seg.slices; k++, i++) {
        // k / slices stops short of 1, so the full turn appears at the first cross-section of the
        // next segment. A turn of 0x4000 over 4 slices adds 0, 0x1000, 0x2000 and 0x3000 here and
        // 0x4000 at the following one.
        heading[size_t(i)] = Angle16(h + int64_t(seg.turn) * k / seg.slices);
        int64_t y = base;
        if (seg.profile == Profile::slope) y += int64_t(seg.rise) * k / seg.slices;
        // A parabola that starts and ends at the base and reaches rise in the middle. With 60
        // slices and a rise of 8, k = 15 gives 4 * 8 * 15 * 45 / 3600 = 6 and k = 30 gives 8.
        if (seg.profile == Profile::crest)
          y += int64_t(seg.rise) * 4 * k * (seg.slices - k) / (int64_t(seg.slices) * seg.slices);
        height[size_t(i)] = Fixed(y);
        owner[size_t(i)] = &seg;
      }
      h += seg.turn;
      if (seg.profile == Profile::slope) base += seg.rise;
    }
    // A crest returns to its base by itself, while a slope moves the base for the segments after
    // it. The slopes must cancel exactly, or the last slice would meet the first with a step in
    // height.
    if (base != 0) throw BuildError("the heights do not close the loop");
    heading[size_t(n)] = Angle16(h);
    height[size_t(n)] = 0;
  }

  // Centre line: steps of one slice length along the mean heading, then the
  // closing error spread evenly over the loop.
  std::vector<FixVec> pts(size_t(n) + 1);
  pts[0] = {0, height[0], 0};
  for (int32_t i = 0; i < n; i++) {
    Angle16 a = heading[size_t(i)], b = heading[size_t(i) + 1];
    // The mean of the two end headings is the direction of the chord across the slice; taking
    // either end alone would skew the bend. Heading 0 points along +z and 0x4000 along +x.
    Angle16 m = Angle16(a + (int64_t(b) - a) / 2);
    Fixed sn, cs;
    fixsincos(m, sn, cs);
    pts[size_t(i) + 1] = {pts[size_t(i)].x + fixmul(d.sliceLength, sn), height[size_t(i) + 1],
                          pts[size_t(i)].z + fixmul(d.sliceLength, cs)};
  }
  {
    // Moves point i back by i / n of the gap, so point n lands exactly on point 0. With a gap of
    // 100 and 200 slices, slice 50 moves by 25. The real spacing therefore differs slightly from
    // sliceLength when there is a gap.
    int64_t ex = int64_t(pts[size_t(n)].x) - pts[0].x, ez = int64_t(pts[size_t(n)].z) - pts[0].z;
    for (int32_t i = 0; i <= n; i++) {
      pts[size_t(i)].x = Fixed(pts[size_t(i)].x - ex * i / n);
      pts[size_t(i)].z = Fixed(pts[size_t(i)].z - ez * i / n);
    }
  }

  // Lateral offsets of the road boundaries, right edge first.
  const Fixed wl = d.laneWidth * 32768;
  // Positive offsets lie to the right. Two lanes right and one left at 4 units each give 8, 4, 0,
  // -4: four boundaries, two of them interior, and three lane polygons. The centre line always has
  // index lanesRight.
  std::vector<Fixed> offsets;
  for (int32_t k = d.lanesRight; k >= 1; k--) offsets.push_back(k * wl);
  offsets.push_back(0);
  for (int32_t k = 1; k <= d.lanesLeft; k++) offsets.push_back(-k * wl);
  const int32_t nb = int32_t(offsets.size());  // boundaries across the road
  const int32_t interior = nb - 2;
  t.rowPolygons = nb - 1;
  const Fixed halfLeft = d.lanesLeft * wl, halfRight = d.lanesRight * wl;

  // Slices: frame vectors from the neighbouring points.
  t.slices.resize(size_t(n));
  for (int32_t i = 0; i < n; i++) {
    BuiltSlice& s = t.slices[size_t(i)];
    // The direction is taken from the previous point to the next, which smooths it over two
    // slices. Wrapping makes slice 0 and slice n - 1 neighbours, and at least three slices keep
    // the two points distinct.
    const FixVec& pn = pts[size_t(wrap(i + 1, n))];
    const FixVec& pp = pts[size_t(wrap(i - 1, n))];
    FixVec f = {pn.x - pp.x, pn.y - pp.y, pn.z - pp.z};
    Math_NormalizeLarge(f);
    // The horizontal perpendicular of forward: facing +z it gives +x. Its y is zero, so the road
    // has no banking and its cross-sections stay level.
    FixVec r = {f.z, 0, -f.x};
    Math_NormalizeLarge(r);
    // up is forward cross right, so it leans back on a climb and forward on a descent. Swapping
    // the factors would turn it upside down.
    FixVec u = {fixmul(f.y, r.z) - fixmul(f.z, r.y), fixmul(f.z, r.x) - fixmul(f.x, r.z),
                fixmul(f.x, r.y) - fixmul(f.y, r.x)};
    Math_NormalizeLarge(u);
    s.point = pts[size_t(i)];
    s.up = u;
    s.forward = f;
    s.right = r;
    const Fixed* uf = &u.x;
    const Fixed* ff = &f.x;
    const Fixed* rf = &r.x;
    for (int k = 0; k < 3; k++) {
      s.upb[k] = tobyte(uf[k]);
      s.forwardb[k] = tobyte(ff[k]);
      s.rightb[k] = tobyte(rf[k]);
    }
    const Segment& seg = *owner[size_t(i)];
    // Left side in the high four bits, right side in the low four. 0 means no side, 2 a tunnel,
    // and other values a plain wall; the tests below depend on this packing.
    s.sides = uint8_t((seg.leftSide & 15) << 4 | (seg.rightSide & 15));
    s.music = seg.music;
    s.chunk = i / d.slicesPerChunk;
    s.linkA = s.linkB = -1;
  }

  // Rounds up, so the last chunk may be shorter: 100 slices in chunks of 16 make 7 chunks, the
  // last with 4 slices. Later code must use sliceCount, not slicesPerChunk.
  const int32_t nchunks = (n + d.slicesPerChunk - 1) / d.slicesPerChunk;
  if (nchunks > 300) throw BuildError("more than 300 chunks");
  t.chunks.resize(size_t(nchunks));
  for (int32_t c = 0; c < nchunks; c++) {
    BuiltChunk& ch = t.chunks[size_t(c)];
    ch.number = c;
    ch.firstSlice = c * d.slicesPerChunk;
    ch.sliceCount = std::min(d.slicesPerChunk, n - ch.firstSlice);
    ch.meta = c / d.chunksPerMeta;
    int64_t sx = 0, sy = 0, sz = 0;
    for (int32_t j = 0; j < ch.sliceCount; j++) {
      const FixVec& p = pts[size_t(ch.firstSlice + j)];
      sx += p.x, sy += p.y, sz += p.z;
    }
    // The mean of the centre points serves as the origin of the chunk's 16-bit vertices, which
    // keeps their offsets small.
    ch.centre = {Fixed(sx / ch.sliceCount), Fixed(sy / ch.sliceCount), Fixed(sz / ch.sliceCount)};
  }
  t.metaCount = (nchunks + d.chunksPerMeta - 1) / d.chunksPerMeta;

  // Cross-sections, quantised about the owning chunk's centre.
  auto quantise = [](FixVec v, FixVec c) {
    // Rounds to steps of 1/256 unit about c: an offset of 1000 becomes 4 steps, or 1024. The limit
    // is about 128 units either way. The rounded position is returned in world coordinates, so the
    // later shift back to a short is exact and queries see the same points as the file.
    int64_t q[3] = {(int64_t(v.x) - c.x + 128) >> 8, (int64_t(v.y) - c.y + 128) >> 8, (int64_t(v.z) - c.z + 128) >> 8};
    for (int64_t x : q)
      if (x < -32768 || x > 32767) throw BuildError("geometry outside its chunk's range");
    return FixVec{Fixed(q[0] * 256 + c.x), Fixed(q[1] * 256 + c.y), Fixed(q[2] * 256 + c.z)};
  };
  for (int32_t i = 0; i < n; i++) {
    BuiltSlice& s = t.slices[size_t(i)];
    const FixVec c = t.chunks[size_t(s.chunk)].centre;
    s.boundary.clear();
    for (Fixed o : offsets) {
      FixVec v = {s.point.x + fixmul(o, s.right.x), s.point.y, s.point.z + fixmul(o, s.right.z)};
      s.boundary.push_back(quantise(v, c));
    }
    // One tunnel side is enough to enclose the whole slice, and both wall tops then take the
    // tunnel height so that the ceiling is level across the road.
    const bool enclosed = (s.sides >> 4) == 2 || (s.sides & 15) == 2;
    const Fixed h = enclosed ? d.tunnelHeight : d.wallHeight;
    s.wallTop[0] = quantise({s.boundary.front().x, s.point.y + h, s.boundary.front().z}, c);
    s.wallTop[1] = quantise({s.boundary.back().x, s.point.y + h, s.boundary.back().z}, c);
    for (int32_t e = 0; e < 2; e++) {
      // Index 0 is the right side, where outward is positive, and index 1 the left. The verge
      // starts at the wall top and keeps its height, apart from rounding.
      const Fixed out = e ? -d.vergeWidth : d.vergeWidth;
      const FixVec& w = s.wallTop[e];
      s.vergeEdge[e] = quantise({w.x + fixmul(out, s.right.x), w.y, w.z + fixmul(out, s.right.z)}, c);
    }
  }

  // Links where the loop meets itself, then the explicit ones.
  if (d.autoLinks) {
    // The full road width, shifted to the 1/256 units of planar2. A slice links to its nearest far
    // slice whose centre lies within that width; as in crossings, slices up to 32 apart around the
    // loop are neighbours and are skipped.
    const int64_t reach = (int64_t(halfLeft) + halfRight) >> 8;
    for (int32_t i = 0; i < n; i++) {
      int64_t best = -1;
      int32_t bt = -1;
      for (int32_t j = 0; j < n; j++) {
        int32_t dd = std::abs(i - j);
        if (std::min(dd, n - dd) <= 32) continue;
        int64_t q = planar2(t.slices[size_t(i)].point, t.slices[size_t(j)].point);
        if (q < reach * reach && (best < 0 || q < best)) best = q, bt = j;
      }
      if (bt >= 0) t.slices[size_t(i)].linkA = int16_t(bt);
    }
  }
  // These run after the automatic links and replace both fields, so an explicit -1 also clears a
  // link found above.
  for (const Link& l : d.links) {
    if (l.slice < 0 || l.slice >= n || l.a < -1 || l.a >= n || l.b < -1 || l.b >= n)
      throw BuildError("link out of range");
    t.slices[size_t(l.slice)].linkA = l.a;
    t.slices[size_t(l.slice)].linkB = l.b;
  }

  for (const SurfaceMark& m : d.surfaceMarks)
    if (m.slice < 0 || m.slice >= n || m.polygon < 0 || m.polygon >= t.rowPolygons)
      throw BuildError("surface mark out of range");
  for (const Object& o : d.objects)
    if (o.slice < 0 || o.slice >= n) throw BuildError("object slice out of range");

  // Visible-chunk lists: the chunk, those ahead, those behind, then any
  // other chunk whose centre is near (where the loop meets itself).
  for (int32_t c = 0; c < nchunks; c++) {
    BuiltChunk& ch = t.chunks[size_t(c)];
    // Drops duplicates, which arise when a short loop wraps round onto chunks already listed, and
    // stops at 100 entries. The order of the calls below is therefore a priority: what is near
    // along the road gets its place before what is merely close by.
    auto push = [&ch](int32_t x) {
      if (ch.visible.size() < 100 && std::find(ch.visible.begin(), ch.visible.end(), x) == ch.visible.end())
        ch.visible.push_back(int16_t(x));
    };
    push(c);
    for (int32_t k = 1; k <= d.visibleAhead; k++) push(wrap(c + k, nchunks));
    for (int32_t k = 1; k <= d.visibleBehind; k++) push(wrap(c - k, nchunks));
    const int64_t r = int64_t(d.visibleRadius) >> 8;
    for (int32_t o = 0; o < nchunks; o++)
      if (planar2(ch.centre, t.chunks[size_t(o)].centre) <= r * r) push(o);
  }

  // ---- The stream ----------------------------------------------------------------------

  const bool verges = d.vergeWidth > 0;
  // The first role number of the lane boundaries. Without verges they follow the wall tops
  // directly, taking over the numbers 4 and 5 that the verge roles would have.
  const int32_t kInterior = verges ? 6 : 4;
  const int32_t perSection = kInterior + interior;
  const Look& look = d.look;
  // The renderer's objects of each chunk.
  for (const Scenery& o : d.scenery) {
    if (o.slice < 0 || o.slice >= n || o.shape >= d.shapes.size()) throw BuildError("scenery out of range");
    // For type 3 the index names an animation; for other types it is copied into the record as it
    // stands.
    if (o.type == 3 && o.index >= d.animations.size()) throw BuildError("scenery animation out of range");
    if (o.list < 0 || o.list > 2) throw BuildError("scenery list out of range");
  }
  // Type 3 is refused because the collection file written below has a table for shapes but none
  // for animations.
  for (const Scenery& o : d.globals)
    if (o.slice < 0 || o.slice >= n || o.shape >= d.shapes.size() || o.type == 3)
      throw BuildError("global object out of range");
  for (const ObjectShape& sh : d.shapes) {
    // Polygons name their vertices with one byte, so 256 is the most a shape can address.
    if (sh.vertices.size() > 256) throw BuildError("an object shape of more than 256 vertices");
    for (const ObjectPoly& p : sh.polygons)
      for (uint8_t v : p.v)
        if (v >= sh.vertices.size()) throw BuildError("an object polygon names a vertex it lacks");
  }
  for (const KeyedAnimation& a : d.animations)
    if (a.keys.size() < 2) throw BuildError("an animation of fewer than two keys");
  std::vector<Bytes> chunkBytes(static_cast<size_t>(nchunks));
  for (int32_t c = 0; c < nchunks; c++) {
    BuiltChunk& ch = t.chunks[size_t(c)];
    const int32_t k = ch.sliceCount;
    // A chunk's last row ends on the first cross-section of the next chunk, and wrapping joins the
    // last chunk to the first. With a single chunk, nx is the chunk itself.
    const BuiltChunk& nx = t.chunks[size_t(wrap(c + 1, nchunks))];
    const int32_t S = perSection;
    const int32_t sideVertices = verges ? 6 * k : 4 * k;
    const int32_t V = sideVertices + interior * k;
    // Vertex numbers are bytes and cover the seam and own vertices together. Four lanes with
    // verges need 9 for the seam and 9 for a slice, so such a chunk can hold 27 slices: 9 + 243 =
    // 252.
    if (S + V > 256) throw BuildError("more than 256 vertices in a chunk");
    ch.seamVertices = S;
    ch.ownVertices = V;

    // Role r of section j (k is the seam section, the next chunk's first).
    auto index = [&](int32_t j, int32_t r) -> uint8_t {
      // Maps a section and role to the order in which the vertices are written below; the two must
      // change together. With S = 9 and k = 8, the left wall top (role 3) of section 2 is 9 + 16 +
      // 4 + 1 = 30.
      if (j == k) return uint8_t(r);
      if (r < 2) return uint8_t(S + 2 * j + r);
      if (r < 4) return uint8_t(S + 2 * k + 2 * j + (r - 2));
      if (r < kInterior) return uint8_t(S + 4 * k + 2 * j + (r - 4));
      return uint8_t(S + sideVertices + j * interior + (r - kInterior));
    };
    auto boundaryRole = [&](int32_t b) {
      if (b == 0) return int32_t(kEdgeR);
      if (b == nb - 1) return int32_t(kEdgeL);
      return int32_t(kInterior + b - 1);
    };
    auto section = [&](int32_t j) -> const BuiltSlice& {
      return j == k ? t.slices[size_t(nx.firstSlice)] : t.slices[size_t(ch.firstSlice + j)];
    };
    auto rolePos = [&](int32_t j, int32_t r) -> FixVec {
      const BuiltSlice& s = section(j);
      if (r == kEdgeR) return s.boundary.front();
      if (r == kEdgeL) return s.boundary.back();
      if (r == kWallR) return s.wallTop[0];
      if (r == kWallL) return s.wallTop[1];
      if (r < kInterior) return s.vergeEdge[r - kVergeR];
      return s.boundary[size_t(r - kInterior + 1)];
    };

    Bytes verts;
    auto vertex = [&](FixVec w, FixVec c0) {
      verts.i16((w.x - c0.x) >> 8);
      verts.i16((w.y - c0.y) >> 8);
      verts.i16((w.z - c0.z) >> 8);
    };
    // The seam comes first and is stored relative to the next chunk's centre, about which it was
    // quantised. Both chunks thus hold identical shorts for it, and no crack can open between them
    // from rounding.
    for (int32_t r = 0; r < perSection; r++) vertex(rolePos(k, r), nx.centre);
    for (int32_t j = 0; j < k; j++)
      for (int32_t r = kEdgeR; r <= kEdgeL; r++) vertex(rolePos(j, r), ch.centre);
    for (int32_t j = 0; j < k; j++)
      for (int32_t r = kWallR; r <= kWallL; r++) vertex(rolePos(j, r), ch.centre);
    if (verges)
      for (int32_t j = 0; j < k; j++)
        for (int32_t r = kVergeR; r <= kVergeL; r++) vertex(rolePos(j, r), ch.centre);
    for (int32_t j = 0; j < k; j++)
      for (int32_t m = 0; m < interior; m++) vertex(rolePos(j, kInterior + m), ch.centre);

    // The lists form three pairs of road and sides: 0 and 1, 2 and 3, 4 and 5. The first two pairs
    // span the road with one quad per slice, the last with one quad per lane. List 1 stays empty
    // on a track without verges.
    std::vector<Poly> lists[6];
    std::vector<std::array<uint8_t, 4>> strips;
    for (int32_t j = 0; j < k; j++) {
      const BuiltSlice& s = section(j);
      const bool enclosed = (s.sides >> 4) == 2 || (s.sides & 15) == 2;
      // A negative shade switches the meaning of the value field: lane polygons then carry their
      // lane number, counted from the right, while the road and side quads get 0.
      const int32_t shadeWord = enclosed ? look.tunnelShade : look.shade;
      const uint16_t shade = uint16_t(shadeWord < 0 ? 0 : shadeWord);
      Poly road = {look.road, shade, {index(j, kEdgeL), index(j, kEdgeR), index(j + 1, kEdgeR), index(j + 1, kEdgeL)}};
      lists[0].push_back(road);
      lists[2].push_back(road);
      std::vector<Poly> sides;
      const bool rightTunnel = (s.sides & 15) == 2, leftTunnel = (s.sides >> 4) == 2;
      if (s.sides & 15)
        sides.push_back({rightTunnel ? look.tunnelWall : look.wall, shade,
                         {index(j, kEdgeR), index(j, kWallR), index(j + 1, kWallR), index(j + 1, kEdgeR)}});
      if (s.sides >> 4)
        sides.push_back({leftTunnel ? look.tunnelWallLeft : look.wallLeft, shade,
                         {index(j, kWallL), index(j, kEdgeL), index(j + 1, kEdgeL), index(j + 1, kWallL)}});
      // The ceiling joins the two wall tops, so a slice with a tunnel on one side still gets a
      // roof over the full width.
      if (enclosed)
        sides.push_back({look.ceiling, shade,
                         {index(j, kWallL), index(j, kWallR), index(j + 1, kWallR), index(j + 1, kWallL)}});
      // An enclosed slice has no verge even on a side that is a plain wall; elsewhere a verge
      // needs a side to stand on, since it starts at that wall's top.
      if (verges && !enclosed) {
        if (s.sides & 15)
          sides.push_back({look.verge, shade,
                           {index(j, kWallR), index(j, kVergeR), index(j + 1, kVergeR), index(j + 1, kWallR)}});
        if (s.sides >> 4)
          sides.push_back({look.verge, shade,
                           {index(j, kVergeL), index(j, kWallL), index(j + 1, kWallL), index(j + 1, kVergeL)}});
      }
      for (const Poly& p : sides) {
        if (verges) lists[1].push_back(p);
        lists[3].push_back(p);
        lists[5].push_back(p);
      }
      for (int32_t p = 0; p + 1 < nb; p++) {
        int32_t rr = boundaryRole(p), rl = boundaryRole(p + 1);
        // Lane 0 is the rightmost. On a road of a single lane both tests hold, and the right outer
        // texture wins.
        const uint16_t texture = p == 0 ? look.laneOuterRight : p + 2 == nb ? look.laneOuterLeft : look.laneInner;
        lists[4].push_back({texture, shadeWord < 0 ? uint16_t(p) : shade,
                            {index(j, rl), index(j, rr), index(j + 1, rr), index(j + 1, rl)}});
      }
      // The lane lines: a double line between the directions, dashes
      // between the lanes of one direction, half a unit wide.
      if (d.strips)
        for (int32_t b = 1; b + 1 < nb; b++) {
          const int32_t r = boundaryRole(b);
          // The boundary at index lanesRight has offset 0 and so divides the two directions; it
          // gets kind 2, the others kind 1. The road's edges are left out by the loop's limits, so
          // a one-way road has no double line.
          const uint8_t kind = b == d.lanesRight ? 2 : 1;
          strips.push_back({index(j, r), uint8_t(j), index(j + 1, r), uint8_t(kind | 3 << 4)});
        }
    }

    Bytes geom;
    const size_t sizeAt = geom.size();
    geom.i32(0);
    geom.u16(uint32_t(S));
    // The three counts are lengths of a prefix of the own vertices, one for each pair of lists.
    // Without verges lists 0 and 1 touch just the 2k road edges, lists 2 and 3 add the wall tops,
    // and lists 4 and 5 need the lane boundaries too. This is why the vertices are grouped by role
    // and not by slice.
    geom.u16(uint32_t(verges ? sideVertices : 2 * k));
    geom.u16(uint32_t(sideVertices));
    geom.u16(uint32_t(V));
    for (int l = 0; l < 6; l++) {
      geom.u16(uint32_t(lists[l].size()));
      ch.polyCounts[l] = int32_t(lists[l].size());
    }
    geom.append(verts);
    for (const auto& list : lists)
      for (const Poly& p : list) {
        geom.u16(p.texture);
        geom.u16(p.value);
        for (uint8_t x : p.v) geom.u8(x);
      }
    geom.put32(sizeAt, uint32_t(geom.size()));

    // Items: visible list, rows, attributes, frames, objects.
    std::vector<Bytes> items;
    // Starts an item with an 8-byte header whose size is filled in after the contents are
    // complete. The returned pointer is good only until the next call, because the vector may then
    // move its elements.
    auto item = [&items](uint16_t type, uint16_t count) {
      Bytes b;
      b.i32(0);
      b.u16(type);
      b.u16(count);
      items.push_back(b);
      return &items.back();
    };
    {
      Bytes* b = item(4, uint16_t(ch.visible.size()));
      for (int16_t x : ch.visible) b->i16(x);
    }
    {
      Bytes* b = item(6, uint16_t(k));
      for (int32_t j = 0; j < k; j++) {
        const BuiltSlice& s = section(j);
        // The row's first entry in the attribute item below, which lists rowPolygons entries for
        // each row in the same order. With three lanes, row 2 starts at entry 6.
        b->u16(uint32_t(j * t.rowPolygons));
        b->u8(uint32_t(t.rowPolygons));
        b->u8(s.music);
        b->i16(s.linkA);
        b->i16(s.linkB);
      }
    }
    {
      Bytes* b = item(5, uint16_t(k * t.rowPolygons));
      for (int32_t j = 0; j < k; j++)
        for (int32_t p = 0; p < t.rowPolygons; p++) {
          // Starts from the track's default. The search runs on to the end of the marks, so the
          // last one for a polygon wins.
          uint8_t kind = d.surfaceKind;
          for (const SurfaceMark& m : d.surfaceMarks)
            if (m.slice == ch.firstSlice + j && m.polygon == p) kind = m.kind;
          b->u8(uint32_t(j));
          b->u8(kind);
        }
    }
    {
      Bytes* b = item(13, uint16_t(k));
      for (int32_t j = 0; j < k; j++) {
        const BuiltSlice& s = section(j);
        // up and forward are enough for a full frame: right is up cross forward.
        b->i16(toshort(s.up.x));
        b->i16(toshort(s.up.y));
        b->i16(toshort(s.up.z));
        b->i16(toshort(s.forward.x));
        b->i16(toshort(s.forward.y));
        b->i16(toshort(s.forward.z));
      }
    }
    std::vector<const Object*> objs;
    for (const Object& o : d.objects)
      if (t.slices[size_t(o.slice)].chunk == c) objs.push_back(&o);
    if (!objs.empty()) {
      Bytes* b = item(11, uint16_t(objs.size()));
      for (const Object* o : objs) {
        const BuiltSlice& s = t.slices[size_t(o->slice)];
        b->i32(s.point.x + fixmul(o->lateral, s.right.x));
        b->i32(s.point.y);
        b->i32(s.point.z + fixmul(o->lateral, s.right.z));
        // The radius is stored in 1/256 units, so half a unit becomes 128; the clamp stops a huge
        // radius from wrapping to a negative short.
        b->i16(std::clamp(o->radius >> 8, -32768, 32767));
        b->u16(o->state);
        b->pad(3);
        b->u8(o->kind);
      }
    }
    if (!strips.empty()) {
      Bytes* b = item(9, uint16_t(strips.size()));
      for (const auto& r : strips)
        for (uint8_t x : r) b->u8(x);
    }
    // Scenery: the shapes and animations its objects use, renumbered for
    // the chunk, then the three object lists.
    {
      // These map the track's shape and animation numbers to the chunk's own, with -1 for not yet
      // used. Numbers are given in order of first use, so a shape shared by several objects is
      // stored once per chunk.
      std::vector<int32_t> shapeAt(d.shapes.size(), -1), animAt(d.animations.size(), -1);
      std::vector<int32_t> shapes, anims;
      std::vector<const Scenery*> lists3[3];
      for (const Scenery& o : d.scenery) {
        if (t.slices[size_t(o.slice)].chunk != c) continue;
        if (shapeAt[o.shape] < 0) shapeAt[o.shape] = int32_t(shapes.size()), shapes.push_back(o.shape);
        if (o.type == 3 && animAt[o.index] < 0) animAt[o.index] = int32_t(anims.size()), anims.push_back(o.index);
        lists3[o.list].push_back(&o);
      }
      if (!shapes.empty()) {
        Bytes* b = item(8, uint16_t(shapes.size()));
        for (int32_t i : shapes) b->append(shapeRecord(d.shapes[size_t(i)]));
      }
      if (!anims.empty()) {
        Bytes* b = item(10, uint16_t(anims.size()));
        for (int32_t i : anims) b->append(animationRecord(d.animations[size_t(i)]));
      }
      // Item types for object lists 0, 1 and 2. An empty list writes no item, so readers have to
      // go by the type and not by the position.
      const uint16_t types[3] = {7, 18, 19};
      for (int32_t l = 0; l < 3; l++) {
        if (lists3[l].empty()) continue;
        Bytes* b = item(types[l], uint16_t(lists3[l].size()));
        for (const Scenery* o : lists3[l])
          b->append(instanceRecord(*o, sceneryPosition(t, *o), uint16_t(shapeAt[o->shape]),
                                   uint8_t(o->type == 3 ? animAt[o->index] : o->index)));
      }
    }
    // Done after the last item is complete, because the contents are appended behind a header
    // whose size is still zero.
    for (Bytes& b : items) b.put32(0, uint32_t(b.size()));

    Bytes& out = chunkBytes[size_t(c)];
    out.tag("CHNK");
    out.i32(0);
    out.i16(int32_t(items.size()));
    out.i16(ch.firstSlice);
    out.i16(c);
    out.u16(0);
    const BuiltSlice& s0 = section(0);
    const BuiltSlice& sk = section(k);
    // The corners go round the chunk's outline: near right, near left, far left, far right. The
    // far pair belongs to the next chunk's first slice.
    for (const FixVec& p : {s0.boundary.front(), s0.boundary.back(), sk.boundary.back(), sk.boundary.front()}) {
      out.i32(p.x);
      out.i32(p.y);
      out.i32(p.z);
    }
    out.append(geom);
    const size_t table = out.size();
    out.pad(4 * items.size());
    for (size_t i = 0; i < items.size(); i++) {
      out.pad(i % 3);  // odd offsets: readers must not rely on alignment
      // Item offsets count from the chunk's tag, so a chunk's bytes can be placed anywhere in the
      // file unchanged.
      out.put32(table + 4 * i, uint32_t(out.size()));
      out.append(items[i]);
    }
    out.put32(4, uint32_t(out.size()));
  }

  Bytes file;
  file.tag("TRAC");
  file.i32(22);
  file.i32(0);
  file.i32(0);
  file.i32(0);
  file.i32(0);
  file.i32(t.metaCount);
  file.i32(nchunks);
  const size_t metaTable = file.size();
  file.pad(4 * size_t(t.metaCount));
  for (const BuiltChunk& ch : t.chunks) {
    file.i32(ch.centre.x);
    file.i32(ch.centre.y);
    file.i32(ch.centre.z);
  }
  for (const BuiltChunk& ch : t.chunks) file.i16(ch.meta);
  for (int32_t m = 0; m < t.metaCount; m++) {
    file.pad(1);
    const size_t start = file.size();
    // Group offsets count from the start of the file, whereas the chunk offsets inside a group
    // count from that group's tag.
    file.put32(metaTable + 4 * size_t(m), uint32_t(start));
    const int32_t first = m * d.chunksPerMeta;
    const int32_t count = std::min(d.chunksPerMeta, nchunks - first);
    file.tag("META");
    file.u16(uint32_t(count));
    file.pad(6);
    const size_t offs = file.size();
    file.pad(4 * size_t(count));
    for (int32_t i = 0; i < count; i++) {
      // Chunks with an odd place in the group are moved on by one byte. The padding must come
      // before the offset is taken, or the table would point at the gap.
      file.pad(size_t(i & 1));
      file.put32(offs + 4 * size_t(i), uint32_t(file.size() - start));
      // Unlike the offset in the table, this one is absolute, so a caller can find the chunk in
      // the stream without going through its group.
      t.chunks[size_t(first + i)].fileOffset = int32_t(file.size());
      file.append(chunkBytes[size_t(first + i)]);
    }
  }
  t.stream = std::move(file.v);

  // ---- The collection file --------------------------------------------------------------

  {
    std::vector<Bytes> cols;
    {
      std::vector<TextureAttr> attrs = d.attributes;
      // Without explicit attributes a plain list is made in which entry i refers to texture i.
      if (attrs.empty())
        for (int32_t i = 0; i < d.textureAttributes; i++) attrs.push_back({uint16_t(i), 0, 0, 1, 0});
      if (attrs.size() > 800) throw BuildError("more than 800 texture attributes");
      Bytes b;
      b.i32(0);
      b.u16(2);
      b.u16(uint32_t(attrs.size()));
      for (const TextureAttr& a : attrs) {
        b.u16(a.first);
        b.u8(a.flags);
        b.u8(a.variants);
        b.pad(3);
        b.u8(a.frames);
        b.u8(a.ticks);
        b.u8(0);
      }
      cols.push_back(b);
    }
    {
      // The global objects and the shapes they draw, renumbered.
      std::vector<int32_t> shapeAt(d.shapes.size(), -1), shapes;
      // Renumbered as in the chunks, but over the globals alone: these numbers refer to the
      // collection's shape table and mean nothing inside a chunk.
      for (const Scenery& o : d.globals)
        if (shapeAt[o.shape] < 0) shapeAt[o.shape] = int32_t(shapes.size()), shapes.push_back(o.shape);
      Bytes inst;
      inst.i32(0);
      inst.u16(7);
      inst.u16(uint32_t(d.globals.size()));
      for (const Scenery& o : d.globals)
        inst.append(instanceRecord(o, sceneryPosition(t, o), uint16_t(shapeAt[o.shape]), o.index));
      Bytes sh;
      sh.i32(0);
      sh.u16(8);
      sh.u16(uint32_t(shapes.size()));
      for (int32_t i : shapes) sh.append(shapeRecord(d.shapes[size_t(i)]));
      cols.push_back(inst);
      cols.push_back(sh);
    }
    {
      Bytes b;
      b.i32(0);
      b.u16(15);
      b.u16(uint32_t(n));
      const uint32_t laneBytes = uint32_t(d.lanesLeft << 4 | d.lanesRight);
      uint32_t mask = 0;
      // Lanes are numbered 0 to 13 from the left, with the centre line between 6 and 7, and lane 0
      // sits at bit 14. Two lanes each way are lanes 5 to 8, which set bits 9 to 6 and give
      // 0x03C0.
      for (int32_t lane = 7 - d.lanesLeft; lane <= 6 + d.lanesRight; lane++) mask |= 1u << (15 - (lane + 1));
      for (const BuiltSlice& s : t.slices) {
        b.i32(s.point.x);
        b.i32(s.point.y);
        b.i32(s.point.z);
        for (int8_t x : s.upb) b.u8(uint8_t(x));
        for (int8_t x : s.forwardb) b.u8(uint8_t(x));
        for (int8_t x : s.rightb) b.u8(uint8_t(x));
        b.u8(0);
        b.u16(uint32_t(s.chunk));
        b.u16(mask);
        b.u16(uint32_t(halfLeft >> 8));
        b.u16(uint32_t(halfRight >> 8));
        b.u8(s.sides);
        b.u8(laneBytes);
        b.u8(uint32_t(d.laneWidth));
        b.u8(uint32_t(d.laneWidth));
        b.pad(2);
      }
      cols.push_back(b);
    }
    Bytes f;
    f.tag("COLL");
    f.i32(11);
    f.i32(0);
    f.i32(int32_t(cols.size()));
    const size_t table = f.size();
    f.pad(4 * cols.size());
    for (size_t i = 0; i < cols.size(); i++) {
      if (i + 1 == cols.size()) f.pad(1);  // an unaligned slice table
      cols[i].put32(0, uint32_t(cols[i].size()));
      // Offsets are measured from the offset table, which starts after the 16-byte header, and not
      // from the start of the file. The padding above must already be in place when the offset is
      // taken.
      f.put32(table + 4 * i, uint32_t(f.size() - 16));
      f.append(cols[i]);
    }
    f.put32(8, uint32_t(f.size()));
    t.collection = std::move(f.v);
  }

  // ---- Draw counts, AI tables, placement ----------------------------------------------

  t.distances.assign(2 * size_t(n), 0);
  for (int32_t i = 0; i < n; i++) {
    // Both halves of the table hold the same counts. The cap of 100 in the visible lists keeps
    // them within a byte.
    uint8_t count = uint8_t(t.chunks[size_t(t.slices[size_t(i)].chunk)].visible.size());
    t.distances[size_t(i)] = count;
    t.distances[size_t(n + i)] = count;
  }
  t.racerSpeeds.resize(size_t(n));
  // owner points into the caller's segment list, which stays in place for the whole of build.
  for (int32_t i = 0; i < n; i++) t.racerSpeeds[size_t(i)] = owner[size_t(i)]->speed;
  t.speedLine.assign(size_t(n), 0);
  {
    UdffWriter w;
    // A count, then six integers for each object: type, slice, three world coordinates and the
    // yaw, reduced to one turn by the mask. The position is on the level cross-section, since
    // right has no vertical part.
    w.int32(int32_t(d.smackables.size()));
    for (const Smackable& o : d.smackables) {
      if (o.slice < 0 || o.slice >= n) throw BuildError("smackable slice out of range");
      const BuiltSlice& s = t.slices[size_t(o.slice)];
      w.int32(o.type);
      w.int32(o.slice);
      w.int32(s.point.x + fixmul(o.lateral, s.right.x));
      w.int32(s.point.y);
      w.int32(s.point.z + fixmul(o.lateral, s.right.z));
      w.int32(o.yaw & 0xFFFF);
    }
    t.placement = w.data();
  }
  t.textures = d.textureArt.empty() ? textureFile(d.textureAttributes) : d.textureArt;
  return t;
}

// Offsets the slice's centre point along its right and up vectors. On a slope, height is therefore
// measured square to the road and not straight up. The slice number must be valid; build checks it
// before calling.
FixVec sceneryPosition(const BuiltTrack& t, const Scenery& o) {
  const BuiltSlice& s = t.slices[size_t(o.slice)];
  return {s.point.x + fixmul(o.lateral, s.right.x) + fixmul(o.height, s.up.x),
          s.point.y + fixmul(o.lateral, s.right.y) + fixmul(o.height, s.up.y),
          s.point.z + fixmul(o.lateral, s.right.z) + fixmul(o.height, s.up.z)};
}

// ---- The demonstration track ------------------------------------------------------------

TrackDesc figureEight(int32_t number) {
  TrackDesc d;
  d.number = number;
  d.startHeading = 0x2000;  // north-east

  // Splits a turn over parts of a bend so the turn rate stays even.
  auto bend = [](Angle16 total, std::initializer_list<int32_t> parts) {
    int32_t all = 0;
    for (int32_t p : parts) all += p;
    std::vector<Angle16> out;
    int32_t done = 0, given = 0;
    for (int32_t p : parts) {
      done += p;
      // Takes differences of the running total instead of rounding each share, so the parts add up
      // exactly and the closing check holds. 0xC000 over 73, 40, 40, 40 and 33 gives 15876, 8700,
      // 8699, 8699 and 7178, which sum to 49152.
      int32_t upto = int32_t(int64_t(total) * done / all);
      out.push_back(upto - given);
      given = upto;
    }
    return out;
  };

  // First loop: 270 degrees to the left over a crest.
  std::vector<Angle16> b = bend(-0xC000, {83, 60, 83});
  d.segments.push_back({83, b[0], Profile::flat, 0, 1, 1, 1, 40});
  d.segments.push_back({60, b[1], Profile::crest, 8 * kFixOne, 1, 1, 2, 35});
  d.segments.push_back({83, b[2], Profile::flat, 0, 1, 1, 1, 40});
  // First straight, through the crossing.
  d.segments.push_back({96, 0, Profile::flat, 0, 1, 1, 3, 60});
  // Second loop: 270 degrees to the right, up a slope into a tunnel and down.
  std::vector<Angle16> e = bend(0xC000, {73, 40, 40, 40, 33});
  d.segments.push_back({73, e[0], Profile::flat, 0, 1, 1, 4, 40});
  // This rise and the equal fall two segments on cancel, as the height check demands, and the
  // tunnel between them lies 8 units above the start.
  d.segments.push_back({40, e[1], Profile::slope, 8 * kFixOne, 1, 1, 4, 38});
  d.segments.push_back({40, e[2], Profile::flat, 0, 2, 2, 5, 38});
  d.segments.push_back({40, e[3], Profile::slope, -8 * kFixOne, 1, 1, 4, 38});
  d.segments.push_back({33, e[4], Profile::flat, 0, 1, 1, 4, 40});
  // Second straight, through the crossing back to the start.
  d.segments.push_back({96, 0, Profile::flat, 0, 1, 1, 3, 60});

  // Slices named here and below must stay under the total, 226 + 96 + 226 + 96 = 644; changing the
  // segments can push them out of range or onto another part of the road.
  d.objects.push_back({250, 10 * kFixOne, kFixOne / 2, 0, 2});
  d.objects.push_back({251, -10 * kFixOne, kFixOne, 1, 1});
  d.objects.push_back({600, 11 * kFixOne, kFixOne, 2, 2});
  d.smackables.push_back({48, 620, 0, 0});
  d.smackables.push_back({49, 624, 3 * kFixOne, 0x4000});
  d.smackables.push_back({50, 628, -3 * kFixOne, 0x8000});
  return d;
}

// Four turns of 0x4000 make one full circle, and flat segments leave the height at zero, so both
// closing checks pass.
TrackDesc ring(int32_t number) {
  TrackDesc d;
  d.number = number;
  d.startHeading = 0x4000;  // east
  d.sliceLength = 5 * kFixOne / 8;
  // Chunks of 10 m, every one seen from everywhere on the ring.
  d.slicesPerChunk = 16;
  d.visibleRadius = 200 * kFixOne;
  // Four quarters of the same bend, music sections 1 and 2 in turn, the
  // AI's speed held where the cars keep their grip on this radius.
  for (uint8_t q = 0; q < 4; q++) d.segments.push_back({kRingSlices / 4, 0x4000, Profile::flat, 0, 1, 1, uint8_t(1 + q % 2), 24});
  return d;
}

// ---- Files ------------------------------------------------------------------------------

std::string trackFileName(int32_t number, const std::string& suffix) {
  // Pads to two digits. The texture file's suffix starts with a digit of its own, so track 5 with
  // "0.qfs" becomes Tr050.qfs.
  char buf[32];
  std::snprintf(buf, sizeof buf, "Tr%02d", int(number));
  return buf + suffix;
}

std::string placementFileName(int32_t number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Sm%02d.dat", int(number));
  return buf;
}

// The backward file has a b after the number: track 5 with extension x gives Tr05b.x, and forward
// Tr05.x.
std::string speedFileName(int32_t number, bool backward, const std::string& extension) {
  return trackFileName(number, backward ? "b" : "") + "." + extension;
}

namespace {

bool save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& data, std::string* error) {
  std::error_code ec;
  // A failure here is not reported by itself, since the folder may exist already; a folder that
  // cannot be used shows up when the file is opened.
  std::filesystem::create_directories(folder, ec);
  const std::string path = (std::filesystem::path(folder) / name).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Output is buffered, so a full disk may come to light only on closing. error is written on
  // failure alone and may be null.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok && error) *error = "cannot write " + path;
  return ok;
}

}  // namespace

std::vector<uint8_t> textureFile(int32_t count) {
  ShapeFileWriter w;
  for (int32_t i = 0; i < count; i++) {
    ShapeDesc d{};
    char name[8];
    // The remainder keeps the name at four characters, as in t007, which fill the name field
    // without a terminator.
    std::snprintf(name, sizeof name, "t%03d", int(i % 1000));
    std::copy(name, name + 4, d.name);
    d.type = 0x7B;  // 8-bit paletted
    d.width = uint16_t(textureWidth(i));
    d.height = uint16_t(textureHeight(i));
    // The whole texture is a single colour index, i modulo 256, so neighbouring textures can be
    // told apart by their palette entry.
    d.pixels.assign(size_t(d.width) * d.height, uint8_t(i));
    w.add(d);
  }
  std::vector<uint8_t> entries;
  // Entry k is the triplet (k, 255 - k, k / 2); texture 10 is drawn with (10, 245, 5).
  for (int32_t k = 0; k < 256; k++) {
    entries.push_back(uint8_t(k));
    entries.push_back(uint8_t(255 - k));
    entries.push_back(uint8_t(k / 2));
  }
  // The palette travels as an attachment of a shape of its own, whose one pixel merely gives the
  // shape a body.
  ShapeDesc pal{{'!', 'p', 'a', 'l'}, 0x7B, 1, 1};
  pal.pixels = {0};
  pal.attachments = {palettebody(0x24, 256, entries)};  // 8-bit triplets
  w.add(pal);
  return w.build();
}

// Stops at the first failure and leaves the files written so far. The track folder is always used;
// an empty data or speeds folder skips those files. Forward and backward speed files get the same
// contents.
bool writeFiles(const BuiltTrack& t, const OutputFolders& o, std::string* error) {
  const int32_t n = t.desc.number;
  if (!save(o.track, trackFileName(n, ".trk"), t.stream, error)) return false;
  if (!save(o.track, trackFileName(n, ".col"), t.collection, error)) return false;
  if (!save(o.track, trackFileName(n, ".dis"), t.distances, error)) return false;
  if (!save(o.track, trackFileName(n, "0.qfs"), t.textures, error)) return false;
  if (!o.data.empty() && !save(o.data, placementFileName(n), t.placement, error)) return false;
  if (!o.speeds.empty()) {
    for (const std::string& ext : o.racerExtensions)
      for (bool back : {false, true})
        if (!save(o.speeds, speedFileName(n, back, ext), t.racerSpeeds, error)) return false;
    for (const std::string& ext : o.lineExtensions)
      for (bool back : {false, true})
        if (!save(o.speeds, speedFileName(n, back, ext), t.speedLine, error)) return false;
  }
  return true;
}

}  // namespace trackbuilder
