// The car module: the car archive and its entries, the spec record
// and its derived values, role lists, task registration, laps and race
// order, the control task, putting back and the crash cycle.
#include "game/common/cars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/common/carspecs.h"
#include "game/common/gamesetup.h"
#include "game/common/ai.h"
#include "game/common/aidrive.h"
#include "game/common/collide.h"
#include "game/common/physics.h"
#include "game/common/simqueue.h"
#include "game/common/smack.h"
#include "game/common/standings.h"
#include "include/compat.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"
#include "lib/sys/udff.h"
#include "tests/game_common/bodyworld.h"
#include "tests/game_common/carrace.h"
#include "tests/game_common/trackfixture.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/bigwriter.h"
#include "tools/lib/carart.h"
#include "tools/lib/cardata.h"
#include "tools/lib/udffwriter.h"

namespace {

using bodyworld::F;
constexpr Fixed kOne = kFixOne;

// Saves what the tests change beyond bodyworld::Saved.
struct CarsScope {
  CarsScope() {
    if (!lowmemadr) initmemmanlimit(2000, 64 << 20);
    std::memcpy(lists, gCarObjs, sizeof lists);
    GameSetup_gData = GameSetup{};
  }
  ~CarsScope() {
    Cars_FreeCarData();
    Cars_ClearRoleCounts();
    Smack_gCount = 0;
  }
  bodyworld::Saved saved;
  carObj* lists[Cars_kMaxCars];
};

std::vector<uint8_t> archiveOf(std::vector<BigEntry> entries) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(buildbigfile(BigForm::bigf, entries, &out, &error)) << error;
  return out;
}

// The demo entries with one replaced (or removed when data is empty).
std::vector<uint8_t> demoWith(const std::string& name, const std::vector<uint8_t>& data) {
  std::vector<BigEntry> entries = cardata::demoEntries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == name) {
      if (data.empty()) entries.erase(entries.begin() + long(i));
      else entries[i].data = data;
      break;
    }
  return archiveOf(entries);
}

using carrace::readSpecs;

// ---- Archive and entries ------------------------------------------------------------------

TEST(CarsArchive, EntryNamesByCarType) {
  struct {
    int32_t type, sgge;
    const char* spec;
    const char* ai;
  } const cases[] = {
      {0, 0, "pMCF1", "MCF1"},  {14, 0, "pFUTR", "FUTR"}, {14, 4, "pFUTR", "FUTR"}, {15, 0, "ptr15", "STRD"},
      {20, 0, "ptr20", "STRD"}, {20, 4, "pjagr", "STRD"}, {36, 0, "ptr36", "STRD"}, {37, 0, "pcala", "STRD"},
      {40, 4, "pcala", "STRD"},
  };
  for (const auto& c : cases) {
    char spec[16], ai[16];
    Cars_SpecStem(c.type, c.sgge, spec, sizeof spec);
    Cars_AIDataStem(c.type, ai, sizeof ai);
    EXPECT_STREQ(spec, c.spec) << c.type;
    EXPECT_STREQ(ai, c.ai) << c.type;
  }
  // The writer names every entry the way the game looks it up.
  for (int32_t type = 0; type < Cars_kCarTypes; ++type) {
    EXPECT_STREQ(Cars_kCarIds[type], cardata::carId(type)) << type;
    for (int32_t sgge : {0, 4}) {
      char spec[16], ai[16];
      Cars_SpecStem(type, sgge, spec, sizeof spec);
      Cars_AIDataStem(type, ai, sizeof ai);
      EXPECT_EQ(spec, cardata::specStem(type, sgge != 0)) << type;
      EXPECT_EQ(ai, cardata::aiDataStem(type)) << type;
    }
  }
  EXPECT_STREQ(Cars_CarIdOf(56), "BADCAR!");
  EXPECT_STREQ(Cars_CarIdOf(57), "");
  EXPECT_STREQ(Cars_CarIdOf(-1), "");
}

TEST(CarsArchive, SimTuneSetFollowsTheStyle) {
  CarsScope scope;
  cardata::SimTune t;
  for (int32_t i = 0; i < Cars_kSimTuneValues; ++i) {
    t.set[0][i] = 1000 + i;
    t.set[1][i] = 2000 + i;
  }
  const std::vector<uint8_t> image = demoWith("SimTune.dat", cardata::encode(t));
  Cars_UseCarData(image.data(), int32_t(image.size()));
  Cars_ReadSimTune();
  for (int32_t style : {0, 1, 2}) {
    GameSetup_gData.STYLE = style;
    const int32_t base = style == 0 ? 1000 : 2000;
    EXPECT_EQ(Cars_SimTune(0), base) << style;
    EXPECT_EQ(Cars_SimTune(13), base + 13) << style;
    EXPECT_EQ(Cars_SimTune(28), base + 28) << style;
  }
  EXPECT_EQ(Cars_SimTune(29), 0);
  EXPECT_EQ(Cars_SimTune(-1), 0);
}

TEST(CarsArchive, LoadsFromTheCarDataFolder) {
  CarsScope scope;
  AbortCatcher aborts;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(cardata::buildDemoArchive(&image, &error)) << error;
  dir.mkdirs("cars");
  dir.write("cars/cardata.viv", image);
  const char* saved = PathTable[3];
  const std::string folder = dir.winpath("cars") + "\\";
  PathTable[3] = folder.c_str();
  Cars_OpenCarData();
  ASSERT_NE(Cars_gCarData, nullptr);
  UdffHandle* r = Cars_OpenEntry("trafcfg", cardata::kTrafCfgSize);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->source, "trafcfg.dat");
  Udff_Close(r);
  EXPECT_EQ(Cars_OpenEntry("NOPE", 0), nullptr);
  // A short entry is reported with the archive that holds it.
  EXPECT_EQ(Cars_OpenEntry("trafcfg", cardata::kTrafCfgSize + 1), nullptr);
  EXPECT_NE(AbortCatcher::all().find("trafcfg.dat of " + folder + "cardata.viv is"), std::string::npos)
      << AbortCatcher::all();
  Cars_FreeCarData();

  // A folder without the archive is reported with the file's name.
  const std::string empty = dir.winpath("none") + "\\";
  PathTable[3] = empty.c_str();
  Cars_OpenCarData();
  EXPECT_EQ(Cars_gCarData, nullptr);
  EXPECT_NE(AbortCatcher::all().find("cardata.viv"), std::string::npos) << AbortCatcher::all();
  PathTable[3] = saved;
}

