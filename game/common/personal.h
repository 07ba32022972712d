// Opponent personalities: thirteen records ('a' to 'm') of tuning values
// that set how a computer driver catches up or waits, accelerates, steers,
// holds its lane, blocks and loses its temper, and four rows of twelve
// letters that give each grid slot its personality by race type. All of it
// comes from "prsonal.dat", read over the built-in copy at every race init.
#pragma once

#include <cstdint>

constexpr int32_t Personal_kCount = 13;
constexpr int32_t Personal_kRows = 4;
constexpr int32_t Personal_kSlots = 12;
constexpr int32_t Personal_kGapSteps = 21;  // gap index 0..20, 10 level with the leading human
constexpr int32_t Personal_kRecordSize = 228;
constexpr int32_t Personal_kFileSize = Personal_kRows * Personal_kSlots + Personal_kCount * Personal_kRecordSize;

// Rows of PersonalityRows.
enum : int32_t {
  Personal_kRowKnockOut = 0,
  Personal_kRowTournament = 1,
  Personal_kRowOneOpponent = 2,  // single race with at most one opponent
  Personal_kRowSingle = 3,       // single race with more
};

struct Personality {
  uint8_t id;  // 'a' + index
  uint8_t unused[3];
  int32_t speedFactor[Personal_kGapSteps];  // Fixed, rubber band by gap index
  int32_t accelFactor[Personal_kGapSteps];  // Fixed, by the same index
  int32_t value42;                          // read, not used
  int32_t turnSlowScale;                    // Fixed, slowdown for a heading change ahead
  int32_t blockRange;                       // units of 4 m
  int32_t blockMinDistance;                 // Fixed metres
  int32_t lateralSpeedLimit;                // Fixed
  int32_t lateralPerForward;                // Fixed, lateral speed per unit of forward speed
  int32_t oncomingLookAhead;                // metres
  int32_t laneOffsets[4];                   // Fixed, within a lane
  int32_t newOffsetChance;                  // one in N
  int32_t hitsBeforeHorn;                   // hits by a human car tolerated
  int32_t hornTimer;                        // update ticks
};
static_assert(sizeof(Personality) == Personal_kRecordSize);

struct PersonalityTable {
  uint8_t rows[Personal_kRows][Personal_kSlots];
  Personality records[Personal_kCount];
};

// The built-in copy and the table in use (the built-in copy overwritten by
// the file at every load).
extern const PersonalityTable Personal_kBuiltIn;
extern PersonalityTable Personal_gTable;

// Race init: back to the built-in table, then the file. A missing, short or
// damaged file ends the program with a report naming it.
void Personal_LoadAll();
// Reads "%sprsonal.dat" from the personality folder into the table: 1 when
// read whole, 0 when it cannot be opened, is shorter than its records or
// holds a record out of order (the table is then left as it was).
int32_t Personal_Load();
// The same from a named file, or from an image of the file in memory.
int32_t Personal_LoadFile(const char* name);
int32_t Personal_LoadMemory(const void* data, int32_t size);

// The row of a race: RACETYPE (0 single, 1 tournament, 2 knock-out) and the
// number of opponents. A race type outside these counts as a single race.
int32_t Personal_RowOf(int32_t raceType, int32_t opponents);
// The personality index of a grid slot in a row: the letter minus 'a' when
// it lies in 'a'..'m', otherwise 0 (also for a slot or row out of range).
int32_t Personal_Letter(int32_t slot, int32_t row);
// The record of index 0..12; any other index gives record 0.
const Personality* Personal_Get(int32_t index);
// Race shutdown: nothing to release, the table stays in place.
void Personal_Release();
