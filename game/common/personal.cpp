/*
 * Builds a default table of tuning records at compile time, keeps a working copy of it, and
 * replaces that copy from a data file or a memory image. Both load routes check the size, open a
 * reader and hand it to one parser, which fills a local table and publishes it once every record's
 * letter has proved in order. Personal_LoadAll restores the defaults and then insists on the file;
 * the lookups read the working copy and use index 0 for arguments out of range.
 */
#include "game/common/personal.h"

#include <cstdio>
#include <cstring>

#include "include/compat.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/udff.h"

namespace {

constexpr int32_t kFolderSlot = 2;
constexpr int32_t kOne = 0x10000;

// Thousandths as 16.16, truncated.
constexpr int32_t milli(int32_t v) { return int32_t(int64_t(v) * kOne / 1000); }

// Speed factors falling evenly from hi (index 0) to 1.0 (index 10) and on to
// lo (index 20), in thousandths.
constexpr void band(Personality& p, int32_t hi, int32_t lo) {
  // With hi = 2800, index 5 gives 2800 - 1800 * 5 / 10 = 1900, stored as 1.9. Index 10 comes out
  // at exactly 1.0, where the second loop takes over; with lo = 520 that one runs from 0.952 at
  // index 11 to 0.52 at index 20.
  for (int32_t i = 0; i <= 10; ++i) p.speedFactor[i] = milli(hi - (hi - 1000) * i / 10);
  for (int32_t i = 11; i < Personal_kGapSteps; ++i) p.speedFactor[i] = milli(1000 - (1000 - lo) * (i - 10) / 10);
}

constexpr void lanes(Personality& p, int32_t a, int32_t b, int32_t c, int32_t d) {
  p.laneOffsets[0] = milli(a);
  p.laneOffsets[1] = milli(b);
  p.laneOffsets[2] = milli(c);
  p.laneOffsets[3] = milli(d);
}

constexpr PersonalityTable builtIn() {
  // Cleared first because the code below does not set everything: the padding bytes stay zero, and
  // so do the lane offsets of records that get no lanes() call.
  PersonalityTable t{};
  const char* rows[Personal_kRows] = {"abcdefghijkl", "abcdefghijkl", "mmmmmmmmmmmm", "abcdefghijkl"};
  for (int32_t r = 0; r < Personal_kRows; ++r)
    for (int32_t s = 0; s < Personal_kSlots; ++s) t.rows[r][s] = uint8_t(rows[r][s]);
  for (int32_t k = 0; k < Personal_kCount; ++k) {
    Personality& p = t.records[k];
    p.id = uint8_t('a' + k);
    // The others are variations of 'a': a little keener to catch up the
    // later the letter.
    band(p, 2800 + 20 * k, 520);
    p.accelFactor[0] = 9 * kOne;
    for (int32_t i = 1; i < Personal_kGapSteps; ++i) p.accelFactor[i] = kOne;
    p.value42 = milli(780);
    p.turnSlowScale = kOne;
    p.blockRange = 20;
    p.blockMinDistance = 10 * kOne;
    p.lateralSpeedLimit = milli(3800);
    p.lateralPerForward = milli(300);
    p.oncomingLookAhead = 30;
    p.newOffsetChance = 40;
    p.hitsBeforeHorn = 200;
    p.hornTimer = 1;
  }
  lanes(t.records[2], 200, 400, -200, -400);
  lanes(t.records[5], 500, 250, -500, -250);
  lanes(t.records[6], 200, -200, 400, -400);
  // The loop above has already filled this record like the others; the band and the first five
  // acceleration factors are then overwritten, and indexes 5 to 20 keep 1.0.
  Personality& m = t.records[12];
  band(m, 3000, 200);
  const int32_t accel[5] = {9, 8, 5, 3, 2};
  for (int32_t i = 0; i < 5; ++i) m.accelFactor[i] = accel[i] * kOne;
  return t;
}

}  // namespace

// constinit rejects the build unless the table is a compile-time constant, so it is complete
// before any start-up code can read it.
constinit const PersonalityTable Personal_kBuiltIn = builtIn();
PersonalityTable Personal_gTable = Personal_kBuiltIn;

