// Fatal errors, the levelled debug print, the debug text console and the
// packet capture ring.
#pragma once

#include <cstdint>

#include "lib/sys/thread.h"

extern const char* abortfile;
extern int32_t abortline;
extern const char* abortfromfile;
extern int32_t abortfromline;
extern int32_t abortshowlocation;
extern int32_t abortbreak;
extern int (*abortcancelhook)(const char* text);
extern Mutex (*abortdisplayhook)();
extern void (*aborttimerhook)();
extern void (*abortconfirmhook)(const char* text);
extern int32_t abortconfirmcount;

// Exit status of a program ended by a report: a failure, whichever button
// was chosen.
constexpr int kAbortExitCode = 3;

// Shows the report and ends the program (kAbortExitCode): on the main thread
// through the normal exit, which runs the exit handlers; on any other thread
// at once. Returns (0) only when the report is cancelled or one is already in
// progress.
int abortmessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stores the caller's location, then reports.
#define ABORTMSG(...) (abortfile = __FILE__, abortline = __LINE__, abortmessage(__VA_ARGS__))

extern int32_t debugchannel;
extern int32_t winloglevel;
extern int32_t fileloglevel;

void debugprintf(const int32_t* level, int32_t linelevel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Debug text console.
extern int32_t monolevel;
void monoprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void monoprintfat(int32_t column, int32_t row, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void monowrite(const char* text);
void monoclear();
void monosettop(int32_t row);
void monosetattr(int32_t a);
void monosettab(int32_t n);
void monosetpage(int32_t n);
void monoclearbuffers(char* a, char* b);
// The current cell buffer (80 x 25 cells of character, attribute) and cursor.
const uint8_t* monocells();
int32_t monocursor();

// Packet capture ring.
struct CaptureEntry {
  uint32_t tick;
  uint32_t code;
  uint8_t datalen;
  uint8_t channel;
  uint8_t flags;
  uint8_t body[53];
};
static_assert(sizeof(CaptureEntry) == 64);

// Echo of each entry to the debug text console (off) and its separator.
extern int32_t captureecho;
extern char captureseparator;

int initcapture(int32_t n, uint32_t memflags);
int capturepacket(const char* text, const uint32_t* code, const void* data, int32_t datasize,
                  int32_t attention, int32_t channel);
int dumpcapture(const char* filename);