TEST(CarsArchive, BadEntriesAreReportedByName) {
  CarsScope scope;
  struct {
    const char* entry;
    std::vector<uint8_t> data;
    const char* words;
  } cases[] = {
      {"SimTune.dat", std::vector<uint8_t>(200, 1), "SimTune.dat of the car archive in memory is 200 bytes"},
      {"SimTune.dat", {}, "the car archive in memory has no entry SimTune.dat"},
      {"pCHEV.dat", std::vector<uint8_t>(300, 0), "pCHEV.dat of the car archive in memory is 300 bytes"},
      {"pCHEV.dat", {}, "has no entry pCHEV.dat"},
      {"CHEV.dat", std::vector<uint8_t>(520, 0), "CHEV.dat of the car archive in memory is 520 bytes"},
  };
  // A spec that would index past its gear tables.
  cardata::CarSpec bad = cardata::raceCarSpec(70 * kOne);
  bad.gearCount = 9;
  for (auto& c : cases) {
    AbortCatcher aborts;
    const std::vector<uint8_t> image = demoWith(c.entry, c.data);
    Cars_UseCarData(image.data(), int32_t(image.size()));
    GameSetup_gData.NUMCARS = 1;
    GameSetup_gData.cars[0].carType = 12;
    GameSetup_gData.cars[0].carClass = 1;
    Cars_CreateAll();
    EXPECT_NE(AbortCatcher::all().find(c.words), std::string::npos) << c.entry << ": " << AbortCatcher::all();
    Cars_DeleteAll();
  }
  {
    AbortCatcher aborts;
    const std::vector<uint8_t> image = demoWith("pCHEV.dat", cardata::encode(bad));
    Cars_UseCarData(image.data(), int32_t(image.size()));
    Cars_CreateAll();
    EXPECT_NE(AbortCatcher::all().find("pCHEV.dat of the car archive in memory is unusable: gear count"),
              std::string::npos)
        << AbortCatcher::all();
    Cars_DeleteAll();
  }
}

TEST(CarsArchive, SetUpsTheListsCannotHoldAreRefused) {
  CarsScope scope;
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(cardata::buildDemoArchive(&image, &error));
  Cars_UseCarData(image.data(), int32_t(image.size()));
  struct {
    int32_t cars, objects, type, cls;
    const char* words;
  } const cases[] = {
      {12, 5, 12, 1, "12 cars and 5 objects"},
      {17, 0, 12, 1, "17 cars"},
      {1, 0, 57, 1, "type 57"},
      {1, 0, -1, 1, "type -1"},
      {1, 0, 12, 3, "driver kind 3"},
      {0, 0, 12, 1, "no cars"},
      {-3, 0, 12, 1, "no cars"},
      {13, 0, 12, 2, "13 racers (at most 12)"},  // the standings hold 12
  };
  for (const auto& c : cases) {
    AbortCatcher aborts;
    GameSetup_gData = GameSetup{};
    GameSetup_gData.NUMCARS = c.cars;
    GameSetup_gData.NUMSMACKABLES = c.objects;
    for (auto& car : GameSetup_gData.cars) {
      car.carType = c.type;
      car.carClass = c.cls;
    }
    Cars_CreateAll();
    EXPECT_EQ(gNumCarObjs, 0);
    EXPECT_NE(AbortCatcher::all().find(c.words), std::string::npos) << AbortCatcher::all();
  }
}

TEST(CarsArchive, ArtIsLoadedOncePerType) {
  CarsScope scope;
  // The car model folder holds the art of types 2, 20 and 48; type 3 has
  // none.
  ScratchDir dir;
  dir.mkdirs("art");
  for (int32_t type : {2, 20, 48}) dir.write("art/" + carart::fileName(type), carart::file(type));
  const std::string folder = dir.winpath("art") + "\\";
  const char* keptPath = PathTable[12];
  PathTable[12] = folder.c_str();
  // Three objects: a race-car type (objects of those get no art), a log,
  // and a type beyond the art cache.
  Smack_gCount = 3;
  Smack_gRecords[0].head.carType = 14;
  Smack_gRecords[1].head.carType = 48;
  Smack_gRecords[2].head.carType = 56;
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(cardata::buildDemoArchive(&image, &error));
  Cars_UseCarData(image.data(), int32_t(image.size()));
  GameSetup_gData.NUMCARS = 4;
  GameSetup_gData.NUMSMACKABLES = 3;
  GameSetup_gData.cars[0].carType = 2;
  GameSetup_gData.cars[1].carType = 2;
  GameSetup_gData.cars[2].carType = 20;
  GameSetup_gData.cars[3].carType = 3;
  Cars_LoadArt();
  PathTable[12] = keptPath;
  // Each file is the shape file written for its type, loaded once.
  auto typeOf = [](void* art) -> int32_t {
    if (!art) return -1;
    for (int32_t type : {2, 20, 48}) {
      const std::vector<uint8_t> file = carart::file(type);
      if (shapefilesize(art) == int32_t(file.size()) && std::memcmp(art, file.data(), file.size()) == 0) return type;
    }
    return -1;
  };
  EXPECT_EQ(typeOf(Cars_gCarArt[0]), 2);
  EXPECT_EQ(Cars_gCarArt[1], Cars_gCarArt[0]);
  EXPECT_EQ(typeOf(Cars_gCarArt[2]), 20);
  EXPECT_EQ(Cars_gCarArt[3], nullptr);  // no file: no art
  EXPECT_EQ(Cars_gCarArt[4], nullptr);
  EXPECT_EQ(typeOf(Cars_gCarArt[5]), 48);
  EXPECT_EQ(Cars_gCarArt[6], nullptr);
  // The end of the race frees it.
  Cars_DeleteAll();
  for (void* art : Cars_gArtCache) EXPECT_EQ(art, nullptr);
  for (void* art : Cars_gCarArt) EXPECT_EQ(art, nullptr);
}

