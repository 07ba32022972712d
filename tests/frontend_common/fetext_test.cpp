// The front end's text tables and fonts: what a table file must be to be
// taken, the texts every page needs in every language, and text drawn in
// its font, alignment and shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/common/fetext.h"
#include "lib/gfx/font.h"
#include "lib/gfx/pixfmt.h"
#include "tests/frontend_common/fedata.h"
#include "tools/lib/fescreens.h"
#include "tools/lib/fetexts.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes smalltable() {
  std::vector<fetexts::Entry> e(3);
  e[0].text = "zero";
  e[1].text = "one";
  e[1].font = 36;
  e[1].alignment = 5;
  e[1].x = 320;
  e[1].y = -4;
  e[2].text = "two";
  return fetexts::build(e);
}

TEST(FeTextCheck, OnlyAWholeTableOfKnownFieldsAndStringsInsideTheFileIsTaken) {
  struct Case {
    const char* what;
    void (*spoil)(Bytes&);
    bool taken;
  } const cases[] = {
      {"as written", [](Bytes&) {}, true},
      {"font 7", [](Bytes& b) { b[12] = 7; }, false},
      {"alignment 6", [](Bytes& b) { b[15] = 6; }, false},
      {"colour 9", [](Bytes& b) { b[13] = 9; }, false},
      {"highlight 9", [](Bytes& b) { b[26] = 9; }, false},
      {"string past the end", [](Bytes& b) { b[32] = 0xF0; }, false},
      {"last string without its end", [](Bytes& b) { b.pop_back(); }, false},
      {"strings not after whole entries", [](Bytes& b) { b[8] = 37; }, false},
      {"a string inside the entries", [](Bytes& b) { b[20] = 4; }, false},
      {"shorter than an entry", [](Bytes& b) { b.resize(11); }, false},
      {"empty", [](Bytes& b) { b.clear(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = smalltable();
    c.spoil(b);
    char why[160] = "";
    const int32_t n = FeText_Check(b.data(), int32_t(b.size()), why, sizeof why);
    EXPECT_EQ(n, c.taken ? 3 : 0);
    if (!c.taken) {
      EXPECT_STRNE(why, "");
    }
  }
}

using FeText = FrontEndData;

TEST_F(FeText, ATableIsReadByIdAndABadOneIsRefusedNamingItsFile) {
  dir.write("FeData/pc/text/text.ger", smalltable());
  ASSERT_EQ(Text_Load(1), 1);
  EXPECT_EQ(Text_Count(), 3);
  EXPECT_STREQ(Text_String(1), "one");
  EXPECT_EQ(Text_Font(1), 36);
  EXPECT_EQ(Text_Alignment(1), 5);
  EXPECT_EQ(Text_X(1), 320);
  EXPECT_EQ(Text_Y(1), -4);
  // An id the table does not hold reads as nothing, never past it.
  EXPECT_STREQ(Text_String(3), "");
  EXPECT_STREQ(Text_String(-1), "");

  Bytes bad = smalltable();
  bad[12] = 99;
  dir.write("FeData/pc/text/text.ger", bad);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Text_Load(1), 0);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("text.ger"), std::string::npos) << message;
  EXPECT_NE(message.find("refused"), std::string::npos) << message;
  EXPECT_EQ(Text_String(0), nullptr);
}

TEST_F(FeText, EveryLanguageHasTheTextsOfEveryPage) {
  for (int32_t lang = 0; lang < fetexts::kLanguages; lang++) {
    SCOPED_TRACE(lang);
    ASSERT_EQ(Text_Load(lang), 1);
    EXPECT_GE(Text_Count(), 1501);
    for (const fescreens::Screen& s : fescreens::screens())
      for (const fescreens::Item& i : s.items) {
        if (i.kind == fescreens::kGraphic) continue;
        EXPECT_STRNE(Text_String(i.text), "") << "page " << s.id << " text " << i.text;
        for (int16_t v : i.values) EXPECT_STRNE(Text_String(v), "") << "page " << s.id << " value " << v;
      }
    for (int32_t id : {673, 743, 749, 762, 763, 777}) EXPECT_STRNE(Text_String(id), "") << id;
  }
  // The code page's letters: Swedish capitals with a ring.
  ASSERT_EQ(Text_Load(5), 1);
  EXPECT_NE(std::string(Text_String(347)).find(char(0xC5)), std::string::npos);
}

// The bounding box of pixels of a colour in a 16-bit window.
struct Box {
  int x0 = 9999, y0 = 9999, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
Box box(ImageWindow* w, bool (*match)(uint16_t)) {
  Box b;
  for (int y = 0; y < w->height; y++) {
    const auto* row = reinterpret_cast<const uint16_t*>(w->base + w->rowrun[y]);
    for (int x = 0; x < w->width; x++)
      if (match(row[x])) b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x), b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
  }
  return b;
}
bool white(uint16_t p) { return (p >> 11) > 28 && (p >> 5 & 63) > 56 && (p & 31) > 28; }
bool shadow(uint16_t p) { return p != 0 && (p >> 11) == 0 && (p >> 5 & 63) == 0; }
uint16_t pixel(ImageWindow* w, int x, int y) { return reinterpret_cast<const uint16_t*>(w->base + w->rowrun[y])[x]; }

TEST_F(FeText, TextIsDrawnInItsAlignmentWithItsShadow) {
  ASSERT_EQ(Font_LoadAll(), 5);
  ImageWindow* w = makewindow(640, 480, 16, 0);
  ImageWindow* plain = makewindow(640, 480, 16, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(plain, nullptr);
  struct Case {
    int32_t alignment;
    int anchor;  // -1 left edge at x, 0 centred on x, 1 right edge at x
    bool shaded;
  } const cases[] = {{0, -1, false}, {1, 1, false}, {2, 0, false}, {3, -1, true}, {4, 1, true}, {5, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    setwindow(w);
    fillclip(0);
    Front_DrawText("Mirrored", 320, 200, 18, c.alignment, 2);
    const Box t = box(w, white), s = box(w, shadow);
    ASSERT_FALSE(t.empty());
    const int edge = c.anchor < 0 ? t.x0 : c.anchor > 0 ? t.x1 : (t.x0 + t.x1) / 2;
    EXPECT_NEAR(edge, 320, 4);
    EXPECT_GE(t.y0, 200);
    EXPECT_LT(t.y1, 218);
    // The shadow one pixel right of and below the text: the same text
    // unshaded has ink up and left of every shadow pixel, and every fully
    // covered pixel of it has something drawn down and right of it.
    EXPECT_EQ(s.empty(), !c.shaded);
    if (c.shaded) {
      setwindow(plain);
      fillclip(0);
      Front_DrawText("Mirrored", 320, 200, 18, c.alignment - 3, 2);
      int32_t shadows = 0, misplaced = 0;
      for (int y = 1; y + 1 < 480; y++)
        for (int x = 1; x + 1 < 640; x++) {
          const uint16_t p = pixel(w, x, y);
          if (shadow(p)) shadows++, misplaced += pixel(plain, x - 1, y - 1) == 0;
          if (white(pixel(plain, x, y))) misplaced += pixel(w, x + 1, y + 1) == 0;
        }
      EXPECT_GT(shadows, 0);
      EXPECT_EQ(misplaced, 0);
    }
  }
  removewindow(plain);
  removewindow(w);
}

TEST_F(FeText, SelectingTheCurrentFontAgainChangesNothing) {
  ASSERT_EQ(Font_LoadAll(), 5);
  EXPECT_EQ(Font_Current(), -1);
  Font_Select(18);
  EXPECT_EQ(Font_Current(), 18);
  settextcolor(1234, 0);
  Font_Select(18);  // no state restored: the colour stays
  EXPECT_EQ(textstate.foreground, 1234u);
  Font_Select(15);  // not a font of the front end
  EXPECT_EQ(Font_Current(), 18);
  EXPECT_EQ(textstate.foreground, 1234u);
  Font_Select(36);
  EXPECT_EQ(Font_Current(), 36);
  EXPECT_NE(textstate.foreground, 1234u);
}

}  // namespace
