/*
 * Loads two byte tables for the current track, one giving speeds and one giving lanes, and answers
 * bounds-checked lookups by slice. AI_ReadSpeedFiles releases the previous pair, then names and
 * loads each table in turn, so it can be called again without a separate free; a failed load
 * leaves a null pointer with size 0, which the lookups answer with defaults. The same code holds
 * the generator state AI_gRandom, which each draw advances, so two machines get equal values only
 * with the same seed and the same order of calls.
 */
#include "game/common/aispeeds.h"

#include "include/compat.h"

#include <cstdio>
#include <cstring>

#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/krvl.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

uint8_t* AI_RacerSpeeds = nullptr;
uint8_t* AI_SpeedLine = nullptr;
int32_t AI_gRacerSpeedsSize = 0;
int32_t AI_gSpeedLineSize = 0;

// Stored shifted so that the extensions do not show as text in the program.
const char AI_kRacerSpeedCodes[2][5] = {{'r', 'o', 'c', 0, 0}, {'r', 'o', '`', 0, 0}};
const char AI_kSpeedLineCodes[2][5] = {{'k', 'h', 'm', 0, 0}, {'k', 'm', '`', 0, 0}};

// Until AI_SeedRandom runs, a multiplier and state of 1 keep the product at 1, so each draw
// returns 0.
AI_RandomState AI_gRandom = {1, 1, 1};

namespace {

constexpr int32_t kSpeedFolderSlot = 10;

int32_t sliceCount() { return gNumTrackSlices > 0 ? gNumTrackSlices : 0; }

// Loads the table's file and makes sure it covers size bytes: a missing file
// gives a fresh block "name" (even bytes fill, odd bytes 0, or all fill when
// every byte counts); a short file is copied into such a block so that no
// slice reads past it. Null only when no block could be had.
uint8_t* loadTable(const char* file, const char* name, int32_t size, uint8_t fill, bool evenOnly, int32_t* outSize) {
  auto* loaded = static_cast<uint8_t*>(loadpackedfile0(file, 0));
  int32_t have = loaded ? getmemsize(loaded) : 0;
  if (loaded && have >= size) {
    *outSize = have;
    return loaded;
  }
  auto* table = static_cast<uint8_t*>(allocmem(name, size, 0));
  if (!table) {
    freemem(loaded);
    return nullptr;
  }
  std::memset(table, 0, size_t(size));
  // The defaults go in first and the short file is copied over them, so only the tail the file
  // lacks keeps the fill.
  for (int32_t i = 0; i < size; i += evenOnly ? 2 : 1) table[i] = fill;
  if (loaded) std::memcpy(table, loaded, size_t(have));
  freemem(loaded);
  *outSize = size;
  return table;
}

}  // namespace

void AI_SpeedFileName(int32_t table, int32_t style, char* out, int32_t size) {
  if (!out || size <= 0) return;
  const char* stored = (table == AI_kSpeedLineTable ? AI_kSpeedLineCodes : AI_kRacerSpeedCodes)[style != 0 ? 1 : 0];
  char ext[4] = {stored[0], stored[1], stored[2], 0};
  Krvl_ShiftExtensionCode(ext);
  const GameSetup& g = GameSetup_gData;
  const char* folder = PathTable[kSpeedFolderSlot] ? PathTable[kSpeedFolderSlot] : "";
  std::snprintf(out, size_t(size), "%sTr%02d%s.%s", folder, g.TRACK, g.BACKWARD ? "b" : "", ext);
}

void AI_LoadSpeedFiles() { AI_ReadSpeedFiles(GameSetup_gData.STYLE != 0 ? 1 : 0); }

void AI_ReadSpeedFiles(int32_t style) {
  AI_FreeSpeeds();
  const int32_t n = sliceCount();
  char name[256];
  AI_SpeedFileName(AI_kRacerSpeedTable, style, name, sizeof name);
  // Rounded to whole pairs plus one: 5 slices need 6 bytes, since slice 4 reads index 4, and 0
  // slices still give 2.
  AI_RacerSpeeds = loadTable(name, "Speeds Buffer", (n / 2) * 2 + 2, AI_kDefaultRacerSpeed, true, &AI_gRacerSpeedsSize);
  if (!AI_RacerSpeeds) {
    AI_gRacerSpeedsSize = 0;
    ABORTMSG("ERROR: cannot open %s", name);
    return;
  }
  AI_SpeedFileName(AI_kSpeedLineTable, style, name, sizeof name);
  AI_SpeedLine = loadTable(name, "Spd Line", n, 0, false, &AI_gSpeedLineSize);
  if (!AI_SpeedLine) {
    AI_gSpeedLineSize = 0;
    ABORTMSG("ERROR: cannot open %s", name);
  }
}

void AI_FreeSpeeds() {
  if (AI_RacerSpeeds) freemem(AI_RacerSpeeds);
  if (AI_SpeedLine) freemem(AI_SpeedLine);
  AI_RacerSpeeds = nullptr;
  AI_SpeedLine = nullptr;
  AI_gRacerSpeedsSize = 0;
  AI_gSpeedLineSize = 0;
}

int32_t AI_RacerSpeed(int32_t slice) {
  // Tested before the division, which rounds towards zero: slice -1 would otherwise give index 0
  // and read the first entry.
  if (slice < 0) return AI_kDefaultRacerSpeed;
  const int32_t i = 2 * (slice / 2);
  return AI_RacerSpeeds && i < AI_gRacerSpeedsSize ? AI_RacerSpeeds[i] : AI_kDefaultRacerSpeed;
}

int32_t AI_SpeedLineAt(int32_t slice) {
  return AI_SpeedLine && slice >= 0 && slice < AI_gSpeedLineSize ? AI_SpeedLine[slice] : 0;
}

// ---- Generator ------------------------------------------------------------------

void AI_SeedRandom(int32_t seed) {
  AI_RandomState& g = AI_gRandom;
  const uint32_t u = uint32_t(seed);
  // Multiplier and state are both made odd, for example seed 6 gives 7 and 19. An odd product has
  // an odd low half, so the state cannot fall to 0 and stick there.
  g.m = (u & 1) ? u : u + 1;
  g.s = 3u * u;
  if ((g.s & 1) == 0) g.s += 1;
  for (int i = 0; i < 8; ++i) {
    g.p = g.s * g.m;
    g.s = g.p & 0xFFFF;
  }
}

int32_t AI_Random() {
  AI_RandomState& g = AI_gRandom;
  g.p = g.m * g.s;
  g.s = g.p & 0xFFFF;
  return int32_t((g.p >> 8) & 0xFFFF);
}

int32_t AI_RandomBelow(int32_t n) {
  // Drawn before n is tested, so a call with n of 0 still advances the sequence. A draw of 32768
  // with n = 11 gives 5.
  const int32_t r = AI_Random();
  return n > 0 ? int32_t((int64_t(r) * n) >> 16) : 0;
}

void AI_RandomRaceEnd() {}
void AI_RandomPostRace() {}
