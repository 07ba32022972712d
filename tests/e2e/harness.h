// The end-to-end tests' harness: the program run headless on a data tree,
// installed beside its compatibility module and a rendering driver, and its
// screenshots read back as pixels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "tests/sys/runcommand.h"
#include "tests/sys/scratchdir.h"
#include "tests/sys/tracelines.h"
#include "tools/lib/fileio.h"
#include "tools/lib/pngwriter.h"

struct RunResult {
  // As the shell reports it: 0 only for a normal exit with code 0 (a run
  // that hangs is stopped after three minutes, five under the sanitizers,
  // and fails).
  int status = -1;
  std::string output;
  std::vector<std::string> trace;  // the "[TRACE] " lines without the prefix
};

// Runs the program in dir/run with the data root dir and the trace on.
// The race is cut to a second (the countdown is longer) unless env says
// otherwise (more "NAME=value" words for env).
inline RunResult runkorval(const ScratchDir& dir, const std::string& args = "",
                           const std::string& env = "KORVAL_TICKS=64", const std::string& program = KORVAL_EXE) {
  dir.mkdirs("run");
  // A race drawn through a driver runs on the GL core's JIT rasteriser (the
  // one without a JIT takes most of a second for a frame of the world).
  // Telling the system GL library's own leaks apart needs the leak
  // checker's slow unwinder, which deadlocks with the JIT's frame
  // registration, so under the sanitizers these runs check memory errors
  // and not leaks; the modules' tests check leaks. The SDL drivers come
  // before env, so that env may choose others.
  std::string cmd = "cd '" + dir.path("run") +
                    "' && env GALLIUM_DRIVER=llvmpipe ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=offscreen "
                    "SDL_AUDIODRIVER=dummy " +
                    env + " KORVAL_DATA='" + dir.root() + "' KORVAL_TRACE=1 XDG_RUNTIME_DIR='" + dir.root() +
                    "' timeout -k 5 " + std::to_string(E2E_TIMEOUT) + " '" + program + "' " + args + " 2>&1";
  RunResult r;
  r.status = runcommand(cmd, &r.output);
  r.trace = tracelines(r.output);
  return r;
}

inline int32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// A rendering driver to install: its folder under bin/drivers, its file
// and where the build left it.
struct DriverFile {
  const char* folder;
  const char* file;
  const char* built;
};
// A 640 x 480 16-bit frame in memory.
inline const DriverFile kMemoryDriver = {"mem", "memdrv.so", MEMDRV};
// The driver the program ships with, over GL.
inline const DriverFile kShippedDriver = {"d3d7drv", "d3d8drv.so", DX8DRV};
// The older driver, over DirectDraw surfaces.
inline const DriverFile kD3D5Driver = {"d3d5drv", "d3d5drv.so", D3D5DRV};

// The program in dir/bin beside its compatibility module, bound to the
// driver (the memory driver unless told), with HOME at dir (screenshots go
// to dir/DESKTOP), the input script given and the settings lines given (a
// window unless told). The memory driver leaves what it received in
// dir/driver.log.
inline std::string installwithdriver(const ScratchDir& dir, const std::string& script,
                                     const DriverFile& driver = kMemoryDriver,
                                     const std::string& settings = "WindowedMode=1\n") {
  const std::string folder = std::string("bin/drivers/") + driver.folder;
  dir.mkdirs(folder);
  dir.mkdirs("DESKTOP");
  std::filesystem::copy_file(KORVAL_EXE, dir.path("bin/korval"));
  std::filesystem::copy_file(KORVAL_MODULE, dir.path("bin/korval.p"));
  std::filesystem::copy_file(driver.built, dir.path(folder + "/" + driver.file));
  const std::string ini = std::string("[KORVAL]\nBraxelDriver=") + driver.folder + "\n" + settings;
  dir.write("bin/korval.ini", {ini.begin(), ini.end()});
  std::string upper = driver.file;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string braxel =
      "[BRAXEL]\nFile=" + upper + "\nType=D3D\n[ENV]\nKORVAL_MEMDRV_LOG=" + dir.path("driver.log") + "\n";
  dir.write(folder + "/braxel.ini", {braxel.begin(), braxel.end()});
  dir.write("input.txt", {script.begin(), script.end()});
  return dir.path("bin/korval");
}

