/*
 * Turns a car's geometry image into a model in memory and keeps one model per car type for the
 * race. A load checks the whole image first, then copies it into a single block, shifts some wheel
 * vertices, builds vertex normals for the lower types and stores the result in the cache. The
 * normals of all models share one table that fills from the front and is given back only when all
 * the models are freed. Shifting must come before the normals, since these are computed from the
 * vertex positions.
 */
#include "game/braxel/carmodel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "game/common/cars.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"

namespace {

// Assembled byte by byte, so the read depends neither on the alignment of the image nor on the
// byte order of the machine.
int32_t le32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
int16_t le16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// Entries below used belong to models already built, whose parts point straight into the table, so
// it must not move or be freed while those models are drawn.
struct Normals {
  FixVec* table;
  int32_t used;
};
Normals gNormals = {nullptr, 0};

// Indexed by car type; a null entry means the type is not loaded yet. The two counts rise on real
// loads, not on cache hits.
struct Cache {
  CarModel* models[CarModel_kTypes];
  int32_t race, traffic;
};
Cache gCache = {};

// Holds the formatted reason of the last rejected image. Callers get a pointer to it, so the text
// lasts only until the next rejection overwrites it.
char gWhy[96];

// Where each part's blocks lie in the image, found by the first pass.
struct Layout {
  int32_t vertices[CarModel_kParts], polygons[CarModel_kParts];
  int32_t at[CarModel_kParts];  // the part header
  int32_t totalVertices, totalPolygons;
};

// Returns null when the image is sound, else the reason. Bytes left over after the last part are
// accepted.
const char* layout(const uint8_t* data, int32_t size, Layout* out) {
  if (!data || size < CarModel_kFileHeader) return "shorter than its header";
  int64_t at = CarModel_kFileHeader;
  out->totalVertices = out->totalPolygons = 0;
  for (int32_t k = 0; k < CarModel_kParts; k++) {
    if (at + CarModel_kPartHeader > size) {
      std::snprintf(gWhy, sizeof gWhy, "part %d's header lies past the end", int(k));
      return gWhy;
    }
    const int32_t v = le32(data + at), p = le32(data + at + 4);
    if (v < 0 || v > CarModel_kMaxVertices || p < 0 || p > CarModel_kMaxPolygons) {
      std::snprintf(gWhy, sizeof gWhy, "part %d has %d vertices and %d polygons", int(k), int(v), int(p));
      return gWhy;
    }
    out->at[k] = int32_t(at);
    out->vertices[k] = v;
    out->polygons[k] = p;
    // An odd vertex count is padded to an even one: 5 vertices and 3 polygons take 52 + 6 * 6 + 3
    // * 12 = 124 bytes. The end is checked before the polygons are read below.
    at += CarModel_kPartHeader + int64_t(v + (v & 1)) * 6 + int64_t(p) * 12;
    if (at > size) {
      std::snprintf(gWhy, sizeof gWhy, "part %d's vertices or polygons lie past the end", int(k));
      return gWhy;
    }
    // Every polygon's vertices must be the part's.
    const uint8_t* poly = data + out->at[k] + CarModel_kPartHeader + (v + (v & 1)) * 6;
    for (int32_t i = 0; i < p; i++, poly += 12) {
      // A triangle's fourth index byte is not checked, so later code must not use it to reach a
      // vertex.
      const int32_t n = (poly[0] & Geom_kTriangle) ? 3 : 4;
      for (int32_t j = 0; j < n; j++)
        if (poly[4 + j] >= v) {
          std::snprintf(gWhy, sizeof gWhy, "polygon %d of part %d names vertex %d of %d", int(i), int(k),
                        int(poly[4 + j]), int(v));
          return gWhy;
        }
    }
    out->totalVertices += v;
    out->totalPolygons += p;
  }
  return nullptr;
}

// Position in 16.16: a vertex value of 128 adds 32768, half a unit, to the part's origin.
FixVec vertexAt(const GeomPart& p, int32_t i) {
  return {wrapadd(p.origin.x, int32_t(p.vertices[3 * i]) * 256), wrapadd(p.origin.y, int32_t(p.vertices[3 * i + 1]) * 256),
          wrapadd(p.origin.z, int32_t(p.vertices[3 * i + 2]) * 256)};
}

// ---- Normals -----------------------------------------------------------------------

struct Vec {
  double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector stays zero instead of dividing by zero, so a degenerate polygon adds nothing to a
// sum of normals.
Vec unit(Vec a) {
  const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0 ? Vec{a.x / l, a.y / l, a.z / l} : Vec{0, 0, 0};
}

// Model-unit position of vertex i of part k (its origin included).
Vec position(const CarModel& m, int32_t k, int32_t i) {
  const GeomPart& p = m.parts[k];
  return {p.origin.x / 256.0 + p.vertices[3 * i], p.origin.y / 256.0 + p.vertices[3 * i + 1],
          p.origin.z / 256.0 + p.vertices[3 * i + 2]};
}

// The unit normal of a polygon (the two triangles of a quad averaged),
// turned for a reversed polygon.
Vec faceNormal(const CarModel& m, int32_t k, const GeomPolygon& q) {
  const Vec a = position(m, k, q.index[0]), b = position(m, k, q.index[1]), c = position(m, k, q.index[2]);
  // Each triangle is brought to unit length before averaging, so a large half of a quad weighs no
  // more than a small one. The quad is split along the diagonal from corner 0 to corner 2.
  Vec n = unit(cross(b - a, c - a));
  if (!(q.flags & Geom_kTriangle)) n = unit(n + unit(cross(c - a, position(m, k, q.index[3]) - a)));
  if (q.flags & Geom_kReversed) n = {-n.x, -n.y, -n.z};
  return n;
}

bool uses(const GeomPolygon& q, int32_t i) {
  const int32_t n = (q.flags & Geom_kTriangle) ? 3 : 4;
  for (int32_t j = 0; j < n; j++)
    if (q.index[j] == i) return true;
  return false;
}

bool near(Vec a, Vec b) { return std::fabs(a.x - b.x) <= 12 && std::fabs(a.y - b.y) <= 12 && std::fabs(a.z - b.z) <= 12; }

// Parts whose vertices also take the faces of other parts, and the parts
// that lend theirs: the detailed body only (the lower details are other
// shapes of the same car and must not round it).
bool borrows(int32_t k) { return k < 20 && k != 2 && k != 9 && k != 10 && k != 11; }
// Part 0 is left out here but not in borrows: its vertices take the faces of other parts, while
// its own faces are not passed on.
bool lends(int32_t k) { return k < 20 && k != 0 && k != 2 && k != 9 && k != 10 && k != 11; }

}  // namespace

CarModel* CarModel_Parse(const uint8_t* data, int32_t size, int32_t type, const char** why) {
  Layout l;
  if (const char* bad = layout(data, size, &l)) {
    if (why) *why = bad;
    return nullptr;
  }
  // One block holds the model, then all polygons, then all vertices, so the pointers inside it
  // live exactly as long as the model and one freemem releases everything.
  const size_t bytes = sizeof(CarModel) + size_t(l.totalPolygons) * sizeof(GeomPolygon) +
                       size_t(l.totalVertices) * 3 * sizeof(int16_t);
  void* block = allocmem("carGeo", int32_t(bytes), 0);
  if (!block) {
    if (why) *why = "no memory for it";
    return nullptr;
  }
  CarModel* m = new (block) CarModel{};
  m->type = type;
  GeomPolygon* polygons = reinterpret_cast<GeomPolygon*>(m + 1);
  int16_t* vertices = reinterpret_cast<int16_t*>(polygons + l.totalPolygons);
  FixVec lo = {INT32_MAX, INT32_MAX, INT32_MAX}, hi = {INT32_MIN, INT32_MIN, INT32_MIN};
  int32_t records = 0;
  for (int32_t k = 0; k < CarModel_kParts; k++) {
    const uint8_t* h = data + l.at[k];
    GeomPart& p = m->parts[k];
    p.vertexCount = l.vertices[k];
    p.polygonCount = l.polygons[k];
    p.origin = {le32(h + 8), le32(h + 12), le32(h + 16)};
    p.hide[0] = 2 * kFixOne;  // the material set fills it when the part is attached
    const uint8_t* v = h + CarModel_kPartHeader;
    for (int32_t i = 0; i < 3 * p.vertexCount; i++) vertices[i] = le16(v + 2 * i);
    p.vertices = p.vertexCount ? vertices : nullptr;
    vertices += 3 * p.vertexCount;
    const uint8_t* q = v + (p.vertexCount + (p.vertexCount & 1)) * 6;
    m->polygons[k] = p.polygonCount ? polygons : nullptr;
    for (int32_t i = 0; i < p.polygonCount; i++, q += 12) {
      GeomPolygon& g = polygons[i];
      g.flags = q[0];
      // The texture number is the polygon's first record in the car's set;
      // its frames follow it.
      g.frame = 0;
      g.texture = uint16_t(records);
      // A polygon with flags 0x60 has 0x60 >> 5 = 3 frames, so if its texture is 10, the next
      // polygon gets 13. The count runs on across parts.
      records += CarModel_Frames(g.flags);
      std::memcpy(g.index, q + 4, 4);
      std::memcpy(g.name, q + 8, 4);
      if (k == 11 && g.flags >= 32 && m->brakeCount < CarModel_kMaxBrakeLights) m->brake[m->brakeCount++] = &g;
    }
    p.polygons = m->polygons[k];
    polygons += p.polygonCount;
    for (int32_t i = 0; i < p.vertexCount; i++) {
      const FixVec a = vertexAt(p, i);
      lo = {a.x < lo.x ? a.x : lo.x, a.y < lo.y ? a.y : lo.y, a.z < lo.z ? a.z : lo.z};
      hi = {a.x > hi.x ? a.x : hi.x, a.y > hi.y ? a.y : hi.y, a.z > hi.z ? a.z : hi.z};
    }
  }
  for (int32_t w = 0; w < 4; w++) m->tread[w] = m->polygons[12 + 2 * w];
  m->textureRecords = records;
  // Without a single vertex the limits still hold their starting extremes; the box then collapses
  // to zero.
  if (lo.x > hi.x) lo = hi = {0, 0, 0};
  m->low = lo;
  m->high = hi;
  return m;
}

void CarModel_Free(CarModel* model) {
  if (model) freemem(model);
}

// Changes the vertices in place, so a second call on the same model would shift them again. The
// cache runs it once, right after parsing.
void CarModel_TweakWheels(CarModel* m) {
  if (!m) return;
  auto shift = [&](int32_t k, int32_t dx, bool quadOnly) {
    GeomPart& p = m->parts[k];
    if (!p.polygonCount || !p.vertices) return;
    const GeomPolygon& q = p.polygons[0];
    const bool quad = !(q.flags & Geom_kTriangle);
    if (quadOnly && !quad) return;
    int16_t* v = const_cast<int16_t*>(p.vertices);
    for (int32_t j = 0; j < (quad ? 4 : 3); j++) v[3 * q.index[j]] = int16_t(v[3 * q.index[j]] + dx);
  };
  if (m->type == 4) {
    shift(12, 5, false);
    shift(14, -5, false);
  }
  if (m->type < 15) {
    shift(16, 5, true);
    shift(18, -5, true);
  }
}

void CarModel_BuildNormals(CarModel* m) {
  if (!m) return;
  if (!gNormals.table) {
    gNormals.table = static_cast<FixVec*>(allocmem("carNormals", CarModel_kNormals * int32_t(sizeof(FixVec)), 0));
    gNormals.used = 0;
    if (!gNormals.table) return;
  }
  for (int32_t k = 0; k < CarModel_kParts; k++) {
    GeomPart& p = m->parts[k];
    // Parts passed over here keep the null normals they were given when the model was created.
    if (!p.polygonCount || p.vertexCount > 125 || p.polygonCount > 65) continue;
    // Skips only this part, so a later, smaller one may still fit: with 4990 entries used, 20
    // vertices are refused but 10 are taken.
    if (gNormals.used + p.vertexCount > CarModel_kNormals) continue;
    FixVec* out = gNormals.table + gNormals.used;
    for (int32_t i = 0; i < p.vertexCount; i++) {
      Vec sum = {0, 0, 0};
      int32_t own = 0;
      // At most eight faces of the vertex's own part count, the first in polygon order; borrowed
      // faces below have no such limit.
      for (int32_t f = 0; f < p.polygonCount && own < 8; f++)
        if (uses(p.polygons[f], i)) sum = sum + faceNormal(*m, k, p.polygons[f]), own++;
      if (borrows(k)) {
        const Vec at = position(*m, k, i);
        for (int32_t o = 0; o < CarModel_kParts; o++) {
          if (o == k || !lends(o)) continue;
          const GeomPart& op = m->parts[o];
          for (int32_t f = 0; f < op.polygonCount; f++) {
            const GeomPolygon& q = op.polygons[f];
            // A face is added once however many of its corners lie near the vertex. Near means
            // within 12 model units on each axis, with both parts' origins included.
            bool close = false;
            for (int32_t j = 0; j < ((q.flags & Geom_kTriangle) ? 3 : 4) && !close; j++)
              close = near(at, position(*m, o, q.index[j]));
            if (close) sum = sum + faceNormal(*m, o, q);
          }
        }
      }
      Vec n = unit(sum);
      // A vertex at x 0 of its part gets a normal without sideways tilt. It is not brought back to
      // unit length: (0.6, 0.8, 0) becomes (0, 0.8, 0).
      if (p.vertices[3 * i] == 0) n.x = 0;
      auto fix = [](double c) { return Fixed(std::lround((c < -1 ? -1 : (c > 1 ? 1 : c)) * kFixOne)); };
      out[i] = {fix(n.x), fix(n.y), fix(n.z)};
    }
    p.normals = out;
    gNormals.used += p.vertexCount;
  }
}

// Before the table is allocated its full size is reported, as nothing has been used yet.
int32_t CarModel_NormalsFree() { return gNormals.table ? CarModel_kNormals - gNormals.used : CarModel_kNormals; }

// ---- The race's models -----------------------------------------------------------------

void R3DCar_InitModelCache() {
  // Models a race left behind (its end not run) go first.
  R3DCar_FreeModels();
}

void R3DCar_ResetCounters() { gCache.race = gCache.traffic = 0; }

// Pointers to models or their normals are invalid after this. Entries are cleared as they go, so
// calling it again is harmless.
void R3DCar_FreeModels() {
  for (CarModel*& m : gCache.models) {
    CarModel_Free(m);
    m = nullptr;
  }
  if (gNormals.table) freemem(gNormals.table);
  gNormals = {nullptr, 0};
  R3DCar_ResetCounters();
}

void R3DCar_ModelCounts(int32_t* race, int32_t* traffic) {
  if (race) *race = gCache.race;
  if (traffic) *traffic = gCache.traffic;
}

// The cache is looked up by type alone, so id matters only on the first load of a type. A type out
// of range or a null id gives null without a report.
CarModel* R3DCar_LoadModel(const char* id, int32_t type) {
  if (type < 0 || type >= CarModel_kTypes || !id) return nullptr;
  if (CarModel* m = gCache.models[type]) return m;
  char name[32];
  std::snprintf(name, sizeof name, "%s.geo", id);
  int32_t size = 0;
  const uint8_t* data = Cars_FindEntry(name, &size);
  if (!data) {
    ABORTMSG("Car model: %s is missing from %s", name, Cars_ArchiveName());
    return nullptr;
  }
  const char* why = nullptr;
  CarModel* m = CarModel_Parse(data, size, type, &why);
  if (!m) {
    ABORTMSG("Car model: %s of %s is not a model: %s", name, Cars_ArchiveName(), why ? why : "");
    return nullptr;
  }
  CarModel_TweakWheels(m);
  // Types 15 and 16 get no normals, yet count as race cars below.
  if (type < 15) CarModel_BuildNormals(m);
  gCache.models[type] = m;
  if (type > 16)
    gCache.traffic++;
  else
    gCache.race++;
  return m;
}
