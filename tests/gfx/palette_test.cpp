#include "lib/gfx/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/mem.h"
#include "lib/sys/window.h"
#include "tests/gfx/gfxfixture.h"

namespace {

class Palettes : public GfxTest {
 protected:
  void TearDown() override {
    winpalettehook = nullptr;
    freeinversetbl();
    displayctx.lockedsurface = nullptr;
    GfxTest::TearDown();
  }
};

TEST_F(Palettes, DefaultPaletteEntries) {
  setdefaultpalette();
  struct Case {
    int index;
    uint32_t colour;
  } cases[] = {{0, 0xFF000000}, {1, 0xFF0000A8}, {6, 0xFFA85400}, {15, 0xFFFCFCFC}, {16, 0xFFFCFCFC},
               {31, 0xFF202020}, {39, 0xFFFC0000}, {150, 0xFF0004FC}, {223, 0xFF94300C}, {224, 0xFF000000},
               {225, 0xFF080808}, {254, 0xFFF0F0F0}, {255, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(screenpalette[c.index], c.colour) << c.index;
    EXPECT_EQ(defaultpalette[3 * c.index], uint8_t(c.colour >> 16)) << c.index;
    EXPECT_EQ(defaultpalette[3 * c.index + 2], uint8_t(c.colour)) << c.index;
  }
}

TEST_F(Palettes, SettersAndGetters) {
  // 6-bit values widen as (v << 2) | (v >> 4); alpha becomes 0xFF.
  const uint8_t six[] = {63, 32, 1, 0, 10, 62};
  setpalette6(3, 2, six);
  EXPECT_EQ(screenpalette[3], 0xFFFF8204u);
  EXPECT_EQ(screenpalette[4], 0xFF0028FBu);
  uint8_t back[6] = {};
  getpalette6(3, 2, back);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(six, six + 6));

  const uint8_t rgb[] = {0x12, 0x34, 0x56};
  setpalette24(9, 1, rgb);
  EXPECT_EQ(screenpalette[9], 0xFF123456u);
  uint8_t rgbback[3] = {};
  getpalette24(9, 1, rgbback);
  EXPECT_EQ(std::memcmp(rgbback, rgb, 3), 0);

  // 32-bit words keep their alpha.
  const uint32_t words[] = {0x00ABCDEF, 0x7F000001};
  setpalette32(20, 2, words);
  EXPECT_EQ(screenpalette[20], 0x00ABCDEFu);
  EXPECT_EQ(screenpalette[21], 0x7F000001u);
  uint32_t wordsback[2] = {};
  getpalette32(20, 2, wordsback);
  EXPECT_EQ(wordsback[1], 0x7F000001u);
}

TEST_F(Palettes, RangesStayInsideTheStore) {
  for (int i = 0; i < 256; i++) screenpalette[i] = 0x11111111;
  const uint32_t words[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  setpalette32(252, 10, words);  // only 252..255
  EXPECT_EQ(screenpalette[251], 0x11111111u);
  EXPECT_EQ(screenpalette[252], 1u);
  EXPECT_EQ(screenpalette[255], 4u);
  setpalette32(-2, 4, words);  // entries 0 and 1 from the third and fourth word
  EXPECT_EQ(screenpalette[0], 3u);
  EXPECT_EQ(screenpalette[1], 4u);
  EXPECT_EQ(screenpalette[2], 0x11111111u);
  uint32_t out[4] = {9, 9, 9, 9};
  getpalette32(254, 4, out);
  EXPECT_EQ(out[0], 3u);
  EXPECT_EQ(out[1], 4u);
  EXPECT_EQ(out[2], 9u);  // nothing beyond the store
}

struct Push {
  int32_t first, count;
  void* locked;
  uint8_t* base;
};
std::vector<Push> gPushes;
void recordpush(DisplayContext* ctx, uint32_t*, int32_t first, int32_t count) {
  gPushes.push_back({first, count, ctx->lockedsurface, curwindow.base});
}

int gLocks;
int fakelock(ImageWindow* w) {
  gLocks++;
  displayctx.lockedsurface = w->surface;
  return 1;
}
void fakeunlock() { displayctx.lockedsurface = nullptr; }

TEST_F(Palettes, PushGoesThroughTheDisplayHook) {
  const uint8_t rgb[6] = {};
  setpalette24(0, 2, rgb);  // no display: nothing to push
  gPushes.clear();
  winpalettehook = recordpush;
  setpalette24(5, 2, rgb);
  setpalette32(250, 20, screenpalette);
  ASSERT_EQ(gPushes.size(), 2u);
  EXPECT_EQ(gPushes[0].first, 5);
  EXPECT_EQ(gPushes[0].count, 2);
  EXPECT_EQ(gPushes[1].first, 250);
  EXPECT_EQ(gPushes[1].count, 6);
}

TEST_F(Palettes, PushUnderASurfaceLockKeepsTheWindowCurrent) {
  ImageWindow* w = makewindow(8, 8, 16, 0);
  ASSERT_NE(w, nullptr);
  int surface = 0;
  w->surface = &surface;
  surfacehooks.lock = fakelock;
  surfacehooks.unlock = fakeunlock;
  gLocks = 0;
  ASSERT_EQ(setwindow(w), 1);
  ASSERT_EQ(displayctx.lockedsurface, &surface);
  gPushes.clear();
  winpalettehook = recordpush;
  setwinpalette(&displayctx, 7, 1);
  ASSERT_EQ(gPushes.size(), 1u);
  // Pushed with the surface unlocked, then the same window locked again.
  EXPECT_EQ(gPushes[0].locked, nullptr);
  EXPECT_EQ(gPushes[0].base, nullptr);
  EXPECT_EQ(curwindow.base, w->base);
  EXPECT_EQ(displayctx.lockedsurface, &surface);
  EXPECT_EQ(gLocks, 2);
  unlockdisplay();
  w->surface = nullptr;
  removewindow(w);
}

// Black everywhere except: 1 white, 2 red, 10 and 20 the same blue, and the
// unusable 254 and 255 exactly green.
void sparsepalette(uint32_t* p) {
  for (int i = 0; i < 256; i++) p[i] = 0xFF000000;
  p[1] = 0xFFFFFFFF;
  p[2] = 0xFFFF0000;
  p[10] = p[20] = 0xFF0000FF;
  p[254] = p[255] = 0xFF00FF00;
}

TEST_F(Palettes, InverseTableCells) {
  uint32_t pal[256];
  sparsepalette(pal);
  uint8_t* t = makeinversetbl(pal);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(findblock("inversetbl"), nullptr);
  EXPECT_EQ(findblock("inversetmp"), nullptr);  // the work buffer is gone
  auto cell = [&](int r, int g, int b) { return t[r << 10 | g << 5 | b]; };
  // Cell centres are 8 x cell + 4.
  EXPECT_EQ(cell(0, 0, 0), 0);     // the first of the many blacks
  EXPECT_EQ(cell(31, 31, 31), 1);  // (252,252,252): white
  EXPECT_EQ(cell(15, 15, 15), 0);  // 124 grey: black 3x124^2 < white 3x131^2
  EXPECT_EQ(cell(16, 16, 16), 1);  // 132 grey: white 3x123^2 < black 3x132^2
  EXPECT_EQ(cell(31, 0, 0), 2);    // (252,4,4): red at 9+16+16
  EXPECT_EQ(cell(0, 0, 31), 10);   // blue twice: the lower index
  EXPECT_EQ(cell(0, 31, 0), 0);    // pure green is only in 254/255: black (63536) beats red and white
  for (int i = 0; i < 32768; i++) ASSERT_LT(t[i], 254) << i;
  freemem(t);
}

TEST_F(Palettes, InverseTableIsTheNearestUsableEntry) {
  // A scattered palette with duplicates, checked cell by cell against a
  // direct search (lowest index among the nearest).
  uint32_t pal[256];
  uint32_t seed = 12345;
  for (int i = 0; i < 256; i++) {
    seed = seed * 1103515245u + 12345u;
    pal[i] = 0xFF000000u | (seed >> 8 & 0xFFFFFF);
  }
  for (int i = 100; i < 140; i++) pal[i] = pal[i - 100];
  paletteusable[3] = 0;
  uint8_t* t = makeinversetbl(pal);
  ASSERT_NE(t, nullptr);
  int wrong = 0;
  for (int c = 0; c < 32768 && wrong < 5; c++) {
    const int r = 8 * (c >> 10) + 4, g = 8 * (c >> 5 & 31) + 4, b = 8 * (c & 31) + 4;
    int best = -1;
    int bestd = 0;
    for (int n = 0; n < 256; n++) {
      if (!paletteusable[n]) continue;
      const int dr = int(pal[n] >> 16 & 255) - r, dg = int(pal[n] >> 8 & 255) - g, db = int(pal[n] & 255) - b;
      const int d = dr * dr + dg * dg + db * db;
      if (best < 0 || d < bestd) best = n, bestd = d;
    }
    if (t[c] != best) {
      ADD_FAILURE() << "cell " << c << ": " << int(t[c]) << " instead of " << best;
      wrong++;
    }
  }
  freemem(t);
}

TEST_F(Palettes, InverseTableFromTriples) {
  // 6-bit and 8-bit triples go through the same build.
  uint8_t six[768] = {}, eight[768] = {};
  six[3] = six[4] = six[5] = 63;  // entry 1 white
  eight[3] = eight[4] = eight[5] = 255;
  uint8_t* a = makeinversetbl6(six);
  uint8_t* b = makeinversetbl24(eight);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a[32767], 1);
  EXPECT_EQ(b[32767], 1);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(std::memcmp(a, b, 32768), 0);
  freemem(a);
  freemem(b);
}

TEST_F(Palettes, ScreenInverseTableFeedsTheConverter) {
  // Entry 1 is (10,10,10): the colour (7,7,7) is nearest to it, but its
  // cell (centre 4,4,4) belongs to black.
  for (int i = 0; i < 256; i++) screenpalette[i] = 0xFF000000;
  screenpalette[1] = 0xFF0A0A0A;
  ImageWindow* w = makewindow(4, 4, 8, 0);
  ASSERT_NE(w, nullptr);
  setwindow(w);
  EXPECT_EQ(rgbtopixel(0xFF070707), 1u);
  ASSERT_EQ(makescreeninversetbl(), 1);
  ASSERT_NE(inversetable, nullptr);
  EXPECT_EQ(rgbtopixel(0xFF070707), 0u);
  // Built again: the old table is freed, not leaked.
  ASSERT_EQ(makescreeninversetbl(), 1);
  int tables = 0;
  while (MemBlock* b = findblock("inversetbl")) {
    tables++;
    freemem(getblockadr(b));
  }
  EXPECT_EQ(tables, 1);
  inversetable = nullptr;
  freeinversetbl();
  EXPECT_EQ(rgbtopixel(0xFF070707), 1u);
  unlockdisplay();
  removewindow(w);
}

TEST_F(Palettes, InverseTableWithoutRoomLeavesNothing) {
  // Fill the main arena until the table fits but its work buffer does not.
  std::vector<void*> fill;
  for (int32_t big = largestfree(0); big >= 100000; big = largestfree(0)) {
    void* p = allocmem("filler", big - 60000, 0);
    if (!p) break;
    fill.push_back(p);
  }
  const int32_t left = largestfree(0);
  uint32_t pal[256] = {};
  if (left >= 40000 && left < 131072) {
    EXPECT_EQ(makeinversetbl(pal), nullptr);
    EXPECT_EQ(findblock("inversetbl"), nullptr);
    EXPECT_EQ(findblock("inversetmp"), nullptr);
  } else {
    ADD_FAILURE() << "could not shape the arena: " << left;
  }
  for (void* p : fill) freemem(p);
}

}  // namespace
