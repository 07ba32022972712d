#include "game/common/race.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "frontend/common/front.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/raceview.h"
#include "game/common/cars.h"
#include "game/common/collide.h"
#include "game/common/gamesetup.h"
#include "game/common/pausemenu.h"
#include "game/common/replay.h"
#include "game/common/schedule.h"
#include "game/common/standings.h"
#include "game/common/simqueue.h"
#include "game/pc/audio.h"
#include "lib/comm/packet.h"
#include "lib/sys/keyboard.h"
#include "lib/gfx/imagewin.h"
#include "lib/sys/mem.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "tests/game_race/audiodouble.h"
#include "tests/sys/scratchdir.h"

namespace {

// ---- The loop's world ---------------------------------------------------------
//
// The race loop runs on the real modules. The test stands in for the input
// thread and the clock with a system task, and watches the ticks with the
// last task of the 64 Hz schedule; renders, camera updates and countdown
// cues are read from the renderer's and the race's own state.

struct Log {
  std::vector<int32_t> simLoopTicks;  // Race_LoopTick at each simulation tick
  std::vector<int> renderPasses;
  std::vector<int32_t> targets, loopTicks;  // after each scripted pass
  std::vector<int32_t> availableAtPassStart;
  int32_t takesAtStart = 0;
  int32_t framesAtPass = 0;
  bool tickBeyondFrames = false;
};
Log L;

// The loop's world, pass by pass: the newest frame every player has, the
// 64 Hz clock and the newest input sample, set as the pass starts.
struct Pass {
  int32_t available, clock, samples;
};
std::vector<Pass> gScript;
int gPass = 0;  // passes started
int gTaskCalls = 0;
void (*gEachTick)() = nullptr;

// A tick starts by clearing the collision count (Collide_ResetFrame) and the
// tick watcher sets it again: a system-task call that finds it clear comes
// from inside a tick (the 32 Hz half), not from the start of a pass.
constexpr int32_t kBetweenTicks = 1;

int scriptedTasks(int32_t, int32_t) {
  taskclock.fetch_add(1);  // no timer runs here: every call is due
  if (Collide_gNumHandled == 0) return 0;
  // The first call comes before the first pass.
  if (gTaskCalls++ == 0) return 0;
  if (RaceView_gFrames != L.framesAtPass) L.renderPasses.push_back(gPass);
  L.framesAtPass = RaceView_gFrames;
  if (gPass > 0 && gPass <= static_cast<int>(gScript.size())) {
    L.targets.push_back(Race_TargetTick);
    L.loopTicks.push_back(Race_LoopTick);
  }
  L.availableAtPassStart.push_back(SimQueue_gAvailable.load());
  if (gPass >= static_cast<int>(gScript.size())) {
    gPass++;
    Race_OverFlag = 1;
    return 0;
  }
  const Pass& p = gScript[gPass++];
  SimQueue_gAvailable = p.available;
  Input_gClock64 = p.clock;
  Input_gSampleCount = p.samples;
  return 0;
}

void watchTick(void*) {
  Collide_gNumHandled = kBetweenTicks;
  L.simLoopTicks.push_back(Race_LoopTick);
  if (Race_LoopTick > 2 * SimQueue_gAvailable.load() + 1) L.tickBeyondFrames = true;
  // Frames taken so far: one per even loop tick up to this one.
  if (SimQueue_FramesTaken() - L.takesAtStart > SimQueue_gAvailable.load() + 1) L.tickBeyondFrames = true;
  if (gEachTick) gEachTick();
}

// The loop; the pass that ended it is checked for its render too.
void runLoop() {
  Race_Loop();
  if (RaceView_gFrames != L.framesAtPass) L.renderPasses.push_back(gPass);
  L.framesAtPass = RaceView_gFrames;
}

// Loop ticks that ran no simulation tick, of the first n.
int32_t cameraOnlyTicks(int32_t n) {
  int32_t distinct = 0;
  for (size_t i = 0; i < L.simLoopTicks.size(); i++) distinct += i == 0 || L.simLoopTicks[i] != L.simLoopTicks[i - 1];
  return n - distinct;
}

void press(int32_t sample, int32_t key) {
  Input_InterfaceRing[sample & 31] |= 1u << key;
  Input_InterfaceRing[(sample - 1) & 31] &= ~(1u << key);
}
void clearKeys() {
  for (auto& e : Input_InterfaceRing) e = 0;
  for (auto& k : keydowntable) k = 0;
}

// Sets the pause menu on the row (or confirmation) of a result and selects
// it in input sample n; Race_kMenuNone selects nothing.
void chooseInMenu(int32_t n, int32_t result) {
  PauseMenu& m = PauseMenu_gState;
  m.page = PauseMenu_kMainPage;
  Race_Sample = n;
  switch (result) {
    case Race_kMenuContinue: m.row = PauseMenu_kContinue; break;
    case Race_kMenuRestart: m.row = PauseMenu_kRestart; break;
    case Race_kMenuQuit: m.page = PauseMenu_kQuitPage; m.row = PauseMenu_kAccept; break;
    case Race_kMenuExit: m.page = PauseMenu_kExitPage; m.row = PauseMenu_kAccept; break;
    default: return;
  }
  Race_Sample = n;
  press(n, Race_kKeySelect);
}

class RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    saved_ = GameSetup_gData;
    GameSetup_gData = GameSetup{};
    GameSetup_gData.NUMPLAYERRACECARS = 1;
    if (!rowtbl) initrow();
    gScript.clear();
    gEachTick = nullptr;
    Race_gTickLimit = 0;
    Collide_gNumHandled = kBetweenTicks;
    Race_gSc32 = Schedule_Create("Sc32", Race_kScheduleSize);
    Race_gSc64 = Schedule_Create("Sc64", Race_kScheduleSize);
    Schedule_Add(Race_gSc64, watchTick, nullptr, 1000);
    addsystemtask(scriptedTasks, 0, 0);
    taskclock.fetch_add(1);

