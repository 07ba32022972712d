// The victory page on the real driver with the demo's art: the winner's car
// under the language's congratulation, the glint running along it, the
// page ended by a key or by its time; and a bonus car drawn only once
// unlocked. Pictures go to the build tree's tests/frontend.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/common/postrace.h"
#include "frontend/common/victory.h"
#include "game/braxel/drivertable.h"
#include "game/common/gamesetup.h"
#include "lib/sys/timer.h"
#include "tests/dx8/host.h"
#include "tests/frontend_gl/fedriver.h"
#include "tests/frontend_gl/pixels.h"
#include "tests/frontend_common/fedata.h"

using namespace dx8test;

namespace {

class VictoryPage : public FrontEndLoopOnDriver {
 protected:
  void SetUp() override {
    FrontEndLoopOnDriver::SetUp();
    std::memset(Postrace_gResults, 0, sizeof Postrace_gResults);
  }
  // Racer 0 the winner in a car type; the page shown in a language, with a
  // key typed after keyMs (0: none); the last frame and the ticks it ran.
  Picture show(int32_t carType, uint8_t language, int keyMs, const char* name, int32_t* ticks) {
    GameSetup_gData.cars[0].carType = carType;
    Postrace_gResults[0].flags = Cars_kHuman;
    Postrace_gResults[0].status = 2;
    Postrace_gResults[0].position = 1;
    Front_gSettings.bytes[FeSettings_kLanguage] = language;
    if (keyMs) type({{keyMs, uint16_t(Menu_kKeyEnter)}}, true);
    const int32_t start = readtickcount();
    EXPECT_EQ(Victory_Show(0), 1);
    *ticks = readtickcount() - start;
    if (feeder.joinable()) feeder.join();
    host().api.window(BRAXEL_kFrontBuffer);
    Picture p = Read();
    host().api.window(BRAXEL_kBackBuffer);
    Save(p, name);
    return p;
  }
};

constexpr uint32_t kGold = 0xF4CC28;
constexpr int kTitle[4] = {20, 36, 620, 120}, kCar[4] = {176, 210, 460, 346};

TEST_F(VictoryPage, ShowsTheWinnersCarUnderTheCongratulationUntilAKeyOrItsTime) {
  int32_t ticks = 0;
  // The red car in English, ended by a key long before the page's time.
  const Picture english = show(1, 0, 900, "victory_red_english", &ticks);
  EXPECT_LT(ticks, Victory_kTicks);
  EXPECT_GT(near(english, kGold, kTitle[0], kTitle[1], kTitle[2], kTitle[3]), 2000);
  EXPECT_GT(reddish(english, kCar[0], kCar[1], kCar[2], kCar[3]), 3000);
  // The podium's gold top under the car.
  EXPECT_GT(near(english, kGold, 200, 346, 460, 352), 600);

  // German, no key: the page ends by itself after its time; the same car,
  // another title.
  const Picture german = show(1, 1, 0, "victory_red_german", &ticks);
  EXPECT_GE(ticks, Victory_kTicks);
  EXPECT_GT(differing(english, german, kTitle[0], kTitle[1], kTitle[2], kTitle[3]), 1500);
  EXPECT_GT(reddish(german, kCar[0], kCar[1], kCar[2], kCar[3]), 3000);

  // A bonus car not unlocked: the page and title, no car picture.
  Front_gSettings.bytes[FeSettings_kBonusCars] = 0;
  const Picture bonus = show(13, 0, 900, "victory_bonus_locked", &ticks);
  EXPECT_GT(near(bonus, kGold, kTitle[0], kTitle[1], kTitle[2], kTitle[3]), 2000);
  EXPECT_LT(reddish(bonus, kCar[0], kCar[1], kCar[2], kCar[3]), 200);
  // Unlocked, its own picture stands on the podium.
  Front_gSettings.bytes[FeSettings_kBonusCars] = 3;
  const Picture unlocked = show(13, 0, 900, "victory_bonus", &ticks);
  EXPECT_GT(differing(bonus, unlocked, kCar[0], kCar[1], kCar[2], kCar[3]), 8000);
}

TEST_F(VictoryPage, TheGlintRunsAlongTheCarAndIsDrawnWhereItIs) {
  // Two frames of the same page half a sweep apart (512 ticks a second)
  // differ only around the glint: it moved along the car.
  int32_t ticks = 0;
  const Picture early = show(3, 0, 300, "victory_glint_early", &ticks);
  const Picture late = show(3, 0, 300 + 1000 * Victory_kSweepTicks / 2 / 512, "victory_glint_late", &ticks);
  EXPECT_GT(differing(early, late, kCar[0], 100, kCar[2] + 40, 400), 300);
  EXPECT_LT(differing(early, late, 0, 0, 640, 100), 100);
  EXPECT_LT(differing(early, late, 0, 400, 640, 480), 100);
}

}  // namespace
