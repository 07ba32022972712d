#include "lib/sys/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"

namespace {

constexpr int32_t kHeaders = 32;
constexpr int32_t kRegion = 65536;

// The pool of n headers at the start of the region, rounded to the arena's
// 16-byte alignment.
int64_t poolbytes(int32_t n) { return (static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(MemBlock)) + 15) & ~15; }

// The test's own generator, so runs are repeatable.
struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 16);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

void fillpattern(void* p, int32_t n, uint32_t seed) {
  auto* b = static_cast<unsigned char*>(p);
  for (int32_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(seed * 131 + static_cast<uint32_t>(i) * 7 + (i >> 8));
}

// Index of the first byte that differs from the pattern, or -1.
int32_t checkpattern(const void* p, int32_t n, uint32_t seed) {
  auto* b = static_cast<const unsigned char*>(p);
  for (int32_t i = 0; i < n; i++)
    if (b[i] != static_cast<unsigned char>(seed * 131 + static_cast<uint32_t>(i) * 7 + (i >> 8))) return i;
  return -1;
}

std::vector<MemBlock*> blocksof(uint32_t arena) {
  std::vector<MemBlock*> out;
  MemArena& a = memarenas[(arena >> 8) & 15];
  for (MemBlock* b = a.low->next; b && b != a.high; b = b->next) out.push_back(b);
  return out;
}

std::string nameof(MemBlock* b) { return std::string(getblockname(b), strnlen(getblockname(b), 12)); }

class MemTest : public ::testing::Test {
 protected:
  void SetUp() override { init(kHeaders, kRegion); }
  void TearDown() override {
    moveblocks = 1;
    restorememman();
    initmemmanlimit(1000, 10485760);  // the program's own manager, for the suites that follow
  }
  void init(int32_t headers, int32_t region) {
    moveblocks = 1;
    restorememman();
    ASSERT_EQ(initmemman(headers, region, 0), region);
    low = lowmemadr + poolbytes(headers);
    top = highmemadr - low;
  }
  int64_t off(const void* p) const { return static_cast<const char*>(p) - low; }
  char* low = nullptr;
  int64_t top = 0;  // bytes of MB_RAM
};

TEST_F(MemTest, StartUpLayout) {
  restorememman();
  EXPECT_EQ(lowmemadr, nullptr);
  EXPECT_EQ(allocmem("x", 16, 0), nullptr);
  EXPECT_EQ(galloc(16), nullptr);
  freemem(nullptr);

  ASSERT_EQ(initmemman(1000, 10485760, 0), 10485760);
  EXPECT_EQ(highmemadr - lowmemadr, 10485760);
  MemArena& ram = memarenas[0];
  ASSERT_NE(ram.low, nullptr);
  EXPECT_EQ(ram.low->data, lowmemadr + 1000 * sizeof(MemBlock));
  EXPECT_EQ(ram.high->data, highmemadr);
  EXPECT_EQ(freememtotal(), static_cast<int32_t>(10485760 - 1000 * sizeof(MemBlock)));
  EXPECT_EQ(std::memcmp(ram.low->name, "LOW MB_RAM  ", 12), 0);
  EXPECT_EQ(std::memcmp(ram.high->name, "HIGH MB_RAM ", 12), 0);
  EXPECT_EQ(ram.low->flags, 0x8000u);
  EXPECT_EQ(ram.high->flags, 0x8020u);
  MemArena& vmm = memarenas[3];
  ASSERT_NE(vmm.low, nullptr);
  EXPECT_EQ(vmm.low->data, nullptr);
  EXPECT_EQ(std::memcmp(vmm.low->name, "LOW MB_VMM  ", 12), 0);
  EXPECT_EQ(std::memcmp(vmm.high->name, "HIGH MB_VMM ", 12), 0);
  EXPECT_EQ(vmm.low->flags, 0x8300u);
  EXPECT_EQ(vmm.high->flags, 0x8320u);
  for (int i : {1, 2, 4, 15}) EXPECT_EQ(memarenas[i].low, nullptr) << i;
  EXPECT_EQ(allocmem("x", 16, 0x100), nullptr);  // no such arena

  // A second start-up keeps the manager and its blocks.
  void* p = allocmem("keep", 16, 0);
  EXPECT_EQ(initmemman(20, 65536, 0), 10485760);
  EXPECT_EQ(getmemsize(p), 16);

  restorememman();
  EXPECT_EQ(initmemman(3, 65536, 0), 0);  // no room for the four sentinels
  EXPECT_EQ(lowmemadr, nullptr);
  // 112 MB of page file less the reserve.
  EXPECT_EQ(initmemmanreserve(100, 117440512 - 1048576), 1048576);
  restorememman();
  EXPECT_EQ(initmemmanauto(200), 16777216);  // 122 MB estimated, clamped to 16 MB
}

TEST(MemStatus, FixedFiguresAboveTheVirtualLimit) {
  plat::MemStatus real{};
  real.load = 40;
  real.total_phys = 0x180000000ull;  // 6 GB: does not fit 32 bits
  real.avail_phys = 1000;
  real.total_pagefile = 2000;
  real.avail_pagefile = 3000;
  real.total_virtual = 268435456;
  real.avail_virtual = 268435456;
  MemoryStatus s;
  memorystatusfrom(&real, &s);  // at the limit the real figures pass
  EXPECT_EQ(s.load, 40u);
  EXPECT_EQ(s.totalphys, 0xFFFFFFFFu);
  EXPECT_EQ(s.availphys, 1000u);
  EXPECT_EQ(s.availpagefile, 3000u);
  EXPECT_EQ(s.availvirtual, 268435456u);
  real.avail_virtual = 268435457;
  memorystatusfrom(&real, &s);
  const uint32_t fixed[7] = {12, 134217728, 117440512, 134217728, 117440512, 268435456, 234881024};
  const uint32_t got[7] = {s.load, s.totalphys, s.availphys, s.totalpagefile, s.availpagefile, s.totalvirtual,
                           s.availvirtual};
  for (int i = 0; i < 7; i++) EXPECT_EQ(got[i], fixed[i]) << i;
  // This machine has far more than 256 MB of address space.
  EXPECT_EQ(availpagefile(), 117440512u);
  EXPECT_EQ(totalphysmem(), 134217728u);
  EXPECT_EQ(availphysmem(), 117440512u);
  EXPECT_EQ(physmemestimate(), 134217728u - 6291456u);
}

// Placement: first fit from the low end, from the top with MB_HIGH, holes
// reused. Offsets are from the arena's low bound; "top" ones from its end.
TEST_F(MemTest, PlacementScript) {
  struct Step {
    const char* name;
    int32_t size;  // -1: free the named block
    uint32_t flags;
    int64_t at;
    bool fromtop;
  };
  const Step steps[] = {
      {"a", 32, 0, 0, false},
      {"b", 16, 0, 32, false},     // right after, no gap
      {"c", 17, 0, 48, false},     // takes 32
      {"d", 1, MB_HIGH, 16, true},
      {"e", 0, 0, 80, false},      // an empty block still has an address of its own
      {"b", -1, 0, 0, false},
      {"f", 10, 0, 32, false},     // into b's hole
      {"g", 20, 0, 96, false},
      {"h", 40, MB_HIGH, 64, true},
      {"d", -1, 0, 0, false},
      {"i", 16, MB_HIGH, 16, true},  // the highest gap first
      {"a", -1, 0, 0, false},
      {"j", 33, 0, 128, false},    // a's hole is too small
      {"k", 32, 0, 0, false},      // it fits exactly here
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.size < 0) {
      MemBlock* b = findblock(s.name);
      ASSERT_NE(b, nullptr);
      freemem(getblockadr(b));
      EXPECT_EQ(findblock(s.name), nullptr);
      continue;
    }
    void* p = allocmem(s.name, s.size, s.flags);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(off(p), s.fromtop ? top - s.at : s.at);
    EXPECT_EQ(getmemsize(p), s.size);
    EXPECT_EQ(getblockflags(getmemblock(p)), s.flags);
  }
  std::vector<std::string> order;
  for (MemBlock* b : blocksof(MB_RAM)) order.push_back(nameof(b));
  EXPECT_EQ(order, (std::vector<std::string>{"k", "f", "c", "e", "g", "j", "h", "i"}));
  EXPECT_EQ(freememtotal(), top - (32 + 16 + 32 + 16 + 32 + 48 + 48 + 16));
}