    clearKeys();
    Input_gSampleCount = 0;
    Input_gClock64 = 100;
    Input_gClock32 = 0;
    Input_gHold = 0;
    SimQueue_Reset();
    SimQueue_gAvailable = 0;
    SimQueue_gHostHold = 0;
    Replay_State = Replay_kRecording;
    Replay_gPanel = ReplayPanel{};
    Replay_gPanel.speed = Replay_kNormal;
    Race_Reset();
    fresh();
    Race_RestartFlag = 0;
    Race_MenuHidden = 0;
    gLinkLost = 0;
    gLinkAborted = 0;
    IsHost = 1;
    gLinkRelay = 0;
    PACKET_gLinkHooks = {};
    Fe3d_gGamma = 1.5f;
    Fe3d_gActive = 0;
    Draw_gHorizonOn = 1;
  }
  void TearDown() override {
    removesystemtask(scriptedTasks);
    Schedule_Free(Race_gSc32);
    Schedule_Free(Race_gSc64);
    Race_gSc32 = Race_gSc64 = nullptr;
    Race_gTickLimit = 0;
    PACKET_gLinkHooks = {};
    PACKET_gLinkPlayerHook = nullptr;
    GameSetup_gData = saved_;
    Race_PausedFlag = 0;
    Race_OverFlag = 0;
    Race_PauseFrame = 0;
    Input_gHold = 0;
    SimQueue_gHostHold = 0;
    Replay_State = Replay_kRecording;
    gLinkLost = 0;
    gLinkAborted = 0;
    IsHost = 1;
    gHostCheckpoint = 0;
    for (auto& c : gPlayerCheckpoint) c = 0;
    for (auto& s : gPlayerStatus) s = 0;
    clearKeys();
  }
  // A fresh log and script position.
  static void fresh() {
    L = Log{};
    L.takesAtStart = SimQueue_FramesTaken();
    L.framesAtPass = RaceView_gFrames;
    gPass = gTaskCalls = 0;
    Collide_gNumHandled = kBetweenTicks;
  }
  // A fresh log and loop playing a replay at the given speed.
  static void startPlayback(int32_t speed) {
    Race_Reset();
    fresh();
    GameSetup_gData.mode = 2;
    Replay_State = Replay_kPlayback;
    Replay_gPanel = ReplayPanel{};
    Replay_gPanel.speed = speed;
  }
  GameSetup saved_;
};

// ---- Lockstep -------------------------------------------------------------------

TEST_F(RaceTest, TicksFollowTheFramesEveryPlayerHasWithOneTickOfClockLead) {
  // After a queue reset frames 0..3 are there (available 3).
  gScript = {{3, 100, 0}, {3, 101, 0}, {3, 101, 0}, {4, 101, 0}, {5, 105, 0}, {5, 105, 0}};
  runLoop();

  // Targets: 2 x available; +1 when the clock advanced more than the target
  // did (never on the first pass: the previous clock starts 10000 ahead).
  EXPECT_EQ(L.targets, (std::vector<int32_t>{6, 7, 7, 8, 11, 11}));
  EXPECT_EQ(L.loopTicks, (std::vector<int32_t>{7, 8, 8, 9, 12, 12}));
  std::vector<int32_t> ticks;
  for (int32_t t = 0; t < 12; t++) ticks.push_back(t);
  EXPECT_EQ(L.simLoopTicks, ticks);
  // Even loop ticks take their frame, each exactly once.
  EXPECT_EQ(SimQueue_FramesTaken() - L.takesAtStart, 6);
  EXPECT_FALSE(L.tickBeyondFrames);
  // Passes 3 and 6 have nothing to run and render nothing; pass 7 is the
  // one that ends the loop.
  EXPECT_EQ(L.renderPasses, (std::vector<int>{1, 2, 4, 5, 7}));
}

TEST_F(RaceTest, ReplaySpeedsRunAQuarterHalfOneOrTwoSimulationTicksPerLoopTick) {
  struct Row {
    int32_t speed, simTicks, cameraOnly;
  };
  // Loop ticks 0..16 (17 of them, available 8).
  const Row rows[] = {
      {Replay_kQuarter, 5, 12},  // loop ticks 0, 4, 8, 12, 16
      {Replay_kHalf, 9, 8},      // the even ones
      {Replay_kNormal, 17, 0},
      {Replay_kDouble, 34, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.speed);
    startPlayback(r.speed);
    gScript = {{8, 100, 0}};
    runLoop();
    EXPECT_EQ(static_cast<int32_t>(L.simLoopTicks.size()), r.simTicks);
    EXPECT_EQ(cameraOnlyTicks(17), r.cameraOnly);
    EXPECT_EQ(Race_LoopTick, 17);
  }
}

TEST_F(RaceTest, AReplayThatReachedItsEndRestartsWithoutRenderingThatPass) {
  GameSetup_gData.mode = 2;
  Replay_State = Replay_kPlayback;
  // The fifth simulation tick finds the end of the stream.
  gEachTick = [] {
    if (Race_Tick == 4) Replay_State = Replay_kEnded;
  };
  gScript = {{8, 100, 0}};
  runLoop();
  // Started over: the race's ticks from 0 again.
  EXPECT_EQ(Race_Tick, 0);
  EXPECT_EQ(L.simLoopTicks.size(), 5u);
  EXPECT_EQ(Replay_State, Replay_kPlayback);
  // Pass 1 renders nothing; the next pass starts with no frames.
  EXPECT_EQ(L.renderPasses, (std::vector<int>{2}));
  ASSERT_EQ(L.availableAtPassStart.size(), 2u);
  EXPECT_EQ(L.availableAtPassStart[1], 0);
  EXPECT_EQ(Race_LoopTick, 0);
}

