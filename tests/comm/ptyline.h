// Serial-port fixtures: a port on the slave side of a pseudo-terminal, the
// test holding the master end, time driven by hand through the serial
// waits, and a fake modem answering on the master end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/comm/serial.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "platform/serial.h"

namespace ptyline {

// Waits (in real time, 1 ms steps) for cond; a cap far beyond need so that a
// broken build fails instead of hanging.
inline bool until(const std::function<bool()>& cond, int capms = 10000) {
  for (int i = 0; i < capms; i++) {
    if (cond()) return true;
    sleepms(1);
  }
  return cond();
}

// Everything the master end can read now.
inline std::string drain(int master) {
  std::string out;
  char buf[1024];
  for (;;) {
    const int n = plat::serial_read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, n);
  }
  return out;
}

// Writes it all to the master end (the slave's input queue is large).
inline void put(int master, const std::string& s) {
  size_t done = 0;
  ASSERT_TRUE(until([&] {
    const int n = plat::serial_write(master, s.data() + done, static_cast<int>(s.size() - done));
    if (n > 0) done += n;
    return done == s.size();
  }));
}

// An AT-command modem as seen from its line: echoes while echo is on, collects a
// command line to the carriage return and answers lines that start with AT.
struct FakeModem {
  bool echo = true;
  // The reply to one command line (without its "\r"); empty: no answer.
  std::function<std::string(const std::string&)> answer = [](const std::string&) {
    return std::string("\r\nOK\r\n");
  };
  std::string line;
  std::string heard;               // every byte received
  std::vector<int32_t> heardat;    // the tick each byte arrived at
  std::vector<std::string> lines;  // command lines received

  std::string feed(const std::string& in, int32_t tick) {
    std::string out;
    for (char c : in) {
      heard += c;
      heardat.push_back(tick);
      if (echo) out += c;
      if (c == '\r') {
        lines.push_back(line);
        if (line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') && (line[1] == 'T' || line[1] == 't')) {
          if (line.rfind("ATE0", 0) == 0) echo = false;
          if (line.rfind("ATE1", 0) == 0) echo = true;
          out += answer(line);
        }
        line.clear();
      } else if (c != '\n') {
        line += c;
      }
    }
    return out;
  }
};

// Hand-driven time for the serial waits. Each tick lets the bytes written
// so far reach the master end, hands them to the modem (if any), and lets
// its reply reach the port's receive ring before the clock moves on.
struct Clock {
  int32_t now = 0;
  int32_t port = -1;
  int master = -1;
  FakeModem* modem = nullptr;
  // Bytes written to the master one per tick, after the modem's replies.
  std::string trickle;
  // Result of waits longer than one tick (a negative one aborts them).
  int longresult = 0;
  int32_t waits = 0;

  void settle() {
    if (port < 0 || master < 0) return;
    until([&] { return serialtxcount(port) == 0; });
    const int32_t before = serialrxcount(port);
    std::string reply;
    const std::string in = drain(master);
    if (modem && !in.empty()) reply = modem->feed(in, now);
    if (!trickle.empty()) {
      reply += trickle[0];
      trickle.erase(0, 1);
    }
    if (reply.empty()) return;
    put(master, reply);
    const int32_t want = std::min<int32_t>(before + static_cast<int32_t>(reply.size()), kSerialRing);
    until([&] { return serialrxcount(port) >= want; });
  }
  int wait(int32_t n) {
    waits++;
    for (int32_t i = 0; i < (n > 0 ? n : 1); i++) {
      settle();
      if (n > 0) now++;
    }
    return n > 1 ? longresult : 0;
  }
};

inline Clock* g_clock = nullptr;
inline int32_t clocknow() { return g_clock->now; }
inline int clockwait(int32_t n) { return g_clock->wait(n); }

// A port (index) on the slave of a fresh pty; the test holds the master.
class PtyPort : public ::testing::Test {
 protected:
  static constexpr int32_t kIndex = 3;
  int master = -1;
  int32_t index = -1;
  Clock clock;

  void SetUp() override {
    static const bool mem = initmemmanlimit(1000, 4 << 20) != 0;
    ASSERT_TRUE(mem);
    char path[128];
    ASSERT_TRUE(plat::serial_openpty(&master, path, sizeof path, rawpty()));
    plat::serial_setportpath(kIndex + 1, path);
    index = serialopen(kIndex);
    ASSERT_EQ(index, kIndex);
    clock.port = index;
    clock.master = master;
    g_clock = &clock;
    serial_now = clocknow;
    serial_wait = clockwait;
  }
  void TearDown() override {
    for (int32_t i = 0; i < kSerialPorts; i++) serialclose(i);
    plat::serial_close(master);
    plat::serial_setportpath(kIndex + 1, nullptr);
    g_clock = nullptr;
    serial_now = serialclock;
    serial_wait = waittasks;
  }
  virtual bool rawpty() const { return true; }
};

}  // namespace ptyline
