#include "frontend/pc/forcefb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/pc/controls.h"
#include "frontend/pc/qzinput.h"
#include "lib/sys/window.h"
#include "tests/frontend_pc/fakeinput.h"
#include "tests/frontend_pc/standin.h"

namespace {

// The host: a race of up to two human cars whose state the test sets.
struct TestCar {
  ForceFb_CarState st;
};
TestCar gCars[2];
carObj* car(int i) { return reinterpret_cast<carObj*>(&gCars[i]); }

std::vector<std::string> gHostLog;
int32_t gStrength, gCommMode, gLocalCar, gGameMode, gReplaySpeed, gTicks, gHumans;
const uint32_t* gSplitMaps;
uint32_t gKeyMap[10];
struct Task {
  void (*fn)(carObj*);
  carObj* car;
  int32_t priority;
};
std::vector<Task> gTasks;

void hostmute() { gHostLog.push_back("mute"); }
void hostfade() { gHostLog.push_back("fade"); }
int32_t hoststrength() { return gStrength; }
const uint32_t* hostsplit() { return gSplitMaps; }
int32_t hostcomm() { return gCommMode; }
int32_t hostlocal() { return gLocalCar; }
int32_t hostmode() { return gGameMode; }
int32_t hostspeed() { return gReplaySpeed; }
int32_t hostticks() { return gTicks; }
int32_t hosthumans() { return gHumans; }
carObj* hosthuman(int32_t i) { return i >= 0 && i < 2 ? car(i) : nullptr; }
void hostread(const carObj* c, ForceFb_CarState* out) { *out = reinterpret_cast<const TestCar*>(c)->st; }
void hostadd(void (*fn)(carObj*), carObj* c, int32_t priority) { gTasks.push_back({fn, c, priority}); }
const uint32_t* hostkeymap() { return gKeyMap; }

// A speed that reads as s miles per hour.
Fixed mph(int32_t s) { return static_cast<Fixed>(static_cast<int64_t>(2 * s + 1) * 65536 * 100 / 448); }

class ForceFbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForceFb_ResetState();
    gHostLog.clear();
    gTasks.clear();
    gStrength = 100;
    gCommMode = gLocalCar = gGameMode = 0;
    gReplaySpeed = 2;
    gTicks = 1000;
    gHumans = 1;
    gSplitMaps = nullptr;
    for (uint32_t& w : gKeyMap) w = 0x1004;
    gKeyMap[0] = 0x0001;  // an axis: controls by joystick
    for (TestCar& c : gCars) c = TestCar{};
    gCars[0].st.carIndex = 0;
    gCars[1].st.carIndex = 1;
    gCars[0].st.halfWidth = 4 * kFixOne;
    gCars[0].st.surface = 1;
    ForceFb_gHost = {hostmute,   hostfade,  hoststrength, hostsplit, hostcomm, hostlocal, hostmode,
                     hostspeed,  hostticks, hosthumans,   hosthuman, hostread, hostadd};
    Controls_gHost = {};
    Controls_gHost.keyMap = hostkeymap;
  }
  void TearDown() override {
    ForceFb_ResetState();
    QZInput_Release();
    ForceFb_gHost = {};
    Controls_gHost = {};
  }

  void attachff(const char* name = "Fake Force Wheel") {
    FakeController c;
    c.name = name;
    c.forcefeedback = true;
    fake.attach(c);
  }
  // An open device and a race with car 0 as the force-feedback car.
  void race() {
    attachff();
    ASSERT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
    ForceFb_RaceStart();
    ASSERT_EQ(ForceFb_RaceEnabled(), 1);
    jolt()->sends.clear();
    rumble()->sends.clear();
    centring()->sends.clear();
  }
  FakeEffect* jolt() { return fake.effects[static_cast<size_t>(ForceFb_gJolt)]; }
  FakeEffect* rumble() { return fake.effects[static_cast<size_t>(ForceFb_gRumble)]; }
  FakeEffect* centring() { return fake.effects[static_cast<size_t>(ForceFb_gCentring)]; }

  FakeInput fake;
  WindowStandIn standin;
};

