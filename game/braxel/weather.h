// Weather: falling drops, drifting flakes or floating motes in a box around
// the camera, with splashes on the screen where a drop comes very close.
// A track's weather keeps to stretches of the track and may come and go on
// a timetable; it is drawn in the main 3D views only, after the particles,
// as screen quads.
#pragma once

#include <cstdint>

#include "game/braxel/primpacket.h"
#include "lib/sys/fixmath.h"

struct RenderView;

constexpr int32_t Weather_kDrops = 800;
constexpr int32_t Weather_kSplashes = 20;
constexpr int32_t Weather_kTracks = 9;

// A track's weather: kind (0 none, 1 rain, 2 snow, 3 motes, 4 streaks),
// the stretch (start, end, ramp in slices; all 0: the whole track) and the
// timetable (ticks; any 0: always).
struct WeatherTrack {
  uint8_t kind;
  int16_t start, end, ramp;
  int32_t t[4];
};
extern const WeatherTrack Weather_kTrackTable[Weather_kTracks];

// A kind's look: fall and wind per update (Fixed), size factor, density
// (percent of 800 drops), box half-width, height above and depth below the
// camera (units), wind direction (degrees), drop alpha, splash life
// (ticks), size and alpha, splash slots (percent of 20).
struct WeatherKind {
  Fixed fall;
  int32_t size, density, halfWidth, above, below, windDegrees;
  Fixed wind;
  int32_t alpha, splashLife, splashSize, splashAlpha, splashSlots;
};
const WeatherKind* Weather_Kind(int32_t kind);

struct WeatherDrop {
  FixVec position;  // world
  int32_t lastX, lastY;
  uint8_t marked;
  uint8_t valid;  // the last screen position is valid
};
struct WeatherSplash {
  int32_t x, y;
  int32_t life;
  uint8_t size;
  Angle16 spin;
};

// Race load and restart: the track's weather, every drop in the box, the
// weather on.
void Weather_Init();
// The drop and splash textures "DRP%d" and "SPL%d" of the track's weather
// kind from the sky shape file (null: none).
void Weather_LoadTextures(void* shapeFile);
// The weather of a main view: its list of screen quads (empty elsewhere).
RenderNodeList Weather_BuildList(const RenderView& view);
// The race loop's key: the weather goes off and on again where there is
// any.
void Draw_ToggleWeather(int32_t key);

// The drops that fall at the count of a view at slice s on a track of
// slices slices, and the timetable's share of them at tick (clock: the
// timetable's start, moved on when a cycle ends).
int32_t Weather_RegionCount(const WeatherTrack& t, int32_t full, int32_t s, int32_t slices);
int32_t Weather_TimetableCount(const WeatherTrack& t, int32_t n, int32_t tick, int32_t* clock);

// 0..100: how hard it rains in a view row (the race audio's rain level).
int32_t Weather_RainIntensity(int32_t row);
int32_t Weather_On();
int32_t Weather_DropCount();  // N of the track's kind
// A row's drops (a test may place them).
WeatherDrop* Weather_Drops(int32_t row);
const WeatherSplash* Weather_SplashSlots(int32_t row);
