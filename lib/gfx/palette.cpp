/*
 * Keeps the 256-colour screen palette and builds the table that turns colours back into palette
 * indices. Setters and getters first pass their range through cliprange, then work on
 * screenpalette; setters finish by handing the stored range to setwinpalette, which forwards it to
 * the display hook if one is installed. makeinversetbl searches the usable entries for the nearest
 * one to each cell, and makescreeninversetbl keeps such a table for screenpalette in inversetable.
 * Setters do not rebuild that table, so it reflects the palette as it was when
 * makescreeninversetbl last ran.
 */
#include "lib/gfx/palette.h"

#include <cstring>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/sys/mem.h"
#include "lib/sys/window.h"

// The default palette as 0xRRGGBB, eight entries a row: the 16 classic
// colours, a grey ramp down from 0xFCFCFC, twelve colour ramps and a grey
// ramp up to white.
#define DEFAULT_PALETTE(X) \
  X(0x000000) X(0x0000A8) X(0x00A800) X(0x00A8A8) X(0xA80000) X(0xA800A8) X(0xA85400) X(0xA8A8A8) \
  X(0x545454) X(0x5454FC) X(0x54FC54) X(0x54FCFC) X(0xFC5454) X(0xFC54FC) X(0xFCFC54) X(0xFCFCFC) \
  X(0xFCFCFC) X(0xDCDCDC) X(0xCCCCCC) X(0xC0C0C0) X(0xB0B0B0) X(0xA4A4A4) X(0x989898) X(0x888888) \
  X(0x7C7C7C) X(0x707070) X(0x606060) X(0x545454) X(0x484848) X(0x383838) X(0x2C2C2C) X(0x202020) \
  X(0xFCD8D8) X(0xFCB8B8) X(0xFC9C9C) X(0xFC7C7C) X(0xFC5C5C) X(0xFC4040) X(0xFC2020) X(0xFC0000) \
  X(0xE40000) X(0xCC0000) X(0xB40000) X(0x9C0000) X(0x840000) X(0x700000) X(0x580000) X(0x400000) \
  X(0xFCE8D8) X(0xFCDCC0) X(0xFCD4AC) X(0xFCC894) X(0xFCC080) X(0xFCB868) X(0xFCAC54) X(0xFCA43C) \
  X(0xFC9C28) X(0xE08820) X(0xC4781C) X(0xA86414) X(0x905410) X(0x744008) X(0x583004) X(0x402000) \
  X(0xFCFCD8) X(0xFCFCB8) X(0xFCFC9C) X(0xFCFC7C) X(0xFCF85C) X(0xFCF440) X(0xFCF420) X(0xFCF400) \
  X(0xE4D800) X(0xCCC000) X(0xB4A400) X(0x9C8C00) X(0x847400) X(0x6C5800) X(0x544000) X(0x402800) \
  X(0xF8FCD8) X(0xF4FCB8) X(0xE8FC9C) X(0xE0FC7C) X(0xD0FC5C) X(0xC4FC40) X(0xB4FC20) X(0xA0FC00) \
  X(0x90E400) X(0x80CC00) X(0x74B400) X(0x609C00) X(0x508400) X(0x447000) X(0x345800) X(0x284000) \
  X(0xD8FCD8) X(0x9CFC9C) X(0x90EC90) X(0x84E084) X(0x78D078) X(0x70C46C) X(0x64B864) X(0x58A858) \
  X(0x509C4C) X(0x449040) X(0x388034) X(0x2C742C) X(0x246820) X(0x185814) X(0x0C4C08) X(0x044000) \
  X(0xD8FCFC) X(0xB8FCFC) X(0x9CFCFC) X(0x7CFCF8) X(0x5CFCFC) X(0x40FCFC) X(0x20FCFC) X(0x00FCFC) \
  X(0x00E4E4) X(0x00CCCC) X(0x00B4B4) X(0x009C9C) X(0x008484) X(0x007070) X(0x005858) X(0x004040) \
  X(0xD8ECFC) X(0xB8E0FC) X(0x9CD4FC) X(0x7CC8FC) X(0x5CBCFC) X(0x40B0FC) X(0x009CFC) X(0x008CE4) \
  X(0x0080D0) X(0x0074BC) X(0x0064A8) X(0x005890) X(0x004C7C) X(0x003C68) X(0x003054) X(0x002440) \
  X(0xD8D8FC) X(0xB8BCFC) X(0x9C9CFC) X(0x7C80FC) X(0x5C60FC) X(0x4040FC) X(0x0004FC) X(0x0000E4) \
  X(0x0000D0) X(0x0000BC) X(0x0000A8) X(0x000090) X(0x00007C) X(0x000068) X(0x000054) X(0x000040) \
  X(0xF0D8FC) X(0xE4B8FC) X(0xD89CFC) X(0xD07CFC) X(0xC85CFC) X(0xBC40FC) X(0xB420FC) X(0xA800FC) \
  X(0x9800E4) X(0x8000CC) X(0x7400B4) X(0x60009C) X(0x500084) X(0x440070) X(0x340058) X(0x280040) \
  X(0xFCD8FC) X(0xFCB8FC) X(0xFC9CFC) X(0xFC7CFC) X(0xFC5CFC) X(0xFC40FC) X(0xFC20FC) X(0xE000E4) \
  X(0xCC00CC) X(0xB800B8) X(0xA400A4) X(0x900090) X(0x7C007C) X(0x680068) X(0x540054) X(0x400040) \
  X(0xFCE8DC) X(0xF0D4C4) X(0xE4C4AC) X(0xD8B498) X(0xCCA080) X(0xC0906C) X(0xB48054) X(0xAC7040) \
  X(0x9C6438) X(0x8C5C34) X(0x80542C) X(0x704C28) X(0x604020) X(0x54381C) X(0x443014) X(0x382810) \
  X(0xFCD8CC) X(0xF8CCB8) X(0xF4C0A8) X(0xF0B494) X(0xECA884) X(0xE89C74) X(0xE49464) X(0xE08C58) \
  X(0xD8804C) X(0xD47840) X(0xC86C34) X(0xC0602C) X(0xB45424) X(0xA8481C) X(0x9C3C14) X(0x94300C) \
  X(0x000000) X(0x080808) X(0x101010) X(0x181818) X(0x202020) X(0x282828) X(0x303030) X(0x383838) \
  X(0x404040) X(0x484848) X(0x505050) X(0x585858) X(0x606060) X(0x686868) X(0x707070) X(0x787878) \
  X(0x808080) X(0x888888) X(0x909090) X(0x989898) X(0xA0A0A0) X(0xA8A8A8) X(0xB0B0B0) X(0xB8B8B8) \
  X(0xC0C0C0) X(0xC8C8C8) X(0xD0D0D0) X(0xD8D8D8) X(0xE0E0E0) X(0xE8E8E8) X(0xF0F0F0) X(0xFFFFFF)

