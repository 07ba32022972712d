// Mouse state fed by the main window's mouse messages.
#include "lib/sys/mouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "tests/sys/fixtures.h"

namespace {

std::vector<int32_t> buttonevents;
std::atomic<int> buttoncalls{0};
int onbutton(int32_t buttons) {
  buttonevents.push_back(buttons);
  buttoncalls++;
  return 0;
}

struct Pos {
  int32_t buttons, x, y;
};
Pos mouse() {
  Pos p;
  getwinmouse(&p.buttons, &p.x, &p.y);
  return p;
}

// Runs before the window mouse is switched on (tests of one file run in
// order); it cannot be switched off again.
TEST(WindowMouseOff, ChangesNothingAndReadsNoButton) {
  if (winmouseon) GTEST_SKIP() << "the window mouse is on already in this process";
  Pos before = mouse();
  updatemouse(50, 60, 3, 1);
  Pos after = mouse();
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.buttons, before.buttons);
  EXPECT_EQ(readmouse(), 0);
  EXPECT_EQ(mouseops.hidepointer(), 0);
  EXPECT_EQ(mouseops.buttonevent(1), 0);
}

class WindowMouse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    opentestwindow();
    initwinmouse();
    mouseops.buttonevent = onbutton;
  }
  static void TearDownTestSuite() { closemainwindow(); }
  void SetUp() override {
    ASSERT_NE(displayctx.window, nullptr);
    setwinmouselimits(0, 0, 639, 479);
    ASSERT_TRUE(windowidle());
    buttonevents.clear();
    buttoncalls = 0;
  }
};

// Waits for the position the mouse state should reach.
bool reaches(int32_t x, int32_t y) {
  return waitfor([&] {
    Pos p = mouse();
    return p.x == x && p.y == y;
  });
}

TEST_F(WindowMouse, PositionFollowsMotionAndIsClampedToTheLimits) {
  plat::synthesize_mouse_motion(100, 200);
  ASSERT_TRUE(reaches(100, 200));
  plat::synthesize_mouse_motion(700, 300);
  ASSERT_TRUE(reaches(639, 300));
  // The pointer itself was put back inside the limits.
  int px = -1, py = -1;
  plat::cursor_position(displayctx.window, &px, &py);
  EXPECT_EQ(px, 639);
  EXPECT_EQ(py, 300);
  // A drag past the top-left corner reports negative coordinates.
  plat::synthesize_mouse_motion(-5, -7);
  ASSERT_TRUE(reaches(0, 0));
  EXPECT_TRUE(buttonevents.empty()) << "moves are no button events";
}

TEST_F(WindowMouse, ButtonsAndTheButtonEvent) {
  plat::synthesize_mouse_button(1, true, 1, 10, 20);  // left
  plat::synthesize_mouse_button(2, true, 1, 10, 20);  // middle
  ASSERT_TRUE(waitfor([] { return buttoncalls >= 2; }));
  ASSERT_TRUE(windowidle());
  EXPECT_EQ(mouse().buttons, 5);
  plat::synthesize_mouse_button(1, false, 1, 10, 20);
  plat::synthesize_mouse_motion(11, 20);
  ASSERT_TRUE(reaches(11, 20));
  EXPECT_EQ(mouse().buttons, 4);
  plat::synthesize_mouse_button(2, false, 1, 11, 20);
  plat::synthesize_mouse_button(3, true, 2, 12, 20);  // right, double click
  ASSERT_TRUE(waitfor([] { return buttoncalls >= 3; }));
  plat::synthesize_mouse_button(3, false, 1, 13, 20);
  ASSERT_TRUE(reaches(13, 20));
  EXPECT_EQ(mouse().buttons, 0);
  // Button-downs and double clicks are events; button-ups are not.
  EXPECT_EQ(buttonevents, (std::vector<int32_t>{1, 5, 2}));
}

TEST_F(WindowMouse, LimitsReclampTheCurrentPosition) {
  plat::synthesize_mouse_motion(600, 400);
  ASSERT_TRUE(reaches(600, 400));
  setwinmouselimits(0, 0, 319, 199);
  Pos p = mouse();
  EXPECT_EQ(p.x, 319);
  EXPECT_EQ(p.y, 199);
  // The pointer was moved to the limits: the motion that move reports
  // comes back through the window's events, and must not reach the next
  // test.
  plat::sleep_ms(100);
  ASSERT_TRUE(windowidle());
}

TEST_F(WindowMouse, PointerOperationsAndMovingThePointer) {
  mouseshowcount = 0;
  mouseops.hidepointer();
  mouseops.hidepointer2();
  mouseops.showpointer();
  EXPECT_EQ(mouseshowcount, -1);
  setwinmouse(700, -3);
  Pos p = mouse();
  EXPECT_EQ(p.x, 639);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(readmouse(), p.buttons);
  EXPECT_EQ(mousecopy.x, 639);
  EXPECT_EQ(mousecopy.y, 0);
}

}  // namespace
