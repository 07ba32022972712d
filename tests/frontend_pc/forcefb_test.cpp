/*
 * These tests drive the force-feedback module against a fake input layer and check the effect
 * descriptions, starts, stops and commands that reach it. The fixture saves the global race state,
 * fills in a clean race of one human car and puts everything back afterwards. A typical test
 * attaches a fake force device, opens it, starts the race and then sets car fields by hand before
 * it calls a report or the scheduled car task. Time moves only when a test changes
 * Input_gTicks128, so the waiting time between jolts is under the test's control.
 */
#include "frontend/pc/forcefb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/common/feconfig.h"
#include "frontend/common/fesettings.h"
#include "frontend/pc/controls.h"
#include "frontend/pc/qzinput.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "game/common/schedule.h"
#include "game/common/simqueue.h"
#include "lib/sys/mem.h"
#include "lib/sys/window.h"
#include "tests/frontend_pc/fakeinput.h"
#include "tests/frontend_pc/standin.h"

namespace {

// A race of up to two human cars whose state the test sets as the car code
// leaves it.
carObj gCars[2];
// The cars point at these records, so both arrays must outlive the calls under test. SetUp zeroes
// them, which makes every car type 0.
GameSetupCar gTypes[2];
carObj* car(int i) { return &gCars[i]; }

// Writes the byte straight into the record, so a value outside 0 to 255 would be cut to its low
// eight bits.
void setstrength(int32_t percent) { Front_gSettings.bytes[FeSettings_kForceStrength] = static_cast<uint8_t>(percent); }
// Slots from n up are set to null, so no pointer from an earlier, larger count is left behind.
// Only two slots are filled, so n must not be above 2.
void sethumans(int32_t n) {
  gNumHumanCars = n;
  for (int32_t i = 0; i < 2; i++) gHumanCars[i] = i < n ? car(i) : nullptr;
}

// The force-feedback task's entries of the 32 Hz schedule.
std::vector<ScheduleEntry> fftasks() {
  std::vector<ScheduleEntry> v;
  // With no schedule the loop does not run and the list is empty. Entries for other functions are
  // skipped, so the tests can compare the size with an exact count.
  for (int32_t i = 0; Race_gSc32 && i < Race_gSc32->count; i++)
    if (Race_gSc32->entries[i].fn == ForceFb_CarTask) v.push_back(Race_gSc32->entries[i]);
  return v;
}

// A speed that reads as s miles per hour.
Fixed mph(int32_t s) { return static_cast<Fixed>(static_cast<int64_t>(2 * s + 1) * 65536 * 100 / 448); }

// The race state the tests change, put back as it was when they end.
class SavedRaceState {
 public:
  // Copies the values before SetUp changes them, because the fixture's members are constructed
  // before SetUp runs.
  SavedRaceState()
      : setup_(GameSetup_gData), settings_(Front_gSettings), panel_(Replay_gPanel), sc32_(Race_gSc32),
        humans_(gNumHumanCars), slices_(gNumTrackSlices), track_(gTrackSlices) {}
  ~SavedRaceState() {
    GameSetup_gData = setup_;
    Front_gSettings = settings_;
    Replay_gPanel = panel_;
    Race_gSc32 = sc32_;
    // Clears the pointers into gCars. It also writes 0 to the count, so the saved count has to be
    // put back after this call.
    sethumans(0);
    gNumHumanCars = humans_;
    gNumTrackSlices = slices_;
    gTrackSlices = track_;
  }
  // A copy would put the state back a second time from its own destructor, so copying is ruled
  // out.
  SavedRaceState(const SavedRaceState&) = delete;
  SavedRaceState& operator=(const SavedRaceState&) = delete;

