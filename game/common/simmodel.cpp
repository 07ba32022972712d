/*
 * Computes one car's handling for one tick of 1/32 second. Physics_SimModel resolves the velocity
 * into the contact frame, lets Physics_Controls turn input into pedals, gear and steering, gets
 * the drive force from Physics_Engine and the grip from Physics_Grip, then has Physics_AxleForces
 * work out each axle before it adds the results to the body's velocities. The steps hand values on
 * through Physics_gSim and the car's CarDynamics, so their order matters: each reads what earlier
 * ones stored. Speeds and forces are 16.16 fixed point with wrapping sums.
 */
#include "game/common/simmodel.h"

#include <cstdlib>

#include "frontend/pc/forcefb.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/simmath.h"
#include "game/pc/racesound.h"

// Scratch values for the car being simulated, overwritten for the next one, so they mean nothing
// for a car whose own steps have not just run.
Physics_SimShared Physics_gSim;

const uint8_t Physics_kSurfaceClass[Physics_kSurfaceKinds] = {0, 0, 2, 2, 1, 2, 2, 1, 2, 2,
                                                              0, 1, 1, 2, 0, 2, 0, 0, 0, 0};
// Indexed by style set * 10 + surface class, as 16.16 factors: 0xFD70 is 0.99 and 0x9999 is 0.6.
const Fixed Physics_kSurfaceGrip[20] = {
    // simulation
    0x10000, 0xFD70, 0xFAE1, 0xF851, 0xF333, 0xE666, 0xD999, 0xCCCC, 0xC000, 0x9999,
    // arcade
    0x10000, 0xFD70, 0xFAE1, 0xF851, 0xE666, 0xCCCC, 0xC000, 0xB333, 0xA666, 0x9999};

namespace {

using namespace simmath;

constexpr Fixed kOne = kFixOne;

Fixed signof(Fixed like, Fixed magnitudeValue) { return like < 0 ? wrapneg(magnitudeValue) : magnitudeValue; }

// Moves value toward target by at most step.
int32_t approach(int32_t value, int32_t target, int32_t step) {
  // Comparing the remaining gap with the step makes the last move land exactly on the target: from
  // 250 toward 255 by 24 gives 255.
  if (value < target) return target - value > step ? value + step : target;
  if (value > target) return value - target > step ? value - step : target;
  return value;
}

// A boosted car has half the drag and no cap on its gear force in Physics_Engine.
bool boosted(const carObj* car) { return (GameSetup_gData.SGGE & 0x4) && Cars_CarType(car) < 15; }

const carSpecs& specsof(const carObj* car) { return *car->dyn.specs; }

// Index of a gear position into the per-gear tables.
int32_t gearindex(int32_t gear) {
  // Position 1 is neutral and forward gears start at 2. Clamping keeps every table lookup inside
  // its array.
  if (gear < 0) return 0;
  return gear >= CarSpecs_kMaxGears ? CarSpecs_kMaxGears - 1 : gear;
}

// Starting shiftTimer is what cuts the drive: Physics_Engine returns drag alone while it is above
// zero, and Physics_Controls counts it down.
void changegear(carObj* car, int32_t gear) {
  CarDynamics& d = car->dyn;
  Physics_GearSound(car);
  d.prevGear = d.gear;
  d.gear = uint8_t(gear);
  d.shiftTimer = uint8_t(specsof(car).shiftTicks);
}

}  // namespace

Fixed Physics_Dot(const FixVec& a, const FixVec& b) {
  return wrapadd(wrapadd(fixmul(a.x, b.x), fixmul(a.y, b.y)), fixmul(a.z, b.z));
}

int32_t Physics_SurfaceClass(int32_t surface) {
  // This setting overrides the surface altogether; class 9 is the last column of the grip table.
  // Otherwise an unknown surface counts as class 0.
  if (GameSetup_gData.SGGE & 0x8) return 9;
  if (surface < 0 || surface >= Physics_kSurfaceKinds) return 0;
  return Physics_kSurfaceClass[surface];
}

Fixed Physics_PedalFraction(int32_t pedal) {
  // Full travel is reached at pedal 247, and anything above is capped. Pedal 123 gives 124 / 248,
  // or 0x8000; pedal 0 still gives 264, not zero.
  const Fixed f = Fixed((int64_t(pedal + 1) << 16) / 248);
  return f > kOne ? kOne : f;
}

Fixed Physics_SteerFraction(int32_t steer) {
  // The result is a magnitude without the side. Because of the + 1 the two sides differ slightly:
  // 127 gives 1.0, -127 gives 126 / 128, and -1 gives 0.
  if (steer + 1 > 0) return Fixed((int64_t(steer + 1) << 16) / 128);
  return Fixed((int64_t(-steer - 1) << 16) / 128);
}

