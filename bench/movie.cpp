// Decode time of one 640 x 480 movie frame (the goal: under 2 ms on one
// core), for a scene of the demo movies drawn at twice its size, the same
// coded finer, and noise (every block dense); and the conversion of a
// decoded frame into 16-bit pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frontend/pc/dct.h"
#include "lib/gfx/imagewin.h"
#include "lib/sys/mem.h"
#include "tools/lib/demomovies.h"
#include "tools/lib/movieencoder.h"

namespace {

// Times the movie decoder and the pixel conversion on 640 x 480 frames made and encoded in memory.
// Each decode benchmark encodes its picture once, then decodes that same chunk over and over into
// the same buffers, so neither encoding nor allocation is measured. The conversion benchmark
// decodes one frame beforehand and repeats only the conversion.
constexpr int32_t kW = 640, kH = 480;

std::vector<uint32_t> sceneAtTwice(int32_t scene, int32_t frame) {
  const std::vector<uint32_t> small = demomovies::sceneFrame(scene, frame);
  std::vector<uint32_t> big(size_t(kW) * kH);
  // Each source pixel fills a 2 x 2 square: pixel (5, 3) comes from (2, 1). The scene must
  // therefore be at least 320 x 240.
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++) big[size_t(y) * kW + x] = small[size_t(y / 2) * demomovies::kWidth + x / 2];
  return big;
}

std::vector<uint32_t> noise() {
  std::vector<uint32_t> px(size_t(kW) * kH);
  uint32_t s = 99;
  for (uint32_t& p : px) {
    s = s * 1664525u + 1013904223u;
    p = s >> 8;
  }
  return px;
}

void decode(benchmark::State& state, const std::vector<uint32_t>& frame, int32_t q) {
  int32_t used = 0;
  const std::vector<uint8_t> chunk = movie::encodeFrame(frame, kW, kH, q, &used);
  // Half a 32-bit word for each pixel, 153600 words in all; the token buffer below has one entry
  // for each pixel.
  std::vector<uint32_t> image(size_t(kW / 2) * kH);
  std::vector<uint16_t> tokens(size_t(kW) * kH);
  for (auto _ : state) {
    const int32_t r = Dct_DecodeFrame(chunk.data(), chunk.size(), image.data(), kW, kH, tokens.data(), tokens.size());
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["chunk_bytes"] = double(chunk.size());
  // Reports the value encodeFrame stored in used, not the q that was asked for.
  state.counters["q"] = used;
}

void BM_DecodeScene(benchmark::State& state) { decode(state, sceneAtTwice(1, 40), 3); }
// Both the picture and q differ from BM_DecodeScene, so the two times do not show the effect of q
// alone.
void BM_DecodeSceneFine(benchmark::State& state) { decode(state, sceneAtTwice(0, 59), 1); }
void BM_DecodeNoise(benchmark::State& state) { decode(state, noise(), 2); }

void BM_ConvertFrame(benchmark::State& state) {
  initmemmanlimit(1000, 32 << 20);
  initrow();
  ImageWindow* w = makewindow(kW, kH, 16, 0);
  const std::vector<uint8_t> chunk = movie::encodeFrame(sceneAtTwice(1, 40), kW, kH, 3);
  std::vector<uint32_t> image(size_t(kW / 2) * kH);
  std::vector<uint16_t> tokens(size_t(kW) * kH);
  Dct_DecodeFrame(chunk.data(), chunk.size(), image.data(), kW, kH, tokens.data(), tokens.size());
  // Dct_ConvertRows is given no window, so the one made above has to be set before the loop.
  setwindow(w);
  for (auto _ : state) benchmark::DoNotOptimize(Dct_ConvertRows(image.data(), 0, 0, kW, kH, 0));
}

BENCHMARK(BM_DecodeScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSceneFine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertFrame)->Unit(benchmark::kMillisecond);

}  // namespace
