/*
 * Drives a 3D card through the Glide library, which is loaded at run time, and offers it as one
 * row of driver operations. Control runs from GLIDE_init, which finds the boards, to
 * GLIDE_setvideomode, which opens the window and sends the default state, and then to texture,
 * state, drawing and lock calls. They all share the one State record g, and drawing is refused
 * while no window is open. Vertices are converted to the card's form and sent at once, with no
 * batching. Texture records live in a list that is emptied as a whole, at a mode change or on
 * GLIDE_restore.
 */
#include "lib/gfx/glide.h"

#include <cstdlib>
#include <cstring>

#include "lib/gfx/cardlib.h"
#include "lib/sys/window.h"
#include "platform/glide.h"
#include "platform/module.h"

namespace gl = plat::glide;

namespace {

// The card library's calls, resolved when it loads; a missing one is null
// and is not checked one by one (as the library ships whole).
struct Api {
  void (*GlideInit)();
  int32_t (*SstQueryHardware)(gl::HwConfig*);
  void (*GlideShutdown)();
  void (*SstSelect)(int32_t);
  void (*SstWinClose)();
  int32_t (*SstWinOpen)(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
  void (*TexCombineFunction)(int32_t, int32_t);
  void (*ChromakeyValue)(uint32_t);
  void (*AlphaTestReferenceValue)(uint8_t);
  void (*TexDownloadTable)(int32_t, int32_t, const void*);
  void (*RenderBuffer)(int32_t);
  void (*BufferClear)(uint32_t, uint8_t, uint16_t);
  void (*BufferSwap)(int32_t);
  uint32_t (*SstStatus)();
  void (*SstIdle)();
  int32_t (*SstIsBusy)();
  void (*ClipWindow)(int32_t, int32_t, int32_t, int32_t);
  void (*ColorCombine)(int32_t, int32_t, int32_t, int32_t, int32_t);
  void (*AlphaCombine)(int32_t, int32_t, int32_t, int32_t, int32_t);
  void (*AlphaBlendFunction)(int32_t, int32_t, int32_t, int32_t);
  void (*CullMode)(int32_t);
  void (*TexFilterMode)(int32_t, int32_t, int32_t);
  void (*DitherMode)(int32_t);
  void (*ChromakeyMode)(int32_t);
  void (*AlphaTestFunction)(int32_t);
  void (*DepthBufferMode)(int32_t);
  void (*DepthBufferFunction)(int32_t);
  void (*DepthMask)(int32_t);
  void (*FogColorValue)(uint32_t);
  void (*FogMode)(int32_t);
  void (*FogTable)(const uint8_t*);
  int32_t (*LfbLock)(int32_t, int32_t, int32_t, int32_t, int32_t, gl::LfbInfo*);
  int32_t (*LfbUnlock)(int32_t, int32_t);
  int32_t (*LfbWriteRegion)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const void*);
  int32_t (*LfbReadRegion)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, void*);
  void (*DrawTriangle)(const gl::Vertex*, const gl::Vertex*, const gl::Vertex*);
  void (*DrawLine)(const gl::Vertex*, const gl::Vertex*);
  void (*DrawPoint)(const gl::Vertex*);
  void (*GammaCorrectionValue)(float);
  void (*DepthBiasLevel)(int32_t);
  void (*TexMipMapMode)(int32_t, int32_t, int32_t);
  void (*TexCombine)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
  uint32_t (*TexCalcMemRequired)(int32_t, int32_t, int32_t, int32_t);
  void (*TexDownloadMipMap)(int32_t, uint32_t, int32_t, const gl::TexInfo*);
  uint32_t (*TexMinAddress)(int32_t);
  uint32_t (*TexMaxAddress)(int32_t);
  void (*TexSource)(int32_t, uint32_t, int32_t, const gl::TexInfo*);
  void (*TexClampMode)(int32_t, int32_t, int32_t);
  void (*GlideGetVersion)(char*);
};

