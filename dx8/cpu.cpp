// Processor features and the two memory primitives chosen by them: fill
// and copy (the pixel rows of readrect and writerect go through copy).
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
// Only x86 builds define this. Elsewhere streaming() hands its whole range to wide().
#define DX8_SSE 1
#endif

#include "dx8/dx8.h"
#include "platform/cpu.h"
#include "platform/kernel.h"

namespace dx8 {

namespace {

// Static storage starts this zeroed, so CopyVariant() answers kCopyPlain until DetectProcessor()
// has run. The vendor field holds 12 characters and a terminator.
struct Processor {
  bool intel, amd, cyrix, centaur;
  char vendor[13];
  uint32_t family, model, stepping;
  bool family6;
  bool mmx, kni, k3d, tsc, cmov;
  uint32_t serial[3];
} gCpu;

// The flag is written only when the variable exists, so an unset one keeps the detected value. "0"
// and text without a leading number both give false.
bool envflag(const char* name, bool* flag) {
  const char* v = plat::env_get(name);
  if (!v) return false;
  *flag = std::strtol(v, nullptr, 10) != 0;
  return true;
}

// Byte-wise until dst is aligned to a (a power of 2), within n.
size_t head(uint8_t*& d, const uint8_t*& s, size_t n, uintptr_t a, bool copy, uint8_t b) {
  // With a = 8 and an address ending in 5, three bytes go and the address ends in 8. Both pointers
  // are references, so the caller continues where this stops; a fill never reads s.
  while (n && (reinterpret_cast<uintptr_t>(d) & (a - 1))) {
    *d++ = copy ? *s++ : b;
    n--;
  }
  return n;
}

// Takes what the block loops leave: 7 bytes become one 4-byte step and three single bytes.
void tail(uint8_t* d, const uint8_t* s, size_t n, bool copy, uint32_t pattern) {
  while (n >= 4) {
    if (copy) std::memcpy(d, s, 4), s += 4;
    else std::memcpy(d, &pattern, 4);
    d += 4;
    n -= 4;
  }
  while (n--) *d++ = copy ? *s++ : static_cast<uint8_t>(pattern);
}

// From an aligned start, 45 bytes go as one block of 32, one step of 8, then 4 and 1 in tail().
void plain(uint8_t* d, const uint8_t* s, size_t n, bool copy, uint32_t pattern) {
  n = head(d, s, n, 4, copy, static_cast<uint8_t>(pattern));
  while (n >= 32) {
    for (int i = 0; i < 8; i++) {
      if (copy) std::memcpy(d + 4 * i, s + 4 * i, 4);
      else std::memcpy(d + 4 * i, &pattern, 4);
    }
    d += 32;
    if (copy) s += 32;
    n -= 32;
  }
  while (n >= 8) {
    if (copy) std::memcpy(d, s, 8), s += 8;
    else std::memcpy(d, &pattern, 4), std::memcpy(d + 4, &pattern, 4);
    d += 8;
    n -= 8;
  }
  tail(d, s, n, copy, pattern);
}

// Eight bytes at a time; copies read a 128-byte block before writing it.
void wide(uint8_t* d, const uint8_t* s, size_t n, bool copy, uint32_t pattern) {
  // The pattern fills both halves: 0x11223344 becomes 0x1122334411223344.
  uint64_t p8 = static_cast<uint64_t>(pattern) << 32 | pattern;
  n = head(d, s, n, copy ? 8 : 4, copy, static_cast<uint8_t>(pattern));
  size_t block = copy ? 128 : 32;
  while (n >= block) {
    uint64_t tmp[16];
    // The 16 words of tmp are exactly one 128-byte copy block. A fill leaves them unset and writes
    // p8 instead.
    if (copy) std::memcpy(tmp, s, block);
    for (size_t i = 0; i < block / 8; i++) std::memcpy(d + 8 * i, copy ? &tmp[i] : &p8, 8);
    d += block;
    if (copy) s += block;
    n -= block;
  }
  while (n >= 8) {
    std::memcpy(d, copy ? static_cast<const void*>(s) : &p8, 8);
    d += 8;
    if (copy) s += 8;
    n -= 8;
  }
  tail(d, s, n, copy, pattern);
}

// Aligned to 32 bytes, then 32-byte blocks written past the cache.
void streaming(uint8_t* d, const uint8_t* s, size_t n, bool copy, uint32_t pattern) {
#ifdef DX8_SSE
  // _mm_stream_si128 requires a 16-byte aligned destination, which this ensures. The source may
  // have any alignment, hence the unaligned loads.
  n = head(d, s, n, 32, copy, static_cast<uint8_t>(pattern));
  __m128i p = _mm_set1_epi32(static_cast<int>(pattern));
  bool any = n >= 32;
  while (n >= 32) {
    __m128i a = copy ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)) : p;
    __m128i b = copy ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)) : p;
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
    d += 32;
    if (copy) s += 32;
    n -= 32;
  }
  // Streamed stores are weakly ordered. The fence makes them visible before any store that
  // follows, and is skipped when no block was streamed.
  if (any) _mm_sfence();
  wide(d, s, n, copy, pattern);
