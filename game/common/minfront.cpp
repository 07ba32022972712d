/*
 * Turns setup text, first from a defaults file and then from the command line, into one block of
 * tag and value words closed by a zero. The scan runs forward to a '=' or '[' and reads the
 * keyword backwards from there; the keyword's table row then decides which parser takes the rest
 * of the line. All parsers append through one shared MinFront_Writer, which also holds the stack
 * of open files, so an include recurses into the same list. Bad input is reported and the scan
 * goes on. The writer must be initialised before any parsing, and the closing zero goes in last,
 * into a word kept back for it.
 */
#include "game/common/minfront.h"

#include <cstdio>
#include <cstring>

#include "frontend/pc/controls.h"
#include "game/common/gamesetup.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

// Put directly in front of file names with no separator added, so the folder text must bring its
// own. Null counts as an empty prefix. Krvl_Main sets it after Platform_Startup and before the
// first setup list is built.
const char* MinFront_gPrefsFolder;

namespace {

void report_stderr(const char* message) { std::fprintf(stderr, "%s\n", message); }

}  // namespace

// Can be pointed at another sink; null silences the messages without changing what is parsed.
void (*MinFront_gReport)(const char* message) = report_stderr;

// ---- Tables ---------------------------------------------------------------

constexpr MinFront_Keyword MinFront_kKeywords[MinFront_kKeywordCount + 1] = {
    {"IMPORT", SETUP_IMPORT},
    {"CONTROL", SETUP_IMPORT},
    {"RACETYPE", 2},
    {"NUMLAPS", 3},
    {"SKILL", 4},
    {"STYLE", 5},
    {"COMMMODE", 6},
    {"RAMP", 7},
    {"LOCALCAR", 8},
    {"CATCHUPLOGIC", 9},
    {"TRACK", 10},
    {"TIME", 11},
    {"RANDOM", 12},
    {"NUMCARS", 13},
    {"REPLAY", 14},
    {"NUMSMACKABLES", 15},
    {"NUMPLAYERRACECARS", 16},
    {"NUMOPPONENTRACECARS", 17},
    {"OPPONENTCARTYPE", 18},
    {"LANGUAGE", 19},
    {"SGGE", 20},
    {"WINDOWSIZE", 21},
    {"GRAPHICSDETAIL", 22},
    {"FEI_CARDETAIL", 23},
    {"VIEWDISTANCE", 24},
    {"HORIZONDISPLAY", 25},
    {"MUSICLEVEL", 26},
    {"SFXLEVEL", 27},
    {"INTERACTIVE", 28},
    {"BESTLAP", 29},
    {"BACKWARD", 31},
    {"MIRRORED", 32},
    {"WILDARCADE", 33},
    {"LINEUP", 34},
    {"CAR", 123},
    {".carType", 123},
    {".carClass", 124},
    {".Transmission", 125},
    {".Colour", 126},
    {".RampSteering", 127},
    {".RampGas", 128},
    {".RampBrake", 129},
    {".FrontDownForce", 130},
    {".RearDownForce", 131},
    {".SteeringSensitivity", 132},
    {".BrakeBias", 133},
    {".GearRatio", 134},
    {"C1_LEFT", 35},
    {"C1_RIGHT", 36},
    {"C1_GAS", 37},
    {"C1_BRAKE", 38},
    {"C1_HANDBRAKE", 43},
    {"C1_HORN", 44},
    {"C1_SHIFTUP", 45},
    {"C1_SHIFTDOWN", 46},
    {"C1_LOOKBEHIND", 82},
    {"C1_CYCLECAMERA", 83},
    {"C1_RESERVED2", 40},
    {"C1_RESERVED1", 39},
    {"C2_LEFT", 47},
    {"C2_RIGHT", 48},
    {"C2_GAS", 49},
    {"C2_BRAKE", 50},
    {"C2_HANDBRAKE", 55},
    {"C2_HORN", 56},
    {"C2_SHIFTUP", 57},
    {"C2_SHIFTDOWN", 58},
    {"C2_LOOKBEHIND", 84},
    {"C2_CYCLECAMERA", 85},
    {"C2_RESERVED2", 52},
    {"C2_RESERVED1", 51},
    {"MAINEXIT", 59},
    {"I_UP", 60},
    {"I_DOWN", 61},
    {"I_LEFT", 62},
    {"I_RIGHT", 63},
    {"I_SELECT", 64},
    {"I_PAUSE", 65},
    {"I_CAPTURE", 67},
    {"I_GAMMA", 68},
    {"I_DETAIL", 69},
    {"I_SCREENSIZE", 70},
    {"I_INTERLACE", 71},
    {"I_VIEWDISTANCE", 72},
    {"I_DEBUGHUD", 74},
    {"I_HUD", 75},
    {"I_REARVIEW", 76},
    {"I_MAP1", 77},
    {"I_MAP2", 78},
    {"I_HORIZON", 73},
    {"I_HANGUP", 79},
    {"I_SFX", 80},
    {"I_MUSIC", 81},
    {"INTERFACE_KEY27", 86},
    {"INTERFACE_KEY28", 87},
    {"INTERFACE_KEY29", 88},
    {"INTERFACE_KEY30", 89},
    {"INTERFACE_KEY31", 90},
    {"kSetDebugMode", 91},
    {"kUp", 92},
    {"kDown", 93},
    {"kLeft", 94},
    {"kRight", 95},
    {"kDecreaseYaw", 96},
    {"kIncreaseYaw", 97},
    {"kZoomIn", 98},
    {"kZoomOut", 99},
    {"kDecreasePitch", 100},
    {"kIncreasePitch", 101},
    {"kDecreaseRoll", 102},
    {"kIncreaseRoll", 103},
    {"kReset", 104},
    {"kSaveLocation", 105},
    {"kLoadLocation", 106},
    {"kSpeed", 107},
    {"kRotationSwitch", 108},
    {"DEBUG_KEY18", 109},
    {"DEBUG_KEY19", 110},
    {"DEBUG_KEY20", 111},
    {"DEBUG_KEY21", 112},
    {"DEBUG_KEY22", 113},
    {"DEBUG_KEY23", 114},
    {"DEBUG_KEY24", 115},
    {"DEBUG_KEY25", 116},
    {"DEBUG_KEY26", 117},
    {"DEBUG_KEY27", 118},
    {"DEBUG_KEY28", 119},
    {"DEBUG_KEY29", 120},
    {"DEBUG_KEY30", 121},
    {"DEBUG_KEY31", 122},
    {nullptr, 0},
};

