/*
 * Drives a 3D card through the functions of SGL.DLL and shows the result on DirectDraw surfaces.
 * Init resolves the library and builds the mode list; setting a video mode opens the display on
 * the window's thread and creates the card's device. Draw calls turn their primitives into 16-bit
 * index batches for the current frame, and a flush starts a render that ends later. Idle and sync
 * poll for that end, give back the surface lock taken by the address callback and carry out a
 * waiting flip. All steps share the global state g, so their order matters: init, mode, draw,
 * flush, flip.
 */
#include "lib/gfx/powervr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/gfx/cardlib.h"
#include "lib/sys/debug.h"
#include "lib/sys/window.h"
#include "platform/ddraw.h"
#include "platform/kernel.h"
#include "platform/module.h"
#include "platform/sgl.h"
#include "platform/window.h"

namespace sg = plat::sgl;
namespace dd = plat::ddraw;

namespace {

// The card library's calls, resolved once at the first init.
struct Api {
  void (*use_address_mode)(sg::AddressFn);
  int32_t (*create_screen_device)(int32_t, int32_t, int32_t, int32_t, void*);
  void (*delete_device)(int32_t);
  int32_t (*get_free_texture_mem)();
  int32_t (*create_texture)(int32_t, int32_t, int32_t);
  int32_t (*set_texture)(int32_t, const sg::Map*);
  int32_t (*direct_set_texture)(int32_t, const void*);
  void (*delete_texture)(int32_t);
  void (*startofframe)(sg::Context*);
  void (*render)(sg::Context*);
  int32_t (*isrendercomplete)(sg::Context*);
  void (*triangles)(sg::Context*, int32_t, const uint16_t (*)[3], const sg::Vertex*);
  void (*quads)(sg::Context*, int32_t, const uint16_t (*)[4], const sg::Vertex*);
  void (*points)(sg::Context*, int32_t, const uint16_t*, const sg::Vertex*);
  void (*lines)(sg::Context*, int32_t, const uint16_t (*)[2], const sg::Vertex*);
  void (*shadow)(sg::Context*, int32_t, const uint16_t (*)[3], const sg::Vertex*);
};
// Pairs an exported name with the byte offset of its pointer in Api, so that bind can fill the
// whole struct in one loop.
struct Entry {
  const char* name;
  size_t offset;
};
// One token gives both the export name and the field: ENTRY("sgltri_", render) becomes
// "sgltri_render" with the offset of Api::render. A field must therefore be spelled exactly like
// the export without its prefix.
#define ENTRY(prefix, n) {prefix #n, offsetof(Api, n)}
constexpr Entry kEntries[] = {
    ENTRY("sgl_", use_address_mode), ENTRY("sgl_", create_screen_device), ENTRY("sgl_", delete_device),
    ENTRY("sgl_", get_free_texture_mem), ENTRY("sgl_", create_texture), ENTRY("sgl_", set_texture),
    ENTRY("sgl_", direct_set_texture), ENTRY("sgl_", delete_texture), ENTRY("sgltri_", startofframe),
    ENTRY("sgltri_", render), ENTRY("sgltri_", isrendercomplete), ENTRY("sgltri_", triangles),
    ENTRY("sgltri_", quads), ENTRY("sgltri_", points), ENTRY("sgltri_", lines), ENTRY("sgltri_", shadow),
};
#undef ENTRY
// Checks the table only, not Api: a pointer added to the struct also needs an entry above and a
// new count here, or it stays null.
static_assert(sizeof kEntries / sizeof kEntries[0] == 16);

constexpr char kLibrary[] = "SGL.DLL";
// The same numbers serve for registering the handlers with the host and for posting requests, so
// both sides must use these constants.
constexpr uint32_t kMsgOpen = 1124, kMsgMode = 1125, kMsgClose = 1128;
constexpr int32_t kMaxModes = 4096 / sizeof(BraxelMode);
// The most primitives passed to the card library in one call; longer lists are split.
constexpr int32_t kBatch = 256;

// A texture record. Its address is the handle given to the caller, so a node must not move while
// in use. The side in texels is 32 << size, and flags is nonzero when the texture has mipmaps.
struct Node {
  Node* link;
  int32_t name;  // the card's texture
  int32_t kind, size, format, flags;
  bool used;
};
constexpr int32_t kNodes = 4096 / 12;

// Everything the driver remembers. POWERVR_restore drops the display, textures and library, but
// the mode list and the host's callbacks stay for the next init.
struct State {
  void* library = nullptr;
  Api api{};
  bool bound = false;
  sg::Context ctx{};
  BraxelMode modes[kMaxModes] = {};
  int32_t modeCount = 0;
  BraxelCaps caps{};
  // Display.
  dd::DirectDraw* ddraw = nullptr;
  dd::Surface* surfaces[8] = {};  // 0 primary, 1 its back buffer
  dd::Surface* target = nullptr;
  dd::Surface* locked = nullptr;  // the held lock (the caller's or the render's)
  // Tells whose lock is held: true for one taken by the address callback, which only idle may give
  // back, false for the caller's own.
  bool renderLock = false;
  // renderPending lasts from a flush until idle sees the render complete, flipPending from a page
  // flip request until the flip is done, and frameOpen from the frame start until the flush.
  bool renderPending = false, flipPending = false, frameOpen = false;
  // Set by the display handlers when they are done; the requesting thread waits on it and then
  // reads requestResult.
  plat::Event* request = nullptr;
  int32_t requestResult = 0;
  int32_t device = 0;
  int32_t width = 0, height = 0, bits = 0;
  // The green mask of the surface. It tells 5-6-5 (0x7E0) from 1-5-5-5, since both report 16 bits.
  uint32_t green = 0;
  BraxelLock lock{};
  // Textures.
  Node nodes[kNodes] = {};
  // Head of the list of live textures, linked through Node::link.
  Node* textures = nullptr;
  // Options.
  bool hasHost = false;
  BraxelHost host{};
  int32_t option16 = 0;
  char message[256] = {};
};
State g;

void hostlock(int32_t enter) {
  if (g.hasHost && g.host.displaylock) g.host.displaylock(enter);
}

// Formats the text, cut to 255 characters, and then shuts the driver down before reporting it. Any
// function that calls this has therefore lost its display, textures and library on return.
void message(const char* format, ...) {
  va_list a;
  va_start(a, format);
  std::vsnprintf(g.message, sizeof g.message, format, a);
  va_end(a);
  // Must be read before the restore, which clears g.ddraw. It decides whether the host's report or
  // the debug log gets the text.
  const bool display = g.ddraw != nullptr;
  POWERVR_restore();
  if (display && g.hasHost && g.host.report)
    g.host.report(0, g.message);
  else
    debugprintf(nullptr, 0, "%s", g.message);
}

bool bind() {
  if (g.bound) return true;
  g.library = loadcardlib(kLibrary);
  if (!g.library) return false;
  for (const Entry& e : kEntries) {
    void* fn = plat::module_symbol(g.library, e.name);
    // The pointers have different function types, so the address is copied as bytes to the field's
    // offset.
    std::memcpy(reinterpret_cast<char*>(&g.api) + e.offset, &fn, sizeof fn);
  }
  g.bound = true;
  return true;
}

void unbind() {
  if (g.library) plat::module_free(g.library);
  g.library = nullptr;
  g.api = Api{};
  g.bound = false;
}

// Puts drawing state back to its defaults. The clip rectangle is inclusive, so 640 x 480 gives 639
// and 479, which also stand in until a mode has set the real size.
void resetcontext() {
  g.ctx = sg::Context{};
  g.ctx.scale[0] = g.ctx.scale[1] = g.ctx.scale[2] = 1.0f;
  g.ctx.flags = sg::kDepthTest;
  g.ctx.clip[2] = g.width > 0 ? g.width - 1 : 639;
  g.ctx.clip[3] = g.height > 0 ? g.height - 1 : 479;
}

// ---- The display, on the window thread ----------------------------------------

void* mainwindow() {
  if (g.hasHost && g.host.getmainwindow) return g.host.getmainwindow();
  return displayctx.window;
}

void releasesurfaces() {
  // Releasing the primary is enough; the attached buffer must not be released a second time.
  if (g.surfaces[0]) dd::surface_release(g.surfaces[0]);  // and its attached back buffer
  for (auto*& s : g.surfaces) s = nullptr;
  g.target = g.locked = nullptr;
  g.renderLock = false;
}

// The display handlers share one signature so that they can run from the host's message dispatch
// or be called directly. Each stores its outcome first and sets the event last, because the
// waiting thread reads requestResult as soon as it wakes.
intptr_t h_open(void*, void* window, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  g.ddraw = dd::create(false);
  int32_t ok = 0;
  if (g.ddraw) {
    if (g.hasHost && g.host.ddrawhandoff) g.host.ddrawhandoff(g.ddraw);
    ok = dd::set_cooperative(g.ddraw, static_cast<plat::Window*>(window), true) == dd::kOk;
  }
  g.requestResult = ok;
  if (result) *result = ok;
  plat::event_set(g.request);
  return 1;
}

// The two message parameters carry the index into g.modes and the number of buffers, the visible
// one included. Old surfaces go first, since the new mode needs its own.
intptr_t h_mode(void*, void*, uint32_t, uintptr_t mode, intptr_t buffers, intptr_t* result) {
  releasesurfaces();
  int32_t ok = 0;
  const BraxelMode& m = g.modes[mode];
  // A mode listed as 15 bits is asked for as 16; the surface's green mask shows the difference
  // afterwards.
  const uint32_t bits = m.bits == 15 ? 16 : m.bits;
  if (g.ddraw && dd::set_display_mode(g.ddraw, m.width, m.height, bits, 0) == dd::kOk) {
    uint32_t back = buffers > 1 ? uint32_t(buffers - 1) : 0;
    // Tries again with one back buffer fewer while video memory runs out. With buffers = 3 it asks
    // for 2, then 1, then 0 back buffers; any other error ends the attempts at once.
    for (;;) {
      dd::SurfaceDesc d{dd::kCapsPrimary | dd::kCapsComplex | dd::kCapsVideoMemory | (back ? dd::kCapsFlip : 0u), 0,
                        0, dd::PixelFormat{}, back};
      const dd::Result r = dd::create_surface(g.ddraw, d, &g.surfaces[0]);
      if (r == dd::kOk) break;
      g.surfaces[0] = nullptr;
      if (r != dd::kErrOutOfMemory || back == 0) break;
      back--;
    }
    if (g.surfaces[0]) {
      g.surfaces[1] = dd::attached(g.surfaces[0], dd::kCapsBackBuffer);
      ok = 1;
    }
  }
  g.requestResult = ok;
  if (result) *result = ok;
  plat::event_set(g.request);
  return 1;
}

intptr_t h_close(void*, void*, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  releasesurfaces();
  // The host hears of the end before the object is released, so that it can drop its own pointer
  // in time.
  if (g.hasHost && g.host.ddrawhandoff) g.host.ddrawhandoff(nullptr);
  if (g.ddraw) {
    dd::end_showing(g.ddraw);
    dd::release(g.ddraw);
  }
  g.ddraw = nullptr;
  g.requestResult = 1;
  if (result) *result = 1;
  plat::event_set(g.request);
  return 1;
}

// Runs a display request on the window's thread and waits for it: at once
// when the caller owns the window or no window thread takes messages.
bool request(uint32_t msg, BraxelWinHandler handler, uintptr_t w, intptr_t l) {
  // Without a window there is no thread to run the request on, so it fails before touching the
  // event.
  void* window = mainwindow();
  if (!window) return false;
  // Clears a signal left from an earlier request, such as one whose wait ran out; otherwise the
  // wait below could return before the handler has run.
  plat::event_reset(g.request);
  g.requestResult = 0;
  // Posting works only if the host took the handlers and another thread owns the window. In every
  // other case the handler is called directly, as a wait on the own thread would block the very
  // thread that must answer.
  const bool foreign = g.hasHost && g.host.registerhandler &&
                       !plat::window_on_own_thread(static_cast<plat::Window*>(window));
  if (!foreign) {
    intptr_t r = 0;
    handler(nullptr, window, msg, w, l, &r);
  } else if (!plat::window_post(static_cast<plat::Window*>(window), msg, static_cast<intptr_t>(w), l) ||
             !plat::event_wait(g.request, 10000)) {
    return false;
  }
  return g.requestResult != 0;
}

bool opendisplay() {
  // Created once and kept across restores, and it must exist before the first request.
  if (!g.request) g.request = plat::event_create(false, false);
  void* window = mainwindow();
  if (!window) {
    debugprintf(nullptr, 0, "POWERVR: no main window (error 1400)\n");
    return false;
  }
  // Registration comes before the first request, so that a posted message finds its handler.
  if (g.hasHost && g.host.registerhandler) {
    g.host.registerhandler(kMsgOpen, h_open);
    g.host.registerhandler(kMsgMode, h_mode);
    g.host.registerhandler(kMsgClose, h_close);
  }
  plat::window_activate(static_cast<plat::Window*>(window), true);
  return request(kMsgOpen, h_open, 0, 0);
}

// ---- The address callback -----------------------------------------------------

bool address(void** pixels, int32_t* pitch, int32_t* bits) {
  // Called by the card library when it needs the address of the target's pixels. It refuses when
  // no target is set or a lock is already held. On success both the surface lock and the host's
  // display lock stay held until idle sees the render complete.
  if (!g.target || g.locked) return false;
  hostlock(1);
  if (dd::lock(g.target, pixels, pitch) != dd::kOk) {
    hostlock(0);
    return false;
  }
  g.locked = g.target;
  g.renderLock = true;
  *bits = g.bits == 32 ? 32 : g.green == 0x7E0 ? 16 : 15;
  return true;
}

// ---- Frames and drawing --------------------------------------------------------

bool candraw() {
  // Each draw call and the flush pass through here, and a frame is started when none is open. If a
  // render is still marked pending, idle runs first so that a finished one gives up its surface
  // lock before the new frame begins.
  if (!g.device || !g.api.startofframe) return false;
  if (!g.frameOpen || (g.renderPending && g.api.isrendercomplete(&g.ctx))) {
    if (g.renderPending) POWERVR_idle();
    g.api.startofframe(&g.ctx);
    g.frameOpen = true;
  }
  return true;
}

// Copies the bytes unchanged, so BraxelVertex and sg::Vertex must keep the same layout. The mesh
// functions cast whole arrays and need the same size as well.
sg::Vertex vertex(const BraxelVertex& v) {
  sg::Vertex o;
  std::memcpy(&o, &v, sizeof o);
  return o;
}

// Callers pass 32-bit indices, which are narrowed to 16 bits for the card; vertex numbers must
// stay below 65536.
const int32_t* indexlist(const void* p) { return static_cast<const int32_t*>(p); }

// Triangles of index triples in batches; the vertices are the caller's.
void triangles(const std::vector<uint16_t>& k, const BraxelVertex* v, bool shadow) {
  const auto* sv = reinterpret_cast<const sg::Vertex*>(v);
  const auto* t = reinterpret_cast<const uint16_t(*)[3]>(k.data());
  // The list is flat, three indices to a triangle. 600 triangles go out in calls of 256, 256 and
  // 88.
  const int32_t n = int32_t(k.size() / 3);
  for (int32_t i = 0; i < n; i += kBatch) {
    const int32_t c = n - i < kBatch ? n - i : kBatch;
    (shadow ? g.api.shadow : g.api.triangles)(&g.ctx, c, t + i, sv);
  }
}

void lines(const std::vector<uint16_t>& k, const BraxelVertex* v) {
  const auto* sv = reinterpret_cast<const sg::Vertex*>(v);
  const auto* p = reinterpret_cast<const uint16_t(*)[2]>(k.data());
  const int32_t n = int32_t(k.size() / 2);
  for (int32_t i = 0; i < n; i += kBatch) g.api.lines(&g.ctx, n - i < kBatch ? n - i : kBatch, p + i, sv);
}

void points(const std::vector<uint16_t>& k, const BraxelVertex* v) {
  const auto* sv = reinterpret_cast<const sg::Vertex*>(v);
  const int32_t n = int32_t(k.size());
  for (int32_t i = 0; i < n; i += kBatch) g.api.points(&g.ctx, n - i < kBatch ? n - i : kBatch, k.data() + i, sv);
}

// Turns a handle into its node, or null for 0, a freed texture or a value outside the array. The
// range is tested before the used flag, so a foreign address is not read.
Node* node(BraxelTexture t) {
  Node* n = reinterpret_cast<Node*>(t);
  return n >= g.nodes && n < g.nodes + kNodes && n->used ? n : nullptr;
}

// Averages a 2 x 2 block channel by channel for the next mipmap level. In format 7 the alpha
// nibble is averaged like a colour.
uint16_t avg16(const uint16_t* q, int32_t format) {
  // Channel layouts: 1-5-5-5 (and 5-6-5 made so) or 4-4-4-4.
  const int shifts555[3] = {10, 5, 0}, shifts4444[4] = {12, 8, 4, 0};
  uint16_t out = 0;
  const int* s = format == 7 ? shifts4444 : shifts555;
  const int n = format == 7 ? 4 : 3;
  const uint32_t mask = format == 7 ? 0xF : 0x1F;
  for (int c = 0; c < n; c++) {
    // Starting at 2 rounds to the nearest value: 1, 2, 2, 2 sum to 9 and give 2, where plain
    // division of 7 would give 1.
    uint32_t sum = 2;
    for (int i = 0; i < 4; i++) sum += (q[i] >> s[c]) & mask;
    out |= uint16_t((sum / 4) << s[c]);
  }
  // A single top bit can't be averaged, so the first texel of the block decides it.
  if (format != 7) out |= q[0] & 0x8000;
  return out;
}

}  // namespace

