// Processor identification and the time-stamp counter.
#pragma once

#include <cstdint>

namespace plat {

// Result registers of one identification leaf.
struct CpuIdRegs {
  uint32_t eax, ebx, ecx, edx;
};

// True when the processor has the identification instruction: the ID bit
// (bit 21) of the flags register can be toggled.
bool cpu_has_id();
// Runs the identification instruction for a leaf; false (and zeros) when
// the processor has none.
bool cpu_id(uint32_t leaf, CpuIdRegs* out);
// Divides 5 by 2 with the arithmetic flags cleared beforehand; true when
// the division left them clear (the Cyrix behaviour). False where the test
// cannot be made.
bool cpu_div_keeps_flags();
// The time-stamp counter; 0 on processors without one.
uint64_t cpu_timestamp();

}  // namespace plat
