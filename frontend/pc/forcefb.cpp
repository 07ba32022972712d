/*
 * Plays a constant jolt, a square-wave rumble and a centring spring from readings of one car.
 * ForceFb_OpenDevice creates the three effects; ForceFb_RaceStart then needs the device open,
 * picks the car and schedules ForceFb_CarTask. That task renews the rumble and then the spring,
 * while car events pass ForceFb_Active and end in ForceFb_Jolt. Flags, smoothing values and
 * countdowns share one State record, with the effect slots in globals beside it.
 */
#include "frontend/pc/forcefb.h"

#include <algorithm>
#include <cstring>

#include "frontend/pc/controls.h"
#include "frontend/pc/qzinput.h"

ForceFb_Host ForceFb_gHost;
int32_t ForceFb_gJolt = -1, ForceFb_gRumble = -1, ForceFb_gCentring = -1;

namespace {

struct State {
  uint32_t open;  // the force-feedback devices; 0 closed
  // Decided from the product name when the device opens; it changes how the test vibration is
  // started.
  bool alternative;
  bool enabled;
  carObj* car;
  // A quarter of the car's half width: how far in x a contact may lie from the car's centre before
  // ForceFb_CarHit takes it as outside the band.
  Fixed widthBand;
  // Extra right shift of the speed in ForceFb_Centring, 0 or 1; 1 halves the speed's share of the
  // spring.
  int32_t classShift;
  // Set by the task while the clearance is negative. ForceFb_Active then refuses events until a
  // later task step clears it.
  bool suspended;
  bool landingPending;
  // Task steps left before the rumble started by a gear change is stopped.
  int32_t gearBuzz;
  // Task steps to skip before the spring is sent again.
  int32_t centringCountdown;
  int32_t storedGear;
  bool rumbleRunning;
  bool springRunning;
  // The wave last worked out by ForceFb_Rumble, compared so that an unchanged one is not sent
  // again.
  int32_t lastMagnitude, lastFrequency;
  // Previous spring offsets; each new one is averaged with them to smooth the body motion.
  int32_t prevX, prevY;
  // Written by ForceFb_Rumble and read by ForceFb_Centring, so the task has to call them in that
  // order.
  int32_t surface;
  // The 128 Hz count before which further jolts are dropped.
  int32_t nextJolt;
};

// The stored gear starts at 100 and is never reset.
constexpr State kInitial = {0, false, false, nullptr, 0, 0, false, false, 0, 0, 100, false, false, 0, 0, 0, 0, 0, 0};
State S = kInitial;

int32_t call(int32_t (*fn)()) { return fn ? fn() : 0; }

// Starts from zeroes, so a null car or a host without readCar gives a car at rest with every field
// 0.
ForceFb_CarState carstate(const carObj* car) {
  ForceFb_CarState st;
  std::memset(&st, 0, sizeof st);
  if (car && ForceFb_gHost.readCar) ForceFb_gHost.readCar(car, &st);
  return st;
}

void stoprumble() {
  if (S.rumbleRunning) QZInput_StopEffect(ForceFb_gRumble);
  S.rumbleRunning = false;
}

void stopspring() {
  if (S.springRunning) QZInput_StopEffect(ForceFb_gCentring);
  S.springRunning = false;
}

// Creates just the slots still at -1, so opening again after a close or a partial failure keeps
// the effects already made. True needs all three.
bool createeffects() {
  if (ForceFb_gJolt < 0) {
    ForceFb_EffectParams p{};
    p.kind = ForceFb_kConstant;
    plat::FfConstant c{10000};
    std::memcpy(p.typeSpecific, &c, sizeof c);
    p.duration = 200;
    p.gain = 10000;
    p.axes = ForceFb_kAxesXY;
    p.triggerButton = 255;
    p.direction = 0;
    ForceFb_gJolt = QZInput_CreateEffect(0, &p);
  }
  if (ForceFb_gRumble < 0) {
    ForceFb_EffectParams p{};
    p.kind = ForceFb_kSquare;
    // The period is in microseconds: 29412 is about 34 Hz.
    plat::FfPeriodic w{10000, 0, 0, 29412};
    std::memcpy(p.typeSpecific, &w, sizeof w);
    p.duration = QZInput_kInfinite;
    p.gain = 10000;
    p.axes = ForceFb_kAxesXY;
    p.triggerButton = 255;
    ForceFb_gRumble = QZInput_CreateEffect(0, &p);
  }
  if (ForceFb_gCentring < 0) {
    ForceFb_EffectParams p{};
    p.kind = ForceFb_kSpring2;
    plat::FfCondition c[2] = {{0, 10000, 10000, 10000, 10000, 0}, {0, 10000, 10000, 10000, 10000, 0}};
    std::memcpy(p.typeSpecific, c, sizeof c);
    p.duration = QZInput_kInfinite;
    p.gain = 10000;
    p.axes = ForceFb_kAxesXY;
    p.triggerButton = 255;
    ForceFb_gCentring = QZInput_CreateEffect(0, &p);
  }
  return ForceFb_gJolt >= 0 && ForceFb_gRumble >= 0 && ForceFb_gCentring >= 0;
}

// A binding's kind lies below bit 8; either of its two lowest bits marks the word as a
// controller's for ForceFb_Player.
bool controllerword(uint32_t w) { return (w & 3) != 0; }

int32_t clamp32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

}  // namespace

