#include "game/common/simqueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/pc/controls.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "lib/comm/packet.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/thread.h"

namespace {

std::vector<std::vector<uint8_t>> gSent;
std::vector<std::pair<int32_t, int32_t>> gCheckpoints;

void recordsend(CommConn*, const void* data, int32_t length) {
  auto* p = static_cast<const uint8_t*>(data);
  gSent.emplace_back(p, p + length);
}
void recordcheckpoint(int32_t timeout, int32_t id) { gCheckpoints.emplace_back(timeout, id); }

InputFrame frame(int8_t steer, uint8_t gas, uint8_t brake, uint8_t buttons) {
  return InputFrame{steer, gas, brake, buttons};
}
bool same(InputFrame a, InputFrame b) { return std::memcmp(&a, &b, sizeof a) == 0; }
InputFrame current(int32_t player) {
  InputFrame f{};
  SimQueue_CurrentFrame(player, &f);
  return f;
}

// A frame that names its player and number, never a zero frame.
InputFrame tagged(int32_t player, int32_t n) {
  return frame(static_cast<int8_t>(player * 40 + n % 37 - 60), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
               static_cast<uint8_t>(1 + (n * 7 + player) % 200));
}

std::vector<uint8_t> framepacket(int8_t hint, InputFrame f) {
  return {5, static_cast<uint8_t>(hint), static_cast<uint8_t>(f.steer), f.gas, f.brake, f.buttons};
}

class SimQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSent.clear();
    gCheckpoints.clear();
    PACKET_gLinkHooks = {recordsend, recordcheckpoint};
    configure(0, 1, 0);
  }
  void TearDown() override {
    PACKET_gLinkHooks = {};
    PACKET_ResetLink(1);
    gLinkRelay = 0;
    SimQueue_gLinkActive = 0;
    Race_PausedFlag = 0;
    Replay_gUiPaused = 0;
    Race_Sample = 0;
    clearkeydowntable();
    std::memset(Controls_Bindings, 0, sizeof Controls_Bindings);
    GameSetup_gData = GameSetup{};
    SimQueue_SetWindows();
    SimQueue_Reset();
  }

  // A race of the link mode with its windows and a fresh queue.
  void configure(int32_t comm, int32_t players, int32_t local, int relay = 0, int host = 1) {
    PACKET_ResetLink(1);
    gLinkRelay = static_cast<uint8_t>(relay);
    IsHost = static_cast<int16_t>(host);
    GameSetup_gData = GameSetup{};
    GameSetup_gData.commMode = comm;
    GameSetup_gData.NUMCARS = players;
    GameSetup_gData.NUMPLAYERRACECARS = players;
    GameSetup_gData.LOCALCAR = local;
    SimQueue_gLinkActive = 0;
    if (comm >= 2)
      SimQueue_StartLink();
    else
      SimQueue_SetWindows();
    SimQueue_Reset();
    gSent.clear();
    gCheckpoints.clear();
  }

  void recv(const std::vector<uint8_t>& p) { Race_RecvInputFrames(nullptr, p.data(), static_cast<int32_t>(p.size())); }

  // The race loop's takes up to the available frame; returns the frames taken.
  int32_t takeavailable(int32_t* next) {
    int32_t n = 0;
    while (*next <= SimQueue_gAvailable.load()) {
      SimQueue_Take(*next);
      ++*next;
      n++;
    }
    return n;
  }
};

TEST_F(SimQueueTest, ResetStartsWithFourEmptyFramesAvailable) {
  configure(0, 1, 0);
  SimQueue_Reset();
  EXPECT_EQ(SimQueue_gAvailable.load(), 3);
  EXPECT_EQ(SimQueue_FramesTaken(), 0);
  EXPECT_EQ(Race_LastPauseFrame.load(), 32);
  EXPECT_EQ(Race_PauseFrame.load(), 0);
  EXPECT_EQ(Input_gHold.load(), 0);
  EXPECT_EQ(SimQueue_gHostHold.load(), 0);
  ASSERT_EQ(gCheckpoints.size(), 1u);
  EXPECT_EQ(gCheckpoints[0], std::make_pair(7680, 15));
  for (int32_t p = 0; p < SimQueue_kPlayers; p++) {
    EXPECT_EQ(SimQueue_WriteCount(p), 4);
    for (int32_t s = 0; s < 4; s++) EXPECT_TRUE(SimQueue_SlotFilled(p, s));
    EXPECT_FALSE(SimQueue_SlotFilled(p, 4));
  }
  // Loop ticks 0..6 run on them; the even ones take frames 0..3, all empty.
  for (int32_t tick = 0; tick <= 2 * SimQueue_gAvailable.load(); tick += 2) {
    SimQueue_Take(tick / 2);
    EXPECT_TRUE(same(current(0), InputFrame{}));
  }
  EXPECT_EQ(SimQueue_FramesTaken(), 4);
  EXPECT_FALSE(SimQueue_SlotFilled(0, 3));
  EXPECT_EQ(SimQueue_NextPauseFrame(), 6);
}

