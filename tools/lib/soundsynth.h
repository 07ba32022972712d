// Sound synthesis for the game's own sound data: oscillators, filters and
// envelopes, and the instruments built from them (engines, horns, tyres,
// crashes, rain, wind, beeps, a small formant voice, drums and the music's
// layers). Everything is computed in double precision from fixed seeds, so
// the same call gives the same samples on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace synth {

constexpr int32_t kRate = 22050;
using Wave = std::vector<double>;

// A deterministic noise source (white, -1..1).
class Noise {
 public:
  explicit Noise(uint32_t seed) : s_(seed ? seed : 1) {}
  double next();
  uint32_t bits();
  // -1..1 uniform, or 0..n-1.
  int32_t below(int32_t n) { return n > 0 ? static_cast<int32_t>(bits() % static_cast<uint32_t>(n)) : 0; }

 private:
  uint32_t s_;
};

// A two-pole filter section (the usual biquad forms).
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x);
  static Biquad lowpass(double freq, double q = 0.7071);
  static Biquad highpass(double freq, double q = 0.7071);
  static Biquad bandpass(double freq, double q);
};

void lowpass(Wave& w, double freq, double q = 0.7071);
void highpass(Wave& w, double freq, double q = 0.7071);
void bandpass(Wave& w, double freq, double q);
// A loop's filtering without a seam: the filter runs over the loop twice
// and keeps the second pass.
void lowpassLoop(Wave& w, double freq, double q = 0.7071);
void highpassLoop(Wave& w, double freq, double q = 0.7071);
void bandpassLoop(Wave& w, double freq, double q);

// Attack and release in seconds, the rest at full level.
void fade(Wave& w, double attack, double release);
// Exponential decay with the given time constant from start (seconds).
void decay(Wave& w, double tau, double start = 0);
void add(Wave& to, const Wave& w, double gain, size_t at = 0);
void scale(Wave& w, double gain);
double peak(const Wave& w);
double rms(const Wave& w);
// Scales w so its peak is target (a share of full scale).
void normalise(Wave& w, double target);
// 16-bit samples, limited to the 16-bit range.
std::vector<int16_t> pcm(const Wave& w);

// ---- Instruments --------------------------------------------------------------

// An engine's voice: its firing frequency at the bend centre (Hz), the fall
// of its harmonics, the exhaust's roughness, and a whine above it.
struct EngineVoice {
  double fire = 200;
  double bright = 1.0;   // harmonic k has amplitude about 1 / k^(2 - bright)
  double rough = 0.2;    // burble of the exhaust, 0..1
  double odd = 0;        // extra weight of the odd harmonics (two-strokes), 0..1
  double whine = 0;      // Hz, 0 none
  double whineLevel = 0;
  uint32_t seed = 1;
};
// A seamless loop of frames frames: the engine under load, or coasting.
Wave engineLoop(const EngineVoice& v, bool load, int32_t frames);
// The loop length (frames, near seconds) that holds a whole number of
// periods of freq and of every harmonic; freq is moved onto it.
int32_t loopFrames(double seconds, double* freq);

Wave hornLoop(double f1, double f2, int32_t frames, double buzz);
Wave gearClunk(uint32_t seed);
Wave roadLoop(int32_t frames, uint32_t seed);
Wave beep(double freq, double seconds, double level = 1.0);
Wave beeps(double freq, int32_t count, double on, double off);
// Crashes: size 0..1 (light tap to a big smash), metal 0..1 (how long the
// body rings), and debris (glass-like pings after it).
Wave crash(double seconds, double size, double metal, double debris, uint32_t seed);
Wave thud(double freq, double seconds, uint32_t seed);
Wave tick(uint32_t seed);
// Tyres and bodywork on the road: squeals are tonal, scrapes noisy; loops.
Wave squealLoop(double freq, double dirt, int32_t frames, uint32_t seed);
Wave scrapeLoop(double centre, double grain, int32_t frames, uint32_t seed);
Wave rainLoop(int32_t frames, uint32_t seed);
Wave drop(double freq, uint32_t seed);
Wave windLoop(double centre, int32_t frames, uint32_t seed);
Wave splash(uint32_t seed);
Wave birds(double seconds, uint32_t seed);
Wave bark(double freq, uint32_t seed);
Wave crowd(double seconds, uint32_t seed);
Wave whoosh(double seconds, bool up, uint32_t seed);
Wave chime(double freq, double seconds);

// A formant voice speaking phones: vowels a e i o u @ (and their long
// forms as repeats), the consonants b d g p t k m n l r s z f v h w j, "'"
// a short pause; pitch the voice's average in Hz, speed a factor on the
// phones' lengths; the pitch falls a little towards the end.
Wave speak(const std::string& phones, double pitch, double speed, uint32_t seed);

// ---- Music ------------------------------------------------------------------------

// One section of a piece: bars of four beats at bpm in the key (root in
// Hz), chords as scale steps of a minor or major scale; the layers heard
// at intensity level 0 (pad and hats), 1 (drums and bass) and 2 (lead);
// rock plays power chords where tech plays arpeggios. Variant B changes
// the bass figure and the chords' order. Kinds: 0 a playing section, 1 an
// intro swell, 2 an ending that dies away.
struct MusicStyle {
  double bpm = 120;
  double root = 110;
  bool minor = true;
  bool tech = false;
  uint32_t seed = 1;
};
Wave musicSection(const MusicStyle& style, int32_t level, int32_t variant, int32_t kind, int32_t bars);

}  // namespace synth