// Pairs an exported name with the place of its pointer in Api, so one loop can fill pointers of
// many different types.
struct Entry {
  const char* name;
  size_t offset;
};
// ENTRY(GlideInit) becomes the name "grGlideInit" and the offset of Api::GlideInit, so a member
// must be spelled exactly like the export without its "gr".
#define ENTRY(n) {"gr" #n, offsetof(Api, n)}
constexpr Entry kEntries[] = {
    ENTRY(GlideInit), ENTRY(SstQueryHardware), ENTRY(GlideShutdown), ENTRY(SstSelect), ENTRY(SstWinClose),
    ENTRY(SstWinOpen), ENTRY(TexCombineFunction), ENTRY(ChromakeyValue), ENTRY(AlphaTestReferenceValue),
    ENTRY(TexDownloadTable), ENTRY(RenderBuffer), ENTRY(BufferClear), ENTRY(BufferSwap), ENTRY(SstStatus),
    ENTRY(SstIdle), ENTRY(SstIsBusy), ENTRY(ClipWindow), ENTRY(ColorCombine), ENTRY(AlphaCombine),
    ENTRY(AlphaBlendFunction), ENTRY(CullMode), ENTRY(TexFilterMode), ENTRY(DitherMode), ENTRY(ChromakeyMode),
    ENTRY(AlphaTestFunction), ENTRY(DepthBufferMode), ENTRY(DepthBufferFunction), ENTRY(DepthMask),
    ENTRY(FogColorValue), ENTRY(FogMode), ENTRY(FogTable), ENTRY(LfbLock), ENTRY(LfbUnlock),
    ENTRY(LfbWriteRegion), ENTRY(LfbReadRegion), ENTRY(DrawTriangle), ENTRY(DrawLine), ENTRY(DrawPoint),
    ENTRY(GammaCorrectionValue), ENTRY(DepthBiasLevel), ENTRY(TexMipMapMode), ENTRY(TexCombine),
    ENTRY(TexCalcMemRequired), ENTRY(TexDownloadMipMap), ENTRY(TexMinAddress), ENTRY(TexMaxAddress),
    ENTRY(TexSource), ENTRY(TexClampMode), ENTRY(GlideGetVersion),
};
#undef ENTRY
// A call added to Api needs an entry above and a new count here; without the entry its pointer
// would stay null after loading.
static_assert(sizeof kEntries / sizeof kEntries[0] == 49);

// One allocated texture. The handle given to callers is this record's address, so it is valid only
// until GLIDE_treset deletes the list. GLIDE_talloc fills the fields by position, so their order
// matters.
struct Texture {
  gl::TexInfo info;  // smallest and largest level, aspect, format, texels
  // First byte of the texture in the card's texture memory, not a host address.
  uint32_t start;
  int32_t levelMask;
  Texture* next;
};

// What GLIDE_lockwindow really allocates. Callers see only the lock member, and GLIDE_unlockwindow
// casts it back to the whole record.
struct GlideLock {
  BraxelLock lock;  // first, so the record is the lock
  // The buffer that was locked; GLIDE_window may pick another one before the unlock, which must
  // still name this one.
  int32_t buffer;
};

struct State {
  void* library = nullptr;
  Api api{};
  int32_t boards = 0;
  bool initialised = false, windowOpen = false, exitRegistered = false;
  // Target of drawing and also of locks, readrect and writerect; opening a mode sets it back to
  // the back buffer.
  int32_t renderBuffer = gl::kBack;
  uint32_t clearColour = 0;
  // Stays 0 until state 10 turns depth buffering on, which makes it 0xFFFF, the farthest value.
  uint16_t clearDepth = 0;
  int32_t swapInterval = 0;
  // True while the combine units are set to mix texture and vertex colour. It must change together
  // with those calls, because GLIDE_settexture skips them when it is already true.
  bool texturedCombine = false;
  // Next free texture address; it only grows until GLIDE_treset puts it back to the card's lowest
  // address.
  uint32_t nextAddress = 0;
  Texture* textures = nullptr;
  // Byte to float table for vertex colours. GLIDE_init fills it; before that every colour would
  // convert to 0.
  float bytefloat[256] = {};
  int32_t width = 0, height = 0;
  uint8_t fogTable[gl::kFogTableSize] = {};  // left empty: table fog has no table of its own
};
State g;

constexpr char kLibrary[] = "glide2x.dll";