// Opens once: a second call returns before the sound is touched. Otherwise the music is faded back
// in on failure as well as success, so the mute never outlasts the call.
int32_t ForceFb_OpenDevice() {
  if (S.open) return ForceFb_kOpen;
  if (ForceFb_gHost.muteSound) ForceFb_gHost.muteSound();
  int32_t result = ForceFb_kClosed;
  uint32_t mask = QZInput_ResetForce();
  if (mask && createeffects()) {
    QZInput_SetGain(QZInput_kAllJoysticks, call(ForceFb_gHost.strength));
    const QZInput_Joystick* j = QZInput_GetJoystickCaps(0, nullptr, nullptr);
    S.alternative = j && std::strstr(j->productName, "Microsoft") != nullptr;
    S.open = mask;
    result = ForceFb_kOpen;
  }
  if (ForceFb_gHost.fadeInMusic) ForceFb_gHost.fadeInMusic();
  return result;
}

void ForceFb_SetStrength(int32_t percent) { QZInput_SetGain(QZInput_kAllJoysticks, percent); }

void ForceFb_StartTestEffect() {
  if (!S.open) return;
  int32_t duration = QZInput_kInfinite;
  plat::FfPeriodic w{5000, 0, 0, 29412};
  int8_t trigger = 0;
  // The alternative device plays it while button 0 is held.
  QZInput_SetEffect(ForceFb_gRumble, S.alternative ? 3 : 1, nullptr, &duration, nullptr, &w, &trigger, nullptr);
}

// The ordinary device restarts the vibration at each change so the new strength is felt; the
// alternative one waits for its button.
void ForceFb_SetTestStrength(int32_t percent) {
  if (!S.open) return;
  QZInput_SetGain(QZInput_kAllJoysticks, percent);
  if (!S.alternative) QZInput_StartEffect(ForceFb_gRumble);
}

void ForceFb_StopTestEffect() {
  if (!S.open) return;
  // The trigger goes first: sending it would put the effect back on the
  // device.
  int8_t none = -1;
  QZInput_SetEffect(ForceFb_gRumble, 0, nullptr, nullptr, nullptr, nullptr, &none, nullptr);
  QZInput_UnloadEffect(ForceFb_gRumble);
}

// Clears enabled first, so each early return leaves the race without force feedback. The task and
// the events compare their car with S.car, which is why it is set before the task is added.
void ForceFb_RaceStart() {
  S.enabled = false;
  if (!Controls_UsesJoystick() || !S.open || call(ForceFb_gHost.strength) == 0) return;
  int32_t player = ForceFb_Player();
  carObj* car = nullptr;
  if (player >= 0 && player < call(ForceFb_gHost.humanCount) && ForceFb_gHost.humanCar)
    car = ForceFb_gHost.humanCar(player);
  if (!car) return;
  ForceFb_CarState st = carstate(car);
  S.widthBand = st.halfWidth / 4;
  S.classShift = (st.type == 0 || st.type == 1 || st.type == 6 || st.type == 7 || st.type == 10) ? 0 : 1;
  S.car = car;
  S.enabled = true;
  if (ForceFb_gHost.addCarTask) ForceFb_gHost.addCarTask(ForceFb_CarTask, car, 10);
  ForceFb_StopAll();
}

