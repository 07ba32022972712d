/*
 * Runs the serial port layer, its connection driver and the packet link over a pseudo-terminal:
 * bytes go in at one end and are compared at the other. Bytes cross the line in real time, so the
 * tests poll with until before they rely on a count. Tick waits run on the fixture's hand-driven
 * clock instead, and its ticks also drain the master end, passing what they find to a fake modem
 * if one is attached. The last test takes the master from the fixture, registers it as a second
 * port and puts its own wait hook in the packet layer.
 */
#include "lib/comm/serial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/comm/atmodem.h"
#include "lib/comm/pktconn.h"
#include "lib/sys/timer.h"
#include "platform/serial.h"
#include "tests/comm/ptyline.h"

namespace {

using ptyline::drain;
using ptyline::put;
using ptyline::until;

// Repeatable pseudo-random bytes: the state is stepped once per byte and bits 16 to 23 of it are
// kept. Seed 1 first gives the state 0x41C67EA6, so the first byte is 0xC6.
std::string pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

// Every byte value, the line-discipline specials among them, in a run.
std::string allbytes(size_t n) {
  std::string s(n, '\0');
  // 37 is odd, so i * 37 takes all 256 values in each run of 256. The i / 256 term shifts the next
  // run by one: byte 0 is 00, byte 256 is 01.
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 37 + i / 256) & 0xFF);
  return s;
}

// Collects until at least n bytes are there, and may return more. The result of until is dropped:
// after a timeout the short string goes back and the caller's comparison fails.
std::string readall(int32_t index, size_t n) {
  std::string got;
  until([&] {
    char buf[kSerialRing];
    const int32_t k = serialread(index, kSerialRing, buf);
    got.append(buf, k);
    return got.size() >= n;
  });
  return got;
}

using SerialPty = ptyline::PtyPort;

TEST_F(SerialPty, TransmitTakesWhatFitsOrAllOrNothing) {
  const std::string data = pattern(600, 1);
  // 600 bytes exceed the 512-byte ring: the all-or-nothing call queues none of them, while the
  // plain write takes the first 512.
  EXPECT_EQ(serialwriteall(index, 600, data.data()), 0);
  EXPECT_EQ(serialtxcount(index), 0);
  EXPECT_EQ(serialwrite(index, 600, data.data()), 512);
  std::string got;
  ASSERT_TRUE(until([&] {
    got += drain(master);
    return got.size() >= 512;
  }));
  sleepms(20);
  got += drain(master);
  EXPECT_EQ(got, data.substr(0, 512));
  EXPECT_EQ(serialroom(index), 512);
}

TEST_F(SerialPty, ReceiveAcrossTheRingEndComesOutInOrder) {
  // The sizes force a wrap: 505 received and 500 read leave 5, and 10 more make 515 bytes through
  // a 512-byte ring, so the last 3 go in at its start. The 15 unread must still come out as one
  // run.
  const std::string a = pattern(505, 2), b = pattern(10, 3);
  put(master, a);
  ASSERT_TRUE(until([&] { return serialrxcount(index) == 505; }));
  char buf[512];
  ASSERT_EQ(serialread(index, 500, buf), 500);
  EXPECT_EQ(std::string(buf, 500), a.substr(0, 500));
  put(master, b);
  ASSERT_TRUE(until([&] { return serialrxcount(index) == 15; }));
  const std::string want = a.substr(500) + b;
  ASSERT_EQ(serialpeek(index, 64, buf), 15);
  EXPECT_EQ(std::string(buf, 15), want);
  EXPECT_EQ(serialrxcount(index), 15);  // peek leaves them
  ASSERT_EQ(serialread(index, 64, buf), 15);
  EXPECT_EQ(std::string(buf, 15), want);
  EXPECT_EQ(serialrxcount(index), 0);
}

