// The render utilities: the planar distance test and the text number
// reader.
#include "game/braxel/renderutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RenderUtil, ReadTextIntSkipsCommentsAndStopsAfterTheNumber) {
  struct Case {
    const char* text;
    std::vector<int32_t> numbers;
    const char* rest;  // where the cursor is left after the last read
  };
  const std::vector<Case> cases = {
      {"/sky colour 1, 2/ -12, 40", {-12, 40}, ""},
      {"  +7x", {7}, "x"},
      {"a12b34", {12, 34}, ""},
      {"/unterminated 5", {0}, ""},
      {"", {0}, ""},
      {"1-2 9", {1, 9}, ""},  // a run converts as far as it is a number
      {"8/ 3 /9", {8, 9}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* p = c.text;
    for (int32_t n : c.numbers) EXPECT_EQ(Util_ReadTextInt(&p), n);
    EXPECT_STREQ(p, c.rest);
  }
  // A run longer than 255 characters: its first 255 are converted, the
  // cursor goes past the whole run.
  std::string digits = "-" + std::string(300, '0') + "42 5";
  const char* p = digits.c_str();
  EXPECT_EQ(Util_ReadTextInt(&p), 0);
  EXPECT_STREQ(p, " 5");
  EXPECT_EQ(Util_IsNumberChar('+'), 1);
  EXPECT_EQ(Util_IsNumberChar('.'), 0);
}

TEST(RenderUtil, ApproxDistanceIsTheLargerPlusAQuarterOfTheSmaller) {
  const FixVec o = {0, 0, 0};
  const FixVec p = {3 * kFixOne, 9 * kFixOne, 4 * kFixOne};  // 4.75 apart; y is ignored
  struct Case {
    FixVec a, b;
    Fixed limit;
    int32_t below;
  };
  const Case cases[] = {
      {o, p, 4 * kFixOne + 3 * kFixOne / 4 + 1, 1},
      {o, p, 4 * kFixOne + 3 * kFixOne / 4, 0},  // equal is not below
      {p, o, 5 * kFixOne, 1},
      {{-50 * kFixOne, 0, 0}, {0, 0, 0}, 50 * kFixOne, 0},
      {{0x7FFF0000, 0, 0}, {-0x7FFF0000, 0, 0}, 0x7FFFFFFF, 0},  // no overflow across the world
  };
  for (const Case& c : cases) EXPECT_EQ(Math_ApproxDistXZBelow(c.a, c.b, c.limit), c.below) << c.limit;
}

}  // namespace
