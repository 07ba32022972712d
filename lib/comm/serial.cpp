/*
 * Serves the serial ports with one I/O thread and offers them to the packet layer as a driver.
 * Callers copy bytes to or from a port's rings under one lock and wake the thread, which moves
 * them between rings and line. Commands reach the thread as bits in the port record. The thread
 * starts with the first registered port and ends with the last; serialclose waits for it to drop
 * the port before freeing the record. The closing section wraps these calls in SerialDriver for
 * openserialconn.
 */
#include "lib/comm/serial.h"

#include <atomic>
#include <cstring>

#include "lib/comm/atmodem.h"
#include "lib/comm/pktconn.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/serial.h"

int32_t serialrate() {
  const int32_t r = tickspersecond.load();
  return r > 0 ? r : 100;
}

// From the monotonic clock, so that a deadline passes even while the game's
// timer is not running.
int32_t serialclock() {
  // Multiplied in 64 bits before dividing, so part seconds survive: 2,500,000 us at 100 ticks a
  // second give 250.
  return static_cast<int32_t>(static_cast<uint64_t>(plat::clock_us()) * static_cast<uint64_t>(serialrate()) /
                              1000000u);
}

namespace {

// Posted commands are kept as bits so that a later one does not wipe out an
// earlier one the thread has not carried out yet.
enum : int32_t { kCmdService = 1, kCmdClose = 2 };

// In each ring the write position is not stored: it is (read + count) % kSerialRing, and count
// stays between 0 and kSerialRing.
struct SerialPort {
  std::atomic<int32_t> command;
  int handle;
  uint32_t id;     // tells a new record at a freed one's address apart
  uint8_t broken;  // the line failed; not waited on until a caller posts again
  int32_t rxread, rxcount;
  uint8_t rx[kSerialRing];
  int32_t txread, txcount;
  uint8_t tx[kSerialRing];
};

struct State {
  SerialPort* ports[kSerialPorts];
  ThreadRec thread;
  bool threadup;
  bool exithandler;
  plat::SerialWaker* waker;
  std::atomic<int32_t> count;
  uint32_t nextid;
};
State g;

// One lock for the table and every ring. Made once, kept for the program's
// life: a caller on another thread may still be about to take it when the
// last port goes.
Mutex lock() {
  static Mutex m = allocmutex();
  return m;
}

// Scoped hold of the lock. serialreadall calls serialread while holding it, so the mutex must let
// its owner take it again.
struct Hold {
  Hold() { lockmutex(lock()); }
  ~Hold() { unlockmutex(lock()); }
};

bool valid(int32_t index) { return index >= 0 && index < kSerialPorts; }

// Under the lock.
SerialPort* port(int32_t index) { return valid(index) ? g.ports[index] : nullptr; }

void wake() { plat::serial_waker_signal(g.waker); }

// Moves what can move between the line and the rings (under the lock).
void pump(SerialPort* p) {
  while (!p->broken && p->rxcount < kSerialRing) {
    // Each read fills one unbroken stretch of free space. In a ring of 8 with read 6 and count 4,
    // start is 2 and the span runs to the read position, 4 bytes; an empty ring gives a span up to
    // the array's end.
    const int32_t start = (p->rxread + p->rxcount) % kSerialRing;
    const int32_t span = start >= p->rxread ? kSerialRing - start : p->rxread - start;
    const int r = plat::serial_read(p->handle, p->rx + start, span);
    if (r < 0) p->broken = 1;
    if (r <= 0) break;
    p->rxcount += r;
    if (r < span) break;
  }
  while (!p->broken && p->txcount > 0) {
    const int32_t span = p->txcount < kSerialRing - p->txread ? p->txcount : kSerialRing - p->txread;
    const int w = plat::serial_write(p->handle, p->tx + p->txread, span);
    if (w < 0) p->broken = 1;
    if (w <= 0) break;
    p->txread = (p->txread + w) % kSerialRing;
    p->txcount -= w;
    if (w < span) break;
  }
}

// Each pass takes the posted commands, pumps and lists the ports under the lock, then waits
// without it so that callers can get in.
void iothread() {
  for (;;) {
    plat::SerialPoll polls[kSerialPorts];
    uint32_t polled[kSerialPorts];
    int n = 0;
    {
      Hold h;
      for (int32_t i = 0; i < kSerialPorts; i++) {
        SerialPort* p = g.ports[i];
        if (!p) continue;
        const int32_t cmd = p->command.exchange(0);
        // The close happens here, at a point where the thread is not waiting on the handle.
        // Leaving the table is the signal serialclose looks for.
        if (cmd & kCmdClose) {
          plat::serial_purge(p->handle, true, true);
          plat::serial_close(p->handle);
          g.ports[i] = nullptr;
          g.count--;
          continue;
        }
        if (cmd) p->broken = 0;
        pump(p);
        // Input is asked for only with ring space and output only with bytes to send; otherwise a
        // ready line would end the wait again and again for nothing.
        polls[n] = {p->handle, !p->broken && p->rxcount < kSerialRing, !p->broken && p->txcount > 0, false, false,
                    false};
        polled[n++] = p->id;
      }
      if (g.count.load() == 0) {
        // The last port is gone: end here, under the lock, so a register
        // that follows knows it must start a new thread.
        g.threadup = false;
        return;
      }
    }
    plat::serial_wait(g.waker, polls, n, plat::kWaitForever);
    Hold h;
    for (int i = 0; i < n; i++) {
      // A port closed meanwhile is only freed once it has left the table.
      if (!polls[i].broken) continue;
      SerialPort* p = nullptr;
      for (SerialPort* q : g.ports)
        if (q && q->id == polled[i]) p = q;
      if (!p) continue;
      // A hung-up line keeps reporting so; take what it still holds, then
      // stop waiting on it.
      pump(p);
      p->broken = 1;
    }
  }
}

void closeall() {
  // The lock is dropped before serialclose, which waits for a thread that needs it.
  for (int32_t i = 0; i < kSerialPorts; i++) {
    bool registered;
    {
      Hold h;
      registered = g.ports[i] != nullptr;
    }
    if (registered) serialclose(i);
  }
}

int32_t copyout(const SerialPort* p, int32_t n, void* buffer) {
  // Copies without consuming, in two pieces at the array's end: ring 8, read 6, n 5 takes 2 bytes,
  // then 3 from the front.
  if (n > p->rxcount) n = p->rxcount;
  if (n <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  const int32_t first = n < kSerialRing - p->rxread ? n : kSerialRing - p->rxread;
  std::memcpy(out, p->rx + p->rxread, first);
  if (n > first) std::memcpy(out + first, p->rx, n - first);
  return n;
}

void copyin(SerialPort* p, int32_t n, const void* data) {
  const auto* in = static_cast<const uint8_t*>(data);
  // The caller has already limited n to the free space.
  const int32_t start = (p->txread + p->txcount) % kSerialRing;
  const int32_t first = n < kSerialRing - start ? n : kSerialRing - start;
  std::memcpy(p->tx + start, in, first);
  if (n > first) std::memcpy(p->tx, in + first, n - first);
  p->txcount += n;
}

}  // namespace

int32_t (*serial_now)() = serialclock;
int (*serial_wait)(int32_t ticks) = waittasks;

int32_t serialopen(int32_t index) {
  if (!valid(index)) return -1;
  {
    Hold h;
    if (g.ports[index]) return index;
  }
  const int handle = plat::serial_open(index + 1);
  if (handle < 0) {
    savesyserror();
    return -1;
  }
  const int32_t r = serialregister(index, handle);
  // The lock was free during the open, so another caller may have taken the slot; the new handle
  // is then closed here.
  if (r < 0) plat::serial_close(handle);
  return r;
}

// On success the port owns the handle and serialclose gets it closed; on -1 it stays with the
// caller. An index of -1 picks the highest free slot.
int32_t serialregister(int32_t index, int handle) {
  if (handle < 0 || index < -1 || index >= kSerialPorts) return -1;
  Hold h;
  if (index == -1) {
    for (int32_t i = kSerialPorts - 1; i >= 0 && index < 0; i--)
      if (!g.ports[i]) index = i;
    if (index < 0) return -1;
  } else if (g.ports[index]) {
    return -1;  // taken by another line
  }
  if (!g.waker) g.waker = plat::serial_waker_create();
  if (!g.waker) return -1;
  auto* p = static_cast<SerialPort*>(allocmem("serialbuf", sizeof(SerialPort), 768));
  if (!p) return -1;
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  new (&p->command) std::atomic<int32_t>(kCmdService);
  p->handle = handle;
  p->id = ++g.nextid;
  // Joining under the lock does not hang: threadup turns false in the thread's last locked
  // section, after which it needs the lock no more.
  if (!g.threadup) {
    // An ended thread is collected before its successor starts.
    if (g.thread.handle) jointhread(&g.thread, plat::kWaitForever);
    // The lock is held until the port is counted; a thread that looked earlier would find no ports
    // and end.
    if (!startthread(iothread, 0, 2, 0, &g.thread)) {
      freemem(p);
      return -1;
    }
    g.threadup = true;
  }
  if (!g.exithandler) {
    g.exithandler = true;
    plat::add_exit_handler(closeall);
  }
  g.ports[index] = p;
  g.count++;
  wake();
  return index;
}

// Must not be called with the lock held, since the thread needs it to drop the port.
void serialclose(int32_t index) {
  SerialPort* p;
  {
    Hold h;
    p = port(index);
    if (!p) return;
    p->command |= kCmdClose;
    wake();
  }
  for (;;) {
    {
      Hold h;
      // p is not freed yet, so a new port in this slot has another address and also ends the wait.
      if (g.ports[index] != p) break;
    }
    sleepms(1);
  }
  freemem(p);
  bool last = false;
  {
    Hold h;
    last = !g.threadup && g.thread.handle;
  }
  // The thread ends by itself with the last port; collect it.
  if (last) {
    Hold h;
    // Tested again, because another caller may have started a new thread or joined this one in
    // between.
    if (!g.threadup && g.thread.handle) jointhread(&g.thread, plat::kWaitForever);
  }
}

void serialpost(int32_t index, int32_t command) {
  // Closing waits for the thread and frees the record: only serialclose can.
  if (command == SERIAL_CLOSE) {
    serialclose(index);
    return;
  }
  Hold h;
  SerialPort* p = port(index);
  if (!p) return;
  switch (command) {
    case SERIAL_PURGERX:
    case SERIAL_PURGETX:
      // Carried out here, under the lock: bytes that arrive after the purge
      // (a modem's echo) must not be thrown away by a purge done later.
      plat::serial_purge(p->handle, command == SERIAL_PURGERX, command == SERIAL_PURGETX);
      if (command == SERIAL_PURGERX)
        p->rxread = p->rxcount = 0;
      else
        p->txread = p->txcount = 0;
      p->command |= kCmdService;
      break;
    // Any other command just rouses the thread, which also gives a broken line another try.
    default: p->command |= kCmdService; break;
  }
  wake();
}

void serialpurgerx(int32_t index) { serialpost(index, SERIAL_PURGERX); }
void serialpurgetx(int32_t index) { serialpost(index, SERIAL_PURGETX); }

plat::SerialLine seriallinefor(int32_t rate, int32_t parity, int32_t stopbits, int32_t databits) {
  static const uint32_t kRates[16] = {300,  600,   1200,  1800,  2000,  2400,  3600,   4800,
                                      7200, 9600, 14400, 19200, 28800, 57600, 115200, 230400};
  plat::SerialLine line{};
  // 0 to 15 pick from the table, other values are the rate itself: 9 and 9600 both give 9600.
  line.rate = rate >= 0 && rate < 16 ? kRates[rate] : static_cast<uint32_t>(rate);
  line.parity = parity == 1 ? 1 : parity == 3 ? 2 : 0;
  line.stopbits = stopbits == 1 ? 2 : 1;
  line.databits = databits + 5;
  return line;
}

int serialsetline(int32_t index, int32_t rate, int32_t parity, int32_t stopbits, int32_t databits) {
  const plat::SerialLine line = seriallinefor(rate, parity, stopbits, databits);
  bool ok;
  {
    Hold h;
    SerialPort* p = port(index);
    if (!p) return 0;
    ok = plat::serial_setline(p->handle, line);
  }
  if (!ok) savesyserror();
  return ok ? 1 : 0;
}

int32_t serialwrite(int32_t index, int32_t n, const void* data) {
  if (n <= 0 || !data) return 0;
  Hold h;
  SerialPort* p = port(index);
  if (!p) return 0;
  if (n > kSerialRing - p->txcount) n = kSerialRing - p->txcount;
  if (n > 0) copyin(p, n, data);
  p->command |= kCmdService;
  wake();
  return n;
}

// All or nothing: a frame cut short in the ring would reach the peer damaged.
int32_t serialwriteall(int32_t index, int32_t n, const void* data) {
  if (n <= 0 || !data) return 0;
  Hold h;
  SerialPort* p = port(index);
  if (!p || n > kSerialRing - p->txcount) return 0;
  copyin(p, n, data);
  p->command |= kCmdService;
  wake();
  return n;
}

int32_t serialroom(int32_t index) {
  Hold h;
  SerialPort* p = port(index);
  return p ? kSerialRing - p->txcount : 0;
}

int32_t serialrxcount(int32_t index) {
  Hold h;
  SerialPort* p = port(index);
  return p ? p->rxcount : 0;
}

int32_t serialtxcount(int32_t index) {
  Hold h;
  SerialPort* p = port(index);
  return p ? p->txcount : 0;
}

int32_t serialpeek(int32_t index, int32_t n, void* buffer) {
  if (!buffer) return 0;
  Hold h;
  SerialPort* p = port(index);
  return p ? copyout(p, n, buffer) : 0;
}

int32_t serialread(int32_t index, int32_t n, void* buffer) {
  if (!buffer) return 0;
  Hold h;
  SerialPort* p = port(index);
  if (!p) return 0;
  const int32_t got = copyout(p, n, buffer);
  p->rxread = (p->rxread + got) % kSerialRing;
  p->rxcount -= got;
  // Reading frees ring space, so the thread is woken to take more from the line.
  p->command |= kCmdService;
  wake();
  return got;
}

// Waits for n bytes or the deadline, then returns what there is, possibly fewer: at clock 1000
// with 50 ticks it waits while the clock is below 1050.
int32_t serialreadwait(int32_t index, int32_t n, void* buffer, int32_t ticks) {
  const int32_t deadline = serial_now() + ticks;
  while (serialrxcount(index) < n && serial_now() - deadline < 0) serial_wait(1);
  return serialread(index, n, buffer);
}

// As serialreadwait, but too few bytes at the deadline give 0 and stay in the ring.
int32_t serialreadexact(int32_t index, int32_t n, void* buffer, int32_t ticks) {
  const int32_t deadline = serial_now() + ticks;
  while (serialrxcount(index) < n && serial_now() - deadline < 0) serial_wait(1);
  return serialreadall(index, n, buffer);
}

int32_t serialreadall(int32_t index, int32_t n, void* buffer) {
  if (n <= 0 || !buffer) return 0;
  Hold h;
  SerialPort* p = port(index);
  if (!p || p->rxcount < n) return 0;
  return serialread(index, n, buffer);
}

int32_t serialwritewait(int32_t index, int32_t n, const void* data, int32_t ticks) {
  // More than the ring holds could never fit, so it is refused without waiting.
  if (n <= 0 || n > kSerialRing) return 0;
  const int32_t deadline = serial_now() + ticks;
  while (serialroom(index) < n && serial_now() - deadline < 0) serial_wait(1);
  return serialwriteall(index, n, data);
}

int serialsetdtr(int32_t index) {
  Hold h;
  SerialPort* p = port(index);
  return p && plat::serial_setdtr(p->handle, true) ? 1 : 0;
}

int serialcleardtr(int32_t index) {
  Hold h;
  SerialPort* p = port(index);
  return p && plat::serial_setdtr(p->handle, false) ? 1 : 0;
}

int serialcarrier(int32_t index) {
  Hold h;
  SerialPort* p = port(index);
  return p ? plat::serial_carrier(p->handle) : 1;
}

int serialhandle(int32_t index) {
  Hold h;
  SerialPort* p = port(index);
  return p ? p->handle : -1;
}

int32_t serialcount() { return g.count.load(); }

// ---- Serial connection driver ----------------------------------------------

SerialConnFields getserialfields(const CommConn* conn) {
  SerialConnFields f;
  std::memcpy(&f, conn->driver, sizeof f);
  return f;
}

void setserialfields(CommConn* conn, const SerialConnFields& f) { std::memcpy(conn->driver, &f, sizeof f); }

namespace {

std::atomic<ConnNotifyFn> g_notify{nullptr};

void setalive(CommConn* conn, int32_t alive) {
  std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(conn->driver + offsetof(SerialConnFields, alive)))
      .store(alive);
}
int32_t getalive(CommConn* conn) {
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(conn->driver + offsetof(SerialConnFields, alive)))
      .load();
}
int32_t connport(const CommConn* conn) { return getserialfields(conn).port; }

