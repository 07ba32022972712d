/*
 * Builds the cars of a race from the set-up records and the car archive, sorts them into role
 * lists, and runs their per-tick control, lap, crash and effects work. Cars_CreateAll registers
 * each car first, then loads its data and puts its task table on the two race schedules;
 * Cars_DeleteAll undoes this. The archive must be open before creation, because the tuning values
 * and each car's entries come from it. During the race the scheduled tasks change one car at a
 * time, while Cars_UpdateAll refreshes road values, laps and the two order tables. Most steps talk
 * through fields of the car: impact starts the crash timer, the timer leads to a replacement on
 * the road, and effects leave events in a short list.
 */
#include "game/common/cars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/pc/forcefb.h"
#include "game/braxel/carpaint.h"
#include "game/braxel/carrender.h"
#include "game/braxel/skidmark.h"
#include "game/common/ai.h"
#include "game/common/aidrive.h"
#include "game/common/arcade.h"
#include "game/common/bworld.h"
#include "game/common/collide.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "game/common/simmath.h"
#include "game/common/simmodel.h"
#include "game/common/simqueue.h"
#include "game/common/smack.h"
#include "game/common/standings.h"
#include "game/common/tracker.h"
#include "include/compat.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/bigfile.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/fvec.h"
#include "lib/sys/mem.h"
#include "lib/sys/udff.h"

// ---- Tables and state -----------------------------------------------------------------

carObj* gCarObjs[Cars_kMaxCars];
// Holds the same cars as gCarObjs, reordered by Cars_SortRaceOrder so that they run in the driving
// direction; an index here is a car's sliceOrder, not its carIndex.
carObj* gCarsBySlice[Cars_kMaxCars];
// Ascending by race distance, so the car that has covered the most is the last entry.
carObj* gCarsByDistance[Cars_kMaxCars];
carObj* gHumanCars[Cars_kMaxCars];
carObj* gRacerCars[Cars_kMaxCars];
carObj* gAICars[Cars_kMaxCars];
carObj* gOpponentCars[Cars_kMaxCars];
carObj* gTrafficCars[Cars_kMaxCars];
carObj* gCopCars[Cars_kMaxCars];
carObj* gSmackableCars[Cars_kMaxCars];
int32_t gNumCarObjs;
int32_t gNumHumanCars;
int32_t gNumRacerCars;
int32_t gNumAICars;
int32_t gNumOpponentCars;
int32_t gNumTrafficCars;
int32_t gNumCopCars;
int32_t gNumSmackableCars;

// Indexed by car type. An id has at most seven characters, so each row keeps its terminator;
// "BADCAR!" fills its eight bytes exactly. File and entry names are made from these, so the order
// must match the type numbers.
const char Cars_kCarIds[Cars_kCarTypes][8] = {
    "MCF1", "FF50", "F355", "GT90", "IDGO", "MACH", "JAGR", "LGT1", "ESPR", "NAZC", "CALA", "ISDE",
    "CHEV", "DAYT", "FUTR", "CITR", "OPP",  "TRAF", "CITR", "COMC", "SBUS", "SEMI", "VANA", "QUAT",
    "VOLW", "YJ",   "MERC", "VWFB", "MIAT", "BUG",  "LAND", "ARMY", "BMW5", "SNOW", "mono", "limo",
    "MIAT", "SBUS", "SBUS", "SBUS", "CRAT", "CART", "OUTH", "TREX", "WAGO", "SOU1", "SOU2", "SOU3",
    "LOG",  "BOX",  "BEER", "RUIN", "SM47", "SM48", "SM49", "SM50", "BADCAR!"};

// Indexed by carIndex. These pointers are borrowed from Cars_gArtCache, and several cars of one
// type share one block, so nothing may be freed through this table.
void* Cars_gCarArt[Cars_kMaxCars];
// Indexed by car type; owns the loaded art, which Cars_DeleteAll frees once per type.
void* Cars_gArtCache[Cars_kArtTypes];
// Row 0 serves STYLE 0 and row 1 any other style.
int32_t Cars_gSimTune[2][Cars_kSimTuneValues];
void* Cars_gCarData;

namespace {

using namespace simmath;

constexpr Fixed kOne = kFixOne;
const char kModule[] = "game\\common\\cars";

// The archive as a bounded view; owned when loaded here.
BigFile gArchive;
// True when gArchive was loaded by Cars_OpenCarData; an image handed to Cars_UseCarData belongs to
// the caller and is not freed here.
bool gArchiveOwned = false;
char gArchiveName[260] = "";  // named in every message about its entries

// Body-motion scale and suspension cap of the race-car types 0..14.
struct TypeMotion {
  // A plain integer multiplier for body roll and pitch, not a Fixed.
  int32_t scale;
  Fixed cap;
};
// Indexed by car type. Type 0 has scale 39 and cap 0x9999, about 0.6; Cars_ResetCar takes the
// scale down to about 25 when STYLE is 0.
constexpr TypeMotion kTypeMotion[15] = {
    {39, 0x9999}, {32, 0xB333}, {32, 0xB333}, {32, 0xB333}, {26, 0x10000}, {32, 0xB333}, {45, 0x3333}, {26, 0xC000},
    {45, 0x1999}, {32, 0xB333}, {32, 0xB333}, {45, 0x9999}, {65, 0xCCCC}, {65, 0xCCCC}, {32, 0x3333}};

// The body-wobble waveform.
constexpr int8_t kWobble[43] = {0,   0,   -3,  -6,  -8,  -9,  -8,  -6,  -3,  0,  7,  12, 16, 18, 19,
                                18,  16,  12,  7,   0,   -8,  -12, -18, -20, -21, -20, -18, -15, -11, -6,
                                0,   8,   16,  24,  32,  42,  54,  0,   1,   0,  0,  0,  1};

// The bodies' extents (the render model keeps its own size apart).
constexpr Fixed kCarHalfWidth = 0xE666;     // 0.9
constexpr Fixed kCarHalfHeight = 0x9999;    // 0.6
constexpr Fixed kCarHalfLength = 0x21999;   // 2.1
constexpr Fixed kObjectHalfExtent = 0x8000; // 0.5

// Belongs to Cars_VisualRandom alone, so draws made for looks don't disturb any other generator.
uint32_t gVisualSeed = 1;

// Local (row components) to world axes.
FixVec toworld(const FixMatrix& f, const FixVec& l) {
  return add(add(scale(row(f, 0), l.x), scale(row(f, 1), l.y)), scale(row(f, 2), l.z));
}
// The inverse of toworld as long as the matrix rows are unit length and at right angles: each
// component is the dot product with one body axis.
FixVec tolocal(const FixMatrix& f, const FixVec& w) {
  return FixVec{Physics_Dot(w, row(f, 0)), Physics_Dot(w, row(f, 1)), Physics_Dot(w, row(f, 2))};
}

bool arcade() { return Cars_StyleSet() != 0; }
bool backward() { return GameSetup_gData.BACKWARD != 0; }

// Null without a track, so callers must test the result. The index is wrapped first, which lets
// them pass a slice past either end of the lap.
const TrackSlice* sliceat(int32_t s) {
  if (!gTrackSlices || gNumTrackSlices <= 0) return nullptr;
  return &gTrackSlices[BW_WrapSlice(s)];
}

// Paved width of one side in Fixed metres (lane widths are in half metres).
Fixed sidewidth(const TrackSlice* t, bool right) {
  if (!t) return 0;
  // One byte packs both lane counts: right in the low four bits, left in the high four.
  const int32_t lanes = right ? (t->lanes & 0x0F) : (t->lanes >> 4);
  const int32_t width = right ? t->rightLaneWidth : t->leftLaneWidth;
  // Two lanes of width 8 give 2 * 8 * 0x8000 = 0x80000, which is 8.0 metres.
  return Fixed(lanes * width * (kOne / 2));
}

int32_t smallrandom() { return Cars_VisualRandom(); }

// Passes exactly two strings, so every format given here needs two %s; callers with one name pass
// "" for the other. Callers also clean up and return afterwards, since the report can come back to
// them.
void fatal(const char* format, const char* a, const char* b) {
  abortfile = kModule;
  abortline = __LINE__;
  abortmessage(format, a, b);
}

// The archive lacks stem.dat.
void missingentry(const char* stem) {
  char text[400];
  std::snprintf(text, sizeof text, "Car data: %s has no entry %s.dat", gArchiveName, stem);
  fatal("%s%s", text, "");
}

// Shared by loading and resetting. lapsDone and lapsOwed aren't touched here; Cars_ResetCar sets
// them, because their start values depend on the driving direction.
void clearLapBlock(carObj* car) {
  car->progress = 0;
  car->progressTick = 0;
  car->lastSlice = 0;
  car->lap = 0;
  // The first lap starts at the countdown's length rather than at tick 0, so waiting on the grid
  // isn't part of the lap.
  car->lapStartTick = Race_kCountdownTicks;
  std::memset(car->lapTimes, 0, sizeof car->lapTimes);
  std::memset(car->lapTopSpeed, 0, sizeof car->lapTopSpeed);
  car->position = 0;
  car->status = 0;
  car->catchUp = kOne;
}

// Wipes by address from aiTargetSpeed up to and including aiOffsetChance. It relies on the field
// order in carObj: a field declared between the two is cleared too, and one moved outside is not.
void clearAIBlock(carObj* car) {
  char* const aiBegin = reinterpret_cast<char*>(&car->aiTargetSpeed);
  char* const aiEnd = reinterpret_cast<char*>(&car->aiOffsetChance + 1);
  std::memset(aiBegin, 0, size_t(aiEnd - aiBegin));
  car->dyn.laneTarget = 0;
}

// Places the car at the lateral offset x of the slice, then walks it by
// step while the spot is no usable road; after limit placements it goes on
// the centre line.
void placeWalking(carObj* car, int32_t slice, Fixed x, Fixed step, int32_t limit) {
  RigidBody* body = &car->body;
  // Judges the spot by what the last placement left in the body, so it has meaning only after a
  // Newton_PlaceOnSlice call.
  auto bad = [&] {
    return body->surface == 0 || body->surface == 14 || (body->roadAttr & 0x80) || !body->tracker.polygon;
  };
  Newton_PlaceOnSlice(body, slice, FixVec{x, 0, 0}, GameSetup_gData.BACKWARD);
  // The first placement counts towards the limit: with limit 21 and a step of 1.0 the car tries x
  // up to x + 20.0.
  int32_t placements = 1;
  while (bad() && placements < limit) {
    x = wrapadd(x, step);
    Newton_PlaceOnSlice(body, slice, FixVec{x, 0, 0}, GameSetup_gData.BACKWARD);
    ++placements;
  }
  // The centre line is the last resort and isn't tested again.
  if (bad()) Newton_PlaceOnSlice(body, slice, FixVec{0, 0, 0}, GameSetup_gData.BACKWARD);
}

// Aims at the middle of the whole paved width and walks towards the wider side. With 8.0 paved on
// the right and 4.0 on the left it starts at x = 2.0 and steps right by 1.0.
void placeMidLanes(carObj* car, int32_t slice) {
  const TrackSlice* t = sliceat(slice);
  const Fixed r = sidewidth(t, true), l = sidewidth(t, false);
  const Fixed x = wrapdiv(wrapsub(r, l), 2);
  placeWalking(car, slice, x, r >= l ? kOne : -kOne, 21);
}

// Enclosed slices get half the height, which keeps the raised car lower under whatever covers the
// road.
Fixed dropHeight(int32_t slice) {
  const int32_t h = Cars_SimTune(11);
  return BW_SliceEnclosed(BW_WrapSlice(slice)) ? wrapdiv(h, 2) : h;
}

carObj* carof(void* a) { return static_cast<carObj*>(a); }

}  // namespace

