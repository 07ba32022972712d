// Drawing through the driver: each primitive, texture format, blend
// recipe, alpha test, fog mode and depth setting read back from the target
// and compared with values worked out by hand.
#include <functional>

#include "tests/dx8/scenes.h"

using namespace dx8test;

namespace {

const Api& A() { return host().api; }

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

struct Dx8Draw : ::testing::Test {
  void SetUp() override {
    ASSERT_GT(Switch(640, 480, 32), 0);
    A().window(2);
    A().setstate(BRAXEL_CULL, 0);
  }
  // Clears, runs the draws, submits, reads back.
  Picture frame(const std::function<void()>& draws) {
    A().clearwindow();
    draws();
    A().flushwindow();
    return Read();
  }
};

}  // namespace

TEST_F(Dx8Draw, EachPrimitiveLandsOnItsPixels) {
  // Pixel centres lie at .5 in the game's coordinates.
  BraxelVertex tri[3] = {V(10, 10, kRed), V(60, 10, kRed), V(10, 60, kRed)};
  BraxelVertex square[4] = {V(0, 0, kGreen), V(50, 0, kGreen), V(0, 50, kGreen), V(50, 50, kGreen)};
  auto at = [](BraxelVertex* v, int n, float dx, float dy) {
    static BraxelVertex out[8];
    for (int i = 0; i < n; i++) out[i] = v[i], out[i].x += dx, out[i].y += dy;
    return out;
  };
  BraxelVertex fan[4] = {V(0, 0, kBlue), V(50, 0, kBlue), V(50, 50, kBlue), V(0, 50, kBlue)};
  BraxelVertex line[3] = {V(10.5f, 300.5f, kRed), V(60.5f, 300.5f, kRed), V(60.5f, 350.5f, kRed)};
  BraxelVertex pts[3] = {V(10.5f, 400.5f, kGreen), V(12.5f, 400.5f, kGreen), V(14.5f, 400.5f, kGreen)};
  Picture p = frame([&] {
    A().drawtri(&tri[0], &tri[1], &tri[2]);
    BraxelVertex* q = at(square, 4, 100, 10);
    A().drawquad(&q[0], &q[1], &q[3], &q[2]);
    A().drawtristrip(2, at(square, 4, 200, 10), nullptr);
    A().drawtristripseq(2, at(square, 4, 300, 10));
    A().drawtrifan(2, at(fan, 4, 400, 10), nullptr);
    A().drawtrifanseq(2, at(fan, 4, 500, 10));
    // Index lists of each width.
    int32_t idx4[6] = {0, 1, 3, 0, 3, 2};
    A().drawtrimesh(2, at(square, 4, 100, 100), idx4);
    A().setstate(BRAXEL_INDEXSIZE, 2);
    int16_t idx2[4] = {0, 1, 3, 2};
    A().drawquadmesh(1, at(square, 4, 200, 100), idx2);
    A().setstate(BRAXEL_INDEXSIZE, 1);
    int8_t idx1[3] = {0, 1, 2};
    A().drawtrimesh(1, at(tri, 3, 300, 100), idx1);
    A().setstate(BRAXEL_INDEXSIZE, 4);
    A().drawquadmesh(1, at(fan, 4, 400, 100), nullptr);
    BraxelVertex s0 = V(500, 100, kRed), s1 = V(550, 150, kRed);
    A().drawsprite(&s0, &s1);
    // Lines and points.
    A().drawline(&line[0], &line[1]);
    A().drawlinestrip(2, at(line, 3, 100, 0), nullptr);
    A().drawlinestripseq(2, at(line, 3, 200, 0));
    int32_t lidx[2] = {1, 2};
    A().drawlinemesh(1, at(line, 3, 300, 0), lidx);
    A().drawpoint(&pts[0]);
    A().drawpointstrip(3, at(pts, 3, 0, 10));
    int32_t pidx[2] = {0, 2};
    A().drawpointmesh(2, at(pts, 3, 0, 20), pidx);
  });
  Save(p, "primitives");
  struct Probe {
    uint32_t x, y, rgb;
  };
  const Probe probes[] = {
      // drawtri: inside where x + y < 70
      {20, 20, 0xFF0000}, {12, 55, 0xFF0000}, {40, 40, 0}, {5, 5, 0},
      // drawquad, strips, fans: the 50x50 square
      {102, 12, 0x00FF00}, {148, 58, 0x00FF00}, {152, 30, 0}, {202, 12, 0x00FF00}, {248, 58, 0x00FF00},
      {302, 58, 0x00FF00}, {348, 12, 0x00FF00}, {402, 58, 0x0000FF}, {448, 12, 0x0000FF}, {502, 58, 0x0000FF},
      {548, 12, 0x0000FF}, {552, 30, 0},
      // meshes
      {102, 102, 0x00FF00}, {148, 148, 0x00FF00}, {202, 148, 0x00FF00}, {320, 120, 0xFF0000}, {345, 145, 0},
      {448, 148, 0x0000FF}, {525, 125, 0xFF0000}, {549, 149, 0xFF0000}, {551, 125, 0},
      // lines: start pixel in, end pixel out
      {10, 300, 0xFF0000}, {59, 300, 0xFF0000}, {30, 302, 0}, {61, 300, 0}, {130, 300, 0xFF0000},
      {160, 330, 0xFF0000}, {130, 330, 0}, {230, 300, 0xFF0000}, {260, 330, 0xFF0000}, {360, 330, 0xFF0000},
      {330, 300, 0},
      // points
      {10, 400, 0x00FF00}, {11, 400, 0}, {10, 410, 0x00FF00}, {12, 410, 0x00FF00}, {14, 410, 0x00FF00},
      {13, 410, 0}, {10, 420, 0x00FF00}, {12, 420, 0}, {14, 420, 0x00FF00},
  };
  for (const Probe& q : probes) EXPECT_EQ(p.rgb(q.x, q.y), q.rgb) << q.x << "," << q.y;
}

