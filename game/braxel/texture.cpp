/*
 * Turns shapes into square driver textures: an edge length is chosen, the texels are converted
 * into a scratch buffer behind a 16-byte header, and the buffer goes to the driver and is freed. A
 * record made on the way points at a header copy in a ring owned by this module, not at the shape
 * file. Texture_LoadRace has to run before the swap pictures are filled, because it allocates
 * their two buffers and the driver texture they share; uploading one picture replaces the other
 * there. The palette used for 8-bit shapes is shared state and must be set before they are
 * converted.
 */
#include "game/braxel/texture.h"

#include <cstdio>
#include <cstring>

#include "game/braxel/drivertable.h"
#include "game/braxel/primpacket.h"
#include "game/braxel/raceview.h"
#include "game/common/gamesetup.h"
#include "include/compat.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"

int32_t Texture_gSizeOverride = 0;
int32_t Texture_gPaletted = 0;
tPixMap Texture_gLines[8] = {};
tPixMap Texture_gShadow = {nullptr, {0, 1, 2, 3}, 0, 0};
tPixMap Texture_gSkid[4] = {};
tPixMap Texture_gShine = {};
tPixMap Texture_gParticles[Texture_kParticleSets][Texture_kParticlesPerSet] = {};

namespace {

struct TextureState {
  uint8_t ring[kTexture_HeaderRing][kTexture_HeaderBytes];
  int32_t next;
  const uint8_t* expansionPalette;
  uint8_t* swap[2];  // the two swap pictures, 16-byte header and texels
  BraxelTexture swapTexture;
  uint8_t palettes[2][768];  // the work palette and the car loader's second one
};
TextureState tex;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

// The driver's texture-edge limits: the larger minimum and the smaller
// maximum of width and height, 0 none.
void driverLimits(int32_t* minimum, int32_t* maximum) {
  *minimum = *maximum = 0;
  const BraxelCaps* caps = BRAXEL_about();
  // The caps structure states its own size. Unless that reaches as far as textureheightmultiple
  // the limits are not read, and both stay 0, which Texture_EdgeSize takes as no limit.
  if (!caps || caps->size < offsetof(BraxelCaps, textureheightmultiple)) return;
  *minimum = int32_t(caps->texturewidthmin > caps->textureheightmin ? caps->texturewidthmin : caps->textureheightmin);
  *maximum = int32_t(caps->texturewidthmax < caps->textureheightmax ? caps->texturewidthmax : caps->textureheightmax);
}

// Shape names are four characters without a closing zero, so exactly four bytes are copied and the
// fifth, zero, ends the string for strstr. The part may stand anywhere in the name: "paz3" has
// "paz".
bool nameHas(const void* name, const char* part) {
  char n[5] = {};
  std::memcpy(n, name, 4);
  return std::strstr(n, part) != nullptr;
}

uint16_t expand1555(uint32_t index) {
  if (Compat_gHooks.paletteentryto1555 && tex.expansionPalette)
    return Compat_gHooks.paletteentryto1555(tex.expansionPalette, index);
  // Opaque black when no palette is set. The top bit marks a texel as opaque, so 0 stays free for
  // transparent ones.
  if (!tex.expansionPalette) return 0x8000;
  const uint8_t* e = tex.expansionPalette + 3 * index;
  // Keeps the upper five bits of each component: red 255, green 128, blue 0 gives 0x8000 | 31 <<
  // 10 | 16 << 5 = 0xFE00.
  return uint16_t(0x8000 | (e[0] >> 3) << 10 | (e[1] >> 3) << 5 | (e[2] >> 3));
}

// Nearest-neighbour resampling of a w x h shape to edge x edge: output row i
// takes source row i * h / edge, column j the source column of a float
// position stepped by w / edge. put (source texel, output index).
template <typename Put>
void resample(const uint8_t* src, int32_t pitch, int32_t w, int32_t h, int32_t edge, Put put, int32_t bytes) {
  const float step = float(w) / float(edge);
  for (int32_t i = 0; i < edge; i++) {
    // The quotient stays below h: with h 100 and edge 128 the last row, 127, reads source row 99.
    // pitch is in bytes, so rows may be padded.
    const uint8_t* row = src + int32_t(int64_t(i) * h / edge) * pitch;
    float x = 0.0f;
    for (int32_t j = 0; j < edge; j++, x += step) {
      // The float position gathers rounding error over the steps and could reach w at the end of a
      // row; the clamp keeps the read inside the source row.
      const int32_t sj = int32_t(x) < w ? int32_t(x) : w - 1;
      put(row + bytes * sj, i * edge + j);
    }
  }
}

}  // namespace