 private:
  GameSetup setup_;
  FeSettings settings_;
  ReplayPanel panel_;
  Schedule* sc32_;
  int32_t humans_, slices_;
  TrackSlice* track_;
};

// GoogleTest builds a new fixture for each test, but the module under test and the race state are
// globals, so SetUp and TearDown both reset the module. TearDown runs before the members are
// destroyed. Those go in reverse order, so the saved race state is restored last, after the fake
// input is gone.
class ForceFbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory manager lasts for the whole process, so it is set up by the first test that finds
    // it missing and reused by the later ones.
    if (!lowmemadr) initmemmanlimit(1000, 4 << 20);
    ForceFb_ResetState();
    // The settings as the front end fills them at a first run.
    Front_DefaultSettings();
    FeSettings_SetKeyMap(Front_gSettings, FeSettings_kLeft, 0x0001);  // an axis: controls by joystick
    GameSetup_gData = GameSetup{};
    Replay_gPanel = ReplayPanel{};
    Replay_gPanel.speed = Replay_kNormal;
    Race_gSc32 = Schedule_Create("Sc32", 144);
    ASSERT_NE(Race_gSc32, nullptr);
    // An arbitrary start for the clock that spaces out the jolts; nothing in the fixture advances
    // it.
    Input_gTicks128 = 1000;
    gNumTrackSlices = 0;
    gTrackSlices = nullptr;
    for (int32_t i = 0; i < 2; i++) {
      // The zeroing also clears the pointer to the type record and the car index, so both are set
      // again after it.
      gCars[i] = carObj{};
      gTypes[i] = GameSetupCar{};
      gCars[i].typeRecord = &gTypes[i];
      gCars[i].carIndex = i;
      // The identity matrix: the car faces along +z. The kerb test flips m[2][2] to turn it
      // against the track.
      gCars[i].body.orientation = FixMatrix{{{kFixOne, 0, 0}, {0, kFixOne, 0}, {0, 0, kFixOne}}};
    }
    // The contact side in the car-hit test depends on this width, so changing it moves the limits
    // that test expects.
    gCars[0].body.halfWidth = 4 * kFixOne;
    gCars[0].body.surface = 1;
    sethumans(1);
  }
  void TearDown() override {
    ForceFb_ResetState();
    QZInput_Release();
    // The global still holds the freed pointer after this, until the destructor of the saved state
    // replaces it.
    Schedule_Free(Race_gSc32);
  }

  // The name matters because the module chooses the alternative device by it; the default name is
  // an ordinary force device.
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
    // Opening the device and starting the race may already have sent something, so the lists are
    // emptied and a test counts only what it causes itself.
    jolt()->sends.clear();
    rumble()->sends.clear();
    centring()->sends.clear();
  }
  // The module's handles serve as indexes into the fake's effect list, so these three helpers can
  // be used only once the effects have been created by opening the device.
  FakeEffect* jolt() { return fake.effects[static_cast<size_t>(ForceFb_gJolt)]; }
  FakeEffect* rumble() { return fake.effects[static_cast<size_t>(ForceFb_gRumble)]; }
  FakeEffect* centring() { return fake.effects[static_cast<size_t>(ForceFb_gCentring)]; }

  // Declared first so that it is constructed before, and destroyed after, the other two members.
  SavedRaceState saved;
  FakeInput fake;
  WindowStandIn standin;
};

// ---- Opening --------------------------------------------------------------

TEST_F(ForceFbTest, WithoutAForceDeviceOpeningFailsAndEverythingIsQuiet) {
  fake.attach();  // a plain stick
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kClosed);
  EXPECT_TRUE(fake.effects.empty());
  // From here on each call is made with no open device. None of them may create an effect or add
  // the car task.
  ForceFb_RaceStart();
  EXPECT_EQ(ForceFb_RaceEnabled(), 0);
  ForceFb_StartTestEffect();
  ForceFb_Jolt(0, 100, 5000);
  ForceFb_StopRace();
  ForceFb_Close();
  EXPECT_TRUE(fftasks().empty());
}

TEST_F(ForceFbTest, OpeningCreatesTheThreeEffectsAndSetsTheStrength) {
  attachff();
  setstrength(60);
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  ASSERT_EQ(fake.effects.size(), 3u);
  EXPECT_EQ(fake.pad(0).commands.front(), plat::FfCommand::kReset);
  // The gain is the percentage times 100, on a scale whose full value is 10000: 60 gives 6000.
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
  // A period is a million microseconds divided by the frequency and rounded to the nearest:
  // 1000000 / 34 = 29411.8, so 29412.
  EXPECT_EQ(periodicof(r).period, 29412u);
  EXPECT_EQ(r.duration, plat::kEffectInfinite);
  const plat::EffectDesc& c = centring()->created;
  EXPECT_EQ(c.type, plat::EffectType::kSpring);
  // Two condition records of 24 bytes, the first for the x axis and the second for y.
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
  fake.clearlog();
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(fake.effects.size(), 3u);
  // Closed and opened again: the same effects.
  ForceFb_Close();
  EXPECT_EQ(fake.pad(0).commands.back(), plat::FfCommand::kActuatorsOff);
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  // Closing keeps the effects, so opening again must reuse them; a count of 6 would mean they had
  // been made twice.
  EXPECT_EQ(fake.effects.size(), 3u);
}

