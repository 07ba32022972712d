// The front end's drawing through the real driver on the GL core: a page
// cut into tiles and read back as it was composed, images, the pointer,
// texture text, screen sets with their shaded fades and wipes, and the
// side panel's entries. Pictures go to the build tree's tests/frontend.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "frontend/common/fe3d.h"
#include "frontend/common/fetext.h"
#include "frontend/common/pointer.h"
#include "game/braxel/drivertable.h"
#include "lib/gfx/draw.h"
#include "lib/gfx/font.h"
#include "lib/gfx/pixfmt.h"
#include "tests/dx8/host.h"
#include "tests/frontend_gl/frontdriver.h"
#include "tests/frontend_common/fedata.h"

using namespace dx8test;

namespace {

// Calls the front end makes, counted on their way to the driver.
int gUploads = 0, gMeshes = 0;
BraxelTexture countedTupdate(BraxelTexture t, const void* texels, const uint32_t* palette) {
  gUploads++;
  return host().api.tupdate(t, texels, palette);
}
int32_t countedMesh(int32_t count, const BraxelVertex* v, const void* indices) {
  gMeshes++;
  return host().api.drawquadmesh(count, v, indices);
}

class Fe3dPictures : public FrontEndData {
 protected:
  void SetUp() override {
    FrontEndData::SetUp();
    ASSERT_GT(Switch(640, 480, 32), 0);
    BindFrontDriver(FrontDriverOp(countedTupdate), FrontDriverOp(countedMesh));
    Fe3d_Init(1, 1);
    gUploads = gMeshes = 0;
    Front_gPointerOn = 0;
  }
  void TearDown() override {
    Fe3d_Shutdown();
    UnbindFrontDriver();
    FrontEndData::TearDown();
  }
  // What the last frame showed.
  static Picture shown(const char* name) {
    host().api.window(BRAXEL_kFrontBuffer);
    Picture p = Read();
    host().api.window(BRAXEL_kBackBuffer);
    Save(p, name);
    return p;
  }
  static uint32_t grey(const Picture& p, uint32_t x, uint32_t y) { return p.rgb(x, y) & 255; }
};

// A page of 565 pixels the position of each can be told from.
uint16_t pattern(int x, int y) { return uint16_t((x / 20 & 31) << 11 | (y / 8 & 63) << 5 | ((x + y) / 40 & 31)); }
uint32_t widened(uint16_t p) {
  return ((p >> 11) * 255 / 31) << 16 | ((p >> 5 & 63) * 255 / 63) << 8 | (p & 31) * 255 / 31;
}

TEST_F(Fe3dPictures, APageIsShownAsThreeHundredTilesJustAsItWasComposed) {
  ImageWindow* page = Fe3d_Image();
  ASSERT_NE(page, nullptr);
  for (int y = 0; y < 480; y++) {
    auto* row = reinterpret_cast<uint16_t*>(page->base + page->rowrun[y]);
    for (int x = 0; x < 640; x++) row[x] = pattern(x, y);
  }
  Fe3d_ClearFrame();
  Fe3d_PresentFrame();
  EXPECT_EQ(gUploads, 300);
  EXPECT_EQ(gMeshes, 300);
  const Picture p = shown("page_tiles");
  int off = 0;
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) off += Distance(p.rgb(uint32_t(x), uint32_t(y)), widened(pattern(x, y))) > 8;
  EXPECT_EQ(off, 0);

  // Another size: one quad where the image stands, its pixels scaled.
  ImageWindow* small = makewindow(64, 32, 16, 0);
  setwindow(small);
  fillclip(rgbtopixel(0xFF00FF00));
  gUploads = gMeshes = 0;
  host().api.window(BRAXEL_kBackBuffer);
  host().api.clearwindow();
  Fe3d_DrawImage(small);
  host().api.flushwindow();
  host().api.pageflip();
  EXPECT_EQ(gUploads, 1);
  EXPECT_EQ(gMeshes, 1);
  const Picture q = shown("small_image");
  EXPECT_EQ(q.rgb(30, 15), 0x00FF00u);
  EXPECT_EQ(q.rgb(70, 15), 0u);
  removewindow(small);
}

TEST_F(Fe3dPictures, ThePointerIsDrawnOnlyWhenItIsOnAndUploaded) {
  ASSERT_EQ(Menu_LoadScreens(), 1);
  Pointer_Set(200, 150);
  Fe3d_ClearFrame();
  Front_gPointerOn = 1;
  Fe3d_PresentFrame();  // not uploaded yet: nothing over the black page
  EXPECT_EQ(shown("pointer_none").rgb(200 - 7 + 2, 150 + 8), 0u);
  Pointer_BuildHotSpots(Menu_Screen(Menu_kRace));  // uploads it
  Pointer_Set(200, 150);
  Fe3d_PresentFrame();
  // The arrow's tip at the pointer, white inside its black outline.
  const Picture on = shown("pointer_on");
  EXPECT_EQ(on.rgb(201, 160) & 0xFF, 0xFFu);
  Front_gPointerOn = 0;
  Fe3d_PresentFrame();
  EXPECT_EQ(shown("pointer_off").rgb(201, 160), 0u);
}

