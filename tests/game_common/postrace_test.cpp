/*
 * Passes three hand-filled car records to Front_PostRace through the Front_gPassStats globals and
 * compares the whole printed text with what is expected. The call takes the allocated block over:
 * the test never frees it, and expects the pointer and count cleared afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/common/front.h"
#include "game/common/cars.h"
#include "lib/sys/mem.h"

namespace {

// The post-race stand-in lists the copied cars by position with their state
// and race time (64 ticks a second), then releases the block.
TEST(PostRace, ListsCopiedCarsByPosition) {
  // The memory manager belongs to the whole process, so an earlier test may have set it up
  // already.
  if (!lowmemadr) initmemmanlimit(1000, 10485760);
  auto* cars = static_cast<carObj*>(allocmem("passtats", 3 * sizeof(carObj), MB_HIGH));
  ASSERT_NE(cars, nullptr);
  for (int i = 0; i < 3; i++) cars[i] = carObj{};
  // The records stand out of finishing order, so the listing has to go by position while still
  // printing each record's own index.
  cars[0].position = 2, cars[0].status = 2, cars[0].lapStartTick = 64 * 65 + 32;  // 1:05.50
  cars[1].position = 1, cars[1].status = 2, cars[1].lapStartTick = 64 * 61;       // 1:01.00
  cars[2].position = 0, cars[2].status = 1, cars[2].lapStartTick = 0;
  cars[0].flags = Cars_kHuman | Cars_kRacer;
  cars[1].flags = Cars_kOpponent | Cars_kRacer;
  cars[2].flags = Cars_kTraffic;
  std::memcpy(cars[0].carId, "MCF1", 5);
  std::memcpy(cars[1].carId, "F355", 5);
  std::memcpy(cars[2].carId, "SBUS", 5);
  Front_gPassStats = cars;
  Front_gPassStatsRecordSize = sizeof(carObj);
  Front_gPassStatsCount = 3;

  testing::internal::CaptureStdout();
  EXPECT_EQ(Front_PostRace(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Race over: 3 cars\n"
            "   1. car  1  F355 computer finished 1:01.00\n"
            "   2. car  0  MCF1 player   finished 1:05.50\n"
            "   -  car  2  SBUS traffic\n");
  EXPECT_EQ(Front_gPassStats, nullptr);
  EXPECT_EQ(Front_gPassStatsCount, 0);
}

}  // namespace