TEST_F(ForceFbTest, AnEffectThatCannotBeCreatedLeavesTheDeviceClosed) {
  attachff();
  // Two creations succeed and the third fails. Setting -1 below turns the failure off.
  fake.createfailsafter = 2;
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kClosed);
  EXPECT_EQ(ForceFb_IsOpen(), 0);
  fake.createfailsafter = -1;
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_EQ(fake.effects.size(), 3u);  // only the missing one made
}

// The strength is the settings record's as the front end loads it: the
// defaults' 100 at a first run, the file's value after that.
TEST_F(ForceFbTest, TheStrengthComesFromTheSettingsRecord) {
  attachff();
  // A marker value that the defaults must overwrite. Without it, a gain of 10000 could come from a
  // 100 that was already in the record.
  FeSettings_SetByte(Front_gSettings, FeSettings_kForceStrength, 0xEE);
  Front_DefaultSettings();
  ASSERT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_EQ(fake.pad(0).gain, 10000u);
  ForceFb_Close();
  ForceFb_ResetState();
  FeSettings_SetByte(Front_gSettings, FeSettings_kForceStrength, 35);
  ASSERT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_EQ(fake.pad(0).gain, 3500u);
}

// A device that will not take the strength is reported closed, and nothing
// plays on it.
TEST_F(ForceFbTest, ADeviceThatRefusesTheStrengthIsNotOpen) {
  attachff();
  fake.pad(0).gainresult = plat::InputResult::kUnsupported;
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kClosed);
  EXPECT_EQ(ForceFb_IsOpen(), 0);
  ForceFb_RaceStart();
  EXPECT_EQ(ForceFb_RaceEnabled(), 0);
  // The refused opening has left entries in the log, so it is emptied before checking that the
  // effects stay quiet.
  fake.clearlog();
  ForceFb_StartTestEffect();
  ForceFb_Jolt(0, 100, 5000);
  EXPECT_TRUE(fake.log.empty());
  // Once it takes it, it opens.
  fake.pad(0).gainresult = plat::InputResult::kOk;
  EXPECT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_EQ(fake.pad(0).gain, 10000u);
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
  // The new strength goes to the device as 30 x 100, but the effect is not started: on this device
  // the held button does that.
  EXPECT_EQ(fake.pad(0).gain, 3000u);
  EXPECT_EQ(rumble()->starts, 0);
}

