// When the victory page is due and what it shows by car: the winner rules
// for one machine and networked races, the bank and title names, the car
// picture for regular and unlocked bonus cars, and the glint's path.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/common/carsel.h"
#include "frontend/common/postrace.h"
#include "frontend/common/victory.h"
#include "tools/lib/showcaseart.h"

namespace {

TEST(Victory, IsDueForAHumanWinnerOfARaceOfSeveralOnlyTheLocalOneWhenNetworked) {
  struct Case {
    const char* what;
    int32_t racers;
    int32_t winner;      // the racer placed first
    bool human, finished;
    int32_t local;       // -1 one machine
    int32_t shown;
  } const cases[] = {
      {"player one won", 8, 0, true, true, -1, 0},
      {"player two won in split screen", 8, 1, true, true, -1, 1},
      {"a computer car won", 8, 3, false, true, -1, -1},
      {"first but not finished", 8, 0, true, false, -1, -1},
      {"racing alone", 1, 0, true, true, -1, -1},
      {"networked: the local human won", 4, 2, true, true, 2, 2},
      {"networked: another machine's human won", 4, 1, true, true, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    carObj cars[Postrace_kCars];
    std::memset(cars, 0, sizeof cars);
    for (int32_t i = 0; i < c.racers; i++) {
      cars[i].position = i == c.winner ? 1 : i < c.winner ? i + 2 : i + 1;
      cars[i].status = 2;
    }
    cars[c.winner].flags = c.human ? Cars_kHuman : 0;
    cars[c.winner].status = c.finished ? 2 : 1;
    EXPECT_EQ(Victory_Winner(cars, c.racers, c.local), c.shown);
  }
  EXPECT_EQ(Victory_Winner(nullptr, 8, -1), -1);
}

TEST(Victory, NamesItsBankByTheCarsIdAndShowsTheCarOnlyWhenItMay) {
  char name[8];
  struct Bank {
    int32_t car;
    const char* bank;
  } const banks[] = {{0, "wmcf1"}, {2, "wf355"}, {11, "wisde"}, {14, "wfutr"}, {15, ""}, {-1, ""}};
  for (const Bank& b : banks) {
    Victory_BankName(b.car, name);
    EXPECT_STREQ(name, b.bank) << b.car;
  }
  EXPECT_STREQ(Victory_TitleName(0), "econ");
  EXPECT_STREQ(Victory_TitleName(5), "wcon");
  EXPECT_STREQ(Victory_TitleName(9), "econ");
  // Regular cars always; bonus car 12 + k once more than k are unlocked.
  EXPECT_TRUE(Victory_ShowsCar(11, 0));
  EXPECT_FALSE(Victory_ShowsCar(12, 0));
  EXPECT_TRUE(Victory_ShowsCar(12, 1));
  EXPECT_FALSE(Victory_ShowsCar(14, 2));
  EXPECT_TRUE(Victory_ShowsCar(14, 3));
  EXPECT_FALSE(Victory_ShowsCar(15, 3));
}

TEST(Victory, TheGlintRunsOverEachCarsPictureOnceASweep) {
  // For every regular car: within the picture's width, moving on through
  // a sweep and back at its start on the next.
  for (int32_t car = 0; car < Victory_kRegularCars; car++) {
    SCOPED_TRACE(car);
    int32_t x = 0, y = 0;
    Victory_CarPlace(car, &x, &y);
    const int32_t right = x + showcaseart::kPictureRight - Carsel_kOverlayX - Carsel_kCarTable[car].pictureX;
    int32_t last = -1;
    for (int32_t t = 0; t < Victory_kSweepTicks; t += 16) {
      const int32_t g = Victory_GlintX(car, t);
      EXPECT_GE(g, x);
      EXPECT_LE(g, right);
      EXPECT_GT(g, last);
      last = g;
    }
    EXPECT_EQ(Victory_GlintX(car, Victory_kSweepTicks), Victory_GlintX(car, 0));
  }
}

}  // namespace