// Names usable wherever a number is read. The search ignores case and takes the first match, so
// names must differ by more than case, while values may repeat. A name must start with a letter
// other than 'x', because MinFront_ParseNumber takes a leading 'x' as the hexadecimal mark before
// it tries symbols.
constexpr MinFront_Symbol MinFront_kSymbols[MinFront_kSymbolCount + 1] = {
    {"GameSetup_kSingleRace", GameSetup_kSingleRace},
    {"GameSetup_kTournament", GameSetup_kTournament},
    {"GameSetup_kKnockOut", GameSetup_kKnockOut},
    {"GameSetup_kBeginner", GameSetup_kBeginner},
    {"GameSetup_kExpert", GameSetup_kExpert},
    {"GameSetup_kSimStyle", GameSetup_kSimStyle},
    {"GameSetup_kArcadeStyle", GameSetup_kArcadeStyle},
    {"GameSetup_kNoComm", GameSetup_kNoComm},
    {"GameSetup_kSplitScreen", GameSetup_kSplitScreen},
    {"GameSetup_kModem", GameSetup_kModem},
    {"GameSetup_kLink", GameSetup_kLink},
    {"GameSetup_kNetWork", GameSetup_kNetWork},
    {"GameSetup_kNoForce", GameSetup_kNoForce},
    {"GameSetup_kCyberImpact", GameSetup_kCyberImpact},
    {"GameSetup_kIForce", GameSetup_kIForce},
    {"numCars", 16},
    {"GameSetup_kCar00", 0},
    {"GameSetup_kCar01", 1},
    {"GameSetup_kCar02", 2},
    {"GameSetup_kCar03", 3},
    {"GameSetup_kCar04", 4},
    {"GameSetup_kCar05", 5},
    {"GameSetup_kCar06", 6},
    {"GameSetup_kCar07", 7},
    {"GameSetup_kCar08", 8},
    {"GameSetup_kCar09", 9},
    {"GameSetup_kCar10", 10},
    {"GameSetup_kCar11", 11},
    {"GameSetup_kBonus1", 12},
    {"GameSetup_kBonus2", 13},
    {"GameSetup_kBonus3", 14},
    {"GameSetup_kHuman", GameSetup_kHuman},
    {"GameSetup_kAI", GameSetup_kAI},
    {"GameSetup_kTraffic", GameSetup_kTraffic},
    {"GameSetup_kCop", GameSetup_kCop},
    {"GameSetup_kRed", GameSetup_kRed},
    {"GameSetup_kGreen", GameSetup_kGreen},
    {"GameSetup_kBlue", GameSetup_kBlue},
    {"GameSetup_kManualTrans", GameSetup_kManualTrans},
    {"GameSetup_kAutoTrans", GameSetup_kAutoTrans},
    // PC scan codes, set 1.
    {"SC_ESC", 1},
    {"SC_1", 2},
    {"SC_2", 3},
    {"SC_3", 4},
    {"SC_4", 5},
    {"SC_5", 6},
    {"SC_6", 7},
    {"SC_7", 8},
    {"SC_8", 9},
    {"SC_9", 10},
    {"SC_0", 11},
    {"SC_MINUS", 12},
    {"SC_EQUAL", 13},
    {"SC_BS", 14},
    {"SC_TAB", 15},
    {"SC_Q", 16},
    {"SC_W", 17},
    {"SC_E", 18},
    {"SC_R", 19},
    {"SC_T", 20},
    {"SC_Y", 21},
    {"SC_U", 22},
    {"SC_I", 23},
    {"SC_O", 24},
    {"SC_P", 25},
    {"SC_LBRACKET", 26},
    {"SC_RBRACKET", 27},
    {"SC_ENTER", 28},
    {"SC_CTRL", 29},
    {"SC_A", 30},
    {"SC_S", 31},
    {"SC_D", 32},
    {"SC_F", 33},
    {"SC_G", 34},
    {"SC_H", 35},
    {"SC_J", 36},
    {"SC_K", 37},
    {"SC_L", 38},
    {"SC_COLON", 39},
    {"SC_QUOTE", 40},
    {"SC_BQUOTE", 41},
    {"SC_LSHIFT", 42},
    {"SC_Z", 44},
    {"SC_X", 45},
    {"SC_C", 46},
    {"SC_V", 47},
    {"SC_B", 48},
    {"SC_N", 49},
    {"SC_M", 50},
    {"SC_COMMA", 51},
    {"SC_PERIOD", 52},
    {"SC_QUESTION", 53},
    {"SC_RSHIFT", 54},
    {"SC_PRTSRC", 55},
    {"SC_ALT", 56},
    {"SC_SPACE", 57},
    {"SC_CAPLOCK", 58},
    {"SC_F1", 59},
    {"SC_F2", 60},
    {"SC_F3", 61},
    {"SC_F4", 62},
    {"SC_F5", 63},
    {"SC_F6", 64},
    {"SC_F7", 65},
    {"SC_F8", 66},
    {"SC_F9", 67},
    {"SC_F10", 68},
    {"SC_NUMLOCK", 69},
    {"SC_SCROLLLOCK", 70},
    {"SC_HOME", 71},
    {"SC_UP", 72},
    {"SC_PGUP", 73},
    {"SC_NPMINUS", 74},
    {"SC_CENTER", 76},
    {"SC_PLUS", 78},
    {"SC_END", 79},
    {"SC_DOWN", 80},
    {"SC_PGDN", 81},
    {"SC_INS", 82},
    {"SC_DEL", 83},
    {"SC_LEFT", 75},
    {"SC_RIGHT", 77},
    {"PSX_UP", 0x10},
    {"PSX_RIGHT", 0x20},
    {"PSX_DOWN", 0x40},
    {"PSX_LEFT", 0x80},
    {"PSX_TRIANGLE", 0x1000},
    {"PSX_CIRCLE", 0x2000},
    {"PSX_CROSS", 0x4000},
    {"PSX_SQUARE", 0x8000},
    {"PSX_START", 0x8},
    {"PSX_SELECT", 0x1},
    {"PSX_LEFTSHIFT1", 0x400},
    {"PSX_LEFTSHIFT2", 0x100},
    {"PSX_RIGHTSHIFT1", 0x800},
    {"PSX_RIGHTSHIFT2", 0x200},
    {nullptr, 0},
};

