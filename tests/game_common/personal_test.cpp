// Opponent personalities: the built-in table, "prsonal.dat" read over it,
// damaged files refused, and the letter lookups.

#include "game/common/personal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "include/compat.h"
#include "tests/game_common/trackfixture.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/aiwriter.h"

namespace {

// Fixed values below are the decimals x 65536, truncated (2.8 gives
// 183500.8, so 183500).
constexpr int32_t kOne = 0x10000;

// Fixture for the tests that read a file. It points PathTable[2] at a scratch folder and resets
// the global table to the built-in one, so a load sees only the "prsonal.dat" a test has written
// itself.
class PersonalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    saved = PathTable[2];
    folder = dir.winpath("data") + "\\";
    // The table entry keeps the raw pointer into folder, which is why folder is a member and not a
    // local: it has to live as long as the loads that use it.
    PathTable[2] = folder.c_str();
    Personal_gTable = Personal_kBuiltIn;
  }
  void TearDown() override {
    // Both globals outlive the test. Without this the entry would still point into folder after
    // the fixture is destroyed.
    PathTable[2] = saved;
    Personal_gTable = Personal_kBuiltIn;
  }
  void write(const std::vector<uint8_t>& bytes) { dir.write("data/prsonal.dat", bytes); }

  MemScope mem;
  // Collects the abort reports, so a test can count them and search their text.
  AbortCatcher aborts;
  ScratchDir dir;
  std::string folder;
  const char* saved = nullptr;
};

TEST(PersonalBuiltIn, HoldsTheStatedValues) {
  const PersonalityTable& t = Personal_kBuiltIn;
  // The rows are read by an explicit length of 12, so no terminator is needed after the letters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.rows[0]), 12), "abcdefghijkl");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.rows[2]), 12), "mmmmmmmmmmmm");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.rows[3]), 12), "abcdefghijkl");
  // Record k carries the letter 'a' + k, so a letter's distance from 'a' is also its record index.
  for (int32_t k = 0; k < Personal_kCount; ++k) EXPECT_EQ(t.records[k].id, 'a' + k);
  const Personality& a = t.records[0];
  EXPECT_EQ(a.speedFactor[0], 183500);   // 2.8
  EXPECT_EQ(a.speedFactor[10], kOne);    // 1.0
  EXPECT_EQ(a.speedFactor[20], 34078);   // 0.52
  EXPECT_EQ(a.accelFactor[0], 9 * kOne);
  for (int32_t i = 1; i < 21; ++i) EXPECT_EQ(a.accelFactor[i], kOne) << i;
  // Values 42 to 55 in field order. Fixed-point and plain integers are mixed here: 51118 is 0.78,
  // 249036 is 3.8 and 19660 is 0.3, while 20, 30, 40, 200 and 1 are plain numbers.
  const int32_t rest[14] = {51118, kOne, 20, 10 * kOne, 249036, 19660, 30, 0, 0, 0, 0, 40, 200, 1};
  const int32_t got[14] = {a.value42,           a.turnSlowScale,  a.blockRange,     a.blockMinDistance,
                           a.lateralSpeedLimit, a.lateralPerForward, a.oncomingLookAhead, a.laneOffsets[0],
                           a.laneOffsets[1],    a.laneOffsets[2], a.laneOffsets[3], a.newOffsetChance,
                           a.hitsBeforeHorn,    a.hornTimer};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(got[i], rest[i]) << "value " << 42 + i;
  const Personality& m = t.records[12];
  EXPECT_EQ(m.speedFactor[0], 3 * kOne);
  EXPECT_EQ(m.speedFactor[20], 13107);  // 0.2
  const int32_t accel[7] = {9, 8, 5, 3, 2, 1, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(m.accelFactor[i], accel[i] * kOne) << i;
  // Lane offsets of 'c', 'f' and 'g' (0.2 = 13107, 0.25 = 16384, 0.4 = 26214, 0.5 = 32768).
  const int32_t c[4] = {13107, 26214, -13107, -26214}, f[4] = {32768, 16384, -32768, -16384},
                g[4] = {13107, -13107, 26214, -26214};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.records[2].laneOffsets[i], c[i]);
    EXPECT_EQ(t.records[5].laneOffsets[i], f[i]);
    EXPECT_EQ(t.records[6].laneOffsets[i], g[i]);
    EXPECT_EQ(t.records[7].laneOffsets[i], 0);
  }
}

