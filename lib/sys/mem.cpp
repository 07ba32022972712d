/*
 * Hands out named memory blocks from numbered arenas and keeps their headers apart from the data,
 * in a pool at the bottom of the managed region. One arena is a single address-ordered span in
 * which free space is simply the gap between neighbouring headers; the other takes separate page
 * allocations from the system for each block. Allocation picks a gap, and when none fits it purges
 * blocks and compacts until one does or nothing purgeable is left. Moveable and purgeable blocks
 * can therefore change address during another block's allocation or resize, while the header
 * pointer stays the handle. One of the init calls has to come first, and a single lock, taken
 * again by nested calls, covers the lists.
 */
#include "lib/sys/mem.h"

#include <cstdio>
#include <cstring>

#include "lib/sys/memcopy.h"
#include "platform/kernel.h"

// Indexed by bits 8 to 11 of the block flags. An arena whose low pointer is null is not in use,
// and the walks over this table skip it.
MemArena memarenas[16];
// Non-null also means the manager is running: the init calls then return the existing size instead
// of laying out again, and restorememman resets it.
char* lowmemadr = nullptr;
char* highmemadr = nullptr;
// Stamped into each block and then advanced, so the difference from a block's serial is its age in
// allocations.
uint32_t memserial = 0;
// Zero stops the compaction ahead of a fixed allocation and during a resize; the compaction that
// follows a purge runs regardless.
int32_t moveblocks = 1;
uint32_t defmemflags = 0;
int32_t gallocount = 0;

namespace {

constexpr int kRam = 0;
constexpr int kVmm = 3;
constexpr int32_t kRetryStep = 524288;  // initmemman gives up below this
// Stripped from a caller's flags: a block marked as a sentinel would be refused by islive, and a
// guard flag may stand only where writeguard has written the bytes.
constexpr uint32_t kNoCallerFlags = MB_SENTINEL | MB_GUARDED;
constexpr int32_t kFrameExtra = 12;  // galloc: tag, size, end tag

struct MemGlobals {
  Mutex lock = nullptr;
  MemBlock* freeheaders = nullptr;
  MemBlock* pool = nullptr;
  int32_t poolcount = 0;
  bool ownregion = false;  // false for a caller-supplied region
};
MemGlobals g;

// Public functions hold this and then call others that take it again, as galloc does with
// allocmem, so the mutex has to allow nested locking by one thread.
struct Hold {
  Hold() : m(g.lock) { lockmutex(m); }
  ~Hold() { unlockmutex(m); }
  Mutex m;
};

// The mask is a power of two less one. With mask 15, address 0x1001 becomes 0x1010 and 0x1010
// stays as it is.
char* alignup(char* p, uintptr_t mask) {
  return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + mask) & ~mask);
}
char* aligndown(char* p, uintptr_t mask) {
  return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(p) & ~mask);
}

// Flags of 0x300 select arena 3. Blocks keep these bits for life, which is how arenaof finds the
// arena again from the header alone.
MemArena* arenafor(uint32_t flags) { return &memarenas[(flags >> 8) & 15]; }
MemArena* arenaof(const MemBlock* b) { return arenafor(b->flags); }
bool isvmm(const MemArena* a) { return a == &memarenas[kVmm]; }
uintptr_t maskfor(const MemArena* a, uint32_t flags) {
  return (flags & MB_ALTALIGN) ? a->altalignmask : a->alignmask;
}
char* blockend(const MemBlock* b) { return b->data + b->size; }
// A purgeable block may be moved even when it is not marked moveable; the arena's end sentinels
// never may.
bool ismobile(const MemBlock* b) {
  return !(b->flags & MB_SENTINEL) && (b->flags & (MB_MOVEABLE | MB_PURGEABLE));
}

// The file-name part of a tag, NUL padded, not terminated at 12 characters.
void tagname(const char* name, char out[12]) {
  std::memset(out, 0, 12);
  if (!name) return;
  const char* p = name;
  for (const char* s = name; *s; s++)
    if (*s == '\\' || *s == '/' || *s == ':') p = s + 1;
  for (int i = 0; i < 12 && p[i]; i++) out[i] = p[i];
}

MemBlock* takeheader() {
  MemBlock* h = g.freeheaders;
  if (!h) return nullptr;
  g.freeheaders = h->next;
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  return h;
}

// Clearing the header sets its data pointer to null, which is what makes islive refuse a block
// that has been freed. The next field then serves as the free-list link.
void putheader(MemBlock* h) {
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  h->next = g.freeheaders;
  g.freeheaders = h;
}

// A header handed out for a block that is still alive. Callers pass headers
// back in, so anything else is refused rather than followed.
bool islive(const MemBlock* b) {
  if (!b || !g.pool) return false;
  uintptr_t p = reinterpret_cast<uintptr_t>(b), base = reinterpret_cast<uintptr_t>(g.pool);
  if (p < base || p >= base + static_cast<uintptr_t>(g.poolcount) * sizeof(MemBlock)) return false;
  if ((p - base) % sizeof(MemBlock) != 0) return false;
  return b->data && !(b->flags & MB_SENTINEL);
}

void linkafter(MemBlock* prev, MemBlock* b) {
  b->prev = prev;
  b->next = prev->next;
  // The old successor is reached through prev->next, so it must be updated before that link is
  // overwritten.
  prev->next->prev = b;
  prev->next = b;
}

