// The track records: one records file per track in the stats folder (its
// lap record and three top-ten tables of race times, one per race length),
// built from a text source of the same stem when it is missing; the record
// lines and times the pages show; the car names of record and result lines;
// and the two index sorts every ranking of the front end uses.
//
// The records file is the player's data. It is taken only when it is a
// whole records table (exact size, every field in range, each top ten in
// order); any other file is refused with a message naming it and left in
// place, and nothing is written over it. Writes go whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t Stattool_kTracks = 8;
constexpr int32_t Stattool_kEntries = 31;
constexpr int32_t Stattool_kEntrySize = 20;
constexpr int32_t Stattool_kFileSize = Stattool_kEntries * Stattool_kEntrySize;  // 620
constexpr int32_t Stattool_kGroupSize = 10;
constexpr int32_t Stattool_kMaxTime = 230400;  // one hour of 64 Hz ticks
constexpr int32_t Stattool_kCarIds = 15;       // 12 regular cars, 3 bonus cars
constexpr int32_t Stattool_kNameSize = 10;     // at most 8 characters and a terminator
constexpr int32_t Stattool_kMaxName = 8;
// File-name codes: 0..7 a records file, 20..27 its text source.
constexpr int32_t Stattool_kSourceCode = 20;

// One record line; time 0 is an empty slot.
struct TrackRecordEntry {
  char name[Stattool_kNameSize];
  int16_t car;
  int32_t time;   // 64 Hz ticks
  int16_t style;  // 0 simulation, 1 wild arcade, 2 arcade
};

// Entry 0 the lap record; 1..10 the 2-lap races, 11..20 the 4-lap races,
// 21..30 races of any other length, each fastest first, empties last.
struct TrackRecordFile {
  TrackRecordEntry entries[Stattool_kEntries];
};

// ---- Names --------------------------------------------------------------------------

// The file of a code (above) with the stats folder in front; any other code
// gives the first track's records file. The code used.
int32_t Stattool_RecordsFileName(int32_t code, char* out, size_t size);
// The same name rule in another folder, with a prefix before the stem.
int32_t Stattool_FileNameIn(const char* folder, const char* prefix, int32_t code, char* out, size_t size);
// The art bank names: the track-information art ("%sinfo") and the record
// art ("%srec") of a track.
void Stattool_TrackInfoArtName(int32_t statIndex, char* out, size_t size);
void Stattool_TrackRecordArtName(int32_t statIndex, char* out, size_t size);
// The stem of a track's files ("oval", "oz", ...); the first for others.
const char* Stattool_Stem(int32_t statIndex);
// The stat index of a race track id (GameSetup's TRACK); 0 outside 0..8.
int32_t Stattool_StatIndexOfTrack(int32_t trackId);
// 2 laps -> 0, 4 laps -> 1, any other count -> 2.
int32_t Stattool_LapGroup(int32_t laps);
// The first entry of the lap count's top ten (1, 11 or 21).
int32_t Stattool_GroupFirst(int32_t laps);

// ---- The file -----------------------------------------------------------------------

// A records file image into out: 1 when taken; 0 when refused (out is then
// all empty, the reason in why).
int32_t Stattool_ParseRecords(const uint8_t* data, int32_t size, TrackRecordFile* out, char* why, size_t whysize);
// The 620-byte image (reserved bytes and name padding 0).
void Stattool_EncodeRecords(const TrackRecordFile& records, uint8_t out[Stattool_kFileSize]);
// A records source text into out (which starts all empty): the lines and
// entries read until the text ends or a number is missing; out-of-range
// cars, times and styles become 0, and each top ten is put in order. The
// number of entries read.
int32_t Stattool_ParseSource(const char* text, int32_t size, TrackRecordFile* out);
void Stattool_ClearRecords(TrackRecordFile* records);

