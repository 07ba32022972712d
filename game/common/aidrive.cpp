// AI car handling.
#include "game/common/aidrive.h"

#include "game/common/ai.h"
#include "game/common/aitraffic.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/newton.h"
#include "game/common/physics.h"
#include "game/common/race.h"
#include "game/common/schedule.h"
#include "game/common/simmath.h"
#include "game/common/standings.h"
#include "game/common/tracker.h"

// Carries one update of a computer-driven car from its lane and speed targets to new velocities.
// AI_CarPhysics first stores the car's rate in AI_gUpdate, which the steps after it read for dt
// and tick counts, then smooths the lateral target and branches to parked, simple or full
// handling. In full handling AI_Measure must come before the steering, because the controllers
// work from the heading error and side speeds it leaves in the car, and AI_ApplyForces comes last
// to integrate the result. Reverse and horn requests are kept as modes and timers on the car, so
// they act over many updates.
AI_Update AI_gUpdate = {32, 2, 0x800};

// Rows 1 to 11 fall by 0.02 per row in the first column and by 0.01 in the second, so row 4 holds
// 0.92 and 0.96; the other rows are 1.0.
const Fixed AI_AccelSkillFactor[14][2] = {
    {0x10000, 0x10000}, {0xFAE1, 0xFD70}, {0xF5C2, 0xFAE1}, {0xF0A3, 0xF851}, {0xEB85, 0xF5C2},
    {0xE666, 0xF333},   {0xE147, 0xF0A3}, {0xDC28, 0xEE14}, {0xD70A, 0xEB85}, {0xD1EB, 0xE8F5},
    {0xCCCC, 0xE666},   {0xC7AE, 0xE3D7}, {0x10000, 0x10000}, {0x10000, 0x10000},
};

namespace {

using namespace simmath;

constexpr Fixed kOne = kFixOne;

// The sign of the limit is dropped, so the result lies in a band symmetric about zero.
Fixed clampfix(Fixed v, Fixed limit) {
  const Fixed l = absfix(limit);
  return v > l ? l : (v < -l ? -l : v);
}

bool backward() { return GameSetup_gData.BACKWARD != 0; }
bool arcade() { return GameSetup_gData.STYLE != 0; }
bool ishuman(const carObj* c) { return (c->flags & Cars_kHuman) != 0; }
bool isopponent(const carObj* c) { return (c->flags & Cars_kOpponent) != 0; }
bool istraffic(const carObj* c) { return (c->flags & (Cars_kTraffic | Cars_kCop)) != 0; }
bool isparked(const carObj* c) { return (c->aiState & 0x10) != 0; }
bool oncoming(const carObj* c) { return (c->aiDir & 0x10) != 0; }
bool reversing(const carObj* c) { return c->aiReverseMode == -1; }
int32_t trackdir() { return backward() ? -1 : 1; }

int32_t carslice(const carObj* c) { return BW_WrapSlice(c->body.tracker.slice); }
bool haveslices() { return gNumTrackSlices > 0 && gTrackSlices != nullptr; }
// Gives the origin when no slices are loaded, and wraps s, so a caller may pass an index beyond
// either end of the track.
FixVec slicepoint(int32_t s) {
  if (!haveslices()) return {0, 0, 0};
  const TrackSlice& t = gTrackSlices[BW_WrapSlice(s)];
  return {t.x, t.y, t.z};
}

// A 1024-unit angle difference brought into -512..512.
int32_t wrapangle(int32_t a) {
  // The mask also brings negative differences into 0..1023: -10 becomes 1014 and then -10 again,
  // and 600 becomes -424. Both 512 and -512 come out as 512.
  a &= 1023;
  return a > 512 ? a - 1024 : a;
}

// Falls back to row 0 for a bad car index or number, since the result indexes tables of 14 rows.
int32_t personalitynumber(const carObj* c) {
  if (c->carIndex < 0 || c->carIndex >= 16) return 0;
  const int32_t p = AI_gPersonalityNumber[c->carIndex];
  return p >= 0 && p < 14 ? p : 0;
}
int32_t skill() { return GameSetup_gData.SKILL != 0 ? 1 : 0; }

const Fixed* steerset(int32_t which) { return which == 0 ? AI_gTrafcfg.steerA : AI_gTrafcfg.steerB; }

// aiHeadingError x gain / 512, as a yaw-rate target.
Fixed yawtarget(int32_t error, Fixed gain) { return Fixed(int32_t((int64_t(error) * gain) / 512)); }

}  // namespace

