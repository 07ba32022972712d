// The demo race drawn headless through the rendering drivers: screenshots of
// set ticks read back and checked where the road, the sky, the cars, the
// start lights and the instruments belong; the same ticks drawn twice, by
// the other driver and in split screen.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

namespace {

// Before the start (the lights are on), as a car passes the player, and
// later in the race; the race ends at kTicks.
constexpr std::array<int, 3> kShotTicks = {400, 800, 1000};
constexpr int32_t kTicks = 1024;

using Picture = std::vector<uint32_t>;
using Pixel = std::function<bool(uint32_t)>;

int red(uint32_t c) { return int(c >> 16 & 255); }
int green(uint32_t c) { return int(c >> 8 & 255); }
int blue(uint32_t c) { return int(c & 255); }

// Colour classes, loose enough for two drivers' shading.
const Pixel kSky = [](uint32_t c) { return blue(c) > red(c) + 60 && blue(c) > green(c) + 30; };
const Pixel kAsphalt = [](uint32_t c) {
  return std::abs(red(c) - green(c)) < 16 && std::abs(green(c) - blue(c)) < 16 && red(c) > 40 && red(c) < 150;
};
// The player's paint (the demo car's first paint row, a light grey).
const Pixel kPlayerPaint = [](uint32_t c) {
  const int lo = std::min({red(c), green(c), blue(c)}), hi = std::max({red(c), green(c), blue(c)});
  return lo > 150 && hi - lo < 30;
};
// The yellow of the second opponent's paint, lit or in shade.
const Pixel kYellowPaint = [](uint32_t c) {
  return red(c) > 70 && green(c) > 60 && 2 * blue(c) < std::min(red(c), green(c)) && std::abs(red(c) - green(c)) < 60;
};
// A car's tyres, bumper and shadow: darker than any asphalt.
const Pixel kBlack = [](uint32_t c) { return std::max({red(c), green(c), blue(c)}) < 35; };
const Pixel kLampRed = [](uint32_t c) { return red(c) > 150 && green(c) < 70 && blue(c) < 70; };

int32_t countif(const Picture& p, int x0, int y0, int x1, int y1, const Pixel& is) {
  int32_t n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += is(p[size_t(y) * 640 + x]);
  return n;
}

// The race's result as printed: from "Race over" to its last standings line.
std::string standings(const std::string& output) {
  const size_t at = output.find("Race over");
  if (at == std::string::npos) return "";
  size_t end = output.find('\n', at);
  while (end != std::string::npos && output.compare(end + 1, 3, "   ") == 0) end = output.find('\n', end + 1);
  return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct Race {
  RunResult run;
  std::vector<Picture> shots;  // one for each of kShotTicks, empty when missing
};

// The demo race on the data tree of dir through the driver, with screenshots
// of kShotTicks saved as race_<name>_<tick>.png; set-up words after it.
Race race(const ScratchDir& dir, const DriverFile& driver, const std::string& name, const std::string& args = "") {
  std::filesystem::remove_all(dir.path("bin"));
  std::filesystem::remove_all(dir.path("shots"));
  dir.mkdirs("shots");
  Race r;
  const std::string program = installwithdriver(dir, "", driver);
  r.run = runkorval(dir, args,
                    "KORVAL_TICKS=" + std::to_string(kTicks) + " HOME='" + dir.root() + "' KORVAL_SHOTS='" +
                        dir.path("shots") + "' KORVAL_SHOT_TICKS=400,800,1000",
                    program);
  for (int tick : kShotTicks) {
    char file[32];
    std::snprintf(file, sizeof file, "shots/tick%05d.tga", tick);
    const std::string png = "race_" + name + "_" + std::to_string(tick);
    r.shots.push_back(dir.exists(file) ? shotpixels(dir.read(file), png.c_str()) : Picture());
  }
  return r;
}

class RacePictures : public ::testing::Test {
 protected:
  // One race through the shipped driver for every test to compare with.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    if (!dir_->ok() || !demotree::build(dir_->root())) return;
    dir_->mkdirs("FeData/pc/config");
    shipped_ = new Race(race(*dir_, kShippedDriver, "d3d8"));
  }
  static void TearDownTestSuite() {
    delete shipped_;
    delete dir_;
    shipped_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(shipped_, nullptr);
    ASSERT_EQ(shipped_->run.status, 0) << shipped_->run.output;
    for (const Picture& p : shipped_->shots) ASSERT_EQ(p.size(), 640u * 480u) << shipped_->run.output;
  }
  static ScratchDir* dir_;
  static Race* shipped_;
};
ScratchDir* RacePictures::dir_ = nullptr;
Race* RacePictures::shipped_ = nullptr;

// What every driver's picture of the single view holds at each tick: the sky
// above, the asphalt below the car, the player's car before the chase
// camera (not asphalt), the instruments at their places (the spots the HUD
// test reads) and the start lights only before the start.
void expectTheRace(const Race& r) {
  for (size_t i = 0; i < kShotTicks.size(); i++) {
    SCOPED_TRACE("tick " + std::to_string(kShotTicks[i]));
    const Picture& p = r.shots[i];
    ASSERT_EQ(p.size(), 640u * 480u) << r.run.output;
    EXPECT_GT(countif(p, 0, 60, 460, 110, kSky), 460 * 50 * 8 / 10);
    EXPECT_GT(countif(p, 120, 430, 520, 480, kAsphalt), 400 * 50 * 9 / 10);
    EXPECT_GT(countif(p, 250, 300, 390, 430, kBlack), 1000) << "the player's car";
    EXPECT_EQ(countif(p, 120, 430, 240, 480, kBlack), 0) << "the road beside it";
    EXPECT_GT(countnear(p, 0xFFFFFF, 540, 128, 626, 214, 30), 200) << "time, lap and position";
    EXPECT_GT(countnear(p, 0xFFC020, 184, 20, 282, 44, 40), 40) << "speed";
    EXPECT_GT(countnear(p, 0x525552, 10, 32, 53, 57, 12), 200) << "rev bar";
    EXPECT_GT(countnear(p, 0xE0E0E0, 537, 323, 634, 450, 16), 100) << "map";
    const int32_t lamps = countif(p, 218, 88, 422, 152, kLampRed);
    if (kShotTicks[i] < 512) EXPECT_GT(lamps, 3 * 2000) << "the three red lamps";
    else EXPECT_LT(lamps, 500);
  }
  // At tick 800 the yellow opponent passes on the player's left; before the
  // start nobody is beside the player.
  EXPECT_GT(countif(r.shots[1], 0, 200, 250, 330, kYellowPaint), 400);
  EXPECT_LT(countif(r.shots[0], 0, 200, 250, 330, kYellowPaint), 20);
}

TEST_F(RacePictures, TheRaceShowsTheRoadTheSkyTheCarsAndTheInstruments) {
  expectTheRace(*shipped_);
  // The shipped driver shades the player's paint light, as the paint row is.
  for (const Picture& p : shipped_->shots) EXPECT_GT(countif(p, 250, 300, 390, 420, kPlayerPaint), 2000);
  EXPECT_NE(standings(shipped_->run.output).find("Race over: 6 cars"), std::string::npos) << shipped_->run.output;
}

TEST_F(RacePictures, TwoRunsDrawTheSameFramesAndDrawingChangesNoResult) {
  const Race again = race(*dir_, kShippedDriver, "d3d8_again");
  ASSERT_EQ(again.run.status, 0) << again.run.output;
  for (size_t i = 0; i < kShotTicks.size(); i++) EXPECT_TRUE(again.shots[i] == shipped_->shots[i]) << kShotTicks[i];
  EXPECT_EQ(standings(again.run.output), standings(shipped_->run.output));
  // The memory driver draws nothing, and the race runs at its own pace with
  // no shots holding it: the same result.
  std::filesystem::remove_all(dir_->path("bin"));
  const RunResult plain = runscripted(*dir_, "", kTicks);
  ASSERT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(standings(plain.output), standings(shipped_->run.output)) << plain.output;
}

TEST_F(RacePictures, TheDirect3D5DriverDrawsTheSameRace) {
  const Race d3d5 = race(*dir_, kD3D5Driver, "d3d5");
  ASSERT_EQ(d3d5.run.status, 0) << d3d5.run.output;
  expectTheRace(d3d5);
  EXPECT_EQ(standings(d3d5.run.output), standings(shipped_->run.output));
  // Both drivers draw on the same GL core: nine pixels in ten are within a
  // small distance (the cars' shading and the map's clipping differ).
  for (size_t i = 0; i < kShotTicks.size(); i++) {
    int32_t close = 0;
    for (size_t k = 0; k < 640u * 480u; k++) {
      const uint32_t a = d3d5.shots[i][k], b = shipped_->shots[i][k];
      close += std::abs(red(a) - red(b)) <= 16 && std::abs(green(a) - green(b)) <= 16 &&
               std::abs(blue(a) - blue(b)) <= 16;
    }
    EXPECT_GT(close, 640 * 480 * 85 / 100) << kShotTicks[i];
  }
}

TEST_F(RacePictures, SplitScreenDrawsBothPlayersViews) {
  // The second car driven by a second player at the keyboard; one opponent
  // fewer.
  const Race split = race(*dir_, kShippedDriver, "split",
                          "COMMMODE=GameSetup_kSplitScreen NUMPLAYERRACECARS=2 NUMOPPONENTRACECARS=2 "
                          "'CAR[1].carClass=GameSetup_kHuman' 'C2_LEFT=Key,SC_S' 'C2_RIGHT=Key,SC_F' "
                          "'C2_GAS=Key,SC_E' 'C2_BRAKE=Key,SC_D'");
  ASSERT_EQ(split.run.status, 0) << split.run.output;
  EXPECT_NE(split.run.output.find("car  1  GT90 player"), std::string::npos) << split.run.output;
  for (size_t i = 0; i < kShotTicks.size(); i++) {
    SCOPED_TRACE("tick " + std::to_string(kShotTicks[i]));
    const Picture& p = split.shots[i];
    ASSERT_EQ(p.size(), 640u * 480u) << split.run.output;
    for (int half = 0; half < 2; half++) {
      SCOPED_TRACE(half ? "lower view" : "upper view");
      const int d = half ? 241 : 0;
      EXPECT_GT(countif(p, 200, d + 40, 460, d + 85, kSky), 260 * 45 * 8 / 10);
      EXPECT_GT(countif(p, 120, d + 215, 400, d + 239, kAsphalt), 280 * 24 * 8 / 10);
      // Each player's own instruments, the lower ones moved down a half.
      EXPECT_GT(countnear(p, 0xFFFFFF, 540, d + 128, 626, d + 214, 30), 200) << "time, lap and position";
      EXPECT_GT(countnear(p, 0x525552, 10, d + 32, 53, d + 57, 12), 200) << "rev bar";
      // The maps start off in split screen.
      EXPECT_LT(countnear(p, 0xE0E0E0, 0, d + 69, 108, d + 204, 16), 100) << "map";
    }
    // The start lights in both views before the start.
    const int32_t lamps = countif(p, 218, 88, 422, 152, kLampRed) + countif(p, 218, 328, 422, 392, kLampRed);
    if (kShotTicks[i] < 512) EXPECT_GT(lamps, 2 * 3 * 2000);
    else EXPECT_LT(lamps, 500);
  }
  // The in-car views show the other cars: before the start the lower
  // player, at the back of the grid, sees the yellow opponent ahead; at tick
  // 800 it passes the upper player on the left.
  EXPECT_GT(countif(split.shots[0], 400, 380, 482, 415, kYellowPaint), 150);
  EXPECT_GT(countif(split.shots[1], 0, 140, 200, 230, kYellowPaint), 400);
}

}  // namespace
