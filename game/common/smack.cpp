// Smackable objects: placement file, placing, damping and settling.
#include "game/common/smack.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "game/common/collide.h"
#include "game/common/colrdr.h"
#include "game/common/newton.h"
#include "game/common/simmath.h"
#include "include/compat.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/udff.h"

// Record i belongs to the car with index NUMCARS + i. Entries at or past Smack_gCount may hold
// leftovers of a refused file and must not be used.
Smack_Record Smack_gRecords[Cars_kMaxCars];
int32_t Smack_gCount = 0;

namespace {

using namespace simmath;

constexpr int32_t kEntryBytes = 24;  // six int32 an object
char gName[300];
char gLoaded[300];  // the file the records came from, for later reports

// A bad file: reported, and the race goes on without objects when the
// report is cancelled.
__attribute__((format(printf, 2, 3))) void refuse(UdffHandle* h, const char* format, ...) {
  // The handle is closed and both counts are zeroed before the report, so if ABORTMSG returns, the
  // race already sees no objects. Records filled so far stay in the array, but the zero count
  // hides them from Smack_GetRecord and Smack_PlaceObject.
  if (h) Udff_Close(h);
  Smack_gCount = 0;
  GameSetup_gData.NUMSMACKABLES = 0;
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ABORTMSG("Smack_LoadObjects: %s: %s\n", gLoaded, text);
}

// Ground an object is not left idle on: Smack_DampTask keeps restarting the settle countdown while
// this holds.
bool badground(const RigidBody& b) { return b.surface == 0 || b.surface == 14 || b.offRoad != 0; }

}  // namespace

// TRACK 3 with suffix ".dat" gives the folder followed by "Sm03.dat". The next call overwrites the
// result, so a caller that needs the name later must copy it.
const char* Smack_FileName(const char* suffix) {
  const char* folder = PathTable[9] ? PathTable[9] : "";
  std::snprintf(gName, sizeof gName, "%sSm%02d%s", folder, int(GameSetup_gData.TRACK), suffix ? suffix : "");
  return gName;
}

void Smack_LoadObjects() {
  GameSetup& g = GameSetup_gData;
  Smack_gCount = 0;
  std::memset(static_cast<void*>(Smack_gRecords), 0, sizeof Smack_gRecords);
  int32_t want = g.NUMSMACKABLES < 0 ? 0 : g.NUMSMACKABLES;
  // Objects share the 16 car slots with the set-up's cars.
  const int32_t cars = g.NUMCARS < 0 ? 0 : (g.NUMCARS > Cars_kMaxCars ? Cars_kMaxCars : g.NUMCARS);
  // With 6 cars in the set-up, 10 of the 16 slots are left, so a request for 12 objects becomes
  // 10.
  if (want > Cars_kMaxCars - cars) want = Cars_kMaxCars - cars;
  const char* name = Smack_FileName(".dat");
  // Smack_PlaceObject names the file in its report long after this call, when the shared name
  // buffer may hold another name.
  std::snprintf(gLoaded, sizeof gLoaded, "%s", name);
  const int32_t size = fileexists(name) ? filesize0(name) : 0;
  UdffHandle* h = size > 0 ? Udff_Opena(name, nullptr, 0) : nullptr;
  // A missing file, an empty one and one that fails to open all end here without a report.
  if (!h) {
    g.NUMSMACKABLES = 0;  // a track without objects
    return;
  }
  if (size < 4) return refuse(h, "%d bytes, no object count", int(size));
  const int32_t count = Udff_ReadInt(h);
  if (count < 0) return refuse(h, "object count %d", int(count));
  const int32_t n = count < want ? count : want;
  // Only the entries that will be read must be present: 100 bytes hold (100 - 4) / 24 = 4 objects,
  // so a larger count in the file passes if no more than 4 are wanted.
  if ((int64_t(size) - 4) / kEntryBytes < n) return refuse(h, "%d bytes, too short for %d objects", int(size), int(n));
  for (int32_t i = 0; i < n; ++i) {
    Smack_Record& r = Smack_gRecords[i];
    const int32_t type = Udff_ReadInt(h);
    const int32_t slice = Udff_ReadInt(h);
    r.position.x = Udff_ReadInt(h);
    r.position.y = Udff_ReadInt(h);
    r.position.z = Udff_ReadInt(h);
    // Masking wraps the angle into one turn, so -1 in the file becomes 0xFFFF.
    r.yaw = Udff_ReadInt(h) & 0xFFFF;
    if (type < 0 || type >= Cars_kCarTypes) return refuse(h, "object %d: car type %d outside the table", int(i), int(type));
    // The slice table is not loaded yet; its count is checked at placing.
    if (slice < 0 || slice > 0xFFFF) return refuse(h, "object %d: slice %d out of range", int(i), int(slice));
    r.head.carType = type;
    r.head.carClass = Cars_kClassSmackable;
    r.slice = slice;
  }
  Udff_Close(h);
  // The count is set only after every entry has passed its checks, so a partly read file never
  // counts as loaded.
  Smack_gCount = n;
  g.NUMSMACKABLES = n;
}

