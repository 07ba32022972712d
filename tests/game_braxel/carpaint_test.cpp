// Car paint: colour conversions worked by hand, the paint-key recolouring,
// the car palettes and their slots, and the texture records of a car's set.
#include "game/braxel/carpaint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/braxel/carmodel.h"
#include "game/common/cars.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"
#include "tools/lib/carart.h"
#include "tools/lib/carmodel.h"

namespace {

struct Rgb {
  int32_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

TEST(CarPaint, HsvAndRgbConvertInTheirFixedPointSteps) {
  struct Case {
    int32_t h, s, v;
    Rgb rgb;
  } const toRgb[] = {
      {90, 200, 0, {0, 0, 0}},        // no value: black
      {90, 0, 200, {200, 200, 200}},  // no saturation: grey
      {0, 255, 255, {255, 0, 0}},
      {85, 255, 255, {2, 255, 0}},    // sector 1, fraction 254
      {171, 255, 255, {2, 0, 255}},   // sector 4, fraction 2
      {255, 255, 255, {255, 0, 6}},   // sector 5, fraction 250
      {127, 207, 100, {19, 100, 98}},  // paint row 12
  };
  for (const Case& c : toRgb) {
    Rgb out;
    Colour_HsvToRgb(c.h, c.s, c.v, &out.r, &out.g, &out.b);
    EXPECT_EQ(out, c.rgb) << c.h << " " << c.s << " " << c.v;
  }
  struct Back {
    Rgb rgb;
    int32_t h, s, v;
  } const toHsv[] = {
      {{0, 0, 0}, 0, 0, 0},       {{100, 100, 100}, 0, 0, 100}, {{255, 0, 0}, 0, 256, 255},
      {{0, 255, 0}, 85, 256, 255}, {{0, 0, 255}, 171, 256, 255}, {{255, 0, 128}, 235, 256, 255},  // a turn added
      {{200, 100, 50}, 14, 192, 200},
  };
  for (const Back& c : toHsv) {
    int32_t h, s, v;
    Colour_RgbToHsv(c.rgb.r, c.rgb.g, c.rgb.b, &h, &s, &v);
    EXPECT_EQ(h, c.h) << c.rgb;
    EXPECT_EQ(s, c.s) << c.rgb;
    EXPECT_EQ(v, c.v) << c.rgb;
  }
}

TEST(CarPaint, PaintKeyEntriesTakeShadesOfTheTargetAroundThePivot) {
  // Row 12: target (19, 100, 98), pivot 100. Row 88: black, pivot 0.
  struct Case {
    int32_t row;
    Rgb in, out;
  } const cases[] = {
      {12, {0, 228, 0}, {19, 100, 98}},     // level = pivot: the target itself
      {12, {0, 178, 0}, {9, 50, 49}},       // half the pivot: half the target
      {12, {0, 255, 0}, {76, 255, 255}},    // the top level: four times the target, at most 255
      {12, {40, 228, 40}, {79, 150, 158}},  // a highlight adds half again of its red and blue, half its level
      {12, {90, 200, 0}, {90, 200, 0}},     // red too high: no key
      {12, {0, 127, 0}, {0, 127, 0}},       // green too low: no key
      {88, {0, 128, 0}, {0, 0, 0}},         // level 0 under a pivot of 0: black, no division
      {88, {0, 200, 0}, {0, 0, 0}},
      {88, {40, 200, 40}, {60, 36, 60}},
  };
  for (const Case& c : cases) {
    uint8_t e[3] = {uint8_t(c.in.r), uint8_t(c.in.g), uint8_t(c.in.b)};
    Colour_RecolourPalette(0, c.row, e, 1);
    EXPECT_EQ((Rgb{e[0], e[1], e[2]}), c.out) << c.row << " " << c.in;
  }
}

class CarTextures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 32 << 20);
    const std::vector<uint8_t> file = carart::file(3);
    art = allocmem("art", int32_t(file.size()), 0);
    std::memcpy(art, file.data(), file.size());
    Cars_gCarArt[5] = art;
    car.carIndex = 5;
    CarIO_AllocPixMaps();
  }
  void TearDown() override {
    Cars_gCarArt[5] = nullptr;
    freemem(art);
    CarIO_FreePixMaps();
  }
  void* art = nullptr;
  carObj car{};
};