// All modes are 16-bit 5-6-5; only the size and the two per-mode numbers vary.
constexpr BraxelMode mode(uint32_t w, uint32_t h, uint32_t without, uint32_t with) {
  return BraxelMode{w, h, 16, BRAXEL_kFormat565, BRAXEL_kModeUsable, without, with, {}};
}
// Entry 0 is empty; index n opens resolution kResolution[n].
constexpr BraxelMode kModes[13] = {
    {},
    mode(640, 480, 3, 2),
    mode(800, 600, 2, 1),
    mode(320, 200, 3, 3),
    mode(320, 240, 3, 3),
    mode(400, 256, 3, 3),
    mode(512, 384, 3, 3),
    mode(640, 200, 3, 3),
    mode(640, 350, 3, 3),
    mode(640, 400, 3, 3),
    mode(960, 720, 1, 0),
    mode(856, 480, 2, 1),
    mode(512, 256, 3, 3),
};
// Translates a mode index to the card library's own resolution number: mode 1 (640 x 480) opens
// resolution 7, mode 6 (512 x 384) resolution 3. It must stay in step with kModes, index for
// index.
constexpr int32_t kResolution[13] = {0, 7, 8, 0, 1, 2, 3, 4, 5, 6, 9, 10, 11};
// Handed out by GLIDE_about as the list of formats, and its length must match formatCount there.
constexpr uint32_t kStateTable[9] = {0, 0, 2, 3, 4, 0, 6, 7, 8};
// Handed out by GLIDE_about as the palette kinds, four entries to match paletteKindCount.
constexpr uint32_t kFormatTable[4] = {0, 0, 2, 0};
// Card format by texture format index.
constexpr int32_t kCardFormat[8] = {0, 0, gl::kTexP8, gl::kTexArgb1555, gl::kTexRgb565, 0, 0, gl::kTexArgb4444};

// Static storage, so the pointer GLIDE_about returns stays valid; each call rewrites the contents.
BraxelCaps g_caps{};

// Does nothing when the library is already loaded, so GLIDE_is and GLIDE_init can both call it in
// either order.
bool loadlibrary() {
  if (g.library) return true;
  g.library = loadcardlib(kLibrary);
  if (!g.library) return false;
  for (const Entry& e : kEntries) {
    void* fn = plat::module_symbol(g.library, e.name);
    // The pointer is copied as bytes into its slot because each member has its own function type.
    std::memcpy(reinterpret_cast<char*>(&g.api) + e.offset, &fn, sizeof fn);
  }
  return true;
}

// Clearing the table along with the handle matters: the null checks elsewhere would otherwise pass
// on pointers into an unloaded library.
void freelibrary() {
  if (g.library) plat::module_free(g.library);
  g.library = nullptr;
  g.api = Api{};
}

// Base-2 logarithm rounded down: 256 gives 8, 100 gives 6, and 1 or less gives 0.
int32_t log2of(int32_t n) {
  int32_t l = 0;
  while (n > 1) n >>= 1, l++;
  return l;
}

// Builds the card's vertex from the driver's. Colour is packed as alpha, red, green, blue from the
// top byte down, so 0x80FF4000 becomes a 128, r 255, g 64, b 0.
gl::Vertex convert(const BraxelVertex& v) {
  gl::Vertex o;
  // The same bias is added to x and y of every vertex, so points shared by neighbouring triangles
  // still coincide.
  o.x = v.x + gl::kSnapBias;
  o.y = v.y + gl::kSnapBias;
  // Scales depth to the 16-bit buffer's range: z 0.5 becomes 32768. Larger means farther, which is
  // what the less-or-equal test of state 10 expects.
  o.ooz = v.z * 65536.0f;
  o.oow = v.oow;
  o.a = g.bytefloat[v.colour >> 24];
  o.r = g.bytefloat[(v.colour >> 16) & 0xFF];
  o.g = g.bytefloat[(v.colour >> 8) & 0xFF];
  o.b = g.bytefloat[v.colour & 0xFF];
  // The card wants texture coordinates already multiplied by 1/w for perspective correction: u 1
  // with oow 0.5 gives 127.5.
  o.sow = v.u * v.oow * 255.0f;
  o.tow = v.v * v.oow * 255.0f;
  return o;
}

// Guard for all drawing calls, lines and points included; triangle, line and point below check
// nothing themselves.
bool candraw() { return g.windowOpen && g.api.DrawTriangle; }

void triangle(const BraxelVertex& a, const BraxelVertex& b, const BraxelVertex& c) {
  const gl::Vertex va = convert(a), vb = convert(b), vc = convert(c);
  g.api.DrawTriangle(&va, &vb, &vc);
}

void line(const BraxelVertex& a, const BraxelVertex& b) {
  const gl::Vertex va = convert(a), vb = convert(b);
  g.api.DrawLine(&va, &vb);
}

void point(const BraxelVertex& a) {
  const gl::Vertex va = convert(a);
  g.api.DrawPoint(&va);
}

// Index lists are 32-bit integers and are used as given, so callers must keep each one inside the
// vertex array.
const int32_t* indexlist(const void* p) { return static_cast<const int32_t*>(p); }

// atexit takes a function without a result, and GLIDE_restore returns one.
void restoreatexit() { GLIDE_restore(); }

}  // namespace

