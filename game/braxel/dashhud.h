// The HUD's settings and values: the block HudConfig, which is both the
// HUD's run-time state and the image of "hudcon.dat" that keeps the
// player's HUD choices between races; the values shown for each player,
// updated every frame; lap times per language; the in-race text table
// "textsim.<language>"; the mirror and map keys; the top-level HUD and map
// lists of the race view; and the PC hooks of the dash (dash rectangles and
// view heights).
#pragma once

#include <cstdint>

#include "game/braxel/primpacket.h"
#include "lib/sys/fixmath.h"

struct RenderView;
struct carObj;

// 152 bytes, 38 little-endian words, as on disk. The slot at 0x18 held a
// pointer to the car whose name field 9 shows; here it holds that car's
// index in gCarObjs (-1 none), resolved at use, and means nothing in a file.
struct HudConfig {
  int32_t split;           // 0x00
  int32_t reserved04, reserved08;
  int32_t map[2];          // 0x0c, 0x10: track maps of players 1 and 2
  int32_t reserved14;
  int32_t nameCar;         // 0x18
  int32_t cameraMode;      // 0x1c: preferred camera mode 0..3
  int32_t message;         // 0x20: always -1 (none)
  int32_t messageArg[3];   // 0x24..0x2f
  Fixed speedFactor;       // 0x30
  int32_t bestLapFlash;    // 0x34
  int32_t finalLap;        // 0x38
  int32_t hud[2];          // 0x3c, 0x40: instruments of players 1 and 2
  int32_t reserved44;
  int32_t direction[2];    // 0x48, 0x4c: 0 normal, 1 wrong way, 2 turned round
  int32_t lapTime;         // 0x50: 64 Hz ticks
  int32_t lap, laps;       // 0x54, 0x58
  int32_t engineSpeed;     // 0x5c
  int32_t revLimit;        // 0x60
  int32_t gear;            // 0x64
  Fixed speed;             // 0x68: absolute
  int32_t engine2;         // 0x6c
  int32_t position;        // 0x70: 1-based
  int32_t racers;          // 0x74
  int32_t bestLap;         // 0x78: ticks, 0 none
  int32_t reserved7c;
  int32_t mirror;          // 0x80
  int32_t reserved84;
  int32_t dashType;        // 0x88: local car type when at most 11, else -1
  int32_t dashValues[3];   // 0x8c..0x97
};
static_assert(sizeof(HudConfig) == 152);
constexpr int32_t DashHUD_kConfigBytes = 152;
extern HudConfig DashHUD_gConfig;

// Speed factors: km/h and mph per m/s.
constexpr Fixed DashHUD_kKmh = 0x39999;
constexpr Fixed DashHUD_kMph = 0x23CA5;

// The file image: 152 little-endian bytes of the record, and back; a file
// of another size is refused (0).
void DashHUD_WriteConfigImage(const HudConfig& config, uint8_t out[DashHUD_kConfigBytes]);
int32_t DashHUD_ReadConfigImage(const uint8_t* bytes, int32_t size, HudConfig* out);

// Race load, after the views are set up.
void DashHUD_Init();
// The dash type to the platform's dash hook (when not negative).
void DashHUD_SelectDash();
// Race shutdown: "hudcon.dat" into the configuration folder.
void DashHUD_SaveConfig();
// After the race: the HUD art and the text table.
void DashHUD_Free();
// End of a pause: the digit cache is cleared.
void DashHUD_PauseRefresh();
void DashHUD_ToggleRearView();
void DashHUD_ToggleMap(int32_t player);
int32_t DashHUD_RearViewOn();
int32_t DashHUD_MapOn(int32_t player);
RenderNodeList DashHUD_BuildHudList(const RenderView& view);
RenderNodeList DashHUD_BuildMapList(int32_t player);
void DashHUD_UpdateValues(int32_t player);
void DashHUD_UpdateDirection(int32_t player);
// Lap-time text of ticks in the race's language (at least 16 bytes).
void DashHUD_FormatTime(char* buffer, int32_t ticks);
void DashHUD_FormatTimeIn(int32_t language, char* buffer, int32_t ticks);
// The car whose name field 9 shows, null none.
carObj* DashHUD_NameCar();
// 1 while the best-lap field blinks off.
extern int32_t DashHUD_gBlinkOff;

// The in-race text table of a language (0..5; others English), read from
// the dash-HUD folder; text n ("" when there is none or no table).
void DashHUD_LoadTexts(int32_t language);
const char* DashHUD_GetText(int32_t n);
void DashHUD_FreeTexts();
// The table from bytes (kept by the caller): offsets and terminators are
// checked, a text that leaves the table reads "".
void DashHUD_UseTexts(const uint8_t* bytes, int32_t size);

// PC hooks.
RenderNodeList PcHook_EmptyList();
int32_t PcHook_DashViewHeight();
// The dash window of the current dash type: x, y, width, height (640x480);
// without a dash type the whole screen.
void PcHook_DashRect(int32_t out[4]);
int32_t PcHook_SelectDash(int32_t type);
