/*
 * Keeps the current drawing target, builds image windows as single memory blocks, and hands out
 * the row and column offset runs they draw through. The row table must exist before a window can
 * be created, so initrow, setrowtable or setscreensize comes first. Creation takes two runs by
 * reference count, and removal gives them back. Selecting a window locks its pixels first and then
 * copies the record into curwindow, so later clip changes touch that copy and not the window
 * itself.
 */
#include "lib/gfx/imagewin.h"

#include "lib/gfx/gfxinit.h"

#include <cstdio>
#include <cstring>

#include "lib/gfx/draw.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/debug.h"

HwHooks hwhooks = {};
SurfaceHooks surfacehooks = {};

ImageWindow curwindow = {};
ImageWindow screenwindow = {};
ImageWindow screenwindow2 = {};
ImageWindow* dummywindow = nullptr;

int32_t screenwidth = 640;
int32_t screenheight = 480;
int32_t screendepth = 16;
int32_t screendefaultdepth = 16;

uint32_t gfxmemflags = 0;

int32_t* rowtbl = nullptr;
int32_t rowtablesize = 14336;

namespace {

constexpr int32_t kMaxWidth = 16384;
constexpr int32_t kMaxHeight = 8192;
constexpr int32_t kShapeHeaderBytes = 16;

// Entries of the current table (rowtablesize may change after initrow).
int32_t gTableEntries = 0;
// True only for a table that initrow allocated; freerowtable must not free a buffer that came in
// through setrowtable.
bool gTableOwned = false;

// Turns the whole table into one free run; the 2 entries taken off are its count and reference
// count, so 14336 entries give a run of 14334 values. Runs handed out earlier lose their
// references here and can be overwritten by later allocations.
void resettable() {
  rowtbl[0] = gTableEntries - 2;
  rowtbl[1] = 0;
}

// The product is taken in 64 bits so that a large index times step cannot overflow before the
// shift. With start 0, step 4 and shift 3, as for a 4-bit window, column 5 gives 20 >> 3 = byte 2.
int32_t runvalue(int32_t start, int32_t step, int32_t shift, int32_t i) {
  const int64_t v = int64_t(start) + int64_t(i) * step;
  return int32_t(v >> (shift & 31));
}

// A run in use serves a request when its first count values are the ones
// the request would make (the runs carry no record of how they were made).
bool runmatches(const int32_t* values, int32_t start, int32_t step, int32_t shift, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (values[i] != runvalue(start, step, shift, i)) return false;
  return true;
}

}  // namespace

uint8_t windowdepthtype(int32_t bits) {
  switch (bits) {
    case 1: return SHAPE_1BIT;
    case 4: return SHAPE_4BIT;
    case 8: return SHAPE_8BIT;
    case 15: return SHAPE_1555;
    case 16: return SHAPE_565;
    case 24: return SHAPE_24BIT;
    case 32: return SHAPE_32BIT;
    default: return 0;
  }
}

// Only depth 15 differs from its storage size, because its pixels occupy 16 bits each; pitch and
// column offsets must use this value rather than the depth.
int32_t windowstoragebits(int32_t depth) {
  if (!windowdepthtype(depth)) return 0;
  return depth == 15 ? 16 : depth;
}

// ---- Row table ------------------------------------------------------------

int initrow() {
  // An existing table is kept and merely reset, so a changed rowtablesize takes effect only after
  // freerowtable. Fewer than 3 entries could not hold a run header and one value.
  if (!rowtbl) {
    if (rowtablesize < 3) return 0;
    rowtbl = static_cast<int32_t*>(allocmem("rowtbl", rowtablesize * 4, gfxmemflags));
    if (!rowtbl) return 0;
    gTableEntries = rowtablesize;
    gTableOwned = true;
  }
  resettable();
  return 1;
}

void freerowtable() {
  if (rowtbl && gTableOwned) freemem(rowtbl);
  rowtbl = nullptr;
  gTableEntries = 0;
  gTableOwned = false;
}

void setrowtable(int32_t* buffer, int32_t entries) {
  freerowtable();
  if (!buffer || entries < 3) return;
  rowtbl = buffer;
  gTableEntries = entries;
  gTableOwned = false;
  resettable();
}

