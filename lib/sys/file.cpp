/*
 * Keeps a table of open files and serves reads, writes, seeks and size changes on them, with
 * helpers that resolve paths and drives. A handle is the complement of its table slot, so valid
 * handles are negative and 0 means none. openwinfile claims a record under the table lock; most
 * later calls look the record up, take its drive's lock and check again that it is open. A file is
 * reached through a mapped view, through the OS handle or, for one file at a time, through a
 * memory mirror that mirrorthread and the readers fill together. closewinfile stops that thread
 * before the mirror's memory goes.
 */
#include "lib/sys/file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <system_error>

#include "lib/sys/debug.h"
#include "lib/sys/mem.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/files.h"
#include "platform/kernel.h"

namespace {

constexpr int32_t kDefaultHandles = 64;
constexpr int kDrives = 32;
constexpr int32_t kDefaultSector = 2048;
// Small block sizes still transfer at least this much per OS call.
constexpr int32_t kMinChunk = 4096;
const char* const kSourceFile = "game\\common\\xunfile";

// The one memory-mirrored file. The bitmap has one bit per block (bit b of
// 32-bit word b / 32, kept as bytes so it needs no alignment).
struct Mirror {
  // 0 while no file is mirrored; openwinfile then lets the next file that asks take the place.
  std::atomic<FileHandle> handle{0};
  char* data = nullptr;
  // Points into the block that data owns, so it is not freed by itself.
  uint8_t* bitmap = nullptr;
  int32_t blocks = 0;
  // Blocks still missing. closewinfile sets it to 0 to end the filler's loop.
  std::atomic<int32_t> toload{0};
  // The filler works only while this is nonzero; reads load what they need either way.
  std::atomic<int32_t> allow{0};
  ThreadRec thread{};
  // Set before the thread starts and cleared as its last act; closewinfile waits for that before
  // it frees the mirror.
  std::atomic<bool> running{false};
  std::atomic<EventHandle> wake{nullptr};
};

struct FileGlobals {
  std::atomic<FileRecord*> table{nullptr};
  int32_t count = 0;
  // Created when a drive is first used and freed by closewinfiles.
  Mutex drivelocks[kDrives] = {};
  Mirror mirror;
};
FileGlobals g;

// Created once and kept for the life of the program, so that a second
// initwinfiles never leaves the table unguarded.
Mutex tablelock() {
  static Mutex m = allocmutex();
  return m;
}

// Comes back when the report is cancelled, so each caller needs a failure path after it.
void fatal(int line, const char* text) {
  abortfile = kSourceFile;
  abortline = line;
  abortmessage("%s", text);
}

void report(const char* call) {
  debugprintf(&fileloglevel, 1, "[FILE] %s failed (%d)\n", call, plat::last_error() & 0xFFFF);
}

// Another thread's open scans the table for a free record (-1) under the
// table lock while an owner moves its record between 0, its OS handle and
// back: those moves are atomic, and a record is freed under the table lock,
// so its last use comes before the next open takes it.
void setoshandle(FileRecord* r, int32_t v) { std::atomic_ref<int32_t>(r->oshandle).store(v); }
void freerecord(FileRecord* r) {
  Mutex tl = tablelock();
  lockmutex(tl);
  setoshandle(r, -1);
  unlockmutex(tl);
}

// The record of an open handle, null for anything else.
FileRecord* lookup(FileHandle h) {
  if (h >= 0) return nullptr;
  FileRecord* t = g.table.load(std::memory_order_acquire);
  if (!t) return nullptr;
  // Handle -1 is slot 0 and -6 is slot 5.
  int32_t slot = ~h;
  if (slot >= g.count) return nullptr;
  FileRecord* r = &t[slot];
  // Besides free records (-1) this refuses records being opened or closed (0).
  return r->oshandle > 0 ? r : nullptr;
}

// Holds the drive lock of a record; open() tells whether the handle is
// still open once the lock is held (another thread may have closed it).
class DriveLock {
 public:
  // The mutex exists by now, because openwinfile creates it before the record gets its OS handle.
  explicit DriveLock(FileRecord* r) : r_(r), m_(g.drivelocks[r->drive]) { lockmutex(m_); }
  ~DriveLock() { unlockmutex(m_); }
  bool open() const { return r_->oshandle > 0; }
  Mutex mutex() const { return m_; }

