/*
 * Samples the controls and feeds them to the race as numbered input frames. A timer wakes the
 * input thread on one tick in four; the thread polls the devices, builds the frames and either
 * queues them locally or sends them over the link, while received packets fill the other players'
 * rings. SimQueue_gAvailable tells how far the frames are complete, and SimQueue_Take moves one
 * slot per player to the current frames, which Input_LatchFrame turns into the frame the gear
 * selection reads. Producers and consumer share Q under one lock, and SimQueue_Reset has to prime
 * it before a race starts taking frames.
 */
#include "game/common/simqueue.h"

#include <cstring>

#include "frontend/pc/controls.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "lib/comm/connmgr.h"
#include "lib/comm/packet.h"
#include "lib/sys/debug.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

std::atomic<int32_t> Input_gClock128{0};
std::atomic<int32_t> Input_gClock64{0};
std::atomic<int32_t> Input_gClock32{0};
std::atomic<int32_t> Input_gTicks128{0};
std::atomic<int32_t> Input_gSampleCount{0};
InputFrame Input_LocalFrames[2] = {};
std::atomic<uint32_t> Input_InterfaceRing[32] = {};
std::atomic<uint32_t> Input_DebugRing[32] = {};
InputFrame Input_CurrentFrame = {};
// Edge buttons seen down in each player's previous latched frame.
uint8_t Input_Latched[SimQueue_kPlayers] = {};
int32_t Input_RepeatCount = 0;
// While set, sampled frames are dropped instead of queued; a reset, the start and stop of a link
// and a lost link raise it.
std::atomic<int32_t> Input_gHold{0};

std::atomic<int32_t> SimQueue_gAvailable{0};
std::atomic<int32_t> SimQueue_gHostHold{0};
std::atomic<int32_t> SimQueue_gLinkActive{0};

