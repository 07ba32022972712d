/*
 * Supplies demo values for the car data files and turns them into an archive. The demo functions
 * fill plain structs, the encode overloads write their fields through UdffWriter in file order,
 * and demoEntries pairs the bytes with file names and adds the car models' entries. Most speeds,
 * ratios and factors are fixed-point, with kOne standing for one. Types from 0 up to kRaceTypes
 * get values from their own top speed, while other types share one set of traffic values.
 */
#include "tools/lib/cardata.h"

#include <cstdio>

#include "tools/lib/carmodel.h"
#include "tools/lib/udffwriter.h"

namespace cardata {

namespace {

// Indexed by car type, so entries must not be reordered. Ids may repeat, as CITR does at 15 and
// 18. Eight bytes hold at most seven characters and the terminator, which "BADCAR!" uses up.
const char kIds[kCarTypes][8] = {
    "MCF1", "FF50", "F355", "GT90", "IDGO", "MACH", "JAGR", "LGT1", "ESPR", "NAZC", "CALA", "ISDE",
    "CHEV", "DAYT", "FUTR", "CITR", "OPP",  "TRAF", "CITR", "COMC", "SBUS", "SEMI", "VANA", "QUAT",
    "VOLW", "YJ",   "MERC", "VWFB", "MIAT", "BUG",  "LAND", "ARMY", "BMW5", "SNOW", "mono", "limo",
    "MIAT", "SBUS", "SBUS", "SBUS", "CRAT", "CART", "OUTH", "TREX", "WAGO", "SOU1", "SOU2", "SOU3",
    "LOG",  "BOX",  "BEER", "RUIN", "SM47", "SM48", "SM49", "SM50", "BADCAR!"};

// Nominal top speeds of the race-car types, tenths of m/s.
constexpr int32_t kTopTenths[kRaceTypes] = {1033, 903, 818, 984, 805, 803, 942, 872,
                                            782,  863, 809, 948, 737, 939, 1229};

// Torque curve of our engines: (rpm, torque in thousandths), linear between.
struct TorquePoint {
  int32_t rpm, milli;
};
constexpr TorquePoint kTorque[] = {{0, 550},    {1000, 620}, {2500, 800}, {4000, 950}, {5000, 1000},
                                   {6000, 960}, {7000, 850}, {8000, 600}, {9000, 350}, {10240, 200}};

// Finds the first segment ending at or above rpm and interpolates in it, so the points must rise
// in rpm. At 2560 this gives 800 + 150 * 60 / 1500 = 806 thousandths. Beyond the last point the
// torque stays at that point's value.
int32_t torqueAt(int32_t rpm) {
  const int32_t n = int32_t(sizeof kTorque / sizeof kTorque[0]);
  for (int32_t i = 0; i + 1 < n; ++i) {
    const TorquePoint a = kTorque[i], b = kTorque[i + 1];
    if (rpm <= b.rpm) {
      const int64_t milli = a.milli + int64_t(b.milli - a.milli) * (rpm - a.rpm) / (b.rpm - a.rpm);
      return fx(milli, 1000);
    }
  }
  return fx(kTorque[n - 1].milli, 1000);
}

// rpm per m/s that puts redline at speed (both exact integers or Fixed).
int32_t ratioFor(int32_t redline, int32_t speedFixed) {
  // Multiplies by kOne twice because the division by a fixed-point speed takes one away again:
  // 7000 rpm at 14 m/s gives 500 in fixed point. The speed must not be zero.
  return int32_t(int64_t(redline) * kOne * kOne / speedFixed);
}

// Gears 1.. as thousandths of the top speed where they reach the redline.
CarSpec carSpec(int32_t topSpeed, int32_t redline, const int32_t* fractions, int32_t forward,
                int32_t firstForce) {
  CarSpec s;
  // Slot 0 is reverse, with a negative ratio, and slot 1 is neutral, with ratio 0; forward gears
  // start at slot 2. The file holds eight slots, so forward may be at most 6.
  s.gearCount = forward + 2;
  s.shiftTicks = 6;
  s.redline = redline;
  s.topSpeed = topSpeed;
  s.gearRatio[0] = -ratioFor(redline, 14 * kOne);
  s.gearDrive[0] = kOne / 2;
  s.gearRatio[1] = 0;
  s.gearDrive[1] = 0;
  for (int32_t g = 0; g < forward; ++g) {
    // For a top speed of 80.5 m/s and a fraction of 210, first gear reaches the redline at about
    // 16.9 m/s, or some 414 rpm per m/s. A fraction above 1000 puts the redline past the top
    // speed.
    s.gearRatio[g + 2] = ratioFor(redline, int32_t(int64_t(topSpeed) * fractions[g] / 1000));
    s.gearDrive[g + 2] = kOne;
  }
  // First gear's drive factor (ratio / divisor / 10) comes out at firstForce.
  s.driveDivisor = s.gearRatio[2] / (10 * firstForce);
  // Samples every 256 rpm from 0 to 10240, the last point of the torque table.
  for (int32_t i = 0; i < 41; ++i) s.torqueCurve[i] = torqueAt(256 * i);
  s.frontDrive = 0;
  s.brakeMax = 11 * kOne;
  s.frontBrake = fx(6, 10);
  for (int32_t i = 0; i < 8; ++i) {
    s.brakeRampUp[i] = 48;
    s.brakeRampDown[i] = 64;
  }
  s.wheelbase = fx(26, 10);
  s.frontWeight = kOne / 2;
  s.steerLock = 466033;  // 10 degrees at full input
  s.steerRate = 12;
  s.steerReturn = 20;
  s.massScale = kOne;
  s.downforce = fx(1, 500);
  s.engineBrake = fx(15, 100);
  s.loadTransfer = fx(5, 100);
  s.slideYawGain = kOne;
  s.yawLimit = kOne / 2;
  s.slideYawDamp = kOne / 2;
  s.slideSteerDeadband = 40;
  s.spinThreshold = 2 * kOne;
  s.steerSpeedFactor[0] = fx(4, 1000);
  s.steerSpeedFactor[1] = fx(2, 1000);
  return s;
}

// Writes no count, so n is part of the file layout and must match what a reader expects.
void put(UdffWriter& w, const int32_t* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) w.int32(v[i]);
}

}  // namespace

