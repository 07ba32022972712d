// Smackable objects: the placement file, placing, damping, settling, and an
// object knocked about by a car.
#include "game/common/smack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/common/cars.h"
#include "game/common/collide.h"
#include "game/common/gamesetup.h"
#include "include/compat.h"
#include "tests/game_common/carrace.h"
#include "tests/game_common/collideworld.h"
#include "tests/game_common/trackfixture.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/udffwriter.h"

namespace {

using collideworld::F;
using collideworld::fx;
using collideworld::Sim;

// The placement folder (track data, PathTable slot 9) in a scratch folder.
class PlacementFiles {
 public:
  // PathTable is a global of raw pointers, so the whole table is copied before slot 9 is
  // redirected. The path string lives in the member folder because slot 9 keeps only its c_str()
  // pointer; a temporary string would leave the slot dangling as soon as the constructor ended.
  PlacementFiles() {
    std::memcpy(saved, PathTable, sizeof saved);
    dir.mkdirs("data");
    folder = dir.winpath("data") + "\\";
    PathTable[9] = folder.c_str();
  }
  // The body runs before the members are destroyed, so closewinfiles() is called while the scratch
  // folder still exists. Clearing Smack_gCount keeps the objects of one case from being visible in
  // the next.
  ~PlacementFiles() {
    closewinfiles();
    std::memcpy(PathTable, saved, sizeof saved);
    Smack_gCount = 0;
  }
  void write(int32_t track, const std::vector<uint8_t>& bytes) {
    dir.write("data/" + trackbuilder::placementFileName(track), bytes);
  }

  ScratchDir dir;
  std::string folder;
  const char* saved[PathTable_kSlots];
};

// A flat oval with n objects: type 40 + i on slice 20 + 5 i, yaw i x 0x1000.
trackbuilder::TrackDesc withObjects(int32_t n) {
  trackbuilder::TrackDesc d = bodyworld::flatOval();
  // For i = 4 this gives type 44, slice 40, lateral offset 4 % 3 - 1 = 0 and yaw 0x4000. The
  // offsets cycle through -1, 0 and 1, while type and slice differ for each object, so a record
  // read from the wrong entry shows up.
  for (int32_t i = 0; i < n; ++i) d.smackables.push_back({40 + i, 20 + 5 * i, F(i % 3 - 1), i * 0x1000});
  return d;
}

TEST(SmackLoad, CountIsLeastOfFileSetupAndRoom) {
  struct Case {
    int32_t inFile, numSmackables, numCars;
    int32_t expect;
  } cases[] = {
      {12, 5, 2, 5},    // the set-up asks for fewer
      {12, 20, 2, 12},  // the file has fewer
      {12, 20, 8, 8},   // 8 cars leave room for 8
      {12, 0, 2, 0},
      {0, 4, 2, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.inFile << " in file, " << t.numSmackables << " wanted, " << t.numCars
                                      << " cars");
    // Declared before files so that it is destroyed after it: the files are closed while the
    // memory manager is still up.
    MemScope mem;
    PlacementFiles files;
    const trackbuilder::BuiltTrack track = trackbuilder::build(withObjects(t.inFile));
    files.write(3, track.placement);
    const GameSetup saved = GameSetup_gData;
    GameSetup_gData.TRACK = 3;
    GameSetup_gData.NUMCARS = t.numCars;
    GameSetup_gData.NUMSMACKABLES = t.numSmackables;
    Smack_LoadObjects();
    EXPECT_EQ(Smack_gCount, t.expect);
    // The loader writes the reduced count back into the set-up, so a request for 20 with 12 in the
    // file reads 12 afterwards.
    EXPECT_EQ(GameSetup_gData.NUMSMACKABLES, t.expect);
    for (int32_t i = 0; i < t.expect; ++i) {
      const GameSetupCar* r = Smack_GetRecord(i);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->carType, 40 + i);
      EXPECT_EQ(r->carClass, 16);
      EXPECT_EQ(Smack_gRecords[i].slice, 20 + 5 * i);
      EXPECT_EQ(Smack_gRecords[i].yaw, i * 0x1000);
    }
    // The first index past the loaded count gives null. In the cases that expect 0, that is index
    // 0 itself.
    EXPECT_EQ(Smack_GetRecord(t.expect), nullptr);
    GameSetup_gData = saved;
  }
}