// Each macro ends in a comma so that the list expands straight into an initializer. 0xA85400
// becomes the bytes A8, 54, 00 in one array and the word 0xFFA85400 in the other.
#define RGB_BYTES(c) uint8_t((c) >> 16), uint8_t((c) >> 8), uint8_t(c),
#define ARGB_WORD(c) 0xFF000000u | (c),
const uint8_t defaultpalette[768] = {DEFAULT_PALETTE(RGB_BYTES)};
// Starts out filled, so lookups give sensible colours even before setdefaultpalette is called.
uint32_t screenpalette[256] = {DEFAULT_PALETTE(ARGB_WORD)};
#undef ARGB_WORD
#undef RGB_BYTES
#undef DEFAULT_PALETTE

// 248 ones from the macros and six more cover entries 0 to 253. makeinversetbl reads these flags
// while building, so a change reaches an existing inversetable only after a rebuild, whereas
// nearestcolour sees it at once.
uint8_t paletteusable[256] = {
#define U8 1, 1, 1, 1, 1, 1, 1, 1
#define U64 U8, U8, U8, U8, U8, U8, U8, U8
    U64, U64, U64, U8, U8, U8, U8, U8, U8, U8, 1, 1, 1, 1, 1, 1, 0, 0
#undef U64
#undef U8
};
static_assert(sizeof(paletteusable) == 256);
// While this is null, colour conversion in pixfmt.cpp falls back to the slower nearestcolour
// search.
uint8_t* inversetable = nullptr;
WinPaletteHook winpalettehook = nullptr;

