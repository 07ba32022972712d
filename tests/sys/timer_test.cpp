#include "lib/sys/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "lib/sys/debug.h"
#include "platform/kernel.h"
#include "tests/sys/fixtures.h"

namespace {

// ---- The firing schedule (a fake clock) ------------------------------------

TEST(TimerSchedule, PeriodForRate) {
  struct Case {
    int32_t rate;
    uint32_t period;
  };
  const Case cases[] = {
      {128, 512000}, {100, 655360}, {1000, 65536}, {1, 65536000}, {10000, 6553},
      {0, 655360},   {-5, 655360},  {10001, 655360}, {20000, 655360},
  };
  for (const Case& c : cases) EXPECT_EQ(timerperiod(c.rate), c.period) << c.rate;
}

// Firing exactly when armed: the first tick comes at once, the due times
// advance 7, 8, 8, 8, 8, ... and each one-shot is armed 1 ms early.
TEST(TimerSchedule, DueTimesAt128FollowTheCarriedFraction) {
  const uint32_t deltas[16] = {7, 8, 8, 8, 8, 7, 8, 8, 8, 8, 7, 8, 8, 8, 8, 8};
  TimerSchedule s{timerperiod(128), 0, 5000};
  uint32_t now = 5000;
  for (int i = 0; i < 16; i++) {
    uint32_t before = s.due;
    uint32_t delay = timernextdelay(&s, now);
    EXPECT_EQ(s.due - before, deltas[i]) << i;
    EXPECT_EQ(delay, i == 0 ? 6u : deltas[i]) << i;
    now += delay;
  }
  EXPECT_EQ(s.due, 5125u);
  for (int second = 1; second <= 10; second++) {
    for (int i = 0; i < 128; i++) now += timernextdelay(&s, now);
    EXPECT_EQ(s.due, 5125u + 1000u * second);
  }
}

// Firings that come 0-3 ms late do not move the schedule: tick k still
// falls due at start + floor(k * 7.8125) ms.
TEST(TimerSchedule, LateFiringsDoNotDrift) {
  const uint32_t start = 0xFFFFF000u;  // crosses the 32-bit wrap
  TimerSchedule s{timerperiod(128), 0, start};
  uint32_t now = start;
  const uint32_t jitter[7] = {0, 3, 1, 2, 0, 0, 3};
  for (uint32_t k = 1; k <= 1280; k++) {
    uint32_t delay = timernextdelay(&s, now);
    ASSERT_EQ(s.due, start + k * 125 / 16) << k;
    now += delay + jitter[k % 7];
    EXPECT_LE(now - (s.due - 1), 3u) << k;  // fires within its jitter of due - 1
  }
  EXPECT_EQ(s.due - start, 10000u);
}

// 500 ms behind: one-shots of 1 ms until the schedule has caught up, no tick
// lost (due keeps its own cadence), then the normal rhythm.
TEST(TimerSchedule, HalfASecondLateCatchesUpWithoutLosingTicks) {
  TimerSchedule s{timerperiod(128), 0, 1000};
  uint32_t now = 1507;
  for (uint32_t k = 1; k <= 74; k++) {
    EXPECT_EQ(timernextdelay(&s, now), 1u) << k;
    EXPECT_EQ(s.due, 1000 + k * 125 / 16) << k;
    now += 1;
  }
  EXPECT_EQ(timernextdelay(&s, now), 3u);  // tick 75: due 1585 at 1581
  EXPECT_EQ(s.due, 1585u);
  now += 3;
  EXPECT_EQ(timernextdelay(&s, now), 8u);
}

// More than a second behind (as after a suspension), the schedule starts
// again from now instead of a burst of catch-up ticks.
TEST(TimerSchedule, MoreThanASecondLateResynchronises) {
  struct Case {
    uint32_t late;  // now - due after the advance
    uint32_t due;   // due afterwards
  };
  const Case cases[] = {{999, 1007}, {1000, 2008}, {60000, 61008}};
  for (const Case& c : cases) {
    TimerSchedule s{timerperiod(128), 0, 1000};
    uint32_t now = 1007 + c.late;
    EXPECT_EQ(timernextdelay(&s, now), 1u) << c.late;
    EXPECT_EQ(s.due, c.due) << c.late;
  }
  TimerSchedule s{timerperiod(128), 0, 1000};
  timernextdelay(&s, 2007);
  EXPECT_EQ(timernextdelay(&s, 2008), 7u);  // one period on, not a burst
}

// ---- The running timer ----------------------------------------------------

class Timer : public ThreadCountTest {
 protected:
  void SetUp() override {
    stoptimer();
    ThreadCountTest::SetUp();
  }
  void TearDown() override {
    stoptimer();
    cleartimers();
    EXPECT_EQ(aborttimerhook, nullptr);
    expectjoined();
  }
};

TEST_F(Timer, RatesOutsideTheRangeRunAtHundredAndFastRatesLeaveItOff) {
  struct Case {
    int32_t rate, runs;
  };
  const Case cases[] = {{0, 100}, {20000, 100}, {10001, 100}, {-1, 100}, {2000, 0}, {1001, 0}, {10000, 0}};
  for (const Case& c : cases) {
    inittimer(c.rate);
    EXPECT_EQ(tickspersecond.load(), c.runs) << c.rate;
    if (c.runs) {
      EXPECT_EQ(aborttimerhook, &cleartimers);
      int32_t t0 = tickcount;
      EXPECT_TRUE(eventually([&] { return tickcount - t0 >= 3; })) << c.rate;
    } else {
      EXPECT_EQ(aborttimerhook, nullptr);
      EXPECT_EQ(plat::threads_running(), base_);  // refused before any thread
    }
    stoptimer();
    EXPECT_EQ(tickspersecond.load(), 0);
    EXPECT_EQ(aborttimerhook, nullptr);
    EXPECT_EQ(plat::threads_running(), base_);
  }
}

// On the real clock: 128 ticks a second. The count may lag a little on a
// loaded machine (signals that merge while the thread waits for a CPU) but
// never runs ahead.
TEST_F(Timer, TicksFollowTheRealClock) {
  inittimer(128);
  ASSERT_EQ(tickspersecond.load(), 128);
  ASSERT_TRUE(eventually([] { return tickcount >= 2; }));
  uint64_t t0 = plat::clock_us();
  int32_t c0 = tickcount;
  int32_t k0 = taskclock;
  sleepms(2000);
  int32_t c1 = tickcount;
  int32_t k1 = taskclock;
  uint64_t t1 = plat::clock_us();
  int32_t expected = static_cast<int32_t>((t1 - t0) * 128 / 1000000);
  EXPECT_LE(c1 - c0, expected + 2);
  EXPECT_GE(c1 - c0, expected - 16);
  EXPECT_LE(std::abs((k1 - k0) - (c1 - c0)), 2);  // both count the same ticks

  // A restart counts tickcount from 0 again; taskclock goes on.
  int32_t before = taskclock;
  inittimer(128);
  EXPECT_LT(tickcount.load(), 20);
  EXPECT_GE(taskclock - before, 0);
}

TEST_F(Timer, CallbackTableIgnoresDuplicatesAndANinth) {
  TimerCallback fns[9] = {Probe<0>::fn, Probe<1>::fn, Probe<2>::fn, Probe<3>::fn, Probe<4>::fn,
                          Probe<5>::fn, Probe<6>::fn, Probe<7>::fn, Probe<8>::fn};
  addtimer(fns[0]);
  addtimer(fns[1]);
  addtimer(fns[0]);
  EXPECT_EQ(counttimers(), 2);
  for (auto f : fns) addtimer(f);
  EXPECT_EQ(counttimers(), 8);
  removetimer(Probe<8>::fn);  // never got in
  EXPECT_EQ(counttimers(), 8);
  removetimer(fns[3]);
  EXPECT_EQ(counttimers(), 7);
  addtimer(fns[8]);  // room again
  EXPECT_EQ(counttimers(), 8);
  cleartimers();
  EXPECT_EQ(counttimers(), 0);
}

// Callbacks run each tick with four times their slot; removing the first of
// three moves the others down to slots 0 and 1.
TEST_F(Timer, CallbacksGetFourTimesTheirSlotAndCloseUpOnRemoval) {
  Probe<0>::reset();
  Probe<1>::reset();
  Probe<2>::reset();
  addtimer(Probe<0>::fn);
  addtimer(Probe<1>::fn);
  addtimer(Probe<2>::fn);
  removetimer(Probe<0>::fn);
  inittimer(128);
  ASSERT_TRUE(eventually([] { return Probe<1>::calls >= 3 && Probe<2>::calls >= 3; }));
  EXPECT_EQ(Probe<0>::calls.load(), 0);
  EXPECT_EQ(Probe<1>::arg.load(), 0);
  EXPECT_EQ(Probe<2>::arg.load(), 4);
  addtimer(Probe<0>::fn);
  ASSERT_TRUE(eventually([] { return Probe<0>::calls >= 3; }));
  EXPECT_EQ(Probe<0>::arg.load(), 8);
  // The fatal reporter's hook empties the table.
  ASSERT_EQ(aborttimerhook, &cleartimers);
  aborttimerhook();
  EXPECT_EQ(counttimers(), 0);
}

TEST_F(Timer, HoldFreezesTheTickAndReleaseStopsAtZero) {
  inittimer(128);
  releasetimer();  // at 0: stays 0
  holdtimer();
  sleepms(30);  // let a wake already sent be counted
  int32_t c = tickcount;
  sleepms(100);
  EXPECT_LE(tickcount - c, 1);
  releasetimer();
  EXPECT_TRUE(eventually([&] { return tickcount - c >= 3; }));
}

std::atomic<int> served;
std::atomic<EventHandle> servedwith;
std::atomic<int> servedafter;

void service(EventHandle e) {
  servedwith = e;
  served++;
}

void selfstopping(EventHandle) {
  served++;
  settimerservice(nullptr);
}

void otherservice(EventHandle) { servedafter++; }

TEST_F(Timer, ServiceThreadIsCalledEachTickAndEndsOnNull) {
  served = 0;
  servedwith = nullptr;
  settimerservice(service);
  EXPECT_EQ(plat::threads_running(), base_ + 1);
  EXPECT_TRUE(eventually([] { return served >= 1; }));  // called once on start
  inittimer(128);
  int before = served;
  EXPECT_TRUE(eventually([&] { return served - before >= 10; }));
  EXPECT_NE(servedwith.load(), nullptr);
  settimerservice(nullptr);
  EXPECT_EQ(plat::threads_running(), base_ + 2);  // the timer and its firing thread
  int after = served;
  sleepms(50);
  EXPECT_EQ(served.load(), after);

  // A service that ends itself; a new one then gets a fresh thread.
  served = 0;
  servedafter = 0;
  settimerservice(selfstopping);
  EXPECT_TRUE(eventually([] { return served >= 1; }));
  EXPECT_TRUE(eventually([&] { return plat::threads_running() == base_ + 2; }));
  EXPECT_EQ(served.load(), 1);
  settimerservice(otherservice);
  EXPECT_TRUE(eventually([] { return servedafter >= 5; }));
  settimerservice(nullptr);
  EXPECT_EQ(plat::threads_running(), base_ + 2);
}

TEST_F(Timer, WaitsRunOnTheTick) {
  inittimer(128);
  int32_t t0 = tickcount;
  EXPECT_GE(waitticks(5), 0);
  EXPECT_GE(tickcount - t0, 5);

  int32_t now = tickcount;
  int32_t d = settimeout(1000000);
  EXPECT_GE(d - now, 1000000);
  EXPECT_EQ(timedout(), 0);
  settimeout(3);
  EXPECT_GE(waittimeout(), 0);
  EXPECT_EQ(timedout(), 1);
}

// With the timer off the tick stands still; the waits sleep out their time
// at the default rate instead of spinning for ever.
TEST_F(Timer, WaitsWithTheTimerOffSleepAtTheDefaultRate) {
  uint64_t t0 = plat::clock_ns();
  EXPECT_EQ(waitticks(5), 0);
  EXPECT_GE(plat::clock_ns() - t0, 50000000ull);
  EXPECT_EQ(waittasks(2), 0);
  settimeout(2);
  EXPECT_EQ(waittimeout(), 0);
}

TEST_F(Timer, TickQueries) {
  tickcount = 50;
  tickselapsed();
  tickcount = 57;
  EXPECT_EQ(tickselapsed(), 7);
  EXPECT_EQ(tickselapsed(), 0);
  EXPECT_EQ(readtickcount(), 57);
  EXPECT_EQ(ticksince(50), 7);
  resettickcount();
  EXPECT_EQ(tickcount.load(), 0);
}

// ---- System tasks ---------------------------------------------------------

struct TaskLog {
  std::vector<int> order;
  std::vector<int32_t> late;
};
TaskLog tasklog;

template <int N, int Result = 0>
int task(int32_t, int32_t late) {
  tasklog.order.push_back(N);
  tasklog.late.push_back(late);
  return Result;
}

// Tasks run only when the test moves taskclock (the timer is stopped).
class Tasks : public ::testing::Test {
 protected:
  void SetUp() override {
    stoptimer();
    tasklog = {};
    // A fresh tick that no previous run has seen.
    taskclock += 1000;
    base_ = taskclock;
    runsystemtasks(0);
  }
  void TearDown() override {
    stoptimer();
    for (SystemTaskFn f : fns_) removesystemtask(f);
  }
  void add(SystemTaskFn f, int32_t interval, int32_t delay) {
    addsystemtask(f, interval, delay);
    fns_.push_back(f);
  }
  int run() { return runsystemtasks(0); }
  void tick(int n = 1) { taskclock += n; }
  int32_t base_ = 0;
  std::vector<SystemTaskFn> fns_;
};

TEST_F(Tasks, RunAtMostOncePerTickWithTheirLateness) {
  add(task<1>, 1, 0);
  EXPECT_EQ(run(), 0);  // same tick as the previous run: nothing
  EXPECT_TRUE(tasklog.order.empty());
  tick();
  run();
  run();
  EXPECT_EQ(tasklog.order, std::vector<int>({1}));
  EXPECT_EQ(tasklog.late, std::vector<int32_t>({1}));  // due at base, run at base + 1

  add(task<2>, 1, 1);  // due next tick
  tick();
  run();
  tick(4);
  run();
  EXPECT_EQ(tasklog.order, std::vector<int>({1, 1, 2, 1, 2}));
  EXPECT_EQ(tasklog.late, std::vector<int32_t>({1, 0, 0, 3, 3}));
}

TEST_F(Tasks, IntervalSetsTheCadence) {
  add(task<1>, 3, 1);
  for (int i = 0; i < 10; i++) {
    tick();
    run();
  }
  EXPECT_EQ(tasklog.order, std::vector<int>({1, 1, 1, 1}));  // base + 1, 4, 7, 10
  EXPECT_EQ(tasklog.late, std::vector<int32_t>({0, 0, 0, 0}));
}

TEST_F(Tasks, RunInSlotOrderAndOrTheirResults) {
  add(task<1, 1>, 1, 0);
  add(task<2, 2>, 1, 0);
  add(task<3, 4>, 1, 5);  // not yet due
  add(task<4, 8>, 1, 0);
  tick();
  EXPECT_EQ(run(), 1 | 2 | 8);
  EXPECT_EQ(tasklog.order, std::vector<int>({1, 2, 4}));
  removesystemtask(task<2, 2>);
  add(task<5, 16>, 1, 0);  // takes the freed slot 1
  tick(5);
  EXPECT_EQ(run(), 1 | 16 | 4 | 8);
  EXPECT_EQ(tasklog.order, std::vector<int>({1, 2, 4, 1, 5, 3, 4}));
}

TEST_F(Tasks, ReAddingKeepsTheSlotAndASeventeenthIsIgnored) {
  add(task<1>, 1, 0);
  add(task<2>, 1, 0);
  add(task<1>, 1, 2);  // same slot, new due time
  tick();
  run();
  EXPECT_EQ(tasklog.order, std::vector<int>({2}));
  tasklog = {};
  SystemTaskFn more[] = {task<3>,  task<4>,  task<5>,  task<6>,  task<7>,  task<8>,  task<9>,  task<10>,
                         task<11>, task<12>, task<13>, task<14>, task<15>, task<16>, task<17>};
  for (SystemTaskFn f : more) add(f, 1, 0);  // 2 + 14 fill the table
  tick(2);
  run();
  std::vector<int> want = {1, 2};
  for (int n = 3; n <= 16; n++) want.push_back(n);
  EXPECT_EQ(tasklog.order, want);  // task 17 never got a slot
}

// A task that polls the tasks again from inside itself is not re-entered;
// the others run in the inner poll and not again in the outer one.
int depth = 0, maxdepth = 0;
int reentrant(int32_t, int32_t) {
  tasklog.order.push_back(1);
  if (++depth > maxdepth) maxdepth = depth;
  taskclock += 1;  // a tick passes while it waits
  runsystemtasks(0);
  taskclock += 1;
  runsystemtasks(0);
  depth--;
  return 0;
}

TEST_F(Tasks, ATaskIsNotReEnteredFromItsOwnPoll) {
  depth = maxdepth = 0;
  add(reentrant, 1, 0);
  add(task<2>, 10, 0);
  add(task<3>, 1, 0);
  tick();
  run();
  EXPECT_EQ(maxdepth, 1);
  EXPECT_EQ(tasklog.order, std::vector<int>({1, 2, 3, 3}));
}

std::atomic<int> polled;
int pollcount(int32_t, int32_t) {
  polled++;
  return 0;
}
int stopsoon(int32_t, int32_t late) { return late >= 0 ? 5 : 0; }

TEST_F(Tasks, WaitsRunTheTasksOncePerTick) {
  polled = 0;
  add(pollcount, 1, 0);
  inittimer(128);
  int32_t c0 = taskclock;
  waitticks(20);
  int32_t moved = taskclock - c0;
  EXPECT_GE(polled.load(), 1);
  EXPECT_LE(polled.load(), moved + 1);
  // waittasks returns the first nonzero result, well before its time is up.
  add(stopsoon, 1, 3);
  int32_t t0 = tickcount;
  EXPECT_EQ(waittasks(100000), 5);
  EXPECT_LT(tickcount - t0, 100000);
  removesystemtask(stopsoon);
  EXPECT_EQ(waittasks(3), 0);
  stoptimer();
}

}  // namespace
