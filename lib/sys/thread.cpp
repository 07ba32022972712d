/*
 * Wraps platform threads, events and critical sections, and keeps a pool of locks and one saved
 * system error, all in the shared state g. Thread, lock and error calls that need this state run
 * initthreads first, and the thread that gets there first is recorded as the main one. Locks come
 * from a free list guarded by poollock and return to it in freemutex, so their memory is reused
 * rather than released.
 */
#include "lib/sys/thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "lib/sys/mem.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"

// On the free list, next links the node and tag holds kFreeTag; a node handed out has both zeroed
// and a live cs.
struct MutexNode {
  MutexNode* next;
  uint32_t tag;
  plat::CritSec cs;
};

namespace {

constexpr uint32_t kFreeTag = 0x46524545;  // "FREE"
constexpr int kChunkNodes = 32;

struct ThreadGlobals {
  uint32_t mainid = 0;
  plat::Thread* mainhandle = nullptr;
  std::atomic<bool> initialised{false};
  MutexNode* freelist = nullptr;
  int32_t chunksize = 0;
  int timecriticallevel = 0;
  Mutex timecriticallock = nullptr;
  int lasterror = 0;
  plat::CritSec poollock;
};
ThreadGlobals g;

struct PoolLockInit {
  PoolLockInit() { plat::crit_init(&g.poollock); }
};

void poollock() {
  static PoolLockInit once;
  plat::crit_enter(&g.poollock);
}
void poolunlock() { plat::crit_leave(&g.poollock); }

// Adds a chunk of free nodes; false when memory is refused.
bool growpool() {
  int32_t size = kChunkNodes * static_cast<int32_t>(sizeof(MutexNode));
  auto* chunk = static_cast<MutexNode*>(sysalloc(&size));
  if (!chunk) return false;
  g.chunksize = size;
  // Pushed from last to first, so chunk[0] ends up at the head and is handed out first.
  for (int i = kChunkNodes - 1; i >= 0; i--) {
    chunk[i].next = g.freelist;
    chunk[i].tag = kFreeTag;
    g.freelist = &chunk[i];
  }
  return true;
}

plat::Thread* resolve(ThreadRec* t) {
  initthreads();
  if (t == nullptr) return g.mainhandle;
  if (t == THREAD_SELF) return plat::thread_current();
  return t->handle;
}

bool onmainthread() {
  initthreads();
  return plat::current_thread_id() == g.mainid;
}

void threadstart(void* fn) { reinterpret_cast<ThreadFn>(fn)(); }

}  // namespace

int threadlevel_to_system(int level) {
  switch (level) {
    case 3: return 15;
    case 2: return 2;
    case 1: return 1;
    case -1: return -1;
    case -2: return -2;
    case -3: return -15;
    default: return 0;
  }
}

// Inverse of threadlevel_to_system; a priority outside its table, such as 10, reads as level 0.
int threadlevel_from_system(int sys) {
  switch (sys) {
    case 15: return 3;
    case 2: return 2;
    case 1: return 1;
    case -1: return -1;
    case -2: return -2;
    case -15: return -3;
    default: return 0;
  }
}

void initthreads() {
  if (g.initialised.load(std::memory_order_acquire)) return;
  poollock();
  // Checked again under the lock: another thread may have finished the setup while this one
  // waited, and a second pass would replace the main thread.
  if (!g.initialised.load()) {
    g.mainhandle = plat::thread_current();
    g.mainid = plat::thread_id(g.mainhandle);
    // A refusal here is not fatal; allocmutex tries again when it finds the list empty.
    growpool();
    g.initialised.store(true, std::memory_order_release);
  }
  poolunlock();
}

int startthread(ThreadFn fn, int stacksize, int priority, int, ThreadRec* out) {
  initthreads();
  plat::Thread* t = plat::thread_create(threadstart, reinterpret_cast<void*>(fn),
                                        stacksize > 0 ? static_cast<size_t>(stacksize) : 0, true);
  if (!t) return 0;
  // The new thread publishes its id before it waits to be resumed; take it
  // now so the record is whole before fn can look at it.
  while (plat::thread_id(t) == 0) plat::thread_yield();
  if (out) {
    out->handle = t;
    out->stacksize = stacksize;
    out->priority = priority;
    out->reserved = 0;
    out->threadid = plat::thread_id(t);
  }
  plat::thread_set_priority(t, threadlevel_to_system(priority));
  plat::thread_resume(t);
  plat::sleep_us(0);
  return 1;
}

void setthreadpriority(ThreadRec* thread, int level) {
  plat::Thread* t = resolve(thread);
  if (!t) return;
  plat::thread_set_priority(t, threadlevel_to_system(level));
}

int getthreadpriority(ThreadRec* thread) {
  plat::Thread* t = resolve(thread);
  return t ? threadlevel_from_system(plat::thread_get_priority(t)) : 0;
}

int isthread(ThreadRec* thread) {
  initthreads();
  if (thread == THREAD_SELF) return 1;
  if (thread == nullptr) return plat::current_thread_id() == g.mainid ? 1 : 0;
  return plat::thread_current() == thread->handle ? 1 : 0;
}

