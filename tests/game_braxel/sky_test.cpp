// The sky: the horizon file read and checked, the ring's colours and
// textures, the sky list of a view with the horizon on, off and flat, and
// the background's hue cycle.
#include "game/braxel/sky.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/braxel/carpaint.h"
#include "game/braxel/raceview.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/texture.h"
#include "game/braxel/viewlayout.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "include/compat.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/game_braxel/recorddriver.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/shapewriter.h"
#include "tools/lib/fileio.h"
#include "tools/lib/worldart.h"

namespace {

// The text goes in with its length, so the parser needs no terminator. On a refusal `reason` holds
// the parser's message, which is handed on when `why` is given.
bool parse(const std::string& text, HorizonData* out, std::string* why = nullptr) {
  char reason[120] = "";
  const bool ok = Hrz_ParseHorizon(text.data(), int32_t(text.size()), out, reason);
  if (why) *why = reason;
  return ok;
}

// The demo horizon with value i (1-based) replaced.
std::string with(int32_t i, const std::string& value) {
  // Values are counted from 1, so an `i` of 0 replaces none and gives the plain horizon, which
  // must parse. Values 5 and 9, the ring radius and the band height, are 100 so that the band
  // lines of 10 fit within the band.
  std::string t;
  for (int32_t k = 1; k <= Hrz_kValues; k++) t += (k == i ? value : std::to_string(k == 5 || k == 9 ? 100 : 10)) + " ";
  return t;
}

TEST(Horizon, TheFileGivesTheRingItsShapeAndColours) {
  HorizonData d{};
  ASSERT_TRUE(parse(worldart::horizonText(), &d));
  EXPECT_EQ(d.domeOffset, 150.0f);
  EXPECT_EQ(d.domeScale, 60.0f);
  EXPECT_EQ(d.flatSky, 0);
  EXPECT_EQ(d.mirrorRing, 1);
  EXPECT_EQ(d.radius, 1000 * kFixOne);
  EXPECT_EQ(d.depth, 1000 * kFixOne);
  EXPECT_EQ(d.bottom, -400 * kFixOne);
  EXPECT_EQ(d.height, 1200 * kFixOne);
  // The band's lines become 16.16 fractions of its height, truncated: 420 of 1200 is 22937.
  EXPECT_EQ(d.fracD, 420 * 65536 / 1200);
  EXPECT_EQ(d.fracE, 520 * 65536 / 1200);
  EXPECT_EQ(d.fracF, 385 * 65536 / 1200);
  EXPECT_EQ(d.background[0], 58);
  EXPECT_EQ(d.gradEnd[2], 162);
  // The angle in 16-bit units, the comments anywhere.
  ASSERT_TRUE(parse(with(6, "90 /a quarter turn/"), &d));
  // A full turn is 65536, so 90 degrees is 65536 / 4 = 16384, or 0x4000. The words between the
  // slashes take no part in the count of values.
  EXPECT_EQ(d.angle, 0x4000);
}

TEST(Horizon, FilesShortOfNumbersOrOutOfRangeAreRefused) {
  struct Case {
    std::string text;
    const char* why;
  };
  // Each text spoils one thing and names a part of the message it must give. An open comment runs
  // to the end of the text and takes the 5 with it, which leaves 26 numbers. A band line may not
  // lie above the band's height, so 101 of 100 is refused. The last text holds good values behind
  // 9000 spaces, so only its size can be at fault.
  const Case cases[] = {
      {"1 2 3", "3 numbers"},
      {with(27, "/ the last value is in an open comment 5"), "26 numbers"},
      {with(5, "0"), "ring radius"},
      {with(9, "0"), "band height"},  // it divides the band's lines
      {with(10, "101"), "band line"},
      {with(7, "-1"), "ring depth"},
      {with(13, "256"), "colour"},
      {with(20, "-1"), "colour"},
      {with(1, "99999999999"), "dome height"},
      {std::string(9000, ' ') + with(0, ""), "bytes"},
  };
  for (const Case& c : cases) {
    HorizonData d{};
    std::string why;
    EXPECT_FALSE(parse(c.text, &d, &why)) << c.why;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // The unchanged text is accepted, which shows that the refusals above come from the replaced
  // values and not from the filler around them.
  HorizonData d{};
  EXPECT_TRUE(parse(with(0, ""), &d));
}

TEST(Horizon, RingColoursRunFromTheGradientsStartAndBack) {
  const uint8_t start[3] = {196, 214, 232}, end[3] = {232, 198, 162};
  EXPECT_EQ(Hrz_RingColour(start, end, 0), 0xFFC4D6E8u);
  // Channel red: 196 + k (232 - 196) / 8 in 16.16 steps, truncated.
  EXPECT_EQ(Hrz_RingColour(start, end, 4) >> 16 & 255, 214u);
  // 36 * 7 / 8 is 31.5, and 196 + 31.5 is cut to 227, not rounded up.
  EXPECT_EQ(Hrz_RingColour(start, end, 7) >> 16 & 255, 227u);
  // Segments 7 and 8 share a colour, and so do 15 and 0, so the gradient has no jump at its
  // turning point or where the ring closes.
  for (int32_t k = 0; k < 8; k++) EXPECT_EQ(Hrz_RingColour(start, end, 15 - k), Hrz_RingColour(start, end, k)) << k;
  EXPECT_EQ(Hrz_RingColour(start, end, 16), Hrz_RingColour(start, end, 0));
}

// Gives each test a scratch tracks folder, a packet arena and a level camera two units up. A test
// writes its horizon file first, then calls Hrz_ReadHorizonData, then Horizon_Init, and only then
// builds a list.
class SkyList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    // Only a memory manager started here is shut down again in TearDown; one that was already
    // running is left alone.
    owned = !lowmemadr;
    if (owned) initmemmanlimit(1000, 16 << 20);
    saved = PathTable[7];
    savedSetup = GameSetup_gData;
    folder = dir.winpath("tracks") + "\\";
    dir.mkdirs("tracks");
    // The table keeps a bare pointer into `folder`, so that string is a member and must not change
    // until TearDown puts the old path back.
    PathTable[7] = folder.c_str();
    GameSetup_gData.TRACK = 3;
    GameSetup_gData.HORIZONDISPLAY = 1;
    GameSetup_gData.commMode = 0;
    Draw_InitViewTable();
    arena.resize(RenderList_kArenaBytes);
    RenderList_UseArena(arena.data(), int32_t(arena.size()));
    Draw_SetProjection(0, 0, 640, 480, 90, 0, 0, 0);
    const FixMatrix identity = {{{kFixOne, 0, 0}, {0, kFixOne, 0}, {0, 0, kFixOne}}};
    view = {0, 0, Cam_FrameAt({0, 2 * kFixOne, 0}, identity), 0, 0, 0};
  }
  void TearDown() override {
    Horizon_Kill();
    // A test may have toggled the horizon off; the flag is global and would carry over into the
    // next test.
    Draw_gHorizonOn = 1;
    // The arena's memory belongs to this fixture and goes with it, so the render list has to let
    // go of it first.
    RenderList_UseArena(nullptr, 0);
    PathTable[7] = saved;
    GameSetup_gData = savedSetup;
    if (owned) {
      closewinfiles();
      restorememman();
    }
  }
  // Writes the file that track 3 reads. A failed assertion here leaves only this helper, not the
  // test that called it.
  void horizon(const std::string& text) {
    ASSERT_TRUE(writefile(dir.path("tracks/" + worldart::horizonFileName(3)).c_str(),
                          std::vector<uint8_t>(text.begin(), text.end())));
  }
  // Builds the view's list afresh and walks it. The walk ends at the tail, without relying on the
  // tail's `next` being null; a null head gives an empty vector.
  std::vector<PrimPacket*> list() {
    const RenderNodeList l = Hrz_BuildSkyList(view);
    std::vector<PrimPacket*> out;
    for (PrimPacket* p = l.head; p; p = p == l.tail ? nullptr : p->next) out.push_back(p);
    return out;
  }
  static int32_t kinds(const std::vector<PrimPacket*>& l, int32_t kind) {
    int32_t n = 0;
    for (PrimPacket* p : l) n += p->kind == kind;
    return n;
  }