// Skips to the first digit and compares three characters as text: a version starting "2.3" scores
// 100, "2.4" scores 95, "2.2" scores 90. A string without digits compares as empty and also scores
// 90.
int32_t glideversionscore(const char* version) {
  while (*version && (*version < '0' || *version > '9')) version++;
  const int c = std::strncmp(version, "2.3", 3);
  return c < 0 ? 90 : c == 0 ? 100 : 95;
}

// Describes the back end without loading the library or touching the card. The counts must equal
// the lengths of the tables they go with.
const BraxelCaps* GLIDE_about() {
  BraxelCaps& c = g_caps;
  c = BraxelCaps{};
  c.signature = 0x33444658;
  c.size = 128;
  c.version = 100;
  c.flags = 0x1DF;
  c.texturewidthmin = c.textureheightmin = 1;
  c.texturewidthmax = c.textureheightmax = 256;
  c.texturewidthmultiple = c.textureheightmultiple = 1;
  c.clipalign = 1;
  c.formatCount = 9;
  c.formats = kStateTable;
  c.paletteKindCount = 4;
  c.paletteKinds = kFormatTable;
  c.modeCount = 13;
  c.modes = kModes;
  std::strcpy(c.name, "3D card");
  c.subtype = 0;
  return &c;
}

// Probes for a usable card and returns its version score, or 0 without a library or a board.
// Whatever the probe loaded itself is unloaded again; a library that was already in use stays.
int32_t GLIDE_is() {
  const bool wasloaded = g.library != nullptr;
  if (!loadlibrary()) return 0;
  int32_t score = 0;
  if (g.api.GlideInit && g.api.SstQueryHardware && g.api.GlideGetVersion) {
    g.api.GlideInit();
    gl::HwConfig config{};
    if (g.api.SstQueryHardware(&config) && config.boards > 0) {
      char version[80] = {};
      g.api.GlideGetVersion(version);
      version[79] = 0;
      score = glideversionscore(version);
    }
    // A probe while the back end runs leaves the card as it was.
    if (!g.initialised && g.api.GlideShutdown) g.api.GlideShutdown();
  }
  if (!wasloaded) freelibrary();
  return score;
}

// Returns the number of boards, 0 on failure, and selects board 0. The initialised flag is set
// only once a board is found, and both GLIDE_setvideomode and GLIDE_restore depend on it.
int32_t GLIDE_init() {
  for (int i = 0; i < 256; i++) g.bytefloat[i] = static_cast<float>(i);
  if (!loadlibrary() || !g.api.GlideInit || !g.api.SstQueryHardware || !g.api.SstSelect) return 0;
  g.api.GlideInit();
  gl::HwConfig config{};
  if (!g.api.SstQueryHardware(&config)) return 0;
  g.api.SstSelect(0);
  if (config.boards <= 0) return 0;
  g.boards = config.boards;
  g.initialised = true;
  // Registered once per process, however often the back end is started and restored.
  if (!g.exitRegistered) std::atexit(restoreatexit);
  g.exitRegistered = true;
  return g.boards;
}

// Undoes GLIDE_init. A second call, such as the one at exit after an explicit restore, finds
// initialised false and does nothing.
int32_t GLIDE_restore() {
  if (g.initialised) {
    // Must come before the library goes, since it asks the card for its lowest texture address.
    GLIDE_treset();
    if (g.api.GlideShutdown) g.api.GlideShutdown();
    freelibrary();
    g.initialised = false;
    g.windowOpen = false;
  }
  return 1;
}

int32_t GLIDE_selectdisplay(int32_t board) {
  // The board count outlives GLIDE_restore; the null check on SstSelect is what refuses a call
  // made after it.
  if (board < 0 || board >= g.boards || !g.api.SstSelect) return 0;
  g.api.SstSelect(board);
  return 1;
}

