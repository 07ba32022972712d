#include "tests/dx8/scenes.h"

#include <functional>

namespace dx8test {

namespace {

const Api& A() { return host().api; }

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

struct Probe {
  uint32_t x, y, rgb;
};

// The vertices moved by (dx, dy).
std::vector<BraxelVertex> at(const BraxelVertex* v, int n, float dx, float dy) {
  std::vector<BraxelVertex> out(v, v + n);
  for (BraxelVertex& x : out) x.x += dx, x.y += dy;
  return out;
}

Picture frame(const std::function<void()>& draws) { return Frame(draws); }

}  // namespace

Picture Frame(const std::function<void()>& draws) {
  A().clearwindow();
  draws();
  A().flushwindow();
  return Read();
}

std::vector<uint8_t> Words16(std::initializer_list<uint16_t> v) {
  std::vector<uint8_t> b;
  for (uint16_t x : v) b.push_back(static_cast<uint8_t>(x)), b.push_back(static_cast<uint8_t>(x >> 8));
  return b;
}

std::vector<uint8_t> Words32(std::initializer_list<uint32_t> v) {
  std::vector<uint8_t> b;
  for (uint32_t x : v)
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(x >> (8 * i)));
  return b;
}

const TextureCase kSharedTextureCases[5] = {
    {BRAXEL_kFormat565, Words16({0xF800, 0x07E0, 0x001F, 0xFFFF}), 0, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
    // One alpha bit: the last texel is transparent.
    {BRAXEL_kFormat1555, Words16({0xFC00, 0x83E0, 0x801F, 0x7FFF}), 0, {0xFF0000, 0x00FF00, 0x0000FF, 0}},
    {BRAXEL_kFormat4444, Words16({0xFF00, 0xF0F0, 0xF00F, 0xF888}), 0, {0xFF0000, 0x00FF00, 0x0000FF, 0x888888}},
    // Half alpha over black: half the colour.
    {BRAXEL_kFormat8888, Words32({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80404040}), 0,
     {0xFF0000, 0x00FF00, 0x0000FF, 0x202020}},
    {BRAXEL_kFormat888, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0x10, 0x20, 0x30}, 0, {0xFF0000, 0x00FF00, 0x0000FF, 0x302010}},
};

BraxelTexture CheckTextureCase(const TextureCase& c) {
  SCOPED_TRACE(c.format);
  EXPECT_NE(A().about()->formats[c.format], 0u);
  BraxelTexture t = A().talloc(2, 2, c.format, 0, 0);
  EXPECT_NE(t, 0u);
  if (!t) return 0;
  EXPECT_EQ(A().tupdate(t, c.texels.data(), nullptr), t);
  A().setstate(BRAXEL_FILTER, 0);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, c.background);
  A().settexture(t);
  Picture p = frame([&] { Quad(0, 0, 64, 64, 0xFFFFFFFF); });
  const uint32_t xy[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
  for (int i = 0; i < 4; i++)
    EXPECT_LE(Distance(p.rgb(xy[i][0], xy[i][1]), c.expect[i]), 1)
        << "texel " << i << " " << std::hex << p.rgb(xy[i][0], xy[i][1]);
  A().settexture(0);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0);
  return t;
}

const BlendCase kSharedBlendCases[5] = {
    {BRAXEL_ALPHA2, 0, 0x706050},        // s a + d (1 - a)
    {BRAXEL_ALPHA2, 1, 0x808080},        // s a + d
    {BRAXEL_ALPHA2, 2, 0x102030},        // d (1 - a)
    {BRAXEL_ALPHA2, 3, 0x182018},        // s d
    {BRAXEL_TRANSPARENCY, 0, 0xC08040},  // no blending
};

void CheckBlendCase(const BlendCase& c) {
  SCOPED_TRACE(c.key * 100 + c.value);
  A().setstate(BRAXEL_TRANSPARENCY, 2);
  A().setstate(BRAXEL_ALPHA2, 0);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0x204060);
  A().setstate(c.key, c.value);
  if (c.key2) A().setstate(c.key2, c.value2);
  Picture p = frame([&] { Quad(0, 0, 32, 32, 0x80C08040); });
  EXPECT_LE(Distance(p.rgb(16, 16), c.expect), 2) << std::hex << p.rgb(16, 16);
  EXPECT_EQ(p.rgb(40, 16), 0x204060u);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0);
}

