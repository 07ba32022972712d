// The sound of a race's track and progress: the rain loop, the ambience
// loops that wander over stretches of some tracks and the random one-shots
// of each track; the spoken lap cues, and the intensity and section events
// that steer the interactive music.
#include <cstdlib>

#include "game/braxel/weather.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/tracker.h"
#include "game/pc/audio.h"
#include "game/pc/racesfx.h"
#include "lib/snd/sndcore.h"
#include "lib/snd/sndmusic.h"
#include "lib/snd/sndstream.h"

namespace {

// A looped sample for a stretch of one track, first and last slice included. The wander function
// relies on one entry per track: its loopOn flag does not say which entry is sounding, so a second
// entry for the same track would stop the first.
struct Loop {
  int32_t track, first, last, sample;
};
constexpr Loop kLoops[] = {{7, 560, 1760, 4}, {2, 815, 1150, 0}, {4, 580, 750, 0}};

bool split() { return GameSetup_gData.commMode == GameSetup_kSplitScreen; }
// The sign bit is masked off so that remainders taken of a draw are not negative.
int32_t draw() { return static_cast<int32_t>(Sfx_RandomBits() & 0x7FFFFFFF); }
// A chance of n in m: a draw modulo m landing in the top n values.
bool chance(int32_t n, int32_t m) { return draw() % m >= m - n; }
int32_t hi64() { return 64 + (draw() & 63); }
int32_t any128() { return draw() & 127; }

int32_t randomPan(int32_t view) {
  const int32_t side = Sfx_SplitSide(view);
  return side >= 0 ? side : any128();
}

// The track's left side as the car hears it: the side of a car running
// the other way, or of a reversed or mirrored track, is the right.
int32_t leftPan(int32_t view, const carObj* car) {
  const int32_t side = Sfx_SplitSide(view);
  if (side >= 0) return side;
  // Two reversals cancel out: a car running the wrong way on a reversed track has its left at 0
  // again. A track both reversed and mirrored counts as one reversal here.
  const bool flip = (car->wrongWayCount != 0) != (GameSetup_gData.BACKWARD != 0 || GameSetup_gData.MIRRORED != 0);
  return flip ? 127 : 0;
}
int32_t rightPan(int32_t view, const carObj* car) {
  const int32_t side = Sfx_SplitSide(view);
  return side >= 0 ? side : 127 - leftPan(view, car);
}

void oneShot(int32_t sample, int32_t volume, int32_t bend, int32_t pan) {
  // The voice handle is dropped, so a one-shot cannot be stopped or changed from here once it has
  // started.
  Sfx_PlayEffect(Sfx_Bank(Audio_kSlotAmbience), sample, pan, volume, bend);
}

int32_t toward(int32_t v, int32_t target) { return v < target ? v + 1 : (v > target ? v - 1 : v); }

void rain(int32_t view, SfxView& v, bool tunnel) {
  const int32_t track = GameSetup_gData.TRACK;
  if (track != 0 && track != 3) return;
  int32_t intensity = Weather_RainIntensity(view);
  if (intensity > 100) intensity = 100;
  if (intensity > 0 && !v.rainOn) {
    const int32_t side = Sfx_SplitSide(view);
    // Starts at the intensity's share of 127, so 50 gives 63. Later calls set the voice's volume
    // directly and therefore scale it by gSfxLevel themselves.
    const int32_t h = Sfx_PlayEffect(Sfx_Bank(Audio_kSlotRain), 4, side >= 0 ? side : 64, intensity * 127 / 100, 64);
    v.rainVoice = h >= 0 ? h : -1;
    // Set even when no voice came back, so a failed start is not tried again until the rain has
    // stopped.
    v.rainOn = 1;
  } else if (intensity == 0 && v.rainOn) {
    if (v.rainVoice >= 0) SNDvoicefade(v.rainVoice, 5, -1);
    v.rainVoice = -1;
    v.rainOn = 0;
  } else if (intensity > 0 && v.rainVoice >= 0) {
    SNDvoicevolume(v.rainVoice, intensity * gSfxLevel / 100);
  }
  // Comes after the volume update, which would otherwise undo the silence. Once neither condition
  // holds, the next update brings the rain back.
  if (v.rainVoice >= 0 && (tunnel || Sfx_gState.sfxMuted)) SNDvoicevolume(v.rainVoice, 0);
}

void wander(int32_t view, SfxView& v, const carObj* car, bool tunnel) {
  SfxState& s = Sfx_gState;
  const int32_t track = GameSetup_gData.TRACK;
  const int32_t slice = car->body.tracker.slice;
  const int32_t row = view == 0 ? Sfx_kRowAmbience : Sfx_kRowAmbience2;
  const int32_t side = Sfx_SplitSide(view);
  for (const Loop& l : kLoops) {
    if (l.track != track) continue;
    const bool inside = slice >= l.first && slice <= l.last;
    if (inside && !v.loopOn) {
      v.loopOn = 1;
      v.level = 1;
      v.target = any128();
      // The pan and its target are shared by both views, while the loudness is kept for each view.
      s.wanderPan = 0;
      s.wanderTarget = draw() % 127;
      Sfx_PlaySlot(row, l.sample, 1, 1, side >= 0 ? side : s.wanderPan);
      return;
    } else if (!inside && v.loopOn) {
      Sfx_StopSlot(row);
      v.loopOn = 0;
    }
  }
  if (!v.loopOn) return;
  if (tunnel) {
    if (s.rows[row].voice >= 0) SNDvoicevolume(s.rows[row].voice, 0);
    // With both at 0 the loop finds its target reached after the tunnel, draws a new one and
    // climbs again from silence, one step a call.
    v.level = v.target = 0;
    return;
  }
  // The call that draws a new target changes neither volume nor pan.
  if (v.level == v.target) {
    v.target = any128();
    return;
  }
  if (s.wanderPan == s.wanderTarget) s.wanderTarget = any128();
  s.wanderPan = toward(s.wanderPan, s.wanderTarget);
  v.level = toward(v.level, v.target);
  // The sample has to match the track's entry in kLoops: 0 on tracks 2 and 4, 4 on track 7.
  Sfx_PlaySlot(row, track == 2 || track == 4 ? 0 : 4, v.level, v.level, side >= 0 ? side : s.wanderPan);
}

// The odds are per call: chance(4, 100) comes up about once in 25 calls, chance(4, 8000) once in
// 2000. The place is tested before the chance, so a sound whose stretch is elsewhere uses up no
// random draw.
void oneShots(int32_t view, const carObj* car, bool tunnel, int32_t zone) {
  const int32_t s = car->body.tracker.slice;
  auto in = [s](int32_t a, int32_t b) { return s >= a && s <= b; };
  switch (GameSetup_gData.TRACK) {
    case 7:
      if (zone == 3 && tunnel && chance(9, 100)) oneShot(3, draw() % 110, hi64(), randomPan(view));
      if (in(1431, 1491) && chance(4, 100)) oneShot(draw() % 100 > 50 ? 5 : 6, draw() % 127, 64, randomPan(view));
      break;
    case 3:
      if (in(701, 979) && chance(4, 8000)) oneShot(1, 50 + draw() % 40, any128(), randomPan(view));
      if (in(701, 979) && chance(19, 200)) oneShot(4, hi64(), any128(), leftPan(view, car));
      if (in(981, 1579) && chance(9, 4000)) oneShot(3, hi64(), hi64(), randomPan(view));
      break;
    case 4:
      if (in(581, 759) && chance(2, 100)) oneShot(draw() % 100 > 50 ? 1 : 2, hi64(), any128(), randomPan(view));
      if ((in(1, 299) || s >= 1801) && chance(4, 100)) oneShot(3, hi64(), any128(), leftPan(view, car));
      if (in(1316, 1344) && chance(9, 100)) {
        // Loudest at slice 1330 and 6 lower for each slice away from it: at either end of the
        // stretch, 14 slices off, it is 127 - 84 = 43. The clamp below matters if the stretch
        // grows beyond 21 slices to a side.
        int32_t vol = 127 - 6 * std::abs(s - 1330);
        oneShot(5, vol < 0 ? 0 : vol, any128(), randomPan(view));
      }
      break;
    case 8:
      if (zone == 3 && chance(2, 100)) oneShot(draw() % 100 > 50 ? 1 : 2, hi64(), any128(), randomPan(view));
      if (zone == 4 && chance(2, 100)) oneShot(0, hi64(), any128(), randomPan(view));
      if (zone == 5 && s < 1450 && chance(2, 200)) oneShot(3, hi64(), any128(), randomPan(view));
      break;
    case 0:
      if (in(1231, 1269) && chance(2, 100)) oneShot(2 + (draw() & 1), hi64(), any128(), leftPan(view, car));
      if (in(566, 599) && chance(9, 100)) oneShot(draw() & 1, hi64(), hi64(), randomPan(view));
      break;
    case 6:
      if (in(381, 699) && chance(4, 100)) oneShot(1, hi64(), any128(), leftPan(view, car));
      if (in(1161, 1289) && chance(4, 100)) oneShot(1, hi64(), any128(), rightPan(view, car));
      break;
    default:
      break;
  }
}

int32_t viewOf(const carObj* car) {
  for (int32_t v = 0; v < Sfx_kViews; ++v)
    if (Sfx_gState.views[v].followed == car) return v;
  // A car that no view follows is treated as the first view's.
  return 0;
}

// 0, 50 or 100 for the car's lap, the laps of the race and its place.
int32_t intensityOf(const carObj* car) {
  const int32_t lap = car->lap, laps = GameSetup_gData.NUMLAPS;
  // The speed is 16.16 fixed point and its sign is dropped. It is doubled in 64 bits so that it
  // cannot overflow: 25.0 gives 50, which just reaches the limit used outside tracks 5 to 7.
  const int32_t speed = static_cast<int32_t>((int64_t{car->dyn.speed < 0 ? -car->dyn.speed : car->dyn.speed} * 2) >> 16);
  const int32_t track = GameSetup_gData.TRACK;
  if (speed < (track >= 5 && track <= 7 ? 35 : 50)) return 0;
  if (gNumRacerCars == 2) {
    const bool leader = car->position == 1;
    // The leader's music builds up earlier than the follower's. Over the laps of a four-lap race
    // the leader gets 0, 50, 100, 100 and the other car 0, 0, 50, 100.
    switch (lap) {
      case 0: return leader ? (laps == 2 ? 50 : 0) : 0;
      case 1: return leader ? (laps == 2 ? 100 : 50) : (laps == 2 ? 50 : 0);
      case 2: return leader ? (laps == 4 ? 100 : 50) : (laps == 4 ? 50 : 0);
      case 3: return leader ? (laps == 4 ? 100 : 50) : (laps == 4 ? 100 : 0);
      default: return leader ? 100 : (lap == 7 ? 100 : 50);
    }
  }
  // The lap sets a base: 100 on the last lap, 0 on the first unless the race has two laps, else
  // 50; in an eight-lap race the first two and last two laps count alike. With more than two
  // racers the place raises it: on the first of four laps the leader gets 100, second and third
  // 50, the rest 0.
  int32_t level = 50;
  if (laps == lap + 1 || (lap > 5 && laps == 8)) level = 100;
  else if ((lap == 0 && laps != 2) || (lap == 1 && laps == 8)) level = 0;
  if (gNumRacerCars > 2) {
    if (car->position == 1) level = 100;
    else if (car->position == 2 || car->position == 3) level = level + 50 > 100 ? 100 : level + 50;
  }
  return level;
}

bool interactivePlaying() {
  return Audio_gMusicOn && gSnd.started && gMusicLevelRace > 0 && !Audio_gPlainMusic && Audio_gMusicPlaying &&
         gSndMusic.running;
}

void queueSection(SfxState& s, int32_t u) {
  // The section is remembered when it is queued, not when the music gets there, so the next call
  // does not queue it again.
  SNDpathqueueevent(u, 0);
  s.musicSection = u;
}

}  // namespace