TEST_F(Dx8Draw, EveryTextureFormatSamplesAsItsTexelsSay) {
  // The formats both drivers sample, then this driver's own.
  const TextureCase own[] = {
      {BRAXEL_kFormatX555, Words16({0x7C00, 0x03E0, 0x001F, 0x7FFF}), 0, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
      {BRAXEL_kFormatL8, {0x00, 0x40, 0x80, 0xFF}, 0, {0, 0x404040, 0x808080, 0xFFFFFF}},
      // Alpha only, over white.
      {BRAXEL_kFormatA8, {0xFF, 0x00, 0x80, 0x40}, 0xFFFFFF, {0, 0xFFFFFF, 0x7F7F7F, 0xBFBFBF}},
      {BRAXEL_kFormatA8L8, Words16({0xFF40, 0xFF80, 0x00FF, 0x80FF}), 0, {0x404040, 0x808080, 0, 0x808080}},
      {BRAXEL_kFormatA4L4, {0xF0, 0xF8, 0xFF, 0x0F}, 0, {0, 0x888888, 0xFFFFFF, 0}},
  };
  for (const TextureCase* list : {&kSharedTextureCases[0], &own[0]})
    for (int i = 0; i < 5; i++) {
      BraxelTexture t = CheckTextureCase(list[i]);
      EXPECT_EQ(A().tfree(t), 1);
    }

  // A texture with a palette of its own samples it (the shared scenes);
  // without one, a palette is refused.
  uint32_t palette[256] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456};
  uint8_t idx[4] = {0, 1, 2, 3};
  A().setstate(BRAXEL_FILTER, 0);
  Picture p;
  BraxelTexture plain = A().talloc(2, 2, BRAXEL_kFormatPal8, 0, 0);
  EXPECT_EQ(A().tupdate(plain, idx, palette), 0u);

  // Block-compressed: one 4x4 block, left half the first colour, right half
  // the second.
  if (A().about()->formats[BRAXEL_kFormatDXT1]) {
    BraxelTexture d = A().talloc(4, 4, BRAXEL_kFormatDXT1, 0, 0);
    ASSERT_NE(d, 0u);
    uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x50, 0x50, 0x50, 0x50};
    ASSERT_EQ(A().tupdate(d, block, nullptr), d);
    A().settexture(d);
    p = frame([&] { Quad(0, 0, 64, 64, 0xFFFFFFFF); });
    EXPECT_EQ(p.rgb(16, 16), 0xFF0000u);
    EXPECT_EQ(p.rgb(48, 48), 0x0000FFu);
  }
  A().settexture(0);
}

