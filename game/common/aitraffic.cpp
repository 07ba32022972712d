// AI traffic following, relocation and parking.
#include "game/common/aitraffic.h"

#include "game/common/ai.h"
#include "game/common/aidrive.h"
#include "game/common/aispeeds.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/newton.h"
#include "game/common/race.h"
#include "game/common/simmath.h"
#include "game/common/tracker.h"
#include "game/braxel/carrender.h"

namespace {

using namespace simmath;

bool backward() { return GameSetup_gData.BACKWARD != 0; }
bool ishuman(const carObj* c) { return (c->flags & Cars_kHuman) != 0; }
bool issmackable(const carObj* c) { return (c->flags & Cars_kSmackable) != 0; }
bool oncoming(const carObj* c) { return (c->aiDir & 0x10) != 0; }

// One step of the AI generator: the draw, and the 32-bit product it came
// from.
int32_t draw() { return AI_Random(); }
// Gives callers the whole product, so they can test a bit in place; bit 23 of it is the top bit of
// what AI_Random returns.
uint32_t step() {
  AI_Random();
  return AI_gRandom.p;
}
// (r x n) / 65536 for a draw r: 0..n-1.
int32_t below(int32_t r, int32_t n) { return n <= 0 ? 0 : int32_t((int64_t(r) * n) >> 16); }

// Values 0..3 of the race's track (whole numbers).
int32_t trackvalue(int32_t i) { return AI_gTrackValues[i]; }

// Without a loaded track this yields the origin; otherwise the slice number is wrapped first, so
// callers may pass one beyond either end of the lap.
FixVec slicepoint(int32_t s) {
  if (gNumTrackSlices <= 0 || gTrackSlices == nullptr) return {0, 0, 0};
  const TrackSlice& t = gTrackSlices[BW_WrapSlice(s)];
  return {t.x, t.y, t.z};
}

int32_t carslice(const carObj* c) { return BW_WrapSlice(c->body.tracker.slice); }

// Keeps loops over the car lists within Cars_kMaxCars entries whatever the counter holds.
int32_t listcount(int32_t n) { return n < 0 ? 0 : (n > Cars_kMaxCars ? Cars_kMaxCars : n); }

}  // namespace

Fixed AI_GroundDistance(const FixVec& a, const FixVec& b) {
  // Estimates the distance without a square root and ignores height: 30 by 40 gives 40 + 7.5 =
  // 47.5, where the true length is 50.
  const Fixed dx = absfix(wrapsub(a.x, b.x)), dz = absfix(wrapsub(a.z, b.z));
  const Fixed hi = dx > dz ? dx : dz, lo = dx > dz ? dz : dx;
  return wrapadd(hi, sar(lo, 2));
}

int32_t AI_NearAnyHuman(const carObj* car) {
  const int32_t n = listcount(gNumHumanCars);
  for (int32_t i = 0; i < n; ++i) {
    const carObj* h = gHumanCars[i];
    if (h != nullptr && AI_GroundDistance(car->body.position, h->body.position) <= AI_kNearHuman) return 1;
  }
  return 0;
}

int32_t AI_KeepsRight(const carObj* car) {
  // With the slice order: not oncoming on a forward track, oncoming on a
  // backward one.
  const bool withOrder = oncoming(car) == backward();
  const int32_t side = trackvalue(AI_kDrivingSide);
  // A side value of 1 puts cars running with the slice order on the right, and -1 puts those
  // running against it there. For any other value the answer is 0.
  return (withOrder && side == 1) || (!withOrder && side == -1) ? 1 : 0;
}

// ---- Following ----------------------------------------------------------------------

void AI_FollowLeader(carObj* car) {
  carObj* s = car->aiLeader;
  // Nothing changes while the leader is in range. A car with no leader skips the search below and
  // is parked.
  if (s != nullptr && AI_GroundDistance(car->body.position, s->body.position) <= AI_kLeaderRange) return;
  const int32_t n = listcount(gNumCarObjs);
  carObj* p = nullptr;
  bool far = false;
  if (s != nullptr && n > 0) {
    // From the car after (or before) the leader round the list; the leader
    // itself comes last.
    const bool ahead = car->sliceOrder > s->sliceOrder;
    const int32_t b = ahead ? 1 : -1;
    if (ahead) car->aiDir &= uint8_t(~0x08);
    else car->aiDir |= 0x08;
    // The second remainder brings a negative order into range: -1 with 8 cars becomes 7.
    int32_t at = ((s->sliceOrder % n) + n) % n;
    for (int32_t k = 0; k < n; ++k) {
      at = (at + b + n) % n;
      carObj* c = gCarsBySlice[at];
      if (c == nullptr || issmackable(c) || !ishuman(c)) continue;
      p = c;
      break;
    }
    if (p != nullptr) {
      // The new leader counts as far only when it is over 100 slices away with the sign that
      // matches the search direction.
      const int32_t delta = AI_SliceDelta(carslice(car), carslice(p));
      far = ahead ? delta > 100 : delta < -100;
    }
  }
  if (p == nullptr) {
    AI_Park(car);
    return;
  }
  car->aiLeader = p;
  // The new leader is stored before this test, so a car still near some human is left where it is
  // but follows the new one from now on.
  if (AI_NearAnyHuman(car)) return;
  if (AI_GroundDistance(p->body.position, s->body.position) <= AI_kNearHuman && gNumHumanCars > 1 && !far) return;
  // AI_Unpark grants one relocation: the first loss takes the count to 0 and moves the car, the
  // next takes it to -1 and parks it. AI_PickRelocationSlice may already have zeroed the count,
  // but that still leaves one move.
  --car->aiRelocations;
  if (car->aiRelocations < 0) AI_Park(car);
  else AI_Relocate(car);
}

