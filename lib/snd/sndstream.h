// The stream player: one stream voice fed block by block from chunked
// stream files ("SCHl" header, "SCCl" section count, "SCDl" sample blocks,
// "SCLl" loop, "SCEl" end) that the streaming reader brings into memory.
// A system task takes the chunks, the mixer pulls the blocks through the
// stream data callback; both run under the sound lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/snd/sndcore.h"
#include "lib/sys/stream.h"

constexpr int32_t SND_EQUEUEFULL = -13;
constexpr int32_t SND_ENOSTREAM = -14;
constexpr int32_t SND_EBUSY = -16;
constexpr int32_t SND_ETIMEOUT = -17;

constexpr int32_t SND_STREAMSECTIONS = 20;
constexpr int32_t SND_STREAMQUEUEMAX = 18;  // files queued plus headers pending
constexpr int32_t SND_STREAMHEADERMAX = 1024;
constexpr int32_t SND_STREAMBLOCKMAX = 512;  // blocks held at once; the rest wait in the reader

// What the player asks of the streaming reader. The default is the
// system's reader (lib/sys/stream.h); tests put their own behind it.
struct SndStreamReaderOps {
  StreamChunk* (*getchunk)(StreamRecord* s) = nullptr;
  void (*release)(StreamRecord* s, StreamChunk* c) = nullptr;
  int (*queuefile)(StreamRecord* s, const char* name) = nullptr;
  int (*queueopen)(StreamRecord* s, const char* name) = nullptr;
  int (*readfrom)(StreamRecord* s, int32_t offset) = nullptr;
  int (*resetfile)(StreamRecord* s, const char* name) = nullptr;
  int (*rewindfile)(StreamRecord* s, const char* name) = nullptr;
  int (*seek)(StreamRecord* s, int32_t offset) = nullptr;
  int32_t (*stalled)(StreamRecord* s) = nullptr;
  int (*idle)() = nullptr;
  int (*blocksfree)(int32_t n) = nullptr;
};
// Null restores the system's reader.
void SNDstreamsetreaderops(const SndStreamReaderOps* ops);

struct SndStreamBlock {
  StreamChunk* chunk = nullptr;
  bool endmark = false;
};

struct SndStreamPlayer {
  int32_t state = 0;  // 0 idle, 1 buffering, 2 playing, 3 format change pending
  StreamRecord* reader = nullptr;
  bool queuemode = false;
  bool loop = true;
  // The block queue: a ring of received data blocks.
  SndStreamBlock blocks[SND_STREAMBLOCKMAX];
  int32_t head = 0, count = 0;
  int32_t received = 0, bytes = 0, played = 0;
  StreamChunk* previous = nullptr;  // handed to the voice last
  int32_t underrun = 0;             // 0, 1 (last block handed once), 2 (silence)
  int32_t sections[SND_STREAMSECTIONS] = {};
  int32_t sectionwrite = 0, sectionread = 0;
  int32_t filesqueued = 0, headerspending = 0;
  char lastname[128] = {};
  uint8_t header[SND_STREAMHEADERMAX] = {};
  size_t headerlen = 0;
  SndItemInfo summary = {}, oldsummary = {};
  bool headerseen = false;
  int32_t voicehandle = -1, voiceindex = -1;
  int32_t blockrate = 15;
  int8_t volume = 127, pan = 64, bendctl = 64, reverbctl = 127;
  int32_t wantedblocks = 15;
  int32_t wantedms = 0;
  int32_t endcount = 0;  // "SCEl" chunks since start-up
  int32_t failedstarts = 0;
  bool serviceinstalled = false;
  void (*poscallback)(int32_t ms) = nullptr;
};
extern SndStreamPlayer gSndStream;

int32_t SNDstreamsetup(StreamRecord* reader, const SndPlayRequest* req);
int32_t SNDstreamqueue(const char* name, int32_t offset);
int32_t SNDstreamprefill(StreamRecord* reader, int32_t wanted, int32_t ticklimit, int32_t bufsize,
                         int32_t loop);
int32_t SNDstreamplay(int32_t blockrate, int32_t volume);
int32_t SNDstreamposition();
int32_t SNDstreamblocksahead();
int32_t SNDstreamtimeahead();
int32_t SNDstreamstop();
int32_t SNDstreamreset();
int32_t SNDstreamendcount();
// The position callback, told the milliseconds a waiting disk access needs
// (0 once the wish is served).
void SNDstreamsetcallback(void (*fn)(int32_t ms));

// Per chunk: 1 header, 2 count, 3 data, 4 loop, 5 end, -15 unknown, -7 a
// chunk too short for its kind (handed back).
int32_t SNDstreamchunk(StreamChunk* chunk);
// The mixer's request for the next block: *data and *frames, *len bytes.
// 0 with a block, 1 while the voice plays silence, -1 at the end.
int32_t SNDstreamnextblock(const uint8_t** data, size_t* len, int32_t* frames);
int32_t SNDstreamstart();
void SNDstreamdiskhook(int32_t ms);
// The system task.
int iSNDstreamservice(int32_t arg, int32_t late);
