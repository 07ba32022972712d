// What this driver does that the newer one does not: its capability record
// and mode list, its state keys, the small triangle batch, the depth bias,
// fog that never shows, its targets, the device type and lost surfaces.
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "platform/ddraw.h"
#include "tests/dx8/scenes.h"

using namespace dx8test;

namespace {

const Api& A() { return host().api; }

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
constexpr int32_t kKeyFogTable = 105, kKeyDeviceType = 400, kKeyDeviceLimits = 403, kKeySrcBlend = 404,
                  kKeyDestBlend = 405;

struct D3d5Driver : ::testing::Test {
  void SetUp() override {
    ASSERT_GT(Switch(640, 480, 32), 0);
    A().window(2);
    A().setstate(BRAXEL_CULL, 0);
  }
  Picture frame(const std::function<void()>& draws) { return Frame(draws); }
  // The DEVICELIMITS record, every field first set to a marker.
  std::array<uint32_t, 15> limits() {
    std::array<uint32_t, 15> r;
    r.fill(0xA5A5A5A5u);
    EXPECT_EQ(A().setstate(kKeyDeviceLimits, reinterpret_cast<intptr_t>(r.data())),
              static_cast<int32_t>(reinterpret_cast<intptr_t>(r.data())));
    return r;
  }
};

}  // namespace