// Maps channel masks to the driver's format number, 0 for an unknown layout. Alpha counts only for
// 4-4-4-4, and the bit depth separates 24-bit from 32-bit pixels, whose masks are equal.
uint32_t powervrformatcode(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  if (red == 0x7C00 && green == 0x3E0 && blue == 0x1F) return 3;
  if (red == 0xF800 && green == 0x7E0 && blue == 0x1F) return 4;
  if (red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) return bits == 24 ? 5 : bits == 32 ? 6 : 0;
  if (red == 0xF00 && green == 0xF0 && blue == 0xF && alpha == 0xF000) return 7;
  return 0;
}

// Writes the texture in the card's texel order, the largest level first and the smaller ones right
// behind it. The side must be a power of two, and out must have room for all levels: 1365 texels
// for a mipmapped side of 32.
void powervrtexels(const uint16_t* texels, int32_t side, int32_t format, bool mipmapped, uint16_t* out) {
  std::vector<uint16_t> level(texels, texels + size_t(side) * side);
  for (uint16_t& w : level) {
    // Makes 5-6-5 into 1-5-5-5: red and green move down one bit, green loses its lowest bit and
    // blue stays. Pure green 0x07E0 becomes 0x03E0.
    if (format == 4) w = uint16_t((w >> 1) & 0x7FE0) | (w & 0x1F);
    // Inverts the alpha nibble, so 0xF000 becomes 0. It is done once, before the smaller levels
    // are derived from this one.
    if (format == 7) w ^= 0xF000;
  }
  for (;;) {
    for (int32_t y = 0; y < side; y++)
      for (int32_t x = 0; x < side; x++) out[sg::twiddle(x, y)] = level[size_t(y) * side + x];
    out += size_t(side) * side;
    if (!mipmapped || side == 1) break;
    const int32_t half = side / 2;
    std::vector<uint16_t> next(size_t(half) * half);
    for (int32_t y = 0; y < half; y++)
      for (int32_t x = 0; x < half; x++) {
        // Index of the block's top left texel. With side 8, x = 1 and y = 1 it is 18, and the
        // block is 18, 19, 26 and 27.
        const size_t a = size_t(2 * y) * side + 2 * x;
        const uint16_t q[4] = {level[a], level[a + 1], level[a + side], level[a + side + 1]};
        next[size_t(y) * half + x] = avg16(q, format);
      }
    level.swap(next);
    side = half;
  }
}