// ---- Spec record -----------------------------------------------------------------

TEST(CarSpecs, ReadKeepsFileOrderExceptTheSwappedPair) {
  std::vector<uint8_t> bytes(CarSpecs_kFileSize, 0);
  auto put = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(uint32_t(v) >> (8 * i));
  };
  put(4, 5);          // gearCount
  put(12 + 4 * 3, 1234);  // gearRatio[3]
  put(76 + 4 * 40, 77);   // torqueCurve[40]
  put(240, 6500);     // redline
  bytes[276] = 9;     // brakeRampUp[0]
  bytes[291] = 200;   // brakeRampDown[7]
  put(320, 7);
  put(324, 9);
  put(352, -3);       // steerSpeedFactor[1]
  CarsScope scope;
  const carSpecs s = readSpecs(bytes);
  EXPECT_EQ(s.gearCount, 5);
  EXPECT_EQ(s.gearRatio[3], 1234);
  EXPECT_EQ(s.torqueCurve[40], 77);
  EXPECT_EQ(s.redline, 6500);
  EXPECT_EQ(s.brakeRampUp[0], 9);
  EXPECT_EQ(s.brakeRampDown[7], 200);
  EXPECT_EQ(s.engineBrake, 7);
  EXPECT_EQ(s.loadTransfer, 9);
  EXPECT_EQ(s.steerSpeedFactor[1], -3);
}

TEST(CarSpecs, ValuesThatIndexOrDivideAreChecked) {
  CarsScope scope;
  for (int32_t type = 0; type < Cars_kCarTypes; ++type) {
    const carSpecs s = readSpecs(cardata::encode(cardata::demoSpec(type)));
    EXPECT_EQ(Physics_CheckSpecs(&s), nullptr) << type;
  }
  struct Case {
    void (*change)(cardata::CarSpec&);
  } const cases[] = {
      {[](cardata::CarSpec& s) { s.gearCount = 2; }},    {[](cardata::CarSpec& s) { s.gearCount = 9; }},
      {[](cardata::CarSpec& s) { s.driveDivisor = 0; }}, {[](cardata::CarSpec& s) { s.redline = 0; }},
      {[](cardata::CarSpec& s) { s.redline = 10496; }},  {[](cardata::CarSpec& s) { s.topSpeed = kOne - 1; }},
      {[](cardata::CarSpec& s) { s.massScale = 0; }},    {[](cardata::CarSpec& s) { s.wheelbase = 0; }},
      {[](cardata::CarSpec& s) { s.gearRatio[3] = 1; }}, {[](cardata::CarSpec& s) { s.shiftTicks = 256; }},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    cardata::CarSpec s = cardata::raceCarSpec(70 * kOne);
    cases[i].change(s);
    const carSpecs read = readSpecs(cardata::encode(s));
    EXPECT_NE(Physics_CheckSpecs(&read), nullptr) << "case " << i;
  }
}

// A hand-made record: reverse, neutral and two gears on a 6000 rpm engine.
cardata::CarSpec smallSpec() {
  cardata::CarSpec s;
  s.driveDivisor = 4 * kOne;
  s.gearCount = 4;
  s.shiftTicks = 5;
  s.gearRatio[0] = -300 * kOne;
  s.gearRatio[2] = 400 * kOne;
  s.gearRatio[3] = 200 * kOne;
  s.gearDrive[0] = kOne / 2;
  s.gearDrive[2] = kOne;
  s.gearDrive[3] = kOne;
  for (int32_t& t : s.torqueCurve) t = kOne / 2;
  s.torqueCurve[20] = kOne;
  s.torqueCurve[39] = 3 * kOne / 4;
  s.redline = 6000;
  s.topSpeed = 50 * kOne;
  s.frontDrive = kOne / 4;
  s.wheelbase = 5 * kOne / 2;
  s.massScale = 5 * kOne / 4;
  s.steerLock = 1000;
  return s;
}