void killthread(ThreadRec* thread) {
  // exitthread does not return, so past this point the target is another thread. Null is ignored
  // here, not taken as the main thread.
  if (thread == THREAD_SELF || (thread && thread->handle == plat::thread_current())) exitthread();
  if (!thread) return;
  plat::thread_terminate(thread->handle);
  plat::thread_close(thread->handle);
  thread->handle = nullptr;
}

int jointhread(ThreadRec* thread, uint32_t ms) {
  if (!thread || thread == THREAD_SELF || !thread->handle) return 1;
  if (thread->handle == plat::thread_current()) return 0;
  // A wait that runs out leaves the record as it was, so the call can be repeated.
  if (!plat::thread_join(thread->handle, ms)) return 0;
  plat::thread_close(thread->handle);
  *thread = ThreadRec{};
  return 1;
}

void exitthread() { plat::thread_exit(); }

uint32_t tickstoms(uint32_t ticks) {
  int32_t rate = tickspersecond.load();
  if (rate <= 0) rate = 100;
  // Widened to 64 bits because ticks * 1000 no longer fits 32 bits from 4294968 ticks on. The
  // division rounds down: 1 tick at rate 60 gives 16 ms.
  uint64_t ms = static_cast<uint64_t>(ticks) * 1000u / static_cast<uint32_t>(rate);
  // Beyond the 32-bit range a wait is as good as endless.
  return ms >= plat::kWaitForever ? plat::kWaitForever : static_cast<uint32_t>(ms);
}

void sleepms(uint32_t ms) { plat::sleep_ms(ms); }
void sleepticks(uint32_t ticks) { plat::sleep_ms(tickstoms(ticks)); }

void begintimecritical() {
  initthreads();
  if (!g.timecriticallock) {
    poollock();
    // allocmutex enters the pool lock again, which works only because the lock is recursive.
    if (!g.timecriticallock) g.timecriticallock = allocmutex();
    poolunlock();
  }
  lockmutex(g.timecriticallock);
  g.timecriticallevel = getthreadpriority(THREAD_SELF);
  setthreadpriority(THREAD_SELF, 3);
}

void endtimecritical() {
  // Restored while the lock is still held: after the unlock, the next thread in begintimecritical
  // may overwrite the shared level.
  setthreadpriority(THREAD_SELF, g.timecriticallevel);
  unlockmutex(g.timecriticallock);
}

EventHandle allocevent() { return plat::event_create(false, false); }
void freeevent(EventHandle e) { plat::event_close(e); }
void signalevent(ThreadRec*, EventHandle e) { plat::event_set(e); }
int pollevent(EventHandle e) { return e && plat::event_wait(e, 0) ? 1 : 0; }
void waitevent(EventHandle e) {
  if (e) plat::event_wait(e, plat::kWaitForever);
}
int waiteventticks(EventHandle e, uint32_t ticks) {
  return e && plat::event_wait(e, tickstoms(ticks)) ? 1 : 0;
}
EventHandle waitevents(int count, EventHandle* handles) {
  int i = plat::event_wait_any(count, handles, plat::kWaitForever);
  return i >= 0 ? handles[i] : nullptr;
}
EventHandle waitmultiple(int count, EventHandle* handles, uint32_t ms) {
  int i = plat::event_wait_any(count, handles, ms);
  return i >= 0 ? handles[i] : nullptr;
}

Mutex allocmutex() {
  initthreads();
  poollock();
  if (!g.freelist && !growpool()) {
    poolunlock();
    return nullptr;
  }
  MutexNode* m = g.freelist;
  g.freelist = m->next;
  poolunlock();
  // Once off the list the node belongs to this thread alone, so it is prepared without the pool
  // lock.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  plat::crit_init(&m->cs);
  return m;
}

int lockmutex(Mutex m) {
  if (!m) return 0;
  plat::crit_enter(&m->cs);
  return 1;
}

void unlockmutex(Mutex m) {
  if (m) plat::crit_leave(&m->cs);
}

void freemutex(Mutex m) {
  if (!m) return;
  // Must come before the node is relinked; once listed, another thread can take it and initialise
  // cs anew.
  plat::crit_delete(&m->cs);
  poollock();
  m->tag = kFreeTag;
  m->next = g.freelist;
  g.freelist = m;
  poolunlock();
}

int savesyserror() {
  // Read before onmainthread, whose platform calls could change it.
  int e = plat::last_error();
  if (onmainthread() && e != 0) {
    g.lasterror = e;
    return 1;
  }
  return 0;
}

int setsyserror(int code) {
  if (code != 0 && onmainthread()) {
    g.lasterror = code;
    return 1;
  }
  return 0;
}

// Only the low 16 bits are reported, so 65541 gives 5. With at most five digits the text is 30
// characters long, and the caller's buffer needs 31 bytes.
int getsyserror(char* text) {
  int v = g.lasterror & 0xFFFF;
  if (text) std::sprintf(text, "[%5d] sorry, not implemented", v);
  return v;
}
