/*
 * Keeps one shared record, DashHUD_gConfig, that holds both the player's HUD choices and the
 * values on show. DashHUD_Init fills it from the settings file and the race set-up,
 * DashHUD_UpdateValues refreshes it from the viewed car, and the list builders join the packets
 * that the Hud_ functions make. A changed direction, blink phase or best lap clears the digit
 * cache, while the toggles request a view refresh. The in-race texts sit in a second record that
 * is replaced as a whole, so a text pointer lasts only until the next load or free.
 */
#include "game/braxel/dashhud.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/front.h"
#include "game/braxel/camera.h"
#include "game/braxel/hud.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/viewlayout.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "game/common/simmath.h"
#include "game/common/standings.h"
#include "include/compat.h"
#include "lib/sys/file.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

HudConfig DashHUD_gConfig = {};
int32_t DashHUD_gBlinkOff = 0;

namespace {

// Race ticks run at 64 a second, so this is five seconds.
constexpr int32_t kHoldTicks = 320;  // a finished lap's time stays this long
// Before this tick, eight seconds in, the lap clock is held at zero.
constexpr int32_t kStartTick = 512;

// The in-race text table as loaded (the block is ours when owned).
struct Texts {
  const uint8_t* bytes;
  int32_t size;
  // Null for a table lent by DashHUD_UseTexts, so that freeing releases only what
  // DashHUD_LoadTexts obtained.
  void* owned;
};
Texts gTexts = {nullptr, 0, nullptr};

// Dash tables by dash type 0..11: the bottom row of the in-car view, and
// the dash window's corners.
constexpr int32_t kDashHeight[12] = {297, 324, 324, 310, 312, 300, 305, 337, 326, 315, 306, 322};
constexpr int32_t kDashWindow[12][4] = {
    {0, 32, 640, 265}, {0, 36, 640, 288}, {0, 36, 640, 288}, {0, 43, 640, 267}, {0, 0, 640, 312}, {0, 0, 640, 300},
    {0, 28, 640, 277}, {0, 66, 640, 271}, {0, 34, 640, 292}, {0, 0, 640, 315}, {0, 31, 640, 275}, {0, 39, 640, 283},
};

// Both tables are indexed by the same language number, so their order must stay in step.
const char* const kLanguageSuffix[6] = {"eng", "ger", "fre", "spa", "ita", "swe"};
const char* const kTimeFormat[6] = {"%2d:%02d.%02d", "%2d:%02d:%02d", "%2d'%02d''%02d",
                                    "%2d'%02d''%02d", "%2d'%02d''%02d", "%2d.%02d,%02d"};

int32_t split() { return GameSetup_gData.commMode == GameSetup_kSplitScreen ? 1 : 0; }
bool replayMode() { return GameSetup_gData.mode >= 2; }

// Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more would
// overflow a signed int.
int32_t le32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void put32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

void configName(char* out, size_t size) {
  std::snprintf(out, size, "%shudcon.dat", PathTable[25] ? PathTable[25] : "");
}

// The car type of the local player's car in the set-up (the cars are not
// made yet when the HUD is set up).
int32_t localCarType() {
  // Counts the class 1 entries and takes the one whose ordinal is LOCALCAR. With classes 1, 0, 1
  // and LOCALCAR 1 the third entry is chosen. NUMCARS is first limited to the array, and -1 comes
  // back when no entry matches.
  const GameSetup& g = GameSetup_gData;
  int32_t humans = 0;
  const int32_t n = g.NUMCARS < 0 ? 0 : g.NUMCARS > GameSetup_kMaxCars ? GameSetup_kMaxCars : g.NUMCARS;
  for (int32_t i = 0; i < n; i++) {
    if (g.cars[i].carClass != 1) continue;
    if (humans++ == g.LOCALCAR) return g.cars[i].carType;
  }
  return -1;
}

void setDirection(int32_t player, int32_t state) {
  int32_t& d = DashHUD_gConfig.direction[player & 1];
  // Only a change clears the cache, so repeating the same state every frame leaves it alone.
  if (d != state) Hud_ClearDigitCache();
  d = state;
}

void setBlink(int32_t off) {
  if (DashHUD_gBlinkOff != off) Hud_ClearDigitCache();
  DashHUD_gBlinkOff = off;
}

}  // namespace

// ---- The settings file -----------------------------------------------------------------

void DashHUD_WriteConfigImage(const HudConfig& config, uint8_t out[DashHUD_kConfigBytes]) {
  int32_t words[DashHUD_kConfigBytes / 4];
  std::memcpy(words, &config, sizeof words);
  for (int32_t i = 0; i < DashHUD_kConfigBytes / 4; i++) put32(out + 4 * i, words[i]);
}

