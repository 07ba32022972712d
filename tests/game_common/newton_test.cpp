// Rigid body, road frame, ground contact and integrators.
#include "game/common/newton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/common/collide.h"
#include "tests/game_common/bodyworld.h"

namespace {

using namespace bodyworld;

constexpr uint8_t kAI = Cars_kAIDriven | Cars_kRacer;
constexpr uint8_t kHuman = Cars_kHuman | Cars_kRacer;

uint64_t isqrt64(uint64_t v) {
  uint64_t r = 0;
  for (uint64_t bit = uint64_t(1) << 62; bit; bit >>= 2) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return r;
}

// Plane contact stand-in that only records its calls.
// ---- Body set-up and the small helpers ---------------------------------------------------

TEST(NewtonBody, InitSetsStartValuesAndKeepsMass) {
  carObj car;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  RigidBody& b = car.body;
  EXPECT_EQ(Newton_InitBody(&b, 3, 10 * kFixOne, 15 * kFixOne, F(1.0), F(0.5), F(2.0)), 1);
  EXPECT_EQ(b.index, 3);
  EXPECT_EQ(b.mass, 10 * kFixOne);
  EXPECT_EQ(b.invMass, 6553);    // 1/10 truncated
  EXPECT_EQ(b.invInertia, 4369); // 1/15 truncated
  EXPECT_EQ(b.upDotNormal, kFixOne);
  EXPECT_EQ(b.gravityScale, kFixOne);
  EXPECT_EQ(b.spinRate, 100 * kFixOne);
  EXPECT_EQ(b.roadAttr, 1);
  EXPECT_EQ(b.surface, 1);
  EXPECT_EQ(b.active, 1);
  // |(1, 0.5, 2)| = 2.2913 through a table root good to about 1 percent.
  const int64_t exact = int64_t(isqrt64(uint64_t(65536) * 65536 * 5 + uint64_t(65536) * 65536 / 4));
  EXPECT_NEAR(b.radius, exact, exact / 100);

  // A second initialisation keeps the mass already set and clears the rest.
  b.position = {1, 2, 3};
  b.airTicks = 7;
  b.pinned = 1;
  Newton_InitBody(&b, 4, 20 * kFixOne, 30 * kFixOne, F(1.0), F(0.5), F(2.0));
  EXPECT_EQ(b.mass, 10 * kFixOne);
  EXPECT_EQ(b.invMass, 6553);
  EXPECT_EQ(b.inertia, 15 * kFixOne);
  EXPECT_EQ(b.position.x, 0);
  EXPECT_EQ(b.airTicks, 0);
  EXPECT_EQ(b.pinned, 0);
  EXPECT_EQ(b.index, 4);
}

TEST(NewtonBody, SliceAndPlaneValues) {
  Saved saved;
  std::vector<TrackSlice> slices(1000);
  std::memset(slices.data(), 0, slices.size() * sizeof(TrackSlice));
  slices[7].right[0] = -128;
  slices[7].right[1] = 127;
  TrackSlice* keptSlices = gTrackSlices;
  const int32_t keptCount = gNumTrackSlices;
  gTrackSlices = slices.data();
  gNumTrackSlices = 1000;

  const FixVec r = Newton_SliceRight(7);
  EXPECT_EQ(r.x, -65536);
  EXPECT_EQ(r.y, 65024);
  EXPECT_EQ(r.z, 0);

  struct {
    int32_t a, b, want;
  } const dist[] = {{5, 995, 10}, {995, 5, 10}, {0, 500, 500}, {10, 20, 10}, {0, 999, 1}, {3, 3, 0}};
  for (const auto& c : dist) EXPECT_EQ(Newton_SliceDistance(c.a, c.b), c.want) << c.a << " " << c.b;

  // A plane leaning 0.6 along x: 0.75 lower one metre to the right.
  EXPECT_EQ(Newton_PlaneHeight({kFixOne, 0, 0}, {F(0.6), F(0.8), 0}, {0, 5 * kFixOne, 0}), F(4.25));
  EXPECT_EQ(Newton_PlaneHeight({2 * kFixOne, 0, 3 * kFixOne}, {0, kFixOne, 0}, {0, 5 * kFixOne, 0}), 5 * kFixOne);
  // A normal with almost no y divides by 10 raw, whatever its sign.
  EXPECT_EQ(Newton_PlaneHeight({1, 0, 0}, {kFixOne, 5, 0}, {0, 0, 0}), -6553);
  EXPECT_EQ(Newton_PlaneHeight({1, 0, 0}, {kFixOne, -5, 0}, {0, 0, 0}), -6553);

  // A wall-like road normal reports "no road" at 0.1; just above it a height.
  carObj car;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  car.body.roadFrame.m[1][1] = 0x1999;
  FixVec n;
  EXPECT_EQ(Newton_RoadHeight(&car.body, &n), Newton_kNoRoad);
  EXPECT_EQ(n.y, 0x1999);
  car.body.roadFrame.m[1][1] = 0x199A;
  EXPECT_NE(Newton_RoadHeight(&car.body, &n), Newton_kNoRoad);

  gTrackSlices = keptSlices;
  gNumTrackSlices = keptCount;
}

TEST(NewtonBody, GravityBoostOnlyInTheTrackSevenWindow) {
  Saved saved;
  struct {
    int32_t track, slice;
    Fixed want;
  } const cases[] = {{7, 324, 0x10000}, {7, 325, 0x30000}, {7, 559, 0x30000}, {7, 560, 0x10000}, {6, 400, 0x10000}};
  for (const auto& c : cases) {
    GameSetup_gData.TRACK = c.track;
    EXPECT_EQ(Newton_GravityBoost(c.slice), c.want) << c.track << " " << c.slice;
  }
}

// ---- Placement and road frame -----------------------------------------------------------

TEST(NewtonRoad, PlacementPutsLowestCornerOnRoad) {
  World w(oval());
  carObj* fwd = w.add(kAI);
  carObj* back = w.add(kAI);
  for (int32_t slice : {10, 20, 70}) {  // rising straight, mid-slope, flat bend
    Newton_PlaceOnSlice(&fwd->body, slice, {2 * kFixOne, kFixOne / 2, 0}, 0);
    Newton_PlaceOnSlice(&back->body, slice, {2 * kFixOne, kFixOne / 2, 0}, 1);
    const RigidBody& b = fwd->body;
    ASSERT_NE(b.tracker.polygon, nullptr) << slice;
    EXPECT_EQ(b.placeSlice, slice);
    // The road under the body: the polygon's frame, unit rows.
    // (The built track's unit vectors are good to about half a percent.)
    for (int i = 0; i < 3; i++) EXPECT_NEAR(sq64(row(b.roadFrame, i)) >> 16, kFixOne, F(0.03)) << slice << " row " << i;
    EXPECT_EQ(b.clearance, 0);
    EXPECT_NEAR(Newton_BoxClearance(&b, row(b.roadFrame, 1), b.roadPoint), 0, F(0.002)) << slice;
    // Beside the centre line by the offset along the road's right axis.
    EXPECT_NEAR(Newton_RoadDistance(&b), 2 * kFixOne, F(0.05)) << slice;
    // Backwards: up unchanged, right and forward turned round.
    const RigidBody& r = back->body;
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(r.orientation.m[1][k], b.orientation.m[1][k]);
      EXPECT_EQ(r.orientation.m[0][k], -b.orientation.m[0][k]);
      EXPECT_EQ(r.orientation.m[2][k], -b.orientation.m[2][k]);
      EXPECT_EQ(r.contactFrame.m[2][k], -b.contactFrame.m[2][k]);
    }
  }
  // On the slope the road frame leans: forward climbs 8 m in 160 m.
  Newton_PlaceOnSlice(&fwd->body, 20, {0, 0, 0}, 0);
  EXPECT_NEAR(fwd->body.roadFrame.m[2][1], F(0.05), F(0.004));
  EXPECT_NEAR(fwd->body.orientation.m[1][2], -F(0.05), F(0.004));
}

