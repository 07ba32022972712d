// The car screens on the real driver with the demo's art: the showcase's
// pages and cars, the car pictures stepped with their limits, the history
// page word-wrapped, and the car each screen leaves for the right player;
// the showcase's turntable movie decoded frame by frame, and the spoken
// clips the screens ask for.
// Keys are typed from another thread while a screen runs; the last frame
// it showed is read back. Pictures go to the build tree's tests/frontend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/carsel.h"
#include "frontend/pc/dct.h"
#include "game/pc/speechdir.h"
#include "game/braxel/drivertable.h"
#include "tests/dx8/host.h"
#include "tests/frontend_gl/fedriver.h"
#include "tests/frontend_gl/pixels.h"
#include "tests/frontend_common/fedata.h"
#include "tools/lib/fileio.h"
#include "tools/lib/pngwriter.h"
#include "tools/lib/showcaseart.h"
#include "tools/lib/slides.h"
#include "tools/lib/sounddata.h"

using namespace dx8test;

namespace {

uint8_t& at(int32_t offset) { return Front_gSettings.bytes[offset]; }

class CarScreens : public FrontEndLoopOnDriver {
 protected:
  void SetUp() override {
    FrontEndLoopOnDriver::SetUp();
    // The car pictures of the slides folder (slot 27), for the cars the
    // tests show.
    dir.mkdirs("slides");
    slides = dir.path("slides/");
    for (int32_t type : {0, 3, 9})
      for (int32_t n = 1; n <= 8; n++)
        ASSERT_TRUE(writefile((slides + slides::carSlideName(type, n)).c_str(), slides::carSlide(type, n)));
    PathTable[27] = slides.c_str();
    Menu_Screen(Menu_kMainMenu)->current = 2;
  }
  // Runs a screen's handler with keys typed (the first after the screen
  // is up, the others far enough apart for a loaded machine: the menu key
  // drops keys that queue behind another); its result, the last frame kept
  // as a picture.
  intptr_t run(intptr_t (*handler)(MenuScreen*), int32_t screen, int16_t item, std::vector<int32_t> keys,
               const char* name, Picture* shown = nullptr) {
    MenuScreen* s = Menu_Screen(screen);
    s->current = item;
    Pointer_Set(0, 0);  // off every item
    std::vector<Typed> typed;
    for (int32_t k : keys) typed.push_back({typed.empty() ? 300 : 250, uint16_t(k)});
    type(typed, true);
    const intptr_t r = handler(s);
    feeder.join();
    host().api.window(BRAXEL_kFrontBuffer);
    Picture p = Read();
    host().api.window(BRAXEL_kBackBuffer);
    Save(p, name);
    if (shown) *shown = p;
    return r;
  }
  std::string slides;
};

constexpr uint32_t kYellow = 0xF4CC28, kWhite = 0xFFFFFF, kCyan = 0x08F0F0;
constexpr int kPanel[4] = {24, 40, 336, 440}, kOverlay[4] = {352, 64, 632, 214};

TEST_F(CarScreens, TheShowcaseShowsItsThreePagesAndTheCarAndLeavesTheCarShownAsThePlayersCar) {
  at(FeSettings_kP1Car) = 1;  // the red one
  Picture general, performance, mechanical, next;
  // Each page stepped to with the page item, then back.
  EXPECT_EQ(run(Carsel_Showcase, Menu_kShowcase, 5, {Menu_kKeyEnter}, "showcase_general", &general), Menu_kBack);
  EXPECT_EQ(run(Carsel_Showcase, Menu_kShowcase, 1, {Menu_kKeyRight, Menu_kKeyEsc}, "showcase_performance",
                &performance),
            Menu_kUndo);
  EXPECT_EQ(run(Carsel_Showcase, Menu_kShowcase, 1, {Menu_kKeyLeft, Menu_kKeyEsc}, "showcase_mechanical", &mechanical),
            Menu_kUndo);
  for (const Picture* p : {&general, &performance, &mechanical}) {
    // The page's heading in yellow, its labels in cyan and values in white
    // in the panel; the red car on the turntable.
    EXPECT_GT(near(*p, kYellow, 40, 48, 320, 72), 40);
    EXPECT_GT(near(*p, kCyan, 40, 90, 320, 400), 200);
    EXPECT_GT(near(*p, kWhite, 40, 100, 320, 420, 30), 300);
    EXPECT_GT(reddish(*p, kOverlay[0], kOverlay[1], kOverlay[2], kOverlay[3]), 1500);
  }
  // The pages differ in their panel, not in the car.
  EXPECT_GT(differing(general, performance, kPanel[0], kPanel[1], kPanel[2], kPanel[3]), 300);
  EXPECT_GT(differing(general, mechanical, kPanel[0], kPanel[1], kPanel[2], kPanel[3]), 300);
  EXPECT_LT(differing(general, performance, kOverlay[0], kOverlay[1], kOverlay[2], kOverlay[3]), 50);
  EXPECT_EQ(at(FeSettings_kP1Car), 1);

  // The car item: right to the next car (yellow), left from car 0 round to
  // 11; the car is player one's, or player two's from the main menu's
  // second car.
  struct Case {
    int16_t mainItem;
    uint8_t start;
    int32_t key;
    uint8_t p1, p2;
  } const cases[] = {
      {2, 1, Menu_kKeyRight, 2, 5},
      {2, 0, Menu_kKeyLeft, 11, 5},
      {3, 4, Menu_kKeyEnter, 1, 5},  // player two: starts at its own car 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Menu_Screen(Menu_kMainMenu)->current = c.mainItem;
    at(FeSettings_kP1Car) = c.mainItem == 3 ? 1 : c.start;
    at(FeSettings_kP2Car) = 5;
    Picture p;
    EXPECT_EQ(run(Carsel_Showcase, Menu_kShowcase, 0, {c.key, Menu_kKeyDown, Menu_kKeyDown, Menu_kKeyDown,
                                                      Menu_kKeyDown, Menu_kKeyDown, Menu_kKeyEnter},
                  "showcase_next_car", &p),
              Menu_kBack);
    EXPECT_EQ(at(FeSettings_kP1Car), c.p1);
    EXPECT_EQ(at(FeSettings_kP2Car), c.mainItem == 3 ? 6 : c.p2);
  }
  // Car 2 is yellow: its picture has no red to speak of.
  Menu_Screen(Menu_kMainMenu)->current = 2;
  at(FeSettings_kP1Car) = 2;
  run(Carsel_Showcase, Menu_kShowcase, 5, {Menu_kKeyEnter}, "showcase_yellow_car", &next);
  EXPECT_LT(reddish(next, kOverlay[0], kOverlay[1], kOverlay[2], kOverlay[3]) * 4,
            reddish(general, kOverlay[0], kOverlay[1], kOverlay[2], kOverlay[3]));
  EXPECT_GT(differing(general, next, kOverlay[0], kOverlay[1], kOverlay[2], kOverlay[3]), 3000);
}

TEST_F(CarScreens, CarPicturesStepRoundTheirBanksAndTheChosenCarIsKeptForThePlayer) {
  // The banks a car's pictures are in, and the stepping with its limit.
  struct Bank {
    int32_t car, picture, direction, after;
    const char* bank;
  } const banks[] = {
      {0, 0, -1, 7, "sldmac8"}, {0, 7, 1, 0, "sldmac"},  {3, 0, -1, 6, "sldfrd7"},
      {3, 6, 1, 0, "sldfrd"},   {5, 5, 1, 6, "sldmus7"}, {4, 1, 1, 2, "sldInd3"},
  };
  for (const Bank& b : banks) {
    SCOPED_TRACE(b.bank);
    EXPECT_EQ(Carsel_StepPicture(b.car, b.picture, b.direction), b.after);
    char name[24];
    Carsel_PictureBank(b.car, b.after, name, sizeof name);
    EXPECT_STREQ(name, b.bank);
  }
  // On screen: car 3's first picture, its last (left from the first), and
  // the same after six steps right; then car 9 chosen with the car item.
  at(FeSettings_kP1Car) = 3;
  Picture first, last, sixth, nine;
  EXPECT_EQ(run(Carsel_CarSelect, Menu_kCarSelect, 2, {Menu_kKeyEnter}, "car_pictures_first", &first), Menu_kBack);
  run(Carsel_CarSelect, Menu_kCarSelect, 0, {Menu_kKeyLeft, Menu_kKeyDown, Menu_kKeyDown, Menu_kKeyEnter},
      "car_pictures_last", &last);
  run(Carsel_CarSelect, Menu_kCarSelect, 0,
      {Menu_kKeyRight, Menu_kKeyRight, Menu_kKeyRight, Menu_kKeyRight, Menu_kKeyRight, Menu_kKeyRight, Menu_kKeyDown,
       Menu_kKeyDown, Menu_kKeyEnter},
      "car_pictures_sixth", &sixth);
  EXPECT_GT(differing(first, last, 0, 0, 640, 420), 20000);
  EXPECT_LT(differing(last, sixth, 0, 0, 640, 420), 200);
  // A picture of a blue car (type 3's paint) under a sky.
  EXPECT_GT(near(first, 0x2050C0, 0, 180, 640, 340, 30), 2000);
  for (int16_t mainItem : {int16_t(2), int16_t(3)}) {
    SCOPED_TRACE(mainItem);
    Menu_Screen(Menu_kMainMenu)->current = mainItem;
    at(FeSettings_kP1Car) = 0;
    at(FeSettings_kP2Car) = 0;
    std::vector<int32_t> keys(9, Menu_kKeyRight);
    keys.insert(keys.end(), {Menu_kKeyDown, Menu_kKeyEnter});
    EXPECT_EQ(run(Carsel_CarSelect, Menu_kCarSelect, 1, keys, "car_pictures_car9", &nine), Menu_kBack);
    EXPECT_EQ(at(FeSettings_kP1Car), mainItem == 2 ? 9 : 0);
    EXPECT_EQ(at(FeSettings_kP2Car), mainItem == 3 ? 9 : 0);
  }
  EXPECT_GT(differing(first, nine, 0, 0, 640, 420), 20000);
}

int32_t chars(const char* text, int32_t) { return int32_t(std::strlen(text)); }

TEST_F(CarScreens, TheHistoryIsWrappedAtWordsInsideItsBoxAndLeftAndRightChangeTheCar) {
  struct Wrap {
    const char* text;
    int32_t width;
    std::vector<std::string> lines;
  } const wraps[] = {
      {"one two three four", 9, {"one two", "three", "four"}},
      {"one two three four", 18, {"one two three four"}},
      {"  lead   and  trail  ", 9, {"lead", "and", "trail"}},
      {"unbreakable word", 5, {"unbreakable", "word"}},
      {"", 10, {}},
  };
  for (const Wrap& w : wraps) {
    SCOPED_TRACE(w.text);
    char lines[8][Carsel_kLineChars];
    const int32_t n = Carsel_WrapText(w.text, w.width, chars, 16, lines, 8);
    ASSERT_EQ(n, int32_t(w.lines.size()));
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(std::string(lines[i]), w.lines[size_t(i)]) << i;
  }
  // Never more lines than asked for.
  char two[2][Carsel_kLineChars];
  EXPECT_EQ(Carsel_WrapText("a b c d e f", 1, chars, 16, two, 2), 2);
  EXPECT_STREQ(two[1], "b");

  // On screen: the story in white lines inside the box, nothing past its
  // right edge; right shows the next car's story, left goes round.
  at(FeSettings_kP1Car) = 0;
  Picture first, second, wrapped;
  EXPECT_EQ(run(Carsel_CarHistory, Menu_kCarHistory, 1, {Menu_kKeyEnter}, "car_history", &first), Menu_kBack);
  const int right = 60 + Carsel_kHistoryWidth;
  int rows = 0;
  for (int y = 150; y < 410; y += Carsel_kHistoryLineStep) rows += near(first, kWhite, 60, y, right, y + 18, 30) > 60;
  EXPECT_GE(rows, 4);
  EXPECT_LT(near(first, kWhite, right + 2, 150, 616, 410, 30), 5);
  EXPECT_GT(near(first, 0xF0D28C, 40, 28, 440, 76, 40), 200);  // the title picture
  run(Carsel_CarHistory, Menu_kCarHistory, 0, {Menu_kKeyRight, Menu_kKeyDown, Menu_kKeyEnter}, "car_history_next",
      &second);
  EXPECT_EQ(at(FeSettings_kP1Car), 1);
  EXPECT_GT(differing(first, second, 60, 150, right, 410), 500);
  run(Carsel_CarHistory, Menu_kCarHistory, 0, {Menu_kKeyLeft, Menu_kKeyLeft, Menu_kKeyDown, Menu_kKeyEnter},
      "car_history_wrapped", &wrapped);
  EXPECT_EQ(at(FeSettings_kP1Car), 11);
}

}  // namespace