// ---- Opening --------------------------------------------------------------

TEST_F(ForceFbTest, WithoutAForceDeviceOpeningFailsAndEverythingIsQuiet) {
  fake.attach();  // a plain stick
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kClosed);
  EXPECT_EQ(gHostLog, (std::vector<std::string>{"mute", "fade"}));
  EXPECT_TRUE(fake.effects.empty());
  ForceFb_RaceStart();
  EXPECT_EQ(ForceFb_RaceEnabled(), 0);
  ForceFb_StartTestEffect();
  ForceFb_Jolt(0, 100, 5000);
  ForceFb_StopRace();
  ForceFb_Close();
  EXPECT_TRUE(gTasks.empty());
}

TEST_F(ForceFbTest, OpeningCreatesTheThreeEffectsAndSetsTheStrength) {
  attachff();
  gStrength = 60;
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_EQ(gHostLog, (std::vector<std::string>{"mute", "fade"}));
  ASSERT_EQ(fake.effects.size(), 3u);
  EXPECT_EQ(fake.pad(0).commands.front(), plat::FfCommand::kReset);
  EXPECT_EQ(fake.pad(0).gain, 6000u);
  EXPECT_EQ(ForceFb_AlternativeDevice(), 0);

  const plat::EffectDesc& j = jolt()->created;
  EXPECT_EQ(j.type, plat::EffectType::kConstant);
  EXPECT_EQ(constantof(j).magnitude, 10000);
  EXPECT_EQ(j.duration, 200000u);
  EXPECT_EQ(j.gain, 10000u);
  EXPECT_EQ(j.triggerbutton, -1);
  EXPECT_EQ(j.direction, 0);
  EXPECT_EQ(j.naxes, 2);
  const plat::EffectDesc& r = rumble()->created;
  EXPECT_EQ(r.type, plat::EffectType::kSquare);
  EXPECT_EQ(periodicof(r).magnitude, 10000u);
  EXPECT_EQ(periodicof(r).period, 29412u);
  EXPECT_EQ(r.duration, plat::kEffectInfinite);
  const plat::EffectDesc& c = centring()->created;
  EXPECT_EQ(c.type, plat::EffectType::kSpring);
  EXPECT_EQ(c.specificsize, 48u);
  plat::FfCondition k[2];
  conditionsof(c, k);
  for (const plat::FfCondition& x : k) {
    EXPECT_EQ(x.offset, 0);
    EXPECT_EQ(x.poscoefficient, 10000);
    EXPECT_EQ(x.negsaturation, 10000u);
    EXPECT_EQ(x.deadband, 0);
  }
  EXPECT_EQ(c.duration, plat::kEffectInfinite);

  // Open already: nothing again.
  gHostLog.clear();
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_TRUE(gHostLog.empty());
  EXPECT_EQ(fake.effects.size(), 3u);
  // Closed and opened again: the same effects.
  ForceFb_Close();
  EXPECT_EQ(fake.pad(0).commands.back(), plat::FfCommand::kActuatorsOff);
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_EQ(fake.effects.size(), 3u);
}

TEST_F(ForceFbTest, AnEffectThatCannotBeCreatedLeavesTheDeviceClosed) {
  attachff();
  fake.createfailsafter = 2;
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kClosed);
  EXPECT_EQ(ForceFb_IsOpen(), 0);
  EXPECT_EQ(gHostLog, (std::vector<std::string>{"mute", "fade"}));
  fake.createfailsafter = -1;
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_EQ(fake.effects.size(), 3u);  // only the missing one made
}

TEST_F(ForceFbTest, TheAlternativeDeviceIsKnownByItsCaseSensitiveName) {
  attachff("Microsoft SideWinder Force");
  ASSERT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_EQ(ForceFb_AlternativeDevice(), 1);

  // Held on button 0: downloaded, not started.
  ForceFb_StartTestEffect();
  EXPECT_EQ(rumble()->starts, 0);
  EXPECT_TRUE(rumble()->downloaded);
  EXPECT_EQ(rumble()->desc.triggerbutton, static_cast<int32_t>(plat::kPadButton0));
  ForceFb_SetTestStrength(30);
  EXPECT_EQ(fake.pad(0).gain, 3000u);
  EXPECT_EQ(rumble()->starts, 0);
}