 private:
  FileRecord* r_;
  Mutex m_;
};

// Long transfers keep the main thread's timer-driven tasks alive.
void chunkdone() {
  if (isthread(nullptr)) runsystemtasks(0);
}

// Block 10 is bit 2 of byte 1.
bool bitset(int32_t b) { return g.mirror.bitmap[b >> 3] & (1u << (b & 7)); }

// Marks blocks first..first+count-1 loaded and counts the newly loaded ones.
void markblocks(int32_t first, int32_t count) {
  for (int32_t b = first; b < first + count && b < g.mirror.blocks; b++) {
    // Skipping blocks already marked keeps toload exact when a fill overlaps blocks loaded before.
    if (bitset(b)) continue;
    g.mirror.bitmap[b >> 3] |= static_cast<uint8_t>(1u << (b & 7));
    g.mirror.toload--;
  }
}

// Callers compare the word only with 0 and all ones, so the byte order does not matter.
uint32_t bitmapword(int32_t b) {
  uint32_t w;
  std::memcpy(&w, g.mirror.bitmap + (b / 32) * 4, 4);
  return w;
}

// Reads count blocks from block first into the mirror (drive lock held);
// the bytes read, -1 on failure. Only whole blocks, or the file's last
// block, are marked.
int32_t fillblocks(FileRecord* r, int32_t first, int32_t count) {
  int64_t at = static_cast<int64_t>(first) * r->blocksize;
  // The last block is cut at the end of the file: with blocks of 2048 and a size of 5000, block 2
  // starts at 4096 and wants 904 bytes.
  int64_t want64 = std::min<int64_t>(static_cast<int64_t>(count) * r->blocksize, r->size - at);
  if (want64 <= 0) return 0;
  int32_t want = static_cast<int32_t>(want64);
  int32_t got;
  for (;;) {
    // The seek below takes the OS pointer away from the record's position, so the flag is set
    // first and holds even if the seek or the read fails.
    r->moved = 1;
    if (plat::file_seek(r->oshandle, at) < 0) {
      report("SetFilePointer");
      return -1;
    }
    got = plat::file_read(r->oshandle, g.mirror.data + at, want);
    if (got >= 0) break;
    if (plat::last_error() != plat::kErrIoPending) {
      report("ReadFile");
      return -1;
    }
    sleepms(1);
  }
  // The 904 bytes of that last block divide to 0 whole blocks; reaching the end of the file makes
  // it count as one.
  int32_t whole = got / r->blocksize;
  if (at + got == r->size && got % r->blocksize) whole++;
  markblocks(first, whole);
  return got;
}

// A read of the active mirror (drive lock held, n already clamped).
int32_t readmirror(FileRecord* r, char* buffer, int32_t n) {
  int32_t bs = r->blocksize;
  // Blocks are copied from their start, so the position must lie on a block boundary; seekwinfile
  // rounds down to one.
  if (r->position % bs) {
    fatal(579, "readwinfile - NONALIGNED READ ON BLOCK ORIENTED FILE\n");
    return 0;
  }
  if (!g.mirror.data) {
    fatal(567, "readwinfile - MIRROR DATA MISSING FOR MIRRORED FILE\n");
    return 0;
  }
  int32_t total = 0;
  while (n > 0) {
    int32_t b = r->position / bs;
    int32_t c = std::min(n, bs);
    // A block the filler has not reached is loaded here, so reading works without the filler too.
    if (!bitset(b)) {
      int32_t got = fillblocks(r, b, 1);
      if (got < 0) return 0;
      if (!bitset(b)) break;  // the file ended early: nothing good to copy
    }
    std::memcpy(buffer, g.mirror.data + r->position, static_cast<size_t>(c));
    r->position += c;
    buffer += c;
    total += c;
    n -= c;
    chunkdone();
  }
  return total;
}

void wakefiller() {
  // The event is null before the filler has set it up and after it has finished.
  if (EventHandle e = g.mirror.wake.load()) signalevent(nullptr, e);
}

}  // namespace

