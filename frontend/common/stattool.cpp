/*
 * Keeps the record table of each track: entry 0 is the lap record, followed by three groups of
 * race records, one per race length, each sorted by time with empty entries last. A table is read
 * from the binary .stf file; when that is missing it is built from the .ssf text source, or left
 * empty. A .stf that fails its checks is reported and not replaced by loading or saving, only by
 * Stattool_RebuildRecords. The rest turns entries into display lines and picks the best lap and
 * top speed out of race results.
 */
#include "frontend/common/stattool.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/dialog.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/front.h"
#include "game/common/cars.h"
#include "game/common/gamesetup.h"
#include "game/pc/feaudio.h"
#include "include/compat.h"
#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

const char Stattool_kNoCarName[] = "Ghost";

namespace {

constexpr const char* kStems[Stattool_kTracks] = {"oval", "oz", "last", "nort", "pac", "med", "myst", "mono"};
// Differs from kStems in the third track only: its info art starts with "lrt", while its record
// art and files start with "last".
constexpr const char* kInfoStems[Stattool_kTracks] = {"oval", "oz", "lrt", "nort", "pac", "med", "myst", "mono"};
constexpr int32_t kWriteFailedText = 755;
// Source text larger than this is not a records source.
constexpr int32_t kMaxSource = 64 << 10;

const char* folder() { return PathTable[24] ? PathTable[24] : ""; }

// An index out of range falls back to track 0, so the stem tables are never read outside their
// bounds.
int32_t track(int32_t statIndex) { return statIndex >= 0 && statIndex < Stattool_kTracks ? statIndex : 0; }

const char* text(int32_t id) {
  const char* s = Text_String(id);
  return s ? s : "";
}

int32_t rd16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
// Each byte is widened to unsigned before the shift, as a top byte of 128 or more would otherwise
// run into the sign bit of an int.
int32_t rd32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

// Empty entries last, the filled ones by ascending time; ties keep order.
void ordergroup(TrackRecordEntry* group) {
  int32_t keys[Stattool_kGroupSize];
  int16_t index[Stattool_kGroupSize];
  // Empty entries get keys just above the longest allowed time, rising with their position, so
  // they sink to the end without changing places among themselves.
  for (int32_t i = 0; i < Stattool_kGroupSize; i++) keys[i] = group[i].time ? group[i].time : Stattool_kMaxTime + 1 + i;
  Stattool_nCreateIndex(Stattool_kGroupSize, keys, index);
  TrackRecordEntry sorted[Stattool_kGroupSize];
  for (int32_t i = 0; i < Stattool_kGroupSize; i++) sorted[i] = group[index[i]];
  std::memcpy(group, sorted, sizeof sorted);
}

// The text source's reader: a cursor over the bytes, with the line and
// number reads of the source's format.
struct Source {
  // The text is borrowed and need not end in a zero; the reads are bounded by size through end().
  const char* p;
  int32_t size, at = 0;

