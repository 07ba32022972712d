/*
 * Turns the game's rendering calls into calls on the bound driver: it translates state keys,
 * scales 2D vertices to the display and recomputes depth. A texture handle is the address of a
 * record that holds either a driver texture or, for emulated 8-bit textures, the texels and one
 * 32-bit expansion for each palette drawn with. Texture, palette and texel changes on an emulated
 * texture are only noted in Compat_gRender and the record; the next draw that calls refresh()
 * builds or selects the expansion. Depth mode and bias are kept there too, and fogz() applies them
 * to vertices as they are drawn.
 */
#include "compat/shims.h"

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "compat/display.h"
#include "compat/glide.h"
#include "compat/startup.h"

// An expansion of a paletted texture through one palette into a 32-bit
// driver texture.
struct PalExpansion {
  // Set when the texels change and cleared by refresh(), so several updates between two draws cost
  // one rebuild.
  int32_t stale;
  // Expansions are told apart by this address, not by the colours behind it. The table is not
  // copied, so it must stay readable for as long as a rebuild may happen.
  const uint32_t* palette;
  BraxelTexture driver;
  PalExpansion* next;
};

// The handle the game gets for every texture it allocates.
struct PalTexture {
  uint32_t width, height;
  int32_t format;
  int32_t palettekind;
  // The game's whole levels word, kept unsplit because it is passed on when an expansion is
  // allocated.
  uint32_t levels;
  // Sum over all levels at one byte a texel. It is also the number of 32-bit entries in an upload
  // by rebuild(), which takes four times as many bytes.
  uint32_t texelbytes;
  uint8_t* cpu;          // the 8-bit texels of all levels, when emulated
  BraxelTexture driver;  // otherwise the driver's texture
  PalExpansion* expansions;
  PalTexture* next;
};

CompatRenderState Compat_gRender = {};
CompatHooks* Compat_gGameHooks = nullptr;