namespace {

// The limits count characters without the closing zero, so each buffer is declared one larger.
constexpr int32_t kFieldLimit = 63;
constexpr int32_t kNameLimit = 15;
constexpr int32_t kLineLimit = 255;  // a LINEUP line: 32 items and their commas fit
constexpr int32_t kItemLimit = 15;
// A row index, not a tag: a row added or removed above "CAR" moves it and this number must follow.
constexpr int32_t kCarRow = 34;  // "CAR": the same tag as ".carType", but it opens an entry
// Each pair of checks pins the row count: the null row must sit exactly at the count, and the row
// before it must be a real one. A row added or lost without changing the count stops the build.
static_assert(MinFront_kKeywords[MinFront_kKeywordCount].name == nullptr);
static_assert(MinFront_kKeywords[MinFront_kKeywordCount - 1].name != nullptr);
static_assert(MinFront_kSymbols[MinFront_kSymbolCount].name == nullptr);
static_assert(MinFront_kSymbols[MinFront_kSymbolCount - 1].name != nullptr);
// The first letter tells "CAR" from ".carType", the next row, which has the same tag.
static_assert(MinFront_kKeywords[kCarRow].tag == SETUP_CARTYPE && MinFront_kKeywords[kCarRow].name[0] == 'C');

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Compares ASCII text without regard to case. The loop ends at the shorter text's zero, and the
// last test then demands that both have ended, so "C1_L" does not match "C1_LEFT".
bool same_text(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

// Row of the keyword table, -1 when unknown.
int32_t find_keyword(const char* key) {
  for (int32_t i = 0; MinFront_kKeywords[i].name; i++)
    if (same_text(MinFront_kKeywords[i].name, key)) return i;
  return -1;
}

// Leaves *value untouched when the name is unknown, so the caller must set its own default first.
bool find_symbol(const char* name, int32_t* value) {
  for (const MinFront_Symbol* s = MinFront_kSymbols; s->name; s++) {
    if (same_text(s->name, name)) {
      *value = s->value;
      return true;
    }
  }
  return false;
}

// An entry being parsed: its text and where messages point.
struct Scan {
  // The text is the half-open range from text to end and needs no closing zero, which lets a
  // loaded file be parsed in place.
  const char* text;
  const char* end;
  const char* source;
  MinFront_Writer* w;
  int lines;  // a file: messages give the line
};

int32_t line_of(const Scan& s, const char* at) {
  int32_t line = 1;
  for (const char* p = s.text; p < at && p < s.end; p++)
    if (*p == '\n') line++;
  return line;
}

// The detail is optional and appears in quotes behind the message. Overlong sources or messages
// are cut to the buffers by snprintf.
void report(const Scan& s, const char* at, const char* what, const char* detail) {
  if (!MinFront_gReport) return;
  char where[320], line[512];
  if (s.lines)
    std::snprintf(where, sizeof where, "%s(%d)", s.source ? s.source : "?", line_of(s, at));
  else
    std::snprintf(where, sizeof where, "%s", s.source ? s.source : "?");
  std::snprintf(line, sizeof line, "%s: %s%s%s%s", where, what, detail ? " \"" : "", detail ? detail : "",
                detail ? "\"" : "");
  MinFront_gReport(line);
}

// Steps past a newline but stays on a zero byte or the end. Parsers use it to give up a whole
// line, so that a later '=' in a rejected line is not taken for a new entry.
const char* skip_line(const Scan& s, const char* p) {
  while (p < s.end && *p != '\n' && *p != 0) p++;
  return p < s.end && *p == '\n' ? p + 1 : p;
}

// ---- Writing records -----------------------------------------------------

// Once a record has not fitted, later ones are dropped too, so that the
// list never holds an entry whose predecessor is missing.
bool room(const Scan& s, const char* at, int32_t words) {
  MinFront_Writer* w = s.w;
  // One word of the capacity is held back for the closing SETUP_END. With capacity 10 and count 7,
  // a two-word record fits (9 <= 9) and a three-word record does not.
  if (!w->full && w->count + words <= w->capacity - 1) return true;
  // The flag is still clear at the first failure, so the message appears once per list.
  if (!w->full) report(s, at, "the setup list is full; this and later entries are dropped", nullptr);
  w->full = 1;
  return false;
}

void put2(const Scan& s, const char* at, int32_t a, int32_t b) {
  // Room for the whole record is checked before the first word is written, so a record is never
  // left half done.
  if (!room(s, at, 2)) return;
  s.w->words[s.w->count++] = a;
  s.w->words[s.w->count++] = b;
}

void put3(const Scan& s, const char* at, int32_t a, int32_t b, int32_t c) {
  if (!room(s, at, 3)) return;
  s.w->words[s.w->count++] = a;
  s.w->words[s.w->count++] = b;
  s.w->words[s.w->count++] = c;
}

// A value to the end of the line, with a message for an unknown symbol.
int32_t read_value(const Scan& s, const char** p) {
  char buf[kFieldLimit + 1];
  // Remembers where the value starts, because *p has moved to the next line by the time an unknown
  // symbol is reported.
  const char* at = *p;
  *p = MinFront_ReadField(*p, s.end, '\n', kFieldLimit, buf, nullptr);
  int unknown = 0;
  int32_t v = MinFront_ParseNumber(buf, &unknown);
  if (unknown) report(s, at, "unknown symbol, 0 used:", buf);
  return v;
}

// Parses "CAR[range].field=value" from just behind the '[' and writes one three-word record per
// car. "CAR[0 to 2].Colour=1" gives {126,0,1}, {126,1,1}, {126,2,1}. It consumes the '=' itself,
// so the main scan does not meet it as a separate entry.
const char* parse_car(const Scan& s, const char* p, const char* key_at) {
  char range[kFieldLimit + 1], field[kFieldLimit + 1];
  int found = 0;
  p = MinFront_ReadField(p, s.end, ']', kFieldLimit, range, &found);
  if (!found) {
    report(s, key_at, "CAR entry without ']', line skipped", nullptr);
    return skip_line(s, p);
  }
  // The dot stays in the field text, since the table's car field names begin with it.
  p = MinFront_ReadField(p, s.end, '=', kFieldLimit, field, &found);
  if (!found) {
    report(s, key_at, "CAR entry without '=', line skipped", nullptr);
    return skip_line(s, p);
  }
  int32_t row = find_keyword(field);
  int32_t tag = row >= 0 ? MinFront_kKeywords[row].tag : 0;
  // "CAR" itself has to be refused by row, because its tag lies inside the car field range.
  if (row < 0 || row == kCarRow || tag < SETUP_CARTYPE || tag > SETUP_PERSONA) {
    report(s, key_at, "unknown car field, line skipped:", field);
    return skip_line(s, p);
  }
  int32_t value = read_value(s, &p);

  // "a to b": the first 't' ends the first number, the second starts two
  // characters behind the last one; the last character never counts.
  int32_t len = static_cast<int32_t>(std::strlen(range));
  // Blanks are already gone: "0 to 15" arrives as "0to15", both 't' positions are 1, and the
  // second number starts at index 3.
  int32_t first_t = -1, last_t = -1;
  for (int32_t i = 0; i < len - 1; i++) {
    if (lower(range[i]) == 't') {
      if (first_t < 0) first_t = i;
      last_t = i;
    }
  }
  int32_t lo, hi;
  if (first_t < 0) {
    lo = hi = MinFront_ParseNumber(range);
  } else {
    int32_t second = last_t + 2 < len ? last_t + 2 : len;
    hi = MinFront_ParseNumber(range + second);
    range[first_t] = 0;
    lo = MinFront_ParseNumber(range);
  }
  // Clamping keeps every written index inside the car array. "0 to numCars" yields 0..16 and is
  // cut to 0..15, so it covers all cars; a range wholly outside ends with lo above hi and writes
  // nothing.
  if (lo < 0) lo = 0;
  if (hi > GameSetup_kMaxCars - 1) hi = GameSetup_kMaxCars - 1;
  if (lo > hi) report(s, key_at, "no car index in 0..15, nothing written", nullptr);
  for (int32_t car = lo; car <= hi; car++) put3(s, key_at, tag, car, value);
  return p;
}

const char* parse_lineup(const Scan& s, const char* p, const char* key_at) {
  char line[kLineLimit + 1];
  p = MinFront_ReadField(p, s.end, '\n', kLineLimit, line, nullptr);
  // The record's first word, kept so that its count can be raised item by item and the whole list
  // withdrawn if it does not fit.
  int32_t start = s.w->count;
  if (!room(s, key_at, 2)) return p;
  s.w->words[s.w->count++] = SETUP_LINEUP;
  // Starts at zero and grows with each stored item. Empty items are skipped without counting:
  // "LINEUP=3,,7" becomes 34, 2, 3, 7.
  s.w->words[s.w->count++] = 0;
  const char* q = line;
  while (*q) {
    char item[kItemLimit + 1];
    int32_t n = 0;
    for (; *q && *q != ','; q++)
      if (n < kItemLimit) item[n++] = *q;
    item[n] = 0;
    if (*q == ',') q++;
    if (n == 0) continue;
    if (!room(s, key_at, 1)) {
      // The writer stays marked full although these words are free again, so later records are
      // dropped as well.
      s.w->count = start;  // the list goes whole or not at all
      return p;
    }
    int unknown = 0;
    s.w->words[s.w->count++] = MinFront_ParseNumber(item, &unknown);
    s.w->words[start + 1]++;
    if (unknown) report(s, key_at, "unknown symbol in LINEUP, 0 used:", item);
  }
  return p;
}

// Includes "<folder><name>.txt" at this point of the list: its records land between those before
// and after the IMPORT line.
const char* parse_import(const Scan& s, const char* p, const char* key_at) {
  char name[kNameLimit + 1];
  p = MinFront_ReadField(p, s.end, '\n', kNameLimit, name, nullptr);
  char path[512];
  int n = std::snprintf(path, sizeof path, "%s%s.txt", MinFront_gPrefsFolder ? MinFront_gPrefsFolder : "", name);
  if (n < 0 || n >= static_cast<int>(sizeof path)) {
    report(s, key_at, "include path too long, skipped:", name);
    return p;
  }
  MinFront_Writer* w = s.w;
  // Compares with the files now open, not with those already finished, so a file may be included
  // twice in a row but not from within itself. Case is ignored here too.
  for (int32_t i = 0; i < w->depth; i++) {
    if (same_text(w->active[i], path)) {
      report(s, key_at, "circular include, skipped:", path);
      return p;
    }
  }
  // MinFront_ParseFile has the same limit but refuses silently; testing here gives the user a
  // message.
  if (w->depth >= MinFront_kMaxIncludeDepth) {
    report(s, key_at, "includes nested too deep, skipped:", path);
    return p;
  }
  // The writer keeps a pointer to path while the file is open. That holds because path outlives
  // this call and the entry is popped before it returns. The result is ignored: an include that
  // does not load adds nothing.
  MinFront_ParseFile(path, w);
  return p;
}

}  // namespace

// ---- Readers ----------------------------------------------------------------

const char* MinFront_ReadBack(const char* sep, const char* text, char stop, int32_t limit, char* buffer) {
  const char* p = sep;
  // The limit counts raw characters here, blanks included, whereas MinFront_ReadField counts the
  // characters it keeps. For "NUMLAPS = 4" the walk goes from the '=' to the line start and the
  // buffer gets "NUMLAPS".
  for (int32_t walked = 0; walked < limit && p > text && p[-1] != stop && p[-1] != 0; walked++) p--;
  int32_t n = 0;
  for (; p < sep; p++)
    if (!is_blank(*p)) buffer[n++] = *p;
  buffer[n] = 0;
  return sep + 1;
}

// Copies up to the stop character, without blanks; a newline or zero byte ends the field as well.
// The buffer must hold limit + 1 characters, and excess text is consumed but not stored. When the
// stop is missing, the result stays on the ending character, so a following skip_line finishes the
// same line rather than the next.
const char* MinFront_ReadField(const char* cursor, const char* end, char stop, int32_t limit, char* buffer,
                               int* found) {
  const char* p = cursor;
  int32_t n = 0;
  for (; p < end && *p != stop && *p != '\n' && *p != 0; p++)
    if (!is_blank(*p) && n < limit) buffer[n++] = *p;
  buffer[n] = 0;
  bool met = p < end && *p == stop;
  if (found) *found = met;
  return met ? p + 1 : p;
}

// ---- Numbers and bindings -----------------------------------------------------

int32_t MinFront_ParseNumber(const char* text, int* unknown) {
  // Unsigned arithmetic: values wrap, and negative values shift like their
  // two's complement bits.
  uint32_t acc = 0, packed = 0;
  // Base and sign belong to one comma-separated part and are reset at each comma.
  uint32_t base = 10;
  uint32_t sign = 1;
  int32_t commas = 0;
  if (!text) return 0;
  for (const char* p = text; *p; p++) {
    char c = *p;
    uint32_t digit = 0;
    bool is_digit = false;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
      is_digit = true;
    } else if (base == 16 && lower(c) >= 'a' && lower(c) <= 'f') {
      digit = static_cast<uint32_t>(lower(c) - 'a' + 10);
      is_digit = true;
    }
    if (is_digit) {
      // The sign goes into each digit, so no negation is needed at the end: "-12" runs through -1
      // to -10 - 2 = -12.
      acc = acc * base + digit * sign;
    } else if ((c == 'x' || c == 'X') && acc == 0) {
      base = 16;
    } else if (c == '-') {
      sign = ~0u;  // -1
    } else if (c == ',') {
      // The first two parts are packed four bits apart from bit 16 up, a third followed by a comma
      // goes to bit 8, and the last is added at the bottom. "1,2,3" gives 0x10000, then 0x120000,
      // then 0x120003; "1,2,3,4" gives 0x120304.
      if (++commas <= 2)
        packed = packed << 4 | acc << 16;
      else
        packed |= acc << 8;
      acc = 0;
      base = 10;
      sign = 1;
    } else if (is_letter(c) && acc == 0) {
      int32_t v = 0;
      // The symbol is all the text from here to the end, which is why the loop stops afterwards.
      // Letters behind a nonzero number do not get here and are ignored: "12abc" is 12. The
      // unknown flag is set but never cleared, so callers start it at 0.
      if (!find_symbol(p, &v) && unknown) *unknown = 1;
      acc = static_cast<uint32_t>(v);
      break;
    }
  }
  return static_cast<int32_t>(packed + acc);
}