TEST(CarSpecs, DerivedValues) {
  CarsScope scope;
  carSpecs s = readSpecs(cardata::encode(smallSpec()));
  GameSetupCar setup{};
  Physics_DeriveSpecsFor(&s, &setup, 12, 0, 0);
  EXPECT_EQ(s.rpmScale, 10);  // 65536 / 6000
  EXPECT_EQ(s.peakTorque, kOne);
  // 2^32 / ratio, truncated toward zero; 0.01 for the neutral gear.
  EXPECT_EQ(s.gearSpeedPerRpm[0], -218);
  EXPECT_EQ(s.gearSpeedPerRpm[1], 0x28F);
  EXPECT_EQ(s.gearSpeedPerRpm[2], 163);
  EXPECT_EQ(s.gearSpeedPerRpm[3], 327);
  // ratio / 4 / 10 x drive: -3.75, 0, 10, 5.
  EXPECT_EQ(s.gearForce[0], -245760);
  EXPECT_EQ(s.gearForce[1], 0);
  EXPECT_EQ(s.gearForce[2], 10 * kOne);
  EXPECT_EQ(s.gearForce[3], 5 * kOne);
  // 1 / (6000 x gearSpeedPerRpm): 2^32 / (6000 x 163) and 2^32 / (6000 x 327).
  EXPECT_EQ(s.gearRpmFactor[2], 4391);
  EXPECT_EQ(s.gearRpmFactor[3], 2189);
  // Top gear at 50 m/s turns 10000 rpm (curve point 39, 0.75): T = 3.75,
  // over 50^3.
  EXPECT_EQ(s.dragCoeff, int32_t(int64_t(245760) * 65536 / 125000));
  EXPECT_NEAR(fixmul(125000, s.dragCoeff), 245760, 2);
  // pi x 2.5 through 0x648: (1.25 x 0x648) << 8; and the reciprocals.
  EXPECT_EQ(s.yawLever, 2010 << 8);
  EXPECT_EQ(s.invYawLever, int32_t((int64_t(1) << 32) / (2010 << 8)));
  EXPECT_EQ(s.invMassScale, 52428);
  EXPECT_EQ(s.steerLock, 1000);  // sensitivity 0 is unset

  EXPECT_EQ(Physics_TorqueAt(&s, -3), s.torqueCurve[0]);
  EXPECT_EQ(Physics_TorqueAt(&s, 20), kOne);
  EXPECT_EQ(Physics_TorqueAt(&s, 45), s.torqueCurve[40]);
}

TEST(CarSpecs, PlayerTuningAppliesOnlyInTheSimulationStyle) {
  CarsScope scope;
  GameSetupCar setup{};
  setup.GearRatio = 2 * kOne;
  setup.SteeringSensitivity = 3 * kOne / 2;
  carSpecs sim = readSpecs(cardata::encode(smallSpec()));
  Physics_DeriveSpecsFor(&sim, &setup, 12, 0, 0);
  EXPECT_EQ(sim.gearRatio[2], 200 * kOne);
  EXPECT_EQ(sim.gearSpeedPerRpm[2], 327);
  EXPECT_EQ(sim.steerLock, 1500);
  for (int32_t style : {1, 2}) {
    carSpecs arc = readSpecs(cardata::encode(smallSpec()));
    Physics_DeriveSpecsFor(&arc, &setup, 12, style, 0);
    EXPECT_EQ(arc.gearRatio[2], 400 * kOne);
    EXPECT_EQ(arc.steerLock, 1000);
  }
  // Option bit 2 for a race-car type: double force, 0.45 front drive, 1.25 x mass scale.
  carSpecs boosted = readSpecs(cardata::encode(smallSpec()));
  Physics_DeriveSpecsFor(&boosted, nullptr, 3, 1, 4);
  EXPECT_EQ(boosted.gearForce[2], 20 * kOne);
  EXPECT_EQ(boosted.frontDrive, 0x7333);
  EXPECT_EQ(boosted.massScale, fixmul(5 * kOne / 4, 0x14000));
  carSpecs traffic = readSpecs(cardata::encode(smallSpec()));
  Physics_DeriveSpecsFor(&traffic, nullptr, 20, 1, 4);
  EXPECT_EQ(traffic.gearForce[2], 10 * kOne);
  EXPECT_EQ(traffic.frontDrive, kOne / 4);
}

// ---- Roles and tasks ----------------------------------------------------------------------

TEST(CarsRoles, RegisterFilesEachCarByItsClass) {
  CarsScope scope;
  Cars_ClearRoleCounts();
  const int32_t classes[] = {1, 2, 1, 4, 8, 16};
  GameSetupCar recs[6]{};
  carObj cars[6];
  for (int32_t i = 0; i < 6; ++i) {
    std::memset(static_cast<void*>(&cars[i]), 0, sizeof(carObj));
    recs[i].carClass = classes[i];
    recs[i].carType = i * 10;
    cars[i].typeRecord = &recs[i];
    Cars_Register(&cars[i]);
  }
  EXPECT_EQ(gNumCarObjs, 6);
  EXPECT_EQ(gNumHumanCars, 2);
  EXPECT_EQ(gNumRacerCars, 3);
  EXPECT_EQ(gNumAICars, 3);
  EXPECT_EQ(gNumOpponentCars, 1);
  EXPECT_EQ(gNumTrafficCars, 1);
  EXPECT_EQ(gNumCopCars, 1);
  EXPECT_EQ(gNumSmackableCars, 1);
  EXPECT_EQ(gRacerCars[0], &cars[0]);
  EXPECT_EQ(gRacerCars[1], &cars[1]);
  EXPECT_EQ(gRacerCars[2], &cars[2]);
  EXPECT_EQ(gHumanCars[1], &cars[2]);
  EXPECT_EQ(cars[2].humanIndex, 1);
  EXPECT_EQ(cars[1].humanIndex, -1);
  const uint8_t flags[] = {0x05, 0x0B, 0x05, 0x12, 0x22, 0x40};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(cars[i].flags, flags[i]) << i;
    EXPECT_EQ(cars[i].carIndex, i);
    EXPECT_EQ(gCarsBySlice[i], &cars[i]);
    EXPECT_EQ(gCarsByDistance[i], &cars[i]);
    EXPECT_STREQ(cars[i].carId, Cars_kCarIds[i * 10]);
  }
}

struct Expected {
  ScheduleFn fn;
  int32_t car;  // -1 the car update
  int32_t priority;
};

