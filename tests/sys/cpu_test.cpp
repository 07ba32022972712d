#include "lib/sys/cpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/sys/timer.h"

namespace {

// A scripted processor and timer.
struct FakeCpu {
  bool hasid = true;
  bool cyrixflags = false;
  uint32_t leaf0[4] = {};  // eax, ebx, edx, ecx
  uint32_t leaf1[4] = {};
  int leafcalls = 0;

  int32_t rate = 100;
  int32_t ticks = 0;
  uint64_t tsc = 0;
  std::vector<uint64_t> runcycles;  // cycles that pass during each long wait
  std::vector<int32_t> callspertick;  // loop clock: tick-count reads per tick, per run
  size_t run = 0;
  int32_t readsleft = 0;
  int waits = 0;
  int tscreads = 0;
  long tickreads = 0;
};
FakeCpu* fake = nullptr;

CpuProbe fakeprobe() {
  CpuProbe p;
  p.hascpuid = [] { return fake->hasid ? 1 : 0; };
  p.readcpuid = [](uint32_t leaf, uint32_t out[4]) {
    fake->leafcalls++;
    std::memcpy(out, leaf == 0 ? fake->leaf0 : fake->leaf1, 16);
  };
  p.iscyrix = [] { return fake->cyrixflags ? 1 : 0; };
  p.readtsc = [] {
    fake->tscreads++;
    return fake->tsc;
  };
  p.tickspersecond = [] { return fake->rate; };
  p.tickcount = [] {
    fake->tickreads++;
    // Each tick lasts a scripted number of reads in the current run.
    if (--fake->readsleft <= 0) {
      fake->ticks++;
      size_t r = fake->run - 1 < fake->callspertick.size() ? fake->run - 1 : 0;
      fake->readsleft = fake->callspertick.empty() ? 1 : fake->callspertick[r];
    }
    return fake->ticks;
  };
  p.waitticks = [](int32_t n) -> int32_t {
    fake->waits++;
    fake->ticks += n;
    if (n == 1) {  // the wait that starts a run
      fake->run++;
      size_t r = fake->run - 1;
      fake->readsleft = r < fake->callspertick.size() ? fake->callspertick[r] : 1;
      return 0;
    }
    if (fake->run - 1 < fake->runcycles.size()) fake->tsc += fake->runcycles[fake->run - 1];
    return 0;
  };
  return p;
}

void setvendor(uint32_t out[4], const char* v) {
  auto word = [&](int i) {
    return uint32_t(uint8_t(v[i])) | uint32_t(uint8_t(v[i + 1])) << 8 |
           uint32_t(uint8_t(v[i + 2])) << 16 | uint32_t(uint8_t(v[i + 3])) << 24;
  };
  out[1] = word(0);  // ebx
  out[2] = word(4);  // edx
  out[3] = word(8);  // ecx
}

class CpuFake : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &cpu;
    probe = fakeprobe();
    setcpuprobe(&probe);
  }
  void TearDown() override {
    setcpuprobe(nullptr);
    fake = nullptr;
    cpuflags = CpuFlags{};
  }
  FakeCpu cpu;
  CpuProbe probe;
};

TEST_F(CpuFake, NoIdentificationLeavesOnlyTheCyrixSwitch) {
  // Stale switches from an earlier detection must be cleared.
  cpu.hasid = true;
  cpu.leaf0[0] = 1;
  setvendor(cpu.leaf0, "GenuineIntel");
  cpu.leaf1[0] = 0x663;
  cpu.leaf1[2] = 0xFFFFFFFF;
  detectcpu();
  ASSERT_EQ(cpuflags.intel, 1u);

  for (bool cyrix : {true, false}) {
    cpu.hasid = false;
    cpu.cyrixflags = cyrix;
    cpu.leafcalls = 0;
    detectcpu();
    EXPECT_EQ(cpu.leafcalls, 0);
    EXPECT_EQ(cpuflags.cyrix, cyrix ? 1u : 0u);
    CpuFlags rest = cpuflags;
    rest.cyrix = 0;
    CpuFlags zero{};
    EXPECT_EQ(std::memcmp(&rest, &zero, sizeof zero), 0);
  }
}