TEST_F(SimQueueTest, FlowControlByLinkMode) {
  // Single machine: the put waits with depth 4 frames ahead of the loop.
  configure(0, 1, 0);
  EXPECT_EQ(SimQueue_Put(0), 1);
  SimQueue_Take(0);
  EXPECT_EQ(SimQueue_Put(0), 0);

  // Split screen: only player 0 is held back.
  configure(1, 2, 0);
  EXPECT_EQ(SimQueue_Put(0), 1);
  EXPECT_EQ(SimQueue_Put(1), 0);

  // Cable link (limit 4, depth 4): remote frames never wait.
  configure(3, 2, 0);
  int32_t limit, depth, late;
  SimQueue_Windows(&limit, &depth, &late);
  EXPECT_EQ(limit, 4);
  EXPECT_EQ(depth, 4);
  EXPECT_EQ(SimQueue_Put(1), 0);
  EXPECT_EQ(SimQueue_Put(0), 1);  // own write 4 >= taken 0 + limit 4
  SimQueue_Take(0);
  EXPECT_EQ(SimQueue_Put(0), 0);
  // A peer more than 8 frames behind (its hint) makes the put wait once.
  recv(framepacket(9, frame(0, 0, 0, 0)));
  EXPECT_EQ(SimQueue_Lag(), 9);
  EXPECT_EQ(SimQueue_Put(0), 1);
  EXPECT_EQ(SimQueue_Lag(), 0);
  EXPECT_EQ(SimQueue_Put(0), 0);
  // The lag keeps the largest hint: a smaller one changes nothing.
  recv(framepacket(3, frame(0, 0, 0, 0)));
  recv(framepacket(-20, frame(0, 0, 0, 0)));
  EXPECT_EQ(SimQueue_Lag(), 3);

  // Modem (limit 24, depth 8): four more frames may go ahead.
  configure(2, 2, 1);
  SimQueue_Windows(&limit, &depth, nullptr);
  EXPECT_EQ(limit, 24);
  EXPECT_EQ(depth, 8);
  EXPECT_EQ(SimQueue_Put(0), 0);  // the remote player of this machine
  EXPECT_EQ(SimQueue_Put(1), 0);
  for (int i = 0; i < 4; i++) ASSERT_EQ(SimQueue_PutLocal(0, tagged(0, i)), 1);
  for (int i = 0; i < 4; i++) ASSERT_EQ(SimQueue_PutLocal(1, tagged(1, i)), 1);
  EXPECT_EQ(SimQueue_Put(1), 1);  // min(8, 8) >= 0 + 8

  // With the peer behind, a machine's own lead stops at the limit window.
  configure(2, 2, 0);
  int stored = 0;
  while (SimQueue_PutLocal(0, tagged(0, stored)) && stored < 100) stored++;
  EXPECT_EQ(stored, 20);
  EXPECT_EQ(SimQueue_gAvailable.load(), 3);

  // Network, not relayed: 32, 16, 16.
  configure(4, 2, 0, 0);
  SimQueue_Windows(&limit, &depth, &late);
  EXPECT_EQ(limit, 32);
  EXPECT_EQ(depth, 16);
  EXPECT_EQ(late, 16);

  // Relayed host: 16, 8, 2; other players wait while held.
  configure(4, 3, 0, 1, 1);
  SimQueue_Windows(&limit, &depth, &late);
  EXPECT_EQ(limit, 16);
  EXPECT_EQ(depth, 8);
  EXPECT_EQ(late, 2);
  EXPECT_EQ(SimQueue_Put(2), 0);
  SimQueue_gHostHold = 1;
  EXPECT_EQ(SimQueue_Put(2), 1);
  EXPECT_EQ(SimQueue_Put(0), 0);
  SimQueue_gHostHold = 0;

  // Relayed client: never waits.
  configure(4, 3, 2, 1, 0);
  SimQueue_gHostHold = 1;
  for (int32_t p = 0; p < 3; p++) EXPECT_EQ(SimQueue_Put(p), 0);
  SimQueue_gHostHold = 0;
}

