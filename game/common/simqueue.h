// Input sampling and the sim queue. Every 1/32 s the input thread samples
// the local players' controls into 4-byte input frames and hands them to the
// sim queue: per-player rings that keep every machine of a link race in
// lockstep. The race loop runs ticks only as far as every player has frames
// and takes one frame of every player on every even tick. The same sample
// gives the interface and debug key masks the loop and the menus read.
//
// Threads: the timer thread drives the clocks; the input thread samples and
// puts; the race link's receive callbacks put remote frames; the main thread
// takes, resets and reads. Every change of the queue happens under the
// sim-queue lock, which lives for the whole program (in every link mode),
// and the counters the threads share are atomics.
#pragma once

#include <atomic>
#include <cstdint>

struct CommConn;

struct InputFrame {
  int8_t steer;     // (RIGHT - LEFT) / 2, -127..127, positive = right
  uint8_t gas;      // 0..255
  uint8_t brake;    // 0..255
  uint8_t buttons;  // Input_kButton* bits
};
static_assert(sizeof(InputFrame) == 4);

enum : uint8_t {
  Input_kReserved1 = 0x80,
  Input_kReserved2 = 0x40,
  Input_kButton41 = 0x20,
  Input_kButton42 = 0x10,
  Input_kHandbrake = 0x08,
  Input_kHorn = 0x04,
  Input_kShiftUp = 0x02,
  Input_kShiftDown = 0x01,
  // Edge-triggered: a held button acts once.
  Input_kEdgeButtons = Input_kReserved2 | Input_kShiftUp | Input_kShiftDown,
};

constexpr int32_t SimQueue_kPlayers = 8;
constexpr int32_t SimQueue_kSlots = 128;

// ---- Input timer and sample record ----------------------------------------

// Written only by the timer callback.
extern std::atomic<int32_t> Input_gClock128;
extern std::atomic<int32_t> Input_gClock64;  // the race loop's real-time clock
extern std::atomic<int32_t> Input_gClock32;  // the pause menu's delay clock
extern std::atomic<int32_t> Input_gTicks128;  // cleared at every timer start

// Number of the newest sample; its masks are at ring entry (number AND 31).
extern std::atomic<int32_t> Input_gSampleCount;
// Local players 0 and 1 of the newest sample (input thread).
extern InputFrame Input_LocalFrames[2];
extern std::atomic<uint32_t> Input_InterfaceRing[32];  // bit n: interface binding n
extern std::atomic<uint32_t> Input_DebugRing[32];      // bit n: debug binding n
// The frame of the car being simulated (main thread).
extern InputFrame Input_CurrentFrame;
// Per human player: the edge bits of the player's previous frame.
extern uint8_t Input_Latched[SimQueue_kPlayers];
extern int32_t Input_RepeatCount;

// While set, samples are not handed to the queue.
extern std::atomic<int32_t> Input_gHold;

void Input_TimerTick(int32_t arg);
void Input_StartTimer();
void Input_StopTimer();

// The input thread's body: waits for the timer's 32 Hz signal, samples and
// hands on, until Input_StopThread.
void Input_Thread();
// Starts the input thread (above normal priority) unless it runs; 1 when it
// runs.
int Input_StartThread();
// Ends the input thread and waits for it; it is gone on return.
void Input_StopThread();
int Input_ThreadRunning();

void Input_Sample();
void Input_HandOn();

int Input_ExitPressed();
int Input_InterfaceKey(int32_t n, int32_t pressedOnly);
int Input_DebugKey(int32_t n, int32_t pressedOnly);
int Input_KeyRepeat(int32_t n, int32_t delay);
void Input_LatchFrame(int32_t player);
int32_t Input_AutoGearSelect(int32_t gear);
int32_t Input_ManualGearSelect(int32_t gear, int32_t count);
void Input_Reset();
void Input_InitHook();
void Input_KillHook();

// Builds player p's frame (0 or 1) from the current polls of its twelve
// bindings: LEFT, RIGHT, GAS, BRAKE, then the eight buttons (the first ends
// in bit 7).
InputFrame Input_BuildFrame(int32_t player);

// ---- Sim queue ------------------------------------------------------------

// The newest frame number every player has; the race loop runs ticks up to
// twice it.
extern std::atomic<int32_t> SimQueue_gAvailable;
// While set, the host of a relayed network race refuses other players'
// frames.
extern std::atomic<int32_t> SimQueue_gHostHold;
extern std::atomic<int32_t> SimQueue_gLinkActive;

// The sim-queue lock (recursive): the host's pause frame is read and written
// under it.
void SimQueue_Lock();
void SimQueue_Unlock();

void SimQueue_Reset();
int SimQueue_PutLocal(int32_t player, InputFrame frame);
void SimQueue_HostPut(int32_t player, InputFrame frame);
// Fills the 33-byte broadcast packet (kind 5, eight frames) with the host's
// newest frame of every player.
void SimQueue_HostBroadcast(uint8_t* packet);
void SimQueue_Take(int32_t frame);
int SimQueue_Put(int32_t player);  // 1 when the put must wait
void SimQueue_SetWindows();
void SimQueue_StartLink();
void SimQueue_StopLink();
int32_t SimQueue_FramesTaken();
int32_t SimQueue_NextPauseFrame();
void SimQueue_CurrentFrame(int32_t player, InputFrame* destination);

// Read-only views for the race loop's tests and diagnostics.
int32_t SimQueue_WriteCount(int32_t player);
int SimQueue_SlotFilled(int32_t player, int32_t frame);
int32_t SimQueue_Lag();
void SimQueue_Windows(int32_t* limit, int32_t* depth, int32_t* late);

void Race_SendInputFrame(InputFrame frame);
// Race-link handler of packet kind 5. Short packets, and frames for player
// numbers outside the race, are ignored.
void Race_RecvInputFrames(CommConn* connection, const uint8_t* packet, int32_t length);

// Packet kind 5 lengths.
constexpr int32_t SimQueue_kFramePacket = 6;
constexpr int32_t SimQueue_kBroadcastPacket = 33;