const char* powervrlastmessage() { return g.message; }

// Refills the one shared record on each call. The mode list is empty until POWERVR_init has run,
// and its count includes entry 0, which holds no mode.
const BraxelCaps* POWERVR_about() {
  BraxelCaps& c = g.caps;
  c = BraxelCaps{};
  c.signature = 0x50575652;
  c.size = 128;
  c.version = 100;
  c.flags = 0x1FF;
  c.texturewidthmin = c.textureheightmin = 16;
  c.texturewidthmax = c.textureheightmax = 256;
  c.texturewidthmultiple = c.textureheightmultiple = 16;
  c.clipalign = 32;
  c.formatCount = 7;
  c.paletteKindCount = 4;
  c.modeCount = static_cast<uint32_t>(g.modeCount);
  c.modes = g.modes;
  std::strcpy(c.name, "Tile renderer");
  c.subtype = 0;
  return &c;
}

// Answers whether the library can be loaded, without keeping it loaded when it wasn't bound
// before.
int32_t POWERVR_is() {
  if (g.bound) return 100;
  void* lib = loadcardlib(kLibrary);
  if (!lib) return 0;
  plat::module_free(lib);
  return 100;
}

int32_t POWERVR_init() {
  if (!bind()) return 0;
  resetcontext();
  // The list is built once and survives a restore, so mode numbers keep their meaning. Entries 1
  // and 2 are fixed places for 640 x 480 and 800 x 600 in 16 bits, with defaults in case the probe
  // finds neither; other modes follow from 3.
  if (g.modeCount == 0) {
    g.modes[1] = {640, 480, 16, 4, BRAXEL_kModeUsable, 1, 1, {}};
    g.modes[2] = {800, 600, 16, 4, BRAXEL_kModeUsable, 1, 1, {}};
    int32_t next = 3;
    if (dd::DirectDraw* probe = dd::create(false)) {
      dd::DeviceCaps caps{};
      dd::device_caps(probe, &caps);
      // Takes 2 MB when the driver reports no total.
      const uint64_t memory = caps.totalmemory ? caps.totalmemory : 2u << 20;
      for (int i = 0, n = dd::mode_count(probe); i < n; i++) {
        dd::Mode m;
        if (!dd::mode(probe, i, &m) || (m.format.bits != 16 && m.format.bits != 32)) continue;
        const uint32_t code = powervrformatcode(m.format.bits, m.format.red, m.format.green, m.format.blue,
                                                m.format.alpha);
        const uint64_t screen = uint64_t(m.width) * m.height * (m.format.bits / 8);
        // Counts the whole screens that fit in memory; at least two are needed. With 2 MB, 800 x
        // 600 at 16 bits takes 960000 bytes and fits twice, while 1024 x 768 fits once and is left
        // out.
        const uint32_t fit = screen ? static_cast<uint32_t>(memory / screen) : 0;
        if (!code || fit <= 1) continue;
        // 1-5-5-5 modes are listed as 15 bits and so never replace entries 1 and 2.
        const uint32_t bits = code == 3 ? 15 : m.format.bits;
        const BraxelMode e{m.width, m.height, bits, code, BRAXEL_kModeUsable, fit, fit, {}};
        if (bits == 16 && m.width == 640 && m.height == 480)
          g.modes[1] = e;
        else if (bits == 16 && m.width == 800 && m.height == 600)
          g.modes[2] = e;
        else if (next < kMaxModes)
          g.modes[next++] = e;
      }
      dd::release(probe);
    }
    g.modeCount = next;
  }
  return 1;
}