void unlinkblock(MemBlock* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
  b->next = b->prev = nullptr;
}

// The span is the room the block occupies, with padding and guard; size is what the caller asked
// for and what the size queries report.
void fillblock(MemBlock* b, char* data, const char tag[12], int32_t span, int32_t size, uint32_t flags) {
  b->data = data;
  std::memcpy(b->name, tag, 12);
  b->size = span;
  b->reqsize = size;
  b->flags = flags;
  b->serial = memserial++;
}

bool guardfits(const MemBlock* b) { return b->size - b->reqsize >= 4; }

// The guard sits straight after the requested bytes, inside the block's own span. With 16-byte
// alignment and no arena guard, 100 bytes take 112 and leave room for it; 96 bytes take exactly
// 96, so the flag is cleared and checkblockguard has nothing to compare.
void writeguard(MemBlock* b) {
  if (!guardfits(b)) {
    b->flags &= ~MB_GUARDED;
    return;
  }
  std::memcpy(b->data + b->reqsize, "BEND", 4);
  b->flags |= MB_GUARDED;
}

// In the address-ordered arena unlinking is the whole release, since the range becomes part of the
// gap between its neighbours. The header goes back last because the arena bits and the data
// pointer are read from it first.
void freeblockcore(MemBlock* b) {
  unlinkblock(b);
  if (isvmm(arenaof(b))) sysfree(b->data);
  putheader(b);
}

// Matches the exact start address only, by walking each arena in use, so the cost grows with the
// number of blocks.
MemBlock* getmemblockcore(const void* data) {
  if (!data) return nullptr;
  for (auto& a : memarenas) {
    if (!a.low) continue;
    for (MemBlock* h = a.low->next; h && h != a.high; h = h->next)
      if (h->data == data) return h;
  }
  return nullptr;
}

// Measured by the requested size: an address in the padding or the guard belongs to no block, and
// an empty block contains no address.
MemBlock* findcontaining(const void* address) {
  if (!address) return nullptr;
  const char* p = static_cast<const char*>(address);
  for (auto& a : memarenas) {
    if (!a.low) continue;
    for (MemBlock* h = a.low->next; h && h != a.high; h = h->next)
      if (p >= h->data && p < h->data + h->reqsize) return h;
  }
  return nullptr;
}

MemBlock* findbyname(const char* name, uint32_t flags, bool purgeableonly) {
  MemArena* a = arenafor(flags);
  if (!a->low) return nullptr;
  char tag[12];
  tagname(name, tag);
  for (MemBlock* h = a->low->next; h && h != a->high; h = h->next) {
    if (purgeableonly && !(h->flags & MB_PURGEABLE)) continue;
    if (std::memcmp(h->name, tag, 12) == 0) return h;
  }
  return nullptr;
}

// ---- Compaction ------------------------------------------------------------

// Moves moveable and purgeable blocks between stop and from (both excluded)
// upward into the gaps above them, from the highest gap down.
int compactdown(MemBlock* from, MemBlock* stop) {
  MemArena* a = arenaof(from);
  int moved = 0;
  MemBlock* upper = from;
  while (upper && upper != stop) {
    MemBlock* lower = upper->prev;
    if (!lower) break;
    char* gapbase = blockend(lower);
    char* gaptop = upper->data;
    if (gaptop <= gapbase) {
      if (lower == stop) break;
      upper = lower;
      continue;
    }
    MemBlock* m = lower;
    while (m && m != stop && !ismobile(m)) m = m->prev;
    // Nothing mobile below this gap means nothing below any lower gap either.
    if (!m || m == stop) break;
    char* dst = aligndown(gaptop - m->size, maskfor(a, m->flags));
    if (m == lower) {
      if (dst > m->data) {
        // The whole span is moved, so a guard after the requested bytes travels with the block.
        movemem(m->data, dst, m->size);  // the ranges may overlap
        m->data = dst;
        moved = 1;
        upper = m;
      } else {
        upper = lower;
      }
    } else if (dst >= gapbase) {
      // The target lies wholly inside the gap, so it cannot overlap the source and a plain copy
      // will do.
      std::memcpy(dst, m->data, static_cast<size_t>(m->size));
      m->data = dst;
      // The block has passed the fixed ones in between, so it is relinked directly above lower to
      // keep the list in address order, on which the gap arithmetic depends.
      unlinkblock(m);
      linkafter(lower, m);
      moved = 1;
      // What is left of the gap now lies between lower and the moved block, and the next pass
      // looks for another block to put there.
      upper = m;
    } else {
      upper = lower;
    }
  }
  return moved;
}

// The mirror image: blocks between from and stop slide or jump downward.
int compactup(MemBlock* from, MemBlock* stop) {
  MemArena* a = arenaof(from);
  int moved = 0;
  MemBlock* lower = from;
  while (lower && lower != stop) {
    MemBlock* upper = lower->next;
    if (!upper) break;
    char* gapbase = blockend(lower);
    char* gaptop = upper->data;
    if (gaptop <= gapbase) {
      if (upper == stop) break;
      lower = upper;
      continue;
    }
    MemBlock* m = upper;
    while (m && m != stop && !ismobile(m)) m = m->next;
    if (!m || m == stop) break;
    char* dst = alignup(gapbase, maskfor(a, m->flags));
    if (m == upper) {
      if (dst < m->data) {
        movemem(m->data, dst, m->size);  // the ranges may overlap
        m->data = dst;
        moved = 1;
        lower = m;
      } else {
        lower = upper;
      }
    } else if (dst + m->size <= gaptop) {
      // The end of the block was checked against the top of the gap, so source and target are
      // apart here too.
      std::memcpy(dst, m->data, static_cast<size_t>(m->size));
      m->data = dst;
      unlinkblock(m);
      linkafter(lower, m);
      moved = 1;
      lower = m;
    } else {
      lower = upper;
    }
  }
  return moved;
}

