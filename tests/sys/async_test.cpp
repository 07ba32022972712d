#include "lib/sys/async.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"
#include "tests/sys/fixtures.h"
#include "tests/sys/scratchdir.h"

namespace {

// The worker's disk wait, held shut while a test wants requests to pile up.
std::atomic<bool> gGateOpen{true};
std::atomic<int> gInWait{0};
void gatedwait() {
  gInWait++;
  while (!gGateOpen.load()) plat::sleep_ms(1);
  gInWait--;
}

std::mutex gBusyLock;
std::vector<int32_t> gBusy;
void recordbusy(int32_t ms) {
  std::lock_guard<std::mutex> g(gBusyLock);
  gBusy.push_back(ms);
}

// Callback records.
struct Report {
  int32_t id;
  int32_t kind;
  bool mainthread;
  bool intasks;
};
std::vector<Report> gReports;
std::atomic<bool> gInTasks{false};
uint32_t gMainThread = 0;
void record(int32_t id, AsyncRequest* r) {
  gReports.push_back({id, r->kind, plat::current_thread_id() == gMainThread, gInTasks.load()});
}

template <class F>
bool pumpuntil(F done, uint32_t ms = 20000) {
  uint64_t end = plat::clock_ns() + uint64_t(ms) * 1000000ull;
  while (!done()) {
    if (plat::clock_ns() > end) return false;
    gInTasks = true;
    runsystemtasks(0);
    gInTasks = false;
    plat::sleep_ms(1);
  }
  return true;
}

bool reported(int32_t id) {
  for (const Report& r : gReports)
    if (r.id == id) return true;
  return false;
}

std::vector<uint8_t> blockbytes(MemBlock* b) {
  auto* p = static_cast<const uint8_t*>(getblockadr(b));
  return std::vector<uint8_t>(p, p + getblocksize(b));
}

class AsyncReader : public TimedFileTest {
 protected:
  void SetUp() override {
    TimedFileTest::SetUp();
    if (HasFatalFailure()) return;
    gMainThread = plat::current_thread_id();
    gReports.clear();
    gBusy.clear();
    gGateOpen = true;
    asyncdiskbusyhook = recordbusy;
    asyncdiskwaithook = gatedwait;
    ASSERT_EQ(initasync(20, 8192, 0), 1);
    EXPECT_EQ(running(), 1);
  }
  void TearDown() override {
    gGateOpen = true;
    restoreasync();
    asyncdiskbusyhook = nullptr;
    asyncdiskwaithook = nullptr;
    closewinfiles();
    expectreleased();
  }