TEST_F(Dx8Draw, BlendRecipesMixSourceAndTarget) {
  // The recipes both drivers take (the key of the older API), then this
  // driver's own key for them and the separate factors.
  const BlendCase own[] = {
      {BRAXEL_ALPHA, 0, 0x706050},  // s a + d (1 - a)
      {BRAXEL_ALPHA, 1, 0x808080},  // s a + d
      {BRAXEL_ALPHA, 2, 0x102030},  // d (1 - a)
      {BRAXEL_ALPHA, 3, 0x182018},  // s d
      {BRAXEL_SRCBLEND, 0, 0xE0C0A0, BRAXEL_DESTBLEND, 0},  // one, one: s + d
  };
  for (const BlendCase& c : kSharedBlendCases) CheckBlendCase(c);
  for (const BlendCase& c : own) CheckBlendCase(c);
}

TEST_F(Dx8Draw, TheAlphaTestComparesWithItsReference) {
  A().setstate(BRAXEL_TRANSPARENCY, 0);
  // Alphas 50, 100 and 150 against reference 100, for each comparison.
  const char* expect[8] = {"---", "x--", "-x-", "xx-", "--x", "x-x", "-xx", "xxx"};
  for (int32_t cmp = 0; cmp < 8; cmp++) {
    A().setstate(BRAXEL_ALPHACMP, cmp);
    A().setstate(BRAXEL_ALPHATEST, 100);
    Picture p = frame([&] {
      Quad(0, 0, 20, 20, 0x32FFFFFF);
      Quad(20, 0, 40, 20, 0x64FFFFFF);
      Quad(40, 0, 60, 20, 0x96FFFFFF);
    });
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(p.rgb(10 + 20 * i, 10) == 0xFFFFFF, expect[cmp][i] == 'x') << "comparison " << cmp << " quad " << i;
  }
  // Off: everything passes.
  A().setstate(BRAXEL_ALPHATEST, 0);
  Picture p = frame([&] { Quad(0, 0, 20, 20, 0x00FFFFFF); });
  EXPECT_EQ(p.rgb(10, 10), 0xFFFFFFu);
}

TEST_F(Dx8Draw, FogFromTheTableAndByDistance) {
  A().setstate(BRAXEL_FOGCOLOUR, 0x0000FF);
  uint8_t flat[64], ramp[64];
  for (int i = 0; i < 64; i++) flat[i] = 0x40, ramp[i] = static_cast<uint8_t>(255 - 4 * i);
  struct Case {
    const uint8_t* table;
    int32_t mode;
    float oow;
    uint32_t expect;
  };
  // Table fog: the factor is the table entry at round(255 w / 65535); f of
  // the colour, 1 - f of the fog colour. Distance fog from start 0, end 100
  // (linear) or density 1/100 (exponential), at w = 50.
  const Case cases[] = {
      {flat, 1, 1.0f, 0x4000BF},               // f = 64/255
      {ramp, 1, 1.0f / 32767.5f, 0x7F0080},    // entry 128 = t[32] = 127
      {ramp, 1, 1.0f, 0xFF0000},               // entry 0 = 255: no fog
      {nullptr, 2, 1.0f / 50.0f, 0x800080},    // (100 - 50) / 100
      {nullptr, 4, 1.0f / 50.0f, 0x9B0064},    // e^-0.5 = 0.607
      {nullptr, 8, 1.0f / 50.0f, 0xC70038},    // e^-0.25 = 0.779
      {nullptr, 0, 1.0f / 50.0f, 0xFF0000},    // off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    A().setstate(BRAXEL_STATE_FOGZNEAR, 0);
    A().setstate(BRAXEL_FOGZFAR, 100);
    A().setstate(BRAXEL_FOGDENSITY, 100);
    A().setstate(BRAXEL_FOGMODE, 1);
    if (c.table) {
      ASSERT_EQ(A().setstate(BRAXEL_FOGTABLE, reinterpret_cast<intptr_t>(c.table)), 1);
    }
    ASSERT_EQ(A().setstate(BRAXEL_FOGMODE, c.mode), 1);
    Picture p = frame([&] { Quad(0, 0, 32, 32, kRed, 0.5f, c.oow); });
    EXPECT_LE(Distance(p.rgb(16, 16), c.expect), 2) << std::hex << p.rgb(16, 16);
    A().setstate(BRAXEL_FOGMODE, 0);
  }
  EXPECT_EQ(A().setstate(BRAXEL_FOGMODE, 3), 0);
}

