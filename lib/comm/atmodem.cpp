/*
 * Sets up, dials, answers and hangs up a modem in two steps: atcommand sends a line and succeeds
 * on its echo, then atresult turns the reply into a table code. Both need the modem to echo and
 * report, so atprobe switches echo on and atinit asks for echo and results again. The dial and
 * auto-answer calls stop at the echo, leaving the outcome for atwaitconnect. The numeric-reply
 * flag is shared by all ports, hence atforget when the modem changes.
 */
#include "lib/comm/atmodem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/comm/serial.h"
#include "lib/sys/timer.h"

// Searched from the last row to the first.
const AtResultRow HayesResults[kAtResultRows] = {
    {"OK", "_0_", 0},
    {"CONNECT", "_1_", 1},
    {"RING", "_2_", 2},
    {"NO CARRIER", "_3_", 3},
    {"ERROR", "_4_", 4},
    {"CONNECT 1200", "_5_", 5},
    {"NO DIALTONE", "_6_", 6},
    {"NO DIAL TONE", "_6_", 6},
    {"BUSY", "_7_", 7},
    {"NO ANSWER", "_8_", 8},
    {"CONNECT 2400", "_10_", 10},
    {"CONNECT 9600", "_13_", 13},
    {"CONNECT 9600/ARQ", "_17_", 17},
    {"CONNECT 9600/HST", "_23_", 23},
    {"CONNECT 9600/ARQ/HST", "_27_", 27},
    {"CONNECT 14400", "_25_", 25},
    {"CONNECT 14400/ARQ", "_26_", 26},
    {"CONNECT 14400/HST", "_35_", 35},
    {"CONNECT 14400/ARQ/HST", "_36_", 36},
    {"CONNECT 28800", "_107_", 107},
};