namespace {

PalTexture* g_textures = nullptr;  // newest first
// The handles given out and not yet freed: a handle the game did not get
// from here is never taken for a record.
std::set<BraxelTexture> g_live;

PalTexture* texture(BraxelTexture t) { return g_live.count(t) ? reinterpret_cast<PalTexture*>(t) : nullptr; }

// Forgets the last expansion, since the driver now has another texture selected. A caller that
// selects an expansion must therefore set lastexpansion after this call, not before it.
int32_t settexturestate(BraxelTexture t) {
  Compat_gRender.lastexpansion = 0;
  return Compat_SetDriverState(BRAXEL_TEXTURE, static_cast<intptr_t>(t));
}

// The driver's depth buffer takes z from 1/w and the bias in depth mode 1.
void fogz(BraxelVertex* v) {
  // With bias 0, an oow of 1 gives z 0, 0.5 gives about 0.278, and an oow near 0 approaches
  // 0.5556. A negative bias lowers z, most strongly where oow is large. In the other modes the
  // caller's z stays.
  if (Compat_gRender.depthmode != 1) return;
  const double oow = v->oow;
  v->z = static_cast<float>(Compat_gRender.depthbias * oow * 1.6937514519671515e-05 +
                            (1.0 - oow) * static_cast<double>(0.5555556f));
}

// Works in place, so it must run once on a fresh copy; a second pass over the same vertex would
// scale it twice.
void scale(BraxelVertex* v) {
  v->x *= Compat_gDisplay.scalex;
  v->y *= Compat_gDisplay.scaley;
}

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where a plain cast would cut
// both towards zero.
int32_t roundhalfup(float v) { return static_cast<int32_t>(std::floor(static_cast<double>(v) + 0.5)); }

// A handle that is not one of ours goes to the driver as it is.
int32_t selecttexture(BraxelTexture t) {
  PalTexture* p = texture(t);
  // Null for a handle from elsewhere, which makes refresh() leave the driver's selection alone.
  Compat_gRender.texture = p;
  if (!p) return settexturestate(t);
  if (p->cpu) return 1;  // the draws select its expansion
  return settexturestate(p->driver);
}

int32_t depth(intptr_t value) {
  CompatRenderState& r = Compat_gRender;
  if (value == 0) {
    Compat_SetDriverState(BRAXEL_DEPTHBUFFER, 0);
    Compat_SetDriverState(BRAXEL_DEPTHCMP, 7);
    Compat_SetDriverState(BRAXEL_DEPTHWRITE, 0);
    return 1;
  }
  // Mode 2 needs both a request for 2 and the Voodoo driver type. A 2 on another driver becomes 1,
  // as does every other non-zero value.
  const int32_t mode = value == 2 && Compat_gSettings.DriverType == Compat_kDriverVoodoo ? 2 : 1;
  Compat_SetDriverState(BRAXEL_DEPTHBUFFER, mode);
  // fogz() and depthbias() both branch on this, so the mode has to be set before a bias that is
  // meant for it.
  r.depthmode = mode;
  Compat_SetDriverState(BRAXEL_DEPTHCMP, 3);
  Compat_SetDriverState(BRAXEL_DEPTHWRITE, 1);
  return 1;
}

// In depth mode 1 the value holds the bits of a float, whose integer part is reduced to its upper
// 16 bits. For example, -2424832.0 shifted right by 16 gives -37, which the table turns into -250.
// In other modes the value goes to the driver unchanged and the stored bias is not touched.
int32_t depthbias(intptr_t value) {
  CompatRenderState& r = Compat_gRender;
  if (r.depthmode != 1) return Compat_SetDriverState(BRAXEL_DEPTHBIAS2, value);
  const uint32_t bits = static_cast<uint32_t>(value);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  // Out of range (or not a number) saturates rather than being undefined.
  int32_t n = 0;
  // The first constant is 2147483648 as a float, so each value that gets to the cast fits. A NaN
  // fails all three tests and leaves n at 0.
  if (f >= 2147483647.0f) n = INT32_MAX;
  else if (f <= -2147483648.0f) n = INT32_MIN;
  else if (f == f) n = static_cast<int32_t>(f);
  // The shift rounds downwards, so a small negative bias such as -1 becomes -1 and not 0.
  n >>= 16;
  static const int32_t kSpecial[][2] = {{-37, -250}, {-16, -500}, {-120, -600}, {-240, -1200}, {-256, -2000}};
  // The loop goes on after a match. That works because no replacement value is itself a key in the
  // table; a new pair must keep to this or a bias could be mapped twice.
  for (const auto& s : kSpecial)
    if (n == s[0]) n = s[1];
  // No driver state is set here: the bias takes effect through fogz(), on vertices drawn from now
  // on.
  r.depthbias = n;
  return 1;
}

// Frees the record, its texels and its expansions only. It neither unlinks the record from
// g_textures and g_live nor tells the driver, so the caller has to deal with both.
void freetexture(PalTexture* t) {
  for (PalExpansion* e = t->expansions; e;) {
    PalExpansion* next = e->next;
    delete e;
    e = next;
  }
  delete[] t->cpu;
  delete t;
}

void freetextures() {
  for (PalTexture* t = g_textures; t;) {
    PalTexture* next = t->next;
    freetexture(t);
    t = next;
  }
  g_textures = nullptr;
  g_live.clear();
  // These would otherwise point at freed records, or name a driver texture that no record holds.
  Compat_gRender.texture = nullptr;
  Compat_gRender.palette = nullptr;
  Compat_gRender.lastexpansion = 0;
}

// Only palette kind 4 is converted; an expansion of another kind stays
// black.
void rebuild(PalTexture* t, PalExpansion* e) {
  // One zeroed 32-bit entry for each texel of all levels, in the same order as the 8-bit copy.
  std::vector<uint32_t> buffer(t->texelbytes);
  // A texel can be any byte, so the palette must have all 256 entries.
  if (t->format == BRAXEL_kFormatPal8 && t->palettekind == 4)
    for (uint32_t i = 0; i < t->texelbytes; i++) buffer[i] = e->palette[t->cpu[i]];
  // The driver may answer with a different texture, so its result replaces the old handle. The
  // null palette marks this as an update of texels.
  e->driver = Compat_Call<BraxelTupdateFn>(BRAXEL_kTupdate, e->driver, static_cast<const void*>(buffer.data()),
                                           static_cast<const uint32_t*>(nullptr));
  settexturestate(e->driver);
  // Must follow settexturestate(), which has just cleared it.
  Compat_gRender.lastexpansion = e->driver;
}

// The current paletted texture's expansion for the current palette,
// selected, and made or rebuilt first where needed.
void refresh() {
  CompatRenderState& r = Compat_gRender;
  PalTexture* t = r.texture;
  // Textures the driver holds itself need nothing here, and an emulated one cannot be expanded
  // until the game has given a palette.
  if (!t || !t->cpu || !r.palette) return;
  PalExpansion* e = t->expansions;
  while (e && e->palette != r.palette) e = e->next;
  if (!e) {
    e = new PalExpansion{0, r.palette, 0, t->expansions};
    // The size and levels are those of the game's texture, so the converted buffer matches level
    // by level; only the format changes, to 32 bits without a palette kind.
    e->driver = Compat_Call<BraxelTallocFn>(BRAXEL_kTalloc, static_cast<int32_t>(t->width),
                                            static_cast<int32_t>(t->height), int32_t{BRAXEL_kFormat8888},
                                            int32_t{0}, static_cast<int32_t>(t->levels));
    t->expansions = e;
    rebuild(t, e);
  } else if (e->stale) {
    e->stale = 0;
    rebuild(t, e);
  } else if (e->driver != r.lastexpansion) {
    // Reached only when another texture was selected since. Repeated draws with the same texture
    // and palette make no state call at all.
    settexturestate(e->driver);
    r.lastexpansion = e->driver;
  }
}

// The 3D draws work in the caller's vertices, as the game's renderer
// expects of them.
void shade3d(BraxelVertex* v) {
  // With Shading off the lower 24 bits are filled and the top byte is kept: 0x80402010 becomes
  // 0x80FFFFFF. Draws without a texture record keep their colour, which is all they have to show.
  if (!Compat_gSettings.Shading && Compat_gRender.texture) v->colour |= 0x00FFFFFFu;
  // z is derived from oow alone, so a vertex shared by several draws can pass through here
  // repeatedly with the same result.
  fogz(v);
}

// Fills out with scaled copies, leaving the caller's vertices as they were so that they can be
// drawn again. On a null vertex it stops at once; out is then only partly filled and must not be
// drawn.
template <int N>
bool copy2d(const BraxelVertex* const (&in)[N], BraxelVertex (&out)[N]) {
  for (int i = 0; i < N; i++) {
    if (!in[i]) return false;
    out[i] = *in[i];
    scale(&out[i]);
    fogz(&out[i]);
  }
  return true;
}

void quadmesh(int32_t count, const BraxelVertex* vertices, const void* indices) {
  // Recorded before the checks, so even an empty mesh changes the clip kind.
  Compat_gRender.clipkind = Compat_kClipMesh;
  if (!vertices || count <= 0) return;
  refresh();
  const auto* index = static_cast<const uint32_t*>(indices);
  for (int32_t q = 0; q < count; q++) {
    BraxelVertex v[4];
    for (int k = 0; k < 4; k++) {
      // Quad 2 takes positions 8 to 11, looked up in the index list when there is one and used
      // directly as vertex numbers when not. Widening before the multiplication keeps a large
      // count from overflowing.
      const size_t at = static_cast<size_t>(q) * 4 + static_cast<size_t>(k);
      const size_t n = index ? index[at] : at;
      // A vertex shared between quads is copied afresh for each use, so it is scaled once each
      // time.
      v[k] = vertices[n];
      scale(&v[k]);
      fogz(&v[k]);
    }
    Compat_Call<BraxelDrawQuadFn>(BRAXEL_kDrawQuad, static_cast<const BraxelVertex*>(&v[0]),
                                  static_cast<const BraxelVertex*>(&v[1]), static_cast<const BraxelVertex*>(&v[2]),
                                  static_cast<const BraxelVertex*>(&v[3]));
  }
}

// Copies the vertices with one fixed 1/w in place of their own and leaves x and y unscaled. All
// pointers are checked first, so a rejected draw changes neither the fog state nor the selected
// texture.
template <int N>
bool copyfixedw(const BraxelVertex* const (&in)[N], BraxelVertex (&out)[N]) {
  for (int i = 0; i < N; i++)
    if (!in[i]) return false;
  Patch_CaptureFogState();
  refresh();
  const float oow = Compat_TrackNumber() != 0 ? 0.01f : 0.3f;
  for (int i = 0; i < N; i++) {
    out[i] = *in[i];
    // Set before fogz(), which derives z from it: in depth mode 1 with bias 0, 0.3 gives z of
    // about 0.389 and 0.01 gives 0.55.
    out[i].oow = oow;
    fogz(&out[i]);
  }
  return true;
}

}  // namespace

