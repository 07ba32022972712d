/*
 * Turns a driver folder's settings text into a file name, a kind and environment entries, and
 * fills the game's table from a loaded driver. Patch_LoadDriver gathers the exports in a local
 * record and publishes it in Compat_gDriver only once it is complete, because the shims placed in
 * the row reach the driver through that record. The settings functions touch no shared state.
 */
#include "compat/driverload.h"

#include <cstring>

#include "compat/shims.h"
#include "include/compat.h"
#include "platform/module.h"
#include "platform/profile.h"

CompatDriver Compat_gDriver = {};

namespace {

// Gives functions of differing signatures one storage type; a caller has to cast back to the
// function's own type before calling.
template <typename Fn>
BraxelOp op(Fn fn) {
  return reinterpret_cast<BraxelOp>(fn);
}

// The exports looked up, by slot; getstate comes separately.
constexpr int32_t kExportSlots[] = {
    BRAXEL_kAbout,       BRAXEL_kClip,         BRAXEL_kInit,        BRAXEL_kIs,          BRAXEL_kPageFlip,
    BRAXEL_kRestore,     BRAXEL_kSync,         BRAXEL_kSelectDisplay, BRAXEL_kSetVideoMode, BRAXEL_kClearWindow,
    BRAXEL_kFlushWindow, BRAXEL_kWindow,       BRAXEL_kLockWindow,  BRAXEL_kUnlockWindow, BRAXEL_kReadRect,
    BRAXEL_kSetState,    BRAXEL_kTalloc,       BRAXEL_kSetTexture,  BRAXEL_kTupdate,     BRAXEL_kTreset,
    BRAXEL_kDrawLine,    BRAXEL_kDrawTri,      BRAXEL_kDrawQuad,    BRAXEL_kDrawQuadMesh,
};
// The row binding names the same 24 slots. One bound there without a shim but absent here would
// put null in the row.
static_assert(sizeof kExportSlots / sizeof kExportSlots[0] == 24);

constexpr size_t kEnvKeyList = 1024;
constexpr size_t kEnvValue = 256;

struct EnvWalk {
  CompatSetEnvFn set;
  size_t listed;  // characters of the key list used, terminators included
  int32_t count;
};

void envEntry(const char* key, const char* value, void* context) {
  auto* w = static_cast<EnvWalk*>(context);
  size_t n = std::strlen(key);
  // An empty key would add a lone terminator, which reads as the end of the list.
  if (n == 0) return;
  // The list ends in a second terminator, which must fit as well.
  if (w->listed + n + 1 + 1 > kEnvKeyList) {
    // Marking the list full closes it: after one key overflows, later ones are dropped too, even
    // short ones. On an empty list a 1022-character key just fits (1022 + 2 = 1024).
    w->listed = kEnvKeyList;
    return;
  }
  w->listed += n + 1;
  char cut[kEnvValue];
  size_t v = std::strlen(value);
  if (v > kEnvValue - 1) v = kEnvValue - 1;
  std::memcpy(cut, value, v);
  cut[v] = 0;
  if (w->set) w->set(key, cut);
  w->count++;
}

}  // namespace

const CompatSlotBinding Compat_kRowBinding[24] = {
    {BRAXEL_kAbout, nullptr},
    {BRAXEL_kIs, nullptr},
    {BRAXEL_kInit, nullptr},
    {BRAXEL_kRestore, nullptr},
    {BRAXEL_kSelectDisplay, nullptr},
    {BRAXEL_kSetVideoMode, nullptr},
    {BRAXEL_kWindow, nullptr},
    {BRAXEL_kClearWindow, op(Patch_ClearWindow)},
    {BRAXEL_kFlushWindow, nullptr},
    {BRAXEL_kPageFlip, nullptr},
    {BRAXEL_kSync, nullptr},
    {BRAXEL_kClip, op(Patch_Clip)},
    {BRAXEL_kSetState, op(Patch_SetState)},
    {BRAXEL_kTalloc, op(Patch_TAlloc)},
    {BRAXEL_kTupdate, op(Patch_TUpdate)},
    {BRAXEL_kTreset, op(Patch_TReset)},
    {BRAXEL_kSetTexture, op(Patch_SetTexture)},
    {BRAXEL_kLockWindow, nullptr},
    {BRAXEL_kUnlockWindow, nullptr},
    {BRAXEL_kReadRect, nullptr},
    {BRAXEL_kDrawQuad, op(Patch_DrawQuad)},
    {BRAXEL_kDrawQuadMesh, op(Patch_DrawQuadMesh)},
    {BRAXEL_kDrawTri, op(Patch_DrawTri)},
    {BRAXEL_kDrawLine, op(Patch_DrawLine)},
};

int32_t Compat_DriverType(const char* type) {
  static const char* const kTypes[] = {"D3D", "VOODOO", "OPENGL", "SOFTWARE"};
  if (!type || !type[0]) return Compat_kDriverNone;
  char upper[256];
  size_t n = 0;
  // Stops at 255 characters to leave room for the terminator; a longer value is cut, which cannot
  // make it equal to one of the short names.
  for (; type[n] && n + 1 < sizeof upper; n++) {
    char c = type[n];
    upper[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
  }
  upper[n] = 0;
  // The kind is the position plus one, so the order of kTypes matters: "opengl" is found at 2 and
  // gives 3.
  for (int32_t i = 0; i < 4; i++)
    if (std::strcmp(upper, kTypes[i]) == 0) return i + 1;
  return Compat_kDriverNone;
}

void Compat_ParseDriverIni(const std::string& text, CompatDriverIni* out) {
  plat::profile_string(text, "BRAXEL", "File", "", out->file, sizeof out->file);
  char type[256];
  plat::profile_string(text, "BRAXEL", "Type", "", type, sizeof type);
  out->type = Compat_DriverType(type);
}

int32_t Compat_ApplyDriverEnv(const std::string& text, CompatSetEnvFn set) {
  EnvWalk w{set, 0, 0};
  plat::profile_entries(text, "ENV", envEntry, &w);
  return w.count;
}

CompatBindResult Patch_LoadDriver(const char* path, BraxelOp* row) {
  void* module = plat::module_load(path);
  if (!module) return {Compat_kNoLibrary, nullptr};
  CompatDriver d{};
  d.module = module;
  for (int32_t slot : kExportSlots) {
    const char* name = BRAXEL_kExportNames[slot];
    d.exports[slot] = reinterpret_cast<BraxelOp>(plat::module_symbol(module, name));
    if (!d.exports[slot]) {
      // Nothing shared has been written yet, so freeing the module is all the undoing needed.
      plat::module_free(module);
      return {Compat_kMissingExport, name};
    }
  }
  d.getstate = reinterpret_cast<BraxelGetStateFn>(plat::module_symbol(module, Compat_kGetStateExport));
  // The shims call the driver through Compat_gDriver, so it is complete
  // before any slot points at them.
  Compat_gDriver = d;
  // A null row still leaves the driver published. Where a shim takes the slot, the driver's own
  // function stays reachable through Compat_gDriver.exports.
  if (row)
    for (const CompatSlotBinding& b : Compat_kRowBinding) row[b.slot] = b.shim ? b.shim : d.exports[b.slot];
  return {Compat_kBound, nullptr};
}
