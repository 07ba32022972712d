/*
 * Runs file reads on one worker thread while the caller goes on. A request takes a free record,
 * enters the pending queue and wakes the worker, which serves the oldest one and passes a finished
 * load or chunk read to the callbacks or the polled queue. asynctask reports from the first;
 * asyncstatus, asyncresult and asynccancel look up the second by id. State and records share one
 * memory block reached through gasync, so requests are refused before initasync has set it up, and
 * restoreasync ends the worker before freeing it. The pending queue's lock also guards the pointer
 * to the request in service.
 */
#include "lib/sys/async.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "lib/sys/fileutil.h"
#include "lib/sys/queue.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

void (*asyncdiskbusyhook)(int32_t ms) = nullptr;
void (*asyncdiskwaithook)() = nullptr;

namespace {

// Threads may hold raw pointers into these blocks, so they must stay put.
constexpr uint32_t kFixedOnly = ~(MB_MOVEABLE | MB_PURGEABLE);

struct AsyncState {
  // Also shows whether the worker is up: set once it is ready and cleared as it leaves, which
  // initasync and restoreasync wait for.
  std::atomic<EventHandle> wake{nullptr};
  EventHandle wakehandle = nullptr;  // freed after the worker has ended
  std::atomic<int32_t> stop{0};
  std::atomic<FileHandle> chunkfile{0};
  std::atomic<int32_t> chunkbase{0};
  std::atomic<int32_t> chunksize{0};
  // The block this state itself lies in. No load can be given it while the reader lives, so its
  // address in a request's block field marks a load into the caller's buffer.
  MemBlock* ownbuffer = nullptr;
  // Set and cleared under the pending queue's lock, so that a cancel sees
  // a request either pending or in service, never in between.
  std::atomic<AsyncRequest*> current{nullptr};
  // A record goes from freeq to pending, through the worker to polled or callbacks, and back to
  // freeq. Pending and callbacks are filled at the head and emptied at the tail, so the oldest
  // goes first.
  Queue freeq{};
  Queue polled{};
  Queue callbacks{};
  Queue pending{};
  ThreadRec thread{};
  int32_t count = 0;
  AsyncRequest* requests = nullptr;
};

AsyncState* gasync = nullptr;
int32_t ggeneration = 0;          // one per initasync
std::atomic<int32_t> gnextid{0};  // never reset
constexpr uint32_t kForever = 0xFFFFFFFFu;

// The field is a plain integer, yet the worker may test it while another thread marks the request
// failed, so both sides use an atomic reference.
int32_t loadkind(AsyncRequest* r) { return std::atomic_ref<int32_t>(r->kind).load(); }
void setkind(AsyncRequest* r, int32_t k) { std::atomic_ref<int32_t>(r->kind).store(k); }

int matchid(void* node, intptr_t id) { return static_cast<AsyncRequest*>(node)->id == id; }

// True only for a block that servefile allocated; chunk reads have a null block and loads into the
// caller's buffer carry the marker. Freeing by the block pointer alone would free the reader's own
// memory.
bool ownsblock(AsyncState* s, AsyncRequest* r) { return r->block && r->block != s->ownbuffer; }

// Runs on the worker while the request is in service, so a hook must not call asyncabort or cancel
// that request: it would wait for the thread it runs on. A read of 45000 bytes announces 45000 /
// 450 + 400 = 500 ms.
void diskwait(int32_t ms) {
  if (asyncdiskbusyhook) asyncdiskbusyhook(ms);
  if (asyncdiskwaithook) asyncdiskwaithook();
}

void wakeworker(AsyncState* s) {
  if (EventHandle e = s->wake.load()) signalevent(nullptr, e);
}

// The atomic counter wraps from 2147483647 to -2147483648, so ids can be negative. Counting on
// from -1 gives 0, which is skipped, and the next id is 1.
int32_t newid() {
  int32_t id;
  do id = ++gnextid; while (id == 0);  // 0 means refused
  return id;
}

// The name is still attached when a pending request is cancelled or an open has been served;
// servefile frees it earlier and clears the pointer.
void recycle(AsyncState* s, AsyncRequest* r) {
  if (r->name) freemem(r->name);
  r->name = nullptr;
  pushqueuehead(&s->freeq, r);
}

int32_t makerequest(int32_t kind, const char* name, void* data, int32_t offset, int32_t size, uint32_t memflags,
                    MemBlock* block, int32_t capacity, AsyncCallback cb) {
  AsyncState* s = gasync;
  if (!s) return 0;
  char* copy = nullptr;
  if (name) {
    size_t n = std::strlen(name);
    // A name of exactly kFileMaxPath characters still fits, with its zero, in the local array that
    // servefile copies it to.
    if (n > static_cast<size_t>(kFileMaxPath)) return 0;
    copy = static_cast<char*>(allocmem("asyncfile", static_cast<int32_t>(n + 1), defmemflags & kFixedOnly));
    if (!copy) return 0;
    std::memcpy(copy, name, n + 1);
  }
  auto* r = static_cast<AsyncRequest*>(popqueuehead(&s->freeq));
  if (!r) {
    freemem(copy);
    return 0;
  }
  r->id = newid();
  r->data = static_cast<char*>(data);
  r->offset = offset;
  r->size = size;
  r->memflags = memflags;
  r->block = block;
  r->name = copy;
  r->kind = kind;
  r->callback = cb;
  r->capacity = capacity;
  // Read before the push: once queued, the record may be served, recycled and reused under another
  // id before this function returns.
  int32_t id = r->id;
  pushqueuehead(&s->pending, r);
  wakeworker(s);
  return id;
}

// Marks the request in service failed when pick accepts it, then waits
// until the worker has moved on from it.
template <class Pick>
void abortcurrent(AsyncState* s, Pick pick) {
  // The worker changes current only under this lock, so the request that pick accepts is still the
  // one in service when it is marked.
  lockqueue(&s->pending);
  AsyncRequest* r = s->current.load();
  bool hit = r && pick(r);
  if (hit) setkind(r, ASYNC_FAILED);
  // Must be released before the wait below: the worker needs this lock to clear current, and
  // holding it would block both threads.
  unlockqueue(&s->pending);
  if (!hit) return;
  wakeworker(s);
  while (s->current.load() == r) sleepms(1);
}

// ---- Serving ----------------------------------------------------------------

void servefile(AsyncState* s, AsyncRequest* r) {
  char name[kFileMaxPath + 1];
  std::strcpy(name, r->name ? r->name : "");
  freemem(r->name);
  r->name = nullptr;
  FileHandle fh = 0;
  int32_t base = 0, size = 0;
  if (!openhandle(name, &fh, &base, &size)) {
    if (r->block != s->ownbuffer) r->data = nullptr;
    setkind(r, ASYNC_FAILED);
    return;
  }
  r->size = size;
  if (r->block == s->ownbuffer) {
    // Never past the caller's buffer, whatever the file says.
    if (size > r->capacity || !r->data) setkind(r, ASYNC_FAILED);
  } else {
    // Fixed while the worker writes into it; the caller's flags come back
    // once it is whole.
    MemBlock* b = allocblock(name, size, r->memflags & kFixedOnly);
    if (b) {
      r->block = b;
      r->data = static_cast<char*>(getblockadr(b));
    } else {
      setkind(r, ASYNC_FAILED);
    }
  }
  if (loadkind(r) != ASYNC_FAILED) {
    diskwait(size / 450 + 400);
    // Tested again because an abort may arrive during the wait. While a request is served its kind
    // only ever changes to ASYNC_FAILED, so a success further on cannot undo an abort.
    if (loadkind(r) != ASYNC_FAILED) {
      // The lock keeps seek and read together, so that no other holder of it moves the file
      // position in between.
      lockwinfile(fh);
      int32_t got = seekwinfile(fh, base) ? readwinfile(fh, r->data, size) : 0;
      unlockwinfile(fh);
      // An empty file fails too: got and size are both 0, but got must be above 0.
      if (got <= 0 || got != size) setkind(r, ASYNC_FAILED);  // part of a file is no file
    }
  }
  closefile(fh);
  if (ownsblock(s, r)) {
    if (loadkind(r) == ASYNC_FAILED) {
      freeblock(r->block);
      r->block = nullptr;
      r->data = nullptr;
    } else {
      // Only after the read, since a block that moved or was purged during it would pull the
      // memory from under the worker.
      if (r->memflags & MB_MOVEABLE) unlockblock(r->block);
      if (r->memflags & MB_PURGEABLE) setpurgeable(r->block, static_cast<int32_t>(r->memflags & MB_PRIORITYMASK));
    }
  }
}

void closechunkfile(AsyncState* s) {
  // The exchange hands the handle to one caller only, so a second call finds 0 and closes nothing.
  FileHandle fh = s->chunkfile.exchange(0);
  if (fh) closefile(fh);
  s->chunkbase = 0;
  s->chunksize = 0;
}

void serveopen(AsyncState* s, AsyncRequest* r) {
  // The old file is closed even if the new one cannot be opened; chunk reads then fail until
  // another open succeeds.
  closechunkfile(s);
  if (r->name) {
    diskwait(400);
    FileHandle fh = 0;
    int32_t base = 0, size = 0;
    if (openhandle0(r->name, &fh, &base, &size)) {
      s->chunkbase = base;
      s->chunksize = size;
      s->chunkfile = fh;
    }
  }
}

void servechunk(AsyncState* s, AsyncRequest* r) {
  FileHandle fh = s->chunkfile.load();
  if (!fh || !r->data || r->size <= 0) {
    setkind(r, ASYNC_FAILED);
    return;
  }
  diskwait(r->size / 450 + 400);
  if (loadkind(r) == ASYNC_FAILED) return;
  lockwinfile(fh);
  // The offset is already absolute. The position is read back after the seek, and a mismatch
  // counts as 0 bytes read, which fails the request because size is above 0 here.
  int32_t got = seekwinfile(fh, r->offset) && tellwinfile(fh) == r->offset ? readwinfile(fh, r->data, r->size) : 0;
  unlockwinfile(fh);
  if (got != r->size) setkind(r, ASYNC_FAILED);
}

}  // namespace