void Cars_HumanControlsTask(void* car) { Cars_HumanControls(carof(car)); }
void Cars_AIControlsTask(void* car) { Cars_AIControls(carof(car)); }
void Cars_EffectsTaskFn(void* car) { Cars_EffectsTask(carof(car)); }

// The replay works by human index, not car index, so this suits human cars; Cars_InstallTasks
// clears the slot for the other kinds.
void Cars_ReplayTask(void* car) { Replay_CarTask(carof(car)->humanIndex); }

const char* Cars_CarIdOf(int32_t type) { return type >= 0 && type < Cars_kCarTypes ? Cars_kCarIds[type] : ""; }

// Copies the values out, so the snapshot doesn't follow the car afterwards. forwardDotSlice is
// near 1.0 when the car faces along its slice, near -1.0 when it faces back, and 0 without a
// track.
void Cars_ForceFbState(const carObj* car, ForceFb_CarState* out) {
  const RigidBody& b = car->body;
  out->carIndex = car->carIndex;
  out->type = Cars_CarType(car);
  out->halfWidth = b.halfWidth;
  out->speed = car->dyn.speed;
  out->aiGroundSpeed = car->aiGroundSpeed;
  out->frontSkid = car->dyn.frontSkid;
  out->clearance = b.clearance;
  out->airTicks = b.airTicks;
  out->surface = b.surface;
  out->gear = car->dyn.gear;
  out->rpm = car->dyn.rpm;
  out->roll = car->bodyRoll;
  out->pitch = car->bodyPitch;
  out->position = b.position;
  out->contactPoint = b.contactPoint;
  out->forwardDotSlice = gNumTrackSlices > 0 ? Physics_Dot(row(b.orientation, 2), Newton_SliceForward(b.tracker.slice)) : 0;
}

// ---- SimTune -----------------------------------------------------------------------

int32_t Cars_StyleSet() { return GameSetup_gData.STYLE != 0 ? 1 : 0; }

// The style is read on each call, so a change of STYLE takes effect without reading the tables
// again. An index outside the table gives 0, which callers cannot tell from a stored 0.
int32_t Cars_SimTune(int32_t i) {
  if (i < 0 || i >= Cars_kSimTuneValues) return 0;
  return Cars_gSimTune[Cars_StyleSet()][i];
}

// Values are read one after another, the whole set for STYLE 0 and then the other, so the loops
// must stay nested this way round.
void Cars_ReadSimTune() {
  UdffHandle* r = Cars_OpenEntry("SimTune", Cars_kSimTuneSize);
  if (!r) {
    missingentry("SimTune");
    return;
  }
  for (int32_t set = 0; set < 2; ++set)
    for (int32_t i = 0; i < Cars_kSimTuneValues; ++i) Cars_gSimTune[set][i] = Udff_ReadInt(r);
  Udff_Close(r);
}

// ---- Archive -------------------------------------------------------------------------

void Cars_OpenCarData() {
  // An archive already in place is kept, including one supplied through Cars_UseCarData.
  if (Cars_gCarData) return;
  char name[260];
  std::snprintf(name, sizeof name, "%scardata.viv", PathTable[3] ? PathTable[3] : "");
  void* image = loadfile(name, 0);
  if (!image) {
    fatal("Car data: cannot load %s%s", name, "");
    return;
  }
  BigFile view = bigfileofblock(image);
  if (typeofbigfile(view) == BIG_NONE) {
    freemem(image);
    fatal("Car data: %s%s is not an archive", name, "");
    return;
  }
  // The shared state is set after both checks have passed, so a failed load leaves no archive open
  // and a later call can try again.
  Cars_gCarData = image;
  gArchive = view;
  gArchiveOwned = true;
  std::snprintf(gArchiveName, sizeof gArchiveName, "%s", name);
}

// Drops the previous archive, then looks into the caller's memory without copying it. The caller
// must keep that memory alive until Cars_FreeCarData or the next call of this function. A negative
// size counts as 0.
void Cars_UseCarData(const void* image, int32_t size) {
  Cars_FreeCarData();
  gArchive = bigfileview(image, size < 0 ? 0 : size_t(size));
  Cars_gCarData = const_cast<void*>(image);
  gArchiveOwned = false;
  std::snprintf(gArchiveName, sizeof gArchiveName, "%s", "the car archive in memory");
}

// May be called with nothing open. Pointers from Cars_FindEntry lead into the image, so none may
// be used after an owned image is freed. The name is left standing for later messages.
void Cars_FreeCarData() {
  if (Cars_gCarData && gArchiveOwned) freemem(Cars_gCarData);
  Cars_gCarData = nullptr;
  gArchive = BigFile{};
  gArchiveOwned = false;
}

// A missing entry gives null without a message, so the caller decides whether it matters; an entry
// shorter than required is reported here. A longer one is accepted. The caller closes the reader
// with Udff_Close.
UdffHandle* Cars_OpenEntry(const char* stem, int32_t required) {
  char name[64];
  std::snprintf(name, sizeof name, "%s.dat", stem);
  if (!Cars_gCarData) return nullptr;
  int32_t offset = 0, size = 0;
  if (!locatebigentrya(gArchive, name, 0, &offset, &size, 1)) return nullptr;
  if (size < required) {
    abortfile = kModule;
    abortline = __LINE__;
    abortmessage("Car data: entry %s of %s is %d bytes, %d expected", name, gArchiveName, size, required);
    return nullptr;
  }
  UdffHandle* r = Udff_OpenMem(gArchive.image + offset, size_t(size), 1);
  if (r) {
    std::strncpy(r->source, name, sizeof r->source - 1);
    // strncpy leaves no terminator when the name fills the buffer.
    r->source[sizeof r->source - 1] = 0;
  }
  return r;
}

// Returns a pointer into the archive, not a copy. When the entry isn't found or doesn't fit, the
// result is null and *size, if given, is 0.
const uint8_t* Cars_FindEntry(const char* name, int32_t* size) {
  int32_t offset = 0, bytes = 0;
  if (size) *size = 0;
  if (!Cars_gCarData || !name || !locatebigentrya(gArchive, name, 0, &offset, &bytes, 1)) return nullptr;
  // Negative values are turned away first, because the cast to size_t would make them huge and the
  // sum could wrap round.
  if (offset < 0 || bytes < 0 || size_t(offset) + size_t(bytes) > gArchive.size) return nullptr;
  if (size) *size = bytes;
  return gArchive.image + offset;
}

const char* Cars_ArchiveName() { return gArchiveName; }

// Types 0 to 14 have an AI entry of their own; all others share STRD.
void Cars_AIDataStem(int32_t type, char* out, int32_t size) {
  if (type >= 0 && type <= 14) std::snprintf(out, size_t(size), "%s", Cars_kCarIds[type]);
  else std::snprintf(out, size_t(size), "STRD");
}

// The order of the tests matters: types above 36 take pcala before the SGGE bit is looked at. Type
// 0 gives "pMCF1", type 40 "pcala", and type 17 "pjagr" with bit 0x4 set or "ptr17" without it.
void Cars_SpecStem(int32_t type, int32_t sgge, char* out, int32_t size) {
  if (type >= 0 && type <= 14) std::snprintf(out, size_t(size), "p%s", Cars_kCarIds[type]);
  else if (type > 36) std::snprintf(out, size_t(size), "pcala");
  else if (sgge & 0x4) std::snprintf(out, size_t(size), "pjagr");
  else std::snprintf(out, size_t(size), "ptr%02d", type);
}

// ---- Art -------------------------------------------------------------------------------

void Cars_LoadArt() {
  Cars_OpenCarData();
  // The cache is cleared, not freed, so Cars_DeleteAll must have released the art of an earlier
  // race before this runs.
  std::memset(Cars_gArtCache, 0, sizeof Cars_gArtCache);
  std::memset(Cars_gCarArt, 0, sizeof Cars_gCarArt);
  const int32_t cars = GameSetup_gData.NUMCARS;
  const int32_t total = cars + GameSetup_gData.NUMSMACKABLES;
  // Walks set-up cars first and objects after them, the same order in which Cars_CreateAll
  // registers them, so slot i here belongs to car index i.
  for (int32_t i = 0; i < total && i < Cars_kMaxCars; ++i) {
    const GameSetupCar* rec = nullptr;
    if (i < cars) rec = &GameSetup_gData.cars[i];
    else rec = Smack_GetRecord(i - cars);
    if (!rec) continue;
    const int32_t type = rec->carType;
    // The cache holds types 0..55; anything else gets no art.
    if (type < 0 || type >= Cars_kArtTypes) continue;
    // Objects don't get race-car art, even if their record names one of the types 0 to 14.
    if (i >= cars && type <= 14) continue;
    // One load serves all cars of a type. A type whose load failed stays null and is tried again
    // for its next car.
    if (!Cars_gArtCache[type]) {
      char name[260];
      // Types 0 to 16 add an "a" to the name: type 0 loads MCF1a.qfs, type 17 loads TRAF.qfs.
      std::snprintf(name, sizeof name, "%s%s%s", PathTable[12] ? PathTable[12] : "", Cars_kCarIds[type],
                    type <= 16 ? "a.qfs" : ".qfs");
      // A missing file leaves the type without art.
      Cars_gArtCache[type] = loadshapefilealt(name, defmemflags);
    }
    Cars_gCarArt[i] = Cars_gArtCache[type];
  }
  Colour_FreeWorkBuffer();
}