TEST(NewtonRoad, SliceHeadingFollowsTheCentreLine) {
  World w(flatOval());
  // Slice 0 heads along +z (0), the far straight back along -z (512).
  EXPECT_EQ(Newton_SliceHeading(10), 0);
  EXPECT_EQ(std::abs(Newton_SliceHeading(120)), 512);
  // Half way round the first bend the road heads along +x.
  EXPECT_NEAR(Newton_SliceHeading(70), 256, 4);
}

// ---- Level of detail ---------------------------------------------------------------------

TEST(NewtonDetail, FarBodyPinsAndComesBackOnTheRoad) {
  World w(flatOval());
  carObj* human = w.add(kHuman);
  carObj* ai = w.add(kAI);
  Newton_PlaceOnSlice(&human->body, 0, {0, 0, 0}, 0);
  Newton_PlaceOnSlice(&ai->body, 70, {0, 0, 0}, 0);
  // Placed 70 slices away (280 m, beyond 244 m) it is pinned at once.
  EXPECT_EQ(ai->body.pinned, 1);
  // As if it had been near until now.
  ai->body.pinned = 0;
  ai->body.angularVelocity = {kFixOne, kFixOne, kFixOne};
  ai->body.roadAttr = 0x45;
  Newton_RoadFrameTask(&ai->body);
  EXPECT_EQ(ai->body.pinned, 1);
  EXPECT_EQ(ai->body.lodDistance, 70 << 18);
  EXPECT_EQ(ai->body.roadAttr, 1);
  EXPECT_EQ(ai->body.surface, 1);
  EXPECT_EQ(ai->body.angularVelocity.x, 0);
  EXPECT_EQ(ai->body.angularVelocity.y, kFixOne);
  EXPECT_EQ(ai->body.angularVelocity.z, 0);

  // Pinned, the ground task only holds it on the road.
  ai->body.velocity = {0, -3 * kFixOne, 5 * kFixOne};
  ai->body.position.y += 4 * kFixOne;
  ai->body.airTicks = 5;
  Newton_GroundTask(&ai->body);
  EXPECT_EQ(ai->body.velocity.y, 0);
  EXPECT_EQ(ai->body.airTicks, 0);
  EXPECT_NEAR(ai->body.position.y, w.slicePoint(70).y + ai->body.halfHeight, 64);

  // The human comes within 30 slices: the body is released onto the road.
  ai->body.offRoad = 12;
  ai->crashFlag = 1;
  ai->body.position.y += 2 * kFixOne;
  Newton_PlaceOnSlice(&human->body, 40, {0, 0, 0}, 0);
  Newton_RoadFrameTask(&ai->body);
  EXPECT_EQ(ai->body.pinned, 0);
  EXPECT_EQ(ai->body.offRoad, 0);
  EXPECT_EQ(ai->crashFlag, 0);
  EXPECT_EQ(ai->body.clearance, 0);
  EXPECT_EQ(ai->body.roadVSpeed, 0);
  EXPECT_NEAR(Newton_BoxClearance(&ai->body, row(ai->body.roadFrame, 1), ai->body.roadPoint), 0, F(0.002));
}