TEST_F(MemTest, NamesAreFileNamePartsOfTwelveCharacters) {
  struct Case {
    const char* given;
    const char stored[12];
  };
  const Case cases[] = {
      {"C:\\games\\data/track:file.dat", "file.dat"},
      {"abcdefghijklm", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}},
      {"dir\\", ""},
      {nullptr, ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    MemBlock* b = allocblock(c.given, 8, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(getblockname(b), c.stored, 12), 0) << (c.given ? c.given : "null");
  }
  MemBlock* f = findblock("file.dat");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(findblock("x:/other/dir\\file.dat"), f);
  EXPECT_EQ(findblock("FILE.DAT"), nullptr);
  EXPECT_EQ(findblockbyname("file.dat", MB_VMM), nullptr);
  EXPECT_EQ(nameof(findblock("abcdefghijklmnop")), "abcdefghijkl");
  MemBlock* v = allocblock("a\\vm.bin", 8, MB_VMM);
  EXPECT_EQ(findblockbyname("vm.bin", MB_VMM), v);
  EXPECT_EQ(findblock("vm.bin"), nullptr);
}

TEST_F(MemTest, LookupsAndFreeing) {
  void* a = allocmem("a", 20, 0);
  void* b = allocmem("b", 16, 0);
  void* c = allocmem("c", 16, 0);
  void* h = allocmem("h", 16, MB_HIGH);
  auto* v = static_cast<char*>(allocmem("v", 100, MB_VMM));
  ASSERT_TRUE(a && b && c && h && v);
  // The first block shares its address with the LOW bound; lookups never
  // return a sentinel.
  EXPECT_EQ(a, low);
  EXPECT_EQ(getmemblock(a), findblock("a"));
  EXPECT_EQ(getmemblock(static_cast<char*>(a) + 1), nullptr);
  EXPECT_EQ(findblockbyadr(static_cast<char*>(a) + 19), findblock("a"));
  EXPECT_EQ(findblockbyadr(static_cast<char*>(a) + 20), nullptr);  // past the requested size
  EXPECT_EQ(findblockcontaining(v + 99), findblockbyname("v", MB_VMM));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 4096, 0u);
  EXPECT_EQ(getmemsize(v), 100);
  EXPECT_EQ(getblocksize(findblockbyname("v", MB_VMM)), 100);
  EXPECT_EQ(getmemsize(static_cast<char*>(a) + 4), 0);

  int32_t before = freememtotal();
  freemem(static_cast<char*>(a) + 16);  // no block's address
  freemem(nullptr);
  freeblock(nullptr);
  MemBlock bogus{};
  bogus.data = static_cast<char*>(a);
  freeblock(&bogus);  // not a header of the pool
  freeblock(memarenas[0].low);  // sentinels are never freed
  EXPECT_EQ(freememtotal(), before);
  EXPECT_EQ(blocksof(MB_RAM).size(), 4u);

  MemBlock* bb = getmemblock(b);
  freeblock(bb);
  freeblock(bb);  // a second free of the same header changes nothing
  EXPECT_EQ(freememtotal(), before + 16);
  b = allocmem("b", 16, 0);
  freememabove(a);  // b and c go; h (placed from the top) ends the run
  std::vector<std::string> left;
  for (MemBlock* x : blocksof(MB_RAM)) left.push_back(nameof(x));
  EXPECT_EQ(left, (std::vector<std::string>{"a", "h"}));
  freemem(v);
  EXPECT_EQ(blocksof(MB_VMM).size(), 0u);
}