TEST_F(CpuFake, IdentificationLeaves) {
  struct Case {
    const char* vendor;
    uint32_t maxleaf, eax1, edx1;
    int32_t family, model, stepping;
    uint32_t pentium, family6, mmx, tsc, cmov, intel, amd, cyrix;
  };
  const Case cases[] = {
      // Leaf 0 only: vendor text, nothing else (not even the vendor switch).
      {"GenuineIntel", 0, 0x543, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"GenuineIntel", 1, 0x543, 1u << 23, 5, 4, 3, 1, 0, 1, 0, 0, 1, 0, 0},
      {"AuthenticAMD", 2, 0xA20F12, (1u << 4) | (1u << 15), 15, 1, 2, 1, 1, 0, 1, 1, 0, 1, 0},
      {"CyrixInstead", 1, 0x452, 0, 4, 5, 2, 0, 0, 0, 0, 0, 0, 0, 1},
      // Whole-text comparison: a near miss sets no vendor switch.
      {"GenuineIntex", 1, 0x6F0, 0x00808010, 6, 15, 0, 1, 1, 1, 1, 1, 0, 0, 0},
      // Only bits 8..11 make the family.
      {"AuthenticAMD", 1, 0x3FF, 0, 3, 15, 15, 0, 0, 0, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    SCOPED_TRACE(c.eax1);
    cpu.leaf0[0] = c.maxleaf;
    setvendor(cpu.leaf0, c.vendor);
    cpu.leaf1[0] = c.eax1;
    cpu.leaf1[2] = c.edx1;
    cpu.leaf1[1] = cpu.leaf1[3] = 0xFFFFFFFF;  // ebx, ecx carry nothing we read
    detectcpu();
    EXPECT_STREQ(cpuflags.vendor, c.vendor);
    EXPECT_EQ(cpuflags.family, c.family);
    EXPECT_EQ(cpuflags.model, c.model);
    EXPECT_EQ(cpuflags.stepping, c.stepping);
    EXPECT_EQ(cpuflags.pentium, c.pentium);
    EXPECT_EQ(cpuflags.family6, c.family6);
    EXPECT_EQ(cpuflags.mmx, c.mmx);
    EXPECT_EQ(cpuflags.tsc, c.tsc);
    EXPECT_EQ(cpuflags.cmov, c.cmov);
    EXPECT_EQ(cpuflags.intel, c.intel);
    EXPECT_EQ(cpuflags.amd, c.amd);
    EXPECT_EQ(cpuflags.cyrix, c.cyrix);
  }
}

TEST(CpuClock, RoundsToARatedClock) {
  // Expected values worked out by hand from the rounding rule (nearest
  // multiples of 30, 33 1/3 and 75 MHz; below the measurement weighs x8).
  const struct {
    uint64_t hz, rated;
  } cases[] = {
      {199000000, 200000000},  // c33 beats c30 (12.1) and c75 (31.2)
      {199999999, 200000000},  // whole MHz first
      {302000000, 300000000},  // c33 error 16 against 17.6 and 19.2
      {90000000, 90000000},    // c30 exact
      {166000000, 166000000},
      {350000000, 360000000},  // c30: 11 against c33 16
      {213000000, 225000000},  // c30 (24 after x8) loses to c75 (14.4)
      {220000000, 225000000},  // c33 233 loses to c75 225
      {280000000, 300000000},
      {2993000000, 3000000000},
      {3800000000, 3800000000},  // beyond 32 bits
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(roundcpuclock(c.hz), c.rated) << c.hz;
}

TEST_F(CpuFake, CounterClockTakesSecondSmallestOfLastFour) {
  const struct {
    int32_t rate;
    std::vector<uint64_t> cycles;
    uint64_t expect;
  } cases[] = {
      // First run dropped however small; second-smallest of 40, 10, 30, 20.
      {100, {1, 40, 10, 30, 20}, 20 * 5},
      {100, {999, 7, 7, 9, 9}, 7 * 5},
      // A lone nonzero run is taken as it is.
      {100, {5, 0, 0, 70, 0}, 70 * 5},
      {100, {5, 0, 0, 0, 0}, 0},
      // 128 Hz: a fifth of the rate is 25 ticks (0.195 s), scaled to a second.
      {128, {0, 1000, 1000, 1000, 1000}, 1000 * 128 / 25},
  };
  for (const auto& c : cases) {
    cpu = FakeCpu{};
    cpu.rate = c.rate;
    cpu.runcycles = c.cycles;
    EXPECT_EQ(measurecpuclock(), c.expect) << c.rate << " " << c.cycles[1];
    EXPECT_EQ(cpu.waits, 10);
  }
}

TEST_F(CpuFake, LoopClockUsesReferenceOfTheClass) {
  // Every counted run sees 1000 tick-count reads per tick; at 100 Hz a
  // quarter second is 25 ticks, so about 25000 passes a run and 100000 a
  // second, times the reference clock per pass of the processor class.
  const struct {
    uint32_t family6, pentium, cyrix;
    double mhz, scale;
  } classes[] = {
      {0, 0, 0, 33, 1.7696985141611276e-06},
      {1, 1, 0, 233, 1.7743360390183594e-07},
      {0, 1, 1, 90, 6.382602557253541e-07},
      {0, 0, 1, 166, 3.451746652841271e-07},
  };
  for (const auto& k : classes) {
    cpu = FakeCpu{};
    // The first run is dropped: make it wildly off.
    cpu.callspertick = {50, 1000, 1000, 1000, 1000};
    cpuflags = CpuFlags{};
    cpuflags.family6 = k.family6;
    cpuflags.pentium = k.pentium;
    cpuflags.cyrix = k.cyrix;
    double expect = 100000 * k.mhz * k.scale * 1e6;
    EXPECT_NEAR(double(measureloopclock()), expect, expect * 2e-4) << k.mhz;
    EXPECT_EQ(cpu.tscreads, 0);
  }
}

TEST_F(CpuFake, SpeedNeedsATimerAndDetectsFirst) {
  cpu.rate = 0;
  cpu.leaf0[0] = 1;
  EXPECT_EQ(getcpuspeed(), 0u);
  EXPECT_EQ(cpu.waits, 0);
  EXPECT_EQ(cpu.leafcalls, 0);

  // Pentium class with a counter: 40 million cycles a fifth of a second.
  cpu = FakeCpu{};
  cpu.leaf0[0] = 1;
  setvendor(cpu.leaf0, "GenuineIntel");
  cpu.leaf1[0] = 0x5A0;
  cpu.leaf1[2] = 1u << 4;
  cpu.runcycles = {1, 40000000, 40000000, 40000000, 40000000};
  EXPECT_EQ(getcpuspeed(), 200000000u);
  EXPECT_EQ(cpuspeed, 200000000u);
  EXPECT_EQ(cpu.leafcalls, 2);

  // Pentium class without the counter measures by the loop, never by the
  // counter (which it would not have).
  cpu = FakeCpu{};
  cpuflags = CpuFlags{};
  cpu.leaf0[0] = 1;
  cpu.leaf1[0] = 0x520;
  cpu.leaf1[2] = 0;
  cpu.runcycles = {1, 40000000, 40000000, 40000000, 40000000};
  cpu.callspertick = {1, 1000, 1000, 1000, 1000};
  getcpuspeed();
  EXPECT_EQ(cpu.leafcalls, 2);
  EXPECT_EQ(cpu.tscreads, 0);
  EXPECT_GT(cpu.tickreads, 100000);
}

TEST(CpuReal, DetectsAndMeasuresThisProcessor) {
  setcpuprobe(nullptr);
  detectcpu();
#if defined(__x86_64__)
  // Every 64-bit x86 processor has these.
  EXPECT_EQ(hascpuid(), 1);
  EXPECT_EQ(std::strlen(cpuflags.vendor), 12u);
  EXPECT_EQ(cpuflags.pentium, 1u);
  EXPECT_EQ(cpuflags.family6, 1u);
  EXPECT_EQ(cpuflags.mmx, 1u);
  EXPECT_EQ(cpuflags.tsc, 1u);
  EXPECT_EQ(cpuflags.cmov, 1u);
  EXPECT_EQ(cpuflags.intel, std::strcmp(cpuflags.vendor, "GenuineIntel") == 0 ? 1u : 0u);
  EXPECT_EQ(cpuflags.amd, std::strcmp(cpuflags.vendor, "AuthenticAMD") == 0 ? 1u : 0u);

  // About a second with the real timer. A loaded machine only stretches
  // the ticks, so the clock reads high, never low.
  inittimer(128);
  ASSERT_EQ(tickspersecond.load(), 128);
  uint64_t hz = getcpuspeed();
  stoptimer();
  EXPECT_GE(hz, 300000000u);
  EXPECT_EQ(hz % 1000000u, 0u);
  EXPECT_EQ(cpuspeed, hz);
#endif
  // A stopped timer: nothing is measured.
  ASSERT_EQ(tickspersecond.load(), 0);
  EXPECT_EQ(getcpuspeed(), 0u);
  cpuflags = CpuFlags{};
}

}  // namespace
