// Car data builder: the entries of the car archive (handling tuning,
// per-type specs, AI driving data, traffic configuration) and the
// archive itself, plus a complete set of tuning of our own that drives
// plausibly: cars pull away, shift through their gears on their torque
// curves, reach their top speeds, brake and take moderate corners.
//
// All values are integers (16.16 where a value is fractional), so the same
// description gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/bigwriter.h"

namespace cardata {

constexpr int32_t kOne = 0x10000;
// value = num / den as 16.16, truncated toward zero.
constexpr int32_t fx(int64_t num, int64_t den) { return int32_t(num * kOne / den); }

constexpr int32_t kCarTypes = 57;
constexpr int32_t kRaceTypes = 15;  // types 0..14 have their own entries
constexpr int32_t kSimTuneValues = 29;
constexpr int32_t kSimTuneSize = 232;
constexpr int32_t kSpecSize = 356;
constexpr int32_t kAIDataSize = 524;
constexpr int32_t kTrafCfgSize = 452;

// The car-id table (the same rows the game uses).
const char* carId(int32_t type);

// Two sets of 29 values: 0 simulation style, 1 arcade style.
struct SimTune {
  int32_t set[2][kSimTuneValues] = {};
};

// A spec entry, fields in file order.
struct CarSpec {
  int32_t driveDivisor = 0;  // Fixed
  int32_t gearCount = 0;     // 0 reverse, 1 neutral, 2 first ...
  int32_t shiftTicks = 0;
  int32_t gearRatio[8] = {};  // rpm per m/s, Fixed
  int32_t gearDrive[8] = {};
  int32_t torqueCurve[41] = {};  // at 0, 256 ... 10240 rpm
  int32_t redline = 0;           // rpm
  int32_t topSpeed = 0;          // m/s
  int32_t frontDrive = 0;
  int32_t brakeMax = 0;
  int32_t frontBrake = 0;
  uint8_t unused1[8] = {};
  uint8_t unused2[8] = {};
  uint8_t brakeRampUp[8] = {};
  uint8_t brakeRampDown[8] = {};
  int32_t wheelbase = 0;
  int32_t frontWeight = 0;
  int32_t steerLock = 0;
  int32_t steerRate = 0;
  int32_t steerReturn = 0;
  int32_t massScale = 0;
  int32_t downforce = 0;
  int32_t engineBrake = 0;   // stored before loadTransfer
  int32_t loadTransfer = 0;
  int32_t slideYawGain = 0;
  int32_t yawLimit = 0;
  int32_t slideYawDamp = 0;
  int32_t slideSteerDeadband = 0;
  int32_t spinThreshold = 0;
  int32_t steerSpeedFactor[2] = {};
};

// An AI driving data entry.
struct AIStyle {
  int16_t accelCurve[112] = {};  // 1/256 m/s^2 by whole m/s
  int32_t forceLimit = 0;
  int32_t torqueLimit = 0;
};
struct AIData {
  int32_t shiftTime = 0;
  int32_t redline = 0;
  int32_t gearSpeeds[7] = {};
  AIStyle style[2];
  int32_t unused = 0;
  int32_t turnSlowHi = 0;
  int32_t turnSlowLo = 0;
  int32_t turnSlowScale = 0;
  int32_t speedMul = 0;
  int32_t offsetChance = 0;
};

// trafcfg.dat.
struct TrafCfg {
  int32_t unused[3] = {};
  int32_t speedScales[4] = {};
  int32_t baseSpeedKmh = 0;
  int32_t laneOffsets[4] = {};
  // By race type: 12 pairs (R0, R1): base; laps 2, 4, other; style sim,
  // arcade; skill beginner, expert; traffic absent, present; opponents one
  // or none, more.
  int32_t raceFactors[3][24] = {};
  int32_t lookAheadSlices = 0;
  int32_t aimMin = 0;
  int32_t aimPairs[2][2] = {};  // simulation, arcade: aim maximum, per-speed factor
  int32_t slideThreshold = 0;
  int32_t steerA[11] = {};
  int32_t steerB[11] = {};
};

std::vector<uint8_t> encode(const SimTune& t);
std::vector<uint8_t> encode(const CarSpec& s);
std::vector<uint8_t> encode(const AIData& a);
std::vector<uint8_t> encode(const TrafCfg& t);

// Entry stems (the archive names are stem + ".dat").
std::string aiDataStem(int32_t type);                 // the id, or "STRD" above 14
std::string specStem(int32_t type, bool sggeBit2);    // "p" + id, "pcala", "pjagr", "ptr%02d"

// Our tuning.
SimTune demoSimTune();
// Nominal top speed of race-car types 0..14 (Fixed m/s).
int32_t nominalTopSpeed(int32_t type);
// A race car of the given top speed: six gears on a 7000 rpm engine.
CarSpec raceCarSpec(int32_t topSpeed);
CarSpec demoSpec(int32_t type);  // race types by their top speed; others a traffic car
CarSpec trafficSpec();
AIData demoAIData(int32_t type);
TrafCfg demoTrafCfg();

// Every entry of the demo archive: SimTune, the fifteen race cars' AI data
// and specs, the shared AI data, the traffic and object
// specs, trafcfg, and the car models of every type.
std::vector<BigEntry> demoEntries();
bool buildDemoArchive(std::vector<uint8_t>* out, std::string* error);

// Types 0..55 have art and models (carart.h, carmodel.h).
constexpr int32_t kArtTypes = 56;

// Engine speed (rpm) at which the torque curve of our race cars peaks.
constexpr int32_t kPeakTorqueRpm = 5000;

}  // namespace cardata
