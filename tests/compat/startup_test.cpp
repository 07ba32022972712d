// The module's start on a program folder of the test's own: the settings
// file beside the program, the driver folder it names, what the module then
// writes into the game and what it leaves alone.
#include "compat/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compat/display.h"
#include "compat/driverload.h"
#include "compat/settings.h"
#include "compat/shims.h"
#include "compat/video.h"
#include "platform/module.h"
#include "tests/compat/driverfixture.h"
#include "tests/sys/scratchdir.h"

namespace {

using fixture::DriverView;
using fixture::SentinelRow;

// What the module asked of the system, kept by the recorders below, which the fixture puts in the
// CompatTarget that the module works on. It is global because those are free functions with no
// fixture to reach, so SetUp must clear it before each test.
struct Calls {
  std::vector<uint32_t> errormodes;  // every mode set
  uint32_t errormode = 0x4;          // a bit already set before the module
  int affinity = 0;
  std::vector<std::string> reports;
  std::vector<std::string> warnings;
  std::vector<std::pair<int, size_t>> exits;  // code, reports made before it
  std::vector<std::pair<std::string, std::string>> env;
} gCalls;

// Returns the mode it replaces, as SetErrorMode does on Windows, because the module learns the
// current mode from that result.
uint32_t seterrormode(uint32_t mode) {
  gCalls.errormodes.push_back(mode);
  uint32_t old = gCalls.errormode;
  gCalls.errormode = mode;
  return old;
}
bool setaffinity() { return ++gCalls.affinity, true; }
void report(const char* text) { gCalls.reports.push_back(text); }
void warn(const char* text) { gCalls.warnings.push_back(text); }
// Returns instead of ending the process, so the tests can look at the state after a failed start.
void exitprocess(int code) { gCalls.exits.push_back({code, gCalls.reports.size()}); }
// The variable is really set as well, since the driver reads the environment when it loads; a test
// that uses this must unset it afterwards.
void setenvironment(const char* name, const char* value) {
  gCalls.env.push_back({name, value});
  plat::env_set(name, value);
}

// The game's globals as the module sees them, with sentinel contents.
class Start : public ::testing::Test {
 protected:
  // The path slots, the display flags and the hook records start from known values, so one the
  // module left alone can be told from one it wrote.
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    gCalls = Calls{};
    for (int i = 0; i < PathTable_kSlots; i++) pathtable[i] = "sentinel";
    target.row1 = row.slots;
    target.pathtable = pathtable;
    target.displayflags = &flags;
    target.glide = &glide;
    target.hooks = &hooks;
    target.seterrormode = seterrormode;
    target.setaffinity = setaffinity;
    target.setenv = setenvironment;
    target.report = report;
    target.warn = warn;
    target.exitprocess = exitprocess;
  }
  // The module keeps the hook record it was given; this one goes with the test.
  void TearDown() override { Compat_gGameHooks = nullptr; }
  void text(const std::string& rel, const std::string& body) { dir.write(rel, {body.begin(), body.end()}); }
  // copy_file makes no folders, so they come first, and without an overwrite option it throws if
  // the target exists: copy a driver to a given path once in a test.
  void driver(const std::string& rel, const char* built) {
    dir.mkdirs(std::filesystem::path(rel).parent_path().string());
    std::filesystem::copy_file(built, dir.path(rel));
  }
  // No such program is written; its path alone is used, to find the folder and the settings file.
  std::string program() const { return dir.path("korval"); }

  ScratchDir dir;
  SentinelRow row;
  const char* pathtable[PathTable_kSlots];
  uint32_t flags = 0x45;
  GlideExtensions glide{};
  CompatHooks hooks{};
  CompatTarget target{};
};