TEST_F(RaceTest, TheReplayPanelsPauseAndQuitActFourSamplesAfterTheSelect) {
  struct Row {
    int32_t pause, quit, uiPaused, passes, simTicks;
  };
  const Row rows[] = {
      {1, 0, 1, 3, 0},   // paused: the passes only move the cameras
      {0, 1, 0, 1, 0},   // quit: the loop ends with the first pass
      {0, 0, 0, 3, 17},  // neither: the replay plays on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.pause << " " << r.quit);
    startPlayback(Replay_kNormal);
    Replay_gPanel.pause = r.pause;
    Replay_gPanel.quit = r.quit;
    Replay_gPanel.countdown = 5;  // the panel counts it down to 4 in the first sample
    gScript = {{8, 100, 0}, {8, 100, 0}, {8, 100, 0}};
    AudioDouble_gMutes.clear();
    runLoop();
    // Pausing the replay mutes the sound.
    EXPECT_EQ(AudioDouble_gMutes, r.uiPaused ? std::vector<int>{1} : std::vector<int>{});
    EXPECT_EQ(Replay_gUiPaused.load(), r.uiPaused);
    EXPECT_EQ(Replay_gPanel.countdown, 0);
    EXPECT_EQ(std::min(gPass, 3), r.passes);
    EXPECT_EQ(static_cast<int32_t>(L.simLoopTicks.size()), r.simTicks);
    Replay_gUiPaused = 0;
  }
}

TEST_F(RaceTest, TheRaceEndsAfterTheTickLimit) {
  Race_gTickLimit = 600;
  GameSetup_gData.TIME = 300;  // the set-up's TIME is not a limit
  for (int32_t k = 1; k <= 60; k++) gScript.push_back({8 * k, 100 + 16 * k, 0});
  runLoop();
  EXPECT_EQ(Race_Tick, 600);
  EXPECT_EQ(Race_OverFlag, 1);
  EXPECT_EQ(Input_gHold.load(), 1);
  EXPECT_EQ(SimQueue_gHostHold.load(), 1);
  EXPECT_LT(gPass, 60);
}

TEST_F(RaceTest, ARaceRunsForItsTimeOnTheRealQueueAndTick) {
  // The whole path: the queue's four empty frames, one new frame handed on
  // per pass, the real tick and schedules. No cars: the car world has its
  // own race tests.
  removesystemtask(scriptedTasks);
  static auto putFrame = [](int32_t, int32_t) {
    taskclock.fetch_add(1);
    if (++gTaskCalls > 5000) Race_OverFlag = 1;  // the race must end long before
    SimQueue_PutLocal(0, InputFrame{});
    return 0;
  };
  addsystemtask(putFrame, 0, 0);
  taskclock.fetch_add(1);
  Race_gTickLimit = 64;
  SimQueue_StartLink();
  SimQueue_Reset();
  runLoop();
  EXPECT_EQ(Race_Tick, 64);
  EXPECT_EQ(SimQueue_FramesTaken(), 32);  // even ticks 0..62
  EXPECT_LT(gTaskCalls, 5000);
  removesystemtask(putFrame);
  SimQueue_StopLink();
}

// ---- Simulation tick --------------------------------------------------------------

std::vector<int32_t> gCueTicks;
uint8_t gLastCue = 4;
void watchCues() {
  if (Race_CueState != gLastCue) gCueTicks.push_back(Race_Tick);
  gLastCue = Race_CueState;
}

TEST_F(RaceTest, CountdownCuesPlayOnceEachAtTheirTicksAndAgainAfterARestart) {
  gEachTick = watchCues;
  Sfx_gCountdownBank = 5;
  for (int32_t sound3d : {0, 1}) {
    SCOPED_TRACE(sound3d);
    g3DSound = sound3d;
    const int32_t pan = sound3d ? 0 : 64;  // centred: pan 64, or angle 0 with 3D sound
    const std::vector<PlayedEffect> expected = {
        {5, 0, pan, 127, 64}, {5, 1, pan, 127, 64}, {5, 2, pan, 127, 64}, {5, 3, pan, 127, 64}};
    for (int run = 0; run < 2; run++) {
      SCOPED_TRACE(run);
      AudioDouble_gPlayed.clear();
      gCueTicks.clear();
      Race_Reset();
      Race_CueState = gLastCue = 4;
      for (int i = 0; i < 700; i++) Race_SimTick();
      EXPECT_EQ(AudioDouble_gPlayed, expected);
      EXPECT_EQ(gCueTicks, (std::vector<int32_t>{320, 384, 448, 512}));
      EXPECT_EQ(Race_CountdownDone, 1);
      EXPECT_EQ(Race_CueState, 0);
      EXPECT_EQ(Race_Tick, 700);
    }
  }
  g3DSound = 0;
}

std::vector<std::string>* gOrder;
void logTask(void* name) { gOrder->push_back(static_cast<const char*>(name) + std::string(":") + std::to_string(Race_Tick)); }
int logSystemTasks(int32_t, int32_t) {
  taskclock.fetch_add(1);
  // The collision count and the standings are cleared before.
  gOrder->push_back(std::string("tasks") + (Collide_gNumHandled == 0 ? " collide" : "") +
                    (Standings_Table[0].car == -1 ? " clear" : ""));
  return 0;
}

