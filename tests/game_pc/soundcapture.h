// The game's sound started on the capture driver (a sound driver that
// keeps what it is given to play), and measures of what it played: level,
// pitch, the strength of a tone or a band.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "game/braxel/platform.h"
#include "game/pc/audio.h"
#include "include/compat.h"
#include "lib/snd/snddrv.h"
#include "lib/snd/sndcore.h"
#include "lib/snd/sndmix.h"
#include "lib/sys/timer.h"
#include "lib/sys/async.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/sys/fixtures.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

namespace capture {

constexpr int32_t kRate = 22050;

// The capture driver's own entries, found in the module the game loaded.
struct Entries {
  void (*pump)(int32_t) = nullptr;
  void (*setclocked)(int32_t) = nullptr;
  void (*setcaps)(int32_t, int32_t) = nullptr;
  uint32_t (*format)() = nullptr;
  int32_t (*starts)() = nullptr;
  int64_t (*read)(int64_t, void*, int64_t, int64_t*) = nullptr;
  void (*clear)() = nullptr;
};

inline Entries& entries() {
  static Entries e;
  if (!e.pump) {
    void* m = dlopen(CAPTURESND_SO, RTLD_NOW);
    EXPECT_NE(m, nullptr);
    if (!m) return e;
    e.pump = reinterpret_cast<void (*)(int32_t)>(dlsym(m, "capturesnd_pump"));
    e.setclocked = reinterpret_cast<void (*)(int32_t)>(dlsym(m, "capturesnd_setclocked"));
    e.setcaps = reinterpret_cast<void (*)(int32_t, int32_t)>(dlsym(m, "capturesnd_setcaps"));
    e.format = reinterpret_cast<uint32_t (*)()>(dlsym(m, "capturesnd_format"));
    e.starts = reinterpret_cast<int32_t (*)()>(dlsym(m, "capturesnd_starts"));
    e.read = reinterpret_cast<int64_t (*)(int64_t, void*, int64_t, int64_t*)>(dlsym(m, "capturesnd_read"));
    e.clear = reinterpret_cast<void (*)()>(dlsym(m, "capturesnd_clear"));
  }
  return e;
}

// Starts the game's sound on the capture driver (the window thread runs the
// driver's start). Clocked: the timer's serve plays in time; else the test
// pumps the output.
inline bool startSound(bool clocked) {
  opentestwindow();
  SNDsetdriverpath(CAPTURESND_SO);
  entries().setclocked(clocked ? 1 : 0);
  entries().clear();
  Audio_gSfxOn = Audio_gSpeechOn = Audio_gMusicOn = 1;
  Audio_InitSound();
  return gSnd.started;
}

inline void stopSound() {
  Audio_Shutdown();
  SNDsetdriverpath(nullptr);
  entries().setclocked(0);
  Audio_gSfxOn = Audio_gSpeechOn = Audio_gMusicOn = 1;
}

// Mixes frames of output under the sound lock, as the driver's serve does.
inline void pump(int32_t frames) {
  SndLocked lock;
  entries().pump(frames);
}

// The 16-bit stereo output so far, from frame `from` on.
inline std::vector<int16_t> stereo(int64_t from = 0) {
  int64_t total = 0;
  entries().read(0, nullptr, 0, &total);
  const int64_t at = from * 4;
  if (at >= total) return {};
  std::vector<int16_t> out(static_cast<size_t>((total - at) / 2));
  entries().read(at, out.data(), static_cast<int64_t>(out.size()) * 2, nullptr);
  return out;
}
inline int64_t frames() {
  int64_t total = 0;
  entries().read(0, nullptr, 0, &total);
  return total / 4;
}

inline std::vector<double> mono(const std::vector<int16_t>& lr) {
  std::vector<double> m(lr.size() / 2);
  for (size_t i = 0; i < m.size(); ++i) m[i] = (lr[2 * i] + lr[2 * i + 1]) / 65536.0;
  return m;
}
inline std::vector<double> side(const std::vector<int16_t>& lr, int32_t which) {
  std::vector<double> m(lr.size() / 2);
  for (size_t i = 0; i < m.size(); ++i) m[i] = lr[2 * i + which] / 32768.0;
  return m;
}

// ---- Measures ---------------------------------------------------------------------

inline double rms(const std::vector<double>& x, size_t at, size_t n) {
  double s = 0;
  size_t k = 0;
  for (size_t i = at; i < at + n && i < x.size(); ++i, ++k) s += x[i] * x[i];
  return k ? std::sqrt(s / static_cast<double>(k)) : 0;
}

inline double peakOf(const std::vector<int16_t>& x) {
  int32_t p = 0;
  for (int16_t v : x) p = std::max(p, std::abs(int32_t(v)));
  return p / 32768.0;
}

// Amplitude of a tone of freq in the window (Goertzel, Hann window).
inline double tone(const std::vector<double>& x, size_t at, size_t n, double freq) {
  const double w = 2 * M_PI * freq / kRate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0, wsum = 0;
  for (size_t i = 0; i < n && at + i < x.size(); ++i) {
    const double h = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    wsum += h;
    const double s = x[at + i] * h + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double p = s1 * s1 + s2 * s2 - c * s1 * s2;
  return wsum > 0 ? 2 * std::sqrt(std::max(p, 0.0)) / wsum : 0;
}

// The frequency of the strongest tone between lo and hi Hz: a scan of
// tones, refined around the best.
inline double peakFrequency(const std::vector<double>& x, size_t at, size_t n, double lo, double hi) {
  double best = lo, level = -1;
  for (double f = lo; f <= hi; f += 2.0) {
    const double t = tone(x, at, n, f);
    if (t > level) {
      level = t;
      best = f;
    }
  }
  for (double f = best - 2; f <= best + 2; f += 0.25) {
    const double t = tone(x, at, n, f);
    if (t > level) {
      level = t;
      best = f;
    }
  }
  return best;
}

// The period's frequency of a voiced sound between fmin and fmax Hz, by the
// cumulative mean normalised difference of the signal with itself.
inline double pitch(const std::vector<double>& x, size_t at, size_t n, double fmin, double fmax) {
  const size_t tmin = static_cast<size_t>(kRate / fmax), tmax = static_cast<size_t>(kRate / fmin) + 1;
  if (at + n + tmax > x.size()) return 0;
  std::vector<double> d(tmax + 1, 0);
  for (size_t t = 1; t <= tmax; ++t)
    for (size_t i = 0; i < n; ++i) {
      const double e = x[at + i] - x[at + i + t];
      d[t] += e * e;
    }
  double sum = 0;
  std::vector<double> m(tmax + 1, 1);
  for (size_t t = 1; t <= tmax; ++t) {
    sum += d[t];
    m[t] = sum > 0 ? d[t] * static_cast<double>(t) / sum : 1;
  }
  size_t best = 0;
  for (size_t t = tmin; t < tmax; ++t) {
    if (m[t] < 0.2 && m[t] <= m[t - 1] && m[t] <= m[t + 1]) {
      best = t;
      break;
    }
    if (!best || m[t] < m[best]) best = t;
  }
  if (best <= tmin || best >= tmax) return kRate / static_cast<double>(best ? best : 1);
  const double a = m[best - 1], b = m[best], c = m[best + 1];
  const double den = a - 2 * b + c;
  const double shift = den != 0 ? 0.5 * (a - c) / den : 0;
  return kRate / (static_cast<double>(best) + shift);
}

// A one-pole low-pass of the signal (for pitch work under noise).
inline std::vector<double> lowpassed(const std::vector<double>& x, double freq) {
  std::vector<double> y(x.size());
  const double a = 1 - std::exp(-2 * M_PI * freq / kRate);
  double s = 0;
  for (size_t i = 0; i < x.size(); ++i) y[i] = s += a * (x[i] - s);
  return y;
}
// Energy above freq: the signal less its low-pass, twice over.
inline std::vector<double> highpassed(const std::vector<double>& x, double freq) {
  std::vector<double> y = x, l = lowpassed(x, freq);
  for (size_t i = 0; i < y.size(); ++i) y[i] -= l[i];
  l = lowpassed(y, freq);
  for (size_t i = 0; i < y.size(); ++i) y[i] -= l[i];
  return y;
}

// Writes the capture as a WAV file in the build tree, for a listener.
inline void save(const std::vector<int16_t>& lr, const std::string& name) {
  const std::string path = std::string(AUDIO_CAPTURES) + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  const uint32_t bytes = static_cast<uint32_t>(lr.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  std::fwrite(lr.data(), 2, lr.size(), f);
  std::fclose(f);
}

// A suite on the demo tree's data with the game's folders pointing at it,
// the memory manager and the asynchronous reader running; each test starts
// and stops sound itself. Timed suites also run the timer, so that the
// capture driver is served as a device plays.
class SoundSuite : public ::testing::Test {
 protected:
  static void setUpSuite(bool timed) {
    timed_ = timed;
    std::memcpy(paths_, PathTable, sizeof paths_);
    dir_ = new ScratchDir;
    std::string error;
    ASSERT_TRUE(demotree::build(dir_->root(), &error)) << error;
    initmemmanlimit(2000, 64 << 20);
    Platform_SetDataRoot(dir_->root().c_str());
    initasync(20, 0, 0);
    opentestwindow();
    if (timed) inittimer(128);
  }
  static void TearDownTestSuite() {
    if (timed_) {
      stoptimer();
      tickspersecond = 100;  // as before any timer ran: sound may start again
    }
    restoreasync();
    closewinfiles();  // the file table lives in the memory manager's region
    restorememman();
    std::memcpy(PathTable, paths_, sizeof paths_);
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    settings_ = Front_gSettings;
    levels_[0] = gSfxLevel, levels_[1] = gMusicLevelFrontEnd, levels_[2] = gMusicLevelRace;
  }
  void TearDown() override {
    if (gSnd.started) stopSound();
    entries().setcaps(0x3E0F, 0);
    Front_gSettings = settings_;
    gSfxLevel = levels_[0], gMusicLevelFrontEnd = levels_[1], gMusicLevelRace = levels_[2];
  }
  static void set(int32_t offset, uint8_t v) { FeSettings_SetByte(Front_gSettings, offset, v); }
  // Runs the system tasks for ms of real time (the stream reader and the
  // players move on meanwhile).
  static void run(uint32_t ms) {
    const uint64_t end = plat::clock_ns() + uint64_t(ms) * 1000000;
    while (plat::clock_ns() < end) {
      runsystemtasks(0);
      plat::sleep_ms(2);
    }
  }
  template <class F>
  static bool until(F done, uint32_t ms) {
    const uint64_t end = plat::clock_ns() + uint64_t(ms) * 1000000;
    while (!done()) {
      if (plat::clock_ns() > end) return false;
      runsystemtasks(0);
      plat::sleep_ms(2);
    }
    return true;
  }
  // Level of the output over the last ms milliseconds.
  static double recentLevel(uint32_t ms) {
    const int64_t n = int64_t(ms) * kRate / 1000;
    const int64_t from = frames() > n ? frames() - n : 0;
    const std::vector<double> m = mono(stereo(from));
    return rms(m, 0, m.size());
  }

  static ScratchDir* dir_;
  static bool timed_;
  static const char* paths_[PathTable_kSlots];
  FeSettings settings_{};
  int32_t levels_[3] = {};
};
inline ScratchDir* SoundSuite::dir_ = nullptr;
inline bool SoundSuite::timed_ = false;
inline const char* SoundSuite::paths_[PathTable_kSlots] = {};

}  // namespace capture