TEST_F(SimQueueTest, SplitScreenStoresPlayerOneOnlyWithPlayerZero) {
  configure(1, 2, 0);
  Input_LocalFrames[0] = tagged(0, 1);
  Input_LocalFrames[1] = tagged(1, 1);
  Input_HandOn();  // player 0 is 4 ahead: neither is stored
  EXPECT_EQ(SimQueue_WriteCount(0), 4);
  EXPECT_EQ(SimQueue_WriteCount(1), 4);
  EXPECT_EQ(SimQueue_gAvailable.load(), 3);
  SimQueue_Take(0);
  Input_HandOn();
  EXPECT_EQ(SimQueue_WriteCount(0), 5);
  EXPECT_EQ(SimQueue_WriteCount(1), 5);
  EXPECT_EQ(SimQueue_gAvailable.load(), 4);
  // While held, nothing is handed on.
  Input_gHold = 1;
  SimQueue_Take(1);
  Input_HandOn();
  EXPECT_EQ(SimQueue_WriteCount(0), 5);
  Input_gHold = 0;
}

TEST_F(SimQueueTest, AFrameThatFindsItsSlotFilledIsRefusedAndLosesOnlyALink) {
  // Split screen: player 1 never waits; 124 frames fill the ring.
  configure(1, 2, 0);
  int stored = 0;
  while (SimQueue_PutLocal(1, tagged(1, stored)) && stored < 200) stored++;
  EXPECT_EQ(stored, 124);
  EXPECT_EQ(gLinkLost.load(), 0);

  // Cable link: the remote player's 125th frame finds slot 0 unread.
  configure(3, 2, 0);
  stored = 0;
  while (SimQueue_PutLocal(1, tagged(1, stored)) && stored < 200) stored++;
  EXPECT_EQ(stored, 124);
  EXPECT_EQ(gLinkLost.load(), 1);
  EXPECT_EQ(gLinkAborted.load(), 1);
  // Once lost, puts stop and the samples are held.
  SimQueue_Take(0);
  EXPECT_EQ(SimQueue_PutLocal(0, tagged(0, 0)), 0);
  EXPECT_EQ(Input_gHold.load(), 1);
}

TEST_F(SimQueueTest, PeerSendsItsFrameWithTheLagHint) {
  configure(3, 2, 0);
  int32_t next = 0;
  takeavailable(&next);
  recv(framepacket(0, tagged(1, 0)));
  recv(framepacket(0, tagged(1, 1)));
  const InputFrame mine = frame(-7, 200, 3, 0x81);
  Race_SendInputFrame(mine);
  ASSERT_EQ(gSent.size(), 1u);
  // The remote player is two frames ahead of this machine.
  EXPECT_EQ(gSent[0], framepacket(2, mine));
  EXPECT_EQ(SimQueue_WriteCount(0), 5);
  EXPECT_EQ(SimQueue_gAvailable.load(), 4);
  // A frame that cannot be put locally is not sent.
  for (int i = 0; i < 8; i++) Race_SendInputFrame(mine);
  EXPECT_EQ(SimQueue_WriteCount(0), 8);  // limit: taken 4 + 4
  EXPECT_EQ(gSent.size(), 4u);

  // A relayed client sends to the host without putting: its hint is its
  // lead over the race loop.
  configure(4, 3, 1, 1, 0);
  Race_SendInputFrame(mine);
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0], framepacket(4, mine));
  EXPECT_EQ(SimQueue_WriteCount(1), 4);
}

TEST_F(SimQueueTest, BadInputFramePacketsWriteNothing) {
  configure(3, 2, 0);
  SimQueue_gLinkActive = 0;
  recv(framepacket(0, tagged(1, 0)));  // no link yet
  EXPECT_EQ(SimQueue_WriteCount(1), 4);
  SimQueue_gLinkActive = 1;
  std::vector<uint8_t> shortpacket = framepacket(0, tagged(1, 0));
  shortpacket.pop_back();
  recv(shortpacket);
  Race_RecvInputFrames(nullptr, nullptr, 6);
  EXPECT_EQ(SimQueue_WriteCount(1), 4);
  recv(framepacket(0, tagged(1, 0)));
  EXPECT_EQ(SimQueue_WriteCount(1), 5);

  // Relayed host: a connection with no player number puts nothing.
  configure(4, 3, 0, 1, 1);
  recv(framepacket(0, tagged(1, 0)));
  for (int32_t p = 0; p < SimQueue_kPlayers; p++) EXPECT_EQ(SimQueue_WriteCount(p), 4);
  SimQueue_HostPut(-1, tagged(1, 0));
  SimQueue_HostPut(8, tagged(1, 0));
  EXPECT_EQ(SimQueue_PutLocal(8, tagged(1, 0)), 0);

  // Relayed client: a short broadcast is ignored; a player count beyond the
  // eight slots reads and writes only those eight.
  configure(4, 3, 1, 1, 0);
  std::vector<uint8_t> broadcast(SimQueue_kBroadcastPacket, 0);
  broadcast[0] = 5;
  Race_RecvInputFrames(nullptr, broadcast.data(), SimQueue_kBroadcastPacket - 1);
  EXPECT_EQ(SimQueue_WriteCount(0), 4);
  GameSetup_gData.NUMPLAYERRACECARS = 200;
  for (int32_t p = 0; p < 8; p++) {
    const InputFrame f = tagged(p, 9);
    std::memcpy(&broadcast[1 + 4 * p], &f, 4);
  }
  recv(broadcast);
  for (int32_t p = 0; p < SimQueue_kPlayers; p++) EXPECT_EQ(SimQueue_WriteCount(p), 5);
  EXPECT_EQ(SimQueue_gAvailable.load(), 4);
  SimQueue_Take(0);
  SimQueue_Take(1);
  SimQueue_Take(2);
  SimQueue_Take(3);
  SimQueue_Take(4);
  EXPECT_TRUE(same(current(7), tagged(7, 9)));
}