TEST(NewtonDetail, HumanCountRules) {
  World w(flatOval());
  carObj* h0 = w.add(kHuman);
  carObj* h1 = w.add(kHuman);
  carObj* ai = w.add(kAI);
  Newton_PlaceOnSlice(&h0->body, 0, {0, 0, 0}, 0);
  Newton_PlaceOnSlice(&h1->body, 100, {0, 0, 0}, 0);
  Newton_PlaceOnSlice(&ai->body, 30, {3 * kFixOne, 0, 0}, 0);
  // Two humans: the nearer of both counts, whichever machine is local.
  GameSetup_gData.LOCALCAR = 0;
  Newton_UpdateDetail(&ai->body);
  const Fixed lod0 = ai->body.lodDistance;
  GameSetup_gData.LOCALCAR = 1;
  Newton_UpdateDetail(&ai->body);
  EXPECT_EQ(ai->body.lodDistance, lod0);
  EXPECT_GE(lod0, 30 << 18);
  // Three humans: everything at the full rate, nothing pinned.
  carObj* h2 = w.add(kHuman);
  Newton_PlaceOnSlice(&h2->body, 50, {0, 0, 0}, 0);
  Newton_PlaceOnSlice(&ai->body, 150, {0, 0, 0}, 0);
  Newton_UpdateDetail(&ai->body);
  EXPECT_EQ(ai->body.lodDistance, 0);
  EXPECT_EQ(ai->body.pinned, 0);
}

// ---- Integrators -----------------------------------------------------------------------------

TEST(NewtonMove, VelocityIsIntegratedAt64Hz) {
  carObj car;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  RigidBody& b = car.body;
  Newton_InitBody(&b, 0, 10 * kFixOne, 15 * kFixOne, kFixOne, kFixOne, kFixOne);
  car.catchUp = kFixOne;

  // -1/64 truncates toward zero.
  b.velocity = {64 * kFixOne, 0, -1};
  Newton_MoveBody(&b);
  EXPECT_EQ(b.position.x, kFixOne);
  EXPECT_EQ(b.position.y, 0);
  EXPECT_EQ(b.position.z, 0);

  // 64 steps cover one second of velocity.
  b.position = {0, 0, 0};
  b.velocity = {F(3.5), F(-2.25), kFixOne};
  for (int i = 0; i < 64; i++) Newton_MoveBody(&b);
  EXPECT_EQ(b.position.x, F(3.5));
  EXPECT_EQ(b.position.y, F(-2.25));
  EXPECT_EQ(b.position.z, kFixOne);

  // An inactive body stays; the catch-up form moves it anyway, 1.2 times
  // as far, and sets its gravity scale.
  b.active = 0;
  b.position = {0, 0, 0};
  b.velocity = {64 * kFixOne, 0, 32 * kFixOne};
  Newton_MoveBody(&b);
  EXPECT_EQ(b.position.x, 0);
  car.catchUp = F(1.2);
  for (int i = 0; i < 64; i++) Newton_CatchUpMove(&b);
  EXPECT_NEAR(b.position.x, F(76.8), 64);
  EXPECT_NEAR(b.position.z, F(38.4), 64);
  EXPECT_EQ(b.gravityScale, F(1.2));
}