int32_t Compat_TrackNumber() { return Compat_gGameHooks ? Compat_gGameHooks->tracknumber : 0; }

// Each level adds a quarter of the one before: 256 by 256 with 2 extra levels gives 65536 + 16384
// + 4096 = 86016. On failure *bytes is left unwritten.
bool Compat_TexelBytes(uint32_t width, uint32_t height, uint32_t levels, uint32_t* bytes) {
  const uint64_t area = uint64_t{width} * height;
  const uint32_t extra = levels & 0xFFFF;
  uint64_t sum = 0;
  // The second condition keeps the shift below the 64 bits of area, whatever level count the game
  // passes.
  for (uint32_t level = 0; level <= extra && 2 * level < 64; level++) {
    sum += area >> (2 * level);
    // The limit leaves room for four bytes a texel within 32 bits, as rebuild() needs. Testing at
    // each level also keeps the sum itself from wrapping.
    if (sum > 0x3FFFFFFFu) return false;
  }
  *bytes = static_cast<uint32_t>(sum);
  return true;
}

int32_t Patch_SetState(int32_t key, intptr_t value) {
  CompatRenderState& r = Compat_gRender;
  const CompatSettings& s = Compat_gSettings;
  switch (key) {
    case BRAXEL_kStateTexture:
      return selecttexture(static_cast<BraxelTexture>(value));
    case Compat_kGameFilter:
      // With the setting off the request is dropped but answered with 1, as if it had been carried
      // out.
      return s.Filtering ? Compat_SetDriverState(BRAXEL_FILTER, value) : 1;
    case BRAXEL_kStateBackground:
      r.background = static_cast<uint32_t>(value);
      return Compat_SetDriverState(BRAXEL_BACKGROUNDCOLOUR, value);
    case Compat_kGameDither:
      return Compat_SetDriverState(BRAXEL_DITHER, value);
    case Compat_kGameTransparency:
      return Compat_SetDriverState(BRAXEL_TRANSPARENCY, value);
    case BRAXEL_kStateDepthMode:
      return depth(value);
    case Compat_kGameFogMode:
      // With Fog off the value is neither passed on nor recorded, so the stored fog mode does not
      // change either.
      if (!s.Fog) return 1;
      r.fogmode = static_cast<int32_t>(value);
      return Compat_SetDriverState(BRAXEL_FOGMODE, value);
    case Compat_kGameFogColour:
      if (!s.Fog) return 1;
      r.fogcolour = static_cast<uint32_t>(value);
      return Compat_SetDriverState(BRAXEL_FOGCOLOUR, value);
    case Compat_kGameTextureClamp:
      return Compat_SetDriverState(BRAXEL_TEXTURECLAMP, value);
    case Compat_kGameDepthBias:
      return depthbias(value);
    default:
      return Compat_SetDriverState(key, value);
  }
}

