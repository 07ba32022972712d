/*
 * Tests an intrusive linked queue whose nodes belong to the caller. The fixture gives each test a
 * queue ordered by a key callback and a small array of nodes, and the checks compare the raw
 * links, the two ends and the QUEUE_CHANGED bit with what the calls returned. The first tests run
 * on one thread, covering order, taking, searching and the bit. Later ones walk the queue while
 * another thread changes it, and the last sets producers, consumers and a walker on one queue
 * together.
 */
#include "lib/sys/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// next stands first because the queue gets its nodes as bare void pointers, with no type to say
// where the link lies.
struct Node {
  void* next;
  uintptr_t key;
  int id;
};

uintptr_t nodekey(void* n, intptr_t) { return static_cast<Node*>(n)->key; }

// Ids from head to tail, walking the links directly.
std::vector<int> ids(const Queue& q) {
  // Takes no lock, so call it only while no other thread changes the queue.
  std::vector<int> out;
  for (void* n = q.head; n; n = static_cast<Node*>(n)->next) out.push_back(static_cast<Node*>(n)->id);
  return out;
}

class QueueTest : public ::testing::Test {
 protected:
  // TakeOperations also calls this directly to rebuild the queue for each case, so it must stay
  // repeatable after freequeue.
  void SetUp() override {
    initqueue(&q, nodekey, 0);
    for (int i = 0; i < 8; i++) n[i] = Node{reinterpret_cast<void*>(0x1), 0, i};  // stale links must be overwritten
  }
  void TearDown() override { freequeue(&q); }
  // Pushes nodes 0..count-1 at the tail with the given keys.
  void fill(std::initializer_list<uintptr_t> keys) {
    // At most eight keys fit in n. Nodes are appended in the order given, not sorted, so tests
    // that search by key pass rising keys.
    int i = 0;
    for (uintptr_t k : keys) {
      n[i].key = k;
      pushqueuetail(&q, &n[i++]);
    }
  }
  // The bit stays set until something clears it, so tests zero q.flags before the step they want
  // to observe.
  bool changedbit() const { return (q.flags & QUEUE_CHANGED) != 0; }
  Queue q;
  Node n[8];
};

TEST_F(QueueTest, PushesAndSortedInsertKeepOrder) {
  n[0].key = 5;
  n[1].key = 3;
  n[2].key = 5;
  // Keys 5, 3, 5 build up as {0}, then {1, 0}, then {1, 2, 0}.
  insertqueuesorted(&q, &n[0]);
  insertqueuesorted(&q, &n[1]);
  insertqueuesorted(&q, &n[2]);
  EXPECT_EQ(ids(q), (std::vector<int>{1, 2, 0}));  // equal keys: the newer goes first
  n[3].key = 9;
  insertqueuesorted(&q, &n[3]);  // largest key: becomes the tail
  EXPECT_EQ(q.tail, &n[3]);
  EXPECT_EQ(n[3].next, nullptr);
  pushqueuehead(&q, &n[4]);
  pushqueuetail(&q, &n[5]);
  // Null nodes must be ignored; the count of six below would show otherwise.
  pushqueuehead(&q, nullptr);
  pushqueuetail(&q, nullptr);
  insertqueuesorted(&q, nullptr);
  EXPECT_EQ(ids(q), (std::vector<int>{4, 1, 2, 0, 3, 5}));
  EXPECT_EQ(countqueue(&q), 6);
  EXPECT_EQ(q.tail, &n[5]);
}