TEST_F(Dx8Draw, DepthComparisonsWritesAndTheDepthBufferSwitch) {
  A().setstate(BRAXEL_TRANSPARENCY, 0);
  struct Case {
    int32_t cmp, write, buffer;
    intptr_t clear;  // float bits
    bool nearFirst;
    uint32_t expect;
  };
  const Case cases[] = {
      {3, 1, 1, 0x3F800000, false, 0xFF0000},  // less-or-equal: the near one
      {3, 1, 1, 0x3F800000, true, 0xFF0000},
      {4, 1, 1, 0x00000000, false, 0x00FF00},  // greater, cleared to 0: the far one
      {3, 0, 1, 0x3F800000, true, 0x00FF00},   // no writes: the far one passes too
      {3, 1, 0, 0x3F800000, true, 0x00FF00},   // no depth test: the last one
      {0, 1, 1, 0x3F800000, false, 0x000000},  // never
  };
  for (const Case& c : cases) {
    A().setstate(BRAXEL_DEPTHCLEAR, c.clear);
    EXPECT_EQ(NearAndFar(c.nearFirst,
                         [&] {
                           A().setstate(BRAXEL_DEPTHBUFFER, c.buffer);
                           A().setstate(BRAXEL_DEPTHCMP, c.cmp);
                           A().setstate(BRAXEL_DEPTHWRITE, c.write);
                         }),
              c.expect)
        << c.cmp * 100 + c.write * 10 + c.buffer;
  }
  A().setstate(BRAXEL_DEPTHWRITE, 1);
  A().setstate(BRAXEL_DEPTHCLEAR, 0x3F800000);
  A().setstate(BRAXEL_DEPTHBUFFER, 1);
  A().setstate(BRAXEL_DEPTHCMP, 3);
}

TEST_F(Dx8Draw, CullingDropsOneWindingInSoftwareAndOnTheDevice) {
  // (10,10) (60,10) (10,60) has a positive cross product; its mirror image
  // a negative one.
  BraxelVertex a = V(10, 10, kRed), b = V(60, 10, kRed), c = V(10, 60, kRed);
  BraxelVertex d = V(110, 10, kGreen), e = V(110, 60, kGreen), f = V(160, 10, kGreen);
  for (int32_t cull : {0, 1, 2}) {
    A().setstate(BRAXEL_CULL, cull);
    Picture p = frame([&] {
      A().drawtri(&a, &b, &c);
      A().drawtri(&d, &e, &f);
    });
    EXPECT_EQ(p.rgb(20, 20) == 0xFF0000, cull != 2) << cull;
    EXPECT_EQ(p.rgb(120, 20) == 0x00FF00, cull != 1) << cull;
  }
  // A degenerate triangle (cross product 0) is kept by 1, dropped by 2.
  BraxelVertex z0 = V(0, 0, kRed), z1 = V(10, 10, kRed), z2 = V(20, 20, kRed);
  for (int32_t cull : {1, 2}) {
    A().setstate(BRAXEL_CULL, cull);
    A().flushwindow();
    uint64_t before = DrawCalls();
    A().drawtri(&z0, &z1, &z2);
    A().flushwindow();
    EXPECT_EQ(DrawCalls() - before, cull == 1 ? 1u : 0u);
  }
}

TEST_F(Dx8Draw, ShadingFlatGouraudAndWhite) {
  A().setstate(BRAXEL_TRANSPARENCY, 0);
  BraxelVertex a = V(0, 0, kRed), b = V(90, 0, kGreen), c = V(0, 90, kBlue);
  struct Case {
    int32_t shade;
    uint32_t expect;
    int tolerance;
  };
  // At (30, 30) the three weights are 1/3 each (the centre of the
  // triangle's pixel grid).
  const Case cases[] = {{4, 0xFF0000, 0}, {0, 0xFFFFFF, 0}, {1, 0x555555, 6}};
  for (const Case& k : cases) {
    A().setstate(BRAXEL_SHADE, k.shade);
    Picture p = frame([&] { A().drawtri(&a, &b, &c); });
    EXPECT_LE(Distance(p.rgb(29, 29), k.expect), k.tolerance) << k.shade << " " << std::hex << p.rgb(29, 29);
  }
  A().setstate(BRAXEL_SHADE, 1);
}

