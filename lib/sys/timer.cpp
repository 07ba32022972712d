#include "lib/sys/timer.h"

#include "lib/sys/debug.h"
#include "lib/sys/poll.h"
#include "lib/sys/service.h"
#include "platform/kernel.h"
#include "platform/timer.h"

std::atomic<int32_t> tickspersecond{100};
std::atomic<int32_t> tickcount{0};
std::atomic<int32_t> taskclock{0};

namespace {

constexpr int kCallbacks = 8;
constexpr int kTasks = 16;
constexpr uint32_t kOneMs = 65536;  // 1 ms in 16.16

struct SystemTask {
  std::atomic<SystemTaskFn> fn;
  std::atomic<int32_t> interval;
  std::atomic<int32_t> due;
  std::atomic<int32_t> busy;
};

struct TimerState {
  // Firing schedule and the pending one-shot: under the arm lock.
  TimerSchedule sched;
  uint32_t eventid;
  uint32_t resolution;
  std::atomic<int32_t> running;
  std::atomic<int32_t> hold;
  CallbackTable<TimerCallback, kCallbacks> callbacks;
  std::atomic<TimerService> service;
  std::atomic<int32_t> deadline;
  std::atomic<int32_t> lastelapsed;
  // The threads' wake events: set, cleared and signalled under the wake
  // lock, so a firing never signals an event that is being closed.
  EventHandle timerevent;
  EventHandle serviceevent;
  // Thread records: under the control and service locks. A service thread
  // serves while its generation is current; ending one passes the
  // generation, and a thread that ended itself is reaped later (stale).
  ThreadRec timerthread;
  bool havetimerthread;
  ThreadRec servicethread;
  bool haveservicethread;
  ThreadRec stalethread;
  bool havestalethread;
  std::atomic<uint32_t> servicegen;
  bool exitregistered;
  SystemTask tasks[kTasks];
  std::atomic<int32_t> lastrun;
  std::atomic<int32_t> adding;  // addsystemtask calls in progress
};
TimerState t;

struct Locks {
  plat::CritSec arm, wake, control, service, table;
  Locks() {
    plat::crit_init(&arm);
    plat::crit_init(&wake);
    plat::crit_init(&control);
    plat::crit_init(&service);
    plat::crit_init(&table);
  }
};
Locks& locks() {
  static Locks l;
  return l;
}

using Guard = plat::CritGuard;

int32_t clamprate(int32_t rate) { return rate < 1 || rate > 10000 ? 100 : rate; }

// With the timer off the tick count stands still; a wait then sleeps out
// the rest at the default rate instead of spinning for ever.
bool timeroff() { return t.running.load() == 0; }

void firing(uint32_t, void*);

void fire() {
  bool failed = false;
  {
    Guard g(locks().arm);
    uint32_t delay = timernextdelay(&t.sched, plat::timer_time());
    t.eventid = 0;
    if (t.running.load()) {
      uint32_t id = plat::timer_set_event(delay, t.resolution, firing, nullptr);
      if (id) {
        t.eventid = id;
      } else {
        tickspersecond = 0;
        t.running = 0;
        failed = true;
      }
    }
  }
  if (failed) plat::timer_end_period(1);
  {
    Guard g(locks().wake);
    if (t.serviceevent) signalevent(nullptr, t.serviceevent);
    if (t.timerevent && t.hold.load() == 0) signalevent(nullptr, t.timerevent);
  }
  signalwintimer();
}

void firing(uint32_t, void*) { fire(); }

void timermain() {
  EventHandle e = allocevent();
  {
    Guard g(locks().wake);
    t.timerevent = e;
  }
  for (;;) {
    waitevent(e);
    if (!t.running.load()) break;
    tickcount++;
    taskclock++;
    t.callbacks.run();
  }
  {
    Guard g(locks().wake);
    t.timerevent = nullptr;
  }
  freeevent(e);
  tickspersecond = 0;
}

void servicemain() {
  const uint32_t gen = t.servicegen.load();
  EventHandle e = allocevent();
  {
    Guard g(locks().wake);
    t.serviceevent = e;
  }
  while (t.servicegen.load() == gen) {
    TimerService f = t.service.load();
    if (f) f(e);
    waitevent(e);
  }
  {
    Guard g(locks().wake);
    if (t.serviceevent == e) t.serviceevent = nullptr;
  }
  freeevent(e);
}

void waketimerthread() {
  Guard g(locks().wake);
  if (t.timerevent) signalevent(nullptr, t.timerevent);
}

// Ends the timer thread (it leaves its loop once running is 0) and reaps
// its record. On the timer thread itself only the wake is possible.
void endtimerthread() {
  if (!t.havetimerthread) return;
  waketimerthread();
  if (isthread(&t.timerthread)) return;
  jointhread(&t.timerthread, plat::kWaitForever);
  t.havetimerthread = false;
}

// Sleeps out the rest of a wait whose target is `left` ticks away.
void sleepleft(int32_t left) {
  if (left > 0) sleepticks(static_cast<uint32_t>(left));
}

}  // namespace

