// Dynamics task and road-edge walls.
#include "game/common/physics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/common/carspecs.h"
#include "game/common/aidrive.h"
#include "tests/game_common/bodyworld.h"
#include "tests/game_common/carrace.h"

namespace {

using namespace bodyworld;

constexpr uint8_t kAI = Cars_kAIDriven | Cars_kRacer;
constexpr uint8_t kHuman = Cars_kHuman | Cars_kRacer;

// A slice table of n level slices along +z, 4 m apart: right (127, 0, 0),
// 8 m of road either side, walls of kind 1 both sides.
class Slices {
 public:
  explicit Slices(int32_t n) : table_(size_t(n)), keptTable_(gTrackSlices), keptCount_(gNumTrackSlices) {
    std::memset(table_.data(), 0, table_.size() * sizeof(TrackSlice));
    for (int32_t s = 0; s < n; s++) {
      TrackSlice& t = table_[size_t(s)];
      t.z = s * 4 * kFixOne;
      t.up[1] = 127;
      t.forward[2] = 127;
      t.right[0] = 127;
      t.leftExtent = 8 * 256;
      t.rightExtent = 8 * 256;
      t.sides = 0x11;
    }
    gTrackSlices = table_.data();
    gNumTrackSlices = n;
  }
  ~Slices() {
    gTrackSlices = keptTable_;
    gNumTrackSlices = keptCount_;
  }
  TrackSlice& operator[](int32_t s) { return table_[size_t(s)]; }

