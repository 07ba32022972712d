#include "lib/sys/stream.h"

#include <algorithm>
#include <cstring>

#include "lib/sys/debug.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/timer.h"

int32_t streamrate = 218;
int32_t streamseek = 300;
int32_t streamslowdrive = 0;

namespace {

// Bytes kept after each ring, so that a wrap marker fits at the ring end.
constexpr int32_t kSlack = 8;
constexpr int32_t kHeader = 8;
// Attempts at a read that gives nothing before the file's end (1 ms apart).
constexpr int kReadTries = 100;
// The reader's longest sleep while it waits for room: a consumer that only
// steps over a wrap marker does not wake it.
constexpr uint32_t kPauseMs = 20;
constexpr uint32_t kForever = 0xFFFFFFFFu;
constexpr uint32_t kFixedOnly = ~(MB_MOVEABLE | MB_PURGEABLE);

struct Globals {
  StreamRecord* primary = nullptr;
  int32_t nodes = 8;
  uint32_t serial = 0;
};
Globals gs;

struct Hold {
  explicit Hold(StreamRecord* s) : m(s->lock) { lockmutex(m); }
  ~Hold() { unlockmutex(m); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  Mutex m;
};

int32_t idword(const char* p) { return static_cast<int32_t>(getlittleendian(p, 4)); }
void setidword(char* p, int32_t v) { putlittleendian(p, static_cast<uint32_t>(v), 4); }
uint32_t sizeword(const char* p) { return getlittleendian(p + 4, 4); }
void putheader(char* p, int32_t idle, uint32_t size) {
  setidword(p, idle);
  putlittleendian(p + 4, size, 4);
}

int32_t unparsed(const StreamRecord* s) { return static_cast<int32_t>(s->writeptr - s->availend); }

bool iswaitkind(int32_t k) { return k == STREAMCMD_FLUSHAT || k == STREAMCMD_REWIND || k == STREAMCMD_RESET; }

bool inchain(StreamRecord* p, StreamRecord* t, uint32_t serial) {
  for (StreamRecord* s = p->next; s; s = s->next)
    if (s == t) return s->serial == serial;
  return false;
}

// ---- Ring space (under the lock) ---------------------------------------------

// Moves the reclaim pointer over released chunks and wrap markers, up to the
// consumer pointer.
void reclaimring(StreamRecord* s) {
  for (;;) {
    if (s->reclaim == s->availend) return;
    int32_t id = idword(s->reclaim);
    if (id == STREAM_WRAPMARK) {
      if (s->consumer == s->reclaim) s->consumer = s->ringstart;
      s->reclaim = s->ringstart;
      continue;
    }
    if (s->reclaim == s->consumer || id != STREAM_CONSUMEDMARK) return;
    uint32_t size = sizeword(s->reclaim);
    s->held -= static_cast<int32_t>(size) - kHeader;
    s->reclaim += size;
  }
}

// Makes more than need free bytes follow the write pointer, contiguous with
// the data being assembled at the available end (wrapping or starting the
// ring over when that helps). False when the consumer must release first.
//
// Reads never let the write pointer catch the reclaim pointer from behind,
// so the two are equal only when the ring is empty.
bool makeroom(StreamRecord* s, int32_t need) {
  reclaimring(s);
  char* r = s->reclaim;
  char* a = s->availend;
  char* w = s->writeptr;
  int32_t u = unparsed(s);
  if (r > w) return r - w > need;
  if (s->ringend - w > need) return true;
  if (r == a) {
    // Nothing waiting and nothing held: start again at the ring start.
    std::memmove(s->ringstart, a, static_cast<size_t>(u));
    s->reclaim = s->consumer = s->availend = s->ringstart;
    s->writeptr = s->ringstart + u;
    return s->ringend - s->writeptr > need;
  }
  if (r - s->ringstart > static_cast<int64_t>(u) + need) {
    std::memmove(s->ringstart, a, static_cast<size_t>(u));
    setidword(a, STREAM_WRAPMARK);
    s->availend = s->ringstart;
    s->writeptr = s->ringstart + u;
    return true;
  }
  return false;
}

// ---- Reader helpers -------------------------------------------------------------

void setstate(StreamRecord* p, int32_t state) {
  Hold h(p);
  p->state = state;
}

bool interrupted(StreamRecord* p) {
  Hold h(p);
  return p->interrupt != 0;
}

bool commandqueued(StreamRecord* p) {
  Hold h(p);
  return p->cmdhead != nullptr;
}

void pausereader(StreamRecord* p) {
  setmirrorfill(p->file, 1);
  waitmultiple(1, &p->wakeevent, kPauseMs);
  setmirrorfill(p->file, 0);
}

// 1 when s has room for need bytes, 0 when a request interrupts the wait,
// -1 when the secondary s has left the chain.
int waitroom(StreamRecord* p, StreamRecord* s, uint32_t serial, int32_t need) {
  lockmutex(p->lock);
  for (;;) {
    bool gone = s != p && !inchain(p, s, serial);
    if (gone) {
      unlockmutex(p->lock);
      return -1;
    }
    if (p->interrupt) {
      s->stalled = 0;
      unlockmutex(p->lock);
      return 0;
    }
    if (makeroom(s, need)) {
      s->stalled = 0;
      unlockmutex(p->lock);
      return 1;
    }
    s->stalled = 1;
    unlockmutex(p->lock);
    pausereader(p);
    lockmutex(p->lock);
  }
}

// One read of whole blocks at the primary's write pointer: 1 read, 0
// interrupted, -1 the file has nothing more, -2 the file gives nothing
// before its end.
int readmore(StreamRecord* p) {
  for (int tries = 0;;) {
    if (p->filepos >= p->fileend) return -1;
    int r = waitroom(p, p, p->serial, p->readsize);
    if (r != 1) return 0;
    char* w = p->writeptr;  // only this thread moves it
    int32_t got = readblockhandle(p->file, w, p->blocksperread);
    if (got > 0 && p->skip > 0) {
      // The drive reads from the block's start: drop what lies before the
      // target.
      int32_t drop = std::min(got, p->skip);
      std::memmove(w, w + drop, static_cast<size_t>(got - drop));
      got -= drop;
      p->skip -= drop;
      if (got == 0) continue;
    }
    if (got > 0) {
      got = std::min(got, p->fileend - p->filepos);
      Hold h(p);
      p->writeptr += got;
      p->filepos += got;
      return 1;
    }
    if (++tries >= kReadTries) return -2;
    sleepms(1);
    if (interrupted(p)) return 0;
  }
}

// Puts an 8-byte chunk at the available end of every stream once all have
// room: the end marker, or (fault) each stream's own tag. False when a
// request interrupts the wait.
bool placeall(StreamRecord* p, bool fault) {
  lockmutex(p->lock);
  for (;;) {
    if (p->interrupt) {
      for (StreamRecord* s = p; s; s = s->next) s->stalled = 0;
      unlockmutex(p->lock);
      return false;
    }
    bool ready = true;
    for (StreamRecord* s = p; s; s = s->next) {
      bool room = makeroom(s, kHeader);
      s->stalled = room ? 0 : 1;
      ready = ready && room;
    }
    if (ready) {
      for (StreamRecord* s = p; s; s = s->next) {
        if (fault) {
          putbigendian(s->availend, s == p ? 0 : s->tag, 4);
          putlittleendian(s->availend + 4, kHeader, 4);
        } else {
          putheader(s->availend, STREAM_ENDMARK, kHeader);
        }
        s->availend += kHeader;
        s->writeptr = s->availend;
      }
      unlockmutex(p->lock);
      return true;
    }
    unlockmutex(p->lock);
    pausereader(p);
    lockmutex(p->lock);
  }
}

// A damaged or cut-off file ends every stream with its fault chunk; the
// reader goes idle until the next command.
void failall(StreamRecord* p) {
  {
    Hold h(p);
    for (StreamRecord* s = p; s; s = s->next) s->writeptr = s->availend;
  }
  placeall(p, true);
  setstate(p, STREAMCMD_IDLE);
}

// The end of the file: the next command takes over, or every stream gets
// the end marker.
void finishfile(StreamRecord* p) {
  if (commandqueued(p)) {
    setstate(p, STREAMCMD_IDLE);
    return;
  }
  if (placeall(p, false)) setstate(p, STREAMCMD_IDLE);
}

bool sizeok(StreamRecord* p, StreamRecord* t, int32_t id, uint32_t size) {
  // Marker values in a file would be taken for the ring's own markers.
  if (id == STREAM_WRAPMARK || id == STREAM_CONSUMEDMARK || id == STREAM_ENDMARK) return false;
  if (size < static_cast<uint32_t>(kHeader)) return false;
  // Whatever the lenient flag says, a chunk must be able to fit its ring
  // (with one read beyond it for the primary, which reads it in place).
  int64_t limit = t == p ? int64_t(t->ringsize) - p->readsize - 2 * kHeader : int64_t(t->ringsize) - 2 * kHeader;
  if (static_cast<int64_t>(size) > limit) return false;
  if (!p->lenient && size > static_cast<uint32_t>(t->ringsize / 2)) return false;
  return true;
}

// Moves the chunk of size bytes at the primary's available end into the
// secondary t, reading on as needed: 1 moved, 0 interrupted, < 0 the file
// ended before the chunk.
int movechunk(StreamRecord* p, StreamRecord* t, uint32_t serial, int32_t size) {
  int r = waitroom(p, t, serial, size + kHeader);
  if (r == 0) return 0;
  bool gone = r < 0;  // a stream deleted meanwhile: its chunk is read and dropped
  int32_t done = 0;
  for (;;) {
    {
      Hold h(p);
      if (!gone && !inchain(p, t, serial)) gone = true;
      int32_t u = unparsed(p);
      int32_t n = std::min(u, size - done);
      if (!gone) {
        std::memcpy(t->availend + done, p->availend, static_cast<size_t>(n));
        t->writeptr = t->availend + done + n;
      }
      std::memmove(p->availend, p->availend + n, static_cast<size_t>(u - n));
      p->writeptr -= n;
      done += n;
      if (done == size) {
        if (!gone) {
          t->availend += size;
          t->writeptr = t->availend;
          t->buffered += size - kHeader;
        }
        return 1;
      }
    }
    int rr = readmore(p);
    if (rr != 1) {
      Hold h(p);
      if (!gone && inchain(p, t, serial)) t->writeptr = t->availend;
      return rr == 0 ? 0 : -1;
    }
  }
}

// ---- Reader states ----------------------------------------------------------------

void stateidle(StreamRecord* p) {
  {
    Hold h(p);
    for (StreamRecord* s = p; s; s = s->next) reclaimring(s);
    if (StreamCommand* c = p->cmdhead) {
      p->cmdhead = c->next;
      if (!p->cmdhead) p->cmdtail = nullptr;
      c->next = nullptr;
      p->state = c->kind;
      p->targetpos = p->filebase + std::max(c->value, 0);
      if (c->kind == STREAMCMD_SEEK || c->kind == STREAMCMD_FLUSHAT || c->kind == STREAMCMD_READFROM) {
        c->next = p->freecmds;
        p->freecmds = c;
      } else {
        p->cmdservice = c;
      }
      return;
    }
  }
  setmirrorfill(p->file, 1);
  waitevent(p->wakeevent);
  setmirrorfill(p->file, 0);
}

void stateempty(StreamRecord* p, int32_t kind) {
  {
    Hold h(p);
    for (StreamRecord* s = p; s; s = s->next) {
      s->writeptr = s->availend = s->consumer = s->reclaim = s->ringstart;
      s->buffered = 0;
      s->held = 0;
      s->stalled = 0;
    }
    p->state = kind == STREAMCMD_RESET ? STREAMCMD_IDLE : STREAMCMD_SEEK;
    p->waitresult = 1;
  }
  signalevent(nullptr, p->callerevent);
}

void stateopen(StreamRecord* p, int32_t kind) {
  FileHandle old;
  char name[kStreamNameMax + 1] = {};
  {
    Hold h(p);
    old = p->file;
    p->file = 0;
    if (p->cmdservice) std::memcpy(name, p->cmdservice->name, sizeof name - 1);
  }
  if (old) closeblockhandle(old);
  FileHandle fh = 0;
  int32_t base = 0, size = 0, bs = 0;
  bool ok = name[0] && openblockhandle(name, &fh, &base, &size, &bs);
  if (ok) {
    // A whole number of blocks, at least one, and small enough that a read
    // and a chunk of half the ring fit together.
    bs = std::max(bs, 1);
    int32_t cap = (p->ringsize / 2 - 2 * kHeader) / bs * bs;
    int32_t rs = p->basereadsize < bs ? bs : p->basereadsize / bs * bs;
    rs = std::min(rs, cap);
    if (rs < bs) {
      closeblockhandle(fh);
      ok = false;
    } else {
      p->readsize = rs;
      p->blocksize = bs;
      p->blocksperread = rs / bs;
    }
  }
  Hold h(p);
  if (StreamCommand* c = p->cmdservice) {
    c->next = p->freecmds;
    p->freecmds = c;
    p->cmdservice = nullptr;
  }
  if (!ok) {
    // The rings keep what they hold; a waiting caller is let go.
    p->state = STREAMCMD_IDLE;
    if (kind == STREAMCMD_REWIND || kind == STREAMCMD_RESET) {
      p->waitresult = 0;
      signalevent(nullptr, p->callerevent);
    }
    return;
  }
  p->file = fh;
  p->filebase = base;
  p->filesize = size;
  p->fileend = base + size;
  p->targetpos = base;
  if (kind == STREAMCMD_PLAY || kind == STREAMCMD_OPEN) {
    p->availend = p->consumer;
    p->buffered = 0;
  }
  // Bytes of the previous file not yet split into chunks are dropped.
  p->writeptr = p->availend;
  switch (kind) {
    case STREAMCMD_OPEN:
    case STREAMCMD_QUEUEOPEN: p->state = STREAMCMD_IDLE; break;
    case STREAMCMD_PLAY:
    case STREAMCMD_QUEUE: p->state = STREAMCMD_READFROM; break;
    default: p->state = kind; break;  // rewind and reset empty the rings next
  }
}

void stateposition(StreamRecord* p, int32_t kind) {
  FileHandle fh;
  {
    Hold h(p);
    if (kind == STREAMCMD_SEEK) {
      p->availend = p->consumer;
      p->buffered = 0;
    }
    p->writeptr = p->availend;
    fh = p->file;
    if (!fh) {
      p->state = STREAMCMD_IDLE;
      return;
    }
  }
  int32_t target = std::clamp(p->targetpos, p->filebase, p->fileend);
  int32_t at = seekblockhandle(fh, target);
  p->skip = at >= 0 && at <= target ? target - at : 0;
  p->filepos = target;
  setstate(p, STREAMCMD_SPLIT);
}

void statesplit(StreamRecord* p) {
  for (;;) {
    while (unparsed(p) < kHeader) {
      if (unparsed(p) == 0 && p->filepos >= p->fileend) {
        finishfile(p);
        return;
      }
      int r = readmore(p);
      if (r == 0) return;
      if (r < 0) {
        failall(p);  // cut off inside a header
        return;
      }
    }
    const char* head = p->availend;
    int32_t id = idword(head);
    uint32_t bigid = getbigendian(head, 4);
    uint32_t size = sizeword(head);
    bool endid = std::memcmp(head, kStreamEndId, 4) == 0;
    if (endid && commandqueued(p)) {
      setstate(p, STREAMCMD_IDLE);  // the next command takes over
      return;
    }
    StreamRecord* t = p;
    uint32_t serial = p->serial;
    {
      Hold h(p);
      for (StreamRecord* s = p->next; s; s = s->next)
        if ((bigid & s->mask) == s->tag) {
          t = s;
          serial = s->serial;
          break;
        }
      if (!sizeok(p, t, id, size)) t = nullptr;
      else p->chunksize = static_cast<int32_t>(size);
    }
    if (!t) {
      failall(p);
      return;
    }
    int32_t n = static_cast<int32_t>(size);
    if (t == p) {
      while (unparsed(p) < n) {
        int r = readmore(p);
        if (r == 0) return;
        if (r < 0) {
          failall(p);  // cut off inside the chunk
          return;
        }
      }
      Hold h(p);
      p->availend += n;
      p->buffered += n - kHeader;
      if (endid) {
        p->state = STREAMCMD_IDLE;
        return;
      }
    } else {
      int r = movechunk(p, t, serial, n);
      if (r == 0) return;
      if (r < 0) {
        failall(p);
        return;
      }
    }
    if (p->filepos - unparsed(p) >= p->fileend) {
      finishfile(p);
      return;
    }
    if (interrupted(p)) return;
  }
}

void streamreader() {
  StreamRecord* p = gs.primary;
  signalevent(nullptr, p->callerevent);
  for (;;) {
    int32_t state;
    {
      Hold h(p);
      if (p->interrupt == STREAMCMD_QUIT) p->state = STREAMCMD_QUIT;
      else if (p->interrupt == STREAMCMD_INTERRUPT) p->state = STREAMCMD_IDLE;
      p->interrupt = 0;
      state = p->state;
    }
    switch (state) {
      case STREAMCMD_IDLE: stateidle(p); break;
      case STREAMCMD_PLAY:
      case STREAMCMD_QUEUE:
      case STREAMCMD_OPEN:
      case STREAMCMD_QUEUEOPEN:
      case STREAMCMD_REWIND:
      case STREAMCMD_RESET:
        stateopen(p, state);
        if (state == STREAMCMD_REWIND || state == STREAMCMD_RESET) {
          bool opened;
          {
            Hold h(p);
            opened = p->state == state;
          }
          if (opened) stateempty(p, state);
        }
        break;
      case STREAMCMD_FLUSHAT: stateempty(p, state); break;
      case STREAMCMD_SEEK:
      case STREAMCMD_READFROM: stateposition(p, state); break;
      case STREAMCMD_SPLIT: statesplit(p); break;
      case STREAMCMD_QUIT: {
        FileHandle fh;
        {
          Hold h(p);
          fh = p->file;
          p->file = 0;
        }
        if (fh) closeblockhandle(fh);
        signalevent(nullptr, p->callerevent);
        return;
      }
      default: setstate(p, STREAMCMD_IDLE); break;
    }
  }
}

// ---- Commands ----------------------------------------------------------------------

// Returns every queued node to the free list (under the lock); a caller
// waiting for a dropped command is let go. The number of nodes.
int32_t dropqueue(StreamRecord* p) {
  int32_t n = 0;
  while (StreamCommand* c = p->cmdhead) {
    p->cmdhead = c->next;
    if (iswaitkind(c->kind)) {
      p->waitresult = 0;
      signalevent(nullptr, p->callerevent);
    }
    c->next = p->freecmds;
    p->freecmds = c;
    n++;
  }
  p->cmdtail = nullptr;
  return n;
}

enum class Queueing { append, appendinterrupt, replace };

int queuecommand(StreamRecord* s, const char* name, int32_t value, int32_t kind, Queueing how) {
  if (!s || !s->primary) return 0;
  StreamRecord* p = s->primary;
  {
    Hold h(p);
    if (how == Queueing::replace) dropqueue(p);
    StreamCommand* c = p->freecmds;
    if (!c) return 0;
    p->freecmds = c->next;
    std::memset(c->name, 0, sizeof c->name);
    if (name) std::strncpy(c->name, name, kStreamNameMax);
    c->value = value;
    c->kind = kind;
    c->next = nullptr;
    if (how == Queueing::replace) {
      p->cmdhead = p->cmdtail = c;
      if (p->file && !p->interrupt) p->interrupt = STREAMCMD_INTERRUPT;
    } else {
      if (p->cmdtail) p->cmdtail->next = c;
      else p->cmdhead = c;
      p->cmdtail = c;
      if (how == Queueing::appendinterrupt && !p->interrupt) p->interrupt = STREAMCMD_INTERRUPT;
    }
  }
  signalevent(nullptr, p->wakeevent);
  if (!iswaitkind(kind)) return 1;
  waitevent(p->callerevent);
  Hold h(p);
  return p->waitresult;
}

void freering(StreamRecord* s) {
  if (s->ringblock) freeblock(s->ringblock);
  s->ringblock = nullptr;
}

// A ring of ringsize bytes and the slack after it; false when memory is short.
bool allocring(StreamRecord* s, int32_t ringsize) {
  int64_t bytes = (static_cast<int64_t>(ringsize) + kSlack + 4095) / 4096 * 4096;
  if (ringsize <= 0 || bytes > INT32_MAX) return false;
  s->ringblock = allocblock("CDBUFFER", static_cast<int32_t>(bytes), MB_VMM);
  if (!s->ringblock) return false;
  s->ringblocksize = static_cast<int32_t>(bytes);
  s->ringstart = static_cast<char*>(getblockadr(s->ringblock));
  s->ringsize = ringsize;
  return true;
}

// True when the stream has a complete chunk for its consumer (under the lock).
bool chunkready(StreamRecord* s) {
  if (s->consumer == s->availend) return false;
  if (idword(s->consumer) == STREAM_WRAPMARK) return s->ringstart != s->availend;
  return true;
}

}  // namespace

// ---- Life ------------------------------------------------------------------------

void setstreamblocks(int32_t n) { gs.nodes = std::clamp(n, 1, 4096); }

int beginstreamreader(StreamRecord* p, int32_t readsize, int lenient) {
  if (gs.primary || !p || !p->ringstart || p->ringsize <= 0 || !p->cmdnodes || p->cmdcount <= 0) return 0;
  p->ringend = p->ringstart + p->ringsize;
  p->writeptr = p->availend = p->consumer = p->reclaim = p->ringstart;
  p->file = 0;
  p->state = STREAMCMD_IDLE;
  p->interrupt = 0;
  p->lenient = lenient ? 1 : 0;
  p->basereadsize = p->readsize = std::max(readsize, 1);
  p->blocksize = p->blocksperread = 0;
  p->chunksize = p->filebase = p->fileend = p->filesize = p->filepos = p->targetpos = p->skip = 0;
  p->tag = p->mask = 0;
  p->next = nullptr;
  p->primary = p;
  p->freecmds = p->cmdhead = p->cmdtail = p->cmdservice = nullptr;
  for (int32_t i = p->cmdcount; i-- > 0;) {
    p->cmdnodes[i].next = p->freecmds;
    p->freecmds = &p->cmdnodes[i];
  }
  p->waitresult = 0;
  p->stalled = p->buffered = p->held = 0;
  p->serial = ++gs.serial;
  p->callerevent = allocevent();
  p->wakeevent = allocevent();
  p->lock = allocmutex();
  if (!p->callerevent || !p->wakeevent || !p->lock) {
    freeevent(p->callerevent);
    freeevent(p->wakeevent);
    freemutex(p->lock);
    p->callerevent = p->wakeevent = nullptr;
    p->lock = nullptr;
    return 0;
  }
  gs.primary = p;
  if (!startthread(streamreader, 0, 2, 0, &p->thread)) {
    gs.primary = nullptr;
    freeevent(p->callerevent);
    freeevent(p->wakeevent);
    freemutex(p->lock);
    p->callerevent = p->wakeevent = nullptr;
    p->lock = nullptr;
    return 0;
  }
  waitevent(p->callerevent);
  return 1;
}
int beginstreamreader0(StreamRecord* p, int32_t readsize) { return beginstreamreader(p, readsize, 0); }
int beginstreamreader1(StreamRecord* p, int32_t readsize) { return beginstreamreader(p, readsize, 1); }

void stopstreamreader(StreamRecord* p) {
  if (!p || p != gs.primary) return;
  {
    Hold h(p);
    p->interrupt = STREAMCMD_QUIT;
  }
  signalevent(nullptr, p->wakeevent);
  // The reader sets the caller's event as it ends; the join is what counts,
  // whoever else may be waiting on that event.
  jointhread(&p->thread, kForever);
  freeevent(p->callerevent);
  freeevent(p->wakeevent);
  freemutex(p->lock);
  p->callerevent = p->wakeevent = nullptr;
  p->lock = nullptr;
  gs.primary = nullptr;
}

StreamRecord* initcdstream(int32_t ringsize, int32_t readsize, uint32_t memflags, int lenient) {
  if (gs.primary) return nullptr;
  int32_t n = gs.nodes;
  size_t head = (sizeof(StreamRecord) + 15) & ~size_t(15);
  size_t cmds = (static_cast<size_t>(n) * sizeof(StreamCommand) + 15) & ~size_t(15);
  auto* mem = static_cast<char*>(allocmem("CDSTREAM", static_cast<int32_t>(head + cmds), memflags & kFixedOnly));
  if (!mem) return nullptr;
  std::memset(mem, 0, head + cmds);
  auto* p = reinterpret_cast<StreamRecord*>(mem);
  p->cmdnodes = reinterpret_cast<StreamCommand*>(mem + head);
  p->cmdcount = n;
  p->ownrecord = 1;
  if (!allocring(p, ringsize) || !beginstreamreader(p, readsize, lenient)) {
    freering(p);
    freemem(mem);
    return nullptr;
  }
  return p;
}
StreamRecord* initcdstream0(int32_t ringsize, int32_t readsize, uint32_t memflags) {
  return initcdstream(ringsize, readsize, memflags, 0);
}
StreamRecord* initcdstream1(int32_t ringsize, int32_t readsize, uint32_t memflags) {
  return initcdstream(ringsize, readsize, memflags, 1);
}

StreamRecord* initseccdstream(uint32_t tag, uint32_t mask, int32_t ringsize, uint32_t memflags) {
  StreamRecord* p = gs.primary;
  if (!p) return nullptr;
  auto* s = static_cast<StreamRecord*>(allocmem("SECCDSTREAM", sizeof(StreamRecord), memflags & kFixedOnly));
  if (!s) return nullptr;
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  if (!allocring(s, ringsize)) {
    freemem(s);
    return nullptr;
  }
  s->ringend = s->ringstart + s->ringsize;
  s->writeptr = s->availend = s->consumer = s->reclaim = s->ringstart;
  s->tag = tag;
  s->mask = mask;
  s->primary = p;
  s->thread = p->thread;
  s->callerevent = p->callerevent;
  s->wakeevent = p->wakeevent;
  s->lock = p->lock;
  s->ownrecord = 1;
  Hold h(p);
  s->serial = ++gs.serial;
  StreamRecord* last = p;
  while (last->next) last = last->next;
  last->next = s;
  return s;
}

void delstream(StreamRecord* s) {
  if (!s || !s->primary) return;
  StreamRecord* p = s->primary;
  if (s == p) {
    if (p != gs.primary) return;
    stopstreamreader(p);
    StreamRecord* n = p->next;
    while (n) {
      StreamRecord* next = n->next;
      freering(n);
      freemem(n);
      n = next;
    }
    p->next = nullptr;
    freering(p);
    if (p->ownrecord) freemem(p);
    return;
  }
  {
    Hold h(p);
    StreamRecord** link = &p->next;
    while (*link && *link != s) link = &(*link)->next;
    if (!*link) return;
    *link = s->next;
  }
  freering(s);
  freemem(s);
}

// ---- Commands ----------------------------------------------------------------------

int playstreamfile(StreamRecord* s, const char* name) {
  return queuecommand(s, name, 0, STREAMCMD_PLAY, Queueing::replace);
}
int queuestreamfile(StreamRecord* s, const char* name) {
  return queuecommand(s, name, 0, STREAMCMD_QUEUE, Queueing::append);
}
int openstreamfile(StreamRecord* s, const char* name) {
  return queuecommand(s, name, 0, STREAMCMD_OPEN, Queueing::replace);
}
int queuestreamopen(StreamRecord* s, const char* name) {
  return queuecommand(s, name, 0, STREAMCMD_QUEUEOPEN, Queueing::append);
}
int rewindstreamfile(StreamRecord* s, const char* name) {
  return queuecommand(s, name, 0, STREAMCMD_REWIND, Queueing::replace);
}
int resetstreamfile(StreamRecord* s, const char* name) {
  return queuecommand(s, name, 0, STREAMCMD_RESET, Queueing::replace);
}
int flushstreamat(StreamRecord* s, int32_t offset) {
  return queuecommand(s, nullptr, offset, STREAMCMD_FLUSHAT, Queueing::replace);
}
int seekstream(StreamRecord* s, int32_t offset) {
  return queuecommand(s, nullptr, offset, STREAMCMD_SEEK, Queueing::appendinterrupt);
}
int readstreamfrom(StreamRecord* s, int32_t offset) {
  return queuecommand(s, nullptr, offset, STREAMCMD_READFROM, Queueing::append);
}
int playstreamfile0(StreamRecord* s, const char* name) { return playstreamfile(s, name); }
int queuestreamfile0(StreamRecord* s, const char* name) { return queuestreamfile(s, name); }
int openstreamfile0(StreamRecord* s, const char* name) { return openstreamfile(s, name); }
int queuestreamopen0(StreamRecord* s, const char* name) { return queuestreamopen(s, name); }
int rewindstreamfile0(StreamRecord* s, const char* name) { return rewindstreamfile(s, name); }
int resetstreamfile0(StreamRecord* s, const char* name) { return resetstreamfile(s, name); }
int flushstreamat0(StreamRecord* s, int32_t offset) { return flushstreamat(s, offset); }
int seekstream0(StreamRecord* s, int32_t offset) { return seekstream(s, offset); }
int readstreamfrom0(StreamRecord* s, int32_t offset) { return readstreamfrom(s, offset); }

// ---- Consumers -----------------------------------------------------------------------

StreamChunk* getstreamchunk(StreamRecord* s) {
  if (!s || !s->primary) return nullptr;
  StreamRecord* p = s->primary;
  char* c;
  {
    Hold h(p);
    if (p->cmdhead && iswaitkind(p->cmdhead->kind)) return nullptr;
    if (p->state == STREAMCMD_PLAY || p->state == STREAMCMD_SEEK) return nullptr;
    if (s->consumer == s->availend) return nullptr;
    if (idword(s->consumer) == STREAM_WRAPMARK) {
      s->consumer = s->ringstart;
      if (s->consumer == s->availend) return nullptr;
    }
    c = s->consumer;
    uint32_t size = sizeword(c);
    int64_t room = s->availend >= c ? s->availend - c : s->ringend - c;
    if (size < static_cast<uint32_t>(kHeader) || static_cast<int64_t>(size) > room) return nullptr;
    int32_t data = static_cast<int32_t>(size) - kHeader;
    s->buffered -= data;
    s->held += data;
    s->consumer = c + size;
    if (idword(c) != STREAM_ENDMARK) return reinterpret_cast<StreamChunk*>(c);
    if (s->reclaim == c) s->reclaim = s->consumer;
    else setidword(c, STREAM_CONSUMEDMARK);
  }
  signalevent(nullptr, p->wakeevent);
  return STREAM_END;
}

void releasestreamchunk(StreamRecord* s, StreamChunk* chunk) {
  if (!s || !s->primary || !chunk || chunk == STREAM_END) return;
  StreamRecord* p = s->primary;
  {
    Hold h(p);
    // Only a chunk that was handed out and is still held: a stale or
    // foreign address must not mark bytes that belong to newer data.
    char* at = reinterpret_cast<char*>(chunk);
    char* pos = s->reclaim;
    for (int32_t steps = 0; pos != s->consumer && steps <= s->ringsize; steps++) {
      if (idword(pos) == STREAM_WRAPMARK) {
        pos = s->ringstart;
        continue;
      }
      if (pos == at) {
        setidword(pos, STREAM_CONSUMEDMARK);
        break;
      }
      pos += sizeword(pos);
    }
  }
  signalevent(nullptr, p->wakeevent);
}

int32_t streambuffered(StreamRecord* s) {
  if (!s || !s->primary) return 0;
  Hold h(s->primary);
  return s->buffered;
}

int32_t streamheld(StreamRecord* s) {
  if (!s || !s->primary) return 0;
  Hold h(s->primary);
  return s->held;
}

int32_t streamstalled(StreamRecord* s) {
  if (!s || !s->primary) return 0;
  Hold h(s->primary);
  return s->stalled;
}

int streamidle() {
  StreamRecord* p = gs.primary;
  if (!p) return 1;
  Hold h(p);
  return p->state == STREAMCMD_IDLE && !p->cmdhead ? 1 : 0;
}

int streamended(StreamRecord* s, StreamChunk* last) {
  if (last == STREAM_END) return 1;
  if (last || !s || !s->primary) return 0;
  StreamRecord* p = s->primary;
  Hold h(p);
  return p->state == STREAMCMD_IDLE && !p->cmdhead && s->buffered == 0 && !chunkready(s) ? 1 : 0;
}

int32_t countstreamblocks() {
  StreamRecord* p = gs.primary;
  if (!p) return 0;
  Hold h(p);
  int32_t n = 0;
  for (StreamCommand* c = p->freecmds; c; c = c->next) n++;
  return n;
}

int streamblocksfree(int32_t n) { return countstreamblocks() >= n ? 1 : 0; }

int32_t clearstreamqueue(StreamRecord* s) {
  if (!s || !s->primary) return 0;
  Hold h(s->primary);
  return dropqueue(s->primary);
}

// ---- Drive timing ------------------------------------------------------------------

namespace {

// Reads 8 KB, repeating a read that fails; false when it keeps failing (a
// second handle at the end of the file gives nothing however often it is
// asked).
bool readtimed(FileHandle fh, void* buffer, int32_t blocks, bool runtasks) {
  for (int tries = 0; tries < kReadTries; tries++) {
    if (readblockhandle(fh, buffer, blocks) > 0) return true;
    if (runtasks) runsystemtasks(0);
    sleepms(1);
  }
  return false;
}

}  // namespace

int32_t setstreamspeed(const char* name1, const char* name2) {
  constexpr int32_t kPiece = 8192;
  constexpr int32_t kLeast = 2 * kPiece;
  FileHandle h1 = 0, h2 = 0;
  int32_t off = 0, size1 = 0, bs1 = 0, size2 = 0, bs2 = 0;
  if (!name1 || !name2 || !openblockhandle(name1, &h1, &off, &size1, &bs1)) return 0;
  bool same = std::strcmp(name1, name2) == 0;
  if (same) {
    h2 = h1;
    bs2 = bs1;
  } else if (!openblockhandle(name2, &h2, &off, &size2, &bs2)) {
    closeblockhandle(h1);
    return 0;
  }
  auto closeboth = [&] {
    closeblockhandle(h1);
    if (!same) closeblockhandle(h2);
  };
  if (size1 < kLeast) {
    debugprintf(&fileloglevel, 1,
                "setstreamspeed - %s FILE IS TOO SMALL TO ESTIMATE DATA STREAM SPEED\nSize is %d. Require %d.\n",
                name1, size1, kLeast);
    closeboth();
    return 0;
  }
  int32_t t = std::min((size1 - kPiece) / kPiece * kPiece, 262144);
  void* block = allocmem("STREAM", kPiece, 0);
  if (!block) {
    closeboth();
    return 0;
  }
  int32_t blocks1 = std::max(kPiece / std::max(bs1, 1), 1);
  int32_t blocks2 = std::max(kPiece / std::max(bs2, 1), 1);
  readtimed(h1, block, blocks1, false);
  tickselapsed();
  for (int32_t done = 0; done < t; done += kPiece) readtimed(h1, block, blocks1, true);
  int32_t e = tickselapsed();
  readtimed(h2, block, blocks2, true);
  int32_t f = tickselapsed();
  closeboth();
  freemem(block);
  int64_t m = std::max<int64_t>(static_cast<int64_t>(e) * 655360 / t, 1);
  int32_t rate = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(e) * 655360 / (t + t / 4), 218));
  streamslowdrive = 0;
  if (rate < 163) {
    rate = 1;
    streamslowdrive = 1;
  }
  streamrate = rate;
  streamseek = 10 * f;
  return static_cast<int32_t>(65536000 / m);
}

void defaultstreamrate() {
  streamrate = 218;
  streamseek = 300;
  streamslowdrive = 0;
}
