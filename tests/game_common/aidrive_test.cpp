// AI car handling: speed integration, the steering sets, the reverse
// manoeuvre and whole drives on a built track.
#include "game/common/aidrive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/common/ai.h"
#include "game/common/aitraffic.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "lib/sys/udff.h"
#include "tests/game_common/bodyworld.h"
#include "tests/game_common/carrace.h"

namespace {

using bodyworld::F;

Fixed absf(Fixed v) { return v < 0 ? -v : v; }

struct Kept {
  AI_TrafficConfig cfg = AI_gTrafcfg;
  AI_Update update = AI_gUpdate;
  carObj* ref = AI_RefCar;
  ~Kept() {
    AI_gTrafcfg = cfg;
    AI_gUpdate = update;
    AI_RefCar = ref;
  }
};

// A straight of 300 slices along +z (then a wide loop back).
bodyworld::TrackDesc straight() { return bodyworld::flatLoop(300, 100, 10); }

class Drive : public ::testing::Test {
 protected:
  Drive() : world(straight()) {
    AI_gTrafcfg = AI_TrafficConfig{};
    AI_TrafficConfig& c = AI_gTrafcfg;
    // Set A (normal) and set B (recovery).
    const Fixed a[11] = {F(0.5), F(3.0), F(2.0), 0, F(1.0), F(0.5), F(8.0), 0, F(5.0), F(0.5), F(0.1)};
    const Fixed b[11] = {F(0.5), F(3.0), F(2.0), 0, F(1.0), F(0.6), F(8.0), 0, F(5.0), F(0.5), F(0.1)};
    std::memcpy(c.steerA, a, sizeof a);
    std::memcpy(c.steerB, b, sizeof b);
    c.lookSlices = 2;
    c.aimMin = 4;
    c.aimMax[0] = c.aimMax[1] = 20 * kFixOne;
    c.aimPerSpeed[0] = c.aimPerSpeed[1] = kFixOne;
    c.slideThreshold = F(2.0);
    c.r1 = c.invR1 = kFixOne;
    AI_RefCar = nullptr;
    AI_gUpdate = {32, 2, 0x800};
    Race_Tick = 1000;
    Race_CountdownDone = 1;
  }

  carObj* addAI(uint8_t role) {
    carObj* car = world.add(uint8_t(role | Cars_kAIDriven));
    car->carIndex = gNumCarObjs - 1;
    car->aiReverseMode = 1;
    car->aiLeader = car;
    for (int16_t& v : car->aiAccelCurve) v = 1000;  // 1000 / 256 m/s^2
    car->aiForceLimit = 20 * kFixOne;
    car->aiTorqueLimit = 4 * kFixOne;
    return car;
  }

  // On slice s at lateral x, turned by angle (1024 units, positive to the
  // right of the road) and moving forward at speed along its own heading.
  void place(carObj* car, int32_t s, Fixed x, int32_t angle, Fixed speed) {
    RigidBody& b = car->body;
    Newton_PlaceOnSlice(&b, s, FixVec{x, kFixOne, 2 * kFixOne}, 0);
    Fixed sn, cs;
    fixsincostab(angle, sn, cs);
    b.orientation = FixMatrix{{{cs, 0, -sn}, {0, kFixOne, 0}, {sn, 0, cs}}};
    b.contactFrame = b.orientation;
    b.velocity = {fixmul(sn, speed), 0, fixmul(cs, speed)};
    update(car);
    car->aiSmoothX = car->roadOffset;
    car->dyn.laneTarget = car->roadOffset;
  }

  // What the car update keeps for each car.
  static void update(carObj* car) {
    RigidBody& b = car->body;
    car->roadHalfWidth = Cars_LateralExtent(car);
    car->roadOffset = Newton_RoadDistance(&b);
    if (!b.pinned) car->roadSpeed = fixmul(b.velocity.x, b.roadFrame.m[2][0]) + fixmul(b.velocity.y, b.roadFrame.m[2][1]) +
                                    fixmul(b.velocity.z, b.roadFrame.m[2][2]);
  }

