/*
 * Synthesises game sounds in code as buffers of doubles at kRate: engines, horns, weather,
 * impacts, a formant voice and sections of music. Seeded noise, two-pole filters, envelopes and
 * mixing at the top are the tools, and the generators below combine them, some calling each other
 * (a gear clunk starts from a thud, a bark from the voice). Generators named as loops must join
 * end to start without a click, so they use periodic curves and the loop filters, while one-shots
 * use the plain filters and fades. Randomness comes from a Noise built from the caller's seed, so
 * the order of draws is part of the sound. Levels are free until normalise and pcm turn a wave
 * into 16-bit samples.
 */
#include "tools/lib/soundsynth.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

double secondsOf(size_t frames) { return static_cast<double>(frames) / kRate; }
// Rounds to the nearest frame. The result is unsigned, so a negative time must not reach it.
size_t framesOf(double seconds) { return static_cast<size_t>(std::lround(seconds * kRate)); }

// Runs a filter over a loop twice, keeping the second pass, so its state at
// the loop's start is the one its end leaves.
template <class F>
void loopFilter(Wave& w, F make) {
  // The filter is made once and keeps its history between the two passes. Making it anew for the
  // second pass would start it from rest and put the click back at the seam.
  Biquad f = make();
  for (double v : w) f.run(v);
  for (double& v : w) v = f.run(v);
}

// A smooth random curve through n points per loop (periodic), values about
// -1..1.
Wave smoothCurve(size_t frames, int32_t points, Noise& n) {
  // The points are drawn before anything else, so a call moves the shared noise on by exactly that
  // many values. There must be at least one point, because the index below is taken modulo their
  // number.
  std::vector<double> p(static_cast<size_t>(points));
  for (double& v : p) v = n.next();
  Wave w(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double x = static_cast<double>(i) * points / static_cast<double>(frames);
    // The neighbour of the last point is the first, which makes the curve periodic. With 1000
    // frames and 4 points, frame 875 gives x = 3.5, so it lies halfway between p[3] and p[0].
    const int32_t a = static_cast<int32_t>(x) % points, b = (a + 1) % points;
    const double t = x - std::floor(x);
    // This easing has zero slope at both ends, so the curve passes through the points without
    // corners and never leaves the range of its two neighbours.
    const double s = t * t * (3 - 2 * t);
    w[i] = p[static_cast<size_t>(a)] * (1 - s) + p[static_cast<size_t>(b)] * s;
  }
  return w;
}

// One formant of the voice. speak keeps three of these and changes their coefficients as it goes,
// while the filter's history carries on.
struct Resonator {
  Biquad f;
  double freq = 0;
};

}  // namespace

// ---- Primitives -----------------------------------------------------------------

uint32_t Noise::bits() {
  // A xorshift step: the same state gives the same sequence on any machine. Zero maps to zero, so
  // the state has to start nonzero.
  s_ ^= s_ << 13;
  s_ ^= s_ >> 17;
  s_ ^= s_ << 5;
  return s_;
}

// Maps the 32 bits onto -1 up to just below 1; 2147483648 lands on 0.
double Noise::next() { return static_cast<double>(bits()) / 2147483648.0 - 1.0; }