TEST_F(SerialPty, FullReceiveRingHoldsTheLineUntilItIsRead) {
  const std::string data = pattern(2000, 4);
  put(master, data);
  ASSERT_TRUE(until([&] { return serialrxcount(index) == kSerialRing; }));
  EXPECT_EQ(readall(index, data.size()), data);
}

// Purges take effect when asked, and one does not cancel the other: what
// arrives after them is kept.
TEST_F(SerialPty, PurgesTakeEffectAtOnce) {
  put(master, "stale");
  // The purge has to find these bytes in the ring; any still on their way would arrive after it
  // and come out ahead of "fresh".
  ASSERT_TRUE(until([&] { return serialrxcount(index) == 5; }));
  serialpurgerx(index);
  serialpurgetx(index);
  EXPECT_EQ(serialrxcount(index), 0);
  put(master, "fresh");
  EXPECT_EQ(readall(index, 5), "fresh");
  sleepms(20);
  EXPECT_EQ(serialrxcount(index), 0);
}

TEST_F(SerialPty, ReadWaitsCountTicksAndTakeWhatIsThere) {
  char buf[8];
  EXPECT_EQ(serialreadwait(index, 4, buf, 10), 0);
  EXPECT_EQ(clock.now, 10);

  put(master, "ab");
  ASSERT_TRUE(until([&] { return serialrxcount(index) == 2; }));
  clock.now = 0;
  EXPECT_EQ(serialreadexact(index, 4, buf, 5), 0);  // all four or none
  EXPECT_EQ(clock.now, 5);
  EXPECT_EQ(serialrxcount(index), 2);
  EXPECT_EQ(serialreadall(index, 3, buf), 0);
  clock.now = 0;
  // Unlike the exact read, this one hands over the part that came once its ticks have run out.
  EXPECT_EQ(serialreadwait(index, 4, buf, 5), 2);
  EXPECT_EQ(std::string(buf, 2), "ab");

  put(master, "wxyz");
  ASSERT_TRUE(until([&] { return serialrxcount(index) == 4; }));
  clock.now = 0;
  EXPECT_EQ(serialreadwait(index, 4, buf, 50), 4);
  EXPECT_EQ(clock.now, 0);  // there already: no wait
  EXPECT_EQ(std::string(buf, 4), "wxyz");
}

TEST_F(SerialPty, WriteWaitWaitsForRoomForAll) {
  const std::string data = pattern(400, 5);
  EXPECT_EQ(serialwritewait(index, 513, data.data(), 3), 0);  // can never fit
  EXPECT_EQ(serialwritewait(index, 400, data.data(), 3), 400);
  std::string got;
  ASSERT_TRUE(until([&] {
    got += drain(master);
    return got.size() >= 400;
  }));
  EXPECT_EQ(got, data);
}

TEST_F(SerialPty, RegistryRules) {
  const int before = serialhandle(index);
  EXPECT_EQ(serialopen(index), index);  // already registered: as is
  EXPECT_EQ(serialhandle(index), before);

  int m2;
  char path[128];
  ASSERT_TRUE(plat::serial_openpty(&m2, path, sizeof path));
  // A refused handle stays open with the caller, so the next line can register the same m2.
  EXPECT_EQ(serialregister(index, m2), -1);  // taken
  EXPECT_EQ(serialregister(-1, m2), 15);     // highest free first
  EXPECT_EQ(serialhandle(15), m2);
  EXPECT_EQ(serialcount(), 2);

  // Path numbers are one above port indexes, so 7 belongs to port 6. TearDown resets only number
  // 4, and this test has to put 7 back itself.
  plat::serial_setportpath(7, "/nonexistent/serial-line");
  EXPECT_EQ(serialopen(6), -1);
  EXPECT_EQ(serialhandle(6), -1);
  plat::serial_setportpath(7, nullptr);
  for (int32_t bad : {-1, 16}) EXPECT_EQ(serialopen(bad), -1);

  char buf[4];
  EXPECT_EQ(serialread(6, 4, buf), 0);
  EXPECT_EQ(serialwrite(6, 4, "abcd"), 0);
  EXPECT_EQ(serialroom(6), 0);
  EXPECT_EQ(serialsetline(6, 9, 0, 0, 3), 0);

  serialclose(15);  // closes m2 with it
  EXPECT_EQ(serialhandle(15), -1);
  EXPECT_EQ(serialcount(), 1);
}