// Opens a mode and brings the card to a known state; the result is the window library's answer, or
// 0. The old window is closed first, so after a failed open there is no window at all. All earlier
// texture handles become invalid on success.
int32_t GLIDE_setvideomode(int32_t mode, int32_t colourBuffers, int32_t auxBuffers) {
  if (!g.initialised || mode < 0 || mode >= 13) return 0;
  if (g.windowOpen) g.api.SstWinClose();
  g.windowOpen = false;
  const int32_t opened = g.api.SstWinOpen(displayctx.window, kResolution[mode], 0, gl::kColourArgb,
                                          gl::kOriginUpperLeft, colourBuffers, auxBuffers);
  if (!opened) return 0;
  g.width = gl::kResolutionSize[kResolution[mode]][0];
  g.height = gl::kResolutionSize[kResolution[mode]][1];
  // Has to be set before the defaults are sent below, because GLIDE_setstate refuses everything
  // while it is false.
  g.windowOpen = true;
  GLIDE_treset();
  g.api.TexCombineFunction(0, gl::kTexCombineDecal);
  g.api.ChromakeyValue(0);
  // Reference for the alpha test that state 8 turns on: with its "greater" test, pixels of alpha
  // 16 or less are dropped.
  g.api.AlphaTestReferenceValue(16);
  g.api.TexFilterMode(0, gl::kFilterBilinear, gl::kFilterBilinear);
  g.api.TexMipMapMode(0, gl::kMipMapNone, 0);
  g.api.TexCombine(0, gl::kCombineLocal, gl::kFactorNone, gl::kCombineLocal, gl::kFactorNone, 0, 0);
  g.api.ColorCombine(gl::kCombineLocal, gl::kFactorNone, gl::kLocalIterated, gl::kOtherIterated, 0);
  g.api.AlphaCombine(gl::kCombineLocal, gl::kFactorNone, gl::kLocalIterated, gl::kOtherIterated, 0);
  g.texturedCombine = false;
  g.api.AlphaBlendFunction(gl::kBlendSrcAlpha, gl::kBlendOneMinusSrcAlpha, gl::kBlendOne, gl::kBlendZero);
  g.renderBuffer = gl::kBack;
  g.api.RenderBuffer(g.renderBuffer);
  g.api.ClipWindow(0, 0, g.width, g.height);
  // The bit pattern of 1.0f, since state 101 takes its float as raw bits.
  const uint32_t one = 0x3F800000u;
  // Pairs of state key and value. Key 10 gets W buffering (2) when an auxiliary buffer was asked
  // for, otherwise depth is off.
  const intptr_t defaults[][2] = {{1, 0},  {2, 1},  {3, 1}, {7, 1},  {8, 2},  {9, 0},  {4, 0},
                                  {6, 1},  {10, auxBuffers > 0 ? 2 : 0}, {13, 0}, {14, -1}, {15, 0}, {101, one}};
  for (const auto& d : defaults) GLIDE_setstate(static_cast<int32_t>(d[0]), d[1]);
  return opened;
}

// Reserves card memory and returns a handle; no texels are sent until GLIDE_tupdate. Space is
// taken from nextAddress upwards and single textures are never given back. Returns 0 for bad sizes
// or formats, or when the memory is used up.
BraxelTexture GLIDE_talloc(int32_t width, int32_t height, int32_t format, int32_t, int32_t levels) {
  if (!g.windowOpen || width < 1 || height < 1 || width > 256 || height > 256 || format < 0 || format > 7)
    return 0;
  const int32_t lw = log2of(width), lh = log2of(height);
  const int32_t ratio = lw - lh;
  // The card takes side ratios up to 8:1, that is, logarithms at most 3 apart.
  if (ratio < -3 || ratio > 3) return 0;
  // Level numbers run backwards: 0 is a 256-texel longer side, 8 is a single texel. A 256 x 64
  // texture gets largeLod 0, ratio 2 and aspect 1.
  const int32_t largeLod = 8 - (lw > lh ? lw : lh);
  // The low 16 bits of levels count the extra, smaller levels below the largest; 0 means one level
  // only, and the clamp stops at 1 x 1.
  int32_t smallLod = largeLod + (levels & 0xFFFF);
  if (smallLod > 8) smallLod = 8;
  const int32_t aspect = 3 - ratio;
  const int32_t cardFormat = kCardFormat[format];
  const uint32_t bytes = g.api.TexCalcMemRequired(smallLod, largeLod, aspect, cardFormat);
  if (g.nextAddress + bytes > g.api.TexMaxAddress(0)) return 0;
  // Level mask 3 selects both the even and the odd mipmap levels.
  Texture* t = new Texture{{smallLod, largeLod, aspect, cardFormat, nullptr}, g.nextAddress, 3, g.textures};
  g.textures = t;
  g.nextAddress += bytes;
  return reinterpret_cast<BraxelTexture>(t);
}

// Sends texels, a palette or both; a null one is left as it was. Returns the same handle, or 0
// when nothing could be sent.
BraxelTexture GLIDE_tupdate(BraxelTexture texture, const void* texels, const uint32_t* palette) {
  Texture* t = reinterpret_cast<Texture*>(texture);
  if (!t || !g.windowOpen) return 0;
  if (texels) {
    t->info.data = texels;
    g.api.TexDownloadMipMap(0, t->start, t->levelMask, &t->info);
  }
  // The palette goes into the texture unit's one table, not into the texture, so the last one sent
  // applies to every paletted texture drawn afterwards.
  if (palette) g.api.TexDownloadTable(0, gl::kTablePalette, palette);
  return texture;
}

