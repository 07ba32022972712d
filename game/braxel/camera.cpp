/*
 * Places each view's camera in two stages. Cam_ResetCameras must run first to set up the contexts;
 * Cam_UpdateCameras then moves each row in use, letting a crash, pause or hold camera override the
 * row's own mode, and leaves a position, an offset from the car and look settings in gCamContexts.
 * The frame functions later read that context, bring the position clear of walls and ground, turn
 * the view and write a CameraFrame. The corrected position is not stored back, but the tracker and
 * the turned orientation are. Cam_ViewStep joins the result to the projection.
 */
#include "game/braxel/camera.h"

#include <cstdlib>

#include "game/braxel/anim.h"
#include "game/braxel/dashhud.h"
#include "game/braxel/raceview.h"
#include "game/braxel/renderlist.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/newton.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "game/common/simmath.h"
#include "game/common/trackstream.h"
#include "lib/sys/keyboard.h"

CamContext gCamContexts[2] = {};
TrackSideState Cam_gTrackSide[2] = {};
uint8_t Cam_gNextMode[2][Cam_kModes] = {};
int32_t Cam_gCameraOnly = 0;
int32_t Cam_gLookBehind[2] = {0, 0};
int32_t Cam_gPausedTurn = 0;
int32_t Cam_gPausedManual = 0;

