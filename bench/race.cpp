// A whole race as the program runs it, without pictures: the demo track
// with twelve cars (the player, seven computer drivers and four traffic
// cars) and the track's objects, and the same race by car count. The
// counter is simulated race time per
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

// Runs the race of o until the benchmark has its time, and checks that it
// had the racers and traffic cars it was meant to have.
void runRaces(benchmark::State& state, fullrace::Options o, int32_t racers, int32_t traffic) {
  static Tree tree;
  if (tree.root.empty()) {
    state.SkipWithError("no data tree");
    return;
  }
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(tree.root);  // the replay file goes here
  o.root = tree.root;
  o.hash = false;
  // Two minutes of racing after the countdown.
  o.tickLimit = Standings_kStartTick + 64 * 120;
  double simulated = 0, wall = 0;
  for (auto _ : state) {
    const fullrace::Result r = fullrace::run(o);
    simulated += r.ticks / 64.0;
    wall += r.loopSeconds;
    int32_t ran = 0, moved = 0;
    for (int32_t i = 0; i < r.numCars; ++i) {
      if (r.flags[i] & Cars_kRacer) ++ran;
      if (r.flags[i] & Cars_kTraffic) ++moved;
    }
    if (ran != racers || moved != traffic) {
      state.SkipWithError("the race is not the one described");
      break;
    }
  }
  std::filesystem::current_path(cwd);
  state.counters["cars"] = racers + traffic;
  state.counters["realtime_x"] = wall > 0 ? simulated / wall : 0;
}

// The player, seven computer drivers and four traffic cars.
void BM_TwelveCarRace(benchmark::State& state) {
  fullrace::Options o;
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
  runRaces(state, o, 8, 4);
}
BENCHMARK(BM_TwelveCarRace)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The cost by car count: the player and range(0) - 1 computer drivers of
// the demo's kinds, then range(1) traffic cars.
void BM_RaceByCars(benchmark::State& state) {
  const int32_t racers = int32_t(state.range(0)), traffic = int32_t(state.range(1));
  const int32_t n = racers + traffic;
  fullrace::Options o;
  o.args = {"NUMCARS=" + std::to_string(n), "NUMOPPONENTRACECARS=" + std::to_string(racers - 1), "NUMLAPS=3"};
  static const char* const kTypes[] = {"GameSetup_kCar01", "GameSetup_kCar04", "GameSetup_kCar07", "GameSetup_kCar10"};
  std::string lineup = "LINEUP=";
  for (int32_t i = 0; i < n; ++i) {
    const std::string car = "CAR[" + std::to_string(i) + "]";
    if (i >= 1 && i < racers) {
      o.args.push_back(car + ".carClass=GameSetup_kAI");
      o.args.push_back(car + ".Transmission=GameSetup_kAutoTrans");
      if (i > demotree::kOpponents) o.args.push_back(car + ".carType=" + kTypes[i % 4]);
    } else if (i >= racers) {
      o.args.push_back(car + ".carClass=GameSetup_kTraffic");
      o.args.push_back(car + ".carType=" + std::to_string(demotree::kTrafficType));
    }
    lineup += (i ? "," : "") + std::to_string(i);
  }
  o.args.push_back(lineup);
  runRaces(state, o, racers, traffic);
}
BENCHMARK(BM_RaceByCars)
    ->Args({2, 0})
    ->Args({4, 2})
    ->Args({6, 3})
    ->Args({8, 4})
    ->Args({12, 4})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