int Physics_GearSoundPan(const carObj* car, Fixed* pan) {
  const GameSetup& g = GameSetup_gData;
  // In these modes only the local car's shifts are heard; pan is then left unwritten, so callers
  // must test the result first.
  if (g.commMode >= 2 && car->carIndex != g.LOCALCAR) return 0;
  *pan = 0;
  // Two players sharing this mode are told apart by ear, one at each end of the pan range.
  if (g.commMode == 1 && (car->humanIndex == 0 || car->humanIndex == 1)) *pan = car->humanIndex == 0 ? -kOne : kOne;
  return 1;
}

void Physics_GearSound(carObj* car) {
  Fixed direction[2] = {0, 0};
  if (Physics_GearSoundPan(car, &direction[0])) Sfx_ContactSound(-1, 7, 0, 0, 0, direction);
}

int32_t Physics_GearRpm(const carObj* car, int32_t gear) {
  const carSpecs& s = specsof(car);
  // The rpm follows from road speed, not from the engine's own rpm, so wheelspin does not affect
  // it. The product is 64-bit because redline times a 16.16 value can exceed 32 bits: 7000 *
  // 0x8000 / 65536 is 3500.
  const int64_t p = int64_t(s.redline) * fixmul(car->dyn.travelSpeed, s.gearRpmFactor[gearindex(gear)]);
  return int32_t(p / 65536);
}

// ---- Controls ------------------------------------------------------------------

void Physics_Controls(carObj* car) {
  CarDynamics& d = car->dyn;
  const carSpecs& s = specsof(car);
  const GameSetupCar* setup = car->typeRecord;
  const bool finished = car->status == 2;
  // A finished car is braked to a stop whatever the player does; its shifting is skipped too, so
  // shiftTimer stands still.
  if (finished) {
    d.gas = 0;
    d.brake = 255;
    d.steer = 0;
  } else {
    // The pedal needs 16 ticks from 0 to 255 at step 16, and 11 at step 24.
    d.gas = uint8_t(approach(d.gas, d.gasInput, setup && setup->RampGas ? 16 : 24));
    if (setup && setup->RampBrake) {
      // The ramp step depends on how far the pedal already is: 0..255 maps to bands 0..7, so brake
      // 100 uses entry 3.
      const int32_t band = d.brake / 32;
      d.brake = uint8_t(approach(d.brake, d.brakeInput,
                                 d.brake < d.brakeInput ? s.brakeRampUp[band] : s.brakeRampDown[band]));
    } else {
      d.brake = d.brakeInput;
    }
    // Counted down before any shift below, so a shift made in this call starts with its full time.
    if (d.shiftTimer > 0) --d.shiftTimer;

    if (Race_CountdownDone) {
      const bool automatic = setup && setup->Transmission == 1;
      if (automatic && Race_Tick < Physics_kAutoDriveUntil) d.gearRequest = 2;
      if (d.gear != d.gearRequest) {
        if (!automatic) {
          // The request comes from the manual selector, within the gear
          // count; one outside the box is no shift at all (no sound, no
          // shift time, no jolt).
          if (gearindex(d.gearRequest) < s.gearCount && d.gearRequest < CarSpecs_kMaxGears) {
            changegear(car, d.gearRequest);
            ForceFb_GearChange(car);
          } else {
            // Taking the request back makes it equal to the gear again, so the refused shift is
            // not tried anew every tick.
            d.gearRequest = d.gear;
          }
        } else if (d.gearRequest <= 1) {
          changegear(car, d.gearRequest);
        } else if (d.gear <= 1) {
          // Leaving neutral or reverse while rolling, an automatic takes the last gear whose speed
          // at the redline is below the car's, or 2 when there is none. Once in a forward gear,
          // further changes are left to Physics_AutoShift.
          int32_t pick = 2;
          for (int32_t i = 2; i < s.gearCount; ++i)
            if (fixmul(wrapshl(s.redline, 16), s.gearSpeedPerRpm[i]) < d.speed) pick = i;
          changegear(car, pick);
        }
      }
    }

    if (setup && setup->RampSteering) {
      // When the input is released or on the other side, the steering first returns to exactly 0
      // at steerReturn and only on a later tick moves out again at steerRate.
      const bool across = (d.steer > 0 && d.steerInput < 0) || (d.steer < 0 && d.steerInput > 0) ||
                          (d.steerInput == 0 && d.steer != 0);
      d.steer = across ? approach(d.steer, 0, s.steerReturn) : approach(d.steer, d.steerInput, s.steerRate);
    } else {
      d.steer = d.steerInput;
    }
  }
  // Until the countdown ends the brake is held fully on over any input, while the gas still
  // follows the player.
  if (!Race_CountdownDone) d.brake = 255;
  Physics_gSim.throttle = Physics_PedalFraction(d.gas);
  Physics_gSim.brakeFraction = Physics_PedalFraction(d.brake);
  Physics_gSim.steerFraction = Physics_SteerFraction(d.steer);
}