// The two conditions cancel: an oncoming car in a backward race drives with the slice order and
// gets +1.
int32_t AI_TravelDirection(const carObj* car) { return oncoming(car) ? -trackdir() : trackdir(); }

// ---- The dynamics task ------------------------------------------------------------------

void AI_CarPhysicsTask(void* car) { AI_CarPhysics(static_cast<carObj*>(car)); }

void AI_CarPhysics(carObj* car) {
  RigidBody& b = car->body;
  int32_t rate = 0, ticks = 0, period = 0;
  // A car that is not due must leave here, as AI_gUpdate still describes the update of whichever
  // car ran last.
  if (!Schedule_UpdateRate(1, 1, b.lodDistance, car->carIndex, &rate, &ticks, &period)) return;
  // The rate table counts 32 Hz ticks; the handling counts 64 Hz ones.
  AI_gUpdate = {rate, wrapmul(ticks, 2), period};
  // Must precede the handling, which limits its side-speed and yaw targets by this ground speed.
  if (car->flags & Cars_kAIDriven) car->aiGroundSpeed = groundspeed(b.velocity);
  AI_SmoothLateralTarget(car);
  if (istraffic(car) && !isparked(car)) AI_FollowLeader(car);
  if (isparked(car)) {
    AI_ParkedStep(car);
    return;
  }
  // Until the countdown is done no handling runs. Opponents on the ground are held still, while
  // one in the air keeps its motion.
  if (Race_CountdownDone) {
    AI_EngineSound(car);
    if (b.pinned) AI_SimpleHandling(car);
    else AI_FullHandling(car);
  } else if (isopponent(car) && b.airTicks == 0) {
    b.velocity = {0, 0, 0};
    b.angularVelocity = {0, 0, 0};
  }
}

void AI_SmoothLateralTarget(carObj* car) {
  const Fixed target = car->dyn.laneTarget, x = car->roadOffset;
  Fixed s = car->aiSmoothX;
  // If the car already lies between the smoothed value and the target, smoothing restarts from the
  // car. With s 1.0, x 1.5 and target 3.0, s becomes 1.5 and then 1.7, as each update moves it by
  // at most 0.2 and never past the target.
  if ((s <= x && x <= target) || (target <= x && x <= s)) s = x;
  if (target > s) s = minfix(wrapadd(s, 0x3333), target);
  else s = maxfix(wrapsub(s, 0x3333), target);
  car->aiSmoothX = s;
}

// ---- Simple handling ---------------------------------------------------------------------

void AI_SimpleHandling(carObj* car) {
  RigidBody& b = car->body;
  // The sideways speed is eight times the remaining gap, so it fades out as the car nears its
  // line: a gap of 0.5 gives 4 m/s.
  car->aiLateralRate = wrapmul(wrapsub(car->aiSmoothX, car->roadOffset), 8);
  AI_IntegrateSpeed(car);
  // Uses the road speed AI_IntegrateSpeed has just updated. Its sign is dropped because the car's
  // forward axis already gives the direction.
  const FixVec v = add(scale(row(b.orientation, 2), absfix(car->roadSpeed)), scale(row(b.roadFrame, 0), car->aiLateralRate));
  b.velocity = v;
  b.angularVelocity = {0, 0, 0};
  // AI_Measure does not run on this path, so the speed other code reads from dyn is set here.
  car->dyn.speed = car->aiGroundSpeed;
  // The flag is 1 exactly when the car travels against the slice order, that is when
  // AI_TravelDirection gives -1.
  Newton_AlignToRoad(&b, oncoming(car) != backward() ? 1 : 0);
}

void AI_IntegrateSpeed(carObj* car) {
  const int32_t d = AI_TravelDirection(car);
  const Fixed target = car->aiTargetSpeed;
  const Fixed dt = AI_gUpdate.dt;
  // Speeds taken in the direction of travel.
  const Fixed u = d > 0 ? car->roadSpeed : wrapneg(car->roadSpeed);
  // With d = -1, a road speed of -10 and a target of -20 become 10 and 20, so one comparison
  // serves both directions. At 4 m/s² and dt 1/32 the new value is 10.125, stored back as -10.125.
  // The min and max stop the speed at the target instead of letting it swing around it.
  const Fixed t = d > 0 ? target : wrapneg(target);
  Fixed n, applied;
  if (u < t) {
    applied = AI_Acceleration(car);
    n = minfix(wrapadd(u, fixmul(applied, dt)), t);
    car->dyn.brake = 0;
  } else {
    applied = wrapneg(AI_Braking(car));
    n = maxfix(wrapadd(u, fixmul(applied, dt)), t);
    car->dyn.brake = 255;
  }
  car->roadSpeed = d > 0 ? n : wrapneg(n);
  car->dyn.localForce.z = applied;
}

