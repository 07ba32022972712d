// The driver bound as the compatibility module binds it, its row's shims
// between the game's 640x480 layout and a larger mode: 2D quads and clip
// rectangles read back where the scaled layout puts them.
#include "compat/display.h"
#include "compat/glide.h"
#include "compat/shims.h"
#include "compat/startup.h"
#include "tests/dx8/host.h"

using namespace dx8test;

namespace {

struct Dx8Scaled : ::testing::Test {
  // The next test finds the driver as the others leave it.
  void TearDown() override {
    Compat_ClearRenderState();
    Compat_ResetDisplay();
    Switch(640, 480, 32);
    host().api.clip(0, 0, 640, 480);
    host().api.setstate(BRAXEL_BACKGROUNDCOLOUR, 0);
  }
};

BraxelVertex at(float x, float y, uint32_t colour) { return V(x, y, colour); }

void quad(float x0, float y0, float x1, float y1, uint32_t colour) {
  BraxelVertex a = at(x0, y0, colour), b = at(x1, y0, colour), c = at(x1, y1, colour), d = at(x0, y1, colour);
  Patch_Draw2DQuad(&a, &b, &c, &d);
}

}  // namespace

TEST_F(Dx8Scaled, TwoDQuadsAndClipsLandOnTheScaledPixels) {
  Open();
  BraxelOp row[BRAXEL_kSlots] = {};
  ASSERT_EQ(Patch_LoadDriver(DX8_SO, row).status, Compat_kBound);
  struct Case {
    uint32_t width, height;
    int quad[4];  // (100, 100)-(200, 180) on the screen: left, top, right, bottom edges
    int clip[2];  // the clip from (320, 240) to the corner: its top-left pixel
  };
  const Case cases[] = {
      {800, 600, {125, 125, 250, 225}, {400, 300}},
      {1024, 768, {160, 160, 320, 288}, {512, 384}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    ASSERT_GT(Switch(c.width, c.height, 32), 0);
    Compat_gDisplay.width = static_cast<int32_t>(c.width);
    Compat_gDisplay.height = static_cast<int32_t>(c.height);
    Compat_gDisplay.scalex = static_cast<float>(c.width) * 0.0015625f;
    Compat_gDisplay.scaley = static_cast<float>(c.height) * 0.0020833334f;
    reinterpret_cast<BraxelWindowFn>(row[BRAXEL_kWindow])(2);
    auto setstate = reinterpret_cast<BraxelSetStateFn>(row[BRAXEL_kSetState]);
    auto clip = reinterpret_cast<BraxelClipFn>(row[BRAXEL_kClip]);
    auto clear = reinterpret_cast<BraxelVoidFn>(row[BRAXEL_kClearWindow]);
    auto flush = reinterpret_cast<BraxelVoidFn>(row[BRAXEL_kFlushWindow]);
    setstate(BRAXEL_kStateCulling, 0);
    setstate(BRAXEL_kStateBackground, 0x000000);

    clip(0, 0, 640, 480);
    clear();
    quad(100, 100, 200, 180, 0xFFFF0000u);
    flush();
    Picture p = Read();
    ASSERT_EQ(p.width, c.width);
    const int l = c.quad[0], t = c.quad[1], r = c.quad[2], b = c.quad[3];
    EXPECT_EQ(p.rgb(l, t), 0xFF0000u);
    EXPECT_EQ(p.rgb(r - 1, b - 1), 0xFF0000u);
    EXPECT_EQ(p.rgb(l - 1, t), 0u);
    EXPECT_EQ(p.rgb(l, t - 1), 0u);
    EXPECT_EQ(p.rgb(r, b - 1), 0u);
    EXPECT_EQ(p.rgb(r - 1, b), 0u);

    Save(p, "compatscaled");
    // A clip of the lower right quarter; a quad over the whole layout.
    clip(0, 0, 640, 480);
    clear();
    clip(320, 240, 640, 480);
    quad(0, 0, 640, 480, 0xFF00FF00u);
    flush();
    p = Read();
    const int x = c.clip[0], y = c.clip[1];
    EXPECT_EQ(p.rgb(x, y), 0x00FF00u);
    EXPECT_EQ(p.rgb(c.width - 1, c.height - 1), 0x00FF00u);
    EXPECT_EQ(p.rgb(x - 1, y), 0u);
    EXPECT_EQ(p.rgb(x, y - 1), 0u);
  }
}

TEST_F(Dx8Scaled, TheShadingAndFogSettingsReachTheRealDriver) {
  Open();
  BraxelOp row[BRAXEL_kSlots] = {};
  ASSERT_EQ(Patch_LoadDriver(DX8_SO, row).status, Compat_kBound);
  ASSERT_GT(Switch(640, 480, 32), 0);
  ASSERT_NE(Compat_gDriver.getstate, nullptr);
  reinterpret_cast<BraxelWindowFn>(row[BRAXEL_kWindow])(2);
  auto setstate = reinterpret_cast<BraxelSetStateFn>(row[BRAXEL_kSetState]);
  auto clear = reinterpret_cast<BraxelVoidFn>(row[BRAXEL_kClearWindow]);
  auto flush = reinterpret_cast<BraxelVoidFn>(row[BRAXEL_kFlushWindow]);
  setstate(BRAXEL_kStateCulling, 0);
  setstate(BRAXEL_kStateBackground, 0x000000);

  // A white texture under red vertices: red shaded, white with shading off.
  BraxelTexture t = Patch_TAlloc(2, 2, BRAXEL_kFormat8888, 0, 0);
  ASSERT_NE(t, 0u);
  const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  Patch_TUpdate(t, white, nullptr);
  for (int32_t shading : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "Shading=" << shading);
    Compat_gSettings.Shading = shading;
    setstate(BRAXEL_kStateTexture, static_cast<intptr_t>(t));
    clear();
    BraxelVertex a = V(100, 100, 0xFFFF0000u, 0.5f, 1.0f, 0, 0), b = V(300, 100, 0xFFFF0000u, 0.5f, 1.0f, 1, 0),
                 c = V(100, 300, 0xFFFF0000u, 0.5f, 1.0f, 0, 1);
    Patch_DrawTri(&a, &b, &c);
    flush();
    EXPECT_EQ(Read().rgb(150, 150), shading ? 0xFF0000u : 0xFFFFFFu);
  }
  Compat_gSettings.Shading = 1;
  setstate(BRAXEL_kStateTexture, 0);

  // The card's fog calls: with Fog on the driver takes its table fog (mode
  // 1, then exponential) and the colour; with Fog off neither reaches it.
  for (int32_t fog : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "Fog=" << fog);
    Compat_gSettings.Fog = fog;
    host().api.setstate(BRAXEL_FOGMODE, 0);
    host().api.setstate(BRAXEL_FOGCOLOUR, 0xFF000000);
    Patch_GrFogColorValue(0xFF00FF00u);
    Patch_GrFogMode(2);
    EXPECT_EQ(Compat_gDriver.getstate(BRAXEL_FOGMODE), fog ? 4 : 0);
    EXPECT_EQ(static_cast<uint32_t>(Compat_gDriver.getstate(BRAXEL_FOGCOLOUR)), fog ? 0xFF00FF00u : 0xFF000000u);
  }
  Compat_gSettings.Fog = 1;
  host().api.setstate(BRAXEL_FOGMODE, 0);
}
