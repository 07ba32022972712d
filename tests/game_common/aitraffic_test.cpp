// Traffic following, parking and re-placing, on a built track.
#include "game/common/aitraffic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/common/ai.h"
#include "game/common/aidrive.h"
#include "game/common/aispeeds.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "tests/game_common/bodyworld.h"
#include "tests/game_common/carrace.h"

namespace {

using bodyworld::F;

// The AI generator, written out again for the expected values.
struct RefRandom {
  uint32_t s, m, p = 0;
  explicit RefRandom(int32_t seed) {
    m = uint32_t(seed);
    if ((m & 1) == 0) m += 1;
    s = 3u * uint32_t(seed);
    if ((s & 1) == 0) s += 1;
    for (int i = 0; i < 8; i++) next();
  }
  uint32_t next() {
    p = m * s;
    s = p & 0xFFFF;
    return p;
  }
  int32_t draw() { return int32_t((next() >> 8) & 0xFFFF); }
};
int32_t below(int32_t r, int32_t n) { return int32_t((int64_t(r) * n) >> 16); }

// Lists, AI state and set-up, kept and put back around each test.
struct AIState {
  AI_TrafficConfig cfg = AI_gTrafcfg;
  Fixed values[4];
  int32_t parked = AI_ParkedCount;
  AI_RandomState random = AI_gRandom;
  carObj* bySlice[Cars_kMaxCars];
  carObj* byDistance[Cars_kMaxCars];
  carObj* traffic[Cars_kMaxCars];
  int32_t counts[4] = {gNumTrafficCars, gNumCopCars, gNumOpponentCars, gNumRacerCars};
  AI_Update update = AI_gUpdate;
  AIState() {
    std::memcpy(values, AI_gTrackValues, sizeof values);
    std::memcpy(bySlice, gCarsBySlice, sizeof bySlice);
    std::memcpy(byDistance, gCarsByDistance, sizeof byDistance);
    std::memcpy(traffic, gTrafficCars, sizeof traffic);
  }
  ~AIState() {
    AI_gTrafcfg = cfg;
    std::memcpy(AI_gTrackValues, values, sizeof values);
    AI_ParkedCount = parked;
    AI_gRandom = random;
    std::memcpy(gCarsBySlice, bySlice, sizeof bySlice);
    std::memcpy(gCarsByDistance, byDistance, sizeof byDistance);
    std::memcpy(gTrafficCars, traffic, sizeof traffic);
    gNumTrafficCars = counts[0];
    gNumCopCars = counts[1];
    gNumOpponentCars = counts[2];
    gNumRacerCars = counts[3];
    AI_gUpdate = update;
  }
};

class Traffic : public ::testing::Test {
 protected:
  // A 400-slice oval, flat: straights of 100 and half turns of 100.
  static bodyworld::TrackDesc track() { return bodyworld::flatLoop(100, 100); }

  Traffic() : world(track()) {
    AI_gTrafcfg = AI_TrafficConfig{};
    const Fixed scales[4] = {F(0.8), F(0.9), F(1.1), F(1.2)};
    const Fixed offsets[4] = {F(0.25), F(-0.25), F(0.5), F(-0.5)};
    for (int i = 0; i < 4; i++) {
      AI_gTrafcfg.speedScales[i] = scales[i];
      AI_gTrafcfg.laneOffsets[i] = offsets[i];
    }
    AI_gTrafcfg.baseSpeed = 20 * kFixOne;
    AI_gTrackValues[AI_kMaxTraffic] = 4;
    AI_gTrackValues[AI_kMaxParkTicks] = 400;
    AI_gTrackValues[AI_kOneWay] = 0;
    AI_gTrackValues[AI_kDrivingSide] = 1;
    AI_ParkedCount = 0;
    AI_gUpdate = {32, 2, 0x800};
    gNumTrafficCars = gNumCopCars = gNumOpponentCars = gNumRacerCars = 0;
    human = world.add(Cars_kHuman | Cars_kRacer);
    human->carIndex = 0;
  }

  carObj* addTraffic() {
    carObj* c = world.add(Cars_kTraffic | Cars_kAIDriven);
    c->carIndex = gNumCarObjs - 1;
    c->aiLeader = c;
    c->aiReverseMode = 1;
    gTrafficCars[gNumTrafficCars++] = c;
    return c;
  }