  ScratchDir dir;
  bool owned = false;
  const char* saved = nullptr;
  GameSetup savedSetup{};
  std::string folder;
  std::vector<uint8_t> arena;
  RenderView view{};
};

TEST_F(SkyList, TheRingOfAViewLiesBetweenTheDepthStates) {
  horizon(worldart::horizonText());
  Hrz_ReadHorizonData();
  ASSERT_EQ(Hrz_State().loaded, 1);
  EXPECT_EQ(Hrz_BuildSkyList(view).head, nullptr) << "nothing before the horizon is set up";
  Horizon_Init();
  std::vector<PrimPacket*> l = list();
  ASSERT_GE(l.size(), 2u);
  const auto* first = static_cast<PrimState*>(l.front());
  const auto* last = static_cast<PrimState*>(l.back());
  EXPECT_EQ(first->kind, Prim_kState);
  EXPECT_EQ(first->first, BRAXEL_kStateDepthMode);
  EXPECT_EQ(first->second, 0);
  EXPECT_EQ(last->second, 2);
  // Looking along the ring's angle, the eight segments in front are
  // drawn: their sky above the haze line and their land below it.
  EXPECT_EQ(kinds(l, Prim_kScreenShadedQuad), 16);
  // Off, only the clear colour is behind the world.
  Hrz_ToggleHorizon();
  // The two packets left are the depth states that open and close the list.
  EXPECT_EQ(list().size(), 2u);
  // No camera: no sky.
  Hrz_ToggleHorizon();
  // The horizon has been toggled back on by now, so the missing camera alone accounts for the
  // empty list.
  view.camera = CameraFrame{};
  EXPECT_EQ(Hrz_BuildSkyList(view).head, nullptr);
}

