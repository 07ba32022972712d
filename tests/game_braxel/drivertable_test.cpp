// The driver table: row selection and calls through the active slots.
#include "game/braxel/drivertable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::pair<int32_t, intptr_t>> gStates;
int32_t fakesetstate(int32_t key, intptr_t value) {
  gStates.push_back({key, value});
  return 7;
}
int32_t fakewindow(int32_t target) { return target == 2 ? 1 : 0; }

class DriverTable : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& row : BraxelDriverTable)
      for (auto& op : row) op = nullptr;
    selectdriver(0);
  }
};

TEST_F(DriverTable, RowsOutsideTheTableSelectTheEmptyRow) {
  BraxelDriverTable[1][BRAXEL_kSetState] = reinterpret_cast<BraxelOp>(fakesetstate);
  for (int32_t row : {7, -1, 100}) {
    selectdriver(1);
    selectdriver(row);
    EXPECT_EQ(getdriverindex(), 0) << row;
    for (BraxelOp op : driverslots) EXPECT_EQ(op, nullptr);
  }
  EXPECT_EQ(drivercount(), 7);
}

TEST_F(DriverTable, CallsReachTheSelectedRowAndEmptySlotsDoNothing) {
  BraxelDriverTable[1][BRAXEL_kSetState] = reinterpret_cast<BraxelOp>(fakesetstate);
  BraxelDriverTable[1][BRAXEL_kWindow] = reinterpret_cast<BraxelOp>(fakewindow);
  gStates.clear();
  EXPECT_EQ(BRAXEL_setstate(BRAXEL_kStateDepthMode, 2), 0);  // nothing selected yet
  EXPECT_TRUE(gStates.empty());
  selectdriver(1);
  EXPECT_EQ(getdriverindex(), 1);
  EXPECT_EQ(BRAXEL_setstate(BRAXEL_kStateBackground, 0x12345678), 7);
  EXPECT_EQ(BRAXEL_window(BRAXEL_kBackBuffer), 1);
  EXPECT_EQ(BRAXEL_window(BRAXEL_kFrontBuffer), 0);
  ASSERT_EQ(gStates.size(), 1u);
  EXPECT_EQ(gStates[0].first, 4);
  EXPECT_EQ(gStates[0].second, 0x12345678);
  // The row's empty slots stay empty through the calls.
  EXPECT_EQ(BRAXEL_clearwindow(), 0);
  EXPECT_EQ(BRAXEL_pageflip(), 0);
  EXPECT_EQ(BRAXEL_restore(), 0);
  EXPECT_EQ(BRAXEL_idleslot(), nullptr);
}

}  // namespace
