#include "frontend/common/front.h"

#include <cmath>
#include <cstdio>

#include "frontend/common/fesettings.h"
#include "include/compat.h"
#include "lib/comm/packet.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"
#include "platform/files.h"

void* Front_gPassStats = nullptr;
int32_t Front_gPassStatsRecordSize = 0;
int32_t Front_gPassStatsCount = 0;
int16_t Front_gReplayStarted = 0;
int32_t Front_gStatsTable[Front_kStatCount] = {};
float Fe3d_gGamma = 1.5f;
int32_t Fe3d_gActive = 0;

namespace {
int32_t g_racesStarted = 0;
}

int32_t Front_FrontEnd() {
  // The text setup describes one race; after it the program ends.
  return g_racesStarted++ == 0 ? 1 : 0;
}

int32_t Front_PostRace() {
  std::printf("Race over: %d car records\n", static_cast<int>(Front_gPassStatsCount));
  for (int32_t i = 0; i < Front_gPassStatsCount; i++) std::printf("  car %d\n", static_cast<int>(i));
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

namespace {
void configname(char* out, size_t size) {
  std::snprintf(out, size, "%sconfig.dat", PathTable[25] ? PathTable[25] : "");
}
}  // namespace

void Front_LoadConfig() {
  char name[kFileMaxPath + 1];
  configname(name, sizeof name);
  if (filesize(name) != FeSettings_kSize) return;
  loadfileadr(name, Front_gSettings.bytes, FeSettings_kSize);
}

void Front_SaveConfig() {
  char name[kFileMaxPath + 1];
  configname(name, sizeof name);
  savefile(name, Front_gSettings.bytes, FeSettings_kSize);
}

int32_t Front_RacerInRace(int32_t) { return 1; }

void Fe3d_Init(int32_t resetTextures, int32_t) {
  Fe3d_gActive = 1;
  if (resetTextures) Fe3d_ResetTextures();
}

void Fe3d_Shutdown() { Fe3d_gActive = 0; }
void Fe3d_ClearFrame() {}
void Fe3d_PresentFrame() {}
void Fe3d_ResetTextures() {}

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
