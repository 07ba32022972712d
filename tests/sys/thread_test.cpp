/*
 * Runs the threading layer on real threads: starting, joining, killing and prioritising them,
 * auto-reset events, pooled recursive locks and the stored system error. Thread functions take no
 * arguments and capture nothing, so tests and workers share namespace-scope variables, which a
 * test sets before it starts the thread. Results are read after a join or polled with eventually,
 * since a worker may run at any moment after startthread. Events and locks are freed once the
 * threads using them have been joined.
 */
#include "lib/sys/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "tests/sys/fixtures.h"

namespace {

// Starts fn on a library thread and waits for it to end.
void runthread(ThreadFn fn, int level, ThreadRec* rec) {
  // A failed ASSERT leaves only this helper, not the calling test, so callers still go on to their
  // own checks.
  ASSERT_EQ(startthread(fn, 0, level, 0, rec), 1);
  ASSERT_EQ(jointhread(rec, 20000), 1);
}

// ---- Threads ---------------------------------------------------------------

struct PriorityCase {
  int level;
  int system;    // priority the system is given
  int readback;  // portable level read back
};

std::atomic<int> seenlevel;
std::atomic<int> seensystem;

TEST(Threads, PriorityLevelsMapToSystemPrioritiesAndBack) {
  // Levels 3 and -3 map to 15 and -15, those between map to themselves, and anything outside -3 to
  // 3 counts as level 0.
  const PriorityCase cases[] = {
      {3, 15, 3},   {2, 2, 2},   {1, 1, 1}, {0, 0, 0},   {-1, -1, -1},
      {-2, -2, -2}, {-3, -15, -3}, {5, 0, 0}, {-4, 0, 0}, {100, 0, 0},
  };
  for (const PriorityCase& c : cases) {
    ThreadRec rec{};
    // 99 is no expected value, so a thread that never ran cannot pass with results left from the
    // previous case.
    seenlevel = 99;
    seensystem = 99;
    runthread(
        [] {
          seenlevel = getthreadpriority(THREAD_SELF);
          seensystem = plat::thread_get_priority(plat::thread_current());
        },
        c.level, &rec);
    EXPECT_EQ(seensystem.load(), c.system) << "level " << c.level;
    EXPECT_EQ(seenlevel.load(), c.readback) << "level " << c.level;
  }
  // Reading back maps the system values the other way.
  const int sys[] = {15, 2, 1, 0, -1, -2, -15, 7, -7};
  const int lvl[] = {3, 2, 1, 0, -1, -2, -3, 0, 0};
  for (int i = 0; i < 9; i++) EXPECT_EQ(threadlevel_from_system(sys[i]), lvl[i]) << sys[i];
}

// At namespace scope because the thread checks the very record that startthread fills for it.
ThreadRec selfrec;
std::atomic<int> recordok, selfis, mainis, selfflag;

TEST(Threads, RecordIsWholeBeforeTheThreadRunsAndNamesIt) {
  initthreads();
  EXPECT_EQ(isthread(nullptr), 1);  // the thread that first used the layer
  EXPECT_EQ(isthread(THREAD_SELF), 1);
  recordok = selfis = mainis = selfflag = -1;
  ASSERT_EQ(startthread(
                [] {
                  // Nothing here waits for the starter, so this holds only if startthread has
                  // filled in the id, handle, priority and stack size before the thread runs.
                  recordok = selfrec.threadid == plat::current_thread_id() && selfrec.threadid != 0 &&
                             selfrec.handle == plat::thread_current() && selfrec.priority == 1 &&
                             selfrec.stacksize == 65536 && selfrec.reserved == 0;
                  selfis = isthread(&selfrec);
                  mainis = isthread(nullptr);
                  selfflag = isthread(THREAD_SELF);
                },
                65536, 1, 0, &selfrec),
            1);
  EXPECT_EQ(isthread(&selfrec), 0);
  // Joining through a copy keeps jointhread away from selfrec, which the worker may still be
  // reading.
  ThreadRec copy = selfrec;
  ASSERT_EQ(jointhread(&copy, 20000), 1);
  EXPECT_EQ(recordok.load(), 1);
  EXPECT_EQ(selfis.load(), 1);
  EXPECT_EQ(mainis.load(), 0);
  EXPECT_EQ(selfflag.load(), 1);
  EXPECT_EQ(isthread(nullptr), 1);
}

std::atomic<int> tcinside, tcafter, tcmaxinside, tcnow;

TEST(Threads, TimeCriticalSectionRaisesAndRestores) {
  struct Case {
    int level, inside, after;
  };
  // A thread already at level 3 remembers 3, so it stays there.
  for (Case c : {Case{0, 3, 0}, Case{-2, 3, -2}, Case{3, 3, 3}}) {
    ThreadRec rec{};
    runthread(
        [] {
          begintimecritical();
          tcinside = getthreadpriority(THREAD_SELF);
          endtimecritical();
          tcafter = getthreadpriority(THREAD_SELF);
        },
        c.level, &rec);
    EXPECT_EQ(tcinside.load(), c.inside) << c.level;
    EXPECT_EQ(tcafter.load(), c.after) << c.level;
  }
  // Its users are serialised.
  tcnow = tcmaxinside = 0;
  // Sized once and not resized, so the record addresses given to the threads stay valid.
  std::vector<ThreadRec> recs(4);
  for (auto& r : recs)
    ASSERT_EQ(startthread(
                  [] {
                    for (int i = 0; i < 300; i++) {
                      begintimecritical();
                      int n = ++tcnow;
                      int m = tcmaxinside.load();
                      // Raises the maximum to n without losing a larger value from another thread:
                      // a failed exchange reloads m, and the loop ends once m is at least n.
                      while (n > m && !tcmaxinside.compare_exchange_weak(m, n)) {
                      }
                      // Yielding inside the section invites the other threads in. If two could be
                      // inside together, tcnow would reach 2 and the maximum would show it.
                      plat::thread_yield();
                      --tcnow;
                      endtimecritical();
                    }
                  },
                  0, 0, 0, &r),
              1)
        << "error " << plat::last_error();
  for (auto& r : recs) ASSERT_EQ(jointhread(&r, 60000), 1);
  EXPECT_EQ(tcmaxinside.load(), 1);
}

std::atomic<int> afterexit, sleeping;

TEST(Threads, KillAndExitEndThreads) {
  int base = plat::threads_running();
  ThreadRec rec{};
  sleeping = 0;
  ASSERT_EQ(startthread(
                [] {
                  // Tells the test that the thread has reached its endless loop, so the kill hits
                  // a running thread.
                  sleeping = 1;
                  for (;;) sleepms(5);
                },
                0, 0, 0, &rec),
            1);
  // Checked straight after the start, so the count must already include a thread that may not have
  // run yet.
  EXPECT_EQ(plat::threads_running(), base + 1);
  ASSERT_TRUE(eventually([] { return sleeping.load() == 1; }));
  killthread(&rec);
  EXPECT_EQ(rec.handle, nullptr);
  // The killed thread's handle is already null, so its end is seen through the running count
  // instead of a join.
  EXPECT_TRUE(eventually([&] { return plat::threads_running() == base; }));

  afterexit = 0;
  ASSERT_EQ(startthread(
                [] {
                  killthread(THREAD_SELF);
                  // Reached only if killthread returned to its caller. The exitthread case below
                  // sets the same flag, so one check after both joins covers the two.
                  afterexit = 1;
                },
                0, 0, 0, &rec),
            1);
  ASSERT_EQ(jointhread(&rec, 20000), 1);
  ASSERT_EQ(startthread(
                [] {
                  exitthread();
                  afterexit = 1;
                },
                0, 0, 0, &rec),
            1);
  ASSERT_EQ(jointhread(&rec, 20000), 1);
  EXPECT_EQ(afterexit.load(), 0);
  EXPECT_EQ(plat::threads_running(), base);
}

// ---- Events ----------------------------------------------------------------

TEST(Events, AutoResetSignalsMergeAndAreConsumedOnce) {
  EventHandle e = allocevent();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(pollevent(e), 0);  // created unsignalled
  signalevent(nullptr, e);
  signalevent(nullptr, e);
  EXPECT_EQ(pollevent(e), 1);
  EXPECT_EQ(pollevent(e), 0);
  signalevent(nullptr, e);
  // This wait takes no time limit, so the signal has to come first or the test would hang.
  waitevent(e);  // returns at once, and resets
  EXPECT_EQ(waiteventticks(e, 0), 0);
  freeevent(e);
}

EventHandle crossevent;

TEST(Events, WaitReturnsWhenAnotherThreadSignals) {
  crossevent = allocevent();
  ThreadRec rec{};
  ASSERT_EQ(startthread(
                [] {
                  // The delay makes it likely that the main thread is already waiting. If the
                  // signal came first, the event would keep it and the wait would still return 1.
                  sleepms(20);
                  signalevent(nullptr, crossevent);
                },
                0, 0, 0, &rec),
            1);
  EXPECT_EQ(waiteventticks(crossevent, 100000), 1);
  ASSERT_EQ(jointhread(&rec, 20000), 1);
  freeevent(crossevent);
}

TEST(Events, WaitOnSeveralReturnsTheSignalledHandle) {
  EventHandle h[3] = {allocevent(), allocevent(), allocevent()};
  EXPECT_EQ(waitmultiple(3, h, 0), nullptr);
  EXPECT_EQ(waitmultiple(3, h, 10), nullptr);
  signalevent(nullptr, h[1]);
  EXPECT_EQ(waitmultiple(3, h, 1000), h[1]);
  EXPECT_EQ(waitmultiple(3, h, 0), nullptr);  // consumed
  signalevent(nullptr, h[2]);
  EXPECT_EQ(waitevents(3, h), h[2]);
  EXPECT_EQ(pollevent(h[2]), 0);
  for (EventHandle e : h) freeevent(e);
}

TEST(Events, InvalidHandlesFailWithoutWaiting) {
  EventHandle none[2] = {nullptr, nullptr};
  EXPECT_EQ(pollevent(nullptr), 0);
  EXPECT_EQ(waiteventticks(nullptr, 1000), 0);
  EXPECT_EQ(waitmultiple(2, none, 1000), nullptr);
  EXPECT_EQ(waitmultiple(0, none, 1000), nullptr);
  EXPECT_EQ(waitevents(2, none), nullptr);
  // These three calls give no result to check; the test is that they return, waitevent above all.
  waitevent(nullptr);
  signalevent(nullptr, nullptr);
  freeevent(nullptr);
}

// Tick waits turn ticks into milliseconds at the timer rate, 100 when no
// timer runs.
TEST(Events, TickWaitsUseTheTimerRate) {
  // The rate is shared with the timer code, so it is put back at the end. No check here is an
  // ASSERT, which would return early and skip that.
  int32_t saved = tickspersecond;
  struct Case {
    int32_t rate;
    uint32_t ticks, ms;
  };
  // The result is ticks * 1000 / rate: 16 ticks at 128 give 125 ms, and 13 ticks at rate 0, taken
  // as 100, give 130 ms.
  const Case cases[] = {
      {128, 128, 1000}, {128, 16, 125}, {0, 128, 1280}, {100, 128, 1280}, {0, 13, 130}, {1000, 7, 7},
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu},  // beyond 32 bits: endless
  };
  for (const Case& c : cases) {
    tickspersecond = c.rate;
    EXPECT_EQ(tickstoms(c.ticks), c.ms) << c.rate << " " << c.ticks;
  }
  tickspersecond = 0;
  EventHandle e = allocevent();
  uint64_t t0 = plat::clock_ns();
  EXPECT_EQ(waiteventticks(e, 13), 0);
  // 13 ticks at 100 a second are 130 ms. Only the lower bound is checked, since a busy machine may
  // wake the thread late.
  EXPECT_GE(plat::clock_ns() - t0, 130000000ull);
  t0 = plat::clock_ns();
  sleepticks(5);
  EXPECT_GE(plat::clock_ns() - t0, 50000000ull);
  freeevent(e);
  tickspersecond = saved;
}