// Forgets all textures at once. Only the records are deleted and the address reset, so every
// handle handed out before must be dropped by its owner.
int32_t GLIDE_treset() {
  g.nextAddress = g.api.TexMinAddress ? g.api.TexMinAddress(0) : 0;
  while (g.textures) {
    Texture* next = g.textures->next;
    delete g.textures;
    g.textures = next;
  }
  return 1;
}

// Window numbers start at 1 and buffers at 0, so window 1 is the front buffer and 2 the back one.
// Without an open window the choice is only stored, and the next mode change replaces it.
int32_t GLIDE_window(int32_t n) {
  g.renderBuffer = n - 1;
  if (g.windowOpen) g.api.RenderBuffer(g.renderBuffer);
  return 1;
}

// Uses the colour from state 4 and the depth from state 10. The card applies the clip rectangle
// here too, so a narrow clip leaves the rest uncleared.
int32_t GLIDE_clearwindow() {
  if (!g.windowOpen) return 0;
  g.api.BufferClear(g.clearColour, 0, g.clearDepth);
  return 1;
}

// Each primitive goes to the card as it is drawn, so this layer holds nothing to flush.
int32_t GLIDE_flushwindow() { return 1; }

int32_t GLIDE_pageflip() {
  if (!g.windowOpen) return 0;
  g.api.BufferSwap(g.swapInterval);
  return 1;
}

int32_t GLIDE_sync(int32_t kind) {
  if (!g.windowOpen) return 0;
  if (kind == 1) return g.api.SstIsBusy();
  // Status bits 12 to 27 hold the free entries of the card's memory queue, 0xFFFF when it is
  // empty. The result is therefore the entries in use: 0xFFF0 free gives 15.
  if (kind == 2) return static_cast<int32_t>(0xFFFF - ((g.api.SstStatus() >> 12) & 0xFFFF));
  // Any other kind waits until the card has finished.
  g.api.SstIdle();
  return 0;
}

int32_t GLIDE_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!g.windowOpen) return 0;
  g.api.ClipWindow(x0, y0, x1, y1);
  return 1;
}

int32_t GLIDE_settexture(BraxelTexture texture) {
  if (!g.windowOpen) return 0;
  Texture* t = reinterpret_cast<Texture*>(texture);
  if (t) {
    // Sent for each bind, even when the combine units need no change.
    g.api.TexSource(0, t->start, t->levelMask, &t->info);
    if (!g.texturedCombine) {
      // Multiplies the texture by the interpolated vertex colour, and likewise for alpha, so white
      // opaque vertices show the texture unchanged.
      g.api.ColorCombine(gl::kCombineScaleOther, gl::kFactorLocal, gl::kLocalIterated, gl::kOtherTexture, 0);
      g.api.AlphaCombine(gl::kCombineScaleOther, gl::kFactorLocal, gl::kLocalIterated, gl::kOtherTexture, 0);
      g.texturedCombine = true;
    }
  } else {
    g.api.ColorCombine(gl::kCombineLocal, gl::kFactorNone, gl::kLocalIterated, gl::kOtherIterated, 0);
    g.api.AlphaCombine(gl::kCombineLocal, gl::kFactorNone, gl::kLocalIterated, gl::kOtherIterated, 0);
    g.texturedCombine = false;
  }
  return 1;
}