TEST(SmackLoad, NoFileNoObjects) {
  MemScope mem;
  PlacementFiles files;
  AbortCatcher aborts;
  const GameSetup saved = GameSetup_gData;
  // No placement file is written for track 4. A missing file counts as a track without objects:
  // the count goes to 0 and no abort is raised, unlike a file that exists but is malformed.
  GameSetup_gData.TRACK = 4;
  GameSetup_gData.NUMSMACKABLES = 3;
  Smack_LoadObjects();
  EXPECT_EQ(Smack_gCount, 0);
  EXPECT_EQ(GameSetup_gData.NUMSMACKABLES, 0);
  EXPECT_TRUE(AbortCatcher::texts().empty());
  GameSetup_gData = saved;
}

// Builds a raw placement file: the count, then the rows as they are. The count is not derived from
// the rows, so a file can claim more than it holds: entries(2, {good}) has 4 + 24 = 28 bytes where
// two objects need 52.
std::vector<uint8_t> entries(int32_t count, const std::vector<std::vector<int32_t>>& rows) {
  UdffWriter w;
  w.int32(count);
  for (const auto& r : rows)
    for (int32_t v : r) w.int32(v);
  return w.data();
}

TEST(SmackLoad, BadFilesAreRefusedNamingTheFile) {
  const std::vector<int32_t> good = {41, 12, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {"two bytes", {1, 0}, "no object count"},
      {"negative count", entries(-1, {}), "object count -1"},
      {"truncated", entries(2, {good}), "too short for 2 objects"},
      {"half an entry", [&good] {
         std::vector<uint8_t> b = entries(1, {good});
         // Cuts 28 bytes to 18: the count is still readable, but only 14 of the entry's 24 bytes
         // are left.
         b.resize(b.size() - 10);
         return b;
       }(), "too short for 1 objects"},
      {"type past the table", entries(2, {good, {57, 12, 0, 0, 0, 0}}), "object 1: car type 57"},
      {"negative type", entries(1, {{-1, 12, 0, 0, 0, 0}}), "object 0: car type -1"},
      {"negative slice", entries(1, {{41, -5, 0, 0, 0, 0}}), "object 0: slice -5"},
      {"slice past 16 bits", entries(1, {{41, 70000, 0, 0, 0, 0}}), "object 0: slice 70000"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    MemScope mem;
    PlacementFiles files;
    files.write(3, t.bytes);
    AbortCatcher aborts;
    const GameSetup saved = GameSetup_gData;
    GameSetup_gData.TRACK = 3;
    GameSetup_gData.NUMSMACKABLES = 5;
    Smack_LoadObjects();
    // One bad entry refuses the whole file. In "type past the table" object 0 is valid, yet it is
    // not kept either.
    EXPECT_EQ(Smack_gCount, 0);
    EXPECT_EQ(GameSetup_gData.NUMSMACKABLES, 0);
    EXPECT_EQ(Smack_GetRecord(0), nullptr);
    ASSERT_EQ(AbortCatcher::texts().size(), 1u);
    EXPECT_NE(AbortCatcher::all().find("Sm03.dat"), std::string::npos) << AbortCatcher::all();
    EXPECT_NE(AbortCatcher::all().find(t.why), std::string::npos) << AbortCatcher::all();
    GameSetup_gData = saved;
  }
}

// ---- Placing, damping, settling ----------------------------------------------------------

// Loads the objects of the track from its placement file and places them as
// cars numCars.. of the race.
struct ObjectRace {
  // The set-up fields must be filled in before the load, since the loader limits the count by both
  // the number wanted and the number of cars.
  explicit ObjectRace(const trackbuilder::TrackDesc& d, int32_t cars = 0) : sim(d), files() {
    files.write(d.number, sim.w.track.placement);
    GameSetup_gData.NUMCARS = cars;
    GameSetup_gData.NUMSMACKABLES = int32_t(d.smackables.size());
    Smack_LoadObjects();
  }
  // i picks the placement record and carIndex the place among the cars; they differ once driven
  // cars come first, as in knock(), where record 0 becomes car 1. The record and the initialised
  // body must be in place before Smack_PlaceObject, which is handed nothing but the object.
  carObj* object(int32_t i, int32_t carIndex) {
    carObj* o = sim.w.add(Cars_kSmackable);
    o->carIndex = carIndex;
    o->typeRecord = Smack_GetRecord(i);
    Newton_InitBody(&o->body, carIndex | 0x200, 10 * kFixOne, 15 * kFixOne, F(0.5), F(0.5), F(0.5));
    Smack_PlaceObject(o);
    return o;
  }
  Sim sim;  // first up, last down: the files need its memory manager
  PlacementFiles files;
};

TEST(SmackPlace, FromItsRecord) {
  ObjectRace race(withObjects(3));
  carObj* o = race.object(2, 2);
  const Smack_Record& r = Smack_gRecords[2];
  EXPECT_EQ(o->body.placeSlice, 30);
  EXPECT_EQ(o->body.position.x, r.position.x);
  EXPECT_EQ(o->body.position.z, r.position.z);
  // Yaw 0x2000 (an eighth of a turn): forward between +z and +x.
  EXPECT_NEAR(o->body.orientation.m[2][0], F(0.7071), 8);
  EXPECT_NEAR(o->body.orientation.m[2][2], F(0.7071), 8);
  EXPECT_EQ(Cars_CarType(o), 42);
}

TEST(SmackPlace, SliceBeyondTrackIsReported) {
  AbortCatcher aborts;
  trackbuilder::TrackDesc d = bodyworld::flatOval();
  ObjectRace race(d);
  // A file written for a longer track: slice 5000 of 200.
  race.files.write(3, entries(1, {{41, 5000, 0, 0, 0, 0}}));
  // Has to be set again: the constructor loaded a track with no objects, which left the wanted
  // number at 0.
  GameSetup_gData.NUMSMACKABLES = 1;
  Smack_LoadObjects();
  // 5000 fits in 16 bits, so the loader accepts the entry. Once the object has been placed, the
  // file has been named in a report and the tracker holds a slice that exists on this track.
  ASSERT_EQ(Smack_gCount, 1);
  carObj* o = race.object(0, 0);
  EXPECT_NE(AbortCatcher::all().find("Sm03.dat"), std::string::npos) << AbortCatcher::all();
  EXPECT_GE(o->body.tracker.slice, 0);
  EXPECT_LT(o->body.tracker.slice, gNumTrackSlices);
}

TEST(SmackDamp, GroundAndLowAir) {
  struct Case {
    const char* name;
    uint16_t airTicks;
    Fixed clearance;
    // Starting from 25.6 makes the factors easy to read: 230/256 leaves 23.0 and 248/256 leaves
    // 24.8. The two airborne cases differ only in clearance, 0.3 against 0.6, so the limit for
    // damping in low air lies between them.
    double expect;  // of 25.6
  } cases[] = {
      {"on the ground", 0, 0, 25.6 * 230 / 256},
      {"just above", 2, F(0.3), 25.6 * 248 / 256},
      {"in the air", 2, F(0.6), 25.6},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    ObjectRace race(withObjects(1));
    carObj* o = race.object(0, 0);
    o->body.pinned = 0;
    o->body.airTicks = t.airTicks;
    o->body.clearance = t.clearance;
    o->body.velocity = {F(25.6), 0, 0};
    o->body.angularVelocity = {0, F(25.6), 0};
    Smack_DampTask(o);
    EXPECT_NEAR(fx(o->body.velocity.x), t.expect, 0.001);
    EXPECT_NEAR(fx(o->body.angularVelocity.y), t.expect, 0.001);
  }
}

// A hard hit, then nothing: the object settles 448 passes later; on surface
// 0 the countdown starts again and it settles every 448 passes.
TEST(SmackDamp, SettlesAfterLastHardImpact) {
  for (int32_t surface : {1, 0}) {
    SCOPED_TRACE(::testing::Message() << "surface " << surface);
    ObjectRace race(withObjects(1));
    Cars_gSimTune[0][0] = F(20);
    carObj* o = race.object(0, 0);
    RigidBody& b = o->body;
    b.pinned = 0;
    b.surface = surface;
    b.airTicks = 3;
    b.clearance = F(2);  // high: no damping to hide the settle
    b.impact = F(30);
    Smack_DampTask(o);
    EXPECT_EQ(o->crashTimer, 448);
    EXPECT_EQ(b.impact, 0);  // spent
    for (int32_t round = 0; round < 2; ++round) {
      // Settling zeroes the velocity and puts the object down on the road, so both velocity and
      // height are set again for the second round. Without the height, ground damping would change
      // the velocity before the countdown ended.
      b.velocity = {F(3), F(1), F(2)};
      b.clearance = F(2);
      // Runs 447 passes, one short of the countdown, to show that the velocity is untouched until
      // the very last one.
      for (int32_t i = 1; i < 448; ++i) Smack_DampTask(o);
      EXPECT_EQ(b.velocity.x, F(3));
      Smack_DampTask(o);
      EXPECT_EQ(b.velocity.x, 0);
      EXPECT_EQ(b.velocity.y, 0);
      EXPECT_EQ(o->crashTimer, surface == 0 ? 448 : 0);
      if (surface != 0) break;
    }
    Cars_gSimTune[0][0] = 0;
  }
}

TEST(SmackDamp, SettleRestsOnTheRoad) {
  ObjectRace race(withObjects(1));
  carObj* o = race.object(0, 0);
  RigidBody& b = o->body;
  b.pinned = 0;
  b.position.y += F(1.3);
  b.velocity = {F(1), F(-2), F(3)};
  Smack_Settle(o);
  EXPECT_EQ(b.velocity.x, 0);
  EXPECT_EQ(b.velocity.y, 0);
  EXPECT_EQ(b.velocity.z, 0);
  // The clearance is worked out afresh from the box and the road under it instead of being read
  // from b.clearance, so this checks where the body really is after being lifted by 1.3.
  EXPECT_NEAR(Newton_BoxClearance(&b, bodyworld::row(b.roadFrame, 1), b.roadPoint), 0, 64);
}

// ---- Knocked by a car ------------------------------------------------------------------------

struct KnockResult {
  Fixed highest = 0;  // clearance
  bool flew = false, landed = false;
  int32_t settledAt = -1;
  uint64_t hash = 0;
  carObj* o = nullptr;
};

KnockResult knock() {
  KnockResult res;
  ObjectRace race(withObjects(1), 1);
  Cars_gSimTune[0][0] = F(20);
  carObj* car = race.sim.place(Cars_kAIDriven, 12, F(-1), 0);
  car->carIndex = 0;
  carObj* o = race.object(0, 1);  // slice 20, at the left of the centre line
  car->body.velocity = {0, 0, F(25)};
  bool braking = false;
  race.sim.afterPass = [&] {
    // The driver brakes once the object is hit.
    if (car->body.contactOther == o) braking = true;
    // Only the horizontal motion is stopped; the vertical part is left to the simulation. braking
    // stays true once set, so the car cannot push the object again and restart its countdown.
    if (braking) car->body.velocity = {0, car->body.velocity.y, 0};
  };
  uint64_t h = 1469598103934665603ull;
  for (int32_t i = 0; i < 2400; ++i) {
    race.sim.tick();
    const RigidBody& b = o->body;
    if (b.clearance > res.highest) res.highest = b.clearance;
    if (b.clearance > F(0.05)) res.flew = true;
    // Landing counts only after a flight, or the object standing on the road before the hit would
    // pass. In the same way settledAt waits for the landing, so a timer at zero before the hit is
    // not taken for the settle.
    if (res.flew && b.clearance == 0 && b.velocity.y <= 0) res.landed = true;
    if (res.landed && res.settledAt < 0 && o->crashTimer == 0) res.settledAt = i;
    // Both bodies are folded in after each tick, so two runs that differ midway but end alike
    // still give different hashes.
    h = collideworld::hashBody(collideworld::hashBody(h, car), o);
  }
  res.hash = h;
  EXPECT_EQ(o->body.velocity.x, 0);
  EXPECT_EQ(o->body.velocity.z, 0);
  EXPECT_EQ(o->body.angularVelocity.x, 0);
  EXPECT_EQ(o->body.angularVelocity.y, 0);
  EXPECT_EQ(o->body.angularVelocity.z, 0);
  EXPECT_NE(o->body.tracker.polygon, nullptr);  // still on the road
  EXPECT_LT(o->body.clearance, F(0.05));
  Cars_gSimTune[0][0] = 0;
  return res;
}

TEST(SmackKnock, FliesLandsAndSettles) {
  const KnockResult r = knock();
  EXPECT_TRUE(r.flew);
  EXPECT_GT(r.highest, F(0.05));
  EXPECT_TRUE(r.landed);
  EXPECT_GE(r.settledAt, 0);
}

TEST(SmackKnock, TwoRunsBitIdentical) { EXPECT_EQ(knock().hash, knock().hash); }

// ---- In a race -------------------------------------------------------------------------------

// A human car created with two objects through the car module's default
// services, driving along its grid line into the first of them.
struct RaceKnock {
  uint64_t hash = 1469598103934665603ull;
  Fixed objectTravel = 0;
  int32_t kicked = 0;
};

RaceKnock raceKnock() {
  RaceKnock res;
  MemScope mem;
  PlacementFiles files;
  trackbuilder::TrackDesc d = carrace::oval600();
  // This object has the same lateral offset, -2, as the line the car is driven along, so the car
  // meets it. The second one stands far on, at slice 300.
  d.smackables.push_back({49, 40, -2 * kFixOne, 0});
  d.smackables.push_back({50, 300, 0, 0x4000});
  files.write(d.number, trackbuilder::build(d).placement);
  // The placement file must already be written here, because the callback loads it while the race
  // is being set up.
  carrace::Race r(d, {carrace::CarSetup{}}, 0, [] {
    GameSetup_gData.NUMSMACKABLES = 4;  // the file has 2
    Smack_LoadObjects();
  });
  EXPECT_EQ(GameSetup_gData.NUMSMACKABLES, 2);
  EXPECT_EQ(gNumCarObjs, 3);
  EXPECT_EQ(gNumSmackableCars, 2);
  // A failed EXPECT does not stop the function, so this return keeps the code below from indexing
  // objects that were not created.
  if (gNumSmackableCars != 2) return res;
  carObj* o = gSmackableCars[0];
  EXPECT_EQ(o->tasks[Cars_kTaskDynamics], Smack_BodyTaskFn);
  EXPECT_EQ(o->tasks[Cars_kTaskEffects], Smack_DampTaskFn);
  EXPECT_EQ(o->tasks[Cars_kTaskCollisions], Collide_CarTaskFn);
  EXPECT_EQ(o->body.placeSlice, 40);
  EXPECT_EQ(Cars_CarType(gSmackableCars[1]), 50);
  carrace::script() = [](carObj* car, int32_t) { return carrace::drive(car, -2 * kFixOne, 25 * kFixOne); };
  const FixVec start = o->body.position;
  for (int32_t i = 0; i < 64 * 12; ++i) {
    Collide_ResetFrame();
    r.tick();
    // A full timer marks a tick on which the countdown was just started, by a hard hit or by the
    // restart on surface 0. kicked therefore counts starts, not contacts.
    if (o->crashTimer == Smack_kSettleTicks) ++res.kicked;
    for (int32_t k = 0; k < gNumCarObjs; ++k) res.hash = collideworld::hashBody(res.hash, gCarObjs[k]);
  }
  res.objectTravel = o->body.position.z - start.z;
  return res;
}

TEST(SmackRace, CarKnocksObjectAlong) {
  const RaceKnock a = raceKnock();
  EXPECT_GT(a.kicked, 0);
  EXPECT_GT(a.objectTravel, 5 * kFixOne);  // knocked well up the road
  const RaceKnock b = raceKnock();
  EXPECT_EQ(a.hash, b.hash);
}

}  // namespace