intptr_t Texture_NoLoadHook(intptr_t flag, void*, intptr_t) { return flag; }
// Only the pointer is kept, so the palette's bytes must stay valid while 8-bit shapes are
// converted. Textures already uploaded do not change with it.
void Texture_SetExpansionPalette(const uint8_t* palette) { tex.expansionPalette = palette; }
const uint8_t* Texture_ExpansionPalette() { return tex.expansionPalette; }

int32_t Texture_EdgeSize(int32_t width, int32_t height) {
  // The override is taken as it is, without regard to the driver's limits; Texture_Upload gives 0
  // for an edge outside 1 to 1024.
  if (Texture_gSizeOverride) return Texture_gSizeOverride;
  if (Compat_gHooks.texturesize) return Compat_gHooks.texturesize(Texture_gSizeOverride, width, height);
  int32_t minimum, maximum;
  driverLimits(&minimum, &maximum);
  const int32_t m = width > height ? width : height;
  // Starts at the largest edge and halves while the edge exceeds the maximum or the longer side
  // would fit in half of it. A 100 x 60 shape without limits goes 1024, 512, 256, 128 and stops,
  // since 100 is more than 64. With a maximum of 64 it halves once more, and the shape is shrunk
  // to fit.
  int32_t edge = kTexture_MaxEdge;
  while (edge > 2 && ((maximum && edge > maximum) || ((edge >= minimum || minimum == 0) && m <= edge / 2))) edge /= 2;
  // Halving can go one step below the minimum: a 10 x 10 shape with minimum 32 stops at 16 and is
  // raised to 32 here.
  if (minimum && edge < minimum) edge = minimum;
  return edge;
}

// Two bytes a texel whatever the format, so a paletted texture fills just half of the texel space.
// Edge 256 gives 131088, the size of a swap buffer.
int32_t Texture_BufferBytes(int32_t edge) { return 16 + edge * edge * 2; }