void Physics_AutoShift(carObj* car) {
  CarDynamics& d = car->dyn;
  const carSpecs& s = specsof(car);
  const int32_t g = d.gear;
  // Neutral and reverse are left only on request, through Physics_Controls.
  if (g < 2) return;
  const int32_t up = g < s.gearCount - 1 ? g + 1 : g;
  // A candidate that would fall below gear 2 collapses to the current gear, and choosing it
  // changes nothing.
  const int32_t down = g > 2 ? g - 1 : g;
  const int32_t down2 = g > 3 ? g - 2 : g;
  const int32_t r = s.redline;
  const int32_t rNow = Physics_GearRpm(car, g);
  const int32_t rDown = Physics_GearRpm(car, down);
  const int32_t rDown2 = Physics_GearRpm(car, down2);
  int32_t next = g;
  auto fullTests = [&] {
    // With a redline of 7000 this shifts up above 6500, and drops two gears, or else one, where
    // the lower gear would turn below 5500.
    if (rNow > r - 500 && g < s.gearCount - 1) next = up;
    else if (rDown2 < r - 1500) next = down2;
    else if (rDown < r - 1500) next = down;
  };
  // Above 0.9 throttle, or past the redline, all the tests apply. On lighter throttle the only
  // change is one gear down.
  if (Physics_gSim.throttle > 0xE666) {
    fullTests();
  } else if (std::abs(rNow) > r) {
    fullTests();
  } else if (rDown < r - 1500) {
    next = down;
  }
  if (next != g) changegear(car, next);
}

Fixed Physics_Engine(carObj* car) {
  CarDynamics& d = car->dyn;
  const carSpecs& s = specsof(car);
  const GameSetupCar* setup = car->typeRecord;
  const int32_t R = s.redline;
  const Fixed thr = Physics_gSim.throttle;
  const Fixed fw = d.speed;

  const bool over = d.rpm > R;
  // With a redline of 7000 this trips above 10500 rpm, and Physics_AxleForces then makes the rear
  // axle slide.
  if (d.rpm > R + R / 2) d.wheelLock = 1;

  // Only downforce above 1.0 per end adds drag, at an eighth of the excess: two settings of 1.5
  // scale the speed used for drag by 1.125.
  const Fixed downforce = setup ? wrapsub(wrapadd(setup->FrontDownForce, setup->RearDownForce), 2 * kOne) : 0;
  const Fixed w = wrapadd(wrapdiv(downforce, 8), kOne);
  // Whole units, because the cube of a 16.16 speed would overflow. The cube keeps the sign, so
  // subtracting h opposes motion in both directions.
  const int32_t sp = wrapdiv(fixmul(fw, w), 65536);
  Fixed h = fixmul(wrapmul(wrapmul(sp, sp), sp), s.dragCoeff);
  if (boosted(car)) h = wrapdiv(h, 2);

  // Three engine speeds are compared from here on: m is what the pedal asks for, t what the road
  // speed dictates in this gear, and d.rpm the engine itself.
  const int32_t m = fixmul(R, thr);

  // With no drive to the road the engine runs free: it climbs by up to 500 a tick to m, falls by
  // 50 during a shift, and otherwise sinks by 200 toward m. Only drag is returned.
  if (d.gear == 1 || d.shiftTimer > 0 || car->body.airTicks != 0) {
    if (m > d.rpm && d.shiftTimer == 0) d.rpm = d.rpm + 500 < m ? d.rpm + 500 : m;
    else if (d.shiftTimer > 0) d.rpm = d.rpm - 50 > 0 ? d.rpm - 50 : 0;
    else d.rpm = d.rpm - 200 > m ? d.rpm - 200 : m;
    d.slideState = 0;
    d.launchBoost = 0;
    return wrapneg(h);
  }

  if (setup && setup->Transmission == 1) Physics_AutoShift(car);
  const int32_t gear = gearindex(d.gear);

  const int32_t t = wrapdiv(fixmul(fw, s.gearRatio[gear]), 65536);
  // Past the redline the torque is held at its redline value.
  const Fixed u = over ? Physics_TorqueAt(&s, R / 256) : Physics_TorqueAt(&s, wrapdiv(d.rpm, 256));
  Fixed A = fixmul(u, s.gearForce[gear]);
  if (!boosted(car)) {
    const Fixed cap = gear == 2 ? 10 * kOne : 8 * kOne;
    if (A > cap) A = cap;
  }

  int32_t B = m - t;
  // A gap under 125 rpm counts as steady, which keeps the force from flickering between drive and
  // engine braking. Near the redline the exact difference is used.
  if (std::abs(B) < 125 && m < R - 300) B = 0;
  d.slideState = 0;
  d.launchBoost = 0;
  const int32_t q = d.rpm - t;
  Fixed D;

  // Wheelspin: the engine is far ahead of the wheels, or gas is applied while the car rolls
  // against the selected gear.
  const bool launch = (q > 1250 && d.shiftTimer == 0 && gear <= 4) ||
                      (gear >= 2 && d.travelSpeed < -0x1999 && d.gas > 64) ||
                      (gear == 0 && d.travelSpeed > 0x1999 && d.gas > 64);
  if (launch) {
    if (boosted(car)) d.launchBoost = 1;
    d.slideState = 1;
    D = fixmul(A, wrapadd(thr, kOne));
    // The excess rpm is worked off slowly in low gears, at most 5 a tick in gear 2 against 75 in
    // most others, so wheelspin lasts longest there.
    const int32_t H = gear == 2 ? 5 : (gear == 3 ? 25 : 75);
    d.rpm -= H < q ? H : q;
    if (d.rpm > m) d.rpm = m;
  } else if (B < 0) {
    D = wrapneg(fixmul(A, s.engineBrake));
    // Engine braking is halved when gravity pulls the car the way the gear drives, so it still
    // rolls downhill.
    if (gear == 2 && Physics_gSim.gforward > 0 && D < 0) D = wrapdiv(D, 2);
    if (gear == 0 && Physics_gSim.gforward < 0 && D > 0) D = wrapdiv(D, 2);
    const int32_t p = fixmul(0x14000, s.gearSpeedPerRpm[gear]);
    d.rpm += p < -q ? p : -q;
    if (d.rpm < m) d.rpm = m;
  } else if (B > 0) {
    // Under power the engine closes on the wheels by 200 a tick, and snaps to t once it is at most
    // 200 above or 300 below.
    if (q > 200) d.rpm -= 200;
    else if (q < -300) d.rpm += 200;
    else d.rpm = t;
    if (d.rpm > m) d.rpm = m;
    D = fixmul(A, thr);
    // Sideways slip adds drive so a slide can be held on the throttle: a slip ratio of 1.0 gives
    // 1.5 times, and the factor stops at 2.5.
    D = fixmul(D, minfix(0x28000, wrapadd(kOne, fixmul(absfix(d.slipRatio), 0x8000))));
  } else {
    d.rpm = t;
    // Equal to the drag subtracted below, so at a steady pedal the net force is zero and the speed
    // holds.
    D = h;
  }

  if (d.rpm >= 0) return wrapsub(D, h);
  // A negative rpm means the car rolls against its gear. F is the force that would stop it within
  // one tick; D is kept only if it pushes the same way and harder, otherwise the rpm restarts from
  // 0.
  const Fixed F = wrapmul(-32, fw);
  const bool keep = (D > 0 && F > 0 && D > F) || (D < 0 && F < 0 && D < F);
  if (!keep) {
    d.rpm = 0;
    D = F;
  }
  return wrapsub(D, h);
}

