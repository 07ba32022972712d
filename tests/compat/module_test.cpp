// The module as the program loads it: korval runs headless on the demo
// data with korval.p beside it, before main reads its settings and binds
// the driver folder they name; the race runs on the driver bound, and
// without one the process ends before the game starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/demofixture.h"
#include "tests/sys/runcommand.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

namespace {

struct RunOutput {
  int status = -1;
  std::string output;
};

// Runs program in dir/run on the data root dir, with the environment words
// env (NAME=value) added. Under the leak checker,
// leaks inside the system's GL libraries, which SDL loads for a window
// that a driver draws into, are theirs and not counted: the slow unwinder
// finds the SDL frame (or our swap call) under their frames, which keep no
// frame pointers; the software rasteriser without a JIT, since the JIT's
// frame registration and the slow unwinder take one lock.
RunOutput runprogram(const ScratchDir& dir, const std::string& program, const std::string& env = "") {
  dir.mkdirs("run");
  std::string suppress = "leak:libSDL2\nleak:plat::gpu::present\n";
  dir.write("lsan.supp", {suppress.begin(), suppress.end()});
  std::string cmd = "cd '" + dir.path("run") + "' && env " + env +
                    " GALLIUM_DRIVER=softpipe ASAN_OPTIONS=fast_unwind_on_malloc=0 LSAN_OPTIONS=suppressions='" +
                    dir.path("lsan.supp") +
                    "' KORVAL_DATA='" + dir.root() + "' XDG_RUNTIME_DIR='" +
                    dir.root() + "' KORVAL_TICKS=64 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout -k 5 120 '" + program +
                    "' 2>&1";
  RunOutput r;
  r.status = runcommand(cmd, &r.output);
  return r;
}

using Module = DemoTreeTest;

TEST_F(Module, TheProgramRunsWithTheModuleAndNoSettingsFile) {
  // The build root holds no korval.ini: the defaults name the driver folder
  // "d3d7drv", where the build puts the Direct3D 8 driver with its
  // braxel.ini; the module binds it without a word and the program runs,
  // its data found under KORVAL_DATA.
  RunOutput r = runprogram(dir, KORVAL_EXE);
  ASSERT_EQ(r.status, 0) << r.output;
  std::string folder = std::filesystem::path(KORVAL_EXE).parent_path().string() + "/drivers/d3d7drv/";
  ASSERT_TRUE(std::filesystem::exists(folder + "braxel.ini"));
  EXPECT_EQ(r.output.find("rendering driver"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Race over"), std::string::npos) << r.output;
}

TEST_F(Module, TheSettingsFileBesideTheProgramIsRead) {
  // A copy of the program and the module in a folder of its own, with a
  // settings file naming another driver folder, which holds no driver: the
  // message names it and the game does not start.
  dir.mkdirs("bin");
  std::filesystem::copy_file(KORVAL_EXE, dir.path("bin/korval"));
  std::filesystem::copy_file(KORVAL_MODULE, dir.path("bin/korval.p"));
  std::string ini = "[KORVAL]\r\nBraxelDriver=elsewhere\r\nWindowedMode=1\r\n";
  dir.write("bin/korval.ini", {ini.begin(), ini.end()});
  RunOutput r = runprogram(dir, dir.path("bin/korval"));
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("The rendering driver could not be loaded:\n" + dir.path("bin/drivers/elsewhere/")),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("d3d7drv"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Race over"), std::string::npos) << r.output;
}

TEST_F(Module, TheDriverItBindsIsTheOneTheGameDrives) {
  // The test driver in a folder of the copy, its log file named in the
  // folder's [ENV]; a windowed display, then a full-screen one, asked for
  // in the settings file.
  dir.mkdirs("bin/Drivers/Fake");
  std::filesystem::copy_file(KORVAL_EXE, dir.path("bin/korval"));
  std::filesystem::copy_file(KORVAL_MODULE, dir.path("bin/korval.p"));
  std::filesystem::copy_file(FAKEDRV_FULL, dir.path("bin/Drivers/Fake/fake.so"));
  std::string braxel = "[BRAXEL]\nFile=FAKE.SO\nType=D3D\n[ENV]\nKORVAL_FAKEDRV_LOGFILE=" + dir.path("driver.log") + "\n";
  dir.write("bin/Drivers/Fake/braxel.ini", {braxel.begin(), braxel.end()});
  for (int windowed : {1, 0}) {
    SCOPED_TRACE(windowed);
    std::string ini = "[KORVAL]\nBraxelDriver=fake\nWindowedMode=" + std::to_string(windowed) + "\n";
    dir.write("bin/korval.ini", {ini.begin(), ini.end()});
    std::filesystem::remove(dir.path("driver.log"));
    RunOutput r = runprogram(dir, dir.path("bin/korval"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("rendering driver"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Race over"), std::string::npos) << r.output;
    std::vector<uint8_t> bytes = dir.read("driver.log");
    std::string log(bytes.begin(), bytes.end());
    // The driver gets the window and the host record, then whether the
    // game runs in a window (the display flags the module set), then the
    // module's mode set (about, init, about, init, the mode switch and the
    // line width); graphics start-up fills the screen window from the
    // front buffer's lock; the front end's drawing starts (textures reset,
    // its tile texture made, both buffers cleared); the chroma-key entry
    // it filled asks the driver's transparency and, with none set, turns
    // it off;
    // shutdown restores the display once.
    const std::string start = "setstate(25,W);setstate(19,H);setstate(18," + std::to_string(windowed) +
                              ");about;init;about;init;setvideomode(1,2,1);setstate(16,1);"
                              "window(1);lockwindow;window(2);lockwindow;treset;talloc(32,32,4,0,0);window(2);clearwindow;window(1);"
                              "clearwindow;window(2);getstate(10);setstate(10,0);clearwindow;";
    const std::string plain =
        std::regex_replace(std::regex_replace(log, std::regex("setstate\\(25,[0-9]+\\)"), "setstate(25,W)"),
                           std::regex("setstate\\(19,[0-9]+\\)"), "setstate(19,H)");
    EXPECT_EQ(plain.rfind(start, 0), 0u) << log;
    EXPECT_NE(log.find("pageflip;"), std::string::npos) << log;
    EXPECT_NE(log.find("restores=1"), std::string::npos) << log;
  }
}

TEST_F(Module, TheModuleFindsTheProgramsWindowServices) {
  // A driver that does not size the window itself, listing 800x600: the
  // module's windowed placement, through the window services the program
  // exports, gives the window the mode's size.
  dir.mkdirs("bin/drivers/fake");
  std::filesystem::copy_file(KORVAL_EXE, dir.path("bin/korval"));
  std::filesystem::copy_file(KORVAL_MODULE, dir.path("bin/korval.p"));
  std::filesystem::copy_file(FAKEDRV_FULL, dir.path("bin/drivers/fake/fake.so"));
  std::string braxel = "[BRAXEL]\nFile=fake.so\nType=D3D\n[ENV]\nKORVAL_FAKEDRV_MODES=1024x768x32,800x600x16\n";
  dir.write("bin/drivers/fake/braxel.ini", {braxel.begin(), braxel.end()});
  std::string ini = "[KORVAL]\nBraxelDriver=fake\nWindowedMode=1\nResolution=3\n";
  dir.write("bin/korval.ini", {ini.begin(), ini.end()});
  RunOutput r = runprogram(dir, dir.path("bin/korval"), "KORVAL_TRACE=1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("[TRACE] video mode 800x600x16 (mode 3) window 800x600\n"), std::string::npos) << r.output;
}

TEST_F(Module, ATruncatedDriverFileIsNamedInTheFailedLoadMessage) {
  // The driver folder names a file cut short: the system loader would fault
  // on it before main; the module refuses it, says which file and ends the
  // process.
  dir.mkdirs("bin/drivers/cut");
  std::filesystem::copy_file(KORVAL_EXE, dir.path("bin/korval"));
  std::filesystem::copy_file(KORVAL_MODULE, dir.path("bin/korval.p"));
  std::filesystem::copy_file(FAKEDRV_FULL, dir.path("bin/drivers/cut/cut.so"));
  std::filesystem::resize_file(dir.path("bin/drivers/cut/cut.so"), std::filesystem::file_size(FAKEDRV_FULL) / 3);
  std::string ini = "[KORVAL]\nBraxelDriver=cut\n";
  dir.write("bin/korval.ini", {ini.begin(), ini.end()});
  std::string braxel = "[BRAXEL]\nFile=cut.so\nType=D3D\n";
  dir.write("bin/drivers/cut/braxel.ini", {braxel.begin(), braxel.end()});
  RunOutput r = runprogram(dir, dir.path("bin/korval"));
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("The rendering driver could not be loaded:\n" + dir.path("bin/drivers/cut/cut.so")),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Race over"), std::string::npos) << r.output;
}

}  // namespace
