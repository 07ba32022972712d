/*
 * Carries numbered frames over a ConnDriver and hands their data to the owner in order. A send
 * buffer moves from freesend to sendq and back once acknowledged; a receive buffer waits in
 * awaiting under the number it is meant for, moves to received when that frame arrives, and is
 * armed with a new number after delivery. The connected field is both life flag and inactivity
 * countdown, with 0 meaning dead. openpacketconnection must succeed first; then processconn runs
 * the timers and resends, recvnotify takes input, and closepacketconnection releases the block.
 */
#include "lib/comm/pktconn.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "lib/sys/crcf.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/window.h"

using namespace PacketFrame;

const ConnProtocol packetprotocol = {0, openpacketconnection, sendpacket, processconn, closepacketconnection};
int32_t packetlayer_timeout = 400;
int32_t packetlayer_capturelevel = 0;

namespace {

constexpr int32_t kHandshake = 1000000000;
std::atomic<uint8_t> g_number{1};

std::atomic_ref<int32_t> connected(CommConn* c) { return std::atomic_ref<int32_t>(c->connected); }

void capture(const PKTCONN* pk, int level, const char* event, const uint32_t* seq = nullptr,
             const void* data = nullptr, int32_t n = 0) {
  if (packetlayer_capturelevel >= level) capturepacket(event, seq, data, n, 0, pk ? pk->number : 0);
}

uintptr_t seqkey(void* node, intptr_t) { return static_cast<PacketBuffer*>(node)->seq; }

// The smallest number at or above r whose low 7 bits are v.
uint32_t extend(uint32_t v, uint32_t r) {
  // With r = 130, v = 5 gives 133, while v = 1 first gives 129, which is below r, and so becomes
  // 257. The result is unambiguous because at most 63 frames are outstanding, fewer than the 128
  // numbers 7 bits can tell apart.
  uint32_t x = (r & ~0x7Fu) | (v & 0x7Fu);
  if (x < r) x += 128;
  return x;
}

int32_t clampexponent(int32_t e) { return e < 2 ? 2 : e > 7 ? 7 : e; }
int32_t bufferstride(uint32_t size) {
  return static_cast<int32_t>((offsetof(PacketBuffer, frame) + kHeader + size + 7) & ~size_t(7));
}
int32_t headsize() { return static_cast<int32_t>((sizeof(PKTCONN) + 7) & ~size_t(7)); }
int32_t blocksize(uint32_t size, int32_t e, const ConnDriver* d) {
  const int32_t n = (1 << e) / 2;
  // n - 1 send buffers, n - 1 receive buffers and one control buffer, then the assembly area. For
  // e = 4, n is 8 and there are 15 buffers.
  return headsize() + (2 * n - 1) * bufferstride(size) + (d->message ? 256 : 512);
}

PKTCONN* stateof(CommConn* c) { return c ? static_cast<PKTCONN*>(c->state) : nullptr; }

uint8_t ackvalue(PKTCONN* pk) {
  // Names the last frame before the lowest number still awaited, so a gap holds it back: with 5
  // missing and 6 received it stays at 4. With nothing awaited, every armed number has arrived and
  // the next one to arm takes the place of the lowest.
  uintptr_t low = getqueueheadkey(&pk->awaiting);
  if (low == ~uintptr_t(0)) low = pk->nextarm;
  return static_cast<uint8_t>((low - 1) & 0x7F);
}

// Sets the acknowledgement and CRC of a frame and reloads the keep-alive:
// every frame sent carries the acknowledgement.
void prepare(PKTCONN* pk, uint8_t* frame) {
  // The acknowledgement goes in before the stamp because the CRC covers it; a resent frame thus
  // carries a current one.
  frame[3] = ackvalue(pk);
  pk->keepalive = pk->conn->keepalive;
  stamp(frame);
}

// Under the send lock. True when the whole frame went out.
bool transmit(PKTCONN* pk, PacketBuffer* b) {
  CommConn* c = pk->conn;
  const int32_t n = kHeader + b->frame[1];
  if (pk->driver->room(c) < n) {
    b->countdown = 1;
    capture(pk, 3, "busy", &b->seq);
    return false;
  }
  const bool resend = b->countdown != -1;
  prepare(pk, b->frame);
  const int32_t w = pk->driver->write(c, b->frame, n);
  if (w != n) {
    b->countdown = 1;
    capture(pk, 1, "write failure", &b->seq);
    return false;
  }
  b->countdown = c->resend;
  capture(pk, 3, resend ? "rsnd" : "sent", &b->seq);
  return true;
}

int sendcontrol(PKTCONN* pk, uint8_t code) {
  lockqueue(&pk->sendq);
  PacketBuffer* b = pk->control;
  b->countdown = 1;
  int r = 0;
  if (pk->driver->room(pk->conn) >= kHeader) {
    b->frame[0] = kStart;
    b->frame[1] = 0;
    b->frame[2] = code;
    prepare(pk, b->frame);
    r = pk->driver->write(pk->conn, b->frame, kHeader) == kHeader ? 1 : 0;
  }
  if (code <= 127) b->countdown = pk->conn->nakdelay;
  unlockqueue(&pk->sendq);
  return r;
}

// Both the timers and a close frame can lead here; connmgr_deactivate lets one caller through, so
// the driver is closed and the owner told once. The block stays allocated, since callers up the
// stack still use it.
void shutdownconn(PKTCONN* pk) {
  CommConn* c = pk->conn;
  if (!connmgr_deactivate(c)) {
    capture(pk, 1, "dup shutdown");
    return;
  }
  capture(pk, 2, "shutdownconn");
  connected(c).store(0);
  pk->driver->close(c);
  capture(pk, 1, "disconnect");
  c->disconnect(c);
  connmgr_toclosed(c);
}

void applyack(PKTCONN* pk, uint8_t a7) {
  lockqueue(&pk->sendq);
  // Cumulative: one acknowledgement frees each frame up to its number. With acked 10 and nextsend
  // 14, a 12 moves acked on, while an old 9 extends to 137, not below nextsend, and is ignored.
  const uint32_t a = extend(a7, pk->acked);
  if (a > pk->acked && a < pk->nextsend) {
    pk->acked = a;
    capture(pk, 3, "ackr", &pk->acked);
  }
  while (pk->sendq.head && static_cast<PacketBuffer*>(pk->sendq.head)->seq <= pk->acked)
    pushqueuehead(&pk->freesend, popqueuehead(&pk->sendq));
  unlockqueue(&pk->sendq);
}

void nakreceived(PKTCONN* pk, uint8_t code) {
  lockqueue(&pk->sendq);
  auto* head = static_cast<PacketBuffer*>(pk->sendq.head);
  if (head) {
    auto* b = static_cast<PacketBuffer*>(findqueuekey(&pk->sendq, extend(code, head->seq)));
    // Zero makes the frame due; the next processconn pass does the resend.
    if (b) b->countdown = 0;
  }
  unlockqueue(&pk->sendq);
  capture(pk, 3, "nakr");
}

// A frame with a good CRC at f (6 + f[1] bytes). True when a data frame
// was queued.
bool goodframe(PKTCONN* pk, const uint8_t* f) {
  CommConn* c = pk->conn;
  // Any good frame renews the countdown, but the loop gives up at 0 so that a dead connection is
  // not revived.
  int32_t cur = connected(c).load();
  while (cur != 0 && !connected(c).compare_exchange_weak(cur, packetlayer_timeout)) {
  }
  pk->framesreceived++;
  if (f[3] <= 127) applyack(pk, f[3]);
  const uint8_t len = f[1];
  // Control frames: a code up to 127 is a NAK for that number. A keep-alive has done its work by
  // now, through the countdown and the acknowledgement above.
  if (len == 0 || f[2] > 127) {
    if (f[2] <= 127)
      nakreceived(pk, f[2]);
    else if (f[2] == kClose) {
      capture(pk, 2, "closeconnmsg");
      shutdownconn(pk);
    }
    return false;
  }
  lockqueue(&pk->sendq);
  // A duplicate lands outside the armed numbers: with 5 expected, a repeated 4 extends to 132, has
  // no buffer in awaiting and is dropped. A number received already but not yet delivered finds
  // none either.
  const uint32_t s = extend(f[2], pk->expected);
  unlockqueue(&pk->sendq);
  auto* b = static_cast<PacketBuffer*>(takequeuekey(&pk->awaiting, s));
  if (!b) {
    capture(pk, 3, "bad#", &s);
    return false;
  }
  std::memcpy(b->frame, f, kHeader + len);
  insertqueuesorted(&pk->received, b);
  pk->gaptested = 0;
  capture(pk, 3, "qdat", &s);
  return true;
}

// Parses one frame from p[0..n); the bytes consumed. *queued is set when a
// data frame was queued.
int32_t parseframe(PKTCONN* pk, const uint8_t* p, int32_t n, bool* queued) {
  // With bytes at hand, returning 0 means an incomplete frame at the very start: more bytes are
  // needed.
  int32_t i = 0;
  if (pk->driver->message) {
    if (n <= 0 || p[0] != kStart) {
      if (n > 0) pk->garbage++;
      return n;
    }
  } else {
    while (i < n && p[i] != kStart) i++;
    if (i == n) {
      if (n > 0) {
        pk->garbage++;
        capture(pk, 4, "grbg");
      }
      return n;
    }
  }
  const int32_t rest = n - i;
  if (rest < kHeader) {
    if (i) pk->garbage++;
    return i;
  }
  const uint8_t len = p[i + 1];
  if (len > pk->packetsize) {
    pk->garbage++;
    capture(pk, 4, "grbg");
    // The start byte was false. The length byte is skipped too, unless it is itself a start byte:
    // in FE FE only the first goes, so the second can open a frame.
    return i + 1 + (len != kStart ? 1 : 0);
  }
  if (rest < kHeader + len) {
    if (i) pk->garbage++;
    return i;
  }
  const uint8_t* f = p + i;
  if (crc(f, kHeader + len) != (uint16_t(f[4]) << 8 | f[5])) {
    pk->garbage++;
    capture(pk, 4, "grbg");
    // A damaged length would mislead, so the search goes on 3 bytes further, not behind the
    // supposed frame; a good frame starting there or later is still found.
    return i + 3;
  }
  if (i) pk->garbage++;
  capture(pk, 3, "recv", nullptr, f, kHeader + len);
  if (goodframe(pk, f)) *queued = true;
  return i + kHeader + len;
}

// A datagram is parsed alone. Stream bytes are appended at fill and parsed until a partial frame
// remains, which moves to the front: with 40 bytes held and 30 used, the last 10 stay for the next
// read.
bool readparse(PKTCONN* pk) {
  CommConn* c = pk->conn;
  bool queued = false;
  if (pk->driver->message) {
    pk->fill = 0;
    int32_t n = pk->driver->read(c, pk->assembly, pk->assemblysize);
    if (n <= 0) return false;
    if (n > pk->assemblysize) n = pk->assemblysize;
    // A datagram cannot grow: a cut frame is as bad as a damaged one.
    if (parseframe(pk, pk->assembly, n, &queued) == 0) pk->garbage++;
    return queued;
  }
  int32_t n = pk->driver->read(c, pk->assembly + pk->fill, pk->assemblysize - pk->fill);
  if (n > pk->assemblysize - pk->fill) n = pk->assemblysize - pk->fill;
  if (n > 0) pk->fill += n;
  int32_t pos = 0;
  while (pos < pk->fill && connected(c).load()) {
    const int32_t used = parseframe(pk, pk->assembly + pos, pk->fill - pos, &queued);
    if (used <= 0) break;
    pos += used;
  }
  // A full buffer that yields nothing cannot grow into a frame.
  if (pos == 0 && pk->fill == pk->assemblysize) pos = pk->fill;
  if (pos) {
    std::memmove(pk->assembly, pk->assembly + pos, pk->fill - pos);
    pk->fill -= pos;
  }
  return queued;
}

// Hands over frames for as long as the head is the expected number. A refused one goes back and is
// offered again on a later receive pass; meanwhile its buffer is not armed anew, which in time
// stops the peer's window.
void deliver(PKTCONN* pk) {
  CommConn* c = pk->conn;
  for (;;) {
    auto* head = static_cast<PacketBuffer*>(pk->received.head);
    if (!head || head->seq != pk->expected) return;
    auto* b = static_cast<PacketBuffer*>(takequeuekey(&pk->received, pk->expected));
    if (!b) return;
    if (!c->receive(c, b->frame + kHeader, b->frame[1])) {
      insertqueuesorted(&pk->received, b);
      capture(pk, 3, "deny", &b->seq);
      return;
    }
    lockqueue(&pk->sendq);
    // The emptied buffer takes the next unarmed number: with 1 to 7 armed, delivering 1 arms it
    // for 8.
    b->seq = pk->nextarm++;
    pk->expected++;
    unlockqueue(&pk->sendq);
    b->countdown = 0;
    insertqueuesorted(&pk->awaiting, b);
  }
}

bool ismainthread() { return isthread(nullptr) != 0; }

void releaseblock(CommConn* c, PKTCONN* pk) {
  freequeue(&pk->freesend);
  freequeue(&pk->sendq);
  freequeue(&pk->awaiting);
  freequeue(&pk->received);
  freemutex(pk->recvlock);
  pk->recvlock = nullptr;
  // A block the caller supplied is left to the caller; the null recvlock then makes recvnotify and
  // closepacketconnection return at once.
  if (pk->owned) {
    freemem(pk);
    c->state = nullptr;
  }
}

}  // namespace

