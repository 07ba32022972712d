// Cars: every race car and every smackable object of a race is one carObj.
// This module reads the car archive (handling tuning, spec and AI
// data entries, car art), creates the objects, files them into the role
// lists, installs and schedules their per-car tasks, and owns the car-level
// work of each tick: road-relative values, laps and race order, the control
// tasks, putting a car back on the track, and the effects task (crashes,
// skids, particles, sound events, body wobble).
//
// The rigid body is the first member of every carObj, so a car's address is
// its body's address (Newton_Car, Newton_Body). Everything runs on the main
// thread inside the race tick.
#pragma once

#include <cstdint>

#include "game/common/carspecs.h"
#include "game/common/newton.h"
#include "game/common/physics.h"
#include "game/common/schedule.h"
#include "lib/sys/fixmath.h"

struct GameSetupCar;
struct UdffHandle;

constexpr int32_t Cars_kMaxCars = 16;
constexpr int32_t Cars_kCarTypes = 57;   // rows of the car-id table
constexpr int32_t Cars_kArtTypes = 56;   // entries of the art cache
constexpr int32_t Cars_kSimTuneValues = 29;
constexpr int32_t Cars_kSimTuneSize = 2 * Cars_kSimTuneValues * 4;  // 232 bytes
constexpr int32_t Cars_kAIDataSize = 524;
constexpr int32_t Cars_kMaxEvents = 8;
constexpr int32_t Cars_kLapSlots = 8;
constexpr int32_t Cars_kHoldTicks = 48;  // after a put-back or a reset

// Role bits of carObj::flags.
enum : uint8_t {
  Cars_kRacer = 0x01,
  Cars_kAIDriven = 0x02,
  Cars_kHuman = 0x04,
  Cars_kOpponent = 0x08,
  Cars_kTraffic = 0x10,
  Cars_kCop = 0x20,
  Cars_kSmackable = 0x40,
};

// carClass bits of a type record.
enum : int32_t {
  Cars_kClassHuman = 0x01,
  Cars_kClassOpponent = 0x02,
  Cars_kClassTraffic = 0x04,
  Cars_kClassCop = 0x08,
  Cars_kClassSmackable = 0x10,
};

// Task slots, in the car's slot order.
enum : int32_t {
  Cars_kTaskRoadFrame,
  Cars_kTaskReplay,  // called by the human controls task, not scheduled
  Cars_kTaskControls,
  Cars_kTaskProgress,
  Cars_kTaskDynamics,
  Cars_kTaskGround,
  Cars_kTaskMove,
  Cars_kTaskRotation,
  Cars_kTaskCollisions,
  Cars_kTaskEffects,
  Cars_kTaskSlots
};

// Effect event kinds.
enum : int32_t {
  Cars_kEventCrash = 1,
  Cars_kEventFrontSkid = 2,
  Cars_kEventFrontSkidStop = 3,
  Cars_kEventRearSkid = 4,  // also the surface sound of a car on its side
  Cars_kEventRearSkidStop = 5,
};

// Effect flags.
enum : uint32_t {
  Cars_kFrontSkidSound = 0x01,
  Cars_kRearSkidSound = 0x02,
  Cars_kSurfaceSound = 0x04,
};

