// A modem on a serial port, driven by AT commands: AT commands are written and
// their echo awaited, and the modem's result text or number is read back
// against the result-code table. All times are ticks of the timer rate R.
#pragma once

#include <cstdint>

struct AtResultRow {
  const char* text;  // verbal result
  const char* tag;   // numeric result as it arrives between line ends
  int32_t code;
};
constexpr int32_t kAtResultRows = 20;
extern const AtResultRow HayesResults[kAtResultRows];

// Nonzero after a numeric tag has matched: bare numbers are results then.
int atnumericseen();
// Forgets the numeric-results flag (a different modem is on the port).
void atforget();

// 1 when the modem echoed the text (written with "\r"); texts of 50
// characters or more are refused unwritten.
int atcommand(int32_t port, const char* text, int purge);
// The result code; -1 when none came in time, 4 when the wait was aborted.
int atresult(int32_t port, int32_t ticks);
// 1 when a modem answers "OK" to "AT".
int atprobe(int32_t port);
// The result code; -2 when a command was not echoed.
int atinit(int32_t port, const char* text);
int atreset(int32_t port);
int athangup(int32_t port);
// The echo result of the dial command.
int atdial(int32_t port, const char* number);
int atdialprefix(int32_t port, const char* number, const char* prefix, int tone);
int atoriginate(int32_t port);
int atautoanswer(int32_t port);
// Bytes written.
int atanswer(int32_t port);
// 0 keep waiting, a connect code, or 4 failed.
int atwaitconnect(int32_t port);
int atspeakeroff(int32_t port);
