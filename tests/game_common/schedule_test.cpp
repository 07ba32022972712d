#include "game/common/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/common/race.h"
#include "lib/sys/mem.h"

namespace {

// Tasks are identified by a letter; each may act on the schedule when run.
struct Probe;
std::vector<char> gRan;
Schedule* gSched = nullptr;

struct Probe {
  char name;
  void (*action)(Probe*) = nullptr;
  Probe* other = nullptr;  // target of the action
  int32_t priority = 0;
  int runs = 0;
};

void task(void* arg) {
  auto* p = static_cast<Probe*>(arg);
  gRan.push_back(p->name);
  p->runs++;
  if (p->action) p->action(p);
}

std::string ran() { return std::string(gRan.begin(), gRan.end()); }

class ScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    gRan.clear();
    gSched = Schedule_Create("Sc32", 144);
    ASSERT_NE(gSched, nullptr);
  }
  void TearDown() override {
    Schedule_Free(gSched);
    gSched = nullptr;
    Race_Tick = 0;
  }
  void add(Probe& p) { ASSERT_EQ(Schedule_Add(gSched, task, &p, p.priority), 1); }
};

TEST_F(ScheduleTest, CreatedEmptyUnderItsNameWithEveryEntryFree) {
  EXPECT_EQ(gSched->capacity, 144);
  EXPECT_EQ(gSched->count, 0);
  EXPECT_NE(findblock("Sc32"), nullptr);
  for (int i = 0; i <= 144; i++) {
    EXPECT_EQ(gSched->entries[i].priority, Schedule_kFreePriority);
    EXPECT_EQ(gSched->entries[i].fn, nullptr);
  }
}

TEST_F(ScheduleTest, RunsByPriorityWithTiesInRegistrationOrder) {
  struct Case {
    std::vector<std::pair<char, int32_t>> adds;
    std::string order;
  };
  const Case cases[] = {
      {{{'a', 5}, {'b', 5}, {'c', 5}}, "abc"},                       // ties keep their order
      {{{'a', 30}, {'b', 6}, {'c', 21}}, "bca"},                     // front, middle
      {{{'a', 5}, {'b', 5}, {'c', 1}, {'d', 9}, {'e', 5}}, "cabed"},  // a tie joins behind its equals
      {{{'x', 100}, {'y', -3}, {'z', 100}, {'w', 30}}, "ywxz"},
  };
  for (const Case& c : cases) {
    Schedule* s = Schedule_Create("order", 16);
    ASSERT_NE(s, nullptr);
    std::vector<Probe> probes;
    probes.reserve(c.adds.size());
    for (auto [n, pr] : c.adds) probes.push_back(Probe{n, nullptr, nullptr, pr});
    for (Probe& p : probes) ASSERT_EQ(Schedule_Add(s, task, &p, p.priority), 1);
    gRan.clear();
    Schedule_Run(s);
    EXPECT_EQ(ran(), c.order);
    for (int32_t i = 1; i < s->count; i++) EXPECT_LE(s->entries[i - 1].priority, s->entries[i].priority);
    Schedule_Free(s);
  }
}

TEST_F(ScheduleTest, RemoveTakesTheFirstEntryMatchingFunctionAndArgument) {
  Probe a{'a', nullptr, nullptr, 1}, b{'b', nullptr, nullptr, 2}, c{'c', nullptr, nullptr, 3};
  Probe absent{'x', nullptr, nullptr, 4};  // never added
  add(a);
  add(b);
  add(b);  // the same task twice
  add(c);
  Schedule_Remove(gSched, task, &absent);        // no such argument
  Schedule_Remove(gSched, [](void*) {}, &a);  // no such function
  Schedule_Run(gSched);
  EXPECT_EQ(ran(), "abbc");
  Schedule_Remove(gSched, task, &b);
  gRan.clear();
  Schedule_Run(gSched);
  EXPECT_EQ(ran(), "abc");
  EXPECT_EQ(gSched->count, 3);
}

