// The mixer's cost with all sixteen voices busy, as a share of one core:
// the time to mix a second of 16-bit stereo output at 22050 Hz, against
// the second it lasts. The voices play the game's own race sounds (engine
// loops 16-bit, road, traffic, rain and scrapes 4-bit), each bent to its
// own pitch so every resampler works, with the reverb of a tunnel on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lib/snd/sndcore.h"
#include "lib/snd/sndmix.h"
#include "lib/snd/sndplay.h"
#include "lib/snd/voice.h"
#include "tools/lib/sounddata.h"

namespace {

constexpr int32_t kRate = 22050;
constexpr uint32_t kFormat = 0x808;  // 16-bit stereo, 22050 Hz

// A driver with no device: the benchmark calls the fill itself.
int32_t caps() { return 0x10000 | 0xF | 0x3E00; }
int32_t start(uint32_t format) {
  if (SNDmixinit(format, SNDvoiceend) != 0) return -8;
  SNDreverbinit(SNDmixrate());
  return 0;
}
int32_t stop() { return 0; }

void BM_MixSixteenVoices(benchmark::State& state) {
  static const SndDriverHooks hooks{caps, start, stop};
  SNDsetdriverhooks(&hooks);
  SNDinstallplay();
  if (SNDinit(static_cast<int32_t>(kFormat), 0) != 0) {
    state.SkipWithError("sound did not start");
    return;
  }
  std::vector<std::vector<uint8_t>> banks = {sounddata::engineBank(0, 0), sounddata::engineBank(5, 'o'),
                                             sounddata::generalBank(), sounddata::rainBank()};
  int32_t ids[4];
  for (size_t i = 0; i < banks.size(); ++i) SNDregisterbankimage(&ids[i], banks[i].data(), banks[i].size());
  // Sixteen looping sounds: bank, item.
  const int32_t plays[16][2] = {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 0}, {2, 0}, {2, 0},
                                {2, 1}, {2, 1}, {2, 40}, {2, 42}, {2, 44}, {3, 4}, {0, 3}, {1, 1}};
  int32_t started = 0;
  for (int32_t i = 0; i < 16; ++i) {
    SndPlayRequest req;
    SNDinitrequest(&req);
    req.bankslot = static_cast<uint8_t>(ids[plays[i][0]]);
    req.sample = plays[i][1];
    req.volume = 40;
    req.pan = static_cast<int8_t>(i * 8);
    req.bendctl = static_cast<int8_t>(20 + i * 6);
    started += SNDplaybank(&req) >= 0;
  }
  SNDreverblevel(0, 127);
  std::vector<int16_t> out(static_cast<size_t>(kRate) * 2);
  for (auto _ : state) {
    SNDlock();
    SNDmixfill(out.data(), kRate);
    for (int32_t t = 0; t < 100; ++t) SNDtick();
    SNDunlock();
    benchmark::DoNotOptimize(out.data());
  }
  // Seconds of mixing per second of sound, in percent: the share of one
  // core (an iteration is one second of sound).
  state.counters["voices"] = started;
  state.counters["core_percent"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  SNDshutdown();
  SNDsetdriverhooks(nullptr);
}
BENCHMARK(BM_MixSixteenVoices)->Unit(benchmark::kMillisecond);

}  // namespace