int initwinfiles(int32_t n) {
  Mutex tl = tablelock();
  // closewinfiles takes this lock again, and openwinfile calls in with it held, so the mutex must
  // let its owner enter more than once.
  lockmutex(tl);
  if (g.table.load()) closewinfiles();
  if (n <= 0) n = kDefaultHandles;
  int64_t bytes = static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(FileRecord));
  auto* t = bytes <= INT32_MAX ? static_cast<FileRecord*>(allocmem("filehandles", static_cast<int32_t>(bytes), MB_VMM))
                               : nullptr;
  if (!t) {
    unlockmutex(tl);
    return 0;
  }
  // Bytes of 0xFF make each oshandle -1, the mark of a free record.
  std::memset(static_cast<void*>(t), 0xFF, static_cast<size_t>(bytes));
  g.count = n;
  for (Mutex& m : g.drivelocks) m = nullptr;
  // Published after the count, with release order, so that a lookup that sees the table also sees
  // its size.
  g.table.store(t, std::memory_order_release);
  unlockmutex(tl);
  return 1;
}

int initfiles() { return initwinfiles(0); }

int closewinfiles() {
  // The open files close first, outside the table lock: a close takes its
  // drive lock and then the table lock, never the other way round.
  if (FileRecord* t = g.table.load())
    for (int32_t i = 0; i < g.count; i++)
      if (std::atomic_ref<int32_t>(t[i].oshandle).load() > 0) closewinfile(~i);
  Mutex tl = tablelock();
  lockmutex(tl);
  if (FileRecord* t = g.table.load()) {
    // Taken out of sight before the memory is freed, so that a later lookup finds no table.
    g.table.store(nullptr);
    g.count = 0;
    freemem(t);
  }
  for (Mutex& m : g.drivelocks) {
    freemutex(m);
    m = nullptr;
  }
  unlockmutex(tl);
  return 1;
}