  bool end() const { return at >= size; }
  bool space(char c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  void skipspace() {
    while (!end() && space(p[at])) at++;
  }
  // Up to max characters, through the next line end; false at the end.
  bool line(char* out, int32_t max) {
    if (end()) return false;
    int32_t n = 0;
    // out needs room for max + 1 characters. When a line is longer than max, its rest stays under
    // the cursor for the next read.
    while (!end() && n < max) {
      const char c = p[at++];
      out[n++] = c;
      if (c == '\n') break;
    }
    out[n] = 0;
    return true;
  }
  bool number(int32_t* out) {
    skipspace();
    int32_t start = at;
    bool negative = false;
    if (!end() && (p[at] == '-' || p[at] == '+')) negative = p[at++] == '-';
    int64_t v = 0;
    int32_t digits = 0;
    while (!end() && p[at] >= '0' && p[at] <= '9') {
      // Once v reaches 2^40 further digits are consumed but no longer added, so a very long number
      // cannot overflow and is clamped to the int32 range below.
      if (v < (int64_t(1) << 40)) v = v * 10 + (p[at] - '0');
      at++;
      digits++;
    }
    if (!digits) {
      // Without digits the cursor goes back to the sign, if there was one; only the leading white
      // space stays consumed.
      at = start;
      return false;
    }
    if (negative) v = -v;
    *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    return true;
  }
  // Reads a name line, then car, time and style. The entry is written only after all three numbers
  // were read, so a failed read leaves it as it was.
  bool entry(TrackRecordEntry* e) {
    char name[Stattool_kMaxName + 1];
    if (!line(name, Stattool_kMaxName)) return false;
    char* nl = std::strchr(name, '\n');
    if (nl) *nl = 0;
    // Drops the carriage return of a CR LF line end too, so that it does not become part of the
    // name.
    if (nl && nl > name && nl[-1] == '\r') nl[-1] = 0;
    int32_t car = 0, time = 0, style = 0;
    if (!number(&car) || !number(&time) || !number(&style)) return false;
    // Moves past the line end after the style, so that the next line read starts at the following
    // name or group heading.
    skipspace();
    std::memset(e->name, 0, sizeof e->name);
    std::memcpy(e->name, name, std::strlen(name));
    // Unlike the binary file, the source is not refused for a value out of range: the value
    // becomes 0, and a time of 0 makes the entry count as empty.
    e->car = int16_t(car < 0 || car > 11 ? 0 : car);
    e->time = time < 0 || time > Stattool_kMaxTime ? 0 : time;
    e->style = int16_t(style < 0 || style > 2 ? 0 : style);
    return true;
  }
};

// 1 taken, 0 refused (reported), -1 no file.
int32_t readstf(int32_t statIndex, TrackRecordFile* out) {
  char name[kFileMaxPath + 1];
  Stattool_RecordsFileName(track(statIndex), name, sizeof name);
  uint8_t image[Stattool_kFileSize];
  const int32_t size = Stattool_ReadDataFile(name, image, Stattool_kFileSize);
  // Cleared before any return, so the caller holds an empty table both when the file is missing
  // and when it is refused.
  Stattool_ClearRecords(out);
  if (size == -1) return -1;
  char why[96];
  if (size == -2) {
    std::snprintf(why, sizeof why, "it cannot be read");
  } else if (Stattool_ParseRecords(image, size, out, why, sizeof why)) {
    return 1;
  }
  Front_ReportBadFile(name, why);
  return 0;
}

// Every early return leaves the table empty, which callers take as a track without records rather
// than as an error.
void fromsource(int32_t statIndex, TrackRecordFile* out) {
  Stattool_ClearRecords(out);
  char name[kFileMaxPath + 1];
  Stattool_RecordsFileName(Stattool_kSourceCode + track(statIndex), name, sizeof name);
  if (!fileexists(name)) return;
  const int32_t size = filesize0(name);
  if (size <= 0 || size > kMaxSource) return;
  MemBlock* block = loadfileblock0(name, 0);
  if (!block) return;
  // The entries are copied out of the block, so it can be freed straight after.
  Stattool_ParseSource(static_cast<const char*>(getblockadr(block)), getblocksize(block), out);
  freemem(block);
}

int32_t savetable(int32_t statIndex, const TrackRecordFile& records) {
  char name[kFileMaxPath + 1];
  Stattool_RecordsFileName(track(statIndex), name, sizeof name);
  uint8_t image[Stattool_kFileSize];
  Stattool_EncodeRecords(records, image);
  if (savefilewhole(name, image, Stattool_kFileSize) == Stattool_kFileSize) return 1;
  Dialog_MessageBox(kWriteFailedText);
  return 0;
}

}  // namespace

int32_t Stattool_ReadDataFile(const char* name, uint8_t* buffer, int32_t capacity) {
  FileHandle fh = 0;
  int32_t offset = 0, size = 0;
  if (!fileexists(name) || !openhandle0(name, &fh, &offset, &size)) return -1;
  // A file larger than the buffer is not read, yet its size is still returned, so callers must
  // compare the result with the size they expect before using the buffer. A short read gives -2.
  if (size <= capacity && readhandle(fh, buffer, size) != size) size = -2;
  closefile(fh);
  return size;
}

// ---- Names --------------------------------------------------------------------------

int32_t Stattool_FileNameIn(const char* in, const char* prefix, int32_t code, char* out, size_t size) {
  const char* ext = ".stf";
  int32_t stem = code;
  if (code >= Stattool_kSourceCode && code < Stattool_kSourceCode + Stattool_kTracks) {
    ext = ".ssf";
    stem = code - Stattool_kSourceCode;
  } else if (code < 0 || code >= Stattool_kTracks) {
    // An unknown code is treated as track 0's .stf. The code actually used is returned, so a
    // caller can notice the change.
    code = stem = 0;
  }
  std::snprintf(out, size, "%s%s%s%s", in, prefix, kStems[stem], ext);
  return code;
}

int32_t Stattool_RecordsFileName(int32_t code, char* out, size_t size) {
  return Stattool_FileNameIn(folder(), "", code, out, size);
}

void Stattool_TrackInfoArtName(int32_t statIndex, char* out, size_t size) {
  std::snprintf(out, size, "%sinfo", kInfoStems[track(statIndex)]);
}

void Stattool_TrackRecordArtName(int32_t statIndex, char* out, size_t size) {
  std::snprintf(out, size, "%srec", kStems[track(statIndex)]);
}

const char* Stattool_Stem(int32_t statIndex) { return kStems[track(statIndex)]; }

int32_t Stattool_StatIndexOfTrack(int32_t trackId) {
  // Ids 0 and 1 share table 0, and the middle ids are reordered: 3 gives 4 ("pac"), 4 gives 2
  // ("last") and 5 gives 3 ("nort").
  static const int8_t kIndex[9] = {0, 0, 1, 4, 2, 3, 5, 6, 7};
  return trackId >= 0 && trackId < 9 ? kIndex[trackId] : 0;
}

// 2 laps give group 0 and 4 laps group 1; any other count shares group 2.
int32_t Stattool_LapGroup(int32_t laps) { return laps == 2 ? 0 : laps == 4 ? 1 : 2; }

int32_t Stattool_GroupFirst(int32_t laps) { return 1 + Stattool_kGroupSize * Stattool_LapGroup(laps); }

// ---- The file -----------------------------------------------------------------------

void Stattool_ClearRecords(TrackRecordFile* records) { std::memset(records, 0, sizeof *records); }

int32_t Stattool_ParseRecords(const uint8_t* data, int32_t size, TrackRecordFile* out, char* why, size_t whysize) {
  Stattool_ClearRecords(out);
  auto refuse = [&](const char* format, int32_t a, int32_t b) {
    std::snprintf(why, whysize, format, int(a), int(b));
    Stattool_ClearRecords(out);
    return 0;
  };
  if (!data || size != Stattool_kFileSize) return refuse("%d bytes, a records file holds %d", size, Stattool_kFileSize);
  // Entries are checked in a local table and copied out only at the end, so out holds either a
  // whole valid table or an empty one.
  TrackRecordFile f;
  for (int32_t k = 0; k < Stattool_kEntries; k++) {
    const uint8_t* p = data + Stattool_kEntrySize * k;
    TrackRecordEntry& e = f.entries[k];
    const void* end = std::memchr(p, 0, Stattool_kMaxName + 1);
    // refuse passes two numbers to every format; "%.0d" with 0 uses up the second one and prints
    // nothing.
    if (!end) return refuse("entry %d: the name is not ended%.0d", k, 0);
    // Bytes behind the name's ending zero are not taken over from the file.
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, p, size_t(static_cast<const uint8_t*>(end) - p));
    e.car = int16_t(rd16(p + 10));
    e.time = rd32(p + 12);
    e.style = int16_t(rd16(p + 16));
    if (e.car < 0 || e.car >= Stattool_kCarIds) return refuse("entry %d: car %d", k, e.car);
    if (e.time < 0 || e.time > Stattool_kMaxTime) return refuse("entry %d: time %d", k, e.time);
    if (e.style < 0 || e.style > 2) return refuse("entry %d: style %d", k, e.style);
  }
  for (int32_t g = 1; g < Stattool_kEntries; g += Stattool_kGroupSize)
    for (int32_t k = g + 1; k < g + Stattool_kGroupSize; k++) {
      const int32_t before = f.entries[k - 1].time, t = f.entries[k].time;
      // Filled entries may not follow an empty one or a longer time: 3000, 3000, 0 is taken, while
      // 3000, 0, 3200 is refused at the third. Entry 0 stands outside the groups and is not
      // compared.
      if (t && (!before || t < before)) return refuse("entry %d is out of order (time %d)", k, t);
    }
  *out = f;
  return 1;
}

