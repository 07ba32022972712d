// Fixtures the system library's tests share: waiting for a condition, the
// main window, and suites that read files with the timer running.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "lib/sys/window.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "tests/sys/scratchdir.h"

// Each test file has its own copy (its own counters and statics).
namespace {

// Polls done every millisecond; false after ms (a failure, not a timing
// assertion).
template <class F>
bool eventually(F done, uint32_t ms = 20000) {
  uint64_t end = plat::clock_ns() + uint64_t(ms) * 1000000ull;
  while (!done()) {
    if (plat::clock_ns() > end) return false;
    plat::sleep_ms(1);
  }
  return true;
}

// Writes b to the file name in the test temp directory; returns its path.
inline std::string writetempfile(const char* name, const std::vector<uint8_t>& b) {
  const std::string path = ::testing::TempDir() + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  return path;
}

// A tick callback that counts its calls and keeps its last argument.
template <int N>
struct Probe {
  static std::atomic<int> calls;
  static std::atomic<int32_t> arg;
  static void fn(int32_t a) {
    arg = a;
    calls++;
  }
  static void reset() {
    calls = 0;
    arg = -1;
  }
};
template <int N>
std::atomic<int> Probe<N>::calls;
template <int N>
std::atomic<int32_t> Probe<N>::arg;

// ---- The main window ------------------------------------------------------

// Runs the system tasks until cond holds; false after 10 s.
template <class F>
bool waitfor(F cond) {
  uint32_t start = plat::clock_ms();
  while (!cond()) {
    if (plat::clock_ms() - start > 10000) return false;
    runsystemtasks(0);
    sleepms(1);
  }
  return true;
}

constexpr uint32_t kMsgBarrier = 0x7F00;
std::atomic<int> barriers{0};
inline int barrierhandler(DisplayContext*, plat::Window*, uint32_t, intptr_t, intptr_t, intptr_t*) {
  barriers++;
  return 1;
}

// Returns once the window thread has handled everything posted before.
inline bool windowidle() {
  setwinhandler(kMsgBarrier, barrierhandler);
  int want = barriers + 1;
  if (!sendwinmessage(kMsgBarrier, 0, 0, 0)) return false;
  return waitfor([&] { return barriers >= want; });
}

// For a suite's set-up: the main window without a GL context (no drawing
// here), unless one is open already.
inline void opentestwindow() {
  plat::window_set_gl_capable(false);
  if (!displayctx.window) openmainwindow(640, 480, 0);
}

// ---- Threads left behind ------------------------------------------------

// Counts the threads running when a test starts; expectjoined() checks that
// no more run at its end.
class ThreadCountTest : public ::testing::Test {
 protected:
  void SetUp() override { base_ = plat::threads_running(); }
  int running() const { return plat::threads_running() - base_; }
  void expectjoined() const { EXPECT_EQ(plat::threads_running(), base_) << "every thread joined"; }
  int base_ = 0;
};

// ---- Reading files with the timer running ---------------------------------

// The suite runs the timer at 128 Hz and restores the rate after it. Each
// test has a scratch directory, and expectreleased() checks that it left no
// thread running and no memory allocated.
class TimedFileTest : public ThreadCountTest {
 protected:
  static void SetUpTestSuite() {
    savedrate_ = tickspersecond.load();
    inittimer(128);
  }
  static void TearDownTestSuite() {
    stoptimer();
    tickspersecond = savedrate_;
  }
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    ASSERT_TRUE(dir.ok());
    ThreadCountTest::SetUp();
    free_ = freememtotal();
  }
  void expectreleased() const {
    expectjoined();
    EXPECT_EQ(freememtotal(), free_) << "every name and loaded block freed";
  }

  // Writes the file and returns its name as the library takes it.
  std::string file(const std::string& rel, const std::vector<uint8_t>& bytes) {
    dir.write(rel, bytes);
    return dir.winpath(rel);
  }

  ScratchDir dir;
  int32_t free_ = 0;

 private:
  static inline int32_t savedrate_ = 0;
};

}  // namespace