TEST_F(SkyList, AFlatSkyOrAMissingFileIsOneBlackQuad) {
  // The order matters: the flat pass writes the file that the second pass removes. The second read
  // must also clear the `loaded` flag the first one set.
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing" : "flat");
    if (missing)
      std::remove(dir.path("tracks/" + worldart::horizonFileName(3)).c_str());
    else
      horizon(with(3, "1"));
    Hrz_ReadHorizonData();
    EXPECT_EQ(Hrz_State().loaded, missing ? 0 : 1);
    EXPECT_EQ(Hrz_BackgroundColour(), 0u) << "and a black background";
    Horizon_Init();
    const std::vector<PrimPacket*> l = list();
    // A depth state, the quad, and the closing depth state.
    ASSERT_EQ(l.size(), 3u);
    const auto* q = static_cast<PrimShadedQuad*>(l[1]);
    ASSERT_EQ(q->kind, Prim_kScreenShadedQuad);
    for (uint32_t c : q->colour) EXPECT_EQ(c, 0xFF000000u);
    // Corners are stored as x, y pairs, so elements 4 and 5 are the third corner, here the bottom
    // right of the 640 x 480 view.
    EXPECT_EQ(q->corner[4], 640);
    EXPECT_EQ(q->corner[5], 480);
  }
}

