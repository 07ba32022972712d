/*
 * Drives the computer's cars by giving each a target speed and a sideways target on the road.
 * AI_InitRace, AI_LoadRaceData and AI_ResetRace prepare the tables, the car files and the
 * personalities. After that AI_SpeedStep sets a car's wish speed, its lane and its lane bits, and
 * AI_DriveStep scores the lanes left, same and right, picks one and cuts the speed to what the
 * cars ahead allow. The heading change AI_DriveStep finds goes back into the next wish speed.
 * Speeds are signed along the slice order, so most comparisons first multiply by a direction of 1
 * or -1.
 */
#include "game/common/ai.h"

#include <cstring>

#include "game/common/aispeeds.h"
#include "game/common/aitraffic.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/newton.h"
#include "game/common/personal.h"
#include "game/common/race.h"
#include "game/common/schedule.h"
#include "game/common/standings.h"
#include "game/pc/racesound.h"
#include "lib/sys/debug.h"
#include "lib/sys/udff.h"

namespace {

constexpr Fixed kOne = kFixOne;
// Truncated decimals: hundredths and thousandths.
constexpr Fixed H(int32_t n) { return Fixed(int64_t(n) * 65536 / 100); }
constexpr Fixed T(int32_t n) { return Fixed(int64_t(n) * 65536 / 1000); }
constexpr Fixed W(int32_t n) { return n * kOne; }

bool backward() { return GameSetup_gData.BACKWARD != 0; }
// Multiplying a slice difference or a road speed by this makes positive mean forward in the race.
int32_t trackDir() { return backward() ? -1 : 1; }
int32_t skill() { return GameSetup_gData.SKILL != 0 ? 1 : 0; }
int32_t styleSet() { return GameSetup_gData.STYLE != 0 ? 1 : 0; }
bool human(const carObj* c) { return c->flags & Cars_kHuman; }
bool opponent(const carObj* c) { return c->flags & Cars_kOpponent; }
bool cop(const carObj* c) { return c->flags & Cars_kCop; }
bool trafficOrCop(const carObj* c) { return c->flags & (Cars_kTraffic | Cars_kCop); }
bool smackable(const carObj* c) { return c->flags & Cars_kSmackable; }
// For an opponent the bit marks the side of its horn target, not its
// direction: only traffic and cops drive against the track.
bool oncoming(const carObj* c) { return (c->aiDir & 0x10) && !(c->flags & Cars_kOpponent); }
// Direction of travel along the slice order.
int32_t travelDir(const carObj* c) { return oncoming(c) ? -trackDir() : trackDir(); }
int32_t sliceOf(const carObj* c) { return c->body.tracker.slice; }
int32_t dist(const carObj* c) { return c->body.raceDistance; }

// Brings a slice from either side of the lap into range: -1 becomes the last slice. Without a
// track it gives 0.
int32_t wrapSlice(int32_t s) {
  const int32_t n = gNumTrackSlices;
  if (n <= 0) return 0;
  s %= n;
  return s < 0 ? s + n : s;
}
// Null when no track is loaded; users must test for it.
const TrackSlice* sliceAt(int32_t s) { return gNumTrackSlices > 0 && gTrackSlices ? &gTrackSlices[wrapSlice(s)] : nullptr; }

Fixed fabs_(Fixed v) { return v < 0 ? wrapneg(v) : v; }
int64_t llabs_(int64_t v) { return v < 0 ? -v : v; }
Fixed fmin_(Fixed a, Fixed b) { return a < b ? a : b; }
Fixed fmax_(Fixed a, Fixed b) { return a > b ? a : b; }
Fixed clampf(Fixed v, Fixed lo, Fixed hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t wholeTrunc(Fixed v) { return wrapdiv(v, kOne); }  // toward zero

// One step of the AI generator: the draw is bits 8..23 of its product.
int32_t draw() {
  AI_Random();
  return int32_t((AI_gRandom.p >> 8) & 0xFFFF);
}

// At least 1, so timers that count down by it do make progress.
int32_t ticksPerUpdate() { return AI_gControlTicks > 0 ? AI_gControlTicks : 1; }

// An unknown type has no limit: the largest value leaves the other side of a minimum unchanged.
Fixed topSpeed(int32_t type) {
  if (type < 0 || type >= Standings_kTopSpeedTypes) return INT32_MAX;
  return Standings_TopSpeedOf(type);
}

// Lane geometry of a slice, metres as Fixed.
struct Lanes {
  // Lanes are numbered outward from the centre line, which lies between 6 and 7. With two left and
  // three right lanes, 5 to 9 are road, and 4 and 10 are the edges beside it.
  int32_t nL = 0, nR = 0, wL = 0, wR = 0;  // widths in half metres
  Fixed leftExtent = 0, rightExtent = 0;
  int32_t firstRoad() const { return 7 - nL; }
  int32_t lastRoad() const { return 6 + nR; }
  int32_t leftEdge() const { return 6 - nL; }
  int32_t rightEdge() const { return 7 + nR; }
  bool road(int32_t k) const { return k >= firstRoad() && k <= lastRoad(); }
  bool edge(int32_t k) const { return k == leftEdge() || k == rightEdge(); }
  // Widths are in half metres, so a quarter of the number is half a lane in metres: 8 stands for a
  // 4 m lane and gives 2.0.
  Fixed halfL() const { return wL * (kOne / 4); }  // half of a left lane's width
  Fixed halfR() const { return wR * (kOne / 4); }
  Fixed laneL() const { return wL * (kOne / 2); }
  Fixed laneR() const { return wR * (kOne / 2); }
};
Lanes lanesAt(int32_t s) {
  Lanes l;
  if (const TrackSlice* t = sliceAt(s)) {
    // The high four bits count the left lanes and the low four the right ones. Without a slice all
    // fields stay 0.
    l.nL = t->lanes >> 4;
    l.nR = t->lanes & 15;
    l.wL = t->leftLaneWidth;
    l.wR = t->rightLaneWidth;
    l.leftExtent = Fixed(t->leftExtent) << 8;
    l.rightExtent = Fixed(t->rightExtent) << 8;
  }
  return l;
}

// One over the lane width in metres, from a table whose entry i holds 4 / i: a width of 8 half
// metres reads entry 16, which is 0.25. A width outside the table gives 0, and rawLane then
// answers 6 or 7.
Fixed invOf(int32_t widthHalfMetres) {
  const int32_t i = 2 * widthHalfMetres;
  return i > 0 && i < AI_kInvEntries ? AI_InvTable[i] : 0;
}
// The lane of an offset before the 0..13 limit.
int32_t rawLane(int32_t s, Fixed x) {
  // Rounding goes toward zero on both sides because the numbers run outward from the centre. With
  // 4 m lanes, 5 m right is lane 8 and 5 m left is lane 5; rounding down would make the latter 4.
  const Lanes l = lanesAt(s);
  if (x >= 0) return 7 + wholeTrunc(fixmul(x, invOf(l.wR)));
  return 6 + wholeTrunc(fixmul(x, invOf(l.wL)));
}

// Gap to another car in the direction d: the road distance when near, else
// slices times perSlice.
Fixed gapTo(const carObj* car, const carObj* other, int32_t d, Fixed perSlice) {
  const int32_t g = d * AI_SliceDelta(sliceOf(other), sliceOf(car));
  // Within two slices a slice count is too coarse to tell who is in front, so the measured
  // distance is used.
  if (g > -3 && g < 3) return d * AI_DistanceAhead(car, other);
  return wrapmul(g, perSlice);
}

}  // namespace

int32_t AI_gControlTicks = 4;

// Asks the schedule whether this car is due. When it is, the tick count of the update is kept for
// the timers of the car's steps, so this must come before them; when it is not, the old count
// stays.
int AI_ControlTick(const carObj* car) {
  int32_t rate = 0, ticks = 0, period = 0;
  if (!Schedule_UpdateRate(1, 0, car->body.lodDistance, car->carIndex, &rate, &ticks, &period)) return 0;
  AI_gControlTicks = ticks;
  return 1;
}

AI_TrafficConfig AI_gTrafcfg;
Fixed AI_TrackRow[AI_kTrackRows][AI_kTrackValues];
Fixed AI_gTrackValues[AI_kTrackValues];
Fixed AI_InvTable[AI_kInvEntries];
// By car index: bit n is set while the car's body covers lane n. AI_UpdateLaneOccupancy writes it,
// and the blocker search and lane scores read it.
uint32_t AI_LaneBits[16];
// The human furthest ahead, on whom the rubber band and the traffic pace are based. Null in a race
// without humans.
carObj* AI_RefCar;
int32_t AI_ParkedCount;
int32_t AI_gSkillOn = 1;
int32_t AI_gPersonalityNumber[16];
const Personality* AI_gPersonality[16];
// Signed heading change at the next slice, by car index. AI_DriveStep stores it after the target
// speed has been worked out, so each target uses the value of the step before.
int32_t AI_gHeadingAhead[16];
// One row for each rule, with columns for the lane to the left, the own lane and the lane to the
// right. Scratch space for one car at a time, cleared at the start of AI_DriveStep.
Fixed AI_gScores[18][3];
int32_t AI_gChosenLane;

const Fixed AI_SkillFactor[AI_kPersonalities][2] = {
    {kOne, kOne},     {H(97), H(98)}, {H(94), H(96)}, {H(91), H(94)}, {H(88), H(92)},
    {H(85), H(90)},   {H(82), H(90)}, {H(79), H(88)}, {H(76), H(88)}, {H(73), H(88)},
    {H(71), H(88)},   {H(71), H(88)}, {kOne, kOne},   {kOne, kOne},
};
const Fixed AI_TrackSkillFactor[AI_kTrackRows][2] = {
    {H(92), H(98)}, {kOne, kOne}, {H(85), kOne}, {H(80), kOne}, {H(87), kOne},
    {H(80), kOne},  {H(80), kOne}, {H(80), kOne}, {H(85), kOne},
};
// Race distances at which a quarter, half, three quarters and all of the rubber band apply, for 2
// laps, 4 laps and any other number.
const int32_t AI_PhaseIn[3][4] = {{300, 500, 650, 800}, {500, 750, 800, 1000}, {750, 1000, 1250, 1500}};
const Fixed AI_TypeAccelScale[15][2] = {
    {T(1060), T(1045)}, {T(1060), T(1045)}, {T(1060), T(1020)}, {T(1070), T(1045)}, {T(1060), T(1045)},
    {T(1060), T(1020)}, {T(980), T(980)},   {T(1070), T(1045)}, {T(1040), kOne},    {kOne, T(1020)},
    {T(1080), T(1020)}, {T(990), T(960)},   {T(990), T(960)},   {T(990), T(960)},   {T(1060), T(1045)},
};

namespace {
const Fixed kTrackRows[AI_kTrackRows][AI_kTrackValues] = {
    {0, 500, 1, 1, kOne, kOne, 400},        {0, 0, 0, 0, 0, 0, 0},
    {4, 1300, 0, -1, kOne, kOne, 400},      {12, 400, 0, 1, kOne, 0x10A3D, 400},
    {8, 800, 0, 1, kOne, kOne, 400},        {12, 400, 0, 1, 0xF0A3, 0xFAE1, 400},
    {3, 4500, 1, 1, kOne, kOne, 400},       {3, 4500, 0, 1, 0xF333, 0xF851, 400},
    {3, 4500, 1, 1, kOne, kOne, 400},
};
}  // namespace

// ---- Race set-up ------------------------------------------------------------------------

const char* AI_CheckSetup() {
  // Returns the text of the first check that fails, or null when the set-up can be used.
  const GameSetup& g = GameSetup_gData;
  if (g.TRACK < 0 || g.TRACK > 255) return "track number out of range";
  if (g.NUMCARS < 0 || g.NUMCARS > Cars_kMaxCars) return "car count out of range";
  if (g.NUMPLAYERRACECARS < 0 || g.NUMOPPONENTRACECARS < 0 || g.NUMPLAYERRACECARS + g.NUMOPPONENTRACECARS > 12)
    return "racer count out of range";
  if (g.RACETYPE < 0 || g.RACETYPE > 2) return "race type out of range";
  if (g.SKILL < 0 || g.SKILL > 1) return "skill out of range";
  // Only the slots of cars that take part are looked at, and no more than the line-up holds.
  for (int32_t i = 0; i < g.NUMCARS && i < GameSetup_kLineupSize; ++i)
    if (g.LINEUP[i] < 0 || g.LINEUP[i] >= Cars_kMaxCars) return "line-up slot out of range";
  return nullptr;
}

void AI_InitRace() {
  const GameSetup& g = GameSetup_gData;
  // Copied anew for each race, because the option below overwrites values and must not carry over
  // into the next.
  std::memcpy(AI_TrackRow, kTrackRows, sizeof AI_TrackRow);
  if (g.SGGE & 0x400)
    for (auto& row : AI_TrackRow) {
      row[AI_kMaxTraffic] = 15;
      row[AI_kMaxParkTicks] = 0;
    }
  AI_InvTable[0] = 0;
  // Entry i holds 4 / i for invOf; entry 0 was set to 0 above to avoid the division.
  for (int32_t i = 1; i < AI_kInvEntries; ++i) AI_InvTable[i] = (4 * kOne) / i;
  AI_ParkedCount = 0;
  // The race's row; tracks without a table row (and any number from outside
  // the table) take the defaults.
  if (g.TRACK >= 0 && g.TRACK < AI_kTrackRows) {
    std::memcpy(AI_gTrackValues, AI_TrackRow[g.TRACK], sizeof AI_gTrackValues);
  } else {
    // A track whose slice 1 has no left lanes is taken as one-way.
    const TrackSlice* s1 = sliceAt(1);
    const Fixed row[AI_kTrackValues] = {12, 500, (s1 && (s1->lanes >> 4) == 0) ? 1 : 0, 1, kOne, kOne, 400};
    std::memcpy(AI_gTrackValues, row, sizeof row);
    // This row was not copied from the changed table, so the option has to be applied again.
    if (g.SGGE & 0x400) {
      AI_gTrackValues[AI_kMaxTraffic] = 15;
      AI_gTrackValues[AI_kMaxParkTicks] = 0;
    }
  }
}

void AI_ReadTrafficConfig(UdffHandle* r) {
  AI_TrafficConfig& c = AI_gTrafcfg;
  // The file is read strictly in sequence. These three numbers are not used but must be read to
  // reach the next ones.
  for (int32_t i = 0; i < 3; ++i) Udff_ReadInt(r);
  for (Fixed& v : c.speedScales) v = Udff_ReadInt(r);
  c.baseSpeed = fixmul(Udff_ReadInt(r), 0x471C);
  for (Fixed& v : c.laneOffsets) v = Udff_ReadInt(r);
  for (auto& block : c.factors)
    for (auto& pair : block)
      for (Fixed& v : pair) v = Udff_ReadInt(r);
  c.lookSlices = Udff_ReadInt(r);
  c.aimMin = Udff_ReadInt(r);
  for (int32_t s = 0; s < 2; ++s) {
    c.aimMax[s] = Udff_ReadInt(r);
    c.aimPerSpeed[s] = Udff_ReadInt(r);
  }
  c.slideThreshold = Udff_ReadInt(r);
  for (Fixed& v : c.steerA) v = Udff_ReadInt(r);
  for (Fixed& v : c.steerB) v = Udff_ReadInt(r);
  // Comes last because it multiplies the factors just read.
  AI_ComputeRaceFactors();
}

// Multiplies six pairs from the block of the race type: a base pair and one each for laps, style,
// skill, traffic and number of opponents. The car counts are inputs, so it must run again when
// they or the set-up change.
void AI_ComputeRaceFactors() {
  const GameSetup& g = GameSetup_gData;
  AI_TrafficConfig& c = AI_gTrafcfg;
  const int32_t block = g.RACETYPE >= 0 && g.RACETYPE <= 2 ? g.RACETYPE : 0;
  const int32_t laps = g.NUMLAPS == 2 ? 1 : (g.NUMLAPS == 4 ? 2 : 3);
  const int32_t style = 4 + styleSet();
  const int32_t sk = 6 + skill();
  const int32_t traffic = 8 + (gNumTrafficCars > 0 ? 1 : 0);
  const int32_t opps = 10 + (gNumOpponentCars > 1 ? 1 : 0);
  Fixed r[2];
  for (int32_t k = 0; k < 2; ++k) {
    const auto& f = c.factors[block];
    Fixed v = f[opps][k];
    v = fixmul(v, f[traffic][k]);
    v = fixmul(v, f[sk][k]);
    v = fixmul(v, f[style][k]);
    v = fixmul(v, f[laps][k]);
    v = fixmul(v, f[0][k]);
    // A factor of 0 or less would divide by zero or turn the band around:
    // such a file gets a neutral band.
    r[k] = v > 0 ? v : kOne;
  }
  c.r0 = r[0];
  // The inverse is kept because the rubber band multiplies factors of 1 and above by r0 and
  // smaller ones by its inverse.
  c.invR0 = fixdiv(kOne, r[0]);
  c.r1 = r[1];
  c.invR1 = fixdiv(kOne, r[1]);
}

void AI_LoadRaceData() {
  UdffHandle* r = Cars_OpenEntry("trafcfg", AI_kTrafcfgSize);
  if (!r) {
    ABORTMSG("Car data: the archive has no entry %s", "trafcfg.dat");
    return;
  }
  AI_ReadTrafficConfig(r);
  Udff_Close(r);
  Personal_LoadAll();
  AI_LoadSpeedFiles();
}

int32_t AI_PersonalityRow() {
  const GameSetup& g = GameSetup_gData;
  if (g.RACETYPE == GameSetup_kSingleRace) return gNumOpponentCars > 1 ? 3 : 2;
  if (g.RACETYPE == GameSetup_kTournament) return 1;
  return 0;
}

// Needs the car lists to be filled. Personalities are dealt by grid place, and state from the last
// race is cleared.
void AI_ResetRace() {
  const GameSetup& g = GameSetup_gData;
  // In a knock-out the per-personality skill factor is left out of the target speed.
  AI_gSkillOn = g.RACETYPE == GameSetup_kKnockOut ? 0 : 1;
  const int32_t row = AI_PersonalityRow();
  for (int32_t i = 0; i < 16; ++i) {
    // Cleared for all 16 indices so that no car keeps a personality of the last race;
    // AI_PersonalValue answers 0 for null.
    AI_gPersonality[i] = nullptr;
    AI_gPersonalityNumber[i] = 0;
    AI_gHeadingAhead[i] = 0;
  }
  const int32_t n = gNumRacerCars;
  for (int32_t i = 0; i < gNumOpponentCars; ++i) {
    carObj* c = gOpponentCars[i];
    const int32_t ci = c->carIndex;
    if (ci < 0 || ci >= 16) continue;
    int32_t grid = ci < GameSetup_kLineupSize ? g.LINEUP[ci] : ci;
    if (grid < 0 || grid >= n) grid = n - 1;  // a slot from outside, kept on the grid
    // The letters run from the back of the grid: with 8 racers, grid place 7 takes letter 0 and
    // place 0 takes letter 7.
    const int32_t number = Personal_Letter(n - 1 - grid, row);
    AI_gPersonalityNumber[ci] = number;
    AI_gPersonality[ci] = Personal_Get(number);
  }
  AI_RefCar = gNumHumanCars > 0 ? gHumanCars[0] : nullptr;
  std::memset(AI_LaneBits, 0, sizeof AI_LaneBits);
}

void AI_ClearParkedCount() { AI_ParkedCount = 0; }

namespace {
int32_t readInt16(UdffHandle* r) {
  // Low byte first. Two statements fix the order of the reads, which one expression would not.
  const uint32_t lo = Udff_ReadByte(r);
  const uint32_t hi = Udff_ReadByte(r);
  return int16_t(uint16_t(lo | hi << 8));
}
void skip(UdffHandle* r, int32_t n) {
  for (int32_t i = 0; i < n; ++i) Udff_ReadByte(r);
}
}  // namespace

void AI_ReadCarData(carObj* car, UdffHandle* r) {
  if (!r) {
    ABORTMSG("Car data: the archive has no AI driving entry for car %.8s", car->carId);
    return;
  }
  car->aiShiftTime = Udff_ReadInt(r);
  car->aiRedline = Udff_ReadInt(r);
  for (Fixed& v : car->aiGearSpeeds) v = Udff_ReadInt(r);
  Fixed lower = 0;
  // Each slope is one over the speed span of its gear, so speeds of 10 and 25 give 1/10 and 1/15.
  // An unused gear or one not above the last gets 0 instead of a division by zero.
  for (int32_t i = 0; i < 7; ++i) {
    const Fixed upper = car->aiGearSpeeds[i];
    const Fixed span = wrapsub(upper, lower);
    car->aiGearSlopes[i] = upper != 0 && span > 0 ? fixdiv(kOne, span) : 0;
    lower = upper;
  }
  const int32_t style = styleSet();
  for (int32_t set = 0; set < 2; ++set) {
    // The file holds two sets of equal size and only that of the chosen style is kept. The other
    // must be skipped by its exact length, or everything after it is read from the wrong place.
    if (set != style) {
      skip(r, 232);
      continue;
    }
    for (int16_t& a : car->aiAccelCurve) a = int16_t(readInt16(r));
    car->aiForceLimit = Udff_ReadInt(r);
    car->aiTorqueLimit = Udff_ReadInt(r);
  }
  Udff_ReadInt(r);
  car->aiTurnSlowHi = Udff_ReadInt(r);
  car->aiTurnSlowLo = Udff_ReadInt(r);
  const int32_t s = Udff_ReadInt(r);
  // Taken in 64 bits, so limits far apart cannot overflow the difference.
  const int64_t band = int64_t(car->aiTurnSlowHi) - car->aiTurnSlowLo;
  car->aiTurnSlowScale = band > 0 ? Fixed(s / band) : 0;  // an empty band slows nothing
  car->aiSpeedMul = Udff_ReadInt(r);
  car->aiOffsetChance = Udff_ReadInt(r);
  const int32_t type = Cars_CarType(car);
  // Done after the curve is read. A type outside the table keeps its curve as it stands.
  if (type >= 0 && type <= 14) {
    const Fixed f = AI_TypeAccelScale[type][style];
    for (int16_t& a : car->aiAccelCurve) {
      const int32_t v = fixmul(a, f);
      // Scaling may push a sample past 16 bits; it is held at the limit instead of changing sign.
      a = int16_t(clampi(v, INT16_MIN, INT16_MAX));
    }
  }
}

void AI_ResetCar(carObj* car) {
  car->roadOffset = 0;
  car->roadHalfWidth = 0;
  car->dyn.laneTarget = 0;
  car->aiTargetSpeed = car->roadSpeed = car->aiGroundSpeed = car->aiLaneOffset = 0;
  car->aiState = car->aiDir = 0;
  car->aiShiftDelay = car->aiHonkCount = car->aiParkTimer = 0;
  car->aiSpeedScale = car->aiLateralRate = 0;
  car->aiRelocations = car->aiLaneHold = 0;
  car->aiReverseTime = car->aiReverseStart = car->aiOffLaneTime = 0;
  car->aiSmoothX = 0;
  car->aiHornTimer = car->aiHornCount = 0;
  car->aiHornTarget = nullptr;
  car->aiReverseMode = 1;
  // A car is its own leader until another is set, so the oncoming speed always has a car to look
  // at.
  car->aiLeader = car;
  // Traffic and cops begin parked, at slice 0 with an offset of 100 in height. Without a track
  // there is no slice to put them on.
  if (trafficOrCop(car)) {
    AI_Park(car);
    if (gNumTrackSlices > 0) Newton_PlaceOnSlice(&car->body, 0, FixVec{0, W(100), 0}, 0);
  }
}

void AI_FreeRaceData() { AI_FreeSpeeds(); }
void AI_ShutdownRace() {}
int32_t AI_TrackOneWay() { return AI_gTrackValues[AI_kOneWay]; }
int32_t AI_TrafficEnabled() { return gNumTrafficCars > 0 ? 1 : 0; }

// One flat index over the personality: 0 to 20 are the speed factors, 21 to 41 the acceleration
// factors, then single values. A car without a personality or an unknown index gives 0, so users
// that multiply by it get 0 too.
int32_t AI_PersonalValue(const carObj* car, int32_t i) {
  const int32_t ci = car->carIndex;
  const Personality* p = ci >= 0 && ci < 16 ? AI_gPersonality[ci] : nullptr;
  if (!p) return 0;
  if (i >= 0 && i < 21) return p->speedFactor[i];
  if (i >= 21 && i < 42) return p->accelFactor[i - 21];
  switch (i) {
    case 42: return p->value42;
    case 43: return p->turnSlowScale;
    case 44: return p->blockRange;
    case 45: return p->blockMinDistance;
    case 46: return p->lateralSpeedLimit;
    case 47: return p->lateralPerForward;
    case 48: return p->oncomingLookAhead;
    case 49: case 50: case 51: case 52: return p->laneOffsets[i - 49];
    case 53: return p->newOffsetChance;
    case 54: return p->hitsBeforeHorn;
    case 55: return p->hornTimer;
    default: return 0;
  }
}

// ---- Target speed ----------------------------------------------------------------------------

Fixed AI_OncomingSpeed(Fixed v) {
  // The faster the leader goes, the slower the oncoming car, which limits how fast the two close.
  // A leader at 30 gives 11.11. The sign of the input does not matter.
  v = fabs_(v);
  if (v < H(1380)) return H(1940);
  if (v < H(2780)) return H(1390);
  if (v < H(4170)) return H(1111);
  if (v < H(5550)) return H(690);
  if (v < H(6940)) return H(416);
  return H(277);
}

Fixed AI_ScaleTrafficSpeed(const carObj* car, Fixed x) {
  const Fixed scaled = fixmul(x, car->aiSpeedScale);
  if (x <= 0) return scaled;
  // Scaling takes at most 13.4 off a forward speed and does not bring it below 8.9. At 30 with a
  // scale of 0.5 the result is 16.6, not 15. Speeds of 0 or less are only scaled.
  return fmax_(fmax_(scaled, wrapsub(x, 0xD6666)), 0x8E666);
}

// Takes the track's speed here, capped at the type's top speed, and multiplies it by factors for
// turn, rubber band, personality and track. The product is also stored on the car, and the result
// is negative in a backward race.
Fixed AI_OpponentTargetSpeed(carObj* car) {
  const GameSetup& g = GameSetup_gData;
  const int32_t s = sliceOf(car);
  const int32_t ci = clampi(car->carIndex, 0, 15);
  const int32_t type = Cars_CarType(car);
  const int32_t v = AI_RacerSpeed(s);
  // The cap comes before the factors, so a factor above 1 can lift the target past the top speed.
  const Fixed b = fmin_(W(v), topSpeed(type));
  // Personality and skill.
  Fixed p = kOne;
  if ((g.RACETYPE == GameSetup_kTournament || g.RACETYPE == GameSetup_kKnockOut) && type == 0 && gNumCarObjs > 0 &&
      Cars_CarType(gCarObjs[0]) != 0 && g.commMode == 0 && int64_t(W(v)) < int64_t(topSpeed(0)) - W(10) && g.TRACK == 0)
    p = fixmul(p, 0xF333);
  if (AI_gSkillOn) p = fixmul(p, AI_SkillFactor[clampi(AI_gPersonalityNumber[ci], 0, AI_kPersonalities - 1)][skill()]);
  if (dist(car) > 100 && g.TRACK >= 0 && g.TRACK < AI_kTrackRows) p = fixmul(p, AI_TrackSkillFactor[g.TRACK][skill()]);
  // Turn factor.
  int32_t a = AI_gHeadingAhead[ci];
  a = a < 0 ? -a : a;
  // Held between the two limits, so gentle bends cost nothing and sharp ones no more than the
  // upper limit does.
  if (a > car->aiTurnSlowHi) a = car->aiTurnSlowHi;
  if (a < car->aiTurnSlowLo) a = car->aiTurnSlowLo;
  const Fixed t = wrapsub(kOne, fixmul(wrapmul(wrapsub(a, car->aiTurnSlowLo), car->aiTurnSlowScale), AI_PersonalValue(car, 43)));
  // Rubber band on the leading human.
  const int32_t gap = AI_RefCar ? dist(car) - dist(AI_RefCar) : 0;
  // Steps of 15 in distance on either side of entry 10: within 14 of the human it is 10, 60 behind
  // gives 6, and 150 or more ahead gives 20.
  const int32_t index = clampi(gap / 15 + 10, 0, 20);
  Fixed f = AI_PersonalValue(car, index);
  // Beyond 30 the file's band strength is added. With r0 of 1.1, a factor of 1.2 becomes 1.32 and
  // one of 0.9 about 0.82, so both move away from 1.
  if (gap > 30 || gap < -30) f = fixmul(f, f >= kOne ? AI_gTrafcfg.r0 : AI_gTrafcfg.invR0);
  // If the human is nearly standing or going backwards, a car ahead keeps its plain pace and is
  // not adjusted for the gap.
  if (AI_RefCar && int64_t(AI_RefCar->roadSpeed) * trackDir() < W(2) && gap > 0) f = kOne;
  const int32_t* ph = AI_PhaseIn[g.NUMLAPS == 2 ? 0 : (g.NUMLAPS == 4 ? 1 : 2)];
  const int32_t k = dist(car);
  // Only the part that differs from 1 is phased in. In a 2-lap race at distance 600, half applies,
  // so a factor of 1.2 counts as 1.1.
  const Fixed fm1 = wrapsub(f, kOne);
  Fixed e;
  if (k > ph[3]) e = f;
  else if (k > ph[2]) e = wrapadd(kOne, fixmul(fm1, 0xC000));
  else if (k > ph[1]) e = wrapadd(kOne, fixmul(fm1, 0x8000));
  else if (k > ph[0]) e = wrapadd(kOne, fixmul(fm1, 0x4000));
  else e = kOne;
  // Track factor.
  Fixed gf = kOne;
  if (!(g.TRACK >= 10 || k < AI_gTrackValues[AI_kFactorStart]))
    gf = AI_gTrackValues[styleSet() ? AI_kArcadeFactor : AI_kSimFactor];
  Fixed factor = fixmul(fixmul(fixmul(t, e), p), gf);
  // Within 20 slices of a human the combined factor is held between 0.6 and 1.3.
  for (int32_t i = 0; i < gNumHumanCars; ++i) {
    const int32_t dd = AI_SliceDelta(s, sliceOf(gHumanCars[i]));
    if (dd >= -20 && dd <= 20) {
      factor = clampf(factor, 0x9999, 0x14CCC);
      break;
    }
  }
  // A boost off the start that fades with distance: about 2.0 at distance 0 and 1.015 at 64. It
  // comes after the clamp above, so that does not limit it.
  if (k <= 64) factor = fixmul(factor, kOne + (65 - k) * 1008);
  car->aiSpeedFactor = factor;
  // Gravity grows with a factor above 1 but is not lowered by one below it.
  car->body.gravityScale = factor > kOne ? factor : kOne;
  Fixed target = fixmul(b, factor);
  if (car->status == 2) {
    const int32_t n = gNumTrackSlices;
    const bool past = backward() ? s < n - 60 : s > 60;
    const Lanes l = lanesAt(s);
    const Fixed right = wrapmul(l.nR, l.laneR());
    const Fixed left = wrapneg(wrapmul(l.nL, l.laneL()));
    const bool outside = wrapadd(car->roadOffset, car->roadHalfWidth) > right ||
                         wrapsub(car->roadOffset, car->roadHalfWidth) < left;
    // A finished car rolls at 11 for the first 60 slices past the line. After that, or once its
    // body is outside the lanes, it gets the smallest positive value, in effect a stop.
    target = past || outside ? 1 : W(11);
  }
  return backward() ? wrapneg(target) : target;
}

int32_t AI_HornActive(carObj* car) {
  const carObj* tg = car->aiHornTarget;
  // The chase ends when the car is more than 75 slices ahead of its target, is pinned or has
  // finished. Clearing the timer makes the end final until a trigger sets it again.
  if (!tg || trackDir() * AI_SliceDelta(sliceOf(car), sliceOf(tg)) > 75 || car->body.pinned || car->status == 2 ||
      !Race_CountdownDone) {
    car->aiHornTimer = 0;
    return 0;
  }
  return car->aiHornTimer > 0 ? 1 : 0;
}

// Works with the gap and the target's speed in race direction; a positive gap means the car is
// ahead. The target must not be null, so AI_HornActive has to have answered 1 first.
Fixed AI_FollowHornTarget(carObj* car, Fixed computed) {
  const carObj* tg = car->aiHornTarget;
  const int32_t t = trackDir();
  const int32_t gap = t * AI_SliceDelta(sliceOf(car), sliceOf(tg));
  const Fixed w = t * tg->roadSpeed;
  const bool slow = w > -W(30) && w < W(30);
  // In a forward race the bit makes the car turn back towards its target: it is set far ahead of
  // it, or ahead of one that is slow or reversing. Between the two tests the bit keeps its old
  // value.
  if (gap > 100 || (gap > 0 && (w <= 0 || slow))) car->aiDir |= 0x10;
  else if (gap < -100 || (gap < 0 && (w >= 0 || slow))) car->aiDir &= uint8_t(~0x10);
  const bool bit = car->aiDir & 0x10;
  Fixed r;
  // In a forward race with the bit clear, a car 40 slices ahead of a target doing 40 drives at 32
  // and lets it close up.
  if (bit == backward()) r = gap > 0 && gap < 100 && w >= 0 ? wrapsub(w, W(8)) : computed;
  else r = gap > -100 && gap < 0 && w < -W(2) ? wrapadd(w, W(2)) : computed;
  if (bit != backward()) r = wrapneg(r);
  return r;
}

void AI_TargetSpeed(carObj* car) {
  if (human(car)) {
    car->aiTargetSpeed = 0;
    return;
  }
  if (opponent(car)) {
    car->aiTargetSpeed = AI_OpponentTargetSpeed(car);
    if (car->aiHornTimer > 0) {
      if (AI_HornActive(car)) {
        car->aiTargetSpeed = AI_FollowHornTarget(car, car->aiTargetSpeed);
        // The slice number picks one of four patterns, so the horn varies as the car moves along.
        static const int32_t kHorns[4][3] = {{2, 10, 5}, {1, 50, 4}, {2, 30, 2}, {3, 1, 40}};
        const int32_t* h = kHorns[sliceOf(car) & 3];
        Sfx_RequestHorn(car, h[0], h[1], h[2]);
      }
      // Counts calls, not ticks. When it runs out, the count and the direction bit are cleared so
      // the car drives normally again.
      if (car->aiHornTimer > 0 && --car->aiHornTimer == 0) {
        car->aiHornCount = 0;
        car->aiDir &= uint8_t(~0x10);
      }
    }
    return;
  }
  const int32_t v = AI_RacerSpeed(sliceOf(car));
  Fixed target;
  if (oncoming(car)) {
    const carObj* leader = car->aiLeader ? car->aiLeader : car;
    // The speed goes in negative, so the car drives against the race direction and
    // AI_ScaleTrafficSpeed only scales it.
    target = fixmul(AI_ScaleTrafficSpeed(car, wrapneg(AI_OncomingSpeed(leader->roadSpeed))), car->aiSpeedMul);
  } else {
    // Traffic going the same way takes the lower of two paces: the mean of the leading human's
    // speed and the base speed, or 0.4 of the racers' speed here. With 50, a base of 25, a racer
    // speed of 60 and no scaling these are 37.5 and 24, so 24 wins; the floor is 10.
    const Fixed ref = AI_RefCar ? wrapmul(AI_RefCar->roadSpeed, trackDir()) : 0;
    const Fixed t = AI_ScaleTrafficSpeed(car, wrapadd(sar(ref, 1), sar(AI_gTrafcfg.baseSpeed, 1)));
    const Fixed u = AI_ScaleTrafficSpeed(car, fixmul(W(v), 0x6666));
    target = fixmul(fmin_(t, u), car->aiSpeedMul);
    if (target <= W(10)) target = W(10);
  }
  car->aiTargetSpeed = backward() ? wrapneg(target) : target;
}

void AI_PickLaneOffset(carObj* car) {
  // Drawn before the kinds of car part, so both take exactly one number from the random sequence.
  const int32_t r = draw();
  if (opponent(car)) car->aiLaneOffset = AI_PersonalValue(car, 49 + (r & 3));
  else car->aiLaneOffset = AI_gTrafcfg.laneOffsets[r & 3];
}

void AI_MaybeChangeOffset(carObj* car) {
  if (human(car)) return;
  // Shifted by twice the car index so that cars on the same slice do not roll together. Opponents
  // roll on every 16th slice, traffic on every second, cops on all.
  const int32_t k = wrapSlice(backward() ? sliceOf(car) - 2 * car->carIndex : sliceOf(car) + 2 * car->carIndex);
  if (opponent(car) ? (k & 15) != 0 : (!cop(car) && (k & 1) != 0)) return;
  const int32_t n = opponent(car) ? AI_PersonalValue(car, 53) : car->aiOffsetChance;
  const int32_t r = draw();
  // About one chance in n: with n of 100 the draws 656 to 1310 pass, 655 of 65536. With n of 1 or
  // less it does not happen.
  if ((int64_t(r) * n) >> 16 == 1) AI_PickLaneOffset(car);
}

void AI_SpeedStep(carObj* car) {
  // Human cars do pass, because other cars read their lane and lane bits; they get a target speed
  // of 0 and no offset.
  if (smackable(car) || (car->aiState & 0x10)) return;
  AI_TargetSpeed(car);
  AI_UpdateLaneOccupancy(car);
  AI_MaybeChangeOffset(car);
}

// ---- Lanes ----------------------------------------------------------------------------------------

int32_t AI_LaneOfOffset(int32_t slice, Fixed x) { return clampi(rawLane(slice, x), 0, 13); }

int32_t AI_LaneOpen(int32_t slice, int32_t lane) {
  const TrackSlice* t = sliceAt(slice);
  if (!t) return 0;
  // Lane 0 is bit 14 and lane 13 is bit 1. Everything left of lane 0 shares bit 15, and lanes from
  // 14 up share bit 0.
  const int32_t bit = lane < 0 ? 15 : (lane >= 15 ? 0 : 14 - lane);
  return (t->laneMask >> bit) & 1;
}

// Signed difference a - b by the shorter way round the lap. With 1000 slices, 10 and 990 give 20,
// not -980.
int32_t AI_SliceDelta(int32_t a, int32_t b) {
  const int32_t n = gNumTrackSlices;
  int32_t d = a - b;
  if (n <= 0) return d;
  d %= n;
  if (d > n / 2) d -= n;
  if (d < -(n / 2)) d += n;
  return d;
}

// Projects the ground offset from a to b on the road direction at a; height is left out. The
// result follows a's road frame, so callers multiply by the direction of travel. 64 bits keep far
// apart cars from overflowing.
Fixed AI_DistanceAhead(const carObj* a, const carObj* b) {
  const Fixed* f = a->body.roadFrame.m[2];
  const int64_t dx = int64_t(b->body.position.x) - a->body.position.x;
  const int64_t dz = int64_t(b->body.position.z) - a->body.position.z;
  return Fixed((dx * f[0] + dz * f[2] + 0x8000) >> 16);
}

void AI_UpdateLaneOccupancy(carObj* car) {
  const int32_t s = sliceOf(car);
  car->aiLane = AI_LaneOfOffset(s, car->roadOffset);
  const int32_t ci = car->carIndex;
  if (ci < 0 || ci >= 16) return;
  // Half a metre is taken off each side, so a slight overlap does not count. A car of half-width 1
  // at offset 3.3 covers only lane 7 of a 4 m road; at 3.7 it covers 7 and 8.
  int32_t lo = rawLane(s, wrapadd(wrapsub(car->roadOffset, car->roadHalfWidth), kOne / 2));
  int32_t hi = rawLane(s, wrapsub(wrapadd(car->roadOffset, car->roadHalfWidth), kOne / 2));
  // A car narrower than a metre has its two sides cross over after the trim.
  if (lo > hi) {
    const int32_t x = lo;
    lo = hi;
    hi = x;
  }
  uint32_t bits = 0;
  // A body that reaches outside lanes 0 to 13 gets no bits and so blocks nobody.
  if (lo >= 0 && hi <= 13)
    for (int32_t l = lo; l <= hi; ++l) bits |= 1u << l;
  AI_LaneBits[ci] = bits;
}

void AI_UpdateReferenceCar() {
  // Another human must be strictly further to take over, so equal distances do not make the
  // reference jump about.
  int32_t best = AI_RefCar ? dist(AI_RefCar) : 0;
  for (int32_t i = 0; i < gNumHumanCars; ++i)
    if (dist(gHumanCars[i]) > best) {
      best = dist(gHumanCars[i]);
      AI_RefCar = gHumanCars[i];
    }
}

// True while a car is still near the start, where several lane rules are off. The zone is 50, 200
// or 400 long by number of opponents. Each place in the slice order counts as 14, so with eight
// opponents the car at place 3 leaves it after distance 358. An edge lane is not in the zone.
int32_t AI_InStartZone(const carObj* car, int32_t extra) {
  if (lanesAt(sliceOf(car)).edge(car->aiLane)) return 0;
  int32_t z = gNumOpponentCars <= 1 ? 50 : (gNumOpponentCars > 4 ? 400 : 200);
  if (backward()) z -= 26;
  return dist(car) + 14 * car->sliceOrder <= extra + z ? 1 : 0;
}

// Grows with the car's speed up to a cap. Traffic moves sideways at a quarter of its speed and at
// most 3.2: 2.5 at speed 10, 3.2 at 20.
Fixed AI_LateralSpeed(const carObj* car, int32_t sign, Fixed speed) {
  Fixed k = 0x4000, m = 0x33333;
  if (opponent(car)) {
    k = AI_PersonalValue(car, 47);
    m = AI_PersonalValue(car, 46);
  }
  const Fixed v = fmin_(fixmul(fabs_(speed), k), m);
  return sign < 0 ? wrapneg(v) : v;
}

// Returns -1, 0 or 1. The strict comparisons make a tie with the own lane keep it, and a tie
// between the sides go left.
int32_t AI_PickColumn(const Fixed s[3]) {
  int32_t best = 1;
  if (s[1] < s[0]) best = 0;
  if (s[best] < s[2]) best = 2;
  return best - 1;
}

// ---- Lane choice and steering target ------------------------------------------------------------

namespace {

// Working data of one lane decision. Index 0 to 2 stands for lanes L - 1 to L + 1, and the speeds
// are what the traffic in each allows, one generous and one careful. sideMarker tells which side
// has a closed lane.
struct LaneStep {
  int32_t L = 0;
  int32_t d = 1;
  carObj* blocker[3] = {};
  Fixed laneSpeed[3] = {}, cautious[3] = {};
  int32_t sideMarker = 0;
};

bool keepsRight(const carObj* car) {
  const int32_t side = AI_gTrackValues[AI_kDrivingSide];
  const int32_t d = travelDir(car);
  return (d > 0 && side == 1) || (d < 0 && side == -1);
}

void add(int32_t row, int32_t col, Fixed v) { AI_gScores[row][col] = wrapadd(AI_gScores[row][col], v); }

// Cars beyond index 15 have no bits and are not seen as blockers.
uint32_t laneBitsOf(const carObj* o) { return o->carIndex >= 0 && o->carIndex < 16 ? AI_LaneBits[o->carIndex] : 0; }

// Records o as the blocker of every free candidate whose lane its body
// covers; k is the whole-metre (or slice) allowance ahead of it.
int32_t takeBlocker(LaneStep& st, carObj* o, int32_t k, int32_t d) {
  const uint32_t bits = laneBitsOf(o);
  int32_t found = 0;
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t lane = st.L - 1 + c;
    // The first car found for a lane stays, so callers must offer cars nearest first.
    if (st.blocker[c] || lane < 0 || lane > 13 || !(bits & (1u << lane))) continue;
    st.blocker[c] = o;
    // The allowed speed rises with the room left: a blocker at 20 with k of 10 allows 70, or about
    // 37 by the careful measure.
    st.laneSpeed[c] = wrapadd(o->roadSpeed, wrapmul(k * 5 * d, kOne));
    st.cautious[c] = wrapadd(o->roadSpeed, wrapmul(k * d, 0x1B779));
    ++found;
  }
  return found;
}

// Blockers of the three candidates among the cars ahead (normal cars).
void findBlockers(carObj* car, LaneStep& st) {
  const int32_t n = gNumCarObjs;
  int32_t found = 0;
  // Starts at the place after the car in the slice-ordered list and goes round, so the car's
  // sliceOrder must match that list.
  for (int32_t i = 1; i < n && found < 3; ++i) {
    carObj* o = gCarsBySlice[(car->sliceOrder + i) % n];
    if (!o || o == car || !o->body.active || smackable(o)) continue;
    // Beyond two slices each slice counts as 1.0, so the range below is in metres close by and in
    // slices further off.
    const Fixed gap = gapTo(car, o, st.d, kOne);
    int32_t r = opponent(car) && oncoming(o) ? AI_PersonalValue(car, 48) : 30;
    // A speed difference over 25 makes the look-ahead five times as long, since the gap then
    // closes sooner.
    if (fabs_(wrapsub(o->roadSpeed, car->roadSpeed)) > W(25)) r *= 5;
    // A car nearer than half the own length is beside it, not ahead, and is left to row 12.
    if (!(gap > car->body.halfLength && int64_t(gap) < int64_t(r) * 65536)) continue;
    int32_t k = wholeTrunc(gap) - 2;
    const int32_t kmin = opponent(car) ? 1 : 0;
    if (k < kmin) k = kmin;
    found += takeBlocker(st, o, k, st.d);
  }
}

// Oncoming traffic looks back along the slice order (towards where it is
// heading), by slices; a traffic car right behind a blocker slows hard.
void findBlockersOncoming(carObj* car, LaneStep& st) {
  const int32_t n = gNumCarObjs;
  const int32_t d = trackDir();
  const int32_t own = n > 0 ? clampi(car->sliceOrder, 0, n - 1) : 0;
  int32_t found = 0;
  for (int32_t i = 0; i < n && found < 3; ++i) {
    // The index goes below zero when walking back, hence the second modulo.
    carObj* o = gCarsBySlice[((own - i) % n + n) % n];
    if (!o || o == car || !o->body.active || smackable(o)) continue;
    const int32_t g = d * AI_SliceDelta(sliceOf(o), sliceOf(car));
    if (g < -29 || g > -1) continue;
    // The allowance is negative further off and so adds speed in the direction of travel: 10
    // slices away it is -8. At one slice it turns to 1, which asks for less speed than the blocker
    // has.
    found += takeBlocker(st, o, g + 2, d);
  }
  const carObj* b = st.blocker[1];
  if (!b || cop(car) || !(car->flags & Cars_kTraffic)) return;
  if (d * AI_SliceDelta(sliceOf(car), sliceOf(b)) >= 3) return;
  const bool all = b->roadSpeed <= car->aiTargetSpeed;
  for (int32_t c = 0; c < 3; ++c)
    if (c == 1 || all) {
      st.laneSpeed[c] = sar(st.laneSpeed[c], 1);
      st.cautious[c] = sar(st.cautious[c], 1);
    }
}

// Gap to a car ahead in the direction of travel, metres: the road distance
// when within 2 slices, else 4.0 a slice.
Fixed metresAhead(const carObj* car, const carObj* o, int32_t d) {
  const int32_t g = d * AI_SliceDelta(sliceOf(o), sliceOf(car));
  if (g >= -2 && g <= 2) return wrapmul(d, AI_DistanceAhead(car, o));
  return wrapmul(g, W(4));
}

// Ground-plane distance estimate between two cars.
Fixed groundDistance(const carObj* a, const carObj* b) {
  const int64_t dx = llabs_(int64_t(b->body.position.x) - a->body.position.x);
  const int64_t dz = llabs_(int64_t(b->body.position.z) - a->body.position.z);
  const int64_t hi = dx > dz ? dx : dz, lo = dx > dz ? dz : dx;
  // The longer side plus a quarter of the shorter: 3 and 4 give 4.75 where the true distance is 5.
  // Good enough for the horn range and needs no root.
  const int64_t v = hi + lo / 4;
  return v > INT32_MAX ? INT32_MAX : Fixed(v);
}

}  // namespace

