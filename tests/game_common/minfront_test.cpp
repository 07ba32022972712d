/*
 * Checks how setup text becomes a stream of 32-bit words, from single numbers up to whole files
 * and command lines. The table tests call the number parser and the lookups directly. The
 * fixture's parse() runs one text through a writer over a local buffer, while build() makes the
 * full stream from default.txt in a scratch folder followed by the arguments. A test must
 * therefore write its files with file() before it calls build(). Messages are caught in one shared
 * list, which a test clears before it counts again.
 */
#include "game/common/minfront.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/fesettings.h"
#include "game/common/gamesetup.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/sys/scratchdir.h"

namespace {

std::vector<std::string> gMessages;
void keep_message(const char* m) { gMessages.emplace_back(m); }

using Words = std::vector<int32_t>;

// Points the preferences folder and the report hook at test-owned objects for one test and puts
// them back afterwards.
class MinFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Streams come from this memory manager, which is set up once per process; later tests find
    // lowmemadr already set.
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
    gMessages.clear();
    saved_report = MinFront_gReport;
    MinFront_gReport = keep_message;
    ASSERT_TRUE(dir.ok());
    // The global keeps only a pointer into this string, so prefs is a member and must not change
    // until TearDown clears the pointer.
    prefs = dir.winpath("");
    MinFront_gPrefsFolder = prefs.c_str();
  }
  void TearDown() override {
    MinFront_gReport = saved_report;
    MinFront_gPrefsFolder = nullptr;
    closewinfiles();
  }

  // The records one text writes.
  Words parse(const std::string& text, int comments = 1, int32_t capacity = 4096) {
    std::vector<int32_t> buf(static_cast<size_t>(capacity));
    MinFront_Writer w;
    MinFront_InitWriter(&w, buf.data(), capacity);
    MinFront_ParseText(text.data(), static_cast<int32_t>(text.size()), "test.txt", comments, &w);
    return Words(buf.begin(), buf.begin() + w.count);
  }

  // Writes into the folder that build() reads from; a second call with the same name replaces the
  // text, which the include test relies on.
  void file(const std::string& name, const std::string& text) const {
    dir.write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

  // The whole setup stream, end word included.
  Words build(std::vector<std::string> args) {
    // The pointers lead into the by-value strings, so the loop must take references: pointers into
    // copies would dangle before the call.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int32_t* block = MinFront_BuildSetupStream(static_cast<int>(argv.size()), argv.data());
    if (!block) return {};
    // getmemsize counts bytes, so a quarter of it is the word count. Comparing the whole block
    // also proves that nothing follows the end word.
    int32_t n = getmemsize(block) / 4;
    Words out(block, block + n);
    freemem(block);
    return out;
  }

  ScratchDir dir;
  std::string prefs;
  void (*saved_report)(const char*) = nullptr;
};

TEST(MinFrontNumber, ParseNumberTable) {
  // Commas shift the earlier parts, by amounts that depend on how many there are: "1,2" puts the 1
  // at bit 16, "1,2,3" puts it at bit 20 and gives 1179651. Values wrap to 32 bits, so 4294967297
  // leaves 1.
  struct Case {
    const char* text;
    int32_t value;
    int unknown;
  } const cases[] = {
      {"5", 5, 0},
      {"-5", -5, 0},
      {"-0x10", -16, 0},
      {"x1f", 31, 0},
      {"0x1F", 31, 0},
      {"0xAbC", 0xABC, 0},
      {"1,2", 65536 + 2, 0},
      {"1,2,3", (1 << 20) + (2 << 16) + 3, 0},
      {"1,2,3,4", (1 << 20) + (2 << 16) + (3 << 8) + 4, 0},
      {"-1,-2", -65536 - 2, 0},  // 0xFFFF0000 + 0xFFFFFFFE
      {"1-2", 8, 0},             // 1 x 10 + 2 x -1
      {"GameSetup_kAI", 2, 0},
      {"gamesetup_kai", 2, 0},
      {"numCars", 16, 0},
      {"SC_UP", 72, 0},
      {"SC_RIGHT", 77, 0},
      {"PSX_CROSS", 0x4000, 0},
      {"0SC_UP", 72, 0},  // a letter while the value is still 0
      {"12abc", 12, 0},   // letters after digits are passed over
      {"Unknown", 0, 1},
      {"xyz", 0, 1},  // 'x' turns hex on; "yz" is no symbol
      {"2147483648", INT_MIN, 0},
      {"4294967297", 1, 0},
      {"", 0, 0},
      {"0x", 0, 0},
  };
  for (const Case& c : cases) {
    int unknown = 0;
    EXPECT_EQ(MinFront_ParseNumber(c.text, &unknown), c.value) << c.text;
    EXPECT_EQ(unknown, c.unknown) << c.text;
  }
}

