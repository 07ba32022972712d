// The race's sound each frame: the listener of every view, the cars each
// view hears (its own and the two nearest), their engines by rpm and load
// with the Doppler of their approach, road noise, horns, wrong-way beeps,
// the tunnel echo, and the effect rows all of it plays through; with the
// volume, mute and pause helpers of the race loop.
#include "game/pc/racesfx.h"

#include <cstdlib>

#include "frontend/common/fesettings.h"
#include "game/braxel/raceview.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/tracker.h"
#include "game/pc/audio.h"
#include "game/pc/racesound.h"
#include "lib/snd/sndcore.h"
#include "lib/snd/voice.h"
#include "lib/sys/thread.h"

// Sfx_UpdateRaceSound advances the shared update count, places each view's listener, refreshes its
// nearest cars when due, and turns measured distances and directions into volume, pan and pitch
// for numbered rows. Sfx_PlaySlot adjusts a row's voice while the same sample still sounds, and
// otherwise starts a new one through Sfx_PlayEffect, which hands the request to the sound library.
// Rows, view channels, throttle smoothing and mute flags persist between frames in Sfx_gState, so
// Sfx_ResetRace has to run before a new race's updates. In split screen each view hears only its
// own car, panned to one side.
SfxState Sfx_gState;

namespace {

constexpr Fixed kNear = 75 * kFixOne;        // nearest cars are heard within this
constexpr Fixed kSpeedOfSound = 0x1160000;    // the Doppler's constant, 16.16
constexpr int32_t kSearchEvery = 8;           // updates between nearest-car searches
constexpr int32_t kEngineReach = 11250;       // squared units the own engine carries

// Bank slot of each row (rows 0..23).
constexpr int8_t kRowSlot[Sfx_kRows] = {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 5, 5, 2, 2, 5, 1, 2, 5, 5, 2};
// Horn pitch-bend by car type 0..39.
int32_t hornPitch(int32_t type) {
  switch (type) {
    case 19: return 40;
    case 20: return 50;
    case 22: return 70;
    case 23: return 85;
    case 24: return 50;
    case 25: return 70;
    case 26: return 100;
    case 28: return 45;
    default: return 64;
  }
}

int32_t clamp127(int32_t v) { return v < 0 ? 0 : (v > 127 ? 127 : v); }
Fixed fabs(Fixed v) { return v < 0 ? -v : v; }
int32_t whole(Fixed v) { return v >> 16; }

bool split() { return GameSetup_gData.commMode == GameSetup_kSplitScreen; }
int32_t viewCount() { return split() ? 2 : 1; }

// Falls back to 7000 when no positive limit is reported, which also keeps the divisor in rpmBend
// above zero.
int32_t maxRpm(const carObj* car) {
  int32_t rev = 0;
  Cars_GetRevLimits(car, &rev, nullptr);
  return rev > 0 ? rev : 7000;
}

// rpm x 127 / (maximum rpm + 2000): the pitch-bend an engine's rpm asks for.
int32_t rpmBend(const carObj* car, int32_t rpm) {
  // With a maximum of 7000 the divisor is 9000, so 3500 rpm gives 49 and 7000 rpm gives 98. The
  // 2000 of headroom keeps an engine at its limit below the top bend of 127.
  if (rpm < 0) rpm = 0;
  return static_cast<int32_t>(int64_t{rpm} * 127 / (maxRpm(car) + 2000));
}

// Multiplies a whole number by a 16.16 ratio in 64 bits, so the product cannot overflow before the
// shift. A Doppler ratio of 1.0 leaves the value unchanged.
int32_t scaled(Fixed ratio, int32_t v) { return static_cast<int32_t>((int64_t{ratio} * v) >> 16); }

// While either timer runs, the car's wrong-way beep and held horn stay silent.
bool exempt(const carObj* car) { return car->crashTimer != 0 || car->dyn.holdTicks != 0; }

// Maps -1.0..1.0 to 1..127 with 64 in the middle: 0.5 gives 64 + 31 = 95.
int32_t directionPan(Fixed right) {
  return clamp127(64 + static_cast<int32_t>((int64_t{right} * 63) >> 16));
}

// Measures a channel's car from the view's listener.
void measure(SfxChannel& ch, const SfxView& v, int32_t update) {
  // A change in distance means something only between two consecutive updates, so the Doppler is
  // recomputed only if this channel was also measured in the update just before. A gap would
  // otherwise be read as one huge step of motion.
  const SfxDirection d = Sfx_ListenerDirection(v.listener, ch.car->body.position);
  if (ch.frame >= 0 && ch.frame == update - 1) {
    ch.change = d.distance - ch.distance;
    ch.doppler = Sfx_DopplerFromChange(ch.change);
  } else {
    ch.change = 0;  // the first measurement keeps the ratio it had
  }
  ch.distance = d.distance;
  ch.frame = update;
  ch.right = d.right;
  ch.forward = d.forward;
  // distance2 is the square of whole units, so 10.9 units give 100. The cap of 30000 limits it to
  // 900,000,000, which fits in 32 bits.
  const int32_t w = whole(d.distance) < 30000 ? whole(d.distance) : 30000;
  ch.distance2 = w * w;
}

// The two nearest cars of a view (racers, traffic; no objects, not the
// followed car) within 75 units; a car already held keeps its channel.
void findNearest(SfxView& v) {
  // best and bestd stay sorted, nearest first. Cars at 40, 20 and 30 units give {40}, then {20,
  // 40}, then {20, 30}. Both distances start at kNear, so an unfilled place keeps a null car.
  carObj* best[2] = {nullptr, nullptr};
  Fixed bestd[2] = {kNear, kNear};
  for (int32_t i = 0; i < gNumCarObjs; ++i) {
    carObj* c = gCarObjs[i];
    if (!c || c == v.followed || !c->body.active || (c->flags & Cars_kSmackable)) continue;
    // A cheap rejection before the full measurement. The full estimate is never smaller than the
    // horizontal one, so no car that would qualify is lost here.
    if (Sfx_HorizontalDistance(v.listener, c->body.position) >= kNear) continue;
    const Fixed d = Sfx_ListenerDirection(v.listener, c->body.position).distance;
    if (d >= bestd[1]) continue;
    if (d < bestd[0]) {
      best[1] = best[0];
      bestd[1] = bestd[0];
      best[0] = c;
      bestd[0] = d;
    } else {
      best[1] = c;
      bestd[1] = d;
    }
  }
  // First pass: a channel whose car is still among the two keeps its place, even if the order of
  // nearness has swapped, because its row and its last distance belong to that car. The test for a
  // null best stops an empty channel from matching an empty result.
  bool taken[2] = {false, false};
  for (int32_t k = 1; k <= 2; ++k) {
    SfxChannel& ch = v.channel[k];
    const int32_t at = ch.car == best[0] && best[0] ? 0 : (ch.car == best[1] && best[1] ? 1 : -1);
    if (at >= 0) taken[at] = true;
    else ch = SfxChannel{};
  }
  // Second pass: newcomers go into the channels just cleared, with no history, so their first
  // measurement yields no Doppler from another car's distance.
  for (int32_t j = 0; j < 2; ++j) {
    if (!best[j] || taken[j]) continue;
    for (int32_t k = 1; k <= 2; ++k) {
      if (v.channel[k].car) continue;
      v.channel[k] = SfxChannel{};
      v.channel[k].car = best[j];
      break;
    }
  }
}

// The contacts a car reported this tick: its effects' events (an ended
// contact stops its row, the others sound) and a touch of a road-edge wall,
// which knocks as hard as the car meets it.
void contacts(SfxChannel& ch, int32_t distance2, Fixed right, int32_t rowFront, int32_t rowRear) {
  const carObj* car = ch.car;
  const Fixed dir[2] = {right, 0};
  const int32_t wall = car->dyn.wallSide;
  // Only the step from no wall to a wall knocks. ch.wall remembers the last side, so sliding along
  // the wall stays quiet until the car has left it and touched again.
  if (wall != 0 && ch.wall == 0) {
    // The dot product of the velocity with the road frame's first row, over x and z, gives the
    // speed across the road. Dividing each factor by 256 first drops 8 bits from each, so the
    // products come out in 16.16 without a 64-bit step.
    const Fixed across = car->body.velocity.x / 256 * (car->body.roadFrame.m[0][0] / 256) +
                         car->body.velocity.z / 256 * (car->body.roadFrame.m[0][2] / 256);
    // With no sideways direction to use, the wall's sign places the knock at about 0.7 to that
    // side.
    const Fixed place[2] = {right != 0 ? right : (wall < 0 ? -0xB333 : 0xB333), 0};
    Sfx_ContactSound(-1, 1, 0, 4 * fabs(across), distance2, place);
  }
  ch.wall = wall;
  const int32_t n = car->eventCount < Cars_kMaxEvents ? car->eventCount : Cars_kMaxEvents;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t* ev = car->events[i];
    const int32_t kind = ev[0];
    // The event names a row of the first view. It is translated to the caller's front or rear row,
    // and a negative one passes on as -1, meaning no row.
    const int32_t row = ev[1] == Sfx_kRowContact ? rowFront : (ev[1] < 0 ? -1 : rowRear);
    if (kind == Cars_kEventFrontSkidStop || kind == Cars_kEventRearSkidStop) {
      if (row >= 0) Sfx_StopSlot(row);
    } else {
      Sfx_ContactSound(row, ev[2], ev[3], ev[4], distance2, dir);
    }
  }
}

