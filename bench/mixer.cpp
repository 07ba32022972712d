// The mixer's cost with all sixteen voices busy, as a share of one core:
// processor time to mix a second of 16-bit stereo output at 22050 Hz,
// against the second it lasts. The voices are a race's own loops (engines,
// road and traffic 16-bit; ambience, scrapes, squeal, horns and rain
// 4-bit), each at its own pitch, pan and volume, so every resampler path
// runs. The output is made as the sound driver makes it: a control tick
// before each hundredth of a second, the fill between ticks in whole
// sixteen-frame pieces. Arguments: the tunnel's reverb on or off, and the
// voices held or moved as a race moves them (bend, pan and volume of every
// voice 32 times a second, so the gain ramps run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib/snd/sndcore.h"
#include "lib/snd/sndmix.h"
#include "lib/snd/sndplay.h"
#include "lib/snd/voice.h"
#include "tools/lib/sounddata.h"

namespace {

constexpr int32_t kRate = 22050;
constexpr uint32_t kFormat = 0x808;  // 16-bit stereo, 22050 Hz
constexpr int32_t kUpdatesPerSecond = 32;

// A driver with no device: the start does what the binding's does, and
// the benchmark runs the fill itself.
int32_t caps() { return 0x10000 | 0xF | 0x3E00; }
int32_t start(uint32_t format) {
  if (SNDmixinit(format, SNDvoiceend) != 0) return -8;
  SNDreverbinit(SNDmixrate());
  return 0;
}
int32_t stop() { return 0; }

// The driver's tick clock: a tick before each hundredth of a second of
// output, the frames between ticks rounded down to sixteen.
struct DriverClock {
  int32_t ticks = 0, covered = 0, left = 0;
  // Mixes frames frames into out; update runs after each tick.
  template <class F>
  void fill(int16_t* out, int32_t frames, F update) {
    while (frames > 0) {
      if (left == 0) {
        ++ticks;
        SNDtick();
        update(ticks);
        const int32_t next = (static_cast<int32_t>(int64_t{kRate} * ticks / 100) - covered) & ~15;
        covered += next;
        left = next;
        if (ticks >= 30000) ticks = covered = 0;
      }
      const int32_t n = frames < left ? frames : left;
      SNDmixfill(out, n);
      out += 2 * n;
      frames -= n;
      left -= n;
    }
  }
};

enum Bank { kOwnEngine, kCarA, kCarB, kGeneral, kAmbience, kRain, kBanks };

struct Sound {
  Bank bank;
  int32_t item;
  int8_t volume, pan, bend;  // bend 64: the sample's own pitch
  int8_t reverb;             // the voice's reverb controller
};
const Sound kSounds[16] = {
    {kOwnEngine, 0, 60, 64, 84, 127},  // own engine under load and coasting, crossfaded
    {kOwnEngine, 1, 24, 64, 84, 127},  //
    {kOwnEngine, 3, 50, 64, 70, 127},  // own horn (4-bit)
    {kCarA, 0, 45, 34, 52, 127},       // two cars of one kind, two of another
    {kCarA, 0, 32, 100, 95, 127},      //
    {kCarB, 0, 26, 12, 41, 0},         //
    {kCarB, 0, 20, 118, 103, 0},       //
    {kGeneral, 0, 40, 64, 72, 127},    // road
    {kGeneral, 1, 34, 22, 46, 127},    // traffic engines
    {kGeneral, 1, 28, 108, 77, 0},     //
    {kGeneral, 10, 36, 96, 60, 127},   // traffic horn (4-bit from here on)
    {kGeneral, 40, 50, 88, 66, 127},   // scrape
    {kGeneral, 42, 45, 58, 73, 127},   // squeal
    {kGeneral, 44, 38, 30, 55, 127},   // low scrape
    {kAmbience, 4, 30, 64, 61, 127},   // the track's wind
    {kRain, 4, 30, 64, 64, 0},         // rain, at its own pitch
};

int8_t clamp127(int32_t v) { return static_cast<int8_t>(v < 0 ? 0 : (v > 127 ? 127 : v)); }

void BM_MixSixteenVoices(benchmark::State& state) {
  const bool tunnel = state.range(0) != 0;
  const bool moving = state.range(1) != 0;
  static const SndDriverHooks hooks{caps, start, stop};
  SNDsetdriverhooks(&hooks);
  SNDinstallplay();
  if (SNDinit(static_cast<int32_t>(kFormat), 0) != 0) {
    SNDsetdriverhooks(nullptr);
    state.SkipWithError("sound did not start");
    return;
  }
  std::vector<std::vector<uint8_t>> banks(kBanks);
  banks[kOwnEngine] = sounddata::engineBank(0, 0);
  banks[kCarA] = sounddata::engineBank(5, 'o');
  banks[kCarB] = sounddata::engineBank(9, 'o');
  banks[kGeneral] = sounddata::generalBank();
  banks[kAmbience] = sounddata::ambienceBank(0);
  banks[kRain] = sounddata::rainBank();
  int32_t ids[kBanks];
  for (int32_t b = 0; b < kBanks; ++b) SNDregisterbankimage(&ids[b], banks[b].data(), banks[b].size());
  // The race's reverb, on as in a tunnel or off.
  SNDsetreverb(0, 127, 20, 0, 0);
  SNDreverblevel(0, tunnel ? 127 : 0);

  int32_t handles[16];
  for (int32_t i = 0; i < 16; ++i) {
    const Sound& s = kSounds[i];
    SndPlayRequest req;
    SNDinitrequest(&req);
    req.bankslot = static_cast<uint8_t>(ids[s.bank]);
    req.sample = s.item;
    req.volume = s.volume;
    req.pan = s.pan;
    req.bendctl = s.bend;
    req.reverbctl = s.reverb;
    handles[i] = SNDplaybank(&req);
  }
  // Every voice on its own channel, audible; the sends as the tunnel has them.
  int32_t sends = 0;
  bool ok = true;
  for (int32_t i = 0; i < 16; ++i) {
    const SndMixChannel* c = SNDmixchannel(SNDvoiceindex(handles[i]));
    ok = ok && handles[i] >= 0 && c && c->active && (c->left || c->right);
    sends += c && c->reverbgain ? 1 : 0;
  }
  auto finish = [&] {
    for (int32_t id : ids) SNDunregisterbank(id);
    SNDshutdown();
    SNDsetdriverhooks(nullptr);
  };
  if (!ok || (sends > 0) != tunnel) {
    finish();
    state.SkipWithError("the sixteen voices did not start as asked");
    return;
  }

  // A race's control update: every voice's bend, pan and volume swing a
  // little around where it started.
  auto update = [&](int32_t tick) {
    if (!moving || tick * kUpdatesPerSecond / 100 == (tick - 1) * kUpdatesPerSecond / 100) return;
    const int32_t u = tick * kUpdatesPerSecond / 100;
    for (int32_t i = 0; i < 16; ++i) {
      const Sound& s = kSounds[i];
      const int32_t swing = std::abs((u + 5 * i) % 16 - 8) - 4;  // -4..4
      SNDvoicepitchbend(handles[i], clamp127(s.bend + swing));
      SNDvoicepan(handles[i], clamp127(s.pan + 2 * swing));
      SNDvoicevolume(handles[i], clamp127(s.volume + swing));
    }
  };

  DriverClock clock;
  std::vector<int16_t> out(static_cast<size_t>(kRate) * 2);
  for (auto _ : state) {
    SNDlock();
    clock.fill(out.data(), kRate, update);
    SNDunlock();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  int32_t playing = 0;
  for (int32_t h : handles) playing += SNDvoicedone(h) == 0;
  int32_t peak = 0;
  for (int16_t v : out) peak = std::max(peak, std::abs(int32_t{v}));
  finish();
  if (playing != 16 || peak == 0) {
    state.SkipWithError("voices ended or the mix was silent");
    return;
  }
  state.counters["voices"] = playing;
  state.counters["reverb_sends"] = sends;
  // An iteration is one second of sound: processor seconds per second of
  // sound, the share of one core (printed as a time: 5ms is 0.5%).
  state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixSixteenVoices)
    ->ArgNames({"tunnel", "moving"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