// Searches the whole chain for a run in use that already holds the wanted values before settling
// for the first free run that is large enough. A longer run can serve a shorter request, since
// only the first count values are compared. Returns null without a table, for a negative count or
// when no free run fits. The values may be shared, so callers must not write to them.
int32_t* allocrow(int32_t start, int32_t step, int32_t shift, int32_t count) {
  if (!rowtbl || count < 0) return nullptr;
  int32_t freepos = -1;
  for (int32_t pos = 0; pos + 2 <= gTableEntries;) {
    const int32_t n = rowtbl[pos];
    int32_t* values = rowtbl + pos + 2;
    if (rowtbl[pos + 1] != 0) {
      if (n >= count && runmatches(values, start, step, shift, count)) {
        rowtbl[pos + 1]++;
        return values;
      }
    } else if (freepos < 0 && n >= count) {
      freepos = pos;
    }
    pos += 2 + n;
  }
  if (freepos < 0) return nullptr;
  const int32_t have = rowtbl[freepos];
  // Splits only when the remainder has room for its own header and at least 6 values. Taking 480
  // from a free run of 14334 puts the next header at entry 482 with a count of 13852. A smaller
  // surplus stays in the run, and the loop below fills it too, so the run's stored count describes
  // valid values throughout.
  if (have >= count + 8) {
    rowtbl[freepos] = count;
    const int32_t rest = freepos + 2 + count;
    rowtbl[rest] = have - count - 2;
    rowtbl[rest + 1] = 0;
  }
  rowtbl[freepos + 1] = 1;
  int32_t* values = rowtbl + freepos + 2;
  for (int32_t i = 0; i < rowtbl[freepos]; i++) values[i] = runvalue(start, step, shift, i);
  return values;
}

// Walks the chain from the start to find the run, because the previous run is needed for merging
// and runs hold no back link. A pointer that starts no run is ignored.
void releaserow(int32_t* values) {
  if (!rowtbl || !values) return;
  int32_t prev = -1;
  for (int32_t pos = 0; pos + 2 <= gTableEntries; prev = pos, pos += 2 + rowtbl[pos]) {
    if (rowtbl + pos + 2 != values) continue;
    if (rowtbl[pos + 1] == 0) return;  // already free: not ours to drop
    if (--rowtbl[pos + 1] != 0) return;
    const int32_t next = pos + 2 + rowtbl[pos];
    // The following run is absorbed first, so that the merge into the previous one carries both.
    // Each merge also regains a 2-entry header: 480 and 13852 become 14334 again.
    if (next + 2 <= gTableEntries && rowtbl[next + 1] == 0) rowtbl[pos] += rowtbl[next] + 2;
    if (prev >= 0 && rowtbl[prev + 1] == 0) rowtbl[prev] += rowtbl[pos] + 2;
    return;
  }
}

// ---- Creation -------------------------------------------------------------

MemBlock* createwindow(int32_t width, int32_t height, int32_t depth, uint32_t memflags, int report) {
  if (depth == 0) depth = screendepth ? screendepth : 8;
  if (!rowtbl) return nullptr;
  if (width < 0 || width > kMaxWidth || height < 0 || height > kMaxHeight) return nullptr;
  const uint8_t type = windowdepthtype(depth);
  if (!type) return nullptr;
  const int32_t bits = windowstoragebits(depth);
  // Rounds a row up to whole bytes: 10 pixels at 1 bit give (10 + 7) >> 3 = 2.
  const int32_t pitch = (width * bits + 7) >> 3;
  const int64_t size = int64_t(sizeof(ImageWindow)) + kShapeHeaderBytes + int64_t(height) * pitch;
  char name[32];
  std::snprintf(name, sizeof name, "%dx%dx%d", width, height, depth);
  MemBlock* block = size <= INT32_MAX ? allocblock(name, int32_t(size), memflags) : nullptr;
  // Only a failed block allocation is reported through abortconfirmcount; the other failures
  // return null without it.
  if (!block) {
    if (report) {
      abortconfirmcount++;
      (void)largestfreemem();
    }
    return nullptr;
  }
  auto* w = reinterpret_cast<ImageWindow*>(block->data);
  std::memset(block->data, 0, sizeof(ImageWindow) + kShapeHeaderBytes);
  uint8_t* header = reinterpret_cast<uint8_t*>(block->data) + sizeof(ImageWindow);
  setshapeheader(header, type, width, height);
  setwindowrecord(w, width, height, depth, 0, header, pitch, nullptr);
  // Row offsets start at 16 because base points at the shape header, not at the first pixel.
  // Column offsets are bit positions shifted down to bytes, so several columns share an offset at
  // depths below 8.
  w->rowrun = allocrow(kShapeHeaderBytes, pitch, 0, height);
  w->colrun = allocrow(0, bits, 3, width);
  if (!w->rowrun || !w->colrun) {
    // Either run may be null here; releaserow ignores null, so whichever one was obtained is
    // returned before the block goes.
    releaserow(w->rowrun);
    releaserow(w->colrun);
    freeblock(block);
    return nullptr;
  }
  return block;
}

