// A race drawn as the program draws it: korval headless on the demo tree
// through the shipped driver on Mesa, at 640x480 and at 1280x960. The
// counters are the program's own frame figures: processor time of the
// drawing thread per frame (the game and the driver), the time per frame in
// all (with the GL library's work), the frames drawn a second and the
// frames a second the drawing alone would allow. The processor time splits
// into the GL library's (the calls into it, counted by the program) and
// the game's and the driver's own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/lib/demotree.h"

namespace {

namespace fs = std::filesystem;

struct Install {
  std::string root;
  Install() {
    char tmpl[] = "/tmp/korval_render_XXXXXX";
    if (char* p = mkdtemp(tmpl)) root = p;
    if (root.empty() || !demotree::build(root)) {
      root.clear();
      return;
    }
    std::error_code ec;
    fs::create_directories(root + "/bin/drivers", ec);
    fs::copy_file(KORVAL_EXE, root + "/bin/korval", ec);
    fs::copy_file(KORVAL_MODULE, root + "/bin/korval.p", ec);
    fs::copy(fs::path(KORVAL_EXE).parent_path() / "drivers/d3d7drv", root + "/bin/drivers/d3d7drv", ec);
    if (ec) root.clear();
  }
  ~Install() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

struct Figures {
  long long frames = 0;
  double cpu = 0, all = 0, rate = 0, possible = 0, library = 0;
};

bool race(const Install& in, int resolution, Figures* out) {
  const std::string ini = "[KORVAL]\nBraxelDriver=d3d7drv\nWindowedMode=1\nResolution=" + std::to_string(resolution) + "\n";
  if (FILE* f = std::fopen((in.root + "/bin/korval.ini").c_str(), "w")) {
    std::fputs(ini.c_str(), f);
    std::fclose(f);
  }
  fs::create_directories(in.root + "/run");
  const std::string cmd = "cd '" + in.root + "/run' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KORVAL_DATA='" +
                          in.root + "' HOME='" + in.root + "' KORVAL_TICKS=1536 KORVAL_FRAMESTATS=1 '" + in.root +
                          "/bin/korval' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[512];
  bool found = false;
  while (std::fgets(line, sizeof line, p))
    if (std::sscanf(line,
                    "frame stats: %lld frames, %lf us of processor time and %lf us in all each, %lf frames a second "
                    "(%lf possible); of the processor time %lf us in the GL library",
                    &out->frames, &out->cpu, &out->all, &out->rate, &out->possible, &out->library) == 6)
      found = true;
  return pclose(p) == 0 && found;
}

void BM_RaceFrame(benchmark::State& state) {
  static Install in;
  if (in.root.empty()) {
    state.SkipWithError("no install");
    return;
  }
  Figures f;
  for (auto _ : state)
    if (!race(in, int(state.range(0)), &f)) {
      state.SkipWithError("the race did not run");
      return;
    }
  state.counters["frames"] = double(f.frames);
  state.counters["cpu_us_per_frame"] = f.cpu;
  state.counters["gl_cpu_us_per_frame"] = f.library;
  state.counters["own_cpu_us_per_frame"] = f.cpu - f.library;
  state.counters["us_per_frame"] = f.all;
  state.counters["fps"] = f.rate;
  state.counters["fps_possible"] = f.possible;
}
// Resolution 2 is 640x480, 10 is 1280x960.
BENCHMARK(BM_RaceFrame)->Arg(2)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