TEST_F(RaceTest, ATickRunsItsPartsInOrderWithThe32HzScheduleOnEvenTicks) {
  std::vector<std::string> order;
  gOrder = &order;
  addsystemtask(logSystemTasks, 0, 0);
  taskclock.fetch_add(1);
  Schedule_Add(Race_gSc32, logTask, const_cast<char*>("sc32"), 8);
  Schedule_Add(Race_gSc64, logTask, const_cast<char*>("sc64-late"), 100);
  Schedule_Add(Race_gSc64, logTask, const_cast<char*>("sc64"), 30);
  Collide_gNumHandled = 7;
  Standings_Table[0].car = 3;
  Race_SimTick();
  Race_SimTick();
  removesystemtask(logSystemTasks);
  EXPECT_EQ(order, (std::vector<std::string>{"tasks collide clear", "sc32:0", "sc64:0", "sc64-late:0", "sc64:1",
                                             "sc64-late:1"}));
  EXPECT_EQ(Race_Tick, 2);
}

// ---- Pausing on one machine ---------------------------------------------------------

TEST_F(RaceTest, NoPauseBeforeTick320InALiveRaceOr32InAReplay) {
  struct Row {
    int32_t mode, tick, key, restart, pauses;
  };
  const Row rows[] = {
      {0, 319, Race_kKeyPause, 0, 0}, {0, 320, Race_kKeyPause, 0, 1},  {2, 31, Race_kKeyPause, 0, 0},
      {2, 32, Race_kKeyPause, 0, 1},  {3, 32, Race_kKeyPause, 0, 1},   {0, 320, Race_kKeyPause2, 0, 1},
      {0, 320, Race_kKeyCapture, 0, 0}, {0, 900, Race_kKeyPause, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mode << " " << r.tick << " " << r.key);
    clearKeys();
    Race_PausedFlag = 0;
    Input_gHold = 0;
    Fe3d_gActive = 0;
    GameSetup_gData.mode = r.mode;
    Race_Tick = r.tick;
    Race_RestartFlag = r.restart;
    Race_Sample = 3;
    press(3, r.key);
    Input_gClock32 = 50;
    EXPECT_EQ(Race_CheckPause(1), r.pauses);
    EXPECT_EQ(Race_PausedFlag.load(), r.pauses);
    EXPECT_EQ(Input_gHold.load(), r.pauses);
    EXPECT_EQ(Fe3d_gActive, r.pauses);
    if (r.pauses) {
      EXPECT_EQ(Race_MenuOpenTick, 66);  // half a second of the 32 Hz count
    }
    // Without the keys argument the same sample never pauses.
    Race_PausedFlag = 0;
    EXPECT_EQ(Race_CheckPause(0), 0);
  }
}

TEST_F(RaceTest, PauseMenuResultsOnASingleMachine) {
  struct Row {
    int32_t result, paused, over, restart;
  };
  const Row rows[] = {
      {Race_kMenuNone, 1, 0, 0},
      {Race_kMenuContinue, 0, 0, 0},
      {Race_kMenuRestart, 0, 1, 1},
      {Race_kMenuQuit, 0, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.result);
    AudioDouble_gMutes.clear();
    Race_OverFlag = Race_RestartFlag = 0;
    Race_Tick = 400;
    Race_Sample = 3;
    press(3, Race_kKeyPause);
    Input_gClock32 = 10;
    ASSERT_EQ(Race_CheckPause(1), 1);
    MinFront_OpenPauseMenu();
    chooseInMenu(4, r.result);
    // The menu takes no input for its first 16 counts.
    Input_gClock32 = 25;
    Race_Paused();
    EXPECT_EQ(Race_PausedFlag.load(), 1);
    Input_gClock32 = 26;
    Race_Paused();
    EXPECT_EQ(Race_PausedFlag.load(), r.paused);
    EXPECT_EQ(Race_OverFlag, r.over);
    EXPECT_EQ(Race_RestartFlag, r.restart);
    EXPECT_EQ(Input_gHold.load(), r.result == Race_kMenuContinue ? 0 : 1);
    // The pause muted the sound; continuing brings it back.
    const std::vector<int> mutes = r.result == Race_kMenuContinue ? std::vector<int>{1, -1} : std::vector<int>{1};
    EXPECT_EQ(AudioDouble_gMutes, mutes);
    Race_PausedFlag = 0;
  }
}

TEST_F(RaceTest, AHiddenMenuTakesNoInputUntilShownAgain) {
  MinFront_OpenPauseMenu();
  Race_PausedFlag = 1;
  Race_MenuOpenTick = 0;
  Race_Sample = 3;
  press(3, Race_kKeyScreenSize);
  Race_PausedControls();
  EXPECT_EQ(Race_MenuHidden, 1);
  Race_Paused();
  EXPECT_EQ(Race_PausedFlag.load(), 1);
  Race_Sample = 5;
  press(5, Race_kKeyPause);
  Race_PausedControls();
  EXPECT_EQ(Race_MenuHidden, 0);
  Race_Paused();
  EXPECT_EQ(Race_PausedFlag.load(), 0);
}