// The default driver name leads to a folder that is not there, so the start runs on to the bind
// and fails at it. The settings, the language folder and the hooks' settings pointer are in place
// by then, while the chroma key and video mode hooks stay null.
TEST_F(Start, NoSettingsFileMeansDefaultsAndNoDriver) {
  CompatStartResult r = Patch_ReadSettings(program().c_str(), target);
  EXPECT_EQ(r.settingspath, dir.path("korval.ini"));
  EXPECT_EQ(r.driverfolder, dir.path("drivers/d3d7drv/"));
  EXPECT_EQ(r.driverpath, dir.path("drivers/d3d7drv/"));  // no braxel.ini: no file name
  EXPECT_EQ(r.bind, Compat_kNoLibrary);
  ASSERT_EQ(gCalls.reports.size(), 1u);
  EXPECT_NE(gCalls.reports[0].find(dir.path("drivers/d3d7drv/")), std::string::npos) << gCalls.reports[0];

  const CompatSettings& s = Compat_gSettings;
  EXPECT_STREQ(s.Language, "English");
  EXPECT_EQ(s.Resolution, 2);
  EXPECT_STREQ(s.BraxelDriver, "d3d7drv");
  EXPECT_EQ(s.Fog, 1);
  EXPECT_EQ(s.Shading, 1);
  EXPECT_EQ(s.Filtering, 1);
  EXPECT_EQ(s.NoMovies, 0);
  EXPECT_EQ(s.DriverType, 0);
  EXPECT_STREQ(pathtable[0], "english");
  EXPECT_STREQ(pathtable[2], "sentinel");  // the settings step writes only the language
  EXPECT_EQ(flags, 0x45u);                 // full screen
  EXPECT_TRUE(gCalls.errormodes.empty());
  EXPECT_EQ(gCalls.affinity, 0);
  EXPECT_TRUE(row.untouched());
  EXPECT_EQ(glide.chromakeymode, nullptr);
  EXPECT_EQ(hooks.settings, &Compat_gSettings);
  EXPECT_EQ(hooks.driverbound, 0);
  EXPECT_EQ(hooks.setvideomode, nullptr);
  // The failure is reported, then the process ends.
  EXPECT_EQ(gCalls.exits, (std::vector<std::pair<int, size_t>>{{Compat_kBindFailedExit, 1}}));
}

TEST_F(Start, SettingsAndDriverFolderAreApplied) {
  // Unset first, so the value the driver sees at load can only come from the [ENV] section.
  plat::env_unset("KORVAL_FAKEDRV_ONLOAD");
  text("korval.ini",
       "[KORVAL]\nLanguage=gErMaN\nWindowedMode=1\nNoErrorReporting=1\nSingleProcAffinity=1\n"
       "BraxelDriver=Fake\nNoMovies=1\n");
  text("drivers/fake/braxel.ini",
       "[BRAXEL]\nFile=FakeDrv.so\nType=voodoo\n"
       "[ENV]\nKORVAL_FAKEDRV_ONLOAD=set before the load\nKORVAL_TEST_TWICE=first\nKORVAL_TEST_EMPTY=\n"
       "KORVAL_TEST_TWICE=second\n");
  // The file on disk is in lower case and the settings say Fake and FakeDrv.so. It is found all
  // the same, and the path in the result keeps the spelling of the settings.
  driver("drivers/fake/fakedrv.so", FAKEDRV_FULL);
  // A program with an extension reads the settings file of its own name.
  CompatStartResult r = Patch_ReadSettings(dir.path("korval.exe").c_str(), target);
  EXPECT_EQ(r.bind, Compat_kBound) << r.message;
  EXPECT_TRUE(gCalls.reports.empty());
  EXPECT_TRUE(gCalls.warnings.empty());
  EXPECT_TRUE(gCalls.exits.empty());
  EXPECT_EQ(r.driverpath, dir.path("drivers/Fake/FakeDrv.so"));

  EXPECT_STREQ(pathtable[0], "german");
  EXPECT_EQ(flags, 0x44u);
  // The error mode is read, then set with the three bits added to those
  // already set.
  std::vector<uint32_t> modes = {0x0, 0x4 | 0x1 | 0x2 | 0x8000};
  // Setting 0 returns the old 0x4, and the second call therefore sets 0x8007.
  EXPECT_EQ(gCalls.errormodes, modes);
  EXPECT_EQ(gCalls.affinity, 1);
  EXPECT_EQ(Compat_gSettings.NoMovies, 1);
  EXPECT_EQ(Compat_gSettings.DriverType, Compat_kDriverVoodoo);
  EXPECT_STREQ(Compat_gSettings.DriverFile, "FakeDrv.so");

  std::vector<std::pair<std::string, std::string>> env = {{"KORVAL_FAKEDRV_ONLOAD", "set before the load"},
                                                          {"KORVAL_TEST_TWICE", "first"},
                                                          {"KORVAL_TEST_EMPTY", ""},
                                                          {"KORVAL_TEST_TWICE", "second"}};
  // The lines are applied in the order of the file, and a repeated name is set twice, so the
  // second value is what stays. An empty value sets an empty variable rather than removing it.
  EXPECT_EQ(gCalls.env, env);
  ASSERT_NE(plat::env_get("KORVAL_TEST_TWICE"), nullptr);
  EXPECT_STREQ(plat::env_get("KORVAL_TEST_TWICE"), "second");
  ASSERT_NE(plat::env_get("KORVAL_TEST_EMPTY"), nullptr);
  EXPECT_STREQ(plat::env_get("KORVAL_TEST_EMPTY"), "");

  // Opens the same library file again. envatload gives the value the driver saw while loading,
  // which shows that the environment was set first.
  DriverView drv(dir.path("drivers/fake/fakedrv.so"));
  ASSERT_NE(drv.module, nullptr);
  EXPECT_EQ(drv.envatload(), "set before the load");
  EXPECT_EQ(row.slots[BRAXEL_kAbout], drv.exported("BRAXEL_about"));
  EXPECT_EQ(row.slots[BRAXEL_kPageFlip], drv.exported("BRAXEL_pageflip"));
  // There are three kinds of slot: about and pageflip go straight to the driver, setstate goes to
  // the shim, and idle and writerect keep what the game had.
  EXPECT_EQ(row.slots[BRAXEL_kSetState], reinterpret_cast<BraxelOp>(Patch_SetState));
  EXPECT_EQ(row.slots[BRAXEL_kIdle], row.original(BRAXEL_kIdle));
  EXPECT_EQ(row.slots[BRAXEL_kWriteRect], row.original(BRAXEL_kWriteRect));
  EXPECT_EQ(glide.chromakeymode, Patch_GrChromakeyMode);
  EXPECT_EQ(hooks.driverbound, 1);
  EXPECT_EQ(hooks.settings, &Compat_gSettings);
  // The display hooks; the panel frame waits for the mode set.
  EXPECT_EQ(hooks.setvideomode, Patch_SetVideoMode);
  EXPECT_EQ(hooks.windowcreated, Patch_WindowCreatedHook);
  EXPECT_EQ(hooks.display, &Compat_gDisplay);
  EXPECT_EQ(hooks.scaleviewrect, Patch_ScaleViewRect);
  EXPECT_EQ(hooks.viewtable, Patch_ViewTable);
  EXPECT_EQ(hooks.fieldofview, Patch_FieldOfView);
  EXPECT_EQ(hooks.panelframe, nullptr);
  // Clears the module's video targets, so none is left for a later test once this fixture is gone.
  Compat_SetVideoTargets(nullptr, nullptr);
  for (const char* n : {"KORVAL_FAKEDRV_ONLOAD", "KORVAL_TEST_TWICE", "KORVAL_TEST_EMPTY"}) plat::env_unset(n);
}