int sdopen(CommConn* conn, ConnNotifyFn notify) {
  g_notify = notify;
  setalive(conn, 0);
  const SerialConnFields f = getserialfields(conn);
  if (serialopen(f.port) != f.port) return 0;
  serialsetline(f.port, f.rate, f.parity, f.stopbits, f.databits);
  // Old bytes in either direction are dropped before atprobe and the packet layer use the line.
  serialpurgerx(f.port);
  serialpurgetx(f.port);
  if (atprobe(f.port)) {
    serialclose(f.port);
    return 0;
  }
  setalive(conn, 1);
  return 1;
}

// Only marks the connection dead; the port stays open, and a later sdopen finds it through
// serialopen.
void sdclose(CommConn* conn) { setalive(conn, 0); }

int sdprocess(CommConn* conn) {
  const ConnNotifyFn n = g_notify.load();
  // Input is handed up by polling. alive is read afterwards, because the notify may process a
  // close frame that ends the connection.
  if (n && serialrxcount(connport(conn)) > 0) n(conn);
  return getalive(conn);
}

int sdroom(CommConn* conn) { return serialroom(connport(conn)); }
int sdavailable(CommConn* conn) { return serialrxcount(connport(conn)); }
int sdread(CommConn* conn, void* buffer, int32_t max) { return serialread(connport(conn), max, buffer); }
int sdwrite(CommConn* conn, const void* data, int32_t n) { return serialwriteall(connport(conn), n, data); }

}  // namespace

// The closing zeros make it a byte stream with no largest frame or smallest data size.
const ConnDriver SerialDriver = {sdopen, sdclose, sdprocess, sdroom, sdavailable, sdread, sdwrite, 0, 0, 0};

// Fills in only the timings left at 0: at 100 ticks a second, keepalive becomes 6, nakdelay and
// resend 10.
int openserialconn(CommConn* conn, int32_t packetsize, int32_t exponent) {
  if (!conn) return 0;
  const int32_t r = serialrate();
  if (!conn->keepalive) conn->keepalive = r / 16;
  if (!conn->nakdelay) conn->nakdelay = r / 10;
  if (!conn->resend) conn->resend = r / 10;
  conn->flags = 3;
  return openconn(conn, &packetprotocol, &SerialDriver, packetsize, exponent);
}