TEST_F(SimQueueTest, RelayedHostFillsMissingFramesFromTheLastOneAcrossTheRingWrap) {
  configure(4, 3, 0, 1, 1);
  int32_t next = 0;
  takeavailable(&next);
  // Host frames 4..131 (its ring wraps at frame 128); player 1 sends every
  // frame but 128, player 2 none after 4.
  SimQueue_HostPut(2, frame(11, 22, 33, 0xFF));
  for (int32_t n = 4; n <= 131; n++) {
    InputFrame p1 = frame(static_cast<int8_t>(n % 100), static_cast<uint8_t>(n), 1, 0xFF);
    if (n != 128) SimQueue_HostPut(1, p1);
    gSent.clear();
    Race_SendInputFrame(tagged(0, n));
    ASSERT_EQ(gSent.size(), 1u) << "frame " << n;
    const std::vector<uint8_t>& b = gSent[0];
    ASSERT_EQ(b.size(), static_cast<size_t>(SimQueue_kBroadcastPacket));
    EXPECT_EQ(b[0], 5);
    InputFrame got[8];
    std::memcpy(got, &b[1], sizeof got);
    EXPECT_TRUE(same(got[0], tagged(0, n)));
    InputFrame want1 = n == 128 ? frame(127 % 100, 127, 1, 0xBC) : p1;
    EXPECT_TRUE(same(got[1], want1)) << "frame " << n;
    // Player 2 repeats its last frame without the edge bits 6, 1, 0.
    EXPECT_TRUE(same(got[2], frame(11, 22, 33, n == 4 ? 0xFF : 0xBC))) << "frame " << n;
    for (int p = 3; p < 8; p++) EXPECT_TRUE(same(got[p], InputFrame{}));
    ASSERT_EQ(SimQueue_gAvailable.load(), n);
    takeavailable(&next);
  }
  EXPECT_EQ(SimQueue_WriteCount(1), 132);
  EXPECT_EQ(SimQueue_WriteCount(2), 132);
}

TEST_F(SimQueueTest, RelayedHostDropsTheOldestFrameOfAPlayerTooFarAhead) {
  configure(4, 2, 0, 1, 1);
  const InputFrame a = tagged(1, 1), b = tagged(1, 2), c = tagged(1, 3), d = tagged(1, 4);
  for (InputFrame f : {a, b, c, d}) SimQueue_HostPut(1, f);
  EXPECT_EQ(SimQueue_WriteCount(1), 7);  // at most the late window (2) ahead, plus this one
  int32_t next = 0;
  takeavailable(&next);
  std::vector<InputFrame> taken;
  for (int32_t n = 4; n < 7; n++) {
    Race_SendInputFrame(tagged(0, n));
    SimQueue_Take(next++);
    taken.push_back(current(1));
  }
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_TRUE(same(taken[0], b));
  EXPECT_TRUE(same(taken[1], c));
  EXPECT_TRUE(same(taken[2], d));
}

// ---- Sampling -------------------------------------------------------------