// ---- Simulation handling model ---------------------------------------------------

void Physics_Grip(carObj* car) {
  CarDynamics& d = car->dyn;
  const carSpecs& s = specsof(car);
  const GameSetupCar* setup = car->typeRecord;
  // Speed times 0.04, capped at 2.0, which is reached at 50 units.
  Fixed t = fixmul(absfix(d.speed), 0xA3D);
  if (t > 2 * kOne) t = 2 * kOne;
  int32_t v = 0;
  if (gNumTrackSlices > 0) {
    const int32_t cur = car->body.tracker.slice;
    // The slice before the first is the last one, as the track is a loop.
    const int32_t prev = cur > 0 ? cur - 1 : gNumTrackSlices - 1;
    const FixVec f = Newton_SliceForward(cur);
    const Fixed a = Physics_Dot(f, Newton_SliceForward(prev));
    const Fixed b = Physics_Dot(f, Newton_SliceUp(prev));
    // The bend of the road between two slices: the forward direction measured against the previous
    // slice's up and forward. A road curving upward adds grip and a crest takes it away, more so
    // at speed.
    v = 2 * fixatan2tab(b, a);
  }
  Physics_gSim.frontGrip = kOne;
  Physics_gSim.rearGrip = kOne;
  const int32_t styleSet = Cars_StyleSet();
  Physics_gSim.surfaceGrip =
      wrapadd(Physics_kSurfaceGrip[styleSet * 10 + d.surfaceClass], fixmul(t, fixmul(wrapshl(v, 16), 0x28F)));
  if (absfix(d.speed) > 5 * kOne && setup) {
    Physics_gSim.frontGrip = wrapadd(kOne, fixmul(d.speed, fixmul(setup->FrontDownForce, s.downforce)));
    const int32_t type = Cars_CarType(car);
    // These two types get 2 times the rear downforce term when braking above 36 units, instead of
    // the usual 1.5.
    if ((type == 0 || type == 14) && d.speed > 36 * kOne && d.brake > 0) {
      Physics_gSim.rearGrip =
          wrapadd(kOne, fixmul(d.speed, fixmul(wrapmul(2, setup->RearDownForce), s.downforce)));
    } else {
      const Fixed k = wrapdiv(wrapmul(fixmul(setup->RearDownForce, s.downforce), 3), 2);
      Physics_gSim.rearGrip = wrapadd(kOne, fixmul(d.speed, k));
    }
  }
}