// The order matters: a running render is waited for, textures go before the device, the device
// before the surfaces, and the library last because the deletes call into it. A result of 0 means
// the close request failed, but the display is closed even then.
int32_t POWERVR_restore() {
  bool ok = true;
  if (g.ddraw) {
    POWERVR_sync(0);
    POWERVR_treset();
    if (g.device && g.api.delete_device) g.api.delete_device(g.device);
    g.device = 0;
    ok = request(kMsgClose, h_close, 0, 0);
    if (g.ddraw) h_close(nullptr, nullptr, 0, 0, 0, nullptr);  // the window thread is gone
  }
  g.renderPending = g.flipPending = g.frameOpen = false;
  unbind();
  return ok ? 1 : 0;
}

int32_t POWERVR_selectdisplay(int32_t) { return 1; }

int32_t POWERVR_setvideomode(int32_t mode, int32_t buffers, int32_t) {
  if (!g.bound || !g.api.create_screen_device) return 0;
  // Mode 0 stands for the default, entry 1.
  if (mode == 0) mode = 1;
  if (mode < 0 || mode >= g.modeCount || !(g.modes[mode].flags & BRAXEL_kModeUsable)) return 0;
  // An open display is kept on a mode change, but the device has to go, since the surfaces it
  // renders to are about to be replaced.
  if (g.ddraw) {
    POWERVR_sync(0);
    if (g.device) g.api.delete_device(g.device);
    g.device = 0;
  } else if (!opendisplay()) {
    return 0;
  }
  if (!request(kMsgMode, h_mode, static_cast<uintptr_t>(mode), buffers)) return 0;
  // Size and format are read back from the surface that was really made, not taken from the mode
  // list.
  dd::SurfaceDesc d{};
  int32_t pitch = 0;
  dd::surface_desc(g.surfaces[0], &d, &pitch);
  g.width = static_cast<int32_t>(d.width);
  g.height = static_cast<int32_t>(d.height);
  g.bits = static_cast<int32_t>(d.format.bits);
  g.green = d.format.green;
  int32_t sglmode = sg::kMode16;
  if (g.bits == 32)
    sglmode = sg::kMode32;
  else if (g.bits != 16)
    debugprintf(nullptr, 0, "POWERVR_setvideomode - %d bpp not supported by the card.\n", g.bits);
  // The library gets its way to the pixels before the device exists, so it is in place for the
  // first render.
  g.api.use_address_mode(address);
  g.device = g.api.create_screen_device(0, g.width, g.height, sglmode, mainwindow());
  if (g.device <= 0) {
    g.device = 0;
    return 0;
  }
  // Has to follow the new width and height, which set the clip rectangle.
  resetcontext();
  // Drawing goes to the back buffer, or straight to the visible surface when no back buffer could
  // be had.
  g.target = g.surfaces[1] ? g.surfaces[1] : g.surfaces[0];
  g.frameOpen = g.renderPending = g.flipPending = false;
  return 1;
}