TEST(MinFrontTables, KeywordAndSymbolTables) {
  int32_t n = 0;
  while (MinFront_kKeywords[n].name) n++;
  EXPECT_EQ(n, 130);
  n = 0;
  while (MinFront_kSymbols[n].name) n++;
  EXPECT_EQ(n, 136);
  for (int32_t i = 0; i < 136; i++) EXPECT_NE(MinFront_kSymbols[i].value, 43) << MinFront_kSymbols[i].name;
  // The kind is the low byte of a binding record; 0 means not found.
  EXPECT_EQ(MinFront_FindBindingKind("intface"), 4);
  EXPECT_EQ(MinFront_FindBindingKind("Nope"), 0);
}

TEST_F(MinFrontTest, EntryTable) {
  // Most records are {tag, value}; a car field gives {tag, car, value} for each car, with the
  // range cut to 0..15, so "14 to 20" leaves 14 and 15. A binding packs kind + code * 256:
  // Key,SC_UP is 3 + 72 * 256 = 18435. A line-up stores its item count before the items. An
  // unknown symbol still writes a record, with value 0, and adds a message.
  struct Case {
    std::string text;
    Words words;
    size_t messages;
  } const cases[] = {
      {"numlaps = 5", {3, 5}, 0},
      {"\tTRACK\t=\t2\r\n", {10, 2}, 0},
      {"CAR[2 to 4].carClass=GameSetup_kAI", {124, 2, 2, 124, 3, 2, 124, 4, 2}, 0},
      {"CAR[0to 3].RampGas=1", {128, 0, 1, 128, 1, 1, 128, 2, 1, 128, 3, 1}, 0},
      {"CAR[14 TO 20].carType=1", {123, 14, 1, 123, 15, 1}, 0},
      {"CAR[-3 to 0].Colour=2", {126, 0, 2}, 0},
      {"CAR[7].GearRatio=-0x10", {134, 7, -16}, 0},
      {"CAR[20].carType=1", {}, 1},
      {"CAR[1].NUMLAPS=3", {}, 1},  // only car fields take the per-car shape
      {"CAR[1].Bogus=3\nNUMLAPS=3", {3, 3}, 1},
      {"CAR[1.carType=3\nNUMLAPS=3", {3, 3}, 1},  // no ']' on the line
      {"CAR=5\nNUMLAPS=1", {3, 1}, 1},
      {".carClass=2\nNUMLAPS=1", {3, 1}, 1},  // a car field needs CAR[...]
      {"NUMLAPS[2]=1\nTRACK=1", {10, 1}, 1},
      {"C1_GAS=Key,SC_UP", {37, 3 + 72 * 256}, 0},
      {"kZoomIn=button, 0x10", {98, 2 + 16 * 256}, 0},
      {"C2_HORN=Bogus,5", {56, 5 * 256}, 1},
      {"C1_LEFT=Key\nNUMLAPS=2", {35, 3, 3, 2}, 0},
      {"LINEUP=3,1,,2", {34, 3, 3, 1, 2}, 0},
      {"LINEUP=", {34, 0}, 0},
      {"LINEUP=,,7,", {34, 1, 7}, 0},
      {"LINEUP=0000000000000000009,5", {34, 2, 0, 5}, 0},  // items of at most 15 characters
      {"RANDOM=-0x10", {12, -16}, 0},
      {"TRACK=x1f", {10, 31}, 0},
      {"RAMP=1\nREPLAY=0", {7, 1, 14, 0}, 0},
      {"SKILL=GameSetup_kNovice", {4, 0}, 1},
      {"#NUMLAPS=3", {}, 0},
      {"# comment [x] = 1\nNUMLAPS=3 # five\n", {3, 3}, 0},
      {"NUMLAPS=3\r\nTRACK=2\r\n", {3, 3, 10, 2}, 0},
      {"FOO=1\nNUMLAPS=4", {3, 4}, 1},
      {"FOO=1=2[3]\nNUMLAPS=4", {3, 4}, 1},
      {"hello world\n", {}, 0},
      {std::string("NUMLAPS=1\0TRACK=2", 17), {3, 1, 10, 2}, 0},  // a zero byte ends a value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.c_str());
    gMessages.clear();
    EXPECT_EQ(parse(c.text), c.words);
    EXPECT_EQ(gMessages.size(), c.messages);
  }
}

