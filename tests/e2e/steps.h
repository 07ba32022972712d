// Scripted input for the program's end-to-end runs, written step by step,
// and a fixture that runs the program on the demo tree with its front end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

// Scripted input by the title's (title+MS), the first race's start
// (race+MS), a race's end (over+MS), a menu page coming up (pageN+MS) or
// a dialog coming up (dialog+MS). The pointer moves by the mouse's motion,
// so a move first runs it into the bottom-right corner and then back to
// the spot.
class Steps {
 public:
  Steps& at(const char* mark, int ms) {
    mark_ = mark;
    ms_ = ms;
    return *this;
  }
  // The same mark, another time.
  Steps& at(int ms) {
    ms_ = ms;
    return *this;
  }
  Steps& wait(int ms) {
    ms_ += ms;
    return *this;
  }
  Steps& key(int scan, int hold = 60) {
    line(ms_, "key " + std::to_string(scan) + " down");
    line(ms_ + hold, "key " + std::to_string(scan) + " up");
    return *this;
  }
  // A key pressed one or more times, the time moving on by gap after each.
  Steps& press(int scan, int times = 1, int gap = 1200) {
    for (int i = 0; i < times; i++) key(scan).wait(gap);
    return *this;
  }
  Steps& type(int scan, char c) {
    line(ms_, "key " + std::to_string(scan) + " down");
    line(ms_, std::string("text ") + c);
    line(ms_ + 60, "key " + std::to_string(scan) + " up");
    return *this;
  }
  // A slow frame would take two moves close together as one, and the
  // corner would not stop the first: the second comes a while later.
  Steps& point(int x, int y) {
    corner_ += 3000;
    line(ms_, "mouse move " + std::to_string(corner_) + " " + std::to_string(corner_));
    line(ms_ + 500, "mouse move " + std::to_string(corner_ - (639 - x)) + " " + std::to_string(corner_ - (479 - y)));
    return *this;
  }
  Steps& click(int x, int y) {
    point(x, y);
    line(ms_ + 1000, "mouse left down");
    line(ms_ + 1060, "mouse left up");
    return *this;
  }
  // A pad's stick moved to value (-32768..32767) and held there.
  Steps& pad(int axis, int value) {
    line(ms_, "pad axis " + std::to_string(axis) + " " + std::to_string(value));
    return *this;
  }
  // Alt+P: the front end writes the screen as scnNNNN.tga. Held longer, a
  // loaded machine's front end still sees both keys down at once (a page's
  // transition or a dialog's slide does not look at the keys).
  Steps& shot(int hold = 300) {
    line(ms_, "key 56 down");
    line(ms_ + 40, "key 25 down");
    line(ms_ + 40 + hold, "key 25 up");
    line(ms_ + 80 + hold, "key 56 up");
    return *this;
  }
  // Any other line of the script (a pad's, the mouse's).
  Steps& raw(const std::string& what) {
    line(ms_, what);
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  void line(int ms, const std::string& what) { text_ += std::string(mark_) + "+" + std::to_string(ms) + " " + what + "\n"; }
  const char* mark_ = "title";
  int ms_ = 0;
  int corner_ = 0;
  std::string text_;
};

// True when want's lines come in have in that order (others between).
inline bool hasinorder(const std::vector<std::string>& have, const std::vector<std::string>& want) {
  size_t at = 0;
  for (const std::string& w : want) {
    while (at < have.size() && have[at] != w) at++;
    if (at++ >= have.size()) return false;
  }
  return true;
}

// The demo tree with the front end's data; each run the program installed
// beside the shipped driver (at the first run), its race cut to ticks,
// steps as its input, with the arguments and more environment given. The
// video driver is the one KORVAL_E2E_VIDEO names (x11 under a virtual
// display), else offscreen.
class FrontEndRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    std::string error;
    ASSERT_TRUE(demotree::build(dir.root(), &error)) << error;
    ASSERT_TRUE(demotree::buildFrontEnd(dir.root(), &error)) << error;
  }
  RunResult run(const Steps& s, const std::string& args = "", int ticks = 64, const std::string& env = "") {
    if (!dir.exists("bin/korval")) installwithdriver(dir, "", kShippedDriver);
    dir.write("input.txt", {s.text().begin(), s.text().end()});
    const char* video = std::getenv("KORVAL_E2E_VIDEO");
    return runkorval(dir, args,
                     "KORVAL_TICKS=" + std::to_string(ticks) + " KORVAL_INPUT='" + dir.path("input.txt") + "' HOME='" +
                         dir.root() + "' " + env + (video && video[0] ? std::string(" SDL_VIDEODRIVER=") + video : ""),
                     dir.path("bin/korval"));
  }
  // Screenshot n of the last run as pixels (empty when it is missing or not
  // a frame), kept as a picture.
  std::vector<uint32_t> picture(int n, const char* name) const {
    char file[32];
    std::snprintf(file, sizeof file, "run/scn%04d.tga", n);
    return dir.exists(file) ? shotpixels(dir.read(file), name) : std::vector<uint32_t>{};
  }
  ScratchDir dir;
};
