#include "lib/sys/poll.h"

#include <gtest/gtest.h>

#include <atomic>

#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"

namespace {

template <class F>
bool eventually(F done, uint32_t ms = 10000) {
  uint64_t end = plat::clock_ns() + uint64_t(ms) * 1000000ull;
  while (!done()) {
    if (plat::clock_ns() > end) return false;
    plat::sleep_ms(1);
  }
  return true;
}

// Signals the service by hand until cond holds (no timer needed).
template <class F>
bool pumped(F cond) {
  return eventually([&] {
    signalwintimer();
    return cond();
  });
}

template <int N>
struct Cb {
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
std::atomic<int> Cb<N>::calls;
template <int N>
std::atomic<int32_t> Cb<N>::arg;

class Poll : public ::testing::Test {
 protected:
  void SetUp() override {
    stopwintimer();
    base_ = plat::threads_running();
  }
  void TearDown() override {
    stopwintimer();
    stoptimer();
    EXPECT_EQ(plat::threads_running(), base_);
  }
  int running() { return plat::threads_running() - base_; }
  int base_ = 0;
};

TEST_F(Poll, FirstCallbackStartsTheThreadAndTheLastStopsIt) {
  Cb<0>::reset();
  Cb<1>::reset();
  addwintimer(Cb<0>::fn);
  EXPECT_EQ(running(), 1);
  ASSERT_TRUE(pumped([] { return Cb<0>::calls > 0; }));
  EXPECT_EQ(Cb<0>::arg.load(), 0);
  addwintimer(Cb<1>::fn);
  ASSERT_TRUE(pumped([] { return Cb<1>::calls > 0; }));
  EXPECT_EQ(Cb<1>::arg.load(), 4);
  removewintimer(Cb<0>::fn);  // the second moves to slot 0
  EXPECT_EQ(running(), 1);
  Cb<1>::reset();
  ASSERT_TRUE(pumped([] { return Cb<1>::calls > 0; }));
  EXPECT_EQ(Cb<1>::arg.load(), 0);
  removewintimer(Cb<1>::fn);
  EXPECT_EQ(running(), 0);  // stopped and joined
  // The next registration starts a new thread.
  Cb<0>::reset();
  addwintimer(Cb<0>::fn);
  EXPECT_EQ(running(), 1);
  ASSERT_TRUE(pumped([] { return Cb<0>::calls > 0; }));
  removewintimer(Cb<0>::fn);
  EXPECT_EQ(running(), 0);
}

TEST_F(Poll, RemovingAnUnknownCallbackStopsOnlyAnEmptyService) {
  Cb<0>::reset();
  addwintimer(Cb<0>::fn);
  removewintimer(Cb<5>::fn);
  EXPECT_EQ(running(), 1);
  ASSERT_TRUE(pumped([] { return Cb<0>::calls > 0; }));
  removewintimer(Cb<0>::fn);
  wininittimer();  // running with no callback at all
  EXPECT_EQ(running(), 1);
  removewintimer(Cb<5>::fn);
  EXPECT_EQ(running(), 0);
}

TEST_F(Poll, DuplicatesAndANinthAreIgnored) {
  WinTimerFn fns[9] = {Cb<0>::fn, Cb<1>::fn, Cb<2>::fn, Cb<3>::fn, Cb<4>::fn,
                       Cb<5>::fn, Cb<6>::fn, Cb<7>::fn, Cb<8>::fn};
  std::atomic<int>* calls[9] = {&Cb<0>::calls, &Cb<1>::calls, &Cb<2>::calls, &Cb<3>::calls, &Cb<4>::calls,
                                &Cb<5>::calls, &Cb<6>::calls, &Cb<7>::calls, &Cb<8>::calls};
  std::atomic<int32_t>* args[9] = {&Cb<0>::arg, &Cb<1>::arg, &Cb<2>::arg, &Cb<3>::arg, &Cb<4>::arg,
                                   &Cb<5>::arg, &Cb<6>::arg, &Cb<7>::arg, &Cb<8>::arg};
  for (int i = 0; i < 9; i++) *calls[i] = 0, *args[i] = -1;
  addwintimer(fns[0]);
  addwintimer(fns[0]);
  for (auto f : fns) addwintimer(f);
  ASSERT_TRUE(pumped([&] { return *calls[7] > 0; }));
  for (int i = 0; i < 8; i++) EXPECT_EQ(args[i]->load(), 4 * i) << i;  // fn 0 only once, in slot 0
  EXPECT_EQ(calls[8]->load(), 0);
  for (auto f : fns) removewintimer(f);
  EXPECT_EQ(running(), 0);
}

TEST_F(Poll, TimerTicksWakeTheService) {
  Cb<0>::reset();
  inittimer(128);
  addwintimer(Cb<0>::fn);
  EXPECT_TRUE(eventually([] { return Cb<0>::calls >= 10; }));
  removewintimer(Cb<0>::fn);
}

// Callbacks run with the service lock held and may change the table,
// even take themselves out and so stop the service from its own thread.
std::atomic<int> selfcalls;
void removesitself(int32_t) {
  selfcalls++;
  removewintimer(removesitself);
}
void switchesover(int32_t) {
  selfcalls++;
  removewintimer(switchesover);
  addwintimer(Cb<3>::fn);
}

TEST_F(Poll, CallbackMayRemoveItselfOrHandOver) {
  selfcalls = 0;
  addwintimer(removesitself);
  ASSERT_TRUE(pumped([] { return selfcalls > 0; }));
  EXPECT_TRUE(eventually([&] { return running() == 0; }));
  EXPECT_EQ(selfcalls.load(), 1);

  // Taking the last one out and adding another keeps the service going.
  selfcalls = 0;
  Cb<3>::reset();
  addwintimer(switchesover);
  ASSERT_TRUE(pumped([] { return Cb<3>::calls >= 3; }));
  EXPECT_EQ(selfcalls.load(), 1);
  EXPECT_EQ(running(), 1);
  removewintimer(Cb<3>::fn);
  EXPECT_EQ(running(), 0);

  // A fresh start after a service that ended on its own thread.
  selfcalls = 0;
  addwintimer(removesitself);
  ASSERT_TRUE(pumped([] { return selfcalls > 0; }));
  EXPECT_TRUE(eventually([&] { return running() == 0; }));
}

// Starting and stopping from the main thread while another thread keeps
// signalling and the callbacks keep changing the table.
std::atomic<bool> stopsignals;
void signaller() {
  while (!stopsignals) {
    signalwintimer();
    plat::thread_yield();
  }
}
void flips(int32_t) {
  removewintimer(Cb<4>::fn);
  addwintimer(Cb<4>::fn);
}

TEST_F(Poll, StartsAndStopsUnderSteadySignals) {
  stopsignals = false;
  ThreadRec rec{};
  ASSERT_EQ(startthread(signaller, 0, 0, 0, &rec), 1);
  for (int i = 0; i < 200; i++) {
    addwintimer(flips);
    addwintimer(Cb<4>::fn);
    if (i % 3 == 0) sleepms(1);
    removewintimer(flips);
    removewintimer(Cb<4>::fn);
  }
  stopsignals = true;
  ASSERT_EQ(jointhread(&rec, 20000), 1);
  stopwintimer();
  EXPECT_EQ(running(), 0);
}

TEST(PollClock, MillisecondsMoveWithTheSystemClock) {
  uint32_t a = getmstime();
  sleepms(20);
  uint32_t b = getmstime();
  EXPECT_GE(b - a, 20u);
  EXPECT_LT(b - a, 100000u);
}

}  // namespace