// The library lacks one export, and the bind is refused as a whole: no slot is written, not even
// for the exports that are there. The message must name both the export and the file.
TEST_F(Start, ADriverLackingAnExportIsReportedAndNotBound) {
  text("korval.ini", "[KORVAL]\nBraxelDriver=broken\n");
  text("drivers/broken/braxel.ini", "[BRAXEL]\nFile=drv.so\nType=D3D\n");
  driver("drivers/broken/drv.so", FAKEDRV_NODRAWQUAD);
  CompatStartResult r = Patch_ReadSettings(program().c_str(), target);
  EXPECT_EQ(r.bind, Compat_kMissingExport);
  ASSERT_EQ(gCalls.reports.size(), 1u);
  EXPECT_NE(gCalls.reports[0].find("BRAXEL_drawquad"), std::string::npos) << gCalls.reports[0];
  EXPECT_NE(gCalls.reports[0].find(dir.path("drivers/broken/drv.so")), std::string::npos) << gCalls.reports[0];
  EXPECT_TRUE(row.untouched());
  EXPECT_EQ(glide.chromakeymode, nullptr);
  EXPECT_EQ(hooks.driverbound, 0);
  EXPECT_EQ(Compat_gSettings.DriverType, Compat_kDriverD3D);  // the folder's settings were still read
  EXPECT_EQ(gCalls.exits.size(), 1u);
}