TEST_F(ForceFbTest, TheTestVibrationStartsFollowsTheStrengthAndStops) {
  attachff("microsoft lowercase");
  ASSERT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_EQ(ForceFb_AlternativeDevice(), 0);
  ForceFb_StartTestEffect();
  EXPECT_EQ(rumble()->starts, 1);
  const plat::EffectDesc& d = rumble()->desc;
  EXPECT_EQ(periodicof(d).magnitude, 5000u);
  EXPECT_EQ(periodicof(d).period, 29412u);
  EXPECT_EQ(d.duration, plat::kEffectInfinite);
  EXPECT_EQ(d.triggerbutton, static_cast<int32_t>(plat::kPadButton0));

  fake.clearlog();
  ForceFb_SetTestStrength(45);
  EXPECT_EQ(fake.pad(0).gain, 4500u);
  EXPECT_EQ(fake.log.back(), "start 1");

  ForceFb_StopTestEffect();
  EXPECT_EQ(rumble()->desc.triggerbutton, -1);
  EXPECT_FALSE(rumble()->downloaded);
  EXPECT_FALSE(rumble()->playing);
}

// ---- The race -------------------------------------------------------------

TEST_F(ForceFbTest, TheRaceIsEnabledOnlyWithJoystickControlsAndAStrength) {
  attachff();
  ASSERT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  struct Case {
    bool joystick;
    int32_t strength;
    int32_t humans;
    bool enabled;
  } cases[] = {{true, 100, 1, true}, {false, 100, 1, false}, {true, 0, 1, false}, {true, 50, 0, false}};
  for (const Case& k : cases) {
    gTasks.clear();
    gKeyMap[0] = k.joystick ? 0x0002 : 0x1004;
    gStrength = k.strength;
    gHumans = k.humans;
    ForceFb_RaceStart();
    EXPECT_EQ(ForceFb_RaceEnabled(), k.enabled ? 1 : 0);
    ASSERT_EQ(gTasks.size(), k.enabled ? 1u : 0u);
    if (k.enabled) {
      EXPECT_EQ(gTasks[0].fn, ForceFb_CarTask);
      EXPECT_EQ(gTasks[0].car, car(0));
      EXPECT_EQ(gTasks[0].priority, 10);
    }
  }
  // Disabled: no report plays anything.
  fake.clearlog();
  gCars[0].st.speed = mph(50);
  ForceFb_Bump(car(0));
  ForceFb_KerbSide(car(0), 1);
  ForceFb_CarHit(car(0), car(1), 0x10000);
  ForceFb_CarTask(car(0));
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(ForceFbTest, ThePlayerComesFromTheLinkModeAndTheSplitScreenMaps) {
  gLocalCar = 3;
  for (int32_t mode : {0, 2, 3, 4}) {
    gCommMode = mode;
    EXPECT_EQ(ForceFb_Player(), 3) << mode;
  }
  for (int32_t mode : {5, 100, -1}) {
    gCommMode = mode;
    EXPECT_EQ(ForceFb_Player(), 0) << mode;
  }
  gCommMode = 1;
  EXPECT_EQ(ForceFb_Player(), 0);
  uint32_t maps[20];
  for (uint32_t& w : maps) w = 0x2004;  // keys
  gSplitMaps = maps;
  EXPECT_EQ(ForceFb_Player(), 0);
  maps[6] = 0x0001;  // player one's axis
  EXPECT_EQ(ForceFb_Player(), 0);
  maps[19] = 0x0302;  // player two's button
  EXPECT_EQ(ForceFb_Player(), 1);
  maps[6] = 0x2004;
  EXPECT_EQ(ForceFb_Player(), 1);

  // In split screen player two's car can be the force-feedback car.
  attachff();
  ASSERT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  gHumans = 2;
  ForceFb_RaceStart();
  ASSERT_EQ(gTasks.size(), 1u);
  EXPECT_EQ(gTasks[0].car, car(1));
  EXPECT_EQ(ForceFb_Active(car(1)), 1);
  EXPECT_EQ(ForceFb_Active(car(0)), 0);
  // A local player beyond the human cars gets none.
  gCommMode = 0;
  gLocalCar = 5;
  ForceFb_RaceStart();
  EXPECT_EQ(ForceFb_RaceEnabled(), 0);
}

TEST_F(ForceFbTest, SpeedIsTakenFromTheDynamicsOrTheAi) {
  gCars[0].st.speed = -mph(88);
  gCars[0].st.aiGroundSpeed = mph(42);
  EXPECT_EQ(ForceFb_SpeedMph(car(0)), 88);
  gLocalCar = 1;  // a machine without a human car of its own
  EXPECT_EQ(ForceFb_SpeedMph(car(0)), 42);
  gCars[0].st.aiGroundSpeed = 0x10000;  // 2.24 mph
  EXPECT_EQ(ForceFb_SpeedMph(car(0)), 2);
}

// ---- Jolts ----------------------------------------------------------------

TEST_F(ForceFbTest, AJoltTooSoonAfterTheLastIsDroppedUntilStopAll) {
  race();
  gTicks = 100;
  ForceFb_Bump(car(0));
  ASSERT_EQ(jolt()->sends.size(), 1u);
  EXPECT_EQ(jolt()->desc.direction, 27000);
  EXPECT_EQ(jolt()->desc.duration, 90000u);
  EXPECT_EQ(constantof(jolt()->desc).magnitude, 8000);
  EXPECT_EQ(jolt()->starts, 1);
  jolt()->playing = false;  // played out

  gTicks = 110;  // 90 / 8 = 11 counts must pass
  ForceFb_GearChange(car(0));  // (only stores the gear)
  ForceFb_KerbSide(car(0), 0);
  gCars[0].st.speed = mph(30);
  ForceFb_KerbSide(car(0), 1);
  EXPECT_EQ(jolt()->sends.size(), 1u);
  EXPECT_EQ(jolt()->starts, 1);
  gTicks = 111;
  ForceFb_Bump(car(0));
  EXPECT_EQ(jolt()->starts, 2);  // the same jolt again: started, nothing to send
  EXPECT_EQ(jolt()->sends.size(), 1u);

  ForceFb_StopAll();
  ForceFb_KerbSide(car(0), 1);
  EXPECT_EQ(jolt()->sends.size(), 2u);
  EXPECT_EQ(jolt()->desc.direction, 9000);
}

TEST_F(ForceFbTest, GearChangesGiveJoltsByDirectionAndEngineSpeed) {
  race();
  gCars[0].st.gear = 4;
  gCars[0].st.speed = 6552;  // too slow: the gear is still only stored
  ForceFb_GearChange(car(0));
  EXPECT_TRUE(jolt()->sends.empty());
  struct Case {
    int32_t gear, rpm;
    int32_t direction, duration, magnitude;
  } cases[] = {{3, 3500, 18100, 200000, 6200}, {4, 4500, 100, 250000, 7200}, {5, 1999, 100, 100000, 4200},
               {2, 2000, 18100, 150000, 5200}, {2, 2999, 100, 150000, 5200}, {3, 3999, 100, 200000, 6200}};
  gCars[0].st.speed = 6553;
  for (const Case& k : cases) {
    gTicks += 100;
    jolt()->sends.clear();
    gCars[0].st.gear = k.gear;
    gCars[0].st.rpm = k.rpm;
    ForceFb_GearChange(car(0));
    ASSERT_EQ(jolt()->sends.size(), 1u) << k.gear << " " << k.rpm;
    EXPECT_EQ(jolt()->desc.direction, k.direction);
    EXPECT_EQ(jolt()->desc.duration, static_cast<uint32_t>(k.duration));
    EXPECT_EQ(constantof(jolt()->desc).magnitude, k.magnitude);
  }
  // Neutral: nothing.
  gTicks += 100;
  jolt()->sends.clear();
  gCars[0].st.gear = 1;
  ForceFb_GearChange(car(0));
  EXPECT_TRUE(jolt()->sends.empty());
  EXPECT_TRUE(rumble()->sends.empty());
}

TEST_F(ForceFbTest, ReverseBuzzesUntilTheCountdownEnds) {
  race();
  gCars[0].st.gear = 2;
  ForceFb_GearChange(car(0));  // stores
  gCars[0].st.gear = 0;
  gCars[0].st.speed = kFixOne + 1;
  gCars[0].st.surface = 6;  // the rumble update sends nothing here
  ForceFb_GearChange(car(0));
  ASSERT_EQ(rumble()->sends.size(), 1u);
  EXPECT_EQ(periodicof(rumble()->desc).magnitude, 5000u);
  EXPECT_EQ(periodicof(rumble()->desc).period, 40000u);
  EXPECT_EQ(rumble()->starts, 1);
  for (int i = 0; i < 31; i++) ForceFb_CarTask(car(0));
  EXPECT_TRUE(rumble()->playing);
  ForceFb_CarTask(car(0));
  EXPECT_FALSE(rumble()->playing);
}

TEST_F(ForceFbTest, CarHitsJoltFromTheContactSideWithImpactBands) {
  race();
  struct Case {
    Fixed qx, qz;
    Fixed impact;
    int32_t direction, duration, magnitude;
  } cases[] = {
      {2 * kFixOne, kFixOne, 0x1FFF, 0, 650, 8000},          {-2 * kFixOne, -kFixOne, 0x2000, 180, 500, 8500},
      {kFixOne / 2, kFixOne, 0x4FFF, 45, 500, 8500},         {-kFixOne / 2, kFixOne, 0xFFFF, 315, 400, 9000},
      {kFixOne / 2, 0, 0x10000, 135, 350, 9500},             {-kFixOne / 2, -kFixOne, 0xFFFFF, 225, 350, 9500},
      {kFixOne, kFixOne, 0x100000, 45, 350, 10000},          {kFixOne + 1, -1, -5, 180, 650, 8000},
  };
  gCars[0].st.position = {10 * kFixOne, 0, 20 * kFixOne};
  for (const Case& k : cases) {
    gTicks += 100;
    jolt()->sends.clear();
    gCars[0].st.contactPoint = {10 * kFixOne + k.qx, 0, 20 * kFixOne + k.qz};
    // The other car comes first: the local player's car is used.
    ForceFb_CarHit(car(1), car(0), k.impact);
    ASSERT_EQ(jolt()->sends.size(), 1u);
    EXPECT_EQ(jolt()->desc.direction, k.direction * 100) << k.qx << " " << k.qz;
    EXPECT_EQ(jolt()->desc.duration, static_cast<uint32_t>(k.duration) * 1000);
    EXPECT_EQ(constantof(jolt()->desc).magnitude, k.magnitude);
  }
  gTicks += 100;
  jolt()->sends.clear();
  ForceFb_CarHit(car(1), nullptr, 0x100);
  EXPECT_TRUE(jolt()->sends.empty());
}

TEST_F(ForceFbTest, KerbAndObjectReportsFollowTheSpeed) {
  race();
  struct Kerb {
    int32_t mph, side;
    bool against;
    int32_t direction, duration, magnitude;  // duration 0: nothing
  } kerbs[] = {{45, 1, false, 90, 200, 10000}, {45, 1, true, 270, 200, 10000}, {40, -1, false, 270, 300, 9000},
               {21, -3, true, 90, 300, 9000},  {20, 1, false, 90, 400, 7000},  {6, 0, false, 0, 400, 7000},
               {5, 1, false, 0, 0, 0}};
  for (const Kerb& k : kerbs) {
    gTicks += 100;
    jolt()->sends.clear();
    gCars[0].st.speed = mph(k.mph);
    gCars[0].st.forwardDotSlice = k.against ? -1 : kFixOne;
    ForceFb_KerbSide(car(0), k.side);
    if (k.duration == 0) {
      EXPECT_TRUE(jolt()->sends.empty()) << k.mph;
      continue;
    }
    ASSERT_EQ(jolt()->sends.size(), 1u) << k.mph;
    EXPECT_EQ(jolt()->desc.direction, k.direction * 100) << k.mph;
    EXPECT_EQ(jolt()->desc.duration, static_cast<uint32_t>(k.duration) * 1000) << k.mph;
    EXPECT_EQ(constantof(jolt()->desc).magnitude, k.magnitude) << k.mph;
  }

  struct Object {
    int32_t mph, hit;
    Fixed dx;
    int32_t direction, duration, magnitude;
    bool plays;
  } objects[] = {{100, 1, 1, 30, 550, 10000, true},    {50, 0, 0, 330, 225, 6300, true},
                 {10, 1, -1, 330, 595, 8660, true},    {900, 1, 5, 30, 200, 10000, true},
                 {700, 0, 5, 30, 0, 3700, true},       {0, 1, 1, 0, 0, 0, false}};
  for (const Object& k : objects) {
    gTicks += 1000;
    jolt()->sends.clear();
    jolt()->playing = false;
    gCars[0].st.speed = mph(k.mph);
    ForceFb_ObjectHit(car(0), k.hit, k.dx, 0);
    if (!k.plays) {
      EXPECT_TRUE(jolt()->sends.empty());
      continue;
    }
    ASSERT_EQ(jolt()->sends.size(), 1u) << k.mph;
    EXPECT_EQ(jolt()->desc.direction, k.direction * 100) << k.mph;
    // A knocked-down object at a very high speed gets no wrapped duration.
    EXPECT_EQ(jolt()->desc.duration, static_cast<uint32_t>(k.duration) * 1000) << k.mph;
    EXPECT_EQ(constantof(jolt()->desc).magnitude, k.magnitude) << k.mph;
  }
}

// ---- The rumble -----------------------------------------------------------

TEST_F(ForceFbTest, TheRumbleFollowsSpeedAndSurface) {
  race();
  struct Case {
    int32_t mph, surface;
    bool plays;
    uint32_t magnitude, period;
  } cases[] = {
      {35, 4, true, 6000, 90909},   {150, 1, false, 0, 0},       {1, 2, false, 0, 0},
      {3, 7, false, 0, 0},          {4, 12, false, 0, 0},         {250, 2, true, 2500, 55556},
      {12, 3, true, 2500, 200000},  {45, 5, true, 3000, 100000},  {65, 13, true, 2500, 90909},
      {100, 11, true, 4500, 66667}, {199, 7, true, 5500, 90909},  {2, 4, true, 3500, 166667},
  };
  for (const Case& k : cases) {
    ForceFb_StopAll();
    rumble()->sends.clear();
    gCars[0].st.speed = mph(k.mph);
    gCars[0].st.surface = k.surface;
    ForceFb_Rumble(car(0));
    EXPECT_EQ(rumble()->playing, k.plays) << k.mph << " " << k.surface;
    if (!k.plays) continue;
    ASSERT_EQ(rumble()->sends.size(), 1u) << k.mph << " " << k.surface;
    EXPECT_EQ(periodicof(rumble()->desc).magnitude, k.magnitude) << k.mph << " " << k.surface;
    EXPECT_EQ(periodicof(rumble()->desc).period, k.period) << k.mph << " " << k.surface;
    EXPECT_EQ(periodicof(rumble()->desc).offset, 0);
    EXPECT_EQ(periodicof(rumble()->desc).phase, 0u);
  }
}

TEST_F(ForceFbTest, AnUnchangedRumbleIsNotSentAgainAndSurfaceSixLeavesItAlone) {
  race();
  gCars[0].st.speed = mph(35);
  gCars[0].st.surface = 4;
  ForceFb_Rumble(car(0));
  ForceFb_Rumble(car(0));
  EXPECT_EQ(rumble()->sends.size(), 1u);
  gCars[0].st.speed = mph(36);  // the same band
  ForceFb_Rumble(car(0));
  EXPECT_EQ(rumble()->sends.size(), 1u);
  gCars[0].st.surface = 6;
  gCars[0].st.speed = mph(80);
  ForceFb_Rumble(car(0));
  EXPECT_EQ(rumble()->sends.size(), 1u);
  EXPECT_TRUE(rumble()->playing);
  // Surface 6 recorded the 80 mph band (4000, 13); surface 4 makes it
  // (5000, 14), which differs.
  gCars[0].st.surface = 4;
  ForceFb_Rumble(car(0));
  EXPECT_EQ(rumble()->sends.size(), 2u);
  EXPECT_EQ(periodicof(rumble()->desc).magnitude, 5000u);
  EXPECT_EQ(periodicof(rumble()->desc).period, 71429u);
}

// ---- The task -------------------------------------------------------------

TEST_F(ForceFbTest, InAReplayAtOtherSpeedsNothingPlaysAndRunningEffectsStop) {
  race();
  gCars[0].st.speed = mph(35);
  gCars[0].st.surface = 4;
  ForceFb_CarTask(car(0));
  ASSERT_TRUE(rumble()->playing);
  ASSERT_TRUE(centring()->playing);
  gGameMode = 2;
  gReplaySpeed = 4;
  ForceFb_CarTask(car(0));
  EXPECT_FALSE(rumble()->playing);
  EXPECT_FALSE(centring()->playing);
  rumble()->sends.clear();
  gTicks += 1000;
  ForceFb_Bump(car(0));
  EXPECT_EQ(ForceFb_Active(car(0)), 0);
  EXPECT_TRUE(jolt()->sends.empty());
  gReplaySpeed = 2;  // normal speed plays
  EXPECT_EQ(ForceFb_Active(car(0)), 1);
  ForceFb_CarTask(car(0));
  EXPECT_TRUE(rumble()->playing);
  EXPECT_EQ(ForceFb_Active(car(1)), 0);
}

TEST_F(ForceFbTest, OnTheLandingTickBothTheJoltAndTheRumbleHappen) {
  race();
  gCars[0].st.speed = mph(35);
  gCars[0].st.surface = 4;
  gCars[0].st.airTicks = 3;
  ForceFb_CarTask(car(0));
  EXPECT_TRUE(jolt()->sends.empty());
  EXPECT_TRUE(rumble()->sends.empty());
  EXPECT_TRUE(centring()->sends.empty());

  gCars[0].st.airTicks = 0;
  gTicks = 1001;  // odd
  ForceFb_CarTask(car(0));
  ASSERT_EQ(jolt()->sends.size(), 1u);
  EXPECT_EQ(jolt()->desc.direction, 2000);
  EXPECT_EQ(jolt()->desc.duration, 580000u);
  EXPECT_EQ(constantof(jolt()->desc).magnitude, 10000);
  EXPECT_EQ(rumble()->sends.size(), 1u);
  // The spring is updated on the third task from the landing.
  EXPECT_TRUE(centring()->sends.empty());
  ForceFb_CarTask(car(0));
  EXPECT_TRUE(centring()->sends.empty());
  ForceFb_CarTask(car(0));
  EXPECT_EQ(centring()->sends.size(), 1u);
  // Then every sixth task (the body rolls on, so each update sends).
  for (int i = 0; i < 5; i++) {
    gCars[0].st.roll += 64;
    ForceFb_CarTask(car(0));
  }
  EXPECT_EQ(centring()->sends.size(), 1u);
  gCars[0].st.roll += 64;
  ForceFb_CarTask(car(0));
  EXPECT_EQ(centring()->sends.size(), 2u);

  gCars[0].st.airTicks = 1;
  ForceFb_CarTask(car(0));
  gCars[0].st.airTicks = 0;
  gTicks = 2000;  // even
  ForceFb_CarTask(car(0));
  EXPECT_EQ(jolt()->desc.direction, 34000);
}

TEST_F(ForceFbTest, BelowTheRoadTheReportsAreSuspended) {
  race();
  gCars[0].st.speed = mph(35);
  gCars[0].st.clearance = -1;
  ForceFb_CarTask(car(0));
  EXPECT_EQ(ForceFb_Active(car(0)), 0);
  ForceFb_Bump(car(0));
  EXPECT_TRUE(jolt()->sends.empty());
  gCars[0].st.clearance = 0;
  ForceFb_CarTask(car(0));
  EXPECT_EQ(ForceFb_Active(car(0)), 1);
  ForceFb_Bump(car(0));
  EXPECT_EQ(jolt()->sends.size(), 1u);
}

TEST_F(ForceFbTest, TheSpringFollowsTheBodyMotion) {
  race();  // car type 0: class shift 0
  struct Case {
    int32_t mph, surface, roll, pitch;
    Fixed frontskid;
    int32_t xoffset, k, yoffset, m;
  } cases[] = {
      // y = (0 - 96 x 128) / 2 = -6144; x = (0 - 20) / 2 = -10; k = (80 / 4 - 10) / 2 = 5
      {80, 1, 100, 40, 0, -1000, 5, -6144, 6144},
      // y = (-6144 - 12288) / 2 = -9216; x = (-10 - 20) / 2 = -15; k = (20 - 15) / 2 = 2
      {80, 1, 100, 40, 0, -1500, 2, -9216, 9216},
      // x = (-15 - 200) / 2 -> -100; the sum 2 - 100 is negative: capped at 100,
      // then the front skid takes 10 and surface 8 reverses it
      {8, 8, 0, 400, 2 * kFixOne, -10000, -90, -4608, 4608},
      // below 8 mph both offsets are 0
      {7, 1, 100, 40, 0, 0, 0, 0, 0},
      // k = 100 / 2 = 50 on surface 9: 30 - 50
      {400, 9, 0, 0, 0, 0, -20, 0, 0},
      {400, 3, -8, 0, 0, 0, 40, 512, 512},
      {400, 13, -8, 0, 0, 0, 30, 768, 768},
  };
  for (const Case& k : cases) {
    centring()->sends.clear();
    gCars[0].st.speed = mph(k.mph);
    gCars[0].st.surface = k.surface;
    gCars[0].st.roll = k.roll;
    gCars[0].st.pitch = k.pitch;
    gCars[0].st.frontSkid = k.frontskid;
    ForceFb_Rumble(car(0));  // stores the surface
    ForceFb_Centring(car(0));
    ASSERT_EQ(centring()->sends.size(), 1u);
    plat::FfCondition c[2];
    conditionsof(centring()->desc, c);
    EXPECT_EQ(c[0].offset, k.xoffset) << k.mph << " " << k.surface;
    EXPECT_EQ(c[0].poscoefficient, 100 * k.k) << k.mph << " " << k.surface;
    EXPECT_EQ(c[0].negcoefficient, 100 * k.k);
    EXPECT_EQ(c[0].possaturation, static_cast<uint32_t>(100 * std::abs(k.k))) << k.mph << " " << k.surface;
    EXPECT_EQ(c[0].negsaturation, static_cast<uint32_t>(100 * std::abs(k.k)));
    EXPECT_EQ(c[1].offset, k.yoffset) << k.mph << " " << k.surface;
    EXPECT_EQ(c[1].poscoefficient, k.m);
    EXPECT_EQ(c[1].possaturation, static_cast<uint32_t>(k.m));
    EXPECT_EQ(c[0].deadband, 0);
    EXPECT_TRUE(centring()->playing);
  }
}

TEST_F(ForceFbTest, PauseMenuAndShutdownCommands) {
  race();
  gCars[0].st.speed = mph(35);
  gCars[0].st.surface = 4;
  ForceFb_CarTask(car(0));
  fake.clearlog();
  ForceFb_Pause();
  ForceFb_Continue();
  ForceFb_StopRace();
  EXPECT_EQ(fake.log, (std::vector<std::string>{"command pause 0", "command continue 0", "stop 1", "stop 2",
                                                 "command continue 0", "command actuatorsoff 0"}));
  fake.clearlog();
  ForceFb_ActuatorsOn();
  EXPECT_EQ(fake.log, (std::vector<std::string>{"command stopall 0", "command actuatorson 0"}));
  // Everything stopped with it: the next update starts the rumble again.
  ForceFb_CarTask(car(0));
  EXPECT_TRUE(rumble()->playing);
  ForceFb_Close();
  fake.clearlog();
  ForceFb_Pause();
  ForceFb_ActuatorsOn();
  ForceFb_CarTask(car(0));
  EXPECT_TRUE(fake.log.empty());
}

}  // namespace