struct carObj {
  RigidBody body;  // first: Newton_ functions take the car's address
  char carId[12];
  int32_t carIndex;    // position in gCarObjs
  int32_t humanIndex;  // position in gHumanCars, -1 other cars
  int32_t sliceOrder;  // position in gCarsBySlice
  uint8_t flags;       // Cars_k* role bits
  int32_t lapsDone;    // start-line crossings counted forward
  int32_t lapsOwed;    // reverse crossings not yet made good
  Fixed roadHalfWidth;  // half extent of the body across the road
  Fixed catchUp;        // 1.0 unless the standings set it
  // The car's set-up entry, or a smackable record shaped like its head.
  GameSetupCar* typeRecord;
  // Standings.
  int32_t progress;
  int32_t progressTick;
  int32_t lastSlice;
  int32_t lap;
  int32_t lapStartTick;
  int32_t lapTimes[Cars_kLapSlots];
  Fixed lapTopSpeed[Cars_kLapSlots];
  int32_t position;  // 1-based, 0 not in the table
  int32_t status;    // 0 racing, 1 retired, 2 finished
  int32_t wrongWayCount;
  int32_t crashCount;
  CarDynamics dyn;  // controls, drivetrain and handling state
  // Skid trails: open trails and each wheel's last point (FL, FR, RL, RR).
  int32_t skidTrails;
  FixVec skidPoints[4];
  uint32_t effectFlags;
  ScheduleFn tasks[Cars_kTaskSlots];
  // AI block.
  Fixed aiTargetSpeed;
  Fixed roadSpeed;  // velocity . road-frame forward
  Fixed aiGroundSpeed;
  Fixed aiLaneOffset;
  uint8_t aiState;  // 0x10 parked
  uint8_t aiDir;    // 0x08 ahead of its leader, 0x10 oncoming
  Fixed roadOffset;  // sideways offset from the slice
  carObj* aiLeader;
  int32_t aiShiftTime;
  int32_t aiShiftDelay;
  int32_t aiRedline;
  int32_t aiHonkCount;
  int32_t aiParkTimer;
  Fixed aiSpeedScale;
  Fixed aiLateralRate;
  Fixed aiGearSpeeds[7];
  Fixed aiGearSlopes[7];
  int16_t aiAccelCurve[112];
  int32_t aiRelocations;
  int32_t aiTurnSlowHi;
  int32_t aiTurnSlowLo;
  Fixed aiTurnSlowScale;
  int32_t aiLaneHold;
  int32_t aiLane;
  FixVec aiAimVector;
  int32_t aiHeadingError;
  int32_t aiReverseTime;
  int32_t aiReverseMode;
  int32_t aiReverseStart;
  int32_t aiHeading;
  int32_t aiAimHeading;
  Fixed aiLookSideSpeed;
  int32_t aiHornTimer;
  int32_t aiHornCount;
  carObj* aiHornTarget;
  Fixed aiSmoothX;
  int32_t aiOffLaneTime;
  Fixed aiForceLimit;
  Fixed aiTorqueLimit;
  Fixed aiSpeedFactor;
  Fixed aiDrag;
  Fixed aiSpeedMul;
  int32_t aiOffsetChance;
  // Crash cycle and visual effects.
  int32_t crashTimer;  // ticks until a crashed car is re-placed (0 none)
  // Body wobble: amplitude and timer of the first motion, then the second.
  int32_t wobbleAmp1, wobbleTimer1, wobbleAmp2, wobbleTimer2;
  int32_t crashFlag;  // 1 while crash dust is emitted
  int32_t eventCount;
  int32_t events[Cars_kMaxEvents][6];
  // Visual body motion: roll and pitch for the renderer, their smoothed
  // inputs (forward and side force) and the last jitter.
  int32_t bodyRoll, bodyPitch;
  Fixed bodyForward, bodySide;
  int32_t bodyJitter;
  int32_t bodyMotionScale;  // per car type, 0 above type 14
  Fixed suspensionFactor;
};

// ---- Role lists and tables -----------------------------------------------------

extern carObj* gCarObjs[Cars_kMaxCars];
extern carObj* gCarsBySlice[Cars_kMaxCars];
extern carObj* gCarsByDistance[Cars_kMaxCars];
extern carObj* gHumanCars[Cars_kMaxCars];
extern carObj* gRacerCars[Cars_kMaxCars];
extern carObj* gAICars[Cars_kMaxCars];
extern carObj* gOpponentCars[Cars_kMaxCars];
extern carObj* gTrafficCars[Cars_kMaxCars];
extern carObj* gCopCars[Cars_kMaxCars];
extern carObj* gSmackableCars[Cars_kMaxCars];
extern int32_t gNumCarObjs;  // also the count of gCarsBySlice and gCarsByDistance
extern int32_t gNumHumanCars;
extern int32_t gNumRacerCars;
extern int32_t gNumAICars;
extern int32_t gNumOpponentCars;
extern int32_t gNumTrafficCars;
extern int32_t gNumCopCars;
extern int32_t gNumSmackableCars;

// The car-id table, 57 rows.
extern const char Cars_kCarIds[Cars_kCarTypes][8];
// The id of a car type; "" outside the table (for GameSetup_gCarId).
const char* Cars_CarIdOf(int32_t carType);
// Per-car art and the per-type art cache (shape files; null none).
extern void* Cars_gCarArt[Cars_kMaxCars];
extern void* Cars_gArtCache[Cars_kArtTypes];

// SimTune: set 0 simulation, set 1 arcade.
extern int32_t Cars_gSimTune[2][Cars_kSimTuneValues];
// The set the race's STYLE selects (0 simulation, any other value arcade).
int32_t Cars_StyleSet();
// SimTune value i (0..28) of that set.
int32_t Cars_SimTune(int32_t i);

// ---- Car archive and creation -------------------------------------------------------

// The archive image ("%scardata.viv" in the car data folder); null when not
// loaded.
extern void* Cars_gCarData;
// Loads and keeps the archive; a missing or unreadable archive is fatal.
void Cars_OpenCarData();
void Cars_FreeCarData();
// Uses the given image instead of loading one (tests, tools); the car
// module does not free it.
void Cars_UseCarData(const void* image, int32_t size);

// A reader over the named entry ("%s.dat" from stem), bounded by the
// entry's size; null when the archive has no such entry. required > 0
// demands at least that many bytes (a shorter entry is fatal, with the
// entry's name).
UdffHandle* Cars_OpenEntry(const char* stem, int32_t required);