TEST_F(SkyList, AMirroredRingRepeatsItsTexturesTheOtherWayRound) {
  horizon(worldart::horizonText());
  Hrz_ReadHorizonData();
  // Eight skylines of rising height as the track's textures.
  std::vector<uint8_t> headers(8 * 16);
  BW_ArtEntry entries[8] = {};
  for (int32_t k = 0; k < 8; k++) {
    // Heights run 8, 16 and so on to 64, so each texture gives its segment a different band top.
    setshapeheader(&headers[16 * size_t(k)], 0x78, 64, 8 * (k + 1));
    entries[k].record.shape = &headers[16 * size_t(k)];
  }
  BW_ArtResources art = {nullptr, 8, entries, 8, 8};
  const int32_t attrs = BW_gTextureAttrCount;
  // The count of texture attributes is global: it is zero only for this call and is put back
  // straight after.
  BW_gTextureAttrCount = 0;
  Hrz_GetHorizonPixMap(&art);
  BW_gTextureAttrCount = attrs;
  Horizon_Init();
  const HorizonState& s = Hrz_State();
  const HorizonData& d = s.data;
  // Segments 8 to 15 take textures 7 down to 0. The band top goes from fracD towards fracE by
  // height / 64: with the demo's 22937 and 28398, texture 0 (8 high) gives 22937 + 682 = 23619,
  // and texture 7 (64 high) reaches fracE itself.
  for (int32_t k = 0; k < 16; k++) {
    const int32_t m = k > 7 ? 15 - k : k;
    EXPECT_EQ(s.segment[k], &entries[m].record) << k;
    // The textured band reaches up by the texture's height.
    EXPECT_EQ(s.textured[k], d.fracD + int32_t(int64_t(d.fracE - d.fracD) * 8 * (m + 1) / 64)) << k;
  }
  // The ring itself: point k a sixteenth of a turn on, at the radius.
  EXPECT_EQ(s.bottom[0].z, d.radius);
  EXPECT_EQ(s.top[4].y, d.bottom + d.height);
  // Points 4 and 12 are a quarter and three quarters of a turn on, so they lie at opposite ends of
  // the x axis. The tolerance takes up fixed-point rounding.
  EXPECT_NEAR(s.top[4].x, d.radius, 2);
  EXPECT_NEAR(s.top[12].x, -d.radius, 2);
  const std::vector<PrimPacket*> l = list();
  EXPECT_EQ(kinds(l, Prim_kScreenTexQuad), 8);
  // Mirrored segments run their corners the other way: the textures of
  // segments 1 and 14 face each other across the view's middle.
  std::vector<const PrimScreenQuad*> tex;
  for (PrimPacket* p : l)
    if (p->kind == Prim_kScreenTexQuad) tex.push_back(static_cast<const PrimScreenQuad*>(p));
  // Two different quads with one texture are a segment and its mirror, k and 15 - k. Mirrored
  // about x = 320, their left edges add up to 640, for example 200 and 440.
  for (const PrimScreenQuad* a : tex)
    for (const PrimScreenQuad* b : tex)
      if (a != b && a->texture == b->texture) {
        EXPECT_NEAR(a->corner[0] + b->corner[0], 640, 4) << "top-left corners mirrored about the centre";
        EXPECT_NEAR(a->corner[1], b->corner[1], 2);
      }
}

