// Textures: creation in the host's format, uploads through the surface
// loader, binding to stages, release; palette numbers for textures with a
// palette of their own.
#include <cstdlib>
#include <cstring>

#include "dx8/dx8.h"

namespace dx8 {

namespace {

// Palette numbers: a bitmap of free numbers under a tree of free counts,
// 9 levels over 16384 numbers (a leaf covers two bitmap words).
struct Palettes {
  // The tree has 2^9 - 1 = 511 nodes. Its 256 leaves stand for 64 numbers each, which are two of
  // the 512 words. A set bit is a free number, and each node's count must equal the set bits below
  // it.
  bool ready;
  uint32_t bits[512];
  uint32_t count[511];  // level k starts at node 2^k - 1
} gPal;

void palready() {
  if (gPal.ready) return;
  // Everything starts free: the root counts 16384 and each leaf 16384 >> 8 = 64.
  for (int k = 0; k < 9; k++)
    for (int n = 0; n < (1 << k); n++) gPal.count[(1 << k) - 1 + n] = 16384u >> k;
  for (uint32_t& w : gPal.bits) w = 0xFFFFFFFFu;
  gPal.ready = true;
}

// Takes the lowest free number, or returns -1 when none is left. The counts are lowered on the way
// down, so the root test must come first: past it, one of the two children is sure to have a free
// number.
int32_t palalloc() {
  palready();
  if (gPal.count[0] == 0) return -1;
  int node = 0;
  gPal.count[0]--;
  for (int k = 1; k < 9; k++) {
    int first = 2 * node + 1;  // children in the level below
    int child = gPal.count[first] ? first : first + 1;
    gPal.count[child]--;
    node = child;
  }
  // The leaves are the last level and start at node 2^8 - 1 = 255.
  int leaf = node - 255;  // 0..255
  for (int w = 2 * leaf; w < 2 * leaf + 2; w++)
    if (gPal.bits[w]) {
      // The lowest set bit is the lowest free number of the word: bit 3 of word 2 gives 3 + 32 * 2
      // = 67.
      int b = __builtin_ctz(gPal.bits[w]);
      gPal.bits[w] &= ~(1u << b);
      return b + 32 * w;
    }
  return -1;
}

// Undoes palalloc by raising one count on each level. For n = 100 the leaf is 100 / 64 = 1, and
// the bit is number 4 of word 3. A number must be freed only once, or the counts would exceed the
// bits that are set.
void palfree(uint32_t n) {
  if (n >= 16384 || !gPal.ready) return;
  for (int k = 0; k < 9; k++) gPal.count[(1 << k) - 1 + static_cast<int>(n / (16384u >> k))]++;
  gPal.bits[n / 32] |= 1u << (n % 32);
}

// No palette is a success with nothing to do. A palette given for a texture that cannot take one
// is a failure, which makes the upload fail too.
bool loadpalette(Texture* t, const uint32_t* palette) {
  if (!palette) return true;
  if (!g.formatTable[BRAXEL_kFormatPal8] || t->paletteKind != 4 || t->palette == kNoPalette || !g.device) return false;
  uint8_t e[1024];
  for (int i = 0; i < 256; i++) {
    uint32_t c = palette[i];
    // The bytes are reordered to red, green, blue, alpha: 0x80FF4020 becomes FF 40 20 80.
    e[4 * i] = static_cast<uint8_t>(c >> 16);
    e[4 * i + 1] = static_cast<uint8_t>(c >> 8);
    e[4 * i + 2] = static_cast<uint8_t>(c);
    e[4 * i + 3] = static_cast<uint8_t>(c >> 24);
  }
  return g.device->set_palette_entries(t->palette, e) == d3d::kOk && g.device->set_current_palette(t->palette) == d3d::kOk;
}

// The row pitch of a level, as a read-only lock reports it.
bool levelpitch(d3d::Surface* s, uint32_t* pitch) {
  d3d::Locked l;
  if (s->lock(&l, nullptr, true) != d3d::kOk) return false;
  // The lock served only to learn the pitch, which is already copied into l.
  s->unlock();
  *pitch = static_cast<uint32_t>(l.pitch);
  return true;
}

// Bytes of a level of a texture record: block formats count 4x4 blocks.
bool blockformat(uint32_t f) { return f == BRAXEL_kFormatDXT1 || f == BRAXEL_kFormatDXT3 || f == BRAXEL_kFormatDXT5; }

// Unlinks the record before freeing it. Walking by the address of the link removes the first
// record like any other, and a record that is not in the list gives 0 without being touched.
int32_t freetexture(Texture* t) {
  Texture** p = &g.textures;
  while (*p && *p != t) p = &(*p)->next;
  if (!*p) return 0;
  *p = t->next;
  // Stages still holding the texture are emptied before its reference goes; with no device the
  // loop does not run.
  for (uint32_t s = 0; g.device && s < plat::gpu::kStages; s++)
    if (g.device->texture(s) == t->texture) g.device->set_texture(s, nullptr);
  if (t->texture) t->texture->release();
  if (t->palette != kNoPalette) palfree(t->palette);
  Release(t);
  return 1;
}

}  // namespace

// The fallback returns zeroed memory, but nothing here zeroes what the host's allocator returns,
// so callers clear the block themselves.
void* Allocate(size_t bytes) { return g.alloc ? g.alloc(bytes) : std::calloc(1, bytes); }

// The host's two functions belong together: a block has to go back to the allocator it came from.
void Release(void* p) {
  if (g.free)
    g.free(p);
  else
    std::free(p);
}

// Compares the handle with the live records instead of following it, so a stale one gives null.
// Extra targets are tried after the list.
Texture* FindTexture(BraxelTexture h) {
  if (!h) return nullptr;
  for (Texture* t = g.textures; t; t = t->next)
    if (reinterpret_cast<BraxelTexture>(t) == h) return t;
  if (ExtraTarget* e = FindExtra(h)) return &e->record;
  return nullptr;
}

// Handles are split by value: 0 empties all stages and selects palette 0, 1 to 15 empties stage h
// - 1, and larger values are looked up as textures and go to the stage chosen at their creation.
int32_t SetTexture(BraxelTexture h) {
  BeginScene();
  // The texture already set keeps the batch going.
  if (g.device && h > 15 && h == static_cast<BraxelTexture>(GetState(BRAXEL_TEXTURE)) && FindTexture(h)) return 1;
  // What is queued belongs to the texture set so far, so it is submitted before any stage changes.
  Submit();
  if (!g.device) return 0;
  if (h == 0) {
    for (uint32_t s = 0; s < plat::gpu::kStages; s++) g.device->set_texture(s, nullptr);
    g.device->set_current_palette(0);
  } else if (h <= 15) {
    g.device->set_texture(static_cast<uint32_t>(h - 1), nullptr);
  } else if (h != static_cast<BraxelTexture>(GetState(BRAXEL_TEXTURE))) {
    // A handle that is no live texture is refused rather than followed.
    Texture* t = FindTexture(h);
    if (!t) return 0;
    g.device->set_texture(t->stage, t->texture);
    if (t->palette != kNoPalette) g.device->set_current_palette(t->palette);
  }
  // The recorded handle is what the early return above compares with. Recording 0 or a stage
  // number therefore makes the next real texture bind again.
  Record(BRAXEL_TEXTURE, 0, static_cast<intptr_t>(h));
  return 1;
}

int32_t ResetTextures() {
  if (!g.device) {
    // Without a device only the records remain to free.
    while (g.textures) freetexture(g.textures);
    return 0;
  }
  // Stages are emptied and the scene closed before the records go.
  SetTexture(0);
  EndScene();
  while (g.textures)
    if (!freetexture(g.textures)) break;
  g.textures = nullptr;
  // Lets BRAXEL_talloc create textures again after it had run out of video memory.
  g.outOfTextureMemory = false;
  BeginScene();
  Record(BRAXEL_TEXTURERESETS, 0, GetState(BRAXEL_TEXTURERESETS) + 1);
  Record(BRAXEL_TEXTURE, 0, 0);
  return 1;
}

}  // namespace dx8