uint16_t PacketFrame::crc(const uint8_t* frame, int32_t length) {
  // Works on a copy so the frame keeps its CRC bytes; a length outside 6 to 262 gives 0.
  uint8_t copy[kHeader + 256];
  if (length < kHeader || length > static_cast<int32_t>(sizeof copy)) return 0;
  std::memcpy(copy, frame, length);
  copy[4] = copy[5] = 0;
  return crc16(copy, length);
}

void PacketFrame::stamp(uint8_t* frame) {
  const uint16_t v = crc(frame, kHeader + frame[1]);
  frame[4] = static_cast<uint8_t>(v >> 8);
  frame[5] = static_cast<uint8_t>(v);
}

int openpacketconnection(CommConn* c, const ConnDriver* d, int32_t size, int32_t e) {
  if (!d) return 0;
  if (size < kHeader) size = kHeader;
  if (size > kMaxData) {
    ABORTMSG("openpacketconnaction - MAXIMUM SUPPORTED PACKET SIZE IS %d.\n", kMaxData);
    return 0;
  }
  if (d->maxframe && size + kHeader > d->maxframe) {
    ABORTMSG("openpacketconnection - PACKETSIZE IS GREATER THAN TRANSPORT LAYER`S MAXIMUM\n");
    return 0;
  }
  if (size < d->mindata) size = d->mindata;
  // A smallest data size above what a frame can carry is the driver's fault.
  if (size > kMaxData) size = kMaxData;
  e = clampexponent(e);
  const int32_t need = blocksize(size, e, d);
  if (!c) return need;
  if (connected(c).load()) {
    ABORTMSG("openpacketconnection - CALLED WITH AN ACTIVE PKTCONN.\n");
    return 0;
  }
  if (!ismainthread()) {
    ABORTMSG("openpacketconnection - MAY ONLY BE CALLED FROM MAIN THREAD.\n");
    return 0;
  }
  if (isdisplaylocked()) {
    ABORTMSG("openpacketconnection - MAY NOT BE CALLED WHILE DDRAW SURFACE IS LOCKED.\n");
    return 0;
  }
  if (!packetlayer_timeout) {
    ABORTMSG("packetlayer_timeout - MUST BE NONZERO\n");
    return 0;
  }

  uint8_t owned = 0;
  // A block set in advance in c->state must hold at least need bytes, as all of them are cleared.
  auto* base = static_cast<uint8_t*>(c->state);
  if (!base) {
    base = static_cast<uint8_t*>(allocmem("PKTBUF", need, defmemflags));
    if (!base) return 0;
    owned = 1;
  }
  auto* pk = reinterpret_cast<PKTCONN*>(base);
  std::memset(base, 0, need);
  c->state = pk;
  connected(c).store(0);
  pk->ownerdisconnect = c->disconnect;
  // Silenced during the handshake, so a failed open is reported by the return value alone.
  c->disconnect = [](CommConn*) {};
  const int32_t n = (1 << e) / 2;
  pk->conn = c;
  pk->driver = d;
  pk->packetsize = static_cast<uint32_t>(size);
  pk->owned = owned;
  pk->number = g_number.fetch_add(1);
  pk->window = n;
  pk->stride = bufferstride(pk->packetsize);
  pk->nextsend = 1;
  pk->acked = 0;
  pk->expected = 1;
  pk->nextarm = 1;
  initqueue(&pk->freesend, nullptr, 0);
  initqueue(&pk->sendq, seqkey, 0);
  initqueue(&pk->awaiting, seqkey, 0);
  initqueue(&pk->received, seqkey, 0);
  pk->recvlock = allocmutex();
  uint8_t* bufs = base + headsize();
  auto buffer = [&](int32_t i) { return reinterpret_cast<PacketBuffer*>(bufs + i * pk->stride); };
  for (int32_t i = 0; i < n - 1; i++) pushqueuehead(&pk->freesend, buffer(i));
  for (int32_t i = 0; i < n - 1; i++) {
    PacketBuffer* b = buffer(n - 1 + i);
    b->seq = pk->nextarm++;
    insertqueuesorted(&pk->awaiting, b);
  }
  pk->control = buffer(2 * n - 2);
  pk->assembly = bufs + (2 * n - 1) * pk->stride;
  pk->assemblysize = d->message ? 256 : 512;
  pk->keepalive = c->keepalive;
  capture(pk, 1, "OpenPktConn");

  if (!d->open(c, recvnotify)) {
    capture(pk, 3, "connect failed");
    c->disconnect = pk->ownerdisconnect;
    releaseblock(c, pk);
    capture(nullptr, 1, "OpenPktConn Failed");
    return 0;
  }
  // Set before activation, because processconn shuts down a connection whose countdown is 0.
  connected(c).store(kHandshake);
  connmgr_activate(c);

  bool aborted = false;
  for (;;) {
    if (!connected(c).load() || pk->framesreceived) break;
    if (packetlayer_wait(1) < 0 || c->abort(c)) {
      aborted = true;
      break;
    }
    int32_t cur = connected(c).load();
    while (cur != 0 && !connected(c).compare_exchange_weak(cur, kHandshake)) {
    }
  }

  if (!aborted) {
    // Swaps the handshake countdown for the normal one; cur ends as 0 only if the connection has
    // died.
    int32_t cur = connected(c).load();
    while (cur != 0 && !connected(c).compare_exchange_weak(cur, packetlayer_timeout)) {
    }
    if (cur != 0) {
      c->disconnect = pk->ownerdisconnect;
      capture(pk, 1, "OpenPktConn Success");
      return 1;
    }
  }
  // Failed: a death has already closed the driver (shutdown); an abort
  // closes it here.
  if (connmgr_deactivate(c)) {
    capture(pk, 2, aborted ? "conn aborted" : "conn inactive");
    connected(c).store(0);
    d->close(c);
  } else {
    capture(pk, 2, "conn inactive");
  }
  connmgr_leaveclosed(c);
  c->disconnect = pk->ownerdisconnect;
  capture(pk, 1, "OpenPktConn Failed");
  releaseblock(c, pk);
  return 0;
}

