/*
 * Plays sound streamed from a file: chunks taken from a stream reader are sorted by
 * SNDstreamchunk, data blocks wait in a ring, and the voice's sample reader pulls them out through
 * streamfeed and SNDstreamnextblock. All of it shares gSndStream, guarded by the sound lock. A
 * system task runs service(), which acts on the state: 0 no stream, 1 filling, 2 playing, 3
 * playing out the old format before a new one. Callers use either SNDstreamsetup and then
 * SNDstreamqueue, which starts by itself, or SNDstreamprefill and then SNDstreamplay.
 * SNDstreamstop ends both and unbinds the reader.
 */
#include "lib/snd/sndstream.h"

#include <cstring>

#include "lib/snd/sndmix.h"
#include "lib/snd/sndread.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "lib/sys/window.h"

// The single player: one reader and one voice at a time.
SndStreamPlayer gSndStream;

namespace {

SndStreamReaderOps systemops() {
  SndStreamReaderOps o;
  o.getchunk = getstreamchunk;
  o.release = releasestreamchunk;
  o.queuefile = queuestreamfile;
  o.queueopen = queuestreamopen;
  o.readfrom = readstreamfrom;
  o.resetfile = resetstreamfile;
  o.rewindfile = rewindstreamfile;
  o.seek = seekstream;
  o.stalled = streamstalled;
  o.idle = streamidle;
  o.blocksfree = streamblocksfree;
  return o;
}

SndStreamReaderOps gOps = systemops();

using Locked = SndLocked;

uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool idis(const StreamChunk* c, const char* id) { return std::memcmp(c->id, id, 4) == 0; }

// Chunks can only go back while the reader is bound, so the queue has to be emptied before the
// reader pointer is cleared.
void give(StreamChunk* c) {
  if (c && gSndStream.reader) gOps.release(gSndStream.reader, c);
}

bool readerstalled() { return gSndStream.reader && gOps.stalled(gSndStream.reader) != 0; }
bool readeridle() { return gOps.idle() != 0; }

// The sound-library ticks since start, or the rounds of 10 ms waited when
// the output stands still (ticks advance only while the driver serves).
struct TickWait {
  int32_t start = gSnd.tickcounter;
  int32_t rounds = 0;
  int32_t elapsed() const {
    // Taking the larger of the two keeps a wait finite even when the tick counter stands still.
    const int32_t t = gSnd.tickcounter - start;
    return t > rounds ? t : rounds;
  }
  void pause() {
    sleepms(10);
    rounds++;
  }
};

// Counts one played block off the current section. When a section of 3 has played its third block,
// its header stops being pending and reading moves on, unless no later section has been written
// yet. With no count announced nothing happens.
void countoff() {
  SndStreamPlayer& p = gSndStream;
  int32_t& n = p.sections[p.sectionread];
  if (n <= 0) return;
  if (--n == 0) {
    if (p.headerspending > 0) p.headerspending--;
    if (p.sectionread != p.sectionwrite) p.sectionread = (p.sectionread + 1) % SND_STREAMSECTIONS;
  }
}

// The head block leaves the queue as the block being played.
void popplayed() {
  // The chunk just taken is still being read by the voice, so it is held in previous and goes back
  // to the reader only when the next block replaces it.
  SndStreamPlayer& p = gSndStream;
  SndStreamBlock& b = p.blocks[p.head];
  give(p.previous);
  p.previous = b.chunk;
  p.received--;
  p.bytes -= static_cast<int32_t>(streamchunksize(b.chunk));
  p.played++;
  countoff();
  b = SndStreamBlock{};
  p.head = (p.head + 1) % SND_STREAMBLOCKMAX;
  p.count--;
}

// Every block and the previous one back to the reader.
void dropblocks() {
  // Call this only once the voice has finished, as it also gives back the chunk the voice was
  // reading.
  SndStreamPlayer& p = gSndStream;
  give(p.previous);
  p.previous = nullptr;
  while (p.count > 0) {
    give(p.blocks[p.head].chunk);
    p.blocks[p.head] = SndStreamBlock{};
    p.head = (p.head + 1) % SND_STREAMBLOCKMAX;
    p.count--;
  }
  p.head = 0;
  p.received = p.bytes = 0;
  p.underrun = 0;
}

// The player's queue and counters as at a new start; the binding stays.
void resetqueue() {
  // The endcount total is left alone. Since wantedblocks returns to 15 here, a caller with its own
  // value must set it afterwards.
  SndStreamPlayer& p = gSndStream;
  dropblocks();
  p.played = 0;
  std::memset(p.sections, 0, sizeof p.sections);
  p.sectionwrite = p.sectionread = 0;
  p.filesqueued = p.headerspending = 0;
  p.headerseen = false;
  p.headerlen = 0;
  p.summary = p.oldsummary = SndItemInfo{};
  p.wantedblocks = 15;
  p.wantedms = 0;
}

void closestream(int32_t) { SNDstreamstop(); }

void installservice() {
  // The flag keeps the task from being registered twice, since both setup and each new start come
  // through here.
  if (gSndStream.serviceinstalled) return;
  addsystemtask(iSNDstreamservice, 1, 0);
  gSndStream.serviceinstalled = true;
  gSnd.closehooks[5] = closestream;
}

void removeservice() {
  if (!gSndStream.serviceinstalled) return;
  removesystemtask(iSNDstreamservice);
  gSndStream.serviceinstalled = false;
}

// Nothing queued leaves the reader open, so the voice plays silence and asks again; a marked end
// closes it. Both return 1, which ends the current request in silence.
int streamfeed(SndReader* r) {
  const uint8_t* data = nullptr;
  size_t len = 0;
  int32_t frames = 0;
  const int32_t k = SNDstreamnextblock(&data, &len, &frames);
  if (k == 0) {
    SNDreadersetbuffer(r, data, len, frames);
    return 0;
  }
  if (k < 0) SNDreaderclose(r);
  return 1;
}

int32_t header(StreamChunk* c, uint32_t size) {
  SndStreamPlayer& p = gSndStream;
  const size_t len = size - 8;
  uint8_t tmp[SND_STREAMHEADERMAX];
  SndItemInfo info;
  // A header that does not fit or is no sound header is dropped whole.
  if (len > sizeof tmp) {
    give(c);
    return SND_EFORMAT;
  }
  // The header is copied out first because the chunk's memory belongs to the reader again after
  // give. The stored header is replaced only once the copy has passed its checks.
  std::memcpy(tmp, streamchunkdata(c), len);
  give(c);
  if (SNDiteminfo(tmp, len, &info) != 0 || SNDrelocateitem(tmp, len, nullptr, 0) < 0)
    return SND_EFORMAT;
  if (p.queuemode) {
    p.headerspending++;
    if (p.filesqueued > 0) p.filesqueued--;
    if (p.headerseen && std::memcmp(&info, &p.summary, sizeof info) != 0) {
      // The blocks of the old format play out first.
      if (p.state == 1) SNDstreamstart();
      p.state = 3;
    }
  }
  p.headerseen = true;
  p.oldsummary = p.summary;
  p.summary = info;
  std::memcpy(p.header, tmp, len);
  p.headerlen = len;
  return 1;
}

int32_t sectioncount(StreamChunk* c) {
  SndStreamPlayer& p = gSndStream;
  const int32_t n = static_cast<int32_t>(rd32(streamchunkdata(c)) & 0x7FFFFFFF);
  give(c);
  // The slot being read is reused when it is used up; otherwise the next one is taken. If slot 0
  // still has 10 blocks to go, a new count lands in slot 1.
  if (!(p.sections[p.sectionwrite] == 0 && p.sectionwrite == p.sectionread))
    p.sectionwrite = (p.sectionwrite + 1) % SND_STREAMSECTIONS;
  p.sections[p.sectionwrite] = n;
  return 2;
}

int32_t datablock(StreamChunk* c, uint32_t size) {
  SndStreamPlayer& p = gSndStream;
  // A block that arrives at a full ring is given back and lost, which is why service() checks for
  // room before it takes a chunk.
  if (p.count >= SND_STREAMBLOCKMAX) {
    give(c);
    return SND_EFULL;
  }
  p.received++;
  p.bytes += static_cast<int32_t>(size);
  // A block behind a marked one takes the mark's place: the stream goes on.
  if (p.count > 0) p.blocks[(p.head + p.count - 1) % SND_STREAMBLOCKMAX].endmark = false;
  // The chunk itself is queued, not a copy, and stays held until it has been played or dropped.
  p.blocks[(p.head + p.count) % SND_STREAMBLOCKMAX] = SndStreamBlock{c, false};
  p.count++;
  return 3;
}

int32_t loopchunk(StreamChunk* c) {
  // The offset must be read before the chunk is given back.
  const int32_t off = static_cast<int32_t>(rd32(streamchunkdata(c)) & 0x7FFFFFFF);
  give(c);
  gOps.seek(gSndStream.reader, off);
  return 4;
}

int32_t endchunk(StreamChunk* c) {
  SndStreamPlayer& p = gSndStream;
  give(c);
  p.endcount++;
  // In loop mode no mark is set, so the stream stays open and waits for further blocks.
  if (!p.loop && p.count > 0) p.blocks[(p.head + p.count - 1) % SND_STREAMBLOCKMAX].endmark = true;
  return 5;
}

// The next chunk of the reader, or null when it has none to give.
StreamChunk* nextchunk() {
  if (!gSndStream.reader) return nullptr;
  StreamChunk* c = gOps.getchunk(gSndStream.reader);
  // STREAM_END is a marker and not a chunk; it must not reach SNDstreamchunk, which reads the id
  // behind the pointer.
  return c == STREAM_END ? nullptr : c;
}

void tellwish(int32_t ready) {
  SndStreamPlayer& p = gSndStream;
  // Cleared first, so that one request gets one answer.
  p.wantedms = 0;
  SNDdiskready(ready);
  if (p.poscallback) p.poscallback(0);
}

// Chunks one service run takes at most: a file that loops onto itself
// without data must not hold the main thread.
constexpr int32_t kChunksPerRun = SND_STREAMBLOCKMAX;

// Runs with the sound lock held and calls functions that take it again, so it depends on a lock
// the same thread can enter twice.
void service() {
  SndStreamPlayer& p = gSndStream;
  int32_t budget = kChunksPerRun;
  switch (p.state) {
    case 1: {
      bool error = false;
      // The state is tested on each round because a header of another format can start the voice
      // and switch to state 3 from inside SNDstreamchunk.
      while (p.state == 1 && budget-- > 0) {
        if (p.count >= SND_STREAMBLOCKMAX) break;
        // Prefill stops at the number of blocks asked for, while queue mode goes on until the ring
        // is full.
        if (!p.queuemode && p.received >= p.wantedblocks) break;
        StreamChunk* c = gOps.getchunk(p.reader);
        if (!c) break;
        if (c == STREAM_END) {
          error = true;
          break;
        }
        SNDstreamchunk(c);
      }
      // Queue mode starts by itself once enough blocks are in, or with fewer when the reader
      // cannot deliver more. A failed start leaves state 1, so the next run tries again. Prefill
      // mode waits for SNDstreamplay instead.
      if (p.queuemode && p.state == 1 && p.received > 0 &&
          (p.received >= p.wantedblocks || p.count >= SND_STREAMBLOCKMAX || readerstalled() ||
           readeridle() || error))
        SNDstreamstart();
      break;
    }
    case 2: {
      while (p.count < SND_STREAMBLOCKMAX && budget-- > 0) {
        StreamChunk* c = nextchunk();
        if (!c) break;
        // Stop after a header: it may have moved the player to state 3, and the blocks behind it
        // must not join those of the old format.
        if (SNDstreamchunk(c) == 1) break;
      }
      if (p.wantedms > 0) {
        if (SNDstreamtimeahead() >= p.wantedms)
          tellwish(1);
        else if (readerstalled())
          tellwish(0);
        else if (readeridle())
          tellwish(1);
      }
      break;
    }
    case 3: {
      // Waits in three steps: the queued blocks play out, the voice is stopped, and only when it
      // is done are the last chunks released. Filling then resumes with the new header, which is
      // already in place.
      if (SNDstreamblocksahead() > 0) break;
      if (p.voicehandle >= 0 && SNDvoicedone(p.voicehandle) == 0) {
        SNDvoicestop(p.voicehandle);
        if (SNDvoicedone(p.voicehandle) == 0) break;
      }
      dropblocks();
      if (p.headerspending > 0) p.headerspending--;
      p.state = 1;
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Null goes back to the system's own reader functions.
void SNDstreamsetreaderops(const SndStreamReaderOps* ops) { gOps = ops ? *ops : systemops(); }

void SNDstreamsetcallback(void (*fn)(int32_t ms)) {
  Locked lock;
  gSndStream.poscallback = fn;
}

// Takes over the chunk: it is either queued or given back, on errors as well. The result is 1 to 5
// for the kind or a negative code. No lock is taken here, so the caller must hold it.
int32_t SNDstreamchunk(StreamChunk* c) {
  if (!c) return SND_EARG;
  const uint32_t size = streamchunksize(c);
  const bool ishead = idis(c, "SCHl"), iscount = idis(c, "SCCl"), isdata = idis(c, "SCDl"),
             isloop = idis(c, "SCLl"), isend = idis(c, "SCEl");
  if (!(ishead || iscount || isdata || isloop || isend)) {
    give(c);
    return SND_EUNKNOWN;
  }
  // Kinds with a 32-bit field need it inside the chunk.
  if (size < 8 || (!ishead && !isend && size < 12)) {
    give(c);
    return SND_EFORMAT;
  }
  if (ishead) return header(c, size);
  if (iscount) return sectioncount(c);
  if (isdata) return datablock(c, size);
  if (isloop) return loopchunk(c);
  return endchunk(c);
}

// Returns 0 with a block, 1 when there is nothing to play now and -1 at a marked end. The last
// block is handed out but stays at the head with underrun 1, because nothing is there to replace
// it. If a further call still finds it alone, it is silenced once and underrun becomes 2. When a
// new block arrives, the old one is popped and the loop hands out the newcomer.
int32_t SNDstreamnextblock(const uint8_t** data, size_t* len, int32_t* frames) {
  Locked lock;
  SndStreamPlayer& p = gSndStream;
  for (;;) {
    if (p.count == 0) return 1;
    SndStreamBlock& b = p.blocks[p.head];
    if (b.endmark) {
      p.bytes -= static_cast<int32_t>(streamchunksize(b.chunk));
      give(b.chunk);
      b = SndStreamBlock{};
      p.head = (p.head + 1) % SND_STREAMBLOCKMAX;
      p.count--;
      p.received--;
      return -1;
    }
    if (p.count > 1 && p.underrun != 0) {
      // The block that carried the underrun has been played.
      popplayed();
      p.underrun = 0;
      continue;
    }
    StreamChunk* c = b.chunk;
    uint8_t* payload = reinterpret_cast<uint8_t*>(c) + 12;
    // SNDstreamchunk refuses data chunks below 12 bytes, so this cannot wrap.
    const size_t plen = streamchunksize(c) - 12;
    const int32_t n = static_cast<int32_t>(rd32(streamchunkdata(c)) & 0x7FFFFFFF);
    if (p.count > 1) {
      // Popping clears the ring slot, but the chunk lives on as previous, so payload stays valid.
      popplayed();
      p.underrun = 0;
    } else if (p.underrun == 0) {
      p.underrun = 1;
    } else {
      if (p.underrun == 1) {
        if (p.voiceindex < 0 || SNDsilence(payload, plen, n, p.voiceindex) < 0)
          std::memset(payload, 0, plen);
        p.underrun = 2;
      }
      return 1;
    }
    *data = payload;
    *len = plen;
    *frames = n;
    return 0;
  }
}

// Starts a voice on the stored header, and only when the last one has finished. The state changes
// on success alone, so after a failure the caller can simply try again.
int32_t SNDstreamstart() {
  Locked lock;
  SndStreamPlayer& p = gSndStream;
  if (p.voicehandle >= 0 && SNDvoicedone(p.voicehandle) == 0) return SND_EFAIL;
  if (!p.headerseen || p.headerlen == 0) return SND_EFAIL;
  SndPlayRequest req;
  SNDinitrequest(&req);
  req.volume = p.volume;
  req.pan = p.pan;
  req.bendctl = p.bendctl;
  req.reverbctl = p.reverbctl;
  SndItemRef ref;
  ref.item = p.header;
  ref.avail = p.headerlen;
  ref.image = p.header;
  ref.imagesize = p.headerlen;
  // The feed must be in place before SNDplay, since the new voice gets its data through it.
  SNDmixsetstreamfn(streamfeed);
  const int32_t h = SNDplay(&ref, &req);
  if (h < 0) {
    p.failedstarts++;
    return h;
  }
  p.voicehandle = h;
  // The low five bits of a handle are the voice's index: handle 101 is voice 5.
  p.voiceindex = h & 31;
  p.blockrate = gSnd.voices[p.voiceindex].blockrate;
  p.state = 2;
  p.underrun = 0;
  gSnd.streamhandle = h;
  SNDsetdiskhook(SNDstreamdiskhook);
  return h;
}

// Only binds the reader and keeps the play settings; nothing is read until SNDstreamqueue. A
// reader already bound must first be released with SNDstreamstop.
int32_t SNDstreamsetup(StreamRecord* reader, const SndPlayRequest* req) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  if (!reader || !req) return SND_EARG;
  Locked lock;
  SndStreamPlayer& p = gSndStream;
  if (p.reader) return SND_EBUSY;
  p.reader = reader;
  p.queuemode = true;
  p.loop = true;
  p.volume = req->volume;
  p.pan = req->pan;
  p.bendctl = req->bendctl;
  p.reverbctl = req->reverbctl;
  p.state = 0;
  p.voicehandle = p.voiceindex = -1;
  resetqueue();
  p.lastname[0] = 0;
  installservice();
  return 0;
}

int32_t SNDstreamqueue(const char* name, int32_t offset) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  if (!name || offset < 0) return SND_EARG;
  Locked lock;
  SndStreamPlayer& p = gSndStream;
  if (!p.reader) return SND_ENOSTREAM;
  if (p.state != 0) {
    // A file counts in filesqueued until its header arrives and in headerspending until its
    // section has played, so the sum covers files on their way through.
    if (p.filesqueued + p.headerspending > SND_STREAMQUEUEMAX) return SND_EQUEUEFULL;
    if (offset) {
      // An offset may need both an open and a read request, so room for two is checked before
      // either is made. The open is left out when the same file was queued last.
      if (!gOps.blocksfree(2)) return SND_EQUEUEFULL;
      if (std::strcmp(name, p.lastname) != 0) gOps.queueopen(p.reader, name);
      gOps.readfrom(p.reader, offset);
    } else {
      if (!gOps.blocksfree(1)) return SND_EQUEUEFULL;
      gOps.queuefile(p.reader, name);
    }
  } else {
    if (offset) {
      gOps.resetfile(p.reader, name);
      gOps.readfrom(p.reader, offset);
    } else {
      gOps.rewindfile(p.reader, name);
    }
    const int32_t endcount = p.endcount;
    resetqueue();
    p.endcount = endcount;
    p.state = 1;
    installservice();
  }
  p.filesqueued++;
  std::strncpy(p.lastname, name, sizeof p.lastname - 1);
  // strncpy writes no terminator when the name fills the buffer.
  p.lastname[sizeof p.lastname - 1] = 0;
  return 0;
}

int32_t SNDstreamprefill(StreamRecord* reader, int32_t wanted, int32_t ticklimit, int32_t bufsize,
                         int32_t loop) {
  (void)bufsize;
  if (!gSnd.started) return SND_ENOTSTARTED;
  SndStreamPlayer& p = gSndStream;
  {
    Locked lock;
    if (p.reader && p.reader != reader) return SND_EBUSY;
    if (wanted <= 0 || !reader) return SND_EARG;
    if (p.state != 0) return SND_EFAIL;
    p.reader = reader;
    resetqueue();
    p.voicehandle = p.voiceindex = -1;
    p.queuemode = false;
    p.loop = loop != 0;
    // Set after resetqueue, which would put the default back.
    p.wantedblocks = wanted;
    p.state = 1;
    installservice();
  }
  TickWait w;
  for (;;) {
    // The tasks run without the lock held here. service() is then called directly as well, because
    // the task version does nothing while the display is locked.
    runsystemtasks(0);
    {
      Locked lock;
      service();
      if (p.received >= wanted || p.state != 1) break;
    }
    // A limit of 0 or less makes a single pass; the result can then be below wanted.
    if (w.elapsed() >= ticklimit) break;
    w.pause();
  }
  Locked lock;
  return p.received;
}

int32_t SNDstreamplay(int32_t blockrate, int32_t volume) {
  if (!gSnd.started) return SND_ENOTSTARTED;
  Locked lock;
  SndStreamPlayer& p = gSndStream;
  if (p.state == 2) return SND_EFAIL;
  p.volume = static_cast<int8_t>(volume < 0 ? -1 : volume > 127 ? 127 : volume);
  p.pan = 64;
  p.bendctl = p.reverbctl = -1;  // 255: the defaults
  const int32_t h = SNDstreamstart();
  // The caller's rate wins over the header's.
  if (h >= 0 && blockrate > 0) {
    p.blockrate = blockrate;
    gSnd.voices[p.voiceindex].blockrate = static_cast<uint8_t>(blockrate > 255 ? 255 : blockrate);
  }
  return h;
}

int32_t SNDstreamposition() {
  Locked lock;
  return gSndStream.state == 0 ? SND_ENOSTREAM : gSndStream.played;
}

int32_t SNDstreamblocksahead() {
  Locked lock;
  const SndStreamPlayer& p = gSndStream;
  if (p.state == 0) return SND_ENOSTREAM;
  // With an underrun the head block has already been handed to the voice but is still counted in
  // received, so it is not ahead any more.
  const int32_t n = p.received - (p.underrun != 0 ? 1 : 0);
  return n < 0 ? 0 : n;
}

int32_t SNDstreamtimeahead() {
  Locked lock;
  const SndStreamPlayer& p = gSndStream;
  if (p.state != 2) return SND_ENOSTREAM;
  if (p.blockrate == 0) return SND_EFORMAT;
  // 12 blocks at a rate of 30 per second are 400 ms. The 64-bit product keeps the multiplication
  // from overflowing.
  return static_cast<int32_t>(static_cast<int64_t>(SNDstreamblocksahead()) * 1000 / p.blockrate);
}

// Stops the voice, waits for it to finish and only then frees the queue. On a timeout the queue
// and state stay as they were, because the voice may still be reading its chunks; the call can be
// repeated. The reader stays bound.
int32_t SNDstreamreset() {
  SndStreamPlayer& p = gSndStream;
  int32_t h;
  {
    Locked lock;
    h = p.voicehandle;
    if (h >= 0 && gSnd.started) SNDvoicestop(h);
  }
  if (h >= 0 && gSnd.started) {
    // The stop ramps down in the mixer; the lock is not held while waiting.
    TickWait w;
    while (SNDvoicedone(h) == 0) {
      // With the tick counter standing still, this is 200 rounds of 10 ms, about 2 seconds.
      if (w.elapsed() >= 200) return SND_ETIMEOUT;
      w.pause();
    }
  }
  Locked lock;
  resetqueue();
  p.state = 0;
  p.voicehandle = p.voiceindex = -1;
  p.lastname[0] = 0;
  if (gSnd.streamhandle == h) gSnd.streamhandle = -1;
  SNDsetdiskhook(nullptr);
  removeservice();
  return 0;
}

int32_t SNDstreamstop() {
  SndStreamPlayer& p = gSndStream;
  {
    Locked lock;
    if (!p.reader) return SND_ENOSTREAM;
    SNDsetdiskhook(nullptr);
  }
  // A voice still playing keeps its blocks, so the reader stays bound.
  const int32_t r = SNDstreamreset();
  if (r < 0) return r;
  Locked lock;
  removeservice();
  // Cleared only after the reset has returned the chunks, which needs the reader.
  p.reader = nullptr;
  gSnd.streamhandle = -1;
  if (gSnd.closehooks[5] == closestream) gSnd.closehooks[5] = nullptr;
  return 0;
}

int32_t SNDstreamendcount() {
  Locked lock;
  return gSndStream.endcount;
}

void SNDstreamdiskhook(int32_t ms) {
  Locked lock;
  SndStreamPlayer& p = gSndStream;
  const bool locked = isdisplaylocked() != 0;
  // Answers at once when enough is buffered or the reader has nothing to do, and refuses when it
  // is stalled with nothing left to play. Otherwise the wish is stored and service() answers it
  // later.
  if ((!locked && SNDstreamtimeahead() >= ms) || readeridle()) {
    SNDdiskready(1);
    return;
  }
  if (!locked && readerstalled() && SNDstreamblocksahead() <= 0) {
    SNDdiskready(0);
    return;
  }
  p.wantedms = ms;
  if (p.poscallback) p.poscallback(ms);
}

int iSNDstreamservice(int32_t arg, int32_t late) {
  (void)arg;
  (void)late;
  // A run that falls while the display is locked is skipped, and a later one carries on from the
  // same state.
  if (isdisplaylocked()) return 0;
  Locked lock;
  if (gSndStream.reader) service();
  return 0;
}
