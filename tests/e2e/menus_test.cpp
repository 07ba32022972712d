// The main menu and a submenu in the program itself, through the shipped
// driver, with scripted keys: the side panel animating between two
// screenshots, right on the track item changing the track and its panel
// entry, the car page with its picture slid in, an idle main menu playing
// its first attract movie and showing the title again, and Esc with Q held
// leaving without the question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/steps.h"

namespace {

constexpr int kEnter = 0x1C, kEsc = 0x01, kDown = 0xE050, kRight = 0xE04D, kQ = 0x10;

using Menus = FrontEndRuns;

int count(const std::vector<std::string>& trace, const std::string& line) {
  int n = 0;
  for (const std::string& t : trace) n += t == line;
  return n;
}
int find(const std::vector<std::string>& trace, const std::string& line) {
  for (size_t i = 0; i < trace.size(); i++)
    if (trace[i] == line) return int(i);
  return -1;
}
int unequal(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += a[size_t(y) * 640 + size_t(x)] != b[size_t(y) * 640 + size_t(x)];
  return n;
}

TEST_F(Menus, ThePanelAnimatesTheQuickChangeStepsTheTrackACarPageSlidesItsPictureInAndAnIdleMenuPlaysAMovie) {
  Steps s;
  s.at("title", 3000).key(kEnter);            // past the title
  s.at(5500).shot().at(6300).shot();          // 1, 2: the main menu, its panel moving on
  s.at(7000).key(kDown).at(7500).key(kRight);  // the track, one on
  s.at(8300).shot();                          // 3: its entry
  s.at(9000).key(kDown).at(9500).key(kEnter);  // the first player's car page
  s.at("page15", 2000).shot();                // 4: its picture in
  // Back; then idle until the movie (3200 ticks at 128 a second, a little
  // over 25 seconds, then four seconds of it) and the title after it (500
  // ticks), counted from the menu's entry.
  s.at(2700).key(kEsc);
  s.at("page34", 40000).shot();               // 5: the main menu again
  // Esc with Q held: no question. Again a little later, should the first
  // land in a transition, which drops keys.
  s.at(41000).key(kQ, 4000).at(41300).key(kEsc).at(43000).key(kEsc).at(44700).key(kEsc);
  const RunResult r = run(s);
  ASSERT_EQ(r.status, 0) << r.output;

  // The movie after the idle time, the title and the menu after it; the
  // quit without a question.
  const int movie = find(r.trace, "Attract movie demoav0.dct");
  EXPECT_GE(movie, 0) << r.output;
  EXPECT_EQ(count(r.trace, "Front_TitleSequence"), 2) << r.output;
  EXPECT_EQ(find(r.trace, "Attract movie demoav1.dct"), -1);
  EXPECT_EQ(find(r.trace, "Dialog_Confirm no"), -1);
  EXPECT_EQ(find(r.trace, "Dialog_Confirm yes"), -1);

  std::vector<std::vector<uint32_t>> shots;
  const char* const names[5] = {"menus_main", "menus_main_later", "menus_track_stepped", "menus_car_page",
                                "menus_after_movie"};
  for (int n = 1; n <= 5; n++) {
    shots.push_back(picture(n, names[n - 1]));
    ASSERT_EQ(shots.back().size(), 640u * 480u) << "screenshot " << n << "\n" << r.output;
  }
  // The panel's lights and glows moved on between the first two; the items
  // stayed.
  EXPECT_GT(unequal(shots[0], shots[1], 460, 0, 510, 480), 30);
  EXPECT_EQ(unequal(shots[0], shots[1], 0, 100, 40, 480), 0);
  // The track's entry changed with the track.
  EXPECT_GT(unequal(shots[1], shots[2], 530, 165, 620, 200), 100);
  // The car page: the first car's red body in the picture panel.
  EXPECT_GT(countnear(shots[3], 0xD02020, 240, 380, 420, 410, 40), 500);
  EXPECT_LT(countnear(shots[1], 0xD02020, 240, 380, 420, 410, 40), 50);
  // After the movie and the title, the main menu as before.
  EXPECT_EQ(unequal(shots[0], shots[4], 0, 100, 40, 480), 0);
}

}  // namespace