int32_t MinFront_FindBindingKind(const char* name) {
  for (int32_t k = 0; k < Controls_kKinds; k++)
    if (name && same_text(BindingKindTable[k].name, name)) return k;
  // Zero is both the first kind and the answer for an unknown or null name; a caller that must
  // tell them apart compares the name itself.
  return 0;
}

uint32_t MinFront_ParseBinding(const char** cursor, const char* text, int32_t length, int* unknown) {
  const char* end = text + length;
  char kind_name[kFieldLimit + 1], code_text[kFieldLimit + 1];
  const char* p = MinFront_ReadField(*cursor, end, ',', kFieldLimit, kind_name, nullptr);
  // Reads to the line end, so the code may contain commas of its own and be packed by
  // MinFront_ParseNumber. Without a first comma the code text is empty and counts as 0.
  p = MinFront_ReadField(p, end, '\n', kFieldLimit, code_text, nullptr);
  *cursor = p;
  int32_t kind = MinFront_FindBindingKind(kind_name);
  if (kind == 0 && !same_text(kind_name, BindingKindTable[0].name) && unknown) *unknown = 1;
  auto code = static_cast<uint32_t>(MinFront_ParseNumber(code_text));
  // The kind fills the low byte and the code sits above it: kind 2 with code 30 gives 2 + 7680 =
  // 0x1E02.
  return static_cast<uint32_t>(kind) + code * 256u;
}

