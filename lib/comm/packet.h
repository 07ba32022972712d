// The race link as the game flow sees it: link state flags, the player
// table, sending and the checkpoints (barriers). This is the stand-alone
// link: no connection exists, sends go nowhere and checkpoints return at
// once. A link transport can be plugged in through PACKET_gLinkHooks (the
// tests use an in-memory one).
#pragma once

#include <atomic>
#include <cstdint>

struct CommConn;

// The player table, sent by the host as packet kind 0 (96 bytes).
struct PlayerTable {
  uint8_t kind;
  char names[8][9];  // by player number; 0 is the host
  uint8_t unused0;
  int16_t count;
  int16_t self;      // the receiving machine's own player number
  int16_t slotMap[8];
  uint8_t relay;
  uint8_t unused1;
};
static_assert(sizeof(PlayerTable) == 96);

constexpr int32_t PACKET_kMaxPlayers = 8;

extern int16_t IsHost;         // 1 on the host (and without a link)
extern uint8_t gLinkMode;      // 0 none, 1 modem, 2 serial cable, 3 network
extern uint8_t gLinkRelay;     // 1: network race relayed through the host
extern std::atomic<int16_t> gLinkLost;
extern std::atomic<int16_t> gLinkAborted;
extern PlayerTable gPlayers;
extern int16_t gHostCheckpoint;
extern int16_t gPlayerCheckpoint[PACKET_kMaxPlayers];
extern int16_t gPlayerStatus[PACKET_kMaxPlayers];  // 0 active, 1 released, 2 dropped

// 1 once the race link is lost (gLinkLost).
int32_t LinkLost();

// A plugged-in link: each non-null entry replaces the stand-alone body.
struct PacketLinkHooks {
  void (*send)(CommConn* target, const void* data, int32_t length);
  void (*checkpoint)(int32_t timeout, int32_t id);
};
extern PacketLinkHooks PACKET_gLinkHooks;
// 1 when a race link is open to send over (a transport's hooks are in).
int32_t PACKET_LinkPresent();

// One race-link packet to the target, or to all when null. Nothing is sent
// once the link is lost.
void PACKET_Send(CommConn* target, const void* data, int32_t length);
// Barrier with time-out in 128 Hz ticks (0 none); returns at once without
// a link or once the link is lost.
void PACKET_Checkpoint(int32_t timeout, int32_t id);
// Stand-alone defaults: host, one player (number 0), link not lost;
// gLinkAborted is cleared too when asked. Returns its argument.
int PACKET_ResetLink(int clearAborted);
// Player number of a connection, -1 if none.
int32_t PACKET_LinkPlayer(CommConn* conn);
// Start-up: installs the platform library's network hooks (none for the
// stand-alone link).
void NET_InstallHooks();

// ---- Race-loop services (pause protocol, chat, dropped players) -----------
// Stand-alone bodies until the race link and chat are built.

// A plugged-in link's player numbers of its connections (PACKET_LinkPlayer
// asks it when set).
extern int32_t (*PACKET_gLinkPlayerHook)(CommConn* conn);
// gLinkLock: guards gHostCheckpoint and gPlayerCheckpoint (recursive).
void PACKET_LockLink();
void PACKET_UnlockLink();
// Host of a network race: closes the links of players marked dead; called
// every race-loop pass. Nothing to close without a link.
void DropDeadPlayers();
// Drops a player of a relayed network race (0..7; others are ignored):
// marks the player dropped in gPlayerStatus.
void NET_DropPlayer(int32_t player);
// Applies a typed key to the local chat line (and sends it when send is
// set); clears every chat line. No chat exists without a link.
void Chat_TypeKey(int32_t key, int32_t send);
void Chat_ClearAll();
// Writes the chat lines into the pause menu's chat area (paused 1).
void Chat_Draw(int32_t paused);
