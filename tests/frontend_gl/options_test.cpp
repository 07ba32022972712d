// The option pages with handlers of their own, drawn through the real
// driver: the audio sliders' steps and the levels they give, a change of
// output format restarting the sound under message 774 while a change of
// levels does not, the force-feedback slider, and the credits scrolled
// (pictures at two positions) and ended with Enter. Pictures go to the
// build tree's tests/frontend.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frontend/common/fe3d.h"
#include "frontend/common/fetext.h"
#include "frontend/common/menu.h"
#include "frontend/common/options.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "frontend/pc/qzinput.h"
#include "game/braxel/drivertable.h"
#include "game/pc/audio.h"
#include "lib/snd/sndcore.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/timer.h"
#include "tests/dx8/host.h"
#include "tests/frontend_common/fedata.h"
#include "tests/frontend_gl/fedriver.h"

using namespace dx8test;

namespace {

TEST(OptionsSliders, LevelsShownOnTheSliderAndBack) {
  struct Level {
    int32_t level, shown, back;
  } const levels[] = {{0, 0, 0}, {1, 1, 0}, {64, 70, 63}, {100, 110, 99}, {126, 138, 125}, {127, 140, 127},
                      {128, 140, 127}};
  for (const Level& l : levels) {
    SCOPED_TRACE(l.level);
    EXPECT_EQ(Options_ShownLevel(l.level), l.shown);
    EXPECT_EQ(Options_Level(l.shown), l.back);
  }
  // Steps of 8 within 0..139: the top step stops one short of the entry's
  // 140, and the level there is 126.
  struct Step {
    int32_t shown, direction, after;
  } const steps[] = {{0, -1, 0}, {4, -1, 0}, {0, 1, 8}, {132, 1, 139}, {140, 1, 139}, {140, -1, 132}};
  for (const Step& s : steps) EXPECT_EQ(Options_StepLevel(s.shown, s.direction), s.after) << s.shown;
  EXPECT_EQ(Options_Level(139), 126);
  // Force feedback: strength x 140 / 100, steps of 14 within 0..140.
  struct Strength {
    int32_t percent, shown, back;
  } const strengths[] = {{0, 0, 0}, {33, 46, 32}, {50, 70, 50}, {100, 140, 100}};
  for (const Strength& s : strengths) {
    EXPECT_EQ(Options_ShownStrength(s.percent), s.shown) << s.percent;
    EXPECT_EQ(Options_Strength(s.shown), s.back) << s.percent;
  }
  EXPECT_EQ(Options_StepStrength(140, 1), 140);
  EXPECT_EQ(Options_StepStrength(130, 1), 140);
  EXPECT_EQ(Options_StepStrength(10, -1), 0);
  EXPECT_EQ(Options_StepStrength(70, -1), 56);
}

constexpr uint16_t kEnter = 13, kEsc = 27, kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;

// Keys typed into the ring from another thread, each after its pause
// counted from the page's entry or the key before being taken (a loop
// takes the first key waiting and drops the rest).
std::thread typist(std::vector<std::pair<int, uint16_t>> keys) {
  const int32_t entries = Menu_gEntries.load();
  return std::thread([keys, entries] {
    untilentered(entries);
    for (const auto& k : keys) {
      std::this_thread::sleep_for(std::chrono::milliseconds(k.first));
      writekeyring(k.second, uint8_t(k.second >= 256 ? k.second >> 8 : 0), 0);
      untiltaken();
    }
  });
}

// The pages' loops, drawing into the front-end image only (quick).
class OptionsLoop : public FrontEndLoop {
 protected:
  void SetUp() override {
    FrontEndLoop::SetUp();
    ASSERT_EQ(Text_Load(0), 1);
  }
  void TearDown() override {
    if (keys.joinable()) keys.join();
    // A format change starts the sound library: it goes again, and the
    // next test starts as the program does.
    Audio_Shutdown();
    Audio_gSfxOn = Audio_gSpeechOn = Audio_gMusicOn = 1;
    QZInput_SetMousePosition(0, 0);
    FrontEndLoop::TearDown();
  }
  intptr_t run(intptr_t (*page)(MenuScreen*), MenuScreen* s, int16_t current,
               std::vector<std::pair<int, uint16_t>> list) {
    s->current = current;
    for (auto& k : list) k.first += 40;
    keys = typist(list);
    const intptr_t r = page(s);
    keys.join();
    return r;
  }
  // The sound library was started (or tried and gave up) since the test
  // began: only a restart does that here.
  static bool restarted() { return gSnd.started || !Audio_gSfxOn; }
  std::thread keys;
};

TEST_F(OptionsLoop, TheAudioSlidersStepTheLevelsAndOnlyAFormatChangeRestartsTheSound) {
  MenuScreen* audio = Menu_Screen(Menu_kAudio);
  gMusicLevelFrontEnd = 64, gMusicLevelRace = 100, gSfxLevel = 127;
  uint8_t* b = Front_gSettings.bytes;
  b[FeSettings_kMonoSound] = 0;
  ASSERT_FALSE(restarted());
  // Race music (second) two steps left, effects one right (past the top),
  // front-end music three right; then down to OK (ninth) and Enter.
  std::vector<std::pair<int, uint16_t>> list = {{60, kDown}, {60, kLeft}, {60, kLeft}, {60, kDown},
                                                {60, kRight}, {60, kUp},  {60, kUp},   {60, kRight},
                                                {60, kRight}, {60, kRight}};
  for (int i = 0; i < 8; i++) list.push_back({60, kDown});
  list.push_back({60, kEnter});
  EXPECT_EQ(run(Options_AudioScreen, audio, 0, list), Menu_kBack);
  // Shown 70 + 24, 110 - 16, 140 + 8 (held at 139); the levels back.
  EXPECT_EQ(gMusicLevelFrontEnd, Options_Level(94));
  EXPECT_EQ(gMusicLevelRace, Options_Level(94));
  EXPECT_EQ(gSfxLevel, 126);
  // On leaving the settings hold the levels, not the shown values.
  EXPECT_EQ(b[FeSettings_kMusicLevel], gMusicLevelFrontEnd);
  EXPECT_EQ(b[FeSettings_kRaceMusicLevel], gMusicLevelRace);
  EXPECT_EQ(b[FeSettings_kSfxLevel], 126);
  EXPECT_FALSE(restarted());

  // Esc undoes: the levels as they were on entry.
  EXPECT_EQ(run(Options_AudioScreen, audio, 0, {{60, kRight}, {60, kRight}, {60, kEsc}}), Menu_kUndo);
  EXPECT_EQ(gMusicLevelFrontEnd, Options_Level(94));
  EXPECT_FALSE(restarted());

  // The quality alone is no new format either; mono is.
  ASSERT_EQ(audio->items[5]->text, 243);
  ASSERT_EQ(audio->items[6]->text, 244);
  EXPECT_EQ(run(Options_AudioScreen, audio, 5, {{60, kRight}, {60, kDown}, {60, kDown}, {60, kDown}, {60, kEnter}}),
            Menu_kBack);
  EXPECT_FALSE(restarted());
  EXPECT_EQ(run(Options_AudioScreen, audio, 6, {{60, kRight}, {60, kDown}, {60, kDown}, {60, kEnter}}), Menu_kBack);
  EXPECT_EQ(b[FeSettings_kMonoSound], 1);
  EXPECT_TRUE(restarted());
}

TEST_F(OptionsLoop, TheForceFeedbackSliderStepsByFourteenAndEscRestoresTheStrength) {
  MenuScreen* force = Menu_Screen(Menu_kForceFeedback);
  uint8_t& strength = Front_gSettings.bytes[FeSettings_kForceStrength];
  strength = 50;
  EXPECT_EQ(run(Options_ForceFeedbackScreen, force, 0, {{60, kLeft}, {60, kLeft}, {60, kDown}, {60, kEnter}}),
            Menu_kBack);
  EXPECT_EQ(strength, Options_Strength(70 - 28));
  EXPECT_EQ(run(Options_ForceFeedbackScreen, force, 0, {{60, kRight}, {60, kRight}, {60, kRight}, {60, kEsc}}),
            Menu_kUndo);
  EXPECT_EQ(strength, 30);
}

TEST_F(OptionsLoop, EnterEndsTheCreditsAtOnceAndTheyGoBack) {
  MenuScreen* credits = Menu_Screen(Menu_kCredits);
  Front_gPointerOn = 1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(CreditsScreen, credits, 0, {{300, kEnter}}), Menu_kBack);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(Front_gPointerOn, 1);
  EXPECT_EQ(Front_g3dText, 0);
}