// ---- Placement -------------------------------------------------------------

// First fit from the low end; returns the header before which the block goes
// and its address through at.
MemBlock* fitlow(MemArena* a, int32_t span, uintptr_t mask, char** at) {
  char* end = alignup(blockend(a->low), mask);
  for (MemBlock* h = a->low->next; h; h = h->next) {
    if (h->data - end >= span) {
      *at = end;
      return h;
    }
    if (h == a->high) break;
    end = alignup(blockend(h), mask);
  }
  return nullptr;
}

// First fit from the high end; returns the header after which the block goes.
MemBlock* fithigh(MemArena* a, int32_t span, uintptr_t mask, char** at) {
  char* start = aligndown(a->high->data, mask);
  for (MemBlock* h = a->high->prev; h; h = h->prev) {
    if (start - blockend(h) >= span) {
      *at = start - span;
      return h;
    }
    if (h == a->low) break;
    start = aligndown(h->data, mask);
  }
  return nullptr;
}

// Frees one block at most: the highest priority at or above the one in the flags and, among
// equals, the oldest. Ages are unsigned differences from memserial, so they still order correctly
// after the counter wraps. Returns 0 when nothing qualifies, which ends the retry loop in
// allocblockcore.
int32_t purgeblock(uint32_t flags) {
  MemArena* a = arenafor(flags);
  if (!a->low) return 0;
  uint32_t want = flags & MB_PRIORITYMASK;
  MemBlock* best = nullptr;
  for (MemBlock* h = a->low->next; h && h != a->high; h = h->next) {
    if (!(h->flags & MB_PURGEABLE)) continue;
    uint32_t pr = h->flags & MB_PRIORITYMASK;
    if (pr < want) continue;
    if (!best) {
      best = h;
      continue;
    }
    uint32_t bestpr = best->flags & MB_PRIORITYMASK;
    if (pr > bestpr || (pr == bestpr && memserial - h->serial > memserial - best->serial)) best = h;
  }
  if (!best) return 0;
  freeblockcore(best);
  return 1;
}

MemBlock* allocblockcore(const char* name, int32_t size, uint32_t flags) {
  if (size < 0) return nullptr;
  flags &= ~kNoCallerFlags;
  MemArena* a = arenafor(flags);
  if (!a->low || !g.freeheaders) return nullptr;
  char tag[12];
  tagname(name, tag);
  uintptr_t mask = maskfor(a, flags);
  // Done in 64 bits so that a size near the limit cannot wrap. With mask 15 and no guard, 100
  // becomes 115 and then 112.
  int64_t span64 = (static_cast<int64_t>(size) + a->guard + static_cast<int64_t>(mask)) & ~static_cast<int64_t>(mask);
  if (span64 > INT32_MAX) return nullptr;
  int32_t span = static_cast<int32_t>(span64);

  if (isvmm(a)) {
    // Sysalloc writes back the page-rounded size, and that becomes the block's span, so a later
    // resize can use the rest of the last page.
    int32_t got = span;
    void* p = sysalloc(&got);
    if (!p) return nullptr;
    MemBlock* b = takeheader();
    fillblock(b, static_cast<char*>(p), tag, got, size, flags);
    // New blocks go to the front, so this list runs from newest to oldest and not by address. The
    // gap and compaction routines must not be used on it.
    linkafter(a->low, b);
    if (a->guard) writeguard(b);
    return b;
  }

  // Blocks are freed by data address, so even an empty block takes room:
  // two blocks must never share an address.
  if (span == 0) span = static_cast<int32_t>(mask + 1);
  bool high = (flags & MB_HIGH) != 0;
  auto compact = [&] { return high ? compactup(a->low, a->high) : compactdown(a->high, a->low); };
  // A fixed block will stay where it is put, so the mobile ones are first pushed towards the
  // opposite end. Otherwise it could settle among them and split the free space for good.
  if (moveblocks && !(flags & MB_MOVEABLE)) compact();
  // Each failed round frees one purgeable block before trying again, so the loop ends once none of
  // sufficient priority is left.
  for (;;) {
    char* at = nullptr;
    MemBlock* h = high ? fithigh(a, span, mask, &at) : fitlow(a, span, mask, &at);
    if (h) {
      // This cannot come back null: a free header was seen before the loop, the lock is held, and
      // purging only adds more.
      MemBlock* b = takeheader();
      fillblock(b, at, tag, span, size, flags);
      // Fitlow returns the block after the gap and fithigh the one before it, hence the step back
      // to prev in the low case.
      linkafter(high ? h : h->prev, b);
      if (a->guard) writeguard(b);
      return b;
    }
    if (!outofmemorylocked(flags)) return nullptr;
    compact();
  }
}