uint32_t timerperiod(int32_t rate) { return 65536000u / static_cast<uint32_t>(clamprate(rate)); }

uint32_t timernextdelay(TimerSchedule* s, uint32_t now) {
  uint32_t sum = s->fraction + s->period;
  s->fraction = sum & 0xFFFF;
  s->due += sum >> 16;
  int32_t delay = static_cast<int32_t>(s->due - now - 1);
  if (delay < 1) {
    if (delay < -1000) s->due = now + 1;  // after a suspension: no burst of catch-up ticks
    delay = 1;
  }
  return static_cast<uint32_t>(delay);
}

void inittimer(int32_t rate) {
  Guard control(locks().control);
  stoptimer();
  rate = clamprate(rate);
  {
    Guard g(locks().arm);
    t.sched.period = timerperiod(rate);
    t.sched.fraction = 0;
  }
  tickcount = 0;
  auto fail = [] {
    tickspersecond = 0;
    t.running = 0;
  };
  plat::TimerCaps caps;
  if (!plat::timer_caps(&caps)) return fail();
  t.resolution = 1;
  if (t.sched.period < kOneMs) return fail();
  if (!startthread(timermain, 0, 2, 0, &t.timerthread)) return fail();
  t.havetimerthread = true;
  // The first firing comes at once; let the thread be ready to see it.
  awaitserviceevent(t.timerthread, locks().wake, t.timerevent);
  if (!plat::timer_begin_period(1)) {
    fail();
    endtimerthread();
    return;
  }
  if (!t.exitregistered) {
    plat::add_exit_handler(stoptimer);
    t.exitregistered = true;
  }
  tickspersecond = rate;
  t.running = rate;
  bool pending;
  {
    Guard g(locks().arm);
    pending = t.eventid != 0;
    if (!pending) t.sched.due = plat::timer_time();
  }
  if (!pending) fire();
  // Proof of life: ten periods for the first tick, but never less than a
  // second, since a loaded machine can keep a woken thread waiting that long
  // and a timer wrongly found dead is worse than a slow verdict.
  uint32_t wait = 10000u / static_cast<uint32_t>(rate);
  if (wait < 1000) wait = 1000;
  for (uint32_t t0 = plat::timer_time(); tickcount.load() == 0 && plat::timer_time() - t0 < wait;) sleepms(1);
  if (tickcount.load() == 0) stoptimer();
  if (t.running.load()) aborttimerhook = cleartimers;
}

void stoptimer() {
  Guard control(locks().control);
  if (t.running.load()) {
    tickspersecond = 0;
    uint32_t id;
    {
      Guard g(locks().arm);
      t.running = 0;
      id = t.eventid;
      t.eventid = 0;
    }
    plat::timer_kill_event(id);
    // Waits for a firing in progress; none comes after it.
    plat::timer_end_period(1);
  }
  endtimerthread();
  {
    Guard g(locks().arm);
    t.sched.fraction = 0;
    t.eventid = 0;
  }
  t.hold = 0;
  t.resolution = 0;
  aborttimerhook = nullptr;
}

void addtimer(TimerCallback fn) {
  if (!fn) return;
  holdtimer();
  {
    Guard g(locks().table);
    t.callbacks.add(fn);
  }
  releasetimer();
}

void removetimer(TimerCallback fn) {
  if (!fn) return;
  holdtimer();
  {
    Guard g(locks().table);
    t.callbacks.remove(fn);
  }
  releasetimer();
}

int32_t counttimers() { return t.callbacks.count(); }

void holdtimer() { t.hold++; }