// The same through the driver, for the pictures.
class OptionsPictures : public FrontEndOnDriver {
 protected:
  void SetUp() override {
    FrontEndOnDriver::SetUp();
    if (tickspersecond.load() != 512) inittimer(512);
    QZInput_Create();
    QZInput_InitMouse();
    ASSERT_EQ(Menu_LoadScreens(), 1);
    ASSERT_EQ(Text_Load(0), 1);
    ASSERT_EQ(Font_LoadAll(), 5);
    Fe3d_AllocTextures(1);
  }
  void TearDown() override {
    if (keys.joinable()) keys.join();
    Audio_Shutdown();
    Audio_gSfxOn = Audio_gSpeechOn = Audio_gMusicOn = 1;
    QZInput_SetMousePosition(0, 0);
    QZInput_Release();
    FrontEndOnDriver::TearDown();
  }
  static int32_t count(const Picture& p, int x0, int y0, int x1, int y1, bool (*want)(uint32_t)) {
    int32_t n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += want(p.rgb(uint32_t(x), uint32_t(y)));
    return n;
  }
  WindowStandIn window;
  FakeInput input;
  std::thread keys;
};

bool gold(uint32_t c) { return (c >> 16) > 200 && (c >> 8 & 255) > 160 && (c & 255) < 90; }
bool white(uint32_t c) { return Distance(c, 0xFFFFFF) < 24; }
bool cyan(uint32_t c) { return (c >> 16) < 80 && (c >> 8 & 255) > 200 && (c & 255) > 200; }
bool red(uint32_t c) { return (c >> 16) > 150 && (c >> 8 & 255) < 60 && (c & 255) < 60; }

