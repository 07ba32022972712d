// The 3D-card entry points the race renderer calls, as driver states the
// recording test driver receives; and the fog-coloured background the
// clear gives the sky's views under classic textures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "compat/glide.h"
#include "tests/compat/shimfixture.h"

namespace {

using fixture::Shims;
using fixture::StateCalls;
using fixture::Vertex;

using CardEntries = Shims;

TEST_F(CardEntries, BlendFactorsToTheDriversAlphaState) {
  struct Case {
    int32_t src, dst;
    StateCalls expected;
  };
  const Case cases[] = {
      {1, 5, {{104, 0}}}, {1, 4, {{104, 1}}}, {0, 5, {{104, 2}}}, {2, 0, {{104, 3}}},
      {3, 3, {}},         {5, 1, {}},         {1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << "," << c.dst);
    driver.clear();
    Patch_GrAlphaBlendFunction(c.src, c.dst, 7, 9);  // the alpha factors do not count
    EXPECT_EQ(states(), c.expected);
  }
}

TEST_F(CardEntries, ChromaKeyFollowsTheDriversVersionAndTransparency) {
  struct Case {
    bool getstate;
    uint32_t version;
    intptr_t current;  // the driver's transparency before
    int32_t mode;
    intptr_t value;
  };
  const Case cases[] = {
      {true, 115, 2, 0, 2},  {true, 115, 2, 1, 3},  {true, 115, 5, 1, 3},  {true, 115, -1, 0, 2},  // unsigned
      {true, 107, 1, 1, 1},  {true, 115, 1, 0, 0},  {true, 115, 0, 9, 1},  {true, 104, 3, 1, 1},
      {true, 104, 3, 0, 2},  {true, 104, 0, 0, 0},  {true, 104, 0, 1, 1},  {false, 115, 0, 1, 3},
      {false, 115, 0, 0, 2}, {false, 104, 0, 1, 1}, {false, 104, 0, 0, 2},
  };
  const BraxelGetStateFn getstate = Compat_gDriver.getstate;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.getstate << " v" << c.version << " current " << c.current << " mode "
                                    << c.mode);
    Compat_gDriver.getstate = c.getstate ? getstate : nullptr;
    Compat_gAbilities.apiversion = c.version;
    driver.clear();
    Compat_SetDriverState(BRAXEL_TRANSPARENCY, c.current);
    Patch_GrChromakeyMode(c.mode);
    EXPECT_EQ(states(), (StateCalls{{10, c.current}, {10, c.value}}));
  }
  Compat_gDriver.getstate = getstate;
  driver.clear();
  Patch_GrChromakeyValue(0x00FF00FF);
  EXPECT_EQ(states(), (StateCalls{{12, 0x00FF00FF}}));
}

