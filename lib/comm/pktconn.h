// Packet layer: turns a byte-stream or datagram driver into an ordered,
// acknowledged, checksummed packet link with a sliding window.
//
// PacketFrame on the wire:
//   0 0xFE | 1 data length L (0..250) | 2 sequence & 0x7F, or the control
//   code when L = 0 | 3 acknowledgement (7 bits; above 127 none) |
//   4 CRC high | 5 CRC low | 6.. L data bytes
// The CRC is crc16 over the 6 + L bytes with bytes 4 and 5 zero.
#pragma once

#include <cstdint>

#include "lib/comm/connmgr.h"
#include "lib/sys/queue.h"

namespace PacketFrame {
constexpr uint8_t kStart = 0xFE;
constexpr int32_t kHeader = 6;
constexpr int32_t kMaxData = 250;
constexpr uint8_t kKeepAlive = 251;
constexpr uint8_t kClose = 255;
// Writes the CRC into bytes 4 and 5 of a frame of 6 + data length bytes.
void stamp(uint8_t* frame);
// The CRC the frame should carry (its bytes 4 and 5 read as zero).
uint16_t crc(const uint8_t* frame, int32_t length);
}  // namespace PacketFrame

// One frame buffer; the frame follows the header.
struct PacketBuffer {
  void* link;
  uint32_t seq;
  int32_t countdown;  // send: -1 unsent, then ticks to the resend; receive: NAK countdown
  uint8_t frame[PacketFrame::kHeader];
};

// The state of one packet connection, one block ("PKTBUF") with its buffers.
struct PKTCONN {
  CommConn* conn;
  const ConnDriver* driver;
  uint32_t packetsize;
  uint8_t owned;
  uint8_t number;
  uint8_t gaptested;
  uint32_t framesreceived;
  PacketBuffer* control;
  uint8_t* assembly;
  int32_t assemblysize;
  int32_t fill;
  uint32_t garbage;
  int32_t keepalive;
  uint32_t nextsend;
  uint32_t acked;
  Queue freesend;
  Queue sendq;  // by sequence; its lock also serialises writes and guards the counters
  uint32_t expected;
  uint32_t nextarm;
  Queue awaiting;  // by sequence
  Queue received;  // by sequence
  // Ours: the receive pass may be entered from the poll and a driver thread.
  Mutex recvlock;
  ConnDisconnectFn ownerdisconnect;  // kept aside during the handshake
  int32_t window;                    // n: n-1 send and n-1 receive buffers
  int32_t stride;                    // bytes per frame buffer
};

extern const ConnProtocol packetprotocol;
// Inactivity time-out in ticks (network play raises it); must be nonzero.
extern int32_t packetlayer_timeout;
// Debug capture level of the layer (0 off).
extern int32_t packetlayer_capturelevel;

// With a null connection: the bytes the state block needs.
int openpacketconnection(CommConn* conn, const ConnDriver* driver, int32_t packetsize, int32_t exponent);
int sendpacket(CommConn* conn, const void* data, int32_t size);
int processconn(CommConn* conn);
int closepacketconnection(CommConn* conn);
void recvnotify(CommConn* conn);