TEST_F(PersonalFiles, FileRoundTripsOverTheBuiltInTable) {
  aiwriter::Personalities p = aiwriter::demoPersonalities();
  const char* rows[4] = {"mlkjihgfedcb", "aaaaaaaaaaaa", "bbbbbbbbbbbb", "cdcdcdcdcdcd"};
  for (int r = 0; r < 4; ++r)
    for (int s = 0; s < 12; ++s) p.rows[r][s] = rows[r][s];
  // Records lie 1000 apart and their values run from -20 to 35 within that, so a field read from
  // the wrong place or record shows up as a wrong number.
  for (int k = 0; k < 13; ++k)
    for (int i = 0; i < 56; ++i) p.records[k].values[i] = k * 1000 + i - 20;  // every value distinct, some negative
  const std::vector<uint8_t> image = aiwriter::encode(p);
  ASSERT_EQ(image.size(), size_t(Personal_kFileSize));
  // 48 bytes of row letters (4 x 12) and 13 records of 228 bytes: 48 + 2964 = 3012. Of each record
  // 56 x 4 = 224 bytes are values, which leaves 4 for the id.
  ASSERT_EQ(Personal_kFileSize, 3012);
  std::string error;
  ASSERT_TRUE(aiwriter::writePersonalities(dir.path("data"), p, &error)) << error;

  // An image in memory reads the same; one byte short is refused.
  EXPECT_EQ(Personal_LoadMemory(image.data(), int32_t(image.size()) - 1), 0);
  EXPECT_EQ(Personal_LoadMemory(image.data(), int32_t(image.size())), 1);
  // The horn timer is the last value, number 55: 7 * 1000 + 55 - 20 = 7035.
  EXPECT_EQ(Personal_Get(7)->hornTimer, 7035);
  // Put back the built-in table, or the checks after the file load could pass on what the memory
  // load left behind.
  Personal_gTable = Personal_kBuiltIn;

  Personal_LoadAll();
  EXPECT_TRUE(aborts.texts().empty()) << aborts.all();
  for (int r = 0; r < 4; ++r)
    for (int s = 0; s < 12; ++s) EXPECT_EQ(Personal_gTable.rows[r][s], uint8_t(rows[r][s]));
  for (int k = 0; k < 13; ++k) {
    const Personality* q = Personal_Get(k);
    EXPECT_EQ(q->id, 'a' + k);
    // The file's flat values map onto the two curves in turn: 0 to 20 are the speed factors, 21 to
    // 41 the acceleration factors.
    for (int i = 0; i < 21; ++i) {
      EXPECT_EQ(q->speedFactor[i], k * 1000 + i - 20);
      EXPECT_EQ(q->accelFactor[i], k * 1000 + 21 + i - 20);
    }
    // Values 42..55 by name.
    EXPECT_EQ(q->value42, k * 1000 + 22);
    EXPECT_EQ(q->blockRange, k * 1000 + 24);
    EXPECT_EQ(q->oncomingLookAhead, k * 1000 + 28);
    EXPECT_EQ(q->laneOffsets[0], k * 1000 + 29);
    EXPECT_EQ(q->laneOffsets[3], k * 1000 + 32);
    EXPECT_EQ(q->newOffsetChance, k * 1000 + 33);
    EXPECT_EQ(q->hornTimer, k * 1000 + 35);
  }
  // The arguments are slot, then row, and the result is a record index. Row 0 begins with 'm', the
  // 13th letter, so slot 0 gives 12.
  EXPECT_EQ(Personal_Letter(0, 0), 12);  // 'm'
  EXPECT_EQ(Personal_Letter(11, 0), 1);  // 'b'
  EXPECT_EQ(Personal_Letter(1, 3), 3);   // 'd'

  // A second load starts again from the built-in table: a good file read
  // over it, not over the previous race's values.
  Personal_gTable.records[4].blockRange = -5;
  Personal_LoadAll();
  // The block range is value 44: 4 * 1000 + 44 - 20 = 4024, so the -5 is gone.
  EXPECT_EQ(Personal_Get(4)->blockRange, 4024);
}