  // Holds the worker inside the disk wait of the request it serves next.
  void shutgate() { gGateOpen = false; }
  bool workerwaiting() {
    return pumpuntil([] { return gInWait.load() == 1; });
  }

};

// Requests of every kind queued while the worker is held, then let go: each
// callback comes on the main thread inside the system-task poll, in the
// order queued; polled results follow the stated status rules.
TEST_F(AsyncReader, ManyRequestsReportInQueueOrderOnTheMainThread) {
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> contents;
  for (int i = 0; i < 12; i++) {
    contents.push_back(patternbytes(1000 + i * 3001, static_cast<uint8_t>(i)));
    names.push_back(file("load" + std::to_string(i) + ".dat", contents.back()));
  }
  const std::vector<uint8_t> chunks = patternbytes(50000, 77);
  std::string chunkname = file("chunks.dat", chunks);

  shutgate();
  std::vector<int32_t> callbackids;
  std::vector<int32_t> loadcb, loadpolled;
  std::vector<int32_t> chunkpolled;
  std::vector<std::vector<uint8_t>> chunkbuf(8, std::vector<uint8_t>(3000, 0));
  asyncopenfile(chunkname.c_str());
  for (int i = 0; i < 12; i++) {
    int32_t id = (i % 3 == 2) ? asyncloadfilepolled(names[i].c_str(), 0)
                              : asyncloadfile(names[i].c_str(), 0, record);
    ASSERT_NE(id, 0);
    if (i % 3 == 2) {
      loadpolled.push_back(id);
    } else {
      loadcb.push_back(id);
      callbackids.push_back(id);
    }
    if (i < 8) {
      int32_t c = (i % 2) ? asyncreadchunka(i * 5000, chunkbuf[i].data(), 3000, record)
                          : asyncreadchunk(i * 5000, chunkbuf[i].data(), 3000);
      ASSERT_NE(c, 0);
      if (i % 2) callbackids.push_back(c);
      else chunkpolled.push_back(c);
    }
  }
  // Nothing finishes while the worker is held.
  EXPECT_TRUE(workerwaiting());
  EXPECT_EQ(asyncstatus(chunkpolled[0]), 0);
  gGateOpen = true;

  ASSERT_TRUE(pumpuntil([&] { return gReports.size() == callbackids.size(); }));
  std::vector<int32_t> order;
  for (const Report& r : gReports) {
    order.push_back(r.id);
    EXPECT_TRUE(r.mainthread) << r.id;
    EXPECT_TRUE(r.intasks) << r.id;
    EXPECT_NE(r.kind, ASYNC_FAILED) << r.id;
  }
  EXPECT_EQ(order, callbackids);

  // Callback loads keep their block for asyncresult.
  for (size_t k = 0, i = 0; i < 12; i++) {
    if (i % 3 == 2) continue;
    MemBlock* b = asyncresult(loadcb[k++]);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(blockbytes(b), contents[i]) << i;
    freeblock(b);
  }
  // A polled load reports 1 and keeps its block until it is taken.
  for (size_t k = 0, i = 0; i < 12; i++) {
    if (i % 3 != 2) continue;
    int32_t id = loadpolled[k++];
    ASSERT_TRUE(pumpuntil([&] { return asyncstatus(id) != 0; }));
    EXPECT_EQ(asyncstatus(id), 1);
    MemBlock* b = asyncresult(id);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(blockbytes(b), contents[i]) << i;
    freeblock(b);
    EXPECT_EQ(asyncresult(id), nullptr);
  }
  // A chunk read: 1 once, then 0 (recycled).
  for (int32_t id : chunkpolled) {  // served before the last callback request
    EXPECT_EQ(asyncstatus(id), 1) << id;
    EXPECT_EQ(asyncstatus(id), 0) << id;
  }
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(chunkbuf[i], std::vector<uint8_t>(chunks.begin() + i * 5000, chunks.begin() + i * 5000 + 3000)) << i;
}

TEST_F(AsyncReader, StatusOfAChunkReadIsZeroPendingThenOneOnce) {
  std::string name = file("c.dat", patternbytes(10000, 3));
  std::vector<uint8_t> a(100), b(100);
  shutgate();
  asyncopenfile(name.c_str());
  int32_t first = asyncreadchunk(0, a.data(), 100);
  int32_t second = asyncreadchunk(5000, b.data(), 100);
  ASSERT_TRUE(workerwaiting());
  EXPECT_EQ(asyncstatus(first), 0);
  EXPECT_EQ(asyncstatus(second), 0);
  gGateOpen = true;
  int s2 = 0;
  ASSERT_TRUE(pumpuntil([&] { return (s2 = asyncstatus(second)) != 0; }));
  EXPECT_EQ(s2, 1);
  EXPECT_EQ(asyncstatus(first), 1);  // served before the second
  EXPECT_EQ(asyncstatus(first), 0);
  EXPECT_EQ(asyncstatus(second), 0);
  EXPECT_EQ(asyncstatus(123456789), 0);
}

TEST_F(AsyncReader, TwiceNRecordsThenRefused) {
  std::string name = file("f.dat", patternbytes(100));
  shutgate();
  std::vector<int32_t> ids;
  ids.push_back(asyncloadfilepolled(name.c_str(), 0));
  ASSERT_TRUE(workerwaiting());  // the first is in service
  for (int i = 1; i < 40; i++) ids.push_back(asyncloadfilepolled(name.c_str(), 0));
  for (int32_t id : ids) EXPECT_NE(id, 0);
  EXPECT_EQ(asyncloadfilepolled(name.c_str(), 0), 0);
  std::vector<uint8_t> buf(16);
  EXPECT_EQ(asyncreadchunk(0, buf.data(), 16), 0);
  // A cancelled pending request frees its record.
  asynccancel(ids[20]);
  int32_t again = asyncloadfilepolled(name.c_str(), 0);
  EXPECT_NE(again, 0);
  for (int32_t id : ids) EXPECT_NE(again, id);
  gGateOpen = true;
  ids[20] = again;
  for (int32_t id : ids) {
    MemBlock* b = nullptr;
    ASSERT_TRUE(pumpuntil([&] { return (b = asyncresult(id)) != nullptr; }));
    freeblock(b);
  }
}

// Cancels of a waiting, a running and a finished request: each is gone
// without a report, and nothing else is disturbed.
TEST_F(AsyncReader, CancelDropsOnlyTheRequestNamed) {
  const std::vector<uint8_t> bytes = patternbytes(20000, 9);
  std::string name = file("x.dat", bytes);

  // Running: the cancel returns only once the worker has left it.
  shutgate();
  int32_t running = asyncloadfile(name.c_str(), 0, record);
  ASSERT_TRUE(workerwaiting());
  int32_t waiting = asyncloadfile(name.c_str(), 0, record);
  int32_t after = asyncloadfile(name.c_str(), 0, record);
  asynccancel(waiting);
  std::atomic<bool> cancelled{false};
  std::thread canceller([&] {
    asynccancel(running);
    cancelled = true;
  });
  plat::sleep_ms(30);
  EXPECT_FALSE(cancelled.load());  // the worker is still inside it
  gGateOpen = true;
  canceller.join();
  ASSERT_TRUE(pumpuntil([&] { return reported(after); }));
  EXPECT_FALSE(reported(running));
  EXPECT_FALSE(reported(waiting));
  EXPECT_EQ(asyncresult(running), nullptr);
  MemBlock* b = asyncresult(after);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(blockbytes(b), bytes);
  freeblock(b);

  // Finished (polled, holding its block) and an unknown id, both cancelled
  // while another request is in service: that one still succeeds.
  int32_t done = asyncloadfilepolled(name.c_str(), 0);
  ASSERT_TRUE(pumpuntil([&] { return asyncstatus(done) == 1; }));
  shutgate();
  int32_t busy = asyncloadfilepolled(name.c_str(), 0);
  ASSERT_TRUE(workerwaiting());
  asynccancel(done);
  asynccancel(987654321);
  EXPECT_EQ(asyncresult(done), nullptr);
  gGateOpen = true;
  int s = 0;
  ASSERT_TRUE(pumpuntil([&] { return (s = asyncstatus(busy)) != 0; }));
  EXPECT_EQ(s, 1);
  b = asyncresult(busy);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(blockbytes(b), bytes);
  freeblock(b);

  // Finished with a callback not yet run: the callback never comes.
  int32_t unreported = asyncloadfile(name.c_str(), 0, record);
  std::vector<uint8_t> buf(10);
  asyncopenfile(name.c_str());
  int32_t marker = asyncreadchunk(0, buf.data(), 10);  // served after it
  for (;;) {  // wait without running the system tasks
    int st = asyncstatus(marker);
    if (st) {
      EXPECT_EQ(st, 1);
      break;
    }
    plat::sleep_ms(1);
  }
  asynccancel(unreported);
  int32_t last = asyncloadfile(name.c_str(), 0, record);
  ASSERT_TRUE(pumpuntil([&] { return reported(last); }));
  EXPECT_FALSE(reported(unreported));
  b = asyncresult(last);
  ASSERT_NE(b, nullptr);
  freeblock(b);
}

TEST_F(AsyncReader, FailuresFinishFailed) {
  const std::vector<uint8_t> bytes = patternbytes(3000, 5);
  std::string name = file("ok.dat", bytes);
  std::string empty = file("empty.dat", {});
  std::string missing = dir.winpath("nothere.dat");

  struct Case {
    const char* what;
    bool missingfile;
    int32_t buffersize;  // 0: a load into a new block
    int status;
  };
  const Case cases[] = {
      {"missing file", true, 0, -1},
      {"missing file into a buffer", true, 4000, -1},
      {"buffer one byte short", false, 2999, -1},
      {"buffer exactly the size", false, 3000, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buf(4000, 0xAA);
    const char* n = c.missingfile ? missing.c_str() : name.c_str();
    int32_t id = c.buffersize ? asyncloadfileadrpolled(n, buf.data(), c.buffersize) : asyncloadfilepolled(n, 0);
    ASSERT_NE(id, 0) << c.what;
    int s = 0;
    ASSERT_TRUE(pumpuntil([&] { return (s = asyncstatus(id)) != 0; })) << c.what;
    EXPECT_EQ(s, c.status) << c.what;
    EXPECT_EQ(asyncresult(id), nullptr) << c.what;  // nothing of the reader's to hand on
    if (c.status == 1) {
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buf.begin())) << c.what;
      EXPECT_EQ(buf[3000], 0xAA) << c.what;
    } else {
      EXPECT_EQ(buf, std::vector<uint8_t>(4000, 0xAA)) << c.what;  // never written
    }
  }