using namespace dx8;

DX8_EXPORT BraxelTexture BRAXEL_talloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                                       int32_t word) {
  if (width <= 0 || height <= 0 || format < 0 || format >= BRAXEL_kFormatCount || !g.formatTable[format] ||
      g.outOfTextureMemory || !g.device)
    return 0;
  // Sizes the device cannot hold are refused here, not clipped later.
  if (static_cast<uint32_t>(width) > g.info.word[34] || static_cast<uint32_t>(height) > g.info.word[36])
    return 0;
  auto* t = static_cast<Texture*>(Allocate(sizeof(Texture)));
  if (!t) return 0;
  // The host's allocator need not return zeroed memory, and fields not set below, such as stage,
  // rely on being 0.
  Fill(t, 0, sizeof *t);
  t->width = width;
  t->height = height;
  t->format = static_cast<uint32_t>(format) & 0xFF;
  t->paletteKind = paletteKind;
  t->levels = 1;
  if (word > 0) {
    // The low half is the number of levels beyond the first and the high half the stage:
    // 0x00020003 gives 4 levels on stage 2. A stage outside 1 to 7 leaves stage 0.
    t->levels = static_cast<uint32_t>(word & 0xFFFF) + 1;
    uint32_t stage = static_cast<uint32_t>(word) >> 16;
    if (stage >= 1 && stage <= 7) t->stage = stage;
  }
  t->bytesPerTexel = static_cast<uint32_t>(BRAXEL_FormatBytes(format));
  t->d3dFormat = kIndexFormat[format];
  t->alpha = format == BRAXEL_kFormat1555 || format == BRAXEL_kFormat4444;
  t->palette = kNoPalette;
  d3d::Texture* dt = nullptr;
  d3d::Result r = g.device->create_texture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), t->levels,
                                           false, t->d3dFormat, &dt);
  if (r != d3d::kOk) {
    Release(t);
    // Once set, this makes each later creation fail at the top until ResetTextures clears it.
    // Other errors do not set it.
    if (r == d3d::kErrOutOfVideoMemory) g.outOfTextureMemory = true;
    return 0;
  }
  // The count the device reports replaces the one asked for, as the uploads walk the levels by it.
  t->levels = dt->levels();
  t->texture = dt;
  t->state = 2;
  t->next = g.textures;
  g.textures = t;
  if (paletteKind == 4) {
    int32_t n = palalloc();
    // With no number left the texture is still returned, but loadpalette will refuse a palette for
    // it.
    if (n >= 0) t->palette = static_cast<uint32_t>(n);
  }
  return reinterpret_cast<BraxelTexture>(t);
}