  // One 64 Hz tick in the race's order, the AI dynamics in its slot.
  void tick(carObj* car) {
    RigidBody& b = car->body;
    if (Race_Tick % 2 == 0) {
      Newton_RoadFrameTask(&b);
      update(car);
      AI_CarPhysics(car);
      Newton_GroundTask(&b);
      Newton_RotateTask32(&b);
    }
    Newton_MoveBody(&b);
    ++Race_Tick;
  }

  Kept kept;
  bodyworld::World world;
};

// A pinned car reaches its target in steps of the curve times dt and never
// overshoots; it brakes at 15 (opponents) or 12 m/s^2, twice that in arcade.
TEST_F(Drive, SimpleHandlingIntegratesRoadSpeedToTheTarget) {
  struct Case {
    uint8_t role;
    int32_t style;
    Fixed brakeStep;  // per update of 1/32 s
  };
  const Case cases[] = {
      {Cars_kOpponent | Cars_kRacer, 0, 30720},  // 15.0 / 32
      {Cars_kOpponent | Cars_kRacer, 1, 61440},
      {Cars_kTraffic, 0, 24576},  // 12.0 / 32
      {Cars_kTraffic, 1, 49152},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << int(t.role) << " style " << t.style);
    GameSetup_gData.STYLE = t.style;
    carObj* car = addAI(t.role);
    place(car, 20, 0, 0, 0);
    car->body.pinned = 1;
    car->roadSpeed = 0;
    car->aiTargetSpeed = 10 * kFixOne;
    // 1000 x 256 = 3.906 m/s^2: 8000 a step.
    for (int i = 1; i <= 81; i++) {
      AI_SimpleHandling(car);
      ASSERT_EQ(car->roadSpeed, 8000 * i);
      EXPECT_EQ(car->dyn.brake, 0);
    }
    AI_SimpleHandling(car);
    EXPECT_EQ(car->roadSpeed, 10 * kFixOne);  // not 656000
    AI_SimpleHandling(car);
    EXPECT_EQ(car->roadSpeed, 10 * kFixOne);
    // Moving along its forward direction (+z here).
    EXPECT_EQ(car->body.velocity.x, 0);
    EXPECT_NEAR(car->body.velocity.z, 10 * kFixOne, 10 * kFixOne / 100);
    car->aiTargetSpeed = 5 * kFixOne;
    AI_SimpleHandling(car);
    EXPECT_EQ(car->roadSpeed, 10 * kFixOne - t.brakeStep);
    EXPECT_EQ(car->dyn.brake, 255);
    world.cars.pop_back();
    --gNumCarObjs;
  }
}

// Oncoming and backward cars count speed against the slice order.
TEST_F(Drive, SimpleHandlingAgainstTheSliceOrder) {
  carObj* car = addAI(Cars_kTraffic);
  place(car, 20, -4 * kFixOne, 512, 0);
  car->body.pinned = 1;
  car->aiDir = 0x10;
  car->roadSpeed = 0;
  car->aiTargetSpeed = -6 * kFixOne;
  AI_SimpleHandling(car);
  EXPECT_EQ(car->roadSpeed, -8000);
  // Laid on the road facing against it, moving that way.
  EXPECT_LT(car->body.orientation.m[2][2], 0);
  EXPECT_LT(car->body.velocity.z, 0);
}