// The index of the human player who gets the effects. In split screen with no controller word at
// all it stays 0.
int32_t ForceFb_Player() {
  int32_t mode = call(ForceFb_gHost.commMode);
  if (mode == 1) {
    // The last controller word decides, player two's words walked last.
    const uint32_t* maps = ForceFb_gHost.splitKeyMaps ? ForceFb_gHost.splitKeyMaps() : nullptr;
    if (!maps) return 0;
    int32_t player = 0;
    for (int32_t i = 0; i < 10; i++)
      if (controllerword(maps[2 * i])) player = 0;
    for (int32_t i = 0; i < 10; i++)
      if (controllerword(maps[2 * i + 1])) player = 1;
    return player;
  }
  if (mode == 0 || (mode >= 2 && mode <= 4)) return call(ForceFb_gHost.localCar);
  return 0;
}

// The gate for car events, and not a pure test: in a replay at any speed but normal it also stops
// the spring and the rumble before it refuses.
int ForceFb_Active(carObj* car) {
  if (!S.enabled || !car || car != S.car || S.suspended) return 0;
  if (call(ForceFb_gHost.gameMode) < 2 || call(ForceFb_gHost.replaySpeed) == 2) return 1;
  stopspring();
  stoprumble();
  return 0;
}

// A jolt in progress is not stopped here, since it has a duration of its own; clearing nextJolt
// lets the next one start at once.
void ForceFb_StopAll() {
  if (!S.open) return;
  stoprumble();
  stopspring();
  S.lastMagnitude = 0;
  S.lastFrequency = 0;
  S.nextJolt = 0;
}

void ForceFb_StopRace() {
  if (!S.open) return;
  ForceFb_StopAll();
  // Undoes a ForceFb_Pause, in case the race is left while paused.
  QZInput_ContinueEffects(QZInput_kAllJoysticks);
  QZInput_ActuatorsOff(QZInput_kAllJoysticks);
}

void ForceFb_Pause() {
  if (S.open) QZInput_PauseEffects(QZInput_kAllJoysticks);
}

void ForceFb_Continue() {
  if (S.open) QZInput_ContinueEffects(QZInput_kAllJoysticks);
}

void ForceFb_ActuatorsOff() {
  if (S.open) QZInput_ActuatorsOff(QZInput_kAllJoysticks);
}

void ForceFb_ActuatorsOn() {
  if (!S.open) return;
  QZInput_ActuatorsOn(QZInput_kAllJoysticks);
  // Every effect has been stopped with it.
  S.rumbleRunning = false;
  // With rumbleRunning clear, the next ForceFb_Rumble sends its wave even if the values have not
  // changed.
  S.springRunning = false;
}

// Leaves the effect slots and the alternative flag as they are; createeffects finds the slots
// filled at the next open.
void ForceFb_Close() {
  if (!S.open) return;
  QZInput_ActuatorsOff(QZInput_kAllJoysticks);
  S.open = 0;
  S.enabled = false;
}

void ForceFb_Event(int32_t) {}

int32_t ForceFb_SpeedMph(const carObj* car) {
  ForceFb_CarState st = carstate(car);
  // The choice follows the local car's index, not the car passed in: a local car past the humans
  // reads the AI's ground speed.
  Fixed v = call(ForceFb_gHost.localCar) < call(ForceFb_gHost.humanCount) ? st.speed : st.aiGroundSpeed;
  int64_t a = v < 0 ? -static_cast<int64_t>(v) : v;
  // A speed of 10.0 (655360) becomes 1468000 in 16.16, that is 22.4, and the result is 22.
  int64_t mph = (a * 0x23D70 + 0x8000) >> 16;  // 2.24 x, rounded in 16.16
  return clamp32(mph >> 16, 0, INT32_MAX);
}

