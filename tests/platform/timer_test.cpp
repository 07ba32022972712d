/*
 * Tests one-shot timer events, whose callbacks run on a separate firing thread. The fixture opens
 * a timer period before each test and closes it afterwards, checking that the thread count returns
 * to where it began. Callbacks report through atomics, and the tests poll these with a time limit
 * or sleep past a deadline to show that nothing more fires. An event holds a pointer to its test's
 * data, so it must have fired or been killed before the test returns.
 */
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel.h"

namespace {

template <class F>
bool eventually(F done, uint32_t ms = 5000) {
  // Widened before multiplying: the default 5000 ms is 5,000,000,000 ns, which does not fit in 32
  // bits.
  uint64_t end = plat::clock_ns() + uint64_t(ms) * 1000000ull;
  while (!done()) {
    if (plat::clock_ns() > end) return false;
    plat::sleep_ms(1);
  }
  return true;
}

// Written on the firing thread and read by the test, hence the atomics.
struct Shot {
  std::atomic<int> calls{0};
  std::atomic<uint64_t> at{0};
  std::atomic<uint32_t> id{0};
  std::atomic<bool> onfiring{false};
};

void record(uint32_t id, void* arg) {
  auto* s = static_cast<Shot*>(arg);
  s->at = plat::clock_ns();
  s->id = id;
  s->onfiring = plat::timer_on_firing_thread();
  // Counted last, so a test that sees the new count also sees the time, id and thread flag stored
  // above.
  s->calls++;
}

// Every test ends with the firing thread gone.
class PlatTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::timer_begin_period(1));
    // Taken after the period begins but before an event is set; the firing thread only appears
    // with the first event.
    base_ = plat::threads_running();
  }
  void TearDown() override {
    EXPECT_TRUE(plat::timer_end_period(1));
    EXPECT_EQ(plat::threads_running(), base_);  // joined, not left behind
  }
  int base_ = 0;
};

TEST_F(PlatTimer, OneShotFiresOnceNotBeforeItsDelay) {
  Shot s;
  // Read before arming, so the measured time can only overstate the delay and the lower bound
  // holds.
  uint64_t t0 = plat::clock_ns();
  uint32_t id = plat::timer_set_event(20, 1, record, &s);
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(plat::timer_on_firing_thread());
  ASSERT_TRUE(eventually([&] { return s.calls.load() == 1; }));
  EXPECT_GE(s.at.load() - t0, 20000000ull);
  EXPECT_EQ(s.id.load(), id);
  EXPECT_TRUE(s.onfiring.load());
  // Twice the delay, long enough for a wrongly repeating event to show itself.
  plat::sleep_ms(40);
  EXPECT_EQ(s.calls.load(), 1);
  EXPECT_FALSE(plat::timer_kill_event(id));  // already fired
}

TEST_F(PlatTimer, KilledEventNeverFires) {
  Shot s;
  uint32_t id = plat::timer_set_event(50, 1, record, &s);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(plat::timer_kill_event(id));
  EXPECT_FALSE(plat::timer_kill_event(id));
  EXPECT_FALSE(plat::timer_kill_event(0));
  plat::sleep_ms(100);
  EXPECT_EQ(s.calls.load(), 0);
}

TEST_F(PlatTimer, EventsFireInDeadlineOrder) {
  static std::atomic<int> order[3];
  static std::atomic<int> next{0};
  next = 0;
  struct Tag {
    static void fire(uint32_t, void* arg) { order[next++] = static_cast<int>(reinterpret_cast<intptr_t>(arg)); }
  };
  // Armed out of order, each passing its own delay as the argument, so order records delays: 10,
  // 20, 30.
  ASSERT_NE(plat::timer_set_event(30, 1, Tag::fire, reinterpret_cast<void*>(30)), 0u);
  ASSERT_NE(plat::timer_set_event(10, 1, Tag::fire, reinterpret_cast<void*>(10)), 0u);
  ASSERT_NE(plat::timer_set_event(20, 1, Tag::fire, reinterpret_cast<void*>(20)), 0u);
  ASSERT_TRUE(eventually([] { return next.load() == 3; }));
  EXPECT_EQ(order[0].load(), 10);
  EXPECT_EQ(order[1].load(), 20);
  EXPECT_EQ(order[2].load(), 30);
}

TEST_F(PlatTimer, DelaysOutsideTheCapsAndAFullTableAreRefused) {
  plat::TimerCaps caps{};
  ASSERT_TRUE(plat::timer_caps(&caps));
  EXPECT_EQ(caps.period_min, 1u);
  Shot s;
  EXPECT_EQ(plat::timer_set_event(0, 1, record, &s), 0u);
  EXPECT_EQ(plat::timer_set_event(caps.period_max + 1, 1, record, &s), 0u);
  EXPECT_EQ(plat::timer_set_event(10, 1, nullptr, &s), 0u);
  // Sixteen pending events fill the table. Their 60-second delay keeps them from firing while the
  // seventeenth is refused.
  uint32_t ids[16];
  for (uint32_t& id : ids) {
    id = plat::timer_set_event(60000, 1, record, &s);
    ASSERT_NE(id, 0u);
  }
  EXPECT_EQ(plat::timer_set_event(60000, 1, record, &s), 0u);
  for (uint32_t id : ids) EXPECT_TRUE(plat::timer_kill_event(id));
  EXPECT_EQ(s.calls.load(), 0);
}

// A chain re-armed from inside each firing, as the tick uses it; ending
// the period afterwards stops the firing thread.
TEST_F(PlatTimer, ChainReArmedFromTheFiringAndThreadStopsAtEndOfPeriod) {
  static std::atomic<int> left{0};
  left = 25;
  struct Chain {
    static void fire(uint32_t, void*) {
      // Starting from 25, the first firing leaves 24 and re-arms, and the twenty-fifth leaves 0
      // and stops. With at least 1 ms before each, the chain takes no less than 25 ms.
      if (--left > 0) plat::timer_set_event(1, 1, fire, nullptr);
    }
  };
  int before = plat::threads_running();
  uint64_t t0 = plat::clock_ns();
  ASSERT_NE(plat::timer_set_event(1, 1, Chain::fire, nullptr), 0u);
  ASSERT_TRUE(eventually([] { return left.load() == 0; }));
  EXPECT_GE(plat::clock_ns() - t0, 25000000ull);
  EXPECT_EQ(plat::threads_running(), before + 1);
  EXPECT_TRUE(plat::timer_end_period(1));
  EXPECT_EQ(plat::threads_running(), before);
  // Opens a period again so that the one TearDown ends has a match.
  ASSERT_TRUE(plat::timer_begin_period(1));
  EXPECT_FALSE(plat::timer_end_period(0));
}

// Uses no fixture, because the fixture's SetUp would already have begun a period.
TEST(PlatTimerPeriod, EndWithoutBeginIsRefused) { EXPECT_FALSE(plat::timer_end_period(1)); }

}  // namespace