// The data of the entry of that whole name within the archive, its size in
// *size; null (size 0) when the archive has no such entry. The name of the
// archive for reports.
const uint8_t* Cars_FindEntry(const char* name, int32_t* size);
const char* Cars_ArchiveName();

// The entry stems a set-up car reads: its AI driving data and its
// spec (types 0..14 by id; "STRD"; "pcala", "pjagr", "ptr%02d").
void Cars_AIDataStem(int32_t carType, char* out, int32_t size);
void Cars_SpecStem(int32_t carType, int32_t sgge, char* out, int32_t size);

void Cars_LoadArt();  // the art is freed with the cars (Cars_DeleteAll)
void Cars_ReadSimTune();
// Creates every car and object of the set-up. A set-up with more than 16
// cars and objects, a car type outside the table or a class without a role
// is refused with a report.
void Cars_CreateAll();
void Cars_LoadCarData(carObj* car, int32_t i);
void Cars_DeleteAll();
void Cars_ResetAll();
// Every car still racing is marked finished (the players agreed over the
// link to quit the race).
void Cars_MarkAllFinished();
void Cars_ResetCar(carObj* car, int32_t i);

// ---- Role lists -------------------------------------------------------------------

void Cars_ClearRoleCounts();
void Cars_Register(carObj* car);
int32_t Cars_CarType(const carObj* car);
int32_t Cars_CarClass(const carObj* car);

// ---- Per tick ---------------------------------------------------------------------

// Sc32, priority 8 (registered by the race).
void Cars_UpdateAll(void* unused);
Fixed Cars_LateralExtent(const carObj* car);
void Cars_SortRaceOrder();
void Cars_CountLaps(carObj* car);
int32_t Cars_RaceDistance(const carObj* car);
void Cars_GridPosition(carObj* car, int32_t* slice, FixVec* offset);

void Cars_HumanControls(carObj* car);
// The schedule forms (argument: the car) of the car module's own tasks.
void Cars_HumanControlsTask(void* car);
// The replay hook of human cars: leaves the car's frame of the tick in
// Input_CurrentFrame (Replay_CarTask of the car's player).
void Cars_ReplayTask(void* car);
void Cars_AIControlsTask(void* car);
void Cars_EffectsTaskFn(void* car);
void Cars_AIControls(carObj* car);
void Cars_PutBackOnTrack(carObj* car);
void Cars_ReplaceAfterCrash(carObj* car, int32_t forced);
void Cars_ResetMotion(carObj* car);

void Cars_EffectsTask(carObj* car);
void Cars_BodyDamping(carObj* car);
void Cars_SurfaceSlide(carObj* car);
void Cars_RearDust(carObj* car);
void Cars_CrashTask(carObj* car);
void Cars_StartCrashTimer(carObj* car);
void Cars_StartWobble(carObj* car);
void Cars_WheelEffects(carObj* car);
void Cars_SkidEffects(carObj* car);
void Cars_SkidPair(carObj* car, int32_t pair, const FixVec& left, const FixVec& right, int32_t surface);
void Cars_BodyMotion(carObj* car);
Fixed Cars_SuspensionFactor(const carObj* car);
// Records an effect event (kind and five values); the ninth and later of a
// tick are dropped.
void Cars_AddEvent(carObj* car, int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);

// ---- Helpers for the dynamics and the dashboard ----------------------------------------

void Cars_GetRevLimits(const carObj* car, int32_t* out1, int32_t* out2);
void Cars_GetDashValues(const carObj* car, int32_t* rpm, int32_t* gear, Fixed* speed, int32_t* steer,
                        Fixed* forward, Fixed* side);
void Cars_SlopeAid(carObj* car, int32_t reduced);
void Cars_WallAhead(carObj* car, FixVec* normal);
int32_t Cars_DebugTrace(int32_t value, ...);
// The slope pull's dead zone of the arcade style (0.1).
constexpr Fixed Cars_kSlopeDeadZone = 6553;

// What the force feedback reads of a car (its host's readCar).
struct ForceFb_CarState;
void Cars_ForceFbState(const carObj* car, ForceFb_CarState* out);

// Clears gWallLaunch (race set-up and the derived specs).
void Cars_ClearWallLaunch();

// The task slot functions of the car's role (as Cars_LoadCarData installs
// them; exposed for the tests of the schedules).
void Cars_InstallTasks(carObj* car);
// Adds the car's tasks to the two schedules in the stated order.
void Cars_ScheduleTasks(carObj* car, Schedule* sc32, Schedule* sc64);
void Cars_UnscheduleTasks(carObj* car, Schedule* sc32, Schedule* sc64);

// The visual effects' own generator (wobble signs and timers): never the
// simulation's.
int32_t Cars_VisualRandom();
void Cars_SeedVisualRandom(uint32_t seed);