// One jolt at a time: a request that comes before the last one has run out is dropped, not queued,
// even if it is stronger. Direction is in degrees.
void ForceFb_Jolt(int32_t direction, int32_t duration, int32_t magnitude) {
  if (!S.open) return;
  int32_t now = call(ForceFb_gHost.ticks128);
  if (now < S.nextJolt) return;
  // Milliseconds to 128 Hz ticks, near enough: 200 gives 25 ticks, about 195 ms.
  S.nextJolt = now + (duration >> 3);
  plat::FfConstant c{magnitude};
  QZInput_SetEffect(ForceFb_gJolt, 1, &direction, &duration, nullptr, &c, nullptr, nullptr);
}

void ForceFb_Bump(carObj* car) {
  if (ForceFb_Active(car)) ForceFb_Jolt(270, 90, 8000);
}

void ForceFb_KerbSide(carObj* car, int32_t side) {
  if (!ForceFb_Active(car)) return;
  int32_t s = ForceFb_SpeedMph(car);
  if (s < 6) return;
  // The side is given relative to the track's direction, so it is swapped for a car facing the
  // other way.
  if (carstate(car).forwardDotSlice < 0) side = -side;
  int32_t direction = side > 0 ? 90 : side < 0 ? 270 : 0;
  if (s > 40)
    ForceFb_Jolt(direction, 200, 10000);
  else if (s > 20)
    ForceFb_Jolt(direction, 300, 9000);
  else
    ForceFb_Jolt(direction, 400, 7000);
}

// Faster hits are shorter and stronger. At 40 mph a standing object gives 580 ms at 9140, one
// already down 230 ms at 6340.
void ForceFb_ObjectHit(carObj* car, int32_t hit, Fixed dx, Fixed) {
  if (!ForceFb_Active(car)) return;
  int32_t s = ForceFb_SpeedMph(car);
  if (s == 0) return;
  int32_t direction = dx > 0 ? 30 : 330;
  int32_t duration = std::max(600 - s / 2, 200);
  int32_t magnitude = static_cast<int32_t>(std::min<int64_t>(8500 + 16 * static_cast<int64_t>(s), 10000));
  if (hit == 0) {  // an object already knocked down
    duration -= 350;
    magnitude = clamp32(6500 - 4 * static_cast<int64_t>(s), INT32_MIN, INT32_MAX);
  }
  ForceFb_Jolt(direction, duration, magnitude);
}

void ForceFb_CarHit(carObj* car, carObj* other, Fixed impact) {
  if (!ForceFb_Active(car) && !ForceFb_Active(other)) return;
  // Either car may be the player's; the one with the local index supplies the position and contact
  // point.
  carObj* use = carstate(car).carIndex == call(ForceFb_gHost.localCar) ? car : other;
  if (!use) return;
  ForceFb_CarState st = carstate(use);
  int32_t duration, magnitude;
  // Impact is 16.16: the steps lie at about 0.125, 0.31, 1 and 16, and a harder hit is shorter but
  // stronger.
  if (impact <= 0x1FFF) {
    duration = 650;
    magnitude = 8000;
  } else if (impact <= 0x4FFF) {
    duration = 500;
    magnitude = 8500;
  } else if (impact <= 0xFFFF) {
    duration = 400;
    magnitude = 9000;
  } else {
    duration = 350;
    magnitude = impact > 0xFFFFF ? 10000 : 9500;
  }
  const FixVec& q = st.contactPoint;
  const FixVec& p = st.position;
  int64_t w = S.widthBand;
  int32_t direction;
  if (q.x < p.x - w || q.x > p.x + w)
    direction = q.z > p.z ? 0 : 180;
  else if (q.z > p.z)
    direction = q.x > p.x ? 45 : 315;
  else
    direction = q.x > p.x ? 135 : 225;
  ForceFb_Jolt(direction, duration, magnitude);
}

