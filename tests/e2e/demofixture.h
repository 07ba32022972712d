// A scratch folder holding the demo data tree, for tests that run the
// program itself on it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

class DemoTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    std::string error;
    ASSERT_TRUE(demotree::build(dir.root(), &error)) << error;
    dir.mkdirs("FeData/pc/config");
  }
  ScratchDir dir;
};