// A moveable block that cannot grow in place moves to a new one.
int32_t relocate(MemBlock* b, int32_t size) {
  uint32_t saved = b->flags;
  // The new allocation may purge; it must not take the block being resized.
  b->flags &= ~MB_PURGEABLE;
  MemBlock* nb = allocblockcore("RESIZE", size, saved & ~(MB_PURGEABLE | MB_MARK));
  b->flags = saved;
  if (!nb) return 0;
  // Both data pointers are read only now, since the allocation may have compacted the arena and
  // moved the old block.
  std::memcpy(nb->data, b->data, static_cast<size_t>(b->reqsize < size ? b->reqsize : size));
  // This must come before nb's links are read. If the two blocks are neighbours, one of those
  // links points at b itself, and unlinking replaces it with the block beyond.
  unlinkblock(b);
  b->data = nb->data;
  b->size = nb->size;
  b->reqsize = nb->reqsize;
  b->prev = nb->prev;
  b->next = nb->next;
  nb->prev->next = b;
  nb->next->prev = b;
  putheader(nb);
  if (b->flags & MB_GUARDED) writeguard(b);
  return size;
}

// A size of -1 asks how far the block could grow and changes no size, but in the address-ordered
// arena it still compacts, so addresses can change. For a real size the order is: the room already
// there, then pushing the blocks above out of the way, then sliding this one down, and last a move
// to a new place.
int32_t resizeblockcore(MemBlock* b, int32_t size) {
  if (!islive(b) || size < -1) return 0;
  MemArena* a = arenaof(b);
  if (isvmm(a)) {
    // Its pages are all the block can grow into in place.
    if (size == -1) return b->size - a->guard > 0 ? b->size - a->guard : 0;
    int64_t need = static_cast<int64_t>(size) + a->guard;
    if (need > INT32_MAX) return 0;
    // Shrinking, or growing within the pages already held, keeps the address. Beyond that the
    // contents go to new pages and the old ones are released, while the header stays the same.
    if (need > b->size) {
      int32_t got = static_cast<int32_t>(need);
      void* p = sysalloc(&got);
      if (!p) return 0;
      std::memcpy(p, b->data, static_cast<size_t>(b->reqsize));
      sysfree(b->data);
      b->data = static_cast<char*>(p);
      b->size = got;
    }
    b->reqsize = size;
    if (a->guard || (b->flags & MB_GUARDED)) writeguard(b);
    return size;
  }

  uintptr_t mask = maskfor(a, b->flags);
  // Room runs from the block's start to the next header's data, rounded down to the alignment. It
  // has to be measured again after every compaction, because either end may have moved and the
  // next block may be a different one.
  auto roomof = [&] { return static_cast<int64_t>((b->next->data - b->data) & ~static_cast<ptrdiff_t>(mask)); };
  int64_t room = roomof();
  int64_t span = -1;
  if (size >= 0) {
    span = (static_cast<int64_t>(size) + a->guard + static_cast<int64_t>(mask)) & ~static_cast<int64_t>(mask);
    if (span == 0) span = static_cast<int64_t>(mask + 1);
  }
  bool trieddown = false;
  // A query keeps span at -1 and so goes round until compaction has nothing more to give; a real
  // size stops as soon as it fits. The upward push is tried once, and the downward one repeats
  // while it still moves something.
  while (span < 0 || span > room) {
    if (moveblocks && !trieddown && ismobile(b->next)) {
      trieddown = true;
      if (compactdown(a->high, b)) {
        room = roomof();
        continue;
      }
    }
    if (moveblocks && (b->flags & MB_MOVEABLE)) {
      if (compactup(a->low, b->next)) {
        room = roomof();
        continue;
      }
      if (size >= 0 && span <= INT32_MAX) return relocate(b, size);
    }
    break;
  }
  if (span < 0) return room - a->guard > 0 ? static_cast<int32_t>(room - a->guard) : 0;
  if (span > room) return 0;
  // Only the span changes. What a smaller block gives up becomes a gap, and what a larger one
  // takes was gap before.
  b->size = static_cast<int32_t>(span);
  b->reqsize = size;
  if (a->guard || (b->flags & MB_GUARDED)) writeguard(b);
  return size;
}

// Clearing the purgeable flag comes first, so that the allocation below cannot purge the very
// block being reclaimed. A moveable block is returned where it lies. A fixed one is allocated
// afresh, since it may have drifted into the middle while purgeable; if that fails, the old block
// is still good and is returned.
MemBlock* reclaimcore(const char* name, uint32_t flags) {
  MemBlock* b = findbyname(name, flags, true);
  if (!b) return nullptr;
  b->flags &= ~MB_PURGEABLE;
  if (b->flags & MB_MOVEABLE) return b;
  // The stored name may fill all 12 bytes without a terminator, so it gets one here before tagname
  // reads it as a string.
  char tag[13] = {};
  std::memcpy(tag, b->name, 12);
  MemBlock* nb = allocblockcore(tag, b->reqsize, b->flags);
  if (!nb) return b;
  std::memcpy(nb->data, b->data, static_cast<size_t>(b->reqsize));
  // Allocation strips the guard flag, so the guard is written anew on the copy.
  if (b->flags & MB_GUARDED) writeguard(nb);
  freeblockcore(b);
  return nb;
}

// ---- Start -----------------------------------------------------------------