// ---- Locks -----------------------------------------------------------------

TEST(Locks, PoolIsLastInFirstOutAndTagsFreeNodes) {
  Mutex a = allocmutex();
  Mutex b = allocmutex();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);
  freemutex(a);
  uint32_t tag;
  // The tag sits one pointer's width into the freed node. The pool keeps the node's memory and
  // hands it out again below.
  std::memcpy(&tag, reinterpret_cast<const char*>(a) + sizeof(void*), sizeof tag);
  EXPECT_EQ(tag, 0x46524545u);  // "FREE"
  freemutex(b);
  EXPECT_EQ(allocmutex(), b);
  EXPECT_EQ(allocmutex(), a);
  freemutex(a);
  freemutex(b);
}

TEST(Locks, PoolGrowsBeyondItsFirstChunks) {
  std::vector<Mutex> ms;
  for (int i = 0; i < 100; i++) {
    Mutex m = allocmutex();
    ASSERT_NE(m, nullptr);
    for (Mutex o : ms) ASSERT_NE(m, o);
    EXPECT_EQ(lockmutex(m), 1);
    unlockmutex(m);
    ms.push_back(m);
  }
  for (Mutex m : ms) freemutex(m);
  // The locks were freed in order, so the last one freed is the first to come back.
  EXPECT_EQ(allocmutex(), ms.back());
  freemutex(ms.back());
}

