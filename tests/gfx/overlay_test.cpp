#include "lib/gfx/overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/gfx/draw.h"
#include "lib/gfx/font.h"
#include "lib/gfx/gfxinit.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mouse.h"
#include "tests/gfx/gfxfixture.h"

namespace {

// 5-6-5 pixels of the box colours.
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kDarkRed = 0xA800;  // 0xAA >> 3 = 21 in the top five bits
constexpr uint16_t kWhite = 0xFFFF;

// The screen is a 640 x 480 memory window standing in for the driver's
// target; the box is inspected at the first mouse poll, which comes after
// the drawing and before the key wait.
class Overlay : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    endtextstate();
    screenwidth = 640;
    screenheight = 480;
    screen_ = makewindow(640, 480, 16, 0);
    ASSERT_NE(screen_, nullptr);
    screenwindow = *screen_;
    // A pattern that no box colour matches.
    for (int32_t y = 0; y < 480; y++)
      for (int32_t x = 0; x < 640; x++) pix(x, y) = uint16_t(0x1000 + ((x * 7 + y * 13) & 0x0FFF));
    original_ = pixels();
    savedmouse_ = mouseops;
    mouseops.read = snap;
    mouseops.hidepointer = [] { return ++gSelf->hides_, 0; };
    mouseops.showpointer = [] { return ++gSelf->shows_, 0; };
    gSelf = this;
    flushkeys();
    overlayexit = [](int32_t code) { gSelf->exits_.push_back(code); };
    unlockdisplay();
  }
  void TearDown() override {
    flushkeys();
    mouseops = savedmouse_;
    unlockdisplay();
    screenwindow = {};
    removewindow(screen_);
    endtextstate();
    GfxTest::TearDown();
  }
  uint16_t& pix(int32_t x, int32_t y) {
    return *reinterpret_cast<uint16_t*>(screen_->base + 16 + y * screen_->pitch + x * 2);
  }
  std::vector<uint16_t> pixels() {
    std::vector<uint16_t> v(640 * 480);
    for (int32_t y = 0; y < 480; y++)
      for (int32_t x = 0; x < 640; x++) v[y * 640 + x] = pix(x, y);
    return v;
  }
  // Keeps the screen as it is at the first call.
  static int snap() {
    if (!gSelf->snapped_) {
      gSelf->snapped_ = true;
      gSelf->shown_ = gSelf->pixels();
    }
    return 0;
  }
  static void key(uint16_t code) { writekeyring(code, 0, 0); }

  static Overlay* gSelf;
  ImageWindow* screen_ = nullptr;
  std::vector<uint16_t> original_, shown_;
  bool snapped_ = false;
  int hides_ = 0, shows_ = 0;
  std::vector<int32_t> exits_;
  MouseOps savedmouse_{};
};
Overlay* Overlay::gSelf = nullptr;