uint32_t NearAndFar(bool nearFirst, const std::function<void()>& states) {
  // The depth buffer is cleared while the test is on.
  A().setstate(BRAXEL_DEPTHBUFFER, 1);
  A().clearwindow();
  states();
  auto nearquad = [&] { Quad(0, 0, 32, 32, kRed, 0.2f); };
  auto farquad = [&] { Quad(0, 0, 32, 32, kGreen, 0.8f); };
  if (nearFirst) {
    nearquad();
    farquad();
  } else {
    farquad();
    nearquad();
  }
  A().flushwindow();
  return Read().rgb(16, 16);
}

void ScenePrimitives() {
  // Pixel centres lie at .5 in the game's coordinates; index lists are
  // 32-bit, the width both drivers read.
  BraxelVertex tri[3] = {V(10, 10, kRed), V(60, 10, kRed), V(10, 60, kRed)};
  BraxelVertex square[4] = {V(0, 0, kGreen), V(50, 0, kGreen), V(0, 50, kGreen), V(50, 50, kGreen)};
  BraxelVertex fan[4] = {V(0, 0, kBlue), V(50, 0, kBlue), V(50, 50, kBlue), V(0, 50, kBlue)};
  // Lines and points a quarter pixel off the centres: the newer driver
  // moves vertices half a pixel and the older one does not, and a quarter
  // keeps both off the pixel edges that rasterisers round either way.
  BraxelVertex line[3] = {V(10.25f, 300.25f, kRed), V(60.25f, 300.25f, kRed), V(60.25f, 350.25f, kRed)};
  BraxelVertex pts[3] = {V(10.25f, 400.25f, kGreen), V(12.25f, 400.25f, kGreen), V(14.25f, 400.25f, kGreen)};
  Picture p = frame([&] {
    A().drawtri(&tri[0], &tri[1], &tri[2]);
    std::vector<BraxelVertex> q = at(square, 4, 100, 10);
    A().drawquad(&q[0], &q[1], &q[3], &q[2]);
    A().drawtristripseq(2, at(square, 4, 300, 10).data());
    A().drawtrifanseq(2, at(fan, 4, 500, 10).data());
    int32_t tris[6] = {0, 1, 3, 0, 3, 2};
    A().drawtrimesh(2, at(square, 4, 100, 100).data(), tris);
    int32_t quads[4] = {0, 1, 3, 2};
    A().drawquadmesh(1, at(square, 4, 200, 100).data(), quads);
    int32_t one[3] = {0, 1, 2};
    A().drawtrimesh(1, at(tri, 3, 300, 100).data(), one);
    int32_t fanquad[4] = {0, 1, 2, 3};
    A().drawquadmesh(1, at(fan, 4, 400, 100).data(), fanquad);
    A().drawline(&line[0], &line[1]);
    A().drawlinestripseq(2, at(line, 3, 200, 0).data());
    int32_t lidx[2] = {1, 2};
    A().drawlinemesh(1, at(line, 3, 300, 0).data(), lidx);
    A().drawpoint(&pts[0]);
    A().drawpointstrip(3, at(pts, 3, 0, 10).data());
    int32_t pidx[2] = {0, 2};
    A().drawpointmesh(2, at(pts, 3, 0, 20).data(), pidx);
  });
  Save(p, "shared_primitives");
  const Probe probes[] = {
      // drawtri: inside where x + y < 70
      {20, 20, 0xFF0000}, {12, 55, 0xFF0000}, {40, 40, 0}, {5, 5, 0},
      // drawquad, the strip and the fan: the 50x50 square
      {102, 12, 0x00FF00}, {148, 58, 0x00FF00}, {152, 30, 0}, {302, 58, 0x00FF00}, {348, 12, 0x00FF00},
      {502, 58, 0x0000FF}, {548, 12, 0x0000FF}, {552, 30, 0},
      // meshes
      {102, 102, 0x00FF00}, {148, 148, 0x00FF00}, {202, 148, 0x00FF00}, {248, 102, 0x00FF00}, {320, 120, 0xFF0000},
      {345, 145, 0}, {402, 102, 0x0000FF}, {448, 148, 0x0000FF},
      // lines, off their ends (which the half-pixel move shifts)
      {12, 300, 0xFF0000}, {57, 300, 0xFF0000}, {30, 302, 0}, {62, 300, 0}, {230, 300, 0xFF0000},
      {260, 330, 0xFF0000}, {230, 330, 0}, {360, 330, 0xFF0000}, {330, 300, 0},
      // points
      {10, 400, 0x00FF00}, {11, 400, 0}, {10, 410, 0x00FF00}, {12, 410, 0x00FF00}, {14, 410, 0x00FF00},
      {13, 410, 0}, {10, 420, 0x00FF00}, {12, 420, 0}, {14, 420, 0x00FF00},
  };
  for (const Probe& q : probes) EXPECT_EQ(p.rgb(q.x, q.y), q.rgb) << q.x << "," << q.y;
}