int openwinfile(const char* path, FileMode mode, int32_t blocksize, FileHandle* out) {
  if (out) *out = 0;
  if (!out || !path) return 0;
  Mutex tl = tablelock();
  lockmutex(tl);
  // The first open creates the table with the default number of records.
  if (!g.table.load() && !initwinfiles(0)) {
    unlockmutex(tl);
    return 0;
  }
  if (std::strlen(path) > static_cast<size_t>(kFileMaxPath)) {
    unlockmutex(tl);
    return 0;
  }
  FileRecord* t = g.table.load();
  int32_t slot = 0;
  while (slot < g.count && std::atomic_ref<int32_t>(t[slot].oshandle).load() != -1) slot++;
  if (slot == g.count) {
    unlockmutex(tl);
    return 0;
  }
  FileRecord* r = &t[slot];
  // 0 claims the record: another open no longer finds it free, and lookup does not accept it yet.
  // The slow work below can then run without the table lock.
  r->oshandle = 0;
  unlockmutex(tl);

  uint32_t access = 0, share = 0, flags = 0;
  if (mode & (FM_READ | FM_MAPPED)) access |= plat::kFileRead;
  if (mode & FM_WRITE) access |= plat::kFileWrite;
  if (mode & FM_SHAREREAD) share |= plat::kShareRead;
  if (mode & FM_SHAREWRITE) share |= plat::kShareWrite;
  // Read access wants an existing file whatever else the mode says.
  plat::FileDisposition disp = plat::FileDisposition::open_existing;
  if (!(mode & FM_READ)) {
    if (mode & FM_CREATE)
      disp = (mode & FM_TRUNCATE) ? plat::FileDisposition::create_always : plat::FileDisposition::create_new;
    else if (mode & FM_TRUNCATE)
      disp = plat::FileDisposition::truncate_existing;
  }
  if (mode & FM_SEQUENTIAL) flags |= plat::kFileSequential;
  // Only the file about to become the mirror is opened unbuffered. If a mirror exists already,
  // this file loses FM_MIRRORED below and is read in the ordinary way.
  if ((mode & FM_MIRRORED) && !g.mirror.handle.load()) flags |= plat::kFileNoBuffering;
  if ((mode & FM_WRITETHROUGH) && (mode & FM_WRITE) && !(mode & FM_READ)) flags |= plat::kFileWriteThrough;

  r->mode = mode;
  char root[kFileMaxPath + 1];
  int letter = getdriveletter(path, root);
  int drive = letter - 'A';
  if (drive < 0 || drive >= kDrives) drive = kDrives - 1;  // no drive found: a lock of its own
  r->drive = static_cast<int16_t>(drive);
  lockmutex(tl);
  if (!g.drivelocks[drive]) g.drivelocks[drive] = allocmutex();
  unlockmutex(tl);
  // Held until the function returns, so other calls on this drive wait while the record is filled
  // in.
  DriveLock lock(r);

  int32_t sector = plat::sector_size(root);
  if (sector <= 0) sector = kDefaultSector;

  int32_t fh = plat::file_open(path, access, share, disp, flags);
  int64_t size = fh > 0 ? plat::file_size(fh) : -1;
  // Positions and sizes are 32-bit, so a larger file is refused here.
  if (fh > 0 && (size < 0 || size > INT32_MAX)) {
    plat::file_close(fh);
    plat::set_last_error(static_cast<int>(std::errc::file_too_large));
    fh = -1;
  }
  if (fh <= 0) {
    report("CreateFile");
    freerecord(r);
    return 0;
  }
  // From here lookup accepts the handle, but calls that take the drive lock wait until the fields
  // below are set.
  setoshandle(r, fh);

  // Unless the exact size is asked for, it is rounded up to whole sectors: 3000 with sectors of
  // 2048 becomes 4096, and 0 becomes one sector.
  if (mode & FM_EXACTBLOCK) r->blocksize = std::max(blocksize, 0);
  else if (blocksize <= sector) r->blocksize = sector;
  else r->blocksize = static_cast<int32_t>((static_cast<int64_t>(blocksize) + sector - 1) / sector * sector);

  r->mapping = 0;
  r->view = nullptr;
  r->position = 0;
  r->moved = 0;
  r->size = static_cast<int32_t>(size);

  bool abandon = false;
  if (mode & FM_MAPPED) {
    if (mode & FM_MIRRORED) {
      fatal(426, "openwinfile - CANNOT MIRROR MAPPED FILES\n");
      abandon = true;
    } else {
      bool rd = access & plat::kFileRead, wr = access & plat::kFileWrite;
      plat::MapAccess ma = rd && wr ? plat::MapAccess::read_write
                           : rd     ? plat::MapAccess::read_only
                           : wr     ? plat::MapAccess::copy_on_write
                                    : plat::MapAccess::none;
      void* v = plat::file_map(fh, static_cast<size_t>(r->size), ma);
      if (v) {
        r->mapping = static_cast<int32_t>(ma);
        r->view = static_cast<char*>(v);
      } else {
        // Without a view the file stays open and is read and written through its OS handle.
        r->mode &= ~(FM_MAPPED | FM_MIRRORED);
      }
    }
  } else if ((mode & FM_MIRRORED) && !g.mirror.handle.load()) {
    if (mode & FM_WRITE) {
      fatal(452, "openwinfile - CANNOT MEMORY MIRROR FILES FOR WRITE\n");
      abandon = true;
    } else if (r->blocksize == 0) {
      fatal(455, "openwinfile - MUST SPECIFY BLOCK SIZE FOR MEMORY MIRRORED FILES\n");
      abandon = true;
    } else {
      // One allocation holds the data and the bitmap behind it. A size of 100000 with blocks of
      // 2048 makes 49 blocks and a 4096-byte bitmap, good for 32768 blocks; the bitmap starts at
      // offset 100352.
      int64_t bs = r->blocksize;
      int64_t blocks = (r->size + bs - 1) / bs;
      int64_t bitmapbytes = (blocks + 32767) / 32768 * 4096;
      int64_t dataarea = ((blocks + 31) * bs) & ~int64_t(31);
      int64_t total = bitmapbytes + dataarea;
      char* m = total <= INT32_MAX ? static_cast<char*>(allocmem("mirror", static_cast<int32_t>(total), MB_VMM))
                                   : nullptr;
      if (m) {
        g.mirror.data = m;
        g.mirror.bitmap = reinterpret_cast<uint8_t*>(m + blocks * bs);
        std::memset(g.mirror.bitmap, 0, static_cast<size_t>(bitmapbytes));
        g.mirror.blocks = static_cast<int32_t>(blocks);
        g.mirror.toload = static_cast<int32_t>(blocks);
        g.mirror.allow = 0;
        // Handle and running are set before the thread starts: mirrorthread finds its record
        // through the handle, and a close must not miss a thread that is just starting.
        g.mirror.handle = ~slot;
        g.mirror.running = true;
        if (!startthread(mirrorthread, 0, 1, 0, &g.mirror.thread)) {
          g.mirror.running = false;  // blocks then load as they are read
          g.mirror.thread = ThreadRec{};
        }
      } else {
        // Without memory for the mirror the file is read like any other.
        r->mode &= ~FM_MIRRORED;
      }
    }
  } else {
    r->mode &= ~(FM_MAPPED | FM_MIRRORED);
  }
  if (abandon) {  // the report was cancelled: the open fails
    plat::file_close(fh);
    freerecord(r);
    return 0;
  }
  *out = ~slot;
  return 1;
}

