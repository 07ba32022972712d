// The race's sound inside the audio module: the effect rows (one playing
// voice each), the listeners and the channels of the cars each view hears,
// and the helpers every part of the race's sound plays through. The per
// frame update (racesfx.cpp), the contacts and horns (racesound.cpp) and
// the track ambience and race cues (racecues.cpp) share this state.
//
// What the race hears follows the simulation; nothing here is read back by
// it.
#pragma once

#include <cstdint>

#include "game/braxel/camera.h"
#include "lib/sys/fixmath.h"

struct carObj;

constexpr int32_t Sfx_kRows = 24;
constexpr int32_t Sfx_kViews = 2;
constexpr int32_t Sfx_kRaceCars = 8;
constexpr int32_t Sfx_kSilent = 5625;  // squared whole units: 75 units

// Rows of the effect table.
enum : int32_t {
  Sfx_kRowEngine = 0,   // 0 and 2 the player's loops, 1 and 3 the second player's
  Sfx_kRowNearEngine = 4,  // 4 and 5
  Sfx_kRowContact = 6,  // 6/7 and 8/9 the two views' contacts
  Sfx_kRowRoad = 10,    // 10 and 11
  Sfx_kRowHorn = 12,    // 12 and 13
  Sfx_kRowAmbience = 18,   // 18, and 23 for the second view
  Sfx_kRowAmbience2 = 23,
  Sfx_kRowNearContact = 16,  // 16 and 17
  Sfx_kRowNearHorn = 19,
  Sfx_kRowCrash = 20,
  Sfx_kRowOneShot = 15,
};

struct SfxRow {
  int32_t voice = -1;
  int32_t sample = -1;
  int32_t volume = 0;  // last volume asked for (the traffic rule reads it)
  int32_t level = -1;  // scrape pitch kept while the same sample goes on
};

// A car one view hears: the own car or one of the two nearest.
struct SfxChannel {
  const carObj* car = nullptr;
  Fixed distance = 0;       // approximate distance at the last update
  Fixed doppler = kFixOne;  // 16.16 ratio
  Fixed change = 0;         // distance change at the last update
  int32_t frame = -1;       // update of the last measurement (-1 none yet)
  int32_t distance2 = Sfx_kSilent;  // squared whole units
  Fixed right = 0, forward = 0;     // direction from the listener
  int32_t wall = 0;                 // the car's road-edge wall side at the last update
};

struct SfxView {
  const carObj* followed = nullptr;
  int32_t examined = -1000;  // update of the last nearest-car search
  CameraFrame listener;
  SfxChannel channel[3];  // the own car, then the two nearest
  // Track ambience and rain (racecues.cpp).
  int32_t rainOn = 0, rainVoice = -1;
  int32_t loopOn = 0, level = 0, target = 0;
  int32_t water = 0;
};

struct SfxHorn {
  carObj* car = nullptr;  // null: none pending
  int32_t honks = 0, on = 0, off = 0;
  int32_t count = 0;  // frames into the current honk and pause
};

// Lap cues of one car.
struct SfxCue {
  int32_t lastLap = 0;
  int32_t voice = -1;
  int32_t playing = 0;
  int32_t lastLapPending = 0;
  int32_t ownBest = 0;
  int32_t finished = 0;
};

struct SfxState {
  SfxRow rows[Sfx_kRows];
  SfxView views[Sfx_kViews];
  SfxHorn horn;
  int32_t throttle[Sfx_kRaceCars] = {};
  SfxCue cues[Sfx_kRaceCars];
  int32_t update = 0;  // count of sound updates this race
  int32_t tunnelEcho = 0;
  int32_t sfxMuted = 0, musicMuted = 0;
  int32_t lastCrash = -1;
  int32_t activeVoices = 0;
  int32_t raceBest = 0;
  int32_t musicSection = 2;
  int32_t intensity = 0;
  int32_t wanderPan = 0, wanderTarget = 0;
  int32_t gravelCount = 0;
  uint32_t random = 0x9E3779B9u;
};
extern SfxState Sfx_gState;

// ---- Helpers -------------------------------------------------------------------

// The listener's view of a point: approximate distance, and the direction
// along the listener's right and forward axes (each -1.0..1.0).
struct SfxDirection {
  Fixed distance, right, forward;
};
SfxDirection Sfx_ListenerDirection(const CameraFrame& listener, const FixVec& point);
// The distance as the approximation's first stage alone (larger horizontal
// part plus a quarter of the smaller).
Fixed Sfx_HorizontalDistance(const CameraFrame& listener, const FixVec& point);
// Volume of a car sound and of a contact at a squared distance in whole
// units.
int32_t Sfx_DistanceVolume(int32_t distance2);
int32_t Sfx_ContactVolume(int32_t distance2);
// The Doppler ratio for a distance change since the last update (16.16);
// bounded so a jump of the listener or a car never divides by zero.
Fixed Sfx_DopplerFromChange(Fixed change);
// The engine crossfade volume T[i], i 0..128.
int32_t Sfx_EngineCrossfade(int32_t i);

// The library bank id of a race bank slot, -1 none.
int32_t Sfx_Bank(int32_t slot);
// A pan as every play takes it: mirrored on a mirrored track, limited, and
// centred without stereo.
int32_t Sfx_Pan(int32_t pan);
// The bank a row plays a sample from.
int32_t Sfx_RowSlot(int32_t row, int32_t sample);
// Keep or restart a row (bend and volume 0..127).
void Sfx_PlaySlot(int32_t row, int32_t sample, int32_t bend, int32_t volume, int32_t pan);
void Sfx_StopSlot(int32_t row);
// 1 while effects play (on, the library started).
bool Sfx_Active();
// Random draws of the race's sound: 32 bits, or 0..n-1.
uint32_t Sfx_RandomBits();
int32_t Sfx_Random(int32_t n);
// The player's side in split screen (127 the first player, 0 the second),
// -1 in a single view.
int32_t Sfx_SplitSide(int32_t view);

// racecues.cpp: the rain loop and track ambience of a view's own car, and
// the lap cues and music intensity of a car.
void Sfx_Ambience(int32_t view, const carObj* car);
void Sfx_RaceCues(const carObj* car);
void Sfx_ResetCues();