TEST_F(ForceFbTest, TheTestVibrationStartsFollowsTheStrengthAndStops) {
  // The same word in lower case must not be taken for the alternative device.
  attachff("microsoft lowercase");
  ASSERT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  EXPECT_EQ(ForceFb_AlternativeDevice(), 0);
  ForceFb_StartTestEffect();
  EXPECT_EQ(rumble()->starts, 1);
  const plat::EffectDesc& d = rumble()->desc;
  // The test vibration runs at half the magnitude the effect was created with, at the same period.
  EXPECT_EQ(periodicof(d).magnitude, 5000u);
  EXPECT_EQ(periodicof(d).period, 29412u);
  EXPECT_EQ(d.duration, plat::kEffectInfinite);
  EXPECT_EQ(d.triggerbutton, static_cast<int32_t>(plat::kPadButton0));

  fake.clearlog();
  ForceFb_SetTestStrength(45);
  EXPECT_EQ(fake.pad(0).gain, 4500u);
  // The number in the log is the effect's handle, here the rumble's. A new strength sets the gain
  // and then starts the effect again.
  EXPECT_EQ(fake.log.back(), "start 1");

  ForceFb_StopTestEffect();
  // The trigger button is taken off again, or pressing it later could set the rumble going.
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
    // The enabled case adds the task to the schedule. It is removed before each round so that the
    // count of 1 or 0 belongs to this case alone.
    Schedule_Remove(Race_gSc32, ForceFb_CarTask, car(0));
    FeSettings_SetKeyMap(Front_gSettings, FeSettings_kLeft, k.joystick ? 0x0002 : 0x1004);
    setstrength(k.strength);
    sethumans(k.humans);
    ForceFb_RaceStart();
    EXPECT_EQ(ForceFb_RaceEnabled(), k.enabled ? 1 : 0);
    std::vector<ScheduleEntry> tasks = fftasks();
    ASSERT_EQ(tasks.size(), k.enabled ? 1u : 0u);
    if (k.enabled) {
      EXPECT_EQ(tasks[0].arg, car(0));
      EXPECT_EQ(tasks[0].priority, 10);
    }
  }
  // Disabled: no report plays anything.
  fake.clearlog();
  // The last case had no human car, so the race is still disabled here even though the strength is
  // 50 and the device is open.
  gCars[0].dyn.speed = mph(50);
  ForceFb_Bump(car(0));
  ForceFb_KerbSide(car(0), 1);
  ForceFb_CarHit(car(0), car(1), 0x10000);
  ForceFb_CarTask(car(0));
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(ForceFbTest, ThePlayerComesFromTheLinkModeAndTheSplitScreenMaps) {
  GameSetup_gData.LOCALCAR = 3;
  // In these modes the local car's number is returned as it is, with no check against the number
  // of human cars. RaceStart makes that check, as the end of this test shows.
  for (int32_t mode : {0, 2, 3, 4}) {
    GameSetup_gData.commMode = mode;
    EXPECT_EQ(ForceFb_Player(), 3) << mode;
  }
  for (int32_t mode : {5, 100, -1}) {
    GameSetup_gData.commMode = mode;
    EXPECT_EQ(ForceFb_Player(), 0) << mode;
  }
  GameSetup_gData.commMode = 1;
  EXPECT_EQ(ForceFb_Player(), 0);  // the default split-screen keys
  for (int32_t p = 0; p < 2; p++)
    for (int32_t i = 0; i < FeSettings_kKeyMapWords; i++) FeSettings_SetSplitKeyMap(Front_gSettings, p, i, 0x2004);
  EXPECT_EQ(ForceFb_Player(), 0);
  FeSettings_SetSplitKeyMap(Front_gSettings, 0, 3, 0x0001);  // player one's axis
  EXPECT_EQ(ForceFb_Player(), 0);
  FeSettings_SetSplitKeyMap(Front_gSettings, 1, 9, 0x0302);  // player two's button
  // Player two's joystick wins even while player one has an axis too. Player one is the answer
  // when player two has no joystick word in the map.
  EXPECT_EQ(ForceFb_Player(), 1);
  FeSettings_SetSplitKeyMap(Front_gSettings, 0, 3, 0x2004);
  EXPECT_EQ(ForceFb_Player(), 1);

  // In split screen player two's car can be the force-feedback car.
  attachff();
  ASSERT_EQ(ForceFb_OpenDevice(), ForceFb_kOpen);
  // Both slots must be filled, because the player found above is number 1 and indexes the human
  // cars.
  sethumans(2);
  ForceFb_RaceStart();
  ASSERT_EQ(fftasks().size(), 1u);
  EXPECT_EQ(fftasks()[0].arg, car(1));
  EXPECT_EQ(ForceFb_Active(car(1)), 1);
  EXPECT_EQ(ForceFb_Active(car(0)), 0);
  // A local player beyond the human cars gets none.
  GameSetup_gData.commMode = 0;
  GameSetup_gData.LOCALCAR = 5;
  ForceFb_RaceStart();
  EXPECT_EQ(ForceFb_RaceEnabled(), 0);
}

TEST_F(ForceFbTest, SpeedIsTakenFromTheDynamicsOrTheAi) {
  // The sign is dropped, so reversing reads as a positive speed. mph(88) is about 39.5 units,
  // which times 2.24 is 88.5 and truncates to 88; aiming at the half keeps rounding from reaching
  // the next number.
  gCars[0].dyn.speed = -mph(88);
  gCars[0].aiGroundSpeed = mph(42);
  EXPECT_EQ(ForceFb_SpeedMph(car(0)), 88);
  GameSetup_gData.LOCALCAR = 1;  // a machine without a human car of its own
  EXPECT_EQ(ForceFb_SpeedMph(car(0)), 42);
  gCars[0].aiGroundSpeed = 0x10000;  // 2.24 mph
  EXPECT_EQ(ForceFb_SpeedMph(car(0)), 2);
}