// Engine, road and ground of a view's own car (pitch 0..100 asked by rpm).
void carSound(int32_t view, const carObj* car, int32_t distance2, int32_t pitch, Fixed right) {
  SfxState& s = Sfx_gState;
  Sfx_RaceCues(car);
  const int32_t track = GameSetup_gData.TRACK;
  // The echo level is sent only on entering or leaving a tunnel, with tunnelEcho holding the last
  // state. Split screen skips it because the two cars would compete for a single echo level.
  const bool tunnel = BW_IsCarSliceEnclosed(car->body.tracker.slice) != 0;
  if (!split()) {
    if (tunnel && !s.tunnelEcho) {
      SNDreverblevel(0, 127);
      s.tunnelEcho = 1;
    } else if (!tunnel && s.tunnelEcho) {
      SNDreverblevel(0, 0);
      s.tunnelEcho = 0;
    }
  }
  const int32_t ground = car->body.surface;
  const bool rough = ground == 2 || ground == 10 || ground == 11 || ground == 12 || ground == 13;
  // A rough surface takes precedence over the tunnel: inside one, the bend is still 24 and not 94.
  int32_t roadBend = tunnel ? 94 : 64;
  if (rough) roadBend = 24;
  const int32_t speed = whole(fabs(car->dyn.speed));
  const int32_t side = Sfx_SplitSide(view);
  const bool gravel = ground == 4 || ground == 7 || (track == 4 && (ground == 11 || ground == 12));
  if (gravel) {
    const int32_t v = 2 * speed < 127 ? 2 * speed : 127;
    // The gap between gravel sounds shrinks from 8 updates at rest to 3 at speed 40 and above. At
    // speed 24, v is 48, so one plays every 5 updates at volume 24.
    const int32_t a = 8 - v / 16 > 3 ? 8 - v / 16 : 3;
    if (s.gravelCount++ % a == 0 && car->body.clearance < 13107)
      Sfx_PlayEffect(Sfx_Bank(Audio_kSlotGeneral), 29, side >= 0 ? side : 64, v / 2,
                     ground == 7 || ground == 12 ? 40 : 64);
  }
  Sfx_Ambience(view, car);

  // The engine's two loops crossfade by the smoothed throttle; the road
  // noise rises with speed.
  const int32_t p = pitch < 0 ? 0 : (pitch > 100 ? 100 : pitch);
  int32_t t = 0;
  // t is the overall level that the engine loops and the road noise share. At distance 0 a pitch
  // of 50 gives 127 * 90 / 128 = 89, and a pitch of 0 still gives 39, so an idling engine is
  // heard. A pitch of 100 would give 138, hence the cap.
  if (distance2 < kEngineReach) t = (kEngineReach - distance2) * 127 / kEngineReach * (p + 40) / 128;
  if (t > 127) t = 127;
  // Road noise grows by 2 per unit of speed, by 20 in a tunnel and by a quarter on rough ground.
  // It drops to 60 percent once the listener is more than 2 units or so from the car.
  int32_t r = 2 * speed + (tunnel ? 20 : 0);
  if (rough) r += r / 4;
  if (distance2 > 4) r = r * 6 / 10;
  const int32_t road = (r < 127 ? r : 127) * t / 128;
  // The mask stands in for a modulo, which requires Sfx_kRaceCars to be a power of two. Cars whose
  // indices share the low bits share a smoothed throttle.
  int32_t& thr = s.throttle[car->carIndex & (Sfx_kRaceCars - 1)];
  const int32_t gas = car->dyn.gas;
  // Rises by half the gap and falls by an eighth, so the engine answers the pedal quickly and
  // eases off slowly. From 0 to full gas of 255 the steps are 127, 191, 223; released from 255,
  // the first step is 224.
  thr += gas >= thr ? (gas - thr) / 2 : (gas - thr) / 8;
  const int32_t h = (thr < 255 ? (thr > 0 ? thr : 0) : 255) / 2;
  // A closer listener gets a stronger sound. At full effects level, shape turns 100 into 75 for a
  // distance2 up to 3, into 62 up to 34 and into 51 beyond.
  const int32_t shift = distance2 <= 3 ? 2 : (distance2 <= 34 ? 3 : 6);
  auto shape = [&](int32_t v) {
    v = v * gSfxLevel / 127;
    return v / 2 + (v >> shift);
  };
  // The two loops read the same curve from opposite ends. At h = 0 only the idle loop sounds, and
  // at h = 64 both stand at 94, so the middle of the crossfade does not sag to half volume.
  const int32_t load = shape(Sfx_EngineCrossfade(h) * t / 128);
  const int32_t idle = shape(Sfx_EngineCrossfade(128 - h) * t / 128);
  int32_t pan = side;
  if (pan < 0) pan = GameSetup_gData.mode < 2 ? 64 : clamp127(64 + static_cast<int32_t>((int64_t{right} * 64) >> 16));
  Sfx_PlaySlot(Sfx_kRowEngine + view, 0, p, load, pan);
  Sfx_PlaySlot(Sfx_kRowEngine + 2 + view, 1, p, idle, pan);
  Sfx_PlaySlot(Sfx_kRowRoad + view, 0, roadBend, shape(road), pan);
}

