// The car screens in the program on the demo tree, through the shipped
// driver, driven by scripted keys: from the main menu to player one's car
// page and on to the showcase; its pages and cars stepped, its movie
// asked for and the page restored after it, the car kept on leaving, and
// the history page read out. Screenshots go to the build tree's
// tests/e2e.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/common/carsel.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/steps.h"
#include "tools/lib/showcaseart.h"

namespace {

constexpr int kEnter = 0x1C, kEsc = 0x01, kUp = 0xE048, kDown = 0xE050, kRight = 0xE04D, kY = 0x15;

using Showcase = FrontEndRuns;

int position(const std::vector<std::string>& trace, const std::string& line, int from) {
  for (size_t i = size_t(from); i < trace.size(); i++)
    if (trace[i] == line) return int(i);
  return -1;
}

TEST_F(Showcase, StepsPagesAndCarsPlaysTheMovieKeepsTheCarAndReadsTheHistory) {
  dir.mkdirs("FeData/pc/config");

  // Each page's keys count from its coming up (main menu 34, the car page
  // 15, the showcase 14, the history 13), a second apart.
  Steps s;
  s.at("title", 3000).key(kEnter);
  s.at("page34", 1500).key(kDown).wait(1000).key(kDown).wait(1000).key(kEnter);  // player one's car page
  // To its showcase item: the tuning item is greyed for the default
  // arcade style.
  s.at("page15", 1500);
  for (int i = 0; i < 4; i++) s.key(kDown).wait(1000);
  s.key(kEnter);
  s.at("page14", 2500).shot().wait(1500);                              // 1: the showcase, general page
  s.key(kDown).wait(1000).key(kRight).wait(1500).shot().wait(1500);    // 2: the performance page
  s.key(kUp).wait(1000).key(kRight).wait(2000).shot().wait(1500);      // 3: the next car
  for (int i = 0; i < 4; i++) s.key(kDown).wait(1000);                 // the movie
  s.key(kEnter).wait(6000).shot().wait(1500);                          // 4: back from the movie
  s.key(kDown).wait(1000).key(kEnter);                                 // back to the car page
  s.at("page15", 1500).key(kEnter);                                    // the showcase again, on the car kept
  s.at("page14", 1500).key(kDown).wait(1000).key(kDown).wait(1000).key(kEnter);
  s.at("page13", 2500).shot().wait(1500).key(kEsc);                    // 5: the history page
  s.at("page14", 1500).key(kEsc);
  s.at("page15", 1500).key(kEsc);
  s.at("page34", 1500).key(kEsc);
  s.at("dialog", 1000).type(kY, 'y');

  const RunResult r = run(s);
  ASSERT_EQ(r.status, 0) << r.output;

  // The car the showcase came up on, then the order of what happened.
  int at = position(r.trace, "Menu page 14", 0);
  ASSERT_GE(at, 0) << r.output;
  int first = -1;
  for (int c = 0; c < Carsel_kCars && first < 0; c++)
    if (position(r.trace, std::string("Showcase ") + Carsel_kCarTable[c].bank + " 1", at) == at + 1) first = c;
  ASSERT_GE(first, 0) << r.output;
  const int next = (first + 1) % Carsel_kCars;
  char clip[16], history[16];
  std::snprintf(clip, sizeof clip, "%02d0", first);
  std::snprintf(history, sizeof history, "h%d0", next);
  const std::string bank = Carsel_kCarTable[first].bank, nextbank = Carsel_kCarTable[next].bank;
  const std::vector<std::string> want = {
      "Showcase speech " + std::string(clip) + " " + std::to_string(first),
      "Showcase " + bank + " 2",
      "Showcase " + nextbank + " 2",
      "Showcase movie " + std::string(Carsel_kCarTable[next].movie) + ".dct " + std::to_string(next),
      // The whole turn played, silent (no sound driver here), no key in it.
      "Movie " + std::string(Carsel_kCarTable[next].movie) + ".dct: " + std::to_string(showcaseart::kMovieFrames) +
          " frames, 0 dropped, silent, result 0",
      "Menu page 15",
      "Menu page 14",
      "Showcase " + nextbank + " 1",  // the car kept for player one
      "Menu page 13",
      "History " + std::string(Carsel_kCarTable[next].history) + " " + std::to_string(next),
      "History speech " + std::string(history) + " " + std::to_string(next),
      "exit threads=0",
  };
  for (const std::string& w : want) {
    const int found = position(r.trace, w, at);
    ASSERT_GE(found, 0) << "missing after line " << at << ": " << w << "\n" << r.output;
    at = found;
  }

  const std::vector<uint32_t> general = picture(1, "e2e_showcase_general"),
                              performance = picture(2, "e2e_showcase_performance"),
                              car = picture(3, "e2e_showcase_next_car"), after = picture(4, "e2e_showcase_after_movie"),
                              page = picture(5, "e2e_car_history");
  int n = 0;
  for (const auto* p : {&general, &performance, &car, &after, &page}) {
    n++;
    ASSERT_EQ(p->size(), 640u * 480u) << "screenshot " << n << "\n" << r.output;
  }
  // The yellow heading over the panel's texts; another page changes the
  // panel, another car the picture; after the movie the page is back as
  // it was before it; the history is a page of its own.
  EXPECT_GT(countnear(general, 0xF4CC28, 40, 48, 320, 72, 40), 40);
  EXPECT_GT(differing(general, performance, 24, 80, 336, 440), 300);
  EXPECT_LT(differing(general, performance, 352, 64, 632, 214), 50);
  EXPECT_GT(differing(performance, car, 352, 64, 632, 214), 1000);
  EXPECT_LT(differing(car, after, 0, 0, 640, 290), 50);
  EXPECT_GT(differing(after, page, 0, 0, 640, 480), 50000);
  EXPECT_GT(countnear(page, 0xFFFFFF, 60, 150, 580, 400, 30), 500);
}

}  // namespace