// ---- Jolts ----------------------------------------------------------------

TEST_F(ForceFbTest, AJoltTooSoonAfterTheLastIsDroppedUntilStopAll) {
  race();
  Input_gTicks128 = 100;
  ForceFb_Bump(car(0));
  ASSERT_EQ(jolt()->sends.size(), 1u);
  EXPECT_EQ(jolt()->desc.direction, 27000);
  EXPECT_EQ(jolt()->desc.duration, 90000u);
  EXPECT_EQ(constantof(jolt()->desc).magnitude, 8000);
  EXPECT_EQ(jolt()->starts, 1);
  // The fake does not end an effect by itself, so the test marks the jolt as finished.
  jolt()->playing = false;  // played out

  Input_gTicks128 = 110;  // 90 / 8 = 11 counts must pass
  ForceFb_GearChange(car(0));  // (only stores the gear)
  ForceFb_KerbSide(car(0), 0);
  gCars[0].dyn.speed = mph(30);
  // At 30 mph this kerb would give a jolt, but only 10 of the 11 counts have passed.
  ForceFb_KerbSide(car(0), 1);
  EXPECT_EQ(jolt()->sends.size(), 1u);
  EXPECT_EQ(jolt()->starts, 1);
  Input_gTicks128 = 111;
  ForceFb_Bump(car(0));
  EXPECT_EQ(jolt()->starts, 2);  // the same jolt again: started, nothing to send
  EXPECT_EQ(jolt()->sends.size(), 1u);

  // The clock still reads 111, so the kerb jolt that follows shows that StopAll also ends the
  // waiting time.
  ForceFb_StopAll();
  ForceFb_KerbSide(car(0), 1);
  EXPECT_EQ(jolt()->sends.size(), 2u);
  EXPECT_EQ(jolt()->desc.direction, 9000);
}

TEST_F(ForceFbTest, GearChangesGiveJoltsByDirectionAndEngineSpeed) {
  race();
  gCars[0].dyn.gear = 4;
  // One below the limit: 6553 is a tenth of a unit, rounded down, and is the lowest speed here
  // that gives a jolt. The stored 4 makes the first case, gear 3, a change down.
  gCars[0].dyn.speed = 6552;  // too slow: the gear is still only stored
  ForceFb_GearChange(car(0));
  EXPECT_TRUE(jolt()->sends.empty());
  // The rows depend on their order, since each gear is compared with the one before. A lower gear
  // gives direction 18100, and a higher or equal one gives 100, as in the second of the two rows
  // with gear 2. Each band of 1000 rpm adds 50 ms and 1000 of magnitude: 1999 gives 4200 and 2000
  // gives 5200.
  struct Case {
    int32_t gear, rpm;
    int32_t direction, duration, magnitude;
  } cases[] = {{3, 3500, 18100, 200000, 6200}, {4, 4500, 100, 250000, 7200}, {5, 1999, 100, 100000, 4200},
               {2, 2000, 18100, 150000, 5200}, {2, 2999, 100, 150000, 5200}, {3, 3999, 100, 200000, 6200}};
  gCars[0].dyn.speed = 6553;
  for (const Case& k : cases) {
    // 100 counts are longer than the wait after the longest jolt here, 250 / 8 = 31.
    Input_gTicks128 += 100;
    jolt()->sends.clear();
    gCars[0].dyn.gear = k.gear;
    gCars[0].dyn.rpm = k.rpm;
    ForceFb_GearChange(car(0));
    ASSERT_EQ(jolt()->sends.size(), 1u) << k.gear << " " << k.rpm;
    EXPECT_EQ(jolt()->desc.direction, k.direction);
    EXPECT_EQ(jolt()->desc.duration, static_cast<uint32_t>(k.duration));
    EXPECT_EQ(constantof(jolt()->desc).magnitude, k.magnitude);
  }
  // Neutral: nothing.
  Input_gTicks128 += 100;
  jolt()->sends.clear();
  gCars[0].dyn.gear = 1;
  ForceFb_GearChange(car(0));
  EXPECT_TRUE(jolt()->sends.empty());
  EXPECT_TRUE(rumble()->sends.empty());
}