TEST_F(Drive, AccelerationCapsAndFactors) {
  carObj* car = addAI(Cars_kOpponent | Cars_kRacer);
  place(car, 20, 0, 0, 0);
  car->aiAccelCurve[12] = 512;  // 2.0 m/s^2 at 12 m/s
  car->roadSpeed = F(12.5);
  GameSetup_gData.SKILL = 1;
  EXPECT_EQ(AI_Acceleration(car), 2 * kFixOne);
  // Whole metres per second rounded down, then the sign dropped: -12.5
  // reads entry 13.
  car->aiAccelCurve[13] = 768;
  car->roadSpeed = F(-12.5);
  EXPECT_EQ(AI_Acceleration(car), 3 * kFixOne);
  car->roadSpeed = F(12.5);
  car->aiHornTimer = 10;
  EXPECT_EQ(AI_Acceleration(car), 170392);  // 2.0 x 0x14CCC (1.3 truncated)
  car->aiHornTimer = 0;
  car->aiShiftDelay = 2;
  EXPECT_EQ(AI_Acceleration(car), 0);
  car->aiShiftDelay = 0;
  GameSetup_gData.SKILL = 0;
  car->body.raceDistance = 101;
  EXPECT_EQ(AI_Acceleration(car), F(1.5));
  // Above the type's top speed (type 0: 103.3 m/s), or its share by the
  // speed factor: nothing.
  car->body.raceDistance = 0;
  car->aiSpeedFactor = F(0.1);  // cap 10.33 m/s
  EXPECT_EQ(AI_Acceleration(car), 0);
  car->aiSpeedFactor = kFixOne;
  EXPECT_EQ(AI_Acceleration(car), 2 * kFixOne);
  // Traffic has no speed factor: no cap of 0.
  carObj* traffic = addAI(Cars_kTraffic);
  traffic->aiAccelCurve[12] = 512;
  traffic->roadSpeed = F(12.5);
  EXPECT_EQ(AI_Acceleration(traffic), 2 * kFixOne);
  traffic->roadSpeed = 104 * kFixOne;
  EXPECT_EQ(AI_Acceleration(traffic), 0);
}

TEST_F(Drive, OpponentHeldOnTheGridUntilTheStartSignal) {
  carObj* car = addAI(Cars_kOpponent | Cars_kRacer);
  place(car, 20, 0, 0, 5 * kFixOne);
  car->body.angularVelocity = {0, F(0.2), 0};
  car->aiTargetSpeed = 20 * kFixOne;
  Race_CountdownDone = 0;
  Race_Tick = 500;
  for (int i = 0; i < 12; i++) tick(car);
  EXPECT_EQ(car->body.velocity.x | car->body.velocity.z, 0);
  EXPECT_EQ(car->body.angularVelocity.y, 0);
  Race_CountdownDone = 1;
  for (int i = 0; i < 64; i++) tick(car);
  EXPECT_GT(car->roadSpeed, 2 * kFixOne);
}

// Manoeuvre times: a wall hit below 20 m/s starts 64 ticks of reversing
// once half the previous manoeuvre is over; a second hit after half of it
// switches back to forward; the check ends it after its time.
TEST_F(Drive, ReverseManoeuvreTiming) {
  carObj* car = addAI(Cars_kOpponent | Cars_kRacer);
  place(car, 20, 0, 0, 0);
  car->roadSpeed = 5 * kFixOne;
  Race_Tick = 1000;
  AI_StartReverse(car, 64);
  EXPECT_EQ(car->aiReverseMode, -1);
  EXPECT_EQ(car->aiReverseTime, 64);
  EXPECT_EQ(car->aiReverseStart, 1000);
  Race_Tick = 1032;  // half the time, not more
  AI_StartReverse(car, 64);
  EXPECT_EQ(car->aiReverseMode, -1);
  Race_Tick = 1033;
  AI_StartReverse(car, 64);
  EXPECT_EQ(car->aiReverseMode, 1);
  EXPECT_EQ(car->aiReverseStart, 1033);
  Race_Tick = 1060;  // forward again, too soon for another reverse
  AI_StartReverse(car, 64);
  EXPECT_EQ(car->aiReverseMode, 1);
  Race_Tick = 1070;
  car->roadSpeed = 20 * kFixOne;  // too fast to reverse
  AI_StartReverse(car, 64);
  EXPECT_EQ(car->aiReverseMode, 1);
  car->roadSpeed = -3 * kFixOne;
  AI_StartReverse(car, 96);
  EXPECT_EQ(car->aiReverseMode, -1);
  EXPECT_EQ(car->aiReverseTime, 96);
  // The check: the target is limited to 20 and the lateral target centred;
  // after its time the car drives forward.
  car->aiTargetSpeed = 30 * kFixOne;
  car->aiSmoothX = F(1.5);
  Race_Tick = 1070 + 96;
  AI_ReverseCheck(car);
  EXPECT_EQ(car->aiReverseMode, -1);
  EXPECT_EQ(car->aiTargetSpeed, 20 * kFixOne);
  EXPECT_EQ(car->aiSmoothX, 0);
  Race_Tick = 1070 + 97;
  AI_ReverseCheck(car);
  EXPECT_EQ(car->aiReverseMode, 1);
}

