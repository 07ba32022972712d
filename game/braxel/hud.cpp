/*
 * Loads the race HUD's art and turns the current race values into packet lists for the fields, rev
 * bar, map, mirror frame and replay panel. The archive has to be open before Hud_LoadArt, which
 * copies the shape file out of it; Hud_InitFieldAnchors reads hot spots from that copy, so it must
 * come before Hud_FreeHudArchive. Per frame, Hud_BuildFrame has DashHUD_gConfig filled for one
 * player, builds that player's fields through a text cache, then does the same for the other in
 * split screen. The start lights and Hud_DrawText draw at once instead of returning a list.
 */
#include "game/braxel/hud.h"

#include <cstdio>
#include <cstring>

#include "game/braxel/camera.h"
#include "game/braxel/carpaint.h"
#include "game/braxel/dashhud.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/texture.h"
#include "game/braxel/viewlayout.h"
#include "game/common/cars.h"
#include "game/common/colrdr.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "include/compat.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/bigfile.h"
#include "lib/sys/file.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

// Backgrounds are picked as the first index of a group plus a direction state of 0 to 2, so the
// three names of a group must stay together and in order.
const char* const Hud_kFacetNames[Hud_kFacetLists] = {"back0.rlf", "back1.rlf",   "back2.rlf",   "top0.rlf",
                                                       "top1.rlf",  "top2.rlf",    "bottom0.rlf", "bottom1.rlf",
                                                       "bottom2.rlf", "mapbkg.rlf"};
// Parsed facet packets keep pointers into this table, so its entries must stay where they are as
// long as the facet lists live.
tPixMap Hud_gTextures[Hud_kTextures] = {};
// Screen x and y by table (0 the single view, 1 the upper, 2 the lower) and field. An x below 0
// means the field has no place and is not drawn.
int32_t Hud_gAnchors[Hud_kTables][Hud_kFields][2] = {};