void ownCar(int32_t view) {
  SfxState& s = Sfx_gState;
  SfxView& v = s.views[view];
  const carObj* car = v.followed;
  if (!car) return;
  SfxChannel& ch = v.channel[0];
  // A change of followed car clears the channel, so the old car's distance, Doppler and wall
  // contact do not carry over.
  if (ch.car != car) {
    ch = SfxChannel{};
    ch.car = car;
  }
  measure(ch, v, s.update);
  const int32_t side = Sfx_SplitSide(view);
  const int32_t count = car->wrongWayCount;
  // The beep sounds on any update that sees one of these three counts, giving up to three separate
  // warnings and not a continuous tone.
  if ((count == 64 || count == 96 || count == 128) && car->status != 2 && !exempt(car))
    Sfx_PlayEffect(Sfx_Bank(Audio_kSlotGeneral), 5, side >= 0 ? side : 64, 127, 64);
  const int32_t pitch = scaled(ch.doppler, rpmBend(car, car->dyn.rpm));
  carSound(view, car, ch.distance2, pitch, ch.right);
  // In split screen the contact direction is pinned fully to the view's side, with the same sign
  // that Sfx_SplitSide gives its pan. Otherwise it follows the measured direction.
  contacts(ch, ch.distance2, side >= 0 ? (view == 0 ? kFixOne : -kFixOne) : ch.right, Sfx_kRowContact + view,
           Sfx_kRowContact + 2 + view);
  const int32_t hornRow = Sfx_kRowHorn + (split() ? view : 0);
  if (car->dyn.horn && !exempt(car)) {
    Sfx_PlaySlot(hornRow, 3, scaled(ch.doppler, 64), Sfx_DistanceVolume(ch.distance2), side >= 0 ? side : 64);
  } else if (s.rows[hornRow].voice >= 0) {
    Sfx_StopSlot(hornRow);
  }
}