MemBlock* createwindowh(int32_t width, int32_t height, int32_t depth, uint32_t memflags) {
  return createwindow(width, height, depth, memflags, 1);
}

MemBlock* createwindowhq(int32_t width, int32_t height, int32_t depth, uint32_t memflags) {
  return createwindow(width, height, depth, memflags, 0);
}

ImageWindow* createwindowp(int32_t width, int32_t height, int32_t depth, uint32_t memflags, int report) {
  MemBlock* b = createwindow(width, height, depth, memflags, report);
  return b ? reinterpret_cast<ImageWindow*>(b->data) : nullptr;
}

ImageWindow* makewindow(int32_t width, int32_t height, int32_t depth, uint32_t memflags) {
  return createwindowp(width, height, depth, memflags, 1);
}

ImageWindow* makewindowq(int32_t width, int32_t height, int32_t depth, uint32_t memflags) {
  return createwindowp(width, height, depth, memflags, 0);
}

ImageWindow* makescreenwindow(int32_t width, int32_t height, uint32_t memflags) {
  return createwindowp(width, height, screendepth, memflags, 1);
}

ImageWindow* makescreenwindowp(int32_t width, int32_t height, uint32_t memflags, int report) {
  return createwindowp(width, height, screendepth, memflags, report);
}

ImageWindow* makescreenwindowq(int32_t width, int32_t height, uint32_t memflags) {
  return createwindowp(width, height, screendepth, memflags, 0);
}

// ---- Selection ------------------------------------------------------------

int setwindowa(ImageWindow* window, int) {
  int locked;
  if (hwhooks.select) {
    locked = hwhooks.select(window);
  } else if (!window) {
    if (surfacehooks.unlock) surfacehooks.unlock();
    locked = 1;
  } else if (!window->surface) {
    // Nothing of ours to lock, but another surface may still be held.
    if (surfacehooks.unlock) surfacehooks.unlock();
    locked = 1;
  } else {
    // Without a lock hook a window that has a surface counts as failed and takes the dummy path
    // below.
    locked = surfacehooks.lock ? surfacehooks.lock(window) : 0;
  }

  if (!window) {
    // Screen pixel format, no pixels, empty clip: drawing does nothing while
    // colour conversions keep working.
    curwindow = ImageWindow{};
    curwindow.depth = screenwindow.depth;
    curwindow.type = screenwindow.type;
    curwindow.hwtarget = screenwindow.hwtarget;
    curwindow.colrun = screenwindow.colrun;
    return locked;
  }
  if (locked) {
    curwindow = *window;
    return locked;
  }
  // Made at the first failed lock and then kept, so drawing after a failure lands in harmless
  // memory. If it cannot be created, an all-zero record becomes current, and its clip is empty.
  if (!dummywindow) dummywindow = makewindow(8, 8, screendepth, gfxmemflags);
  if (dummywindow)
    curwindow = *dummywindow;
  else
    curwindow = ImageWindow{};
  return 0;
}

int setwindow(ImageWindow* window) { return setwindowa(window, 1); }
int setwindowq(ImageWindow* window) { return setwindowa(window, 0); }
int setscreenwindow() { return setwindow(&screenwindow); }
int setscreenwindow2() { return setwindow(&screenwindow2); }
int unlockdisplay() { return setwindow(nullptr); }
ImageWindow* getscreenwindow() { return &screenwindow; }
ImageWindow* getscreenwindow2() { return &screenwindow2; }

// Takes a window whose record starts its own memory block, since the record itself is freed. If
// the window is current, curwindow still holds its old pointers, so select another before drawing.
void removewindow(ImageWindow* window) {
  if (!window) return;
  if (window->surface && surfacehooks.release) surfacehooks.release(window->surface);
  if (window->rowrun) releaserow(window->rowrun);
  if (window->colrun) releaserow(window->colrun);
  window->rowrun = nullptr;
  window->colrun = nullptr;
  window->tag = kWindowRemovedTag;
  freemem(window);
}