  // Slice order as the car update keeps it (ascending slice, forward track).
  void sortLists() {
    const int32_t n = gNumCarObjs;
    for (int32_t i = 0; i < n; i++) gCarsBySlice[i] = gCarObjs[i];
    for (int32_t i = 1; i < n; i++)
      for (int32_t j = i; j > 0 && gCarsBySlice[j - 1]->body.tracker.slice > gCarsBySlice[j]->body.tracker.slice; j--)
        std::swap(gCarsBySlice[j - 1], gCarsBySlice[j]);
    if (GameSetup_gData.BACKWARD)
      for (int32_t i = 0, j = n - 1; i < j; i++, j--) std::swap(gCarsBySlice[i], gCarsBySlice[j]);
    for (int32_t i = 0; i < n; i++) {
      gCarsBySlice[i]->sliceOrder = i;
      gCarsByDistance[i] = gCarObjs[i];
    }
  }

  void place(carObj* c, int32_t slice, Fixed lateral = 0, Fixed speed = 0) {
    Newton_PlaceOnSlice(&c->body, slice, FixVec{lateral, kFixOne, 2 * kFixOne}, 0);
    c->roadOffset = lateral;
    c->roadSpeed = speed;
    const FixVec f = bodyworld::row(c->body.orientation, 2);
    c->body.velocity = {fixmul(f.x, speed), fixmul(f.y, speed), fixmul(f.z, speed)};
  }

