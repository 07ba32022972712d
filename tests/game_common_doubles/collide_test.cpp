// Collisions: car against car, trackside objects, planes, the crash kick.
#include "game/common/collide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/common/bworld.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "tests/game_common/collideworld.h"
#include "tests/game_common_doubles/doubles.h"

namespace {

using collideworld::energy;
using collideworld::F;
using collideworld::fx;
using collideworld::Sim;

constexpr int32_t kSlice = 10;  // on the first straight of the flat oval (along +z)

void identity(carObj* c) { Math_Identity(c->body.orientation); }
// Two AI cars placed at the same spot on kSlice (a first), level and facing
// along the road.
struct CarPair {
  carObj* a;
  carObj* b;
};
CarPair levelPair(Sim& sim) {
  CarPair p{sim.place(Cars_kAIDriven, kSlice, 0, 0), nullptr};
  p.b = sim.place(Cars_kAIDriven, kSlice, 0, 0);
  identity(p.a);
  identity(p.b);
  return p;
}
Fixed comp(const FixVec& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

// ---- Car against car ---------------------------------------------------------------------

// Two cars, a then b, run their collision tasks in one tick: b meets a. The
// expected speeds are the hand-worked impulse: contact at a face centre (no
// lever arm), so the closing speed Q gives J = 0.55 x Q / ((1/10 + 1/10) / 2)
// and each car changes speed by J / 10 along the normal: the closing speed
// comes out reversed at a tenth of its size.
struct PairCase {
  const char* name;
  FixVec offset;  // b from a
  FixVec va, vb;
  FixVec expectA, expectB;
};

TEST(CollidePair, ImpulseExchangesMomentumAndSeparates) {
  const PairCase cases[] = {
      {"head-on", {0, 0, F(4.3)}, {0, 0, F(15)}, {0, 0, F(-15)}, {0, 0, F(-1.5)}, {0, 0, F(1.5)}},
      {"from behind", {0, 0, F(4.3)}, {0, 0, F(20)}, {0, 0, F(5)}, {0, 0, F(11.75)}, {0, 0, F(13.25)}},
      {"side by side", {F(1.95), 0, 0}, {F(3), 0, F(20)}, {F(-3), 0, F(20)}, {F(-0.3), 0, F(20)}, {F(0.3), 0, F(20)}},
  };
  for (const PairCase& t : cases) {
    SCOPED_TRACE(t.name);
    Sim sim(bodyworld::flatOval());
    auto [a, b] = levelPair(sim);
    b->body.position = {a->body.position.x + t.offset.x, a->body.position.y + t.offset.y,
                        a->body.position.z + t.offset.z};
    a->body.velocity = t.va;
    b->body.velocity = t.vb;
    const double before = energy(a) + energy(b);
    FixVec p, n;
    ASSERT_EQ(Collide_ContactPoint(a, b, &p, &n), 1);

    Collide_ResetFrame();
    Collide_CarTask(a);
    Collide_CarTask(b);

    const double tol = 0.01;
    EXPECT_NEAR(fx(a->body.velocity.x), fx(t.expectA.x), tol);
    EXPECT_NEAR(fx(a->body.velocity.z), fx(t.expectA.z), tol);
    EXPECT_NEAR(fx(b->body.velocity.x), fx(t.expectB.x), tol);
    EXPECT_NEAR(fx(b->body.velocity.z), fx(t.expectB.z), tol);
    // Momentum kept (equal masses), energy lost.
    for (int k = 0; k < 3; ++k) {
      const double pa = fx(comp(a->body.velocity, k)) + fx(comp(b->body.velocity, k));
      const double pb = fx(comp(t.va, k)) + fx(comp(t.vb, k));
      EXPECT_NEAR(pa, pb, 0.001) << "component " << k;
    }
    EXPECT_LE(energy(a) + energy(b), before);
    // Apart, in the same order, no longer closing.
    EXPECT_EQ(Collide_ContactPoint(a, b, &p, &n), 0);
    const double gapBefore = fx(t.offset.x) + fx(t.offset.z);
    const double gapAfter = fx(b->body.position.x - a->body.position.x) + fx(b->body.position.z - a->body.position.z);
    EXPECT_GT(gapAfter, gapBefore);
    const double closing = (fx(a->body.velocity.x - b->body.velocity.x) * fx(t.offset.x) +
                            fx(a->body.velocity.z - b->body.velocity.z) * fx(t.offset.z));
    EXPECT_LT(closing, 0);
    // Both record the hit with their partner.
    EXPECT_EQ(a->body.contactKind, Collide_kContactCar);
    EXPECT_EQ(b->body.contactKind, Collide_kContactCar);
    EXPECT_EQ(a->body.contactOther, b);
    EXPECT_EQ(b->body.contactOther, a);
    EXPECT_GT(a->body.impact, 0);
    EXPECT_EQ(a->body.impact, b->body.impact);  // equal masses
  }
}

// The same meetings driven through the task loop for two seconds: the cars
// part, never pass through each other, and lose energy.
TEST(CollidePair, RunsApartWithoutPassingThrough) {
  struct Run {
    const char* name;
    Fixed lateralB, alongB;
    FixVec va, vb;
  } runs[] = {
      {"head-on", 0, F(12), {0, 0, F(15)}, {0, 0, F(-15)}},
      {"from behind", 0, F(6), {0, 0, F(25)}, {0, 0, F(5)}},
      {"side by side", F(2.3), 0, {F(4), 0, F(20)}, {F(-4), 0, F(20)}},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    Sim sim(bodyworld::flatOval());
    carObj* a = sim.place(Cars_kAIDriven, kSlice, 0, 0);
    carObj* b = sim.place(Cars_kAIDriven, kSlice, r.lateralB, r.alongB);
    a->body.velocity = r.va;
    b->body.velocity = r.vb;
    sim.run(4);  // settled on the road
    const double before = energy(a, true) + energy(b, true);
    const bool sideways = r.lateralB != 0;
    auto gap = [&] {
      return sideways ? fx(b->body.position.x - a->body.position.x) : fx(b->body.position.z - a->body.position.z);
    };
    bool met = false, inside = false;
    sim.afterPass = [&] {
      FixVec p, n;
      if (Collide_ContactPoint(a, b, &p, &n)) inside = true;  // after the collision tasks
    };
    for (int32_t i = 0; i < 128; ++i) {
      sim.tick();
      if (a->body.contactOther == b) met = true;
      ASSERT_GT(gap(), 0) << "passed through at tick " << i;
      ASSERT_FALSE(inside) << "still inside at tick " << i;
    }
    EXPECT_TRUE(met);
    EXPECT_LE(energy(a, true) + energy(b, true), before);
    const double closing = sideways ? fx(a->body.velocity.x - b->body.velocity.x)
                                    : fx(a->body.velocity.z - b->body.velocity.z);
    EXPECT_LE(closing, 0);
  }
}

TEST(CollidePair, SpheresOverlapBoxesApartNoImpulse) {
  Sim sim(bodyworld::flatOval());
  auto [a, b] = levelPair(sim);
  // 2.1 across (more than the two half widths) and 4.5 along (more than the
  // half lengths), inside the sum of the radii in each axis.
  b->body.position = {a->body.position.x + F(2.1), a->body.position.y, a->body.position.z + F(4.5)};
  ASSERT_LT(F(4.5), a->body.radius + b->body.radius);
  a->body.velocity = {F(-2), 0, F(10)};
  b->body.velocity = {F(2), 0, F(-10)};
  Collide_CarTask(a);
  Collide_CarTask(b);
  EXPECT_EQ(a->body.velocity.z, F(10));
  EXPECT_EQ(b->body.velocity.z, F(-10));
  EXPECT_EQ(a->body.impact, 0);
  EXPECT_EQ(b->body.impact, 0);
  EXPECT_EQ(Collide_gNumHandled, 2);
}

TEST(CollidePair, HeldCarsAndFarCarsPassThrough) {
  struct Case {
    const char* name;
    int32_t hold;
    Fixed lod;
  } cases[] = {{"put back 48 ticks ago", 48, 0}, {"beyond detail distance", 0, F(100.5)}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Sim sim(bodyworld::flatOval());
    carObj* a = sim.place(Cars_kAIDriven, kSlice, 0, 0);
    carObj* b = sim.place(Cars_kAIDriven, kSlice, 0, F(4.3));
    a->body.velocity = {0, 0, F(10)};
    b->body.collideHold = t.hold;
    b->body.lodDistance = t.lod;
    Collide_CarTask(a);
    Collide_CarTask(b);
    EXPECT_EQ(a->body.velocity.z, F(10));
    EXPECT_EQ(b->body.impact, 0);
    EXPECT_EQ(Collide_gNumHandled, 1);  // b never joined the pass
    EXPECT_EQ(b->body.collideHold, t.hold > 0 ? t.hold - 1 : 0);
  }
}

// A fast closing speed backs each car out along its own velocity; a slow
// one moves them apart along the centre line, equal masses equally.
TEST(CollidePair, SeparationSteps) {
  struct Case {
    const char* name;
    FixVec va, vb;
    double moveA, moveB;  // along z
  } cases[] = {
      // |v_rel| 30: each steps back by |v| / 30 / 32 per step.
      {"fast head-on", {0, 0, F(20)}, {0, 0, F(-10)}, -20.0 / 30 / 32, 10.0 / 30 / 32},
      // Slow: half of 1/32 each, apart.
      {"slow", {0, 0, F(3)}, {0, 0, F(1)}, -0.5 / 32, 0.5 / 32},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Sim sim(bodyworld::flatOval());
    auto [a, b] = levelPair(sim);
    const FixVec pa = a->body.position;
    b->body.position = {pa.x, pa.y, pa.z + F(4.39)};  // overlaps by less than one step
    const FixVec pb = b->body.position;
    a->body.velocity = t.va;
    b->body.velocity = t.vb;
    FixVec p, n;
    ASSERT_EQ(Collide_BoxContact(a, b, &p, &n), 1);
    EXPECT_NEAR(fx(a->body.position.z - pa.z), t.moveA, 0.0005);
    EXPECT_NEAR(fx(b->body.position.z - pb.z), t.moveB, 0.0005);
    EXPECT_EQ(n.z, -kFixOne);  // from b towards a
  }
}

TEST(CollidePair, SpinStaysWithinLimit) {
  Sim sim(bodyworld::flatOval());
  carObj* a = sim.place(Cars_kAIDriven, kSlice, 0, 0);
  carObj* b = sim.place(Cars_kAIDriven, kSlice, F(1.0), F(3.5));
  // An off-centre, fast corner contact with spin already high.
  a->body.velocity = {F(5), 0, F(45)};
  b->body.velocity = {F(-5), 0, F(-45)};
  a->body.angularVelocity = {F(1.7), F(-1.79), F(1.0)};
  Collide_CarTask(a);
  Collide_CarTask(b);
  ASSERT_NE(a->body.impact, 0);
  for (const carObj* c : {a, b})
    for (Fixed v : {c->body.angularVelocity.x, c->body.angularVelocity.y, c->body.angularVelocity.z}) {
      EXPECT_LE(v, 0x1CCCC);
      EXPECT_GE(v, -0x1CCCC);
    }
}

// ---- Crash kick ----------------------------------------------------------------------------

TEST(CollideKick, SignsAndStyles) {
  struct Case {
    const char* name;
    int32_t style;
    uint8_t flags;
    int32_t tick;
    Fixed groundSpeed;
    FixVec spin;  // expected
    Fixed vy;
  } cases[] = {
      // 0.2 x (1, 1, 1) + right x s1 + forward x s2, up 1.0 + |44 - 44| / 64.
      {"sim", 0, Cars_kAIDriven, 0, F(44), {F(1.2), F(0.2), F(1.2)}, F(1.0)},
      {"tick bit 2", 0, Cars_kAIDriven, 4, F(44), {F(-0.8), F(0.2), F(1.2)}, F(1.0)},
      {"tick bit 3", 0, Cars_kAIDriven, 8, F(44), {F(1.2), F(0.2), F(-0.8)}, F(1.0)},
      // Standing still: 1.0 + 44 / 64.
      {"slow", 0, Cars_kAIDriven, 0, 0, {F(1.2), F(0.2), F(1.2)}, F(1.6875)},
      // Arcade: 0.35 + 3.85 (clamped to 2.4), 0.35, 0.35 + 1.85; up 3.7 + 0.9 at most.
      {"arcade", 1, Cars_kAIDriven, 0, F(120), {F(2.4), F(0.35), F(2.2)}, F(4.6)},
      // Objects kick as in the simulation style.
      {"arcade object", 1, Cars_kSmackable, 0, F(44), {F(1.2), F(0.2), F(1.2)}, F(1.0)},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Sim sim(bodyworld::flatOval());
    carObj* c = sim.place(t.flags, kSlice, 0, 0);
    GameSetup_gData.STYLE = t.style;
    Race_Tick = t.tick;
    Math_Identity(c->body.contactFrame);
    c->body.angularVelocity = {kFixOne, kFixOne, kFixOne};
    c->body.velocity = {0, 0, 0};
    c->body.groundSpeed = t.groundSpeed;
    c->body.airTicks = 0;
    Collide_CrashKick(&c->body);
    EXPECT_NEAR(c->body.angularVelocity.x, t.spin.x, 4);
    EXPECT_NEAR(c->body.angularVelocity.y, t.spin.y, 4);
    EXPECT_NEAR(c->body.angularVelocity.z, t.spin.z, 4);
    EXPECT_NEAR(c->body.velocity.y, t.vy, 4);
    EXPECT_EQ(c->body.airTicks, 1);
  }
}

// ---- Planes ------------------------------------------------------------------------------

TEST(CollidePlane, ImpactImpulseAndLift) {
  struct Case {
    const char* name;
    FixVec n;
    Fixed depth;      // of the deepest corner below the plane
    FixVec velocity;
    Fixed impact;     // expected
    bool impulse;
    Fixed vyAfter;    // expected when no impulse
  } cases[] = {
      {"resting on a floor", {0, kFixOne, 0}, 0, {0, 0, 0}, 0, false, 0},
      {"falling onto a floor", {0, kFixOne, 0}, F(0.01), {0, F(-5), 0}, F(20), true, 0},
      {"into a wall", {kFixOne, 0, 0}, F(0.01), {F(-5), 0, 0}, F(30), true, 0},
      // Pushed up 0.1 while rising at 3: sqrt(9 - 19.6 x 0.1) = 2.6533.
      {"lifted while rising", {0, kFixOne, 0}, F(0.2), {0, F(3), 0}, 0, false, F(2.6533)},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Sim sim(bodyworld::flatOval());
    carObj* c = sim.place(Cars_kAIDriven, kSlice, 0, 0);
    RigidBody& b = c->body;
    Math_Identity(b.orientation);
    b.angularVelocity = {0, 0, 0};
    b.velocity = t.velocity;
    b.impact = 0;
    // The plane through a point whose distance from the centre is the box's
    // extent along n less the depth.
    const Fixed extent = t.n.y ? b.halfHeight : b.halfWidth;
    const Fixed dist = extent - t.depth;
    const FixVec point = {b.position.x - fixmul(t.n.x, dist), b.position.y - fixmul(t.n.y, dist),
                          b.position.z - fixmul(t.n.z, dist)};
    const double before = energy(c);
    Collide_BodyPlaneContact(&b, t.n, point);
    EXPECT_NEAR(b.impact, t.impact, 8);
    if (t.impulse) {
      EXPECT_EQ(b.contactKind, Collide_kContactPlane | b.surface);
      // Out of the plane by half the depth, and moving less into it.
      const Fixed vn = fixmul(b.velocity.x, t.n.x) + fixmul(b.velocity.y, t.n.y);
      EXPECT_GT(vn, -F(5));
      EXPECT_LE(energy(c), before);
    } else {
      EXPECT_NEAR(fx(b.velocity.y), fx(t.vyAfter), 0.03);
      EXPECT_EQ(b.velocity.x, 0);
      EXPECT_EQ(b.velocity.z, 0);
    }
    const Fixed moved = fixmul(b.position.x - point.x, t.n.x) + fixmul(b.position.y - point.y, t.n.y) - dist;
    EXPECT_NEAR(moved, t.depth / 2, 2);
  }
}

// ---- Trackside objects ------------------------------------------------------------------

// One object 2.0 ahead of the car's starting point on slice 21 (its own
// chunk), on a road whose surface byte says objects may be near.
trackbuilder::TrackDesc objectTrack(uint8_t kind) {
  trackbuilder::TrackDesc d = bodyworld::flatOval();
  d.surfaceKind = 0x41;
  d.objects.push_back({21, 0, F(0.5), 7, kind});
  return d;
}

TEST(CollideObjects, KnockOrBounce) {
  struct Case {
    const char* name;
    uint8_t flags;
    Fixed speed;
    bool slotFree;
    int32_t result;  // of the hit
    int32_t script;  // started, 0 none
    uint8_t state;   // afterwards
  } cases[] = {
      {"human at 10.9 bounces", Cars_kHuman, F(10.9), true, 1, 0, 255},
      {"human at 11.0 knocks", Cars_kHuman, F(11.0), true, -1, 2, 3},
      {"human at 25.0 knocks harder", Cars_kHuman, F(25.0), true, -1, 3, 3},
      {"AI car at 1.0 knocks", Cars_kAIDriven, F(1.0), true, -1, 2, 3},
      {"no free slot", Cars_kHuman, F(12.0), false, -1, 2, 254},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Sim sim(objectTrack(2));
    BW_ResetObjectStates();
    doubles::clear();
    doubles::freeSlot() = t.slotFree ? 3 : -1;
    carObj* c = sim.place(t.flags, 21, 0, F(-1.5));
    identity(c);
    c->body.velocity = {0, 0, t.speed};
    ASSERT_EQ(BW_CountTracksideObjects(&c->body.tracker), 1);
    ASSERT_NE(c->body.roadAttr & 0x40, 0);
    EXPECT_EQ(BW_HitTracksideObject(c, 0), t.result);
    if (t.script) {
      ASSERT_EQ(doubles::scripts().size(), 1u);
      EXPECT_EQ(doubles::scripts()[0].script, t.script);
      // The started slot shows the object falling the way it was hit.
      if (t.slotFree) {
        ASSERT_EQ(doubles::objectStates().size(), 1u);
        EXPECT_EQ(doubles::objectStates()[0], (doubles::ObjectState{3, 2, 0, 0}));  // along +z: heading 0
      } else {
        EXPECT_TRUE(doubles::objectStates().empty());
      }
    } else {
      EXPECT_TRUE(doubles::scripts().empty());
    }
    EXPECT_EQ(gObjectStates[7].state, t.state);
    // Knocked over, it no longer stands in the way.
    if (t.result == -1) {
      EXPECT_EQ(BW_HitTracksideObject(c, 0), 0);
    }
  }
  BW_ResetObjectStates();
}

TEST(CollideObjects, KnockRecordsImpactAndPassesOn) {
  Sim sim(objectTrack(2));
  BW_ResetObjectStates();
  carObj* c = sim.place(Cars_kHuman, 21, 0, F(-1.5));
  c->body.velocity = {0, 0, F(15)};
  Collide_CarTask(c);
  EXPECT_EQ(c->body.impact, F(15));
  EXPECT_EQ(c->body.contactKind, Collide_kContactObject);
  EXPECT_EQ(c->body.velocity.z, F(15));  // not slowed
  EXPECT_EQ(gObjectStates[7].state, 254);
  BW_ResetObjectStates();
}

TEST(CollideObjects, SolidObjectStopsTheCar) {
  Sim sim(objectTrack(1));  // a post: never knocked over
  BW_ResetObjectStates();
  carObj* c = sim.place(Cars_kHuman, 19, 0, 0);
  c->body.velocity = {0, 0, F(12)};
  FixVec post;
  Fixed R;
  TrackTracker at;
  BW_InitTracker(21, &at);
  BW_TrackerEnsureChunk(&at);
  ASSERT_EQ(BW_GetTracksideObject(&at, 0, &post, &R), 0);
  bool hit = false;
  for (int32_t i = 0; i < 256; ++i) {
    sim.tick();
    if (c->body.contactKind == Collide_kContactObject) hit = true;
    // The car's nose never gets past the post.
    ASSERT_LT(c->body.position.z, post.z) << "tick " << i;
  }
  EXPECT_TRUE(hit);
  EXPECT_LT(c->body.velocity.z, F(1.0));
  EXPECT_EQ(gObjectStates[7].state, 255);
}

// ---- Determinism -------------------------------------------------------------------------

uint64_t crashRun() {
  Sim sim(bodyworld::flatOval());
  carObj* a = sim.place(Cars_kAIDriven, kSlice, F(0.4), 0);
  carObj* b = sim.place(Cars_kAIDriven, kSlice, F(-0.3), F(14));
  carObj* c = sim.place(Cars_kAIDriven, kSlice, F(2.1), F(-6));
  a->body.velocity = {F(0.5), 0, F(18)};
  b->body.velocity = {F(-0.7), 0, F(-16)};
  c->body.velocity = {F(-1.1), 0, F(24)};
  c->body.angularVelocity = {0, F(0.3), 0};
  uint64_t h = 1469598103934665603ull;
  for (int32_t i = 0; i < 300; ++i) {
    sim.tick();
    for (const auto& car : sim.w.cars) h = collideworld::hashBody(h, car.get());
  }
  return h;
}

TEST(CollideDeterminism, TwoRunsBitIdentical) { EXPECT_EQ(crashRun(), crashRun()); }

}  // namespace
