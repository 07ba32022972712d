/*
 * Backs threads, locks, events, clocks, page memory, process control and message boxes with
 * pthreads, Linux calls and SDL. A thread made here waits at a gate until resumed, runs its
 * function, then marks its record finished; joining waits for that mark, while closing is what
 * reaps the pthread and frees the record. Threads started elsewhere get an adopted record when
 * they first ask for themselves. Events share one lock and one condition, so setting one wakes the
 * waiters of all of them, and each waiter rescans its own list. Blocking waits push a cleanup
 * handler, so that a cancelled thread gives its mutex back.
 */
#include "platform/kernel.h"

#include <SDL.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace plat {

// ---- Threads --------------------------------------------------------------

struct Thread {
  pthread_t handle{};
  bool owned = false;  // made by thread_create (joinable)
  ThreadFn fn = nullptr;
  void* arg = nullptr;
  // Zero until the thread itself has run far enough to store its kernel id; apply_priority does
  // nothing while it is zero.
  std::atomic<uint32_t> tid{0};
  std::atomic<int> priority{0};
  std::atomic<bool> finished{false};
  std::atomic<bool> detached{false};
  pthread_mutex_t gate_m = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t gate_cv = PTHREAD_COND_INITIALIZER;
  // Guarded by gate_m. It stays true once set, so a resume that comes before the thread reaches
  // the gate is not lost.
  bool resumed = false;
  pthread_mutex_t done_m = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t done_cv = PTHREAD_COND_INITIALIZER;
};

namespace {

// Set by thread_entry for created threads and by thread_current for adopted ones; null in a thread
// that has done neither.
thread_local Thread* tls_self = nullptr;
std::atomic<int> g_running{0};

uint32_t sys_tid() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// The host's nice value for a system priority; raising fails without
// privileges and is then left alone.
int nice_for(int priority) {
  // A lower nice value gets more processor time, so the signs run opposite: priority 2 gives -5
  // and -2 gives 5. Values not listed, 0 among them, give 0.
  switch (priority) {
    case 15: return -10;
    case 2: return -5;
    case 1: return -2;
    case -1: return 2;
    case -2: return 5;
    case -15: return 19;
    default: return 0;
  }
}

// Linux keeps a nice value per thread, so passing a thread id with PRIO_PROCESS touches that one
// thread and not the whole process.
void apply_priority(Thread* t) {
  uint32_t tid = t->tid.load();
  if (tid) setpriority(PRIO_PROCESS, tid, nice_for(t->priority.load()));
}

void unlock_mutex(void* m) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(m)); }

// The flag is set under done_m so that a joiner cannot test it, miss the broadcast and then sleep
// for good.
void mark_finished(Thread* t) {
  pthread_mutex_lock(&t->done_m);
  t->finished = true;
  pthread_cond_broadcast(&t->done_cv);
  pthread_mutex_unlock(&t->done_m);
}

void* thread_entry(void* p) {
  Thread* t = static_cast<Thread*>(p);
  tls_self = t;
  t->tid = sys_tid();
  // Runs on return and on cancellation alike (cancellation unwinds).
  struct Cleanup {
    Thread* t;
    ~Cleanup() {
      // The count drops before the finished mark, so whoever is released by a join already sees
      // threads_running() without this thread.
      g_running--;
      mark_finished(t);
    }
  } cleanup{t};
  pthread_mutex_lock(&t->gate_m);
  // Cancellation inside the wait takes gate_m again before unwinding; without this handler it
  // would stay locked and a later thread_resume would hang.
  pthread_cleanup_push(unlock_mutex, &t->gate_m);
  while (!t->resumed) pthread_cond_wait(&t->gate_cv, &t->gate_m);
  pthread_cleanup_pop(1);
  // Picks up a priority set before the thread had an id. The id is stored before the priority is
  // read here, and thread_set_priority stores the priority before reading the id, so at least one
  // side applies it.
  apply_priority(t);
  t->fn(t->arg);
  return nullptr;
}

}  // namespace