int32_t Texture_ResampleShape(uint8_t* buffer, const void* shape, int32_t edge, int32_t* transparent, int32_t* format,
                              int32_t* paletteKind) {
  // On a return of 0, here or below, transparent, format and paletteKind are left unwritten. On
  // success format and paletteKind are written without a null test; transparent may be null.
  if (!buffer || !shape || edge < 1 || edge > kTexture_MaxEdge) return 0;
  const uint8_t type = shapetype(shape);
  const int32_t w = shapewidth(shape), h = shapeheight(shape);
  const int32_t pitch = shaperowbytes(shape);
  const uint8_t* src = static_cast<const uint8_t*>(shape) + 16;
  std::memset(buffer, 0, 16);
  put16(buffer + 4, uint16_t(edge));
  put16(buffer + 6, uint16_t(edge));
  uint8_t* out = buffer + 16;
  int32_t clear = 0;
  if (type == SHAPE_32BIT) {
    // Copied into the top-left corner, the rest transparent.
    if (pitch < 4 * w) return 0;
    // These shapes are not resampled: one larger than the edge is cut off at the right and bottom.
    buffer[0] = SHAPE_4444;
    for (int32_t i = 0; i < edge; i++)
      for (int32_t j = 0; j < edge; j++) {
        uint16_t t = 0;
        if (i < h && j < w) {
          // Zero becomes opaque black and the two key greens become transparent. Other texels keep
          // the top four bits of each byte: 0x80FF4020 becomes 0x8F42. A low alpha alone does not
          // raise clear; the keys and the padding do.
          const uint32_t c = le32(src + i * pitch + 4 * j);
          if (c == 0)
            t = 0xF000;
          else if (c == 0xFF00F800u || c == 0xFF00FB00u)
            t = 0, clear = 1;
          else
            t = uint16_t((c >> 28) << 12 | ((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 4) & 0xF));
        } else {
          clear = 1;
        }
        put16(out + 2 * (i * edge + j), t);
      }
    *format = BRAXEL_kFormat4444;
    *paletteKind = 0;
  } else if (w <= 0 || h <= 0) {
    // With w at 0 the column clamp in resample would give -1 and read ahead of the row. A 32-bit
    // shape without texels is handled above and comes out as padding alone.
    return 0;
  } else if (type == SHAPE_8BIT) {
    if (pitch < w) return 0;
    const bool paletted = Texture_gPaletted != 0;
    buffer[0] = paletted ? SHAPE_8BIT : SHAPE_1555;
    resample(
        src, pitch, w, h, edge,
        [&](const uint8_t* texel, int32_t at) {
          // Index 255 is the transparent one. A paletted texture keeps the index itself and just
          // reports it through clear; a 16-bit one stores 0, whose opaque bit is off.
          const uint8_t index = *texel;
          if (index == 255) clear = 1;
          if (paletted)
            out[at] = index;
          else
            put16(out + 2 * at, index == 255 ? 0 : expand1555(index));
        },
        1);
    *format = paletted ? BRAXEL_kFormatPal8 : BRAXEL_kFormat1555;
    *paletteKind = paletted ? 4 : 0;
  } else {
    // Any other type is taken as 5-6-5.
    if (pitch < 2 * w) return 0;
    buffer[0] = SHAPE_1555;
    resample(
        src, pitch, w, h, edge,
        [&](const uint8_t* texel, int32_t at) {
          // Pure green 0x07C0 is the transparent key. Otherwise v >> 6 drops the lowest of the six
          // green bits, leaving ten bits of red and green that move to bit 5, while blue stays in
          // place: 0xF81F becomes 0xFC1F.
          const uint16_t v = le16(texel);
          uint16_t t;
          if (v == 0x07C0)
            t = 0, clear = 1;
          else
            t = uint16_t(0x8000 | (v >> 6) << 5 | (v & 0x1F));
          put16(out + 2 * at, t);
        },
        2);
    *format = BRAXEL_kFormat1555;
    *paletteKind = 0;
  }
  if (transparent) *transparent = clear;
  return 1;
}

// A null shape, an edge out of range or a failed allocation returns before transparent is written,
// so the caller must set it beforehand, as Texture_CreateFromShape does.
BraxelTexture Texture_Upload(const void* shape, int32_t* transparent) {
  if (!shape) return 0;
  const int32_t edge = Texture_EdgeSize(shapewidth(shape), shapeheight(shape));
  if (edge < 1 || edge > kTexture_MaxEdge) return 0;
  // Sized for the edge chosen, which may be as large as a texture may be.
  uint8_t* buffer = static_cast<uint8_t*>(allocmem("textureShape", Texture_BufferBytes(edge), 0));
  if (!buffer) return 0;
  int32_t format = 0, kind = 0, clear = 0;
  BraxelTexture t = 0;
  if (Texture_ResampleShape(buffer, shape, edge, &clear, &format, &kind)) {
    t = BRAXEL_talloc(edge, edge, format, kind, 0);
    if (t) {
      BRAXEL_tupdate(t, buffer + 16, nullptr);
      Draw_ForgetTexture();  // an upload may change the driver's current texture
    }
  }
  freemem(buffer);
  if (transparent) *transparent = clear;
  return t;
}

