/*
 * Reads the program's settings from text, replaces values that cannot be used, and derives the
 * paths and flags that follow from them. Parsing stores numbers and names as found, so
 * Compat_CheckSettings has to run before the resolution or the driver folder is relied on.
 */
#include "compat/settings.h"

#include <cstring>

#include "platform/profile.h"

const char* const Compat_kPathTable[PathTable_kSlots] = {PATHTABLE_DEFAULTS};

void Compat_DefaultSettings(CompatSettings* s) {
  *s = CompatSettings{};
  // Fields not set below stay zero. These values must match the fallbacks in Compat_ParseSettings,
  // or a missing file and an empty one would behave differently.
  std::strcpy(s->Language, "English");
  s->Resolution = 2;
  std::strcpy(s->BraxelDriver, "d3d7drv");
  s->Fog = 1;
  s->Shading = 1;
  s->Filtering = 1;
}

void Compat_ParseSettings(const std::string& text, CompatSettings* s) {
  const char* k = Compat_kSection;
  plat::profile_string(text, k, "Language", "English", s->Language, sizeof s->Language);
  s->Resolution = plat::profile_int(text, k, "Resolution", 2);
  s->ClassicTextures = plat::profile_int(text, k, "ClassicTextures", 0);
  s->NoMovies = plat::profile_int(text, k, "NoMovies", 0);
  plat::profile_string(text, k, "BraxelDriver", "d3d7drv", s->BraxelDriver, sizeof s->BraxelDriver);
  s->WindowedMode = plat::profile_int(text, k, "WindowedMode", 0);
  s->Fog = plat::profile_int(text, k, "Fog", 1);
  s->Shading = plat::profile_int(text, k, "Shading", 1);
  s->Filtering = plat::profile_int(text, k, "Filtering", 1);
  s->SingleProcAffinity = plat::profile_int(text, k, "SingleProcAffinity", 0);
  s->NoErrorReporting = plat::profile_int(text, k, "NoErrorReporting", 0);
}

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

void say(CompatWarnFn warn, const std::string& text) {
  if (warn) warn(text.c_str());
}

}  // namespace

bool Compat_IsPlainName(const char* name) {
  if (!name || !name[0] || std::strcmp(name, ".") == 0) return false;
  for (const char* p = name; *p; p++)
    if (separator(*p) || *p == ':') return false;
  // Refuses ".." anywhere, so "a..b" fails as well as a step to the parent folder.
  return std::strstr(name, "..") == nullptr;
}

void Compat_CheckSettings(CompatSettings* s, CompatWarnFn warn) {
  if (s->Resolution < 0 || s->Resolution > 28) {
    say(warn, "Settings: Resolution=" + std::to_string(s->Resolution) + " is no display mode (0 to 28); 2 is used.\n");
    s->Resolution = 2;
  }
  if (!Compat_IsPlainName(s->BraxelDriver)) {
    // The message is built before the name is overwritten, so it shows the rejected value.
    say(warn, std::string("Settings: BraxelDriver=") + s->BraxelDriver +
                  " names no folder inside drivers; d3d7drv is used.\n");
    std::strcpy(s->BraxelDriver, "d3d7drv");
  }
}

bool Compat_SettingsPath(const char* program, std::string* out) {
  if (!program || !program[0]) return false;
  std::string p(program);
  size_t sep = p.find_last_of("/\\");
  // For "/opt/game.v2/korval" the last dot lies before the last separator, so the result is
  // "/opt/game.v2/korval.ini"; "korval.exe" becomes "korval.ini".
  size_t dot = p.rfind('.');
  // A dot in a folder name is not an extension.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) p.resize(dot);
  *out = p + ".ini";
  return true;
}

std::string Compat_ProgramFolder(const char* program) {
  if (!program) return std::string();
  // Keeps the trailing separator so a name can be appended directly; a bare "korval" gives an
  // empty string.
  size_t n = std::strlen(program);
  while (n > 0 && !separator(program[n - 1])) n--;
  return std::string(program, n);
}

const char* Compat_LanguageFolder(const char* language) {
  static const char* const kNames[][2] = {
      {"ENGLISH", "english"}, {"GERMAN", "german"},   {"FRENCH", "french"},
      {"SPANISH", "spanish"}, {"ITALIAN", "italian"}, {"SWEDISH", "swedish"},
  };
  if (!language) return "english";
  char upper[256];
  size_t n = 0;
  for (; language[n] && n + 1 < sizeof upper; n++) {
    char c = language[n];
    upper[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
  }
  upper[n] = 0;
  // The result is a literal from the table, which the caller must not free; unknown names fall
  // through to English.
  for (const auto& e : kNames)
    if (std::strcmp(upper, e[0]) == 0) return e[1];
  return "english";
}

// The two values differ only in bit 0, which is set when not windowed.
uint32_t Compat_DisplayFlags(int32_t windowed) { return windowed ? 0x44u : 0x45u; }