TEST_F(Fe3dPictures, TextureTextDrawsTheGlyphsAndNothingElse) {
  ASSERT_EQ(Text_Load(0), 1);
  ASSERT_EQ(Font_LoadAll(), 5);
  Fe3d_AllocTextures(1);
  host().api.window(BRAXEL_kBackBuffer);
  host().api.clearwindow();
  Front_g3dText = 1;
  Front_DrawText("Track Options", 100, 100, 18, 0, 4);
  Front_DrawText("RACE", 100, 200, 36, 3, 2);
  Front_g3dText = 0;
  host().api.flushwindow();
  host().api.pageflip();
  const Picture p = shown("texture_text");
  // Yellow where the small words are; nothing lit outside the two words'
  // boxes (the cells below and beside a glyph in its texture stay out).
  const int width18 = Front_TextWidth("Track Options", 18), width36 = Front_TextWidth("RACE", 36);
  Font_Select(18);
  const int height18 = fontlineheight();
  Font_Select(36);
  const int height36 = fontlineheight();
  int yellow = 0, white = 0, stray = 0;
  for (uint32_t y = 0; y < 480; y++)
    for (uint32_t x = 0; x < 640; x++) {
      const uint32_t c = p.rgb(x, y);
      const bool small = x >= 100 && x < uint32_t(100 + width18 + 2) && y >= 100 && y < uint32_t(100 + height18 + 1);
      const bool large = x >= 100 && x < uint32_t(100 + width36 + 3) && y >= 200 && y < uint32_t(200 + height36 + 2);
      yellow += small && (c >> 16) > 180 && (c >> 8 & 255) > 140 && (c & 255) < 120;
      // The capitals of the large font, white with a dark shadow.
      white += large && Distance(c, 0xFFFFFF) < 16;
      stray += !small && !large && std::max({c >> 16, c >> 8 & 255, c & 255}) > 24;
    }
  EXPECT_GT(yellow, 100);
  EXPECT_GT(white, 200);
  EXPECT_EQ(stray, 0);
}

TEST_F(Fe3dPictures, ScreenSetsFadeByColumnAndWipeByTile) {
  Fe3d_AllocTextures(0);
  // A white page into set 1.
  ImageWindow* page = Fe3d_Image();
  setwindow(page);
  fillclip(rgbtopixel(0xFFFFFFFF));
  Fe3d_UploadScreenSet(page, 1);
  struct Case {
    int32_t level, rising;
  } const cases[] = {{-1, 1}, {200, 1}, {130, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    host().api.window(BRAXEL_kBackBuffer);
    host().api.clearwindow();
    Fe3d_DrawScreenSetShaded(1, 0, 32, 0, 255, c.rising, c.level);
    host().api.flushwindow();
    host().api.pageflip();
    const Picture p = shown(("shaded_" + std::to_string(c.level)).c_str());
    for (int32_t column : {0, 7, 19}) {
      // The middle of a column: the average of its edges.
      const int32_t want = (Fe3d_ShadedGrey(column, 0, 0, 255, c.rising, c.level) +
                            Fe3d_ShadedGrey(column, 1, 0, 255, c.rising, c.level)) / 2;
      EXPECT_NEAR(int32_t(grey(p, uint32_t(32 * column + 16), 240)), want, 6) << column;
    }
  }
  // A fade out ends dark; a wipe in ends on the whole page, a wipe out on
  // nothing.
  Fe3d_UploadScreenSet(page, 0);
  Fe3d_FadeOut();
  EXPECT_LT(grey(shown("faded_out"), 20, 240), 60u);
  Fe3d_TransitionIn(1);
  const Picture in = shown("wiped_in");
  EXPECT_EQ(in.rgb(20, 240), 0xFFFFFFu);
  EXPECT_EQ(in.rgb(631, 470), 0xFFFFFFu);
  Fe3d_TransitionOut(1);
  EXPECT_EQ(shown("wiped_out").rgb(20, 240), 0u);
  // A fade up ends on the page at its high level (set 0, the panel's, over
  // it: nothing here).
  setwindow(page);
  fillclip(0);
  Fe3d_UploadScreenSet(page, 0);
  Fe3d_FadeUp(0, 230, 1, 0);
  EXPECT_NEAR(int32_t(grey(shown("faded_up"), 20, 240)), 230, 8);
}

TEST_F(Fe3dPictures, PanelEntriesAreTintedAndTheSelectedOnePulsesIn) {
  Fe3d_AllocTextures(1);
  // A grey tile as the entry's shape.
  ImageWindow* tile = makewindow(100, 60, 16, 0);
  setwindow(tile);
  fillclip(rgbtopixel(0xFFC0C0C0));
  Fe3d_UploadPanelEntry(2, tile->base, 520, 160);
  Fe3d_UploadPanelEntry(3, tile->base, 520, 240);
  const int32_t start = 1000;
  auto frame = [&](int32_t selected, int32_t tick, const char* name) {
    host().api.window(BRAXEL_kBackBuffer);
    host().api.clearwindow();
    Fe3d_DrawPanelEntries(selected, tick);
    host().api.flushwindow();
    host().api.pageflip();
    return shown(name);
  };
  // Drawn at x 510.. from their y, in the panel's tint.
  Picture p = frame(-1, start, "panel_tinted");
  EXPECT_LT(Distance(p.rgb(530, 180), 0x815412u * 0 + ((0x81 * 0xC0 / 255) << 16 | (0x54 * 0xC0 / 255) << 8 | (0x12 * 0xC0 / 255))), 8);
  EXPECT_EQ(p.rgb(530, 230), 0u);  // below the entry's shape
  // The track's entry (the selection 1) pulses when the pulse starts over
  // (the tick gone back): narrow and dim at first, then whole and
  // untinted.
  frame(1, start - 500, "panel_pulse_restart");
  p = frame(1, start - 499, "panel_pulse_start");
  EXPECT_EQ(p.rgb(520, 180), 0u);
  for (int32_t tick = start - 498; tick < start - 300; tick++) Fe3d_DrawPanelEntries(1, tick);
  p = frame(1, start - 300, "panel_pulse_end");
  EXPECT_LT(Distance(p.rgb(530, 180), 0xC0C0C0u), 8);
  removewindow(tile);
}

}  // namespace