// Searches only g.textures, so the handle of an extra target gives 0; BRAXEL_destroywindow frees
// those.
DX8_EXPORT int32_t BRAXEL_tfree(BraxelTexture h) {
  for (Texture* t = g.textures; t; t = t->next)
    if (reinterpret_cast<BraxelTexture>(t) == h) return freetexture(t);
  return 0;
}

// Uploads all levels from one block of texels, in which each level follows the one before and uses
// the pitch its own surface reports. Returns the handle, or 0 on failure.
DX8_EXPORT BraxelTexture BRAXEL_tupdate(BraxelTexture h, const void* texels, const uint32_t* palette) {
  if (g.locked) UnlockWindow();
  Texture* t = nullptr;
  for (Texture* x = g.textures; x; x = x->next)
    if (reinterpret_cast<BraxelTexture>(x) == h) t = x;
  if (!t || !texels || !t->texture) return 0;
  BeginScene();
  Submit();
  if (!loadpalette(t, palette)) return 0;
  const auto* p = static_cast<const uint8_t*>(texels);
  for (uint32_t l = 0; l < t->levels; l++) {
    d3d::Surface* s = t->texture->level(l);
    uint32_t pitch = 0;
    bool ok = s && levelpitch(s, &pitch);
    if (!ok && s && blockformat(t->format)) {
      // When a block format cannot be locked, the pitch is worked out from 4-texel blocks: a width
      // of 64 makes 16 blocks, so 128 bytes for DXT1 and 256 for the others.
      pitch = static_cast<uint32_t>(((s->width() + 3) / 4) * (t->format == BRAXEL_kFormatDXT1 ? 8 : 16));
      ok = true;
    }
    ok = ok && d3d::load_surface(s, nullptr, p, t->d3dFormat, pitch, nullptr) == d3d::kOk;
    uint32_t rows = s ? (blockformat(t->format) ? (s->height() + 3) / 4 : s->height()) : 0;
    if (s) s->release();
    // Levels already loaded keep their new texels when a later one fails.
    if (!ok) return 0;
    // Moves on by whole rows, or rows of blocks: a 64 by 64 DXT1 level takes 128 * 16 = 2048
    // bytes.
    p += static_cast<size_t>(pitch) * rows;
  }
  return h;
}

DX8_EXPORT BraxelTexture BRAXEL_tupdaterect(BraxelTexture h, const void* texels, const uint32_t* palette, int32_t x,
                                            int32_t y, int32_t width, int32_t height, int32_t pitch, int32_t level) {
  if (g.locked) UnlockWindow();
  Texture* t = nullptr;
  for (Texture* e = g.textures; e; e = e->next)
    if (reinterpret_cast<BraxelTexture>(e) == h) t = e;
  if (!t || !texels || x < 0 || y < 0 || width < 1 || height < 1 || pitch < 1 || level < 0) return 0;
  if (static_cast<uint32_t>(level) >= t->levels) return 0;
  BeginScene();
  Submit();
  if (!loadpalette(t, palette)) return 0;
  d3d::Surface* s = t->texture->level(static_cast<uint32_t>(level));
  if (!s) return 0;
  // Measured against the chosen level's own size, which is smaller than the texture's for higher
  // levels.
  bool inside = static_cast<uint32_t>(x) + static_cast<uint32_t>(width) <= s->width() &&
                static_cast<uint32_t>(y) + static_cast<uint32_t>(height) <= s->height();
  // A pitch shorter than the rectangle's rows would read rows twice.
  uint32_t row = blockformat(t->format) ? static_cast<uint32_t>((width + 3) / 4) * t->bytesPerTexel
                                        : static_cast<uint32_t>(width) * (t->bytesPerTexel ? t->bytesPerTexel : 2);
  // The right and bottom edges lie one past the last texel.
  d3d::Rect r{x, y, x + width, y + height};
  bool ok = inside && static_cast<uint32_t>(pitch) >= row &&
            d3d::load_surface(s, &r, texels, t->d3dFormat, static_cast<uint32_t>(pitch), nullptr) == d3d::kOk;
  // The level's reference is given back whether or not the load succeeded.
  s->release();
  return ok ? h : 0;
}

DX8_EXPORT int32_t BRAXEL_treset() { return ResetTextures(); }

DX8_EXPORT int32_t BRAXEL_settexture(BraxelTexture t) { return SetTexture(t); }