// Direct form: the history holds past inputs and outputs, not values scaled by the coefficients.
// That lets whoosh and speak replace the coefficients in mid-sound without a jump. The older value
// must be shifted before the newer one is overwritten.
double Biquad::run(double x) {
  const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

// The cutoff is held to 0.45 of the rate, below the half where the design breaks down, and q must
// not be zero. Dividing by a0 lets run leave out that factor. A constant input passes at gain 1:
// both the b sum and 1 + a1 + a2 come to 2(1 - c) / a0.
Biquad Biquad::lowpass(double freq, double q) {
  const double w = kTwoPi * std::min(freq, 0.45 * kRate) / kRate, c = std::cos(w), a = std::sin(w) / (2 * q);
  Biquad f;
  const double a0 = 1 + a;
  f.b0 = (1 - c) / 2 / a0;
  f.b1 = (1 - c) / a0;
  f.b2 = f.b0;
  f.a1 = -2 * c / a0;
  f.a2 = (1 - a) / a0;
  return f;
}

// Same poles as the lowpass, but the b terms sum to zero, so a constant offset is removed and the
// top of the range passes at gain 1.
Biquad Biquad::highpass(double freq, double q) {
  const double w = kTwoPi * std::min(freq, 0.45 * kRate) / kRate, c = std::cos(w), a = std::sin(w) / (2 * q);
  Biquad f;
  const double a0 = 1 + a;
  f.b0 = (1 + c) / 2 / a0;
  f.b1 = -(1 + c) / a0;
  f.b2 = f.b0;
  f.a1 = -2 * c / a0;
  f.a2 = (1 - a) / a0;
  return f;
}

// Gain is 1 at the centre whatever q is, and a higher q only narrows the band. Callers can
// therefore change q without correcting the peak level, though noise gets quieter as the band
// narrows.
Biquad Biquad::bandpass(double freq, double q) {
  const double w = kTwoPi * std::min(freq, 0.45 * kRate) / kRate, c = std::cos(w), a = std::sin(w) / (2 * q);
  Biquad f;
  const double a0 = 1 + a;
  f.b0 = a / a0;
  f.b1 = 0;
  f.b2 = -a / a0;
  f.a1 = -2 * c / a0;
  f.a2 = (1 - a) / a0;
  return f;
}

// The plain versions run once from rest, which suits sounds that start from silence. On a loop
// they would leave a step at the seam; the Loop versions below are for that.
void lowpass(Wave& w, double freq, double q) {
  Biquad f = Biquad::lowpass(freq, q);
  for (double& v : w) v = f.run(v);
}
void highpass(Wave& w, double freq, double q) {
  Biquad f = Biquad::highpass(freq, q);
  for (double& v : w) v = f.run(v);
}
void bandpass(Wave& w, double freq, double q) {
  Biquad f = Biquad::bandpass(freq, q);
  for (double& v : w) v = f.run(v);
}
void lowpassLoop(Wave& w, double freq, double q) {
  loopFilter(w, [&] { return Biquad::lowpass(freq, q); });
}
void highpassLoop(Wave& w, double freq, double q) {
  loopFilter(w, [&] { return Biquad::highpass(freq, q); });
}
void bandpassLoop(Wave& w, double freq, double q) {
  loopFilter(w, [&] { return Biquad::bandpass(freq, q); });
}

// Linear ramps that bring the first and the last frame to exactly zero. Each is cut to the wave's
// length, and where they overlap their gains multiply. An attack of 4 frames gives 0, 0.25, 0.5,
// 0.75 and then full level.
void fade(Wave& w, double attack, double release) {
  const size_t a = std::min(framesOf(attack), w.size()), r = std::min(framesOf(release), w.size());
  for (size_t i = 0; i < a; ++i) w[i] *= static_cast<double>(i) / static_cast<double>(a);
  for (size_t i = 0; i < r; ++i) w[w.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(r);
}

// Frames before start keep their level, and from there the level falls to about 37% every tau
// seconds. A start past the end changes nothing; tau must not be zero.
void decay(Wave& w, double tau, double start) {
  const size_t s = framesOf(start);
  for (size_t i = s; i < w.size(); ++i) w[i] *= std::exp(-secondsOf(i - s) / tau);
}

// Mixes rather than replaces, and lengthens the target with silence when w runs past its end.
// Callers that need a fixed length must cut the result back afterwards, as crash, birds and
// musicSection do.
void add(Wave& to, const Wave& w, double gain, size_t at) {
  if (to.size() < at + w.size()) to.resize(at + w.size(), 0);
  for (size_t i = 0; i < w.size(); ++i) to[at + i] += gain * w[i];
}

void scale(Wave& w, double gain) {
  for (double& v : w) v *= gain;
}

double peak(const Wave& w) {
  double p = 0;
  for (double v : w) p = std::max(p, std::fabs(v));
  return p;
}

double rms(const Wave& w) {
  if (w.empty()) return 0;
  double s = 0;
  for (double v : w) s += v * v;
  return std::sqrt(s / static_cast<double>(w.size()));
}

// A silent or empty wave has peak 0 and is left as it is, which avoids a division by zero.
void normalise(Wave& w, double target) {
  const double p = peak(w);
  if (p > 0) scale(w, target / p);
}

std::vector<int16_t> pcm(const Wave& w) {
  std::vector<int16_t> out(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    const double v = std::lround(w[i] * 32767.0);
    // Clamping comes before the narrowing cast, so a wave that is too loud saturates instead of
    // wrapping to the opposite sign: 1.2 becomes 39320 and then 32767.
    out[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  return out;
}

// Returns the loop's length and moves *freq to the nearest pitch that fits a whole number of
// cycles in it, at least one. For a loop of exactly half a second the step is 2 Hz, so 95.3 Hz is
// 47.65 cycles, rounds to 48 and becomes 96 Hz. The time must give at least one frame when freq is
// passed.
int32_t loopFrames(double seconds, double* freq) {
  const int32_t n = static_cast<int32_t>(std::lround(seconds * kRate));
  if (freq) {
    const double step = static_cast<double>(kRate) / n;
    *freq = std::max(1.0, std::round(*freq / step)) * step;
  }
  return n;
}

// ---- Vehicles ------------------------------------------------------------------------

Wave engineLoop(const EngineVoice& v, bool load, int32_t frames) {
  const size_t n = static_cast<size_t>(frames);
  Wave w(n, 0);
  // Load and coasting get different seeds, so the two loops of one engine do not share their
  // phases and noise.
  Noise rnd(v.seed * 7919u + (load ? 1u : 2u));
  // The firing frequency is used as given, unlike the whine below, so it should already make whole
  // cycles in the loop, as loopFrames arranges. Otherwise each harmonic jumps at the seam.
  const double f0 = v.fire;
  // Harmonics reach to about 7000 Hz within limits: 350 Hz gives 20, while 100 Hz would give 70
  // and is held to 40.
  const int32_t harmonics = std::clamp(static_cast<int32_t>(7000.0 / f0), 3, 40);
  // A higher value makes the harmonics fall off more slowly, as the exponent below is 2 - bright.
  // Coasting lowers it for a duller sound.
  const double bright = load ? v.bright : v.bright * 0.55;
  // Each firing a little different: a slow random wobble of the level that
  // repeats with the loop.
  const int32_t cycles = static_cast<int32_t>(std::lround(f0 * n / kRate));
  // About one point for three firings, so 120 cycles in the loop give 40 points.
  const Wave wobble = smoothCurve(n, std::max(4, cycles / 3), rnd);
  for (int32_t k = 1; k <= harmonics; ++k) {
    double a = 1.0 / std::pow(k, 2.0 - bright);
    if (k % 2 == 1) a *= 1.0 + v.odd;
    const double f = f0 * k;
    // The body's resonance around 600 Hz, and the air box above.
    a *= 1.0 + 0.9 * std::exp(-std::pow((f - 600) / 350, 2)) + (load ? 0.4 : 0.1) * std::exp(-std::pow((f - 2200) / 700, 2));
    // A random start phase for each harmonic, from 0 to a full turn, keeps their peaks from piling
    // up at the same instant.
    const double ph = kTwoPi * (rnd.next() + 1) / 2;
    const double step = kTwoPi * f / kRate;
    for (size_t i = 0; i < n; ++i) w[i] += a * std::sin(step * static_cast<double>(i) + ph);
  }
  for (size_t i = 0; i < n; ++i) w[i] *= 1.0 + v.rough * 0.35 * wobble[i];
  // The exhaust's burble: noise in bursts at the firing rate.
  Wave burble(n);
  for (double& x : burble) x = rnd.next();
  bandpassLoop(burble, std::min(1800.0, 3 * f0), 0.8);
  const double amount = v.rough * (load ? 0.6 : 1.0);
  const double fstep = kTwoPi * f0 / kRate;
  for (size_t i = 0; i < n; ++i) {
    // Only the positive half of the cosine counts, and cubing narrows it: 0.5 drops to 0.125. This
    // leaves one short burst per firing period, in step with the loop.
    const double c = std::max(0.0, std::cos(fstep * static_cast<double>(i)));
    w[i] += amount * 1.6 * burble[i] * c * c * c;
  }
  if (v.whine > 0) {
    double whine = v.whine;
    const double unit = static_cast<double>(kRate) / n;
    // Rounded to whole cycles per loop, at least one, so the whine closes at the seam whatever
    // pitch the voice asks for.
    whine = std::max(1.0, std::round(whine / unit)) * unit;
    const double level = v.whineLevel * (load ? 1.0 : 0.4);
    for (size_t i = 0; i < n; ++i) w[i] += level * std::sin(kTwoPi * whine * static_cast<double>(i) / kRate);
  }
  // Runs last so that it dulls harmonics, burble and whine together. The loop version keeps the
  // seam closed.
  if (!load) lowpassLoop(w, std::max(900.0, 5 * f0), 0.7);
  return w;
}

// Sums the harmonics of two notes below 5000 Hz; 400 Hz gets 12 of them. buzz scales the even
// ones. Both notes must be above zero or the harmonic loop has no end, and both must make whole
// cycles in the loop, since they are not rounded here.
Wave hornLoop(double f1, double f2, int32_t frames, double buzz) {
  const size_t n = static_cast<size_t>(frames);
  Wave w(n, 0);
  for (double f : {f1, f2}) {
    for (int32_t k = 1; k * f < 5000; ++k) {
      const double a = (k % 2 ? 1.0 : buzz) / k;
      for (size_t i = 0; i < n; ++i) w[i] += a * std::sin(kTwoPi * f * k * static_cast<double>(i) / kRate);
    }
  }
  bandpassLoop(w, 1400, 0.6);
  return w;
}

Wave gearClunk(uint32_t seed) {
  Wave w = thud(95, 0.16, seed);
  // A seed apart from the one given to thud, so that the click is not made of the same noise as
  // the thud's body.
  Noise rnd(seed + 3);
  Wave click(framesOf(0.02));
  for (double& v : click) v = rnd.next();
  highpass(click, 2500);
  decay(click, 0.004);
  add(w, click, 0.5, 0);
  fade(w, 0.001, 0.03);
  return w;
}

Wave roadLoop(int32_t frames, uint32_t seed) {
  Noise rnd(seed);
  Wave w(static_cast<size_t>(frames));
  for (double& v : w) v = rnd.next();
  // The copy has to be taken before w is filtered: both bands, the deep rumble and the lighter
  // hiss, are cut from the same raw noise.
  Wave low = w;
  lowpassLoop(low, 420, 0.9);
  bandpassLoop(w, 1100, 0.9);
  for (size_t i = 0; i < w.size(); ++i) w[i] = 1.4 * low[i] + 0.35 * w[i];
  return w;
}

// ---- Signals -------------------------------------------------------------------------------

Wave beep(double freq, double seconds, double level) {
  Wave w(framesOf(seconds));
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = kTwoPi * freq * secondsOf(i);
    w[i] = level * (std::sin(t) + 0.18 * std::sin(3 * t) + 0.06 * std::sin(5 * t));
  }
  fade(w, 0.006, 0.03);
  return w;
}

Wave beeps(double freq, int32_t count, double on, double off) {
  Wave w;
  // Each beep is placed from the start rather than appended, and no pause follows the last. Three
  // beeps of 0.1 s with pauses of 0.1 s start at 0, 0.2 and 0.4 s and last 0.5 s. A count of 0
  // gives an empty wave.
  for (int32_t i = 0; i < count; ++i) add(w, beep(freq, on), 1.0, framesOf((on + off) * i));
  return w;
}

Wave chime(double freq, double seconds) {
  Wave w(framesOf(seconds), 0);
  // Pairs of frequency ratio and level. The upper ratios are slightly or clearly off whole
  // numbers, which gives the bell colour, and the decay rate grows with the ratio: 5 per second
  // for the lowest, 14.6 for the highest.
  const double partials[][2] = {{1.0, 1.0}, {2.0, 0.5}, {3.01, 0.25}, {4.2, 0.12}};
  for (const auto& p : partials)
    for (size_t i = 0; i < w.size(); ++i)
      w[i] += p[1] * std::sin(kTwoPi * freq * p[0] * secondsOf(i)) * std::exp(-secondsOf(i) * (2.0 + 3 * p[0]));
  fade(w, 0.003, 0.05);
  return w;
}

// ---- Impacts ---------------------------------------------------------------------------------

Wave thud(double freq, double seconds, uint32_t seed) {
  Wave w(framesOf(seconds), 0);
  double ph = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = secondsOf(i);
    // The pitch starts at 1.8 times freq and settles within some tens of milliseconds; 95 Hz
    // starts at 171 Hz. As the frequency changes, the phase has to be summed frame by frame;
    // multiplying the current frequency by the time would bend the pitch wrongly.
    ph += kTwoPi * freq * (1.0 + 0.8 * std::exp(-t / 0.02)) / kRate;
    w[i] = std::sin(ph) * std::exp(-t / (seconds / 4));
  }
  Noise rnd(seed);
  Wave body(w.size());
  for (double& v : body) v = rnd.next();
  lowpass(body, 500);
  decay(body, seconds / 6);
  add(w, body, 0.8, 0);
  fade(w, 0.001, 0.02);
  return w;
}

Wave tick(uint32_t seed) {
  Noise rnd(seed);
  Wave w(framesOf(0.035));
  for (double& v : w) v = rnd.next();
  bandpass(w, 2600, 1.5);
  decay(w, 0.007);
  fade(w, 0.0005, 0.005);
  return w;
}

// Layers a hit, a thud, a ringing panel, crunching and debris. size makes it louder, deeper and
// longer in the hit, metal sets the strength and length of the ring, and debris the number of
// pings. All layers but the thud share one noise sequence, so changing the draws of one changes
// those after it.
Wave crash(double seconds, double size, double metal, double debris, uint32_t seed) {
  Noise rnd(seed);
  const size_t n = framesOf(seconds);
  Wave w(n, 0);
  // The hit: a burst of noise, darker for a small knock.
  Wave hit(framesOf(0.25));
  for (double& v : hit) v = rnd.next();
  lowpass(hit, 1500 + 6000 * size);
  decay(hit, 0.03 + 0.08 * size);
  add(w, hit, 1.0, 0);
  add(w, thud(55 + 40 * (1 - size), 0.3 + 0.3 * size, seed + 1), 0.8 + 0.6 * size, 0);
  // The body rings: inharmonic partials of a panel.
  const double fm = 260 + rnd.below(180);
  const double ratios[] = {1.0, 2.76, 5.40, 8.93, 13.3};
  for (size_t r = 0; r < 5; ++r) {
    const double f = fm * ratios[r] * (1 + 0.01 * rnd.next());
    // Higher partials are weaker and die sooner: with metal at 1 the lowest rings for 0.55 s and
    // the fifth for about 0.21 s.
    const double tau = (0.05 + 0.5 * metal) / (1 + 0.4 * r);
    const double a = 0.35 * metal / (1 + r);
    for (size_t i = 0; i < n; ++i) w[i] += a * std::sin(kTwoPi * f * secondsOf(i)) * std::exp(-secondsOf(i) / tau);
  }
  // Crunching: grains of noise in the first third.
  const int32_t grains = 6 + static_cast<int32_t>(30 * size);
  for (int32_t g = 0; g < grains; ++g) {
    Wave grain(framesOf(0.012));
    for (double& v : grain) v = rnd.next();
    bandpass(grain, 700 + rnd.below(3000), 1.2);
    decay(grain, 0.003);
    add(w, grain, 0.5 * size, static_cast<size_t>(rnd.below(static_cast<int32_t>(n / 3))));
  }
  // Debris: short bright pings scattered over the tail.
  const int32_t pings = static_cast<int32_t>(40 * debris);
  for (int32_t p = 0; p < pings; ++p) {
    const double f = 2200 + rnd.below(4000);
    Wave ping(framesOf(0.05));
    for (size_t i = 0; i < ping.size(); ++i) ping[i] = std::sin(kTwoPi * f * secondsOf(i)) * std::exp(-secondsOf(i) / 0.012);
    const size_t at = framesOf(0.05) + static_cast<size_t>(rnd.below(static_cast<int32_t>(n * 3 / 4)));
    // A ping that would run past the end is dropped whole rather than cut, which would click.
    if (at + ping.size() <= n) add(w, ping, 0.12 + 0.1 * (rnd.next() + 1), at);
  }
  // The hit or the thud can be longer than a short crash and have stretched w. Cutting it back
  // before the fade puts the fade at the real end.
  w.resize(n);
  fade(w, 0.0005, seconds / 4);
  return w;
}

Wave squealLoop(double freq, double dirt, int32_t frames, uint32_t seed) {
  const size_t n = static_cast<size_t>(frames);
  const double unit = static_cast<double>(kRate) / n;
  // Whole cycles per loop, at least one, so the tone's phase closes at the seam.
  freq = std::max(1.0, std::round(freq / unit)) * unit;
  Noise rnd(seed);
  Wave w(n, 0);
  // A tone that wavers: frequency modulation by a whole number of cycles per
  // loop keeps it seamless.
  const double depth = 18.0 / (3 * unit);
  for (size_t i = 0; i < n; ++i) {
    const double t = secondsOf(i);
    const double ph = kTwoPi * freq * t + depth * std::sin(kTwoPi * 3 * unit * t);
    w[i] = std::sin(ph) + 0.3 * std::sin(2 * ph) + 0.1 * std::sin(3 * ph);
  }
  Wave hiss(n);
  for (double& v : hiss) v = rnd.next();
  bandpassLoop(hiss, freq * 1.5, 1.0);
  const Wave swell = smoothCurve(n, 5, rnd);
  // The swell moves only the tone, between about 0.6 and 1; the hiss stays steady and is scaled by
  // dirt alone.
  for (size_t i = 0; i < n; ++i) w[i] = w[i] * (0.8 + 0.2 * swell[i]) + dirt * 2.0 * hiss[i];
  return w;
}

Wave scrapeLoop(double centre, double grain, int32_t frames, uint32_t seed) {
  const size_t n = static_cast<size_t>(frames);
  Noise rnd(seed);
  Wave w(n);
  for (double& v : w) v = rnd.next();
  Wave body = w;
  bandpassLoop(body, centre, 2.0);
  highpassLoop(w, 3000, 0.7);
  // About 40 points per second, at least 8, so half a second gives 20. This fast flutter is what
  // makes the scrape sound rough. The product is taken before the integer division so that short
  // loops do not round down to nothing.
  const Wave rough = smoothCurve(n, std::max(8, static_cast<int32_t>(n * 40 / kRate)), rnd);
  for (size_t i = 0; i < n; ++i) w[i] = (2.0 * body[i] + 0.4 * w[i]) * (1.0 + grain * rough[i]);
  return w;
}

Wave rainLoop(int32_t frames, uint32_t seed) {
  const size_t n = static_cast<size_t>(frames);
  Noise rnd(seed);
  Wave w(n);
  for (double& v : w) v = rnd.next();
  highpassLoop(w, 900, 0.7);
  lowpassLoop(w, 6500, 0.7);
  // Drops on the car and the road: sparse clicks.
  for (size_t i = 0; i < n; ++i)
    if (rnd.below(400) == 0) {
      // Drops are added after the filters, which would otherwise blunt them. Each is 60 frames of
      // noise falling to about 0.3% of its level, and it stops at the end of the buffer.
      const double a = 0.8 + 0.8 * rnd.next();
      for (size_t k = 0; k < 60 && i + k < n; ++k) w[i + k] += a * std::exp(-static_cast<double>(k) / 10.0) * rnd.next();
    }
  return w;
}

Wave drop(double freq, uint32_t seed) {
  Noise rnd(seed);
  Wave w(framesOf(0.08), 0);
  double ph = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = secondsOf(i);
    // The pitch falls from 1.6 times freq to freq, with the phase summed as in thud.
    ph += kTwoPi * freq * (1.0 + 0.6 * std::exp(-t / 0.01)) / kRate;
    w[i] = std::sin(ph) * std::exp(-t / 0.018) + 0.4 * rnd.next() * std::exp(-t / 0.004);
  }
  fade(w, 0.0005, 0.01);
  return w;
}

Wave windLoop(double centre, int32_t frames, uint32_t seed) {
  const size_t n = static_cast<size_t>(frames);
  Noise rnd(seed);
  Wave w(n);
  for (double& v : w) v = rnd.next();
  bandpassLoop(w, centre, 0.8);
  const Wave gust = smoothCurve(n, 4, rnd);
  // With the curve within -1 to 1 the gain stays between 0.4 and 1, so the wind swells but never
  // stops.
  for (size_t i = 0; i < n; ++i) w[i] *= 0.7 + 0.3 * gust[i];
  return w;
}

Wave splash(uint32_t seed) {
  Noise rnd(seed);
  Wave w(framesOf(0.7));
  for (double& v : w) v = rnd.next();
  lowpass(w, 2500);
  decay(w, 0.15);
  for (int32_t b = 0; b < 8; ++b) {
    Wave bubble(framesOf(0.06));
    const double f = 500 + rnd.below(900);
    double ph = 0;
    for (size_t i = 0; i < bubble.size(); ++i) {
      ph += kTwoPi * f * (1 + 2 * secondsOf(i)) / kRate;
      bubble[i] = std::sin(ph) * std::exp(-secondsOf(i) / 0.02);
    }
    // The latest bubble starts near 0.5 s and lasts 0.06 s, so it ends inside the 0.7 s and add
    // does not lengthen the splash.
    add(w, bubble, 0.3, framesOf(0.1) + static_cast<size_t>(rnd.below(static_cast<int32_t>(framesOf(0.4)))));
  }
  fade(w, 0.002, 0.1);
  return w;
}

Wave birds(double seconds, uint32_t seed) {
  Noise rnd(seed);
  Wave w(framesOf(seconds), 0);
  const int32_t chirps = 5 + rnd.below(5);
  size_t at = 0;
  for (int32_t c = 0; c < chirps; ++c) {
    const double f0 = 2600 + rnd.below(1400), sweep = 600 + rnd.below(900);
    // From 0.07 to 0.17 s, as next gives -1 to 1.
    Wave ch(framesOf(0.07 + 0.05 * (rnd.next() + 1)));
    double ph = 0;
    for (size_t i = 0; i < ch.size(); ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(ch.size());
      // Pitch and level follow the same half sine, so each chirp rises and falls back and is
      // silent at both ends, needing no fade of its own.
      ph += kTwoPi * (f0 + sweep * std::sin(kPi * t)) / kRate;
      ch[i] = std::sin(ph) * std::sin(kPi * t);
    }
    add(w, ch, 0.7, at);
    at += ch.size() + static_cast<size_t>(rnd.below(static_cast<int32_t>(framesOf(0.12))));
    if (at >= w.size()) break;
  }
  // The last chirp may run past the end and lengthen w; cutting it back keeps the promised length,
  // and the fade then hides the cut.
  w.resize(framesOf(seconds));
  fade(w, 0.002, 0.05);
  return w;
}

Wave bark(double freq, uint32_t seed) {
  // Two syllables with the voice's silent phone between them; a speed below 1 stretches them.
  Wave w = speak("wa'wa", freq, 0.7, seed);
  lowpass(w, 2500);
  return w;
}

Wave crowd(double seconds, uint32_t seed) {
  Noise rnd(seed);
  const size_t n = framesOf(seconds);
  Wave w(n, 0);
  for (int32_t v = 0; v < 14; ++v) {
    Wave voice(n);
    for (double& x : voice) x = rnd.next();
    bandpass(voice, 500 + rnd.below(1400), 2.5);
    const Wave swell = smoothCurve(n, 6 + rnd.below(6), rnd);
    // A voice is silent while its curve lies below -0.3. Each has its own curve, so they come and
    // go at different times and the mix murmurs instead of hissing steadily.
    for (size_t i = 0; i < n; ++i) voice[i] *= std::max(0.0, 0.3 + swell[i]);
    add(w, voice, 1.0, 0);
  }
  fade(w, seconds / 4, seconds / 3);
  return w;
}

Wave whoosh(double seconds, bool up, uint32_t seed) {
  Noise rnd(seed);
  const size_t n = framesOf(seconds);
  Wave w(n, 0);
  Biquad f;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    if (i % 32 == 0) {
      const Biquad g = Biquad::bandpass(up ? 400 + 3000 * t : 3400 - 3000 * t, 1.5);
      // Only the coefficients are copied. Assigning the whole filter would also clear its history
      // and click every 32 frames. Frame 0 sets them before the first run.
      f.b0 = g.b0, f.b1 = g.b1, f.b2 = g.b2, f.a1 = g.a1, f.a2 = g.a2;
    }
    w[i] = f.run(rnd.next()) * std::sin(kPi * t);
  }
  return w;
}