// ---- Parking ------------------------------------------------------------------------

void AI_Park(carObj* car) {
  RigidBody& b = car->body;
  const int32_t r = draw();
  // Gives a wait of 1 up to the track's maximum, so the timer starts above zero even when that
  // maximum is 0.
  car->aiParkTimer = below(r, trackvalue(AI_kMaxParkTicks)) + 1;
  b.active = 0;
  FixVec at = slicepoint(AI_kParkSlice);
  // Each car gets its own height, so parked cars do not share a spot: index 3 waits 430.0 above
  // the slice point.
  at.y = wrapadd(at.y, wrapadd(400 * kFixOne, wrapmul(car->carIndex, 10 * kFixOne)));
  b.position = at;
  BW_InitTracker(gNumTrackSlices > AI_kParkSlice ? AI_kParkSlice : 0, &b.tracker);
  b.raceDistance = AI_kParkSlice;
  car->lapsOwed = 0;
  b.velocity = {0, 0, 0};
  b.angularVelocity = {0, 0, 0};
  // Counted once: a car parked again while parked is already in the count.
  if (!(car->aiState & 0x10)) ++AI_ParkedCount;
  car->aiState |= 0x10;
}

void AI_ParkedStep(carObj* car) {
  // The racer furthest along: the last racer of the distance order.
  int32_t d = 0;
  for (int32_t i = listcount(gNumCarObjs) - 1; i >= 0; --i) {
    const carObj* c = gCarsByDistance[i];
    if (c != nullptr && (c->flags & Cars_kRacer)) {
      d = c->body.raceDistance;
      break;
    }
  }
  // Past the re-entry tick, elapsed time stands in for a short race distance: tick 2112 gives 1600
  // / 64 = 25, then 25 x 30 / 4 = 187.
  if (d < AI_kReentryDistance && Race_Tick > AI_kReentryTick) d = ((Race_Tick - 512) / 64 * 30) / 4;
  if (GameSetup_gData.SGGE & (1 << 10)) d += 200;
  const int32_t first = gNumTrafficCars > 0 && gTrafficCars[0] != nullptr ? gTrafficCars[0]->carIndex : car->carIndex;
  const int32_t k = car->carIndex - first;
  // Traffic cars become eligible one after another, 50 slices apart: the first at 125, the second
  // at 175, each one later with more than two opponents. From 700 on this spacing no longer holds
  // anyone back.
  const int32_t entry = 50 * k + 125 + (gNumOpponentCars > 2 ? 1 : 0);
  if (d < AI_kReentryDistance && d < entry) return;
  car->aiParkTimer -= AI_gUpdate.ticks;
  if (car->aiParkTimer > 0) return;
  // Cars on the road are the traffic total less cops and parked cars. If there is no room, the
  // timer is set to 1 so that the test is repeated soon.
  if (gNumTrafficCars - gNumCopCars - AI_ParkedCount < trackvalue(AI_kMaxTraffic)) AI_Unpark(car);
  else car->aiParkTimer = 1;
}

void AI_Unpark(carObj* car) {
  // The leader is the last human car of the slice order; with no human car
  // there is no one to follow and the car waits.
  carObj* leader = nullptr;
  for (int32_t i = listcount(gNumCarObjs) - 1; i >= 0; --i) {
    carObj* c = gCarsBySlice[i];
    if (c != nullptr && ishuman(c)) {
      leader = c;
      break;
    }
  }
  if (leader == nullptr) {
    car->aiParkTimer = 1;
    return;
  }
  car->aiRelocations = 1;
  car->aiState &= uint8_t(~0x10);
  car->aiDir |= 0x08;
  // The top bit of the draw decides whether the car comes back as oncoming traffic.
  if (step() & (1u << 23)) car->aiDir |= 0x10;
  else car->aiDir &= uint8_t(~0x10);
  if (AI_ParkedCount > 0) --AI_ParkedCount;
  // This draw must stay: without it all later choices would take different values from the
  // sequence.
  step();  // taken and not used
  R3DCar_NextLivery(car);  // visual only: the next of its three liveries
  // Must be set before AI_Relocate, which measures the new position from the leader.
  car->aiLeader = leader;
  car->body.active = 1;
  AI_Relocate(car);
}

// ---- Relocation -----------------------------------------------------------------------