void ForceFb_GearChange(carObj* car) {
  if (!ForceFb_Active(car)) return;
  ForceFb_CarState st = carstate(car);
  // 100 means no gear has been seen yet: the first event just records one, with nothing to compare
  // it to.
  if (S.storedGear == 100) {
    S.storedGear = st.gear;
    return;
  }
  // About 0.1 in 16.16. A change this slow is not stored, so the next one is compared with the
  // older gear.
  if (st.speed <= 6552) return;
  int32_t old = S.storedGear;
  S.storedGear = st.gear;
  if (st.gear >= 2) {
    int32_t direction = st.gear < old ? 181 : 1;
    if (st.rpm < 2000)
      ForceFb_Jolt(direction, 100, 4200);
    else if (st.rpm < 3000)
      ForceFb_Jolt(direction, 150, 5200);
    else if (st.rpm < 4000)
      ForceFb_Jolt(direction, 200, 6200);
    else
      ForceFb_Jolt(direction, 250, 7200);
  } else if (st.gear == 0 && st.speed > kFixOne) {
    // A 40000 microsecond period, 25 Hz at half strength. ForceFb_Rumble may replace or stop it
    // before the 32 steps, one second, are over.
    plat::FfPeriodic w{5000, 0, 0, 40000};
    QZInput_SetEffect(ForceFb_gRumble, 1, nullptr, nullptr, nullptr, &w, nullptr, nullptr);
    S.rumbleRunning = true;
    S.gearBuzz = 32;
  }
}

void ForceFb_CarTaskFn(void* car) { ForceFb_CarTask(static_cast<carObj*>(car)); }

void ForceFb_CarTask(carObj* car) {
  // The schedule may still hold the task after ForceFb_Close has cleared enabled, and the check
  // makes it idle.
  if (!S.enabled || car != S.car) return;
  if (call(ForceFb_gHost.gameMode) >= 2 && call(ForceFb_gHost.replaySpeed) != 2) {
    stoprumble();
    stopspring();
    return;
  }
  ForceFb_CarState st = carstate(car);
  if (st.clearance < 0) {
    stoprumble();
    stopspring();
    S.suspended = true;
    return;
  }
  S.suspended = false;
  if (st.airTicks != 0) {
    stoprumble();
    stopspring();
    S.landingPending = true;
    return;
  }
  if (S.landingPending) {
    // The tick count's lowest bit picks one of two directions, 20 degrees to either side of 0.
    ForceFb_Jolt(call(ForceFb_gHost.ticks128) & 1 ? 20 : 340, 580, 10000);
    // The spring stays off for this step and the next, leaving the landing jolt to be felt alone.
    S.centringCountdown = 2;
    S.landingPending = false;
  }
  if (S.gearBuzz != 0 && --S.gearBuzz == 0) stoprumble();
  ForceFb_Rumble(car);
  if (S.centringCountdown > 0) {
    S.centringCountdown--;
  } else {
    ForceFb_Centring(car);
    // Five steps skipped after each sending: the spring is renewed on every sixth step, a little
    // over five times a second.
    S.centringCountdown = 5;
  }
}

// Speed picks a band, the surface shifts it. At 50 mph the band gives 4500 at 11 Hz; surface 4
// makes that 5500 at 12 Hz, a period of 83333 microseconds. Below 2 mph the rumble stops and the
// stored surface is left as it was.
void ForceFb_Rumble(carObj* car) {
  if (!S.open) return;
  int32_t s = ForceFb_SpeedMph(car);
  if (s < 2) {
    stoprumble();
    return;
  }
  struct Band {
    int32_t below, magnitude, frequency;
  };
  static constexpr Band kBands[] = {{5, 2500, 5},     {10, 3000, 6},    {15, 3500, 7},    {20, 4000, 8},
                                    {30, 4500, 9},    {40, 5000, 10},   {60, 4500, 11},   {80, 4000, 12},
                                    {100, 4000, 13},  {140, 3500, 14},  {170, 3500, 15},  {200, 3500, 16},
                                    {INT32_MAX, 3000, 17}};
  int32_t m = 0, f = 0;
  for (const Band& b : kBands) {
    if (s < b.below) {
      m = b.magnitude;
      f = b.frequency;
      break;
    }
  }
  if (m == 0) {  // the top band
    m = 3000;
    f = 17;
  }
  S.surface = carstate(car).surface;
  switch (S.surface) {
    case 2: f += 1; m -= 500; break;
    case 3: f -= 2; m -= 1000; break;
    case 4:
    case 11: f += 1; m += 1000; break;
    case 5:
    case 13: f -= 1; m -= 1500; break;
    case 7:
    case 12: f -= 5; m += 2000; break;
    // Surface 6 leaves whatever is playing untouched, while the surfaces not listed stop the
    // rumble.
    case 6:
      S.lastMagnitude = m;
      S.lastFrequency = f;
      return;
    default:
      stoprumble();
      S.lastMagnitude = m;
      S.lastFrequency = f;
      return;
  }
  if (f <= 0) {
    // No wave at 0 Hz (the slowest speeds on the roughest surfaces): still.
    stoprumble();
  } else if (!(S.rumbleRunning && f == S.lastFrequency && m == S.lastMagnitude)) {
    // truncate (1000000 / f + 0.5) microseconds
    uint32_t period = static_cast<uint32_t>((2000000 + f) / (2 * f));
    plat::FfPeriodic w{static_cast<uint32_t>(m), 0, 0, period};
    QZInput_SetEffect(ForceFb_gRumble, 1, nullptr, nullptr, nullptr, &w, nullptr, nullptr);
    S.rumbleRunning = true;
  }
  S.lastMagnitude = m;
  S.lastFrequency = f;
}