// Out of range gives an empty string and never null, so the result can go straight into a
// std::string.
const char* carId(int32_t type) { return type >= 0 && type < kCarTypes ? kIds[type] : ""; }

std::string aiDataStem(int32_t type) { return type >= 0 && type < kRaceTypes ? kIds[type] : "STRD"; }

// The order of the tests matters: race types and types above 36 ignore sggeBit2, which decides
// just for those between. Type 17 gives "ptr17" without the bit and "pjagr" with it.
std::string specStem(int32_t type, bool sggeBit2) {
  if (type >= 0 && type < kRaceTypes) return std::string("p") + kIds[type];
  if (type > 36) return "pcala";
  if (sggeBit2) return "pjagr";
  char buf[16];
  std::snprintf(buf, sizeof buf, "ptr%02d", type);
  return buf;
}

std::vector<uint8_t> encode(const SimTune& t) {
  UdffWriter w;
  for (const auto& set : t.set) put(w, set, kSimTuneValues);
  return w.data();
}

// The order of these calls is the file format. The unused bytes are written as well, because
// leaving them out would shift every field behind them.
std::vector<uint8_t> encode(const CarSpec& s) {
  UdffWriter w;
  w.int32(s.driveDivisor).int32(s.gearCount).int32(s.shiftTicks);
  put(w, s.gearRatio, 8);
  put(w, s.gearDrive, 8);
  put(w, s.torqueCurve, 41);
  w.int32(s.redline).int32(s.topSpeed).int32(s.frontDrive).int32(s.brakeMax).int32(s.frontBrake);
  w.bytes(s.unused1, 8).bytes(s.unused2, 8).bytes(s.brakeRampUp, 8).bytes(s.brakeRampDown, 8);
  w.int32(s.wheelbase).int32(s.frontWeight).int32(s.steerLock).int32(s.steerRate).int32(s.steerReturn);
  w.int32(s.massScale).int32(s.downforce).int32(s.engineBrake).int32(s.loadTransfer);
  w.int32(s.slideYawGain).int32(s.yawLimit).int32(s.slideYawDamp).int32(s.slideSteerDeadband);
  w.int32(s.spinThreshold).int32(s.steerSpeedFactor[0]).int32(s.steerSpeedFactor[1]);
  return w.data();
}

std::vector<uint8_t> encode(const AIData& a) {
  UdffWriter w;
  w.int32(a.shiftTime).int32(a.redline);
  put(w, a.gearSpeeds, 7);
  for (const AIStyle& st : a.style) {
    for (int16_t v : st.accelCurve) {
      // Goes through unsigned so the shift yields the plain high byte: -2 becomes 0xFFFE and is
      // stored as FE FF.
      const uint16_t u = uint16_t(v);
      w.byte(u & 0xFF).byte(u >> 8);
    }
    w.int32(st.forceLimit).int32(st.torqueLimit);
  }
  w.int32(a.unused).int32(a.turnSlowHi).int32(a.turnSlowLo).int32(a.turnSlowScale);
  w.int32(a.speedMul).int32(a.offsetChance);
  return w.data();
}

