// Unpacking throughput of each decoder, in unpacked bytes per second, on
// 1 MiB of text-like data with runs (the kind of tables and art the game
// stores packed) and on incompressible bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "lib/sys/packed.h"

#include "tools/lib/packer.h"

namespace {

// Packs 1 MiB of generated data once with a chosen method, then times unpacking it again and again
// into one buffer. The generator's seeds are fixed, so every run measures the same bytes. The
// registrations at the end pair each pack type with text-like data or noise.
struct Gen {
  uint32_t s;
  uint32_t next() {
    // A state of zero would stay zero through all three shifts, so the seed must not be zero.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

std::vector<uint8_t> textlike(size_t n) {
  static const char* kWords[] = {"track ", "car ", "lap ", "finish ", "opponent ", "gear ", "\r\n"};
  Gen g{0x1234567};
  std::vector<uint8_t> v;
  v.reserve(n);
  while (v.size() < n) {
    const uint32_t r = g.next();
    // Tested before the division by 7, so a multiple of both gives a run: 63 makes 63 % 40 + 3 =
    // 26 equal bytes.
    if (r % 9 == 0) {
      v.insert(v.end(), r % 40 + 3, uint8_t(r >> 8));
    } else if (r % 7 == 0) {
      for (int k = 0; k < 9; ++k) v.push_back(uint8_t(0x50 | (g.next() & 15)));
    } else {
      const char* w = kWords[r % 7];
      v.insert(v.end(), w, w + std::strlen(w));
    }
  }
  // The last piece can overshoot n by up to 41 bytes, which are cut off here.
  v.resize(n);
  return v;
}

std::vector<uint8_t> noise(size_t n) {
  Gen g{99};
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(g.next() >> 11);
  return v;
}

void run(benchmark::State& state, uint8_t type, bool random) {
  const std::vector<uint8_t> data = random ? noise(1 << 20) : textlike(1 << 20);
  std::vector<uint8_t> img, out(data.size());
  if (!packimage(data, img, type)) {
    state.SkipWithError("pack failed");
    return;
  }
  for (auto _ : state) {
    const uint32_t n = unpack(img.data(), img.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
    // Only the length is compared, which keeps the check cheap inside the timed loop.
    if (n != data.size()) {
      state.SkipWithError("unpack failed");
      return;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  // Packed size over unpacked size, so 0.5 means the data shrank to half.
  state.counters["ratio"] = double(img.size()) / double(data.size());
}

}  // namespace

BENCHMARK_CAPTURE(run, lz_text, PACK_LZ, false);
BENCHMARK_CAPTURE(run, lz_noise, PACK_LZ, true);
BENCHMARK_CAPTURE(run, huff_text, PACK_HUFF, false);
BENCHMARK_CAPTURE(run, huff_noise, PACK_HUFF, true);
BENCHMARK_CAPTURE(run, huff_delta2_text, PACK_HUFF_DELTA2, false);
BENCHMARK_CAPTURE(run, pair_text, PACK_PAIR, false);
BENCHMARK_CAPTURE(run, pair_noise, PACK_PAIR, true);
BENCHMARK_CAPTURE(run, rle_text, PACK_RLE, false);
BENCHMARK_CAPTURE(run, rle_noise, PACK_RLE, true);
