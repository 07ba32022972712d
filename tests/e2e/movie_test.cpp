// The program with the front end's data plays the intro movie before its
// title, and a key skips it. (These runs have no sound driver: the movie
// plays silent at 15 frames a second; the sound track is heard in the
// player's own tests on the capture driver.)
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "tests/e2e/demofixture.h"
#include "tests/e2e/harness.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demomovies.h"
#include "tools/lib/demotree.h"

namespace {

// The run's "Movie titleav.dct: N frames, D dropped, with sound|silent,
// result R" line, read; frames -1 when there is none.
struct Played {
  std::string line;
  int frames = -1, dropped = -1, result = -1;
};
Played intro(const std::vector<std::string>& trace) {
  Played p;
  for (const std::string& t : trace)
    if (t.rfind("Movie titleav.dct:", 0) == 0) p.line = t;
  char sound[16] = {};
  if (std::sscanf(p.line.c_str(), "Movie titleav.dct: %d frames, %d dropped, %15[a-z ], result %d", &p.frames,
                  &p.dropped, sound, &p.result) != 4)
    p.frames = -1;
  return p;
}

int index(const std::vector<std::string>& trace, const std::string& s) {
  for (size_t i = 0; i < trace.size(); i++)
    if (trace[i].rfind(s, 0) == 0) return int(i);
  return -1;
}

// A key's down, the text it gives (if any) and its up.
std::string key(const std::string& when, int scan, int ms, const char* text = nullptr) {
  std::string s = when + std::to_string(ms) + " key " + std::to_string(scan) + " down\n";
  if (text) s += when + std::to_string(ms) + " text " + text + "\n";
  return s + when + std::to_string(ms + 60) + " key " + std::to_string(scan) + " up\n";
}

// After the title: out of it, the quit question, yes.
std::string quit() { return key("title+", 0x1C, 1500) + key("title+", 0x01, 4000) + key("title+", 0x15, 5000, "y"); }

class Movies : public DemoTreeTest {
 protected:
  void SetUp() override {
    DemoTreeTest::SetUp();
    std::string error;
    ASSERT_TRUE(demotree::buildFrontEnd(dir.root(), &error)) << error;
  }
};

TEST_F(Movies, TheIntroPlaysThroughBeforeTheTitle) {
  RunResult r = runscripted(dir, quit(), 64);
  ASSERT_EQ(r.status, 0) << r.output;
  const Played p = intro(r.trace);
  ASSERT_GE(p.frames, 0) << r.output;
  EXPECT_EQ(p.frames + p.dropped, demomovies::sceneFrames(0)) << p.line;
  EXPECT_EQ(p.result, 0) << p.line;
  EXPECT_LT(index(r.trace, "Movie titleav.dct:"), index(r.trace, "Front_TitleSequence"));
}

// A key during the movie (any of those typed from early on) stops it with
// result 1; the title follows.
TEST_F(Movies, AKeySkipsTheIntro) {
  std::string script;
  for (int ms = 500; ms < 12000; ms += 250) script += key("", 0x2C, ms, "z");
  script += key("title+", 0x01, 16000) + key("title+", 0x15, 17000, "y");
  RunResult r = runscripted(dir, script, 64);
  ASSERT_EQ(r.status, 0) << r.output;
  const Played p = intro(r.trace);
  ASSERT_GE(p.frames, 0) << r.output;
  EXPECT_EQ(p.result, 1) << p.line;
  EXPECT_LT(p.frames + p.dropped, demomovies::sceneFrames(0)) << p.line;
  EXPECT_GE(index(r.trace, "Front_TitleSequence"), 0);
}

}  // namespace
