/*
 * Carries out the module's start: it fills the game's path table and title, reads and checks the
 * settings, applies them to the process, then loads the chosen driver and installs the hooks. Each
 * step feeds the next, since the settings name the driver folder and the folder's own settings
 * file names the library and its environment. Functions that need a driver are handed to the game
 * only after the binding has succeeded. A failure is reported through the target's services, and
 * the result records how far the start got.
 */
#include "compat/startup.h"

#include <cstring>

#include "compat/display.h"
#include "compat/driverload.h"
#include "compat/glide.h"
#include "compat/settings.h"
#include "compat/shims.h"
#include "compat/video.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/profile.h"

CompatSettings Compat_gSettings = {};

const char* const Compat_kTitle = "Velodrax";

namespace {

// Names match without regard to case, as the data names do.
std::string hostpath(const std::string& p) {
  std::string out;
  return plat::native_path(p.c_str(), &out) ? out : p;
}

void fail(const CompatTarget& t, CompatStartResult* r, const std::string& text) {
  // Stored before the services run, because exitprocess may not return. Where none is supplied,
  // control comes back and the caller still returns a filled result.
  r->message = text;
  if (t.report) t.report(text.c_str());
  if (t.exitprocess) t.exitprocess(Compat_kBindFailedExit);
}

// The game's display hooks, once a driver is there to set the mode on;
// the panel frame follows at the mode set.
void sethooks(const CompatTarget& t) {
  // Done before the check on hooks, so the row is handed over even when there is no hook record.
  Compat_SetVideoTargets(t.row1, t.hooks);
  if (!t.hooks) return;
  t.hooks->setvideomode = Patch_SetVideoMode;
  t.hooks->windowcreated = Patch_WindowCreatedHook;
  t.hooks->display = &Compat_gDisplay;
  t.hooks->scaleviewrect = Patch_ScaleViewRect;
  t.hooks->viewtable = Patch_ViewTable;
  t.hooks->fieldofview = Patch_FieldOfView;
}

}  // namespace

CompatStartResult Patch_ReadSettings(const char* program, const CompatTarget& t) {
  CompatStartResult r;
  r.bind = -1;
  // Set before anything can fail, so the game's record points at valid defaults even when the
  // program path is unknown.
  if (t.hooks) t.hooks->settings = &Compat_gSettings;
  Compat_gGameHooks = t.hooks;
  Compat_DefaultSettings(&Compat_gSettings);
  if (!Compat_SettingsPath(program, &r.settingspath)) {
    fail(t, &r, "The program's own path is unknown, so no rendering driver is loaded.");
    return r;
  }
  CompatSettings& s = Compat_gSettings;
  Compat_ParseSettings(plat::profile_load(hostpath(r.settingspath).c_str()), &s);
  // Has to come before the driver path is built, since BraxelDriver becomes part of it.
  Compat_CheckSettings(&s, t.warn);

  // An empty Language leaves slot 0 as Compat_InjectPatch filled it.
  if (t.pathtable && s.Language[0]) t.pathtable[0] = Compat_LanguageFolder(s.Language);
  if (t.displayflags) *t.displayflags = Compat_DisplayFlags(s.WindowedMode);
  if (s.NoErrorReporting && t.seterrormode) {
    // The mode can be read only by setting one, so 0 is set briefly to get the old value; the new
    // bits are then added to it and whatever was set before is kept.
    uint32_t mode = t.seterrormode(0);
    t.seterrormode(mode | plat::kErrFailCriticalErrors | plat::kErrNoGpFaultErrorBox | plat::kErrNoOpenFileErrorBox);
  }
  if (s.SingleProcAffinity && t.setaffinity) t.setaffinity();

  // The driver folder and its settings. The [ENV] values are set before
  // the driver loads, since a driver may read them when it is loaded.
  r.driverfolder = Compat_ProgramFolder(program) + "drivers/" + s.BraxelDriver + "/";
  std::string ini = plat::profile_load(hostpath(r.driverfolder + Compat_kDriverIni).c_str());
  CompatDriverIni d{};
  Compat_ParseDriverIni(ini, &d);
  if (!Compat_IsPlainName(d.file)) {
    // Without the folder's settings file the failed load says enough.
    if (t.warn && !ini.empty())
      t.warn(("Settings: " + r.driverfolder + Compat_kDriverIni + " gives File=" + d.file +
              ", which names no file in the driver folder.\n")
                 .c_str());
    // The path given to the load then stops at the driver folder, and the start ends as an
    // ordinary binding failure.
    d.file[0] = 0;
  }
  // Copies the whole array, terminator included, so d.file must be at least as large as
  // DriverFile.
  std::memcpy(s.DriverFile, d.file, sizeof s.DriverFile);
  s.DriverType = d.type;
  if (t.setenv) Compat_ApplyDriverEnv(ini, t.setenv);

  r.driverpath = r.driverfolder + s.DriverFile;
  CompatBindResult b = Patch_LoadDriver(hostpath(r.driverpath).c_str(), t.row1);
  r.bind = b.status;
  if (b.status == Compat_kNoLibrary) {
    fail(t, &r, "The rendering driver could not be loaded:\n" + r.driverpath);
  } else if (b.status == Compat_kMissingExport) {
    fail(t, &r, "The rendering driver " + r.driverpath + " lacks the operation " + b.missing + ".");
  } else {
    if (t.glide)
      *t.glide = GlideExtensions{Patch_GrAlphaBlendFunction, Patch_GrChromakeyMode, Patch_GrChromakeyValue,
                                 Patch_GrFogColorValue,      Patch_GuFogGenerateExp, Patch_GrFogTable,
                                 Patch_GrFogMode,            Patch_GrTexClampMode};
    if (t.hooks) {
      CompatHooks& h = *t.hooks;
      h.driverbound = 1;
      h.draw2dquad = Patch_Draw2DQuad;
      h.cliprearpanel = Patch_ClipRearPanel;
      // This and the two fixed-w draws depend on the settings just read; each is written as null
      // when it does not apply, so no earlier value survives a second run.
      h.drawquadmeshasquads = s.DriverType == Compat_kDriverD3D ? Patch_DrawQuadMeshAsQuads : nullptr;
      h.drawtrifixedw = s.ClassicTextures ? Patch_DrawTriFixedW : nullptr;
      h.drawquadfixedw = s.ClassicTextures ? Patch_DrawQuadFixedW : nullptr;
      h.paletteentryto1555 = Patch_PaletteEntryTo1555;
      h.texturesize = Patch_TextureSize;
    }
    sethooks(t);
  }
  return r;
}

int32_t Compat_InjectPatch(int32_t* done, const char* program, const CompatTarget& t, CompatStartResult* result) {
  // The flag is set before the work starts, so a call that arrives while the driver is loading
  // returns at once.
  if (!done || *done) return 1;
  *done = 1;
  // Must come before the settings step, which puts the chosen language over slot 0.
  if (t.pathtable)
    for (int i = 0; i < PathTable_kSlots; i++) t.pathtable[i] = Compat_kPathTable[i];
  if (t.hooks) t.hooks->title = Compat_kTitle;
  CompatStartResult r = Patch_ReadSettings(program, t);
  if (result) *result = r;
  return 1;
}