// ---- Drive and brake ------------------------------------------------------------------------

Fixed AI_RubberBandAccel(carObj* car) {
  if (!isopponent(car)) return kOne;
  const int32_t ref = AI_RefCar != nullptr ? AI_RefCar->body.raceDistance : car->body.raceDistance;
  const int32_t gap = int32_t(car->body.raceDistance) - ref;
  // Division truncates toward zero, so gaps from -14 to 14 share the middle entry 10. A lead of 45
  // gives 13, and a deficit of 200 gives -3, held at 0. The entries are personality values 21 to
  // 41. Without a reference car the gap is 0.
  int32_t index = gap / 15 + 10;
  index = index < 0 ? 0 : (index > 20 ? 20 : index);
  Fixed f = AI_PersonalValue(car, 21 + index);
  f = f >= kOne ? fixmul(f, AI_gTrafcfg.r1) : fixmul(f, AI_gTrafcfg.invR1);
  if (GameSetup_gData.RACETYPE == 0) f = fixmul(f, AI_AccelSkillFactor[personalitynumber(car)][skill()]);
  return f;
}

Fixed AI_Acceleration(carObj* car) {
  // No drive while a gear change lasts; AI_EngineSound starts this delay and counts it down.
  if (car->aiShiftDelay > 0) return 0;
  const Fixed v = absfix(car->roadSpeed);
  const int32_t type = Cars_CarType(car);
  if (type >= 0 && type < Standings_kTopSpeedTypes) {
    const Fixed top = Standings_TopSpeedOf(type);
    if (v > top) return 0;
    // The factor caps belong to opponents: traffic has no speed factor
    // (it would read as a cap of 0) and no personality.
    if (isopponent(car)) {
      if (car->aiSpeedFactor > 0 && v > fixmul(top, car->aiSpeedFactor)) return 0;
      if (AI_gSkillOn && v > fixmul(top, AI_SkillFactor[personalitynumber(car)][skill()])) return 0;
    }
  }
  // The curve is indexed by whole m/s. The shift rounds down before the sign is removed, so 5.5
  // reads entry 5 but -5.5 reads entry 6. Speeds beyond the table use its last entry.
  int32_t index = sar(car->roadSpeed, 16);
  if (index < 0) index = -index;
  if (index > AI_kCurveSize - 1) index = AI_kCurveSize - 1;
  // Curve entries have 8 fraction bits, and the factor 256 brings them to 16.16: 0x0480 becomes
  // 4.5.
  Fixed a = wrapmul(car->aiAccelCurve[index], 256);
  if (isopponent(car) && GameSetup_gData.CATCHUPLOGIC) {
    // The reference speed is made positive in the race direction. Without a reference car it
    // counts as 0, so the catch-up factor applies only once such a car exists and does at least 2
    // m/s.
    const Fixed refSpeed = AI_RefCar != nullptr ? wrapmul(AI_RefCar->roadSpeed, trackdir()) : 0;
    if (refSpeed >= 2 * kOne) a = fixmul(a, AI_RubberBandAccel(car));
  }
  // These two factors stack: a base of 4.0 falls to 3.0 on the lower skill after distance 100, and
  // rises to about 3.9 while the horn timer runs.
  if (GameSetup_gData.SKILL == 0 && car->body.raceDistance > 100) a = fixmul(a, 0xC000);
  if (car->aiHornTimer > 0) a = fixmul(a, 0x14CCC);
  return a;
}

Fixed AI_Braking(const carObj* car) {
  Fixed b = isopponent(car) ? 15 * kOne : 12 * kOne;
  if (arcade()) b = wrapmul(b, 2);
  if (car->aiSpeedFactor > kOne) b = fixmul(b, car->aiSpeedFactor);
  return b;
}

// ---- Full handling ---------------------------------------------------------------------------

