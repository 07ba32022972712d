#include <gtest/gtest.h>

#include <string>

#include "frontend/common/front.h"
#include "game/common/cars.h"
#include "lib/sys/mem.h"

namespace {

// The post-race stand-in lists the copied cars by position with their state
// and race time (64 ticks a second), then releases the block.
TEST(PostRace, ListsCopiedCarsByPosition) {
  if (!lowmemadr) initmemmanlimit(1000, 10485760);
  auto* cars = static_cast<carObj*>(allocmem("passtats", 3 * sizeof(carObj), MB_HIGH));
  ASSERT_NE(cars, nullptr);
  for (int i = 0; i < 3; i++) cars[i] = carObj{};
  cars[0].position = 2, cars[0].status = 2, cars[0].lapStartTick = 64 * 65 + 32;  // 1:05.50
  cars[1].position = 1, cars[1].status = 2, cars[1].lapStartTick = 64 * 61;       // 1:01.00
  cars[2].position = 0, cars[2].status = 1, cars[2].lapStartTick = 0;
  Front_gPassStats = cars;
  Front_gPassStatsRecordSize = sizeof(carObj);
  Front_gPassStatsCount = 3;

  testing::internal::CaptureStdout();
  EXPECT_EQ(Front_PostRace(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Race over: 3 cars\n"
            "   1. car  1  finished 1:01.00\n"
            "   2. car  0  finished 1:05.50\n"
            "   -  car  2  retired  0:00.00\n");
  EXPECT_EQ(Front_gPassStats, nullptr);
  EXPECT_EQ(Front_gPassStatsCount, 0);
}

}  // namespace
