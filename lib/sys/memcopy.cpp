#include "lib/sys/memcopy.h"

#include <cstring>

#include "lib/sys/cpu.h"

// Every move goes through a local so that a destination just below the
// source (a forward move within one buffer) is read before it is written.

namespace {

// Half a step: 16 bytes the compiler moves as one vector register.
typedef unsigned char Half __attribute__((vector_size(16)));

template <typename T>
inline T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void store(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline void copytail(unsigned char*& d, const unsigned char*& s, uint32_t& n) {
  while (n >= 8) {
    store(d, load<uint64_t>(s));
    d += 8, s += 8, n -= 8;
  }
  if (n >= 4) {
    store(d, load<uint32_t>(s));
    d += 4, s += 4, n -= 4;
  }
  if (n >= 2) {
    store(d, load<uint16_t>(s));
    d += 2, s += 2, n -= 2;
  }
  if (n) *d = *s;
}

// Forward copy in 32-byte steps once the destination is aligned to A bytes.
// Each step loads all 32 bytes before storing any, in the widest moves the
// compiler has for the processor.
template <uintptr_t A>
void copyforward(void* destination, const void* source, int32_t count) {
  if (count <= 0) return;
  auto* d = static_cast<unsigned char*>(destination);
  auto* s = static_cast<const unsigned char*>(source);
  uint32_t n = static_cast<uint32_t>(count);
  if (n >= 32) {
    while (reinterpret_cast<uintptr_t>(d) & (A - 1)) {
      *d++ = *s++;
      n--;
    }
    while (n >= 32) {
      Half lo = load<Half>(s), hi = load<Half>(s + 16);
      store(d, lo);
      store(d + 16, hi);
      d += 32, s += 32, n -= 32;
    }
  }
  copytail(d, s, n);
}

}  // namespace

// The three differ in the alignment they seek; all moves are integer moves
// here, exact for every bit pattern.
void copymem(void* destination, const void* source, int32_t count) {
  copyforward<4>(destination, source, count);
}
void copymemfpu(void* destination, const void* source, int32_t count) {
  copyforward<8>(destination, source, count);
}
void copymemmmx(void* destination, const void* source, int32_t count) {
  copyforward<8>(destination, source, count);
}

void copymemswap(const void* source, void* destination, int32_t count) {
  copymem(destination, source, count);
}
void copymemfpuswap(const void* source, void* destination, int32_t count) {
  copymemfpu(destination, source, count);
}
void copymemmmxswap(const void* source, void* destination, int32_t count) {
  copymemmmx(destination, source, count);
}

void movemem(const void* source, void* destination, int32_t count) {
  if (count <= 0) return;
  auto* d = static_cast<unsigned char*>(destination);
  auto* s = static_cast<const unsigned char*>(source);
  uintptr_t da = reinterpret_cast<uintptr_t>(d), sa = reinterpret_cast<uintptr_t>(s);
  if (da > sa && da - sa < static_cast<uint32_t>(count)) {
    // The destination starts inside the source: copy from the end backwards.
    for (uint32_t i = static_cast<uint32_t>(count); i-- > 0;) d[i] = s[i];
    return;
  }
  if (cpuflags.mmx)
    copymemmmx(d, s, count);  // no MMX state to clear: the moves are integer ones
  else if (cpuflags.pentium)
    copymemfpu(d, s, count);
  else
    copymem(d, s, count);
}

void fillmem32(void* destination, int32_t count, uint32_t value) {
  if (count <= 0) return;
  auto* d = static_cast<unsigned char*>(destination);
  uint32_t n = static_cast<uint32_t>(count);
  // 8-byte stores are integer stores here, so every pattern (0xFF bytes
  // too) takes the wide path; the phase stays that of the range start.
  const uint64_t wide = static_cast<uint64_t>(value) << 32 | value;
  if ((reinterpret_cast<uintptr_t>(d) & 7) == 0) {
    while (n >= 32) {
      for (int i = 0; i < 4; i++) store(d + 8 * i, wide);
      d += 32, n -= 32;
    }
    while (n >= 8) {
      store(d, wide);
      d += 8, n -= 8;
    }
  } else {
    while (n >= 32) {
      for (int i = 0; i < 8; i++) store(d + 4 * i, value);
      d += 32, n -= 32;
    }
  }
  while (n >= 4) {
    store(d, value);
    d += 4, n -= 4;
  }
  // The tail starts at a multiple of 4 from the range start: low bytes first.
  if (n >= 2) {
    store(d, static_cast<uint16_t>(value));
    d += 2, n -= 2;
    value >>= 16;
  }
  if (n) *d = static_cast<unsigned char>(value);
}

void fillmem(void* destination, int32_t count, uint8_t value) {
  fillmem32(destination, count, value * 0x01010101u);
}

void clearmem(void* destination, int32_t count) { fillmem32(destination, count, 0); }