void AI_FullHandling(carObj* car) {
  RigidBody& b = car->body;
  // The car's up axis has a vertical part below 0.3, a lean of more than about 72 degrees, so
  // steering gives way to tumbling.
  if (b.airTicks == 0 && b.orientation.m[1][1] < 0x4CCC) {
    Physics_Tumble(car);
    return;
  }
  if ((car->flags & Cars_kRacer) && car->status == 2 && absfix(car->roadSpeed) < 2 * kOne) {
    b.angularVelocity = {0, 0, 0};
    Physics_Tumble(car);
    return;
  }
  if (b.airTicks != 0) return;
  // Must run before AI_Measure, since it may end the reverse and it changes the smoothed offset,
  // both of which decide the aim point. The side speed it tests is therefore the one from the
  // previous update.
  AI_ReverseCheck(car);
  // After a wall hit AI_OffLaneSlope is not called, so its off-lane time neither grows nor resets
  // in that update.
  if (Physics_RoadEdgeWalls(&b) != 0 || AI_OffLaneSlope(car)) AI_StartReverse(car, AI_kWallReverseTicks);
  AI_Measure(car);
  FixVec roadForce = {0, 0, 0};
  const Fixed b8 = AI_gTrafcfg.steerB[AI_kSteerLowSpeed];
  // 115 of 1024 units is about 40 degrees. Recovery also takes over when reversing or when more
  // than 3 m/s below set B's low speed.
  if (car->aiHeadingError > AI_kRecoveryHeading || car->aiHeadingError < -AI_kRecoveryHeading || reversing(car) ||
      absfix(car->roadSpeed) < wrapsub(b8, 3 * kOne))
    AI_SteerRecover(car, &roadForce);
  else
    AI_SteerNormal(car, &roadForce);
  AI_ApplyForces(car, roadForce);
}

void AI_Measure(carObj* car) {
  RigidBody& b = car->body;
  CarDynamics& dyn = car->dyn;
  const FixVec r0 = row(b.orientation, 0), r1 = row(b.orientation, 1), r2 = row(b.orientation, 2);
  dyn.sideSpeed = dot(b.velocity, r0);
  dyn.normalSpeed = dot(b.velocity, r1);
  dyn.speed = dot(b.velocity, r2);
  dyn.localSpin = {dot(b.angularVelocity, r0), dot(b.angularVelocity, r1), dot(b.angularVelocity, r2)};
  // While reversing, the heading is that of the tail, so the same error formula steers the car
  // backwards to its aim point.
  car->aiHeading = reversing(car) ? fixatan2tab(wrapneg(r2.x), wrapneg(r2.z)) : fixatan2tab(r2.x, r2.z);

  const int32_t d = AI_TravelDirection(car);
  const int32_t slice = carslice(car);
  const int32_t style = arcade() ? 1 : 0;
  // Aim point: n slices along the direction of travel (behind while
  // reversing), or the horn target.
  bool aimAtTarget = false;
  const carObj* target = car->aiHornTarget;
  // The target counts only from level with the car to 30 slices ahead in the race direction; one
  // behind it is ignored, so the car does not turn round for it.
  if (isopponent(car) && car->aiHornTimer > 0 && target != nullptr && !reversing(car)) {
    const int32_t gap = wrapmul(trackdir(), AI_SliceDelta(carslice(target), slice));
    aimAtTarget = gap >= 0 && gap <= 30;
  }
  if (aimAtTarget) {
    car->aiAimVector = sub(target->body.position, b.position);
    // The lateral controller steers by aiSmoothX, so it must follow the target too or it would
    // pull the car away from it.
    car->aiSmoothX = target->roadOffset;
  } else {
    // At 40 m/s and a factor of 1.0 this gives 10 slices. The minimum is applied after the maximum
    // and wins if the two cross.
    int32_t n = sar(fixmul(absfix(car->roadSpeed), AI_gTrafcfg.aimPerSpeed[style]) / 4, 16);
    const int32_t most = sar(AI_gTrafcfg.aimMax[style], 16);  // 16.16 slices
    if (n > most) n = most;
    if (n < AI_gTrafcfg.aimMin) n = AI_gTrafcfg.aimMin;
    const int32_t aimSlice = BW_WrapSlice(slice + n * (reversing(car) ? -d : d));
    const FixVec p = add(slicepoint(aimSlice), scale(row(b.roadFrame, 0), car->aiSmoothX));
    car->aiAimVector = sub(p, b.position);
  }
  car->aiAimHeading = fixatan2tab(car->aiAimVector.x, car->aiAimVector.z);
  car->aiHeadingError = wrapangle(car->aiHeading - car->aiAimHeading);

  // Road curvature ahead and the look-ahead of the side-speed measure.
  Fixed k = 0;
  if (haveslices()) {
    // The forward direction three slices on is measured against the road's right axis here, which
    // shows the side the road bends to. Only the sign of k is used.
    const FixVec f3 = Newton_SliceForward(BW_WrapSlice(slice + 3 * trackdir()));
    k = wrapmul(wrapmul(dot(f3, row(b.roadFrame, 0)), 4), d);
  }
  int32_t look = AI_gTrafcfg.lookSlices * d;
  if ((k > 0 && car->aiSmoothX < car->roadOffset) || (k < 0 && car->aiSmoothX > car->roadOffset)) look /= 2;
  if ((car->flags & Cars_kTraffic) && absfix(car->roadSpeed) < 20 * kOne) look = 0;
  // Side speed is taken against the road ahead, so a car running straight toward a bend already
  // shows some and starts to turn before reaching it. A look of 0 measures at the car's own slice.
  car->aiLookSideSpeed = haveslices() ? dot(b.velocity, Newton_SliceRight(BW_WrapSlice(slice + look))) : dyn.sideSpeed;
}