void Physics_AxleSlide(carObj*, Physics_Axle* ax) {
  const Fixed ts = absfix(ax->target.x), tf = absfix(ax->target.z);
  const Fixed m = wrapadd(maxfix(ts, tf), minfix(ts, tf) / 4);
  // A sliding axle delivers only 7/8 of its load. With load 8 and a forward target of 16, k is 112
  // (of 256), forward becomes 7 and skid 8.
  const Fixed cap = wrapsub(ax->load, wrapdiv(ax->load, 8));
  ax->skid = m > ax->load ? wrapsub(m, ax->load) : 0;
  const int32_t k = m > 256 ? sar(fixdiv(cap, m), 8) : ts;
  ax->side = int32_t(int64_t(ax->target.x) * k / 256);
  ax->forward = int32_t(int64_t(ax->target.z) * k / 256);
}

void Physics_FrictionLimit(carObj* car, Physics_Axle* ax) {
  if (Cars_CarType(car) == 14) return;
  CarDynamics& d = car->dyn;
  const Fixed as = absfix(ax->side), af = absfix(ax->forward);
  const Fixed q = wrapadd(maxfix(as, af), sar(minfix(as, af), 2));
  // The two branches meet at a side force of 7, where both give 8.75, so the spin test below has
  // no jump.
  const Fixed e = as <= 7 * kOne ? wrapadd(as / 4, 7 * kOne) : wrapadd(as, 0x1C000);
  const Fixed L = fixmul(ax->load, ax->front ? Physics_gSim.frontGrip : Physics_gSim.rearGrip);
  if (ax->front) {
    // Stored before the early return, so the front grip reading is fresh even when the limit is
    // not reached.
    d.frontGripUse = signof(ax->side, q);
    d.frontGripLoad = L;
  }
  if (q <= L) return;
  ax->skid = (absfix(d.speed) > 5 * kOne || d.slideState != 0) ? wrapsub(q, L) : 0;
  // Pulling away with driven rear wheels and little side force: the skid is cut to an eighth, and
  // on classes up to 2 the forward force is not reduced.
  const bool spin = (d.gear == 2 || d.gear == 0) && d.gas > 0 && d.slideState == 0 && !ax->front && e < L;
  if (spin) ax->skid = wrapdiv(ax->skid, 8);
  // The further past the limit, the less grip remains. With L 8 and q 12 on class 0, r is 0.5 and
  // both forces scale by 7.5 / 12. Capping the excess at L stops the scale from turning negative.
  const Fixed over = minfix(wrapsub(q, L), L);
  const Fixed r = d.surfaceClass < 3 ? wrapdiv(over, 8) : wrapdiv(over, 4);
  const Fixed k = fixdiv(wrapsub(L, r), q);
  ax->side = fixmul(ax->side, k);
  if (!(spin && d.surfaceClass <= 2)) ax->forward = fixmul(ax->forward, k);
}