// The track's records without writing anything: its records file, or when
// there is none, the table its text source gives (empty without one).
// 1 when out holds the track's records; 0 when the records file is refused
// (out empty).
int32_t Stattool_ReadRecords(int32_t statIndex, TrackRecordFile* out);
// The same, and a missing records file is written from the table (a failed
// write shows the write-failure message; out holds the table all the same).
int32_t Stattool_LoadRecords(int32_t statIndex, TrackRecordFile* out);
// Writes the table as the track's records file, whole or not at all. 0, with
// nothing written, when the file there is refused; 0 with the write-failure
// message when the write fails; else 1.
int32_t Stattool_SaveRecords(int32_t statIndex, const TrackRecordFile& records);
// Rewrites the track's records file from its text source (reset 0) or empty
// (reset 1), also over a refused file: the player asked for it. 1.
int32_t Stattool_RebuildRecords(int32_t statIndex, int32_t reset);
// 1 when the track's file is there and refused.
int32_t Stattool_RecordsRefused(int32_t statIndex);

// A player's data file into the caller's buffer: its size (not read when
// larger than the buffer); -1 when it is not there, -2 when it cannot be
// read whole.
int32_t Stattool_ReadDataFile(const char* name, uint8_t* buffer, int32_t capacity);

// ---- Records ------------------------------------------------------------------------

// The lap-record time of a track (0 none, also for a refused file).
int32_t Stattool_GetLapRecord(int32_t statIndex);
// 1 when the time (above 0) equals or beats the lap record, or there is none.
int32_t Stattool_IsLapRecord(const TrackRecordFile& records, int32_t time);
// Enters a race time into the top ten of the lap count when it qualifies
// (not slower than the tenth, or the tenth empty): the entry takes the
// tenth's place and the ten are put in order, the pushed-out entry dropped.
// The new entry's place 1..10, 0 when it does not qualify.
int32_t Stattool_InsertRaceRecord(TrackRecordFile* records, int32_t laps, const TrackRecordEntry& entry);
// 1 when any entry holds a time.
int32_t Stattool_HasRecords(const TrackRecordFile& records);

// ---- Lines --------------------------------------------------------------------------

// Ticks as minutes, seconds and hundredths with the language's separators
// (1:16.12 in English, 1.16,12 in Swedish).
void Stattool_FormatTime(int32_t ticks, char* out, size_t size);
// The style's text (simulation, wild arcade, arcade).
const char* Stattool_StyleText(int32_t style);
// "name     car     time     style" of an entry; 1 when it holds a time.
int32_t Stattool_FormatEntry(const TrackRecordEntry& entry, char* out, size_t size);
// The lap-record line, and the line of the fastest race of a lap count, of
// a track: 1 when there is such a record.
int32_t Stattool_FormatLapRecord(int32_t statIndex, char* out, size_t size);
int32_t Stattool_FormatRaceRecord(int32_t statIndex, int32_t laps, char* out, size_t size);

// Car names of record lines; of the result pages of the race just run (the
// remote racer without a car of a networked knockout has its own).
const char* Stattool_CarName(int32_t car);
const char* Stattool_CarNameInRace(int32_t car);
// The name shown for the racer without a car.
extern const char Stattool_kNoCarName[];

// ---- Race results -------------------------------------------------------------------

struct carObj;
// The lap (0-based, of the first laps laps) of the car's fastest lap time
// (ties: the earlier lap); 0 when it has none.
int32_t Stattool_BestLap(const carObj& car, int32_t laps);
// The lap of its highest top velocity (ties: the later lap).
int32_t Stattool_TopVelocity(const carObj& car, int32_t laps);

// ---- Index sorts --------------------------------------------------------------------

// index[k] = the input position of the k-th smallest key; equal keys keep
// their order. At most 50 keys (more end the program).
void Stattool_CreateIndex(int32_t n, const int16_t* keys, int16_t* index);
void Stattool_nCreateIndex(int32_t n, const int32_t* keys, int16_t* index);
