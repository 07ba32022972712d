/*
 * Carries a race from setup through its main loop to shutdown. Each pass of Race_Loop sets a
 * target tick from the queued input frames, handles the interface once per input sample, steps the
 * simulation towards the target, draws, and tests for the end. On linked machines a pause is tied
 * to one agreed input frame, and checkpoints then bring everyone to the same menu decision; a
 * single machine decides at once. Race_Init has to create the two schedules before a tick can run,
 * and Race_Shutdown frees them.
 */
#include "game/common/race.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/common/front.h"
#include "frontend/pc/forcefb.h"
#include "frontend/pc/qzinput.h"
#include "game/braxel/carmodel.h"
#include "game/braxel/carpaint.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "game/braxel/raceview.h"
#include "game/common/aispeeds.h"
#include "game/common/ai.h"
#include "game/common/bworld.h"
#include "game/common/cars.h"
#include "game/common/collide.h"
#include "game/common/gamesetup.h"
#include "game/common/krvl.h"
#include "game/common/pausemenu.h"
#include "game/common/replay.h"
#include "game/common/schedule.h"
#include "game/common/simqueue.h"
#include "game/common/smack.h"
#include "game/common/standings.h"
#include "game/pc/audio.h"
#include "game/pc/loading.h"
#include "lib/gfx/imagewin.h"
#include "lib/gfx/tga.h"
#include "lib/comm/packet.h"
#include "lib/sys/async.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/window.h"

int32_t Race_OverFlag = 0;
int32_t Race_RestartFlag = 0;
// Simulated ticks. Race_LoopTick counts the loop's own steps; the two part in a replay, where one
// step may simulate no tick or several.
int32_t Race_Tick = 0;
int32_t Race_LoopTick = 0;
int32_t Race_TargetTick = 0;
// The next input sample to handle, compared with Input_gSampleCount.
int32_t Race_Sample = 0;
std::atomic<int32_t> Race_PausedFlag{0};
int32_t Race_SkipRender = 0;
int32_t Race_CountdownDone = 0;
// 4 until the first countdown cue, then 3, 2, 1 and 0 as the cues sound.
uint8_t Race_CueState = 4;
int32_t Race_MenuOpenTick = 0;
int32_t Race_MenuHidden = 0;
int32_t Race_SavedTurn = 0;
Schedule* Race_gSc32 = nullptr;
Schedule* Race_gSc64 = nullptr;
// The count of input frames at which every linked machine stops; 0 means that no pause is pending.
std::atomic<int32_t> Race_PauseFrame{0};
std::atomic<int32_t> Race_LastPauseFrame{0};
std::atomic<int32_t> Race_PauseRequested{0};
std::atomic<int32_t> Race_ContinueRequested{0};
int32_t Race_gShotCount = 0;
int32_t Race_gTickLimit = 0;
int32_t Race_gShotTicks[Race_kMaxShotTicks] = {};
int32_t Race_gShotTickCount = 0;
namespace {
char shotFolder[256] = "";
int32_t shotNext = 0;  // index of the next listed tick
}  // namespace

