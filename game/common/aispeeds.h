// The computer drivers' two per-track tables, the racer-speed table (the
// speed to aim for at each point of the lap) and the speed line (the lane
// preferred there), and the one random generator every AI choice draws
// from. The generator is seeded from the set-up's RANDOM on every machine of
// a linked race, so the computer cars behave the same everywhere.
#pragma once

#include <cstdint>

// ---- Speed tables -------------------------------------------------------------

constexpr int32_t AI_kDefaultRacerSpeed = 50;  // m/s, when a track has no file

// One byte per slice; the racer-speed byte of slice s is the one at index
// 2 x (s / 2). Null outside a race. The sizes are the blocks' sizes: never
// shorter than the slice count needs (a short file is padded with the
// defaults).
extern uint8_t* AI_RacerSpeeds;
extern uint8_t* AI_SpeedLine;
extern int32_t AI_gRacerSpeedsSize;
extern int32_t AI_gSpeedLineSize;

enum : int32_t { AI_kRacerSpeedTable = 0, AI_kSpeedLineTable = 1 };

// The extension codes as stored, [style] (0 simulation, 1 arcade), each byte
// one below the letter it stands for (Krvl_ShiftExtensionCode turns them
// into the extension). Racer speeds "spd" and "spa", speed line "lin" and
// "lna".
extern const char AI_kRacerSpeedCodes[2][5];
extern const char AI_kSpeedLineCodes[2][5];

// "%sTr%02d%s.%s": the AI data folder, TRACK, "b" on a backward track, the
// extension of the table and style (a style other than 0 is arcade).
void AI_SpeedFileName(int32_t table, int32_t style, char* out, int32_t size);

// Race init: both tables for the race's STYLE.
void AI_LoadSpeedFiles();
void AI_ReadSpeedFiles(int32_t style);
// Race shutdown: frees both tables (a missing one is skipped).
void AI_FreeSpeeds();

// The racer speed (m/s) and the preferred lane (0 none) at slice s; slices
// outside the table read as the defaults, 50 and 0.
int32_t AI_RacerSpeed(int32_t slice);
int32_t AI_SpeedLineAt(int32_t slice);

// ---- The AI random generator --------------------------------------------------

struct AI_RandomState {
  uint32_t s;  // 16-bit state, kept in 32 bits
  uint32_t m;  // odd multiplier
  uint32_t p;  // last 32-bit product
};
extern AI_RandomState AI_gRandom;

// Race init and reset: m = seed (made odd), s = 3 x seed (made odd), then
// eight steps.
void AI_SeedRandom(int32_t seed);
// One step: p = m x s (wrapping), s = p mod 65536; returns the draw, bits 8
// to 23 of p (0..65535).
int32_t AI_Random();
// One step, mapped to 0..n-1: (r x n) / 65536; 0 for n <= 0.
int32_t AI_RandomBelow(int32_t n);

// Empty hooks of the random module at race shutdown and after a race.
void AI_RandomRaceEnd();
void AI_RandomPostRace();