TEST_F(Dx8Draw, TwoStagesAndTheAddressModes) {
  uint16_t red[4] = {0xF800, 0xF800, 0xF800, 0xF800}, blue[4] = {0x001F, 0x001F, 0x001F, 0x001F};
  BraxelTexture t0 = A().talloc(2, 2, BRAXEL_kFormat565, 0, 0);
  BraxelTexture t1 = A().talloc(2, 2, BRAXEL_kFormat565, 0, 1 << 16);  // binds to stage 1
  ASSERT_NE(t0, 0u);
  ASSERT_NE(t1, 0u);
  A().tupdate(t0, red, nullptr);
  A().tupdate(t1, blue, nullptr);
  A().settexture(t0);
  A().settexture(t1);
  // Recipe 1 on stage 1 adds its texture: applied, not recorded.
  EXPECT_EQ(A().setstate(BRAXEL_StateArg(BRAXEL_TEXTUREBLEND, 1), 1), 0);
  Picture p = frame([&] { Quad(0, 0, 32, 32, 0xFFFFFFFF); });
  EXPECT_EQ(p.rgb(16, 16), 0xFF00FFu);
  // Recipe 3 modulates: magenta times blue. settexture(2) clears stage 1
  // only, which then passes the magenta of stage 0.
  uint16_t magenta[4] = {0xF81F, 0xF81F, 0xF81F, 0xF81F};
  A().tupdate(t0, magenta, nullptr);
  EXPECT_EQ(A().setstate(BRAXEL_StateArg(BRAXEL_TEXTUREBLEND, 1), 3), 0);
  p = frame([&] { Quad(0, 0, 32, 32, 0xFFFFFFFF); });
  EXPECT_EQ(p.rgb(16, 16), 0x0000FFu);
  A().settexture(2);
  p = frame([&] { Quad(0, 0, 32, 32, 0xFFFFFFFF); });
  EXPECT_EQ(p.rgb(16, 16), 0xFF00FFu);
  A().tupdate(t0, red, nullptr);
  A().settexture(t1);
  EXPECT_EQ(A().setstate(BRAXEL_StateArg(BRAXEL_TEXTUREBLEND, 1), 2), 1);  // stage 1 off
  p = frame([&] { Quad(0, 0, 32, 32, 0xFFFFFFFF); });
  EXPECT_EQ(p.rgb(16, 16), 0xFF0000u);
  A().settexture(0);

  // A red-blue 2x1 texture across u 0 to 2: clamp, wrap, mirror.
  uint16_t rb[2] = {0xF800, 0x001F};
  BraxelTexture t = A().talloc(2, 1, BRAXEL_kFormat565, 0, 0);
  A().tupdate(t, rb, nullptr);
  A().settexture(t);
  A().setstate(BRAXEL_FILTER, 0);
  const char* bands[3] = {"rbbb", "rbrb", "rbbr"};
  for (int32_t mode = 0; mode < 3; mode++) {
    A().setstate(BRAXEL_TEXTURECLAMP, mode);
    p = frame([&] { Quad(0, 0, 64, 8, 0xFFFFFFFF, 0.5f, 1.0f, 2.0f, 1.0f); });
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(p.rgb(8 + 16 * i, 4), bands[mode][i] == 'r' ? 0xFF0000u : 0x0000FFu) << mode << " band " << i;
  }
  A().settexture(0);
  A().treset();
}

