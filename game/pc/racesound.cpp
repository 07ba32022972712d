// Contacts and horn requests: what the collision code, the car effects and
// the computer drivers ask the race's sound for.
#include "game/pc/racesound.h"

#include "game/braxel/raceview.h"
#include "game/common/gamesetup.h"
#include "game/pc/audio.h"
#include "game/pc/racesfx.h"
#include "lib/snd/sndcore.h"

namespace {

constexpr int32_t kGearChange = 7;

// Sfx_Random(2) draws 0 or 1; 0 gives a and 1 gives b.
int32_t pick(int32_t a, int32_t b) { return Sfx_Random(2) ? b : a; }

// A repeat of the last crash sample gives way to a neighbour.
int32_t varied(int32_t sample, bool hard) {
  // Samples without a listed neighbour, such as 33, may repeat. The caller stores the replacement
  // as the last sample, so soft requests for 30, 30, 30 play 30, 34, 30.
  const int32_t last = Sfx_gState.lastCrash;
  if (sample != last) return sample;
  if (hard) {
    if (sample == 29) return pick(34, 32);
    if (sample == 32) return 29;
    if (sample == 34) return pick(29, 32);
    return sample;
  }
  if (sample == 30) return 34;
  if (sample == 32) return 37;
  if (sample == 34) return pick(30, 37);
  if (sample == 37) return 30;
  return sample;
}

int32_t pan(const Fixed direction[2]) {
  // Full left (-1.0) gives 64 - 63 = 1, straight ahead 64 and full right 127. A null direction is
  // centred.
  const int32_t p = 64 + static_cast<int32_t>((int64_t{direction ? direction[0] : 0} * 63) >> 16);
  return p < 0 ? 0 : (p > 127 ? 127 : p);
}

void crash(int32_t surfaceKind, int32_t objectKind, int32_t level, int32_t distance2, int32_t place) {
  const int32_t sample = Sfx_CrashSample(surfaceKind, objectKind, level);
  if (sample < 0) return;
  // The distance sets the crash's volume; its strength chose the sample.
  const int32_t volume = Sfx_ContactVolume(distance2);
  if (sample == 31) {
    Sfx_PlaySlot(Sfx_kRowCrash, 31, 64, volume, place);
    const int32_t debris = 2 * (volume * level / 127);
    Sfx_PlaySlot(Sfx_kRowCrash, 35, 64, debris < 64 ? debris : 127, place);
  } else if (sample == 4) {
    // Uses the one-shot row, so a crash still sounding in the crash row keeps its voice.
    Sfx_PlaySlot(Sfx_kRowOneShot, 4, 64, volume, place);
  } else if (GameSetup_gData.TRACK == 7 && objectKind == 10 && Sfx_gState.views[0].water) {
    // Replaces the chosen sample, although Sfx_CrashSample has already remembered that one. Two
    // rows are used so that sample 29 can sound under this one at a third of its volume.
    Sfx_PlaySlot(Sfx_kRowOneShot, Sfx_Random(2) ? 6 : 5, 64, volume, place);
    Sfx_PlaySlot(Sfx_kRowCrash, 29, 64, volume / 3, place);
  } else {
    Sfx_PlaySlot(Sfx_kRowCrash, sample, 64, volume, place);
  }
}

void scrape(int32_t row, int32_t surfaceKind, int32_t objectKind, int32_t level, int32_t distance2, int32_t place) {
  SfxRow& r = Sfx_gState.rows[row];
  // Weak contacts stop the row too: Sfx_ContactLevel rounds down, so a strength of 5160 or less
  // becomes level 0.
  if (level <= 0) {
    Sfx_StopSlot(row);
    return;
  }
  const int32_t sample = Sfx_ScrapeSample(surfaceKind, objectKind);
  const bool firstView = row == 6 || row == 7;
  // The pitch follows the level it started with, except in the own car's
  // front rows, which take every new level.
  int32_t bend = firstView || r.sample != sample || r.level < 0 ? level : r.level;
  // Kept before the cut below, because a later call may start from r.level. Storing the cut value
  // would lower it again on each call: 100 would give 40, then 0.
  const int32_t kept = bend;
  if (sample == 44) bend = bend > 60 ? bend - 60 : 0;
  int32_t volume = Sfx_ContactVolume(distance2);
  // Only these rows fade with strength: a contact volume of 100 at level 64 becomes 50. The other
  // rows follow distance alone.
  if (firstView) volume = volume * level / 127;
  Sfx_PlaySlot(row, sample, bend, volume, place);
  r.level = kept;
}

}  // namespace