void expectSchedule(const Schedule* s, const std::vector<Expected>& want, const char* name) {
  ASSERT_EQ(s->count, int32_t(want.size())) << name;
  for (size_t i = 0; i < want.size(); ++i) {
    const ScheduleEntry& e = s->entries[i];
    EXPECT_EQ(e.priority, want[i].priority) << name << " entry " << i;
    EXPECT_EQ(e.fn, want[i].fn) << name << " entry " << i;
    EXPECT_EQ(e.arg, want[i].car < 0 ? nullptr : gCarObjs[want[i].car]) << name << " entry " << i;
  }
}

TEST(CarsTasks, CreationSchedulesEveryCarsTasksInTheStatedOrder) {
  for (int32_t catchUp : {0, 1}) {
    auto before = [catchUp] {
      Smack_gCount = 1;
      Smack_gRecords[0] = Smack_Record{};
      Smack_gRecords[0].head.carType = 49;
      Smack_gRecords[0].head.carClass = Cars_kClassSmackable;
      GameSetup_gData.NUMSMACKABLES = 1;
      GameSetup_gData.CATCHUPLOGIC = catchUp;
    };
    carrace::Race r(carrace::oval600(),
                    {{12, GameSetup_kHuman, 1}, {3, GameSetup_kAI, 1}, {20, GameSetup_kTraffic, 1}}, 0, before);
    ASSERT_EQ(gNumCarObjs, 4);
    const ScheduleFn road = Newton_RoadFrameTaskFn, ground = Newton_GroundTaskFn, collide = Collide_CarTaskFn;
    const ScheduleFn move = catchUp ? Newton_CatchUpMoveFn : Newton_MoveBodyFn, move64 = Newton_MoveBodyFn;
    const ScheduleFn rot64 = catchUp ? Newton_CatchUpRotateFn : Newton_RotateTask64Fn, rot32 = Newton_RotateTask32Fn;
    const ScheduleFn human = Cars_HumanControlsTask, ai = Cars_AIControlsTask, fx = Cars_EffectsTaskFn;
    const ScheduleFn humanDyn = Physics_CarTaskFn, aiDyn = AI_CarPhysicsTask, objDyn = Smack_BodyTaskFn;
    const ScheduleFn damp = Smack_DampTaskFn, progress = Standings_CarProgressTask;
    expectSchedule(r.sc32,
                   {{road, 0, 6},      {road, 1, 6},     {road, 2, 6},      {road, 3, 6},      {Cars_UpdateAll, -1, 8},
                    {human, 0, 21},    {ai, 1, 21},      {ai, 2, 21},       {nullptr, 3, 21},  {humanDyn, 0, 30},
                    {ground, 0, 30},   {aiDyn, 1, 30},   {ground, 1, 30},   {rot32, 1, 30},    {aiDyn, 2, 30},
                    {ground, 2, 30},   {rot32, 2, 30},   {objDyn, 3, 30},   {ground, 3, 30},   {rot32, 3, 30},
                    {collide, 0, 40},  {collide, 1, 40}, {collide, 2, 40},  {collide, 3, 40},  {fx, 0, 50},
                    {fx, 1, 50},       {fx, 2, 50},      {damp, 3, 50}},
                   "Sc32");
    expectSchedule(r.sc64,
                   {{progress, 0, 25}, {progress, 1, 25}, {move, 0, 30}, {rot64, 0, 30}, {move64, 1, 30},
                    {move64, 2, 30}, {move64, 3, 30}},
                   "Sc64");
    // The replay hook of the human car (the test race points it at its
    // script after creation; installed again here).
    Cars_InstallTasks(r.car(0));
    EXPECT_EQ(r.car(0)->tasks[Cars_kTaskReplay], Cars_ReplayTask);
    EXPECT_EQ(r.car(1)->tasks[Cars_kTaskReplay], nullptr);
    EXPECT_EQ(r.car(3)->tasks[Cars_kTaskReplay], nullptr);
    EXPECT_EQ(r.car(3)->dyn.specs, nullptr);  // objects read no car files
    EXPECT_NE(r.car(2)->dyn.specs, nullptr);
    // Deletion takes every car's tasks out again.
    Cars_DeleteAll();
    EXPECT_EQ(r.sc32->count, 1);
    EXPECT_EQ(r.sc64->count, 0);
    Smack_gCount = 0;
  }
}

// ---- Laps and race order --------------------------------------------------------------------

TEST(CarsLaps, StartLineCrossings) {
  CarsScope scope;
  const int32_t keptSlices = gNumTrackSlices;
  struct {
    int32_t slices;
    int32_t backward;
    std::vector<int32_t> path;
    int32_t done, owed;
  } const cases[] = {
      {600, 0, {598, 599, 0, 1}, 1, 0},                            // one plain lap
      {600, 0, {1, 0, 599, 0, 1}, 0, 0},                           // back over the line and forward again
      {600, 0, {2, 1, 598, 599, 1, 2}, 0, 0},                      // the same, slice 0 passed between updates
      {600, 0, {1, 0, 599, 0, 1, 300, 599, 0, 1}, 1, 0},           // ... then a real lap
      {600, 0, {1, 0, 599, 300, 1, 0, 599, 0, 300, 599, 0}, 0, 0},  // twice back needs two crossings
      {600, 0, {1, 0, 599, 300, 1, 0, 599, 0, 300, 599, 0, 300, 599, 0}, 1, 0},
      {500, 0, {498, 499, 0, 1, 498, 499, 0}, 0, 0},               // too short to count
      {600, 1, {2, 1, 0, 599}, 0, 0},                              // pays the lap owed at the start
      {600, 1, {2, 1, 0, 599, 300, 1, 0, 599}, 1, 0},
      {600, 1, {599, 0, 1}, 0, 2},                                 // the wrong way round
  };
  for (const auto& c : cases) {
    gNumTrackSlices = c.slices;
    GameSetup_gData.BACKWARD = c.backward;
    carObj car;
    std::memset(static_cast<void*>(&car), 0, sizeof car);
    car.lapsOwed = c.backward ? 1 : 0;
    car.body.prevSlice = uint16_t(c.path[0]);
    for (size_t i = 1; i < c.path.size(); ++i) {
      car.body.tracker.slice = c.path[i];
      Cars_CountLaps(&car);
    }
    EXPECT_EQ(car.lapsDone, c.done) << c.path.size() << " steps, backward " << c.backward;
    EXPECT_EQ(car.lapsOwed, c.owed) << c.path.size() << " steps, backward " << c.backward;
    EXPECT_EQ(car.body.prevSlice, c.path.back());
  }
  // Race distance: 0 while a lap is owed; laps x N + slice, or backward N x (laps + 1) - slice.
  carObj car;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  gNumTrackSlices = 600;
  car.lapsDone = 2;
  car.body.tracker.slice = 10;
  GameSetup_gData.BACKWARD = 0;
  EXPECT_EQ(Cars_RaceDistance(&car), 1210);
  GameSetup_gData.BACKWARD = 1;
  EXPECT_EQ(Cars_RaceDistance(&car), 1790);
  car.lapsOwed = 1;
  EXPECT_EQ(Cars_RaceDistance(&car), 0);
  car.lapsOwed = 0;
  car.lapsDone = 200;  // kept in 16 bits
  GameSetup_gData.BACKWARD = 0;
  EXPECT_EQ(Cars_RaceDistance(&car), (200 * 600 + 10) & 0xFFFF);
  gNumTrackSlices = keptSlices;
}

