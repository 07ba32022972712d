// Operating-system services the library needs: threads, locks, events,
// sleeps and clocks, virtual memory, process exit, the message box and the
// debugger channel. Everything above platform/ calls these, never the OS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// ---- Threads --------------------------------------------------------------

struct Thread;  // opaque; one per thread started here or adopted by thread_current()

using ThreadFn = void (*)(void* arg);

// Creates a thread running fn(arg). When suspended, it waits for
// thread_resume() before calling fn. Returns null when it cannot be created.
Thread* thread_create(ThreadFn fn, void* arg, size_t stack_size, bool suspended);
void thread_resume(Thread* t);
// The record of the calling thread (threads not made by thread_create get
// one on first use, which lives until the process ends).
Thread* thread_current();
uint32_t thread_id(const Thread* t);
uint32_t current_thread_id();
// Scheduling priority in the system's numbering: 15 time critical, 2 highest,
// 1 above normal, 0 normal, -1 below normal, -2 lowest, -15 idle. The value
// is kept with the thread and applied as well as the host allows.
void thread_set_priority(Thread* t, int priority);
int thread_get_priority(const Thread* t);
// Waits at most ms for the thread to end; true when it has ended.
bool thread_join(Thread* t, uint32_t ms);
bool thread_finished(const Thread* t);
// Stops a thread at its next wait, sleep or cancellation point.
void thread_terminate(Thread* t);
// Releases the record; a running thread goes on detached.
void thread_close(Thread* t);
[[noreturn]] void thread_exit();
void thread_yield();
// Number of threads started by thread_create that are still running.
int threads_running();

// ---- Critical sections (recursive) ----------------------------------------

struct CritSec {
  alignas(16) unsigned char storage[64];
};
void crit_init(CritSec* c);
void crit_delete(CritSec* c);
void crit_enter(CritSec* c);
bool crit_try(CritSec* c);
void crit_leave(CritSec* c);

// Holds a critical section for the life of the object.
class CritGuard {
 public:
  explicit CritGuard(CritSec& c) : c_(&c) { crit_enter(c_); }
  ~CritGuard() { crit_leave(c_); }
  CritGuard(const CritGuard&) = delete;
  CritGuard& operator=(const CritGuard&) = delete;

 private:
  CritSec* c_;
};

// ---- Events ---------------------------------------------------------------

struct Event;
// Auto-reset unless manual; starts signalled when initial.
Event* event_create(bool manual = false, bool initial = false);
void event_close(Event* e);
void event_set(Event* e);
void event_reset(Event* e);
// True when signalled within ms (an auto-reset event is then reset).
bool event_wait(Event* e, uint32_t ms);
// Index of the first signalled event within ms, or -1 on time-out.
int event_wait_any(int count, Event* const* events, uint32_t ms);

// ---- Time -----------------------------------------------------------------

void sleep_ms(uint32_t ms);
void sleep_us(uint64_t us);
// Monotonic clocks; the millisecond clock wraps at 32 bits.
uint32_t clock_ms();
uint64_t clock_us();
uint64_t clock_ns();
// Processor time the calling thread has used.
uint64_t thread_cpu_ns();
// Processor time spent inside the 3D core's GL calls (platform/gpu counts
// it while metering is on; each counted call then reads the thread clock).
void meter_library(bool on);
bool library_metered();
void library_add_ns(uint64_t ns);  // one counted call
uint64_t library_ns();
uint64_t library_calls();
// Sleeps until the monotonic clock reaches the absolute deadline (ns).
void sleep_until_ns(uint64_t deadline_ns);
// The calendar time in seconds since 1970 (UTC); KORVAL_CLOCK=seconds pins it.
int64_t calendar_seconds();

// ---- Virtual memory -------------------------------------------------------

size_t page_size();
// Committed, zeroed, read-write pages; null on failure.
void* vm_alloc(size_t size);
// Releases a vm_alloc region by its address; unknown addresses are ignored.
void vm_free(void* p);

struct MemStatus {
  uint32_t load;  // percent in use
  uint64_t total_phys, avail_phys;
  uint64_t total_pagefile, avail_pagefile;
  uint64_t total_virtual, avail_virtual;
};
void memory_status(MemStatus* out);

// ---- Process --------------------------------------------------------------

using ExitHandler = void (*)();
void add_exit_handler(ExitHandler h);
// Normal exit: exit handlers, then the end of the process.
[[noreturn]] void process_exit(int code);
// Immediate end without handlers (from a thread other than the main one).
[[noreturn]] void process_terminate(int code);
// Error code of the last failed system call on this thread.
int last_error();
void set_last_error(int code);

const char* env_get(const char* name);
void env_set(const char* name, const char* value);
void env_unset(const char* name);

// ---- User and developer messages ------------------------------------------

enum MessageBoxResult { kBoxOk = 1, kBoxCancel = 2 };
// A modal box with OK and Cancel when a display is up, else the text on
// standard error (answering OK).
int message_box(const char* text, const char* title);
// Set by the window layer while a real display exists.
void set_display_available(bool on);
bool display_available();
// The debugger channel: standard error here.
void debug_output(const char* text);
bool debugger_present();
void debug_break();

}  // namespace plat
