// The race loop: one race on the main thread. It runs the 64 Hz simulation
// tick in lockstep with the 32 Hz input frames every player has, handles
// the interface keys once per input sample, renders after every pass, plays
// replays back at four speeds, and agrees pausing, restarting and quitting
// with the other machines of a link race.
//
// Threads: everything here runs on the main thread except the pause-control
// packet handler (Race_RecvPauseCommand), which the race link calls on its
// receive thread; what it writes is atomic, and the host's pause frame is
// read and written under the sim-queue lock.
#pragma once

#include <atomic>
#include <cstdint>

struct CommConn;
struct Schedule;

// ---- Race state -------------------------------------------------------------

// Nonzero ends the loop after the current pass.
extern int32_t Race_OverFlag;
// Nonzero makes the program flow run the race again.
extern int32_t Race_RestartFlag;
// 64 Hz simulation tick counter; main thread only.
extern int32_t Race_Tick;
// The next loop tick to run (even loop ticks take an input frame), and the
// last one this pass may run.
extern int32_t Race_LoopTick;
extern int32_t Race_TargetTick;
// Index of the next input sample the loop handles; main thread only.
extern int32_t Race_Sample;
// 1 while the race is paused; the input thread reads it.
extern std::atomic<int32_t> Race_PausedFlag;
extern int32_t Race_SkipRender;
// 1 once the start countdown has played its last cue; main thread only.
extern int32_t Race_CountdownDone;
// The countdown cue that played last: 3, 2, 1, then 0 after the start cue.
extern uint8_t Race_CueState;
// Input_gClock32 from which the pause menu takes input.
extern int32_t Race_MenuOpenTick;
// 1 while the player has hidden the pause menu (single machine).
extern int32_t Race_MenuHidden;
// The paused camera's kept turn direction (-1, 0, +1).
extern int32_t Race_SavedTurn;

// "Sc32" and "Sc64", 144 entries each; null outside a race.
constexpr int32_t Race_kScheduleSize = 144;
extern Schedule* Race_gSc32;
extern Schedule* Race_gSc64;

// Pause agreement of a link race. The frame at which every machine pauses
// (0 = none pending), written by the pause-control packet handler, on the
// host under the sim-queue lock; the frame of the previous pause (32 after a
// queue reset); a client's request under way; on the host, a client chose
// "continue".
extern std::atomic<int32_t> Race_PauseFrame;
extern std::atomic<int32_t> Race_LastPauseFrame;
extern std::atomic<int32_t> Race_PauseRequested;
extern std::atomic<int32_t> Race_ContinueRequested;

// ---- Timing constants -------------------------------------------------------

constexpr int32_t Race_kCountdownTicks = 512;      // start signal
constexpr int32_t Race_kFirstCueTick = 320;         // first start light
constexpr int32_t Race_kCueSpacing = 64;
constexpr int32_t Race_kLivePauseTick = 320;        // no pause before this in a live race
constexpr int32_t Race_kReplayPauseTick = 32;       // ... nor before this in a replay
constexpr int32_t Race_kDemoTicks = 576;            // a demo ends by itself (9 s)
constexpr int32_t Race_kSampleBacklog = 16;         // more waiting samples are dropped
constexpr int32_t Race_kPauseSpacing = 32;          // input frames between two pauses
constexpr int32_t Race_kCueVolume = 127;
constexpr int32_t Race_kCuePitch = 64;
constexpr int32_t Race_kCuePan = 64;

// Network checkpoints of the pause protocol and their time-outs (128 Hz).
enum : int32_t {
  Race_kCheckpointResume = 1,
  Race_kCheckpointPaused = 17,
  Race_kCheckpointContinue = 18,
  Race_kCheckpointRestart = 21,
  Race_kCheckpointQuit = 22,
};
constexpr int32_t Race_kPausedTimeout = 3840;  // 30 s
constexpr int32_t Race_kResultTimeout = 2560;  // 20 s

// Pause-control packet, kind 7, 8 bytes: kind, sub-code, 2 bytes padding,
// the pause frame (sub-code 0, signed 32-bit little-endian).
constexpr uint8_t Race_kPausePacketKind = 7;
constexpr int32_t Race_kPausePacketSize = 8;
enum : uint8_t { Race_kPauseCmdPause, Race_kPauseCmdContinue, Race_kPauseCmdRestart, Race_kPauseCmdQuit };

