/*
 * Exercises the platform layer's threads, locks, events, page memory and message box with real
 * threads and real time. The thread entries are lambdas without captures, so what they share with
 * a test sits in static variables. Sleeps give a thread the chance to do what it must not, while
 * joins carry generous limits that a healthy run does not reach. Threads are joined before they
 * are closed, and results are read after the join.
 */
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

TEST(Kernel, SuspendedThreadWaitsForResume) {
  static std::atomic<int> ran{0};
  // A static keeps its value when the test is repeated in one process, so it is cleared before the
  // thread exists.
  ran = 0;
  plat::Thread* t = plat::thread_create([](void*) { ran = 1; }, nullptr, 0, true);
  ASSERT_NE(t, nullptr);
  plat::sleep_ms(20);
  EXPECT_EQ(ran.load(), 0);
  plat::thread_resume(t);
  ASSERT_TRUE(plat::thread_join(t, 5000));
  EXPECT_EQ(ran.load(), 1);
  plat::thread_close(t);
}

TEST(Kernel, CriticalSectionIsRecursiveAndExcludesOthers) {
  static plat::CritSec cs;
  // Not atomic, so only the critical section keeps the increments whole; a single lost update
  // leaves the total under 120000.
  static long counter = 0;
  plat::crit_init(&cs);
  plat::crit_enter(&cs);
  plat::crit_enter(&cs);  // recursion on the owner
  // Each enter needs its own leave. With one missing, this thread would still own the section and
  // the workers below would run into the join's time limit.
  plat::crit_leave(&cs);
  plat::crit_leave(&cs);
  counter = 0;
  std::vector<plat::Thread*> ts;
  for (int i = 0; i < 6; i++)
    ts.push_back(plat::thread_create(
        [](void*) {
          for (int k = 0; k < 20000; k++) {
            plat::crit_enter(&cs);
            counter++;
            plat::crit_leave(&cs);
          }
        },
        nullptr, 0, false));
  for (auto* t : ts) {
    ASSERT_TRUE(plat::thread_join(t, 20000));
    plat::thread_close(t);
  }
  EXPECT_EQ(counter, 6 * 20000);
  plat::crit_delete(&cs);
}

TEST(Kernel, AutoResetEventWakesOneWaitAndTimesOut) {
  plat::Event* e = plat::event_create();
  EXPECT_FALSE(plat::event_wait(e, 0));
  plat::event_set(e);
  EXPECT_TRUE(plat::event_wait(e, 0));
  EXPECT_FALSE(plat::event_wait(e, 0));  // reset by the first wait
  uint64_t t0 = plat::clock_ns();
  EXPECT_FALSE(plat::event_wait(e, 30));
  // 29 ms is accepted for a wait of 30, which leaves 1 ms for timer rounding.
  EXPECT_GE(plat::clock_ns() - t0, 29000000ull);
  plat::event_close(e);
}

TEST(Kernel, WaitAnyReturnsTheSignalledIndex) {
  plat::Event* ev[3] = {plat::event_create(), plat::event_create(), plat::event_create(true)};
  EXPECT_EQ(plat::event_wait_any(3, ev, 0), -1);
  plat::event_set(ev[2]);
  EXPECT_EQ(plat::event_wait_any(3, ev, 100), 2);
  EXPECT_EQ(plat::event_wait_any(3, ev, 0), 2);  // manual: stays set
  // Cleared first, since event 2 would otherwise be ready as well when the wait for event 1 is
  // made.
  plat::event_reset(ev[2]);
  plat::event_set(ev[1]);
  EXPECT_EQ(plat::event_wait_any(3, ev, plat::kWaitForever), 1);
  plat::Event* withnull[2] = {ev[0], nullptr};
  // ev[0] is not set, so -1 is also what a plain timeout gives; the null entry must simply not
  // upset the wait.
  EXPECT_EQ(plat::event_wait_any(2, withnull, 0), -1);
  for (auto* e : ev) plat::event_close(e);
}

TEST(Kernel, VirtualMemoryIsZeroedPagesAndFreedByAddress) {
  size_t ps = plat::page_size();
  // One byte over a page, so the size has to round up to two pages, and both are read and written
  // below.
  auto* p = static_cast<unsigned char*>(plat::vm_alloc(ps + 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % ps, 0u);
  for (size_t i = 0; i < 2 * ps; i++) ASSERT_EQ(p[i], 0);
  std::memset(p, 0xAB, 2 * ps);  // the whole rounded size is usable
  plat::vm_free(p);
  plat::vm_free(p);  // second free is ignored
}

TEST(Kernel, MessageBoxWithoutDisplayGoesToStandardError) {
  // With no display the text is printed and OK is answered at once, so the test does not wait for
  // a user.
  plat::set_display_available(false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(plat::message_box("body text", "Title"), plat::kBoxOk);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Title"), std::string::npos);
  EXPECT_NE(err.find("body text"), std::string::npos);
}

}  // namespace

namespace {

// A thread stopped while it waits (at its start gate or on an event) must
// leave the shared wait machinery usable and be seen as finished.
TEST(Kernel, TerminatingWaitingThreadsLeavesWaitsWorking) {
  static plat::Event* ev = plat::event_create();
  // Taken before the two threads are made, so the final comparison holds whatever else is running.
  int before = plat::threads_running();
  plat::Thread* waiter = plat::thread_create(
      [](void*) { plat::event_wait(ev, plat::kWaitForever); }, nullptr, 0, false);
  plat::Thread* gated = plat::thread_create([](void*) {}, nullptr, 0, true);
  ASSERT_NE(waiter, nullptr);
  ASSERT_NE(gated, nullptr);
  // Time for the waiter to get inside event_wait, so that it is stopped in the wait and not on its
  // way there.
  plat::sleep_ms(30);
  plat::thread_terminate(waiter);
  plat::thread_terminate(gated);
  EXPECT_TRUE(plat::thread_join(waiter, 5000));
  EXPECT_TRUE(plat::thread_join(gated, 5000));
  plat::thread_close(waiter);
  plat::thread_close(gated);
  EXPECT_EQ(plat::threads_running(), before);
  // The event resets itself, so this one signal must reach the wait below and not be spent on the
  // stopped waiter.
  plat::event_set(ev);
  EXPECT_TRUE(plat::event_wait(ev, 1000));  // lock not left held
}

}  // namespace
