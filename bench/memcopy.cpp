// Copy and fill routines against the C library's memcpy and memset.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "lib/sys/cpu.h"
#include "lib/sys/memcopy.h"

namespace {

// Sizes: a short blit row, a screen row, a large block move. The offset
// makes the destination misaligned by one byte in the second set.
void sizes(benchmark::internal::Benchmark* b) {
  // Gives eight argument pairs, read back as range(0) for the length and range(1) for the offset.
  for (int off : {0, 1})
    for (int n : {64, 640, 4096, 1 << 20}) b->Args({n, off});
}

// The routine is a template argument, so each one gets its own benchmark from this single body.
template <void (*Copy)(void*, const void*, int32_t)>
void BM_copy(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), off = static_cast<int>(state.range(1));
  // The 64 spare bytes leave room for the offset, since a copy at offset 1 ends one byte past n.
  // Only the destination is shifted; the source stays at the start of its buffer.
  std::vector<unsigned char> src(n + 64, 0x5A), dst(n + 64);
  for (auto _ : state) {
    Copy(dst.data() + off, src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void libcopy(void* d, const void* s, int32_t n) { std::memcpy(d, s, static_cast<size_t>(n)); }
// movemem takes the source first, so the arguments are swapped here to fit the common signature.
void movefwd(void* d, const void* s, int32_t n) { movemem(s, d, n); }

template <void (*Fill)(void*, int32_t, uint32_t)>
void BM_fill(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), off = static_cast<int>(state.range(1));
  std::vector<unsigned char> dst(n + 64);
  for (auto _ : state) {
    Fill(dst.data() + off, n, 0x11111111u);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

// memset repeats one byte, so this matches a 32-bit fill only when all four bytes of v are equal,
// as in 0x11111111.
void libfill(void* d, int32_t n, uint32_t v) { std::memset(d, static_cast<int>(v & 0xFF), static_cast<size_t>(n)); }

// The backward path of movemem: destination just above the source.
void BM_movemem_overlap_up(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<unsigned char> buf(n + 64, 0x33);
  for (auto _ : state) {
    // With n at 640 the two ranges share 624 bytes, and the last byte written is at index 655 of
    // 704.
    movemem(buf.data(), buf.data() + 16, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void BM_memmove_overlap_up(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<unsigned char> buf(n + 64, 0x33);
  for (auto _ : state) {
    std::memmove(buf.data() + 16, buf.data(), static_cast<size_t>(n));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

// A static object, so detection runs during start-up, before main can run a benchmark.
struct Detect {
  Detect() { detectcpu(); }
} detect;

}  // namespace

BENCHMARK(BM_copy<copymem>)->Apply(sizes);
BENCHMARK(BM_copy<copymemfpu>)->Apply(sizes);
BENCHMARK(BM_copy<copymemmmx>)->Apply(sizes);
BENCHMARK(BM_copy<movefwd>)->Apply(sizes);
BENCHMARK(BM_copy<libcopy>)->Apply(sizes);
BENCHMARK(BM_fill<fillmem32>)->Apply(sizes);
BENCHMARK(BM_fill<libfill>)->Apply(sizes);
BENCHMARK(BM_movemem_overlap_up)->Arg(640)->Arg(1 << 20);
BENCHMARK(BM_memmove_overlap_up)->Arg(640)->Arg(1 << 20);