TEST_F(MemTest, HeaderPoolLimit) {
  init(20, kRegion);  // 20 headers: 4 sentinels, 16 blocks
  std::vector<void*> got;
  for (int i = 0; i < 16; i++) {
    void* p = allocmem("n", 16, i % 4 == 3 ? uint32_t(MB_VMM) : 0u);
    ASSERT_NE(p, nullptr) << i;
    got.push_back(p);
  }
  EXPECT_EQ(allocmem("n", 16, 0), nullptr);
  EXPECT_EQ(allocmem("n", 16, MB_VMM), nullptr);
  EXPECT_EQ(allocblock("n", 16, MB_HIGH), nullptr);
  EXPECT_EQ(galloc(16), nullptr);
  EXPECT_EQ(gallocount, 0);
  EXPECT_EQ(blocksof(MB_RAM).size() + blocksof(MB_VMM).size(), 16u);
  freemem(got[5]);
  EXPECT_NE(allocmem("again", 16, 0), nullptr);
  EXPECT_EQ(allocmem("n", 16, 0), nullptr);
}

TEST_F(MemTest, ExhaustionReturnsNull) {
  EXPECT_EQ(allocmem("big", static_cast<int32_t>(top) + 1, 0), nullptr);
  EXPECT_EQ(allocmem("neg", -1, 0), nullptr);
  EXPECT_EQ(allocmem("huge", INT32_MAX, 0), nullptr);
  void* big = allocmem("big", static_cast<int32_t>(top), 0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(largestfreemem(), 0);
  EXPECT_EQ(purgemem(0), 0);
  EXPECT_EQ(allocmem("x", 1, 0), nullptr);
  EXPECT_EQ(allocmem("x", 0, MB_HIGH), nullptr);
  EXPECT_EQ(getmemsize(big), top);
}

TEST_F(MemTest, ResizeRules) {
  auto* a = static_cast<char*>(allocmem("a", 32, 0));
  void* b = allocmem("b", 32, 0);
  void* c = allocmem("c", 32, 0);
  fillpattern(a, 32, 1);
  EXPECT_EQ(resizemem(a, -1), 32);  // b follows directly
  EXPECT_EQ(resizemem(a, 33), 0);
  freemem(b);
  struct Step {
    int32_t size;
    int32_t result;
    int32_t sizeafter;
  };
  const Step steps[] = {
      {-1, 64, 32},  // the room up to c
      {16, 16, 16},  // shrinking always works
      {64, 64, 64},  // grows into the hole
      {65, 0, 64},   // c is in the way
      {-2, 0, 64},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.size);
    EXPECT_EQ(resizemem(a, s.size), s.result);
    EXPECT_EQ(getmemsize(a), s.sizeafter);
    EXPECT_EQ(getmemblock(a), findblock("a"));  // never moves
  }
  EXPECT_EQ(checkpattern(a, 16, 1), -1);
  EXPECT_EQ(off(allocmem("d", 16, 0)), 96);  // after c: a's grown span is taken
  EXPECT_EQ(off(c), 64);
  EXPECT_EQ(resizemem(a + 1, 8), 0);

  // MB_VMM: grows within its pages in place, beyond them into a new
  // allocation that keeps the data.
  MemBlock* v = allocblock("v", 100, MB_VMM);
  const int32_t page = static_cast<int32_t>(plat::page_size());
  char* vp = static_cast<char*>(getblockadr(v));
  fillpattern(vp, 100, 2);
  EXPECT_EQ(resizeblock(v, -1), page);
  EXPECT_EQ(getblocksize(v), 100);
  EXPECT_EQ(resizeblock(v, page), page);
  EXPECT_EQ(getblockadr(v), vp);
  EXPECT_EQ(resizeblock(v, 3 * page + 1), 3 * page + 1);
  EXPECT_EQ(getblocksize(v), 3 * page + 1);
  EXPECT_EQ(resizeblock(v, -1), 4 * page);
  EXPECT_EQ(checkpattern(getblockadr(v), 100, 2), -1);
  EXPECT_EQ(getmemblock(getblockadr(v)), v);
}