TEST_F(CardEntries, ClampModesSwapWrapAndClamp) {
  struct Case {
    int32_t s, t;
    StateCalls expected;
  };
  const Case cases[] = {
      {0, 0, {{13, 1}}},          {1, 1, {{13, 0}}},          {2, 2, {{13, 2}}},
      {0, 1, {{65, 1}, {66, 0}}}, {1, 0, {{65, 0}, {66, 1}}}, {1, 3, {{65, 0}, {66, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s << "," << c.t);
    driver.clear();
    Patch_GrTexClampMode(0, c.s, c.t);
    EXPECT_EQ(states(), c.expected);
  }
}

TEST_F(CardEntries, FogEntriesPerDriverKind) {
  uint8_t table[64] = {};
  const intptr_t tableptr = reinterpret_cast<intptr_t>(table);
  struct Case {
    int32_t type;
    StateCalls mode0, mode2, table;
  };
  const Case cases[] = {
      {Compat_kDriverD3D, {{21, 0}}, {{21, 1}, {21, 4}}, {{14, 500}}},
      {Compat_kDriverVoodoo, {{21, 0}}, {{21, 1}}, {{105, tableptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Compat_gSettings.DriverType = c.type;
    driver.clear();
    Patch_GrFogMode(0);
    EXPECT_EQ(states(), c.mode0);
    driver.clear();
    Patch_GrFogMode(2);
    EXPECT_EQ(states(), c.mode2);
    EXPECT_EQ(Compat_gRender.fogmode, 2);
    int32_t word = 500;
    std::memcpy(table, &word, sizeof word);
    driver.clear();
    Patch_GrFogTable(table);
    EXPECT_EQ(states(), c.table);
    EXPECT_EQ(Compat_gRender.fogtable, table);
    driver.clear();
    Patch_GrFogColorValue(0x80102030);
    EXPECT_EQ(states(), (StateCalls{{15, 0x80102030}}));
    EXPECT_EQ(Compat_gRender.fogcolour, 0x80102030u);
  }
}

TEST_F(CardEntries, FogOffSilencesEveryFogEntry) {
  Compat_gSettings.Fog = 0;
  uint8_t table[64];
  std::memset(table, 0xAB, sizeof table);
  Patch_GrFogColorValue(0xFF00FF00);
  Patch_GrFogMode(2);
  Patch_GrFogTable(table);
  Patch_GuFogGenerateExp(table, 0.01f);
  EXPECT_EQ(ops(), "");
  for (uint8_t b : table) EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(Compat_gRender.fogmode, 0);
  EXPECT_EQ(Compat_gRender.fogcolour, 0u);
  EXPECT_EQ(Compat_gRender.fogtable, nullptr);
  // The game's own fog keys are absorbed too; the rest still pass.
  EXPECT_EQ(Patch_SetState(13, 2), 1);
  EXPECT_EQ(Patch_SetState(14, 5), 1);
  EXPECT_EQ(Patch_SetState(6, 1), 1);
  EXPECT_EQ(states(), (StateCalls{{5, 1}}));
}

TEST_F(CardEntries, ExponentialFogAsADensityOrATable) {
  // Other drivers: the first word becomes 1 / density, rounded half up.
  struct Case {
    float density;
    int32_t word;
  };
  const Case cases[] = {{0.002f, 500}, {0.028f, 36}, {0.25f, 4}, {0.4f, 2}, {3.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.density);
    uint8_t table[64] = {};
    Patch_GuFogGenerateExp(table, c.density);
    int32_t word;
    std::memcpy(&word, table, sizeof word);
    EXPECT_EQ(word, c.word);
    for (int i = 4; i < 64; i++) EXPECT_EQ(table[i], 0) << i;
  }
  EXPECT_EQ(ops(), "");

  // A density of nothing (or not a number) leaves the table alone.
  for (float bad : {0.0f, -0.01f, std::nanf("")}) {
    uint8_t table[64];
    std::memset(table, 0x5A, sizeof table);
    Patch_GuFogGenerateExp(table, bad);
    for (uint8_t b : table) EXPECT_EQ(b, 0x5A);
  }

  // The card's own driver: a table rising from 255 (1 - e^-d) / (1 -
  // e^(-52428.8 d)) at entry 0 to 255 at the far end.
  Compat_gSettings.DriverType = Compat_kDriverVoodoo;
  uint8_t table[64] = {};
  Patch_GuFogGenerateExp(table, 0.05f);
  EXPECT_EQ(table[0], 12);   // 12.44
  EXPECT_EQ(table[20], 203);  // depth 32: 255 (1 - e^-1.6) = 203.5
  EXPECT_EQ(table[63], 255);
  for (int i = 1; i < 64; i++) EXPECT_GE(table[i], table[i - 1]) << i;
  EXPECT_EQ(Compat_FogTableDepth(0), 1.0f);
  EXPECT_EQ(Compat_FogTableDepth(63), 52428.80078125f);
  EXPECT_EQ(ops(), "");
}

TEST_F(CardEntries, ClassicSkyGetsAFoggedBackground) {
  Compat_gSettings.ClassicTextures = 1;
  hooks.tracknumber = 1;
  uint8_t table[64] = {};
  Patch_GuFogGenerateExp(table, 0.002f);
  Patch_GrFogTable(table);
  Patch_GrFogMode(2);
  Patch_GrFogColorValue(0xFF806040);
  Patch_SetState(4, 0x40203010);
  BraxelVertex v[3] = {Vertex(0, 0), Vertex(1, 0), Vertex(0, 1)};

  // A scaled view: d / w = 0.002 / 0.01 and t = e^-0.2 = 0.81873; each
  // channel is f - (f - b) t: 128 - 96 t = 49.4, 96 - 48 t = 56.7, 64 - 48 t
  // = 24.7; the background's alpha byte stays.
  Patch_Clip(0, 0, 640, 480);
  Patch_DrawTriFixedW(&v[0], &v[1], &v[2]);
  driver.clear();
  EXPECT_EQ(Patch_ClearWindow(), 1);
  EXPECT_EQ(ops(), "setstate;clearwindow;");
  EXPECT_EQ(states(), (StateCalls{{3, 0x40313818}}));
  // Nothing changed: the colour stands.
  Patch_DrawTriFixedW(&v[0], &v[1], &v[2]);
  driver.clear();
  Patch_ClearWindow();
  EXPECT_EQ(ops(), "clearwindow;");

  // The rear panel on track 0 with a denser table (w = 0.3, t = e^(-0.05 /
  // 0.3) = 0.84648), then the scaled view again, recomputed since the
  // panel's colour replaced its own; half the fog's alpha halves t (0.40937).
  uint8_t dense[64] = {};
  Patch_GuFogGenerateExp(dense, 0.05f);
  Patch_GrFogTable(dense);
  hooks.tracknumber = 0;
  Patch_ClipRearPanel(0, 0, 0, 0);
  Patch_DrawTriFixedW(&v[0], &v[1], &v[2]);
  driver.clear();
  Patch_ClearWindow();
  EXPECT_EQ(states(), (StateCalls{{3, 0x402E3717}}));  // 46.7, 55.4, 23.4
  hooks.tracknumber = 1;
  Patch_GrFogTable(table);
  Patch_Clip(0, 0, 640, 480);
  Patch_DrawTriFixedW(&v[0], &v[1], &v[2]);
  driver.clear();
  Patch_ClearWindow();
  EXPECT_EQ(states(), (StateCalls{{3, 0x40313818}}));
  Patch_GrFogColorValue(0x80806040);
  Patch_DrawTriFixedW(&v[0], &v[1], &v[2]);
  driver.clear();
  Patch_ClearWindow();
  EXPECT_EQ(states(), (StateCalls{{3, 0x40584C2C}}));  // 88.7, 76.4, 44.4

  // A quad mesh's clear (the front end) gives the game's background back,
  // once.
  Patch_DrawQuadMesh(0, v, nullptr);
  driver.clear();
  Patch_ClearWindow();
  Patch_ClearWindow();
  EXPECT_EQ(states(), (StateCalls{{3, 0x40203010}}));
  EXPECT_EQ(ops(), "setstate;clearwindow;clearwindow;");
  // Without classic textures the clear is the driver's alone.
  Compat_gSettings.ClassicTextures = 0;
  Patch_Clip(0, 0, 640, 480);
  Patch_DrawTriFixedW(&v[0], &v[1], &v[2]);
  driver.clear();
  Patch_ClearWindow();
  EXPECT_EQ(ops(), "clearwindow;");
}

}  // namespace