// ---- Life -------------------------------------------------------------------

int initasync(int32_t n, int32_t, uint32_t memflags) {
  if (gasync) restoreasync();
  n = std::clamp(n, 0, 1 << 20);
  int32_t count = 2 * n;
  // Rounded up to a multiple of 16 so that the records behind the state are aligned: a size of 200
  // would give 208.
  size_t head = (sizeof(AsyncState) + 15) & ~size_t(15);
  size_t bytes = head + static_cast<size_t>(count) * sizeof(AsyncRequest);
  auto* mem = static_cast<char*>(allocmem("asyncreader", static_cast<int32_t>(bytes), memflags & kFixedOnly));
  if (!mem) return 0;
  std::memset(mem, 0, bytes);
  auto* s = new (mem) AsyncState;
  s->ownbuffer = getmemblock(mem);
  s->count = count;
  s->requests = reinterpret_cast<AsyncRequest*>(mem + head);
  initqueue(&s->freeq, nullptr, 0);
  initqueue(&s->polled, nullptr, 0);
  initqueue(&s->callbacks, nullptr, 0);
  initqueue(&s->pending, nullptr, 0);
  // Pushed from last to first, so record 0 ends up at the head and is handed out first.
  for (int32_t i = count; i-- > 0;) pushqueuehead(&s->freeq, &s->requests[i]);
  // Set before the thread starts, because asyncthreadfunc picks up its state from here.
  gasync = s;
  ggeneration++;
  addsystemtask(asynctask, 4, 3);
  if (!startthread(asyncthreadfunc, 0, 2, 0, &s->thread)) {
    removesystemtask(asynctask);
    gasync = nullptr;
    freequeue(&s->freeq);
    freequeue(&s->polled);
    freequeue(&s->callbacks);
    freequeue(&s->pending);
    s->~AsyncState();
    freemem(mem);
    return 0;
  }
  while (!s->wake.load()) sleepms(1);
  return 1;
}

