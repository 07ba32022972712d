// Computer drivers: the race set-up of the AI (per-track values, the race
// factors of trafcfg.dat, the car AI data entries, personalities by grid
// slot), the target speed of every computer-driven car, and the lane choice
// that turns into a lateral target on the road.
//
// Every random choice comes from the AI generator (AI_Random), one
// step per use in a fixed order, so that linked machines stay in step.
// Nothing here uses floating point.
#pragma once

#include <cstdint>

#include "lib/sys/fixmath.h"

struct carObj;
struct UdffHandle;
struct Personality;

constexpr int32_t AI_kTrackRows = 9;      // track numbers with table rows
constexpr int32_t AI_kTrackValues = 7;
constexpr int32_t AI_kInvEntries = 80;
constexpr int32_t AI_kPersonalityValues = 56;
constexpr int32_t AI_kPersonalities = 14;  // numbers with skill-table rows
constexpr int32_t AI_kLanes = 14;
constexpr int32_t AI_kTrafcfgSize = 452;
constexpr int32_t AI_kCurveSize = 112;

// Track values (columns of AI_TrackRow).
enum : int32_t {
  AI_kMaxTraffic = 0,
  AI_kMaxParkTicks = 1,
  AI_kOneWay = 2,
  AI_kDrivingSide = 3,
  AI_kSimFactor = 4,
  AI_kArcadeFactor = 5,
  AI_kFactorStart = 6,
};

// ---- Race-wide state ------------------------------------------------------------

struct AI_TrafficConfig {
  Fixed speedScales[4];
  Fixed baseSpeed;  // m/s
  Fixed laneOffsets[4];
  Fixed factors[3][12][2];  // by RACETYPE: base, laps 2/4/other, style, skill, traffic, opponents
  int32_t lookSlices;
  int32_t aimMin;
  Fixed aimMax[2], aimPerSpeed[2];  // simulation, arcade
  Fixed slideThreshold;
  Fixed steerA[11], steerB[11];
  Fixed r0, invR0, r1, invR1;
};
extern AI_TrafficConfig AI_gTrafcfg;

extern Fixed AI_TrackRow[AI_kTrackRows][AI_kTrackValues];
extern Fixed AI_gTrackValues[AI_kTrackValues];  // the race's track row
extern Fixed AI_InvTable[AI_kInvEntries];
extern uint32_t AI_LaneBits[16];
extern carObj* AI_RefCar;
extern int32_t AI_ParkedCount;
extern int32_t AI_gSkillOn;  // 0 in a knock-out race
extern int32_t AI_gPersonalityNumber[16];
extern const Personality* AI_gPersonality[16];

// Built-in tables.
extern const Fixed AI_SkillFactor[AI_kPersonalities][2];
extern const Fixed AI_TrackSkillFactor[AI_kTrackRows][2];
extern const int32_t AI_PhaseIn[3][4];
extern const Fixed AI_TypeAccelScale[15][2];

// ---- Race set-up ------------------------------------------------------------------

// Range checks of the set-up values the AI indexes by: track 0..255,
// counts, RACETYPE, SKILL. 0 when usable, else a reason.
const char* AI_CheckSetup();
void AI_InitRace();
void AI_LoadRaceData();
// Parses trafcfg.dat from a reader (at least 452 bytes) and forms the race
// factors from the set-up.
void AI_ReadTrafficConfig(UdffHandle* reader);
void AI_ComputeRaceFactors();
int32_t AI_PersonalityRow();
void AI_ResetRace();
void AI_ClearParkedCount();
void AI_ReadCarData(carObj* car, UdffHandle* reader);
void AI_ResetCar(carObj* car);
void AI_FreeRaceData();
void AI_ShutdownRace();
int32_t AI_TrackOneWay();
int32_t AI_TrafficEnabled();
// Personality value i of the car's record; 0 without one.
int32_t AI_PersonalValue(const carObj* car, int32_t i);

// ---- Update ticks ------------------------------------------------------------------------

// The speed and lane steps of a car run on its update ticks only: row 0 of
// the rate table at the car's level-of-detail distance, staggered by its
// index (every 4th 32 Hz pass near, every 8th far). 1 on an update tick,
// and the level's ticks per update (32 Hz ticks) are kept for the lane step.
int AI_ControlTick(const carObj* car);
// Ticks per update of the last update tick (4 until the first).
extern int32_t AI_gControlTicks;

// ---- Target speed ---------------------------------------------------------------------

void AI_SpeedStep(carObj* car);
void AI_TargetSpeed(carObj* car);
Fixed AI_OpponentTargetSpeed(carObj* car);
Fixed AI_ScaleTrafficSpeed(const carObj* car, Fixed x);
Fixed AI_OncomingSpeed(Fixed leaderSpeed);
int32_t AI_HornActive(carObj* car);
Fixed AI_FollowHornTarget(carObj* car, Fixed computed);
void AI_PickLaneOffset(carObj* car);
void AI_MaybeChangeOffset(carObj* car);
// The heading change ahead of each car, from its last lane step.
extern int32_t AI_gHeadingAhead[16];

// ---- Lanes and steering target --------------------------------------------------------------

int32_t AI_LaneOfOffset(int32_t slice, Fixed x);
int32_t AI_LaneOpen(int32_t slice, int32_t lane);
int32_t AI_SliceDelta(int32_t a, int32_t b);
Fixed AI_DistanceAhead(const carObj* a, const carObj* b);
void AI_UpdateLaneOccupancy(carObj* car);
void AI_UpdateReferenceCar();
int32_t AI_InStartZone(const carObj* car, int32_t extra);
Fixed AI_LateralSpeed(const carObj* car, int32_t sign, Fixed speed);
// Chooses among the three candidates by the column sums (left, stay, right):
// -1, 0 or +1.
int32_t AI_PickColumn(const Fixed sums[3]);
void AI_DriveStep(carObj* car);

// The last lane step's score table (18 rows: left, stay, right) and choice,
// kept for the tests and the debug display.
extern Fixed AI_gScores[18][3];
extern int32_t AI_gChosenLane;