TEST_F(RaceTest, PausedCameraKeysTurnAndStandTheOrbit) {
  Cam_gPausedTurn = 1;
  Cam_gPausedManual = 0;
  Race_SavedTurn = 0;
  Race_Sample = 3;
  // Manual mode keeps the direction; nothing held makes the camera stand.
  press(3, Race_kKeyViewDistance);
  Race_PausedControls();
  EXPECT_EQ(Cam_gPausedManual, 1);
  EXPECT_EQ(Race_SavedTurn, 1);
  EXPECT_EQ(Cam_gPausedTurn, 0);
  // Holding I_DETAIL turns backwards (sample 4 repeats the held key).
  clearKeys();
  Race_Sample = 4;
  Input_InterfaceRing[4] = 1u << Race_kKeyDetail;
  Input_InterfaceRing[3] = 1u << Race_kKeyDetail;
  Race_PausedControls();
  EXPECT_EQ(Cam_gPausedTurn, -1);
  EXPECT_EQ(Race_SavedTurn, -1);
  // Back to orbiting by itself, in the kept direction, which it keeps.
  clearKeys();
  Race_Sample = 6;
  press(6, Race_kKeyViewDistance);
  Race_PausedControls();
  EXPECT_EQ(Cam_gPausedManual, 0);
  EXPECT_EQ(Cam_gPausedTurn, -1);
  Cam_gPausedTurn = 0;
}

// ---- Interface keys in the loop --------------------------------------------------------

TEST_F(RaceTest, ABacklogOfMoreThan16SamplesDropsItsKeysAndGammaFollowsShift) {
  struct Row {
    int32_t samples, shift, paused;
    float gamma;
    int32_t horizon;
  };
  // I_GAMMA pressed in sample 5, I_HORIZON in sample 16.
  const Row rows[] = {
      {17, 0, 0, 1.5f, 1},  // 17 waiting: only sample 17 is read
      {16, 0, 0, 1.6f, 0},  // 16 waiting: all read
      {16, 1, 0, 1.4f, 0},  // shift: one step down
      {16, 0, 1, 1.6f, 1},  // paused: gamma still steps, the horizon key does not act
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.samples << " " << r.shift << " " << r.paused);
    clearKeys();
    L = Log{};
    gPass = gTaskCalls = 0;
    Input_gSampleCount = 0;
    Race_Reset();
    Fe3d_gGamma = 1.5f;
    Draw_gHorizonOn = 1;
    press(5, Race_kKeyGamma);
    press(16, Race_kKeyHorizon);
    if (r.shift) keydowntable[Race_kScanLeftShift] = 1;
    Race_PausedFlag = r.paused;
    Race_MenuOpenTick = 1 << 30;
    gScript = {{3, 100, r.samples}};
    runLoop();
    EXPECT_NEAR(Fe3d_gGamma, r.gamma, 1e-4);
    EXPECT_EQ(Draw_gHorizonOn, r.horizon);
    Race_PausedFlag = 0;
  }
}

// ---- Pause agreement between machines -----------------------------------------------------

// Each machine's copy of what the race, the queue and the link keep.
struct Machine {
  int16_t isHost = 0;
  int32_t taken = 200, written = 204;
  int32_t tick = 400;
  int32_t pauseFrame = 0, lastPauseFrame = 32, pauseRequested = 0, continueRequested = 0;
  int32_t paused = 0, menuOpenTick = 0, over = 0, restart = 0;
  int32_t hold = 0, hostHold = 0;
  int16_t hostCheckpoint = 0;
  std::deque<int16_t> hostIds;  // host checkpoint ids not yet seen
  int16_t playerCheckpoint[8] = {};
  int16_t status[8] = {};
  int16_t lost = 0, aborted = 0;
  int32_t menuResult = 0;
  struct Packet {
    int sender;
    std::vector<uint8_t> bytes;
  };
  std::deque<Packet> inbox;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<int32_t> checkpoints;
  int32_t carStatus = 0;  // the one car's: 2 once marked finished
  int32_t pausedAtTaken = -1, pausedAtTick = -1;
};

// The sim queue of one machine: taken frames taken, written frames
// written by the local player (the queue starts with 4).
void setQueue(int32_t taken, int32_t written) {
  const int32_t mode = GameSetup_gData.commMode;
  // A reset clears the holds and the pause agreement: they are kept.
  const int32_t hold = Input_gHold, hostHold = SimQueue_gHostHold;
  const int32_t pauseFrame = Race_PauseFrame, lastPauseFrame = Race_LastPauseFrame;
  // Nothing goes out on the link.
  const PacketLinkHooks hooks = PACKET_gLinkHooks;
  PACKET_gLinkHooks = {};
  GameSetup_gData.commMode = GameSetup_kNoComm;
  SimQueue_Reset();
  for (int32_t f = 0; f < taken; f++) {
    SimQueue_Take(f);
    SimQueue_PutLocal(0, InputFrame{});
  }
  for (int32_t w = 4 + taken; w < written; w++) SimQueue_PutLocal(0, InputFrame{});
  GameSetup_gData.commMode = mode;
  PACKET_gLinkHooks = hooks;
  Input_gHold = hold;
  SimQueue_gHostHold = hostHold;
  Race_PauseFrame = pauseFrame;
  Race_LastPauseFrame = lastPauseFrame;
}

carObj gCar;

Machine gM[3];
int gMachines = 2;
Machine* gCur = nullptr;
int gCurIndex = 0;

void enter(int i) {
  Machine& m = gM[i];
  gCur = &m;
  gCurIndex = i;
  setQueue(m.taken, m.written);
  gCar = carObj{};
  gCar.status = m.carStatus;
  gCarObjs[0] = &gCar;
  gNumCarObjs = 1;
  IsHost = m.isHost;
  Race_Tick = m.tick;
  Race_PauseFrame = m.pauseFrame;
  Race_LastPauseFrame = m.lastPauseFrame;
  Race_PauseRequested = m.pauseRequested;
  Race_ContinueRequested = m.continueRequested;
  Race_PausedFlag = m.paused;
  Race_MenuOpenTick = m.menuOpenTick;
  Race_OverFlag = m.over;
  Race_RestartFlag = m.restart;
  Input_gHold = m.hold;
  SimQueue_gHostHold = m.hostHold;
  if (!m.hostCheckpoint && !m.hostIds.empty()) {
    m.hostCheckpoint = m.hostIds.front();
    m.hostIds.pop_front();
  }
  gHostCheckpoint = m.hostCheckpoint;
  std::memcpy(gPlayerCheckpoint, m.playerCheckpoint, sizeof m.playerCheckpoint);
  std::memcpy(gPlayerStatus, m.status, sizeof m.status);
  gLinkLost = m.lost;
  gLinkAborted = m.aborted;
}