namespace {

// Keeps a caller's range inside the store; *skip receives the number of
// source entries cut off at the front. False when nothing is left.
bool cliprange(int32_t* first, int32_t* count, int32_t* skip) {
  // 64-bit arithmetic keeps first + count from overflowing for extreme arguments.
  int64_t f = *first, n = *count;
  *skip = 0;
  // All three assignments belong to the if. first = -10 with count = 20 gives skip 10, first 0 and
  // count 10.
  if (f < 0) *skip = int32_t(-f), n += f, f = 0;
  // first = 250 with count = 20 leaves 6 entries; a start at or past 256 leaves zero or fewer and
  // is refused below.
  if (f + n > 256) n = 256 - f;
  if (n <= 0) return false;
  *first = int32_t(f);
  *count = int32_t(n);
  return true;
}

constexpr int32_t kCells = 32 * 32 * 32;

}  // namespace

void setwinpalette(DisplayContext* ctx, int32_t first, int32_t count) {
  int32_t skip;
  if (!winpalettehook || !cliprange(&first, &count, &skip)) return;
  if (ctx && ctx->lockedsurface) {
    // The push cannot run under a surface lock: unlock, push, and lock the
    // same window again.
    uint8_t state[kWindowStateSize];
    // The state has to be saved while the surface is still locked, because it is what the restore
    // uses to lock the same window again.
    savewindowstate(state);
    unlockdisplay();
    winpalettehook(ctx, screenpalette, first, count);
    restorewindowstate(state);
    return;
  }
  winpalettehook(ctx, screenpalette, first, count);
}

void setpalette24(int32_t first, int32_t count, const uint8_t* source) {
  int32_t skip;
  if (!source || !cliprange(&first, &count, &skip)) return;
  // Source entry 0 belongs to the caller's first index, so the entries cut off at the front are
  // stepped over: first = -2 skips 6 bytes.
  source += 3 * skip;
  for (int32_t i = 0; i < count; i++)
    screenpalette[first + i] =
        0xFF000000u | uint32_t(source[3 * i]) << 16 | uint32_t(source[3 * i + 1]) << 8 | source[3 * i + 2];
  setwinpalette(&displayctx, first, count);
}

void setpalette6(int32_t first, int32_t count, const uint8_t* source) {
  int32_t skip;
  if (!source || !cliprange(&first, &count, &skip)) return;
  source += 3 * skip;
  // Repeats the top two bits at the bottom so that the full range is reached: 63 becomes 252 + 3 =
  // 255 and 32 becomes 130. The mask keeps inputs above 63 from spilling into the next component.
  auto widen = [](uint8_t v) { return uint32_t((v << 2 | v >> 4) & 0xFF); };
  for (int32_t i = 0; i < count; i++)
    screenpalette[first + i] =
        0xFF000000u | widen(source[3 * i]) << 16 | widen(source[3 * i + 1]) << 8 | widen(source[3 * i + 2]);
  setwinpalette(&displayctx, first, count);
}

void setpalette32(int32_t first, int32_t count, const uint32_t* source) {
  int32_t skip;
  if (!source || !cliprange(&first, &count, &skip)) return;
  // The alpha bytes are stored as the caller gives them, unlike the other two setters, which force
  // 0xFF.
  std::memcpy(screenpalette + first, source + skip, size_t(count) * 4);
  setwinpalette(&displayctx, first, count);
}

void getpalette24(int32_t first, int32_t count, uint8_t* destination) {
  int32_t skip;
  if (!destination || !cliprange(&first, &count, &skip)) return;
  // Destination entries for indices below 0 are left untouched, so the caller's layout keeps its
  // positions.
  destination += 3 * skip;
  for (int32_t i = 0; i < count; i++) {
    const uint32_t c = screenpalette[first + i];
    destination[3 * i] = uint8_t(c >> 16);
    destination[3 * i + 1] = uint8_t(c >> 8);
    destination[3 * i + 2] = uint8_t(c);
  }
}