Thread* thread_create(ThreadFn fn, void* arg, size_t stack_size, bool suspended) {
  Thread* t = new Thread;
  t->owned = true;
  t->fn = fn;
  t->arg = arg;
  t->resumed = !suspended;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size) {
    // Small requests are raised to at least 64 KiB: 4096 becomes 65536, or PTHREAD_STACK_MIN where
    // that is larger. A size of 0 keeps the system default.
    size_t min = PTHREAD_STACK_MIN > 65536 ? PTHREAD_STACK_MIN : 65536;
    pthread_attr_setstacksize(&attr, stack_size < min ? min : stack_size);
  }
  // Counted before creation, because the new thread may end and decrement the count before
  // pthread_create even returns. The failure path takes it back.
  g_running++;
  int rc = pthread_create(&t->handle, &attr, thread_entry, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    g_running--;
    // pthread_create returns its error rather than setting errno; it is copied there so that
    // last_error() reports it.
    errno = rc;
    delete t;
    return nullptr;
  }
  return t;
}

void thread_resume(Thread* t) {
  if (!t) return;
  pthread_mutex_lock(&t->gate_m);
  t->resumed = true;
  pthread_cond_broadcast(&t->gate_cv);
  pthread_mutex_unlock(&t->gate_m);
}

// The record made for a foreign thread has owned false, so thread_terminate on it from another
// thread and thread_close leave it alone. Its finished flag is not set when that thread ends, so a
// join on it can only time out or wait on.
Thread* thread_current() {
  if (!tls_self) {
    Thread* t = new Thread;  // adopted: lives as long as the process
    {
      // Kept reachable so that leak checkers see it as owned.
      static std::mutex m;
      static auto* adopted = new std::vector<Thread*>;
      std::lock_guard<std::mutex> lk(m);
      adopted->push_back(t);
    }
    t->handle = pthread_self();
    t->tid = sys_tid();
    t->resumed = true;
    tls_self = t;
  }
  return tls_self;
}

uint32_t thread_id(const Thread* t) { return t ? t->tid.load() : 0; }
uint32_t current_thread_id() { return thread_id(thread_current()); }

void thread_set_priority(Thread* t, int priority) {
  if (!t) return;
  t->priority = priority;
  apply_priority(t);
}

int thread_get_priority(const Thread* t) { return t ? t->priority.load() : 0; }

// Returns whether the thread has ended, and true for null. It neither reaps the pthread nor frees
// the record, so it may be called repeatedly until thread_close.
bool thread_join(Thread* t, uint32_t ms) {
  if (!t) return true;
  bool done = false;
  pthread_mutex_lock(&t->done_m);
  pthread_cleanup_push(unlock_mutex, &t->done_m);
  if (!t->finished) {
    if (ms == kWaitForever) {
      while (!t->finished) pthread_cond_wait(&t->done_cv, &t->done_m);
    } else {
      timespec ts;
      // done_cv has the default attributes and so measures time by CLOCK_REALTIME; the deadline
      // must come from the same clock, unlike the one for events.
      clock_gettime(CLOCK_REALTIME, &ts);
      uint64_t ns = static_cast<uint64_t>(ts.tv_nsec) + static_cast<uint64_t>(ms) * 1000000ull;
      ts.tv_sec += static_cast<time_t>(ns / 1000000000ull);
      ts.tv_nsec = static_cast<long>(ns % 1000000000ull);
      while (!t->finished) {
        if (pthread_cond_timedwait(&t->done_cv, &t->done_m, &ts) == ETIMEDOUT) break;
      }
    }
  }
  // Read while done_m is still held. The result goes through a variable because the push and pop
  // macros form one block that must not be left by a return.
  done = t->finished;
  pthread_cleanup_pop(1);
  return done;
}

bool thread_finished(const Thread* t) { return !t || t->finished.load(); }

// Ending oneself does not return. For another thread this is only a request: by default it takes
// effect at that thread's next cancellation point, so join before relying on its end.
void thread_terminate(Thread* t) {
  if (!t) return;
  if (t == tls_self) thread_exit();
  if (t->owned && !t->finished) pthread_cancel(t->handle);
}