namespace {

constexpr int32_t kGlyphs = 100;   // the record area holds this many glyph textures
constexpr int32_t kPaintRows = 89;
constexpr int32_t kMapPoints = 128;
constexpr int32_t kStartTick = 512;

// Packet kinds of the facet files and their record sizes.
struct FacetKind {
  int32_t kind, bytes;
};
// This table also decides which kinds are accepted: one not listed has size 0 and the whole file
// is refused. A kind added here needs its own case in Hud_ParseFacetList, where the default takes
// what is left as a shaded quad.
constexpr FacetKind kFacetKinds[] = {{Prim_kLineARGB, 20}, {Prim_kShapeRectWhite, 36}, {Prim_kFlatQuad, 44},
                                     {Prim_kShapeRect, 40}, {Prim_kScreenShadedQuadDirect, 64}};

struct Glyph {
  int32_t width, height, hotx, xpos, ypos;
};

struct HudArt {
  void* archive;  // the HUD archive while the race loads
  uint8_t* shapes;  // the HUD shape file, copied out of the archive
  int32_t shapesSize;
  void* masks[4];  // kept until the HUD is freed; nothing draws them
  // Copy of the page's shape header. The page's record points here, so it does not depend on the
  // shape file, which is freed earlier.
  uint8_t pageHeader[20];
  tPixMap glyph[kGlyphs];
  Glyph metric[kGlyphs];
  int16_t glyphOf[256];  // glyph index by character, -1 none
  // Width of the widest glyph, the fixed step of Hud_DrawText; 0 when no font is loaded.
  int32_t cellWidth;
  void* facetBlock[Hud_kFacetLists];
  // The packets of list i lie inside facetBlock[i], so the two are set and cleared together.
  RenderNodeList facets[Hud_kFacetLists];
  uint32_t racerColour[kPaintRows];
  // The outline's points (map pixels) and the start line's ends.
  int32_t outline[kMapPoints][2];
  int32_t startLine[2][2];
  // Set last by Hud_BuildMapOutline; while it is 0 the outline draws nothing.
  int32_t outlineReady;
  // Cleared by Hud_InitFieldAnchors and set when the replay background is queued, so that
  // background goes into a single frame's list.
  int32_t replayBackgroundShown;
};
HudArt gArt = {};

// The formatted texts of the fields, rebuilt when a value changes or the
// cache is cleared (a pause ends, the blink or the direction state moves).
struct FieldCache {
  int32_t valid;
  int32_t value;
  char text[24];
};
FieldCache gCache[2][Hud_kFields] = {};

int32_t split() { return GameSetup_gData.commMode == GameSetup_kSplitScreen ? 1 : 0; }

// Assembled byte by byte, so a record may start at an odd address.
int32_t le32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
// The cast brings the sign back: bytes FE FF give -2.
int16_t le16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }
// Alpha is the first byte: FF 10 20 30 gives 0xFF102030.
uint32_t argbBytes(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int32_t facetBytes(int32_t kind) {
  for (const FacetKind& k : kFacetKinds)
    if (k.kind == kind) return k.bytes;
  // 0 marks an unknown kind. A walk must stop on it, since stepping by 0 would never reach the
  // end.
  return 0;
}

// The packets of one list, appended in order.
struct Builder {
  RenderNodeList list = {nullptr, nullptr};
  void add(PrimPacket* p) {
    // A null packet is skipped, so when a maker returns none the list just lacks that item and the
    // callers need no check.
    if (!p) return;
    p->next = nullptr;
    list = RenderList_Concat(list, RenderNodeList{p, p});
  }
  void add(RenderNodeList l) { list = RenderList_Concat(list, l); }
};

// Null when no page shape was found; sprites are then built with a null texture.
const tPixMap* page() { return Hud_gTextures[Hud_kTexturePage].shape ? &Hud_gTextures[Hud_kTexturePage] : nullptr; }

PrimShapeRect* sprite(int32_t kind, const tPixMap* texture, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u,
                      int32_t v, uint32_t colour = 0xFFFFFFFFu) {
  auto* p = RenderList_NewPacket<PrimShapeRect>(kind);
  if (!p) return nullptr;
  p->x = x, p->y = y, p->width = w, p->height = h, p->u = u, p->v = v;
  p->texture = texture;
  p->colour = colour;
  return p;
}

PrimFlatQuad* flat(const int32_t c[8], uint32_t colour) {
  auto* p = RenderList_NewPacket<PrimFlatQuad>(Prim_kFlatQuad);
  if (!p) return nullptr;
  std::memcpy(p->corner, c, sizeof p->corner);
  p->colour = colour;
  return p;
}

PrimShadedQuad* shaded(const int32_t c[8], const uint32_t colour[4]) {
  auto* p = RenderList_NewPacket<PrimShadedQuad>(Prim_kScreenShadedQuadDirect);
  if (!p) return nullptr;
  std::memcpy(p->corner, c, sizeof p->corner);
  std::memcpy(p->colour, colour, sizeof p->colour);
  p->w = 1.0f;
  return p;
}

PrimViewport* viewport(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  auto* p = RenderList_NewPacket<PrimViewport>(Prim_kViewport);
  if (!p) return nullptr;
  p->clear = 0;
  p->x0 = x0, p->y0 = y0, p->x1 = x1, p->y1 = y1;
  return p;
}

// The archive entry copied into a block of its own (the shape and bank
// readers bound their walks by the block that holds them).
void* copyEntry(const char* name, const char* blockName, int32_t* sizeOut = nullptr) {
  if (!gArt.archive) return nullptr;
  int32_t offset = 0, size = 0;
  // An entry that is missing or empty gives null and leaves sizeOut unwritten. Otherwise the
  // caller owns the block and must free it.
  if (!locatebigentrya(gArt.archive, name, 0, &offset, &size, 1) || size <= 0) return nullptr;
  void* block = allocmem(blockName, size, 0);
  if (!block) return nullptr;
  std::memcpy(block, static_cast<const uint8_t*>(gArt.archive) + offset, size_t(size));
  if (sizeOut) *sizeOut = size;
  return block;
}

// Hot spot k of a shape of the HUD shape file, kept inside the file.
bool hotspot(const void* shape, int32_t k, int32_t* x, int32_t* y) {
  const uint8_t* h = getshapehotspots(shape);
  if (!h || !gArt.shapes) return false;
  const uint8_t* end = gArt.shapes + gArt.shapesSize;
  // A hot spot is two 32-bit numbers, 8 bytes, so spot 6 needs 56 bytes from the start of the hot
  // spots. The shape's own position is added to turn the spot into a screen position.
  if (h < gArt.shapes || h + 8 * (k + 1) > end) return false;
  *x = le32(h + 8 * k) + shapexpos(shape);
  *y = le32(h + 8 * k + 4) + shapeypos(shape);
  return true;
}

const void* hudShape(const char* name) {
  if (!gArt.shapes) return nullptr;
  return locateshapen(gArt.shapes, gArt.shapesSize, name);
}

void makeTexture(const char* name, int32_t sizeFlag, tPixMap* record) {
  *record = tPixMap{};
  const void* shape = hudShape(name);
  if (!shape) return;
  // The override is a global that Texture_CreateFromShape works under, so it is set for this one
  // call and put back to 0; otherwise the glyph textures made later would be created with it too.
  Texture_gSizeOverride = sizeFlag;
  Texture_CreateFromShape(nullptr, shape, 0, record);
  Texture_gSizeOverride = 0;
}

// The HUD page goes into the swap texture's first picture, which the pause
// art replaces while the game is paused.
void makePage(int32_t language) {
  tPixMap& p = Hud_gTextures[Hud_kTexturePage];
  p = tPixMap{};
  char name[8];
  std::snprintf(name, sizeof name, "tpg%d", int(language));
  const void* shape = hudShape(name);
  if (!shape) return;
  std::memset(gArt.pageHeader, 0, sizeof gArt.pageHeader);
  // The header has to fit the 20 bytes of pageHeader. Only the header is kept; the pixels go to
  // the swap buffer below.
  std::memcpy(gArt.pageHeader, shape, sizeof(ShapeHeader));
  p.shape = gArt.pageHeader;
  for (int32_t k = 0; k < 4; k++) p.corner[k] = k;
  p.texture = Texture_FillSwapBuffer(shape, 0);
  p.transparent = 1;
}

void makeFont() {
  for (int16_t& g : gArt.glyphOf) g = -1;
  gArt.cellWidth = 0;
  int32_t n = 0;
  // A code without a usable shape takes no glyph slot, so slots are filled without gaps and
  // glyphOf translates code to slot. Codes left over once 100 slots are used keep -1 and count as
  // missing.
  for (int32_t code = 32; code < 256 && n < kGlyphs; code++) {
    char name[8];
    std::snprintf(name, sizeof name, "f%03d", int(code));
    const void* shape = hudShape(name);
    if (!shape || !shapeusable(shape)) continue;
    Texture_CreateFromShape(nullptr, shape, 0, &gArt.glyph[n]);
    gArt.metric[n] = {shapewidth(shape), shapeheight(shape), shapehotx(shape), shapexpos(shape), shapeypos(shape)};
    if (gArt.metric[n].width > gArt.cellWidth) gArt.cellWidth = gArt.metric[n].width;
    gArt.glyphOf[code] = int16_t(n++);
  }
}

// Each file is walked twice: once to check it and size the block, once to build the packets.
// Earlier blocks must have been released by Hud_FreeArt, because a new block overwrites the old
// pointer.
void loadFacets() {
  for (int32_t i = 0; i < Hud_kFacetLists; i++) {
    gArt.facets[i] = {nullptr, nullptr};
    int32_t offset = 0, size = 0;
    if (!gArt.archive || !locatebigentrya(gArt.archive, Hud_kFacetNames[i], 0, &offset, &size, 1)) continue;
    const uint8_t* bytes = static_cast<const uint8_t*>(gArt.archive) + offset;
    const int32_t need = Hud_FacetListBytes(bytes, size);
    if (need <= 0) continue;  // damaged or empty: the list draws nothing
    void* block = allocmem("facetlst", need, 0);
    if (!block) continue;
    // A file can pass the size check and still name a texture outside the table. The list may then
    // be half linked into the block, so both are dropped.
    if (Hud_ParseFacetList(bytes, size, Hud_gTextures, Hud_kTextures, block, need, &gArt.facets[i]) < 0) {
      freemem(block);
      gArt.facets[i] = {nullptr, nullptr};
      continue;
    }
    gArt.facetBlock[i] = block;
  }
}

void loadRacerColours() {
  for (int32_t i = 0; i < kPaintRows; i++) {
    int32_t h = 0, s = 0, v = 0, pivot = 0, r = 0, g = 0, b = 0;
    Colour_GetPaintRow(i, &h, &s, &v, &pivot);
    // The brightness is held to 180. The channels are clamped before packing, since a value above
    // 255 or below 0 would spill into the neighbouring channel's bits.
    Colour_HsvToRgb(h, s, v > 180 ? 180 : v, &r, &g, &b);
    auto ch = [](int32_t c) { return uint32_t(c < 0 ? 0 : c > 255 ? 255 : c); };
    gArt.racerColour[i] = 0xFF000000u | ch(r) << 16 | ch(g) << 8 | ch(b);
  }
}

// ---- Field texts --------------------------------------------------------------------

int32_t tableOf(int32_t player) {
  if (!split()) return 0;
  return player == 0 ? 1 : 2;
}

// A field's text through the cache: rebuilt when its value changes.
template <typename F>
const char* cached(int32_t player, int32_t field, int32_t value, F format) {
  // The value passed in must cover whatever the text depends on, or a stale text is shown. The
  // returned text lies in the cache and holds until this player's field is formatted again.
  FieldCache& c = gCache[player & 1][field];
  if (!c.valid || c.value != value) {
    format(c.text, sizeof c.text);
    c.value = value;
    c.valid = 1;
  }
  return c.text;
}

// Digit sprites on the HUD page.
struct DigitSource {
  int32_t u, v, w, h;
};
// Gives the page rectangle of digit d, 0 to 9. Fields 3 and 4 have large digits spread over two
// rows; the other fields use one row of 12-pixel cells, so 7 starts at u = 48 + 84 = 132.
DigitSource digitSource(int32_t field, int32_t d) {
  if (field == 3) {
    if (d == 0) return {87, 95, 14, 24};
    if (d == 1) return {73, 95, 14, 24};
    return {160 + 14 * (d - 2), 71, 14, 24};
  }
  if (field == 4) {
    static constexpr int32_t kU[7] = {43, 72, 101, 130, 160, 189, 218};
    const int32_t w = d == 1 || d == 6 || d == 7 ? 29 : 30;
    if (d <= 6) return {kU[d], 47, w, 24};
    return {d == 7 ? 73 : d == 8 ? 102 : 131, 71, w, 24};
  }
  return {48 + 12 * d, 21, 12, 26};
}

// How far the pen moves left after a character. In fields 3 and 4 a blank steps as far as a digit,
// so a speed padded to three places keeps its digits in fixed positions.
int32_t digitAdvance(int32_t field, char c) {
  if (field == 3 || field == 4) return 29;
  switch (c) {
    case '-': return 12;
    case '.': return 5;
    case '/': return 9;
    case ':': return 5;
    case ';': return 5;
    default: return 12;
  }
}

// ---- Map ------------------------------------------------------------------------------

bool mapMirrored() { return (GameSetup_gData.MIRRORED ? 1 : 0) != (GameSetup_gData.BACKWARD ? 1 : 0); }

// The heading the map turns to: the direction of the 32 slices ahead of the
// car shown, turned round while it drives the wrong way.
int32_t mapHeading(const carObj* car) {
  const int32_t n = gTrackSlices ? gNumTrackSlices : 0;
  if (n <= 0 || !car) return 0;
  int32_t fx = 0, fz = 0;
  for (int32_t k = 0; k < 32; k++) {
    // The index wraps at the end of the track; the line after it lifts the negative remainder a
    // negative slice would give.
    int32_t s = (car->body.tracker.slice + k) % n;
    if (s < 0) s += n;
    fx += gTrackSlices[s].forward[0];
    fz += gTrackSlices[s].forward[2];
  }
  // The directions are summed without averaging, since the length of the sum does not affect the
  // angle.
  int32_t h = fixatan2tab(fx << 9, fz << 9);
  // A full turn is 1024, so 512 turns the map round. A heading of 700 becomes 1212, and the mask
  // brings it back to 188.
  if (car->wrongWayCount >= 148) h += 512;
  return h & 1023;
}

void sliceMapPoint(int32_t s, int32_t* x, int32_t* z) {
  // Shifting right by 19 drops 16 fraction bits and divides by 8, so a coordinate of 80.0 lies at
  // map pixel 10. Car positions are shifted alike, so the two can be subtracted. The slice must
  // exist; the callers check that there are slices.
  const TrackSlice& t = gTrackSlices[s];
  *x = t.x >> 19;
  *z = t.z >> 19;
}

}  // namespace