int32_t readwinfile(FileHandle h, void* buffer, int32_t n) {
  FileRecord* r = lookup(h);
  if (!r) return 0;
  DriveLock lock(r);
  if (!lock.open() || !buffer) return 0;
  // A position within 0..size keeps the subtraction below from going negative. At 4096 of 5000
  // bytes a request for 2048 is cut to 904.
  r->position = std::clamp(r->position, 0, r->size);
  n = std::clamp(n, 0, r->size - r->position);
  if (n == 0) return 0;
  char* p = static_cast<char*>(buffer);
  if (r->view) {
    std::memcpy(p, r->view + r->position, static_cast<size_t>(n));
    r->position += n;
    return n;
  }
  if (h == g.mirror.handle.load()) return readmirror(r, p, n);
  int32_t chunk = std::max(r->blocksize, kMinChunk);
  int32_t total = 0;
  while (n > 0) {
    int32_t c = std::min(n, chunk);
    // The flag means that the OS pointer may be away from the record's position; after one seek,
    // reads follow on from each other.
    if (r->moved) {
      plat::file_seek(r->oshandle, r->position);
      r->moved = 0;
    }
    int32_t got = plat::file_read(r->oshandle, p, c);
    if (got < 0) {
      // A pending transfer is no failure: the same chunk is tried again after a short sleep.
      if (plat::last_error() == plat::kErrIoPending) {
        sleepms(1);
        continue;
      }
      report("ReadFile");
      total = 0;
      chunkdone();
      break;
    }
    r->position = std::min(r->position + got, r->size);
    p += got;
    total += got;
    chunkdone();
    // A short read means the file ended early, so the bytes so far are the result.
    if (got < c) break;
    n -= c;
  }
  return total;
}

int32_t writewinfile(FileHandle h, const void* buffer, int32_t n) {
  FileRecord* r = lookup(h);
  if (!r) return 0;
  DriveLock lock(r);
  if (!lock.open() || !buffer || n <= 0) return 0;
  r->position = std::clamp(r->position, 0, r->size);
  if (h == g.mirror.handle.load()) {
    fatal(684, "writewinfile - CANNOT WRITE TO MEMORY MIRRORED FILES\n");
    return 0;
  }
  const char* p = static_cast<const char*>(buffer);
  if (r->view) {
    // A view of a file opened for reading only cannot take the bytes.
    if (r->mapping == static_cast<int32_t>(plat::MapAccess::read_only)) return 0;
    // A view cannot grow, so a write stops at the end of the mapped file.
    n = std::min(n, r->size - r->position);
    std::memcpy(r->view + r->position, p, static_cast<size_t>(n));
    r->position += n;
    return n;
  }
  int32_t chunk = std::max(r->blocksize, kMinChunk);
  int32_t total = 0;
  while (n > 0) {
    // The third limit keeps position + c within 32 bits.
    int32_t c = std::min({n, chunk, INT32_MAX - r->position});
    if (c <= 0) break;  // sizes are 32-bit
    // Seeks before each chunk, so the write does not depend on where the OS pointer was left.
    plat::file_seek(r->oshandle, r->position);
    r->moved = 0;
    int32_t put = plat::file_write(r->oshandle, p, c);
    if (put < 0) {
      if (plat::last_error() == plat::kErrIoPending) {
        sleepms(1);
        continue;
      }
      report("WriteFile");
      total = 0;
      chunkdone();
      break;
    }
    r->position += put;
    p += put;
    total += put;
    if (r->position > r->size) r->size = r->position;
    chunkdone();
    if (put < c) break;
    n -= c;
  }
  return total;
}

