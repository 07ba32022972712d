// The race's sound rule by rule, on the real sound library and the demo
// tree's banks, with cars and a strip of track slices set up by hand: the
// placement and volume helpers, the crash and scrape choices, the effect
// rows' keep-or-restart, the engine's throttle, wrong-way beeps, horns,
// the ambience loops, rain, lap cues and the music's intensity.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/braxel/raceview.h"
#include "game/braxel/viewlayout.h"
#include "game/braxel/weather.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/pc/audio.h"
#include "game/pc/racesfx.h"
#include "game/pc/racesound.h"
#include "lib/snd/sndmusic.h"
#include "lib/snd/sndstream.h"
#include "tests/game_pc/raceweather.h"
#include "tests/game_pc/soundcapture.h"
#include "tools/lib/fileio.h"
#include "tools/lib/sounddata.h"

namespace {

TEST(RaceSoundHelpers, DistanceContactAndDopplerVolumes) {
  struct Case {
    int32_t d2, car, contact;
  } cases[] = {{0, 127, 127}, {74 * 74, 3, 0}, {75 * 75, 0, 0}, {100 * 100, 0, 0}, {2812, 63, 0}, {2811, 63, 0},
               {1000, 104, 81}};
  for (const Case& c : cases) {
    EXPECT_EQ(Sfx_DistanceVolume(c.d2), c.car) << c.d2;
    EXPECT_EQ(Sfx_ContactVolume(c.d2), c.contact) << c.d2;
  }
  // The ratio for a distance change between updates (32 a second), sound
  // travelling 278 units a second; a jump of the listener stays bounded.
  for (double change : {0.0, 1.0, -1.0, 0.25, -4.0}) {
    const double want = 278.0 / (278.0 + 32 * change);
    EXPECT_NEAR(Sfx_DopplerFromChange(Fixed(change * 65536)) / 65536.0, want, 0.001) << change;
  }
  EXPECT_LE(Sfx_DopplerFromChange(-100 * kFixOne), 4 * kFixOne);
  EXPECT_GE(Sfx_DopplerFromChange(100 * kFixOne), kFixOne / 4);
}

TEST(RaceSoundHelpers, EngineCrossfadeNeverFallsThroughItsPoints) {
  const int32_t points[][2] = {{0, 0},    {1, 3},     {2, 7},     {4, 13},    {8, 24},    {16, 41},
                               {24, 54},  {32, 65},   {48, 81},   {64, 94},   {80, 104},  {96, 112},
                               {112, 120}, {120, 123}, {124, 125}, {126, 126}, {127, 127}, {128, 127}};
  for (const auto& p : points) EXPECT_EQ(Sfx_EngineCrossfade(p[0]), p[1]) << p[0];
  for (int32_t i = 1; i <= 128; ++i) EXPECT_GE(Sfx_EngineCrossfade(i), Sfx_EngineCrossfade(i - 1)) << i;
}

TEST(RaceSoundHelpers, ListenerDirection) {
  CameraFrame l{};
  for (int32_t i = 0; i < 3; ++i) l.orientation.m[i][i] = kFixOne;
  const SfxDirection a = Sfx_ListenerDirection(l, {3 * kFixOne, 0, 4 * kFixOne});
  EXPECT_EQ(a.distance, 4 * kFixOne + 3 * kFixOne / 4);
  EXPECT_NEAR(a.right / 65536.0, 3 / 4.75, 0.001);
  EXPECT_NEAR(a.forward / 65536.0, 4 / 4.75, 0.001);
  const SfxDirection b = Sfx_ListenerDirection(l, {0, 0, 0});
  EXPECT_EQ(b.distance, 0);
  EXPECT_EQ(b.right, 0);
  // Behind and to the left, turned: the right axis points down -x.
  l.orientation.m[0][0] = -kFixOne;
  l.orientation.m[2][2] = -kFixOne;
  const SfxDirection c = Sfx_ListenerDirection(l, {-2 * kFixOne, 0, 0});
  EXPECT_EQ(c.right, kFixOne);
}

TEST(RaceSoundHelpers, CrashAndScrapeSamples) {
  const GameSetup saved = GameSetup_gData;
  GameSetup_gData.TRACK = 3;
  struct Case {
    int32_t surface, object, level;
    std::vector<int32_t> allowed;
  };
  // Each row plays after the one before it: repeats give way.
  const Case seq[] = {
      {4, 0, 60, {37}},  {4, 0, 60, {30}},  {4, 0, 95, {33}},     {4, 0, 95, {33}},  {4, 0, 80, {32}},
      {4, 0, 80, {37}},  {4, 0, 30, {34}},  {4, 0, 30, {30, 37}}, {2, 0, 10, {31}},  {1, 10, 0, {30}},
      {1, 11, 0, {29}},  {1, 5, 0, {29}},   {1, 4, 120, {33}},    {1, 4, 50, {30, 32}}, {1, 12, 0, {35, 34, 32, 37}},
      {1, 0, 81, {33}},  {1, 0, 50, {34}},  {1, 3, 20, {32}},     {1, 0, 10, {29}},  {1, 0, 10, {34, 32}},
  };
  Sfx_gState.lastCrash = -1;
  for (const Case& c : seq) {
    const int32_t s = Sfx_CrashSample(c.surface, c.object, c.level);
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), s), c.allowed.end())
        << c.surface << "/" << c.object << " level " << c.level << " gave " << s;
  }
  GameSetup_gData.TRACK = 8;
  for (int32_t object : {4, 10, 11, 12}) EXPECT_EQ(Sfx_CrashSample(1, object, 50), 4);
  // The gear change is heard from inside the car only.
  EXPECT_EQ(Sfx_CrashSample(7, 0, 127), Cam_EffectiveMode(0) == 0 ? 2 : -1);
  struct Scrape {
    int32_t surface, object, sample;
  } scrapes[] = {{2, 0, 42}, {2, 8, 43}, {2, 9, 44}, {2, 3, 41}, {2, 5, 44}, {1, 0, 40},
                 {1, 3, 40}, {1, 8, 40}, {1, 9, 44}, {1, 2, 44}, {6, 0, 44}};
  for (const Scrape& c : scrapes) EXPECT_EQ(Sfx_ScrapeSample(c.surface, c.object), c.sample) << c.surface << "/" << c.object;
  EXPECT_EQ(Sfx_ContactLevel(0xA0000), 127);
  EXPECT_EQ(Sfx_ContactLevel(0x50000), 63);
  EXPECT_EQ(Sfx_ContactLevel(0x140000), 127);
  GameSetup_gData = saved;
}

