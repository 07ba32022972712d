// The player's own statistics: per track (and direction), per car and per
// race length the last ten finished simulation races with best lap, race
// time and top velocity, kept in the player-statistics folder; the summary
// page adds each race, the statistics page draws a history as a line chart.
//
// Like the records, the file is the player's data: taken only when it is a
// whole table (exact size, each entry in its own car's and length's list,
// values in range, filled entries first); any other file is refused with a
// message, left in place and never written over. Writes go whole.
#pragma once

#include <cstddef>
#include <cstdint>

struct MenuScreen;
struct carObj;

constexpr int32_t Prhstat_kCars = 15;
constexpr int32_t Prhstat_kGroups = 3;
constexpr int32_t Prhstat_kHistory = 10;
constexpr int32_t Prhstat_kEntries = Prhstat_kCars * Prhstat_kGroups * Prhstat_kHistory;  // 450
constexpr int32_t Prhstat_kEntrySize = 20;
constexpr int32_t Prhstat_kFileSize = Prhstat_kEntries * Prhstat_kEntrySize;  // 9000

// Measures of the chart.
enum : int32_t { Prhstat_kBestLap = 1, Prhstat_kRaceTime = 2, Prhstat_kTopVelocity = 3 };

// Best lap 0 is an empty entry.
struct PlayerStatsEntry {
  int16_t car;
  int16_t laps;
  int16_t value;      // a per-car race value, stored and shown nowhere
  int32_t bestLap;    // 64 Hz ticks
  int32_t raceTime;   // ticks
  int32_t topVelocity;  // 16.16 m/s
};

// The ten of (car c, lap group g) at list[c][g], the most recent first.
struct PlayerStatsFile {
  PlayerStatsEntry list[Prhstat_kCars][Prhstat_kGroups][Prhstat_kHistory];
};

// Code 0..7 the statistics file of a track, 20..27 its text source, others
// the first track's file; a "b" before the stem for a track run backward.
// The code used.
int32_t Prhstat_FileName(int32_t code, int32_t backward, char* out, size_t size);

// A file image into out: 1 taken, 0 refused (out empty, the reason in why).
int32_t Prhstat_Parse(const uint8_t* data, int32_t size, PlayerStatsFile* out, char* why, size_t whysize);
void Prhstat_Encode(const PlayerStatsFile& stats, uint8_t out[Prhstat_kFileSize]);
// A text source (450 lines of six numbers) into out; entries that are not
// in their own list or out of range stay empty. The lines read.
int32_t Prhstat_ParseSource(const char* text, int32_t size, PlayerStatsFile* out);

// The track's statistics: 1 read; 0 refused (out empty); -1 missing (out
// empty).
int32_t Prhstat_Read(int32_t track, int32_t backward, PlayerStatsFile* out);
// Writes the file from its text source, or empty without one; 1 written.
// Used for a missing file only: a file there is left alone (0).
int32_t Prhstat_RebuildFile(int32_t track, int32_t backward);
// Puts the entry first in its list of the track's file and writes the
// file (a missing one made first, from its text source or empty): 1
// added; 0 when the file was refused or could not be made, or the write
// failed.
int32_t Prhstat_AddEntry(int32_t track, int32_t backward, const PlayerStatsEntry& entry);
// The race just run from the post-race car records, when it counts (the
// local car finished in an offered car, a simulation race, not a
// multiplayer single race, no extra option): 1 when it was added.
int32_t Prhstat_AddRace(const carObj* cars, int32_t count);
// The ten of a track (in the settings' direction), car and lap count;
// empty when the file is missing (it is made) or refused. 1 when read.
int32_t Prhstat_LoadHistory(PlayerStatsEntry out[Prhstat_kHistory], int32_t track, int32_t car, int32_t laps);

// The value of a measure in its shown unit: hundredths for times, km/h or
// mph (by the settings' units) for the velocity.
int32_t Prhstat_ShownValue(const PlayerStatsEntry& entry, int32_t measure);
// The chart of the filled entries (in list order) into the current window:
// the grid, the axis titles and the points. 0 when the list is empty
// (nothing drawn). The value axis from *low to *high when given.
int32_t Prhstat_DrawChart(const PlayerStatsEntry* list, int32_t track, int32_t measure, int32_t* low = nullptr,
                          int32_t* high = nullptr);

intptr_t Prhstat_StatsScreen(MenuScreen* screen);