// Fills the score rows, adds them up, and turns the best lane into dyn.laneTarget and a reduced
// aiTargetSpeed. It relies on the lane and the wish speed that AI_SpeedStep left on the car.
void AI_DriveStep(carObj* car) {
  if ((car->aiState & 0x10) || !car->body.active || human(car) || smackable(car)) return;
  std::memset(AI_gScores, 0, sizeof AI_gScores);
  LaneStep st;
  st.d = travelDir(car);
  st.L = car->aiLane;
  const int32_t s = sliceOf(car);
  const Lanes here = lanesAt(s);
  const int32_t ci = clampi(car->carIndex, 0, 15);
  const int32_t L = st.L;
  const int32_t speedWhole = wholeTrunc(fabs_(car->roadSpeed));
  // Positive while the car moves its own way, whichever way that runs along the slices.
  const Fixed travelSpeed = wrapmul(st.d, car->roadSpeed);
  // Heading change ahead, kept per car for its next target speed.
  AI_gHeadingAhead[ci] =
      opponent(car) ? Math_AngleDiff(Newton_SliceHeading(wrapSlice(s + trackDir())) & 1023, car->body.roadHeading & 1023) : 0;
  // A turn has 1024 steps; anything above half is the short way on the other side, so 1000 becomes
  // -24.
  if (AI_gHeadingAhead[ci] > 511) AI_gHeadingAhead[ci] -= 1024;
  const int32_t h = AI_gHeadingAhead[ci];
  // Horn triggers: the leader holding the handbrake on the line just before
  // the start, and (option bit 8) an opponent level with the leading human.
  if (Race_Tick > 1152 && Race_Tick < 1216 && gNumCarObjs > 0 && gCarObjs[0] && gCarObjs[0]->dyn.wheelLock &&
      gNumHumanCars > 0) {
    const int32_t toLine = trackDir() * AI_SliceDelta(0, sliceOf(gCarObjs[0]));
    if (toLine == 1 || toLine == 2) {
      car->aiHornTimer = 50000;
      car->aiHornTarget = gHumanCars[0];
    }
  }
  if ((GameSetup_gData.SGGE & 0x100) && opponent(car) && AI_RefCar) {
    const int32_t gap = dist(AI_RefCar) - dist(car);
    if (gap >= -1 && gap <= 4) {
      car->aiHornTimer = gap < 0 ? -gap : gap;
      car->aiHornTarget = AI_RefCar;
    }
  }
  // Row 16: keep to the track's side.
  const bool right = keepsRight(car);
  // These scores are only 1.0, so they decide when the stronger rules leave the lanes nearly
  // equal.
  if (!AI_InStartZone(car, 0)) {
    if (right) {
      if (L - 1 <= 6) AI_gScores[16][0] = -kOne;
      if (L <= 6) AI_gScores[16][2] = kOne;
    } else {
      if (L + 1 >= 7) AI_gScores[16][2] = -kOne;
      if (L >= 7) AI_gScores[16][0] = kOne;
    }
  }
  // A lane without a blocker allows the wish speed, which makes rows 1 and 3 zero for it.
  for (int32_t c = 0; c < 3; ++c) st.laneSpeed[c] = st.cautious[c] = car->aiTargetSpeed;
  // Row 15 (experts get in the way of a fast human from behind) and the
  // horn at a human close ahead in the same lane.
  if (opponent(car)) {
    const bool block = GameSetup_gData.SKILL == 1 && !AI_InStartZone(car, 100) && h < 5;
    const Fixed nearest = AI_PersonalValue(car, 45);
    const int64_t furthest = int64_t(AI_PersonalValue(car, 44)) * W(4);
    for (int32_t i = 0; i < gNumHumanCars; ++i) {
      const carObj* hc = gHumanCars[i];
      if (!hc) continue;
      if (block) {
        // Positive while the human is behind.
        const int32_t g = st.d * AI_SliceDelta(s, sliceOf(hc));
        const Fixed n = g < -1 || g > 3 ? wrapmul(g, W(4)) : wrapmul(st.d, wrapneg(AI_DistanceAhead(car, hc)));
        const Lanes hl = lanesAt(sliceOf(hc));
        // Counts for a human between 4 m ahead and the personality's reach behind who is on a road
        // lane and faster than 20. The lane on that human's side gets 4.5.
        if (n >= -W(4) && n >= nearest && n < furthest && hl.road(hc->aiLane) &&
            int64_t(st.d) * hc->roadSpeed > W(20))
          add(15, hc->aiLane < L ? 0 : (hc->aiLane == L ? 1 : 2), 0x48000);
      }
      const int32_t ahead = st.d * AI_SliceDelta(sliceOf(hc), s);
      // The horn needs a closing speed that grows with the gap: above about 26.7 at 2 slices and
      // 66.7 at 5.
      if (hc->aiLane == L && ahead > 0 && ahead <= 50 && AI_TrafficEnabled() && dist(car) > 100 &&
          int64_t(travelSpeed) > int64_t(ahead) * 0xD547A) {
        draw();  // taken and not used, to keep the draw order of every machine
        Sfx_RequestHorn(car, 3, 24, 8);
      }
    }
  }
  // Row 8: lanes closed at the own slice.
  for (int32_t c = 0; c < 3; ++c)
    if (!AI_LaneOpen(s, L - 1 + c)) {
      add(8, c, -W(10));
      // Remembered for the lateral target, which is later moved away from the closed side.
      if (c != 1) st.sideMarker = c - 1;
    }
  // Row 6: lanes closing ahead.
  {
    // Looks twice the speed in slices ahead at about five points: at 30 that is 60 slices in steps
    // of 12. While the hold runs the step drops to 1, so a short gap in the lanes is not stepped
    // over.
    const int32_t ahead = 2 * speedWhole;
    int32_t step = car->aiLaneHold > 0 ? ahead / 50 : ahead / 5;
    // A slow car would get a step of 0 and the loop would not end.
    if (step < 1) step = 1;
    bool hit[3] = {};
    for (int32_t j = step; j <= ahead; j += step)
      for (int32_t c = 0; c < 3; ++c)
        if (!hit[c] && !AI_LaneOpen(wrapSlice(s + st.d * j), L - 1 + c)) {
          hit[c] = true;
          add(6, c, -W(40));
          if (c != 1) st.sideMarker = c - 1;
        }
    const TrackSlice* own = sliceAt(s);
    const TrackSlice* a1 = sliceAt(s + st.d * ahead);
    const TrackSlice* a2 = sliceAt(s + st.d * (ahead + 1));
    const int32_t tpu = ticksPerUpdate();
    // A different lane mask at the far end starts about 73 ticks of fine sampling.
    if (own && a1 && a2 && (a1->laneMask != own->laneMask || a2->laneMask != own->laneMask)) car->aiLaneHold = 73 - tpu;
    else if (car->aiLaneHold > 0) car->aiLaneHold -= tpu;
  }
  // Rows 9 and 10: the overtaking side with traffic about.
  if (AI_TrafficEnabled() && !AI_InStartZone(car, 15)) {
    if (right) {
      if (L <= 7) add(9, 0, -W(3));
      if (L <= 6) add(10, 1, -W(3));
    } else {
      if (L >= 7) add(9, 1, -W(3));
      if (L + 1 >= 7) add(10, 2, -W(3));
    }
  }
  // Row 4: a candidate that leaves the lanes a little ahead.
  {
    int32_t b = wholeTrunc(fixmul(fabs_(car->roadSpeed), 0xA000));
    // Looks 0.625 of the speed ahead, in slices, and 5 at low speed.
    if (b < 6) b = 5;
    const Lanes there = lanesAt(s + st.d * b);
    for (int32_t c = 0; c < 3; ++c)
      if (here.road(L - 1 + c) && !there.road(L - 1 + c)) add(4, c, -W(40));
  }
  // Row 11: road edges.
  {
    // Edge lanes can still be chosen when the others are worse, and opponents mind them less than
    // traffic. Beyond the edge the -1000 rules a lane out in practice.
    const Fixed a = opponent(car) ? -W(12) : -W(38);
    const Fixed shoulderL = wrapsub(here.leftExtent, wrapmul(here.nL, here.laneL()));
    const Fixed shoulderR = wrapsub(here.rightExtent, wrapmul(here.nR, here.laneR()));
    for (int32_t c = 0; c < 3; ++c) {
      const int32_t k = L - 1 + c;
      if (k < here.leftEdge() || k > here.rightEdge()) {
        add(11, c, -W(1000));
      } else if (here.edge(k)) {
        add(11, c, a);
        const Fixed shoulder = c == 0 ? shoulderL : (c == 2 ? shoulderR : (car->roadOffset >= 0 ? shoulderR : shoulderL));
        // A shoulder narrower than half the car would leave it hanging over the road's limit.
        if (shoulder < car->body.halfWidth) add(11, c, -W(100));
      }
    }
  }
  // Rows 0 to 3: slower cars ahead.
  if (oncoming(car)) findBlockersOncoming(car, st);
  else findBlockers(car, st);
  // In the first 150 of distance only the present speed is compared; the rows that use the wish
  // speed stay empty.
  const bool early = !oncoming(car) && dist(car) < 150;
  for (int32_t c = 0; c < 3; ++c) {
    const Fixed rs = car->roadSpeed, ts = car->aiTargetSpeed;
    // Both sides are multiplied by the direction, so less means slower in the direction of travel.
    // A lane allowing 20 for a car doing 30 that wants 35 costs 13 here and 7.5 in row 1.
    if (st.blocker[c] && st.d * int64_t(st.laneSpeed[c]) < st.d * int64_t(rs))
      add(0, c, fixmul(st.d * wrapsub(st.laneSpeed[c], rs), 0x14CCC));
    if (!early) add(1, c, fixmul(st.d * wrapsub(st.laneSpeed[c], ts), 0x8000));
    add(2, c, fixmul(st.d * wrapsub(st.cautious[c], rs), 0x8000));
    if (!early) add(3, c, fixmul(st.d * wrapsub(st.cautious[c], ts), 0x1999));
  }
  // Row 5: a finished racer drifts to the edge.
  if (car->status == 2) add(5, here.edge(L) ? 1 : (L <= 6 ? 0 : 2), W(150));
  const int32_t n = gNumCarObjs;
  // Row 13: opponents prefer a lane with nobody near ahead.
  if (opponent(car) && !AI_InStartZone(car, 0)) {
    bool taken[3] = {};
    for (int32_t i = 0; i < n; ++i) {
      const carObj* o = gCarObjs[i];
      if (!o || o == car || !o->body.active || smackable(o)) continue;
      const Fixed m = metresAhead(car, o, st.d);
      // From 4 m behind to 106 m ahead, so a car alongside also makes its lane count as taken.
      if (m < -W(4) || m > W(106)) continue;
      const uint32_t bits = laneBitsOf(o);
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t lane = L - 1 + c;
        if (lane >= 0 && lane <= 13 && (bits & (1u << lane))) taken[c] = true;
      }
    }
    for (int32_t c = 0; c < 3; ++c) AI_gScores[13][c] = taken[c] ? 0 : W(5);
  }
  // Row 7: smackable objects ahead, by how hard the car would hit them.
  for (int32_t i = 0; i < gNumSmackableCars && i < Cars_kMaxCars; ++i) {
    const carObj* o = gSmackableCars[i];
    if (!o || !o->body.active) continue;
    const int32_t g = st.d * AI_SliceDelta(sliceOf(o), s);
    // Looks as many slices ahead as the car's speed; on the own slice the measured distance
    // decides whether the object is in front.
    if (g < 0 || g > speedWhole || (g == 0 && int64_t(st.d) * AI_DistanceAhead(car, o) <= 0)) continue;
    const Fixed speed = fabs_(car->roadSpeed);
    const Fixed safe = wrapmul(g, 0x1B779);
    if (speed <= safe) continue;
    const int32_t lane = AI_LaneOfOffset(sliceOf(o), o->roadOffset) - (L - 1);
    // Costs half the speed above what the gap allows: at 40 with 10 slices to go, 17.2 is allowed
    // and the lane loses 11.4.
    if (lane >= 0 && lane < 3) add(7, lane, wrapneg(sar(wrapsub(speed, safe), 1)));
  }
  if (!car->body.pinned) {
    // Row 14: the track's speed line.
    if (opponent(car)) {
      // Aims 0.3 of the speed ahead in slices. A speed line of 0 means there is none here.
      const int32_t ahead = wholeTrunc(fixmul(fabs_(car->roadSpeed), 0x4CCC));
      const int32_t e = AI_SpeedLineAt(wrapSlice(s + st.d * ahead));
      if (e != 0) add(14, e < L ? 0 : (e == L ? 1 : 2), W(2));
    }
    // Traffic horns.
    if ((car->flags & Cars_kTraffic) && st.blocker[1] && (GameSetup_gData.SGGE & 0x400))
      Sfx_RequestHorn(car, 2, 32, 8);
    if (oncoming(car) && !cop(car) && GameSetup_gData.commMode != 1 && car->roadSpeed != 0 &&
        int64_t(trackDir()) * st.laneSpeed[1] >= -W(3)) {
      bool nearHuman = false;
      for (int32_t i = 0; i < gNumHumanCars && !nearHuman; ++i)
        nearHuman = gHumanCars[i] && groundDistance(car, gHumanCars[i]) <= W(200);
      // The draw is taken only with a human within 200; 10 of 256 values sound the horn, about one
      // step in 26.
      if (nearHuman && (draw() & 0xFF) <= 9) Sfx_RequestHorn(car, 2, 32, 8);
    }
  }
  // Row 12: opponents keep off a car right beside them.
  if (opponent(car)) {
    // Two and a half half-lengths, so only a car that overlaps or nearly does counts.
    const int64_t reach = int64_t(car->body.halfLength) * 5 / 2;
    for (int32_t i = 0; i < n; ++i) {
      const carObj* o = gCarObjs[i];
      if (!o || o == car || !o->body.active || smackable(o)) continue;
      const int32_t g = AI_SliceDelta(sliceOf(o), s);
      if (g < -2 || g > 2 || llabs_(AI_DistanceAhead(car, o)) >= reach) continue;
      if (o->aiLane == L - 1) add(12, 0, -W(5));
      else if (o->aiLane == L + 1) add(12, 2, -W(5));
    }
  }
  // Row 17: oncoming traffic meeting a fast car in its lane gets out of the
  // way to the track's driving side.
  if (oncoming(car) && st.blocker[1] && fabs_(st.blocker[1]->roadSpeed) > W(10)) {
    const int32_t side = AI_gTrackValues[AI_kDrivingSide];
    add(17, side == 1 ? 2 : (side == -1 ? 0 : 1), -W(30));
  }
  // Choose.
  Fixed sums[3] = {0, 0, 0};
  for (const auto& row : AI_gScores)
    for (int32_t c = 0; c < 3; ++c) sums[c] = wrapadd(sums[c], row[c]);
  // The sum of all rows decides. The column is moved from -1..1 to 0..2 so that it can index the
  // blockers.
  const int32_t col = AI_PickColumn(sums) + 1;
  const int32_t k = clampi(L - 1 + col, 0, 13);
  AI_gChosenLane = k;
  const Fixed hw = car->body.halfWidth;
  // Lateral target: beside a close blocker in the chosen lane when there is
  // room, else an edge lane puts the car's side on the lane boundary and a
  // road lane its middle.
  bool placed = false;
  if (const carObj* b = st.blocker[col]) {
    const int32_t g = st.d * AI_SliceDelta(sliceOf(b), s);
    if (g <= 5 && g >= -5 && !AI_InStartZone(car, 250)) {
      Fixed lo, hi;
      // The bounds of the chosen lane from the centre line. With 4 m lanes, lane 5 runs from -8 to
      // -4 and lane 8 from 4 to 8.
      if (k <= 6) {
        hi = wrapmul(k - 6, here.laneL());
        lo = wrapsub(hi, here.laneL());
      } else {
        lo = wrapmul(k - 7, here.laneR());
        hi = wrapadd(lo, here.laneR());
      }
      const Fixed bl = wrapsub(b->roadOffset, b->roadHalfWidth), br = wrapadd(b->roadOffset, b->roadHalfWidth);
      const Fixed roomL = wrapsub(bl, lo), roomR = wrapsub(hi, br);
      const Fixed need = fixmul(hw, 0x18000);
      // One side of the blocker must leave one and a half half-widths; the car then aims for the
      // middle of the wider gap. In lane 7 of 4 m, a blocker from 2.5 to 4 leaves 2.5 on the left,
      // and the target is 1.25.
      if (roomL >= need || roomR >= need) {
        car->dyn.laneTarget = roomL >= roomR ? Fixed((int64_t(lo) + bl) / 2) : Fixed((int64_t(br) + hi) / 2);
        placed = true;
      }
    }
  }
  if (!placed) {
    Fixed x;
    if (k == here.rightEdge() && k >= 7) x = wrapadd(wrapmul(k - 7, here.laneR()), hw);
    else if (k == here.leftEdge() && k <= 6) x = wrapsub(wrapmul(k - 6, here.laneL()), hw);
    else if (k >= 7) x = wrapadd(wrapmul(k - 7, here.laneR()), here.halfR());
    else x = wrapsub(wrapmul(k - 6, here.laneL()), here.halfL());
    // Keeps the whole body inside the road's extents; the middle may go no nearer than half a
    // width.
    x = fmin_(x, wrapsub(here.rightExtent, hw));
    x = fmax_(x, wrapsub(hw, here.leftExtent));
    // Next to a closed lane the car moves half its width away from it and drops its personal
    // offset. Otherwise the offset is mirrored for cars going the other way, so it keeps the same
    // sense for the driver.
    if (st.sideMarker != 0) x = st.sideMarker < 0 ? wrapadd(x, hw) : wrapsub(x, hw);
    else x = st.d > 0 ? wrapadd(x, car->aiLaneOffset) : wrapsub(x, car->aiLaneOffset);
    car->dyn.laneTarget = x;
  }
  // Speed limit from the lane.
  const carObj* same = st.blocker[1];
  const int32_t sameGap = same ? st.d * AI_SliceDelta(sliceOf(same), s) : 0;
  // The own lane's speed holds unless a lane change is sure to be quick enough.
  Fixed lim = st.laneSpeed[1];
  if (same && col != 1) {
    // Take the new lane's speed when the move ends before the blocker.
    const int64_t g = int64_t(sameGap) * W(4);
    const int64_t f = llabs_(int64_t(car->roadSpeed) - same->roadSpeed);
    const int64_t w = llabs_(int64_t(car->dyn.laneTarget) - car->roadOffset);
    const int64_t q = AI_LateralSpeed(car, 1, car->roadSpeed);
    // Compares the time to move across with the time to reach the blocker, plus a fifth, without
    // dividing. Moving 3 m at 2.5 with a closing speed of 10 and 20 m to go gives 36 against 50,
    // so the new lane's speed is taken.
    const int64_t lhs = ((w * f + 0x8000) >> 16) * 0x13333;
    if (lhs < q * g) lim = st.laneSpeed[col];
  }
  if (opponent(car) && same && col == 1) {
    // Staying behind at less than about two half-length sums, or one below speed 10, cuts the
    // limit to 0.8. With a sum of 4.5 at speed 30 the border is 9, so two slices, counted as 8 m,
    // are too close.
    const int64_t e = int64_t(car->body.halfLength) + same->body.halfLength;
    const int64_t byPace = e * (wholeTrunc(travelSpeed) / 10 + 1);
    if (int64_t(sameGap) * W(4) < (2 * e < byPace ? 2 * e : byPace)) {
      lim = fixmul(lim, 0xCCCC);
      if (!AI_InStartZone(car, 0) && int64_t(st.d) * (int64_t(car->aiTargetSpeed) - lim) > W(15))
        Sfx_RequestHorn(car, 1, 16, 5);
    }
  }
  // In the direction of travel, never backing away faster than 1.3.
  int64_t t = st.d * int64_t(car->aiTargetSpeed);
  // The lower of wish and limit is taken in the direction of travel, where a smaller number does
  // mean slower.
  const int64_t sl = st.d * int64_t(lim);
  if (sl < t) t = sl;
  if (t < -0x14CCC) t = -0x14CCC;
  // Pulling out from behind a slow car keeps some pace.
  if (same && col != 1 && int64_t(st.d) * same->roadSpeed < W(10) && t < W(4)) t = W(4);
  // Back to the sign along the slice order, as the driving code expects it from AI_TargetSpeed
  // too.
  car->aiTargetSpeed = Fixed(st.d * t);
}