// Resolution is accepted at 28; 29, or a number too large for 32 bits, falls back to 2. A driver
// name that is not plain falls back to d3d7drv, whose folder is not made here, so the bind finds
// no library. A bad File has no such fallback: the folder stays as given and the bind fails.
TEST_F(Start, BadSettingsTakeTheirDefaultsWithAMessageNamingTheKey) {
  struct Case {
    const char* settings;
    const char* file;  // the driver folder's File
    const char* key;   // named in the one message; null: none
    int32_t resolution;
    const char* folder;
    int32_t bind;
  } const cases[] = {
      {"Resolution=28\nBraxelDriver=fake\n", "drv.so", nullptr, 28, "fake", Compat_kBound},
      {"Resolution=29\nBraxelDriver=fake\n", "drv.so", "Resolution", 2, "fake", Compat_kBound},
      {"Resolution=99999999999\nBraxelDriver=fake\n", "drv.so", "Resolution", 2, "fake", Compat_kBound},
      {"BraxelDriver=../fake\n", "drv.so", "BraxelDriver", 2, "d3d7drv", Compat_kNoLibrary},
      {"BraxelDriver=x/../fake\n", "drv.so", "BraxelDriver", 2, "d3d7drv", Compat_kNoLibrary},
      {"BraxelDriver=\\fake\n", "drv.so", "BraxelDriver", 2, "d3d7drv", Compat_kNoLibrary},
      {"BraxelDriver=C:fake\n", "drv.so", "BraxelDriver", 2, "d3d7drv", Compat_kNoLibrary},
      {"BraxelDriver=\n", "drv.so", "BraxelDriver", 2, "d3d7drv", Compat_kNoLibrary},
      {"BraxelDriver=fake\n", "../fake/drv.so", "File", 2, "fake", Compat_kNoLibrary},
      {"BraxelDriver=fake\n", "/drv.so", "File", 2, "fake", Compat_kNoLibrary},
      {"BraxelDriver=fake\n", "", "File", 2, "fake", Compat_kNoLibrary},
  };
  // Copied once, outside the loop, because a second copy to the same path would throw.
  driver("drivers/fake/drv.so", FAKEDRV_FULL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings + std::string(" File=") + c.file);
    gCalls = Calls{};
    text("korval.ini", std::string("[KORVAL]\n") + c.settings);
    text("drivers/fake/braxel.ini", std::string("[BRAXEL]\nFile=") + c.file + "\nType=D3D\n");
    CompatStartResult r = Patch_ReadSettings(program().c_str(), target);
    EXPECT_EQ(Compat_gSettings.Resolution, c.resolution);
    EXPECT_STREQ(Compat_gSettings.BraxelDriver, c.folder);
    EXPECT_EQ(r.driverfolder, dir.path(std::string("drivers/") + c.folder + "/"));
    EXPECT_EQ(r.bind, c.bind);
    if (!c.key) {
      EXPECT_TRUE(gCalls.warnings.empty());
    } else {
      ASSERT_EQ(gCalls.warnings.size(), 1u);
      EXPECT_NE(gCalls.warnings[0].find(std::string(c.key) + "="), std::string::npos) << gCalls.warnings[0];
    }
    Compat_SetVideoTargets(nullptr, nullptr);
  }
}

// Here the driver folder and its settings exist and only the library does not. The report gives
// the full path, from which the user can see what was looked for.
TEST_F(Start, AMissingDriverFileIsReported) {
  text("korval.ini", "[KORVAL]\nBraxelDriver=gone\n");
  text("drivers/gone/braxel.ini", "[BRAXEL]\nFile=absent.so\n");
  CompatStartResult r = Patch_ReadSettings(program().c_str(), target);
  EXPECT_EQ(r.bind, Compat_kNoLibrary);
  ASSERT_EQ(gCalls.reports.size(), 1u);
  EXPECT_NE(gCalls.reports[0].find(dir.path("drivers/gone/absent.so")), std::string::npos);
  EXPECT_TRUE(row.untouched());
}

TEST_F(Start, NoProgramPathReadsNothingAndBindsNothing) {
  text("korval.ini", "[KORVAL]\nWindowedMode=1\n");
  // Without a program path there is no folder to look in, so the korval.ini written above is not
  // read: WindowedMode=1 leaves the flags at 0x45 and even the language slot is not touched. The
  // result of -1 differs from the bind codes a failed load gives, and the settings read as the
  // defaults.
  CompatStartResult r = Patch_ReadSettings(nullptr, target);
  EXPECT_EQ(r.bind, -1);
  EXPECT_EQ(gCalls.reports.size(), 1u);
  EXPECT_EQ(flags, 0x45u);
  EXPECT_STREQ(pathtable[0], "sentinel");
  EXPECT_TRUE(row.untouched());
  EXPECT_STREQ(Compat_gSettings.Language, "English");
}