// ---- Voice ---------------------------------------------------------------------------------------

namespace {

// One speech sound: its three resonances in Hz, its length at speed 1, how much of it is voiced
// tone and how much noise, and its loudness. speak blends these values between neighbours.
struct Phone {
  char sym;
  double f1, f2, f3;
  double ms;
  double voice;  // 0..1 voiced
  double hiss;   // fricative noise 0..1
  double hissFreq;
  double amp;
};

// Characters that are not in this table are skipped by speak, so a space makes no pause. The
// apostrophe, with amp 0, is the way to write one.
const Phone kPhones[] = {
    {'a', 760, 1250, 2600, 120, 1, 0, 0, 1.0},   {'e', 500, 1850, 2600, 110, 1, 0, 0, 0.9},
    {'i', 300, 2250, 3000, 100, 1, 0, 0, 0.8},   {'o', 500, 900, 2500, 120, 1, 0, 0, 0.95},
    {'u', 330, 800, 2300, 110, 1, 0, 0, 0.8},    {'@', 520, 1450, 2500, 70, 1, 0, 0, 0.7},
    {'m', 260, 1100, 2300, 70, 1, 0, 0, 0.45},   {'n', 260, 1500, 2500, 65, 1, 0, 0, 0.45},
    {'l', 360, 1100, 2700, 60, 1, 0, 0, 0.6},    {'r', 440, 1250, 1700, 60, 1, 0.1, 1500, 0.6},
    {'w', 320, 700, 2300, 55, 1, 0, 0, 0.6},     {'j', 280, 2200, 2900, 55, 1, 0, 0, 0.6},
    {'b', 300, 900, 2300, 45, 0.7, 0.1, 600, 0.5},   {'d', 300, 1700, 2600, 45, 0.7, 0.15, 3000, 0.5},
    {'g', 300, 1900, 2400, 45, 0.7, 0.15, 2000, 0.5}, {'p', 400, 900, 2300, 50, 0, 0.5, 800, 0.4},
    {'t', 400, 1700, 2600, 50, 0, 0.6, 4000, 0.4},   {'k', 400, 1900, 2400, 55, 0, 0.6, 2500, 0.45},
    {'s', 400, 1800, 2600, 110, 0, 1.0, 6500, 0.35}, {'z', 300, 1800, 2600, 90, 0.5, 0.8, 6000, 0.4},
    {'f', 400, 1300, 2600, 90, 0, 0.7, 5000, 0.25},  {'v', 300, 1300, 2600, 70, 0.6, 0.5, 4500, 0.35},
    {'h', 600, 1400, 2600, 60, 0, 0.6, 1800, 0.3},   {'\'', 500, 1500, 2500, 70, 0, 0, 0, 0.0},
};

const Phone* phoneOf(char c) {
  for (const Phone& p : kPhones)
    if (p.sym == c) return &p;
  return nullptr;
}

}  // namespace