TEST_F(MinFrontTest, AnUnknownKeySkipsOnlyItsLineAndIsReportedWithFileAndLine) {
  // The extra '=' and '[' would start a false entry if skipping stopped anywhere before the line's
  // end.
  std::string longline = "FOO=" + std::string(80, 'a') + "=9[1]";
  EXPECT_EQ(parse("NUMLAPS=1\n" + longline + "\nTRACK=4\n"), (Words{3, 1, 10, 4}));
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].rfind("test.txt(2): unknown keyword", 0), 0u) << gMessages[0];
  EXPECT_NE(gMessages[0].find("\"FOO\""), std::string::npos);
}

// Once a record does not fit, the writer takes no more, even if a later one is small enough. With
// 7 words, NUMLAPS uses 2 and the line-up needs 6, so TRACK is dropped too although its 2 would
// fit.
TEST_F(MinFrontTest, RecordsNeverPassTheBlock) {
  // 10 words, one kept for the end word: four {tag, value} records fit.
  std::vector<int32_t> buf(16, 0x55555555);
  MinFront_Writer w;
  // The writer is told of 10 of the 16 words, so the rest act as guards. After 8 words another
  // record would need 8 + 2 + 1 = 11.
  MinFront_InitWriter(&w, buf.data(), 10);
  std::string text;
  for (int i = 0; i < 8; i++) text += "NUMLAPS=" + std::to_string(i) + "\n";
  MinFront_ParseText(text.data(), static_cast<int32_t>(text.size()), "t", 1, &w);
  EXPECT_EQ(w.count, 8);
  EXPECT_EQ(Words(buf.begin(), buf.begin() + 8), (Words{3, 0, 3, 1, 3, 2, 3, 3}));
  for (size_t i = 8; i < buf.size(); i++) EXPECT_EQ(buf[i], 0x55555555) << i;
  // Four lines were dropped, but a full block is reported once.
  EXPECT_EQ(gMessages.size(), 1u);

  // A line-up that does not fit goes whole or not at all, and nothing
  // after it is written.
  EXPECT_EQ(parse("NUMLAPS=1\nLINEUP=1,2,3,4\nTRACK=2", 1, 7), (Words{3, 1}));

  // The 64 KB block filled by one setup file: 5461 whole records of 3
  // words, the end word last; the command line's record comes too late.
  gMessages.clear();
  std::string big;
  // 400 lines of 16 records of 3 words ask for 19200 words, more than the 16384 there are.
  for (int i = 0; i < 400; i++) big += "CAR[0 to 15].carType=1\n";
  file("default.txt", big);
  Words all = build({"korval", "NUMLAPS=2"});
  ASSERT_EQ(all.size(), 16384u);
  EXPECT_EQ(all.back(), 0);
  // Unlike a line-up, a car range may be cut between cars: 5461 = 341 * 16 + 5, so the last line
  // written ends after car 4.
  for (size_t r = 0; r < 5461; r++) {
    ASSERT_EQ(all[3 * r], 123) << r;
    ASSERT_EQ(all[3 * r + 1], static_cast<int32_t>(r % 16)) << r;
    ASSERT_EQ(all[3 * r + 2], 1) << r;
  }
  EXPECT_EQ(gMessages.size(), 1u);
}