void SceneTextureFormats() {
  A().setstate(BRAXEL_TRANSPARENCY, 2);
  A().setstate(BRAXEL_ALPHA2, 0);
  for (const TextureCase& c : kSharedTextureCases) CheckTextureCase(c);

  // A paletted texture with a palette of its own: indices looked up in it.
  BraxelTexture t = A().talloc(2, 2, BRAXEL_kFormatPal8, 4, 0);
  ASSERT_NE(t, 0u);
  uint32_t palette[256] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456};
  uint8_t idx[4] = {0, 1, 2, 3};
  ASSERT_EQ(A().tupdate(t, idx, palette), t);
  A().setstate(BRAXEL_FILTER, 0);
  A().settexture(t);
  Picture p = frame([&] { Quad(0, 0, 64, 64, 0xFFFFFFFF); });
  Save(p, "shared_palette");
  EXPECT_EQ(p.rgb(16, 16), 0xFF0000u);
  EXPECT_EQ(p.rgb(48, 16), 0x00FF00u);
  EXPECT_EQ(p.rgb(16, 48), 0x0000FFu);
  EXPECT_EQ(p.rgb(48, 48), 0x123456u);
  // New texels, same palette.
  uint8_t swapped[4] = {3, 2, 1, 0};
  ASSERT_EQ(A().tupdate(t, swapped, nullptr), t);
  // The older driver unbinds the texture at the end of every scene.
  A().settexture(t);
  p = frame([&] { Quad(0, 0, 64, 64, 0xFFFFFFFF); });
  EXPECT_EQ(p.rgb(16, 16), 0x123456u);
  EXPECT_EQ(p.rgb(48, 48), 0xFF0000u);
  A().settexture(0);
  A().treset();
}

void SceneBlendRecipes() {
  for (const BlendCase& c : kSharedBlendCases) CheckBlendCase(c);
  A().setstate(BRAXEL_ALPHA2, 0);
}

void SceneDepth() {
  A().setstate(BRAXEL_TRANSPARENCY, 0);
  struct Case {
    int32_t write, buffer;
    bool nearFirst;
    uint32_t expect;
  };
  const Case cases[] = {
      {1, 1, false, 0xFF0000},  // less-or-equal: the near one
      {1, 1, true, 0xFF0000},
      {0, 1, true, 0x00FF00},  // no writes: the far one passes too
      {1, 0, true, 0x00FF00},  // no depth test: the last one
  };
  for (const Case& c : cases)
    EXPECT_EQ(NearAndFar(c.nearFirst,
                         [&] {
                           A().setstate(BRAXEL_DEPTHBUFFER, c.buffer);
                           A().setstate(BRAXEL_DEPTHWRITE2, c.write);
                         }),
              c.expect)
        << c.write << c.buffer;
  A().setstate(BRAXEL_DEPTHWRITE2, 1);
  A().setstate(BRAXEL_DEPTHBUFFER, 1);
}

void SceneCulling() {
  // (10,10) (60,10) (10,60) has a positive cross product; its mirror image
  // a negative one.
  BraxelVertex a = V(10, 10, kRed), b = V(60, 10, kRed), c = V(10, 60, kRed);
  BraxelVertex d = V(110, 10, kGreen), e = V(110, 60, kGreen), f = V(160, 10, kGreen);
  for (int32_t cull : {0, 1, 2}) {
    EXPECT_EQ(A().setstate(BRAXEL_CULL, cull), 1);
    Picture p = frame([&] {
      A().drawtri(&a, &b, &c);
      A().drawtri(&d, &e, &f);
    });
    EXPECT_EQ(p.rgb(20, 20) == 0xFF0000, cull != 2) << cull;
    EXPECT_EQ(p.rgb(120, 20) == 0x00FF00, cull != 1) << cull;
  }
  A().setstate(BRAXEL_CULL, 0);
}