// ---- Role lists ------------------------------------------------------------------------

void Cars_ClearRoleCounts() {
  // Forgets the cars without freeing them; Cars_DeleteAll frees first and then calls this.
  gNumCarObjs = gNumHumanCars = gNumRacerCars = gNumAICars = 0;
  gNumOpponentCars = gNumTrafficCars = gNumCopCars = gNumSmackableCars = 0;
  for (int32_t i = 0; i < Cars_kMaxCars; ++i) {
    gCarObjs[i] = gCarsBySlice[i] = gCarsByDistance[i] = nullptr;
    gHumanCars[i] = gRacerCars[i] = gAICars[i] = gOpponentCars[i] = nullptr;
    gTrafficCars[i] = gCopCars[i] = gSmackableCars[i] = nullptr;
  }
}

// Gives 0 for a car without a record, which is also a real type, so callers who care must test
// typeRecord.
int32_t Cars_CarType(const carObj* car) { return car && car->typeRecord ? car->typeRecord->carType : 0; }
int32_t Cars_CarClass(const carObj* car) { return car && car->typeRecord ? car->typeRecord->carClass : 0; }

// typeRecord must be set beforehand, since type and class are read from it. The call order fixes
// carIndex, and the flags set here decide the tasks, schedules and resets that follow.
void Cars_Register(carObj* car) {
  if (gNumCarObjs >= Cars_kMaxCars) return;  // the set-up check keeps this from happening
  const int32_t index = gNumCarObjs++;
  car->carIndex = index;
  gCarObjs[index] = car;
  gCarsBySlice[index] = car;
  gCarsByDistance[index] = car;
  car->flags = 0;
  // Stays -1 for cars that aren't human, so it must not be used as an index without testing the
  // flag.
  car->humanIndex = -1;
  const int32_t type = Cars_CarType(car);
  std::memset(car->carId, 0, sizeof car->carId);
  if (type >= 0 && type < Cars_kCarTypes) std::memcpy(car->carId, Cars_kCarIds[type], sizeof Cars_kCarIds[type]);
  const int32_t cls = Cars_CarClass(car);
  // Humans and opponents both enter gRacerCars; traffic, police and objects don't. The classes are
  // tested as separate bits, and checkSetup has made sure that a set-up car carries exactly one.
  if (cls & Cars_kClassHuman) {
    car->humanIndex = gNumHumanCars;
    gHumanCars[gNumHumanCars++] = car;
    gRacerCars[gNumRacerCars++] = car;
    car->flags |= Cars_kHuman | Cars_kRacer;
  }
  if (cls & Cars_kClassOpponent) {
    gAICars[gNumAICars++] = car;
    gOpponentCars[gNumOpponentCars++] = car;
    gRacerCars[gNumRacerCars++] = car;
    car->flags |= Cars_kAIDriven | Cars_kOpponent | Cars_kRacer;
  }
  if (cls & Cars_kClassTraffic) {
    gAICars[gNumAICars++] = car;
    gTrafficCars[gNumTrafficCars++] = car;
    car->flags |= Cars_kAIDriven | Cars_kTraffic;
  }
  if (cls & Cars_kClassCop) {
    gAICars[gNumAICars++] = car;
    gCopCars[gNumCopCars++] = car;
    car->flags |= Cars_kAIDriven | Cars_kCop;
  }
  if (cls & Cars_kClassSmackable) {
    gSmackableCars[gNumSmackableCars++] = car;
    car->flags |= Cars_kSmackable;
  }
}

// ---- Tasks -----------------------------------------------------------------------------

void Cars_InstallTasks(carObj* car) {
  ScheduleFn* t = car->tasks;
  t[Cars_kTaskRoadFrame] = Newton_RoadFrameTaskFn;
  t[Cars_kTaskReplay] = Cars_ReplayTask;
  t[Cars_kTaskControls] = Cars_HumanControlsTask;
  t[Cars_kTaskProgress] = Standings_CarProgressTask;
  t[Cars_kTaskDynamics] = Physics_CarTaskFn;
  t[Cars_kTaskGround] = Newton_GroundTaskFn;
  t[Cars_kTaskMove] = Newton_MoveBodyFn;
  t[Cars_kTaskRotation] = Newton_RotateTask64Fn;
  t[Cars_kTaskCollisions] = Collide_CarTaskFn;
  t[Cars_kTaskEffects] = Cars_EffectsTaskFn;
  if (car->flags & Cars_kAIDriven) {
    t[Cars_kTaskControls] = Cars_AIControlsTask;
    t[Cars_kTaskDynamics] = AI_CarPhysicsTask;
    t[Cars_kTaskRotation] = Newton_RotateTask32Fn;
    // The replay slot isn't scheduled; Cars_HumanControls calls it directly, and null there means
    // no replay step.
    t[Cars_kTaskReplay] = nullptr;
  }
  if (car->flags & Cars_kSmackable) {
    t[Cars_kTaskReplay] = nullptr;
    t[Cars_kTaskControls] = nullptr;
    t[Cars_kTaskProgress] = nullptr;
    t[Cars_kTaskDynamics] = Smack_BodyTaskFn;
    t[Cars_kTaskEffects] = Smack_DampTaskFn;
    t[Cars_kTaskRotation] = Newton_RotateTask32Fn;
  }
  // Comes last so that the catch-up versions of turning and moving replace the ordinary ones for
  // human cars.
  if ((car->flags & Cars_kHuman) && GameSetup_gData.CATCHUPLOGIC && gNumHumanCars > 0) {
    t[Cars_kTaskRotation] = Newton_CatchUpRotateFn;
    t[Cars_kTaskMove] = Newton_CatchUpMoveFn;
  }
}

void Cars_ScheduleTasks(carObj* car, Schedule* sc32, Schedule* sc64) {
  const ScheduleFn* t = car->tasks;
  const bool human = car->flags & Cars_kHuman;
  Schedule_Add(sc32, t[Cars_kTaskRoadFrame], car, 6);
  Schedule_Add(sc32, t[Cars_kTaskControls], car, 21);
  // Standings progress is for racers, so traffic, police and objects have no such task.
  if (car->flags & Cars_kRacer) Schedule_Add(sc64, t[Cars_kTaskProgress], car, 25);
  Schedule_Add(sc32, t[Cars_kTaskDynamics], car, 30);
  Schedule_Add(sc32, t[Cars_kTaskGround], car, 30);
  Schedule_Add(sc32, t[Cars_kTaskCollisions], car, 40);
  Schedule_Add(sc32, t[Cars_kTaskEffects], car, 50);
  Schedule_Add(sc64, t[Cars_kTaskMove], car, 30);
  // The rotation function and its schedule must agree: humans got the 64 version or the catch-up
  // one and go on sc64, the others got the 32 version and go on sc32.
  Schedule_Add(human ? sc64 : sc32, t[Cars_kTaskRotation], car, 30);
}

// Must mirror Cars_ScheduleTasks line for line. Entries are removed by function and car, so
// neither the task table nor the human and racer flags may change while the car is scheduled.
void Cars_UnscheduleTasks(carObj* car, Schedule* sc32, Schedule* sc64) {
  const ScheduleFn* t = car->tasks;
  const bool human = car->flags & Cars_kHuman;
  Schedule_Remove(sc32, t[Cars_kTaskRoadFrame], car);
  Schedule_Remove(sc32, t[Cars_kTaskControls], car);
  if (car->flags & Cars_kRacer) Schedule_Remove(sc64, t[Cars_kTaskProgress], car);
  Schedule_Remove(sc32, t[Cars_kTaskDynamics], car);
  Schedule_Remove(sc32, t[Cars_kTaskGround], car);
  Schedule_Remove(sc32, t[Cars_kTaskCollisions], car);
  Schedule_Remove(sc32, t[Cars_kTaskEffects], car);
  Schedule_Remove(sc64, t[Cars_kTaskMove], car);
  Schedule_Remove(human ? sc64 : sc32, t[Cars_kTaskRotation], car);
}

// ---- Creation --------------------------------------------------------------------------

void Cars_ClearWallLaunch() { gWallLaunch = 0; }

namespace {

// A set-up that the role lists and tables cannot hold is refused.
bool checkSetup() {
  const GameSetup& g = GameSetup_gData;
  char why[96];
  why[0] = 0;
  // The totals come first: the tables and the loop below rely on at most Cars_kMaxCars entries.
  if (g.NUMCARS > Cars_kMaxCars || g.NUMSMACKABLES < 0 || g.NUMCARS + g.NUMSMACKABLES > Cars_kMaxCars) {
    std::snprintf(why, sizeof why, "%d cars and %d objects (at most %d together)", g.NUMCARS, g.NUMSMACKABLES,
                  Cars_kMaxCars);
  } else if (GameSetup_Refusal(g, why, sizeof why)) {
    // A race of no cars, or of more racers than the standings hold.
  } else {
    // Stops at the first car refused, because an empty why means that all is well so far.
    for (int32_t i = 0; i < g.NUMCARS && !why[0]; ++i) {
      const GameSetupCar& c = g.cars[i];
      if (c.carType < 0 || c.carType >= Cars_kCarTypes)
        std::snprintf(why, sizeof why, "car %d has type %d (0..%d)", i, c.carType, Cars_kCarTypes - 1);
      else if (c.carClass != Cars_kClassHuman && c.carClass != Cars_kClassOpponent &&
               c.carClass != Cars_kClassTraffic && c.carClass != Cars_kClassCop)
        std::snprintf(why, sizeof why, "car %d has driver kind %d", i, c.carClass);
    }
  }
  if (!why[0]) return true;
  fatal("Race set-up refused: %s%s", why, "");
  return false;
}

}  // namespace