// Does the work of selecttexture() through the driver's own texture entry. For an emulated texture
// the driver hears nothing until a draw calls refresh().
int32_t Patch_SetTexture(BraxelTexture t) {
  PalTexture* p = texture(t);
  Compat_gRender.texture = p;
  if (p && p->cpu) return 1;
  Compat_gRender.lastexpansion = 0;
  return Compat_Call<BraxelSetTextureFn>(BRAXEL_kSetTexture, p ? p->driver : t);
}

BraxelTexture Patch_TAlloc(int32_t width, int32_t height, int32_t format, int32_t paletteKind,
                           int32_t levelsAndStage) {
  uint32_t bytes = 0;
  if (!Compat_TexelBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                         static_cast<uint32_t>(levelsAndStage), &bytes))
    return 0;
  auto* t = new PalTexture{static_cast<uint32_t>(width), static_cast<uint32_t>(height), format, paletteKind,
                           static_cast<uint32_t>(levelsAndStage), bytes, nullptr, 0, nullptr, g_textures};
  // On a driver that takes paletted textures but not palette kind 4, only kind 4 is emulated and
  // the other kinds go to the driver.
  const bool emulated = format == BRAXEL_kFormatPal8 &&
                        (!Compat_gAbilities.paletted || (paletteKind == 4 && !Compat_gAbilities.palettekind4));
  if (emulated) {
    // Zeroed, so a draw before the first update reads palette entry 0 and not stray memory.
    t->cpu = new uint8_t[bytes]();
  } else {
    t->driver = Compat_Call<BraxelTallocFn>(BRAXEL_kTalloc, width, height, format, paletteKind, levelsAndStage);
    // The driver's refusal stays a refusal for the game.
    if (!t->driver) {
      // The record is not yet linked or in g_live, so deleting it is enough.
      delete t;
      return 0;
    }
  }
  g_textures = t;
  g_live.insert(reinterpret_cast<BraxelTexture>(t));
  Compat_gRender.texture = t;
  return reinterpret_cast<BraxelTexture>(t);
}