void getpalette6(int32_t first, int32_t count, uint8_t* destination) {
  int32_t skip;
  if (!destination || !cliprange(&first, &count, &skip)) return;
  destination += 3 * skip;
  for (int32_t i = 0; i < count; i++) {
    const uint32_t c = screenpalette[first + i];
    // Drops the low two bits: 0xA8 (168) reads back as 42. Passing 42 to setpalette6 stores 170,
    // so a trip through 6 bits can change the 8-bit value, though not the 6-bit one.
    destination[3 * i] = uint8_t((c >> 16 & 255) >> 2);
    destination[3 * i + 1] = uint8_t((c >> 8 & 255) >> 2);
    destination[3 * i + 2] = uint8_t((c & 255) >> 2);
  }
}

void getpalette32(int32_t first, int32_t count, uint32_t* destination) {
  int32_t skip;
  if (!destination || !cliprange(&first, &count, &skip)) return;
  std::memcpy(destination + skip, screenpalette + first, size_t(count) * 4);
}

void setdefaultpalette() { setpalette24(0, 256, defaultpalette); }

// Returns a block the caller owns and releases with freemem. A second block of 128 KiB holds the
// best distance so far for each cell and exists only during the build.
uint8_t* makeinversetbl(const uint32_t* palette) {
  if (!palette) return nullptr;
  auto* table = static_cast<uint8_t*>(allocmem("inversetbl", kCells, defmemflags));
  if (!table) return nullptr;
  auto* dist = static_cast<uint32_t*>(allocmem("inversetmp", kCells * 4, defmemflags));
  if (!dist) {
    freemem(table);
    return nullptr;
  }
  // Cells stay at index 0 if no entry is usable.
  std::memset(table, 0, kCells);
  for (int32_t i = 0; i < kCells; i++) dist[i] = 0xFFFFFFFFu;
  // Each usable entry in index order takes every cell it is strictly
  // nearer to (from the cell's centre, 8 x cell + 4 per axis) than the
  // entries before it, so equal distances keep the lower index. The squared
  // distance is the sum of three per-axis terms, tabulated once per entry.
  for (int32_t n = 0; n < 256; n++) {
    if (!paletteusable[n]) continue;
    // Red, green, blue order has to match inversecell, where red is the highest part of the cell
    // number.
    const int32_t comp[3] = {int32_t(palette[n] >> 16 & 255), int32_t(palette[n] >> 8 & 255),
                             int32_t(palette[n] & 255)};
    uint32_t sq[3][32];
    for (int a = 0; a < 3; a++)
      for (int32_t c = 0; c < 32; c++) {
        // Ranges from -251 to 252, so three squares add up to at most 190512 and any usable entry
        // beats the starting distance. Component 252 against cell 31 gives 8 x 31 + 4 - 252 = 0.
        const int32_t d = 8 * c + 4 - comp[a];
        sq[a][c] = uint32_t(d * d);
      }
    for (int32_t r = 0; r < 32; r++)
      for (int32_t g = 0; g < 32; g++) {
        const uint32_t rg = sq[0][r] + sq[1][g];
        // Same layout as inversecell: colour 0xA85400 has r = 21, g = 10, b = 0, which is cell
        // 21504 + 320 = 21824.
        const int32_t row = r << 10 | g << 5;
        for (int32_t b = 0; b < 32; b++) {
          const uint32_t d = rg + sq[2][b];
          // In the default palette entries 15 and 16 are both 0xFCFCFC; the strict comparison
          // leaves cell (31, 31, 31) with 15.
          if (d < dist[row + b]) {
            dist[row + b] = d;
            table[row + b] = uint8_t(n);
          }
        }
      }
  }
  freemem(dist);
  return table;
}

uint8_t* makeinversetbl6(const uint8_t* palette) {
  if (!palette) return nullptr;
  uint32_t words[256];
  // Reads 768 bytes, so the caller must supply a full palette of 256 entries.
  pal6toargb(256, palette, words);
  return makeinversetbl(words);
}

uint8_t* makeinversetbl24(const uint8_t* palette) {
  if (!palette) return nullptr;
  uint32_t words[256];
  pal8toargb(256, palette, words);
  return makeinversetbl(words);
}

int makescreeninversetbl() {
  // The old table goes first, so after a failed build inversetable is null rather than out of
  // date.
  freeinversetbl();
  inversetable = makeinversetbl(screenpalette);
  return inversetable ? 1 : 0;
}

void freeinversetbl() {
  if (inversetable) freemem(inversetable);
  // Clearing the pointer makes a second call harmless and sends later conversions to the search.
  inversetable = nullptr;
}