// Two passes: all cars are registered before the first is loaded, so that the role counts and
// lists are complete when tasks are chosen and AI data is set. A refused set-up leaves the race
// with no cars.
void Cars_CreateAll() {
  Cars_ReadSimTune();
  Cars_ClearRoleCounts();
  Cars_ClearWallLaunch();
  if (!checkSetup()) return;
  const int32_t cars = GameSetup_gData.NUMCARS;
  const int32_t total = cars + GameSetup_gData.NUMSMACKABLES;
  for (int32_t i = 0; i < total; ++i) {
    auto* car = static_cast<carObj*>(allocmem("carObj", int32_t(sizeof(carObj)), 0));
    if (!car) {
      fatal("Car creation: no memory for %s%s", "carObj", "");
      return;
    }
    // The zeros matter: zero half extents make Cars_ResetCar choose the default size, and null
    // specs mark a car that has none yet.
    std::memset(car, 0, sizeof *car);
    if (i < cars) {
      car->typeRecord = &GameSetup_gData.cars[i];
    } else {
      car->typeRecord = Smack_GetRecord(i - cars);
      if (!car->typeRecord || car->typeRecord->carType < 0 || car->typeRecord->carType >= Cars_kCarTypes) {
        freemem(car);
        fatal("Car creation: smackable object %s%s has no valid record", "", "");
        return;
      }
    }
    Cars_Register(car);
  }
  for (int32_t i = 0; i < gNumCarObjs; ++i) {
    Cars_LoadCarData(gCarObjs[i], i);
    Cars_ScheduleTasks(gCarObjs[i], Race_gSc32, Race_gSc64);
  }
  // The arcade slope dead zone stays fixed: a key held at creation would
  // make one machine's physics differ from the others'.
}

void Cars_LoadCarData(carObj* car, int32_t i) {
  clearLapBlock(car);
  // Objects skip the AI data and the specs; their dyn.specs stays null, so code shared with them
  // must allow for that.
  const bool setupCar = i < GameSetup_gData.NUMCARS;
  const int32_t type = Cars_CarType(car);
  UdffHandle* aiReader = nullptr;
  UdffHandle* specReader = nullptr;
  char specStem[16] = "";
  if (setupCar) {
    char stem[16];
    Cars_AIDataStem(type, stem, sizeof stem);
    aiReader = Cars_OpenEntry(stem, Cars_kAIDataSize);
    Cars_SpecStem(type, GameSetup_gData.SGGE, specStem, sizeof specStem);
    specReader = Cars_OpenEntry(specStem, CarSpecs_kFileSize);
    // Checked before the car is reset or any memory is taken, so the AI reader is all there is to
    // release.
    if (!specReader) {
      Udff_Close(aiReader);
      missingentry(specStem);
      return;
    }
  }
  Cars_ResetCar(car, i);
  // Cars_ResetCar has already run the AI reset on unread data. The block is wiped here, filled
  // from the entry, and then the AI reset runs again on the real values.
  clearAIBlock(car);
  if (setupCar) {
    AI_ReadCarData(car, aiReader);
    AI_ResetCar(car);
    auto* specs = static_cast<carSpecs*>(allocmem("carSpecs", int32_t(sizeof(carSpecs)), 0));
    if (!specs) {
      fatal("Car creation: no memory for %s%s", "carSpecs", "");
      return;
    }
    std::memset(specs, 0, sizeof *specs);
    Physics_ReadSpecsFrom(specs, specReader);
    if (const char* why = Physics_CheckSpecs(specs)) {
      char entry[24];
      std::snprintf(entry, sizeof entry, "%s.dat", specStem);
      // The specs aren't attached to the car until they have passed the check, so freeing them
      // here leaves no stale pointer in it.
      freemem(specs);
      char text[400];
      std::snprintf(text, sizeof text, "Car data: entry %s of %s is unusable: %s", entry, gArchiveName, why);
      fatal("%s%s", text, "");
      return;
    }
    // From here on the car owns the block. Cars_ResetCar carries the pointer over its clearing of
    // dyn, and Cars_DeleteAll frees it.
    car->dyn.specs = specs;
    if (car->flags & Cars_kHuman) Physics_DeriveSpecs(car);
  }
  Cars_InstallTasks(car);
  R3DCar_BuildCarModel(car);
  Udff_Close(aiReader);
  Udff_Close(specReader);
}

void Cars_DeleteAll() {
  for (int32_t i = 0; i < gNumCarObjs; ++i) {
    carObj* car = gCarObjs[i];
    if (!car) continue;
    // Tasks come off the schedules before the car is freed, as the entries hold its address.
    Cars_UnscheduleTasks(car, Race_gSc32, Race_gSc64);
    // The force feedback task isn't in the car's task table, so Cars_UnscheduleTasks doesn't
    // remove it.
    if (ForceFb_Active(car)) Schedule_Remove(Race_gSc32, ForceFb_CarTask, car);
    if (car->dyn.specs) freemem(const_cast<carSpecs*>(car->dyn.specs));
    car->dyn.specs = nullptr;
    R3DCar_FreeCarNodes(car);
    freemem(car);
    gCarObjs[i] = nullptr;
  }
  // The art goes with the race: the next one loads its own.
  std::memset(Cars_gCarArt, 0, sizeof Cars_gCarArt);
  for (void*& art : Cars_gArtCache)
    if (art) {
      freemem(art);
      art = nullptr;
    }
  Cars_ClearRoleCounts();
}

void Cars_ResetAll() {
  // Puts both order tables back to creation order. The sort keeps ties in their previous order, so
  // without this a restart could rank equal cars by how the last race ended.
  for (int32_t i = 0; i < gNumCarObjs; ++i) gCarsBySlice[i] = gCarsByDistance[i] = gCarObjs[i];
  for (int32_t i = 0; i < gNumCarObjs; ++i) Cars_ResetCar(gCarObjs[i], i);
  // The standings' leading row goes with the table.
  Standings_Clear();
}

void Cars_MarkAllFinished() {
  // Cars that already have another status keep it. Status 2 also stops Cars_PutBackOnTrack.
  for (int32_t i = 0; i < gNumCarObjs; ++i)
    if (gCarObjs[i]->status == 0) gCarObjs[i]->status = 2;
}

// Serves both the first load and a restart. Size and specs survive; motion, laps, effects and
// controls start afresh.
void Cars_ResetCar(carObj* car, int32_t i) {
  RigidBody* body = &car->body;
  const bool object = car->flags & Cars_kSmackable;
  clearLapBlock(car);
  Fixed hw = body->halfWidth, hh = body->halfHeight, hl = body->halfLength;
  // One zero extent replaces all three. The sizes in place after the first reset are kept by later
  // ones.
  if (hw == 0 || hh == 0 || hl == 0) {
    hw = object ? kObjectHalfExtent : kCarHalfWidth;
    hh = object ? kObjectHalfExtent : kCarHalfHeight;
    hl = object ? kObjectHalfExtent : kCarHalfLength;
  }
  // The index word carries the body kind in its second byte: 1 set-up car, 2 object.
  Newton_InitBody(body, i | (object ? 0x200 : 0x100), 10 * kOne, 15 * kOne, hw, hh, hl);
  if (!object) {
    int32_t slice = 0;
    FixVec offset{0, 0, 0};
    Cars_GridPosition(car, &slice, &offset);
    if (gNumTrackSlices > 0) Newton_PlaceOnSlice(body, slice, offset, GameSetup_gData.BACKWARD);
  } else {
    Smack_PlaceObject(car);
  }
  car->lapsDone = 0;
  // In a reversed race the grid lies at low slice numbers and the car soon drives over slice 0.
  // That first crossing pays off the owed lap instead of counting as a completed one.
  car->lapsOwed = backward() ? 1 : 0;
  // Without this the first lap check would compare against a stale slice and could see a crossing
  // of the line. The distance below needs the lap counters already set.
  body->prevSlice = uint16_t(body->tracker.slice);
  body->raceDistance = uint16_t(Cars_RaceDistance(car));
  car->catchUp = kOne;

  // The memset would lose the only pointer to the specs, so it is saved and put back.
  const carSpecs* specs = car->dyn.specs;
  std::memset(&car->dyn, 0, sizeof car->dyn);
  car->dyn.specs = specs;
  car->skidTrails = 0;
  std::memset(car->skidPoints, 0, sizeof car->skidPoints);
  car->effectFlags = 0;
  car->eventCount = 0;
  std::memset(car->events, 0, sizeof car->events);
  car->crashTimer = 0;
  car->crashFlag = 0;
  car->wobbleAmp1 = car->wobbleTimer1 = car->wobbleAmp2 = car->wobbleTimer2 = 0;
  car->bodyRoll = car->bodyPitch = 0;
  car->bodyForward = car->bodySide = 0;
  car->bodyJitter = 0;
  car->suspensionFactor = 0;
  car->dyn.gearRequest = car->dyn.gear = car->dyn.prevGear = 1;
  // Counts down in Cars_EffectsTask; until it reaches 0 a human car can't be put back on the
  // track.
  car->dyn.holdTicks = Cars_kHoldTicks;
  AI_ResetCar(car);
  if ((car->carIndex == 0 && (GameSetup_gData.SGGE & 0x10)) || (car->carIndex == 1 && (GameSetup_gData.SGGE & 0x20)))
    car->dyn.boostReady = 1;
  const int32_t type = Cars_CarType(car);
  if (type >= 0 && type <= 14) {
    const int32_t s = kTypeMotion[type].scale;
    // With STYLE 0 body movement is cut to 0.65: scale 39 becomes about 25.
    car->bodyMotionScale = Cars_StyleSet() == 0 ? fixmul(s, 0xA666) : s;
  } else {
    // Other types, objects included, show no roll or pitch, because both are multiplied by this
    // scale.
    car->bodyMotionScale = 0;
  }
}

