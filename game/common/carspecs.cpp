/*
 * Fills a car's spec record from its archive entry, tests it, and works out the values the driving
 * model derives from it. The steps run in that order, and neither reading nor deriving runs the
 * test itself. Deriving needs a freshly read record, because tuning and boost are written back
 * over the fields that were read, so a second run would compound them. The versions taking a car
 * fetch its record and pass it to the ones that take the record directly.
 */
#include "game/common/carspecs.h"

#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "lib/sys/udff.h"

namespace {

void readints(UdffHandle* r, int32_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = Udff_ReadInt(r);
}

void readbytes(UdffHandle* r, uint8_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = uint8_t(Udff_ReadByte(r));
}

// Judged by magnitude, so a negative ratio passes like its positive twin: -8.0 passes, 0.5 fails.
bool ratiosound(Fixed ratio) {
  // 0 (a gear with no ratio) is allowed; a tiny ratio would make its
  // reciprocal wrap, a huge one overflow the engine-speed products.
  if (ratio == 0) return true;
  const uint32_t m = magnitude(ratio);
  return m >= uint32_t(kFixOne) && m <= 10000u * uint32_t(kFixOne);
}

}  // namespace

// The call order is the file layout, so moving a line shifts every field after it. 81 four-byte
// values and 32 single bytes make up the 356. The derived fields are left as they were.
void Physics_ReadSpecsFrom(carSpecs* s, UdffHandle* r) {
  s->driveDivisor = Udff_ReadInt(r);
  s->gearCount = Udff_ReadInt(r);
  s->shiftTicks = Udff_ReadInt(r);
  readints(r, s->gearRatio, CarSpecs_kMaxGears);
  readints(r, s->gearDrive, CarSpecs_kMaxGears);
  readints(r, s->torqueCurve, CarSpecs_kTorquePoints);
  s->redline = Udff_ReadInt(r);
  s->topSpeed = Udff_ReadInt(r);
  s->frontDrive = Udff_ReadInt(r);
  s->brakeMax = Udff_ReadInt(r);
  s->frontBrake = Udff_ReadInt(r);
  readbytes(r, s->unusedTable1, 8);
  readbytes(r, s->unusedTable2, 8);
  readbytes(r, s->brakeRampUp, 8);
  readbytes(r, s->brakeRampDown, 8);
  s->wheelbase = Udff_ReadInt(r);
  s->frontWeight = Udff_ReadInt(r);
  s->steerLock = Udff_ReadInt(r);
  s->steerRate = Udff_ReadInt(r);
  s->steerReturn = Udff_ReadInt(r);
  s->massScale = Udff_ReadInt(r);
  s->downforce = Udff_ReadInt(r);
  // The file has engineBrake first; the record keeps loadTransfer first.
  s->engineBrake = Udff_ReadInt(r);
  s->loadTransfer = Udff_ReadInt(r);
  s->slideYawGain = Udff_ReadInt(r);
  s->yawLimit = Udff_ReadInt(r);
  s->slideYawDamp = Udff_ReadInt(r);
  s->slideSteerDeadband = Udff_ReadInt(r);
  s->spinThreshold = Udff_ReadInt(r);
  s->steerSpeedFactor[0] = Udff_ReadInt(r);
  s->steerSpeedFactor[1] = Udff_ReadInt(r);
}

void Physics_ReadSpecs(carObj* car, UdffHandle* reader) {
  // The car owns its record; the dynamics only read it.
  if (car && car->dyn.specs) Physics_ReadSpecsFrom(const_cast<carSpecs*>(car->dyn.specs), reader);
}

const char* Physics_CheckSpecs(const carSpecs* s) {
  // Has to pass first, as the count bounds the ratio loop below. Entries past gearCount are not
  // tested.
  if (s->gearCount < 3 || s->gearCount > CarSpecs_kMaxGears)
    return "gear count outside 3..8";
  if (s->driveDivisor == 0) return "drive divisor 0";
  if (s->shiftTicks < 0 || s->shiftTicks > 255) return "shift time outside 0..255 ticks";
  if (s->redline < 256 || s->redline > CarSpecs_kMaxRedline) return "redline outside 256..10495";
  if (s->topSpeed < kFixOne || s->topSpeed > 1000 * kFixOne) return "top speed outside 1..1000";
  if (s->massScale <= 0) return "mass scale not above 0";
  if (s->wheelbase < kFixOne / 16 || s->wheelbase > 100 * kFixOne)
    return "wheelbase outside 0.0625..100";
  for (int32_t i = 0; i < s->gearCount; ++i)
    if (!ratiosound(s->gearRatio[i])) return "gear ratio outside 1..10000";
  return nullptr;
}