// Each take on the queue of keys 10, 20, 20, 30, 40 (ids 0..4): the node
// taken and the ids left. Afterwards a marker pushed at the tail must come
// last, which catches a stale tail.
TEST_F(QueueTest, TakeOperations) {
  // op returns the node taken or null. The remove cases turn removequeuenode's int result into a
  // pointer so that one set of checks serves every row.
  struct Case {
    const char* what;
    std::function<void*(Queue*, Node*)> op;
    int taken;  // -1: none
    std::vector<int> left;
  };
  // takequeueafter counts from zero at the node behind the given one: after id 1, n 0 takes id 2
  // and n 2 takes id 4, while after id 3, n 1 is already past the tail.
  const std::vector<Case> cases = {
      {"pop head", [](Queue* q, Node*) { return popqueuehead(q); }, 0, {1, 2, 3, 4}},
      {"pop tail", [](Queue* q, Node*) { return popqueuetail(q); }, 4, {0, 1, 2, 3}},
      {"remove middle", [](Queue* q, Node* n) { return removequeuenode(q, &n[2]) ? &n[2] : nullptr; }, 2, {0, 1, 3, 4}},
      {"remove tail", [](Queue* q, Node* n) { return removequeuenode(q, &n[4]) ? &n[4] : nullptr; }, 4, {0, 1, 2, 3}},
      {"remove absent", [](Queue* q, Node* n) { return removequeuenode(q, &n[6]) ? &n[6] : nullptr; }, -1, {0, 1, 2, 3, 4}},
      {"key, first of equals", [](Queue* q, Node*) { return takequeuekey(q, 20); }, 1, {0, 2, 3, 4}},
      {"key missing, stops above", [](Queue* q, Node*) { return takequeuekey(q, 25); }, -1, {0, 1, 2, 3, 4}},
      {"key of tail", [](Queue* q, Node*) { return takequeuekey(q, 40); }, 4, {0, 1, 2, 3}},
      {"match", [](Queue* q, Node*) {
         // The last argument, 3, reaches the callback as u, and a nonzero result picks the node.
         return takequeuematch(q, [](void* p, intptr_t u) { return static_cast<Node*>(p)->id == u ? 1 : 0; }, 3);
       }, 3, {0, 1, 2, 4}},
      {"match none", [](Queue* q, Node*) { return takequeuematch(q, [](void*, intptr_t) { return 0; }, 0); }, -1,
       {0, 1, 2, 3, 4}},
      {"index 0", [](Queue* q, Node*) { return takequeueindex(q, 0); }, 0, {1, 2, 3, 4}},
      {"index 4", [](Queue* q, Node*) { return takequeueindex(q, 4); }, 4, {0, 1, 2, 3}},
      {"index past end", [](Queue* q, Node*) { return takequeueindex(q, 5); }, -1, {0, 1, 2, 3, 4}},
      {"index negative", [](Queue* q, Node*) { return takequeueindex(q, -1); }, -1, {0, 1, 2, 3, 4}},
      {"after 1, n 0", [](Queue* q, Node* n) { return takequeueafter(q, &n[1], 0); }, 2, {0, 1, 3, 4}},
      {"after 1, n 2", [](Queue* q, Node* n) { return takequeueafter(q, &n[1], 2); }, 4, {0, 1, 2, 3}},
      {"after past end", [](Queue* q, Node* n) { return takequeueafter(q, &n[3], 1); }, -1, {0, 1, 2, 3, 4}},
      {"after a node not queued", [](Queue* q, Node* n) {
         n[6].next = &n[2];  // a foreign chain into the queue must not be followed
         return takequeueafter(q, &n[6], 0);
       }, -1, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freequeue(&q);
    SetUp();
    fill({10, 20, 20, 30, 40});
    void* got = c.op(&q, n);
    if (c.taken < 0) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_EQ(got, &n[c.taken]);
      EXPECT_EQ(n[c.taken].next, nullptr);
    }
    EXPECT_EQ(ids(q), c.left);
    EXPECT_EQ(countqueue(&q), static_cast<int32_t>(c.left.size()));
    // If popping id 4 left q.tail on it, the marker would be linked behind the removed node and
    // ids would not show 7.
    pushqueuetail(&q, &n[7]);
    std::vector<int> withmarker = c.left;
    withmarker.push_back(7);
    EXPECT_EQ(ids(q), withmarker);
    EXPECT_EQ(q.tail, &n[7]);
  }
}

TEST_F(QueueTest, TakingTheOnlyNodeEmptiesTheQueue) {
  fill({1});
  EXPECT_EQ(popqueuetail(&q), &n[0]);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  // With both ends null, a push at the tail has to set the head as well.
  pushqueuetail(&q, &n[1]);
  EXPECT_EQ(q.head, &n[1]);
  EXPECT_EQ(popqueuehead(&q), &n[1]);
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_EQ(countqueue(&q), 0);
}

// A pop sets the bit even on an empty queue, whereas a remove or a take by key that finds nothing
// leaves it alone.
TEST_F(QueueTest, ChangedBit) {
  EXPECT_EQ(popqueuehead(&q), nullptr);
  EXPECT_TRUE(changedbit());
  q.flags = 0;
  EXPECT_EQ(popqueuetail(&q), nullptr);
  EXPECT_TRUE(changedbit());
  q.flags = 0;
  fill({1, 2});
  EXPECT_TRUE(changedbit());
  q.flags = 0;
  EXPECT_EQ(removequeuenode(&q, &n[5]), 0);  // nothing unlinked
  EXPECT_EQ(takequeuekey(&q, 7), nullptr);
  EXPECT_FALSE(changedbit());
  EXPECT_EQ(removequeuenode(&q, &n[1]), 1);
  EXPECT_TRUE(changedbit());
}