namespace {

// The showcase's turntable movie as the player gets it: every video chunk
// decoded, within the codec's error of the frames it was made from, and
// the car in it turning.
TEST(TurntableMovie, DecodesToTheCarTurningOnItsTurntable) {
  constexpr int32_t kCar = 1, w = showcaseart::kMovieWidth, h = showcaseart::kMovieHeight;
  const std::vector<uint8_t> file = showcaseart::turntableMovie(kCar);
  std::vector<uint32_t> image(size_t(w / 2 * h));
  std::vector<uint16_t> tokens(size_t(w * h));
  std::vector<std::vector<uint32_t>> frames;
  for (size_t at = 0; at + 8 <= file.size();) {
    const uint32_t size = uint32_t(file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t(file[at + 7]) << 24);
    ASSERT_GE(size, 8u);
    ASSERT_LE(at + size, file.size());
    if (std::memcmp(&file[at], "mTCD", 4) == 0) {
      ASSERT_EQ(Dct_DecodeFrame(&file[at], size, image.data(), w, h, tokens.data(), tokens.size()), Dct_kOk);
      std::vector<uint32_t> rgb(size_t(w * h));
      for (int32_t i = 0; i < w * h; i++) rgb[size_t(i)] = Dct_PixelRgb(image[size_t(i / 2)], i & 1);
      frames.push_back(rgb);
    }
    at += size;
  }
  ASSERT_EQ(int32_t(frames.size()), showcaseart::kMovieFrames);
  auto red = [&](const std::vector<uint32_t>& f) {
    int n = 0;
    for (uint32_t c : f) n += int(c >> 16 & 255) > int(c >> 8 & 255) + 60 && int(c >> 16 & 255) > int(c & 255) + 60;
    return n;
  };
  auto apart = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i++) n += Distance(a[i], b[i]) > 40;
    return n;
  };
  for (int32_t i : {0, 9, 18, 27}) {
    SCOPED_TRACE(i);
    const std::vector<uint32_t> source = showcaseart::movieFrame(kCar, i);
    int64_t error = 0;
    for (size_t k = 0; k < source.size(); k++)
      for (int s = 0; s < 24; s += 8) error += std::abs(int(source[k] >> s & 255) - int(frames[size_t(i)][k] >> s & 255));
    EXPECT_LT(double(error) / double(source.size() * 3), 10.0);
    EXPECT_GT(red(frames[size_t(i)]), 1500);  // the red car
    writefile((std::string(DX8_PICTURES) + "/turntable_frame" + std::to_string(i) + ".png").c_str(),
              pngfromrgb(uint32_t(w), uint32_t(h), frames[size_t(i)]));
  }
  // A quarter turn apart the car shows another side; a whole turn comes
  // round to where it started (the last frame is a step short of it).
  EXPECT_GT(apart(frames[0], frames[9]), 2000);
  EXPECT_GT(apart(frames[9], frames[18]), 2000);
  EXPECT_LT(apart(frames[0], frames[35]), apart(frames[0], frames[9]) / 2);
}

}  // namespace