void Physics_DeriveSpecsFor(carSpecs* s, const GameSetupCar* setup, int32_t carType, int32_t style,
                            int32_t sgge) {
  const bool sim = style == 0;
  const bool boosted = (sgge & 0x4) != 0 && carType < 15;
  // Clamped again so that an untested record still keeps the loop and the top-gear index inside
  // the arrays.
  const int32_t gears = s->gearCount < 1 ? 1 : (s->gearCount > CarSpecs_kMaxGears ? CarSpecs_kMaxGears
                                                                                    : s->gearCount);
  // Truncated: a redline of 6000 gives 10.
  s->rpmScale = s->redline ? 65536 / s->redline : 0;
  s->peakTorque = 0;
  for (int32_t i = 0; i < CarSpecs_kTorquePoints; ++i)
    if (s->torqueCurve[i] > s->peakTorque) s->peakTorque = s->torqueCurve[i];

  const Fixed redlineFixed = wrapshl(s->redline, 16);
  for (int32_t i = 0; i < gears; ++i) {
    // Done before the lines below so that they see the tuned ratio. Tuning of 1.25 turns a ratio
    // of 100 into 80, which is more speed per rpm.
    if (sim && setup && setup->GearRatio != 0) s->gearRatio[i] = fixdiv(s->gearRatio[i], setup->GearRatio);
    s->gearSpeedPerRpm[i] = s->gearRatio[i] ? fixdiv(kFixOne, s->gearRatio[i]) : 0x28F;
    Fixed f = fixmul(fixdiv(fixdiv(s->gearRatio[i], s->driveDivisor), 10 * kFixOne), s->gearDrive[i]);
    if (boosted) f = wrapmul(f, 2);
    s->gearForce[i] = f;
    // One over the gear's speed at the redline: 8000 rpm at 0.0125 m/s per rpm is 100 m/s, so
    // about 0.01.
    s->gearRpmFactor[i] = fixdiv(kFixOne, fixmul(redlineFixed, s->gearSpeedPerRpm[i]));
  }

  if (boosted) {
    s->frontDrive = 0x7333;
    s->massScale = fixmul(s->massScale, 0x14000);
  }

  // Drag so that at the top speed it matches the full top-gear drive.
  const int32_t top = gears - 1;
  // Torque index at top speed: 80 m/s at a ratio of 100 is 8000 rpm, index 31. Nothing ties this
  // to the redline, so Physics_TorqueAt clamps it.
  int32_t k = wrapdiv(wrapdiv(fixmul(s->topSpeed, s->gearRatio[top]), 65536), 256);
  const Fixed t = fixmul(Physics_TorqueAt(s, k), s->gearForce[top]);
  const int32_t n = sar(s->topSpeed, 16);
  // The cube goes in as a bare integer, which leaves the coefficient 65536 times larger. With a
  // tested top speed, n is 1 to 1000, so the divisor is not 0 and the cube fits 32 bits.
  s->dragCoeff = fixdiv(t, wrapmul(wrapmul(n, n), n));

  // 0x648 shifted up by 8 is 6.28125, so a wheelbase of 2.5 gives about 7.85.
  s->yawLever = wrapshl(fixmul(fixmul(wrapdiv(s->wheelbase, 2), kFixOne), 0x648), 8);
  s->invYawLever = fixdiv(kFixOne, s->yawLever);
  s->invMassScale = fixdiv(kFixOne, s->massScale);

  // A sensitivity of 0 is an unset tuning value, not a locked wheel.
  if (sim && setup && setup->SteeringSensitivity != 0)
    s->steerLock = fixmul(s->steerLock, setup->SteeringSensitivity);
}

void Physics_DeriveSpecs(carObj* car) {
  if (!car || !car->dyn.specs) return;
  Physics_DeriveSpecsFor(const_cast<carSpecs*>(car->dyn.specs), car->typeRecord, Cars_CarType(car), GameSetup_gData.STYLE,
                         GameSetup_gData.SGGE);
  Cars_ClearWallLaunch();
}

Fixed Physics_TorqueAt(const carSpecs* s, int32_t index) {
  if (index < 0) index = 0;
  if (index > CarSpecs_kTorquePoints - 1) index = CarSpecs_kTorquePoints - 1;
  return s->torqueCurve[index];
}

Fixed Physics_TorqueAt(carObj* car, int32_t index) { return Physics_TorqueAt(car->dyn.specs, index); }