// A refusal leaves *out untouched. The words are copied without range checks, so DashHUD_Init has
// to limit each field it takes from them.
int32_t DashHUD_ReadConfigImage(const uint8_t* bytes, int32_t size, HudConfig* out) {
  if (!bytes || size != DashHUD_kConfigBytes) return 0;
  int32_t words[DashHUD_kConfigBytes / 4];
  for (int32_t i = 0; i < DashHUD_kConfigBytes / 4; i++) words[i] = le32(bytes + 4 * i);
  std::memcpy(out, words, sizeof words);
  return 1;
}

void DashHUD_Init() {
  HudConfig file{};
  int32_t loaded = 0;
  const int32_t sp = split();
  const bool replay = replayMode();
  // Split screen and modes from 2 up start from the defaults; DashHUD_SaveConfig skips the same
  // cases, so they never overwrite the stored choices.
  if (!sp && !replay) {
    char name[kFileMaxPath + 1];
    configName(name, sizeof name);
    uint8_t bytes[DashHUD_kConfigBytes];
    // The size is tested before loading because the buffer holds exactly one image.
    if (filesize0(name) == DashHUD_kConfigBytes && loadfileadr0(name, bytes, sizeof bytes))
      loaded = DashHUD_ReadConfigImage(bytes, DashHUD_kConfigBytes, &file);
  }
  HudConfig& c = DashHUD_gConfig;
  // Everything from an earlier race is dropped here. Of the file, only the camera mode, the
  // mirror, both hud flags and the first map flag are carried over below.
  c = HudConfig{};
  const int32_t type = localCarType();
  c.dashType = type >= 0 && type <= 11 ? type : -1;
  c.split = sp;
  c.message = -1;
  c.speedFactor = GameSetup_gData.units ? DashHUD_kKmh : DashHUD_kMph;
  // A stored 0 also falls back to 1, as does anything above 3.
  c.cameraMode = loaded && file.cameraMode >= 1 && file.cameraMode <= 3 ? file.cameraMode : 1;
  c.mirror = replay ? 0 : loaded ? (file.mirror ? 1 : 0) : 1;
  if (sp) {
    c.mirror = 0;
    // Without a dash type the PC hooks report the full screen height and rectangle.
    c.dashType = -1;
  }
  c.hud[0] = loaded ? (file.hud[0] ? 1 : 0) : 1;
  c.hud[1] = loaded ? (file.hud[1] ? 1 : 0) : 1;
  c.map[0] = sp ? 0 : loaded ? (file.map[0] ? 1 : 0) : 1;
  c.map[1] = 0;
  // Zero means no best lap. DashHUD_UpdateValues adopts no new one during playback, so it stays 0
  // there.
  c.bestLap = Replay_State == Replay_kPlayback ? 0 : GameSetup_gData.BESTLAP;
  c.nameCar = -1;
  DashHUD_gBlinkOff = 0;
  DashHUD_LoadTexts(GameSetup_gData.LANGUAGE);
  // Needs dashType settled above, including the -1 of split screen.
  Hud_LoadArt(c.dashType);
  Hud_InitFieldAnchors();
}

void DashHUD_SelectDash() {
  if (DashHUD_gConfig.dashType >= 0) PcHook_SelectDash(DashHUD_gConfig.dashType);
}

void DashHUD_SaveConfig() {
  if (!Feutil_EnoughDiskSpace(DashHUD_kConfigBytes) || split() || replayMode()) return;
  uint8_t* block = static_cast<uint8_t*>(allocmem("hudcon", DashHUD_kConfigBytes, 0));
  if (!block) return;
  // The whole record goes out, run-time values included; DashHUD_Init ignores those when it reads
  // the file back.
  DashHUD_WriteConfigImage(DashHUD_gConfig, block);
  char name[kFileMaxPath + 1];
  configName(name, sizeof name);
  savefile0(name, block, DashHUD_kConfigBytes);  // a preference: a failed write is not reported
  freemem(block);
}

void DashHUD_Free() {
  Hud_FreeArt();
  DashHUD_FreeTexts();
}

void DashHUD_PauseRefresh() { Hud_ClearDigitCache(); }

void DashHUD_ToggleRearView() {
  if (split() || replayMode()) return;
  DashHUD_gConfig.mirror = DashHUD_gConfig.mirror ? 0 : 1;
  Hud_RequestViewRefresh();
}

// Steps through three states: instruments with map, instruments alone, nothing, and round again.
// As hud, map pairs that is 1,1 then 1,0 then 0,0 then 1,1. The map is always switched off before
// the instruments are.
void DashHUD_ToggleMap(int32_t player) {
  HudConfig& c = DashHUD_gConfig;
  const int32_t p = player & 1;
  if (!c.hud[p]) {
    c.hud[p] = 1;
    c.map[p] = 1;
  } else if (c.map[p]) {
    c.map[p] = 0;
  } else {
    c.hud[p] = 0;
  }
  Hud_RequestViewRefresh();
}