void restoreasync() {
  AsyncState* s = gasync;
  if (!s) return;
  // Set before the worker is woken, or it could find nothing pending and go back to sleep without
  // seeing the stop.
  s->stop = 1;
  abortcurrent(s, [](AsyncRequest*) { return true; });
  wakeworker(s);
  while (s->wake.load()) sleepms(1);
  jointhread(&s->thread, kForever);
  freeevent(s->wakehandle);
  s->wakehandle = nullptr;
  removesystemtask(asynctask);
  // With the worker ended, the remaining records are dropped without running their callbacks, and
  // loaded blocks that nobody took are freed.
  for (Queue* q : {&s->pending, &s->polled, &s->callbacks}) {
    while (auto* r = static_cast<AsyncRequest*>(popqueuetail(q))) {
      if (ownsblock(s, r)) freeblock(r->block);
      r->block = nullptr;
      recycle(s, r);
    }
  }
  freequeue(&s->freeq);
  freequeue(&s->polled);
  freequeue(&s->callbacks);
  freequeue(&s->pending);
  closechunkfile(s);
  gasync = nullptr;
  s->~AsyncState();
  freemem(s);
}

// ---- Requests ---------------------------------------------------------------

int32_t asyncloadfile(const char* name, uint32_t memflags, AsyncCallback callback) {
  // makerequest accepts a null name, as chunk reads have none, so a load has to refuse it here.
  if (!name) return 0;
  return makerequest(ASYNC_LOADFILE, name, nullptr, 0, 0, memflags, nullptr, 0, callback);
}
int32_t asyncloadfilepolled(const char* name, uint32_t memflags) { return asyncloadfile(name, memflags, nullptr); }