// Only square textures with a side of 32, 64, 128 or 256 are accepted, in formats 3 to 7. The
// result is 0 when the request is refused, no node is free or the card can't create the texture.
BraxelTexture POWERVR_talloc(int32_t width, int32_t height, int32_t format, int32_t, int32_t flags) {
  if (!g.device || width != height || format < 3 || format > 7) return 0;
  int32_t size = -1;
  for (int32_t s = 0; s < 4; s++)
    if (width == 32 << s) size = s;
  if (size < 0) return 0;
  Node* n = nullptr;
  for (Node& x : g.nodes)
    if (!x.used) {
      n = &x;
      break;
    }
  if (!n) return 0;
  // 5-6-5 shares the 1-5-5-5 kind because powervrtexels converts it on upload.
  const int32_t kind = format == 7 ? sg::kTex4444 : format == 5 || format == 6 ? sg::kTexMap : sg::kTex555;
  const int32_t mip = (flags & 0xFFFF) != 0;
  const int32_t name = g.api.create_texture(kind, size, mip);
  if (name <= 0) return 0;
  *n = Node{g.textures, name, kind, size, format, mip, true};
  g.textures = n;
  return reinterpret_cast<BraxelTexture>(n);
}

// Returns the same handle on success and 0 on failure. texels must hold the full square at the
// format given to talloc; smaller levels are computed here.
BraxelTexture POWERVR_tupdate(BraxelTexture texture, const void* texels, const uint32_t*) {
  Node* n = node(texture);
  if (!n || !texels) return 0;
  const int32_t side = 32 << n->size;
  if (n->kind == sg::kTexMap) {
    // 8-8-8 and 8-8-8-8 texels go over in rows through a map record.
    const sg::Map map{side, side, static_cast<const uint32_t*>(texels), n->format == 6};
    if (g.api.set_texture(n->name, &map) != 0) return 0;
  } else {
    // Room for each level down to 1 x 1: a side of 64 needs 4096 + 1024 + 256 + 64 + 16 + 4 + 1 =
    // 5461 texels, or just 4096 without mipmaps.
    size_t total = 0;
    for (int32_t s = side; s >= 1; s >>= 1) {
      total += size_t(s) * s;
      if (!n->flags) break;
    }
    std::vector<uint16_t> out(total);
    powervrtexels(static_cast<const uint16_t*>(texels), side, n->format, n->flags != 0, out.data());
    if (g.api.direct_set_texture(n->name, out.data()) != 0) return 0;
  }
  return texture;
}

