// Memory manager: named blocks in arenas, freed by data address; system
// pages; framed scratch buffers.
//
// Every operation takes the one memory lock (recursive), so blocks may be
// allocated and freed on any thread. Fixed blocks never move. A moveable or
// purgeable block may move (compaction) or vanish (purging) during any
// allocation, resize or compaction: its holder keeps the header and reads
// getblockadr again afterwards.
#pragma once

#include <cstdint>

#include "lib/sys/thread.h"

namespace plat {
struct MemStatus;
}

// Block flags (also the flags argument of every allocation).
enum : uint32_t {
  MB_PRIORITYMASK = 0x0007,
  MB_PURGEABLE = 0x0008,
  MB_MOVEABLE = 0x0010,
  MB_HIGH = 0x0020,
  MB_ALTALIGN = 0x0040,
  MB_ARENAMASK = 0x0F00,
  MB_MARK = 0x2000,
  MB_GUARDED = 0x4000,
  MB_SENTINEL = 0x8000,
};

// Arena flags.
enum : uint32_t {
  MB_RAM = 0x000,
  MB_VMM = 0x300,
};

struct MemBlock {
  char* data;
  char name[12];
  int32_t size;
  int32_t reqsize;
  uint32_t flags;
  uint32_t serial;
  MemBlock* next;
  MemBlock* prev;
};

// An arena whose LOW sentinel is null does not exist.
struct MemArena {
  MemBlock* low;
  MemBlock* high;
  uintptr_t alignmask;
  uintptr_t altalignmask;
  uint32_t fallback;  // carried, not acted upon: no arena of this system has one
  int32_t guard;
};

extern MemArena memarenas[16];
extern char* lowmemadr;
extern char* highmemadr;
extern uint32_t memserial;
extern int32_t moveblocks;
extern uint32_t defmemflags;
extern int32_t gallocount;

// Start and end. The initialisers return the region size (pool included),
// 0 on failure; while a manager exists they change nothing and return its
// size.
int32_t initmemman(int32_t nheaders, int32_t maxsize, int32_t reserve);
int32_t initmemmanlimit(int32_t nheaders, int32_t maxsize);
int32_t initmemmanreserve(int32_t nheaders, int32_t reserve);
int32_t initmemmanauto(int32_t nheaders);
int32_t initmemmanbuf(int32_t nheaders, void* base, int32_t size);
// Ends the manager: the region and every MB_VMM block go back to the system.
void restorememman();

// Allocation. Null when the size is negative, the arena does not exist, the
// header pool is empty or the arena has no room even after purging. Blocks
// are freed by address, so an empty MB_RAM block still takes one alignment
// unit and no two blocks share an address.
void* allocmem(const char* name, int32_t size, uint32_t flags);
void* allocmemalt(const char* name, int32_t size, uint32_t flags);
void* allocmemx(const char* name, int32_t size, uint32_t flags, int32_t ignored);
MemBlock* allocblock(const char* name, int32_t size, uint32_t flags);
MemBlock* allocblockalt(const char* name, int32_t size, uint32_t flags);
// Framed scratch buffer in MB_VMM; null for n <= 0.
void* galloc(int32_t n);

// Freeing. Null or an address that is no block's does nothing.
void freemem(void* data);
void freeblock(MemBlock* b);
// 1 when data is an intact galloc frame (now freed), else 0.
int gfree(void* data);
// Frees every block listed after b up to the next one flagged MB_HIGH.
void freeblockabove(MemBlock* b);
void freememabove(void* data);

// Lookup and accessors.
MemBlock* getmemblock(void* data);
MemBlock* findblockbyadr(void* address);
MemBlock* findblockcontaining(void* address);
void* getblockadr(MemBlock* b);
int32_t getblocksize(MemBlock* b);
int32_t getmemsize(void* data);
char* getblockname(MemBlock* b);
uint32_t getblockflags(MemBlock* b);
MemBlock* findblockbyname(const char* name, uint32_t flags);
MemBlock* findblock(const char* name);

// Resizing: the new size, 0 on failure; -1 asks for the room in place.
int32_t resizemem(void* data, int32_t size);
int32_t resizememalt(void* data, int32_t size);
int32_t resizememx(void* data, int32_t size, int32_t ignored);
int32_t resizeblock(MemBlock* b, int32_t size);
int32_t resizeblockalt(MemBlock* b, int32_t size);

// Moveable and purgeable blocks.
void lockblock(MemBlock* b);
void unlockblock(MemBlock* b);
void setpurgeable(MemBlock* b, int32_t priority);
void setpurgeableblock(MemBlock* b);
void setpurgeablemem(void* data);
void setpurgeablememp(void* data, int32_t priority);
void markblock(MemBlock* b, int32_t on);
void markmem(void* data, int32_t on);
MemBlock* reclaimblock(const char* name);
void* reclaimmem(const char* name);
MemBlock* reclaimblockin(const char* name, uint32_t flags);
void* reclaimmemin(const char* name, uint32_t flags);
MemBlock* findpurgeable(const char* name, uint32_t flags);
void* findpurgeablemem(const char* name);
int32_t purgemem(uint32_t flags);
int32_t outofmemory(uint32_t flags);
int32_t outofmemorylocked(uint32_t flags);
int32_t compactmemdown();
int32_t compactmemup();

// Statistics and debug checks. The three "used" sums partition the blocks of
// MB_RAM: purgeable ones, moveable ones that are not purgeable, the rest.
int32_t largestfreemem();
int32_t largestfree(uint32_t flags);
int32_t largestpurgeable(uint32_t flags);
int32_t freememtotal();
int32_t fixedmemused();
int32_t moveablememused();
int32_t purgeablememused();
// Writes "BEND" right after the requested size when the block has 4 bytes to
// spare there (otherwise nothing is written and the block stays unguarded).
void setblockguard(MemBlock* b);
int32_t checkblockguard(MemBlock* b);
int32_t checkmemguards();

// System memory. sysalloc rounds the size up to whole pages and stores it
// back; null on failure.
void* sysalloc(int32_t* size);
void sysfree(void* p);
uint32_t availpagefile();
uint32_t totalphysmem();
uint32_t availphysmem();
uint32_t physmemestimate();

// The memory status as the program sees it: above 256 MB of available
// virtual space the figures are the fixed ones of the compatibility layer.
struct MemoryStatus {
  uint32_t load;
  uint32_t totalphys, availphys;
  uint32_t totalpagefile, availpagefile;
  uint32_t totalvirtual, availvirtual;
};
void memorystatus(MemoryStatus* out);
// The same presentation of given system figures.
void memorystatusfrom(const plat::MemStatus* real, MemoryStatus* out);
