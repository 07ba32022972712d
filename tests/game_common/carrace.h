// Test race for the car tests: a track from the track builder, the car
// archive from the car-data builder, cars made by Cars_CreateAll, the two
// schedules, and a tick loop in the race's order. Each human car's replay
// hook (its own task slot, which its control task calls) reads the car's
// input frame from a script instead of the sim queue.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/common/cars.h"
#include "game/common/ai.h"
#include "game/common/carspecs.h"
#include "game/common/collide.h"
#include "game/common/gamesetup.h"
#include "game/common/newton.h"
#include "game/common/physics.h"
#include "game/common/race.h"
#include "game/common/schedule.h"
#include "game/common/simmodel.h"
#include "game/common/simqueue.h"
#include "lib/sys/udff.h"
#include "tests/game_common/bodyworld.h"
#include "tests/game_common/lanedriver.h"
#include "tools/lib/cardata.h"

namespace carrace {

using Script = std::function<InputFrame(carObj* car, int32_t tick)>;

inline Script& script() {
  static Script s;
  return s;
}

inline void scriptedReplay(void* car) {
  Input_CurrentFrame = script() ? script()(static_cast<carObj*>(car), Race_Tick) : InputFrame{};
}

// A long loop: a 1200-slice straight (4.8 km), a half turn, the straight
// back and a half turn, 10 slices a chunk.
inline trackbuilder::TrackDesc longLoop() { return bodyworld::flatLoop(1200, 150, 10); }

// An oval of 600 slices: straights of 150 slices and half turns of 150
// (radius about 191 m).
inline trackbuilder::TrackDesc oval600() { return bodyworld::flatLoop(150, 150, 10); }

inline InputFrame drive(const carObj* c, Fixed line, Fixed speed) { return laneDriverFrame(c, line, speed); }

// A spec record read from encoded spec-file bytes, zeroed first.
inline carSpecs readSpecs(const std::vector<uint8_t>& bytes) {
  carSpecs s;
  std::memset(&s, 0, sizeof s);
  UdffHandle* r = Udff_OpenMem(bytes.data(), bytes.size(), 1);
  Physics_ReadSpecsFrom(&s, r);
  Udff_Close(r);
  return s;
}

// A human racer at rest on level identity frames: its spec record read from
// cs and derived for a type-12 setup record with the given transmission and
// driving style.
inline void levelHumanCar(carObj& car, carSpecs& specs, GameSetupCar& setup, const cardata::CarSpec& cs,
                          int32_t transmission, int32_t style) {
  std::memset(static_cast<void*>(&car), 0, sizeof car);
  specs = readSpecs(cardata::encode(cs));
  setup = GameSetupCar{};
  setup.carType = 12;
  setup.carClass = 1;
  setup.Transmission = transmission;
  setup.FrontDownForce = kFixOne;
  setup.RearDownForce = kFixOne;
  Physics_DeriveSpecsFor(&specs, &setup, 12, style, 0);
  car.typeRecord = &setup;
  car.dyn.specs = &specs;
  car.flags = Cars_kHuman | Cars_kRacer;
  RigidBody& b = car.body;
  Math_Identity(b.contactFrame);
  Math_Identity(b.orientation);
  Math_Identity(b.roadFrame);
  b.upDotNormal = kFixOne;
  b.gravityScale = kFixOne;
  b.surface = 1;  // class 0, grip 1.0
  b.active = 1;
}

// Runs the same race twice: the per-tick hashes must agree tick for tick
// (the first difference named) and must have moved over the race.
template <class Run>
void expectRepeatable(Run run) {
  const std::vector<uint64_t> a = run();
  const std::vector<uint64_t> b = run();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "first difference at tick " << i;
  EXPECT_NE(a.front(), a.back());
}

// A hash of the car's simulation state (no addresses).
inline uint64_t stateHash(const carObj* c) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](int32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= uint8_t(uint32_t(v) >> (8 * i));
      h *= 1099511628211ull;
    }
  };
  auto vec = [&](const FixVec& v) {
    mix(v.x);
    mix(v.y);
    mix(v.z);
  };
  const RigidBody& b = c->body;
  vec(b.position);
  vec(b.velocity);
  vec(b.angularVelocity);
  for (const auto& r : b.orientation.m)
    for (int32_t v : r) mix(v);
  mix(b.tracker.slice);
  mix(b.airTicks);
  mix(b.clearance);
  mix(b.raceDistance);
  const CarDynamics& d = c->dyn;
  mix(d.rpm);
  mix(d.gear);
  mix(d.gas);
  mix(d.brake);
  mix(d.steer);
  mix(d.speed);
  vec(d.localForce);
  mix(d.frontSkid);
  mix(d.rearSkid);
  mix(d.loadShift);
  mix(d.slideState);
  mix(c->crashTimer);
  mix(c->lapsDone);
  mix(c->lapsOwed);
  return h;
}