TEST_F(MinFrontTest, DefaultFileIncludesAndCommandLineInOrder) {
  file("default.txt", "# header\r\nNUMLAPS=8\r\nIMPORT=extra\r\nTRACK=3\r\n");
  file("extra.txt", "SKILL=1\nCONTROL=keys\n");
  file("KEYS.TXT", "C1_GAS=Key,SC_A\n");  // file names match without regard to case
  Words all = build({"C:\\GAMES\\KORVAL.EXE", "NUMLAPS=2", "TRACK = 5"});
  // Included records land where the IMPORT or CONTROL line stands, so TRACK=3 follows those of
  // extra.txt and KEYS.TXT. The program's path has no '=' and adds nothing.
  EXPECT_EQ(all, (Words{3, 8, 4, 1, 37, 3 + 30 * 256, 10, 3, 3, 2, 10, 5, 0}));
  EXPECT_TRUE(gMessages.empty());

  // Applied, the command line's later records win.
  GameSetup_gData = GameSetup{};
  Front_gSettings = FeSettings{};
  char a1[] = "NUMLAPS=2";
  char* argv[] = {a1};
  int32_t* block = MinFront_BuildSetupStream(1, argv);
  ASSERT_NE(block, nullptr);
  GameSetup_Apply(block);
  EXPECT_EQ(GameSetup_gData.NUMLAPS, 2);
  // No argument names TRACK, so the file's value stays.
  EXPECT_EQ(GameSetup_gData.TRACK, 3);
}

TEST_F(MinFrontTest, MissingFilesAreSkippedSilently) {
  EXPECT_EQ(build({"korval", "NUMLAPS=2"}), (Words{3, 2, 0}));
  // A missing include must not end the file that names it: NUMLAPS on the next line still counts.
  file("default.txt", "IMPORT=absent\nNUMLAPS=1\n");
  EXPECT_EQ(build({}), (Words{3, 1, 0}));
  EXPECT_TRUE(gMessages.empty());
}

TEST_F(MinFrontTest, IncludesCannotRecurseWithoutBound) {
  // A file that includes itself (in another case) is read once.
  file("default.txt", "NUMLAPS=1\nIMPORT=DEFAULT\nTRACK=2\n");
  EXPECT_EQ(build({}), (Words{3, 1, 10, 2, 0}));
  EXPECT_EQ(gMessages.size(), 1u);

  // A two-file cycle: each read once.
  gMessages.clear();
  file("default.txt", "IMPORT=a\nTRACK=9\n");
  file("a.txt", "NUMLAPS=1\nIMPORT=b\n");
  file("b.txt", "NUMLAPS=2\nIMPORT=a\n");
  // default.txt opens a, a writes 1 and opens b, b writes 2 and is refused a; control then returns
  // to default.txt for TRACK.
  EXPECT_EQ(build({}), (Words{3, 1, 3, 2, 10, 9, 0}));
  EXPECT_EQ(gMessages.size(), 1u);

  // A chain of distinct files stops at the depth limit: default.txt and
  // seven more levels.
  gMessages.clear();
  file("default.txt", "IMPORT=f1\n");
  // Files exist beyond the limit, so the chain stops because of its depth and not because a file
  // is missing, which would give no message.
  for (int i = 1; i <= 12; i++)
    file("f" + std::to_string(i) + ".txt", "SKILL=" + std::to_string(i) + "\nIMPORT=f" + std::to_string(i + 1) + "\n");
  Words want;
  // default.txt is the first level, so the files read are f1 up to one less than the limit.
  for (int i = 1; i < MinFront_kMaxIncludeDepth; i++) want.insert(want.end(), {4, i});
  want.push_back(0);
  EXPECT_EQ(build({}), want);
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_NE(gMessages[0].find("f7.txt(2)"), std::string::npos) << gMessages[0];
}

TEST_F(MinFrontTest, ArgumentsHaveNoCommentsAndEndTheirValues) {
  // Without comments '#' is part of the key.
  EXPECT_EQ(parse("#NUMLAPS=3", 0), Words{});
  gMessages.clear();
  // Each argument is parsed by itself: "TRACK=" gives 0 and does not take the "x" after it. The
  // number in the message counts from 0, so "FOO=1" is argument 3.
  Words all = build({"NUMLAPS=2#", "TRACK=", "x", "FOO=1"});
  EXPECT_EQ(all, (Words{3, 2, 10, 0, 0}));
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].rfind("command-line argument 3: unknown keyword", 0), 0u) << gMessages[0];
}

}  // namespace