namespace {

// Frame counters are turned into slots with this mask, which works only while the slot count is a
// power of two.
constexpr int32_t kSlotMask = SimQueue_kSlots - 1;
constexpr uint8_t kKindFrames = 5;
constexpr int32_t kResetCheckpoint = 15, kResetTimeout = 7680;
constexpr int32_t kStopCheckpoint = 16, kStopTimeout = 15360;

// A ring of frames per player. The write counters keep growing and are masked only on access, so
// their differences give the distance between players or to the race loop directly.
struct Queue {
  InputFrame frames[SimQueue_kPlayers][SimQueue_kSlots];
  // Set by a put and cleared by a take. A slot still set at the write position means the ring is
  // full, and the new frame is refused.
  uint8_t filled[SimQueue_kPlayers][SimQueue_kSlots];
  int32_t write[SimQueue_kPlayers];
  int32_t taken;
  InputFrame current[SimQueue_kPlayers];
  // How far a direct link's local writes may run past taken, and the lag a relay host tolerates
  // before it skips a sample.
  int32_t limitWindow;
  int32_t depthWindow;
  int32_t lateWindow;
  // Largest hint received since it was last used up: how far the other side reports this machine
  // to be ahead. SimQueue_Put lowers it by skipping samples.
  int32_t lag;
};
// The race loop reads the write counters and taken only through the lock
// or the atomic available count.
Queue Q = {{}, {}, {}, 0, {}, 4, 4, 2, 0};

// One lock for the program's life: puts, takes and resets come from three
// threads in every link mode, and a lock freed at race shutdown could be
// taken by a late packet.
Mutex queuelock() {
  static Mutex m = allocmutex();
  return m;
}

// These scopes nest: SimQueue_PutLocal and SimQueue_HostBroadcast lock again under a caller that
// already holds the lock, so the mutex must allow re-entry by its owner.
struct Locked {
  Locked() { lockmutex(queuelock()); }
  ~Locked() { unlockmutex(queuelock()); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

struct InputThread {
  ThreadRec rec;
  std::atomic<int32_t> running;
  std::atomic<int32_t> stop;
  std::atomic<int32_t> timerInstalled;
};
InputThread T = {{}, 0, 0, 0};

// The thread's wake event: published and withdrawn under this lock so the
// timer never signals an event that is being freed.
Mutex eventlock() {
  static Mutex m = allocmutex();
  return m;
}
EventHandle gWake = nullptr;

void signalwake() {
  lockmutex(eventlock());
  if (gWake) signalevent(nullptr, gWake);
  unlockmutex(eventlock());
}

int32_t commmode() { return GameSetup_gData.commMode; }
bool replaying() { return GameSetup_gData.mode >= 2; }
// Separates the two link schemes. Relayed, the host gathers all frames and broadcasts full sets;
// otherwise two machines exchange frames directly as players 0 and 1.
bool relayed() { return commmode() == 4 && gLinkRelay != 0; }
bool linkrace() { return commmode() >= 2; }

// Human players that index the 8-player arrays: the set-up's count comes
// from a peer or a file.
int32_t players() {
  int32_t n = GameSetup_gData.NUMPLAYERRACECARS;
  return n < 0 ? 0 : n > SimQueue_kPlayers ? SimQueue_kPlayers : n;
}
int32_t localcar() {
  int32_t c = GameSetup_gData.LOCALCAR;
  return c < 0 || c >= SimQueue_kPlayers ? 0 : c;
}
bool validplayer(int32_t p) { return p >= 0 && p < SimQueue_kPlayers; }

// Only raises flags, so it can be called with the queue lock held. The next SimQueue_PutLocal sees
// gLinkLost and sets the hold.
void linklost() {
  gLinkLost = 1;
  gLinkAborted = 1;
}

InputFrame getframe(const uint8_t* p) {
  return InputFrame{static_cast<int8_t>(p[0]), p[1], p[2], p[3]};
}
void putframe(uint8_t* p, InputFrame f) {
  p[0] = static_cast<uint8_t>(f.steer);
  p[1] = f.gas;
  p[2] = f.brake;
  p[3] = f.buttons;
}

uint32_t pollmask(int32_t base) {
  uint32_t mask = 0;
  for (int32_t n = 0; n < 32; n++)
    if (Controls_PollBinding(Controls_Bindings[base + n]) != 0) mask |= 1u << n;
  return mask;
}

// Looks at the sample the race loop is on, not the newest one. With pressedOnly the key must also
// have been up in the sample before, so a held key reports once.
int keybit(const std::atomic<uint32_t>* ring, int32_t n, int32_t pressedOnly) {
  if (n < 0 || n > 31) return 0;
  const int32_t s = Race_Sample;
  const uint32_t bit = 1u << n;
  if (!(ring[s & 31].load() & bit)) return 0;
  if (pressedOnly && (ring[(s - 1) & 31].load() & bit)) return 0;
  return 1;
}

// The kind-5 send of a local frame; with held, nothing while Input_gHold
// is set (tested under the lock, as the other hand-ons do).
void sendframe(InputFrame frame, bool held) {
  uint8_t packet[SimQueue_kBroadcastPacket];
  int32_t length = 0;
  {
    Locked l;
    if (held && Input_gHold.load()) return;
    // The put and the broadcast share one lock scope, because the broadcast packs the slot that
    // player 0 has just written. A refused put leaves length at 0 and nothing is sent.
    if (relayed() && IsHost) {
      if (SimQueue_PutLocal(localcar(), frame)) {
        SimQueue_HostBroadcast(packet);
        length = SimQueue_kBroadcastPacket;
      }
    } else {
      const int32_t own = localcar();
      int32_t hint;
      if (relayed()) {
        // A relay client does not queue its own frame here; it comes back in the host's broadcast.
        // The hint is its backlog of frames not yet taken.
        hint = (Q.write[0] - Q.taken) & 255;
      } else {
        const int32_t other = own == 0 ? 1 : 0;
        // Positive when more of the peer's frames than our own are queued. It travels as one byte:
        // 10 against 12 gives -2, sent as 254 and read back as -2.
        hint = (Q.write[other] - Q.write[own]) & 255;
        // A frame the local queue refuses is not sent either, so both machines number this
        // player's frames alike.
        if (!SimQueue_PutLocal(own, frame)) return;
      }
      packet[0] = kKindFrames;
      packet[1] = static_cast<uint8_t>(hint);
      putframe(packet + 2, frame);
      length = SimQueue_kFramePacket;
    }
  }
  // Sent outside the lock: only the input thread sends frames, so their
  // order holds, and a slow write never stalls the receive path.
  if (length) PACKET_Send(nullptr, packet, length);
}

}  // namespace

// ---- Input timer and thread ------------------------------------------------

void Input_TimerTick(int32_t) {
  // Each stage passes on every second count. Tick 4 makes the 64 clock 2 and the 32 clock 1, and
  // only then is the input thread woken.
  const int32_t c128 = Input_gClock128.fetch_add(1) + 1;
  Input_gTicks128.fetch_add(1);
  if (c128 & 1) return;
  const int32_t c64 = Input_gClock64.fetch_add(1) + 1;
  if (c64 & 1) return;
  Input_gClock32.fetch_add(1);
  signalwake();
}

void Input_StartTimer() {
  Input_gTicks128 = 0;
  // The exchange lets a repeated start reset only the tick count; the clocks and the sample count
  // keep running and the handler is not added twice.
  if (T.timerInstalled.exchange(1)) return;
  Input_gClock128 = 0;
  Input_gClock64 = 0;
  Input_gClock32 = 0;
  Input_gSampleCount = 0;
  addtimer(Input_TimerTick);
}

void Input_StopTimer() {
  if (T.timerInstalled.exchange(0)) removetimer(Input_TimerTick);
}

void Input_Thread() {
  EventHandle e = allocevent();
  lockmutex(eventlock());
  gWake = e;
  unlockmutex(eventlock());
  while (!T.stop.load()) {
    waitevent(e);
    // Tested again after the wait, since Input_StopThread also signals the event and that wake
    // must not produce another sample.
    if (T.stop.load()) break;
    Input_Sample();
    Input_HandOn();
  }
  lockmutex(eventlock());
  gWake = nullptr;
  unlockmutex(eventlock());
  freeevent(e);
}

namespace {
void inputthreadmain() {
  Input_Thread();
  T.running = 0;
}
}  // namespace

int Input_StartThread() {
  if (T.running.load()) return 1;
  T.stop = 0;
  // Set before the thread starts, because the thread clears it on exit; setting it afterwards
  // could overwrite that.
  T.running = 1;
  if (!startthread(inputthreadmain, 0, 1, 0, &T.rec)) {
    T.running = 0;
    return 0;
  }
  return 1;
}

void Input_StopThread() {
  if (!T.rec.handle) return;
  T.stop = 1;
  // Until the thread has published its event a signal could be lost: keep
  // waking it until it is gone.
  while (!jointhread(&T.rec, 5)) signalwake();
  T.running = 0;
}

int Input_ThreadRunning() { return T.running.load(); }

// ---- Sampling --------------------------------------------------------------

InputFrame Input_BuildFrame(int32_t player) {
  InputFrame f{};
  if (player < 0 || player > 1) return f;
  const ControlBinding* b = Controls_Bindings + Controls_kPlayerBindings * player;
  const int32_t left = Controls_PollBinding(b[0]);
  const int32_t right = Controls_PollBinding(b[1]);
  // Opposite directions cancel, and halving fits a difference of up to 255 into the signed byte:
  // right 255 with left 0 gives 127.
  f.steer = static_cast<int8_t>((right - left) / 2);
  f.gas = static_cast<uint8_t>(Controls_PollBinding(b[2]));
  f.brake = static_cast<uint8_t>(Controls_PollBinding(b[3]));
  uint32_t buttons = 0;
  // Shifts in from the right, so binding 4 ends up in bit 7 and binding 11 in bit 0. Unbound
  // entries still shift in a 0 to keep the positions.
  for (int k = 4; k < 12; k++) buttons = buttons << 1 | (b[k] != 0 && Controls_PollBinding(b[k]) != 0 ? 1u : 0u);
  f.buttons = static_cast<uint8_t>(buttons);
  return f;
}

void Input_Sample() {
  Controls_PollDevices();
  Input_LocalFrames[0] = Input_BuildFrame(0);
  Input_LocalFrames[1] = commmode() == 1 ? Input_BuildFrame(1) : InputFrame{};
  const int32_t next = Input_gSampleCount.load() + 1;
  Input_InterfaceRing[next & 31] = pollmask(Controls_kInterfaceBase);
  Input_DebugRing[next & 31] = pollmask(Controls_kDebugBase);
  // Published last, so a reader that goes by the count finds both ring entries already written.
  Input_gSampleCount = next;
}

void Input_HandOn() {
  // A replay queues no frames: each wake just makes one more frame available, and none while
  // paused.
  if (replaying()) {
    if (!Race_PausedFlag.load() && !Replay_gUiPaused.load()) SimQueue_gAvailable.fetch_add(1);
    return;
  }
  // The hold is tested under the queue lock, which a reset holds while it
  // sets the hold: no sample taken before a reset lands after it.
  switch (commmode()) {
    case 0: {
      Locked l;
      if (!Input_gHold.load()) SimQueue_PutLocal(localcar(), Input_LocalFrames[0]);
      break;
    }
    case 1: {
      Locked l;
      // Player 1 is queued only if player 0 was accepted. This keeps both write counters equal,
      // and player 1's put is the one that raises the available count.
      if (!Input_gHold.load() && SimQueue_PutLocal(0, Input_LocalFrames[0])) SimQueue_PutLocal(1, Input_LocalFrames[1]);
      break;
    }
    default:
      sendframe(Input_LocalFrames[0], true);
      break;
  }
}

int Input_ExitPressed() { return keybit(Input_InterfaceRing, 0, 0); }
int Input_InterfaceKey(int32_t n, int32_t pressedOnly) { return keybit(Input_InterfaceRing, n, pressedOnly); }
int Input_DebugKey(int32_t n, int32_t pressedOnly) { return keybit(Input_DebugRing, n, pressedOnly); }

// Reports a key at once when the mask changes, then repeats while it is held. The counter counts
// calls and is shared by all keys, so any other key going up or down restarts it. With delay 3,
// four calls return 0 and the fifth returns 1.
int Input_KeyRepeat(int32_t n, int32_t delay) {
  if (n < 0 || n > 31) return 0;
  const int32_t s = Race_Sample;
  const uint32_t mask = Input_InterfaceRing[s & 31].load();
  if (!(mask & (1u << n))) return 0;
  if (mask != Input_InterfaceRing[(s - 1) & 31].load()) {
    Input_RepeatCount = 0;
    return 1;
  }
  if (Input_RepeatCount > delay) {
    Input_RepeatCount = 0;
    return 1;
  }
  Input_RepeatCount += 1;
  return 0;
}

void Input_LatchFrame(int32_t player) {
  if (!validplayer(player)) return;
  InputFrame f;
  SimQueue_CurrentFrame(player, &f);
  // Taken from the raw buttons before masking. If the masked ones were stored, a held button would
  // come through on every other frame instead of once. Call this once per player and frame, since
  // a second call would mask the edges.
  const uint8_t edges = f.buttons & Input_kEdgeButtons;
  f.buttons = static_cast<uint8_t>(f.buttons & ~Input_Latched[player]);
  Input_Latched[player] = edges;
  Input_CurrentFrame = f;
}

int32_t Input_AutoGearSelect(int32_t gear) {
  const uint8_t b = Input_CurrentFrame.buttons;
  // Steps through gears 0, 1 and 2 only; a higher gear stays on shift up and drops straight to 1
  // on shift down, so 4 becomes 1. Shift up wins if both are pressed.
  if (b & Input_kShiftUp) return gear == 0 ? 1 : gear == 1 ? 2 : gear;
  if (b & Input_kShiftDown) return gear == 1 ? 0 : gear > 1 ? 1 : gear;
  return gear;
}

int32_t Input_ManualGearSelect(int32_t gear, int32_t count) {
  const uint8_t b = Input_CurrentFrame.buttons;
  if (b & Input_kShiftUp) return gear < count - 1 ? gear + 1 : gear;
  if (b & Input_kShiftDown) return gear > 0 ? gear - 1 : gear;
  return gear;
}

void Input_Reset() {
  Controls_Init();
  std::memset(Controls_Bindings, 0, sizeof Controls_Bindings);
  // Every player's latch: nothing of an earlier race may eat a first press.
  std::memset(Input_Latched, 0, sizeof Input_Latched);
  for (auto& m : Input_InterfaceRing) m = 0;
  for (auto& m : Input_DebugRing) m = 0;
}

void Input_InitHook() {}
void Input_KillHook() {}

// ---- Sim queue -------------------------------------------------------------

void SimQueue_Lock() { lockmutex(queuelock()); }
void SimQueue_Unlock() { unlockmutex(queuelock()); }

// Decides whether a frame must be refused: 1 refuses, 0 accepts. It is not a pure test, since a
// refusal for lag also lowers the lag, so call it once per frame offered.
int SimQueue_Put(int32_t player) {
  Locked l;
  const int32_t mode = commmode();
  const int32_t depthmark = Q.taken + Q.depthWindow;
  switch (mode) {
    case 0:
      return Q.write[0] >= depthmark ? 1 : 0;
    case 1:
      return player == 0 && Q.write[0] >= depthmark ? 1 : 0;
    case 2:
    case 3:
    case 4:
      break;
    default:
      abortfile = "game\\common\\simqueue";
      abortline = 942;
      abortmessage("GameSetup_gData.commMode invalid in SimQueue_Put\n");
      return 1;
  }
  if (relayed()) {
    if (!IsHost) return 0;
    if (player != 0 && SimQueue_gHostHold.load()) return 1;
    // Each skipped host sample halves the lag: with a window of 16, a lag of 20 skips one sample
    // and becomes 10, which no longer skips.
    if (player == 0 && Q.lag > Q.limitWindow) {
      Q.lag /= 2;
      return 1;
    }
    return Q.write[0] >= depthmark ? 1 : 0;
  }
  // Frames from the peer are never refused here; only the local side is slowed down.
  if (player != localcar()) return 0;
  if (Q.lag > 8) {
    Q.lag = 0;
    return 1;
  }
  // Bounds the local lead even if the peer goes silent: with 100 taken and a window of 24, local
  // writes stop at 124. The next test stops earlier when both players are already deep enough.
  if (Q.write[player] >= Q.taken + Q.limitWindow) return 1;
  const int32_t lower = Q.write[0] < Q.write[1] ? Q.write[0] : Q.write[1];
  return lower >= depthmark ? 1 : 0;
}

int SimQueue_PutLocal(int32_t player, InputFrame frame) {
  if (!validplayer(player)) return 0;
  Locked l;
  if (gLinkLost) {
    Input_gHold = 1;
    return 0;
  }
  if (SimQueue_Put(player)) return 0;
  const int32_t slot = Q.write[player] & kSlotMask;
  if (Q.filled[player][slot]) {
    // 128 frames ahead of the race loop: the receiver cannot keep up.
    if (linkrace()) linklost();
    return 0;
  }
  Q.frames[player][slot] = frame;
  Q.filled[player][slot] = 1;
  Q.write[player] += 1;
  const int32_t mode = commmode();
  if (mode == 0) {
    SimQueue_gAvailable.fetch_add(1);
  } else if (mode == 1) {
    if (player == 1) SimQueue_gAvailable.fetch_add(1);
  } else if (relayed()) {
    if (!IsHost && player == 0) SimQueue_gAvailable.fetch_add(1);
  } else {
    const int32_t lower = Q.write[0] < Q.write[1] ? Q.write[0] : Q.write[1];
    // Index of the last frame both players have. With write counts 6 and 5 that is frame 4.
    SimQueue_gAvailable = lower - 1;
  }
  return 1;
}

void SimQueue_HostPut(int32_t player, InputFrame frame) {
  if (!validplayer(player)) return;
  Locked l;
  if (SimQueue_Put(player)) return;
  if (Q.filled[player][Q.write[player] & kSlotMask]) return;
  // With write counts 10 for the host and 13 for the player, and a window of 2, the count drops to
  // 12, frames 11 and 12 move down to 10 and 11, and the new frame goes into 12.
  if (Q.write[player] - Q.write[0] > Q.lateWindow) {
    // Too far ahead of the host: drop this player's oldest excess frame.
    Q.write[player] -= 1;
    for (int32_t k = Q.write[0]; k < Q.write[player]; k++)
      Q.frames[player][k & kSlotMask] = Q.frames[player][(k + 1) & kSlotMask];
  }
  const int32_t slot = Q.write[player] & kSlotMask;
  Q.frames[player][slot] = frame;
  Q.filled[player][slot] = 1;
  Q.write[player] += 1;
}

void SimQueue_HostBroadcast(uint8_t* packet) {
  Locked l;
  // The slot player 0 wrote last, so its put must come just before this call.
  const int32_t n = (Q.write[0] - 1) & kSlotMask;
  const int32_t prev = (n - 1) & kSlotMask;
  const int32_t count = players();
  std::memset(packet, 0, SimQueue_kBroadcastPacket);
  packet[0] = kKindFrames;
  for (int32_t p = 0; p < count; p++) {
    // A take clears only the filled mark, so the previous frame can still be read here even after
    // the race loop has used it.
    if (!Q.filled[p][n]) {
      // A missing frame repeats the player's last one without its edges.
      InputFrame f = Q.frames[p][prev];
      // Clears bits 0, 1 and 6 so that a repeated frame does not press those buttons again.
      f.buttons &= 0xBC;
      Q.frames[p][n] = f;
      Q.filled[p][n] = 1;
      // The filled-in frame counts as written, so the player's late frame goes to a later slot and
      // cannot change one already broadcast.
      Q.write[p] += 1;
    }
    putframe(packet + 1 + 4 * p, Q.frames[p][n]);
  }
  SimQueue_gAvailable.fetch_add(1);
}

void SimQueue_Take(int32_t frame) {
  if (replaying()) return;
  Locked l;
  const int32_t slot = frame & kSlotMask;
  // Every slot of the 8: players outside the race hold empty frames, and
  // the take never depends on a count from a peer or a file.
  for (int32_t p = 0; p < SimQueue_kPlayers; p++) {
    Q.current[p] = Q.frames[p][slot];
    Q.filled[p][slot] = 0;
  }
  // Counts calls, while the slot comes from the caller's frame number. Frames must be taken once
  // each and in order, or the windows drift from the slots really freed.
  Q.taken += 1;
}

void SimQueue_Reset() {
  if (replaying()) {
    SimQueue_gAvailable = 0;
    return;
  }
  {
    Locked l;
    Input_gHold = 1;
    SimQueue_gHostHold = 1;
    std::memset(Q.frames, 0, sizeof Q.frames);
    std::memset(Q.filled, 0, sizeof Q.filled);
    std::memset(Q.current, 0, sizeof Q.current);
    // Four empty frames of latency, available at once.
    for (int32_t p = 0; p < SimQueue_kPlayers; p++) {
      for (int32_t s = 0; s < 4; s++) Q.filled[p][s] = 1;
      Q.write[p] = 4;
    }
    Q.taken = 0;
    Q.lag = 0;
    // Frames 0 to 3 are filled, so 3 is the last one available, matching the write count of 4 less
    // 1.
    SimQueue_gAvailable = 3;
    Race_LastPauseFrame = 32;
    Race_PauseFrame = 0;
    SimQueue_gHostHold = 0;
  }
  // Waits with the queue lock released, so received frames can still be queued. Local samples stay
  // held until the checkpoint returns.
  PACKET_Checkpoint(kResetTimeout, kResetCheckpoint);
  Input_gHold = 0;
}

void SimQueue_SetWindows() {
  Locked l;
  switch (commmode()) {
    case 0:
    case 1:
      Q.depthWindow = 4;
      break;
    case 2:
      Q.limitWindow = 24;
      Q.depthWindow = 8;
      break;
    case 3:
      Q.limitWindow = 4;
      Q.depthWindow = 4;
      break;
    case 4:
      if (gLinkRelay) {
        Q.limitWindow = 16;
        Q.depthWindow = 8;
        Q.lateWindow = 2;
      } else {
        Q.limitWindow = 32;
        Q.depthWindow = 16;
        Q.lateWindow = 16;
      }
      break;
    default:
      break;
  }
}

void SimQueue_StartLink() {
  if (replaying()) return;
  Input_gHold = 1;
  SimQueue_gHostHold = 1;
  (void)queuelock();
  SimQueue_gLinkActive = 1;
  SimQueue_SetWindows();
}

void SimQueue_StopLink() {
  if (replaying()) return;
  Input_gHold = 1;
  SimQueue_gHostHold = 1;
  // The link is still marked active during this wait, so incoming frames are still accepted until
  // it returns.
  PACKET_Checkpoint(kStopTimeout, kStopCheckpoint);
  SimQueue_gLinkActive = 0;
  if (gLinkLost) restorepacketlayer();
}

int32_t SimQueue_FramesTaken() {
  Locked l;
  return Q.taken;
}

int32_t SimQueue_NextPauseFrame() {
  Locked l;
  // Lies beyond every frame player 0 has queued so far.
  return Q.write[0] + 2;
}

void SimQueue_CurrentFrame(int32_t player, InputFrame* destination) {
  if (!destination) return;
  Locked l;
  *destination = validplayer(player) ? Q.current[player] : InputFrame{};
}

int32_t SimQueue_WriteCount(int32_t player) {
  Locked l;
  return validplayer(player) ? Q.write[player] : 0;
}

int SimQueue_SlotFilled(int32_t player, int32_t frame) {
  Locked l;
  return validplayer(player) ? Q.filled[player][frame & kSlotMask] : 0;
}

int32_t SimQueue_Lag() {
  Locked l;
  return Q.lag;
}

void SimQueue_Windows(int32_t* limit, int32_t* depth, int32_t* late) {
  Locked l;
  if (limit) *limit = Q.limitWindow;
  if (depth) *depth = Q.depthWindow;
  if (late) *late = Q.lateWindow;
}

// ---- Kind-5 traffic --------------------------------------------------------

void Race_SendInputFrame(InputFrame frame) { sendframe(frame, false); }

void Race_RecvInputFrames(CommConn* connection, const uint8_t* packet, int32_t length) {
  // The length is checked before each layout is read; a packet that is too short is dropped whole.
  if (!SimQueue_gLinkActive.load() || !packet || length < 1) return;
  Locked l;
  if (relayed() && !IsHost) {
    if (length < SimQueue_kBroadcastPacket) return;
    // Player 0 goes last because its put raises the available count, by which time the other
    // players' frames of the set are queued.
    for (int32_t p = players() - 1; p >= 0; p--) SimQueue_PutLocal(p, getframe(packet + 1 + 4 * p));
    return;
  }
  if (length < SimQueue_kFramePacket) return;
  const int32_t hint = static_cast<int8_t>(packet[1]);
  // Keeps the largest hint until it is used. On a direct link, a peer holding 20 of our frames and
  // 11 of its own sends 9, which exceeds 8 and costs us one sample.
  if (hint > Q.lag) Q.lag = hint;
  const InputFrame f = getframe(packet + 2);
  if (relayed()) {
    // Host: the sender's player number, which must be one of the race's
    // other players.
    const int32_t p = PACKET_LinkPlayer(connection);
    if (p < 0 || p >= players() || p == localcar()) return;
    SimQueue_HostPut(p, f);
  } else {
    SimQueue_PutLocal(localcar() == 0 ? 1 : 0, f);
  }
}