TEST_F(SimQueueTest, FramesAreBuiltFromTheBindings) {
  // Player 0: steering, pedals, then the eight buttons on keys 2..9.
  ControlBinding* b = Controls_Bindings;
  b[0] = Controls_KeyWord(0x1E);  // LEFT
  b[1] = Controls_KeyWord(0x20);  // RIGHT
  b[2] = Controls_KeyWord(0x11);  // GAS
  b[3] = Controls_KeyWord(0x1F);  // BRAKE
  for (int k = 0; k < 8; k++) b[4 + k] = Controls_KeyWord(0x02 + k);
  b[4 + 2] = 0;  // tag 41 unbound
  struct Case {
    std::vector<uint8_t> keys;
    InputFrame want;
  };
  const Case cases[] = {
      {{}, frame(0, 0, 0, 0)},
      {{0x20}, frame(127, 0, 0, 0)},
      {{0x1E}, frame(-127, 0, 0, 0)},
      {{0x1E, 0x20}, frame(0, 0, 0, 0)},
      {{0x11, 0x1F}, frame(0, 255, 255, 0)},
      {{0x02}, frame(0, 0, 0, 0x80)},           // RESERVED1, the first button
      {{0x03, 0x09}, frame(0, 0, 0, 0x41)},     // RESERVED2 and SHIFTDOWN
      {{0x04}, frame(0, 0, 0, 0x00)},           // the unbound button
      {{0x06, 0x07, 0x08}, frame(0, 0, 0, 0x0E)},  // handbrake, horn, shift up
  };
  for (const Case& c : cases) {
    clearkeydowntable();
    for (uint8_t k : c.keys) keydowntable[k] = 1;
    InputFrame f = Input_BuildFrame(0);
    EXPECT_TRUE(same(f, c.want)) << "steer " << int(f.steer) << " gas " << int(f.gas) << " brake " << int(f.brake)
                                 << " buttons " << int(f.buttons);
  }
  // Player 1 has bindings of its own.
  clearkeydowntable();
  keydowntable[0x20] = 1;
  Controls_Bindings[12 + 0] = Controls_KeyWord(0x20);
  EXPECT_TRUE(same(Input_BuildFrame(1), frame(-127, 0, 0, 0)));
}

TEST_F(SimQueueTest, ASampleStoresFramesAndKeyMasksAtTheNextRingEntry) {
  configure(1, 2, 0);
  Controls_Bindings[1] = Controls_KeyWord(0x20);                                        // C1 RIGHT
  Controls_Bindings[12 + 2] = Controls_KeyWord(0x11);                                   // C2 GAS
  Controls_Bindings[Controls_kISelect] = Controls_KeyWord(0x1C);                         // bit 5
  Controls_Bindings[Controls_kInterfaceBase + 31] = Controls_KeyWord(0x39);              // bit 31
  Controls_Bindings[Controls_kDebugBase + 3] = Controls_KeyWord(0x10);                   // debug bit 3
  keydowntable[0x20] = keydowntable[0x11] = keydowntable[0x1C] = keydowntable[0x39] = keydowntable[0x10] = 1;
  const int32_t before = Input_gSampleCount.load();
  Input_Sample();
  const int32_t s = before + 1;
  EXPECT_EQ(Input_gSampleCount.load(), s);
  EXPECT_EQ(Input_InterfaceRing[s & 31].load(), (1u << 5) | (1u << 31));
  EXPECT_EQ(Input_DebugRing[s & 31].load(), 1u << 3);
  EXPECT_TRUE(same(Input_LocalFrames[0], frame(127, 0, 0, 0)));
  EXPECT_TRUE(same(Input_LocalFrames[1], frame(0, 255, 0, 0)));
  // Without split screen player 1 is not sampled.
  configure(0, 1, 0);
  Input_Sample();
  EXPECT_TRUE(same(Input_LocalFrames[1], InputFrame{}));
}

TEST_F(SimQueueTest, EdgeButtonsActOnceWhileHeld) {
  configure(0, 1, 0);
  int32_t next = 0;
  takeavailable(&next);
  // SHIFTUP held four frames, released, pressed again; the horn is no edge.
  const uint8_t pressed[] = {0x06, 0x06, 0x06, 0x06, 0x00, 0x02, 0x43, 0x43};
  const uint8_t seen[] = {0x06, 0x04, 0x04, 0x04, 0x00, 0x02, 0x41, 0x00};
  const int32_t gears[] = {1, 1, 1, 1, 1, 2, 1, 1};
  int32_t gear = 0;
  Input_Latched[0] = 0;
  for (size_t i = 0; i < sizeof pressed; i++) {
    ASSERT_EQ(SimQueue_PutLocal(0, frame(0, 0, 0, pressed[i])), 1);
    SimQueue_Take(next++);
    Input_LatchFrame(0);
    EXPECT_EQ(Input_CurrentFrame.buttons, seen[i]) << "frame " << i;
    gear = Input_ManualGearSelect(gear, 6);
    EXPECT_EQ(gear, gears[i]) << "frame " << i;
  }
}