namespace {

// Sc64 entries take an argument; the camera update takes none.
void cameraTask(void*) { Cam_UpdateCameras(); }

int pressed(int32_t key) { return Input_InterfaceKey(key, 1); }
int held(int32_t key) { return Input_InterfaceKey(key, 0); }

int liveRace() { return GameSetup_gData.mode < 2; }
// A race linked to other machines: the pause protocol runs.
int linkRace() { return !Race_SingleMachine() && !Race_ReplayOrDemo(); }

// Stored byte by byte, so packets agree whatever the machine's byte order: 0x1234 becomes 34 12 00
// 00.
void putLe32(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t getLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void sendPauseCommand(uint8_t sub, int32_t frame) {
  // Kind, command and two zero bytes, with the frame number from offset 4, where
  // Race_RecvPauseCommand reads it.
  uint8_t packet[Race_kPausePacketSize] = {Race_kPausePacketKind, sub, 0, 0, 0, 0, 0, 0};
  putLe32(packet + 4, frame);
  PACKET_Send(nullptr, packet, Race_kPausePacketSize);
}

// The host chooses the pause frame, unless one is pending, and tells every
// client. Under the sim-queue lock, so that the choice goes out before any
// frame the host puts after it: no client can take the pause frame before
// it knows about it.
void hostChoosePauseFrame() {
  SimQueue_Lock();
  if (Race_PauseFrame.load() == 0) {
    const int32_t frame = SimQueue_NextPauseFrame();
    Race_PauseFrame = frame;
    sendPauseCommand(Race_kPauseCmdPause, frame);
  }
  SimQueue_Unlock();
}

int16_t readHostCheckpoint() {
  // The packet handler writes this value too, so both sides go through the link lock.
  PACKET_LockLink();
  const int16_t v = gHostCheckpoint;
  PACKET_UnlockLink();
  return v;
}

void writeHostCheckpoint(int16_t v) {
  PACKET_LockLink();
  gHostCheckpoint = v;
  PACKET_UnlockLink();
}

// Chat while a link race is paused: key-repeat state.
int32_t g_chatKey = 0;
int32_t g_chatRepeatAt = 0;

void chatKeys() {
  const int32_t key = readkeyring();
  if (!key) {
    g_chatKey = 0;
    return;
  }
  const int32_t now = tickcount.load();
  // A new key is typed at once, repeats after 15 ticks and then every 5. Letting go resets the
  // state, so pressing the same key again counts as new.
  if (key != g_chatKey) {
    g_chatKey = key;
    g_chatRepeatAt = now + 15;
  } else if (now - g_chatRepeatAt >= 0) {
    g_chatRepeatAt = now + 5;
  } else {
    return;
  }
  Chat_TypeKey(key & 0xFFFF, 1);
}

// Host: continue agreed (a client asked for it, or the host chose it).
int32_t hostContinue() {
  // Two meetings: the first agrees to continue, the second lets the race run once each side has
  // released its hold. The client branch of Race_AgreeMenuResult passes the same two in the same
  // order, and the two sequences must stay matched.
  PACKET_Checkpoint(Race_kResultTimeout, Race_kCheckpointContinue);
  SimQueue_gHostHold = 0;
  Race_ContinueRequested = 0;
  Chat_ClearAll();
  PACKET_Checkpoint(Race_kResultTimeout, Race_kCheckpointResume);
  return Race_kMenuContinue;
}

void stepGamma() {
  if (!pressed(Race_kKeyGamma)) return;
  const bool shift = keydowntable[Race_kScanRightShift].load() || keydowntable[Race_kScanLeftShift].load();
  Fe3d_StepGamma(shift ? 1 : 0);
}

// The interface keys of a running race, once per sample.
void interfaceKeys() {
  for (const Race_KeyAction& row : Race_kKeyActions)
    if (pressed(row.key)) row.action();
  stepGamma();
  const int replay = Race_ReplayOrDemo();
  const int split = GameSetup_gData.commMode == GameSetup_kSplitScreen;
  if (!replay && pressed(Race_kKeyC1CycleCamera)) Cam_CycleMode(0);
  if (split && !replay && pressed(Race_kKeyC2CycleCamera)) Cam_CycleMode(1);
  // Rewritten from the key's present state on each sample, so the view swings back on release.
  Cam_gLookBehind[0] = held(Race_kKeyC1LookBehind);
  if (split) Cam_gLookBehind[1] = held(Race_kKeyC2LookBehind);
}

// The replay panel acts a few samples after its select: pause and quit.
void replayPanelActions() {
  if (Replay_gPanel.countdown != 4) return;
  Replay_gPanel.countdown = 0;
  Race_OverFlag = Replay_gPanel.quit;
  // Quitting while the replay is paused takes the other branch, which lifts the pause and stops
  // all sound. Here just a change of the pause state has an effect, so choosing the current state
  // again does nothing.
  if (!Race_OverFlag || !Replay_gUiPaused.load()) {
    if (Replay_gPanel.pause != Replay_gUiPaused.load()) {
      Replay_gUiPaused = Replay_gPanel.pause;
      if (Replay_gPanel.pause) {
        Cam_UpdateCameras();
        Sfx_MuteSound();
      } else {
        Sfx_ResumeSound();
      }
    }
  } else {
    Replay_gUiPaused = 0;
    Sfx_StopAll();
  }
}

void perSample() {
  if (Race_SingleMachine()) RaceView_ToggleDebugView();
  if (Replay_State == Replay_kPlayback && !Race_PausedFlag.load()) {
    Replay_Controls();
    replayPanelActions();
  }
  if (!Race_OverFlag) {
    if (!Race_PausedFlag.load())
      Race_CheckPause(1);
    else
      Race_Paused();
  }
  // Read afresh because the step above may have changed it: the sample that starts a pause does
  // not also work the race keys.
  if (!Race_PausedFlag.load()) {
    interfaceKeys();
  } else {
    stepGamma();
    if (Race_SingleMachine()) Race_PausedControls();
  }
  if ((Race_SingleMachine() || Race_ReplayOrDemo()) && pressed(Race_kKeyCapture)) Race_Screenshot();
  // Race_Loop repeats until this passes Input_gSampleCount, so it has to advance on every path.
  Race_Sample += 1;
}

// The ticks of one pass. Returns 0 when the pass must not render (a
// replay that reached its end has just been restarted).
int runTicks() {
  if (Race_PausedFlag.load() || Replay_gUiPaused.load() || Race_OverFlag) {
    Cam_UpdateCameras();
    return 1;
  }
  // Race_LoopTick is the next step to run and the target is included. With 5 frames available the
  // target is 10; after step 10 the next is 11, and a pass that still aims at 10 has nothing new
  // to draw.
  if (Race_TargetTick < Race_LoopTick) Race_SkipRender = 1;
  while (Race_LoopTick <= Race_TargetTick) {
    if (Race_TimeUp()) break;
    const int32_t shot = Race_NextShotTick();
    // Stops before simulating past a listed tick, so that its frame is drawn and saved first.
    if (shot >= 0 && Race_Tick >= shot) break;
    // Tested before each frame is taken, since a linked pause is granted when the count of taken
    // frames equals the agreed one. The 0 leaves the keys unread; they belong to perSample.
    if (Race_CheckPause(0)) break;
    // One input frame serves two steps: frame 5 is taken at step 10 and still holds for step 11.
    if ((Race_LoopTick & 1) == 0) SimQueue_Take(Race_LoopTick / 2);
    Cam_gCameraOnly = 0;
    if (Replay_State == Replay_kPlayback) {
      const int32_t n = Replay_SpeedTicks(Race_LoopTick);
      // Slow playback has steps without a simulated tick; the camera still moves on them.
      if (n == 0) {
        Cam_gCameraOnly = 1;
        Cam_UpdateCameras();
      }
      for (int32_t i = 0; i < n; i++) Race_SimTick();
      Race_LoopTick += 1;
    } else if (Replay_State == Replay_kEnded) {
      Sfx_StopCarSlots();
      Krvl_RestartRace();
      Replay_State = Replay_kPlayback;
      Race_SkipRender = 1;
      // The restarted replay begins with no frames counted, and returning 0 keeps this half-reset
      // state off the screen.
      SimQueue_gAvailable = 0;
      return 0;
    } else {
      Race_SimTick();
      Race_LoopTick += 1;
    }
    // While timed screenshots are taken every tick gets its frame: what a
    // frame moves on its own (rain, smoke) then comes out the same in
    // every run.
    if (shotFolder[0]) break;
  }
  return 1;
}

void endTests() {
  const bool demoOver = Replay_State == Replay_kDemo && Race_Tick > Race_kDemoTicks;
  if (!Input_ExitPressed() && !gLinkLost.load() && !demoOver && !Race_TimeUp()) return;
  // Holds input in a live race before the final times are taken.
  if (liveRace()) {
    Input_gHold = 1;
    SimQueue_gHostHold = 1;
  }
  // A time limit is the end of the race; the others are the players leaving.
  const bool timeUp = !Input_ExitPressed() && !gLinkLost.load() && !demoOver;
  Standings_FinalTimes(timeUp ? Standings_kRaceOver : Standings_kPlayersLeft);
  Race_OverFlag = 1;
}

// The input timer is started by the race load; a quick load can get here
// before its first 64 Hz tick, so wait a little for it rather than fail.
void waitForClock() {
  for (int i = 0; i < 1000 && Input_gClock64.load() <= 0; i++) {
    runsystemtasks(0);
    sleepms(1);
  }
  // Reached after 1000 sleeps of a millisecond without a clock tick; the loop could not advance,
  // so the program ends with an error code.
  if (Input_gClock64.load() <= 0) plat::process_exit(1);
}

}  // namespace

// Walked by interfaceKeys, which does not run while paused; Race_PausedControls then gives four of
// these keys other meanings.
const Race_KeyAction Race_kKeyActions[Race_kKeyActionCount] = {
    {Race_kKeyScreenSize, [] { Draw_ToggleWeather(1); }},
    {Race_kKeyDetail, Draw_ToggleCarDetail},
    {Race_kKeyViewDistance, BW_CycleViewDistance},
    {Race_kKeyHorizon, Hrz_ToggleHorizon},
    {Race_kKeyMap1, [] { DashHUD_ToggleMap(0); }},
    {Race_kKeyMap2, [] { DashHUD_ToggleMap(1); }},
    {Race_kKeyRearView, DashHUD_ToggleRearView},
    {Race_kKeyMusic, Sfx_ToggleMusic},
    {Race_kKeySfx, Sfx_ToggleEffects},
};


// Split screen counts as one machine: two players, but no link to agree with.
int Race_SingleMachine() {
  return GameSetup_gData.commMode == GameSetup_kNoComm || GameSetup_gData.commMode == GameSetup_kSplitScreen;
}

int Race_ReplayOrDemo() { return GameSetup_gData.mode >= 2; }

int32_t Race_GetRestartFlag() { return Race_RestartFlag; }
void Race_ClearRestartFlag() { Race_RestartFlag = 0; }

int Race_TimeUp() { return Race_gTickLimit > 0 && Race_Tick >= Race_gTickLimit; }

// ---- The loop ---------------------------------------------------------------

// The frame just drawn, when it is the one of the next listed tick.
void takeTimedShot() {
  const int32_t tick = Race_NextShotTick();
  // A frame that has passed several listed ticks gives one picture, and the index then skips all
  // of them. A failed write is reported and not tried again.
  if (tick < 0 || Race_Tick < tick) return;
  char path[sizeof shotFolder + 32];
  std::snprintf(path, sizeof path, "%s/tick%05d.tga", shotFolder, Race_Tick);
  if (!Race_WriteScreenshot(path, BRAXEL_kBackBuffer)) std::fprintf(stderr, "korval: screenshot %s not written\n", path);
  while (shotNext < Race_gShotTickCount && Race_gShotTicks[shotNext] <= Race_Tick) shotNext++;
}

void Race_Loop() {
  runsystemtasks(0);
  if (Input_gClock64.load() <= 0) waitForClock();

  // Starts at the present sample, so keys pressed during loading are not acted on.
  Race_Sample = Input_gSampleCount.load();
  BW_RaceStartHook();
  BW_RaceStartHook2();
  unlockdisplay();
  uint32_t buttons = 0;
  int32_t mx = 0, my = 0;
  QZInput_ReadMouse(&buttons, &mx, &my);
  char line[64];
  std::snprintf(line, sizeof line, "Race_Loop mouse %u %d %d", buttons, mx, my);
  Platform_Trace(line);
  plat::input_script_mark(plat::ScriptMark::kRace);

  // Set far ahead so that the first pass sees a large negative clock step and adds no extra tick.
  int32_t prevClock = Input_gClock64.load() + 10000;
  int32_t prevTarget = 0;
  const char* stats = plat::env_get("KORVAL_FRAMESTATS");
  const bool frameStats = stats && stats[0] && stats[0] != '0';
  uint64_t frameCpuNs = 0, frameWallNs = 0;
  int64_t frameCount = 0;
  // The GL library's share is counted on every fourth frame, whose other
  // figures are left out: counting reads the thread clock around every
  // call into it. One read's time falls inside each counted call, and is
  // taken off again.
  uint64_t meteredNs = 0, meteredCalls = 0;
  int64_t metered = 0;
  uint64_t readNs = 0;
  if (frameStats) {
    // Measures what one clock read costs. The least of five rounds is kept, as the one least
    // disturbed by other work.
    for (int i = 0; i < 5; i++) {
      const uint64_t t0 = plat::thread_cpu_ns();
      for (int k = 0; k < 63; k++) plat::thread_cpu_ns();
      const uint64_t each = (plat::thread_cpu_ns() - t0) / 64;
      if (i == 0 || each < readNs) readNs = each;
    }
  }
  const uint64_t wallStart = plat::clock_ns();

  while (!Race_OverFlag) {
    runsystemtasks(0);

    // Run as far as every player has frames; one tick further when the
    // real-time clock has run ahead of the frames.
    const int32_t clock = Input_gClock64.load();
    // Two ticks for each queued input frame. If the clock moved 3 since the last pass and the
    // target 2, one tick is added; prevTarget remembers the addition, so the same lead is not
    // counted twice.
    Race_TargetTick = 2 * SimQueue_gAvailable.load();
    if (clock - prevClock > Race_TargetTick - prevTarget) Race_TargetTick += 1;
    prevClock = clock;
    prevTarget = Race_TargetTick;

    Race_SkipRender = 0;
    // A backlog means the loop was blocked: its keys are stale.
    if (Input_gSampleCount.load() - Race_Sample > Race_kSampleBacklog) Race_Sample = Input_gSampleCount.load();
    while (Race_Sample <= Input_gSampleCount.load() && !Race_OverFlag) perSample();

    const int32_t ticked = Race_LoopTick;
    if (runTicks() && !Race_SkipRender) {
      // Frames 4, 8, 12 and so on are metered; both counters are summed because a frame goes into
      // just one of them.
      const bool meter = frameStats && (frameCount + metered) % 4 == 3;
      plat::meter_library(meter);
      const uint64_t library = plat::library_ns(), calls = plat::library_calls();
      const uint64_t cpu = frameStats ? plat::thread_cpu_ns() : 0;
      const uint64_t wall = frameStats ? plat::clock_ns() : 0;
      RaceView_RenderFrame(Race_PausedFlag.load());
      plat::meter_library(false);
      if (meter) {
        meteredNs += plat::library_ns() - library;
        meteredCalls += plat::library_calls() - calls;
        metered += 1;
      } else if (frameStats) {
        frameCpuNs += plat::thread_cpu_ns() - cpu;
        frameWallNs += plat::clock_ns() - wall;
        frameCount += 1;
      }
      takeTimedShot();
    }
    // With no driver to draw, a pass without a tick has nothing to do
    // until the next input sample: let the processor rest meanwhile.
    if (Race_LoopTick == ticked && !driverslots[BRAXEL_kPageFlip]) sleepms(1);

    // Car 0 on a network is the host's, so other machines do not drop players here.
    if (GameSetup_gData.commMode == GameSetup_kNetWork && GameSetup_gData.LOCALCAR == 0 && !Race_ReplayOrDemo())
      DropDeadPlayers();

    endTests();
  }
  if (frameStats && frameCount > 0) {
    // The frames drawn a second, and how many the drawing alone would allow.
    const double wall = double(plat::clock_ns() - wallStart) / 1e9;
    const double each = double(frameWallNs) / double(frameCount);
    const int64_t drawn = frameCount + metered;
    // The processor time splits into the GL library's and the rest (the
    // game's and the driver's).
    std::printf("frame stats: %lld frames, %.1f us of processor time and %.1f us in all each, %.1f frames a "
                "second (%.0f possible); of the processor time %.1f us in the GL library\n",
                static_cast<long long>(drawn), double(frameCpuNs) / 1e3 / double(frameCount), each / 1e3,
                wall > 0 ? double(drawn) / wall : 0.0, each > 0 ? 1e9 / each : 0.0,
                metered > 0 ? (double(meteredNs) - double(meteredCalls) * double(readNs)) / 1e3 / double(metered)
                            : 0.0);
    std::fflush(stdout);
  }

  // No input is queued until the next queue reset.
  if (liveRace()) {
    Input_gHold = 1;
    SimQueue_gHostHold = 1;
  }
}

void Race_SimTick() {
  if (!Race_CountdownDone) {
    const int32_t since = Race_Tick - Race_kFirstCueTick;
    // Cues fall at the first cue tick and at one, two and three spacings after it; the fourth ends
    // the countdown.
    if (since >= 0 && since % Race_kCueSpacing == 0 && since / Race_kCueSpacing <= 3) {
      const int32_t cue = since / Race_kCueSpacing;
      Sfx_PlayEffect(Sfx_gCountdownBank, cue, g3DSound ? 0 : Race_kCuePan, Race_kCueVolume, Race_kCuePitch);
      Race_CueState = static_cast<uint8_t>(3 - cue);
      if (cue == 3) Race_CountdownDone = 1;
    }
  }
  Collide_ResetFrame();
  Standings_Clear();
  if ((Race_Tick & 1) == 0) {
    runsystemtasks(0);
    // On even ticks the cars, in this schedule, move before the 64 Hz one runs its camera task, so
    // the camera follows their new positions.
    Schedule_Run(Race_gSc32);
    Standings_CheckFinish();
  }
  Schedule_Run(Race_gSc64);
  Race_Tick += 1;
  // Tested after the increment, so sound is updated at the end of odd ticks, away from the heavier
  // even ones.
  if ((Race_Tick & 1) == 0) Sfx_UpdateRaceSound();
  Standings_Update();
}

// ---- Pausing ----------------------------------------------------------------

int Race_CheckPause(int32_t keys) {
  // No pause while the restart flag is up or too early in the race; a live race must also reach
  // its own later mark.
  if (Race_RestartFlag) return 0;
  if (Race_Tick < Race_kReplayPauseTick) return 0;
  if (liveRace() && Race_Tick < Race_kLivePauseTick) return 0;
  const int32_t request = keys && (pressed(Race_kKeyPause) || pressed(Race_kKeyPause2)) ? 1 : 0;
  if (!Race_AgreePause(request)) return 0;
  Fe3d_Init(0, 0);
  // The menu takes no input until this clock value, twice as long after the pause on a link as on
  // one machine.
  Race_MenuOpenTick = Input_gClock32.load() + (linkRace() ? 32 : 16);
  Sfx_MuteSound();
  Input_gHold = 1;
  Race_PausedFlag = 1;
  ForceFb_Pause();
  Platform_Trace("Race_CheckPause paused");
  return 1;
}

// On a single machine a request is granted at once. On a link it merely opens the exchange, and 1
// comes back on the call where this machine has taken exactly the agreed number of frames.
int Race_AgreePause(int32_t request) {
  if (!linkRace()) return request;
  const int32_t taken = SimQueue_FramesTaken();
  // A request is dropped while one is under way or too soon after the last pause, so a repeated
  // key cannot stack pauses.
  if (request && Race_PauseFrame.load() == 0 && !Race_PauseRequested.load() &&
      Race_LastPauseFrame.load() + Race_kPauseSpacing < taken) {
    if (!IsHost) {
      // A client sends frame 0, since the choice is the host's; the real frame comes back in the
      // host's own command.
      sendPauseCommand(Race_kPauseCmdPause, 0);
      Race_PauseRequested = 1;
    } else {
      hostChoosePauseFrame();
    }
  }
  const int32_t frame = Race_PauseFrame.load();
  if (frame == 0 || SimQueue_FramesTaken() != frame) return 0;

  // Every machine has taken the same frames.
  Input_gHold = 1;
  PACKET_Checkpoint(Race_kPausedTimeout, Race_kCheckpointPaused);
  // Cleared after the meeting, so that the next pause starts from nothing pending.
  Race_PauseRequested = 0;
  Race_ContinueRequested = 0;
  Race_LastPauseFrame = frame;
  Race_PauseFrame = 0;
  while (getkey()) runsystemtasks(0);
  return 1;
}

void Race_RecvPauseCommand(CommConn* conn, const void* packet, int32_t length) {
  if (!packet || length < Race_kPausePacketSize) return;
  const uint8_t* p = static_cast<const uint8_t*>(packet);
  if (p[0] != Race_kPausePacketKind) return;
  // The same command is an order when it reaches a client and a request when it reaches the host.
  // Menu decisions are just stored here; Race_AgreeMenuResult acts on them.
  switch (p[1]) {
    case Race_kPauseCmdPause:
      if (!IsHost) {
        Race_PauseFrame = getLe32(p + 4);
      } else {
        hostChoosePauseFrame();
      }
      break;
    case Race_kPauseCmdContinue:
      if (!IsHost)
        writeHostCheckpoint(Race_kCheckpointContinue);
      else
        Race_ContinueRequested = 1;
      break;
    case Race_kPauseCmdRestart:
      if (!IsHost) writeHostCheckpoint(Race_kCheckpointRestart);
      break;
    case Race_kPauseCmdQuit:
      if (!IsHost) {
        writeHostCheckpoint(Race_kCheckpointQuit);
      } else {
        // Only a connection that has a player number can quit.
        const int32_t player = PACKET_LinkPlayer(conn);
        // The number indexes gPlayerCheckpoint, so it is checked at both ends first.
        if (player < 0 || player >= PACKET_kMaxPlayers) break;
        PACKET_LockLink();
        gPlayerCheckpoint[player] = Race_kCheckpointQuit;
        PACKET_UnlockLink();
      }
      break;
    default:
      break;
  }
}

void Race_Paused() {
  if (Input_gClock32.load() < Race_MenuOpenTick) return;
  if (Race_MenuHidden) return;
  int32_t result = MinFront_PauseMenuInput();
  // On a link the player's choice may come back as none until the host has decided, and the menu
  // stays up meanwhile.
  result = Race_AgreeMenuResult(result);
  static const char* const kResults[] = {"", "continue", "restart", "quit race", "exit game"};
  if (result > Race_kMenuNone && result <= Race_kMenuExit) {
    char line[48];
    std::snprintf(line, sizeof line, "Race_Paused %s", kResults[result]);
    Platform_Trace(line);
  }
  switch (result) {
    case Race_kMenuContinue:
      Fe3d_Shutdown();
      DashHUD_PauseRefresh();
      // If the replay itself is still paused, sound stays muted until that pause ends.
      if (!Replay_gUiPaused.load()) Sfx_ResumeSound();
      Input_gHold = 0;
      Race_PausedFlag = 0;
      ForceFb_Continue();
      break;
    case Race_kMenuRestart:
      Fe3d_Shutdown();
      DashHUD_PauseRefresh();
      Sfx_StopAllAndReset();
      Race_PausedFlag = 0;
      // Ending the loop with the restart flag set marks a restart; quitting ends it with the flag
      // cleared.
      Race_OverFlag = 1;
      Race_RestartFlag = 1;
      ForceFb_StopRace();
      break;
    case Race_kMenuQuit:
      Fe3d_Shutdown();
      DashHUD_PauseRefresh();
      Sfx_StopAll();
      Race_PausedFlag = 0;
      Race_RestartFlag = 0;
      Race_OverFlag = 1;
      ForceFb_StopRace();
      Standings_FinalTimes(Standings_kPlayersLeft);
      break;
    // Reached on a single machine or in a replay; on a link Race_AgreeMenuResult turns this choice
    // into none. The screen is blanked and the race taken down before the program is left.
    case Race_kMenuExit:
      Sfx_StopAll();
      BRAXEL_window(BRAXEL_kBackBuffer);
      BRAXEL_setstate(BRAXEL_kStateBackground, 0);
      BRAXEL_clearwindow();
      BRAXEL_pageflip();
      ForceFb_StopRace();
      Sfx_ShutdownRaceSound();
      Audio_FadeOutMusic();
      Krvl_EndRace();
      restoreasync();
      Krvl_ExitProgram();
      break;
    default:
      break;
  }
}

int32_t Race_AgreeMenuResult(int32_t result) {
  if (!linkRace()) return result;
  chatKeys();

  if (IsHost) {
    int32_t players = GameSetup_gData.NUMPLAYERRACECARS;
    if (players > PACKET_kMaxPlayers) players = PACKET_kMaxPlayers;
    for (int32_t p = 1; p < players; p++) {
      // Looked at ahead of each player's checkpoint, so a wish to continue wins over a quit found
      // later in the same pass.
      if (Race_ContinueRequested.load()) return hostContinue();
      PACKET_LockLink();
      const int16_t id = gPlayerCheckpoint[p];
      // Read and cleared under one lock, so each quit is acted on once.
      gPlayerCheckpoint[p] = 0;
      PACKET_UnlockLink();
      if (id == Race_kCheckpointQuit) {
        // With the relay value 1 the others can race on, so just that player is dropped; otherwise
        // one player's quit ends the race for all.
        if (gLinkRelay == 1)
          NET_DropPlayer(p);
        else
          result = Race_kMenuQuit;
      }
    }
    switch (result) {
      case Race_kMenuContinue:
        return hostContinue();
      case Race_kMenuRestart:
        PACKET_Checkpoint(Race_kResultTimeout, Race_kCheckpointRestart);
        Chat_ClearAll();
        return Race_kMenuRestart;
      case Race_kMenuQuit:
        // Done before the meeting on both host and client, so the cars are marked when the quit is
        // agreed.
        Cars_MarkAllFinished();
        PACKET_Checkpoint(Race_kResultTimeout, Race_kCheckpointQuit);
        Chat_ClearAll();
        return Race_kMenuQuit;
      default:
        return Race_kMenuNone;
    }
  }

  // Client: the host's decision comes first; a client cannot restart.
  switch (readHostCheckpoint()) {
    case Race_kCheckpointContinue:
      PACKET_Checkpoint(Race_kResultTimeout, Race_kCheckpointContinue);
      SimQueue_gHostHold = 0;
      Chat_ClearAll();
      PACKET_Checkpoint(Race_kResultTimeout, Race_kCheckpointResume);
      return Race_kMenuContinue;
    case Race_kCheckpointRestart:
      PACKET_Checkpoint(Race_kResultTimeout, Race_kCheckpointRestart);
      Chat_ClearAll();
      return Race_kMenuRestart;
    case Race_kCheckpointQuit:
      Cars_MarkAllFinished();
      PACKET_Checkpoint(Race_kResultTimeout, Race_kCheckpointQuit);
      Chat_ClearAll();
      return Race_kMenuQuit;
    default:
      break;
  }
  if (result == Race_kMenuContinue) {
    // Only a request: the menu stays until the host's checkpoint arrives and is picked up above on
    // a later call.
    sendPauseCommand(Race_kPauseCmdContinue, 0);
    return Race_kMenuNone;
  }
  if (result == Race_kMenuQuit) {
    sendPauseCommand(Race_kPauseCmdQuit, 0);
    // Through the host the client simply leaves; on a direct link it waits
    // for the host to end the race for both.
    if (gLinkRelay == 1) {
      gLinkLost = 1;
      gLinkAborted = 1;
      return Race_kMenuQuit;
    }
  }
  return Race_kMenuNone;
}

void Race_PausedControls() {
  // The screen size key hides the menu, and that key or the pause key brings it back; Race_Paused
  // takes no menu input meanwhile.
  if (Race_MenuHidden) {
    if (pressed(Race_kKeyPause) || pressed(Race_kKeyScreenSize)) Race_MenuHidden = 0;
  } else if (pressed(Race_kKeyScreenSize)) {
    Race_MenuHidden = 1;
  }
  // Switches between a steady turn and a hand-held one. The steady direction is put aside on entry
  // and restored on leaving.
  if (pressed(Race_kKeyViewDistance)) {
    if (!Cam_gPausedManual) {
      Race_SavedTurn = Cam_gPausedTurn;
      Cam_gPausedManual = 1;
    } else {
      Cam_gPausedTurn = Race_SavedTurn;
      Cam_gPausedManual = 0;
    }
  }
  // A held key sets the saved direction too. Hold the horizon key in manual mode and let go: the
  // turn drops to 0, but leaving manual mode resumes at 1.
  if (held(Race_kKeyDetail)) {
    Cam_gPausedTurn = Race_SavedTurn = -1;
  } else if (held(Race_kKeyHorizon)) {
    Cam_gPausedTurn = Race_SavedTurn = 1;
  } else if (Cam_gPausedManual) {
    Cam_gPausedTurn = 0;
  }
}

// ---- Screenshot -------------------------------------------------------------

void Race_Screenshot() {
  if (linkRace()) return;
  // Counted before the folder is known, so a failed attempt leaves a gap in the numbers.
  Race_gShotCount += 1;
  char folder[256];
  if (Platform_GetWindowsFolder(folder, static_cast<int32_t>(sizeof folder)) <= 0) return;
  char name[sizeof folder + 32];
  std::snprintf(name, sizeof name, "%s\\DESKTOP\\korval%02d.tga", folder, Race_gShotCount);
  Platform_Trace(name);
  // Takes the picture on display; the timed shots take the back buffer, right after it is drawn.
  Race_WriteScreenshot(name, BRAXEL_kFrontBuffer);
}

int32_t Race_NextShotTick() {
  if (!shotFolder[0] || shotNext >= Race_gShotTickCount) return -1;
  return Race_gShotTicks[shotNext];
}

int Race_WriteScreenshot(const char* name, int32_t buffer) {
  const int written = Draw_SaveScreenshot(name, buffer) ? 1 : 0;
  if (!written) Platform_Trace("Race_Screenshot not written");
  return written;
}

namespace {
// KORVAL_SHOTS and KORVAL_SHOT_TICKS: the folder and the ticks, ascending.
void readShotSettings() {
  // Cleared at each race init, so a second race starts its list from the beginning.
  shotFolder[0] = 0;
  shotNext = 0;
  Race_gShotTickCount = 0;
  const char* folder = plat::env_get("KORVAL_SHOTS");
  if (!folder || !folder[0]) return;
  if (std::strlen(folder) >= sizeof shotFolder) {
    std::fprintf(stderr, "korval: KORVAL_SHOTS is too long; no screenshots\n");
    return;
  }
  std::snprintf(shotFolder, sizeof shotFolder, "%s", folder);
  const char* list = plat::env_get("KORVAL_SHOT_TICKS");
  if (!list || !list[0]) {
    // Without a list the shots fall at ticks 1024, 2048, 3072 and so on, up to the size of the
    // array.
    for (int32_t i = 0; i < Race_kMaxShotTicks; i++) Race_gShotTicks[i] = 1024 * (i + 1);
    Race_gShotTickCount = Race_kMaxShotTicks;
    return;
  }
  int32_t last = -1;
  for (const char* p = list; *p && Race_gShotTickCount < Race_kMaxShotTicks;) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // Strictly rising ticks let the readers move through the list with one index. Starting last at
    // -1 admits tick 0; 100,50 is refused and empties the list.
    if (end == p || v < 0 || v > 0x7FFFFFFF || v <= last) {
      std::fprintf(stderr, "korval: KORVAL_SHOT_TICKS wants ascending tick numbers: %s\n", list);
      Race_gShotTickCount = 0;
      return;
    }
    Race_gShotTicks[Race_gShotTickCount++] = last = int32_t(v);
    p = *end == ',' ? end + 1 : end;
    if (*end && *end != ',') {
      std::fprintf(stderr, "korval: KORVAL_SHOT_TICKS wants ascending tick numbers: %s\n", list);
      Race_gShotTickCount = 0;
      return;
    }
  }
}
}  // namespace

