// The whole race, as the program loads and runs it on the demo data tree,
// is a function of its set-up and the players' frames alone: run twice,
// played back from its replay file, and run with the chunk cache starved
// by a render pass, it gives the same state after every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/braxel/raceview.h"
#include "tests/game_braxel/recorddriver.h"
#include "tests/game_common/fullrace.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

namespace {

class FullRace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new ScratchDir;
    ASSERT_TRUE(dir->ok());
    std::string error;
    ASSERT_TRUE(demotree::build(dir->root(), &error)) << error;
    CwdGuard cwd(dir->root());
    live = new fullrace::Result(fullrace::run(options()));
  }
  static void TearDownTestSuite() {
    delete live;
    delete dir;
  }

  // The demo race, shortened to 40 s after the start signal.
  static fullrace::Options options() {
    fullrace::Options o;
    o.root = dir->root();
    o.tickLimit = Standings_kStartTick + 64 * 40;
    return o;
  }

  // a and b agree tick for tick over the first n ticks (the first
  // difference named).
  static void expectSame(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, size_t n) {
    ASSERT_GE(a.size(), n);
    ASSERT_GE(b.size(), n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(a[i], b[i]) << "first difference after tick " << i + 1;
  }

  static ScratchDir* dir;
  static fullrace::Result* live;
};

ScratchDir* FullRace::dir = nullptr;
fullrace::Result* FullRace::live = nullptr;

TEST_F(FullRace, TheDemoRaceRunsWithEveryCarMoving) {
  const fullrace::Result& r = *live;
  int32_t cars = 0;
  for (int32_t i = 0; i < r.numCars; ++i)
    if (!(r.flags[i] & Cars_kSmackable)) ++cars;
  ASSERT_EQ(cars, demotree::kCars);
  EXPECT_EQ(r.ticks, Standings_kStartTick + 64 * 40);
  ASSERT_EQ(r.hashes.size(), size_t(r.ticks));
  // Every racer covered ground after the start: its standing moved on.
  int32_t racing = 0;
  for (int32_t i = 0; i < r.numCars; ++i)
    if (r.flags[i] & Cars_kRacer) ++racing;
  EXPECT_EQ(racing, 1 + demotree::kOpponents);
  EXPECT_NE(r.hashes[Standings_kStartTick], r.hashes.back());
}

TEST_F(FullRace, TheSameRaceTwiceGivesTheSameStateAfterEveryTick) {
  CwdGuard cwd(dir->root());
  const fullrace::Result again = fullrace::run(options());
  ASSERT_EQ(again.ticks, live->ticks);
  expectSame(live->hashes, again.hashes, live->hashes.size());
}

TEST_F(FullRace, TheRecordedReplayPlaysTheSameRaceBack) {
  CwdGuard cwd(dir->root());
  // The replay of the last live run, which was the same race.
  ASSERT_TRUE(dir->exists("replay.rpy"));
  fullrace::Options o = options();
  o.args.clear();  // the set-up comes from the file
  o.playback = true;
  const fullrace::Result played = fullrace::run(o);
  // The stream holds whole seconds: the last part second of the race is
  // not in it, and playback stops where the stream ends.
  ASSERT_GE(played.ticks, live->ticks - 64);
  expectSame(live->hashes, played.hashes, size_t(std::min(played.ticks, live->ticks)));
}

// The program's frames clear the chunk marks and stream the chunks in, and
// the view's chunks fight the trackers' for the slots. A long race with one
// slot left to them gives the same state at every tick as with the whole
// cache, and the usual race the same with three slots or all of them. (A
// tracker outside a cache that stays full is the world's own test.)
TEST_F(FullRace, RenderingWithAnyCacheSizeChangesNothing) {
  CwdGuard cwd(dir->root());
  fullrace::Options unrendered = options();
  unrendered.tickLimit = Standings_kStartTick + 64 * 150;
  unrendered.render = true;
  unrendered.freeSlots = 1;
  const fullrace::Result stuck = fullrace::run(unrendered);
  EXPECT_GT(stuck.renderedFrames, 0);
  fullrace::Options streamed = unrendered;
  streamed.freeSlots = 0;
  const fullrace::Result fresh = fullrace::run(streamed);
  ASSERT_EQ(fresh.ticks, stuck.ticks);
  expectSame(stuck.hashes, fresh.hashes, stuck.hashes.size());
  for (int32_t freeSlots : {0, 3}) {
    SCOPED_TRACE(freeSlots);
    fullrace::Options o = options();
    o.render = true;
    o.freeSlots = freeSlots;
    const fullrace::Result rendered = fullrace::run(o);
    EXPECT_GT(rendered.renderedFrames, 0);
    ASSERT_EQ(rendered.ticks, live->ticks);
    expectSame(live->hashes, rendered.hashes, live->hashes.size());
  }
}

// The render layer reads the race and never writes it: the race with every
// frame drawn through a driver, three frames a tick, and the race with the
// frames after its ticks skipped give the same state after every tick.
TEST_F(FullRace, DrawingFramesChangesNothing) {
  CwdGuard cwd(dir->root());
  fullrace::Options skipped = options();
  skipped.afterTick = [] { Race_SkipRender = 1; };
  int32_t frames = RaceView_gFrames;
  const fullrace::Result quiet = fullrace::run(skipped);
  const int32_t quietFrames = RaceView_gFrames - frames;

  fullrace::Options drawn = options();
  drawn.afterTick = [] {
    fullrace::detail::placeCamera();
    RaceView_RenderFrame(0);
    RaceView_RenderFrame(0);
  };
  recdriver::install();
  frames = RaceView_gFrames;
  const fullrace::Result busy = fullrace::run(drawn);
  const int32_t busyFrames = RaceView_gFrames - frames;
  const size_t clears = recdriver::of(BRAXEL_kClearWindow).size();
  recdriver::uninstall();

  EXPECT_GE(busyFrames, 2 * busy.ticks);
  EXPECT_LT(quietFrames, busyFrames / 4);
  EXPECT_GE(clears, size_t(busyFrames)) << "every frame reached the driver";
  ASSERT_EQ(quiet.ticks, live->ticks);
  ASSERT_EQ(busy.ticks, live->ticks);
  expectSame(live->hashes, quiet.hashes, live->hashes.size());
  expectSame(live->hashes, busy.hashes, live->hashes.size());
}

}  // namespace