void Stattool_EncodeRecords(const TrackRecordFile& records, uint8_t out[Stattool_kFileSize]) {
  // Clearing first gives the name its ending zero and sets the bytes between the fields to 0, so
  // equal tables give equal files.
  std::memset(out, 0, Stattool_kFileSize);
  for (int32_t k = 0; k < Stattool_kEntries; k++) {
    uint8_t* p = out + Stattool_kEntrySize * k;
    const TrackRecordEntry& e = records.entries[k];
    std::memcpy(p, e.name, strnlen(e.name, Stattool_kMaxName));
    putlittleendian(p + 10, uint16_t(e.car), 2);
    putlittleendian(p + 12, uint32_t(e.time), 4);
    putlittleendian(p + 16, uint16_t(e.style), 2);
  }
}

int32_t Stattool_ParseSource(const char* text, int32_t size, TrackRecordFile* out) {
  Stattool_ClearRecords(out);
  if (!text || size <= 0) return 0;
  Source s{text, size};
  char line[80];
  int32_t ignored = 0, read = 0;
  // The source opens with a line that is skipped, a number that is ignored and a further skipped
  // line, then the lap record. Each group after it has one heading line.
  if (s.line(line, 79) && s.number(&ignored)) {
    s.skipspace();
    if (s.line(line, 79) && s.entry(&out->entries[0])) {
      read = 1;
      // A group is started only when the lap record and all groups before it were read in full;
      // otherwise the cursor would not stand at a heading. Entries not reached stay empty.
      for (int32_t g = 0; g < 3 && read == 1 + Stattool_kGroupSize * g; g++) {
        if (!s.line(line, 79)) break;
        for (int32_t i = 0; i < Stattool_kGroupSize && s.entry(&out->entries[1 + Stattool_kGroupSize * g + i]); i++) read++;
      }
    }
  }
  // The source may list times in any order, but Stattool_ParseRecords refuses an unsorted group,
  // so sorting here keeps the saved file readable.
  for (int32_t g = 1; g < Stattool_kEntries; g += Stattool_kGroupSize) ordergroup(&out->entries[g]);
  return read;
}

