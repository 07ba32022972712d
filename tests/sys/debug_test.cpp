/*
 * Exercises fatal reports, the levelled debug print, an 80 by 25 text console and a ring of
 * captured packets. Reports that end the process run in a child, where exit code and standard
 * error are compared; cancelled ones run in the test process itself. Console tests print and then
 * read the cells back, and capture tests fill a ring, dump it to a file and compare the text. The
 * modules keep their settings in globals, so fixtures put them back between tests.
 */
#include "lib/sys/debug.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lib/sys/mem.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

// ---- Fatal reports ------------------------------------------------------------

void say(const char* s) {
  // The tests compare the order of these lines with the report's own output, so the text is pushed
  // out at once.
  std::fputs(s, stderr);
  std::fflush(stderr);
}

class AbortDeath : public ::testing::Test {
 protected:
  // The threadsafe style starts the child by running the test program again up to the death
  // statement, instead of continuing in a bare fork. That matters here because several statements
  // start threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A report on the main thread leaves by the normal exit path, so the handler's line must follow
// the report text.
TEST_F(AbortDeath, MainThreadEndsThroughNormalExit) {
  EXPECT_EXIT(
      {
        initthreads();
        plat::add_exit_handler([] { say("exit handler ran\n"); });
        ABORTMSG("bad handle %d\n", 7);
      },
      ::testing::ExitedWithCode(kAbortExitCode),
      ContainsRegex("^Abort message:\nbad handle 7\nFILE .*debug_test\\.cpp LINE [0-9]+\n"
                    "exit handler ran\n$"));
}

// From another thread the process ends without running exit handlers. The join never returns, so
// the line after it must not appear.
TEST_F(AbortDeath, OtherThreadEndsAtOnce) {
  EXPECT_EXIT(
      {
        initthreads();
        plat::add_exit_handler([] { say("exit handler ran\n"); });
        std::thread t([] { ABORTMSG("from worker\n"); });
        t.join();
        say("main thread went on\n");
      },
      ::testing::ExitedWithCode(kAbortExitCode),
      AllOf(HasSubstr("Abort message:\nfrom worker\nFILE "), Not(HasSubstr("exit handler ran")),
            Not(HasSubstr("main thread went on"))));
}

TEST_F(AbortDeath, ReportText) {
  const std::string x600(600, 'x');
  // The cases hold plain function pointers, so their lambdas cannot capture; the values they use
  // need static storage.
  static const char* const kNull = nullptr;
  static std::string big;
  big = x600;
  struct Case {
    const char* name;
    void (*raise)();
    const char* stderr_re;
  };
  const Case cases[] = {
      {"null format shows only the location",
       [] {
         abortfile = "here.cpp";
         abortline = 12;
         abortmessage(kNull);
       },
       "^Abort message:\nFILE here\\.cpp LINE 12\n$"},
      {"null format after start-up: an empty box",
       [] {
         // With neither text nor location, the title and one empty line remain.
         abortfile = "here.cpp";
         abortshowlocation = 0;
         abortmessage(kNull);
       },
       "^Abort message:\n\n$"},
      {"text cut at 511 characters",
       [] {
         // The 600 characters are cut to 511. The text has no newline of its own, so the location
         // follows on the same line.
         abortfile = "here.cpp";
         abortline = 12;
         abortmessage("%s", big.c_str());
       },
       "^Abort message:\nx{511}FILE here\\.cpp LINE 12\n$"},
      {"caller's caller",
       [] {
         abortfile = "here.cpp";
         abortline = 12;
         abortfromfile = "caller.cpp";
         abortfromline = 99;
         abortmessage("oops\n");
       },
       "^Abort message:\noops\nFILE here\\.cpp LINE 12\nCALLED FROM FILE caller\\.cpp LINE 99\n$"},
      {"no location once turned off",
       [] {
         abortfile = "here.cpp";
         abortfromfile = "caller.cpp";
         abortshowlocation = 0;
         abortmessage("plain %s\n", "text");
       },
       "^Abort message:\nplain text\n$"},
      {"debugger output first when breaking",
       [] {
         // With abortbreak set the bare text is written once ahead of the report, so it shows up
         // twice on standard error.
         abortbreak = 1;
         abortshowlocation = 0;
         abortmessage("halt\n");
       },
       "^halt\nAbort message:\nhalt\n$"},
      {"a cancel hook answering nonzero lets it through",
       [] {
         // A nonzero answer lets the report go on to end the process; zero cancels it, as the
         // CancelledReport test shows.
         abortshowlocation = 0;
         abortcancelhook = [](const char*) { return 1; };
         abortmessage("go\n");
       },
       "^Abort message:\ngo\n$"},
  };
  // Each case runs in its own child, so the globals a case sets do not reach the next one or this
  // process.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.raise(), ::testing::ExitedWithCode(kAbortExitCode), ContainsRegex(c.stderr_re));
  }
}