TEST_F(Drive, CollisionsReverseSlowCarsOnly) {
  carObj* car = addAI(Cars_kTraffic);
  carObj* human = world.add(Cars_kHuman);
  place(car, 20, 0, 0, 0);
  car->roadSpeed = 9 * kFixOne;
  AI_CollisionReverse(car);
  EXPECT_EQ(car->aiReverseMode, -1);
  EXPECT_EQ(car->aiReverseTime, 96);
  carObj* fast = addAI(Cars_kTraffic);
  fast->roadSpeed = 11 * kFixOne;
  AI_CollisionReverse(fast);
  EXPECT_EQ(fast->aiReverseMode, 1);
  human->aiReverseMode = 1;
  AI_CollisionReverse(human);
  EXPECT_EQ(human->aiReverseMode, 1);
}

// Heading error beyond 115 units (or reversing) takes the recovery set,
// which sets a drag above 18 m/s; the normal set never does.
TEST_F(Drive, RecoverySetForLargeHeadingErrors) {
  struct Case {
    int32_t angle;
    int32_t reverseMode;
    bool recovery;
  };
  const Case cases[] = {{0, 1, false}, {100, 1, false}, {-100, 1, false}, {130, 1, true}, {-130, 1, true}, {0, -1, true}};
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << t.angle << " mode " << t.reverseMode);
    carObj* car = addAI(Cars_kOpponent | Cars_kRacer);
    place(car, 40, 0, t.angle, 30 * kFixOne);
    car->aiReverseMode = t.reverseMode;
    car->aiReverseTime = 1000;
    car->aiReverseStart = Race_Tick;
    car->aiTargetSpeed = 25 * kFixOne;
    car->aiGroundSpeed = 25 * kFixOne;
    AI_FullHandling(car);
    if (t.reverseMode == 1) {
      EXPECT_NEAR(car->aiHeadingError, t.angle, 3);
    }
    EXPECT_EQ(car->aiDrag != 0, t.recovery);
    // The recovery slide value is the road speed above 15 m/s.
    if (t.recovery) {
      EXPECT_EQ(car->dyn.frontSkid, absf(car->roadSpeed));
    }
    world.cars.pop_back();
    --gNumCarObjs;
  }
}

// The full handling takes a car from standing to its target speed and onto
// its lateral target, and holds it there.
TEST_F(Drive, FullHandlingDrivesTheCarAlongItsTarget) {
  carObj* car = addAI(Cars_kOpponent | Cars_kRacer);
  place(car, 10, 0, 0, 0);
  Race_Tick = 1000;
  for (int i = 0; i < 64 * 20; i++) {
    car->aiTargetSpeed = 20 * kFixOne;
    car->dyn.laneTarget = 3 * kFixOne;
    tick(car);
  }
  EXPECT_EQ(car->body.pinned, 0);
  EXPECT_NEAR(car->roadSpeed, 20 * kFixOne, kFixOne);
  EXPECT_NEAR(car->roadOffset, 3 * kFixOne, kFixOne / 2);
  EXPECT_LE(std::abs(car->aiHeadingError), 8);
  EXPECT_EQ(car->aiReverseMode, 1);
  // Now to the left side and a lower speed.
  for (int i = 0; i < 64 * 12; i++) {
    car->aiTargetSpeed = 12 * kFixOne;
    car->dyn.laneTarget = -4 * kFixOne;
    tick(car);
  }
  EXPECT_NEAR(car->roadSpeed, 12 * kFixOne, kFixOne);
  EXPECT_NEAR(car->roadOffset, -4 * kFixOne, kFixOne / 2);
}