// ---- Facet lists ----------------------------------------------------------------------------

int32_t Hud_FacetListBytes(const uint8_t* bytes, int32_t size) {
  if (!bytes || size < 0) return -1;
  int64_t need = 0;
  for (int32_t at = 0; at < size;) {
    // The kind lies in bytes 4 to 7, so 8 bytes must remain before it can be read.
    if (size - at < 8) return -1;
    const int32_t n = facetBytes(le32(bytes + at + 4));
    if (n == 0 || size - at < n) return -1;
    need += int64_t(sizeof(PrimAnyPacket));
    at += n;
  }
  return need > INT32_MAX ? -1 : int32_t(need);
}

int32_t Hud_ParseFacetList(const uint8_t* bytes, int32_t size, const tPixMap* textures, int32_t count, void* out,
                           int32_t outSize, RenderNodeList* list) {
  *list = {nullptr, nullptr};
  // This check also covers the reads below: with it passed, each record has a known size and lies
  // wholly inside the file.
  const int32_t need = Hud_FacetListBytes(bytes, size);
  if (need < 0 || !out || outSize < need) return -1;
  auto* slot = static_cast<PrimAnyPacket*>(out);
  int32_t n = 0;
  PrimPacket* last = nullptr;
  for (int32_t at = 0; at < size; n++) {
    const uint8_t* r = bytes + at;
    const int32_t kind = le32(r + 4);
    at += facetBytes(kind);
    PrimPacket* p = nullptr;
    switch (kind) {
      case Prim_kLineARGB: {
        auto* q = new (&slot[n]) PrimLine{};
        q->x0 = le16(r + 8), q->y0 = le16(r + 10), q->x1 = le16(r + 12), q->y1 = le16(r + 14);
        q->colour = argbBytes(r + 16);
        p = q;
        break;
      }
      case Prim_kShapeRectWhite:
      case Prim_kShapeRect: {
        auto* q = new (&slot[n]) PrimShapeRect{};
        q->x = le32(r + 8), q->y = le32(r + 12), q->width = le32(r + 16), q->height = le32(r + 20);
        q->u = le32(r + 24), q->v = le32(r + 28);
        // The file holds a number of the HUD texture table in the pointer's
        // place.
        const int32_t t = le32(r + 32);
        // On this failure the packets built so far are already linked into the list, so a caller
        // must discard the list when the result is negative.
        if (t < 0 || t >= count || !textures) return -1;
        q->texture = &textures[t];
        // This colour is read low byte first, unlike those of lines and quads: bytes 10 20 30 FF
        // give 0xFF302010 here, while argbBytes would give 0x102030FF.
        q->colour = kind == Prim_kShapeRect ? uint32_t(le32(r + 36)) : 0xFFFFFFFFu;
        p = q;
        break;
      }
      case Prim_kFlatQuad: {
        auto* q = new (&slot[n]) PrimFlatQuad{};
        for (int32_t k = 0; k < 8; k++) q->corner[k] = le32(r + 8 + 4 * k);
        q->colour = argbBytes(r + 40);
        p = q;
        break;
      }
      default: {  // the shaded quad: the sizes above admit no other kind
        auto* q = new (&slot[n]) PrimShadedQuad{};
        for (int32_t k = 0; k < 8; k++) q->corner[k] = le32(r + 8 + 4 * k);
        for (int32_t k = 0; k < 4; k++) q->colour[k] = argbBytes(r + 40 + 4 * k);
        // The file holds the bits of a float, so they are copied over and not converted. Bytes 56
        // to 59 of the record are skipped.
        uint32_t w = uint32_t(le32(r + 60));
        std::memcpy(&q->w, &w, 4);
        p = q;
        break;
      }
    }
    // Set after construction, because creating the packet in its slot clears its fields.
    p->kind = kind;
    p->next = nullptr;
    if (last)
      last->next = p;
    else
      list->head = p;
    last = p;
  }
  // With no records head and tail both stay null and the count is 0.
  list->tail = last;
  return n;
}

// ---- Art -------------------------------------------------------------------------------------

void Hud_OpenHudArchive() {
  Hud_FreeHudArchive();
  char name[kFileMaxPath + 1];
  // Without a path entry the bare file name is used.
  std::snprintf(name, sizeof name, "%shuddata.viv", PathTable[13] ? PathTable[13] : "");
  gArt.archive = loadfile0(name, 0);
}

void Hud_FreeHudArchive() {
  if (gArt.archive) freemem(gArt.archive);
  // The shape copy goes together with the archive. Shapes can no longer be found by name
  // afterwards, so art and anchors have to be set up first.
  if (gArt.shapes) freemem(gArt.shapes);
  gArt.archive = nullptr;
  gArt.shapes = nullptr;
  gArt.shapesSize = 0;
}