// Sound on the capture driver with a race's banks, a player's car and a
// strip of slices (no stream: no zones), all put back afterwards.
class RaceSound : public capture::SoundSuite {
 protected:
  static void SetUpTestSuite() { setUpSuite(false); }
  void SetUp() override {
    SoundSuite::SetUp();
    setup_ = GameSetup_gData;
    GameSetup& g = GameSetup_gData;
    g.TRACK = demotree::kTrack;
    g.commMode = GameSetup_kNoComm;
    g.LOCALCAR = 0;
    g.NUMCARS = 2;
    g.NUMLAPS = 3;
    g.LANGUAGE = 0;
    g.mode = 0;
    g.MIRRORED = g.BACKWARD = 0;
    g.cars[0].carType = 0;
    g.cars[1].carType = 5;
    ASSERT_TRUE(capture::startSound(false));
    Sfx_LoadRaceBanks();
    slices_.assign(2000, TrackSlice{});
    gTrackSlices = slices_.data();
    gNumTrackSlices = int32_t(slices_.size());
    for (carObj& c : cars_) c = carObj{};
    for (int32_t i = 0; i < 2; ++i) {
      cars_[i].carIndex = i;
      cars_[i].body.active = 1;
      cars_[i].flags = Cars_kRacer;
      for (int32_t k = 0; k < 3; ++k) cars_[i].body.orientation.m[k][k] = kFixOne;
    }
    cars_[0].flags |= Cars_kHuman;
    cars_[1].flags |= Cars_kAIDriven | Cars_kOpponent;
    std::memcpy(savedCars_, gCarObjs, sizeof savedCars_);
    std::memcpy(savedHumans_, gHumanCars, sizeof savedHumans_);
    savedCounts_[0] = gNumCarObjs, savedCounts_[1] = gNumHumanCars, savedCounts_[2] = gNumRacerCars;
    gCarObjs[0] = gHumanCars[0] = &cars_[0];
    gCarObjs[1] = &cars_[1];
    gNumCarObjs = 2;
    gNumHumanCars = 1;
    gNumRacerCars = 2;
    savedTick_ = Race_Tick;
    Race_Tick = 600;
    // The track's weather, built every update as a frame builds it, and
    // turned off until a test turns it on.
    arena_.resize(RenderList_kArenaBytes);
    RenderList_UseArena(arena_.data(), int32_t(arena_.size()));
    Draw_InitViewTable();
    savedTrackType_ = gWorldTrackType;
    gWorldTrackType = demotree::kTrack;
    Weather_Init();
    Draw_ToggleWeather(1);
    // The camera follows the player's car: the listener sits there.
    Cam_ResetCameras();
    Sfx_ResetViewChannels();
    Sfx_ResetRace();
  }
  void TearDown() override {
    Sfx_ShutdownRaceSound();
    Audio_FreeMusicStream();
    gTrackSlices = nullptr;
    gNumTrackSlices = 0;
    std::memcpy(gCarObjs, savedCars_, sizeof savedCars_);
    std::memcpy(gHumanCars, savedHumans_, sizeof savedHumans_);
    gNumCarObjs = savedCounts_[0], gNumHumanCars = savedCounts_[1], gNumRacerCars = savedCounts_[2];
    GameSetup_gData = setup_;
    RaceView_gView.camera = CameraFrame{};
    for (CamContext& c : gCamContexts) c = CamContext{};
    RenderList_UseArena(nullptr, 0);
    gWorldTrackType = savedTrackType_;
    Race_Tick = savedTick_;
    SoundSuite::TearDown();
  }
  // One sound update, and a little output for the voices it changed.
  static void update() {
    raceweather::build(0);
    Sfx_UpdateRaceSound();
    capture::pump(690);
  }
  // The voices playing sample of a bank slot.
  static int32_t playing(int32_t slot, int32_t sample) {
    int32_t n = 0;
    for (const SndVoice& v : gSnd.voices)
      n += v.state == 1 && v.handle >= 0 && v.bankslot == Audio_BankId(slot) && v.item == sample;
    return n;
  }