// Sets one render state by number; 1 when accepted, 0 for an unknown key, a refused value or no
// open window.
int32_t GLIDE_setstate(int32_t key, intptr_t value) {
  if (!g.windowOpen) return 0;
  const int32_t v = static_cast<int32_t>(value);
  switch (key) {
    case 1:
      // Passes the full-width value, not v: a texture handle is a pointer and may not fit in 32
      // bits.
      return GLIDE_settexture(static_cast<BraxelTexture>(value));
    case 2:
      g.api.CullMode(v);
      return 1;
    case 3:
      g.api.TexFilterMode(0, v, v);
      return 1;
    case 4:
      g.clearColour = static_cast<uint32_t>(v);
      return 1;
    case 6:
      g.api.DitherMode(v ? gl::kDither4x4 : gl::kDitherDisable);
      return 1;
    case 8:
      // 0 turns both tests off, 1 turns on colour keying and the alpha test, 2 the alpha test
      // alone.
      if (v < 0 || v > 2) return 0;
      g.api.ChromakeyMode(v == 1);
      g.api.AlphaTestFunction(v == 0 ? gl::kAlways : gl::kGreater);
      return 1;
    case 10:
      // Off means that every pixel passes and none is written to the depth buffer; the buffer mode
      // itself is left alone.
      if (v == 0) {
        g.api.DepthBufferFunction(gl::kAlways);
        g.api.DepthMask(0);
        return 1;
      }
      if (v != 1 && v != 2) return 0;
      g.api.DepthBufferMode(v == 1 ? gl::kDepthZ : gl::kDepthW);
      g.api.DepthBufferFunction(gl::kLessEqual);
      g.api.DepthMask(1);
      // Clearing to the farthest value lets the first pixel drawn at each place pass the
      // less-or-equal test.
      g.clearDepth = 0xFFFF;
      return 1;
    case 13:
      if (v == 0) {
        g.api.FogMode(gl::kFogDisable);
        return 1;
      }
      g.api.FogTable(g.fogTable);
      g.api.FogMode(gl::kFogTable);
      return 0;
    case 14:
      g.api.FogColorValue(static_cast<uint32_t>(v));
      return 1;
    case 15:
      g.api.TexClampMode(0, gl::kClamp, v == 0 ? gl::kClamp : gl::kWrap);
      return 1;
    case 101: {
      float f;
      const uint32_t bits = static_cast<uint32_t>(v);
      // The caller passes a float's bits in the integer; copying them keeps the value, where a
      // plain conversion would turn 1.0 into 1065353216.
      std::memcpy(&f, &bits, 4);
      g.api.GammaCorrectionValue(f);
      return 1;
    }
    case 102: {
      float f;
      const uint32_t bits = static_cast<uint32_t>(v);
      std::memcpy(&f, &bits, 4);
      // The bias level is a whole number on the card, so the fraction is cut off: 2.75 gives 2.
      g.api.DepthBiasLevel(static_cast<int32_t>(f));
      return 1;
    }
    case 103:
      g.swapInterval = v;
      return 1;
    default:
      return 0;
  }
}

// Locks the current render buffer for writing. The record returned is allocated here and belongs
// to the caller until it goes back, once, through GLIDE_unlockwindow.
BraxelLock* GLIDE_lockwindow() {
  if (!g.windowOpen) return nullptr;
  // Glide requires the structure's own size in its first field before the call.
  gl::LfbInfo info{static_cast<int32_t>(sizeof info), nullptr, 0, 0, 0};
  if (!g.api.LfbLock(gl::kLfbWrite, g.renderBuffer, gl::kLfbRgb565, gl::kOriginUpperLeft, 0, &info)) return nullptr;
  // The lock is 5-6-5, whatever the older numbering called it.
  GlideLock* l = new GlideLock{{info.pointer, info.stride, BRAXEL_kFormat565, static_cast<uint32_t>(g.width),
                                static_cast<uint32_t>(g.height)},
                               g.renderBuffer};
  return &l->lock;
}

int32_t GLIDE_unlockwindow(BraxelLock* lock) {
  if (!lock) return 0;
  GlideLock* l = reinterpret_cast<GlideLock*>(lock);
  // If the window was closed in the meantime there is nothing to unlock on the card, but the
  // record is still freed.
  if (g.windowOpen) g.api.LfbUnlock(gl::kLfbWrite, l->buffer);
  delete l;
  return 1;
}

// Copies pixels out of the render buffer at 2 bytes each with rows packed, so a 64 x 32 rectangle
// needs 4096 bytes in buffer.
int32_t GLIDE_readrect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer) {
  if (!g.windowOpen || !buffer) return 0;
  return g.api.LfbReadRegion(g.renderBuffer, x, y, width, height, width * 2, buffer);
}

int32_t GLIDE_writerect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer) {
  if (!g.windowOpen || !buffer) return 0;
  return g.api.LfbWriteRegion(g.renderBuffer, x, y, gl::kLfbRgb565, width, height, width * 2, buffer);
}

// Splits the quad along the diagonal from a to c, so the corners must be given in order around its
// edge.
int32_t GLIDE_drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d) {
  if (!candraw()) return 0;
  triangle(*a, *b, *c);
  triangle(*a, *c, *d);
  return 1;
}

int32_t GLIDE_drawquadmesh(int32_t count, const BraxelVertex* v, const void* quads) {
  if (!candraw() || !v || !quads) return 0;
  const int32_t* q = indexlist(quads);
  for (int32_t i = 0; i < count; i++, q += 4) {
    triangle(v[q[0]], v[q[1]], v[q[2]]);
    triangle(v[q[0]], v[q[2]], v[q[3]]);
  }
  return 1;
}