TEST(InputGears, SelectsFromTheLatchedButtons) {
  struct Case {
    uint8_t buttons;
    int32_t gear;
    int32_t autoGear;
    int32_t count;
    int32_t manualGear;
  };
  const uint8_t up = Input_kShiftUp, down = Input_kShiftDown, both = up | down;
  const Case cases[] = {
      {up, 0, 1, 5, 1},   {up, 1, 2, 5, 2},   {up, 2, 2, 5, 3},     {up, 4, 4, 5, 4},
      {down, 0, 0, 5, 0}, {down, 1, 0, 5, 0}, {down, 2, 1, 5, 1},   {down, 3, 1, 5, 2},
      {both, 1, 2, 5, 2}, {both, 0, 1, 1, 0}, {0x00, 2, 2, 5, 2},   {0xBC, 1, 1, 5, 1},
  };
  for (const Case& c : cases) {
    Input_CurrentFrame = InputFrame{0, 0, 0, c.buttons};
    EXPECT_EQ(Input_AutoGearSelect(c.gear), c.autoGear) << int(c.buttons) << " " << c.gear;
    EXPECT_EQ(Input_ManualGearSelect(c.gear, c.count), c.manualGear) << int(c.buttons) << " " << c.gear;
  }
  Input_CurrentFrame = InputFrame{};
}

TEST(InputKeys, PressedHeldAndRepeat) {
  for (auto& m : Input_InterfaceRing) m = 0;
  // Samples 1..12: bit 2 held throughout; bit 4 joins at sample 8.
  for (int s = 1; s <= 12; s++) Input_InterfaceRing[s & 31] = (1u << 2) | (s >= 8 ? 1u << 4 : 0u);
  Input_RepeatCount = 0;
  std::string fired;
  for (int s = 1; s <= 12; s++) {
    Race_Sample = s;
    fired += Input_KeyRepeat(2, 3) ? '1' : '.';
  }
  // Every delay + 2 samples, and at once when the mask changes.
  EXPECT_EQ(fired, "1....1.1....");

  Race_Sample = 1;
  EXPECT_EQ(Input_InterfaceKey(2, 1), 1);
  Race_Sample = 2;
  EXPECT_EQ(Input_InterfaceKey(2, 1), 0);
  EXPECT_EQ(Input_InterfaceKey(2, 0), 1);
  EXPECT_EQ(Input_InterfaceKey(4, 0), 0);
  EXPECT_EQ(Input_ExitPressed(), 0);
  Input_InterfaceRing[2] = 1;
  EXPECT_EQ(Input_ExitPressed(), 1);
  EXPECT_EQ(Input_InterfaceKey(40, 0), 0);
  EXPECT_EQ(Input_KeyRepeat(-1, 3), 0);
  // A key that is up keeps the counter.
  Input_RepeatCount = 2;
  Race_Sample = 13;
  EXPECT_EQ(Input_KeyRepeat(2, 3), 0);
  EXPECT_EQ(Input_RepeatCount, 2);
  for (auto& m : Input_InterfaceRing) m = 0;
  Race_Sample = 0;
}

TEST_F(SimQueueTest, ReplayPlaybackPacesByTheSampleCountAndQueuesNothing) {
  configure(0, 1, 0);
  GameSetup_gData.mode = 2;
  SimQueue_Reset();
  EXPECT_EQ(SimQueue_gAvailable.load(), 0);
  Input_HandOn();
  Input_HandOn();
  EXPECT_EQ(SimQueue_gAvailable.load(), 2);
  Race_PausedFlag = 1;
  Input_HandOn();
  Race_PausedFlag = 0;
  Replay_gUiPaused = 1;
  Input_HandOn();
  Replay_gUiPaused = 0;
  EXPECT_EQ(SimQueue_gAvailable.load(), 2);
  EXPECT_EQ(SimQueue_WriteCount(0), 4);
  SimQueue_Take(0);
  EXPECT_EQ(SimQueue_FramesTaken(), 0);
}

TEST_F(SimQueueTest, LinkStartAndStop) {
  GameSetup_gData.commMode = 3;
  SimQueue_gLinkActive = 0;
  SimQueue_StartLink();
  EXPECT_EQ(SimQueue_gLinkActive.load(), 1);
  EXPECT_EQ(Input_gHold.load(), 1);
  EXPECT_EQ(SimQueue_gHostHold.load(), 1);
  gCheckpoints.clear();
  SimQueue_StopLink();
  EXPECT_EQ(SimQueue_gLinkActive.load(), 0);
  ASSERT_EQ(gCheckpoints.size(), 1u);
  EXPECT_EQ(gCheckpoints[0], std::make_pair(15360, 16));
  EXPECT_EQ(Input_gHold.load(), 1);
  // A replay has no link part.
  GameSetup_gData.mode = 2;
  SimQueue_StartLink();
  EXPECT_EQ(SimQueue_gLinkActive.load(), 0);
}

// ---- Timer and thread -----------------------------------------------------