int sendpacket(CommConn* c, const void* data, int32_t size) {
  PKTCONN* pk = stateof(c);
  if (!pk || !connected(c).load()) return 0;
  if (size > static_cast<int32_t>(pk->packetsize)) {
    ABORTMSG("sendpacket - TOO MUCH DATA TO FIT INTO ONE PACKET.\n");
    return 0;
  }
  // A frame of length 0 is a control frame: an empty packet would be read
  // as a NAK by the peer.
  if (size <= 0 || !data) return 0;
  auto* b = static_cast<PacketBuffer*>(popqueuehead(&pk->freesend));
  if (!b) {
    capture(pk, 2, "nobuffers");
    return 0;
  }
  lockqueue(&pk->sendq);
  b->seq = pk->nextsend++;
  b->countdown = -1;
  b->frame[0] = kStart;
  b->frame[1] = static_cast<uint8_t>(size);
  b->frame[2] = static_cast<uint8_t>(b->seq & 0x7F);
  std::memcpy(b->frame + kHeader, data, size);
  // The result can be ignored: a failed write leaves a countdown of 1 and processconn tries again.
  transmit(pk, b);
  insertqueuesorted(&pk->sendq, b);
  const bool wrapped = pk->nextsend == 0;
  unlockqueue(&pk->sendq);
  if (wrapped) ABORTMSG("sendpacket - SORRY, TOO MANY PACKETS HAVE BEEN SENT DURING THIS CONNECTION. (WOW)\n");
  return 1;
}