// Fixes the order around the report: display hook, timer hook, the text itself, then the confirm
// hook, which receives the caller's message.
TEST_F(AbortDeath, HooksRunAroundTheBox) {
  EXPECT_EXIT(
      {
        abortshowlocation = 0;
        abortdisplayhook = []() -> Mutex {
          // This hook returns a mutex it has already locked, while the hook in the next test
          // returns null; the reporter must accept both.
          say("display hook\n");
          Mutex m = allocmutex();
          lockmutex(m);
          return m;
        };
        aborttimerhook = [] { say("timer hook\n"); };
        abortconfirmhook = [](const char* text) {
          say("confirmed: ");
          say(text);
        };
        abortconfirmcount = 1;
        abortmessage("boom\n");
      },
      ::testing::ExitedWithCode(kAbortExitCode),
      ContainsRegex("^display hook\ntimer hook\nAbort message:\nboom\nconfirmed: boom\n$"));
  // Without the enable count the confirm hook is not called.
  EXPECT_EXIT(
      {
        abortshowlocation = 0;
        abortconfirmhook = [](const char*) { say("confirmed"); };
        abortmessage("boom\n");
      },
      ::testing::ExitedWithCode(kAbortExitCode), Not(HasSubstr("confirmed")));
}

// While the first report is inside its display hook, further reports must return 0 and print
// nothing, whether they come from another thread or from the hook itself. The first one then
// finishes as usual.
TEST_F(AbortDeath, SecondReportWhileTheFirstIsUpReturns) {
  EXPECT_EXIT(
      {
        initthreads();
        abortshowlocation = 0;
        abortdisplayhook = []() -> Mutex {
          // Starts at -1 so that a printed 0 can only come from the call.
          int other = -1;
          std::thread t([&other] { other = abortmessage("second\n"); });
          // The hook waits for this thread. If the second report waited for the first to end
          // instead of returning, neither could go on.
          t.join();
          char line[64];
          std::snprintf(line, sizeof line, "other thread returned %d\n", other);
          say(line);
          std::snprintf(line, sizeof line, "nested returned %d\n", abortmessage("third\n"));
          say(line);
          return nullptr;
        };
        abortmessage("first\n");
      },
      ::testing::ExitedWithCode(kAbortExitCode),
      ContainsRegex("^other thread returned 0\nnested returned 0\nAbort message:\nfirst\n$"));
}

// Cancelled reports return to the caller and leave the reporter usable.
struct CancelProbe {
  // Static so that the hook, a lambda without captures, can reach them.
  static inline int calls = 0;
  static inline int nestedresult = -1;
  static inline std::string lasttext;
};