void leave() {
  Machine& m = *gCur;
  m.taken = SimQueue_FramesTaken();
  m.written = SimQueue_NextPauseFrame() - 2;
  m.carStatus = gCar.status;
  gNumCarObjs = 0;
  gCarObjs[0] = nullptr;
  m.tick = Race_Tick;
  m.pauseFrame = Race_PauseFrame;
  m.lastPauseFrame = Race_LastPauseFrame;
  m.pauseRequested = Race_PauseRequested;
  m.continueRequested = Race_ContinueRequested;
  m.paused = Race_PausedFlag;
  m.menuOpenTick = Race_MenuOpenTick;
  m.over = Race_OverFlag;
  m.restart = Race_RestartFlag;
  m.hold = Input_gHold;
  m.hostHold = SimQueue_gHostHold;
  m.hostCheckpoint = gHostCheckpoint;
  std::memcpy(m.playerCheckpoint, gPlayerCheckpoint, sizeof m.playerCheckpoint);
  std::memcpy(m.status, gPlayerStatus, sizeof m.status);
  m.lost = gLinkLost;
  m.aborted = gLinkAborted;
  gCur = nullptr;
}

CommConn* connOf(int sender) { return reinterpret_cast<CommConn*>(static_cast<uintptr_t>(sender + 1)); }

// The in-memory link: the host reaches every client, a client the host.
void linkSend(CommConn*, const void* data, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> bytes(p, p + length);
  gCur->sent.push_back(bytes);
  if (gCur->isHost) {
    for (int i = 1; i < gMachines; i++) gM[i].inbox.push_back({0, bytes});
  } else {
    gM[0].inbox.push_back({gCurIndex, bytes});
  }
}

// The host's checkpoint ids reach every client; a client's checkpoint
// answers the id it waits for.
void linkCheckpoint(int32_t, int32_t id) {
  gCur->checkpoints.push_back(id);
  if (gCur->isHost) {
    for (int i = 1; i < gMachines; i++) {
      if (!gM[i].hostCheckpoint)
        gM[i].hostCheckpoint = static_cast<int16_t>(id);
      else
        gM[i].hostIds.push_back(static_cast<int16_t>(id));
    }
    return;
  }
  if (gHostCheckpoint == id) {
    gHostCheckpoint = 0;
  } else {
    for (auto it = gCur->hostIds.begin(); it != gCur->hostIds.end(); ++it)
      if (*it == id) {
        gCur->hostIds.erase(it);
        break;
      }
  }
  if (!gHostCheckpoint && !gCur->hostIds.empty()) {
    gHostCheckpoint = gCur->hostIds.front();
    gCur->hostIds.pop_front();
  }
}

int32_t linkPlayer(CommConn* conn) {
  const auto v = reinterpret_cast<uintptr_t>(conn);
  return v >= 1 ? static_cast<int32_t>(v - 1) : -1;
}

void deliver(int i) {
  enter(i);
  while (!gCur->inbox.empty()) {
    Machine::Packet p = gCur->inbox.front();
    gCur->inbox.pop_front();
    Race_RecvPauseCommand(connOf(p.sender), p.bytes.data(), static_cast<int32_t>(p.bytes.size()));
  }
  leave();
}

// Runs a machine's loop ticks for up to n input frames, pausing where the
// protocol says.
void run(int i, int frames) {
  enter(i);
  for (int f = 0; f < frames; f++) {
    if (Race_CheckPause(0)) {
      gCur->pausedAtTaken = gCur->taken;
      gCur->pausedAtTick = Race_Tick;
      break;
    }
    gCur->taken++;
    gCur->written++;
    setQueue(gCur->taken, gCur->written);
    Race_Tick += 2;
  }
  leave();
}

void request(int i) {
  enter(i);
  clearKeys();
  Race_Sample = 3;
  press(3, Race_kKeyPause);
  if (Race_CheckPause(1)) {
    gCur->pausedAtTaken = SimQueue_FramesTaken();
    gCur->pausedAtTick = Race_Tick;
  }
  clearKeys();
  leave();
}

void menu(int i, int32_t result) {
  enter(i);
  clearKeys();
  MinFront_OpenPauseMenu();
  chooseInMenu(3, result);
  Input_gClock32 = 1 << 20;
  Race_Paused();
  clearKeys();
  leave();
}

class PauseLinkTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    for (auto& m : gM) m = Machine{};
    gM[0].isHost = 1;
    gMachines = 2;
    GameSetup_gData.commMode = GameSetup_kLink;
    GameSetup_gData.NUMPLAYERRACECARS = 2;
    PACKET_gLinkHooks = {linkSend, linkCheckpoint};
    PACKET_gLinkPlayerHook = linkPlayer;
  }
  void relayed(int machines) {
    gMachines = machines;
    GameSetup_gData.commMode = GameSetup_kNetWork;
    GameSetup_gData.NUMPLAYERRACECARS = machines;
    gLinkRelay = 1;
  }
  void TearDown() override {
    gLinkRelay = 0;
    RaceTest::TearDown();
  }
  // A pause asked for by machine i, agreed by all.
  void pauseAll(int i) {
    request(i);
    for (int round = 0; round < 2; round++)
      for (int m = 0; m < gMachines; m++) deliver(m);
    for (int m = 0; m < gMachines; m++) run(m, 40);
  }
};