TEST(InputTimer, ClocksDivideTheTimerTick) {
  Input_StartTimer();
  Input_StopTimer();
  EXPECT_EQ(Input_gClock128.load(), 0);
  EXPECT_EQ(Input_gSampleCount.load(), 0);
  for (int i = 0; i < 9; i++) Input_TimerTick(0);
  EXPECT_EQ(Input_gClock128.load(), 9);
  EXPECT_EQ(Input_gTicks128.load(), 9);
  EXPECT_EQ(Input_gClock64.load(), 4);
  EXPECT_EQ(Input_gClock32.load(), 2);
  // A start while installed clears only the second 128 Hz count.
  Input_StartTimer();
  Input_TimerTick(0);
  Input_StartTimer();
  EXPECT_EQ(Input_gTicks128.load(), 0);
  EXPECT_EQ(Input_gClock128.load(), 1);
  Input_StopTimer();
}

// Waits (without a deadline that load could break) for the input thread to
// take n more samples while feeding it timer ticks.
bool samplesadvance(int32_t n) {
  const int32_t target = Input_gSampleCount.load() + n;
  for (int i = 0; i < 20000 && Input_gSampleCount.load() < target; i++) {
    for (int k = 0; k < 4; k++) Input_TimerTick(0);
    sleepms(1);
  }
  return Input_gSampleCount.load() >= target;
}

TEST_F(SimQueueTest, TheInputThreadSamplesOnTheTimerAndStopsCleanly) {
  configure(0, 1, 0);
  GameSetup_gData.mode = 3;  // a demo: samples only pace
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(Input_StartThread(), 1);
    EXPECT_EQ(Input_ThreadRunning(), 1);
    EXPECT_EQ(Input_StartThread(), 1);  // one thread only
    EXPECT_TRUE(samplesadvance(3));
    Input_StopThread();
    EXPECT_EQ(Input_ThreadRunning(), 0);
    // Gone: ticks no longer give samples.
    const int32_t count = Input_gSampleCount.load();
    for (int k = 0; k < 16; k++) Input_TimerTick(0);
    sleepms(5);
    EXPECT_EQ(Input_gSampleCount.load(), count);
  }
  // Stopping a thread that waits for a tick that never comes.
  ASSERT_EQ(Input_StartThread(), 1);
  Input_StopThread();
  EXPECT_EQ(Input_ThreadRunning(), 0);
  Input_StopThread();  // nothing to stop
}

TEST_F(SimQueueTest, ConcurrentSamplesTakesAndResetsKeepTheQueueWhole) {
  // The input thread puts while the main thread takes and resets; every
  // taken frame must be one that was put (or an empty reset frame), in order.
  configure(0, 1, 0);
  Controls_Bindings[2] = Controls_KeyWord(0x11);  // gas follows a key we flip
  ASSERT_EQ(Input_StartThread(), 1);
  std::atomic<int32_t> stop{0};
  static std::atomic<int32_t>* stopflag;
  stopflag = &stop;
  ThreadRec ticker{};
  ASSERT_TRUE(startthread(
      [] {
        while (!stopflag->load()) {
          Input_TimerTick(0);
          sleepms(0);
        }
      },
      0, 0, 0, &ticker));
  int32_t loopTick = 0;
  int32_t takes = 0;
  for (int pass = 0; pass < 4000 && takes < 400; pass++) {
    keydowntable[0x11] = static_cast<uint8_t>(pass & 1);
    if (pass % 500 == 499) {
      SimQueue_Reset();
      loopTick = 0;
    }
    const int32_t target = 2 * SimQueue_gAvailable.load();
    for (; loopTick <= target; loopTick++) {
      if (loopTick & 1) continue;
      const int32_t n = loopTick / 2;
      ASSERT_TRUE(SimQueue_SlotFilled(0, n)) << "frame " << n;
      ASSERT_LT(n, SimQueue_WriteCount(0));
      SimQueue_Take(n);
      const InputFrame f = current(0);
      ASSERT_TRUE(f.gas == 0 || f.gas == 255);
      takes++;
    }
    sleepms(0);
  }
  stop = 1;
  jointhread(&ticker, 0xFFFFFFFFu);
  Input_StopThread();
  EXPECT_GT(takes, 0);
}

// ---- Lockstep -------------------------------------------------------------

// One machine of a two-player cable link (this machine player 0): local
// samples, the peer's frames arriving by a pattern, and the race loop's
// passes. Returns the frames the loop took, both players per frame.
struct Pattern {
  const char* name;
  uint32_t seed;
  int localBurst;     // local samples handed on together (input thread late)
  int remoteEvery;    // the peer's frames arrive every this many steps ...
  int remoteBurst;    // ... this many at once
  int remoteDelay;    // steps before the first peer frame arrives
  int passEvery;      // a race-loop pass every this many steps
  bool randomized;    // steps chosen by the seed instead
};