inline RunResult runscripted(const ScratchDir& dir, const std::string& script, int32_t ticks,
                             const DriverFile& driver = kMemoryDriver,
                             const std::string& settings = "WindowedMode=1\n", const std::string& extraenv = "") {
  const std::string program = installwithdriver(dir, script, driver, settings);
  return runkorval(dir, "",
                   "KORVAL_TICKS=" + std::to_string(ticks) + " KORVAL_INPUT='" + dir.path("input.txt") +
                       "' HOME='" + dir.root() + "' " + extraenv,
                   program);
}

// The time the standings printed at a race's end give the player
// ("finished M:SS.hh"), or empty.
inline std::string playertime(const std::string& output) {
  const size_t over = output.find("Race over:");
  if (over == std::string::npos) return "";
  const size_t line = output.find(" player ", over);
  if (line == std::string::npos) return "";
  const std::string row = output.substr(line, output.find('\n', line) - line);
  const size_t at = row.find("finished ");
  return at == std::string::npos ? "" : row.substr(at + 9);
}

// Ticks (64 a second) as the standings print them.
inline std::string raceclock(int32_t ticks) {
  const int32_t h = int32_t(int64_t(ticks) * 100 / 64);
  char out[32];
  std::snprintf(out, sizeof out, "%d:%02d.%02d", int(h / 6000), int(h / 100 % 60), int(h % 100));
  return out;
}

// A 640 x 480 screenshot (16 bits 5-5-5 or 32 bits) as 0x00RRGGBB pixels,
// top row first, empty when it is not one; its PNG left in the build tree
// to look at.
inline std::vector<uint32_t> shotpixels(const std::vector<uint8_t>& tga, const char* name) {
  std::vector<uint32_t> rgb;
  if (tga.size() < 18 || le32(tga, 12) != (640 | 480 << 16) || tga[17] != 0x20) return rgb;
  const size_t bytes = tga[16] / 8;
  if ((bytes != 2 && bytes != 4) || tga.size() != 18 + 640 * 480 * bytes) return rgb;
  for (size_t at = 18; at < tga.size(); at += bytes) {
    if (bytes == 4) {
      rgb.push_back(uint32_t(tga[at + 2]) << 16 | tga[at + 1] << 8 | tga[at]);
      continue;
    }
    const uint32_t w = tga[at] | tga[at + 1] << 8;
    const uint32_t r = (w >> 10 & 31) * 255 / 31, g = (w >> 5 & 31) * 255 / 31, b = (w & 31) * 255 / 31;
    rgb.push_back(r << 16 | g << 8 | b);
  }
  std::filesystem::create_directories(E2E_PICTURES);
  writefile((std::string(E2E_PICTURES) + "/" + name + ".png").c_str(), pngfromrgb(640, 480, rgb));
  return rgb;
}

// The player's steering and accelerator as the keys page binds them from
// the scripted pad (device 0): the first stick's two sides (left below its
// centre, right above), the accelerator on the second stick's upper side.
inline void expectpadbound(const FeSettings& settings) {
  struct Bound {
    int32_t control, axis;
    bool up;
  } const kBound[3] = {{FeSettings_kLeft, 0, false}, {FeSettings_kRight, 0, true}, {FeSettings_kGas, 1, true}};
  for (const Bound& b : kBound) {
    const uint32_t word = FeSettings_KeyMap(settings, b.control);
    EXPECT_EQ(word & 0xFF, uint32_t(FeSettings_kBindAxis)) << std::hex << word;
    EXPECT_EQ(word >> 24, uint32_t(b.axis)) << std::hex << word;
    EXPECT_EQ((word >> 8 & 0xFF) > (word >> 16 & 0xFF), b.up) << std::hex << word;
  }
}

// Pixels of two screenshots in a rectangle that differ by more than the
// last bits a fade or a filter leaves (24 in some channel).
inline int32_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int x0, int y0, int x1,
                         int y1) {
  int32_t n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const uint32_t p = a[size_t(y) * 640 + size_t(x)], q = b[size_t(y) * 640 + size_t(x)];
      int worst = 0;
      for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int(p >> s & 255) - int(q >> s & 255)));
      n += worst > 24;
    }
  return n;
}

// Pixels of a screenshot within d of a colour in a rectangle.
inline int32_t countnear(const std::vector<uint32_t>& rgb, uint32_t colour, int x0, int y0, int x1, int y1,
                         int d) {
  int32_t n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const uint32_t p = rgb[size_t(y) * 640 + x];
      int worst = 0;
      for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int(p >> s & 255) - int(colour >> s & 255)));
      n += worst <= d;
    }
  return n;
}