TEST_F(QueueTest, LookingWithoutTaking) {
  // On an empty queue the two calls differ: get gives all ones, peek gives 0, which looks the same
  // as a real key of 0.
  EXPECT_EQ(getqueueheadkey(&q), ~uintptr_t(0));
  EXPECT_EQ(peekqueueheadkey(&q), 0u);
  EXPECT_EQ(getqueuenode(&q, 0), nullptr);
  fill({10, 20, 20, 30});
  EXPECT_EQ(getqueueheadkey(&q), 10u);
  EXPECT_EQ(peekqueueheadkey(&q), 10u);
  EXPECT_EQ(getqueuenode(&q, 2), &n[2]);
  EXPECT_EQ(getqueuenode(&q, 4), nullptr);
  EXPECT_EQ(getqueuenode(&q, -1), nullptr);
  EXPECT_EQ(findqueuekey(&q, 20), &n[1]);
  EXPECT_EQ(findqueuekey(&q, 15), nullptr);
  EXPECT_EQ(findqueuematch(&q, [](void* p, intptr_t u) { return static_cast<Node*>(p)->key == uintptr_t(u) ? 1 : 0; }, 30),
            &n[3]);
  EXPECT_EQ(findqueueindex(&q, &n[3]), 3);
  EXPECT_EQ(findqueueindex(&q, &n[5]), -1);
  EXPECT_EQ(countqueue(&q), 4);
  // A node out of key order is not found past a larger key.
  n[4].key = 5;
  pushqueuetail(&q, &n[4]);
  EXPECT_EQ(findqueueindex(&q, &n[4]), -1);
  EXPECT_EQ(findqueuekey(&q, 5), nullptr);  // the search stops at the head's larger key
  EXPECT_EQ(takequeuekey(&q, 5), nullptr);
  EXPECT_EQ(ids(q), (std::vector<int>{0, 1, 2, 3, 4}));
}