void Sfx_ResetCues() {
  SfxState& s = Sfx_gState;
  for (SfxCue& c : s.cues) c = SfxCue{};
  s.raceBest = 0;
  // Later sections are judged against this one, so a race is taken to begin in section 2.
  s.musicSection = 2;
  s.intensity = 0;
  s.wanderPan = s.wanderTarget = 0;
}

void Sfx_Ambience(int32_t view, const carObj* car) {
  if (view < 0 || view >= Sfx_kViews || !car) return;
  SfxView& v = Sfx_gState.views[view];
  const bool tunnel = BW_IsCarSliceEnclosed(car->body.tracker.slice) != 0;
  const uint8_t* row = BW_SliceRow(car->body.tracker.slice);
  // Without a slice row the zone is 0, which none of the one-shots asks for.
  const int32_t zone = row ? row[3] : 0;
  rain(view, v, tunnel);
  wander(view, v, car, tunnel);
  oneShots(view, car, tunnel, zone);
  const int32_t s = car->body.tracker.slice;
  v.water = GameSetup_gData.TRACK == 7 && s >= 1431 && s <= 1491;
}

void Sfx_RaceCues(const carObj* car) {
  if (!car) return;
  SfxState& s = Sfx_gState;
  // The mask folds the index into the table, which needs Sfx_kRaceCars to be a power of two.
  SfxCue& c = s.cues[car->carIndex & (Sfx_kRaceCars - 1)];
  const GameSetup& g = GameSetup_gData;
  const bool racing = g.mode == 0;
  const int32_t view = viewOf(car);

  // Speech: a new lap's time against the best, the last lap.
  if (c.playing && (c.voice < 0 || SNDvoicedone(c.voice))) c.playing = 0;
  // A lap has to be above the last one handled, so a lap count that falls back and rises again
  // does not repeat its cues.
  if (car->lap > c.lastLap && car->lap >= 1 && (car->flags & Cars_kRacer)) {
    const int32_t done = car->lap - 1;
    // A lap beyond the table gets time 0, which counts as no time: it sets no best and earns no
    // lap-time cue.
    const int32_t time = done < Cars_kLapSlots ? car->lapTimes[done] : 0;
    int32_t cue = -1;
    const int32_t ownBest = c.ownBest;
    if (time > 0) {
      // raceBest is shared by the cars, ownBest belongs to one. The first timed lap of a race sets
      // the race best and gets cue 2; a car that beats just its own best gets cue 1.
      if (s.raceBest == 0 || time < s.raceBest) {
        s.raceBest = time;
        cue = 2;
      } else if (car->lap >= 2 && ownBest > 0 && time < ownBest) {
        cue = 1;
      }
      if (ownBest == 0 || time < ownBest) c.ownBest = time;
    }
    // The bests are kept in every mode, but lap-time cues are for mode 0.
    if (!racing) cue = -1;
    if (car->lap == g.NUMLAPS - 1) {
      // The leader's car voice takes the place of the lap-time cue. Otherwise the last-lap cue is
      // left pending, so that it follows a lap-time cue instead of talking over it.
      if (racing && car->position == 1 && gNumRacerCars > 1) {
        const int32_t bank = Sfx_Bank(view == 1 && split() ? Audio_kSlotVoice2 : Audio_kSlotVoice);
        const int32_t h = Sfx_PlayEffect(bank, Sfx_Random(2), 64, 127, 64);
        c.voice = h;
        c.playing = h >= 0;
        cue = -1;
      } else {
        c.lastLapPending = 1;
      }
    }
    if (cue >= 0) {
      c.voice = Sfx_PlayEffect(Sfx_Bank(Audio_kSlotSpeech), cue, 64, 127, 64);
      c.playing = c.voice >= 0;
    }
    c.lastLap = car->lap;
  }
  if (c.lastLapPending && !c.playing) {
    c.voice = Sfx_PlayEffect(Sfx_Bank(Audio_kSlotSpeech), 0, 64, 127, 64);
    c.playing = c.voice >= 0;
    c.lastLapPending = 0;
  }

  // The music: its intensity, and the sections of the track ahead.
  if (!interactivePlaying()) return;
  // Both split-screen cars steer the same music, so the one in second place leaves the intensity
  // alone; otherwise the two would keep overwriting each other's level.
  if (!(split() && car->position == 2)) {
    const int32_t level = intensityOf(car);
    if (level != s.intensity) {
      s.intensity = level;
      SNDpathsetlevel(level);
    }
  }
  // Done once per car. The finish event goes in first and the current section behind it; from then
  // on this car queues no more sections.
  if (car->status == 2 && !c.finished) {
    c.finished = 1;
    SNDpathqueueevent(1, 1);
    SNDpathqueueevent(s.musicSection, 0);
    return;
  }
  if (c.finished) return;
  const int32_t u = BW_GetMusicSectionAhead(car->body.tracker.slice, car->body.velocity, car->wrongWayCount);
  const int32_t v = s.musicSection;
  // True when the car moves toward higher section numbers: the right way on a normal track, or the
  // wrong way on a reversed one.
  const bool up = (car->wrongWayCount == 0) != (g.BACKWARD != 0);
  // On track 7, section 2 is left this way for section 3 alone, and not before the car itself is
  // in zone 3, however far ahead the section was seen.
  if (g.TRACK == 7 && v == 2 && up) {
    const uint8_t* row = BW_SliceRow(car->body.tracker.slice);
    if (u == 3 && row && row[3] == 3) queueSection(s, u);
    return;
  }
  // Takes the next section in the direction of travel, or a jump back that means the numbering has
  // wrapped. Going up from 4, sections 5 and 1 are queued while 3 and 6 are ignored, so a small
  // step back or a skip ahead does not disturb the music.
  if (up ? (u == v + 1 || u < v - 1) : (u == v - 1 || u > v + 1)) queueSection(s, u);
}