TEST_F(D3d5Driver, TheCapabilityRecordAndItsModeList) {
  // Before init and without a host window nothing was listed.
  EXPECT_EQ(host().modeCountBeforeInit, 0u);
  const BraxelCaps* c = A().about();
  EXPECT_EQ(c->signature, static_cast<uint32_t>(BRAXEL_kSignatureD3D5));
  EXPECT_EQ(c->version, static_cast<uint32_t>(BRAXEL_kVersionD3D5));
  EXPECT_EQ(c->flags, static_cast<uint32_t>(BRAXEL_kCapLineWidth | BRAXEL_kCapTextureSquare |
                                            BRAXEL_kCapTextureWidthPow2 | BRAXEL_kCapTextureHeightPow2));
  EXPECT_EQ(c->texturewidthmin, 8u);
  EXPECT_EQ(c->textureheightmax, 256u);
  EXPECT_EQ(c->clipalign, 0u);
  // Four palette kinds, none offered; no stages, subtype, build text or
  // version figure; texture memory known and local.
  ASSERT_EQ(c->paletteKindCount, 4u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(c->paletteKinds[i], 0u) << i;
  EXPECT_EQ(c->numstages, 0u);
  EXPECT_EQ(c->subtype, 0u);
  EXPECT_EQ(c->buildText, nullptr);
  EXPECT_EQ(c->dxversion, 0u);
  EXPECT_GT(c->textureramsize, 0u);
  EXPECT_EQ(c->textureramtype, 3u);
  // The name is the description of the display device DirectDraw lists.
  std::string first;
  plat::ddraw::enumerate_devices(
      [](const uint8_t*, const char* description, const char*, void* out) {
        if (static_cast<std::string*>(out)->empty()) *static_cast<std::string*>(out) = description;
        return true;
      },
      &first);
  EXPECT_EQ(std::string(c->name), first.substr(0, 31));
  // The hardware device samples every format but the 4-bit paletted one.
  ASSERT_EQ(c->formatCount, 9u);
  const uint32_t formats[9] = {0, 0, 1, 1, 1, 1, 1, 1, 0};
  for (int i = 0; i < 9; i++) EXPECT_EQ(c->formats[i], formats[i]) << i;
  // Entry 1 is 640x480 in 5-6-5 with three frames (the window thread made
  // DirectDraw); every other entry a size of at least 640x480, once each,
  // its format code matching its depth.
  ASSERT_GT(c->modeCount, 2u);
  const BraxelMode& one = c->modes[1];
  EXPECT_EQ(one.width, 640u);
  EXPECT_EQ(one.height, 480u);
  EXPECT_EQ(one.bits, 16u);
  EXPECT_EQ(one.format, 4u);
  EXPECT_EQ(one.buffers, 3u);
  EXPECT_EQ(one.buffersDepth, 2u);
  for (uint32_t i = 2; i < c->modeCount; i++) {
    const BraxelMode& m = c->modes[i];
    SCOPED_TRACE(i);
    EXPECT_GE(m.width, 640u);
    EXPECT_GE(m.height, 480u);
    EXPECT_EQ(m.format, m.bits == 15 ? 3u : m.bits == 16 ? 4u : m.bits == 24 ? 5u : 6u);
    EXPECT_LE(m.buffers, 3u);
    EXPECT_EQ(m.buffersDepth, m.buffers ? m.buffers - 1 : 0);
    for (uint32_t k = 1; k < i; k++)
      EXPECT_FALSE(c->modes[k].width == m.width && c->modes[k].height == m.height && c->modes[k].bits == m.bits);
  }
  // The strip and fan exports take consecutive vertices only.
  EXPECT_EQ(A().drawtristrip, nullptr);
  EXPECT_EQ(A().drawtrifan, nullptr);
  EXPECT_EQ(A().drawlinestrip, nullptr);
  EXPECT_EQ(A().getstate, nullptr);
  // An index outside the device list selects the first device.
  EXPECT_EQ(A().selectdisplay(5), 1);
  EXPECT_EQ(std::string(A().about()->name), first.substr(0, 31));
}

TEST_F(D3d5Driver, StateKeysAcceptedAndRefused) {
  struct Case {
    int32_t key;
    intptr_t value;
    int32_t result;
  };
  const Case cases[] = {
      {BRAXEL_FOGMODE, 1, 0},  {BRAXEL_TRANSPARENCY, 1, 0}, {BRAXEL_CULL, 3, 0},  {BRAXEL_FILTER, 2, 0},
      {999, 0, 0},             {kKeyDeviceLimits, 0, 0},    {BRAXEL_ANTIALIAS, 1, 0},  // the device cannot
      {BRAXEL_ANTIALIAS, 0, 1}, {BRAXEL_DITHER, 1, 1},      {BRAXEL_MIPMAP, 1, 1}, {BRAXEL_LINEWIDTH, 3, 1},
      {BRAXEL_FLATFANS, 1, 1}, {0, 0, 1},                   {BRAXEL_TRANSPARENCY, 7, 1}, {BRAXEL_TEXTURECLAMP, 5, 1},
      {kKeySrcBlend, 10, 1},   {401, 5, 1},                 {BRAXEL_FOGDENSITY, 4, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(A().setstate(c.key, c.value), c.result) << c.key << " " << c.value;

  // The limits record: the figures of the hardware device, the fields it
  // does not own untouched.
  std::array<uint32_t, 15> r = limits();
  EXPECT_EQ(r[1], 32u);
  EXPECT_LE(r[0], 1u);
  for (int i : {3, 4, 5, 12}) EXPECT_EQ(r[i], 0xA5A5A5A5u) << i;
  for (int i : {6, 7, 8, 9, 10, 11, 13, 14}) EXPECT_LE(r[i], 1u) << i;

  // A value the transparency key takes without a change leaves blending
  // off; the separate factors take over from the recipe.
  A().setstate(BRAXEL_BACKGROUNDCOLOUR, 0x204060);
  A().setstate(BRAXEL_TRANSPARENCY, 0);
  A().setstate(BRAXEL_TRANSPARENCY, 7);
  Picture p = frame([&] { Quad(0, 0, 32, 32, 0x80C08040); });
  EXPECT_EQ(p.rgb(16, 16), 0xC08040u);
  CheckBlendCase({kKeySrcBlend, 0, 0xE0C0A0, kKeyDestBlend, 0});  // one, one: s + d
}

TEST_F(D3d5Driver, TheBatchHoldsEightyFourTriangles) {
  std::vector<BraxelVertex> v;
  std::vector<int32_t> idx;
  for (int i = 0; i < 100; i++) {
    const float x = static_cast<float>(i % 20) * 30, y = static_cast<float>(i / 20) * 30;
    v.push_back(V(x, y, kRed));
    v.push_back(V(x + 20, y, kRed));
    v.push_back(V(x, y + 20, kRed));
    for (int k = 0; k < 3; k++) idx.push_back(3 * i + k);
  }
  A().clearwindow();
  uint64_t before = DrawCalls();
  A().drawtrimesh(100, v.data(), idx.data());
  // Submitted once, when the 85th triangle found 252 vertices held.
  EXPECT_EQ(DrawCalls() - before, 1u);
  A().flushwindow();
  EXPECT_EQ(DrawCalls() - before, 2u);
  Picture p = Read();
  EXPECT_EQ(p.rgb(5, 5), 0xFF0000u);        // the first
  EXPECT_EQ(p.rgb(575, 125), 0xFF0000u);    // the last
  // A mesh needs its index list.
  EXPECT_EQ(A().drawtrimesh(1, v.data(), nullptr), 0);
}

TEST_F(D3d5Driver, TheDepthBiasHoldsUntilTheSceneEnds) {
  A().setstate(BRAXEL_TRANSPARENCY, 0);
  A().clearwindow();
  Quad(0, 0, 32, 32, kRed, 0.5f);
  // 10000 x 0.00002 moves the green quad from 0.4 behind the red one.
  EXPECT_EQ(A().setstate(BRAXEL_DEPTHBIAS, 10000), 1);
  Quad(0, 0, 32, 32, kGreen, 0.4f);
  A().flushwindow();
  EXPECT_EQ(Read().rgb(16, 16), 0xFF0000u);
  // The scene's end put the bias back to 0.
  Picture p = frame([&] {
    Quad(0, 0, 32, 32, kRed, 0.5f);
    Quad(0, 0, 32, 32, kGreen, 0.4f);
  });
  EXPECT_EQ(p.rgb(16, 16), 0x00FF00u);
}

TEST_F(D3d5Driver, AFogTableGivesFactorsThatNeverShow) {
  // A table all 255 is full fog; fog blending stays off, so the colour is
  // the vertex's own.
  uint8_t table[64];
  std::memset(table, 255, sizeof table);
  EXPECT_EQ(A().setstate(kKeyFogTable, reinterpret_cast<intptr_t>(table)), 1);
  EXPECT_EQ(A().setstate(BRAXEL_FOGCOLOUR, 0x0000FF), 1);
  Picture p = frame([&] { Quad(0, 0, 32, 32, kRed); });
  EXPECT_EQ(p.rgb(16, 16), 0xFF0000u);
  std::memset(table, 0, sizeof table);
  A().setstate(kKeyFogTable, reinterpret_cast<intptr_t>(table));
}

TEST_F(D3d5Driver, TargetsFrontBackAndDepth) {
  // Drawn into the back buffer and flipped: the front holds it.
  Picture back = frame([&] { Quad(0, 0, 32, 32, kRed); });
  EXPECT_EQ(back.rgb(16, 16), 0xFF0000u);
  EXPECT_EQ(back.format, 6u);
  EXPECT_EQ(A().pageflip(), 1);
  ASSERT_EQ(A().window(1), 1);
  Picture front = Read();
  EXPECT_EQ(front.rgb(16, 16), 0xFF0000u);
  EXPECT_EQ(front.rgb(40, 16), 0u);
  // The depth surface locks with its bit depth as the format.
  ASSERT_EQ(A().window(3), 1);
  BraxelLock* l = A().lockwindow();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->format, 32u);
  EXPECT_EQ(l->width, 640u);
  EXPECT_EQ(A().unlockwindow(l), 1);
  EXPECT_EQ(A().unlockwindow(l), 1);  // nothing locked
  // Another index selects nothing: no lock.
  EXPECT_EQ(A().window(4), 0);
  EXPECT_EQ(A().lockwindow(), nullptr);
  A().window(2);
}

TEST_F(D3d5Driver, AChainOfThreeFitsWithOneBackBuffer) {
  const int32_t mode = ModeIndex(640, 480, 32);
  ASSERT_GT(mode, 0);
  EXPECT_EQ(A().setvideomode(mode, 3, 1), 1);
  A().window(2);
  Picture p = frame([&] { Quad(0, 0, 32, 32, kGreen); });
  EXPECT_EQ(p.rgb(16, 16), 0x00FF00u);
  EXPECT_EQ(A().pageflip(), 1);
}

TEST_F(D3d5Driver, TheDeviceTypeFromTheEnvironment) {
  {
    EnvScope env;
    env.set("BRAXEL_D3DDEVICETYPE", "1");
    ASSERT_EQ(A().selectdisplay(0), 1);
    ASSERT_GT(Switch(640, 480, 32), 0);
    // The RGB emulation device: its description, with a 16-bit depth
    // surface, and it still draws.
    EXPECT_EQ(limits()[1], 16u);
    A().window(2);
    Picture p = frame([&] { Quad(0, 0, 32, 32, kGreen); });
    EXPECT_EQ(p.rgb(16, 16), 0x00FF00u);
  }
  // A type no device has is reported and sets no mode.
  EXPECT_EQ(A().setstate(kKeyDeviceType, 7), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(A().setvideomode(ModeIndex(640, 480, 32), 2, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "D3D device type not recognised\n");
  EXPECT_EQ(A().setstate(kKeyDeviceType, 3), 1);
  ASSERT_GT(Switch(640, 480, 32), 0);
  EXPECT_EQ(limits()[1], 32u);
}

namespace {
plat::ddraw::DirectDraw* gHanded = nullptr;
void handoff(void* dd) { gHanded = static_cast<plat::ddraw::DirectDraw*>(dd); }
}  // namespace

TEST_F(D3d5Driver, ALostDisplayComesBackThroughTheDeviceCheck) {
  // A host that takes the DirectDraw object.
  static BraxelHost record;
  record = host().record;
  record.ddrawhandoff = handoff;
  ASSERT_EQ(A().setstate(BRAXEL_HOST, reinterpret_cast<intptr_t>(&record)), 1);
  ASSERT_EQ(A().selectdisplay(0), 1);
  ASSERT_NE(gHanded, nullptr);
  ASSERT_GT(Switch(640, 480, 32), 0);
  A().window(2);
  plat::ddraw::lose_surfaces(gHanded);
  EXPECT_EQ(A().pageflip(), 0);  // lost: no message, no flip
  EXPECT_EQ(A().setstate(BRAXEL_DEVICECHECK, 0), 1);
  EXPECT_EQ(A().pageflip(), 1);
  Picture p = frame([&] { Quad(0, 0, 32, 32, kRed); });
  EXPECT_EQ(p.rgb(16, 16), 0xFF0000u);
  A().setstate(BRAXEL_HOST, reinterpret_cast<intptr_t>(&host().record));
}

TEST_F(D3d5Driver, InAWindowTheFlipCopiesIntoTheClientArea) {
  ASSERT_EQ(A().setstate(BRAXEL_WINDOWED, 1), 1);
  A().selectdisplay(0);
  ASSERT_GT(Switch(640, 480, 32), 0);
  A().window(2);
  Picture back = frame([&] { Quad(0, 0, 32, 32, kRed); });
  EXPECT_EQ(back.rgb(16, 16), 0xFF0000u);
  EXPECT_EQ(A().pageflip(), 1);
  // The front's lock starts at the client area's top-left pixel.
  ASSERT_EQ(A().window(1), 1);
  uint32_t px[2] = {};
  ASSERT_EQ(A().readrect(16, 16, 2, 1, px), 1);
  EXPECT_EQ(px[0] & 0xFFFFFFu, 0xFF0000u);
  ASSERT_EQ(A().readrect(40, 16, 1, 1, px), 1);
  EXPECT_EQ(px[0] & 0xFFFFFFu, 0u);
  A().window(2);
  A().setstate(BRAXEL_WINDOWED, 0);
  A().selectdisplay(0);
}