// Without a key callback the node's address is its key. The search gives up at the first larger
// key, so with nodes[3] at the head the lower addresses are reported as -1 although they are
// queued.
TEST(QueueDefaultKey, FindIndexNeedsAscendingAddresses) {
  Node nodes[4] = {};
  Queue q;
  initqueue(&q, nullptr, 0);
  for (int i = 3; i >= 0; i--) pushqueuetail(&q, &nodes[i]);  // falling addresses
  EXPECT_EQ(findqueueindex(&q, &nodes[3]), 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(findqueueindex(&q, &nodes[i]), -1) << i;
  EXPECT_EQ(getqueueheadkey(&q), reinterpret_cast<uintptr_t>(&nodes[3]));
  while (popqueuehead(&q)) {
  }
  // Inserted as 3, 2, 1, 0 but sorted by address, so each node's position equals its array index.
  for (int i = 0; i < 4; i++) insertqueuesorted(&q, &nodes[3 - i]);  // sorted by address
  for (int i = 0; i < 4; i++) EXPECT_EQ(findqueueindex(&q, &nodes[i]), i);
  EXPECT_EQ(takequeuekey(&q, reinterpret_cast<uintptr_t>(&nodes[2])), &nodes[2]);
  freequeue(&q);
}

struct WalkLog {
  std::vector<int> seen;
  int stopat = -1;  // fn returns 0 on this visit (1-based)
  std::function<void(int)> during;
};

int logwalk(void* node, void* arg) {
  auto* log = static_cast<WalkLog*>(arg);
  log->seen.push_back(static_cast<Node*>(node)->id);
  int visit = static_cast<int>(log->seen.size());
  // Runs before the return, so the walk meets any change made here as soon as this visit ends.
  if (log->during) log->during(visit);
  return visit == log->stopat ? 0 : 1;
}

TEST_F(QueueTest, WalkStopsAndRestoresTheChangedBit) {
  fill({1, 2, 3, 4, 5});
  // Both walkers return -1 after reaching the end, or else the 1-based number of the visit they
  // stopped on.
  for (auto walk : {walkqueue, walkqueuelocked}) {
    q.flags = 0;
    WalkLog all;
    EXPECT_EQ(walk(&q, logwalk, &all), -1);
    EXPECT_EQ(all.seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(changedbit());

    WalkLog third;
    third.stopat = 3;
    EXPECT_EQ(walk(&q, logwalk, &third), 3);
    EXPECT_EQ(third.seen, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(changedbit());  // fn's stop stays visible

    // A change set before the walk does not stop it and is put back.
    q.flags = QUEUE_CHANGED;
    WalkLog again;
    EXPECT_EQ(walk(&q, logwalk, &again), -1);
    EXPECT_EQ(again.seen.size(), 5u);
    EXPECT_TRUE(changedbit());
  }
  Queue empty;
  initqueue(&empty, nullptr, 0);
  WalkLog none;
  EXPECT_EQ(walkqueue(&empty, logwalk, &none), -1);
  EXPECT_TRUE(none.seen.empty());
  freequeue(&empty);
}

TEST_F(QueueTest, WalkStopsWhenAnotherThreadChangesTheQueue) {
  fill({1, 2, 3, 4, 5});
  WalkLog log;
  log.during = [&](int visit) {
    // Joining inside the callback works only because walkqueue does not hold the lock during it;
    // under walkqueuelocked this would deadlock. The walk ends at visit 2 although ids 2 and 3 are
    // still queued.
    if (visit == 2) std::thread([&] { EXPECT_EQ(popqueuetail(&q), &n[4]); }).join();
  };
  EXPECT_EQ(walkqueue(&q, logwalk, &log), 2);
  EXPECT_EQ(log.seen, (std::vector<int>{0, 1}));

  // Under walkqueuelocked the other thread waits for the walk to end.
  q.flags = 0;
  std::atomic<bool> popped{false};
  std::thread other;
  WalkLog locked;
  locked.during = [&](int visit) {
    // Started here but joined only after the walk, since its pop blocks until then. The walk
    // therefore sees all four remaining nodes, the head included.
    if (visit == 1) other = std::thread([&] {
        popqueuehead(&q);
        popped = true;
      });
  };
  EXPECT_EQ(walkqueuelocked(&q, logwalk, &locked), -1);
  EXPECT_EQ(locked.seen, (std::vector<int>{0, 1, 2, 3}));
  other.join();
  EXPECT_TRUE(popped);
  EXPECT_EQ(ids(q), (std::vector<int>{1, 2, 3}));
}

// Producers push distinct nodes (head, tail or sorted) while consumers pop
// from either end and a walker walks; every node must come out exactly once.
TEST(QueueContention, NothingLostOrDuplicated) {
  constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 4000;
  constexpr int kTotal = kProducers * kPerProducer;
  std::vector<Node> nodes(kTotal);
  for (int i = 0; i < kTotal; i++) nodes[i] = Node{nullptr, static_cast<uintptr_t>(i % 97), i};
  Queue q;
  initqueue(&q, nodekey, 0);
  std::vector<std::atomic<int>> seen(kTotal);
  std::atomic<int> taken{0};
  std::atomic<bool> done{false};
  std::atomic<int> producing{kProducers};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; p++)
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; i++) {
        // Each producer owns its own range of 4000 nodes, so no node is pushed twice.
        Node* nd = &nodes[p * kPerProducer + i];
        switch (i % 3) {
          case 0: pushqueuehead(&q, nd); break;
          case 1: pushqueuetail(&q, nd); break;
          default: insertqueuesorted(&q, nd); break;
        }
      }
      // Must follow the last push, or a consumer could see zero producers and an empty queue, and
      // leave before that node arrives.
      producing.fetch_sub(1);
    });
  for (int c = 0; c < kConsumers; c++)
    threads.emplace_back([&, c] {
      // Starting from c makes neighbouring consumers begin at opposite ends; each then alternates.
      int turn = c;
      for (;;) {
        // Read after the pop, it could turn zero because a producer pushed and finished in
        // between, and the node would be left behind.
        bool last = producing.load() == 0;  // read before the pop: null then means empty for good
        void* got = (turn++ % 2) ? popqueuehead(&q) : popqueuetail(&q);
        if (!got) {
          if (last) break;
          std::this_thread::yield();
          continue;
        }
        EXPECT_EQ(static_cast<Node*>(got)->next, nullptr);
        seen[static_cast<Node*>(got)->id].fetch_add(1);
        taken.fetch_add(1);
      }
    });
  std::thread walker([&] {
    while (!done.load()) walkqueue(&q, [](void*, void*) { return 1; }, nullptr);
  });
  for (auto& t : threads) t.join();
  // Set only after producers and consumers are joined, so the walker keeps walking throughout the
  // contention.
  done = true;
  walker.join();
  EXPECT_EQ(taken.load(), kTotal);
  EXPECT_EQ(countqueue(&q), 0);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  int wrong = 0;
  // The total alone is not enough: one node lost and another delivered twice would still add up to
  // 16000.
  for (int i = 0; i < kTotal; i++) wrong += seen[i].load() != 1;
  EXPECT_EQ(wrong, 0);
  freequeue(&q);
}

}  // namespace