// ---- Lifecycle --------------------------------------------------------------

namespace {
void clearRunState() {
  Race_OverFlag = 0;
  Race_PausedFlag = 0;
  Replay_gUiPaused = 0;
  Race_TargetTick = 0;
  Race_LoopTick = 0;
  Race_CountdownDone = 0;
  Race_Tick = 0;
}
}  // namespace

void Race_Init() {
  const char* ticks = plat::env_get("KORVAL_TICKS");
  // Text that is not a number reads as 0, which, like a negative value, means no limit.
  Race_gTickLimit = ticks ? std::atoi(ticks) : 0;
  if (Race_gTickLimit < 0) Race_gTickLimit = 0;
  readShotSettings();
  // While this is set Race_CheckPause refuses to pause; Race_ClearRestartFlag lowers it.
  Race_RestartFlag = 1;
  clearRunState();
  Schedule_Free(Race_gSc32);
  Schedule_Free(Race_gSc64);
  Race_gSc32 = Schedule_Create("Sc32", Race_kScheduleSize);
  Race_gSc64 = Schedule_Create("Sc64", Race_kScheduleSize);
  Schedule_Add(Race_gSc32, Cars_UpdateAll, nullptr, 8);
  // Race_Reset seeds from the same setup value, so a restart repeats the same random sequence
  // while RANDOM is unchanged.
  AI_SeedRandom(GameSetup_gData.RANDOM);
  AI_InitRace();
  R3DCar_InitModelCache();
  CarIO_AllocPixMaps();
  Cars_CreateAll();
  ForceFb_RaceStart();
  Loading_Progress(8);
  Loading_Progress(9);
  AI_LoadRaceData();
  Loading_Progress(10);
  Sfx_ResetRace();
  Schedule_Add(Race_gSc64, cameraTask, nullptr, 100);
  Cars_FreeCarData();
}