int32_t Stattool_ReadRecords(int32_t statIndex, TrackRecordFile* out) {
  Feaudio_Service();
  const int32_t r = readstf(statIndex, out);
  // A refused file ends here with 0 and an empty table; the source is used only when there is no
  // .stf at all.
  if (r >= 0) return r;
  fromsource(statIndex, out);
  return 1;
}

int32_t Stattool_LoadRecords(int32_t statIndex, TrackRecordFile* out) {
  Feaudio_Service();
  const int32_t r = readstf(statIndex, out);
  if (r >= 0) return r;
  fromsource(statIndex, out);
  // Differs from Stattool_ReadRecords in writing the table built from the source, so the next load
  // finds a .stf. The result 1 speaks for the table in out, not for the write.
  savetable(statIndex, *out);
  return 1;
}

int32_t Stattool_SaveRecords(int32_t statIndex, const TrackRecordFile& records) {
  TrackRecordFile there;
  // An existing file that is refused is left as it stands; a missing one (-1) does not stop the
  // save.
  if (readstf(statIndex, &there) == 0) return 0;
  // The caller's table stays untouched; the sorting is done on this copy.
  TrackRecordFile ordered = records;
  for (int32_t g = 1; g < Stattool_kEntries; g += Stattool_kGroupSize) ordergroup(&ordered.entries[g]);
  return savetable(statIndex, ordered);
}

// Does not look at the present .stf, so it also replaces one that is refused: with an empty table
// on reset, else with the source's.
int32_t Stattool_RebuildRecords(int32_t statIndex, int32_t reset) {
  TrackRecordFile f;
  if (reset)
    Stattool_ClearRecords(&f);
  else
    fromsource(statIndex, &f);
  savetable(statIndex, f);
  return 1;
}

