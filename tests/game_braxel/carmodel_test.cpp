// Car model files: what the reader keeps of a file the writer made, the
// files it refuses, the wheel tweaks, the vertex normals and the race's
// model cache.
#include "game/braxel/carmodel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/common/cars.h"
#include "lib/sys/mem.h"
#include "tests/game_common/trackfixture.h"
#include "tools/lib/bigwriter.h"
#include "tools/lib/carmodel.h"

namespace {

using carmodel::P3;

// A box body (part 0), a three-vertex part (9), a two-frame light (11) and a
// four-frame wheel disc (12) about an origin of its own.
carmodel::Model fixture() {
  carmodel::Model m;
  carmodel::box(m.parts[0], {-256, -128, -512}, {256, 128, 512},
                carmodel::BoxNames{"s0de", "s0de", "p0nt", "d0rk", "n0se", "p0nt"});
  carmodel::tri(m.parts[9], {0, 0, 0}, {100, 0, 0}, {0, 100, 0}, "w0ng");
  carmodel::face(m.parts[11], {-200, 0, -513}, {200, 0, -513}, {200, 100, -513}, {-200, 100, -513}, "t0il",
                 carmodel::frameFlags(2));
  m.parts[12].origin[0] = 240 << 8, m.parts[12].origin[1] = -96 << 8, m.parts[12].origin[2] = 300 << 8;
  carmodel::face(m.parts[12], {30, -80, -80}, {30, -80, 80}, {30, 80, 80}, {30, 80, -80}, "r0im",
                 carmodel::frameFlags(4));
  return m;
}

class CarModelFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 16 << 20);
  }
  void TearDown() override { R3DCar_FreeModels(); }
};

TEST_F(CarModelFile, KeepsCountsOriginsVerticesAndPolygonsOfTheFile) {
  const std::vector<uint8_t> bytes = carmodel::encode(fixture());
  const char* why = nullptr;
  CarModel* m = CarModel_Parse(bytes.data(), int32_t(bytes.size()), 7, &why);
  ASSERT_NE(m, nullptr) << why;
  EXPECT_EQ(m->type, 7);
  EXPECT_EQ(m->parts[0].vertexCount, 8);
  EXPECT_EQ(m->parts[0].polygonCount, 6);
  // The odd count's padding vertex is skipped: the next part reads right.
  EXPECT_EQ(m->parts[9].vertexCount, 3);
  EXPECT_EQ(m->parts[9].polygons[0].flags & Geom_kTriangle, Geom_kTriangle);
  EXPECT_EQ(m->parts[11].vertexCount, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->parts[11].polygons[0].name), 4), "t0il");
  EXPECT_EQ(m->parts[12].origin.x, 240 << 8);
  EXPECT_EQ(m->parts[12].origin.z, 300 << 8);
  EXPECT_EQ(m->parts[12].vertices[0], 30);
  EXPECT_EQ(m->parts[1].vertexCount, 0);
  EXPECT_EQ(m->parts[1].vertices, nullptr);
  // Each polygon's texture number is its first record: six of the box, one
  // of the triangle, then the light's two frames and the disc's four.
  EXPECT_EQ(m->parts[0].polygons[5].texture, 5);
  EXPECT_EQ(m->parts[9].polygons[0].texture, 6);
  EXPECT_EQ(m->parts[11].polygons[0].texture, 7);
  EXPECT_EQ(m->parts[12].polygons[0].texture, 9);
  EXPECT_EQ(m->textureRecords, 13);
  // The light's polygon is a brake light; the disc the front right tread.
  ASSERT_EQ(m->brakeCount, 1);
  EXPECT_EQ(m->brake[0], &m->parts[11].polygons[0]);
  EXPECT_EQ(m->tread[0], &m->parts[12].polygons[0]);
  EXPECT_EQ(m->tread[1], nullptr);
  // The box about the origins: the wheel reaches out to x 270, down to -176.
  EXPECT_EQ(m->low.x, -256 << 8);
  EXPECT_EQ(m->high.x, 270 << 8);
  EXPECT_EQ(m->low.y, -176 << 8);
  EXPECT_EQ(m->high.z, 512 << 8);
  CarModel_Free(m);
}