  GameSetup setup_{};
  std::vector<TrackSlice> slices_;
  carObj cars_[2];
  carObj* savedCars_[Cars_kMaxCars] = {};
  carObj* savedHumans_[Cars_kMaxCars] = {};
  int32_t savedCounts_[3] = {};
  int32_t savedTick_ = 0;
  int32_t savedTrackType_ = 0;
  std::vector<uint8_t> arena_;
};

TEST_F(RaceSound, RowsKeepTheirSampleOrRestartAndChooseTheirBank) {
  struct Slot {
    int32_t row, sample, slot;
  } slots[] = {{0, 0, 0},  {2, 1, 0},  {1, 0, 1}, {4, 0, 1},  {4, 1, 2},  {5, 0, 1},  {20, 2, 0}, {20, 33, 2},
               {19, 1, 1}, {19, 10, 2}, {19, 11, 2}, {12, 3, 0}, {13, 3, 1}, {10, 0, 2}, {18, 4, 5}, {15, 4, 5}};
  for (const Slot& c : slots) EXPECT_EQ(Sfx_RowSlot(c.row, c.sample), c.slot) << c.row << "/" << c.sample;

  Sfx_PlaySlot(Sfx_kRowNearEngine, 0, 64, 100, 64);
  const int32_t first = Sfx_gState.rows[Sfx_kRowNearEngine].voice;
  ASSERT_GE(first, 0);
  Sfx_PlaySlot(Sfx_kRowNearEngine, 0, 80, 60, 20);
  EXPECT_EQ(Sfx_gState.rows[Sfx_kRowNearEngine].voice, first);  // the same sample: only changed
  EXPECT_EQ(SNDvoicelevel(first), 60 / 2);
  Sfx_PlaySlot(Sfx_kRowNearEngine, 1, 64, 100, 64);  // another: the old voice stops
  capture::pump(690);
  EXPECT_EQ(SNDvoicedone(first), 1);
  EXPECT_NE(Sfx_gState.rows[Sfx_kRowNearEngine].voice, first);
  // Crash rows start a new voice every time.
  Sfx_PlaySlot(Sfx_kRowCrash, 33, 64, 127, 64);
  const int32_t crash = Sfx_gState.rows[Sfx_kRowCrash].voice;
  Sfx_PlaySlot(Sfx_kRowCrash, 33, 64, 127, 64);
  EXPECT_NE(Sfx_gState.rows[Sfx_kRowCrash].voice, crash);
  EXPECT_EQ(SNDvoicedone(crash), 0);
  // Effects are halved, the spoken banks are not.
  EXPECT_EQ(SNDvoicelevel(Sfx_PlayEffect(Sfx_Bank(Audio_kSlotGeneral), 5, 64, 127, 64)), 63);
  EXPECT_EQ(SNDvoicelevel(Sfx_PlayEffect(Sfx_Bank(Audio_kSlotCountdown), 0, 64, 127, 64)), 127);
  // Pans: mirrored on a mirrored track, centred without stereo.
  EXPECT_EQ(Sfx_Pan(10), 10);
  GameSetup_gData.MIRRORED = 1;
  EXPECT_EQ(Sfx_Pan(10), 117);
  Sfx_SetStereo(0);
  EXPECT_EQ(Sfx_Pan(10), 64);
  Sfx_SetStereo(1);
  // A stopped row fades out and is free.
  Sfx_StopSlot(Sfx_kRowNearEngine);
  EXPECT_EQ(Sfx_gState.rows[Sfx_kRowNearEngine].voice, -1);
}

