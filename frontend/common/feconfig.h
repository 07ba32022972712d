// The settings file "config.dat" (configuration folder of the path table):
// load at start-up, save when the front end hands over, the defaults of
// every settings field and the processor-speed detail defaults.
// Front_LoadConfig and Front_SaveConfig are declared with the front end's
// entry points (front.h).
#pragma once

#include <cstdint>

#include "frontend/common/fesettings.h"

// What loading and saving take from the rest of the program. The defaults
// reach the real input devices, audio levels, clock and files; tests put
// in fakes.
struct FeConfig_Host {
  int32_t (*enumJoysticks)();                               // joysticks found
  int32_t (*joystickCaps)(int32_t device, uint32_t* buttons);  // 1 when present
  int32_t (*pollJoystick)(int32_t device);                  // 0 when the poll fails
  int32_t (*openForceDevice)();                             // 2 open, 0 none
  int64_t (*calendarSeconds)();
  int32_t (*enoughDiskSpace)(uint32_t bytes);
  void (*deleteFile)(const char* name);
  // Front-end music, race music and effects levels (0..127); setting the
  // effects level also sets the level its mute key restores.
  void (*setLevels)(int32_t music, int32_t raceMusic, int32_t sfx);
  void (*getLevels)(int32_t* music, int32_t* raceMusic, int32_t* sfx);
  // Front-end text id of the current language; null when there is none.
  const char* (*text)(int32_t id);
  // Lap record (ticks) of a track index.
  int32_t (*lapRecord)(int32_t trackIndex);
  // Processor clock in Hz; 0 when it cannot be had.
  uint64_t (*processorClock)();
  // Start value of the heads-up display's word; null: nothing to set.
  void (*setHudWord)(int32_t value);
};
extern FeConfig_Host FeConfig_gHost;
extern const FeConfig_Host FeConfig_kDefaultHost;

// Set by Front_LoadConfig when the defaults were applied; the title
// sequence reads and clears it and then applies the detail defaults.
extern int16_t Front_gFirstRun;
// The front end's byte position in the game's random table.
extern uint8_t Front_gRandomPosition;

constexpr int32_t FeConfig_kDefaultNameText = 673;

// Takes a settings file image into s: 1 when size is exactly the record's,
// else 0 with s untouched. The fields that are recomputed at every load
// (link mode, race type, modem record, joystick presence) are cleared and
// every choice is brought into range.
int32_t FeConfig_TakeImage(FeSettings& s, const uint8_t* data, int32_t size);

// All of these work on Front_gSettings.
void Front_DefaultSettings();
void Front_DefaultTuning(int32_t player);  // player 1 or 2
void Front_DefaultKeys();
void Front_DefaultNames();
void Front_SetLanguageFromPaths();

// Detail level 0..4 for a processor clock in MHz.
int32_t Front_DetailLevel(uint32_t mhz);
// Measures the processor and sets menu motion, the detail fields, the HUD
// start value and the display gamma by its level.
void Front_DetailDefaults();
