// The module's start: the load-time set-up that InjectPatch performs once,
// and the settings step that reads the settings file, applies what it
// selects and binds the rendering driver.
//
// The core works on explicit targets (the game's globals in the module,
// stand-ins in tests), so that it can run more than once in one process.
#pragma once

#include <cstdint>
#include <string>

#include "include/braxel.h"
#include "include/compat.h"

// What the module writes and the process services it calls; a null
// service is skipped.
struct CompatTarget {
  BraxelOp* row1;           // row 1 of the driver table, 35 slots
  const char** pathtable;   // PathTable_kSlots slots
  uint32_t* displayflags;
  GlideExtensions* glide;
  CompatHooks* hooks;
  uint32_t (*seterrormode)(uint32_t mode);  // sets mode, returns the previous one
  bool (*setaffinity)();                    // first processor only
  void (*setenv)(const char* name, const char* value);
  void (*report)(const char* text);  // a binding failure, for the user
  void (*warn)(const char* text);    // a setting that took its default
  // Ends the process after a binding failure was reported, before the game
  // starts: no driver entry is ever called unbound.
  void (*exitprocess)(int code);
};

// The process's exit code when no driver binds.
inline constexpr int Compat_kBindFailedExit = 1;

// The settings as read, the ones the shims and the game's behaviours see.
extern CompatSettings Compat_gSettings;

// The module's full title of the game (window, class, single-instance lock).
extern const char* const Compat_kTitle;

// What the settings step decided, for the caller and the tests.
struct CompatStartResult {
  std::string settingspath;  // empty without a program path
  std::string driverfolder;  // with its trailing separator
  std::string driverpath;
  int32_t bind;              // CompatBindStatus, or -1 when no binding was tried
  std::string message;       // the failure text reported, else empty
};

// The load-time set-up: data folders and language slot 0 "english", the
// title; then the settings step with program (the program's full path, or
// null when it is unknown). Runs only while *done is 0 and sets it; later
// calls do nothing. Returns 1.
int32_t Compat_InjectPatch(int32_t* done, const char* program, const CompatTarget& t,
                           CompatStartResult* result = nullptr);

// The settings step alone: the settings file, the language, display flags,
// error mode and affinity, the driver folder's braxel.ini and its
// environment, the binding, the 3D-card entries and the display hooks. A
// failed binding is reported and ends the process.
CompatStartResult Patch_ReadSettings(const char* program, const CompatTarget& t);