// A nearby car's horn or siren in row 19.
void nearHorn(const SfxChannel& ch) {
  // A human's horn follows the car's own horn state. Other cars play the pattern in s.horn, a
  // single record, so one such car can honk at a time.
  SfxState& s = Sfx_gState;
  const carObj* car = ch.car;
  const bool traffic = car->flags & Cars_kTraffic;
  bool sounding = false;
  if (car->flags & Cars_kHuman) {
    sounding = car->dyn.horn != 0 && !exempt(car);
  } else if (s.horn.car == car) {
    const int32_t period = s.horn.on + s.horn.off;
    // With on = 6, off = 4 and honks = 2 the horn sounds at counts 0 to 5 and 10 to 15, and the
    // record is cleared at count 20. Testing the period first also avoids a modulo by zero.
    if (period <= 0 || s.horn.count >= s.horn.honks * period) {
      s.horn = SfxHorn{};
    } else {
      sounding = s.horn.count % period < s.horn.on;
      ++s.horn.count;
    }
  }
  if (!sounding) {
    if (s.rows[Sfx_kRowNearHorn].voice >= 0) Sfx_StopSlot(Sfx_kRowNearHorn);
    return;
  }
  const int32_t type = Cars_CarType(car);
  const int32_t sample = !traffic ? 1 : (type == 15 || type == 16 || type == 26 || type == 28 ? 11 : 10);
  // Types from 40 up are looked up as type 0, which has the default pitch of 64.
  Sfx_PlaySlot(Sfx_kRowNearHorn, sample, clamp127(scaled(ch.doppler, hornPitch(type < 40 ? type : 0))),
               Sfx_DistanceVolume(ch.distance2 < Sfx_kSilent ? ch.distance2 : Sfx_kSilent),
               directionPan(ch.right));
}

// Engines of the two nearest cars in rows 4 and 5, their contacts in rows
// 16 and 17, their horns in row 19.
void nearCars(SfxView& v) {
  SfxState& s = Sfx_gState;
  bool hornHeard = false;
  // Channel k always plays in the same engine row, which is why findNearest keeps a held car in
  // its channel: changing places would swap the engines between voices.
  for (int32_t k = 1; k <= 2; ++k) {
    SfxChannel& ch = v.channel[k];
    const int32_t row = Sfx_kRowNearEngine + k - 1;
    if (!ch.car) {
      if (s.rows[row].voice >= 0) Sfx_StopSlot(row);
      continue;
    }
    measure(ch, v, s.update);
    const carObj* car = ch.car;
    const bool traffic = car->flags & Cars_kTraffic;
    const int32_t d2 = ch.distance2 < Sfx_kSilent ? ch.distance2 : Sfx_kSilent;
    const int32_t rpm = car->dyn.rpm < 6000 ? car->dyn.rpm : 6000;
    const int32_t pitch = scaled(ch.doppler, traffic ? 64 : rpmBend(car, rpm));
    // At 6000 rpm, a 7000 maximum and no Doppler, a racer gets 84 - 10 = 74. Traffic ignores rpm
    // and gets 64 - 10 = 54.
    const int32_t bend = clamp127(pitch - 10);
    int32_t vol = Sfx_DistanceVolume(d2);
    if (traffic) {
      // Traffic is heard by how fast its distance changes, whether approaching or leaving. A
      // change of 5 units per update gives half the distance volume, 10 or more give all of it,
      // and less than 1 counts as nothing.
      const int32_t closing = 4 * whole(fabs(ch.change)) < 40 ? 4 * whole(fabs(ch.change)) : 40;
      vol = vol * closing / 40;
      // A traffic car's level does not jump: a step of more than 16 keeps
      // the level it had.
      if (s.rows[row].voice >= 0 && std::abs(vol - s.rows[row].volume) > 16) vol = s.rows[row].volume;
    }
    if (vol == 0) {
      if (s.rows[row].voice >= 0) Sfx_StopSlot(row);
    } else {
      Sfx_PlaySlot(row, traffic ? 1 : 0, bend, vol, directionPan(ch.right));
    }
    // A nearby car has one contact row, so its front and rear contacts share it and replace each
    // other.
    contacts(ch, d2, ch.right, Sfx_kRowNearContact + k - 1, Sfx_kRowNearContact + k - 1);
    // Both channels would use the same horn row, so only the first car with a horn gets it. A
    // second call could stop or replace the first one's sound in the same update.
    if (!hornHeard && (car->dyn.horn || s.horn.car == car)) {
      nearHorn(ch);
      hornHeard = true;
    }
  }
  if (!hornHeard && s.rows[Sfx_kRowNearHorn].voice >= 0) Sfx_StopSlot(Sfx_kRowNearHorn);
}