void Hud_LoadArt(int32_t dashType) {
  // Releases the masks and facet blocks of an earlier load before their pointers are overwritten.
  // It leaves the shape copy alone, which is why that is freed separately below.
  Hud_FreeArt();
  Hud_ClearDigitCache();
  if (gArt.shapes) freemem(gArt.shapes);
  gArt.shapes = static_cast<uint8_t*>(copyEntry("huddata.fsh", "huddata.fsh", &gArt.shapesSize));
  // The mask banks are kept as the HUD's own; nothing draws them.
  const char* r = Replay_State >= Replay_kPlayback ? "r" : "";
  char name[24];
  std::snprintf(name, sizeof name, "hud%s.msk", r);
  gArt.masks[0] = copyEntry(name, "huddata1");
  std::snprintf(name, sizeof name, "split%s.msk", r);
  gArt.masks[1] = copyEntry(name, "huddata2");
  // A negative dash type uses number 00, and so does a type whose own bank is not in the archive.
  std::snprintf(name, sizeof name, "dsh%02d.msk", int(dashType < 0 ? 0 : dashType));
  gArt.masks[2] = copyEntry(name, "huddata3");
  if (!gArt.masks[2]) gArt.masks[2] = copyEntry("dsh00.msk", "huddata3");
  // A second copy of the same entry, not a shared pointer, because Hud_FreeArt frees each mask on
  // its own.
  gArt.masks[3] = copyEntry("dsh00.msk", "huddash");
  int32_t language = GameSetup_gData.LANGUAGE;
  // The page name is built from the language, and a number outside 0 to 5 falls back to page 0.
  if (language < 0 || language > 5) language = 0;
  makeTexture("hd5a", 64, &Hud_gTextures[Hud_kTextureSmall]);
  makePage(language);
  makeTexture("hud7", 0, &Hud_gTextures[Hud_kTextureHud7]);
  makeFont();
  loadRacerColours();
  loadFacets();
}

void Hud_InitFieldAnchors() {
  gArt.replayBackgroundShown = 0;
  for (auto& table : Hud_gAnchors)
    for (auto& a : table) a[0] = -1, a[1] = 0;
  // Each field from a hot spot of its shape, moved in the split views'
  // tables (upper, lower): "hud0"'s fields are 241 lower in the lower view,
  // "hud2"'s 240 higher in the upper one, "hud3"'s name only in the single.
  constexpr int32_t kHidden = 9999;
  struct Anchor {
    const char* shape;
    int32_t field, spot;
    int32_t upper, lower;  // y moves, or hidden
  };
  static constexpr Anchor kAnchors[] = {
      {"hud0", 0, 2, 0, 241},   {"hud0", 1, 6, 0, 241},   {"hud0", 2, 4, 0, 241}, {"hud0", 3, 0, 0, 241},
      {"hud0", 4, 1, 0, 241},   {"hud0", 7, 5, 0, 241},   {"hud0", 8, 3, 0, 241}, {"hud2", 12, 0, -240, 0},
      {"hud2", 11, 1, -240, 0}, {"hud3", 9, 0, kHidden, kHidden},
  };
  for (const Anchor& a : kAnchors) {
    int32_t x, y;
    const void* shape = hudShape(a.shape);
    // A missing shape or a hot spot outside the file leaves the field at -1 in the three tables,
    // and so undrawn.
    if (!shape || !hotspot(shape, a.spot, &x, &y)) continue;
    // A spot at y 20 in "hud0" gives 20 in the single and upper tables and 261 in the lower one.
    const int32_t moves[Hud_kTables] = {0, a.upper, a.lower};
    for (int32_t t = 0; t < Hud_kTables; t++) {
      if (moves[t] == kHidden) continue;
      Hud_gAnchors[t][a.field][0] = x;
      Hud_gAnchors[t][a.field][1] = y + moves[t];
    }
  }
}

void Hud_FreeArt() {
  for (void*& m : gArt.masks) {
    if (m) freemem(m);
    m = nullptr;
  }
  // The lists point into these blocks, so they are emptied in the same pass.
  for (int32_t i = 0; i < Hud_kFacetLists; i++) {
    if (gArt.facetBlock[i]) freemem(gArt.facetBlock[i]);
    gArt.facetBlock[i] = nullptr;
    gArt.facets[i] = {nullptr, nullptr};
  }
  for (tPixMap& t : Hud_gTextures) t = tPixMap{};
  for (tPixMap& g : gArt.glyph) g = tPixMap{};
  for (int16_t& g : gArt.glyphOf) g = -1;
  gArt.cellWidth = 0;
}

// Drops the valid marks but not the texts. Needed when a text changes while its value does not,
// and on new art.
void Hud_ClearDigitCache() {
  for (auto& player : gCache)
    for (FieldCache& c : player) c.valid = 0;
}

void Hud_RequestViewRefresh() { Draw_gLayoutRefresh = 1; }

// ---- Instruments ----------------------------------------------------------------------------

RenderNodeList Hud_Digits(int32_t field, int32_t player, const char* text) {
  // Sets the text from right to left, the anchor being the left edge of the last character. For
  // "2/5" in field 1 at x 100 the 5 goes to 100, the slash moves the pen from 88 to 79, and the 2
  // goes to 79.
  Builder b;
  const HudConfig& c = DashHUD_gConfig;
  // Fields 0 to 2 are left out in direction state 1, as are their labels 7 and 8 in Hud_FieldText.
  if (field <= 2 && c.direction[player & 1] == 1) return b.list;
  const int32_t* anchor = Hud_gAnchors[tableOf(player)][field];
  if (anchor[0] < 0 || !text) return b.list;
  int32_t x = anchor[0];
  const int32_t y = anchor[1];
  for (int32_t i = int32_t(std::strlen(text)) - 1; i >= 0; i--) {
    char ch = text[i];
    if (ch == '\'' && i > 0 && text[i - 1] == '\'') i--;  // a doubled apostrophe counts once
    // Blanks, commas and apostrophes are turned into characters that digitAdvance knows, so each
    // takes a defined width.
    if (ch == ' ') ch = '-';
    if (ch == ',') ch = '.';
    if (ch == '\'') ch = ';';
    // Characters outside this range are dropped without moving the pen, so they leave no gap.
    if (ch < '-' || ch > ';') continue;
    // Only digits get a sprite; a separator just leaves its space.
    if (ch >= '0' && ch <= '9') {
      const DigitSource s = digitSource(field, ch - '0');
      b.add(sprite(Prim_kShapeRectWhite, page(), x, y, s.w, s.h, s.u, s.v));
    }
    x -= digitAdvance(field, ch);
  }
  return b.list;
}

uint8_t Hud_MapChar(uint8_t c) {
  switch (c) {
    case '[':
    case '{':
      return '(';
    case ']':
    case '}':
      return ')';
    case '^':
    case '`':
      return 145;
    case '|':
      return 'I';
    default:
      break;
  }
  // The font is addressed in capitals, so small letters are raised here and accented ones through
  // the table below.
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
  // The two tables pair up by position, so 233 becomes 201; they must keep equal lengths. Other
  // codes pass unchanged.
  static constexpr uint8_t kFrom[] = {225, 228, 231, 233, 237, 241, 243, 246, 250, 252};
  static constexpr uint8_t kTo[] = {193, 196, 199, 201, 205, 209, 211, 214, 218, 220};
  for (size_t i = 0; i < sizeof kFrom; i++)
    if (c == kFrom[i]) return kTo[i];
  return c;
}

// Expects a code that already went through Hud_MapChar; null when the font lacks it.
const tPixMap* Hud_Glyph(uint8_t c) {
  const int16_t g = gArt.glyphOf[c];
  return g >= 0 ? &gArt.glyph[g] : nullptr;
}

namespace {
const Glyph* metricOf(uint8_t c) {
  const int16_t g = gArt.glyphOf[c];
  return g >= 0 ? &gArt.metric[g] : nullptr;
}
}  // namespace

