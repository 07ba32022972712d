/*
 * Exercises the packet layer over in-memory drivers: framing, acknowledgement, resending, opening,
 * time-out and closing. Time moves only when a test calls tick or when the layer waits through
 * testwait, and both poll the connections, so runs are repeatable. Callbacks receive just a
 * connection, which is looked up in g_sides to find the Side that records what happened. Tests use
 * either two joined ends or one end fed with hand-built frames. Globals tie the hooks to the
 * fixture, so a test that replaces a Side must run SetUp again before opening.
 */
#include "lib/comm/pktconn.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lib/sys/crcf.h"
#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "lib/sys/timer.h"
#include "tests/comm/memlink.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frame built here, its CRC from the system library's crc16.
Bytes frame(uint8_t b2, uint8_t ack, const std::string& data = "") {
  Bytes f(6 + data.size());
  f[0] = 0xFE;
  f[1] = static_cast<uint8_t>(data.size());
  f[2] = b2;
  f[3] = ack;
  for (size_t i = 0; i < data.size(); i++) f[6 + i] = static_cast<uint8_t>(data[i]);
  const uint16_t c = crc16(f.data(), f.size());
  f[4] = static_cast<uint8_t>(c >> 8);
  f[5] = static_cast<uint8_t>(c);
  return f;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One end of a link with its recorded callbacks. The connection holds a raw pointer to the memory
// end and is found by address, so a Side must stay in place while it is in use; assigning a new
// Side wipes the callbacks and that pointer.
struct Side {
  CommConn conn{};
  MemEnd end;
  std::vector<std::string> got;
  int offers = 0, refuse = 0, disconnects = 0, timeouts = 0, aborts = 0;
  // The count of asks starts at 1, so the default of -1 never matches and the open is never
  // aborted.
  int abortafter = -1;                // the abort callback says yes on this ask
  std::vector<int32_t> timeoutresults;  // successive time-out results (then 0)
};

Side* g_sides[2];
int32_t g_tick;
int g_waitresult;
Bytes g_inject;  // pushed into side 0 once during a wait
std::vector<std::string> g_aborts;

Side* sideof(CommConn* c) {
  for (Side* s : g_sides)
    if (s && &s->conn == c) return s;
  return nullptr;
}
// Returning 0 refuses the packet, and the layer offers it again later. Offers counts refusals too,
// so offers minus got tells how often a packet was turned away.
int onreceive(CommConn* c, const void* d, int32_t n) {
  Side* s = sideof(c);
  s->offers++;
  if (s->refuse > 0) {
    s->refuse--;
    return 0;
  }
  s->got.emplace_back(static_cast<const char*>(d), n);
  return 1;
}
void ondisconnect(CommConn* c) { sideof(c)->disconnects++; }
// A nonzero result grants that many more ticks; 0, also given once the list is used up, lets the
// connection die.
int ontimeout(CommConn* c) {
  Side* s = sideof(c);
  const int32_t r = s->timeouts < static_cast<int>(s->timeoutresults.size()) ? s->timeoutresults[s->timeouts] : 0;
  s->timeouts++;
  return r;
}
int onabort(CommConn* c) {
  Side* s = sideof(c);
  return ++s->aborts == s->abortafter ? 1 : 0;
}

// The tick advances before polling, so writes made during the poll are stamped with the new tick.
void tick() {
  g_tick++;
  pollconnections(0);
}
// Takes the place of the layer's wait, so an open that blocks for its peer still makes time pass.
// The injected bytes go in before the first tick and only once. The return value is passed on to
// the layer, where -1 makes an open give up.
int testwait(int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    if (!g_inject.empty() && g_sides[0]) {
      g_sides[0]->end.in.push_back(g_inject);
      g_inject.clear();
    }
    tick();
  }
  return g_waitresult;
}
int recordabort(const char* text) {
  g_aborts.emplace_back(text);
  return 0;  // cancelled: the call must go on soundly
}

