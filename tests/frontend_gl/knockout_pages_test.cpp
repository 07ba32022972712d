// The knockout results page drawn through the real driver: the racers in
// finishing order with the winner, those still in and one who did not
// finish told apart in the right column. The picture goes to the build
// tree's tests/frontend.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/front.h"
#include "frontend/common/postrace.h"
#include "frontend/common/results.h"
#include "game/common/gamesetup.h"
#include "tests/dx8/host.h"
#include "tests/frontend_common/fedata.h"
#include "tests/frontend_gl/fedriver.h"

using namespace dx8test;

namespace {

class KnockoutPage : public FrontEndLoopOnDriver {
 protected:
  void SetUp() override {
    FrontEndLoopOnDriver::SetUp();
    savedSetup = GameSetup_gData;
    std::memset(cars, 0, sizeof cars);
  }
  void TearDown() override {
    Front_EndKnockout();
    Front_gPassStats = nullptr;
    Front_gPassStatsCount = 0;
    GameSetup_gData = savedSetup;
    FrontEndLoopOnDriver::TearDown();
  }
  // Text's left edge in a row's right column (x 300..600): the first
  // column with pixels unlike the row's background at the left edge.
  static int leftedge(const Picture& p, int y0, int y1) {
    for (int x = 300; x < 600; x++)
      for (int y = y0; y < y1; y++)
        if (Distance(p.rgb(uint32_t(x), uint32_t(y)), p.rgb(4, uint32_t(y))) > 60) return x;
    return 600;
  }

  carObj cars[Postrace_kCars];
  GameSetup savedSetup;
};

TEST_F(KnockoutPage, TheWinnerThoseStillInAndWhoDidNotFinish) {
  // The player first, two computer cars after, the last one out of the race.
  GameSetup& g = GameSetup_gData;
  g.mode = 0;
  g.commMode = 0;
  g.RACETYPE = 2;
  g.NUMPLAYERRACECARS = 1;
  g.NUMOPPONENTRACECARS = 3;
  g.NUMLAPS = 2;
  for (int32_t i = 0; i < 4; i++) {
    cars[i].flags = uint8_t(Cars_kRacer | (i == 0 ? Cars_kHuman : 0));
    cars[i].position = i + 1;
    cars[i].status = i == 3 ? 1 : 2;
    cars[i].lapStartTick = 2000 + 100 * i;
    g.cars[i].carType = 1;
    g.cars[i].persona = int8_t(i);
  }
  Front_gPassStats = cars;
  Front_gPassStatsRecordSize = int32_t(sizeof(carObj));
  Front_gPassStatsCount = 4;
  std::memcpy(FeSettings_RacerName(Front_gSettings, 0), "Ann", 4);
  Front_gSettings.bytes[FeSettings_kRaceType] = 2;
  Front_gSettings.bytes[FeSettings_kCommMode] = 0;
  Front_BeginKnockout();
  Postrace_ArmChecks();
  MenuScreen* s = Menu_Screen(Menu_kKnockoutResults);
  s->current = 0;
  type({{300, Menu_kKeyEsc}}, true);
  EXPECT_EQ(Results_KnockoutResults(s), Menu_ScreenResult(Menu_Screen(Menu_kKnockoutFinal)));
  feeder.join();
  host().api.window(BRAXEL_kFrontBuffer);
  const Picture p = Read();
  host().api.window(BRAXEL_kBackBuffer);
  Save(p, "knockout_results");
  // Rows 26 pixels apart from y 120, right-aligned at x 560: "Winner",
  // twice "Still in", and "Did not finish" the longest.
  std::vector<int> edges;
  for (int row = 0; row < 4; row++) edges.push_back(leftedge(p, 122 + 26 * row, 140 + 26 * row));
  EXPECT_LT(edges[0], 560);
  EXPECT_NE(edges[0], edges[1]);
  EXPECT_EQ(edges[1], edges[2]);
  EXPECT_LT(edges[3], edges[0]);
  EXPECT_LT(edges[3], edges[2]);
  EXPECT_EQ(leftedge(p, 122 + 26 * 4, 140 + 26 * 4), 600);  // no fifth racer
  // The player's racer name on its line, from x 112.
  int name = 0;
  for (int y = 122; y < 140; y++)
    for (int x = 112; x < 200; x++) name += Distance(p.rgb(uint32_t(x), uint32_t(y)), p.rgb(4, uint32_t(y))) > 60;
  EXPECT_GT(name, 40);
}

}  // namespace