// A car standing with its nose at the right-hand wall reverses out, turns
// back to the road and drives on.
TEST_F(Drive, StuckCarReversesOutOfTheWall) {
  carObj* car = addAI(Cars_kOpponent | Cars_kRacer);
  place(car, 30, F(6.0), 256, 0);  // across the road, facing the wall
  Race_Tick = 1000;
  bool reversed = false;
  Fixed furthest = car->roadOffset;
  for (int i = 0; i < 64 * 20; i++) {
    car->aiTargetSpeed = 15 * kFixOne;
    car->dyn.laneTarget = 0;
    tick(car);
    if (car->aiReverseMode == -1) reversed = true;
    if (car->roadOffset < furthest) furthest = car->roadOffset;
  }
  EXPECT_TRUE(reversed);
  EXPECT_LT(furthest, F(4.0));  // backed away from the wall
  EXPECT_EQ(car->aiReverseMode, 1);
  EXPECT_GT(car->roadSpeed, 10 * kFixOne);
  EXPECT_LE(std::abs(car->aiHeadingError), 20);
  EXPECT_LT(absf(car->roadOffset), 6 * kFixOne);
}

// The engine note: gear up past a gear's upper speed with a shift pause at
// 3000, then the gear's share of the span from 3000 to the redline.
TEST_F(Drive, EngineNoteFollowsTheGearTable) {
  carObj* car = addAI(Cars_kTraffic);
  // Bands 0..8, 8..24, 24..40 m/s.
  const Fixed speeds[7] = {8 * kFixOne, 24 * kFixOne, 40 * kFixOne, 0, 0, 0, 0};
  const Fixed slopes[7] = {kFixOne / 8, kFixOne / 16, kFixOne / 16, 0, 0, 0, 0};
  for (int g = 0; g < 7; g++) {
    car->aiGearSpeeds[g] = speeds[g];
    car->aiGearSlopes[g] = slopes[g];
  }
  car->aiRedline = 7000;
  car->aiShiftTime = 4;
  car->dyn.gear = 1;
  car->dyn.rpm = 3000;
  car->roadSpeed = 16 * kFixOne;  // in gear 1's band, halfway
  AI_EngineSound(car);
  EXPECT_EQ(car->dyn.gear, 1);
  // Target 3000 + 0.5 x 4000 = 5000: an eighth of the way.
  EXPECT_EQ(car->dyn.rpm, 3000 + 2000 / 8);
  car->roadSpeed = 45 * kFixOne;  // past gear 2's top too, and no gear 3
  AI_EngineSound(car);
  EXPECT_EQ(car->dyn.gear, 2);
  EXPECT_EQ(car->aiShiftDelay, 4 - 2);
  AI_EngineSound(car);
  EXPECT_EQ(car->aiShiftDelay, 0);
  car->roadSpeed = 5 * kFixOne;
  AI_EngineSound(car);
  EXPECT_EQ(car->dyn.gear, 0);
}

TEST_F(Drive, WallImpulseRecordsTheHit) {
  carObj* car = addAI(Cars_kTraffic);
  place(car, 20, 0, 0, 10 * kFixOne);
  car->dyn.speed = 10 * kFixOne;
  car->body.contactOther = car;
  AI_WallImpulse(car, 2 * kFixOne, FixVec{0, kFixOne, 0}, 1);
  EXPECT_EQ(car->body.impact, 12 * kFixOne);
  EXPECT_EQ(car->body.contactKind, 0x40001);
  EXPECT_EQ(car->body.contactOther, nullptr);
  // Forward and right stay unit and square to each other.
  const FixVec f = bodyworld::row(car->body.orientation, 2), r = bodyworld::row(car->body.orientation, 0);
  EXPECT_NEAR(bodyworld::dot64(f, f) >> 16, kFixOne, kFixOne / 40);
  EXPECT_NEAR(bodyworld::dot64(f, r) >> 16, 0, kFixOne / 100);
}

}  // namespace

