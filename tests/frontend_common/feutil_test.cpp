// The front end's input and small services: the typed codes, joysticks read
// as menu keys, the gamma keys, shapes drawn by mode, the free-space test;
// and what the texture layer computes without a driver (conversions, gamma
// steps, glyph places, the fades' greys, the pulse).
#include <gtest/gtest.h>

#include <string>

#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/feutil.h"
#include "frontend/common/menu.h"
#include "lib/gfx/draw.h"
#include "lib/gfx/font.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/shapes.h"
#include "tests/frontend_common/fedata.h"
#include "tools/lib/shapewriter.h"

namespace {

uint8_t& at(int32_t offset) { return Front_gSettings.bytes[offset]; }

// A code and a space after it: a wrong key sets every code back to its
// start, so a code's last letter does not begin the next one.
void typecode(const char* s) {
  for (; *s; s++) Feutil_TypedKey(uint8_t(*s));
  Feutil_TypedKey(' ');
}

class TypedCodes : public FrontEndSettings {
 protected:
  void SetUp() override {
    FrontEndSettings::SetUp();
    Feutil_TypedKey(0);  // every code back at its start
  }
};

TEST_F(TypedCodes, EachCodeHasItsEffectOnceAndOnlyInSingleRacesOnOneMachine) {
  typecode("nebula");  // lower case counts
  EXPECT_EQ(at(FeSettings_kBonusCars), 1);
  EXPECT_EQ(at(FeSettings_kP1Car), 12);
  typecode("NEBULA");  // one unlocked already: nothing more
  EXPECT_EQ(at(FeSettings_kBonusCars), 1);
  typecode("QUASAR");
  EXPECT_EQ(at(FeSettings_kBonusCars), 2);
  typecode("ZEPHYR");
  EXPECT_EQ(at(FeSettings_kBonusCars), 3);
  EXPECT_EQ(at(FeSettings_kP1Car), 14);
  typecode("GLACIER");
  EXPECT_EQ(Front_gTypedFlags[Front_kTyped08], 1);
  typecode("RUSHHOUR");
  EXPECT_EQ(Front_gTypedFlags[Front_kTypedTraffic], 1);
  typecode("HOTROD");
  EXPECT_EQ(Front_gCarOverride[0], 42);
  EXPECT_EQ(Front_gCarOverride[1], 42);
  typecode("TINKER");
  EXPECT_EQ(at(FeSettings_kExtraOption), 1);
  // A wrong key starts a code over; a code inside other keys still counts.
  typecode("PRIXPRISM");
  EXPECT_EQ(Front_gTypedFlags[Front_kTyped100], 1);
  typecode("NIGHT-OWL");
  EXPECT_EQ(Front_gTypedFlags[Front_kTyped800], 0);
  // A tournament, or a link: nothing.
  Front_ClearTypedCodes();
  at(FeSettings_kRaceType) = 1;
  typecode("GLACIER");
  EXPECT_EQ(Front_gTypedFlags[Front_kTyped08], 0);
  at(FeSettings_kRaceType) = 0;
  at(FeSettings_kCommMode) = 2;
  typecode("GLACIER");
  EXPECT_EQ(Front_gTypedFlags[Front_kTyped08], 0);
}

TEST_F(TypedCodes, TheHiddenCarCode) {
  struct Case {
    const char* digits;
    uint8_t car;
  } const cases[] = {{"19", 19}, {"22", 20}, {"18", 20}, {"32", 20}, {"51", 51}, {"52", 0}, {"17", 0}, {"40", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    Front_ClearTypedCodes();
    typecode((std::string("kv") + c.digits).c_str());
    EXPECT_EQ(Front_gCarOverride[0], c.car);
  }
  Front_ClearTypedCodes();
  typecode("KX19");
  EXPECT_EQ(Front_gCarOverride[0], 0);
}

TEST(DiskSpace, EnoughIsAtLeastTheBytesNeeded) {
  EXPECT_EQ(Feutil_Enough(684, 684), 1);
  EXPECT_EQ(Feutil_Enough(683, 684), 0);
  EXPECT_EQ(Feutil_Enough(uint64_t(5) << 32, 0xFFFFFFFFu), 1);  // more than 4 GB
  EXPECT_EQ(Feutil_Enough(0, 0), 1);
}

using Joystick = FrontEndLoop;

TEST_F(Joystick, AStickIsReadAsMenuKeys) {
  FakeController c;
  c.axes = 2;
  c.buttons = 2;
  input.attach(c);
  ASSERT_EQ(QZInput_EnumJoysticks(), 1);
  FeSettings_SetInt16(Front_gSettings, FeSettings_kJoyPresent, 1);
  FeSettings_SetInt16(Front_gSettings, FeSettings_kJoyButtons, 3);
  struct Case {
    int32_t x, y;
    bool button;
    int32_t key;
  } const cases[] = {
      {32768, 32768, false, 0},         {0, 32768, false, Menu_kKeyLeft},   {64 * 256, 32768, false, Menu_kKeyLeft},
      {65 * 256, 32768, false, 0},      {191 * 256, 32768, false, 0},       {192 * 256, 32768, false, Menu_kKeyRight},
      {65535, 32768, false, Menu_kKeyRight}, {32768, 0, false, Menu_kKeyUp}, {32768, 65535, false, Menu_kKeyDown},
      {0, 65535, false, Menu_kKeyDown},  // the stick's Y wins
      {32768, 32768, true, Menu_kKeyEnter},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x * 100000 + k.y);
    input.setaxis(0, 0, k.x);
    input.setaxis(0, 1, k.y);
    input.setbutton(0, 0, k.button);
    EXPECT_EQ(Feutil_JoystickKey(), k.key);
  }
  // With Tab held joysticks are not read.
  input.setaxis(0, 0, 0);
  keydowntable[15] = 1;
  EXPECT_EQ(Feutil_JoystickKey(), 0);
  keydowntable[15] = 0;
}

TEST_F(Joystick, F10StepsTheGammaAndShiftF10StepsItBack) {
  Fe3d_gGamma = 1.5f;
  writekeyring(0x4400, 68, 0);
  EXPECT_EQ(Feutil_MenuKey(), 0);
  EXPECT_FLOAT_EQ(Fe3d_gGamma, 1.6f);
  keydowntable[42] = 1;
  writekeyring(0x5D00, 68, 0);
  writekeyring('x', 0x2D, 0);  // the ring is emptied with it
  EXPECT_EQ(Feutil_MenuKey(), 0);
  keydowntable[42] = 0;
  EXPECT_FLOAT_EQ(Fe3d_gGamma, 1.5f);
  EXPECT_EQ(Feutil_MenuKey(), 0);
}

using DrawModes = FrontEndData;

TEST_F(DrawModes, EachModeDrawsItsWayAtItsPlace) {
  // A 4x4 shape, its own position (100, 50), its hot spot (2, 2); red
  // opaque, or half-transparent in the alpha form.
  ShapeDesc opaque{};
  std::memcpy(opaque.name, "sqr5", 4);
  opaque.type = 0x78;
  opaque.width = opaque.height = 4;
  opaque.xpos = 100;
  opaque.ypos = 50;
  opaque.hotx = 2;
  opaque.hoty = 2;
  for (int i = 0; i < 16; i++) opaque.pixels.insert(opaque.pixels.end(), {0x00, 0xF8});
  ShapeDesc alpha = opaque;
  std::memcpy(alpha.name, "sqra", 4);
  alpha.type = 0x7D;
  alpha.pixels.clear();
  for (int i = 0; i < 16; i++) alpha.pixels.insert(alpha.pixels.end(), {0x00, 0x00, 0x80, 0x80});
  const std::vector<uint8_t> file = ShapeFileWriter().add(opaque).add(alpha).build();
  auto* bank = static_cast<ShapeFile*>(allocmem("modes", int32_t(file.size()), 0));
  std::memcpy(bank, file.data(), file.size());
  const void* red = findshape(bank, "sqr5");
  const void* half = findshape(bank, "sqra");
  ASSERT_NE(red, nullptr);
  ImageWindow* w = makewindow(200, 100, 16, 0);
  auto pixel = [&](int x, int y) { return reinterpret_cast<const uint16_t*>(w->base + w->rowrun[y])[x]; };
  struct Case {
    int32_t mode;
    bool alphaform;
    int x, y;      // where the top-left corner lands
    int red;       // its red field (0..31)
  } const cases[] = {
      {0x0400, false, 100, 50, 31}, {0x0800, false, 8, 8, 31},  {0x0C00, false, 10, 10, 31},
      {0x1000, false, 100, 50, 31}, {0x1400, false, 8, 8, 31},  {0x1800, false, 10, 10, 31},
      {0x1C00 | 128, false, 100, 50, 15}, {0x2000 | 128, false, 8, 8, 15}, {0x2400 | 128, false, 10, 10, 15},
      {0x2800, true, 100, 50, 16},  {0x2C00, true, 8, 8, 16},   {0x3000, true, 10, 10, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    setwindow(w);
    fillclip(0);
    Menu_DrawImage(c.alphaform ? half : red, c.mode, 10, 10);
    EXPECT_NEAR(pixel(c.x, c.y) >> 11, c.red, 1);
    EXPECT_NEAR(pixel(c.x + 3, c.y + 3) >> 11, c.red, 1);
    EXPECT_EQ(pixel(c.x + 4, c.y + 4), 0);
    EXPECT_EQ(pixel(c.x - 1, c.y), 0);
  }
  removewindow(w);
  freemem(bank);
}

TEST(Fe3dMath, ConversionsGammaGreysAndThePulse) {
  EXPECT_EQ(Fe3d_565To1555(0x0000), 0x0000);  // black is transparent
  EXPECT_EQ(Fe3d_565To1555(0x0001), 0x8001);
  EXPECT_EQ(Fe3d_565To1555(0xFFFF), 0xFFFF);
  EXPECT_EQ(Fe3d_565To1555(0x07E0), 0x83E0);  // green loses its lowest bit
  EXPECT_EQ(Fe3d_565To1555(0x0020), 0x8000);
  EXPECT_EQ(Fe3d_8888To1555(0xC7FFFFFF, 200), 0x0000);
  EXPECT_EQ(Fe3d_8888To1555(0xC8FF0000, 200), 0xFC00);
  EXPECT_EQ(Fe3d_8888To4444(0x80FF8040), 0x8F84);

  struct Step {
    float from;
    int32_t down;
    float to;
  } const steps[] = {{1.5f, 0, 1.6f}, {2.3f, 0, 1.0f}, {1.0f, 1, 2.3f}, {1.1f, 1, 1.0f}, {2.5f, 1, 2.3f}};
  for (const Step& s : steps) {
    Fe3d_gGamma = s.from;
    Fe3d_StepGamma(s.down);
    EXPECT_FLOAT_EQ(Fe3d_gGamma, s.to) << s.from;
  }
  Fe3d_gGamma = 2.5f;
  Fe3d_ApplyGamma();
  EXPECT_FLOAT_EQ(Fe3d_gGamma, 2.3f);

  // Shaded columns: all white at -1; rising from the right.
  EXPECT_EQ(Fe3d_ShadedGrey(5, 0, 0, 255, 1, -1), 255);
  EXPECT_EQ(Fe3d_ShadedGrey(0, 0, 0, 255, 1, 130), 2 * 130 - 247 + 240);
  EXPECT_EQ(Fe3d_ShadedGrey(3, 1, 0, 255, 1, 130), 2 * 130 - 247 + 228 - 36);
  EXPECT_EQ(Fe3d_ShadedGrey(3, 1, 0, 255, 0, 130), 2 * 130 - 247 + 36 + 12);
  EXPECT_EQ(Fe3d_ShadedGrey(0, 0, 40, 230, 1, 250), 230);
  EXPECT_EQ(Fe3d_ShadedGrey(19, 0, 40, 230, 1, 20), 40);

  // The pulse: the sine's half-width, the grey's ramps, then full.
  int32_t half = 0, grey = 0;
  Fe3d_Pulse(256, 64, &half, &grey);
  EXPECT_EQ(half, 64);  // a quarter turn
  EXPECT_EQ(grey, 0);
  Fe3d_Pulse(300, 64, &half, &grey);
  EXPECT_EQ(grey, 44 / 4);
  Fe3d_Pulse(10, 64, &half, &grey);
  EXPECT_EQ(grey, 245);
  Fe3d_Pulse(600, 64, &half, &grey);
  EXPECT_EQ(grey, (255 - 88) / 4);
  Fe3d_Pulse(800, 128, &half, &grey);
  EXPECT_EQ(grey, 32);
  Fe3d_Pulse(1024, 128, &half, &grey);
  EXPECT_EQ(half, 128);
  EXPECT_EQ(grey, 255);

  // Glyph indices: the large font has only capitals, space and 214.
  EXPECT_EQ(Fe3d_GlyphIndex('a', 36), 0);
  EXPECT_EQ(Fe3d_GlyphIndex('A', 36), 224);
  EXPECT_EQ(Fe3d_GlyphIndex('Z', 36), 249);
  EXPECT_EQ(Fe3d_GlyphIndex(' ', 36), 250);
  EXPECT_EQ(Fe3d_GlyphIndex(214, 36), 251);
  EXPECT_EQ(Fe3d_GlyphIndex('a', 18), 'a' - 32);
}

using Atlas = FrontEndData;

TEST_F(Atlas, GlyphsFillRowsOf51AcrossThreeTextures) {
  ASSERT_EQ(Font_LoadAll(), 5);
  Fe3d_BuildFontAtlases();
  int32_t prevT = 0, prevX = 0, prevY = 0, prevW = 0;
  int32_t textures = 0;
  for (int32_t g = 0; g < 252; g++) {
    SCOPED_TRACE(g);
    int32_t t = 0, x = 0, y = 0, w = 0;
    // Characters the face has no glyph for take no room.
    if (!Fe3d_GlyphPlace(g, &t, &x, &y, &w)) {
      EXPECT_TRUE(g == 127 - 32 || (g >= 128 - 32 && g < 160 - 32)) << "a glyph left out";
      continue;
    }
    EXPECT_EQ(y % 51, 0);
    EXPECT_LT(x + w, 256);
    if (g > 0) {
      // The next place along the row, or the start of the next row, or of
      // the next texture after the fifth row.
      const bool along = t == prevT && y == prevY && x == prevX + prevW;
      const bool nextrow = t == prevT && y == prevY + 51 && x == 0 && prevX + prevW + w >= 256;
      const bool nexttexture = t == prevT + 1 && y == 0 && x == 0 && prevY == 204;
      EXPECT_TRUE(along || nextrow || nexttexture) << t << " " << x << " " << y;
    }
    prevT = t, prevX = x, prevY = y, prevW = w;
    textures = t + 1;
  }
  EXPECT_LE(textures, 3);
  // The large capitals are the wider glyphs.
  int32_t wa = 0, wsmall = 0;
  Fe3d_GlyphPlace(224, nullptr, nullptr, nullptr, &wa);
  Fe3d_GlyphPlace('A' - 32, nullptr, nullptr, nullptr, &wsmall);
  EXPECT_GT(wa, wsmall);
}

// The texture text draws each glyph filtered from a column in, which reads
// two columns past its own: the next glyph's first two. The shipped faces
// leave them blank.
TEST_F(Atlas, EveryGlyphOfTheTextureFacesLeavesItsFirstTwoColumnsBlank) {
  ASSERT_EQ(Font_LoadAll(), 5);
  ImageWindow* w = makewindow(256, 64, 32, 0);
  ASSERT_NE(w, nullptr);
  setwindow(w);
  for (int32_t font : {18, 36}) {
    Font_Select(font);
    ASSERT_EQ(Font_Current(), font);
    for (int32_t c = 33; c < 256; c++) {
      const char one[2] = {char(c), 0};
      if (!findglyph(uint32_t(c)) || c == 160) continue;
      fillclip(0);
      settextcolor(rgbtopixel(0xFFFFFFFF), rgbtopixel(0xFF000000));
      drawtextat(one, 100, 0);
      int32_t first = 0, ink = 0;
      for (int32_t y = 0; y < 64; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(w->base + w->rowrun[y]);
        first += (row[100] & 0xFFFFFF) != 0 || (row[101] & 0xFFFFFF) != 0;
        for (int32_t x = 100; x < 100 + textwidth(one); x++) ink += (row[x] & 0xFFFFFF) != 0;
      }
      EXPECT_EQ(first, 0) << font << " " << c;
      EXPECT_GT(ink, 0) << font << " " << c;
    }
  }
  removewindow(w);
}

}  // namespace