int seekwinfile(FileHandle h, int32_t position) {
  FileRecord* r = lookup(h);
  if (!r) return 0;
  DriveLock lock(r);
  if (!lock.open()) return 0;
  // Rounds down to a block start: 5000 with blocks of 2048 becomes 4096. A target past the end is
  // then clamped to the size, which need not be a block start; reads there return 0 before any
  // alignment check.
  if (r->blocksize > 0 && position > 0) position -= position % r->blocksize;
  position = std::clamp(position, 0, r->size);
  r->position = position;
  if (!r->view) {
    plat::file_seek(r->oshandle, position);
    r->moved = 0;
  }
  return 1;
}

int32_t tellwinfile(FileHandle h) {
  FileRecord* r = lookup(h);
  if (!r) return 0;
  // The mirror filler moves the OS pointer at will; the record's position
  // is the one that counts for the mirror.
  if (r->view || h == g.mirror.handle.load()) return r->position;
  int64_t p = plat::file_tell(r->oshandle);
  if (p < 0) {
    report("SetFilePointer");
    p = 0;
  }
  // Takes the OS pointer over into the record, so the next transfer starts from it.
  r->position = static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
  r->moved = 0;
  return r->position;
}

int truncwinfile(FileHandle h, int32_t length) {
  FileRecord* r = lookup(h);
  if (!r) return 0;
  DriveLock lock(r);
  // A mapped file keeps the size of its view (as the host system refuses to
  // cut a file under a mapped view).
  if (!lock.open() || length < 0 || r->view) return 0;
  // The OS cuts or extends the file at its pointer, so the seek must come first.
  plat::file_seek(r->oshandle, length);
  r->position = length;
  bool ok = plat::file_set_end(r->oshandle);
  r->moved = 0;
  // The size changes only on success; otherwise the next read or write clamps the position back to
  // the old size.
  if (ok) r->size = length;
  return ok ? 1 : 0;
}

int infowinfile(FileHandle h, FileMode* mode, int32_t* blocksize, int32_t* size, int32_t* freebytes) {
  FileRecord* r = lookup(h);
  if (!r) return 0;
  DriveLock lock(r);
  if (!lock.open()) return 0;
  if (mode) *mode = r->mode;
  if (blocksize) *blocksize = r->blocksize;
  if (size) *size = r->size;
  if (freebytes) {
    // Builds the root from the drive index: 2 becomes the root of drive C.
    char root[4] = {static_cast<char>('A' + r->drive), ':', '\\', 0};
    uint64_t bytes = 0;
    if (!plat::disk_free(root, &bytes)) {
      report("GetDiskFreeSpace");
      return 0;
    }
    *freebytes = static_cast<int32_t>(std::min<uint64_t>(bytes, 0x7FFFFFFF));
  }
  return 1;
}

int closewinfile(FileHandle h) {
  FileRecord* r = lookup(h);
  if (!r) return 0;
  {
    DriveLock lock(r);
    if (!lock.open()) return 0;
    int32_t os = r->oshandle;
    setoshandle(r, 0);  // closing: no other operation takes it now
    if (r->view) {
      plat::file_unmap(r->view);
      r->view = nullptr;
      r->mapping = 0;
    }
    if (h == g.mirror.handle.load()) {
      // With nothing left to load, the filler leaves its loop at the next check; the wake is for a
      // filler waiting for permission.
      g.mirror.toload = 0;
      wakefiller();
      while (g.mirror.running.load()) {
        // The filler may need this lock to finish its step, so holding it while waiting would
        // block both. The wake is repeated in case the event did not exist yet at the first one.
        unlockmutex(lock.mutex());
        sleepms(1);
        wakefiller();
        lockmutex(lock.mutex());
      }
      if (g.mirror.thread.handle) {
        plat::thread_join(g.mirror.thread.handle, plat::kWaitForever);
        plat::thread_close(g.mirror.thread.handle);
      }
      g.mirror.thread = ThreadRec{};
      // Frees the bitmap too, since it lies in the same block; the thread has ended by now and
      // cannot touch either.
      freemem(g.mirror.data);
      g.mirror.data = nullptr;
      g.mirror.bitmap = nullptr;
      g.mirror.blocks = 0;
      g.mirror.allow = 0;
      g.mirror.handle = 0;
    }
    plat::file_close(os);
  }
  // Comes last, because another open may take the record at once.
  freerecord(r);
  return 1;
}