TEST(CarsLaps, RaceOrderSortsAreStable) {
  CarsScope scope;
  Cars_ClearRoleCounts();
  carObj cars[4];
  GameSetupCar rec{};
  rec.carClass = 2;
  const int32_t slices[] = {5, 3, 5, 1};
  const uint16_t distance[] = {40, 40, 10, 40};
  for (int32_t i = 0; i < 4; ++i) {
    std::memset(static_cast<void*>(&cars[i]), 0, sizeof(carObj));
    cars[i].typeRecord = &rec;
    cars[i].body.tracker.slice = slices[i];
    cars[i].body.raceDistance = distance[i];
    Cars_Register(&cars[i]);
  }
  auto order = [](carObj** list) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < gNumCarObjs; ++i) out.push_back(list[i]->carIndex);
    return out;
  };
  Cars_SortRaceOrder();
  EXPECT_EQ(order(gCarsBySlice), (std::vector<int32_t>{3, 1, 0, 2}));
  EXPECT_EQ(order(gCarsByDistance), (std::vector<int32_t>{2, 0, 1, 3}));
  EXPECT_EQ(cars[0].sliceOrder, 2);
  EXPECT_EQ(cars[3].sliceOrder, 0);
  // Backward: ascending, then reversed (the tie of cars 0 and 2 reverses too).
  GameSetup_gData.BACKWARD = 1;
  for (int32_t i = 0; i < 4; ++i) gCarsBySlice[i] = &cars[i];
  Cars_SortRaceOrder();
  EXPECT_EQ(order(gCarsBySlice), (std::vector<int32_t>{2, 0, 1, 3}));
  EXPECT_EQ(cars[2].sliceOrder, 0);
  EXPECT_EQ(cars[3].sliceOrder, 3);
}

// The wrong-way count of every car, whatever its role and the driving
// style: up once a car update while it moves against the slice order, 0
// once it does not.
TEST(CarsLaps, WrongWayIsCountedForEveryCar) {
  for (int32_t style : {0, int32_t(GameSetup_kArcadeStyle)}) {
    SCOPED_TRACE(style);
    carrace::Race r(carrace::oval600(),
                    {{12, GameSetup_kHuman, 1}, {3, GameSetup_kAI, 1}, {7, GameSetup_kAI, 1}}, style);
    auto drive = [](Fixed speed) {
      for (int32_t i = 0; i < gNumCarObjs; ++i) {
        RigidBody& b = gCarObjs[i]->body;
        b.velocity = FixVec{fixmul(b.roadFrame.m[2][0], speed), 0, fixmul(b.roadFrame.m[2][2], speed)};
      }
      Cars_UpdateAll(nullptr);
    };
    ASSERT_EQ(gNumCarObjs, 3);
    for (int32_t pass = 1; pass <= 3; ++pass) {
      drive(-10 * kOne);
      for (int32_t i = 0; i < gNumCarObjs; ++i) EXPECT_EQ(gCarObjs[i]->wrongWayCount, pass) << "car " << i;
    }
    drive(10 * kOne);
    for (int32_t i = 0; i < gNumCarObjs; ++i) EXPECT_EQ(gCarObjs[i]->wrongWayCount, 0) << "car " << i;
  }
}

