// The track records files: names, the text source, loading and rebuilding,
// the refusal of damaged or foreign files (left in place), whole writes,
// entering records in order, and the lines and sorts the pages use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/common/front.h"
#include "frontend/common/prhstat.h"
#include "frontend/common/stattool.h"
#include "frontend/common/trkstat.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "include/compat.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/recordsart.h"

namespace {

using recordsart::Line;

// Copies the characters of a string without a closing zero, so a file written from it is as long
// as the text.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Compares the four fields that carry meaning, entry by entry over the whole table. The reserved
// bytes of the file layout are left out, so two files that differ there can still give equal
// tables.
bool same(const TrackRecordFile& a, const TrackRecordFile& b) {
  for (int32_t k = 0; k < Stattool_kEntries; k++) {
    const TrackRecordEntry &x = a.entries[k], &y = b.entries[k];
    if (std::strcmp(x.name, y.name) || x.car != y.car || x.time != y.time || x.style != y.style) return false;
  }
  return true;
}

// The parser's return value is dropped; a test of a short or broken source judges it by which
// entries got a time.
TrackRecordFile parse(const std::string& text) {
  TrackRecordFile f;
  Stattool_ParseSource(text.data(), int32_t(text.size()), &f);
  return f;
}

// Points the stats folder slot of PathTable at a scratch directory, so the load and save calls
// work on real files there. Tests write files through dir with names from at(), while the code
// under test finds the same files through PathTable[24].
class RecordsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory manager is process-wide, so a later test in the same process finds lowmemadr set
    // and skips the setup.
    if (!lowmemadr) {
      ASSERT_NE(initmemmanlimit(1000, 10485760), 0);
    }
    ASSERT_TRUE(dir.ok());
    // The whole table is saved before a slot changes, which lets a derived fixture redirect
    // further slots and leave their restoring to this class.
    std::memcpy(saved, PathTable, sizeof saved);
    dir.mkdirs("stats");
    folder = dir.winpath("stats/");
    // The table keeps a bare pointer into folder, so folder must stay unchanged and alive until
    // TearDown puts the old pointers back.
    PathTable[24] = folder.c_str();
    // Language 0 fixes the form of the times in the formatted lines the tests look at.
    Front_gSettings.bytes[FeSettings_kLanguage] = 0;
  }
  void TearDown() override { std::memcpy(PathTable, saved, sizeof saved); }

  // A file of the stats folder.
  std::string at(const std::string& name) const { return "stats/" + name; }

  ScratchDir dir;
  std::string folder;
  const char* saved[PathTable_kSlots] = {};
};

// Covers the mapping from numbers to names and table positions. The expected return value is the
// code really used: 0 to 7 name .stf files, 20 to 27 the .ssf sources of the same tracks, and a
// code outside both ranges falls back to 0, as 8, 19, 28 and -1 show.
TEST(RecordsNames, FileNamesArtNamesAndTrackMaps) {
  const char* savedStats = PathTable[24];
  // The folder text ends in its separator because the file name is appended directly to it.
  PathTable[24] = "S\\";
  const struct {
    int32_t code, used;
    const char* name;
  } kNames[] = {{0, 0, "S\\oval.stf"},  {2, 2, "S\\last.stf"},  {7, 7, "S\\mono.stf"},  {20, 20, "S\\oval.ssf"},
                {22, 22, "S\\last.ssf"}, {27, 27, "S\\mono.ssf"}, {8, 0, "S\\oval.stf"},  {19, 0, "S\\oval.stf"},
                {28, 0, "S\\oval.stf"},  {-1, 0, "S\\oval.stf"}};
  for (const auto& c : kNames) {
    char name[64];
    EXPECT_EQ(Stattool_RecordsFileName(c.code, name, sizeof name), c.used) << c.code;
    EXPECT_STREQ(name, c.name) << c.code;
  }
  PathTable[24] = savedStats;
  char art[16];
  Stattool_TrackInfoArtName(2, art, sizeof art);
  EXPECT_STREQ(art, "lrtinfo");
  Stattool_TrackRecordArtName(2, art, sizeof art);
  EXPECT_STREQ(art, "lastrec");
  Stattool_TrackInfoArtName(6, art, sizeof art);
  EXPECT_STREQ(art, "mystinfo");

  // Pairs of track number and stat index. The two orders differ, for example track 3 has index 4,
  // and numbers outside the table, here -1 and 9, give index 0.
  const int32_t kStat[11][2] = {{-1, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 4}, {4, 2}, {5, 3}, {6, 5}, {7, 6}, {8, 7}, {9, 0}};
  for (const auto& c : kStat) EXPECT_EQ(Stattool_StatIndexOfTrack(c[0]), c[1]) << c[0];
  // Laps, group and first entry. Entry 0 is the lap record and each group holds ten places, so a
  // group starts at 1 + 10 * group: 4 laps is group 1 and starts at 11. Lap counts other than 2
  // and 4 land in the last group.
  const int32_t kGroups[6][3] = {{2, 0, 1}, {4, 1, 11}, {8, 2, 21}, {1, 2, 21}, {3, 2, 21}, {0, 2, 21}};
  for (const auto& c : kGroups) {
    EXPECT_EQ(Stattool_LapGroup(c[0]), c[1]) << c[0];
    EXPECT_EQ(Stattool_GroupFirst(c[0]), c[2]) << c[0];
  }
}