namespace {

// In the race: an opponent with the handling as its dynamics task laps the
// oval on its lateral target at its target speed.
TEST(DriveRace, OpponentLapsTheOvalOnItsTarget) {
  Kept kept;
  using carrace::CarSetup;
  carrace::Race race(carrace::oval600(), {CarSetup{12, GameSetup_kAI}});
  carObj* car = race.car(0);
  // Only the handling is under test: the control task (target speed and
  // lane choice) is taken out and both targets are held fixed.
  Schedule_Remove(race.sc32, Cars_AIControlsTask, car);
  ASSERT_TRUE(car->flags & Cars_kOpponent);
  AI_gTrafcfg = AI_TrafficConfig{};
  const Fixed a[11] = {F(0.5), F(3.0), F(2.0), 0, F(1.0), F(0.5), F(8.0), 0, F(5.0), F(0.5), F(0.1)};
  std::memcpy(AI_gTrafcfg.steerA, a, sizeof a);
  std::memcpy(AI_gTrafcfg.steerB, a, sizeof a);
  AI_gTrafcfg.lookSlices = 2;
  AI_gTrafcfg.aimMin = 4;
  AI_gTrafcfg.aimMax[0] = 20 * kFixOne;
  AI_gTrafcfg.aimPerSpeed[0] = kFixOne;
  AI_gTrafcfg.slideThreshold = F(2.0);
  AI_RefCar = nullptr;
  for (int16_t& v : car->aiAccelCurve) v = 1000;
  car->aiForceLimit = 20 * kFixOne;
  car->aiTorqueLimit = 4 * kFixOne;
  car->aiReverseMode = 1;
  Fixed worst = 0;
  int32_t laps = car->lapsDone;
  for (int i = 0; i < 64 * 150; i++) {
    car->aiTargetSpeed = 20 * kFixOne;
    car->dyn.laneTarget = 2 * kFixOne;
    race.tick();
    if (i > 64 * 10) {
      const Fixed e = absf(car->roadOffset - 2 * kFixOne);
      if (e > worst) worst = e;
      ASSERT_NEAR(car->roadSpeed, 20 * kFixOne, 2 * kFixOne) << i;
    }
  }
  // 150 s at 20 m/s is 3000 m: more than a lap of 2400 m.
  EXPECT_GE(car->lapsDone - laps, 1);
  EXPECT_LT(worst, F(1.5));
  EXPECT_EQ(car->aiReverseMode, 1);
}

}  // namespace

namespace {

// The same with the demo archive's tuning and the car's own AI data.
TEST(DriveRace, OpponentLapsTheOvalWithTheDemoData) {
  Kept kept;
  using carrace::CarSetup;
  carrace::Race race(carrace::oval600(), {CarSetup{3, GameSetup_kAI}});
  UdffHandle* r = Cars_OpenEntry("trafcfg", AI_kTrafcfgSize);
  ASSERT_NE(r, nullptr);
  AI_ReadTrafficConfig(r);
  Udff_Close(r);
  AI_RefCar = nullptr;
  carObj* car = race.car(0);
  // Only the handling is under test: the control task (target speed and
  // lane choice) is taken out and both targets are held fixed.
  Schedule_Remove(race.sc32, Cars_AIControlsTask, car);
  car->aiReverseMode = 1;
  ASSERT_GT(car->aiForceLimit, 0);
  Fixed worst = 0;
  const int32_t laps = car->lapsDone;
  for (int i = 0; i < 64 * 150; i++) {
    car->aiTargetSpeed = 20 * kFixOne;
    car->dyn.laneTarget = 2 * kFixOne;
    race.tick();
    if (i > 64 * 10) {
      const Fixed e = absf(car->roadOffset - 2 * kFixOne);
      if (e > worst) worst = e;
      ASSERT_NEAR(car->roadSpeed, 20 * kFixOne, 3 * kFixOne) << i;
    }
  }
  EXPECT_GE(car->lapsDone - laps, 1);
  EXPECT_LT(worst, 3 * kFixOne);
  EXPECT_EQ(car->aiReverseMode, 1);
}

}  // namespace