// The computer drivers' speed and lane steps run on their update ticks only
// (row 0 of the rate table): a car near the human every fourth 32 Hz pass
// with 4 ticks a step, one 300 m away every eighth with 8, each staggered
// by its index. A step rewrites the target speed and counts the lane hold
// down by the ticks per update.
TEST(CarsControls, ComputerStepsRunOnTheirUpdateTicksOnly) {
  carrace::Race r(carrace::oval600(),
                  {{12, GameSetup_kHuman, 1}, {3, GameSetup_kAI, 1}, {7, GameSetup_kAI, 1}});
  carObj* near = r.car(1);
  carObj* far = r.car(2);
  Newton_PlaceOnSlice(&far->body, far->body.tracker.slice + 75, FixVec{0, kOne / 2, 0}, 0);
  r.tick();  // the placement reaches the level of detail
  r.tick();
  constexpr Fixed kUnset = 12345;
  int32_t nearSteps = 0, farSteps = 0;
  for (int32_t pass = 0; pass < 32; ++pass) {
    ASSERT_EQ(Race_Tick % 2, 0);
    const int32_t frame = Race_Tick / 2;
    for (carObj* c : {near, far}) {
      c->aiTargetSpeed = kUnset;
      c->aiLaneHold = 50;
    }
    r.tick();
    r.tick();
    ASSERT_GT(far->body.lodDistance, 240 * kOne);
    ASSERT_LT(near->body.lodDistance, 240 * kOne);
    const bool nearDue = ((frame + 1) & 3) == 3, farDue = ((frame + 2) & 7) == 7;
    EXPECT_EQ(near->aiTargetSpeed != kUnset, nearDue) << "pass " << pass;
    EXPECT_EQ(near->aiLaneHold, nearDue ? 50 - 4 : 50) << "pass " << pass;
    EXPECT_EQ(far->aiTargetSpeed != kUnset, farDue) << "pass " << pass;
    EXPECT_EQ(far->aiLaneHold, farDue ? 50 - 8 : 50) << "pass " << pass;
    nearSteps += nearDue;
    farSteps += farDue;
  }
  EXPECT_EQ(nearSteps, 8);
  EXPECT_EQ(farSteps, 4);
}

// ---- Controls --------------------------------------------------------------------------

TEST(CarsControls, InputFramesAreQuantised) {
  CarsScope scope;
  Cars_ClearRoleCounts();
  carObj car;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  carSpecs specs;
  std::memset(&specs, 0, sizeof specs);
  specs.gearCount = 8;
  GameSetupCar rec{};
  car.typeRecord = &rec;
  car.dyn.specs = &specs;
  car.tasks[Cars_kTaskReplay] = carrace::scriptedReplay;
  static InputFrame next;
  carrace::script() = [](carObj*, int32_t) { return next; };
  struct {
    int8_t steer;
    uint8_t gas, brake;
    int32_t steerIn, gasIn, brakeIn;
  } const cases[] = {{1, 7, 8, 0, 0, 8},        {3, 255, 249, 0, 248, 248}, {4, 0xF9, 0, 4, 0xF8, 0},
                     {-5, 16, 17, -4, 16, 16}, {-127, 100, 0, -124, 96, 0}, {127, 0, 255, 124, 0, 248}};
  for (const auto& c : cases) {
    next = InputFrame{c.steer, c.gas, c.brake, 0};
    Cars_HumanControls(&car);
    EXPECT_EQ(car.dyn.steerInput, c.steerIn) << int(c.steer);
    EXPECT_EQ(car.dyn.gasInput, c.gasIn) << int(c.gas);
    EXPECT_EQ(car.dyn.brakeInput, c.brakeIn) << int(c.brake);
  }
  next = InputFrame{0, 0, 0, uint8_t(Input_kHandbrake | Input_kHorn)};
  Cars_HumanControls(&car);
  EXPECT_EQ(car.dyn.wheelLock, 1);
  EXPECT_EQ(car.dyn.horn, 1);
  // Gear requests: manual steps through the gear count; automatic picks
  // reverse, neutral or drive.
  car.dyn.gear = 3;
  next = InputFrame{0, 0, 0, Input_kShiftDown};
  Cars_HumanControls(&car);
  EXPECT_EQ(car.dyn.gearRequest, 2);
  car.dyn.gear = 7;
  next = InputFrame{0, 0, 0, Input_kShiftUp};
  Cars_HumanControls(&car);
  EXPECT_EQ(car.dyn.gearRequest, 7);
  rec.Transmission = 1;
  car.dyn.gear = 1;
  Cars_HumanControls(&car);
  EXPECT_EQ(car.dyn.gearRequest, 2);
  carrace::script() = nullptr;
}

TEST(CarsControls, DashValuesHideForcesAtLowSpeed) {
  carObj car;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  car.dyn.localForce = {3 * kOne, 0, 2 * kOne};
  car.dyn.rpm = 4000;
  car.dyn.gear = 3;
  struct {
    Fixed speed;
    uint8_t gas;
    Fixed forward, side;
  } const cases[] = {{kOne, 200, 0, 0},
                     {F(3.0), 100, 2 * kOne, 0},
                     {F(3.0), 128, 2 * kOne, 3 * kOne},
                     {-F(6.0), 0, 2 * kOne, 3 * kOne}};
  for (const auto& c : cases) {
    car.dyn.speed = c.speed;
    car.dyn.gas = c.gas;
    int32_t rpm, gear, steer;
    Fixed speed, forward, side;
    Cars_GetDashValues(&car, &rpm, &gear, &speed, &steer, &forward, &side);
    EXPECT_EQ(rpm, 4000);
    EXPECT_EQ(gear, 3);
    EXPECT_EQ(forward, c.forward) << c.speed;
    EXPECT_EQ(side, c.side) << c.speed;
  }
}

TEST(CarsControls, SlopeAidAndItsArcadeDeadZone) {
  CarsScope scope;
  carObj car;
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  car.body.gravityScale = kOne;
  car.body.orientation.m[2][1] = F(0.05);  // nose up: pull -0.5 m/s^2
  struct {
    int32_t style, reduced;
    Fixed force, want;
  } const cases[] = {
      {2, 0, F(0.1), F(0.1)},              // test -0.05: inside the dead zone
      {2, 0, kOne, kOne - F(0.5) / 4},     // test -0.5: a quarter of the pull
      {2, 0, -kOne, -kOne - F(0.5)},       // test 0.5: all of it
      {0, 0, F(0.1), F(0.1) - F(0.5)},     // simulation: always all of it
      {0, 1, kOne, kOne - F(0.5) / 8},     // reduced: an eighth
  };
  for (const auto& c : cases) {
    GameSetup_gData.STYLE = c.style;
    car.dyn.localForce.z = c.force;
    Cars_SlopeAid(&car, c.reduced);
    EXPECT_NEAR(car.dyn.localForce.z, c.want, 2) << c.style << " " << c.force;
  }
}