// Runs without a child process, because a cancelled report returns 0 to its caller. The nested
// report does not reach the hook, so one outer call leaves calls at 1, not 2.
TEST(Abort, CancelledReportReturnsAndClearsTheGuard) {
  CancelProbe::calls = 0;
  CancelProbe::nestedresult = -1;
  abortcancelhook = [](const char* text) {
    CancelProbe::calls++;
    CancelProbe::lasttext = text;
    // A report raised inside the hook returns at once, without the hook.
    CancelProbe::nestedresult = abortmessage("inner\n");
    // Zero cancels the report.
    return 0;
  };
  abortfile = "here.cpp";
  abortline = 3;
  EXPECT_EQ(abortmessage("first %d\n", 1), 0);
  EXPECT_EQ(CancelProbe::calls, 1);
  EXPECT_EQ(CancelProbe::nestedresult, 0);
  // The hook sees the caller's text only, before any location line.
  EXPECT_EQ(CancelProbe::lasttext, "first 1\n");

  // A second report reaching the hook shows that the guard was released after the first. The hook
  // gets the text already cut: 700 characters become 511.
  const std::string big(700, 'y');
  EXPECT_EQ(abortmessage("%s", big.c_str()), 0);
  EXPECT_EQ(CancelProbe::calls, 2);
  EXPECT_EQ(CancelProbe::lasttext, std::string(511, 'y'));
  // Left in place, the hook would go on cancelling reports raised later in this process.
  abortcancelhook = nullptr;
  abortfile = nullptr;
}

// ---- Levelled debug print -------------------------------------------------------

class DebugPrint : public ::testing::Test {
 protected:
  void TearDown() override {
    debugchannel = 2;
    winloglevel = 0;
    fileloglevel = 0;
  }
};

