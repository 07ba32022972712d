// The text setup: "default.txt" in the preferences folder, the files it
// includes (IMPORT= or CONTROL=), then the command-line arguments. Each
// KEYWORD=value entry becomes one record of a hand-off list (see
// gamesetup.h) in a 64 KB block.
//
// Text outside entries is ignored; '#' starts a comment up to the end of
// the line; spaces, tabs and CRs are dropped from keys and values; keywords
// and symbols match without regard to case. Mistakes (an unknown keyword,
// symbol, binding kind or car field, a malformed entry, an include too deep
// or circular, a full block) are reported through MinFront_gReport, one
// line each naming the file (or argument) and line, and the entry or value
// is skipped; parsing always goes on.
#pragma once

#include <cstdint>

constexpr int32_t MinFront_kBlockBytes = 65536;
// default.txt counts as level 1.
constexpr int32_t MinFront_kMaxIncludeDepth = 8;
constexpr int32_t MinFront_kKeywordCount = 130;
constexpr int32_t MinFront_kSymbolCount = 136;

// Where records go. Records are written whole or not at all, and one word
// is always kept for the end word.
struct MinFront_Writer {
  int32_t* words;
  int32_t capacity;  // words, end word included
  int32_t count;     // words written
  int32_t full;      // a record did not fit (reported once)
  int32_t depth;     // files being parsed
  const char* active[MinFront_kMaxIncludeDepth];
};

void MinFront_InitWriter(MinFront_Writer* w, int32_t* words, int32_t capacity);

// The preferences folder (ends in a separator); null reads as "". Start-up
// points it at the path table's preferences slot.
extern const char* MinFront_gPrefsFolder;
// Receives each message line (no newline); the default writes it to
// standard error.
extern void (*MinFront_gReport)(const char* message);

struct MinFront_Keyword {
  const char* name;
  int32_t tag;
};
struct MinFront_Symbol {
  const char* name;
  int32_t value;
};
// Each ends with an empty row.
extern const MinFront_Keyword MinFront_kKeywords[MinFront_kKeywordCount + 1];
extern const MinFront_Symbol MinFront_kSymbols[MinFront_kSymbolCount + 1];

// The hand-off block "FE Data Stream", ended by 0 and shrunk to its length;
// null when it cannot be allocated.
int32_t* MinFront_BuildSetupStream(int argc, char** argv);
// One file, loaded whole; 0 when it is missing (skipped silently) or not
// opened (too deep, circular), 1 when parsed.
int MinFront_ParseFile(const char* name, MinFront_Writer* w);
// Every argument in order, each scanned like a file's text without comments.
void MinFront_ParseArgs(int argc, char** argv, MinFront_Writer* w);
// Scans text[0..length): entries, and with comments set (a file) '#'
// comments. source names the text in messages.
void MinFront_ParseText(const char* text, int32_t length, const char* source, int comments,
                        MinFront_Writer* w);
// One entry; cursor is just behind its '=' or '['. Returns the cursor
// behind the entry (at most text + length). lines: messages give the line
// number within text (files; arguments have one line).
const char* MinFront_ParseEntry(const char* cursor, const char* text, int32_t length, const char* source,
                                int lines, MinFront_Writer* w);
// Decimal, hexadecimal ("0x1F", "x1F"), '-', comma packing and symbols.
// unknown (may be null) is set to 1 when a symbol was not found.
int32_t MinFront_ParseNumber(const char* text, int* unknown = nullptr);
// "Kind,code" from cursor to the end of its line: kind + code x 256;
// *cursor moves behind the line. An unknown kind gives kind 0 and sets
// *unknown (may be null).
uint32_t MinFront_ParseBinding(const char** cursor, const char* text, int32_t length, int* unknown = nullptr);
// Index of the binding kind's name, 0 when unknown.
int32_t MinFront_FindBindingKind(const char* name);

// The two text readers. ReadBack collects the key in front of the
// separator at sep (at most limit characters back, stopping at stop or a
// zero byte, never before text) and returns sep + 1. ReadField collects up
// to limit characters from cursor until stop, the end of the line, a zero
// byte or end, skipping what is past the limit; it steps over stop and
// sets *found when it met it, and stops at a line end that is not stop.
// Both leave out spaces, tabs and CRs and terminate buffer (limit + 1 bytes).
const char* MinFront_ReadBack(const char* sep, const char* text, char stop, int32_t limit, char* buffer);
const char* MinFront_ReadField(const char* cursor, const char* end, char stop, int32_t limit, char* buffer,
                               int* found);