TEST_F(CarTextures, ACarsPaletteIsItsArtsInItsPaintAndTheSlotsGoRound) {
  const int32_t slot = CarIO_MakeCarPalette(&car, 0, 12);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(CarIO_Livery(5, 0), 0);
  EXPECT_EQ(CarIO_Livery(21, 0), 0);  // by index mod 16
  const uint32_t* p = Colour_gCarPalettes[slot];
  EXPECT_EQ(p[carart::paintLevel(100)], 0xFF136462u);  // the target (19, 100, 98)
  EXPECT_EQ(p[carart::kGrey], 0xFF16161Au);            // not a key: the art's own
  EXPECT_EQ(p[carart::paintLevel(127)] & 0xFFFFFF, 0x4CFFFFu);
  EXPECT_EQ(p[255], 0u);  // transparent
  // Under the all-zero row dark channels go to 0; under the others a 0
  // channel becomes 1 (so nothing is the chroma key's black).
  const int32_t dark = CarIO_MakeCarPalette(&car, 1, 88);
  EXPECT_EQ(Colour_gCarPalettes[dark][carart::kGrey], 0xFF000000u);
  EXPECT_EQ(Colour_gCarPalettes[dark][carart::kRed + 15] & 0xFFFFFF, 0xFA0000u);  // (250, 57, 55)
  EXPECT_EQ(Colour_gCarPalettes[slot][carart::paintLevel(16)] & 0xFF0000, 0x030000u);
  EXPECT_EQ(CarIO_Livery(5, 1), dark);
  for (int32_t i = 2; i < Colour_kCarPalettes; i++) CarIO_MakeCarPalette(&car, 2, 5);
  EXPECT_EQ(CarIO_MakeCarPalette(&car, 2, 5), 0);  // the 65th
  EXPECT_EQ(CarIO_Livery(5, 2), 0);
}

TEST_F(CarTextures, EachPolygonFrameGetsARecordOfItsShapeInTheCarsCornerOrder) {
  carmodel::Model file;
  // A reversed quad of two frames, a plain one, a reversed triangle, a
  // shape the art lacks.
  carmodel::face(file.parts[11], {-100, 0, 0}, {100, 0, 0}, {100, 50, 0}, {-100, 50, 0}, "t0il",
                 carmodel::frameFlags(2));
  carmodel::Polygon plain;
  plain.flags = carmodel::kQuad;
  std::memcpy(plain.name, "p0nt", 4);
  plain.index[1] = 1, plain.index[2] = 2, plain.index[3] = 3;
  file.parts[11].polygons.push_back(plain);
  carmodel::tri(file.parts[11], {-100, 0, 0}, {100, 0, 0}, {100, 50, 0}, "p0nt");
  carmodel::face(file.parts[11], {-100, 0, 0}, {100, 0, 0}, {100, 50, 0}, {-100, 50, 0}, "zzzz");
  const std::vector<uint8_t> bytes = carmodel::encode(file);
  CarModel* m = CarModel_Parse(bytes.data(), int32_t(bytes.size()), 3, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->textureRecords, 5);
  const int32_t base = CarIO_LoadCarTextures(m, &car, 12);
  EXPECT_EQ(base, 0);
  EXPECT_EQ(CarIO_PixMapsUsed(), 5);
  const tPixMap* t = CarIO_PixMaps() + base;
  ShapeFile* shapes = static_cast<ShapeFile*>(art);
  auto headerOf = [&](const char* name) { return std::string(reinterpret_cast<const char*>(findshape(shapes, name)), 16); };
  auto header = [&](int32_t n) { return t[n].shape ? std::string(reinterpret_cast<const char*>(t[n].shape), 16) : ""; };
  EXPECT_EQ(header(0), headerOf("t0il"));
  EXPECT_EQ(header(1), headerOf("t1il"));  // the second frame steps the name's second character
  EXPECT_EQ(header(2), headerOf("p0nt"));
  EXPECT_EQ(t[4].shape, nullptr);           // no such shape: the shadow stands in
  const int32_t reversedQuad[4] = {3, 0, 1, 2}, plainQuad[4] = {3, 2, 1, 0}, reversedTri[4] = {1, 2, 3, 0};
  for (int32_t k = 0; k < 4; k++) {
    EXPECT_EQ(t[0].corner[k], reversedQuad[k]) << k;
    EXPECT_EQ(t[2].corner[k], plainQuad[k]) << k;
    EXPECT_EQ(t[3].corner[k], reversedTri[k]) << k;
  }
  // One shape under one palette is one texture: the triangle's record is
  // the plain quad's picture.
  EXPECT_EQ(t[3].shape, t[2].shape);
  // A livery in another paint is a set of its own.
  const int32_t page = CarIO_AddLivery(&car, m, 1, 20);
  EXPECT_EQ(page, 5);
  EXPECT_NE(CarIO_PixMaps()[page + 2].shape, t[2].shape);
  // A set that does not fit the table gets none.
  for (int32_t i = 0; CarIO_PixMapsUsed() + m->textureRecords <= CarIO_kPixMaps; i++)
    CarIO_LoadCarTextures(m, &car, 12);
  EXPECT_EQ(CarIO_LoadCarTextures(m, &car, 12), CarIO_kNoTextures);
  CarModel_Free(m);
}

}  // namespace