void Cars_GridPosition(carObj* car, int32_t* slice, FixVec* offset) {
  const GameSetup& g = GameSetup_gData;
  int32_t gslot = car->carIndex >= 0 && car->carIndex < GameSetup_kLineupSize ? g.LINEUP[car->carIndex] : 0;
  if (gslot < 0 || gslot >= Cars_kMaxCars) gslot = car->carIndex;  // a line-up from outside, kept in range
  int32_t s;
  // The highest slot stands in front in both directions. With 8 racers slot 7 starts at slice 37
  // going forward; reversed it starts at 5 * (8 - 7 - 1) + 2 = 2, the first to reach slice 0.
  if (backward()) s = 5 * (g.NUMPLAYERRACECARS + g.NUMOPPONENTRACECARS - gslot - 1) + 2;
  else s = 5 * gslot + 2;
  s = BW_WrapSlice(s);
  const bool even = (gslot & 1) == 0;
  // Sides are swapped in a reversed race, so even slots stay on the same side as seen from the
  // driver's seat.
  const bool left = backward() ? !even : even;
  const TrackSlice* t = sliceat(s);
  Fixed x = 0;
  if (t) {
    if (AI_TrafficEnabled()) {
      // Lane width is in half metres, so an eighth of the number is a quarter lane in metres. A
      // right side of two lanes of width 8 gives 4.0 + 1.0 = 5.0.
      const Fixed quarterRight = Fixed(t->rightLaneWidth * (kOne / 8));
      const Fixed mid = wrapdiv(sidewidth(t, !left), 2);
      x = left ? wrapsub(wrapneg(mid), quarterRight) : wrapadd(mid, quarterRight);
    } else {
      // Extents carry 8 fraction bits: times 256 would be the full Fixed value, times 64 is a
      // quarter of it. An extent of 0x800, 8.0 metres, gives 2.0.
      const Fixed quarter = Fixed((left ? t->leftExtent : t->rightExtent) * 64);
      x = left ? wrapneg(quarter) : quarter;
    }
  }
  *slice = s;
  *offset = FixVec{x, kOne / 2, 0};
}

// ---- Per tick ---------------------------------------------------------------------------

Fixed Cars_LateralExtent(const carObj* car) {
  // Half the width the turned car takes up across the road: each half extent counts by how far its
  // axis points along the road's side axis. A car in line with the road gives about 0.9, one
  // standing square across it about 2.1.
  const RigidBody& b = car->body;
  const FixVec r = row(b.roadFrame, 0);
  return wrapadd(wrapadd(fixmul(absfix(Physics_Dot(row(b.orientation, 0), r)), b.halfWidth),
                         fixmul(absfix(Physics_Dot(row(b.orientation, 1), r)), b.halfHeight)),
                 fixmul(absfix(Physics_Dot(row(b.orientation, 2), r)), b.halfLength));
}

void Cars_UpdateAll(void*) {
  for (int32_t i = 0; i < gNumCarObjs; ++i) {
    carObj* car = gCarObjs[i];
    RigidBody& b = car->body;
    // Inactive cars keep their last values but still take part in the sort below.
    if (!b.active) continue;
    car->roadHalfWidth = Cars_LateralExtent(car);
    car->roadOffset = Newton_RoadDistance(&b);
    car->dyn.heading = fixatan2tab(b.contactFrame.m[2][0], b.contactFrame.m[2][2]);
    if (!b.pinned) car->roadSpeed = Physics_Dot(b.velocity, row(b.roadFrame, 2));
    Physics_WrongWayUpdate(car);
    // Laps and race distance can change only with the slice. Laps are counted first, because the
    // distance is computed from them.
    if (b.tracker.sliceChanged) {
      Cars_CountLaps(car);
      b.raceDistance = uint16_t(Cars_RaceDistance(car));
    }
  }
  Cars_SortRaceOrder();
}

namespace {

// Stable insertion sort by key, ascending.
template <typename Key>
void insertionsort(carObj** list, int32_t n, Key key) {
  // The lists are nearly in order from the last tick, so few entries move. The strict comparison
  // keeps cars with equal keys in their previous order.
  for (int32_t i = 1; i < n; ++i) {
    carObj* c = list[i];
    const int32_t k = key(c);
    int32_t j = i - 1;
    while (j >= 0 && key(list[j]) > k) {
      list[j + 1] = list[j];
      --j;
    }
    list[j + 1] = c;
  }
}

}  // namespace

void Cars_SortRaceOrder() {
  const int32_t n = gNumCarObjs;
  insertionsort(gCarsBySlice, n, [](const carObj* c) { return c->body.tracker.slice; });
  // Reversed cars drive towards lower slices, so the list is turned round and its last car is
  // again the one farthest along the lap.
  if (backward())
    for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
      carObj* t = gCarsBySlice[i];
      gCarsBySlice[i] = gCarsBySlice[j];
      gCarsBySlice[j] = t;
    }
  for (int32_t i = 0; i < n; ++i) gCarsBySlice[i]->sliceOrder = i;
  insertionsort(gCarsByDistance, n, [](const carObj* c) { return int32_t(c->body.raceDistance); });
}

void Cars_CountLaps(carObj* car) {
  // A crossing is a jump between slices 0 to 50 and slices above 500 from one check to the next.
  // Example going forward: 640 to 2 adds a lap; turning back, 2 to 639, makes one owed; crossing
  // again, 639 to 1, pays it off and lapsDone stays as it was.
  const int32_t s = car->body.tracker.slice;
  const int32_t p = car->body.prevSlice;
  auto forward = [&] {
    // Owed crossings are paid before a lap counts, so driving to and fro over the line earns
    // nothing.
    if (car->lapsOwed > 0) --car->lapsOwed;
    else ++car->lapsDone;
  };
  if (!backward()) {
    // Backwards over the line from anywhere near it: at speed the tracker
    // can pass slice 0 between two updates.
    if (s > 500 && p >= 0 && p <= 50) ++car->lapsOwed;
    else if (s >= 0 && s <= 50 && p > 500) forward();
  } else {
    if (s >= 0 && s <= 50 && p > 500) ++car->lapsOwed;
    else if (p <= 50 && s > 500) forward();
  }
  // Must come last, since the tests above compare against the slice of the previous check.
  car->body.prevSlice = uint16_t(s);
}

int32_t Cars_RaceDistance(const carObj* car) {
  // A car behind the line counts as having covered nothing, instead of appearing almost a lap
  // ahead.
  if (car->lapsOwed > 0) return 0;
  const int32_t n = gNumTrackSlices;
  const int32_t s = car->body.tracker.slice;
  // On 600 slices after 2 laps, slice 30 gives 1230 going forward and 600 * 3 - 30 = 1770
  // reversed, where slices count down.
  const int32_t d = backward() ? n * (car->lapsDone + 1) - s : car->lapsDone * n + s;
  return d & 0xFFFF;
}

void Cars_HumanControls(carObj* car) {
  if (gNumAICars > 0) {
    // Done by car 0 alone, so the shared reference car is updated once per round of controls.
    if (car->carIndex == 0) AI_UpdateReferenceCar();
    if (AI_ControlTick(car)) {
      AI_SpeedStep(car);
      AI_DriveStep(car);
    }
  }
  // Runs before the input frame is copied below, so a frame that the replay step puts in place is
  // the one this car uses.
  if (car->tasks[Cars_kTaskReplay]) car->tasks[Cars_kTaskReplay](car);
  const InputFrame f = Input_CurrentFrame;
  CarDynamics& d = car->dyn;
  // The pedals lose their low three bits and move in steps of 8, 255 becoming 248. Steering is cut
  // towards zero to multiples of 4, so 7 gives 4 and -7 gives -4.
  d.gasInput = f.gas & 0xF8;
  d.brakeInput = f.brake & 0xF8;
  d.steerInput = (int32_t(f.steer) / 4) * 4;
  const bool automatic = car->typeRecord && car->typeRecord->Transmission == 1;
  const int32_t gears = d.specs ? d.specs->gearCount : 3;
  d.gearRequest = uint8_t(automatic ? Input_AutoGearSelect(d.gear) : Input_ManualGearSelect(d.gear, gears));
  d.wheelLock = (f.buttons >> 3) & 1;
  d.horn = (f.buttons >> 2) & 1;
  // Last, so that a replacement happens after this tick's inputs have been stored.
  if (f.buttons & 0x40) Cars_PutBackOnTrack(car);
}

// On ticks that AI_ControlTick turns down, this leaves the earlier inputs in force.
void Cars_AIControls(carObj* car) {
  if (!AI_ControlTick(car)) return;
  AI_SpeedStep(car);
  AI_DriveStep(car);
}

// Stops the spin and clears crash and body movement, but leaves the velocity to the callers, who
// want different speeds.
void Cars_ResetMotion(carObj* car) {
  RigidBody& b = car->body;
  b.angularVelocity = FixVec{0, 0, 0};
  car->bodyRoll = car->bodyPitch = 0;
  car->bodyForward = car->bodySide = 0;
  car->bodyJitter = 0;
  car->crashTimer = 0;
  car->crashFlag = 0;
  car->wobbleAmp1 = car->wobbleTimer1 = car->wobbleAmp2 = car->wobbleTimer2 = 0;
  b.airTicks = 1;
  // Cars_PutBackOnTrack overrides this hold, so it must set its own value after calling here.
  b.collideHold = Cars_SimTune(8);
}

void Cars_PutBackOnTrack(carObj* car) {
  RigidBody& b = car->body;
  // Works for a human car that is still racing, after the countdown, and not off the road. The
  // hold set at the end blocks another use until it has run out, so keeping the button down
  // doesn't move the car again at once.
  if (!(car->flags & Cars_kHuman) || car->dyn.holdTicks != 0 || car->status == 2 || !Race_CountdownDone ||
      b.offRoad != 0 || gNumTrackSlices <= 0)
    return;
  ForceFb_Active(car);
  int32_t d = Cars_SimTune(9);
  if (backward()) d = -d;
  const int32_t slice = BW_WrapSlice(b.tracker.slice + d);
  placeMidLanes(car, slice);
  b.velocity = FixVec{0, 0, 0};
  b.position.y = wrapadd(b.position.y, dropHeight(slice));
  Cars_ResetMotion(car);
  b.collideHold = Cars_kHoldTicks;
  car->dyn.holdTicks = Cars_kHoldTicks;
}