int processconn(CommConn* c) {
  PKTCONN* pk = stateof(c);
  if (!pk) return 1;
  capture(pk, 5, "processconn");
  int32_t cur = connected(c).load();
  while (cur > 0 && !connected(c).compare_exchange_weak(cur, cur - 1)) {
  }
  // Only the call that takes the countdown from 1 to 0 sees a 1 here. The owner's timeout may
  // grant more ticks; 0 or less lets the shutdown below follow.
  if (cur == 1) {
    capture(pk, 3, "conntimeout");
    const int32_t next = c->timeout(c);
    int32_t zero = 0;
    connected(c).compare_exchange_strong(zero, next < 0 ? 0 : next);
  }
  if (!connected(c).load() || !pk->driver->process(c)) {
    shutdownconn(pk);
    return 1;
  }
  // The driver's process may have delivered a close frame.
  if (!connected(c).load()) return 1;
  lockqueue(&pk->sendq);
  // Stops at the first countdown still running, so later frames wait for older ones: 3, 3 becomes
  // 2, 3, then 1, 3, then 0, 2.
  for (auto* b = static_cast<PacketBuffer*>(pk->sendq.head); b; b = static_cast<PacketBuffer*>(b->link)) {
    if (b->countdown <= 0) continue;
    if (--b->countdown > 0) break;
  }
  for (auto* b = static_cast<PacketBuffer*>(pk->sendq.head); b; b = static_cast<PacketBuffer*>(b->link)) {
    if (b->countdown > 0) continue;
    if (!transmit(pk, b)) break;
  }
  // A frame sent above has just reloaded keepalive, so the keep-alive goes out only after a silent
  // spell.
  const int32_t before = pk->keepalive--;
  unlockqueue(&pk->sendq);
  if (before <= 0) sendcontrol(pk, kKeepAlive);
  return 1;
}

