#include "lib/sys/poll.h"

#include <gtest/gtest.h>

#include <atomic>

#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "tests/sys/fixtures.h"

namespace {

// Signals the service by hand until cond holds (no timer needed).
template <class F>
bool pumped(F cond) {
  return eventually([&] {
    signalwintimer();
    return cond();
  });
}

class Poll : public ThreadCountTest {
 protected:
  void SetUp() override {
    stopwintimer();
    ThreadCountTest::SetUp();
  }
  void TearDown() override {
    stopwintimer();
    stoptimer();
    expectjoined();
  }
};

TEST_F(Poll, FirstCallbackStartsTheThreadAndTheLastStopsIt) {
  Probe<0>::reset();
  Probe<1>::reset();
  addwintimer(Probe<0>::fn);
  EXPECT_EQ(running(), 1);
  ASSERT_TRUE(pumped([] { return Probe<0>::calls > 0; }));
  EXPECT_EQ(Probe<0>::arg.load(), 0);
  addwintimer(Probe<1>::fn);
  ASSERT_TRUE(pumped([] { return Probe<1>::calls > 0; }));
  EXPECT_EQ(Probe<1>::arg.load(), 4);
  removewintimer(Probe<0>::fn);  // the second moves to slot 0
  EXPECT_EQ(running(), 1);
  Probe<1>::reset();
  ASSERT_TRUE(pumped([] { return Probe<1>::calls > 0; }));
  EXPECT_EQ(Probe<1>::arg.load(), 0);
  removewintimer(Probe<1>::fn);
  EXPECT_EQ(running(), 0);  // stopped and joined
  // The next registration starts a new thread.
  Probe<0>::reset();
  addwintimer(Probe<0>::fn);
  EXPECT_EQ(running(), 1);
  ASSERT_TRUE(pumped([] { return Probe<0>::calls > 0; }));
  removewintimer(Probe<0>::fn);
  EXPECT_EQ(running(), 0);
}

TEST_F(Poll, RemovingAnUnknownCallbackStopsOnlyAnEmptyService) {
  Probe<0>::reset();
  addwintimer(Probe<0>::fn);
  removewintimer(Probe<5>::fn);
  EXPECT_EQ(running(), 1);
  ASSERT_TRUE(pumped([] { return Probe<0>::calls > 0; }));
  removewintimer(Probe<0>::fn);
  wininittimer();  // running with no callback at all
  EXPECT_EQ(running(), 1);
  removewintimer(Probe<5>::fn);
  EXPECT_EQ(running(), 0);
}

TEST_F(Poll, DuplicatesAndANinthAreIgnored) {
  WinTimerFn fns[9] = {Probe<0>::fn, Probe<1>::fn, Probe<2>::fn, Probe<3>::fn, Probe<4>::fn,
                       Probe<5>::fn, Probe<6>::fn, Probe<7>::fn, Probe<8>::fn};
  std::atomic<int>* calls[9] = {&Probe<0>::calls, &Probe<1>::calls, &Probe<2>::calls, &Probe<3>::calls, &Probe<4>::calls,
                                &Probe<5>::calls, &Probe<6>::calls, &Probe<7>::calls, &Probe<8>::calls};
  std::atomic<int32_t>* args[9] = {&Probe<0>::arg, &Probe<1>::arg, &Probe<2>::arg, &Probe<3>::arg, &Probe<4>::arg,
                                   &Probe<5>::arg, &Probe<6>::arg, &Probe<7>::arg, &Probe<8>::arg};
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
  Probe<0>::reset();
  inittimer(128);
  addwintimer(Probe<0>::fn);
  EXPECT_TRUE(eventually([] { return Probe<0>::calls >= 10; }));
  removewintimer(Probe<0>::fn);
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
  addwintimer(Probe<3>::fn);
}

TEST_F(Poll, CallbackMayRemoveItselfOrHandOver) {
  selfcalls = 0;
  addwintimer(removesitself);
  ASSERT_TRUE(pumped([] { return selfcalls > 0; }));
  EXPECT_TRUE(eventually([&] { return running() == 0; }));
  EXPECT_EQ(selfcalls.load(), 1);

  // Taking the last one out and adding another keeps the service going.
  selfcalls = 0;
  Probe<3>::reset();
  addwintimer(switchesover);
  ASSERT_TRUE(pumped([] { return Probe<3>::calls >= 3; }));
  EXPECT_EQ(selfcalls.load(), 1);
  EXPECT_EQ(running(), 1);
  removewintimer(Probe<3>::fn);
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
  removewintimer(Probe<4>::fn);
  addwintimer(Probe<4>::fn);
}

TEST_F(Poll, StartsAndStopsUnderSteadySignals) {
  stopsignals = false;
  ThreadRec rec{};
  ASSERT_EQ(startthread(signaller, 0, 0, 0, &rec), 1);
  for (int i = 0; i < 200; i++) {
    addwintimer(flips);
    addwintimer(Probe<4>::fn);
    if (i % 3 == 0) sleepms(1);
    removewintimer(flips);
    removewintimer(Probe<4>::fn);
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