TEST_F(MemTest, GallocFrames) {
  EXPECT_EQ(galloc(0), nullptr);
  EXPECT_EQ(galloc(-5), nullptr);
  auto* p = static_cast<unsigned char*>(galloc(100));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(gallocount, 1);
  EXPECT_EQ(std::memcmp(p - 8, "GMEM", 4), 0);
  const unsigned char size[4] = {100, 0, 0, 0};
  EXPECT_EQ(std::memcmp(p - 4, size, 4), 0);
  EXPECT_EQ(std::memcmp(p + 100, "GEND", 4), 0);
  MemBlock* b = getmemblock(p - 8);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(nameof(b), "galloc");
  EXPECT_EQ(getblocksize(b), 112);
  EXPECT_EQ(getblockflags(b) & MB_ARENAMASK, MB_VMM);
  EXPECT_EQ(gfree(p), 1);
  EXPECT_EQ(gfree(p), 0);  // second free
  EXPECT_EQ(gallocount, 0);
  EXPECT_EQ(blocksof(MB_VMM).size(), 0u);

  // Frames that are not intact are refused and stay allocated.
  auto* q = static_cast<unsigned char*>(galloc(64));
  q[64] = 'X';
  EXPECT_EQ(gfree(q), 0);
  q[64] = 'G';
  q[-4] = 100;  // a size that is not the block's, with an end tag where it points
  std::memcpy(q + 100, "GEND", 4);
  EXPECT_EQ(gfree(q), 0);
  q[-4] = 64;
  EXPECT_EQ(gfree(q + 4), 0);
  void* ram = allocmem("ram", 64, 0);
  std::memcpy(ram, "GMEM", 4);
  EXPECT_EQ(gfree(static_cast<char*>(ram) + 8), 0);  // not a galloc block
  static char outside[32];
  EXPECT_EQ(gfree(outside + 8), 0);
  EXPECT_EQ(gallocount, 1);
  EXPECT_EQ(gfree(q), 1);

  // Large frames can be freed as well.
  void* large = galloc(40 * 1024 * 1024);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(gfree(large), 1);
  EXPECT_EQ(gallocount, 0);
}

TEST_F(MemTest, Guards) {
  auto* g = static_cast<char*>(allocmem("g", 20, 0));  // 12 bytes to spare
  auto* h = static_cast<char*>(allocmem("h", 32, 0));  // none
  auto* k = static_cast<char*>(allocmem("k", 16, 0));
  std::memset(k, 0x5A, 16);
  MemBlock* gb = getmemblock(g);
  setblockguard(gb);
  EXPECT_EQ(getblockflags(gb) & MB_GUARDED, MB_GUARDED);
  EXPECT_EQ(std::memcmp(g + 20, "BEND", 4), 0);
  setblockguard(getmemblock(h));
  EXPECT_EQ(getblockflags(getmemblock(h)) & MB_GUARDED, 0u);
  EXPECT_EQ(k[0], 0x5A);  // nothing written into the next block
  EXPECT_EQ(checkblockguard(getmemblock(h)), 1);
  EXPECT_EQ(checkmemguards(), 1);
  EXPECT_EQ(resizemem(g, 24), 24);  // the guard follows the new size
  EXPECT_EQ(checkblockguard(gb), 1);
  EXPECT_EQ(std::memcmp(g + 24, "BEND", 4), 0);
  g[25] = 0;
  EXPECT_EQ(checkblockguard(gb), 0);
  EXPECT_EQ(checkmemguards(), 0);
}

TEST_F(MemTest, Statistics) {
  moveblocks = 0;  // keep the layout as built
  allocmem("f1", 32, 0);                          // [0, 32)
  MemBlock* p = allocblock("p", 64, 0);           // [32, 96)
  void* hole = allocmem("hole", 32, 0);           // [96, 128)
  MemBlock* m = allocblock("m", 32, MB_MOVEABLE); // [128, 160)
  allocmem("f2", 32, 0);                          // [160, 192)
  allocmem("f3", static_cast<int32_t>(top) - 240, MB_HIGH);  // [240, top)
  freemem(hole);
  setpurgeable(p, 4);
  ASSERT_EQ(off(getblockadr(m)), 128);
  EXPECT_EQ(freememtotal(), 32 + 48);
  EXPECT_EQ(largestfreemem(), 48);
  EXPECT_EQ(largestfree(MB_RAM), 48);
  EXPECT_EQ(largestpurgeable(MB_RAM), 96);  // p with the hole after it
  EXPECT_EQ(fixedmemused(), 64 + top - 240);
  EXPECT_EQ(moveablememused(), 32);
  EXPECT_EQ(purgeablememused(), 64);
  EXPECT_EQ(largestfree(MB_VMM), static_cast<int32_t>(117440512));
}