namespace {

// Reads the rows and records into the table; 0 (the table untouched) when a
// record's id is not its letter. The caller has made sure the bytes are
// there: a short read ends the program inside the reader.
int32_t parse(UdffHandle* in) {
  // A local copy, so that a bad letter found as late as the last record leaves Personal_gTable
  // whole.
  PersonalityTable t;
  for (auto& row : t.rows)
    for (uint8_t& b : row) b = uint8_t(Udff_ReadByte(in));
  for (int32_t k = 0; k < Personal_kCount; ++k) {
    Personality& p = t.records[k];
    p.id = uint8_t(Udff_ReadByte(in));
    for (uint8_t& b : p.unused) b = uint8_t(Udff_ReadByte(in));
    for (int32_t& v : p.speedFactor) v = Udff_ReadInt(in);
    for (int32_t& v : p.accelFactor) v = Udff_ReadInt(in);
    // The order of this list is the order of the values in the file. A record adds up to 4 + 21 *
    // 4 + 21 * 4 + 14 * 4 = 228 bytes.
    int32_t* rest[14] = {&p.value42,          &p.turnSlowScale,     &p.blockRange,        &p.blockMinDistance,
                         &p.lateralSpeedLimit, &p.lateralPerForward, &p.oncomingLookAhead, &p.laneOffsets[0],
                         &p.laneOffsets[1],   &p.laneOffsets[2],    &p.laneOffsets[3],    &p.newOffsetChance,
                         &p.hitsBeforeHorn,   &p.hornTimer};
    for (int32_t* v : rest) *v = Udff_ReadInt(in);
    if (p.id != uint8_t('a' + k)) return 0;
  }
  Personal_gTable = t;
  return 1;
}

}  // namespace

// The least accepted size is 4 * 12 + 13 * 228 = 3012 bytes; a longer file passes and its tail is
// not read.
int32_t Personal_LoadFile(const char* name) {
  // Checked before the reader opens it: a short read there ends the program.
  if (!name || filesize0(name) < Personal_kFileSize) return 0;
  UdffHandle* in = Udff_Opena(name, nullptr, 1);
  if (!in) return 0;
  const int32_t ok = parse(in);
  Udff_Close(in);
  return ok;
}

int32_t Personal_LoadMemory(const void* data, int32_t size) {
  // The signed comparison also refuses a negative size before it is cast to size_t.
  if (!data || size < Personal_kFileSize) return 0;
  UdffHandle* in = Udff_OpenMem(data, size_t(size), 1);
  if (!in) return 0;
  const int32_t ok = parse(in);
  Udff_Close(in);
  return ok;
}

namespace {
void fileName(char* out, size_t size) {
  // The folder is joined without a separator, so the path entry has to end in one. A null entry
  // gives the bare file name.
  std::snprintf(out, size, "%sprsonal.dat", PathTable[kFolderSlot] ? PathTable[kFolderSlot] : "");
}
}  // namespace

int32_t Personal_Load() {
  char name[256];
  fileName(name, sizeof name);
  return Personal_LoadFile(name);
}

void Personal_LoadAll() {
  Personal_gTable = Personal_kBuiltIn;
  if (Personal_Load()) return;
  char name[256];
  // Personal_Load keeps its path to itself, so the name is built again for the report.
  fileName(name, sizeof name);
  ABORTMSG(fileexists(name) ? "ERROR: %s is damaged" : "ERROR: cannot open %s", name);
}

int32_t Personal_RowOf(int32_t raceType, int32_t opponents) {
  if (raceType == 2) return Personal_kRowKnockOut;
  if (raceType == 1) return Personal_kRowTournament;
  return opponents <= 1 ? Personal_kRowOneOpponent : Personal_kRowSingle;
}

int32_t Personal_Letter(int32_t slot, int32_t row) {
  if (slot < 0 || slot >= Personal_kSlots || row < 0 || row >= Personal_kRows) return 0;
  const uint8_t c = Personal_gTable.rows[row][slot];
  // The parser checks the record ids but not the row letters, so a loaded row can hold any byte;
  // this test keeps the result a valid record index.
  return c >= 'a' && c <= 'm' ? c - 'a' : 0;
}

const Personality* Personal_Get(int32_t index) {
  return &Personal_gTable.records[index >= 0 && index < Personal_kCount ? index : 0];
}

void Personal_Release() {}