namespace {

constexpr Fixed kOne = kFixOne;
constexpr Fixed kNear150 = 150 * kOne;
constexpr Angle16 kInCarPitch = Angle16(-910);  // 5 degrees down
constexpr int32_t kLookPitch = 42;              // 1024 a turn
constexpr int32_t kModeChangeSmoothing = 50;

// Tables of the moving track-side camera: speed thresholds (whole units)
// and the ticks a slice takes at each band.
constexpr int32_t kBandSpeed[8] = {4, 10, 20, 40, 60, 80, 112, 140};
constexpr int32_t kBandTicks[8] = {64, 32, 16, 8, 6, 4, 3, 2};

// Height lift of the near chase by car type 0..9.
constexpr Fixed kNearLift[10] = {16384, 0, 0, 3277, 0, 3277, 0, 16384, 0, 19661};

// Indexed by the current mode. A 0 ends a chain: Cam_CycleMode follows entry 0 on to mode 1, so 1,
// 2, 3 repeat and the later modes stay out unless the reset links them in.
constexpr uint8_t kNormalNext[Cam_kModes] = {1, 2, 3, 0, 5, 6, 7, 0, 0, 0, 0, 0, 6};
constexpr uint8_t kFinishedNext[Cam_kModes] = {1, 2, 3, 4, 5, 6, 7, 1, 4, 4, 4, 4, 4};

// Scan codes of the keys that add the extra modes at reset.
constexpr int32_t kScanRightShift = 0x36, kScanC = 0x2E, kScanB = 0x30;

FixVec add(const FixVec& a, const FixVec& b) { return {wrapadd(a.x, b.x), wrapadd(a.y, b.y), wrapadd(a.z, b.z)}; }
FixVec sub(const FixVec& a, const FixVec& b) { return {wrapsub(a.x, b.x), wrapsub(a.y, b.y), wrapsub(a.z, b.z)}; }
FixVec scale(const FixVec& v, Fixed s) { return {fixmul(v.x, s), fixmul(v.y, s), fixmul(v.z, s)}; }
FixVec neg(const FixVec& v) { return {wrapneg(v.x), wrapneg(v.y), wrapneg(v.z)}; }
Fixed dot(const FixVec& a, const FixVec& b) {
  return Fixed((int64_t(a.x) * b.x + int64_t(a.y) * b.y + int64_t(a.z) * b.z) >> 16);
}
FixVec cross(const FixVec& a, const FixVec& b) {
  return {Fixed((int64_t(a.y) * b.z - int64_t(a.z) * b.y) >> 16), Fixed((int64_t(a.z) * b.x - int64_t(a.x) * b.z) >> 16),
          Fixed((int64_t(a.x) * b.y - int64_t(a.y) * b.x) >> 16)};
}
FixVec rowOf(const FixMatrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
void setRow(FixMatrix& m, int r, const FixVec& v) { m.m[r][0] = v.x, m.m[r][1] = v.y, m.m[r][2] = v.z; }
FixVec rotate(const FixVec& v, const FixMatrix& m) {
  FixVec out;
  fixvecmat(v, m, out);
  return out;
}
// a moves the fraction k of the way to b.
FixVec toward(const FixVec& a, const FixVec& b, Fixed k) { return add(a, scale(sub(b, a), k)); }

int32_t split() { return GameSetup_gData.commMode == GameSetup_kSplitScreen ? 1 : 0; }
bool linkRace() { return GameSetup_gData.commMode >= GameSetup_kModem; }
bool playback() { return Replay_State == Replay_kPlayback; }
bool paused() { return Race_PausedFlag.load() || RaceView_gPausedFrame; }
// Playback paused from its panel, or a replay tick that moves nothing.
bool frozen() { return Replay_gUiPaused.load() || Cam_gCameraOnly; }
bool lookBehind(int32_t row) { return Cam_gLookBehind[row & 1] != 0; }
bool wrongWay(const carObj* car) { return car->wrongWayCount > 0; }
Fixed speedOf(const carObj* car) { return simmath::absfix(car->dyn.speed); }

int32_t preferredMode() {
  const int32_t m = DashHUD_gConfig.cameraMode;
  return m >= 0 && m <= 3 ? m : 1;
}

int32_t sliceCount() { return gTrackSlices ? gNumTrackSlices : 0; }
const TrackSlice* sliceAt(int32_t s) {
  const int32_t n = sliceCount();
  if (n <= 0) return nullptr;
  s %= n;
  if (s < 0) s += n;
  return &gTrackSlices[s];
}
int32_t wrapSlice(int32_t s) {
  const int32_t n = sliceCount();
  if (n <= 0) return 0;
  s %= n;
  return s < 0 ? s + n : s;
}
Fixed leftExtent(const TrackSlice& t) { return Fixed(t.leftExtent) * 256; }
Fixed rightExtent(const TrackSlice& t) { return Fixed(t.rightExtent) * 256; }
// A divided road: the lane mask has a gap between set bits.
bool divided(const TrackSlice* t) {
  // An empty mask must leave here, since the loop below shifts until it finds a set bit.
  if (!t || !t->laneMask) return false;
  uint32_t m = t->laneMask;
  while (!(m & 1)) m >>= 1;
  // After the shift an unbroken run of bits is one less than a power of two: 0110 becomes 11 and
  // 11 & 100 is 0, while 1011 & 1100 leaves 1000, a gap.
  return (m & (m + 1)) != 0;
}

carObj* humanCar(int32_t i) { return i >= 0 && i < gNumHumanCars ? gHumanCars[i] : nullptr; }

// The followed car's orientation looking back: right and forward negated.
FixMatrix lookBack(const carObj* car) {
  FixMatrix o = car->body.orientation;
  for (int c = 0; c < 3; c++) o.m[0][c] = wrapneg(o.m[0][c]), o.m[2][c] = wrapneg(o.m[2][c]);
  return o;
}

// The orbit offset of angle a (1024 a turn) in the car's frame.
FixVec orbitOffset(int32_t a) {
  Fixed s, c, s2, c2;
  fixsincostab(a & 1023, s, c);
  fixsincostab((2 * a / 3) & 1023, s2, c2);
  return {fixmul(6 * kOne, c), wrapadd(2 * kOne, s2), fixmul(6 * kOne, s)};
}

void placeOnCar(CamContext& c, const carObj* car, const FixVec& local) {
  c.offset = rotate(local, car->body.orientation);
  c.position = add(car->body.position, c.offset);
}

// Band of a speed: how many of the thresholds 10 .. 140 it exceeds.
int32_t bandOf(Fixed speed) {
  // The loop starts at 1, so the first threshold, 4, is never compared; it serves callers as the
  // base speed of band 0. A speed of 25 exceeds 10 and 20 but not 40 and gives band 2.
  int32_t b = 0;
  for (int32_t i = 1; i < 8; i++)
    if (speed > kBandSpeed[i] * kOne) b = i;
  return b;
}

// The replay director takes over a row whose track-side camera re-placed
// itself.
bool directorTakesOver(int32_t row) {
  if (!playback() || !Replay_gDirector[row].automatic) return false;
  Replay_SetViewCamera(row);
  return true;
}

void setLook(CamContext& c, int32_t pitch, int32_t correct) {
  c.lookAtCar = 1;
  c.pitch = pitch;
  c.shake = 0;
  c.correctPosition = correct;
}

// ---- Mode updates ----------------------------------------------------------------

void inCar(int32_t row, CamContext& c, const carObj* car) {
  // The eye sits 0.6 of a unit above the car's centre, scaled by upDotNormal: it drops to the
  // centre as that reaches 0 and crosses to the underside when it turns negative.
  const FixVec eye = {0, fixmul(39322, car->body.upDotNormal), 0};
  c.position = add(car->body.position, rotate(eye, car->body.orientation));
  c.orientation = lookBehind(row) ? lookBack(car) : car->body.orientation;
  // This pitch is in Angle16 units, 65536 a turn, for the shake matrix, while setLook's callers
  // give theirs in 1024 a turn for aim.
  c.pitch = kInCarPitch;
  c.shake = 2;
  c.lookAtCar = 0;
  c.correctPosition = 1;
}

// Big vehicles (types above 14) have the camera higher and further back.
void largeVehicle(FixVec& o, const carObj* car) {
  if (Cars_CarType(car) <= 14) return;
  o.y = wrapadd(o.y, car->body.halfHeight / 2);
  o.z = wrapsub(o.z, car->body.halfLength / 2);
}

// Tumble camera of the chase modes: while the car is tilted the camera
// swings out to look at it from the road. 1 when it ran.
bool tumble(CamContext& c, const carObj* car) {
  // Each tilted tick reloads the count to 100 before the decrement, so the camera stays for 99
  // more ticks once the car is upright, unless the recovery below cuts it short.
  if (car->body.upDotNormal < 58982) {  // 0.9
    if (c.tumbleCount == 0) {
      c.offset = sub(c.position, car->body.position);
      c.tumbleReversed = wrongWay(car) ? 1 : 0;
    }
    c.tumbleCount = 100;
  }
  if (c.tumbleCount <= 0) return false;
  c.tumbleCount -= 1;
  FixVec o = {0, 3 * kOne, -10 * kOne};
  // The target lies 10 units behind along the road's direction. A car going the wrong way, or a
  // backward race, turns it round; both together cancel out.
  if (c.tumbleReversed != (GameSetup_gData.BACKWARD ? 1 : 0)) o.z = -o.z;
  c.offset = toward(c.offset, rotate(o, car->body.roadFrame), 1311);  // 0.02
  // The car was going the wrong way when it tilted and no longer is: rather than swing across, the
  // camera jumps to 8 units behind its forward axis, and the tumble ends.
  if (c.tumbleReversed && !wrongWay(car)) {
    const FixVec f = rowOf(car->body.orientation, 2);
    c.offset = {wrapmul(-8, f.x), kOne, wrapmul(-8, f.z)};
    c.tumbleCount = 0;
  }
  if (c.tumbleCount == 0) c.smoothing = kModeChangeSmoothing;
  c.position = add(car->body.position, c.offset);
  setLook(c, kLookPitch, 1);
  return true;
}

void chase(int32_t row, CamContext& c, const carObj* car) {
  FixVec o = {0, 2 * kOne, -6 * kOne};
  largeVehicle(o, car);
  const uint32_t a = magnitude(car->dyn.speed), b = magnitude(car->dyn.sideSpeed);
  // Approximates the length of the two speeds as the larger plus a quarter of the smaller. At 80
  // forward and 16 sideways that is 84 / 20 = 4.2 units of extra distance; the cap of 6 is reached
  // at 120.
  uint32_t h = ((a > b ? a : b) + (a > b ? b : a) / 4) / 20;
  if (h > uint32_t(6 * kOne)) h = 6 * kOne;
  o.z = wrapsub(o.z, Fixed(h));
  const bool behind = lookBehind(row);
  if (behind) o.z = -o.z;
  const FixVec target = rotate(o, car->body.orientation);
  if (behind) {
    c.offset = target;
  } else {
    Fixed k = 13107;  // 0.2
    if (c.smoothing > 0) {
      k = 6554;  // 0.1
      c.smoothing -= 1;
    }
    // Easing the offset rather than the world position keeps the car's own travel out of the lag;
    // each tick closes a fifth of the gap, or a tenth while smoothing runs.
    c.offset = toward(c.offset, target, k);
  }
  c.position = add(car->body.position, c.offset);
  setLook(c, kLookPitch, 1);
}

void nearChase(int32_t row, CamContext& c, const carObj* car) {
  int32_t type = Cars_CarType(car);
  type = type < 0 ? 0 : type > 9 ? 9 : type;
  FixVec o = {0, wrapadd(68813, kNearLift[type]), -317850};  // 1.05, -4.85
  largeVehicle(o, car);
  const bool behind = lookBehind(row);
  if (behind) o.z = -o.z;
  const FixVec target = rotate(o, car->body.orientation);
  c.offset = behind ? target : toward(c.offset, target, 6554);
  c.position = add(car->body.position, c.offset);
  setLook(c, kLookPitch, 1);
}

void orbit(CamContext& c, const carObj* car) {
  c.orbitTick += 1;
  if (c.orbitTick % 3 == 0) c.orbitAngle += 1;
  placeOnCar(c, car, orbitOffset(c.orbitAngle));
  setLook(c, 0, 1);
}

void trackSpot(int32_t row, CamContext& c, const carObj* car) {
  const int32_t right = divided(sliceAt(car->body.tracker.slice)) && car->roadOffset < 0 ? 0 : 1;
  FixVec spot = c.position;
  const int32_t s = BW_GetTrackCameraSpot(&car->body.tracker, &spot, right);
  c.position = spot;
  // A new spot flips the tilt and the zoom, so neighbouring spots differ, unless the director
  // takes over. spotSlice is -1 after a reset, which makes the first spot count as new.
  if (s != c.spotSlice) {
    c.spotSlice = s;
    if (!directorTakesOver(row)) {
      c.tilt = wrapneg(c.tilt);
      c.zoom ^= 1;
    }
  }
  setLook(c, 0, 0);
}

void trackMovingPosition(int32_t row, CamContext& c, const carObj* car) {
  TrackSideState& st = Cam_gTrackSide[row];
  const int32_t b = st.band < 0 || st.band > 7 ? 0 : st.band;
  const TrackSlice* here = sliceAt(st.slice);
  if (!here) return;
  const FixVec p = BW_SlicePoint(wrapSlice(st.slice)), q = BW_SlicePoint(wrapSlice(st.slice + 1));
  // The step over the band's tick count is the fraction along the slice: in band 3, with 8 ticks,
  // step 2 is a quarter of the way.
  FixVec pos = {wrapadd(p.x, wrapmul(wrapsub(q.x, p.x) / kBandTicks[b], st.step)),
                wrapadd(p.y, wrapmul(wrapsub(q.y, p.y) / kBandTicks[b], st.step)),
                wrapadd(p.z, wrapmul(wrapsub(q.z, p.z) / kBandTicks[b], st.step))};
  const TrackSlice* carSlice = sliceAt(car->body.tracker.slice);
  if (divided(here) || divided(carSlice)) {
    const bool left = car->roadOffset < 0;
    const Fixed half = (left ? -leftExtent(*here) : rightExtent(*here)) / 2;
    pos = add(pos, scale(BW_SliceRight(wrapSlice(st.slice)), half));
  }
  // The camera stands 5 units up and sinks by a quarter of the distance to the car, at most 3.5: 8
  // units away gives a height of 3, and 14 or more gives 1.5.
  Fixed h = Math_ApproxDistXZ(pos, car->body.position) / 4;
  if (h > 229376) h = 229376;  // 3.5
  pos.y = wrapadd(wrapsub(pos.y, h), 5 * kOne);
  c.position = pos;
  setLook(c, 0, 0);
}

// Slice distance from the camera's slice to the car's, taken the short way
// round.
int32_t sliceGap(int32_t from, int32_t to) {
  const int32_t n = sliceCount();
  if (n <= 0) return 0;
  int32_t d = (to - from) % n;
  if (d > n / 2) d -= n;
  // With 100 slices, from 98 to 3 is -95, below -50, so it becomes 5: the car is 5 slices ahead
  // across the start of the ring.
  if (d < -n / 2) d += n;
  return d;
}

// Moves the camera back near a car that has outrun it or dropped behind, and picks a new band. A
// car at 58 is in band 3, 18 above its base of 40, so the camera goes 7 slices ahead. The step
// needs no reset, as trackMoving has just zeroed it.
void replace(int32_t row, CamContext& c, const carObj* car, bool ahead) {
  TrackSideState& st = Cam_gTrackSide[row];
  c.tilt = wrapneg(c.tilt);
  const Fixed speed = speedOf(car);
  const int32_t b = bandOf(speed);
  const Fixed e = wrapsub(speed, kBandSpeed[b] * kOne);
  st.band = b;
  const int32_t slice = car->body.tracker.slice;
  if (ahead)
    st.slice = wrapSlice(slice + (e >= 15 * kOne ? 7 : e >= 3 * kOne ? 5 : 3));
  else
    st.slice = wrapSlice(slice + (e <= -8 * kOne ? -5 : -3));
  directorTakesOver(row);
}

void trackMoving(int32_t row, CamContext& c, const carObj* car) {
  TrackSideState& st = Cam_gTrackSide[row];
  if (st.band < 0 || st.band > 7) st.band = 0;
  st.step += 1;
  if (st.step >= kBandTicks[st.band]) {
    st.step = 0;
    st.slice = wrapSlice(st.slice + 1);
    const int32_t d = sliceGap(st.slice, car->body.tracker.slice);
    const Fixed e = wrapsub(speedOf(car), kBandSpeed[st.band] * kOne);
    // A lead of 5 to 7 slices moves the camera only if the car is less than 5 units above the
    // band's speed; a lead of 8 does so at any speed.
    if (d > 7 || (d > 4 && e > 0 && e < 5 * kOne))
      replace(row, c, car, true);
    else if (d < -6 || (d < -4 && e > -5 * kOne && e < 0))
      replace(row, c, car, false);
  }
  // The mode is tested again because replace may hand the row to the director, whose choice must
  // not be overwritten.
  if (c.mode == Cam_kTrackMoving) trackMovingPosition(row, c, car);
}

void sideChase(int32_t row, CamContext& c, const carObj* car) {
  FixVec o = {3 * kOne, 85197, -255590};  // 1.3, -3.9
  if (lookBehind(row)) o.z = -o.z;
  placeOnCar(c, car, o);
  setLook(c, 0, 1);
}

void overhead(CamContext& c, const carObj* car) {
  // World axes, so the camera does not swing as the car turns. The view is so steep, 15 / 15.13 =
  // 0.991 along the vertical, that aim passes its 0.99 limit and takes the previous up row as its
  // hint.
  c.position = add(car->body.position, FixVec{0, 15 * kOne, -2 * kOne});
  setLook(c, 0, 0);
}

// Script keys of the start cameras of linked and backward races (4, 5) are
// in the car's road frame; the others in world axes.
void keyToWorld(int32_t script, const carObj* car, FixVec* p, FixMatrix* o) {
  if (script != 4 && script != 5) return;
  *p = rotate(*p, car->body.roadFrame);
  FixMatrix w;
  fixmatmul(*o, car->body.roadFrame, w);
  *o = w;
}

// The camera placed by a key of its script, relative to the car.
void takeKey(CamContext& c, const carObj* car, FixVec p, FixMatrix o, int32_t correct) {
  keyToWorld(c.script, car, &p, &o);
  c.position = add(car->body.position, p);
  c.offset = p;
  c.orientation = o;
  c.lookAtCar = 0;
  c.shake = 0;
  c.correctPosition = correct;
}

// Starts its script on the first update rather than at reset. Without a slot, or when the script
// ends, it gives way to the preferred mode through Cam_SetMode, because Cam_CycleMode ignores a
// row still in the start mode.
void startCamera(int32_t row, CamContext& c, const carObj* car) {
  if (!c.startScriptStarted) {
    c.startScriptStarted = 1;
    c.slot = Anim_StartScript(c.script);
    if (c.slot < 0) {
      c.slot = -1;
      Cam_SetMode(row, preferredMode());
      return;
    }
  }
  FixVec p{};
  FixMatrix o{};
  if (c.slot < 0 || Anim_GetSlotKey(c.slot, &p, &o) <= 0) {
    if (c.slot >= 0) Anim_StopSlot(c.slot);
    c.slot = -1;
    Cam_SetMode(row, preferredMode());
    return;
  }
  takeKey(c, car, p, o, 0);
}

// The other row's car, position and orientation (split screen).
void takeOtherRow(int32_t row) {
  CamContext& c = gCamContexts[row & 1];
  const CamContext& o = gCamContexts[(row & 1) ^ 1];
  if (!o.followed) return;
  c.followed = c.shown = o.followed;
  c.position = o.position;
  c.orientation = o.orientation;
}

void finishCamera(int32_t row, CamContext& c, const carObj* car) {
  FixVec p{};
  FixMatrix o{};
  int32_t playing = c.slot >= 0 ? Anim_GetSlotKey(c.slot, &p, &o) : -1;
  // When the script is over, a split-screen row moves to the other player's camera; a full-screen
  // one holds the script's last key, or its last offset from the car if there is no script.
  if (playing <= 0) {
    c.slot = -1;
    if (c.split) {
      takeOtherRow(row);
      Cam_CycleMode(row);
      return;
    }
    if (!Anim_GetLastKey(c.script, 0, 1, &p, &o)) {
      // No script to hold: the camera keeps its place by the car.
      c.position = add(car->body.position, c.offset);
      c.correctPosition = 1;
      return;
    }
  }
  takeKey(c, car, p, o, 1);
}

void crashCamera(CamContext& c, const carObj* car) {
  if (Math_ApproxDist(c.position, car->body.position) >= kNear150) return;
  const FixVec target = add(car->body.position, FixVec{0, 4 * kOne, 0});
  const FixVec next = toward(c.position, target, 3277);  // 0.05
  const int32_t s = car->body.tracker.slice;
  if (const TrackSlice* t = sliceAt(s)) {
    const Fixed lat = dot(sub(next, BW_SlicePoint(wrapSlice(s))), BW_SliceRight(wrapSlice(s)));
    // A step that would leave the road between its two extents is dropped whole, so the camera
    // waits at the edge instead of entering the scenery.
    if (lat > -leftExtent(*t) && lat < rightExtent(*t)) c.position = next;
  } else {
    c.position = next;
  }
  setLook(c, 0, 0);
}

void resetCamera(CamContext& c, const carObj* car) {
  const int32_t n = car->dyn.holdTicks;
  // holdTicks sets the angle directly: 96 gives 256, a quarter turn, 48 gives 0 and 24 gives -128.
  // Odd and even slices circle on opposite sides.
  c.orbitAngle = n * 256 / 48 - 256;
  const Fixed side = (car->body.tracker.slice & 1) ? kOne : -kOne;
  Fixed s, co;
  fixsincostab(c.orbitAngle & 1023, s, co);
  placeOnCar(c, car, FixVec{fixmul(fixmul(6 * kOne, side), co), 2 * kOne, fixmul(6 * kOne, s)});
  c.smoothing = kModeChangeSmoothing;
  c.tilt = 0;
  setLook(c, kLookPitch, 1);
}

// Unattended, the camera turns 6 units of 1024 per update, about 171 updates a turn, and
// Cam_gPausedTurn gives only the direction; under manual control that value is the step itself.
void pauseCamera(CamContext& c, const carObj* car) {
  if (!Cam_gPausedManual)
    c.orbitAngle += Cam_gPausedTurn == -1 ? -6 : 6;
  else
    c.orbitAngle += Cam_gPausedTurn;
  placeOnCar(c, car, orbitOffset(c.orbitAngle));
  c.tilt = 0;
  setLook(c, 0, 1);
}

void updateRow(int32_t row) {
  CamContext& c = gCamContexts[row];
  carObj* car = c.followed;
  if (!car) return;
  // The finished flag makes this run once until the next reset. It comes before the crash and
  // pause returns, so a car finishing during either still gets its finish script.
  if ((car->flags & Cars_kRacer) && car->status == 2 && !c.finished) {
    c.finished = 1;
    if (!c.split && gCamContexts[0].mode <= 3) DashHUD_gConfig.cameraMode = gCamContexts[0].mode;
    c.mode = Cam_kFinish;
    if (c.slot >= 0) Anim_StopSlot(c.slot);
    c.script = GameSetup_gData.BACKWARD ? 6 : 1;
    c.slot = Anim_StartScript(c.script);
  }
  // Crash, pause and hold take precedence in this order and leave c.mode alone, so the chosen
  // camera returns by itself.
  if (car->crashTimer >= 1) return crashCamera(c, car);
  if (paused()) return pauseCamera(c, car);
  if (car->dyn.holdTicks != 0) return resetCamera(c, car);
  switch (c.mode) {
    case Cam_kInCar:
    case Cam_kInCarPlain:
      return inCar(row, c, car);
    case Cam_kChase:
      // frozen() comes first, so a stopped replay does not run down tumbleCount either.
      if (frozen() || tumble(c, car)) return;
      return chase(row, c, car);
    case Cam_kNearChase:
      if (frozen() || tumble(c, car)) return;
      return nearChase(row, c, car);
    case Cam_kOrbit:
      if (frozen() || tumble(c, car)) return;
      return orbit(c, car);
    case Cam_kTrackSpot:
      return trackSpot(row, c, car);
    case Cam_kTrackMoving:
      if (frozen()) return;
      return trackMoving(row, c, car);
    case Cam_kSideChase:
      if (tumble(c, car)) return;
      return sideChase(row, c, car);
    case Cam_kOverhead:
      return overhead(c, car);
    case Cam_kStart:
      return startCamera(row, c, car);
    case Cam_kFinish:
      return finishCamera(row, c, car);
    default:
      return;
  }
}

// ---- The frame ------------------------------------------------------------------------

// The camera pulled in from the road's walls: a camera beyond an enclosed
// side is brought back over the road and raised.
FixVec wallCorrection(CamContext& c) {
  const carObj* car = c.followed;
  const FixVec stored = c.position;
  if (!car || !sliceCount()) return stored;
  c.tracker.slice = car->body.tracker.slice;
  BW_RelocateTracker(stored, &c.tracker);
  const int32_t s = wrapSlice(c.tracker.slice);
  const TrackSlice& t = gTrackSlices[s];
  const FixVec origin = BW_SlicePoint(s), n = BW_SliceRight(s), up = BW_SliceUp(s), fwd = BW_SliceForward(s);
  const FixVec rel = sub(stored, origin);
  const Fixed lat = dot(rel, n);
  const Fixed L = leftExtent(t), R = rightExtent(t);
  if (wrapsub(lat, R) > 6 * kOne || wrapsub(wrapneg(lat), L) > 6 * kOne) return stored;
  // A wall counts from 2.5 units inside its edge; the return above has dropped cameras more than 6
  // units beyond it.
  const bool rightWall = (t.sides & 0x0F) != 0 && wrapsub(lat, R) > -163840;
  const bool leftWall = !rightWall && (t.sides >> 4) != 0 && wrapsub(wrapneg(lat), L) > -163840;
  if (!rightWall && !leftWall) return stored;
  // Lateral position toward the wall's side, and that side's extent.
  Fixed x = rightWall ? lat : wrapneg(lat);
  Fixed e = rightWall ? R : L;
  const Fixed y = dot(rel, up), z = dot(rel, fwd);
  const Fixed kShift = 229376;  // 3.5
  // x is a divisor below and is only known to exceed e - 2.5, so on a narrow side both values are
  // shifted by 3.5 to keep it clear of 0.
  const bool shifted = e < kShift;
  if (shifted) x = wrapadd(x, kShift), e = wrapadd(e, kShift);
  const Fixed k = wrapadd(wrapsub(x, e), kShift);
  if (k <= kOne || x == 0) return stored;
  // m is the share of x to take away, which leaves e - 1.5 - 1/k. With the edge at 10 and the
  // camera at 12, k is 5.5 and m about 0.307, so it ends near 8.32 and rises by 3m, about 0.92. At
  // k = 1 the result is e - 2.5, where the correction starts, so there is no jump.
  const Fixed m = fixdiv(wrapadd(wrapsub(wrapadd(x, fixdiv(kOne, k)), e), 98304), x);  // + 1.5
  Fixed x2 = wrapsub(x, fixmul(m, x));
  const Fixed y2 = wrapadd(y, wrapmul(3, m));
  if (shifted) x2 = wrapsub(x2, kShift);
  if (!rightWall) x2 = wrapneg(x2);
  // Moving the camera spoils the script's framing, so the finish camera turns to the car instead;
  // computeFrame tests lookAtCar after this call.
  if (c.mode == Cam_kFinish) c.lookAtCar = 1;
  return add(origin, add(scale(n, x2), add(scale(up, y2), scale(fwd, z))));
}

// The road's normal and a point of its plane under the camera's tracker.
void roadPlane(const CamContext& c, FixVec* normal, FixVec* point) {
  const TrackTracker& t = c.tracker;
  if (t.polygon && t.surface) {
    *normal = {2 * Stm_I16(t.surface), 2 * Stm_I16(t.surface + 2), 2 * Stm_I16(t.surface + 4)};
    *point = t.corners[0];
    return;
  }
  const int32_t s = wrapSlice(t.slice);
  *normal = BW_SliceUp(s);
  *point = BW_SlicePoint(s);
}

int32_t roadCode(const CamContext& c, const FixVec& p) {
  // Probes with a copy, so testing trial points does not move the camera's own tracker.
  TrackTracker probe = c.tracker;
  BW_UpdateTracker(p, &probe, 0);
  return BW_GetRoadAttr(&probe, 0);
}

// The camera kept above the road, and out of the scenery: over a polygon
// that is no road it is moved toward the point above the car until it is.
void groundCorrection(CamContext& c, FixVec* pos) {
  FixVec normal, point;
  roadPlane(c, &normal, &point);
  const Fixed lowest = wrapadd(Newton_PlaneHeight(*pos, normal, point), kOne);
  if (pos->y < lowest) pos->y = lowest;
  if (!c.followed || (BW_GetRoadAttr(&c.tracker, 0) & 0x3F) != 0) return;
  FixVec nearEnd = *pos;
  FixVec farEnd = add(c.followed->body.position, FixVec{0, 3 * kOne, 0});
  // Each pass halves the stretch between the camera and a point 3 units above the car: ten passes
  // bring 40 units down to about 0.04. The sums are 64-bit because two large coordinates can
  // overflow 32.
  for (int32_t i = 0; i < 10; i++) {
    if (Math_ApproxDist(nearEnd, farEnd) < 655) break;  // 0.01
    const FixVec mid = {Fixed((int64_t(nearEnd.x) + farEnd.x) >> 1), Fixed((int64_t(nearEnd.y) + farEnd.y) >> 1),
                        Fixed((int64_t(nearEnd.z) + farEnd.z) >> 1)};
    if (roadCode(c, mid) & 0x3F)
      farEnd = mid;
    else
      nearEnd = mid;
  }
  *pos = nearEnd;
}

// Turns the camera to look at the car shown; the previous up row is the
// up hint where the usual one is nearly along the view.
void aim(CamContext& c, const FixVec& pos) {
  const carObj* car = c.shown;
  if (!car || Math_ApproxDist(car->body.position, pos) >= kNear150) return;
  FixVec hint = {playback() ? c.tilt : 0, kOne, 0};
  FixVec f = sub(car->body.position, pos);
  if (f.x == 0 && f.y == 0 && f.z == 0) return;
  Math_NormalizeLarge(f);
  // Nearly parallel vectors give a cross product too short to set a steady right row, so the up
  // row of the last aimed view is used.
  if (simmath::absfix(dot(hint, f)) > 64881) hint = rowOf(c.orientation, 1);  // 0.99
  FixVec r = cross(hint, f);
  if (r.x == 0 && r.y == 0 && r.z == 0) return;
  Math_NormalizeLarge(r);
  FixVec u = cross(f, r);
  // Turns the view about the right row. The 42 of the chase cameras is about 14.8 degrees upward,
  // which sets the car below the middle of the picture.
  if (c.pitch) {
    Fixed s, co;
    fixsincostab(c.pitch & 1023, s, co);
    const FixVec u2 = sub(scale(u, co), scale(f, s));
    const FixVec f2 = add(scale(u, s), scale(f, co));
    u = u2, f = f2;
  }
  setRow(c.orientation, 0, r);
  setRow(c.orientation, 1, u);
  setRow(c.orientation, 2, f);
}

// Order matters here: wallCorrection may switch lookAtCar on, the tracker update has to see the
// pulled-in position, groundCorrection reads that tracker, and aim needs the final position.
// c.position stays as the mode left it, so corrections do not pile up over repeated calls.
void computeFrame(int32_t row, CameraFrame* frame, int32_t kind, bool listener) {
  CamContext& c = gCamContexts[row & 1];
  const carObj* car = c.followed;
  FixMatrix shaken = c.orientation;
  if (!listener && c.shake && car) {
    FixMatrix p, r, t;
    fixmatrotx(p, Angle16(wrapadd(car->bodyPitch, c.pitch)));
    int32_t roll = car->bodyRoll / 2;
    if (car->dyn.speed > 60 * kOne) roll /= 2;
    fixmatrotz(r, Angle16(roll));
    fixmatmul(r, p, t);
    fixmatmul(t, c.orientation, shaken);
  }
  FixVec pos = c.correctPosition ? wallCorrection(c) : c.position;
  BW_UpdateTracker(pos, &c.tracker, 1);
  if (c.correctPosition && c.mode != Cam_kInCar && c.mode != Cam_kInCarPlain) groundCorrection(c, &pos);
  FixMatrix o = shaken;
  if (c.lookAtCar) {
    aim(c, pos);
    o = c.orientation;
  }
  if (kind == 1 && car) o = lookBack(car);
  // Negating the right row swaps left and right in the picture; the listener's frame is not
  // mirrored.
  if (!listener && GameSetup_gData.MIRRORED)
    for (int32_t k = 0; k < 3; k++) o.m[0][k] = wrapneg(o.m[0][k]);
  *frame = Cam_FrameAt(pos, o);
}

// The projection of a track-side spot camera: the view's own, scaled up by
// the distance to the car when the spot zooms.
void spotProjection(int32_t row) {
  if (Draw_gLayoutRefresh) Draw_UpdateViewShifts();
  int32_t r[4];
  Draw_GetViewRect(row, r);
  // Set afresh each time, so the zoom below does not multiply onto the last one. At 18 units k is
  // 3, which keeps the car about as large as it would be at 6.
  Draw_SetProjection(r[0], r[1], r[2], r[3], 90, r[0], r[1], 0);
  const CamContext& c = gCamContexts[row & 1];
  if (!c.zoom || !c.shown) return;
  const Fixed d = Math_ApproxDist(c.position, c.shown->body.position);
  if (d <= 6 * kOne) return;
  const double k = double(d) / double(6 * kOne);
  fixprojection.hscale = int32_t(fixprojection.hscale * k);
  fixprojection.vscale = int32_t(fixprojection.vscale * k);
  Draw_gProjection.scaleX = float(Draw_gProjection.scaleX * k);
  Draw_gProjection.scaleY = float(Draw_gProjection.scaleY * k);
}

bool spotView(const RenderView& view) {
  return (view.kind == 0 || view.kind == 1) && !split() && Cam_EffectiveMode(view.row) == Cam_kTrackSpot;
}

}  // namespace

// ---- Interfaces -----------------------------------------------------------------------

void Cam_ResetCameras() {
  const int32_t sp = split();
  const GameSetup& g = GameSetup_gData;
  for (int32_t row = 0; row < 2; row++) {
    CamContext& c = gCamContexts[row];
    c = CamContext{};
    carObj* car = row == 0 || sp ? humanCar(sp ? row : g.LOCALCAR) : nullptr;
    if (!car && row == 0 && !sp) car = humanCar(0);
    c.followed = c.shown = car;
    c.split = sp;
    c.mode = Cam_kStart;
    if (car) {
      c.position = car->body.position;
      c.orientation = car->body.orientation;
    } else {
      Math_Identity(c.orientation);
    }
    c.offset = {0, 0, -3 * kOne};
    c.tracker.slice = 2;
    c.spotSlice = -1;
    const bool plain = g.RACETYPE == GameSetup_kSingleRace && !linkRace() && !g.BACKWARD;
    c.script = plain ? 0 : g.BACKWARD ? 5 : 4;
    c.slot = -1;
    c.zoom = 1;
  }
  for (int32_t k = 0; k < Cam_kModes; k++) {
    Cam_gNextMode[0][k] = kNormalNext[k];
    Cam_gNextMode[1][k] = kFinishedNext[k];
  }
  if (keydowntable[kScanRightShift].load()) {
    const bool c = keydowntable[kScanC].load() != 0, b = keydowntable[kScanB].load() != 0;
    // C links the orbit camera after mode 3. B links the overhead camera there too, or after mode
    // 7 when C is held, so the two additions do not overwrite each other.
    if (c) Cam_gNextMode[0][3] = Cam_kOrbit;
    if (b) {
      if (c)
        Cam_gNextMode[0][7] = Cam_kOverhead;
      else
        Cam_gNextMode[0][3] = Cam_kOverhead;
    }
  }
  BW_SetTrackCameraSpacing(3 * kOne, 30);
  Cam_gTrackSide[0] = Cam_gTrackSide[1] = TrackSideState{};
}

void Cam_UpdateCameras() {
  const int32_t rows = split() ? 2 : 1;
  for (int32_t row = 0; row < rows; row++) updateRow(row);
}

void Cam_CycleMode(int32_t row) {
  row &= 1;
  CamContext& c = gCamContexts[row];
  if (c.mode == Cam_kStart) return;
  if (c.split && c.mode == Cam_kFinish) takeOtherRow(row);
  const uint8_t mode = c.mode < Cam_kModes ? c.mode : 0;
  int32_t next;
  if (linkRace() && mode == Cam_kFinish)
    next = 1;
  else if (c.split && c.followed && c.followed->status == 2)
    next = Cam_gNextMode[1][mode];
  else
    next = Cam_gNextMode[0][mode];
  // Mode 0 is reached only by setting it.
  for (int32_t guard = 0; next == 0 && guard < Cam_kModes; guard++) next = Cam_gNextMode[0][next];
  if (next > 8 || next == 0) next = 1;
  c.mode = uint8_t(next);
  if (next == Cam_kTrackMoving) Cam_PlaceTrackSideCamera(row);
  c.smoothing = kModeChangeSmoothing;
  if (!c.split && GameSetup_gData.mode < 2 && next < 4) DashHUD_gConfig.cameraMode = next;
}

void Cam_SetMode(int32_t row, int32_t mode) {
  row &= 1;
  CamContext& c = gCamContexts[row];
  Cam_gCameraOnly = 0;
  c.mode = uint8_t(mode);
  // Split screen and car types above 11 get no in-car view here; cycling from mode 0 moves them to
  // mode 1.
  if (mode == Cam_kInCar && (c.split || Cars_CarType(c.followed) > 11)) Cam_CycleMode(row);
  c.smoothing = kModeChangeSmoothing;
}

void Cam_SetTilt(int32_t row, Fixed tilt) { gCamContexts[row & 1].tilt = tilt; }

void Cam_PlaceTrackSideCamera(int32_t row) {
  row &= 1;
  const carObj* car = gCamContexts[row].followed;
  TrackSideState& st = Cam_gTrackSide[row];
  if (!car) return;
  const Fixed speed = speedOf(car);
  const int32_t b = bandOf(speed);
  const Fixed e = wrapsub(speed, kBandSpeed[b] * kOne);
  const int32_t slice = car->body.tracker.slice;
  st.band = b;
  st.step = 0;
  // At speed 2 the car is below band 0's base of 4, so the camera goes 3 slices behind it; at 58
  // it is 18 above band 3's base of 40, and the camera goes 5 ahead.
  st.slice = wrapSlice(e < 0 ? slice - 3 : slice + (e < 3 * kOne ? 3 : e < 20 * kOne ? 5 : 7));
}

int32_t Cam_EffectiveMode(int32_t row) {
  const CamContext& c = gCamContexts[row & 1];
  const carObj* car = c.followed;
  // Reports Cam_kOther while a crash, pause or hold camera has the row, so callers do not apply
  // the stored mode's zoom or mirror.
  if ((c.mode == Cam_kInCar && lookBehind(row)) || Race_PausedFlag.load()) return Cam_kOther;
  if (car && (car->crashTimer > 0 || car->dyn.holdTicks != 0)) return Cam_kOther;
  return c.mode;
}

int32_t Cam_GetMode(int32_t row) { return gCamContexts[row & 1].mode; }

int32_t Cam_ShowsRearMirror(int32_t row) {
  if (lookBehind(row)) return 0;
  const int32_t m = Cam_EffectiveMode(row);
  return m >= 0 && m <= 3 ? 1 : 0;
}

carObj* Cam_GetViewCar(int32_t row) { return gCamContexts[row & 1].shown; }
carObj* Cam_GetFollowedCar(int32_t row) { return gCamContexts[row & 1].followed; }
CamContext* Cam_GetViewContext(int32_t row) { return &gCamContexts[row & 1]; }

void Cam_ComputeRenderFrame(int32_t row, CameraFrame* frame, int32_t kind) { computeFrame(row, frame, kind, false); }
void Cam_ComputeListenerFrame(int32_t row, CameraFrame* frame, int32_t kind) { computeFrame(row, frame, kind, true); }

void Cam_ViewStep(int32_t step, RenderView& view) {
  // Step 0 must come first, as it fills view.camera. Step 1 takes the zoom off a track-side spot
  // view and step 2 puts it back.
  switch (step) {
    case 0:
      Cam_ComputeRenderFrame(view.row, &view.camera, view.kind);
      Draw_SetupViewProjection(view);
      if (spotView(view)) spotProjection(view.row);
      return;
    case 1:
      if (!spotView(view)) return;
      {
        // The sky is drawn with the normal projection.
        int32_t r[4];
        Draw_GetViewRect(0, r);
        Draw_SetProjection(r[0], r[1], r[2], r[3], 90, r[0], r[1], 0);
      }
      return;
    case 2:
      Draw_SetupViewProjection(view);
      if (spotView(view)) spotProjection(view.row);
      return;
    default:
      return;
  }
}