TEST(Locks, NullLockIsIgnored) {
  EXPECT_EQ(lockmutex(nullptr), 0);
  unlockmutex(nullptr);
  freemutex(nullptr);
}

Mutex heldlock;
std::atomic<int> gotlock;

TEST(Locks, RecursiveLockNeedsAsManyReleases) {
  heldlock = allocmutex();
  gotlock = 0;
  const int depth = 4;
  for (int i = 0; i < depth; i++) EXPECT_EQ(lockmutex(heldlock), 1);
  // Four locks and three releases leave one hold, which must still keep the other thread out.
  for (int i = 0; i < depth - 1; i++) unlockmutex(heldlock);
  ThreadRec rec{};
  ASSERT_EQ(startthread(
                [] {
                  lockmutex(heldlock);
                  gotlock = 1;
                  unlockmutex(heldlock);
                },
                0, 0, 0, &rec),
            1);
  // Gives the worker time to reach the lock. A slow start weakens the next check but cannot make
  // it fail.
  sleepms(50);
  EXPECT_EQ(gotlock.load(), 0);  // still held once
  unlockmutex(heldlock);
  EXPECT_TRUE(eventually([] { return gotlock.load() == 1; }));
  ASSERT_EQ(jointhread(&rec, 20000), 1);
  freemutex(heldlock);
}

