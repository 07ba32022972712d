// The HUD's pieces: facet lists from their files, the rev bar's segments,
// digits and field text laid out from the right, the map's transform, the
// start lights, the mirror's frame, the replay panel and the proportional
// text, on the tools' HUD art.
#include "game/braxel/hud.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "lib/gfx/shapes.h"

#include "tests/game_braxel/hudfixture.h"

namespace {

std::vector<int32_t> kinds(const std::vector<PrimPacket*>& ps) {
  std::vector<int32_t> k;
  for (PrimPacket* p : ps) k.push_back(p->kind);
  return k;
}

TEST_F(HudTest, FacetListsBecomeLinkedPacketsOfTheirKinds) {
  const tPixMap textures[3] = {};
  const int32_t quad[8] = {1, 2, 30, 2, 30, 40, 1, 40};
  const uint32_t colours[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
  hudart::FacetWriter f;
  f.line(5, 6, 7, 8, 0xFF102030u).sprite(10, 11, 12, 13, 14, 15, 2).flat(quad, 0x80406080u);
  f.rect(20, 21, 22, 23, 24, 25, 1, 0xFFC0FFEEu).shaded(quad, colours, 0.5f);
  const std::vector<uint8_t>& bytes = f.bytes();
  ASSERT_EQ(bytes.size(), 20u + 36 + 44 + 40 + 64);
  std::vector<uint8_t> out(size_t(Hud_FacetListBytes(bytes.data(), int32_t(bytes.size()))));
  RenderNodeList list;
  ASSERT_EQ(Hud_ParseFacetList(bytes.data(), int32_t(bytes.size()), textures, 3, out.data(), int32_t(out.size()), &list), 5);
  const std::vector<PrimPacket*> ps = packets(list);
  ASSERT_EQ(kinds(ps), (std::vector<int32_t>{18, 20, 29, 30, 33}));
  EXPECT_EQ(list.tail->next, nullptr);
  const auto* line = static_cast<PrimLine*>(ps[0]);
  EXPECT_EQ(line->x0, 5);
  EXPECT_EQ(line->y1, 8);
  EXPECT_EQ(line->colour, 0xFF102030u);
  const auto* sprite = static_cast<PrimShapeRect*>(ps[1]);
  EXPECT_EQ(sprite->texture, &textures[2]) << "the texture number names the HUD's table";
  EXPECT_EQ(sprite->u, 14);
  EXPECT_EQ(sprite->height, 13);
  const auto* flat = static_cast<PrimFlatQuad*>(ps[2]);
  EXPECT_EQ(flat->corner[5], 40);
  EXPECT_EQ(flat->colour, 0x80406080u);
  const auto* rect = static_cast<PrimShapeRect*>(ps[3]);
  EXPECT_EQ(rect->texture, &textures[1]);
  EXPECT_EQ(rect->colour, 0xFFC0FFEEu);
  const auto* shaded = static_cast<PrimShadedQuad*>(ps[4]);
  EXPECT_EQ(shaded->colour[2], 0x99AABBCCu);
  EXPECT_EQ(shaded->w, 0.5f);

  // Refused: a cut record, an unknown kind, a texture past the table, no
  // room for the packets.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
  std::vector<uint8_t> unknown = bytes;
  unknown[4] = 19;
  hudart::FacetWriter far;
  far.sprite(0, 0, 1, 1, 0, 0, 3);
  const std::vector<uint8_t> farBytes = far.bytes();
  for (const std::vector<uint8_t>* b : std::initializer_list<const std::vector<uint8_t>*>{&cut, &unknown, &farBytes}) {
    EXPECT_EQ(Hud_ParseFacetList(b->data(), int32_t(b->size()), textures, 3, out.data(), int32_t(out.size()), &list), -1);
    EXPECT_EQ(list.head, nullptr);
  }
  EXPECT_EQ(Hud_ParseFacetList(bytes.data(), int32_t(bytes.size()), textures, 3, out.data(), int32_t(out.size()) - 1, &list),
            -1);
}

TEST_F(HudTest, TheRevBarLightsItsSegmentsWithTheEngineSpeed) {
  struct Case {
    int32_t rpm;
    std::vector<int32_t> kinds;  // flat quads, then shaded quads when B >= 8, then the glass
  };
  auto list = [](int32_t flats, int32_t shaded) {
    std::vector<int32_t> k(size_t(flats), 29);
    k.insert(k.end(), size_t(shaded), 33);
    k.insert(k.end(), 4, 20);
    return k;
  };
  const Case cases[] = {
      {0, list(3, 0)},     // the three grey panels only
      {500, list(5, 1)},   // level 5: the first block whole, B 8
      {800, list(6, 3)},   // level 8: B 11
      {2000, list(9, 8)},  // past the limit: everything lit
  };
  for (const Case& c : cases) {
    RenderList_Rewind();
    const std::vector<PrimPacket*> ps = packets(Hud_RevBar(0, c.rpm, 1400));
    EXPECT_EQ(kinds(ps), c.kinds) << c.rpm;
    if (c.rpm >= 500) {
      // The first lit segment is the whole first block, amber.
      const auto* a = static_cast<PrimFlatQuad*>(ps[3]);
      EXPECT_EQ(a->colour, 0xFFDEAE00u);
      EXPECT_EQ(a->corner[2], 53);
    }
  }
  // The second player's bar in split screen is 241 lower.
  GameSetup_gData.commMode = GameSetup_kSplitScreen;
  const auto* grey = static_cast<PrimFlatQuad*>(Hud_RevBar(1, 0, 1400).head);
  EXPECT_EQ(grey->corner[1], 241 + 32);
}

TEST_F(HudTest, TheFieldAnchorsComeFromTheHotSpotsOfTheirShapes) {
  loadHud();
  for (int32_t i = 0; i < hudart::kFieldCount; i++) {
    const hudart::Field& f = hudart::kFields[i];
    SCOPED_TRACE(f.field);
    const bool lower = f.field == 11 || f.field == 12;  // "hud2"
    // Single view; the upper split view has "hud2"'s fields 240 higher,
    // the lower one "hud0"'s 241 lower; the name ahead only in the single.
    EXPECT_EQ(Hud_gAnchors[0][f.field][0], f.x);
    EXPECT_EQ(Hud_gAnchors[0][f.field][1], f.y);
    if (f.field == 9) {
      EXPECT_EQ(Hud_gAnchors[1][9][0], -1);
      EXPECT_EQ(Hud_gAnchors[2][9][0], -1);
      continue;
    }
    EXPECT_EQ(Hud_gAnchors[1][f.field][1], lower ? f.y - 240 : f.y);
    EXPECT_EQ(Hud_gAnchors[2][f.field][1], lower ? f.y : f.y + 241);
    EXPECT_EQ(Hud_gAnchors[2][f.field][0], f.x);
  }
  EXPECT_EQ(Hud_gAnchors[0][5][0], -1) << "a field no shape names is not drawn";
}

TEST_F(HudTest, DigitsAreLaidFromTheRightOfTheirAnchor) {
  Hud_gAnchors[0][0][0] = 200, Hud_gAnchors[0][0][1] = 50;
  Hud_gAnchors[0][3][0] = 20, Hud_gAnchors[0][3][1] = 5;
  Hud_gAnchors[0][4][0] = 300, Hud_gAnchors[0][4][1] = 9;
  struct Case {
    int32_t field;
    const char* text;
    std::vector<std::array<int32_t, 4>> sprites;  // x, u, v, width
  };
  const Case cases[] = {
      {0, "1:02.45", {{200, 108, 21, 12}, {188, 96, 21, 12}, {171, 72, 21, 12}, {159, 48, 21, 12}, {142, 60, 21, 12}}},
      // A doubled apostrophe counts once: the same places.
      {0, "1'02''45", {{200, 108, 21, 12}, {188, 96, 21, 12}, {171, 72, 21, 12}, {159, 48, 21, 12}, {142, 60, 21, 12}}},
      {0, " 9/x", {{191, 156, 21, 12}}},  // outside '-'..';' nothing, and no advance
      {3, "3", {{20, 174, 71, 14}}},
      {4, "187", {{300, 73, 71, 29}, {271, 102, 71, 30}, {242, 72, 47, 29}}},
  };
  for (const Case& c : cases) {
    RenderList_Rewind();
    const std::vector<PrimPacket*> ps = packets(Hud_Digits(c.field, 0, c.text));
    ASSERT_EQ(ps.size(), c.sprites.size()) << c.text;
    for (size_t i = 0; i < ps.size(); i++) {
      const auto* s = static_cast<PrimShapeRect*>(ps[i]);
      EXPECT_EQ(s->kind, 20);
      EXPECT_EQ((std::array<int32_t, 4>{s->x, s->u, s->v, s->width}), c.sprites[i]) << c.text << " " << i;
    }
  }
  // In split screen the second player's fields stand in the lower view's
  // table, the first player's in the upper view's.
  GameSetup_gData.commMode = GameSetup_kSplitScreen;
  Hud_gAnchors[1][3][0] = 20, Hud_gAnchors[1][3][1] = 5;
  Hud_gAnchors[2][3][0] = 20, Hud_gAnchors[2][3][1] = 246;
  EXPECT_EQ(static_cast<PrimShapeRect*>(Hud_Digits(3, 0, "3").head)->y, 5);
  EXPECT_EQ(static_cast<PrimShapeRect*>(Hud_Digits(3, 1, "3").head)->y, 246);
  GameSetup_gData.commMode = 0;
  // The wrong-way warning hides the lap time, lap and position.
  DashHUD_gConfig.direction[0] = 1;
  EXPECT_EQ(Hud_Digits(0, 0, "1:02.45").head, nullptr);
  EXPECT_NE(Hud_Digits(3, 0, "3").head, nullptr);
}

TEST_F(HudTest, FieldTextIsRightAlignedOrCentredAndCut) {
  loadHud();
  const tPixMap* a = Hud_Glyph('A');
  ASSERT_NE(a, nullptr);
  const int32_t w = shapewidth(a->shape);
  Hud_gAnchors[0][7][0] = 300, Hud_gAnchors[0][7][1] = 10;
  Hud_gAnchors[0][9][0] = 320, Hud_gAnchors[0][9][1] = 8;
  // Right-aligned: the last glyph ends at the anchor.
  RenderList_Rewind();
  std::vector<PrimPacket*> ps = packets(Hud_FieldText(7, 0, "ab|"));
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(static_cast<PrimShapeRect*>(ps[0])->x + w, 300);
  EXPECT_EQ(static_cast<PrimShapeRect*>(ps[0])->texture, Hud_Glyph('I')) << "'|' is drawn as I";
  EXPECT_EQ(static_cast<PrimShapeRect*>(ps[2])->texture, Hud_Glyph('A')) << "lower case as upper";
  EXPECT_EQ(ps[0]->kind, 21);
  // A name wider than 98 pixels keeps the glyphs that fit, centred.
  const int32_t fit = 98 / w;
  ps = packets(Hud_FieldText(9, 0, "ABCDEFGHIJKLMNOP"));
  ASSERT_EQ(int32_t(ps.size()), fit);
  const auto* last = static_cast<PrimShapeRect*>(ps[0]);
  const auto* first = static_cast<PrimShapeRect*>(ps.back());
  EXPECT_EQ(last->texture, Hud_Glyph(uint8_t('A' + fit - 1)));
  EXPECT_EQ(last->x + w, 320 + fit * w / 2);
  // Each glyph steps left by its hot spot and then its x position.
  const int32_t step = shapehotx(a->shape) + shapexpos(a->shape);
  EXPECT_EQ(first->x, last->x - (fit - 1) * step);
  // Accented small letters become their capitals: 233 is drawn as 201.
  EXPECT_EQ(Hud_MapChar(233), 201);
  EXPECT_EQ(Hud_MapChar('{'), '(');
  // Blank text draws nothing.
  EXPECT_EQ(Hud_FieldText(9, 0, "   ").head, nullptr);
}

TEST_F(HudTest, TheMapTurnsWithTheCarAndMirrorsForOneOfTheFlags) {
  struct Case {
    int32_t dx, dz, heading, mirrored, backward;
    int32_t x, y;
  };
  const Case cases[] = {
      {10, 20, 0, 0, 0, 59, 44},   {10, 20, 0, 1, 0, 39, 44},  {10, 20, 0, 0, 1, 39, 84},
      {10, 20, 0, 1, 1, 59, 84},   {10, 20, 256, 0, 0, 29, 54},  // a quarter turn
      {0, 30, 512, 0, 0, 49, 94},  // half a turn: ahead is below
  };
  for (const Case& c : cases) {
    GameSetup_gData.MIRRORED = c.mirrored;
    GameSetup_gData.BACKWARD = c.backward;
    int32_t x, y;
    Hud_MapPoint(c.dx, c.dz, c.heading, 49, 64, &x, &y);
    EXPECT_EQ(x, c.x) << c.heading << c.mirrored << c.backward;
    EXPECT_EQ(y, c.y) << c.heading << c.mirrored << c.backward;
  }
}

TEST_F(HudTest, TheStartLightsShowTheCountdownInItsWindow) {
  loadHud();
  struct Case {
    int32_t tick, state;
    uint32_t colour;  // 0 none drawn
  };
  const Case cases[] = {{288, 3, 0},           {289, 3, 0xFFA42626u}, {400, 2, 0xFFE30000u}, {460, 1, 0xFFFFFF30u},
                        {543, 0, 0xFF00F70Du}, {544, 0, 0},           {300, 4, 0}};
  for (const Case& c : cases) {
    Race_Tick = c.tick;
    Race_CueState = uint8_t(c.state);
    recdriver::clear();
    Hud_DrawStartLights(0);
    const std::vector<recdriver::Call> q = recdriver::of(BRAXEL_kDrawQuad);
    if (!c.colour) {
      EXPECT_TRUE(q.empty()) << c.tick;
      continue;
    }
    ASSERT_EQ(q.size(), 3u) << c.tick;
    for (size_t i = 0; i < 3; i++) {
      const BraxelVertex* v = q[i].vertices.data();
      EXPECT_EQ(v[0].colour, c.colour);
      EXPECT_EQ(v[0].x, float(250 + 70 * i - 32));
      EXPECT_EQ(v[2].y, 152.0f);
      EXPECT_EQ(v[1].u, 0.81640625f);
      EXPECT_EQ(v[2].v, 0.703125f);
      EXPECT_EQ(v[0].oow, 0.99998474f);
    }
  }
  Race_CueState = 4;
  // The HUD page is selected once, when it is not the current texture.
  Race_Tick = 400;
  Race_CueState = 2;
  Draw_gExec.texture = 0;
  recdriver::clear();
  Hud_DrawStartLights(0);
  Hud_DrawStartLights(0);
  EXPECT_EQ(recdriver::of(BRAXEL_kSetState).size(), 1u);
  Race_CueState = 4;
  Race_Tick = 0;
}

TEST_F(HudTest, TheMirrorsFrameIsTheGamesOwnUntilTheModuleGivesOne) {
  std::vector<PrimPacket*> ps = packets(Hud_RearPanelFrame());
  ASSERT_EQ(ps.size(), 8u);
  int32_t lo = 1000, hi = 0, top = 1000, bottom = 0;
  for (PrimPacket* p : ps) {
    const auto* q = static_cast<PrimFlatQuad*>(p);
    for (int k = 0; k < 4; k++) {
      lo = std::min(lo, q->corner[2 * k]), hi = std::max(hi, q->corner[2 * k]);
      top = std::min(top, q->corner[2 * k + 1]), bottom = std::max(bottom, q->corner[2 * k + 1]);
    }
  }
  EXPECT_EQ((std::array<int32_t, 4>{lo, top, hi, bottom}), (std::array<int32_t, 4>{482, 36, 640, 114}));
  EXPECT_EQ(static_cast<PrimFlatQuad*>(ps[0])->colour, 0xFF101010u);
  EXPECT_EQ(static_cast<PrimFlatQuad*>(ps[4])->colour, 0xFF2F2F2Fu);
  EXPECT_EQ(static_cast<PrimFlatQuad*>(ps[7])->colour, 0xFF707070u);
  Compat_gHooks.panelframe = [](CompatQuad quads[8], uint32_t colours[8]) {
    for (int32_t i = 0; i < 8; i++) quads[i] = CompatQuad{{i, i, i, i}, {7, 7, 7, 7}}, colours[i] = 0xFF000000u | i;
    return int32_t(8);
  };
  ps = packets(Hud_RearPanelFrame());
  ASSERT_EQ(ps.size(), 8u);
  EXPECT_EQ(static_cast<PrimFlatQuad*>(ps[5])->corner[0], 5);
  EXPECT_EQ(static_cast<PrimFlatQuad*>(ps[5])->colour, 0xFF000005u);
}

TEST_F(HudTest, TheReplayPanelShowsItsItemsAndProgress) {
  struct Case {
    int32_t item, countdown, pause, speed, camera;
    std::vector<std::array<int32_t, 4>> sprites;  // u, v, x, y
  };
  const Case cases[] = {
      // The speed item chosen and taking keys: its frame and bright speed.
      {1, 0, 0, 2, 3, {{110, 184, 277, 438}, {225, 21, 286, 446}, {146, 95, 366, 445}}},
      // The camera item chosen just after a press; playback paused.
      {3, 5, 1, 0, 0, {{139, 129, 249, 444}, {46, 185, 276, 437}, {199, 185, 338, 437}, {120, 112, 372, 445}}},
  };
  for (const Case& c : cases) {
    ReplayPanel& p = Replay_gPanel;
    p.item = c.item, p.countdown = c.countdown, p.pause = c.pause, p.speed = c.speed, p.camera = c.camera;
    RenderList_Rewind();
    std::vector<std::array<int32_t, 4>> got;
    for (PrimPacket* q : packets(Hud_ReplayPanel())) {
      const auto* s = static_cast<PrimShapeRect*>(q);
      got.push_back({s->u, s->v, s->x, s->y});
    }
    EXPECT_EQ(got, c.sprites) << c.item;
  }
  // Half way through a known recording the mark is 68 along.
  Replay_gEndTick = 2000;
  Race_Tick = 1000;
  RenderNodeList l = Hud_ReplayPanel();
  const auto* mark = static_cast<PrimShapeRect*>(l.tail);
  EXPECT_EQ(mark->x, 251 + 68);
  EXPECT_EQ(mark->u, 9);
  Replay_gEndTick = 0;
  Replay_gPanel = ReplayPanel{0, Replay_kNormal, 0, 0, 0, 0, 0, 0};
}

TEST_F(HudTest, ProportionalTextIsDrawnAtOnceInItsCells) {
  loadHud();
  recdriver::clear();
  Hud_DrawText("AB\nC", 100, 50);
  const std::vector<recdriver::Call> q = recdriver::of(BRAXEL_kDrawQuad);
  ASSERT_EQ(q.size(), 3u);
  const tPixMap* a = Hud_Glyph('A');
  const float w = float(shapewidth(a->shape));
  EXPECT_EQ(q[0].vertices[0].colour, 0xFFFFF7F7u);
  EXPECT_EQ(q[1].vertices[0].x - q[0].vertices[0].x, w) << "one cell of the widest glyph";
  EXPECT_EQ(q[2].vertices[0].x, q[0].vertices[0].x) << "a new line starts again at x";
  EXPECT_EQ(q[2].vertices[0].y, q[0].vertices[0].y + 15);
}

}  // namespace