void layoutarena(int index, const char* name, uint32_t flags, char* low, char* high, uintptr_t align,
                 uintptr_t altalign) {
  MemArena& a = memarenas[index];
  char text[32];
  a.low = takeheader();
  a.high = takeheader();
  std::snprintf(text, sizeof text, "LOW %-8s", name);
  std::memcpy(a.low->name, text, 12);
  std::snprintf(text, sizeof text, "HIGH %-7s", name);
  std::memcpy(a.high->name, text, 12);
  a.low->data = low;
  a.high->data = high;
  a.low->flags = flags | MB_SENTINEL;
  a.high->flags = flags | MB_SENTINEL | MB_HIGH;
  a.low->next = a.high;
  a.high->prev = a.low;
  a.alignmask = align - 1;
  a.altalignmask = altalign - 1;
  a.fallback = 0;
  a.guard = 0;
}

// Lays out the header pool and the arenas over a region; false when the pool
// and the arena cannot both fit.
bool layout(char* region, int64_t size, int32_t nheaders, uintptr_t align, uintptr_t altalign, bool withvmm) {
  int32_t sentinels = withvmm ? 4 : 2;
  char* poolbase = alignup(region, alignof(MemBlock) - 1);
  // Every arena uses up two headers for its ends, so with fewer than this layoutarena would be
  // given null ones.
  if (nheaders < sentinels) return false;
  int64_t poolbytes = static_cast<int64_t>(nheaders) * static_cast<int64_t>(sizeof(MemBlock));
  char* end = region + size;
  if (poolbytes > end - poolbase) return false;
  // The pool size need not be a multiple of the alignment; blocks must be.
  char* low = alignup(poolbase + poolbytes, align - 1);
  if (low > end) return false;
  std::memset(static_cast<void*>(memarenas), 0, sizeof memarenas);
  g.pool = reinterpret_cast<MemBlock*>(poolbase);
  g.poolcount = nheaders;
  g.freeheaders = nullptr;
  // Pushed from last to first, so the headers are handed out from the start of the pool.
  for (int32_t i = nheaders - 1; i >= 0; i--) putheader(&g.pool[i]);
  // Kept as the region's original address rather than the aligned one, because restorememman
  // passes it to sysfree.
  lowmemadr = region;
  highmemadr = end;
  layoutarena(kRam, "MB_RAM", MB_RAM, low, end, align, altalign);
  // This arena has no span of its own, so its sentinels hold null addresses and merely end the
  // list.
  if (withvmm) layoutarena(kVmm, "MB_VMM", MB_VMM, nullptr, nullptr, 4096, 4096);
  return true;
}

void createlock() {
  if (!g.lock) g.lock = allocmutex();
}

}  // namespace

// ---- Start and end -----------------------------------------------------------

int32_t initmemman(int32_t nheaders, int32_t maxsize, int32_t reserve) {
  createlock();
  Hold h;
  if (lowmemadr) return static_cast<int32_t>(highmemadr - lowmemadr);
  (void)plat::page_size();
  int64_t want = (static_cast<int64_t>(availpagefile()) - reserve) & ~int64_t(15);
  if (maxsize != 0 && maxsize < want) want = maxsize & ~int32_t(15);
  if (want > INT32_MAX) want = INT32_MAX & ~int32_t(15);
  int32_t size = static_cast<int32_t>(want);
  lowmemadr = nullptr;
  char* region = nullptr;
  for (;;) {
    int32_t got = size;
    region = static_cast<char*>(sysalloc(&got));
    if (region) {
      size = got;
      break;
    }
    // Each refusal lowers the request by the step: 1000000 is followed by 475712, and if that
    // fails too the start is given up.
    if (size < kRetryStep) return 0;
    size -= kRetryStep;
  }
  if (!layout(region, size, nheaders, 16, 16, true)) {
    sysfree(region);
    lowmemadr = highmemadr = nullptr;
    return 0;
  }
  g.ownregion = true;
  return static_cast<int32_t>(highmemadr - lowmemadr);
}

int32_t initmemmanlimit(int32_t nheaders, int32_t maxsize) { return initmemman(nheaders, maxsize, 0); }

int32_t initmemmanreserve(int32_t nheaders, int32_t reserve) { return initmemman(nheaders, 0, reserve); }

// Keeps the request between 8 and 16 MB. With the fixed figures of memorystatusfrom the estimate
// is 127926272, so 16777216 is asked for.
int32_t initmemmanauto(int32_t nheaders) {
  uint32_t size = physmemestimate();
  if (size < 8388608u) size = 8388608u;
  if (size > 16777216u) size = 16777216u;
  return initmemman(nheaders, static_cast<int32_t>(size), 0);
}

// The caller keeps ownership of the region, and restorememman will not free it. Alignment here is
// 8 bytes, or 32 with MB_ALTALIGN, and there is no arena for separate page allocations, so galloc
// returns null.
int32_t initmemmanbuf(int32_t nheaders, void* base, int32_t size) {
  createlock();
  Hold h;
  if (lowmemadr) return static_cast<int32_t>(highmemadr - lowmemadr);
  if (!base || size <= 0) return 0;
  if (!layout(static_cast<char*>(base), size, nheaders, 8, 32, false)) {
    lowmemadr = highmemadr = nullptr;
    return 0;
  }
  g.ownregion = false;
  return size;
}