int32_t Hud_TextWidth(const char* text) {
  int32_t w = 0;
  for (const char* p = text; p && *p; p++) {
    const Glyph* g = metricOf(Hud_MapChar(uint8_t(*p)));
    // A character without a glyph counts 10, the same gap Hud_FieldText leaves for it.
    w += g ? g->width : 10;
  }
  return w;
}

RenderNodeList Hud_FieldText(int32_t field, int32_t player, const char* text) {
  Builder b;
  if (!text) return b.list;
  bool blank = true;
  // An empty text also counts as blank.
  for (const char* p = text; *p; p++) blank = blank && *p == ' ';
  if (blank) return b.list;
  if (DashHUD_gConfig.direction[player & 1] == 1 && (field == 7 || field == 8)) return b.list;
  const int32_t* anchor = Hud_gAnchors[tableOf(player)][field];
  if (anchor[0] < 0) return b.list;
  int32_t n = int32_t(std::strlen(text));
  int32_t x = anchor[0];
  // The text is set from right to left, so fields below 9 end at the anchor, while the others
  // start half their width to the right of it to come out centred.
  if (field >= 9) {
    // Centred, cut at the last glyph that fits.
    const int32_t limit = field == 9 ? 98 : 640;
    // With glyphs 12 wide and a limit of 98, eight fit (96) and a ninth would make 108, so the
    // text is cut to eight and the pen starts 48 right of the anchor.
    int32_t w = 0, fit = 0;
    for (int32_t i = 0; i < n; i++) {
      const Glyph* g = metricOf(Hud_MapChar(uint8_t(text[i])));
      const int32_t gw = g ? g->width : 10;
      if (w + gw > limit) break;
      w += gw;
      fit = i + 1;
    }
    n = fit;
    x += w / 2;
  }
  const int32_t y = anchor[1];
  for (int32_t i = n - 1; i >= 0; i--) {
    const uint8_t ch = Hud_MapChar(uint8_t(text[i]));
    const Glyph* g = metricOf(ch);
    if (!g) {
      x -= 10;
      continue;
    }
    // The pen moves by hotx before the glyph is placed and by xpos after it, so these two set the
    // spacing and the width does not.
    x -= g->hotx;
    b.add(sprite(Prim_kShapeRectWhite + 1, Hud_Glyph(ch), x, y + g->ypos, g->width, g->height, 0, 0));
    x -= g->xpos;
  }
  return b.list;
}

RenderNodeList Hud_RevBar(int32_t player, int32_t engineSpeed, int32_t revLimit) {
  // Collected in three lists and joined at the end as flat blocks, shaded blocks, then the page
  // sprites over them.
  Builder flats, shades, sprites;
  const int32_t d = split() && player == 1 ? 241 : 0;
  // The product is taken in 64 bits so it cannot overflow. 6000 of 8000 gives 84000 / 8000 = 10,
  // and a limit of 0 or less gives an empty bar.
  int32_t level = revLimit > 0 ? int32_t(int64_t(engineSpeed) * 14 / revLimit) : 0;
  level = level < 0 ? 0 : level > 14 ? 14 : level;
  // The level is split into a stage for each stretch of the bar. Level 10 gives 5, 13 and 15: the
  // first two stretches are full and the third is about to start.
  static constexpr int32_t kA[15] = {0, 1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  static constexpr int32_t kB[15] = {6, 6, 6, 6, 7, 8, 9, 10, 11, 12, 13, 13, 13, 13, 13};
  static constexpr int32_t kC[15] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, 18, 19};
  const int32_t A = kA[level], B = kB[level], C = kC[level];
  // Takes four x, y pairs and moves the odd entries, the y values, down into the lower view.
  auto quad = [d](std::initializer_list<int32_t> xy, int32_t out[8]) {
    int32_t k = 0;
    for (int32_t v : xy) out[k] = (k & 1) ? v + d : v, k++;
  };
  auto rgb = [](int32_t r, int32_t g, int32_t b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b; };
  int32_t q[8];
  const uint32_t grey = 0xFF525552u;
  quad({10, 32, 53, 32, 53, 57, 10, 57}, q);
  flats.add(flat(q, grey));
  quad({32, 8, 105, 8, 105, 32, 32, 32}, q);
  flats.add(flat(q, grey));
  quad({105, 8, 176, 8, 176, 18, 105, 18}, q);
  flats.add(flat(q, grey));
  const uint32_t amber = rgb(222, 174, 0);
  // The first block grows with A.
  switch (A) {
    case 1: quad({10, 48, 30, 50, 30, 57, 10, 57}, q); break;
    case 2: quad({10, 36, 34, 45, 34, 57, 10, 57}, q); break;
    case 3: quad({26, 32, 41, 39, 41, 57, 10, 57}, q); break;
    case 4: quad({10, 32, 46, 32, 53, 57, 10, 57}, q); break;
    case 5: quad({10, 32, 53, 32, 53, 57, 10, 57}, q); break;
    default: break;
  }
  // At stage 0 the switch leaves the last grey rectangle in q, so nothing may be added then.
  if (A >= 1) flats.add(flat(q, amber));
  auto shade = [&](std::initializer_list<int32_t> xy, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    int32_t s[8];
    quad(xy, s);
    const uint32_t c[4] = {c0, c1, c2, c3};
    shades.add(shaded(s, c));
  };
  auto solid = [&](std::initializer_list<int32_t> xy, uint32_t c) {
    int32_t s[8];
    quad(xy, s);
    flats.add(flat(s, c));
  };
  const uint32_t a2 = rgb(209, 162, 0), a3 = rgb(197, 150, 0), a4 = rgb(193, 145, 4), a5 = rgb(189, 140, 8),
                 a6 = rgb(185, 135, 12), a7 = rgb(181, 130, 16), red1 = rgb(197, 61, 58), red2 = rgb(148, 16, 16);
  // The tests add up: at stage 9 the blocks for above 6, above 7 and above 8 are present, so the
  // bar has no holes. Where a shaded block meets the next, both use the same colour at the shared
  // edge.
  if (B > 6) solid({39, 26, 45, 32, 32, 32, 32, 36}, amber);
  if (B > 7) shade({39, 26, 45, 32, 61, 32, 46, 14}, amber, amber, a2, a2);
  if (B > 8) shade({61, 32, 46, 14, 57, 11, 76, 32}, a2, a2, a3, a3);
  if (B > 9) solid({57, 11, 76, 32, 86, 32, 72, 8}, a3);
  if (B > 10) shade({86, 32, 72, 8, 87, 8, 91, 32}, a3, a3, a4, a4);
  if (B > 11) shade({87, 8, 91, 32, 100, 32, 100, 8}, a4, a4, a5, a5);
  if (B > 12) {
    solid({100, 32, 100, 8, 105, 8, 105, 32}, a5);
    shade({105, 8, 105, 18, 110, 18, 110, 8}, a5, a5, a6, a6);
  }
  if (C > 15) shade({110, 18, 110, 8, 126, 8, 121, 18}, a6, a6, a7, a7);
  if (C > 16) solid({126, 8, 121, 18, 134, 18, 140, 8}, a7);
  if (C > 17) {
    shade({134, 18, 140, 8, 149, 8, 140, 18}, a7, a7, red1, red1);
    shade({140, 18, 149, 8, 156, 8, 147, 18}, red1, red1, red2, red2);
  }
  if (C > 18) solid({156, 8, 147, 18, 175, 18, 175, 8}, red2);
  sprites.add(sprite(Prim_kShapeRectWhite, page(), 10, d + 32, 43, 26, 0, 53));
  sprites.add(sprite(Prim_kShapeRectWhite, page(), 32, d + 8, 73, 24, 0, 79));
  sprites.add(sprite(Prim_kShapeRectWhite, page(), 105, d + 7, 71, 12, 0, 103));
  sprites.add(sprite(Prim_kShapeRectWhite, page(), 3, d + 2, 32, 32, 0, 115));
  RenderNodeList out = flats.list;
  // Below stage 8 no shaded block has been made, so there is nothing to join.
  if (B >= 8) out = RenderList_Concat(out, shades.list);
  return RenderList_Concat(out, sprites.list);
}

