// The files page: tournaments saved, loaded and deleted as ".tou" files and
// replays kept as ".rpy" copies of the last race's "replay.rpy", all in
// the save folder; a saved replay chosen here is played back by the next
// race. Every file taken from outside is checked whole first; a refused
// file is reported and left where it is.
#pragma once

#include <cstdint>

#include "frontend/common/screens.h"

constexpr int32_t Fefiles_kMaxFiles = 250;
constexpr int32_t Fefiles_kNameSize = 9;

// A listing: up to 250 names (cut at the first '.', 8 characters), after
// the optional first entry; entries is null-ended.
struct FefilesList {
  char names[Fefiles_kMaxFiles][Fefiles_kNameSize];
  const char* entries[Fefiles_kMaxFiles + 2];
  int32_t count;  // entries, the first entry included
};
// The save folder's files matching the pattern ("*.tou"), in the order
// the folder gives them.
const char* const* Fefiles_ListFiles(const char* pattern, FefilesList* list, const char* first);
// The save folder's file of that name and extension ("tou", "rpy").
void Fefiles_SavePath(const char* name, const char* extension, char* out, int32_t size);

// With messages: 753 saved, 755 not written; nothing without a tournament.
void Fefiles_SaveTournament(const char* path);
// 1 loaded (message 384), 0 refused (message 756, no tournament left).
int32_t Fefiles_LoadTournament(const char* path);
// Asks a name and copies the last race's replay there (asking before it
// replaces a file of that name).
void Fefiles_SaveReplay();
// The last race's replay copied to the path, checked first: 1 written
// (message 754), 0 not (755).
int32_t Fefiles_CopyReplayTo(const char* path);
// A saved replay (empty or null: the last race's) made the next race:
// the race's mode becomes playback. A damaged file is refused with 756;
// 1 when the next race plays it.
int32_t Fefiles_WatchReplay(const char* path);
// 1 when the bytes are a replay file the race can play.
int32_t Fefiles_CheckReplay(const uint8_t* bytes, int32_t size);

intptr_t Fefiles_FilesScreen(MenuScreen* screen);