class PacketLink : public ::testing::Test {
 protected:
  // Also called in the middle of tests, after a Side has been replaced, to put back the callbacks,
  // driver pointers and peers and to reset the tick, the hooks and the time-out.
  void SetUp() override {
    // The static makes the memory manager start once per process; later calls only check the
    // stored result.
    static const bool mem = initmemmanlimit(1000, 4 << 20) != 0;
    ASSERT_TRUE(mem);
    for (Side* s : {&a, &b}) {
      s->conn.receive = onreceive;
      s->conn.disconnect = ondisconnect;
      s->conn.timeout = ontimeout;
      s->conn.abort = onabort;
      s->end.clock = &g_tick;
      attach(&s->conn, &s->end);
    }
    a.end.peer = &b.end;
    b.end.peer = &a.end;
    g_sides[0] = &a;
    g_sides[1] = &b;
    g_tick = 0;
    g_waitresult = 0;
    g_inject.clear();
    g_aborts.clear();
    packetlayer_wait = testwait;
    abortcancelhook = recordabort;
    packetlayer_timeout = 400;
  }
  void TearDown() override {
    // Comes before the sides are unregistered, so a callback reached from here would still find
    // its Side.
    restorepacketlayer();
    packetlayer_wait = waittasks;
    abortcancelhook = nullptr;
    g_sides[0] = g_sides[1] = nullptr;
    packetlayer_timeout = 400;
  }
  int open(Side& s, const ConnDriver& d, int32_t size = 64, int32_t e = 3) {
    return openconn(&s.conn, &packetprotocol, &d, size, e);
  }
  // Side a opens against a peer heard once (a raw keep-alive), then b.
  void openpair(const ConnDriver& d, int32_t size = 64, int32_t e = 3) {
    g_inject = frame(251, 0);
    ASSERT_EQ(open(a, d, size, e), 1);
    ASSERT_EQ(open(b, d, size, e), 1);
  }
  // Only a, opened against raw frames that the test writes.
  void openraw(const ConnDriver& d, int32_t size = 64, int32_t e = 3) {
    a.end.peer = nullptr;
    g_inject = frame(251, 0);
    ASSERT_EQ(open(a, d, size, e), 1);
  }
  // Valid only between open and close: for a buffer the layer allocated itself, closing sets the
  // pointer to null.
  PKTCONN* state(Side& s) { return static_cast<PKTCONN*>(s.conn.state); }
  Side a, b;
};

TEST(PacketFrameTest, KeepAliveGoldenBytes) {
  // The CRC bytes start as 11 22 to show that stamp ignores what was there; the result must equal
  // that of a frame whose CRC bytes began as zero.
  uint8_t f[6] = {0xFE, 0x00, 0xFB, 0x00, 0x11, 0x22};
  PacketFrame::stamp(f);
  EXPECT_EQ(f[4], 0xE4);
  EXPECT_EQ(f[5], 0xD7);
  EXPECT_EQ(frame(251, 0), (Bytes{0xFE, 0x00, 0xFB, 0x00, 0xE4, 0xD7}));
}

