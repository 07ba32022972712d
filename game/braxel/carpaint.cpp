/*
 * Turns a car's paint index into a palette and a run of texture records. CarIO_AllocPixMaps has to
 * run first, since it provides the record table and resets the counters in gPaint that the rest
 * shares. A load then takes the next palette slot, reads the art's palette into it, recolours the
 * key greens and hashes the result. With that slot, makeSet walks the model's polygons, finds the
 * shape of each frame by name and writes its record from the shared fill counter on. Textures
 * already made for the same shape and colours are copied from a cache.
 */
#include "game/braxel/carpaint.h"

#include <cstring>

#include "game/braxel/carmodel.h"
#include "game/common/cars.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"

uint32_t Colour_gCarPalettes[Colour_kCarPalettes][256] = {};

namespace {

// Hue, saturation, value, pivot level.
constexpr int16_t kPaint[Colour_kPaintRows][4] = {
    {0, 0, 210, 80},      {0, 0, 60, 110},      {254, 215, 249, 96},  {253, 219, 133, 100}, {249, 179, 101, 81},
    {28, 253, 209, 58},   {13, 225, 249, 89},   {42, 151, 89, 92},    {89, 175, 63, 105},   {150, 255, 230, 106},
    {169, 165, 177, 117}, {211, 205, 132, 79},  {127, 207, 100, 100}, {25, 196, 200, 73},   {0, 0, 120, 86},
    {248, 197, 210, 95},  {120, 163, 211, 102}, {163, 86, 211, 102},  {26, 89, 250, 94},    {43, 211, 239, 102},
    {15, 204, 244, 159},  {26, 218, 255, 123},  {53, 167, 176, 145},  {246, 112, 247, 105}, {228, 255, 125, 143},
    {88, 223, 101, 231},  {8, 24, 48, 152},     {136, 24, 240, 136},  {249, 240, 135, 128}, {32, 24, 255, 48},
    {253, 241, 248, 88},  {26, 254, 255, 58},   {142, 229, 55, 74},   {160, 32, 37, 148},   {20, 16, 255, 52},
    {128, 8, 224, 112},   {254, 248, 176, 96},  {163, 240, 129, 97},  {40, 248, 238, 73},   {206, 248, 46, 72},
    {70, 8, 255, 73},     {78, 8, 31, 177},     {253, 223, 165, 127}, {170, 194, 70, 80},   {5, 248, 198, 48},
    {254, 248, 216, 104}, {31, 245, 255, 49},   {109, 223, 165, 127}, {45, 16, 86, 56},     {162, 224, 55, 97},
    {70, 8, 255, 73},     {8, 24, 48, 152},     {254, 255, 224, 104}, {26, 254, 255, 58},   {176, 225, 136, 112},
    {70, 8, 255, 73},     {0, 255, 208, 88},    {88, 175, 45, 127},   {163, 208, 97, 97},   {45, 0, 254, 104},
    {8, 24, 48, 152},     {26, 254, 255, 58},   {142, 229, 55, 74},   {128, 9, 224, 64},    {0, 0, 200, 128},
    {252, 240, 135, 120}, {45, 0, 254, 104},    {254, 248, 216, 104}, {136, 24, 240, 136},  {8, 24, 16, 128},
    {26, 254, 255, 58},   {163, 240, 129, 97},  {157, 74, 250, 110},  {78, 8, 31, 177},     {163, 208, 97, 97},
    {254, 248, 176, 96},  {131, 230, 27, 56},   {26, 254, 255, 58},   {2, 255, 176, 120},   {206, 248, 54, 104},
    {107, 176, 30, 128},  {128, 8, 255, 104},   {254, 248, 216, 104}, {26, 254, 255, 58},   {45, 0, 14, 80},
    {163, 208, 97, 97},   {45, 0, 254, 86},     {254, 248, 216, 104}, {0, 0, 0, 0}};

int32_t limit(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A texture made for a shape under one palette, kept so that the cars and
// polygons that share both share the driver texture.
struct Made {
  // The key is the shape's address and the palette's hash, not its slot: slots are reused after 64
  // palettes, and two slots may hold the same colours.
  const void* shape;
  uint64_t palette;
  tPixMap record;
};
constexpr int32_t kMade = 1024;

struct PaintState {
  tPixMap* table;
  // Records handed out so far, which is also the base of the next set; it only grows until the
  // table is set up again or freed.
  int32_t used;
  int32_t nextSlot;
  // The same colours as Colour_gCarPalettes, as the byte triplets that texture expansion reads.
  uint8_t rgb[Colour_kCarPalettes][768];
  uint64_t hash[Colour_kCarPalettes];
  // Palette slot by car index and page, -1 where none was made.
  int32_t livery[16][CarIO_kPages];
  Made made[kMade];
  int32_t madeCount;
};
PaintState gPaint = {};

// The hash covers palette contents, so slots with equal colours match without comparing 768 bytes
// for each cached texture.
uint64_t hashOf(const uint8_t* p, int32_t n) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The mask makes car indices 16 apart share their art, just as they share a livery row.
void* artOf(const carObj* car) { return Cars_gCarArt[car->carIndex & 15]; }

// The record of a shape under a palette slot: made once, then copied.
void recordFor(const void* shape, int32_t slot, tPixMap* out) {
  if (!shape) {
    *out = tPixMap{nullptr, {0, 1, 2, 3}, 0, 0};
    return;
  }
  // A linear search is enough here: it runs while textures are made, over at most kMade entries.
  for (int32_t i = 0; i < gPaint.madeCount; i++)
    if (gPaint.made[i].shape == shape && gPaint.made[i].palette == gPaint.hash[slot]) {
      Texture_CopyRect(&gPaint.made[i].record, out);
      return;
    }
  // The expansion palette is shared state, so it is set just for this texture and the work palette
  // put back straight after; otherwise later shapes would be expanded in this car's colours.
  Texture_SetExpansionPalette(gPaint.rgb[slot]);
  Texture_CreateFromShape(nullptr, shape, slot, out);
  Texture_SetExpansionPalette(Palette_GetWorkPalette());
  // The record is cached before makeSet turns it, so polygons of either orientation can start from
  // it. With the cache full the texture is still made, just not remembered.
  if (gPaint.madeCount < kMade) gPaint.made[gPaint.madeCount++] = {shape, gPaint.hash[slot], *out};
}

// Records of every polygon's frames under the palette slot, from the
// counter on; the base, or CarIO_kNoTextures when the set does not fit.
int32_t makeSet(const CarModel* m, const carObj* car, int32_t slot) {
  // Room for the whole set is checked before anything is written, so a set is never left half
  // filled and the counter stays put on failure.
  if (!gPaint.table || !m || gPaint.used + m->textureRecords > CarIO_kPixMaps) return CarIO_kNoTextures;
  ShapeFile* art = static_cast<ShapeFile*>(artOf(car));
  const int32_t base = gPaint.used;
  for (int32_t k = 0; k < CarModel_kParts; k++) {
    const GeomPart& p = m->parts[k];
    for (int32_t i = 0; i < p.polygonCount; i++) {
      const GeomPolygon& q = p.polygons[i];
      for (int32_t f = 0; f < CarModel_Frames(q.flags); f++) {
        char name[4];
        std::memcpy(name, q.name, 4);
        // Frames differ in the second character of the shape name: frame 2 of a name with 'a'
        // there looks for 'c'. The name is a copy of four characters without a terminator.
        name[1] = char(name[1] + f);
        tPixMap r;
        recordFor(art ? findshape(art, name) : nullptr, slot, &r);
        // The car art's corner order: reversed polygons turn their own way.
        if (q.flags & Geom_kReversed) {
          Texture_RotateCarRect(&r, (q.flags & Geom_kTriangle) ? 4 : 2, &r);
        } else {
          Texture_RotateCarRect(&r, 1, &r);
          Texture_RotateCarRect(&r, 3, &r);
        }
        // q.texture counts from the start of the car's own set, so base makes it a table index. It
        // must stay below m->textureRecords together with f, as only that many records were
        // reserved.
        gPaint.table[base + q.texture + f] = r;
      }
    }
  }
  gPaint.used += m->textureRecords;
  return base;
}

}  // namespace

void Colour_HsvToRgb(int32_t h, int32_t s, int32_t v, int32_t* r, int32_t* g, int32_t* b) {
  int32_t c[3];
  if (v <= 0) {
    c[0] = c[1] = c[2] = 0;
  } else if (s <= 0) {
    c[0] = c[1] = c[2] = v;
  } else {
    // Six sectors of 256 steps: d is the sector, f the position in it. Hue 26, saturation 254,
    // value 255 gives 156, so d = 0, f = 156, p = 1 and t = 156, which is RGB 255, 156, 1.
    const int32_t d = (h * 6) >> 8;
    const int32_t f = h * 6 - 256 * d;
    const int32_t p = ((256 - s) * v) >> 8;
    const int32_t q = (v * (256 - ((s * f + 128) >> 8))) >> 8;
    const int32_t t = (v * (256 - ((s * (256 - f) + 128) >> 8))) >> 8;
    switch (d) {
      case 0: c[0] = v, c[1] = t, c[2] = p; break;
      case 1: c[0] = q, c[1] = v, c[2] = p; break;
      case 2: c[0] = p, c[1] = v, c[2] = t; break;
      case 3: c[0] = p, c[1] = q, c[2] = v; break;
      case 4: c[0] = t, c[1] = p, c[2] = v; break;
      default: c[0] = v, c[1] = p, c[2] = q; break;
    }
  }
  *r = limit(c[0], 0, 256);
  *g = limit(c[1], 0, 256);
  *b = limit(c[2], 0, 256);
}

void Colour_RgbToHsv(int32_t r, int32_t g, int32_t b, int32_t* hue, int32_t* saturation, int32_t* value) {
  const int32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  *value = limit(mx, 0, 256);
  // Black and greys have no hue, and leaving here also keeps mx and diff from being zero divisors
  // below.
  if (mx <= 0 || mx == mn) {
    *hue = *saturation = 0;
    return;
  }
  const int32_t diff = mx - mn;
  *saturation = limit(diff * 256 / mx, 0, 256);
  int32_t h;  // sixths of a turn, 16.16
  if (mx == r)
    h = int32_t((int64_t(g - b) << 16) / diff);
  else if (mx == g)
    h = 2 * kFixOne + int32_t((int64_t(b - r) << 16) / diff);
  else
    h = 4 * kFixOne + int32_t((int64_t(r - g) << 16) / diff);
  h /= 6;
  // Hues between magenta and red come out negative and are moved up one turn. RGB 255, 0, 255
  // gives -1 sixth, -10922 after the division, 54614 after the turn, and hue 213.
  if (h < 0) h += kFixOne;
  *hue = limit((h + 128) >> 8, 0, 256);
}

void Colour_GetPaintRow(int32_t n, int32_t* hue, int32_t* saturation, int32_t* value, int32_t* pivot) {
  if (n < 0 || n >= Colour_kPaintRows) n = Colour_kPaintRows - 1;
  *hue = kPaint[n][0];
  *saturation = kPaint[n][1];
  *value = kPaint[n][2];
  *pivot = kPaint[n][3];
}

void Colour_RecolourPalette(int32_t, int32_t n, uint8_t* rgb, int32_t count) {
  if (!rgb) return;
  int32_t h, s, v, pivot, t[3];
  Colour_GetPaintRow(n, &h, &s, &v, &pivot);
  Colour_HsvToRgb(h, s, v, &t[0], &t[1], &t[2]);
  for (int32_t i = 0; i < count; i++) {
    uint8_t* e = rgb + 3 * i;
    if (!(e[0] < 86 && e[1] >= 128 && e[2] < 86)) continue;
    // The green above 128 is the shade, 0..127. All three channels are read before the entry is
    // overwritten.
    const int32_t level = e[1] - 128, red = e[0], blue = e[2];
    int32_t c[3];
    // Shades run from black to the paint colour at the pivot, then on to a highlight of four times
    // the colour, at most 255. Row 0 is grey 210 with pivot 80: level 40 gives 105, level 80 gives
    // 210 and level 127 gives 255.
    for (int32_t k = 0; k < 3; k++) {
      if (level <= pivot) {
        // Under the all-zero row the pivot is 0: a level-0 entry is black.
        c[k] = pivot > 0 ? t[k] * level / pivot : 0;
      } else {
        const int32_t top = 4 * t[k] > 252 ? 255 : 4 * t[k];
        // The divisor can't be zero: level is at most 127, so a pivot of 127 or more always takes
        // the branch above.
        c[k] = t[k] + (top - t[k]) * (level - pivot) / (127 - pivot);
      }
    }
    // Key entries with both red and blue in them are brightened by those amounts, which can pass
    // 255; hence the clamp below.
    if (red > 0 && blue > 0) {
      c[0] += red * 3 / 2;
      c[1] += level / 2;
      c[2] += blue * 3 / 2;
    }
    for (int32_t k = 0; k < 3; k++) e[k] = uint8_t(limit(c[k], 0, 255));
  }
}

void Colour_FreeWorkBuffer() {}

void CarIO_AllocPixMaps() {
  if (!gPaint.table) {
    gPaint.table = static_cast<tPixMap*>(allocmem("Draw_tPixMap", CarIO_kPixMaps * int32_t(sizeof(tPixMap)), 0));
    if (gPaint.table) std::memset(static_cast<void*>(gPaint.table), 0, CarIO_kPixMaps * sizeof(tPixMap));
  }
  gPaint.used = 0;
  gPaint.nextSlot = 0;
  gPaint.madeCount = 0;
  // Filling the bytes with 0xFF makes every entry -1, meaning no palette.
  std::memset(gPaint.livery, 0xFF, sizeof gPaint.livery);
  Geom_SetTextureTable(gPaint.table, gPaint.table ? CarIO_kPixMaps : 0);
}

void CarIO_FreePixMaps() {
  // The geometry side lets go of the table before it is freed, so it never holds a dead pointer.
  Geom_SetTextureTable(nullptr, 0);
  if (gPaint.table) freemem(gPaint.table);
  gPaint.table = nullptr;
  gPaint.used = 0;
  gPaint.madeCount = 0;
}

tPixMap* CarIO_PixMaps() { return gPaint.table; }
int32_t CarIO_PixMapsUsed() { return gPaint.used; }

int32_t CarIO_MakeCarPalette(const carObj* car, int32_t page, int32_t paint) {
  const int32_t slot = gPaint.nextSlot;
  gPaint.nextSlot = (gPaint.nextSlot + 1) % Colour_kCarPalettes;
  if (page >= 0 && page < CarIO_kPages) gPaint.livery[car->carIndex & 15][page] = slot;
  uint8_t* rgb = gPaint.rgb[slot];
  std::memset(rgb, 0, 768);
  if (void* art = artOf(car)) Palette_FromShapeFile(art, rgb);
  // Recolouring comes before the lift to 1 below. A key green with no red or blue would otherwise
  // arrive with 1 in both and be brightened as a tinted entry.
  Colour_RecolourPalette(0, paint, rgb, 256);
  int32_t h, s, v, pivot;
  Colour_GetPaintRow(paint, &h, &s, &v, &pivot);
  const bool rowSet = h || s || v || pivot;
  for (int32_t i = 0; i < 768; i++) {
    if (rowSet && rgb[i] == 0) rgb[i] = 1;
    if (!rowSet && rgb[i] < 80) rgb[i] = 0;
  }
  // Done after the loop, which would have lifted these zeros to 1.
  rgb[765] = rgb[766] = rgb[767] = 0;
  for (int32_t i = 0; i < 256; i++)
    Colour_gCarPalettes[slot][i] = (i == 255 ? 0u : 0xFF000000u) | uint32_t(rgb[3 * i]) << 16 |
                                   uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  // Taken last, once the colours are final, because recordFor matches textures on it.
  gPaint.hash[slot] = hashOf(rgb, 768);
  return slot;
}

// The pointer is into live storage: its colours change when the slot comes round again.
const uint8_t* CarIO_PaletteRGB(int32_t slot) {
  return slot >= 0 && slot < Colour_kCarPalettes ? gPaint.rgb[slot] : nullptr;
}

int32_t CarIO_Livery(int32_t carIndex, int32_t page) {
  return page >= 0 && page < CarIO_kPages ? gPaint.livery[carIndex & 15][page] : -1;
}

int32_t CarIO_LoadCarTextures(const CarModel* model, const carObj* car, int32_t paint) {
  if (!model || !car) return CarIO_kNoTextures;
  // The palette is made before makeSet checks for room, so a slot is used and the livery recorded
  // even when CarIO_kNoTextures comes back.
  return makeSet(model, car, CarIO_MakeCarPalette(car, 0, paint));
}

int32_t CarIO_AddLivery(const carObj* car, const CarModel* model, int32_t page, int32_t paint) {
  if (!model || !car || page < 1 || page >= CarIO_kPages) return CarIO_kNoTextures;
  return makeSet(model, car, CarIO_MakeCarPalette(car, page, paint));
}
