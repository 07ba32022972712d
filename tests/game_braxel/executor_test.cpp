// The packet executor: the driver calls each kind of packet makes, read
// from the recording driver.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/braxel/carpaint.h"
#include "game/braxel/clipper.h"
#include "game/braxel/primpacket.h"
#include "game/braxel/trackrender.h"
#include "game/braxel/viewlayout.h"
#include "include/compat.h"
#include "lib/gfx/shapes.h"
#include "tests/game_braxel/recorddriver.h"

namespace {

// A view vertex at view-space (x, y, z) units, projected as the geometry
// back end does.
ViewVertex at(float x, float y, float z, uint32_t colour = 0xFF808080u) {
  // View coordinates are 16.16 fixed point, so x = -1 is stored as -65536. The divisions below
  // need a z other than 0.
  ViewVertex v{};
  v.x = int32_t(x * 65536.0f), v.y = int32_t(y * 65536.0f), v.z = int32_t(z * 65536.0f);
  const ViewProjection& p = Draw_gProjection;
  v.screen.oow = 1.0f / z;
  // A negative z turns the point round the centre: x = -1 at z = -4 gives x / z = 0.25, on the
  // opposite side from the same x at z = 10.
  v.screen.x = p.centreX + p.scaleX * x / z;
  v.screen.y = p.centreY + p.scaleY * y / z;
  // Maps depths 1 to 500 onto 0 to 1.
  v.screen.z = (z - 1.0f) / 499.0f;
  v.screen.colour = colour;
  // The outcode is worked out from the projected vertex, so this has to follow the lines that fill
  // in v.screen. The behind field then keeps just the near-plane bit of that code.
  Clip_SetCode(v.screen, Clip_Outcode(v.screen));
  v.behind = int16_t(Clip_Code(v.screen) & Prim_kOutNear);
  return v;
}

class Executor : public ::testing::Test {
 protected:
  // The executor state is global and remembers the current texture, so each test starts from a
  // fresh one. The projection has to be set before a test builds vertices, because at() reads it.
  void SetUp() override {
    recdriver::install();
    Draw_InitPrimHandlers();
    Draw_gExec = PrimExecState{};
    Clip_SetBounds(0, 0, 640, 480);
    Draw_SetFloatProjection(0, 0, 45, 36, 640, 480, 0);
    setshapeheader(shape, 0x78, 64, 32);
    // The third value is the texture handle seen in the traces: 0x44 prints as 68 and 0x55 as 85.
    // The corner list of tex2 is turned by one place, which shows up in the texture coordinates.
    tex = {shape, {0, 1, 2, 3}, 0x44, 0};
    tex2 = {shape, {1, 2, 3, 0}, 0x55, 0};
  }
  // Some tests put their own functions into the hooks; left there, they would take over the draws
  // of later tests.
  void TearDown() override {
    recdriver::uninstall();
    Compat_gHooks = CompatHooks{};
  }

  // Links the packets and runs them; the trace after the culling state.
  std::string run(std::vector<PrimPacket*> packets) {
    // All links are rewritten, so a packet can be used again in a later run. Within one run it may
    // appear once: a second entry would overwrite its first link and cut the list short, so tests
    // that need a repeat pass a copy.
    for (size_t i = 0; i < packets.size(); i++) packets[i]->next = i + 1 < packets.size() ? packets[i + 1] : nullptr;
    // Drops the calls of earlier runs. After run() returns, recdriver::of() therefore sees this
    // list's calls alone.
    recdriver::clear();
    Draw_RunPrimList(packets.empty() ? nullptr : packets[0]);
    std::string t = recdriver::trace();
    EXPECT_EQ(t.rfind("setstate(2,0)", 0), 0u) << t;
    // The culling call is 13 characters and the space after it the 14th. An empty list leaves
    // exactly 13, which gives an empty string.
    return t.size() > 14 ? t.substr(14) : "";
  }

  // A quad facing the camera at depth z (counter-clockwise on the screen
  // as the producers emit front faces).
  void quadAt(float z, ViewVertex out[4]) {
    out[0] = at(-1, 1, z), out[1] = at(1, 1, z), out[2] = at(1, -1, z), out[3] = at(-1, -1, z);
  }