// Turns the text into phones, then for each frame sends a buzz at the voice's pitch through three
// resonators and adds noise for the hissing sounds. The pitch is in Hz; speed divides the lengths
// and must be above zero.
Wave speak(const std::string& text, double pitch, double speed, uint32_t seed) {
  // Holds copies, so lengthening a phone here does not change the table.
  std::vector<Phone> seq;
  for (char c : text) {
    const Phone* p = phoneOf(c);
    if (!p) continue;
    // A repeated vowel lengthens it.
    if (!seq.empty() && seq.back().sym == c && p->voice == 1 && p->hiss == 0) {
      // Applies to any fully voiced phone without hiss, so "mm" lengthens too, while "ss" is
      // spoken twice. "aa" lasts 120 + 96 = 216 ms.
      seq.back().ms += p->ms * 0.8;
      continue;
    }
    seq.push_back(*p);
  }
  // Text without a known phone gives 50 ms of silence, so the code below can count on at least one
  // phone.
  if (seq.empty()) return Wave(framesOf(0.05), 0);
  std::vector<size_t> start;
  size_t total = 0;
  for (Phone& p : seq) {
    start.push_back(total);
    total += framesOf(p.ms / 1000.0 / speed);
  }
  // Extra frames in which the last phone dies away while the resonators ring out.
  const size_t tail = framesOf(0.06);
  Wave w(total + tail, 0);
  Noise rnd(seed);
  Resonator res[3];
  const double bw[3] = {90, 110, 170};
  double phase = 0;
  double tilt = 0;
  size_t cur = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    while (cur + 1 < seq.size() && i >= start[cur + 1]) ++cur;
    const Phone& a = seq[cur];
    const Phone& b = cur + 1 < seq.size() ? seq[cur + 1] : seq[cur];
    const size_t len = (cur + 1 < seq.size() ? start[cur + 1] : total) - start[cur];
    // In the tail the frame lies past the last phone, so t is held at 1. A phone shortened to no
    // frames also counts as finished instead of dividing by zero.
    const double t = len ? std::min(1.0, static_cast<double>(i - start[cur]) / static_cast<double>(len)) : 1.0;
    // The last fifth of each phone glides into the next.
    const double g = t > 0.8 ? (t - 0.8) / 0.2 : 0;
    auto mix = [g](double x, double y) { return x * (1 - g) + y * g; };
    const double f[3] = {mix(a.f1, b.f1), mix(a.f2, b.f2), mix(a.f3, b.f3)};
    if (i % 32 == 0)
      for (int32_t k = 0; k < 3; ++k) {
        const Biquad q = Biquad::bandpass(f[k], f[k] / bw[k]);
        // As in whoosh, only the coefficients change, so the resonators keep ringing through the
        // glide.
        res[k].f.b0 = q.b0, res[k].f.b1 = q.b1, res[k].f.b2 = q.b2, res[k].f.a1 = q.a1, res[k].f.a2 = q.a2;
      }
    const double progress = static_cast<double>(i) / static_cast<double>(w.size());
    // The pitch sinks from 1.12 to 0.87 of the given one over the text, like a spoken sentence,
    // with a slight vibrato of 2%.
    const double f0 = pitch * (1.12 - 0.25 * progress) * (1 + 0.02 * std::sin(kTwoPi * 5.3 * secondsOf(i)));
    phase += f0 / kRate;
    if (phase >= 1) phase -= 1;
    // The glottis: a sawtooth, softened.
    const double pulse = 1 - 2 * phase;
    // Moves 35% of the way to the sawtooth each frame, a simple lowpass that takes the edge off
    // its jump.
    tilt += 0.35 * (pulse - tilt);
    const double amp = i < total ? mix(a.amp, b.amp) : a.amp * (1 - static_cast<double>(i - total) / tail);
    const double voiced = mix(a.voice, b.voice) * tilt;
    double y = 0;
    for (int32_t k = 0; k < 3; ++k) y += res[k].f.run(voiced) * (k == 0 ? 1.0 : k == 1 ? 0.7 : 0.35);
    const double hiss = mix(a.hiss, b.hiss);
    double h = 0;
    // Noise is drawn only while there is hiss, so plain vowels leave the sequence untouched.
    if (hiss > 0) {
      const double n = rnd.next();
      // The hiss bypasses the resonators; hissFreq only chooses between two levels here.
      h = hiss * 0.25 * n * (a.hissFreq > 3000 ? 1.0 : 0.6);
    }
    w[i] = amp * (3.0 * y + h);
  }
  highpass(w, 90);
  fade(w, 0.005, 0.04);
  return w;
}