int32_t POWERVR_treset() {
  while (g.textures) {
    Node* n = g.textures;
    if (g.api.delete_texture) g.api.delete_texture(n->name);
    // The link is read before the node is cleared. Clearing also resets used, so node rejects old
    // handles until the slot is given out again.
    g.textures = n->link;
    *n = Node{};
  }
  // The context must not go on naming a deleted texture.
  g.ctx.texture = 0;
  g.ctx.flags &= ~sg::kTexture;
  return 1;
}

// Windows count from 1: 1 is the visible surface and 2 its back buffer. Numbers without a surface
// are refused and the target stays as it was.
int32_t POWERVR_window(int32_t n) {
  if (n < 1 || n > 8 || !g.surfaces[n - 1]) return 0;
  g.target = g.surfaces[n - 1];
  return 1;
}

int32_t POWERVR_clearwindow() { return 1; }  // the frame start clears

int32_t POWERVR_flushwindow() {
  if (!g.target) {
    message("POWERVR_flushwindow - VALID HARDWARE WINDOW NOT SET.\n");
    return 0;
  }
  // A lock still held by an unfinished render counts too, so the previous render has to be
  // completed through idle or sync before the next flush.
  if (g.locked == g.target) {
    message("POWERVR_flushwindow - SURFACE MUST BE UNLOCKED TO START HARDWARE RENDER.\n");
    return 0;
  }
  if (g.locked) {
    message("POWERVR_flushwindow - A SURFACE IS LOCKED WHEN NONE SHOULD BE!\n");
    return 0;
  }
  // Also opens a frame when nothing was drawn, so the render has one to work on.
  if (!candraw()) return 0;
  g.api.render(&g.ctx);
  g.renderPending = true;
  g.frameOpen = false;
  return 1;
}

// Only notes the wish; the flip happens in this idle call if the render is done, otherwise in a
// later one.
int32_t POWERVR_pageflip() {
  g.flipPending = true;
  return POWERVR_idle();
}

int32_t POWERVR_idle() {
  // The render is settled before the flip below, because the flip needs both the render finished
  // and the surface unlocked.
  if (g.renderPending && g.api.isrendercomplete && g.api.isrendercomplete(&g.ctx)) {
    if (g.renderLock && g.locked) {
      dd::unlock(g.locked);
      g.locked = nullptr;
      g.renderLock = false;
      hostlock(0);
    }
    g.renderPending = false;
  }
  if (g.flipPending && !g.renderPending && !g.locked) {
    if (g.surfaces[0]) dd::flip(g.surfaces[0]);
    g.flipPending = false;
  }
  return 1;
}

// With once set it polls a single time and returns how many things are pending, 0 to 3. Otherwise
// it repeats until nothing is, letting the host yield in between. A caller must release its own
// window lock before waiting for a flip, which a held lock keeps back.
int32_t POWERVR_sync(int32_t once) {
  for (;;) {
    POWERVR_idle();
    const int32_t pending = (g.flipPending ? 1 : 0) + (g.renderPending ? 1 : 0) + (g.renderLock ? 1 : 0);
    if (!pending || once) return pending;
    if (g.hasHost && g.host.yield) g.host.yield();
  }
}

// Takes right and bottom as exclusive edges and stores them inclusive, in units of the context's
// scale: 0, 0, 640, 480 at scale 1 becomes 0, 0, 639, 479.
int32_t POWERVR_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t c[4] = {int32_t(x0 / g.ctx.scale[0]), int32_t(y0 / g.ctx.scale[1]), int32_t(x1 / g.ctx.scale[0]) - 1,
                        int32_t(y1 / g.ctx.scale[1]) - 1};
  g.ctx.clipChanged = std::memcmp(c, g.ctx.clip, sizeof c) != 0;
  std::memcpy(g.ctx.clip, c, sizeof c);
  return 1;
}

int32_t POWERVR_settexture(BraxelTexture texture) {
  // An unknown or zero handle is no error here; it turns texturing off.
  Node* n = node(texture);
  if (n) {
    g.ctx.texture = n->name;
    g.ctx.flags |= sg::kTexture;
  } else {
    g.ctx.texture = 0;
    g.ctx.flags &= ~sg::kTexture;
  }
  return 1;
}