// The caller gives up the record here and must not use t afterwards. Null, adopted records and the
// calling thread's own record are left untouched.
void thread_close(Thread* t) {
  if (!t || !t->owned || t == tls_self) return;
  // The record must outlive the thread's use of it: reap it once ended.
  if (thread_join(t, 0)) {
    pthread_join(t->handle, nullptr);
    delete t;
  } else {
    // The thread still runs, so a detached helper waits for it and then frees the record, and the
    // caller is not held up. The helper does not count in threads_running().
    struct Reaper {
      static void* run(void* p) {
        Thread* t = static_cast<Thread*>(p);
        pthread_join(t->handle, nullptr);
        delete t;
        return nullptr;
      }
    };
    pthread_t r;
    if (pthread_create(&r, nullptr, Reaper::run, t) == 0) pthread_detach(r);
  }
}

void thread_exit() { pthread_exit(nullptr); }
void thread_yield() { sched_yield(); }
int threads_running() { return g_running.load(); }

// ---- Critical sections ----------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= sizeof(CritSec::storage));

static pthread_mutex_t* mx(CritSec* c) { return reinterpret_cast<pthread_mutex_t*>(c->storage); }

// Recursive, so the owning thread may enter again without blocking; it must leave as many times as
// it entered before another thread gets in.
void crit_init(CritSec* c) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mx(c), &a);
  pthread_mutexattr_destroy(&a);
}
void crit_delete(CritSec* c) { pthread_mutex_destroy(mx(c)); }
void crit_enter(CritSec* c) { pthread_mutex_lock(mx(c)); }
bool crit_try(CritSec* c) { return pthread_mutex_trylock(mx(c)) == 0; }
void crit_leave(CritSec* c) { pthread_mutex_unlock(mx(c)); }

// ---- Events ---------------------------------------------------------------
// One lock and condition serve every event, so a wait on several events
// needs no registration; the program has few waiters at a time.

struct Event {
  // A manual event stays signalled until event_reset; otherwise the first wait that sees the
  // signal clears it. Both fields are read and written under g_ev_m once the event is in use.
  bool manual;
  bool signalled;
};

namespace {
pthread_mutex_t g_ev_m = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_ev_cv;
pthread_once_t g_ev_once = PTHREAD_ONCE_INIT;

// The static initializer cannot choose a clock, so the condition is built at run time. On
// CLOCK_MONOTONIC, setting the system time neither stretches nor cuts a wait.
void ev_init() {
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(&g_ev_cv, &a);
  pthread_condattr_destroy(&a);
}

timespec deadline_after(uint32_t ms) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The nanoseconds are carried into seconds because tv_nsec must stay below 1000000000: 900000000
  // ns plus 250 ms is 1150000000, giving one more second and 150000000 ns.
  uint64_t ns = static_cast<uint64_t>(ts.tv_nsec) + static_cast<uint64_t>(ms) * 1000000ull;
  ts.tv_sec += static_cast<time_t>(ns / 1000000000ull);
  ts.tv_nsec = static_cast<long>(ns % 1000000000ull);
  return ts;
}
}  // namespace

Event* event_create(bool manual, bool initial) {
  pthread_once(&g_ev_once, ev_init);
  return new Event{manual, initial};
}

// No thread may still be waiting on the event: waiters hold the bare pointer and read it again on
// waking.
void event_close(Event* e) {
  if (!e) return;
  pthread_mutex_lock(&g_ev_m);
  delete e;
  pthread_mutex_unlock(&g_ev_m);
}

void event_set(Event* e) {
  if (!e) return;
  pthread_mutex_lock(&g_ev_m);
  e->signalled = true;
  // A broadcast is needed since all events share the condition; waking a single thread might pick
  // one that waits for a different event.
  pthread_cond_broadcast(&g_ev_cv);
  pthread_mutex_unlock(&g_ev_m);
}

void event_reset(Event* e) {
  if (!e) return;
  pthread_mutex_lock(&g_ev_m);
  e->signalled = false;
  pthread_mutex_unlock(&g_ev_m);
}

bool event_wait(Event* e, uint32_t ms) {
  Event* list[1] = {e};
  return event_wait_any(1, list, ms) == 0;
}

