/*
 * Advances a car by one step of arcade handling: it works out a wanted forward speed, side slip
 * and turn rate, then adds the whole difference to the body's velocities. Physics_ArcadeModel
 * resolves the motion into road axes and runs the engine, then steering, then the slide, each
 * using results of the one before. The slide state links them and lasts between steps: its sign is
 * the side, its size the kind of slide. Physics_gArcade and Physics_gSim hold one car's values at
 * a time, so a car must be finished before the next begins.
 */
#include "game/common/arcade.h"

#include <cstdlib>

#include "game/common/ai.h"
#include "game/common/aispeeds.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/simmath.h"
#include "game/common/simmodel.h"
#include "lib/sys/debug.h"

// These four tables are indexed by the size of slideState, 0 to 5. This one scales the extra
// steering in a slide and is read for states 2 to 4: 0.6, 0.9 and 1.5.
const Fixed Physics_kSlideSteerGain[6] = {0x10000, 0x10000, 0x9999, 0xE666, 0x18000, 0x10000};
// The most steerOut may change in one step during a slide; state 3 allows about 0.05, so a power
// slide turns in slowly.
const Fixed Physics_kSlideSteerRate[6] = {0x1999, 0x1999, 0x051E, 0x0CCC, 0x1999, 0};
// The most the side slip may change in one step, before the doublings in Physics_ArcadeSlide;
// states 2 and 3 allow about 0.3.
const Fixed Physics_kSlideDriftRate[6] = {0x1999, 0x10000, 0x4CCC, 0x4CCC, 0x8000, 0};
// How strongly the turn rate becomes side slip: 2.5, 3 and 4 for states 2, 3 and 4.
const Fixed Physics_kSlideDriftGain[6] = {0, 0x10000, 0x28000, 0x30000, 0x40000, 0x10000};

Physics_ArcadeShared Physics_gArcade;