// Null for a file without a view. The address is good only until the file is closed.
void* mapadrwinfile(FileHandle h) {
  FileRecord* r = lookup(h);
  return r ? r->view : nullptr;
}

// Lets a caller keep the drive to itself over several calls. Those calls lock the same mutex
// again, so it must let its owner enter more than once. Unlock before closing, since unlockwinfile
// needs a handle that is still open.
int lockwinfile(FileHandle h) {
  FileRecord* r = lookup(h);
  if (!r) return 0;
  lockmutex(g.drivelocks[r->drive]);
  return 1;
}

int unlockwinfile(FileHandle h) {
  FileRecord* r = lookup(h);
  if (!r) return 0;
  unlockmutex(g.drivelocks[r->drive]);
  return 1;
}

// Returns the previous setting, and also 0 when the handle is not the mirrored file.
int setmirrorfill(FileHandle h, int allow) {
  if (h == 0 || h != g.mirror.handle.load()) return 0;
  int prev = g.mirror.allow.exchange(allow ? 1 : 0);
  if (allow) wakefiller();
  return prev;
}

void mirrorthread() {
  EventHandle e = allocevent();
  g.mirror.wake = e;
  FileHandle h = g.mirror.handle.load();
  FileRecord* r = h ? &g.table.load()[~h] : nullptr;
  if (r) {
    Mutex dl = g.drivelocks[r->drive];
    int32_t bs = r->blocksize;
    lockmutex(dl);
    int32_t b = r->position / bs;
    unlockmutex(dl);
    while (g.mirror.toload.load() > 0) {
      if (!g.mirror.allow.load()) {
        // After a wake the loop tests toload again, which is how a close gets the thread out of
        // this wait.
        waitevent(e);
        lockmutex(dl);  // the reader moves the position under the drive lock
        b = r->position / bs;  // go on where the reader is now
        unlockmutex(dl);
        continue;
      }
      lockmutex(dl);
      bool failed = false;
      // Tested again under the lock, because a close may have cleared it since the loop condition
      // was read.
      if (g.mirror.toload.load() > 0) {
        // Wraps round to pick up the blocks before the point where filling began.
        if (b >= g.mirror.blocks) b = 0;
        uint32_t w = bitmapword(b);
        if (w == 0xFFFFFFFFu) {
          // Skips a full word in one step: from block 40 on to 64.
          b = (b / 32 + 1) * 32;
        } else if (bitset(b)) {
          b++;
        } else {
          // An empty word allows up to 32 blocks in one read. From block 40 that reaches 71, past
          // the end of the word; blocks there that are loaded already are not counted twice.
          int32_t n = w == 0 ? std::min(32, g.mirror.blocks - b) : 1;
          failed = fillblocks(r, b, n) <= 0;
          b += n;
        }
      }
      unlockmutex(dl);
      if (failed) break;  // what is left loads as it is read
    }
  }
  // The event is withdrawn before it is freed, and running is cleared last, because the closing
  // thread then goes on to free the mirror.
  g.mirror.wake = nullptr;
  freeevent(e);
  g.mirror.running = false;
}

// ---- Paths ----------------------------------------------------------------

int getdirectory(char* buffer) {
  // The caller's buffer must hold 512 bytes.
  int32_t len = plat::current_directory(buffer, 512);
  if (len <= 0 || len > 511) {
    buffer[0] = 0;
    abortfile = kSourceFile;
    abortline = 277;
    abortmessage("getdirectory - FAILED TO FETCH, OR WAS TOO LONG (%d CHAR).\n", len);
    return 0;
  }
  return 1;
}

