// Texture records from shapes and their corner permutations.
#include "game/braxel/trackrender.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"
#include "tools/lib/shapewriter.h"

namespace {

using Corners = std::array<int32_t, 4>;

tPixMap withCorners(const Corners& c) {
  tPixMap r{};
  for (int32_t k = 0; k < 4; k++) r.corner[k] = c[size_t(k)];
  return r;
}
Corners corners(const tPixMap& r) { return {r.corner[0], r.corner[1], r.corner[2], r.corner[3]}; }

// A record counts as flipped when its corners run {1, 0, 3, 2}. Type 2 then reads positions 1, 2,
// 3, 0 instead of 3, 0, 1, 2 and gives {0, 3, 2, 1}. Types outside 0 to 4, here 5 and -1, keep the
// order.
TEST(TrackRender, RotationTypesReorderTheCornersAndTurnFlippedRecordsTheOtherWay) {
  struct Case {
    int32_t type;
    Corners source, want;
  } cases[] = {
      {0, {0, 1, 2, 3}, {1, 0, 3, 2}},  {1, {0, 1, 2, 3}, {3, 2, 1, 0}},  {2, {0, 1, 2, 3}, {3, 0, 1, 2}},
      {3, {0, 1, 2, 3}, {2, 3, 0, 1}},  {4, {0, 1, 2, 3}, {1, 2, 3, 0}},  {5, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {-1, {0, 1, 2, 3}, {0, 1, 2, 3}},
      // Flipped (corner 1 before corner 0): rotations 2 and 4 swap.
      {2, {1, 0, 3, 2}, {0, 3, 2, 1}},  {4, {1, 0, 3, 2}, {2, 1, 0, 3}},  {3, {1, 0, 3, 2}, {3, 2, 1, 0}},
      {0, {1, 0, 3, 2}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " from " << c.source[0] << c.source[1]);
    tPixMap src = withCorners(c.source);
    // Only the address is compared, so the contents do not matter.
    const uint8_t header[16] = {};
    src.shape = header;
    src.texture = 77;
    src.transparent = 1;
    tPixMap dst{};
    Texture_RotateShapeRect(&src, c.type, &dst);
    EXPECT_EQ(corners(dst), c.want);
    EXPECT_EQ(dst.shape, header);
    EXPECT_EQ(dst.texture, 77u);
    EXPECT_EQ(dst.transparent, 1);
    // In place gives the same.
    Texture_RotateShapeRect(&src, c.type, &src);
    // Source and destination are the same record here, so the corners must be read before they are
    // overwritten. Otherwise type 0 would store 1 in corner 0 and then copy that 1 into corner 1.
    EXPECT_EQ(corners(src), c.want);
  }
}

TEST(TrackRender, ARecordKeepsItsShapesHeaderAfterTheFileIsGone) {
  // Only a manager started here is shut down at the end; one left by another test stays in use.
  const bool owned = !lowmemadr;
  if (owned) initmemmanlimit(200, 1 << 20);
  ShapeFileWriter w;
  ShapeDesc a{{'r', 'o', 'a', 'd'}, SHAPE_8BIT, 24, 10};
  a.pixels.assign(240, 3);
  ShapeDesc b{{'w', 'a', 'l', 'l'}, SHAPE_1555, 4, 2};
  b.pixels.assign(16, 0);
  w.add(a).add(b);
  const std::vector<uint8_t> bytes = w.build();
  auto* file = static_cast<ShapeFile*>(allocmem("shapes", int32_t(bytes.size()), defmemflags));
  ASSERT_NE(file, nullptr);
  std::memcpy(file, bytes.data(), bytes.size());

  tPixMap byName{}, byShape{}, missing{};
  Texture_CreateFromShape(file, "wall", 1, &byName);
  Texture_CreateFromShape(nullptr, shapebyindex(file, 0), 1, &byShape);
  // A non-null marker, so that the null expected below proves the failed lookup cleared the field.
  missing.shape = reinterpret_cast<const uint8_t*>(&missing);
  Texture_CreateFromShape(file, "none", 1, &missing);
  // All header reads come after this, so a record must not point into the file's memory.
  freemem(file);

  ASSERT_NE(byName.shape, nullptr);
  EXPECT_EQ(shapetype(byName.shape), SHAPE_1555);
  EXPECT_EQ(shapewidth(byName.shape), 4);
  EXPECT_EQ(shapeheight(byName.shape), 2);
  ASSERT_NE(byShape.shape, nullptr);
  EXPECT_EQ(shapewidth(byShape.shape), 24);
  EXPECT_EQ(shapeheight(byShape.shape), 10);
  // Found and missing shapes alike end with the corners in plain order and no texture.
  for (const tPixMap* r : {&byName, &byShape, &missing}) {
    EXPECT_EQ(corners(*r), (Corners{0, 1, 2, 3}));
    EXPECT_EQ(r->texture, 0u);
    EXPECT_EQ(r->transparent, 0);
  }
  EXPECT_EQ(missing.shape, nullptr);
  if (owned) restorememman();
}

}  // namespace