int32_t Stattool_RecordsRefused(int32_t statIndex) {
  TrackRecordFile f;
  // A missing file does not count as refused. A refused one is also reported to the player by
  // readstf on each call.
  return readstf(statIndex, &f) == 0;
}

// ---- Records ------------------------------------------------------------------------

int32_t Stattool_GetLapRecord(int32_t statIndex) {
  TrackRecordFile f;
  return Stattool_ReadRecords(statIndex, &f) ? f.entries[0].time : 0;
}

int32_t Stattool_IsLapRecord(const TrackRecordFile& records, int32_t time) {
  const int32_t record = records.entries[0].time;
  // Equalling the record counts, and any time above 0 beats an empty record.
  return time > 0 && (record == 0 || time <= record);
}

int32_t Stattool_InsertRaceRecord(TrackRecordFile* records, int32_t laps, const TrackRecordEntry& entry) {
  const int32_t first = Stattool_GroupFirst(laps);
  TrackRecordEntry* group = &records->entries[first];
  TrackRecordEntry& tenth = group[Stattool_kGroupSize - 1];
  if (entry.time <= 0 || entry.time > Stattool_kMaxTime) return 0;
  // A time equal to the last entry's still gets in and takes its slot.
  if (tenth.time && entry.time > tenth.time) return 0;
  // The new entry first takes the last slot, dropping the slowest time or filling an empty place,
  // and the sort then moves it up. With 3000 and 3200 in the group, a time of 3100 ends at place
  // 2.
  tenth = entry;
  // Empty slots rank behind every time, in their order.
  int32_t keys[Stattool_kGroupSize];
  int16_t index[Stattool_kGroupSize];
  for (int32_t i = 0; i < Stattool_kGroupSize; i++) keys[i] = group[i].time ? group[i].time : 144000 * (first + i + 1);
  Stattool_nCreateIndex(Stattool_kGroupSize, keys, index);
  TrackRecordEntry sorted[Stattool_kGroupSize];
  int32_t place = 0;
  for (int32_t i = 0; i < Stattool_kGroupSize; i++) {
    sorted[i] = group[index[i]];
    // The index still names the old slot, so the last slot's number marks the new entry. It ranks
    // behind equal times already there, because the sort is stable.
    if (index[i] == Stattool_kGroupSize - 1) place = i + 1;
  }
  std::memcpy(group, sorted, sizeof sorted);
  return place;
}

int32_t Stattool_HasRecords(const TrackRecordFile& records) {
  for (const TrackRecordEntry& e : records.entries)
    if (e.time) return 1;
  return 0;
}

// ---- Lines --------------------------------------------------------------------------

void Stattool_FormatTime(int32_t ticks, char* out, size_t size) {
  static const char kFirst[6] = {':', ':', '\'', '\'', '\'', '.'};
  static const char kSecond[6] = {'.', '.', '"', '"', '"', ','};
  const int32_t lang = Front_gSettings.bytes[FeSettings_kLanguage] < 6 ? Front_gSettings.bytes[FeSettings_kLanguage] : 0;
  // There are 64 ticks to a second: 5000 ticks are 7812 hundredths, shown as 1:18.12 for language
  // 0, 1'18"12 for languages 2 to 4 and 1.18,12 for language 5. The 64-bit product keeps large
  // tick counts from overflowing.
  const int64_t hundredths = int64_t(ticks) * 100 / 64;
  const int32_t minutes = int32_t(hundredths / 6000), seconds = int32_t(hundredths % 6000 / 100),
                rest = int32_t(hundredths % 100);
  std::snprintf(out, size, "%01d%c%02d%c%02d", minutes, kFirst[lang], seconds, kSecond[lang], rest);
}

const char* Stattool_StyleText(int32_t style) { return text(style == 1 ? 27 : style == 2 ? 31 : 30); }

int32_t Stattool_FormatEntry(const TrackRecordEntry& e, char* out, size_t size) {
  char name[Stattool_kNameSize];
  std::snprintf(name, sizeof name, "%.8s", e.name);
  if (char* nl = std::strchr(name, '\n')) *nl = 0;
  char time[24];
  Stattool_FormatTime(e.time, time, sizeof time);
  std::snprintf(out, size, "%s     %s     %s     %s", name, Stattool_CarName(e.car), time, Stattool_StyleText(e.style));
  // The line is written for an empty entry too; the result tells the caller whether it holds a
  // record.
  return e.time != 0;
}