// ---- Entries, texts and files ---------------------------------------------

const char* MinFront_ParseEntry(const char* cursor, const char* text, int32_t length, const char* source,
                                int lines, MinFront_Writer* w) {
  // The caller passes the position just behind the separator, so cursor - 1 must lie inside the
  // text. The lines flag is on for files, where messages carry a line number.
  Scan s{text, text + length, source, w, lines};
  const char* sep = cursor - 1;
  char key[kFieldLimit + 1];
  // Keeps the backward walk from passing the start of the text.
  int32_t back = static_cast<int32_t>(sep - text);
  const char* p = MinFront_ReadBack(sep, text, '\n', back < kFieldLimit ? back : kFieldLimit, key);
  const char* key_at = sep;
  int32_t row = find_keyword(key);
  if (row < 0) {
    report(s, key_at, "unknown keyword, line skipped:", key);
    return skip_line(s, p);
  }
  int32_t tag = MinFront_kKeywords[row].tag;
  if (row == kCarRow && *sep != '[') {
    report(s, key_at, "CAR needs [first to last], line skipped", nullptr);
    return skip_line(s, p);
  }
  if (row != kCarRow && *sep == '[') {
    report(s, key_at, "'[' after a keyword other than CAR, line skipped:", key);
    return skip_line(s, p);
  }
  // The order of the tests from here on matters. CAR shares a car field's tag and must leave
  // first; with the tags from SETUP_CARTYPE up then refused, those left from SETUP_FIRSTBINDING up
  // are bindings, and what falls through to the end is a plain {tag, value} pair.
  if (row == kCarRow) return parse_car(s, p, key_at);
  if (tag >= SETUP_CARTYPE) {
    // A car field must name its cars; on its own its record would not
    // have the per-car shape.
    report(s, key_at, "car field outside CAR[...], line skipped:", key);
    return skip_line(s, p);
  }
  if (tag >= SETUP_FIRSTBINDING) {
    int unknown = 0;
    uint32_t word = MinFront_ParseBinding(&p, text, length, &unknown);
    if (unknown) report(s, key_at, "unknown binding kind, no binding:", key);
    // Written even when the kind was unknown, in which case the word carries kind 0.
    put2(s, key_at, tag, static_cast<int32_t>(word));
    return p;
  }
  if (tag == SETUP_LINEUP) return parse_lineup(s, p, key_at);
  if (tag == SETUP_IMPORT) return parse_import(s, p, key_at);
  int32_t value = read_value(s, &p);
  put2(s, key_at, tag, value);
  return p;
}