int32_t DashHUD_RearViewOn() { return DashHUD_gConfig.mirror; }
int32_t DashHUD_MapOn(int32_t player) { return DashHUD_gConfig.map[player & 1]; }

carObj* DashHUD_NameCar() {
  const int32_t i = DashHUD_gConfig.nameCar;
  // The index may be older than the current car list, so it is checked against the count at each
  // use.
  return i >= 0 && i < gNumCarObjs ? gCarObjs[i] : nullptr;
}

// ---- Values ------------------------------------------------------------------------------

void DashHUD_UpdateValues(int32_t player) {
  // The shown values exist once, not per player, so a call for one player overwrites those of the
  // other. When there is no view car, only split is refreshed and the old values stay.
  HudConfig& c = DashHUD_gConfig;
  const carObj* car = Cam_GetViewCar(player);
  c.split = split();
  if (!car) return;
  const int32_t laps = GameSetup_gData.NUMLAPS;
  // car->lap counts from 0. In a three-lap race a car with lap 3 would show 4 and is held at 3;
  // the lower limit comes last, so the result is at least 1 even when laps is 0.
  int32_t lap = car->lap + 1;
  if (lap > laps) lap = laps;
  if (lap < 1) lap = 1;
  c.lap = lap;
  c.laps = laps;
  const int32_t sinceLap = Race_Tick - car->lapStartTick;
  if (Race_Tick < kStartTick) {
    c.lapTime = 0;
    c.bestLapFlash = 0;
  } else if (car->lap <= 0 || (sinceLap >= kHoldTicks && car->status != 2)) {
    c.lapTime = sinceLap;
    c.bestLapFlash = 0;
    setBlink(0);
  } else {
    // Lap 1 completed reads slot 0; laps beyond the array all read its last slot.
    const int32_t last = car->lap - 1 < Cars_kLapSlots ? car->lap - 1 : Cars_kLapSlots - 1;
    const int32_t t = car->lapTimes[last];
    c.lapTime = t;
    // A new record takes the other branch once, which stores it as bestLap. From the next call on
    // the time equals the best, so it lands here and keeps flashing until 192 ticks, three
    // seconds, after progressTick.
    if (Replay_State == Replay_kPlayback || (c.bestLap && t >= c.bestLap)) {
      if (t == c.bestLap) c.bestLapFlash = 1;
      if (Race_Tick - car->progressTick > 192) c.bestLapFlash = 0;
      // Bit 4 of the tick flips every 16 ticks, a quarter of a second: tick 1024 gives 0 (shown),
      // tick 1040 gives 1 (off).
      if (c.bestLapFlash) setBlink((Race_Tick >> 4) & 1);
    } else {
      c.bestLap = t;
      c.bestLapFlash = 1;
      Hud_ClearDigitCache();
    }
  }
  c.finalLap = sinceLap < kHoldTicks && lap == laps ? 1 : 0;
  c.racers = Standings_Count();
  c.position = Standings_Position(car);
  if (!c.split) {
    const carObj* name = nullptr;
    if (Cam_gLookBehind[player & 1]) {
      // Last place has nobody behind and names no car. Otherwise the argument is two more than in
      // the forward view, so position 3 asks for 5 instead of 3.
      if (c.position >= 1 && c.position < c.racers) name = Standings_CarAhead(c.position + 2);
    } else {
      name = Standings_CarAhead(c.position);
    }
    c.nameCar = name ? name->carIndex : -1;
  }
  int32_t second = 0;
  Cars_GetRevLimits(car, &c.revLimit, &second);
  int32_t steer = 0;
  Fixed speed = 0, forward = 0, side = 0;
  Cars_GetDashValues(car, &c.engineSpeed, &c.gear, &speed, &steer, &forward, &side);
  c.speed = simmath::absfix(speed);
  c.engine2 = second;
  c.dashValues[0] = steer;
  c.dashValues[1] = forward;
  c.dashValues[2] = side;
}

void DashHUD_UpdateDirection(int32_t player) {
  const carObj* car = Cam_GetViewCar(player);
  const int32_t w = car ? car->wrongWayCount : 0;
  // A count of 63 is still normal, 64 to 147 give state 1, and 148 or more give state 2. No view
  // car counts as 0.
  setDirection(player, w < 64 ? 0 : w <= 147 ? 1 : 2);
}