TEST_F(RaceSound, EngineLoopsFollowTheSmoothedThrottleAndKeepPlayingMuted) {
  // The race start has the loops running, silent.
  const int32_t load = Sfx_gState.rows[0].voice, coast = Sfx_gState.rows[2].voice;
  ASSERT_GE(load, 0);
  ASSERT_GE(coast, 0);
  // Up by halves, down by eighths, truncating toward zero.
  cars_[0].dyn.gas = 255;
  const int32_t up[] = {127, 191, 223, 239, 247, 251, 253, 254, 254};
  for (int32_t want : up) {
    update();
    EXPECT_EQ(Sfx_gState.throttle[0], want);
  }
  EXPECT_GT(SNDvoicelevel(load), SNDvoicelevel(coast));
  cars_[0].dyn.gas = 0;
  const int32_t down[] = {223, 196, 172, 151, 133};
  for (int32_t want : down) {
    update();
    EXPECT_EQ(Sfx_gState.throttle[0], want);
  }
  for (int32_t i = 0; i < 40; ++i) update();
  EXPECT_LT(SNDvoicelevel(load), SNDvoicelevel(coast));
  // Muted, the loops run on at volume 0.
  Sfx_ToggleEffects();
  EXPECT_EQ(gSfxLevel, 0);
  update();
  EXPECT_EQ(Sfx_gState.rows[0].voice, load);
  EXPECT_EQ(SNDvoicedone(load), 0);
  EXPECT_EQ(SNDvoicelevel(load), 0);
  EXPECT_EQ(SNDvoicelevel(coast), 0);
  Sfx_ToggleEffects();
  EXPECT_EQ(gSfxLevel, gSfxLevelSaved);
}

TEST_F(RaceSound, WrongWayBeepsThreeTimesThenStaysSilent) {
  struct Case {
    int32_t status, crashTimer, beeps;
  } cases[] = {{0, 0, 3}, {2, 0, 0}, {0, 20, 0}};
  cars_[1].body.position = {500 * kFixOne, 0, 0};
  for (const Case& c : cases) {
    cars_[0].status = c.status;
    cars_[0].crashTimer = c.crashTimer;
    int32_t beeps = 0;
    for (int32_t count = 1; count <= 200; ++count) {
      cars_[0].wrongWayCount = count;
      const int32_t before = Sfx_gState.activeVoices;
      update();
      if (Sfx_gState.activeVoices != before) {
        ++beeps;
        EXPECT_TRUE(count == 64 || count == 96 || count == 128) << count;
        EXPECT_EQ(playing(Audio_kSlotGeneral, 5), 1);
      }
    }
    EXPECT_EQ(beeps, c.beeps) << c.status << "/" << c.crashTimer;
    cars_[0].wrongWayCount = 0;
    update();
  }
}

