/*
 * Holds the link flags, the player table and the checkpoint state, and passes sends and barriers
 * on to the functions in PACKET_gLinkHooks. Both paths test gLinkLost first, so a lost link mutes
 * them until PACKET_ResetLink clears the flag; an unset hook makes the call a no-op.
 */
#include "lib/comm/packet.h"

#include <cstddef>

#include "lib/sys/thread.h"

// The table travels as raw bytes, so padding must not shift a field: kind takes byte 0, names 1 to
// 72, a spare byte 73, and count then falls at 74.
static_assert(offsetof(PlayerTable, count) == 74);
static_assert(offsetof(PlayerTable, self) == 76);
static_assert(offsetof(PlayerTable, slotMap) == 78);
static_assert(offsetof(PlayerTable, relay) == 94);

int16_t IsHost = 1;
uint8_t gLinkMode;
uint8_t gLinkRelay;
std::atomic<int16_t> gLinkLost;
std::atomic<int16_t> gLinkAborted;
PlayerTable gPlayers = {0, {}, 0, 1, 0, {0, -1, -1, -1, -1, -1, -1, -1}, 0, 0};
int16_t gHostCheckpoint;
int16_t gPlayerCheckpoint[PACKET_kMaxPlayers];
int16_t gPlayerStatus[PACKET_kMaxPlayers];

PacketLinkHooks PACKET_gLinkHooks;

void PACKET_Send(CommConn* target, const void* data, int32_t length) {
  if (gLinkLost) return;
  if (PACKET_gLinkHooks.send) PACKET_gLinkHooks.send(target, data, length);
}

void PACKET_Checkpoint(int32_t timeout, int32_t id) {
  if (gLinkLost) return;
  if (PACKET_gLinkHooks.checkpoint) PACKET_gLinkHooks.checkpoint(timeout, id);
}

// The hooks, names, checkpoints and player statuses keep their values.
int PACKET_ResetLink(int clearAborted) {
  IsHost = 1;
  gPlayers.count = 1;
  gPlayers.self = 0;
  gLinkLost = 0;
  gLinkMode = 0;
  if (clearAborted) gLinkAborted = 0;
  return clearAborted;
}

int32_t (*PACKET_gLinkPlayerHook)(CommConn* conn) = nullptr;

int32_t PACKET_LinkPlayer(CommConn* conn) { return PACKET_gLinkPlayerHook ? PACKET_gLinkPlayerHook(conn) : -1; }

void NET_InstallHooks() {}

// ---- Race-loop services ---------------------------------------------------

namespace {
// Created on the first call and shared by each later one.
Mutex linklock() {
  static Mutex m = allocmutex();
  return m;
}
}  // namespace

void PACKET_LockLink() { lockmutex(linklock()); }
void PACKET_UnlockLink() { unlockmutex(linklock()); }

void DropDeadPlayers() {}

void NET_DropPlayer(int32_t player) {
  if (player < 0 || player >= PACKET_kMaxPlayers) return;
  gPlayerStatus[player] = 2;
}

void Chat_TypeKey(int32_t, int32_t) {}
void Chat_ClearAll() {}
void Chat_Draw(int32_t) {}

int32_t LinkLost() { return gLinkLost.load() ? 1 : 0; }

int32_t PACKET_LinkPresent() { return PACKET_gLinkHooks.send && PACKET_gLinkHooks.checkpoint ? 1 : 0; }
