// What the tick services (the timer and the window-timer poll) share: a
// small table of tick callbacks and the hand-overs with a service thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "lib/sys/thread.h"

namespace plat {
struct CritSec;
}

// Up to N callbacks, called in the order added. The caller serialises add
// and remove; run may go on beside them (each slot is read once).
template <class Fn, int N>
class CallbackTable {
 public:
  // A callback already there, or one too many, changes nothing.
  void add(Fn fn) {
    if (!fn) return;
    for (auto& s : slots_)
      if (s.load() == fn) return;
    for (auto& s : slots_)
      if (!s.load()) {
        s = fn;
        return;
      }
  }
  // Those after it move up, so the table never has a gap.
  void remove(Fn fn) {
    if (!fn) return;
    for (int i = 0; i < N; i++) {
      if (slots_[i].load() != fn) continue;
      for (int j = i; j < N - 1; j++) slots_[j] = slots_[j + 1].load();
      slots_[N - 1] = nullptr;
      return;
    }
  }
  void clear() {
    for (auto& s : slots_) s = nullptr;
  }
  int32_t count() const {
    int32_t n = 0;
    while (n < N && slots_[n].load()) n++;
    return n;
  }
  bool empty() const { return !slots_[0].load(); }
  // Each callback gets its slot's offset in a table of 4-byte entries.
  void run() const {
    for (int i = 0; i < N; i++) {
      Fn f = slots_[i].load();
      if (!f) break;
      f(4 * i);
    }
  }

 private:
  std::atomic<Fn> slots_[N];
};

// Yields until the thread of rec has published its wake event (event, read
// under lock), or has ended before it could.
void awaitserviceevent(const ThreadRec& rec, plat::CritSec& lock, const EventHandle& event);

// Joins the thread of rec with lock, held once by the caller, let go for the
// while: the thread may want it before it can end.
void joinwithout(ThreadRec rec, plat::CritSec& lock);
