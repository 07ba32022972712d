// Interactive music: a music map divides a ".mus" stream file into sections
// and names, per section, the next section for each range of the level and
// the section each event leads to. The path service, on the sound tick,
// queues the next section once the stream player has read the last one to
// its end and holds less than the lead time of sound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/sys/stream.h"

constexpr int32_t SND_MUSICBRANCHES = 8;
constexpr int32_t SND_MUSICSECTIONBYTES = 28;

struct SndMusicPath {
  const uint8_t* map = nullptr;  // recorded, accepted or not
  size_t mapsize = 0;
  bool accepted = false;
  int32_t sections = 0, events = 0, rows = 0, start = 0;
  const uint8_t* sectiontable = nullptr;
  const uint8_t* eventtable = nullptr;
  const uint8_t* offsettable = nullptr;
  char name[128] = {};
  int16_t current = 0;
  int32_t level = 0;
  int16_t pendingevent = -1, pendingmode = 0;
  int16_t waitingevent = -1, waitingmode = 0;
  int32_t queued = 0;
  int16_t lead = 0, leaddefault = 0;
  bool running = false;  // the path service is installed
};
extern SndMusicPath gSndMusic;

// The map must stay in memory until SNDpathstop. -7 bad magic, size or
// start section; -11 version; -1 while a map is recorded.
int32_t SNDpathinit(const uint8_t* map, size_t size);
// -7 when no map was accepted.
int32_t SNDpathstartstream(StreamRecord* reader, const char* name, int32_t leadms);
int32_t SNDpathsetlevel(int32_t level);
int32_t SNDpathqueueevent(int32_t event, int32_t mode);
int32_t SNDpathstop();
void SNDpathleadtime(int32_t ms);
void SNDpathservice();
// Chooses and queues the next section: the stream queue's result.
int32_t SNDpathnext();