TEST(NewtonRotate, SmallStepsAreSkippedButCounted) {
  struct {
    Angle16 ax, ay, az;
    int32_t turned;
  } const cases[] = {
      {0, 20, 0, 1}, {0, 19, 0, 0}, {13, 0, 0, 0}, {14, 0, 0, 1}, {0, 0, 13, 0}, {0, 0, -14, 1}, {13, 19, 13, 0},
  };
  for (const auto& c : cases) {
    FixMatrix m;
    int32_t reorth = 7;
    Fixed sum = 100;
    EXPECT_EQ(Newton_StepRotation(m, c.ax, c.ay, c.az, reorth, 4096, sum), c.turned) << c.ax << " " << c.ay << " " << c.az;
    EXPECT_EQ(sum, 100 + std::abs(c.ax) + std::abs(c.ay) + std::abs(c.az));
    EXPECT_EQ(reorth, 0);
  }
  // Past the limit the step asks for a re-orthonormalisation.
  FixMatrix m;
  int32_t reorth = 0;
  Fixed sum = 4090;
  Newton_StepRotation(m, 0, 7, 0, reorth, 4096, sum);
  EXPECT_EQ(reorth, 1);

  // A human car yawing at 1280 raw turns per second turns at 64 Hz; at 1245
  // the step of 19 is skipped but counted.
  carObj car;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  Newton_InitBody(&car.body, 0, 10 * kFixOne, 15 * kFixOne, kFixOne, kFixOne, kFixOne);
  Math_Identity(car.body.orientation);
  car.body.angularVelocity = {0, 1245, 0};
  Newton_RotateTask64(&car.body);
  EXPECT_EQ(car.body.orientation.m[0][0], kFixOne);
  EXPECT_EQ(car.body.orientation.m[0][2], 0);
  EXPECT_EQ(car.body.rotationSum, 19);
  car.body.angularVelocity = {0, 1280, 0};
  Newton_RotateTask64(&car.body);
  EXPECT_NE(car.body.orientation.m[0][2], 0);
  EXPECT_EQ(car.body.rotationSum, 39);
}

// Steps until the first two re-orthonormalisations (rotationSum back to 0).
std::vector<int> reorthSteps(Angle16 stepX, bool fast, int steps) {
  carObj car;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  Newton_InitBody(&car.body, 0, 10 * kFixOne, 15 * kFixOne, kFixOne, kFixOne, kFixOne);
  Math_Identity(car.body.orientation);
  car.body.angularVelocity = {stepX * (fast ? 64 : 32), 0, 0};
  std::vector<int> at;
  for (int i = 1; i <= steps && at.size() < 3; i++) {
    if (fast) Newton_RotateTask64(&car.body);
    else Newton_RotateTask32(&car.body);
    if (car.body.rotationSum == 0) at.push_back(i);
  }
  return at;
}

TEST(NewtonRotate, ReorthonormalisationSchedule) {
  // 14 units a step stays under the drift limit: the countdown decides,
  // first after 256 steps (the byte wraps), then every 32 or 16.
  EXPECT_EQ(reorthSteps(14, false, 400), (std::vector<int>{256, 288, 320}));
  EXPECT_EQ(reorthSteps(14, true, 400), (std::vector<int>{256, 272, 288}));
  // 40 units a step passes 4096 after 103 steps, before the countdown.
  EXPECT_EQ(reorthSteps(40, false, 400)[0], 103);
}

TEST(NewtonRotate, OrientationStaysOrthonormal) {
  carObj car;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  Newton_InitBody(&car.body, 0, 10 * kFixOne, 15 * kFixOne, kFixOne, kFixOne, kFixOne);
  Math_Identity(car.body.orientation);
  car.body.angularVelocity = {F(0.7), F(-1.3), F(0.45)};
  int64_t worst = 0;
  for (int i = 0; i < 100000; i++) {
    Newton_RotateTask64(&car.body);
    if (i % 97 == 0) car.body.angularVelocity.y = -car.body.angularVelocity.y;
    const FixMatrix& m = car.body.orientation;
    for (int a = 0; a < 3; a++)
      for (int b = a; b < 3; b++) {
        const int64_t d = (dot64(row(m, a), row(m, b)) >> 16) - (a == b ? kFixOne : 0);
        worst = std::max(worst, std::abs(d));
      }
  }
  EXPECT_LT(worst, F(0.01));
}

// ---- Ground contact --------------------------------------------------------------------------

// A body over the middle of slice 10 of the flat oval, dh above its resting
// height, upright and still.
carObj* bodyAbove(World& w, uint8_t flags, Fixed dh) {
  carObj* c = w.add(flags);
  Newton_PlaceOnSlice(&c->body, 10, {0, 0, 0}, 0);
  c->body.position.y += dh;
  return c;
}