void Physics_AxleForces(carObj* car, Physics_Axle* ax) {
  CarDynamics& d = car->dyn;
  const carSpecs& s = specsof(car);
  ax->skid = 0;
  // Into the wheels' own axes; the result is turned back by the opposite angle at the end.
  if (ax->steer != 0) Math_Rotate2D(ax->target.x, ax->target.z, ax->steer, ax->target.x, ax->target.z);

  int32_t limited = 0;
  // A retarding force larger than the one that stops the car would push it backward, so it is
  // limited to the target. Gas in reverse is exempt, as there the negative force is meant to
  // accelerate.
  if (ax->drive < 0 && ax->target.z < 0) {
    if (!(d.gas > 64 && d.gear == 0)) {
      ax->drive = maxfix(ax->drive, ax->target.z);
      limited = 1;
    }
  }
  if (ax->drive > 0 && ax->target.z > 0) {
    if (d.gas <= 64 || d.gear <= 1) {
      ax->drive = minfix(ax->drive, ax->target.z);
      limited = 1;
    }
  }
  ax->drive = fixmul(ax->drive, s.massScale);

  auto clampdrive = [&] {
    if (ax->drive > ax->load) ax->drive = ax->load;
    if (ax->drive < wrapneg(ax->load)) ax->drive = wrapneg(ax->load);
  };
  auto slide = [&] {
    // Front adds 1 and rear 2, so 3 means both axles slide. Physics_SimModel clears the sum before
    // the first axle.
    d.skidAxles += ax->front ? 1 : 2;
    Physics_AxleSlide(car, ax);
    (ax->front ? d.frontSkid : d.rearSkid) = ax->skid;
  };
  if ((limited && absfix(ax->drive) > ax->load) || (d.wheelLock && !ax->front && absfix(d.speed) > kOne / 2)) {
    const int32_t type = Cars_CarType(car);
    if (d.wheelLock) {
      slide();
      return;
    }
    // For these types heavy braking does not turn into a slide: the force is held to the load, and
    // below 40 units a skid value of 3.0 is raised every fourth tick, or each tick for type 7.
    if (type == 5 || type == 7 || type == 8 || type == 9 || type == 10 || type == 13 || type == 14) {
      clampdrive();
      if (d.speed < 40 * kOne && ((Race_Tick & 3) == 0 || type == 7)) ax->skid = 3 * kOne;
    } else if (d.speed <= 40 * kOne && d.brake >= 236 && (absfix(d.speed) >= 5 * kOne || d.slideState != 0)) {
      slide();
      return;
    } else {
      clampdrive();
    }
  }

  Angle16 a16 = 0;
  if (ax->target.z != 0) {
    // The slip angle. Rolling backward would put it near half a turn, so it is folded back and
    // both directions give equally small angles.
    a16 = fixatan2(ax->target.x, wrapdiv(wrapneg(ax->target.z), 2));
    if (ax->target.z > 0) {
      if (ax->target.x > 0) a16 = 0x8000 - a16;
      else if (ax->target.x < 0) a16 = -0x8000 - a16;
    }
  }
  const Fixed a = wrapmul(a16, 256);

  Fixed F;
  const Fixed ts = absfix(ax->target.x);
  if (ax->front) {
    const Fixed m = fixmul(ax->load, Physics_gSim.frontGrip);
    // Front side force grows with the angle up to 16.0, where the factor 1/12 makes it 4/3 of the
    // grip load; Physics_FrictionLimit then trims the excess.
    F = fixmul(fixmul(minfix(absfix(a), 16 * kOne), m), 0x1555);
    F = wrapadd(signof(a, F), wrapdiv(Physics_gSim.gside, 2));
    if (wrapadd(ts, absfix(ax->target.z)) < 32 * kOne) F = signof(ax->target.x, minfix(absfix(F), ts));
  } else {
    const Fixed m = fixmul(ax->load, Physics_gSim.rearGrip);
    // The floor gives the rear a minimum response even at tiny angles, 1.0 at 25 units of speed.
    // The force is full at 2.0, but never exceeds what stops the sideways motion.
    const Fixed floor = maxfix(kOne / 2, fixmul(d.speed, 0xA3D));
    F = wrapdiv(fixmul(minfix(maxfix(absfix(a), floor), 2 * kOne), m), 2);
    F = wrapadd(signof(a, F), wrapdiv(Physics_gSim.gside, 2));
    F = signof(ax->target.x, minfix(absfix(F), ts));
  }
  ax->side = F;
  ax->forward = ax->drive;
  Physics_FrictionLimit(car, ax);
  if (ax->steer != 0) Math_Rotate2D(ax->side, ax->forward, wrapneg(ax->steer), ax->side, ax->forward);
  (ax->front ? d.frontSkid : d.rearSkid) = ax->skid;
}