// The separately allocated pages must go first, because the headers that list them lie inside the
// region released next. All blocks are gone afterwards and a new init call may follow; the lock is
// kept, as Hold has still to release it.
void restorememman() {
  Hold h;
  if (!lowmemadr) return;
  MemArena& v = memarenas[kVmm];
  if (v.low)
    for (MemBlock* b = v.low->next; b && b != v.high; b = b->next) sysfree(b->data);
  if (g.ownregion) sysfree(lowmemadr);
  std::memset(static_cast<void*>(memarenas), 0, sizeof memarenas);
  g.pool = nullptr;
  g.poolcount = 0;
  g.freeheaders = nullptr;
  g.ownregion = false;
  lowmemadr = highmemadr = nullptr;
  gallocount = 0;
}

// ---- Allocation ------------------------------------------------------------

MemBlock* allocblock(const char* name, int32_t size, uint32_t flags) {
  Hold h;
  return allocblockcore(name, size, flags);
}

MemBlock* allocblockalt(const char* name, int32_t size, uint32_t flags) { return allocblock(name, size, flags); }

void* allocmem(const char* name, int32_t size, uint32_t flags) {
  Hold h;
  MemBlock* b = allocblockcore(name, size, flags);
  return b ? b->data : nullptr;
}

void* allocmemalt(const char* name, int32_t size, uint32_t flags) { return allocmem(name, size, flags); }

void* allocmemx(const char* name, int32_t size, uint32_t flags, int32_t) { return allocmem(name, size, flags); }

// For n = 100 the block is 112 bytes: "GMEM" at 0, the size in little-endian order at 4, the
// caller's bytes at 8 and "GEND" at 108. The result points 8 bytes into the block, so it has to be
// released with gfree; freemem would not find that address.
void* galloc(int32_t n) {
  if (n <= 0 || n > INT32_MAX - kFrameExtra) return nullptr;
  Hold h;
  auto* p = static_cast<char*>(allocmem("galloc", n + kFrameExtra, MB_VMM));
  if (!p) return nullptr;
  uint32_t u = static_cast<uint32_t>(n);
  const unsigned char le[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                               static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  std::memcpy(p, "GMEM", 4);
  std::memcpy(p + 4, le, 4);
  std::memcpy(p + 8 + n, "GEND", 4);
  gallocount++;
  return p + 8;
}

// ---- Freeing ---------------------------------------------------------------

void freemem(void* data) {
  Hold h;
  if (MemBlock* b = getmemblockcore(data)) freeblockcore(b);
}

void freeblock(MemBlock* b) {
  Hold h;
  if (islive(b)) freeblockcore(b);
}

int gfree(void* data) {
  if (!data) return 0;
  Hold h;
  // Find the block first: the frame's bytes are read only inside a live
  // galloc block, never around an arbitrary address.
  auto* base = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(data) - 8);
  MemBlock* b = getmemblockcore(base);
  static const char kName[12] = {'g', 'a', 'l', 'l', 'o', 'c'};
  if (!b || !isvmm(arenaof(b)) || std::memcmp(b->name, kName, 12) != 0) return 0;
  // At least 12 requested bytes guarantee that the tag and the size field can be read.
  if (b->reqsize < kFrameExtra || std::memcmp(base, "GMEM", 4) != 0) return 0;
  unsigned char le[4];
  std::memcpy(le, base + 4, 4);
  int32_t n = static_cast<int32_t>(le[0] | le[1] << 8 | le[2] << 16 | static_cast<uint32_t>(le[3]) << 24);
  // The frame's size must be the block's own: this bounds the end-tag read.
  if (n <= 0 || n != b->reqsize - kFrameExtra) return 0;
  if (std::memcmp(base + 8 + n, "GEND", 4) != 0) return 0;
  std::memcpy(base, "GFRE", 4);
  freeblockcore(b);
  gallocount--;
  return 1;
}

void freeblockabove(MemBlock* b) {
  Hold h;
  if (!islive(b)) return;
  MemBlock* n = b->next;
  while (n && !(n->flags & MB_HIGH)) {
    // Read before the block is freed, since putheader reuses the next field for the free list.
    MemBlock* next = n->next;
    freeblockcore(n);
    n = next;
  }
}

void freememabove(void* data) {
  Hold h;
  if (MemBlock* b = getmemblockcore(data)) freeblockabove(b);
}

// ---- Lookup and accessors --------------------------------------------------

MemBlock* getmemblock(void* data) {
  Hold h;
  return getmemblockcore(data);
}

MemBlock* findblockbyadr(void* address) {
  Hold h;
  return findcontaining(address);
}

MemBlock* findblockcontaining(void* address) { return findblockbyadr(address); }

// A moveable or purgeable block can be moved by another allocation or resize, so fetch the address
// again after such calls instead of keeping it.
void* getblockadr(MemBlock* b) {
  Hold h;
  return islive(b) ? b->data : nullptr;
}

int32_t getblocksize(MemBlock* b) {
  Hold h;
  return islive(b) ? b->reqsize : 0;
}

int32_t getmemsize(void* data) {
  Hold h;
  MemBlock* b = getmemblockcore(data);
  return b ? b->reqsize : 0;
}

// The pointer leads into the header itself and the name may lack a terminator, so read at most 12
// characters and not after the block is freed.
char* getblockname(MemBlock* b) { return b ? b->name : nullptr; }

