// What the compatibility module fills in the game before the game's main
// function runs: the data folders, the display flags, the Glide extension
// entries and the hook record; and the module's one export.
//
// These globals are constant-initialised, so they already hold their
// defaults when the module's constructor writes them, and the game's own
// start never overwrites them.
#pragma once

#include <cstdint>

extern "C" {

enum { PathTable_kSlots = 40 };

// The folders the compatibility module writes, relative to the current
// folder; the program starts with the same ones.
#define PATHTABLE_DEFAULTS \
  "english", \
  "local", \
  ".\\GameData\\Sim\\AI\\", \
  ".\\GameData\\Sim\\CarData\\", \
  "", \
  "", \
  "", \
  ".\\GameData\\Tracks\\se\\", \
  ".\\GameData\\TmpTrk\\", \
  ".\\GameData\\Tracks\\Data\\pc\\", \
  ".\\GameData\\Tracks\\Speeds\\", \
  ".\\GameData\\Tracks\\Speeds\\Work\\", \
  ".\\GameData\\CarModel\\pc\\", \
  ".\\GameData\\Render\\pc\\", \
  ".\\GameData\\DashHud\\pc\\", \
  ".\\GameData\\Audio\\pc\\", \
  ".\\GameData\\Audio\\SFX\\pc\\", \
  ".\\GameData\\Prefs\\pc\\", \
  ".\\GameData\\Force\\", \
  ".\\GameData\\Pause\\", \
  ".\\FeData\\pc\\art\\", \
  ".\\FeData\\pc\\text\\", \
  ".\\FeData\\pc\\text\\", \
  ".\\FeData\\pc\\save\\", \
  ".\\FeData\\pc\\stats\\", \
  ".\\FeData\\pc\\config\\", \
  ".\\FeData\\pc\\audio\\", \
  ".\\FeData\\pc\\Art\\Slides\\", \
  ".\\FeData\\pc\\Art\\Track\\", \
  ".\\FeData\\pc\\movies\\", \
  ".\\FeData\\pc\\stats\\prh\\", \
  "", "", "", "", "", "", "", "", "",

// Data folders, each ending in a backslash; slot 0 the language name, slot
// 1 "local". Loaders put a slot's folder in front of a file name.
extern const char* PathTable[PathTable_kSlots];

// Display flags: bit 0 full screen (read at graphics start-up), bit 5 a
// resizable frame. 0x45 as built; the module clears bit 0 for a windowed
// display.
extern uint32_t displayflags;

// The Glide extension entries the game calls; the module points the
// chroma-key entry at its own emulation (mode 0 turns the driver's
// transparency off). Null does nothing.
struct GlideExtensions {
  void (*chromakeymode)(int32_t mode);
};
extern GlideExtensions Glide_gExtensions;

// Kinds of driver a driver folder's settings name.
enum {
  Compat_kDriverNone = 0,
  Compat_kDriverD3D = 1,
  Compat_kDriverVoodoo = 2,
  Compat_kDriverOpenGL = 3,
  Compat_kDriverSoftware = 4,
};

// The module's settings as read from its settings file, with the driver
// kind and file from the driver folder's. A flag is set when non-zero.
struct CompatSettings {
  char Language[256];
  int32_t Resolution;  // display-mode choice
  int32_t ClassicTextures;
  int32_t NoMovies;
  char BraxelDriver[16];  // driver folder under "drivers"
  int32_t WindowedMode;
  int32_t Fog;
  int32_t Shading;
  int32_t Filtering;
  int32_t SingleProcAffinity;
  int32_t NoErrorReporting;
  int32_t DriverType;  // Compat_kDriver...
  char DriverFile[50];
};

// The hook record: what the module hands the game. All null as built,
// which means the game's own behaviour.
struct CompatHooks {
  // The settings the game's behaviours read (movies, classic textures,
  // driver kind); null when the module did not run.
  const CompatSettings* settings;
  // The application title: window, window class, single-instance lock.
  const char* title;
  // Non-zero once a rendering driver is bound into row 1 of the driver
  // table.
  int32_t driverbound;
  // The display-mode set-up graphics start-up runs once the driver has the
  // host record and the windowed flag (the driver's about, init and mode
  // switch); null: the game starts the driver in its fallback mode.
  void (*setvideomode)(void);
};
extern CompatHooks Compat_gHooks;

// The module's export: the load-time set-up, once; later calls do nothing
// and return 1.
int32_t InjectPatch(void);

}  // extern "C"