TEST(NewtonGround, FreeFallGetsGravityAt32Hz) {
  World w(flatOval());
  Cars_gSimTune[0][5] = 0;  // no extra gravity in the air
  carObj* c = bodyAbove(w, kAI, 50 * kFixOne);
  const Fixed y0 = c->body.position.y;
  w.run(64);  // one second: 32 ground updates, 64 moves
  EXPECT_EQ(c->body.velocity.y, -32 * Newton_kGravityTick);
  EXPECT_EQ(c->body.airTicks, 32);
  EXPECT_EQ(c->body.leftGround, 0);
  // About 14.70 / 2 metres, stepwise.
  const Fixed drop = y0 - c->body.position.y;
  EXPECT_GT(drop, F(7.2));
  EXPECT_LT(drop, F(7.8));
}

TEST(NewtonGround, FarBodiesGetSeveralTicksOfGravityPerUpdate) {
  World w(flatOval());
  Cars_gSimTune[0][5] = 0;
  struct {
    Fixed lod;
    int32_t updates, ticksEach;
  } const cases[] = {{F(10), 32, 1}, {F(100), 16, 2}, {F(130), 8, 4}};
  for (const auto& c : cases) {
    carObj* car = bodyAbove(w, kAI, 50 * kFixOne);
    car->body.lodDistance = c.lod;
    int32_t updates = 0;
    for (int32_t t = 2; t <= 64; t += 2) {
      Race_Tick = t;
      const Fixed before = car->body.velocity.y;
      Newton_GroundTask(&car->body);
      const Fixed step = before - car->body.velocity.y;
      if (step == 0) continue;
      updates++;
      EXPECT_EQ(step, c.ticksEach * Newton_kGravityTick);
    }
    EXPECT_EQ(updates, c.updates) << c.lod;
    EXPECT_EQ(car->body.airTicks, c.updates * c.ticksEach);
  }
}

TEST(NewtonGround, LandingOrHardContact) {
  World w(flatOval());
  struct Case {
    uint16_t airTicks;
    Fixed closing;  // downward speed after this tick's gravity
    Fixed spinX;
    bool landing;
    Fixed impact, bounce;
    uint16_t airAfter;
  } const cases[] = {
      {9, 3 * kFixOne, 0, false, 0, 0, 0},                // a short hop: hard contact
      {10, 3 * kFixOne, 0, true, 20 * kFixOne, 19661, 0}, // 2w = 6 is below 10: 20
      {12, 12 * kFixOne, 0, true, 24 * kFixOne, 196610, 0},
      {12, 12 * kFixOne, F(0.5), true, 24 * kFixOne, 196610, 1},  // still turning: stays in the air state
  };
  for (const Case& c : cases) {
    // A little into the road, so that a plane contact shows.
    carObj* car = bodyAbove(w, kAI, -F(0.1));
    Race_Tick = 0;
    car->body.airTicks = c.airTicks;
    car->body.velocity.y = -c.closing + Newton_kGravityTick;
    car->body.angularVelocity.x = c.spinX;
    Newton_GroundTask(&car->body);
    if (c.landing) {
      EXPECT_EQ(car->body.impact, c.impact);
      EXPECT_EQ(car->body.velocity.y, c.bounce);
      EXPECT_EQ(car->body.landCount, 5);
      EXPECT_EQ(car->body.contactKind, Newton_kContactLanding);
      EXPECT_EQ(car->body.clearance, F(0.06));
      // The road normal is a little short of 1.0, so a little over 0.06.
      EXPECT_NEAR(Newton_CarClearance(&car->body, row(car->body.roadFrame, 1), car->body.roadPoint), F(0.06), F(0.002));
    } else {
      // A hard contact: the road's plane impulse, no landing.
      EXPECT_EQ(car->body.contactKind, Collide_kContactPlane | car->body.surface);
      EXPECT_GT(car->body.velocity.y, -c.closing + Newton_kGravityTick);
      EXPECT_EQ(car->body.landCount, 0);
    }
    EXPECT_EQ(car->body.airTicks, c.airAfter) << c.airTicks << " " << c.closing;
  }
}