// Starts the own car's loops at volume 0 and records them in their rows. The next Sfx_PlaySlot
// then finds the sample already sounding and only raises its level. A failed start leaves -1, so
// that call tries again.
void startLoops(int32_t view, int32_t pan) {
  SfxState& s = Sfx_gState;
  struct Start {
    int32_t row, slot, sample;
  };
  const Start starts[3] = {{Sfx_kRowEngine + view, view, 0}, {Sfx_kRowEngine + 2 + view, view, 1},
                           {Sfx_kRowRoad + view, Audio_kSlotGeneral, 0}};
  for (const Start& st : starts) {
    const int32_t h = Sfx_PlayEffect(Sfx_Bank(st.slot), st.sample, pan, 0, 64);
    s.rows[st.row].voice = h >= 0 ? h : -1;
    s.rows[st.row].sample = h >= 0 ? st.sample : -1;
    s.rows[st.row].volume = 0;
  }
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------

SfxDirection Sfx_ListenerDirection(const CameraFrame& l, const FixVec& p) {
  // Differences are taken in 64 bits because two far-apart 32-bit positions can differ by more
  // than 32 bits hold.
  const int64_t dx = int64_t{p.x} - l.position.x, dy = int64_t{p.y} - l.position.y, dz = int64_t{p.z} - l.position.z;
  const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy, az = dz < 0 ? -dz : dz;
  // Estimates length without a square root, as the larger part plus a quarter of the smaller,
  // first on the ground and then with height. Offsets of 30 and 40 give 47.5, where the true
  // length is 50.
  const int64_t h = (ax > az ? ax : az) + (ax > az ? az : ax) / 4;
  const int64_t d = (h > ay ? h : ay) + (h > ay ? ay : h) / 4;
  SfxDirection out{d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<Fixed>(d), 0, 0};
  // At the listener itself there is no direction. Returning here leaves both components at 0 and
  // avoids dividing by zero.
  if (d == 0) return out;
  auto along = [&](const Fixed* axis) {
    const int64_t proj = (dx * axis[0] + dy * axis[1] + dz * axis[2]) >> 16;
    int64_t v = proj * 65536 / d;
    // The clamp is needed because the estimated length can fall short of the true one: 50 units
    // straight along an axis that lies at 30 by 40 would give 50 / 47.5, more than 1.0.
    if (v > kFixOne) v = kFixOne;
    if (v < -kFixOne) v = -kFixOne;
    return static_cast<Fixed>(v);
  };
  out.right = along(l.orientation.m[0]);
  out.forward = along(l.orientation.m[2]);
  return out;
}

// The same estimate as Sfx_ListenerDirection without height, so the two can be compared with the
// same limit.
Fixed Sfx_HorizontalDistance(const CameraFrame& l, const FixVec& p) {
  int64_t ax = int64_t{p.x} - l.position.x, az = int64_t{p.z} - l.position.z;
  ax = ax < 0 ? -ax : ax;
  az = az < 0 ? -az : az;
  const int64_t h = (ax > az ? ax : az) + (ax > az ? az : ax) / 4;
  return h > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<Fixed>(h);
}

int32_t Sfx_DistanceVolume(int32_t d2) {
  // Volume falls in a straight line with the squared distance, so it fades slowly near the
  // listener. At half the silent distance, a quarter of Sfx_kSilent, it is still 95.
  if (d2 < 0 || d2 >= Sfx_kSilent) return 0;
  return (Sfx_kSilent - d2) * 127 / Sfx_kSilent;
}

int32_t Sfx_ContactVolume(int32_t d2) {
  // Contacts fall off twice as steeply as Sfx_DistanceVolume and are silent above a squared
  // distance of 2812. At that limit the numerator below is still 127, so it never turns negative.
  if (d2 < 0 || 2 * int64_t{d2} > 5624) return 0;
  return (714375 - 254 * d2) / Sfx_kSilent;
}

Fixed Sfx_DopplerFromChange(Fixed change) {
  // kSpeedOfSound is 278 units in 16.16. Closing by 1 unit per update gives 278 / (278 - 32),
  // about 1.13, and receding by 1 gives 278 / 310, about 0.90. No change gives exactly 1.0.
  int64_t den = int64_t{kSpeedOfSound} + 32 * int64_t{change};
  // Faster than a quarter of the speed of sound either way is a jump of
  // the listener or a car, not motion: the ratio stays within 1/4..4.
  if (den < kSpeedOfSound / 4) den = kSpeedOfSound / 4;
  if (den > 4 * int64_t{kSpeedOfSound}) den = 4 * int64_t{kSpeedOfSound};
  return static_cast<Fixed>((int64_t{kSpeedOfSound} << 16) / den);
}

int32_t Sfx_EngineCrossfade(int32_t i) {
  // The table's fixed points, joined by straight lines (never falling).
  static const int16_t kAt[][2] = {{0, 0},     {1, 3},     {2, 7},     {4, 13},    {8, 24},   {16, 41},
                                   {24, 54},   {32, 65},   {48, 81},   {64, 94},   {80, 104}, {96, 112},
                                   {112, 120}, {120, 123}, {124, 125}, {126, 126}, {127, 127}, {128, 127}};
  if (i <= 0) return 0;
  if (i >= 128) return 127;
  for (size_t k = 1; k < sizeof kAt / sizeof kAt[0]; ++k) {
    if (i > kAt[k][0]) continue;
    const int32_t x0 = kAt[k - 1][0], y0 = kAt[k - 1][1], x1 = kAt[k][0], y1 = kAt[k][1];
    // Half the interval is added before dividing, so the result rounds to nearest. For i = 40,
    // between 32 and 48, it is 65 + (16 * 8 + 8) / 16 = 73.
    return y0 + ((y1 - y0) * (i - x0) + (x1 - x0) / 2) / (x1 - x0);
  }
  return 127;
}

int32_t Sfx_Bank(int32_t slot) { return Audio_BankId(slot); }

bool Sfx_Active() { return Audio_gSfxOn && gSnd.started; }

uint32_t Sfx_RandomBits() {
  // The race's sound draws from a generator of its own: what it plays
  // never moves the draws of anything else.
  uint32_t& x = Sfx_gState.random;
  // A xorshift step: a state of 0 would stay 0 for good, so the seed must be nonzero.
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

int32_t Sfx_Random(int32_t n) { return n > 0 ? static_cast<int32_t>(Sfx_RandomBits() % static_cast<uint32_t>(n)) : 0; }

// Returns a hard pan per view, or -1 outside split screen. Callers test for 0 or more before using
// it as a pan.
int32_t Sfx_SplitSide(int32_t view) { return split() ? (view == 0 ? 127 : 0) : -1; }

int32_t Sfx_gStereo = 1;

void Sfx_SetStereo(int32_t on) { Sfx_gStereo = on ? 1 : 0; }

int32_t Sfx_Pan(int32_t pan) {
  // Mirroring comes first, so a sound panned to 127 moves to 0 along with the picture. Mono then
  // overrides everything with the centre.
  if (GameSetup_gData.MIRRORED) pan = 127 - pan;
  pan = clamp127(pan);
  return Sfx_gStereo ? pan : 64;
}

int32_t Sfx_RowSlot(int32_t row, int32_t sample) {
  if (row < 0 || row >= Sfx_kRows) return -1;
  // These rows use the ambience bank whatever their sample, so this test must precede the
  // exceptions by sample number.
  if (row == 14 || row == 15 || row == 18 || row == 21 || row == 22 || row == 23) return Audio_kSlotAmbience;
  // A few samples live in another bank than their row's: the other car's
  // engine for the near engines, the own car's gear change, the traffic
  // horns.
  if (sample == 0 && (row == 4 || row == 5)) return Audio_kSlotEngine2;
  if (sample == 2 && row >= 4) return Audio_kSlotEngine;
  if (sample == 10 || sample == 11) return Audio_kSlotGeneral;
  return kRowSlot[row];
}

int32_t Sfx_PlayEffect(int32_t bank, int32_t sample, int32_t pan, int32_t volume, int32_t pitch) {
  if (!Sfx_Active() || bank < 0) return SND_EARG;
  volume = clamp127(volume) * gSfxLevel / 127;
  // Countdown and voice banks keep their full level, others are halved. A volume of 127 at an
  // effects level of 100 becomes 100 for speech and 50 for an engine.
  const bool full = bank == Audio_BankId(Audio_kSlotCountdown) || bank == Audio_BankId(Audio_kSlotSpeech) ||
                    bank == Audio_BankId(Audio_kSlotVoice) || bank == Audio_BankId(Audio_kSlotVoice2);
  if (!full) volume /= 2;
  SndPlayRequest req;
  SNDinitrequest(&req);
  req.bankslot = static_cast<uint8_t>(bank);
  req.sample = sample;
  req.pan = static_cast<int8_t>(Sfx_Pan(pan));
  req.volume = static_cast<int8_t>(volume);
  req.bendctl = static_cast<int8_t>(clamp127(pitch));
  ++Sfx_gState.activeVoices;
  return SNDplaybank(&req);
}

int32_t Sfx_PlayFrontEndEffect(int32_t sample, int32_t volume) {
  return Sfx_PlayEffect(Audio_BankId(Audio_kSlotEngine), sample, 64, volume, 64);
}

void Sfx_PlaySlot(int32_t row, int32_t sample, int32_t bend, int32_t volume, int32_t pan) {
  if (!Sfx_Active() || row < 0 || row >= Sfx_kRows) return;
  SfxRow& r = Sfx_gState.rows[row];
  bend = clamp127(bend);
  volume = clamp127(volume);
  // These three rows start a new voice on each call, even if the same sample is still playing.
  const bool fresh = row == 15 || row == 20 || row == 22;
  const bool ended = r.voice < 0 || SNDvoicedone(r.voice) != 0;
  if (!fresh && r.sample == sample && !ended) {
    // The halving matches the one in Sfx_PlayEffect for ordinary banks, so an adjusted voice is as
    // loud as a newly started one. The row stores the requested volume before gSfxLevel, the scale
    // on which nearCars compares its steps.
    if (volume != r.volume) SNDvoicevolume(r.voice, volume * gSfxLevel / 127 / 2);
    SNDvoicepitchbend(r.voice, bend);
    SNDvoicepan(r.voice, Sfx_Pan(pan));
    r.volume = volume;
    return;
  }
  // A crash row lets its last sound ring on under the new one.
  if (row > 3 && !fresh && r.voice >= 0 && !ended) SNDvoicestop(r.voice);
  const int32_t h = Sfx_PlayEffect(Sfx_Bank(Sfx_RowSlot(row, sample)), sample, pan, volume, bend);
  r.voice = h >= 0 ? h : -1;
  r.sample = h >= 0 ? sample : -1;
  r.volume = volume;
  r.level = -1;
}

void Sfx_StopSlot(int32_t row) {
  if (row < 0 || row >= Sfx_kRows) return;
  SfxRow& r = Sfx_gState.rows[row];
  if (r.voice >= 0 && gSnd.started) SNDvoicefade(r.voice, 5, -1);
  // Forgetting the voice while it still fades lets the next Sfx_PlaySlot start a new one at once.
  r = SfxRow{};
}

// ---- Called by the simulation's neighbours ---------------------------------------

void Sfx_PlayRainSound(int32_t view, int32_t sample) {
  const int32_t side = Sfx_SplitSide(view);
  int32_t volume = 119, pan = side >= 0 ? side : Sfx_Random(128);
  // A negative sample asks for a random one of four, at volume 90 to 119 and, outside split
  // screen, at a random pan. A given sample plays at 119, centred.
  if (sample < 0) {
    sample = Sfx_Random(4);
    volume = 90 + Sfx_Random(30);
  } else if (side < 0) {
    pan = 64;
  }
  Sfx_PlayEffect(Sfx_Bank(Audio_kSlotRain), sample, pan, volume, 64);
}

void Sfx_PlayObjectSound(int32_t row, int32_t sample, int32_t bend, int32_t volume, int32_t placement, int32_t viewTag) {
  if (split()) {
    const bool second = viewTag == 32;
    placement = second ? 0 : 127;
    // The second view's object sounds live 7 rows higher, so the two views do not cut off each
    // other's. Sfx_PlaySlot ignores a row that ends up out of range.
    if (second) row += 7;
  }
  Sfx_PlaySlot(row, sample, bend, volume, placement);
}

// ---- Per frame ----------------------------------------------------------------------

void Sfx_UpdateRaceSound() {
  if (!Sfx_Active()) return;
  SfxState& s = Sfx_gState;
  // The count must advance once per frame before anything is measured, since measure compares its
  // stamp with the previous count.
  ++s.update;
  for (int32_t view = 0; view < viewCount(); ++view) {
    SfxView& v = s.views[view];
    Cam_ComputeListenerFrame(view, &v.listener, 0);
    const carObj* car = Cam_GetFollowedCar(view);
    // A new followed car forces a search at once, because the old result may hold that very car
    // and was taken around another listener.
    if (car != v.followed || s.update - v.examined >= kSearchEvery) {
      v.followed = car;
      v.examined = s.update;
      findNearest(v);
    }
    ownCar(view);
    if (!split()) nearCars(v);
  }
}

// ---- Race start and end, volumes, pause ------------------------------------------

void Sfx_ResetViewChannels() {
  for (SfxView& v : Sfx_gState.views) {
    v.followed = nullptr;
    // Far enough in the past that the first update searches for nearby cars without waiting.
    v.examined = -1000;
    for (SfxChannel& ch : v.channel) ch = SfxChannel{};
  }
  Sfx_gState.horn = SfxHorn{};
}

void Sfx_ResetRace() {
  SfxState& s = Sfx_gState;
  Sfx_NextRandomByte();
  if (Sfx_Active()) {
    // Voices are stopped before their rows are cleared, since the row holds the only handle used
    // to reach them.
    for (SfxRow& r : s.rows) {
      if (r.voice >= 0) SNDvoicestop(r.voice);
      r = SfxRow{};
    }
    s.update = 0;
    if (split()) {
      startLoops(0, 0);
      startLoops(1, 127);
    } else {
      startLoops(0, 64);
    }
  }
  for (int32_t& t : s.throttle) t = 0;
  // The update count starts again: a search stamp from the race before
  // would hold off the nearest-car search while the same car is followed.
  Sfx_ResetViewChannels();
  Sfx_ResetCues();
  for (SfxView& v : s.views) {
    v.rainOn = v.loopOn = v.level = v.target = v.water = 0;
    v.rainVoice = -1;
  }
  if (s.tunnelEcho && gSnd.started) SNDreverblevel(0, 0);
  s.tunnelEcho = 0;
  // While effects are muted gSfxLevel is 0 and the real level exists only in gSfxLevelSaved, so it
  // is restored before the flag is cleared.
  if (s.sfxMuted) gSfxLevel = gSfxLevelSaved;
  s.sfxMuted = s.musicMuted = 0;
  s.lastCrash = -1;
}

// Stops all rows except 14, 15, 18, 21, 22 and 23, the ones Sfx_RowSlot assigns to the ambience
// bank.
void Sfx_StopCarSlots() {
  for (int32_t row : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 19, 20}) Sfx_StopSlot(row);
}

void Sfx_ShutdownRaceSound() {
  SfxState& s = Sfx_gState;
  if (gSnd.started) {
    // Fades everything out over 128 steps of at least about a millisecond, blocking the caller
    // meanwhile.
    for (int32_t v = 127; v >= 0; --v) {
      SNDmastervolume(v);
      sleepms(1);
    }
  }
  if (Sfx_Active()) {
    // Voices stop before the banks are freed, because a playing voice still reads its bank's
    // samples.
    SNDstopall();
    for (SfxRow& r : s.rows) r = SfxRow{};
    Audio_FreeBanks();
  }
  if (s.tunnelEcho && gSnd.started) SNDreverblevel(0, 0);
  s.tunnelEcho = 0;
  Audio_FadeOutMusic();
  // The fade left the master volume at 0. It returns to full only after the effects are stopped
  // and the music fade has been called.
  if (gSnd.started) SNDmastervolume(127);
  if (s.sfxMuted) gSfxLevel = gSfxLevelSaved;
  s.sfxMuted = s.musicMuted = 0;
}

// Silences only the master volume. Voices and rows stay as they are, so Sfx_ResumeSound can bring
// them back.
void Sfx_MuteSound() {
  if (gSnd.started) SNDmastervolume(0);
}

void Sfx_ResumeSound() {
  if (!gSnd.started) return;
  SNDmastervolume(127);
  if (!Sfx_gState.musicMuted && Audio_gMusicOn) SNDstreamvolume(gMusicLevelRace);
}

void Sfx_FadeInMusic() {
  if (!gSnd.started) return;
  SNDmastervolume(127);
  if (!Audio_gMusicOn) return;
  // The stream is set to 0 first so that the fade rises from silence to the front end's level.
  SNDstreamvolume(0);
  SNDstreamfade(100, gMusicLevelFrontEnd);
}

void Sfx_StopAll() {
  if (!gSnd.started) return;
  // The master goes to 0 before the voices are cut, which hides the cut, and the closing ramp
  // leaves it at 127.
  SNDmastervolume(0);
  Audio_FadeOutMusic();
  SNDstopall();
  for (SfxRow& r : Sfx_gState.rows) r = SfxRow{};
  for (int32_t v = 0; v <= 127; ++v) SNDmastervolume(v);
  if (Sfx_gState.tunnelEcho) SNDreverblevel(0, 0);
  Sfx_gState.tunnelEcho = 0;
}

void Sfx_StopAllAndReset() {
  // Stopping first empties the rows, so the reset finds no old voices and starts the own-car loops
  // afresh.
  Sfx_StopAll();
  Sfx_ResetRace();
}

void Sfx_ToggleMusic() {
  SfxState& s = Sfx_gState;
  // The flag flips even when no music can play, and Sfx_ResumeSound honours it later.
  s.musicMuted ^= 1;
  if (gSnd.started && Audio_gMusicOn) SNDstreamvolume(s.musicMuted ? 0 : gMusicLevelRace);
}

void Sfx_ToggleEffects() {
  SfxState& s = Sfx_gState;
  if (!s.sfxMuted) {
    // The level is saved only on the way into mute. Saving it again while muted would store the 0
    // and lose the player's setting.
    gSfxLevelSaved = gSfxLevel;
    gSfxLevel = 0;
    s.sfxMuted = 1;
  } else {
    gSfxLevel = gSfxLevelSaved;
    s.sfxMuted = 0;
  }
}

void Sfx_InitReverb() {
  if (!gSnd.started) return;
  // Sets the reverb up but leaves it at level 0, so that carSound only has to raise the level in a
  // tunnel.
  SNDsetreverb(0, 127, 20, 0, 0);
  SNDreverblevel(0, 0);
}
