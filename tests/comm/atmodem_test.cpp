/*
 * Checks how the modem layer turns reply bytes into result codes and which command lines it puts
 * on the wire. A test either puts raw bytes on the master side of the line or installs a scripted
 * modem in the test clock to answer what is written. Waiting is measured in ticks of that clock,
 * while bytes really cross the line, so tests wait for the receive ring to fill before they read.
 * Whether numeric results have been seen outlives a single call, which is why SetUp forgets it.
 */
#include "lib/comm/atmodem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/comm/serial.h"
#include "tests/comm/ptyline.h"

namespace {

using ptyline::drain;
using ptyline::put;
using ptyline::until;

class AtModem : public ptyline::PtyPort {
 protected:
  ptyline::FakeModem modem;
  int32_t R = 0;

  void SetUp() override {
    ptyline::PtyPort::SetUp();
    atforget();
    R = serialrate();
  }
  // The bytes are in the port's receive ring before the result is read.
  int result(const std::string& bytes, int32_t ticks) {
    put(master, bytes);
    // The ring cannot count more than its own size, so the target is capped; without the cap a
    // longer input would wait for a count that never comes.
    const int32_t want = std::min<int32_t>(static_cast<int32_t>(bytes.size()), kSerialRing);
    EXPECT_TRUE(until([&] { return serialrxcount(index) >= want; }));
    const int r = atresult(index, ticks);
    // Drops what atresult left unread, such as the RING after an OK, so that it cannot become the
    // start of the next case.
    serialpurgerx(index);
    return r;
  }
  void answering(const std::string& reply, bool echo = true) {
    // With echo off, a reply still comes back, but nothing repeats the command; tests use this to
    // tell a missing echo from a missing result.
    modem.echo = echo;
    modem.answer = [reply](const std::string&) { return reply; };
    clock.modem = &modem;
  }
};

// The table is one continuous session: "1\r" gives -1 at first, "\n13\r" matches a numeric tag and
// sets the seen flag, and the same "1\r" then gives 1. Reordering the rows or calling atforget
// between them changes the expected values.
TEST_F(AtModem, ResultsVerbalThenNumeric) {
  struct Case {
    const char* bytes;
    int want;
  };
  // In order: bare numbers count only after a numeric tag has matched.
  const Case cases[] = {
      {"\r\nOK\r\n", 0},
      {"\r\nERROR\r\n", 4},
      {"\r\nNO DIAL TONE\r\n", 6},
      {"\r\nNO DIALTONE\r\n", 6},
      {"\r\nBUSY\r\n", 7},
      {"\r\nNO CARRIER\r\n", 3},
      {"\r\nCONNECT 9600/ARQ\r\n", 17},  // received whole: the longer text wins
      {"\r\nCONNECT 14400/ARQ/HST\r\n", 36},
      {"\r\nCONNECT 28800\r\n", 107},
      {"\r\nOK\r\nRING\r\n", 0},  // two replies arrived together: the first
      {"\r\nRING\r\n\r\nCONNECT 2400\r\n", 2},
      {"1\r", -1},  // no numeric results seen yet
      {"\n13\r", 13},
      {"1\r", 1},
      {"24\r", 1},  // 10 and above: connected
      {"7\r", 7},
      {"0\r", 0},
      {"99999999999999999999999999999\r", 1},
  };
  EXPECT_EQ(atnumericseen(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(result(c.bytes, 20), c.want);
  }
  EXPECT_EQ(atnumericseen(), 1);
}

// The clock feeds the bytes in gradually, so "CONNECT" is complete before " 9600/ARQ" has arrived
// and the result is 1, where the same text received whole gives 17.
TEST_F(AtModem, ResultByteByByteTakesTheFirstTextComplete) {
  clock.trickle = "CONNECT 9600/ARQ\r\n";
  EXPECT_EQ(atresult(index, 100), 1);
  // Stopped at "CONNECT": the rest was not read (some came in meanwhile).
  char buf[32];
  const int32_t n = serialread(index, sizeof buf, buf);
  // How much arrived during the call is not fixed, so the bytes read now and those not yet fed are
  // joined; together they must be exactly what follows "CONNECT".
  EXPECT_EQ(std::string(buf, n) + clock.trickle, " 9600/ARQ\r\n");
}

TEST_F(AtModem, ResultTimesOutOnSilence) {
  EXPECT_EQ(atresult(index, 30), -1);
  EXPECT_GE(clock.now, 30);
  EXPECT_LE(clock.now, 32);
}

TEST_F(AtModem, LongReplyIsCutAtFortyOneCharacters) {
  const std::string noise(600, 'x');
  put(master, noise);
  ASSERT_TRUE(until([&] { return serialrxcount(index) == kSerialRing; }));
  EXPECT_EQ(atresult(index, 1000), -1);
  EXPECT_LT(clock.now, 1000);  // gave up on the full buffer, not the clock
  // Exactly 41 bytes were taken from the line.
  size_t rest = 0;
  // The noise is longer than the ring, so the remainder enters only as reads make room, and one
  // read would not collect it. The target is 600 - 41 = 559 bytes.
  ASSERT_TRUE(until([&] {
    char buf[kSerialRing];
    rest += serialread(index, kSerialRing, buf);
    return rest >= noise.size() - 41;
  }));
  // The loop stops at 559 or more; the pause lets surplus bytes show up, so the two checks below
  // prove the count is exact.
  sleepms(20);
  EXPECT_EQ(serialrxcount(index), 0);
  EXPECT_EQ(rest, noise.size() - 41);
}

TEST_F(AtModem, ControlAndHighBytesDoNotHideAResult) {
  // The explicit length of 6 keeps the leading zero byte, which would otherwise end the string at
  // once.
  EXPECT_EQ(result(std::string("\0\xff\x80\x01OK", 6), 20), 0);
}

TEST_F(AtModem, AbortedSettleWaitGivesFour) {
  // The bytes are those of a plain OK, which gives 0 elsewhere; only the clock's -1 for the long
  // wait turns the result into 4.
  clock.longresult = -1;
  EXPECT_EQ(result("\r\nOK\r\n", 20), 4);
}

TEST_F(AtModem, CommandOfFiftyCharactersIsRefusedUnwritten) {
  answering("\r\nOK\r\n");
  // Two characters of the fifty are replaced by "AT", so the refused command is exactly 50 long
  // and the accepted one 49, one on either side of the limit.
  const std::string fifty(50, 'S'), fortynine = "AT" + std::string(47, 'S');
  EXPECT_EQ(atcommand(index, ("AT" + fifty.substr(2)).c_str(), 0), 0);
  EXPECT_EQ(clock.waits, 0);
  // Gives stray bytes time to cross the line, so that an empty drain means nothing was written.
  sleepms(20);
  EXPECT_EQ(drain(master), "");
  EXPECT_EQ(atcommand(index, fortynine.c_str(), 0), 1);
  ASSERT_EQ(modem.lines.size(), 1u);
  EXPECT_EQ(modem.lines[0], fortynine);
}

TEST_F(AtModem, CommandWithoutEchoTimesOut) {
  // The modem does send OK, yet without the echo the command still fails, after R/10 + R/5 ticks
  // with two ticks of tolerance.
  answering("\r\nOK\r\n", false);
  EXPECT_EQ(atcommand(index, "AT", 0), 0);
  EXPECT_GE(clock.now, R / 10 + R / 5);
  EXPECT_LE(clock.now, R / 10 + R / 5 + 2);
}

TEST_F(AtModem, EchoFoundAfterLongNoise) {
  // The echo arrives after more noise than the echo buffer holds.
  answering(std::string(150, '#') + "ATI3", false);
  EXPECT_EQ(atcommand(index, "ATI3", 0), 1);
}

TEST_F(AtModem, ProbeAgainstModemsAndPlainLines) {
  struct Case {
    const char* name;
    bool echo;
    const char* reply;
    int want;
  };
  const Case cases[] = {
      {"verbal OK", true, "\r\nOK\r\n", 1},
      {"numeric OK", true, "0\r", 1},
      {"ERROR", true, "\r\nERROR\r\n", 0},
      {"echo, no result", true, "", 0},
      {"OK without echo", false, "\r\nOK\r\n", 0},
      {"dead line", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Numeric results seen in one case would carry into the next, and the times in heardat are
    // compared as absolute ticks, so the flag, the modem and the clock all start afresh.
    atforget();
    modem = ptyline::FakeModem{};
    answering(c.reply, c.echo);
    clock.now = 0;
    EXPECT_EQ(atprobe(index), c.want);
    // Guard time, escape, guard time, echo on, then the attention command.
    EXPECT_EQ(modem.heard, "+++ATE1\rAT\r");
    // The text is 3 + 5 + 3 = 11 bytes, so index 0 is the first plus sign, 3 the start of ATE1 and
    // 8 the start of AT.
    ASSERT_EQ(modem.heardat.size(), 11u);
    EXPECT_GE(modem.heardat[0], R * 3 / 2);
    EXPECT_GE(modem.heardat[3], R * 3);
    EXPECT_GE(modem.heardat[8], R * 3 + R / 4 + R / 10);
  }
}

TEST_F(AtModem, ProbeAbortedInTheGuardTimeWritesNothing) {
  answering("\r\nOK\r\n");
  clock.longresult = -1;
  EXPECT_EQ(atprobe(index), 0);
  EXPECT_EQ(modem.heard, "");
}

// Return values keep two failures apart: a modem that echoes but reports an error gives its result
// code, here 4, while one that never echoes gives -2. A reset sends its second line only after the
// first has succeeded.
TEST_F(AtModem, ResetHangUpAndSpeaker) {
  answering("\r\nOK\r\n");
  EXPECT_EQ(atreset(index), 0);
  EXPECT_EQ(modem.lines, (std::vector<std::string>{"ATZS7=60S11=55", "ATE1Q0X4"}));
  EXPECT_EQ(athangup(index), 0);
  EXPECT_EQ(atspeakeroff(index), 0);
  EXPECT_EQ(modem.lines.back(), "ATM0");
  EXPECT_EQ(modem.lines[2], "ATH0");

  modem = ptyline::FakeModem{};
  answering("\r\nERROR\r\n");
  EXPECT_EQ(atreset(index), 4);  // the first result decides
  EXPECT_EQ(modem.lines, (std::vector<std::string>{"ATZS7=60S11=55"}));

  modem = ptyline::FakeModem{};
  answering("\r\nOK\r\n", false);
  EXPECT_EQ(atreset(index), -2);
  EXPECT_EQ(athangup(index), -2);
  EXPECT_EQ(atspeakeroff(index), -2);
}

// A hang-up goes out before each dial and before auto-answer is set. The last argument of
// atdialprefix picks the letter after the prefix: 1 gives ATDT, 0 gives ATDP, and atdial adds
// none.
TEST_F(AtModem, DialAnswerAndOriginate) {
  answering("\r\nOK\r\n");
  EXPECT_EQ(atdial(index, "5551234"), 1);
  EXPECT_EQ(atdialprefix(index, "5551234", "ATD", 1), 1);
  EXPECT_EQ(atdialprefix(index, "5551234", "ATD", 0), 1);
  EXPECT_EQ(atautoanswer(index), 1);
  EXPECT_EQ(modem.lines, (std::vector<std::string>{"ATH0", "ATD5551234", "ATH0", "ATDT5551234", "ATH0",
                                                   "ATDP5551234", "ATH0", "ATS0=1"}));
  modem.lines.clear();
  // Sixty digits exceed the 49-character command limit, so the dial line is refused, but the
  // hang-up before it has already been sent.
  EXPECT_EQ(atdial(index, std::string(60, '9').c_str()), 0);  // too long: never sent
  EXPECT_EQ(modem.lines, (std::vector<std::string>{"ATH0"}));

  modem.heard.clear();
  EXPECT_EQ(atanswer(index), 4);
  clock.wait(1);
  EXPECT_EQ(modem.heard, "ATA\r");

  modem = ptyline::FakeModem{};
  // Only the bare "ATD" meets a missing dial tone, so the 6 must come from that line and not from
  // another command.
  modem.answer = [](const std::string& line) {
    return std::string(line == "ATD" ? "\r\nNO DIALTONE\r\n" : "\r\nOK\r\n");
  };
  clock.modem = &modem;
  EXPECT_EQ(atoriginate(index), 6);
}

// Coarser codes than atresult gives: the failures 3, 4, 6 and 7 all become 4, and RING, OK and
// silence become 0, which means keep waiting.
TEST_F(AtModem, WaitConnect) {
  struct Case {
    const char* bytes;
    int want;
  };
  const Case cases[] = {
      {"\r\nRING\r\n", 0},        {"\r\nOK\r\n", 0},           {"", 0},  // nothing yet: keep waiting
      {"\r\nCONNECT\r\n", 1},     {"\r\nCONNECT 1200\r\n", 5}, {"\r\nCONNECT 2400\r\n", 10},
      {"\r\nBUSY\r\n", 4},        {"\r\nNO CARRIER\r\n", 4},   {"\r\nNO ANSWER\r\n", 4},
      {"\r\nNO DIAL TONE\r\n", 4}, {"\r\nERROR\r\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string b = c.bytes;
    if (!b.empty()) {
      put(master, b);
      // Waiting for the whole reply matters here, because a partly received "CONNECT 1200" could
      // be taken for a plain "CONNECT".
      ASSERT_TRUE(until([&] { return serialrxcount(index) == static_cast<int32_t>(b.size()); }));
    }
    EXPECT_EQ(atwaitconnect(index), c.want);
    serialpurgerx(index);
  }
}

}  // namespace