TEST_F(SkyList, TheBackgroundsHueTurnsOnceARaceTickWhenAsked) {
  horizon(worldart::horizonText());
  Hrz_ReadHorizonData();
  const uint32_t start = Hrz_BackgroundColour();
  auto hue = [](uint32_t c) {
    int32_t h, s, v;
    Colour_RgbToHsv(int32_t(c >> 16 & 255), int32_t(c >> 8 & 255), int32_t(c & 255), &h, &s, &v);
    return h;
  };
  // The fixture restores the game setup but not the race tick, so this test puts the tick back
  // itself.
  const int32_t savedTick = Race_Tick;
  Race_Tick = 100;
  Hrz_ResetSkyCycle();
  // Off without the option's bit, and on tracks 0 and 8 even with it.
  struct Case {
    int32_t sgge, track;
  } off[] = {{0, 3}, {0x200, 0}, {0x200, 8}};
  // Five ticks pass before each call, so a turn would be due if the cycle were on.
  for (const Case& c : off) {
    GameSetup_gData.SGGE = c.sgge, GameSetup_gData.TRACK = c.track;
    Race_Tick += 5;
    Hrz_CycleSkyColour();
    EXPECT_EQ(Hrz_BackgroundColour(), start) << c.sgge << " " << c.track;
  }
  GameSetup_gData.SGGE = 0x200, GameSetup_gData.TRACK = 3;
  // The off cases moved the tick on to 115; the cycle now counts from there.
  Hrz_ResetSkyCycle();
  Hrz_CycleSkyColour();  // no tick since the reset: no turn
  EXPECT_EQ(Hrz_BackgroundColour(), start);
  Race_Tick += 5;  // 4 a tick
  Hrz_CycleSkyColour();
  Hrz_CycleSkyColour();  // the same tick again: no more
  const uint32_t turned = Hrz_BackgroundColour();
  EXPECT_NE(turned, start);
  // Five ticks at 4 each make 20. The mask keeps the difference right when the hue passes 255:
  // from 250 to 14 is still 20. Converting to RGB and back can shift the hue slightly, hence the
  // tolerance.
  EXPECT_NEAR(((hue(turned) - hue(start)) & 255), 20, 2);
  EXPECT_EQ(turned >> 24, 0xFFu);
  // The separate channels, red first, must follow the packed colour.
  EXPECT_EQ(Hrz_gBackground[0], turned >> 16 & 255);
  Race_Tick = savedTick;
}

TEST(PauseArt, TheLanguagesPictureWaitsInTheSwapTexture) {
  if (!lowmemadr) initmemmanlimit(1000, 16 << 20);
  recdriver::install();
  Texture_LoadRace();
  // Six pause pictures, each of one colour.
  ShapeFileWriter w;
  for (int32_t i = 0; i < 6; i++) {
    ShapeDesc d{{'p', 'a', 'z', char('0' + i)}, SHAPE_565, 4, 4};
    // Sixteen pixels of two bytes each, low byte first. The value depends on `i`, so the uploaded
    // colour tells which picture was chosen.
    for (int32_t k = 0; k < 16; k++) d.pixels.push_back(uint8_t(0x21 * i)), d.pixels.push_back(uint8_t(8 * i));
    w.add(d);
  }
  const std::vector<uint8_t> bytes = w.build();
  void* file = allocmem("fx", int32_t(bytes.size()), 0);
  std::memcpy(file, bytes.data(), bytes.size());
  RaceView_gEffectsArt = file;
  const GameSetup saved = GameSetup_gData;
  GameSetup_gData.LANGUAGE = 2;
  // Drops the calls recorded during set-up, so that any texture update seen next comes from the
  // language picture.
  recdriver::clear();
  Hrz_LoadLanguageTexture();
  EXPECT_TRUE(recdriver::of(BRAXEL_kTupdate).empty()) << "it waits for the pause";
  EXPECT_EQ(Hrz_PauseArt()->texture, Texture_SwapTexture());
  Texture_UploadSwapBuffer(1);
  const auto ups = recdriver::of(BRAXEL_kTupdate);
  ASSERT_EQ(ups.size(), 1u);
  // Picture 2 has the 565 pixel 0x1042: red 2, green 2, blue 2. The driver gets 1555 with the top
  // bit set, and green loses its lowest bit and becomes 1, which gives 0x8822.
  const uint16_t v = uint16_t(0x21 * 2 | (8 * 2) << 8);
  const uint16_t want = uint16_t(0x8000 | (v >> 6) << 5 | (v & 0x1F));
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(ups[0].args[1])[0], want);
  GameSetup_gData = saved;
  // The global pointer is cleared before its block is freed, so it never points at released
  // memory.
  RaceView_gEffectsArt = nullptr;
  freemem(file);
  Texture_FreeRace();
  recdriver::uninstall();
}

}  // namespace
