// The shims between the game and the driver, seen from the recording test
// driver: each game state as the driver receives it, the depth the driver's
// buffer gets, 640x480 draws and clips scaled to the mode, the quad meshes
// as quads, the paletted textures emulated and the texture-code hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/compat/shimfixture.h"

namespace {

using fixture::Shims;
using fixture::StateCalls;
using fixture::Vertex;

// The state value travels in an intptr_t, so a float goes across as its bit pattern, copied with
// memcpy rather than converted: 0.0f becomes 0 and -1.0f becomes 0xBF800000. The tests here call
// the Patch_ entries as the game would, then read what the driver recorded since the last clear.
intptr_t floatbits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return static_cast<intptr_t>(b);
}

// The driver numbers some states differently: 3 becomes 7, 4 becomes 3 and 13 becomes 21, while 1,
// 101 and 0x20007 pass as they are. An absorbed state still returns 1 to the game.
TEST_F(Shims, EachGameStateReachesTheDriverAsItsKeyAndValue) {
  enum Need { kAny, kFogOff, kFilteringOff };
  struct Case {
    int32_t key;
    intptr_t value;
    Need need;
    StateCalls expected;  // empty: absorbed
  };
  const Case cases[] = {
      {1, 0, kAny, {{1, 0}}},  // no texture
      {2, 1, kAny, {{2, 1}}},
      {3, 1, kAny, {{7, 1}}},
      {3, 1, kFilteringOff, {}},
      {4, 0x11223344, kAny, {{3, 0x11223344}}},
      {6, 1, kAny, {{5, 1}}},
      {8, 2, kAny, {{10, 2}}},
      {13, 2, kAny, {{21, 2}}},
      {13, 2, kFogOff, {}},
      {14, 0x00C0B0A0, kAny, {{15, 0x00C0B0A0}}},
      {14, 0x00C0B0A0, kFogOff, {}},
      {15, 1, kAny, {{13, 1}}},
      {18, 1, kAny, {{18, 1}}},
      {101, 9, kAny, {{101, 9}}},
      {102, 1234, kAny, {{102, 1234}}},  // depth mode 0: passed on
      {0x20007, 3, kAny, {{0x20007, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " need " << c.need);
    Compat_gSettings.Fog = c.need != kFogOff;
    Compat_gSettings.Filtering = c.need != kFilteringOff;
    driver.clear();
    EXPECT_EQ(Patch_SetState(c.key, c.value), 1);
    EXPECT_EQ(states(), c.expected);
    EXPECT_EQ(ops(), std::string(c.expected.empty() ? "" : "setstate;"));
  }
  // The colours the fog emulation works from.
  EXPECT_EQ(Compat_gRender.background, 0x11223344u);
  EXPECT_EQ(Compat_gRender.fogmode, 2);
  EXPECT_EQ(Compat_gRender.fogcolour, 0x00C0B0A0u);
}

// One game state becomes three driver states, in this order: 4, 40 and 57. Value 2 gives mode 2 on
// the Voodoo type but 1 on D3D, and 7 gives 1.
TEST_F(Shims, DepthStateSetsBufferCompareAndWrite) {
  struct Case {
    intptr_t value;
    int32_t drivertype;
    StateCalls expected;
    int32_t depthmode;
  };
  // The order of the rows matters: the last one turns depth off and expects the mode of 1 left by
  // the row before it.
  const Case cases[] = {
      {1, Compat_kDriverD3D, {{4, 1}, {40, 3}, {57, 1}}, 1},
      {2, Compat_kDriverD3D, {{4, 1}, {40, 3}, {57, 1}}, 1},
      {2, Compat_kDriverVoodoo, {{4, 2}, {40, 3}, {57, 1}}, 2},
      {7, Compat_kDriverVoodoo, {{4, 1}, {40, 3}, {57, 1}}, 1},
      {0, Compat_kDriverD3D, {{4, 0}, {40, 7}, {57, 0}}, 1},  // the mode is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " type " << c.drivertype);
    Compat_gSettings.DriverType = c.drivertype;
    driver.clear();
    EXPECT_EQ(Patch_SetState(10, c.value), 1);
    EXPECT_EQ(states(), c.expected);
    EXPECT_EQ(Compat_gRender.depthmode, c.depthmode);
  }
  Compat_ResetRenderState();
  EXPECT_EQ(Compat_gRender.depthmode, 0);
}

TEST_F(Shims, DepthBiasInDepthModeOneMovesLaterDepths) {
  Patch_SetState(10, 1);
  // The float is turned into an integer, held to the 32-bit range, and shifted right by 16. That
  // is why 3 x 65536 + 0.75 gives 3, -1.0 gives -1 rather than 0, and 1e20 gives 32767. Five of
  // the results are then replaced by larger steps, such as -37 by -250; -5, 3 and 0 are used as
  // they come.
  struct Case {
    float value;
    int32_t bias;
  };
  const Case cases[] = {
      {-37.0f * 65536, -250},   {-16.0f * 65536, -500}, {-120.0f * 65536, -600}, {-240.0f * 65536, -1200},
      {-256.0f * 65536, -2000}, {-5.0f * 65536, -5},    {3.0f * 65536 + 0.75f, 3}, {-1.0f, -1},
      {0.0f, 0},                {1e20f, INT32_MAX >> 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    driver.clear();
    EXPECT_EQ(Patch_SetState(102, floatbits(c.value)), 1);
    EXPECT_EQ(ops(), "");
    EXPECT_EQ(Compat_gRender.depthbias, c.bias);
  }

  // z = bias x oow x 1.6937514519671515e-05 + (1 - oow) x 0.5555556.
  BraxelVertex a = Vertex(10, 10, 0.5f), b = Vertex(20, 10, 0.5f), c = Vertex(10, 20, 1.0f);
  Patch_SetState(102, floatbits(0.0f));
  Patch_DrawTri(&a, &b, &c);
  EXPECT_FLOAT_EQ(a.z, 0.2777778f);
  EXPECT_FLOAT_EQ(c.z, 0.0f);
  // -37 stands for a bias of -250. At oow 0.5 that adds -250 x 0.5 x 0.0000169375 = -0.0021172 to
  // 0.2777778, giving 0.2756606; at oow 1 the second term is zero and -0.0042344 is left.
  Patch_SetState(102, floatbits(-37.0f * 65536));
  driver.clear();
  // The first draw has already overwritten z in these vertices. Drawing them again works because
  // the new z comes from oow and the bias, not from the old z.
  Patch_DrawTri(&a, &b, &c);
  EXPECT_NEAR(a.z, 0.27566060f, 1e-7);
  EXPECT_NEAR(c.z, -0.0042343786f, 1e-9);
  ASSERT_EQ(named("drawtri").size(), 1u);
  EXPECT_NEAR(named("drawtri")[0].v[1].z, 0.27566060f, 1e-7);
  // A line (copied, scaled) gets the same depth.
  BraxelVertex l0 = Vertex(1, 1, 0.5f), l1 = Vertex(2, 2, 1.0f);
  Patch_DrawLine(&l0, &l1);
  EXPECT_NEAR(named("drawline")[0].v[0].z, 0.27566060f, 1e-7);
  EXPECT_EQ(l0.z, 0.25f);

  // Depth off: the bias goes to the driver and depths stay as given.
  Patch_SetState(10, 0);
  // Turning depth off keeps the mode at 1, so without this reset the next bias would still stay in
  // the module.
  Compat_ResetRenderState();
  driver.clear();
  Patch_SetState(102, 77);
  EXPECT_EQ(states(), (StateCalls{{102, 77}}));
  BraxelVertex d = Vertex(1, 1, 0.5f), e = d, f = d;
  Patch_DrawTri(&d, &e, &f);
  EXPECT_EQ(named("drawtri")[0].v[0].z, 0.25f);
}

// Whitening fills the colour bits and keeps the top byte: 0x80405060 becomes 0x80FFFFFF.
// Untextured vertices keep their colour even with shading off.
TEST_F(Shims, ShadingOffWhitensTexturedVerticesOnly) {
  const BraxelTexture t = Patch_TAlloc(8, 8, 3, 0, 0);
  ASSERT_NE(t, 0u);
  struct Case {
    int32_t shading;
    bool textured;
    uint32_t colour;
  };
  const Case cases[] = {{0, true, 0x80FFFFFFu}, {1, true, 0x80405060u}, {0, false, 0x80405060u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shading << " " << c.textured);
    Compat_gSettings.Shading = c.shading;
    Patch_SetState(1, c.textured ? static_cast<intptr_t>(t) : 0);
    driver.clear();
    // Built anew for each case, since the shim writes the white into the caller's own vertices.
    BraxelVertex q[4] = {Vertex(0, 0), Vertex(5, 0), Vertex(5, 5), Vertex(0, 5)};
    Patch_DrawQuad(&q[0], &q[1], &q[2], &q[3]);
    ASSERT_EQ(named("drawquad").size(), 1u);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(named("drawquad")[0].v[i].colour, c.colour);
      EXPECT_EQ(q[i].colour, c.colour);  // in the caller's vertices
    }
  }
}

// Positions are multiplied by width/640 and height/480, so at 800x600 the factor is 1.25 and x 100
// lands on 125. Clip edges are whole pixels and are rounded after scaling: 3 becomes 3.75, then 4.
TEST_F(Shims, TwoDQuadsLinesAndClipsScaleToTheMode) {
  struct Case {
    int32_t width, height;
    float x, y;          // a corner in 640x480 units
    float px, py;        // on the screen
    int32_t clip[4];     // clip(2, 3, 5, 7)
  };
  const Case cases[] = {
      {640, 480, 100, 50, 100, 50, {2, 3, 5, 7}},
      {800, 600, 100, 50, 125, 62.5f, {3, 4, 6, 9}},         // 2.5, 3.75, 6.25, 8.75
      {1024, 768, 100, 50, 160, 80, {3, 5, 8, 11}},          // 3.2, 4.8, 8, 11.2
      {1920, 1080, 100, 50, 300, 112.5f, {6, 7, 15, 16}},    // 6, 6.75, 15, 15.75
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    mode(c.width, c.height);
    driver.clear();
    BraxelVertex q[4] = {Vertex(c.x, c.y), Vertex(2 * c.x, c.y), Vertex(2 * c.x, 2 * c.y), Vertex(c.x, 2 * c.y)};
    EXPECT_EQ(Patch_Draw2DQuad(&q[0], &q[1], &q[2], &q[3]), 1);
    EXPECT_EQ(q[1].x, 2 * c.x);  // the caller's vertices stay in 640x480 units
    BraxelVertex l[2] = {Vertex(c.x, c.y), Vertex(0, 0)};
    EXPECT_EQ(Patch_DrawLine(&l[0], &l[1]), 1);
    EXPECT_EQ(Patch_Clip(2, 3, 5, 7), 1);
    ASSERT_EQ(ops(), "drawquad;drawline;clip;");
    const FakeCall quad = named("drawquad")[0];
    EXPECT_FLOAT_EQ(quad.v[0].x, c.px);
    EXPECT_FLOAT_EQ(quad.v[0].y, c.py);
    EXPECT_FLOAT_EQ(quad.v[2].x, 2 * c.px);
    EXPECT_FLOAT_EQ(quad.v[2].y, 2 * c.py);
    EXPECT_FLOAT_EQ(named("drawline")[0].v[0].x, c.px);
    EXPECT_FLOAT_EQ(named("drawline")[0].v[0].y, c.py);
    const FakeCall clip = named("clip")[0];
    for (int i = 0; i < 4; i++) EXPECT_EQ(clip.arg[i], c.clip[i]) << i;
    EXPECT_EQ(Compat_gRender.clipkind, Compat_kClipScaled);
  }
  // Half a pixel rounds up: 1 x 1.5 is 2.
  Compat_gDisplay.scalex = Compat_gDisplay.scaley = 1.5f;
  driver.clear();
  // Halves go up, toward plus infinity, also below zero: -1.5 becomes -1, not -2.
  Patch_Clip(1, 3, -1, 0);
  const FakeCall clip = named("clip")[0];
  EXPECT_EQ(clip.arg[0], 2);
  EXPECT_EQ(clip.arg[1], 5);  // 4.5
  EXPECT_EQ(clip.arg[2], -1);  // -1.5
  EXPECT_EQ(clip.arg[3], 0);
}

TEST_F(Shims, TheRearPanelClipIsTheModesPanel) {
  // The panel gives a corner and a size, and the clip wants two corners: 700 + 190 = 890 and 50 +
  // 90 = 140. The four arguments of the call and the panel's last two numbers do not enter into
  // it.
  Compat_gDisplay.panel = CompatRearPanel{700, 50, 190, 90, -14, 7};
  EXPECT_EQ(Patch_ClipRearPanel(1, 2, 3, 4), 1);
  ASSERT_EQ(named("clip").size(), 1u);
  const FakeCall c = named("clip")[0];
  EXPECT_EQ((std::vector<intptr_t>{c.arg[0], c.arg[1], c.arg[2], c.arg[3]}), (std::vector<intptr_t>{700, 50, 890, 140}));
  EXPECT_EQ(Compat_gRender.clipkind, Compat_kClipRearPanel);
}

TEST_F(Shims, QuadMeshesAreDrawnAsScaledQuads) {
  mode(800, 600);
  BraxelVertex v[5] = {Vertex(0, 0), Vertex(8, 0), Vertex(8, 8), Vertex(0, 8), Vertex(16, 16)};
  // Four indices make a quad. The second one runs 4, 2, 1, 0, so its first corner is vertex 4, at
  // 16 x 1.25 = 20 on the screen, and its last is vertex 0.
  const uint32_t index[8] = {0, 1, 2, 3, 4, 2, 1, 0};
  EXPECT_EQ(Patch_DrawQuadMesh(2, v, index), 0);
  EXPECT_EQ(ops(), "drawquad;drawquad;");
  EXPECT_EQ(Compat_gRender.clipkind, Compat_kClipMesh);
  std::vector<FakeCall> q = named("drawquad");
  EXPECT_FLOAT_EQ(q[0].v[1].x, 10);
  EXPECT_FLOAT_EQ(q[0].v[2].y, 10);
  EXPECT_FLOAT_EQ(q[1].v[0].x, 20);
  EXPECT_FLOAT_EQ(q[1].v[0].y, 20);
  EXPECT_FLOAT_EQ(q[1].v[3].x, 0);

  // The front end's form flushes after the quads and gives the flush's result.
  driver.clear();
  EXPECT_EQ(Patch_DrawQuadMeshAsQuads(1, v, nullptr), 1);  // no index list: consecutive vertices
  EXPECT_EQ(ops(), "drawquad;flushwindow;");
  EXPECT_FLOAT_EQ(named("drawquad")[0].v[3].y, 10);
}

// One null vertex is enough to drop the draw and return 0. A negative mesh count acts as zero
// quads, and in the form that flushes, the flush still happens.
TEST_F(Shims, NullVerticesAndNegativeCountsDrawNothing) {
  BraxelVertex v[4] = {Vertex(0, 0), Vertex(1, 0), Vertex(1, 1), Vertex(0, 1)};
  EXPECT_EQ(Patch_DrawLine(&v[0], nullptr), 0);
  EXPECT_EQ(Patch_DrawTri(nullptr, &v[1], &v[2]), 0);
  EXPECT_EQ(Patch_DrawQuad(&v[0], &v[1], nullptr, &v[3]), 0);
  EXPECT_EQ(Patch_Draw2DQuad(&v[0], &v[1], &v[2], nullptr), 0);
  EXPECT_EQ(Patch_DrawTriFixedW(&v[0], nullptr, &v[2]), 0);
  EXPECT_EQ(Patch_DrawQuadFixedW(&v[0], &v[1], &v[2], nullptr), 0);
  EXPECT_EQ(Patch_DrawQuadMesh(-3, v, nullptr), 0);
  EXPECT_EQ(Patch_DrawQuadMesh(2, nullptr, nullptr), 0);
  EXPECT_EQ(Patch_DrawQuadMeshAsQuads(-1, v, nullptr), 1);  // the flush only
  EXPECT_EQ(ops(), "flushwindow;");
}

TEST_F(Shims, SkyDrawsTakeTheFixedDepthOfTheTrack) {
  // Depth mode 1 is needed here: with mode 0 the z would pass through unchanged and the fixed oow
  // could not be seen in it.
  Patch_SetState(10, 1);
  struct Case {
    int32_t track;
    float oow;
    float z;  // (1 - oow) x 0.5555556 with no bias
  };
  const Case cases[] = {{3, 0.01f, 0.55000001f}, {0, 0.3f, 0.38888893f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    // The shim reads the track through Compat_gGameHooks, which the fixture points at this record.
    // Track 3 gives oow 0.01 and z 0.99 x 0.5555556 = 0.55; track 0 gives 0.3 and 0.3888889.
    hooks.tracknumber = c.track;
    driver.clear();
    BraxelVertex v[4] = {Vertex(0, 0), Vertex(1, 0), Vertex(1, 1), Vertex(0, 1)};
    EXPECT_EQ(Patch_DrawTriFixedW(&v[0], &v[1], &v[2]), 1);
    EXPECT_EQ(Patch_DrawQuadFixedW(&v[0], &v[1], &v[2], &v[3]), 1);
    ASSERT_EQ(ops(), "drawtri;drawquad;");
    for (const FakeCall& call : calls())
      for (int i = 0; i < call.vertices; i++) {
        EXPECT_EQ(call.v[i].oow, c.oow);
        EXPECT_NEAR(call.v[i].z, c.z, 1e-7);
        EXPECT_EQ(call.v[i].x, v[i].x);  // already in screen pixels
      }
    EXPECT_EQ(v[0].oow, 1.0f);
  }
}

// An 8-bit texture on a driver without paletted textures: texels kept in
// the module, one 32-bit expansion per palette.
class Paletted : public Shims {
 protected:
  void SetUp() override {
    Shims::SetUp();
    for (int i = 0; i < 256; i++) {
      // The index sits in the lowest byte in a and in the third byte in b, so a recorded texel
      // tells both its palette and its index: 7 is 0xFF000007 through a and 0xFF070000 through b.
      a[i] = 0xFF000000u | static_cast<uint32_t>(i);
      b[i] = 0xFF000000u | static_cast<uint32_t>(i) << 16;
    }
    for (int i = 0; i < 16; i++) texels[i] = static_cast<uint8_t>(i + 7);
  }
  void draw() {
    BraxelVertex v[3] = {Vertex(0, 0), Vertex(1, 0), Vertex(0, 1)};
    Patch_DrawTri(&v[0], &v[1], &v[2]);
  }
  uint32_t a[256], b[256];
  uint8_t texels[32] = {};  // room for a 4x4 texture with its mip levels
};

// The module waits for a draw because the texels have no colours until a palette is chosen. The
// first draw with a palette creates, fills and selects a 32-bit texture; a later draw with the
// same palette and texels only selects it, or just draws if it is selected already.
TEST_F(Paletted, TwoPalettesAlternatingBuildTwoExpansionsOnce) {
  const BraxelTexture t = Patch_TAlloc(4, 4, 2, 4, 0);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(Patch_TUpdate(t, texels, nullptr), t);
  EXPECT_EQ(ops(), "");  // the driver sees nothing of the 8-bit texture
  EXPECT_EQ(Patch_SetState(1, static_cast<intptr_t>(t)), 1);
  EXPECT_EQ(ops(), "");

  const BraxelTexture ea = FakeDriver_kFirstTexture, eb = FakeDriver_kFirstTexture + FakeDriver_kTextureStep;
  Patch_TUpdate(0, nullptr, a);
  draw();
  EXPECT_EQ(ops(), "talloc;tupdate;setstate;drawtri;");
  std::vector<FakeCall> c = calls();
  EXPECT_EQ((std::vector<intptr_t>{c[0].arg[0], c[0].arg[1], c[0].arg[2], c[0].arg[3], c[0].arg[4]}),
            (std::vector<intptr_t>{4, 4, 6, 0, 0}));
  EXPECT_EQ(c[1].arg[0], static_cast<intptr_t>(ea));
  EXPECT_EQ(c[1].arg[1], static_cast<intptr_t>(a[7]));  // the first texel through palette a
  EXPECT_EQ(c[1].arg[2], -1);                           // no palette
  EXPECT_EQ(c[2].arg[0], BRAXEL_TEXTURE);
  EXPECT_EQ(c[2].arg[1], static_cast<intptr_t>(ea));
  draw();
  EXPECT_EQ(ops(), "talloc;tupdate;setstate;drawtri;drawtri;");  // already selected

  Patch_TUpdate(0, nullptr, b);
  draw();
  EXPECT_EQ(ops(), "talloc;tupdate;setstate;drawtri;drawtri;talloc;tupdate;setstate;drawtri;");
  EXPECT_EQ(named("tupdate")[1].arg[0], static_cast<intptr_t>(eb));
  EXPECT_EQ(named("tupdate")[1].arg[1], static_cast<intptr_t>(b[7]));
  for (int round = 0; round < 3; round++) {
    driver.clear();
    Patch_TUpdate(0, nullptr, a);
    draw();
    Patch_TUpdate(0, nullptr, b);
    draw();
    EXPECT_EQ(states(), (StateCalls{{BRAXEL_TEXTURE, ea}, {BRAXEL_TEXTURE, eb}}));
    EXPECT_EQ(ops(), "setstate;drawtri;setstate;drawtri;");
  }

  // New texels: each expansion is rebuilt once, when next drawn.
  texels[0] = 200;
  Patch_TUpdate(t, texels, nullptr);
  driver.clear();
  // Palette b is still current from the last round, so its expansion is rebuilt first, and a's
  // when a returns. No talloc follows: the driver textures are reused.
  draw();
  draw();
  Patch_TUpdate(0, nullptr, a);
  draw();
  EXPECT_EQ(ops(), "tupdate;setstate;drawtri;drawtri;tupdate;setstate;drawtri;");
  EXPECT_EQ(named("tupdate")[0].arg[1], static_cast<intptr_t>(b[200]));
  EXPECT_EQ(named("tupdate")[1].arg[1], static_cast<intptr_t>(a[200]));
}

TEST_F(Paletted, AnotherTextureBetweenDrawsIsReselectedAfter) {
  const BraxelTexture car = Patch_TAlloc(4, 4, 2, 4, 0);
  const BraxelTexture track = Patch_TAlloc(4, 4, 3, 0, 0);  // the driver's own
  Patch_TUpdate(car, texels, nullptr);
  Patch_TUpdate(0, nullptr, a);
  Patch_SetState(1, static_cast<intptr_t>(car));
  draw();
  driver.clear();
  Patch_SetState(1, static_cast<intptr_t>(track));
  draw();
  Patch_SetState(1, static_cast<intptr_t>(car));
  draw();
  // The driver hands out handles in the order of its own allocations. The car was allocated first
  // but reached the driver only at its first draw, after the track, so it has the second handle.
  const intptr_t trackdriver = FakeDriver_kFirstTexture, cardriver = FakeDriver_kFirstTexture + FakeDriver_kTextureStep;
  EXPECT_EQ(states(), (StateCalls{{BRAXEL_TEXTURE, trackdriver}, {BRAXEL_TEXTURE, cardriver}}));
  // Through settexture as well.
  driver.clear();
  Patch_SetTexture(track);
  draw();
  Patch_SetTexture(car);
  draw();
  EXPECT_EQ(ops(), "settexture;drawtri;setstate;drawtri;");
}

TEST_F(Paletted, ADriverWithPalettesGetsTheTextureAndThePalette) {
  Compat_gAbilities.paletted = 1;
  Compat_gAbilities.palettekind4 = 1;
  const BraxelTexture t = Patch_TAlloc(4, 4, 2, 4, 0);
  EXPECT_EQ(ops(), "talloc;");
  Patch_TUpdate(t, texels, nullptr);
  Patch_TUpdate(0, nullptr, a);
  draw();
  EXPECT_EQ(ops(), "talloc;tupdate;tupdate;drawtri;");
  std::vector<FakeCall> u = named("tupdate");
  EXPECT_EQ(u[0].arg[0], FakeDriver_kFirstTexture);
  EXPECT_EQ(u[1].arg[0], 0);
  EXPECT_EQ(u[1].arg[1], -1);
  EXPECT_EQ(u[1].arg[2], static_cast<intptr_t>(a[0]));
  // Palette kind 4 missing: kept in the module after all.
  Compat_gAbilities.palettekind4 = 0;
  driver.clear();
  EXPECT_NE(Patch_TAlloc(4, 4, 2, 4, 0), 0u);
  EXPECT_NE(Patch_TAlloc(4, 4, 2, 1, 0), 0u);  // other kinds the driver takes
  EXPECT_EQ(ops(), "talloc;");
  EXPECT_EQ(named("talloc")[0].arg[3], 1);
}

TEST_F(Paletted, ResetFreesEveryTextureAndForgetsThem) {
  // Textures with CPU copies and expansions; the leak checker sees any
  // left behind.
  BraxelTexture t[3];
  for (BraxelTexture& x : t) {
    x = Patch_TAlloc(4, 4, 2, 4, 1);
    Patch_TUpdate(x, texels, nullptr);
    Patch_SetState(1, static_cast<intptr_t>(x));
    Patch_TUpdate(0, nullptr, a);
    draw();
    Patch_TUpdate(0, nullptr, b);
    draw();
  }
  driver.clear();
  EXPECT_EQ(Patch_TReset(), 1);
  // One treset covers the driver's side, with no call per texture. The module also has to drop its
  // selection, which would otherwise point at a freed record.
  EXPECT_EQ(ops(), "treset;");
  EXPECT_EQ(Compat_gRender.texture, nullptr);
  EXPECT_EQ(Compat_gRender.palette, nullptr);
  // An old handle is no longer taken for one of the module's.
  driver.clear();
  Patch_SetState(1, static_cast<intptr_t>(t[0]));
  EXPECT_EQ(states(), (StateCalls{{BRAXEL_TEXTURE, static_cast<intptr_t>(t[0])}}));
  draw();
  EXPECT_EQ(ops(), "setstate;drawtri;");
}

TEST_F(Shims, TexelBytesAndSizesThatDoNotFitAreRefused) {
  struct Case {
    uint32_t width, height, levels;
    bool fits;
    uint32_t bytes;
  };
  // One byte a texel, summed over the levels while the sides halve, down to 1x1: 4x4 with two more
  // levels is 16 + 4 + 1 = 21, and 0xFFFF levels on 8x8 stop after four sizes, at 85. The limit
  // allows for four bytes a texel, so 16384 squared passes and 32768 squared, 4 x 2^30 = 2^32,
  // does not.
  const Case cases[] = {
      {4, 4, 0, true, 16},
      {4, 4, 2, true, 16 + 4 + 1},
      {256, 256, 0x20008, true, 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 1},  // stage bits ignored
      {8, 8, 0xFFFF, true, 64 + 16 + 4 + 1},
      {16384, 16384, 0, true, 0x10000000},
      {32768, 32768, 0, false, 0},  // four bytes a texel would not fit
      {0xFFFFFFFF, 0xFFFFFFFF, 0, false, 0},
      {0, 9, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.levels);
    uint32_t bytes = 7;
    EXPECT_EQ(Compat_TexelBytes(c.width, c.height, c.levels, &bytes), c.fits);
    if (c.fits) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
  EXPECT_EQ(Patch_TAlloc(65536, 65536, 2, 4, 0), 0u);
  EXPECT_EQ(Patch_TAlloc(-1, 4, 3, 0, 0), 0u);
  EXPECT_EQ(ops(), "");
}

TEST(TextureHooks, TextureSizeWithinTheDriversLimits) {
  struct Case {
    int32_t override, width, height;
    uint32_t max, min;
    int32_t size;
  };
  // The larger side is rounded up to a power of two and held to 1024 and to the driver's maximum,
  // where 0 means no maximum: 4000 gives 1024 even with 2048 allowed. The result is at least 2; a
  // minimum of 8 or 256 raises it, while 3 and 4 leave the 2. A non-zero override wins outright.
  // Sides count by their low 16 bits, so 0x10020 is 32.
  const Case cases[] = {
      {0, 300, 20, 1024, 0, 512}, {0, 300, 20, 0, 0, 512},   {0, 300, 20, 256, 0, 256}, {0, 20, 300, 256, 1, 256},
      {0, 1, 1, 0, 0, 2},         {0, 1, 1, 0, 4, 2},        {0, 1, 1, 0, 8, 8},        {0, 1, 1, 0, 3, 2},
      {0, 512, 1, 0, 0, 512},     {0, 513, 1, 0, 0, 1024},   {0, 4000, 9, 0, 0, 1024},  {0, 4000, 9, 2048, 0, 1024},
      {0, 100, 3, 0, 256, 256},   {64, 300, 20, 1024, 0, 64}, {0, 0x10020, 2, 0, 0, 32},  // 16-bit sides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " max " << c.max << " min " << c.min);
    Compat_gAbilities.texturemax = c.max;
    Compat_gAbilities.texturemin = c.min;
    EXPECT_EQ(Patch_TextureSize(c.override, c.width, c.height), c.size);
  }
  // There is no fixture to restore the abilities, and they are shared by the whole program, so
  // they are cleared by hand.
  Compat_gAbilities = CompatDriverAbilities{};
}

TEST(TextureHooks, PaletteEntryTo1555) {
  uint8_t palette[256 * 3] = {};
  const uint8_t entries[][3] = {{255, 0, 0}, {8, 8, 8}, {7, 200, 100}};
  for (int i = 0; i < 3; i++) std::memcpy(palette + 3 * (i + 1), entries[i], 3);
  // Entry 255 holds red, so its result of 0 comes from the index and not from the colour.
  std::memcpy(palette + 3 * 255, entries[0], 3);
  EXPECT_EQ(Patch_PaletteEntryTo1555(palette, 0), 0x8000);
  EXPECT_EQ(Patch_PaletteEntryTo1555(palette, 1), 0x8000 | 31 << 10);
  EXPECT_EQ(Patch_PaletteEntryTo1555(palette, 2), 0x8000 | 1 << 10 | 1 << 5 | 1);
  // Each channel keeps its top five bits: 7 / 8 = 0, 200 / 8 = 25 and 100 / 8 = 12, with the
  // 0x8000 bit set for an opaque entry.
  EXPECT_EQ(Patch_PaletteEntryTo1555(palette, 3), 0x8000 | 0 << 10 | 25 << 5 | 12);
  EXPECT_EQ(Patch_PaletteEntryTo1555(palette, 255), 0);  // transparent
}

}  // namespace