TEST(NewtonGround, RoadVerticalSpeedFilters) {
  World w(flatOval());
  struct Case {
    Fixed rise;     // road height now less the last update's
    Fixed catchUp, gravityScale, speed;
    Fixed roadSpeed;  // smoothed, after the update
    bool dropped;
  } const cases[] = {
      {F(0.1), kFixOne, kFixOne, 0, 32 * F(0.1) / 2, false},
      // A catch-up above 1.03 takes the gravity scale out; at 1.03 not.
      {F(0.1), F(1.04), F(1.2), 0, F(32 * 0.1 / 1.2 / 2), false},
      {F(0.1), F(1.03), F(1.2), 0, 32 * F(0.1) / 2, false},
      // A jump of 32 m/s is ignored below 64 m/s of ground speed.
      {kFixOne, kFixOne, kFixOne, 0, 0, false},
      {kFixOne, kFixOne, kFixOne, 70 * kFixOne, 16 * kFixOne, false},
      // The road falls away: 64 m/s down.
      {-2 * kFixOne, kFixOne, kFixOne, 0, -32 * kFixOne, true},
  };
  for (const Case& c : cases) {
    carObj* car = bodyAbove(w, kAI, 0);
    Race_Tick = 0;
    car->catchUp = c.catchUp;
    car->body.gravityScale = c.gravityScale;
    car->body.velocity.z = c.speed;
    car->body.angularVelocity = {F(0.1), 0, F(0.1)};
    car->body.prevRoadHeight = w.slicePoint(10).y - c.rise;
    Newton_GroundTask(&car->body);
    EXPECT_NEAR(car->body.roadVSpeed, c.roadSpeed, 8) << c.rise << " " << c.catchUp;
    EXPECT_EQ(car->body.airTicks, c.dropped ? 1 : 0);
    EXPECT_EQ(car->body.leftGround, c.dropped ? 1 : 0);
    if (c.dropped) {
      EXPECT_EQ(car->body.angularVelocity.x, 0);
      EXPECT_GT(car->body.clearance, F(4.7));
    }
  }
}

TEST(NewtonGround, TouchDownSnapsTrafficStraightDown) {
  World w(oval());
  for (uint8_t flags : {uint8_t(Cars_kTraffic | Cars_kAIDriven), kAI}) {
    carObj* car = w.add(flags);
    Newton_PlaceOnSlice(&car->body, 20, {0, 0, 0}, 0);  // on the slope
    // Just above the road (a car's clearance counts its full half height,
    // the placement the box's lowest corner).
    car->body.position.y += F(0.018);
    const FixVec before = car->body.position;
    const Fixed d = Newton_CarClearance(&car->body, row(car->body.roadFrame, 1), car->body.roadPoint);
    ASSERT_GT(d, F(0.01));
    ASSERT_LE(d, F(0.02));
    Race_Tick = 0;
    Newton_GroundTask(&car->body);
    EXPECT_EQ(car->body.clearance, 0);
    EXPECT_EQ(car->body.position.x, before.x);
    if (flags & Cars_kTraffic) {
      EXPECT_EQ(car->body.position.z, before.z);
    } else {
      // Along the leaning normal: a little forward as it comes down.
      EXPECT_GT(car->body.position.z, before.z + fixmul(d, F(0.04)));
    }
    EXPECT_LT(car->body.position.y, before.y - fixmul(d, F(0.99)));
  }
}

TEST(NewtonGround, DroppedBodyLandsAndSettles) {
  World w(flatOval());
  carObj* c = bodyAbove(w, kAI, 3 * kFixOne);
  // A little roll as well, which the settling takes out again.
  FixMatrix roll;
  fixmatrotz(roll, 600);
  fixmatmul(c->body.orientation, roll, c->body.orientation);
  bool landed = false;
  for (int i = 0; i < 5 * 64; i++) {
    w.tick();
    landed = landed || c->body.contactKind == Newton_kContactLanding;
  }
  EXPECT_TRUE(landed);
  const RigidBody& b = c->body;
  EXPECT_EQ(b.airTicks, 0);
  EXPECT_EQ(b.clearance, 0);
  // Tipped back (from 0.057 of roll) until the up axis is within the 0.04
  // tolerance.
  EXPECT_LE(std::abs(b.orientation.m[1][0]), 0xA3D);
  const Fixed rest = b.position.y;
  w.run(64);
  EXPECT_NEAR(b.position.y, rest, F(0.02));
  EXPECT_NEAR(Newton_CarClearance(&b, row(b.roadFrame, 1), b.roadPoint), 0, F(0.02));
  EXPECT_LT(std::abs(b.velocity.y), F(0.5));
}