// With forced set, the car is moved whatever its state and isn't raised above the road. Otherwise
// a car that has recovered by itself is left where it is.
void Cars_ReplaceAfterCrash(carObj* car, int32_t forced) {
  RigidBody& b = car->body;
  if (gNumTrackSlices <= 0) return;
  if (!forced) {
    // Recovered means upright to within about 41 degrees (0.75), hardly spinning, on a usable
    // surface and close to the ground.
    const Fixed up = Physics_Dot(row(b.orientation, 1), row(b.roadFrame, 1));
    if (up > 0xC000 && absfix(b.angularVelocity.x) < kOne && absfix(b.angularVelocity.z) < kOne && b.surface != 0 &&
        b.surface != 14 && b.offRoad == 0 && b.airTicks <= 5 && b.clearance < 0x9999)
      return;
  }
  int32_t d = Cars_SimTune(9);
  if (backward()) d = -d;
  // offRoad doubles as a slice number: when it isn't 0 the search starts from there, as the car's
  // own tracker may have wandered. It must be read before it is cleared.
  const int32_t start = BW_WrapSlice((b.offRoad ? b.offRoad : b.tracker.slice) + d);
  b.offRoad = 0;
  int32_t slice = start;
  if (arcade()) {
    placeMidLanes(car, slice);
  } else {
    // Spreads cars over slices so that they don't land on each other. From start 203, car 5 goes
    // to 200 + 8 + 2 = 210 if human and 200 - 8 + 2 = 194 if not. Cars 4 and 5 get the same offset
    // but opposite edges of the road.
    int32_t ahead = (car->flags & Cars_kHuman) ? 8 : -8;
    int32_t lane = car->carIndex / 2;
    if (backward()) {
      ahead = -ahead;
      lane = -lane;
    }
    slice = BW_WrapSlice(ahead + (start & ~7) + lane);
    const TrackSlice* t = sliceat(slice);
    // One and a half half-widths, about 1.35 for the default car, keeps its side clear of the
    // road's edge before the walk inwards begins.
    const Fixed inset = fixmul(0x18000, b.halfWidth);
    if ((car->carIndex & 1) == 0) placeWalking(car, slice, wrapadd(wrapneg(sidewidth(t, false)), inset), kOne, 32);
    else placeWalking(car, slice, wrapsub(sidewidth(t, true), inset), -kOne, 32);
  }
  if (!forced) b.position.y = wrapadd(b.position.y, dropHeight(slice));
  // Compares the road here with the road 30 slices on and sets a lower speed when it bends. A
  // straight gives the full tuned speed, a turn of 60 degrees half of it. The product is taken in
  // 64 bits to avoid overflow.
  const int32_t look = backward() ? -30 : 30;
  const Fixed along = absfix(Physics_Dot(row(b.roadFrame, 2), Newton_SliceForward(BW_WrapSlice(slice + look))));
  const Fixed v = Fixed(int64_t(Cars_SimTune(12)) * along / 256);
  b.velocity = scale(row(b.orientation, 2), v);
  Cars_ResetMotion(car);
}

// ---- Effects ------------------------------------------------------------------------------

void Cars_AddEvent(carObj* car, int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  // Events beyond the limit are dropped. The list is emptied at the start of each
  // Cars_EffectsTask, so readers must take the events before the car's next effects step.
  if (car->eventCount < 0 || car->eventCount >= Cars_kMaxEvents) return;
  int32_t* ev = car->events[car->eventCount++];
  ev[0] = kind;
  ev[1] = a;
  ev[2] = b;
  ev[3] = c;
  ev[4] = d;
  ev[5] = e;
}

namespace {

void particle(carObj* car, int32_t kind, const FixVec& at, int32_t wheel = 0) {
  WheelFx_SpawnParticle(car, wheel, at, kind, nullptr);
}

// 0 means that the surface has no particle of its own; crashParticle turns that into kind 4.
int32_t skidParticle(int32_t surface) {
  switch (surface) {
    case 2: return 7;
    case 3: return 8;
    case 5:
    case 13: return 6;
    case 9:
    case 15: return 9;
    default: return 0;
  }
}

// An upper limit: skid particles appear below this ground speed. 0 for the other surfaces means
// that none appear.
Fixed skidParticleSpeed(int32_t surface) {
  switch (surface) {
    case 2:
    case 3:
    case 9:
    case 15: return 100 * kOne;
    case 5:
    case 13: return 200 * kOne;
    default: return 0;
  }
}

bool leavesMarks(int32_t surface) {
  switch (surface) {
    case 1: case 4: case 7: case 10: case 11: case 12: case 16: case 18: case 19:
    case 26: case 27: case 28: case 29: case 31: return true;
    default: return false;
  }
}

int32_t crashParticle(int32_t surface) {
  const int32_t p = skidParticle(surface);
  return p ? p : 4;
}

// Unlisted surfaces give 0, which keeps the body still on them unless speed or sliding raises the
// suspension factor.
Fixed surfaceBump(int32_t surface) {
  switch (surface) {
    case 2: return kOne;
    case 3: return 0x18000;
    case 4: return 0x9999;
    case 5: return 0x13333;
    case 7: return 0x8000;
    case 9: return 0x4CCC;
    case 10: return 0x8000;
    case 11: return kOne;
    case 12: return 0xCCCC;
    case 13: return 0x13333;
    case 15: return 0x13333;
    default: return 0;
  }
}

// Ends the marks of all four wheels at their last stored points, even if just one axle stopped
// skidding; wheels that skid on must begin a new trail.
void closeTrails(carObj* car) {
  if (car->skidTrails > 0)
    for (int32_t w = 0; w < 4; ++w) WheelFx_AddSkidPoint(car, w, car->skidPoints[w], 1);
  car->skidTrails = 0;
}

bool primaryHuman(const carObj* car) { return (car->flags & Cars_kHuman) && car->humanIndex == 0; }

}  // namespace

void Cars_EffectsTask(carObj* car) {
  RigidBody& b = car->body;
  car->eventCount = 0;
  if (car->dyn.holdTicks > 0) --car->dyn.holdTicks;
  // A pinned or inactive car gets no effects, but if it was crashed or off the road it is put back
  // at once by force, since its timer no longer runs.
  if (b.pinned || !b.active) {
    if (car->crashTimer > 0 || b.offRoad) {
      car->crashTimer = 0;
      Cars_ReplaceAfterCrash(car, 1);
    }
    return;
  }
  AI_CollisionHorn(car);
  if (b.airTicks != 0 && b.offRoad == 0) Cars_BodyDamping(car);
  // Distance decides which steps run. Cars_SurfaceSlide changes the velocity, so its limit affects
  // motion and not just looks.
  if (b.lodDistance < 70 * kOne) Cars_SurfaceSlide(car);
  if (b.lodDistance < 100 * kOne) Cars_RearDust(car);
  // Not limited by distance, so that cars far from view recover from crashes too.
  Cars_CrashTask(car);
  if (b.lodDistance < 90 * kOne) Cars_WheelEffects(car);
  if (b.lodDistance < 60 * kOne) {
    Cars_BodyMotion(car);
  } else {
    // Cleared rather than left, or a distant car would stay frozen in its last lean.
    car->bodyRoll = 0;
    car->bodyPitch = 0;
  }
}

void Cars_BodyDamping(carObj* car) {
  RigidBody& b = car->body;
  // Damping works about the body's own axes: the spin is turned into body axes, x and z are scaled
  // while the turn about the upright axis is kept, and the result is turned back.
  FixVec l = tolocal(b.orientation, b.angularVelocity);
  l.x = fixmul(l.x, Cars_SimTune(3));
  l.z = fixmul(l.z, Cars_SimTune(1));
  if (car->flags & Cars_kHuman) {
    l.x = wrapadd(l.x, fixmul(Cars_SimTune(4), wrapdiv(car->dyn.localForce.z, 2)));
    l.z = wrapsub(l.z, fixmul(Cars_SimTune(2), wrapdiv(car->dyn.localForce.x, 2)));
  }
  b.angularVelocity = toworld(b.orientation, l);
}

void Cars_SurfaceSlide(carObj* car) {
  RigidBody& b = car->body;
  const int32_t s = b.surface;
  if (!(s == 0 || s == 3 || s == 11 || s == 12 || s == 13) || (car->flags & Cars_kTraffic)) return;
  // Acts where the road's up axis has a height part below 0.8, steeper than about 37 degrees, with
  // the car within 0.03 of the ground. The level part of that axis points downhill, so adding it
  // makes the car slide down.
  if (b.roadFrame.m[1][1] < 0xCCCC && b.clearance < 1967) {
    b.velocity.x = wrapadd(b.velocity.x, b.roadFrame.m[1][0]);
    b.velocity.z = wrapadd(b.velocity.z, b.roadFrame.m[1][2]);
    b.velocity.y = wrapsub(b.velocity.y, 0x14CCC);
  }
}

void Cars_RearDust(carObj* car) {
  RigidBody& b = car->body;
  if (b.landCount == 0) return;
  // Counts down on each call, even when the car is too slow for dust, so a landing doesn't raise
  // dust much later.
  --b.landCount;
  if (b.groundSpeed <= 20 * kOne) return;
  const FixVec at = sub(b.position, scale(row(b.orientation, 2), b.halfLength));
  particle(car, (b.surface == 1 || b.surface == 4) ? 5 : 6, at);
}

void Cars_StartCrashTimer(carObj* car) {
  if (car->body.offRoad) {
    car->crashTimer = 256;
    return;
  }
  int32_t t = Cars_SimTune(6);
  // Opponents stay crashed three times as long in arcade style.
  if (arcade() && (car->flags & Cars_kOpponent)) t = wrapmul(t, 3);
  car->crashTimer = t;
}

void Cars_StartWobble(carObj* car) {
  // Twice the impact above 10.0, capped at 45.0: an impact of 20.0 gives 20.0 and one of 40.0
  // would give 60.0 and is cut. Callers must pass an impact above 10.0 or the amplitude turns
  // negative.
  Fixed amp = wrapmul(2, wrapsub(car->body.impact, 10 * kOne));
  if (amp > 45 * kOne) amp = 45 * kOne;
  const Fixed a1 = (smallrandom() & 1) ? wrapneg(amp) : amp;
  const Fixed a2 = (smallrandom() & 1) ? wrapneg(amp) : amp;
  const int32_t quick = 16 + (smallrandom() & 7);
  car->wobbleAmp1 = a1;
  car->wobbleAmp2 = a2;
  // Timer 1 drives roll and timer 2 pitch. Contact kind 5 makes the roll short (16 to 23 ticks)
  // and the pitch long (35); other kinds do the reverse.
  if ((car->body.contactKind >> 16) == 5) {
    car->wobbleTimer1 = quick;
    car->wobbleTimer2 = 35;
  } else {
    car->wobbleTimer1 = 35;
    car->wobbleTimer2 = quick;
  }
}

