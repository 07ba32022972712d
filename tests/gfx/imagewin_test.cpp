/*
 * Checks the creation, selection and removal of image windows, and the shared table of row and
 * column offsets they draw through. A window is one memory block holding a record, a 16-byte shape
 * header and the pixels, while its two offset runs live in the table. Selecting a window copies
 * its record into curwindow, and the drawers use that copy with its clip. Several tests therefore
 * compare the record with the copy, or draw and then look at the pixel bytes. Others compare free
 * memory and the table's first run before and after, so a window left unremoved would upset their
 * counts.
 */
#include "lib/gfx/imagewin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/gfx/draw.h"
#include "lib/sys/debug.h"
#include "lib/gfx/pixfmt.h"
#include "tests/gfx/gfxfixture.h"

namespace {

using Windows = GfxTest;

// Field by field: the record has padding.
bool samewindow(const ImageWindow& a, const ImageWindow& b) {
  return a.tag == b.tag && a.width == b.width && a.height == b.height && a.x0 == b.x0 && a.y0 == b.y0 &&
         a.x1 == b.x1 && a.y1 == b.y1 && a.depth == b.depth && a.type == b.type && a.hwtarget == b.hwtarget &&
         a.base == b.base && a.pitch == b.pitch && a.rowrun == b.rowrun && a.colrun == b.colrun &&
         a.surface == b.surface;
}

// One window to create and the layout expected of it. The pitch is in bytes, rounded up to a whole
// byte: 5 pixels of 4 bits are 20 bits, so 3 bytes. Column offsets are bytes too, so at 4 bits two
// neighbouring pixels share one: 0, 0, 1, 1, 2.
struct CreateCase {
  int32_t width, height, depth;
  int32_t pitch;
  uint8_t type;
  std::vector<int32_t> columns;  // the first few column offsets
};

TEST_F(Windows, CreationLaysOutRecordHeaderPixelsAndRuns) {
  const CreateCase cases[] = {
      {5, 3, 4, 3, 0x7A, {0, 0, 1, 1, 2}},
      {7, 2, 15, 14, 0x7E, {0, 2, 4, 6, 8, 10, 12}},
      {10, 2, 1, 2, 0x79, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {3, 2, 24, 9, 0x7F, {0, 3, 6}},
      {4, 4, 32, 16, 0x7D, {0, 4, 8, 12}},
      {6, 5, 8, 6, 0x7B, {0, 1, 2, 3, 4, 5}},
      {640, 480, 16, 1280, 0x78, {0, 2, 4}},
      {0, 0, 8, 0, 0x7B, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
    MemBlock* b = createwindow(c.width, c.height, c.depth, 0, 1);
    ASSERT_NE(b, nullptr);
    auto* w = reinterpret_cast<ImageWindow*>(b->data);
    EXPECT_EQ(w->tag, 0x57494E44u);
    EXPECT_EQ(w->pitch, c.pitch);
    EXPECT_EQ(w->type, c.type);
    EXPECT_EQ(w->depth, c.depth);
    EXPECT_EQ(w->hwtarget, 0);
    EXPECT_EQ(w->surface, nullptr);
    EXPECT_EQ(w->x0, 0);
    EXPECT_EQ(w->y0, 0);
    EXPECT_EQ(w->x1, c.width);
    EXPECT_EQ(w->y1, c.height);
    // Record, header and pixels share one block: the 5x3x4 case needs 16 + 3 * 3 = 25 bytes after
    // the record.
    EXPECT_EQ(getblocksize(b), int32_t(sizeof(ImageWindow)) + 16 + c.height * c.pitch);
    EXPECT_EQ(std::string(getblockname(b)),
              std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
    // The base is a shape header of the window's own type and size.
    EXPECT_EQ(w->base, reinterpret_cast<uint8_t*>(w) + sizeof(ImageWindow));
    EXPECT_EQ(shapetype(w->base), c.type);
    EXPECT_EQ(shapewidth(w->base), c.width);
    EXPECT_EQ(shapeheight(w->base), c.height);
    EXPECT_EQ(shapenext(w->base), 0);
    // Row offsets count from the base and so include the 16 header bytes; column offsets start at
    // 0. A pixel's byte is at base + rowrun[y] + colrun[x].
    for (int32_t y = 0; y < c.height; y++) ASSERT_EQ(w->rowrun[y], 16 + y * c.pitch);
    for (size_t x = 0; x < c.columns.size(); x++) EXPECT_EQ(w->colrun[x], c.columns[x]) << "x " << x;
    removewindow(w);
  }
}

TEST_F(Windows, RefusedCreationsLeaveNothingBehind) {
  // One past each size limit, a negative value for each side, and two depths that have no window
  // type.
  struct Bad {
    int32_t w, h, depth;
  } bad[] = {{16385, 1, 8}, {1, 8193, 8}, {-1, 4, 8}, {4, -1, 8}, {4, 4, 12}, {4, 4, 2}};
  const int32_t before = freememtotal();
  for (const auto& c : bad) {
    EXPECT_EQ(createwindow(c.w, c.h, c.depth, 0, 1), nullptr) << c.w << "x" << c.h << "x" << c.depth;
    EXPECT_EQ(freememtotal(), before);
  }
  // Memory alone would not show a leaked run. An untouched table is a single free run: its length,
  // less the two header values, then a use count of 0.
  EXPECT_EQ(rowtbl[0], 14336 - 2);
  EXPECT_EQ(rowtbl[1], 0);

  freerowtable();
  EXPECT_EQ(createwindow(4, 4, 8, 0, 1), nullptr) << "no row table";
  EXPECT_EQ(makewindowq(4, 4, 8, 0), nullptr);
}

TEST_F(Windows, LimitsAreInclusive) {
  // 16384 columns do not fit the default table: a larger one is given.
  std::vector<int32_t> table(20000);
  setrowtable(table.data(), int32_t(table.size()));
  ImageWindow* wide = makewindow(16384, 1, 8, 0);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->colrun[16383], 16383);
  removewindow(wide);
  ImageWindow* tall = makewindow(1, 8192, 8, 0);
  ASSERT_NE(tall, nullptr);
  EXPECT_EQ(tall->rowrun[8191], 16 + 8191);
  removewindow(tall);
  EXPECT_EQ(table[0], 20000 - 2);
  // The table is this test's own vector, so it is given up before the vector is destroyed.
  freerowtable();
}

TEST_F(Windows, DepthZeroMeansScreenDepthThenEight) {
  // The depth is looked up at creation: a keeps 32 although screendepth changes afterwards.
  screendepth = 32;
  ImageWindow* a = createwindowp(2, 2, 0, 0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->depth, 32);
  screendepth = 0;
  ImageWindow* b = createwindowp(2, 2, 0, 0, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->depth, 8);
  screendepth = 15;
  ImageWindow* c = makescreenwindow(2, 2, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->depth, 15);
  removewindow(a);
  removewindow(b);
  removewindow(c);
}

TEST_F(Windows, RunsAreSharedAndMergedBackWhenFreed) {
  // Removes the wide window first, then the narrow one first. Columns 0..49 are the front of
  // 0..99, so one run serves both and must outlive whichever window goes first.
  for (int order = 0; order < 2; order++) {
    SCOPED_TRACE(order);
    ImageWindow* wide = makewindow(100, 10, 8, 0);
    ImageWindow* narrow = makewindow(50, 10, 8, 0);
    ASSERT_TRUE(wide && narrow);
    EXPECT_EQ(narrow->colrun, wide->colrun) << "a narrower window shares the wider run";
    EXPECT_NE(narrow->rowrun, wide->rowrun) << "pitches differ";
    ImageWindow* first = order ? narrow : wide;
    ImageWindow* second = order ? wide : narrow;
    int32_t* cols = second->colrun;
    removewindow(first);
    // The first removal only drops one use of the run; the values must still be intact for the
    // window that is left.
    for (int32_t x = 0; x < second->width; x++) ASSERT_EQ(cols[x], x);
    removewindow(second);
    EXPECT_EQ(rowtbl[0], 14336 - 2) << "one free run again";
    EXPECT_EQ(rowtbl[1], 0);
  }
}

TEST_F(Windows, FullRowTableRefusesWithoutLeaks) {
  ImageWindow* a = makewindow(1, 7000, 8, 0);
  ImageWindow* b = makewindow(1, 7000, 16, 0);
  ASSERT_TRUE(a && b);
  const int32_t before = freememtotal();
  // Pitches 1, 2 and 4 give different row offsets, so nothing is shared. Two runs of 7000 already
  // take 14000 of the 14334 values, and a third cannot fit.
  EXPECT_EQ(makewindow(1, 7000, 32, 0), nullptr);
  EXPECT_EQ(freememtotal(), before);
  removewindow(a);
  removewindow(b);
  // A single free run also shows that the refused window kept no hold on a column run.
  EXPECT_EQ(rowtbl[0], 14336 - 2);
}

TEST_F(Windows, AllocRowSplitsOnlyWithRoomAndMergesNeighbours) {
  int32_t table[30];
  setrowtable(table, 30);
  EXPECT_EQ(table[0], 28);
  // Each run has two values in front of it, its length and its use count, so the first run's data
  // starts at table + 2.
  int32_t* a = allocrow(0, 1, 0, 20);
  ASSERT_EQ(a, table + 2);
  EXPECT_EQ(table[0], 20);
  EXPECT_EQ(table[22], 6) << "the rest: 28 - 20 - 2";
  // 6 values left, fewer than 5 + 8: taken whole.
  int32_t* b = allocrow(100, 1, 0, 5);
  ASSERT_EQ(b, table + 24);
  EXPECT_EQ(table[22], 6);
  EXPECT_EQ(b[5], 105) << "every value of the run is filled";
  EXPECT_EQ(allocrow(7, 1, 0, 1), nullptr);
  // Same values: shared.
  EXPECT_EQ(allocrow(0, 1, 0, 10), a);
  EXPECT_EQ(table[1], 2u);
  releaserow(a);
  releaserow(a);
  EXPECT_EQ(table[1], 0);
  EXPECT_EQ(table[0], 20) << "next run still in use: no merge";
  releaserow(b);
  // The freed run's header becomes usable as well: 20 + 2 + 6 = 28.
  EXPECT_EQ(table[0], 28) << "merged into the free run before it";
  // Shift and step: (start + i * step) >> shift, arithmetic.
  int32_t* c = allocrow(-16, 4, 3, 5);
  ASSERT_NE(c, nullptr);
  // The shift rounds down, not towards zero: the second value is (-16 + 4) >> 3 = -12 >> 3 = -2.
  const int32_t want[] = {-2, -2, -1, -1, 0};
  for (int i = 0; i < 5; i++) EXPECT_EQ(c[i], want[i]);
  freerowtable();
}

int gSelectResult = 1;
std::vector<ImageWindow*> gSelected;
// Stands in for the driver's select hook and logs each call. A null window, meaning that none is
// selected, succeeds whatever gSelectResult says; for a real window 0 is a failed lock. The log
// outlives a test, so clear it before counting.
int fakeselect(ImageWindow* w) {
  gSelected.push_back(w);
  return w ? gSelectResult : 1;
}

TEST_F(Windows, FailedLockDrawsIntoTheDummy) {
  ImageWindow* w = makewindow(16, 16, 16, 0);
  ASSERT_NE(w, nullptr);
  std::memset(w->base + 16, 0, 16 * 16 * 2);
  hwhooks.select = fakeselect;
  gSelected.clear();
  gSelectResult = 0;
  EXPECT_EQ(setwindow(w), 0);
  ASSERT_EQ(gSelected.size(), 1u);
  EXPECT_EQ(gSelected[0], w);
  ASSERT_NE(dummywindow, nullptr);
  EXPECT_EQ(dummywindow->width, 8);
  EXPECT_EQ(dummywindow->depth, screendepth);
  EXPECT_EQ(curwindow.base, dummywindow->base);
  // The caller may ignore the failed setwindow and draw anyway; the pixels must land in the
  // dummy's memory.
  fillclip(0xFFFF);
  for (int i = 0; i < 16 * 16 * 2; i++) ASSERT_EQ(w->base[16 + i], 0) << "window untouched";
  EXPECT_EQ(dummywindow->base[16], 0xFF);
  ImageWindow* dummy = dummywindow;

  gSelectResult = 1;
  EXPECT_NE(setwindow(w), 0);
  EXPECT_TRUE(samewindow(curwindow, *w));
  // A second failure must reuse the dummy, not allocate another.
  gSelectResult = 0;
  setwindow(w);
  EXPECT_EQ(dummywindow, dummy) << "made once";
  gSelectResult = 1;
  removewindow(w);
}

TEST_F(Windows, NoWindowKeepsTheScreenFormatButDrawsNothing) {
  ImageWindow* screen = makewindow(8, 8, 16, 0);
  ASSERT_NE(screen, nullptr);
  screenwindow = *screen;
  // Set to a value that makewindow did not give, to show that it is carried over from
  // screenwindow.
  screenwindow.hwtarget = 1;
  hwhooks.select = fakeselect;
  gSelected.clear();
  EXPECT_EQ(unlockdisplay(), 1);
  ASSERT_EQ(gSelected.size(), 1u);
  EXPECT_EQ(gSelected[0], nullptr);
  EXPECT_EQ(curwindow.depth, 16);
  EXPECT_EQ(curwindow.type, 0x78);
  EXPECT_EQ(curwindow.hwtarget, 1);
  EXPECT_EQ(curwindow.colrun, screen->colrun);
  EXPECT_EQ(curwindow.base, nullptr);
  EXPECT_EQ(curwindow.x1 - curwindow.x0, 0);
  EXPECT_EQ(rgbtopixel(0xFFFFFFFF), 0xFFFFu) << "colours still convert at the screen's depth";
  // The base is null, so a drawer that got past the empty clip would have no pixels to write to.
  fillclip(0x1234);
  putpixel(0, 0, 1);
  EXPECT_EQ(plotline(0, 0, 5, 5, 1), 0);
  removewindow(screen);
}

TEST_F(Windows, SurfaceLockingWithoutASelectHook) {
  ImageWindow* w = makewindow(4, 4, 16, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(setwindow(w), 1) << "no surface: nothing to lock";
  // The copy shares its pixels and runs with w, so only w is removed.
  ImageWindow surfaced = *w;
  int token = 0;
  surfaced.surface = &token;
  EXPECT_EQ(setwindow(&surfaced), 0) << "no way to lock a surface";
  EXPECT_EQ(curwindow.base, dummywindow->base);
  // Static, so that the lambda can count without capturing anything.
  static int locks = 0;
  surfacehooks.lock = [](ImageWindow*) { return ++locks, 1; };
  EXPECT_EQ(setwindow(&surfaced), 1);
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(curwindow.surface, &token);
  removewindow(w);
}

TEST_F(Windows, ClipIsLimitedToTheWindowAndLostOnReselect) {
  ImageWindow* w = makewindow(640, 480, 8, 0);
  ASSERT_NE(w, nullptr);
  setwindow(w);
  // Each coordinate is limited by itself to 0..640 or 0..480. Their order is not corrected, which
  // is why the next clip can have its right edge left of its left edge.
  setclip(-5, -5, 10000, 10000);
  EXPECT_EQ(curwindow.x0, 0);
  EXPECT_EQ(curwindow.y0, 0);
  EXPECT_EQ(curwindow.x1, 640);
  EXPECT_EQ(curwindow.y1, 480);
  setclip(30, 40, 10, 20);  // stored as given: empty for every drawer
  EXPECT_EQ(curwindow.x0, 30);
  EXPECT_EQ(curwindow.x1, 10);
  std::memset(w->base + 16, 0, 640 * 480);
  fillrect(0, 0, 640, 480, 9);
  fillclip(9);
  for (int i = 0; i < 640 * 480; i++) ASSERT_EQ(w->base[16 + i], 0);
  EXPECT_EQ(w->x1, 640) << "the record itself keeps its clip";
  // Selecting copies the record again, which replaces the clip set on the copy.
  setwindow(w);
  EXPECT_EQ(curwindow.x0, 0);
  EXPECT_EQ(curwindow.x1, 640);
  removewindow(w);
}

TEST_F(Windows, SavedStateComesBackWithItsClip) {
  ImageWindow* a = makewindow(20, 20, 16, 0);
  ImageWindow* b = makewindow(10, 10, 16, 0);
  ASSERT_TRUE(a && b);
  screenwindow = *b;
  setwindow(a);
  setclip(2, 3, 12, 13);
  // The state holds two whole records, curwindow and screenwindow, hence the record's alignment.
  alignas(ImageWindow) uint8_t state[kWindowStateSize];
  static_assert(kWindowStateSize == 2 * sizeof(ImageWindow));
  savewindowstate(state);
  const ImageWindow saved = curwindow;
  setwindow(b);
  screenwindow.width = 99;
  // Hooked only after b is selected, so the log holds just the call made by the restore.
  hwhooks.select = fakeselect;
  gSelectResult = 1;
  gSelected.clear();
  restorewindowstate(state);
  EXPECT_TRUE(samewindow(curwindow, saved));
  EXPECT_EQ(screenwindow.width, 10);
  ASSERT_EQ(gSelected.size(), 1u);
  EXPECT_NE(gSelected[0], nullptr) << "the saved window is locked again";

  // A state saved with no window selected restores to no window.
  unlockdisplay();
  savewindowstate(state);
  setwindow(a);
  // Selecting a was logged as well; it is cleared so that only the restore counts.
  gSelected.clear();
  restorewindowstate(state);
  ASSERT_EQ(gSelected.size(), 1u);
  EXPECT_EQ(gSelected[0], nullptr);
  EXPECT_EQ(curwindow.base, nullptr);
  removewindow(a);
  removewindow(b);
}

TEST_F(Windows, RemovedWindowCarriesTheRemovedTag) {
  ImageWindow* w = makewindow(3, 3, 8, 0);
  ASSERT_NE(w, nullptr);
  // Looked up while the window is alive, to show that the record's address leads to its block;
  // after removal the same lookup must give null.
  MemBlock* b = getmemblock(w);
  ASSERT_NE(b, nullptr);
  removewindow(w);
  EXPECT_EQ(w->tag, 0x57494E6Bu);  // main-arena memory stays mapped
  EXPECT_EQ(getmemblock(w), nullptr) << "block freed";
}

TEST_F(Windows, FailedAllocationCountsTheReport) {
  const int32_t before = abortconfirmcount;
  // Both sides are at their limits, and the pixels alone would take 16384 * 8192 * 4 = 536870912
  // bytes. The last argument decides whether the failure is counted: 0 leaves the count alone, 1
  // adds one.
  EXPECT_EQ(createwindow(16384, 8192, 32, 0, 0), nullptr);
  EXPECT_EQ(abortconfirmcount, before);
  EXPECT_EQ(createwindow(16384, 8192, 32, 0, 1), nullptr);
  EXPECT_EQ(abortconfirmcount, before + 1);
  // The count is a global, so the deliberate failure is taken out again.
  abortconfirmcount = before;
}

TEST_F(Windows, DepthTypes) {
  const std::pair<int32_t, uint8_t> table[] = {{1, 0x79},  {4, 0x7A},  {8, 0x7B}, {15, 0x7E}, {16, 0x78},
                                               {24, 0x7F}, {32, 0x7D}, {0, 0},    {2, 0},     {12, 0}};
  // Type 0 marks a depth without a format. Depth 0 is among them because the screen depth is put
  // in by the creating calls, not by this lookup.
  for (auto [bits, type] : table) EXPECT_EQ(windowdepthtype(bits), type) << bits;
}

}  // namespace
