// A race's sound, captured from the mixer as the race runs (the capture
// driver is pumped a tick's worth of output after every simulation tick)
// and measured: the start lights' cues, the engine's pitch through the
// gears, a wall hit, rain, and the Doppler of a car driving past. Every
// expected value comes from the race's own state (rpm, positions, ticks)
// and the sound data's parameters. The captures are saved as WAV files in
// the build tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "game/braxel/weather.h"
#include "game/common/cars.h"
#include "game/common/race.h"
#include "game/pc/audio.h"
#include "tests/game_common/fullrace.h"
#include "tests/game_pc/raceweather.h"
#include "tests/game_pc/soundcapture.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"
#include "tools/lib/sounddata.h"

namespace {

struct TickRecord {
  int32_t tick;
  int64_t frame;  // capture frames at the end of the tick
  int32_t rpm, gear, redline;
  int32_t crashes;  // crash events the own car reported this tick
  FixVec own, other;
  int32_t otherRpm, otherRedline;
};

struct Scenario {
  std::vector<TickRecord> ticks;
  int32_t endTick = 0;
  int32_t rainOn = -1, rainOff = -1;  // ticks the weather is switched
  std::vector<int16_t> sound;
};
Scenario* gScenario = nullptr;

// After every tick: the tick's output, the race's state, the weather
// switched as the scenario asks; at its end the race's sound is shut down
// (as the program does after a race) while a helper keeps the output going
// (stopped voices end in the mixer).
void afterTick() {
  Scenario& s = *gScenario;
  const int32_t t = Race_Tick;
  capture::pump(int32_t(int64_t(t + 1) * capture::kRate / 64 - int64_t(t) * capture::kRate / 64));
  // The track rains from the start: the weather key turns it off until the
  // scenario's rain, and off again when it ends.
  const bool wet = t >= s.rainOn && t < s.rainOff;
  if (Weather_On() != int32_t(wet)) Draw_ToggleWeather(1);
  raceweather::build(0);
  TickRecord r{t, capture::frames(), 0, 0, 0, 0, {}, {}, 0, 0};
  if (const carObj* c = gNumHumanCars ? gHumanCars[0] : nullptr) {
    r.rpm = c->dyn.rpm;
    r.gear = c->dyn.gear;
    Cars_GetRevLimits(c, &r.redline, nullptr);
    r.own = c->body.position;
    for (int32_t i = 0; i < c->eventCount && (t & 1) == 0; ++i) r.crashes += c->events[i][0] == Cars_kEventCrash;
  }
  if (gNumCarObjs > 1) {
    const carObj* o = gCarObjs[1];
    r.other = o->body.position;
    r.otherRpm = o->dyn.rpm;
    Cars_GetRevLimits(o, &r.otherRedline, nullptr);
  }
  s.ticks.push_back(r);
  if (t >= s.endTick) {
    std::atomic<bool> on{true};
    std::thread output([&] {
      while (on) {
        capture::pump(256);
        sleepms(1);
      }
    });
    Sfx_ShutdownRaceSound();
    Audio_FreeMusicStream();  // the race's stream lives in its memory
    on = false;
    output.join();
    Race_OverFlag = 1;
  }
}

// The player drives the lane script, then steers right into the outer wall
// of the first bend.
InputFrame intoTheWall(const carObj* c) {
  if (Race_Tick < 900) return laneDriverFrame(c, -2 * kFixOne, 30 * kFixOne);
  if (c->crashCount == 0) return InputFrame{127, 255, 0, 0};
  return laneDriverFrame(c, 3 * kFixOne, 15 * kFixOne);
}
// The player stays on the grid.
InputFrame standStill(const carObj*) { return InputFrame{0, 0, 255, 0}; }

// An engine's frequency at a bend controller: the loop's firing frequency
// at 64, the bank's bend range either way.
double engineHz(double fire, int32_t bend) {
  const int32_t cents = ((bend - 64) * sounddata::kBendSemitones * 100) >> 6;
  return fire * std::pow(2.0, cents / 1200.0);
}
// The bend an rpm asks for (rpm x 127 / (redline + 2000)).
int32_t rpmBend(int32_t rpm, int32_t redline) { return int32_t(int64_t(std::max(rpm, 0)) * 127 / (redline + 2000)); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class RaceCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    std::string error;
    ASSERT_TRUE(demotree::build(dir_->root(), &error)) << error;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static void race(Scenario& s, std::vector<std::string> args, InputFrame (*human)(const carObj*), const char* wav) {
    ASSERT_TRUE(capture::startSound(false));
    gScenario = &s;
    fullrace::Options o;
    o.root = dir_->root();
    o.args = std::move(args);
    o.hash = false;
    o.afterTick = afterTick;
    o.human = human;
    o.maxTicks = s.endTick + 64;
    fullrace::run(o);
    s.sound = capture::stereo();
    capture::save(s.sound, wav);
    capture::stopSound();
    gScenario = nullptr;
  }

  static const TickRecord* at(const Scenario& s, int32_t tick) {
    for (const TickRecord& r : s.ticks)
      if (r.tick == tick) return &r;
    return nullptr;
  }

  static ScratchDir* dir_;
};
ScratchDir* RaceCapture::dir_ = nullptr;

TEST_F(RaceCapture, OneCarThroughTheGearsIntoAWallAndTheRain) {
  Scenario s;
  s.endTick = 512 + 64 * 22;
  s.rainOn = 1300;
  s.rainOff = 1650;
  race(s, {"NUMCARS=1", "NUMOPPONENTRACECARS=0", "NUMSMACKABLES=0"}, intoTheWall, "race_onecar.wav");
  ASSERT_GT(s.ticks.size(), 1000u);
  const std::vector<double> m = capture::mono(s.sound);
  // Levels a player can listen to: loud, and never clipped.
  EXPECT_LT(capture::peakOf(s.sound), 0.98);
  EXPECT_GT(capture::rms(m, 0, m.size()), 0.02);

  // The start lights: at each cue the strongest tone becomes the cue's
  // beep (three counts, then the higher start), which it was not before.
  for (int32_t k = 0; k <= 3; ++k) {
    const TickRecord* cue = at(s, Race_kFirstCueTick + k * Race_kCueSpacing + 2);
    const TickRecord* before = at(s, Race_kFirstCueTick + k * Race_kCueSpacing - 8);
    ASSERT_TRUE(cue && before);
    const double want = k < 3 ? sounddata::kCountHz : sounddata::kStartHz;
    EXPECT_NEAR(capture::peakFrequency(m, size_t(cue->frame), 2048, 400, 2200), want, want * 0.01) << "cue " << k;
    EXPECT_GT(capture::tone(m, size_t(cue->frame), 2048, want), 5 * capture::tone(m, size_t(before->frame), 2048, want))
        << "cue " << k;
  }

  // The engine: from the start to the wall, the strongest tone within half
  // an octave of what the rpm asks for is the engine's, at that pitch; it
  // falls at each change up a gear, and within a gear it goes the way the
  // rpm goes.
  const std::vector<double> low = capture::lowpassed(m, 1500);
  const double fire = sounddata::engineVoice(0).fire;
  int32_t windows = 0, onPitch = 0;
  struct Window {
    int32_t gear, rpm;
    double hz;
  };
  std::vector<Window> track;
  for (const TickRecord& r : s.ticks) {
    if (r.tick < 560 || r.tick > 890 || r.tick % 4) continue;
    const TickRecord* asked = at(s, r.tick - 3);  // the sound update before this output
    ASSERT_TRUE(asked);
    const double want = engineHz(fire, std::min(100, rpmBend(asked->rpm, asked->redline)));
    const double got = capture::peakFrequency(low, size_t(r.frame), 1024, want / 1.41, want * 1.41);
    ++windows;
    onPitch += std::fabs(got / want - 1) < 0.03;
    track.push_back({asked->gear, asked->rpm, got});
  }
  EXPECT_GT(onPitch, windows * 9 / 10) << onPitch << " of " << windows;
  int32_t shifts = 0;
  for (size_t i = 4; i + 4 < track.size(); ++i) {
    if (track[i].gear != track[i - 1].gear + 1) continue;
    ++shifts;
    EXPECT_LT(track[i + 2].hz, track[i - 3].hz * 0.97) << "the pitch falls at the shift into gear " << track[i].gear;
  }
  EXPECT_GE(shifts, 1);
  int32_t climbs = 0;
  for (size_t i = 0; i + 6 < track.size(); ++i) {
    const Window &a = track[i], &b = track[i + 6];
    if (a.gear != b.gear || std::abs(b.rpm - a.rpm) < 300) continue;
    climbs += b.rpm > a.rpm;
    EXPECT_EQ(b.hz > a.hz, b.rpm > a.rpm) << "gear " << a.gear << " rpm " << a.rpm << " to " << b.rpm;
  }
  EXPECT_GT(climbs, 0);

  // The wall: at the hit the output jumps, far above the engine before it.
  const TickRecord* hit = nullptr;
  for (const TickRecord& r : s.ticks)
    if (r.crashes && r.tick > 900 && !hit) hit = &r;
  ASSERT_NE(hit, nullptr);
  const size_t f = size_t(hit->frame);
  EXPECT_GT(capture::rms(m, f, 2205), 1.4 * capture::rms(m, f - 2205, 2205));
  std::vector<int16_t> before(s.sound.begin() + (f - 2205) * 2, s.sound.begin() + f * 2);
  std::vector<int16_t> after(s.sound.begin() + f * 2, s.sound.begin() + (f + 2205) * 2);
  EXPECT_GT(capture::peakOf(after), 1.6 * capture::peakOf(before));

  // The rain: its hiss above 3 kHz while it rains, gone when it stops.
  const std::vector<double> hiss = capture::highpassed(m, 3000);
  const TickRecord* dry = at(s, s.rainOn - 80);
  const TickRecord* wet = at(s, s.rainOn + 150);
  const TickRecord* dryAgain = at(s, s.rainOff + 60);
  ASSERT_TRUE(dry && wet && dryAgain);
  const double wetLevel = capture::rms(hiss, size_t(wet->frame), 11025);
  EXPECT_GT(wetLevel, 3 * capture::rms(hiss, size_t(dry->frame), 11025));
  EXPECT_GT(wetLevel, 3 * capture::rms(hiss, size_t(dryAgain->frame), 11025));
}

TEST_F(RaceCapture, ACarDrivingPastIsHigherComingThanGoing) {
  Scenario s;
  s.endTick = 512 + 64 * 7;
  race(s, {"NUMCARS=2", "NUMOPPONENTRACECARS=1", "NUMSMACKABLES=0", "LINEUP=1,0", "CAR[1].carType=5"}, standStill,
       "race_passing.wav");
  const std::vector<double> m = capture::mono(s.sound);
  const double fire = sounddata::engineVoice(5).fire;
  // Closest approach of the other car to the listener (on the standing car).
  auto distance = [](const TickRecord& r) {
    const double dx = (r.other.x - r.own.x) / 65536.0, dy = (r.other.y - r.own.y) / 65536.0,
                 dz = (r.other.z - r.own.z) / 65536.0;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  size_t closest = 0;
  for (size_t i = 0; i < s.ticks.size(); ++i)
    if (s.ticks[i].tick > 512 && distance(s.ticks[i]) < distance(s.ticks[closest])) closest = i;
  ASSERT_GT(closest, 40u);
  ASSERT_LT(distance(s.ticks[closest]), 10.0);
  // For each window: what the car's rpm alone would sound like, and the
  // Doppler its closing speed gives (speed of sound 278 units a second).
  std::vector<double> coming, going, error;
  for (size_t i = 8; i + 4 < s.ticks.size(); i += 2) {
    const TickRecord& r = s.ticks[i];
    const TickRecord& a = s.ticks[i - 3];  // the sound update before this output
    const TickRecord& b = s.ticks[i - 5];
    const double d = distance(a);
    if (r.tick < 540 || d < 6 || d > 45 || std::abs(a.otherRpm - b.otherRpm) > 200) continue;
    const double closing = (distance(a) - distance(b)) * 32;  // units a second, positive going away
    const double doppler = 278.0 / (278.0 + closing);
    const int32_t bend = rpmBend(std::min(a.otherRpm, 6000), a.otherRedline);
    const double still = engineHz(fire, bend - 10);
    const double moving = engineHz(fire, int32_t(doppler * bend) - 10);
    const double got = capture::peakFrequency(m, size_t(r.frame), 1024, still / 1.3, still * 1.3);
    (i < closest ? coming : going).push_back(got / still);
    error.push_back(std::fabs(got / moving - 1));
  }
  ASSERT_GE(coming.size(), 5u);
  ASSERT_GE(going.size(), 5u);
  EXPECT_GT(median(coming), 1.01);
  EXPECT_LT(median(going), 0.98);
  EXPECT_LT(median(error), 0.02);
}

}  // namespace