BraxelTexture Texture_CreateFromShape(void* shapeFile, const void* shape, intptr_t, tPixMap* record) {
  if (!record) return 0;
  // Saved before findshape replaces shape with the entry found. Without a shape file shape is no
  // name, so the swap picture test below is skipped.
  const void* name = shapeFile ? shape : nullptr;
  if (shapeFile) shape = findshape(static_cast<ShapeFile*>(shapeFile), shape);
  record->shape = nullptr;
  for (int32_t c = 0; c < 4; c++) record->corner[c] = c;
  record->texture = 0;
  record->transparent = 0;
  if (!shape) return 0;
  // The shape file may go once its textures are made: the record keeps a
  // copy of the header. Only the 16 bytes every shape has are copied.
  uint8_t* copy = tex.ring[tex.next];
  // After 3000 records the ring starts again at copy 0, and the header an old record points to is
  // overwritten.
  tex.next = (tex.next + 1) % kTexture_HeaderRing;
  std::memset(copy, 0, kTexture_HeaderBytes);
  std::memcpy(copy, shape, sizeof(ShapeHeader));
  record->shape = copy;
  if (name && shapeFile == RaceView_gEffectsArt && (nameHas(name, "paz") || nameHas(name, "tpg"))) {
    // "paz" goes to buffer 1, which waits for Texture_UploadSwapBuffer; "tpg" goes to buffer 0 and
    // is uploaded at once. Both records get the same driver texture.
    record->texture = Texture_FillSwapBuffer(shape, nameHas(name, "paz") ? 1 : 0);
    // Texture_FillSwapBuffer does not hand back whether a texel was transparent, so the record is
    // marked as having some.
    record->transparent = 1;
    return record->texture;
  }
  record->texture = Texture_Upload(shape, &record->transparent);
  return record->texture;
}

void Texture_LoadRace() {
  void* fx = RaceView_gEffectsArt;
  char name[8];
  for (uint8_t*& b : tex.swap) {
    // A buffer still held from an earlier load is used again.
    if (!b) b = static_cast<uint8_t*>(allocmem("swapShape", kTexture_SwapBytes, 0));
    // Transparent until a picture is put in.
    if (b) std::memset(b, 0, kTexture_SwapBytes);
  }
  tex.swapTexture = BRAXEL_talloc(256, 256, BRAXEL_kFormat1555, 0, 0);
  Draw_gExec.shine = &Texture_gShine;
  if (!fx) return;  // no effects file: the records stay without textures
  for (int32_t i = 0; i < 8; i++) {
    std::snprintf(name, sizeof name, "lin%d", int(i));
    Texture_CreateFromShape(fx, name, 0, &Texture_gLines[i]);
  }
  Texture_CreateFromShape(fx, "shad", 0, &Texture_gShadow);
  for (int32_t i = 0; i < 4; i++) {
    std::snprintf(name, sizeof name, "skd%d", int(i));
    Texture_CreateFromShape(fx, name, 0, &Texture_gSkid[i]);
  }
  Texture_CreateFromShape(fx, "chr0", 0, &Texture_gShine);
  // Smoke, dirt, "ga", snow, grass and sparks (on track 8 "ms").
  const struct {
    const char* prefix;
    int32_t count;
  } sets[Texture_kParticleSets] = {{"sm", 8}, {"di", 8}, {"ga", 3},
                                   {"sn", 3}, {"gr", 3}, {GameSetup_gData.TRACK == 8 ? "ms" : "sp", 8}};
  // The sets with a count of 3 fill slots 0 to 2; this loop leaves their slots 3 to 7 as they
  // were.
  for (int32_t s = 0; s < Texture_kParticleSets; s++)
    for (int32_t k = 0; k < sets[s].count; k++) {
      std::snprintf(name, sizeof name, "%s%02d", sets[s].prefix, int(k));
      Texture_CreateFromShape(fx, name, 0, &Texture_gParticles[s][k]);
    }
}

// The null pointers make the next Texture_LoadRace allocate again. Until then
// Texture_FillSwapBuffer gives 0 and Texture_UploadSwapBuffer does nothing.
void Texture_FreeRace() {
  for (uint8_t*& b : tex.swap) {
    if (b) freemem(b);
    b = nullptr;
  }
  tex.swapTexture = 0;
}

BraxelTexture Texture_SwapTexture() { return tex.swapTexture; }

BraxelTexture Texture_FillSwapBuffer(const void* shape, int32_t n) {
  if (n != 0 && n != 1) return 0;
  if (!tex.swap[n] || !shape) return tex.swapTexture;
  int32_t clear, format, kind;
  // The edge is fixed at 256, past Texture_EdgeSize and its override, because both the buffers and
  // the swap texture have that size.
  Texture_ResampleShape(tex.swap[n], shape, 256, &clear, &format, &kind);
  if (n == 0) Texture_UploadSwapBuffer(0);
  return tex.swapTexture;
}