GameSetupCar* Smack_GetRecord(int32_t i) { return i >= 0 && i < Smack_gCount ? &Smack_gRecords[i].head : nullptr; }

void Smack_PlaceObject(carObj* object) {
  // Objects are numbered after the set-up's cars: with NUMCARS 6, car index 8 uses record 2.
  // NUMCARS must therefore not change between loading and placing.
  const int32_t i = object->carIndex - GameSetup_gData.NUMCARS;
  if (i < 0 || i >= Smack_gCount) return;
  const Smack_Record& r = Smack_gRecords[i];
  int32_t slice = r.slice;
  // If the report returns, the slice wraps onto the track: 205 on a track of 200 slices becomes 5.
  // The test for a positive slice count also keeps the remainder from dividing by zero.
  if (gNumTrackSlices > 0 && slice >= gNumTrackSlices) {
    abortfile = __FILE__;
    abortline = __LINE__;
    abortmessage("Smack_PlaceObject: %s: object %d: slice %d beyond the track's %d\n", gLoaded, int(i), int(slice),
                 int(gNumTrackSlices));
    slice %= gNumTrackSlices;
  }
  RigidBody* b = &object->body;
  BW_InitTracker(slice, &b->tracker);
  b->placeSlice = uint16_t(slice);
  b->position = r.position;
  fixmatroty(b->orientation, r.yaw);
  b->contactFrame = b->orientation;
  // While pinned is set, the body and damping tasks return at once, so the object stays undamped
  // and its countdown stands still.
  b->pinned = 1;
  Newton_RoadFrameTask(b);
}

// Projects the world velocity on the rows of the orientation: row 0 gives the side speed, row 1
// the normal speed and row 2 the forward speed.
void Smack_BodyTask(carObj* object) {
  const RigidBody& b = object->body;
  if (b.pinned) return;
  object->dyn.sideSpeed = dot(b.velocity, row(b.orientation, 0));
  object->dyn.normalSpeed = dot(b.velocity, row(b.orientation, 1));
  object->dyn.speed = dot(b.velocity, row(b.orientation, 2));
}

void Smack_DampTask(carObj* object) {
  RigidBody& b = object->body;
  if (b.pinned) return;
  if (b.airTicks == 0) {
    // The factors are fractions of 256: on the ground each pass keeps 230/256, about 0.90, of the
    // speed. Off the ground but with less than 0.5 (0x8000) clearance it keeps 248/256, about
    // 0.97, and higher up nothing is damped.
    b.velocity = scale(b.velocity, 230 << 8);
    b.angularVelocity = scale(b.angularVelocity, 230 << 8);
  } else if (b.clearance < 0x8000) {
    b.velocity = scale(b.velocity, 248 << 8);
    b.angularVelocity = scale(b.angularVelocity, 248 << 8);
  }
  const Fixed impact = b.impact;
  // Nothing else clears an object's impact: read once, it is spent, so one
  // hit gives one kick.
  b.impact = 0;
  // Each impact above the threshold restarts the full countdown, 448 passes or 14 seconds at 32
  // Hz. The return keeps this pass from counting down already.
  if (impact > Cars_SimTune(0)) {
    Collide_CrashKick(&b);
    object->crashTimer = Smack_kSettleTicks;
    return;
  }
  // Zero means no countdown is running, so the object is left alone unless its ground is bad.
  if (object->crashTimer == 0) {
    if (badground(b)) object->crashTimer = Smack_kSettleTicks;
    return;
  }
  if (--object->crashTimer == 0) {
    // Settling does not move the object sideways, so it can still be on bad ground afterwards. The
    // countdown then starts again and the object settles once more when it ends.
    Smack_Settle(object);
    if (badground(b)) object->crashTimer = Smack_kSettleTicks;
  }
}

void Smack_Settle(carObj* object) {
  RigidBody& b = object->body;
  b.velocity = {0, 0, 0};
  b.angularVelocity = {0, 0, 0};
  const FixVec n = row(b.roadFrame, 1);
  // 0x1999 is about 0.1. Besides rejecting walls and overhangs, this keeps the division below away
  // from zero and tiny values. The velocities are already cleared by then, so the object stops
  // even without a floor.
  if (n.y <= 0x1999) return;  // no floor to rest on
  const Fixed c = Newton_BoxClearance(&b, n, b.roadPoint);
  // The clearance is measured along the road normal but the object moves straight down, so it is
  // divided by the normal's y: 0.5 clearance with n.y 0.8 is a drop of 0.625. A negative clearance
  // lifts the object.
  b.position.y = wrapsub(b.position.y, fixdiv(c, n.y));
  b.clearance = 0;
}

void Smack_ResetRace() {}

void Smack_BodyTaskFn(void* object) { Smack_BodyTask(static_cast<carObj*>(object)); }
void Smack_DampTaskFn(void* object) { Smack_DampTask(static_cast<carObj*>(object)); }