// ---- Music ------------------------------------------------------------------------------------------

namespace {

double noteHz(double root, int32_t semis) { return root * std::pow(2.0, semis / 12.0); }

// Turns a step of the seven-note scale into semitones. The division rounds down for negative steps
// too, so the table index stays within 0 to 6. In minor, step 9 is one octave and index 2, giving
// 15; step -1 is octave -1 and index 6, giving -2.
int32_t scaleStep(bool minor, int32_t step) {
  static const int32_t kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
  static const int32_t kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
  const int32_t oct = step >= 0 ? step / 7 : (step - 6) / 7;
  const int32_t s = step - 7 * oct;
  return 12 * oct + (minor ? kMinor[s] : kMajor[s]);
}

// Two sawtooths summed, so the peak nears 2. The second starts at another phase and runs at detune
// times the pitch, and the small difference makes a slow beating: 1.004 at 250 Hz beats once a
// second. Neither is rounded to the length, so callers fade the ends.
Wave saw(double freq, size_t n, double detune) {
  Wave w(n);
  double p1 = 0, p2 = 0.37;
  for (size_t i = 0; i < n; ++i) {
    p1 += freq / kRate;
    p2 += freq * detune / kRate;
    p1 -= std::floor(p1);
    p2 -= std::floor(p2);
    w[i] = (1 - 2 * p1) + (1 - 2 * p2);
  }
  return w;
}

Wave kick() {
  Wave w(framesOf(0.3));
  double ph = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = secondsOf(i);
    // The pitch drops from 138 Hz to 48 Hz. No noise is used, so each kick is identical.
    ph += kTwoPi * (48 + 90 * std::exp(-t / 0.03)) / kRate;
    w[i] = std::sin(ph) * std::exp(-t / 0.09);
  }
  fade(w, 0.0005, 0.02);
  return w;
}