// Pause menu results.
enum : int32_t { Race_kMenuNone, Race_kMenuContinue, Race_kMenuRestart, Race_kMenuQuit, Race_kMenuExit };

// ---- Interface keys ---------------------------------------------------------

// Bits of the interface mask (the interface bindings in tag order).
enum : int32_t {
  Race_kKeyMainExit = 0,
  Race_kKeyUp,
  Race_kKeyDown,
  Race_kKeyLeft,
  Race_kKeyRight,
  Race_kKeySelect,
  Race_kKeyPause,
  Race_kKeyPause2,  // the unnamed binding next to I_PAUSE; unbound by default
  Race_kKeyCapture,
  Race_kKeyGamma,
  Race_kKeyDetail,
  Race_kKeyScreenSize,
  Race_kKeyInterlace,
  Race_kKeyViewDistance,
  Race_kKeyHorizon,
  Race_kKeyDebugHud,
  Race_kKeyHud,
  Race_kKeyRearView,
  Race_kKeyMap1,
  Race_kKeyMap2,
  Race_kKeyHangUp,
  Race_kKeySfx,
  Race_kKeyMusic,
  Race_kKeyC1LookBehind,
  Race_kKeyC1CycleCamera,
  Race_kKeyC2LookBehind,
  Race_kKeyC2CycleCamera,
};
// Scan codes of the shift keys (I_GAMMA steps down while one is down).
constexpr int32_t Race_kScanRightShift = 54;
constexpr int32_t Race_kScanLeftShift = 42;

// The interface keys that act on a press while the race runs, one row each,
// in the order they are handled.
struct Race_KeyAction {
  int32_t key;  // interface bit
  void (*action)();
};
constexpr int32_t Race_kKeyActionCount = 9;
extern const Race_KeyAction Race_kKeyActions[Race_kKeyActionCount];

// ---- Race length for development runs ---------------------------------------

// The headless time limit: when KORVAL_TICKS=n is set (read by Race_Init),
// the race runs for n simulation ticks (64 a second, countdown included)
// and then ends as a race that is over: computer drivers still racing are
// given their estimated times, players who have not finished are retired.
// A race whose players all finish ends earlier, as usual; 0 (unset) lets it
// run until it is quit. Not part of the set-up: nothing in the set-up is
// read for it.
extern int32_t Race_gTickLimit;
int Race_TimeUp();

// Screenshots at set ticks, for watching a race that runs headless: with
// KORVAL_SHOTS=folder (read by Race_Init) the frame of each tick in
// KORVAL_SHOT_TICKS (a comma-separated list, every 1024 ticks when unset)
// is written as folder/tickNNNNN.tga. The race stops its ticks at a listed
// tick until that frame is drawn and written, so a shot shows the
// simulation exactly at its tick.
constexpr int32_t Race_kMaxShotTicks = 64;
extern int32_t Race_gShotTicks[Race_kMaxShotTicks];
extern int32_t Race_gShotTickCount;
// The next listed tick not yet shot, or -1.
int32_t Race_NextShotTick();
// Writes the driver's buffer (BRAXEL_kFrontBuffer, what the screen shows, or
// BRAXEL_kBackBuffer, the frame just drawn) as a screenshot file at path; 0
// on failure. A timed shot reads the back buffer: its tick's frame is shown
// only when the next frame begins.
int Race_WriteScreenshot(const char* path, int32_t buffer);

// ---- Interfaces -------------------------------------------------------------

void Race_Loop();
void Race_SimTick();
void Race_Init();
void Race_Reset();
void Race_Shutdown();
int Race_CheckPause(int32_t keys);
void Race_Paused();
void Race_PausedControls();
int Race_AgreePause(int32_t request);
int32_t Race_AgreeMenuResult(int32_t result);
// Race-link handler of packet kind 7. Packets shorter than 8 bytes, unknown
// sub-codes, and a quit from a connection without a player number change
// nothing.
void Race_RecvPauseCommand(CommConn* conn, const void* packet, int32_t length);
void Race_Screenshot();
void Race_SaveOptions();
// The restart flag as the program flow reads and clears it.
int32_t Race_GetRestartFlag();
void Race_ClearRestartFlag();

// The shot counter of this program run (the last number used).
extern int32_t Race_gShotCount;
constexpr int32_t Race_kShotWidth = 640;
constexpr int32_t Race_kShotHeight = 480;

// 1 on a single machine (no link or split screen); 1 while a replay or demo
// plays.
int Race_SingleMachine();
int Race_ReplayOrDemo();
