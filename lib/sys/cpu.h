// Processor identification and clock measurement. The switches choose how
// memory is copied (memcopy.h).
#pragma once

#include <cstdint>

struct CpuFlags {
  char vendor[13];  // 12 characters of the identification leaf 0, NUL
  int32_t family;
  int32_t model;
  int32_t stepping;
  uint32_t pentium;  // family 5 or higher
  uint32_t family6;  // family 6 or higher
  uint32_t mmx;
  uint32_t tsc;  // time-stamp counter
  uint32_t cmov;
  uint32_t intel;
  uint32_t amd;
  uint32_t cyrix;
};

extern CpuFlags cpuflags;
// The clock measured by the last getcpuspeed, in Hz.
extern uint64_t cpuspeed;

// Where detection and measurement get their facts: by default the processor
// and the program's timer. Tests put in a fake.
struct CpuProbe {
  int (*hascpuid)();
  // Stores eax, ebx, edx, ecx of the leaf, in that order.
  void (*readcpuid)(uint32_t leaf, uint32_t out[4]);
  int (*iscyrix)();
  uint64_t (*readtsc)();
  int32_t (*tickspersecond)();  // 0 while no timer runs
  int32_t (*tickcount)();
  int32_t (*waitticks)(int32_t n);
};
// Null restores the default probe.
void setcpuprobe(const CpuProbe* probe);

int hascpuid();
void readcpuid(uint32_t leaf, uint32_t out[4]);
int iscyrix();
void detectcpu();

// Measured clock rounded to a rated one, in Hz; 0 when no timer runs.
uint64_t getcpuspeed();
// Cycles per second by the time-stamp counter.
uint64_t measurecpuclock();
// Hz estimated from division-loop passes for the detected processor class.
uint64_t measureloopclock();
// Rounds a measured clock (Hz) to the nearest plausible multiple of 30,
// 33 1/3 or 75 MHz; below-measurement candidates weigh eight times more.
uint64_t roundcpuclock(uint64_t hz);