// Uses up the impact left by the collision code, runs the crash timer down, and starts a timer for
// a car found tipped or off the road. When the timer ends, cars go through Cars_ReplaceAfterCrash,
// while objects just stop raising dust.
void Cars_CrashTask(carObj* car) {
  RigidBody& b = car->body;
  const bool object = car->flags & Cars_kSmackable;
  if (car->crashFlag) {
    WheelFx_SpawnDust(b.position);
    if (b.airTicks == 0) car->crashFlag = 0;
  }
  if (b.impact != 0) {
    if (b.impact > Cars_SimTune(0) && (!object || b.contactOther)) {
      Physics_ResetSlide(car);
      ++car->crashCount;
      if (b.clearance < kOne) {
        // Passes part of the turning spin on to the other two axes so that the car tumbles; cars
        // in arcade style get twice as much.
        const int32_t k = (!arcade() || object) ? 1 : 2;
        b.angularVelocity.x = wrapadd(b.angularVelocity.x, wrapmul(k, b.angularVelocity.y));
        b.angularVelocity.z = wrapadd(b.angularVelocity.z, wrapmul(k, b.angularVelocity.y));
        Collide_CrashKickCar(car);
      }
      car->crashFlag = 1;
      if (car->crashTimer == 0) Cars_StartCrashTimer(car);
      const int32_t kind = b.contactKind >> 16;
      if (kind == 4) {
        if (b.groundSpeed > 24 * kOne) {
          if (b.clearance > 0x9999) {
            particle(car, 6, b.position);
          } else {
            const int32_t p = crashParticle(b.surface);
            particle(car, p, b.position);
            if (p == 4) Cars_AddEvent(car, Cars_kEventCrash, -1, 12, b.surface, sar(b.impact, 3), 0);
          }
        } else if (b.groundSpeed > 15 * kOne) {
          particle(car, 1, b.position);
        }
      }
      // A running wobble isn't restarted in its first ticks: the long timer starts at 35 and must
      // have come down to 30.
      if (b.impact > 10 * kOne && car->wobbleTimer1 <= 30 && car->wobbleTimer2 <= 30) {
        Cars_StartWobble(car);
        Cars_AddEvent(car, Cars_kEventCrash, -1, kind, b.surface, sar(b.impact, 3), 0);
        if (kind == 5) {
          const bool withObject = object || (b.contactOther && (b.contactOther->flags & Cars_kSmackable));
          particle(car, withObject ? 6 : 4, b.contactPoint);
          particle(car, 6, b.contactPoint);
        }
      }
    }
  }
  // Cleared in every case, so that one hit isn't handled again on the next tick.
  b.impact = 0;

  if (car->crashTimer > 0) {
    // For a human car the plain countdown runs while it is tipped or off the road; upright, it
    // depends on the faster steps below. Other cars always count down.
    if (b.upDotNormal < 0x1999 || b.offRoad || !(car->flags & Cars_kHuman)) --car->crashTimer;
    // Near the ground, fairly upright and slow: a quarter of the level speed is taken off and the
    // timer drops by 8 more, so a car that has nearly stopped isn't kept waiting.
    if (b.clearance < 0x4CCC && b.upDotNormal > 0x8000 &&
        wrapadd(absfix(b.velocity.x), absfix(b.velocity.z)) < Cars_SimTune(10) && b.offRoad == 0) {
      b.velocity.x = wrapsub(b.velocity.x, wrapdiv(b.velocity.x, 4));
      b.velocity.z = wrapsub(b.velocity.z, wrapdiv(b.velocity.z, 4));
      car->crashTimer -= 8;
    }
    if (b.clearance >= 0x4CCC) {
      if (b.clearance < 5 * kOne) {
        b.velocity.x = wrapsub(b.velocity.x, wrapdiv(b.velocity.x, 32));
        b.velocity.z = wrapsub(b.velocity.z, wrapdiv(b.velocity.z, 32));
      }
      // Hardly moving yet well above the ground, as when lying on its roof, also shortens the
      // wait.
      if (wrapadd(absfix(b.velocity.y), b.groundSpeed) < kOne) car->crashTimer -= 8;
    }
    // Once the timer is below its tuned limit, a gas input above 200 ends the wait early. Pedals
    // move in steps of 8, so the lowest human value that does this is 208.
    if (car->crashTimer <= 0 || (car->crashTimer < Cars_SimTune(7) && car->dyn.gasInput > 200)) {
      car->crashTimer = 0;
      if (object) car->crashFlag = 0;
      else Cars_ReplaceAfterCrash(car, 0);
    }
  }

  if (car->wobbleTimer1 > 0) --car->wobbleTimer1;
  if (car->wobbleTimer2 > 0) --car->wobbleTimer2;

  if (car->crashTimer == 0) {
    // Looked at after the timer may have ended above, so a car that is still tipped or on an
    // unusable surface starts a new wait at once.
    if (b.upDotNormal <= 0xC000 || b.surface == 0 || b.surface == 14 || b.offRoad) {
      Cars_StartCrashTimer(car);
      if (b.airTicks != 0) {
        b.velocity.y = wrapadd(b.velocity.y, 0x28F);
        b.angularVelocity.x = wrapadd(b.angularVelocity.x, 0x51E);
      }
    }
  }
}

void Cars_WheelEffects(carObj* car) {
  RigidBody& b = car->body;
  // Above 0.2 the car counts as on its wheels and gets skid effects; below that it scrapes along
  // and gets the surface sound. That sound is stopped first when the car comes upright.
  if (b.upDotNormal > 0x3333) {
    if (car->effectFlags & Cars_kSurfaceSound) {
      car->effectFlags &= ~Cars_kSurfaceSound;
      Cars_AddEvent(car, Cars_kEventRearSkidStop, 8, 1, b.surface, 0, 0);
    }
    Cars_SkidEffects(car);
    return;
  }
  if (b.airTicks == 0 && b.groundSpeed > 2 * kOne) {
    // The flag lets the start event go out once, and the stop event only after a start.
    if (!(car->effectFlags & Cars_kSurfaceSound)) {
      car->effectFlags |= Cars_kSurfaceSound;
      Cars_AddEvent(car, Cars_kEventRearSkid, 8, 1, b.surface, maxfix(b.groundSpeed, 10 * kOne), 0);
    }
    if (b.surface == 1 && b.groundSpeed > 4 * kOne) particle(car, 5, b.position);
  } else if (car->effectFlags & Cars_kSurfaceSound) {
    car->effectFlags &= ~Cars_kSurfaceSound;
    Cars_AddEvent(car, Cars_kEventRearSkidStop, 8, 1, b.surface, 0, 0);
  }
}

void Cars_SkidEffects(carObj* car) {
  RigidBody& b = car->body;
  CarDynamics& d = car->dyn;
  Fixed front = 0, rear = 0;
  if (b.lodDistance < 60 * kOne && b.clearance < 0x6666 && b.offRoad == 0) {
    // Skid below 0.3 is ignored and the rest is capped at 10.0; rear skid counts a quarter. A
    // front skid of 2.0 and a rear skid of 8.0 both give 1.7. If the test above fails, both stay 0
    // and any running sounds are stopped below.
    front = minfix(maxfix(wrapsub(d.frontSkid, 0x4CCC), 0), 10 * kOne);
    rear = minfix(maxfix(wrapsub(wrapdiv(d.rearSkid, 4), 0x4CCC), 0), 10 * kOne);
    if ((b.surface == 5 || b.surface == 13) && b.groundSpeed > 10 * kOne) rear = kOne;
  }
  const FixVec right = scale(row(b.orientation, 0), fixmul(0xC000, b.halfWidth));
  const FixVec fwd = row(b.orientation, 2);
  // Marks need more skid than an eighth of the speed: at 40.0 the value must pass 5.0. The sounds
  // have no such limit.
  const Fixed limit = wrapdiv(absfix(d.speed), 8);
  if (front > 0) {
    const FixVec c = add(b.position, scale(fwd, wrapdiv(b.halfLength, 2)));
    const FixVec l = sub(c, right), r = add(c, right);
    if (front > limit) Cars_SkidPair(car, 0, l, r, b.surface);
    if (!(car->effectFlags & Cars_kFrontSkidSound) && primaryHuman(car)) {
      car->effectFlags |= Cars_kFrontSkidSound;
      Cars_AddEvent(car, Cars_kEventFrontSkid, 6, 2, b.surface, front, 0);
    }
  } else if (car->effectFlags & Cars_kFrontSkidSound) {
    car->effectFlags &= ~Cars_kFrontSkidSound;
    closeTrails(car);
    Cars_AddEvent(car, Cars_kEventFrontSkidStop, 6, 2, b.surface, 0, 0);
  }
  if (rear > 0) {
    const FixVec c = sub(b.position, scale(fwd, fixmul(0xC000, b.halfLength)));
    const FixVec l = sub(c, right), r = add(c, right);
    if (rear > limit) Cars_SkidPair(car, 1, l, r, b.surface);
    if (!(car->effectFlags & Cars_kRearSkidSound) && primaryHuman(car)) {
      car->effectFlags |= Cars_kRearSkidSound;
      Cars_AddEvent(car, Cars_kEventRearSkid, 8, 2, b.surface, rear, 0);
    }
  } else if (car->effectFlags & Cars_kRearSkidSound) {
    car->effectFlags &= ~Cars_kRearSkidSound;
    closeTrails(car);
    Cars_AddEvent(car, Cars_kEventRearSkidStop, 8, 2, b.surface, 0, 0);
  }
}