// Indices come in pairs across the strip, so each quad's outline is k0, k1, k3, k2. Two quads over
// indices 0 to 5 draw 0 1 3, 0 3 2, 2 3 5 and 2 5 4. The list needs 2 x count + 2 entries.
int32_t GLIDE_drawquadstrip(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!candraw() || !v || !indices) return 0;
  const int32_t* k = indexlist(indices);
  // Two indices start the strip; each quad adds two more.
  for (int32_t i = 0; i < count; i++, k += 2) {
    triangle(v[k[0]], v[k[1]], v[k[3]]);
    triangle(v[k[0]], v[k[3]], v[k[2]]);
  }
  return 1;
}

int32_t GLIDE_drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c) {
  if (!candraw()) return 0;
  triangle(*a, *b, *c);
  return 1;
}

int32_t GLIDE_drawtrimesh(int32_t count, const BraxelVertex* v, const void* triangles) {
  if (!candraw() || !v || !triangles) return 0;
  const int32_t* t = indexlist(triangles);
  for (int32_t i = 0; i < count; i++, t += 3) triangle(v[t[0]], v[t[1]], v[t[2]]);
  return 1;
}

// The count is in triangles, so the list holds count + 2 indices; the first two are read even when
// count is 0.
int32_t GLIDE_drawtristrip(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!candraw() || !v || !indices) return 0;
  const int32_t* k = indexlist(indices);
  // Three converted vertices in rotation: each triangle converts one more.
  gl::Vertex ring[3] = {convert(v[k[0]]), convert(v[k[1]]), {}};
  for (int32_t i = 0; i < count; i++) {
    // At i = 1 this replaces vertex 0 with vertex 3, leaving 1, 2, 3 in the ring; after the swap
    // below they are drawn as 2, 1, 3, which keeps the same facing for culling.
    ring[(i + 2) % 3] = convert(v[k[i + 2]]);
    const gl::Vertex* a = &ring[i % 3];
    const gl::Vertex* b = &ring[(i + 1) % 3];
    const gl::Vertex* c = &ring[(i + 2) % 3];
    if (i & 1) std::swap(a, b);  // every other triangle turns the other way
    g.api.DrawTriangle(a, b, c);
  }
  return 1;
}

// All triangles share the first vertex: 0 1 2, then 0 2 3, and so on. As in the strip, the list
// holds count + 2 indices and the first two are always read.
int32_t GLIDE_drawtrifan(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!candraw() || !v || !indices) return 0;
  const int32_t* k = indexlist(indices);
  const gl::Vertex first = convert(v[k[0]]);
  gl::Vertex prev = convert(v[k[1]]);
  for (int32_t i = 0; i < count; i++) {
    const gl::Vertex next = convert(v[k[i + 2]]);
    g.api.DrawTriangle(&first, &prev, &next);
    prev = next;
  }
  return 1;
}

int32_t GLIDE_drawline(const BraxelVertex* a, const BraxelVertex* b) {
  if (!candraw()) return 0;
  line(*a, *b);
  return 1;
}

int32_t GLIDE_drawlinemesh(int32_t count, const BraxelVertex* v, const void* pairs) {
  if (!candraw() || !v || !pairs) return 0;
  const int32_t* p = indexlist(pairs);
  for (int32_t i = 0; i < count; i++, p += 2) line(v[p[0]], v[p[1]]);
  return 1;
}

// The count is in segments, so the list needs count + 1 indices.
int32_t GLIDE_drawlinestrip(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!candraw() || !v || !indices) return 0;
  const int32_t* k = indexlist(indices);
  for (int32_t i = 0; i < count; i++) line(v[k[i]], v[k[i + 1]]);
  return 1;
}

int32_t GLIDE_drawpoint(const BraxelVertex* a) {
  if (!candraw()) return 0;
  point(*a);
  return 1;
}

int32_t GLIDE_drawpointmesh(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!candraw() || !v || !indices) return 0;
  const int32_t* k = indexlist(indices);
  for (int32_t i = 0; i < count; i++) point(v[k[i]]);
  return 1;
}

// Takes the vertices in array order, without an index list.
int32_t GLIDE_drawpointstrip(int32_t count, const BraxelVertex* v) {
  if (!candraw() || !v) return 0;
  for (int32_t i = 0; i < count; i++) point(v[i]);
  return 1;
}

#define OP(f) reinterpret_cast<BraxelOp>(&f)
// Each function is stored under one common pointer type, so a caller must cast a slot back to its
// real signature before calling it.
const BraxelOp glideops[BRAXEL_kSlots] = GLIDE_ROW(OP);
#undef OP