TEST_F(PersonalFiles, DamagedOrMissingFilesAreRefused) {
  const std::vector<uint8_t> good = aiwriter::encode(aiwriter::demoPersonalities());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no file
    const char* report;
  };
  std::vector<uint8_t> shortFile(good.begin(), good.end() - 1);
  std::vector<uint8_t> swapped = good;
  // A record starts with its id byte, and the first record follows the 48 row bytes. Record 5 has
  // to be 'f'.
  swapped[48 + 5 * 228] = 'g';  // record 5 claims to be 'g'
  std::vector<uint8_t> lastWrong = good;
  // Only the id of record 12 is wrong, so the check has to reach the very last record to notice
  // it.
  lastWrong[48 + 12 * 228] = 'n';
  std::vector<Case> cases;
  cases.push_back({"missing", {}, "ERROR: cannot open"});
  cases.push_back({"one byte short", shortFile, "is damaged"});
  cases.push_back({"record out of order", swapped, "is damaged"});
  cases.push_back({"last record wrong", lastWrong, "is damaged"});
  cases.push_back({"rows only", std::vector<uint8_t>(good.begin(), good.begin() + 48), "is damaged"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one folder, so the previous case's file has to go first. Removing a file
    // that does not exist is no error.
    std::filesystem::remove(dir.path("data/prsonal.dat"));
    if (!c.bytes.empty()) write(c.bytes);
    aborts.texts().clear();
    // A marker that differs from the built-in timer of 1, so any write to this field by a refused
    // load would show.
    Personal_gTable.records[3].hornTimer = 777;  // left over from a race
    EXPECT_EQ(Personal_Load(), 0);
    EXPECT_EQ(Personal_gTable.records[3].hornTimer, 777);  // nothing half-read kept
    // Personal_Load only returns 0 on failure. The report comes from Personal_LoadAll, exactly one
    // per failed load and with the file name in it.
    EXPECT_TRUE(aborts.texts().empty());
    Personal_LoadAll();
    ASSERT_EQ(aborts.texts().size(), 1u);
    EXPECT_NE(aborts.all().find(c.report), std::string::npos) << aborts.all();
    EXPECT_NE(aborts.all().find("prsonal.dat"), std::string::npos) << aborts.all();
  }
  // Extra bytes after the last record change nothing.
  std::vector<uint8_t> longer = good;
  longer.push_back(0xEE);
  write(longer);
  // 3013 bytes still load, so the size is a minimum and not an exact match.
  EXPECT_EQ(Personal_Load(), 1);
}

TEST(PersonalLetters, UnknownLettersSlotsAndRowsSelectRecordZero) {
  // This test does not use the fixture, so it sets the global table itself and restores it at the
  // end.
  Personal_gTable = Personal_kBuiltIn;
  // Includes the neighbours just outside the valid range, '`' before 'a' and 'n' after 'm', and
  // capitals, which do not count as their small letters.
  const uint8_t row[12] = {'a', 'm', 'n', 0, 0xFF, '`', 'b', 'l', 'A', 'M', 'z', 'c'};
  const int32_t expect[12] = {0, 12, 0, 0, 0, 0, 1, 11, 0, 0, 0, 2};
  for (int s = 0; s < 12; ++s) Personal_gTable.rows[1][s] = row[s];
  for (int s = 0; s < 12; ++s) EXPECT_EQ(Personal_Letter(s, 1), expect[s]) << s;
  EXPECT_EQ(Personal_Letter(12, 1), 0);
  EXPECT_EQ(Personal_Letter(-1, 1), 0);
  // Slot 1 of row 1 holds 'm' and would give 12, so the 0 here comes from the row being out of
  // range.
  EXPECT_EQ(Personal_Letter(1, 4), 0);
  EXPECT_EQ(Personal_Letter(1, -1), 0);
  // A row of all 'm' gives every opponent the same record.
  for (int s = 0; s < 12; ++s) EXPECT_EQ(Personal_Get(Personal_Letter(s, 2)), Personal_Get(12));
  // These compare addresses: an index outside 0 to 12 yields record 0 itself, so the result can be
  // used without a null check.
  EXPECT_EQ(Personal_Get(13), Personal_Get(0));
  EXPECT_EQ(Personal_Get(-1), Personal_Get(0));
  // Rows by race: knock-out, tournament, single with one opponent or more.
  struct Race {
    int32_t type, opponents, row;
  };
  // Type 2 takes row 0 and type 1 row 1, whatever the number of opponents. Other types, 7 and -1
  // included, count as single races: row 2 below two opponents, row 3 from two up.
  const Race races[] = {{2, 5, 0}, {1, 5, 1}, {0, 0, 2}, {0, 1, 2}, {0, 2, 3}, {7, 3, 3}, {-1, 1, 2}};
  for (const Race& r : races) EXPECT_EQ(Personal_RowOf(r.type, r.opponents), r.row) << r.type << " " << r.opponents;
  Personal_gTable = Personal_kBuiltIn;
}

}  // namespace