void AI_SteerNormal(carObj* car, FixVec* roadForce) {
  CarDynamics& dyn = car->dyn;
  const Fixed* A = steerset(0);
  const int32_t d = AI_TravelDirection(car);
  const Fixed e = wrapsub(car->roadOffset, car->aiSmoothX);
  // Adds about 0.0015 per m/s, so at 40 m/s the side-force limit and gain grow by 6 percent.
  const Fixed g = wrapadd(kOne, Fixed(int32_t((int64_t(dyn.speed) * 98) >> 16)));
  Fixed P = fixmul(g, car->aiForceLimit), Q = fixmul(g, A[AI_kSteerForceGain]);
  if (car->aiSpeedFactor > kOne) {
    P = fixmul(P, car->aiSpeedFactor);
    Q = fixmul(Q, car->aiSpeedFactor);
  }
  // The yaw target opposes the heading error: error 64 with gain 2.0 gives 64 x 2 / 512 = 0.25, so
  // y is -0.25 before the limit.
  Fixed y = clampfix(wrapneg(yawtarget(car->aiHeadingError, A[AI_kSteerYawGain])), A[AI_kSteerYawLimit]);
  Fixed s = clampfix(wrapneg(fixmul(e, A[AI_kSteerLateralGain])), A[AI_kSteerLateralLimit]);
  // Without this a nearly stopped car would be asked to slide sideways faster than it moves. Below
  // the low speed both targets shrink further, to fractions of the ground speed.
  s = clampfix(s, car->aiGroundSpeed);
  if (absfix(car->roadSpeed) < A[AI_kSteerLowSpeed]) {
    s = clampfix(s, fixmul(car->aiGroundSpeed, A[AI_kSteerLowLateral]));
    y = clampfix(y, fixmul(car->aiGroundSpeed, A[AI_kSteerLowYaw]));
  }
  const Fixed T = clampfix(wrapneg(fixmul(wrapsub(dyn.localSpin.y, y), A[AI_kSteerTorqueGain])), car->aiTorqueLimit);
  Fixed F = fixmul(wrapsub(car->aiLookSideSpeed, s), Q);
  // F is signed for the car's own right side, which is the road's left when driving against the
  // slice order. Multiplying by d below returns it to road axes: with d = -1, a side speed 2 too
  // high and gain 1.0, F is 2 and the road force -2.
  if (d > 0) F = wrapneg(F);
  F = clampfix(F, P);
  Fixed G = 0;
  const Fixed target = car->aiTargetSpeed;
  // A target of 0 gives neither drive nor braking, and dyn.brake keeps its earlier value.
  if (target != 0) {
    if (wrapmul(d, target) > wrapmul(d, car->roadSpeed)) {
      G = AI_Acceleration(car);
      dyn.brake = 0;
    } else {
      G = wrapneg(AI_Braking(car));
      if (dyn.speed < 0) G = wrapneg(G);
      dyn.brake = 255;
    }
  }
  const Fixed slide = maxfix(wrapsub(absfix(car->aiLookSideSpeed), AI_gTrafcfg.slideThreshold), 0);
  dyn.frontSkid = slide;
  dyn.rearSkid = slide;
  // Oncoming cars are pushed along their own axes, others along the road's, so that the force
  // follows the road even when the nose does not.
  if (oncoming(car)) {
    dyn.localForce = {F, 0, G};
    *roadForce = {0, 0, 0};
  } else {
    dyn.localForce = {0, 0, 0};
    *roadForce = {wrapmul(d, F), 0, wrapmul(d, G)};
  }
  dyn.worldTorque = {0, T, 0};
  // Clears the drag a recovery update may have left, which AI_ApplyForces would otherwise go on
  // applying.
  car->aiDrag = 0;
}