// Purging takes the highest priority that is at least the request's, the
// oldest among equals, and nothing below the request.
TEST_F(MemTest, PurgePriority) {
  struct Case {
    uint32_t request;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {0, {"B", "C", "A", "D"}},
      {3, {"B", "C"}},
      {5, {"B", "C"}},
      {6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    init(kHeaders, kRegion);
    const std::pair<const char*, int> blocks[] = {{"A", 2}, {"B", 5}, {"C", 5}, {"D", 0}};
    for (auto [name, priority] : blocks) setpurgeable(allocblock(name, 64, 0), priority);
    allocmem("F", 64, 0);
    std::vector<std::string> purged;
    while (purgemem(c.request)) {
      for (auto [name, priority] : blocks)
        if (!findblock(name) && std::find(purged.begin(), purged.end(), name) == purged.end()) purged.push_back(name);
      ASSERT_LE(purged.size(), 4u);
    }
    EXPECT_EQ(purged, c.order);
    EXPECT_NE(findblock("F"), nullptr);
  }
}

TEST_F(MemTest, AllocationPurgesWhenFull) {
  MemBlock* p1 = allocblock("p1", 16384, 0);
  MemBlock* p2 = allocblock("p2", 16384, 0);
  setpurgeable(p1, 1);
  setpurgeable(p2, 1);
  fillpattern(getblockadr(p2), 16384, 7);
  ASSERT_NE(allocmem("fixed", static_cast<int32_t>(top) - 32768, 0), nullptr);
  EXPECT_EQ(freememtotal(), 0);
  EXPECT_EQ(largestpurgeable(MB_RAM), 32768);
  EXPECT_EQ(allocmem("n", 16384, 2), nullptr);  // only priority 1 blocks to purge
  EXPECT_NE(findblock("p1"), nullptr);
  EXPECT_NE(findblock("p2"), nullptr);
  void* n = allocmem("n", 16384, 1);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(findpurgeable("p1", MB_RAM), nullptr);  // the older one went
  MemBlock* still = findpurgeable("p2", MB_RAM);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(checkpattern(getblockadr(still), 16384, 7), -1);
}

// Compaction moves only moveable and purgeable blocks, by sliding next to a
// gap or jumping over fixed blocks into one.
TEST_F(MemTest, CompactionSlidesAndJumps) {
  void* a = allocmem("a", 32, 0);  // [0, 32)
  allocmem("b", 32, 0);            // [32, 64)
  MemBlock* m = allocblock("m", 32, MB_MOVEABLE);
  ASSERT_EQ(off(getblockadr(m)), 64);
  fillpattern(getblockadr(m), 32, 3);
  freemem(a);
  EXPECT_EQ(compactmemup(), 1);  // jumps over b into a's hole
  EXPECT_EQ(off(getblockadr(m)), 0);
  EXPECT_EQ(blocksof(MB_RAM).front(), m);
  EXPECT_EQ(compactmemup(), 0);
  EXPECT_EQ(compactmemdown(), 1);  // jumps over b to the top
  EXPECT_EQ(off(getblockadr(m)), top - 32);
  EXPECT_EQ(blocksof(MB_RAM).back(), m);
  EXPECT_EQ(compactmemdown(), 0);
  freemem(getblockadr(findblock("b")));
  EXPECT_EQ(compactmemup(), 1);  // slides down
  EXPECT_EQ(off(getblockadr(m)), 0);
  EXPECT_EQ(checkpattern(getblockadr(m), 32, 3), -1);
  // A fixed allocation from the low end compacts upward first.
  void* f = allocmem("f", 32, 0);
  EXPECT_EQ(off(f), 0);
  EXPECT_EQ(off(getblockadr(m)), top - 32);
  // One from the high end compacts downward first.
  void* h = allocmem("h", 32, MB_HIGH);
  EXPECT_EQ(off(h), top - 32);
  EXPECT_EQ(off(getblockadr(m)), 32);
  EXPECT_EQ(checkpattern(getblockadr(m), 32, 3), -1);
  lockblock(m);
  freemem(f);
  EXPECT_EQ(compactmemup(), 0);  // locked: fixed now
  EXPECT_EQ(off(getblockadr(m)), 32);
}

TEST_F(MemTest, CompactionSlideOverlapsSafely) {
  MemBlock* m = allocblock("m", 8192, MB_MOVEABLE);  // [0, 8192)
  fillpattern(getblockadr(m), 8192, 9);
  ASSERT_NE(allocmem("y", static_cast<int32_t>(top) - 8208, MB_HIGH), nullptr);  // [8208, top)
  EXPECT_EQ(compactmemdown(), 1);
  EXPECT_EQ(off(getblockadr(m)), 16);  // source and destination overlap
  EXPECT_EQ(checkpattern(getblockadr(m), 8192, 9), -1);
  allocmem("f", 16, MB_HIGH);  // a fixed block from the top compacts downward first
  EXPECT_EQ(off(getblockadr(m)), 0);
  EXPECT_EQ(checkpattern(getblockadr(m), 8192, 9), -1);
}

TEST_F(MemTest, ResizeMovesMobileBlocks) {
  // The next block is moveable: it is pushed up to make room.
  void* a = allocmem("a", 32, 0);
  MemBlock* m = allocblock("m", 32, MB_MOVEABLE);
  fillpattern(getblockadr(m), 32, 4);
  EXPECT_EQ(resizemem(a, 64), 64);
  EXPECT_EQ(off(getblockadr(m)), top - 32);
  EXPECT_EQ(checkpattern(getblockadr(m), 32, 4), -1);

  // A moveable block slides down to grow.
  init(kHeaders, kRegion);
  void* x = allocmem("x", 32, 0);                                       // [0, 32)
  m = allocblock("m", 32, MB_MOVEABLE);                                 // [32, 64)
  ASSERT_NE(allocmem("y", static_cast<int32_t>(top) - 96, MB_HIGH), nullptr);  // [96, top)
  fillpattern(getblockadr(m), 32, 5);
  freemem(x);
  EXPECT_EQ(resizeblock(m, 80), 80);
  EXPECT_EQ(off(getblockadr(m)), 0);
  EXPECT_EQ(getblocksize(m), 80);
  EXPECT_EQ(checkpattern(getblockadr(m), 32, 5), -1);

  // Hemmed in by fixed blocks, it moves to a new place and keeps its header.
  init(kHeaders, kRegion);
  moveblocks = 0;
  allocmem("x", 32, 0);  // [0, 32)
  m = allocblock("m", 32, MB_MOVEABLE);  // [32, 64)
  allocmem("z", 32, 0);  // [64, 96)
  void* w = allocmem("w", static_cast<int32_t>(top) - 128, 0);  // [96, top - 32)
  moveblocks = 1;
  fillpattern(getblockadr(m), 32, 6);
  EXPECT_EQ(resizeblock(m, 64), 0);  // no place holds 64 bytes
  EXPECT_EQ(off(getblockadr(m)), 32);
  EXPECT_EQ(getblocksize(m), 32);
  freemem(w);
  EXPECT_EQ(resizeblock(m, 50), 50);
  EXPECT_EQ(off(getblockadr(m)), 96);
  EXPECT_EQ(getblocksize(m), 50);
  EXPECT_EQ(nameof(m), "m");
  EXPECT_EQ(getblockflags(m), MB_MOVEABLE);
  EXPECT_EQ(checkpattern(getblockadr(m), 32, 6), -1);
  EXPECT_EQ(findblock("RESIZE"), nullptr);
  std::vector<std::string> order;
  for (MemBlock* b : blocksof(MB_RAM)) order.push_back(nameof(b));
  EXPECT_EQ(order, (std::vector<std::string>{"x", "z", "m"}));
  EXPECT_EQ(freememtotal(), top - 128);  // m takes 64
  EXPECT_EQ(off(allocmem("after", 16, MB_MOVEABLE)), 32);  // m's old place is free
}

TEST_F(MemTest, ResizeNeverPurgesTheBlockItself) {
  moveblocks = 0;
  allocmem("x", 32, 0);
  MemBlock* m = allocblock("m", 32, MB_MOVEABLE);
  allocmem("z", static_cast<int32_t>(top) - 64 - 64, 0);
  moveblocks = 1;
  setpurgeable(m, 0);
  fillpattern(getblockadr(m), 32, 8);
  // 64 free bytes at the top; growing to 96 would need the block's own space.
  EXPECT_EQ(resizeblock(m, 96), 0);
  EXPECT_EQ(findblock("m"), m);
  EXPECT_EQ(getblocksize(m), 32);
  EXPECT_EQ(checkpattern(getblockadr(m), 32, 8), -1);
}

TEST_F(MemTest, Reclaim) {
  MemBlock* s = allocblock("data\\snd.dat", 100, 0);
  fillpattern(getblockadr(s), 100, 11);
  setpurgeablememp(getblockadr(s), 3);
  allocmem("k", 64, 0);  // pushes the purgeable block up
  EXPECT_EQ(off(getblockadr(s)), top - 112);
  EXPECT_EQ(findpurgeable("snd.dat", MB_RAM), s);
  EXPECT_EQ(findpurgeablemem("snd.dat"), getblockadr(s));
  EXPECT_EQ(findpurgeable("k", MB_RAM), nullptr);

  MemBlock* r = reclaimblock("snd.dat");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(getblockflags(r) & MB_PURGEABLE, 0u);
  EXPECT_EQ(getblocksize(r), 100);
  EXPECT_EQ(off(getblockadr(r)), 64);  // where a fixed block would go
  EXPECT_EQ(checkpattern(getblockadr(r), 100, 11), -1);
  int named = 0;
  for (MemBlock* b : blocksof(MB_RAM)) named += nameof(b) == "snd.dat";
  EXPECT_EQ(named, 1);
  EXPECT_EQ(reclaimblock("snd.dat"), nullptr);  // no longer purgeable
  EXPECT_EQ(reclaimblock("missing"), nullptr);

  // A moveable one is taken back where it is.
  MemBlock* mv = allocblock("mv", 16, MB_MOVEABLE);
  setpurgeableblock(mv);
  EXPECT_EQ(getblockflags(mv) & MB_PRIORITYMASK, 1u);
  void* where = getblockadr(mv);
  EXPECT_EQ(reclaimmem("mv"), where);
  EXPECT_EQ(getblockflags(mv), MB_MOVEABLE | 1u);
  MemBlock* vb = allocblock("vm", 16, MB_VMM);
  setpurgeable(vb, 2);
  EXPECT_EQ(reclaimblock("vm"), nullptr);  // another arena
  EXPECT_NE(reclaimmemin("vm", MB_VMM), nullptr);
  EXPECT_EQ(findpurgeable("vm", MB_VMM), nullptr);
}

TEST_F(MemTest, FlagSetters) {
  void* p = allocmem("p", 16, 0);
  MemBlock* b = getmemblock(p);
  markmem(p, 1);
  EXPECT_EQ(getblockflags(b), MB_MARK);
  unlockblock(b);
  EXPECT_EQ(getblockflags(b), MB_MARK | MB_MOVEABLE);
  setpurgeable(b, 7);
  setpurgeable(b, 2);
  EXPECT_EQ(getblockflags(b), MB_MARK | MB_MOVEABLE | MB_PURGEABLE | 2u);
  lockblock(b);
  markblock(b, 0);
  EXPECT_EQ(getblockflags(b), MB_PURGEABLE | 2u);
  setpurgeablemem(p);
  EXPECT_EQ(getblockflags(b), MB_PURGEABLE | 1u);
  // Callers cannot make a block look like a sentinel or a guarded one.
  void* q = allocmem("q", 16, MB_SENTINEL | MB_GUARDED);
  EXPECT_EQ(getblockflags(getmemblock(q)), 0u);
}

TEST_F(MemTest, CallerBufferArena) {
  restorememman();
  alignas(64) static char buffer[8192 + 64];
  char* base = buffer + 3;  // unaligned on purpose
  ASSERT_EQ(initmemmanbuf(16, base, 8192), 8192);
  auto* a = static_cast<char*>(allocmem("a", 1, 0));
  auto* b = static_cast<char*>(allocmem("b", 1, MB_ALTALIGN));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
  EXPECT_GE(a, base + 16 * sizeof(MemBlock));
  EXPECT_LE(b + 32, base + 8192);
  EXPECT_GT(b, a);
  EXPECT_EQ(allocmem("v", 16, MB_VMM), nullptr);  // this arena stands alone
  restorememman();
  EXPECT_EQ(lowmemadr, nullptr);
}

// Live blocks must never overlap, stay inside their arena, keep their data
// and match the manager's own list.
void checklive(const std::vector<std::pair<MemBlock*, uint32_t>>& live, const char* low, const char* high) {
  std::vector<std::pair<const char*, const char*>> ranges;
  for (auto [b, seed] : live) {
    auto* p = static_cast<const char*>(getblockadr(b));
    int32_t n = getblocksize(b);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(checkpattern(p, n, seed), -1) << nameof(b);
    bool vmm = (getblockflags(b) & MB_ARENAMASK) == MB_VMM;
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % (vmm ? 4096 : 16), 0u);
    if (!vmm) {
      ASSERT_GE(p, low);
      ASSERT_LE(p + n, high);
    }
    ranges.push_back({p, p + std::max(n, 1)});
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); i++) ASSERT_LE(ranges[i - 1].second, ranges[i].first) << i;
  // The manager's list of MB_RAM runs in address order.
  const char* prev = nullptr;
  for (MemBlock* b : blocksof(MB_RAM)) {
    ASSERT_TRUE(prev == nullptr || b->data >= prev);
    prev = b->data + b->size;
  }
}

