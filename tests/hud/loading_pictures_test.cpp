// The loading screens through the real driver: the car slide of the
// player's car, the track slide with its caption in the player's language,
// the progress bar growing up the left edge over it, each step a network
// barrier, and the loading background; which slide a load shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/common/front.h"
#include "game/braxel/drivertable.h"
#include "game/common/gamesetup.h"
#include "game/pc/audio.h"
#include "game/pc/loading.h"
#include "include/compat.h"
#include "lib/comm/packet.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/hud/scene.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/slides.h"

namespace {

using hudscene::count;

class LoadingPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(2000, 32 << 20);
    ASSERT_TRUE(dir.ok());
    std::memcpy(savedPaths, PathTable, sizeof savedPaths);
    savedSetup = GameSetup_gData;
    savedSettings = Front_gSettings;
    render = dir.winpath("render") + "\\";
    slidesFolder = dir.winpath("slides") + "\\";
    PathTable[13] = render.c_str();
    PathTable[27] = slidesFolder.c_str();
    for (int32_t type = 0; type < 15; type++)
      for (int32_t n = 1; n <= (type >= 12 ? 1 : type == 3 || type == 5 ? 7 : 8); n++)
        dir.write("slides/" + slides::carSlideName(type, n), slides::carSlide(type, n));
    dir.write("render/" + slides::trackSlideName(3), slides::trackSlide(3));
    dir.write("render/Load.qfs", slides::loadingBackground());
    GameSetup_gData = GameSetup{};
    GameSetup_gData.TRACK = 3;
    std::memset(Front_gSettings.bytes, 0, sizeof Front_gSettings.bytes);
    ASSERT_GT(dx8test::Switch(640, 480, 32), 0);
    hudscene::bindRow();
    // The 2D library's screen and row table, as its start-up makes them.
    if (!rowtbl) setscreensize(640, 480, 16);
    Fe3d_Init(1, 1);
  }
  void TearDown() override {
    Fe3d_Shutdown();
    hudscene::unbindRow();
    PACKET_gLinkHooks = PacketLinkHooks{};
    GameSetup_gData = savedSetup;
    Front_gSettings = savedSettings;
    std::memcpy(PathTable, savedPaths, sizeof savedPaths);
    closewinfiles();
  }
  // What the screen shows: the buffer drawn last is shown, the other one
  // was drawn the same, and is the one read.
  static dx8test::Picture screen(const char* name) {
    dx8test::Picture p = dx8test::Read();
    dx8test::Save(p, name);
    return p;
  }
  // A pixel of a slide file's shape, as 0x00RRGGBB.
  uint32_t art(const std::string& file, const char* shape, int32_t x, int32_t y) {
    ShapeFile* f = loadshapefile(dir.winpath(file).c_str(), 0);
    EXPECT_NE(f, nullptr) << file;
    if (!f) return 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(findshape(f, shape));
    const int32_t w = shapewidth(s);
    const uint8_t* px = s + 16 + 2 * (size_t(y) * w + x);
    const uint32_t v = uint32_t(px[0] | px[1] << 8);
    freemem(f);
    const uint32_t r = (v >> 11 & 31) * 255 / 31, g = (v >> 5 & 63) * 255 / 63, b = (v & 31) * 255 / 31;
    return r << 16 | g << 8 | b;
  }

  ScratchDir dir;
  std::string render, slidesFolder;
  const char* savedPaths[PathTable_kSlots];
  GameSetup savedSetup{};
  FeSettings savedSettings{};
};

TEST_F(LoadingPictures, TheFirstSlideShowsThePlayersCar) {
  Front_gSettings.bytes[FeSettings_kP1Car] = 7;
  // The slide number comes from the random table; the picture is that
  // slide's.
  const uint8_t before = Sfx_gRandomPos;
  const int32_t number = Sfx_gRandomTable[uint8_t(before + 1)] % 8 + 1;
  Loading_Slides(0);
  EXPECT_EQ(Sfx_gRandomPos, uint8_t(before + 1));
  EXPECT_EQ(Loading_gMusicCached, 1);
  const dx8test::Picture p = screen("loading_car_slide");
  const std::string file = "slides/" + slides::carSlideName(7, number);
  for (auto [x, y] : {std::pair{10, 10}, {320, 150}, {300, 260}, {600, 420}, {64, 72}})
    EXPECT_LE(dx8test::Distance(p.rgb(uint32_t(x), uint32_t(y)), art(file, "back", x, y)), 8) << x << "," << y;
  // The car's name in white at the top left.
  EXPECT_GT(count(p, 0xFFFFFF, 40, 40, 300, 100, 8), 1000);
}

TEST_F(LoadingPictures, TheTrackSlideCarriesTheCaptionOfTheLanguage) {
  GameSetup_gData.LANGUAGE = 1;
  Loading_Slides(2);
  const dx8test::Picture p = screen("loading_track_slide");
  const std::string file = "render/" + slides::trackSlideName(3);
  EXPECT_LE(dx8test::Distance(p.rgb(320, 100), art(file, "back", 320, 100)), 8);
  // The German caption at its own place, over the slide.
  for (auto [x, y] : {std::pair{100, 20}, {280, 18}, {500, 30}})
    EXPECT_LE(dx8test::Distance(p.rgb(uint32_t(slides::kCaptionX + x), uint32_t(slides::kCaptionY + y)),
                                art(file, "ger1", x, y)),
              8);
}