// Several producers and consumers through a small ring under one lock, with
// events for the waits: every item arrives exactly once.
namespace ring {
constexpr int kProducers = 4;
constexpr int kConsumers = 4;
constexpr int kPerProducer = 20000;
constexpr int kTotal = kProducers * kPerProducer;
constexpr int kSize = 16;

// Guards buf, head, count, consumed and seen while the threads run; the test reads them without it
// only after joining all the threads.
Mutex lock;
EventHandle notempty, notfull;
int32_t buf[kSize];
int head, count, consumed;
std::atomic<int> nextproducer, nextconsumer;
std::vector<uint8_t> seen;
std::atomic<int> duplicates;

void produce() {
  int id = nextproducer++;
  for (int i = 0; i < kPerProducer; i++) {
    // Each producer has its own range of values: id 2 with i 5 gives 40005. Together they cover 0
    // to 79999, the indexes of seen.
    int32_t v = id * kPerProducer + i;
    for (;;) {
      lockmutex(lock);
      lockmutex(lock);  // nested, as library code re-enters its own locks
      bool put = count < kSize;
      if (put) {
        // The first free slot lies count places after head, wrapping round: head 14 with count 3
        // gives slot 1.
        buf[(head + count) % kSize] = v;
        count++;
      }
      unlockmutex(lock);
      unlockmutex(lock);
      if (put) break;
      // Signals can merge, so one wake may stand for several free slots. The one-tick limit lets a
      // waiter that got no signal look again.
      waiteventticks(notfull, 1);
    }
    signalevent(nullptr, notempty);
  }
}

void consume() {
  nextconsumer++;
  for (;;) {
    lockmutex(lock);
    // Tested before count, because once every item is consumed nothing more will arrive and
    // waiting would never end.
    if (consumed == kTotal) {
      unlockmutex(lock);
      signalevent(nullptr, notempty);  // pass the end on
      return;
    }
    if (count > 0) {
      int32_t v = buf[head];
      head = (head + 1) % kSize;
      count--;
      consumed++;
      // The old value is nonzero if this item has arrived before.
      if (seen[v]++) duplicates++;
      unlockmutex(lock);
      signalevent(nullptr, notfull);
      continue;
    }
    unlockmutex(lock);
    waiteventticks(notempty, 1);
  }
}
}  // namespace ring