// Returns the index of the event that ended the wait, or -1 on timeout and equally for an empty
// list or a null entry. If several are signalled the lowest index wins and the others keep their
// signal. With ms 0 it just polls.
int event_wait_any(int count, Event* const* events, uint32_t ms) {
  if (count <= 0 || !events) return -1;
  for (int i = 0; i < count; i++)
    if (!events[i]) return -1;
  pthread_once(&g_ev_once, ev_init);
  timespec dl = deadline_after(ms == kWaitForever ? 0 : ms);
  int hit = -1;
  pthread_mutex_lock(&g_ev_m);
  // A thread stopped inside the wait must not keep the shared lock.
  pthread_cleanup_push(unlock_mutex, &g_ev_m);
  for (;;) {
    for (int i = 0; i < count; i++) {
      if (events[i]->signalled) {
        // Test and clear happen under one hold of the lock, so one event_set on an auto-reset
        // event releases a single waiter.
        if (!events[i]->manual) events[i]->signalled = false;
        hit = i;
        break;
      }
    }
    if (hit >= 0) break;
    if (ms == kWaitForever) {
      pthread_cond_wait(&g_ev_cv, &g_ev_m);
    } else if (pthread_cond_timedwait(&g_ev_cv, &g_ev_m, &dl) == ETIMEDOUT) {
      // One last look: the event may have been set as the time ran out.
      for (int i = 0; i < count && hit < 0; i++)
        if (events[i]->signalled) {
          if (!events[i]->manual) events[i]->signalled = false;
          hit = i;
        }
      break;
    }
  }
  pthread_cleanup_pop(1);
  return hit;
}

// ---- Time -----------------------------------------------------------------

uint64_t clock_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
uint64_t clock_us() { return clock_ns() / 1000; }
uint64_t thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
// Wraps to 0 after 2^32 ms, about 49.7 days, so measure spans by unsigned subtraction rather than
// by comparing two readings.
uint32_t clock_ms() { return static_cast<uint32_t>(clock_ns() / 1000000ull); }

namespace {
std::atomic<bool> gMetered{false};
// Relaxed order is enough for plain tallies, but the two are updated separately, so a reader may
// see the time of a call before its count.
std::atomic<uint64_t> gLibraryNs{0}, gLibraryCalls{0};
}  // namespace
void meter_library(bool on) { gMetered.store(on, std::memory_order_relaxed); }
bool library_metered() { return gMetered.load(std::memory_order_relaxed); }
void library_add_ns(uint64_t ns) {
  gLibraryNs.fetch_add(ns, std::memory_order_relaxed);
  gLibraryCalls.fetch_add(1, std::memory_order_relaxed);
}
uint64_t library_ns() { return gLibraryNs.load(std::memory_order_relaxed); }
uint64_t library_calls() { return gLibraryCalls.load(std::memory_order_relaxed); }

int64_t calendar_seconds() {
  // KORVAL_CLOCK=seconds holds the calendar still: the front end draws its
  // seeds from it, so a scripted session can be run again to the same race.
  if (const char* pinned = env_get("KORVAL_CLOCK"); pinned && *pinned) {
    char* end = nullptr;
    const long long v = std::strtoll(pinned, &end, 10);
    // The whole string must be a number: "1200" pins the clock at 1200, while "1200s" falls
    // through to the real time.
    if (end && *end == 0) return v;
  }
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec);
}

void sleep_until_ns(uint64_t deadline_ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ull);
  ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000ull);
  // The deadline is absolute, so a sleep broken by a signal resumes towards the same instant
  // instead of starting its full length again.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void sleep_us(uint64_t us) {
  if (us == 0) {
    sched_yield();
    return;
  }
  sleep_until_ns(clock_ns() + us * 1000ull);
}
void sleep_ms(uint32_t ms) { sleep_us(static_cast<uint64_t>(ms) * 1000ull); }

// ---- Virtual memory -------------------------------------------------------

