#include "frontend/common/front.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/common/fesettings.h"
#include "game/common/cars.h"
#include "game/pc/loading.h"
#include "lib/comm/packet.h"
#include "lib/sys/mem.h"
#include "platform/files.h"

void* Front_gPassStats = nullptr;
int32_t Front_gPassStatsRecordSize = 0;
int32_t Front_gPassStatsCount = 0;
int16_t Front_gReplayStarted = 0;
int32_t Front_gStatsTable[Front_kStatCount] = {};
float Fe3d_gGamma = 1.5f;

namespace {
int32_t g_racesStarted = 0;
}

int32_t Front_FrontEnd() {
  // The text setup describes one race; after it the program ends.
  return g_racesStarted++ == 0 ? 1 : 0;
}

namespace {
// Race ticks are 64 a second.
void formattime(int32_t ticks, char* out, size_t size) {
  if (ticks < 0) ticks = 0;
  int32_t hundredths = static_cast<int32_t>(static_cast<int64_t>(ticks) * 100 / 64);
  std::snprintf(out, size, "%d:%02d.%02d", static_cast<int>(hundredths / 6000),
                static_cast<int>(hundredths / 100 % 60), static_cast<int>(hundredths % 100));
}
}  // namespace

// Until the results screens exist: the standings of the copied car records.
int32_t Front_PostRace() {
  // The loading background stands under the post-race pages.
  Loading_DrawBackground();
  int32_t count = Front_gPassStatsCount;
  std::printf("Race over: %d cars\n", static_cast<int>(count));
  if (Front_gPassStats && Front_gPassStatsRecordSize == static_cast<int32_t>(sizeof(carObj)) && count > 0) {
    const carObj* cars = static_cast<const carObj*>(Front_gPassStats);
    static const char* const kStatus[] = {"racing", "retired", "finished"};
    // Listed by position; cars without one come last in car order.
    for (int32_t place = 0; place <= count; place++) {
      for (int32_t i = 0; i < count; i++) {
        const carObj& c = cars[i];
        int32_t pos = c.position >= 1 && c.position <= count ? c.position : 0;
        if (pos != (place < count ? place + 1 : 0)) continue;
        char time[32];
        formattime(c.lapStartTick, time, sizeof time);
        const char* status = c.status >= 0 && c.status <= 2 ? kStatus[c.status] : "?";
        const char* driver = (c.flags & Cars_kHuman) ? "player" : (c.flags & Cars_kRacer) ? "computer" : "traffic";
        char id[sizeof c.carId + 1] = {};
        std::memcpy(id, c.carId, sizeof c.carId);
        char place[16] = "  - ";
        if (pos) std::snprintf(place, sizeof place, "%3d.", static_cast<int>(pos));
        if (c.flags & Cars_kRacer)
          std::printf(" %s car %2d  %-4s %-8s %-8s %s\n", place, static_cast<int>(i), id, driver, status, time);
        else  // traffic takes no part in the race
          std::printf(" %s car %2d  %-4s %s\n", place, static_cast<int>(i), id, driver);
      }
    }
  }
  std::fflush(stdout);
  if (Front_gPassStats) freemem(Front_gPassStats);
  Front_gPassStats = nullptr;
  Front_gPassStatsCount = 0;
  return 0;
}

void* Front_BuildDataStream(void* block) {
  PACKET_Checkpoint(7680, 24);
  // No settings-built list yet: the text setup's list stands.
  return block;
}

int32_t Front_RacerInRace(int32_t) { return 1; }

void Fe3d_StepGamma(int32_t direction) {
  // In whole tenths, so that repeated steps land on 1.0 and 2.3 exactly.
  long tenths = std::lround(Fe3d_gGamma * 10.0f);
  tenths += direction == 0 ? 1 : -1;
  if (tenths > 23) tenths = 10;
  if (tenths < 10) tenths = 23;
  Fe3d_gGamma = static_cast<float>(tenths) / 10.0f;
}

int32_t Feutil_EnoughDiskSpace(uint32_t bytes) {
  uint64_t freebytes = 0;
  if (!plat::disk_free(".", &freebytes)) return 1;
  return freebytes >= bytes ? 1 : 0;
}