uint32_t getblockflags(MemBlock* b) {
  Hold h;
  return b ? b->flags : 0;
}

MemBlock* findblockbyname(const char* name, uint32_t flags) {
  Hold h;
  return findbyname(name, flags, false);
}

MemBlock* findblock(const char* name) { return findblockbyname(name, MB_RAM); }

// ---- Resizing --------------------------------------------------------------

int32_t resizeblock(MemBlock* b, int32_t size) {
  Hold h;
  return resizeblockcore(b, size);
}

int32_t resizeblockalt(MemBlock* b, int32_t size) { return resizeblock(b, size); }

int32_t resizemem(void* data, int32_t size) {
  Hold h;
  MemBlock* b = getmemblockcore(data);
  return b ? resizeblockcore(b, size) : 0;
}

int32_t resizememalt(void* data, int32_t size) { return resizemem(data, size); }

int32_t resizememx(void* data, int32_t size, int32_t) { return resizemem(data, size); }

// ---- Moveable and purgeable blocks ----------------------------------------

void lockblock(MemBlock* b) {
  Hold h;
  if (islive(b)) b->flags &= ~MB_MOVEABLE;
}

void unlockblock(MemBlock* b) {
  Hold h;
  if (islive(b)) b->flags |= MB_MOVEABLE;
}

// Replaces the earlier priority, and higher values are purged sooner. From here on any allocation
// in the same arena may free the block, so the owner must reclaim it by name and be ready for
// null.
void setpurgeable(MemBlock* b, int32_t priority) {
  Hold h;
  if (!islive(b)) return;
  b->flags = (b->flags & ~MB_PRIORITYMASK) | MB_PURGEABLE | (static_cast<uint32_t>(priority) & MB_PRIORITYMASK);
}

void setpurgeableblock(MemBlock* b) { setpurgeable(b, 1); }

void setpurgeablemem(void* data) { setpurgeablememp(data, 1); }

void setpurgeablememp(void* data, int32_t priority) {
  Hold h;
  setpurgeable(getmemblockcore(data), priority);
}

void markblock(MemBlock* b, int32_t on) {
  Hold h;
  if (!islive(b)) return;
  if (on)
    b->flags |= MB_MARK;
  else
    b->flags &= ~MB_MARK;
}

void markmem(void* data, int32_t on) {
  Hold h;
  markblock(getmemblockcore(data), on);
}

MemBlock* reclaimblockin(const char* name, uint32_t flags) {
  Hold h;
  return reclaimcore(name, flags);
}

MemBlock* reclaimblock(const char* name) { return reclaimblockin(name, MB_RAM); }

void* reclaimmemin(const char* name, uint32_t flags) {
  Hold h;
  MemBlock* b = reclaimcore(name, flags);
  return b ? b->data : nullptr;
}

void* reclaimmem(const char* name) { return reclaimmemin(name, MB_RAM); }

MemBlock* findpurgeable(const char* name, uint32_t flags) {
  Hold h;
  return findbyname(name, flags, true);
}

void* findpurgeablemem(const char* name) {
  Hold h;
  MemBlock* b = findbyname(name, MB_RAM, true);
  return b ? b->data : nullptr;
}

int32_t purgemem(uint32_t flags) {
  Hold h;
  return purgeblock(flags);
}

int32_t outofmemory(uint32_t flags) { return outofmemorylocked(flags); }

// Takes the lock again although allocblockcore already holds it. A result of 1 means one block was
// freed and the allocation is worth another try.
int32_t outofmemorylocked(uint32_t flags) {
  Hold h;
  return purgeblock(flags);
}

int32_t compactmemdown() {
  Hold h;
  MemArena& a = memarenas[kRam];
  return a.low ? compactdown(a.high, a.low) : 0;
}

int32_t compactmemup() {
  Hold h;
  MemArena& a = memarenas[kRam];
  return a.low ? compactup(a.low, a.high) : 0;
}

// ---- Statistics and debug checks -------------------------------------------

namespace {

// Visits the gaps of an address-ordered arena.
template <typename F>
void eachgap(const MemArena& a, F f) {
  for (MemBlock* h = a.low; h && h != a.high; h = h->next) {
    ptrdiff_t gap = h->next->data - blockend(h);
    if (gap > 0) f(gap);
  }
}

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// A block that is both purgeable and moveable counts as purgeable, so the three totals never count
// a block twice. Whole spans are added up, not requested sizes.
int64_t usedram(uint32_t want) {
  MemArena& a = memarenas[kRam];
  if (!a.low) return 0;
  int64_t sum = 0;
  for (MemBlock* h = a.low->next; h && h != a.high; h = h->next) {
    uint32_t kind = 0;
    if (h->flags & MB_PURGEABLE)
      kind = MB_PURGEABLE;
    else if (h->flags & MB_MOVEABLE)
      kind = MB_MOVEABLE;
    if (kind == want) sum += h->size;
  }
  return sum;
}

}  // namespace

int32_t largestfreemem() { return largestfree(MB_RAM); }

