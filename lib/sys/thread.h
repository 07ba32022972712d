// Threads with portable priority levels, pooled recursive locks, auto-reset
// events and waits in milliseconds or timer ticks.
#pragma once

#include <cstdint>

namespace plat {
struct Thread;
struct Event;
}  // namespace plat

struct ThreadRec {
  plat::Thread* handle;
  int32_t stacksize;
  int32_t priority;
  uint32_t reserved;
  uint32_t threadid;
};

// A thread argument naming the calling thread; null names the main thread.
#define THREAD_SELF (reinterpret_cast<ThreadRec*>(intptr_t(-1)))

using ThreadFn = void (*)();

int startthread(ThreadFn fn, int stacksize, int priority, int ignored, ThreadRec* out);
void initthreads();
void setthreadpriority(ThreadRec* thread, int level);
int getthreadpriority(ThreadRec* thread);
int isthread(ThreadRec* thread);
void killthread(ThreadRec* thread);
// Waits at most ms for the thread of the record to end; once it has ended,
// its handle is closed and the record cleared. 1 when it has ended.
int jointhread(ThreadRec* thread, uint32_t ms);
[[noreturn]] void exitthread();
void sleepms(uint32_t ms);
void sleepticks(uint32_t ticks);
// Milliseconds of ticks at the timer rate (100 while no timer runs).
uint32_t tickstoms(uint32_t ticks);
void begintimecritical();
void endtimecritical();

// Portable level <-> system priority.
int threadlevel_to_system(int level);
int threadlevel_from_system(int sys);

using EventHandle = plat::Event*;
EventHandle allocevent();
void freeevent(EventHandle e);
void signalevent(ThreadRec* thread, EventHandle e);
int pollevent(EventHandle e);
void waitevent(EventHandle e);
int waiteventticks(EventHandle e, uint32_t ticks);
EventHandle waitevents(int count, EventHandle* handles);
EventHandle waitmultiple(int count, EventHandle* handles, uint32_t ms);

struct MutexNode;
using Mutex = MutexNode*;
Mutex allocmutex();
int lockmutex(Mutex m);
void unlockmutex(Mutex m);
void freemutex(Mutex m);

int savesyserror();
int setsyserror(int code);
int getsyserror(char* text);