// Little-endian stores into a copy of the image.
void put32(std::vector<uint8_t>& v, size_t at, int32_t x) {
  for (int i = 0; i < 4; i++) v[at + size_t(i)] = uint8_t(uint32_t(x) >> (8 * i));
}

TEST_F(CarModelFile, RefusesCountsOffsetsAndIndicesOutsideTheImage) {
  const std::vector<uint8_t> good = carmodel::encode(fixture());
  const size_t part0 = carmodel::kFileHeader;
  const size_t part0polys = part0 + carmodel::kPartHeader + 8 * 6;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"no header", std::vector<uint8_t>(good.begin(), good.begin() + 139)});
  cases.push_back({"no part headers", std::vector<uint8_t>(good.begin(), good.begin() + 140)});
  auto with = [&](size_t at, int32_t v) {
    std::vector<uint8_t> b = good;
    put32(b, at, v);
    return b;
  };
  cases.push_back({"vertices past the end", with(part0, 5000)});
  cases.push_back({"more vertices than bytes can name", with(part0, 257)});
  cases.push_back({"negative vertices", with(part0, -1)});
  cases.push_back({"negative polygons", with(part0 + 4, -2)});
  cases.push_back({"polygons past the end", with(part0 + 4, 1000)});
  {
    std::vector<uint8_t> b = good;
    b[part0polys + 4 + 2] = 8;  // a vertex index one past the box's
    cases.push_back({"a vertex index past the part's", b});
  }
  cases.push_back({"the image cut inside the last part", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  for (const Case& c : cases) {
    const char* why = nullptr;
    CarModel* m = CarModel_Parse(c.bytes.data(), int32_t(c.bytes.size()), 0, &why);
    EXPECT_EQ(m, nullptr) << c.what;
    EXPECT_NE(why, nullptr) << c.what;
    CarModel_Free(m);
  }
  // Every shorter image is refused too.
  for (size_t n = 0; n < good.size(); n += 7) {
    CarModel* m = CarModel_Parse(good.data(), int32_t(n), 0, nullptr);
    EXPECT_EQ(m, nullptr) << n;
    CarModel_Free(m);
  }
  // A triangle reads three indices: its fourth may be anything.
  std::vector<uint8_t> b = good;
  size_t at = carmodel::kFileHeader;
  for (int32_t k = 0; k < 9; k++) {
    const int32_t v = int32_t(b[at]) | int32_t(b[at + 1]) << 8, p = int32_t(b[at + 4]) | int32_t(b[at + 5]) << 8;
    at += carmodel::kPartHeader + size_t(v + (v & 1)) * 6 + size_t(p) * 12;
  }
  b[at + carmodel::kPartHeader + 4 * 6 + 7] = 200;
  CarModel* m = CarModel_Parse(b.data(), int32_t(b.size()), 0, nullptr);
  EXPECT_NE(m, nullptr);
  CarModel_Free(m);
}

TEST_F(CarModelFile, WheelTweaksMoveTheFirstPolygonOfTheirPartsByType) {
  // Discs in all four wheels' first parts.
  carmodel::Model file;
  for (int32_t w = 0; w < 4; w++)
    carmodel::face(file.parts[12 + 2 * w], {30, -80, -80}, {30, -80, 80}, {30, 80, 80}, {30, 80, -80}, "r0im");
  const std::vector<uint8_t> bytes = carmodel::encode(file);
  struct Case {
    int32_t type;
    int16_t x12, x14, x16, x18;
  } const cases[] = {{4, 35, 25, 35, 25}, {5, 30, 30, 35, 25}, {14, 30, 30, 35, 25}, {15, 30, 30, 30, 30}};
  for (const Case& c : cases) {
    CarModel* m = CarModel_Parse(bytes.data(), int32_t(bytes.size()), c.type, nullptr);
    ASSERT_NE(m, nullptr);
    CarModel_TweakWheels(m);
    EXPECT_EQ(m->parts[12].vertices[0], c.x12) << c.type;
    EXPECT_EQ(m->parts[14].vertices[0], c.x14) << c.type;
    EXPECT_EQ(m->parts[16].vertices[0], c.x16) << c.type;
    EXPECT_EQ(m->parts[18].vertices[0], c.x18) << c.type;
    CarModel_Free(m);
  }
}

TEST_F(CarModelFile, NormalsPointOutOfTheBodyAndLieInTheCentrePlaneThere) {
  carmodel::Model file = fixture();
  // A roof ridge on the centre plane: its normals have no sideways part.
  carmodel::face(file.parts[1], {-256, 128, -200}, {0, 200, -200}, {0, 200, 200}, {-256, 128, 200}, "p0nt");
  carmodel::face(file.parts[1], {0, 200, -200}, {256, 128, -200}, {256, 128, 200}, {0, 200, 200}, "p0nt");
  // A part of more than 125 vertices gets none.
  for (int32_t i = 0; i < 32; i++)
    carmodel::face(file.parts[3], {i * 8, 0, 600}, {i * 8 + 4, 0, 600}, {i * 8 + 4, 4, 600}, {i * 8, 4, 600}, "d0rk");
  const std::vector<uint8_t> bytes = carmodel::encode(file);
  CarModel* m = CarModel_Parse(bytes.data(), int32_t(bytes.size()), 0, nullptr);
  ASSERT_NE(m, nullptr);
  CarModel_BuildNormals(m);
  const GeomPart& box = m->parts[0];
  ASSERT_NE(box.normals, nullptr);
  for (int32_t i = 0; i < box.vertexCount; i++) {
    // Each corner's normal leans out along all three of its signs.
    const int16_t* v = box.vertices + 3 * i;
    const FixVec& n = box.normals[i];
    EXPECT_GT(int64_t(n.x) * v[0], 0) << i;
    EXPECT_GT(int64_t(n.y) * v[1], 0) << i;
    EXPECT_GT(int64_t(n.z) * v[2], 0) << i;
    EXPECT_NEAR(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z, 65536.0 * 65536.0, 65536.0 * 65536.0 / 50);
  }
  const GeomPart& roof = m->parts[1];
  ASSERT_NE(roof.normals, nullptr);
  for (int32_t i = 0; i < roof.vertexCount; i++) {
    if (roof.vertices[3 * i] == 0) EXPECT_EQ(roof.normals[i].x, 0) << i;
    EXPECT_GT(roof.normals[i].y, 0) << i;
  }
  EXPECT_EQ(m->parts[3].vertexCount, 128);
  EXPECT_EQ(m->parts[3].normals, nullptr);
  EXPECT_EQ(CarModel_NormalsFree(), CarModel_kNormals - 8 - 6 - 3 - 4 - 4);
  CarModel_Free(m);
}

TEST_F(CarModelFile, TheRaceLoadsEachTypesModelOnceAndReportsAMissingOne) {
  std::vector<uint8_t> archive;
  std::string error;
  const std::vector<BigEntry> entries = {{"MCF1.geo", carmodel::encode(carmodel::demoModel(0))},
                                         {"SBUS.geo", carmodel::encode(carmodel::demoModel(20))},
                                         {"FF50.geo", {1, 2, 3}}};
  ASSERT_TRUE(buildbigfile(BigForm::bigf, entries, &archive, &error)) << error;
  Cars_UseCarData(archive.data(), int32_t(archive.size()));
  R3DCar_InitModelCache();
  CarModel* a = R3DCar_LoadModel("MCF1", 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(R3DCar_LoadModel("MCF1", 0), a);
  EXPECT_NE(R3DCar_LoadModel("SBUS", 20), nullptr);
  int32_t race = 0, traffic = 0;
  R3DCar_ModelCounts(&race, &traffic);
  EXPECT_EQ(race, 1);
  EXPECT_EQ(traffic, 1);
  {
    AbortCatcher aborts;
    EXPECT_EQ(R3DCar_LoadModel("F355", 2), nullptr);
    EXPECT_EQ(R3DCar_LoadModel("FF50", 1), nullptr);
    ASSERT_EQ(aborts.texts().size(), 2u);
    EXPECT_NE(aborts.texts()[0].find("F355.geo is missing"), std::string::npos) << aborts.all();
    EXPECT_NE(aborts.texts()[1].find("FF50.geo"), std::string::npos) << aborts.all();
    EXPECT_NE(aborts.texts()[1].find("not a model"), std::string::npos) << aborts.all();
  }
  R3DCar_ResetCounters();
  R3DCar_ModelCounts(&race, &traffic);
  EXPECT_EQ(race + traffic, 0);
  Cars_FreeCarData();
}

}  // namespace