void recvnotify(CommConn* c) {
  PKTCONN* pk = stateof(c);
  if (!pk || !pk->recvlock) return;
  lockmutex(pk->recvlock);
  capture(pk, 5, "recvnotify");
  pk->garbage = 0;
  bool gap = false;
  if (connected(c).load()) {
    bool queued;
    do {
      queued = false;
      if (pk->driver->available(c) > 0) queued = readparse(pk);
      deliver(pk);
      // A head other than the expected number after delivery shows a gap; a refused head does not
      // count. The flag limits the test to once per queued data frame.
      if (queued && !pk->gaptested) {
        pk->gaptested = 1;
        auto* head = static_cast<PacketBuffer*>(pk->received.head);
        if (head && head->seq != pk->expected) gap = true;
      }
    } while (queued && connected(c).load());
    if ((pk->garbage || gap) && connected(c).load()) {
      // Damage or a gap asks for the lowest awaited number: with 5 missing and 6 received, the NAK
      // names 5.
      auto* b = static_cast<PacketBuffer*>(pk->awaiting.head);
      if (b) {
        const int32_t before = b->countdown--;
        if (before <= 0) {
          b->countdown = 0;
          sendcontrol(pk, static_cast<uint8_t>(b->seq & 0x7F));
          capture(pk, 3, "NAKt", &b->seq);
        }
      }
    }
  }
  unlockmutex(pk->recvlock);
}

int closepacketconnection(CommConn* c) {
  PKTCONN* pk = stateof(c);
  if (!pk || !pk->recvlock) return 0;
  capture(pk, 1, "ClosePktConn");
  if (connmgr_deactivate(c)) {
    // Clearing the countdown first turns away new sendpacket calls, then the close frame gets up
    // to 4 tries. The owner's disconnect is not called on this path.
    if (connected(c).exchange(0)) {
      for (int i = 0; i < 4 && pk->driver->process(c); i++) {
        if (sendcontrol(pk, kClose)) break;
        packetlayer_wait(1);
      }
      packetlayer_wait(3);
      pk->driver->close(c);
    }
    connmgr_toclosed(c);
  } else if (connected(c).load()) {
    monoprintf("closepacketconnection - DID NOT FIND ACTIVE PKTCONN IN CONN LIST.\n");
  }
  if (!connmgr_leaveclosed(c)) return 0;
  capture(pk, 2, "connclosed");
  releaseblock(c, pk);
  return 1;
}