std::vector<uint8_t> encode(const TrafCfg& t) {
  UdffWriter w;
  put(w, t.unused, 3);
  put(w, t.speedScales, 4);
  w.int32(t.baseSpeedKmh);
  put(w, t.laneOffsets, 4);
  for (const auto& block : t.raceFactors) put(w, block, 24);
  w.int32(t.lookAheadSlices).int32(t.aimMin);
  for (const auto& pair : t.aimPairs) put(w, pair, 2);
  w.int32(t.slideThreshold);
  put(w, t.steerA, 11);
  put(w, t.steerB, 11);
  return w.data();
}

SimTune demoSimTune() {
  SimTune t;
  // Both sets start out the same; the arcade changes must follow the loop, or it would overwrite
  // them.
  for (int32_t s = 0; s < 2; ++s) {
    int32_t* v = t.set[s];
    v[0] = 30 * kOne;           // crash impact
    v[1] = fx(97, 100);         // in-air damping of the forward spin
    v[2] = fx(2, 1000);         // lateral coupling
    v[3] = fx(97, 100);         // in-air damping of the right spin
    v[4] = fx(2, 1000);         // speed coupling
    v[5] = fx(3, 10);           // extra gravity while airborne
    v[6] = 96;                  // crash countdown, ticks
    v[7] = 64;                  // countdown level for a re-place on gas
    v[8] = 32;                  // ticks without object collisions
    v[9] = 3;                   // slices ahead for a put-back
    v[10] = 3 * kOne;           // |vx| + |vz| of a slow crashed car
    v[11] = kOne;               // drop height after a put-back
    v[12] = 5 * 256;            // launch speed after a re-place (x 1/256 m/s)
    v[13] = fx(8, 10);          // least upright measure for a landing
    v[14] = fx(2, 10);          // bounce factor
    v[15] = 2 * kOne;           // landing speed that does not bounce
    v[16] = 0;                  // not read
    v[17] = kOne / 2;           // road vertical speed smoothing, rising
    v[18] = kOne / 4;           // falling
    v[19] = kOne;               // wall friction
    v[20] = kOne;               // AI wall response
    v[21] = 20;                 // catch-up thresholds, slices
    v[22] = 50;
    v[23] = 100;
    v[24] = 200;
    v[25] = kOne;               // catch-up factors
    v[26] = fx(101, 100);
    v[27] = fx(102, 100);
    v[28] = fx(103, 100);
  }
  // Arcade: forgiving crashes and a quicker recovery.
  t.set[1][0] = 36 * kOne;
  t.set[1][6] = 64;
  t.set[1][12] = 8 * 256;
  t.set[1][14] = fx(1, 10);
  return t;
}

int32_t nominalTopSpeed(int32_t type) {
  // Types outside the race range get 40 m/s, the top speed trafficSpec uses too.
  if (type < 0 || type >= kRaceTypes) return 40 * kOne;
  return fx(kTopTenths[type], 10);
}

CarSpec raceCarSpec(int32_t topSpeed) {
  // The last gear reaches the redline at 1.03 times the top speed, so the engine is still just
  // below it there.
  static constexpr int32_t kGears[6] = {210, 355, 500, 650, 810, 1030};
  return carSpec(topSpeed, 7000, kGears, 6, 11);
}

CarSpec trafficSpec() {
  static constexpr int32_t kGears[4] = {300, 550, 800, 1050};
  // Starts from the common values with four gears; the brake and steering settings below replace
  // those from carSpec.
  CarSpec s = carSpec(40 * kOne, 5500, kGears, 4, 8);
  s.brakeMax = 8 * kOne;
  s.steerLock = 380000;
  return s;
}

CarSpec demoSpec(int32_t type) {
  return type >= 0 && type < kRaceTypes ? raceCarSpec(nominalTopSpeed(type)) : trafficSpec();
}