// Draws from the section's shared noise, so no two hits are quite the same.
Wave snare(Noise& rnd) {
  Wave w(framesOf(0.22));
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = secondsOf(i);
    w[i] = 0.6 * rnd.next() * std::exp(-t / 0.05) + 0.5 * std::sin(kTwoPi * 190 * t) * std::exp(-t / 0.03);
  }
  highpass(w, 200);
  return w;
}

Wave hat(Noise& rnd, double len) {
  Wave w(framesOf(len));
  for (double& v : w) v = rnd.next();
  highpass(w, 7000);
  decay(w, len / 4);
  return w;
}

Wave pluck(double freq, double seconds, double bright) {
  Wave w(framesOf(seconds), 0);
  // Each harmonic is weaker and fades sooner than the one below, so the note dulls as it rings.
  // freq must be above zero for the loop to end.
  for (int32_t k = 1; k * freq < 6000; ++k)
    for (size_t i = 0; i < w.size(); ++i)
      w[i] += std::pow(bright, k - 1) / k * std::sin(kTwoPi * freq * k * secondsOf(i)) * std::exp(-secondsOf(i) * (3 + k));
  fade(w, 0.002, 0.03);
  return w;
}

}  // namespace

// Builds four layers of the same length and mixes them. level adds layers: 0 has pad and hats, 1
// brings bass, kick and snare, 2 the lead. Only kind 0 gets those extra layers; 1 is the intro and
// 2 the ending. The notes are fixed by the style, and chance affects only the hats and snares.
Wave musicSection(const MusicStyle& st, int32_t level, int32_t variant, int32_t kind, int32_t bars) {
  const double beat = 60.0 / st.bpm;
  const int32_t beats = 4 * bars;
  const size_t n = framesOf(beat * beats);
  Noise rnd(st.seed * 131u + static_cast<uint32_t>(variant * 17 + level * 5 + kind));
  Wave pad(n, 0), drums(n, 0), bass(n, 0), lead(n, 0);
  // Chords as scale steps, one per bar.
  static const int32_t kRockA[4] = {0, 5, 3, 4}, kRockB[4] = {0, 3, 5, 6};
  static const int32_t kTechA[4] = {0, 0, 5, 6}, kTechB[4] = {0, 3, 0, 4};
  const int32_t* prog = st.tech ? (variant ? kTechB : kTechA) : (variant ? kRockB : kRockA);
  const size_t barFrames = framesOf(beat * 4);
  for (int32_t b = 0; b < bars; ++b) {
    // The four chords repeat when the section has more than four bars.
    const int32_t degree = prog[b % 4];
    const size_t at = barFrames * static_cast<size_t>(b);
    // The pad: the chord's three notes on detuned saws, softened.
    for (int32_t k = 0; k < 3; ++k) {
      // Every second scale step from the chord's root makes the triad. In minor, degree 5 takes
      // steps 5, 7 and 9, which are 8, 12 and 15 semitones.
      Wave tone = saw(noteHz(st.root * 2, scaleStep(st.minor, degree + 2 * k)), barFrames, 1.004);
      fade(tone, 0.08, 0.1);
      add(pad, tone, 0.18, at);
    }
    if (level >= 1 && kind == 0) {
      // Bass: eighths on the root (variant B walks to the fifth).
      for (int32_t e = 0; e < 8; ++e) {
        if (st.tech && e % 2 == 0) continue;  // off-beat bass
        const int32_t step = variant && e >= 6 ? degree + 4 : degree;
        Wave note = saw(noteHz(st.root / 2, scaleStep(st.minor, step)), framesOf(beat / 2 * 0.9), 1.0);
        lowpass(note, 500);
        fade(note, 0.004, 0.04);
        add(bass, note, 0.5, at + framesOf(beat / 2 * e));
      }
    }
    if (level >= 2 && kind == 0) {
      if (st.tech) {
        // Arpeggio in sixteenths.
        for (int32_t s = 0; s < 16; ++s) {
          // Each group of four plays root, third, fifth and octave, as steps 0, 2, 4 and 7 above
          // the chord.
          const int32_t step = degree + (s % 4 == 3 ? 7 : 2 * (s % 4));
          add(lead, pluck(noteHz(st.root * 4, scaleStep(st.minor, step)), beat / 4 * 1.5, 0.6), 0.25,
              at + framesOf(beat / 4 * s));
        }
      } else {
        // Power chords, driven hard: root and fifth through a soft limit.
        for (int32_t h = 0; h < 4; ++h) {
          Wave chord = saw(noteHz(st.root, scaleStep(st.minor, degree)), framesOf(beat * 0.95), 1.006);
          // The fifth is a fixed 7 semitones added after the scale lookup, so it stays a perfect
          // fifth on every degree, where the scale's own may be narrower.
          add(chord, saw(noteHz(st.root, scaleStep(st.minor, degree) + 7), framesOf(beat * 0.95), 0.997), 1.0, 0);
          // The two double saws can reach about 4; tanh bounds them to within 1 and adds the
          // distortion. The lowpass must follow, as it tames the harsh harmonics this creates.
          for (double& v : chord) v = std::tanh(2.5 * v);
          lowpass(chord, 2200);
          fade(chord, 0.005, 0.06);
          add(lead, chord, 0.22, at + framesOf(beat * h));
        }
      }
    }
  }
  // Drums: hats at every level; kick and snare from level 1.
  for (int32_t e = 0; e < 2 * beats; ++e) {
    const size_t at = framesOf(beat / 2 * e);
    add(drums, hat(rnd, e % 2 ? 0.05 : 0.09), kind == 0 ? 0.25 : 0.12, at);
    if (level < 1 || kind != 0) continue;
    const bool onBeat = e % 2 == 0;
    // The tech style kicks on every beat; the other on the first and sixth eighths of the bar. The
    // snare falls on beats two and four in both.
    if (st.tech ? onBeat : (e % 8 == 0 || e % 8 == 5)) add(drums, kick(), 0.9, at);
    if (e % 4 == 2) add(drums, snare(rnd), 0.55, at);
  }
  Wave out(n, 0);
  lowpass(pad, kind == 1 ? 900 : 1800);
  add(out, pad, 1.0, 0);
  add(out, bass, 1.0, 0);
  add(out, lead, 1.0, 0);
  add(out, drums, 1.0, 0);
  // Notes and drum tails near the end can lengthen a layer. Cutting back to the exact number of
  // beats keeps sections in time when they follow one another.
  out.resize(n);
  if (kind == 1) fade(out, beat * beats * 0.8, 0.01);  // the intro swells
  if (kind == 2) {
    // The first beat sounds at full level, then the decay sets in, and the last beat fades to zero
    // so that no remainder is cut off.
    decay(out, beat * 2, beat);  // the ending dies away
    fade(out, 0.01, beat);
  }
  return out;
}

}  // namespace synth