// A non-null palette makes this a palette change for all textures, and the texels are ignored;
// otherwise it replaces the texels of one texture. Either way the game gets its own handle back,
// even when the driver's texture behind it changes.
BraxelTexture Patch_TUpdate(BraxelTexture handle, const void* texels, const uint32_t* palette) {
  CompatRenderState& r = Compat_gRender;
  if (palette) {
    r.palette = palette;
    if (Compat_gAbilities.paletted && Compat_gAbilities.palettekind4)
      Compat_Call<BraxelTupdateFn>(BRAXEL_kTupdate, BraxelTexture{0}, static_cast<const void*>(nullptr), palette);
    return handle;
  }
  PalTexture* t = texture(handle);
  if (!t || !texels) return handle;
  r.texture = t;
  if (!t->cpu) {
    t->driver = Compat_Call<BraxelTupdateFn>(BRAXEL_kTupdate, t->driver, texels, static_cast<const uint32_t*>(nullptr));
  } else {
    // Copies all levels in one go, so the caller's buffer must hold texelbytes bytes.
    if (t->format == BRAXEL_kFormatPal8) std::memcpy(t->cpu, texels, t->texelbytes);
    // Every palette's expansion is now out of date, but each is rebuilt only if it is drawn again.
    for (PalExpansion* e = t->expansions; e; e = e->next) e->stale = 1;
  }
  return handle;
}

int32_t Patch_TReset() {
  const int32_t result = Compat_Call<BraxelTresetFn>(BRAXEL_kTreset);
  // Every handle given out so far ends here, and the current texture and palette with them; the
  // game has to set both again before an emulated texture can be drawn.
  freetextures();
  return result;
}

int32_t Patch_DrawLine(const BraxelVertex* a, const BraxelVertex* b) {
  BraxelVertex v[2];
  if (!copy2d<2>({a, b}, v)) return 0;
  return Compat_Call<BraxelDrawLineFn>(BRAXEL_kDrawLine, static_cast<const BraxelVertex*>(&v[0]),
                                       static_cast<const BraxelVertex*>(&v[1]));
}

int32_t Patch_Draw2DQuad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d) {
  // Checked before refresh(), so a rejected draw selects nothing. It also means copy2d() cannot
  // fail below, which is why its result is not tested.
  if (!a || !b || !c || !d) return 0;
  refresh();
  BraxelVertex v[4];
  copy2d<4>({a, b, c, d}, v);
  return Compat_Call<BraxelDrawQuadFn>(BRAXEL_kDrawQuad, static_cast<const BraxelVertex*>(&v[0]),
                                       static_cast<const BraxelVertex*>(&v[1]), static_cast<const BraxelVertex*>(&v[2]),
                                       static_cast<const BraxelVertex*>(&v[3]));
}

int32_t Patch_DrawTri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c) {
  if (!a || !b || !c) return 0;
  refresh();
  // Writes z, and with Shading off the colour, through the const pointers, so the vertices must
  // lie in writable memory.
  for (const BraxelVertex* v : {a, b, c}) shade3d(const_cast<BraxelVertex*>(v));
  return Compat_Call<BraxelDrawTriFn>(BRAXEL_kDrawTri, a, b, c);
}

int32_t Patch_DrawQuad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d) {
  if (!a || !b || !c || !d) return 0;
  refresh();
  for (const BraxelVertex* v : {a, b, c, d}) shade3d(const_cast<BraxelVertex*>(v));
  return Compat_Call<BraxelDrawQuadFn>(BRAXEL_kDrawQuad, a, b, c, d);
}

int32_t Patch_DrawQuadMesh(int32_t count, const BraxelVertex* vertices, const void* indices) {
  quadmesh(count, vertices, indices);
  return 0;
}