int32_t POWERVR_setstate(int32_t key, intptr_t value) {
  const int32_t v = static_cast<int32_t>(value);
  auto flag = [](uint32_t bit, bool on) { g.ctx.flags = on ? g.ctx.flags | bit : g.ctx.flags & ~bit; };
  switch (key) {
    // Accepted without any effect.
    case 0:
    case 8:
    case 9:
      return 1;
    case 1:
      return POWERVR_settexture(static_cast<BraxelTexture>(value));
    case 2:
      // Turns culling off like value 0 but answers 0, so the result alone doesn't show whether the
      // state changed.
      if (v == 2) {
        flag(sg::kCull, false);
        return 0;
      }
      if (v != 0 && v != 1) return 0;
      flag(sg::kCull, v == 1);
      return 1;
    case 3:
      flag(sg::kFilter, v != 0);
      return 1;
    case 4: {
      // Splits 0xRRGGBB into fractions: 0xFF8000 gives 1.0, about 0.502 and 0.
      const uint32_t c = static_cast<uint32_t>(v);
      g.ctx.background[0] = float((c >> 16) & 0xFF) / 255.0f;
      g.ctx.background[1] = float((c >> 8) & 0xFF) / 255.0f;
      g.ctx.background[2] = float(c & 0xFF) / 255.0f;
      return 1;
    }
    case 6:
      return v == 1;
    case 7:
      if (v < 0 || v > 2) return 0;
      g.ctx.flags = (g.ctx.flags & ~sg::kBlendMask) | uint32_t(v) << sg::kBlendShift;
      return 1;
    case 10:
      flag(sg::kDepthTest, v != 0);
      return 1;
    case 16:
      g.option16 = v;
      flag(sg::kOption, v != 0);
      return 1;
    case 17:
      flag(sg::kStrip, v != 0);
      return 1;
    case 19:
      if (!value) return 0;
      // The callbacks are copied, so the caller's record needn't outlive the call. They should be
      // set before the first video mode, as the handlers are registered when the display opens.
      std::memcpy(&g.host, reinterpret_cast<const void*>(value), sizeof g.host);
      g.hasHost = true;
      return 1;
    case 201:
      g.ctx.options[0] = static_cast<uint32_t>(v);
      return 1;
    case 202:
      g.ctx.options[1] = v != 0;
      return 1;
    case 203:
      flag(sg::kShadowMode, v != 0);
      return 1;
    case 204:
      if (!value) return 0;
      std::memcpy(g.ctx.shadow, reinterpret_cast<const void*>(value), sizeof g.ctx.shadow);
      return 1;
    case 205:
    case 206: {
      // Two 4-bit fields in the flags, at bit 16 for key 205 and at bit 20 for 206. Value 5 under
      // key 206 sets 0x500000 and leaves the other field alone.
      const uint32_t bits = (static_cast<uint32_t>(v) & 0xF) << (key == 205 ? 16 : 20);
      const uint32_t mask = 0xFu << (key == 205 ? 16 : 20);
      g.ctx.flags = (g.ctx.flags & ~mask) | bits;
      return 1;
    }
    default:
      return 0;
  }
}

BraxelLock* POWERVR_lockwindow() {
  // Waits until the render and flip are finished, as the target can't be locked before. If the
  // caller already holds a lock, the message shuts the display down and the test below then
  // returns null.
  if (g.locked || g.flipPending || g.renderPending) {
    if (g.locked && !g.renderLock) message("POWERVR_lockwindow - WINDOW IS ALREADY LOCKED.\n");
    POWERVR_sync(0);
  }
  if (!g.target || g.locked) return nullptr;
  hostlock(1);
  void* pixels = nullptr;
  int32_t pitch = 0;
  if (dd::lock(g.target, &pixels, &pitch) != dd::kOk) {
    hostlock(0);
    return nullptr;
  }
  g.locked = g.target;
  // These numbers are the lock's own: 5 means 32-bit pixels here, while powervrformatcode gives 6
  // for them. copyrect depends on the 5.
  const uint32_t format = g.bits == 32 ? 5 : g.green == 0x7E0 ? 4 : 3;
  g.lock = BraxelLock{pixels, pitch, format, static_cast<uint32_t>(g.width), static_cast<uint32_t>(g.height)};
  // There is a single lock record, overwritten by the next lock.
  return &g.lock;
}

int32_t POWERVR_unlockwindow(BraxelLock*) {
  // A lock held by a render is not the caller's to release; idle does that. A wrong call ends in
  // message, which closes the display.
  if (!g.locked || g.renderLock) {
    message("POWERVR_unlockwindow - ATTEMPTING TO UNLOCK WINDOW THAT ISN`T LOCKED.\n");
    return 0;
  }
  dd::unlock(g.locked);
  g.locked = nullptr;
  hostlock(0);
  return 1;
}

namespace {
// Copies between the window and a buffer whose rows are packed without gaps. The rectangle must
// lie fully inside the window; it is refused, not clipped.
int32_t copyrect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer, bool write) {
  if (!buffer || x < 0 || y < 0 || width < 0 || height < 0 || x + width > g.width || y + height > g.height) return 0;
  BraxelLock* l = POWERVR_lockwindow();
  if (!l) return 0;
  const int32_t bytes = l->format == 5 ? 4 : 2;
  for (int32_t r = 0; r < height; r++) {
    // Screen rows are pitch bytes apart, which may be more than the width. At 16 bits with a pitch
    // of 1280, x = 10 and y = 2 start at byte 2580.
    uint8_t* screen = static_cast<uint8_t*>(l->pixels) + size_t(y + r) * l->pitch + size_t(x) * bytes;
    uint8_t* mem = static_cast<uint8_t*>(buffer) + size_t(r) * width * bytes;
    if (write)
      std::memcpy(screen, mem, size_t(width) * bytes);
    else
      std::memcpy(mem, screen, size_t(width) * bytes);
  }
  POWERVR_unlockwindow(l);
  return 1;
}
}  // namespace

int32_t POWERVR_readrect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer) {
  return copyrect(x, y, width, height, buffer, false);
}

int32_t POWERVR_writerect(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer) {
  return copyrect(x, y, width, height, buffer, true);
}

int32_t POWERVR_drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d) {
  if (!candraw() || !a || !b || !c || !d) return 0;
  const sg::Vertex v[4] = {vertex(*a), vertex(*b), vertex(*c), vertex(*d)};
  const uint16_t q[1][4] = {{0, 1, 2, 3}};
  g.api.quads(&g.ctx, 1, q, v);
  return 1;
}

int32_t POWERVR_drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c) {
  if (!candraw() || !a || !b || !c) return 0;
  const sg::Vertex v[3] = {vertex(*a), vertex(*b), vertex(*c)};
  const uint16_t t[1][3] = {{0, 1, 2}};
  g.api.triangles(&g.ctx, 1, t, v);
  return 1;
}