// Keyword characters are merely stepped over until a separator turns up, and text without one adds
// nothing. MinFront_ParseEntry returns a position behind the separator, so the loop always
// advances. The comments flag also switches line numbers in messages on.
void MinFront_ParseText(const char* text, int32_t length, const char* source, int comments,
                        MinFront_Writer* w) {
  if (!text || length <= 0 || !w) return;
  const char* end = text + length;
  const char* p = text;
  while (p < end) {
    char c = *p;
    // Seen between entries only: a '#' behind a value on the same line is read as part of that
    // value.
    if (c == '#' && comments) {
      while (p < end && *p != '\n' && *p != 0) p++;
      if (p < end && *p == '\n') p++;
    } else if (c == '=' || c == '[') {
      p = MinFront_ParseEntry(p + 1, text, length, source, comments, w);
    } else {
      p++;
    }
  }
}

// Returns 1 when the file was loaded and scanned, whatever its entries were worth, and 0 when
// nothing was read.
int MinFront_ParseFile(const char* name, MinFront_Writer* w) {
  if (!name || !w) return 0;
  if (w->depth >= MinFront_kMaxIncludeDepth) return 0;
  void* data = loadfile(name, 0);
  if (!data) return 0;
  // Pushed after the load has succeeded and popped below, so depth always equals the number of
  // files being parsed. The name is kept by pointer and must stay valid until the pop.
  w->active[w->depth++] = name;
  MinFront_ParseText(static_cast<const char*>(data), getmemsize(data), name, 1, w);
  w->depth--;
  // Values were copied into the list as numbers, so nothing refers to the file text any more.
  freemem(data);
  return 1;
}

