// A whole race of the program in this process: the race load, the race
// loop and the post-race clean-up of the game itself, on a data tree from
// the demo builder. Only the input thread and the clock are replaced: a
// system task stands in for both, so that each pass of the loop (and each
// input frame's first tick) takes one input sample, and the race runs as
// fast as the machine allows and its frames do not depend on time. The human car is
// driven by a small lane-keeping script fed through the input thread's
// hand-on. Shared by the determinism tests and the race benchmark.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/common/front.h"
#include "game/braxel/platform.h"
#include "game/braxel/raceview.h"
#include "game/braxel/trackrender.h"
#include "game/common/bworld.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/krvl.h"
#include "game/common/minfront.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "game/common/simmath.h"
#include "game/common/simqueue.h"
#include "game/common/schedule.h"
#include "game/common/standings.h"
#include "include/compat.h"
#include "tests/game_common/lanedriver.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "lib/sys/timer.h"

namespace fullrace {

struct Options {
  std::string root;               // the data tree (KORVAL_DATA)
  std::vector<std::string> args;  // command-line set-up, after default.txt
  bool playback = false;          // play "replay.rpy" of the current folder
  int32_t tickLimit = 0;          // the race's tick limit (as KORVAL_TICKS gives it)
  bool render = false;            // a world pass over the chunk cache each input sample
  int32_t freeSlots = 0;          // with render: cache slots left to it (0: all)
  bool hash = true;               // a state hash after every tick
  int32_t maxTicks = 64 * 600;    // safety stop
  void (*afterTick)() = nullptr;  // called after every simulation tick
  // The human car's input of each sample (null: the lane-keeping script).
  InputFrame (*human)(const carObj* car) = nullptr;
};

struct Result {
  std::vector<uint64_t> hashes;  // after each simulation tick
  int32_t ticks = 0;             // simulation ticks run
  bool over = false;             // the race ended by itself
  int32_t numCars = 0;
  int32_t status[Cars_kMaxCars] = {};
  int32_t laps[Cars_kMaxCars] = {};
  int32_t position[Cars_kMaxCars] = {};
  int32_t finalTime[Cars_kMaxCars] = {};
  uint8_t flags[Cars_kMaxCars] = {};
  int32_t renderedFrames = 0;
  double loopSeconds = 0;  // wall time of the race loop alone
};

inline uint64_t mix(uint64_t h, int32_t v) {
  for (int i = 0; i < 4; ++i) {
    h ^= uint8_t(uint32_t(v) >> (8 * i));
    h *= 1099511628211ull;
  }
  return h;
}

inline uint64_t mixvec(uint64_t h, const FixVec& v) { return mix(mix(mix(h, v.x), v.y), v.z); }

inline int32_t indexof(const carObj* c) { return c ? c->carIndex : -1; }

// Car bodies, dynamics, the AI blocks and the standings: everything the
// next tick reads, without addresses.
inline uint64_t stateHash() {
  uint64_t h = 1469598103934665603ull;
  h = mix(h, Race_Tick);
  for (int32_t i = 0; i < gNumCarObjs; ++i) {
    const carObj* c = gCarObjs[i];
    const RigidBody& b = c->body;
    h = mixvec(h, b.position);
    h = mixvec(h, b.velocity);
    h = mixvec(h, b.angularVelocity);
    for (const auto& r : b.orientation.m)
      for (int32_t v : r) h = mix(h, v);
    for (int32_t v : std::initializer_list<int32_t>{b.tracker.slice, b.airTicks, b.clearance, b.raceDistance, int32_t(b.surface)}) h = mix(h, v);
    const CarDynamics& d = c->dyn;
    for (int32_t v : std::initializer_list<int32_t>{d.rpm, d.gear, d.gas, d.brake, d.steer, d.speed, d.frontSkid, d.rearSkid, d.loadShift,
                      d.slideState, d.laneTarget})
      h = mix(h, v);
    h = mixvec(h, d.localForce);
    // Standings and crash cycle.
    for (int32_t v : std::initializer_list<int32_t>{c->lapsDone, c->lapsOwed, c->progress, c->progressTick, c->lap, c->lapStartTick, c->position,
                      c->status, c->crashTimer, c->crashCount})
      h = mix(h, v);
    for (int32_t v : c->lapTimes) h = mix(h, v);
    // AI block.
    for (int32_t v : std::initializer_list<int32_t>{c->aiTargetSpeed, c->roadSpeed, c->aiGroundSpeed, c->aiLaneOffset, int32_t(c->aiState),
                      int32_t(c->aiDir), c->roadOffset, indexof(c->aiLeader), c->aiShiftTime, c->aiShiftDelay,
                      c->aiHonkCount, c->aiParkTimer, c->aiSpeedScale, c->aiLateralRate, c->aiRelocations,
                      c->aiLaneHold, c->aiLane, c->aiHeadingError, c->aiReverseTime, c->aiReverseMode,
                      c->aiReverseStart, c->aiHeading, c->aiAimHeading, c->aiHornTimer, c->aiHornCount,
                      indexof(c->aiHornTarget), c->aiSmoothX, c->aiOffLaneTime, c->aiSpeedFactor, c->aiSpeedMul})
      h = mix(h, v);
    h = mixvec(h, c->aiAimVector);
  }
  for (const StandingsRow& r : Standings_Table) {
    h = mix(h, r.car);
    h = mix(h, r.progress);
    h = mix(h, r.tick);
  }
  return h;
}

namespace detail {

struct State {
  const Options* options = nullptr;
  Result* result = nullptr;
  int32_t samples = 0;
  int32_t lastTick = -1;
  std::vector<int16_t> pinned;  // chunks holding the slots the view may not use
};

inline State& state() {
  static State s;
  return s;
}

// The player: full gas up to 26 m/s, held 2 m left of the centre line on
// the road's heading.
inline InputFrame humanFrame() {
  const carObj* c = gNumHumanCars > 0 ? gHumanCars[0] : nullptr;
  if (!c) return InputFrame{};
  if (state().options->human) return state().options->human(c);
  return laneDriverFrame(c, -2 * kFixOne, 26 * kFixOne);
}

// What the input thread does once every 1/32 s: a sample with no keys and
// the player's frame, handed on to the queue (or counted during playback).
// As a system task it then moves the task clock on, which no timer drives
// here: every call of runsystemtasks runs it.
inline void renderPass();
inline int fakeSample(int32_t, int32_t) {
  State& st = state();
  ++st.samples;
  Input_LocalFrames[0] = humanFrame();
  Input_LocalFrames[1] = InputFrame{};
  const int32_t next = Input_gSampleCount.load() + 1;
  Input_InterfaceRing[next & 31] = 0;
  Input_DebugRing[next & 31] = 0;
  Input_gSampleCount = next;
  Input_HandOn();
  if (st.options->render) renderPass();
  taskclock.fetch_add(1);
  return 0;
}

// The last task of the 64 Hz schedule: every tick's state. A playback that
// reached the end of its stream starts over: the run ends there instead.
inline void tickTask(void*) {
  State& st = state();
  if (Race_Tick < st.lastTick) {
    Race_OverFlag = 1;
    return;
  }
  st.lastTick = Race_Tick;
  ++st.result->ticks;
  if (st.options->hash) st.result->hashes.push_back(stateHash());
  if (st.options->afterTick) st.options->afterTick();
  if (st.result->ticks >= st.options->maxTicks) Race_OverFlag = 1;
}

// A camera over the local car, looking the way it faces: the render view's
// camera frame as a chase camera fills it.
inline void placeCamera() {
  if (gNumHumanCars == 0) return;
  const RigidBody& b = gHumanCars[0]->body;
  const Fixed* up = b.orientation.m[1];
  const Fixed* forward = b.orientation.m[2];
  const FixVec eye = {b.position.x + 2 * up[0] - 6 * forward[0], b.position.y + 2 * up[1] - 6 * forward[1],
                      b.position.z + 2 * up[2] - 6 * forward[2]};
  RaceView_gView.camera = Cam_FrameAt(eye, b.orientation);
}

// What the renderer does to the track world each frame: the world pass of
// the local car's view selects the preset, marks the chunks it sees and
// fills the depth buckets; the streaming step brings one wanted chunk in.
// Pinned chunks claim every slot but the free ones, so the view's chunks
// fight over a few.
inline void renderPass() {
  State& st = state();
  if (!gChunkList || gNumHumanCars == 0) return;
  ++st.result->renderedFrames;
  placeCamera();
  RenderView& view = RaceView_gView;
  view.kind = 0, view.row = 0;
  RenderList_Rewind();
  Risk_Clear();
  BW_ViewSetup(view);
  BW_RenderWorld(view);
  Risk_Clear();
  for (int16_t n : st.pinned)
    if (gChunkList->chunkFlags[n] & BW_RESIDENT) gChunkList->chunkFlags[n] |= BW_CURRENT | BW_WANTED;
  BW_StreamStep();
}

inline void pinSlots(int32_t freeSlots) {
  State& st = state();
  st.pinned.clear();
  BW_ResetDetailPresets();
  BW_AddDetailPreset(0, BW_MARK1, nullptr, nullptr);
  if (freeSlots <= 0 || !gChunkList) return;
  // Fill the cache from the far end of the track, then keep that many.
  for (int32_t n = BW_LastChunk(); n >= 0; --n) {
    int32_t resident = 0;
    for (int32_t c = 0; c < kBW_Chunks; ++c) resident += BW_ChunkResident(c);
    if (resident >= kBW_Slots - freeSlots) break;
    BW_LoadChunk(n);
    for (int32_t c = 0; c < kBW_Chunks; ++c)
      if (gChunkList->chunkFlags[c] & BW_RESIDENT) gChunkList->chunkFlags[c] |= BW_CURRENT | BW_WANTED;
  }
  for (int32_t c = 0; c < kBW_Chunks && int32_t(st.pinned.size()) < kBW_Slots - freeSlots; ++c)
    if (BW_ChunkResident(c)) st.pinned.push_back(int16_t(c));
}

}  // namespace detail

// Runs one race and cleans it up again; the process state the game keeps
// between races (set-up, folders, services) is put back afterwards.
inline Result run(const Options& o) {
  static const GameSetup initialSetup = GameSetup_gData;
  Result result;
  detail::State& st = detail::state();
  st = detail::State{};
  st.options = &o;
  st.result = &result;

  const char* paths[PathTable_kSlots];
  std::memcpy(paths, PathTable, sizeof paths);
  const char* prefs = MinFront_gPrefsFolder;

  initmemmanlimit(2000, 64 << 20);
  Platform_SetDataRoot(o.root.c_str());
  MinFront_gPrefsFolder = PathTable[17];
  GameSetup_gData = initialSetup;
  GameSetup_gData.mode = o.playback ? Replay_kPlayback : 0;

  Input_gSampleCount = 0;

  std::vector<std::string> argstore;
  argstore.push_back("korval");
  for (const std::string& a : o.args) argstore.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : argstore) argv.push_back(a.data());
  argv.push_back(nullptr);
  int32_t* list = MinFront_BuildSetupStream(int(argstore.size()), argv.data());
  Krvl_LoadRace(list);
  if (!Krvl_gLoadAborted) {
    // No timer runs in this process: the input timer the load started
    // never ticks, and the clock is set going by hand.
    Input_gClock64 = 1;
    Race_gTickLimit = o.tickLimit;
    Schedule_Add(Race_gSc64, detail::tickTask, nullptr, 1000);
    addsystemtask(detail::fakeSample, 0, 0);
    taskclock.fetch_add(1);
    if (o.render) detail::pinSlots(o.freeSlots);
    // One run, as the program's restart loop makes it.
    Race_ClearRestartFlag();
    Replay_Reset();
    Race_Reset();
    BW_ResetWorld();
    Cam_ResetCameras();
    if (o.render) detail::pinSlots(o.freeSlots);
    SimQueue_Reset();
    const auto start = std::chrono::steady_clock::now();
    Race_Loop();
    result.loopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.over = result.ticks < o.maxTicks;
    result.numCars = gNumCarObjs;
    for (int32_t i = 0; i < gNumCarObjs; ++i) {
      const carObj* c = gCarObjs[i];
      result.status[i] = c->status;
      result.laps[i] = c->lapsDone;
      result.position[i] = c->position;
      result.finalTime[i] = c->lapStartTick;
      result.flags[i] = c->flags;
    }
    removesystemtask(detail::fakeSample);
    Krvl_EndRace();
    // What the post-race screens do with the copied records: they live in
    // this run's arena, which goes below.
    if (Front_gPassStats) freemem(Front_gPassStats);
    Front_gPassStats = nullptr;
    Front_gPassStatsCount = 0;
  }

  MinFront_gPrefsFolder = prefs;
  std::memcpy(PathTable, paths, sizeof paths);
  RaceView_gView.camera = CameraFrame{};  // no camera outside a race
  closewinfiles();
  restorememman();
  return result;
}

}  // namespace fullrace