void AI_SteerRecover(carObj* car, FixVec* roadForce) {
  RigidBody& b = car->body;
  CarDynamics& dyn = car->dyn;
  const Fixed* B = steerset(1);
  const int32_t d = AI_TravelDirection(car);
  const Fixed v = absfix(car->roadSpeed);
  int32_t w = 0;
  // w is the slip angle between motion and heading. Below 2 m/s the velocity has no dependable
  // direction, so it counts as 0.
  if (v >= 2 * kOne) w = wrapangle(fixatan2tab(b.velocity.x, b.velocity.z) - car->aiHeading);
  Fixed sw, cw;
  fixsincostab(w, sw, cw);
  // h is 1.0 when the car moves along its nose and 0 when it slides squarely sideways. It scales
  // the side and drive forces away in a slide, while the torque keeps at least half so the car can
  // still turn out of it.
  const Fixed h = wrapsub(kOne, absfix(sw));
  // Above 18 m/s the drag factor runs from 1.0 without slip to about 0.95 in a full sideways
  // slide. It applies per 64 Hz tick, so two ticks leave about 0.90 of the speed.
  car->aiDrag = v > 18 * kOne ? wrapsub(kOne, fixmul(0xCCC, wrapsub(kOne, h))) : 0;
  Fixed y = clampfix(wrapneg(yawtarget(car->aiHeadingError, B[AI_kSteerYawGain])), B[AI_kSteerYawLimit]);
  Fixed s = clampfix(wrapmul(y, 10), B[AI_kSteerLateralLimit]);
  s = clampfix(s, car->aiGroundSpeed);
  if (v < B[AI_kSteerLowSpeed]) {
    s = clampfix(s, fixmul(car->aiGroundSpeed, B[AI_kSteerLowLateral]));
    y = clampfix(y, fixmul(car->aiGroundSpeed, B[AI_kSteerLowYaw]));
  }
  Fixed T = wrapneg(fixmul(wrapsub(dyn.localSpin.y, y), B[AI_kSteerTorqueGain]));
  if (v > 18 * kOne) T = sar(T, 1);
  T = clampfix(T, car->aiTorqueLimit);
  Fixed F = clampfix(wrapneg(fixmul(wrapsub(dyn.sideSpeed, s), B[AI_kSteerForceGain])), car->aiForceLimit);
  Fixed target = car->aiTargetSpeed;
  if (reversing(car)) target = wrapneg(target);
  const Fixed u = wrapmul(d, dyn.speed);
  const Fixed low = B[AI_kSteerLowSpeed];
  Fixed G = 0;
  // Drives only inside the low-speed band and when the target lies further out on the same side;
  // otherwise a moving car brakes, even below its target. With d = 1, low 8, a reversing target of
  // -10 and u = -2, the first half holds and the reverse mode of -1 makes the drive point
  // backwards.
  if ((wrapneg(low) < u && u <= 0 && u > target) || (0 <= u && u < low && u < target)) {
    G = wrapmul(AI_Acceleration(car), car->aiReverseMode);
    dyn.brake = 0;
  } else if (dyn.speed != 0) {
    G = wrapneg(AI_Braking(car));
    if (dyn.speed < 0) G = wrapneg(G);
    dyn.brake = 255;
  }
  F = fixmul(F, h);
  G = fixmul(G, h);
  T = fixmul(T, maxfix(h, kOne / 2));
  // No turning while the car barely moves. Its ground speed, not its road
  // speed, decides: a car across the road moves at no road speed at all
  // and could never turn back.
  if (car->aiGroundSpeed < 2 * kOne) T = 0;
  const Fixed skid = v > 15 * kOne ? v : 0;
  dyn.frontSkid = skid;
  dyn.rearSkid = skid;
  dyn.localForce = {F, 0, G};
  *roadForce = {0, 0, 0};
  dyn.worldTorque = {0, T, 0};
}

void AI_ApplyForces(carObj* car, const FixVec& roadForce) {
  RigidBody& b = car->body;
  CarDynamics& dyn = car->dyn;
  // The slope aid sees the whole drive force; its pull stays afterwards.
  dyn.localForce.z = wrapadd(dyn.localForce.z, roadForce.z);
  Cars_SlopeAid(car, 0);
  dyn.localForce.z = wrapsub(dyn.localForce.z, roadForce.z);
  FixVec a, r, t;
  // The rows of a frame are its axes, so these products turn car and road axes into world axes,
  // where the two forces can be added.
  fixvecmat(dyn.localForce, b.orientation, a);
  fixvecmat(roadForce, b.roadFrame, r);
  fixvecmat(dyn.worldTorque, b.orientation, t);
  dyn.worldForce = add(a, r);
  dyn.worldTorque = t;
  const Fixed dt = AI_gUpdate.dt;
  // The force acts as an acceleration, with no mass involved: 4.0 over 1/32 s adds 0.125 m/s.
  b.velocity = add(b.velocity, scale(dyn.worldForce, dt));
  // Repeated per tick so that a car with fewer, longer updates loses as much speed as one updated
  // often. Zero means no drag, not a full stop.
  if (car->aiDrag != 0)
    for (int32_t i = 0; i < AI_gUpdate.ticks; ++i) b.velocity = scale(b.velocity, car->aiDrag);
  b.angularVelocity = add(b.angularVelocity, scale(dyn.worldTorque, dt));
  dyn.localForce.z = 0;
}