TEST_F(RaceSound, ANewRaceLooksForTheNearCarsAtOnce) {
  // A race's end with the other car out of reach, then the next race with
  // the same car followed and the other beside it: heard from the start.
  cars_[1].body.position = {80 * kFixOne, 0, 0};
  for (int32_t i = 0; i < 40; ++i) update();
  Sfx_ResetRace();
  cars_[1].body.position = {10 * kFixOne, 0, 0};
  update();
  EXPECT_EQ(Sfx_gState.views[0].channel[1].car, &cars_[1]);
  EXPECT_GE(Sfx_gState.rows[Sfx_kRowNearEngine].voice, 0);
}

TEST_F(RaceSound, NearCarsHonkAsAskedAndOnlyWhenHeard) {
  // The other car 75 units away is not heard, and its horn request goes.
  cars_[1].body.position = {80 * kFixOne, 0, 0};
  for (int32_t i = 0; i < 9; ++i) update();
  EXPECT_EQ(Sfx_gState.views[0].channel[1].car, nullptr);
  Sfx_RequestHorn(&cars_[1], 2, 3, 2);
  EXPECT_EQ(Sfx_gState.horn.car, nullptr);
  // Near, it is heard and honks twice: three updates on, two off.
  cars_[1].body.position = {10 * kFixOne, 0, 0};
  for (int32_t i = 0; i < 9; ++i) update();
  ASSERT_EQ(Sfx_gState.views[0].channel[1].car, &cars_[1]);
  EXPECT_GE(Sfx_gState.rows[Sfx_kRowNearEngine].voice, 0);
  Sfx_RequestHorn(&cars_[1], 2, 3, 2);
  ASSERT_EQ(Sfx_gState.horn.car, &cars_[1]);
  Sfx_RequestHorn(&cars_[0], 1, 1, 1);  // one at a time
  EXPECT_EQ(Sfx_gState.horn.car, &cars_[1]);
  std::string heard;
  for (int32_t i = 0; i < 12; ++i) {
    update();
    heard += Sfx_gState.rows[Sfx_kRowNearHorn].voice >= 0 ? 'H' : '.';
  }
  EXPECT_EQ(heard, "HHH..HHH....");
  EXPECT_EQ(Sfx_gState.horn.car, nullptr);
  // The near car's engine takes the other car's bank, its horn the same.
  EXPECT_EQ(playing(Audio_kSlotEngine2, 0), 1);
}

TEST_F(RaceSound, RainLoopFollowsTheIntensity) {
  // The track's timetable from the race's start: a fade from 100 at 3840
  // ticks to 0 at 4800.
  Race_Tick = 0;
  Weather_Init();
  Race_Tick = 4416;
  raceweather::build(0);
  ASSERT_EQ(Weather_RainIntensity(0), 40);
  update();
  const int32_t rain = Sfx_gState.views[0].rainVoice;
  ASSERT_GE(rain, 0);
  EXPECT_EQ(playing(Audio_kSlotRain, 4), 1);
  EXPECT_EQ(SNDvoicelevel(rain), 25);  // 40 x 127 / 100, halved
  update();
  EXPECT_EQ(SNDvoicelevel(rain), 50);  // 40 x the effects level / 100
  // In a tunnel it is silent (and the tunnel echoes); dry, it fades out
  // and stops.
  slices_[0].sides = 0x22;
  update();
  EXPECT_EQ(SNDvoicelevel(rain), 0);
  EXPECT_EQ(gSnd.effect.level, 127);
  slices_[0].sides = 0;
  update();
  EXPECT_EQ(gSnd.effect.level, 0);
  Draw_ToggleWeather(1);
  update();
  for (int32_t i = 0; i < 20; ++i) capture::pump(441);
  EXPECT_EQ(SNDvoicedone(rain), 1);
  EXPECT_EQ(Sfx_gState.views[0].rainOn, 0);
}