TEST_F(SerialPty, LastPortClosedAndReopened) {
  serialclose(index);
  EXPECT_EQ(serialcount(), 0);
  EXPECT_EQ(serialhandle(index), -1);
  ASSERT_EQ(serialopen(index), index);  // a new I/O thread serves it
  put(master, "again");
  EXPECT_EQ(readall(index, 5), "again");
}

// A pure mapping, so it needs no port. In these cases a rate below 16 is a table code, data bits
// are the value plus 5, parity 1 is odd and 3 even, and stop value 1 alone gives two stop bits.
TEST(SerialLine, ValuesStandForTheLine) {
  struct Case {
    int32_t rate, parity, stop, data;
    uint32_t wantrate;
    int wantparity, wantstop, wantbits;  // parity 0 none, 1 odd, 2 even
  };
  const Case cases[] = {
      {9, 0, 0, 3, 9600, 0, 1, 8},       // the cable's 9600 8N1
      {38400, 3, 1, 2, 38400, 2, 2, 7},  // a literal rate, even, two stop bits
      {14, 1, 0, 0, 115200, 1, 1, 5},    // odd
      {0, 2, 5, 1, 300, 0, 1, 6},        // other parity and stop values: none, one
      {15, 0, 0, 3, 230400, 0, 1, 8},
      {4, 0, 0, 3, 2000, 0, 1, 8},
      {16, 0, 0, 3, 16, 0, 1, 8},  // past the table: the rate itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const plat::SerialLine l = seriallinefor(c.rate, c.parity, c.stop, c.data);
    EXPECT_EQ(l.rate, c.wantrate);
    EXPECT_EQ(l.parity, c.wantparity);
    EXPECT_EQ(l.stopbits, c.wantstop);
    EXPECT_EQ(l.databits, c.wantbits);
  }
}