// Raw bytes into an open connection (packet size 64, window 4): what gets
// delivered, and whether a NAK went out.
TEST_F(PacketLink, ReceiverTable) {
  const Bytes big = [] {
    Bytes f = frame(1, 0x80, std::string(65, 'x'));  // one byte above the packet size
    return f;
  }();
  Bytes bad = frame(1, 0x80, "hello");
  // Byte 8 is the third data byte, so the header stays plausible and only the CRC reveals the
  // damage.
  bad[8] ^= 1;
  const Bytes cutwhole = frame(1, 0x80, "cut!");
  // Only four header bytes remain, announcing four data bytes. The receiver therefore takes six
  // bytes of the following frame as CRC and data, fails the check, and must search again from
  // inside what it took, or "hello" would be lost.
  const Bytes cut(cutwhole.begin(), cutwhole.begin() + 4);
  const Bytes hello = frame(1, 0x80, "hello");
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;  // each a separate read
    std::vector<std::string> want;
    bool nak;
  } cases[] = {
      {"plain", {frame(1, 0x80, "hello")}, {"hello"}, false},
      {"noise first", {cat({{1, 2, 3}, frame(1, 0x80, "hello")})}, {"hello"}, true},
      {"crc error", {cat({bad, frame(1, 0x80, "hello")})}, {"hello"}, true},
      {"cut frame resyncs inside it", {cat({cut, frame(1, 0x80, "hello")})}, {"hello"}, true},
      {"split over reads", {Bytes(hello.begin(), hello.begin() + 7), Bytes(hello.begin() + 7, hello.end())},
       {"hello"}, false},
      {"too long", {cat({big, frame(1, 0x80, "ok")})}, {"ok"}, true},
      {"length byte FE", {cat({{0xFE, 0xFE}, frame(1, 0x80, "ok")})}, {"ok"}, true},
      {"duplicate", {cat({frame(1, 0x80, "a"), frame(1, 0x80, "a"), frame(2, 0x80, "b")})}, {"a", "b"}, false},
      {"out of order in one read", {cat({frame(2, 0x80, "b"), frame(1, 0x80, "a")})}, {"a", "b"}, false},
      {"gap across reads", {frame(2, 0x80, "b"), frame(1, 0x80, "a")}, {"a", "b"}, true},
      {"beyond window", {frame(4, 0x80, "far")}, {}, false},
      {"sequence above 127 is control", {frame(0xC1, 0x80, "ctl")}, {}, false},
      {"only noise", {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, {}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    openraw(kMemStream);
    ASSERT_EQ(state(a)->packetsize, 64u);
    // Removes the frames written while opening, so that the search below sees only reactions to
    // this case.
    a.end.sent.clear();
    for (auto& ch : c.chunks) {
      a.end.in.push_back(ch);
      // Notifying after each chunk keeps the reads apart; the stream driver would otherwise hand
      // over queued chunks as one.
      recvnotify(&a.conn);
    }
    EXPECT_EQ(a.got, c.want);
    bool nak = false;
    // A NAK is a frame without data whose third byte is a sequence number, up to 127; keep-alives
    // carry 251 there and do not count.
    for (auto& f : a.end.sent)
      if (f.size() == 6 && f[1] == 0 && f[2] <= 127) nak = true;
    EXPECT_EQ(nak, c.nak);
    EXPECT_EQ(closeconn(&a.conn), 1);
    a = Side{};
    SetUp();
  }
}

TEST_F(PacketLink, DatagramsBadAndShortAreRefused) {
  openraw(kMemDgram, 100);
  EXPECT_EQ(state(a)->packetsize, 176u);  // raised to the driver's smallest data size
  Bytes longer = frame(1, 0x80, "one");
  longer.resize(300, 0xFE);  // trailing bytes past the frame are ignored
  Bytes shortf = frame(2, 0x80, "two");
  shortf.pop_back();
  // The driver reports one more than the size, so even the empty datagram counts as available.
  // Sequence 2 comes first one byte short and is not delivered, and the complete copy must still
  // be accepted afterwards.
  const std::vector<Bytes> in = {{}, {0x01, 0xFE}, longer, shortf, frame(2, 0x80, "two"), {0xFE}};
  for (auto& d : in) {
    a.end.in.push_back(d);
    recvnotify(&a.conn);
  }
  EXPECT_EQ(a.got, (std::vector<std::string>{"one", "two"}));
}

// Both directions through faults; every packet arrives once, in order, intact.
TEST_F(PacketLink, DeliversInOrderThroughFaults) {
  struct Case {
    const char* name;
    bool dgram;
    int32_t exponent;
    int drop, corrupt, dup, swap;
  } cases[] = {
      {"stream clean", false, 3, 0, 0, 0, 0},        {"stream lossy", false, 3, 3, 5, 4, 7},
      {"stream wide window", false, 7, 4, 6, 5, 3},  {"datagram lossy", true, 4, 3, 5, 4, 7},
      {"datagram heavy loss", true, 2, 2, 3, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    openpair(c.dgram ? kMemDgram : kMemStream, 120, c.exponent);
    // Faults begin only now, so the opening itself runs over a clean link.
    for (Side* s : {&a, &b}) {
      s->end.drop = c.drop;
      s->end.corrupt = c.corrupt;
      s->end.dup = c.dup;
      s->end.swap = c.swap;
    }
    std::vector<std::string> want[2];
    int next[2] = {0, 0};
    const int kCount = 200;
    // The bound on ticks turns a stalled link into a failed comparison instead of an endless loop.
    for (int t = 0; t < 20000 && (a.got.size() < kCount || b.got.size() < kCount); t++) {
      for (int k = 0; k < 2; k++) {
        Side& s = k ? b : a;
        while (next[k] < kCount) {
          std::string p = std::to_string(k) + ":" + std::to_string(next[k]) + std::string(next[k] % 100, 'a' + k);
          // A refused write means the send window is full; the same number is tried again after
          // the next tick has brought acknowledgements.
          if (!writeconn(&s.conn, p.data(), static_cast<int32_t>(p.size()))) break;
          want[k].push_back(p);
          next[k]++;
        }
      }
      tick();
    }
    EXPECT_EQ(b.got, want[0]);
    EXPECT_EQ(a.got, want[1]);
    EXPECT_NE(a.conn.connected, 0);
    EXPECT_NE(b.conn.connected, 0);
    EXPECT_EQ(a.disconnects + b.disconnects, 0);
    restorepacketlayer();
    a = Side{};
    b = Side{};
    SetUp();
  }
}

TEST_F(PacketLink, WindowOf63AndAcknowledgementsFreeBuffers) {
  // Exponent 7 gives a window of 64, of which one place stays free, so 63 packets may be
  // unacknowledged. Acknowledging 5 frees five buffers, and the next packets are 64 to 68.
  openraw(kMemStream, 64, 7);
  int sent = 0;
  while (sent < 100 && sendpacket(&a.conn, "p", 1)) sent++;
  EXPECT_EQ(sent, 63);
  a.end.in.push_back(frame(251, 5));  // the peer acknowledges 1..5
  recvnotify(&a.conn);
  sent = 0;
  while (sent < 100 && sendpacket(&a.conn, "p", 1)) sent++;
  EXPECT_EQ(sent, 5);
  // Sequences 1..68 went out, 68 carrying 7-bit number 68.
  EXPECT_EQ(a.end.sent.back()[2], 68);
}

TEST_F(PacketLink, NakResendsAtNextPoll) {
  openraw(kMemStream);
  ASSERT_EQ(sendpacket(&a.conn, "one", 3), 1);
  ASSERT_EQ(sendpacket(&a.conn, "two", 3), 1);
  a.end.sent.clear();
  a.end.in.push_back(frame(2, 0x80));  // NAK for sequence 2
  tick();
  ASSERT_FALSE(a.end.sent.empty());
  // Six header bytes and three of data: the first write of the tick is packet 2 itself, not a
  // keep-alive and not packet 1.
  EXPECT_EQ(a.end.sent[0].size(), 9u);
  EXPECT_EQ(a.end.sent[0][2], 2);
}

TEST_F(PacketLink, RefusedPacketIsOfferedAgainAndStaysAcknowledged) {
  openpair(kMemStream);
  // Acknowledgement follows arrival, not acceptance: the sender sees both packets acknowledged
  // although p1 was refused three times. While p1 is refused, p2 is held back, so order is kept
  // and the offers add up to 3 + 2 = 5.
  b.refuse = 3;
  ASSERT_EQ(writeconn(&a.conn, "p1", 2), 1);
  ASSERT_EQ(writeconn(&a.conn, "p2", 2), 1);
  tick();
  EXPECT_TRUE(b.got.empty());
  EXPECT_GE(b.offers, 1);
  for (int i = 0; i < 20; i++) tick();
  EXPECT_EQ(b.got, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(b.offers, 5);  // three refusals of p1, then p1 and p2
  EXPECT_EQ(state(a)->acked, 2u);

  b.refuse = 1000;  // refused for good: still acknowledged, never redelivered twice
  ASSERT_EQ(writeconn(&a.conn, "p3", 2), 1);
  for (int i = 0; i < 20; i++) tick();
  EXPECT_EQ(state(a)->acked, 3u);
  EXPECT_EQ(b.got.size(), 2u);
}

TEST_F(PacketLink, KeepAlivesEveryThirdTickWhenIdle) {
  openpair(kMemStream);
  a.end.sent.clear();
  a.end.sentat.clear();
  for (int i = 0; i < 30; i++) tick();
  // Thirty ticks at one frame in three make about ten. The first frame has no recorded
  // predecessor, so spacing is checked from the second on.
  ASSERT_GE(a.end.sent.size(), 9u);
  for (size_t i = 0; i < a.end.sent.size(); i++) {
    const Bytes& f = a.end.sent[i];
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(f[2], 251);
    if (i) {
      EXPECT_EQ(a.end.sentat[i] - a.end.sentat[i - 1], 3);
    }
  }
}

// When the countdown reaches zero the callback may extend it. With results 10 and 5, the
// connection lasts 50 + 10 + 5 = 65 ticks and asks three times, the third answer being 0.
TEST_F(PacketLink, InactivityCallsTimeOutThenDisconnectOnce) {
  struct Case {
    std::vector<int32_t> results;
    int32_t ticksToDeath;
    int timeouts;
  } cases[] = {{{}, 50, 1}, {{10}, 60, 2}, {{10, 5}, 65, 3}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.ticksToDeath);
    // Set before opening, because SetUp puts 400 back at the end of each case.
    packetlayer_timeout = 50;
    openpair(kMemStream);
    a.timeoutresults = c.results;
    for (int i = 0; i < 5; i++) tick();
    // Side b goes on running but its writes are lost, so a hears nothing except the frame pushed
    // by hand, which fixes the tick the countdown starts from.
    b.end.silent = true;
    for (int i = 0; i < 5; i++) tick();
    a.end.in.push_back(frame(251, 0x80));  // the last word heard from b
    tick();  // a counts down, then hears it: the countdown starts again
    EXPECT_EQ(a.conn.connected, 50);
    // Stops one tick short, so the checks on either side of the next tick pin down the exact
    // moment of death.
    for (int32_t i = 1; i < c.ticksToDeath; i++) tick();
    EXPECT_EQ(a.disconnects, 0);
    EXPECT_NE(a.conn.connected, 0);
    tick();
    EXPECT_EQ(a.timeouts, c.timeouts);
    EXPECT_EQ(a.disconnects, 1);
    EXPECT_EQ(a.conn.connected, 0);
    EXPECT_EQ(a.end.closes, 1);
    for (int i = 0; i < 20; i++) tick();
    EXPECT_EQ(a.disconnects, 1);
    EXPECT_EQ(a.timeouts, c.timeouts);
    EXPECT_EQ(writeconn(&a.conn, "x", 1), 0);
    // A connection that timed out still has to be closed by its owner to release its state; only
    // the second close finds nothing and returns 0.
    EXPECT_EQ(closeconn(&a.conn), 1);
    EXPECT_EQ(closeconn(&a.conn), 0);
    EXPECT_EQ(a.conn.state, nullptr);
    restorepacketlayer();
    a = Side{};
    b = Side{};
    SetUp();
  }
}

TEST_F(PacketLink, LinkDownAndCloseFrameShutDown) {
  openpair(kMemStream);
  a.end.up = false;
  tick();
  EXPECT_EQ(a.disconnects, 1);
  EXPECT_EQ(a.end.closes, 1);

  // b closes: a's peer frames are gone, so use a fresh pair for the close.
  restorepacketlayer();
  a = Side{};
  b = Side{};
  SetUp();
  openpair(kMemStream);
  EXPECT_EQ(closeconn(&b.conn), 1);
  EXPECT_EQ(b.disconnects, 0);  // closing oneself is not a disconnect
  EXPECT_EQ(b.end.closes, 1);
  // One tick is far below the time-out of 400, so the disconnect must come from the frame b wrote
  // while closing.
  tick();
  EXPECT_EQ(a.disconnects, 1);
  EXPECT_EQ(a.conn.connected, 0);
  // A shut-down connection may be opened again without closing it first.
  a.end.in.clear();
  g_inject = frame(251, 0);
  b.end.peer = nullptr;
  a.end.peer = nullptr;
  EXPECT_EQ(open(a, kMemStream), 1);
  EXPECT_NE(a.conn.connected, 0);
}

// Nothing is injected, so no open can succeed, and each case ends the wait in its own way. The
// owner's disconnect callback must stay silent during a failed open, even when the link dies, and
// be in place again afterwards.
TEST_F(PacketLink, HandshakeOutcomes) {
  struct Case {
    const char* name;
    int abortafter;
    int waitresult;
    int openresult;
    bool linkdown;
    int result;
    int asks;
  } cases[] = {
      {"abort callback", 3, 0, 1, false, 0, 3},
      {"task aborts", -1, -1, 1, false, 0, 0},
      {"driver fails", -1, 0, 0, false, 0, 0},
      {"link dies", -1, 0, 1, true, 0, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    a.abortafter = c.abortafter;
    g_waitresult = c.waitresult;
    a.end.openresult = c.openresult;
    a.end.up = !c.linkdown;
    EXPECT_EQ(open(a, kMemStream), c.result);
    EXPECT_EQ(a.aborts, c.asks);
    EXPECT_EQ(a.disconnects, 0);
    EXPECT_EQ(a.conn.disconnect, ondisconnect);  // the owner's callback is back
    EXPECT_EQ(a.conn.connected, 0);
    EXPECT_EQ(a.conn.state, nullptr);
    // A driver that refused to open must not be closed; one that opened must be closed exactly
    // once.
    EXPECT_EQ(a.end.closes, a.end.opens == 1 && c.openresult ? 1 : 0);
    for (int i = 0; i < 5; i++) tick();  // nothing left to poll
    EXPECT_EQ(a.end.closes, a.end.opens == 1 && c.openresult ? 1 : 0);
    a = Side{};
    SetUp();
  }
}

TEST_F(PacketLink, HandshakeWaitsForThePeer) {
  // A limit, so that an open which never hears its peer fails the test rather than waiting
  // forever.
  a.abortafter = 1000;
  b.abortafter = 1000;
  openpair(kMemDgram, 40, 2);
  EXPECT_GT(a.conn.connected, 390);
  EXPECT_LE(a.conn.connected, 400);
  // Side b has only just heard its peer and has the full 400, while a has been counting down
  // during b's opening.
  EXPECT_EQ(b.conn.connected, 400);
  EXPECT_EQ(a.aborts, 1);  // one wait until the injected keep-alive was heard
  EXPECT_EQ(a.conn.disconnect, ondisconnect);
}

TEST_F(PacketLink, PresetBufferAndSizes) {
  // With a null connection the call opens nothing and returns the bytes needed. Equal results show
  // the limits: packet size 3 is raised to 6 and exponent 9 lowered to 7.
  const int32_t need = openpacketconnection(nullptr, &kMemStream, 3, 9);
  EXPECT_EQ(need, openpacketconnection(nullptr, &kMemStream, 6, 7));
  EXPECT_LT(openpacketconnection(nullptr, &kMemStream, 6, 2), need);
  EXPECT_EQ(openpacketconnection(nullptr, &kMemDgram, 100, 4), openpacketconnection(nullptr, &kMemDgram, 176, 4));
  // Eight-byte elements give the buffer suitable alignment, and the extra one covers the remainder
  // of the division.
  std::vector<uint64_t> mine(need / 8 + 1);
  // A state pointer set before opening makes the layer use the owner's buffer; the pointer then
  // survives the close, unlike that of a buffer the layer allocated.
  a.conn.state = mine.data();
  a.end.peer = nullptr;
  g_inject = frame(251, 0);
  ASSERT_EQ(open(a, kMemStream, 3, 9), 1);
  EXPECT_EQ(a.conn.state, mine.data());
  EXPECT_EQ(state(a)->packetsize, 6u);
  EXPECT_EQ(state(a)->window, 64);
  EXPECT_EQ(closeconn(&a.conn), 1);
  EXPECT_EQ(a.conn.state, mine.data());  // never freed by the layer
}

// The hook cancels the abort, so each refused call must still return 0 by itself and leave nothing
// half open.
TEST_F(PacketLink, ContractViolationsAreReported) {
  EXPECT_EQ(open(a, kMemStream, 251), 0);
  ConnDriver narrow = kMemDgram;
  narrow.maxframe = 100;
  // 95 data bytes and 6 of header make 101, one more than this driver's largest frame.
  EXPECT_EQ(open(a, narrow, 95), 0);
  packetlayer_timeout = 0;
  EXPECT_EQ(open(a, kMemStream), 0);
  packetlayer_timeout = 400;
  int offmain = -1;
  // Joined at once, so the other thread never runs alongside the main one.
  std::thread([&] { offmain = open(a, kMemStream); }).join();
  EXPECT_EQ(offmain, 0);
  openraw(kMemStream, 10);
  std::string eleven(11, 'x');
  EXPECT_EQ(sendpacket(&a.conn, eleven.data(), 11), 0);
  EXPECT_EQ(sendpacket(&a.conn, "", 0), 0);  // would read as a NAK
  EXPECT_EQ(open(a, kMemStream), 0);         // already open
  const std::vector<std::string> want = {
      "openpacketconnaction - MAXIMUM SUPPORTED PACKET SIZE IS 250.\n",
      "openpacketconnection - PACKETSIZE IS GREATER THAN TRANSPORT LAYER`S MAXIMUM\n",
      "packetlayer_timeout - MUST BE NONZERO\n",
      "openpacketconnection - MAY ONLY BE CALLED FROM MAIN THREAD.\n",
      "sendpacket - TOO MUCH DATA TO FIT INTO ONE PACKET.\n",
      "openpacketconnection - CALLED WITH AN ACTIVE PKTCONN.\n",
  };
  // Order and wording must match exactly. The empty send has no entry: it is refused without a
  // report.
  EXPECT_EQ(g_aborts, want);
  // The misuse after opening, including the second open, must leave the live connection working.
  EXPECT_NE(a.conn.connected, 0);
}

}  // namespace