namespace {

// One player's fields.
RenderNodeList fieldList(int32_t player) {
  // Reads DashHUD_gConfig, which must have been updated for this player just before.
  Builder b;
  const HudConfig& c = DashHUD_gConfig;
  const int32_t p = player & 1;
  if (!c.hud[p]) return b.list;
  b.add(Hud_Digits(0, p, cached(p, 0, c.lapTime, [&](char* t, size_t) { DashHUD_FormatTime(t, c.lapTime); })));
  b.add(Hud_FieldText(7, p, DashHUD_GetText(12)));
  // On the final lap the numbers are blanked for 16 ticks out of 32. The cache value is -1 then,
  // which cannot match a packed count such as lap 2 of 5, 2 * 256 + 5 = 517.
  const bool gap = c.finalLap && (Race_Tick & 16);
  b.add(Hud_Digits(1, p, cached(p, 1, gap ? -1 : c.lap << 8 | c.laps, [&](char* t, size_t n) {
                     if (gap)
                       std::snprintf(t, n, " / ");
                     else
                       std::snprintf(t, n, "%d/%d", int(c.lap), int(c.laps));
                   })));
  b.add(Hud_FieldText(8, p, DashHUD_GetText(11)));
  // Both numbers are padded to two places, so the slash keeps its position whether there are 8
  // racers or 10.
  b.add(Hud_Digits(2, p, cached(p, 2, c.position << 8 | c.racers, [&](char* t, size_t n) {
                     std::snprintf(t, n, "%2d/%-2d", int(c.position), int(c.racers));
                   })));
  b.add(Hud_Digits(3, p, cached(p, 3, c.gear, [&](char* t, size_t n) { std::snprintf(t, n, "%d", int(c.gear)); })));
  // The fraction is dropped before the factor is applied: 50.9 with a factor of 2.25 shows 112
  // (from 50 * 2.25 = 112.5), not 114.
  const int32_t speed = fixmul(c.speed & ~0xFFFF, c.speedFactor) >> 16;
  b.add(Hud_Digits(4, p, cached(p, 4, speed, [&](char* t, size_t n) { std::snprintf(t, n, "%3d", int(speed)); })));
  b.add(Hud_RevBar(p, c.engineSpeed, c.revLimit));
  b.add(Hud_FieldText(12, p, DashHUD_GetText(13)));
  // A best lap of 0 means none yet. While it flashes, the field is left out during the dark half
  // of the blink.
  if (c.bestLap && !(c.bestLapFlash && DashHUD_gBlinkOff))
    b.add(Hud_Digits(11, p, cached(p, 11, c.bestLap, [&](char* t, size_t) { DashHUD_FormatTime(t, c.bestLap); })));
  if (const carObj* ahead = DashHUD_NameCar()) {
    // One byte longer than the name and cleared, so a name that fills its whole field still ends
    // in a zero.
    char name[GameSetup_kNameSize + 1] = {};
    if (ahead->typeRecord) std::memcpy(name, ahead->typeRecord->name, GameSetup_kNameSize);
    b.add(Hud_FieldText(9, p, name));
  }
  return b.list;
}

RenderNodeList backgrounds() {
  const HudConfig& c = DashHUD_gConfig;
  // The direction is held to 0..2 because it is added to a list index.
  auto state = [&](int32_t p) {
    const int32_t d = c.direction[p];
    return d < 0 ? 0 : d > 2 ? 2 : d;
  };
  if (!split()) return gArt.facets[Hud_kBack0 + state(0)];
  RenderNodeList list = {nullptr, nullptr};
  if (c.hud[0]) list = RenderList_Concat(list, gArt.facets[Hud_kTop0 + state(0)]);
  if (c.hud[1]) list = RenderList_Concat(list, gArt.facets[Hud_kBottom0 + state(1)]);
  return list;
}

}  // namespace

RenderNodeList Hud_BuildFrame() {
  HudConfig& c = DashHUD_gConfig;
  const int32_t sp = split();
  // Nonzero when at least one view shows its HUD. The second player's switch counts only in split
  // screen.
  const int32_t shown = c.hud[0] + (sp ? 2 * c.hud[1] : 0);
  DashHUD_UpdateValues(0);
  Builder b;
  if (Replay_State >= Replay_kPlayback && !gArt.replayBackgroundShown) {
    gArt.replayBackgroundShown = 1;
    b.add(Hud_ReplayPanelBackground());
  }
  if (c.mirror && Cam_ShowsRearMirror(0)) b.add(Hud_RearPanelFrame());
  if (shown) {
    b.add(backgrounds());
    b.add(fieldList(0));
    if (sp) {
      // The config holds one player's values at a time, so the first player's fields must be
      // finished before it is refilled.
      DashHUD_UpdateValues(1);
      b.add(fieldList(1));
    }
  }
  return b.list;
}

// ---- Map ----------------------------------------------------------------------------------------

void Hud_BuildMapOutline() {
  // Cleared first, so a track without slices does not keep the outline of an earlier one.
  gArt.outlineReady = 0;
  const int32_t n = gTrackSlices ? gNumTrackSlices : 0;
  if (n <= 0) return;
  for (int32_t i = 0; i < kMapPoints; i++)
    sliceMapPoint(int32_t(int64_t(i) * n / kMapPoints), &gArt.outline[i][0], &gArt.outline[i][1]);
  int32_t x, z;
  sliceMapPoint(0, &x, &z);
  // The start line reaches this far to either side of slice 0, along that slice's right direction.
  const int32_t rx = gTrackSlices[0].right[0] >> 4, rz = gTrackSlices[0].right[2] >> 4;
  gArt.startLine[0][0] = x - rx, gArt.startLine[0][1] = z - rz;
  gArt.startLine[1][0] = x + rx, gArt.startLine[1][1] = z + rz;
  gArt.outlineReady = 1;
}

void Hud_MapPoint(int32_t dx, int32_t dz, int32_t heading, int32_t cx, int32_t cy, int32_t* x, int32_t* y) {
  Fixed s, c;
  fixsincostab(heading & 1023, s, c);
  // The products are taken in 64 bits, then the 16 fraction bits of sine and cosine are dropped.
  // At heading 0, an offset of 10, 5 about the centre 53, 68 lands on 63, 63 when neither track
  // flag is set, since screen y grows downward.
  const int32_t rx = int32_t((int64_t(dx) * c - int64_t(dz) * s) >> 16);
  const int32_t ry = int32_t((int64_t(dx) * s + int64_t(dz) * c) >> 16);
  *x = mapMirrored() ? cx - rx : cx + rx;
  *y = GameSetup_gData.BACKWARD ? cy + ry : cy - ry;
}