  // An empty file, a read past the end of the chunk file (short), and a
  // read after a failed open for chunk reads.
  int32_t e = asyncloadfilepolled(empty.c_str(), 0);
  std::vector<uint8_t> buf(200, 0);
  asyncopenfile(name.c_str());
  int32_t shortread = asyncreadchunk(2900, buf.data(), 200);
  int32_t whole = asyncreadchunk(2800, buf.data(), 200);
  asyncopenfile(missing.c_str());
  int32_t noopen = asyncreadchunka(0, buf.data(), 10, record);
  for (int32_t id : {e, shortread, whole}) {
    int s = 0;
    ASSERT_TRUE(pumpuntil([&] { return (s = asyncstatus(id)) != 0; }));
    EXPECT_EQ(s, id == whole ? 1 : -1) << id;
  }
  ASSERT_TRUE(pumpuntil([&] { return reported(noopen); }));
  EXPECT_EQ(gReports.back().kind, ASYNC_FAILED);
  EXPECT_EQ(asyncloadchunk(), 0);
}

TEST_F(AsyncReader, AnnouncesEachDiskAccess) {
  std::string name = file("a.dat", patternbytes(90000, 1));
  std::vector<uint8_t> buf(4500);
  int32_t load = asyncloadfilepolled(name.c_str(), 0);
  asyncopenfile(name.c_str());
  int32_t chunk = asyncreadchunk(100, buf.data(), 4500);
  int s = 0;
  ASSERT_TRUE(pumpuntil([&] { return (s = asyncstatus(chunk)) != 0; }));
  MemBlock* b = nullptr;
  ASSERT_TRUE(pumpuntil([&] { return (b = asyncresult(load)) != nullptr; }));
  freeblock(b);
  std::lock_guard<std::mutex> g(gBusyLock);
  EXPECT_EQ(gBusy, (std::vector<int32_t>{90000 / 450 + 400, 400, 4500 / 450 + 400}));
}

