// Loading a rendering driver from its folder and binding it into row 1 of
// the game's driver table: the folder's "braxel.ini" (the driver file, its
// kind and the environment it wants), the driver's exports, and the row's
// slots, some of them the driver's exports and some the module's shims.
#pragma once

#include <cstdint>
#include <string>

#include "include/braxel.h"

// The driver folder's settings file and its sections.
inline constexpr const char* Compat_kDriverIni = "braxel.ini";

struct CompatDriverIni {
  char file[50];  // driver file in the folder; empty when not given
  int32_t type;   // Compat_kDriver...
};
// Reads [BRAXEL] "File" and "Type" of a braxel.ini text.
void Compat_ParseDriverIni(const std::string& text, CompatDriverIni* out);
// The driver kind of a "Type" value: D3D 1, VOODOO 2, OPENGL 3, SOFTWARE 4
// in any case; 0 for anything else.
int32_t Compat_DriverType(const char* type);

// Hands each [ENV] entry of a braxel.ini text to set (name, value) in file
// order, so of two entries for one name the later wins. Values are cut to
// 255 characters; a key that does not fit in the 1024-character key list
// is left out, as is an empty key. Returns the number set.
using CompatSetEnvFn = void (*)(const char* name, const char* value);
int32_t Compat_ApplyDriverEnv(const std::string& text, CompatSetEnvFn set);

// The bound driver: its module and the exports the row and the shims call.
struct CompatDriver {
  void* module;
  BraxelOp exports[BRAXEL_kSlots];  // by slot; null where nothing is bound
  BraxelGetStateFn getstate;        // the one optional export; no slot
};
extern CompatDriver Compat_gDriver;

// The optional export that has no slot.
inline constexpr const char* Compat_kGetStateExport = "BRAXEL_getstate";

// One slot that binding writes: the driver's export, or the module's
// shim when shim is not null.
struct CompatSlotBinding {
  int32_t slot;
  BraxelOp shim;
};
// The 24 slots in the order binding writes them.
extern const CompatSlotBinding Compat_kRowBinding[24];

enum CompatBindStatus { Compat_kBound = 0, Compat_kNoLibrary = 1, Compat_kMissingExport = 2 };
struct CompatBindResult {
  int32_t status;       // CompatBindStatus
  const char* missing;  // the first required export missing, else null
};

// Loads the driver at path and binds it into row (35 slots): on success
// Compat_gDriver holds its exports and the 24 slots of Compat_kRowBinding
// are written; the other slots keep what they had. When the file does not
// load or lacks a required export, the file is unloaded again and neither
// the row nor Compat_gDriver changes.
CompatBindResult Patch_LoadDriver(const char* path, BraxelOp* row);
