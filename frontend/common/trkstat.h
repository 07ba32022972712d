// The pages of the tracks and their records: the track choice (its title,
// rating, length and picture sliding in, the track's speech clip), the
// records page of the menus (track, lap count, the lap record and the top
// ten, the clear item) and the read-only records viewer of the post-race
// pages.
#pragma once

#include <cstddef>
#include <cstdint>

struct MenuScreen;

intptr_t Trkstat_TrackSelect(MenuScreen* screen);
intptr_t Trkstat_TrackRecords(MenuScreen* screen);
intptr_t Trkstat_ViewTrackRecords(MenuScreen* screen);

// Tracks offered: 7, or 8 once the extra track is won.
int32_t Trkstat_TracksOffered();
// The next or previous track index (direction 1 or -1), wrapping over the
// tracks offered.
int32_t Trkstat_StepTrack(int32_t track, int32_t direction);
// The lap count cycle 2, 4, 8: halved below 2 gives 8, doubled past 6 gives 2.
int32_t Trkstat_StepLaps(int32_t laps, int32_t direction);
// The length line of a track: the length in the settings' unit with its
// unit text (a decimal comma in Swedish).
void Trkstat_LengthLine(int32_t track, char* out, size_t size);
// The lap-count line: "%d %s" with the text, "%s %d" in Swedish.
void Trkstat_LapsLine(int32_t laps, int32_t text, char* out, size_t size);

// Loads a track's art bank (the menu engine's bank while the page runs).
int32_t Trkstat_LoadTrackBank(const char* name);