TEST_F(ForceFbTest, ReverseBuzzesUntilTheCountdownEnds) {
  race();
  gCars[0].dyn.gear = 2;
  ForceFb_GearChange(car(0));  // stores
  gCars[0].dyn.gear = 0;
  gCars[0].dyn.speed = kFixOne + 1;
  gCars[0].body.surface = 6;  // the rumble update sends nothing here
  ForceFb_GearChange(car(0));
  ASSERT_EQ(rumble()->sends.size(), 1u);
  EXPECT_EQ(periodicof(rumble()->desc).magnitude, 5000u);
  // 1000000 / 25, a slower buzz than the rumble was created with.
  EXPECT_EQ(periodicof(rumble()->desc).period, 40000u);
  EXPECT_EQ(rumble()->starts, 1);
  // The countdown is 32 tasks, one second on the 32 Hz schedule: still playing after 31, stopped
  // by the next.
  for (int i = 0; i < 31; i++) ForceFb_CarTask(car(0));
  EXPECT_TRUE(rumble()->playing);
  ForceFb_CarTask(car(0));
  EXPECT_FALSE(rumble()->playing);
}

TEST_F(ForceFbTest, CarHitsJoltFromTheContactSideWithImpactBands) {
  race();
  // qx and qz are the contact's offset from the car. With a half width of 4.0, the side limit is
  // at 1.0: exactly 1.0 still gives a diagonal, 45, while one step more gives straight ahead or
  // behind, 0 or 180. Harder impacts never last longer and are never weaker, and a negative impact
  // falls in the lowest band.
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
  // Away from the origin, so a direction worked out from the contact point alone, without
  // subtracting the position, would come out wrong.
  gCars[0].body.position = {10 * kFixOne, 0, 20 * kFixOne};
  for (const Case& k : cases) {
    Input_gTicks128 += 100;
    jolt()->sends.clear();
    gCars[0].body.contactPoint = {10 * kFixOne + k.qx, 0, 20 * kFixOne + k.qz};
    // The other car comes first: the local player's car is used.
    ForceFb_CarHit(car(1), car(0), k.impact);
    ASSERT_EQ(jolt()->sends.size(), 1u);
    EXPECT_EQ(jolt()->desc.direction, k.direction * 100) << k.qx << " " << k.qz;
    EXPECT_EQ(jolt()->desc.duration, static_cast<uint32_t>(k.duration) * 1000);
    EXPECT_EQ(constantof(jolt()->desc).magnitude, k.magnitude);
  }
  Input_gTicks128 += 100;
  jolt()->sends.clear();
  // Neither argument is the local player's car, and the second may be null.
  ForceFb_CarHit(car(1), nullptr, 0x100);
  EXPECT_TRUE(jolt()->sends.empty());
}