int32_t asyncloadfileadr(const char* name, void* buffer, int32_t buffersize, AsyncCallback callback) {
  // gasync is tested here as well because its ownbuffer is read before makerequest can make its
  // own test.
  if (!name || !buffer || buffersize < 0 || !gasync) return 0;
  return makerequest(ASYNC_LOADFILE, name, buffer, 0, 0, 0, gasync->ownbuffer, buffersize, callback);
}
int32_t asyncloadfileadrpolled(const char* name, void* buffer, int32_t buffersize) {
  return asyncloadfileadr(name, buffer, buffersize, nullptr);
}

int32_t asyncopenfile(const char* name) {
  // Queued like the reads, so chunk reads queued earlier are still served from the old file. A
  // null name only closes.
  return makerequest(ASYNC_OPENFILE, name, nullptr, 0, 0, 0, nullptr, 0, nullptr);
}

int32_t asyncreadchunka(int32_t offset, void* buffer, int32_t size, AsyncCallback callback) {
  if (!gasync) return 0;
  return makerequest(ASYNC_READCHUNK, nullptr, buffer, offset + gasync->chunkbase.load(), size, 0, nullptr, 0,
                     callback);
}
int32_t asyncreadchunk(int32_t offset, void* buffer, int32_t size) {
  return asyncreadchunka(offset, buffer, size, nullptr);
}
int32_t asyncreadfirst(void* buffer, int32_t size, AsyncCallback callback) {
  return asyncreadchunka(0, buffer, size, callback);
}
int32_t asyncreadfirstpolled(void* buffer, int32_t size) { return asyncreadchunka(0, buffer, size, nullptr); }

int32_t asyncloadchunk() { return 0; }

// ---- Finished requests --------------------------------------------------------

void asynccancel(int32_t id) {
  AsyncState* s = gasync;
  if (!s || id == 0) return;
  lockqueue(&s->pending);
  auto* r = static_cast<AsyncRequest*>(takequeuematch(&s->pending, matchid, id));
  unlockqueue(&s->pending);
  if (r) {
    recycle(s, r);
    return;
  }
  // Only the request with this id: an unknown or finished id leaves the
  // one in service alone.
  abortcurrent(s, [id](AsyncRequest* c) { return c->id == id; });
  // The worker queues a finished record before it clears current, so after the wait above an
  // aborted read is already in one of these two queues.
  r = static_cast<AsyncRequest*>(takequeuematch(&s->polled, matchid, id));
  if (!r) r = static_cast<AsyncRequest*>(takequeuematch(&s->callbacks, matchid, id));
  if (!r) return;
  if (ownsblock(s, r)) freeblock(r->block);
  r->block = nullptr;
  r->data = nullptr;
  recycle(s, r);
}

