// The track's fog: its tables and colour at track load, and per view the
// colour and table the track and the slice choose, set only when they
// change.
#include "game/braxel/fog.h"

#include <gtest/gtest.h>

#include <vector>

#include "include/compat.h"

namespace {

// Swaps the Glide extension hooks for recorders, so the tests can check which colours, tables,
// densities and modes the fog code sends, and in what order. The record is a global because the
// hook lambdas capture nothing. The fixture empties it before each test, and a test can empty it
// again to leave out the calls made by the track load.
struct FogCalls {
  std::vector<uint32_t> colours;
  std::vector<const uint8_t*> tables;
  std::vector<float> densities;
  std::vector<int32_t> modes;
};
FogCalls gCalls;

class Fog : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Glide_gExtensions;
    gCalls = {};
    Glide_gExtensions.fogcolorvalue = [](uint32_t c) { gCalls.colours.push_back(c); };
    Glide_gExtensions.fogtable = [](const uint8_t* t) { gCalls.tables.push_back(t); };
    Glide_gExtensions.foggenerateexp = [](uint8_t* t, float d) {
      // Stamps the table with the count before this density is added, so the first table built
      // carries 0 and can be recognised later by its content.
      t[0] = uint8_t(gCalls.densities.size());
      gCalls.densities.push_back(d);
    };
    Glide_gExtensions.fogmode = [](int32_t m) { gCalls.modes.push_back(m); };
  }
  void TearDown() override {
    // Runs before the saved hooks return, so whatever this call sends still lands in the
    // recorders.
    Fog_InitTrack(-1);
    Glide_gExtensions = saved;
  }
  GlideExtensions saved{};
};

TEST_F(Fog, TheTrackLoadBuildsTwentyTablesAndSelectsTheFirst) {
  Fog_InitTrack(0);
  EXPECT_EQ(gCalls.modes, std::vector<int32_t>{2});
  EXPECT_EQ(gCalls.colours, std::vector<uint32_t>{0xFF000204u});
  ASSERT_EQ(gCalls.densities.size(), size_t(Fog_kTables));
  // Track 0 starts at 0.008 and rises by 0.001 a table, so table 19 has 0.027.
  for (int32_t i = 0; i < Fog_kTables; i++) EXPECT_NEAR(gCalls.densities[size_t(i)], 0.008 + i * 0.001, 1e-6) << i;
  ASSERT_EQ(gCalls.tables.size(), 1u);
  EXPECT_EQ(gCalls.tables[0][0], 0) << "table 0, as built first";
  EXPECT_EQ(Fog_CurrentTable(), 0);
  EXPECT_EQ(Fog_GetColour(), 0xFF000204u);
}

TEST_F(Fog, ViewsTakeTheColourAndTableOfTheirSlice) {
  struct Case {
    int32_t track, slice, mirror;
    uint32_t colour;  // 0: left as it is
    int32_t table;
  };
  // The mirror does not always pick table 19: track 4 keeps table 11 at slice 1365 and table 0 at
  // slice 10.
  const Case cases[] = {
      {0, 560, 0, 0xFF3E3E3Eu, 0},  {0, 480, 0, 0xFF000204u, 0},  {0, 560, 1, 0xFF3E3E3Eu, 19},
      {0, 625, 0, 0xFF181818u, 0},  // 509-626 comes before 506-624
      {4, 1365, 0, 0xFF030303u, 11}, {4, 1366, 0, 0xFF030303u, 10}, {4, 1365, 1, 0xFF030303u, 11},
      {4, 700, 0, 0xFF828490u, 14}, {4, 1300, 0, 0xFFA82906u, 10}, {4, 1045, 0, 0xFF4F4F4Fu, 0},
      {4, 10, 1, 0xFF848284u, 0},   {5, 1600, 0, 0xFF25282Cu, 0},  {5, 1524, 1, 0xFF75787Cu, 19},
      {5, 100, 0, 0xFF7D8084u, 0},  {7, 1400, 0, 0, 9},           {7, 1750, 0, 0, 0},
      {7, 1400, 1, 0, 19},          {3, 60, 0, 0, 0},             {3, 60, 1, 0, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.track << " slice " << c.slice << " mirror " << c.mirror);
    const FogChoice f = Fog_ForSlice(c.track, c.slice, c.mirror);
    EXPECT_EQ(f.colour, c.colour);
    EXPECT_EQ(f.table, c.table);
  }
}

TEST_F(Fog, SettersOnlyPassOnAChange) {
  Fog_InitTrack(5);
  // Drops the load's own calls; the next two setters repeat the values it left, so nothing may be
  // recorded.
  gCalls = {};
  Fog_SelectTable(0);
  Fog_SetColour(0xFF7D8084u);
  EXPECT_TRUE(gCalls.tables.empty());
  EXPECT_TRUE(gCalls.colours.empty());
  // Out of range is held to the tables there are.
  Fog_SelectTable(25);
  EXPECT_EQ(Fog_CurrentTable(), 19);
  Fog_SelectTable(-3);
  EXPECT_EQ(Fog_CurrentTable(), 0);
  Fog_SetColourAndTable(0xFF112233u, 4);
  // 25 becomes 19, -3 becomes 0, then 4 follows: three changes, three calls.
  EXPECT_EQ(gCalls.tables.size(), 3u);
  EXPECT_EQ(gCalls.colours, std::vector<uint32_t>{0xFF112233u});
  EXPECT_FLOAT_EQ(Fog_Density(5, 4), 0.003f + 4 * 0.001f);
}

}  // namespace