int32_t Patch_DrawQuadMeshAsQuads(int32_t count, const BraxelVertex* vertices, const void* indices) {
  quadmesh(count, vertices, indices);
  // Runs even when the mesh was empty, and its result is what the caller gets.
  return Compat_Call<BraxelVoidFn>(BRAXEL_kFlushWindow);
}

int32_t Patch_DrawTriFixedW(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c) {
  BraxelVertex v[3];
  if (!copyfixedw<3>({a, b, c}, v)) return 0;
  return Compat_Call<BraxelDrawTriFn>(BRAXEL_kDrawTri, static_cast<const BraxelVertex*>(&v[0]),
                                      static_cast<const BraxelVertex*>(&v[1]), static_cast<const BraxelVertex*>(&v[2]));
}

int32_t Patch_DrawQuadFixedW(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c,
                             const BraxelVertex* d) {
  BraxelVertex v[4];
  if (!copyfixedw<4>({a, b, c, d}, v)) return 0;
  return Compat_Call<BraxelDrawQuadFn>(BRAXEL_kDrawQuad, static_cast<const BraxelVertex*>(&v[0]),
                                       static_cast<const BraxelVertex*>(&v[1]), static_cast<const BraxelVertex*>(&v[2]),
                                       static_cast<const BraxelVertex*>(&v[3]));
}

int32_t Patch_Clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Compat_gRender.clipkind = Compat_kClipScaled;
  const float sx = Compat_gDisplay.scalex, sy = Compat_gDisplay.scaley;
  // Corners are scaled, not widths, so two clips that share an edge round it to the same pixel. At
  // a scale of 1.6, an edge at 101 becomes 161.6 and then 162.
  return Compat_Call<BraxelClipFn>(BRAXEL_kClip, roundhalfup(x0 * sx), roundhalfup(y0 * sy), roundhalfup(x1 * sx),
                                   roundhalfup(y1 * sy));
}

// Ignores the game's rectangle and uses the display's panel, without scaling, turned from position
// and size into two corners.
int32_t Patch_ClipRearPanel(int32_t, int32_t, int32_t, int32_t) {
  Compat_gRender.clipkind = Compat_kClipRearPanel;
  const CompatRearPanel& p = Compat_gDisplay.panel;
  return Compat_Call<BraxelClipFn>(BRAXEL_kClip, p.x, p.y, p.x + p.width, p.y + p.height);
}

uint16_t Patch_PaletteEntryTo1555(const uint8_t* palette, uint32_t index) {
  if (!palette || index == 0xFF || index > 0xFF) return 0;
  const uint8_t* e = palette + 3 * index;
  // Keeps the top five bits of each colour: 255, 128, 8 becomes 31, 16, 1 and so 0xFE01. The top
  // bit is set for opaque texels, so a black entry gives 0x8000 and stays distinct from the
  // transparent 0.
  return static_cast<uint16_t>(0x8000 | (e[0] >> 3) << 10 | (e[1] >> 3) << 5 | (e[2] >> 3));
}

int32_t Patch_TextureSize(int32_t override, int32_t width, int32_t height) {
  if (override != 0) return override;
  const int32_t m = (width & 0xFFFF) > (height & 0xFFFF) ? (width & 0xFFFF) : (height & 0xFFFF);
  const int32_t max = static_cast<int32_t>(Compat_gAbilities.texturemax);
  const int32_t min = static_cast<int32_t>(Compat_gAbilities.texturemin);
  int32_t size = 1024;
  // Halves from 1024 until the size is within the maximum and its half would be too small. A side
  // of 200 with no limits ends at 256; a side of 300 with a maximum of 256 also gets 256, less
  // than the shape. With a minimum of 64, a side of 20 falls to 32 and is put back to 64.
  for (;;) {
    if (max != 0 && max < size) {
      size /= 2;
    } else if (min != 0 && min > size) {
      return min;
    } else if (m > size / 2) {
      return size;
    } else {
      size /= 2;
    }
    if (size <= 2) return 2;
  }
}

// Until the game sets a depth mode again, fogz() leaves z as given and depthbias() hands its
// values straight to the driver.
void Compat_ResetRenderState() { Compat_gRender.depthmode = 0; }

void Compat_ClearRenderState() {
  freetextures();
  Compat_gRender = CompatRenderState{};
  Compat_ClearFogState();
}