// The largest gap is measured without compacting or purging, so an allocation may succeed with
// more than this. Alignment is not deducted.
int32_t largestfree(uint32_t flags) {
  Hold h;
  MemArena* a = arenafor(flags);
  if (!a->low) return 0;
  if (isvmm(a)) return clamp32(availpagefile());
  int64_t best = 0;
  eachgap(*a, [&](int64_t gap) {
    if (gap > best) best = gap;
  });
  best -= a->guard;
  return best > 0 ? clamp32(best) : 0;
}

int32_t largestpurgeable(uint32_t flags) {
  Hold h;
  MemArena* a = arenafor(flags);
  if (!a->low) return 0;
  int64_t best = 0;
  if (isvmm(a)) {
    // Every block is its own allocation: purging frees one block at a time.
    for (MemBlock* b = a->low->next; b && b != a->high; b = b->next)
      if ((b->flags & MB_PURGEABLE) && b->size > best) best = b->size;
    return clamp32(best);
  }
  // A run stretches from the end of one unpurgeable block to the start of the next, taking in the
  // gaps and purgeable blocks between. A fixed block ending at 0x1000, a purgeable one up to
  // 0x1800 and the next fixed one at 0x2000 give 4096.
  char* runstart = blockend(a->low);
  for (MemBlock* b = a->low->next; b; b = b->next) {
    if (b == a->high || !(b->flags & MB_PURGEABLE)) {
      if (b->data - runstart > best) best = b->data - runstart;
      runstart = blockend(b);
    }
    if (b == a->high) break;
  }
  return clamp32(best);
}

int32_t freememtotal() {
  Hold h;
  MemArena& a = memarenas[kRam];
  if (!a.low) return 0;
  int64_t sum = 0;
  eachgap(a, [&](int64_t gap) { sum += gap; });
  return clamp32(sum);
}

int32_t fixedmemused() {
  Hold h;
  return clamp32(usedram(0));
}

int32_t moveablememused() {
  Hold h;
  return clamp32(usedram(MB_MOVEABLE));
}

int32_t purgeablememused() {
  Hold h;
  return clamp32(usedram(MB_PURGEABLE));
}

void setblockguard(MemBlock* b) {
  Hold h;
  if (islive(b)) writeguard(b);
}

// An unguarded or unknown block counts as intact; 0 means the bytes after the requested size no
// longer hold the mark.
int32_t checkblockguard(MemBlock* b) {
  Hold h;
  if (!islive(b) || !(b->flags & MB_GUARDED)) return 1;
  return std::memcmp(b->data + b->reqsize, "BEND", 4) == 0 ? 1 : 0;
}

int32_t checkmemguards() {
  Hold h;
  for (auto& a : memarenas) {
    if (!a.low) continue;
    for (MemBlock* b = a.low->next; b && b != a.high; b = b->next)
      if (!checkblockguard(b)) return 0;
  }
  return 1;
}

// ---- System memory ---------------------------------------------------------

void* sysalloc(int32_t* size) {
  if (!size || *size < 0) return nullptr;
  int64_t ps = static_cast<int64_t>(plat::page_size());
  int64_t rounded = (static_cast<int64_t>(*size) + ps - 1) / ps * ps;
  if (rounded == 0) rounded = ps;
  if (rounded > INT32_MAX) return nullptr;
  void* p = plat::vm_alloc(static_cast<size_t>(rounded));
  if (p) *size = static_cast<int32_t>(rounded);
  return p;
}

void sysfree(void* p) { plat::vm_free(p); }

namespace {

constexpr uint64_t kClampAbove = 268435456;  // available virtual space
constexpr uint32_t kPhysmemOther = 6291456;  // what the system keeps for itself

uint32_t sat32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

}  // namespace

// Above 256 MB of available virtual space, fixed figures replace the real ones, for example 128 MB
// in total and 112 MB available. They bound what initmemman asks for, whatever the machine has.
// Below that the real values are passed on, each capped to fit 32 bits.
void memorystatusfrom(const plat::MemStatus* real, MemoryStatus* out) {
  if (real->avail_virtual > kClampAbove) {
    out->load = 12;
    out->totalphys = 134217728;
    out->availphys = 117440512;
    out->totalpagefile = 134217728;
    out->availpagefile = 117440512;
    out->totalvirtual = 268435456;
    out->availvirtual = 234881024;
    return;
  }
  out->load = real->load;
  out->totalphys = sat32(real->total_phys);
  out->availphys = sat32(real->avail_phys);
  out->totalpagefile = sat32(real->total_pagefile);
  out->availpagefile = sat32(real->avail_pagefile);
  out->totalvirtual = sat32(real->total_virtual);
  out->availvirtual = sat32(real->avail_virtual);
}

void memorystatus(MemoryStatus* out) {
  plat::MemStatus real;
  plat::memory_status(&real);
  memorystatusfrom(&real, out);
}

uint32_t availpagefile() {
  MemoryStatus s;
  memorystatus(&s);
  return s.availpagefile;
}

uint32_t totalphysmem() {
  MemoryStatus s;
  memorystatus(&s);
  return s.totalphys;
}

uint32_t availphysmem() {
  MemoryStatus s;
  memorystatus(&s);
  return s.availphys;
}

// There is no registry figure of what the system keeps; the fixed estimate
// stands in for it.
uint32_t physmemestimate() {
  uint32_t total = totalphysmem();
  // Returns 0 for a small total, as the unsigned subtraction would otherwise wrap to a huge value.
  return total > kPhysmemOther ? total - kPhysmemOther : 0;
}