int32_t POWERVR_drawline(const BraxelVertex* a, const BraxelVertex* b) {
  if (!candraw() || !a || !b) return 0;
  const sg::Vertex v[2] = {vertex(*a), vertex(*b)};
  const uint16_t p[1][2] = {{0, 1}};
  g.api.lines(&g.ctx, 1, p, v);
  return 1;
}

int32_t POWERVR_drawpoint(const BraxelVertex* a) {
  if (!candraw() || !a) return 0;
  const sg::Vertex v = vertex(*a);
  const uint16_t k = 0;
  g.api.points(&g.ctx, 1, &k, &v);
  return 1;
}

int32_t POWERVR_drawquadmesh(int32_t count, const BraxelVertex* v, const void* quads) {
  if (!candraw() || !v || !quads || count <= 0) return 0;
  // Each quad becomes two triangles that share the diagonal from its first to its third corner: 0,
  // 1, 2, 3 gives 0, 1, 2 and 0, 2, 3.
  const int32_t* q = indexlist(quads);
  std::vector<uint16_t> k;
  for (int32_t i = 0; i < count; i++, q += 4)
    k.insert(k.end(), {uint16_t(q[0]), uint16_t(q[1]), uint16_t(q[2]), uint16_t(q[0]), uint16_t(q[2]), uint16_t(q[3])});
  triangles(k, v, false);
  return 1;
}

int32_t POWERVR_drawquadstrip(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!candraw() || !v || !indices || count <= 0) return 0;
  // count is the number of quads, so 2 x count + 2 indices are read. The indices 10, 11, 12, 13
  // give the triangles 10, 11, 13 and 10, 13, 12.
  const int32_t* s = indexlist(indices);
  std::vector<uint16_t> k;
  // Two indices start the strip; each quad adds two more.
  for (int32_t i = 0; i < count; i++, s += 2)
    k.insert(k.end(), {uint16_t(s[0]), uint16_t(s[1]), uint16_t(s[3]), uint16_t(s[0]), uint16_t(s[3]), uint16_t(s[2])});
  triangles(k, v, false);
  return 1;
}

int32_t POWERVR_drawtrimesh(int32_t count, const BraxelVertex* v, const void* tris) {
  if (!candraw() || !v || !tris || count <= 0) return 0;
  const int32_t* t = indexlist(tris);
  std::vector<uint16_t> k(size_t(count) * 3);
  for (size_t i = 0; i < k.size(); i++) k[i] = uint16_t(t[i]);
  // Of the triangle calls only this one heeds the shadow mode flag and sends its triangles to the
  // shadow function.
  triangles(k, v, (g.ctx.flags & sg::kShadowMode) != 0);
  return 1;
}

int32_t POWERVR_drawtristrip(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!candraw() || !v || !indices || count <= 0) return 0;
  // count triangles read count + 2 indices. Swapping the first two corners of odd triangles keeps
  // all of them facing the same way.
  const int32_t* s = indexlist(indices);
  std::vector<uint16_t> k;
  for (int32_t i = 0; i < count; i++) {
    // Every other triangle turns the other way.
    if (i & 1)
      k.insert(k.end(), {uint16_t(s[i + 1]), uint16_t(s[i]), uint16_t(s[i + 2])});
    else
      k.insert(k.end(), {uint16_t(s[i]), uint16_t(s[i + 1]), uint16_t(s[i + 2])});
  }
  triangles(k, v, false);
  return 1;
}

int32_t POWERVR_drawtrifan(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!candraw() || !v || !indices || count <= 0) return 0;
  // The first index is the hub of all triangles; count + 2 indices are read.
  const int32_t* s = indexlist(indices);
  std::vector<uint16_t> k;
  for (int32_t i = 0; i < count; i++) k.insert(k.end(), {uint16_t(s[0]), uint16_t(s[i + 1]), uint16_t(s[i + 2])});
  triangles(k, v, false);
  return 1;
}

int32_t POWERVR_drawlinemesh(int32_t count, const BraxelVertex* v, const void* pairs) {
  if (!candraw() || !v || !pairs || count <= 0) return 0;
  const int32_t* p = indexlist(pairs);
  std::vector<uint16_t> k(size_t(count) * 2);
  for (size_t i = 0; i < k.size(); i++) k[i] = uint16_t(p[i]);
  lines(k, v);
  return 1;
}

int32_t POWERVR_drawlinestrip(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!candraw() || !v || !indices || count <= 0) return 0;
  // Neighbouring lines share a point, so count lines read count + 1 indices.
  const int32_t* s = indexlist(indices);
  std::vector<uint16_t> k;
  for (int32_t i = 0; i < count; i++) k.insert(k.end(), {uint16_t(s[i]), uint16_t(s[i + 1])});
  lines(k, v);
  return 1;
}

int32_t POWERVR_drawpointmesh(int32_t count, const BraxelVertex* v, const void* indices) {
  if (!candraw() || !v || !indices || count <= 0) return 0;
  const int32_t* s = indexlist(indices);
  std::vector<uint16_t> k(s, s + count);
  points(k, v);
  return 1;
}

int32_t POWERVR_drawpointstrip(int32_t count, const BraxelVertex* v) {
  if (!candraw() || !v || count <= 0) return 0;
  // Without an index list the vertices are taken in order, 0 to count - 1.
  std::vector<uint16_t> k(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; i++) k[i] = uint16_t(i);
  points(k, v);
  return 1;
}

// Stores functions of different signatures as one pointer type; a slot must be cast back to its
// real signature before it is called.
#define OP(f) reinterpret_cast<BraxelOp>(&f)
const BraxelOp powervrops[BRAXEL_kSlots] = POWERVR_ROW(OP);
#undef OP