void MinFront_ParseArgs(int argc, char** argv, MinFront_Writer* w) {
  if (!argv) return;
  // Starts at 0, so the program name is scanned too. Each argument is a text of its own, without
  // '#' comments, and may hold any entry a file may, IMPORT included.
  for (int i = 0; i < argc; i++) {
    if (!argv[i]) continue;
    char source[48];
    std::snprintf(source, sizeof source, "command-line argument %d", i);
    MinFront_ParseText(argv[i], static_cast<int32_t>(std::strlen(argv[i])), source, 0, w);
  }
}

void MinFront_InitWriter(MinFront_Writer* w, int32_t* words, int32_t capacity) {
  *w = MinFront_Writer{};
  w->words = words;
  // With no block the capacity is 0, so room() refuses every record and nothing is written through
  // the null pointer.
  w->capacity = words ? capacity : 0;
}

// Returns a block the caller owns, or null when the allocation fails. If the defaults file does
// not load and no argument holds an entry, the list is just the closing zero.
int32_t* MinFront_BuildSetupStream(int argc, char** argv) {
  auto* words = static_cast<int32_t*>(allocmem("FE Data Stream", MinFront_kBlockBytes, MB_HIGH));
  if (!words) return nullptr;
  MinFront_Writer w;
  // The writer counts 32-bit words, the allocation bytes.
  MinFront_InitWriter(&w, words, MinFront_kBlockBytes / 4);
  static const char* const kSetupFiles[] = {"default.txt"};
  for (const char* file : kSetupFiles) {
    char path[512];
    int n = std::snprintf(path, sizeof path, "%s%s", MinFront_gPrefsFolder ? MinFront_gPrefsFolder : "", file);
    if (n > 0 && n < static_cast<int>(sizeof path)) MinFront_ParseFile(path, &w);
  }
  // Arguments come after the file, so their records stand behind the defaults in the list.
  MinFront_ParseArgs(argc, argv, &w);
  // Always fits, thanks to the word room() holds back, even when the list filled up.
  words[w.count++] = SETUP_END;
  // Trims the block to the words used, so its size marks the list's true end for readers that go
  // by getmemsize, as tracelist does with the hand-off list.
  resizemem(words, w.count * 4);
  return words;
}