TEST_F(PauseLinkTest, BothMachinesPauseAtTheSameFrameAndTickAndContinueTogether) {
  gM[1].taken = 198;
  gM[1].written = 202;
  gM[1].tick = 396;
  request(1);
  ASSERT_EQ(gM[1].sent.size(), 1u);
  EXPECT_EQ(gM[1].sent[0], (std::vector<uint8_t>{7, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(gM[1].pauseRequested, 1);
  deliver(0);
  // The host's newest frame (write counter 204) + 2, little-endian.
  ASSERT_EQ(gM[0].sent.size(), 1u);
  EXPECT_EQ(gM[0].sent[0], (std::vector<uint8_t>{7, 0, 0, 0, 206, 0, 0, 0}));
  deliver(1);
  run(0, 40);
  run(1, 40);
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gM[i].paused, 1);
    EXPECT_EQ(gM[i].pausedAtTaken, 206);
    EXPECT_EQ(gM[i].pausedAtTick, 412);
    EXPECT_EQ(gM[i].lastPauseFrame, 206);
    EXPECT_EQ(gM[i].pauseFrame, 0);
    EXPECT_EQ(gM[i].pauseRequested, 0);
    EXPECT_EQ(gM[i].hold, 1);
    EXPECT_EQ(gM[i].menuOpenTick, 32);  // a link race waits a second
  }

  // The client chooses continue: it asks the host and waits.
  menu(1, Race_kMenuContinue);
  EXPECT_EQ(gM[1].paused, 1);
  EXPECT_EQ(gM[1].sent.back(), (std::vector<uint8_t>{7, 1, 0, 0, 0, 0, 0, 0}));
  deliver(0);
  EXPECT_EQ(gM[0].continueRequested, 1);
  gM[0].hostHold = 1;
  menu(0, Race_kMenuNone);
  EXPECT_EQ(gM[0].paused, 0);
  EXPECT_EQ(gM[0].hostHold, 0);
  EXPECT_EQ(gM[0].continueRequested, 0);
  menu(1, Race_kMenuNone);
  EXPECT_EQ(gM[1].paused, 0);
  EXPECT_EQ(gM[1].hold, 0);
  for (int i = 0; i < 2; i++) EXPECT_EQ(gM[i].checkpoints, (std::vector<int32_t>{17, 18, 1})) << i;
}

TEST_F(PauseLinkTest, ARequestWithin32FramesOfThePreviousPauseIsIgnored) {
  pauseAll(0);
  ASSERT_EQ(gM[0].pausedAtTaken, 206);
  menu(0, Race_kMenuContinue);
  menu(1, Race_kMenuNone);
  ASSERT_EQ(gM[0].paused + gM[1].paused, 0);

  for (int i = 0; i < 2; i++) run(i, 32);  // taken 238 = last pause + 32
  const size_t before0 = gM[0].sent.size(), before1 = gM[1].sent.size();
  request(1);
  request(0);
  EXPECT_EQ(gM[1].sent.size(), before1);
  EXPECT_EQ(gM[0].sent.size(), before0);
  EXPECT_EQ(gM[0].pauseFrame, 0);

  for (int i = 0; i < 2; i++) run(i, 1);  // 239
  request(1);
  EXPECT_EQ(gM[1].sent.size(), before1 + 1);
  EXPECT_EQ(gM[1].pauseRequested, 1);
}

TEST_F(PauseLinkTest, OnlyTheHostsRestartGoesThrough) {
  pauseAll(1);
  ASSERT_EQ(gM[0].paused + gM[1].paused, 2);
  menu(1, Race_kMenuRestart);
  EXPECT_EQ(gM[1].paused, 1);
  EXPECT_EQ(gM[1].over, 0);
  EXPECT_TRUE(gM[0].inbox.empty());

  menu(0, Race_kMenuRestart);
  menu(1, Race_kMenuNone);
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gM[i].paused, 0);
    EXPECT_EQ(gM[i].over, 1);
    EXPECT_EQ(gM[i].restart, 1);
    EXPECT_EQ(gM[i].checkpoints.back(), 21);
  }
}

TEST_F(PauseLinkTest, AClientQuitEndsATwoMachineLinkRaceForBoth) {
  pauseAll(0);
  menu(1, Race_kMenuQuit);
  EXPECT_EQ(gM[1].over, 0);  // it waits for the host
  EXPECT_EQ(gM[1].sent.back(), (std::vector<uint8_t>{7, 3, 0, 0, 0, 0, 0, 0}));
  deliver(0);
  EXPECT_EQ(gM[0].playerCheckpoint[1], 22);
  menu(0, Race_kMenuNone);
  menu(1, Race_kMenuNone);
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gM[i].over, 1);
    EXPECT_EQ(gM[i].restart, 0);
    EXPECT_EQ(gM[i].carStatus, 2);  // marked finished
    EXPECT_EQ(gM[i].checkpoints.back(), 22);
  }
  EXPECT_EQ(gM[0].playerCheckpoint[1], 0);
}

TEST_F(PauseLinkTest, AClientQuitInARelayedRaceDropsOnlyThatPlayer) {
  relayed(3);
  pauseAll(0);
  for (int i = 0; i < 3; i++) ASSERT_EQ(gM[i].paused, 1) << i;
  menu(1, Race_kMenuQuit);
  EXPECT_EQ(gM[1].over, 1);
  EXPECT_EQ(gM[1].lost, 1);
  EXPECT_EQ(gM[1].aborted, 1);
  deliver(0);
  menu(0, Race_kMenuNone);
  EXPECT_EQ(gM[0].paused, 1);
  EXPECT_EQ(gM[0].over, 0);
  EXPECT_EQ(gM[0].status[1], 2);
  EXPECT_EQ(gM[0].status[2], 0);
  EXPECT_EQ(gM[0].playerCheckpoint[1], 0);
  EXPECT_EQ(gM[2].paused, 1);
  EXPECT_EQ(gM[2].over, 0);
}