// A pseudo-terminal keeps the rate and stop bits (it forces 8 bits, no
// parity), so those are what can be read back.
TEST_F(SerialPty, LineSettingsReachTheLine) {
  struct Case {
    int32_t rate, stop;
    uint32_t wantrate;
    int wantstop;
  };
  // Rate and stop bits both change from one case to the next, so a setting without effect would
  // show. The last case leaves 230400 on the line, which the check after the refused rate relies
  // on.
  const Case cases[] = {{9, 0, 9600, 1}, {38400, 1, 38400, 2}, {14, 0, 115200, 1}, {15, 1, 230400, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_EQ(serialsetline(index, c.rate, 0, c.stop, 3), 1);
    plat::SerialLine l{};
    ASSERT_TRUE(plat::serial_getline(serialhandle(index), &l));
    EXPECT_EQ(l.rate, c.wantrate);
    EXPECT_EQ(l.stopbits, c.wantstop);
  }
  // 2000 bits per second has no setting on this system: refused, line kept.
  EXPECT_EQ(serialsetline(index, 4, 0, 0, 3), 0);
  plat::SerialLine l{};
  ASSERT_TRUE(plat::serial_getline(serialhandle(index), &l));
  EXPECT_EQ(l.rate, 230400u);
}

TEST_F(SerialPty, ModemLinesOnAPseudoTerminal) {
  EXPECT_EQ(serialcarrier(index), 1);  // no status lines: reads as on
  EXPECT_TRUE(plat::serial_getdtr(serialhandle(index)));
  EXPECT_EQ(serialcleardtr(index), 1);
  EXPECT_FALSE(plat::serial_getdtr(serialhandle(index)));
  EXPECT_EQ(serialsetdtr(index), 1);
  EXPECT_TRUE(plat::serial_getdtr(serialhandle(index)));
}

TEST_F(SerialPty, HungUpLineLeavesThePortUsable) {
  put(master, "xy");
  ASSERT_TRUE(until([&] { return serialrxcount(index) == 2; }));
  plat::serial_close(master);
  // Both copies of the closed handle are cleared, as TearDown and the clock's settle would
  // otherwise use a number that may by then belong to another open file.
  master = -1;
  clock.master = -1;
  char buf[4];
  EXPECT_EQ(serialread(index, 4, buf), 2);  // what came before stays
  EXPECT_EQ(serialwrite(index, 3, "abc"), 3);
  sleepms(20);
  EXPECT_EQ(serialread(index, 4, buf), 0);
  serialclose(index);  // must not hang on the dead line
  EXPECT_EQ(serialhandle(index), -1);
}

// A pty in the system's cooked mode: only a raw line setting carries every
// byte value unchanged both ways (no echo, no CR/LF or flow-control bytes
// acted upon).
class SerialCookedPty : public ptyline::PtyPort {
 protected:
  bool rawpty() const override { return false; }
};

TEST_F(SerialCookedPty, EveryByteValueCrossesBothWaysUnchanged) {
  ASSERT_EQ(serialsetline(index, 9, 0, 0, 3), 1);
  const std::string out = allbytes(64 * 1024), in = pattern(64 * 1024, 9) + allbytes(4096);
  size_t sent = 0, given = 0;
  std::string atmaster, atport;
  // One loop feeds and empties both ends, since with 64 KB or more each way a side that only wrote
  // would fill its queue and stall. The counters move only by what was accepted, so a short write
  // is continued on the next pass.
  ASSERT_TRUE(until(
      [&] {
        if (sent < out.size())
          sent += serialwrite(index, static_cast<int32_t>(std::min<size_t>(300, out.size() - sent)), out.data() + sent);
        if (given < in.size()) {
          const int n = plat::serial_write(master, in.data() + given, static_cast<int>(std::min<size_t>(700, in.size() - given)));
          if (n > 0) given += n;
        }
        atmaster += drain(master);
        char buf[kSerialRing];
        atport.append(buf, serialread(index, kSerialRing, buf));
        return atmaster.size() >= out.size() && atport.size() >= in.size();
      },
      30000));
  // Echoed input would reach the master as surplus bytes; the pause lets them arrive and spoil the
  // comparison.
  sleepms(20);
  atmaster += drain(master);
  EXPECT_TRUE(atmaster == out) << "port to master: " << atmaster.size() << " bytes";
  EXPECT_TRUE(atport == in) << "master to port: " << atport.size() << " bytes";
}

// ---- The serial connection driver ------------------------------------------

int g_notified = 0;
void countnotify(CommConn*) { g_notified++; }

SerialConnFields cable(int32_t port) { return SerialConnFields{0, port, 9, 0, 0, 3}; }

TEST_F(SerialPty, DriverOpenRefusesAPortWhereAModemAnswers) {
  struct Case {
    const char* name;
    bool echo;
    const char* reply;  // to every AT line
    int opens;
  };
  // An echo together with OK, in words or as the digit 0, is what makes open refuse. ERROR, a bare
  // echo or an OK without echo leaves the port to the caller.
  const Case cases[] = {
      {"verbal OK", true, "\r\nOK\r\n", 0},
      {"numeric OK", true, "0\r", 0},
      {"ERROR", true, "\r\nERROR\r\n", 1},
      {"echo only", true, "", 1},
      {"OK without echo", false, "\r\nOK\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    atforget();
    // A refused case has closed the port and an accepted one has left it registered; serialopen
    // covers both, as it returns a registered port unchanged.
    ASSERT_EQ(serialopen(kIndex), kIndex);
    ptyline::FakeModem modem;
    modem.echo = c.echo;
    const std::string reply = c.reply;
    modem.answer = [reply](const std::string&) { return reply; };
    clock.modem = &modem;
    CommConn conn{};
    setserialfields(&conn, cable(kIndex));
    EXPECT_EQ(SerialDriver.open(&conn, countnotify), c.opens);
    EXPECT_EQ(getserialfields(&conn).alive, c.opens);
    ASSERT_FALSE(modem.lines.empty());
    EXPECT_EQ(modem.lines.back(), "AT");
    // A refused port is closed; an accepted one stays registered.
    EXPECT_EQ(serialhandle(kIndex) >= 0, c.opens == 1);
    // The modem is local to the loop body, so the clock must drop its pointer first. The drain
    // then removes bytes that the next case's modem would otherwise hear.
    clock.modem = nullptr;
    drain(master);
  }
}

TEST_F(SerialPty, DriverOnAPlainLine) {
  CommConn conn{};
  setserialfields(&conn, cable(kIndex));
  g_notified = 0;
  // No modem is attached here, so the clock's ticks drain the probe's bytes and drop them.
  ASSERT_EQ(SerialDriver.open(&conn, countnotify), 1);
  plat::SerialLine l{};
  ASSERT_TRUE(plat::serial_getline(serialhandle(kIndex), &l));
  EXPECT_EQ(l.rate, 9600u);
  EXPECT_EQ(l.databits, 8);
  EXPECT_EQ(l.parity, 0);
  EXPECT_EQ(l.stopbits, 1);

  EXPECT_EQ(SerialDriver.process(&conn), 1);
  EXPECT_EQ(g_notified, 0);  // nothing waiting
  put(master, "hello");
  ASSERT_TRUE(until([&] { return serialrxcount(kIndex) == 5; }));
  EXPECT_EQ(SerialDriver.available(&conn), 5);
  EXPECT_EQ(SerialDriver.process(&conn), 1);
  EXPECT_EQ(g_notified, 1);
  char buf[8];
  EXPECT_EQ(SerialDriver.read(&conn, buf, 8), 5);
  EXPECT_EQ(SerialDriver.room(&conn), kSerialRing);
  EXPECT_EQ(SerialDriver.write(&conn, "framed", 6), 6);
  std::string got;
  ASSERT_TRUE(until([&] {
    got += drain(master);
    return got.size() >= 6;
  }));
  EXPECT_EQ(got, "framed");

  SerialDriver.close(&conn);
  EXPECT_EQ(SerialDriver.process(&conn), 0);
  EXPECT_GE(serialhandle(kIndex), 0);  // the port stays open
  EXPECT_EQ(SerialDriver.open(&conn, countnotify), 1);
  EXPECT_EQ(SerialDriver.process(&conn), 1);
}

TEST_F(SerialPty, DriverOpenFailsOnAnUnregisteredPort) {
  plat::serial_setportpath(9, "/nonexistent/serial-line");
  CommConn conn{};
  setserialfields(&conn, cable(8));
  EXPECT_EQ(SerialDriver.open(&conn, countnotify), 0);
  EXPECT_EQ(getserialfields(&conn).alive, 0);
  plat::serial_setportpath(9, nullptr);
}

// ---- A packet connection over two serial ends of one pty pair --------------

struct LinkSide {
  CommConn conn{};
  std::vector<std::string> got;
  int disconnects = 0;
};
// The packet layer's callbacks get only the connection, so sideof finds the side by address and
// takes whatever is not side 0 as side 1. Both pointers must be set before a callback runs.
LinkSide* g_link[2];
std::string g_inject;
int32_t g_injectport = -1;

LinkSide* sideof(CommConn* c) { return &g_link[0]->conn == c ? g_link[0] : g_link[1]; }
int onreceive(CommConn* c, const void* d, int32_t n) {
  sideof(c)->got.emplace_back(static_cast<const char*>(d), n);
  return 1;
}
void ondisconnect(CommConn* c) { sideof(c)->disconnects++; }

// Used as the packet layer's wait: a tick sends pending injected bytes once, polls the connections
// and sleeps 200 microseconds so that real bytes can cross. Polling here lets the far end answer
// while an open sits in its wait.
int linkwait(int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    if (!g_inject.empty()) {
      serialwrite(g_injectport, static_cast<int32_t>(g_inject.size()), g_inject.data());
      g_inject.clear();
    }
    pollconnections(0);
    plat::sleep_us(200);
  }
  return 0;
}

TEST_F(SerialPty, PacketConnectionOverTwoSerialEnds) {
  // Port a is the slave (by its configured path), port b the master end.
  const int32_t pa = kIndex;
  const int32_t pb = serialregister(-1, master);
  ASSERT_EQ(pb, 15);
  master = -1;  // the port owns it now
  // The clock is detached as well: its settle would drain the master and take bytes meant for port
  // b.
  clock.port = -1;
  clock.master = -1;

  LinkSide a, b;
  g_link[0] = &a;
  g_link[1] = &b;
  for (LinkSide* s : {&a, &b}) {
    s->conn.receive = onreceive;
    s->conn.disconnect = ondisconnect;
  }
  setserialfields(&a.conn, cable(pa));
  setserialfields(&b.conn, cable(pb));
  const int32_t timeout = packetlayer_timeout;
  packetlayer_timeout = 1 << 30;  // this test is about the data, not real time
  packetlayer_wait = linkwait;
  // a is opened against one keep-alive that b's line sends as a raw frame
  // (FE 00 FB 00 E4 D7: acknowledgement 0), then b against a.
  g_inject = std::string("\xFE\x00\xFB\x00\xE4\xD7", 6);
  g_injectport = pb;
  // While this call waits, the first tick of linkwait sends the injected frame from b's port to a.
  // No injection is needed for b, because a is open by then and polled by the same hook.
  ASSERT_EQ(openserialconn(&a.conn, 100, 7), 1);
  EXPECT_EQ(a.conn.flags, 3u);
  EXPECT_EQ(a.conn.keepalive, serialrate() / 16);
  EXPECT_EQ(a.conn.resend, serialrate() / 10);
  ASSERT_EQ(openserialconn(&b.conn, 100, 7), 1);

  std::vector<std::string> ab, ba;
  for (int i = 0; i < 300; i++) {
    // Lengths stay between 1 and 100: i = 0 gives 1 byte, i = 1 gives 38, i = 3 gives 12.
    ab.push_back(pattern(1 + (i * 37) % 100, 100 + i));
    ba.push_back(allbytes(1 + (i * 53) % 100).substr(i % 2));
    if (ba.back().empty()) ba.back() = "\xFE";
  }
  size_t na = 0, nb = 0;
  // A zero from writeconn means the packet was not taken, so its index stays and it is offered
  // again after the next tick. The guard ends a stuck link after 200000 rounds, at least 40
  // seconds of sleeps.
  for (int guard = 0; guard < 200000 && (a.got.size() < ba.size() || b.got.size() < ab.size()); guard++) {
    while (na < ab.size() && writeconn(&a.conn, ab[na].data(), static_cast<int32_t>(ab[na].size()))) na++;
    while (nb < ba.size() && writeconn(&b.conn, ba[nb].data(), static_cast<int32_t>(ba[nb].size()))) nb++;
    linkwait(1);
  }
  EXPECT_EQ(b.got, ab);
  EXPECT_EQ(a.got, ba);
  EXPECT_EQ(a.disconnects + b.disconnects, 0);

  EXPECT_EQ(closeconn(&a.conn), 1);
  EXPECT_EQ(closeconn(&b.conn), 1);
  // The hook and the timeout are globals, so they go back once both connections are closed. g_link
  // is cleared because a and b are locals of this test.
  restorepacketlayer();
  packetlayer_wait = waittasks;
  packetlayer_timeout = timeout;
  g_link[0] = g_link[1] = nullptr;
}

}  // namespace