struct CarSetup {
  int32_t type = 12;
  int32_t carClass = GameSetup_kHuman;
  int32_t transmission = GameSetup_kAutoTrans;
};

class Race {
 public:
  // before runs just before the cars are created (to change the set-up).
  Race(const trackbuilder::TrackDesc& desc, const std::vector<CarSetup>& cars, int32_t style = 0,
       const std::function<void()>& before = nullptr)
      : world(desc), sc32saved(Race_gSc32), sc64saved(Race_gSc64) {
    std::string error;
    EXPECT_TRUE(cardata::buildDemoArchive(&archive, &error)) << error;
    Cars_UseCarData(archive.data(), int32_t(archive.size()));
    GameSetup& g = GameSetup_gData;
    g.STYLE = style;
    g.NUMCARS = int32_t(cars.size());
    for (size_t i = 0; i < cars.size(); ++i) {
      GameSetupCar& c = g.cars[i];
      c.carType = cars[i].type;
      c.carClass = cars[i].carClass;
      c.Transmission = cars[i].transmission;
      // The neutral tuning a front end writes.
      c.FrontDownForce = kFixOne;
      c.RearDownForce = kFixOne;
      c.SteeringSensitivity = kFixOne;
      g.LINEUP[i] = int32_t(i);
      if (c.carClass == GameSetup_kHuman) ++g.NUMPLAYERRACECARS;
      if (c.carClass == GameSetup_kAI) ++g.NUMOPPONENTRACECARS;
    }
    Race_gSc32 = sc32 = Schedule_Create("Sc32", Race_kScheduleSize);
    Race_gSc64 = sc64 = Schedule_Create("Sc64", Race_kScheduleSize);
    Schedule_Add(sc32, Cars_UpdateAll, nullptr, 8);
    Cars_SeedVisualRandom(1);
    if (before) before();
    Cars_CreateAll();
    for (int32_t i = 0; i < gNumHumanCars; ++i) gHumanCars[i]->tasks[Cars_kTaskReplay] = scriptedReplay;
    // The reference car of the computer drivers, as the race reset sets it.
    AI_RefCar = gNumHumanCars > 0 ? gHumanCars[0] : nullptr;
    Race_Tick = Race_kCountdownTicks;
    Race_CountdownDone = 1;
  }
  ~Race() {
    Cars_DeleteAll();
    AI_RefCar = nullptr;
    Schedule_Free(sc32);
    Schedule_Free(sc64);
    Race_gSc32 = sc32saved;
    Race_gSc64 = sc64saved;
    Cars_FreeCarData();
    script() = nullptr;
  }
  Race(const Race&) = delete;
  Race& operator=(const Race&) = delete;

  void tick() {
    Collide_ResetFrame();
    if ((Race_Tick & 1) == 0) Schedule_Run(sc32);
    Schedule_Run(sc64);
    ++Race_Tick;
  }
  void run(int32_t ticks) {
    for (int32_t i = 0; i < ticks; ++i) tick();
  }
  carObj* car(int32_t i) const { return gCarObjs[i]; }

  bodyworld::World world;
  std::vector<uint8_t> archive;
  Schedule* sc32saved;
  Schedule* sc64saved;
  Schedule* sc32 = nullptr;
  Schedule* sc64 = nullptr;
};

inline InputFrame frame(int32_t gas, int32_t brake = 0, int32_t steer = 0, uint8_t buttons = 0) {
  return InputFrame{int8_t(steer), uint8_t(gas), uint8_t(brake), buttons};
}

}  // namespace carrace