TEST(NewtonGround, BodyFollowsASlope) {
  World w(oval());
  carObj* still = w.add(kAI);
  carObj* climbing = w.add(kAI);
  Newton_PlaceOnSlice(&still->body, 15, {-3 * kFixOne, 0, 0}, 0);
  Newton_PlaceOnSlice(&climbing->body, 5, {3 * kFixOne, 0, 0}, 0);
  // 10 m/s up the slope along the road.
  climbing->body.velocity = {fixmul(10 * kFixOne, climbing->body.roadFrame.m[2][0]),
                             fixmul(10 * kFixOne, climbing->body.roadFrame.m[2][1]),
                             fixmul(10 * kFixOne, climbing->body.roadFrame.m[2][2])};
  const FixVec start = climbing->body.position, rest = still->body.position;
  for (int i = 0; i < 128; i++) {
    w.tick();
    for (carObj* c : {still, climbing}) {
      const RigidBody& b = c->body;
      ASSERT_EQ(b.airTicks, 0) << i;
      EXPECT_NEAR(Newton_CarClearance(&b, row(b.roadFrame, 1), b.roadPoint), 0, F(0.05)) << i;
    }
  }
  // Two seconds at 10 m/s climb about 20 * 0.05 = 1.0 m.
  EXPECT_NEAR(climbing->body.position.y - start.y, kFixOne, F(0.1));
  EXPECT_GT(climbing->body.upDotNormal, F(0.99));
  EXPECT_NEAR(still->body.position.y, rest.y, F(0.03));
  EXPECT_NEAR(still->body.position.z, rest.z, F(0.01));
}

TEST(NewtonGround, UpturnedCarSettlesOnItsRoof) {
  World w(flatOval());
  carObj* c = bodyAbove(w, kAI, 2 * kFixOne);
  // Turned over about its forward axis, and 5.5 degrees short of flat.
  for (int k = 0; k < 3; k++) {
    c->body.orientation.m[0][k] = -c->body.orientation.m[0][k];
    c->body.orientation.m[1][k] = -c->body.orientation.m[1][k];
  }
  FixMatrix tilt;
  fixmatrotz(tilt, 1000);
  fixmatmul(c->body.orientation, tilt, c->body.orientation);
  w.run(4 * 64);
  const RigidBody& b = c->body;
  EXPECT_LT(b.upDotNormal, -F(0.965));
  EXPECT_EQ(b.airTicks, 0);
  EXPECT_EQ(b.clearance, 0);
  EXPECT_EQ(b.angularVelocity.x, 0);
  EXPECT_EQ(b.angularVelocity.z, 0);
}

TEST(NewtonGround, SettleTipsTowardTheNormal) {
  struct Case {
    uint8_t flags;
    Fixed lean;  // normal x
    Fixed spinZ;
    bool scrub, hard;
  } const cases[] = {
      {kHuman, F(0.02), 0, false, false},        // inside both tolerances
      {kHuman, F(0.035), -F(0.035), false, false},  // outside the human's 0.03
      {kAI, F(0.035), 0, false, false},           // inside the 0.04 of other cars
      {kAI, F(0.15), -F(0.15), true, false},
      {kAI, F(0.25), -F(0.25), true, true},
      {kAI, F(0.5), -0x4CCC, true, true},         // clamped to 0.3
  };
  for (const Case& c : cases) {
    carObj car;
    std::memset(static_cast<void*>(&car), 0, sizeof car);
    car.flags = c.flags;
    Newton_InitBody(&car.body, 0, 10 * kFixOne, 15 * kFixOne, kFixOne, kFixOne, kFixOne);
    Math_Identity(car.body.orientation);
    car.body.velocity = {10 * kFixOne, 0, 20 * kFixOne};
    car.body.angularVelocity = {kFixOne, 0, kFixOne};
    const FixVec n = {c.lean, kFixOne, 0};  // only x, z and the upright measure count
    car.body.upDotNormal = n.y;
    Newton_SettleCar(&car.body, n);
    EXPECT_EQ(car.body.angularVelocity.z, c.spinZ) << c.lean;
    EXPECT_EQ(car.body.angularVelocity.x, 0);
    EXPECT_EQ(car.body.velocity.z, c.scrub ? fixmul(20 * kFixOne, 0xFC28) : 20 * kFixOne) << c.lean;
    EXPECT_EQ(car.body.contactKind, c.hard ? Newton_kContactHardGround : 0) << c.lean;
    if (c.hard) {
      EXPECT_EQ(car.body.impact, fixmul(10 * kFixOne, 0xFC28) + fixmul(20 * kFixOne, 0xFC28));
    }
  }
}