AIData demoAIData(int32_t type) {
  AIData a;
  const bool race = type >= 0 && type < kRaceTypes;
  const int32_t top = race ? nominalTopSpeed(type) : 40 * kOne;
  a.shiftTime = 8;
  a.redline = race ? 7000 : 5500;
  // For race types these are the fractions of raceCarSpec, so the computer driver's gear speeds
  // agree with the car's redline speeds. The file has seven values for six gears, so the last
  // repeats.
  static constexpr int32_t kSpeeds[7] = {210, 355, 500, 650, 810, 1030, 1030};
  for (int32_t i = 0; i < 7; ++i) a.gearSpeeds[i] = int32_t(int64_t(top) * kSpeeds[i] / 1000);
  for (int32_t st = 0; st < 2; ++st) {
    const int32_t a0 = st == 0 ? 5 * 256 : 6 * 256;
    // Drops the 16 fraction bits, leaving whole m/s to compare with the curve's index.
    const int32_t topWhole = top >> 16;
    // One entry for each m/s, falling in a straight line from a0 to 0 at the top speed. With
    // topWhole = 80 and a0 = 1280, entry 40 is 1280 * 40 / 80 = 640. Entries at or past the top
    // speed are 0 rather than negative.
    for (int32_t v = 0; v < 112; ++v)
      a.style[st].accelCurve[v] = int16_t(v >= topWhole ? 0 : a0 * (topWhole - v) / topWhole);
    a.style[st].forceLimit = 12 * kOne;
    a.style[st].torqueLimit = 2 * kOne;
  }
  a.turnSlowHi = 64;
  a.turnSlowLo = 16;
  a.turnSlowScale = fx(3, 10);
  a.speedMul = kOne;
  a.offsetChance = 8;
  return a;
}

TrafCfg demoTrafCfg() {
  TrafCfg t;
  t.speedScales[0] = fx(85, 100);
  t.speedScales[1] = fx(95, 100);
  t.speedScales[2] = kOne;
  t.speedScales[3] = fx(110, 100);
  t.baseSpeedKmh = 70 * kOne;
  // The offsets lie evenly about zero, 0.4 apart.
  t.laneOffsets[0] = -fx(6, 10);
  t.laneOffsets[1] = -fx(2, 10);
  t.laneOffsets[2] = fx(2, 10);
  t.laneOffsets[3] = fx(6, 10);
  for (auto& block : t.raceFactors)
    for (int32_t& v : block) v = kOne;
  t.lookAheadSlices = 10;
  t.aimMin = 3;
  t.aimPairs[0][0] = 12 * kOne;
  t.aimPairs[0][1] = fx(15, 100);
  t.aimPairs[1][0] = 14 * kOne;
  t.aimPairs[1][1] = fx(18, 100);
  t.slideThreshold = fx(25, 100);
  const int32_t a[11] = {2 * kOne, 6 * kOne, 4 * kOne, 0, 64 * kOne, fx(6, 10), 2 * kOne, 0, 5 * kOne,
                         kOne / 2, kOne / 2};
  const int32_t b[11] = {kOne, 4 * kOne, 3 * kOne, 0, 32 * kOne, fx(4, 10), fx(15, 10), 0, 5 * kOne,
                         kOne / 2, kOne / 2};
  for (int32_t i = 0; i < 11; ++i) {
    t.steerA[i] = a[i];
    t.steerB[i] = b[i];
  }
  return t;
}

std::vector<BigEntry> demoEntries() {
  std::vector<BigEntry> e;
  e.push_back({"SimTune.dat", encode(demoSimTune())});
  // Race types get two files apiece, for example "MCF1.dat" and "pMCF1.dat" for type 0.
  for (int32_t type = 0; type < kRaceTypes; ++type) {
    e.push_back({aiDataStem(type) + ".dat", encode(demoAIData(type))});
    e.push_back({specStem(type, false) + ".dat", encode(demoSpec(type))});
  }
  // kRaceTypes is the first type past the race cars, so this asks for the shared traffic values
  // that go with the stem STRD.
  e.push_back({"STRD.dat", encode(demoAIData(kRaceTypes))});
  // These names and the two added after the loop cover what specStem can return for types from
  // kRaceTypes up, with the bit set or not.
  for (int32_t type = kRaceTypes; type <= 36; ++type)
    e.push_back({specStem(type, false) + ".dat", encode(trafficSpec())});
  e.push_back({"pjagr.dat", encode(trafficSpec())});
  e.push_back({"pcala.dat", encode(trafficSpec())});
  e.push_back({"trafcfg.dat", encode(demoTrafCfg())});
  // The temporary list lives until the loop ends, so its entries can be moved out instead of
  // copying the model data.
  for (BigEntry& m : carmodel::demoEntries()) e.push_back(std::move(m));
  return e;
}

// Any failure, and its reason in *error, comes from buildbigfile.
bool buildDemoArchive(std::vector<uint8_t>* out, std::string* error) {
  return buildbigfile(BigForm::bigf, demoEntries(), out, error);
}

}  // namespace cardata
