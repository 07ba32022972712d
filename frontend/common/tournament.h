// The tournament: seven races whose points add up, kept as one 712-byte
// record that is also the ".tou" file's image (little-endian):
//   0  i16 712, the record's size     2  reserved
//   4  the settings record as it was when the tournament began or was saved
//   688 8 x i16 points per racer slot 704 i16 races done
//   706 reserved                      708 track-done bit mask, 3 reserved
// A tournament is in progress while Front_gTournament holds the record.
#pragma once

#include <cstdint>

constexpr int32_t Tournament_kSize = 712;
constexpr int32_t Tournament_kSettingsOffset = 4;
constexpr int32_t Tournament_kPointsOffset = 688;
constexpr int32_t Tournament_kRacesDoneOffset = 704;
constexpr int32_t Tournament_kTrackMaskOffset = 708;
constexpr int32_t Tournament_kRacers = 8;
// More races done than this: the standings lead to the final.
constexpr int32_t Tournament_kLastRace = 6;

// An empty record made current; the starting places 0..7.
void Tournament_Create();
// A new tournament: Tournament_Create, the opponent set drawn from the
// random table, the settings copied in.
void Tournament_Begin();
// Frees the state.
void Tournament_End();
// Races of the tournament run, 0 without a state.
int32_t Tournament_RacesDone();
// Points of a racer slot (0..7), 0 without a state.
int32_t Tournament_Points(int32_t racer);
void Tournament_AddPoints(int32_t racer, int32_t points);
uint8_t Tournament_TrackMask();
// Marks a track (statistics index 0..7) done and recounts the races done.
void Tournament_MarkTrack(int32_t statIndex);
// The mask bit of a statistics index.
uint8_t Tournament_TrackBit(int32_t statIndex);

// 1 when the bytes are a tournament record this program can take: the
// exact size, the size word, the reserved bytes zero, points that seven
// races can give, the races done equal to the mask's bits, and a settings
// copy whose choices are all in range.
int32_t Tournament_CheckFile(const uint8_t* bytes, int32_t size);
// Writes the record with the live settings in it, whole or not at all;
// 1 when written, 0 without a tournament or when the write fails.
int32_t Tournament_Save(const char* name);
// Takes a file checked as above: the record made current, the race
// choices it was saved with copied into the live settings (link mode,
// style, track, units, player one's car, gearbox and colour), the race type
// tournament, the places from the points. A refused file drops the state
// and is left where it is. 1 loaded, 0 refused.
int32_t Tournament_Load(const char* name);
// The starting places from the points: fewest points place 0, ties in
// slot order.
void Tournament_PlacesFromPoints();