TEST(Locks, ProducersAndConsumersLoseAndDuplicateNothing) {
  using namespace ring;
  lock = allocmutex();
  ASSERT_NE(lock, nullptr);
  notempty = allocevent();
  notfull = allocevent();
  head = count = consumed = 0;
  nextproducer = nextconsumer = 0;
  duplicates = 0;
  seen.assign(kTotal, 0);
  std::vector<ThreadRec> recs(kProducers + kConsumers);
  // Consumers start first and so meet an empty ring; they use records 0 to 3, the producers 4 to
  // 7.
  for (int i = 0; i < kConsumers; i++) ASSERT_EQ(startthread(consume, 0, 0, 0, &recs[i]), 1);
  for (int i = 0; i < kProducers; i++) ASSERT_EQ(startthread(produce, 0, 0, 0, &recs[kConsumers + i]), 1);
  for (auto& r : recs) ASSERT_EQ(jointhread(&r, 120000), 1);
  EXPECT_EQ(consumed, kTotal);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(duplicates.load(), 0);
  // Counted apart from duplicates, since one lost item and one doubled item would still add up to
  // kTotal.
  int missing = 0;
  for (uint8_t s : seen) missing += s == 0;
  EXPECT_EQ(missing, 0);
  freeevent(notempty);
  freeevent(notfull);
  freemutex(lock);
}

// ---- Last system error ------------------------------------------------------

std::atomic<int> offmain;

TEST(SysError, OnlyTheMainThreadStoresAndTextCarriesTheNumber) {
  initthreads();
  EXPECT_EQ(setsyserror(0), 0);
  EXPECT_EQ(setsyserror(1234), 1);
  char text[64];
  EXPECT_EQ(getsyserror(text), 1234);
  EXPECT_STREQ(text, "[ 1234] sorry, not implemented");
  ThreadRec rec{};
  runthread(
      [] {
        // Packs two results into one number: 10 would mean setsyserror stored off the main thread,
        // 1 that savesyserror did, and 0 that both refused.
        offmain = setsyserror(99) * 10;
        // Gives savesyserror a nonzero error to find, so its 0 comes from the calling thread and
        // not from a lack of error.
        plat::set_last_error(98);
        offmain += savesyserror();
      },
      0, &rec);
  EXPECT_EQ(offmain.load(), 0);
  EXPECT_EQ(getsyserror(nullptr), 1234);
  EXPECT_EQ(setsyserror(0x12345), 1);
  EXPECT_EQ(getsyserror(nullptr), 0x2345);  // low 16 bits
  plat::set_last_error(5);
  EXPECT_EQ(savesyserror(), 1);
  EXPECT_EQ(getsyserror(nullptr), 5);
  // With no error pending, savesyserror returns 0 and the 5 stored before stays.
  plat::set_last_error(0);
  EXPECT_EQ(savesyserror(), 0);
  EXPECT_EQ(getsyserror(nullptr), 5);
}

}  // namespace
