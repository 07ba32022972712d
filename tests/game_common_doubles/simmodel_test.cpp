// Controls, engine, gearbox and the simulation handling model: the stated
// thresholds on a car with no track under it, then whole drives on a track
// with the car made from the built archive.
#include "game/common/simmodel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/common/cars.h"
#include "game/common/carspecs.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "lib/sys/mem.h"
#include "lib/sys/udff.h"
#include "tests/game_common/bodyworld.h"
#include "tests/game_common/carrace.h"
#include "tests/game_common_doubles/doubles.h"
#include "tools/lib/cardata.h"

namespace {

using bodyworld::F;
constexpr Fixed kOne = kFixOne;

// A car with the record of a spec entry, derived for a human driver, on a
// level contact frame; nothing of a track.
struct ModelCar {
  explicit ModelCar(const cardata::CarSpec& cs = cardata::raceCarSpec(60 * kOne), int32_t transmission = 1) {
    if (!lowmemadr) initmemmanlimit(2000, 64 << 20);
    GameSetup_gData = GameSetup{};
    Race_CountdownDone = 1;
    Race_Tick = 1000;
    carrace::levelHumanCar(car, specs, setup, cs, transmission, 0);
    car.dyn.gear = car.dyn.gearRequest = car.dyn.prevGear = 1;
  }
  bodyworld::Saved saved;
  carObj car;
  carSpecs specs;
  GameSetupCar setup;
};

// ---- Controls ---------------------------------------------------------------------------

TEST(SimControls, PedalAndSteeringFractions) {
  struct {
    int32_t pedal;
    Fixed want;
  } const pedals[] = {{0, 264}, {123, 0x8000}, {246, 0xFEF7}, {247, kOne}, {255, kOne}};
  // (v + 1) / 248 in 16.16, truncated: 65536 / 248 = 264.26, 247 x 65536 / 248 = 65271.7.
  for (const auto& c : pedals) EXPECT_EQ(Physics_PedalFraction(c.pedal), c.want) << c.pedal;
  struct {
    int32_t steer;
    Fixed want;
  } const steers[] = {{127, kOne}, {63, kOne / 2}, {-1, 0}, {-65, kOne / 2}, {-128, 0xFE00}};
  for (const auto& c : steers) EXPECT_EQ(Physics_SteerFraction(c.steer), c.want) << c.steer;
}

TEST(SimControls, AutomaticIsHeldInDriveUntilTick572) {
  ModelCar m;
  CarDynamics& d = m.car.dyn;
  for (int32_t tick : {512, 571}) {
    Race_Tick = tick;
    d.gear = 2;
    d.gearRequest = 0;  // the player asks for reverse
    Physics_Controls(&m.car);
    EXPECT_EQ(d.gear, 2) << tick;
    EXPECT_EQ(d.gearRequest, 2) << tick;
  }
  Race_Tick = 572;
  d.gearRequest = 0;
  Physics_Controls(&m.car);
  EXPECT_EQ(d.gear, 0);
  EXPECT_EQ(d.prevGear, 2);
  EXPECT_EQ(d.shiftTimer, m.specs.shiftTicks);
}

TEST(SimControls, AManualRequestOutsideTheBoxIsNoShift) {
  ModelCar m(cardata::raceCarSpec(60 * kOne), 0);
  CarDynamics& d = m.car.dyn;
  for (int32_t request : {int32_t(m.specs.gearCount), CarSpecs_kMaxGears, 255}) {
    SCOPED_TRACE(request);
    doubles::clear();
    d.gear = d.prevGear = 3;
    d.shiftTimer = 0;
    d.gearRequest = uint8_t(request);
    Physics_Controls(&m.car);
    EXPECT_EQ(d.gear, 3);
    EXPECT_EQ(d.prevGear, 3);
    EXPECT_EQ(d.shiftTimer, 0);
    EXPECT_TRUE(doubles::gearSounds().empty());
  }
}

TEST(SimControls, ManualGearChangeAndRamps) {
  ModelCar m(cardata::raceCarSpec(60 * kOne), 0);
  CarDynamics& d = m.car.dyn;
  d.gear = 3;
  d.gearRequest = 4;
  Physics_Controls(&m.car);
  EXPECT_EQ(d.gear, 4);
  EXPECT_EQ(d.prevGear, 3);
  EXPECT_EQ(d.shiftTimer, 6);
  Physics_Controls(&m.car);
  EXPECT_EQ(d.shiftTimer, 5);

  // Gas ramps 24 a tick, or 16 with RampGas; the brake follows at once
  // without RampBrake.
  d.gasInput = 200;
  d.brakeInput = 100;
  Physics_Controls(&m.car);
  EXPECT_EQ(d.gas, 24);
  EXPECT_EQ(d.brake, 100);
  m.setup.RampGas = 1;
  Physics_Controls(&m.car);
  EXPECT_EQ(d.gas, 40);

  // Steering: toward the input by steerRate, back toward the centre by
  // steerReturn when the input is on the other side.
  m.setup.RampSteering = 1;
  d.steer = 0;
  d.steerInput = 100;
  Physics_Controls(&m.car);
  EXPECT_EQ(d.steer, m.specs.steerRate);
  d.steer = 50;
  d.steerInput = -100;
  Physics_Controls(&m.car);
  EXPECT_EQ(d.steer, 50 - m.specs.steerReturn);

  // Before the start the brake is held; a finished car gets no gas and full brake.
  Race_CountdownDone = 0;
  d.brakeInput = 0;
  Physics_Controls(&m.car);
  EXPECT_EQ(d.brake, 255);
  Race_CountdownDone = 1;
  m.car.status = 2;
  d.gasInput = 255;
  d.steerInput = 80;
  Physics_Controls(&m.car);
  EXPECT_EQ(d.gas, 0);
  EXPECT_EQ(d.brake, 255);
  EXPECT_EQ(d.steer, 0);
  EXPECT_EQ(Physics_gSim.throttle, 264);
}

// ---- Engine -----------------------------------------------------------------------------

TEST(SimEngine, NeutralRevsUp500AndFalls200) {
  ModelCar m;
  CarDynamics& d = m.car.dyn;
  d.gear = d.gearRequest = 1;
  d.gas = d.gasInput = 255;
  for (int32_t i = 1; i <= 16; ++i) {
    Physics_Controls(&m.car);
    Physics_Engine(&m.car);
    EXPECT_EQ(d.rpm, i * 500 < 7000 ? i * 500 : 7000) << i;
  }
  d.gas = d.gasInput = 0;
  for (int32_t i = 1; i <= 5; ++i) {
    Physics_Controls(&m.car);
    Physics_Engine(&m.car);
    EXPECT_EQ(d.rpm, 7000 - 200 * i) << i;
  }
}

TEST(SimEngine, OverRevLocksTheDrivenWheels) {
  cardata::CarSpec cs = cardata::raceCarSpec(60 * kOne);
  cs.redline = 6000;
  for (int32_t rpm : {9000, 9001}) {
    ModelCar m(cs);
    m.car.dyn.gear = 4;
    m.car.dyn.rpm = rpm;
    m.car.dyn.speed = 30 * kOne;
    Physics_Engine(&m.car);
    EXPECT_EQ(m.car.dyn.wheelLock, rpm > 9000 ? 1 : 0) << rpm;
  }
}

TEST(SimEngine, RollingBackInFirstSlipsTheClutch) {
  ModelCar m;
  CarDynamics& d = m.car.dyn;
  d.gear = 2;
  d.gas = 65;
  d.speed = -F(0.2);
  d.travelSpeed = -F(0.2);
  Physics_gSim.throttle = Physics_PedalFraction(65);
  Physics_Engine(&m.car);
  EXPECT_EQ(d.slideState, 1);
  d.gas = 64;
  Physics_Engine(&m.car);
  EXPECT_EQ(d.slideState, 0);
}

TEST(SimEngine, AutomaticShiftThresholds) {
  // Gears of the 60 m/s car reach 7000 rpm at 12.6, 21.3, 30, 39, 48.6 and
  // 61.8 m/s; speeds are kept well away from every threshold.
  struct {
    int32_t gear;
    Fixed throttle;
    Fixed speed;
    int32_t want;
  } const cases[] = {
      {2, kOne, F(12.0), 3},      // 6667 rpm > 6500: up
      {2, kOne, F(11.0), 2},      // 6111: nothing below first
      {5, kOne, F(15.0), 3},      // second gear at 4930 < 5500: two down
      {5, kOne, F(25.0), 5},      // third at 5833: stays
      {5, kOne / 2, F(25.0), 5},  // part throttle, third at 5833: stays
      {5, kOne / 2, F(20.0), 4},  // part throttle, third at 4667: one down
      {4, kOne / 2, F(31.0), 5},  // part throttle past the redline (7233): up
      {7, kOne, F(61.0), 7},      // top gear: nothing higher
      {1, kOne, F(30.0), 1},      // neutral: the gearbox does nothing
  };
  for (const auto& c : cases) {
    ModelCar m;
    m.car.dyn.gear = uint8_t(c.gear);
    m.car.dyn.travelSpeed = c.speed;
    Physics_gSim.throttle = c.throttle;
    Physics_AutoShift(&m.car);
    EXPECT_EQ(m.car.dyn.gear, c.want) << c.gear << " at " << c.speed / 65536.0;
    if (c.want != c.gear) {
      EXPECT_EQ(m.car.dyn.prevGear, c.gear);
    }
  }
}

// ---- Handling model ----------------------------------------------------------------------

TEST(SimModel, SlipRatioCountsAboveFiveMetresPerSecond) {
  for (Fixed speed : {F(4.9), F(5.1)}) {
    ModelCar m;
    m.car.dyn.holdTicks = 1;
    m.car.body.velocity = {speed / 10, 0, speed};
    Physics_SimModel(&m.car);
    EXPECT_EQ(m.car.dyn.slipRatio, speed > 5 * kOne ? fixdiv(speed / 10, speed) : 0);
  }
}

TEST(SimModel, NeutralCoastsOnePercentATick) {
  struct {
    Fixed speed;
    Fixed factor;
  } const cases[] = {{10 * kOne, 0xFD70}, {25 * kOne, 0xFF7C}};
  for (const auto& c : cases) {
    ModelCar m;
    m.car.body.velocity = {0, 0, c.speed};
    Physics_SimModel(&m.car);
    // Drag takes a little more than the factor: under 0.01 m/s a tick here.
    const Fixed scaled = fixmul(c.speed, c.factor);
    EXPECT_LE(m.car.body.velocity.z, scaled);
    EXPECT_GE(m.car.body.velocity.z, scaled - 655);
    EXPECT_EQ(m.car.body.velocity.x, 0);
  }
}

TEST(SimModel, BrakesStopTheCarWithoutPushingItBack) {
  ModelCar m;
  CarDynamics& d = m.car.dyn;
  d.gear = d.gearRequest = 2;
  d.brakeInput = 248;
  m.car.body.velocity = {0, 0, F(3.0)};
  for (int32_t i = 0; i < 200; ++i) {
    Physics_SimModel(&m.car);
    ASSERT_GE(m.car.body.velocity.z, 0) << i;
  }
  EXPECT_LT(m.car.body.velocity.z, F(0.01));
  // At rest the brake is limited to nothing.
  m.car.body.velocity = {0, 0, 0};
  for (int32_t i = 0; i < 10; ++i) Physics_SimModel(&m.car);
  EXPECT_EQ(m.car.body.velocity.z, 0);
  EXPECT_EQ(m.car.body.velocity.x, 0);
}

TEST(SimModel, SurfaceClassesAndTheLowGripOption) {
  EXPECT_EQ(Physics_SurfaceClass(2), 2);
  EXPECT_EQ(Physics_SurfaceClass(4), 1);
  EXPECT_EQ(Physics_SurfaceClass(19), 0);
  EXPECT_EQ(Physics_SurfaceClass(20), 0);  // past the table
  EXPECT_EQ(Physics_SurfaceClass(63), 0);
  ModelCar m;
  GameSetup_gData.SGGE = 0x8;
  m.car.body.surface = 2;
  m.car.body.velocity = {0, 0, 3 * kOne};
  Physics_SimModel(&m.car);
  EXPECT_EQ(m.car.dyn.surfaceClass, 9);
  EXPECT_EQ(Physics_gSim.surfaceGrip, 0x9999);
}

TEST(SimAxle, FrontForceReachesFourThirdsOfTheLoad) {
  ModelCar m;
  m.car.dyn.gear = 2;
  m.car.dyn.speed = 30 * kOne;
  Physics_gSim.frontGrip = kOne;
  Physics_gSim.gside = 0;
  Physics_Axle a{};
  a.front = 1;
  a.load = 6 * kOne;
  a.target = {30 * kOne, 0, -100 * kOne};  // a slip angle beyond 22.5 degrees
  Physics_AxleForces(&m.car, &a);
  // 16.0 x 6.0 x 1/12 (0x1555), rounded: 96 x 5461 raw.
  EXPECT_EQ(m.car.dyn.frontGripUse, 96 * 5461);
  EXPECT_EQ(m.car.dyn.frontGripLoad, 6 * kOne);
  // The friction circle then holds it under the load.
  EXPECT_LE(a.side, 6 * kOne);
  EXPECT_GT(a.side, 5 * kOne);

  Physics_Axle r{};
  r.load = 6 * kOne;
  r.target = {0, 0, -100 * kOne};
  Physics_gSim.rearGrip = kOne;
  Physics_AxleForces(&m.car, &r);
  EXPECT_EQ(r.side, 0);
}

TEST(SimAxle, LockedWheelsSlideOnlyForTheStatedTypes) {
  // Drive beyond the load under full brake below 40 m/s: type 12 slides,
  // type 9 keeps a normal axle with its drive clamped to the load.
  for (int32_t type : {12, 9}) {
    ModelCar m;
    m.setup.carType = type;
    m.car.dyn.gear = 3;
    m.car.dyn.brake = 240;
    m.car.dyn.speed = 20 * kOne;
    Physics_gSim.rearGrip = kOne;
    Physics_Axle a{};
    a.load = 4 * kOne;
    a.drive = -8 * kOne;
    a.target = {0, 0, -320 * kOne};
    Physics_AxleForces(&m.car, &a);
    if (type == 12) {
      EXPECT_EQ(m.car.dyn.skidAxles, 2);
      EXPECT_EQ(a.skid, 316 * kOne);  // demand 320 over a load of 4
    } else {
      EXPECT_EQ(m.car.dyn.skidAxles, 0);
      EXPECT_EQ(a.forward, -4 * kOne);
    }
  }
}

// ---- Whole drives on a track ---------------------------------------------------------------

using carrace::drive;
using carrace::frame;
using carrace::Race;
using carrace::script;

TEST(SimDrive, PullsAwayShiftsUpThenBrakesToAStopShiftingDown) {
  Race r(carrace::longLoop(), {carrace::CarSetup{}});
  carObj* c = r.car(0);
  const int32_t brakeAt = Race_kCountdownTicks + 64 * 30;
  script() = [&](carObj* car, int32_t t) { return t < brakeAt ? drive(car, -2 * kOne, 200 * kOne) : frame(0, 255); };
  std::vector<int32_t> gears;
  Fixed top = 0;
  while (Race_Tick < brakeAt) {
    r.tick();
    if (gears.empty() || gears.back() != c->dyn.gear) gears.push_back(c->dyn.gear);
    if (c->dyn.speed > top) top = c->dyn.speed;
  }
  // Through every forward gear in turn, never down while accelerating.
  EXPECT_EQ(gears, (std::vector<int32_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_GT(top, 60 * kOne);
  EXPECT_LE(c->dyn.rpm, 7000);

  std::vector<int32_t> down;
  int32_t stopped = -1;
  bool skidStarted = false, skidStopped = false;
  for (int32_t i = 0; i < 64 * 20; ++i) {
    r.tick();
    if (down.empty() || down.back() != c->dyn.gear) down.push_back(c->dyn.gear);
    for (int32_t e = 0; e < c->eventCount; ++e) {
      if (c->events[e][0] == Cars_kEventFrontSkid) skidStarted = true;
      if (c->events[e][0] == Cars_kEventFrontSkidStop) skidStopped = skidStarted;
    }
    ASSERT_GE(c->dyn.speed, -F(0.05)) << "rolled backwards at " << i;
    if (stopped < 0 && c->body.groundSpeed < F(0.05)) stopped = i;
  }
  ASSERT_GE(stopped, 0);
  EXPECT_LT(stopped, 64 * 10);  // from above 60 m/s in under ten seconds
  ASSERT_GE(down.size(), 3u);
  for (size_t i = 1; i < down.size(); ++i) EXPECT_LT(down[i], down[i - 1]);
  EXPECT_EQ(down.back(), 2);
  EXPECT_EQ(c->crashCount, 0);
  // Locked wheels under full brake: the skid sound starts and stops again.
  EXPECT_TRUE(skidStarted);
  EXPECT_TRUE(skidStopped);
}

TEST(SimDrive, ManualGearsFollowTheButtons) {
  doubles::clear();
  Race r(carrace::longLoop(), {carrace::CarSetup{12, GameSetup_kHuman, GameSetup_kManualTrans}});
  carObj* c = r.car(0);
  // Up one gear whenever the engine passes 6500 rpm; the shift button is
  // held for one frame.
  bool held = false;
  script() = [&](carObj* car, int32_t t) {
    InputFrame f = drive(car, -2 * kOne, 200 * kOne);
    if (t > Race_kCountdownTicks + 32 && car->dyn.gear < 2) f.buttons = Input_kShiftUp;
    else if (!held && car->dyn.rpm > 6500 && car->dyn.shiftTimer == 0) f.buttons = Input_kShiftUp;
    held = f.buttons != 0;
    return f;
  };
  std::vector<int32_t> gears;
  for (int32_t i = 0; i < 64 * 25; ++i) {
    r.tick();
    if (gears.empty() || gears.back() != c->dyn.gear) gears.push_back(c->dyn.gear);
  }
  EXPECT_EQ(gears, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  // One gear-change sound a shift, centred (one player).
  EXPECT_EQ(doubles::gearSounds(), std::vector<int32_t>(6, 0));
  EXPECT_GT(c->dyn.speed, 55 * kOne);
}

TEST(SimDrive, TopSpeedIsBoundedByTheSpec) {
  const Fixed top = cardata::nominalTopSpeed(12);
  {
    Race r(carrace::longLoop(), {carrace::CarSetup{}});
    carObj* c = r.car(0);
    script() = [](carObj* car, int32_t) { return drive(car, -2 * kOne, 500 * kOne); };
    Fixed best = 0;
    for (int32_t i = 0; i < 64 * 55; ++i) {
      r.tick();
      if (c->dyn.speed > best) best = c->dyn.speed;
    }
    EXPECT_LE(best, top);
    EXPECT_GE(best, fixmul(top, F(0.93)));
  }
  {
    // Pushed beyond it, the car falls back.
    Race r(carrace::longLoop(), {carrace::CarSetup{}});
    carObj* c = r.car(0);
    script() = [](carObj* car, int32_t) { return drive(car, -2 * kOne, 500 * kOne); };
    r.run(64 * 2);
    c->body.velocity.z = fixmul(top, F(1.15));
    c->dyn.gear = 7;
    r.run(64 * 15);
    EXPECT_LE(c->dyn.speed, fixmul(top, F(1.01)));
    EXPECT_EQ(c->dyn.gear, 7);
  }
}

TEST(SimDrive, TakesModerateCornersRoundALap) {
  Race r(carrace::oval600(), {carrace::CarSetup{}});
  carObj* c = r.car(0);
  script() = [](carObj* car, int32_t) { return drive(car, -2 * kOne, 28 * kOne); };
  Fixed widest = 0;
  int32_t turned = 0;
  for (int32_t i = 0; i < 64 * 95 && c->lapsDone == 0; ++i) {
    r.tick();
    if (i > 64 * 10) {
      const Fixed off = c->roadOffset < 0 ? -c->roadOffset : c->roadOffset;
      if (off > widest) widest = off;
      ASSERT_GT(c->dyn.speed, 20 * kOne) << i;
      ASSERT_EQ(c->dyn.wallSide, 0) << i;
    }
    if (c->body.tracker.slice > 150 && c->body.tracker.slice < 300) turned = 1;
  }
  EXPECT_EQ(turned, 1);
  EXPECT_EQ(c->lapsDone, 1);
  EXPECT_LT(widest, 6 * kOne);  // inside the 8 m half-width, clear of the walls
  EXPECT_EQ(c->crashCount, 0);
}

TEST(SimDrive, TwoRunsOfTheSameInputsAreBitIdentical) {
  auto run = [] {
    std::vector<uint64_t> hashes;
    Race r(carrace::oval600(), {carrace::CarSetup{}, carrace::CarSetup{3, GameSetup_kHuman, 0}});
    script() = [](carObj* car, int32_t t) {
      if (car->carIndex == 1) {
        InputFrame f = drive(car, 2 * kOne, 35 * kOne);
        if (car->dyn.gear < 2 || (car->dyn.rpm > 6600 && (t & 15) == 0)) f.buttons = Input_kShiftUp;
        return f;
      }
      // Hard corners and braking: slides and skids on the way.
      return (t / 512) % 3 == 2 ? frame(0, 255, 60) : drive(car, -3 * kOne, 40 * kOne);
    };
    for (int32_t i = 0; i < 64 * 40; ++i) {
      r.tick();
      hashes.push_back(carrace::stateHash(r.car(0)) ^ (carrace::stateHash(r.car(1)) << 1));
    }
    return hashes;
  };
  ASSERT_NO_FATAL_FAILURE(carrace::expectRepeatable(run));
}

}  // namespace

namespace {

// Who hears a gear change and from where: every car on one machine
// (split screen: the first player's car left, the second's right); in a
// linked race only the local car.
TEST(SimDrive, GearSoundIsHeardByTheMachineThatDrivesTheCar) {
  struct {
    int32_t commMode, localCar, carIndex, humanIndex;
    int heard;
    Fixed pan;
  } const cases[] = {
      {0, 0, 0, 0, 1, 0},          {0, 0, 3, -1, 1, 0},         {1, 0, 0, 0, 1, -kFixOne},
      {1, 0, 1, 1, 1, kFixOne},    {1, 0, 2, -1, 1, 0},         {2, 1, 1, 1, 1, 0},
      {2, 1, 0, 0, 0, 0},          {3, 0, 2, 2, 0, 0},
  };
  bodyworld::Saved saved;
  for (const auto& c : cases) {
    GameSetup_gData.commMode = c.commMode;
    GameSetup_gData.LOCALCAR = c.localCar;
    carObj car;
    std::memset(static_cast<void*>(&car), 0, sizeof car);
    car.carIndex = c.carIndex;
    car.humanIndex = c.humanIndex;
    Fixed pan = 12345;
    EXPECT_EQ(Physics_GearSoundPan(&car, &pan), c.heard) << c.commMode << " " << c.carIndex;
    if (c.heard) {
      EXPECT_EQ(pan, c.pan) << c.commMode << " " << c.carIndex;
    }
  }
}

}  // namespace
