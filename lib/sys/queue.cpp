/*
 * Chains caller-owned nodes into a singly linked list through the pointer at the start of each
 * node. Functions that add, take or search nodes hold the queue's mutex through Hold and call the
 * helpers here, which expect it to be held. Insertions end in linkafter and removals in unlink, so
 * once initqueue has set head, tail and count, they change only there. countqueue and the body of
 * walkqueue run without the mutex and rely on atomic accesses, the walk also on the changed bit.
 */
#include "lib/sys/queue.h"

#include <atomic>

namespace {

// The walk reads links, the changed bit and the count without the lock, so
// those three are always accessed atomically. Chain changes set the changed
// bit before they touch a link: a walker that reads a changed link then also
// sees the bit and stops.
std::atomic_ref<void*> linkof(void* node) { return std::atomic_ref<void*>(*static_cast<void**>(node)); }
void* nextof(void* node) { return linkof(node).load(); }
void setnext(void* node, void* next) { linkof(node).store(next); }

std::atomic_ref<uint8_t> flagsof(Queue* q) { return std::atomic_ref<uint8_t>(q->flags); }
void setchanged(Queue* q) { flagsof(q).fetch_or(QUEUE_CHANGED); }
bool changed(Queue* q) { return (flagsof(q).load() & QUEUE_CHANGED) != 0; }

void addcount(Queue* q, int32_t d) { std::atomic_ref<int32_t>(q->count).fetch_add(d); }

uintptr_t keyof(Queue* q, void* node) { return q->keyfn(node, q->user); }

uintptr_t addresskey(void* node, intptr_t) { return reinterpret_cast<uintptr_t>(node); }

struct Hold {
  explicit Hold(Queue* q) : m(q->lock) { lockmutex(m); }
  ~Hold() { unlockmutex(m); }
  Mutex m;
};

// Links node after prev (null: at the head).
void linkafter(Queue* q, void* prev, void* node) {
  setchanged(q);
  if (!prev) {
    setnext(node, q->head);
    q->head = node;
  } else {
    // The node's own link is set before prev leads to it, so an unlocked walker never follows a
    // stale link.
    setnext(node, nextof(prev));
    setnext(prev, node);
  }
  // In an empty queue prev and tail are both null, so the first node becomes the tail too; a head
  // insertion into a filled queue leaves the tail alone.
  if (prev == q->tail) q->tail = node;
  addcount(q, 1);
}

// The core of every take; never inspects keys. 0 when the node is not in
// the queue (nothing changes then).
int unlink(Queue* q, void* node) {
  if (!node || !q->head) return 0;
  if (node == q->head) {
    setchanged(q);
    q->head = nextof(node);
    if (!q->head) q->tail = nullptr;
  } else {
    // There are no back links, so finding the predecessor costs a walk from the head, for
    // popqueuetail too.
    void* prev = q->head;
    while (prev && nextof(prev) != node) prev = nextof(prev);
    if (!prev) return 0;
    setchanged(q);
    setnext(prev, nextof(node));
    if (q->tail == node) q->tail = prev;
  }
  addcount(q, -1);
  // An unlocked walker standing on this node now reads null and ends; the changed bit, set
  // earlier, makes it report a stopped walk instead of -1.
  setnext(node, nullptr);
  return 1;
}

void* take(Queue* q, void* node) { return unlink(q, node) ? node : nullptr; }

void* nodeat(Queue* q, int32_t i) {
  if (i < 0) return nullptr;
  void* n = q->head;
  while (n && i-- > 0) n = nextof(n);
  return n;
}

void* matching(Queue* q, QueueMatchFn fn, intptr_t user) {
  if (!fn) return nullptr;
  for (void* n = q->head; n; n = nextof(n))
    if (fn(n, user)) return n;
  return nullptr;
}

void* withkey(Queue* q, uintptr_t k) {
  for (void* n = q->head; n; n = nextof(n)) {
    uintptr_t nk = keyof(q, n);
    if (nk == k) return n;
    // Relies on ascending order: with keys 2, 9, 5 a search for 5 ends at 9 and finds nothing.
    if (nk > k) break;
  }
  return nullptr;
}

bool contains(Queue* q, void* node) {
  for (void* n = q->head; n; n = nextof(n))
    if (n == node) return true;
  return false;
}

// The walk body; the caller decides about the lock.
int32_t walkbody(Queue* q, void* start, QueueWalkFn fn, void* arg) {
  int32_t passed = 0;
  for (void* n = start; n && !changed(q); n = nextof(n)) {
    passed++;
    if (!fn(n, arg)) setchanged(q);
  }
  // The node on which fn returned 0 is counted: stopping at the third node gives 3, even if it was
  // the last.
  return changed(q) ? passed : -1;
}

}  // namespace