void releasetimer() {
  int32_t h = t.hold.load();
  while (h > 0 && !t.hold.compare_exchange_weak(h, h - 1)) {
  }
}

void cleartimers() { t.callbacks.clear(); }

void settimerservice(TimerService fn, int32_t stacksize) {
  Guard g(locks().service);
  if (t.havestalethread && !isthread(&t.stalethread)) {
    // Its last service call may still want the lock.
    t.havestalethread = false;
    joinwithout(t.stalethread, locks().service);
  }
  if (fn) {
    t.service = fn;
    if (t.haveservicethread) return;
    t.servicegen++;
    if (!startthread(servicemain, stacksize, 2, 0, &t.servicethread)) return;
    t.haveservicethread = true;
    awaitserviceevent(t.servicethread, locks().wake, t.serviceevent);
    return;
  }
  t.service = nullptr;
  if (!t.haveservicethread) return;
  t.servicegen++;  // the thread leaves at its next wake
  {
    Guard w(locks().wake);
    if (t.serviceevent) signalevent(nullptr, t.serviceevent);
    t.serviceevent = nullptr;
  }
  t.haveservicethread = false;
  if (isthread(&t.servicethread)) {
    // Called from the service itself: it ends when the call returns.
    t.stalethread = t.servicethread;
    t.havestalethread = true;
    return;
  }
  // A service call that needs the lock can finish.
  joinwithout(t.servicethread, locks().service);
}

int32_t readtickcount() { return tickcount; }
int32_t ticksince(int32_t since) { return tickcount - since; }

int32_t tickselapsed() {
  int32_t now = tickcount;
  return now - t.lastelapsed.exchange(now);
}

void resettickcount() { tickcount = 0; }

int32_t settimeout(int32_t n) {
  int32_t d = tickcount + n;
  t.deadline = d;
  return d;
}

int timedout() {
  return static_cast<uint32_t>(tickcount.load()) >= static_cast<uint32_t>(t.deadline.load()) ? 1 : 0;
}

int32_t waittimeout() {
  while (!timedout()) {
    if (timeroff()) {
      sleepleft(t.deadline - tickcount);
      return 0;
    }
    plat::thread_yield();
  }
  return tickcount - t.deadline;
}

int32_t waitticks(int32_t n) {
  int32_t target = tickcount + n;
  while (tickcount - target < 0) {
    if (timeroff()) {
      sleepleft(target - tickcount);
      return 0;
    }
    runsystemtasks(0);
    plat::thread_yield();
  }
  return tickcount - target;
}

void addsystemtask(SystemTaskFn fn, int32_t interval, int32_t delay) {
  if (!fn) return;
  // Racing calls each skip as many free slots as calls were ahead of them.
  int32_t skip = t.adding++;
  int slot = -1;
  for (int i = 0; i < kTasks && slot < 0; i++)
    if (t.tasks[i].fn.load() == fn) slot = i;
  for (int i = 0; i < kTasks && slot < 0; i++)
    if (!t.tasks[i].fn.load() && skip-- == 0) slot = i;
  if (slot >= 0) {
    SystemTask& s = t.tasks[slot];
    s.interval = interval;
    s.due = taskclock + delay;
    s.busy = 0;
    s.fn = fn;
  }
  t.adding--;
}

void removesystemtask(SystemTaskFn fn) {
  if (!fn) return;
  for (auto& s : t.tasks) {
    SystemTaskFn f = fn;
    s.fn.compare_exchange_strong(f, nullptr);
  }
}

int runsystemtasks(int32_t arg) {
  int32_t now = taskclock;
  if (t.lastrun.exchange(now) == now) return 0;  // at most once per tick
  int result = 0;
  for (auto& s : t.tasks) {
    SystemTaskFn f = s.fn.load();
    if (!f || now - s.due.load() < 0) continue;
    int32_t idle = 0;
    if (!s.busy.compare_exchange_strong(idle, 1)) continue;  // running further up the stack
    result |= f(arg, now - s.due.load());
    s.due = taskclock + s.interval.load();
    s.busy = 0;
  }
  return result;
}

int waittasks(int32_t n) {
  int32_t target = tickcount + n;
  while (tickcount - target < 0) {
    if (timeroff()) {
      sleepleft(target - tickcount);
      return 0;
    }
    int r = runsystemtasks(0);
    if (r) return r;
    plat::thread_yield();
  }
  return 0;
}