int32_t Stattool_FormatLapRecord(int32_t statIndex, char* out, size_t size) {
  TrackRecordFile f;
  Stattool_LoadRecords(statIndex, &f);
  return Stattool_FormatEntry(f.entries[0], out, size);
}

int32_t Stattool_FormatRaceRecord(int32_t statIndex, int32_t laps, char* out, size_t size) {
  TrackRecordFile f;
  Stattool_LoadRecords(statIndex, &f);
  // Groups are sorted, so the first entry is the best time for that race length.
  return Stattool_FormatEntry(f.entries[Stattool_GroupFirst(laps)], out, size);
}

const char* Stattool_CarName(int32_t car) {
  if (car == 18 || car == 36) return Stattool_kNoCarName;
  // Cars 0 to 15 use texts 96 to 111; any other id gets text 112.
  return text(car >= 0 && car <= 15 ? 96 + car : 112);
}

const char* Stattool_CarNameInRace(int32_t car) {
  // Car 36 has the special name only under these race settings; otherwise it gets text 112, as
  // does car 15, which Stattool_CarName gives text 111.
  if (car == 36 && GameSetup_gData.RACETYPE == 2 && GameSetup_gData.commMode > 1) return Stattool_kNoCarName;
  return text(car >= 0 && car < 15 ? 96 + car : 112);
}

// ---- Race results -------------------------------------------------------------------

int32_t Stattool_BestLap(const carObj& car, int32_t laps) {
  const int32_t n = laps < 1 ? 1 : laps > Cars_kLapSlots ? Cars_kLapSlots : laps;
  int32_t best = 0;
  for (int32_t i = 0; i < n; i++)
    if (car.lapTimes[i] > 0 && (car.lapTimes[best] <= 0 || car.lapTimes[i] < car.lapTimes[best])) best = i;
  // The result is a lap slot, not a time. Slots without a time are passed over and ties keep the
  // earlier lap: 0, 4100, 3900, 3900 gives 2. With no lap timed it is 0, so the caller must check
  // that slot's time.
  return best;
}

int32_t Stattool_TopVelocity(const carObj& car, int32_t laps) {
  const int32_t n = laps < 1 ? 1 : laps > Cars_kLapSlots ? Cars_kLapSlots : laps;
  int32_t top = 0;
  // Here a tie goes to the later lap, unlike in Stattool_BestLap.
  for (int32_t i = 1; i < n; i++)
    if (car.lapTopSpeed[i] >= car.lapTopSpeed[top]) top = i;
  return top;
}

// ---- Index sorts --------------------------------------------------------------------

namespace {

// Insertion sort on a copy of the keys, leaving the caller's keys alone. index[r] receives the
// original position of the key ranked r: keys 30, 10, 20 give 1, 2, 0.
template <typename Key>
void createindex(const char* who, int32_t n, const Key* keys, int16_t* index) {
  if (n > 50) {
    ABORTMSG("%s:  This routine is not suitable for N > 50\n", who);
    return;
  }
  Key k[51];
  for (int32_t i = 0; i < n; i++) {
    index[i] = int16_t(i);
    k[i] = keys[i];
  }
  for (int32_t i = 1; i < n; i++) {
    const Key key = k[i];
    const int16_t at = index[i];
    int32_t j = i - 1;
    // The strict comparison keeps equal keys in their original order, which the record groups rely
    // on for ties.
    for (; j >= 0 && k[j] > key; j--) {
      k[j + 1] = k[j];
      index[j + 1] = index[j];
    }
    k[j + 1] = key;
    index[j + 1] = at;
  }
}

}  // namespace

void Stattool_CreateIndex(int32_t n, const int16_t* keys, int16_t* index) {
  createindex("Stattool_CreateIndex", n, keys, index);
}

void Stattool_nCreateIndex(int32_t n, const int32_t* keys, int16_t* index) {
  createindex("Stattool_nCreateIndex", n, keys, index);
}