// Box (x, y, w, h) seen while waiting: black fill, the dark-red frame at
// (x+4, y+4)..(x+w-5, y+h-4), white text only in the text's cell rows
// y+9..y+16 between tx0 and tx1, the screen untouched outside the box.
void expectbox(const std::vector<uint16_t>& shown, const std::vector<uint16_t>& original, int32_t bx,
               int32_t by, int32_t bw, int32_t bh, int32_t tx0, int32_t tx1) {
  int white = 0, wrong = 0;
  for (int32_t y = 0; y < 480; y++) {
    for (int32_t x = 0; x < 640; x++) {
      const uint16_t p = shown[y * 640 + x];
      if (x < bx || x >= bx + bw || y < by || y >= by + bh) {
        wrong += p != original[y * 640 + x];
        continue;
      }
      const bool frame = (x >= bx + 4 && x <= bx + bw - 5 && (y == by + 4 || y == by + bh - 4)) ||
                         (y >= by + 4 && y <= by + bh - 4 && (x == bx + 4 || x == bx + bw - 5));
      const bool textcell = y >= by + 9 && y < by + 17 && x >= tx0 && x < tx1;
      if (frame)
        wrong += p != kDarkRed;
      else if (textcell)
        white += p == kWhite, wrong += p != kWhite && p != kBlack;
      else
        wrong += p != kBlack;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(white, 20);  // the text is there
}

TEST_F(Overlay, PauseBoxDrawnOverScreenAndScreenRestored) {
  key(0x1B);  // Escape
  EXPECT_EQ(pauseprompt(), 0);
  ASSERT_TRUE(snapped_);
  // 640 x 480: (176, 232) to (464, 256); 31 characters of 8 = 248 wide,
  // centred at (640 - 248) / 2 = 196.
  expectbox(shown_, original_, 176, 232, 288, 24, 196, 444);
  EXPECT_EQ(pixels(), original_);
  EXPECT_EQ(hides_, shows_);
  EXPECT_TRUE(exits_.empty());
}

TEST_F(Overlay, ExitBoxAnswers) {
  struct Case {
    uint16_t key;
    bool yes;
  };
  // Y either case is yes; anything else, a code above 255 whose low byte
  // is 'y' included, is no.
  const Case cases[] = {{'Y', true}, {'y', true}, {'N', false}, {'n', false},
                        {0x1B, false}, {0x0D, false}, {0x0179, false}, {0x1579, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    exits_.clear();
    snapped_ = false;
    key(c.key);
    EXPECT_EQ(exitprompt(), 0);
    ASSERT_TRUE(snapped_);
    // (240, 232) to (400, 256); "Exit (Y/N)" 80 wide from 280.
    expectbox(shown_, original_, 240, 232, 160, 24, 280, 360);
    EXPECT_EQ(pixels(), original_);
    EXPECT_EQ(exits_, c.yes ? std::vector<int32_t>{0} : std::vector<int32_t>{});
  }
}

TEST_F(Overlay, MsgboxReturnsAnswerAndPutsStateBack) {
  // A state of the caller's own: another current window, clip and text.
  ImageWindow* mine = makewindow(32, 16, 16, 0);
  ASSERT_NE(mine, nullptr);
  setfont(systemfont());
  settextcolor(0x1234, 0x0042);
  settextpos(7, 9);
  setwindow(mine);
  setclip(2, 3, 20, 10);
  screenwindow.x0 = 5;
  screenwindow.y1 = 400;
  const ImageWindow cur = curwindow, scr = screenwindow;
  const TextState text = textstate;

  key('y');
  EXPECT_EQ(msgbox("Q", 100, 100, 40, 24, 7), 1);
  EXPECT_EQ(std::memcmp(&curwindow, &cur, sizeof cur), 0);
  EXPECT_EQ(std::memcmp(&screenwindow, &scr, sizeof scr), 0);
  EXPECT_EQ(std::memcmp(&textstate, &text, sizeof text), 0);
  EXPECT_EQ(pixels(), original_);
  unlockdisplay();
  removewindow(mine);
}

TEST_F(Overlay, BoxPartlyOffScreenIsClippedAndRestored) {
  key('n');
  EXPECT_EQ(msgbox("AB", 600, 470, 100, 24, 1), 0);
  ASSERT_TRUE(snapped_);
  // Only (600, 470)..(640, 480) is box; its frame's top row and left column
  // lie inside it.
  int wrong = 0;
  for (int32_t y = 0; y < 480; y++)
    for (int32_t x = 0; x < 640; x++) {
      const uint16_t p = shown_[y * 640 + x];
      if (x < 600 || y < 470) {
        wrong += p != original_[y * 640 + x];
      } else if ((y == 474 && x >= 604) || (x == 604 && y >= 474)) {
        wrong += p != kDarkRed;
      } else {
        wrong += p != kBlack && p != kWhite;
      }
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(pixels(), original_);
}

TEST_F(Overlay, StatusLineShownAlongBottomThenRestored) {
  // Seen when the pointer is shown again, after the drawing.
  mouseops.showpointer = snap;
  statusline("HI", 0);
  ASSERT_TRUE(snapped_);
  // Rows 470..479 black; "HI" 16 wide from (640 - 16) / 2 = 312 in rows
  // 471..478.
  int wrong = 0, white = 0;
  for (int32_t y = 0; y < 480; y++)
    for (int32_t x = 0; x < 640; x++) {
      const uint16_t p = shown_[y * 640 + x];
      if (y < 470)
        wrong += p != original_[y * 640 + x];
      else if (y >= 471 && y < 479 && x >= 312 && x < 328)
        white += p == kWhite, wrong += p != kWhite && p != kBlack;
      else
        wrong += p != kBlack;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(white, 10);
  EXPECT_EQ(pixels(), original_);
}

TEST_F(Overlay, DrawFrameCornersInAnyOrder) {
  setscreenwindow();
  drawframe(20, 15, 10, 10, kWhite);  // corners swapped
  unlockdisplay();
  int count = 0, wrong = 0;
  for (int32_t y = 0; y < 480; y++)
    for (int32_t x = 0; x < 640; x++) {
      const bool edge = x >= 10 && x <= 20 && y >= 10 && y <= 15 && (x == 10 || x == 20 || y == 10 || y == 15);
      count += pix(x, y) == kWhite;
      wrong += edge ? pix(x, y) != kWhite : pix(x, y) != original_[y * 640 + x];
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(count, 2 * 11 + 2 * 4);
}

TEST_F(Overlay, SetClipRectKeepsInsideWindow) {
  ImageWindow w{};
  w.width = 100;
  w.height = 50;
  EXPECT_EQ(setcliprect(&w, -5, 60, 120, 20), &w);
  EXPECT_EQ(w.x0, 0);
  EXPECT_EQ(w.y0, 50);
  EXPECT_EQ(w.x1, 100);
  EXPECT_EQ(w.y1, 20);
  resetcliprect(&w);
  EXPECT_EQ(w.x0, 0);
  EXPECT_EQ(w.y0, 0);
  EXPECT_EQ(w.x1, 100);
  EXPECT_EQ(w.y1, 50);
}

}  // namespace