// Linear up to 0xA0000, which gives 127; half of that, 0x50000, gives 63. The product is taken in
// 64 bits because large strengths times 127 would overflow 32.
int32_t Sfx_ContactLevel(int32_t strength) {
  if (strength <= 0) return 0;
  const int64_t l = int64_t{strength} * 127 / 0xA0000;
  return l > 127 ? 127 : static_cast<int32_t>(l);
}

// The first matching test wins, so the track 8 rule comes before the surface rules. A gear change
// returns early and leaves the remembered crash sample alone.
int32_t Sfx_CrashSample(int32_t surfaceKind, int32_t objectKind, int32_t level) {
  int32_t s;
  if (objectKind == kGearChange || surfaceKind == kGearChange) {
    // Heard from inside the car only.
    return Cam_EffectiveMode(0) == 0 ? 2 : -1;
  } else if (GameSetup_gData.TRACK == 8 && (objectKind == 4 || objectKind == 10 || objectKind == 11 || objectKind == 12)) {
    s = 4;
  } else if (surfaceKind == 2 && objectKind == 0) {
    s = 31;
  } else if (surfaceKind == 1 && objectKind == 10) {
    s = 30;
  } else if (surfaceKind == 1 && (objectKind == 11 || objectKind == 5)) {
    s = 29;
  } else if (surfaceKind == 1 && objectKind == 4) {
    s = level > 110 ? 33 : pick(30, 32);
  } else if (surfaceKind == 1 && objectKind == 12) {
    static const int32_t kDebris[4] = {35, 34, 32, 37};
    s = kDebris[Sfx_Random(4)];
  } else if (surfaceKind == 1 && (objectKind == 0 || objectKind == 3)) {
    // Level 50 asks for 34; if 34 was also the last sample, varied gives 29 or 32 instead.
    s = varied(level > 80 ? 33 : level > 22 ? 34 : level > 16 ? 32 : 29, true);
  } else {
    s = varied(level > 90 ? 33 : level > 70 ? 32 : level > 50 ? 37 : level > 25 ? 34 : 30, false);
  }
  Sfx_gState.lastCrash = s;
  return s;
}

int32_t Sfx_ScrapeSample(int32_t surfaceKind, int32_t objectKind) {
  if (surfaceKind == 2) {
    switch (objectKind) {
      case 0: return 42;
      case 8: return 43;
      case 9: return 44;
      case 3: return 41;
      default: return 44;
    }
  }
  if (surfaceKind == 1) {
    if (objectKind == 0 || objectKind == 3 || objectKind == 8) return 40;
    return 44;
  }
  return 44;
}

void Sfx_ContactSound(int32_t row, int32_t surfaceKind, int32_t objectKind, int32_t strength, int32_t distance2,
                      const Fixed direction[2]) {
  if (!Sfx_Active()) return;
  const int32_t level = surfaceKind == kGearChange && row < 0 ? 127 : Sfx_ContactLevel(strength);
  const int32_t place = pan(direction);
  // Rows at or past Sfx_kRows are ignored, which keeps scrape inside the row table.
  if (row < 0) {
    crash(surfaceKind, objectKind, level, distance2, place);
  } else if (row < Sfx_kRows) {
    scrape(row, surfaceKind, objectKind, level, distance2, place);
  }
}

void Sfx_RequestHorn(carObj* car, int32_t honks, int32_t onFrames, int32_t offFrames) {
  SfxState& s = Sfx_gState;
  // One request is held at a time, and later ones are dropped, not queued. The null test also
  // matters below, where a null car would match an empty channel.
  if (!car || s.horn.car) return;
  bool tracked = false;
  // Channel 0, the view's own car, is skipped: only the two nearest cars can be asked to honk.
  for (const SfxView& v : s.views)
    for (int32_t k = 1; k <= 2; ++k) tracked = tracked || v.channel[k].car == car;
  if (!tracked) return;
  s.horn = SfxHorn{car, honks, onFrames, offFrames, 0};
}