#else
  wide(d, s, n, copy, pattern);
#endif
}

}  // namespace

void DetectProcessor() {
  // Clearing first also zeroes the last vendor byte, which ends the string for the strcmp calls
  // below.
  gCpu = Processor{};
  if (!plat::cpu_has_id()) {
    gCpu.cyrix = plat::cpu_div_keeps_flags();
    return;
  }
  plat::CpuIdRegs r;
  plat::cpu_id(0, &r);
  // CPUID leaf 0 returns the vendor text in the order EBX, EDX, ECX, not in register order.
  std::memcpy(gCpu.vendor, &r.ebx, 4);
  std::memcpy(gCpu.vendor + 4, &r.edx, 4);
  std::memcpy(gCpu.vendor + 8, &r.ecx, 4);
  uint32_t highest = r.eax;
  if (highest < 1) return;
  gCpu.intel = std::strcmp(gCpu.vendor, "GenuineIntel") == 0;
  gCpu.amd = std::strcmp(gCpu.vendor, "AuthenticAMD") == 0;
  gCpu.cyrix = std::strcmp(gCpu.vendor, "CyrixInstead") == 0;
  gCpu.centaur = std::strcmp(gCpu.vendor, "CentaurHauls") == 0;
  plat::cpu_id(1, &r);
  // An eax of 0x683 gives family 6, model 8, stepping 3.
  gCpu.family = (r.eax >> 8) & 15;
  gCpu.model = (r.eax >> 4) & 15;
  gCpu.stepping = r.eax & 15;
  gCpu.family6 = gCpu.family >= 6;
  uint32_t features = r.edx;
  if (gCpu.amd || gCpu.centaur) {
    plat::CpuIdRegs x;
    plat::cpu_id(0x80000001u, &x);
    features = x.edx;
  }
  gCpu.kni = features & (1u << 25);
  gCpu.k3d = features & (1u << 31);
  gCpu.mmx = features & (1u << 23);
  gCpu.tsc = features & (1u << 4);
  gCpu.cmov = features & (1u << 15);
  // The environment is read after detection so that it wins: ISKNI=0 moves CopyVariant() from
  // streaming to kCopyMmx, or to plain if mmx is off too.
  envflag("ISMMX", &gCpu.mmx);
  envflag("ISK3D", &gCpu.k3d);
  envflag("ISKNI", &gCpu.kni);
  if (highest >= 3) {
    plat::cpu_id(3, &r);
    gCpu.serial[0] = r.eax;
    gCpu.serial[1] = r.ecx;
    gCpu.serial[2] = r.edx;
  }
}

// The order is the preference: kni wins even when mmx is also set.
CopyKind CopyVariant() { return gCpu.kni ? kCopyStreaming : gCpu.mmx ? kCopyMmx : kCopyPlain; }

void Fill(void* dst, uint32_t pattern, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  switch (CopyVariant()) {
    case kCopyStreaming:
      return streaming(d, nullptr, n, false, pattern);
    case kCopyMmx:
      return wide(d, nullptr, n, false, pattern);
    default:
      return plain(d, nullptr, n, false, pattern);
  }
}

void Copy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  switch (CopyVariant()) {
    case kCopyStreaming:
      return streaming(d, s, n, true, 0);
    case kCopyMmx:
      return wide(d, s, n, true, 0);
    default:
      return plain(d, s, n, true, 0);
  }
}

}  // namespace dx8
