#include "platform/timer.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include "platform/kernel.h"

namespace plat {

namespace {

constexpr int kSlots = 16;
constexpr uint32_t kMinPeriod = 1;
constexpr uint32_t kMaxPeriod = 1000000;

struct Pending {
  uint32_t id;  // 0 = free
  uint64_t deadline_ns;
  TimerProc fn;
  void* arg;
};

// One firing thread at a time. A thread is retired (its generation passed)
// rather than told to stop, so a new one can start while an old one is
// still finishing a call.
struct State {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cv;  // on CLOCK_MONOTONIC
  Pending slots[kSlots];
  int periods = 0;
  uint32_t nextid = 0;
  uint32_t gen = 0;           // generation of the live thread
  Thread* thread = nullptr;   // live thread
  // Threads that ended on their own or were retired from inside a firing,
  // still to be joined by the next caller that is not a firing.
  Thread* retired[kSlots] = {};
};

State s;
pthread_once_t s_once = PTHREAD_ONCE_INIT;
thread_local bool tls_firing = false;

void init_once() {
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(&s.cv, &a);
  pthread_condattr_destroy(&a);
}

void add_retired(Thread* t) {
  for (Thread*& r : s.retired)
    if (!r) {
      r = t;
      return;
    }
}

// Moves the retired records to out (locked; the caller reaps them unlocked).
void take_retired(Thread** out) {
  for (int i = 0; i < kSlots; i++) {
    out[i] = s.retired[i];
    s.retired[i] = nullptr;
  }
}

bool any_pending() {
  for (const Pending& p : s.slots)
    if (p.id) return true;
  return false;
}

void firing_main(void* arg) {
  const uint32_t gen = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  tls_firing = true;
  pthread_mutex_lock(&s.m);
  while (s.gen == gen) {
    int next = -1;
    for (int i = 0; i < kSlots; i++)
      if (s.slots[i].id && (next < 0 || s.slots[i].deadline_ns < s.slots[next].deadline_ns)) next = i;
    if (next < 0) {
      if (s.periods == 0) {
        // Idle with no period open: end, to be reaped by the next user.
        s.gen++;
        add_retired(s.thread);
        s.thread = nullptr;
        break;
      }
      pthread_cond_wait(&s.cv, &s.m);
      continue;
    }
    uint64_t dl = s.slots[next].deadline_ns;
    if (clock_ns() < dl) {
      timespec ts;
      ts.tv_sec = static_cast<time_t>(dl / 1000000000ull);
      ts.tv_nsec = static_cast<long>(dl % 1000000000ull);
      pthread_cond_timedwait(&s.cv, &s.m, &ts);
      continue;
    }
    Pending p = s.slots[next];
    s.slots[next].id = 0;
    pthread_mutex_unlock(&s.m);
    p.fn(p.id, p.arg);
    pthread_mutex_lock(&s.m);
  }
  pthread_mutex_unlock(&s.m);
}

// Joins and frees a thread record taken out of the state. Never called on
// the thread itself.
void reap(Thread* t) {
  if (!t) return;
  thread_join(t, kWaitForever);
  thread_close(t);
}

void reap_all(Thread** list) {
  for (int i = 0; i < kSlots; i++) reap(list[i]);
}

}  // namespace

bool timer_caps(TimerCaps* out) {
  if (!out) return false;
  out->period_min = kMinPeriod;
  out->period_max = kMaxPeriod;
  return true;
}

bool timer_begin_period(uint32_t ms) {
  if (ms < kMinPeriod || ms > kMaxPeriod) return false;
  pthread_once(&s_once, init_once);
  pthread_mutex_lock(&s.m);
  s.periods++;
  pthread_mutex_unlock(&s.m);
  return true;
}

bool timer_end_period(uint32_t ms) {
  if (ms < kMinPeriod || ms > kMaxPeriod) return false;
  pthread_once(&s_once, init_once);
  pthread_mutex_lock(&s.m);
  if (s.periods == 0) {
    pthread_mutex_unlock(&s.m);
    return false;
  }
  Thread* live = nullptr;
  Thread* old[kSlots] = {};
  if (--s.periods == 0 && !any_pending()) {
    if (s.thread) {
      s.gen++;  // retire the live thread
      if (tls_firing) {
        add_retired(s.thread);
      } else {
        live = s.thread;
      }
      s.thread = nullptr;
      pthread_cond_broadcast(&s.cv);
    }
    if (!tls_firing) take_retired(old);
  }
  pthread_mutex_unlock(&s.m);
  reap(live);
  reap_all(old);
  return true;
}

uint32_t timer_set_event(uint32_t delay_ms, uint32_t, TimerProc fn, void* arg) {
  if (!fn || delay_ms < kMinPeriod || delay_ms > kMaxPeriod) return 0;
  pthread_once(&s_once, init_once);
  uint64_t deadline = clock_ns() + static_cast<uint64_t>(delay_ms) * 1000000ull;
  pthread_mutex_lock(&s.m);
  int slot = -1;
  for (int i = 0; i < kSlots && slot < 0; i++)
    if (!s.slots[i].id) slot = i;
  if (slot < 0) {
    pthread_mutex_unlock(&s.m);
    return 0;
  }
  Thread* old[kSlots] = {};
  if (!tls_firing) take_retired(old);
  if (!s.thread) {
    uint32_t gen = ++s.gen;
    Thread* t = thread_create(firing_main, reinterpret_cast<void*>(static_cast<uintptr_t>(gen)), 0, true);
    if (!t) {
      pthread_mutex_unlock(&s.m);
      reap_all(old);
      return 0;
    }
    s.thread = t;
    thread_set_priority(t, 15);
    thread_resume(t);
  }
  if (++s.nextid == 0) s.nextid = 1;
  uint32_t id = s.nextid;
  s.slots[slot] = Pending{id, deadline, fn, arg};
  pthread_cond_broadcast(&s.cv);
  pthread_mutex_unlock(&s.m);
  reap_all(old);
  return id;
}

bool timer_kill_event(uint32_t id) {
  if (id == 0) return false;
  pthread_once(&s_once, init_once);
  bool found = false;
  pthread_mutex_lock(&s.m);
  for (Pending& p : s.slots)
    if (p.id == id) {
      p.id = 0;
      found = true;
    }
  if (found) pthread_cond_broadcast(&s.cv);
  pthread_mutex_unlock(&s.m);
  return found;
}

uint32_t timer_time() { return clock_ms(); }

bool timer_on_firing_thread() { return tls_firing; }

}  // namespace plat