// A request still pending, in service or waiting for its callback gives 0, just like an unknown
// id. A result without a new block is reported once: the next call gives 0.
int asyncstatus(int32_t id) {
  AsyncState* s = gasync;
  if (!s || id == 0) return 0;
  lockqueue(&s->polled);
  auto* r = static_cast<AsyncRequest*>(findqueuematch(&s->polled, matchid, id));
  int result = 0;
  if (r) {
    result = loadkind(r) == ASYNC_FAILED ? -1 : 1;
    // A block nobody has taken yet would be lost with the record.
    if (!ownsblock(s, r)) {
      removequeuenode(&s->polled, r);
      recycle(s, r);
    }
  }
  unlockqueue(&s->polled);
  return result;
}

// Null is also returned for a request not yet finished, which is left where it is. A block that is
// returned belongs to the caller from then on.
MemBlock* asyncresult(int32_t id) {
  AsyncState* s = gasync;
  if (!s || id == 0) return nullptr;
  auto* r = static_cast<AsyncRequest*>(takequeuematch(&s->polled, matchid, id));
  if (!r) return nullptr;
  MemBlock* b = loadkind(r) != ASYNC_FAILED && ownsblock(s, r) ? r->block : nullptr;
  r->block = nullptr;
  recycle(s, r);
  return b;
}

void asyncabort() {
  if (AsyncState* s = gasync) abortcurrent(s, [](AsyncRequest*) { return true; });
}

int asynctask(int32_t, int32_t) {
  AsyncState* s = gasync;
  if (!s) return 0;
  // A callback may restart the reader and the new state may get the same address, so the pointer
  // alone would not show the change.
  int32_t generation = ggeneration;
  while (auto* r = static_cast<AsyncRequest*>(popqueuetail(&s->callbacks))) {
    // Decided before the call: the callback may take the block with asyncresult, which recycles
    // the record, so a kept record is not touched afterwards.
    bool keep = ownsblock(s, r);
    if (keep) pushqueuehead(&s->polled, r);  // the caller takes the block later
    if (r->callback) r->callback(r->id, r);
    if (gasync != s || ggeneration != generation) return 0;  // the callback shut the reader down
    // Recycled only after the call, so that a request made inside the
    // callback cannot take over the record being reported.
    if (!keep) recycle(s, r);
  }
  return 0;
}

// ---- The worker ---------------------------------------------------------------

void asyncthreadfunc() {
  AsyncState* s = gasync;
  EventHandle wake = allocevent();
  s->current = nullptr;
  s->stop = 0;
  s->wakehandle = wake;
  // Stored last, since initasync returns as soon as it sees the handle and a restoreasync may then
  // set stop, which must not be cleared again.
  s->wake = wake;
  while (!s->stop.load()) {
    lockqueue(&s->pending);
    auto* r = static_cast<AsyncRequest*>(popqueuetail(&s->pending));
    s->current = r;
    unlockqueue(&s->pending);
    if (!r) {
      waitevent(wake);
      continue;
    }
    // Read once before serving, because a failure overwrites it and the choice between reporting
    // and recycling below still needs the original kind.
    int32_t kind = loadkind(r);
    bool report = kind == ASYNC_LOADFILE || kind == ASYNC_READCHUNK;
    switch (kind) {
      case ASYNC_LOADFILE: servefile(s, r); break;
      case ASYNC_READCHUNK: servechunk(s, r); break;
      case ASYNC_OPENFILE: serveopen(s, r); break;
      case ASYNC_CLOSEFILE: closechunkfile(s); break;
      default: break;
    }
    // Done before current is cleared, so that a cancel waiting in abortcurrent finds the record
    // queued. After the push another thread may take it, so r is not used again.
    if (report)
      pushqueuehead(r->callback ? &s->callbacks : &s->polled, r);
    else
      recycle(s, r);
    lockqueue(&s->pending);
    s->current = nullptr;
    unlockqueue(&s->pending);
  }
  closechunkfile(s);
  s->current = nullptr;
  // Callers may still be signalling it; restoreasync frees it once this
  // thread has ended.
  s->wake = nullptr;
}