// Limits each edge to the current window but does not order them: at width 640, edges -5 and 700
// become 0 and 640. Selecting a window again brings back the clip stored in its own record.
void setclip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  auto limit = [](int32_t v, int32_t max) { return v < 0 ? 0 : (v > max ? max : v); };
  curwindow.x0 = limit(x0, curwindow.width);
  curwindow.y0 = limit(y0, curwindow.height);
  curwindow.x1 = limit(x1, curwindow.width);
  curwindow.y1 = limit(y1, curwindow.height);
}

void fillclip(uint32_t pixel) {
  fillrect(curwindow.x0, curwindow.y0, curwindow.x1 - curwindow.x0, curwindow.y1 - curwindow.y0, pixel);
}

// Stores plain copies without taking run references, so the saved windows must stay alive until
// the state is restored.
void savewindowstate(void* buffer) {
  auto* out = static_cast<ImageWindow*>(buffer);
  std::memcpy(&out[0], &curwindow, sizeof(ImageWindow));
  std::memcpy(&out[1], &screenwindow, sizeof(ImageWindow));
}

void restorewindowstate(const void* buffer) {
  // Copies, so the caller's buffer may be unaligned or reused.
  ImageWindow saved[2];
  std::memcpy(saved, buffer, sizeof saved);
  // Restored before any selection, because selecting null copies the screen's pixel format and the
  // row run comparisons below use this record.
  screenwindow = saved[1];
  // A saved "no window" state (after unlockdisplay) is selected as such, not
  // handed to the lock as if it were a window.
  if (saved[0].tag != kWindowTag) {
    setwindowq(nullptr);
    return;
  }
  // The lock may give the record another pitch and row run, and a driver
  // lock keeps a pointer to it: a saved screen window is selected as the
  // screen window itself, anything else as a record that outlives the call.
  static ImageWindow restored;
  ImageWindow* target = &restored;
  if (saved[0].rowrun && saved[0].rowrun == screenwindow.rowrun)
    target = &screenwindow;
  else if (saved[0].rowrun && saved[0].rowrun == screenwindow2.rowrun)
    target = &screenwindow2;
  else
    restored = saved[0];
  // Selection copies the target's own clip, so the saved one is put back afterwards; after a
  // failed lock the replacement window keeps its own clip.
  if (setwindowq(target)) {
    curwindow.x0 = saved[0].x0;
    curwindow.y0 = saved[0].y0;
    curwindow.x1 = saved[0].x1;
    curwindow.y1 = saved[0].y1;
  }
}

ClipRect currentclip() {
  const ImageWindow& w = curwindow;
  ClipRect r{w.x0, w.y0, w.x1, w.y1};
  if (r.x0 < 0) r.x0 = 0;
  if (r.y0 < 0) r.y0 = 0;
  if (r.x1 > w.width) r.x1 = w.width;
  if (r.y1 > w.height) r.y1 = w.height;
  // Missing pixels or runs make the rectangle empty by closing its width, so code that loops over
  // it never follows a null pointer.
  if (!w.base || !w.rowrun || !w.colrun) r.x1 = r.x0;
  return r;
}

void setwindowrecord(ImageWindow* w, int32_t width, int32_t height, int32_t depth, uint8_t hwtarget, uint8_t* base,
                     int32_t pitch, void* surface) {
  // Clears the run pointers without releasing them, so a record that holds runs must give them
  // back first.
  std::memset(w, 0, sizeof(ImageWindow));
  w->tag = kWindowTag;
  w->width = width;
  w->height = height;
  w->x1 = width;
  w->y1 = height;
  w->depth = uint8_t(depth);
  w->type = windowdepthtype(depth);
  w->hwtarget = hwtarget;
  w->base = base;
  w->pitch = pitch;
  w->surface = surface;
}

void setscreensize(int32_t width, int32_t height, int32_t depth) {
  screenwidth = width ? width : 640;
  screenheight = height ? height : 480;
  screendepth = depth ? depth : screendefaultdepth;
  // initrow also resets an existing table, so runs held by windows made earlier are no longer
  // reserved after this call.
  if (videomode == 0) initrow();
}