TEST_F(LoadingPictures, TheProgressBarGrowsUpTheLeftEdgeAndEachStepIsABarrier) {
  static std::vector<std::pair<int32_t, int32_t>> barriers;
  barriers.clear();
  PACKET_gLinkHooks.checkpoint = [](int32_t timeout, int32_t id) { barriers.push_back({timeout, id}); };
  Loading_Slides(2);
  for (int32_t step = 1; step <= 10; step++) {
    Loading_Progress(step);
    const dx8test::Picture p = screen(("loading_bar_" + std::to_string(step)).c_str());
    for (int32_t k = 1; k <= 10; k++) {
      // The segment's left part, yellow.
      const int32_t y = 456 - 40 * k;
      EXPECT_EQ(count(p, 0xF0F032, 32, y - 10, 34, y + 10, 50) > 30, k <= step) << "step " << step << " segment " << k;
    }
  }
  // Step 10's segment from y 36 to 76.
  const dx8test::Picture p = dx8test::Read();
  EXPECT_GT(count(p, 0xF0F032, 32, 37, 34, 75, 50), 60);
  EXPECT_EQ(count(p, 0xF0F032, 32, 30, 34, 35, 50), 0);
  ASSERT_EQ(barriers.size(), 10u);
  for (int32_t s = 0; s < 10; s++) EXPECT_EQ(barriers[s], (std::pair<int32_t, int32_t>{5120, s + 5}));
  Loading_Progress(0);
  EXPECT_EQ(barriers.size(), 10u) << "only steps 1 to 10 wait";
}

TEST_F(LoadingPictures, TheLoadingBackgroundOfTheLanguage) {
  GameSetup_gData.LANGUAGE = 2;
  Loading_DrawBackground();
  const dx8test::Picture p = screen("loading_background");
  for (auto [x, y] : {std::pair{10, 10}, {160, 40}, {300, 70}})
    EXPECT_LE(dx8test::Distance(p.rgb(uint32_t(slides::kBannerX + x), uint32_t(slides::kBannerY + y)),
                                art("render/Load.qfs", "fren", x, y)),
              8);
  EXPECT_EQ(count(p, 0, 0, 0, 640, 190, 4), 640 * 190) << "black around the banner";
}

TEST_F(LoadingPictures, WhichSlidesALoadShows) {
  // Replays and demos show only slide 0, and it shows the track.
  Loading_gMusicCached = 0;
  GameSetup_gData.mode = 2;
  Loading_Slides(1);
  Loading_Slides(2);
  EXPECT_EQ(Loading_gMusicCached, 0);
  Loading_Slides(0);
  dx8test::Picture p = screen("loading_replay");
  EXPECT_LE(dx8test::Distance(p.rgb(320, 100), art("render/" + slides::trackSlideName(3), "back", 320, 100)), 8);
  GameSetup_gData.mode = 0;
  // A locked bonus car in a split-screen set-up: no car slide; the track's
  // slide then caches the music.
  GameSetup_gData.commMode = GameSetup_kSplitScreen;
  GameSetup_gData.cars[1].carType = 13;
  Front_gSettings.bytes[FeSettings_kBonusCars] = 1;  // 12 won, 13 and 14 not
  Loading_Slides(0);
  EXPECT_EQ(Loading_gMusicCached, 0);
  Loading_Slides(2);
  EXPECT_EQ(Loading_gMusicCached, 1);
  GameSetup_gData.cars[1].carType = 12;
  // The second player's slide takes the first player's car when its own
  // is locked and the other is not.
  Front_gSettings.bytes[FeSettings_kP1Car] = 4;
  Front_gSettings.bytes[FeSettings_kP2Car] = 14;
  EXPECT_EQ(Loading_SlideCar(1), 4);
  EXPECT_EQ(Loading_SlideCar(0), 4);
  Front_gSettings.bytes[FeSettings_kP2Car] = 6;
  EXPECT_EQ(Loading_SlideCar(1), 6);
  // With the remote option no car slide.
  GameSetup_gData.commMode = 0;
  Front_gSettings.bytes[FeSettings_kRemote] = 1;
  Loading_Slides(0);
  EXPECT_EQ(Loading_gMusicCached, 0);
  // Slide numbers: 1..8, 1..7 for types 3 and 5, 1 for the rest.
  for (int32_t type : {0, 3, 5, 11, 12, 14}) {
    int32_t lo = 99, hi = 0;
    for (int32_t i = 0; i < 256; i++) {
      const int32_t n = Loading_PickSlide(type);
      lo = std::min(lo, n), hi = std::max(hi, n);
    }
    EXPECT_EQ(lo, 1) << type;
    EXPECT_EQ(hi, type >= 12 ? 1 : type == 3 || type == 5 ? 7 : 8) << type;
  }
  // Track 1 has no track slide name.
  char name[64];
  PathTable[13] = "";
  Loading_TrackSlideFile(1, name, sizeof name);
  EXPECT_STREQ(name, "load.qfs");
  Loading_CarSlideFile(2, 5, name, sizeof name);
  PathTable[27] = "";
  Loading_CarSlideFile(2, 1, name, sizeof name);
  EXPECT_STREQ(name, "sld355f.qfs");
  Loading_CarSlideFile(2, 5, name, sizeof name);
  EXPECT_STREQ(name, "sld355f5.qfs");
}

}  // namespace