TEST_F(RaceSound, DropsAndObjectsPlayAsTheWeatherAndTheWorldAskForThem) {
  // A drop: a random one at a random level, or the one asked for.
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t before = Sfx_gState.activeVoices;
    Sfx_PlayRainSound(0, -1);
    EXPECT_EQ(Sfx_gState.activeVoices, before + 1);
    int32_t drops = 0;
    for (int32_t k = 0; k < 4; ++k) drops += playing(Audio_kSlotRain, k);
    EXPECT_GE(drops, 1);
    capture::pump(4410);
  }
  Sfx_PlayRainSound(0, 2);
  EXPECT_EQ(playing(Audio_kSlotRain, 2), 1);
  // An object's sound keeps its row going.
  Sfx_PlayObjectSound(14, 0, 64, 90, 30, 0);
  const int32_t h = Sfx_gState.rows[14].voice;
  ASSERT_GE(h, 0);
  EXPECT_EQ(playing(Audio_kSlotAmbience, 0), 1);
  Sfx_PlayObjectSound(14, 0, 70, 60, 30, 0);
  EXPECT_EQ(Sfx_gState.rows[14].voice, h);
}

TEST_F(RaceSound, TrackOneShotsComeOnlyOverTheirStretches) {
  // The demo track's birds (sample 4, on the track's left side) between
  // slices 701 and 979, now and then; none elsewhere.
  cars_[1].body.position = {500 * kFixOne, 0, 0};
  auto shots = [&](int32_t slice) {
    cars_[0].body.tracker.slice = slice;
    int32_t n = 0;
    for (int32_t i = 0; i < 200; ++i) {
      const int32_t before = Sfx_gState.activeVoices;
      update();
      n += Sfx_gState.activeVoices - before;
    }
    return n;
  };
  EXPECT_EQ(shots(300), 0);
  const int32_t inside = shots(800);
  EXPECT_GT(inside, 5);
  EXPECT_LT(inside, 60);
}

TEST_F(RaceSound, AmbienceLoopWandersOverItsStretchOnly) {
  // Track 7's loop from slice 560 to 1760 (its bank written beside the
  // demo track's).
  std::vector<uint8_t> bank = sounddata::ambienceBank(7);
  ASSERT_TRUE(writefile(dir_->path(std::string(sounddata::kEffectsFolder) + "/tramb07.bnk").c_str(), bank));
  GameSetup_gData.TRACK = 7;
  Sfx_LoadRaceBanks();
  Sfx_ResetRace();
  cars_[0].body.tracker.slice = 559;
  update();
  EXPECT_EQ(Sfx_gState.rows[Sfx_kRowAmbience].voice, -1);
  cars_[0].body.tracker.slice = 560;
  update();
  ASSERT_GE(Sfx_gState.rows[Sfx_kRowAmbience].voice, 0);
  EXPECT_EQ(Sfx_gState.rows[Sfx_kRowAmbience].sample, 4);
  EXPECT_EQ(Sfx_gState.views[0].level, 1);
  int32_t moved = 0;
  for (int32_t i = 0; i < 40; ++i) {
    const int32_t level = Sfx_gState.views[0].level;
    update();
    moved += Sfx_gState.views[0].level != level;
    EXPECT_LE(std::abs(Sfx_gState.views[0].level - level), 1);
  }
  EXPECT_GT(moved, 20);
  cars_[0].body.tracker.slice = 1761;
  update();
  EXPECT_EQ(Sfx_gState.rows[Sfx_kRowAmbience].voice, -1);
  EXPECT_EQ(Sfx_gState.views[0].loopOn, 0);
}

