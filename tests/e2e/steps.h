// Scripted input for the program's end-to-end runs, written step by step,
// and a fixture that runs the program on the demo tree with its front end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

// Scripted input by the title's (title+MS), the first race's start
// (race+MS), a menu page coming up (pageN+MS) or a dialog coming up
// (dialog+MS). The pointer moves by the
// mouse's motion, so a move first runs it into the bottom-right corner and
// then back to the spot.
class Steps {
 public:
  Steps& at(const char* mark, int ms) {
    mark_ = mark;
    ms_ = ms;
    return *this;
  }
  Steps& key(int scan) {
    line(ms_, "key " + std::to_string(scan) + " down");
    line(ms_ + 60, "key " + std::to_string(scan) + " up");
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
  // Alt+P: the front end writes the screen as scnNNNN.tga.
  Steps& shot() {
    line(ms_, "key 56 down");
    line(ms_ + 40, "key 25 down");
    line(ms_ + 340, "key 25 up");
    line(ms_ + 380, "key 56 up");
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

// The demo tree with the front end's data; each run the program installed
// beside the shipped driver (at the first run), its race cut short, steps
// as its input.
class FrontEndRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    std::string error;
    ASSERT_TRUE(demotree::build(dir.root(), &error)) << error;
    ASSERT_TRUE(demotree::buildFrontEnd(dir.root(), &error)) << error;
  }
  RunResult run(const Steps& s) {
    if (!dir.exists("bin/korval")) installwithdriver(dir, "", kShippedDriver);
    dir.write("input.txt", {s.text().begin(), s.text().end()});
    return runkorval(dir, "", "KORVAL_TICKS=64 KORVAL_INPUT='" + dir.path("input.txt") + "' HOME='" + dir.root() + "'",
                     dir.path("bin/korval"));
  }
  ScratchDir dir;
};