namespace {

using namespace simmath;

constexpr Fixed kOne = kFixOne;
// The yaw-rate band that counts as "steering straight" for power slides.
constexpr Fixed kSteerBand = 0x51E;

Fixed clampf(Fixed v, Fixed lo, Fixed hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A Fixed times a plain integer (rpm, a byte): no rounding shift.
Fixed imul(int32_t i, Fixed f) { return Fixed(int32_t(uint32_t(int64_t(i) * f))); }
// (R x f) >> 16 with R plain: an engine speed from a fraction of the redline.
int32_t rpmof(int32_t R, Fixed f) { return int32_t((int64_t(R) * f) >> 16); }

// Adds step while below limit, never beyond cap.
void grow(Fixed& v, Fixed below, Fixed step, Fixed cap) {
  // The limit and the cap differ on purpose: with limit 20, step 2 and cap 40, a value of 19 rises
  // to 21 and then stays, while one already at 30 is not pulled down.
  if (v < below) v = minfix(wrapadd(v, step), cap);
}
void growto(Fixed& v, Fixed step, Fixed cap) {
  if (v < cap) v = minfix(wrapadd(v, step), cap);
}

// Brings an angle into -512..511, the short way round: 700 becomes -324.
int32_t wrap1024(int32_t a) { return ((a + 512) & 1023) - 512; }

const carSpecs& specsof(const carObj* car) { return *car->dyn.specs; }

int32_t gearindex(int32_t gear) {
  if (gear < 0) return 0;
  return gear >= CarSpecs_kMaxGears ? CarSpecs_kMaxGears - 1 : gear;
}

const TrackSlice* sliceat(int32_t s) {
  if (gTrackSlices == nullptr || gNumTrackSlices <= 0) return nullptr;
  return &gTrackSlices[BW_WrapSlice(s)];
}

// Heading (1024 circle) from slice a's centre point to slice b's.
int32_t headingbetween(int32_t a, int32_t b) {
  const TrackSlice* p = sliceat(a);
  const TrackSlice* q = sliceat(b);
  if (!p || !q) return 0;
  return fixatan2tab(wrapsub(q->x, p->x), wrapsub(q->z, p->z));
}

// Automatic steering and the horn boost: first human car with SGGE bit 4,
// second with bit 5, only while the car is not going the wrong way.
bool autosteering(const carObj* car) {
  const int32_t sgge = GameSetup_gData.SGGE;
  const bool chosen = (car->carIndex == 0 && (sgge & 0x10)) || (car->carIndex == 1 && (sgge & 0x20));
  return chosen && car->wrongWayCount == 0;
}

// The grip of the surface under the car (arcade set).
Fixed surfacegrip(const carObj* car) {
  // A class outside the table's ten columns is read as class 0.
  int32_t c = car->dyn.surfaceClass;
  if (c < 0 || c > 9) c = 0;
  // Indexed by the style set, not STYLE itself: the arcade STYLE is 2.
  return Physics_kSurfaceGrip[Cars_StyleSet() * 10 + c];
}

int32_t torqueindex(int32_t rpm) {
  // The torque curve has one point per 256 rpm, so 5000 rpm reads point 19; speeds beyond the
  // curve use its end points.
  const int32_t i = rpm / 256;
  return i < 0 ? 0 : (i >= CarSpecs_kTorquePoints ? CarSpecs_kTorquePoints - 1 : i);
}

}  // namespace

// ---- Wrong-way count ------------------------------------------------------------

void Physics_WrongWayUpdate(carObj* car) {
  const RigidBody& b = car->body;
  const Fixed along = Physics_Dot(b.velocity, row(b.roadFrame, 2));
  // Motion against the race direction is negative along the road, or positive on a backward track.
  // One step at rest or the right way resets the count, which gives automatic steering back at
  // once.
  const bool against = GameSetup_gData.BACKWARD ? along > 0 : along < 0;
  if (!against) {
    car->wrongWayCount = 0;
  } else if (car->wrongWayCount < INT32_MAX) {
    ++car->wrongWayCount;
  }
}

// ---- Model -----------------------------------------------------------------------

void Physics_ArcadeInput(carObj* car) {
  const RigidBody& b = car->body;
  if (gNumTrackSlices <= 0) {
    Physics_gArcade.curve = 0;
    return;
  }
  // Within a quarter turn of the road's heading (256 of 1024) the curve is taken 15 slices on,
  // otherwise 15 slices back, so it describes the road the car is facing.
  const int32_t a = std::abs(wrap1024(wrapsub(b.roadHeading, car->dyn.heading)));
  const int32_t ahead = BW_WrapSlice(b.tracker.slice + (a <= 256 ? 15 : -15));
  Physics_gArcade.curve = wrap1024(wrapsub(Newton_SliceHeading(ahead), b.roadHeading));
}

// Works in engine speed: the forward speed becomes a wheel speed d0, drive and brakes add up to a
// change e, and d0 plus a thirty-second of e is turned back into travelSpeed. Until that last line
// travelSpeed still holds the measured speed, which the brake and slide tests rely on.
void Physics_ArcadeEngine(carObj* car) {
  CarDynamics& d = car->dyn;
  const carSpecs& s = specsof(car);
  const GameSetupCar* setup = car->typeRecord;
  const int32_t R = s.redline;
  const Fixed k = surfacegrip(car);
  const Fixed thr = Physics_gSim.throttle;
  // The engine speed the pedal asks for: a redline of 7000 at half throttle gives 3500.
  const int32_t u = rpmof(R, thr);
  // The steering needed to start a slide shrinks with grip: 64 at a grip of 1.0, 32 at 0.5.
  const int32_t kick = sar(wrapmul(k, 64), 16);  // k x 64, whole

  // Braking strength is twice brakeMax from 10.0 upwards and one and a half times below, then
  // halved in slides of state 3 and over.
  Fixed o = d.travelSpeed >= 10 * kOne ? wrapmul(2, s.brakeMax) : fixmul(0x18000, s.brakeMax);
  if (std::abs(d.slideState) >= 3) o = wrapdiv(o, 2);
  const Fixed m = fixmul(0xCCCC, wrapmul(2, s.brakeMax));
  Fixed b = 0;
  int32_t e = 0;
  bool free = false;
  int32_t d0;  // the wheel speed (rpm)

  // In gear 1 or in the air the engine is not coupled to the wheels, so the wheel speed comes from
  // the last gear used and the throttle alone moves the rpm.
  if (d.gear == 1 || car->body.airTicks != 0) {
    d0 = rpmof(R, fixmul(d.speed, s.gearRpmFactor[gearindex(d.prevGear)]));
    // Rises by 600 or falls by 300 a step without passing the target: from 3000 with 3400 asked,
    // it lands on 3400.
    if (d.rpm < u) d.rpm = d.rpm + 600 < u ? d.rpm + 600 : u;
    else if (d.rpm > u) d.rpm = d.rpm - 300 > u ? d.rpm - 300 : u;
    // A small constant drag, about 3 rpm a step after the division by 32.
    e = d0 > 0 ? -100 : (d0 < 0 ? 100 : 0);
    if (d.slideState == 1) d.slideState = 0;
    free = true;
  } else {
    // Comes before the gear index is read, so a shift made here already counts in this step.
    if (setup && setup->Transmission == 1) Physics_AutoShift(car);
    const int32_t g = gearindex(d.gear);
    d0 = rpmof(R, fixmul(d.speed, s.gearRpmFactor[g]));
    if (d0 < 0) {
      // Rolling against the gear: the wheels are dragged.
      d.brake = 255;
      // The pedal and its fraction are set together, because the brake section tests the first and
      // multiplies by the second.
      Physics_gSim.brakeFraction = kOne;
      grow(d.rearSkid, 30 * kOne, 4 * kOne, 40 * kOne);
      // Selecting gear 0 while still going forward faster than 10.0, with some steering, throws
      // the car into a spin to that side.
      if (d.gear == 0 && d.speed > 10 * kOne) {
        if (d.steer > 16) d.slideState = 4;
        else if (d.steer < -16) d.slideState = -4;
      }
      free = true;
    }
    // On leaving gear 1 the engine takes the speed the throttle asks for, which can open the large
    // gap to the wheels that the next test looks for.
    if (d.prevGear == 1) {
      d.rpm = u;
      d.prevGear = d.gear;
    }
    // State 1 lasts only if its cause is found again below.
    if (d.slideState == 1) d.slideState = 0;
    const int32_t diff = d.rpm - d0;
    if (diff > 1500 && d.gear <= 4 && thr > 0x8000 && std::abs(d.slideState) != 4 && d.wallSide == 0) {
      // Clutch drop.
      d.slideState = 1;
      if (d.gear == 2 && d.travelSpeed > 5 * kOne) {
        if (d.steer > 32) d.slideState = 2;
        else if (d.steer < -32) d.slideState = -2;
      }
      d.rearSkid = 40 * kOne;
      // The rpm surplus is worked off slowly in low gears and faster in higher ones, so the wheels
      // spin longer from a start. Gas 192 at a grip of 1.0 takes 15 rpm a step in gear 2 and 60 in
      // gear 3.
      const int32_t q = ((256 - d.gas) * 20) / 256 + (d.gear <= 2 ? 10 : (d.gear == 3 ? 55 : 85));
      d.rpm -= int32_t((int64_t(k) * q) / 65536);
    } else if (diff > 200) {
      d.rpm -= 200;
    } else if (diff < -200) {
      d.rpm += 200;
    } else {
      // Inside a gap of 200 the engine locks to the wheels; larger gaps close by 200 a step.
      d.rpm = std::abs(d0);
    }

    const Fixed force = s.gearForce[g];
    const Fixed torque = Physics_TorqueAt(&s, d.rpm / 256);
    if (d.rpm > R && d.gear < s.gearCount - 1) {
      // Past the redline with a higher gear left, the engine holds the car back with half its
      // redline torque, and steering then can start a power slide.
      b = free ? 0 : wrapneg(wrapdiv(fixmul(s.torqueCurve[torqueindex(R)], force), 2));
      if (d.steer > kick) d.slideState = 3;
      else if (d.steer < -kick) d.slideState = -3;
    } else if (d.shiftTimer > 0) {
      b = 0;
    } else if (d.gas > 0) {
      if (std::abs(u - d0) < 250) {
        // Near the asked speed the push is proportional to the remaining gap, so it fades to
        // nothing instead of overshooting.
        b = fixmul(fixmul(wrapshl(u - d0, 16), s.rpmScale), imul(R, s.gearSpeedPerRpm[g]));
      } else if (u > d0) {
        Fixed J = fixmul(thr, wrapdiv(wrapmul(fixmul(torque, force), 3), 2));
        // More throttle than the surface can hold spins the wheels: a grip of 0.6 with throttle
        // 0.8 does so in gears up to 3 when the surface class is above 2.
        if (d.slideState == 0 && thr > k && d.surfaceClass > 2 && d.gear <= 3) {
          d.slideState = d.steer > 64 ? 2 : (d.steer < -64 ? -2 : 1);
          grow(d.rearSkid, 20 * kOne, 2 * kOne, 40 * kOne);
        }
        const int32_t st = std::abs(d.slideState);
        if (st == 3) {
          // A power slide drives harder the more the car turns, by 1 + 2 x throttle x turn rate
          // and at most 3: full throttle at 0.5 doubles it.
          J = fixmul(J, minfix(3 * kOne, wrapadd(fixmul(wrapmul(thr, 2), absfix(d.steerOut)), kOne)));
        } else if (st == 1 || st == 2) {
          J = fixmul(J, 0x8000);
        }
        b = fixmul(J, k);
      } else {
        b = wrapneg(fixmul(fixmul(torque, force), s.engineBrake));
      }
    } else {
      Fixed gb = fixmul(fixmul(torque, force), s.engineBrake);
      // When the car rolls against its gear, the gear's force already opposes the motion;
      // otherwise the sign is turned so that coasting slows the car.
      const bool pushes = (d.gear == 0 && d.speed > 0) || (d.gear >= 2 && d.speed < 0);
      if (!pushes) gb = wrapneg(gb);
      // Proportional to speed, a tenth of it, so the holding force dies away as the car comes to
      // rest.
      b = fixmul(fixmul(absfix(d.speed), 0x1999), gb);
    }
    if (d.wheelLock) b = wrapdiv(b, 2);
    e = rpmof(R, fixmul(b, s.gearRpmFactor[g]));
  }

  // Brakes.
  d.skidAxles = 0;
  if (d.brake != 0 || d.wheelLock) {
    if (d.wheelLock) {
      if (d.steer > 0) d.slideState = 4;
      else if (d.steer < 0) d.slideState = -4;
      // Locked wheels act as a half-pressed brake, whatever the pedal does.
      d.brake = 128;
      Physics_gSim.brakeFraction = 0x8000;
    } else if (d.brake > 32 && d.wallSide == 0) {
      const int32_t rc = Physics_gArcade.curve;
      // Braking while turning into a bend sharper than 25 of 1024 starts a power slide. steerOut
      // is still the previous step's value, as steering runs after the engine.
      if (d.steerOut > 0 && d.steer > kick && rc > 25) d.slideState = 3;
      else if (d.steerOut < 0 && d.steer < -kick && rc < -25) d.slideState = -3;
    }
    Fixed f = fixmul(Physics_gSim.brakeFraction, o);
    if (d.speed >= 0) f = wrapneg(f);
    const bool skids = (d.surfaceClass > 2 || d.gear < 5) && absfix(d.travelSpeed) > 0x3333;
    const Fixed bf = wrapadd(b, f);
    // The rear axle breaks loose first: with brakeMax 10 and grip 1.0 it skids past a slowing of
    // about 16, the front past about 18. skidAxles gets 1 for the front and 2 for the rear.
    if (skids && bf < wrapneg(fixmul(k, wrapadd(m, 2 * kOne)))) {
      d.skidAxles += 1;
      grow(d.frontSkid, 30 * kOne, 4 * kOne, 40 * kOne);
    }
    if (skids && (bf < wrapneg(fixmul(k, m)) || d.wheelLock)) {
      if (std::abs(d.slideState) != 1) d.skidAxles += 2;
      if (d.wheelLock) d.rearSkid = 40 * kOne;
      else grow(d.rearSkid, 30 * kOne, 4 * kOne, 40 * kOne);
    }
    Fixed h = fixmul(f, k);
    // With both axles skidding on a surface class above 2, half the braking is lost.
    if (d.skidAxles == 3 && d.surfaceClass > 2) h = wrapdiv(h, 2);
    const int32_t g = gearindex(d.gear == 1 ? d.prevGear : d.gear);
    e = wrapadd(e, rpmof(R, fixmul(h, s.gearRpmFactor[g])));
    if (e < 0 && d0 >= 0) {
      // Moves a standing wheel to 1 rpm on the side the brakes push from, so that the zero test
      // below can catch it and brakes do not drive the car the other way.
      d0 = d0 > 1 ? d0 : 1;
      free = false;
    } else if (e > 0 && d0 <= 0) {
      d0 = d0 < -1 ? d0 : -1;
      free = false;
    }
  }

  e = e / 32;
  int32_t E = wrapadd(d0, e);
  // A wheel speed that would cross zero stops there: 5 rpm with a change of -20 gives 0, not -15.
  if (!free && ((e < 0 && d0 > 0 && E < 0) || (e > 0 && d0 < 0 && E > 0))) E = 0;
  if (e > 0) {
    if (E > R) E = R;
  } else if (E < -R) {
    E = -R;
  }
  const int32_t g = gearindex(d.gear == 1 ? d.prevGear : d.gear);
  d.travelSpeed = R > 0 ? fixmul(fixmul(wrapshl(R, 16), s.gearSpeedPerRpm[g]), fixdiv(E, R)) : 0;
}

void Physics_ArcadeLanding(carObj* car) {
  RigidBody& b = car->body;
  CarDynamics& d = car->dyn;
  const FixMatrix& cf = b.contactFrame;
  const FixVec up = row(b.orientation, 1);
  const FixVec n = row(b.roadFrame, 1);
  const Fixed upn = Physics_Dot(up, n);
  // Applies only close above the road while falling, on ground that is not too steep and with the
  // car not upside down, since the turn would then go the wrong way.
  if (b.clearance < kOne && b.airTicks != 0 && b.velocity.y < 0 && cf.m[1][1] > 0x8000 && upn > 0) {
    // Turn level with the road before touching it: up x n, in contact axes.
    const FixVec lu{Physics_Dot(up, row(cf, 0)), Physics_Dot(up, row(cf, 1)), Physics_Dot(up, row(cf, 2))};
    const FixVec ln{Physics_Dot(n, row(cf, 0)), Physics_Dot(n, row(cf, 1)), Physics_Dot(n, row(cf, 2))};
    const Fixed cx = wrapsub(fixmul(lu.y, ln.z), fixmul(lu.z, ln.y));
    const Fixed cy = wrapsub(fixmul(lu.z, ln.x), fixmul(lu.x, ln.z));
    const Fixed cz = wrapsub(fixmul(lu.x, ln.y), fixmul(lu.y, ln.x));
    b.angularVelocity = toworld(cf, cx, cy, cz);
  }
  if (!(car->flags & Cars_kHuman)) return;
  const uint8_t* speeds = AI_RacerSpeeds;
  const int32_t length = AI_gRacerSpeedsSize;
  if (speeds == nullptr) {
    ABORTMSG("ERROR: AI SPEED file not loaded");
    return;
  }
  if (b.airTicks != 0) return;
  // A power slide of a car standing level with the road ends here, and returning at once keeps the
  // test below from starting it again in the same step.
  if (absfix(upn) > 0xD999 && std::abs(d.slideState) == 3) {
    d.slideState = 0;
    return;
  }
  const int32_t i = 2 * (BW_WrapSlice(b.tracker.slice) / 2);
  if (i < 0 || i >= length) return;  // a short table has no speed here
  const Fixed v = imul(speeds[i], 0xE666);
  // The slide threshold scales the table's speed to this car: a table speed of 50 gives about 45,
  // and a top speed of 70 makes it 70 x 45 / 104, about 30.
  const Fixed threshold = wrapdiv(imul(sar(specsof(car).topSpeed, 16), v), 104);
  if (d.speed >= threshold) {
    if (d.steerOut <= -kSteerBand) d.slideState = -3;
    else if (d.steerOut >= kSteerBand) d.slideState = 3;
  }
}

void Physics_BoostRecharge(carObj* car) {
  CarDynamics& d = car->dyn;
  if (d.boostTicks <= 0) return;
  // One counter times both the push and the recharge: it starts at 1 and the boost is ready again
  // after 128 calls. At 0 nothing is counting.
  if (++d.boostTicks >= 129) {
    d.boostReady = 1;
    d.boostTicks = 0;
  }
}

void Physics_ArcadeBoost(carObj* car) {
  RigidBody& b = car->body;
  CarDynamics& d = car->dyn;
  // The first nine ticks each add 2.0 along the nose, 18.0 in all on the ground; ticks spent in
  // the air are lost, as the counter runs on.
  if (d.boostTicks >= 1 && d.boostTicks <= 9 && b.airTicks == 0) {
    const FixVec nose = row(b.orientation, 2);
    b.velocity.x = wrapadd(b.velocity.x, wrapmul(2, nose.x));
    b.velocity.y = wrapadd(b.velocity.y, wrapmul(2, nose.y));
    b.velocity.z = wrapadd(b.velocity.z, wrapmul(2, nose.z));
  }
  if (d.horn && d.boostReady) {
    d.boostReady = 0;
    d.boostTicks = 1;
  } else {
    Physics_BoostRecharge(car);
  }
}

void Physics_ArcadeModel(carObj* car) {
  RigidBody& b = car->body;
  CarDynamics& d = car->dyn;
  const FixMatrix& cf = b.contactFrame;

  d.surfaceClass = Physics_SurfaceClass(b.surface);
  // The skid levels fade only if the last step left no slide and no skidding axle; otherwise they
  // would fall while being built up.
  if (d.slideState == 0 && d.skidAxles == 0) {
    d.frontSkid = maxfix(0, wrapsub(d.frontSkid, 4 * kOne));
    d.rearSkid = maxfix(0, wrapsub(d.rearSkid, 4 * kOne));
  }
  Physics_ArcadeInput(car);

  d.sideSpeed = Physics_Dot(b.velocity, row(cf, 0));
  d.normalSpeed = Physics_Dot(b.velocity, row(cf, 1));
  d.speed = Physics_Dot(b.velocity, row(cf, 2));
  // Kept because Physics_ArcadeSteer may set the speed to 0, while the final speed estimate needs
  // the measured values.
  const Fixed side0 = d.sideSpeed, fwd0 = d.speed;
  d.travelSpeed = Math_Hypot(absfix(d.sideSpeed), absfix(d.speed));
  if (d.speed < 0) d.travelSpeed = wrapneg(d.travelSpeed);
  // Splits a gravity of 10 over the three contact axes; on a level road the side and forward parts
  // are 0.
  Physics_gSim.gside = fixmul(-10 * kOne, cf.m[0][1]);
  Physics_gSim.gnormal = fixmul(-10 * kOne, cf.m[1][1]);
  Physics_gSim.gforward = fixmul(-10 * kOne, cf.m[2][1]);

  // Until it is replaced below, localForce.z holds the reversed speed, and the pivot test in
  // Physics_ArcadeSteer reads it to tell which way the car rolls.
  d.localForce = FixVec{wrapneg(d.sideSpeed), wrapneg(d.normalSpeed), wrapneg(d.speed)};
  Fixed yaw = wrapneg(b.angularVelocity.y);

  Physics_Controls(car);
  Physics_ArcadeEngine(car);
  if (GameSetup_gData.WILDARCADE) Physics_ArcadeLanding(car);

  // In the air or while held, the wheels change nothing: velocities stay as they are and the
  // function ends here.
  if (b.airTicks != 0 || d.holdTicks != 0) {
    d.localForce.x = 0;
    d.localForce.z = 0;
    d.heading = 0;
    d.frontSkid = 0;
    d.rearSkid = 0;
    return;
  }

  // The engine has already read the wall contact, so it is dropped before the slide tests it.
  d.wallSide = 0;
  const bool automatic = autosteering(car);
  if (automatic) Physics_AutoSteer(car);
  else Physics_ArcadeSteer(car);
  Physics_ArcadeSlide(car);

  if (d.travelSpeed > 0 && d.travelSpeed < 15 * kOne && !d.wheelLock)
    d.slipRatio = clampf(d.slipRatio, wrapneg(d.travelSpeed), d.travelSpeed);

  // The difference between the wanted and present speeds: going 20.0 with 20.5 wanted gives 0.5.
  // The part along the road normal is 0, so bounces and falls are left alone.
  d.localForce = FixVec{wrapadd(wrapneg(d.sideSpeed), d.slipRatio), 0, wrapadd(wrapneg(d.speed), d.travelSpeed)};
  yaw = wrapsub(d.steerOut, b.angularVelocity.y);

  if (d.brake < 10 && !(car->flags & (Cars_kTraffic | Cars_kSmackable))) Cars_SlopeAid(car, 1);
  d.worldForce = toworld(cf, d.localForce.x, d.localForce.y, d.localForce.z);
  d.worldTorque = FixVec{fixmul(yaw, cf.m[1][0]), fixmul(yaw, cf.m[1][1]), fixmul(yaw, cf.m[1][2])};

  // The targets are taken whole: no thirty-second here.
  b.velocity.x = wrapadd(b.velocity.x, d.worldForce.x);
  b.velocity.y = wrapadd(b.velocity.y, d.worldForce.y);
  b.velocity.z = wrapadd(b.velocity.z, d.worldForce.z);
  b.angularVelocity.x = wrapadd(b.angularVelocity.x, d.worldTorque.x);
  b.angularVelocity.y = wrapadd(b.angularVelocity.y, d.worldTorque.y);
  b.angularVelocity.z = wrapadd(b.angularVelocity.z, d.worldTorque.z);

  if (automatic) Physics_ArcadeBoost(car);

  // In gear 1 below 20.0 the car loses about half a percent of its motion each step and so rolls
  // to a stop.
  if (d.gear == 1 && absfix(d.speed) < 20 * kOne) {
    scalevec(b.velocity, 0xFEB8);
    scalevec(b.angularVelocity, 0xFEB8);
  }

  d.heading = 0;
  d.localForce.x = wrapmul(d.localForce.x, 8);
  d.localForce.z = wrapmul(d.localForce.z, 8);
  const Fixed as = absfix(side0), af = absfix(fwd0);
  // Replaces the signed wheel target with an unsigned estimate of the speed at the start of the
  // step: 4 sideways and 20 forward gives 21.
  d.travelSpeed = wrapadd(maxfix(as, af), minfix(as, af) / 4);

  if ((d.travelSpeed < 0x3333 && d.gas < 64) || !Race_CountdownDone) {
    d.frontSkid = 0;
    d.rearSkid = 0;
  }
}

// ---- Steering --------------------------------------------------------------------

void Physics_ArcadeSteer(carObj* car) {
  CarDynamics& d = car->dyn;
  const carSpecs& s = specsof(car);
  const int32_t type = Cars_CarType(car);
  const int32_t rc = Physics_gArcade.curve;
  const int32_t state = d.slideState;
  const int32_t st = std::abs(state) <= 5 ? std::abs(state) : 0;

  Fixed a = s.steerLock / 64;
  if (type == 14) a = fixmul(a, 0x13333);
  // Below 5.0 the lock grows with speed, half of it at 2.5, so a standing car does not turn. Above
  // 20.0 it is divided down, by a factor chosen by whether gas is at least 128.
  if (absfix(d.speed) < 5 * kOne) {
    a = fixmul(fixmul(absfix(d.speed), 0x3333), a);
  } else if (d.speed > 20 * kOne) {
    const Fixed div = wrapadd(kOne, fixmul(d.speed, s.steerSpeedFactor[d.gas >= 128 ? 1 : 0]));
    if (div > 0) a = fixdiv(a, div);
  }
  // A skidding front axle, alone or with the rear, leaves a quarter of the steering.
  if (d.skidAxles == 1 || d.skidAxles == 3) a = a / 4;

  Fixed sg = fixmul(a, 0xC000);
  if ((rc > 64 && state == 3) || (rc < -64 && state == -3)) {
    // A power slide against the curve gets more of the slide steering.
    const int32_t ar = std::abs(rc);
    Fixed f;
    if (ar > 128) {
      f = wrapadd(kOne, wrapshl(ar - s.slideSteerDeadband, 16) / 512);
    } else {
      // With a deadband of 64, a bend of 80 gives 48 / 128 = 0.375 and a factor of 0.875. The
      // factor is 0.75 in gentler bends, and above 128 it grows past 1.
      const Fixed g = wrapshl(ar - s.slideSteerDeadband / 2, 16) / 128;
      f = g <= 0x4000 ? 0xC000 : (g > 0x8000 ? kOne : wrapadd(g, 0x8000));
    }
    const Fixed third = imul(s.redline, s.gearSpeedPerRpm[4]);
    sg = fixmul(fixmul(a, f), clampf(fixdiv(d.speed, third), 0x8000, kOne));
  }
  Physics_gArcade.slideGain = sg;

  // A sloping road pulls at the wheel: a side gravity of 5.0 adds 15 units of steering before the
  // limit of 127.
  int32_t sv = d.steer + sar(fixmul(16 * kOne, fixmul(Physics_gSim.gside, 0x30A3)), 16);
  sv = sv > 127 ? 127 : (sv < -127 ? -127 : sv);
  Fixed h = imul(sv, a / 128);
  if (d.speed < 0) h = wrapneg(h);
  d.frontGripLoad = absfix(h);

  if (d.surfaceClass > 2 && std::abs(d.steer) > 64 && absfix(d.speed) > 5 * kOne) {
    grow(d.frontSkid, 20 * kOne, 2 * kOne, 40 * kOne);
    d.frontGripLoad = fixmul(d.frontGripLoad, Physics_gSim.steerFraction);
  }

  if (st >= 2 && st <= 4) {
    Fixed t;
    if (st == 4) {
      t = (d.gear == 0 && d.travelSpeed < 10 * kOne) ? maxfix(0, fixmul(d.travelSpeed, 0x1999)) : kOne;
    } else {
      // The extra turn of a slide depends on the pedals, so lifting off both lets it die.
      t = minfix(kOne, wrapadd(Physics_gSim.brakeFraction, d.gear != 1 ? Physics_gSim.throttle : 0));
    }
    Fixed B = type == 14 ? 0 : fixmul(t, fixmul(Physics_kSlideSteerGain[st], sg));
    Fixed D = Physics_kSlideSteerRate[st];
    if (st == 2) {
      const bool along = (state > 0 && sv > 0) || (state < 0 && sv < 0);
      if (along) {
        B = fixmul(B, Physics_gSim.steerFraction);
      } else {
        // Steering against a state 2 slide removes the extra turn and halves the rate of change,
        // so the car recovers gently.
        B = 0;
        D = D / 2;
      }
    }
    h = state > 0 ? wrapadd(h, B) : wrapsub(h, B);
    // Limits the change per step from the previous turn rate, so entering or leaving a slide does
    // not snap the car round.
    h = clampf(h, wrapsub(d.steerOut, D), wrapadd(d.steerOut, D));
  }

  // Pivot on the spot.
  if (absfix(d.speed) < kOne && d.gas > 50 && d.gear != 1) {
    if (d.localForce.z < -kSteerBand) {
      // Almost standing with the gas on, the car turns by the wheel alone: steering of 64 gives a
      // rate of 0.25. Rolling back reverses it.
      h = wrapmul(d.steer, 256);
      d.speed = 0;
    } else if (d.localForce.z > kSteerBand) {
      h = wrapmul(wrapneg(d.steer), 256);
      d.speed = 0;
    }
  }

  if (type == 14 && d.steer == 0) h = 0;
  d.frontGripUse = h;
  d.steerOut = h;
}

Fixed Physics_LaneOffset(carObj* car) {
  const TrackSlice* t = sliceat(car->body.tracker.slice);
  if (!t) return 0;
  // The middle of the car's half of the road: two lanes with a width byte of 8 make 8.0, so 4.0
  // from the centre line. The left side is negative.
  if (AI_gTrackValues[AI_kDrivingSide] == 1) return sar(wrapmul(wrapmul(t->lanes & 15, t->rightLaneWidth), 0x8000), 1);
  return wrapneg(wrapmul(wrapmul(t->lanes >> 4, t->leftLaneWidth), 0x8000) / 2);
}

void Physics_AutoSteer(carObj* car) {
  CarDynamics& d = car->dyn;
  const carSpecs& s = specsof(car);
  const bool fwd = GameSetup_gData.BACKWARD == 0;
  // The player's steering only shifts the line to follow: 62 moves it by 5.0.
  Fixed bias = wrapmul(d.steer, 10 * kOne) / 124;
  if (!fwd) bias = wrapneg(bias);
  const Fixed target = wrapadd(Physics_LaneOffset(car), bias);
  d.laneTarget = target;
  const Fixed off = wrapsub(car->roadOffset, target);
  // More than 3.5 off the line, or rolling backwards, normal steering takes over until the car is
  // back.
  if (absfix(off) > 0x38000 || d.speed < 0) {
    Physics_ArcadeSteer(car);
    return;
  }
  const int32_t step = fwd ? 1 : -1;
  const int32_t cur = car->body.tracker.slice;
  const int32_t h1 = headingbetween(cur, cur + step);
  const int32_t h2 = headingbetween(cur + step, cur + 2 * step);
  const int32_t t = wrap1024(h2 - h1);
  const int32_t o = wrap1024(h1 - d.heading);
  // Adds the coming bend to the car's heading error, counting large values by half to avoid
  // violent corrections; the distance from the line then takes off one unit per whole metre.
  int32_t r = (std::abs(t) <= 30 ? t : t / 2) + (std::abs(o) <= 100 ? o : o / 2);
  r = fwd ? r - sar(off, 16) : r + sar(off, 16);
  r = r > 127 ? 127 : (r < -127 ? -127 : r);
  d.frontGripUse = 0;
  d.steerOut = imul(r, fixmul(s.steerLock / 64, fixmul(absfix(d.speed), 0x1999)) / 128);
}

// ---- Slides ----------------------------------------------------------------------

void Physics_ArcadeSlide(carObj* car) {
  CarDynamics& d = car->dyn;
  const carSpecs& s = specsof(car);
  const Fixed thr = Physics_gSim.throttle;
  int32_t& state = d.slideState;

  if (Cars_CarType(car) == 14 && (std::abs(state) == 1 || std::abs(state) == 4 || state == 5)) state = 0;

  // A power slide needs speed and revs: below 15.0 or 3000 rpm it is open to being ended.
  const bool slideFades = std::abs(state) == 3 && (d.travelSpeed < 15 * kOne || d.rpm < 3000);
  if (state == 0 || state == 5 || slideFades) {
    const int32_t ts = sar(d.travelSpeed, 16);
    // Speed squared times turn rate measures the cornering load. Off the gas, load beyond the
    // car's threshold is taken from 1.0, and under 0.6 the car enters state 5, with rear skid
    // added under 0.5.
    int32_t w = std::abs(wrapmul(wrapmul(ts, ts), d.steerOut / 512));
    state = 0;
    if (d.gas < 64) {
      w = w - s.spinThreshold > 0 ? w - s.spinThreshold : 0;
      const Fixed v = wrapsub(kOne, w);
      if (v < 0x9999) {
        state = 5;
        growto(d.frontSkid, 0x3333, 5 * kOne);
        d.frontGripLoad = wrapdiv(d.frontGripLoad, 2);
        if (v < 0x8000) growto(d.rearSkid, 0x3333, 5 * kOne);
      }
    }
  }

  int32_t st = std::abs(state) <= 5 ? std::abs(state) : 0;
  Fixed f = Physics_kSlideDriftRate[st];
  if ((absfix(d.travelSpeed) < 5 * kOne && d.gas < 32) || state == 0 || d.gas == 0) f = wrapmul(f, 2);

  // True once the car no longer turns into its power slide, which starts the recovery.
  const bool held = (state == -3 && d.steerOut > -kSteerBand) || (state == 3 && d.steerOut < kSteerBand);
  if (held) {
    if (d.surfaceClass < 3) {
      const int32_t n = thr > 0xC000 ? 3 : 4;
      // The cap uses the table's own rate, so an earlier doubling is not multiplied again: 0.3
      // doubled and times 4 would be 2.4, but is held to 1.2.
      f = minfix(wrapmul(f, n), wrapmul(Physics_kSlideDriftRate[st], n));
    }
    if ((state == -3 && d.slipRatio < 0x4CCC) || (state == 3 && d.slipRatio >= -0x4CCC)) {
      state = 0;
      d.slipRatio = 0;
    } else {
      // Some slip is left, so the turn rate is zeroed; the wanted slip below then becomes 0 and
      // the slip runs out step by step.
      d.steerOut = 0;
    }
  }
  st = std::abs(state) <= 5 ? std::abs(state) : 0;

  Fixed l = 0, w = 0;
  if (st != 0 && st != 1 && st != 5) {
    w = fixmul(fixmul(s.slideYawGain, Physics_kSlideDriftGain[st]), d.steerOut);
    // The slip points away from the turn, so the tail swings out.
    l = wrapneg(fixmul(w, d.travelSpeed));
    if (d.travelSpeed < 5 * kOne) l = wrapdiv(l, 2);
    if (wrapadd(Physics_gSim.brakeFraction, thr) < 0x1999) f = wrapmul(f, 2);
    // Crawling: the drift is held to a fifth of the forward speed.
    if (d.speed < 5 * kOne) {
      const Fixed cap = fixmul(absfix(d.speed), 0x3333);
      l = l < 0 ? wrapneg(cap) : cap;
    }
  }
  // A side slope helps or hinders the drift: a side gravity of 2.0 turns a slip of 3.0 into 3.6
  // and one of -3.0 into -2.4.
  l = wrapadd(l, fixmul(fixmul(Physics_gSim.gside, 0x1999), absfix(l)));
  l = clampf(l, wrapsub(d.slipRatio, f), wrapadd(d.slipRatio, f));

  // A slip under 0.2, or a wall contact, ends the drift, except during a recovery, which must pass
  // through small values.
  if ((absfix(l) < 0x3333 && !held) || d.wallSide != 0) {
    if (state != 5 && state != 1) state = 0;
    d.slipRatio = 0;
    return;
  }
  d.slipRatio = l;
  if (std::abs(state) == 2 && thr <= 0x8000) return;
  if (std::abs(state) < 3 || d.rpm >= 3000) {
    grow(d.rearSkid, 20 * kOne, 2 * kOne, 40 * kOne);
    const Fixed band = std::abs(state) == 2 ? 0x8000 : 0x4000;
    // The front tyres join in only at a high wanted turn, above 0.5 in state 2 and 0.25 in the
    // others.
    if (absfix(w) > band && d.frontSkid <= 20 * kOne) d.frontSkid = minfix(wrapadd(d.frontSkid, 2 * kOne), 40 * kOne);
  } else if (state != 5) {
    state = 0;
  }
}