// ---- Reverse manoeuvre ------------------------------------------------------------------------

void AI_StartReverse(carObj* car, int32_t ticks) {
  const int32_t elapsed = wrapsub(Race_Tick, car->aiReverseStart);
  // Ignores requests in the first half of the last manoeuvre, so repeated contacts do not flip the
  // direction each update: after a 64-tick start, the next one counts from tick 33. wrapsub keeps
  // this right when the tick counter wraps.
  if (elapsed <= car->aiReverseTime / 2) return;
  if (reversing(car)) {
    // Being blocked again while backing up sends the car forward. This also restarts the time, so
    // the forward phase has the same protection.
    car->aiReverseMode = 1;
  } else {
    if (absfix(car->roadSpeed) >= AI_kReverseSpeedLimit) return;
    car->aiReverseMode = -1;
  }
  car->aiReverseTime = ticks;
  car->aiReverseStart = Race_Tick;
}

void AI_ReverseCheck(carObj* car) {
  if (!reversing(car)) return;
  const Fixed x = car->roadOffset, s = car->aiSmoothX;
  // While the car is over 10 m off its line and still moving toward it, the start is kept 24 ticks
  // back, so a 64-tick reverse cannot expire and has 40 ticks left once this stops holding.
  if ((x < wrapsub(s, 10 * kOne) && car->aiLookSideSpeed > 0) || (x > wrapadd(s, 10 * kOne) && car->aiLookSideSpeed < 0))
    car->aiReverseStart = wrapsub(Race_Tick, 24);
  if (wrapsub(Race_Tick, car->aiReverseStart) > car->aiReverseTime) car->aiReverseMode = 1;
  car->aiTargetSpeed = clampfix(car->aiTargetSpeed, AI_kReverseSpeedLimit);
  // Aims for offset 0 while backing up. It must follow the drift test above, which compares with
  // the smoothed value.
  car->aiSmoothX = 0;
}

int32_t AI_OffLaneSlope(carObj* car) {
  bool inside = true;
  if (haveslices()) {
    const TrackSlice& t = gTrackSlices[carslice(car)];
    const int32_t nL = t.lanes >> 4, nR = t.lanes & 0x0F;
    // The high four bits count left lanes, the low four right lanes, and the shift by 15 makes a
    // width unit half a metre. Lanes 0x23 with widths 8 and 6 allow offsets from -8.0 to 9.0.
    const Fixed left = wrapmul(nL, Fixed(t.leftLaneWidth) << 15), right = wrapmul(nR, Fixed(t.rightLaneWidth) << 15);
    inside = car->roadOffset >= wrapneg(left) && car->roadOffset <= right;
  }
  if (inside) {
    car->aiOffLaneTime = 0;
    return 0;
  }
  // Counting ticks limits the reverse request to the first 4 after leaving the lanes, which is two
  // updates of 2 ticks. The ground must also tilt by about 32 degrees or more (up part at most
  // 0.85). Returning to the lanes rearms it.
  car->aiOffLaneTime = wrapadd(car->aiOffLaneTime, AI_gUpdate.ticks);
  // The road frame's normal is the polygon's surface normal, or the slice's
  // up vector for a pinned car or one without a polygon.
  return car->aiOffLaneTime <= 4 && car->body.roadFrame.m[1][1] <= 0xD999 ? 1 : 0;
}

// ---- Collision hooks ------------------------------------------------------------------------

void AI_CollisionHorn(carObj* car) {
  carObj* other = car->body.contactOther;
  if (other == nullptr || ishuman(car)) return;
  if (absfix(car->roadSpeed) < AI_kBumpReverseSpeed) AI_StartReverse(car, AI_kBumpReverseTicks);
  if (car->aiHornTimer > 0) return;
  if (!isopponent(car) || skill() != 1 || !ishuman(other)) return;
  // Hits are counted against one car at a time; contact with a different human starts again from
  // zero.
  if (car->aiHornTarget != other) {
    car->aiHornTarget = other;
    car->aiHornCount = 0;
  }
  ++car->aiHornCount;
  // With value 54 at 2, the third hit starts the timer. While it runs, AI_Acceleration adds drive
  // and AI_Measure may aim at the other car.
  if (car->aiHornCount > AI_PersonalValue(car, 54)) car->aiHornTimer = AI_PersonalValue(car, 55);
}