// Sends a spring whose first entry follows speed and pitch and whose second follows roll. Both
// offsets are averaged with their previous values and forced to 0 below 8 mph, since s is rounded
// down to a multiple of 8.
void ForceFb_Centring(carObj* car) {
  if (!S.open) return;
  ForceFb_CarState st = carstate(car);
  int32_t s = ForceFb_SpeedMph(car) & ~7;

  // Half the old offset less 64 times the roll: from 0, a roll of 16 gives -1024.
  int64_t y = (static_cast<int64_t>(S.prevY) - static_cast<int64_t>(st.roll & ~7) * 128) >> 1;
  y = clamp32(y & ~int64_t{7}, -10000, 10000);
  if (s == 0) y = 0;
  S.prevY = static_cast<int32_t>(y);
  int32_t m = static_cast<int32_t>(y < 0 ? -y : y);

  int64_t x = (static_cast<int64_t>(S.prevX) - (st.pitch >> 1)) >> 1;
  x = clamp32(x, -100, 100);
  if (s == 0) x = 0;
  S.prevX = static_cast<int32_t>(x);

  // Halved as unsigned: a negative sum ends at the cap.
  uint32_t sum = static_cast<uint32_t>(static_cast<int32_t>(((s >> S.classShift) & ~7) / 4 + x));
  // At 80 mph with classShift 0 and x 0 the sum is 20 and k is 10; classShift 1 gives 5.
  int32_t k = static_cast<int32_t>(std::min<uint32_t>(sum >> 1, 100));
  if (st.frontSkid > kFixOne) k -= 10;
  if (k < 0) k = 0;
  switch (S.surface) {
    case 3: k = std::max(k - 10, 0); break;
    case 5:
    case 13: k = std::max(k - 20, 0); break;
    // A negative k turns the spring round, so it pushes away from the centre.
    case 8: k = -k; break;
    case 9:
    // No spring below 30, then a growing reversed one: 40 becomes -10.
    case 15: k = k < 30 ? 0 : 30 - k; break;
    default: break;
  }
  // A reversed spring keeps positive saturations: they bound the force's
  // size whichever way it pushes.
  uint32_t sat = static_cast<uint32_t>(100 * (k < 0 ? -k : k));
  plat::FfCondition c[2] = {
      {static_cast<int32_t>(100 * x), 100 * k, 100 * k, sat, sat, 0},
      {static_cast<int32_t>(y), m, m, static_cast<uint32_t>(m), static_cast<uint32_t>(m), 0},
  };
  QZInput_SetEffect(ForceFb_gCentring, 1, nullptr, nullptr, nullptr, c, nullptr, nullptr);
  S.springRunning = true;
}

// Forgets the effect slots without releasing them, so it belongs with a restart of the input layer
// that drops the effects too.
void ForceFb_ResetState() {
  S = kInitial;
  ForceFb_gJolt = ForceFb_gRumble = ForceFb_gCentring = -1;
}

int ForceFb_IsOpen() { return S.open ? 1 : 0; }
int ForceFb_RaceEnabled() { return S.enabled ? 1 : 0; }
int ForceFb_AlternativeDevice() { return S.alternative ? 1 : 0; }