void Texture_UploadSwapBuffer(int32_t n) {
  if ((n != 0 && n != 1) || !tex.swap[n] || !tex.swapTexture) return;
  BRAXEL_tupdate(tex.swapTexture, tex.swap[n] + 16, nullptr);
  Draw_ForgetTexture();
}

namespace {

void reorder(const tPixMap* source, const int32_t (&order)[4], tPixMap* destination) {
  // Copied first because destination may be the same record; otherwise corners would be read after
  // they had been overwritten.
  const tPixMap s = *source;
  *destination = s;
  for (int32_t k = 0; k < 4; k++) destination->corner[k] = s.corner[order[k]];
}

}  // namespace

void Texture_RotateShapeRect(const tPixMap* source, int32_t type, tPixMap* destination) {
  // The source corner each drawing corner takes, per rotation type.
  static constexpr int32_t kOrder[5][4] = {
      {1, 0, 3, 2}, {3, 2, 1, 0}, {3, 0, 1, 2}, {2, 3, 0, 1}, {1, 2, 3, 0},
  };
  // Differs from kOrder in rows 2 and 4, the two quarter turns, which are exchanged.
  static constexpr int32_t kReversed[5][4] = {
      {1, 0, 3, 2}, {3, 2, 1, 0}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2},
  };
  if (type < 0 || type > 4) {
    *destination = *source;
    return;
  }
  // A flipped record (corner 1 before corner 0) turns the other way.
  const int32_t* c = source->corner;
  // Corners 1, 0, 3, 2 with type 2 take the reversed row, as 0 < 1, and become 0, 3, 2, 1. Corners
  // 0, 1, 2, 3 take the plain row and become 3, 0, 1, 2.
  reorder(source, (type == 2 || type == 4) && c[1] < c[0] ? kReversed[type] : kOrder[type], destination);
}

void Texture_RotateCarRect(const tPixMap* source, int32_t type, tPixMap* destination) {
  // Types 0 and 1 are the other way round from the track's table, and there is no reversed table
  // for flipped records.
  static constexpr int32_t kOrder[5][4] = {
      {3, 2, 1, 0}, {1, 0, 3, 2}, {3, 0, 1, 2}, {2, 3, 0, 1}, {1, 2, 3, 0},
  };
  if (type < 0 || type > 4) {
    *destination = *source;
    return;
  }
  reorder(source, kOrder[type], destination);
}

void Texture_CopyRect(const tPixMap* source, tPixMap* destination) { *destination = *source; }

void Palette_InitRace() { std::memset(tex.palettes, 0, sizeof tex.palettes); }
uint8_t* Palette_GetWorkPalette() { return tex.palettes[0]; }

int32_t Palette_FromShapeFile(void* shapeFile, uint8_t* out) {
  ShapeFile* file = static_cast<ShapeFile*>(shapeFile);
  if (!file || !out) return 0;
  const int32_t size = shapefilesize(file);
  const uint8_t* end = reinterpret_cast<const uint8_t*>(file) + size;
  // Walks from the last entry back, so the last usable palette wins.
  for (int32_t i = shapecount(file) - 1; i >= 0; i--) {
    const uint8_t* e = reinterpret_cast<const uint8_t*>(shapebyindex(file, i));
    if (!e) continue;
    const uint8_t type = e[0];
    const uint8_t* data = e + 16;
    if (type == ATT_PAL6 || type == ATT_PAL8) {
      // An entry whose 768 bytes would run past the file's end is passed over and an earlier one
      // is tried.
      if (data + 768 > end) continue;
      // Six-bit components are scaled by four, so 63 becomes 252. All 256 colours are copied
      // whatever the entry's count word says.
      for (int32_t k = 0; k < 768; k++) out[k] = type == ATT_PAL6 ? uint8_t(data[k] << 2) : data[k];
      return le16(e + 4);
    }
    if (type == ATT_PALARGB) {
      if (data + 1024 > end) continue;
      // The entry stores blue, green, red and a fourth byte for each colour; the order is turned
      // round and the fourth byte dropped.
      for (int32_t k = 0; k < 256; k++) {
        out[3 * k] = data[4 * k + 2];
        out[3 * k + 1] = data[4 * k + 1];
        out[3 * k + 2] = data[4 * k];
      }
      return le16(e + 4);
    }
  }
  return 0;
}