TEST_F(ForceFbTest, KerbAndObjectReportsFollowTheSpeed) {
  race();
  gNumTrackSlices = 1;  // no slice records: every slice faces +z
  // Speeds sit on the band edges: above 40, 21 to 40, 6 to 20, and nothing at 5. The sign of the
  // side picks 90 or 270, its size does not matter, and driving against the track swaps the two.
  struct Kerb {
    int32_t mph, side;
    bool against;
    int32_t direction, duration, magnitude;  // duration 0: nothing
  } kerbs[] = {{45, 1, false, 90, 200, 10000}, {45, 1, true, 270, 200, 10000}, {40, -1, false, 270, 300, 9000},
               {21, -3, true, 90, 300, 9000},  {20, 1, false, 90, 400, 7000},  {6, 0, false, 0, 400, 7000},
               {5, 1, false, 0, 0, 0}};
  for (const Kerb& k : kerbs) {
    Input_gTicks128 += 100;
    jolt()->sends.clear();
    gCars[0].dyn.speed = mph(k.mph);
    // On a track whose slices face +z, the car faces along it or against it.
    gCars[0].body.orientation.m[2][2] = k.against ? -kFixOne : kFixOne;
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

  // With hit 1 the duration fits 600 - mph / 2: 100 gives 550 and 10 gives 595, while 900 would
  // give 150 and is held at 200. With hit 0 it fits 250 - mph / 2: 50 gives 225, and 700 would go
  // below zero and becomes 0. A dx of 0 counts as negative, direction 330.
  struct Object {
    int32_t mph, hit;
    Fixed dx;
    int32_t direction, duration, magnitude;
    bool plays;
  } objects[] = {{100, 1, 1, 30, 550, 10000, true},    {50, 0, 0, 330, 225, 6300, true},
                 {10, 1, -1, 330, 595, 8660, true},    {900, 1, 5, 30, 200, 10000, true},
                 {700, 0, 5, 30, 0, 3700, true},       {0, 1, 1, 0, 0, 0, false}};
  for (const Object& k : objects) {
    Input_gTicks128 += 1000;
    jolt()->sends.clear();
    jolt()->playing = false;
    gCars[0].dyn.speed = mph(k.mph);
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
    // Each case starts with the rumble stopped, so whether it plays afterwards depends on this
    // case and not on the one before.
    ForceFb_StopAll();
    rumble()->sends.clear();
    gCars[0].dyn.speed = mph(k.mph);
    gCars[0].body.surface = k.surface;
    ForceFb_Rumble(car(0));
    EXPECT_EQ(rumble()->playing, k.plays) << k.mph << " " << k.surface;
    if (!k.plays) continue;
    ASSERT_EQ(rumble()->sends.size(), 1u) << k.mph << " " << k.surface;
    EXPECT_EQ(periodicof(rumble()->desc).magnitude, k.magnitude) << k.mph << " " << k.surface;
    // Periods are again a million over the frequency: 90909 is 11 per second and 55556 is 18.
    EXPECT_EQ(periodicof(rumble()->desc).period, k.period) << k.mph << " " << k.surface;
    EXPECT_EQ(periodicof(rumble()->desc).offset, 0);
    EXPECT_EQ(periodicof(rumble()->desc).phase, 0u);
  }
}

TEST_F(ForceFbTest, AnUnchangedRumbleIsNotSentAgainAndSurfaceSixLeavesItAlone) {
  race();
  gCars[0].dyn.speed = mph(35);
  gCars[0].body.surface = 4;
  ForceFb_Rumble(car(0));
  ForceFb_Rumble(car(0));
  EXPECT_EQ(rumble()->sends.size(), 1u);
  gCars[0].dyn.speed = mph(36);  // the same band
  ForceFb_Rumble(car(0));
  EXPECT_EQ(rumble()->sends.size(), 1u);
  gCars[0].body.surface = 6;
  gCars[0].dyn.speed = mph(80);
  ForceFb_Rumble(car(0));
  EXPECT_EQ(rumble()->sends.size(), 1u);
  EXPECT_TRUE(rumble()->playing);
  // Surface 6 recorded the 80 mph band (4000, 13); surface 4 makes it
  // (5000, 14), which differs.
  gCars[0].body.surface = 4;
  ForceFb_Rumble(car(0));
  EXPECT_EQ(rumble()->sends.size(), 2u);
  EXPECT_EQ(periodicof(rumble()->desc).magnitude, 5000u);
  // 1000000 / 14 = 71428.6, rounded up.
  EXPECT_EQ(periodicof(rumble()->desc).period, 71429u);
}

// ---- The task -------------------------------------------------------------

TEST_F(ForceFbTest, InAReplayAtOtherSpeedsNothingPlaysAndRunningEffectsStop) {
  race();
  gCars[0].dyn.speed = mph(35);
  gCars[0].body.surface = 4;
  ForceFb_CarTask(car(0));
  ASSERT_TRUE(rumble()->playing);
  ASSERT_TRUE(centring()->playing);
  // Mode 2 is the replay. The panel's speed counts only there, and any running effects are stopped
  // by the next task.
  GameSetup_gData.mode = 2;
  Replay_gPanel.speed = 4;
  ForceFb_CarTask(car(0));
  EXPECT_FALSE(rumble()->playing);
  EXPECT_FALSE(centring()->playing);
  rumble()->sends.clear();
  // Moves well past any waiting time, so a missing jolt can only come from the replay speed.
  Input_gTicks128 += 1000;
  ForceFb_Bump(car(0));
  EXPECT_EQ(ForceFb_Active(car(0)), 0);
  EXPECT_TRUE(jolt()->sends.empty());
  Replay_gPanel.speed = 2;  // normal speed plays
  EXPECT_EQ(ForceFb_Active(car(0)), 1);
  ForceFb_CarTask(car(0));
  EXPECT_TRUE(rumble()->playing);
  EXPECT_EQ(ForceFb_Active(car(1)), 0);
}

TEST_F(ForceFbTest, OnTheLandingTickBothTheJoltAndTheRumbleHappen) {
  race();
  gCars[0].dyn.speed = mph(35);
  gCars[0].body.surface = 4;
  gCars[0].body.airTicks = 3;
  ForceFb_CarTask(car(0));
  EXPECT_TRUE(jolt()->sends.empty());
  EXPECT_TRUE(rumble()->sends.empty());
  EXPECT_TRUE(centring()->sends.empty());

  // Going from a nonzero count to zero between two tasks is what makes this one the landing.
  gCars[0].body.airTicks = 0;
  Input_gTicks128 = 1001;  // odd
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
    gCars[0].bodyRoll += 64;
    ForceFb_CarTask(car(0));
  }
  // Five tasks after the last update have sent nothing; the sixth, below, sends.
  EXPECT_EQ(centring()->sends.size(), 1u);
  gCars[0].bodyRoll += 64;
  ForceFb_CarTask(car(0));
  EXPECT_EQ(centring()->sends.size(), 2u);

  gCars[0].body.airTicks = 1;
  // One task has to see the car in the air, or the next would not count as a landing.
  ForceFb_CarTask(car(0));
  gCars[0].body.airTicks = 0;
  // Also 999 counts after the first landing, far beyond its wait of 580 / 8 = 72. The parity of
  // the clock picks the side, 2000 when odd and 34000 when even.
  Input_gTicks128 = 2000;  // even
  ForceFb_CarTask(car(0));
  EXPECT_EQ(jolt()->desc.direction, 34000);
}

