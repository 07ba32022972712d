// Thread-safe singly linked queues of caller-owned nodes with an optional
// sort key. The queue never allocates: a node is any caller record whose
// first member is the link (a void*), and the queue only chains nodes.
#pragma once

#include <cstdint>

#include "lib/sys/thread.h"

// A node's sort key; the default is the node's own address.
using QueueKeyFn = uintptr_t (*)(void* node, intptr_t user);
using QueueMatchFn = int (*)(void* node, intptr_t user);
// Returning 0 ends a walk.
using QueueWalkFn = int (*)(void* node, void* arg);

// The first member of a node record may be this, or any void*.
struct QueueLink {
  void* next;
};

enum : uint8_t {
  QUEUE_CHANGED = 0x01,  // set by every link or unlink (and by both pops)
};

struct Queue {
  int32_t count;
  uint8_t flags;
  uint8_t spare[3];
  void* head;
  void* tail;
  QueueKeyFn keyfn;
  intptr_t user;
  Mutex lock;
};

// Life.
void initqueue(Queue* q, QueueKeyFn keyfn, intptr_t user);
void freequeue(Queue* q);
void lockqueue(Queue* q);
void unlockqueue(Queue* q);

// Adding; a null node is ignored.
void pushqueuehead(Queue* q, void* node);
void pushqueuetail(Queue* q, void* node);
// Ascending keys; a new node goes before nodes of equal key.
void insertqueuesorted(Queue* q, void* node);

// Taking out: the node (its link cleared) or null.
void* popqueuehead(Queue* q);
void* popqueuetail(Queue* q);
int removequeuenode(Queue* q, void* node);
void* takequeuematch(Queue* q, QueueMatchFn fn, intptr_t user);
// Stops at the first key above k.
void* takequeuekey(Queue* q, uintptr_t k);
void* takequeueindex(Queue* q, int32_t i);
// The node n + 1 places after the given one (which must be in the queue).
void* takequeueafter(Queue* q, void* node, int32_t n);

// Looking without taking.
int32_t countqueue(Queue* q);  // without the lock
void* getqueuenode(Queue* q, int32_t i);
void* findqueuekey(Queue* q, uintptr_t k);
void* findqueuematch(Queue* q, QueueMatchFn fn, intptr_t user);
// Position or -1; stops at the first node whose key is above the node's own,
// so it finds nodes of sorted queues only.
int32_t findqueueindex(Queue* q, void* node);
uintptr_t getqueueheadkey(Queue* q);   // all bits set when empty
uintptr_t peekqueueheadkey(Queue* q);  // 0 when empty

// Calls fn for each node from the head without the queue's lock, as long as
// nobody changes the queue; fn returning 0 ends the walk. Returns the number
// of nodes passed to fn when the walk was stopped, -1 when it reached the
// end. A node handed to fn may be taken by another thread right after fn
// returns; the walk then stops at its next step.
int32_t walkqueue(Queue* q, QueueWalkFn fn, void* arg);
// The same walk with the queue's lock held throughout.
int32_t walkqueuelocked(Queue* q, QueueWalkFn fn, void* arg);