TEST_F(MemTest, RandomFillAndFree) {
  init(600, 1 << 20);
  Rng rng{0x9E3779B97F4A7C15ull};
  std::vector<std::pair<MemBlock*, uint32_t>> live;
  uint32_t seed = 0;
  const uint32_t placements[] = {0, MB_HIGH, MB_ALTALIGN, MB_HIGH | MB_ALTALIGN};
  for (int op = 0; op < 20000; op++) {
    uint32_t r = rng.below(100);
    if (live.empty() || (r < 50 && live.size() < 560)) {
      uint32_t band = rng.below(10);
      int32_t size = static_cast<int32_t>(band < 6 ? rng.below(256) : band < 9 ? rng.below(4096) : rng.below(40000));
      uint32_t flags = rng.below(12) == 0 ? uint32_t(MB_VMM) : placements[rng.below(4)];
      int32_t largest = largestfreemem();
      MemBlock* b = allocblock("rnd", size, flags);
      if (!b) {
        // With only fixed blocks a refusal means no gap was large enough.
        ASSERT_NE(flags, MB_VMM);
        ASSERT_LT(largest, std::max(16, (size + 15) & ~15)) << op;
        continue;
      }
      fillpattern(getblockadr(b), size, ++seed);
      live.push_back({b, seed});
    } else if (r < 62) {
      auto& [b, s] = live[rng.below(static_cast<uint32_t>(live.size()))];
      int32_t old = getblocksize(b);
      void* at = getblockadr(b);
      int32_t want = static_cast<int32_t>(rng.below(2) ? rng.below(static_cast<uint32_t>(old) + 1)
                                                       : static_cast<uint32_t>(old) + rng.below(600));
      if (rng.below(8) == 0) {
        ASSERT_GE(resizeblock(b, -1), old);
        continue;
      }
      int32_t got = resizeblock(b, want);
      bool vmm = (getblockflags(b) & MB_ARENAMASK) == MB_VMM;
      if (got == 0 && want != 0) {
        ASSERT_FALSE(vmm);
        ASSERT_GT(want, old);  // only growing may fail
        ASSERT_EQ(getblocksize(b), old);
        ASSERT_EQ(getblockadr(b), at);
      } else {
        ASSERT_EQ(got, want);
        if (!vmm) {
          ASSERT_EQ(getblockadr(b), at);  // fixed blocks never move
        }
        // Keep the old data where it is; rewrite the rest.
        ASSERT_EQ(checkpattern(getblockadr(b), std::min(old, want), s), -1);
        fillpattern(getblockadr(b), want, s);
      }
    } else {
      size_t i = rng.below(static_cast<uint32_t>(live.size()));
      if (rng.below(2))
        freemem(getblockadr(live[i].first));
      else
        freeblock(live[i].first);
      live[i] = live.back();
      live.pop_back();
    }
    if (op % 50 == 0) checklive(live, low, highmemadr);
    if (HasFatalFailure()) return;
  }
  checklive(live, low, highmemadr);
  int64_t used = 0;
  for (MemBlock* b : blocksof(MB_RAM)) used += b->size;
  EXPECT_EQ(freememtotal() + used, top);
  for (auto& [b, s] : live) freeblock(b);
  EXPECT_EQ(freememtotal(), top);
  EXPECT_TRUE(blocksof(MB_VMM).empty());
}