TEST_F(DebugPrint, LevelAndChannelChooseTheLine) {
  struct Case {
    int32_t channel;
    int32_t* levelvar;  // null: no level pointer
    int32_t modulelevel, linelevel;
    const char* out;    // expected on standard output
    const char* err;    // expected on standard error
  };
  const Case cases[] = {
      {2, nullptr, 0, 99, "[WIND] closemainwindow\n", ""},
      {2, &fileloglevel, 0, 1, "", ""},
      {2, &fileloglevel, 1, 1, "[WIND] closemainwindow\n", ""},
      {2, &winloglevel, 3, 3, "[WIND] closemainwindow\n", ""},
      {2, &winloglevel, 3, 4, "", ""},
      {1, nullptr, 0, 1, "", "[WIND] closemainwindow\n"},
      {0, nullptr, 0, 1, "", ""},
      {3, nullptr, 0, 1, "", ""},  // to the text console
      {7, nullptr, 0, 1, "", ""},
      {-1, nullptr, 0, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " line " << c.linelevel);
    debugchannel = c.channel;
    // Both levels start from 0, so a level set by an earlier case cannot leak into this one.
    winloglevel = fileloglevel = 0;
    if (c.levelvar) *c.levelvar = c.modulelevel;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    debugprintf(c.levelvar, c.linelevel, "[WIND] %s\n", "closemainwindow");
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

TEST_F(DebugPrint, LongLinesAreCut) {
  const std::string big(3000, 'q');
  testing::internal::CaptureStdout();
  debugprintf(nullptr, 1, "[FILE] %s", big.c_str());
  // The limit of 1023 characters covers the whole line. The prefix takes 7 of them, which leaves
  // 1016.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FILE] " + std::string(1023 - 7, 'q'));
}

// ---- Debug text console ----------------------------------------------------------

class Mono : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // The level comes first, because below 2 monoclear does nothing, and the page is chosen before
  // it is cleared. This clears page 0 alone; a test that writes to another page must clean it up
  // itself.
  static void reset() {
    monolevel = 2;
    monosetpage(0);
    monoclear();
    monosettop(0);
    monosetattr(7);
    monosettab(8);
    // An empty print just moves the cursor, here to column 0 of row 12. The arguments are column
    // then row, the reverse of the helpers below.
    monoprintfat(0, 12, "%s", "");
  }
  // A cell is two bytes, character then attribute, so a row takes 160 bytes.
  static char ch(int row, int col) { return char(monocells()[(row * 80 + col) * 2]); }
  static uint8_t at(int row, int col) { return monocells()[(row * 80 + col) * 2 + 1]; }
  static int cur() { return monocursor(); }
  // The cursor is a byte offset, twice the cell number: row 3, column 2 is (3 * 80 + 2) * 2 = 484.
  static int cell(int row, int col) { return (row * 80 + col) * 2; }
  static std::string row(int r) {
    std::string s;
    // Untouched cells hold 0 and become dots, which keeps them apart from written spaces.
    for (int c = 0; c < 80; c++) s += ch(r, c) ? ch(r, c) : '.';
    return s;
  }
};

TEST_F(Mono, ControlBytes) {
  // One cell to look at after the text is written. Entries a case leaves out are all zero and are
  // skipped in the loop below.
  struct Check {
    int row, col;
    char c;
    uint8_t attr;
  };
  struct Case {
    const char* name;
    int top, tab, row, col;
    const char* text;
    int cursor;
    Check checks[3];
  };
  // A tab moves to the next multiple of the width without writing cells: width 8 takes column 3 to
  // 8 and column 8 to 16, width 5 takes 7 to 10. Width 1 does not move. With width 7, column 77 is
  // itself a stop and the next would be 84, beyond the row, so the text goes on at column 0 of row
  // 3. Literals are split after a hex escape where the next letter would otherwise be read as a
  // hex digit.
  const Case cases[] = {
      {"attribute escape", 0, 8, 3, 0, "\x0e\x1f" "AB", cell(3, 2), {{3, 0, 'A', 0x1F}, {3, 1, 'B', 0x1F}, {3, 2, 0, 0}}},
      {"escape then escape byte", 0, 8, 3, 0, "\x0e\x0e" "A", cell(3, 1), {{3, 0, 'A', 0x0E}}},
      {"backspace at the first cell", 0, 8, 0, 0, "\b\bZ", cell(0, 1), {{0, 0, 'Z', 7}}},
      {"backspace overwrites", 0, 8, 4, 3, "ab\bc", cell(4, 5), {{4, 3, 'a', 7}, {4, 4, 'c', 7}}},
      {"tab to the next stop", 0, 8, 2, 3, "\tT", cell(2, 9), {{2, 8, 'T', 7}}},
      {"tab on a stop moves on", 0, 8, 2, 8, "\tT", cell(2, 17), {{2, 16, 'T', 7}}},
      {"tab width 5", 0, 5, 2, 7, "\tT", cell(2, 11), {{2, 10, 'T', 7}}},
      {"tab width 1 stays", 0, 1, 2, 7, "\tT", cell(2, 8), {{2, 7, 'T', 7}}},
      {"tab stops at the row end", 0, 7, 2, 77, "\tT", cell(3, 1), {{3, 0, 'T', 7}, {2, 77, 0, 0}}},
      {"newline", 0, 8, 5, 40, "\nN", cell(6, 1), {{6, 0, 'N', 7}}},
      {"11 to the top row", 6, 8, 20, 9, "\x0bH", cell(6, 1), {{6, 0, 'H', 7}}},
      {"other controls ignored", 0, 8, 1, 0, "\x01\x07\x0d\x1f\x7f", cell(1, 1), {{1, 0, 0x7f, 7}}},
      {"high bytes shown", 0, 8, 1, 0, "\xb0\xff", cell(1, 2), {{1, 0, char(0xb0), 7}, {1, 1, char(0xff), 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    monosettop(c.top);
    monosettab(c.tab);
    monoprintfat(c.col, c.row, "%s", "");
    monowrite(c.text);
    EXPECT_EQ(cur(), c.cursor);
    for (const Check& k : c.checks) {
      // Skips the unused entries. A check that cell 0,0 is blank looks the same and would be
      // skipped too, so a case cannot test that here.
      if (k.row == 0 && k.col == 0 && k.c == 0) continue;
      EXPECT_EQ(ch(k.row, k.col), k.c) << k.row << "," << k.col;
      EXPECT_EQ(at(k.row, k.col), k.attr) << k.row << "," << k.col;
    }
  }
}

// An escape byte at the end of a text is dropped. If it waited for the next call, the B would be
// taken as an attribute and not shown.
TEST_F(Mono, EscapeDoesNotOutliveTheText) {
  monoprintfat(0, 3, "%s", "");
  monowrite("A\x0e");
  monowrite("B");
  EXPECT_EQ(ch(3, 0), 'A');
  EXPECT_EQ(ch(3, 1), 'B');
  EXPECT_EQ(at(3, 1), 7);
  EXPECT_EQ(cur(), cell(3, 2));
}

TEST_F(Mono, LongTextRunsIntoTheNextRow) {
  std::string text;
  // The 81 characters run from '!' (33) to 113, all printable and all different, so a misplaced
  // cell shows up.
  for (int i = 0; i < 81; i++) text += char('!' + i % 90);
  monoprintfat(0, 7, "%s", text.c_str());
  for (int c = 0; c < 80; c++) EXPECT_EQ(ch(7, c), text[c]) << c;
  EXPECT_EQ(ch(8, 0), text[80]);
  EXPECT_EQ(ch(8, 1), 0);
  EXPECT_EQ(cur(), cell(8, 1));
}

TEST_F(Mono, NewlineOnLastRowScrollsBelowTheTop) {
  for (int r = 0; r < 25; r++) monoprintfat(0, r, "row%02d", r);
  // Set after the rows are filled; from here on scrolling leaves rows 0 to 2 alone.
  monosettop(3);
  monoprintfat(10, 24, "%s", "\n");
  EXPECT_EQ(cur(), cell(24, 0));
  for (int r = 0; r < 3; r++) EXPECT_EQ(row(r).substr(0, 5), "row0" + std::to_string(r)) << r;
  // Row 3 is lost; rows 4..24 move up by one.
  for (int r = 3; r < 24; r++) {
    char want[8];
    std::snprintf(want, sizeof want, "row%02d", r + 1);
    EXPECT_EQ(row(r).substr(0, 5), want) << r;
  }
  EXPECT_EQ(row(24), std::string(80, '.'));
  // The row that scrolls in is zeroed completely, attribute included, rather than filled with the
  // current attribute 7.
  EXPECT_EQ(at(24, 0), 0);
}

// X lands in the last cell, row 24 column 79, and the page then moves up a row. So X ends on row
// 23, "above" moves from 23 to 22, and Y starts the fresh last row.
TEST_F(Mono, WritingPastTheLastCellScrolls) {
  monoprintfat(0, 23, "%s", "above");
  monoprintfat(79, 24, "%s", "XY");
  EXPECT_EQ(ch(23, 79), 'X');
  EXPECT_EQ(row(22).substr(0, 5), "above");
  EXPECT_EQ(ch(24, 0), 'Y');
  EXPECT_EQ(cur(), cell(24, 1));
}

// Unlike scrolling, a form feed also clears the rows above the top row, so "keep?" on row 0 is
// lost. Just the cursor respects the top row and goes to row 2.
TEST_F(Mono, FormFeedClearsAndHomesToTheTop) {
  monoprintfat(0, 0, "%s", "keep?");
  monosettop(2);
  monoprintfat(5, 20, "%s", "\x0c" "F");
  EXPECT_EQ(ch(0, 0), 0);
  EXPECT_EQ(ch(20, 5), 0);
  EXPECT_EQ(ch(2, 0), 'F');
  EXPECT_EQ(cur(), cell(2, 1));
}

TEST_F(Mono, LevelPositionPageAndCut) {
  // Below level 2 nothing is written or cleared.
  monoprintfat(0, 1, "%s", "seen");
  monolevel = 1;
  monoprintf("%s", "hidden");
  monoprintfat(0, 5, "%s", "hidden");
  monoclear();
  monolevel = 2;
  EXPECT_EQ(row(1).substr(0, 5), "seen.");
  EXPECT_EQ(row(5), std::string(80, '.'));

  // An out-of-range position leaves the cursor where it is.
  monoprintfat(0, 9, "%s", "");
  // The text is still printed when the position is refused, so three bad positions in a row leave
  // a, b and c side by side at the old cursor.
  monoprintfat(80, 3, "%s", "a");
  monoprintfat(3, 25, "%s", "b");
  monoprintfat(-1, 0, "%s", "c");
  EXPECT_EQ(row(9).substr(0, 4), "abc.");
  // Rows end at 24, so 25 is refused.
  monosettop(25);
  monoprintfat(0, 20, "%s", "\x0bt");
  EXPECT_EQ(ch(0, 0), 't');  // the top row stayed 0

  // At most 255 characters per print.
  monoclear();
  monoprintfat(0, 0, "%s", std::string(300, 'z').c_str());
  // 255 cells of two bytes each put the cursor at 510.
  EXPECT_EQ(cur(), 255 * 2);

  // Another page has its own cells.
  monosetpage(1);
  monoclear();
  monoprintfat(0, 0, "%s", "page1");
  EXPECT_EQ(row(0).substr(0, 5), "page1");
  monosetpage(99);  // no such page: stays on 1
  EXPECT_EQ(row(0).substr(0, 5), "page1");
  monosetpage(0);
  EXPECT_EQ(ch(0, 0), 'z');
  // Page 1 is emptied here because the fixture's reset touches page 0 only.
  monosetpage(1);
  monoclear();
  monosetpage(0);
}

TEST_F(Mono, DebugPrintChannelThree) {
  debugchannel = 3;
  monoprintfat(0, 4, "%s", "");
  debugprintf(nullptr, 1, "[FILE] ReadFile failed (%d)\n", 5);
  // Put back before the checks, since this fixture does not restore the channel.
  debugchannel = 2;
  // The newline moves the cursor without writing a cell, so a dot follows the closing bracket.
  EXPECT_EQ(row(4).substr(0, 27), "[FILE] ReadFile failed (5).");
  EXPECT_EQ(cur(), cell(5, 0));
}

// ---- Capture ring ------------------------------------------------------------------

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts the memory manager only if no arena exists yet, and notes that so TearDown shuts down
    // just what this fixture started.
    if (!memarenas[0].low && !memarenas[0].high) {
      ASSERT_NE(initmemman(64, 1 << 20, 0), 0);
      ownmem = true;
    }
    savedtick = tickcount.load();
    // A fixed tick makes the first column of a dump predictable: 00abcdef.
    tickcount = 0x00ABCDEF;
    path = testing::TempDir() + "capture_dump_" + std::to_string(plat::clock_ns()) + ".txt";
    std::remove(path.c_str());
  }
  void TearDown() override {
    // Done while the memory manager is still up; restorememman comes last.
    dumpcapture(path.c_str());  // whatever is left, the ring goes
    std::remove(path.c_str());
    tickcount = savedtick;
    captureecho = 0;
    if (ownmem) restorememman();
  }
  // Works once per ring, because dumping also ends it. The file is read in binary so that line
  // ends are compared unchanged.
  std::string dump() {
    EXPECT_EQ(dumpcapture(path.c_str()), 1);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool ownmem = false;
  int32_t savedtick = 0;
  std::string path;
};

// Puts the first character in the top byte, so PING becomes 0x50494e47 and reads in order in the
// dump.
uint32_t tag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint8_t(d);
}

TEST_F(Capture, EntriesAndDumpLines) {
  ASSERT_EQ(initcapture(8, 0), 1);
  const uint8_t data[3] = {1, 2, 0xff};
  const uint32_t ping = tag('P', 'I', 'N', 'G');
  const uint32_t odd = 0x80204119;  // bytes 0x80, ' ', 'A', 0x19
  EXPECT_EQ(capturepacket("hello", &ping, data, 3, 1, 5), 1);
  EXPECT_EQ(capturepacket("x", nullptr, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(capturepacket(nullptr, &odd, nullptr, 0, 0, 0x1a), 1);
  EXPECT_EQ(capturepacket(nullptr, nullptr, data, 0, 0, 1), 1);  // size 0: no data

  const std::string text60(60, 't');
  std::string bytes100;
  uint8_t raw[100];
  for (int i = 0; i < 100; i++) raw[i] = uint8_t(i);
  EXPECT_EQ(capturepacket(text60.c_str(), nullptr, raw, 100, 0, 2), 1);
  EXPECT_EQ(capturepacket("0123456789", nullptr, raw, 100, 0, 3), 1);

  std::string data43;
  for (int i = 0; i < 43; i++) {
    char b[4];
    std::snprintf(b, sizeof b, " %02x", i);
    data43 += b;
  }
  // A missing tag leaves its columns blank: a space, eight hex digits, a space, four characters
  // and a space make 15.
  const std::string blank15(15, ' ');
  // Text and data share 53 bytes of an entry: 10 characters of text leave room for 43 data bytes,
  // while 60 characters are cut to 53 and leave none. The number before the colon is hex and stays
  // blank when it is 0. Tag bytes 0x80 and 0x19 are not printable and show as underscores.
  const std::string want =
      "00abcdef ATTN 05: 50494e47 PING hello  01 02 ff\n"
      "00abcdef        :" + blank15 + "x \n"
      "00abcdef      1a: 80204119 _ A_  \n"
      "00abcdef      01:" + blank15 + " \n"
      "00abcdef      02:" + blank15 + std::string(53, 't') + " \n"
      "00abcdef      03:" + blank15 + "0123456789 " + data43 + "\n";
  EXPECT_EQ(dump(), want);
}

TEST_F(Capture, FullRingKeepsTheNewest) {
  ASSERT_EQ(initcapture(3, 0), 1);
  EXPECT_EQ(initcapture(10, 0), 1);  // the ring exists: kept as it is
  // Five packets go into three slots, so p1 and p2 are overwritten and the dump runs from p3 to
  // p5, oldest first. Had the second initcapture enlarged the ring to 10, all five would appear.
  for (int i = 1; i <= 5; i++) {
    tickcount = i;
    char text[8];
    std::snprintf(text, sizeof text, "p%d", i);
    EXPECT_EQ(capturepacket(text, nullptr, nullptr, 0, 0, 0), 1);
  }
  const std::string b15(15, ' ');
  EXPECT_EQ(dump(), "00000003        :" + b15 + "p3 \n"
                    "00000004        :" + b15 + "p4 \n"
                    "00000005        :" + b15 + "p5 \n");
}

TEST_F(Capture, DumpEndsCapturing) {
  ASSERT_EQ(initcapture(4, 0), 1);
  EXPECT_EQ(capturepacket("a", nullptr, nullptr, 0, 0, 1), 1);
  EXPECT_EQ(dumpcapture(nullptr), 0);  // no name: nothing done, ring kept
  EXPECT_EQ(capturepacket("b", nullptr, nullptr, 0, 0, 1), 1);
  // A file that cannot be opened loses the ring all the same.
  EXPECT_EQ(dumpcapture((testing::TempDir() + "no/such/dir/x.txt").c_str()), 0);
  // With the ring gone, capturing and dumping both report 0 instead of failing harder.
  EXPECT_EQ(capturepacket("c", nullptr, nullptr, 0, 0, 1), 0);
  EXPECT_EQ(dumpcapture(path.c_str()), 0);
  // A new ring starts empty.
  ASSERT_EQ(initcapture(4, 0), 1);
  // An empty ring still dumps successfully and gives an empty file.
  EXPECT_EQ(dump(), "");
  EXPECT_EQ(initcapture(0, 0), 0);
  EXPECT_EQ(capturepacket("d", nullptr, nullptr, 0, 0, 1), 0);
}

TEST_F(Capture, EchoToTheConsole) {
  ASSERT_EQ(initcapture(2, 0), 1);
  monolevel = 2;
  monosetpage(0);
  monoclear();
  monoprintfat(0, 0, "%s", "");
  captureecho = 1;
  const uint32_t ping = tag('P', 'I', 'N', 'G');
  const uint8_t data[70] = {};
  // The echo shows the size, 70 bytes, but not the data. The line is 59 characters long, so the
  // remaining 21 cells of the row stay blank.
  EXPECT_EQ(capturepacket("hi", &ping, data, 70, 1, 9), 1);
  std::string row0;
  for (int c = 0; c < 80; c++) {
    char v = char(monocells()[c * 2]);
    row0 += v ? v : '.';
  }
  EXPECT_EQ(row0, "00abcdef:[09] ATTN 50494e47                   hi   70 bytes" +
                      std::string(80 - 59, '.'));
  monoclear();
}

}  // namespace