TEST_F(ForceFbTest, BelowTheRoadTheReportsAreSuspended) {
  race();
  gCars[0].dyn.speed = mph(35);
  gCars[0].body.clearance = -1;
  ForceFb_CarTask(car(0));
  EXPECT_EQ(ForceFb_Active(car(0)), 0);
  ForceFb_Bump(car(0));
  EXPECT_TRUE(jolt()->sends.empty());
  gCars[0].body.clearance = 0;
  ForceFb_CarTask(car(0));
  EXPECT_EQ(ForceFb_Active(car(0)), 1);
  // The clock has not moved since the dropped bump, so this also shows that a dropped report does
  // not start the waiting time.
  ForceFb_Bump(car(0));
  EXPECT_EQ(jolt()->sends.size(), 1u);
}

TEST_F(ForceFbTest, TheSpringFollowsTheBodyMotion) {
  race();  // car type 0: class shift 0
  // The cases must run in this order, because each offset is averaged with the one left by the
  // case before. In the last two rows a roll of -8 gives (0 + 8 x 128) / 2 = 512 and then (512 +
  // 1024) / 2 = 768. The column k is in percent, and m is the size of the y offset without its
  // sign.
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
    gCars[0].dyn.speed = mph(k.mph);
    gCars[0].body.surface = k.surface;
    gCars[0].bodyRoll = k.roll;
    gCars[0].bodyPitch = k.pitch;
    gCars[0].dyn.frontSkid = k.frontskid;
    ForceFb_Rumble(car(0));  // stores the surface
    ForceFb_Centring(car(0));
    ASSERT_EQ(centring()->sends.size(), 1u);
    plat::FfCondition c[2];
    conditionsof(centring()->desc, c);
    EXPECT_EQ(c[0].offset, k.xoffset) << k.mph << " " << k.surface;
    EXPECT_EQ(c[0].poscoefficient, 100 * k.k) << k.mph << " " << k.surface;
    EXPECT_EQ(c[0].negcoefficient, 100 * k.k);
    // A saturation has no sign, so a reversed spring keeps its negative coefficient but gets the
    // absolute value here: k = -90 gives -9000 and 9000.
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
  gCars[0].dyn.speed = mph(35);
  gCars[0].body.surface = 4;
  ForceFb_CarTask(car(0));
  // Drops the entries of the task above, so the comparison covers exactly the next three calls. In
  // the expected log, effects 1 and 2 are the rumble and the spring that the task started.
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
  // Once the device is closed, the same calls and even the car task must leave the log empty.
  ForceFb_Close();
  fake.clearlog();
  ForceFb_Pause();
  ForceFb_ActuatorsOn();
  ForceFb_CarTask(car(0));
  EXPECT_TRUE(fake.log.empty());
}

}  // namespace
