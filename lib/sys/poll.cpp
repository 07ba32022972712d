#include "lib/sys/poll.h"

#include <atomic>

#include "lib/sys/service.h"
#include "lib/sys/thread.h"
#include "platform/kernel.h"
#include "platform/timer.h"

namespace {

constexpr int kSlots = 8;

// The service lock lives for the whole run: freeing it on stop, while a
// callback on the service thread may still hold it, or while another
// thread is about to take it, would leave them with a dead lock. The
// running switch is the generation of the live thread instead (0: stopped).
struct PollState {
  CallbackTable<WinTimerFn, kSlots> slots;
  std::atomic<uint32_t> live;
  uint32_t lastgen;
  // Under the wake lock: the event the ticks signal, and the event of the
  // thread in the record.
  EventHandle event;
  EventHandle recevent;
  // Under the control lock.
  ThreadRec rec;
  bool haverec;
  uint32_t recgen;
  bool exitregistered;
};
PollState p;

struct Locks {
  plat::CritSec service, control, wake;
  Locks() {
    plat::crit_init(&service);
    plat::crit_init(&control);
    plat::crit_init(&wake);
  }
};
Locks& locks() {
  static Locks l;
  return l;
}

using Guard = plat::CritGuard;

void pollmain() {
  const uint32_t gen = p.live.load();
  EventHandle e = allocevent();
  {
    Guard g(locks().wake);
    p.event = e;
    p.recevent = e;
  }
  while (p.live.load() == gen) {
    waitevent(e);
    if (p.live.load() != gen) break;
    Guard g(locks().service);
    // Callbacks may add or remove callbacks: the lock is recursive.
    if (p.live.load() == gen) p.slots.run();
  }
  {
    Guard g(locks().wake);
    if (p.event == e) p.event = nullptr;
    if (p.recevent == e) p.recevent = nullptr;
  }
  freeevent(e);
}

}  // namespace

void addwintimer(WinTimerFn fn) {
  if (!fn) return;
  if (!p.live.load()) wininittimer();
  Guard g(locks().service);
  p.slots.add(fn);
}

void removewintimer(WinTimerFn fn) {
  // Taken out even while the service is stopped (it may have failed to
  // start), so a removed callback is never called later.
  {
    Guard g(locks().service);
    p.slots.remove(fn);
  }
  if (p.slots.empty()) stopwintimer();
}

void wininittimer() {
  Guard g(locks().control);
  if (!p.exitregistered) {
    plat::add_exit_handler(stopwintimer);
    p.exitregistered = true;
  }
  for (;;) {
    if (p.live.load()) return;
    if (!p.haverec) break;
    if (isthread(&p.rec)) {
      // A callback restarting the service it has just stopped: the thread
      // simply goes on.
      p.live = p.recgen;
      Guard w(locks().wake);
      p.event = p.recevent;
      return;
    }
    // A thread that stopped itself; it may still be in a callback that
    // wants this lock, so it is joined without it.
    p.haverec = false;
    joinwithout(p.rec, locks().control);
  }
  if (++p.lastgen == 0) p.lastgen = 1;
  p.live = p.lastgen;
  {
    Guard w(locks().wake);
    p.event = nullptr;
  }
  if (!startthread(pollmain, 0, 2, 0, &p.rec)) {
    p.live = 0;
    return;
  }
  p.haverec = true;
  p.recgen = p.lastgen;
  awaitserviceevent(p.rec, locks().wake, p.event);
}

void stopwintimer() {
  Guard g(locks().control);
  if (!p.live.load()) return;
  p.live = 0;
  {
    Guard w(locks().wake);
    if (p.event) signalevent(nullptr, p.event);
    p.event = nullptr;
  }
  if (!p.haverec || isthread(&p.rec)) return;  // on the thread: it ends after its callbacks
  p.haverec = false;
  // A callback still running may want the control lock.
  joinwithout(p.rec, locks().control);
}

void signalwintimer() {
  Guard g(locks().wake);
  if (p.event) signalevent(nullptr, p.event);
}

uint32_t getmstime() { return plat::timer_time(); }
