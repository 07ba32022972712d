// The streaming reader: long chunked files fed from disk into memory rings
// while their consumers play them. The primary stream's reader thread opens
// the files its command queue names, reads them in whole blocks into the
// primary's ring, splits the data into chunks and moves each chunk whose id
// matches a secondary stream's tag into that stream's ring. Consumers take
// complete chunks and release them; the reader waits while a ring is full.
//
// All ring pointers, counts and the command queue of a chain change only
// under the primary's lock; the reader holds it neither while it reads the
// file nor while it waits.
#pragma once

#include <cstdint>

#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"

// A chunk as stored in the files and in the rings.
struct StreamChunk {
  char id[4];       // four characters as stored
  uint8_t size[4];  // little-endian, header included (at least 8)
};
static_assert(sizeof(StreamChunk) == 8);

inline uint32_t streamchunksize(const StreamChunk* c) {
  return uint32_t(c->size[0]) | uint32_t(c->size[1]) << 8 | uint32_t(c->size[2]) << 16 | uint32_t(c->size[3]) << 24;
}
inline const uint8_t* streamchunkdata(const StreamChunk* c) { return reinterpret_cast<const uint8_t*>(c) + 8; }

// getstreamchunk's result once the end marker was reached.
#define STREAM_END (reinterpret_cast<StreamChunk*>(intptr_t(-1)))

// Values of a chunk's id word (little-endian) inside a ring.
enum : int32_t {
  STREAM_WRAPMARK = -1,      // the next chunk starts at the ring start
  STREAM_CONSUMEDMARK = -2,  // released; space to reclaim
  STREAM_ENDMARK = -3,       // the end of the stream's data (8 bytes)
};

// The end chunk of a streamed file.
constexpr char kStreamEndId[5] = "SCEl";

// Command kinds, each queued by one entry.
enum : int32_t {
  STREAMCMD_PLAY = 1,       // playstreamfile
  STREAMCMD_SEEK = 2,       // seekstream
  STREAMCMD_SPLIT = 3,      // (reader state) reading and splitting chunks
  STREAMCMD_IDLE = 7,       // (reader state)
  STREAMCMD_QUIT = 8,       // (reader state)
  STREAMCMD_FLUSHAT = 11,   // flushstreamat
  STREAMCMD_REWIND = 13,    // rewindstreamfile
  STREAMCMD_INTERRUPT = 15, // (request) leave the current work and go idle
  STREAMCMD_READFROM = 16,  // readstreamfrom
  STREAMCMD_QUEUE = 17,     // queuestreamfile
  STREAMCMD_OPEN = 18,      // openstreamfile
  STREAMCMD_QUEUEOPEN = 19, // queuestreamopen
  STREAMCMD_RESET = 20,     // resetstreamfile
};

constexpr int32_t kStreamNameMax = 142;

struct StreamCommand {
  char name[kStreamNameMax + 1];
  int32_t value;  // an offset from the file's data start
  int32_t kind;
  StreamCommand* next;
};

struct StreamRecord {
  char* ringstart;
  char* ringend;
  char* writeptr;   // end of the data written
  char* availend;   // end of the complete chunks; the primary's unparsed data starts here
  char* consumer;   // next chunk for the consumer
  char* reclaim;    // oldest chunk not yet released
  FileHandle file;  // (primary) block handle, 0 when none
  int32_t state;    // (primary) reader state: a command kind, 3, 7 or 8
  int32_t interrupt;  // (primary) 0, 8 or 15
  int32_t lenient;    // (primary) 1: no half-ring size check
  int32_t ringsize;
  int32_t readsize;       // (primary) bytes per block read
  int32_t basereadsize;   // (primary) the read size asked for at creation
  int32_t blocksize;      // (primary) of the open file
  int32_t blocksperread;  // (primary)
  int32_t chunksize;      // (primary) size of the chunk being routed
  int32_t filebase, fileend, filesize;  // (primary)
  int32_t filepos;    // (primary) file position of the byte at the write pointer
  int32_t targetpos;  // (primary) where reading is to continue after a command
  int32_t skip;       // (primary) bytes of the first read after a seek before the target
  uint32_t tag, mask;  // (secondary) chunk selection
  StreamRecord* next;     // the chain: the primary, then the secondaries in order of creation
  StreamRecord* primary;  // the chain's primary (itself for the primary)
  StreamCommand* freecmds;  // (primary)
  StreamCommand* cmdhead;
  StreamCommand* cmdtail;
  StreamCommand* cmdservice;
  StreamCommand* cmdnodes;  // (primary) the node array and its length
  int32_t cmdcount;
  MemBlock* ringblock;  // "CDBUFFER", null for a ring the caller set up
  int32_t ringblocksize;
  ThreadRec thread;  // secondaries hold a copy of the primary's
  EventHandle callerevent;  // set by the reader when it has started, ended or emptied the rings
  EventHandle wakeevent;
  Mutex lock;
  int32_t waitresult;  // (primary) outcome of the last command a caller waited for
  int32_t stalled;     // 1 while the reader waits for room in this ring
  int32_t buffered;    // data bytes of complete chunks not yet taken
  int32_t held;        // data bytes of chunks taken and not yet released
  uint32_t serial;     // tells a removed secondary from a new one at its address
  int32_t ownrecord;   // the record block is the reader's to free
};

