// Test world for the rigid-body and wall tests: a track made by the track
// builder and loaded from memory, a few cars, the set-up and tuning values
// they read, and a tick loop that runs the motion tasks in the race's order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/newton.h"
#include "game/common/physics.h"
#include "game/common/race.h"
#include "game/common/tracker.h"
#include "game/common/trackstream.h"
#include "lib/sys/mem.h"
#include "tools/lib/trackbuilder.h"

namespace bodyworld {

using trackbuilder::Profile;
using trackbuilder::Segment;
using trackbuilder::TrackDesc;

constexpr Fixed F(double v) { return Fixed(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

// An oval of 200 slices: straight 0..39 rising 8 m, a half turn, straight
// 100..139 falling 8 m, a half turn. Roads 8 m either side of the centre,
// walls of kind 1 both sides.
inline TrackDesc oval() {
  TrackDesc d;
  d.number = 3;
  d.segments.push_back({40, 0, Profile::slope, 8 * kFixOne});
  d.segments.push_back({60, 0x8000, Profile::flat, 0});
  d.segments.push_back({40, 0, Profile::slope, -8 * kFixOne});
  d.segments.push_back({60, 0x8000, Profile::flat, 0});
  d.autoLinks = false;
  return d;
}

// A flat oval: the same without the slopes.
inline TrackDesc flatOval() {
  TrackDesc d = oval();
  d.segments[0].profile = Profile::flat;
  d.segments[0].rise = 0;
  d.segments[2].profile = Profile::flat;
  d.segments[2].rise = 0;
  return d;
}

// A flat loop: two straights of `straight` slices joined by half turns of
// `turn` slices.
inline TrackDesc flatLoop(int32_t straight, int32_t turn, int32_t slicesPerChunk = TrackDesc{}.slicesPerChunk) {
  TrackDesc d;
  d.number = 3;
  d.slicesPerChunk = slicesPerChunk;
  d.segments.push_back({straight, 0, Profile::flat, 0});
  d.segments.push_back({turn, 0x8000, Profile::flat, 0});
  d.segments.push_back({straight, 0, Profile::flat, 0});
  d.segments.push_back({turn, 0x8000, Profile::flat, 0});
  d.autoLinks = false;
  return d;
}

struct Saved {
  GameSetup setup = GameSetup_gData;
  int32_t simtune[2][Cars_kSimTuneValues];
  int32_t humans = gNumHumanCars;
  carObj* human[Cars_kMaxCars];
  int32_t cars = gNumCarObjs;
  carObj* all[Cars_kMaxCars];
  int32_t tick = Race_Tick;
  int32_t countdown = Race_CountdownDone;
  Saved() {
    std::memcpy(simtune, Cars_gSimTune, sizeof simtune);
    std::memcpy(human, gHumanCars, sizeof human);
    std::memcpy(all, gCarObjs, sizeof all);
  }
  ~Saved() {
    GameSetup_gData = setup;
    std::memcpy(Cars_gSimTune, simtune, sizeof simtune);
    gNumHumanCars = humans;
    std::memcpy(gHumanCars, human, sizeof human);
    gNumCarObjs = cars;
    std::memcpy(gCarObjs, all, sizeof all);
    Race_Tick = tick;
    Race_CountdownDone = countdown;
    gWallLaunch = 0;
    Physics_gPendingKind = 0;
  }
};

// Tuning used by every test (both style sets alike).
inline void setTuning() {
  for (int s = 0; s < 2; s++) {
    int32_t* t = Cars_gSimTune[s];
    for (int i = 0; i < Cars_kSimTuneValues; i++) t[i] = 0;
    t[5] = F(0.5);    // extra gravity in the air
    t[13] = F(0.8);   // least upright for a landing
    t[14] = F(0.3);   // bounce
    t[15] = F(2.0);   // landing speed that does not bounce
    t[17] = F(0.5);   // road vertical speed smoothing, rising
    t[18] = F(0.5);   // falling
    t[19] = F(1.0);   // wall friction
  }
}

class World {
 public:
  explicit World(const TrackDesc& desc) : ownsMem(!lowmemadr), track(trackbuilder::build(desc)) {
    if (ownsMem) initmemmanlimit(2000, 64 << 20);
    GameSetup_gData = GameSetup{};
    GameSetup_gData.TRACK = desc.number;
    setTuning();
    gNumHumanCars = 0;
    std::memset(gHumanCars, 0, sizeof gHumanCars);
    gNumCarObjs = 0;
    std::memset(gCarObjs, 0, sizeof gCarObjs);
    Race_Tick = 0;
    Race_CountdownDone = 1;
    EXPECT_NE(Stm_OpenMemory(track.stream.data(), int32_t(track.stream.size()), "Tr03.trk"), 0)
        << Stm_LastError();
    EXPECT_EQ(BW_LoadCollectionsMemory(track.collection.data(), int32_t(track.collection.size()), "Tr03.col"), 1)
        << BW_LastLoadError();
  }
  ~World() {
    BW_FreeCollections();
    Stm_CloseTrack();
    if (ownsMem) restorememman();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // A new car (not registered in any list unless asked).
  carObj* add(uint8_t flags) {
    cars.push_back(std::make_unique<carObj>());
    carObj* c = cars.back().get();
    std::memset(static_cast<void*>(c), 0, sizeof(carObj));
    c->flags = flags;
    c->catchUp = kFixOne;
    Newton_InitBody(&c->body, int32_t(cars.size()) - 1, 10 * kFixOne, 15 * kFixOne, F(1.0), F(0.6), F(2.2));
    gCarObjs[gNumCarObjs++] = c;
    if (flags & Cars_kHuman) gHumanCars[gNumHumanCars++] = c;
    return c;
  }

  // One 64 Hz tick: on even ticks the 32 Hz tasks (road frame, ground and
  // 32 Hz rotation, then the wall checks of the collision task), then the
  // 64 Hz ones (move, 64 Hz rotation of human cars).
  void tick() {
    Race_Tick = now;
    if (now % 2 == 0) {
      for (auto& c : cars) Newton_RoadFrameTask(&c->body);
      for (auto& c : cars) {
        Newton_GroundTask(&c->body);
        if (!(c->flags & Cars_kHuman)) Newton_RotateTask32(&c->body);
      }
      for (auto& c : cars) {
        if (c->body.pinned || !c->body.active) continue;
        if (c->body.roadAttr & 0x80) {
          Newton_BodyCorners(&c->body);
          Newton_CornerWallCheck(&c->body);
        }
        Physics_AfterWallHit(&c->body);
      }
    }
    for (auto& c : cars) {
      Newton_MoveBody(&c->body);
      if (c->flags & Cars_kHuman) Newton_RotateTask64(&c->body);
    }
    now++;
  }
  void run(int32_t ticks) {
    for (int32_t i = 0; i < ticks; i++) tick();
  }

  FixVec slicePoint(int32_t s) const { return {gTrackSlices[s].x, gTrackSlices[s].y, gTrackSlices[s].z}; }

  Saved saved;
  bool ownsMem;
  trackbuilder::BuiltTrack track;
  std::vector<std::unique_ptr<carObj>> cars;
  int32_t now = 0;
};

inline FixVec row(const FixMatrix& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
inline int64_t dot64(const FixVec& a, const FixVec& b) {
  return int64_t(a.x) * b.x + int64_t(a.y) * b.y + int64_t(a.z) * b.z;
}
// |v|^2 in 2^-32 units.
inline int64_t sq64(const FixVec& v) { return dot64(v, v); }
// Height of a point above the road plane (normal, plane point), metres as Fixed.
inline Fixed above(const FixVec& p, const FixVec& n, const FixVec& q) {
  const FixVec d = {p.x - q.x, p.y - q.y, p.z - q.z};
  return Fixed(dot64(d, n) >> 16);
}

}  // namespace bodyworld
