// The settings file "config.dat" (configuration folder of the path table):
// load at start-up, save when the front end hands over, the defaults of
// every settings field and the processor-speed detail defaults.
// Front_LoadConfig and Front_SaveConfig are declared with the front end's
// entry points (front.h). Loading reads the controllers (QZInput,
// Controls), opens the force-feedback device, takes the calendar time and
// sets the sound levels (game/pc/audio); saving takes the levels back.
#pragma once

#include <cstdint>

#include "frontend/common/fesettings.h"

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
// The default key of one control (FeSettings_kLeft ...) in the
// single-player table, or of a player (0..1) in the split-screen one.
uint32_t Front_DefaultKey(bool split, int32_t player, int32_t control);
void Front_DefaultNames();
void Front_SetLanguageFromPaths();

// Detail level 0..4 for a processor clock in MHz.
int32_t Front_DetailLevel(uint32_t mhz);
// Measures the processor and sets menu motion, the detail fields and the
// display gamma by its level.
void Front_DetailDefaults();
// The same for a processor clock in Hz (0: not measured, the top level).
void Front_DetailDefaultsForClock(uint64_t hz);
