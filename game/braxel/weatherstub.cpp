// Least body of the rain intensity (weatherstub.h): the density the track's
// weather row gives the followed car's slice and the race's time, without
// the drops that the weather would count (so no tunnel thins it).
#include "game/braxel/weatherstub.h"

#include "game/braxel/camstub.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"

namespace {

struct WeatherRow {
  uint8_t kind;
  int16_t start, end, ramp;
  int32_t t[4];
};
// Kind 1 is rain; the others are not heard.
constexpr WeatherRow kRows[9] = {
    {1, 0, 0, 0, {3840, 4800, 5120, 6080}}, {0, 0, 0, 0, {}}, {3, 1350, 1450, 35, {}},
    {1, 0, 0, 0, {3840, 4800, 5120, 6080}}, {1, 600, 740, 15, {960, 1920, 2560, 3200}},
    {0, 0, 0, 0, {}}, {0, 0, 0, 0, {}}, {2, 550, 1790, 50, {}}, {4, 201, 321, 20, {}}};

// Parts of 100 at slice s: full inside the region, ramping at its ends.
int32_t regionShare(const WeatherRow& w, int32_t s, int32_t n) {
  if (w.start == w.end && w.ramp == 0) return 100;
  int32_t len = w.end - w.start;
  if (len < 0) len += n;  // the region wraps over the start line
  int32_t d = s - w.start;
  if (d < 0) d += n;
  if (d > len) return 0;
  if (w.ramp <= 0) return 100;
  const int32_t in = d < len - d ? d : len - d;
  return in >= w.ramp ? 100 : in * 100 / w.ramp;
}

int32_t timeShare(const WeatherRow& w, int32_t c) {
  if (!w.t[0] || !w.t[1] || !w.t[2] || !w.t[3]) return 100;
  const int32_t cycle = w.t[3];
  c %= cycle;
  if (c < w.t[0]) return 100;
  if (c < w.t[1]) return 100 * (w.t[1] - c) / (w.t[1] - w.t[0]);
  if (c < w.t[2]) return 0;
  return 100 - 100 * (w.t[3] - c) / (w.t[3] - w.t[2]);
}

}  // namespace

int32_t Weather_gEnabled = 1;

int32_t Weather_RainIntensity(int32_t row) {
  if (!Weather_gEnabled) return 0;
  const int32_t track = GameSetup_gData.TRACK;
  if (track < 0 || track >= 9 || kRows[track].kind != 1 || gNumTrackSlices <= 0) return 0;
  const carObj* car = Cam_GetFollowedCar(row);
  if (!car) return 0;
  const WeatherRow& w = kRows[track];
  const int32_t tick = Race_Tick > 0 ? Race_Tick : 0;
  return regionShare(w, car->body.tracker.slice, gNumTrackSlices) * timeShare(w, tick) / 100;
}