namespace {

// The clips the showcase and the history page ask for are in every
// language's speech archive, under the names the screens make.
TEST(CarScreenSpeech, EveryCarsClipsAreInEveryArchive) {
  for (int32_t lang = 0; lang < 5; lang++) {
    SCOPED_TRACE(lang);
    const std::vector<uint8_t> archive = sounddata::speechArchive(lang);
    std::vector<std::string> names;
    for (int32_t car = 0; car < Carsel_kCars; car++) {
      char clip[5];
      Carsel_ShowcaseClip(car, lang, car & 1, clip);
      names.push_back(clip);
      names.push_back("h" + std::to_string(car) + "0");
    }
    for (const std::string& n : names) {
      int32_t offset = 0, size = 0;
      EXPECT_EQ(Feaudio_FindEntry(archive.data(), int32_t(archive.size()), n.c_str(), &offset, &size), 1) << n;
      EXPECT_GT(size, 0) << n;
    }
  }
  // Car 7's metric English clip is clip 12's; other languages and units
  // keep the car's own.
  char clip[5];
  Carsel_ShowcaseClip(7, 0, 1, clip);
  EXPECT_STREQ(clip, "120");
  Carsel_ShowcaseClip(7, 1, 1, clip);
  EXPECT_STREQ(clip, "070");
  Carsel_ShowcaseClip(7, 0, 0, clip);
  EXPECT_STREQ(clip, "070");
}

}  // namespace