// Needs no contactOther, unlike AI_CollisionHorn, so it also works for a hit without another car.
void AI_CollisionReverse(carObj* car) {
  if (ishuman(car)) return;
  if (absfix(car->roadSpeed) < AI_kBumpReverseSpeed) AI_StartReverse(car, AI_kBumpReverseTicks);
}

// ---- Engine note ------------------------------------------------------------------------------

void AI_EngineSound(carObj* car) {
  CarDynamics& dyn = car->dyn;
  const Fixed v = absfix(car->roadSpeed);
  int32_t g = dyn.gear < 7 ? dyn.gear : 6;
  auto upper = [&](int32_t k) { return car->aiGearSpeeds[k]; };
  auto lower = [&](int32_t k) { return k > 0 ? car->aiGearSpeeds[k - 1] : 0; };
  bool changed = false;
  // A zero speed marks a gear the car does not have, so shifting stops before it. Several gears
  // may pass in one call: with limits 15, 25 and 40, a car at 30 goes from gear 0 to gear 2 with a
  // single shift delay.
  while (g + 1 < 7 && car->aiGearSpeeds[g + 1] != 0 && v > upper(g)) {
    ++g;
    changed = true;
  }
  while (g > 0 && v < lower(g)) {
    --g;
    changed = true;
  }
  if (changed) {
    dyn.gear = uint8_t(g);
    car->aiShiftDelay = car->aiShiftTime;
  }
  int32_t target;
  if (car->aiShiftDelay > 0) {
    target = 3000;
    car->aiShiftDelay -= AI_gUpdate.ticks;
  } else {
    // The share of the gear's band times the engine's span above the base
    // speed, plus the base (the base is an engine speed, not 16.16).
    const int32_t base = g > 0 ? 3000 : 0;
    // In gear 1 with limits 15 and 25, speed 20 and slope 0.1 give a share of 0.5; with a redline
    // of 7000 the target is 3000 + 0.5 x 4000 = 5000.
    const Fixed share = fixmul(wrapsub(v, lower(g)), car->aiGearSlopes[g]);
    target = base + int32_t((int64_t(share) * (car->aiRedline - base)) >> 16);
  }
  dyn.rpm = dyn.rpm + (target - dyn.rpm) / 8;
}

// ---- Wall impulse -----------------------------------------------------------------------------

void AI_WallImpulse(carObj* car, Fixed impulse, const FixVec& direction, int32_t kind) {
  RigidBody& b = car->body;
  b.impact = wrapmul(impulse, 6);
  b.contactKind = kind | Newton_kContactWall;
  // A wall has no other car, and clearing this makes AI_CollisionHorn return at once instead of
  // using an earlier contact.
  b.contactOther = nullptr;
  // A hard hit at speed is recorded above but does not turn the car.
  if (impulse >= 15 * kOne && car->dyn.speed > 20 * kOne) return;
  FixVec forward = row(b.orientation, 2);
  const FixVec up = row(b.orientation, 1), right = row(b.orientation, 0);
  const Fixed along = dot(direction, row(b.contactFrame, 2));
  if (absfix(along) > Cars_SimTune(20)) {
    // The turn grows with speed between 0.2 and 0.75: 8 m/s gives 0.5, and 12 m/s or more gives
    // 0.75. The sign of along then makes the nose swing toward the contact frame's forward side.
    Fixed r = absfix(car->dyn.speed) / 16;
    r = r < 0x3333 ? 0x3333 : (r > 0xC000 ? 0xC000 : r);
    forward = along > 0 ? add(forward, scale(direction, r)) : sub(forward, scale(direction, r));
  } else if (car->dyn.gas >= 51) {
    const int32_t steer = car->dyn.steer;
    forward = add(forward, {wrapmul(right.x, steer) / 2048, wrapmul(right.y, steer) / 2048, wrapmul(right.z, steer) / 2048});
  }
  // The sum is no longer of unit length, so it is normalised before it becomes an axis again, and
  // the right axis is rebuilt from it to match.
  Math_Normalize(forward);
  setrow(b.orientation, 2, forward);
  setrow(b.orientation, 0, cross(up, forward));
}