 private:
  std::vector<TrackSlice> table_;
  TrackSlice* keptTable_;
  int32_t keptCount_;
};

// A car on the ground at slice s of the synthetic table, level frames.
struct TestCar {
  carObj car;
  explicit TestCar(uint8_t flags, int32_t slice = 2) {
    std::memset(static_cast<void*>(&car), 0, sizeof car);
    car.flags = flags;
    car.catchUp = kFixOne;
    Newton_InitBody(&car.body, 0, 10 * kFixOne, 15 * kFixOne, kFixOne, F(0.6), 2 * kFixOne);
    car.body.tracker.slice = slice;
    car.body.position = {0, F(0.6), slice * 4 * kFixOne};
    Math_Identity(car.body.orientation);
    Math_Identity(car.body.roadFrame);
    Math_Identity(car.body.contactFrame);
  }
  RigidBody& body() { return car.body; }
};

// The knock-aside response (the crash kick) always lifts the body: one more
// airborne tick and an upward push.
bool knocked(const RigidBody& b) { return b.airTicks == 1 && b.velocity.y > 0; }

// A position x with (x, ., .) . (65024, 0, 0) rounding to exactly g.
Fixed xFor(Fixed g) {
  const int64_t guess = int64_t(g) * 65536 / 65024;
  for (int64_t x = guess - 4; x <= guess + 4; x++)
    if (fixmul(Fixed(x), 65024) == g) return Fixed(x);
  ADD_FAILURE() << "no x for " << g;
  return 0;
}

// ---- Road-edge walls ---------------------------------------------------------------------

TEST(PhysicsWalls, HitOnlyPastTheExtentLessAQuarterMetre) {
  Saved saved;
  Slices slices(8);
  setTuning();
  // Across-road half width of the car: 1.0 x 0.99219 (the right byte 127).
  const Fixed e = 65024;
  const Fixed left = e - 8 * kFixOne + 0x4000, right = 8 * kFixOne - e - 0x4000;
  struct {
    uint8_t sides;
    Fixed g;
    int32_t hit;
  } const cases[] = {
      {0x11, left, 0},      {0x11, left - 1, -1},  {0x11, right, 0},         {0x11, right + 1, 1},
      {0x00, -20 * kFixOne, 0}, {0x00, 20 * kFixOne, 0}, {0x10, 20 * kFixOne, 0}, {0x01, -20 * kFixOne, 0},
      {0x60, left - 1, -1}, {0x07, right + 1000, 1},
  };
  for (const auto& c : cases) {
    slices[2].sides = c.sides;
    TestCar t(kAI);
    t.body().position.x = xFor(c.g);
    EXPECT_EQ(Physics_AfterWallHit(&t.body()), c.hit) << std::hex << int(c.sides) << std::dec << " " << c.g;
    EXPECT_EQ(t.car.dyn.wallSide, c.hit);
    EXPECT_EQ(t.body().sideOffset, c.g);
    if (c.hit == 0) {
      EXPECT_EQ(t.body().contactKind, 0);  // no wall impulse
      continue;
    }
    // Pushed back by twice the depth, the kind passed on to the AI's impulse.
    const Fixed depth = c.hit < 0 ? left - c.g : c.g - right;
    EXPECT_EQ(t.body().position.x, xFor(c.g) - c.hit * 2 * depth);
    EXPECT_EQ(t.body().contactKind, Newton_kContactWall | (c.hit < 0 ? c.sides >> 4 : c.sides & 15));
  }
}

TEST(PhysicsWalls, ImpulseRemovesTheMotionIntoTheWall) {
  Saved saved;
  Slices slices(8);
  setTuning();  // value 19 is 1.0: a quarter of half the approach speed is lost along the wall
  struct {
    FixVec v;
    Fixed depth;
    FixVec want;
    Fixed impulse;
  } const cases[] = {
      {{5 * kFixOne, 0, 20 * kFixOne}, F(0.5), {0, 0, F(19.375)}, F(2.5)},
      {{-3 * kFixOne, -2 * kFixOne, 4 * kFixOne}, -F(0.25), {0, -2 * kFixOne, 4 * kFixOne}, F(1.5)},
      {{5 * kFixOne, 3 * kFixOne, -30 * kFixOne}, F(0.1), {0, 0, -F(29.375)}, F(2.5)},
  };
  for (const auto& c : cases) {
    TestCar t(kAI);
    t.body().velocity = c.v;
    const FixVec p0 = t.body().position;
    const int64_t before = sq64(c.v);
    EXPECT_EQ(Physics_WallImpulse(&t.body(), c.depth, t.body().roadFrame), c.impulse);
    EXPECT_EQ(t.body().velocity.x, c.want.x);
    EXPECT_EQ(t.body().velocity.y, c.want.y);
    EXPECT_EQ(t.body().velocity.z, c.want.z);
    EXPECT_LE(sq64(t.body().velocity), before);
    EXPECT_EQ(t.body().position.x, p0.x - c.depth);
    EXPECT_EQ(t.car.dyn.speed, c.want.z);
    EXPECT_EQ(t.body().groundSpeed, std::abs(c.want.z));
  }
}

TEST(PhysicsWalls, SpinKickUnlessHardAndFast) {
  Saved saved;
  Slices slices(8);
  struct {
    Fixed impulse, speed;
    FixVec axis;
    Fixed kickX;
  } const cases[] = {
      {16 * kFixOne, 25 * kFixOne, {0, kFixOne, 0}, 0},
      {16 * kFixOne, 19 * kFixOne, {0, kFixOne, 0}, kFixOne},
      {14 * kFixOne, 25 * kFixOne, {0, kFixOne, 0}, kFixOne},
      {15 * kFixOne, 20 * kFixOne, {0, kFixOne, 0}, kFixOne},
      // Turned round when the axis leans along the car's forward row.
      {2 * kFixOne, 5 * kFixOne, {0, F(0.6), F(0.8)}, -F(0.6)},
  };
  for (const auto& c : cases) {
    TestCar t(kHuman);
    t.car.dyn.speed = c.speed;
    Physics_SetContactKind(3);
    Physics_ApplyWallImpulse(&t.body(), c.impulse, c.axis);
    EXPECT_EQ(t.body().impact, 6 * c.impulse);
    EXPECT_EQ(t.body().contactKind, 0x40003);
    EXPECT_EQ(t.body().angularVelocity.x, c.kickX) << c.impulse << " " << c.speed;
    EXPECT_EQ(t.body().angularVelocity.y, 0);
  }
  // Other cars: the AI's impulse with the same values and no spin kick.
  TestCar ai(kAI);
  Physics_SetContactKind(5);
  Physics_ApplyWallImpulse(&ai.body(), 3 * kFixOne, {0, kFixOne, 0});
  EXPECT_EQ(ai.body().impact, 18 * kFixOne);
  EXPECT_EQ(ai.body().contactKind, Newton_kContactWall | 5);
  EXPECT_EQ(ai.body().angularVelocity.x, 0);
}

TEST(PhysicsWalls, DropAndLaunchWalls) {
  Saved saved;
  Slices slices(1700);
  setTuning();
  const Fixed outside = xFor(9 * kFixOne);  // beyond the right extent

  // A drop wall with the body well above the road throws it over the side.
  for (int32_t slice : {2, 0}) {
    slices[slice].sides = 0x06;
    TestCar t(kHuman, slice);
    t.body().position.x = outside;
    t.body().clearance = F(3.1);
    EXPECT_EQ(Physics_RoadEdgeWalls(&t.body()), 0);
    EXPECT_EQ(t.car.crashTimer, 96);
    EXPECT_EQ(t.car.crashFlag, 1);
    // The slice it left, never 0 (0 means "on the road").
    EXPECT_EQ(t.body().offRoad, slice == 0 ? 1700 : slice);
    EXPECT_EQ(t.body().angularVelocity.x, 0x8000);
    EXPECT_EQ(t.body().angularVelocity.z, 0x3333);
    // Once off the road no wall acts on it.
    t.body().clearance = 0;
    EXPECT_EQ(Physics_RoadEdgeWalls(&t.body()), 0);
  }
  {
    TestCar t(kHuman);
    t.body().position.x = outside;
    t.body().clearance = F(2.9);  // not over: a wall hit in the air
    t.body().velocity = {5 * kFixOne, 0, 0};
    EXPECT_EQ(Physics_RoadEdgeWalls(&t.body()), 1);
    // The plane contact of the wall takes motion out of the move into it.
    EXPECT_LT(t.body().velocity.x, 5 * kFixOne);
    EXPECT_EQ(t.car.crashTimer, 0);
  }

  // Launch zones: only with the launch flag, fast, and moving across.
  slices[400].sides = 0x01;
  slices[1100].sides = 0x01;
  struct {
    int32_t track, slice, launch;
    Fixed across;
    uint8_t gas;
    bool thrown;
  } const cases[] = {
      {6, 400, 0, 12 * kFixOne, 0, false}, {6, 400, 1, 12 * kFixOne, 0, true}, {6, 400, 1, 9 * kFixOne, 0, false},
      {6, 1100, 1, 12 * kFixOne, 0, false}, {7, 400, 1, 12 * kFixOne, 0, false}, {6, 400, 1, 12 * kFixOne, 210, true},
  };
  for (const auto& c : cases) {
    GameSetup_gData.TRACK = c.track;
    gWallLaunch = c.launch;
    TestCar t(kHuman, c.slice);
    t.body().position.x = outside;
    t.body().velocity = {c.across, 0, 45 * kFixOne};
    t.body().groundSpeed = 45 * kFixOne + c.across / 4;
    t.car.dyn.gas = c.gas;
    const int32_t hit = Physics_RoadEdgeWalls(&t.body());
    if (c.thrown) {
      EXPECT_EQ(hit, 0);
      EXPECT_EQ(t.body().contactKind, 0x40004);
      EXPECT_EQ(t.body().impact, 30 * kFixOne);
      EXPECT_EQ(t.car.crashTimer, 128);
      EXPECT_EQ(t.body().offRoad, c.slice);
      // Full gas adds the crash kick (its own spin) to the throw.
      EXPECT_EQ(knocked(t.body()), c.gas > 200);
      if (c.gas <= 200) {
        EXPECT_EQ(t.body().angularVelocity.x, F(1.5));
        EXPECT_EQ(t.body().angularVelocity.z, kFixOne);
      }
    } else {
      EXPECT_EQ(hit, 1) << c.track << " " << c.slice << " " << c.launch;
      EXPECT_EQ(t.car.crashTimer, 0);
      EXPECT_EQ(t.body().offRoad, 0);
    }
  }
}

TEST(PhysicsWalls, WallPushNeverLessThanThreeCentimetres) {
  Saved saved;
  Slices slices(8);
  setTuning();
  struct {
    Fixed across;  // velocity along the push direction
    Fixed minMove, maxMove;
  } const cases[] = {
      {0, 1900, 1966},                    // sliding along the wall
      {-4 * kFixOne, 1900, 1966},         // moving into it: still 0.03
      {8 * kFixOne, F(0.49), F(0.5)},     // moving off it: a sixteenth of the speed
  };
  for (const auto& c : cases) {
    TestCar t(kAI);
    t.body().velocity = {c.across, 0, 20 * kFixOne};
    const Fixed x0 = t.body().position.x;
    Newton_WallPush(&t.body(), {kFixOne, 0, 0});
    const Fixed moved = t.body().position.x - x0;
    EXPECT_GE(moved, c.minMove) << c.across;
    EXPECT_LE(moved, c.maxMove) << c.across;
    EXPECT_EQ(t.body().velocity.x, 0);
    EXPECT_EQ(Physics_gPendingKind, 4);
  }
}

TEST(PhysicsWalls, CarDrivenIntoTheWallIsPushedBackWithoutGainingEnergy) {
  World w(flatOval());
  for (uint8_t flags : {kAI, kHuman}) {
    carObj* c = w.add(flags);
    Newton_PlaceOnSlice(&c->body, 5 + 10 * int32_t(w.cars.size()), {5 * kFixOne, 0, 0}, 0);
    // 6 m/s toward the right wall, 20 m/s along the road.
    c->body.velocity = {6 * kFixOne, 0, 20 * kFixOne};
  }
  std::vector<int32_t> hits(w.cars.size());
  for (int i = 0; i < 3 * 64; i++) {
    Race_Tick = w.now;
    if (w.now % 2 == 0) {
      for (auto& c : w.cars) Newton_RoadFrameTask(&c->body);
      for (auto& c : w.cars) Newton_GroundTask(&c->body);
      // The collision task's wall check, its effect on the speed measured.
      for (size_t k = 0; k < w.cars.size(); k++) {
        RigidBody& b = w.cars[k]->body;
        const int64_t before = sq64(b.velocity);
        if (Physics_AfterWallHit(&b) == 0) continue;
        hits[k]++;
        EXPECT_LE(sq64(b.velocity), before) << "tick " << i;
        // No longer moving toward the wall.
        EXPECT_LE(dot64(b.velocity, row(b.roadFrame, 0)), 0) << "tick " << i;
      }
    }
    for (auto& c : w.cars) Newton_MoveBody(&c->body);
    w.now++;
    // Never through the wall: the side of the body stays within the road.
    for (auto& c : w.cars) EXPECT_LT(Newton_RoadDistance(&c->body), F(7.25)) << "tick " << i;
  }
  for (int32_t h : hits) EXPECT_GE(h, 1);
  for (auto& c : w.cars) {
    // Travelling along the wall, slower than it came.
    EXPECT_LT(sq64(c->body.velocity), int64_t(6 * 6 + 20 * 20) << 32);
    EXPECT_GT(c->body.velocity.z, 15 * kFixOne);
  }
}

TEST(PhysicsWalls, FootprintCornerOffTheRoadPushesBack) {
  TrackDesc desc = flatOval();
  // The outer lane polygon of slice 12 and of slice 10 is bare ground.
  desc.surfaceMarks.push_back({12, 0, 0});
  desc.surfaceMarks.push_back({10, 0, 0});
  World w(desc);
  Race_Tick = 1000;  // a reverse may start
  struct {
    Fixed speed;
    int32_t slice;
    bool pushed;
    int32_t corner;
  } const cases[] = {
      {10 * kFixOne, 12, true, 1},   // front-right corner on the bare polygon
      {-3 * kFixOne, 12, false, 0},  // reversing: only the rear corners count
      {-3 * kFixOne, 13, true, 3},   // rear-right corner reaches back into slice 12
      {10 * kFixOne, 11, false, 0},  // nothing bare under the front
  };
  for (const auto& c : cases) {
    carObj* car = w.add(kAI);
    Newton_PlaceOnSlice(&car->body, c.slice, {F(3.5), 0, 0}, 0);
    car->body.velocity = {3 * kFixOne, 0, c.speed};
    car->dyn.speed = c.speed;
    Newton_BodyCorners(&car->body);
    const FixVec before = car->body.position;
    const FixVec corner = car->body.corners[c.corner];
    Physics_gPendingKind = 0;
    Newton_CornerWallCheck(&car->body);
    if (!c.pushed) {
      EXPECT_EQ(car->aiReverseTime, 0) << c.slice << " " << c.speed;
      EXPECT_EQ(car->body.position.x, before.x);
      continue;
    }
    // The AI backs away from the bump.
    EXPECT_EQ(car->aiReverseTime, AI_kBumpReverseTicks) << c.slice << " " << c.speed;
    EXPECT_EQ(Physics_gPendingKind, 4);
    EXPECT_EQ(car->body.contactPoint.x, corner.x);
    EXPECT_EQ(car->body.contactPoint.z, corner.z);
    // Pushed toward the centre line, no longer moving across.
    EXPECT_LT(car->body.position.x, before.x);
    EXPECT_LE(std::abs(car->body.velocity.x), F(0.01));
    EXPECT_NEAR(std::abs(car->body.velocity.z), std::abs(c.speed), 3 * kFixOne);
  }
}

// ---- Dynamics task -------------------------------------------------------------------------

TEST(PhysicsDynamics, UpturnedCarRunsNoModelAndTumbles) {
  Saved saved;
  Slices slices(8);
  GameSetup_gData.STYLE = 1;
  // Upright enough (0.1): the arcade model runs (it sets the surface class).
  {
    carObj car;
    carSpecs specs;
    GameSetupCar setup;
    carrace::levelHumanCar(car, specs, setup, cardata::demoSpec(12), GameSetup_kAutoTrans, 1);
    car.body.tracker.slice = 2;
    car.body.upDotNormal = 0x199A;
    car.dyn.surfaceClass = -1;
    Physics_CarTask(&car);
    EXPECT_NE(car.dyn.surfaceClass, -1);
  }
  struct {
    Fixed up, clearance;
    int32_t rpm, rpmAfter;
    bool model, damped, spinDamped;
  } const cases[] = {
      {0x1999, 0, 3000, 2500, false, true, true},
      {0x1999, F(0.5), 3000, 2500, false, false, false},  // 0.5 above the road: not damped
      {-kFixOne, F(0.2), 400, 0, false, true, true},
      {0x1000, F(0.2), 501, 1, false, true, true},
      {0x1000, F(0.2), 500, 0, false, true, true},
  };
  for (const auto& c : cases) {
    TestCar t(kHuman);
    t.body().upDotNormal = c.up;
    t.body().clearance = c.clearance;
    t.body().velocity = {10 * kFixOne, 0, -20 * kFixOne};
    t.body().angularVelocity = {0, 2 * kFixOne, 0};
    t.car.dyn.rpm = c.rpm;
    t.car.dyn.frontSkid = 5 * kFixOne;
    t.car.dyn.slideState = 2;
    t.car.dyn.surfaceClass = -1;
    Physics_CarTask(&t.car);
    EXPECT_EQ(t.car.dyn.surfaceClass, -1) << c.up;  // no model ran
    EXPECT_EQ(t.car.dyn.rpm, c.rpmAfter) << c.up;
    if (!c.model) {
      EXPECT_EQ(t.car.dyn.frontSkid, 0);
      EXPECT_EQ(t.car.dyn.slideState, 0);
    }
    EXPECT_EQ(t.body().velocity.x, c.damped ? fixmul(10 * kFixOne, 0xF0A3) : 10 * kFixOne) << c.up;
    EXPECT_EQ(t.body().angularVelocity.y, c.spinDamped ? fixmul(2 * kFixOne, 0xFAE1) : 2 * kFixOne) << c.up;
  }
  // The tumble (also used by the AI) keeps the yaw of a body lying at 0.2.
  for (Fixed up : {0x3333, 0x3332}) {
    TestCar t(kAI);
    t.body().upDotNormal = up;
    t.body().angularVelocity = {0, 2 * kFixOne, 0};
    Physics_Tumble(&t.car);
    EXPECT_EQ(t.body().angularVelocity.y, up == 0x3333 ? 2 * kFixOne : fixmul(2 * kFixOne, 0xFAE1));
  }
}

TEST(PhysicsDynamics, HornPushesTheNearestCarAhead) {
  Saved saved;
  Slices slices(8);
  Race_CountdownDone = 1;
  // Offsets of the other car: angle off the nose in degrees (sine, cosine
  // of it) and distance.
  struct Target {
    Fixed sine, cosine, distance;
    uint16_t air;
    uint8_t active;
  };
  struct {
    Target target;
    bool pushed;
  } const cases[] = {
      // Within 36.87 degrees of the nose (the cosine 0.8), and not; clear
      // of the edge, as the direction is normalised only to about 1 percent.
      {{F(0.5592), F(0.8290), F(30), 0, 1}, true},   // 34 degrees
      {{F(0.6428), F(0.7660), F(30), 0, 1}, false},  // 40 degrees
      {{0, kFixOne, F(39.9), 0, 1}, true},
      {{0, kFixOne, F(40), 0, 1}, false},
      {{0, kFixOne, F(20), 3, 1}, false},  // in the air
      {{0, kFixOne, F(20), 0, 0}, false},  // inactive
  };
  for (const auto& c : cases) {
    TestCar me(kHuman), other(kAI);
    me.body().position = {0, 0, 0};
    other.body().position = {fixmul(c.target.sine, c.target.distance), 0, fixmul(c.target.cosine, c.target.distance)};
    other.body().airTicks = c.target.air;
    other.body().active = c.target.active;
    gCarObjs[0] = &me.car;
    gCarObjs[1] = &other.car;
    gNumCarObjs = 2;
    Physics_HornPush(&me.car);
    EXPECT_EQ(knocked(other.body()), c.pushed) << c.target.sine << " " << c.target.distance;
  }

  // The nearest of two wins; nothing while the car may not push.
  TestCar me(kHuman), far(kAI), nearer(kAI);
  me.body().position = {0, 0, 0};
  far.body().position = {0, 0, F(30)};
  nearer.body().position = {F(1), 0, F(12)};
  gCarObjs[0] = &far.car;
  gCarObjs[1] = &me.car;
  gCarObjs[2] = &nearer.car;
  gNumCarObjs = 3;
  Physics_HornPush(&me.car);
  ASSERT_TRUE(knocked(nearer.body()));
  EXPECT_FALSE(knocked(far.body()));
  // The knocked car is in the air now: the far one is next in line.
  me.car.dyn.holdTicks = 1;
  Physics_HornPush(&me.car);
  me.car.dyn.holdTicks = 0;
  me.car.status = 2;
  Physics_HornPush(&me.car);
  me.car.status = 0;
  me.body().offRoad = 5;
  Physics_HornPush(&me.car);
  me.body().offRoad = 0;
  Race_CountdownDone = 0;
  Physics_HornPush(&me.car);
  EXPECT_FALSE(knocked(far.body()));
  // Through the dynamics task (the car on its side, so no handling model
  // runs): only with option bit 11 and the horn held.
  Race_CountdownDone = 1;
  me.body().upDotNormal = 0;
  me.car.dyn.horn = 1;
  Physics_CarTask(&me.car);
  EXPECT_FALSE(knocked(far.body()));
  GameSetup_gData.SGGE = 1 << 11;
  Physics_CarTask(&me.car);
  EXPECT_TRUE(knocked(far.body()));
}

TEST(PhysicsDynamics, SlideResetAfterAWallOrLanding) {
  Saved saved;
  Slices slices(8);
  struct {
    int32_t style;
    Fixed side, forward;
    int32_t slide;
    Fixed skid;
  } const cases[] = {
      {1, 2 * kFixOne, 10 * kFixOne, -3, 2 * kFixOne},
      {1, -2 * kFixOne, 10 * kFixOne, 3, 2 * kFixOne},
      {1, F(0.5), 10 * kFixOne, 0, 0},  // ratio 0.05: no slide
      {1, F(0.5), F(0.05), 0, 0},       // too slow
      {0, 2 * kFixOne, 10 * kFixOne, 0, 0},
  };
  for (const auto& c : cases) {
    GameSetup_gData.STYLE = c.style;
    TestCar t(kHuman);
    t.body().velocity = {c.side, 0, c.forward};
    t.car.dyn.frontSkid = 30 * kFixOne;
    t.car.dyn.rearSkid = 30 * kFixOne;
    t.car.dyn.slideState = 1;
    Physics_ResetSlide(&t.car);
    EXPECT_EQ(t.car.dyn.sideSpeed, c.side);
    EXPECT_EQ(t.car.dyn.speed, c.forward);
    EXPECT_EQ(t.car.dyn.slideState, c.slide) << c.style << " " << c.side;
    EXPECT_EQ(t.car.dyn.frontSkid, c.skid);
    EXPECT_EQ(t.car.dyn.rearSkid, c.skid);
    EXPECT_EQ(t.car.dyn.slipRatio, c.slide ? c.side / 4 : 0);
  }
  // The arcade wall hit puts the engine speed back on the road speed.
  carSpecs specs;
  std::memset(&specs, 0, sizeof specs);
  specs.redline = 7000;
  specs.gearRpmFactor[3] = F(0.05);
  TestCar t(kHuman);
  t.car.dyn.specs = &specs;
  t.car.dyn.gear = 3;
  t.body().velocity = {0, 0, 20 * kFixOne};
  Physics_ArcadeWallHit(&t.car);
  EXPECT_EQ(t.car.dyn.rpm, 7000);
  t.car.dyn.gear = 1;  // neutral keeps its speed
  t.car.dyn.rpm = 1234;
  Physics_ArcadeWallHit(&t.car);
  EXPECT_EQ(t.car.dyn.rpm, 1234);
}

}  // namespace