TEST_F(Dx8Draw, MipmapLevelsAreUploadedLargestFirst) {
  // A 4x4 texture with 3 levels: red, green, blue. Drawn 1 pixel wide the
  // smallest level shows; drawn 4 wide the largest.
  BraxelTexture t = A().talloc(4, 4, BRAXEL_kFormat565, 0, 2);
  ASSERT_NE(t, 0u);
  std::vector<uint16_t> texels;
  for (int i = 0; i < 16; i++) texels.push_back(0xF800);
  for (int i = 0; i < 4; i++) texels.push_back(0x07E0);
  texels.push_back(0x001F);
  ASSERT_EQ(A().tupdate(t, texels.data(), nullptr), t);
  A().settexture(t);
  A().setstate(BRAXEL_FILTER, 0);
  A().setstate(BRAXEL_MIPMAP, 1);
  Picture p = frame([&] {
    Quad(0, 0, 4, 4, 0xFFFFFFFF);
    Quad(10, 0, 11, 1, 0xFFFFFFFF);
  });
  EXPECT_EQ(p.rgb(1, 1), 0xFF0000u);
  EXPECT_EQ(p.rgb(10, 0), 0x0000FFu);
  A().settexture(0);
  A().treset();
}

TEST_F(Dx8Draw, TheFortyByteVertexCarriesASecondCoordinatePair) {
  // Stage 0 passes the vertex colour through a white texture; stage 1
  // modulates with a white-black texture read at the second pair.
  uint16_t white[1] = {0xFFFF}, wb[2] = {0xFFFF, 0x0000};
  BraxelTexture t0 = A().talloc(1, 1, BRAXEL_kFormat565, 0, 0);
  BraxelTexture t1 = A().talloc(2, 1, BRAXEL_kFormat565, 0, 1 << 16);
  A().tupdate(t0, white, nullptr);
  A().tupdate(t1, wb, nullptr);
  A().settexture(t0);
  A().settexture(t1);
  A().setstate(BRAXEL_StateArg(BRAXEL_FILTER, 1), 0);
  A().setstate(BRAXEL_StateArg(BRAXEL_TEXTUREBLEND, 1), 3);
  ASSERT_EQ(A().setstate(BRAXEL_VERTEXFORMAT, 1), 1);
  BraxelVertex2 v[8];
  for (int q = 0; q < 2; q++) {
    float x = 40.0f * q, u2 = q == 0 ? 0.25f : 0.75f;
    const float xy[4][2] = {{x, 0}, {x + 32, 0}, {x + 32, 32}, {x, 32}};
    for (int i = 0; i < 4; i++) {
      v[4 * q + i].first = V(xy[i][0], xy[i][1], kGreen);
      v[4 * q + i].u2 = u2;
      v[4 * q + i].v2 = 0.5f;
    }
  }
  // Meshes step through the 40-byte vertices.
  Picture p = frame([&] { A().drawquadmesh(2, &v[0].first, nullptr); });
  EXPECT_EQ(p.rgb(16, 16), 0x00FF00u);
  EXPECT_EQ(p.rgb(56, 16), 0x000000u);
  EXPECT_EQ(p.rgb(36, 16), 0x000000u);  // between the two
  ASSERT_EQ(A().setstate(BRAXEL_VERTEXFORMAT, 0), 1);
  A().settexture(0);
  A().treset();
}

TEST_F(Dx8Draw, WireframeFromTheEnvironmentAndTheDeviceCheck) {
  {
    EnvScope env;
    env.set("DX8_WIREFRAME", "1");
    ASSERT_GT(Switch(640, 480, 32), 0);
    A().window(2);
    A().setstate(BRAXEL_CULL, 0);
    Picture p = frame([&] { Quad(10, 10, 60, 60, kRed); });
    // Inside, off the diagonal both triangles share: not filled. The top
    // edge lies on the line between rows 9 and 10.
    EXPECT_EQ(p.rgb(40, 20), 0u);
    EXPECT_TRUE(p.rgb(40, 9) == 0xFF0000u || p.rgb(40, 10) == 0xFF0000u);
    EXPECT_TRUE(p.rgb(40, 39) == 0xFF0000u || p.rgb(40, 40) == 0xFF0000u);  // the diagonal
  }
  ASSERT_GT(Switch(640, 480, 32), 0);
  A().window(2);
  A().setstate(BRAXEL_CULL, 0);
  Picture p = frame([&] { Quad(10, 10, 60, 60, kRed); });
  EXPECT_EQ(p.rgb(40, 20), 0xFF0000u);
  EXPECT_EQ(A().setstate(BRAXEL_DEVICECHECK, 0), 1);
}