// Times are in ticks of 1/64 second and the hundredths are cut, not rounded. 4872 ticks are 76
// whole seconds and 8 ticks; 8 * 100 / 64 is 12.5, shown as 12, which gives 1:16.12. Minutes run
// on past 59, so an hour reads 60:00.00. The language changes only the separators.
TEST(RecordsLines, TimesInEachLanguage) {
  const struct {
    int32_t ticks, language;
    const char* text;
  } kTimes[] = {{0, 0, "0:00.00"},       {63, 0, "0:00.98"},     {230400, 0, "60:00.00"}, {4872, 0, "1:16.12"},
                {4872, 5, "1.16,12"},     {4872, 2, "1'16\"12"},  {4872, 1, "1:16.12"},    {64 * 59 + 63, 3, "0'59\"98"}};
  // This test has no fixture, so it puts the global language back itself.
  const uint8_t language = Front_gSettings.bytes[FeSettings_kLanguage];
  for (const auto& c : kTimes) {
    Front_gSettings.bytes[FeSettings_kLanguage] = uint8_t(c.language);
    char text[24];
    Stattool_FormatTime(c.ticks, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.ticks << " in language " << c.language;
  }
  Front_gSettings.bytes[FeSettings_kLanguage] = language;
}

// The index lists positions in ascending order of key, equal keys in their original order. For {5,
// 3, 5, 1} the smallest key is at 3, then 1, and the two fives follow as 0 and 2.
TEST(RecordsSort, StableAscendingIndexOfBothWidths) {
  const struct {
    std::vector<int32_t> keys;
    std::vector<int16_t> index;
  } kCases[] = {{{5, 3, 5, 1}, {3, 1, 0, 2}},
                {{7}, {0}},
                {{2, 2, 2}, {0, 1, 2}},
                {{9, 8, 7, 6, 5}, {4, 3, 2, 1, 0}},
                {{-4, 300, -4, 0}, {0, 2, 3, 1}}};
  for (const auto& c : kCases) {
    const int32_t n = int32_t(c.keys.size());
    // The same keys go through the 16-bit and the 32-bit version, so the key values in the table
    // must fit in an int16_t.
    std::vector<int16_t> narrow(c.keys.begin(), c.keys.end()), a(c.keys.size()), b(c.keys.size());
    const std::vector<int32_t> before = c.keys;
    Stattool_CreateIndex(n, narrow.data(), a.data());
    Stattool_nCreateIndex(n, c.keys.data(), b.data());
    EXPECT_EQ(a, c.index);
    EXPECT_EQ(b, c.index);
    EXPECT_EQ(c.keys, before);  // the caller's keys stay
  }
  // 50 keys are the most it takes.
  std::vector<int32_t> keys(50);
  std::vector<int16_t> index(50);
  // The product is taken before the remainder, so the keys lie between 988 and 1000 and repeat
  // often among the 50.
  for (int32_t i = 0; i < 50; i++) keys[size_t(i)] = 1000 - i * 7 % 13;
  Stattool_nCreateIndex(50, keys.data(), index.data());
  for (int32_t i = 1; i < 50; i++) EXPECT_LE(keys[size_t(index[size_t(i - 1)])], keys[size_t(index[size_t(i)])]);
}

TEST(RecordsSortDeath, MoreThanFiftyKeysEndTheProgram) {
  // In a fresh process: the other tests leave threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<int32_t> keys(51, 1);
  std::vector<int16_t> index(51);
  // The call runs in a child process, which must end with this exit code and print the message on
  // stderr. One key above the limit is enough.
  EXPECT_EXIT(Stattool_nCreateIndex(51, keys.data(), index.data()), ::testing::ExitedWithCode(kAbortExitCode),
              "not suitable for N > 50");
}

TEST(RecordsSource, NamesInBothFormsAndRangesField) {
  // The same entry with its name alone on a line and in an 8-character
  // field; a bonus car, an hour and a style out of range read as 0.
  const TrackRecordFile f = parse(recordsart::source(
      {"Rookie", 3, 4872, 0}, {{"Rookie", 3, 4872, 0, true}, {"Bonus", 12, 5000, 3}, {"Hour", 4, 230400, 2}},
      {{"Late", 5, 230401, 1}}, {}));
  EXPECT_STREQ(f.entries[0].name, "Rookie");
  EXPECT_EQ(f.entries[0].car, 3);
  EXPECT_EQ(f.entries[0].time, 4872);
  EXPECT_STREQ(f.entries[1].name, "Rookie  ");  // the field's blanks stay
  EXPECT_EQ(f.entries[1].car, 3);
  EXPECT_EQ(f.entries[1].time, 4872);
  EXPECT_EQ(f.entries[2].car, 0);
  EXPECT_EQ(f.entries[2].time, 5000);
  EXPECT_EQ(f.entries[2].style, 0);
  EXPECT_EQ(f.entries[3].time, 230400);
  EXPECT_EQ(f.entries[3].style, 2);
  // No other entry of the 4-lap group has a time, so this one still stands in the group's first
  // place. Its name and style survive although its time was refused.
  EXPECT_STREQ(f.entries[11].name, "Late");  // an hour and a tick: empty, so last
  EXPECT_EQ(f.entries[11].time, 0);
  EXPECT_EQ(f.entries[11].style, 1);
  for (int32_t k = 4; k <= 10; k++) EXPECT_EQ(f.entries[k].time, 0) << k;
}

TEST(RecordsSource, ShortOrBrokenSourcesLeaveTheRestEmpty) {
  const std::string whole = recordsart::houseSource(3, true);
  const TrackRecordFile all = parse(whole);
  EXPECT_GT(all.entries[0].time, 0);
  EXPECT_GT(all.entries[1].time, 0);
  EXPECT_GT(all.entries[11].time, 0);
  EXPECT_GT(all.entries[21].time, 0);
  // Cut inside the 4-lap group: the lap record and the 2-lap group are
  // read, nothing after the cut.
  const size_t cut = whole.find("4 laps") + 20;
  const TrackRecordFile part = parse(whole.substr(0, cut));
  EXPECT_EQ(part.entries[0].time, all.entries[0].time);
  EXPECT_EQ(part.entries[5].time, all.entries[5].time);
  for (int32_t k = 12; k < Stattool_kEntries; k++) EXPECT_EQ(part.entries[k].time, 0) << k;
  // A letter where a number belongs stops the read there.
  std::string broken = whole;
  // The 7 skips the six characters of the heading and one more, and the 4 reaches into the text
  // after it. The damage lies behind the lap record, which is why entry 0 keeps its time and even
  // entry 1 is empty.
  broken.replace(broken.find("2 laps") + 7 + 4, 1, "x");
  const TrackRecordFile b = parse(broken);
  EXPECT_EQ(b.entries[0].time, all.entries[0].time);
  for (int32_t k = 1; k < Stattool_kEntries; k++) EXPECT_EQ(b.entries[k].time, 0) << k;
  // A source out of order is put in order, empty entries last.
  const TrackRecordFile o = parse(recordsart::source({}, {{"Slow", 1, 9000, 0}, {}, {"Fast", 2, 7000, 0}}, {}, {}));
  EXPECT_STREQ(o.entries[1].name, "Fast");
  EXPECT_STREQ(o.entries[2].name, "Slow");
  EXPECT_EQ(o.entries[3].time, 0);
}

// Follows a track from its .ssf source to its .stf records file. Reading falls back to the source
// when there is no records file, and loading also stores the result, after which the stored file
// takes precedence.
TEST_F(RecordsFiles, AMissingFileIsBuiltFromItsSourceAndReadBack) {
  dir.write(at("nort.ssf"), bytes(recordsart::houseSource(3, true)));
  const TrackRecordFile want = parse(recordsart::houseSource(3, true));
  TrackRecordFile f;
  // Reading alone writes nothing.
  ASSERT_EQ(Stattool_ReadRecords(3, &f), 1);
  EXPECT_TRUE(same(f, want));
  EXPECT_FALSE(dir.exists(at("nort.stf")));
  EXPECT_EQ(Stattool_GetLapRecord(3), want.entries[0].time);
  // Loading writes the records file, which then reads back the same.
  ASSERT_EQ(Stattool_LoadRecords(3, &f), 1);
  EXPECT_EQ(dir.read(at("nort.stf")).size(), size_t(Stattool_kFileSize));
  // The source now holds something else. If the second load went back to it, the comparison with
  // want would fail, so equality shows that the .stf file was used.
  dir.write(at("nort.ssf"), bytes("changed\n1\nLap\nOther\n0 1 0\n"));
  TrackRecordFile again;
  ASSERT_EQ(Stattool_LoadRecords(3, &again), 1);
  EXPECT_TRUE(same(again, want));
  // Without a source the track has no records: an empty file, no lap record.
  ASSERT_EQ(Stattool_LoadRecords(5, &f), 1);
  EXPECT_EQ(Stattool_HasRecords(f), 0);
  EXPECT_EQ(dir.read(at("med.stf")), std::vector<uint8_t>(Stattool_kFileSize, 0));
  char line[96];
  EXPECT_EQ(Stattool_FormatLapRecord(5, line, sizeof line), 0);
  EXPECT_EQ(Stattool_FormatLapRecord(3, line, sizeof line), 1);
  // The name is padded to 11 columns, here six letters and five blanks.
  EXPECT_NE(std::string(line).find("Korval     "), std::string::npos) << line;
}

// Checks the byte layout of a saved file, the round trip through ReadRecords, and how
// savefilewhole behaves when it can't finish.
TEST_F(RecordsFiles, WritesAreWholeAndReadBackExactly) {
  TrackRecordFile f;
  Stattool_ClearRecords(&f);
  f.entries[0] = {"Lapper", 14, 5555, 1};
  ASSERT_EQ(Stattool_InsertRaceRecord(&f, 4, {"Four", 7, 20000, 2}), 1);
  ASSERT_EQ(Stattool_SaveRecords(1, f), 1);
  const std::vector<uint8_t> image = dir.read(at("oz.stf"));
  ASSERT_EQ(image.size(), size_t(Stattool_kFileSize));
  // Entry 11 (4 laps, first) at byte 220: name, car, time, style, reserved 0.
  const uint8_t* e = image.data() + 220;
  EXPECT_STREQ(reinterpret_cast<const char*>(e), "Four");
  EXPECT_EQ(e[10] | e[11] << 8, 7);
  // Three bytes of the time are enough to compare, because the longest accepted time, 230400, is
  // 0x038400.
  EXPECT_EQ(e[12] | e[13] << 8 | e[14] << 16, 20000);
  EXPECT_EQ(e[16], 2);
  EXPECT_EQ(e[18] | e[19], 0);
  TrackRecordFile back;
  ASSERT_EQ(Stattool_ReadRecords(1, &back), 1);
  EXPECT_TRUE(same(back, f));
  // The temporary name is the target's name with .new added, and it must be gone once the save has
  // succeeded.
  EXPECT_FALSE(dir.exists(at("oz.stf.new")));

  // The write helper: a folder that is not there gets nothing; a name that
  // cannot be replaced keeps what is there and leaves no temporary file.
  const std::string nowhere = dir.winpath("missing/x.stf");
  EXPECT_EQ(savefilewhole(nowhere.c_str(), image.data(), 620), 0);
  EXPECT_FALSE(dir.exists("missing"));
  // A folder that isn't empty takes the target's name, so the finished temporary file can't be
  // moved into place.
  dir.mkdirs("stats/taken.stf/inside");
  const std::string taken = dir.winpath("stats/taken.stf");
  EXPECT_EQ(savefilewhole(taken.c_str(), image.data(), 620), 0);
  EXPECT_TRUE(dir.exists("stats/taken.stf/inside"));
  EXPECT_FALSE(dir.exists("stats/taken.stf.new"));
}

// Each bad file is a change to an otherwise valid image or a wrong size or content as a whole.
// Loading must return 0 with an empty table, and a later save must leave the file byte for byte as
// it was.
TEST_F(RecordsFiles, DamagedOrForeignFilesAreRefusedAndLeftInPlace) {
  // The source is present and good on purpose: a refused .stf must not be quietly rebuilt from it,
  // so the table has to come back empty all the same.
  dir.write(at("pac.ssf"), bytes(recordsart::houseSource(4, true)));
  TrackRecordFile good = parse(recordsart::houseSource(4, true));
  uint8_t image[Stattool_kFileSize];
  Stattool_EncodeRecords(good, image);
  const std::vector<uint8_t> sound(image, image + Stattool_kFileSize);
  // Overwrites bytes of a copy, so the cases don't affect each other. The parameter at is a byte
  // offset and hides the fixture's at() inside the lambda.
  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    std::vector<uint8_t> f = sound;
    for (size_t i = 0; i < with.size(); i++) f[at + i] = with[i];
    return f;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } kBad[] = {
      {"619 bytes", std::vector<uint8_t>(sound.begin(), sound.end() - 1)},
      {"621 bytes", [&] {
         std::vector<uint8_t> f = sound;
         f.push_back(0);
         return f;
       }()},
      {"empty", {}},
      {"text of the right size", std::vector<uint8_t>(620, 'x')},
      {"name not ended", patched(20, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'})},
      {"car 15", patched(20 * 3 + 10, {15, 0})},
      {"negative car", patched(20 * 3 + 10, {0xFF, 0xFF})},
      {"time above an hour", patched(20 * 4 + 12, {0x01, 0x84, 0x03, 0x00})},
      {"negative time", patched(20 * 0 + 12, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"style 3", patched(20 * 22 + 16, {3, 0})},
      {"top ten out of order", patched(20 * 2 + 12, {1, 0, 0, 0})},
      {"a time after an empty slot", patched(20 * 30 + 12, {0x10, 0x27, 0, 0})},
  };
  for (const auto& c : kBad) {
    const std::vector<uint8_t>& file = c.file;
    dir.write(at("pac.stf"), file);
    TrackRecordFile f;
    // A capture must be ended before the next one begins, so the load and the save below each have
    // their own pair. The save's message is dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Stattool_LoadRecords(4, &f), 0) << c.what;
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("pac.stf refused"), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(Stattool_HasRecords(f), 0) << c.what;
    EXPECT_EQ(Stattool_GetLapRecord(4), 0) << c.what;
    EXPECT_EQ(Stattool_RecordsRefused(4), 1) << c.what;
    // Nothing is written over it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Stattool_SaveRecords(4, good), 0) << c.what;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir.read(at("pac.stf")), file) << c.what;
  }
  // The sound file is taken, its reserved bytes whatever they hold.
  dir.write(at("pac.stf"), patched(20 * 5 + 18, {0xAB, 0xCD}));
  TrackRecordFile f;
  EXPECT_EQ(Stattool_ReadRecords(4, &f), 1);
  EXPECT_TRUE(same(f, good));
  // Clearing on the player's word replaces even a refused file.
  dir.write(at("pac.stf"), std::vector<uint8_t>(100, 'x'));
  testing::internal::CaptureStderr();
  // The second argument chooses the content: 1 writes an empty table, 0 rebuilds from the source.
  // Unlike SaveRecords, this call may replace a refused file.
  EXPECT_EQ(Stattool_RebuildRecords(4, 1), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(dir.read(at("pac.stf")), std::vector<uint8_t>(Stattool_kFileSize, 0));
  EXPECT_EQ(Stattool_RebuildRecords(4, 0), 1);
  ASSERT_EQ(Stattool_ReadRecords(4, &f), 1);
  EXPECT_TRUE(same(f, good));
}

// Insertion returns the place from 1 to 10, or 0 when the time doesn't enter. The steps build on
// one table, so changing a time or the order of the calls changes the places expected further
// down.
TEST(RecordsEntering, RaceTimesGoInOrderAndThePushedOutOneIsDropped) {
  TrackRecordFile f;
  Stattool_ClearRecords(&f);
  // The first record of an empty table is first; the rest stay empty.
  EXPECT_EQ(Stattool_InsertRaceRecord(&f, 2, {"One", 1, 9000, 0}), 1);
  EXPECT_STREQ(f.entries[1].name, "One");
  for (int32_t k = 2; k <= 10; k++) EXPECT_EQ(f.entries[k].time, 0) << k;
  // Faster and slower times find their places.
  EXPECT_EQ(Stattool_InsertRaceRecord(&f, 2, {"Fast", 2, 8000, 0}), 1);
  EXPECT_EQ(Stattool_InsertRaceRecord(&f, 2, {"Mid", 3, 8500, 0}), 2);
  EXPECT_EQ(Stattool_InsertRaceRecord(&f, 2, {"Tie", 4, 8500, 0}), 3);  // after the earlier equal time
  const char* kOrder[4] = {"Fast", "Mid", "Tie", "One"};
  for (int32_t i = 0; i < 4; i++) EXPECT_STREQ(f.entries[1 + i].name, kOrder[i]);
  // A time of 0 means an empty entry, so it can't be entered as a record.
  EXPECT_EQ(Stattool_InsertRaceRecord(&f, 2, {"Zero", 4, 0, 0}), 0);
  // Fill the ten, then a time equal to the tenth qualifies and pushes it
  // out; a tick slower does not.
  for (int32_t i = 0; i < 6; i++) EXPECT_EQ(Stattool_InsertRaceRecord(&f, 2, {"Pad", 5, 10000 + i, 0}), 5 + i);
  ASSERT_EQ(f.entries[10].time, 10005);
  EXPECT_EQ(Stattool_InsertRaceRecord(&f, 2, {"Slower", 6, 10006, 0}), 0);
  EXPECT_EQ(f.entries[10].time, 10005);
  // Against the tenth entry a tie wins: the newcomer takes place 10 and the old entry with 10005
  // goes. Higher up, as with Tie above, an equal time goes behind the earlier one.
  EXPECT_EQ(Stattool_InsertRaceRecord(&f, 2, {"Equal", 7, 10005, 1}), 10);
  EXPECT_STREQ(f.entries[10].name, "Equal");
  // First place moves the others down by one. The pad with 10004 slides from 9 to 10 and Equal
  // falls off the end.
  EXPECT_EQ(Stattool_InsertRaceRecord(&f, 2, {"Best", 8, 100, 2}), 1);
  EXPECT_STREQ(f.entries[1].name, "Best");
  EXPECT_STREQ(f.entries[10].name, "Pad");  // Equal was pushed out
  // The other groups are untouched.
  for (int32_t k = 11; k < Stattool_kEntries; k++) EXPECT_EQ(f.entries[k].time, 0) << k;
  EXPECT_EQ(Stattool_InsertRaceRecord(&f, 8, {"Eight", 9, 50000, 0}), 1);
  EXPECT_STREQ(f.entries[21].name, "Eight");

  // Lap records: none yet, equal or faster.
  EXPECT_EQ(Stattool_IsLapRecord(f, 4000), 1);
  EXPECT_EQ(Stattool_IsLapRecord(f, 0), 0);
  f.entries[0] = {"Lap", 1, 4000, 0};
  EXPECT_EQ(Stattool_IsLapRecord(f, 4000), 1);
  EXPECT_EQ(Stattool_IsLapRecord(f, 3999), 1);
  EXPECT_EQ(Stattool_IsLapRecord(f, 4001), 0);
}

TEST(RecordsEntering, ARecordLineHoldsItsFields) {
  char line[96];
  // The line end in the name must not reach the output: the name is cut there and padded to 11
  // columns. An entry with time 0 gives no line and returns 0.
  EXPECT_EQ(Stattool_FormatEntry({"Rookie\n", 3, 4872, 0}, line, sizeof line), 1);
  EXPECT_EQ(std::string(line).substr(0, 11), "Rookie     ");
  EXPECT_NE(std::string(line).find("     1:16.12     "), std::string::npos) << line;
  EXPECT_EQ(Stattool_FormatEntry({"", 0, 0, 0}, line, sizeof line), 0);
  EXPECT_STREQ(Stattool_CarName(36), Stattool_kNoCarName);
  EXPECT_STREQ(Stattool_CarName(18), Stattool_kNoCarName);
}

// ---- Player statistics ---------------------------------------------------------------

class PlayerStats : public RecordsFiles {
 protected:
  void SetUp() override {
    // The base class must run first: it saves PathTable before slot 30 is redirected below, and
    // its TearDown then restores that slot too.
    RecordsFiles::SetUp();
    dir.mkdirs("prh");
    prh = dir.winpath("prh/");
    PathTable[30] = prh.c_str();
    savedSetup = GameSetup_gData;
    savedSettings = Front_gSettings;
    uint8_t* st = Front_gSettings.bytes;
    st[FeSettings_kKeepPlayerStats] = 1;
    st[FeSettings_kRaceType] = 0;
    st[FeSettings_kP1Extra] = st[FeSettings_kP2Extra] = 0;
    st[FeSettings_kBonusCars] = 0;
    st[FeSettings_kBackward] = 0;
    GameSetup_gData.commMode = 0;
    GameSetup_gData.STYLE = 0;
    GameSetup_gData.TRACK = 3;  // stat index 4: "pac"
    GameSetup_gData.NUMLAPS = 2;
    GameSetup_gData.BACKWARD = 0;
    cars.assign(2, carObj{});
    types[0].carType = 5;
    types[1].carType = 7;
    // The cars hold pointers into the fixture's types array, so changing a carType there changes
    // the car that is recorded.
    for (int32_t i = 0; i < 2; i++) cars[size_t(i)].typeRecord = &types[i];
  }
  void TearDown() override {
    GameSetup_gData = savedSetup;
    Front_gSettings = savedSettings;
    RecordsFiles::TearDown();
  }
  // Car 0 finished a race of two laps.
  void race(int32_t lap0, int32_t lap1, Fixed top0, Fixed top1) {
    carObj& c = cars[0];
    c.status = 2;
    c.lapTimes[0] = lap0, c.lapTimes[1] = lap1;
    c.lapTopSpeed[0] = top0, c.lapTopSpeed[1] = top1;
    c.lapStartTick = lap0 + lap1;
  }

 public:
  // These members are public because the case lambdas in a later test reach cars and types through
  // a PlayerStats reference.
  std::string prh;
  GameSetup savedSetup;
  FeSettings savedSettings;
  std::vector<carObj> cars;
  GameSetupCar types[2] = {};
};

TEST_F(PlayerStats, RacesGrowTheHistoryMostRecentFirstTheEleventhPushingOutTheOldest) {
  char name[64];
  Prhstat_FileName(4, 0, name, sizeof name);
  EXPECT_EQ(std::string(name), prh + "pac.stf");
  // Adding 20 to the stat index selects the .ssf source, as with the records files, and a nonzero
  // second argument puts a b in front for the backward track.
  Prhstat_FileName(24, 1, name, sizeof name);
  EXPECT_EQ(std::string(name), prh + "bpac.ssf");
  // The first race on the track makes the file (no text source: empty)
  // and is kept in it.
  race(3000, 2900, 60 << 16, 61 << 16);
  EXPECT_EQ(Prhstat_AddRace(cars.data(), 2), 1);
  const std::vector<uint8_t> first = dir.read("prh/pac.stf");
  ASSERT_EQ(first.size(), size_t(Prhstat_kFileSize));
  // Each car has 600 bytes: three lengths of ten 20-byte entries. Car 5 with 2 laps therefore
  // starts at 3000, and its best lap at byte 8 is the smaller of 3000 and 2900.
  EXPECT_EQ(first[600 * 5 + 8] | first[600 * 5 + 9] << 8, 2900);
  std::vector<uint8_t> rest = first;
  // Blanking the one written entry and comparing with zeros shows that nothing else in the file
  // was touched.
  std::fill(rest.begin() + 600 * 5, rest.begin() + 600 * 5 + Prhstat_kEntrySize, uint8_t(0));
  EXPECT_EQ(rest, std::vector<uint8_t>(Prhstat_kFileSize, 0)) << "one entry, the rest empty";
  // Then each race goes first in its car's and length's list.
  for (int32_t n = 0; n < 11; n++) {
    // The two laps add up to 5900 in each round, so the race time stays fixed while best lap and
    // top velocity tell the races apart. Round 10 has laps of 2990 and 2910, giving a best lap of
    // 2910.
    race(3000 - n, 2900 + n, (60 + n) << 16, (61 + n) << 16);
    ASSERT_EQ(Prhstat_AddRace(cars.data(), 2), 1) << n;
  }
  PlayerStatsEntry h[Prhstat_kHistory];
  ASSERT_EQ(Prhstat_LoadHistory(h, 4, 5, 2), 1);
  for (int32_t i = 0; i < Prhstat_kHistory; i++) {
    // Twelve races were added in all, counting the one before the loop. The ten kept are rounds 10
    // down to 1, so both the first race and round 0 have been pushed out.
    const int32_t n = 10 - i;  // the eleventh first; the first of the eleven dropped
    EXPECT_EQ(h[i].car, 5);
    EXPECT_EQ(h[i].laps, 2);
    EXPECT_EQ(h[i].bestLap, std::min(3000 - n, 2900 + n)) << i;
    EXPECT_EQ(h[i].raceTime, 5900) << i;
    EXPECT_EQ(h[i].topVelocity, (61 + n) << 16) << i;  // the later lap's, the higher
  }
  // Other lists stay empty; the bytes are where the layout puts them.
  PlayerStatsEntry four[Prhstat_kHistory];
  ASSERT_EQ(Prhstat_LoadHistory(four, 4, 5, 4), 1);
  EXPECT_EQ(four[0].bestLap, 0);
  const std::vector<uint8_t> image = dir.read("prh/pac.stf");
  ASSERT_EQ(image.size(), size_t(Prhstat_kFileSize));
  const uint8_t* e = image.data() + 600 * 5;
  EXPECT_EQ(e[0], 5);
  EXPECT_EQ(e[2], 2);
  EXPECT_EQ(e[8] | e[9] << 8, std::min(3000 - 10, 2900 + 10));
  // Equal top velocities: the later lap's counts.
  carObj tie{};
  tie.lapTopSpeed[0] = tie.lapTopSpeed[2] = 9, tie.lapTopSpeed[1] = 3;
  // The result is a lap index, not a speed. Laps 0 and 2 share the top value and the later one, 2,
  // is returned, while BestLap settles a tie the other way.
  EXPECT_EQ(Stattool_TopVelocity(tie, 3), 2);
  tie.lapTimes[0] = 50, tie.lapTimes[1] = 40, tie.lapTimes[2] = 40;
  EXPECT_EQ(Stattool_BestLap(tie, 3), 1);  // equal best laps: the earlier
}

// Starts from a file with one counted race. Each case spoils one condition, and both the return
// value and the unchanged file bytes must show that nothing was added.
TEST_F(PlayerStats, RacesThatDoNotCountAddNothing) {
  race(3000, 2900, 60 << 16, 61 << 16);
  ASSERT_EQ(Prhstat_AddRace(cars.data(), 2), 1);
  const std::vector<uint8_t> before = dir.read("prh/pac.stf");
  const struct {
    const char* what;
    void (*change)(PlayerStats&);
  } kCases[] = {
      {"arcade", [](PlayerStats&) { GameSetup_gData.STYLE = 1; }},
      {"not finished", [](PlayerStats& t) { t.cars[0].status = 1; }},
      {"statistics off", [](PlayerStats&) { Front_gSettings.bytes[FeSettings_kKeepPlayerStats] = 0; }},
      {"multiplayer single race", [](PlayerStats&) { Front_gSettings.bytes[FeSettings_kRaceType] = 3; }},
      {"extra option", [](PlayerStats&) { Front_gSettings.bytes[FeSettings_kP2Extra] = 1; }},
      {"a bonus car not unlocked", [](PlayerStats& t) { t.types[0].carType = 12; }},
      {"the local car of a linked race did not finish",
       [](PlayerStats& t) {
         GameSetup_gData.commMode = 3;
         GameSetup_gData.LOCALCAR = 1;
         t.cars[1].status = 1;
       }},
  };
  for (const auto& c : kCases) {
    const GameSetup setup = GameSetup_gData;
    const FeSettings settings = Front_gSettings;
    // race() sets status 2 again, so it has to come before the change; the other way round the
    // "not finished" case would be undone.
    race(3000, 2900, 60 << 16, 61 << 16);
    c.change(*this);
    EXPECT_EQ(Prhstat_AddRace(cars.data(), 2), 0) << c.what;
    EXPECT_EQ(dir.read("prh/pac.stf"), before) << c.what;
    GameSetup_gData = setup;
    Front_gSettings = settings;
    // The two saved structures don't cover the fixture's own car types, so the bonus car case is
    // put back by hand.
    types[0].carType = 5;
  }
  // A linked race counts the local car's race, a backward one its own file.
  GameSetup_gData.commMode = 3;
  GameSetup_gData.LOCALCAR = 1;
  cars[1] = cars[0];
  // Copying car 0 also copied its pointer to types[0]. Without this line the race would be
  // recorded for car 5 instead of car 7.
  cars[1].typeRecord = &types[1];
  cars[1].status = 2;
  GameSetup_gData.BACKWARD = 1;
  EXPECT_EQ(Prhstat_AddRace(cars.data(), 2), 1);  // in a new "bpac.stf"
  EXPECT_EQ(dir.read("prh/pac.stf"), before);
  PlayerStatsFile f;
  ASSERT_EQ(Prhstat_Read(4, 1, &f), 1);
  // The indices are car, length and place, so this is the most recent 2-lap race of car 7.
  EXPECT_EQ(f.list[7][0][0].car, 7);
}

// The file must agree with itself: an entry's car and laps must match the list it stands in, its
// values must fit together, and a list has no gaps. A refused file is neither added to nor
// replaced.
TEST_F(PlayerStats, DamagedOrForeignStatisticsAreRefusedAndLeftInPlace) {
  race(3000, 2900, 60 << 16, 61 << 16);
  ASSERT_EQ(Prhstat_AddRace(cars.data(), 2), 1);
  const std::vector<uint8_t> sound = dir.read("prh/pac.stf");
  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    std::vector<uint8_t> f = sound;
    for (size_t i = 0; i < with.size(); i++) f[at + i] = with[i];
    return f;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } kBad[] = {
      {"8999 bytes", std::vector<uint8_t>(sound.begin(), sound.end() - 1)},
      {"text", std::vector<uint8_t>(9000, '7')},
      {"in another car's list", patched(600 * 5, {6})},
      {"in another length's list", patched(600 * 5 + 2, {4})},
      {"race time below its best lap", patched(600 * 5 + 12, {0, 0, 0, 0})},
      // Car 5's race copied to the second place of its 4-lap list.
      {"after an empty entry", [&] {
         // The copied entry gets 4 as its laps, which matches its new list, so the empty first
         // place before it is the one thing wrong.
         std::vector<uint8_t> f = patched(600 * 5 + 200 + 20, std::vector<uint8_t>(sound.begin() + 3000, sound.begin() + 3020));
         f[600 * 5 + 200 + 20 + 2] = 4;
         return f;
       }()},
      {"an empty entry with values", patched(600 * 9 + 12, {1})},
  };
  for (const auto& c : kBad) {
    dir.write("prh/pac.stf", c.file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Prhstat_AddRace(cars.data(), 2), 0) << c.what;
    PlayerStatsEntry h[Prhstat_kHistory];
    EXPECT_EQ(Prhstat_LoadHistory(h, 4, 5, 2), 0) << c.what;
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("pac.stf refused"), std::string::npos) << c.what << ": " << message;
    // After a refusal the caller's list holds empty entries, not values from the damaged file.
    EXPECT_EQ(h[0].bestLap, 0) << c.what;
    EXPECT_EQ(dir.read("prh/pac.stf"), c.file) << c.what;
  }
}

// Covers the stepping that wraps at both ends and the text lines of the track pages. The settings
// are changed in place, so the whole structure is saved first and restored at the end.
TEST(TrackPages, TrackAndLapCyclesAndTheLengthLine) {
  const FeSettings saved = Front_gSettings;
  uint8_t* s = Front_gSettings.bytes;
  // Without the extra track the cycle runs from 0 to 6; with it, 7 joins, so stepping back from 0
  // gives 7 instead of 6.
  s[FeSettings_kExtraTrack] = 0;
  EXPECT_EQ(Trkstat_StepTrack(6, 1), 0);
  EXPECT_EQ(Trkstat_StepTrack(0, -1), 6);
  s[FeSettings_kExtraTrack] = 1;
  EXPECT_EQ(Trkstat_StepTrack(6, 1), 7);
  EXPECT_EQ(Trkstat_StepTrack(7, 1), 0);
  EXPECT_EQ(Trkstat_StepTrack(0, -1), 7);
  const int32_t kLaps[][3] = {{2, 1, 4}, {4, 1, 8}, {8, 1, 2}, {2, -1, 8}, {4, -1, 2}, {8, -1, 4}};
  for (const auto& c : kLaps) EXPECT_EQ(Trkstat_StepLaps(c[0], c[1]), c[2]) << c[0] << " " << c[1];
  const struct {
    int32_t language, units, track;
    const char* starts;
  } kLengths[] = {{5, 1, 0, "5,1"}, {0, 1, 0, "5.1"}, {0, 0, 0, "3.2"}, {5, 0, 4, "5,0"}, {1, 1, 6, "7.6"}};
  for (const auto& c : kLengths) {
    s[FeSettings_kLanguage] = uint8_t(c.language);
    s[FeSettings_kUnits] = uint8_t(c.units);
    char line[64];
    Trkstat_LengthLine(c.track, line, sizeof line);
    EXPECT_EQ(std::string(line).substr(0, 3), c.starts) << c.language << " " << c.track;
  }
  char line[32];
  // The place of the number depends on the language: it ends the line in language 5 and begins it
  // in language 0.
  s[FeSettings_kLanguage] = 5;
  Trkstat_LapsLine(4, 174, line, sizeof line);
  EXPECT_EQ(std::string(line).back(), '4');  // "%s %d" in Swedish
  s[FeSettings_kLanguage] = 0;
  Trkstat_LapsLine(4, 174, line, sizeof line);
  EXPECT_EQ(line[0], '4');
  Front_gSettings = saved;
}

}  // namespace