TEST_F(ScheduleTest, AddsAndRemovesDuringARunActInPlace) {
  // Each case: tasks in registration order, one of which acts when run;
  // the letters that run in the first pass and in the second.
  Probe a{'a', nullptr, nullptr, 10}, b{'b', nullptr, nullptr, 20}, c{'c', nullptr, nullptr, 30};
  Probe d{'d', nullptr, nullptr, 0};

  auto removeself = [](Probe* p) { Schedule_Remove(gSched, task, p); };
  auto removeother = [](Probe* p) { Schedule_Remove(gSched, task, p->other); };
  auto addother = [](Probe* p) {
    if (p->runs == 1) Schedule_Add(gSched, task, p->other, p->other->priority);
  };

  struct Case {
    const char* what;
    char actor;
    void (*action)(Probe*);
    Probe* other;
    int32_t otherPriority;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      // The task behind moves into the removed one's place and waits a pass.
      {"removes itself", 'b', removeself, nullptr, 0, "ab", "ac"},
      {"removes a later task", 'a', removeother, &c, 0, "ab", "ab"},
      // An earlier task goes: everything behind moves down, one is skipped.
      {"removes an earlier task", 'b', removeother, &a, 0, "ab", "bc"},
      {"adds behind the running task", 'a', addother, &d, 25, "abdc", "abdc"},
      {"adds a tie of the running task", 'b', addother, &d, 20, "abdc", "abdc"},
      {"adds at the end", 'c', addother, &d, 99, "abcd", "abcd"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Schedule_Free(gSched);
    gSched = Schedule_Create("Sc64", 8);
    a = Probe{'a', nullptr, nullptr, 10};
    b = Probe{'b', nullptr, nullptr, 20};
    c = Probe{'c', nullptr, nullptr, 30};
    d = Probe{'d', nullptr, nullptr, k.otherPriority};
    Probe* actor = k.actor == 'a' ? &a : k.actor == 'b' ? &b : &c;
    actor->action = k.action;
    actor->other = k.other;
    add(a);
    add(b);
    add(c);
    gRan.clear();
    Schedule_Run(gSched);
    EXPECT_EQ(ran(), k.first);
    gRan.clear();
    actor->action = nullptr;
    Schedule_Run(gSched);
    EXPECT_EQ(ran(), k.second);
  }
}

TEST_F(ScheduleTest, AFullScheduleRefusesAnAddAndKeepsItsSpare) {
  Schedule* s = Schedule_Create("small", 3);
  ASSERT_NE(s, nullptr);
  Probe p[4] = {{'a', nullptr, nullptr, 9}, {'b', nullptr, nullptr, 8}, {'c', nullptr, nullptr, 7},
                {'d', nullptr, nullptr, 1}};
  for (int i = 0; i < 3; i++) EXPECT_EQ(Schedule_Add(s, task, &p[i], p[i].priority), 1);
  EXPECT_EQ(Schedule_Add(s, task, &p[3], p[3].priority), 0);
  EXPECT_EQ(s->count, 3);
  EXPECT_EQ(s->entries[3].priority, Schedule_kFreePriority);
  EXPECT_EQ(s->entries[3].fn, nullptr);
  gRan.clear();
  Schedule_Run(s);
  EXPECT_EQ(ran(), "cba");
  // Room again after a removal.
  Schedule_Remove(s, task, &p[1]);
  EXPECT_EQ(Schedule_Add(s, task, &p[3], p[3].priority), 1);
  gRan.clear();
  Schedule_Run(s);
  EXPECT_EQ(ran(), "dca");
  Schedule_Free(s);
}

TEST(ScheduleRate, UpdateTicksFollowTheRateTable) {
  struct Case {
    int32_t row;
    int32_t distance;
    int32_t index;
    int32_t tick;
    int expect;
    int32_t rate, ticks, period;
  };
  constexpr int32_t col = 1 << 20;  // one column of the table (16.0)
  const Case cases[] = {
      // Row 3 near: level 6, every tick.
      {3, 0, 0, 1, 1, 32, 1, 0x800},
      {3, 0, 5, 77, 1, 32, 1, 0x800},
      {3, 4 * col - 1, 2, 9, 1, 32, 1, 0x800},
      // Row 3 column 4: level 5, every other 32 Hz frame.
      {3, 4 * col, 0, 4, 0, 16, 2, 0x1000},
      {3, 4 * col, 0, 6, 1, 16, 2, 0x1000},
      // Row 0 near: level 4, both ticks of every fourth frame (frame + index ending in 11).
      {0, 0, 0, 6, 1, 8, 4, 0x2000},
      {0, 0, 0, 7, 1, 8, 4, 0x2000},
      {0, 0, 0, 4, 0, 8, 4, 0x2000},
      {0, 0, 1, 4, 1, 8, 4, 0x2000},
      {0, 0, 2, 8, 0, 8, 4, 0x2000},
      // Row 0 column 15: level 3.
      {0, 15 * col, 0, 14, 1, 4, 8, 0x4000},
      {0, 15 * col, 0, 12, 0, 4, 8, 0x4000},
      // Row 1 far (the column caps at 19): level 5.
      {1, 0x7FFFFFFF, 0, 2, 1, 16, 2, 0x1000},
      {1, 0x7FFFFFFF, 0, 4, 0, 16, 2, 0x1000},
      // Row 2: column 0 level 6, columns 1-3 level 5, then 4.
      {2, col, 1, 2, 0, 16, 2, 0x1000},
      {2, 4 * col, 0, 6, 1, 8, 4, 0x2000},
      // The first tick updates everything.
      {0, 0, 0, 0, 1, 8, 4, 0x2000},
      {1, 19 * col, 2, 0, 1, 16, 2, 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " distance " << c.distance << " index " << c.index
                                    << " tick " << c.tick);
    Race_Tick = c.tick;
    int32_t rate = -1, ticks = -1, period = -1;
    EXPECT_EQ(Schedule_UpdateRate(1, c.row, c.distance, c.index, &rate, &ticks, &period), c.expect);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(period, c.period);
  }
  Race_Tick = 0;
}

TEST(ScheduleRate, CarsOfOneLevelTakeTurns) {
  // Level 4 (row 0 near): over four 32 Hz frames each of four cars updates
  // in exactly one, and no two in the same.
  for (int32_t frame = 1; frame <= 4; frame++) {
    Race_Tick = 2 * frame;
    int updated = 0;
    for (int32_t car = 0; car < 4; car++) updated += Schedule_UpdateRate(1, 0, 0, car, nullptr, nullptr, nullptr);
    EXPECT_EQ(updated, 1) << "frame " << frame;
  }
  Race_Tick = 0;
}

}  // namespace