struct LockstepRun {
  std::vector<InputFrame> p0, p1;
  bool ok = true;
  std::string failure;
};

class Lockstep : public SimQueueTest {
 protected:
  static constexpr int kFrames = 300;

  static InputFrame localframe(int k) { return tagged(0, k); }
  static InputFrame remoteframe(int k) { return tagged(1, 1000 + k); }

  LockstepRun run(const Pattern& pat) {
    configure(3, 2, 0);
    LockstepRun r;
    int localStored = 0, remoteSent = 0;
    int32_t loopTick = 0;
    int passes = 0;
    uint32_t rng = pat.seed;
    auto next = [&rng] {
      rng = rng * 1664525u + 1013904223u;
      return rng >> 16;
    };
    for (int step = 0; step < 100000 && static_cast<int>(r.p0.size()) < kFrames + 4; step++) {
      bool sample, deliver, pass;
      int burst;
      if (pat.randomized) {
        uint32_t v = next();
        sample = v % 3 == 0;
        deliver = v % 5 == 1;
        pass = v % 4 == 2;
        burst = 1 + static_cast<int>(next() % 12);
      } else {
        sample = step % pat.localBurst == 0;
        deliver = step >= pat.remoteDelay && step % pat.remoteEvery == 0;
        pass = step % pat.passEvery == 0;
        burst = pat.remoteBurst;
      }
      if (sample) {
        // The local samples of a late input thread come together; a sample
        // the queue refuses is tried again with the same frame.
        const int n = pat.randomized ? 1 : pat.localBurst;
        for (int i = 0; i < n && localStored < kFrames; i++)
          if (SimQueue_PutLocal(0, localframe(localStored))) localStored++;
      }
      if (deliver) {
        // The peer cannot run far ahead of this machine (its own windows).
        for (int i = 0; i < burst && remoteSent < kFrames && remoteSent < localStored + 24; i++) {
          recv(framepacket(0, remoteframe(remoteSent)));
          remoteSent++;
        }
      }
      // The newest frame both players have, counted here.
      const int32_t both = std::min(localStored, remoteSent) + 4 - 1;
      if (SimQueue_gAvailable.load() != both) {
        r.ok = false;
        r.failure = "available " + std::to_string(SimQueue_gAvailable.load()) + " != " + std::to_string(both);
        return r;
      }
      if (pass) {
        // Target = 2 x available, one more when the clock ran ahead.
        const int32_t target = 2 * SimQueue_gAvailable.load() + (passes++ % 2);
        if (target > 2 * both + 1) {
          r.ok = false;
          r.failure = "target beyond the frames";
          return r;
        }
        for (; loopTick <= target; loopTick++) {
          if (loopTick & 1) continue;
          const int32_t n = loopTick / 2;
          if (n > both || !SimQueue_SlotFilled(0, n) || !SimQueue_SlotFilled(1, n)) {
            r.ok = false;
            r.failure = "frame " + std::to_string(n) + " taken before both players had it";
            return r;
          }
          SimQueue_Take(n);
          r.p0.push_back(current(0));
          r.p1.push_back(current(1));
        }
      }
    }
    if (gLinkLost.load()) {
      r.ok = false;
      r.failure = "link lost";
    }
    return r;
  }
};

TEST_F(Lockstep, TheRunIsTheSameWhateverTheArrivalTiming) {
  const Pattern patterns[] = {
      {"steady", 1, 1, 1, 1, 0, 1, false},
      {"peer in bursts of 8", 2, 1, 8, 8, 0, 3, false},
      {"peer late, then bursts of 15", 3, 5, 15, 15, 40, 2, false},
      {"both late, rare passes", 4, 6, 10, 20, 25, 7, false},
      {"random", 12345, 0, 0, 0, 0, 0, true},
      {"random 2", 987, 0, 0, 0, 0, 0, true},
  };
  // Expected independently: four empty frames, then each side's frames in order.
  std::vector<InputFrame> want0(4, InputFrame{}), want1(4, InputFrame{});
  for (int k = 0; k < kFrames; k++) {
    want0.push_back(localframe(k));
    want1.push_back(remoteframe(k));
  }
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.name);
    LockstepRun r = run(p);
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_GE(r.p0.size(), want0.size());
    for (size_t i = 0; i < want0.size(); i++) {
      ASSERT_TRUE(same(r.p0[i], want0[i])) << "player 0 frame " << i;
      ASSERT_TRUE(same(r.p1[i], want1[i])) << "player 1 frame " << i;
    }
  }
}

}  // namespace