TEST(NewtonGround, CeilingOfEnclosedSlices) {
  Saved saved;
  std::vector<TrackSlice> slices(1500);
  std::memset(slices.data(), 0, slices.size() * sizeof(TrackSlice));
  for (int32_t s : {1005, 1065, 1394, 1395, 1439, 1440, 600}) slices[size_t(s)].sides = 0x20;
  slices[601].sides = 0x02;
  TrackSlice* keptSlices = gTrackSlices;
  const int32_t keptCount = gNumTrackSlices;
  gTrackSlices = slices.data();
  gNumTrackSlices = 1500;

  struct {
    int32_t track, slice;
    Fixed roof;  // 0: no ceiling
  } const cases[] = {{4, 1394, F(10)}, {4, 1395, F(24)}, {4, 1439, F(24)}, {4, 1440, F(10)}, {4, 1005, F(14)},
                     {4, 1065, F(14)}, {8, 600, F(20)},  {0, 601, F(10)},  {4, 602, 0}};
  for (const auto& c : cases) {
    GameSetup_gData.TRACK = c.track;
    carObj car;
    std::memset(static_cast<void*>(&car), 0, sizeof car);
    Newton_InitBody(&car.body, 0, 10 * kFixOne, 15 * kFixOne, kFixOne, kFixOne, kFixOne);
    Math_Identity(car.body.orientation);
    car.body.tracker.slice = c.slice;
    car.body.roadFrame.m[1][1] = kFixOne;
    car.body.roadPoint = {0, 2 * kFixOne, 0};
    const Fixed h = 2 * kFixOne;
    const Fixed top = c.roof ? h + c.roof : h + F(24);
    car.body.position.y = top;  // level with the roof: nothing
    Newton_CeilingCheck(&car.body, h);
    EXPECT_EQ(car.body.position.y, top) << c.track << " " << c.slice;
    car.body.position.y = top + 1;
    Newton_CeilingCheck(&car.body, h);
    if (c.roof == 0) {
      EXPECT_EQ(car.body.position.y, top + 1) << c.slice;
      continue;
    }
    // The roof plane faces down at the roof height above the road: the body
    // (half height 1.0) is 1.0 + 1/65536 into it and moves down by half.
    EXPECT_EQ(car.body.position.y, top + 1 - 32768) << c.track << " " << c.slice;
  }
  gTrackSlices = keptSlices;
  gNumTrackSlices = keptCount;
}

// ---- Determinism ------------------------------------------------------------------------------

// Everything of the bodies but the pointers, folded into one value.
uint64_t stateHash(const World& w) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](int64_t v) { h = (h ^ uint64_t(v)) * 1099511628211ull; };
  for (const auto& c : w.cars) {
    const RigidBody& b = c->body;
    for (const FixVec* v : {&b.position, &b.velocity, &b.angularVelocity, &b.roadPoint, &b.contactPoint}) {
      mix(v->x);
      mix(v->y);
      mix(v->z);
    }
    for (const FixMatrix* m : {&b.orientation, &b.roadFrame, &b.contactFrame})
      for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) mix(m->m[i][k]);
    for (int64_t v : {int64_t(b.airTicks), int64_t(b.clearance), int64_t(b.roadVSpeed), int64_t(b.impact),
                      int64_t(b.contactKind), int64_t(b.tracker.slice), int64_t(b.surface), int64_t(b.orthoCountdown),
                      int64_t(b.rotationSum), int64_t(b.upDotNormal), int64_t(b.pinned), int64_t(b.lodDistance)})
      mix(v);
  }
  return h;
}

struct RunResult {
  std::vector<uint64_t> hashes;
  int32_t wallHits = 0, landings = 0;
};

RunResult runScripted() {
  World w(oval());
  carObj* a = w.add(kAI);
  carObj* b = w.add(kAI);
  carObj* o = w.add(Cars_kSmackable);
  Newton_PlaceOnSlice(&a->body, 3, {-2 * kFixOne, 0, 0}, 0);
  Newton_PlaceOnSlice(&b->body, 120, {4 * kFixOne, 0, 0}, 0);
  Newton_PlaceOnSlice(&o->body, 60, {0, 0, 0}, 0);
  b->body.position.y += 5 * kFixOne;
  o->body.position.y += 2 * kFixOne;
  a->body.velocity = {3 * kFixOne, 0, 25 * kFixOne};       // drifts into the right wall
  b->body.velocity = {-F(4.5), 0, -18 * kFixOne};          // off the ground, into the left wall
  b->body.angularVelocity = {0, F(0.8), 0};
  o->body.angularVelocity = {F(1.1), 0, F(0.6)};
  RunResult r;
  for (int i = 0; i < 4000; i++) {
    w.tick();
    for (auto& c : w.cars)
      if (c->dyn.wallSide != 0) r.wallHits++;
    r.hashes.push_back(stateHash(w));
  }
  for (auto& c : w.cars) r.landings += c->body.landCount == 5;
  return r;
}

TEST(NewtonDeterminism, SameInputsGiveTheSameStateEveryTick) {
  const RunResult one = runScripted();
  const RunResult two = runScripted();
  ASSERT_EQ(one.hashes.size(), two.hashes.size());
  for (size_t i = 0; i < one.hashes.size(); i++) ASSERT_EQ(one.hashes[i], two.hashes[i]) << "tick " << i;
  // The run is not a still life: walls were hit and bodies landed.
  EXPECT_GT(one.wallHits, 0);
  EXPECT_GT(one.landings, 0);
  EXPECT_NE(one.hashes.front(), one.hashes.back());
}

}  // namespace