// Moveable and purgeable blocks under random use: holders find their blocks
// by name after every operation; a purgeable block may vanish, nothing else
// may, and data survives every move.
TEST_F(MemTest, RandomMobileBlocks) {
  init(300, 256 * 1024);
  Rng rng{12345};
  struct Entry {
    std::string name;
    int32_t size;
    uint32_t seed;
    bool purgeable;
    int priority;
  };
  std::vector<Entry> live;
  int made = 0;
  auto verify = [&](uint32_t request) {
    std::vector<std::pair<MemBlock*, uint32_t>> blocks;
    for (size_t i = 0; i < live.size();) {
      MemBlock* b = findblock(live[i].name.c_str());
      if (!b) {
        ASSERT_TRUE(live[i].purgeable) << live[i].name;
        ASSERT_GE(static_cast<uint32_t>(live[i].priority), request) << live[i].name;
        live[i] = live.back();
        live.pop_back();
        continue;
      }
      ASSERT_EQ(getblocksize(b), live[i].size);
      blocks.push_back({b, live[i].seed});
      i++;
    }
    checklive(blocks, low, highmemadr);
  };
  for (int op = 0; op < 4000; op++) {
    uint32_t r = rng.below(100);
    uint32_t request = 8;  // above every priority: nothing may be purged
    if (live.empty() || (r < 45 && live.size() < 280)) {
      char name[12];
      std::snprintf(name, sizeof name, "b%05d", made++);
      int32_t size = static_cast<int32_t>(rng.below(4) ? rng.below(512) : rng.below(12000));
      uint32_t kind = rng.below(4);  // fixed, moveable, purgeable, both
      uint32_t flags = (kind & 1 ? uint32_t(MB_MOVEABLE) : 0u) | (rng.below(4) == 0 ? uint32_t(MB_HIGH) : 0u);
      request = rng.below(8);
      MemBlock* b = allocblock(name, size, flags | request);
      if (b) {
        fillpattern(getblockadr(b), size, static_cast<uint32_t>(made));
        int priority = static_cast<int>(rng.below(8));
        if (kind & 2) setpurgeable(b, priority);
        live.push_back({name, size, static_cast<uint32_t>(made), (kind & 2) != 0, priority});
      }
    } else if (r < 60) {
      Entry& e = live[rng.below(static_cast<uint32_t>(live.size()))];
      MemBlock* b = findblock(e.name.c_str());
      if (b) {
        request = getblockflags(b) & MB_PRIORITYMASK;
        int32_t want = static_cast<int32_t>(rng.below(static_cast<uint32_t>(e.size) * 2 + 64));
        int32_t got = resizeblock(b, want);
        // The block may have been purged by its own move only if that were
        // allowed; it is not.
        ASSERT_EQ(findblock(e.name.c_str()), b);
        if (got == want) {
          ASSERT_EQ(checkpattern(getblockadr(b), std::min(e.size, want), e.seed), -1) << e.name;
          e.size = want;
          fillpattern(getblockadr(b), want, e.seed);
        } else {
          ASSERT_EQ(got, 0);
          ASSERT_EQ(getblocksize(b), e.size);
        }
      }
    } else if (r < 68) {
      if (rng.below(2))
        compactmemup();
      else
        compactmemdown();
    } else if (r < 72) {
      Entry& e = live[rng.below(static_cast<uint32_t>(live.size()))];
      if (e.purgeable && findblock(e.name.c_str())) {
        request = getblockflags(findblock(e.name.c_str())) & MB_PRIORITYMASK;  // the fresh copy may purge
        MemBlock* b = reclaimblock(e.name.c_str());
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(getblockflags(b) & MB_PURGEABLE, 0u);
        e.purgeable = false;
      }
    } else {
      size_t i = rng.below(static_cast<uint32_t>(live.size()));
      if (MemBlock* b = findblock(live[i].name.c_str())) freeblock(b);
      live[i] = live.back();
      live.pop_back();
    }
    verify(request);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(made, 1000);
}

// Several threads allocate, fill, check and free at once.
TEST_F(MemTest, ThreadsShareTheManager) {
  init(700, 2 << 20);
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> errors(kThreads, 0);
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([t, &errors] {
      Rng rng{static_cast<uint64_t>(t) * 7919 + 17};
      std::vector<std::pair<char*, uint32_t>> mine;
      uint32_t seed = static_cast<uint32_t>(t) << 24;
      for (int op = 0; op < 3000; op++) {
        if (mine.size() < 100 && (mine.empty() || rng.below(2))) {
          int32_t size = static_cast<int32_t>(1 + rng.below(3000));
          uint32_t kind = rng.below(8);
          char* p = kind == 0 ? static_cast<char*>(galloc(size))
                              : static_cast<char*>(allocmem("thr", size, kind == 1 ? uint32_t(MB_VMM) : kind & 4 ? uint32_t(MB_HIGH) : 0u));
          if (!p) continue;
          fillpattern(p, size, ++seed);
          mine.push_back({p, seed | (kind == 0 ? 0x800000u : 0)});
        } else {
          size_t i = rng.below(static_cast<uint32_t>(mine.size()));
          auto [p, s] = mine[i];
          bool framed = (s & 0x800000u) != 0;
          int32_t size = framed ? getmemsize(p - 8) - 12 : getmemsize(p);
          if (checkpattern(p, size, s & ~0x800000u) != -1) errors[t]++;
          if (framed) {
            if (gfree(p) != 1) errors[t]++;
          } else {
            freemem(p);
          }
          mine[i] = mine.back();
          mine.pop_back();
        }
      }
      for (auto [p, s] : mine)
        if (s & 0x800000u)
          gfree(p);
        else
          freemem(p);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(errors[t], 0) << t;
  EXPECT_EQ(freememtotal(), top);
  EXPECT_TRUE(blocksof(MB_RAM).empty());
  EXPECT_TRUE(blocksof(MB_VMM).empty());
  EXPECT_EQ(gallocount, 0);
}

}  // namespace
