// The compatibility settings: the settings file beside the program, its
// defaults, the language it names and the data folders the module gives
// the game.
#pragma once

#include <cstdint>
#include <string>

#include "include/compat.h"

// The section of the settings file.
inline constexpr const char* Compat_kSection = "KORVAL";

// The settings with no settings file: English, display mode 2, driver
// folder "d3d7drv", fog, shading and filtering on, full screen, movies on.
void Compat_DefaultSettings(CompatSettings* s);
// Reads the settings text (a profile file) into s; every key missing or
// section absent keeps its default.
void Compat_ParseSettings(const std::string& text, CompatSettings* s);

// A setting that names a file or folder inside the program's tree names
// one plain name: not empty, not ".", no separator, no drive, no "..".
bool Compat_IsPlainName(const char* name);

// Puts back the default of every setting that is out of its range or names
// a folder outside "drivers" (Resolution outside 0 to 28, BraxelDriver not
// a plain name), with one message for each naming its key.
using CompatWarnFn = void (*)(const char* text);
void Compat_CheckSettings(CompatSettings* s, CompatWarnFn warn);

// The settings file of the program at program: the path up to its
// extension (the last '.' after the last separator) with ".ini" in its
// place; a program name without an extension gets ".ini" appended. False
// when program is empty.
bool Compat_SettingsPath(const char* program, std::string* out);
// The program's folder with its trailing separator ("" when program names
// no folder).
std::string Compat_ProgramFolder(const char* program);

// The language folder name of PathTable slot 0 for a Language value:
// "german", "french", "spanish", "italian" or "swedish" for those names in
// any case, "english" for everything else.
const char* Compat_LanguageFolder(const char* language);

// The data folders as the module writes them (slots 4, 5, 6 and 31 on
// empty); slot 0 is the language.
extern const char* const Compat_kPathTable[PathTable_kSlots];
// The track-texture and horizon folder with ClassicTextures set, in place
// of slot 7.
inline constexpr const char* Compat_kClassicTrackFolder = ".\\GameData\\Tracks\\pc\\";

// The display flags for the WindowedMode setting: 0x44 when set (full
// screen clear), 0x45 when not.
uint32_t Compat_DisplayFlags(int32_t windowed);
