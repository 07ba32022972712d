// The view layout and projections at 640x480 and larger displays: single,
// split-screen and mirror views.
#include "game/braxel/viewlayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/braxel/camera.h"
#include "game/braxel/clipper.h"
#include "game/braxel/dashhud.h"
#include "game/braxel/renderlist.h"
#include "game/common/gamesetup.h"
#include "include/compat.h"
#include "tests/game_braxel/recorddriver.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The horizontal half-angle for a window of aspect r, worked out apart from
// the code: 44 degrees up to 4:3, then the same vertical extent wider.
double halfAngle(double r) {
  if (r <= 4.0 / 3.0) return 44.0;
  return std::atan(3.0 * r * std::tan(44.0 * kPi / 180.0) / 4.0) * 180.0 / kPi;
}

class ViewLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = GameSetup_gData;
    Draw_gExec.originX = Draw_gExec.originY = 0;
    // Both rows behind their cars: the plain projection.
    for (CamContext& c : gCamContexts) c = CamContext{}, c.mode = Cam_kChase;
  }
  void TearDown() override {
    GameSetup_gData = saved;
    for (CamContext& c : gCamContexts) c = CamContext{};
    DashHUD_gConfig = HudConfig{};
    Compat_gHooks = CompatHooks{};
    recdriver::uninstall();
  }
  void useDisplay(int32_t w, int32_t h, CompatRearPanel panel) {
    display = CompatDisplay{};
    display.width = w, display.height = h;
    display.scalex = float(w) * 0.0015625f, display.scaley = float(h) * 0.0020833334f;
    display.panel = panel;
    Compat_gHooks.display = &display;
  }
  GameSetup saved{};
  CompatDisplay display{};
};

TEST_F(ViewLayout, TheViewTableOfSingleAndSplitScreenRaces) {
  const uint16_t single[2][4][4] = {{{0, 0, 640, 480}, {0, 0, 150, 70}, {0, 0, 640, 480}, {0, 0, 108, 135}},
                                    {{0, 0, 640, 480}, {0, 0, 150, 70}, {0, 0, 640, 480}, {0, 0, 108, 135}}};
  const uint16_t split[2][4][4] = {{{0, 0, 640, 240}, {0, 0, 0, 0}, {0, 0, 640, 480}, {0, 0, 108, 135}},
                                   {{0, 241, 640, 240}, {0, 0, 0, 0}, {0, 0, 640, 480}, {0, 0, 108, 135}}};
  GameSetup_gData.commMode = 0;
  Draw_InitViewTable();
  EXPECT_EQ(std::memcmp(Draw_gViewTable, single, sizeof single), 0);
  GameSetup_gData.commMode = GameSetup_kSplitScreen;
  Draw_InitViewTable();
  EXPECT_EQ(std::memcmp(Draw_gViewTable, split, sizeof split), 0);
  // The module's table wins when it gives one.
  Compat_gHooks.viewtable = [](uint16_t t[2][4][4], int32_t s) { t[1][3][0] = uint16_t(s ? 77 : 66); };
  Draw_InitViewTable();
  EXPECT_EQ(Draw_gViewTable[1][3][0], 77);
}

TEST_F(ViewLayout, ProjectionsFitEachDisplay) {
  struct Display {
    int32_t w, h;
    CompatRearPanel panel;  // as the module works it out for the display
  };
  const Display displays[] = {
      {640, 480, {471, 40, 165, 78, -14, 7}},
      {1280, 960, {942, 80, 330, 156, 0, 0}},
      {1920, 1080, {1454, 90, 454, 215, 0, 0}},
  };
  for (const Display& d : displays) {
    SCOPED_TRACE(testing::Message() << d.w << "x" << d.h);
    useDisplay(d.w, d.h, d.panel);
    const double sx = d.w / 640.0, sy = d.h / 480.0;
    struct View {
      int32_t comm, kind, row;
      double x, y, w, h;  // the projection window
      double clip[4];
      bool flip;
    };
    const double W = std::trunc(640 * sx), H = std::trunc(480 * sy), half = std::trunc(240 * sy);
    const double y1 = std::trunc(241 * sy);
    const View views[] = {
        {0, 0, 0, 0, 0, W, H, {0, 0, W, H}, false},
        {1, 0, 0, 0, -std::trunc(half / 2), W, 2 * half, {0, 0, W, 2 * half}, false},
        {1, 0, 1, 0, y1 - std::trunc(half / 2), W, 2 * half, {0, y1, W, y1 + 2 * half}, false},
        {0,
         1,
         0,
         double(d.panel.x),
         double(d.panel.y),
         double(d.panel.width),
         double(d.panel.height),
         {double(d.panel.x), double(d.panel.y), double(d.panel.x + d.panel.width), double(d.panel.y + d.panel.height)},
         true},
    };
    for (const View& v : views) {
      SCOPED_TRACE(testing::Message() << "comm " << v.comm << " kind " << v.kind << " row " << v.row);
      GameSetup_gData.commMode = v.comm;
      Draw_InitViewTable();
      RenderView rv{};
      rv.kind = v.kind, rv.row = v.row;
      Draw_SetupViewProjection(rv);
      const ViewProjection& p = Draw_gProjection;
      const double hh = halfAngle(v.w / v.h);
      EXPECT_NEAR(p.halfH, hh, 1e-4);
      EXPECT_NEAR(p.halfV, 36.0, 1e-6);
      EXPECT_NEAR(p.centreX, v.x + v.w / 2, 1e-3);
      EXPECT_NEAR(p.centreY, v.y + v.h / 2, 1e-3);
      EXPECT_NEAR(p.scaleX, (v.flip ? -0.5 : 0.5) * v.w / std::tan(hh * kPi / 180), 1e-2);
      EXPECT_NEAR(p.scaleY, -0.5 * v.h / std::tan(36 * kPi / 180), 1e-2);
      const ClipBounds& b = Clip_gBounds;
      EXPECT_FLOAT_EQ(b.left, float(v.clip[0]));
      EXPECT_FLOAT_EQ(b.top, float(v.clip[1]));
      EXPECT_FLOAT_EQ(b.right, float(v.clip[2]));
      EXPECT_FLOAT_EQ(b.bottom, float(v.clip[3]));
      EXPECT_EQ(b.nearW, 1.0f);
      EXPECT_FLOAT_EQ(b.farW, 1.0f / 499);
    }
  }
}

