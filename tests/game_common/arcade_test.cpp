// The arcade handling model: steering targets, slide states, the wheel-speed
// engine and the horn boost on a car with no track under it (values worked
// out by hand from the race car of the car-data builder: steerLock 466033,
// redline 7000, top speed 60), then scripted drives on a track.
#include "game/common/arcade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/common/ai.h"
#include "game/common/aispeeds.h"
#include "game/common/colrdr.h"
#include "game/common/cars.h"
#include "game/common/carspecs.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/simmodel.h"
#include "lib/sys/mem.h"
#include "lib/sys/udff.h"
#include "tests/game_common/bodyworld.h"
#include "tests/game_common/carrace.h"
#include "tools/lib/cardata.h"

namespace {

using bodyworld::F;
constexpr Fixed kOne = kFixOne;

// An arcade human car on level identity frames.
struct ArcadeCar {
  ArcadeCar() {
    if (!lowmemadr) initmemmanlimit(2000, 64 << 20);
    GameSetup_gData = GameSetup{};
    GameSetup_gData.STYLE = GameSetup_kArcadeStyle;
    Race_CountdownDone = 1;
    Race_Tick = 1000;
    carrace::levelHumanCar(car, specs, setup, cardata::raceCarSpec(60 * kOne), 0, GameSetup_kArcadeStyle);
    car.humanIndex = 0;
    car.body.clearance = kOne;
    car.dyn.gear = car.dyn.gearRequest = car.dyn.prevGear = 2;
    Physics_gSim = Physics_SimShared{};
    Physics_gArcade = Physics_ArcadeShared{};
  }
  void pedals(int32_t gas, int32_t brake, int32_t steer) {
    car.dyn.gas = car.dyn.gasInput = uint8_t(gas);
    car.dyn.brake = car.dyn.brakeInput = uint8_t(brake);
    car.dyn.steer = car.dyn.steerInput = steer;
    Physics_gSim.throttle = Physics_PedalFraction(gas);
    Physics_gSim.brakeFraction = brake ? Physics_PedalFraction(brake) : 0;
    Physics_gSim.steerFraction = Physics_SteerFraction(steer);
  }
  bodyworld::Saved saved;
  carObj car;
  carSpecs specs;
  GameSetupCar setup;
};

// ---- Whole model tick -----------------------------------------------------------------

TEST(ArcadeModel, TakesTheYawAndDriftTargetsAtOnce) {
  ArcadeCar m;
  ASSERT_EQ(m.specs.steerLock, 466033);
  m.pedals(0, 0, 40);
  m.car.body.velocity = {kOne, 0, 15 * kOne};
  m.car.body.angularVelocity = {0, F(0.3), 0};
  Physics_ArcadeModel(&m.car);
  // 40 x ((466033 / 64) / 128) = 40 x 56.
  EXPECT_EQ(m.car.dyn.steerOut, 2240);
  EXPECT_EQ(m.car.body.angularVelocity.y, 2240);
  // No slide: the side speed of 1 m/s is gone in one tick.
  EXPECT_EQ(m.car.dyn.slideState, 0);
  EXPECT_EQ(m.car.dyn.slipRatio, 0);
  EXPECT_EQ(m.car.body.velocity.x, 0);
  // Afterwards travelSpeed is max + min / 4 of the speeds it started with.
  EXPECT_EQ(m.car.dyn.travelSpeed, 15 * kOne + kOne / 4);
}

TEST(ArcadeModel, NeutralLosesHalfAPercentBelowTwentyMetresPerSecond) {
  // Besides the scaling, the wheels lose 100 rpm / 32 a tick of the 70 m/s
  // neutral range (about 0.03 m/s) plus the rounding of the wheel-speed
  // conversions (about 0.15 percent): 0.02 to 0.1 m/s in all, well apart
  // from the half percent.
  struct {
    Fixed v0;
    bool scaled;
  } const cases[] = {{5 * kOne, true}, {10 * kOne, true}, {F(19.5), true}, {F(20.5), false}, {30 * kOne, false}};
  for (const auto& c : cases) {
    ArcadeCar m;
    m.car.dyn.gear = m.car.dyn.gearRequest = m.car.dyn.prevGear = 1;
    m.pedals(0, 0, 0);
    m.car.body.velocity = {0, 0, c.v0};
    Physics_ArcadeModel(&m.car);
    const Fixed f = c.scaled ? 0xFEB8 : kOne;
    EXPECT_LE(m.car.body.velocity.z, fixmul(c.v0 - F(0.02), f)) << c.v0;
    EXPECT_GE(m.car.body.velocity.z, fixmul(c.v0 - F(0.1), f)) << c.v0;
  }
}

TEST(ArcadeModel, WrongWayStopsTheAutoSteer) {
  // Car 0 with the auto-steer option: it sets the lane target (here the
  // steering bias, 62 x 10.0 / 124 = 5.0) only while not going the wrong way.
  struct {
    int32_t backward;
    bool reversed;  // facing and moving against slice order
    int32_t count1, count2;
    Fixed lane;
  } const cases[] = {
      {0, false, 0, 0, 5 * kOne},
      {0, true, 1, 2, 123},
      {1, false, 1, 2, 123},
      {1, true, 0, 0, -5 * kOne},
  };
  for (const auto& c : cases) {
    ArcadeCar m;
    GameSetup_gData.SGGE = 0x10;
    GameSetup_gData.BACKWARD = c.backward;
    m.car.carIndex = 0;
    m.pedals(100, 0, 62);
    if (c.reversed) {
      fixmatroty(m.car.body.contactFrame, 0x8000);
      fixmatroty(m.car.body.orientation, 0x8000);
    }
    m.car.body.velocity = {0, 0, c.reversed ? -10 * kOne : 10 * kOne};
    m.car.dyn.laneTarget = 123;
    // The car update keeps the count before the model reads it.
    Physics_WrongWayUpdate(&m.car);
    Physics_ArcadeModel(&m.car);
    EXPECT_EQ(m.car.wrongWayCount, c.count1) << c.backward << c.reversed;
    EXPECT_EQ(m.car.dyn.laneTarget, c.lane) << c.backward << c.reversed;
    Physics_WrongWayUpdate(&m.car);
    EXPECT_EQ(m.car.wrongWayCount, c.count2) << c.backward << c.reversed;
  }
}

TEST(ArcadeModel, HornBoostLastsNineTicksAndRechargesIn128) {
  ArcadeCar m;
  CarDynamics& d = m.car.dyn;
  d.boostReady = 1;
  d.horn = 1;
  Physics_ArcadeBoost(&m.car);  // fired: no push yet
  EXPECT_EQ(d.boostReady, 0);
  EXPECT_EQ(d.boostTicks, 1);
  EXPECT_EQ(m.car.body.velocity.z, 0);
  d.horn = 1;  // held: nothing new while it recharges
  int32_t pushes = 0, readyAt = -1;
  for (int32_t t = 1; t <= 140; ++t) {
    const Fixed before = m.car.body.velocity.z;
    Physics_ArcadeBoost(&m.car);
    if (m.car.body.velocity.z != before) ++pushes;
    if (readyAt < 0 && d.boostReady) readyAt = t;
    if (readyAt > 0) break;
  }
  EXPECT_EQ(pushes, 9);
  EXPECT_EQ(m.car.body.velocity.z, 18 * kOne);
  EXPECT_EQ(readyAt, 128);
  EXPECT_EQ(d.boostTicks, 0);

  // In the air the boost pushes nothing.
  ArcadeCar air;
  air.car.body.airTicks = 3;
  air.car.dyn.boostTicks = 2;
  Physics_ArcadeBoost(&air.car);
  EXPECT_EQ(air.car.body.velocity.z, 0);
  EXPECT_EQ(air.car.dyn.boostTicks, 3);
}

// ---- Steering ---------------------------------------------------------------------------

TEST(ArcadeSteer, SteeringTargetByState) {
  // a = 466033 / 64 = 7281 raw; the target is steer x (a / 128).
  struct {
    const char* what;
    Fixed speed;
    int32_t gas, steer, skidAxles;
    Fixed forward;  // localForce.z: minus the forward speed
    Fixed want;
    Fixed speedAfter;
  } const cases[] = {
      {"between 5 and 20 m/s", 15 * kOne, 0, 127, 0, 0, 127 * 56, 15 * kOne},
      // a x (3.0 x 0.2): 4369 raw, / 128 = 34.
      {"slow", 3 * kOne, 0, 127, 0, 0, 127 * 34, 3 * kOne},
      {"slow backwards", -3 * kOne, 0, 127, 0, 0, -127 * 34, -3 * kOne},
      // a / (1.0 + 30 x 0.004): 6501 raw, / 128 = 50; with gas 0.002: 6869, 53.
      {"fast, gas up", 30 * kOne, 0, 127, 0, 0, 127 * 50, 30 * kOne},
      {"fast, gas down", 30 * kOne, 200, 127, 0, 0, 127 * 53, 30 * kOne},
      // A skidding front axle: a / 4 = 1820, / 128 = 14.
      {"front skids", 15 * kOne, 0, 127, 1, 0, 127 * 14, 15 * kOne},
      {"both skid", 15 * kOne, 0, 127, 3, 0, 127 * 14, 15 * kOne},
      {"rear skids", 15 * kOne, 0, 127, 2, 0, 127 * 56, 15 * kOne},
      // Pivot at a standstill: steer x 256 and the forward speed zeroed.
      {"pivot", kOne / 2, 60, 40, 0, -kOne / 2, 40 * 256, 0},
      {"pivot back", kOne / 2, 60, 40, 0, kOne / 2, -40 * 256, 0},
      // Gas 50 is not enough: a x (0.5 x 0.2) = 728, / 128 = 5.
      {"no pivot", kOne / 2, 50, 40, 0, -kOne / 2, 40 * 5, kOne / 2},
  };
  for (const auto& c : cases) {
    ArcadeCar m;
    m.pedals(c.gas, 0, c.steer);
    m.car.dyn.speed = c.speed;
    m.car.dyn.skidAxles = c.skidAxles;
    m.car.dyn.localForce = {0, 0, c.forward};
    Physics_ArcadeSteer(&m.car);
    EXPECT_EQ(m.car.dyn.steerOut, c.want) << c.what;
    EXPECT_EQ(m.car.dyn.frontGripUse, c.want) << c.what;
    EXPECT_EQ(m.car.dyn.speed, c.speedAfter) << c.what;
  }
}

TEST(ArcadeSteer, KickSlideSteeredAgainstAddsNothing) {
  // sg = a x 0.75 = 5461; kick gain 0.6: 3277; along the slide x steering
  // fraction 61/128: 1562; the rate limit 0x51E from the last target holds it.
  struct {
    int32_t steer;
    Fixed previous;
    Fixed want;
  } const cases[] = {
      {60, 60 * 56, 60 * 56 + 0x51E},         // along: + min(1562, limit)
      {-60, -60 * 56, -60 * 56},              // against: nothing added
      {-60, -60 * 56 + 1000, -60 * 56 + 1000 - 0x51E / 2},  // and the limit halved
  };
  for (const auto& c : cases) {
    ArcadeCar m;
    m.pedals(255, 0, c.steer);
    m.car.dyn.speed = 15 * kOne;
    m.car.dyn.slideState = Physics_kSlideKick;
    m.car.dyn.steerOut = c.previous;
    Physics_ArcadeSteer(&m.car);
    EXPECT_EQ(m.car.dyn.steerOut, c.want) << c.steer << " from " << c.previous;
  }
  // With a limit wide enough the along case shows the whole addition.
  ArcadeCar m;
  m.pedals(255, 0, 60);
  m.car.dyn.speed = 15 * kOne;
  m.car.dyn.slideState = Physics_kSlideKick;
  m.car.dyn.steerOut = 60 * 56 + 1000;
  Physics_ArcadeSteer(&m.car);
  EXPECT_EQ(m.car.dyn.steerOut, 60 * 56 + 1562);
}

TEST(ArcadeSteer, AutoSteerHandsOverOffTheLaneOrRollingBack) {
  // Without a track the lane offset is 0, so the target is the steering bias
  // (0 here) and "off" is the car's road offset.
  struct {
    Fixed offset, speed;
    bool handsOver;
  } const cases[] = {
      {F(3.49), 10 * kOne, false},
      {F(3.51), 10 * kOne, true},
      {-F(3.51), 10 * kOne, true},
      {0, -kOne, true},
  };
  for (const auto& c : cases) {
    ArcadeCar m;
    m.pedals(0, 0, 0);
    m.car.roadOffset = c.offset;
    m.car.dyn.speed = c.speed;
    m.car.dyn.frontGripLoad = 99;
    Physics_AutoSteer(&m.car);
    // Only the normal steering writes the steering demand.
    EXPECT_EQ(m.car.dyn.frontGripLoad, c.handsOver ? 0 : 99) << c.offset;
    // Auto: r = -(off whole) = -3, times (7281 x (10 x 0.1)) / 128 = 56.
    EXPECT_EQ(m.car.dyn.steerOut, c.handsOver ? 0 : -3 * 56) << c.offset;
  }
}

TEST(ArcadeSteer, LaneOffsetFollowsTheDrivingSide) {
  // Lanes 0x23: 2 left of 8 half units, 3 right of 6.
  TrackSlice slice{};
  slice.lanes = 0x23;
  slice.leftLaneWidth = 8;
  slice.rightLaneWidth = 6;
  TrackSlice* const savedSlices = gTrackSlices;
  const int32_t savedCount = gNumTrackSlices;
  const Fixed savedSide = AI_gTrackValues[AI_kDrivingSide];
  gTrackSlices = &slice;
  gNumTrackSlices = 1;
  struct {
    Fixed side, want;
  } const cases[] = {
      {1, (3 * 6 * 0x8000) >> 1},   // 4.5 m right
      {0, -(2 * 8 * 0x8000) / 2},   // 4.0 m left
      {-1, -(2 * 8 * 0x8000) / 2},
  };
  for (const auto& c : cases) {
    ArcadeCar m;
    AI_gTrackValues[AI_kDrivingSide] = c.side;
    EXPECT_EQ(Physics_LaneOffset(&m.car), c.want) << c.side;
  }
  gTrackSlices = savedSlices;
  gNumTrackSlices = savedCount;
  AI_gTrackValues[AI_kDrivingSide] = savedSide;
}

// ---- Slides -------------------------------------------------------------------------------

TEST(ArcadeSlide, SpinCheck) {
  // w = (travelSpeed whole)^2 x (steerOut / 512) - spinThreshold (2.0):
  // 40 m/s at 1 turn/s gives 204800 - 131072, v = 1.0 - w < 0.5: a spin with
  // both axles skidding; 30 m/s gives w < 0: none.
  struct {
    Fixed travel;
    int32_t gas;
    int32_t state;
    Fixed front, rear;
  } const cases[] = {
      {40 * kOne, 0, Physics_kSlideSpin, 0x3333, 0x3333},
      {40 * kOne, 63, Physics_kSlideSpin, 0x3333, 0x3333},
      {40 * kOne, 64, 0, 0, 0},  // gas on: no spin
      {30 * kOne, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ArcadeCar m;
    m.pedals(c.gas, 0, 0);
    m.car.dyn.travelSpeed = c.travel;
    m.car.dyn.steerOut = kOne;
    m.car.dyn.frontGripLoad = 1000;
    Physics_ArcadeSlide(&m.car);
    EXPECT_EQ(m.car.dyn.slideState, c.state) << c.travel << " gas " << c.gas;
    EXPECT_EQ(m.car.dyn.frontSkid, c.front) << c.travel << " gas " << c.gas;
    EXPECT_EQ(m.car.dyn.rearSkid, c.rear) << c.travel << " gas " << c.gas;
    EXPECT_EQ(m.car.dyn.frontGripLoad, c.state == Physics_kSlideSpin ? 500 : 1000);
  }
}

TEST(ArcadeSlide, PowerSlideHoldAndDrift) {
  // travelSpeed 20, rpm 5000, full throttle, grip class 0; power slide drift
  // rate 0.3 (x3 when held on grip), drift gain 3.0, slideYawGain 1.0.
  struct {
    const char* what;
    int32_t state;
    Fixed steerOut, previous;
    int32_t wantState;
    Fixed wantSteer, wantDrift;
  } const cases[] = {
      // Held (steerOut within 0x51E on the slide's side): the yaw target is
      // forced to 0, the drift moves 0.9 toward 0.
      {"held", 3, 0x400, -2 * kOne, 3, 0, -2 * kOne + 3 * 0x4CCC},
      {"held left", -3, -0x400, 2 * kOne, -3, 0, 2 * kOne - 3 * 0x4CCC},
      // The drift back on the slide's side ends it.
      {"back", 3, 0x400, 0, 0, 0x400, 0},
      {"back left", -3, -0x400, 0, 0, -0x400, 0},
      // Steering out of the band: not held; l = -(3.0 x 0x600) x 20 = -1.41,
      // the drift moves 0.3 toward it.
      {"steered", 3, 0x600, -2 * kOne, 3, 0x600, -2 * kOne + 0x4CCC},
      // From no drift: -(3.0 x 0x2000) x 20 = -7.5, limited to -0.3.
      {"drift limit", 3, 0x2000, 0, 3, 0x2000, -0x4CCC},
  };
  for (const auto& c : cases) {
    ArcadeCar m;
    m.pedals(255, 0, 0);
    m.car.dyn.slideState = c.state;
    m.car.dyn.travelSpeed = 20 * kOne;
    m.car.dyn.speed = 20 * kOne;
    m.car.dyn.rpm = 5000;
    m.car.dyn.steerOut = c.steerOut;
    m.car.dyn.slipRatio = c.previous;
    Physics_ArcadeSlide(&m.car);
    EXPECT_EQ(m.car.dyn.slideState, c.wantState) << c.what;
    EXPECT_EQ(m.car.dyn.steerOut, c.wantSteer) << c.what;
    EXPECT_EQ(m.car.dyn.slipRatio, c.wantDrift) << c.what;
  }
}

TEST(ArcadeSlide, PowerSlideEndsBelowFifteenMetresPerSecondOr3000Rpm) {
  struct {
    Fixed travel;
    int32_t rpm, want;
  } const cases[] = {{14 * kOne, 5000, 0}, {20 * kOne, 2999, 0}, {20 * kOne, 3000, 3}, {15 * kOne, 3000, 3}};
  for (const auto& c : cases) {
    ArcadeCar m;
    m.pedals(255, 0, 0);
    m.car.dyn.slideState = 3;
    m.car.dyn.travelSpeed = c.travel;
    m.car.dyn.speed = c.travel;
    m.car.dyn.rpm = c.rpm;
    m.car.dyn.steerOut = 0x2000;
    Physics_ArcadeSlide(&m.car);
    EXPECT_EQ(m.car.dyn.slideState, c.want) << c.travel << " " << c.rpm;
  }
}

TEST(ArcadeSlide, AWallHitEndsTheSlideButNotAPositiveWheelspin) {
  struct {
    int32_t state, want;
  } const cases[] = {{2, 0}, {-2, 0}, {3, 0}, {4, 0}, {-4, 0}, {1, 1}, {-1, 0}};
  for (const auto& c : cases) {
    ArcadeCar m;
    m.pedals(255, 0, 0);
    m.car.dyn.slideState = c.state;
    m.car.dyn.travelSpeed = 20 * kOne;
    m.car.dyn.speed = 20 * kOne;
    m.car.dyn.rpm = 5000;
    m.car.dyn.steerOut = 0x2000;
    m.car.dyn.slipRatio = -kOne;
    m.car.dyn.wallSide = 1;
    Physics_ArcadeSlide(&m.car);
    EXPECT_EQ(m.car.dyn.slideState, c.want) << c.state;
    EXPECT_EQ(m.car.dyn.slipRatio, 0) << c.state;
  }
}

// ---- Engine -------------------------------------------------------------------------------

TEST(ArcadeEngine, SlidesFromTheDrivetrain) {
  // Fourth gear (position 5) reaches 7000 rpm at 39 m/s; at 40 m/s the engine
  // is past the redline: engine braking, and a power slide when the steering
  // passes k x 64 = 64.
  for (int32_t steer : {0, 64, 65, -127}) {
    ArcadeCar m;
    m.car.dyn.gear = m.car.dyn.gearRequest = m.car.dyn.prevGear = 5;
    m.pedals(255, 0, steer);
    m.car.dyn.rpm = 7100;
    m.car.dyn.speed = m.car.dyn.travelSpeed = 40 * kOne;
    Physics_ArcadeEngine(&m.car);
    EXPECT_EQ(m.car.dyn.slideState, steer > 64 ? 3 : (steer < -64 ? -3 : 0)) << steer;
    EXPECT_LT(m.car.dyn.travelSpeed, 40 * kOne) << steer;
    EXPECT_GT(m.car.dyn.travelSpeed, 39 * kOne) << steer;
  }

  // Rolling forwards in reverse above 10 m/s: the wheels drag (brake 255)
  // and the car goes into a lock slide toward the steering.
  for (int32_t steer : {30, -30, 10}) {
    ArcadeCar m;
    m.car.dyn.gear = m.car.dyn.gearRequest = m.car.dyn.prevGear = 0;
    m.pedals(0, 0, steer);
    m.car.dyn.speed = m.car.dyn.travelSpeed = 12 * kOne;
    Physics_ArcadeEngine(&m.car);
    EXPECT_EQ(m.car.dyn.brake, 255) << steer;
    EXPECT_EQ(Physics_gSim.brakeFraction, kOne) << steer;
    EXPECT_EQ(m.car.dyn.slideState, steer > 16 ? 4 : (steer < -16 ? -4 : 0)) << steer;
  }

  // Clutch drop in first at a standstill: wheelspin, full rear skid and
  // rpm - (k x (0 + 10)) / 65536.
  ArcadeCar m;
  m.pedals(255, 0, 0);
  m.car.dyn.rpm = 5000;
  Physics_ArcadeEngine(&m.car);
  EXPECT_EQ(m.car.dyn.slideState, 1);
  EXPECT_EQ(m.car.dyn.rearSkid, 40 * kOne);
  EXPECT_EQ(m.car.dyn.rpm, 4990);
}

TEST(ArcadeEngine, BrakingNeverReversesTheCar) {
  for (int32_t gear : {2, 0}) {
    ArcadeCar m;
    m.car.dyn.gear = m.car.dyn.gearRequest = m.car.dyn.prevGear = uint8_t(gear);
    m.pedals(0, 255, 0);
    const Fixed v = gear == 2 ? F(0.3) : -F(0.3);
    m.car.dyn.speed = m.car.dyn.travelSpeed = v;
    Physics_ArcadeEngine(&m.car);
    EXPECT_EQ(m.car.dyn.travelSpeed, 0) << gear;
  }
}

TEST(ArcadeLanding, PowerSlideAtTheRacingSpeed) {
  // Racer speed 40 on slices 0 and 1: (40 x 0.9) x 60 / 104 = 20.77 m/s.
  uint8_t table[4] = {40, 0, 40, 0};
  uint8_t* const savedTable = AI_RacerSpeeds;
  const int32_t savedSize = AI_gRacerSpeedsSize;
  AI_RacerSpeeds = table;
  AI_gRacerSpeedsSize = 4;
  struct {
    Fixed speed, steerOut;
    int32_t state, want;
  } const cases[] = {
      {21 * kOne, 0x600, 0, 3},  {21 * kOne, -0x600, 0, -3}, {21 * kOne, 0x400, 0, 0},
      {F(20.5), 0x600, 0, 0},    {21 * kOne, 0x600, 3, 0},  // on the flat a power slide ends
  };
  for (const auto& c : cases) {
    ArcadeCar m;
    GameSetup_gData.WILDARCADE = 1;
    m.car.dyn.speed = c.speed;
    m.car.dyn.steerOut = c.steerOut;
    m.car.dyn.slideState = c.state;
    Physics_ArcadeLanding(&m.car);
    EXPECT_EQ(m.car.dyn.slideState, c.want) << c.speed << " " << c.steerOut;
  }
  AI_RacerSpeeds = savedTable;
  AI_gRacerSpeedsSize = savedSize;
}

// ---- Drives on a track --------------------------------------------------------------------

using carrace::drive;
using carrace::frame;
using carrace::Race;
using carrace::script;

uint64_t arcadeHash(const carObj* c) {
  uint64_t h = carrace::stateHash(c);
  for (int32_t v : {c->dyn.steerOut, c->dyn.slipRatio, c->dyn.travelSpeed, c->wrongWayCount, c->dyn.boostTicks,
                    c->dyn.laneTarget, c->dyn.skidAxles}) {
    h ^= uint32_t(v);
    h *= 1099511628211ull;
  }
  return h;
}

TEST(ArcadeDrive, AcceleratesSteersAndSlidesIntoACorner) {
  bodyworld::Saved saved;
  Race r(carrace::oval600(), {carrace::CarSetup{}}, GameSetup_kArcadeStyle);
  carObj* c = r.car(0);
  // Hold the line to 40 m/s; in the first turn brake and steer hard.
  script() = [](carObj* car, int32_t) {
    const int32_t s = car->body.tracker.slice;
    if (s >= 160 && s < 220) return frame(255, 120, 127);
    return drive(car, 0, 40 * kOne);
  };
  Fixed top = 0;
  int32_t slid = 0, drifted = 0, yawed = 0, gear = 0;
  for (int32_t i = 0; i < 64 * 30 && c->body.tracker.slice < 220; ++i) {
    r.tick();
    if (c->dyn.speed > top) top = c->dyn.speed;
    if (c->dyn.gear > gear) gear = c->dyn.gear;
    if (c->body.tracker.slice >= 160) {
      if (std::abs(c->dyn.slideState) == Physics_kSlidePower) ++slid;
      if (c->dyn.slipRatio != 0) ++drifted;
      if (c->body.angularVelocity.y > 0) ++yawed;
    }
    if (c->body.tracker.slice < 160) {
      ASSERT_EQ(c->wrongWayCount, 0) << i;
    }
  }
  EXPECT_GT(top, 30 * kOne);
  EXPECT_GT(gear, 3);
  EXPECT_GT(slid, 0);
  EXPECT_GT(drifted, 0);
  EXPECT_GT(yawed, 0);
}

TEST(ArcadeDrive, TwoRunsOfTheSameInputsAreBitIdentical) {
  struct {
    int32_t slides = 0, drift = 0, boost = 0, wrongWay = 0;
  } seen;
  auto run = [&seen] {
    bodyworld::Saved saved;
    std::vector<uint64_t> hashes;
    Race r(carrace::oval600(), {carrace::CarSetup{}, carrace::CarSetup{3, GameSetup_kHuman, 0}},
           GameSetup_kArcadeStyle, [] {
             GameSetup_gData.SGGE = 0x10;  // auto-steer and horn boost for car 0
           });
    script() = [](carObj* car, int32_t t) {
      if (car->carIndex == 1) {
        InputFrame f = drive(car, 2 * kOne, 45 * kOne);
        if (car->dyn.gear < 2 || (car->dyn.rpm > 6600 && (t & 15) == 0)) f.buttons = Input_kShiftUp;
        if ((t / 256) % 4 == 3) f.steer = int8_t(t & 64 ? 127 : -127);
        return f;
      }
      InputFrame f = frame(255, (t / 512) % 3 == 2 ? 200 : 0, (t / 128) % 2 ? 90 : -90);
      if ((t & 511) == 100) f.buttons = Input_kHorn;
      return f;
    };
    for (int32_t i = 0; i < 64 * 40; ++i) {
      r.tick();
      hashes.push_back(arcadeHash(r.car(0)) ^ (arcadeHash(r.car(1)) << 1));
      for (int32_t k = 0; k < 2; ++k) {
        const CarDynamics& d = r.car(k)->dyn;
        if (d.slideState != 0) ++seen.slides;
        if (d.slipRatio != 0) ++seen.drift;
        if (d.boostTicks > 0) ++seen.boost;
        if (r.car(k)->wrongWayCount > 0) ++seen.wrongWay;
      }
    }
    return hashes;
  };
  ASSERT_NO_FATAL_FAILURE(carrace::expectRepeatable(run));
  // The runs went through slides, drift and the horn boost.
  EXPECT_GT(seen.slides, 0);
  EXPECT_GT(seen.drift, 0);
  EXPECT_GT(seen.boost, 0);
}

}  // namespace