// Node count for primaries created later (8 by default).
void setstreamblocks(int32_t n);

// The primary: ring of ringsize bytes, reads of readsize bytes; lenient 1
// routes chunks without the half-ring size check (a chunk that can never fit
// its ring still ends the streams). Null when a primary exists or memory
// is short.
StreamRecord* initcdstream(int32_t ringsize, int32_t readsize, uint32_t memflags, int lenient);
StreamRecord* initcdstream0(int32_t ringsize, int32_t readsize, uint32_t memflags);
StreamRecord* initcdstream1(int32_t ringsize, int32_t readsize, uint32_t memflags);
// Starts the reader of a record the caller has set up: ringstart and
// ringsize (with 8 bytes to spare after the ring), cmdnodes and cmdcount.
int beginstreamreader(StreamRecord* stream, int32_t readsize, int lenient);
int beginstreamreader0(StreamRecord* stream, int32_t readsize);
int beginstreamreader1(StreamRecord* stream, int32_t readsize);
void stopstreamreader(StreamRecord* stream);
// A secondary: every chunk whose id, read big-endian, gives tag after an and
// with mask.
StreamRecord* initseccdstream(uint32_t tag, uint32_t mask, int32_t ringsize, uint32_t memflags);
// The primary: stops the reader (joining its thread) and frees the chain.
// A secondary: leaves the chain and is freed.
void delstream(StreamRecord* stream);

// Commands: 1 queued, 0 when no command node is free. The waiting ones
// (rewind, reset, flush) return once the reader has served them: 1 done, 0
// when the file could not be opened or the command was dropped.
int playstreamfile(StreamRecord* stream, const char* name);
int queuestreamfile(StreamRecord* stream, const char* name);
int openstreamfile(StreamRecord* stream, const char* name);
int queuestreamopen(StreamRecord* stream, const char* name);
int rewindstreamfile(StreamRecord* stream, const char* name);
int resetstreamfile(StreamRecord* stream, const char* name);
int flushstreamat(StreamRecord* stream, int32_t offset);
int seekstream(StreamRecord* stream, int32_t offset);
int readstreamfrom(StreamRecord* stream, int32_t offset);
int playstreamfile0(StreamRecord* stream, const char* name);
int queuestreamfile0(StreamRecord* stream, const char* name);
int openstreamfile0(StreamRecord* stream, const char* name);
int queuestreamopen0(StreamRecord* stream, const char* name);
int rewindstreamfile0(StreamRecord* stream, const char* name);
int resetstreamfile0(StreamRecord* stream, const char* name);
int flushstreamat0(StreamRecord* stream, int32_t offset);
int seekstream0(StreamRecord* stream, int32_t offset);
int readstreamfrom0(StreamRecord* stream, int32_t offset);

// Consumers. The next complete chunk, null when none is ready, STREAM_END
// once the end marker was reached. A chunk whose id is the stream's own tag
// (0 for the primary) and size 8 reports a damaged file.
StreamChunk* getstreamchunk(StreamRecord* stream);
void releasestreamchunk(StreamRecord* stream, StreamChunk* chunk);
int32_t streambuffered(StreamRecord* stream);
int32_t streamheld(StreamRecord* stream);
int32_t streamstalled(StreamRecord* stream);
int streamidle();
int streamended(StreamRecord* stream, StreamChunk* last);
int streamblocksfree(int32_t n);
int32_t countstreamblocks();
int32_t clearstreamqueue(StreamRecord* stream);

// Drive timing. The result is a transfer figure, 0 when a file cannot be
// opened or the first is under 16384 bytes.
int32_t setstreamspeed(const char* name1, const char* name2);
void defaultstreamrate();
extern int32_t streamrate;      // 218 by default
extern int32_t streamseek;      // 300 by default
extern int32_t streamslowdrive;