TEST_F(ViewLayout, NumbersWorkedOutByHand) {
  // 640x480 without the module: the main view centred, 44 degrees.
  GameSetup_gData.commMode = 0;
  Draw_InitViewTable();
  RenderView main{};
  Draw_SetupViewProjection(main);
  EXPECT_FLOAT_EQ(Draw_gProjection.centreX, 320);
  EXPECT_FLOAT_EQ(Draw_gProjection.centreY, 240);
  EXPECT_NEAR(Draw_gProjection.scaleX, 331.37, 0.01);  // 320 / tan 44
  // The mirror on the layout's panel before the mode set: 150 x 70 at
  // (486, 40), reversed.
  RenderView mirror{};
  mirror.kind = 1;
  Draw_SetupViewProjection(mirror);
  EXPECT_FLOAT_EQ(Draw_gProjection.centreX, 561);
  EXPECT_FLOAT_EQ(Draw_gProjection.centreY, 75);
  EXPECT_LT(Draw_gProjection.scaleX, 0);
  // 16:9: about 52.2 degrees to each side.
  useDisplay(1920, 1080, {});
  Draw_SetupViewProjection(main);
  EXPECT_NEAR(Draw_gProjection.halfH, 52.17, 0.01);
  // The wide projection keeps the rule for the sides; only its vertical
  // half-angle grows.
  Draw_SetupWideProjection(main);
  EXPECT_NEAR(Draw_gProjection.halfH, 52.17, 0.01);
  EXPECT_FLOAT_EQ(Draw_gProjection.halfV, 48);
  // The in-car camera's view is raised by a twelfth of its height.
  gCamContexts[0].mode = Cam_kInCar;
  Draw_SetupViewProjection(main);
  EXPECT_FLOAT_EQ(Draw_gProjection.centreY, 1080 / 2 - 1080 / 12);
  gCamContexts[0].mode = Cam_kChase;
  // The module's field of view and view scaling are used when it gives them.
  Compat_gHooks.fieldofview = [](float, float, float) { return 30.0f; };
  Compat_gHooks.scaleviewrect = [](const uint16_t r[4], int32_t out[4]) {
    for (int k = 0; k < 4; k++) out[k] = r[k] / 2;
  };
  Draw_SetupViewProjection(main);
  EXPECT_FLOAT_EQ(Draw_gProjection.halfH, 30);
  EXPECT_FLOAT_EQ(Draw_gProjection.centreX, 160);
  EXPECT_FLOAT_EQ(Clip_gBounds.right, 320);
}

TEST_F(ViewLayout, DepthToScreen) {
  struct Case {
    int32_t z;
    float w, screenz;
  };
  const Case cases[] = {{65536, 1.0f, 0.0f},
                        {2 * 65536, 0.5f, 1.0f / 499},
                        {500 * 65536, 1.0f / 500, 1.0f},
                        {0, 1e8f, (1e-8f - 1.0f) / 499}};
  for (const Case& c : cases) {
    float w, z;
    Draw_DepthToScreen(c.z, &w, &z);
    EXPECT_FLOAT_EQ(w, c.w) << c.z;
    EXPECT_FLOAT_EQ(z, c.screenz) << c.z;
  }
}

TEST_F(ViewLayout, TheScissorIsTheViewsRectangleInTheLayout) {
  recdriver::install();
  GameSetup_gData.commMode = GameSetup_kSplitScreen;
  Draw_InitViewTable();
  RenderView second{};
  second.row = 1;
  Draw_SetViewClip(second);
  RenderView map{};
  map.kind = 3;
  map.offsetX = 2;
  Draw_SetViewClip(map);
  // Layout units whatever the display: the module's clip scales them.
  EXPECT_EQ(recdriver::trace(), "clip(0,241,640,481) clip(2,0,110,135)");
  // In the in-car view with a dashboard the main view is clipped to the
  // dash window of the car's dash type (type 3: y 43 to 267).
  GameSetup_gData.commMode = 0;
  Draw_InitViewTable();
  gCamContexts[0].mode = Cam_kInCar;
  DashHUD_gConfig.dashType = 3;
  recdriver::clear();
  Draw_SetViewClip(RenderView{});
  DashHUD_gConfig.dashType = -1;
  Draw_SetViewClip(RenderView{});
  EXPECT_EQ(recdriver::trace(), "clip(0,43,640,267) clip(0,0,640,480)");
}

}  // namespace
