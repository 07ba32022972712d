// A whole race as the program runs it, without pictures: the demo track
// with twelve cars (the player, seven computer drivers and four traffic
// cars) and the track's objects. The counter is simulated race time per
// second of wall time, for the race loop alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/game_common/fullrace.h"
#include "tools/lib/demotree.h"

namespace {

struct Tree {
  std::string root;
  Tree() {
    char tmpl[] = "/tmp/korval_bench_XXXXXX";
    if (char* p = mkdtemp(tmpl)) root = p;
    if (!root.empty() && !demotree::build(root)) root.clear();
  }
  ~Tree() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

void BM_TwelveCarRace(benchmark::State& state) {
  static Tree tree;
  if (tree.root.empty()) {
    state.SkipWithError("no data tree");
    return;
  }
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(tree.root);  // the replay file goes here
  fullrace::Options o;
  o.root = tree.root;
  o.hash = false;
  // Two minutes of racing after the countdown.
  o.tickLimit = Standings_kStartTick + 64 * 120;
  o.args = {"NUMCARS=12",
            "NUMOPPONENTRACECARS=7",
            "NUMLAPS=3",
            "CAR[4 to 7].carClass=GameSetup_kAI",
            "CAR[4 to 7].Transmission=GameSetup_kAutoTrans",
            "CAR[4].carType=GameSetup_kCar01",
            "CAR[5].carType=GameSetup_kCar04",
            "CAR[6].carType=GameSetup_kCar07",
            "CAR[7].carType=GameSetup_kCar10",
            "CAR[8 to 11].carType=" + std::to_string(demotree::kTrafficType),
            "CAR[8 to 11].carClass=GameSetup_kTraffic",
            "LINEUP=7,0,1,2,3,4,5,6,8,9,10,11"};
  double simulated = 0, wall = 0;
  int32_t cars = 0;
  for (auto _ : state) {
    const fullrace::Result r = fullrace::run(o);
    simulated += r.ticks / 64.0;
    wall += r.loopSeconds;
    cars = 0;
    int32_t racers = 0, traffic = 0;
    for (int32_t i = 0; i < r.numCars; ++i) {
      if (r.flags[i] & Cars_kRacer) ++racers;
      if (r.flags[i] & Cars_kTraffic) ++traffic;
    }
    cars = racers + traffic;
    if (racers != 8 || traffic != 4) {
      state.SkipWithError("the race is not the one described");
      break;
    }
  }
  std::filesystem::current_path(cwd);
  state.counters["cars"] = cars;
  state.counters["realtime_x"] = wall > 0 ? simulated / wall : 0;
}
BENCHMARK(BM_TwelveCarRace)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
