// The track world on the demonstration track: a precise tracker update as a
// car makes it every tick (following a point round the loop), a coarse one
// that has to search the whole track, opening (checking) the stream, and
// the whole track load.
#include "game/common/bworld.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "game/common/gamesetup.h"
#include "include/compat.h"
#include "lib/sys/mem.h"
#include "tools/lib/trackbuilder.h"

namespace {

// Builds the demonstration track once, writes it to a fresh temporary directory and times the
// tracker, stream and load calls on it. One fixture serves all the benchmarks: its constructor
// sets up memory, the path table and the track number, and its destructor deletes the directory.
// Benchmarks that need a loaded world call load() and finish with BW_FreeTrack(), while the stream
// benchmark reads the built bytes from memory. Both tracker benchmarks take their positions from
// the path made here.
struct Fixture {
  std::string dir, track, temp, data;
  trackbuilder::BuiltTrack built;
  std::vector<FixVec> path;  // two points a slice, lanes changing
  Fixture() {
    char tmpl[] = "/tmp/korval_bench_XXXXXX";
    if (char* p = mkdtemp(tmpl)) dir = p;
    if (!lowmemadr) initmemmanlimit(2000, 16 << 20);
    built = trackbuilder::build(trackbuilder::figureEight(5));
    trackbuilder::OutputFolders o;
    o.track = dir + "/tracks";
    o.data = dir + "/data";
    std::filesystem::create_directories(dir + "/tmp");
    trackbuilder::writeFiles(built, o, nullptr);
    track = "C:" + dir + "\\tracks\\";
    temp = "C:" + dir + "\\tmp\\";
    data = "C:" + dir + "\\data\\";
    // These pointers come from member strings, so they stay valid only while the fixture lives and
    // the strings are unchanged.
    PathTable[7] = track.c_str();
    PathTable[8] = temp.c_str();
    PathTable[9] = data.c_str();
    GameSetup_gData.TRACK = 5;
    // The lane moves on every eight slices and wraps at rowPolygons: slices 0 to 7 use polygon 0,
    // and slice 8 uses 8 / 8 = 1 if the row has more than one.
    for (int32_t s = 0; s < built.sliceCount(); s++)
      for (Fixed along : {kFixOne / 4, 3 * kFixOne / 4})
        path.push_back(built.rowPoint(s, (s / 8) % built.rowPolygons, along, kFixOne / 2));
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  void load() {
    BW_LoadTrackTextures();
    BW_LoadTrack();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_TrackerPreciseUpdate(benchmark::State& state) {
  Fixture& f = fixture();
  f.load();
  BW_ResetWorld();
  TrackTracker t;
  BW_InitTracker(0, &t);
  size_t i = 0;
  for (auto _ : state) {
    BW_UpdateTracker(f.path[i], &t, 1);
    benchmark::DoNotOptimize(t.polygon);
    if (++i == f.path.size()) i = 0;
  }
  BW_FreeTrack();
}
BENCHMARK(BM_TrackerPreciseUpdate);

void BM_TrackerRelocateAcrossTheTrack(benchmark::State& state) {
  Fixture& f = fixture();
  f.load();
  TrackTracker t;
  size_t i = 0;
  for (auto _ : state) {
    // Starting the tracker again on each pass keeps the update from going on from the slice found
    // last time.
    BW_InitTracker(0, &t);
    BW_UpdateTracker(f.path[i], &t, 0);
    benchmark::DoNotOptimize(t.slice);
    // A stride of 611 points skips about 305 slices; with 1000 points the index would run 0, 611,
    // 222.
    i = (i + 611) % f.path.size();
  }
  BW_FreeTrack();
}
BENCHMARK(BM_TrackerRelocateAcrossTheTrack);

void BM_OpenStream(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Stm_OpenMemory(f.built.stream.data(), int32_t(f.built.stream.size()), "Tr05.trk"));
    Stm_CloseTrack();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.built.stream.size()));
}
BENCHMARK(BM_OpenStream);

void BM_LoadTrack(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.load();
    benchmark::DoNotOptimize(BW_TrackLoaded());
    BW_FreeTrack();
  }
}
BENCHMARK(BM_LoadTrack)->Unit(benchmark::kMillisecond);

}  // namespace