TEST_F(PauseLinkTest, PauseControlPacketsAreCheckedWhereTheyEnter) {
  struct Row {
    int16_t host;
    std::vector<uint8_t> bytes;
    int sender;
    int32_t pauseFrame, continueRequested;
    int16_t hostCheckpoint, player1Checkpoint;
  };
  const Row rows[] = {
      {0, {7, 0, 0, 0, 4, 3, 2, 1}, 0, 0x01020304, 0, 0, 0},  // the frame, little-endian
      {0, {7, 1, 9, 9, 0, 0, 0, 0}, 0, 0, 0, 18, 0},
      {0, {7, 2, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 21, 0},
      {0, {7, 3, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 22, 0},
      {0, {7, 4, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0},  // unknown sub-code
      {0, {7, 0, 0, 0, 4, 3, 2}, 0, 0, 0, 0, 0},     // short
      {1, {7, 1, 0, 0, 0, 0, 0, 0}, 1, 0, 1, 0, 0},
      {1, {7, 2, 0, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0},  // a client cannot restart
      {1, {7, 3, 0, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 22},
      {1, {7, 3, 0, 0, 0, 0, 0, 0}, -1, 0, 0, 0, 0},  // no player number
      {1, {7, 3, 0, 0, 0, 0, 0, 0}, 8, 0, 0, 0, 0},   // outside the table
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.host << " sub " << int(r.bytes[1]) << " len " << r.bytes.size());
    IsHost = r.host;
    Race_PauseFrame = 0;
    Race_ContinueRequested = 0;
    gHostCheckpoint = 0;
    for (auto& c : gPlayerCheckpoint) c = 0;
    Race_RecvPauseCommand(connOf(r.sender), r.bytes.data(), static_cast<int32_t>(r.bytes.size()));
    EXPECT_EQ(Race_PauseFrame.load(), r.pauseFrame);
    EXPECT_EQ(Race_ContinueRequested.load(), r.continueRequested);
    EXPECT_EQ(gHostCheckpoint, r.hostCheckpoint);
    EXPECT_EQ(gPlayerCheckpoint[1], r.player1Checkpoint);
    for (int p = 0; p < 8; p++) {
      if (p == 1) continue;
      EXPECT_EQ(gPlayerCheckpoint[p], 0) << p;
    }
  }
}

// ---- Screenshot ------------------------------------------------------------------------

std::vector<int32_t> gWindows;
int32_t fakeWindow(int32_t target) {
  gWindows.push_back(target);
  return 1;
}
// A 32-bit target: four bytes a pixel, whatever the caller expected.
int32_t fakeReadRect32(int32_t, int32_t, int32_t w, int32_t h, void* buffer) {
  auto* px = static_cast<uint32_t*>(buffer);
  for (int32_t i = 0; i < w * h; i++) px[i] = 0xFF000000u | static_cast<uint32_t>(i);
  gWindows.push_back(-1);
  return 1;
}

TEST_F(RaceTest, ScreenshotsReadBackInTheDisplaysFormatAndCountFromOne) {
  BraxelOp saved[BRAXEL_kSlots];
  std::memcpy(saved, driverslots, sizeof saved);
  const int32_t savedDepth = screendepth;
  const char* home = plat::env_get("HOME");
  const std::string savedHome = home ? home : "";
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.mkdirs("DESKTOP");
  plat::env_set("HOME", dir.root().c_str());
  driverslots[BRAXEL_kWindow] = reinterpret_cast<BraxelOp>(fakeWindow);
  driverslots[BRAXEL_kReadRect] = reinterpret_cast<BraxelOp>(fakeReadRect32);
  gWindows.clear();
  Race_gShotCount = 0;

  screendepth = 32;
  Race_Screenshot();
  screendepth = 16;  // a driver that writes 4 bytes a pixel anyway must not overrun the first
  Race_Screenshot();
  // 18-byte header, true colour, top row first; the pixels as read.
  const std::vector<uint8_t> a = dir.read("DESKTOP/korval01.tga");
  ASSERT_EQ(a.size(), 18u + 640 * 480 * 4);
  EXPECT_EQ(a[2], 2);
  EXPECT_EQ(a[16], 32);
  EXPECT_EQ(a[17], 0x20);
  const size_t last = a.size() - 4;
  EXPECT_EQ(uint32_t(a[last] | a[last + 1] << 8 | a[last + 2] << 16 | uint32_t(a[last + 3]) << 24),
            0xFF000000u | (640u * 480u - 1));
  const std::vector<uint8_t> b = dir.read("DESKTOP/korval02.tga");
  ASSERT_EQ(b.size(), 18u + 640 * 480 * 2);
  EXPECT_EQ(b[16], 16);
  // The front buffer is selected before each read-back.
  EXPECT_EQ(gWindows, (std::vector<int32_t>{1, -1, 1, -1}));

  // Not in a link race.
  GameSetup_gData.commMode = GameSetup_kLink;
  Race_Screenshot();
  EXPECT_FALSE(dir.exists("DESKTOP/korval03.tga"));
  EXPECT_EQ(Race_gShotCount, 2);
  EXPECT_EQ(checkmemguards(), 1);

  screendepth = savedDepth;
  std::memcpy(driverslots, saved, sizeof saved);
  if (home)
    plat::env_set("HOME", savedHome.c_str());
  else
    plat::env_unset("HOME");
}

}  // namespace
