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
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

namespace {

constexpr int kEnter = 0x1C, kEsc = 0x01, kDown = 0xE050, kRight = 0xE04D, kQ = 0x10;

// Script lines at times from the title's start, or from a page's entry
// once from() names it.
struct Lines {
  std::string text, mark = "title";
  Lines& from(const std::string& page) {
    mark = page;
    return *this;
  }
  Lines& at(int ms, const std::string& what) {
    text += mark + "+" + std::to_string(ms) + " " + what + "\n";
    return *this;
  }
  Lines& key(int ms, int scan, int hold = 60) {
    return at(ms, "key " + std::to_string(scan) + " down").at(ms + hold, "key " + std::to_string(scan) + " up");
  }
  // Alt+P held long enough for a loaded machine.
  Lines& shot(int ms) { return key(ms, 56, 380).key(ms + 40, 25, 300); }
};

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
int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += a[size_t(y) * 640 + size_t(x)] != b[size_t(y) * 640 + size_t(x)];
  return n;
}

TEST(Menus, ThePanelAnimatesTheQuickChangeStepsTheTrackACarPageSlidesItsPictureInAndAnIdleMenuPlaysAMovie) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string error;
  ASSERT_TRUE(demotree::build(dir.root(), &error)) << error;
  ASSERT_TRUE(demotree::buildFrontEnd(dir.root(), &error)) << error;
  Lines s;
  s.key(3000, kEnter);                      // past the title
  s.shot(5500).shot(6300);                  // 1, 2: the main menu, its panel moving on
  s.key(7000, kDown).key(7500, kRight);     // the track, one on
  s.shot(8300);                             // 3: its entry
  s.key(9000, kDown).key(9500, kEnter);     // the first player's car page
  s.from("page15").shot(2000);              // 4: its picture in
  // Back; then idle until the movie (3200 ticks at 128 a second, a little
  // over 25 seconds, then four seconds of it) and the title after it (500
  // ticks), counted from the menu's entry.
  s.key(2700, kEsc);
  s.from("page34").shot(40000);             // 5: the main menu again
  // Esc with Q held: no question. Again a little later, should the first
  // land in a transition, which drops keys.
  s.key(41000, kQ, 4000).key(41300, kEsc).key(43000, kEsc).key(44700, kEsc);
  const RunResult r = runscripted(dir, s.text, 64, kShippedDriver);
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
    char file[32];
    std::snprintf(file, sizeof file, "run/scn%04d.tga", n);
    shots.push_back(dir.exists(file) ? shotpixels(dir.read(file), names[n - 1]) : std::vector<uint32_t>{});
    ASSERT_EQ(shots.back().size(), 640u * 480u) << "screenshot " << n << "\n" << r.output;
  }
  // The panel's lights and glows moved on between the first two; the items
  // stayed.
  EXPECT_GT(differing(shots[0], shots[1], 460, 0, 510, 480), 30);
  EXPECT_EQ(differing(shots[0], shots[1], 0, 100, 40, 480), 0);
  // The track's entry changed with the track.
  EXPECT_GT(differing(shots[1], shots[2], 530, 165, 620, 200), 100);
  // The car page: the first car's red body in the picture panel.
  EXPECT_GT(countnear(shots[3], 0xD02020, 240, 380, 420, 410, 40), 500);
  EXPECT_LT(countnear(shots[1], 0xD02020, 240, 380, 420, 410, 40), 50);
  // After the movie and the title, the main menu as before.
  EXPECT_EQ(differing(shots[0], shots[4], 0, 100, 40, 480), 0);
}

}  // namespace