TEST_F(RaceSound, LapCuesSpeakTheBestLapsAndTheLastLap) {
  GameSetup_gData.NUMLAPS = 4;
  carObj& a = cars_[0];
  carObj& b = cars_[1];
  a.position = 2;
  b.body.position = {500 * kFixOne, 0, 0};
  auto quiet = [] {
    for (int32_t i = 0; i < 120; ++i) capture::pump(441);
    update();
  };
  auto lap = [](carObj& c, int32_t n, int32_t ticks) {
    c.lapTimes[n - 1] = ticks;
    c.lap = n;
  };
  auto spoken = [&] { return playing(Audio_kSlotSpeech, 0) * 1 + playing(Audio_kSlotSpeech, 1) * 2 + playing(Audio_kSlotSpeech, 2) * 4; };
  // The other car sets the race's best lap.
  lap(b, 1, 2000);
  Sfx_RaceCues(&b);
  EXPECT_EQ(spoken(), 4);
  quiet();
  // Slower than the best on lap 1: nothing; on lap 2 faster than its own
  // best: "good lap"; slower again: nothing.
  lap(a, 1, 3000);
  update();
  EXPECT_EQ(spoken(), 0);
  quiet();
  lap(a, 2, 2900);
  update();
  EXPECT_EQ(spoken(), 2);
  quiet();
  // Faster than the race's best: "fastest lap"; it is also the last lap
  // that begins, whose cue waits for this one.
  lap(a, 3, 1900);
  update();
  EXPECT_EQ(spoken(), 4);
  EXPECT_EQ(Sfx_gState.cues[0].lastLapPending, 1);
  quiet();
  update();
  EXPECT_EQ(spoken(), 1);
  // Leading into the last lap the car's own voice cheers instead.
  quiet();
  Sfx_ResetRace();
  a = carObj{};
  a.carIndex = 0;
  a.body.active = 1;
  a.flags = Cars_kRacer | Cars_kHuman;
  for (int32_t k = 0; k < 3; ++k) a.body.orientation.m[k][k] = kFixOne;
  a.position = 1;
  lap(a, 3, 2800);
  Sfx_gState.cues[0].lastLap = 2;
  update();
  EXPECT_EQ(playing(Audio_kSlotVoice, 0) + playing(Audio_kSlotVoice, 1), 1);
  EXPECT_EQ(playing(Audio_kSlotSpeech, 0), 0);
}

TEST_F(RaceSound, InteractiveMusicIntensityAndTheFinish) {
  set(FeSettings_kInteractiveMusic, 1);
  gMusicLevelRace = 100;
  Audio_CreateMusicStream(100);
  Audio_CacheMusic(demotree::kTrack);
  Audio_StartRaceMusic(demotree::kTrack, gMusicLevelRace);
  ASSERT_TRUE(gSndMusic.running);
  struct Case {
    int32_t racers, laps, lap, position, speed, track, level;
  } cases[] = {
      {2, 3, 1, 1, 30, 3, 50},  {2, 3, 1, 2, 30, 3, 0},   {2, 2, 1, 1, 30, 3, 100}, {2, 2, 1, 2, 30, 3, 50},
      {2, 4, 3, 2, 30, 3, 100}, {2, 8, 7, 2, 30, 3, 100}, {2, 3, 1, 1, 24, 0, 0},   {2, 3, 1, 1, 24, 6, 50},
      {4, 3, 0, 4, 30, 3, 0},   {4, 3, 2, 4, 30, 3, 100}, {4, 3, 1, 1, 30, 3, 100}, {4, 3, 1, 2, 30, 3, 100},
      {4, 5, 1, 3, 30, 3, 100}, {4, 8, 1, 4, 30, 3, 0},
  };
  for (const Case& k : cases) {
    gNumRacerCars = k.racers;
    GameSetup_gData.NUMLAPS = k.laps;
    GameSetup_gData.TRACK = k.track;
    carObj& c = cars_[0];
    c.lap = k.lap;
    Sfx_gState.cues[0].lastLap = k.lap;
    c.position = k.position;
    c.dyn.speed = k.speed * kFixOne;
    gSndMusic.level = -1;
    Sfx_gState.intensity = -1;
    Sfx_RaceCues(&c);
    EXPECT_EQ(gSndMusic.level, k.level) << k.racers << " racers, lap " << k.lap << " of " << k.laps << ", place "
                                        << k.position << ", speed " << k.speed;
  }
  // The finish queues the ending (event 1, at once) and then the section's
  // event, once.
  cars_[0].status = 2;
  Sfx_RaceCues(&cars_[0]);
  EXPECT_EQ(gSndMusic.pendingevent, 1);
  EXPECT_EQ(gSndMusic.pendingmode, 1);
  EXPECT_EQ(gSndMusic.waitingevent, Sfx_gState.musicSection);
  gSndMusic.pendingevent = gSndMusic.waitingevent = -1;
  Sfx_RaceCues(&cars_[0]);
  EXPECT_EQ(gSndMusic.pendingevent, -1);
}

}  // namespace