RenderNodeList Hud_MapViewport() {
  Builder b;
  b.add(viewport(0, 0, 108, 135));
  b.add(gArt.facets[Hud_kMapBackground]);
  // The background gets the full panel; this narrower area comes last, so what follows in the
  // packet order stays inside the panel's border.
  b.add(viewport(5, 5, 102, 132));
  return b.list;
}

RenderNodeList Hud_MapOutline(int32_t row) {
  Builder b;
  const carObj* car = Cam_GetViewCar(row);
  if (!gArt.outlineReady || !car) return b.list;
  const int32_t h = mapHeading(car);
  // The car shown becomes the origin and is fixed at 53, 68, so the track moves and turns around
  // it.
  const int32_t cx = car->body.position.x >> 19, cz = car->body.position.z >> 19;
  int32_t pts[kMapPoints][2];
  for (int32_t i = 0; i < kMapPoints; i++)
    Hud_MapPoint(gArt.outline[i][0] - cx, gArt.outline[i][1] - cz, h, 53, 68, &pts[i][0], &pts[i][1]);
  // Each segment is drawn four times, shifted by these offsets, which makes the line two pixels
  // wide. The outline takes 4 * 128 = 512 packets, plus one for the start line.
  static constexpr int32_t kWide[4][2] = {{0, 0}, {1, 0}, {0, -1}, {1, -1}};
  for (int32_t i = 0; i < kMapPoints; i++) {
    // The last point joins the first, closing the circuit.
    const int32_t j = (i + 1) % kMapPoints;
    for (const auto& o : kWide) {
      auto* l = RenderList_NewPacket<PrimLine>(Prim_kLineARGB);
      // When no packet is left, the part built so far is returned.
      if (!l) return b.list;
      l->colour = 0xFFE0E0E0u;
      l->x0 = int16_t(pts[i][0] + o[0]), l->y0 = int16_t(pts[i][1] + o[1]);
      l->x1 = int16_t(pts[j][0] + o[0]), l->y1 = int16_t(pts[j][1] + o[1]);
      b.add(l);
    }
  }
  int32_t s[2][2];
  for (int32_t k = 0; k < 2; k++)
    Hud_MapPoint(gArt.startLine[k][0] - cx, gArt.startLine[k][1] - cz, h, 53, 68, &s[k][0], &s[k][1]);
  if (auto* l = RenderList_NewPacket<PrimLine>(Prim_kLineARGB)) {
    l->colour = 0xFF40E040u;
    l->x0 = int16_t(s[0][0]), l->y0 = int16_t(s[0][1]), l->x1 = int16_t(s[1][0]), l->y1 = int16_t(s[1][1]);
    b.add(l);
  }
  return b.list;
}

RenderNodeList Hud_MapDots(int32_t row) {
  Builder b;
  const carObj* shown = Cam_GetViewCar(row);
  if (!shown) return b.list;
  const int32_t h = mapHeading(shown);
  const int32_t cx = shown->body.position.x >> 19, cz = shown->body.position.z >> 19;
  auto colourOf = [](const carObj* car) {
    int32_t i = car->typeRecord ? car->typeRecord->Colour : 0;
    // A paint number outside the table uses row 0.
    return gArt.racerColour[i < 0 || i >= kPaintRows ? 0 : i];
  };
  for (int32_t i = 0; i < gNumRacerCars; i++) {
    const carObj* car = gRacerCars[i];
    if (!car || car == shown) continue;
    int32_t x, y;
    // The position is the dot's top left corner. A 9-pixel dot at 49, 64 has its middle pixel at
    // 53, 68, the centre the outline turns about.
    Hud_MapPoint((car->body.position.x >> 19) - cx, (car->body.position.z >> 19) - cz, h, 49, 64, &x, &y);
    const int32_t size = (car->flags & Cars_kHuman) ? 9 : 6;
    b.add(sprite(Prim_kShapeRect, page(), x, y, size, size, 0, 44, colourOf(car)));
  }
  // The car shown is skipped in the loop and added last, so its dot lies over the others.
  b.add(sprite(Prim_kShapeRect, page(), 49, 64, 9, 9, 0, 44, colourOf(shown)));
  return b.list;
}

// ---- Start lights, mirror frame, replay panel, text ---------------------------------------------

void Hud_DrawStartLights(int32_t row) {
  // Shown from tick 289 to 543. The test on the cue state also keeps the colour index below 4.
  if (Race_Tick <= 288 || Race_Tick >= 544 || Race_CueState >= 4) return;
  static constexpr uint32_t kColour[4] = {0xFF00F70Du, 0xFFFFFF30u, 0xFFE30000u, 0xFFA42626u};
  const uint32_t colour = kColour[Race_CueState];
  const int32_t y = split() && row == 1 ? 360 : 120;
  const tPixMap* p = page();
  const BraxelTexture t = p ? p->texture : 0;
  // The quads bypass the packet executor, so its record of the current texture is updated along
  // with the driver's; otherwise later packets could be drawn with the wrong texture.
  if (t != Draw_gExec.texture) {
    Draw_gExec.texture = t;
    BRAXEL_setstate(BRAXEL_kStateTexture, intptr_t(t));
  }
  // Times 256 these are 159 to 209 across and 130 to 180 down, a 50-texel square stretched over 64
  // pixels.
  static constexpr float kU[4] = {0.62109375f, 0.81640625f, 0.81640625f, 0.62109375f};
  static constexpr float kV[4] = {0.5078125f, 0.5078125f, 0.703125f, 0.703125f};
  static constexpr int32_t kCorner[4][2] = {{-32, -32}, {32, -32}, {32, 32}, {-32, 32}};
  for (int32_t x : {250, 320, 390}) {
    BraxelVertex v[4] = {};
    for (int32_t k = 0; k < 4; k++) {
      v[k].x = float(x + kCorner[k][0]);
      v[k].y = float(y + kCorner[k][1]);
      v[k].z = 0.0f;
      v[k].oow = 0.99998474f;
      v[k].colour = colour;
      v[k].u = kU[k];
      v[k].v = kV[k];
    }
    if (Compat_gHooks.draw2dquad)
      Compat_gHooks.draw2dquad(&v[0], &v[1], &v[2], &v[3]);
    else
      BRAXEL_drawquad(&v[0], &v[1], &v[2], &v[3]);
  }
}

RenderNodeList Hud_RearPanelFrame() {
  Builder b;
  CompatQuad quads[8];
  uint32_t colours[8];
  // The module's frame is taken only when it reports exactly eight quads; otherwise the built-in
  // one below is used.
  if (Compat_gHooks.panelframe && Compat_gHooks.panelframe(quads, colours) == 8) {
    for (int32_t i = 0; i < 8; i++) {
      int32_t c[8];
      for (int32_t k = 0; k < 4; k++) c[2 * k] = quads[i].x[k], c[2 * k + 1] = quads[i].y[k];
      b.add(flat(c, colours[i]));
    }
    return b.list;
  }
  const uint32_t outer = 0xFF101010u, light = 0xFF2F2F2Fu, dark = 0xFF707070u;
  // The first four quads form a ring four pixels wide. The next four start one pixel further in
  // and come later in the list, so only a one-pixel rim of the first ring stays visible.
  static constexpr int32_t kQuads[8][8] = {
      {482, 36, 640, 36, 636, 40, 486, 40},     {636, 40, 640, 36, 640, 114, 636, 110},
      {486, 110, 636, 110, 640, 114, 482, 114}, {482, 36, 486, 40, 486, 110, 482, 114},
      {483, 37, 639, 37, 636, 40, 486, 40},     {636, 40, 639, 37, 639, 113, 636, 110},
      {486, 110, 636, 110, 639, 113, 483, 113}, {483, 37, 486, 40, 486, 110, 483, 113},
  };
  const uint32_t colour[8] = {outer, outer, outer, outer, light, light, dark, dark};
  for (int32_t i = 0; i < 8; i++) b.add(flat(kQuads[i], colour[i]));
  return b.list;
}