// Shut down with requests pending, in service and finished: every name
// block and loaded block is freed and the worker is joined (checked by the
// fixture), also with the worker held at the time.
TEST_F(AsyncReader, RestoreFreesWhatIsLeft) {
  std::string name = file("r.dat", patternbytes(5000, 2));
  int32_t finished = asyncloadfilepolled(name.c_str(), 0);
  int32_t finishedcb = asyncloadfile(name.c_str(), 0, record);
  ASSERT_TRUE(pumpuntil([&] { return asyncstatus(finished) == 1 && reported(finishedcb); }));
  int32_t unreported = asyncloadfile(name.c_str(), 0, record);
  std::vector<uint8_t> buf(8);
  asyncopenfile(name.c_str());
  int32_t marker = asyncreadchunk(0, buf.data(), 8);
  while (!asyncstatus(marker)) plat::sleep_ms(1);
  shutgate();
  asyncloadfilepolled(name.c_str(), 0);
  ASSERT_TRUE(workerwaiting());
  for (int i = 0; i < 10; i++) asyncloadfile(name.c_str(), 0, record);
  std::thread opener([] {
    plat::sleep_ms(20);
    gGateOpen = true;
  });
  restoreasync();
  opener.join();
  EXPECT_FALSE(reported(unreported));
  // A new reader after the old one; ids keep counting.
  ASSERT_EQ(initasync(2, 0, 0), 1);
  int32_t next = asyncloadfilepolled(name.c_str(), 0);
  EXPECT_GT(next, marker);
  MemBlock* b = nullptr;
  ASSERT_TRUE(pumpuntil([&] { return (b = asyncresult(next)) != nullptr; }));
  freeblock(b);
}

}  // namespace