  AIState state;
  bodyworld::World world;
  carObj* human = nullptr;
};

TEST_F(Traffic, ParkTakesTheCarOffTheRoadHighAboveSlice5) {
  carObj* c = addTraffic();
  place(c, 50, 0, 15 * kFixOne);
  c->body.angularVelocity = {F(0.3), F(0.1), 0};
  c->lapsOwed = 2;
  AI_SeedRandom(7);
  RefRandom ref(7);
  const int32_t r = ref.draw();
  AI_Park(c);
  EXPECT_EQ(c->aiParkTimer, below(r, 400) + 1);
  EXPECT_EQ(c->body.active, 0);
  EXPECT_TRUE(c->aiState & 0x10);
  EXPECT_EQ(AI_ParkedCount, 1);
  EXPECT_EQ(c->body.tracker.slice, 5);
  EXPECT_EQ(c->body.raceDistance, 5);
  EXPECT_EQ(c->lapsOwed, 0);
  const FixVec p5 = world.slicePoint(5);
  EXPECT_EQ(c->body.position.x, p5.x);
  EXPECT_EQ(c->body.position.z, p5.z);
  EXPECT_EQ(c->body.position.y, p5.y + 400 * kFixOne + c->carIndex * 10 * kFixOne);
  EXPECT_EQ(c->body.velocity.x | c->body.velocity.y | c->body.velocity.z, 0);
  EXPECT_EQ(c->body.angularVelocity.x | c->body.angularVelocity.y | c->body.angularVelocity.z, 0);
  // Parking a parked car again does not count it twice.
  AI_Park(c);
  EXPECT_EQ(AI_ParkedCount, 1);
}

// When parked traffic comes back: the leading racer's distance (or the time
// estimate after tick 1472) against 50 k + 125 for the k-th traffic car.
TEST_F(Traffic, ParkedCarsComeBackOneAfterAnotherAsTheRaceProgresses) {
  struct Case {
    int32_t k, distance, tick, maxTraffic, sgge;
    bool enters;
  };
  const Case cases[] = {
      {0, 124, 600, 4, 0, false},  {0, 125, 600, 4, 0, true},   {1, 174, 600, 4, 0, false},
      {1, 175, 600, 4, 0, true},   {0, 700, 600, 0, 0, false},  // a track without traffic
      {0, 0, 1473, 4, 0, false},   // (1473 - 512) / 64 = 15 s: 112 slices
      {0, 0, 2000, 4, 0, true},    // 23 s: 172 slices
      {1, 0, 2000, 4, 0, false},   //
      {1, 0, 600, 4, 1 << 10, true},  // the option adds 200
      {3, 274, 600, 4, 0, false},  {3, 275, 600, 4, 0, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "k " << t.k << " distance " << t.distance << " tick " << t.tick);
    AIState keep;
    bodyworld::World w(track());
    w.add(Cars_kHuman | Cars_kRacer)->carIndex = 0;
    carObj* racer = gCarObjs[0];
    gNumTrafficCars = 0;
    carObj* traffic[4];
    for (int i = 0; i < 4; i++) {
      traffic[i] = w.add(Cars_kTraffic | Cars_kAIDriven);
      traffic[i]->carIndex = i + 1;
      gTrafficCars[gNumTrafficCars++] = traffic[i];
    }
    Newton_PlaceOnSlice(&racer->body, 100, FixVec{0, kFixOne, 0}, 0);
    racer->roadSpeed = 20 * kFixOne;
    racer->body.raceDistance = uint16_t(t.distance);
    AI_gTrackValues[AI_kMaxTraffic] = t.maxTraffic;
    AI_ParkedCount = 0;
    AI_SeedRandom(3);
    for (carObj* c : traffic) AI_Park(c);
    sortLists();
    GameSetup_gData.SGGE = t.sgge;
    Race_Tick = t.tick;
    carObj* c = traffic[t.k];
    c->aiParkTimer = 1;
    AI_ParkedStep(c);
    EXPECT_EQ((c->aiState & 0x10) == 0, t.enters);
    EXPECT_EQ(c->body.active != 0, t.enters);
    EXPECT_EQ(AI_ParkedCount, t.enters ? 3 : 4);
  }
}

TEST_F(Traffic, NoMoreCarsOnTheRoadThanTheTrackAllows) {
  AI_gTrackValues[AI_kMaxTraffic] = 1;
  carObj* a = addTraffic();
  carObj* b = addTraffic();
  place(human, 100, 0, 20 * kFixOne);
  human->body.raceDistance = 700;
  AI_SeedRandom(11);
  AI_Park(a);
  AI_Park(b);
  sortLists();
  Race_Tick = 600;
  a->aiParkTimer = b->aiParkTimer = 1;
  AI_ParkedStep(a);
  AI_ParkedStep(b);
  EXPECT_FALSE(a->aiState & 0x10);
  EXPECT_TRUE(b->aiState & 0x10);
  EXPECT_EQ(b->aiParkTimer, 1);  // asks again next update
  EXPECT_EQ(AI_ParkedCount, 1);
}

// Re-entry on a forward track with a moving leader: every choice is one
// draw of the generator, in order.
TEST_F(Traffic, UnparkedCarIsPlacedAheadInALaneOfItsSideWithAFreshSpeed) {
  for (int32_t seed : {2, 5, 77, 1234, 40001}) {
    SCOPED_TRACE(seed);
    carObj* c = addTraffic();
    place(human, 100, 0, 20 * kFixOne);
    AI_SeedRandom(3);
    AI_Park(c);
    sortLists();
    AI_SeedRandom(seed);
    RefRandom ref(seed);
    const bool oncoming = (ref.next() >> 23) & 1;
    ref.next();  // taken, not used
    ref.draw();  // start of the walk
    const int32_t q = 50 + below(ref.draw(), 11);
    const int32_t lane = below(ref.draw(), 2);
    const int32_t scale1 = ref.draw() & 3;
    ref.draw();  // the lane offset
    const int32_t scale2 = ref.draw() & 3;

    AI_Unpark(c);
    EXPECT_EQ(AI_ParkedCount, 0);
    EXPECT_EQ(c->body.active, 1);
    EXPECT_EQ(c->aiLeader, human);
    EXPECT_EQ(c->aiRelocations, 1);
    EXPECT_EQ((c->aiDir & 0x10) != 0, oncoming);
    EXPECT_TRUE(c->aiDir & 0x08);
    // Right-hand traffic: with the slice order on lanes 7 and 8 (2 m and 6 m
    // right), oncoming on lanes 6 and 5 (2 m and 6 m left).
    const Fixed x = oncoming ? -(lane * 4 + 2) * kFixOne : (lane * 4 + 2) * kFixOne;
    EXPECT_EQ(c->dyn.laneTarget, x);
    // On slice 100 + q at that offset (the slice vectors are bytes: within
    // about 1.5 percent).
    const FixVec r = Newton_SliceRight(100 + q);
    FixVec spot = world.slicePoint(100 + q);
    spot.x += fixmul(r.x, x);
    spot.z += fixmul(r.z, x);
    EXPECT_LE(AI_GroundDistance(c->body.position, spot), F(0.15));
    const Fixed scales[4] = {F(0.8), F(0.9), F(1.1), F(1.2)};
    EXPECT_EQ(c->aiSpeedScale, scales[scale2]);
    Fixed v;
    if (oncoming) {
      v = -0xDE666;  // 13.9 m/s for a leader at 20 m/s
    } else {
      v = fixmul(10 * kFixOne, scales[scale1]);
      if (v < 0x8E666) v = 0x8E666;
    }
    EXPECT_EQ(c->roadSpeed, v);
    EXPECT_EQ(c->aiTargetSpeed, v);
    // Moving along its own forward direction at |roadSpeed|, facing against
    // the slice order when oncoming.
    const FixVec f = bodyworld::row(c->body.orientation, 2);
    const FixVec sf = Newton_SliceForward(c->body.tracker.slice);
    EXPECT_EQ(bodyworld::dot64(f, sf) > 0, !oncoming);
    EXPECT_NEAR(Math_Length(c->body.velocity), v < 0 ? -v : v, (v < 0 ? -v : v) / 64);
    // Exactly eight draws were taken.
    EXPECT_EQ(AI_gRandom.s, ref.s);
    world.cars.pop_back();
    --gNumCarObjs;
    gNumTrafficCars = 0;
  }
}

// A slow leader (below 4 m/s) on a forward track: traffic goes behind it,
// oncoming cars ahead, and the next loss of contact parks the car. On a
// backward track every car goes ahead in the race direction (lower slices).
TEST_F(Traffic, RelocationSideBySpeedAndTrackDirection) {
  struct Case {
    bool backwardTrack;
    Fixed leaderSpeed;
    bool oncoming;
    int32_t side;  // +1 higher slices, -1 lower
    int32_t relocations;
  };
  const Case cases[] = {
      {false, 20 * kFixOne, false, +1, 5}, {false, 20 * kFixOne, true, +1, 5},
      {false, 3 * kFixOne, false, -1, 0},  {false, 3 * kFixOne, true, +1, 0},
      {true, -20 * kFixOne, false, -1, 0}, {true, -20 * kFixOne, true, -1, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.backwardTrack << " " << t.leaderSpeed << " " << t.oncoming);
    GameSetup_gData.BACKWARD = t.backwardTrack ? 1 : 0;
    carObj* c = addTraffic();
    place(human, 200, 0, t.leaderSpeed);
    place(c, 10);
    sortLists();
    c->aiLeader = human;
    c->aiDir = uint8_t(0x08 | (t.oncoming ? 0x10 : 0));
    c->aiRelocations = 5;
    AI_SeedRandom(9);
    RefRandom ref(9);
    ref.draw();
    const int32_t q = 50 + below(ref.draw(), 11);
    const int32_t slice = AI_PickRelocationSlice(c);
    EXPECT_EQ(slice, 200 + t.side * q);
    EXPECT_EQ(c->aiRelocations, t.relocations);
    world.cars.pop_back();
    --gNumCarObjs;
    gNumTrafficCars = 0;
  }
}

TEST_F(Traffic, OneWayTrackHasNoOncomingTraffic) {
  AI_gTrackValues[AI_kOneWay] = 1;
  carObj* c = addTraffic();
  place(human, 100, 0, 20 * kFixOne);
  place(c, 10);
  sortLists();
  c->aiLeader = human;
  c->aiDir = 0x18;
  AI_SeedRandom(5);
  AI_Relocate(c);
  EXPECT_EQ(c->aiDir & 0x10, 0);
  const FixVec f = bodyworld::row(c->body.orientation, 2);
  EXPECT_GT(bodyworld::dot64(f, Newton_SliceForward(c->body.tracker.slice)), 0);
}

// Following: near the leader nothing happens; out of range with one human
// the car spends a relocation and is re-placed near it; with none left it
// is parked.
TEST_F(Traffic, FollowerOutOfRangeIsReplacedThenParked) {
  carObj* c = addTraffic();
  place(human, 100, 0, 20 * kFixOne);
  place(c, 130, F(2.0), 10 * kFixOne);  // 120 m ahead
  sortLists();
  c->aiLeader = human;
  c->aiRelocations = 1;
  AI_SeedRandom(21);
  const AI_RandomState before = AI_gRandom;
  AI_FollowLeader(c);
  EXPECT_EQ(c->body.tracker.slice, 130);
  EXPECT_EQ(c->aiRelocations, 1);
  EXPECT_EQ(AI_gRandom.s, before.s);  // no draw

  place(c, 180, F(2.0), 10 * kFixOne);  // 320 m ahead
  sortLists();
  AI_FollowLeader(c);
  EXPECT_EQ(c->aiRelocations, 0);
  EXPECT_EQ(c->aiLeader, human);
  const int32_t gap = AI_SliceDelta(c->body.tracker.slice, 100);
  EXPECT_TRUE((gap >= 50 && gap <= 60) || (gap <= -50 && gap >= -60)) << gap;
  EXPECT_TRUE(c->body.active);

  place(c, 300, 0, 10 * kFixOne);  // far again, none left
  sortLists();
  AI_FollowLeader(c);
  EXPECT_TRUE(c->aiState & 0x10);
  EXPECT_EQ(c->body.active, 0);
  EXPECT_EQ(AI_ParkedCount, 1);
}

TEST_F(Traffic, FollowerWithNoHumanCarIsParked) {
  carObj* c = addTraffic();
  human->flags = Cars_kRacer;  // no human in the race
  place(human, 100);
  place(c, 250);
  sortLists();
  c->aiLeader = human;
  AI_FollowLeader(c);
  EXPECT_TRUE(c->aiState & 0x10);
}

// In the race: a traffic car enters behind the parked line, follows the
// human car and, when the human leaves it far behind, is re-placed near it.
TEST(TrafficRace, TrafficEntersFollowsAndIsReplaced) {
  AIState keep;
  using carrace::CarSetup;
  carrace::Race race(carrace::longLoop(), {CarSetup{12, GameSetup_kHuman}, CarSetup{20, GameSetup_kTraffic}});
  carObj* h = race.car(0);
  carObj* t = race.car(1);
  ASSERT_TRUE(t->flags & Cars_kTraffic);
  // The traffic's own speed and lane steps are not under test here: its
  // control task is taken out, so it keeps the speed and lane it is given.
  Schedule_Remove(race.sc32, Cars_AIControlsTask, t);
  AI_gTrafcfg = AI_TrafficConfig{};
  for (int i = 0; i < 4; i++) AI_gTrafcfg.speedScales[i] = kFixOne;
  AI_gTrafcfg.baseSpeed = 20 * kFixOne;
  AI_gTrackValues[AI_kMaxTraffic] = 4;
  AI_gTrackValues[AI_kMaxParkTicks] = 4500;
  AI_gTrackValues[AI_kOneWay] = 1;
  AI_gTrackValues[AI_kDrivingSide] = 1;
  AI_ParkedCount = 0;
  AI_SeedRandom(40001);
  t->aiReverseMode = 1;
  AI_Park(t);
  t->aiParkTimer = 1;
  carrace::script() = [](carObj* c, int32_t) { return carrace::drive(c, 0, 30 * kFixOne); };
  // The time estimate lets the first traffic car in from about 17 s.
  bool entered = false;
  for (int i = 0; i < 64 * 40 && !entered; i++) {
    race.tick();
    entered = !(t->aiState & 0x10);
  }
  ASSERT_TRUE(entered);
  EXPECT_EQ(t->aiLeader, h);
  EXPECT_EQ(AI_ParkedCount, 0);
  int32_t gap = AI_SliceDelta(t->body.tracker.slice, h->body.tracker.slice);
  EXPECT_GE(gap, 49);
  EXPECT_LE(gap, 61);
  // It drives at its own speed: the human at 30 m/s soon passes it and
  // leaves it behind, and it is re-placed near the human again (once), then
  // parked the next time.
  int32_t replaced = 0, lastSlice = t->body.tracker.slice;
  bool parkedAgain = false;
  for (int i = 0; i < 64 * 120 && !parkedAgain; i++) {
    race.tick();
    const int32_t s = t->body.tracker.slice;
    if (!(t->aiState & 0x10) && AI_SliceDelta(s, lastSlice) > 20) ++replaced;
    lastSlice = s;
    parkedAgain = (t->aiState & 0x10) != 0;
    if (!parkedAgain) {
      EXPECT_LE(AI_GroundDistance(t->body.position, h->body.position), 320 * kFixOne) << i;
    }
  }
  EXPECT_GE(replaced, 1);
  EXPECT_TRUE(parkedAgain);
}

}  // namespace