// ---- On a track: putting back and the crash cycle ---------------------------------------------

TEST(CarsTrack, PutBackOncePerHoldOnTheMiddleOfTheLanes) {
  trackbuilder::TrackDesc desc = carrace::oval600();
  desc.lanesLeft = 1;
  desc.lanesRight = 3;  // the paved middle lies 4 m right of the centre line
  // The road about slice 100 is unusable from edge to edge.
  const trackbuilder::BuiltTrack probe = trackbuilder::build(desc);
  for (int32_t s = 99; s <= 100; ++s)
    for (int32_t p = 0; p < probe.rowPolygons; ++p) desc.surfaceMarks.push_back({s, p, 0});
  carrace::Race r(desc, {carrace::CarSetup{}});
  carObj* c = r.car(0);
  // The button is down in the frame of tick pressAt; the slice the car was
  // on at that moment is kept.
  static int32_t pressAt = -1, pressedOn = -1;
  carrace::script() = [](carObj* car, int32_t t) {
    InputFrame f = carrace::drive(car, 4 * kOne, 15 * kOne);
    if (t == pressAt) {
      f.buttons = Input_kReserved2;
      pressedOn = car->body.tracker.slice;
    }
    return f;
  };
  auto press = [&] {
    pressAt = Race_Tick + (Race_Tick & 1);  // an even tick: the controls run
    r.run(pressAt - Race_Tick + 1);
  };
  r.run(64 * 4);
  press();
  EXPECT_EQ(c->body.placeSlice, pressedOn + 3);
  EXPECT_EQ(c->dyn.holdTicks, Cars_kHoldTicks - 1);
  EXPECT_NEAR(Newton_RoadDistance(&c->body), 4 * kOne, kOne / 8);
  EXPECT_EQ(c->body.velocity.x, 0);
  EXPECT_EQ(c->body.velocity.z, 0);
  // Again within the hold: nothing happens.
  r.run(20);
  press();
  EXPECT_LT(c->body.tracker.slice, pressedOn + 2);
  EXPECT_GT(c->dyn.holdTicks, 0);
  // A finished car cannot be put back.
  r.run(64 * 3);
  ASSERT_EQ(c->dyn.holdTicks, 0);
  c->status = 2;
  press();
  EXPECT_LT(c->body.tracker.slice, pressedOn + 2);
  c->status = 0;
  // Onto slice 100, whose lanes are all unusable: the centre line after 21 tries.
  while (c->body.tracker.slice < 97 || (Race_Tick & 1)) r.tick();
  ASSERT_EQ(c->body.tracker.slice, 97);
  press();
  EXPECT_EQ(pressedOn, 97);
  EXPECT_EQ(c->body.placeSlice, 100);
  EXPECT_NEAR(Newton_RoadDistance(&c->body), 0, kOne / 8);
  carrace::script() = nullptr;
}

TEST(CarsTrack, HardImpactsStartTheCrashCountdown) {
  struct {
    int32_t style, carClass;
    Fixed impact;
    int32_t offRoad;
    int32_t want;
  } const cases[] = {
      {0, GameSetup_kHuman, 40 * kOne, 0, 96},   // SimTune 6 of the simulation set
      {0, GameSetup_kHuman, 30 * kOne, 0, 0},    // not above SimTune 0
      {2, GameSetup_kHuman, 40 * kOne, 0, 64},   // arcade set
      {2, GameSetup_kAI, 40 * kOne, 0, 191},     // arcade opponents three times (192, one tick gone)
      {0, GameSetup_kHuman, 40 * kOne, 7, 255},  // off the road: 256, counting
  };
  for (const auto& c : cases) {
    carrace::Race r(carrace::oval600(), {carrace::CarSetup{12, c.carClass, 1}}, c.style);
    carObj* car = r.car(0);
    r.run(64);
    car->body.velocity = {0, 0, 10 * kOne};  // moving: not the slow-car rule
    car->body.impact = c.impact;
    car->body.offRoad = c.offRoad;
    car->body.contactKind = 0x40001;
    Cars_CrashTask(car);
    EXPECT_EQ(car->crashTimer, c.want) << c.style << " " << c.carClass << " " << c.impact / 65536;
    EXPECT_EQ(car->crashCount, c.want ? 1 : 0);
    EXPECT_EQ(car->body.impact, 0);
  }
  // The player accelerating below SimTune 7 ends it; an upright car on the road stays put.
  carrace::Race r(carrace::oval600(), {carrace::CarSetup{}});
  carObj* car = r.car(0);
  r.run(64);
  const FixVec at = car->body.position;
  car->crashTimer = 60;
  car->dyn.gasInput = 255;
  Cars_CrashTask(car);
  EXPECT_EQ(car->crashTimer, 0);
  EXPECT_EQ(car->body.position.z, at.z);
  // A car lying on its side keeps counting down, then is put back: three
  // slices on, rounded down to the eight-slice grid, plus eight for a human.
  ASSERT_EQ(car->body.tracker.slice, 2);
  car->crashTimer = 3;
  car->dyn.gasInput = 0;
  car->body.upDotNormal = 0;
  car->body.orientation = FixMatrix{{{0, -kOne, 0}, {kOne, 0, 0}, {0, 0, kOne}}};
  Cars_CrashTask(car);
  EXPECT_EQ(car->crashTimer, 2);
  Cars_CrashTask(car);
  EXPECT_EQ(car->body.tracker.slice, 2);
  Cars_CrashTask(car);
  EXPECT_EQ(car->body.placeSlice, 8);
  EXPECT_EQ(car->body.orientation.m[1][1], car->body.roadFrame.m[1][1]);
}

}  // namespace
