// Connection manager: every two-machine link is a CommConn opened with a
// protocol (the packet layer, or a stream protocol) over a driver. The
// manager keeps the active and closed lists and polls the active
// connections once per timer tick on the secondary timer thread.
#pragma once

#include <cstdint>

struct CommConn;
struct ConnDriver;

using ConnAbortFn = int (*)(CommConn* conn);
using ConnDisconnectFn = void (*)(CommConn* conn);
using ConnTimeoutFn = int (*)(CommConn* conn);
// Nonzero accepts the packet; 0 refuses it (it is offered again later).
using ConnReceiveFn = int (*)(CommConn* conn, const void* data, int32_t length);
// Handed to a driver's open: call it whenever received bytes may be waiting.
using ConnNotifyFn = void (*)(CommConn* conn);

// One connection, laid out and owned by its user; the manager only links it
// into its lists. Zero it before the first open.
struct CommConn {
  void* link;
  // 0 not connected; 1,000,000,000 during the opening handshake; once open
  // the inactivity countdown in ticks. Read and written on several threads.
  int32_t connected;
  uint32_t flags;  // the opener's (3 serial, 6 telephony, 0 datagrams)
  const struct ConnProtocol* protocol;
  // The protocol's state; may be preset to a buffer of the caller's own,
  // which the layer then uses and never frees.
  void* state;
  ConnAbortFn abort;
  ConnDisconnectFn disconnect;
  ConnTimeoutFn timeout;
  ConnReceiveFn receive;
  int32_t keepalive;  // ticks (0 at open: 2)
  int32_t nakdelay;   // ticks (0 at open: 4)
  int32_t resend;     // ticks (0 at open: 6)
  alignas(8) uint8_t driver[32];  // the driver's and owner's
};

struct ConnProtocol {
  int32_t kind;  // 0 packet layer, 1 stream
  int (*open)(CommConn* conn, const ConnDriver* driver, int32_t a, int32_t b);
  int (*send)(CommConn* conn, const void* data, int32_t length);
  int (*process)(CommConn* conn);  // null: not polled
  int (*close)(CommConn* conn);
};

// The byte-stream or datagram device under the packet layer.
struct ConnDriver {
  int (*open)(CommConn* conn, ConnNotifyFn notify);
  void (*close)(CommConn* conn);
  int (*process)(CommConn* conn);  // nonzero while the link is up
  int (*room)(CommConn* conn);
  int (*available)(CommConn* conn);
  int (*read)(CommConn* conn, void* buffer, int32_t max);
  int (*write)(CommConn* conn, const void* data, int32_t n);
  uint16_t maxframe;  // largest frame, 0 = no limit
  uint8_t mindata;    // packet size is raised to at least this
  uint8_t message;    // 1: each read returns one whole datagram
};

// Opens the connection with the protocol (for the packet layer a = packet
// size, b = window exponent); the protocol's result. A connection shut down
// but not yet closed is closed first.
int openconn(CommConn* conn, const ConnProtocol* protocol, const ConnDriver* driver, int32_t a, int32_t b);
// The protocol's send; 0 when conn is null or not connected.
int writeconn(CommConn* conn, const void* data, int32_t length);
// The protocol's close when the connection has a state; 0 otherwise.
// Callbacks must not close their own connection.
int closeconn(CommConn* conn);
// Once: the two lists and the exit handler that closes everything.
void initpacketlayer();
// Closes every connection on both lists (nothing when never started).
void restorepacketlayer();
// The poll routine: the protocol's process for each active connection.
// Registered with the secondary timer while a polled connection is open.
void pollconnections(int32_t arg);

// Waits the protocols use on the main thread (handshake, close): n ticks
// running system tasks, a negative result asks to abort. waittasks unless
// replaced (tests drive time through it).
extern int (*packetlayer_wait)(int32_t ticks);

// ---- For the protocols -----------------------------------------------------

// The connection goes to the head of the active list (the poll runs it).
void connmgr_activate(CommConn* conn);
// Takes the connection off the active list; 1 when it was there. Returns
// only once no poll on another thread is still inside it.
int connmgr_deactivate(CommConn* conn);
int connmgr_isactive(CommConn* conn);
void connmgr_toclosed(CommConn* conn);
// Takes it off the closed list; 1 when it was there.
int connmgr_leaveclosed(CommConn* conn);
