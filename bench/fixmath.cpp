// Throughput of the fixed-point products and quotients that the simulation
// runs in every inner loop, with the table functions for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lib/sys/fixmath.h"

namespace {

// Times each fixed-point function over the same 4096 prepared operands, so that generating them
// stays outside the measured loop. Each benchmark adds its results into one sum and hands that to
// DoNotOptimize, which keeps the compiler from dropping the calls. The matrix product is the
// exception: it repeats on one pair of matrices.
constexpr int kCount = 4096;

// Operands of mixed size and sign; no zero divisors.
std::vector<Fixed> operands(uint32_t seed) {
  std::vector<Fixed> v(kCount);
  for (Fixed& x : v) {
    seed = seed * 1664525u + 1013904223u;
    // The low four bits of the seed choose a shift of 0 to 15, which spreads the magnitudes. Seed
    // 1 steps to 1015568748, whose low bits give 12, so the first operand is 247941. Those bits
    // repeat every 16 steps, so each run of 16 operands uses every shift once.
    x = Fixed(seed) >> (seed & 15);
    if (x == 0) x = 1;
  }
  return v;
}

void BM_fixmul(benchmark::State& state) {
  std::vector<Fixed> a = operands(1), b = operands(2);
  for (auto _ : state) {
    Fixed acc = 0;
    for (int i = 0; i < kCount; ++i) acc = wrapadd(acc, fixmul(a[i], b[i]));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_fixmul);

void BM_fixdiv(benchmark::State& state) {
  std::vector<Fixed> a = operands(3), b = operands(4);
  for (auto _ : state) {
    Fixed acc = 0;
    for (int i = 0; i < kCount; ++i) acc = wrapadd(acc, fixdiv(a[i], b[i]));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_fixdiv);

void BM_fixsqrt(benchmark::State& state) {
  std::vector<Fixed> a = operands(5);
  for (auto _ : state) {
    Fixed acc = 0;
    // The cast turns negative operands into large unsigned ones: -1 becomes 4294967295.
    for (int i = 0; i < kCount; ++i) acc = wrapadd(acc, fixsqrt(uint32_t(a[i])));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_fixsqrt);

void BM_fixsin(benchmark::State& state) {
  std::vector<Fixed> a = operands(6);
  for (auto _ : state) {
    Fixed acc = 0;
    for (int i = 0; i < kCount; ++i) acc = wrapadd(acc, fixsin(a[i]));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_fixsin);

void BM_fixatan2(benchmark::State& state) {
  std::vector<Fixed> a = operands(7), b = operands(8);
  for (auto _ : state) {
    Fixed acc = 0;
    for (int i = 0; i < kCount; ++i) acc = wrapadd(acc, fixatan2(a[i], b[i]));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_fixatan2);

void BM_fixmatmul(benchmark::State& state) {
  FixMatrix a, b;
  fixmatrotx(a, 0x1234);
  fixmatroty(b, 0x2345);
  for (auto _ : state) {
    fixmatmul(a, b, a);
    benchmark::DoNotOptimize(a);
  }
  // One matrix product counts as one item, against kCount items a pass in the loops above.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fixmatmul);

}  // namespace
