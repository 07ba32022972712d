#include "platform/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define KORVAL_X86 1
#endif

namespace plat {

#ifdef KORVAL_X86

namespace {
constexpr uintptr_t kIdBit = uintptr_t(1) << 21;

uintptr_t readflags() { return __readeflags(); }
void writeflags(uintptr_t f) { __writeeflags(f); }
}  // namespace

bool cpu_has_id() {
  uintptr_t before = readflags();
  writeflags(before ^ kIdBit);
  uintptr_t after = readflags();
  writeflags(before);
  return ((before ^ after) & kIdBit) != 0;
}

bool cpu_id(uint32_t leaf, CpuIdRegs* out) {
  CpuIdRegs r{0, 0, 0, 0};
  bool ok = cpu_has_id();
  if (ok) __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
  if (out) *out = r;
  return ok;
}

bool cpu_div_keeps_flags() {
#ifdef __x86_64__
  // LAHF/SAHF exist in 64-bit mode only where the extended leaf says so.
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0x80000001u, &a, &b, &c, &d) || !(c & 1u)) return false;
#endif
  unsigned char flags;
  // AH = 0 through SAHF clears SF, ZF, AF, PF and CF; LAHF reads them back
  // after the division. Bit 1 always reads as 1, so untouched flags give 2.
  __asm__ volatile(
      "xorl %%eax, %%eax\n\t"
      "sahf\n\t"
      "movl $5, %%eax\n\t"
      "movb $2, %%cl\n\t"
      "divb %%cl\n\t"
      "lahf\n\t"
      "movb %%ah, %0\n\t"
      : "=q"(flags)
      :
      : "eax", "ecx", "cc");
  return flags == 2;
}

uint64_t cpu_timestamp() {
  CpuIdRegs r;
  static const bool has_tsc = cpu_id(0, &r) && r.eax >= 1 && cpu_id(1, &r) && (r.edx & (1u << 4));
  return has_tsc ? __rdtsc() : 0;
}

#else

bool cpu_has_id() { return false; }
bool cpu_id(uint32_t, CpuIdRegs* out) {
  if (out) *out = CpuIdRegs{0, 0, 0, 0};
  return false;
}
bool cpu_div_keeps_flags() { return false; }
uint64_t cpu_timestamp() { return 0; }

#endif

}  // namespace plat
