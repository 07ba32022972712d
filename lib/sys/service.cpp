/*
 * Waits, by polling or joining, on a service thread's start and end.
 */
#include "lib/sys/service.h"

#include "platform/kernel.h"

void awaitserviceevent(const ThreadRec& rec, plat::CritSec& lock, const EventHandle& event) {
  for (;;) {
    {
      plat::CritGuard g(lock);
      if (event) return;
    }
    if (plat::thread_finished(rec.handle)) return;
    plat::thread_yield();
  }
}

// rec is a copy, so the caller's record may change while the lock is open.
void joinwithout(ThreadRec rec, plat::CritSec& lock) {
  plat::crit_leave(&lock);
  jointhread(&rec, plat::kWaitForever);
  plat::crit_enter(&lock);
}