void initqueue(Queue* q, QueueKeyFn keyfn, intptr_t user) {
  q->count = 0;
  q->flags = 0;
  q->spare[0] = q->spare[1] = q->spare[2] = 0;
  q->head = nullptr;
  q->tail = nullptr;
  q->lock = allocmutex();
  q->keyfn = keyfn ? keyfn : addresskey;
  q->user = user;
}

// Frees the mutex alone; nodes still chained stay with the caller.
void freequeue(Queue* q) {
  freemutex(q->lock);
  q->lock = nullptr;
}

void lockqueue(Queue* q) { lockmutex(q->lock); }
void unlockqueue(Queue* q) { unlockmutex(q->lock); }

void pushqueuehead(Queue* q, void* node) {
  if (!node) return;
  Hold h(q);
  linkafter(q, nullptr, node);
}

void pushqueuetail(Queue* q, void* node) {
  if (!node) return;
  Hold h(q);
  linkafter(q, q->tail, node);
}

void insertqueuesorted(Queue* q, void* node) {
  if (!node) return;
  Hold h(q);
  uintptr_t k = keyof(q, node);
  void* prev = nullptr;
  // The comparison is strict: adding 5 to 2, 5, 7 stops with prev on 2, ahead of the old 5.
  for (void* n = q->head; n && keyof(q, n) < k; n = nextof(n)) prev = n;
  linkafter(q, prev, node);
}

void* popqueuehead(Queue* q) {
  Hold h(q);
  // Set even when the queue is empty, so a pop that returns null also stops a running walk.
  setchanged(q);
  return take(q, q->head);
}

void* popqueuetail(Queue* q) {
  Hold h(q);
  setchanged(q);
  return take(q, q->tail);
}

int removequeuenode(Queue* q, void* node) {
  Hold h(q);
  return unlink(q, node);
}

void* takequeuematch(Queue* q, QueueMatchFn fn, intptr_t user) {
  Hold h(q);
  return take(q, matching(q, fn, user));
}

void* takequeuekey(Queue* q, uintptr_t k) {
  Hold h(q);
  return take(q, withkey(q, k));
}

void* takequeueindex(Queue* q, int32_t i) {
  Hold h(q);
  return take(q, nodeat(q, i));
}

void* takequeueafter(Queue* q, void* node, int32_t n) {
  if (!node || n < -1) return nullptr;
  Hold h(q);
  // Stepping from a node outside the queue would follow a foreign chain.
  if (!contains(q, node)) return nullptr;
  void* t = node;
  // With n = -1 no step is taken and node itself is removed; n = 0 takes its successor, and
  // running off the end gives null.
  for (int32_t i = 0; t && i <= n; i++) t = nextof(t);
  return take(q, t);
}

int32_t countqueue(Queue* q) { return std::atomic_ref<int32_t>(q->count).load(); }

void* getqueuenode(Queue* q, int32_t i) {
  Hold h(q);
  return nodeat(q, i);
}

void* findqueuekey(Queue* q, uintptr_t k) {
  Hold h(q);
  return withkey(q, k);
}

void* findqueuematch(Queue* q, QueueMatchFn fn, intptr_t user) {
  Hold h(q);
  return matching(q, fn, user);
}

int32_t findqueueindex(Queue* q, void* node) {
  if (!node) return -1;
  Hold h(q);
  uintptr_t k = keyof(q, node);
  int32_t i = 0;
  for (void* n = q->head; n; n = nextof(n), i++) {
    if (n == node) return i;
    if (keyof(q, n) > k) break;
  }
  return -1;
}

uintptr_t getqueueheadkey(Queue* q) {
  Hold h(q);
  return q->head ? keyof(q, q->head) : ~uintptr_t(0);
}

uintptr_t peekqueueheadkey(Queue* q) {
  Hold h(q);
  return q->head ? keyof(q, q->head) : 0;
}

int32_t walkqueue(Queue* q, QueueWalkFn fn, void* arg) {
  if (!fn) return -1;
  uint8_t was;
  void* start;
  {
    Hold h(q);
    // Clears the bit so that only changes from here on stop the walk, and keeps its old state to
    // put back afterwards.
    was = flagsof(q).fetch_and(static_cast<uint8_t>(~QUEUE_CHANGED)) & QUEUE_CHANGED;
    start = q->head;
  }
  int32_t r = walkbody(q, start, fn, arg);
  Hold h(q);
  flagsof(q).fetch_or(was);
  return r;
}

int32_t walkqueuelocked(Queue* q, QueueWalkFn fn, void* arg) {
  if (!fn) return -1;
  Hold h(q);
  uint8_t was = flagsof(q).fetch_and(static_cast<uint8_t>(~QUEUE_CHANGED)) & QUEUE_CHANGED;
  int32_t r = walkbody(q, q->head, fn, arg);
  flagsof(q).fetch_or(was);
  return r;
}