// The done flag makes the second call do nothing, though it still returns 1. The first returns 1
// as well, even though no driver is set up for it to bind.
TEST_F(Start, InjectPatchRunsOnce) {
  text("korval.ini", "[KORVAL]\nLanguage=French\nWindowedMode=1\n");
  int32_t done = 0;
  CompatStartResult r;
  EXPECT_EQ(Compat_InjectPatch(&done, program().c_str(), target, &r), 1);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(r.settingspath, dir.path("korval.ini"));
  EXPECT_STREQ(pathtable[0], "french");
  // Slot 0 is left out because the language folder from the settings replaces the table's entry.
  for (int i = 1; i < PathTable_kSlots; i++) EXPECT_STREQ(pathtable[i], Compat_kPathTable[i]) << i;
  EXPECT_STREQ(hooks.title, Compat_kTitle);
  EXPECT_EQ(flags, 0x44u);

  // A second call changes nothing and reports nothing.
  for (int i = 0; i < PathTable_kSlots; i++) pathtable[i] = "sentinel";
  flags = 0x45;
  hooks.title = nullptr;
  gCalls.reports.clear();
  EXPECT_EQ(Compat_InjectPatch(&done, program().c_str(), target, &r), 1);
  EXPECT_STREQ(pathtable[0], "sentinel");
  EXPECT_EQ(flags, 0x45u);
  EXPECT_EQ(hooks.title, nullptr);
  EXPECT_TRUE(gCalls.reports.empty());
}

// Type=D3D gets the quad mesh hook, and OPENGL with ClassicTextures=1 gets the two fixed-depth
// hooks; VOODOO with ClassicTextures=0 gets neither. The card table is the same for the three.
TEST_F(Start, BindingFillsTheCardTableAndTheDrawHooks) {
  driver("drivers/fake/fakedrv.so", FAKEDRV_FULL);
  struct Case {
    const char* type;
    int32_t classic;
    bool meshasquads, fixedw;
  };
  const Case cases[] = {{"D3D", 0, true, false}, {"OPENGL", 1, false, true}, {"VOODOO", 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    text("korval.ini", "[KORVAL]\nBraxelDriver=fake\nClassicTextures=" + std::to_string(c.classic) + "\n");
    text("drivers/fake/braxel.ini", std::string("[BRAXEL]\nFile=fakedrv.so\nType=") + c.type + "\n");
    // Emptied for each case, so a hook left from the case before is not taken for one set now.
    glide = GlideExtensions{};
    hooks = CompatHooks{};
    ASSERT_EQ(Patch_ReadSettings(program().c_str(), target).bind, Compat_kBound);
    // The renderer's order.
    EXPECT_EQ(glide.alphablendfunction, Patch_GrAlphaBlendFunction);
    EXPECT_EQ(glide.chromakeymode, Patch_GrChromakeyMode);
    EXPECT_EQ(glide.chromakeyvalue, Patch_GrChromakeyValue);
    EXPECT_EQ(glide.fogcolorvalue, Patch_GrFogColorValue);
    EXPECT_EQ(glide.foggenerateexp, Patch_GuFogGenerateExp);
    EXPECT_EQ(glide.fogtable, Patch_GrFogTable);
    EXPECT_EQ(glide.fogmode, Patch_GrFogMode);
    EXPECT_EQ(glide.texclampmode, Patch_GrTexClampMode);
    EXPECT_EQ(hooks.draw2dquad, Patch_Draw2DQuad);
    EXPECT_EQ(hooks.cliprearpanel, Patch_ClipRearPanel);
    EXPECT_EQ(hooks.paletteentryto1555, Patch_PaletteEntryTo1555);
    EXPECT_EQ(hooks.texturesize, Patch_TextureSize);
    EXPECT_EQ(hooks.drawquadmeshasquads, c.meshasquads ? Patch_DrawQuadMeshAsQuads : nullptr);
    EXPECT_EQ(hooks.drawtrifixedw, c.fixedw ? Patch_DrawTriFixedW : nullptr);
    EXPECT_EQ(hooks.drawquadfixedw, c.fixedw ? Patch_DrawQuadFixedW : nullptr);
    // The sky's fixed depth reads the track number the game writes here.
    EXPECT_EQ(Compat_gGameHooks, &hooks);
  }
}

TEST_F(Start, TheProgramPathIsTheProcessImage) {
  char path[4096];
  int32_t n = plat::module_program_path(path, sizeof path);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::filesystem::path(path).filename(), "test_compat");
  char small[4];
  // A buffer that is too small gives 0 and an empty string, not a path cut short, which would lead
  // to the wrong folder.
  EXPECT_EQ(plat::module_program_path(small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

}  // namespace