void Physics_SimModel(carObj* car) {
  RigidBody& b = car->body;
  CarDynamics& d = car->dyn;
  const carSpecs& s = specsof(car);
  const GameSetupCar* setup = car->typeRecord;
  const FixMatrix& cf = b.contactFrame;

  d.localForce = FixVec{0, 0, 0};
  d.surfaceClass = Physics_SurfaceClass(b.surface);

  d.sideSpeed = Physics_Dot(b.velocity, row(cf, 0));
  d.normalSpeed = Physics_Dot(b.velocity, row(cf, 1));
  d.speed = Physics_Dot(b.velocity, row(cf, 2));
  d.localSpin = FixVec{Physics_Dot(b.angularVelocity, row(cf, 0)), Physics_Dot(b.angularVelocity, row(cf, 1)),
                       Physics_Dot(b.angularVelocity, row(cf, 2))};

  // At low forward speed the ratio would blow up, so it counts as no slip.
  d.slipRatio = d.speed > 5 * kOne ? fixdiv(d.sideSpeed, d.speed) : 0;
  d.travelSpeed = Math_Hypot(absfix(d.sideSpeed), absfix(d.speed));
  if (d.speed < 0) d.travelSpeed = wrapneg(d.travelSpeed);

  // The resistance to yaw, added at the front and subtracted at the rear. Its weight rises with
  // speed: 0.5 below about 44.6 units, 0.75 below 60, 1.0 up to 80 and 1.5 above.
  Fixed y = wrapneg(fixmul(wrapmul(b.angularVelocity.y, 32), s.yawLever));
  if (d.travelSpeed < 0x2CA45A) y = wrapdiv(y, 2);
  else if (d.travelSpeed > 80 * kOne) y = wrapdiv(wrapmul(y, 6), 4);
  else if (d.travelSpeed < 60 * kOne) y = wrapdiv(wrapmul(y, 6), 8);

  // Gravity of 10 units split along the contact frame: on level ground gnormal is -10 and the
  // other two are 0.
  Physics_gSim.gside = fixmul(-10 * kOne, cf.m[0][1]);
  Physics_gSim.gnormal = fixmul(-10 * kOne, cf.m[1][1]);
  Physics_gSim.gforward = fixmul(-10 * kOne, cf.m[2][1]);

  Physics_Axle front{}, rear{};
  front.front = 1;
  // The force that would cancel the velocity in one tick, halved between the axles: a speed of 3
  // gives -48 for each.
  const Fixed tside = wrapdiv(wrapmul(-32, d.sideSpeed), 2);
  const Fixed tnormal = wrapdiv(wrapmul(-32, d.normalSpeed), 2);
  const Fixed tfwd = wrapdiv(wrapmul(-32, d.speed), 2);
  front.target = FixVec{wrapadd(tside, y), tnormal, tfwd};
  rear.target = FixVec{wrapsub(tside, y), tnormal, tfwd};

  // Needs d.speed for the automatic's gear choice, and has to fill the pedal fractions before the
  // engine and brakes use them.
  Physics_Controls(car);

  // A sideways slope turns the wheels a little by itself: a gside of 5 adds 7 to the steering,
  // before the clamp to 127 either way.
  int32_t st = wrapadd(wrapdiv(fixmul(8 * kOne, fixmul(Physics_gSim.gside, 0x30A3)), 65536), d.steer);
  if (st > 127) st = 127;
  if (st < -127) st = -127;
  front.steer = wrapdiv(wrapmul(st, s.steerLock), 128);
  // 0x444 is about 1/60, so steering lock shrinks in proportion above 60 units: at 120 it is
  // halved.
  if (d.speed > 60 * kOne) front.steer = fixdiv(front.steer, fixmul(d.speed, 0x444));
  rear.steer = 0;

  // Almost at rest with the wheels turned and little gas, the car loses a tenth of its motion each
  // tick, so it settles instead of creeping round.
  if (front.steer != 0 && absfix(d.speed) < kOne && d.gas < 32 && d.gear != 1) {
    scalevec(b.velocity, 0xE666);
    scalevec(b.angularVelocity, 0xE666);
  }

  const Fixed G = Physics_Engine(car);
  front.drive = fixmul(G, s.frontDrive);
  // The remainder rather than a second product, so that the two axles add up to exactly G.
  rear.drive = wrapsub(G, front.drive);

  // Leaves before any tyre force is applied, but after the controls and engine have run, so
  // pedals, gear and rpm keep following the input.
  if ((b.airTicks != 0 && b.spinRate > s.yawLimit) || d.holdTicks != 0) {
    d.frontSkid = 0;
    d.rearSkid = 0;
    return;
  }

  d.wallSide = 0;
  Fixed brake = fixmul(Physics_gSim.brakeFraction, s.brakeMax);
  // Brakes can at most stop the car within this tick; beyond that they would drive it the other
  // way.
  const Fixed stop = wrapmul(32, absfix(d.speed));
  if (brake > stop) brake = stop;
  if (d.speed > 0) brake = wrapneg(brake);
  const Fixed frontBrake = fixmul(brake, wrapadd(s.frontBrake, setup ? setup->BrakeBias : 0));
  front.drive = wrapadd(front.drive, frontBrake);
  rear.drive = wrapadd(rear.drive, wrapsub(brake, frontBrake));

  Physics_Grip(car);
  const Fixed total = fixmul(fixmul(wrapneg(Physics_gSim.gnormal), s.massScale), Physics_gSim.surfaceGrip);
  // Gravity points away from the car's underside, as when it lies on its roof, so the tyres carry
  // nothing.
  if (total < 0) return;
  const Fixed k = fixmul(total, s.frontWeight);
  // This is the previous tick's shift, since the new one needs the forces computed below.
  // Acceleration moves load to the rear; under braking the shift is halved.
  const Fixed shift = d.loadShift < 0 ? wrapdiv(d.loadShift, 2) : d.loadShift;
  front.load = fixmul(wrapsub(k, shift), Physics_gSim.frontGrip);
  rear.load = fixmul(wrapadd(wrapsub(total, k), shift), Physics_gSim.rearGrip);

  d.skidAxles = 0;
  Physics_AxleForces(car, &front);
  Physics_AxleForces(car, &rear);

  const Fixed Fs = wrapadd(front.side, rear.side);
  // Takes out the massScale that Physics_AxleForces put into the drive to compare it with the
  // load.
  const Fixed Ff = fixmul(wrapadd(front.forward, rear.forward), s.invMassScale);
  d.localForce = FixVec{Fs, 0, Ff};
  d.loadShift = wrapsub(fixmul(Ff, s.loadTransfer), fixmul(Physics_gSim.gforward, 0x1999));

  Fixed N = fixmul(wrapsub(front.side, rear.side), s.invYawLever);
  // Negative means no yaw damping this tick; the step near the end applies O only when it is above
  // zero.
  Fixed O = -kOne;

  if (d.speed > 0 && absfix(d.slipRatio) > 0xCCC) {
    if ((d.slideState == 0 || d.wheelLock) && d.speed > 5 * kOne) {
      const Fixed yaw = d.localSpin.y;
      // Yaw and steering of the same sign, past half lock in gear 3 or higher. Damping is then
      // halved so the slide can go on, unless braking doubles it.
      const bool steeredInto = (yaw > 0 && d.steer > 64 && d.gear > 2) || (yaw < 0 && d.steer < -64 && d.gear > 2);
      Fixed damp = 0;
      bool apply = false;
      if (steeredInto) {
        damp = d.wheelLock ? wrapdiv(s.slideYawDamp, 8)
                           : (d.brake > 0 ? wrapmul(2, s.slideYawDamp) : wrapdiv(s.slideYawDamp, 2));
        apply = true;
      } else if (!d.wheelLock) {
        damp = d.brake > 0 ? wrapmul(2, s.slideYawDamp) : s.slideYawDamp;
        apply = true;
      }
      if (apply) {
        // The share of yaw kept per tick: a slip ratio of 0.1 with damp 2.0 keeps 0.8, and at
        // least half always remains.
        O = maxfix(kOne / 2, wrapsub(kOne, fixmul(absfix(d.slipRatio), damp)));
        d.slideState = 2;
      }
    }
    if (d.slideState != 0 && !d.wheelLock) {
      // Falls to 0 at a speed of 2, so above that, torque that would add to a spin already past
      // yawLimit is dropped entirely.
      const Fixed f = maxfix(0, wrapsub(kOne, fixmul(absfix(d.speed), kOne / 2)));
      const Fixed yaw = d.localSpin.y;
      if ((yaw > s.yawLimit && N > 0) || (yaw < wrapneg(s.yawLimit) && N < 0)) N = fixmul(N, f);
    }
  }

  if (d.brake < 10 && !(car->flags & (Cars_kTraffic | Cars_kSmackable))) Cars_SlopeAid(car, 0);
  d.worldForce = toworld(cf, d.localForce.x, d.localForce.y, d.localForce.z);
  // The yaw torque acts about the contact frame's up axis, which tilts with the road.
  d.worldTorque = FixVec{fixmul(N, cf.m[1][0]), fixmul(N, cf.m[1][1]), fixmul(N, cf.m[1][2])};

  // Dividing by 32 applies the force for one tick.
  b.velocity.x = wrapadd(b.velocity.x, wrapdiv(d.worldForce.x, 32));
  b.velocity.y = wrapadd(b.velocity.y, wrapdiv(d.worldForce.y, 32));
  b.velocity.z = wrapadd(b.velocity.z, wrapdiv(d.worldForce.z, 32));
  b.angularVelocity.x = wrapadd(b.angularVelocity.x, wrapdiv(d.worldTorque.x, 32));
  b.angularVelocity.y = wrapadd(b.angularVelocity.y, wrapdiv(d.worldTorque.y, 32));
  b.angularVelocity.z = wrapadd(b.angularVelocity.z, wrapdiv(d.worldTorque.z, 32));

  if (O > 0) {
    // Only the spin about the road's up axis is damped, so the velocity is split into frame axes,
    // scaled in one and put together again.
    const Fixed l0 = Physics_Dot(b.angularVelocity, row(cf, 0));
    const Fixed l1 = fixmul(Physics_Dot(b.angularVelocity, row(cf, 1)), O);
    const Fixed l2 = Physics_Dot(b.angularVelocity, row(cf, 2));
    b.angularVelocity = toworld(cf, l0, l1, l2);
  }

  if (d.gear == 1 && absfix(Physics_gSim.gforward) < kOne / 2) {
    // Rolling loss in neutral on nearly level ground: about 0.2% a tick when fast and nearly
    // straight, 1% otherwise.
    const Fixed f = (absfix(d.speed) >= 20 * kOne && std::abs(d.steer) <= 32) ? 0xFF7C : 0xFD70;
    scalevec(b.velocity, f);
    scalevec(b.angularVelocity, f);
  }

  // The velocities already include the full force, so this scaling does not affect the motion just
  // computed; the next call starts again from zero.
  d.localForce.x = wrapdiv(d.localForce.x, 4);
  d.localForce.z = wrapdiv(d.localForce.z, 2);
}