TEST_F(OptionsPictures, TheSlidersAndTheMessageOfASoundRestart) {
  // Each frame of a page through the software rasteriser takes a while:
  // keys well apart.
  MenuScreen* force = Menu_Screen(Menu_kForceFeedback);
  Front_gSettings.bytes[FeSettings_kForceStrength] = 50;
  force->current = 0;
  keys = typist({{1500, kEsc}});
  EXPECT_EQ(Options_ForceFeedbackScreen(force), Menu_kUndo);
  keys.join();
  const Picture slider = shown("force_slider");
  // The knob at 70 of the bar, the current item's label in gold.
  const int32_t x = Text_X(350) + 19, y = Text_Y(350);
  EXPECT_GT(count(slider, x + 66, y, x + 76, y + 18, gold), 60);
  EXPECT_EQ(count(slider, x + 90, y + 6, x + 140, y + 12, gold), 0);

  MenuScreen* audio = Menu_Screen(Menu_kAudio);
  Front_gSettings.bytes[FeSettings_kMonoSound] = 0;
  audio->current = 6;
  keys = typist({{1500, kRight}, {1500, kDown}, {1500, kDown}, {1500, kEnter}});
  EXPECT_EQ(Options_AudioScreen(audio), Menu_kBack);
  keys.join();
  // Message 774 stays up as the last frame the page showed.
  const Picture restart = shown("audio_restart");
  auto middle = [](const Picture& p) {
    int64_t sum = 0;
    for (uint32_t yy = 220; yy < 260; yy++)
      for (uint32_t xx = 200; xx < 440; xx++) sum += p.rgb(xx, yy) >> 8 & 255;
    return sum / (40 * 240);
  };
  EXPECT_NE(middle(restart), middle(slider));
  EXPECT_GT(count(restart, 150, 200, 490, 280, white), 200);
}

TEST_F(OptionsPictures, TheCreditsScrollOverTheirBackgroundWithThePictureAmongTheLines) {
  ASSERT_EQ(Menu_LoadArtBank("credits"), 1);
  Options_BuildCreditsLayers();
  // Near the start: the title and the first sections, inside the strip
  // from 100 to 450, over the background's road.
  CreditsFrame top;
  Options_DrawCreditsFrame(120, &top);
  const Picture early = shown("credits_early");
  EXPECT_GT(top.count, 8);
  EXPECT_EQ(top.hasPicture, 0);
  EXPECT_EQ(top.lines[0].id, Options_kCreditsFirst);
  EXPECT_GT(count(early, 200, 110, 440, 140, cyan), 150);   // the title
  EXPECT_GT(count(early, 150, 150, 490, 450, white), 500);  // the lines below it
  EXPECT_EQ(count(early, 0, 0, 640, 96, white), 0);          // nothing above the strip but the heading
  EXPECT_GT(count(early, 0, 20, 640, 90, gold), 500);        // the heading "CREDITS"
  // Where the picture rides: 1488 at y 150.
  // (Each of the two roles puts its row 13 lower and its crew 26 higher.)
  const int32_t p = 150 - 26 * (Options_kCreditsPicture - Options_kCreditsFirst) + 26;
  CreditsFrame late;
  Options_DrawCreditsFrame(p, &late);
  const Picture picture = shown("credits_picture");
  ASSERT_EQ(late.hasPicture, 1);
  EXPECT_EQ(late.pictureY, 150);
  // The car (red) right of the flag, the flag's black and white squares.
  EXPECT_GT(count(picture, 300, 190, 550, 280, red), 3000);
  EXPECT_GT(count(picture, 114, 214, 280, 300, white), 2000);
  // The lines move up one pixel a frame; the ending is reached near the
  // scroll's end and not before.
  CreditsFrame f;
  Options_LayOutCredits(121, 640, &f);
  EXPECT_EQ(f.lines[0].y, top.lines[0].y + 1);
  int32_t end = Options_kCreditsStart;
  for (; end > -Options_kCreditsLength; end--) {
    Options_LayOutCredits(end, 640, &f);
    if (f.ended) break;
  }
  EXPECT_EQ(f.ended, 1);
  EXPECT_LE(f.endY, 110);
  EXPECT_GT(f.endY, 100);
  EXPECT_LT(end, -Options_kCreditsLength + 1000);
}

}  // namespace