namespace {

constexpr int32_t kMaxCommand = 50;
constexpr int32_t kEcho = 64;
constexpr int32_t kResult = 41;

struct State {
  int32_t settle;  // R/4, fixed on first use
  int numericseen;
};
State g;

int32_t rate() { return serialrate(); }

int32_t settletime() {
  if (!g.settle) g.settle = rate() / 4;
  return g.settle;
}

bool isdigit(uint8_t c) { return c >= '0' && c <= '9'; }

// An aborted wait turns any code, even a connect, into 4, the same code as ERROR.
int settled(int code) { return serial_wait(settletime()) < 0 ? 4 : code; }

// Text of at most size-1 characters built from the parts; false when it does
// not fit, so an over-long command is refused rather than cut.
bool join(char* out, size_t size, const char* a, const char* b, const char* c) {
  // snprintf returns the length the whole text would need, so a value of size or more means it was
  // cut.
  const int n = std::snprintf(out, size, "%s%s%s", a ? a : "", b ? b : "", c ? c : "");
  return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

int atnumericseen() { return g.numericseen; }
void atforget() { g.numericseen = 0; }

int atcommand(int32_t port, const char* text, int purge) {
  if (!text) return 0;
  const int32_t len = static_cast<int32_t>(strnlen(text, kMaxCommand));
  if (len >= kMaxCommand || len == 0) return 0;
  if (purge) serialpurgetx(port);
  if (serial_wait(rate() / 10) < 0) return 0;
  // Purged after the pause, so late replies to an earlier command are not searched for this echo.
  serialpurgerx(port);
  serialwrite(port, len, text);
  serialwrite(port, 1, "\r");
  // The echo may come among other bytes: keep the latest 63 and look for the
  // text in them.
  uint8_t echo[kEcho];
  int32_t kept = 0;
  const int32_t deadline = serial_now() + rate() / 5;
  while (serial_now() - deadline < 0) {
    uint8_t c;
    if (serialreadwait(port, 1, &c, 1) != 1) continue;
    if (kept == kEcho - 1) {
      std::memmove(echo, echo + 1, kEcho - 2);
      kept--;
    }
    echo[kept++] = c;
    // Returns before the echoed carriage return is read; atresult sees that byte first.
    if (std::search(echo, echo + kept, text, text + len) != echo + kept) return 1;
  }
  return 0;
}

int atresult(int32_t port, int32_t ticks) {
  const int32_t deadline = serial_now() + ticks;
  char kept[kResult + 1];
  int32_t n = 0;
  int32_t firstdigit = -1;
  for (;;) {
    if (serial_now() - deadline > 0) return -1;
    runsystemtasks(0);
    uint8_t c;
    if (serialreadwait(port, 1, &c, 1) != 1) {
      if (n == kResult) return -1;
      continue;
    }
    if (n == kResult) return -1;
    // Control bytes become '_' so that line ends delimit the numeric tags: an echoed return
    // followed by "0" and a return reads "_0_", which is OK.
    kept[n++] = c < 32 ? '_' : static_cast<char>(c);
    kept[n] = 0;
    if (firstdigit < 0 && isdigit(c)) firstdigit = n - 1;
    // What has already arrived is taken before the search, so a reply
    // received whole is matched whole ("CONNECT 9600/ARQ", not "CONNECT"),
    // but never past a line end: a reply is matched before the next one
    // (an "OK" before the "RING" that came in behind it).
    if (n < kResult && c >= 32 && serialrxcount(port) > 0) continue;
    // Going backwards tries longer texts before their prefixes: "CONNECT 9600/ARQ" gives 17 before
    // "CONNECT 9600" (13) or "CONNECT" (1) can match.
    for (int32_t i = kAtResultRows - 1; i >= 0; i--)
      if (std::strstr(kept, HayesResults[i].text)) return settled(HayesResults[i].code);
    for (int32_t i = kAtResultRows - 1; i >= 0; i--)
      if (std::strstr(kept, HayesResults[i].tag)) {
        g.numericseen = 1;
        return settled(HayesResults[i].code);
      }
    // Catches a number whose leading line end was lost, such as "3_". It is trusted only once a
    // full tag has shown that this modem replies in numbers.
    if (firstdigit >= 0 && !isdigit(c) && g.numericseen) {
      int32_t v = 0;
      // Stops at the first value of 10 or more, which is reported as a plain connect: "17" gives
      // 1, "7" stays 7.
      for (int32_t i = firstdigit; i < n && isdigit(static_cast<uint8_t>(kept[i])) && v < 10; i++)
        v = v * 10 + (kept[i] - '0');
      return settled(v >= 10 ? 1 : v);
    }
    if (n == kResult) return -1;
  }
}

int atprobe(int32_t port) {
  // The Hayes escape "+++" counts only with silence on both sides, so this wait comes before and
  // after it.
  const int32_t guard = rate() * 3 / 2;
  if (serial_wait(guard) < 0) return 0;
  serialwrite(port, 3, "+++");
  if (serial_wait(guard) < 0) return 0;
  // Written directly because atcommand would fail while echo is still off.
  serialwrite(port, 5, "ATE1\r");
  if (serial_wait(settletime()) < 0) return 0;
  serialpurgerx(port);
  return atcommand(port, "AT", 0) && atresult(port, 2 * rate()) == 0 ? 1 : 0;
}

int atinit(int32_t port, const char* text) {
  if (!atcommand(port, text, 0)) return -2;
  const int r = atresult(port, 2 * rate());
  if (r != 0) return r;
  if (!atcommand(port, "ATE1Q0X4", 0)) return -2;
  return atresult(port, 2 * rate());
}

int atreset(int32_t port) { return atinit(port, "ATZS7=60S11=55"); }

int athangup(int32_t port) {
  if (!atcommand(port, "ATH0", 0)) return -2;
  return atresult(port, 2 * rate());
}

int atdial(int32_t port, const char* number) {
  athangup(port);
  char text[kMaxCommand + 1];
  // The hang-up's result is ignored, so dialling goes ahead regardless. With "ATD" in front, a
  // number of up to 46 characters passes; 47 makes 50, which atcommand refuses.
  if (!join(text, sizeof text, "ATD", number, nullptr)) return 0;
  return atcommand(port, text, 1);
}

int atdialprefix(int32_t port, const char* number, const char* prefix, int tone) {
  athangup(port);
  char text[kMaxCommand + 1];
  if (!join(text, sizeof text, prefix, tone ? "T" : "P", number)) return 0;
  return atcommand(port, text, 1);
}

int atoriginate(int32_t port) {
  athangup(port);
  if (!atcommand(port, "ATD", 0)) return -2;
  return atresult(port, 2 * rate());
}

int atautoanswer(int32_t port) {
  athangup(port);
  // The modem's "OK" is left unread; atwaitconnect takes code 0 as keep waiting.
  return atcommand(port, "ATS0=1", 1);
}

int atanswer(int32_t port) { return serialwrite(port, 4, "ATA\r"); }

int atwaitconnect(int32_t port) {
  const int r = atresult(port, rate() / 4);
  if (r == 0 || r == 2 || r == -1) return 0;
  // Codes above 9 in the table are all connects with a speed; what remains (3, 4, 6, 7, 8) is
  // reported as 4.
  if (r == 1 || r == 5 || r > 9) return r;
  return 4;
}

int atspeakeroff(int32_t port) {
  if (!atcommand(port, "ATM0", 0)) return -2;
  return atresult(port, 2 * rate());
}