void DashHUD_FormatTimeIn(int32_t language, char* buffer, int32_t ticks) {
  // The sign is dropped, and 3840 is the ticks in a minute. For 5000 ticks this gives 1 minute, 18
  // seconds and 8 left over, 8 * 100 / 64 = 12, so language 0 prints " 1:18.12". Fractions round
  // down and minutes wrap at 60.
  const uint32_t n = magnitude(ticks);
  const int32_t m = int32_t(n / 3840 % 60), s = int32_t(n / 64 % 60), h = int32_t((n % 64) * 100 / 64);
  const char* format = kTimeFormat[language >= 0 && language < 6 ? language : 0];
  std::snprintf(buffer, 16, format, int(m), int(s), int(h));
}

void DashHUD_FormatTime(char* buffer, int32_t ticks) { DashHUD_FormatTimeIn(GameSetup_gData.LANGUAGE, buffer, ticks); }

// ---- Lists ---------------------------------------------------------------------------------

RenderNodeList DashHUD_BuildHudList(const RenderView&) {
  const int32_t sp = split();
  RenderNodeList list = PcHook_EmptyList();
  // The message field shows nothing while its index is -1 (always here).
  if (Replay_State >= Replay_kPlayback) list = RenderList_Concat(list, Hud_ReplayPanel());
  // Done before the frame is built, so that a changed direction has already cleared the digit
  // cache.
  DashHUD_UpdateDirection(0);
  if (sp) DashHUD_UpdateDirection(1);
  list = RenderList_Concat(list, Hud_BuildFrame());
  return RenderList_Concat(list, PcHook_EmptyList());
}

RenderNodeList DashHUD_BuildMapList(int32_t player) {
  if (!DashHUD_gConfig.map[player & 1]) return {nullptr, nullptr};
  RenderNodeList list = Hud_MapViewport();
  list = RenderList_Concat(list, Hud_MapOutline(player));
  return RenderList_Concat(list, Hud_MapDots(player));
}

// ---- In-race texts ------------------------------------------------------------------------

void DashHUD_UseTexts(const uint8_t* bytes, int32_t size) {
  DashHUD_FreeTexts();
  // The bytes are only borrowed and must stay alive until the table is replaced or freed.
  gTexts = {bytes, bytes ? size : 0, nullptr};
}

// The old table goes first, so after a failed load there is none and DashHUD_GetText gives "".
void DashHUD_LoadTexts(int32_t language) {
  DashHUD_FreeTexts();
  char name[kFileMaxPath + 1];
  std::snprintf(name, sizeof name, "%stextsim.%s", PathTable[14] ? PathTable[14] : "",
                kLanguageSuffix[language >= 0 && language < 6 ? language : 0]);
  void* block = loadfile0(name, 0);
  if (!block) return;
  gTexts = {static_cast<const uint8_t*>(block), getmemsize(block), block};
}

const char* DashHUD_GetText(int32_t n) {
  const Texts& t = gTexts;
  // The table opens with four-byte entries, of which only the first two are read. Text 3 needs
  // bytes 12 and 13, so a size of at least 14; the 64-bit product keeps a huge n from wrapping
  // past the test.
  if (!t.bytes || n < 0 || int64_t(n) * 4 + 2 > t.size) return "";
  // The offset is a signed 16-bit value from the table's start, so 0x8000 and up turn negative and
  // are refused next.
  const int32_t at = int16_t(t.bytes[4 * n] | t.bytes[4 * n + 1] << 8);
  if (at < 0 || at >= t.size) return "";
  // The text must end inside the table.
  if (!std::memchr(t.bytes + at, 0, size_t(t.size - at))) return "";
  return reinterpret_cast<const char*>(t.bytes + at);
}

void DashHUD_FreeTexts() {
  if (gTexts.owned) freemem(gTexts.owned);
  gTexts = {nullptr, 0, nullptr};
}

// ---- PC hooks -------------------------------------------------------------------------------

RenderNodeList PcHook_EmptyList() { return {nullptr, nullptr}; }

int32_t PcHook_DashViewHeight() {
  const int32_t t = DashHUD_gConfig.dashType;
  // Only the in-car view of the first player gives up rows to the dash.
  if (Cam_EffectiveMode(0) != Cam_kInCar || t < 0 || t > 11) return 480;
  return kDashHeight[t];
}

void PcHook_DashRect(int32_t out[4]) {
  const int32_t t = DashHUD_gConfig.dashType;
  if (t < 0 || t > 11) {
    out[0] = 0, out[1] = 0, out[2] = 640, out[3] = 480;
    return;
  }
  const int32_t* w = kDashWindow[t];
  // The table holds corners, the result a size: type 0 with 0, 32, 640, 265 becomes x 0, y 32,
  // width 640, height 233.
  out[0] = w[0], out[1] = w[1], out[2] = w[2] - w[0], out[3] = w[3] - w[1];
}

int32_t PcHook_SelectDash(int32_t type) { return type; }