namespace {
std::mutex g_vm_m;
// Maps the start address of a live block to its rounded size, which munmap needs. The map is never
// destroyed, so blocks can still be freed while the process exits.
std::map<uintptr_t, size_t>& vm_regions() {
  static auto* m = new std::map<uintptr_t, size_t>;
  return *m;
}
}  // namespace

size_t page_size() {
  static size_t ps = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return ps;
}

void* vm_alloc(size_t size) {
  if (size == 0) size = 1;
  size_t ps = page_size();
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192, and the 1 that stands in
  // for a zero size becomes 4096.
  size = (size + ps - 1) / ps * ps;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> lk(g_vm_m);
  vm_regions()[reinterpret_cast<uintptr_t>(p)] = size;
  return p;
}

void vm_free(void* p) {
  if (!p) return;
  size_t size = 0;
  {
    std::lock_guard<std::mutex> lk(g_vm_m);
    auto it = vm_regions().find(reinterpret_cast<uintptr_t>(p));
    // Only the exact pointer from vm_alloc is found; an address inside a block, or one already
    // freed, is ignored.
    if (it == vm_regions().end()) return;
    size = it->second;
    vm_regions().erase(it);
  }
  // Unmapping comes after the entry is erased. The other way round, another thread could be given
  // the same address in between and have its new entry erased.
  munmap(p, size);
}

void memory_status(MemStatus* out) {
  struct sysinfo si;
  std::memset(out, 0, sizeof *out);
  if (sysinfo(&si) != 0) return;
  // sysinfo counts in blocks of mem_unit bytes, so the figures are scaled to bytes.
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  out->total_phys = si.totalram * unit;
  out->avail_phys = (si.freeram + si.bufferram) * unit;
  out->total_pagefile = (si.totalram + si.totalswap) * unit;
  out->avail_pagefile = (si.freeram + si.bufferram + si.freeswap) * unit;
  out->total_virtual = 1ull << 47;
  out->avail_virtual = out->total_virtual;
  // Percentage in use: with 16 GiB in total and 4 GiB available, 100 - 25 = 75. A zero total gives
  // 0 rather than a division by zero.
  out->load = out->total_phys ? static_cast<uint32_t>(100 - out->avail_phys * 100 / out->total_phys) : 0;
}

// ---- Process --------------------------------------------------------------

void add_exit_handler(ExitHandler h) { std::atexit(h); }

void process_exit(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

// Unlike process_exit, this skips the handlers from add_exit_handler and static destructors; stdio
// is flushed by hand because _exit does not do it.
void process_terminate(int code) {
  std::fflush(nullptr);
  _exit(code);
}

int last_error() { return errno; }
void set_last_error(int code) { errno = code; }

const char* env_get(const char* name) { return std::getenv(name); }
void env_set(const char* name, const char* value) { setenv(name, value, 1); }
void env_unset(const char* name) { unsetenv(name); }

// ---- Messages -------------------------------------------------------------

namespace {
std::atomic<bool> g_display{false};
}

void set_display_available(bool on) { g_display = on; }
bool display_available() { return g_display.load(); }

int message_box(const char* text, const char* title) {
  if (!text) text = "";
  if (!title) title = "";
  if (display_available()) {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kBoxOk, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kBoxCancel, "Cancel"},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_WARNING;
    data.title = title;
    data.message = text;
    data.numbuttons = 2;
    data.buttons = buttons;
    int id = kBoxOk;
    // Any result but Cancel counts as OK. If SDL cannot show the box, the text goes to stderr as
    // it does without a display, and the answer is OK.
    if (SDL_ShowMessageBox(&data, &id) == 0) return id == kBoxCancel ? kBoxCancel : kBoxOk;
  }
  std::fprintf(stderr, "%s\n%s", title, text);
  size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
  return kBoxOk;
}

void debug_output(const char* text) {
  if (!text) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// Linux reports the id of the tracing process in TracerPid, with 0 for none; the number starts
// after the 10 characters of the label.
bool debugger_present() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      traced = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(f);
  return traced;
}

void debug_break() {
  // Without a tracer SIGTRAP would by default kill the process, so it is raised only under a
  // debugger.
  if (debugger_present()) raise(SIGTRAP);
}

}  // namespace plat
