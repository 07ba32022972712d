/*
 * Identifies the processor and estimates its clock rate. Every fact comes through the g_probe
 * table, so the same code runs against the real processor or a substitute. detectcpu fills
 * cpuflags; getcpuspeed reads them to choose between timing the time-stamp counter and counting
 * division-loop passes, then rounds the raw figure and stores it in cpuspeed. The measurements
 * wait on the program's timer and hold the caller for about a second. cpuflags, cpuspeed and
 * g_probe are plain globals without a lock.
 */
#include "lib/sys/cpu.h"

#include <cstring>

#include "lib/sys/timer.h"
#include "platform/cpu.h"

CpuFlags cpuflags;
uint64_t cpuspeed;

namespace {

int realhascpuid() { return plat::cpu_has_id() ? 1 : 0; }

// Puts edx before ecx because leaf 0 spells the vendor text in ebx, edx, ecx; detectcpu can then
// take words 1 to 3 in sequence.
void realreadcpuid(uint32_t leaf, uint32_t out[4]) {
  plat::CpuIdRegs r;
  plat::cpu_id(leaf, &r);
  out[0] = r.eax;
  out[1] = r.ebx;
  out[2] = r.edx;
  out[3] = r.ecx;
}

int realiscyrix() { return plat::cpu_div_keeps_flags() ? 1 : 0; }

int32_t realrate() { return tickspersecond.load(); }
int32_t realticks() { return tickcount.load(); }

const CpuProbe g_default = {realhascpuid, realreadcpuid, realiscyrix, plat::cpu_timestamp,
                            realrate,     realticks,     waitticks};
const CpuProbe* g_probe = &g_default;

int32_t tickrate() { return g_probe->tickspersecond ? g_probe->tickspersecond() : 0; }

// Run 0 only lines the measurement up with the tick; of runs 1..4 the
// second-smallest nonzero value is taken (the smallest when it is alone),
// which drops one run disturbed by an interrupt or a task switch.
uint64_t pickrun(const uint64_t runs[5]) {
  uint64_t lo = 0, next = 0;
  for (int i = 1; i < 5; i++) {
    uint64_t v = runs[i];
    if (v == 0) continue;
    if (lo == 0 || v < lo) {
      // The old smallest becomes the second; on the first value that stores 0, which still means
      // none. Runs 1..4 of 100, 104, 98, 0 end with lo 98 and next 100, so 100 is returned.
      next = lo;
      lo = v;
    } else if (next == 0 || v < next) {
      next = v;
    }
  }
  return next ? next : lo;
}

// Lowest byte first: 0x756E6547 becomes "Genu".
void putregister(char* dst, uint32_t v) {
  for (int i = 0; i < 4; i++) dst[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Keeps the pointer, not a copy, so the probe must outlive its use.
void setcpuprobe(const CpuProbe* probe) { g_probe = probe ? probe : &g_default; }

int hascpuid() { return g_probe->hascpuid(); }
void readcpuid(uint32_t leaf, uint32_t out[4]) { g_probe->readcpuid(leaf, out); }
int iscyrix() { return g_probe->iscyrix(); }

void detectcpu() {
  cpuflags = CpuFlags{};
  if (!hascpuid()) {
    cpuflags.cyrix = iscyrix() ? 1 : 0;
    return;
  }
  uint32_t r[4] = {0, 0, 0, 0};
  readcpuid(0, r);
  putregister(cpuflags.vendor, r[1]);
  putregister(cpuflags.vendor + 4, r[2]);
  putregister(cpuflags.vendor + 8, r[3]);
  cpuflags.vendor[12] = 0;
  // Leaf 0 returns the highest leaf in eax. Without leaf 1 the vendor text stays, but family and
  // all switches remain 0.
  if (static_cast<int32_t>(r[0]) <= 0) return;

  readcpuid(1, r);
  // Only the base fields are used: 0x673 gives family 6, model 7, stepping 3.
  cpuflags.family = static_cast<int32_t>((r[0] >> 8) & 15);
  cpuflags.model = static_cast<int32_t>((r[0] >> 4) & 15);
  cpuflags.stepping = static_cast<int32_t>(r[0] & 15);
  cpuflags.pentium = cpuflags.family >= 5;
  cpuflags.family6 = cpuflags.family >= 6;

  cpuflags.intel = std::memcmp(cpuflags.vendor, "GenuineIntel", 12) == 0;
  cpuflags.amd = std::memcmp(cpuflags.vendor, "AuthenticAMD", 12) == 0;
  cpuflags.cyrix = std::memcmp(cpuflags.vendor, "CyrixInstead", 12) == 0;

  uint32_t edx = r[2];
  cpuflags.mmx = (edx >> 23) & 1;
  cpuflags.tsc = (edx >> 4) & 1;
  cpuflags.cmov = (edx >> 15) & 1;
}

uint64_t measurecpuclock() {
  int32_t rate = tickrate();
  if (rate <= 0 || !g_probe->waitticks || !g_probe->readtsc) return 0;
  int32_t span = rate / 5 > 0 ? rate / 5 : 1;
  uint64_t runs[5];
  for (int i = 0; i < 5; i++) {
    // Starts each run just after a tick, so the span that follows is made of whole ticks.
    g_probe->waitticks(1);
    uint64_t t0 = g_probe->readtsc();
    g_probe->waitticks(span);
    runs[i] = g_probe->readtsc() - t0;
  }
  // Scaled by the time actually waited: at 128 Hz a fifth of the rate is
  // 25 ticks, not a fifth of a second.
  return pickrun(runs) * static_cast<uint64_t>(rate) / static_cast<uint64_t>(span);
}

uint64_t measureloopclock() {
  int32_t rate = tickrate();
  if (rate <= 0 || !g_probe->waitticks || !g_probe->tickcount) return 0;
  int32_t span = rate / 4 > 0 ? rate / 4 : 1;
  // volatile keeps the compiler from dropping the division or moving it out of the loop.
  volatile uint32_t dividend = 0x5555AAAAu, divisor = 33, quotient = 0;
  uint64_t runs[5];
  for (int i = 0; i < 5; i++) {
    g_probe->waitticks(1);
    int32_t start = g_probe->tickcount();
    uint64_t passes = 0;
    while (g_probe->tickcount() - start < span) {
      quotient = dividend / divisor;
      passes++;
    }
    runs[i] = passes;
  }
  (void)quotient;
  uint64_t persecond = pickrun(runs) * static_cast<uint64_t>(rate) / static_cast<uint64_t>(span);

  // Passes per second of the division loop on a reference processor of
  // each class, and its clock.
  double mhz, scale;
  // family6 implies pentium, so it must be tested first. The cyrix branch is reached only below
  // family 5.
  if (cpuflags.family6) {
    mhz = 233;
    scale = 1.7743360390183594e-07;
  } else if (cpuflags.pentium) {
    mhz = 90;
    scale = 6.382602557253541e-07;
  } else if (cpuflags.cyrix) {
    mhz = 166;
    scale = 3.451746652841271e-07;
  } else {
    mhz = 33;
    scale = 1.7696985141611276e-06;
  }
  // With family6 set, about 5.64 million passes per second times the scale is about 1, giving 233
  // MHz.
  return static_cast<uint64_t>(static_cast<double>(persecond) * mhz * scale * 1000000.0);
}

uint64_t roundcpuclock(uint64_t hz) {
  const double m = static_cast<double>(hz / 1000000u);
  const double c30 = 30.0 * static_cast<double>(static_cast<int64_t>((m + 15.0) / 30.0));
  // The 0.1 makes up for the cut-off thirds: 3 * 33.333333 is 99.999999, which would otherwise
  // truncate to 99.
  const double c33 = static_cast<double>(static_cast<int64_t>(
      33.333333 * static_cast<double>(static_cast<int64_t>((m + 16.666667) / 33.333333)) + 0.1));
  const double c75 = 75.0 * static_cast<double>(static_cast<int64_t>((m + 37.5) / 75.0));
  auto error = [m](double c, double weight) {
    double e = (c - m) * weight;
    return e < 0 ? e * -8.0 : e;
  };
  // For 448 MHz the candidates are 450, 433 and 450; 433 lies below and costs 120 against 2.2, so
  // 450 wins. A clock of 0 stays 0.
  double best = c33;
  if (error(c33, 1.0) > error(c30, 1.1)) best = c30;
  if (error(best, 1.0) > error(c75, 1.2)) best = c75;
  return static_cast<uint64_t>(best) * 1000000u;
}

uint64_t getcpuspeed() {
  if (tickrate() == 0) return 0;
  if (!cpuflags.tsc) detectcpu();
  // Without the counter the instruction faults, whatever the family says.
  uint64_t raw = cpuflags.pentium && cpuflags.tsc ? measurecpuclock() : measureloopclock();
  cpuspeed = roundcpuclock(raw);
  return cpuspeed;
}