int truepathname(const char* path, char* out, int32_t size) {
  if (!out || size <= 0) return 0;
  std::string full;
  if (!path || !plat::full_path(path, &full) || full.size() >= static_cast<size_t>(size)) {
    // When the path cannot be resolved or does not fit, out still gets the given path, cut to size
    // and terminated, and the result is 0.
    size_t n = path ? std::min({std::strlen(path), static_cast<size_t>(kFileMaxPath), static_cast<size_t>(size - 1)})
                    : 0;
    if (n) std::memcpy(out, path, n);
    out[n] = 0;
    return 0;
  }
  std::memcpy(out, full.c_str(), full.size() + 1);
  char root[kFileMaxPath + 1];
  pathroot(out, root);
  uint32_t flags = 0;
  if (!plat::volume_info(root, &flags)) {
    report("GetVolumeInformation");
    return 0;
  }
  // A volume that does not keep case gets an upper-case path, so different spellings compare
  // equal.
  if (!(flags & plat::kVolumeCasePreserved)) {
    for (char* c = out; *c; c++)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - ('a' - 'A'));
  } else if (!(flags & plat::kVolumeUnicode)) {
    plat::DirEntry e;
    // The directory entry gives the last part of the path in its stored spelling; the parts before
    // it stay as they are.
    if (plat::DirSearch* s = plat::dir_first(out, &e)) {
      plat::dir_close(s);
      char* sep = std::max(std::strrchr(out, '\\'), std::strrchr(out, '/'));
      char* part = sep ? sep + 1 : out;
      size_t room = static_cast<size_t>(size) - static_cast<size_t>(part - out);
      if (std::strlen(e.name) < room) std::memcpy(part, e.name, std::strlen(e.name) + 1);
    }
  }
  return 1;
}

void pathroot(const char* path, char* out) {
  if (!path) {
    out[0] = 0;
    return;
  }
  size_t n = std::min(std::strlen(path), static_cast<size_t>(kFileMaxPath));
  std::memcpy(out, path, n);
  out[n] = 0;
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  for (size_t i = 0; i + 1 < n; i++) {
    if (!(sep(out[i]) && sep(out[i + 1]))) continue;
    // A network path: keep the server and share names and the separator
    // after them.
    size_t j = i + 2;
    while (j < n && !sep(out[j])) j++;
    if (j < n) j++;
    while (j < n && !sep(out[j])) j++;
    if (j < n) out[j + 1] = 0;
    return;
  }
  // A local path ends after its first separator, so C:/data/x gives C:/ as the root. A path
  // without a separator is kept whole.
  for (size_t i = 0; i < n; i++) {
    if (sep(out[i])) {
      out[i + 1] = 0;
      return;
    }
  }
}

// Returns the letter of the drive that path lies on, or 0, and leaves the root of the path in
// root, which must hold kFileMaxPath + 1 bytes.
int getdriveletter(const char* path, char* root) {
  char local[512];
  char* scratch = static_cast<char*>(allocmem("drivename", 4096, 0));
  // Without the allocation the smaller local array serves, with its own limit.
  int32_t cap = scratch ? 4096 : static_cast<int32_t>(sizeof local);
  char* buf = scratch ? scratch : local;
  if (!truepathname(path, buf, cap) && !getdirectory(buf)) buf[0] = 0;
  pathroot(buf, root);

  int32_t need = plat::logical_drive_strings(nullptr, 0);
  char* strings = buf;
  char* big = nullptr;
  // The list of drives reuses the path buffer, which is free once pathroot has copied the root
  // out; a longer list gets its own block.
  if (need > cap - 1) {
    big = static_cast<char*>(allocmem("drivename", need, 0));
    strings = big;
  }
  int num = 32;
  if (strings && plat::logical_drive_strings(strings, big ? need : cap) == need) {
    uint32_t mask = plat::logical_drives();
    const char* s = strings;
    // Each set bit of the mask goes with the next string in the list. With drives A, C and D
    // present, a root on D skips bit 1, matches the third string at bit 3 and gives 'D'.
    for (num = 0; num < 32; num++) {
      if (!(mask & (1u << num))) continue;
      if (!*s) break;
      bool same = true;
      for (const char *a = s, *b = root;; a++, b++) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y) {
          same = false;
          break;
        }
        if (!x) break;
      }
      if (same) break;
      s += std::strlen(s) + 1;
      // A root that is not in the list gets the letter after the last drive, here 'E'.
      if (!*s) {  // no more drives: the number after the last one
        num++;
        break;
      }
    }
  }
  freemem(big);
  freemem(scratch);
  return num < 32 ? 'A' + num : 0;
}
