// The program with the front end's data plays the intro movie before its
// title, and a key skips it. (These runs have no sound driver: the movie
// plays silent at 15 frames a second; the sound track is heard in the
// player's own tests on the capture driver.)
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demomovies.h"
#include "tools/lib/demotree.h"

namespace {

// "Movie NAME: N frames, D dropped, with sound|silent, result R" of the
// run, or an empty string.
std::string movieline(const std::vector<std::string>& trace, const std::string& name) {
  for (const std::string& t : trace)
    if (t.rfind("Movie " + name + ":", 0) == 0) return t;
  return "";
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

class Movies : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    std::string error;
    ASSERT_TRUE(demotree::build(dir.root(), &error)) << error;
    ASSERT_TRUE(demotree::buildFrontEnd(dir.root(), &error)) << error;
  }
  ScratchDir dir;
};

TEST_F(Movies, TheIntroPlaysThroughBeforeTheTitle) {
  RunResult r = runscripted(dir, quit(), 64);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string line = movieline(r.trace, "titleav.dct");
  ASSERT_FALSE(line.empty()) << r.output;
  int frames = -1, dropped = -1, result = -1;
  char sound[16] = {};
  ASSERT_EQ(std::sscanf(line.c_str(), "Movie titleav.dct: %d frames, %d dropped, %15[a-z ], result %d", &frames,
                        &dropped, sound, &result),
            4)
      << line;
  EXPECT_EQ(frames + dropped, demomovies::sceneFrames(0)) << line;
  EXPECT_EQ(result, 0) << line;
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
  const std::string line = movieline(r.trace, "titleav.dct");
  ASSERT_FALSE(line.empty()) << r.output;
  int frames = -1, dropped = -1, result = -1;
  char sound[16] = {};
  ASSERT_EQ(std::sscanf(line.c_str(), "Movie titleav.dct: %d frames, %d dropped, %15[a-z ], result %d", &frames,
                        &dropped, sound, &result),
            4)
      << line;
  EXPECT_EQ(result, 1) << line;
  EXPECT_LT(frames + dropped, demomovies::sceneFrames(0)) << line;
  EXPECT_GE(index(r.trace, "Front_TitleSequence"), 0);
}

}  // namespace