void SceneGouraud() {
  A().setstate(BRAXEL_TRANSPARENCY, 0);
  A().setstate(BRAXEL_SHADE, 1);
  BraxelVertex a = V(0, 0, kRed), b = V(90, 0, kGreen), c = V(0, 90, kBlue);
  // At (29, 29) the three weights are a third each.
  Picture p = frame([&] { A().drawtri(&a, &b, &c); });
  EXPECT_LE(Distance(p.rgb(29, 29), 0x555555), 6) << std::hex << p.rgb(29, 29);
}

void SceneDrawOrder() {
  A().setstate(BRAXEL_TRANSPARENCY, 0);
  BraxelVertex line[2] = {V(0.25f, 10.25f, kGreen), V(60.25f, 10.25f, kGreen)};
  BraxelVertex fan[4] = {V(20, 20, kBlue), V(40, 20, kBlue), V(40, 40, kBlue), V(20, 40, kBlue)};
  BraxelVertex point = V(50.25f, 50.25f, kGreen);
  Picture p = frame([&] {
    Quad(0, 0, 64, 64, kRed);
    A().drawline(&line[0], &line[1]);
    A().drawtrifanseq(2, fan);
    A().drawpoint(&point);
  });
  const Probe probes[] = {{30, 10, 0x00FF00}, {30, 30, 0x0000FF}, {50, 50, 0x00FF00}, {5, 50, 0xFF0000}};
  for (const Probe& q : probes) EXPECT_EQ(p.rgb(q.x, q.y), q.rgb) << q.x << "," << q.y;
}

void SceneSplitViews() {
  A().setstate(BRAXEL_TRANSPARENCY, 0);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0x000040);
  A().clip(0, 0, 640, 480);
  A().clearwindow();
  // A fan over the whole screen, drawn at once by one driver, batched by
  // the other.
  BraxelVertex fan[4] = {V(-20, -20, kBlue), V(660, -20, kBlue), V(660, 500, kBlue), V(-20, 500, kBlue)};
  // The upper view: its batch is still held when the clip changes.
  A().clip(0, 0, 640, 240);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0x404040);
  A().clearwindow();
  Quad(100, 100, 540, 400, kGreen);
  A().drawtrifanseq(2, fan);
  Quad(200, 150, 440, 300, kRed);
  A().clip(0, 240, 640, 481);
  A().flushwindow();
  const Picture upper = Read();
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0x202020);
  A().clearwindow();
  Quad(0, 0, 640, 480, kGreen);
  A().drawtrifanseq(2, fan);
  Quad(300, 0, 340, 480, kRed);
  A().flushwindow();
  const Picture both = Read();
  A().clip(0, 0, 640, 480);
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0);

  struct Probe2 {
    uint32_t x, y, upper, both;
  };
  const Probe2 probes[] = {
      {50, 50, 0x0000FF, 0x0000FF},    // the fan over the upper view's clear
      {320, 200, 0xFF0000, 0xFF0000},  // the upper view's last quad
      {320, 239, 0xFF0000, 0xFF0000},  // its last row is the view's
      {320, 240, 0x000040, 0xFF0000},  // the lower view starts below
      {50, 300, 0x000040, 0x0000FF},
      {50, 479, 0x000040, 0x0000FF},
  };
  for (const Probe2& q : probes) {
    EXPECT_EQ(upper.rgb(q.x, q.y), q.upper) << q.x << "," << q.y;
    EXPECT_EQ(both.rgb(q.x, q.y), q.both) << q.x << "," << q.y;
  }
  int changed = 0;
  for (uint32_t y = 0; y < 240; y++)
    for (uint32_t x = 0; x < 640; x++) changed += upper.rgb(x, y) != both.rgb(x, y);
  EXPECT_EQ(changed, 0);
  Save(both, "splitviews");
}

}  // namespace dx8test