  // Both textures point at this header, so it must live as long as they do. Its 64 x 32 size is
  // what texture coordinates are divided by.
  uint8_t shape[16] = {};
  tPixMap tex{}, tex2{};
};

TEST_F(Executor, EachKindMakesTheDriverCallsItAsksFor) {
  ViewVertex q[4];
  quadAt(10, q);
  ViewVertex t[3] = {q[0], q[1], q[2]};
  struct Case {
    const char* what;
    // A function and not a ready list, because the cases share the packets below. Each case fills
    // them just before it runs; filled in advance, they would all hold the last case's values.
    std::function<std::vector<PrimPacket*>()> make;
    std::string expect;
  };
  // Static, so that the pointers the lambdas return stay valid after they have finished.
  static PrimFlatQuad flat;
  static PrimLine line;
  static PrimShapeRect rect;
  static PrimByte marker;
  static PrimState state;
  static PrimPoly poly;
  static PrimScreenQuad screen;
  const std::vector<Case> cases = {
      {"an empty list still turns culling off", [] { return std::vector<PrimPacket*>{}; }, ""},
      {"kinds that draw nothing",
       [] {
         std::vector<PrimPacket*> v;
         // The kind doubles as the index, so the array must stay larger than the highest kind
         // listed, 28.
         for (int32_t k : {0, 1, 2, 16, 23, 25, 28}) {
           static PrimByte b[34];
           b[k] = PrimByte{};
           b[k].kind = k;
           v.push_back(&b[k]);
         }
         return v;
       },
       ""},
      {"flat quad: no texture, one 2D quad",
       [] {
         // The whole packet is reset first, so no field set by an earlier case stays behind. No
         // setstate(1,0) is expected, since the loop below has already set the current texture to
         // 0.
         flat = PrimFlatQuad{};
         flat.kind = Prim_kFlatQuad;
         return std::vector<PrimPacket*>{&flat};
       },
       "drawquad"},
      {"ARGB line",
       [] {
         line = PrimLine{};
         line.kind = Prim_kLineARGB;
         return std::vector<PrimPacket*>{&line};
       },
       "drawline"},
      {"render state",
       [] {
         state = PrimState{};
         // The first word is the state and the second its value, except for the second words 8 and
         // 11 in the next cases.
         state.kind = Prim_kState, state.first = 10, state.second = 2;
         return std::vector<PrimPacket*>{&state};
       },
       "setstate(10,2)"},
      {"chroma-key mode on",
       [] {
         state = PrimState{};
         // A second word of 8 turns the packet into a chroma-key mode call, so no setstate(1,8)
         // reaches the driver.
         state.kind = Prim_kState, state.first = 1, state.second = 8;
         return std::vector<PrimPacket*>{&state};
       },
       "chromamode(1)"},
      {"chroma-key mode off for any other first word",
       [] {
         state = PrimState{};
         state.kind = Prim_kState, state.first = 2, state.second = 8;
         return std::vector<PrimPacket*>{&state};
       },
       "chromamode(0)"},
      {"chroma-key value",
       [] {
         state = PrimState{};
         // With a second word of 11 the first word is itself the chroma-key value: 0xFF00 is
         // 65280.
         state.kind = Prim_kState, state.first = 0xFF00, state.second = 11;
         return std::vector<PrimPacket*>{&state};
       },
       "chromavalue(65280)"},
      {"textured rectangle selects its texture",
       [this] {
         rect = PrimShapeRect{};
         rect.kind = Prim_kShapeRect, rect.texture = &tex;
         return std::vector<PrimPacket*>{&rect};
       },
       "setstate(1,68) drawquad"},
      {"one-sided quad facing the camera",
       [this, q] {
         // The packet holds pointers to its vertices, so they are copied to storage that outlasts
         // this lambda.
         static ViewVertex v[4];
         std::copy(q, q + 4, v);
         poly = PrimPoly{};
         poly.kind = Prim_kPolyQuadShaded, poly.sidedness = Prim_kOneSided, poly.texture = &tex;
         for (int k = 0; k < 4; k++) poly.vertex[k] = &v[k];
         return std::vector<PrimPacket*>{&poly};
       },
       "setstate(1,68) drawquad"},
      {"shaded triangle",
       [this, t] {
         static ViewVertex v[3];
         std::copy(t, t + 3, v);
         poly = PrimPoly{};
         // Sidedness 2 is drawn whichever way it faces. A triangle uses three vertex pointers; the
         // fourth stays null.
         poly.kind = 13, poly.sidedness = 2, poly.texture = &tex;
         for (int k = 0; k < 3; k++) poly.vertex[k] = &v[k];
         return std::vector<PrimPacket*>{&poly};
       },
       "setstate(1,68) drawtri"},
      {"additive polygon blends additively, then normally again",
       [this, q] {
         static ViewVertex v[4];
         std::copy(q, q + 4, v);
         poly = PrimPoly{};
         poly.kind = Prim_kPolyQuadAdditive, poly.sidedness = Prim_kOneSided, poly.texture = &tex;
         for (int k = 0; k < 4; k++) poly.vertex[k] = &v[k];
         return std::vector<PrimPacket*>{&poly};
       },
       "blend(1,4,0,0) setstate(1,68) drawquad blend(1,5,0,0)"},
      {"shine quad: own texture, then the shine texture added with wrap, then clamp",
       [this, q] {
         static ViewVertex v[4];
         std::copy(q, q + 4, v);
         // The shine texture comes from the executor state, not from the packet, which names just
         // the polygon's own texture.
         Draw_gExec.shine = &tex2;
         poly = PrimPoly{};
         poly.kind = Prim_kPolyQuadShine, poly.sidedness = Prim_kOneSided, poly.texture = &tex;
         for (int k = 0; k < 4; k++) poly.vertex[k] = &v[k];
         return std::vector<PrimPacket*>{&poly};
       },
       "setstate(1,68) drawquad setstate(1,85) blend(1,4,0,0) clamp(0,0,0) drawquad clamp(0,1,1) blend(1,5,0,0)"},
      {"screen quad wholly inside",
       [this] {
         screen = PrimScreenQuad{};
         // Four x, y pairs going round the quad, all within the 640 x 480 bounds.
         screen.kind = Prim_kScreenTexQuad, screen.texture = &tex, screen.w = 0.5f;
         const int32_t c[8] = {10, 10, 50, 10, 50, 50, 10, 50};
         std::copy(c, c + 8, screen.corner);
         return std::vector<PrimPacket*>{&screen};
       },
       "setstate(1,68) drawquad"},
      {"screen quad wholly left of the view",
       [this] {
         screen = PrimScreenQuad{};
         screen.kind = 22, screen.texture = &tex, screen.w = 0.5f;
         // All x are below the left bound of 0. The texture is still selected, so the trace shows
         // the selection without a draw.
         const int32_t c[8] = {-50, 10, -10, 10, -10, 50, -50, 50};
         std::copy(c, c + 8, screen.corner);
         return std::vector<PrimPacket*>{&screen};
       },
       "setstate(1,68)"},
      {"palette select",
       [] {
         marker = PrimByte{};
         marker.kind = Prim_kPalette, marker.value = 3;
         return std::vector<PrimPacket*>{&marker};
       },
       "tupdate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Forgets what the case before selected. Otherwise a second case in a row with tex would make
    // no setstate(1,68) and miss its expected trace.
    Draw_gExec.texture = 0;
    Draw_gExec.palette = nullptr;
    EXPECT_EQ(run(c.make()), c.expect);
  }
}

TEST_F(Executor, TextureAndPaletteChangesAreFiltered) {
  PrimShapeRect a{}, b{}, c{};
  a.kind = b.kind = c.kind = Prim_kShapeRect;
  a.texture = b.texture = &tex;
  c.texture = &tex2;
  PrimFlatQuad flat{};
  flat.kind = Prim_kFlatQuad;
  PrimFlatQuad flat2 = flat;
  // A copy, because run() can link a packet just once in a list.
  PrimShapeRect a2 = a;
  PrimByte p1{}, p2{}, p3{};
  p1.kind = p2.kind = p3.kind = Prim_kPalette;
  p1.value = p2.value = 7;
  p3.value = 8;
  Draw_gExec.texture = 0;
  // The second packet shares the first one's texture and the second flat quad finds 0 already set,
  // so six packets make four selections.
  EXPECT_EQ(run({&a, &b, &c, &flat, &flat2, &a2}),
            "setstate(1,68) drawquad drawquad setstate(1,85) drawquad setstate(1,0) drawquad drawquad setstate(1,68) "
            "drawquad");
  // The current texture carries over to the next list.
  EXPECT_EQ(run({&b}), "drawquad");
  // Once the driver's texture is unknown, the next draw selects again.
  Draw_ForgetTexture();
  EXPECT_EQ(run({&b}), "setstate(1,68) drawquad");
  Draw_ForgetTexture();
  // Texture 0 is selected here too: after Draw_ForgetTexture the executor does not take an unknown
  // texture for no texture.
  EXPECT_EQ(run({&flat}), "setstate(1,0) drawquad");
  recdriver::clear();
  run({&p1, &p2, &p3});
  const auto ups = recdriver::of(BRAXEL_kTupdate);
  // Palette 7 is asked for twice in a row but uploaded once; palette 8 makes the second upload.
  ASSERT_EQ(ups.size(), 2u);
  // The palette's address goes in the third argument, with the other two 0.
  EXPECT_EQ(ups[0].args, (std::vector<intptr_t>{0, 0, intptr_t(Colour_gCarPalettes[7])}));
  EXPECT_EQ(ups[1].args[2], intptr_t(Colour_gCarPalettes[8]));
}

TEST_F(Executor, TwoDKindsPlaceTheirVerticesAtTheViewOrigin) {
  // An origin away from 0 shows whether it is added: x 10 becomes 542 and y 20 becomes 338. The
  // far edges add the size, 542 + 32 = 574 and 338 + 16 = 354.
  Draw_gExec.originX = 532, Draw_gExec.originY = 318;
  Draw_gExec.texture = 0;
  PrimShapeRect r{};
  r.kind = Prim_kShapeRect, r.x = 10, r.y = 20, r.width = 32, r.height = 16, r.u = 8, r.v = 4, r.texture = &tex,
  r.colour = 0x80112233;
  run({&r});
  auto q = recdriver::of(BRAXEL_kDrawQuad);
  ASSERT_EQ(q.size(), 1u);
  // The shape is 64 x 32: u from (8 + 0.5) / 64 to (8 + 32) / 64, v from
  // (4 + 0.5) / 32 to (4 + 16) / 32.
  const float want[4][4] = {{542, 338, 8.5f / 64, 4.5f / 32},
                            {574, 338, 40.0f / 64, 4.5f / 32},
                            {574, 354, 40.0f / 64, 20.0f / 32},
                            {542, 354, 8.5f / 64, 20.0f / 32}};
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(q[0].vertices[k].x, want[k][0]);
    EXPECT_FLOAT_EQ(q[0].vertices[k].y, want[k][1]);
    EXPECT_FLOAT_EQ(q[0].vertices[k].u, want[k][2]);
    EXPECT_FLOAT_EQ(q[0].vertices[k].v, want[k][3]);
    EXPECT_EQ(q[0].vertices[k].colour, 0x80112233u);
    EXPECT_FLOAT_EQ(q[0].vertices[k].oow, 1.0f);
  }
  // Lines and flat quads too; the white rectangle ignores its colour.
  PrimLine line{};
  line.kind = Prim_kLineARGB, line.x0 = 1, line.y0 = 2, line.x1 = 3, line.y1 = 4, line.colour = 0xFF00FF00;
  PrimShapeRect white = r;
  white.kind = Prim_kShapeRectWhite;
  run({&line, &white});
  auto l = recdriver::of(BRAXEL_kDrawLine);
  ASSERT_EQ(l.size(), 1u);
  // The line's ends move with the origin too: x 1 + 532 = 533 and y 4 + 318 = 322.
  EXPECT_FLOAT_EQ(l[0].vertices[0].x, 533);
  EXPECT_FLOAT_EQ(l[0].vertices[1].y, 322);
  EXPECT_EQ(l[0].vertices[0].colour, 0xFF00FF00u);
  EXPECT_EQ(recdriver::of(BRAXEL_kDrawQuad)[0].vertices[2].colour, 0xFFFFFFFFu);
}

TEST_F(Executor, TwoDQuadsGoThroughTheModulesScaledDrawWhenItGivesOne) {
  // Static, so the hook lambda can count without capturing. It is set to 0 again on the next line
  // because it keeps its value if the test is repeated in one process.
  static int32_t hooked = 0;
  hooked = 0;
  Compat_gHooks.draw2dquad = [](const BraxelVertex*, const BraxelVertex*, const BraxelVertex*,
                                const BraxelVertex*) -> int32_t { return ++hooked; };
  PrimFlatQuad flat{};
  flat.kind = Prim_kFlatQuad;
  PrimShadedQuad direct{};
  direct.kind = Prim_kScreenShadedQuadDirect;
  Draw_gExec.texture = 0;
  // Nothing reaches the recording driver, and the count of 2 shows that both kinds went to the
  // hook.
  EXPECT_EQ(run({&flat, &direct}), "");
  EXPECT_EQ(hooked, 2);
}

TEST_F(Executor, ViewportPacketClipsToThePanelTheViewOrARectangle) {
  // The origin's y of 69 is added to both kinds of clip below: the rectangle's 6 and 8 become 75
  // and 77, and the scissor's 0 and 135 become 69 and 204.
  Draw_gExec.originX = 0, Draw_gExec.originY = 69;
  Draw_gScissor = {0, 0, 108, 135};
  PrimViewport clear{}, restore{}, rect{};
  clear.kind = restore.kind = rect.kind = Prim_kViewport;
  clear.clear = 1;
  // An x0 of -1 marks the packet that goes back to the view's own scissor.
  restore.x0 = -1;
  rect.x0 = 5, rect.y0 = 6, rect.x1 = 7, rect.y1 = 8;
  // Without the module the panel is the layout's (486, 40, 150, 70).
  EXPECT_EQ(run({&clear, &rect, &restore}), "clip(486,40,636,110) clearwindow clip(5,75,7,77) clip(0,69,108,204)");
  static int32_t panel = 0;
  panel = 0;
  Compat_gHooks.cliprearpanel = [](int32_t, int32_t, int32_t, int32_t) -> int32_t { return ++panel; };
  // The hook stands in for the driver's clip call, so none is recorded, but the clear still
  // follows.
  EXPECT_EQ(run({&clear}), "clearwindow");
  EXPECT_EQ(panel, 1);
}

TEST_F(Executor, PolygonColoursComeFromTheShadingWordOrTheTint) {
  ViewVertex v[4];
  quadAt(10, v);
  // Four different bytes and not a grey, so these vertex colours cannot be mistaken for a shading
  // level.
  for (ViewVertex& x : v) x.screen.colour = 0x11223344;
  PrimPoly p{};
  p.kind = Prim_kPolyQuadTinted, p.sidedness = 2, p.texture = &tex2;
  for (int k = 0; k < 4; k++) p.vertex[k] = &v[k];
  run({&p});
  auto q = recdriver::of(BRAXEL_kDrawQuad);
  ASSERT_EQ(q.size(), 1u);
  for (int k = 0; k < 4; k++) EXPECT_EQ(q[0].vertices[k].colour, 0x11223344u) << "colour 0 keeps the vertex colours";
  // The rotated record's corners: drawing corner 0 takes texture corner 1.
  EXPECT_FLOAT_EQ(q[0].vertices[0].u, 1.0f);
  EXPECT_FLOAT_EQ(q[0].vertices[0].v, 0.0f);
  EXPECT_FLOAT_EQ(q[0].vertices[3].u, 0.0f);
  // A tint other than 0 replaces the colour of all four vertices, alpha included.
  p.shading = 0x80FF0000;
  run({&p});
  for (int k = 0; k < 4; k++) EXPECT_EQ(recdriver::of(BRAXEL_kDrawQuad)[0].vertices[k].colour, 0x80FF0000u);
  // Levels 0, 1, 2 and 7 in bits 4-6, 7-9, 10-12 and 13-15: greys 50 + 24 L.
  p.kind = Prim_kPolyQuadShaded;
  // The low four bits are set as well, to show that they do not leak into corner 0: its level
  // stays 0 and its grey 50. Level 7 gives 50 + 24 * 7 = 218.
  p.shading = (0u << 4) | (1u << 7) | (2u << 10) | (7u << 13) | 0xF;
  run({&p});
  const uint32_t grey[4] = {50, 74, 98, 218};
  for (int k = 0; k < 4; k++)
    EXPECT_EQ(recdriver::of(BRAXEL_kDrawQuad)[0].vertices[k].colour,
              0xFF000000u | grey[k] << 16 | grey[k] << 8 | grey[k]);
}

// Back faces: one-sided polygons turned away are skipped; the winding sense
// turns the test round; two-sided ones are always drawn. Behind the camera
// the view-space test gives the same answer as the screen test in front.
TEST_F(Executor, BackFacesDependOnWindingAndSidedness) {
  struct Case {
    bool reversed;
    int32_t winding, sidedness;
    float z0;  // depth of the first vertex (negative: behind the camera)
    bool drawn;
  };
  // For sidedness 3, reversing the corners and setting winding to 1 each turn the answer round, so
  // both together draw again. Reversed with winding 0 is skipped for 3 but drawn for 2.
  const Case cases[] = {
      {false, 0, 3, 10, true},  {true, 0, 3, 10, false}, {false, 1, 3, 10, false}, {true, 1, 3, 10, true},
      {true, 0, 2, 10, true},   {true, 1, 1, 10, true},  {false, 0, 3, -4, true},  {true, 0, 3, -4, false},
      {false, 1, 3, -4, false}, {true, 1, 3, -4, true},
  };
  for (const Case& c : cases) {
    for (bool tri : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.reversed << " winding " << c.winding << " sided " << c.sidedness << " z0 "
                                      << c.z0 << (tri ? " triangle" : " quad"));
      // Upper left, upper right, lower right, lower left: clockwise on
      // the screen, the way front faces come.
      const ViewVertex base[4] = {at(-1, 1, c.z0), at(1, 1, 10), at(1, -1, 10), at(-1, -1, 10)};
      // Rows are quad, reversed quad, triangle, reversed triangle. Corner 0 stays first in each,
      // so the vertex that may lie behind the camera is always vertex 0. A triangle's fourth index
      // just repeats its third.
      static constexpr int32_t kOrder[4][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}, {0, 1, 2, 2}, {0, 2, 1, 1}};
      const int32_t* order = kOrder[(tri ? 2 : 0) + (c.reversed ? 1 : 0)];
      ViewVertex v[4];
      for (int k = 0; k < 4; k++) v[k] = base[order[k]];
      PrimPoly p{};
      p.kind = tri ? Prim_kPolyTriShaded : Prim_kPolyQuadShaded;
      p.sidedness = int16_t(c.sidedness);
      p.texture = &tex;
      for (int k = 0; k < 4; k++) p.vertex[k] = &v[k];
      // The winding sense belongs to the executor state, not to the packet, so it has to be set
      // before the run.
      Draw_gExec.winding = c.winding;
      run({&p});
      // Both draw calls are counted and compared with 0 alone, so the test does not depend on how
      // a polygon that crosses the near plane is cut up.
      const size_t draws = recdriver::of(BRAXEL_kDrawQuad).size() + recdriver::of(BRAXEL_kDrawTri).size();
      EXPECT_EQ(draws > 0, c.drawn);
    }
  }
}

}  // namespace