// Puts a loaded race back to its start without rebuilding schedules, models or cars, which
// Race_Init made and Race_Shutdown releases.
void Race_Reset() {
  clearRunState();
  AI_SeedRandom(GameSetup_gData.RANDOM);
  AI_ClearParkedCount();
  R3DCar_ResetCounters();
  Cars_ResetAll();
  Smack_ResetRace();
  AI_ResetRace();
  RaceView_ResetRace();
  ForceFb_ActuatorsOn();
  // Skips samples counted before the reset, so old key presses do not reach the new run.
  Race_Sample = Input_gSampleCount.load();
}

void Race_Shutdown() {
  ForceFb_ActuatorsOff();
  SimQueue_StopLink();
  // Taken out while the schedule still exists; the schedules are freed further down.
  Schedule_Remove(Race_gSc64, cameraTask, nullptr);
  AI_FreeRaceData();
  Cars_DeleteAll();
  R3DCar_FreeModels();
  CarIO_FreePixMaps();
  AI_ShutdownRace();
  AI_RandomRaceEnd();
  Schedule_Free(Race_gSc32);
  Schedule_Free(Race_gSc64);
  // Race_Init frees whatever these point to, so stale pointers here would be freed twice.
  Race_gSc32 = nullptr;
  Race_gSc64 = nullptr;
  DashHUD_SaveConfig();
  Race_SaveOptions();
}

void Race_SaveOptions() {
  GameSetup& g = GameSetup_gData;
  uint8_t* s = Front_gSettings.bytes;
  // The live value goes to the race setup and, cut to one byte, to the saved settings, so it must
  // fit 0..255. Car detail is already current in the setup; graphics detail is stored as 0
  // whatever it was.
  g.WINDOWSIZE = Draw_GetViewSizeIndex();
  s[FeSettings_kViewSize] = static_cast<uint8_t>(g.WINDOWSIZE);
  g.GRAPHICSDETAIL = 0;
  s[FeSettings_kGraphicsDetail] = 0;
  s[FeSettings_kCarDetail] = static_cast<uint8_t>(g.FEI_CARDETAIL);
  g.VIEWDISTANCE = BW_GetViewDistance();
  s[FeSettings_kViewDistance] = static_cast<uint8_t>(g.VIEWDISTANCE);
  g.HORIZONDISPLAY = Draw_gHorizonOn;
  s[FeSettings_kHorizon] = static_cast<uint8_t>(g.HORIZONDISPLAY);
  Front_SaveConfig();
}