namespace {

struct AtlasEntry {
  int32_t u, v, w, h, x, y;
};
// Page rectangle and screen position of each panel piece. Hud_ReplayPanel addresses them by
// number, for instance 18 plus the camera when its item is not selected and 27 plus the camera
// when it is, so the order must not change.
constexpr AtlasEntry kAtlas[37] = {
    {47, 217, 210, 40, 216, 437}, {199, 185, 57, 31, 338, 437}, {142, 184, 57, 32, 338, 437},
    {15, 225, 32, 31, 277, 437},  {110, 184, 32, 32, 277, 438}, {4, 245, 11, 11, 256, 448},
    {0, 232, 15, 14, 316, 446},   {0, 245, 2, 2, -1, 0},        {139, 129, 19, 19, 249, 444},
    {169, 21, 19, 21, 252, 443},  {78, 185, 32, 32, 276, 437},  {187, 21, 20, 18, 282, 445},
    {46, 185, 32, 32, 276, 437},  {207, 21, 18, 18, 283, 445},  {14, 193, 32, 32, 276, 437},
    {225, 21, 15, 16, 285, 445},  {32, 116, 31, 32, 276, 437},  {240, 21, 16, 16, 284, 445},
    {101, 95, 8, 17, 372, 445},   {109, 95, 19, 17, 367, 445},  {128, 95, 18, 17, 368, 445},
    {146, 95, 22, 17, 366, 445},  {168, 95, 19, 17, 369, 445},  {187, 95, 19, 17, 368, 445},
    {206, 95, 19, 17, 368, 445},  {225, 95, 19, 17, 367, 445},  {101, 112, 19, 17, 367, 445},
    {120, 112, 8, 17, 372, 445},  {128, 112, 19, 17, 367, 445}, {147, 112, 18, 17, 368, 445},
    {165, 112, 22, 17, 366, 445}, {187, 112, 19, 17, 369, 445}, {206, 112, 19, 17, 368, 445},
    {225, 112, 19, 17, 368, 445}, {101, 129, 19, 17, 367, 445}, {120, 129, 19, 17, 367, 445},
    {9, 227, 6, 4, 251, 470},
};

PrimShapeRect* atlas(int32_t kind, int32_t i, int32_t dx = 0, int32_t dy = 0) {
  // A number outside the table gives null, which Builder::add skips.
  if (i < 0 || i >= 37) return nullptr;
  const AtlasEntry& e = kAtlas[i];
  return sprite(kind, page(), e.x + dx, e.y + dy, e.w, e.h, e.u, e.v);
}

}  // namespace

RenderNodeList Hud_ReplayPanelBackground() {
  Builder b;
  b.add(atlas(Prim_kShapeRectWhite + 1, 0));
  return b.list;
}

RenderNodeList Hud_ReplayPanel() {
  Builder b;
  const ReplayPanel& p = Replay_gPanel;
  // Both values index the piece numbers, so a speed outside 0..3 becomes 2 and a camera outside
  // 0..8 becomes 0.
  const int32_t speed = p.speed < 0 || p.speed > 3 ? 2 : p.speed;
  const int32_t camera = p.camera < 0 || p.camera > 8 ? 0 : p.camera;
  const bool active = p.countdown == 0;
  static constexpr int32_t kSpeed[4] = {12, 10, 14, 16}, kSpeedOn[4] = {13, 11, 15, 17};
  for (int32_t i = 0; i < 4; i++) {
    // The first three items share one frame piece, moved by -31, 0 or 31 pixels; the fourth has a
    // wider piece of its own.
    const int32_t dx = i < 3 ? (i - 1) * 31 : 0;
    // An item that is not selected shows just its state, without a frame. Item 0 then appears only
    // while paused, and item 2 not at all.
    if (i != p.item) {
      if (i == 0 && p.pause) b.add(atlas(Prim_kShapeRectWhite, 8));
      if (i == 1) b.add(atlas(Prim_kShapeRectWhite, kSpeed[speed]));
      if (i == 3) b.add(atlas(Prim_kShapeRectWhite, 18 + camera));
      continue;
    }
    const int32_t frame = i < 3 ? (active ? 4 : 3) : (active ? 2 : 1);
    b.add(atlas(Prim_kShapeRectWhite, frame, i < 3 ? dx : 0));
    // The content moves one pixel right and down together with the active frame.
    const int32_t o = active ? 1 : 0;
    const int32_t content = i == 0 ? (p.pause ? 9 : 5) : i == 1 ? kSpeedOn[speed] : i == 2 ? 6 : 27 + camera;
    b.add(atlas(Prim_kShapeRectWhite, content, o, o));
  }
  if (Replay_gEndTick > 0) {
    // The marker travels 136 pixels over the replay: tick 3000 of 6000 gives 68, so it stands at
    // 251 + 68 = 319. The result is held to the track at both ends.
    int64_t dx = int64_t(Race_Tick) * 136 / Replay_gEndTick;
    if (dx > 136) dx = 136;
    if (dx < 0) dx = 0;
    b.add(atlas(Prim_kShapeRectWhite, 36, int32_t(dx)));
  }
  return b.list;
}

void Hud_DrawText(const char* text, int32_t x, int32_t y) {
  if (!text) return;
  // Characters sit in cells of equal width, unlike in the field texts; 10 is used when no font is
  // loaded.
  const int32_t cell = gArt.cellWidth > 0 ? gArt.cellWidth : 10;
  int32_t cx = x, cy = y;
  for (const char* p = text; *p; p++) {
    uint8_t c = uint8_t(*p);
    if (c == '\n') {
      cx = x;
      cy += 15;
      continue;
    }
    int32_t dy = 0;
    switch (c) {
      // The glyph's own vertical offset is not used here, so characters that do not fill the line
      // height get their drop from this switch.
      case ',': case '.': case '1': case 'I': case 'i': case '|': dy = 1; break;
      case '-': dy = 2; break;
      case '=': dy = 3; break;
      case '_': dy = 6; break;
      // The apostrophe is drawn as a comma raised by four pixels.
      case '\'': c = ',', dy = -4; break;
      default: break;
    }
    // These codes are exchanged before Hud_MapChar, which would pass them on unchanged.
    if (c == 161) c = 173;
    if (c == 191) c = 168;
    if (c == 229) c = 197;
    c = Hud_MapChar(c);
    const Glyph* g = metricOf(c);
    if (g) {
      PrimShapeRect r{};
      // The packet lives on the stack and is drawn at once, so nothing may keep a pointer to it.
      r.kind = Prim_kShapeRect;
      // Centres the glyph in its cell: a 7-pixel glyph in a cell of 12 starts 2 pixels in.
      r.x = cx + (cell - g->width) / 2;
      r.y = cy + dy;
      r.width = g->width, r.height = g->height;
      r.texture = Hud_Glyph(c);
      r.colour = 0xFFFFF7F7u;
      Draw_ShapeRectPacket(&r);
    }
    // A character without a glyph still takes its cell, so columns stay aligned.
    cx += cell;
  }
}