int32_t AI_PickRelocationSlice(carObj* car) {
  carObj* leader = car->aiLeader != nullptr ? car->aiLeader : car;
  // Behind a slow leader, or on a backward track, oncoming cars are put ahead and the others
  // behind, and no further moves are left in the count.
  if (leader->roadSpeed < 4 * kFixOne || backward()) {
    car->aiRelocations = 0;
    car->aiDir &= uint8_t(~0x08);
    if (oncoming(car)) car->aiDir |= 0x08;
  }
  if (trackvalue(AI_kOneWay) != 0) car->aiDir &= uint8_t(~0x10);
  const bool ahead = (car->aiDir & 0x08) != 0;
  // Turns ahead or behind into a slice step; on a backward track, ahead means falling slice
  // numbers.
  const int32_t b = ahead != backward() ? 1 : -1;
  const int32_t n = listcount(gNumCarObjs);
  const int32_t r = draw();
  if (n > 0) {
    // The start is taken round the list (as written it can pass its end).
    int32_t at = (n + leader->sliceOrder + b + below(r, n)) % n;
    if (at < 0) at += n;
    for (int32_t k = 0; k < n - 1; ++k, at = (at + b + n) % n) {
      carObj* h = gCarsBySlice[at];
      if (h == nullptr || issmackable(h) || !ishuman(h)) continue;
      // The tested spot lies just past the longest placement of 60 slices. If another human is
      // within 200.0 of it, that human becomes the leader and the search goes on from there, so
      // the car does not appear in front of someone.
      const FixVec spot = slicepoint(carslice(leader) + 61 * b);
      if (AI_GroundDistance(h->body.position, spot) > AI_kNearHuman) break;
      leader = h;
      car->aiLeader = h;
    }
  }
  // Places the car 50 to 60 slices away, as the draw maps to 0..10.
  int32_t q = b * (50 + below(draw(), 11));
  if (backward() && !oncoming(car)) q = -q;
  const int32_t slice = BW_WrapSlice(carslice(leader) + q);
  car->body.tracker.slice = slice;
  return slice;
}

void AI_PickSpeedScale(carObj* car) { car->aiSpeedScale = AI_gTrafcfg.speedScales[draw() & 3]; }

void AI_InitRelocatedSpeed(carObj* car) {
  Fixed v;
  if (oncoming(car)) {
    const carObj* leader = car->aiLeader != nullptr ? car->aiLeader : car;
    v = wrapneg(AI_OncomingSpeed(leader->roadSpeed));
  } else {
    // Traffic going the same way starts from half the base speed; oncoming traffic takes a negated
    // speed derived from its leader's.
    v = AI_ScaleTrafficSpeed(car, sar(AI_gTrafcfg.baseSpeed, 1));
  }
  if (backward()) v = wrapneg(v);
  car->aiTargetSpeed = v;
  car->roadSpeed = v;
}

void AI_Relocate(carObj* car) {
  const int32_t slice = AI_PickRelocationSlice(car);
  Fixed x = 0;
  const int32_t r = draw();
  if (gNumTrackSlices > 0 && gTrackSlices != nullptr) {
    const TrackSlice& t = gTrackSlices[slice];
    // Both lane counts share a byte: 0x23 means two lanes on the left and three on the right.
    const int32_t nL = t.lanes >> 4, nR = t.lanes & 0x0F;
    // Half-metre widths: a lane is w / 2 metres wide.
    const Fixed wL = Fixed(t.leftLaneWidth) << 15, wR = Fixed(t.rightLaneWidth) << 15;
    // Aims at a lane centre: with a width byte of 8 a lane is 4.0 wide, so the first is centred at
    // 2.0 and the second at 6.0. The left side mirrors this with negative values, and a count of 0
    // gives the first lane.
    if (AI_KeepsRight(car)) x = wrapsub(wrapmul(wR, 1 + below(r, nR)), sar(wR, 1));
    else x = wrapadd(wrapneg(wrapmul(wL, 1 + below(r, nL))), sar(wL, 1));
  }
  car->dyn.laneTarget = wrapadd(x, car->aiLaneOffset);
  AI_PickSpeedScale(car);
  AI_PickLaneOffset(car);
  AI_InitRelocatedSpeed(car);
  RigidBody& b = car->body;
  const int32_t against = oncoming(car) != backward() ? 1 : 0;
  // Sets the orientation that the velocity below is built from, so it has to come first.
  Newton_PlaceOnSlice(&b, slice, FixVec{car->dyn.laneTarget, kFixOne, 0}, against);
  // A second scale is drawn after the starting speed is settled, and this is the one the car
  // keeps.
  AI_PickSpeedScale(car);
  // The size alone is used because the body was already turned to face its direction of travel; a
  // signed speed would send it backwards.
  const Fixed v = absfix(car->roadSpeed);
  b.velocity = {fixmul(v, b.orientation.m[2][0]), fixmul(v, b.orientation.m[2][1]), fixmul(v, b.orientation.m[2][2])};
  b.angularVelocity = {0, 0, 0};
  b.airTicks = 0;
  car->dyn.frontSkid = 0;
  car->dyn.rearSkid = 0;
  car->aiShiftDelay = 0;
  car->aiHonkCount = 0;
}