void Cars_SkidPair(carObj* car, int32_t pair, const FixVec& left, const FixVec& right, int32_t surface) {
  // Pair 0 is wheels 0 and 1 at the front, pair 1 is wheels 2 and 3 at the rear.
  const int32_t w0 = (pair & 1) * 2, w1 = w0 + 1;
  if (leavesMarks(surface)) {
    WheelFx_AddSkidPoint(car, w0, left, 0);
    WheelFx_AddSkidPoint(car, w1, right, 0);
    // None of the marking surfaces has a particle of its own, so this comes out as kind 4.
    particle(car, crashParticle(surface), left, w0);
    particle(car, crashParticle(surface), right, w1);
    car->skidPoints[w0] = left;
    car->skidPoints[w1] = right;
    car->skidTrails = 2;
    return;
  }
  // The car has left the marking surface, so open trails end at their last points instead of
  // stretching across the new ground.
  closeTrails(car);
  const int32_t p = skidParticle(surface);
  if (p && car->body.groundSpeed < skidParticleSpeed(surface)) {
    particle(car, p, left, w0);
    particle(car, p, right, w1);
  }
}

Fixed Cars_SuspensionFactor(const carObj* car) {
  const RigidBody& b = car->body;
  const int32_t type = Cars_CarType(car);
  const Fixed cap = type >= 0 && type <= 14 ? kTypeMotion[type].cap : 0;
  // The smallest of speed, car type and surface wins. Type 0 on surface 3 at 16.0 gives the least
  // of 0.5, 0.6 and 1.5, so 0.5.
  Fixed f = minfix(minfix(wrapdiv(b.groundSpeed, 32), cap), surfaceBump(b.surface));
  // From 67.0 upwards speed shakes the body even on smooth road and past the type's cap: 99.0
  // gives at least 32 / 128 = 0.25.
  if (b.groundSpeed > 67 * kOne) f = maxfix(f, wrapdiv(wrapsub(b.groundSpeed, 67 * kOne), 128));
  if (car->dyn.slideState || car->dyn.launchBoost) f = maxfix(f, arcade() ? 0xE666 : 0x4CCC);
  return f;
}

void Cars_BodyMotion(carObj* car) {
  RigidBody& b = car->body;
  const Fixed fwd = car->dyn.localForce.z, side = car->dyn.localForce.x;
  // Forward force builds up by at most 0.5 a call but drops at once; side force is limited to 1.5
  // a call both ways.
  if (fwd > car->bodyForward) car->bodyForward = minfix(fwd, wrapadd(car->bodyForward, kOne / 2));
  else car->bodyForward = fwd;
  if (side > car->bodySide) car->bodySide = minfix(side, wrapadd(car->bodySide, 0x18000));
  else car->bodySide = maxfix(side, wrapsub(car->bodySide, 0x18000));
  if (b.airTicks != 0) return;
  auto wave = [](int32_t timer) {
    // The timer runs down, so the table is played from its end towards its start; timer 35 gives
    // index 42, the last entry. The clamp keeps other values inside the table.
    int32_t i = timer + 7;
    if (i < 0) i = 0;
    if (i > 42) i = 42;
    return int32_t(kWobble[i]);
  };
  const int32_t scale = car->bodyMotionScale;
  // Note the pairing: bodyPitch follows the side force and bodyRoll the forward force with its
  // sign turned. Keep it so when changing either line.
  car->bodyPitch = wrapmul(wrapadd(car->bodySide, wrapdiv(wrapmul(car->wobbleAmp2, wave(car->wobbleTimer2)), 32)), scale);
  car->bodyRoll = wrapmul(wrapsub(wrapdiv(wrapmul(car->wobbleAmp1, wave(car->wobbleTimer1)), 32), car->bodyForward), scale);
  car->suspensionFactor = Cars_SuspensionFactor(car);
  // Visual jitter only; the simulation never reads roll or pitch.
  const int32_t j = int32_t(nextrandom() & 0xFFFF) - 0x8000;
  car->bodyJitter = fixmul(j, car->suspensionFactor);
  car->bodyRoll = wrapadd(car->bodyRoll, wrapmul(car->bodyJitter, scale));
  car->bodyPitch = wrapsub(car->bodyPitch, wrapmul(car->bodyJitter, scale));
}

// ---- Dynamics helpers ------------------------------------------------------------------

void Cars_GetRevLimits(const carObj* car, int32_t* out1, int32_t* out2) {
  const carSpecs* s = car->dyn.specs;
  if (out1) *out1 = s ? s->redline : 0;
  if (out2) *out2 = s ? s->topSpeed : 0;
}

void Cars_GetDashValues(const carObj* car, int32_t* rpm, int32_t* gear, Fixed* speed, int32_t* steer, Fixed* forward,
                        Fixed* side) {
  const CarDynamics& d = car->dyn;
  if (rpm) *rpm = d.rpm;
  if (gear) *gear = d.gear;
  if (speed) *speed = d.speed;
  if (steer) *steer = d.steer;
  Fixed f = d.localForce.z, s = d.localForce.x;
  const Fixed a = absfix(d.speed);
  // Forces are hidden when the car hardly moves, and the side force also below 5.0 with little
  // gas, so the dashboard rests at zero on a standing car.
  if (a <= kOne) f = s = 0;
  if (a < 5 * kOne && d.gas < 128) s = 0;
  if (forward) *forward = f;
  if (side) *side = s;
}

void Cars_SlopeAid(carObj* car, int32_t reduced) {
  // The forward axis points up on a climb, so the pull is negative there: a height part of 0.1
  // gives -1.0 before the gravity scale.
  Fixed pull = fixmul(-10 * kOne, car->body.orientation.m[2][1]);
  if (reduced) pull = wrapdiv(pull, 8);
  pull = fixmul(pull, car->body.gravityScale);
  Fixed& fz = car->dyn.localForce.z;
  if (arcade()) {
    // The product's sign tells whether slope and drive force agree. Against each other, the pull
    // counts a quarter: pull -1.0 with force 4.0 takes off 0.25. Together it counts in full, and a
    // product inside the dead zone changes nothing.
    const Fixed test = fixmul(pull, fz);
    if (test >= -Cars_kSlopeDeadZone && test <= Cars_kSlopeDeadZone) return;
    fz = wrapadd(fz, test < -Cars_kSlopeDeadZone ? wrapdiv(pull, 4) : pull);
    return;
  }
  fz = wrapadd(fz, pull);
}

// Looks at the ground under the car's nose and either pushes the car back as from a wall or blends
// the new slope into *normal, which holds the present ground normal on entry.
void Cars_WallAhead(carObj* car, FixVec* normal) {
  RigidBody& b = car->body;
  const int32_t s = b.surface;
  if (!(s == 0 || s == 2 || s == 3 || s == 10 || s == 11 || s == 12 || s == 13 || s == 15)) return;
  const TrackSlice* t = sliceat(b.tracker.slice);
  if (!t) return;
  if (const uint8_t* r = BW_SliceRow(b.tracker.slice)) {
    // -1 means no link. On a slice with a link, a car within 3.0 of the wider edge is left alone,
    // so that it can cross there.
    const bool links = Stm_I16(r + 4) != -1 || Stm_I16(r + 6) != -1;
    const Fixed wide = Fixed(int32_t(t->leftExtent > t->rightExtent ? t->leftExtent : t->rightExtent) * 256);
    if (links && absfix(car->roadOffset) > wrapsub(wide, 3 * kOne)) return;
  }
  // A copy, so that probing ahead doesn't move the car's own tracker.
  TrackTracker probe = b.tracker;
  const FixVec ahead = add(b.position, scale(row(b.orientation, 2), b.halfLength));
  BW_UpdateTracker(ahead, &probe, 1);
  if (!probe.polygon) {
    if (b.offRoad != 0) return;
    // Without ground under the nose, the level part of the slice's up axis serves as the direction
    // to push in.
    FixVec n = BW_SliceUp(probe.slice);
    n.y = 0;
    if (n.x == 0 && n.z == 0) return;  // a level slice has no side to push from
    Math_NormalizeLarge(n);
    Newton_WallPush(&b, n);
    return;
  }
  if (!probe.surface) return;
  // The normal is stored in 16 bits at half scale, so doubling it gives Fixed.
  FixVec n{2 * Stm_I16(probe.surface), 2 * Stm_I16(probe.surface + 2), 2 * Stm_I16(probe.surface + 4)};
  const Fixed k = Physics_Dot(n, *normal);
  auto mean = [&] {
    FixVec m{wrapdiv(wrapadd(n.x, normal->x), 2), wrapdiv(wrapadd(n.y, normal->y), 2),
             wrapdiv(wrapadd(n.z, normal->z), 2)};
    Math_Normalize(m);
    *normal = m;
  };
  // k is near the cosine of the angle between the two slopes. Below 0.87, more than about 30
  // degrees, the new one may act as a wall; from there to 0.98 the normals are averaged; closer
  // ones are left alone.
  if (k < 0xDEB8) {
    // A wall needs the car moving into a steeper face, at 27.0 or less unless the angle passes
    // about 45 degrees, with gas below 128, which the int8_t cast tests. Otherwise the car rides
    // up on the averaged normal.
    const bool climbs = Physics_Dot(b.velocity, n) < 0 && n.y < normal->y &&
                        (car->dyn.speed <= 27 * kOne || k <= 0xB333) && int8_t(car->dyn.gas) >= 0;
    if (climbs) {
      FixVec h{n.x, 0, n.z};
      if (h.x == 0 && h.z == 0) return;
      Math_NormalizeLarge(h);
      Newton_WallPush(&b, h);
    } else {
      mean();
    }
  } else if (k < 0xFAE1) {
    mean();
  }
}

// Hands back its first argument and ignores the rest, so it can stand inside an expression.
int32_t Cars_DebugTrace(int32_t value, ...) { return value; }

// ---- Visual generator ----------------------------------------------------------------------

int32_t Cars_VisualRandom() {
  // The unsigned product wraps at 32 bits by design. The result comes from the upper bits, as the
  // low bits of such a generator repeat quickly; it lies in 0 to 32767.
  gVisualSeed = gVisualSeed * 1103515245u + 12345u;
  return int32_t((gVisualSeed >> 16) & 0x7FFF);
}

// The same seed brings back the same sequence of draws.
void Cars_SeedVisualRandom(uint32_t seed) { gVisualSeed = seed; }
